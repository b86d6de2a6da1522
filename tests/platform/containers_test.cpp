// CRC-32, the pooled list, the intrusive lists and the keyed array.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/containers.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A non-null value does two jobs: it stops AddressSpaceCap from setting any limit, and it is the
// text that skipped tests print.
constexpr const char* kAddressSpaceCapRefused =
    "a sanitizer build reserves terabytes of shadow memory; an address-space cap leaves it none";
#else
// Null means that a cap may be tried; it can still fail at run time, and then refusal() falls back
// to its general message.
constexpr const char* kAddressSpaceCapRefused = nullptr;
#endif

// Caps the address space a little above what the process uses now, so that
// the next large allocation fails; the old limit comes back on destruction.
// Under a sanitizer no cap is set (refusal() says why).
class AddressSpaceCap {
 public:
  // The first number in statm is the process's total size in pages, so the cap is that size in
  // bytes plus headroom. With 1000 pages of 4096 bytes and a headroom of 2 MiB it comes to 4096000
  // + 2097152 = 6193152 bytes.
  explicit AddressSpaceCap(size_t headroom) {
    getrlimit(RLIMIT_AS, &old_);
    if (kAddressSpaceCapRefused) return;
    unsigned long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
      // An unreadable count becomes 0, which line for line below means "set no cap"; otherwise the
      // limit would be the bare headroom, far below what is already mapped.
      if (fscanf(f, "%lu", &pages) != 1) pages = 0;
      fclose(f);
    }
    // Starting from a copy keeps the hard limit as it was. Only the soft limit is lowered, and a
    // process may raise that again without privileges, which the destructor relies on.
    rlimit cap = old_;
    cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    // The order of the two operands matters: with pages at 0, setrlimit is not called at all.
    // active_ thus records that a limit is really in force and has to be undone.
    active_ = pages != 0 && setrlimit(RLIMIT_AS, &cap) == 0;
  }
  ~AddressSpaceCap() {
    if (active_) setrlimit(RLIMIT_AS, &old_);
  }
  // Tests must ask this before they expect an allocation to fail, and skip if it is false.
  bool active() const { return active_; }
  static const char* refusal() {
    return kAddressSpaceCapRefused ? kAddressSpaceCapRefused : "cannot cap the address space";
  }

 private:
  rlimit old_{};
  bool active_ = false;
};

// A record so large that the C library maps every block of it or its double
// afresh (beyond the largest size it ever serves from its heap), so growth
// under the cap fails whatever free heap space earlier tests left behind.
constexpr uint32_t kBigRecord = 48u << 20;

// ---- arithmetic -------------------------------------------------------------

