// Copies from the read buffer into texture levels: one procedure behind the
// five copy slots. The GPU path needs an identity pixel transfer (or an
// integer texture), storage that holds the level, and for a sub-image copy
// the level's current content in the storage first, so that the texels
// outside the copied rectangle survive. Depth-stencil copies whose formats
// keep stencil apart take a second blit into the stencil companion.
#include "device/copy_tex.h"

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
#include "gl/matrix.h"
#include "gl/objects.h"
#include "gl/texture_image.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_bind.h"
#include "pixel/tex_format.h"
#include "context_access.h"

namespace {

using hwdev::hwOf;

constexpr uint32_t kFormatL8A8 = 34;
// Option bits of the blit request: formats equal (the depth-stencil
// layouts) in the first byte; luminance-alpha destination and alpha fill in
// the third.
constexpr uint8_t kBlitFormatsEqual = 1u << 0;
constexpr uint8_t kBlitLuminanceAlpha = 1u << 3;
constexpr uint8_t kBlitAlphaFill = 1u << 6;

// How the slots differ.
enum class CopyKind { Image1D, Image2D, Sub1D, Sub2D, Sub3D };

struct CopyArgs {
  CopyKind kind;
  uint32_t face, level;
  int32_t x, y, width, height;
  int32_t xOffset, yOffset, zOffset;
};

bool definesImage(CopyKind k) { return k == CopyKind::Image1D || k == CopyKind::Image2D; }


bool combinedDepthStencil(uint32_t f) { return f == kHwFormatD24S8Packed || f == kHwFormatD32FS8; }

// Whether the pixel transfer leaves the values of a copy into an image of
// this base format unchanged; compared exactly, so a NaN counts as a change.
bool identityTransfer(const GLContext* gc, uint32_t baseFormat) {
  const GLPixelTransferState& t = gc->pixel.transfer;
  const bool depth = t.depthScale == 1.0f && t.depthBias == 0.0f;
  if (baseFormat == GL_DEPTH_COMPONENT) return depth;
  if (baseFormat == GL_DEPTH_STENCIL) return depth && t.indexShift == 0 && !t.mapStencil;
  const float scales[] = {t.redScale, t.greenScale, t.blueScale, t.alphaScale};
  const float biases[] = {t.redBias, t.greenBias, t.blueBias, t.alphaBias};
  for (int i = 0; i < 4; ++i)
    if (!(scales[i] == 1.0f) || !(biases[i] == 0.0f)) return false;
  const GLEnableState& e = gc->state.enables;
  if (t.mapColor || e.colorTable || e.convolution2D || e.separable2D ||
      e.postConvolutionColorTable || e.histogram || e.minmax)
    return false;
  const GLMatrix* colour = gc->matrices.colorStack.top;
  return colour && colour->matrix.matrixClass == kGLMatrixIdentity;
}

bool depthBase(uint32_t baseFormat) {
  return baseFormat == GL_DEPTH_COMPONENT || baseFormat == GL_DEPTH_STENCIL;
}

// The companion that holds a depth-stencil resource's stencil.
CilResource* stencilCompanion(const CilResource* r) {
  return r && r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// Whether a copy between these formats leaves the stencil behind, so that
// it needs a blit of its own.
bool needsStencilBlit(uint32_t source, uint32_t storage) {
  return (source == kHwFormatD24S8Packed && storage == kHwFormatD32FS8) ||
         (storage == kHwFormatD24S8Packed && source != kHwFormatD24S8Packed) ||
         (storage == kHwFormatD32FS8 && !combinedDepthStencil(source));
}

// Gives the bound colour targets the alpha-fill flag of an image just
// given storage, so that RGB rendering into it keeps alpha at one.
void matchTargetAlphaFill(HwContext* hwc, uint32_t alphaFill) {
  bool changed = false;
  for (HwResourceView* v : hwc->targets.colour)
    if (v && v->rt.alphaOne != alphaFill) {
      v->rt.alphaOne = alphaFill;
      changed = true;
    }
  if (changed) hwc->renderTargetDirty |= kHwRenderTargetDirtyBind;
}

int32_t copyInto(HwContext* hwc, CilBlitRequest* q, bool volume, const CilResource* storage) {
  HwDevice* device = &hwc->head.device;
  if (volume && device->options.Q7GDW_Enable3DTiling && (storage->flags & kCilFlagTiled3D)) {
    if (cilCopySubresourceRegion(device, q, nullptr) == 0) return 0;
    return cilCopySurfaceByCpu(device, q);
  }
  return cilBlt(device, q);
}

bool copyToTexture(GLContext* gc, GLTextureObject* texture, CopyArgs a) {
  HwContext* hwc = hwOf(gc);
  HwTexture* hw = texture ? texture->hwTexture : nullptr;
  GLTextureImage* image = __glQ7ExcTextureImage(texture, a.face, a.level);
  if (!hwc || !hw || !image || !image->format || a.level >= 32) return false;
  const uint32_t F = a.face, L = a.level;

  if (definesImage(a.kind)) {
    __glQ7ExcUpdateLevelRecord(gc, hwc, texture, F, L, false);
    a.width = image->width;
    a.height = a.kind == CopyKind::Image1D ? 1 : image->height;
  }
  uint32_t alphaFill = 0;
  __glQ7ExcNeedsAlphaFill(image, &alphaFill);

  // A refusal leaves the resident bit telling where the content is: in the
  // CPU copy when there is one, else (nothing to copy from) the storage.
  if (!__glIsIntegerFormat(image->internalFormat) && !identityTransfer(gc, image->baseInternalFormat)) {
    __glQ7ExcSetLevelResident(hw, F, L, image->storage == nullptr);
    return false;
  }

  const uint32_t formatId = image->format->id;
  if (L == 0 && __glQ7ExcTextureNeedsRealloc(hwc, texture, formatId, 0)) {
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, texture, formatId, 0)) {
      __glQ7ExcSetLevelResident(hw, F, 0, false);
      return false;
    }
    if (a.kind == CopyKind::Image2D) matchTargetAlphaFill(hwc, alphaFill);
  }
  if (!hw->storage || L >= hw->levelCount || F >= hw->faceCount) {
    __glQ7ExcSetLevelResident(hw, F, L, false);
    return false;
  }

