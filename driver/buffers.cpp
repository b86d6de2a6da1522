// Drawable buffers: the refresh of a drawable's front and back buffer objects
// from the loader (image loader, else DRI2 loader), the DRI2 buffers the
// loader asks the driver for, the flush and texture-from-drawable operations
// of the screen's extensions, and the GL side's front-buffer flush.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "driver/context.h"
#include "driver/device.h"
#include "driver/device_table.h"
#include "driver/drawable_hooks.h"
#include "driver/dri_driver.h"
#include "gl/context.h"
#include "driver/gl_drawable.h"
#include "driver/image.h"
#include "driver/imports.h"
#include "driver/screen.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"
#include "platform/keinterface.h"

namespace {

// Set while the front-buffer flush runs, so that it never re-enters itself.
constexpr uint32_t kGLFlagFrontFlushGuard = 0x800000;

constexpr uint32_t kMaskBack = __DRI_IMAGE_BUFFER_BACK;
constexpr uint32_t kMaskFront = __DRI_IMAGE_BUFFER_FRONT;

GLContext* glContextOf(DriContext* ctx) {
  return ctx && ctx->driverPrivate ? ctx->driverPrivate->glContext : nullptr;
}

QmBufferObject* asObject(void* bo) { return static_cast<QmBufferObject*>(bo); }

void dropObject(void** slot) {
  if (*slot) qm_bo_unreference(asObject(*slot));
  *slot = nullptr;
}

// Takes a reference on the image's object and makes it the new content of
// the slot; the previous object is dropped in any case.
void replaceFromImage(void** slot, const __DRIimage* image, DriDrawable* dd) {
  const auto* img = reinterpret_cast<const DriImage*>(image);
  void* next = img ? img->bo : nullptr;
  if (next) {
    qm_bo_reference(asObject(next));
    dd->width = int32_t(img->width);
    dd->height = int32_t(img->height);
  }
  dropObject(slot);
  *slot = next;
}

void flushContext(GLContext* g) {
  __glDeviceCall<kDevGlFlush>(g);
}

void flushPendingGeometry(GLContext* g) {
  if (g->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(g);
  else if (g->beginEndState == kGLVerticesPending) __glFlushPendingVertices(g);
}

// The loader may invalidate a drawable from another thread while a context
// checks it: the stamp words are read and written atomically.
uint32_t loadStamp(uint32_t& word) {
  return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire);
}
void storeStamp(uint32_t& word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}

bool resolvesInternally(const GLDrawable* d) {
  return (d->config.sampleBuffers != 0 && d->config.samples > 1) || d->internalResolve;
}

void imageLoaderRefresh(DriDrawable* dd, DriverDrawable* drv, GLDrawable* d, uint32_t mask) {
  const __DRIimageLoaderExtension* loader = dd->screen->imageLoader;
  if (!dd->loaderPrivate || !loader->getBuffers) return;
  __DRIimageList images;
  memset(&images, 0, sizeof images);
  if (!loader->getBuffers(dd, drv->imageFormat, &dd->stamp, dd->loaderPrivate, mask, &images))
    return;
  replaceFromImage(&drv->frontBuffer, (images.image_mask & kMaskFront) ? images.front : nullptr,
                   dd);
  replaceFromImage(&drv->backBuffer, (images.image_mask & kMaskBack) ? images.back : nullptr, dd);
  if (drv->backBuffer && !(asObject(drv->backBuffer)->flags & QM_BO_FLAG_TILED) && d->device)
    d->internalResolve = d->device->resolveWord == 0 ? 1 : 0;
}

// The loader's DRI2 buffer records are its interface's five-word
// __DRIbuffer, whatever the system it runs on: they are read in place and
// never past their fifth word.
void dri2LoaderRefresh(DriDrawable* dd, DriverDrawable* drv) {
  const __DRIdri2LoaderExtension* loader = dd->screen->dri2Loader;
  if (!dd->loaderPrivate || !loader || loader->base.version < 3 || !loader->getBuffersWithFormat)
    return;
  DriverScreen* ds = __driScreenPrivate(dd->screen);
  if (!ds) return;
  const unsigned bpp = drv->pixelFormat == 2 ? 2 : 4;
  unsigned attachments[4] = {__DRI_BUFFER_FRONT_LEFT, bpp, __DRI_BUFFER_BACK_LEFT, bpp};
  const int pairs = drv->glDrawable->config.doubleBufferMode ? 2 : 1;
  int count = 0;
  __DRIbuffer* records = loader->getBuffersWithFormat(dd, &dd->width, &dd->height, attachments,
                                                      pairs, &count, dd->loaderPrivate);
  if (!records || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    const __DRIbuffer& r = records[i];
    void** slot;
    if (r.attachment == __DRI_BUFFER_BACK_LEFT) slot = &drv->backBuffer;
    else if (r.attachment == __DRI_BUFFER_FRONT_LEFT || r.attachment == __DRI_BUFFER_FAKE_FRONT_LEFT)
      slot = &drv->frontBuffer;
    else
      continue;
    QmBufferObject* bo =
        qm_bo_create_from_name(ds->bufferManager, r.name, uint32_t(dd->width), uint32_t(dd->height),
                               r.pitch, r.cpp * 8, drv->pixelFormat, 0);
    dropObject(slot);
    *slot = bo;
  }
}

// The refresh proper, once the check found the stamp moved or buffers asked
// for that were not: apart, so that the check every draw makes stays small.
[[gnu::noinline]] void refreshBuffers(DriDrawable* dd, DriverDrawable* drv, GLDrawable* d,
                                      GLContext* g, uint32_t stamp, uint32_t mask) {
  bool imagePath = false;
  if (g) {
    __glSetDrawableFlags(g, kGLDrawableChanged);
    imagePath = dd->screen->imageLoader != nullptr;
  }

  // The refresh answers the stamp read by the check, also when its path has
  // nothing to ask (no loader private, no usable loader): recorded before
  // the path runs, so that the next draw does not refresh again. An
  // invalidation that lands meanwhile moves the stamp past it and is not
  // lost.
  storeStamp(dd->lastStamp, stamp);

  // Without a bound context the refresh takes the DRI2 path, which the loader
  // may not have given.
  if (imagePath) imageLoaderRefresh(dd, drv, d, mask);
  else dri2LoaderRefresh(dd, drv);

  if (dd->width != d->width || dd->height != d->height) {
    d->width = dd->width;
    d->height = dd->height;
  }
  if (d->window.lock) d->window.lock(d, g);
  if (d->window.unlock) d->window.unlock(d);

  dd->newlyRequestedBuffers = mask & ~dd->requestedBuffers;
  dd->requestedBuffers = mask;
}

// The check every draw makes for dd and the context g (null: none): the
// stamp against the one last answered, read without a lock, and the buffers
// g needs against those asked for.
void updateBuffers(DriDrawable* dd, GLContext* g) {
  DriverDrawable* drv = dd->driverPrivate;
  GLDrawable* d = drv ? drv->glDrawable : nullptr;
  if (!d || !dd->screen) return;
  const uint32_t stamp = loadStamp(dd->stamp);
  const bool answered = stamp == loadStamp(dd->lastStamp);

  uint32_t mask = 0;
  if (!g) {
    if (answered) return;
  } else {
    if (!d->config.doubleBufferMode) {
      mask = kMaskFront;
    } else {
      // The context may be current on another thread: its flags are read
      // whole, once.
      const uint32_t flags = __atomic_load_n(&g->contextFlags, __ATOMIC_RELAXED);
      const bool front = (flags & kGLFlagFrontRendering) ||
                         (d->texBufferRecord && d->texBufferRecord->bound);
      mask = front ? kMaskFront | kMaskBack : kMaskBack;
    }
    if (answered && (mask & ~dd->requestedBuffers) == 0) return;
  }
  refreshBuffers(dd, drv, d, g, stamp, mask);
}

}  // namespace

