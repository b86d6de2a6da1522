// The state translation on a bare context: GL state and marked dirty words
// in, state-key bytes, translated images and emission dirty bits out.
#include "device/state_translate.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/draw_steps.h"
#include "device/stage_groups.h"
#include "draw_fixture.h"
#include "draw_registers.h"
#include "egl_support.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

using qmtest::AddressedWords;
using qmtest::DrawRegisters;
using qmtest::registerDifferences;
using qmtest::registersAtDraws;
using qmtest::StateRegisters;

// The tests write GL state straight into the context and not through GL entry points, so nothing
// marks it dirty for them: each passes translate() the pending word and bits that stand for its
// change. The results are then read back through key(), dirty() and mode(), or from hwc directly.
// Marking the wrong bits leaves the change untranslated even though the state holds it.
class Translate : public drawtest::DrawContext {
 protected:
  // Gives the state the translation reads GL's initial values on top of what the base fixture
  // builds. The tables below change one or two fields and compare whole key bytes and dirty words,
  // so a different starting value here shifts their expected numbers. For example, the
  // alpha-to-coverage and cull rows rely on the depth and stencil functions staying neutral.
  void SetUp() override {
    DrawContext::SetUp();
    GLCoreState& s = gc->state;
    s.depth.depthFunc = GL_LESS;
    s.depth.depthWriteMask = 1;
    // The aggregate's order is function, reference, value mask, then the operations for stencil
    // fail, depth fail and depth pass, then the write mask. Both faces start as ALWAYS with three
    // KEEPs, so neither can modify the stencil buffer until a test changes it.
    for (GLStencilFace& f : s.stencil.stencilEffective)
      f = {GL_ALWAYS, 0, 0xFFFFFFFFu, GL_KEEP, GL_KEEP, GL_KEEP, 0xFFFFFFFFu};
    s.point.pointSize = 1.0f;
    s.point.pointSizeMax = 64.0f;
    s.point.pointSpriteCoordOrigin = GL_UPPER_LEFT;
    s.polygon.frontFace = GL_CCW;
    s.colorBuffer.alphaFunc = GL_ALWAYS;
    s.lighting.provokingVertex = GL_LAST_VERTEX_CONVENTION;
    // Six planes bound the clip tests: a projection change is expected to mark two bits for each
    // of the six, whether a plane is enabled or not.
    gc->limits.maxClipPlanes = 6;
    gc->draw.drawMode = GL_TRIANGLES;
  }

  // Runs the translation with only `bits` of `word` marked, on a clean
  // emission dirty record.
  void translate(int word, uint32_t bits) {
    // Tests compare the dirty record with exact values, or check that a bit is absent after a
    // second call, so whatever an earlier call left has to go first. The state key and the
    // translated images are not reset here: they carry over from call to call, and a test that
    // needs them empty clears them itself.
    hwc->emit.dirty = EmitDirtyState{};
    hwc->draw.primitiveDirty = 0;
    uint32_t* w = gc->state.pendingDirty.words;
    memset(w, 0, sizeof(gc->state.pendingDirty.words));
    // The other words were just zeroed and this one is assigned, not or-ed, so the translation
    // sees exactly these bits. A test can therefore show that one mark alone is enough to carry a
    // change.
    w[word] = bits;
    __glQ7ExcTranslateState(gc);
    // Leaves no mark pending in the context between calls, whatever the translation does with the
    // words itself.
    memset(w, 0, sizeof(gc->state.pendingDirty.words));
  }
  // Reads the key as it stands after every translation so far on this context, not just the last
  // one.
  uint8_t key(int i) const { return hwc->stateKey.bytes[i]; }
  const EmitDirtyState& dirty() const { return hwc->emit.dirty; }
  // The index is one of the kHwPixelState constants. Each byte packs several flags, so the tests
  // mask out the bits they mean.
  uint8_t mode(int i) const { return hwc->translated.pixelState.modes[i]; }
};

// One GL change each: the key bytes it writes and the groups it marks.
TEST_F(Translate, StateChangesGiveKeyBytesAndDirtyBits) {
  // `word` and `bits` are what translate() marks. One key byte is compared in full, as are all
  // four output-merger bytes, the raster word and the key bits, so a row fails on an unexpected
  // mark as well as on a missing one.
  struct Row {
    const char* name;
    std::function<void(GLCoreState&)> set;
    int word;
    uint32_t bits;
    int keyByte;
    uint8_t keyValue;
    uint8_t om[4];
    uint32_t raster;
    uint32_t keyBits;
  };
  // Rows whose setter is empty change no value: the mark alone has to reach the emission groups.
  // In the depth rows bit 0 of key byte 0 is common to the two with the test on, and 0x20 appears
  // for LESS (0x21) but not for EQUAL (0x09), because a fragment that passes EQUAL would store the
  // depth already there. In the cull rows the back face is 0x08 of key byte 5 and both faces are
  // 0x0C.
  const Row rows[] = {
      {"depth test LESS writes", [](GLCoreState& s) { s.enables.depthTest = 1; }, 33, 0xE000, 0,
       0x21, {0, 0, 0x0E, 0}, 0, 0},
      {"depth EQUAL does not write",
       [](GLCoreState& s) { s.enables.depthTest = 1, s.depth.depthFunc = GL_EQUAL; }, 33, 0xE000,
       0, 0x09, {0, 0, 0x0E, 0}, 0, 0},
      {"depth NEVER, test off", [](GLCoreState& s) { s.depth.depthFunc = GL_NEVER; }, 33, 0xE000,
       0, 0x04, {0, 0, 0x0E, 0}, 0, 0},
      {"depth bounds", [](GLCoreState& s) { s.enables.depthBoundsTest = 1; }, 33, 0x30000000, 0,
       0x40, {0, 0, 0, 0x10}, 0, 0},
      {"alpha test", [](GLCoreState& s) { s.enables.alphaTest = 1; }, 33, 0x8, 4, 0x08,
       {0, 0, 0, 0x40}, 0, 0x4},
      {"blend func and colour", [](GLCoreState&) {}, 33, 0x30, 0, 0, {0, 0x03, 0, 0}, 0, 0},
      {"logic op and dither", [](GLCoreState&) {}, 33, 0x1300, 0, 0, {0, 0xE0, 0, 0}, 0, 0},
      {"colour masks", [](GLCoreState&) {}, 33, 0x800, 0, 0, {0, 0, 0x01, 0}, 0, 0},
      {"fragment clamp", [](GLCoreState&) {}, 33, 0x80000000, 0, 0, {0, 0x10, 0, 0}, 0, 0},
      {"viewport", [](GLCoreState&) {}, 33, 0x1, 0, 0, {}, 1u << 21, 0},
      {"depth range", [](GLCoreState&) {}, 33, 0x2, 0, 0, {}, 1u << 22, 0},
      {"scissor test", [](GLCoreState&) {}, 33, 0x4000000, 0, 0, {}, 1u << 23, 0},
      {"cull front and back",
       [](GLCoreState& s) { s.enables.cullFace = 1, s.polygon.cullFaceMode = GL_FRONT_AND_BACK; },
       34, 0x600, 5, 0x0C, {}, 0x6, 0},
      {"cull back", [](GLCoreState& s) { s.enables.cullFace = 1; }, 34, 0x400, 5, 0x08, {}, 0x4, 0},
      {"alpha to coverage",
       [](GLCoreState& s) { s.enables.multisample = 1, s.enables.multisampleFollowing[0] = 1; },
       35, 0xC0, 4, 0x10, {0x06, 0, 0, 0}, 1u << 11, 0x24},
      {"sample mask", [](GLCoreState&) {}, 35, 0x1800000, 0, 0, {0xC0, 0, 0, 0}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Rebuilds the context by hand for each row, since key bytes and GL state would otherwise leak
    // from one row into the next. The calls stay balanced: the framework's own SetUp pairs with
    // the first TearDown here, and the last SetUp here with the framework's TearDown.
    TearDown();
    SetUp();
    // The setter has to run after SetUp, which writes the defaults and would overwrite the row's
    // change.
    r.set(gc->state);
    translate(r.word, r.bits);
    EXPECT_EQ(key(r.keyByte), r.keyValue);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dirty().outputMergerBits[i], r.om[i]) << "byte " << i;
    EXPECT_EQ(dirty().rasterBits, r.raster);
    EXPECT_EQ(dirty().keyBits, r.keyBits);
  }
}

