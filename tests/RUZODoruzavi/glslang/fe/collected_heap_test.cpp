// The collected heap: the size orders a request lands in, the page records,
// groups and page table, the poison bytes, reallocation, release and the
// memory report; and a seeded model of random allocate, free and reallocate
// sequences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "fe_fixture.h"

namespace qmtest {
namespace {

using CollectedHeap = FeTest;

// Each row sends one request size through gc_alloc_object, then asks gc_lookup_page and
// gc_object_size which order and slot size it got. Rows come in pairs around a boundary, so 16
// still fits the 16-byte slot while 17 moves to 32. Orders below 64 are powers of two (order 9 is
// 512 bytes); those from 64 up are the extra sizes in between. The tests here read the heap's
// internal state directly through st->gc, so a change to its layout or order numbers shows up here
// first.
TEST_F(CollectedHeap, RequestsLandInTheOrderOfTheLookupTable) {
  struct {
    size_t request;
    int order;
    uint64_t slot;
    // Whole slots in one page, rounded down: 4096 / 80 gives 51 and leaves 16 bytes unused. Slots
    // of a page or more get one object per page record.
    uint32_t perPage;
  } const rows[] = {
      {0, 3, 8, 512},       {8, 3, 8, 512},       {9, 4, 16, 256},      {16, 4, 16, 256},
      {17, 72, 32, 128},    {32, 72, 32, 128},    {33, 6, 64, 64},      {64, 6, 64, 64},
      {65, 73, 80, 51},     {80, 73, 80, 51},     {81, 71, 96, 42},     {96, 71, 96, 42},
      {97, 69, 128, 32},    {128, 69, 128, 32},   {129, 70, 176, 23},   {176, 70, 176, 23},
      {177, 65, 192, 21},   {192, 65, 192, 21},   {193, 67, 208, 19},   {208, 67, 208, 19},
      {209, 64, 224, 18},   {224, 64, 224, 18},   {225, 8, 256, 16},    {256, 8, 256, 16},
      {257, 9, 512, 8},     {511, 9, 512, 8},     {512, 10, 1024, 4},   {1024, 10, 1024, 4},
      {1025, 11, 2048, 2},  {4096, 12, 4096, 1},  {4097, 13, 8192, 1},  {100000, 17, 131072, 1},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "request " << r.request);
    void* p = gc_alloc_object(r.request);
    ASSERT_NE(p, nullptr);
    gc_page_entry* page = gc_lookup_page(p);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->order, r.order);
    EXPECT_EQ(gc_object_size(p), r.slot);
    EXPECT_EQ(st->gc.objectsPerPage[r.order], r.perPage);
    // The whole slot is checked, not just the request, so a 9-byte request must show poison over
    // all 16 bytes.
    EXPECT_TRUE(bytesRead(p, r.slot, kGcAllocPoison));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page->page) % kGcPageSize, 0u);
  }
  // The ten extra orders exist, also those the lookup never picks.
  const uint64_t extra[] = {224, 192, 176, 208, 80, 128, 176, 96, 32, 80};
  // 80 and 176 each occur twice. The rows above pin which one the lookup uses: order 73 rather
  // than 68 for 80 bytes, and order 70 rather than 66 for 176.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(st->gc.objectSize[64 + i], extra[i]) << 64 + i;
  // The slot index comes from the inverse of the odd factor and a shift.
  for (int order = 0; order < kGcOrders; ++order) {
    // Each size is an odd factor times a power of two, such as 208 = 13 * 16. An offset that is an
    // exact multiple of the size can then be divided by a shift and a wrapping multiplication: 416
    // >> 4 is 26, and 26 times the inverse of 13 gives slot 2. This only works if the shift
    // removes no set bits and the inverse is exact, which the two checks establish.
    const uint64_t size = st->gc.objectSize[order];
    EXPECT_EQ(size >> st->gc.shift[order] << st->gc.shift[order], size);
    EXPECT_EQ((size >> st->gc.shift[order]) * st->gc.inverse[order], 1u) << order;
  }
}

