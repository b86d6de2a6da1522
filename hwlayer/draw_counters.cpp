// Per-draw counters: a draw between cilBeginDrawCounters and
// cilEndDrawCounters is bracketed by two counter snapshots and two GPU
// timestamps in one slot of the counter pool, and its row joins the
// device's row list for the frame's counter table.
#include <cstring>

#include "counter_private.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/counters.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/fences.h"
#include "platform/os.h"
#include "sync_private.h"

using namespace cilcounters;

namespace {

constexpr uint32_t kGlobalGroupShift = 4;
constexpr uint32_t kGroupMask = 7;
constexpr uint32_t kSelectedUnknown = 0x1F;

// The global snapshot, the engine-2 fence, the per-slice snapshot, the
// engine-3 fence, and the waits of units 0 and 4 for the first fence and of
// unit 4 for the second.
uint32_t* emitSnapshots(HwDevice* d, uint32_t* p, MmMemoryFields* memory, uint64_t global,
                        uint64_t slice) {
  const uint32_t header =
      cilsync::chipId(d) == 18 ? kCilGlobalCounterHeader18 : kCilGlobalCounterHeader;
  p = snapshotPacket(d, p, header, memory, global);
  CilSyncRecord e2{0, 2}, e3{0, 3};
  cilEmitSyncFence(d, &e2, &p);
  p = snapshotPacket(d, p, kCilSliceCounterHeader, memory, slice);
  cilEmitSyncFence(d, &e3, &p);
  cilEmitFenceWait(d, &e2, 0, &p);
  cilEmitFenceWait(d, &e2, 4, &p);
  cilEmitFenceWait(d, &e3, 4, &p);
  return p;
}

// {0x6C141C01, address, 0, 0}: the GPU's clock into the slot.
uint32_t* emitTimestamp(HwDevice* d, uint32_t* p, MmMemoryFields* memory, uint64_t at) {
  p = snapshotPacket(d, p, kCilTimestampHeader, memory, at);
  *p++ = 0;
  *p++ = 0;
  return p;
}

// Zeroes the draw's 2 x H dwords, so that a counter the GPU does not write
// reads 0 at both ends.
void clearSlot(HwDevice* d, MmMemoryFields* memory, uint64_t offset, uint32_t dwords) {
  MmLockRequest lock{};
  lock.allocation = memory->allocation;
  if (int32_t(mmLockResource(d, &lock)) < 0) return;
  if (lock.mappedAddress) memset(static_cast<uint8_t*>(lock.mappedAddress) + offset, 0, dwords * 4);
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(d, &unlock);
}

}  // namespace

void cilBeginDrawCounters(HwDevice* device, uint32_t drawType, uint32_t vertexCount,
                          uint32_t** cursor) {
  HwDrawCounterState& state = device->drawCounters;
  state.failed = 1;
  CilSlotPool* pool = counterPool(device);
  const DrawSlotLayout layout = drawSlotLayout(device);
  if (!cursor || !*cursor || !layout.valid) return;
  uint32_t page = 0, slot = 0;
  if (cilAllocPoolSlot(device, pool, &page, &slot, kCilCounterRelocation) != kStatusSuccess) return;
  MmMemoryFields* memory = nullptr;
  uint64_t offset = 0;
  if (!slotAddress(device, pool, page, slot, &memory, &offset)) {
    cilReleasePoolSlot(device, pool, page, slot);
    return;
  }
  state.failed = 0;
  state.held = 1;
  state.slotPage = page;
  state.slotIndex = slot;

  const uint32_t h = layout.snapshotDwords;
  const uint32_t group = (device->options.Q7GDW_ILACounterMode >> kGlobalGroupShift) & kGroupMask;
  uint32_t* p = *cursor;
  // The global half of the group select; the device's record of the
  // selected group no longer holds for both halves unless it was this one.
  *p++ = 0x31000000u;
  *p++ = group * 2;
  *p++ = 14;
  if ((device->hw.counterControl & kCilCounterGroupMask) != group)
    device->hw.counterControl =
        uint8_t((device->hw.counterControl & ~kCilCounterGroupMask) | kSelectedUnknown);

  clearSlot(device, memory, offset, 2 * h);
  cilEmitPipelineDrain(device, &p);
  p = emitSnapshots(device, p, memory, offset, offset + 4 * kCilDrawBeginSliceDword);
  p = emitTimestamp(device, p, memory, offset + 4 * uint64_t(h - 2));
  *cursor = p;

  state.frame = device->frameNumber;
  state.draw = device->drawNumber;
  state.type = drawType;
  state.primitives = cilPrimitiveCountForDraw(drawType, vertexCount);
  for (uint32_t i = 0; i < 3; ++i) state.identifiers[i] = uint8_t(state.shaderIds[i]);
}

void cilEndDrawCounters(HwDevice* device, uint32_t** cursor) {
  HwDrawCounterState& state = device->drawCounters;
  CilSlotPool* pool = counterPool(device);
  MmMemoryFields* memory = nullptr;
  uint64_t offset = 0;
  // A draw whose slot could not be taken is not recorded.
  if (!state.held) {
    state.failed = 0;
    return;
  }
  state.held = 0;
  const DrawSlotLayout layout = drawSlotLayout(device);
  if (!cursor || !*cursor || !layout.valid ||
      !slotAddress(device, pool, state.slotPage, state.slotIndex, &memory, &offset)) {
    cilReleasePoolSlot(device, pool, state.slotPage, state.slotIndex);
    return;
  }
  const uint32_t h = layout.snapshotDwords;
  uint32_t* p = *cursor;
  cilEmitPipelineDrain(device, &p);
  p = emitTimestamp(device, p, memory, offset + 4 * uint64_t(h));
  p = emitSnapshots(device, p, memory, offset + 4 * uint64_t(h + kCilDrawEndGlobalDword),
                    offset + 4 * uint64_t(h + kCilDrawEndSliceDword));
  *cursor = p;

  PooledList*& rows = state.rows;
  if (!rows) rows = __glQ7PoolListCreate(sizeof(CilDrawCounterRow), kCilDrawRowsPerChunk);
  const int32_t index = rows ? __glQ7PoolListAlloc(rows) : -1;
  if (index < 0) {
    // Unrecorded, the slot would never come back.
    cilReleasePoolSlot(device, pool, state.slotPage, state.slotIndex);
    return;
  }
  auto* row = static_cast<CilDrawCounterRow*>(__glQ7PoolListItem(rows, index));
  row->slotPage = state.slotPage;
  row->slotIndex = state.slotIndex;
  row->frame = state.frame;
  row->draw = state.draw;
  row->type = state.type;
  row->primitives = state.primitives;
  memcpy(row->identifiers, state.identifiers, sizeof row->identifiers);
  row->pad = 0;
  __glQ7PoolListInsert(rows, index, 1);
  device->drawNumber += 1;
}
