// The hardware side of window-system drawables: the drawable hooks, the
// buffer-set records, and the allocation of the buffers on the window
// system's buffer objects (the front and back buffers) or privately (the
// other colour buffers, depth, stencil, accumulation, and the rendering
// buffers of a drawable that resolves internally).
#include <cstring>
#include <utility>

#include "driver/device.h"
#include "gl/context.h"
#include "driver/hooks.h"
#include "driver/hwdrawable.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"

namespace {

constexpr uint32_t kGLRGB8 = 0x8051;
constexpr uint32_t kRGB8FormatIndex = 69;

bool hasSurface(const GLRegionBuffer& b) { return b.surface != nullptr; }

uint32_t compressibleFor(const GLDrawableBuffers* set, uint32_t kind) {
  uint32_t format = 0, index = 0;
  switch (kind) {
    case kRegionColour:
      format = set->colorFormat, index = set->colorFormatIndex;
      break;
    case kRegionDepth:
      format = set->depthFormat, index = set->depthFormatIndex;
      break;
    case kRegionStencil:
      format = set->stencilFormat, index = set->stencilFormatIndex;
      break;
    case kRegionAccum:
      format = set->accumFormat, index = set->accumFormatIndex;
      break;
    default:
      return 0;
  }
  return format == kGLRGB8 && index == kRGB8FormatIndex ? 1 : 0;
}

uint32_t textureTargetCode(uint32_t target) {
  switch (target) {
    case 0x0DE1:  // GL_TEXTURE_2D
      return 1;
    case 0x806F:  // GL_TEXTURE_3D
      return 2;
    case 0x8513:  // GL_TEXTURE_CUBE_MAP
      return 3;
    case 0x84F5:  // GL_TEXTURE_RECTANGLE
      return 4;
    default:
      return 0;
  }
}

bool boundAsTexture(const GLDrawable* d) { return d->texBufferRecord && d->texBufferRecord->bound; }

// Frees a private buffer with its views.
void freeRegion(GLContext* gc, GLDrawable* d, GLRegionBuffer* b, uint32_t kind) {
  if (!hasSurface(*b)) return;
  RegionBufferFreeRequest r = {b, kind, d->device};
  __glQ7ExcFreeRegionBuffer(gc, &r);
  b->surface = nullptr;
  b->textureBound = 0;
}

void reallocate(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set, GLRegionBuffer* b,
                uint32_t kind) {
  if (kind == kRegionColour) __glQ7ExcFreeDrawableBuffer(gc, d->device, b);
  else freeRegion(gc, d, b, kind);
  __glQ7ExcAllocDrawableBuffer(gc, d, set, b, 0, kind);
}

}  // namespace

// ---- records ---------------------------------------------------------------------

void* __glQ7ExcInitDrawableHooks(GLDrawable* d, uint32_t) {
  if (!d) return nullptr;
  GLDrawableHwBlock& h = d->hw;
  h.record = d->window.allocateZeroed ? d->window.allocateZeroed(1, sizeof(DrawableHwRecord))
                                      : nullptr;
  h.hwFreeRecord = __glQ7ExcFreeDrawableHwRecord;
  h.hwCreateBufferRecord = __glQ7ExcCreateBufferHwRecord;
  h.hwFreeBufferRecord = __glQ7ExcFreeBufferHwRecord;
  h.hwUpdateSurfaces = __glQ7ExcUpdateDrawableSurfaces;
  h.hwCreateBuffers = nullptr;
  h.hwDestroyBuffers = __glQ7ExcDestroyDrawableBuffers;
  h.hwApplyForceBlit = nullptr;
  h.hwResizeBuffers = __glQ7ExcResizeDrawableBuffers;
  h.hwCompleteFlip = nullptr;
  h.hwClearImported = nullptr;
  h.hwSetValue = __glQ7ExcSetDrawableHwValue;
  h.hwClearValue = nullptr;
  h.hwDeleteBufferRegion = __glQ7ExcDeleteBufferRegion;
  h.hwPrepareFlip = nullptr;
  h.hwSetDrawableFlag = nullptr;
  h.hwUpdateFlipState = nullptr;
  h.hwCopyToScreen = nullptr;
  h.hwSwapBuffers = nullptr;
  h.hwClassifyOverlap = nullptr;
  h.cleared = nullptr;
  h.hwCopyFront = __glQ7ExcCopyFrontBuffer;
  h.hwExchangeColour = __glQ7ExcExchangeColourBuffers;
  h.hwBufferAge = nullptr;
  // No window surface is imported: the loader hands over buffer objects.
  return nullptr;
}

