// Window-system drawables: the DriverDrawable and GLDrawable behind a loader
// drawable, their window-system hooks, creation and destruction.
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver/device.h"
#include "driver/device_table.h"
#include "driver/dri_driver.h"
#include "gl/context.h"
#include "driver/exports.h"
#include "driver/gl_drawable.h"
#include "driver/imports.h"
#include "driver/screen.h"
#include "platform/keinterface.h"
#include "softrender/sw_buffers.h"

// Builds and tears down the two records behind a loader drawable: a DriverDrawable with the mutex,
// buffer objects and formats, and a GLDrawable with the configuration, window hooks and buffer
// list. Creation links them to the loader drawable, fills the hook block, then lets the device and
// the software renderer initialise their parts. Hooks that receive a GLDrawable go back through
// windowSystemLink to reach the loader drawable and, from there, the DriverDrawable. Destruction
// releases buffer objects, buffer records and renderer state before the records that hold them.
uint32_t (*__glSwInitDrawableFn)(GLDrawable* drawable) = __glSwInitDrawableHooks;

namespace {

// ---- the window-system hook block ----

void* wsAllocate(size_t size) { return malloc(size); }
void* wsAllocateZeroed(size_t count, size_t size) { return calloc(count, size); }
void* wsReallocate(void* block, size_t size) { return realloc(block, size); }
void wsFree(void* block) { free(block); }
uint32_t wsQueryZero() { return 0; }

// Null covers a missing drawable, a missing link and a missing private record alike, so the hooks
// built on this simply do nothing in those cases.
DriverDrawable* driverDrawableOf(GLDrawable* d) {
  return d && d->windowSystemLink ? d->windowSystemLink->driverPrivate : nullptr;
}

void wsLock(GLDrawable* d, GLContext*) {
  if (DriverDrawable* dd = driverDrawableOf(d)) pthread_mutex_lock(&dd->mutex);
}
void wsUnlock(GLDrawable* d) {
  if (DriverDrawable* dd = driverDrawableOf(d)) pthread_mutex_unlock(&dd->mutex);
}
// The loader presents: no present request is made here.
void wsPrePresent() {}
void wsPostPresent() {}

void wsGetOrigin(GLDrawable* d, int32_t* x, int32_t* y) {
  const DriScreen* screen = d && d->windowSystemLink ? d->windowSystemLink->screen : nullptr;
  if (x) *x = 0;
  if (y) *y = screen ? screen->screenNumber : 0;
}

// Writes only the entries whose flag is set and whose buffer exists, so flags 0x41 can fill out[6]
// and out[0]. The other entries keep whatever the caller put there.
void wsGetBufferHandles(GLDrawable* d, uint32_t flags, uint32_t* out) {
  DriverDrawable* dd = driverDrawableOf(d);
  if (!dd || !out) return;
  if ((flags & 0x40) && dd->frontBuffer)
    out[6] = static_cast<QmBufferObject*>(dd->frontBuffer)->handle;
  if ((flags & 1) && dd->backBuffer) out[0] = static_cast<QmBufferObject*>(dd->backBuffer)->handle;
}

// The hardware side's resize callback: hands over the newly requested
// buffers once.
uint32_t wsTakePendingBuffers(void*, GLDrawable* d) {
  DriDrawable* link = d ? d->windowSystemLink : nullptr;
  if (!link) return 0;
  const uint32_t pending = link->newlyRequestedBuffers;
  link->newlyRequestedBuffers = 0;
  uint32_t answer = 0;
  // The answer uses the flags that wsGetBufferHandles tests: a pending mask of 3 gives 0x41.
  if (pending & 2) answer |= 0x40;
  if (pending & 1) answer |= 1;
  return answer;
}

// Programs that must not render multisampled on this driver.
bool forcesSingleSample(const char* name) {
  static const char* const kNames[] = {"2dpainting", "hellogl2", "openglwindow", "qopenglwidget",
                                       "framebufferobject2"};
  if (!name) return false;
  // The whole name must match, including case.
  for (const char* n : kNames)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// Red is tested first, so 5/6/5/0 gives 2; after that alpha decides, and 8/8/8/8 gives 7 while
// 8/8/8/0 gives 8.
uint32_t pixelFormatOf(const DriConfig& c) {
  if (c.redBits == 5) return 2;
  return c.alphaBits != 0 ? 7 : 8;
}

uint32_t imageFormatOf(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case 2:
      return __DRI_IMAGE_FORMAT_RGB565;
    case 7:
      return __DRI_IMAGE_FORMAT_ARGB8888;
    default:
      return __DRI_IMAGE_FORMAT_XRGB8888;
  }
}

}  // namespace

