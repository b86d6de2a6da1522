// Per-draw shader validation on a real hardware context: programs made
// current raise their stage's bits once, the per-mode indices, the sampler
// return tables, compare words and shadow-format masks of the sampler
// slots, the colour-target mask, the constant routes and the patched
// variants whose code is uploaded.
#include "device/shader_validation.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/draw_steps.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/fences.h"
#include "hwlayer/shader_upload.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/views.h"
#include "platform/appprofile.h"
#include "platform/containers.h"
#include "platform/mm.h"
#include "shader_tokens.h"

namespace {

using Create = uint32_t (*)(HwContext*, const uint32_t*, uint32_t, HwShader**);

constexpr uint16_t kModeBlock = 0x01, kRegisters = 0x02, kCodeAddress = 0x04, kConstants = 0x10;
constexpr uint32_t kKeyPixel = 1u << 2, kKeyTargets = 1u << 3;
constexpr uint32_t kKeyScratch = 1u << 9, kKeyStageCode = 1u << 10;
constexpr uint32_t kRasterPointSize = 1u << 25;
constexpr uint32_t kVertexVariantCode = 1u << 3, kPixelVariantCode = 1u << 2;
// Pixel-stage image changed-word bits of the sampler slots.
constexpr uint32_t kPixelUnbound = 1u << 24, kPixelFormats = 1u << 27, kPixelCompare = 1u << 28;
constexpr uint32_t kPixelTable = 1u << 29, kPixelStencil = 1u << 30;

bool dirtyEmpty(const EmitDirtyState& d) {
  bool bytes = true;
  for (int i = 0; i < 4; ++i) bytes = bytes && !d.outputMergerBits[i] && !d.targetBits[i];
  return bytes && !d.vertexInputBits && !d.vertexElementMask && !d.vertexBufferMask &&
         !d.vertexOffsetMask && !d.vertexStrideMask && !d.vertexStageBits &&
         !d.vertexConstantSlots && !d.geometryStageBits && !d.geometryConstantSlots &&
         !d.streamOutBits && !d.rasterBits && !d.pixelStageBits && !d.pixelConstantSlots &&
         !d.unitResourceMask && !d.unitSamplerMask && !d.unitValidateMask &&
         !d.vertexVariantBits && !d.pixelVariantBits && !d.keyBits;
}

ScCompiledShader* variantAt(HwShader* s, uint32_t i) {
  return static_cast<ScCompiledShader*>(__glQ7ArrayElement(s->variants, i));
}

class ShaderValidation : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    savedResources_ = hwc_->emit.resources;
    savedApp_ = hwc_->head.device.appRecord;
    for (uint32_t t = 0; t < kHwColourTargets; ++t) savedTargets_[t] = hwc_->targets.colour[t];
    hwc_->emit.dirty = EmitDirtyState{};
    for (EmitStageResources& s : hwc_->emit.resources.stages) s.highestSlot = -1;
    // The constants the state translation marked were sent.
    hwc_->translated.clipConstantDirty = 0;
    hwc_->translated.alphaReferenceChanged = 0;
  }
  void TearDown() override {
    if (hwc_) {
      hwc_->program.glslVertex = hwc_->program.glslGeometry = hwc_->program.glslFragment = nullptr;
      hwc_->emit.resources = savedResources_;
      hwc_->head.device.appRecord = savedApp_;
      for (uint32_t t = 0; t < kHwColourTargets; ++t) hwc_->targets.colour[t] = savedTargets_[t];
      for (GLUnitBindings& b : gc_->textures.bindings) b.resolved = nullptr;
      for (HwShader* s : shaders_) __glQ7ExcDestroyShader(hwc_, s);
    }
    EglTest::TearDown();
  }

  // A shader of the stage with the flags, output mask and scratch need its
  // variant 0 reports.
  HwShader* shader(Create create, uint32_t version, uint8_t flagsF = 0, uint8_t outputs = 0,
                   uint32_t scratch = 0) {
    const std::vector<uint32_t> tokens = qmtest::programOf(version);
    HwShader* s = nullptr;
    EXPECT_EQ(create(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &s), 1u);
    if (!s) return nullptr;
    shaders_.push_back(s);
    ScCompiledShader* v = variantAt(s, 0);
    v->flagsF = flagsF;
    v->outputTargetMask = outputs;
    v->scratchBytes = scratch;
    return s;
  }
  HwShader* vertex(uint8_t flags = 0, uint32_t scratch = 0) {
    return shader(__glQ7ExcCreateVertexShader, qmtest::kVertexVersion20, flags, 0, scratch);
  }
  HwShader* pixel(uint8_t outputs = 1, uint32_t version = qmtest::kPixelVersion14) {
    return shader(__glQ7ExcCreateFragmentShader, version, 0, outputs);
  }
  void useGlsl(HwShader* vs, HwShader* ps) {
    HwDrawState& d = hwc_->draw;
    d.prevVertexMode = d.vertexMode;
    d.prevFragmentMode = d.fragmentMode;
    d.vertexMode = d.fragmentMode = kStageModeGlsl;
    hwc_->program.glslVertex = vs;
    hwc_->program.glslFragment = ps;
  }
  void draw() {
    __glQ7ExcValidateVertexProgram(gc_, hwc_);
    __glQ7ExcValidateShaderStages(gc_, hwc_);
  }
  // A draw whose dirty bits the emission then takes.
  void drawAndEmit() {
    draw();
    hwc_->emit.dirty = EmitDirtyState{};
  }
  HwShaderValidationState& sv() { return hwc_->shaderValidation; }

  std::vector<HwShader*> shaders_;
  EmitResourceState savedResources_{};
  HwAppRecord* savedApp_ = nullptr;
  HwResourceView* savedTargets_[kHwColourTargets] = {};
};