void __driUpdateDrawableBuffers(DriDrawable* dd) {
  if (dd) updateBuffers(dd, glContextOf(dd->lastContext));
}

void __driUpdateReadDrawableBuffers(DriDrawable* read, DriContext* reader) {
  if (!read) return;
  // Without a context the refresh has no buffer to ask for and an image
  // loader is never asked: a window only ever read would stay empty.
  DriContext* ctx = read->lastContext ? read->lastContext : reader;
  updateBuffers(read, glContextOf(ctx));
}

int __driRefreshDrawable(GLDrawable* drawable) {
  if (drawable) __driUpdateDrawableBuffers(drawable->windowSystemLink);
  return 0;
}

DriBuffer* __driBufferAllocate(DriScreen* screen, unsigned attachment, unsigned format, int width,
                               int height) {
  DriverScreen* ds = __driScreenPrivate(screen);
  if (!ds || width <= 0 || height <= 0) return nullptr;
  auto* buffer = static_cast<DriverBuffer*>(calloc(1, sizeof(DriverBuffer)));
  if (!buffer) return nullptr;
  const uint32_t pixelFormat = __driFormatFromImageFormat(format);
  if (pixelFormat == 0) {
    free(buffer);
    return nullptr;
  }
  QmBoAllocRequest request;
  memset(&request, 0, sizeof request);
  request.width = uint32_t(width);
  request.height = uint32_t(height);
  request.usage = 24;
  request.format = pixelFormat;
  request.kind = 3;
  request.layoutFlags = 2;
  QmBufferObject* bo = qm_bo_alloc(ds->bufferManager, &request);
  if (!bo) {
    free(buffer);
    return nullptr;
  }
  buffer->bo = bo;
  buffer->loader.attachment = attachment;
  buffer->loader.cpp = bo->bitsPerPixel / 8;
  buffer->loader.pitch = bo->pitch;
  buffer->loader.name = bo->handle;
  buffer->loader.flags = 0;
  return &buffer->loader;
}