bool __driDrawableCreate(DriScreen* screen, DriDrawable* drawable, const DriConfig* config, bool) {
  if (!drawable || !config) return false;
  auto* dd = static_cast<DriverDrawable*>(calloc(1, sizeof(DriverDrawable)));
  if (!dd) return false;
  // This record comes from the import allocator and must go back through __driImports.free, while
  // dd pairs with plain free.
  auto* d = static_cast<GLDrawable*>(__driImports.calloc(nullptr, 1, sizeof(GLDrawable)));
  if (!d) {
    free(dd);
    return false;
  }
  dd->glDrawable = d;
  d->windowSystemLink = drawable;
  drawable->driverPrivate = dd;
  pthread_mutex_init(&dd->mutex, nullptr);

  // A copy, so the single-sample override below stays with this drawable. makeDefaultDrawable
  // depends on it too, as it passes a local variable.
  d->config = *config;
  d->screenCopyWord = 0;
  d->screenSlot = 0;
  d->stamp = 0;
  DriverScreen* ds = __driScreenPrivate(screen);
  // A screen without a private record still gets a drawable; its device is null and the hardware
  // initialiser below is skipped.
  d->device = ds ? ds->threads.device : nullptr;
  d->chooseRenderFormat = d->device ? d->device->hooks.chooseRenderFormat : nullptr;
  if (forcesSingleSample(__driGetProcessName())) d->config.samples = 1;

  GLDrawableWindowHooks& w = d->window;
  w.allocate = wsAllocate;
  w.allocateZeroed = wsAllocateZeroed;
  w.reallocate = wsReallocate;
  w.free = wsFree;
  w.words[0] = w.words[1] = nullptr;
  w.queryZero = wsQueryZero;
  w.lock = wsLock;
  w.unlock = wsUnlock;
  w.prePresent = wsPrePresent;
  w.postPresent = wsPostPresent;
  w.getOrigin = wsGetOrigin;
  w.present = nullptr;
  w.getBufferHandles = wsGetBufferHandles;
  w.takePendingBuffers = wsTakePendingBuffers;
  d->word7 = 0;
  d->windowFlag = 1;
  d->kind = 0;
  d->hwBytes[0] = d->hwBytes[1] = 1;
  d->useCount = 1;
  d->backBuffer = 1;
  d->valid = 1;

  // Both initialisers run after the window hooks and counters are in place, so they find a usable
  // hook block.
  if (d->device && d->device->hooks.initDrawable) d->device->hooks.initDrawable(d, 0);
  if (__glSwInitDrawableFn) __glSwInitDrawableFn(d);

  __glNewDrawableRecord(d);
  dd->pixelFormat = pixelFormatOf(*config);
  dd->imageFormat = imageFormatOf(dd->pixelFormat);
  return true;
}

// Returns at once when driverPrivate is null, and clears it at the end, so a repeated call does
// nothing. The DriDrawable itself stays with the caller, who frees it.
void __driDrawableDestroy(DriDrawable* drawable) {
  DriverDrawable* dd = drawable ? drawable->driverPrivate : nullptr;
  if (!dd) return;
  GLDrawable* d = dd->glDrawable;
  const char* name = __driGetProcessName();

  if (dd->frontBuffer) qm_bo_unreference(static_cast<QmBufferObject*>(dd->frontBuffer));
  if (dd->backBuffer) qm_bo_unreference(static_cast<QmBufferObject*>(dd->backBuffer));
  dd->frontBuffer = dd->backBuffer = nullptr;

  if (d) {
    auto* current = _glapi_get_context ? static_cast<GLContext*>(__glapiCurrentContext()) : nullptr;
    // The flush and the texture image release are given the drawable, so they come before its
    // buffer records go.
    if (name && strcmp(name, "kwin_x11") == 0 && current) {
      __glDeviceCall<kDevGlFlush>(current);
      current->exports.releaseTexImage(current, d, 8);
    }

    __glFreeRegionList(d);
    d->width = d->height = 0;
    // Each pass handles the head of the list: the hardware and software hooks see the record while
    // it is still linked, and its next pointer is read before the record is freed.
    while (GLDrawableBuffers* head = d->buffers) {
      __glUpdateDrawable(nullptr, d, head);
      if (d->hw.hwFreeBufferRecord) d->hw.hwFreeBufferRecord(d, head);
      if (d->sw.swBufferFree) d->sw.swBufferFree(d, head);
      d->buffers = head->next;
      if (d->buffers) d->buffers->previous = nullptr;
      d->window.free(head);
    }
    if (d->texBufferRecord) __driImports.free(nullptr, d->texBufferRecord);
    d->texBufferRecord = nullptr;
    // These hooks are stored inside d, so they must run before d is freed.
    if (d->hw.hwFreeRecord) d->hw.hwFreeRecord(d);
    if (d->sw.swDestroy) d->sw.swDestroy(d);
    __driImports.free(nullptr, d);
  }
  // wsLock and wsUnlock reach this mutex through dd, so it has to outlast the teardown calls
  // above.
  pthread_mutex_destroy(&dd->mutex);
  free(dd);
  drawable->driverPrivate = nullptr;
}