// The first draw makes both programs current: their register, code and key
// bits, the per-mode indices going 0 -> 1, the scratch maximum, the pixel
// outputs into the state key and targets. A second draw with nothing
// changed raises nothing and leaves the return tables at the identity.
TEST_F(ShaderValidation, FirstDrawMakesProgramsCurrentAndTheNextRaisesNothing) {
  HwShader* vs = vertex(/*point size*/ 0x01, 256);
  HwShader* ps = shader(__glQ7ExcCreateFragmentShader, qmtest::kPixelVersion14, 0x07, 0x03, 64);
  ASSERT_TRUE(vs && ps);
  variantAt(ps, 0)->flagsG = 0x08;
  useGlsl(vs, ps);
  hwc_->scratch.need = 100;
  hwc_->vertexInput.directPathValid = 1;
  hwc_->stateKey = CilStateKey{};
  EXPECT_EQ(sv().vertexModeIndex, 0);
  draw();

  const EmitDirtyState& d = hwc_->emit.dirty;
  EXPECT_EQ(sv().vertexModeIndex, 1);
  EXPECT_EQ(sv().pixelModeIndex, 1);
  EXPECT_EQ(d.vertexStageBits, kModeBlock | kRegisters | kCodeAddress);
  EXPECT_EQ(d.pixelStageBits, kModeBlock | kRegisters | kCodeAddress);
  EXPECT_EQ(d.vertexVariantBits, kVertexVariantCode);
  EXPECT_EQ(d.pixelVariantBits, kPixelVariantCode);
  EXPECT_EQ(d.keyBits, kKeyPixel | kKeyTargets | kKeyScratch | kKeyStageCode);
  EXPECT_EQ(d.rasterBits, kRasterPointSize);
  EXPECT_EQ(d.targetBits[2], 0x03);
  EXPECT_EQ(d.targetBits[3], 0x03);
  EXPECT_EQ(hwc_->scratch.need, 256u) << "the larger of 100, 256 and 64";
  EXPECT_EQ(hwc_->stateKey.bytes[5] & 0x03, 0x01);
  EXPECT_EQ(hwc_->stateKey.bytes[4] & 0x07, 0x07);
  EXPECT_EQ(hwc_->vertexInput.directPathValid, 0);
  EXPECT_EQ(sv().lastVertexId, vs->serial);
  EXPECT_EQ(sv().lastPixelId, ps->serial);
  // The first draw selects the vertex variant 0 and the pixel variant its key
  // needs (a pixel program always takes one): the code keys are their keys.
  EXPECT_EQ(sv().vertexCodeKey, __glQ7ArrayKeyAt(vs->variants, 0));
  EXPECT_EQ(sv().pixelCodeKey, __glQ7ArrayKeyAt(ps->variants, uint32_t(ps->currentVariant)));
  EXPECT_NE(sv().vertexCodeKey, 0xFFFFFFFFu);
  for (int stage : {kHwValidateVertex, kHwValidatePixel})
    for (uint16_t e : sv().samplers[stage].returnTable) EXPECT_EQ(e, kHwSamplerReturnIdentity);

  hwc_->emit.dirty = EmitDirtyState{};
  hwc_->vertexInput.directPathValid = 1;
  for (int i = 0; i < 2; ++i) {
    draw();
    EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty)) << "draw " << i;
    EXPECT_EQ(hwc_->vertexInput.directPathValid, 1);
    // A unit change with no sampler slots re-derives the same tables.
    hwc_->emit.dirty.unitResourceMask = 1;
    draw();
    hwc_->emit.dirty.unitResourceMask = 0;
    EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty)) << "draw " << i;
    EXPECT_EQ(hwc_->draw.pixelImageChanged, 0u);
  }
  EXPECT_EQ(sv().vertexModeIndex, 1);
  EXPECT_EQ(sv().pixelModeIndex, 1);
}

// The pixel image's depth-output and per-sample flags come from what the
// compile recorded, not from the hand-over's stage flag word (which a
// patched variant sets for its own reasons).
TEST_F(ShaderValidation, DepthOutputAndPerSampleFlagsFollowTheCompile) {
  struct Case {
    uint8_t depthFlags, perSample, stageFlags;
    uint8_t depth, sample;
  };
  for (const Case& c : {Case{0, 0, 3, 0, 0}, Case{kScDepthWritten, 0, 0, 1, 0},
                        Case{0, 1, 0, 0, 1}, Case{kScDepthWritten, 1, 1, 1, 1}}) {
    SCOPED_TRACE(int(c.depthFlags) * 10 + c.perSample);
    HwShader* vs = vertex();
    HwShader* ps = pixel();
    ASSERT_TRUE(vs && ps);
    ps->compileState->depthFlags = c.depthFlags;
    ps->compileState->perSampleShading = c.perSample;
    variantAt(ps, 0)->stageFlags = c.stageFlags;
    useGlsl(vs, ps);
    drawAndEmit();
    EXPECT_EQ(sv().pixelDepthOutput, c.depth);
    EXPECT_EQ(sv().pixelSampleRate, c.sample);
  }
}

