// Dirty-state tracking: marking, marking everything, and the texture-unit
// target bookkeeping that re-marks units when their sampling source changes.
#include "gl/dirty.h"

#include <algorithm>
#include <iterator>

#include "gl/context.h"
#include "gl/core_state.h"

namespace {

// The limits come from the device; never mark more than the blocks and the
// state records hold.
int lightCount(const GLContext* gc) {
  // A negative limit becomes 0, which makes every light number out of range for
  // __glMarkLightDirty.
  return std::clamp(gc->limits.maxLights, 0, kGLMaxLightRecords);
}

int clipPlaneCount(const GLContext* gc) {
  return std::clamp(gc->limits.maxClipPlanes, 0, kGLMaxClipPlaneRecords);
}

// Fills one dirty block as if everything had changed. The loop sets whole words first; the
// clip-plane and light-index words are then written with exact values, so this order must stay or
// the loop would overwrite them.
void markAll(GLDirtyState& block, uint32_t planeBits, int lights) {
  for (int w = kGLDirtySummaryWord; w < kGLDirtyWordCount; ++w) block.words[w] = ~0u;
  // The plane bits go into both halves of the word: 6 planes give planeBits 0x3F and the word
  // 0x003F003F. More than 16 planes would make the halves overlap.
  block.words[kGLDirtyClipPlanes] = planeBits | (planeBits << 16);
  block.unitMask = kGLAllUnits;
  std::fill(std::begin(block.unitWords), std::end(block.unitWords), ~0ull);
  // The index is rebuilt from zero so that lights beyond the device limit stay unmarked; 8 lights
  // leave 0xFF.
  block.words[kGLDirtyLightIndex] = 0;
  for (int i = 0; i < lights; ++i) {
    block.words[kGLDirtyLights + i] = ~0u;
    block.words[kGLDirtyLightIndex] |= 1u << i;
  }
}

void clearSamplerUnits(GLContext* gc, int stage) {
  for (int u = 0; u < kGLTextureUnits; ++u) {
    uint32_t& target = gc->state.textureUnits[u].samplerTargets[stage];
    // A unit this stage does not sample is skipped, so repeated clears mark nothing new.
    if (target == kGLTargetNone) continue;
    target = kGLTargetNone;
    __glMarkUnitDirty(gc, u, kGLUnitSource);
  }
}

// The per-unit targets a stage's samplers use now, or null when the stage
// has no usable source.
const uint32_t* samplerSource(const GLContext* gc, int stage) {
  const GLShadingState& sh = gc->state.shading;
  const GLProgramObject* program = sh.currentProgram;
  const bool hasStage = program && program->hasStage[stage];
  // A stage that is present but not valid falls through. For fragments, hasStage then also blocks
  // the ARB path below, so the result is null and the assembly program does not take over.
  if (hasStage && gc->state.validation.stageValid[stage]) return program->samplerTargets[stage];
  // Without a GLSL fragment stage an active ARB fragment program samples.
  if (stage == kGLStageFragment && !hasStage && gc->state.enables.fragmentProgramARB &&
      sh.fragmentProgramARBActive)
    return sh.fragmentProgramARBTargets;
  return nullptr;
}

// Brings the stored targets of one stage in line with its current source and marks just the units
// that differ. The source array is read for kGLTextureUnits entries.
void updateSamplerUnits(GLContext* gc, int stage) {
  const uint32_t* source = samplerSource(gc, stage);
  if (!source) {
    clearSamplerUnits(gc, stage);
    return;
  }
  for (int u = 0; u < kGLTextureUnits; ++u) {
    uint32_t& target = gc->state.textureUnits[u].samplerTargets[stage];
    if (target == source[u]) continue;
    target = source[u];
    // A unit that starts sampling sends its images, format and parameters.
    __glMarkUnitDirty(gc, u, target != kGLTargetNone ? kGLUnitNewSampler : kGLUnitSource);
  }
}

}  // namespace

