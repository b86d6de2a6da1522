// Node pool, range heap and chunk heap.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/heap.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // (offset, length)

// Walks the circular list from its embedded sentinel and keeps the list order, so the comparisons
// in the tests also check that free ranges are sorted by offset. The cast needs links to sit at
// the very start of RangeNode.
Ranges freeRanges(const RangeHeap* heap) {
  Ranges out;
  for (auto* l = heap->freeList.links.next; l != &heap->freeList.links; l = l->next) {
    auto* r = reinterpret_cast<const RangeNode*>(l);
    out.emplace_back(r->offset, r->length);
  }
  return out;
}

// The first pool is itself the head of the ring, so the count starts at 1 and the loop adds the
// pools chained behind it.
uint32_t chainLength(const NodePool* pool) {
  uint32_t n = 1;
  for (auto* l = pool->links.next; l != &pool->links; l = l->next) ++n;
  return n;
}

// Unlike a pool chain, this ring starts at a separate sentinel that is not a chunk, so a heap
// without chunks gives an empty vector.
std::vector<HeapChunk*> chunks(const ChunkHeap* heap) {
  std::vector<HeapChunk*> out;
  for (auto* l = heap->sentinel->links.next; l != &heap->sentinel->links; l = l->next)
    out.push_back(reinterpret_cast<HeapChunk*>(l));
  return out;
}

TEST(NodePool, GrowsByDoublingAndReleasesEmptyExtraPools) {
  // The arguments are the payload size and the record count. Each record costs 8 bytes beyond its
  // payload, hence the stride of 32 checked below.
  NodePool* pool = __glQ7NodePoolCreate(24, 2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->totalBytes, 2u * (24 + 8) + sizeof(NodePool));

  void* a = __glQ7NodePoolAlloc(pool);
  void* b = __glQ7NodePoolAlloc(pool);
  // The free list runs in address order.
  EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 32);
  EXPECT_EQ(chainLength(pool), 1u);

  // Dirties the payload so that the later check for zeros means something.
  memset(a, 0xAB, 24);
  void* c = __glQ7NodePoolAlloc(pool);  // both records out: a pool of four joins the chain
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(chainLength(pool), 2u);
  // The new pool has twice the records of the first and counts its own records in use; the first
  // pool's count is unaffected by c.
  auto* second = reinterpret_cast<NodePool*>(pool->links.next);
  EXPECT_EQ(second->recordCount, 4u);
  EXPECT_EQ(second->inUse, 1u);

  // A freed record is reused and comes back zeroed.
  __glQ7NodePoolFree(pool, a);
  EXPECT_EQ(pool->inUse, 1u);
  void* again = __glQ7NodePoolAlloc(pool);
  // The first pool's free record is taken although the second pool still has three.
  EXPECT_EQ(again, a);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(static_cast<uint8_t*>(again)[i], 0);

  // The extra pool goes when its last record comes back; the first one stays.
  __glQ7NodePoolFree(pool, c);
  // c was the one record in use in the second pool, so freeing it unlinks that pool. The pointer
  // held in second must not be used after that.
  EXPECT_EQ(chainLength(pool), 1u);
  __glQ7NodePoolFree(pool, again);
  __glQ7NodePoolFree(pool, b);
  EXPECT_EQ(pool->inUse, 0u);

  // Payloads the chain did not hand out, and null, are ignored.
  int foreign = 0;
  __glQ7NodePoolFree(pool, &foreign);
  __glQ7NodePoolFree(pool, nullptr);
  EXPECT_EQ(pool->inUse, 0u);
  __glQ7NodePoolDestroy(pool);
}

TEST(NodePool, RefusesCountsThatCannotBeSized) {
  EXPECT_EQ(__glQ7NodePoolCreate(16, 0), nullptr);
  // Two records of almost 4 GiB exceed 32 bits, so the size has to be refused rather than wrapped
  // to a small allocation.
  EXPECT_EQ(__glQ7NodePoolCreate(0xFFFFFFF0u, 2), nullptr);
  EXPECT_EQ(__glQ7NodePoolAlloc(nullptr), nullptr);
}

