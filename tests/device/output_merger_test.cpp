// The output-merger group as the stand-in receives it: the registers and
// values each GL state gives, the blend-form analysis with its target masks,
// the per-output formats and their table.
#include "device/output_merger.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "../platform/cm_fixture.h"
#include "cs_decoder.h"
#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "device_gen/output_format_table.h"
#include "gl/context.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

// One register write: block.index, value, mask (0xFFFFFFFF for a plain write).
struct Reg {
  uint32_t block, index, value, mask;
};

// Fixture that runs emitters against zeroed contexts and checks the decoded command stream. A test
// sets GL or hardware state, calls group() or run(), and then queries packets through
// expectOnly(), writesOf() or registerWrites(). Those see the latest run only, because run()
// replaces packets.
class OutputMerger : public cmtest::CmFixture {
 protected:
  void SetUp() override {
    CmFixture::SetUp();
    reset();
  }
  // The contexts go before the base fixture is torn down, since hwc refers to its command manager.
  void TearDown() override {
    free(hwc);
    free(gc);
    CmFixture::TearDown();
  }

  // Fresh contexts: blending ONE, ZERO with GL_FUNC_ADD, logic op GL_COPY,
  // depth range 0-1, the logic op writing.
  void reset() {
    // Both pointers are null on the first call, where free does nothing. Later calls drop the old
    // contexts, so pointers taken from them before a reset are stale. The chip words, views and
    // runs_ are fixture members and keep their values.
    free(hwc);
    free(gc);
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    hwc->head.commandManager = cm_;
    // The context points at the fixture's array, so a test can change the chip code after reset()
    // and the emitters still see it.
    hwc->head.device.chipIdentity = chip;
    GLColorBufferState& cb = gc->state.colorBuffer;
    cb.blendSrcRGB = cb.blendSrcAlpha = GL_ONE;
    cb.blendDstRGB = cb.blendDstAlpha = GL_ZERO;
    cb.blendEquationRGB = cb.blendEquationAlpha = GL_FUNC_ADD;
    cb.logicOpMode = GL_COPY;
    cb.alphaFunc = GL_ALWAYS;
    gc->state.depth.depthRange[1] = 1.0;
    // One bit for each of the eight targets. Left at zero by calloc, it would say that the logic
    // op writes no target, which is the GL_NOOP state.
    hwc->outputMerger.logicWrites = 255;
  }

  // Runs fn in one command, submits it and decodes what the stand-in got.
  void run(const std::function<void()>& fn) {
    uint32_t* p = begin(600, 8, 8);
    ASSERT_NE(p, nullptr);
    // Emitters append at this cursor and advance it, so its distance from p afterwards is the
    // number of 32-bit words to close the command with.
    hwc->emit.cursor = p;
    fn();
    end(hwc->emit.cursor - p);
    ASSERT_EQ(cmFlush(cm_, 0), 0u);
    // Each run flushes once, so runs_ is the index of its submission. It must not restart in
    // reset(), because the command manager and its earlier submissions live on.
    packets = csDecode(submission(runs_++));
    EXPECT_EQ(csProblems(packets), "");
  }
  // Sets the dirty bits and runs the whole group.
  void group(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint32_t keyBits = 0) {
    EmitDirtyState& d = hwc->emit.dirty;
    d.outputMergerBits[0] = b0;
    d.outputMergerBits[1] = b1;
    d.outputMergerBits[2] = b2;
    d.outputMergerBits[3] = b3;
    d.keyBits = keyBits;
    run([&] { __glQ7ExcEmitOutputMergerGroup(gc, hwc); });
    // The OR is zero only if every byte in it is zero: the group has to consume the dirty bits it
    // was given as well as the target bits its own analysis raised on the way.
    EXPECT_EQ(d.outputMergerBits[0] | d.outputMergerBits[1] | d.outputMergerBits[2] |
                  d.outputMergerBits[3] | d.targetBits[0] | d.targetBits[2] | d.targetBits[3],
              0);
  }