TEST_F(CollectedHeap, TheLookupTableIsTheSameAfterEveryInit) {
  uint8_t first[kGcOrderTableSize];
  std::memcpy(first, st->gc.sizeLookup, sizeof first);
  // This init runs on a heap that is already set up, whereas the one further down follows a
  // release. Both must leave the table byte for byte the same.
  gc_init();
  EXPECT_EQ(std::memcmp(first, st->gc.sizeLookup, sizeof first), 0) << "a second init changed it";
  gc_alloc_object(40);
  gc_release_all();
  // A page size of zero goes with the released state, in which an allocation returns null instead
  // of touching freed groups.
  EXPECT_EQ(st->gc.pageSize, 0u);
  EXPECT_EQ(gc_alloc_object(8), nullptr) << "the heap is used before its init";
  gc_init();
  EXPECT_EQ(std::memcmp(first, st->gc.sizeLookup, sizeof first), 0);
  // The first allocation of an order starts a fresh page.
  for (size_t request : {8, 30, 100, 600, 5000}) {
    void* p = gc_alloc_object(request);
    gc_page_entry* page = gc_lookup_page(p);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->page, p) << request;
    EXPECT_EQ(page->next, nullptr);
    // The object just handed out is already deducted: 511 slots remain for the 8-byte order, and 0
    // for the 8192-byte one, whose page holds a single object.
    EXPECT_EQ(page->freeCount, st->gc.objectsPerPage[page->order] - 1);
  }
}

TEST_F(CollectedHeap, PagesComeSixteenAtATimeAndLargeObjectsAlone) {
  void* small = gc_alloc_object(24);
  EXPECT_EQ(st->gc.bytesMapped, 16u * kGcPageSize);
  ASSERT_NE(st->gc.groups, nullptr);
  // One page is handed out, fourteen wait: one page's worth goes to the
  // alignment or to the group record.
  int spare = 0;
  // The free list is kept in address order, and each waiting record covers exactly one page.
  for (gc_page_entry* p = st->gc.freePages; p; p = p->next, ++spare) {
    EXPECT_EQ(p->bytes, kGcPageSize);
    if (p->next) {
      EXPECT_LT(p->page, p->next->page) << "the lowest page first";
    }
  }
  EXPECT_EQ(spare, 14);
  const gc_page_group* group = st->gc.groups;
  auto* allocation = static_cast<uint8_t*>(group->allocation);
  auto* record = reinterpret_cast<const uint8_t*>(group);
  // The group record lives inside the memory it describes, so it must lie wholly within the
  // allocation.
  EXPECT_GE(record, allocation);
  EXPECT_LE(record + sizeof(gc_page_group), allocation + group->size);
  // A page's bit is its distance from the start of the raw allocation in whole pages, not from the
  // first aligned address. If the first aligned page begins 4080 bytes in, 4080 >> 12 gives bit 0,
  // and the next page at 8176 gives bit 1.
  EXPECT_EQ(group->inUseMask,
            1u << ((static_cast<uint8_t*>(gc_lookup_page(small)->page) - allocation) >> 12));
  // Other small orders take the waiting pages before a new group is made.
  for (size_t request : {8, 16, 64, 80, 96, 128})
    EXPECT_NE(gc_alloc_object(request), nullptr);
  // The six requests are of six new orders, so they use six of the fourteen waiting pages and the
  // mapped total stays put.
  EXPECT_EQ(st->gc.bytesMapped, 16u * kGcPageSize);

  void* large = gc_alloc_object(4097);
  gc_page_entry* page = gc_lookup_page(large);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->bytes, 8192u);
  EXPECT_EQ(page->page, large);
  // The extra 4095 bytes guarantee a page-aligned start for the 8192-byte object wherever the raw
  // allocation begins. The new group is found at the head of the list.
  EXPECT_EQ(st->gc.groups->size, 8192u + 4095u);
  EXPECT_EQ(st->gc.bytesMapped, 16u * kGcPageSize + 8192u + 4095u);
  // Slots are counted, not requests: the 24-byte request adds 32 and the 4097-byte one adds 8192.
  EXPECT_EQ(st->gc.bytesAllocated, 32u + 8 + 16 + 64 + 80 + 96 + 128 + 8192);
}

