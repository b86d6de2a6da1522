// Host allocations, the compile's scratch heap and chunked arrays.
#include "shaderbackend/ir/memory.h"

#include <cstring>

#include "platform/heap.h"

namespace {

constexpr uint32_t kScratchSlack = 4096;
constexpr uint32_t kChunkTail = sizeof(ScChunkedArray);  // room for the next descriptor

ChunkHeap* scratchHeap(ScHost* host) { return host ? static_cast<ChunkHeap*>(host->scratch) : nullptr; }

// Elements plus the tail, or 0 when that does not fit 32 bits.
uint32_t chunkBytes(uint32_t elementSize, uint32_t capacity, uint32_t tail) {
  const uint64_t bytes = uint64_t(elementSize) * capacity + tail;
  return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

uint8_t* newChunk(ScCompileState* state, uint32_t bytes) {
  void* p = nullptr;
  if (bytes == 0 || scScratchAlloc(state->host, bytes, &p) != 0) return nullptr;
  return static_cast<uint8_t*>(p);
}

}  // namespace

// ---- host allocations -------------------------------------------------------------------

uint32_t scAlloc(ScHost* host, uint32_t length, void** out) {
  if (!host || !host->alloc || !out) return kScOutOfMemory;
  void* p = nullptr;
  if (host->alloc(length, kScHostTag, &p) != 0 || !p) return kScOutOfMemory;
  *out = p;
  return kScOk;
}

void scFree(ScHost* host, void* pointer) {
  if (pointer && host && host->free) host->free(pointer);
}

uint32_t scGrowArray(ScHost* host, void** array, uint32_t* capacity, uint32_t growBy,
                     uint32_t elementSize) {
  if (!host || !host->grow || !array || !capacity) return kScOutOfMemory;
  if (uint64_t(*capacity) + growBy > UINT32_MAX) return kScOutOfMemory;
  void* a = *array;
  uint32_t c = *capacity;
  if (host->grow(&a, &c, growBy, elementSize) != 0) return kScOutOfMemory;
  *array = a;
  *capacity = c;
  return kScOk;
}

// ---- the scratch heap -------------------------------------------------------------------

uint32_t scCreateScratch(ScCompileState* state) {
  ScHost* host = state ? state->host : nullptr;
  if (!host) return kScOutOfMemory;
  scDestroyScratch(host);  // a heap left by an earlier compile goes first
  const uint64_t size = uint64_t(state->reservedScratch) + kScratchSlack;
  ChunkHeap* heap = __glQ7ChunkHeapCreate(size > UINT32_MAX ? UINT32_MAX : uint32_t(size));
  if (!heap) return kScOutOfMemory;
  host->scratch = heap;
  return kScOk;
}

void scDestroyScratch(ScHost* host) {
  ChunkHeap* heap = scratchHeap(host);
  if (!heap) return;
  __glQ7ChunkHeapDestroy(heap);
  host->scratch = nullptr;
}

uint32_t scScratchAlloc(ScHost* host, uint32_t length, void** out) {
  ChunkHeap* heap = scratchHeap(host);
  if (!heap || !out) return 1;
  return __glQ7ChunkHeapAlloc(heap, length, out) == 0 ? 0 : 1;
}

uint32_t scScratchFree(ScHost* host, void* pointer) {
  ChunkHeap* heap = scratchHeap(host);
  if (!heap || !pointer) return 1;
  return __glQ7ChunkHeapFree(heap, pointer) == 0 ? 0 : 1;
}

void scReserveScratch(ScCompileState* state, uint32_t count, uint32_t size) {
  // The estimate only sizes the first chunk; it saturates rather than wraps.
  const uint64_t total = uint64_t(state->reservedScratch) + uint64_t(count) * size + 32;
  state->reservedScratch = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// ---- chunked arrays ---------------------------------------------------------------------

uint32_t scChunkedArrayInit(ScChunkedArray* array, uint32_t elementSize, uint32_t capacity,
                            ScCompileState* state, uint32_t chained) {
  if (!array || !state || elementSize == 0) return kScOutOfMemory;
  if (capacity == 0) capacity = 1;  // a chunk always holds an element
  array->elementSize = elementSize;
  array->capacity = capacity;
  array->chained = chained ? 1 : 0;
  array->nextChunk = nullptr;
  array->data = newChunk(state, chunkBytes(elementSize, capacity, kChunkTail));
  if (!array->data) {
    array->capacity = 0;
    return kScOutOfMemory;
  }
  return kScOk;
}

void* scChunkedArrayAppend(ScChunkedArray* array, ScCompileState* state, uint32_t* outIndex) {
  if (!array || !array->data || !state) return nullptr;
  if (!array->chained) {
    // Doubles when this append would leave one free slot: a block of 4
    // doubles on its third element, never waiting until it is full.
    if (uint64_t(array->used) + 2 >= array->capacity) {
      if (array->capacity > UINT32_MAX / 2) return nullptr;
      const uint32_t doubled = array->capacity * 2;
      const uint32_t oldBytes = chunkBytes(array->elementSize, array->capacity, 0);
      uint8_t* block = newChunk(state, chunkBytes(array->elementSize, doubled, 0));
      if (!block) return nullptr;
      memcpy(block, array->data, oldBytes);
      scScratchFree(state->host, array->data);
      array->data = block;
      array->capacity = doubled;
    }
    if (outIndex) *outIndex = 0;
    return array->data + size_t(array->used++) * array->elementSize;
  }
  uint64_t before = 0;
  ScChunkedArray* chunk = array;
  while (chunk->used >= chunk->capacity) {
    before += chunk->used;
    if (!chunk->nextChunk) {
      auto* next = reinterpret_cast<ScChunkedArray*>(chunk->data +
                                                     size_t(chunk->capacity) * chunk->elementSize);
      uint8_t* data = newChunk(state, chunkBytes(chunk->elementSize, chunk->capacity, kChunkTail));
      if (!data) return nullptr;
      *next = ScChunkedArray{data, chunk->capacity, 0, chunk->elementSize, 1, nullptr};
      chunk->nextChunk = next;
    }
    chunk = chunk->nextChunk;
  }
  const uint64_t index = before + chunk->used;
  if (outIndex) *outIndex = index > UINT32_MAX ? UINT32_MAX : uint32_t(index);
  return chunk->data + size_t(chunk->used++) * chunk->elementSize;
}

void* scChunkedArrayAt(ScChunkedArray* array, uint32_t index) {
  for (ScChunkedArray* c = array; c && c->data; c = c->nextChunk) {
    if (index < c->capacity) return c->data + size_t(index) * c->elementSize;
    index -= c->capacity;
  }
  return nullptr;
}

uint32_t scChunkedArrayCount(const ScChunkedArray* array) {
  uint64_t n = 0;
  for (const ScChunkedArray* c = array; c && c->data; c = c->nextChunk) n += c->used;
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

uint32_t scChunkedArrayCapacity(const ScChunkedArray* array) {
  uint64_t n = 0;
  for (const ScChunkedArray* c = array; c && c->data; c = c->nextChunk) n += c->capacity;
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

void scChunkedArrayClear(ScChunkedArray* array) {
  for (ScChunkedArray* c = array; c && c->data; c = c->nextChunk) {
    memset(c->data, 0, size_t(c->capacity) * c->elementSize);  // the tail keeps the link
    c->used = 0;
  }
}

void scChunkedArrayFree(ScChunkedArray* array, ScCompileState* state) {
  if (!array || !array->data) return;
  ScHost* host = state ? state->host : nullptr;
  // The descriptors after the first live in the chunks' tails: reverse the
  // links, then give the chunks back last first.
  ScChunkedArray* reversed = nullptr;
  for (ScChunkedArray* c = array->nextChunk; c;) {
    ScChunkedArray* next = c->nextChunk;
    c->nextChunk = reversed;
    reversed = c;
    c = next;
  }
  while (reversed) {
    ScChunkedArray* next = reversed->nextChunk;
    scScratchFree(host, reversed->data);  // also ends the descriptor in the chunk before
    reversed = next;
  }
  scScratchFree(host, array->data);
  array->data = nullptr;
  array->capacity = 0;
  array->used = 0;
  array->nextChunk = nullptr;
}
