// The texture-unit half of the state translation. Per dirty unit the
// texture's storage is made current and its sampling view bound to the unit,
// the sampler translated and the emission's unit masks raised; the shader
// sampler slots of the stages then follow the views of their units (for the
// hazard tracking of the resources they read), the pixel stage's cube-map
// and coordinate-replace masks are rebuilt and the user clip planes the
// hardware clips against are brought up to date.
#include "device/texture_units.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cmath>

#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/sampler_translate.h"
#include "device/tex_draw_hooks.h"
#include "device/tex_upload.h"
#include "device/shared_bindings.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/matrix.h"
#include "gl/texture_image.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/target_slots.h"
#include "pixel/tex_format.h"
#include "platform/appprofile.h"

namespace {

constexpr uint32_t kKind3D = 2;
constexpr uint32_t kKindCube = 3;
constexpr uint32_t kKindRectangle = 4;
constexpr uint32_t kKindBuffer = 7;
constexpr uint32_t kAppSampledTargetCopy = 91;
constexpr uint32_t kStageVertex = 0, kStageGeometry = 1, kStagePixel = 2;
constexpr uint32_t kStageSlots = kHwStageTextureSlots;

// Unit-word bits by what they change.
constexpr uint64_t kStorageBits = kGLUnitImages | kGLUnitMinFilter | kGLUnitBaseLevel |
                                  kGLUnitMaxLevel;
constexpr uint64_t kWrapBits = kGLUnitWrapS | kGLUnitWrapT | kGLUnitWrapR;
constexpr uint64_t kSamplerBits = 0x3FDBF00000016ull;
constexpr uint64_t kSamplerTranslateBits = 0x3FDBF00000014ull;
constexpr uint64_t kSwizzleBits = __glDirtyBitRange(kGLUnitSwizzleR, kGLUnitSwizzleRGBA);
constexpr uint32_t kRasterSeamlessCube = 1u << 30;  // rasterBits byte 3 bit 6

constexpr uint32_t kPixelImageUnitTargets = 1u << 5;
constexpr uint32_t kVertexImageImmediateLayout = 1u << 4;
constexpr uint64_t kImmediateLayoutBit = 1u << 6;

template <typename Fn>
void forEachBit64(uint64_t mask, Fn&& fn) {
  for (; mask; mask &= mask - 1) fn(uint32_t(std::countr_zero(mask)));
}

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

CilResourceFences* fencesOf(const HwResourceView* v) {
  return v && v->resource ? v->resource->bindingBlock : nullptr;
}

uint32_t baseLevelOf(const GLTextureObject* t) {
  return t->params.baseLevel < 0 ? 0 : uint32_t(t->params.baseLevel);
}
uint32_t baseFormatOf(const GLTextureObject* t) {
  const GLTextureImage* image = __glQ7ExcTextureImage(t, 0, baseLevelOf(t));
  return image && image->format ? image->format->id : kHwNoTexFormat;
}

// ---- unit views --------------------------------------------------------------------

// The target-slot column of the view's sub-resource.
uint32_t columnOf(const HwResourceView* view) {
  const CilResource* r = view->resource;
  if (!r || !r->subresources || view->subresource >= r->subresourceCount) return 0;
  return (r->subresources[view->subresource].stateBits & kCilSubAllocationMask) >>
         kCilSubAllocationShift;
}

void countUnitUse(const HwResourceView* view) {
  CilResource* r = view ? view->resource : nullptr;
  if (!r || !r->meta) return;
  HwSharedBindingGuard guard;
  ++r->meta->useCount;
}

// Drops the unit's binding of its view; the last binding of the resource
// releases its target slot (the descriptor stays cached).
void releaseUnitView(HwContext* hwc, uint32_t unit) {
  HwResourceView*& bound = hwc->emit.resources.views[unit];
  HwResourceView* view = bound;
  bound = nullptr;
  CilResource* r = view ? view->resource : nullptr;
  if (!r || !r->meta) return;
  HwSharedBindingGuard guard;
  if (r->meta->useCount == 0) return;
  if (--r->meta->useCount == 0) cilReleaseTargetBinding(&hwc->head.device, r, columnOf(view));
}

// The unit's texture storage made current and its view bound.
void bindUnitTexture(GLContext* gc, HwContext* hwc, uint32_t unit, GLTextureObject* t) {
  HwUnitTranslationState& s = hwc->unitTranslation;
  EmitDirtyState& e = hwc->emit.dirty;
  const uint32_t base = baseLevelOf(t);
  if (t->targetIndex == kKindRectangle && unit < kHwRectangleSizeUnits) {
    const GLTextureImage* image = __glQ7ExcTextureImage(t, 0, base);
    const float w = image && image->width > 0 ? float(image->width) : 1.0f;
    const float h = image && image->height > 0 ? float(image->height) : 1.0f;
    float* c = s.rectangleSizes[unit];
    c[0] = 1.0f / w;
    c[1] = 1.0f / h;
    c[2] = 0.0f;
    c[3] = 1.0f;
    e.pixelStageBits |= kEmitStageConstants;
    s.rectangleSizeLines |= uint64_t(1) << unit;
  }

  const uint32_t format = baseFormatOf(t);
  if (__glQ7ExcTextureNeedsRealloc(hwc, t, format, t->lastLevel))
    __glQ7ExcAllocTextureStorage(gc, hwc, t, format, t->lastLevel);
  if (__glQ7ExcTextureMissingLevels(hwc, t)) {
    if (t->targetIndex == kKind3D)
      __glQ7ExcUploadPendingVolumeLevels(gc, hwc, t);
    else
      __glQ7ExcUploadPendingLevels(gc, hwc, t);
  }

  HwTexture* hw = t->hwTexture;
  HwResourceView* view = hw ? hw->samplingView : nullptr;
  if (view && t->targetIndex != kKindBuffer)
    view->srv.descriptor[5] = (view->srv.descriptor[5] & ~0xFu) | (base & 0xF);

  // One application samples the textures it renders into from a copy.
  if (view && applicationCode(hwc) == kAppSampledTargetCopy &&
      __glQ7ExcIsTextureBoundAsTarget(gc, t)) {
    __glQ7ExcPrepareSampledTexture(gc, hwc, t, format, t->lastLevel);
    if (hw->samplingCopyView) view = hw->samplingCopyView;
  }

  if (view != hwc->emit.resources.views[unit]) {
    releaseUnitView(hwc, unit);
    hwc->emit.resources.views[unit] = view;
    countUnitUse(view);
  }
  e.unitResourceMask |= uint64_t(1) << unit;
}

bool clampsToBorder(uint32_t wrap) { return wrap == GL_CLAMP || wrap == GL_CLAMP_TO_BORDER; }

void translateUnit(GLContext* gc, HwContext* hwc, uint32_t u, uint64_t U) {
  GLTextureUnitState& tu = gc->state.textureUnits[u];
  GLTextureObject* t = gc->textures.bindings[u].resolved;
  EmitDirtyState& e = hwc->emit.dirty;
  HwUnitTranslationState& s = hwc->unitTranslation;
  const uint64_t bit = uint64_t(1) << u;

  if (t && (U & kStorageBits)) {
    bindUnitTexture(gc, hwc, u, t);
  } else if (!t && (U & kGLUnitImages)) {
    releaseUnitView(hwc, u);
    e.unitResourceMask |= bit;
  }

  const bool cubeReseam = t && t->targetIndex == kKindCube && (e.rasterBits & kRasterSeamlessCube);
  if (t && ((U & kSamplerBits) || cubeReseam)) {
    HwUnitSamplerState& sampler = hwc->unitSamplers[u];
    if (U & kWrapBits) {
      const GLTextureParams& p = tu.effectiveParams;
      sampler.clampFlag = clampsToBorder(p.wrapS) || clampsToBorder(p.wrapT) || clampsToBorder(p.wrapR);
    }
    if ((U & kSamplerTranslateBits) || ((U & kGLUnitImages) && sampler.clampFlag) || cubeReseam) {
      __glQ7ExcTranslateSampler(gc, hwc, u, t, &sampler, U);
      e.unitSamplerMask |= bit;
    }
  }

  if (U & kSwizzleBits) e.unitResourceMask |= bit;
  if (u < 16) {
    const uint16_t ubit = uint16_t(1u << u);
    if (tu.resolvedTarget == kGLTargetCubeMap)
      s.unitTargetMask |= ubit;
    else
      s.unitTargetMask &= uint16_t(~ubit);
  }
  if (U & kGLUnitCoordReplace) e.unitValidateMask |= bit;
}

// ---- coordinate replacement ------------------------------------------------------

bool hasStage(const GLProgramObject* p, int stage) { return p && p->hasStage[stage]; }

void setMaskBit(uint32_t& mask, uint32_t n, bool on) {
  if (on)
    mask |= 1u << n;
  else
    mask &= ~(1u << n);
}

// The hardware mask has one bit for each of units 0-15.
void buildCoordReplaceMask(GLContext* gc, HwContext* hwc) {
  const uint64_t validate = hwc->emit.dirty.unitValidateMask;
  uint32_t& mask = hwc->translated.coordReplaceMask;
  const GLProgramObject* program = gc->state.shading.currentProgram;
  if (hasStage(program, kGLStageFragment)) {
    for (uint32_t slot = 0; slot < kStageSlots; ++slot) {
      const uint32_t unit = program->samplerBindings[slot];
      if (unit >= 16 || !(validate >> unit & 1)) continue;
      setMaskBit(mask, unit, gc->textures.units[unit].env.coordReplace != 0);
    }
    return;
  }
  const bool sprites = hwc->translated.pixelState.modes[kHwPixelStateR29] & 1;
  for (uint32_t units = uint32_t(validate & 0xFFFF); units; units &= units - 1) {
    const uint32_t u = uint32_t(std::countr_zero(units));
    const bool on = gc->textures.units[u].env.coordReplace != 0;
    // Smooth points and sprites keep the point texture's bit.
    if (u == 15 && sprites && (mask & kHwSpecialTextureSlot)) continue;
    setMaskBit(mask, u, on);
  }
}

// ---- shader sampler slots ------------------------------------------------------------

// Whether another slot of any stage still binds a view of the resource.
bool resourceStillBound(const HwContext* hwc, const CilResource* r) {
  for (const auto& stage : hwc->stageTextures)
    for (const HwResourceView* v : stage)
      if (v && v->resource == r) return true;
  return false;
}

void unbindSlot(HwContext* hwc, uint32_t stage, uint32_t slot) {
  HwResourceView*& entry = hwc->stageTextures[stage][slot];
  HwResourceView* view = entry;
  if (!view) return;
  entry = nullptr;
  HwUnitTranslationState& s = hwc->unitTranslation;
  const uint16_t keep = uint16_t(~(1u << slot));
  s.slotFenceMask[stage] &= keep;
  s.slotWaitMask[stage] &= keep;
  // The resource's last slot binding releases its fence record.
  CilResourceFences* fences = fencesOf(view);
  if (fences && !resourceStillBound(hwc, view->resource))
    cilMarkResourceUse(&hwc->head.device, fences, 0);
}

// The unit a stage's slot reads: through the GLSL program's map when the
// stage runs one; a pixel slot without one is its own unit when that unit
// has a target enabled. kHwTranslatedUnits for none.
uint32_t unitOfSlot(const GLContext* gc, uint32_t stage, uint32_t slot) {
  const GLProgramObject* program = gc->state.shading.currentProgram;
  switch (stage) {
    case kStageVertex:
      return hasStage(program, kGLStageVertex) ? program->samplerBindings[16 + slot]
                                               : kHwTranslatedUnits;
    case kStageGeometry:
      return hasStage(program, kGLStageGeometry) ? program->samplerBindings[32 + slot]
                                                 : kHwTranslatedUnits;
    default:
      if (hasStage(program, kGLStageFragment)) return program->samplerBindings[slot];
      return (gc->state.enabledTargetUnits >> slot & 1) ? slot : kHwTranslatedUnits;
  }
}

void bindSlot(GLContext* gc, HwContext* hwc, uint32_t stage, uint32_t slot) {
  const uint32_t unit = unitOfSlot(gc, stage, slot);
  if (unit >= kHwTranslatedUnits) return;
  HwResourceView* view = hwc->emit.resources.views[unit];
  if (!view) return;
  hwc->stageTextures[stage][slot] = view;
  const CilResourceFences* fences = fencesOf(view);
  if (!fences) return;
  HwUnitTranslationState& s = hwc->unitTranslation;
  s.slotFenceMask[stage] |= uint16_t(1u << slot);
  if (fences->readTracked || fences->writeTracked) s.slotWaitMask[stage] |= uint16_t(1u << slot);
}

void rebindSamplerSlots(GLContext* gc, HwContext* hwc) {
  const GLValidationState& v = gc->state.validation;
  const uint64_t changed = v.changedSamplerSlots | v.samplerSlotChanges |
                           hwc->unitTranslation.releasedSlots;
  hwc->unitTranslation.releasedSlots = 0;
  EmitDirtyState& e = hwc->emit.dirty;
  e.pixelUnitHazardSlots |= uint16_t(changed);
  e.vertexUnitHazardSlots |= uint16_t(changed >> 16);
  e.geometryUnitHazardSlots |= uint16_t(changed >> 32);
  forEachBit64(changed & 0xFFFFFFFFFFFFull, [&](uint32_t n) {
    const uint32_t stage = n < 16 ? kStagePixel : n < 32 ? kStageVertex : kStageGeometry;
    const uint32_t slot = n % 16;
    unbindSlot(hwc, stage, slot);
    bindSlot(gc, hwc, stage, slot);
    // The stage tables write the slots of the units marked: the unit the
    // slot reads now is marked, so that its entries are written again.
    const uint32_t unit = unitOfSlot(gc, stage, slot);
    if (unit < kEmitUnits) {
      const uint64_t bit = uint64_t(1) << unit;
      e.unitResourceMask |= bit;
      e.unitSamplerMask |= bit;
      e.unitValidateMask |= bit;
    }
  });
}

inline constexpr uint32_t kStageResourcesMade = 1u << 16;

// The emission's per-stage resource records: whether the stage reads
// textures, the unit of each slot and the highest slot that names one. A
// GLSL stage reads through its program's map; the fixed-function and
// assembly pixel stage samples unit i through slot i for the units with a
// target enabled; other vertex and geometry stages read none.
void refreshStageResources(GLContext* gc, HwContext* hwc) {
  const GLProgramObject* program = gc->state.shading.currentProgram;
  hwc->unitTranslation.stageResourcesUnits =
      program ? 0 : (uint32_t(gc->state.enabledTargetUnits) & 0xFFFF) | kStageResourcesMade;
  static constexpr int kGLStageOf[3] = {kGLStageVertex, kGLStageGeometry, kGLStageFragment};
  static constexpr uint32_t kFirstBinding[3] = {16, 32, 0};
  for (uint32_t stage = 0; stage < 3; ++stage) {
    EmitStageResources& r = hwc->emit.resources.stages[stage];
    r.highestSlot = -1;
    if (hasStage(program, kGLStageOf[stage])) {
      r.present = r.hasMap = 1;
      for (uint32_t slot = 0; slot < kStageSlots; ++slot) {
        const uint32_t unit = program->samplerBindings[kFirstBinding[stage] + slot];
        r.unitOfSlot[slot] = unit < kEmitUnits ? uint8_t(unit) : kEmitNoUnit;
        if (unit < kEmitUnits) r.highestSlot = int32_t(slot);
      }
    } else {
      r.present = stage == kStagePixel;
      r.hasMap = 0;
      const uint32_t units = uint32_t(gc->state.enabledTargetUnits) & 0xFFFF;
      if (r.present && units) r.highestSlot = 31 - std::countl_zero(units);
    }
  }
}

// ---- clip planes ---------------------------------------------------------------------

bool samePlane(const float* a, const float* b) {
  for (int i = 0; i < 4; ++i)
    if (!(a[i] == b[i])) return false;  // NaN counts as different
  return true;
}

void writeClipPlanes(GLContext* gc, HwContext* hwc) {
  HwTranslatedState& t = hwc->translated;
  const GLClipPlaneState& clip = gc->state.clip;
  const uint32_t planes = t.clipConstantDirty & ((1u << kHwClipPlaneImages) - 1);
  if (!(clip.enabledMask & ((1u << kHwClipPlaneImages) - 1)) || !planes) return;
  const uint32_t mode = hwc->draw.vertexMode;
  GLMatrix* projection = gc->matrices.projectionStack.top;
  forEachBit64(planes, [&](uint32_t p) {
    float plane[4];
    const float* eye = clip.eyePlanes[p];
    // Vertex programs hand over clip-space positions.
    if ((mode == kStageModeLegacy || mode == kStageModeArb) && projection) {
      __glTransformByInverse(gc, plane, eye, projection, false);
    } else {
      for (int i = 0; i < 4; ++i) plane[i] = eye[i];
    }
    HwClipPlaneImage& image = hwc->unitTranslation.clipPlanes[p];
    if (samePlane(plane, image.plane)) return;
    for (int i = 0; i < 4; ++i) image.plane[i] = plane[i];
    image.word = 0;
    hwc->shaderValidation.clipPlaneChanged |= uint16_t(3u << (2 * p + 1));
  });
  t.clipConstantDirty = 0;
}

bool immediateLayoutOn(const GLContext* gc) {
  return (gc->imm.immLayoutBits & kImmediateLayoutBit) != 0;
}

// Whether the tail would change nothing: no unit, released view or sampler
// slot marked, no coordinate-replace unit to validate, no clip constant to
// write, the masks equal to their images, and, without a GLSL program, the
// stage resource records made from the same enabled units. A GLSL program's
// slot map is not compared here, so with one the tail always runs.
bool unitTailUnchanged(const GLContext* gc, const HwContext* hwc) {
  if (gc->state.shading.currentProgram) return false;
  const GLValidationState& v = gc->state.validation;
  const HwUnitTranslationState& s = hwc->unitTranslation;
  const HwTranslatedState& t = hwc->translated;
  const uint64_t marks = (gc->state.pendingDirty.unitMask & kEmitAllUnits) | s.releasedUnits |
                         v.changedSamplerSlots | v.samplerSlotChanges | s.releasedSlots |
                         hwc->emit.dirty.unitValidateMask;
  const uint32_t planes = (1u << kHwClipPlaneImages) - 1;
  const bool clipWrite = (gc->state.clip.enabledMask & planes) && (t.clipConstantDirty & planes);
  const bool layout =
      (hwc->shaderValidation.vertexImageBytes[1] & kHwVertexImageImmediateLayout) != 0;
  const uint32_t units = (uint32_t(gc->state.enabledTargetUnits) & 0xFFFF) | kStageResourcesMade;
  const uint32_t differences = (uint16_t(t.coordReplaceMask) ^ s.coordReplaceStored) |
                               (s.unitTargetMask ^ s.unitTargetImage) |
                               (units ^ s.stageResourcesUnits);
  return !marks && !clipWrite && layout == immediateLayoutOn(gc) && !differences;
}

// Out of line: the unchanged case above needs none of its registers.
[[gnu::noinline]] void translateUnitsAndSlots(GLContext* gc, HwContext* hwc) {
  const GLDirtyState& d = gc->state.pendingDirty;
  HwUnitTranslationState& s = hwc->unitTranslation;
  forEachBit64(d.unitMask & kEmitAllUnits, [&](uint32_t u) { translateUnit(gc, hwc, u, d.unitWords[u]); });
  // Units that lost their view to a storage made again (by this
  // translation or since the last) take the new one. A pass can remake
  // storage again; the passes are bounded.
  for (uint32_t pass = 0; s.releasedUnits && pass < kHwTranslatedUnits; ++pass) {
    const uint64_t released = s.releasedUnits;
    s.releasedUnits = 0;
    forEachBit64(released, [&](uint32_t u) {
      if (!hwc->emit.resources.views[u]) translateUnit(gc, hwc, u, kGLUnitImages);
    });
  }
  s.releasedUnits = 0;
  buildCoordReplaceMask(gc, hwc);
  rebindSamplerSlots(gc, hwc);
  refreshStageResources(gc, hwc);

  if (s.unitTargetMask != s.unitTargetImage) {
    s.unitTargetImage = s.unitTargetMask;
    hwc->draw.pixelImageChanged |= kPixelImageUnitTargets;
  }
  const uint16_t replace = uint16_t(hwc->translated.coordReplaceMask);
  if (replace != s.coordReplaceStored) {
    s.coordReplaceStored = replace;
    s.coordReplaceChanged = 1;
  }

  writeClipPlanes(gc, hwc);

  uint8_t& second = hwc->shaderValidation.vertexImageBytes[1];
  const bool layout = immediateLayoutOn(gc);
  if (layout != ((second & kHwVertexImageImmediateLayout) != 0)) {
    second = uint8_t(layout ? second | kHwVertexImageImmediateLayout
                            : second & ~kHwVertexImageImmediateLayout);
    hwc->translated.vertexImageChanged |= kVertexImageImmediateLayout;
  }
}

}  // namespace