TEST_F(CollectedHeap, ClearedObjectsReallocationAndSizes) {
  auto* cleared = static_cast<uint8_t*>(gc_alloc_cleared_object(20));
  EXPECT_EQ(gc_object_size(cleared), 32u);
  EXPECT_TRUE(bytesRead(cleared, 20, 0));
  // Clearing covers only the 20 bytes asked for; the last 12 of the 32-byte slot keep their
  // allocation poison.
  EXPECT_TRUE(bytesRead(cleared + 20, 12, kGcAllocPoison));

  auto* array = static_cast<uint8_t*>(gc_alloc_cleared_array(5, 12));
  EXPECT_EQ(gc_object_size(array), 64u);
  EXPECT_TRUE(bytesRead(array, 60, 0));

  EXPECT_EQ(gc_object_size(gc_alloc_object(100)), 128u);

  auto* a = static_cast<uint8_t*>(gc_alloc_object(20));
  // Only the requested 20 bytes are filled, so the slot's last 12 stay poisoned and can be
  // recognised after the move below.
  std::memset(a, 0x5C, 20);
  EXPECT_EQ(gc_realloc_object(a, 30), a) << "both fit the 32-byte slot";
  auto* b = static_cast<uint8_t*>(gc_realloc_object(a, 40));
  ASSERT_NE(b, a);
  EXPECT_EQ(gc_object_size(b), 64u);
  EXPECT_TRUE(bytesRead(b, 20, 0x5C));
  EXPECT_TRUE(bytesRead(b + 20, 12, kGcAllocPoison)) << "the old slot's whole length is copied";
  // The old slot supplies 32 bytes; the upper half of the new 64-byte slot was never written and
  // still shows fresh poison.
  EXPECT_TRUE(bytesRead(b + 32, 32, kGcAllocPoison));
  EXPECT_TRUE(bytesRead(a, 32, kGcFreePoison));
  EXPECT_EQ(gc_realloc_object(b, 10), b) << "a collected object never shrinks";
  // With no old object, reallocation acts as a plain allocation, and 70 bytes land in the 80-byte
  // order.
  void* fresh = gc_realloc_object(nullptr, 70);
  EXPECT_EQ(gc_object_size(fresh), 80u);
}

TEST_F(CollectedHeap, AFreedSlotOfAFullPageBecomesItsHint) {
  std::vector<void*> first;
  // Exactly one page's worth, 512 objects of 8 bytes, so the next allocation has to open a second
  // page.
  for (uint32_t i = 0; i < st->gc.objectsPerPage[3]; ++i) first.push_back(gc_alloc_object(8));
  gc_page_entry* full = gc_lookup_page(first[0]);
  EXPECT_EQ(full->freeCount, 0);
  EXPECT_EQ(st->gc.pages[3], full);
  void* next = gc_alloc_object(8);
  gc_page_entry* second = gc_lookup_page(next);
  ASSERT_NE(second, full);
  EXPECT_EQ(st->gc.pages[3], second) << "the new page goes to the head";
  EXPECT_EQ(second->next, full);
  EXPECT_EQ(st->gc.lastPage[3], full);

  gc_free_object(first[37]);
  EXPECT_EQ(st->gc.pages[3], second) << "the new page is not full: the order stays";
  EXPECT_EQ(second->next, full);
  EXPECT_EQ(full->freeCount, 1);
  // The hint is the index of the freed slot within its page, here 37, and the next allocation from
  // that page starts there.
  EXPECT_EQ(full->nextFreeHint, 37);
  EXPECT_TRUE(bytesRead(first[37], 8, kGcFreePoison));

  // Once the head page is full too, it goes to the tail; a slot freed in a
  // full page behind a full page brings that page to the head.
  while (second->freeCount) gc_alloc_object(8);
  EXPECT_EQ(st->gc.pages[3], full) << "a full head page with a page of free slots behind";
  EXPECT_EQ(st->gc.lastPage[3], second);
  EXPECT_EQ(gc_alloc_object(8), first[37]) << "the hint is tried first";
  EXPECT_EQ(full->freeCount, 0);
  // This object is slot 0 of the second page, which is now full and at the tail behind another
  // full page. Freeing it must bring that page to the front, or the next allocation would not find
  // the slot.
  gc_free_object(next);
  EXPECT_EQ(st->gc.pages[3], second);
  EXPECT_EQ(second->nextFreeHint, 0);
  EXPECT_EQ(gc_alloc_object(8), next);
}

