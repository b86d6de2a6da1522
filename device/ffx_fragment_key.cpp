// The fixed-function fragment key setters the draw validation runs (fog,
// colour sum, texture units and their environments) and the fragment
// constant updaters (fog constants, the staged constant write).
#include <GL/gl.h>
#include <GL/glext.h>

#include "device/draw_state.h"
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/texture_image.h"

namespace {

// Change bits of a unit's state word. Each per-argument group is three adjacent bits, so argument
// i is tested with the group's base shifted left by i: RGB source 2 is 0x20000 << 2 = 0x80000,
// just below the alpha source group at 0x100000.
constexpr uint32_t kEnvChanged = 0x2000;
constexpr uint32_t kCombineAlphaChanged = 0x8000;
constexpr uint32_t kCombineRgbChanged = 0x10000;
constexpr uint32_t kSourceRgbChanged = 0x20000;      // three bits, arguments 0-2
constexpr uint32_t kSourceAlphaChanged = 0x100000;   // three bits
constexpr uint32_t kOperandRgbChanged = 0x800000;    // three bits
constexpr uint32_t kOperandAlphaChanged = 0x4000000; // three bits
constexpr uint32_t kRgbScaleChanged = 0x20000000;
constexpr uint32_t kAlphaScaleChanged = 0x40000000;
// The environment bit joined with both scale bits; in combine mode the environment bit alone
// already makes buildCombine rewrite all its fields.
constexpr uint32_t kWholeUnitKey = 0x60002000;

// log2(e). The generated fog code raises 2 to a power, not e, so an exponent meant for e^x has to
// be multiplied by this first.
constexpr float kLog2E = 1.442695f;

uint32_t combineOp(uint32_t mode, bool alpha) {
  switch (mode) {
    case GL_REPLACE: return kFfOpReplace;
    case GL_MODULATE: return kFfOpModulate;
    case GL_ADD: return kFfOpAdd;
    case GL_ADD_SIGNED: return kFfOpAddSigned;
    case GL_SUBTRACT: return kFfOpSubtract;
    case GL_MODULATE_ADD_ATI: return kFfOpModulateAdd;
    case GL_INTERPOLATE: return kFfOpInterpolate;
    case GL_MODULATE_SIGNED_ADD_ATI: return kFfOpModulateSignedAdd;
    case GL_MODULATE_SUBTRACT_ATI: return kFfOpModulateSubtract;
    default: break;
  }
  // The dot products exist for the colour half only.
  if (alpha) return kFfOpNone;
  switch (mode) {
    case GL_DOT3_RGB: return kFfOpDot3Rgb;
    case GL_DOT3_RGBA: return kFfOpDot3Rgba;
    case GL_DOT3_RGB_EXT: return kFfOpDot3RgbExt;
    case GL_DOT3_RGBA_EXT: return kFfOpDot3RgbaExt;
    default: return kFfOpNone;
  }
}

uint32_t sourceCode(uint32_t source) {
  // The texture enums are consecutive, so GL_TEXTURE3 gives kFfSrcTexture0 + 3. This names a fixed
  // unit, while GL_TEXTURE below means the unit's own texture.
  if (source >= GL_TEXTURE0 && source <= GL_TEXTURE7) return kFfSrcTexture0 + (source - GL_TEXTURE0);
  switch (source) {
    case GL_PREVIOUS: return kFfSrcPrevious;
    case GL_TEXTURE: return kFfSrcTexture;
    case GL_CONSTANT: return kFfSrcConstant;
    // GL_PRIMARY_COLOR has no case of its own and ends up here together with any unknown source.
    default: return kFfSrcPrimary;
  }
}

uint32_t operandBits(uint32_t operand, bool alpha) {
  // An alpha argument reads alpha in any case, so only the complement has to be recorded; the
  // replicate bit matters to colour arguments alone.
  if (alpha) return operand == GL_ONE_MINUS_SRC_ALPHA ? kFfArgComplement : 0;
  switch (operand) {
    case GL_ONE_MINUS_SRC_COLOR: return kFfArgComplement;
    case GL_SRC_ALPHA: return kFfArgAlphaReplicate;
    case GL_ONE_MINUS_SRC_ALPHA: return kFfArgComplement | kFfArgAlphaReplicate;
    default: return 0;
  }
}

// The integer part of a scale, low three bits (GL keeps it at 1, 2 or 4).
uint32_t scaleCode(float scale) {
  // Written as a negated range test so that NaN, for which both comparisons are false, also gives
  // 0. It keeps the conversion below within range too: 4.0 gives 4, while 8.0 and -1.0 give 0.
  if (!(scale >= 0.0f && scale < 8.0f)) return 0;
  return uint32_t(scale) & 7;
}

uint32_t colorArg(const FfTexEnvKey& k, int i) {
  return i == 0 ? k.colorArg0 : i == 1 ? k.colorArg1 : k.colorArg2;
}
void setColorArg(FfTexEnvKey& k, int i, uint32_t v) {
  // Six bits per argument is the width the program generator unpacks, so wider values are cut
  // here.
  if (i == 0) k.colorArg0 = v & 0x3F;
  else if (i == 1) k.colorArg1 = v & 0x3F;
  else k.colorArg2 = v & 0x3F;
}
uint32_t alphaArg(const FfTexEnvKey& k, int i) {
  return i == 0 ? k.alphaArg0 : i == 1 ? k.alphaArg1 : k.alphaArg2;
}
void setAlphaArg(FfTexEnvKey& k, int i, uint32_t v) {
  if (i == 0) k.alphaArg0 = v & 0x3F;
  else if (i == 1) k.alphaArg1 = v & 0x3F;
  else k.alphaArg2 = v & 0x3F;
}

// The combine environment into the key: every field, or only those whose
// change bit is set; a source keeps its operand bits and an operand its
// source bits.
void buildCombine(const GLTexEnvState& env, FfTexEnvKey& k, uint64_t changed, bool all) {
  if (all || (changed & kCombineRgbChanged)) k.colorOp = combineOp(env.combineRGB, false);
  if (all || (changed & kCombineAlphaChanged)) k.alphaOp = combineOp(env.combineAlpha, true);
  // Source and operand share one six-bit argument, and each write preserves the other's part. The
  // order of the two therefore does not matter, and with all set both parts are replaced and
  // nothing old remains.
  for (int i = 0; i < 3; ++i) {
    if (all || (changed & (kSourceRgbChanged << i)))
      setColorArg(k, i, (colorArg(k, i) & ~kFfArgSourceMask) | sourceCode(env.sourceRGB[i]));
    if (all || (changed & (kSourceAlphaChanged << i)))
      setAlphaArg(k, i, (alphaArg(k, i) & ~kFfArgSourceMask) | sourceCode(env.sourceAlpha[i]));
    if (all || (changed & (kOperandRgbChanged << i)))
      setColorArg(k, i, (colorArg(k, i) & kFfArgSourceMask) | operandBits(env.operandRGB[i], false));
    if (all || (changed & (kOperandAlphaChanged << i)))
      setAlphaArg(k, i, (alphaArg(k, i) & kFfArgSourceMask) | operandBits(env.operandAlpha[i], true));
  }
  if (all || (changed & kRgbScaleChanged)) k.rgbScale = scaleCode(env.rgbScale);
  if (all || (changed & kAlphaScaleChanged)) k.alphaScale = scaleCode(env.alphaScale);
}

uint32_t baseFormatOf(const GLTextureObject* t) {
  // A negative base level is read as level 0, since the conversion to unsigned would otherwise
  // turn it into a huge index.
  const int32_t level = t->params.baseLevel < 0 ? 0 : t->params.baseLevel;
  if (const GLTextureImage* image = __glQ7ExcTextureImage(t, 0, uint32_t(level)))
    return image->baseInternalFormat;
  // Without an image at the base level, the format recorded on the texture object itself decides.
  return t->baseInternalFormat;
}

// The handler of a texture's base format; for depth formats the depth
// texture mode decides, and null keeps the handler already stored.
FfTexEnvHandler handlerFor(const GLTextureObject* t) {
  switch (baseFormatOf(t)) {
    case GL_RGBA: return __glQ7ExcSetTexEnvKeyRgba;
    case GL_RED:
    case GL_RG:
    case GL_RGB: return __glQ7ExcSetTexEnvKeyRgb;
    case GL_ALPHA: return __glQ7ExcSetTexEnvKeyAlpha;
    case GL_INTENSITY: return __glQ7ExcSetTexEnvKeyIntensity;
    case GL_LUMINANCE_ALPHA: return __glQ7ExcSetTexEnvKeyLuminanceAlpha;
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL:
      switch (t->params.depthTextureMode) {
        case GL_LUMINANCE: return __glQ7ExcSetTexEnvKeyLuminance;
        case GL_INTENSITY: return __glQ7ExcSetTexEnvKeyIntensity;
        case GL_ALPHA: return __glQ7ExcSetTexEnvKeyAlpha;
        case GL_RED: return __glQ7ExcSetTexEnvKeyRgb;
        default: return nullptr;
      }
    // Takes GL_LUMINANCE and every base format not listed above.
    default: return __glQ7ExcSetTexEnvKeyLuminance;
  }
}

void writeSlot(HwContext* hwc, FfFragmentState& f, uint32_t slot, const float v[4]) {
  // The value, its bit in the constant mask and the stage's dirty flag are updated together. The
  // mask has one bit per slot in 32 bits, so slot must stay below 32.
  for (int c = 0; c < 4; ++c) f.constants->slots[slot][c] = v[c];
  *f.constantMask |= 1u << slot;
  hwc->fragmentStageDirty |= kFfStageConstantsChanged;
}

}  // namespace

