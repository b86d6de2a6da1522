// The pixel-path slots, until they are built: draw, read and copy report
// nothing done; the end of a pixel operation goes back to the hardware set.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcDrawPixels(GLContext*, int32_t, int32_t, uint32_t, uint32_t, const void*) {
  return 0;
}
uint32_t __glQ7ExcReadPixels(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t,
                            void*) {
  return 0;
}
uint32_t __glQ7ExcCopyPixels(GLContext*, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  return 0;
}
void __glQ7ExcEmptyHook11(GLContext*, float, float, float, float) {}
uint32_t __glQ7ExcChoosePixelPath(GLContext*, uint32_t, uint32_t, int32_t, int32_t) { return 0; }
// The end of a pixel operation goes back to the hardware set.
uint32_t __glQ7ExcFreePixelPathResources(GLContext* gc, uint32_t) {
  gc->deviceFunctions = gc->deviceTable.slots;
  return 0;
}
