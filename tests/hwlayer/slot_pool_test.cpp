// Slot pools: pages made on demand, the search order, pool modes, slot
// addresses, and pages whose memory could not be had.
#include <gtest/gtest.h>

#include "hwlayer/device_setup.h"
#include "hwlayer/queries.h"
#include "slot_fixture.h"

namespace {

constexpr uint32_t kType = 69;

class SlotPool : public hwtest::SlotDeviceFixture {
 protected:
  void TearDown() override {
    cilDestroySlotPool(dev(), pool_);
    EXPECT_EQ(qmStandinObjectCount(), 0);
    SlotDeviceFixture::TearDown();
  }
  CilSlotPool* make(uint32_t pageBytes, uint32_t slots) {
    pool_ = cilCreateSlotPool(dev(), pageBytes, slots);
    EXPECT_NE(pool_, nullptr);
    return pool_;
  }
  struct Slot {
    uint32_t page = ~0u, slot = ~0u, status = ~0u;
  };
  Slot take() {
    Slot s;
    s.status = cilAllocPoolSlot(dev(), pool_, &s.page, &s.slot, kType);
    return s;
  }
  int pageCount() { return int(__glQ7PoolListCount(pool_->pages)); }

  CilSlotPool* pool_ = nullptr;
};

TEST_F(SlotPool, TheQueryPoolOpensASecondPageAtSlot1025) {
  ASSERT_EQ(cilInitQueryPool(dev(), 65536), 0u);
  pool_ = dev()->hw.slotPools[kCilPoolQuery];
  ASSERT_NE(pool_, nullptr);
  EXPECT_EQ(pool_->slotsPerPage, 1024u);
  EXPECT_EQ(pool_->slotBytes, 64u);
  // The device sequence slot is the first slot of the first page.
  EXPECT_EQ(pool_->currentPage, 0);
  EXPECT_EQ(dev()->hw.sequenceSlotPage, 0u);
  EXPECT_EQ(dev()->hw.sequenceSlot, 0u);
  EXPECT_EQ(dev()->hw.sequenceCounter, 1u);

  const int creates = qmStandinCallCount("qm_bo_create_resource");
  for (uint32_t i = 1; i < 1024; ++i) {
    const Slot s = take();
    ASSERT_EQ(s.status, 0u);
    ASSERT_EQ(s.page, 0u);
    ASSERT_EQ(s.slot, i);
  }
  const Slot second = take();
  EXPECT_EQ(second.status, 0u);
  EXPECT_EQ(second.page, 1u);
  EXPECT_EQ(second.slot, 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_create_resource"), creates + 1);
  EXPECT_EQ(pageCount(), 2);

  // A slot given back on the first page is reused only once the search from
  // the current page comes round to it.
  cilReleasePoolSlot(dev(), pool_, 0, 5);
  EXPECT_EQ(take().page, 1u);
  for (uint32_t i = 2; i < 1024; ++i) ASSERT_EQ(take().page, 1u);
  const Slot reused = take();
  EXPECT_EQ(reused.page, 0u);
  EXPECT_EQ(reused.slot, 5u);
  EXPECT_EQ(pageCount(), 2);
  cilFreeQueryPool(dev());
  EXPECT_EQ(dev()->hw.slotPools[kCilPoolQuery], nullptr);
  pool_ = nullptr;
}

TEST_F(SlotPool, SlotFiveOfThe80BytePoolIsAt400) {
  make(81920, 1024);
  EXPECT_EQ(pool_->slotBytes, 80u);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(take().status, 0u);
  MmMemoryFields* memory = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(cilGetPoolSlotAddress(dev(), pool_, 0, 5, &memory, &offset), 0u);
  EXPECT_EQ(offset, 400u);
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(memory->allocation, nullptr);
  EXPECT_EQ(memory->kind, kType);

  void* first = nullptr;
  void* fifth = nullptr;
  ASSERT_EQ(cilMapPoolSlot(dev(), pool_, 0, 0, &first), 0u);
  ASSERT_EQ(cilMapPoolSlot(dev(), pool_, 0, 5, &fifth), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(fifth) - static_cast<uint8_t*>(first), 400);

  // Unknown pages and slots are refused, not read.
  EXPECT_EQ(cilGetPoolSlotAddress(dev(), pool_, 1, 0, &memory, &offset), kStatusFailure);
  EXPECT_EQ(cilGetPoolSlotAddress(dev(), pool_, 0, 1024, &memory, &offset), kStatusFailure);
  EXPECT_EQ(cilMapPoolSlot(dev(), pool_, 99, 0, &first), kStatusFailure);
  EXPECT_EQ(first, nullptr);
  cilReleasePoolSlot(dev(), pool_, 99, 0);
}

// Mode 1 maps a page only while a slot is used; other modes map each page
// when it is made and keep it mapped.
TEST_F(SlotPool, PoolModesMapOnAccessOrForGood) {
  for (uint32_t mode : {1u, 0u, 2u}) {
    dev()->options.Q7GDW_DefaultPoolSettings = mode;
    make(4096, 1024);
    const int maps = qmStandinCallCount("qm_bo_map");
    ASSERT_EQ(take().status, 0u);
    auto* page = static_cast<CilPoolPage*>(__glQ7PoolListItem(pool_->pages, 0));
    EXPECT_EQ(page->mapping == nullptr, mode == 1) << mode;
    EXPECT_EQ(qmStandinCallCount("qm_bo_map"), maps + (mode == 1 ? 0 : 1)) << mode;

    void* p = nullptr;
    ASSERT_EQ(cilMapPoolSlot(dev(), pool_, 0, 3, &p), 0u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, static_cast<uint8_t*>(page->mapping) + 12);
    void* kept = p;
    cilUnmapPoolSlot(dev(), pool_, 0, 3, &p);
    if (mode == 1) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(page->mapping, nullptr);
    } else {
      EXPECT_EQ(p, kept) << mode;
      EXPECT_NE(page->mapping, nullptr) << mode;
    }
    cilDestroySlotPool(dev(), pool_);
    pool_ = nullptr;
    EXPECT_EQ(qmStandinObjectCount(), 0) << mode;
  }
}

// A page whose memory or mapping cannot be had leaves the ring again: the
// allocation fails, and later slots never come from that page.
TEST_F(SlotPool, APageWithoutMemoryHandsOutNoSlot) {
  make(4096, 4);
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(take().slot, i);

  struct Failure {
    const char* function;
  } failures[] = {{"qm_bo_create_resource"}, {"qm_bo_map"}};
  for (const Failure& f : failures) {
    qmStandinFailNext(f.function, 1);
    const Slot s = take();
    EXPECT_EQ(s.status, kStatusOutOfMemory) << f.function;
    EXPECT_EQ(pageCount(), 1) << f.function;
    EXPECT_EQ(qmStandinObjectCount(), 1) << f.function;  // the failed page's memory is gone
  }

  // A freed slot of the good page is found; the failed page was never kept.
  cilReleasePoolSlot(dev(), pool_, 0, 2);
  const Slot again = take();
  EXPECT_EQ(again.status, 0u);
  EXPECT_EQ(again.page, 0u);
  EXPECT_EQ(again.slot, 2u);

  const Slot fresh = take();
  EXPECT_EQ(fresh.status, 0u);
  EXPECT_EQ(fresh.page, 1u);
  EXPECT_EQ(fresh.slot, 0u);
  MmMemoryFields* memory = nullptr;
  ASSERT_EQ(cilGetPoolSlotAddress(dev(), pool_, fresh.page, fresh.slot, &memory, nullptr), 0u);
  EXPECT_NE(memory->allocation, nullptr);
  EXPECT_EQ(pageCount(), 2);
}

TEST_F(SlotPool, AFirstPageThatFailsLeavesAnEmptyPool) {
  make(4096, 1024);
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_EQ(take().status, kStatusOutOfMemory);
  EXPECT_EQ(pageCount(), 0);
  EXPECT_EQ(pool_->currentPage, -1);
  const Slot s = take();
  EXPECT_EQ(s.status, 0u);
  EXPECT_EQ(s.slot, 0u);
  EXPECT_EQ(pageCount(), 1);
}

TEST_F(SlotPool, BadShapesMakeNoPool) {
  EXPECT_EQ(cilCreateSlotPool(dev(), 0, 16), nullptr);
  EXPECT_EQ(cilCreateSlotPool(dev(), 4096, 0), nullptr);
  EXPECT_EQ(cilCreateSlotPool(dev(), 16, 32), nullptr);
}

}  // namespace
