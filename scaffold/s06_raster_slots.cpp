// The raster-position pass and the accumulation buffer, until they are
// built: the pass only switches between the software and hardware sets.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

// A raster-position pass runs on the software set.
uint32_t __glQ7ExcBeginRasterPos(GLContext* gc) {
  gc->deviceFunctions = gc->swDeviceFunctions.slots;
  return 0;
}
uint32_t __glQ7ExcEndRasterPos(GLContext* gc) {
  gc->deviceFunctions = gc->deviceTable.slots;
  return 0;
}
uint32_t __glQ7ExcAccum(GLContext*, uint32_t, float) { return 0; }
