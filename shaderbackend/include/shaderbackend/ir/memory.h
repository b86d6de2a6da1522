// Memory of one compile: the compile host's allocation callbacks (tag
// "DQ71") for long-lived and variable tables, the per-compile scratch heap
// for bulk records, sized by a pre-scan of the token program, and the
// chunked arrays, pools and queues built on them.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

inline constexpr uint32_t kScHostTag = 0x44513731;  // "DQ71"

// Host allocation: 0, or kScOutOfMemory when the callback fails.
uint32_t scAlloc(ScHost* host, uint32_t length, void** out);
void scFree(ScHost* host, void* pointer);  // null is ignored
// Grows *array by growBy elements and updates *capacity; on failure both
// stay as they were.
uint32_t scGrowArray(ScHost* host, void** array, uint32_t* capacity, uint32_t growBy,
                     uint32_t elementSize);

// The scratch heap, held in host->scratch.
uint32_t scCreateScratch(ScCompileState* state);  // reserved bytes + 4096
void scDestroyScratch(ScHost* host);
uint32_t scScratchAlloc(ScHost* host, uint32_t length, void** out);  // 0, or 1 when it cannot grow
uint32_t scScratchFree(ScHost* host, void* pointer);  // 1 for a pointer it did not hand out
void scReserveScratch(ScCompileState* state, uint32_t count, uint32_t size);

// Chunked arrays. Init returns 0, or kScOutOfMemory when the first chunk
// cannot be had; append returns null when no chunk can be added.
uint32_t scChunkedArrayInit(ScChunkedArray* array, uint32_t elementSize, uint32_t capacity,
                            ScCompileState* state, uint32_t chained);
void* scChunkedArrayAppend(ScChunkedArray* array, ScCompileState* state, uint32_t* outIndex);
void* scChunkedArrayAt(ScChunkedArray* array, uint32_t index);  // null past the capacity
uint32_t scChunkedArrayCount(const ScChunkedArray* array);
uint32_t scChunkedArrayCapacity(const ScChunkedArray* array);
void scChunkedArrayClear(ScChunkedArray* array);
void scChunkedArrayFree(ScChunkedArray* array, ScCompileState* state);

// Pools and queues.
void scPoolInit(ScCompileState* state, ScPool* pool, uint32_t elementSize, uint32_t perBlock);
void* scPoolAlloc(ScCompileState* state, ScPool* pool);  // null when no block can be had
void scPoolPut(ScPool* pool, void* element);
void scPoolReset(ScPool* pool);
void scPoolFree(ScCompileState* state, ScPool* pool);
void scPoolDestroy(ScCompileState* state, ScPool* pool);
uint32_t scQueueInit(ScCompileState* state, uint32_t payloadSize, ScQueue* queue);
uint32_t scQueuePush(ScCompileState* state, ScQueue* queue, const void* payload);  // 0 or kScOutOfMemory
uint32_t scQueuePop(ScQueue* queue, void* out);  // 1, or 0 when empty
uint32_t scQueueIsEmpty(const ScQueue* queue);

// Sizing and carving. The pre-scan reads at most tokenCount words.
uint32_t scPrescanTokens(ScCompileState* state, const uint32_t* tokens, uint32_t tokenCount);
uint32_t scCreateProgramBody(ScCompileState* state);
void scFreeRegisterTables(ScCompileState* state);
void scFreeBlockWorkArrays(ScCompileState* state);

// The number of source parameter tokens of an SM1-3 instruction token.
uint32_t scSm3SourceTokenCount(uint32_t version, uint32_t token, uint32_t sources,
                               uint32_t destinations);
