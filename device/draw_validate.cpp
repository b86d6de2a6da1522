// The validation hook (device slot 30): turns the marked dirty words into the
// fixed-function keys and constants, the constants of the bound programs and,
// last, the hardware register images. It writes nothing into the command
// buffer. The marked words are cleared by the caller after it returns.
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cstring>

#include "device/draw_steps.h"
#include "device/ffx_arb.h"
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/texture_image.h"

namespace {

inline constexpr uint32_t kProgramWord = 40;
inline constexpr uint32_t kTexEnvKeyBits = 0x7FFFE000;  // unit word bits 13-30
inline constexpr uint32_t kTexGenBits = 0x1FE0;
inline constexpr uint32_t kFfUnitMask = (1u << kFfUnits) - 1;
// A new texture on the unit, or a new base format of the one there.
inline constexpr uint64_t kTextureChanged = kGLUnitSource | kGLUnitFormat;

struct Validation {
  GLContext* gc;
  HwContext* hwc;
  GLDirtyState& marked;
  FfVertexState* vk;
  FfFragmentState* fk;
  bool lighting;
  // Any of words 34 to 38 or a fixed-function unit is marked: without one
  // no key setter or constant updater has work.
  bool fixedWords;
};

bool fixedFunctionWordsMarked(const GLDirtyState& p) {
  return (p.words[34] | p.words[35] | p.words[36] | p.words[37] | p.words[38]) != 0 ||
         (p.unitMask & kFfUnitMask) != 0;
}

FfArbProgram* boundArbProgram(GLContext* gc, uint32_t target) {
  GLProgramARB* p = gc->programsARB.bound[target];
  return p ? p->hwProgram : nullptr;
}

GLTextureObject* unitTexture(GLContext* gc, uint32_t unit) {
  const GLTextureUnitState& tu = gc->state.textureUnits[unit];
  const uint32_t target = tu.enabledTarget;
  if (target == kGLTargetNone || target > uint32_t(kGLTextureTargetSlots)) return nullptr;
  // A unit whose texture is incomplete is off, as in a fresh context: only
  // the texture the unit resolved to reaches the keys.
  if (tu.resolvedTarget != target) return nullptr;
  return gc->textures.bindings[unit].textures[target - 1];
}

// The base format of the base-level image (the texture's recorded one when
// that image does not exist).
bool isDepthTexture(const GLTextureObject* t) {
  const uint32_t level = t->params.baseLevel < 0 ? 0 : uint32_t(t->params.baseLevel);
  const bool image = t->images && t->allocatedFaces > 0 && level < t->allocatedLevels && t->images[0];
  const uint32_t format = image ? t->images[0][level].baseInternalFormat : t->baseInternalFormat;
  return format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL;
}

// A depth texture's handler follows GL_DEPTH_TEXTURE_MODE; a cleared handler
// makes the next choice take the mode as it is now.
void clearDepthHandler(GLTextureObject* t) {
  if (t->hwTexture && isDepthTexture(t)) t->hwTexture->texEnvHandler = nullptr;
}

bool hasHandler(const GLTextureObject* t) { return t->hwTexture && t->hwTexture->texEnvHandler; }

// Bit 55 of the unit's environment key: the unit's texture compares depths.
void setDepthCompareBit(Validation& v, uint32_t unit) {
  const uint32_t on =
      v.gc->state.textureUnits[unit].effectiveParams.compareMode == GL_COMPARE_R_TO_TEXTURE;
  FfTexEnvKey& k = v.fk->key.units[unit].env;
  if (k.depthCompare == on) return;
  k.depthCompare = on;
  v.fk->dirty = 1;
}

void setUserClipBit(Validation& v, bool markChange) {
  const uint32_t want = v.gc->state.clip.enabledMask ? 1 : 0;
  if (v.vk->key.userClip == want) return;
  v.vk->key.userClip = want;
  if (markChange) v.vk->dirty = 1;
}

void incrementalKeys(Validation& v, uint32_t fragmentMode) {
  GLContext* gc = v.gc;
  GLDirtyState& p = v.marked;
  const uint32_t w34 = p.words[34], w35 = p.words[35], w36 = p.words[36];
  const uint32_t w37 = p.words[37], w38 = p.words[38];
  if (w34 & 0x000000FF) {
    __glQ7ExcSetFogSourceKey(gc, v.vk);
    if (fragmentMode == kStageModeFixed) __glQ7ExcSetVertexFogKey(gc, v.vk);
    __glQ7ExcSetFogKey(gc, v.fk);
  }
  if ((w34 & 0x00000700) && v.lighting) __glQ7ExcSetLitFacesKey(gc, v.vk);
  if (w34 & 0x80000800) __glQ7ExcSetPointModeKey(gc, v.vk);
  if (w34 & 0x7F800000) __glQ7ExcSetPointAttenuationKey(gc, v.vk, w34);
  if (w35 & 0x1) {
    p.unitWords[0] |= 0x1;
    p.unitMask |= 1;
    p.words[kGLDirtySummaryWord] |= 0x200;
  }
  if (w35 & 0x18) __glQ7ExcSetNormalizeKey(gc, v.vk);
  if (w35 & 0x2000) {
    __glQ7ExcSetSecondaryColorKey(gc, v.vk);
    __glQ7ExcSetColorSumKey(gc, v.hwc);
  }
  if (w36 & 0x2) {
    __glQ7ExcSetLightingKey(gc, v.vk);
    __glQ7ExcSetColorSumKey(gc, v.hwc);
  } else if (w36 && v.lighting) {
    __glQ7ExcSetLightModelKey(gc, v.vk, w36);
    if (w36 & 0x20) __glQ7ExcSetColorSumKey(gc, v.hwc);
  }
  if (w37 && v.lighting) __glQ7ExcSetLightKey(gc, v.vk);
  if (w38) setUserClipBit(v, true);

  // Only the fixed-function units reach the setters.
  for (uint64_t units = p.unitMask & kFfUnitMask; units; units &= units - 1) {
    const uint32_t u = uint32_t(std::countr_zero(units));
    uint64_t U = p.unitWords[u];
    GLTextureObject* t = unitTexture(gc, u);
    if (t) {
      if (U & kGLUnitDepthTextureMode) clearDepthHandler(t);
      // The handler is chosen again only for a new texture or format, or
      // after it was cleared; a non-combine environment is then rebuilt whole.
      if ((U & kTextureChanged) || !hasHandler(t)) {
        __glQ7ExcSelectTexEnvHandler(gc, t);
        if (gc->textures.units[u].env.mode != GL_COMBINE) {
          __glQ7ExcBuildTexEnvKey(gc, v.hwc, t, U | kGLUnitEnvMode, u);
          U &= ~uint64_t(kTexEnvKeyBits);
        }
      }
      if (U & kTexEnvKeyBits) __glQ7ExcBuildTexEnvKey(gc, v.hwc, t, U, u);
      if (U & (kTextureChanged | kGLUnitCompareMode)) setDepthCompareBit(v, u);
      if (U & kTexGenBits) __glQ7ExcSetTexGenKey(gc, v.vk, U, u);
    } else if (U & kTexGenBits) {
      __glQ7ExcSetTexGenKey(gc, v.vk, U, u);
    }
    if (U & 0x8) __glQ7ExcSetTexUnitVertexKey(gc, v.vk, u);
    if (U & 0x1) {
      if (fragmentMode == kStageModeFixed || fragmentMode == kStageModeLegacy)
        __glQ7ExcSetTexCoordOutputKey(gc, v.vk, u);
      __glQ7ExcSetTextureUnitKey(gc, v.hwc, t, u);
    }
  }
}

void rebuildKeys(Validation& v, uint32_t fragmentMode) {
  GLContext* gc = v.gc;
  setUserClipBit(v, false);
  __glQ7ExcSetFogSourceKey(gc, v.vk);
  if (fragmentMode == kStageModeFixed) __glQ7ExcSetVertexFogKey(gc, v.vk);
  __glQ7ExcSetFogKey(gc, v.fk);
  __glQ7ExcSetPointModeKey(gc, v.vk);
  __glQ7ExcSetPointAttenuationKey(gc, v.vk, 0x10000000);
  __glQ7ExcSetNormalizeKey(gc, v.vk);
  __glQ7ExcSetSecondaryColorKey(gc, v.vk);
  __glQ7ExcSetColorSumKey(gc, v.hwc);
  __glQ7ExcSetLightingKey(gc, v.vk);
  for (uint32_t u = 0; u < kFfUnits; ++u) {
    GLTextureObject* t = unitTexture(gc, u);
    if (t) {
      clearDepthHandler(t);
      __glQ7ExcSelectTexEnvHandler(gc, t);
      __glQ7ExcBuildTexEnvKey(gc, v.hwc, t, kGLUnitEnvMode, u);
      setDepthCompareBit(v, u);
    }
    __glQ7ExcSetTexGenKey(gc, v.vk, kTexGenBits, u);
    __glQ7ExcSetTexUnitVertexKey(gc, v.vk, u);
    if (fragmentMode == kStageModeFixed || fragmentMode == kStageModeLegacy)
      __glQ7ExcSetTexCoordOutputKey(gc, v.vk, u);
    __glQ7ExcSetTextureUnitKey(gc, v.hwc, t, u);
  }
}

// The keys were not kept while both stages were programmable: rebuild them;
// otherwise run the setters of the marked words, when any is marked.
void buildKeys(Validation& v) {
  const HwDrawState& d = v.hwc->draw;
  if (d.prevVertexMode != kStageModeFixed && d.prevFragmentMode != kStageModeFixed)
    rebuildKeys(v, d.fragmentMode);
  else if (v.fixedWords)
    incrementalKeys(v, d.fragmentMode);
}

// Whether buildKeys has anything to do, asked before the call.
bool keysToBuild(const Validation& v) {
  const HwDrawState& d = v.hwc->draw;
  return v.fixedWords ||
         (d.prevVertexMode != kStageModeFixed && d.prevFragmentMode != kStageModeFixed);
}

void markedVertexConstants(Validation& v) {
  GLContext* gc = v.gc;
  const GLDirtyState& p = v.marked;
  const uint32_t w34 = p.words[34], w35 = p.words[35], w36 = p.words[36], w37 = p.words[37];
  if (w34 & 0x000000FF) __glQ7ExcUpdateFfFogConstants(gc, v.vk);
  if (w34 & 0x7F800000) __glQ7ExcUpdateFfPointConstants(gc, v.vk, w34);
  if (w35 & 0x2) __glQ7ExcUpdateFfMatrixConstants(gc, v.vk);
  if (w35 & 0x4) __glQ7ExcMarkFfMatrixDirty(gc, v.vk);
  if ((w36 & 0x2) && v.lighting) __glQ7ExcUpdateFfLightConstants(gc, v.vk);
  if (w36 & 0x4) __glQ7ExcUpdateFfSceneConstants(gc, v.vk);
  if (w36 & 0xFC0) __glQ7ExcUpdateFfMaterialConstants(gc, v.vk, w36);
  if (w36 & 0x3F000) __glQ7ExcUpdateFfLightModelConstants(gc, v.vk, w36);
  if (w37 && v.lighting) __glQ7ExcUpdateFfLightConstants(gc, v.vk);
  for (uint64_t units = p.unitMask & kFfUnitMask; units; units &= units - 1) {
    const uint32_t u = uint32_t(std::countr_zero(units));
    const uint64_t U = p.unitWords[u];
    if (U & kTexGenBits) __glQ7ExcUpdateFfTexGenConstants(gc, v.vk, U, u);
    if (U & 0x8) __glQ7ExcUpdateFfTexMatrixConstants(gc, v.vk, u);
  }
}

void markedFragmentConstants(Validation& v) {
  GLContext* gc = v.gc;
  const GLDirtyState& p = v.marked;
  if (p.words[34] & 0x000000FF) __glQ7ExcClampFfColorConstants(gc, v.fk);
  const bool clamp = gc->state.colorBuffer.effectiveClampFragment != 0;
  for (uint64_t units = p.unitMask & kFfUnitMask; units; units &= units - 1) {
    const uint32_t u = uint32_t(std::countr_zero(units));
    if (!(p.unitWords[u] & 0x4000)) continue;
    float colour[4];
    for (int c = 0; c < 4; ++c) {
      const float x = gc->textures.units[u].env.color[c];
      colour[c] = clamp ? (x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x) : x;
    }
    std::memcpy(v.fk->stagedEnvColors[u], colour, sizeof colour);
    v.fk->stagedMask |= 1u << u;
  }
}

// The updates the marked words ask for, then the derived transforms and
// the staged fragment constants, which other writers leave pending too.
void vertexConstants(Validation& v) {
  GLContext* gc = v.gc;
  if (v.fixedWords) markedVertexConstants(v);
  if (v.vk->recompute) __glQ7ExcUpdateFfTransformConstants(gc, v.vk);
}

void fragmentConstants(Validation& v) {
  if (v.fixedWords) markedFragmentConstants(v);
  if (v.fk->stagedMask) __glQ7ExcWriteFfFragmentConstants(v.hwc);
}

void glslConstants(Validation& v, uint32_t programWord) {
  GLProgramObject* program = v.gc->state.shading.currentProgram;
  if (!program || (programWord & 0x8000)) return;
  __glQ7ExcUpdateBuiltinUniforms(v.gc, v.hwc, program);
  __glQ7ExcBindProgramUniformBuffers(v.gc, v.hwc, program);
}

// A constant file with changed slots sends its stage's constants with the
// next emission, whichever writer changed them. A GLSL stage reads no file:
// its changes wait for the stage's next program of another kind.
void markChangedConstantFiles(HwContext* hwc) {
  // The 16 changed words, read in place.
  const auto changed = [](const FfConstantFile& f) {
    static_assert(sizeof f.dirty == 16 * sizeof(uint32_t));
    const uint32_t* w = f.dirty;
    return ((w[0] | w[1] | w[2] | w[3]) | (w[4] | w[5] | w[6] | w[7]) |
            (w[8] | w[9] | w[10] | w[11]) | (w[12] | w[13] | w[14] | w[15])) != 0;
  };
  EmitDirtyState& e = hwc->emit.dirty;
  const HwDrawState& d = hwc->draw;
  if (d.vertexMode != kStageModeGlsl && changed(hwc->vertexConstantFile))
    e.vertexStageBits |= kEmitStageConstants;
  if (d.fragmentMode != kStageModeGlsl && changed(hwc->fragmentConstantFile))
    e.pixelStageBits |= kEmitStageConstants;
  hwc->vertexStageDirty &= ~kFfStageConstantsChanged;
  hwc->fragmentStageDirty &= ~kFfStageConstantsChanged;
}

}  // namespace

