// The accumulation buffer, until it is built: glAccum does nothing.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcAccum(GLContext*, uint32_t, float) { return 0; }