// Switching between two programs re-sends the stage registers and code
// addresses but not the per-mode blocks; a smaller scratch need keeps the
// maximum. A vertex program replacing a GLSL one is flagged for the
// fixed-function fragment program.
TEST_F(ShaderValidation, SwitchingProgramsResendsCodeButNotPerModeBlocks) {
  HwShader* vsA = vertex(0, 512);
  HwShader* vsB = vertex(0, 128);
  HwShader* psA = pixel(0x1);
  HwShader* psB = pixel(0x5);
  ASSERT_TRUE(vsA && vsB && psA && psB);
  useGlsl(vsA, psA);
  drawAndEmit();
  const uint32_t scratch = hwc_->scratch.need;
  sv().vertexProgramReplaced = 0;

  struct Case {
    const char* name;
    HwShader *vs, *ps;
    bool newVertex;
  };
  const Case cases[] = {{"A to B", vsB, psB, true},
                        {"B to A", vsA, psA, true},
                        {"pixel program only", vsA, psB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useGlsl(c.vs, c.ps);
    draw();
    const EmitDirtyState& d = hwc_->emit.dirty;
    EXPECT_EQ(d.pixelStageBits & kModeBlock, 0);
    EXPECT_EQ(d.pixelStageBits, kRegisters | kCodeAddress);
    EXPECT_EQ(d.targetBits[2], 0x4) << "outputs 0x1 and 0x5 differ in output 2";
    EXPECT_EQ(sv().pixelCodeKey, __glQ7ArrayKeyAt(c.ps->variants, uint32_t(c.ps->currentVariant)));
    EXPECT_EQ(sv().lastPixelId, c.ps->serial);
    EXPECT_EQ(sv().lastVertexId, c.vs->serial);
    EXPECT_EQ(d.vertexStageBits, c.newVertex ? kRegisters | kCodeAddress : 0);
    EXPECT_EQ(sv().vertexProgramReplaced, c.newVertex);
    EXPECT_EQ(sv().vertexCodeKey, __glQ7ArrayKeyAt(c.vs->variants, 0));
    EXPECT_EQ(d.keyBits & kKeyScratch, 0u);
    EXPECT_EQ(hwc_->scratch.need, scratch);
    hwc_->emit.dirty = EmitDirtyState{};
    sv().vertexProgramReplaced = 0;
  }
}

// A geometry program becoming active raises its stage bits and the mode
// block once, takes its output class and the vertex-stage image's geometry
// bit; its code step consumes the geometry-stage image's changed word. Its
// removal drops the binding and marks the stage code and the output class.
TEST_F(ShaderValidation, GeometryProgramComesAndGoes) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  HwShader* gs = shader(__glQ7ExcCreateGeometryShader, qmtest::kGeometryVersion40, 0x01, 0, 900);
  ASSERT_TRUE(vs && ps && gs);
  gs->compileState->geometryDeclaration = 2u << 16 | 64;  // output class 2
  useGlsl(vs, ps);
  drawAndEmit();

  hwc_->program.glslGeometry = gs;
  hwc_->program.geometryPresent = 1;
  draw();
  const EmitDirtyState& d = hwc_->emit.dirty;
  EXPECT_EQ(d.geometryStageBits, kModeBlock | 0x0E);
  EXPECT_EQ(d.keyBits & (kKeyStageCode | kKeyScratch), kKeyStageCode | kKeyScratch);
  EXPECT_EQ(hwc_->scratch.need, 900u);
  EXPECT_EQ(d.rasterBits, 1u << 26 | 1u << 24) << "output flag and class";
  EXPECT_EQ(sv().geometryOutputClass, 2);
  EXPECT_EQ(sv().outputControl[0] & 0x02, 0x02);
  EXPECT_EQ(sv().vertexImageBytes[0] & kHwVertexImageGeometry, kHwVertexImageGeometry);
  EXPECT_EQ(sv().geometryCodeKey, __glQ7ArrayKeyAt(gs->variants, 0));
  EXPECT_EQ(hwc_->translated.geometryImageChanged, 0u) << "taken by the code step";
  hwc_->emit.dirty = EmitDirtyState{};

  draw();
  EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty));

  hwc_->program.glslGeometry = nullptr;
  hwc_->program.geometryPresent = 0;
  draw();
  EXPECT_EQ(d.geometryStageBits, kModeBlock);
  EXPECT_EQ(d.keyBits, kKeyStageCode);
  EXPECT_EQ(d.rasterBits, 1u << 24);
  EXPECT_EQ(sv().geometryShader, nullptr);
  EXPECT_EQ(sv().geometryOutputClass, 0);
  EXPECT_EQ(sv().vertexImageBytes[0] & kHwVertexImageGeometry, 0);
  hwc_->emit.dirty = EmitDirtyState{};
  draw();
  EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty));
}