// The stencil key after the operations that can never run are dropped.
TEST_F(Translate, StencilAnalysisPrunesOperationsThatCannotRun) {
  // k1, k2 and k3 are the expected key bytes 1 to 3. The operations and masks apply to both faces
  // alike, so each row exercises the front and the back fields together.
  struct Row {
    const char* name;
    bool stencil;
    bool depth;
    uint32_t depthFunc;
    uint32_t func;
    uint32_t valueMask;
    uint32_t sfail, zfail, zpass;
    uint32_t writeMask;
    uint8_t k1, k2, k3;
  };
  // Rows that end with the same key show what the pruning treats as equal. REPLACE on depth pass
  // under depth NEVER gives 01 08 00, and so does EQUAL with value mask 0, where both sides of the
  // comparison are 0 and KEEP is the one operation left. With depth LESS the same REPLACE can run
  // and the bytes become 21 0A 11. A function of NEVER leaves just the stencil-fail operation, and
  // a disabled depth test counts as a pass, so the depth-fail operation goes.
  const Row rows[] = {
      {"replace on depth pass, depth NEVER", true, true, GL_NEVER, GL_ALWAYS, 0xFF, GL_KEEP,
       GL_KEEP, GL_REPLACE, 0xFF, 0x01, 0x08, 0x00},
      {"replace on depth pass, depth LESS", true, true, GL_LESS, GL_ALWAYS, 0xFF, GL_KEEP, GL_KEEP,
       GL_REPLACE, 0xFF, 0x21, 0x0A, 0x11},
      {"depth off drops the depth-fail ops", true, false, GL_LESS, GL_LESS, 0xFF, GL_INCR, GL_DECR,
       GL_INVERT, 0xFF, 0x30, 0x80, 0x01},
      {"EQUAL with mask 0 always passes", true, true, GL_LESS, GL_EQUAL, 0, GL_KEEP, GL_KEEP,
       GL_KEEP, 0xFF, 0x01, 0x08, 0x00},
      {"NEVER keeps only the stencil-fail op", true, true, GL_LESS, GL_NEVER, 0xFF, GL_REPLACE,
       GL_REPLACE, GL_REPLACE, 0xFF, 0x12, 0x91, 0x08},
      {"equal depth ops", true, true, GL_LESS, GL_LESS, 0xFF, GL_KEEP, GL_INCR, GL_INCR, 0xFF,
       0xE0, 0x00, 0x07},
      {"partial write mask overwrites nothing", true, true, GL_LESS, GL_LESS, 0xFF, GL_ZERO,
       GL_ZERO, GL_ZERO, 0x0F, 0xF0, 0x80, 0x07},
      {"write mask 0 runs no op", true, true, GL_LESS, GL_LESS, 0xFF, GL_ZERO, GL_ZERO, GL_ZERO, 0,
       0x00, 0x00, 0x00},
      {"stencil off: only the back face counts as passing", false, true, GL_LESS, GL_LESS, 0xFF,
       GL_ZERO, GL_ZERO, GL_ZERO, 0xFF, 0x00, 0x08, 0x00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The context is kept between rows here, so every field a row depends on is written again:
    // both enables, the depth function and all seven values of both faces.
    gc->state.enables.stencilTest = r.stencil;
    gc->state.enables.depthTest = r.depth;
    gc->state.depth.depthFunc = r.depthFunc;
    for (GLStencilFace& f : gc->state.stencil.stencilEffective)
      f = {r.func, 0, r.valueMask, r.sfail, r.zfail, r.zpass, r.writeMask};
    // Without this, bits of the previous row's key could survive in fields the current row leaves
    // alone and hide a missing write.
    hwc->stateKey = CilStateKey{};
    translate(33, 0x800000);
    // Bit 7 of byte 0 carries the stencil enable itself. It follows the application's enable even
    // where the analysis finds that no operation can run, as in the row with write mask 0.
    EXPECT_EQ(key(0) & 0x80, r.stencil ? 0x80 : 0);
    EXPECT_EQ(key(1), r.k1);
    EXPECT_EQ(key(2), r.k2);
    // The top two bits of byte 3 are not part of the stencil key and are left out of the
    // comparison.
    EXPECT_EQ(key(3) & 0x3F, r.k3);
  }
}

// A reference that is 0 after masking has its own key bits: 0x04 for LEQUAL and 0x08 for GEQUAL in
// the low half of byte 1. The reference here is 0x10 and the value mask 0x0F, so the stored
// reference is not zero and just the masked one is. A translation that tested the unmasked value
// would miss both.
TEST_F(Translate, StencilReferenceZeroAndCompanionBits) {
  GLStencilFace& front = gc->state.stencil.stencilEffective[0];
  gc->state.enables.stencilTest = 1;
  front.func = GL_LEQUAL;
  front.ref = 0x10;
  front.valueMask = 0x0F;  // the reference masks to 0
  translate(33, 0x20000);
  EXPECT_EQ(key(1) & 0x0F, 0x04);
  front.func = GL_GEQUAL;
  translate(33, 0x20000);
  EXPECT_EQ(key(1) & 0x0F, 0x08);

  // A shared depth-stencil target counts the front face as passing while
  // the stencil test is off.
  gc->state.enables.stencilTest = 0;
  // LESS sets neither the always-pass bit nor a zero-reference bit by itself, so bit 0 of the byte
  // can come from the shared target alone in the two checks that follow.
  front.func = GL_LESS;
  translate(33, 0x800000);
  EXPECT_EQ(key(1) & 0x01, 0);
  // This is the target's state and not GL state. The stencil step has to read it again on the next
  // translation, though the GL stencil values are the same as in the call before.
  hwc->targets.depthStencilShared = 1;
  translate(33, 0x800000);
  EXPECT_EQ(key(1) & 0x01, 1);
}

// A depth toggle runs the stencil step again; a change of any of its own
// inputs between two toggles, or of the key's stencil bits, still reaches
// the key, as a translation from scratch makes it.
TEST_F(Translate, StencilChangesBetweenDepthTogglesReachTheKey) {
  // `change` gets the GL state and the hardware context because two rows alter the latter.
  // `keyChanges` tells whether the stencil bits must differ from those before the change; the row
  // that clears the key expects the opposite, namely that the same bits are put back.
  struct Row {
    const char* name;
    bool stencil;  // the stencil test before the change
    void (*change)(GLCoreState&, HwContext*);
    bool keyChanges;
  };
  // Each change is chosen to matter against the baseline set in the loop: front LEQUAL and back
  // LESS, reference 1, full masks, and KEEP, INCR, REPLACE as operations with the depth test on
  // and LESS. A change that gave the same pruned key would prove nothing about whether it was
  // noticed.
  const Row rows[] = {
      {"front function", true, [](GLCoreState& s, HwContext*) {
         s.stencil.stencilEffective[0].func = GL_ALWAYS;
       }, true},
      {"front reference", true, [](GLCoreState& s, HwContext*) {
         // LEQUAL with reference 0 moves to the zero-reference form of the key, so a change of the
         // reference alone is visible there.
         s.stencil.stencilEffective[0].ref = 0;
       }, true},
      {"front value mask", true, [](GLCoreState& s, HwContext*) {
         s.stencil.stencilEffective[0].valueMask = 0;
       }, true},
      {"front write mask", true, [](GLCoreState& s, HwContext*) {
         // With 0x0F the REPLACE no longer overwrites the whole stencil value, which the key
         // distinguishes from a full write.
         s.stencil.stencilEffective[0].writeMask = 0x0F;
       }, true},
      {"back function", true, [](GLCoreState& s, HwContext*) {
         // NEVER leaves the back face just its stencil-fail operation, which is KEEP, so its INCR
         // and REPLACE drop out of the key.
         s.stencil.stencilEffective[1].func = GL_NEVER;
       }, true},
      {"back depth-pass operation", true, [](GLCoreState& s, HwContext*) {
         s.stencil.stencilEffective[1].depthPassOp = GL_KEEP;
       }, true},
      {"stencil test off", true, [](GLCoreState& s, HwContext*) { s.enables.stencilTest = 0; },
       true},
      {"stencil test on", false, [](GLCoreState& s, HwContext*) { s.enables.stencilTest = 1; },
       true},
      {"depth test off drops the depth-fail operations", true,
       [](GLCoreState& s, HwContext*) { s.enables.depthTest = 0; }, true},
      {"depth function NEVER drops the depth-pass operations", true,
       [](GLCoreState& s, HwContext*) { s.depth.depthFunc = GL_NEVER; }, true},
      {"shared depth-stencil target", false,
       [](GLCoreState&, HwContext* h) { h->targets.depthStencilShared = 1; }, true},
      {"key cleared elsewhere", true, [](GLCoreState&, HwContext* h) { h->stateKey = {}; },
       false},
  };
  // Packs key bytes 3 to 0 into one word with byte 0 lowest, then masks away everything that is
  // not stencil. Bytes 80 21 0A 11 become 0x110A2180. The depth bits 0 to 6 of byte 0 must be
  // dropped, or the rows that change the depth test or function would count as a key change even
  // if the stencil part had stayed stale.
  auto stencilKey = [this] {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | key(i);
    return v & 0x3FFFFF80u;  // K0 bit 7, K1, K2, K3 bits 0-5
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GLCoreState& s = gc->state;
    // Restores the whole baseline, because the previous row's change is still in the state and in
    // the targets.
    s.enables.stencilTest = r.stencil;
    s.enables.depthTest = 1;
    s.depth.depthFunc = GL_LESS;
    hwc->targets.depthStencilShared = 0;
    s.stencil.stencilEffective[0] = {GL_LEQUAL, 1, 0xFF, GL_KEEP, GL_INCR, GL_REPLACE, 0xFF};
    s.stencil.stencilEffective[1] = {GL_LESS, 1, 0xFF, GL_KEEP, GL_INCR, GL_REPLACE, 0xFF};
    // 0x8000 is one of the depth marks used in the first table; no stencil mark is set in this
    // test at all. The second call repeats the step with inputs it has already seen, so the change
    // below meets a translation that could take its inputs for unchanged.
    translate(33, 0x8000);
    translate(33, 0x8000);
    const uint32_t before = stencilKey();
    r.change(s, hwc);
    // The change is followed by the same depth mark again, so the stencil step has to find the
    // difference by comparing its inputs and the key, not by being told.
    translate(33, 0x8000);
    const uint32_t after = stencilKey();
    EXPECT_EQ(after != before, r.keyChanges);
    // Forgetting the remembered inputs and the key forces the next translation to compute
    // everything anew. Its result is the reference that the incremental key must equal.
    hwc->translated.stencilInputs = HwStencilInputs{};
    hwc->stateKey = CilStateKey{};
    translate(33, 0x8000);
    EXPECT_EQ(after, stencilKey());
  }
}

// An enabled plane with all-zero coefficients is left off in the hardware
// and gets no constant, but stays enabled for the application.
TEST_F(Translate, ZeroClipPlaneIsDroppedOnlyOnTheHardwareSide) {
  // eyePlanes[0] keeps its all-zero equation while both planes are enabled, which is the case
  // under test: a zero plane would otherwise reach the hardware as a plane that is never crossed.
  GLClipPlaneState& clip = gc->state.clip;
  clip.enabledMask = 0x3;
  const float plane1[4] = {0, 1, 0, 0};
  memcpy(clip.eyePlanes[1], plane1, sizeof plane1);
  // A reference to the live bits, two per plane starting at bit 1. Plane 0 is 0x6, plane 1 is
  // 0x18, and all six planes are 0x1FFE. The test zeroes them before each translation, since they
  // collect marks until someone clears them.
  uint16_t& changed = hwc->shaderValidation.clipPlaneChanged;
  changed = 0;
  translate(38, 0x30003);
  EXPECT_EQ(clip.enabledMask, 0x3u);
  const HwTranslatedState& t = hwc->translated;
  // The enable masks for the vertex and geometry stages, the clip mask and the plane count all
  // have to agree that plane 0 is out; the count is that of the planes left, 1, not of those
  // enabled, 2.
  EXPECT_EQ(t.vertexClipEnable, 0x2);
  EXPECT_EQ(t.geometryClipEnable, 0x2);
  EXPECT_EQ(t.clipMask, 0x2u);
  EXPECT_EQ(t.clipPlaneCount, 1u);
  EXPECT_EQ(changed, 0x18u) << "plane 1's constant only";
  // The plane is kept as a translated image too, and later translations compare against that image
  // to decide which constants are stale.
  EXPECT_EQ(memcmp(hwc->unitTranslation.clipPlanes[1].plane, plane1, sizeof plane1), 0);
  EXPECT_EQ(t.vertexImageChanged & 1, 1u);

  // Giving plane 0 an equation later turns it on without a new glEnable.
  changed = 0;
  // The equation becomes (0, 0, 0, 1), which is nonzero through its last component alone, so the
  // zero check has to look at all four.
  clip.eyePlanes[0][3] = 1.0f;
  // Just the mark of plane 0 is set, with no enable mark. The enable masks must still be worked
  // out again from the application's mask, and plane 1's constant must not be marked a second
  // time.
  translate(38, 0x1);
  EXPECT_EQ(t.vertexClipEnable, 0x3);
  EXPECT_EQ(t.clipMask, 0x3u);
  EXPECT_EQ(changed, 0x6u);
  EXPECT_EQ(clip.enabledMask, 0x3u);

  // A projection change asks for every plane's constant.
  changed = 0;
  // Poisons every stored image with a NaN, which compares unequal to any plane, so each of the six
  // must be written again. Otherwise planes whose value the projection change leaves as it was
  // would match their image, and the full 0x1FFE could not be expected.
  for (HwClipPlaneImage& image : hwc->unitTranslation.clipPlanes) image.plane[0] = NAN;
  translate(35, 0x4);
  EXPECT_EQ(changed, 0x1FFEu);
  // Nothing is left over for a later pass: the projection change was fully worked off within this
  // translation.
  EXPECT_EQ(t.clipConstantDirty, 0u);
}

// The stored size is the GL size limited to the maximum, and change detection works on that stored
// value and not on the GL one. translate() wipes the dirty record at each call, so every check
// here speaks about the latest call alone.
TEST_F(Translate, PointSizeIsStoredClampedAndOnlyAChangeMarks) {
  GLPointState& p = gc->state.point;
  p.pointSizeMax = 5.0f;
  // The size is still 1, below the old maximum of 64 and the new one of 5, so this call is about
  // the maximum's own raster bit.
  translate(34, 0x4000000);
  EXPECT_NE(dirty().rasterBits & (1u << 18), 0u);
  // 10 is limited to 5, which differs from the stored 1: both the raster bit and the
  // vertex-variant bit that re-sends the pixel-state block are due.
  p.pointSize = 10.0f;
  translate(34, 0x800000);
  EXPECT_EQ(hwc->translated.pixelState.pointSize, 5.0f);
  EXPECT_NE(dirty().rasterBits & (1u << 15), 0u);
  EXPECT_NE(dirty().vertexVariantBits & (1u << 6), 0u);
  p.pointSize = 8.0f;  // still clamped to 5: the pixel-state block is not re-sent
  translate(34, 0x800000);
  EXPECT_EQ(hwc->translated.pixelState.pointSize, 5.0f);
  EXPECT_EQ(dirty().vertexVariantBits & (1u << 6), 0u);
  // A lower maximum moves the clamped size too.
  p.pointSizeMax = 2.0f;
  // With the maximum at 2 the requested 8 now gives 2 instead of 5. The application did not touch
  // the size, yet the size's own bits have to be set by the mark of the maximum.
  translate(34, 0x4000000);
  EXPECT_EQ(hwc->translated.pixelState.pointSize, 2.0f);
  EXPECT_EQ(hwc->translated.pixelState.pointSizeMax, 2.0f);
  EXPECT_NE(dirty().rasterBits & (1u << 15), 0u);
  EXPECT_NE(dirty().vertexVariantBits & (1u << 6), 0u);
}

TEST_F(Translate, AlphaReferenceIsClampedAndNanCountsAsChange) {
  GLColorBufferState& cb = gc->state.colorBuffer;
  // With fragment clamping in effect the reference is limited to the range 0 to 1, so 2.0 is
  // stored as 1.0. The effective flag is set directly, as nothing on this bare context derives it.
  cb.effectiveClampFragment = 1;
  cb.alphaFunc = GL_GREATER;
  cb.alphaRef = 2.0f;
  translate(33, 0x4);
  const HwTranslatedState& t = hwc->translated;
  EXPECT_EQ(t.alphaReference, 1.0f);
  EXPECT_EQ(t.alphaReferenceChanged, 1);
  // Bits 1 to 3 of the pixel control hold the low three bits of the GL enum. GL_GREATER is 0x0204,
  // so the field is 4.
  EXPECT_EQ((t.pixelControl >> 1) & 7, GL_GREATER & 7);
  EXPECT_EQ(dirty().outputMergerBits[3], 0x20);
  // The flag stays set until its consumer clears it; clearing it here lets the next check tell a
  // new change from the old one.
  hwc->translated.alphaReferenceChanged = 0;
  cb.alphaRef = 1.5f;  // clamps to the same value
  translate(33, 0x4);
  EXPECT_EQ(t.alphaReferenceChanged, 0);
  // Without clamping the reference is taken as it is. NaN is neither below nor above the stored
  // 1.0, so a change test built on ordering would keep the old value, while one on inequality sees
  // it.
  cb.effectiveClampFragment = 0;
  cb.alphaRef = std::nanf("");
  translate(33, 0x4);
  EXPECT_EQ(t.alphaReferenceChanged, 1);
  EXPECT_TRUE(std::isnan(t.alphaReference));
}

TEST_F(Translate, PolygonModesFollowCulling) {
  GLPolygonState& p = gc->state.polygon;
  // The back face keeps its fill mode, so the two faces differ and the two-mode flags below have
  // to come on.
  p.polygonModeFront = GL_LINE;
  // Without culling the two faces differ.
  translate(34, 0x800);
  EXPECT_EQ(mode(kHwPixelStateR29) & 0xC2, 0x80);  // front line, back fill
  EXPECT_EQ(mode(kHwPixelStateR28) & 0xF0, 0xB0);  // fill, line, two modes
  // The image has a 2-bit mode for the back face at bits 4-5 and for the front at bits 2-3, with 3
  // for fill and 2 for line, and bit 6 for faces that differ. Back fill and front line therefore
  // give 0x40 + 0x30 + 0x08 = 0x78.
  EXPECT_EQ(hwc->translated.polygonModeImage & 0x7C, 0x40 | 3 << 4 | 2 << 2);
  EXPECT_EQ(hwc->translated.fillModeFlags, 7);
  EXPECT_NE(hwc->draw.primitiveDirty, 0u);
  // Culling front faces draws the back mode on both.
  gc->state.enables.cullFace = 1;
  // No front face reaches the rasteriser any more, so its GL_LINE must not count: both fields of
  // the image become 3 (0x3C), bit 6 clears and the fill-mode flags drop to 0. The primitive then
  // takes the plain one-mode path although the GL modes still differ.
  p.cullFaceMode = GL_FRONT;
  translate(34, 0x600);
  EXPECT_EQ(mode(kHwPixelStateR29) & 0xC0, 0x40);
  EXPECT_EQ(mode(kHwPixelStateR28) & 0xF0, 0x10);
  EXPECT_EQ(hwc->translated.polygonModeImage & 0x7C, 3 << 4 | 3 << 2);
  EXPECT_EQ(hwc->translated.fillModeFlags, 0);
  EXPECT_EQ(key(5) & 0x0C, 0x04);

  // Offset applies to the face's own mode.
  p.polygonOffsetUnits = 1.0f;
  // Offset for filled polygons covers a face just when that face's own mode is fill. The front
  // face is still GL_LINE in GL state and gets none, although it is culled and drawn with the back
  // mode in the image above.
  gc->state.enables.polygonOffsetFill = 1;
  translate(34, 0x9000);
  EXPECT_EQ(hwc->translated.pixelState.polygonOffsetUnits, 1.0f);
  EXPECT_EQ(mode(kHwPixelStateR30) & 0x2, 0);     // front is GL_LINE
  EXPECT_EQ(mode(kHwPixelStateR28) & 0x8, 0x8);   // back is offset
  EXPECT_EQ(mode(kHwPixelStateR29) & 0x10, 0x10);  // faces differ
  EXPECT_EQ(dirty().keyBits & 2, 2u);
}

// The primitive type decides the hardware code, the class (1 points, 2 lines, 3 triangles) and,
// with GL's convention, which vertex of a primitive supplies flat attributes. All of them are
// derived again from the one mark of a primitive change.
TEST_F(Translate, PrimitiveTypeGivesCodeClassAndProvokingVertex) {
  struct Row {
    uint32_t mode;
    uint32_t code;
    uint32_t cls;
    uint32_t provoking;  // GL convention
    uint32_t field;
  };
  // The last column numbers the vertex within a primitive. A fan's triangle is the hub followed by
  // two rim vertices, and under GL's first-vertex convention the provoking one is the first rim
  // vertex, not the hub, so the field is 1 where a plain triangle has 0. Under the last-vertex
  // convention it is 2. Points, line strips and quads give 2 with the first-vertex convention as
  // well.
  const Row rows[] = {
      {GL_POINTS, 0, 1, GL_FIRST_VERTEX_CONVENTION, 2},
      {GL_LINE_STRIP, 2, 2, GL_FIRST_VERTEX_CONVENTION, 2},
      {GL_TRIANGLES, 3, 3, GL_FIRST_VERTEX_CONVENTION, 0},
      {GL_TRIANGLE_FAN, 11, 3, GL_FIRST_VERTEX_CONVENTION, 1},
      {GL_TRIANGLE_FAN, 11, 3, GL_LAST_VERTEX_CONVENTION, 2},
      {GL_QUADS, 12, 3, GL_FIRST_VERTEX_CONVENTION, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    // Three kinds of row in a table are followed by another of the same class, triangles, and an
    // unchanged class asks for no new block. Class 0 belongs to no row, so every first translation
    // counts as a change.
    hwc->translated.primitiveClass = 0;
    gc->draw.drawMode = r.mode;
    gc->state.lighting.provokingVertex = r.provoking;
    translate(34, 0x80000000);
    const HwTranslatedState& t = hwc->translated;
    EXPECT_EQ((t.drawKey & kHwDrawKeyPrimitiveMask) >> kHwDrawKeyPrimitiveShift, r.code);
    EXPECT_EQ(t.primitiveClass, r.cls);
    EXPECT_EQ((t.drawKeyPrimitive >> kHwDrawKeyProvokingShift) & 3, r.field);
    EXPECT_NE(dirty().rasterBits & (1u << 24), 0u);
    EXPECT_NE(hwc->draw.primitiveDirty & 2, 0u);
    // The same class again does not ask for a new class block.
    translate(34, 0x80000000);
    EXPECT_EQ(dirty().rasterBits & (1u << 24), 0u);
  }
  // Lines have a separate provoking field, reached through a mark of its own, and the pixel
  // variant depends on it.
  gc->draw.drawMode = GL_LINES;
  gc->state.lighting.provokingVertex = GL_FIRST_VERTEX_CONVENTION;
  translate(36, 0x100000);
  EXPECT_EQ(hwc->translated.lineProvoking, 0u);
  EXPECT_EQ(dirty().pixelVariantBits & 0x10, 0x10u);
}

// Stipple and smoothing are drawn with the help of a special texture, and each applies to one
// primitive type. The enables stay on throughout this test; what changes is the primitive or the
// point size, and the flags must follow what is actually rasterised.
TEST_F(Translate, SpecialTexturesFollowWhatReachesTheRasteriser) {
  GLEnableState& en = gc->state.enables;
  // The draw mode is still GL_TRIANGLES from the fixture, so the polygon stipple counts and takes
  // the special texture slot.
  en.polygonStipple = 1;
  translate(34, 0x40000);
  const HwTranslatedState& t = hwc->translated;
  EXPECT_EQ(t.rasterFlags & kHwRasterStipple, kHwRasterStipple);
  EXPECT_EQ(t.pixelSpecialTextures, kHwSpecialTextureSlot);
  EXPECT_NE(dirty().rasterBits & (1u << 10), 0u);
  // Lines take the stipple off and smooth lines on.
  en.lineSmooth = 1;
  gc->draw.drawMode = GL_LINES;
  // The mark is that of a primitive change, with none for stipple or smoothing. Both flags must
  // nevertheless be worked out again, or lines would keep reading the polygon's stipple texture.
  translate(34, 0x80000000);
  EXPECT_EQ(t.rasterFlags & (kHwRasterStipple | kHwRasterSmoothLines), kHwRasterSmoothLines);
  EXPECT_EQ(t.pixelSpecialTextures, 0u);
  EXPECT_EQ(t.stippleUses, 0u);
  EXPECT_EQ(mode(kHwPixelStateR28) & 0x2, 0x2);
  // Smooth points need a size above one.
  en.pointSmooth = 1;
  gc->draw.drawMode = GL_POINTS;
  // The point size is 1 from the fixture, so smooth points stay off here even with the enable set.
  translate(34, 0x80000000);
  EXPECT_EQ(t.rasterFlags & kHwRasterSmoothPoints, 0);
  gc->state.point.pointSize = 3.0f;
  // A new size alone turns smooth points on, so the size mark has to re-run the same decision as
  // the enable. The special slot then shows up in the coordinate-replacement mask, since a point
  // has one vertex and its texture coordinate must be generated across it.
  translate(34, 0x1000000);
  EXPECT_EQ(t.rasterFlags & kHwRasterSmoothPoints, kHwRasterSmoothPoints);
  EXPECT_EQ(t.coordReplaceMask, kHwSpecialTextureSlot);
  EXPECT_EQ(mode(kHwPixelStateR29) & 1, 1);
  EXPECT_EQ(dirty().keyBits & 0x804, 0x804u);
}

// Four neighbouring bits of the word, 15 to 18, are marked at once and each leads to a copy into a
// different place, so the checks read the draw state, the draw key, the target bits, the
// pixel-state block and the fill image.
TEST_F(Translate, TransformWordCopiesDiscardInstancingAndDepthClamp) {
  gc->state.enables.rasterizerDiscard = 1;
  gc->state.enables.depthClamp = 1;
  gc->draw.drawInstances = 3;
  hwc->targets.colourEnableMask = 0x5;
  translate(35, 0x78000);
  EXPECT_EQ(hwc->draw.rasterizerDiscard, 1);
  EXPECT_EQ(hwc->translated.drawKey & kHwDrawKeyInstanced, kHwDrawKeyInstanced);
  // The target bits take the mask of enabled colour targets as it stands, 0x5 for targets 0 and 2,
  // so that targets that are not enabled are not marked.
  EXPECT_EQ(dirty().targetBits[0], 0x5);
  // The pixel-state bit has the opposite sense of the GL enable: clamping on clears it, and the
  // last check sees it set again once clamping is off.
  EXPECT_EQ(mode(kHwPixelStateR28) & 1, 0);
  EXPECT_EQ(hwc->translated.fillImage & 0x20, 0);
  EXPECT_EQ(dirty().rasterBits, 1u << 31);
  gc->state.enables.depthClamp = 0;
  // Bit 18 by itself is enough to carry the depth clamp.
  translate(35, 0x40000);
  EXPECT_EQ(mode(kHwPixelStateR28) & 1, 1);
}

// Through a real context: the draw validates a zero plane away on the
// hardware side while glIsEnabled still reports the application's enable.
class TranslateE2E : public qmtest::EglTest {};

TEST_F(TranslateE2E, ZeroClipPlaneStaysEnabledForTheApplication) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto isEnabled = proc<GLboolean (*)(GLenum)>("glIsEnabled");
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enable && isEnabled && clipPlane && drawArrays && flush);
  // The modelview matrix is still the identity, so GL stores this equation as it is given and
  // plane 1 counts as nonzero.
  const GLdouble plane[4] = {0, 1, 0, 0};
  clipPlane(GL_CLIP_PLANE1, plane);
  enable(GL_CLIP_PLANE0);  // its equation is still all zero
  enable(GL_CLIP_PLANE1);
  // The translation runs inside the draw. The enables are queried after it, because a validation
  // that cleared plane 0 in the application's own mask would show up there and not before.
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  EXPECT_EQ(isEnabled(GL_CLIP_PLANE0), GL_TRUE);
  EXPECT_EQ(isEnabled(GL_CLIP_PLANE1), GL_TRUE);
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  EXPECT_EQ(hwc->translated.vertexClipEnable, 0x2);
  EXPECT_EQ(hwc->translated.clipConstantDirty & 1, 0u);
}