void __glQ7ExcSetFogKey(GLContext* gc, FfFragmentState* fs) {
  uint32_t& w = fs->key.targets;
  // The current mode is read back first because an unknown GL fog mode must leave the field as it
  // is; disabling fog overrides it.
  uint32_t mode = __glQ7ExcFragmentFogMode(fs->key);
  if (!gc->state.enables.fog) {
    mode = kFfFogOff;
  } else {
    switch (gc->state.fog.mode) {
      case GL_LINEAR: mode = kFfFogLinear; break;
      case GL_EXP: mode = kFfFogExp; break;
      case GL_EXP2: mode = kFfFogExp2; break;
      default: break;  // an unknown mode keeps the fog bits
    }
  }
  // The targets word also holds the unit targets and the colour sum bit, so only the fog field is
  // replaced.
  w = (w & ~kFfTargetWordFogMask) | mode << kFfTargetWordFogShift;
  fs->dirty = 1;
}

void __glQ7ExcSetColorSumKey(GLContext* gc, HwContext* hwc) {
  const GLEnableState& e = gc->state.enables;
  // Separate specular colour needs the fixed-function vertex lighting.
  const bool separate = e.lighting && !e.vertexProgramARB && !e.vertexShaderEXT &&
                        !gc->state.shading.currentProgram &&
                        gc->state.lighting.colorControl == GL_SEPARATE_SPECULAR_COLOR;
  FfFragmentState& f = hwc->ffFragment;
  // An enabled colour sum sets the bit by itself, even when a vertex program is active; only the
  // separate specular route depends on the conditions above.
  if (e.colorSum || separate)
    f.key.targets |= kFfTargetWordColorSum;
  else
    f.key.targets &= ~kFfTargetWordColorSum;
  f.dirty = 1;
}

