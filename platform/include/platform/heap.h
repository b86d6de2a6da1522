// Sub-allocation heaps: a growable pool of fixed-size records, a first-fit
// heap of aligned ranges of an abstract address space, and a heap of small
// zeroed blocks carved out of a list of memory chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/containers.h"

// One pool of a node-pool chain; its records follow it in the same block.
// Each record is an 8-byte free-list link followed by the payload.
struct NodePool {
  IntrusiveListNode links;  // the circular chain of pools
  uint8_t* start;           // first record
  uint32_t totalBytes;      // recordCount * (recordSize + 8) + the header
  uint32_t recordSize;      // payload bytes per record
  uint32_t recordCount;
  uint32_t inUse;
  void* freeList;           // first free record (its link word), null when full
};
static_assert(offsetof(NodePool, start) == 16);
static_assert(offsetof(NodePool, totalBytes) == 24);
static_assert(offsetof(NodePool, freeList) == 40);
static_assert(sizeof(NodePool) == 48);

// A free range (length, offset) or a handed-out block (also alignedOffset).
struct RangeNode {
  IntrusiveListNode links;
  uint32_t length;
  uint32_t offset;
  uint32_t alignedOffset;
  uint32_t reserved;
};
static_assert(sizeof(RangeNode) == 32);

struct RangeHeap {
  uint32_t granularity;  // sizes round up to it; also the least alignment
  uint32_t blocks;       // ranges handed out
  uint32_t freeBytes;
  RangeNode freeList;    // sentinel of the free ranges, sorted by offset; length 0
  NodePool* nodePool;    // 32-byte range nodes, 64 per pool
  uint32_t reached;      // end of the furthest range ever handed out
};

// A chunk of the small-block heap with its own range heap.
struct HeapChunk {
  IntrusiveListNode links;
  uint32_t capacity;
  uint32_t freeBytes;    // refreshed at every allocation and release
  RangeHeap* rangeHeap;  // granularity 16
  uint8_t* data;         // capacity bytes
};
static_assert(sizeof(HeapChunk) == 40);

struct ChunkHeap {
  HeapChunk* sentinel;   // list sentinel of the chunks
  uint32_t initialSize;
  uint32_t totalBytes;   // sizes of all chunks ever added
};

// Lies in the chunk's data directly before every block handed out.
struct ChunkBlockHeader {
  HeapChunk* chunk;
  RangeNode* node;
  uint32_t length;  // the caller's size
  uint32_t magic;   // kChunkBlockMagic
};
static_assert(sizeof(ChunkBlockHeader) == 24);
static_assert(offsetof(ChunkBlockHeader, magic) == 20);

inline constexpr uint32_t kChunkBlockMagic = 0x53434850u;

NodePool* __glQ7NodePoolCreate(uint32_t recordSize, uint32_t recordCount);
void __glQ7NodePoolDestroy(NodePool* pool);
void* __glQ7NodePoolAlloc(NodePool* pool);
void __glQ7NodePoolFree(NodePool* pool, void* payload);

RangeHeap* __glQ7RangeHeapCreate(uint32_t size, uint32_t granularity);
void __glQ7RangeHeapDestroy(RangeHeap* heap);
RangeNode* __glQ7RangeHeapAlloc(RangeHeap* heap, uint32_t size, uint32_t alignment);
void __glQ7RangeHeapFree(RangeHeap* heap, RangeNode* block);
uint32_t __glQ7RangeHeapFreeBytes(const RangeHeap* heap);
uint32_t __glQ7RangeHeapBlockOffset(const RangeHeap* heap, const RangeNode* block);

ChunkHeap* __glQ7ChunkHeapCreate(uint32_t initialSize);
uint32_t __glQ7ChunkHeapAlloc(ChunkHeap* heap, uint32_t size, void** result);
uint32_t __glQ7ChunkHeapFree(ChunkHeap* heap, void* block);
uint32_t __glQ7ChunkHeapDestroy(ChunkHeap* heap);
HeapChunk* __glQ7ChunkCreate(uint32_t size);
// Test seam: asked before every chunk is made (null outside tests); a false
// answer makes the chunk request fail as if memory had run out.
using ChunkRequestHook = bool (*)(uint32_t size);
void __glQ7ChunkHeapSetRequestHook(ChunkRequestHook hook);
uint32_t __glQ7ChunkDestroy(HeapChunk* chunk);