// Depth-toggled draws with stencil and texture changes between them: each
// draw's translation carries the change made before it.
TEST_F(TranslateE2E, StencilAndTextureChangesBetweenToggledDrawsAreTranslated) {
  // The bare-context test above drives the stencil step directly; here the marks come from real GL
  // calls, and each draw also toggles the depth test so that the step runs every time.
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto disable = proc<void (*)(GLenum)>("glDisable");
  auto stencilFunc = proc<void (*)(GLenum, GLint, GLuint)>("glStencilFunc");
  auto stencilOp = proc<void (*)(GLenum, GLenum, GLenum)>("glStencilOp");
  auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
  auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enable && disable && stencilFunc && stencilOp && genTextures && bindTexture &&
              texImage2D && texParameteri && drawArrays && getError && flush);
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  const uint32_t texels[4] = {};
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The texture has one level. GL's initial minification filter asks for mipmaps and would leave
  // it incomplete, and an incomplete texture samples as if texturing were disabled, so no view
  // would be bound.
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // With the stencil test off a depth toggle leaves the stencil step's
  // inputs as they were, so its changes are the ones to carry.
  struct Step {
    const char* name;
    std::function<void()> change;
    uint8_t k1;         // front stencil byte of the key
    bool textureBound;  // unit 0 has a view and pixel slot 0 reads it
  };
  // The steps build on each other and must stay in order. The function byte is 0x01 for ALWAYS,
  // 0x04 for LEQUAL with reference 0, and 0x08 for GEQUAL, where 1 & 0xFE is 0. Turning the test
  // on with REPLACE adds 0x20 to the 0x08 left from before, and turning it off takes the 0x20 away
  // again.
  const Step steps[] = {
      {"stencil off, function ALWAYS", [] {}, 0x01, false},
      {"reference 0 with LEQUAL", [&] { stencilFunc(GL_LEQUAL, 0, 0xFF); }, 0x04, false},
      {"reference masked to 0 with GEQUAL", [&] { stencilFunc(GL_GEQUAL, 1, 0xFE); }, 0x08,
       false},
      {"texture enabled", [&] { enable(GL_TEXTURE_2D); }, 0x08, true},
      {"stencil on, replace on depth pass", [&] {
         enable(GL_STENCIL_TEST);
         stencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
       }, 0x28, true},
      {"texture disabled", [&] { disable(GL_TEXTURE_2D); }, 0x28, false},
      {"stencil off again", [&] { disable(GL_STENCIL_TEST); }, 0x08, false},
  };
  bool depth = false;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.change();
    // Toggling before every draw gives each a depth change besides the step's own, including the
    // first step, which changes nothing itself.
    depth = !depth;
    if (depth)
      enable(GL_DEPTH_TEST);
    else
      disable(GL_DEPTH_TEST);
    drawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
    // The key and the bindings are filled in by the draw itself, so they are read without a flush;
    // the flush comes once after the last step.
    EXPECT_EQ(hwc->stateKey.bytes[1], st.k1);
    const HwResourceView* view = hwc->emit.resources.views[0];
    // Stage 2 is the pixel stage. A disabled texture must both remove the view and lower the
    // highest slot to -1, since either one left behind would keep the old texture in use.
    EXPECT_EQ(view != nullptr, st.textureBound);
    EXPECT_EQ(hwc->emit.resources.stages[2].highestSlot, st.textureBound ? 0 : -1);
  }
  flush();
}

