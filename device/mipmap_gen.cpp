// Mipmap generation on the GPU (slot 74): the levels below the base level
// are built from it in the storage. The storage is re-allocated when it
// lacks the levels; a texture attached to the bound framebuffer then gets
// its new view bound where the old one was. Any failure leaves the levels
// non-resident, so the GL side generates them in software.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/tex_image.h"
#include "device/tex_upload.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/texture_image.h"
#include "hwlayer/mipmaps.h"
#include "hwlayer/views.h"
#include "pixel/tex_format.h"
#include "context_access.h"

namespace {

using hwdev::hwOf;

constexpr uint32_t kKind3D = 2, kKindCube = 3;
constexpr uint32_t kMipmapMode = 2;
constexpr uint32_t kCubeFaces = 6;

HwTexLevel* levelRecord(HwTexture* hw, uint32_t face, uint32_t level) {
  if (!hw || !hw->levels || face >= hw->recordFaces || level >= hw->recordLevels) return nullptr;
  return hw->levels[face] ? &hw->levels[face][level] : nullptr;
}


uint32_t faceCountOf(const GLTextureObject* texture, const HwTexture* hw) {
  return std::min(texture->allocatedFaces, hw->recordFaces);
}

// Levels from..to as a mask; both below 32.
uint32_t levelBits(uint32_t from, uint32_t to) {
  uint32_t mask = 0;
  for (uint32_t l = from; l <= to; ++l) mask |= 1u << l;
  return mask;
}

// Whether any view of the texture's levels 0..last is a bound draw target,
// and whether one is a read surface.
void boundViews(const HwContext* hwc, HwTexture* hw, uint32_t last, bool* draw, bool* read) {
  const HwTargetState& t = hwc->targets;
  auto check = [&](const HwResourceView* v) {
    if (!v) return;
    if (v == t.depth || std::find(std::begin(t.colour), std::end(t.colour), v) != std::end(t.colour))
      *draw = true;
    if (v == t.readColour || v == t.readDepth) *read = true;
  };
  for (uint32_t f = 0; f < hw->recordFaces; ++f)
    for (uint32_t l = 0; l <= last && l < hw->recordLevels; ++l) {
      HwTexLevel* r = levelRecord(hw, f, l);
      if (!r) continue;
      check(r->levelView);
      for (uint32_t z = 0; r->slices && z < r->sliceCount; ++z) check(r->slices[z].view);
    }
}

// After the storage was replaced: the attachment of the draw framebuffer
// that names the texture gets the new view of its level bound again where
// the old one was bound.
void rebindViews(GLContext* gc, HwContext* hwc, GLTextureObject* texture, HwTexture* hw, bool draw,
                 bool read) {
  const GLFramebufferObject* fb = gc->drawFramebuffer;
  uint32_t index = 0, face = 0;
  int32_t level = 0, layer = 0;
  bool layered = false;
  for (int i = 0; fb && i < kGLAttachments; ++i) {
    const GLAttachment& a = fb->attachments[i];
    if (a.type == GL_TEXTURE && a.name == texture->name) {
      index = uint32_t(i);
      level = a.level;
      face = a.face;
      layer = a.layer;
      layered = a.layered != 0;
      break;
    }
  }
  if (level < 0 || layer < 0) return;
  HwTexLevel* whole = levelRecord(hw, 0, uint32_t(level));
  HwTexLevel* own = levelRecord(hw, face, uint32_t(level));
  HwResourceView* view = whole ? whole->levelView : nullptr;
  if (!layered && own && own->slices && uint32_t(layer) < own->sliceCount &&
      own->slices[layer].view)
    view = own->slices[layer].view;
  if (!view) return;
  HwTargetState& t = hwc->targets;
  if (hw->usage & kHwTexUsageColour) {
    if (draw && index < kHwColourTargets) __glQ7ExcSetColorTarget(hwc, view, index);
    if (read)
      __glQ7ExcSetReadSurfaces(hwc, t.readYInverted, t.readInteger, t.readStencilInDepth, view,
                               t.readDepth, t.readStencil);
  } else if (hw->usage & kHwTexUsageDepth) {
    if (draw) __glQ7ExcSetDepthTarget(hwc, view);
    if (read)
      __glQ7ExcSetReadSurfaces(hwc, t.readYInverted, t.readInteger, t.readStencilInDepth,
                               t.readColour, view, t.readStencil);
  }
}

// The base level's content into the storage when it is not there yet.
bool uploadBase(GLContext* gc, HwContext* hwc, GLTextureObject* texture, HwTexture* hw,
                uint32_t base) {
  const bool volume = texture->targetIndex == kKind3D;
  const uint32_t faces = volume ? 1 : std::min(faceCountOf(texture, hw), hw->faceCount);
  for (uint32_t f = 0; f < faces; ++f) {
    if (__glQ7ExcLevelResident(hw, f, base)) continue;
    const bool ok = volume ? __glQ7ExcFlushStagedVolume(gc, hwc, texture, nullptr, base)
                           : __glQ7ExcFlushStagedLevel(gc, hwc, texture, nullptr, f, base);
    if (!ok) {
      hw->residentMasks[f] &= ~(1u << base);
      return false;
    }
    __glQ7ExcReleaseCpuCopy(gc, texture, f, base);
    hw->residentMasks[f] |= 1u << base;
  }
  return true;
}

bool generate(GLContext* gc, HwContext* hwc, GLTextureObject* texture, HwTexture* hw, uint32_t F,
              uint32_t B, uint32_t E) {
  for (uint32_t l = B + 1; l <= E; ++l) __glQ7ExcUpdateLevelRecord(gc, hwc, texture, F, l, false);

  const GLTextureImage* baseImage = __glQ7ExcTextureImage(texture, F, B);
  if (!baseImage || !baseImage->format) return false;
  // A cube map's faces must share the base size.
  if (texture->targetIndex == kKindCube)
    for (uint32_t f = 0; f < texture->allocatedFaces; ++f) {
      const GLTextureImage* i = __glQ7ExcTextureImage(texture, f, B);
      if (!i || i->width != baseImage->width || i->height != baseImage->height) return false;
    }

  if (!__glQ7ExcReadBackTexLevel(gc, texture, B)) return false;

  bool boundDraw = false, boundRead = false;
  if (hw->storage && gc->drawFramebuffer && gc->drawFramebuffer->name != 0)
    boundViews(hwc, hw, E, &boundDraw, &boundRead);

  const uint32_t formatId = baseImage->format->id;
  if (__glQ7ExcTextureNeedsRealloc(hwc, texture, formatId, int32_t(E))) {
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, texture, formatId, int32_t(E))) return false;
    if (boundDraw || boundRead) rebindViews(gc, hwc, texture, hw, boundDraw, boundRead);
  }
  if (!hw->storage || E >= hw->levelCount) return false;

  if (!uploadBase(gc, hwc, texture, hw, B)) return false;

  HwResourceView* view = hw->samplingView;
  if (!view) return false;
  const uint32_t slices = view->sliceCount;
  view->subresource = B;
  view->viewLevels = E - B + 1;
  if (view->viewKind == kCilKindCube) view->sliceCount = slices * kCubeFaces;
  const CilMipmapRequest request = {view, kMipmapMode};
  const int32_t status = cilGenerateMipmaps(&hwc->head.device, &request);
  view->sliceCount = slices;
  // The view's descriptor follows the levels it now reads.
  cilBuildShaderResourceView(&hwc->head.device, view);
  return status == 0;
}

}  // namespace

uint32_t __glQ7ExcGenerateMipmaps(GLContext* gc, GLTextureObject* texture, uint32_t face,
                                  int32_t lastLevel) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  if (!hwc || !hw || !hw->residentMasks) return 0;
  const uint32_t B = texture->params.baseLevel < 0 ? 0 : uint32_t(texture->params.baseLevel);
  if (lastLevel < 0 || lastLevel >= 32 || uint32_t(lastLevel) < B || face >= hw->recordFaces)
    return 0;
  const uint32_t E = uint32_t(lastLevel);
  if (generate(gc, hwc, texture, hw, face, B, E)) {
    if (E > B)
      for (uint32_t f = 0; f < faceCountOf(texture, hw); ++f) hw->residentMasks[f] |= levelBits(B + 1, E);
    return 1;
  }
  if (E > B)
    for (uint32_t f = 0; f < hw->recordFaces; ++f) hw->residentMasks[f] &= ~levelBits(B + 1, E);
  return 0;
}
