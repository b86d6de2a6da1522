// Framebuffer-object binding of the device layer, until it is built:
// framebuffer objects bind nothing and read surfaces are only stored.
#include "driver/hwdrawable.h"

void __glQ7ExcBindDrawFramebufferObject(GLContext*) {}
void __glQ7ExcUpdateReadSurfaces(GLContext*) {}
void __glQ7ExcSetReadSurfaces(HwContext* hwc, uint32_t, uint32_t readBuffer, uint32_t,
                              void* colour, void* depth, void* stencil) {
  if (!hwc) return;
  hwc->readSurfaces.readBufferId = readBuffer;
  hwc->readSurfaces.colour = colour;
  hwc->readSurfaces.depth = depth;
  hwc->readSurfaces.stencil = stencil;
}