// Each context drew its first state, the other, then the first again: draws
// 1 and 2 of each must find the registers of the fresh draw of their state.
void expectEachLaterDrawMatchesAFreshOne(const std::vector<DrawRegisters> (&draws)[2]) {
  // In the context that starts with state 1 the draws have states 1, 0, 1. Its draw 1 is compared
  // with the first draw of the context that started with 0, and its draw 2 with its own first
  // draw. The two first draws are the references and are not compared with each other.
  for (int on = 0; on < 2; ++on)
    for (int i = 1; i < 3; ++i) {
      const int state = (on + i) & 1;
      EXPECT_EQ(registerDifferences(draws[on][i], draws[state][0]), "")
          << "draw " << i << " of the context that started " << (on ? "on" : "off");
    }
}

// One state changed between the draws of one context: each draw finds the
// registers as the first draw of a fresh context with that state. Each row
// starts two contexts, one with the state off and one with it on, and
// changes it back and forth between their draws.
TEST_F(TranslateE2E, ADrawAfterAToggleFindsTheRegistersOfAFreshContext) {
// The entry list is expanded twice, once into the pointer members and once into the check that
// they were all found, so an entry added here cannot be forgotten in the check. The names in this
// list take their pointer type from the GL header's declaration.
#define QM_GL_CORE(X)                                                                          \
  X(glEnable) X(glDisable) X(glBlendFunc) X(glStencilOp) X(glStencilFunc) X(glAlphaFunc)       \
  X(glColorMask) X(glDepthMask) X(glDepthFunc) X(glDepthRange) X(glPolygonOffset)              \
  X(glCullFace) X(glFrontFace) X(glPolygonMode) X(glLineWidth) X(glPointSize) X(glShadeModel)  \
  X(glLogicOp) X(glScissor) X(glViewport) X(glClipPlane) X(glFogi) X(glFogf) X(glFogfv)        \
  X(glLightfv) X(glGenTextures) X(glBindTexture) X(glTexImage2D) X(glTexParameteri)            \
  X(glTexEnvi) X(glPolygonStipple) X(glLineStipple) X(glLightModeli) X(glDrawArrays) X(glFlush) \
  X(glGetError)
// These entries name their PFN type themselves, so the list does not depend on the header
// declaring prototypes for them.
#define QM_GL_EXT(X)                                                                     \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) X(PFNGLBLENDEQUATIONPROC, glBlendEquation) \
  X(PFNGLBLENDCOLORPROC, glBlendColor) X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)    \
  X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                                             \
  X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)                                         \
  X(PFNGLSAMPLECOVERAGEPROC, glSampleCoverage) X(PFNGLACTIVETEXTUREPROC, glActiveTexture)
  struct Gl {
#define QM_GL(name) decltype(&::name) name = proc<decltype(&::name)>(#name);
#define QM_GLP(type, name) type name = proc<type>(#name);
    QM_GL_CORE(QM_GL)
    QM_GL_EXT(QM_GLP)
#undef QM_GL
#undef QM_GLP
    bool complete() const {
// Inside the struct the same macro names now produce the tail of one expression: true && glEnable
// && glDisable and so on through both lists.
#define QM_GL(name) &&name
#define QM_GLP(type, name) &&name
      return true QM_GL_CORE(QM_GL) QM_GL_EXT(QM_GLP);
#undef QM_GL
#undef QM_GLP
    }
  } gl;