void __glQ7ExcFreeDrawableHwRecord(GLDrawable* d) {
  if (!d || !d->hw.record) return;
  d->window.free(d->hw.record);
  d->hw.record = nullptr;
}

void __glQ7ExcCreateBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set) {
  if (!d || !set || set->screenCopy.hwRecord) return;
  set->screenCopy.hwRecord =
      static_cast<BufferSetHwRecord*>(d->window.allocateZeroed(1, sizeof(BufferSetHwRecord)));
}

void __glQ7ExcFreeBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set) {
  if (!d || !set || !set->screenCopy.hwRecord) return;
  d->window.free(set->screenCopy.hwRecord);
  set->screenCopy.hwRecord = nullptr;
}

void __glQ7ExcSetDrawableHwValue(GLDrawable* d, uint64_t value) {
  DrawableHwRecord* r = __glQ7ExcDrawableHwRecord(d);
  if (!r) return;
  r->value = value;
  r->valueSet = 1;
}

void __glQ7ExcFillBufferHwRecord(GLDrawable* d, GLDrawableBuffers* set) {
  BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(set);
  if (!r) return;
  r->valid = 1;
  r->frontSurface = set->colour[kBufFrontLeft].surface;
  r->frontLeft = d->kind == 1 ? &set->colour[kBufFrontLeft].surface
                              : &set->colour[kBufRendering].surface;
  for (uint32_t i = 0; i < 7; ++i) r->slots[i] = &set->colour[kBufFrontRight + i].surface;
  r->hasDepth = d->config.haveDepthBuffer ? 1 : 0;
  r->depthSurface = r->hasDepth ? set->depth.surface : nullptr;
  r->hasStencil = d->config.haveStencilBuffer ? 1 : 0;
  r->stencilSurface = r->hasStencil ? set->stencil.surface : nullptr;
}

// ---- allocation -----------------------------------------------------------------


// The surface format of a window's colour buffers: the loader's buffers are
// laid out as the configuration's channel masks say, blue in the low bits
// for every layout offered (XRGB8888, ARGB8888, RGB565, ARGB2101010).
namespace {
uint32_t windowColourFormat(const DriConfig& c) {
  switch (c.redMask) {
    case 0xff0000u: return c.alphaBits ? 80 : 81;  // B8G8R8A8, B8G8R8X8
    case 0xf800u: return 82;                         // B5G6R5
    case 0x3ff00000u: return 88;                     // B10G10R10A2
    default: return 0;
  }
}
}  // namespace

uint32_t __glQ7ExcAllocDrawableBuffer(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                                      GLRegionBuffer* record, uint32_t handle, uint32_t kind) {
  if (!d || !set || !record || set->width <= 0 || set->height <= 0) return 0;
  RegionBufferRequest r = {};
  r.buffer = record;
  r.kind = kind;
  r.handle = handle;
  r.samples = uint32_t(d->config.samples);
  r.sampleBuffers = uint32_t(d->config.sampleBuffers);
  r.device = d->device;
  r.screenSlot = d->screenSlot;
  r.format = windowColourFormat(d->config);
  const uint32_t compressible = compressibleFor(set, kind);
  bool texture = false;
  if (kind == kRegionColour && boundAsTexture(d)) {
    TexBufferRecord* t = d->texBufferRecord;
    texture = true;
    r.kind = kRegionTextureColour;
    r.textureTarget = textureTargetCode(t->target);
    r.levels = 1;
    if (d->device && d->device->hooks.chooseRenderFormat)
      t->word = d->device->hooks.chooseRenderFormat(set->colorFormat, 0);
  }
  const uint32_t ok = __glQ7ExcAllocRegionBuffer(gc, &r, 0, compressible);
  if (!ok) {
    record->surface = nullptr;
    return 0;
  }
  record->textureBound = texture ? 1 : 0;
  return ok;
}

void __glQ7ExcFreeDrawableBuffer(GLContext* gc, DeviceRecord* device, GLRegionBuffer* record) {
  if (!record || !record->surface) return;
  RegionBufferFreeRequest r = {record, record->textureBound ? kRegionTextureColour : kRegionColour,
                               device};
  __glQ7ExcFreeRegionBuffer(gc, &r);
  record->surface = nullptr;
  record->textureBound = 0;
}