// Marks at three levels: the light's own word, its bit in the index and the summary bit. Light 3
// sets index bit 0x8. Out-of-range lights are ignored without an error.
void __glMarkLightDirty(GLContext* gc, int light, uint32_t bits) {
  if (light < 0 || light >= lightCount(gc)) return;
  GLDirtyState& d = gc->state.pendingDirty;
  d.words[kGLDirtyLights + light] |= bits;
  d.words[kGLDirtyLightIndex] |= 1u << light;
  d.words[kGLDirtySummaryWord] |= kGLSummaryLights;
}

// Sets the unit's bits, its place in unitMask and the summary bit together, so a reader starting
// from the summary can find the unit. The 1ull keeps the shift 64 bits wide.
void __glMarkUnitDirty(GLContext* gc, int unit, uint64_t bits) {
  if (unit < 0 || unit >= kGLTextureUnits) return;
  GLDirtyState& d = gc->state.pendingDirty;
  d.unitWords[unit] |= bits;
  d.unitMask |= 1ull << unit;
  d.words[kGLDirtySummaryWord] |= kGLSummaryUnits;
}

// Writes to accumulatedDirty, whereas the light and unit marks above go to pendingDirty.
void __glMarkPixelDirty(GLContext* gc, uint32_t bits) {
  GLDirtyState& d = gc->state.accumulatedDirty;
  d.words[kGLDirtyPixel] |= bits;
  d.words[kGLDirtySummaryWord] |= kGLSummaryPixel;
}

void __glMarkAllDirty(GLContext* gc) {
  // A count of 0 gives no bits and 6 gives 0x3F.
  const uint32_t planeBits = (1u << clipPlaneCount(gc)) - 1;
  const int lights = lightCount(gc);
  markAll(gc->state.pendingDirty, planeBits, lights);
  markAll(gc->state.accumulatedDirty, planeBits, lights);
}

void __glUpdateUnitEnabledTarget(GLContext* gc, int unit) {
  if (unit < 0 || unit >= kGLTextureUnits) return;
  GLTextureUnitState& tu = gc->state.textureUnits[unit];
  // Precedence of the fixed-function targets when several are enabled.
  static constexpr uint32_t kOrder[] = {kGLTargetCubeMap, kGLTarget3D, kGLTargetRectangle,
                                        kGLTarget2D, kGLTarget1D};
  uint32_t target = kGLTargetNone;
  for (uint32_t t : kOrder) {
    // Target values start at 1 because 0 cannot index this array, hence t - 1.
    if (tu.targetEnables[t - 1]) {
      target = t;
      break;
    }
  }
  // The mask is refreshed on each call, even when the chosen target is unchanged.
  if (target != kGLTargetNone)
    gc->state.enabledTargetUnits |= 1ull << unit;
  else
    gc->state.enabledTargetUnits &= ~(1ull << unit);
  // The comparison needs the old target, so it comes before the store. With cube map and 2D both
  // enabled, cube map wins; disabling 2D then changes nothing and marks nothing.
  if (target != tu.enabledTarget) __glMarkUnitDirty(gc, unit, kGLUnitSource);
  tu.enabledTarget = target;
}

void __glClearVertexSamplerUnits(GLContext* gc) { clearSamplerUnits(gc, kGLStageVertex); }
void __glClearGeometrySamplerUnits(GLContext* gc) { clearSamplerUnits(gc, kGLStageGeometry); }
void __glClearFragmentSamplerUnits(GLContext* gc) { clearSamplerUnits(gc, kGLStageFragment); }

// The update forms may fall back to clearing when samplerSource returns null; the clear forms
// above do so regardless of the current program.
void __glUpdateVertexSamplerUnits(GLContext* gc) { updateSamplerUnits(gc, kGLStageVertex); }
void __glUpdateGeometrySamplerUnits(GLContext* gc) { updateSamplerUnits(gc, kGLStageGeometry); }
void __glUpdateFragmentSamplerUnits(GLContext* gc) { updateSamplerUnits(gc, kGLStageFragment); }
