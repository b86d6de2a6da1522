// Chunked arrays, pools, queues, the program body's carving and the release
// of register tables and phase work arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "sc_test_host.h"
#include "shaderbackend/ir/memory.h"

namespace {

// The tests call the shader backend's allocators directly and check both the bookkeeping fields
// and the memory handed out. SetUp prepares the scratch storage of a new compile state, and its
// fatal assertion keeps a test body from running without it. Tests that watch host memory take
// liveHostBlocks as a baseline and compare differences, so blocks the compile already holds do not
// matter. The later tests build the program body on the same state and then release parts of it,
// so scCreateProgramBody has to come before the release calls.
struct MemoryTest : ::testing::Test {
  qmtest::ScTestCompile tc;
  ScCompileState* state = tc.state.get();
  void SetUp() override { ASSERT_EQ(scCreateScratch(state), kScOk); }
};

// ---- chunked arrays -----------------------------------------------------------------------

TEST_F(MemoryTest, ContiguousArrayDoublesOnItsThirdElementAndKeepsItsContents) {
  // The last argument of the init call picks the growth mode: 0 keeps the elements contiguous and
  // doubles the capacity, 1 chains further chunks.
  ScChunkedArray a{};
  ASSERT_EQ(scChunkedArrayInit(&a, sizeof(uint32_t), 4, state, 0), kScOk);
  // Starts at 99 so that the 0 expected after the first append must have been written by the call.
  uint32_t index = 99;
  for (uint32_t i = 0; i < 2; ++i) {
    auto* e = static_cast<uint32_t*>(scChunkedArrayAppend(&a, state, &index));
    ASSERT_NE(e, nullptr);
    *e = 100 + i;
    EXPECT_EQ(index, 0u);  // contiguous arrays report 0
  }
  // Two of the four elements are used and nothing has grown yet; the next append crosses the
  // threshold.
  EXPECT_EQ(scChunkedArrayCapacity(&a), 4u);
  auto* third = static_cast<uint32_t*>(scChunkedArrayAppend(&a, state, nullptr));
  ASSERT_NE(third, nullptr);
  *third = 102;
  EXPECT_EQ(scChunkedArrayCapacity(&a), 8u);  // used reached 3: doubled, not waiting until full
  EXPECT_EQ(scChunkedArrayCount(&a), 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(*static_cast<uint32_t*>(scChunkedArrayAt(&a, i)), 100 + i);
  // The pointer returned by the append that grew the array must already refer to the grown
  // storage. Pointers from earlier appends are not used again, because growing contiguous storage
  // may move the elements.
  EXPECT_EQ(third, scChunkedArrayAt(&a, 2));
  // Four more appends take the count from 3 to 7, one short of the capacity of 8, and the array
  // has already doubled again to 16.
  for (uint32_t i = 3; i < 7; ++i) ASSERT_NE(scChunkedArrayAppend(&a, state, nullptr), nullptr);
  EXPECT_EQ(scChunkedArrayCapacity(&a), 16u);
  scChunkedArrayFree(&a, state);
}

TEST_F(MemoryTest, FullChainedArrayGetsASecondChunkAndReportsIndexTen) {
  ScChunkedArray a{};
  ASSERT_EQ(scChunkedArrayInit(&a, sizeof(uint64_t), 10, state, 1), kScOk);
  uint64_t* first = nullptr;
  for (uint32_t i = 0; i < 10; ++i) {
    // Reset in each round, so a call that leaves the index unwritten shows up as 99.
    uint32_t index = 99;
    auto* e = static_cast<uint64_t*>(scChunkedArrayAppend(&a, state, &index));
    ASSERT_NE(e, nullptr);
    if (i == 0) first = e;
    EXPECT_EQ(index, i);
    *e = 1000 + i;
  }
  EXPECT_EQ(scChunkedArrayCapacity(&a), 10u);
  uint32_t index = 0;
  auto* e10 = static_cast<uint64_t*>(scChunkedArrayAppend(&a, state, &index));
  ASSERT_NE(e10, nullptr);
  *e10 = 1010;
  EXPECT_EQ(index, 10u);
  // The second chunk repeats the initial capacity instead of doubling it: 10 + 10 = 20, with 11
  // elements in use.
  EXPECT_EQ(scChunkedArrayCapacity(&a), 20u);
  EXPECT_EQ(scChunkedArrayCount(&a), 11u);
  ASSERT_NE(a.nextChunk, nullptr);
  EXPECT_EQ(a.nextChunk->capacity, 10u);
  // Elements never move, and access walks the chunks.
  EXPECT_EQ(scChunkedArrayAt(&a, 0), first);
  EXPECT_EQ(scChunkedArrayAt(&a, 10), e10);
  for (uint32_t i = 0; i <= 10; ++i)
    EXPECT_EQ(*static_cast<uint64_t*>(scChunkedArrayAt(&a, i)), 1000 + i);
  // Access is bounded by capacity, not by count: index 19 lies past the 11 used elements but
  // inside the second chunk, while 20 is past both chunks. Callers that need a committed element
  // must check the count themselves.
  EXPECT_NE(scChunkedArrayAt(&a, 19), nullptr);
  EXPECT_EQ(scChunkedArrayAt(&a, 20), nullptr);

  // Clearing keeps both chunks; the next append reuses the first from index 0.
  scChunkedArrayClear(&a);
  EXPECT_EQ(scChunkedArrayCount(&a), 0u);
  EXPECT_EQ(scChunkedArrayCapacity(&a), 20u);
  // Element 10 held 1010, so the zero shows that clearing also wipes the chunks behind the first.
  EXPECT_EQ(*static_cast<uint64_t*>(scChunkedArrayAt(&a, 10)), 0u);
  index = 99;
  EXPECT_EQ(scChunkedArrayAppend(&a, state, &index), first);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(*first, 0u);

  scChunkedArrayFree(&a, state);
  // Freeing also resets the record, so later queries see an empty array and not stale pointers.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(scChunkedArrayCapacity(&a), 0u);
  EXPECT_EQ(scChunkedArrayCount(&a), 0u);
  EXPECT_EQ(scChunkedArrayAt(&a, 0), nullptr);
}

TEST_F(MemoryTest, ChainedArrayOverManyChunksFreesLastFirst) {
  ScChunkedArray a{};
  // Three elements to a chunk: 17 appends need six chunks, which gives the capacity of 6 * 3 = 18
  // checked below.
  ASSERT_EQ(scChunkedArrayInit(&a, 24, 3, state, 1), kScOk);
  for (uint32_t i = 0; i < 17; ++i) {
    uint32_t index = 0;
    auto* e = static_cast<uint32_t*>(scChunkedArrayAppend(&a, state, &index));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(index, i);
    *e = i;
  }
  EXPECT_EQ(scChunkedArrayCapacity(&a), 18u);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(*static_cast<uint32_t*>(scChunkedArrayAt(&a, i)), i);
  scChunkedArrayFree(&a, state);
  // The heap stays usable: a fresh array on it works.
  ASSERT_EQ(scChunkedArrayInit(&a, 24, 3, state, 1), kScOk);
  EXPECT_NE(scChunkedArrayAppend(&a, state, nullptr), nullptr);
  scChunkedArrayFree(&a, state);
}

// ---- pools --------------------------------------------------------------------------------

TEST_F(MemoryTest, PoolHandsOutSmallElementsAsEightBytesAndBlocksFromTheHost) {
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  ScPool pool;
  // Filled with a nonzero pattern so that the zero fields checked below must come from scPoolInit.
  memset(&pool, 0xCD, sizeof pool);
  // Asks for 4-byte elements, three to a block. The element size is raised to 8, which is why
  // neighbours lie 8 bytes apart.
  scPoolInit(state, &pool, 4, 3);
  EXPECT_EQ(pool.elementSize, 8u);
  EXPECT_EQ(pool.remaining, 0u);
  EXPECT_EQ(pool.bump, nullptr);
  EXPECT_EQ(pool.freeList, nullptr);
  EXPECT_EQ(pool.blocks, nullptr);
  auto* a = static_cast<uint8_t*>(scPoolAlloc(state, &pool));
  auto* b = static_cast<uint8_t*>(scPoolAlloc(state, &pool));
  auto* c = static_cast<uint8_t*>(scPoolAlloc(state, &pool));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 8);
  // Initialising took no host memory; the first element brought in one block, and the next two
  // came out of it.
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 1);
  auto* d = static_cast<uint8_t*>(scPoolAlloc(state, &pool));  // a second block
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 2);
  // A returned element is the next one handed out.
  scPoolPut(&pool, b);
  // The second block still has two unused elements, yet the returned one is preferred over them.
  EXPECT_EQ(scPoolAlloc(state, &pool), b);

  scPoolFree(state, &pool);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  // Releasing the blocks keeps the configured element size, so the pool needs no new init before
  // its next use.
  EXPECT_EQ(pool.elementSize, 8u);
  // A released pool can be used and released again.
  EXPECT_NE(scPoolAlloc(state, &pool), nullptr);
  scPoolDestroy(state, &pool);
  // The second destroy finds no blocks and must leave the host count alone.
  scPoolDestroy(state, &pool);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
}

