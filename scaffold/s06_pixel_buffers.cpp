// The pixel-buffer transfers, until they are built: nothing moves, so the
// caller reports the operation as not done.
#include "device/pixel_buffers.h"

uint32_t __glQ7ExcDrawPixelsFromBuffer(GLContext*, int32_t, int32_t, uint32_t, uint32_t,
                                       const void*) {
  return 0;
}
uint32_t __glQ7ExcReadPixelsToBuffer(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                     uint32_t, void*) {
  return 0;
}
