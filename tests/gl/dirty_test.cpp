// Dirty-state tracking: marking conventions, marking everything within the
// limits, and the texture-unit target bookkeeping.
#include "gl/dirty.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gl/context.h"
#include "gl/core_state.h"

namespace {

// Tests compare whole dirty words for equality, which relies on a fresh context starting with
// clean pending and accumulated blocks. Only the two limits are filled in, so whatever else a test
// depends on it writes into the state itself.
std::unique_ptr<GLContext> newContext(int lights = 8, int planes = 6) {
  auto gc = std::make_unique<GLContext>();
  gc->limits.maxLights = lights;
  gc->limits.maxClipPlanes = planes;
  return gc;
}

TEST(DirtyMarking, EachConventionSetsItsIndexAndSummaryBits) {
  auto gc = newContext();
  const GLDirtyState& p = gc->state.pendingDirty;
  __glMarkGroupDirty(gc.get(), kGLDirtyRaster, kGLDirtyLineWidth);
  __glMarkLightDirty(gc.get(), 3, kGLDirtyLightDiffuse);
  __glMarkUnitDirty(gc.get(), 47, kGLUnitEnvMode);
  EXPECT_EQ(p.words[kGLDirtyRaster], kGLDirtyLineWidth);
  EXPECT_EQ(p.words[3], kGLDirtyLightDiffuse);
  // The first 32 words belong to one light each, so light 3 marks words[3] and also its bit, 1 <<
  // 3 = 8, in the light index word.
  EXPECT_EQ(p.words[kGLDirtyLightIndex], 1u << 3);
  EXPECT_EQ(p.unitWords[47], kGLUnitEnvMode);
  EXPECT_EQ(p.unitMask, 1ull << 47);
  // Equality, not a mask test: three marks give three summary bits, and no other group may show
  // up.
  EXPECT_EQ(p.words[kGLDirtySummaryWord], kGLSummaryRaster | kGLSummaryLights | kGLSummaryUnits);

  // Pixel-path state goes to the accumulated block only.
  __glMarkPixelDirty(gc.get(), kGLDirtyPixelZoom);
  EXPECT_EQ(p.words[kGLDirtyPixel], 0u);
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtyPixel], kGLDirtyPixelZoom);
  EXPECT_EQ(gc->state.accumulatedDirty.words[kGLDirtySummaryWord], kGLSummaryPixel);

  // Indexes outside the blocks or the limits mark nothing.
  const GLDirtyState before = p;
  // newContext allows 8 lights, so 8 is the first index past the limit; the unit words end at 47,
  // marked above, which makes 48 the first unit refused.
  __glMarkLightDirty(gc.get(), 8, kGLDirtyLightEnable);
  __glMarkLightDirty(gc.get(), -1, kGLDirtyLightEnable);
  __glMarkUnitDirty(gc.get(), 48, kGLUnitSource);
  __glMarkGroupDirty(gc.get(), 41, 1);
  // The pixel word is a valid index, but the group convention refuses it, since pixel marks belong
  // in the accumulated block.
  __glMarkGroupDirty(gc.get(), kGLDirtyPixel, 1);
  EXPECT_EQ(memcmp(&before, &p, sizeof p), 0);
}

TEST(DirtyMarking, MarkAllStaysWithinTheLightAndClipPlaneLimits) {
  // planeWord holds the planes twice, once in each 16-bit half: 6 planes give 0x3f in both, so
  // 0x3f003f, and 99 planes are cut to 16, which fills the word.
  struct Case {
    int lights, planes;
    uint32_t lightIndex, planeWord;
  };
  const Case cases[] = {
      {8, 6, 0xffu, 0x3f003fu},
      {0, 0, 0u, 0u},
      {40, 99, 0xffu, 0xffffffffu},  // limits beyond the state records are clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lights);
    auto gc = newContext(c.lights, c.planes);
    __glMarkAllDirty(gc.get());
    for (const GLDirtyState* d : {&gc->state.pendingDirty, &gc->state.accumulatedDirty}) {
      EXPECT_EQ(d->words[kGLDirtyLightIndex], c.lightIndex);
      EXPECT_EQ(d->words[kGLDirtyClipPlanes], c.planeWord);
      for (int i = 0; i < 32; ++i)
        EXPECT_EQ(d->words[i], (c.lightIndex >> i) & 1 ? ~0u : 0u) << "light " << i;
      // The light index and clip plane words are left out of this list because the limits shape
      // them; they are compared on their own above.
      for (int w : {32, 33, 34, 35, 36, 39, 40}) EXPECT_EQ(d->words[w], ~0u) << w;
      EXPECT_EQ(d->unitMask, 0xffffffffffffull);
      for (uint64_t uw : d->unitWords) EXPECT_EQ(uw, ~0ull);
    }
  }
}

