// The fixed-function program debug export, until it is built: it exports
// nothing.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcQueryDebugInfo(GLContext*) { return 0; }