  HwResourceView* read = depthBase(image->baseInternalFormat) ? hwc->targets.readDepth
                                                                : hwc->targets.readColour;
  if (!read || !read->resource) {
    __glQ7ExcSetLevelResident(hw, F, L, false);
    return false;
  }

  // A sub-image copy changes part of the level: its current content goes
  // to the storage first. The CPU copy is kept until the copy is done, so
  // that a failed blit still leaves the software path the whole level.
  bool uploaded = false;
  if (!definesImage(a.kind) && !__glQ7ExcLevelResident(hw, F, L)) {
    const bool ok = a.kind == CopyKind::Sub3D ? __glQ7ExcFlushStagedVolume(gc, hwc, texture, nullptr, L)
                                              : __glQ7ExcFlushStagedLevel(gc, hwc, texture, nullptr, F, L);
    if (!ok) {
      __glQ7ExcSetLevelResident(hw, F, L, false);
      return false;
    }
    uploaded = true;
  }

  CilBox source{}, dest{};
  if (__glQ7ExcClipCopyRect(read, hwc->targets.readYInverted != 0, a.xOffset, a.yOffset, a.x, a.y,
                            a.width, a.height, &source, &dest)) {
    CilResource* storage = hw->storage->resource;
    CilBlitRequest q = {};
    q.source = read->resource;
    q.dest = storage;
    q.sourceSubresource = read->subresource;
    q.destSubresource = L + F * hw->levelCount;
    q.subresourceCount = 1;
    q.sourceBox = source;
    q.destBox = dest;
    if (a.kind == CopyKind::Sub3D) {
      q.destBox.front = a.zOffset;
      q.destBox.back = a.zOffset + 1;
    }
    if (combinedDepthStencil(q.source->format) || combinedDepthStencil(storage->format))
      q.blitFlags |= kBlitFormatsEqual;
    if (alphaFill) q.drawFlags |= kBlitAlphaFill;
    if ((a.kind == CopyKind::Image2D || a.kind == CopyKind::Sub2D) && formatId == kFormatL8A8)
      q.drawFlags |= kBlitLuminanceAlpha;
    const uint32_t readFormat = q.source->format;
    if (copyInto(hwc, &q, a.kind == CopyKind::Sub3D, storage) != 0) {
      __glQ7ExcSetLevelResident(hw, F, L, false);
      return false;
    }
    if (needsStencilBlit(readFormat, storage->format)) {
      HwResourceView* stencil = hwc->targets.readStencil;
      CilResource* companion = stencilCompanion(storage);
      if (!stencil || !stencil->resource || !companion) {
        __glQ7ExcSetLevelResident(hw, F, L, false);
        return false;
      }
      q.source = stencil->resource;
      q.sourceSubresource = stencil->subresource;
      q.dest = companion;
      q.destSubresource = L + F * companion->levelCount;
      if (cilBlt(&hwc->head.device, &q) != 0) {
        __glQ7ExcSetLevelResident(hw, F, L, false);
        return false;
      }
    }
  }