TEST_F(MemoryTest, PoolResetFreesEveryElementHighestOfTheOldestBlockFirst) {
  ScPool pool;
  scPoolInit(state, &pool, 16, 2);
  auto* e0 = static_cast<uint8_t*>(scPoolAlloc(state, &pool));
  auto* e1 = static_cast<uint8_t*>(scPoolAlloc(state, &pool));
  auto* e2 = static_cast<uint8_t*>(scPoolAlloc(state, &pool));  // second block, one left in it
  ASSERT_TRUE(e0 && e1 && e2);
  const size_t blocks = qmtest::ScTestCompile::liveHostBlocks();
  scPoolReset(&pool);
  // Reset moves all the slots to the free list, even the one in the second block that was never
  // handed out. Nothing is left to carve, hence no remaining count and no bump pointer.
  EXPECT_EQ(pool.remaining, 0u);
  EXPECT_EQ(pool.bump, nullptr);
  // Never returned by the pool so far; its address is worked out as the second 16-byte slot of the
  // second block.
  uint8_t* e3 = e2 + 16;
  const uint8_t* expected[] = {e1, e0, e3, e2};
  for (const uint8_t* e : expected) EXPECT_EQ(scPoolAlloc(state, &pool), e);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), blocks);  // all four came back without the host
  EXPECT_NE(scPoolAlloc(state, &pool), nullptr);               // a third block
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), blocks + 1);
  scPoolFree(state, &pool);
}

