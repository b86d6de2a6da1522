// The query pool, until hardware queries are built: the pool itself, with no
// sequence slot taken from it.
#include <algorithm>

#include "hwlayer/device_setup.h"
#include "hwlayer/queries.h"
#include "platform/os.h"

uint32_t cilInitQueryPool(HwDevice* device, uint32_t pageBytes) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  const uint32_t units = limits ? limits->units : 1;
  const uint32_t slotBytes = std::max<uint32_t>(64, units * 32);
  CilSlotPool* pool = cilCreateSlotPool(device, pageBytes, pageBytes / slotBytes);
  device->hw.slotPools[kCilPoolQuery] = pool;
  return pool ? kStatusSuccess : kStatusOutOfMemory;
}

void cilFreeQueryPool(HwDevice* device) {
  cilDestroySlotPool(device, device->hw.slotPools[kCilPoolQuery]);
  device->hw.slotPools[kCilPoolQuery] = nullptr;
}
