// Node pool, range heap and small-block (chunk) heap.
#include <cstring>

#include "platform/heap.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kRecordLink = 8;  // free-list link in front of each payload
constexpr uint32_t kRangeNodesPerPool = 64;
constexpr uint32_t kChunkGranularity = 16;
constexpr uint32_t kChunkGrowthSlack = 56;  // header and alignment slack of a new chunk

void* heapAlloc(uint64_t size) {
  if (size == 0 || size > UINT32_MAX) return nullptr;
  void* p = nullptr;
  return osAllocMem(uint32_t(size), kTagDQ7, &p) == kOsMemOk ? p : nullptr;
}

void*& recordLink(void* record) { return *static_cast<void**>(record); }

uint64_t poolRecordBytes(const NodePool* pool) {
  return uint64_t(pool->recordCount) * (uint64_t(pool->recordSize) + kRecordLink);
}

bool poolContains(const NodePool* pool, const uint8_t* record) {
  if (record < pool->start) return false;
  const uint64_t at = uint64_t(record - pool->start);
  return at < poolRecordBytes(pool) && at % (uint64_t(pool->recordSize) + kRecordLink) == 0;
}

NodePool* nextPool(const NodePool* pool) { return reinterpret_cast<NodePool*>(pool->links.next); }

RangeNode* nextRange(const RangeNode* node) { return reinterpret_cast<RangeNode*>(node->links.next); }

void chunkRefresh(HeapChunk* chunk) { chunk->freeBytes = __glQ7RangeHeapFreeBytes(chunk->rangeHeap); }

}  // namespace

// ---- node pool --------------------------------------------------------------

NodePool* __glQ7NodePoolCreate(uint32_t recordSize, uint32_t recordCount) {
  if (recordCount == 0) return nullptr;
  const uint64_t total =
      uint64_t(recordCount) * (uint64_t(recordSize) + kRecordLink) + sizeof(NodePool);
  auto* pool = static_cast<NodePool*>(heapAlloc(total));
  if (!pool) return nullptr;
  pool->links.next = pool->links.prev = &pool->links;
  pool->start = reinterpret_cast<uint8_t*>(pool + 1);
  pool->totalBytes = uint32_t(total);
  pool->recordSize = recordSize;
  pool->recordCount = recordCount;
  // The free list runs through the records in address order.
  const uint32_t stride = recordSize + kRecordLink;
  for (uint32_t i = 0; i < recordCount; ++i)
    recordLink(pool->start + uint64_t(i) * stride) =
        i + 1 < recordCount ? pool->start + uint64_t(i + 1) * stride : nullptr;
  pool->freeList = pool->start;
  return pool;
}

void __glQ7NodePoolDestroy(NodePool* pool) {
  if (!pool) return;
  NodePool* p = nextPool(pool);
  while (p != pool) {
    NodePool* next = nextPool(p);
    osFreeMem(p);
    p = next;
  }
  osFreeMem(pool);
}

void* __glQ7NodePoolAlloc(NodePool* pool) {
  if (!pool) return nullptr;
  NodePool* p = pool;
  NodePool* last = pool;
  while (!p->freeList) {
    last = p;
    p = nextPool(p);
    if (p == pool) {
      p = nullptr;
      break;
    }
  }
  if (!p) {
    if (last->recordCount > UINT32_MAX / 2) return nullptr;
    p = __glQ7NodePoolCreate(last->recordSize, last->recordCount * 2);
    if (!p) return nullptr;
    __glQ7ListInsertBefore(&pool->links, &p->links);  // at the end of the chain
  }
  void* record = p->freeList;
  p->freeList = recordLink(record);
  p->inUse += 1;
  void* payload = static_cast<uint8_t*>(record) + kRecordLink;
  memset(record, 0, kRecordLink + p->recordSize);
  return payload;
}

void __glQ7NodePoolFree(NodePool* pool, void* payload) {
  if (!pool || !payload) return;
  uint8_t* record = static_cast<uint8_t*>(payload) - kRecordLink;
  NodePool* p = pool;
  while (!poolContains(p, record)) {
    p = nextPool(p);
    if (p == pool) return;  // not a record of this chain
  }
  recordLink(record) = p->freeList;
  p->freeList = record;
  p->inUse -= 1;
  if (p != pool && p->inUse == 0) {
    __glQ7ListUnlink(&p->links);
    osFreeMem(p);
  }
}

// ---- range heap -------------------------------------------------------------

