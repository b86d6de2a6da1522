// Name tables: reserved ranges, the direct array and its switch to hashing,
// deletion callbacks, sharing, allocation failures, a random comparison
// against a simple model, and two threads working through one shared table.
#include "gl/nametable.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "api/glapi.h"
#include "gl/context.h"
#include "driver/imports.h"

namespace {

// ---- allocator with failure injection and a live-block count ---------------

std::atomic<long> gLiveBlocks;
std::atomic<int> gFailAfter{-1};  // allocations left before one fails; -1 never

// With gFailAfter at 2, the first two calls take it to 1 and 0 and the third takes it to -1 and
// fails, after which allocations work again. One setting therefore fails exactly one allocation. A
// lost compare_exchange reloads left, so threads never count the same step twice.
bool allocationFails() {
  int left = gFailAfter.load();
  while (left >= 0) {
    if (gFailAfter.compare_exchange_weak(left, left - 1)) return left == 0;
  }
  return false;
}

void* testMalloc(void*, size_t size) {
  if (allocationFails()) return nullptr;
  gLiveBlocks++;
  return malloc(size);
}

void* testCalloc(void*, size_t count, size_t size) {
  if (allocationFails()) return nullptr;
  gLiveBlocks++;
  return calloc(count, size);
}

// Freeing null must not lower the count, because no allocation raised it.
void testFree(void*, void* block) {
  if (!block) return;
  gLiveBlocks--;
  free(block);
}

// Per thread, because the two-thread test runs a different context on each thread through the same
// getter.
thread_local GLContext* tCurrent;
void* currentContext() { return tCurrent; }

// A zero-filled context with the process's imports and the test allocator,
// current on the thread that calls use().
struct FixtureContext {
  std::unique_ptr<GLContext> gc{new GLContext{}};
  FixtureContext() {
    // The fill comes first so that the three allocator overrides below are what remains in the
    // imports.
    __driFillImports(&gc->imports);
    gc->imports.malloc = testMalloc;
    gc->imports.calloc = testCalloc;
    gc->imports.free = testFree;
  }
  GLContext* use() {
    __glapiSetContextGetter(currentContext);
    tCurrent = gc.get();
    return gc.get();
  }
};

// ---- objects and their deletion callback -----------------------------------

struct TestObject {
  // The index in the fixture's objects_ list, or the object's own name in the two-thread test,
  // where a lookup compares the two.
  uint32_t id;
  bool refuse;  // the callback keeps the object alive
  // The callback clears this instead of freeing the object, so a test can still read the object
  // after its deletion.
  bool live = true;
};

std::atomic<int> gDeleted;
thread_local std::vector<TestObject*>* tDeleteLog;

// True tells the table that the object is gone, false that it stays alive. The log entry is made
// before the null check, so a hash entry without an object shows up in the log as nullptr. Only
// objects really destroyed raise gDeleted.
bool deleteTestObject(GLContext*, void* object) {
  if (tDeleteLog) tDeleteLog->push_back(static_cast<TestObject*>(object));
  auto* o = static_cast<TestObject*>(object);
  if (!o) return true;
  if (o->refuse) return false;
  o->live = false;
  gDeleted++;
  return true;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // [first, end)

// The end is computed in 64 bits: a range that includes name 0xFFFFFFFF ends at 2^32, which would
// wrap to 0 in 32 bits.
Ranges rangesOf(const GLNameTable* t) {
  Ranges out;
  for (const GLNameRange* r = t->ranges; r; r = r->next) out.emplace_back(r->first, uint64_t(r->first) + r->count);
  return out;
}

// Sorted, non-empty, and with a free name between neighbours.
::testing::AssertionResult rangesWellFormed(const GLNameTable* t) {
  // lastEnd is one past the previous range. A range starting exactly there, such as [4, 6) after
  // [1, 4), is an error too, since neighbours without a free name between them have to be one
  // range.
  uint64_t lastEnd = 0;
  bool first = true;
  for (const GLNameRange* r = t->ranges; r; r = r->next) {
    if (r->count == 0 || r->first == 0) return ::testing::AssertionFailure() << "empty range or name 0";
    if (!first && r->first <= lastEnd)
      return ::testing::AssertionFailure() << "range at " << r->first << " touches the one ending at " << lastEnd;
    lastEnd = uint64_t(r->first) + r->count;
    first = false;
  }
  return ::testing::AssertionSuccess();
}

// Fixture that owns the context, the test objects and the tables. Tables go in TearDown, which
// runs before the members are destroyed, so the deletion callbacks still find their objects in
// objects_.
class NameTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFailAfter = -1;
    // The live-block count is shared by the whole process, so each test compares with the value at
    // its own start rather than with 0.
    baseline_ = gLiveBlocks.load();
    gc = ctx.use();
  }
  void TearDown() override {
    // A test that stopped at a failed assertion may have left a failure armed. Disarm it before
    // the tables are freed.
    gFailAfter = -1;
    for (GLNameTable* t : tables_) __glFreeNameTable(gc, t);
    EXPECT_EQ(gLiveBlocks.load(), baseline_) << "blocks leaked or freed twice";
  }
  // A table freed by TearDown.
  GLNameTable* table(uint32_t arraySize, uint32_t arrayLimit, uint32_t buckets) {
    // A table made here must not also be freed by the test: TearDown would drop the reference a
    // second time. Tests that free a table themselves call __glNewNameTable directly.
    GLNameTable* t = __glNewNameTable(gc, arraySize, arrayLimit, buckets, deleteTestObject);
    EXPECT_NE(t, nullptr);
    tables_.push_back(t);
    return t;
  }
  GLNameTable* tableOfKind(GLNameKind kind) {
    GLNameTable* t = __glNewNameTableOfKind(gc, kind, deleteTestObject);
    EXPECT_NE(t, nullptr);
    tables_.push_back(t);
    return t;
  }
  TestObject* object(bool refuse = false) {
    // Each object is held by its own pointer, so addresses handed out earlier stay valid when the
    // vector grows.
    objects_.push_back(std::make_unique<TestObject>(TestObject{uint32_t(objects_.size()), refuse}));
    return objects_.back().get();
  }
  // Builds a starting state one name at a time. The closing check requires the given ranges to be
  // sorted and separated by gaps, as the table itself keeps them. A failed assertion here leaves
  // only this helper, not the calling test.
  void reserve(GLNameTable* t, const Ranges& ranges) {
    for (auto [first, end] : ranges)
      for (uint64_t n = first; n < end; n++) ASSERT_TRUE(__glMarkNameUsed(gc, t, uint32_t(n)));
    ASSERT_EQ(rangesOf(t), ranges);
  }

