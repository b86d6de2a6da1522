// Performance counters on the hardware side, until they are built:
// no counter exists.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcGetNumOfCounters(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounterInfo(GLContext*) { return 0; }
uint32_t __glQ7ExcEmptyHook200(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcBeginCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcEndCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounter(GLContext*) { return 0; }
uint32_t __glQ7ExcGetCounterLocation(GLContext*) { return 0; }
