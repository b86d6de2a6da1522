// Framebuffer objects and renderbuffers on the hardware side, until they
// are built: nothing is stored or bound.
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"

uint32_t __glQ7ExcOnBindDrawFramebuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcOnBindReadFramebuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcCreateRenderbuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcDeleteRenderbuffer(GLContext*) { return 0; }
uint32_t __glQ7ExcRenderbufferStorage(GLContext*) { return 0; }
uint32_t __glQ7ExcFramebufferTexture(GLContext*) { return 0; }
uint32_t __glQ7ExcFramebufferRenderbuffer(GLContext*) { return 0; }
