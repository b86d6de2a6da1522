// Framebuffer blits, until they are built:
// nothing is blitted.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcBlitFramebuffer(GLContext*) { return 0; }
