// Shared by the counter services: the pools and the address dword of a
// snapshot packet.
#pragma once

#include <cstdint>

#include "hwlayer/counters.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/draw_counters.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

namespace cilcounters {

// A recorded unit sample: a slot of the unit counter pool.
struct UnitSample {
  PooledListLinks links;
  uint32_t page;
  uint32_t slot;
};
static_assert(sizeof(UnitSample) == 16);
inline constexpr uint32_t kUnitSamplesPerChunk = 20;

inline CilSlotPool* counterPool(HwDevice* d) { return d->hw.slotPools[kCilPoolCounter]; }
inline CilSlotPool* unitPool(HwDevice* d) { return d->hw.slotPools[kCilPoolUnitCounter]; }

// The GPU address of byte `extra` of the slot and the memory holding it;
// false for a slot the pool does not know.
inline bool slotAddress(HwDevice* d, CilSlotPool* pool, uint32_t page, uint32_t slot,
                        MmMemoryFields** memory, uint64_t* offset) {
  uint32_t at = 0;
  *memory = nullptr;
  if (cilGetPoolSlotAddress(d, pool, page, slot, memory, &at) != 0 || !*memory ||
      !(*memory)->allocation)
    return false;
  *offset = at;
  return true;
}

// Writes {header, address of offset} at p with the address's relocation
// (type 69, written by the GPU); returns the position after it.
inline uint32_t* snapshotPacket(HwDevice* d, uint32_t* p, uint32_t header, MmMemoryFields* memory,
                                uint64_t offset) {
  p[0] = header;
  p[1] = uint32_t(mmGetAllocationAddress(memory->allocation) + offset);
  constexpr uint32_t kType = 69;
  const CilRelocation rel{0, memory->allocation, kCilRelocationWrite, CilRelocationTypeTable[kType],
                          kType, offset, &p[1]};
  if (d->commandManager) cmAddAllocation(d->commandManager, &rel);
  return p + 2;
}

// The slices the context's counters sample.
inline uint32_t sliceCount(const HwDevice* d) {
  const auto* limits = static_cast<const CilContextLimits*>(d->hwLimits);
  return limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
}

// A draw's counter slot: 2 x H dwords of the counter pool's slot. valid when
// both halves fit the slot and hold their global blocks and timestamps;
// slices is how many per-slice blocks fit beside them (and are present).
struct DrawSlotLayout {
  uint32_t snapshotDwords;
  uint32_t slices;
  bool valid;
};
inline DrawSlotLayout drawSlotLayout(HwDevice* d) {
  DrawSlotLayout l{cilCounterSnapshotDwords(d), 0, false};
  const CilSlotPool* pool = counterPool(d);
  constexpr uint32_t kHalfMinimum = kCilDrawEndSliceDword;  // global block + timestamp
  if (!pool || l.snapshotDwords < kHalfMinimum || uint64_t(l.snapshotDwords) * 8 > pool->slotBytes)
    return l;
  l.valid = true;
  const uint32_t fit = (l.snapshotDwords - kHalfMinimum) / kCilDrawSliceBlockDwords;
  const uint32_t present = sliceCount(d);
  l.slices = present < fit ? present : fit;
  return l;
}

}  // namespace cilcounters
