// Counter slots: the two counter pools of a device, slots of the counter
// pool for counter samples, the group select and the read-back of a
// snapshot.
#include <algorithm>
#include <cstring>

#include "counter_private.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/counters.h"
#include "hwlayer/draw_counters.h"
#include "platform/os.h"

using namespace cilcounters;

namespace {

// Stored in place of a group number at initialisation, so that the comparison in cilSampleCounters
// finds a difference and the first sample of another group emits its select.
constexpr uint32_t kSelectedUnknown = 0x1F;
constexpr uint32_t kFlushAll = 31;

}  // namespace

// Both pools are attempted before the result is judged. If one fails, the other stays in
// slotPools, where cilFreeCounterPools finds it.
uint32_t cilInitCounterPools(HwDevice* device) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  // Missing limits or a zero count fall back to 64 units, which makes a page of 64 * 8192 = 524288
  // bytes.
  const uint32_t pageUnits = limits && limits->counterPageUnits ? limits->counterPageUnits : 64;
  CilSlotPool** pools = device->hw.slotPools;
  pools[kCilPoolCounter] = cilCreateSlotPool(device, pageUnits * 8192, kCilCounterSlotsPerPage);
  pools[kCilPoolUnitCounter] =
      cilCreateSlotPool(device, kCilUnitCounterPageBytes, kCilUnitCounterSlotsPerPage);
  if (!device->hw.counterSnapshotDwords) device->hw.counterSnapshotDwords = kCilCounterSnapshotDwords;
  device->hw.counterControl =
      uint8_t((device->hw.counterControl & ~kCilCounterGroupMask) | kSelectedUnknown);
  return pools[kCilPoolCounter] && pools[kCilPoolUnitCounter] ? kStatusSuccess : kStatusOutOfMemory;
}

// The pointers are cleared after each destroy so that nothing later in the device's life follows
// them into freed pools.
void cilFreeCounterPools(HwDevice* device) {
  cilFreeDrawCounterRows(device);
  __glQ7PoolListDestroy(device->hw.unitSamples);
  device->hw.unitSamples = nullptr;
  for (uint32_t i : {kCilPoolCounter, kCilPoolUnitCounter}) {
    cilDestroySlotPool(device, device->hw.slotPools[i]);
    device->hw.slotPools[i] = nullptr;
  }
}

uint32_t cilCounterSnapshotDwords(const HwDevice* device) {
  return device->hw.counterSnapshotDwords ? device->hw.counterSnapshotDwords
                                          : kCilCounterSnapshotDwords;
}

// The page is marked as absent before the allocation, so after a failure sampling refuses the
// sample and releasing it does nothing. The results pointer and readFlag are left as they were.
uint32_t cilAllocCounterSlot(HwDevice* device, CilCounterSample* sample, uint32_t group) {
  if (!sample) return kStatusFailure;
  sample->group = group;
  sample->page = kCilNoCounterPage;
  uint32_t page = kCilNoCounterPage, slot = 0;
  const uint32_t status =
      cilAllocPoolSlot(device, counterPool(device), &page, &slot, kCilCounterRelocation);
  if (status != kStatusSuccess) return status;
  sample->page = page;
  sample->slot = slot;
  return status;
}

void cilReleaseCounterSlot(HwDevice* device, CilCounterSample* sample) {
  if (!sample || sample->page == kCilNoCounterPage) return;
  cilReleasePoolSlot(device, counterPool(device), sample->page, sample->slot);
  // A slot given back twice would enter the page's free list twice.
  sample->page = kCilNoCounterPage;
}

// Writes into the caller's command only and opens none itself; the caller must have room for six
// dwords and the cache flush. For group 3 the two group values are 6 and 96. The group is then
// recorded so that later samples of it skip the select.
uint32_t cilSelectCounterGroup(HwDevice* device, uint32_t group, uint32_t** cursor) {
  if (!cursor || !*cursor) return kStatusFailure;
  uint32_t* p = *cursor;
  const uint32_t select[] = {0x31000000u, group * 2, 14, 0x31007400u, group * 32, 224};
  for (uint32_t w : select) *p++ = w;
  cilEmitCacheFlush(device, kFlushAll, 0, &p);
  *cursor = p;
  device->hw.counterControl =
      uint8_t((device->hw.counterControl & ~kCilCounterGroupMask) | (group & kCilCounterGroupMask));
  return kStatusSuccess;
}

// A snapshot already read returns at once. Otherwise the caller's results buffer must hold the
// smaller of the snapshot size and the slot size.
uint32_t cilReadCounterResults(HwDevice* device, CilCounterSample* sample) {
  if (!sample) return kStatusFailure;
  if (sample->readFlag == 1) return kStatusSuccess;
  MmMemoryFields* memory = nullptr;
  uint64_t offset = 0;
  CilSlotPool* pool = counterPool(device);
  if (!sample->results || sample->page == kCilNoCounterPage ||
      !slotAddress(device, pool, sample->page, sample->slot, &memory, &offset))
    return kStatusFailure;

  MmLockRequest lock{};
  lock.allocation = memory->allocation;
  const uint32_t status = mmLockResource(device, &lock);
  if (int32_t(status) < 0) return status;
  // Prepared before the address test because a lock that succeeds without an address still has to
  // be released.
  MmUnlockRequest unlock{1, &lock.allocation};
  if (!lock.mappedAddress) {
    mmUnlockResource(device, &unlock);
    return kStatusFailure;
  }
  // Never past the slot: a snapshot larger than the slot copies what it holds.
  const uint32_t bytes = std::min(cilCounterSnapshotDwords(device) * 4, pool->slotBytes);
  // The slot offset is rounded down to a whole dword, so 0x1006 would read from 0x1004.
  memcpy(sample->results, static_cast<const uint8_t*>(lock.mappedAddress) + (offset & ~uint64_t(3)),
         bytes);
  // The flag is set only after the unlock succeeds, so a failed unlock leaves the sample to be
  // copied again.
  const uint32_t unlocked = mmUnlockResource(device, &unlock);
  if (int32_t(unlocked) < 0) return unlocked;
  sample->readFlag = 1;
  return kStatusSuccess;
}
