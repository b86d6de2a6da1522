// Framebuffer copies into textures, mipmap generation and the overlay hook,
// until they are built: nothing is done on the hardware.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcCollectDrawSurfaces(GLContext*) { return 0; }
uint32_t __glQ7ExcValidateTexture(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexImage1D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexImage2D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage1D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage2D(GLContext*) { return 0; }
uint32_t __glQ7ExcCopyTexSubImage3D(GLContext*) { return 0; }