// The sampler-slot state of one pixel slot (slot 1, mapped to unit 3) by
// what the unit holds, under application code 89 or another, and the bits
// of the pixel-stage image's changed word it raises. The pixel stage runs
// fixed function, so no pixel program's code step consumes that word.
TEST_F(ShaderValidation, SamplerSlotsGiveReturnWordsCompareWordsAndMasks) {
  HwShader* vs = vertex();
  ASSERT_TRUE(vs);
  useGlsl(vs, nullptr);
  hwc_->draw.fragmentMode = kStageModeFixed;
  // The pixel stage keeps running no program: no fixed-function one is built.
  hwc_->ffFragment.dirty = 0;
  hwc_->shaderValidation.boundPixel = nullptr;
  drawAndEmit();

  constexpr uint32_t kUnit = 3;
  struct Case {
    const char* name;
    uint32_t app;
    bool texture, view;
    uint32_t layout, viewFormat;
    bool stencilSelect, compare;
    uint32_t func;
    uint8_t descriptorBefore;
    uint16_t table, compareNibble, formatBit;
    uint8_t descriptorAfter;
    uint16_t unbound, stencil8, stencil16;
  };
  const Case cases[] = {
      {"shadow compare on a depth layout", 89, true, true, 54, 61, false, true, GL_LEQUAL, 0x80,
       0x1234, 8 + 6, 1, 0x00, 0, 0, 0},
      {"the other depth layout", 89, true, true, 111, 61, false, true, GL_GREATER, 0x80, 0x1234,
       8 + 1, 1, 0x00, 0, 0, 0},
      {"compare on a colour layout", 89, true, true, 12, 61, false, true, GL_NOTEQUAL, 0x00,
       0x1234, 8 + 5, 0, 0x80, 0, 0, 0},
      {"no compare", 89, true, true, 54, 61, false, false, GL_LEQUAL, 0x80, 0x1234, 0, 1, 0x80,
       0, 0, 0},
      {"another application", 7, true, true, 54, 61, false, true, GL_LEQUAL, 0x80, 0x1234, 0, 0,
       0x80, 0, 0, 0},
      {"nothing bound", 89, false, false, 0, 0, false, false, 0, 0x00, kHwSamplerReturnIdentity, 0,
       0, 0x00, 0x2, 0, 0},
      {"stencil view of format 49", 0, false, true, 0, 49, true, false, 0, 0x00,
       kHwSamplerReturnIdentity, 0, 0, 0x00, 0, 0x2, 0},
      {"stencil view of format 56", 0, true, true, 0, 56, true, false, 0, 0x00, 0x1234, 0, 0,
       0x00, 0, 0, 0x2},
      {"format 49 without the flag", 0, true, true, 0, 49, false, false, 0, 0x00, 0x1234, 0, 0,
       0x00, 0, 0, 0},
  };
  HwAppRecord app{};
  hwc_->head.device.appRecord = &app;
  GLTextureObject texture{};
  HwResourceView view{};
  EmitStageResources& stage = hwc_->emit.resources.stages[kHwValidatePixel];
  stage.hasMap = 1;
  stage.highestSlot = 1;
  stage.unitOfSlot[0] = kEmitNoUnit;
  stage.unitOfSlot[1] = kUnit;
  GLTextureUnitState& unit = gc_->state.textureUnits[kUnit];
  // What the cases start from: nothing bound to the unit.
  hwc_->emit.dirty.unitResourceMask = 1u << kUnit;
  __glQ7ExcValidateShaderStages(gc_, hwc_);
  hwc_->emit.dirty = EmitDirtyState{};
  ASSERT_EQ(sv().pixelUnboundSlots, 0x2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.applicationId = c.app;
    texture.samplerReturn = 0x1234;
    texture.baseLayout = c.layout;
    gc_->textures.bindings[kUnit].resolved = c.texture ? &texture : nullptr;
    gc_->textures.bindings[kUnit].sampler = nullptr;
    unit.effectiveParams.compareFunc = c.func;
    view.format = c.viewFormat;
    view.srv.head.viewFlags = c.stencilSelect ? kCilViewStencilSelect : 0;
    hwc_->emit.resources.views[kUnit] = c.view ? &view : nullptr;
    HwUnitSamplerState& sampler = hwc_->unitSamplers[kUnit];
    sampler.compareFlag = c.compare;
    sampler.descriptor[1] = c.descriptorBefore;
    // Start from the state with nothing bound, then the unit changes.
    hwc_->draw.pixelImageChanged = 0;
    hwc_->emit.dirty.unitResourceMask = 1u << kUnit;
    __glQ7ExcValidateShaderStages(gc_, hwc_);
    const HwStageSamplerState& s = sv().samplers[kHwValidatePixel];
    EXPECT_EQ(s.returnTable[0], kHwSamplerReturnIdentity) << "slot 0 has no unit";
    EXPECT_EQ(s.returnTable[1], c.table);
    EXPECT_EQ(s.nonIdentity, c.table != kHwSamplerReturnIdentity);
    EXPECT_EQ(s.compareWord, c.compareNibble << 4);
    EXPECT_EQ(s.shadowFormatMask, c.formatBit << 1);
    EXPECT_EQ(sampler.descriptor[1], c.descriptorAfter);
    EXPECT_EQ(sv().pixelUnboundSlots, c.unbound);
    EXPECT_EQ(sv().pixelStencilSlots, c.stencil8);
    EXPECT_EQ(sv().pixelStencil16Slots, c.stencil16);
    hwc_->emit.dirty = EmitDirtyState{};

    // Nothing changed since: the same unit change raises no image bit.
    const uint32_t before = hwc_->draw.pixelImageChanged;
    hwc_->draw.pixelImageChanged = 0;
    hwc_->emit.dirty.unitResourceMask = 1u << kUnit;
    __glQ7ExcValidateShaderStages(gc_, hwc_);
    EXPECT_EQ(hwc_->draw.pixelImageChanged, 0u);
    hwc_->emit.dirty = EmitDirtyState{};

    // Back to nothing bound, for the next case; the bits of the first
    // validation were those of what differed from it.
    gc_->textures.bindings[kUnit].resolved = nullptr;
    hwc_->emit.resources.views[kUnit] = nullptr;
    hwc_->emit.dirty.unitResourceMask = 1u << kUnit;
    __glQ7ExcValidateShaderStages(gc_, hwc_);
    hwc_->emit.dirty = EmitDirtyState{};
    const uint32_t expected = (c.table != kHwSamplerReturnIdentity ? kPixelTable : 0) |
                              (c.compareNibble ? kPixelCompare : 0) |
                              (c.formatBit ? kPixelFormats : 0) |
                              (c.unbound ? 0 : kPixelUnbound) | (c.stencil8 ? kPixelStencil : 0);
    EXPECT_EQ(before, expected);
  }
}