TEST(DirtyUnits, EnabledTargetFollowsPrecedenceAndMarksOnlyChanges) {
  auto gc = newContext();
  GLTextureUnitState& tu = gc->state.textureUnits[5];
  GLDirtyState& p = gc->state.pendingDirty;
  // The enable bytes have no entry for "none", so a target's byte sits at its value minus one.
  tu.targetEnables[kGLTarget2D - 1] = 1;
  tu.targetEnables[kGLTargetCubeMap - 1] = 1;
  __glUpdateUnitEnabledTarget(gc.get(), 5);
  EXPECT_EQ(tu.enabledTarget, kGLTargetCubeMap);
  EXPECT_EQ(p.unitWords[5], kGLUnitSource);
  EXPECT_EQ(gc->state.enabledTargetUnits, 1ull << 5);

  p = GLDirtyState{};
  __glUpdateUnitEnabledTarget(gc.get(), 5);  // nothing changed
  EXPECT_EQ(p.unitMask, 0u);

  tu.targetEnables[kGLTargetCubeMap - 1] = 0;
  __glUpdateUnitEnabledTarget(gc.get(), 5);
  // The 2D enable was set all along beneath the cube map, so clearing the cube map changes the
  // winner and marks the unit again.
  EXPECT_EQ(tu.enabledTarget, kGLTarget2D);
  EXPECT_EQ(p.unitWords[5], kGLUnitSource);

  tu.targetEnables[kGLTarget2D - 1] = 0;
  tu.targetEnables[kGLTarget3D - 1] = 1;
  tu.targetEnables[kGLTargetRectangle - 1] = 1;
  tu.targetEnables[kGLTarget1D - 1] = 1;
  __glUpdateUnitEnabledTarget(gc.get(), 5);
  EXPECT_EQ(tu.enabledTarget, kGLTarget3D);

  for (uint8_t& e : tu.targetEnables) e = 0;
  __glUpdateUnitEnabledTarget(gc.get(), 5);
  EXPECT_EQ(tu.enabledTarget, kGLTargetNone);
  EXPECT_EQ(gc->state.enabledTargetUnits, 0u);
  __glUpdateUnitEnabledTarget(gc.get(), 48);  // outside the units: ignored
}

TEST(DirtyUnits, ClearingAStageMarksOnlyUnitsThatSampled) {
  auto gc = newContext();
  gc->state.textureUnits[2].samplerTargets[kGLStageFragment] = kGLTarget2D;
  gc->state.textureUnits[9].samplerTargets[kGLStageFragment] = kGLTargetCubeMap;
  gc->state.textureUnits[4].samplerTargets[kGLStageVertex] = kGLTarget2D;
  __glClearFragmentSamplerUnits(gc.get());
  const GLDirtyState& p = gc->state.pendingDirty;
  EXPECT_EQ(p.unitMask, (1ull << 2) | (1ull << 9));
  EXPECT_EQ(p.unitWords[2], kGLUnitSource);
  EXPECT_EQ(gc->state.textureUnits[9].samplerTargets[kGLStageFragment], 0u);
  EXPECT_EQ(gc->state.textureUnits[4].samplerTargets[kGLStageVertex], kGLTarget2D);
  __glClearVertexSamplerUnits(gc.get());
  __glClearGeometrySamplerUnits(gc.get());
  // Marks add up in the pending block: the vertex clear contributes unit 4, and the geometry clear
  // nothing, as no unit had a geometry target.
  EXPECT_EQ(p.unitMask, (1ull << 2) | (1ull << 9) | (1ull << 4));
}

TEST(DirtyUnits, SamplerUpdatesLoadAValidStageAndMarkOnlyChanges) {
  auto gc = newContext();
  GLProgramObject program{};
  program.hasStage[kGLStageGeometry] = 1;
  program.samplerTargets[kGLStageGeometry][11] = kGLTarget3D;
  program.samplerTargets[kGLStageGeometry][40] = kGLTargetRectangle;
  gc->state.shading.currentProgram = &program;
  GLDirtyState& p = gc->state.pendingDirty;

  __glUpdateGeometrySamplerUnits(gc.get());  // the stage has not passed its check
  EXPECT_EQ(p.unitMask, 0u);

  gc->state.validation.stageValid[kGLStageGeometry] = 1;
  __glUpdateGeometrySamplerUnits(gc.get());
  EXPECT_EQ(p.unitMask, (1ull << 11) | (1ull << 40));
  EXPECT_EQ(p.unitWords[40], kGLUnitNewSampler);
  EXPECT_EQ(gc->state.textureUnits[40].samplerTargets[kGLStageGeometry], kGLTargetRectangle);

  p = GLDirtyState{};
  __glUpdateGeometrySamplerUnits(gc.get());  // same program: nothing
  EXPECT_EQ(p.unitMask, 0u);

  // The program is edited in place, so the update has to compare each unit's loaded target with
  // the program's: unit 11 differs, while unit 40 still matches and stays unmarked.
  program.samplerTargets[kGLStageGeometry][11] = kGLTargetNone;
  __glUpdateGeometrySamplerUnits(gc.get());
  EXPECT_EQ(p.unitMask, 1ull << 11);
  EXPECT_EQ(p.unitWords[11], kGLUnitSource);  // going back to none marks the source only

  gc->state.shading.currentProgram = nullptr;  // no source: the stage is cleared
  __glUpdateGeometrySamplerUnits(gc.get());
  EXPECT_EQ(gc->state.textureUnits[40].samplerTargets[kGLStageGeometry], 0u);
  // Unit 40 has been clean since the reset above, so this mark can come only from clearing the
  // stage.
  EXPECT_EQ(p.unitWords[40], kGLUnitSource);
}

}  // namespace