  FixtureContext ctx;
  GLContext* gc = nullptr;
  long baseline_ = 0;
  std::vector<GLNameTable*> tables_;
  std::vector<std::unique_ptr<TestObject>> objects_;
};

// ---- reserved names -----------------------------------------------------------

TEST_F(NameTableTest, ReserveAndReleaseFollowTheRangeRules) {
  // One row: the ranges at the start, an optional release, then an optional reservation with the
  // first name it must return, and the ranges at the end.
  struct Case {
    const char* what;
    Ranges before;
    uint32_t releaseFirst;  // 0: none
    int32_t releaseCount;
    uint32_t reserve;  // 0: none
    uint32_t expectFirst;
    Ranges after;
  };
  // Reservation is first fit. With [1, 4) and [6, 9) taken, a block of 3 does not fit into names 4
  // and 5, so it starts at 9 and extends the second range to [6, 12). Releasing 8 names from 2
  // covers 2 to 9: of [1, 3), [5, 7) and [9, 12) only name 1 and names 10 and 11 remain.
  const Case cases[] = {
      {"three names in an empty table", {}, 0, 0, 3, 1, {{1, 4}}},
      {"a freed name in the middle is handed out again", {{1, 4}}, 2, 1, 1, 2, {{1, 4}}},
      {"the first name is handed out again", {{1, 4}}, 1, 1, 1, 1, {{1, 4}}},
      {"a block that ends where the first range starts", {{5, 10}}, 0, 0, 4, 1, {{1, 10}}},
      {"a block below the first range with a gap", {{5, 10}}, 0, 0, 3, 1, {{1, 4}, {5, 10}}},
      {"a block that closes a gap merges", {{1, 4}, {7, 9}}, 0, 0, 3, 4, {{1, 9}}},
      {"a gap too small is skipped", {{1, 4}, {6, 9}}, 0, 0, 3, 9, {{1, 4}, {6, 12}}},
      {"releasing the inside splits", {{1, 10}}, 3, 2, 0, 0, {{1, 3}, {5, 10}}},
      {"releasing the tail cuts", {{1, 10}}, 8, 5, 0, 0, {{1, 8}}},
      {"releasing the head moves the start", {{2, 10}}, 1, 4, 0, 0, {{5, 10}}},
      {"releasing across ranges", {{1, 3}, {5, 7}, {9, 12}}, 2, 8, 0, 0, {{1, 2}, {10, 12}}},
      {"releasing what is not reserved", {{5, 7}}, 1, 3, 0, 0, {{5, 7}}},
      {"a count of 0 releases nothing", {{1, 4}}, 2, 0, 0, 0, {{1, 4}}},
      {"a negative count releases nothing", {{1, 4}}, 2, -5, 0, 0, {{1, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each row, so no ranges carry over from the row before.
    GLNameTable* t = table(16, 64, 16);
    reserve(t, c.before);
    if (c.releaseFirst) {
      EXPECT_TRUE(__glReleaseNames(gc, t, c.releaseFirst, c.releaseCount));
    }
    if (c.reserve) {
      EXPECT_EQ(__glReserveNames(gc, t, c.reserve), c.expectFirst);
    }
    EXPECT_EQ(rangesOf(t), c.after);
  }
}

TEST_F(NameTableTest, MarkNameUsedExtendsMergesOrInserts) {
  struct Case {
    const char* what;
    Ranges before;
    uint32_t name;
    Ranges after;
  };
  // Marking one name can leave the number of ranges the same, add one or remove one. With [1, 4)
  // and [5, 8) taken, name 4 is the only gap, so marking it joins both into [1, 8).
  const Case cases[] = {
      {"into an empty table", {}, 7, {{7, 8}}},
      {"before the first range with a gap", {{5, 8}}, 2, {{2, 3}, {5, 8}}},
      {"just below a range", {{5, 8}}, 4, {{4, 8}}},
      {"just above a range", {{5, 8}}, 8, {{5, 9}}},
      {"inside a range", {{5, 8}}, 6, {{5, 8}}},
      {"bridging two ranges", {{1, 4}, {5, 8}}, 4, {{1, 8}}},
      {"just below the second range", {{1, 3}, {5, 8}}, 4, {{1, 3}, {4, 8}}},
      {"between two ranges", {{1, 3}, {9, 12}}, 6, {{1, 3}, {6, 7}, {9, 12}}},
      {"after the last range", {{1, 3}}, 100, {{1, 3}, {100, 101}}},
      {"name 0 is never reserved", {{1, 3}}, 0, {{1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLNameTable* t = table(16, 64, 16);
    reserve(t, c.before);
    // The answer is true also when nothing changes, for a name already reserved and for name 0.
    // False is left for a failed allocation.
    EXPECT_TRUE(__glMarkNameUsed(gc, t, c.name));
    EXPECT_EQ(rangesOf(t), c.after);
  }
}

TEST_F(NameTableTest, BoundButNotGeneratedNameIsSkippedByGen) {
  GLNameTable* t = tableOfKind(kGLNamesTextures);
  ASSERT_TRUE(__glStoreObject(gc, t, 2, object()));
  // Storing an object does not reserve its name. This call is what makes the reservations below
  // step over 2.
  ASSERT_TRUE(__glMarkNameUsed(gc, t, 2));
  EXPECT_EQ(__glReserveNames(gc, t, 2), 3u);  // 1 alone is too small
  EXPECT_EQ(__glReserveNames(gc, t, 1), 1u);
  EXPECT_EQ(rangesOf(t), (Ranges{{1, 5}}));
}

TEST_F(NameTableTest, NameZeroAndTheTopOfTheNameSpace) {
  GLNameTable* t = table(16, 64, 16);
  // Name 0 counts as used, so it is never handed out, yet it is no object and cannot hold one.
  // That leaves 0 free to mean failure as the result of __glReserveNames.
  EXPECT_TRUE(__glIsNameUsed(gc, t, 0));
  EXPECT_FALSE(__glIsObject(gc, t, 0));
  EXPECT_FALSE(__glStoreObject(gc, t, 0, object()));
  EXPECT_EQ(__glReserveNames(gc, t, 0), 0u);

  // Names run up to 0xFFFFFFFF; the block that would pass it is refused.
  EXPECT_EQ(__glReserveNames(gc, t, 0xFFFFFFF0u), 1u);
  // Names 1 to 0xFFFFFFF0 are taken, so these 14 are 0xFFFFFFF1 to 0xFFFFFFFE. One name is left: a
  // block of 2 must fail without wrapping round to 0, and a block of 1 gets 0xFFFFFFFF.
  EXPECT_EQ(__glReserveNames(gc, t, 14), 0xFFFFFFF1u);
  EXPECT_FALSE(__glIsNameUsed(gc, t, 0xFFFFFFFFu));
  EXPECT_EQ(__glReserveNames(gc, t, 2), 0u);
  EXPECT_EQ(__glReserveNames(gc, t, 1), 0xFFFFFFFFu);
  EXPECT_TRUE(__glIsNameUsed(gc, t, 0xFFFFFFFFu));
  EXPECT_EQ(__glReserveNames(gc, t, 1), 0u);
  EXPECT_EQ(rangesOf(t), (Ranges{{1, uint64_t(1) << 32}}));

  // First plus count passes 2^32. The release has to stop at the top of the name space: in 32 bits
  // the end would wrap to 0x7FFFFFFD, below the first name. Just the top two names become free.
  EXPECT_TRUE(__glReleaseNames(gc, t, 0xFFFFFFFEu, 0x7FFFFFFF));
  EXPECT_EQ(rangesOf(t), (Ranges{{1, 0xFFFFFFFEu}}));
  // Marked from the top down, 0xFFFFFFFF first stands alone as a range of its own, and 0xFFFFFFFE
  // then closes the gap and merges it with the large range.
  EXPECT_TRUE(__glMarkNameUsed(gc, t, 0xFFFFFFFFu));
  EXPECT_TRUE(__glMarkNameUsed(gc, t, 0xFFFFFFFEu));
  EXPECT_EQ(rangesOf(t), (Ranges{{1, uint64_t(1) << 32}}));

  // The largest name is stored in a hash entry: the direct array cannot hold it.
  TestObject* o = object();
  ASSERT_TRUE(__glStoreObject(gc, t, 0xFFFFFFFFu, o));
  EXPECT_EQ(t->objects, nullptr);
  EXPECT_EQ(__glLookupObject(gc, t, 0xFFFFFFFFu), o);
  EXPECT_TRUE(__glIsObject(gc, t, 0xFFFFFFFFu));
}

// ---- direct array and hashing -------------------------------------------------

TEST_F(NameTableTest, DirectArrayGrowsWithSpareEntriesUpToItsLimit) {
  GLNameTable* t = tableOfKind(kGLNamesTextures);
  EXPECT_EQ(t->arraySize, 1024u);
  EXPECT_EQ(t->refCount, 1);
  // The mask is the bucket count less one, which works as a mask because the count must be a power
  // of two. The buckets themselves do not exist before the switch to hashing.
  EXPECT_EQ(t->bucketMask, 8191u);
  ASSERT_TRUE(__glStoreObject(gc, t, 1500, object()));
  // Growth makes room for the name plus 500 spare entries: 1500 + 1 + 500 = 2001. Name 2000 is
  // then the last index and needs no growth. For 8190 the sum would be 8691, so the limit of 8192
  // applies.
  EXPECT_EQ(t->arraySize, 2001u);
  ASSERT_TRUE(__glStoreObject(gc, t, 2000, object()));
  EXPECT_EQ(t->arraySize, 2001u);
  ASSERT_TRUE(__glStoreObject(gc, t, 8190, object()));
  EXPECT_EQ(t->arraySize, 8192u);  // capped at the limit
  ASSERT_TRUE(__glStoreObject(gc, t, 8191, object()));
  EXPECT_NE(t->objects, nullptr);
  EXPECT_EQ(t->buckets, nullptr);
  EXPECT_NE(__glLookupObject(gc, t, 1500), nullptr);
  EXPECT_EQ(__glLookupObject(gc, t, 1499), nullptr);
  // A name past the end of the array is answered with null, not read from beyond the array.
  EXPECT_EQ(__glLookupObject(gc, t, 9000), nullptr);
}

TEST_F(NameTableTest, NamePastTheLimitSwitchesToHashingForGood) {
  GLNameTable* t = tableOfKind(kGLNamesTextures);
  // Reserves 1 to 3, but only 1 and 3 get objects below, so 2 is a name that was generated and
  // never bound.
  ASSERT_EQ(__glReserveNames(gc, t, 3), 1u);
  TestObject* a = object();
  TestObject* b = object();
  TestObject* far = object();
  ASSERT_TRUE(__glStoreObject(gc, t, 1, a));
  ASSERT_TRUE(__glStoreObject(gc, t, 3, b));
  // 9000 is past the array limit, so this store moves the existing objects into hash entries and
  // drops the array. Both earlier objects must still be found under their names.
  ASSERT_TRUE(__glStoreObject(gc, t, 9000, far));
  EXPECT_EQ(t->objects, nullptr);
  EXPECT_EQ(t->arraySize, 0u);
  ASSERT_NE(t->buckets, nullptr);
  EXPECT_EQ(__glLookupObject(gc, t, 1), a);
  EXPECT_EQ(__glLookupObject(gc, t, 3), b);
  EXPECT_EQ(__glLookupObject(gc, t, 9000), far);
  EXPECT_TRUE(__glIsObject(gc, t, 1));
  EXPECT_FALSE(__glIsObject(gc, t, 2));     // generated, no object
  EXPECT_FALSE(__glIsObject(gc, t, 9000));  // object, never generated

  // Moved entries are reached through their links; small names stay hashed.
  GLNameEntry** link = __glLookupObjectLink(gc, t, 3);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ((*link)->name, 3u);
  EXPECT_EQ((*link)->object, b);
  EXPECT_EQ(__glLookupObjectLink(gc, t, 2), nullptr);
  // Growing a hashed table succeeds and does nothing: the array must not come back, or objects
  // would be kept in two places.
  EXPECT_TRUE(__glNameTableGrow(gc, t, 11));
  EXPECT_EQ(t->objects, nullptr);
  ASSERT_TRUE(__glStoreObject(gc, t, 10, object()));
  EXPECT_EQ(t->objects, nullptr);
  EXPECT_NE(__glLookupObjectLink(gc, t, 10), nullptr);
}

TEST_F(NameTableTest, HashOnlyTableAndEntriesSharingABucket) {
  GLNameTable* t = tableOfKind(kGLNamesATIFragmentShaders);
  // This kind starts with neither array nor buckets, and lookups must cope with that. The first
  // added entry brings the bucket array.
  EXPECT_EQ(t->objects, nullptr);
  EXPECT_EQ(t->buckets, nullptr);
  EXPECT_EQ(__glLookupObjectLink(gc, t, 5), nullptr);
  GLNameEntry* e1 = __glAddObjectEntry(gc, t, 5);
  // The low bits of the name choose the bucket: 5 + 2048 = 2053, and 2053 & 2047 = 5.
  GLNameEntry* e2 = __glAddObjectEntry(gc, t, 5 + 2048);  // same bucket
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(e1->object, nullptr);
  // Adding a name that already has an entry returns that entry instead of chaining a second one.
  EXPECT_EQ(__glAddObjectEntry(gc, t, 5), e1);
  EXPECT_EQ(t->buckets[5], e2);  // newest at the head
  EXPECT_EQ(*__glLookupObjectLink(gc, t, 5), e1);
  // A link is the address of the pointer that leads to the entry: the bucket slot for the head,
  // the previous entry's next for the others. Whoever holds it can unlink the entry without
  // walking the chain again.
  EXPECT_EQ(__glLookupObjectLink(gc, t, 5), &e2->next);
  EXPECT_EQ(__glLookupObject(gc, t, 5), nullptr);
}

TEST_F(NameTableTest, CreationRefusesSizesThatMakeNoTable) {
  EXPECT_EQ(__glNewNameTable(gc, 16, 64, 100, deleteTestObject), nullptr);  // not a power of two
  EXPECT_EQ(__glNewNameTable(gc, 16, 64, 0, deleteTestObject), nullptr);
  // Array size and limit go together: a size of 0 with a limit, a size above the limit and a size
  // without a limit are all refused. Both 0 is valid and gives the hash-only tables used in other
  // tests.
  EXPECT_EQ(__glNewNameTable(gc, 0, 64, 16, deleteTestObject), nullptr);
  EXPECT_EQ(__glNewNameTable(gc, 65, 64, 16, deleteTestObject), nullptr);
  EXPECT_EQ(__glNewNameTable(gc, 16, 0, 16, deleteTestObject), nullptr);
  EXPECT_EQ(__glNewNameTableOfKind(gc, kGLNameKindCount, deleteTestObject), nullptr);
}

// ---- deletion and freeing -----------------------------------------------------

TEST_F(NameTableTest, DeletionKeepsObjectsTheCallbackRefuses) {
  // The same steps run on both layouts, since callers must see no difference between them.
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "direct");
    GLNameTable* t = hashed ? table(0, 0, 16) : table(8, 64, 16);
    ASSERT_EQ(__glReserveNames(gc, t, 3), 1u);
    TestObject* gone = object();
    TestObject* kept = object(true);
    ASSERT_TRUE(__glStoreObject(gc, t, 1, gone));
    ASSERT_TRUE(__glStoreObject(gc, t, 2, kept));

    EXPECT_TRUE(__glDeleteNamedObject(gc, t, 1));
    EXPECT_FALSE(gone->live);
    EXPECT_EQ(__glLookupObject(gc, t, 1), nullptr);
    EXPECT_FALSE(__glIsNameUsed(gc, t, 1));
    if (hashed) {
      // In a hashed table the entry itself is unlinked, not merely emptied.
      EXPECT_EQ(__glLookupObjectLink(gc, t, 1), nullptr);
    }

    // False reports that the callback kept the object. The name is given up all the same, so
    // __glIsObject turns false while the lookup still finds the object.
    EXPECT_FALSE(__glDeleteNamedObject(gc, t, 2));
    EXPECT_TRUE(kept->live);
    EXPECT_EQ(__glLookupObject(gc, t, 2), kept);  // still bound, name released
    EXPECT_FALSE(__glIsNameUsed(gc, t, 2));
    EXPECT_FALSE(__glIsObject(gc, t, 2));

    // With no object to destroy, deletion counts as success, and it still releases the name.
    EXPECT_TRUE(__glDeleteNamedObject(gc, t, 3));   // reserved, no object
    EXPECT_TRUE(__glDeleteNamedObject(gc, t, 50));  // beyond the array
    EXPECT_EQ(rangesOf(t), Ranges{});
  }
}

TEST_F(NameTableTest, FreeingCallsTheCallbackForEveryObject) {
  std::vector<TestObject*> log;
  tDeleteLog = &log;

  GLNameTable* direct = __glNewNameTable(gc, 8, 64, 16, deleteTestObject);
  TestObject* objs[3] = {object(), object(true), object()};
  // Stored in the order 30, 4, 9, so the check on the log shows that freeing walks the array by
  // name and not by time of storing. Empty array slots cause no callback.
  ASSERT_TRUE(__glStoreObject(gc, direct, 30, objs[2]));
  ASSERT_TRUE(__glStoreObject(gc, direct, 4, objs[0]));
  ASSERT_TRUE(__glStoreObject(gc, direct, 9, objs[1]));
  ASSERT_EQ(__glReserveNames(gc, direct, 40), 1u);
  __glFreeNameTable(gc, direct);
  EXPECT_EQ(log, (std::vector<TestObject*>{objs[0], objs[1], objs[2]}));  // name order

  // Hashed: every entry, also one without an object, goes with the table,
  // and so does the entry of an object its callback keeps alive.
  log.clear();
  GLNameTable* hashed = __glNewNameTable(gc, 0, 0, 4, deleteTestObject);
  TestObject* h[2] = {object(), object(true)};
  // With 4 buckets, 1 and 5 share bucket 1 (5 & 3 = 1), so freeing has to follow a chain.
  ASSERT_TRUE(__glStoreObject(gc, hashed, 1, h[0]));
  ASSERT_TRUE(__glStoreObject(gc, hashed, 5, h[1]));
  ASSERT_NE(__glAddObjectEntry(gc, hashed, 2), nullptr);
  __glFreeNameTable(gc, hashed);
  // The log is a local vector, so the thread's pointer to it must be cleared before the test
  // returns.
  tDeleteLog = nullptr;
  ASSERT_EQ(log.size(), 3u);
  // Compared as sets, because the order in which hashed entries are visited is not part of what is
  // tested.
  EXPECT_EQ(std::set<TestObject*>(log.begin(), log.end()), (std::set<TestObject*>{h[0], h[1], nullptr}));
  EXPECT_FALSE(h[0]->live);
  EXPECT_TRUE(h[1]->live);
  // TearDown checks that no block is left.
}

TEST_F(NameTableTest, SharedTableIsDestroyedByTheLastReference) {
  FixtureContext other;
  GLNameTable* t = __glNewNameTableOfKind(gc, kGLNamesBuffers, deleteTestObject);
  ASSERT_NE(t, nullptr);
  TestObject* o = object();
  ASSERT_TRUE(__glStoreObject(gc, t, 1, o));
  EXPECT_EQ(__glReferenceNameTable(other.gc.get(), t), t);
  EXPECT_EQ(t->refCount, 2);
  // The first free only drops the count from 2 to 1. The callback must not run until the second
  // context lets go of the table.
  __glFreeNameTable(gc, t);
  EXPECT_EQ(t->refCount, 1);
  EXPECT_TRUE(o->live);
  EXPECT_EQ(__glLookupObject(other.gc.get(), t, 1), o);
  __glFreeNameTable(other.gc.get(), t);
  EXPECT_FALSE(o->live);
}

// ---- allocation failures ------------------------------------------------------

// What a caller can see of a table.
struct Snapshot {
  Ranges ranges;
  void** objects;
  uint32_t arraySize;
  GLNameEntry** buckets;
  std::map<uint32_t, void*> bound;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(GLContext* gc, const GLNameTable* t) {
  Snapshot s{rangesOf(t), t->objects, t->arraySize, t->buckets, {}};
  for (uint32_t n = 1; n < 400; n++)
    if (void* o = __glLookupObject(gc, t, n)) s.bound[n] = o;
  // The distant names that the store cases below try to bind.
  for (uint32_t n : {9000u, 20000u})
    if (void* o = __glLookupObject(gc, t, n)) s.bound[n] = o;
  return s;
}

TEST_F(NameTableTest, FailedAllocationRecordsOutOfMemoryAndChangesNothing) {
  struct Case {
    const char* what;
    bool startHashed;
    // Returns true on success. The lambdas below capture nothing, so they convert to this plain
    // function pointer.
    bool (*op)(GLContext*, GLNameTable*, TestObject*);
  };
  const Case cases[] = {
      {"reserve a new range", false,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glReserveNames(gc, t, 3) != 0; }},
      {"mark a name between ranges", false,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glMarkNameUsed(gc, t, 40); }},
      {"release splitting a range", false,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glReleaseNames(gc, t, 12, 2); }},
      {"delete a name inside a range", false,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glDeleteNamedObject(gc, t, 12); }},
      {"grow the direct array", false,
       [](GLContext* gc, GLNameTable* t, TestObject* o) { return __glStoreObject(gc, t, 50, o); }},
      {"switch to hashing", false,
       [](GLContext* gc, GLNameTable* t, TestObject* o) { return __glStoreObject(gc, t, 9000, o); }},
      {"grow straight into hashing", false,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glNameTableGrow(gc, t, 9001); }},
      {"add a hash entry", true,
       [](GLContext* gc, GLNameTable* t, TestObject*) { return __glAddObjectEntry(gc, t, 77) != nullptr; }},
      {"store into a hashed table", true,
       [](GLContext* gc, GLNameTable* t, TestObject* o) { return __glStoreObject(gc, t, 20000, o); }},
  };
  for (const Case& c : cases) {
    // Fail the first allocation, then the second, ... until the operation
    // has enough to succeed.
    bool succeeded = false;
    for (int k = 0; k < 16 && !succeeded; k++) {
      SCOPED_TRACE(::testing::Message() << c.what << ", allocation " << k << " fails");
      GLNameTable* t = table(16, 100, 64);
      // The ranges [10, 20) and [30, 35) leave room for a new range in front, and releasing 12 and
      // 13 splits the first one into [10, 12) and [14, 20), which needs one more range node.
      reserve(t, {{10, 20}, {30, 35}});
      for (uint32_t n : {10u, 12u, 31u}) ASSERT_TRUE(__glStoreObject(gc, t, n, object()));
      if (c.startHashed) {
        // 5000 is past the limit of 100, so this store is what turns the table into a hashed one.
        ASSERT_TRUE(__glStoreObject(gc, t, 5000, object()));
      }
      const Snapshot before = snapshot(gc, t);
      const long blocks = gLiveBlocks.load();
      gc->errorCode = 0;

      // Armed only after the setup, so k counts the operation's own allocations. The object made
      // next comes from operator new and does not use up the count.
      gFailAfter = k;
      TestObject* o = object();
      succeeded = c.op(gc, t, o);
      // The counter drops below 0 only when a failure was really injected. An operation that needs
      // k allocations or fewer leaves it at 0 or above.
      const bool failedOne = gFailAfter.load() < 0;
      gFailAfter = -1;
      if (succeeded) {
        EXPECT_EQ(gc->errorCode, 0u);
        // Success in spite of an injected failure would mean that the operation ignored the failed
        // allocation.
        EXPECT_FALSE(failedOne) << "succeeded although an allocation failed";
        break;
      }
      EXPECT_TRUE(failedOne);
      EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
      EXPECT_EQ(snapshot(gc, t), before);
      // Blocks obtained before the failing allocation have to be given back.
      EXPECT_EQ(gLiveBlocks.load(), blocks);
      EXPECT_TRUE(rangesWellFormed(t));
    }
    EXPECT_TRUE(succeeded) << c.what;
  }
}