// Each comparison function gives its code in the compare word of a shadow
// sampler, and the sampler object's function wins over the texture's.
TEST_F(ShaderValidation, ShadowComparisonCodes) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  HwAppRecord app{};
  app.applicationId = 89;
  hwc_->head.device.appRecord = &app;
  GLTextureObject texture{};
  texture.baseLayout = 54;
  gc_->textures.bindings[0].resolved = &texture;
  EmitStageResources& stage = hwc_->emit.resources.stages[kHwValidatePixel];
  stage.hasMap = 0;
  stage.highestSlot = 0;
  hwc_->unitSamplers[0].compareFlag = 1;
  GLSamplerObject sampler{};
  const struct {
    uint32_t func, code;
  } cases[] = {{GL_NEVER, 0},    {GL_LESS, 4},     {GL_EQUAL, 2},  {GL_LEQUAL, 6},
               {GL_GREATER, 1},  {GL_NOTEQUAL, 5}, {GL_GEQUAL, 3}, {GL_ALWAYS, 7},
               {GL_NONE, 7},     {GL_LESS + 8, 7}};
  for (bool withSampler : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << c.func << " sampler " << withSampler);
      sampler.params.compareFunc = c.func;
      gc_->state.textureUnits[0].effectiveParams.compareFunc = withSampler ? GL_LESS : c.func;
      gc_->textures.bindings[0].sampler = withSampler ? &sampler : nullptr;
      hwc_->emit.dirty.unitSamplerMask = 1;
      __glQ7ExcValidateShaderStages(gc_, hwc_);
      EXPECT_EQ(sv().samplers[kHwValidatePixel].compareWord, 8 + c.code);
    }
  }
  gc_->textures.bindings[0].sampler = nullptr;
}

// Slots above 15 have no entry in the 16-slot tables: a program whose
// highest slot is 20 fills slots 0-15 and leaves the units of the higher
// slots, and the records beside the tables, as they were.
TEST_F(ShaderValidation, SlotsAboveFifteenAreNotWrittenIntoTheTables) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  HwAppRecord app{};
  app.applicationId = 89;
  hwc_->head.device.appRecord = &app;
  GLTextureObject textures[21] = {};
  for (uint32_t u = 0; u < 21; ++u) {
    textures[u].samplerReturn = uint16_t(0x1000 + u);
    textures[u].baseLayout = 12;
    gc_->textures.bindings[u].resolved = &textures[u];
    gc_->state.textureUnits[u].effectiveParams.compareFunc = GL_EQUAL;
    hwc_->unitSamplers[u].compareFlag = 1;
    hwc_->unitSamplers[u].descriptor[1] = 0;
  }
  for (int stage : {kHwValidateVertex, kHwValidatePixel}) {
    SCOPED_TRACE(stage);
    EmitStageResources& r = hwc_->emit.resources.stages[stage];
    r.hasMap = 0;
    r.highestSlot = 20;
    const HwStageSamplerState geometryBefore = sv().samplers[kHwValidateGeometry];
    hwc_->emit.dirty.unitResourceMask = 1;
    __glQ7ExcValidateShaderStages(gc_, hwc_);
    hwc_->emit.dirty = EmitDirtyState{};
    const HwStageSamplerState& s = sv().samplers[stage];
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(s.returnTable[i], 0x1000 + i) << i;
    // Four bits per slot: slots 0-3 fill the word, code 2 with bit 3.
    EXPECT_EQ(s.compareWord, 0xAAAA);
    EXPECT_EQ(s.shadowFormatMask, 0);
    for (uint32_t u = 0; u < 21; ++u)
      EXPECT_EQ(hwc_->unitSamplers[u].descriptor[1], u < 16 ? 0x80 : 0x00) << u;
    EXPECT_EQ(std::vector<uint16_t>(std::begin(geometryBefore.returnTable),
                                    std::end(geometryBefore.returnTable)),
              std::vector<uint16_t>(std::begin(sv().samplers[kHwValidateGeometry].returnTable),
                                    std::end(sv().samplers[kHwValidateGeometry].returnTable)));
    EXPECT_EQ(sv().samplers[kHwValidateGeometry].compareWord, geometryBefore.compareWord);
    EXPECT_EQ(sv().pixelUnboundSlots, 0);
    r.highestSlot = -1;
    for (uint32_t u = 0; u < 21; ++u) hwc_->unitSamplers[u].descriptor[1] = 0;
  }
}

