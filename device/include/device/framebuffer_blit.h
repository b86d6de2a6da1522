// Framebuffer blits: glBlitFramebuffer between the read surfaces and the draw
// targets of the render-target state, through the hardware layer's blit.
// The slot functions themselves are declared with the device table.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilResource;
struct CilBlitRequest;

// The hardware layer's entries the blit calls; a test may point them at
// recorders.
struct HwBlitEntries {
  int32_t (*blt)(HwDevice* device, const CilBlitRequest* request);
  int32_t (*switchToSingleSample)(HwDevice* device, CilResource* resource);
  int32_t (*switchToMultiSample)(HwDevice* device, CilResource* resource, uint32_t sampleIndex,
                                 uint32_t sampleMode);
};
extern HwBlitEntries __glQ7ExcBlitEntries;