TEST(Crc32, KnownValues) {
  // This is the published check value of the common CRC-32, so a wrong polynomial, bit order or
  // final inversion shows up here first.
  EXPECT_EQ(__glQ7Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(__glQ7Crc32("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(__glQ7Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  EXPECT_EQ(__glQ7Crc32("", 0), 0u);
  // A null pointer is accepted together with length 0 and gives the same result as an empty
  // string.
  EXPECT_EQ(__glQ7Crc32(nullptr, 0), 0u);
  // Every byte value goes through the table.
  uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  EXPECT_EQ(__glQ7Crc32(all, 256), 0x29058C73u);
}

TEST(Arithmetic, PowerOfTwoAndCeilLog2) {
  // Zero counts as a power of two here, so callers that need a nonzero size must test for that
  // themselves.
  EXPECT_TRUE(__glQ7IsPowerOfTwo(0));
  EXPECT_TRUE(__glQ7IsPowerOfTwo(1));
  EXPECT_TRUE(__glQ7IsPowerOfTwo(0x80000000u));
  EXPECT_FALSE(__glQ7IsPowerOfTwo(3));
  EXPECT_FALSE(__glQ7IsPowerOfTwo(0xFFFFFFFFu));
  // The logarithm is rounded up: 64 gives 6, while 65 needs 7 because 2^6 < 65 <= 2^7. Zero is
  // mapped to 0. Above 0x80000000 the result is 32, which is too large to be used as a shift count
  // on a 32-bit value.
  const struct {
    uint32_t v, log;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {64, 6}, {65, 7}, {0x80000000u, 31}, {0x80000001u, 32}};
  for (const auto& c : cases) EXPECT_EQ(__glQ7CeilLog2(c.v), c.log) << c.v;
}

// ---- pooled list ------------------------------------------------------------

struct PoolRecord {
  // The links have to stay the first member, since the list reads and writes them at the start of
  // each record.
  PooledListLinks links;
  // Together with pad this is the data behind the links, the eight bytes that the search test
  // compares.
  uint32_t value;
  uint32_t pad;
};

class PoolListTest : public ::testing::Test {
 protected:
  // Tests that never call make() leave list_ null, which the destroy function accepts.
  void TearDown() override { __glQ7PoolListDestroy(list_); }
  // The previous pointer is overwritten without being freed, so a test that wants a second list
  // must destroy the first one itself.
  PooledList* make(uint32_t count) {
    list_ = __glQ7PoolListCreate(sizeof(PoolRecord), count);
    return list_;
  }
  // Growth can move the record array, so a pointer from here is good only until the next
  // allocation or growth. Tests keep the index and call this again.
  PoolRecord* rec(int32_t i) { return static_cast<PoolRecord*>(__glQ7PoolListItem(list_, i)); }
  // The used ring from its head, checking that prev mirrors next.
  std::vector<int32_t> usedRing() {
    std::vector<int32_t> out;
    const int32_t head = __glQ7PoolListFirst(list_);
    if (head == -1) return out;
    int32_t r = head;
    // A ring has no end marker, so the walk stops on coming back to the head, which therefore has
    // to be stored before the first comparison. Should a broken ring never return there, the size
    // check ends the loop after capacity + 1 entries, and the comparison in the test then fails
    // instead of hanging.
    do {
      out.push_back(r);
      const int32_t next = __glQ7PoolListNext(list_, r);
      EXPECT_EQ(rec(next)->links.prev, r);
      r = next;
    } while (r != head && out.size() <= list_->capacity);
    return out;
  }
  PooledList* list_ = nullptr;
};

TEST_F(PoolListTest, CreateRefusesBadSizes) {
  EXPECT_EQ(__glQ7PoolListCreate(16, 0), nullptr);
  EXPECT_EQ(__glQ7PoolListCreate(4, 8), nullptr);  // no room for the two links
  // 0x10000 records of 0x10000 bytes make exactly 2^32, the first product that no longer fits.
  EXPECT_EQ(__glQ7PoolListCreate(0x10000, 0x10000), nullptr);  // 4 GiB, beyond 32-bit sizes
  __glQ7PoolListDestroy(nullptr);
}

TEST_F(PoolListTest, AllocationOrderAndReuse) {
  ASSERT_NE(make(32), nullptr);
  EXPECT_EQ(list_->capacity, 32u);
  EXPECT_EQ(list_->recordSize, sizeof(PoolRecord));
  EXPECT_EQ(__glQ7PoolListFirst(list_), -1);
  // The free ring of a new list starts at its last record, whose successor is record 0. Allocation
  // therefore yields 31 first and then 0, 1, 2 and so on.
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 31);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(__glQ7PoolListAlloc(list_), i);
  const int32_t r = __glQ7PoolListAlloc(list_);
  ASSERT_EQ(r, 5);
  // Alone in its own ring, not yet counted.
  EXPECT_EQ(rec(r)->links.prev, r);
  EXPECT_EQ(rec(r)->links.next, r);
  EXPECT_EQ(__glQ7PoolListCount(list_), 0u);
  // Allocation only detaches a record from the free ring; this second step puts it into the used
  // ring and raises the count.
  __glQ7PoolListInsert(list_, r, 1);
  EXPECT_EQ(__glQ7PoolListCount(list_), 1u);
  rec(r)->value = 0xABCD;
  // The return value is the head of the used ring after the removal, or -1 once that ring is
  // empty.
  EXPECT_EQ(__glQ7PoolListFree(list_, r), -1);  // the only used record
  EXPECT_EQ(__glQ7PoolListCount(list_), 0u);
  // Last freed, first reused, and handed out zeroed.
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 5);
  EXPECT_EQ(rec(5)->value, 0u);
  // The freed record 5 had been put in front of 6, so the original order resumes after it.
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 6);
}

TEST_F(PoolListTest, FullListDoublesAndKeepsRecords) {
  ASSERT_NE(make(32), nullptr);
  for (int32_t n = 0; n < 32; ++n) {
    const int32_t r = __glQ7PoolListAlloc(list_);
    ASSERT_GE(r, 0);
    __glQ7PoolListInsert(list_, r, 1);
    // Each value is derived from the record's index, so a record copied to the wrong place during
    // growth would be noticed.
    rec(r)->value = 1000 + uint32_t(r);
  }
  EXPECT_EQ(list_->firstFree, -1);
  // Doubling from 32 adds records 32 to 63. As no free record was left, the new ones form the free
  // ring alone, again headed by the last of them: 63, then 32, 33.
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 63);
  EXPECT_EQ(list_->capacity, 64u);
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 32);
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 33);
  // The used ring and the data moved with the array.
  const std::vector<int32_t> ring = usedRing();
  ASSERT_EQ(ring.size(), 32u);
  EXPECT_EQ(ring[0], 31);
  // Records were handed out as 31, 0, 1, ... 30 and each was appended, so position i holds i - 1
  // everywhere behind the head.
  for (int32_t i = 1; i < 32; ++i) EXPECT_EQ(ring[size_t(i)], i - 1);
  for (int32_t r : ring) EXPECT_EQ(rec(r)->value, 1000 + uint32_t(r));
}