void __glQ7ExcTranslateTextureUnits(GLContext* gc, HwContext* hwc) {
  if (!gc || !hwc) return;
  // A state change outside the units (a depth toggle) reaches this tail on
  // every validation; with nothing of its own changed it returns here.
  if (!unitTailUnchanged(gc, hwc)) translateUnitsAndSlots(gc, hwc);
}

void __glQ7ExcReleaseTextureBindings(HwContext* hwc, const HwTexture* hw) {
  if (!hwc || !hw) return;
  auto owned = [hw](const HwResourceView* v) {
    return v && (v == hw->samplingView || v == hw->samplingCopyView);
  };
  for (uint32_t u = 0; u < kHwTranslatedUnits; ++u) {
    if (!owned(hwc->emit.resources.views[u])) continue;
    releaseUnitView(hwc, u);
    hwc->emit.dirty.unitResourceMask |= uint64_t(1) << u;
    hwc->unitTranslation.releasedUnits |= uint64_t(1) << u;
  }
  static constexpr uint32_t kChangeBitOfStage[3] = {16, 32, 0};  // vertex, geometry, pixel
  for (uint32_t stage = 0; stage < 3; ++stage)
    for (uint32_t slot = 0; slot < kStageSlots; ++slot) {
      if (!owned(hwc->stageTextures[stage][slot])) continue;
      unbindSlot(hwc, stage, slot);
      hwc->unitTranslation.releasedSlots |= uint64_t(1) << (kChangeBitOfStage[stage] + slot);
    }
}