TEST(RangeHeap, AllocateAndFreeRestoresOneRange) {
  RangeHeap* heap = __glQ7RangeHeapCreate(4096, 16);
  ASSERT_NE(heap, nullptr);
  // The 10 bytes are rounded up to 16, and the rounded length is what leaves the free total: 4096
  // - 16 = 4080.
  RangeNode* b = __glQ7RangeHeapAlloc(heap, 10, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->offset, 0u);
  EXPECT_EQ(b->length, 16u);
  EXPECT_EQ(__glQ7RangeHeapBlockOffset(heap, b), 0u);
  EXPECT_EQ(__glQ7RangeHeapFreeBytes(heap), 4080u);
  EXPECT_EQ(heap->blocks, 1u);
  __glQ7RangeHeapFree(heap, b);
  EXPECT_EQ(freeRanges(heap), (Ranges{{0, 4096}}));
  EXPECT_EQ(__glQ7RangeHeapFreeBytes(heap), 4096u);
  EXPECT_EQ(heap->blocks, 0u);
  EXPECT_EQ(__glQ7RangeHeapFreeBytes(nullptr), 0u);
  __glQ7RangeHeapDestroy(heap);
}

TEST(RangeHeap, AlignmentGapStaysInsideTheBlock) {
  RangeHeap* heap = __glQ7RangeHeapCreate(256, 8);
  RangeNode* first = __glQ7RangeHeapAlloc(heap, 8, 8);  // the free range now starts at 8
  RangeNode* b = __glQ7RangeHeapAlloc(heap, 16, 16);
  ASSERT_NE(b, nullptr);
  // The block begins at 8 but its usable part begins at 16. The 8 bytes between belong to the
  // block, so its length is 8 + 16 = 24 and freeing it returns the gap as well. Users need the
  // block offset, not the raw offset field.
  EXPECT_EQ(b->offset, 8u);
  EXPECT_EQ(b->length, 24u);
  EXPECT_EQ(__glQ7RangeHeapBlockOffset(heap, b), 16u);
  EXPECT_EQ(__glQ7RangeHeapFreeBytes(heap), 256u - 8 - 24);
  // The last range taken whole reuses its node.
  RangeNode* rest = __glQ7RangeHeapAlloc(heap, 224, 8);
  ASSERT_NE(rest, nullptr);
  EXPECT_TRUE(freeRanges(heap).empty());
  EXPECT_EQ(__glQ7RangeHeapAlloc(heap, 1, 1), nullptr);
  // The middle block goes first and its neighbours follow, so ending with one range shows that the
  // gap was not lost on the way.
  __glQ7RangeHeapFree(heap, b);
  __glQ7RangeHeapFree(heap, first);
  __glQ7RangeHeapFree(heap, rest);
  EXPECT_EQ(freeRanges(heap), (Ranges{{0, 256}}));
  __glQ7RangeHeapDestroy(heap);
}

TEST(RangeHeap, ReleaseMergesWithBothNeighbours) {
  RangeHeap* heap = __glQ7RangeHeapCreate(4096, 16);
  RangeNode* a = __glQ7RangeHeapAlloc(heap, 32, 16);
  RangeNode* b = __glQ7RangeHeapAlloc(heap, 32, 16);
  RangeNode* c = __glQ7RangeHeapAlloc(heap, 32, 16);
  // Three blocks of 32 bytes fill 0 to 96, leaving 4000 bytes in one range behind them.
  EXPECT_EQ(freeRanges(heap), (Ranges{{96, 4000}}));
  __glQ7RangeHeapFree(heap, b);  // neither neighbour free: a range of its own, in order
  EXPECT_EQ(freeRanges(heap), (Ranges{{32, 32}, {96, 4000}}));
  __glQ7RangeHeapFree(heap, a);  // extends that range downwards
  EXPECT_EQ(freeRanges(heap), (Ranges{{0, 64}, {96, 4000}}));
  // c covers 64 to 96, exactly the hole between the two free ranges, so three pieces become one.
  __glQ7RangeHeapFree(heap, c);  // joins both
  EXPECT_EQ(freeRanges(heap), (Ranges{{0, 4096}}));
  EXPECT_EQ(heap->blocks, 0u);
  __glQ7RangeHeapFree(heap, nullptr);
  __glQ7RangeHeapDestroy(heap);
}

