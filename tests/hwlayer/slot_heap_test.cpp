// Slot heaps: placement of blocks in the bitmap, the cursor, recycling,
// mapping across command buffers, heap mode off; and block rings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hwlayer/context_state.h"
#include "slot_fixture.h"

namespace {

class SlotHeap : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    dev()->options.Q7GDW_BLOCKPOOL = 1;
    ASSERT_EQ(cilInitSlotHeapTables(dev()), 0);
    ASSERT_NE(heap(1), nullptr);
    ASSERT_NE(heap(2), nullptr);
  }
  void TearDown() override {
    cilFreeSlotHeaps(dev());
    EXPECT_EQ(dev()->hw.slotHeaps[0], nullptr);
    EXPECT_EQ(qmStandinObjectCount(), 0);
    SlotDeviceFixture::TearDown();
  }
  CilSlotHeap* heap(uint32_t n) { return dev()->hw.slotHeaps[n - 1]; }
};

TEST_F(SlotHeap, HeapsAreMadeAsDescribed) {
  for (uint32_t n : {1u, 2u}) {
    const CilSlotHeap* h = heap(n);
    EXPECT_EQ(h->total, 4096u);
    EXPECT_EQ(h->free, 4096u);
    EXPECT_EQ(h->bitmapBytes, 512u);
    EXPECT_EQ(h->cursor, 0u);
    ASSERT_NE(h->allocation.allocation, nullptr);
    EXPECT_EQ(h->allocation.kind, 7u);
    EXPECT_EQ(h->mapped, 0u);
  }
  EXPECT_EQ(dev()->hw.heapFirstZero[0x5F], 5);
  EXPECT_EQ(dev()->hw.heapFirstZero[0xFF], 255);
  EXPECT_EQ(dev()->hw.heapFirstPair[0x33], 2);
  EXPECT_EQ(dev()->hw.heapFirstPair[0xFF], 255);
}

TEST_F(SlotHeap, SixteenSingleSlotsFillTwoBytes) {
  const uint32_t client = cilReserveHeapEntry(dev(), 1, 1);
  ASSERT_EQ(client, 0u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, 1), i);
  CilSlotHeap* h = heap(1);
  EXPECT_EQ(h->bitmap[0], 0xFF);
  EXPECT_EQ(h->bitmap[1], 0xFF);
  EXPECT_EQ(h->bitmap[2], 0);
  EXPECT_EQ(h->cursor, 2u);
  EXPECT_EQ(h->free, 4096u - 16);
  EXPECT_EQ(h->clients[client].slot, 15u);
  EXPECT_EQ(h->clients[client].count, 1u);
}

// Each case: the first bitmap bytes, the cursor, the request, where the block
// lands (or kCilSlotHeapFailed) and where the cursor ends.
TEST_F(SlotHeap, BlocksLandOnTheFirstFreeAlignedRun) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t cursor, count, slot, cursorAfter;
  } cases[] = {
      {{0x5F}, 0, 2, 8, 0},                        // no pair in byte 0: slots 8 and 9
      {{0x0F}, 0, 4, 4, 1},                        // high nibble; byte 0 is then full
      {{0x1F, 0xF0}, 0, 4, 8, 0},                  // low nibble of the next byte
      {{0x01}, 0, 8, 8, 0},                        // the first empty byte
      {{0xFF, 0xFF, 0xFF, 0x00}, 3, 16, 32, 3},    // bytes 2-3 first, then 4-5
      {{0xFF, 0xFF, 0x00, 0x00}, 3, 16, 16, 4},    // bytes 2-3 are free; then full
      {{0xFE}, 0, 1, 0, 1},                        // the last free bit of the byte
      {{}, 0, 3, kCilSlotHeapFailed, 0},           // not a block size
      {{}, 0, 32, kCilSlotHeapFailed, 0},          // more than 16 slots
      {{}, 0, 0, kCilSlotHeapFailed, 0},
  };
  const uint32_t client = cilReserveHeapEntry(dev(), 1, 16);
  CilSlotHeap* h = heap(1);
  for (const Case& c : cases) {
    memset(h->bitmap, 0, h->bitmapBytes);
    if (!c.bytes.empty()) memcpy(h->bitmap, c.bytes.data(), c.bytes.size());
    h->cursor = c.cursor;
    h->free = 1000;
    EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, c.count), c.slot) << "count " << c.count;
    EXPECT_EQ(h->cursor, c.cursorAfter) << "count " << c.count;
    EXPECT_EQ(h->free, c.slot == kCilSlotHeapFailed ? 1000u : 1000u - c.count);
  }
}

