// Buffer objects imported on a screen's buffer manager for the GL side.
#include "driver/screen_bo.h"

#include "driver/screen.h"

// Wraps a file descriptor in a buffer object of the screen's manager and hands back just its
// handle number. The object is not unreferenced here on success; on failure *handle keeps its old
// value.
bool __driImportBufferFromFd(DriScreen* screen, int fd, uint32_t width, uint32_t height,
                             uint32_t pitch, uint32_t bitsPerPixel, uint32_t pixelFormat,
                             uint32_t tiled, uint32_t* handle) {
  DriverScreen* ds = __driScreenPrivate(screen);
  if (!ds || !ds->bufferManager || !handle) return false;
  QmBufferObject* bo = qm_bo_create_from_fd(ds->bufferManager, fd, width, height, pitch,
                                            bitsPerPixel, pixelFormat, tiled);
  if (!bo) return false;
  *handle = bo->handle;
  return true;
}

// Finds the object again from its number, since the caller holds no pointer. Zero stands for no
// buffer and is ignored.
void __driReleaseBufferHandle(DriScreen* screen, uint32_t handle) {
  DriverScreen* ds = __driScreenPrivate(screen);
  if (!ds || !ds->bufferManager || handle == 0) return;
  if (QmBufferObject* bo = qm_bo_get_from_handle(ds->bufferManager, handle)) qm_bo_unreference(bo);
}