RangeHeap* __glQ7RangeHeapCreate(uint32_t size, uint32_t granularity) {
  if (granularity == 0) return nullptr;
  auto* heap = static_cast<RangeHeap*>(heapAlloc(sizeof(RangeHeap)));
  if (!heap) return nullptr;
  heap->granularity = granularity;
  heap->freeList.links.next = heap->freeList.links.prev = &heap->freeList.links;
  heap->nodePool = __glQ7NodePoolCreate(sizeof(RangeNode), kRangeNodesPerPool);
  auto* range = heap->nodePool ? static_cast<RangeNode*>(__glQ7NodePoolAlloc(heap->nodePool))
                               : nullptr;
  if (!range) {
    __glQ7NodePoolDestroy(heap->nodePool);
    osFreeMem(heap);
    return nullptr;
  }
  range->length = size;
  range->offset = 0;
  range->links.next = range->links.prev = &range->links;
  __glQ7ListInsertBefore(&heap->freeList.links, &range->links);
  heap->freeBytes = size;
  return heap;
}

void __glQ7RangeHeapDestroy(RangeHeap* heap) {
  if (!heap) return;
  __glQ7NodePoolDestroy(heap->nodePool);
  osFreeMem(heap);
}

RangeNode* __glQ7RangeHeapAlloc(RangeHeap* heap, uint32_t size, uint32_t alignment) {
  if (!heap) return nullptr;
  const uint64_t g = heap->granularity;
  const uint64_t a = alignment > g ? alignment : g;
  const uint64_t n = (uint64_t(size) + g - 1) / g * g;
  if (n > heap->freeBytes) return nullptr;
  for (RangeNode* r = nextRange(&heap->freeList); r != &heap->freeList; r = nextRange(r)) {
    const uint64_t rem = r->offset % a;
    const uint64_t pad = rem ? a - rem : 0;
    if (pad + n > r->length) continue;
    const uint32_t taken = uint32_t(pad + n);
    const uint32_t oldOffset = r->offset;
    RangeNode* block;
    if (taken == r->length) {
      __glQ7ListUnlink(&r->links);
      block = r;
    } else {
      block = static_cast<RangeNode*>(__glQ7NodePoolAlloc(heap->nodePool));
      if (!block) return nullptr;
      block->links.next = block->links.prev = &block->links;
      r->length -= taken;
      r->offset += taken;
    }
    block->offset = oldOffset;
    block->length = taken;
    block->alignedOffset = uint32_t(oldOffset + pad);
    if (oldOffset + taken > heap->reached) heap->reached = oldOffset + taken;
    heap->blocks += 1;
    heap->freeBytes -= taken;
    return block;
  }
  return nullptr;
}

void __glQ7RangeHeapFree(RangeHeap* heap, RangeNode* block) {
  if (!heap || !block) return;
  heap->blocks -= 1;
  heap->freeBytes += block->length;
  const uint64_t start = block->offset;
  const uint64_t end = start + block->length;
  RangeNode* before = nullptr;
  RangeNode* after = nullptr;
  RangeNode* r = nextRange(&heap->freeList);
  for (; r != &heap->freeList && r->offset <= end; r = nextRange(r)) {
    if (uint64_t(r->offset) + r->length == start) before = r;
    if (r->offset == end) after = r;
  }
  if (before && after) {
    before->length += block->length + after->length;
    __glQ7ListUnlink(&after->links);
    __glQ7NodePoolFree(heap->nodePool, after);
    __glQ7NodePoolFree(heap->nodePool, block);
  } else if (before) {
    before->length += block->length;
    __glQ7NodePoolFree(heap->nodePool, block);
  } else if (after) {
    after->offset = block->offset;
    after->length += block->length;
    __glQ7NodePoolFree(heap->nodePool, block);
  } else {
    // r is the first range that starts beyond the block's end, or the sentinel.
    block->links.next = block->links.prev = &block->links;
    __glQ7ListInsertBefore(&r->links, &block->links);
  }
}

uint32_t __glQ7RangeHeapFreeBytes(const RangeHeap* heap) { return heap ? heap->freeBytes : 0; }

uint32_t __glQ7RangeHeapBlockOffset(const RangeHeap*, const RangeNode* block) {
  return block->alignedOffset;
}

// ---- small-block heap ---------------------------------------------------------

namespace {
ChunkRequestHook g_chunkRequestHook = nullptr;  // test seam; null outside tests
}

void __glQ7ChunkHeapSetRequestHook(ChunkRequestHook hook) { g_chunkRequestHook = hook; }

HeapChunk* __glQ7ChunkCreate(uint32_t size) {
  if (g_chunkRequestHook && !g_chunkRequestHook(size)) return nullptr;
  auto* chunk = static_cast<HeapChunk*>(heapAlloc(sizeof(HeapChunk)));
  if (!chunk) return nullptr;
  chunk->links.next = chunk->links.prev = &chunk->links;
  chunk->rangeHeap = __glQ7RangeHeapCreate(size, kChunkGranularity);
  chunk->data = chunk->rangeHeap ? static_cast<uint8_t*>(heapAlloc(size)) : nullptr;
  if (!chunk->data) {
    __glQ7RangeHeapDestroy(chunk->rangeHeap);
    osFreeMem(chunk);
    return nullptr;
  }
  chunk->capacity = chunk->freeBytes = size;
  return chunk;
}