TEST_F(PoolListTest, GrowWithRecordsStillFreeAddsThemBeforeTheHead) {
  ASSERT_NE(make(4), nullptr);
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 3);  // free ring now 0 -> 1 -> 2
  // The second argument is the total capacity wanted, not the number of records to add.
  EXPECT_EQ(__glQ7PoolListGrow(list_, 8), kStatusSuccess);
  EXPECT_EQ(list_->capacity, 8u);
  EXPECT_EQ(list_->firstFree, 0);
  // The new records 4 to 7 go between the old tail 2 and the head 0. The head stays where it is,
  // and the older free records are used up first.
  for (int32_t expected : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(__glQ7PoolListAlloc(list_), expected);
  // All eight are taken, so the list doubles to 16, and with an empty free ring the last new
  // record, 15, leads.
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 15);  // empty again: doubled
  // Asking for fewer records than the list has changes nothing.
  EXPECT_EQ(__glQ7PoolListGrow(list_, 4), kStatusSuccess);
  EXPECT_EQ(list_->capacity, 16u);
}

TEST_F(PoolListTest, GrowthFailureLeavesTheListUnchanged) {
  ASSERT_NE(make(4), nullptr);
  uint8_t* records = list_->records;
  // Even at a few bytes per record this product is far above 2^32, so the request is refused while
  // the old array and capacity are still untouched.
  EXPECT_EQ(__glQ7PoolListGrow(list_, 0x7FFFFFFF), kStatusOutOfMemory);  // size beyond 32 bits
  EXPECT_EQ(list_->capacity, 4u);
  EXPECT_EQ(list_->records, records);

  // This list is not held in list_, so TearDown does not free it and each way out of the test from
  // here on has to.
  PooledList* big = __glQ7PoolListCreate(kBigRecord, 1);  // one record
  ASSERT_NE(big, nullptr);
  // Taking the only record forces the next allocation to grow the list.
  ASSERT_EQ(__glQ7PoolListAlloc(big), 0);
  {
    // Two MiB of headroom leave room for small allocations but not for a block of two 48 MiB
    // records.
    AddressSpaceCap cap(2u << 20);
    if (!cap.active()) {
      // The skip below returns from the function at once, so the list has to be freed before it.
      __glQ7PoolListDestroy(big);
      GTEST_SKIP() << AddressSpaceCap::refusal();
    }
    EXPECT_EQ(__glQ7PoolListAlloc(big), -1);
  }
  // The block above has ended, so the old limit is back before the state is examined.
  EXPECT_EQ(big->capacity, 1u);
  EXPECT_EQ(big->firstFree, -1);
  __glQ7PoolListDestroy(big);
}

TEST_F(PoolListTest, InsertOrder) {
  ASSERT_NE(make(8), nullptr);
  // Records 7 and 0 are taken but never inserted; they remain outside both rings for the rest of
  // the test.
  for (int i = 0; i < 5; ++i) __glQ7PoolListAlloc(list_);  // 7, 0, 1, 2, 3 out of the free ring
  // A last argument of 1 appends at the tail, which lies just before the head in the ring. With 0,
  // as used further down, the record becomes the new head, so inserting 1, 2, 3 reads back as 3,
  // 2, 1.
  for (int32_t r : {1, 2, 3}) __glQ7PoolListInsert(list_, r, 1);
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(__glQ7PoolListNext(list_, 3), 1);  // rings never end

  // Clearing returns the used records to the free ring starting from the head, in the order 1, 2,
  // 3, which is why they come back reversed.
  __glQ7PoolListClear(list_);
  EXPECT_EQ(__glQ7PoolListCount(list_), 0u);
  EXPECT_EQ(__glQ7PoolListFirst(list_), -1);
  for (int i = 0; i < 3; ++i) __glQ7PoolListAlloc(list_);  // last freed first: 3, 2, 1
  for (int32_t r : {1, 2, 3}) __glQ7PoolListInsert(list_, r, 0);
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{3, 2, 1}));

  const int32_t a = __glQ7PoolListAlloc(list_);
  // The last argument is the index of the record to insert behind, not a position: the new record
  // lands between 2 and 1.
  __glQ7PoolListInsertAfter(list_, a, 2);
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{3, 2, a, 1}));
  EXPECT_EQ(__glQ7PoolListCount(list_), 4u);

  // Freeing the head hands the head on; freeing another keeps it.
  EXPECT_EQ(__glQ7PoolListFree(list_, 3), 2);
  EXPECT_EQ(__glQ7PoolListFree(list_, a), 2);
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(__glQ7PoolListCount(list_), 2u);
}

