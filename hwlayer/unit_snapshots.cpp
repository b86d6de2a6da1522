// Unit counter snapshots: at a draw end (Q7GDW_SignatureMode 1) or when a
// noted snapshot falls due (mode 2), the counter registers of single GPU
// units are copied into a slot of the unit counter pool and the slot is
// recorded.
#include "counter_private.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/counters.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/fences.h"
#include "platform/os.h"
#include "sync_private.h"

using namespace cilcounters;

namespace {

constexpr uint32_t kUnitPatches = kCilUnitCounterRows;

uint32_t slicesOf(const HwDevice* d) {
  const auto* limits = static_cast<const CilContextLimits*>(d->hwLimits);
  return limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
}

// The bytes a row takes, up to the next multiple of 8.
uint64_t rowBytes(const CilUnitCounterRow& row, uint32_t slices) {
  const uint64_t bytes = uint64_t(row.dwords) * 4 * (row.perSlice ? slices : 1);
  return (bytes + 7) & ~uint64_t(7);
}

// Engine-2 and engine-3 fences, and the waits of units 0 and 4 for the
// first and of unit 4 for the second.
void emitSnapshotFences(HwDevice* d, uint32_t** cursor) {
  CilSyncRecord e2{0, 2}, e3{0, 3};
  cilEmitSyncFence(d, &e2, cursor);
  cilEmitSyncFence(d, &e3, cursor);
  cilEmitFenceWait(d, &e2, 0, cursor);
  cilEmitFenceWait(d, &e2, 4, cursor);
  cilEmitFenceWait(d, &e3, 4, cursor);
}

}  // namespace

const CilUnitCounterRow kCilUnitCounterTable[kCilUnitCounterRows] = {
    {3, 0x48, 2, 0, "RU", 1, 0},  {4, 0x09, 2, 0, "STO", 1, 0}, {8, 0x14, 2, 1, "ZU", 1, 0},
    {9, 0x20, 2, 1, "WBU", 1, 0}, {29, 0x14, 5, 1, "EU", 1, 0}, {10, 0x06, 2, 0, "SP", 1, 0},
    {0, 0x7C, 2, 0, "2D", 5, 0},  {0, 0x19, 2, 0, "VIDEO", 2, 0},
};

uint32_t cilUnitCounterHeader(const CilUnitCounterRow& row) {
  return 0x84000001u | ((row.dwords - 1) & 0xFF) << 16 | (row.unit & 0x3F) << 10 |
         (row.reg & 0xFF) << 2;
}

uint32_t cilUnitCounterSlotBytes(uint32_t slices) {
  uint64_t bytes = 0;
  for (const CilUnitCounterRow& row : kCilUnitCounterTable) bytes += rowBytes(row, slices);
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

uint32_t cilSnapshotUnitCounters(HwDevice* device, uint32_t unitMask, uint32_t** cursor) {
  CilSlotPool* pool = unitPool(device);
  const uint32_t slices = slicesOf(device);
  // A slot too small for the units would let the GPU write past it.
  if (!cursor || !*cursor || !pool || cilUnitCounterSlotBytes(slices) > pool->slotBytes)
    return kStatusFailure;
  // At the bound the recorded slots go back before a new one is taken, so
  // the pool does not open a page for it.
  if (device->hw.unitSamples && __glQ7PoolListCount(device->hw.unitSamples) >= kCilUnitSampleBound)
    cilReleaseUnitSamples(device);
  uint32_t page = 0, slot = 0;
  const uint32_t status = cilAllocPoolSlot(device, pool, &page, &slot, kCilCounterRelocation);
  if (status != kStatusSuccess) return status;
  MmMemoryFields* memory = nullptr;
  uint64_t base = 0;
  if (!slotAddress(device, pool, page, slot, &memory, &base)) {
    cilReleasePoolSlot(device, pool, page, slot);
    return kStatusFailure;
  }

  uint32_t* p = *cursor;
  uint64_t offset = 0;
  for (const CilUnitCounterRow& row : kCilUnitCounterTable) {
    if ((row.mask & unitMask) && row.unit != kCilUnitCodeNotCopied)
      p = snapshotPacket(device, p, cilUnitCounterHeader(row), memory, base + offset);
    offset += rowBytes(row, slices);
  }
  if (unitMask == kCilUnitMaskDraw && device->hw.unitSnapshotNoFences == 0)
    emitSnapshotFences(device, &p);
  *cursor = p;
  cilRecordUnitSample(device, page, slot);
  return kStatusSuccess;
}

void cilEmitUnitCounters(HwDevice* device, uint32_t** cursor) {
  if (device->options.Q7GDW_SignatureMode == 2) {
    if (!device->hw.signaturePending) return;
    device->hw.signaturePending = 0;
  }
  if (!cursor) svcSetSubmitMode(device, 1);
  cilsync::Command c(device, cursor);
  if (c.open(kCilUnitCommandDwords, 1, kUnitPatches)) {
    cilEmitPipelineDrain(device, c.at());
    cilSnapshotUnitCounters(device, kCilUnitMaskDraw, c.at());
    c.close();
  }
  if (!cursor) svcSetSubmitMode(device, 0);
}
