// Slot heaps (small per-draw blocks carved out of two video-memory heaps,
// recycled as a whole) and block rings.
#include <cstring>

#include "hwlayer/context_state.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/os.h"

namespace {

constexpr int32_t kHeapMemoryKind2 = 2;
constexpr int32_t kHeapMemoryKind4 = 4;
constexpr uint32_t kHeapAllocationType = 7;
constexpr uint8_t kHeapAllocationFlags = 3;
constexpr uint8_t kHeapLockFlags = 0x30;
constexpr uint8_t kRingLockFlags = 0x82;

// Both tables are indexed by one bitmap byte, where a set bit is a taken slot. An entry is a bit
// position from 0 to 7, or 255 when the byte has no such free place.
struct FirstFreeTables {
  uint8_t zero[256];
  uint8_t pair[256];
};

// The tables are built at compile time and copied into the device by cilInitSlotHeapTables. Pairs
// start on even bits only: 0xE7 has bits 3 and 4 clear, yet its pair entry is 255 because the two
// straddle a boundary.
constexpr FirstFreeTables kFirstFree = [] {
  FirstFreeTables t{};
  for (uint32_t v = 0; v < 256; ++v) {
    t.zero[v] = 255;
    for (uint32_t b = 0; b < 8; ++b)
      if (!(v >> b & 1)) {
        t.zero[v] = uint8_t(b);
        break;
      }
    t.pair[v] = 255;
    for (uint32_t b = 0; b < 8; b += 2)
      if (!(v >> b & 3)) {
        t.pair[v] = uint8_t(b);
        break;
      }
  }
  return t;
}();
static_assert(kFirstFree.zero[0xFF] == 255 && kFirstFree.zero[0x5F] == 5);
static_assert(kFirstFree.pair[0x5F] == 255 && kFirstFree.pair[0x03] == 2);

bool heapMode(const HwDevice* device) { return device->options.Q7GDW_BLOCKPOOL != 0; }

// Heap numbers are 1-based, so heap 2 is slotHeaps[1]. A record without a bitmap, whether its
// set-up failed or it was destroyed, counts as no heap, which lets the callers get by with one
// null test.
CilSlotHeap* heapOf(HwDevice* device, uint32_t heap) {
  if (!device || heap < 1 || heap > 2) return nullptr;
  CilSlotHeap* h = device->hw.slotHeaps[heap - 1];
  return h && h->bitmap ? h : nullptr;
}

// A reset is due once fewer free slots remain than two rounds of all clients' reservations: with
// 100 reserved, at 199 free but not at 200. The 64-bit product cannot wrap.
bool resetDue(const CilSlotHeap* h) { return uint64_t(h->free) < 2 * uint64_t(h->reserved); }

// Moves the cursor over full bytes: back to a multiple of 8, over whole full
// 8-byte words, then over single full bytes, stopping at the end.
void advanceCursor(CilSlotHeap* h) {
  // The cursor counts bitmap bytes, not slots. Between resets bits are only ever set, so the bytes
  // before the cursor are full and rounding down loses no ground: from 13 the scan restarts at 8
  // and passes 8 to 12 again.
  uint32_t c = h->cursor & ~7u;
  const uint32_t n = h->bitmapBytes;
  static constexpr uint8_t kFull[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  while (c + 8 <= n && memcmp(h->bitmap + c, kFull, 8) == 0) c += 8;
  while (c < n && h->bitmap[c] == 0xFF) ++c;
  // The cursor may end up equal to bitmapBytes, meaning no byte with room is left. Code that reads
  // the byte at the cursor has to check for that first, as cilAllocHeapSlot does.
  h->cursor = c;
}

void markSlots(CilSlotHeap* h, uint32_t slot, uint32_t count) {
  // Slot 13, for example, is bit 5 of byte 1.
  for (uint32_t s = slot; s < slot + count; ++s) h->bitmap[s >> 3] |= uint8_t(1u << (s & 7));
}

// The first slot of a free run of count slots at or after the cursor, or
// kCilSlotHeapFailed; the search never leaves the bitmap.
uint32_t findRun(const HwDevice* device, const CilSlotHeap* h, uint32_t count) {
  const uint8_t* bm = h->bitmap;
  const uint32_t n = h->bitmapBytes;
  const uint32_t c = h->cursor;
  // Runs are aligned to their own length, and only lengths 1, 2, 4, 8 and 16 are served; another
  // count fails even in an empty heap. Lengths 1 and 2 read the device's tables, so
  // cilInitSlotHeapTables must have run.
  switch (count) {
    case 1:
      for (uint32_t k = c; k < n; ++k)
        if (bm[k] != 0xFF) return k * 8 + device->hw.heapFirstZero[bm[k]];
      break;
    case 2:
      for (uint32_t k = c; k < n; ++k) {
        const uint8_t pair = device->hw.heapFirstPair[bm[k]];
        if (pair != 255) return k * 8 + pair;
      }
      break;
    case 4:
      for (uint32_t k = c; k < n; ++k) {
        if (!(bm[k] & 0x0F)) return k * 8;
        if (!(bm[k] & 0xF0)) return k * 8 + 4;
      }
      break;
    case 8:
      for (uint32_t k = c; k < n; ++k)
        if (bm[k] == 0) return k * 8;
      break;
    case 16:
      // Rounding down to an even byte keeps 16-slot blocks on multiples of 16. With the cursor at
      // 5 the search starts at byte 4, which is full and so is passed over.
      for (uint32_t k = c & ~1u; k + 1 < n; k += 2)
        if (bm[k] == 0 && bm[k + 1] == 0) return k * 8;
      break;
    default:
      break;
  }
  return kCilSlotHeapFailed;
}

}  // namespace

// A failure here can leave the video memory allocated; cilDestroySlotHeap gives it back. The
// record is cleared first so that a destroy after an early failure finds null pointers instead of
// stale ones.
int32_t cilInitSlotHeap(HwDevice* device, CilSlotHeap* heap, uint32_t slots, uint32_t kind4) {
  memset(heap, 0, sizeof *heap);
  // The upper limit keeps slots * kCilSlotBytes within 32 bits.
  if (slots == 0 || slots > UINT32_MAX / kCilSlotBytes) return int32_t(kStatusOutOfMemory);
  MmResourceRequest request = {};
  request.size = slots * kCilSlotBytes;
  request.flags = kHeapAllocationFlags;
  request.placementHint = kind4 ? kHeapMemoryKind4 : kHeapMemoryKind2;
  request.explicitKind = kHeapAllocationType;
  request.memory = &heap->allocation;
  const uint32_t status = mmAllocResource(device, &request);
  if (status != 0) return int32_t(status);
  heap->bitmapBytes = (slots + 7) / 8;
  void* bitmap = nullptr;
  if (osAllocMem(heap->bitmapBytes, kTagDQ71, &bitmap) != kOsMemOk)
    return int32_t(kStatusOutOfMemory);
  heap->bitmap = static_cast<uint8_t*>(bitmap);
  heap->total = slots;
  heap->free = slots;
  return 0;
}

int32_t cilInitSlotHeapTables(HwDevice* device) {
  if (!heapMode(device)) return 0;
  memcpy(device->hw.heapFirstZero, kFirstFree.zero, 256);
  memcpy(device->hw.heapFirstPair, kFirstFree.pair, 256);
  for (uint32_t i = 0; i < 2; ++i) {
    if (!device->hw.slotHeaps[i]) {
      void* record = nullptr;
      if (osAllocMem(sizeof(CilSlotHeap), kTagDQ71, &record) != kOsMemOk)
        return int32_t(kStatusOutOfMemory);
      device->hw.slotHeaps[i] = static_cast<CilSlotHeap*>(record);
    }
    // The index doubles as the kind4 argument, so heap 1 gets memory kind 2 and heap 2 gets kind
    // 4. On failure the records stay attached to the device, where cilFreeSlotHeaps finds them.
    const int32_t status = cilInitSlotHeap(device, device->hw.slotHeaps[i], kCilSlotHeapSlots, i);
    if (status < 0) return status;
  }
  return 0;
}

void cilDestroySlotHeap(HwDevice* device, CilSlotHeap* heap) {
  if (!heap) return;
  osFreeMem(heap->bitmap);
  heap->bitmap = nullptr;
  if (heap->allocation.allocation) {
    // A mapping has to end before its memory is freed.
    if (heap->mapped) {
      MmUnlockRequest unlock = {1, &heap->allocation.allocation};
      mmUnlockResource(device, &unlock);
      heap->mapped = 0;
      heap->mapping = nullptr;
    }
    mmFreeResource(device, &heap->allocation);
  }
}

void cilFreeSlotHeaps(HwDevice* device) {
  for (CilSlotHeap*& heap : device->hw.slotHeaps) {
    cilDestroySlotHeap(device, heap);
    osFreeMem(heap);
    heap = nullptr;
  }
}

// Registers a client and returns the index it must pass to cilAllocHeapSlot. The size only feeds
// the reserved total that resetDue compares with; no slots are taken yet, which the failed marker
// in the slot field records.
uint32_t cilReserveHeapEntry(HwDevice* device, uint32_t heap, uint32_t size) {
  CilSlotHeap* h = heapOf(device, heap);
  if (!h || h->clientCount >= kCilSlotHeapClients) return kCilSlotHeapFailed;
  const uint32_t index = h->clientCount++;
  h->clients[index] = {size, 0, kCilSlotHeapFailed};
  h->reserved += size;
  return index;
}

// The client's record keeps just its newest block. An earlier block stays marked in the bitmap
// until cilResetSlotHeap drops it, so there is no call to free a single block. A failed search
// changes nothing.
uint32_t cilAllocHeapSlot(HwDevice* device, uint32_t heap, uint32_t client, uint32_t count) {
  CilSlotHeap* h = heapOf(device, heap);
  if (!h || client >= h->clientCount) return kCilSlotHeapFailed;
  const uint32_t slot = findRun(device, h, count);
  if (slot == kCilSlotHeapFailed) return slot;
  markSlots(h, slot, count);
  h->clients[client].count = count;
  h->clients[client].slot = slot;
  h->free -= count;
  if (h->cursor < h->bitmapBytes && h->bitmap[h->cursor] == 0xFF) advanceCursor(h);
  return slot;
}

void cilResetSlotHeap(HwDevice* device, uint32_t heap) {
  CilSlotHeap* h = heapOf(device, heap);
  if (!h || !resetDue(h)) return;
  // The flush comes before the bits are cleared, because afterwards the slots of superseded blocks
  // can be handed out again.
  if (device->commandManager) cmFlush(device->commandManager, 0);
  memset(h->bitmap, 0, h->bitmapBytes);
  h->free = h->total;
  // The memory is left as it is, so each client's latest block stays valid.
  for (uint32_t i = 0; i < h->clientCount; ++i) {
    const CilSlotHeapClient& c = h->clients[i];
    if (c.slot == kCilSlotHeapFailed) continue;
    markSlots(h, c.slot, c.count);
    h->free -= c.count;
  }
  // The blocks just marked again may fill the first bytes, so the cursor starts from 0 and moves
  // past them.
  h->cursor = 0;
  advanceCursor(h);
}

void cilMapSlotHeap(HwDevice* device, uint32_t heap) {
  CilSlotHeap* h = heapOf(device, heap);
  if (!h || h->mapped || !h->allocation.allocation) return;
  MmLockRequest lock = {};
  lock.allocation = h->allocation.allocation;
  lock.flags = kHeapLockFlags;
  if (int32_t(mmLockResource(device, &lock)) < 0 || !lock.mappedAddress) {
    // Only a failure after an earlier successful mapping is recorded; a heap that could never be
    // mapped just stays unmapped.
    if (h->mappedOnce) h->mapFailed = 1;
    return;
  }
  h->mapping = lock.mappedAddress;
  h->mapped = 1;
  h->mappedOnce = 1;
}

// The mapping is kept until a reset is due, so most calls return early. It belongs before
// cilResetSlotHeap, which raises the free count and can make resetDue false again.
void cilUnmapSlotHeap(HwDevice* device, uint32_t heap) {
  CilSlotHeap* h = heapOf(device, heap);
  if (!h || !h->mapped || !resetDue(h)) return;
  MmUnlockRequest unlock = {1, &h->allocation.allocation};
  mmUnlockResource(device, &unlock);
  h->mapped = 0;
  h->mapping = nullptr;
}

int32_t cilInitBlockRing(HwDevice* device, uint32_t blockSize, uint32_t blockCount, uint32_t type,
                         CilBlockRing* ring, uint32_t keepMapped) {
  memset(ring, 0, sizeof *ring);
  ring->type = type;
  ring->blockSize = blockSize;
  ring->blockCount = blockCount;
  ring->keepMapped = keepMapped;
  // The product is taken in 64 bits: 65536 blocks of 65536 bytes would wrap to 0 in 32 bits, but
  // here they are seen as too large and refused.
  const uint64_t bytes = uint64_t(blockSize) * blockCount;
  if (bytes == 0 || bytes > UINT32_MAX) return int32_t(kStatusOutOfMemory);
  MmResourceRequest request = {};
  request.size = uint32_t(bytes);
  request.flags = kHeapAllocationFlags;
  request.placementHint = kHeapMemoryKind4;
  request.explicitKind = type;
  request.memory = &ring->memory;
  const uint32_t status = mmAllocResource(device, &request);
  if (status != 0) return int32_t(status);
  if (keepMapped) {
    MmLockRequest lock = {};
    lock.allocation = ring->memory.allocation;
    lock.flags = kRingLockFlags;
    const uint32_t locked = mmLockResource(device, &lock);
    // The memory stays in the ring record when the lock fails, and cilFreeBlockRing releases it;
    // with mapping still null, that skips the unlock.
    if (int32_t(locked) < 0) return int32_t(locked);
    ring->mapping = lock.mappedAddress;
  }
  return 0;
}

void cilFreeBlockRing(HwDevice* device, CilBlockRing* ring) {
  if (ring->mapping && ring->memory.allocation) {
    MmUnlockRequest unlock = {1, &ring->memory.allocation};
    mmUnlockResource(device, &unlock);
  }
  ring->mapping = nullptr;
  mmFreeResource(device, &ring->memory);
}