#undef QM_GL_CORE
#undef QM_GL_EXT
  ASSERT_TRUE(gl.complete());
  // Makes the setter for a plain enable. The capability is captured by value, because the
  // parameter is gone when the setter runs, while the table of entries outlives every case and is
  // captured by reference.
  const auto capability = [&](GLenum cap) {
    return [&gl, cap](bool on) { on ? gl.glEnable(cap) : gl.glDisable(cap); };
  };
  // A 2x2 texture on units 0 and 1, enabled on neither.
  const auto textures = [&] {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // Unit 0 comes last so that it is the active unit afterwards, which the upload below and the
    // cases that call glEnable(GL_TEXTURE_2D) directly count on. Both units share one texture
    // object, so a single upload serves both.
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0}) {
      gl.glActiveTexture(unit);
      gl.glBindTexture(GL_TEXTURE_2D, texture);
    }
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  };
  // Leaves unit 0 active again. A set() that ended on unit 1 would make the active unit differ
  // between the two states, and later calls would hit the wrong unit.
  const auto unitTexture = [&](GLenum unit, bool on) {
    gl.glActiveTexture(unit);
    on ? gl.glEnable(GL_TEXTURE_2D) : gl.glDisable(GL_TEXTURE_2D);
    gl.glActiveTexture(GL_TEXTURE0);
  };
  // Restores function, operations and write masks of both faces, as the off state must undo
  // whatever the on state did to either.
  const auto stencilDefaults = [&] {
    gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
  };
  const auto linearFog = [&] {
    gl.glFogi(GL_FOG_MODE, GL_LINEAR);
    gl.glFogf(GL_FOG_START, 0.5f);
    gl.glFogf(GL_FOG_END, 2.0f);
  };
  const GLfloat lightDiffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  // `set` is called with both values in both orders, so each of its branches must write the whole
  // state it stands for and not assume the other ran before. `setup` runs once per context, before
  // the first draw.
  struct Case {
    const char* name;
    std::function<void()> setup;  // state both contexts share
    std::function<void(bool)> set;
    GLenum mode = GL_TRIANGLES;
    EGLint samples = 0;  // of the window's configuration
  };
  const Case cases[] = {
      {"depth test", [] {}, capability(GL_DEPTH_TEST)},
      {"depth function, depth test on", [&] { gl.glEnable(GL_DEPTH_TEST); },
       [&](bool on) { gl.glDepthFunc(on ? GL_GREATER : GL_LESS); }},
      {"depth function EQUAL, depth test on", [&] { gl.glEnable(GL_DEPTH_TEST); },
       [&](bool on) { gl.glDepthFunc(on ? GL_EQUAL : GL_LESS); }},
      {"depth mask, depth test on", [&] { gl.glEnable(GL_DEPTH_TEST); },
       [&](bool on) { gl.glDepthMask(on ? GL_FALSE : GL_TRUE); }},
      {"depth range", [] {},
       [&](bool on) { on ? gl.glDepthRange(0.25, 0.75) : gl.glDepthRange(0.0, 1.0); }},
      {"blend", [&] { gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       capability(GL_BLEND)},
      {"blend function, blend on", [&] { gl.glEnable(GL_BLEND); },
       [&](bool on) {
         // glBlendFunc sets the alpha factors along with the colour ones, so the off branch fully
         // undoes the separate call.
         on ? gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO)
            : gl.glBlendFunc(GL_ONE, GL_ZERO);
       }},
      {"blend function reading the target, blend on", [&] { gl.glEnable(GL_BLEND); },
       [&](bool on) { gl.glBlendFunc(on ? GL_DST_COLOR : GL_ONE, GL_ZERO); }},
      {"blend equation, blend on",
       [&] {
         gl.glEnable(GL_BLEND);
         gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
       },
       [&](bool on) { gl.glBlendEquation(on ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD); }},
      {"blend colour, blend on",
       [&] {
         gl.glEnable(GL_BLEND);
         // The constant factors make the blend colour matter; with the initial ONE and ZERO a
         // change of it would have no effect on the result.
         gl.glBlendFunc(GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA);
       },
       [&](bool on) {
         on ? gl.glBlendColor(0.25f, 0.5f, 0.75f, 1.0f) : gl.glBlendColor(0, 0, 0, 0);
       }},
      {"stencil test", [&] { gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE); },
       capability(GL_STENCIL_TEST)},
      {"stencil function of both faces, stencil test on", [&] { gl.glEnable(GL_STENCIL_TEST); },
       [&](bool on) {
         if (!on) return stencilDefaults();
         gl.glStencilFuncSeparate(GL_FRONT, GL_LEQUAL, 3, 0x0F);
         gl.glStencilFuncSeparate(GL_BACK, GL_NOTEQUAL, 1, 0xFF);
       }},
      {"stencil operations of both faces, stencil test on",
       [&] {
         // Both tests are on and the function can fail, so each of the three operations can run.
         // With the depth test off the depth-fail operations would be pruned from the key and
         // their change would go unseen.
         gl.glEnable(GL_STENCIL_TEST);
         gl.glEnable(GL_DEPTH_TEST);
         gl.glStencilFunc(GL_EQUAL, 1, 0xFF);
       },
       [&](bool on) {
         if (!on) return gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
         gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR, GL_REPLACE);
         gl.glStencilOpSeparate(GL_BACK, GL_ZERO, GL_DECR, GL_DECR);
       }},
      {"stencil write masks of both faces, stencil test on",
       [&] {
         gl.glEnable(GL_STENCIL_TEST);
         // The operations must write something for the masks to count. The on state's 0xF0 and
         // 0x0F are partial and differ between the faces, while 0xFF in the off state overwrites
         // the whole value.
         gl.glStencilOp(GL_ZERO, GL_REPLACE, GL_REPLACE);
       },
       [&](bool on) {
         if (!on) return gl.glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
         gl.glStencilMaskSeparate(GL_FRONT, 0xF0);
         gl.glStencilMaskSeparate(GL_BACK, 0x0F);
       }},
      {"colour mask", [] {},
       [&](bool on) { on ? gl.glColorMask(1, 0, 1, 0) : gl.glColorMask(1, 1, 1, 1); }},
      {"cull face", [] {}, capability(GL_CULL_FACE)},
      {"culled face and front face, culling on", [&] { gl.glEnable(GL_CULL_FACE); },
       [&](bool on) {
         gl.glCullFace(on ? GL_FRONT : GL_BACK);
         gl.glFrontFace(on ? GL_CW : GL_CCW);
       }},
      {"front face, culling off", [] {},
       [&](bool on) { gl.glFrontFace(on ? GL_CW : GL_CCW); }},
      {"polygon mode", [] {},
       [&](bool on) {
         gl.glPolygonMode(GL_FRONT, on ? GL_LINE : GL_FILL);
         gl.glPolygonMode(GL_BACK, on ? GL_POINT : GL_FILL);
       }},
      {"polygon offset fill", [&] { gl.glPolygonOffset(1.0f, 2.0f); },
       capability(GL_POLYGON_OFFSET_FILL)},
      {"polygon offset, offset fill on", [&] { gl.glEnable(GL_POLYGON_OFFSET_FILL); },
       [&](bool on) { gl.glPolygonOffset(on ? 1.0f : 0.0f, on ? 2.0f : 0.0f); }},
      {"line width, lines", [] {}, [&](bool on) { gl.glLineWidth(on ? 3.0f : 1.0f); },
       GL_LINES},
      {"point size, points", [] {}, [&](bool on) { gl.glPointSize(on ? 4.0f : 1.0f); },
       GL_POINTS},
      // Lit, so that the colour's alpha is not known before the draw.
      {"alpha test",
       [&] {
         gl.glEnable(GL_LIGHTING);
         gl.glAlphaFunc(GL_GREATER, 0.5f);
       },
       capability(GL_ALPHA_TEST)},
      {"alpha function, alpha test on",
       [&] {
         gl.glEnable(GL_LIGHTING);
         gl.glEnable(GL_ALPHA_TEST);
       },
       [&](bool on) { on ? gl.glAlphaFunc(GL_LESS, 0.25f) : gl.glAlphaFunc(GL_GREATER, 0.5f); }},
      {"shade model", [] {}, [&](bool on) { gl.glShadeModel(on ? GL_FLAT : GL_SMOOTH); }},
      {"colour logic op", [&] { gl.glLogicOp(GL_XOR); }, capability(GL_COLOR_LOGIC_OP)},
      {"logic op, colour logic op on", [&] { gl.glEnable(GL_COLOR_LOGIC_OP); },
       [&](bool on) { gl.glLogicOp(on ? GL_XOR : GL_COPY); }},
      {"scissor test", [&] { gl.glScissor(2, 3, 5, 7); }, capability(GL_SCISSOR_TEST)},
      {"scissor box, scissor test on", [&] { gl.glEnable(GL_SCISSOR_TEST); },
       [&](bool on) { on ? gl.glScissor(2, 3, 5, 7) : gl.glScissor(0, 0, 16, 16); }},
      {"viewport", [] {},
       [&](bool on) { on ? gl.glViewport(1, 2, 8, 9) : gl.glViewport(0, 0, 16, 16); }},
      {"clip plane 0",
       [&] {
         // The equation is given while the plane is still off, so enabling it later has to pick up
         // a plane that was stored earlier.
         const GLdouble plane[4] = {1, 0, 0, 0.5};
         gl.glClipPlane(GL_CLIP_PLANE0, plane);
       },
       capability(GL_CLIP_PLANE0)},
      {"clip plane equation, clip plane 0 on", [&] { gl.glEnable(GL_CLIP_PLANE0); },
       [&](bool on) {
         const GLdouble planes[2][4] = {{1, 0, 0, 0.5}, {0, 1, 0, -0.25}};
         gl.glClipPlane(GL_CLIP_PLANE0, planes[on]);
       }},
      {"dither", [] {}, capability(GL_DITHER)},
      {"multisample, 4 samples", [] {}, capability(GL_MULTISAMPLE), GL_TRIANGLES, 4},
      {"sample coverage, coverage on, 4 samples", [&] { gl.glEnable(GL_SAMPLE_COVERAGE); },
       [&](bool on) { gl.glSampleCoverage(on ? 0.5f : 1.0f, on ? GL_TRUE : GL_FALSE); },
       GL_TRIANGLES, 4},
      {"sample alpha to coverage, 4 samples", [] {}, capability(GL_SAMPLE_ALPHA_TO_COVERAGE),
       GL_TRIANGLES, 4},
      {"fog", linearFog, capability(GL_FOG)},
      {"fog mode and density, fog on",
       [&] {
         // The off state of this case repeats what linearFog set, except for the density, which
         // linear fog does not use.
         linearFog();
         gl.glEnable(GL_FOG);
       },
       [&](bool on) {
         gl.glFogi(GL_FOG_MODE, on ? GL_EXP2 : GL_LINEAR);
         gl.glFogf(GL_FOG_DENSITY, on ? 0.5f : 1.0f);
       }},
      {"fog colour, fog on", [&] { gl.glEnable(GL_FOG); },
       [&](bool on) {
         const GLfloat colours[2][4] = {{0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1.0f}};
         gl.glFogfv(GL_FOG_COLOR, colours[on]);
       }},
      {"lighting, light 0 on",
       [&] {
         gl.glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
         gl.glEnable(GL_LIGHT0);
       },
       capability(GL_LIGHTING)},
      {"light 1, lighting on",
       [&] {
         gl.glLightfv(GL_LIGHT1, GL_DIFFUSE, lightDiffuse);
         gl.glEnable(GL_LIGHTING);
       },
       capability(GL_LIGHT1)},
      {"light position, lighting and light 0 on",
       [&] {
         gl.glEnable(GL_LIGHTING);
         gl.glEnable(GL_LIGHT0);
       },
       [&](bool on) {
         // The first position has w = 0, a directional light, and the second w = 1, a light at a
         // point, so the kind of light changes and not just its numbers.
         const GLfloat positions[2][4] = {{0, 0, 1, 0}, {1, 2, 3, 1}};
         gl.glLightfv(GL_LIGHT0, GL_POSITION, positions[on]);
       }},
      {"texture on unit 0", textures, [&](bool on) { unitTexture(GL_TEXTURE0, on); }},
      {"texture on unit 1", textures, [&](bool on) { unitTexture(GL_TEXTURE1, on); }},
      {"texture filter, texture on unit 0",
       [&] {
         textures();
         gl.glEnable(GL_TEXTURE_2D);
       },
       [&](bool on) {
         // These parameters belong to the texture object and not to the unit, so the bound texture
         // changes without any new binding or enable.
         gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, on ? GL_LINEAR : GL_NEAREST);
         gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, on ? GL_CLAMP_TO_EDGE : GL_REPEAT);
       }},
      {"texture environment, texture on unit 0",
       [&] {
         textures();
         gl.glEnable(GL_TEXTURE_2D);
       },
       [&](bool on) {
         gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, on ? GL_DECAL : GL_MODULATE);
       }},
      {"polygon stipple",
       [&] {
         GLubyte pattern[128];
         // A stipple row is 32 pixels, 4 bytes, so bit 2 of the byte index alternates by row:
         // bytes 0-3 are 0x55, bytes 4-7 are 0xAA, giving a checkerboard over the 32 rows.
         for (int i = 0; i < 128; ++i) pattern[i] = (i & 4) ? 0xAA : 0x55;
         gl.glPolygonStipple(pattern);
       },
       capability(GL_POLYGON_STIPPLE)},
      {"line stipple, lines", [&] { gl.glLineStipple(2, 0x0F0F); }, capability(GL_LINE_STIPPLE),
       GL_LINES},
      {"two-sided lighting, lighting on",
       [&] {
         gl.glEnable(GL_LIGHTING);
         gl.glEnable(GL_LIGHT0);
       },
       [&](bool on) { gl.glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? GL_TRUE : GL_FALSE); }},
      {"texture moved from unit 0 to unit 1", textures,
       [&](bool on) {
         // Both units change within one set(), one going off as the other comes on, so a draw that
         // handled just one of them would still read the old unit.
         unitTexture(GL_TEXTURE0, !on);
         unitTexture(GL_TEXTURE1, on);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // draws[on]: the state set so, then changed back and forth; draw 0 is a
    // fresh context's first draw.
    std::vector<DrawRegisters> draws[2];
    for (int on = 0; on < 2; ++on) {
      // Each window brings its own context: 16 x 16 pixels, 24 depth bits and the case's samples.
      // The size matches the box that the viewport and scissor cases use as their off state. The
      // entry points were looked up once before any context was current, which works because EGL's
      // pointers do not depend on the context.
      qmtest::EglWindow window(16, 24, c.samples);
      ASSERT_TRUE(window.current());
      // Counted after the context is made, so that decoding starts with this context's work and
      // not with that of the one before.
      const int first = qmStandinSubmissionCount();
      c.setup();
      // Three draws cover both directions: the states run 0, 1, 0 in one context and 1, 0, 1 in
      // the other. There is no flush in between, so the changes have to come out within a
      // continuous stream.
      for (int i = 0; i < 3; ++i) {
        c.set(((on + i) & 1) != 0);
        gl.glDrawArrays(c.mode, 0, 3);
      }
      gl.glFlush();
      ASSERT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
      draws[on] = registersAtDraws(csDecodeAll(first));
      // The comparison indexes draws 1 and 2, and a draw that was dropped or split would shift the
      // states it pairs up.
      ASSERT_EQ(draws[on].size(), 3u);
      // The initial state is not the template of any key: the first draw
      // sends its template, so that its bits are compared too.
      StateRegisters& fresh = draws[on][0].regs;
      // Registers are indexed as block x 256 + index, so this is 4.2. `written` tells which bits
      // the stream has set so far; a template bit missing in the first draw would have no known
      // value to compare with in the later ones.
      EXPECT_EQ(fresh[4 * 256 + 2].written & 0xF37FFFFFu, 0xF37FFFFFu);
      EXPECT_EQ(fresh[4 * 256 + 1].written & 0x70u, 0x70u);
      EXPECT_EQ(fresh[3 * 256 + 2].written & 0x4u, 0x4u);
    }
    expectEachLaterDrawMatchesAFreshOne(draws);
  }
}

