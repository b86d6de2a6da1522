// The fixed-function fragment emulation block of a hardware context: its
// creation and tear-down, the texture-environment key handlers of the
// non-combine modes and the coordinate-layout setters.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"

namespace {

using Entry = FfFragmentCacheEntry;

// One half of a handler result: the operation and the arguments it names
// (P previous, T texture, K constant); the arguments it does not name keep
// their values.
struct Half {
  uint8_t op;
  uint8_t count;
  uint8_t args[3];
};
constexpr uint8_t P = kFfSrcPrevious, T = kFfSrcTexture, K = kFfSrcConstant;
constexpr Half kPrev{kFfOpReplace, 1, {P}};
constexpr Half kTex{kFfOpReplace, 1, {T}};
constexpr Half kModTP{kFfOpModulate, 2, {T, P}};
constexpr Half kAddTP{kFfOpAdd, 2, {T, P}};
// With the usual interpolate order, a0 * a2 + a1 * (1 - a2), the arguments K, P, T give K * T + P
// * (1 - T), which is the GL_BLEND equation; swapping K and P would invert the blend.
constexpr Half kBlend{kFfOpInterpolate, 3, {K, P, T}};

// Colour and alpha half of GL_REPLACE, GL_MODULATE, GL_ADD, GL_BLEND and
// GL_DECAL.
struct Row {
  Half color, alpha;
};
using Table = Row[5];

// An alpha texture has no colour of its own, so the colour half passes the previous colour on in
// each row. GL_REPLACE takes the texture alpha, and the next three modes multiply the two alphas.
constexpr Table kAlpha = {{kPrev, kTex},
                          {kPrev, {kFfOpModulate, 2, {P, T}}},
                          {kPrev, {kFfOpModulate, 2, {P, T}}},
                          {kPrev, {kFfOpModulate, 2, {P, T}}},
                          {kPrev, kPrev}};
// Without texture alpha, each row keeps the previous alpha, and GL_DECAL comes out the same as
// GL_REPLACE.
constexpr Table kRgb = {{kTex, kPrev}, {kModTP, kPrev}, {kAddTP, kPrev}, {kBlend, kPrev}, {kTex, kPrev}};
// GL_ADD and GL_BLEND act on colour only; their alpha halves still multiply.
constexpr Table kRgba = {{kTex, kTex},
                         {kModTP, kModTP},
                         {kAddTP, kModTP},
                         {kBlend, kModTP},
                         {{kFfOpDecal, 2, {T, P}}, kPrev}};
// Intensity stands in for alpha as well, so this is the only table whose alpha half is added or
// interpolated together with the colour.
constexpr Table kIntensity = {{kTex, kTex}, {kModTP, kModTP}, {kAddTP, kAddTP}, {kBlend, kBlend}, {kPrev, kPrev}};
constexpr Table kLuminance = {{kTex, kPrev}, {kModTP, kPrev}, {kAddTP, kPrev}, {kBlend, kPrev}, {kPrev, kPrev}};
constexpr Table kLuminanceAlpha = {{kTex, kTex}, {kModTP, kModTP}, {kAddTP, kModTP}, {kBlend, kModTP}, {kPrev, kPrev}};

// The returned index must follow the row order of the tables above. A mode without a row, such as
// GL_COMBINE, gives -1, and apply then leaves the key as it was.
int rowOf(uint32_t mode) {
  switch (mode) {
    case GL_REPLACE: return 0;
    case GL_MODULATE: return 1;
    case GL_ADD: return 2;
    case GL_BLEND: return 3;
    case GL_DECAL: return 4;
    default: return -1;
  }
}

void apply(const Table& table, FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit) {
  const int row = rowOf(mode);
  if (row < 0 || unit >= kFfUnitCount) return;
  FfTexEnvKey& k = slots[unit].env;
  const Half& c = table[row].color;
  const Half& a = table[row].alpha;
  k.colorOp = c.op;
  // A count below three leaves the later arguments from the earlier mode. Going from GL_BLEND to
  // GL_REPLACE on an RGB texture sets colorArg0 to T, while colorArg1 stays P and colorArg2 stays
  // T.
  if (c.count > 0) k.colorArg0 = c.args[0];
  if (c.count > 1) k.colorArg1 = c.args[1];
  if (c.count > 2) k.colorArg2 = c.args[2];
  k.alphaOp = a.op;
  if (a.count > 0) k.alphaArg0 = a.args[0];
  if (a.count > 1) k.alphaArg1 = a.args[1];
  if (a.count > 2) k.alphaArg2 = a.args[2];
}

}  // namespace

