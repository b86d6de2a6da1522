// Creation of a resource in video memory (from the caller's layout, as a
// linear alias of another resource, or laid out and allocated with its
// companions, planes and twins), its destruction, and the shadow resource
// that CPU access stages through.
#pragma once

#include <cstdint>

#include "hwlayer/resource.h"

// One initial-data entry of an imported resource: an allocation that exists
// already and what is known of it.
struct CilImportInfo {
  uint64_t size;
  uint32_t gpuAddress;
  uint32_t word;  // the allocation record's first descriptor word
};
struct CilInitialDataEntry {
  __SvcAllocation* allocation;
  const CilImportInfo* info;
  const void* data;
};

// CilAllocationRecord::cpuBits bit 7: the allocation came with the creation
// request; destruction leaves it to its owner.
inline constexpr uint8_t kCilAllocImported = 1u << 7;

// The creation bits of an allocation record's cpuBits: a reuse lock skips
// the submission check of an allocation the CPU may cache, and a resource
// with a buffer binding may also keep its persistent mapping at unlock.
// Neither when the device's cache-override word is set.
uint8_t cilCpuCacheBits(const HwDevice* device, const CilResource* resource, bool cacheable);

// The creation work area holds at most this many allocation descriptors
// (what one allocation request of the video-memory manager takes).
inline constexpr uint32_t kCilCreateDescriptors = 51;

// Carves the record whose head the caller filled (recordSize included) and
// creates the resource. On failure everything creation allocated is released
// again and the creator frees the record without destroying it: 0x80000002
// (out of memory, a size past 32 bits, more descriptors than the work area
// holds), 0x80000008 (a request the resource cannot take), or the status of
// the video-memory manager.
uint32_t cilCreateResource(HwDevice* device, CilCreateRequest* request);
// The three paths; cilCreateResource chooses one.
uint32_t cilCreateFromLayout(HwDevice* device, CilCreateRequest* request);
uint32_t cilCreateLinearAlias(HwDevice* device, CilCreateRequest* request);
uint32_t cilAllocateResource(HwDevice* device, CilCreateRequest* request);

// The metadata companion: its allocation's size and entries, its mode, and
// its binding tables (0x80000002 when they cannot be allocated).
void cilLayoutSurfaceMeta(HwDevice* device, CilResource* resource, CilAllocationRecord* layout,
                          MmAllocDesc* descriptor);
void cilSelectMetaMode(CilResource* resource);
uint32_t cilInitSurfaceMeta(HwDevice* device, CilResource* resource);

// Frees everything the resource owns except the record itself: child
// resources, companions' tables, every allocation creation made, the counter
// slot. Returns the status of the last release.
uint32_t cilDestroyResource(HwDevice* device, CilResource* resource);

// A shadow request: `source` is the resource, `initialData` carries the
// sub-resource index to copy, `shadowClass` the shadow's surface class; the
// shadow comes back in `resource`. 0x80000002 when its record cannot be
// allocated.
uint32_t cilGetShadowResource(HwDevice* device, CilCreateRequest* request, uint32_t copy,
                              void* owner);

// ---- operations of the clear, resolve and copy code that creation and the
// shadow call.

// Clears every level of a new depth surface to depth 1.0 and stencil 0.
uint32_t cilClearNewDepthSurface(HwDevice* device, CilResource* resource);