TEST_F(CollectedHeap, ReleaseReturnsEveryGroup) {
  // Sizes 0 to 699 spread over many orders, and the 70000-byte request adds a large object with a
  // group of its own, so the release has to deal with both kinds.
  for (int i = 0; i < 3000; ++i) gc_alloc_object(static_cast<size_t>(i % 700));
  gc_alloc_object(70000);
  EXPECT_GT(st->gc.bytesMapped, 0u);
  gc_release_all();
  const gc_heap_state& g = st->gc;
  EXPECT_EQ(g.groups, nullptr);
  EXPECT_EQ(g.freePages, nullptr);
  EXPECT_EQ(g.directories, nullptr);
  EXPECT_EQ(g.bytesMapped, 0u);
  EXPECT_EQ(g.bytesAllocated, 0u);
  for (int order = 0; order < kGcOrders; ++order) {
    EXPECT_EQ(g.pages[order], nullptr);
    EXPECT_EQ(g.lastPage[order], nullptr);
  }
  EXPECT_EQ(g.objectSize[70], 176u) << "sizes and inverses stay";
  // The heap refuses allocations after a release, so it is set up again before the test ends.
  gc_init();
}

TEST_F(CollectedHeap, MemoryReport) {
  testing::internal::CaptureStderr();
  gc_report_statistics();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Memory still allocated at the end of the compilation process\n"
            "Size   Allocated        Used    Overhead\n"
            "Total          0           0           0 \n");
  for (int i = 0; i < 3; ++i) gc_alloc_object(100);
  gc_alloc_object(3 * 1024 * 1024);
  testing::internal::CaptureStderr();
  gc_report_statistics();
  std::string report = testing::internal::GetCapturedStderr();
  // 128-byte slots: one page, three slots used, a record with one bitmap word.
  EXPECT_THAT(report, testing::HasSubstr("\n128         4096         384          56 \n"));
  // 4 MiB for the 3 MiB request: kilobytes up to ten mebibytes.
  EXPECT_THAT(report, testing::HasSubstr("\n4194304       4096k       4096k         56 \n"));
  // The total's first column counts mapped memory, not the sum of the rows: 65536 for the
  // sixteen-page group plus 4194304 + 4095 for the large one is 4263935 bytes, or 4163k rounded
  // down. The rows alone would give 4100k. Overhead is two records of 56 bytes.
  EXPECT_THAT(report, testing::HasSubstr("\nTotal       4163k       4096k        112 \n"));
}

TEST_F(CollectedHeap, OversizedRequestsAreAllocationFailures) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(gc_alloc_object(SIZE_MAX), nullptr);
  EXPECT_EQ(gc_alloc_cleared_array(SIZE_MAX / 4, 8), nullptr) << "count times size wraps";
  // The product is exactly 2 to the power 64, which wraps to 0. Without an overflow check this
  // would look like a valid zero-byte request and receive an 8-byte slot.
  bool completed = escapable([] { gc_alloc_cleared_array(uint64_t{1} << 33, uint64_t{1} << 31); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed) << "inside a compile the failure ends the work";
  EXPECT_THAT(err, testing::HasSubstr("out of memory allocating 18446744073709551615 bytes"));
  // None of the failed requests may leave anything behind in the accounting.
  EXPECT_EQ(st->gc.bytesAllocated, 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(CollectedHeap, FreeSlotsAndUnusedTailsArePoisonedForTheSanitizer) {
  auto* p = static_cast<uint8_t*>(gc_alloc_object(20));
  EXPECT_FALSE(__asan_region_is_poisoned(p, 20));
  // The sanitizer tracks memory in 8-byte granules, and p + 24 begins the first granule lying
  // wholly past the 20 requested bytes.
  EXPECT_TRUE(__asan_address_is_poisoned(p + 24)) << "the tail past the request";
  EXPECT_TRUE(__asan_address_is_poisoned(p + 32)) << "the next, free slot";
  p = static_cast<uint8_t*>(gc_realloc_object(p, 30));
  // The object stays in its slot, so reallocation must itself open bytes 20 to 29, which were
  // poisoned as the old tail.
  EXPECT_FALSE(__asan_region_is_poisoned(p, 30));
  gc_free_object(p);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 31));
}
#endif