TEST_F(NameTableTest, FailedCreationLeavesNothing) {
  // Creation makes at least two allocations. When the second fails the first must be freed, which
  // the block count in TearDown confirms.
  for (int k = 0; k < 2; k++) {
    gFailAfter = k;
    EXPECT_EQ(__glNewNameTableOfKind(gc, kGLNamesBuffers, deleteTestObject), nullptr);
  }
  gFailAfter = -1;
}

// ---- comparison against a model ---------------------------------------------

// What the table must answer: the reserved names and the bound objects.
struct Model {
  std::set<uint32_t> reserved;
  std::map<uint32_t, TestObject*> bound;

  // The lowest start with n free names in a row. With 1, 2 and 5 reserved, n = 2 gives 3 and n = 3
  // gives 6. It mirrors the table's rule by brute force, name by name.
  uint32_t firstFit(uint32_t n) const {
    for (uint32_t s = 1;; s++) {
      bool free = true;
      for (uint32_t k = 0; k < n && free; k++) free = !reserved.count(s + k);
      if (free) return s;
    }
  }
};

::testing::AssertionResult matches(GLContext* gc, const GLNameTable* t, const Model& m, uint32_t upTo) {
  if (auto r = rangesWellFormed(t); !r) return r;
  std::set<uint32_t> fromRanges;
  for (auto [first, end] : rangesOf(t))
    for (uint64_t n = first; n < end; n++) fromRanges.insert(uint32_t(n));
  if (fromRanges != m.reserved) return ::testing::AssertionFailure() << "reserved names differ";
  // Starts at 0 on purpose: name 0 must read as used, without an object, and not as an object.
  for (uint32_t n = 0; n <= upTo; n++) {
    auto it = m.bound.find(n);
    void* expect = it == m.bound.end() ? nullptr : it->second;
    if (__glLookupObject(gc, t, n) != expect) return ::testing::AssertionFailure() << "object of " << n;
    if (__glIsNameUsed(gc, t, n) != (n == 0 || m.reserved.count(n) > 0))
      return ::testing::AssertionFailure() << "used flag of " << n;
    // An object needs both a reserved name and something bound to it. An object that refused its
    // deletion is still bound, but its name is free, so the answer is false.
    if (__glIsObject(gc, t, n) != (n != 0 && expect && m.reserved.count(n)))
      return ::testing::AssertionFailure() << "glIs answer of " << n;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(NameTableTest, RandomOperationsMatchTheModel) {
  // The small limit makes some runs switch to hashing half-way.
  for (uint32_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const uint32_t kMaxName = 600;
    // Odd seeds get a limit of 400, so binding a name from 400 to 600 switches the table to
    // hashing. Even seeds never reach their limit and stay with the array.
    GLNameTable* t = table(4, seed % 2 ? 400 : 100000, 32);
    Model m;
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    for (int step = 0; step < 3000; step++) {
      switch (pick(0, 6)) {
        case 0: {  // glGen*
          uint32_t n = pick(1, 6);
          uint32_t expect = m.firstFit(n);
          ASSERT_EQ(__glReserveNames(gc, t, n), expect);
          for (uint32_t k = 0; k < n; k++) m.reserved.insert(expect + k);
          break;
        }
        case 1: {  // bind of any name
          uint32_t name = pick(1, kMaxName);
          ASSERT_TRUE(__glMarkNameUsed(gc, t, name));
          m.reserved.insert(name);
          // The name may still carry an object that refused its deletion. Storing over it would
          // drop that object without a callback, so such a name is only marked again.
          if (!m.bound.count(name)) {
            TestObject* o = object(pick(0, 4) == 0);
            ASSERT_TRUE(__glStoreObject(gc, t, name, o));
            m.bound[name] = o;
          }
          break;
        }
        case 2: {  // release a block
          uint32_t first = pick(1, kMaxName);
          // Counts run from -1 to 7. For -1 and 0 the table must release nothing, just as the
          // model's loop does not run.
          int32_t n = int32_t(pick(0, 8)) - 1;
          ASSERT_TRUE(__glReleaseNames(gc, t, first, n));
          // Releasing touches only the reservation. Objects bound to these names stay bound, in
          // the table and in the model.
          for (int32_t k = 0; k < n; k++) m.reserved.erase(first + k);
          break;
        }
        case 3:
        case 4: {  // glDelete*
          uint32_t name = pick(1, kMaxName);
          m.reserved.erase(name);
          auto it = m.bound.find(name);
          // Deletion reports true when there was no object at all, and false only for one that
          // refuses.
          bool destroyed = it == m.bound.end() || !it->second->refuse;
          ASSERT_EQ(__glDeleteNamedObject(gc, t, name), destroyed);
          if (it != m.bound.end() && destroyed) {
            ASSERT_FALSE(it->second->live);
            m.bound.erase(it);
          }
          break;
        }
        default: {  // a hash entry the caller made and left empty
          if (!t->objects) {
            // These names lie above the ones the other steps bind, so the model knows nothing of
            // them: an empty entry must look exactly like no entry. The comparisons reach up to
            // name 610 and so cover some of them.
            uint32_t name = pick(kMaxName + 1, kMaxName + 50);
            ASSERT_NE(__glAddObjectEntry(gc, t, name), nullptr);
          }
          break;
        }
      }
      if (step % 500 == 0) {
        ASSERT_TRUE(matches(gc, t, m, kMaxName + 10));
      }
    }
    ASSERT_TRUE(matches(gc, t, m, kMaxName + 10));
  }
}

// ---- two threads, one shared table ------------------------------------------

TEST_F(NameTableTest, TwoThreadsShareOneTable) {
  // Small sizes so that the switch to hashing happens while both threads run.
  GLNameTable* t = __glNewNameTable(gc, 4, 256, 16, deleteTestObject);
  ASSERT_NE(t, nullptr);
  FixtureContext second;
  ASSERT_EQ(__glReferenceNameTable(second.gc.get(), t), t);

  // Each thread writes only its own Worker and counts errors there. The main thread reads the
  // other one after join, so the workers need no lock.
  struct Worker {
    Model model;
    std::vector<std::unique_ptr<TestObject>> pool;
    int staleSeen = 0;
    int mismatches = 0;
  };
  Worker workers[2];
  GLContext* contexts[2] = {gc, second.gc.get()};

  auto run = [&](int w) {
    GLContext* g = contexts[w];
    tCurrent = g;
    Worker& me = workers[w];
    std::mt19937 rng(100 + w);
    auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    std::vector<uint32_t> mine;
    for (int step = 0; step < 4000; step++) {
      switch (pick(0, 3)) {
        case 0: {  // generate names and bind objects to some of them
          // Held over the whole case, so the other thread sees reserving and binding as one step.
          // The table functions are called with the guard held here and without it in other cases,
          // and must work both ways.
          GLNameTableGuard guard(t);
          uint32_t n = pick(1, 4);
          uint32_t first = __glReserveNames(g, t, n);
          for (uint32_t k = 0; k < n; k++) {
            me.model.reserved.insert(first + k);
            mine.push_back(first + k);
            if (pick(0, 1)) {
              // The object is complete, with its name as id, before the store makes it visible to
              // the other thread.
              me.pool.push_back(std::make_unique<TestObject>(TestObject{first + k, false}));
              if (!__glStoreObject(g, t, first + k, me.pool.back().get())) me.mismatches++;
              me.model.bound[first + k] = me.pool.back().get();
            }
          }
          break;
        }
        case 1: {  // delete one of our names
          if (mine.empty()) break;
          size_t i = pick(0, uint32_t(mine.size() - 1));
          uint32_t name = mine[i];
          // Fills the hole with the last name, so removal needs no shifting. The order of mine
          // does not matter because names are picked at random.
          mine[i] = mine.back();
          mine.pop_back();
          if (!__glDeleteNamedObject(g, t, name)) me.mismatches++;
          me.model.reserved.erase(name);
          // The object stays in the pool. If the other thread wrongly reached it later, it would
          // read live as false and not freed memory.
          me.model.bound.erase(name);
          break;
        }
        case 2: {  // look at our own names
          if (mine.empty()) break;
          uint32_t name = mine[pick(0, uint32_t(mine.size() - 1))];
          auto it = me.model.bound.find(name);
          void* expect = it == me.model.bound.end() ? nullptr : it->second;
          if (__glLookupObject(g, t, name) != expect) me.mismatches++;
          // Every name in mine is reserved, so here the answer depends only on whether an object
          // is bound.
          if (__glIsObject(g, t, name) != (expect != nullptr)) me.mismatches++;
          break;
        }
        default: {  // use whatever the other thread has bound, under the lock
          // The lock has to cover both the lookup and the reads of the object. Otherwise the other
          // thread could delete the object in between, and live would be false without any fault
          // in the table.
          GLNameTableGuard guard(t);
          uint32_t name = pick(1, 600);
          if (auto* o = static_cast<TestObject*>(__glLookupObject(g, t, name)))
            if (!o->live || o->id != name) me.staleSeen++;
          break;
        }
      }
    }
  };
  // The thread gets a copy of the lambda, but its captures are references, so both runs work on
  // the same table, contexts and workers.
  std::thread other(run, 1);
  run(0);
  other.join();
  tCurrent = gc;

  EXPECT_EQ(workers[0].mismatches, 0);
  EXPECT_EQ(workers[1].mismatches, 0);
  EXPECT_EQ(workers[0].staleSeen, 0);
  EXPECT_EQ(workers[1].staleSeen, 0);
  EXPECT_EQ(t->objects, nullptr) << "the run was meant to switch to hashing";

  Model both = workers[0].model;
  both.reserved.insert(workers[1].model.reserved.begin(), workers[1].model.reserved.end());
  both.bound.insert(workers[1].model.bound.begin(), workers[1].model.bound.end());
  // A set keeps one copy of a name found in both models, so the merged size equals the sum only if
  // the threads never held the same name.
  EXPECT_EQ(both.reserved.size(), workers[0].model.reserved.size() + workers[1].model.reserved.size())
      << "a name was handed to both threads";
  EXPECT_TRUE(matches(gc, t, both, 1200));

  __glFreeNameTable(second.gc.get(), t);
  EXPECT_EQ(t->refCount, 1);
  const int deletedBefore = gDeleted.load();
  __glFreeNameTable(gc, t);
  // No object in this test refuses deletion, so the last free must destroy each object still bound
  // exactly once. Deletions made during the run are left out by the earlier reading of the
  // counter.
  EXPECT_EQ(gDeleted.load() - deletedBefore, int(both.bound.size()));
}

}  // namespace
