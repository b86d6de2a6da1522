// The fixed-function fragment key from GL texture-environment, fog and
// colour-sum state, the fragment constants it stages and writes, and the
// creation of the fragment block when its allocations fail.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "device/draw_state.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/texture_image.h"

namespace {

uint64_t bitsOf(const FfTexEnvKey& k) {
  uint64_t v;
  std::memcpy(&v, &k, sizeof v);
  return v;
}

class FragmentKey : public ::testing::Test {
 protected:
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    f = &hwc->ffFragment;
    f->constants = &hwc->fragmentConstantFile;
    f->constantMask = &hwc->fragmentConstantFile.dirty[0];
    // Unit 0 holds a 2D texture whose base level is level 1.
    faces[0] = levels;
    tex.images = faces;
    tex.allocatedFaces = 1;
    tex.allocatedLevels = 2;
    tex.params.baseLevel = 1;
    tex.params.depthTextureMode = GL_LUMINANCE;
    tex.hwTexture = &hw;
    gc->state.textureUnits[0].enabledTarget = kFfTarget2D;
  }
  void TearDown() override {
    free(hwc);
    free(gc);
  }
  GLTexEnvState& env(uint32_t u = 0) { return gc->textures.units[u].env; }
  FfTexEnvKey& key(uint32_t u = 0) { return f->key.units[u].env; }
  void format(uint32_t base) { levels[1].baseInternalFormat = base; }
  void enableUnit0() {
    hw.texEnvHandler = nullptr;
    __glQ7ExcSelectTexEnvHandler(gc, &tex);
    __glQ7ExcSetTextureUnitKey(gc, hwc, &tex, 0);
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  FfFragmentState* f = nullptr;
  GLTextureImage levels[2] = {};
  GLTextureImage* faces[1] = {};
  HwTexture hw = {};
  GLTextureObject tex = {};
};

// Source codes: P previous, T texture, K constant.
constexpr uint32_t P = kFfSrcPrevious, T = kFfSrcTexture, K = kFfSrcConstant;

struct EnvCase {
  uint32_t base;       // base format of the base level
  uint32_t depthMode;  // for depth formats
  uint32_t mode;
  uint32_t colorOp, c0, c1, c2;
  uint32_t alphaOp, a0, a1, a2;
};

class NonCombine : public FragmentKey, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(NonCombine, TheHandlerOfTheBaseFormatWritesBothHalves) {
  const EnvCase& c = GetParam();
  format(c.base);
  tex.params.depthTextureMode = c.depthMode;
  env().mode = c.mode;
  // Arguments a result does not name keep what they held (all 0 after the
  // unit was off), and the scales go back to 1.
  env().rgbScale = env().alphaScale = 4.0f;
  enableUnit0();
  const FfTexEnvKey& k = key();
  EXPECT_EQ(__glQ7ExcFragmentUnitTarget(f->key, 0), kFfTarget2D);
  EXPECT_EQ(k.colorOp, c.colorOp);
  EXPECT_EQ(k.colorArg0, c.c0);
  EXPECT_EQ(k.colorArg1, c.c1);
  EXPECT_EQ(k.colorArg2, c.c2);
  EXPECT_EQ(k.alphaOp, c.alphaOp);
  EXPECT_EQ(k.alphaArg0, c.a0);
  EXPECT_EQ(k.alphaArg1, c.a1);
  EXPECT_EQ(k.alphaArg2, c.a2);
  EXPECT_EQ(k.rgbScale, 1u);
  EXPECT_EQ(k.alphaScale, 1u);
  EXPECT_EQ(f->dirty, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NonCombine,
    ::testing::Values(
        // GL_DECAL on each base format.
        EnvCase{GL_RGB, 0, GL_DECAL, kFfOpReplace, T, 0, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_RED, 0, GL_DECAL, kFfOpReplace, T, 0, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_RGBA, 0, GL_DECAL, kFfOpDecal, T, P, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_ALPHA, 0, GL_DECAL, kFfOpReplace, P, 0, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_LUMINANCE, 0, GL_DECAL, kFfOpReplace, P, 0, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_LUMINANCE_ALPHA, 0, GL_DECAL, kFfOpReplace, P, 0, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_INTENSITY, 0, GL_DECAL, kFfOpReplace, P, 0, 0, kFfOpReplace, P, 0, 0},
        // The other modes on a few formats.
        EnvCase{GL_RGBA, 0, GL_MODULATE, kFfOpModulate, T, P, 0, kFfOpModulate, T, P, 0},
        EnvCase{GL_RGBA, 0, GL_BLEND, kFfOpInterpolate, K, P, T, kFfOpModulate, T, P, 0},
        EnvCase{GL_ALPHA, 0, GL_MODULATE, kFfOpReplace, P, 0, 0, kFfOpModulate, P, T, 0},
        EnvCase{GL_ALPHA, 0, GL_REPLACE, kFfOpReplace, P, 0, 0, kFfOpReplace, T, 0, 0},
        EnvCase{GL_INTENSITY, 0, GL_ADD, kFfOpAdd, T, P, 0, kFfOpAdd, T, P, 0},
        EnvCase{GL_LUMINANCE_ALPHA, 0, GL_ADD, kFfOpAdd, T, P, 0, kFfOpModulate, T, P, 0},
        EnvCase{GL_RGB, 0, GL_BLEND, kFfOpInterpolate, K, P, T, kFfOpReplace, P, 0, 0},
        // Unlisted formats key as luminance.
        EnvCase{GL_SRGB_ALPHA, 0, GL_REPLACE, kFfOpReplace, T, 0, 0, kFfOpReplace, P, 0, 0},
        // Depth textures by their depth texture mode.
        EnvCase{GL_DEPTH_COMPONENT, GL_INTENSITY, GL_BLEND, kFfOpInterpolate, K, P, T,
                kFfOpInterpolate, K, P, T},
        EnvCase{GL_DEPTH_STENCIL, GL_ALPHA, GL_REPLACE, kFfOpReplace, P, 0, 0, kFfOpReplace, T, 0, 0},
        EnvCase{GL_DEPTH_COMPONENT, GL_RED, GL_MODULATE, kFfOpModulate, T, P, 0, kFfOpReplace, P, 0, 0},
        EnvCase{GL_DEPTH_COMPONENT, GL_LUMINANCE, GL_REPLACE, kFfOpReplace, T, 0, 0, kFfOpReplace, P,
                0, 0}));

TEST_F(FragmentKey, DepthTextureModeReselectsTheHandlerOrKeepsIt) {
  format(GL_DEPTH_COMPONENT);
  env().mode = GL_REPLACE;
  enableUnit0();
  EXPECT_EQ(hw.texEnvHandler, &__glQ7ExcSetTexEnvKeyLuminance);
  EXPECT_EQ(key().alphaArg0, P);
  // The validation clears the handler when the mode changes; a rebuild with
  // the new handler keys the unit as intensity.
  tex.params.depthTextureMode = GL_INTENSITY;
  hw.texEnvHandler = nullptr;
  __glQ7ExcSelectTexEnvHandler(gc, &tex);
  __glQ7ExcBuildTexEnvKey(gc, hwc, &tex, 0x2000, 0);
  EXPECT_EQ(hw.texEnvHandler, &__glQ7ExcSetTexEnvKeyIntensity);
  EXPECT_EQ(key().alphaArg0, T);
  // An unknown depth mode keeps the stored handler.
  tex.params.depthTextureMode = GL_RGBA;
  __glQ7ExcSelectTexEnvHandler(gc, &tex);
  EXPECT_EQ(hw.texEnvHandler, &__glQ7ExcSetTexEnvKeyIntensity);
}

TEST_F(FragmentKey, AUnitSwitchedOffKeysNothingOfItsEnvironment) {
  format(GL_RGBA);
  env().mode = GL_COMBINE;
  env().combineRGB = GL_INTERPOLATE;
  env().sourceRGB[0] = GL_CONSTANT;
  env().rgbScale = 2.0f;
  enableUnit0();
  ASSERT_NE(bitsOf(key()), 0u);
  gc->state.textureUnits[0].enabledTarget = kFfTargetOff;
  f->dirty = 0;
  __glQ7ExcSetTextureUnitKey(gc, hwc, nullptr, 0);
  EXPECT_EQ(bitsOf(key()), 0u);
  EXPECT_EQ(f->key.targets & 7u, 0u);
  EXPECT_EQ(f->dirty, 1u);
  // Unit 3 with a cube map sets only its own target bits.
  gc->state.textureUnits[3].enabledTarget = kFfTargetCube;
  __glQ7ExcSetTextureUnitKey(gc, hwc, &tex, 3);
  EXPECT_EQ(f->key.targets, kFfTargetCube << 9);
}

TEST_F(FragmentKey, CombineKeysEveryFieldThenOnlyTheChangedOnes) {
  format(GL_RGBA);
  GLTexEnvState& e = env();
  e.mode = GL_COMBINE;
  e.combineRGB = GL_MODULATE_ADD_ATI;
  e.combineAlpha = GL_DOT3_RGBA;  // colour only: no alpha operation
  e.sourceRGB[0] = GL_TEXTURE3;
  e.sourceRGB[1] = GL_CONSTANT;
  e.sourceRGB[2] = 0x1234;  // unknown: primary colour
  e.operandRGB[0] = GL_ONE_MINUS_SRC_ALPHA;
  e.operandRGB[1] = GL_SRC_ALPHA;
  e.operandRGB[2] = GL_ONE_MINUS_SRC_COLOR;
  e.sourceAlpha[0] = GL_PREVIOUS;
  e.operandAlpha[0] = GL_ONE_MINUS_SRC_ALPHA;
  e.operandAlpha[1] = GL_SRC_ALPHA;
  e.rgbScale = 2.0f;
  e.alphaScale = 4.0f;
  enableUnit0();
  FfTexEnvKey& k = key();
  EXPECT_EQ(k.colorOp, kFfOpModulateAdd);
  EXPECT_EQ(k.alphaOp, kFfOpNone);
  EXPECT_EQ(k.colorArg0, (kFfSrcTexture0 + 3) | kFfArgComplement | kFfArgAlphaReplicate);
  EXPECT_EQ(k.colorArg1, K | kFfArgAlphaReplicate);
  EXPECT_EQ(k.colorArg2, kFfSrcPrimary | kFfArgComplement);
  EXPECT_EQ(k.alphaArg0, P | kFfArgComplement);
  EXPECT_EQ(k.alphaArg1, 0u);
  EXPECT_EQ(k.rgbScale, 2u);
  EXPECT_EQ(k.alphaScale, 4u);
  // Bit positions of the packed key.
  const uint64_t v = bitsOf(k);
  EXPECT_EQ(v & 7, 2u);
  EXPECT_EQ(v >> 3 & 7, 4u);
  EXPECT_EQ(v >> 6 & 31, kFfOpModulateAdd);
  EXPECT_EQ(v >> 11 & 63, (kFfSrcTexture0 + 3) | 0x30u);
  EXPECT_EQ(v >> 37 & 63, P | 0x10u);

  // A changed source keeps the operand bits and the other fields stay.
  e.sourceRGB[0] = GL_TEXTURE;
  e.operandRGB[1] = GL_SRC_COLOR;
  e.rgbScale = 1.0f;  // not marked: stays 2
  __glQ7ExcBuildTexEnvKey(gc, hwc, &tex, 0x20000 | 0x1000000, 0);
  EXPECT_EQ(k.colorArg0, T | kFfArgComplement | kFfArgAlphaReplicate);
  EXPECT_EQ(k.colorArg1, K);
  EXPECT_EQ(k.rgbScale, 2u);
  // A changed operand keeps the source bits.
  e.operandAlpha[0] = GL_SRC_ALPHA;
  __glQ7ExcBuildTexEnvKey(gc, hwc, &tex, 0x4000000, 0);
  EXPECT_EQ(k.alphaArg0, P);
  // Outside GL_COMBINE, parameter bits alone change nothing.
  const uint64_t before = bitsOf(k);
  e.mode = GL_MODULATE;
  f->dirty = 0;
  __glQ7ExcBuildTexEnvKey(gc, hwc, &tex, 0x7FFF8000, 0);
  EXPECT_EQ(bitsOf(k), before);
  EXPECT_EQ(f->dirty, 1u);
}

TEST_F(FragmentKey, FogModeAndColourSum) {
  struct FogCase {
    uint8_t enabled;
    uint32_t mode;
    uint32_t expect;
  };
  // The previous fog mode is GL_EXP (2); an unknown mode keeps it.
  const FogCase fog[] = {{0, GL_LINEAR, kFfFogOff}, {1, GL_LINEAR, kFfFogLinear},
                         {1, GL_EXP, kFfFogExp},    {1, GL_EXP2, kFfFogExp2},
                         {1, GL_FOG_COORD, kFfFogExp}};
  for (const FogCase& c : fog) {
    f->key.targets = kFfFogExp << kFfTargetWordFogShift | kFfTargetWordColorSum | 0x7;
    f->dirty = 0;
    gc->state.enables.fog = c.enabled;
    gc->state.fog.mode = c.mode;
    __glQ7ExcSetFogKey(gc, f);
    EXPECT_EQ(__glQ7ExcFragmentFogMode(f->key), c.expect) << c.mode;
    EXPECT_EQ(f->key.targets & ~kFfTargetWordFogMask, kFfTargetWordColorSum | 0x7);
    EXPECT_EQ(f->dirty, 1u);
  }

  struct SumCase {
    uint8_t colorSum, lighting, vertexProgram, vertexShader, glsl;
    uint32_t control;
    bool expect;
  };
  const SumCase sums[] = {
      {1, 0, 0, 0, 0, GL_SINGLE_COLOR, true},
      {0, 1, 0, 0, 0, GL_SEPARATE_SPECULAR_COLOR, true},
      {0, 1, 0, 0, 0, GL_SINGLE_COLOR, false},
      {0, 0, 0, 0, 0, GL_SEPARATE_SPECULAR_COLOR, false},
      {0, 1, 1, 0, 0, GL_SEPARATE_SPECULAR_COLOR, false},
      {0, 1, 0, 1, 0, GL_SEPARATE_SPECULAR_COLOR, false},
      {0, 1, 0, 0, 1, GL_SEPARATE_SPECULAR_COLOR, false},
      {1, 1, 1, 0, 1, GL_SEPARATE_SPECULAR_COLOR, true},
  };
  GLProgramObject* program = reinterpret_cast<GLProgramObject*>(&tex);  // only tested for null
  for (const SumCase& c : sums) {
    f->key.targets = c.expect ? 0 : kFfTargetWordColorSum;
    GLEnableState& e = gc->state.enables;
    e.colorSum = c.colorSum;
    e.lighting = c.lighting;
    e.vertexProgramARB = c.vertexProgram;
    e.vertexShaderEXT = c.vertexShader;
    gc->state.shading.currentProgram = c.glsl ? program : nullptr;
    gc->state.lighting.colorControl = c.control;
    __glQ7ExcSetColorSumKey(gc, hwc);
    EXPECT_EQ((f->key.targets & kFfTargetWordColorSum) != 0, c.expect)
        << int(c.colorSum) << int(c.lighting) << int(c.vertexProgram) << int(c.vertexShader)
        << int(c.glsl);
  }
  gc->state.shading.currentProgram = nullptr;
}

TEST_F(FragmentKey, CoordinateLayoutSettersKeepTheTopByte) {
  f->key.coordLayout = 0xAB000000u;
  __glQ7ExcSetFragmentTexCoordSizesKey(gc, f, 0xFF123456u);
  EXPECT_EQ(f->key.coordLayout, 0xAB123456u);
  f->dirty = 0;
  __glQ7ExcResetFragmentTexCoordSizesKey(gc, f);
  EXPECT_EQ(f->key.coordLayout, 0xAB924924u);
  EXPECT_EQ(f->dirty, 1u);
  for (uint32_t u = 0; u < 8; ++u) EXPECT_EQ(__glQ7ExcFragmentUnitCoords(f->key, u), 4u);
}

TEST_F(FragmentKey, FogConstants) {
  GLFogState& fog = gc->state.fog;
  const float colour[4] = {-0.5f, 0.25f, 1.5f, 1.0f};
  std::memcpy(fog.color, colour, sizeof colour);
  fog.density = 2.0f;
  fog.start = fog.end = 5.0f;
  fog.scale = 7.0f;
  gc->state.colorBuffer.effectiveClampFragment = 1;
  __glQ7ExcClampFfColorConstants(gc, f);
  EXPECT_EQ(f->stagedMask, kFfStagedFogColor | kFfStagedFogParams);
  const float clamped[4] = {0.0f, 0.25f, 1.0f, 1.0f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(f->stagedFogColor[c], clamped[c]);
  // Start equal to end: (x, 1, z, 0), and the context's scale is left.
  EXPECT_FLOAT_EQ(f->stagedFogParams[0], -4.0f * 1.442695f);
  EXPECT_EQ(f->stagedFogParams[1], 1.0f);
  EXPECT_FLOAT_EQ(f->stagedFogParams[2], -2.0f * 1.442695f);
  EXPECT_EQ(f->stagedFogParams[3], 0.0f);
  EXPECT_EQ(fog.scale, 7.0f);

  gc->state.colorBuffer.effectiveClampFragment = 0;
  fog.start = 2.0f;
  fog.end = 6.0f;
  __glQ7ExcClampFfColorConstants(gc, f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(f->stagedFogColor[c], colour[c]);
  EXPECT_EQ(f->stagedFogParams[1], 1.5f);
  EXPECT_EQ(f->stagedFogParams[3], 0.25f);
  EXPECT_EQ(fog.scale, 0.25f);
}

TEST_F(FragmentKey, ConstantWriteIsFullAfterAnotherProgramKindElseStaged) {
  FfConstantFile& file = hwc->fragmentConstantFile;
  for (uint32_t u = 0; u < 8; ++u)
    for (int c = 0; c < 4; ++c) f->stagedEnvColors[u][c] = float(u) + 0.1f * float(c);
  f->stagedFogColor[0] = 9.0f;
  f->stagedFogParams[0] = 10.0f;

  // Staged: only units 2 and 5, in the file the pointers name.
  hwc->draw.prevFragmentMode = kStageModeFixed;
  f->stagedMask = 0x24;
  __glQ7ExcWriteFfFragmentConstants(hwc);
  EXPECT_EQ(file.dirty[0], (1u << 3) | (1u << 6));
  EXPECT_EQ(file.slots[3][1], 2.1f);
  EXPECT_EQ(file.slots[6][0], 5.0f);
  EXPECT_EQ(file.slots[1][0], 0.0f);
  EXPECT_EQ(hwc->fragmentStageDirty, kFfStageConstantsChanged);
  EXPECT_EQ(f->stagedMask, 0u);

  // Full after an ARB fragment program: c0-c10, whatever was staged; c11 is
  // the accumulation value and stays.
  file.dirty[0] = 0;
  file.slots[11][0] = 42.0f;
  hwc->draw.prevFragmentMode = kStageModeArb;
  __glQ7ExcWriteFfFragmentConstants(hwc);
  EXPECT_EQ(file.dirty[0], 0x7FFu);
  const float helpers[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(file.slots[0][c], helpers[c]);
  EXPECT_EQ(file.slots[8][3], 7.0f + 0.3f);
  EXPECT_EQ(file.slots[9][0], 9.0f);
  EXPECT_EQ(file.slots[10][0], 10.0f);
  EXPECT_EQ(file.slots[11][0], 42.0f);
  EXPECT_EQ(f->stagedMask, 0u);

  // While another program kind runs, the writes go to the scratch file.
  f->constants = &f->scratch;
  f->constantMask = &f->scratch.dirty[0];
  file.dirty[0] = 0;
  f->stagedMask = kFfStagedFogColor;
  hwc->draw.prevFragmentMode = kStageModeFixed;
  __glQ7ExcWriteFfFragmentConstants(hwc);
  EXPECT_EQ(file.dirty[0], 0u);
  EXPECT_EQ(f->scratch.dirty[0], 1u << 9);
  EXPECT_EQ(f->scratch.slots[9][0], 9.0f);
}

// Allocations through the context's routines, the n-th of which fails.
int gCalls = 0, gFailAt = 0, gLive = 0;
void* countingMalloc(void*, size_t size) {
  if (++gCalls == gFailAt) return nullptr;
  ++gLive;
  return malloc(size);
}
void countingFree(void*, void* p) {
  if (p) --gLive;
  free(p);
}

TEST_F(FragmentKey, CreationAndReleaseOfTheBlock) {
  hwc->head.imports.malloc = countingMalloc;
  hwc->head.imports.free = countingFree;
  gc->state.fog.start = 0.0f;
  gc->state.fog.end = 1.0f;
  // Either allocation failing fails the creation and leaves nothing behind.
  for (int failAt : {1, 2}) {
    gCalls = gLive = 0;
    gFailAt = failAt;
    EXPECT_EQ(__glQ7ExcInitFfFragmentState(gc, hwc), 0u) << failAt;
    EXPECT_EQ(gLive, 0) << failAt;
    EXPECT_EQ(f->workBuffer, nullptr);
    EXPECT_EQ(f->pool, nullptr);
  }
  gCalls = gLive = 0;
  gFailAt = 0;
  ASSERT_EQ(__glQ7ExcInitFfFragmentState(gc, hwc), 1u);
  EXPECT_EQ(gLive, 2);
  EXPECT_EQ(f->constants, &hwc->fragmentConstantFile);
  EXPECT_EQ(f->constantMask, &hwc->fragmentConstantFile.dirty[0]);
  EXPECT_EQ(hwc->fragmentConstantFile.slots[0][0], 0.5f);
  EXPECT_EQ(hwc->fragmentConstantFile.slots[0][3], 4.0f);
  EXPECT_EQ(hwc->fragmentConstantFile.dirty[0] & 1u, 1u);
  EXPECT_EQ(f->stagedMask, 0x3FFu);
  EXPECT_EQ(f->stagedFogParams[3], 1.0f);
  EXPECT_EQ(f->stamp, -1);
  EXPECT_EQ(f->dirty, 1u);
  // The whole pool is on the free list in pool order.
  uint32_t n = 0;
  for (FfFragmentCacheEntry* e = f->cache.freeList; e; e = e->older, ++n)
    ASSERT_EQ(e, &f->pool[n]);
  EXPECT_EQ(n, kFfCacheEntries);
  EXPECT_EQ(f->cache.mostRecent, nullptr);

  // Release frees the token copies of the entries in use and both buffers.
  FfFragmentCacheEntry* e = &f->pool[0];
  f->cache.freeList = e->older;
  e->older = nullptr;
  e->tokenCopy = countingMalloc(nullptr, 16);
  f->cache.mostRecent = e;
  __glQ7ExcFreeFfFragmentState(gc, hwc);
  EXPECT_EQ(gLive, 0);
  EXPECT_EQ(f->workBuffer, nullptr);
  EXPECT_EQ(f->pool, nullptr);
}

}  // namespace