// Random allocate, free and reallocate sequences against a model of the
// live objects and the bytes each holds.
TEST_F(CollectedHeap, SeededSequencesKeepObjectsApartAndIntact) {
  // The size kept here is the requested one, not the slot's. Only those bytes belong to the model,
  // and each holds the fill value.
  struct Live {
    size_t size;
    uint8_t fill;
  };
  for (uint32_t seed : {1u, 2u, 3u, 77u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Every seed starts on an empty heap, so the byte count compared at each checkpoint belongs to
    // this sequence alone.
    gc_release_all();
    gc_init();
    std::mt19937 rng(seed);
    // Ordered by address, which lets the overlap check below compare each object only with the one
    // before it.
    std::map<uint8_t*, Live> live;
    auto sizeOf = [&] {
      // About 70 in 100 sizes are at most 256, where the extra orders apply; 25 stay below 2000
      // and 5 below 20000, which brings in large objects.
      uint32_t k = rng() % 100;
      if (k < 70) return size_t(rng() % 257);
      if (k < 95) return size_t(rng() % 2000);
      return size_t(rng() % 20000);
    };
    // Needs at least one live object, since the remainder by zero is undefined. The allocation
    // branch is taken whenever the map is empty.
    auto pick = [&] {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      return it;
    };
    for (int step = 0; step < 6000; ++step) {
      uint32_t op = rng() % 10;
      if (op < 5 || live.empty()) {
        size_t size = sizeOf();
        auto* p = static_cast<uint8_t*>(gc_alloc_object(size));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(live.count(p), 0u) << "a live object handed out again";
        ASSERT_TRUE(bytesRead(p, gc_object_size(p), kGcAllocPoison));
        uint8_t fill = static_cast<uint8_t>(rng());
        std::memset(p, fill, size);
        live[p] = {size, fill};
      } else if (op < 8) {
        auto it = pick();
        uint8_t* p = it->first;
        // The slot length is read while the object is still live, because the poison check after
        // the free needs it.
        uint64_t slot = gc_object_size(p);
        gc_free_object(p);
        live.erase(it);
        ASSERT_TRUE(bytesRead(p, slot, kGcFreePoison));
      } else {
        auto it = pick();
        Live old = it->second;
        size_t size = sizeOf();
        auto* q = static_cast<uint8_t*>(gc_realloc_object(it->first, size));
        // The old entry goes before the new one is stored: if the object stayed in place, erasing
        // afterwards would remove the updated entry.
        live.erase(it);
        ASSERT_TRUE(bytesRead(q, std::min(old.size, size), old.fill));
        std::memset(q, old.fill, size);
        live[q] = {size, old.fill};
      }
      // The full walk over the live objects runs every 500 steps, at steps 499, 999 and so on,
      // twelve times per seed.
      if (step % 500 != 499) continue;
      uint64_t slots = 0;
      const uint8_t* end = nullptr;
      for (auto& [p, o] : live) {
        ASSERT_TRUE(bytesRead(p, o.size, o.fill)) << "a live object lost its bytes";
        ASSERT_TRUE(end == nullptr || p >= end) << "two live objects overlap";
        gc_page_entry* page = gc_lookup_page(p);
        ASSERT_NE(page, nullptr) << "the page table misses an object";
        const uint64_t size = st->gc.objectSize[page->order];
        ASSERT_GE(p, page->page);
        ASSERT_LE(p + size, page->page + page->bytes);
        // An object must start on a slot boundary; an offset of 100 in a page of 80-byte slots
        // would fail here.
        ASSERT_EQ(uint64_t(p - page->page) % size, 0u);
        ASSERT_GE(size, o.size);
        end = p + size;
        slots += size;
      }
      ASSERT_EQ(st->gc.bytesAllocated, slots);
    }
  }
}

}  // namespace
}  // namespace qmtest
