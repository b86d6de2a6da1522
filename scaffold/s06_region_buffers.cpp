// Framebuffer-object binding of the device layer, until it is built:
// framebuffer objects bind nothing.
#include "driver/hwdrawable.h"

void __glQ7ExcBindDrawFramebufferObject(GLContext*) {}
void __glQ7ExcUpdateReadSurfaces(GLContext*) {}