void __glQ7ExcSelectTexEnvHandler(GLContext*, GLTextureObject* texture) {
  // The handler is cached on the hardware texture. Without one there is nowhere to keep it, and
  // __glQ7ExcBuildTexEnvKey works it out on each call.
  if (!texture || !texture->hwTexture) return;
  if (FfTexEnvHandler h = handlerFor(texture)) texture->hwTexture->texEnvHandler = h;
}

void __glQ7ExcBuildTexEnvKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                             uint64_t unitWord, uint32_t unit) {
  if (unit >= kFfUnitCount) return;
  FfFragmentState& f = hwc->ffFragment;
  const GLTexEnvState& env = gc->textures.units[unit].env;
  FfTexEnvKey& k = f.key.units[unit].env;
  // In combine mode only the fields named in unitWord are refreshed: 0x40000 rewrites just the
  // source of RGB argument 1. A switch into GL_COMBINE must therefore arrive with kEnvChanged, or
  // fields left by the former mode stay in the key.
  if (env.mode == GL_COMBINE) {
    buildCombine(env, k, unitWord, (unitWord & kEnvChanged) != 0);
  } else if (unitWord & kEnvChanged) {
    FfTexEnvHandler h = texture && texture->hwTexture ? texture->hwTexture->texEnvHandler : nullptr;
    // A texture without a stored handler is keyed by its format all the same.
    if (!h && texture) h = handlerFor(texture);
    // With no handler, as for a null texture, the operation and arguments already in the key stay;
    // the scales are still reset.
    if (h) h(f.key.units, env.mode, unit);
    // GL applies the RGB and alpha scales in combine mode only, so a scale left from an earlier
    // combine setup must not reach the other modes.
    k.rgbScale = 1;
    k.alphaScale = 1;
  }
  f.dirty = 1;
}

