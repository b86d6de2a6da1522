// The driver's side of a window-system drawable: the record behind a
// DriDrawable, the buffers it allocates for the DRI2 loader, and the refresh
// of a drawable's size and buffer objects from the loader.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "driver/dri_common.h"
#include "gl/drawable.h"

// The driver's record behind a DriDrawable.
struct DriverDrawable {
  GLDrawable* glDrawable;
  pthread_mutex_t mutex;  // taken by the GLDrawable's lock hook
  uint32_t pixelFormat;   // 2, 7 or 8
  uint32_t imageFormat;   // the DRI image format of the pixel format code
  void* frontBuffer;      // kernel buffer objects, or null
  void* backBuffer;
};

inline GLDrawable* __driGLDrawable(const DriDrawable* drawable) {
  return drawable && drawable->driverPrivate ? drawable->driverPrivate->glDrawable : nullptr;
}

// Brings the drawable's size and buffer objects up to date from the loader.
void __driUpdateDrawableBuffers(DriDrawable* drawable);
// The same for a drawable bound for reading: one that records no context of
// its own (never a draw drawable) is asked for by the reading context, so
// that its buffers come in at binding.
void __driUpdateReadDrawableBuffers(DriDrawable* read, DriContext* reader);
// The software rasteriser's drawable set-up, called through this pointer.
extern uint32_t (*__glSwInitDrawableFn)(GLDrawable* drawable);

// A buffer the driver allocates for the DRI2 loader: the loader's five-word
// record followed by the buffer object behind it.
struct DriverBuffer {
  __DRIbuffer loader;
  void* bo;
};
static_assert(offsetof(DriverBuffer, loader) == 0);
static_assert(sizeof(__DRIbuffer) == 20);
