// The pixel-buffer format chooser, until it is built: no format is chosen.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcChooseTexFormat(GLContext*) { return 0; }