void __glQ7ExcDestroyDrawableBuffers(GLDrawable* d, GLDrawableBuffers* set) {
  BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(set);
  if (!d || !r || !r->valid) return;
  if (d->kind == 1) {
    GLRegionBuffer* b = &set->colour[kBufFrontLeft];
    freeRegion(nullptr, d, b, b->textureBound ? kRegionTextureColour : kRegionColour);
  } else {
    for (uint32_t i = 0; i < kGLDrawableColourBuffers; ++i)
      freeRegion(nullptr, d, &set->colour[i], i == kBufFrontLeft ? kRegionFrontColour : kRegionColour);
  }
  freeRegion(nullptr, d, &set->colour[kBufRendering], kRegionFrontColour);
  freeRegion(nullptr, d, &set->colour[kBufExtraColour], kRegionColour);
  freeRegion(nullptr, d, &set->accum, kRegionAccum);
  freeRegion(nullptr, d, &set->depth, kRegionDepth);
  freeRegion(nullptr, d, &set->stencil, kRegionStencil);
  // The window system's buffers held in the multisample set go too.
  for (GLRegionBuffer& b : set->multisample) freeRegion(nullptr, d, &b, kRegionColour);
  memset(r, 0, sizeof *r);
}

void __glQ7ExcResizeDrawableBuffers(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                                    uint32_t sizeChanged) {
  if (!d || !set) return;
  const DriConfig& c = d->config;
  const bool multisampled = __glQ7ExcUsesMultisampleSet(d);
  const bool bound = boundAsTexture(d);
  const bool wasBound = set->colour[kBufRendering].textureBound != 0;

  uint32_t handles[8] = {};
  if (gc && d->window.getBufferHandles) {
    uint32_t flags = kWsBufferFront;
    if (c.doubleBufferMode) {
      const bool front = (gc->contextFlags & (kGLFlagFrontRendering | kGLFlagFrontReading)) || bound;
      flags = front ? kWsBufferFront | kWsBufferBack : kWsBufferBack;
    }
    d->window.getBufferHandles(d, flags, handles);
  }
  const uint32_t backHandle = handles[0];
  const uint32_t frontHandle = handles[6];

  // The window system's buffers: in the multisample set for a drawable that
  // resolves internally, else in the set itself.
  GLRegionBuffer* ws = multisampled ? set->multisample : set->colour;
  const uint32_t wsRendering = multisampled ? __glMultisampleBufferSlot(0) : kBufRendering;
  const uint32_t wsBack = multisampled ? __glMultisampleBufferSlot(2) : kBufBackLeft;
  // Window-system buffers are taken anew on every resize: the loader may
  // have swapped the objects behind the same size.
  __glQ7ExcFreeDrawableBuffer(gc, d->device, &ws[wsRendering]);
  if (frontHandle)
    __glQ7ExcAllocDrawableBuffer(gc, d, set, &ws[wsRendering], frontHandle, kRegionColour);
  __glQ7ExcFreeDrawableBuffer(gc, d->device, &ws[wsBack]);
  if (backHandle) __glQ7ExcAllocDrawableBuffer(gc, d, set, &ws[wsBack], backHandle, kRegionColour);

  if (sizeChanged || bound != wasBound) {
    if (c.stereoMode) {
      reallocate(gc, d, set, &set->colour[kBufFrontRight], kRegionColour);
      if (c.doubleBufferMode) reallocate(gc, d, set, &set->colour[kBufBackRight], kRegionColour);
    }
    if (sizeChanged) {
      for (uint32_t i = 0; i < 4; ++i)
        reallocate(gc, d, set, &set->colour[kBufAux0 + i], kRegionColour);
      if (c.haveDepthBuffer) reallocate(gc, d, set, &set->depth, kRegionDepth);
      if (c.haveStencilBuffer) reallocate(gc, d, set, &set->stencil, kRegionStencil);
      if (c.haveAccumBuffer) reallocate(gc, d, set, &set->accum, kRegionAccum);
    }
  }

  if (multisampled) {
    const uint32_t pending =
        d->window.takePendingBuffers ? d->window.takePendingBuffers(nullptr, d) : 0;
    if ((pending & kWsBufferFront) || sizeChanged) {
      __glQ7ExcFreeDrawableBuffer(gc, d->device, &set->colour[kBufRendering]);
      if (frontHandle &&
          __glQ7ExcAllocDrawableBuffer(gc, d, set, &set->colour[kBufRendering], 0, kRegionColour) &&
          c.samples > 1 && c.sampleBuffers != 0) {
        HwContext* hwc = __glQ7ExcHwContext(gc);
        const HwRect all = {0, 0, set->width, set->height};
        if (hwc)
          __glQ7ExcBlitSurface(hwc, &all, &all, ws[wsRendering].surface,
                               set->colour[kBufRendering].surface, 0, 0);
      }
    }
    if ((pending & kWsBufferBack) || sizeChanged) {
      __glQ7ExcFreeDrawableBuffer(gc, d->device, &set->colour[kBufBackLeft]);
      if (backHandle)
        __glQ7ExcAllocDrawableBuffer(gc, d, set, &set->colour[kBufBackLeft], 0, kRegionColour);
    }
  }
  __glQ7ExcFillBufferHwRecord(d, set);
}