  // Every write of block.index as {value, mask}.
  std::vector<Reg> writesOf(uint32_t block, uint32_t index) const {
    std::vector<Reg> out;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->block == block && index >= w->index && index < w->index + w->count) {
        // A packet can cover several consecutive registers. For one that starts at 7.15 with four
        // values, register 7.17 is k = 2. Packets without masks count as writing all 32 bits.
        const uint32_t k = index - w->index;
        out.push_back({block, index, w->values[k], w->masked ? w->masks[k] : 0xFFFFFFFFu});
      }
    return out;
  }
  // The register is written exactly once, with that value and mask.
  void expectOnly(const Reg& r) const {
    SCOPED_TRACE(testing::Message() << "register " << r.block << "." << r.index << "\n"
                                    << csDump(packets));
    const std::vector<Reg> w = writesOf(r.block, r.index);
    // Has to be an ASSERT, as the lines below index the first element.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].value, r.value) << std::hex << "value 0x" << w[0].value;
    EXPECT_EQ(w[0].mask, r.mask) << std::hex << "mask 0x" << w[0].mask;
  }
  // Registers written, counting each register of a multi-register packet.
  size_t registerWrites() const {
    size_t n = 0;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) n += w->count;
    return n;
  }
  // The written-target (bit 16) and destination-read (bit 17) writes of the
  // target controls 7.1 - 7.8 that the target emitters add.
  size_t targetBitWrites() const {
    size_t n = 0;
    // Adds one for each match: a masked single-register write whose mask is exactly bit 16 or bit
    // 17. These follow from changed target masks, so the state cases subtract them from the total.
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      n += w->masked && w->block == 7 && w->index >= 1 && w->index <= 8 && w->count == 1 &&
           (w->masks[0] == 0x10000 || w->masks[0] == 0x20000);
    return n;
  }

  void bindTargets(uint32_t mask) {
    // Bit t binds view t and clears the slot otherwise, so 0x05 gives targets 0 and 2 and unbinds
    // any others left from an earlier call.
    hwc->targets.colourEnableMask = mask;
    for (uint32_t t = 0; t < kOmTargets; ++t)
      hwc->targets.colour[t] = (mask >> t & 1) ? &views[t] : nullptr;
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  uint32_t chip[kChipIdentityWords] = {};
  HwResourceView views[kOmTargets] = {};
  std::vector<CsPacket> packets;
  int runs_ = 0;
};