// Bit t for each colour target whose view reads alpha as one, only while
// blending of draw buffer 0 is off; refreshed when the blend enables change.
TEST_F(ShaderValidation, BlendingOnDrawBufferZeroClearsTheColourTargetMask) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  HwResourceView views[3] = {};
  views[0].rt.alphaOne = 1;
  views[2].rt.alphaOne = 1;
  for (uint32_t t = 0; t < 3; ++t) hwc_->targets.colour[t] = &views[t];
  for (uint32_t t = 3; t < kHwColourTargets; ++t) hwc_->targets.colour[t] = nullptr;
  const struct {
    uint8_t blend0, blend1;
    uint8_t mask;
  } cases[] = {{0, 0, 0x05}, {1, 0, 0x00}, {0, 1, 0x05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.blend0) << int(c.blend1));
    gc_->state.enables.blend[0] = c.blend0;
    gc_->state.enables.blend[1] = c.blend1;
    hwc_->emit.dirty.outputMergerBits[1] = 1u << 3;
    __glQ7ExcValidateShaderStages(gc_, hwc_);
    EXPECT_EQ(sv().colourTargetIntegerMask, c.mask);
  }
  // Without a blend-enable change or a new pixel program it stays.
  gc_->state.enables.blend[0] = 1;
  hwc_->emit.dirty = EmitDirtyState{};
  __glQ7ExcValidateShaderStages(gc_, hwc_);
  EXPECT_EQ(sv().colourTargetIntegerMask, 0x05);
  gc_->state.enables.blend[0] = gc_->state.enables.blend[1] = 0;
}

// Clip-plane constants and the alpha reference reach a model-4 shader in its
// constant buffer and older ones in the stage constants; the flags clear
// once nothing changed. Changed planes that are not enabled send nothing.
TEST_F(ShaderValidation, ConstantRoutesFollowTheShaderModel) {
  struct Case {
    const char* name;
    uint32_t vertexVersion, pixelVersion;
    uint16_t vertexSlots, vertexBits, pixelSlots, pixelBits;
  };
  const Case cases[] = {
      {"model 2", qmtest::kVertexVersion20, qmtest::kPixelVersion14, 0, kConstants, 0, kConstants},
      {"model 4", qmtest::kVertexVersion40, qmtest::kPixelVersion40, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HwShader* vs = shader(__glQ7ExcCreateVertexShader, c.vertexVersion);
    HwShader* ps = shader(__glQ7ExcCreateFragmentShader, c.pixelVersion);
    ASSERT_TRUE(vs && ps);
    useGlsl(vs, ps);
    drawAndEmit();
    hwc_->translated.clipConstantDirty = 0x3;
    draw();
    EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty)) << "no plane is enabled";
    EXPECT_EQ(hwc_->translated.clipConstantDirty, 0x3u) << "the marks wait for the planes";
    hwc_->emit.dirty = EmitDirtyState{};
    gc_->state.clip.enabledMask = 0x3;
    hwc_->translated.alphaReferenceChanged = 1;
    draw();
    gc_->state.clip.enabledMask = 0;
    const EmitDirtyState& d = hwc_->emit.dirty;
    EXPECT_EQ(d.vertexConstantSlots, c.vertexSlots);
    EXPECT_EQ(d.vertexStageBits, c.vertexBits);
    EXPECT_EQ(d.pixelConstantSlots, c.pixelSlots);
    EXPECT_EQ(d.pixelStageBits, c.pixelBits);
    EXPECT_EQ(sv().clipConstantsInUse, 1);
    EXPECT_EQ(sv().alphaConstantInUse, 1);
    EXPECT_EQ(sv().clipConstantsInBuffer, c.vertexSlots);
    EXPECT_EQ(sv().alphaConstantInBuffer, c.pixelSlots);
    EXPECT_EQ(hwc_->translated.alphaReferenceChanged, 0);
    hwc_->emit.dirty = EmitDirtyState{};
    hwc_->translated.clipConstantDirty = 0;
    draw();
    EXPECT_EQ(sv().alphaConstantInUse, 0);
    EXPECT_EQ(sv().clipConstantsInBuffer, 0);
    EXPECT_EQ(sv().alphaConstantInBuffer, 0);
    EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty));
    sv().clipConstantsInUse = 0;
  }
}