TEST(RangeHeap, RefusesWhatDoesNotFit) {
  RangeHeap* heap = __glQ7RangeHeapCreate(128, 16);
  EXPECT_EQ(__glQ7RangeHeapAlloc(heap, 129, 1), nullptr);          // more than is free
  // Rounded up to a multiple of 16 in 32 bits, this size would become 0 and seem to fit.
  EXPECT_EQ(__glQ7RangeHeapAlloc(heap, 0xFFFFFFFFu, 1), nullptr);  // rounding must not wrap
  RangeNode* a = __glQ7RangeHeapAlloc(heap, 48, 16);
  RangeNode* b = __glQ7RangeHeapAlloc(heap, 32, 16);
  __glQ7RangeHeapFree(heap, a);  // 48 + 48 free, but in two pieces
  EXPECT_EQ(__glQ7RangeHeapFreeBytes(heap), 96u);
  // The free pieces are 0 to 48 and 80 to 128. The total of 96 would hold 64 bytes, but a block
  // needs one continuous range.
  EXPECT_EQ(__glQ7RangeHeapAlloc(heap, 64, 16), nullptr);
  EXPECT_EQ(__glQ7RangeHeapCreate(64, 0), nullptr);
  __glQ7RangeHeapFree(heap, b);
  __glQ7RangeHeapDestroy(heap);
}

TEST(RangeHeap, NodePoolGrowsPastSixtyFourBlocks) {
  RangeHeap* heap = __glQ7RangeHeapCreate(1u << 20, 16);
  std::vector<RangeNode*> blocks;
  for (int i = 0; i < 200; ++i) {
    blocks.push_back(__glQ7RangeHeapAlloc(heap, 16, 16));
    ASSERT_NE(blocks.back(), nullptr);
    EXPECT_EQ(blocks.back()->alignedOffset, uint32_t(16 * i));
  }
  // Freeing the even blocks first is the most scattered order: each freed block lies between two
  // taken ones or at the start, so 100 separate ranges stand beside the tail. The odd blocks then
  // close the holes one by one until a single range is left.
  for (size_t i = 0; i < blocks.size(); i += 2) __glQ7RangeHeapFree(heap, blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) __glQ7RangeHeapFree(heap, blocks[i]);
  EXPECT_EQ(freeRanges(heap), (Ranges{{0, 1u << 20}}));
  __glQ7RangeHeapDestroy(heap);
}

TEST(ChunkHeap, BlocksAreZeroedAndCarryTheirHeader) {
  ChunkHeap* heap = __glQ7ChunkHeapCreate(1024);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->totalBytes, 1024u);
  void* p = nullptr;
  // The return value is a status, 0 for success, and the block itself comes back through the
  // pointer argument.
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 100, &p), 0u);
  // The header lies directly before the payload, so stepping back one header from the returned
  // pointer reaches it. It stores the requested 100 bytes, not the rounded size.
  auto* header = static_cast<ChunkBlockHeader*>(p) - 1;
  EXPECT_EQ(header->magic, kChunkBlockMagic);
  EXPECT_EQ(header->length, 100u);
  EXPECT_EQ(header->chunk, chunks(heap).at(0));
  EXPECT_EQ(header->chunk->freeBytes, 1024u - 128);  // 124 rounded to 16
  memset(p, 0x5A, 100);
  void* q = nullptr;
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 8, &q), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(q) - static_cast<uint8_t*>(p), 128);
  // q is still in use, so the chunk survives and the next request can get the same place back.
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, p), 0u);
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 100, &p), 0u);  // same place, zeroed again
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t*>(p)[i], 0);
  // A block over both written and never written bytes (q's place and the
  // rest of the chunk) comes back zeroed too.
  memset(q, 0xA5, 8);
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, q), 0u);
  void* r = nullptr;
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 300, &r), 0u);
  // The larger block starts where q did and runs on into bytes that were not handed out before.
  EXPECT_EQ(r, q);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(static_cast<uint8_t*>(r)[i], 0) << i;
  EXPECT_EQ(__glQ7ChunkHeapDestroy(heap), 0u);
}

