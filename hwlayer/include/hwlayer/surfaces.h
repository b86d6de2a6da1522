// Surface operations: the preparation of a sub-resource for access and the
// CPU maps of sub-resources.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilResource;

struct HwRect {
  int32_t x0, y0, x1, y1;
};

// Resolves what a use of the sub-resource cannot see (access 0 a read, odd
// a write or target use): pending fast clears, compressed contents, a
// multisampled sub-resource not current for the access. Writes at the
// cursor or in commands of its own; 0 or a negative status.
int32_t cilPrepareSurfaceAccess(HwDevice* device, CilResource* resource, uint32_t subresource,
                                uint32_t access, uint32_t** cursor);
// Maps a sub-resource of a surface for the CPU: its address and row pitch
// (null and 0 on failure), and gives the map back.
// Lock flags: 1 read, 2 write, 4 no-overwrite, 8 discard, 0x200
// unsynchronised; 0 reads and writes.
uint32_t cilLockSurface(HwDevice* device, CilResource* resource, uint32_t subresource,
                        void** pointer, uint32_t* pitch, uint32_t flags = 0);
void cilUnlockSurface(HwDevice* device, CilResource* resource, uint32_t subresource,
                      uint32_t flags = 0);