// ---- queues -------------------------------------------------------------------------------

struct Payload {
  // Three words that differ within an entry (n, 3n and ~n), so a copy that is too short or shifted
  // is noticed.
  uint32_t a, b, c;
};

TEST_F(MemoryTest, QueueIsFirstInFirstOutAcrossNodeBlocks) {
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  ScQueue q;
  ASSERT_EQ(scQueueInit(state, sizeof(Payload), &q), kScOk);
  // A node is the payload plus 8 bytes, here 12 + 8 = 20.
  EXPECT_EQ(q.pool.elementSize, sizeof(Payload) + 8);
  EXPECT_EQ(q.pool.perBlock, 32u);
  EXPECT_EQ(scQueueIsEmpty(&q), 1u);
  Payload out{};
  EXPECT_EQ(scQueuePop(&q, &out), 0u);

  // Interleaved pushes and pops over more than one block of 32 nodes.
  uint32_t pushed = 0, popped = 0;
  // Each round pushes 30 and pops 20, so the backlog grows by 10. It peaks at 30, 40 and 50
  // entries, which is more than one block of 32 can hold, and 30 entries remain after the last
  // round.
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 30; ++i, ++pushed) {
      Payload p{pushed, pushed * 3, ~pushed};
      ASSERT_EQ(scQueuePush(state, &q, &p), kScOk);
    }
    for (uint32_t i = 0; i < 20; ++i, ++popped) {
      ASSERT_EQ(scQueuePop(&q, &out), 1u);
      EXPECT_EQ(out.a, popped);
      EXPECT_EQ(out.b, popped * 3);
      EXPECT_EQ(out.c, ~popped);
    }
  }
  EXPECT_EQ(scQueueIsEmpty(&q), 0u);
  while (scQueuePop(&q, &out) == 1) EXPECT_EQ(out.a, popped++);
  EXPECT_EQ(popped, pushed);
  EXPECT_EQ(scQueueIsEmpty(&q), 1u);
  // The tail must be cleared with the last entry; otherwise the next push would link behind a node
  // that has already gone back to the pool.
  EXPECT_EQ(q.tail, nullptr);
  // An emptied queue takes new entries from its head again.
  Payload p{7, 8, 9};
  ASSERT_EQ(scQueuePush(state, &q, &p), kScOk);
  ASSERT_EQ(scQueuePop(&q, &out), 1u);
  EXPECT_EQ(out.c, 9u);
  // The queue's nodes live in its pool, so destroying the pool releases all of the queue's host
  // memory.
  scPoolDestroy(state, &q.pool);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
}