void __glQ7ExcSetTexEnvKeyAlpha(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kAlpha, s, mode, unit);
}
void __glQ7ExcSetTexEnvKeyRgb(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kRgb, s, mode, unit);
}
void __glQ7ExcSetTexEnvKeyRgba(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kRgba, s, mode, unit);
}
void __glQ7ExcSetTexEnvKeyIntensity(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kIntensity, s, mode, unit);
}
void __glQ7ExcSetTexEnvKeyLuminance(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kLuminance, s, mode, unit);
}
void __glQ7ExcSetTexEnvKeyLuminanceAlpha(FfFragmentUnitSlot* s, uint32_t mode, uint32_t unit) {
  apply(kLuminanceAlpha, s, mode, unit);
}

void __glQ7ExcSetFragmentTexCoordSizesKey(GLContext*, FfFragmentState* fs, uint32_t value) {
  // Only the bits under the mask are replaced; stray bits of value are dropped and the other bits
  // of the word survive. The state is marked dirty even when the layout is unchanged.
  fs->key.coordLayout = (fs->key.coordLayout & ~kFfUnitFieldsMask) | (value & kFfUnitFieldsMask);
  fs->dirty = 1;
}

void __glQ7ExcResetFragmentTexCoordSizesKey(GLContext* gc, FfFragmentState* fs) {
  __glQ7ExcSetFragmentTexCoordSizesKey(gc, fs, kFfCoordLayoutAllFour);
}

// The names the program-mode code calls the two setters by.
void __glQ7ExcSetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* fs, uint32_t targets) {
  __glQ7ExcSetFragmentTexCoordSizesKey(gc, fs, targets);
}
void __glQ7ExcResetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* fs) {
  __glQ7ExcResetFragmentTexCoordSizesKey(gc, fs);
}

uint32_t __glQ7ExcInitFfFragmentState(GLContext* gc, HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  // The work buffer and the program cache, with nothing left on failure.
  if (!__glQ7ExcInitFfFragmentCache(hwc)) return 0;
  f.key = {};
  f.constants = &hwc->fragmentConstantFile;
  // The mask points at the first dirty word of the shared constant file, so a bit set through it
  // is seen by users of that file. One word covers slots 0 to 31, which the shift for the helper
  // slot relies on.
  f.constantMask = &hwc->fragmentConstantFile.dirty[0];
  static constexpr float kHelpers[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  std::memcpy(f.constants->slots[kFfFragmentSlotHelpers], kHelpers, sizeof kHelpers);
  *f.constantMask |= 1u << kFfFragmentSlotHelpers;
  // Changing the file is not enough: the stage flag has to be raised as well to announce new
  // constants.
  hwc->fragmentStageDirty |= kFfStageConstantsChanged;
  f.dirty = 1;
  f.stagedMask = kFfStagedEnvColors;
  // The staged colours are zeroed before the clamp call gets the state, so it starts from defined
  // values.
  std::memset(f.stagedEnvColors, 0, sizeof f.stagedEnvColors);
  __glQ7ExcClampFfColorConstants(gc, &f);
  f.accumCode = 0;
  return 1;
}

void __glQ7ExcFreeFfFragmentState(GLContext*, HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  // The test reads through f.current, so it has to run before the cache is freed. A pixel shader
  // bound by something else is left alone.
  if (f.current && hwc->shaderValidation.boundPixel == f.current->shader)
    hwc->shaderValidation.boundPixel = nullptr;
  __glQ7ExcFreeFfFragmentCache(hwc);
}