// The user clip planes a fixed-function draw clips by go out with its vertex
// constants, in the lines its variant's clip code reads, and again after an
// equation changes; a plane enabled later joins the planes already there.
TEST_F(TranslateE2E, EnabledClipPlanesReachTheVertexConstants) {
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enable && clipPlane && drawArrays && getError && flush);
  qmtest::EglWindow window(16, 24, 0);
  ASSERT_TRUE(window.current());
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  // The address register of the vertex constant block holding the planes.
  constexpr uint32_t kBlockRegister = 13 * 256 + 7 + kHwClipPlaneFirstLine / 16;
  // One plane and its equation per draw; planes set by earlier steps stay enabled.
  struct Step {
    uint32_t plane;
    GLdouble equation[4];
  };
  // Plane 0 is enabled, then gets a new equation, then plane 2 joins it. The enabled mask runs 1,
  // 1, 5, which leaves plane 1 as a gap, so the lines must follow the plane's number and not a
  // running count of enabled planes.
  const Step steps[] = {{0, {1, 0, 0, 0.5}}, {0, {0, 1, 0, -0.25}}, {2, {0, 0, 1, 2}}};
  float expected[6][4] = {};
  uint32_t enabled = 0;
  // Every step decodes from this point on, not from its own submission: a register or constant
  // written for an earlier draw still holds for a later one and need not be sent again.
  const int first = qmStandinSubmissionCount();
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "plane " << s.plane << " y " << s.equation[1]);
    clipPlane(GL_CLIP_PLANE0 + s.plane, s.equation);
    enable(GL_CLIP_PLANE0 + s.plane);
    for (int c = 0; c < 4; ++c) expected[s.plane][c] = float(s.equation[c]);
    enabled |= 1u << s.plane;
    drawArrays(GL_TRIANGLES, 0, 3);
    flush();
    ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
    // The variant is chosen during the draw, so it is looked up afterwards. The low six bits of
    // its key must equal the enabled mask, because the clip code is compiled for exactly these
    // planes.
    const HwShader* vs = hwc->shaderValidation.vertexShader;
    ASSERT_TRUE(vs && vs->compileState && vs->compileState->currentVariant);
    const ScCompiledShader* v = vs->compileState->currentVariant;
    EXPECT_EQ(v->clipPresent, 1u);
    EXPECT_EQ(v->vertexKey[0] & 0x3Fu, enabled);
    const std::vector<DrawRegisters> draws = registersAtDraws(csDecodeAll(first));
    ASSERT_FALSE(draws.empty());
    // The last draw in the decoded stream is this step's, with the memory words behind its address
    // registers keyed by register and byte offset.
    const AddressedWords& words = draws.back().addressed;
    // All enabled planes are checked after each step, so a plane from an earlier step that got
    // lost when another one was sent is found.
    for (uint32_t p = 0; p < 6; ++p) {
      if (!(enabled >> p & 1)) continue;
      for (uint32_t c = 0; c < 4; ++c) {
        // A constant block holds 16 lines of 16 bytes. The plane's line modulo 16 gives the line
        // within the block, and each component is 4 bytes further. The register is the same for
        // all six planes, so their lines have to fit in one block.
        const uint32_t byte = ((kHwClipPlaneFirstLine + p) % 16) * 16 + 4 * c;
        const auto it = words.find({kBlockRegister, byte});
        ASSERT_TRUE(it != words.end()) << "plane " << p << " component " << c;
        float value = 0;
        // The words are raw 32-bit patterns and are copied into a float without conversion. All
        // the equations used are exact in binary, so plain equality holds.
        memcpy(&value, &it->second, sizeof value);
        EXPECT_EQ(value, expected[p][c]) << "plane " << p << " component " << c;
      }
    }
  }
}

// The planes' lines lie apart from the constants of the fixed-function
// program: a textured draw without coordinate arrays reads the current
// texture coordinate from its constants while clipping by a plane, and each
// value reaches its own line.
TEST_F(TranslateE2E, ClipPlanesKeepApartFromTheCurrentTextureCoordinate) {
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
  auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto texCoord4f = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glTexCoord4f");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enable && clipPlane && genTextures && bindTexture && texImage2D && texParameteri &&
              texCoord4f && drawArrays && getError && flush);
  qmtest::EglWindow window(16, 24, 0);
  ASSERT_TRUE(window.current());
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  const int first = qmStandinSubmissionCount();
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  enable(GL_TEXTURE_2D);
  const float coordinate[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // No coordinate array is enabled, so this current value is used for every vertex and has to
  // travel as a constant. Its four components differ, so a swapped component would show.
  texCoord4f(coordinate[0], coordinate[1], coordinate[2], coordinate[3]);
  const GLdouble equation[4] = {1, 0, 0, 0.5};
  clipPlane(GL_CLIP_PLANE0, equation);
  enable(GL_CLIP_PLANE0);
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
  // The texture-coordinate set 0 current value's line.
  constexpr uint32_t kCoordinateLine = 240;
  const HwShader* vs = hwc->shaderValidation.vertexShader;
  ASSERT_NE(vs, nullptr);
  ASSERT_TRUE(vs->storeConstants[kCoordinateLine / 16] >> kCoordinateLine % 16 & 1)
      << "the program does not read the current coordinate";
  const std::vector<DrawRegisters> draws = registersAtDraws(csDecodeAll(first));
  ASSERT_FALSE(draws.empty());
  const AddressedWords& words = draws.back().addressed;
  struct Line {
    uint32_t line;
    float value[4];
  };
  // Both lines are checked in the same draw. If they overlapped, one of the two values would have
  // been overwritten by the other.
  const Line lines[] = {{kCoordinateLine, {coordinate[0], coordinate[1], coordinate[2], coordinate[3]}},
                        {kHwClipPlaneFirstLine, {1, 0, 0, 0.5f}}};
  for (const Line& l : lines)
    for (uint32_t c = 0; c < 4; ++c) {
      const auto it = words.find({13 * 256 + 7 + l.line / 16, l.line % 16 * 16 + 4 * c});
      ASSERT_TRUE(it != words.end()) << "line " << l.line << " component " << c;
      float value = 0;
      memcpy(&value, &it->second, sizeof value);
      EXPECT_EQ(value, l.value[c]) << "line " << l.line << " component " << c;
    }
}