uint32_t __glQ7ChunkDestroy(HeapChunk* chunk) {
  if (!chunk) return 0;
  const uint32_t busy = chunk->rangeHeap && chunk->rangeHeap->blocks ? 1 : 0;
  __glQ7RangeHeapDestroy(chunk->rangeHeap);
  osFreeMem(chunk->data);
  osFreeMem(chunk);
  return busy;
}

ChunkHeap* __glQ7ChunkHeapCreate(uint32_t initialSize) {
  auto* heap = static_cast<ChunkHeap*>(heapAlloc(sizeof(ChunkHeap)));
  if (!heap) return nullptr;
  heap->sentinel = static_cast<HeapChunk*>(heapAlloc(sizeof(HeapChunk)));
  HeapChunk* first = heap->sentinel ? __glQ7ChunkCreate(initialSize) : nullptr;
  if (!first) {
    osFreeMem(heap->sentinel);
    osFreeMem(heap);
    return nullptr;
  }
  heap->sentinel->links.next = heap->sentinel->links.prev = &heap->sentinel->links;
  __glQ7ListInsertBefore(&heap->sentinel->links, &first->links);
  heap->initialSize = heap->totalBytes = initialSize;
  return heap;
}

uint32_t __glQ7ChunkHeapAlloc(ChunkHeap* heap, uint32_t size, void** result) {
  if (!heap || !result) return 1;
  const uint64_t need = uint64_t(size) + sizeof(ChunkBlockHeader);
  if (need > UINT32_MAX) return 1;
  HeapChunk* chunk = nullptr;
  RangeNode* node = nullptr;
  // A chunk's data is zero from the OS layer up to where its range heap
  // has handed something out: only the block's bytes below that need zeroing.
  uint32_t written = 0;
  auto* sentinel = &heap->sentinel->links;
  for (auto* l = sentinel->next; l != sentinel; l = l->next) {
    auto* c = reinterpret_cast<HeapChunk*>(l);
    chunkRefresh(c);
    if (c->freeBytes < need) continue;
    written = c->rangeHeap->reached;
    node = __glQ7RangeHeapAlloc(c->rangeHeap, uint32_t(need), kChunkGranularity);
    if (node) {
      chunk = c;
      break;
    }
  }
  if (!chunk) {
    // Grow by at least twice everything added so far.
    uint64_t grow = uint64_t(size) + kChunkGrowthSlack;
    const uint64_t twice = uint64_t(heap->totalBytes) * 2;
    if (twice > grow) grow = twice;
    if (grow > UINT32_MAX) grow = UINT32_MAX;
    chunk = __glQ7ChunkCreate(uint32_t(grow));
    if (!chunk) return 1;
    __glQ7ListInsertBefore(sentinel, &chunk->links);
    heap->totalBytes = uint64_t(heap->totalBytes) + grow > UINT32_MAX
                           ? UINT32_MAX
                           : heap->totalBytes + uint32_t(grow);
    written = 0;
    node = __glQ7RangeHeapAlloc(chunk->rangeHeap, uint32_t(need), kChunkGranularity);
    if (!node) return 1;
  }
  chunkRefresh(chunk);
  auto* header = reinterpret_cast<ChunkBlockHeader*>(chunk->data + node->alignedOffset);
  header->chunk = chunk;
  header->node = node;
  header->length = size;
  header->magic = kChunkBlockMagic;
  const uint64_t start = uint64_t(node->alignedOffset) + sizeof(ChunkBlockHeader);
  if (start < written) memset(header + 1, 0, size_t((start + size < written ? start + size : written) - start));
  *result = header + 1;
  return 0;
}

uint32_t __glQ7ChunkHeapFree(ChunkHeap*, void* block) {
  if (!block) return 1;
  auto* header = static_cast<ChunkBlockHeader*>(block) - 1;
  if (header->magic != kChunkBlockMagic) return 1;
  header->magic = 0;  // a second free of the same block is refused
  HeapChunk* chunk = header->chunk;
  __glQ7RangeHeapFree(chunk->rangeHeap, header->node);
  chunkRefresh(chunk);
  if (chunk->freeBytes == chunk->capacity) {
    __glQ7ListUnlink(&chunk->links);
    __glQ7ChunkDestroy(chunk);
  }
  return 0;
}

uint32_t __glQ7ChunkHeapDestroy(ChunkHeap* heap) {
  if (!heap) return 0;
  auto* sentinel = &heap->sentinel->links;
  for (auto* l = sentinel->next; l != sentinel;) {
    auto* next = l->next;
    __glQ7ChunkDestroy(reinterpret_cast<HeapChunk*>(l));
    l = next;
  }
  osFreeMem(heap->sentinel);
  osFreeMem(heap);
  return 0;
}
