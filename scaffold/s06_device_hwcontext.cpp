// Device-layer parts of a hardware context, until the device layer is built:
// no texture list, query records, streaming buffers or blit scratch are kept,
// and render-target state is stored without emitting anything.
#include "driver/hwcontext.h"

void __glQ7ExcInitTextureList(GLContext*, HwContext*) {}
void __glQ7ExcFreeTextureList(GLContext*, HwContext*) {}
void __glQ7ExcInitQueryState(HwContext*) {}
void __glQ7ExcFreeQueryState(HwContext*) {}
void __glQ7ExcUnbindBuffer(HwContext*, void*) {}
void __glQ7ExcDestroyBuffer(HwContext*, void** buffer) {
  if (buffer) *buffer = nullptr;
}
uint32_t __glQ7ExcCreateScreenBuffers(GLContext*, HwContext*) { return 1; }
void __glQ7ExcCreateBlitScratch(HwContext*) {}
void __glQ7ExcSetRenderTargetState(HwContext* hwc, uint32_t, uint8_t, uint8_t, uint32_t,
                                   void* const* colour, void* depth, void*, uint8_t) {
  for (int i = 0; i < 8; ++i) hwc->renderTargets.colour[i] = colour ? colour[i] : nullptr;
  hwc->renderTargets.depthStencil = depth;
}