void __glQ7ExcSetTextureUnitKey(GLContext* gc, HwContext* hwc, GLTextureObject* texture,
                                uint32_t unit) {
  if (unit >= kFfUnitCount) return;
  FfFragmentState& f = hwc->ffFragment;
  const uint32_t target = gc->state.textureUnits[unit].enabledTarget;
  // Code 0 marks the unit as off, and the generator skips it. An enabled target without a texture,
  // or a value outside the known range, counts as off.
  const uint32_t code = texture && target >= kFfTarget1D && target <= kFfTargetRectangle ? target : 0;
  // Each unit owns three bits: for unit 2, bits 6 to 8 are cleared and target 3 is stored as 3 <<
  // 6 = 0xC0.
  f.key.targets = (f.key.targets & ~(7u << (3 * unit))) | code << (3 * unit);
  // A unit that is off gets a zeroed environment, so its leftover settings cannot make otherwise
  // equal keys differ.
  if (code)
    __glQ7ExcBuildTexEnvKey(gc, hwc, texture, kWholeUnitKey, unit);
  else
    f.key.units[unit].env = FfTexEnvKey{};
  f.dirty = 1;
}

void __glQ7ExcClampFfColorConstants(GLContext* gc, FfFragmentState* fs) {
  GLFogState& fog = gc->state.fog;
  const bool clamp = gc->state.colorBuffer.effectiveClampFragment != 0;
  for (int c = 0; c < 4; ++c) {
    const float x = fog.color[c];
    fs->stagedFogColor[c] = clamp ? (x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x) : x;
  }
  const float d = fog.density;
  float* p = fs->stagedFogParams;
  // Exponents are prepared for base 2: element 0 is multiplied by the squared fog coordinate for
  // GL_EXP2, element 2 by its absolute value for GL_EXP.
  p[0] = -(d * d * kLog2E);
  p[2] = -(d * kLog2E);
  // Linear fog is (end - f) / (end - start), stored as end * r and r. With start 10 and end 110, r
  // is 0.01 and the terms are 1.1 and 0.01, so f = 60 gives 1.1 - 0.6 = 0.5. Equal start and end
  // would divide by zero; the terms 1 and 0 then give a constant factor of 1, which is no fog.
  if (fog.end != fog.start) {
    const float r = 1.0f / (fog.end - fog.start);
    fog.scale = r;
    p[1] = r * fog.end;
    p[3] = r;
  } else {
    p[1] = 1.0f;
    p[3] = 0.0f;
  }
  // The values are only staged here; __glQ7ExcWriteFfFragmentConstants copies them into the
  // constant slots.
  fs->stagedMask |= kFfStagedFogColor | kFfStagedFogParams;
}

void __glQ7ExcWriteFfFragmentConstants(HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  // After a draw whose fragment mode was not fixed, the helper constants are written again and the
  // staged groups are marked pending whatever the mask held. This works because clearing the mask
  // leaves the staged values themselves in place.
  if (hwc->draw.prevFragmentMode != kStageModeFixed) {
    static constexpr float kHelpers[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    writeSlot(hwc, f, kFfFragmentSlotHelpers, kHelpers);
    f.stagedMask = kFfStagedEnvColors | kFfStagedFogColor | kFfStagedFogParams;
  }
  // The low mask bits stand for the units' environment colours, one bit and one slot per unit.
  for (uint32_t u = 0; u < kFfUnitCount; ++u)
    if (f.stagedMask & (1u << u)) writeSlot(hwc, f, kFfFragmentSlotEnvColor0 + u, f.stagedEnvColors[u]);
  if (f.stagedMask & kFfStagedFogColor) writeSlot(hwc, f, kFfFragmentSlotFogColor, f.stagedFogColor);
  if (f.stagedMask & kFfStagedFogParams) writeSlot(hwc, f, kFfFragmentSlotFogParams, f.stagedFogParams);
  // Cleared last, so the next call writes only what has been staged in the meantime, unless the
  // fragment mode has changed.
  f.stagedMask = 0;
}