TEST_F(PoolListTest, ReserveTakesARecordOutOfCirculation) {
  ASSERT_NE(make(4), nullptr);
  // Valid indexes run from 0 to capacity - 1, so 4 is already out of range in a list of four.
  EXPECT_EQ(__glQ7PoolListReserve(list_, 4), -1);
  EXPECT_EQ(__glQ7PoolListReserve(list_, -1), -1);
  EXPECT_EQ(__glQ7PoolListReserve(list_, 0), 0);
  EXPECT_EQ(__glQ7PoolListFirst(list_), 0);
  // Reserving moves the record straight into the used ring and counts it, with no separate insert.
  EXPECT_EQ(__glQ7PoolListCount(list_), 1u);
  std::vector<int32_t> handedOut;
  // Ten allocations exhaust the three remaining records and make the list double twice, to 8 and
  // to 16, so the check also covers free rings rebuilt by growth.
  for (int i = 0; i < 10; ++i) handedOut.push_back(__glQ7PoolListAlloc(list_));
  for (int32_t r : handedOut) EXPECT_NE(r, 0);
  // The allocated records were never inserted, so the reserved one is still alone in the used
  // ring.
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{0}));
}

TEST_F(PoolListTest, ReserveOfTheFreeRingHeadMovesTheHead) {
  // A one-record list: record 0 is the head of its free ring.
  ASSERT_NE(make(1), nullptr);
  EXPECT_EQ(__glQ7PoolListReserve(list_, 0), 0);
  EXPECT_EQ(list_->firstFree, -1);
  EXPECT_EQ(__glQ7PoolListAlloc(list_), 1);  // grown, never 0 again
  EXPECT_EQ(usedRing(), (std::vector<int32_t>{0}));

  // In a longer list the head passes to the next free record.
  __glQ7PoolListDestroy(list_);
  ASSERT_NE(make(4), nullptr);
  // Record 3 heads the free ring of a new four-record list, so this takes away the very record
  // that would be handed out next.
  EXPECT_EQ(__glQ7PoolListReserve(list_, 3), 3);
  EXPECT_EQ(list_->firstFree, 0);
  for (int32_t expected : {0, 1, 2}) EXPECT_EQ(__glQ7PoolListAlloc(list_), expected);
}

TEST_F(PoolListTest, FindComparesTheData) {
  ASSERT_NE(make(8), nullptr);
  EXPECT_EQ(__glQ7PoolListFind(list_, "\0\0\0\0\0\0\0"), -1);  // empty
  for (uint32_t v : {10u, 20u, 30u}) {
    const int32_t r = __glQ7PoolListAlloc(list_);
    // Only value is set; pad is still 0 because records are handed out zeroed, and the search key
    // below has to match both words.
    rec(r)->value = v;
    __glQ7PoolListInsert(list_, r, 1);
  }
  // The search key starts at the data and leaves out the links, since those differ from record to
  // record.
  const uint32_t want[2] = {20, 0};
  const int32_t r20 = __glQ7PoolListFind(list_, want);
  ASSERT_NE(r20, -1);
  EXPECT_EQ(rec(r20)->value, 20u);
  const uint32_t missing[2] = {40, 0};
  EXPECT_EQ(__glQ7PoolListFind(list_, missing), -1);
}

// ---- intrusive lists --------------------------------------------------------

struct ListItem {
  // walk() casts a node pointer straight to ListItem, which is valid only while the node is the
  // first member.
  IntrusiveListNode node;
  int id;
};

// The head is a bare node without an id, so the loop must stop before casting it. The limit of 16
// ends the walk if the links are damaged; no test here has more than four items.
std::vector<int> walk(IntrusiveListNode* head) {
  std::vector<int> ids;
  for (IntrusiveListNode* n = head->next; n != head && ids.size() < 16; n = n->next) {
    EXPECT_EQ(n->next->prev, n);
    ids.push_back(reinterpret_cast<ListItem*>(n)->id);
  }
  return ids;
}

TEST(IntrusiveList, InsertAndUnlink) {
  // An empty list is a head that points to itself in both directions.
  IntrusiveListNode head{&head, &head};
  ListItem items[4];
  // The self-links hold the address of the array element, so the items are set up in place and
  // must not be moved afterwards.
  for (int i = 0; i < 4; ++i) items[i] = {{&items[i].node, &items[i].node}, i};

  // Inserting before the head appends at the tail.
  for (int i = 0; i < 3; ++i) __glQ7ListInsertBefore(&head, &items[i].node);
  EXPECT_EQ(walk(&head), (std::vector<int>{0, 1, 2}));
  __glQ7ListInsertAfter(&items[0].node, &items[3].node);
  EXPECT_EQ(walk(&head), (std::vector<int>{0, 3, 1, 2}));

  __glQ7ListUnlink(&items[3].node);
  EXPECT_EQ(walk(&head), (std::vector<int>{0, 1, 2}));
  // An unlinked node points to itself again instead of keeping its old neighbours, so it can be
  // inserted anew without any preparation.
  EXPECT_EQ(items[3].node.next, &items[3].node);
  EXPECT_EQ(items[3].node.prev, &items[3].node);
  __glQ7ListUnlink(&items[0].node);
  __glQ7ListUnlink(&items[2].node);
  EXPECT_EQ(walk(&head), (std::vector<int>{1}));
  __glQ7ListUnlink(&items[1].node);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
}