// ---- internal resolve --------------------------------------------------------------

void __glQ7ExcExchangeColourBuffers(GLContext*, GLDrawable* d, GLDrawableBuffers* set) {
  if (!d || !set || !__glQ7ExcUsesMultisampleSet(d)) return;
  GLRegionBuffer& a = set->colour[kBufRendering];
  GLRegionBuffer& b = set->colour[kBufBackLeft];
  if (!a.surface || !b.surface) return;
  std::swap(a.surface, b.surface);
  std::swap(a.textureBound, b.textureBound);
  for (int i = 0; i < 6; ++i) std::swap(a.hwWords[i], b.hwWords[i]);
  __glQ7ExcFillBufferHwRecord(d, set);
}

void __glQ7ExcCopyFrontBuffer(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set,
                              uint32_t selection, uint32_t force) {
  BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(set);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!d || !r || !hwc) return;
  void* source;
  GLRegionBuffer* destination;
  if (selection == 0) {
    source = r->slots[kHwSlotBackLeft - 1] ? *r->slots[kHwSlotBackLeft - 1] : nullptr;
    destination = &set->multisample[__glMultisampleBufferSlot(2)];
  } else if (selection == 6) {
    source = r->frontLeft ? *r->frontLeft : nullptr;
    destination = &set->multisample[__glMultisampleBufferSlot(0)];
  } else {
    return;
  }
  if (!source || !destination->surface) return;
  bool prepared = false;
  if (d->config.sampleBuffers != 0 && d->config.samples > 1) {
    if (CilResource* resource = __glQ7ExcSurfaceResource(source)) {
      const bool flagged = (resource->flags & kCilFlagMultisampled) != 0;
      const uint32_t n = resource->subresources ? resource->subresourceCount : 0;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t state = resource->subresources[i].stateBits;
        if ((state & 3) == 3 || (flagged && !(state & 0x10))) {
          if (!(state & 0x10)) prepared = true;
          cilPrepareSurfaceAccess(&hwc->head.device, resource, i, 0, nullptr);
        }
      }
    }
  }
  if (force || prepared) {
    const HwRect all = {0, 0, set->width, set->height};
    __glQ7ExcBlitSurface(hwc, &all, &all, source, destination->surface, 0, 0);
  }
}

// ---- taking surfaces out of use ------------------------------------------------------

void __glQ7ExcUpdateDrawableSurfaces(GLContext* gc, GLDrawable* d, GLDrawableBuffers* set) {
  HwContext* hwc = __glQ7ExcHwContext(gc);
  if (!hwc) return;
  void* surfaces[7];
  uint32_t n = 0;
  auto add = [&](void* s) {
    if (s && n < 7) surfaces[n++] = s;
  };
  if (d && set) {
    const DriConfig& c = d->config;
    add(set->colour[kBufFrontLeft].surface);
    if (d->kind != 1) add(set->colour[kBufRendering].surface);
    if (c.doubleBufferMode) add(set->colour[kBufBackLeft].surface);
    if (c.doubleBufferMode && c.stereoMode) add(set->colour[kBufBackRight].surface);
    add(set->depth.surface);
    add(set->stencil.surface);
    add(set->accum.surface);
  }
  if (n > 0) {
    AdapterRecord* ad = __glQ7DeviceAdapter(hwc->head.deviceLink);
    for (uint32_t i = 0; i < n; ++i) {
      if (hwc->head.commandManager)
        if (const __SvcAllocation* a = __glQ7ExcSurfaceAllocation(surfaces[i]))
          cmRemoveAllocation(hwc->head.commandManager, 0, a);
      CilResource* resource = __glQ7ExcSurfaceResource(surfaces[i]);
      if (!resource) continue;
      cilUnbindResourceTargets(&hwc->head.device, resource, nullptr);
      if (ad) cilUnbindResourceTargets(&ad->screenState.device, resource, nullptr);
    }
    HwResourceView* views[7] = {};
    uint32_t viewCount = 0;
    for (uint32_t i = 0; i < n; ++i)
      if (HwResourceView* v = __glQ7ExcSurfaceTargetView(surfaces[i])) views[viewCount++] = v;
    __glQ7ExcUnbindSurfaces(hwc, views, viewCount);
  }
  __glQ7ExcFlush(hwc);
}