// A request that finds no run before the end of the bitmap fails and leaves
// the heap as it was; the search never reads past the bitmap (ASan).
TEST_F(SlotHeap, NoRunBeforeTheEndFailsCleanly) {
  const uint32_t client = cilReserveHeapEntry(dev(), 1, 16);
  CilSlotHeap* h = heap(1);
  memset(h->bitmap, 0xFF, h->bitmapBytes);
  h->bitmap[511] = 0x7F;  // only slot 4095 free
  h->cursor = 511;
  h->free = 1;
  for (uint32_t count : {2u, 4u, 8u, 16u})
    EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, count), kCilSlotHeapFailed) << count;
  EXPECT_EQ(h->free, 1u);
  EXPECT_EQ(h->bitmap[511], 0x7F);
  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, 1), 4095u);
  EXPECT_EQ(h->cursor, 512u);  // stops at the end
  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, 1), kCilSlotHeapFailed);
  EXPECT_EQ(h->clients[client].slot, 4095u);

  // The last halfword still serves a 16-slot block.
  memset(h->bitmap + 510, 0, 2);
  h->cursor = 510;
  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client, 16), 4080u);
  EXPECT_EQ(h->cursor, 512u);

  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, client + 1, 1), kCilSlotHeapFailed);  // unknown client
  EXPECT_EQ(cilAllocHeapSlot(dev(), 3, client, 1), kCilSlotHeapFailed);      // no such heap
}

