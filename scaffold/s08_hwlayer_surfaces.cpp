// Surface operations of the hardware layer, until it is built: buffer copies
// go through the surfaces' CPU maps.
#include "hwlayer/surfaces.h"

#include <cstring>

#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "platform/mm.h"
#include "platform/os.h"

namespace {
constexpr uint32_t kHwLockReadFlag = 1, kHwLockWriteFlag = 2;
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