// The planes of a draw by an assembly vertex program, which hands over
// clip-space positions, go out through the inverse projection; those of a
// fixed-function draw, which hands over eye-space positions, as stored.
TEST_F(TranslateE2E, ClipPlaneConstantsFollowTheSpaceOfTheVertexStage) {
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  auto matrixMode = proc<void (*)(GLenum)>("glMatrixMode");
  auto scalef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
  auto genPrograms = proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
  auto bindProgram = proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
  auto programString = proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enable && clipPlane && matrixMode && scalef && genPrograms && bindProgram &&
              programString && drawArrays && getError && flush);
  // The position-invariant option makes the program use the fixed-function transform for its
  // position, projection included, and so hand over clip-space coordinates.
  static const char kProgram[] =
      "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n";
  // The expected plane is the constant the stage should receive, which differs between the cases
  // although both set the same GL equation.
  struct Case {
    const char* name;
    bool program;
    float plane[4];
  };
  // The projection scales x by 2; its inverse halves the plane's x.
  const Case cases[] = {{"fixed function", false, {1, 0, 0, 0.5f}},
                        {"position-invariant program", true, {0.5f, 0, 0, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    const int first = qmStandinSubmissionCount();
    if (c.program) {
      GLuint program = 0;
      genPrograms(1, &program);
      bindProgram(GL_VERTEX_PROGRAM_ARB, program);
      // The length leaves out the terminating zero, which is not part of the program text.
      programString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kProgram - 1),
                    kProgram);
      enable(GL_VERTEX_PROGRAM_ARB);
    }
    matrixMode(GL_PROJECTION);
    // The clip-space x is twice the eye-space x. The plane x + 0.5 in eye space is therefore x / 2
    // + 0.5 in clip space: (1, 0, 0, 0.5) becomes (0.5, 0, 0, 0.5).
    scalef(2, 1, 1);
    // The modelview matrix is left at the identity, and glClipPlane transforms its equation by the
    // inverse of that matrix when called, so the plane is stored just as given.
    matrixMode(GL_MODELVIEW);
    const GLdouble equation[4] = {1, 0, 0, 0.5};
    clipPlane(GL_CLIP_PLANE0, equation);
    enable(GL_CLIP_PLANE0);
    drawArrays(GL_TRIANGLES, 0, 3);
    flush();
    ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
    // The mode tells which kind of vertex stage drew. If the program had not taken effect, the
    // draw would fall back to fixed function and the second case would test the first one again.
    EXPECT_EQ(hwc->draw.vertexMode, c.program ? 2u : 0u);
    const HwShader* vs = hwc->shaderValidation.vertexShader;
    ASSERT_TRUE(vs && vs->compileState && vs->compileState->currentVariant);
    EXPECT_EQ(vs->compileState->currentVariant->clipPresent, 1u);
    const std::vector<DrawRegisters> draws = registersAtDraws(csDecodeAll(first));
    ASSERT_FALSE(draws.empty());
    const AddressedWords& words = draws.back().addressed;
    for (uint32_t k = 0; k < 4; ++k) {
      const auto it = words.find({13 * 256 + 7 + kHwClipPlaneFirstLine / 16,
                                  kHwClipPlaneFirstLine % 16 * 16 + 4 * k});
      ASSERT_TRUE(it != words.end()) << "component " << k;
      float value = 0;
      memcpy(&value, &it->second, sizeof value);
      EXPECT_EQ(value, c.plane[k]) << "component " << k;
    }
  }
}

// The same comparison for program state: a program, its uniforms and
// parameters, the textures its samplers read and the arrays feeding its
// inputs, changed between the draws of one context, reach each draw as the
// first draw of a fresh context with that state.
TEST_F(TranslateE2E, ADrawAfterAProgramChangeFindsTheRegistersOfAFreshContext) {
  // Every member must be a function pointer, because the check below walks the struct as an array
  // of pointers.
  struct Gl {
    PFNGLCREATESHADERPROC createShader = proc<PFNGLCREATESHADERPROC>("glCreateShader");
    PFNGLSHADERSOURCEPROC shaderSource = proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
    PFNGLCOMPILESHADERPROC compileShader = proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
    PFNGLCREATEPROGRAMPROC createProgram = proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    PFNGLATTACHSHADERPROC attachShader = proc<PFNGLATTACHSHADERPROC>("glAttachShader");
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation =
        proc<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation");
    PFNGLLINKPROGRAMPROC linkProgram = proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    PFNGLGETPROGRAMIVPROC getProgramiv = proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
    PFNGLUSEPROGRAMPROC useProgram = proc<PFNGLUSEPROGRAMPROC>("glUseProgram");
    PFNGLGETUNIFORMLOCATIONPROC uniformLocation =
        proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    PFNGLUNIFORM1FPROC uniform1f = proc<PFNGLUNIFORM1FPROC>("glUniform1f");
    PFNGLUNIFORM4FPROC uniform4f = proc<PFNGLUNIFORM4FPROC>("glUniform4f");
    PFNGLUNIFORM1IPROC uniform1i = proc<PFNGLUNIFORM1IPROC>("glUniform1i");
    PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv =
        proc<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    PFNGLVERTEXATTRIBPOINTERPROC attribPointer =
        proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableAttribArray =
        proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    PFNGLGENBUFFERSPROC genBuffers = proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
    PFNGLBINDBUFFERPROC bindBuffer = proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
    PFNGLBUFFERDATAPROC bufferData = proc<PFNGLBUFFERDATAPROC>("glBufferData");
    PFNGLGENPROGRAMSARBPROC genPrograms = proc<PFNGLGENPROGRAMSARBPROC>("glGenProgramsARB");
    PFNGLBINDPROGRAMARBPROC bindProgram = proc<PFNGLBINDPROGRAMARBPROC>("glBindProgramARB");
    PFNGLPROGRAMSTRINGARBPROC programString =
        proc<PFNGLPROGRAMSTRINGARBPROC>("glProgramStringARB");
    PFNGLPROGRAMLOCALPARAMETER4FARBPROC localParameter =
        proc<PFNGLPROGRAMLOCALPARAMETER4FARBPROC>("glProgramLocalParameter4fARB");
    PFNGLPROGRAMENVPARAMETER4FARBPROC envParameter =
        proc<PFNGLPROGRAMENVPARAMETER4FARBPROC>("glProgramEnvParameter4fARB");
    PFNGLACTIVETEXTUREPROC activeTexture = proc<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
    decltype(&::glEnable) enable = proc<decltype(&::glEnable)>("glEnable");
    decltype(&::glGenTextures) genTextures = proc<decltype(&::glGenTextures)>("glGenTextures");
    decltype(&::glBindTexture) bindTexture = proc<decltype(&::glBindTexture)>("glBindTexture");
    decltype(&::glTexImage2D) texImage2D = proc<decltype(&::glTexImage2D)>("glTexImage2D");
    decltype(&::glTexParameteri) texParameteri =
        proc<decltype(&::glTexParameteri)>("glTexParameteri");
    decltype(&::glDrawArrays) drawArrays = proc<decltype(&::glDrawArrays)>("glDrawArrays");
    decltype(&::glFlush) flush = proc<decltype(&::glFlush)>("glFlush");
    decltype(&::glGetError) getError = proc<decltype(&::glGetError)>("glGetError");
  } gl;
  {
    // Reads the members one after the other as plain pointers; the index in the message gives the
    // position of the missing entry. A member of another kind or size would break this walk.
    void* const* fn = reinterpret_cast<void* const*>(&gl);
    for (size_t i = 0; i < sizeof gl / sizeof(void*); ++i) ASSERT_NE(fn[i], nullptr) << i;
  }
  // The arrays, positions then extra inputs, in a buffer object: client
  // arrays would be copied to another place for each draw.
  static const GLfloat arrays[6][4] = {{-1, -1, 0, 1},         {1, -1, 0, 1},
                                       {0, 1, 0, 1},           {0.25f, 0.5f, 0.75f, 1},
                                       {0.5f, 0.75f, 1, 0.25f}, {0.75f, 1, 0.25f, 0.5f}};
  // The array holds six rows of 16 bytes, 96 in all, so this is byte offset 48, the fourth row.
  // With a buffer bound, GL takes the pointer argument as an offset into it.
  const void* const extras = reinterpret_cast<const void*>(sizeof arrays / 2);
  // The programs of a context: GLSL ones reading a matrix, a vector, a
  // float and a sampler, then ARB vertex and fragment programs reading a
  // local and an environment parameter.
  GLuint glsl[2] = {};
  GLuint arbVertex[2] = {}, arbFragment[2] = {};
  GLuint texture[2] = {};
  const auto shader = [&](GLenum type, const char* text) {
    const GLuint s = gl.createShader(type);
    gl.shaderSource(s, 1, &text, nullptr);
    gl.compileShader(s);
    return s;
  };
  // Checks the link each time, as it is also used for the relinks between draws; a failed link
  // would leave the earlier program in use.
  const auto link = [&](GLuint program) {
    gl.linkProgram(program);
    GLint linked = 0;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
  };
  const char* vertex =
      "attribute vec4 pos; attribute vec4 extra;\n"
      "uniform mat4 m; uniform vec4 v; uniform float f;\n"
      "varying vec4 c;\n"
      "void main() { gl_Position = m * pos; c = v * f + extra; }\n";
  const char* fragments[2] = {
      "uniform sampler2D s; varying vec4 c;\n"
      "void main() { gl_FragColor = texture2D(s, c.xy) * c; }\n",
      "uniform sampler2D s; varying vec4 c;\n"
      "void main() { gl_FragColor = texture2D(s, c.yx) + c.zyxw; }\n"};
  // The name is looked up at each call in the first program, whose handle is filled in by
  // programs() after this lambda is made and changes with each context.
  const auto location = [&](const char* name) { return gl.uniformLocation(glsl[0], name); };
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const GLfloat scaled[16] = {0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
  const auto programs = [&] {
    const GLuint vs = shader(GL_VERTEX_SHADER, vertex);
    for (int i = 0; i < 2; ++i) {
      glsl[i] = gl.createProgram();
      gl.attachShader(glsl[i], vs);
      gl.attachShader(glsl[i], shader(GL_FRAGMENT_SHADER, fragments[i]));
      // A location given this way takes effect at the next link, so both calls have to come before
      // it.
      gl.bindAttribLocation(glsl[i], 0, "pos");
      gl.bindAttribLocation(glsl[i], 1, "extra");
      link(glsl[i]);
    }
    // glUniform calls act on the program in use. The second program keeps GL's initial uniform
    // values, all zero, so switching to it changes the values read as well as the code.
    gl.useProgram(glsl[0]);
    gl.uniformMatrix4fv(location("m"), 1, GL_FALSE, identity);
    gl.uniform4f(location("v"), 1, 1, 1, 1);
    gl.uniform1f(location("f"), 1);
    gl.uniform1i(location("s"), 0);
  };
  // A 2x2 RGBA texture on unit 0, a 4x4 luminance one on unit 1.
  const auto textures = [&] {
    gl.genTextures(2, texture);
    // Both uploads read the first 16 bytes: 2 x 2 texels of 4 bytes, or 4 x 4 texels of 1 byte.
    // The luminance rows are 4 bytes long, which fits GL's initial row alignment.
    const uint32_t texels[16] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    for (int i = 0; i < 2; ++i) {
      gl.activeTexture(GL_TEXTURE0 + i);
      gl.bindTexture(GL_TEXTURE_2D, texture[i]);
      if (i == 0)
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
      else
        gl.texImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                      texels);
      gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    // The case that binds another texture uses the active unit, which has to be the one the
    // sampler reads.
    gl.activeTexture(GL_TEXTURE0);
  };
  const auto glslSetup = [&] {
    textures();
    programs();
  };
  const auto arbLoad = [&](GLenum target, GLuint& name, const std::string& text) {
    gl.genPrograms(1, &name);
    gl.bindProgram(target, name);
    gl.programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    // A syntax error in the program text is reported as a GL error at this point, so the text is
    // printed with it.
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR)) << text;
  };
  const auto arbPrograms = [&] {
    const char* vertices[2] = {
        "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
        "ADD result.color, vertex.attrib[1], program.local[0];\nEND\n",
        "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
        "MUL result.color, vertex.attrib[1], program.local[0];\nEND\n"};
    const char* fragmentsArb[2] = {
        "!!ARBfp1.0\nADD result.color, fragment.color, program.env[0];\nEND\n",
        "!!ARBfp1.0\nMUL result.color, fragment.color.zyxw, program.env[0];\nEND\n"};
    // Counts down so that the programs with index 0 are the ones left bound. The local parameter
    // below belongs to the bound vertex program and so lands in arbVertex[0] alone, while the
    // environment parameter is shared by all fragment programs.
    for (int i = 1; i >= 0; --i) {
      arbLoad(GL_VERTEX_PROGRAM_ARB, arbVertex[i], vertices[i]);
      arbLoad(GL_FRAGMENT_PROGRAM_ARB, arbFragment[i], fragmentsArb[i]);
    }
    gl.localParameter(GL_VERTEX_PROGRAM_ARB, 0, 0.25f, 0.25f, 0.25f, 0.25f);
    gl.envParameter(GL_FRAGMENT_PROGRAM_ARB, 0, 0.5f, 0.5f, 0.5f, 0.5f);
    gl.enable(GL_VERTEX_PROGRAM_ARB);
    gl.enable(GL_FRAGMENT_PROGRAM_ARB);
  };
  struct Case {
    const char* name;
    std::function<void()> setup;  // state both contexts share
    std::function<void(bool)> set;
    // Whether the two states' draws differ in what the comparison follows:
    // the attribute map of a link is not reached through it.
    bool seen = true;
  };
  const Case cases[] = {
      {"GLSL program", glslSetup, [&](bool on) { gl.useProgram(glsl[on]); }},
      {"float uniform", glslSetup, [&](bool on) { gl.uniform1f(location("f"), on ? 2.5f : 1); }},
      {"vec4 uniform", glslSetup,
       [&](bool on) {
         on ? gl.uniform4f(location("v"), 0.5f, 2, 3, 4) : gl.uniform4f(location("v"), 1, 1, 1, 1);
       }},
      {"mat4 uniform", glslSetup,
       [&](bool on) { gl.uniformMatrix4fv(location("m"), 1, GL_FALSE, on ? scaled : identity); }},
      {"sampler uniform to another unit", glslSetup,
       [&](bool on) { gl.uniform1i(location("s"), on ? 1 : 0); }},
      {"texture bound to the sampler's unit, another size and format", glslSetup,
       [&](bool on) { gl.bindTexture(GL_TEXTURE_2D, texture[on]); }},
      {"attribute locations, relinked", glslSetup,
       [&](bool on) {
         // Attribute arrays 1 and 2 read the same data but with 4 and 2 components. Linking also
         // puts every uniform back to zero; since this runs before each draw, the first one
         // included, all draws see the same uniforms and differ in the location alone.
         gl.bindAttribLocation(glsl[0], on ? 2 : 1, "extra");
         link(glsl[0]);
       }, false},
      {"attribute size", glslSetup,
       [&](bool on) { gl.attribPointer(1, on ? 2 : 4, GL_FLOAT, GL_FALSE, 0, extras); }},
      {"ARB vertex program", arbPrograms,
       [&](bool on) { gl.bindProgram(GL_VERTEX_PROGRAM_ARB, arbVertex[on]); }},
      {"ARB fragment program", arbPrograms,
       [&](bool on) { gl.bindProgram(GL_FRAGMENT_PROGRAM_ARB, arbFragment[on]); }},
      {"ARB local parameter", arbPrograms,
       [&](bool on) {
         // The third component stays 1 in both states, unlike in the setup, so the first draw
         // already carries a value set here.
         const GLfloat x = on ? 0.75f : 0.25f;
         gl.localParameter(GL_VERTEX_PROGRAM_ARB, 0, x, x, 1, x);
       }},
      {"ARB environment parameter", arbPrograms,
       [&](bool on) {
         const GLfloat x = on ? 0.125f : 0.5f;
         gl.envParameter(GL_FRAGMENT_PROGRAM_ARB, 0, x, 1, x, x);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DrawRegisters> draws[2];
    for (int on = 0; on < 2; ++on) {
      qmtest::EglWindow window(16, 24, 0);
      ASSERT_TRUE(window.current());
      const int first = qmStandinSubmissionCount();
      GLuint buffer = 0;
      // Buffer names and attribute arrays belong to the context, so they are set up again for each
      // window. The buffer stays bound, as the case that changes the attribute size passes an
      // offset into it.
      gl.genBuffers(1, &buffer);
      gl.bindBuffer(GL_ARRAY_BUFFER, buffer);
      gl.bufferData(GL_ARRAY_BUFFER, sizeof arrays, arrays, GL_STATIC_DRAW);
      for (GLuint index : {0u, 1u, 2u}) gl.enableAttribArray(index);
      gl.attribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
      gl.attribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, extras);
      gl.attribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, extras);
      c.setup();
      for (int i = 0; i < 3; ++i) {
        c.set(((on + i) & 1) != 0);
        gl.drawArrays(GL_TRIANGLES, 0, 3);
      }
      gl.flush();
      ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
      draws[on] = registersAtDraws(csDecodeAll(first));
      ASSERT_EQ(draws[on].size(), 3u);
    }
    // The change reaches the registers or the words behind them at all.
    if (c.seen) {
      // Guards the comparison that follows: if the two states gave equal registers, a change that
      // was lost between draws could not be told from one that arrived.
      EXPECT_NE(registerDifferences(draws[0][0], draws[1][0]), "");
    }
    expectEachLaterDrawMatchesAFreshOne(draws);
  }
}