TEST_F(SlotHeap, ResetKeepsEachClientsLatestBlock) {
  const uint32_t small = cilReserveHeapEntry(dev(), 1, 4);
  const uint32_t large = cilReserveHeapEntry(dev(), 1, 16);
  CilSlotHeap* h = heap(1);
  EXPECT_EQ(h->reserved, 20u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(cilAllocHeapSlot(dev(), 1, large, 1), i);
  ASSERT_EQ(cilAllocHeapSlot(dev(), 1, small, 4), 100u);

  // Enough left: nothing changes.
  std::vector<uint8_t> before(h->bitmap, h->bitmap + h->bitmapBytes);
  cilResetSlotHeap(dev(), 1);
  EXPECT_EQ(memcmp(before.data(), h->bitmap, h->bitmapBytes), 0);
  EXPECT_EQ(h->free, 4096u - 104);

  // Below 2 x reserved free: only slot 99 and slots 100-103 stay taken.
  h->free = 39;
  cilResetSlotHeap(dev(), 1);
  EXPECT_EQ(h->free, 4096u - 5);
  EXPECT_EQ(h->cursor, 0u);
  for (uint32_t s = 0; s < 4096; ++s) {
    const bool taken = h->bitmap[s / 8] >> (s % 8) & 1;
    ASSERT_EQ(taken, s >= 99 && s <= 103) << "slot " << s;
  }
  EXPECT_EQ(h->clients[small].slot, 100u);
  EXPECT_EQ(h->clients[large].slot, 99u);
}

TEST_F(SlotHeap, ResetWithFullLeadingBytesMovesTheCursor) {
  const uint32_t client = cilReserveHeapEntry(dev(), 1, 16);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(cilAllocHeapSlot(dev(), 1, client, 16), 16 * i);
  EXPECT_EQ(heap(1)->cursor, 20u);
  heap(1)->free = 31;
  cilResetSlotHeap(dev(), 1);  // only the block at slot 144 is kept: bytes 18-19
  EXPECT_EQ(heap(1)->cursor, 0u);
  EXPECT_EQ(heap(1)->bitmap[18], 0xFF);
  EXPECT_EQ(heap(1)->bitmap[19], 0xFF);
  EXPECT_EQ(heap(1)->free, 4096u - 16);
}

TEST_F(SlotHeap, MappingFollowsTheCommandBuffers) {
  CilSlotHeap* h = heap(2);
  const int maps = qmStandinCallCount("qm_bo_map");
  cilMapSlotHeap(dev(), 2);
  ASSERT_EQ(h->mapped, 1u);
  ASSERT_NE(h->mapping, nullptr);
  cilMapSlotHeap(dev(), 2);  // already mapped
  EXPECT_EQ(qmStandinCallCount("qm_bo_map"), maps + 1);

  // No reset due: the mapping stays for the next command buffer.
  cilUnmapSlotHeap(dev(), 2);
  EXPECT_EQ(h->mapped, 1u);
  cilReserveHeapEntry(dev(), 2, 4000);  // now a reset is due
  cilUnmapSlotHeap(dev(), 2);
  EXPECT_EQ(h->mapped, 0u);
  EXPECT_EQ(h->mapping, nullptr);

  // A failed mapping after a good one is noted; the heap stays unmapped.
  qmStandinFailNext("qm_bo_map", 1);
  cilMapSlotHeap(dev(), 2);
  EXPECT_EQ(h->mapped, 0u);
  EXPECT_EQ(h->mapFailed, 1u);
  cilMapSlotHeap(dev(), 2);
  EXPECT_EQ(h->mapped, 1u);
}

TEST_F(SlotHeap, ClientEntriesRunOut) {
  for (uint32_t i = 0; i < kCilSlotHeapClients; ++i) ASSERT_EQ(cilReserveHeapEntry(dev(), 2, 1), i);
  EXPECT_EQ(cilReserveHeapEntry(dev(), 2, 1), kCilSlotHeapFailed);
  EXPECT_EQ(heap(2)->reserved, kCilSlotHeapClients);
}

using SlotHeapOff = hwtest::SlotDeviceFixture;

TEST_F(SlotHeapOff, HeapModeOffDoesNothing) {
  const int calls = qmStandinCallTotal();
  EXPECT_EQ(cilInitSlotHeapTables(dev()), 0);
  EXPECT_EQ(dev()->hw.slotHeaps[0], nullptr);
  EXPECT_EQ(dev()->hw.slotHeaps[1], nullptr);
  EXPECT_EQ(cilReserveHeapEntry(dev(), 1, 1), kCilSlotHeapFailed);
  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, 0, 1), kCilSlotHeapFailed);
  cilResetSlotHeap(dev(), 1);
  cilMapSlotHeap(dev(), 2);
  cilUnmapSlotHeap(dev(), 2);
  cilFreeSlotHeaps(dev());
  EXPECT_EQ(qmStandinCallTotal(), calls);  // the kernel interface is never reached
}

TEST_F(SlotHeapOff, FailedHeapAllocationIsReturnedAndFreed) {
  dev()->options.Q7GDW_BLOCKPOOL = 1;
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_LT(cilInitSlotHeapTables(dev()), 0);
  EXPECT_EQ(cilAllocHeapSlot(dev(), 1, 0, 1), kCilSlotHeapFailed);
  cilFreeSlotHeaps(dev());
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_F(SlotHeapOff, BlockRingKeepsItsMappingUntilFreed) {
  CilBlockRing ring;
  ASSERT_EQ(cilInitBlockRing(dev(), 256, 1024, 7, &ring, 1), 0);
  EXPECT_NE(ring.mapping, nullptr);
  EXPECT_EQ(ring.memory.size >= 256u * 1024, true);
  memset(ring.mapping, 0xAB, 256 * 1024);  // the whole ring is writable
  cilFreeBlockRing(dev(), &ring);
  EXPECT_EQ(ring.mapping, nullptr);
  EXPECT_EQ(ring.memory.allocation, nullptr);

  ASSERT_EQ(cilInitBlockRing(dev(), 256, 16, 7, &ring, 0), 0);
  EXPECT_EQ(ring.mapping, nullptr);
  cilFreeBlockRing(dev(), &ring);
  EXPECT_EQ(cilInitBlockRing(dev(), 0x10000, 0x10000, 7, &ring, 0), int32_t(kStatusOutOfMemory));
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

}  // namespace
