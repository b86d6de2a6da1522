// Surface operations of the hardware layer, until it is built: blits copy
// nothing, surfaces map through the memory
// manager and buffer copies go through those maps.
#include "hwlayer/surfaces.h"

#include <cstring>

#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {
constexpr uint32_t kHwLockReadFlag = 1, kHwLockWriteFlag = 2;
}

// The calling thread's last request and count, for tests of what callers
// ask to copy.
thread_local CilRectBlitRequest gScaffoldLastBlt;
thread_local int gScaffoldBltCount = 0;
int32_t cilBlt(HwDevice*, CilRectBlitRequest* request) {
  if (request) gScaffoldLastBlt = *request;
  ++gScaffoldBltCount;
  return 0;
}
// A lock maps the first allocation of the resource through the memory
// manager (the stand-in's host memory) or, for memory the caller owns, gives
// the caller's address; the lock flags are not honoured, only recorded.
thread_local uint32_t gScaffoldLastLockFlags = 0;
thread_local int gScaffoldLockCount = 0;

namespace {

void* callerAddress(const CilResource* r) {
  if (!r->subresources || !r->subresources[0].slices) return nullptr;
  return reinterpret_cast<void*>(uintptr_t(r->subresources[0].slices[0].offset64));
}

}  // namespace

uint32_t cilLockSurface(HwDevice* device, CilResource* resource, uint32_t, void** pointer,
                        uint32_t* pitch, uint32_t flags) {
  if (pointer) *pointer = nullptr;
  if (pitch) *pitch = 0;
  gScaffoldLastLockFlags = flags;
  ++gScaffoldLockCount;
  if (!device || !resource || !pointer) return kStatusFailure;
  void* address = nullptr;
  if (resource->flags & kCilFlagCallerMemory) {
    address = callerAddress(resource);
  } else if (resource->allocations && resource->allocationCount &&
             resource->allocations[0].allocation) {
    MmLockRequest lock = {};
    lock.allocation = resource->allocations[0].allocation;
    if (mmLock(device->commandManager, &lock) == kStatusSuccess) address = lock.mappedAddress;
  }
  if (!address) return kStatusFailure;
  *pointer = address;
  if (pitch && resource->subresources) *pitch = resource->subresources[0].pitch;
  return kStatusSuccess;
}

void cilUnlockSurface(HwDevice* device, CilResource* resource, uint32_t, uint32_t) {
  if (!device || !resource || (resource->flags & kCilFlagCallerMemory) || !resource->allocations ||
      !resource->allocationCount || !resource->allocations[0].allocation)
    return;
  __SvcAllocation* a = resource->allocations[0].allocation;
  MmUnlockRequest unlock = {1, &a};
  mmUnlock(device->commandManager, &unlock);
}

// A buffer copy through both sides' CPU mappings.
int32_t cilCopyBufferResource(HwDevice* device, const CilBufferCopyRequest* request) {
  if (!request || !request->source || !request->dest) return int32_t(kStatusFailure);
  if ((request->sourceOffset | request->destOffset | request->size) & 7)
    return int32_t(kStatusFailure);
  const uint64_t s = request->sourceOffset / 8, d = request->destOffset / 8,
                 n = request->size / 8;
  if (s + n > request->source->width || d + n > request->dest->width)
    return int32_t(kStatusFailure);
  void* from = nullptr;
  void* to = nullptr;
  if (cilLockSurface(device, request->source, 0, &from, nullptr, kHwLockReadFlag))
    return int32_t(kStatusFailure);
  if (cilLockSurface(device, request->dest, 0, &to, nullptr, kHwLockWriteFlag)) {
    cilUnlockSurface(device, request->source, 0);
    return int32_t(kStatusFailure);
  }
  memmove(static_cast<uint8_t*>(to) + d, static_cast<uint8_t*>(from) + s, size_t(n));
  cilUnlockSurface(device, request->dest, 0);
  cilUnlockSurface(device, request->source, 0);
  return 0;
}