// A GLSL stage reads its uniform values through the address of the stage's
// constant buffer: each draw finds there the values the last glUniform gave,
// in the vertex and in the pixel stage, for a float, a vector and a matrix.
TEST_F(TranslateE2E, GlslUniformValuesAreAtTheAddressTheStageReads) {
  auto createShader = proc<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shaderSource = proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compileShader = proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attachShader = proc<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto linkProgram = proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto useProgram = proc<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto uniformLocation = proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  auto uniform1f = proc<PFNGLUNIFORM1FPROC>("glUniform1f");
  auto uniform4f = proc<PFNGLUNIFORM4FPROC>("glUniform4f");
  auto uniformMatrix4fv = proc<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(createShader && shaderSource && compileShader && createProgram && attachShader &&
              linkProgram && useProgram && uniformLocation && uniform1f && uniform4f &&
              uniformMatrix4fv && drawArrays && getError && flush);
  // The address registers of constant buffer 0, as block x 256 + index: 13.7 for the vertex stage
  // and 18.4 for the pixel stage.
  constexpr uint32_t kVertexSlot0 = 13 * 256 + 7, kPixelSlot0 = 18 * 256 + 4;
  // One row per draw. A case uses the first 1, 4 or 16 values of it, and all of those prefixes
  // differ between the rows.
  static const GLfloat values[2][16] = {
      {0.25f, 0.5f, 0.75f, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0.125f, 0, 0, 1},
      {4, 8, 16, 32, 0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 1}};
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    uint32_t slotRegister;  // the address register of constant buffer 0
    uint32_t floats;
    std::function<void(GLint, const GLfloat*)> set;
  };
  const char* plainVertex = "void main() { gl_Position = gl_Vertex; }\n";
  const char* plainFragment = "void main() { gl_FragColor = vec4(1.0); }\n";
  const Case cases[] = {
      {"pixel vec4", plainVertex, "uniform vec4 u; void main() { gl_FragColor = u; }\n",
       kPixelSlot0, 4, [&](GLint l, const GLfloat* v) { uniform4f(l, v[0], v[1], v[2], v[3]); }},
      {"pixel float", plainVertex, "uniform float u; void main() { gl_FragColor = vec4(u); }\n",
       kPixelSlot0, 1, [&](GLint l, const GLfloat* v) { uniform1f(l, v[0]); }},
      {"vertex vec4", "uniform vec4 u; void main() { gl_Position = gl_Vertex + u; }\n",
       plainFragment, kVertexSlot0, 4,
       [&](GLint l, const GLfloat* v) { uniform4f(l, v[0], v[1], v[2], v[3]); }},
      {"vertex mat4", "uniform mat4 u; void main() { gl_Position = u * gl_Vertex; }\n",
       plainFragment, kVertexSlot0, 16,
       [&](GLint l, const GLfloat* v) { uniformMatrix4fv(l, 1, GL_FALSE, v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    // Turned on before the case's draws and off again with 0 after its checks; the reads further
    // down want an object's contents as of one draw in a submission, not what it holds at the end.
    qmStandinWatchObjects(65536);
    const int first = qmStandinSubmissionCount();
    const char* texts[2] = {c.vertex, c.fragment};
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = createProgram();
    for (int i = 0; i < 2; ++i) {
      const GLuint s = createShader(types[i]);
      shaderSource(s, 1, &texts[i], nullptr);
      compileShader(s);
      attachShader(program, s);
    }
    linkProgram(program);
    useProgram(program);
    const GLint location = uniformLocation(program, "u");
    // A uniform the linker finds unused has location -1, and glUniform ignores that without an
    // error, so the values would never be sent.
    ASSERT_GE(location, 0);
    // Both draws go into the stream before the one flush, so the second value must not overwrite
    // the memory that the first draw still reads.
    for (const GLfloat* v : values) {
      c.set(location, v);
      drawArrays(GL_TRIANGLES, 0, 3);
    }
    flush();
    ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(first);
    // The packets are followed in stream order, keeping the latest address written to the slot. A
    // draw uses whatever was written last before it, even if that was for an earlier draw.
    std::optional<CsPatch> address;
    int draw = 0;
    for (const CsPacket& p : packets) {
      if (const auto* w = std::get_if<CsRegWrite>(&p)) {
        // One packet can cover several consecutive registers, so each is compared by itself and
        // the relocation is taken from the same position.
        for (uint32_t k = 0; k < w->count; ++k)
          if (w->block * 256 + w->index + k == c.slotRegister) address = w->patches[k];
        continue;
      }
      const auto* d = std::get_if<CsDraw>(&p);
      if (!d) continue;
      // Keeps the index into the two rows of values in range should the stream hold an extra draw.
      ASSERT_LT(draw, 2);
      SCOPED_TRACE(draw);
      ASSERT_TRUE(address && !address->null());
      GLfloat read[16] = {};
      // Reads through the relocated buffer and offset, as the stage would, at the position of this
      // draw; 4 bytes for each float the uniform has.
      ASSERT_EQ(qmStandinReadSubmittedObject(d->submission, d->pos, address->handle,
                                             address->offset, read, 4 * c.floats),
                1);
      for (uint32_t i = 0; i < c.floats; ++i) EXPECT_EQ(read[i], values[draw][i]) << i;
      ++draw;
    }
    // With no draw packet decoded the loop would have compared nothing, so the count is checked
    // too.
    EXPECT_EQ(draw, 2);
    qmStandinWatchObjects(0);
  }
}

TEST(StencilOpCode, GlOperationsToHardwareCodes) {
  const uint32_t ops[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,      GL_DECR,
                          GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  // The expected code is the position in the list, from 0 for GL_KEEP to 7 for GL_DECR_WRAP, so
  // the order of the entries is part of the test.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(__glQ7ExcStencilOpCode(ops[i]), i);
  // GL_LESS is no stencil operation; such a value gets the code of GL_KEEP, which leaves the
  // buffer alone.
  EXPECT_EQ(__glQ7ExcStencilOpCode(GL_LESS), 0u);
}

}  // namespace