uint32_t __glQ7ExcValidate(GLContext* gc) {
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  if (!hwc) return 0;
  GLDirtyState& marked = gc->state.pendingDirty;
  const uint32_t w40 = marked.words[kProgramWord];
  if (w40) __glQ7ExcValidateProgramModes(gc, w40);

  const bool lighting = gc->state.enables.lighting != 0;
  const bool fixedWords = fixedFunctionWordsMarked(marked);
  Validation v{gc, hwc, marked, &hwc->ffVertex, &hwc->ffFragment, lighting, fixedWords};
  const HwDrawState& d = hwc->draw;
  bool glslDone = false;
  switch (d.vertexMode) {
    case kStageModeFixed:
      if (keysToBuild(v)) buildKeys(v);
      vertexConstants(v);
      break;
    case kStageModeLegacy:
      if (!(w40 & 0x1800))
        __glQ7ExcUpdateVertexShaderConstantsEXT(
            gc, hwc, gc->vertexShaderEXT.bound ? gc->vertexShaderEXT.bound->writer : nullptr);
      break;
    case kStageModeArb:
      if (!(w40 & 0x11)) __glQ7ExcUpdateStateConstants(gc, hwc, boundArbProgram(gc, 0));
      break;
    case kStageModeGlsl:
      glslConstants(v, w40);
      glslDone = true;
      break;
    default:
      break;
  }
  switch (d.fragmentMode) {
    case kStageModeFixed:
      if (d.vertexMode != kStageModeFixed && keysToBuild(v)) buildKeys(v);
      fragmentConstants(v);
      break;
    case kStageModeLegacy:
      if (!(w40 & 0x6000)) __glQ7ExcUpdateFragmentShaderConstantsATI(gc, hwc, nullptr);
      break;
    case kStageModeArb:
      if (!(w40 & 0x28)) __glQ7ExcUpdateStateConstants(gc, hwc, boundArbProgram(gc, 1));
      break;
    case kStageModeGlsl:
      if (!glslDone) glslConstants(v, w40);
      break;
    default:
      break;
  }
  markChangedConstantFiles(hwc);
  __glQ7ExcTranslateState(gc);
  return 0;
}