// ---- the program body -----------------------------------------------------------------------

TEST_F(MemoryTest, ProgramBodyCarvesTheArraysAtTheEstimatedSizes) {
  // The prescan counts have to be set before the body is created, since they decide the
  // capacities.
  state->prescan.ilRecords = 11;    // 11 * 1.5 + 20 = 36.5 -> 36
  state->prescan.hwInstructions = 30;
  state->prescan.values = 40;
  state->prescan.uses = 81;         // 141.5 -> 141
  ASSERT_EQ(scCreateProgramBody(state), kScOk);
  ScProgram* p = state->program;
  ASSERT_NE(p, nullptr);

  EXPECT_EQ(state->ilArray.chained, 1u);
  EXPECT_EQ(state->ilArray.capacity, 36u);
  EXPECT_EQ(state->ilArray.elementSize, sizeof(ScIlInstruction));
  // The first record sits at the start of the array's storage. The array is chained, so growth
  // does not move it and this pointer stays good.
  EXPECT_EQ(static_cast<void*>(state->firstIl), state->ilArray.data);
  EXPECT_EQ(state->nodeArray.chained, 1u);
  EXPECT_EQ(state->nodeArray.capacity, 80u);
  EXPECT_EQ(state->nodeArray.elementSize, sizeof(ScInstruction));
  EXPECT_EQ(static_cast<void*>(p->nodeStorage), state->nodeArray.data);

  struct Expect { uint32_t values, uses, webs; };
  // The first two classes are sized from the prescan, for example 40 * 1.5 + 20 = 80 values; the
  // last two have fixed sizes that do not depend on it.
  const Expect classes[] = {{80, 141, 80}, {80, 141, 80}, {512, 1024, 512}, {512, 1024, 512}};
  for (uint32_t k = 0; k < kScRegisterClasses; ++k) {
    SCOPED_TRACE(k);
    const ScValueTables& t = p->classTables[k];
    // Empty buckets hold -1 because 0 is the index of a real value.
    for (int32_t head : t.heads) ASSERT_EQ(head, -1);
    EXPECT_EQ(t.values.array.capacity, classes[k].values);
    EXPECT_EQ(t.uses.array.capacity, classes[k].uses);
    EXPECT_EQ(t.webs.array.capacity, classes[k].webs);
    EXPECT_EQ(t.values.array.chained, 0u);
    EXPECT_EQ(t.values.array.elementSize, sizeof(ScValue));
    EXPECT_EQ(t.uses.array.elementSize, sizeof(ScUse));
    EXPECT_EQ(t.webs.array.elementSize, sizeof(ScWeb));
    EXPECT_EQ(t.values.storage, t.values.array.data);
    EXPECT_NE(t.webs.storage, nullptr);
  }
  // 60 is twice the 30 hardware instructions of the prescan.
  EXPECT_EQ(p->hwValues.capacity, 60u);
  EXPECT_EQ(p->hwValues.chained, 0u);
  EXPECT_EQ(p->tempCounter, 5119u);
  EXPECT_EQ(p->predicateCounter, 2111u);
  EXPECT_EQ(p->systemValuesReg, 0xFFFFFFFFu);
  EXPECT_EQ(p->systemValuesMoved, 0u);
  EXPECT_EQ(p->curValueTable, &p->classTables[0].values);
  EXPECT_EQ(p->curUseTable, &p->classTables[0].uses);
  EXPECT_EQ(p->curWebTable, &p->classTables[0].webs);
  EXPECT_EQ(p->phaseOrder, nullptr);
}