TEST(ChunkHeap, FreeRefusesBlocksWithoutTheMagic) {
  ChunkHeap* heap = __glQ7ChunkHeapCreate(512);
  alignas(8) uint8_t foreign[64] = {};
  // The array is zeroed and the pointer lies 32 bytes into it, so the header read before it stays
  // within the array and finds no magic.
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, foreign + 32), 1u);
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, nullptr), 1u);
  // keep holds the chunk alive. Without it, freeing p would release the whole chunk and the second
  // free would read a header in memory already given back.
  void *p = nullptr, *keep = nullptr;
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 16, &keep), 0u);
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 16, &p), 0u);
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, p), 0u);
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, p), 1u);  // already given back
  // The refused second free must not lower the count: keep is still the one block out.
  EXPECT_EQ(chunks(heap).at(0)->rangeHeap->blocks, 1u);
  __glQ7ChunkHeapDestroy(heap);
}

TEST(ChunkHeap, GrowsByTheLargerOfRequestAndTwiceTheTotal) {
  ChunkHeap* heap = __glQ7ChunkHeapCreate(256);
  void *big = nullptr, *bigger = nullptr, *small = nullptr;
  // The small block uses part of the 256 bytes, and the next request cannot fit in what is left,
  // so a second chunk is needed.
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 64, &small), 0u);
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 1000, &big), 0u);  // n + 56 = 1056 > 2 * 256
  auto list = chunks(heap);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->capacity, 1056u);
  EXPECT_EQ(heap->totalBytes, 256u + 1056);
  // Here doubling wins: the total is 256 + 1056 = 1312 and twice that is 2624, more than 2000 +
  // 56.
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 2000, &bigger), 0u);  // 2 * 1312 > 2056
  list = chunks(heap);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->capacity, 2624u);

  // The last block of a chunk takes the chunk with it, the first chunk too;
  // the total never shrinks.
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, small), 0u);
  list = chunks(heap);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->capacity, 1056u);
  EXPECT_EQ(heap->totalBytes, 256u + 1056 + 2624);

  EXPECT_EQ(__glQ7ChunkHeapAlloc(heap, 0xFFFFFFF0u, &small), 1u);  // size + header would wrap
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, big), 0u);
  EXPECT_EQ(__glQ7ChunkHeapFree(heap, bigger), 0u);
  EXPECT_TRUE(chunks(heap).empty());
  // The total still counts the three released chunks, so even 8 bytes bring a chunk of 2 * 3936 =
  // 7872 bytes.
  ASSERT_EQ(__glQ7ChunkHeapAlloc(heap, 8, &small), 0u);  // a new chunk of twice the total
  EXPECT_EQ(chunks(heap).at(0)->capacity, 2u * (256 + 1056 + 2624));
  __glQ7ChunkHeapDestroy(heap);
}

TEST(ChunkHeap, ChunkDestroyReportsBlocksStillOut) {
  HeapChunk* chunk = __glQ7ChunkCreate(256);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->capacity, 256u);
  EXPECT_EQ(chunk->freeBytes, 256u);
  // Takes a range straight from the chunk's range heap, without a block header, so that one block
  // is out when the chunk is destroyed.
  ASSERT_NE(__glQ7RangeHeapAlloc(chunk->rangeHeap, 16, 16), nullptr);
  // A result of 1 tells the caller that blocks were still in use; the unused chunk on the next
  // line gives 0.
  EXPECT_EQ(__glQ7ChunkDestroy(chunk), 1u);
  EXPECT_EQ(__glQ7ChunkDestroy(__glQ7ChunkCreate(64)), 0u);
  EXPECT_EQ(__glQ7ChunkCreate(0), nullptr);
  EXPECT_EQ(__glQ7ChunkHeapCreate(0), nullptr);
}

}  // namespace