void __driBufferRelease(DriScreen*, DriBuffer* buffer) {
  if (!buffer) return;
  auto* b = reinterpret_cast<DriverBuffer*>(buffer);
  if (b->bo) qm_bo_unreference(asObject(b->bo));
  free(b);
}

// ---- DRI2_Flush ----

void __driInvalidateDrawable(DriDrawable* dd) {
  if (dd) std::atomic_ref<uint32_t>(dd->stamp).fetch_add(1, std::memory_order_acq_rel);
}

void __driFlushDrawable(DriDrawable* dd) {
  if (dd) __driFlushWithFlags(dd->lastContext, dd, __DRI2_FLUSH_DRAWABLE, __DRI2_THROTTLE_SWAPBUFFER);
}

void __driFlushWithFlags(DriContext* ctx, DriDrawable* dd, unsigned flags,
                         enum __DRI2throttleReason reason) {
  GLContext* g = glContextOf(ctx);
  if (!g) return;
  if (!(flags & __DRI2_FLUSH_DRAWABLE)) {
    if (flags & __DRI2_FLUSH_CONTEXT) flushContext(g);
    return;
  }
  GLDrawable* d = __driGLDrawable(dd);
  if (d && resolvesInternally(d)) {
    if (d->config.doubleBufferMode && d->hw.hwCopyFront) d->hw.hwCopyFront(g, d, g->drawBuffer, 0, 1);
    const bool present = reason == 0 && !(g->contextFlags & kGLFlagFrontFlushGuard);
    flushPendingGeometry(g);
    flushContext(g);
    if (present && d->hw.hwExchangeColour) d->hw.hwExchangeColour(g, d, g->drawBuffer);
    return;
  }
  flushPendingGeometry(g);
  flushContext(g);
}

// ---- DRI_TexBuffer ----

void __driSetTexBuffer2(DriContext* ctx, int target, int format, DriDrawable* dd) {
  GLContext* g = glContextOf(ctx);
  GLDrawable* d = __driGLDrawable(dd);
  if (!g || !d) return;
  if (!d->texBufferRecord)
    d->texBufferRecord =
        static_cast<TexBufferRecord*>(__driImports.calloc(nullptr, 1, sizeof(TexBufferRecord)));
  if (TexBufferRecord* t = d->texBufferRecord) {
    t->bound = target != 0 ? 1 : 0;
    t->byte1 = 0;
    t->target = uint32_t(target);
    switch (format) {
      case __DRI_TEXTURE_FORMAT_RGB:
        t->glFormat = 0x80E0;  // GL_BGR
        break;
      case __DRI_TEXTURE_FORMAT_RGBA:
        t->glFormat = 0x80E1;  // GL_BGRA
        break;
      default:
        t->glFormat = uint32_t(format);
    }
  }
  d->windowFlag = 0;
  d->kind = 1;
  dd->lastContext = ctx;
  __driUpdateDrawableBuffers(dd);
  __glUpdateDrawable(g, d, d->buffers);
  g->exports.bindTexImage(g, d, 0, 8);
}

void __driSetTexBuffer(DriContext* ctx, int target, DriDrawable* dd) {
  __driSetTexBuffer2(ctx, target, __DRI_TEXTURE_FORMAT_RGBA, dd);
}

void __driReleaseTexBuffer(DriContext* ctx, int, DriDrawable* dd) {
  GLContext* g = glContextOf(ctx);
  if (!g) return;
  flushContext(g);
  g->exports.releaseTexImage(g, __driGLDrawable(dd), 8);
}

// ---- the GL side's front-buffer flush ----

void __driFlushFrontBuffer(GLContext* g) {
  if (!g) return;
  auto* ctx = static_cast<DriContext*>(g->imports.driContext);
  DriDrawable* draw = ctx ? ctx->drawDrawable : nullptr;
  if (!draw || !draw->screen) return;
  if (!(g->contextFlags & kGLFlagFrontRendering) || (g->contextFlags & kGLFlagFrontFlushGuard))
    return;
  g->contextFlags |= kGLFlagFrontFlushGuard;
  GLDrawable* d = g->drawDrawable;
  if (d && resolvesInternally(d) && d->hw.hwCopyFront) d->hw.hwCopyFront(g, d, g->drawBuffer, 6, 1);
  const DriScreen* screen = draw->screen;
  if (screen->imageLoader) {
    if (screen->imageLoader->flushFrontBuffer)
      screen->imageLoader->flushFrontBuffer(draw, draw->loaderPrivate);
  } else if (screen->dri2Loader && screen->dri2Loader->flushFrontBuffer) {
    screen->dri2Loader->flushFrontBuffer(draw, draw->loaderPrivate);
  }
  g->contextFlags &= ~kGLFlagFrontFlushGuard;
}