TEST_F(MemoryTest, FreeRegisterTablesClearsTheCurrentClassOnce) {
  ASSERT_EQ(scCreateProgramBody(state), kScOk);
  ScProgram* p = state->program;
  auto* v = static_cast<ScValue*>(scChunkedArrayAppend(&p->classTables[0].values.array, state, nullptr));
  ASSERT_NE(v, nullptr);
  v->id = 77;
  ASSERT_NE(scChunkedArrayAppend(&p->classTables[0].uses.array, state, nullptr), nullptr);
  ASSERT_NE(scChunkedArrayAppend(&p->classTables[1].values.array, state, nullptr), nullptr);
  // A record written in the next free slot but never committed goes too.
  static_cast<ScValue*>(scChunkedArrayAt(&p->classTables[0].values.array, 1))->id = 78;

  scFreeRegisterTables(state);
  for (ScValuePart* part : {&p->classTables[0].values, &p->classTables[0].uses, &p->classTables[0].webs}) {
    EXPECT_EQ(part->storage, nullptr);
    EXPECT_EQ(scChunkedArrayCount(&part->array), 0u);
    // This test sets no prescan counts, so each capacity is just the constant part of the
    // estimate: 0 * 1.5 + 20 = 20.
    EXPECT_EQ(scChunkedArrayCapacity(&part->array), 20u);  // the records stay
  }
  EXPECT_EQ(static_cast<ScValue*>(scChunkedArrayAt(&p->classTables[0].values.array, 0))->id, 0u);
  EXPECT_EQ(static_cast<ScValue*>(scChunkedArrayAt(&p->classTables[0].values.array, 1))->id, 0u);
  // Just the tables that the program's current pointers name are cleared, which after creation are
  // those of class 0.
  EXPECT_EQ(scChunkedArrayCount(&p->classTables[1].values.array), 1u);  // another class stays
  EXPECT_NE(p->classTables[1].values.storage, nullptr);

  // Without storage (or without a current table) nothing happens.
  scFreeRegisterTables(state);
  p->curValueTable = p->curUseTable = p->curWebTable = nullptr;
  scFreeRegisterTables(state);
}

TEST_F(MemoryTest, FreeBlockWorkArraysReleasesEveryPhasesArrays) {
  ASSERT_EQ(scCreateProgramBody(state), kScOk);
  ScProgram* p = state->program;
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  // Local storage that the program borrows for this test. Three phases cover both arrays present,
  // entries without sets, and no record at all.
  ScPhase phases[3]{};
  p->phases = phases;
  state->phaseCount = 3;
  void* order = nullptr;
  ASSERT_EQ(scAlloc(&tc.host, 12, &order), kScOk);
  p->phaseOrder = static_cast<uint32_t*>(order);
  for (uint32_t i = 0; i < 2; ++i) {
    ScPhaseWork& w = phases[i].work[0];
    void* entries = nullptr;
    ASSERT_EQ(scAlloc(&tc.host, 64, &entries), kScOk);
    w.entries = static_cast<ScWorkEntry*>(entries);
    if (i == 0) {
      void* sets = nullptr;
      ASSERT_EQ(scAlloc(&tc.host, 32, &sets), kScOk);  // phase 1 has no sets array
      w.sets = static_cast<uint32_t*>(sets);
      // These two point into the sets allocation and own nothing, so they must be cleared with it
      // but not freed on their own.
      w.exitSet = w.sets + 1;
      w.blockSets = w.sets + 2;
    }
    w.entryCount = 5;
    w.entryCapacity = 6;
    w.setBytes = 7;
    phases[i].workArrays = &w;
  }
  // Phase 2 has no work-array record.
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 4);
  scFreeBlockWorkArrays(state);
  EXPECT_EQ(p->phaseOrder, nullptr);
  for (uint32_t i = 0; i < 2; ++i) {
    const ScPhaseWork& w = phases[i].work[0];
    EXPECT_EQ(w.entries, nullptr);
    EXPECT_EQ(w.sets, nullptr);
    EXPECT_EQ(w.exitSet, nullptr);
    EXPECT_EQ(w.blockSets, nullptr);
    EXPECT_EQ(w.entryCount + w.entryCapacity + w.setBytes, 0u);
  }
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  scFreeBlockWorkArrays(state);  // a second call has nothing left to release
  // The phases are a local array, so the program must not keep pointing at them once the test body
  // ends.
  p->phases = nullptr;
}

}  // namespace
