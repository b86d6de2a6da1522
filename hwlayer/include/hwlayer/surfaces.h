// Surface operations: blits, context bindings of resources, sub-resource
// state and the preparation of a sub-resource for access.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilResource;

struct HwRect {
  int32_t x0, y0, x1, y1;
};

// The rectangle blit the driver asks for (a name of its own: CilBlitRequest
// is the full request).
struct CilRectBlitRequest {
  CilResource* source;
  CilResource* destination;
  HwRect sourceRect;
  HwRect destinationRect;
  uint32_t words[2];
  uint8_t copy;
};
int32_t cilBlt(HwDevice* device, CilRectBlitRequest* request);

void cilPrepareSurfaceAccess(HwDevice* device, void* resource, uint32_t subresource, uint32_t zero,
                             void* unused);
// Maps a sub-resource of a surface for the CPU: its address and row pitch
// (null and 0 on failure), and gives the map back.
// Lock flags: 1 read, 2 write, 4 no-overwrite, 8 discard, 0x200
// unsynchronised; 0 reads and writes.
uint32_t cilLockSurface(HwDevice* device, CilResource* resource, uint32_t subresource,
                        void** pointer, uint32_t* pitch, uint32_t flags = 0);
void cilUnlockSurface(HwDevice* device, CilResource* resource, uint32_t subresource,
                      uint32_t flags = 0);