TEST(IntrusiveList, NullNeighboursAreSkipped) {
  IntrusiveListNode a{nullptr, nullptr}, b{nullptr, nullptr}, c{nullptr, nullptr};
  // The new node takes over the old neighbour of a, here null, and no write is attempted through
  // that pointer.
  __glQ7ListInsertBefore(&a, &b);  // b <- a, open at both ends
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(a.prev, &b);
  __glQ7ListInsertAfter(&a, &c);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(c.next, nullptr);
  // The null on the far side of b is handed to a, so the open end moves inwards.
  __glQ7ListUnlink(&b);
  EXPECT_EQ(a.prev, nullptr);
  __glQ7ListUnlink(&c);
  EXPECT_EQ(a.next, nullptr);
}

// ---- keyed array ------------------------------------------------------------

struct Key24 {
  uint8_t bytes[24];
};

// The number fills the first four bytes, so different numbers give different keys. Their CRCs
// differ too, because CRC-32 detects every change confined to 32 adjacent bits; a real collision
// has to be built by hand, as one test does.
Key24 keyOf(uint32_t n) {
  Key24 k{};
  memcpy(k.bytes, &n, sizeof(n));
  k.bytes[8] = 0x5A;
  return k;
}

// Slots in use, walked through every bucket chain.
uint32_t chainedSlots(const KeyedArray* a) {
  // A count above the capacity means that a chain loops or that a slot is chained twice. The bound
  // in the inner loop ends the walk at that point.
  uint32_t n = 0;
  for (uint32_t b = 0; b < a->bucketCount; ++b)
    for (uint32_t s = a->buckets[b]; s != kKeyedArrayChainEnd && n <= a->capacity; s = a->slots[s].link) ++n;
  return n;
}

struct KeyedArrayDeleter {
  // Ownership through this deleter frees the array even when an ASSERT or a skip leaves the test
  // early.
  void operator()(KeyedArray* a) const { __glQ7ArrayDestroy(a); }
};
using KeyedArrayPtr = std::unique_ptr<KeyedArray, KeyedArrayDeleter>;

TEST(KeyedArray, CreateRoundsToPowersOfTwo) {
  // The arguments are record size, key size, bucket count, initial slots and flags. Five buckets
  // are rounded up to 8 and three slots to 4.
  KeyedArrayPtr a(__glQ7ArrayCreate(160, 24, 5, 3, 0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bucketCount, 8u);
  EXPECT_EQ(a->bucketShift, 3u);
  EXPECT_EQ(a->capacity, 4u);
  EXPECT_EQ(a->hashedKeySize, 24u);
  EXPECT_EQ(a->used, 0u);
  EXPECT_EQ(a->lock, nullptr);
  // The bucket heads sit directly behind the header in the same block, so they outlive the slot
  // table when that is freed.
  EXPECT_EQ(a->buckets, reinterpret_cast<uint32_t*>(a.get() + 1));
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(a->buckets[b], kKeyedArrayChainEnd);
  EXPECT_EQ(a->firstFree, 0u);
  // A free slot stores the index of the next free one with bit 31 set, so slot 0 holds 0x80000001.
  // The last one holds all ones instead of an index.
  const uint32_t links[4] = {0x80000001u, 0x80000002u, 0x80000003u, 0xFFFFFFFFu};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a->slots[i].link, links[i]);
  // Slots and records share one block, with the records right after the last slot; both therefore
  // move together on growth.
  EXPECT_EQ(a->records, reinterpret_cast<uint8_t*>(a->slots + 4));

  KeyedArrayPtr locked(__glQ7ArrayCreate(16, 20, 4, 1, kKeyedArrayRefuseWhenFull | kKeyedArrayHasLock));
  ASSERT_TRUE(locked);
  EXPECT_NE(locked->lock, nullptr);
  EXPECT_EQ(locked->bucketCount, 4u);
  EXPECT_EQ(locked->capacity, 1u);

  // 0x40000000 heads of four bytes each come to 2^32 bytes.
  EXPECT_EQ(__glQ7ArrayCreate(16, 8, 0x40000000u, 1, 0), nullptr);    // bucket heads too large
  EXPECT_EQ(__glQ7ArrayCreate(0xFFFFFFF0u, 0x20, 1, 1, 0), nullptr);  // one slot beyond 32 bits
  __glQ7ArrayDestroy(nullptr);
}