// Plane constants the state translation already wrote into the clip-plane
// image (its dirty mask consumed) still reach the vertex stage.
TEST_F(ShaderValidation, WrittenClipPlanesAreRoutedToTheVertexStage) {
  HwShader* vs = shader(__glQ7ExcCreateVertexShader, 0xFFFE0400);
  HwShader* ps = shader(__glQ7ExcCreateFragmentShader, 0xFFFF0400);
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  sv().clipPlaneChanged = 0x18;  // plane 1
  draw();
  EXPECT_EQ(sv().clipConstantsInUse, 1);
  EXPECT_EQ(sv().clipConstantsInBuffer, 1);
  EXPECT_EQ(hwc_->emit.dirty.vertexConstantSlots & 1, 1);
  sv().clipPlaneChanged = 0;
  sv().clipConstantsInUse = 0;
  drawAndEmit();
  EXPECT_EQ(sv().clipConstantsInBuffer, 0) << "the stage's own bit alone routes nothing";
}

// A vertex shader with an immediate constant block in video memory has it
// bound to that slot's element on every draw; one without leaves no block
// of an earlier shader bound.
TEST_F(ShaderValidation, TheImmediateConstantBlockIsBoundToItsElement) {
  HwShader* plain = shader(__glQ7ExcCreateVertexShader, 0xFFFE0400);
  HwShader* vs = shader(__glQ7ExcCreateVertexShader, 0xFFFE0400);
  HwShader* ps = pixel();
  ASSERT_TRUE(plain && vs && ps);
  useGlsl(plain, ps);
  drawAndEmit();
  EXPECT_EQ(sv().vertexImmediateConstants, nullptr);

  const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ScConstantSlot& slot = vs->compileState->constantSlots[kScImmediateConstantSlot];
  slot.used = 1;
  slot.entryCount = 2;
  slot.data = values;
  ASSERT_EQ(cilUploadImmediateConstantBuffer(&hwc_->head.device, vs->compileState), 0);
  ASSERT_NE(slot.resource.allocation, nullptr);
  useGlsl(vs, ps);
  for (int i = 0; i < 2; ++i) {
    draw();
    EXPECT_EQ(hwc_->emit.dirty.vertexElementMask, 1u << kScImmediateConstantSlot);
    EXPECT_EQ(sv().vertexImmediateConstants, &slot.resource);
    hwc_->emit.dirty = EmitDirtyState{};
  }
  useGlsl(plain, ps);
  draw();
  EXPECT_EQ(sv().vertexImmediateConstants, nullptr) << "no block of the previous shader";
  EXPECT_EQ(hwc_->emit.dirty.vertexElementMask, 0u);
}

// A stage key the shader needs a patched form for: the new variant is
// compiled, gets its output template, becomes current, and its code goes to
// video memory with its range packets; the next draw under the same key
// uploads nothing.
TEST_F(ShaderValidation, APatchedVariantIsCompiledUploadedAndMadeCurrent) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  cilFlushAndSync(&hwc_->head.device, 0);

  // Component selectors in the key: the vertex stage takes a patched variant.
  hwc_->program.vertexVariantKey[1] ^= 4;
  const int objects = qmStandinObjectCount();
  const int submissions = qmStandinSubmissionCount();
  draw();
  ASSERT_EQ(__glQ7ArrayCount(vs->variants), 2u);
  EXPECT_EQ(vs->currentVariant, 1);
  ScCompiledShader* v = variantAt(vs, 1);
  EXPECT_EQ(vs->compileState->currentVariant, v);
  EXPECT_EQ(v->vertexKey[1], hwc_->program.vertexVariantKey[1]);
  EXPECT_EQ(v->outputTemplate[0], 1u) << "the output template is built";
  ASSERT_NE(v->codeAllocation.allocation, nullptr);
  EXPECT_GT(qmStandinObjectCount(), objects);
  const EmitDirtyState& d = hwc_->emit.dirty;
  EXPECT_EQ(d.vertexStageBits, kCodeAddress);
  EXPECT_EQ(d.vertexVariantBits, kVertexVariantCode);
  EXPECT_EQ(d.keyBits, kKeyStageCode);
  EXPECT_EQ(sv().vertexCodeKey, __glQ7ArrayKeyAt(vs->variants, 1));
  EXPECT_NE(sv().vertexCodeKey, __glQ7ArrayKeyAt(vs->variants, 0));

  cilFlushAndSync(&hwc_->head.device, 0);
  const std::vector<CsPacket> packets = csDecodeAll(submissions);
  EXPECT_EQ(csProblems(packets), "") << csDump(packets);
  const uint32_t handle = mmGetAllocationHandle(v->codeAllocation.allocation);
  int ranges = 0;
  for (const CsRange* r : csFind<CsRange>(packets))
    if (r->startPatch && r->startPatch->handle == handle) {
      ++ranges;
      EXPECT_EQ(r->startPatch->type, 66u);
      EXPECT_EQ(r->endPatch->type, 67u);
    }
  EXPECT_EQ(ranges, 2) << csDump(packets);

  hwc_->emit.dirty = EmitDirtyState{};
  const int after = qmStandinSubmissionCount();
  draw();
  EXPECT_TRUE(dirtyEmpty(hwc_->emit.dirty));
  cilFlushAndSync(&hwc_->head.device, 0);
  const std::vector<CsPacket> again = csDecodeAll(after);
  EXPECT_TRUE(csFind<CsRange>(again).empty()) << csDump(again);
  hwc_->program.vertexVariantKey[1] ^= 4;
}

