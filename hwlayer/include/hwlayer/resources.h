// Hardware resources: creation from a description, with optional initial
// data, and destruction.
#pragma once

#include <cstdint>

struct HwDevice;
struct HwResourceDesc;

struct CilResourceRequest {
  void* resource;
  const HwResourceDesc* desc;
  uint32_t usage;
  const void* initialData;  // or null
  uint32_t rowPitch;
};

int32_t cilCreateResource(HwDevice* device, CilResourceRequest* request);
void cilDestroyResource(HwDevice* device, void* resource);