TEST(KeyedArray, LookupInsertsThenFindsAndGrowsKeepingRecords) {
  // Forty keys take the table from 8 slots through 16 and 32 to 64. The refuse flag does not
  // interfere, as growth is still allowed at these sizes.
  KeyedArrayPtr a(__glQ7ArrayCreate(160, 24, 64, 8, kKeyedArrayRefuseWhenFull));
  ASSERT_TRUE(a);
  std::vector<uint32_t> slots;
  for (uint32_t n = 0; n < 40; ++n) {
    const Key24 k = keyOf(n);
    // The start value 99 is never a correct index here, so a lookup that fails to write its result
    // is noticed.
    uint32_t index = 99;
    ASSERT_EQ(__glQ7ArrayLookup(a.get(), &k, &index), kKeyedArrayInserted);
    auto* rec = static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), index));
    for (int w = 0; w < 40; ++w) EXPECT_EQ(rec[w], 0u);
    rec[0] = n * 7;
    // The first and last words of the 160-byte record are marked to show that growth copies whole
    // records.
    rec[39] = n;
    // What is returned is the CRC of the key, not the key itself.
    EXPECT_EQ(__glQ7ArrayKeyAt(a.get(), index), __glQ7Crc32(&k, 24));
    slots.push_back(index);
  }
  EXPECT_EQ(__glQ7ArrayCount(a.get()), 40u);
  EXPECT_EQ(a->capacity, 64u);
  EXPECT_EQ(chainedSlots(a.get()), 40u);
  for (uint32_t n = 0; n < 40; ++n) {
    const Key24 k = keyOf(n);
    uint32_t index = 99;
    ASSERT_EQ(__glQ7ArrayLookup(a.get(), &k, &index), kKeyedArrayFound);
    // Growth moves the table but keeps the slot numbers, so callers may hold on to an index,
    // though not to an element pointer.
    EXPECT_EQ(index, slots[n]);
    auto* rec = static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), index));
    EXPECT_EQ(rec[0], n * 7);
    EXPECT_EQ(rec[39], n);
    // The top bits of the CRC choose the bucket that holds the slot.
    bool inBucket = false;
    // With 64 buckets the top six bits select one, hence the shift by 32 - 6 = 26.
    for (uint32_t s = a->buckets[__glQ7Crc32(&k, 24) >> 26]; s != kKeyedArrayChainEnd; s = a->slots[s].link)
      inBucket |= s == index;
    EXPECT_TRUE(inBucket);
  }
  EXPECT_EQ(__glQ7ArrayKeyAt(a.get(), 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(KeyedArray, TwoKeysWithOneCrcGetTwoRecords) {
  // XOR-ing the 33-bit generator polynomial into a message leaves its CRC
  // unchanged, so these two 24-byte keys collide.
  Key24 a{}, b{};
  for (int i = 0; i < 24; ++i) a.bytes[i] = uint8_t(i);
  b = a;
  const uint8_t poly[5] = {0x41, 0x06, 0x71, 0xDB, 0x01};
  // The five bytes cover offsets 7 to 11. Any other offset inside the key would do as well,
  // because a shifted multiple of the generator leaves the remainder unchanged.
  for (int i = 0; i < 5; ++i) b.bytes[7 + i] ^= poly[i];
  ASSERT_NE(memcmp(&a, &b, sizeof(a)), 0);
  ASSERT_EQ(__glQ7Crc32(&a, 24), __glQ7Crc32(&b, 24));

  KeyedArrayPtr arr(__glQ7ArrayCreate(16, 24, 4, 1, kKeyedArrayRefuseWhenFull));
  ASSERT_TRUE(arr);
  uint32_t ia = 99, ib = 99, again = 99;
  EXPECT_EQ(__glQ7ArrayLookup(arr.get(), &a, &ia), kKeyedArrayInserted);
  // Both keys fall into the same bucket with equal CRCs, so only a comparison of the stored key
  // bytes can tell them apart.
  EXPECT_EQ(__glQ7ArrayLookup(arr.get(), &b, &ib), kKeyedArrayInserted);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(__glQ7ArrayCount(arr.get()), 2u);
  EXPECT_EQ(__glQ7ArrayLookup(arr.get(), &b, &again), kKeyedArrayFound);
  EXPECT_EQ(again, ib);
  EXPECT_EQ(__glQ7ArrayLookup(arr.get(), &a, &again), kKeyedArrayFound);
  EXPECT_EQ(again, ia);
  // Removing one leaves the other findable.
  EXPECT_EQ(__glQ7ArrayRemove(arr.get(), ia, 1), 1u);
  EXPECT_EQ(__glQ7ArrayLookup(arr.get(), &b, &again), kKeyedArrayFound);
  EXPECT_EQ(again, ib);
}

TEST(KeyedArray, FullArrayRefusesOrEvictsByLimit) {
  // The table starts at one slot and doubles, so a limit takes effect at a power of two: with
  // kKeyedArrayLimit24 it still grows from 16 to 32 and only then stops. With no limit flag the
  // stop comes at 1024.
  const struct {
    uint32_t flags;
    uint32_t fullAt;  // slots in use when the next new key meets the limit
  } cases[] = {
      {kKeyedArrayLimit4, 4},
      {kKeyedArrayLimit24, 32},
      {0, 1024},
      {kKeyedArrayRefuseWhenFull, 1024},
      {kKeyedArrayRefuseWhenFull | kKeyedArrayLimit4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    KeyedArrayPtr a(__glQ7ArrayCreate(8, 24, 16, 1, c.flags));
    ASSERT_TRUE(a);
    uint32_t index = 0;
    for (uint32_t n = 0; n < c.fullAt; ++n) {
      const Key24 k = keyOf(n);
      ASSERT_EQ(__glQ7ArrayLookup(a.get(), &k, &index), kKeyedArrayInserted);
      *static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), index)) = n + 1;
    }
    ASSERT_EQ(a->capacity, c.fullAt);
    // The number 5000 lies above all those inserted, at most 1023, so this key is certain to be
    // new.
    const Key24 fresh = keyOf(5000);
    index = 99;
    if (c.flags & kKeyedArrayRefuseWhenFull) {
      EXPECT_EQ(__glQ7ArrayLookup(a.get(), &fresh, &index), kKeyedArrayFull);
      // A refused lookup writes 0, which is also a valid slot number, so callers must look at the
      // status before using the index.
      EXPECT_EQ(index, 0u);
      EXPECT_EQ(__glQ7ArrayCount(a.get()), c.fullAt);
      // Asking twice shows that the refused key left nothing behind that could be found later.
      EXPECT_EQ(__glQ7ArrayLookup(a.get(), &fresh, &index), kKeyedArrayFull);
      continue;
    }
    // Every slot but 0 is evicted, then the new key is inserted.
    EXPECT_EQ(__glQ7ArrayLookup(a.get(), &fresh, &index), kKeyedArrayInserted);
    EXPECT_NE(index, 0u);
    // For a limit of four, slots 1 to 3 are released and the new key takes one of them, which
    // leaves two in use.
    EXPECT_EQ(__glQ7ArrayCount(a.get()), 2u);
    EXPECT_EQ(a->capacity, c.fullAt);
    EXPECT_EQ(chainedSlots(a.get()), 2u);
    const Key24 first = keyOf(0);  // the key that went into slot 0
    uint32_t found = 99;
    EXPECT_EQ(__glQ7ArrayLookup(a.get(), &first, &found), kKeyedArrayFound);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(*static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), 0)), 1u);
    const Key24 second = keyOf(1);
    // The key evicted from its slot counts as new again, so callers must expect that a record they
    // stored earlier is gone.
    EXPECT_EQ(__glQ7ArrayLookup(a.get(), &second, &found), kKeyedArrayInserted);
  }
}

