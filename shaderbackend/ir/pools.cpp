// Fixed-size element pools on host blocks, and the FIFO queue built on one.
#include <cstring>

#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kPoolLink = sizeof(void*);  // a block starts with the next block's pointer
constexpr uint32_t kQueueNodesPerBlock = 32;

// Links sit in an element's (or node's, or block's) first 8 bytes; an
// element size need not be a multiple of 8, so they are read and written
// without assuming alignment.
void* linkOf(const void* element) {
  void* link;
  memcpy(&link, element, sizeof link);
  return link;
}
void setLink(void* element, void* link) { memcpy(element, &link, sizeof link); }

}  // namespace

// ---- pools ------------------------------------------------------------------------------

void scPoolInit(ScCompileState*, ScPool* pool, uint32_t elementSize, uint32_t perBlock) {
  // Free elements are linked through their first 8 bytes.
  pool->elementSize = elementSize < 8 ? 8 : elementSize;
  pool->perBlock = perBlock ? perBlock : 1;  // a block always holds an element
  pool->remaining = 0;
  pool->bump = nullptr;
  pool->freeList = nullptr;
  pool->blocks = nullptr;
}

void* scPoolAlloc(ScCompileState* state, ScPool* pool) {
  if (pool->freeList) {
    void* element = pool->freeList;
    pool->freeList = linkOf(element);
    return element;
  }
  if (pool->remaining == 0) {
    const uint64_t bytes = uint64_t(pool->elementSize) * pool->perBlock + kPoolLink;
    void* block = nullptr;
    if (bytes > UINT32_MAX || !state ||
        scAlloc(state->host, uint32_t(bytes), &block) != kScOk)
      return nullptr;
    setLink(block, pool->blocks);
    pool->blocks = block;
    pool->bump = static_cast<uint8_t*>(block) + kPoolLink;
    pool->remaining = pool->perBlock;
  }
  void* element = pool->bump;
  pool->remaining--;
  pool->bump += pool->elementSize;
  return element;
}

void scPoolPut(ScPool* pool, void* element) {
  if (!element) return;
  setLink(element, pool->freeList);
  pool->freeList = element;
}

void scPoolReset(ScPool* pool) {
  // Every element of every block goes on the free list, each block in address
  // order, newest block first: the highest element of the oldest block ends
  // up at the head.
  pool->freeList = nullptr;
  for (void* block = pool->blocks; block; block = linkOf(block)) {
    uint8_t* element = static_cast<uint8_t*>(block) + kPoolLink;
    for (uint32_t i = 0; i < pool->perBlock; ++i, element += pool->elementSize)
      scPoolPut(pool, element);
  }
  pool->remaining = 0;
  pool->bump = nullptr;
}

void scPoolFree(ScCompileState* state, ScPool* pool) {
  ScHost* host = state ? state->host : nullptr;
  for (void* block = pool->blocks; block;) {
    void* next = linkOf(block);
    scFree(host, block);
    block = next;
  }
  // The element size and block size stay; nothing points into the released
  // blocks any more, so the pool can be used or released again.
  pool->blocks = nullptr;
  pool->freeList = nullptr;
  pool->bump = nullptr;
  pool->remaining = 0;
}

void scPoolDestroy(ScCompileState* state, ScPool* pool) { scPoolFree(state, pool); }

// ---- queues -----------------------------------------------------------------------------

namespace {
uint8_t* payloadOf(void* node) { return static_cast<uint8_t*>(node) + kPoolLink; }
}  // namespace

uint32_t scQueueInit(ScCompileState* state, uint32_t payloadSize, ScQueue* queue) {
  scPoolInit(state, &queue->pool, payloadSize + kPoolLink, kQueueNodesPerBlock);
  queue->payloadSize = payloadSize;
  queue->head = nullptr;
  queue->tail = nullptr;
  return kScOk;
}

uint32_t scQueuePush(ScCompileState* state, ScQueue* queue, const void* payload) {
  void* node = scPoolAlloc(state, &queue->pool);
  if (!node) return kScOutOfMemory;
  setLink(node, nullptr);
  if (payload && queue->payloadSize) memcpy(payloadOf(node), payload, queue->payloadSize);
  if (queue->tail)
    setLink(queue->tail, node);
  else
    queue->head = node;
  queue->tail = node;
  return kScOk;
}

uint32_t scQueuePop(ScQueue* queue, void* out) {
  void* node = queue->head;
  if (!node) return 0;
  queue->head = linkOf(node);
  if (!queue->head) queue->tail = nullptr;
  if (out && queue->payloadSize) memcpy(out, payloadOf(node), queue->payloadSize);
  scPoolPut(&queue->pool, node);
  return 1;
}

uint32_t scQueueIsEmpty(const ScQueue* queue) { return queue->head == nullptr ? 1 : 0; }