  __glQ7ExcSetLevelResident(hw, F, L, true);
  if (definesImage(a.kind) || uploaded) __glQ7ExcReleaseCpuCopy(gc, texture, F, L);
  return true;
}

}  // namespace

bool __glQ7ExcClipCopyRect(const HwResourceView* readSurface, bool yInverted, int32_t xOffset,
                           int32_t yOffset, int32_t x, int32_t y, int32_t width, int32_t height,
                           CilBox* source, CilBox* dest) {
  const CilResource* r = readSurface ? readSurface->resource : nullptr;
  if (!r || !r->subresources || readSurface->subresource >= r->subresourceCount || !source || !dest)
    return false;
  const CilSubresource& s = r->subresources[readSurface->subresource];
  const int64_t W = s.width, H = s.height;
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(W, int64_t(x) + width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(H, int64_t(y) + height);
  if (x1 <= x0 || y1 <= y0) return false;
  const int64_t left = int64_t(xOffset) + std::max<int64_t>(0, -int64_t(x));
  const int64_t top = int64_t(yOffset) + std::max<int64_t>(0, -int64_t(y));
  const int64_t right = left + (x1 - x0), bottom = top + (y1 - y0);
  if (right > INT32_MAX || bottom > INT32_MAX) return false;
  *source = {int32_t(x0), int32_t(yInverted ? H - y0 : y0), int32_t(x1),
             int32_t(yInverted ? H - y1 : y1), 0, 1};
  *dest = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom), 0, 1};
  return true;
}

uint32_t __glQ7ExcCopyTexImage1D(GLContext* gc, GLTextureObject* texture, uint32_t level, int32_t x,
                                 int32_t y) {
  return copyToTexture(gc, texture, {CopyKind::Image1D, 0, level, x, y, 0, 0, 0, 0, 0});
}

uint32_t __glQ7ExcCopyTexImage2D(GLContext* gc, GLTextureObject* texture, uint32_t face,
                                 uint32_t level, int32_t x, int32_t y) {
  return copyToTexture(gc, texture, {CopyKind::Image2D, face, level, x, y, 0, 0, 0, 0, 0});
}

uint32_t __glQ7ExcCopyTexSubImage1D(GLContext* gc, GLTextureObject* texture, uint32_t level,
                                    int32_t x, int32_t y, int32_t width, int32_t xOffset) {
  return copyToTexture(gc, texture, {CopyKind::Sub1D, 0, level, x, y, width, 1, xOffset, 0, 0});
}

uint32_t __glQ7ExcCopyTexSubImage2D(GLContext* gc, GLTextureObject* texture, uint32_t face,
                                    uint32_t level, int32_t x, int32_t y, int32_t width,
                                    int32_t height, int32_t xOffset, int32_t yOffset) {
  return copyToTexture(gc, texture,
                       {CopyKind::Sub2D, face, level, x, y, width, height, xOffset, yOffset, 0});
}

uint32_t __glQ7ExcCopyTexSubImage3D(GLContext* gc, GLTextureObject* texture, uint32_t level,
                                    int32_t x, int32_t y, int32_t width, int32_t height,
                                    int32_t xOffset, int32_t yOffset, int32_t zOffset) {
  return copyToTexture(gc, texture,
                       {CopyKind::Sub3D, 0, level, x, y, width, height, xOffset, yOffset, zOffset});
}