TEST(KeyedArray, AlwaysGrowPassesTheLimit) {
  // The always-grow flag overrides both the limit and the refusal: nine keys take the table
  // through 1, 2, 4 and 8 to 16 slots.
  KeyedArrayPtr a(__glQ7ArrayCreate(8, 24, 4, 1, kKeyedArrayAlwaysGrow | kKeyedArrayLimit4 | kKeyedArrayRefuseWhenFull));
  ASSERT_TRUE(a);
  uint32_t index = 0;
  for (uint32_t n = 0; n < 9; ++n) {
    const Key24 k = keyOf(n);
    ASSERT_EQ(__glQ7ArrayLookup(a.get(), &k, &index), kKeyedArrayInserted);
  }
  EXPECT_EQ(__glQ7ArrayCount(a.get()), 9u);
  EXPECT_EQ(a->capacity, 16u);
}

TEST(KeyedArray, RemovingTheLastRecordDropsTheTable) {
  KeyedArrayPtr a(__glQ7ArrayCreate(32, 24, 8, 4, 0));
  ASSERT_TRUE(a);
  uint32_t i0 = 0, i1 = 0;
  const Key24 k0 = keyOf(1), k1 = keyOf(2);
  __glQ7ArrayLookup(a.get(), &k0, &i0);
  __glQ7ArrayLookup(a.get(), &k1, &i1);
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), 3, 0), 0u);      // a free slot is in no chain
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), 77, 0), 0u);     // outside the table
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), i1, 0), 1u);
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), i1, 0), 0u);     // already freed
  // A released slot goes to the front of the free list and is the next to be reused.
  EXPECT_EQ(a->firstFree, i1);
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), i0, 1), 1u);
  // Once no record is left the whole slot table is freed, so element pointers and indexes from
  // before are void. The header and bucket heads remain.
  EXPECT_EQ(a->slots, nullptr);
  EXPECT_EQ(a->capacity, 0u);
  EXPECT_EQ(a->firstFree, kKeyedArrayNone);
  EXPECT_EQ(__glQ7ArrayCount(a.get()), 0u);
  EXPECT_EQ(__glQ7ArrayRemove(a.get(), 0, 1), 0u);
  EXPECT_EQ(__glQ7ArrayKeyAt(a.get(), 0), 0xFFFFFFFFu);

  uint32_t index = 99;
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k1, &index), kKeyedArrayInserted);
  EXPECT_EQ(index, 0u);
  // The new table starts at a single slot, not at the four requested on creation, and doubles from
  // there.
  EXPECT_EQ(a->capacity, 1u);
  EXPECT_EQ(a->firstFree, kKeyedArrayNone);
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k0, &index), kKeyedArrayInserted);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(a->capacity, 2u);
}