// One GL state each, with the dirty bits its setter marks: exactly the
// registers it reaches, with their values and masks.
TEST_F(OutputMerger, EachStateWritesItsRegisters) {
  // The set function changes the GL or hardware state, b0 to b3 are the four dirty bytes passed to
  // group(), and want lists the expected writes.
  struct Case {
    const char* name;
    std::function<void(GLContext*, HwContext*)> set;
    uint8_t b0, b1, b2, b3;
    std::vector<Reg> want;
  };
  const std::vector<Case> cases = {
      {"glBlendFunc(SRC_ALPHA, ONE_MINUS_SRC_ALPHA) on buffer 0",
       [](GLContext* g, HwContext*) {
         // Target t has its blend register at 7.(19 + t). The factors sit at bits 0 and 5 for RGB
         // source and destination and at bits 13 and 18 for alpha, with SRC_ALPHA as 4 and its
         // complement as 5. All eight targets get the factors, but the two top enable bits go to
         // target 0 alone, the one buffer with blending on.
         g->state.enables.blend[0] = 1;
         g->state.colorBuffer.blendSrcRGB = g->state.colorBuffer.blendSrcAlpha = GL_SRC_ALPHA;
         g->state.colorBuffer.blendDstRGB = g->state.colorBuffer.blendDstAlpha =
             GL_ONE_MINUS_SRC_ALPHA;
       },
       0, 0x0A, 0, 0,
       // The blend-special bit turns on: the pixel control goes again.
       {{7, 19, 4 | 5u << 5 | 4u << 13 | 5u << 18 | 0xC0000000u, 0xC07FE3FFu},
        {7, 20, 4 | 5u << 5 | 4u << 13 | 5u << 18, 0xC07FE3FFu},
        {7, 26, 4 | 5u << 5 | 4u << 13 | 5u << 18, 0xC07FE3FFu},
        {7, 14, 0x400, 0x600},
        {6, 11, 4 | 1u << 1, 0xE},
        {18, 1, 1u << 13, 0x2000}}},
      {"glBlendFuncSeparate with constant and src1 factors",
       [](GLContext* g, HwContext*) {
         // Dirty bit 0x02 sends the factors without the enable bits, hence the mask 0x7FE3FF in
         // place of 0xC07FE3FF above. Blending is off, so neither blend form applies and bits 9-10
         // of 7.14 are cleared.
         GLColorBufferState& cb = g->state.colorBuffer;
         cb.blendSrcRGB = GL_CONSTANT_COLOR;
         cb.blendDstRGB = GL_ONE_MINUS_SRC1_ALPHA;
         cb.blendSrcAlpha = GL_ONE_MINUS_CONSTANT_ALPHA;
         cb.blendDstAlpha = GL_SRC_ALPHA_SATURATE;
       },
       0, 0x02, 0, 0,
       // Blending turned off on buffer 0 asks for the output formats again.
       {{7, 19, 13 | 18u << 5 | 20u << 13 | 10u << 18, 0x7FE3FF}, {7, 14, 0, 0x600},
        {18, 33, 0, 0}}},
      {"glBlendEquationSeparate(REVERSE_SUBTRACT, MAX)",
       [](GLContext* g, HwContext*) {
         // The equations have their own fields in the same registers, RGB at bit 10 and alpha at
         // bit 23. Register 7.22 is target 3, which isn't bound: the equation is sent for unbound
         // targets too.
         g->state.colorBuffer.blendEquationRGB = GL_FUNC_REVERSE_SUBTRACT;
         g->state.colorBuffer.blendEquationAlpha = GL_MAX;
       },
       0, 0x04, 0, 0, {{7, 22, 2u << 10 | 4u << 23, 0x3801C00}, {7, 14, 0, 0x600}, {18, 33, 0, 0}}},
      {"glBlendColor, clamped with colour clamping",
       [](GLContext* g, HwContext*) {
         float* c = g->state.colorBuffer.blendColor;
         // The registers take alpha first and then red, green and blue: 7.15 holds 0.5, 7.16 holds
         // 0.25, 7.17 holds 2.0 clamped to 1.0, and 7.18 holds -1.0 clamped to 0.
         c[0] = 0.25f, c[1] = 2.0f, c[2] = -1.0f, c[3] = 0.5f;
         g->state.colorBuffer.effectiveClampFragment = 1;
       },
       0, 0x01, 0, 0,
       {{7, 15, 0x3F000000u, ~0u}, {7, 16, 0x3E800000u, ~0u}, {7, 17, 0x3F800000u, ~0u},
        {7, 18, 0, ~0u}}},
      {"glColorMask(1, 0, 1, 0) on target 0, (0, 0, 0, 1) on target 2",
       [](GLContext* g, HwContext*) {
         // Channel c gives bit c of a four-bit field at bit 26: red and blue make 1 + 4 = 5, alpha
         // alone makes 8. Just the bound targets 0 and 2 are written.
         uint8_t(&m)[8][4] = g->state.colorBuffer.colorMasks;
         m[0][0] = m[0][2] = 1;
         m[2][3] = 1;
       },
       0, 0, 0x01, 0, {{7, 19, 5u << 26, 0x3C000000}, {7, 21, 8u << 26, 0x3C000000}}},
      {"glAlphaFunc(GREATER, 0.5) enabled, clamped",
       [](GLContext* g, HwContext*) {
         // The clamped reference is scaled to eight bits and truncated: 0.5 * 255 = 127.5 gives
         // 127. Dirty bit 0x20 covers reference and function, 0x40 the enable bit, so both are
         // needed for the mask 0xFFF00.
         g->state.enables.alphaTest = 1;
         g->state.colorBuffer.alphaFunc = GL_GREATER;
         g->state.colorBuffer.alphaRef = 0.5f;
         g->state.colorBuffer.effectiveClampFragment = 1;
       },
       0, 0, 0, 0x60, {{6, 11, 127u << 12 | 4u << 9 | 1u << 8, 0xFFF00}}},
      {"glAlphaFunc(LEQUAL, 2.0) unclamped keeps the low 8 bits",
       [](GLContext* g, HwContext*) {
         // 2.0 * 255 = 510 is 0x1FE, whose low eight bits are 0xFE = 254. Without dirty bit 0x40
         // the enable bit stays out of the mask.
         g->state.colorBuffer.alphaFunc = GL_LEQUAL;
         g->state.colorBuffer.alphaRef = 2.0f;
       },
       0, 0, 0, 0x20, {{6, 11, 254u << 12 | 3u << 9, 0xFFE00}}},
      {"glAlphaFunc resolved for the whole draw leaves the test off",
       [](GLContext* g, HwContext* h) {
         g->state.enables.alphaTest = 1;
         h->draw.alphaTestResolved = 1;
       },
       0, 0, 0, 0x40, {{6, 11, 0, 0x100}}},
      {"glLogicOp(XOR) enabled",
       [](GLContext* g, HwContext*) {
         g->state.enables.logicOp = 1;
         g->state.colorBuffer.logicOpMode = GL_XOR;
       },
       0, 0x60, 0, 0, {{7, 14, 6u << 2 | 0xC0, 0xFC}}},
      {"glLogicOp on float targets stays off, dither too",
       [](GLContext* g, HwContext* h) {
         // The operation code is still written for float targets; what stays zero are the logic
         // op's enable bits 6-7 and the dither bit 8, although GL has both enabled.
         g->state.enables.logicOp = g->state.enables.dither = 1;
         g->state.colorBuffer.logicOpMode = GL_OR_REVERSE;
         h->targets.floatTargets = 1;
       },
       0, 0xE0, 0, 0, {{7, 14, 0xBu << 2, 0x1FC}}},
      {"dither enabled",
       [](GLContext* g, HwContext*) { g->state.enables.dither = 1; }, 0, 0x80, 0, 0,
       {{7, 14, 0x100, 0x100}}},
      {"colour clamping", [](GLContext* g, HwContext*) {
         g->state.colorBuffer.effectiveClampFragment = 1;
       },
       0, 0x10, 0, 0, {{7, 14, 0x1000, 0x1000}}},
      {"glSampleCoverage(0.5) on four samples",
       [](GLContext* g, HwContext*) {
         // Half of four samples is two, taken as the alternating mask 0x5. The same mask goes to
         // the upper half of 3.0 and the lower half of 18.36, so the two registers have to agree.
         g->state.enables.multisampleFollowing[2] = 1;
         g->state.multisample.sampleCoverageValue = 0.5f;
       },
       0x01, 0, 0, 0, {{3, 0, 0x5u << 16, 0xFFFF0000u}, {18, 36, 0x5, 0xFFFF}}},
      {"glSampleCoverage(0.5, invert) on four samples",
       [](GLContext* g, HwContext*) {
         g->state.enables.multisampleFollowing[2] = 1;
         g->state.multisample.sampleCoverageValue = 0.5f;
         // Inversion stays within the four samples: the complement of 0x5 is 0xA, with no bits
         // above the sample count.
         g->state.multisample.sampleCoverageInvert = 1;
       },
       0x01, 0, 0, 0, {{3, 0, 0xAu << 16, 0xFFFF0000u}, {18, 36, 0xA, 0xFFFF}}},
      {"glSampleCoverage(0) leaves no sample",
       [](GLContext* g, HwContext*) { g->state.enables.multisampleFollowing[2] = 1; }, 0x01, 0,
       0, 0, {{3, 0, 0, 0xFFFF0000u}, {18, 36, 0, 0xFFFF}}},
      {"glSampleCoverage(1) keeps all four, the sample mask word narrows them",
       [](GLContext* g, HwContext*) {
         // Full coverage of four samples is 0xF, and 0xF & 0xFFFFFFF6 leaves 0x6.
         g->state.enables.multisampleFollowing[2] = g->state.enables.sampleMask = 1;
         g->state.multisample.sampleCoverageValue = 1.0f;
         g->state.multisample.sampleMaskValue = 0xFFFFFFF6u;
       },
       0x01, 0, 0, 0, {{3, 0, 0x6u << 16, 0xFFFF0000u}, {18, 36, 0x6, 0xFFFF}}},
      {"a tiny coverage value keeps one sample",
       [](GLContext* g, HwContext*) {
         g->state.enables.multisampleFollowing[2] = 1;
         // 4 * 1e-30 is rounded up to one sample. Truncation would give none, the same as a
         // coverage value of zero.
         g->state.multisample.sampleCoverageValue = 1e-30f;
       },
       0x01, 0, 0, 0, {{3, 0, 0x1u << 16, 0xFFFF0000u}, {18, 36, 0x1, 0xFFFF}}},
      {"multisampling: sample count, alpha to coverage and to one",
       [](GLContext* g, HwContext*) {
         // The sample count is written as its base-2 logarithm, 2 for four samples, in both 18.1
         // and 3.0. Entry 0 is alpha to coverage (6.11 bit 5) and entry 1 is alpha to one (7.14
         // bit 1). The count's dirty bit also sends the coverage mask again, here all four
         // samples.
         g->state.enables.multisampleFollowing[0] = g->state.enables.multisampleFollowing[1] = 1;
       },
       0x02, 0, 0, 0,
       {{18, 1, 2u << 7, 0x380},
        {6, 11, 0x20, 0x20},
        {7, 14, 0x2, 0x2},
        {3, 0, 2u << 9 | 1u << 12 | 0xFu << 16, 0xFFFF1700u},
        {18, 36, 0xF, 0xFFFF}}},
      {"multisampled targets with multisampling off",
       [](GLContext* g, HwContext* h) {
         // The count still follows the targets, 3 for eight samples, but bit 8 of 3.0 replaces bit
         // 12, alpha to coverage is dropped though requested, and the coverage mask opens to
         // 0xFFFF instead of 0xFF.
         g->state.enables.multisample = 0;
         g->state.enables.multisampleFollowing[0] = 1;
         h->targets.samples = 8;
       },
       0x02, 0, 0, 0,
       {{18, 1, 3u << 7, 0x380},
        {6, 11, 0, 0x20},
        {7, 14, 0, 0x2},
        {3, 0, 3u << 9 | 1u << 8 | 0xFFFFu << 16, 0xFFFF1700u},
        {18, 36, 0xFFFF, 0xFFFF}}},
      {"integer targets: no blending bits, no alpha to coverage",
       [](GLContext* g, HwContext* h) {
         // GL has blending on, yet the enable bits go out as zero for integer targets. The forms
         // are still analysed: ONE, ZERO satisfies both, giving 0x600 in 7.14.
         g->state.enables.blend[0] = 1;
         g->state.enables.multisampleFollowing[0] = 1;
         h->targets.integerTargets = 1;
         h->outputMerger.outputImage |= 1u << 2;  // blend-special already: no pixel control
       },
       0x04, 0x08, 0, 0, {{6, 11, 0, 0x20}, {7, 19, 0, 0xC0000000u}, {7, 14, 0x600, 0x600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    chip[kChipIdentityCodeWord] = 72;
    gc->state.enables.multisample = 1;
    hwc->targets.samples = 4;
    bindTargets(0x05);
    // Applied after the defaults, so a case can override them, as the eight-sample one does.
    c.set(gc, hwc);
    group(c.b0, c.b1, c.b2, c.b3);
    for (const Reg& r : c.want) expectOnly(r);
    // Nothing else, but for the blend registers of the targets not listed.
    size_t expected = c.want.size();
    // Any of the dirty bits 0x0E rewrites all eight blend registers, 7.19 to 7.26. Those already
    // in want would be counted twice, so they come off again: the first case expects 6 + 8 - 3 =
    // 11 writes.
    if (c.b1 & 0x0E) {
      expected += 8;
      for (const Reg& r : c.want) expected -= (r.block == 7 && r.index >= 19 && r.index <= 26);
    }
    EXPECT_EQ(registerWrites() - targetBitWrites(), expected) << csDump(packets);
  }
}

// The multisampling bit goes into the translation's pixel-state byte 28,
// which the pixel-state upload sends, and leaves its polygon bits alone.
TEST_F(OutputMerger, MultisamplingBitInThePixelStateBlock) {
  uint8_t& r28 = hwc->translated.pixelState.modes[kHwPixelStateR28];
  r28 = 0xF9;
  gc->state.enables.multisample = 1;
  hwc->targets.samples = 4;
  group(0x02, 0, 0, 0);
  // 0xF9 with bit 2 set is 0xFD. The second call has to clear that one bit again, giving back
  // 0xF9.
  EXPECT_EQ(r28, 0xFD);
  gc->state.enables.multisample = 0;
  group(0x02, 0, 0, 0);
  EXPECT_EQ(r28, 0xF9);
}

// The blend analysis: which buffers read the target, the two form flags, and
// how bits 9-10 of 7.14 reach the hardware (directly, or through the reset
// when another buffer blends into a bound target).
TEST_F(OutputMerger, BlendAnalysis) {
  struct Case {
    const char* name;
    // S and A are the RGB source and destination factors, C and B the alpha ones, then come the
    // two equations. All buffers share them, so reads comes out as either zero or the whole blend
    // mask.
    uint32_t S, A, C, B, eqRGB, eqAlpha;
    uint8_t blend;  // buffers with blending on
    uint32_t chipCode;
    uint32_t reads, form2, form3;
    uint32_t direct;  // 7.14 bits 9-10 written directly; ~0: through the reset
  };
  // ~0 can't be mistaken for a register value, since direct values lie within the mask 0x600. Form
  // 2 stands for bit 9 and form 3 for bit 10.
  constexpr uint32_t kAdd = GL_FUNC_ADD, kReset = ~0u;
  const Case cases[] = {
      {"replace", GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, kAdd, kAdd, 0x01, 72, 0, 1, 1, 0x600},
      {"over", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, kAdd, kAdd,
       0x01, 72, 0x01, 0, 1, 0x400},
      {"destination scaled by source alpha", GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, kAdd,
       kAdd, 0x01, 72, 0x01, 1, 0, 0x200},
      {"additive", GL_ONE, GL_ONE, GL_ONE, GL_ONE, kAdd, kAdd, 0x01, 72, 0x01, 0, 0, 0},
      {"destination colour source", GL_DST_COLOR, GL_ZERO, GL_ONE, GL_ZERO, kAdd, kAdd, 0x01, 72,
       0x01, 0, 0, 0},
      {"source alpha saturate on alpha", GL_ONE, GL_ZERO, GL_SRC_ALPHA_SATURATE, GL_ZERO, kAdd,
       kAdd, 0x01, 72, 0x01, 0, 0, 0},
      {"max reads the target", GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, kAdd, GL_MAX, 0x01, 72, 0x01, 0,
       0, 0},
      {"blending off on buffer 0", GL_ONE, GL_ONE, GL_ONE, GL_ONE, kAdd, kAdd, 0x02, 72, 0x02, 0,
       0, 0},
      {"other chips never write the forms", GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, kAdd, kAdd, 0x01, 73,
       0, 1, 1, 0},
      {"buffer 1 blends into a bound target", GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, kAdd, kAdd, 0x03,
       72, 0, 1, 1, kReset},
      {"buffer 2 blends, its target unbound", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
       GL_ZERO, kAdd, kAdd, 0x05, 72, 0x05, 0, 1, 0x400},
      {"buffer 1 blends, form off", GL_ONE, GL_ONE, GL_ONE, GL_ONE, kAdd, kAdd, 0x03, 72, 0x03, 0,
       0, 0},
      {"buffer 7 blends, its target unbound", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
       GL_ZERO, kAdd, kAdd, 0x81, 72, 0x81, 0, 1, 0x400},
      {"only buffer 7 blends", GL_ONE, GL_ONE, GL_ONE, GL_ONE, kAdd, kAdd, 0x80, 72, 0x80, 0, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's results. It also sets blendDisabled to zero, so a case with
    // blending off on buffer 0 counts as a change and one with blending on doesn't.
    memset(&hwc->outputMerger, 0, sizeof hwc->outputMerger);
    memset(&hwc->emit.dirty, 0, sizeof hwc->emit.dirty);
    chip[kChipIdentityCodeWord] = c.chipCode;
    // Targets 0 and 1 are bound. That is why blending on buffer 1 takes the reset route when a
    // form applies, while blending on buffers 2 or 7 leaves the direct write in place.
    bindTargets(0x03);
    GLColorBufferState& cb = gc->state.colorBuffer;
    cb.blendSrcRGB = c.S, cb.blendDstRGB = c.A, cb.blendSrcAlpha = c.C, cb.blendDstAlpha = c.B;
    cb.blendEquationRGB = c.eqRGB, cb.blendEquationAlpha = c.eqAlpha;
    for (uint32_t i = 0; i < kOmTargets; ++i) gc->state.enables.blend[i] = c.blend >> i & 1;
    hwc->emit.dirty.outputMergerBits[1] = 0x0E;
    // Calls the one emitter instead of the group, so that the key and target bits it raises are
    // still there to check; the group would go on to consume them.
    run([&] { __glQ7ExcEmitBlendState(gc, hwc, &hwc->emit.dirty); });
    const HwOutputMergerState& om = hwc->outputMerger;
    EXPECT_EQ(om.blendReadsTarget, c.reads);
    EXPECT_EQ(hwc->emit.dirty.targetBits[3], c.reads);
    EXPECT_EQ(om.blendForm2, c.form2);
    EXPECT_EQ(om.blendForm3, c.form3);
    // Both flags follow buffer 0 alone: they are set for blend mask 0x02 even though buffer 1
    // blends.
    const uint8_t disabled = (c.blend & 1) ? 0 : 1;
    EXPECT_EQ(om.blendDisabled[0], disabled);
    EXPECT_EQ(om.blendDisabled[1], disabled);
    EXPECT_EQ((hwc->emit.dirty.keyBits >> 3) & 1, disabled) << "target formats follow a change";
    EXPECT_TRUE(hwc->emit.dirty.keyBits & (1u << 13));
    // On the reset route the emitter writes nothing to 7.14 itself and raises key bit 0, which
    // leaves the write to a later step of the group.
    if (c.direct == kReset) {
      EXPECT_TRUE(writesOf(7, 14).empty());
      EXPECT_EQ(hwc->emit.dirty.keyBits & 1, 1u);
    } else {
      expectOnly({7, 14, c.direct, 0x600});
      EXPECT_EQ(hwc->emit.dirty.keyBits & 1, 0u);
      // The flag depends on the forms and not on the chip: with chip code 73 it is set although
      // 7.14 receives zero.
      EXPECT_EQ((om.outputImage >> 2) & 1, uint32_t(c.form2 || c.form3)) << "blend special";
    }
  }
}

// Through the whole group: the reset route clears bits 9-10, marks the
// blend-special flag, forces the next written-target mask to be sent and
// raises the pixel control, which then takes k = 1.
TEST_F(OutputMerger, BlendFormResetThroughTheGroup) {
  chip[kChipIdentityCodeWord] = 72;
  bindTargets(0x03);
  // Buffer 1 blends into a bound target while ONE, ZERO satisfies both forms, which is the
  // combination that needs the reset.
  gc->state.enables.blend[0] = gc->state.enables.blend[1] = 1;
  hwc->outputMerger.pixelColorOutputs = 0x1;
  hwc->outputMerger.writtenTargetMask = 0x3;
  group(0, 0x02, 0, 0);
  expectOnly({7, 14, 0, 0x600});
  EXPECT_EQ(hwc->outputMerger.outputImage & 4, 4);
  EXPECT_EQ(hwc->outputMerger.writtenTargetMask, 1);
  // The 8 comes from the pixel shader having a colour output; with none, the same field would hold
  // 4. Bit 1 is k, and bit 13 of 18.1 goes with it.
  expectOnly({6, 11, 8 | 1u << 1, 0xE});
  expectOnly({18, 1, 1u << 13, 0x2000});
}

// The logic op's target masks: GL_NOOP writes nothing, so the write mask
// clears and every target's written bit is sent again; a reading op sets the
// read mask.
TEST_F(OutputMerger, LogicOpTargetMasks) {
  struct Case {
    const char* name;
    uint8_t enabled;
    uint32_t mode;
    uint32_t reads, writes;
  };
  const Case cases[] = {
      {"disabled", 0, GL_XOR, 0, 255},       {"noop", 1, GL_NOOP, 0, 0},
      {"copy", 1, GL_COPY, 0, 255},          {"clear", 1, GL_CLEAR, 0, 255},
      {"set", 1, GL_SET, 0, 255},            {"copy inverted", 1, GL_COPY_INVERTED, 0, 255},
      {"xor", 1, GL_XOR, 255, 255},          {"and reverse", 1, GL_AND_REVERSE, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(&hwc->emit.dirty, 0, sizeof hwc->emit.dirty);
    hwc->outputMerger.logicReads = 0;
    // Starting from 255 makes GL_NOOP the one case where the write mask changes, and so the one
    // case that raises targetBits[2].
    hwc->outputMerger.logicWrites = 255;
    gc->state.enables.logicOp = c.enabled;
    gc->state.colorBuffer.logicOpMode = c.mode;
    hwc->emit.dirty.outputMergerBits[1] = 0x40;
    run([&] { __glQ7ExcEmitLogicOpDither(gc, hwc, &hwc->emit.dirty); });
    EXPECT_EQ(hwc->outputMerger.logicReads, c.reads);
    EXPECT_EQ(hwc->outputMerger.logicWrites, c.writes);
    EXPECT_EQ(hwc->emit.dirty.targetBits[3], c.reads ? 0xFF : 0);
    EXPECT_EQ(hwc->emit.dirty.targetBits[2], c.writes ? 0 : 0xFF);
    // The enable bits follow the GL switch and not the masks, so GL_NOOP still sets 0xC0.
    expectOnly({7, 14, c.enabled ? 0xC0u : 0u, 0xC0});
  }
}

// The write-mask analysis: written and partial masks, and the targets whose
// bits changed go to the target emitters.
TEST_F(OutputMerger, WriteMaskAnalysis) {
  bindTargets(0x07);
  uint8_t(&m)[8][4] = gc->state.colorBuffer.colorMasks;
  m[0][0] = m[0][1] = m[0][2] = m[0][3] = 1;  // all four
  m[1][1] = 1;                                // green only
  m[3][0] = 1;                                // no target bound
  hwc->outputMerger.writtenChannels = 0x04;   // target 2 wrote before
  hwc->emit.dirty.outputMergerBits[2] = 1;
  run([&] { __glQ7ExcEmitColorWriteMasks(gc, hwc, &hwc->emit.dirty); });
  EXPECT_EQ(hwc->outputMerger.writtenChannels, 0x03u);
  EXPECT_EQ(hwc->outputMerger.partialMask, 0x02u);
  EXPECT_EQ(hwc->outputMerger.writeMasks[0], 15);
  EXPECT_EQ(hwc->outputMerger.writeMasks[1], 2);
  // Targets 0 and 1 start writing and target 2 stops: 0x04 ^ 0x03 = 0x07. Leaving out target 2
  // would keep its old written bit in the hardware.
  EXPECT_EQ(hwc->emit.dirty.targetBits[2], 0x07);
  EXPECT_EQ(hwc->emit.dirty.targetBits[3], 0x07);
  expectOnly({7, 20, 2u << 26, 0x3C000000});
  expectOnly({7, 21, 0, 0x3C000000});
  EXPECT_TRUE(writesOf(7, 22).empty());
}

// A depth function that has no direction (GL_EQUAL) leaves 4.5 and the
// stored direction alone.
TEST_F(OutputMerger, EqualDepthLeavesTheDirectionAlone) {
  hwc->outputMerger.outputImage = 0x80;
  gc->state.depth.depthFunc = GL_EQUAL;
  group(0, 0, 0x02, 0);
  EXPECT_TRUE(writesOf(4, 5).empty());
  EXPECT_EQ(hwc->outputMerger.outputImage & 0x80, 0x80);
}

TEST_F(OutputMerger, DepthRangeFlagAndPixelControl) {
  struct RangeCase {
    double nearValue, farValue;
    uint8_t depthClamp, mode28;
    uint32_t full;
  };
  // The flag needs the range 0 to 1, depth clamping off and bit 3 of the mode byte clear. Bit 2 of
  // that byte, the multisampling bit, has no influence.
  const RangeCase ranges[] = {{0.0, 1.0, 0, 0, 1}, {0.0, 0.5, 0, 0, 0}, {0.0, 1.0, 1, 0, 0},
                              {0.0, 1.0, 0, 0x08, 0}, {0.0, 1.0, 0, 0x04, 1}};
  for (const RangeCase& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.nearValue << " " << r.farValue << " clamp "
                                    << int(r.depthClamp) << " mode " << int(r.mode28));
    gc->state.depth.depthRange[0] = r.nearValue;
    gc->state.depth.depthRange[1] = r.farValue;
    gc->state.enables.depthClamp = r.depthClamp;
    hwc->translated.pixelState.modes[kHwPixelStateR28] = r.mode28;
    group(0, 0, 0, 0, 0x2);
    expectOnly({4, 2, r.full << 23, 0x800000});
    EXPECT_EQ(registerWrites(), 1u);
  }

  struct ControlCase {
    const char* name;
    uint8_t image, key4, key5;
    uint16_t flags;
    uint32_t outputs;
    uint32_t value6, value18;
  };
  // Bit 1 of 6.11 and bit 13 of 18.1 rise together. Alpha to coverage raises them unless the
  // shader flag 0x0800 is set. Any reason for control picks 8 with colour outputs or 4 without;
  // with no reason the field is 0.
  const ControlCase controls[] = {
      {"blend special", 4, 0, 0, 0, 1, 8 | 2, 0x2000},
      {"alpha to coverage", 0, 0x10, 0, 0, 0, 4 | 2, 0x2000},
      {"alpha to coverage in the shader", 0, 0x10, 0, 0x0800, 1, 8, 0},
      {"alpha test", 0, 0x08, 0, 0, 1, 8 | 2, 0x2000},
      {"pixel mode", 0, 0, 0x01, 0, 1, 8, 0},
      {"shader flags", 0, 0, 0, 0x0004, 0, 4, 0},
      {"nothing", 0, 0, 0, 0x0001, 1, 0, 0},
  };
  for (const ControlCase& c : controls) {
    SCOPED_TRACE(c.name);
    hwc->outputMerger.outputImage = c.image;
    hwc->stateKey.bytes[4] = c.key4;
    hwc->stateKey.bytes[5] = c.key5;
    hwc->outputMerger.pixelShaderFlags = c.flags;
    hwc->outputMerger.pixelColorOutputs = c.outputs;
    hwc->emit.dirty.keyBits = 0x4;
    run([&] { __glQ7ExcEmitPixelControl(gc, hwc, &hwc->emit.dirty); });
    expectOnly({6, 11, c.value6, 0xE});
    expectOnly({18, 1, c.value18, 0x2000});
  }
}

// The table has an entry for every format code 0-127; a code past it takes
// the entry of code 0 instead of reading beyond the table.
TEST_F(OutputMerger, OutputFormatTable) {
  EXPECT_EQ(std::size(kOutputFormatTableData), size_t(kOutputFormatCount));
  EXPECT_EQ(kOutputFormatCount, 128u);
  struct Entry {
    uint32_t format, code;
  };
  // Code 127 is the last entry in the table, and 128 and above fall back to code 0. The largest
  // 32-bit value checks that the bound holds for the full unsigned range.
  const Entry entries[] = {{0, 0},  {3, 4},  {12, 5}, {14, 3},  {28, 1},  {42, 4},
                           {64, 3}, {65, 1}, {99, 1}, {100, 0}, {104, 2}, {126, 1},
                           {127, 0}, {128, 0}, {129, 0}, {255, 0}, {0xFFFFFFFFu, 0}};
  for (const Entry& e : entries) EXPECT_EQ(__glQ7ExcOutputFormatCode(e.format), e.code) << e.format;
  uint32_t sum = 0;
  for (uint8_t v : kOutputFormatTableData) {
    // Table codes stay below 6 because the emitter uses 6 and 7 for packed and wide outputs.
    EXPECT_LT(v, 6);
    sum += v;
  }
  EXPECT_EQ(sum, 148u);  // a check on the whole data file

  // Through the emitter: a target whose format code is past the table.
  hwc->outputMerger.pixelColorOutputs = 0x3;
  hwc->outputMerger.targetFormat[0] = 3;
  // Wrapping the index to seven bits would give the code of format 3 by accident, so the expected
  // zero tells the fallback from a wrap.
  hwc->outputMerger.targetFormat[1] = 131;  // 131 - 128 = 3 would give 4
  bindTargets(0x3);
  group(0, 0, 0, 0, 0x8);
  expectOnly({18, 33, 4u << 4 | 0u << 7, 7u << 4 | 7u << 7});
}

// Packed and wide outputs: codes 6 and 7 in place of the table's, the two
// bits of 7.(t+1), and output positions counted over the written outputs.
TEST_F(OutputMerger, TargetOutputFormats) {
  CilResource resource = {};
  CilSubresource sub = {};
  sub.tileMode = 4;
  resource.subresources = &sub;
  bindTargets(0x0F);
  for (HwResourceView& v : views) v.resource = &resource;
  HwOutputMergerState& om = hwc->outputMerger;
  // Target 1 has no shader output, so it is skipped and the later ones move up: targets 0, 2 and 3
  // take positions 0, 1 and 2, in three-bit fields at bits 4, 7 and 10 of 18.33.
  om.pixelColorOutputs = 0x0D;  // outputs 0, 2 and 3
  om.targetFormat[0] = 28;
  om.targetFormat[2] = 40;
  om.targetFormat[3] = 28;
  views[3].rt.control.value = 1u << 19;  // writes sRGB: not packed
  om.blendDisabled[0] = om.blendDisabled[1] = 1;
  group(0, 0, 0, 0, 0x8);
  // Bit 31 marks a packed output and bit 29 a wide one. Target 3 has the same format as target 0,
  // but its sRGB bit rules packing out, so it gets neither bit and the table's code 1.
  expectOnly({7, 1, 0x80000000u, 0xA0000000u});
  expectOnly({7, 3, 0x20000000u, 0xA0000000u});
  expectOnly({7, 4, 0, 0xA0000000u});
  EXPECT_TRUE(writesOf(7, 2).empty());
  expectOnly({18, 33, 6u << 4 | 7u << 7 | 1u << 10, 0x1FF0});

  // Blending on, or packing turned off by the option: the table's codes.
  om.blendDisabled[0] = om.blendDisabled[1] = 0;
  group(0, 0, 0, 0, 0x8);
  expectOnly({7, 1, 0, 0xA0000000u});
  expectOnly({18, 33, 1u << 4 | 0u << 7 | 1u << 10, 0x1FF0});
  om.blendDisabled[0] = 1;
  // The option stops packing alone: target 0 loses its bit, while target 2 is wide again now that
  // blending is off.
  hwc->head.device.options.Q7GDW_Disable_8PPack = 1;
  group(0, 0, 0, 0, 0x8);
  expectOnly({7, 1, 0, 0xA0000000u});
  expectOnly({7, 3, 0x20000000u, 0xA0000000u});
}

}  // namespace
