// Drawable and buffer operations whose own code comes later.
#include "driver/dri_driver.h"

#include <pthread.h>

#include <cstdlib>

#include "driver/gl_drawable.h"
#include "driver/imports.h"

// A drawable gets its records, its lock and one buffer set; nothing more.
namespace {
// Ties a window-system drawable to a GL drawable through a private record that also holds the
// mutex. Creation installs the window callbacks before making the first buffer set, because sets
// are allocated and freed through them. Destruction goes the other way: buffer sets, GL drawable,
// mutex, then the private record.
void* drawableAllocZeroed(size_t count, size_t size) { return calloc(count, size); }
void drawableFree(void* block) { free(block); }
// A drawable without a link is left unlocked. Unlock makes the same test, so the link must not
// change while the lock is held.
void drawableLock(GLDrawable* d, GLContext*) {
  if (d->windowSystemLink) pthread_mutex_lock(&d->windowSystemLink->driverPrivate->mutex);
}
void drawableUnlock(GLDrawable* d) {
  if (d->windowSystemLink) pthread_mutex_unlock(&d->windowSystemLink->driverPrivate->mutex);
}
}  // namespace

bool __driDrawableCreate(DriScreen*, DriDrawable* drawable, const DriConfig* config, bool) {
  auto* dd = static_cast<DriverDrawable*>(calloc(1, sizeof(DriverDrawable)));
  if (!dd) return false;
  // This block comes from the import table and must go back through it; the private record uses
  // plain calloc and free.
  auto* d = static_cast<GLDrawable*>(__driImports.calloc(nullptr, 1, sizeof(GLDrawable)));
  if (!d) {
    free(dd);
    return false;
  }
  dd->glDrawable = d;
  d->windowSystemLink = drawable;
  drawable->driverPrivate = dd;
  pthread_mutex_init(&dd->mutex, nullptr);
  d->config = *config;
  d->useCount = 1;
  d->windowFlag = 1;
  d->window.allocateZeroed = drawableAllocZeroed;
  d->window.free = drawableFree;
  d->window.lock = drawableLock;
  d->window.unlock = drawableUnlock;
  // Needs the allocateZeroed callback set above.
  __glNewDrawableRecord(d);
  return true;
}

void __driDrawableDestroy(DriDrawable* drawable) {
  DriverDrawable* dd = drawable ? drawable->driverPrivate : nullptr;
  if (!dd) return;
  GLDrawable* d = dd->glDrawable;
  while (d && d->buffers) __glDestroyDrawableRecord(d, d->buffers);
  if (d) __driImports.free(nullptr, d);
  pthread_mutex_destroy(&dd->mutex);
  free(dd);
  // With the pointer cleared, a second destroy returns at the null test.
  drawable->driverPrivate = nullptr;
}
DriBuffer* __driBufferAllocate(DriScreen*, unsigned, unsigned, int, int) { return nullptr; }
void __driBufferRelease(DriScreen*, DriBuffer*) {}

#include "driver/drawable_hooks.h"

void __driFlushFrontBuffer(GLContext*) {}
int __driRefreshDrawable(GLDrawable*) { return 0; }