TEST(KeyedArray, ResetEmptiesAndTheArrayRefills) {
  KeyedArrayPtr a(__glQ7ArrayCreate(16, 24, 4, 2, kKeyedArrayHasLock));
  ASSERT_TRUE(a);
  uint32_t index = 0;
  for (uint32_t n = 0; n < 5; ++n) {
    const Key24 k = keyOf(n);
    __glQ7ArrayLookup(a.get(), &k, &index);
  }
  __glQ7ArrayUnlock(a.get());
  __glQ7ArrayReset(a.get(), 1);
  EXPECT_EQ(__glQ7ArrayCount(a.get()), 0u);
  EXPECT_EQ(a->capacity, 0u);
  EXPECT_EQ(a->slots, nullptr);
  EXPECT_EQ(a->firstFree, kKeyedArrayNone);
  // The heads survive the reset in the header's block, so each must be set back to the end mark or
  // it would lead into the freed table.
  for (uint32_t b = 0; b < a->bucketCount; ++b) EXPECT_EQ(a->buckets[b], kKeyedArrayChainEnd);
  const Key24 k = keyOf(3);
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k, &index), kKeyedArrayInserted);
  EXPECT_EQ(index, 0u);
}

TEST(KeyedArray, HashedKeySizeLimitsWhatIdentifiesAKey) {
  KeyedArrayPtr a(__glQ7ArrayCreate(8, 24, 4, 4, 0));
  ASSERT_TRUE(a);
  // The call reports nothing, so the refusal can be seen only in the unchanged field.
  __glQ7ArraySetKeySize(a.get(), 25);  // longer than the stored key copies: refused
  EXPECT_EQ(a->hashedKeySize, 24u);
  // The size is changed while the array is still empty, so that all CRCs stored later cover the
  // same eight bytes.
  __glQ7ArraySetKeySize(a.get(), 8);
  EXPECT_EQ(a->hashedKeySize, 8u);
  Key24 k1 = keyOf(9), k2 = keyOf(9);
  k2.bytes[20] = 0xEE;  // differs only behind the hashed part
  uint32_t i1 = 0, i2 = 0;
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k1, &i1), kKeyedArrayInserted);
  // Byte 20 takes part neither in the CRC nor in the comparison, so the second key finds the first
  // one's record.
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k2, &i2), kKeyedArrayFound);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(__glQ7ArrayKeyAt(a.get(), i1), __glQ7Crc32(&k1, 8));
}

TEST(KeyedArray, GrowthFailureInsertsNothing) {
  // One big record; doubling needs twice as much, which the capped process lacks.
  KeyedArrayPtr a(__glQ7ArrayCreate(kBigRecord, 24, 4, 1, 0));
  ASSERT_TRUE(a);
  const Key24 k0 = keyOf(0), k1 = keyOf(1);
  uint32_t index = 99;
  ASSERT_EQ(__glQ7ArrayLookup(a.get(), &k0, &index), kKeyedArrayInserted);
  *static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), 0)) = 0x1234;
  // Comparing this pointer later shows that the failed growth neither replaced nor dropped the old
  // table.
  KeyedArraySlot* slots = a->slots;
  {
    AddressSpaceCap cap(2u << 20);
    // The array is owned by a smart pointer, so this skip needs no cleanup of its own.
    if (!cap.active()) GTEST_SKIP() << AddressSpaceCap::refusal();
    index = 99;
    // A failed allocation is reported with the same status as a full array, even though no refuse
    // flag was given.
    EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k1, &index), kKeyedArrayFull);
  }
  // Slot 0 still belongs to the first key, so here too the index means nothing without the status.
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(a->capacity, 1u);
  EXPECT_EQ(a->slots, slots);
  EXPECT_EQ(__glQ7ArrayCount(a.get()), 1u);
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k0, &index), kKeyedArrayFound);
  EXPECT_EQ(*static_cast<uint32_t*>(__glQ7ArrayElement(a.get(), index)), 0x1234u);
  // Without the cap the same key goes in.
  EXPECT_EQ(__glQ7ArrayLookup(a.get(), &k1, &index), kKeyedArrayInserted);
  EXPECT_EQ(index, 1u);
}

}  // namespace