// Another context that shares the vertex shader hands it over under its own
// stage key between two draws of this one, and its draw takes the variant
// change: this context's next draw, whose request is unchanged, looks the
// variant up again and runs its own.
TEST_F(ShaderValidation, ASharedShaderHandedOverElsewhereBetweenTwoDrawsIsLookedUpAgain) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  drawAndEmit();
  ASSERT_EQ(vs->currentVariant, 0);

  uint8_t other[kHwVertexVariantKeyBytes];
  std::memcpy(other, hwc_->program.vertexVariantKey, sizeof other);
  other[1] ^= 4;
  const CilShaderPatchRequest request{kScProgramVertex, vs,      &hwc_->compileHost, other,
                                      sizeof other,     vs,      nullptr,            ps};
  HwDevice* device = &hwc_->head.device;
  ScCompiledShader* v = nullptr;
  ASSERT_EQ(cilGetPatchedShader(device, &request, &v), 1u);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(cilApplyShaderPatch(device, &request, v), 0);
  vs->compileState->currentVariant = v;
  vs->variantChanged = 0;
  ASSERT_EQ(vs->currentVariant, 1);

  draw();
  EXPECT_EQ(vs->currentVariant, 0);
  EXPECT_EQ(vs->compileState->currentVariant, variantAt(vs, 0));
  EXPECT_EQ(sv().vertexCodeKey, __glQ7ArrayKeyAt(vs->variants, 0));
  EXPECT_EQ(hwc_->emit.dirty.vertexStageBits & kCodeAddress, kCodeAddress);
  EXPECT_EQ(hwc_->emit.dirty.keyBits & kKeyStageCode, kKeyStageCode);
}

// The same for the pixel stage: another context hands the shared pixel
// shader over under its own pixel key between two draws of this one, and
// its draw takes the variant change; this context's next draw, with nothing
// of its own changed, runs its own variant again.
TEST_F(ShaderValidation, ASharedPixelShaderHandedOverElsewhereBetweenTwoDrawsIsLookedUpAgain) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  drawAndEmit();
  const int32_t mine = ps->currentVariant;

  uint8_t other[kHwFragmentVariantKeyBytes];
  std::memcpy(other, hwc_->program.fragmentVariantKey, sizeof other);
  other[0] ^= 0x30;  // another shade mode
  const CilShaderPatchRequest request{kScProgramPixel, ps, &hwc_->compileHost, other,
                                      sizeof other,    vs, nullptr,            ps};
  HwDevice* device = &hwc_->head.device;
  ScCompiledShader* v = nullptr;
  ASSERT_EQ(cilGetPatchedShader(device, &request, &v), 1u);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(cilApplyShaderPatch(device, &request, v), 0);
  ps->compileState->currentVariant = v;
  ps->variantChanged = 0;
  ASSERT_NE(ps->currentVariant, mine);

  draw();
  EXPECT_EQ(ps->currentVariant, mine);
  EXPECT_EQ(ps->compileState->currentVariant, variantAt(ps, uint32_t(mine)));
  EXPECT_EQ(sv().pixelCodeKey, __glQ7ArrayKeyAt(ps->variants, uint32_t(mine)));
  EXPECT_EQ(hwc_->emit.dirty.pixelStageBits & kCodeAddress, kCodeAddress);
}

// The vertex stage's lookup reads its neighbours' patch state too: an
// unchanged draw looks nothing up, and a hand-over of the pixel shader
// between two draws (here under another pixel key, as another context's
// draw makes) sends the vertex stage through its lookup again, against the
// pixel variant this context takes back; then nothing is looked up again.
TEST_F(ShaderValidation, ANeighbourHandedOverBetweenTwoDrawsSendsTheVertexStageThroughItsLookup) {
  HwShader* vs = vertex();
  HwShader* ps = pixel();
  ASSERT_TRUE(vs && ps);
  useGlsl(vs, ps);
  drawAndEmit();
  drawAndEmit();
  const uint32_t looked = vs->patchGeneration;
  drawAndEmit();
  EXPECT_EQ(vs->patchGeneration, looked) << "an unchanged draw looks nothing up";

  uint8_t other[kHwFragmentVariantKeyBytes];
  std::memcpy(other, hwc_->program.fragmentVariantKey, sizeof other);
  other[0] ^= 0x20;  // flat shading
  const CilShaderPatchRequest request{kScProgramPixel, ps, &hwc_->compileHost, other,
                                      sizeof other,    vs, nullptr,            ps};
  ScCompiledShader* v = nullptr;
  cilGetPatchedShader(&hwc_->head.device, &request, &v);
  drawAndEmit();
  drawAndEmit();
  EXPECT_GT(vs->patchGeneration, looked);
  const uint32_t again = vs->patchGeneration;
  drawAndEmit();
  EXPECT_EQ(vs->patchGeneration, again);
}

}  // namespace
