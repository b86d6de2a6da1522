// Deferred list geometry: calls of small single-geometry lists are gathered
// into the immediate buffers and drawn as one draw when something else
// happens; a gathered sequence is kept in a cache keyed by its first list's
// name, so the same sequence called again is drawn from the cache at once.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "api_gen/dispatch_access.h"
#include "gl/command.h"
#include "gl/context.h"
#include "gl/draw.h"
#include "gl/error.h"
#include "gl/immediate.h"
#include "gl/imports.h"
#include "gl/lists.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "gl_gen/list_tables.h"

namespace {

void* allocate(GLContext* gc, size_t bytes) { return __glContextImports(gc)->malloc(gc, bytes); }
void release(GLContext* gc, void* p) {
  if (p) __glContextImports(gc)->free(gc, p);
}

constexpr int32_t kMaxLists = 1000;
constexpr uint32_t kMaxVertices = 8190;
constexpr uint64_t kMaxFloats = 261984;
constexpr uint32_t kBuckets = 4096;

}  // namespace

// One cached sequence of lists.
struct ListGeometryCacheEntry {
  ListGeometryCacheEntry* next;
  uint8_t* geometry;  // the merged header and its vertices
  uint16_t* indices;
  uint32_t* lists;  // the names, in call order
  int32_t* vertexCounts;  // cumulative, one per list
  int32_t* indexCounts;   // cumulative, null without an index list
  uint32_t key;
  uint32_t listCount;
};

struct ListGeometryBatchState {
  ListGeometryCacheEntry* buckets[kBuckets];
  ListGeometryCacheEntry* pendingCacheEntry;
  int32_t pendingListCount;
  DisplayListRecord* pending[kMaxLists];
  int32_t pendingVertices[kMaxLists];
  int32_t pendingIndices[kMaxLists];
  // The outside block's glCallList and glCallLists entries while a cached
  // sequence is replayed.
  GLEntryPoint savedCallList;
  GLEntryPoint savedCallLists;
};

namespace {

ListGeometryBatchState* batchOf(GLContext* gc) {
  GLListCompileState& l = gc->list;
  if (!l.listBatch)
    l.listBatch = static_cast<ListGeometryBatchState*>(
        __glContextImports(gc)->calloc(gc, 1, sizeof(ListGeometryBatchState)));
  return l.listBatch;
}

// The geometry of a single-geometry list: its body's first entry.
uint8_t* geometryOf(DisplayListRecord* r) { return r->body + sizeof(GLListExecFn); }

uint8_t* gatheredAt(GLContext* gc) { return reinterpret_cast<uint8_t*>(gc->imm.immVertexBase); }
float* gatheredData(GLContext* gc) { return gc->imm.immVertexBase + kGLListGeometryHeaderBytes / 4; }

bool triangleMode(uint32_t m) { return m == GL_TRIANGLES || m == GL_TRIANGLE_STRIP || m == GL_TRIANGLE_FAN; }
// A mode drawn as independent primitives without an index list.
bool independent(uint32_t m) {
  return m == GL_POINTS || m == GL_LINES || m == GL_TRIANGLES || m == GL_QUADS;
}

// Draws the first `vertices` vertices of a header (the first indexCount
// indices of the index list at indices) and makes the last of them current.
void drawPart(GLContext* gc, ListGeometryRecord h, const float* data, uint16_t* indices, uint32_t vertices,
              int32_t indexCount) {
  h.vertexCount = vertices;
  h.indices = indexCount > 0 ? indices : nullptr;
  h.indexCount = indexCount;
  h.runPointers = nullptr;
  h.runCounts = nullptr;
  h.runCount = 1;
  __glDrawListGeometry(gc, h, data);
  __glTakeListGeometryCurrent(gc, h, data);
}

void swapCallEntries(GLContext* gc, ListGeometryBatchState* b, bool deferred) {
  GLDispatchTable* t = &gc->outsideBlock;
  if (deferred) {
    b->savedCallList = t->slots[kSlotCallList];
    b->savedCallLists = t->slots[kSlotCallLists];
    __glDispatchSet<kSlotCallList>(t, &__glDeferredCallList);
    __glDispatchSet<kSlotCallLists>(t, &__glDeferredCallLists);
  } else if (b->savedCallList) {
    t->slots[kSlotCallList] = b->savedCallList;
    t->slots[kSlotCallLists] = b->savedCallLists;
    b->savedCallList = b->savedCallLists = nullptr;
  }
}

// Draws the first k lists of a cached sequence and ends the replay.
void endReplay(GLContext* gc, ListGeometryBatchState* b, int32_t k) {
  ListGeometryCacheEntry* e = b->pendingCacheEntry;
  b->pendingCacheEntry = nullptr;
  b->pendingListCount = 0;
  gc->beginEndState = kGLOutsideBeginEnd;
  swapCallEntries(gc, b, false);
  if (!e || k <= 0) return;
  // The last vertex of list k is its own geometry's last vertex.
  const ListGeometryRecord h = __glLoadListGeometry(e->geometry);
  drawPart(gc, h, reinterpret_cast<const float*>(e->geometry + kGLListGeometryHeaderBytes), e->indices,
           uint32_t(e->vertexCounts[k - 1]), e->indexCounts ? e->indexCounts[k - 1] : 0);
}

void freeEntry(GLContext* gc, ListGeometryCacheEntry* e) {
  if (e->geometry) {
    ListGeometryRecord h = __glLoadListGeometry(e->geometry);
    if (h.hwIndexBuffer) __glDeviceCall<kDevReleaseVertexBuffer>(gc, h.hwIndexBuffer);
    if (h.hwVertexBuffer) __glDeviceCall<kDevReleaseVertexBuffer>(gc, h.hwVertexBuffer);
    if (h.deviceMemory && __glDeviceHas<kDevFreeClientMemory>(gc))
      __glDeviceCall<kDevFreeClientMemory>(gc, h.deviceMemory);
  }
  release(gc, e->geometry);
  release(gc, e->indices);
  release(gc, e->lists);
  release(gc, e->vertexCounts);
  release(gc, e->indexCounts);
  release(gc, e);
}

void tagList(GLContext* gc, DisplayListRecord* r, uint32_t key) {
  if (r->cacheKeyKind == 0) {
    r->cacheKeyKind = 1;
    r->cacheKey = key;
  } else if (r->cacheKeyKind == 1) {
    if (r->cacheKey == key) return;
    if (!__glAddListLink(gc, &r->cacheKeys, r->cacheKey) || !__glAddListLink(gc, &r->cacheKeys, key)) return;
    r->cacheKeyKind = 2;
  } else {
    __glAddListLink(gc, &r->cacheKeys, key);
  }
}

// Keeps the gathered sequence (already drawn) as a cache entry; any
// allocation failure drops it.
void cacheGathered(GLContext* gc, ListGeometryBatchState* b, const ListGeometryRecord& h) {
  const int32_t n = b->pendingListCount;
  const size_t bytes = kGLListGeometryHeaderBytes + size_t(h.vertexCount) * h.stride * 4;
  auto* e = static_cast<ListGeometryCacheEntry*>(__glContextImports(gc)->calloc(gc, 1, sizeof(ListGeometryCacheEntry)));
  if (!e) return;
  e->geometry = static_cast<uint8_t*>(allocate(gc, bytes));
  e->lists = static_cast<uint32_t*>(allocate(gc, sizeof(uint32_t) * size_t(n)));
  e->vertexCounts = static_cast<int32_t*>(allocate(gc, sizeof(int32_t) * size_t(n)));
  const bool indexed = h.indices && h.indexCount > 0;
  if (indexed) {
    e->indices = static_cast<uint16_t*>(allocate(gc, size_t(h.indexCount) * 2));
    e->indexCounts = static_cast<int32_t*>(allocate(gc, sizeof(int32_t) * size_t(n)));
  }
  if (!e->geometry || !e->lists || !e->vertexCounts || (indexed && (!e->indices || !e->indexCounts))) {
    freeEntry(gc, e);
    return;
  }
  ListGeometryRecord copy = h;
  copy.indices = nullptr;
  copy.hwIndexBuffer = copy.hwVertexBuffer = nullptr;
  copy.deviceMemory = nullptr;
  __glStoreListGeometry(e->geometry, copy);
  memcpy(e->geometry + kGLListGeometryHeaderBytes, gatheredData(gc), bytes - kGLListGeometryHeaderBytes);
  if (indexed) {
    memcpy(e->indices, h.indices, size_t(h.indexCount) * 2);
    memcpy(e->indexCounts, b->pendingIndices, sizeof(int32_t) * size_t(n));
  }
  for (int32_t i = 0; i < n; ++i) e->lists[i] = b->pending[i]->name;
  memcpy(e->vertexCounts, b->pendingVertices, sizeof(int32_t) * size_t(n));
  e->key = b->pending[0]->name;
  e->listCount = uint32_t(n);
  const uint32_t bucket = e->key & (kBuckets - 1);
  e->next = b->buckets[bucket];
  b->buckets[bucket] = e;
  gc->list.listCacheMaxBucket = std::max(gc->list.listCacheMaxBucket, int32_t(bucket));
  for (int32_t i = 0; i < n; ++i) tagList(gc, b->pending[i], e->key);
}

ListGeometryCacheEntry* findEntry(ListGeometryBatchState* b, uint32_t key) {
  for (ListGeometryCacheEntry* e = b->buckets[key & (kBuckets - 1)]; e; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

// Appends the indices of n vertices from first as independent triangles.
int32_t triangleIndices(uint16_t* out, uint32_t first, uint32_t n) {
  for (uint32_t i = 0; i + 2 < n; i += 3) {
    out[i] = uint16_t(first + i);
    out[i + 1] = uint16_t(first + i + 1);
    out[i + 2] = uint16_t(first + i + 2);
  }
  return int32_t(n - n % 3);
}

bool sameLayout(const ListGeometryRecord& a, const ListGeometryRecord& b) {
  if (a.attribCount >= 11) return memcmp(a.offset, b.offset, sizeof a.offset) == 0 && a.stride == b.stride;
  return a.layoutSignature == b.layoutSignature;
}

}  // namespace

void __glExecuteCachedListGeometry(GLContext* gc, DisplayListRecord* r) {
  ListGeometryBatchState* b = batchOf(gc);
  uint8_t* at = geometryOf(r);
  const ListGeometryRecord g = __glLoadListGeometry(at);
  const float* gData = reinterpret_cast<const float*>(at + kGLListGeometryHeaderBytes);
  const GLPolygonState& poly = gc->state.polygon;
  const bool filled = poly.polygonModeFront == GL_FILL && poly.polygonModeBack == GL_FILL;
  // Without room for the batch, or for an unfilled polygon, the list is
  // drawn on its own.
  if (!b || (g.mode >= GL_TRIANGLES && !filled) || (!g.indices && !independent(g.mode))) {
    if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
    __glDrawListGeometry(gc, g, gData);
    __glTakeListGeometryCurrent(gc, g, gData);
    return;
  }
  uint8_t* hAt = gatheredAt(gc);
  if (b->pendingListCount > 0 && !b->pendingCacheEntry) {
    ListGeometryRecord h = __glLoadListGeometry(hAt);
    const uint64_t vertices = uint64_t(h.vertexCount) + g.vertexCount;
    const bool fits = (h.mode == g.mode || (triangleMode(h.mode) && triangleMode(g.mode))) &&
                      h.layoutMask == g.layoutMask && b->pendingListCount < kMaxLists &&
                      vertices < kMaxVertices && vertices * h.stride < kMaxFloats && sameLayout(h, g);
    if (fits) {
      uint16_t* indices = gc->imm.immIndexBase;
      memcpy(gatheredData(gc) + size_t(h.vertexCount) * h.stride, gData, size_t(g.vertexCount) * g.stride * 4);
      if (h.indexCount == 0 && h.mode == GL_TRIANGLES && g.mode != GL_TRIANGLES)
        h.indexCount = triangleIndices(indices, 0, h.vertexCount);
      if (g.indices && g.indexCount > 0) {
        for (int32_t i = 0; i < g.indexCount; ++i)
          indices[h.indexCount + i] = uint16_t(g.indices[i] + h.vertexCount);
        h.indexCount += g.indexCount;
      } else if (g.mode == GL_TRIANGLES && h.indexCount > 0) {
        h.indexCount += triangleIndices(indices + h.indexCount, h.vertexCount, g.vertexCount);
      }
      h.indices = h.indexCount > 0 ? indices : nullptr;
      h.vertexCount = uint32_t(vertices);
      if (h.mode != g.mode) h.mode = GL_TRIANGLE_STRIP;  // drawn through its indices
      __glStoreListGeometry(hAt, h);
      const int32_t k = b->pendingListCount++;
      b->pending[k] = r;
      b->pendingVertices[k] = int32_t(h.vertexCount);
      b->pendingIndices[k] = h.indexCount;
      gc->beginEndState = kGLListGeometryPending;
      return;
    }
  }
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  if (ListGeometryCacheEntry* e = findEntry(b, r->name)) {
    b->pendingCacheEntry = e;
    b->pendingListCount = 1;
    gc->beginEndState = kGLListGeometryPending;
    swapCallEntries(gc, b, true);
    if (e->listCount == 1) endReplay(gc, b, 1);
    return;
  }
  // Start a batch with this list.
  ListGeometryRecord h = g;
  h.runPointers = nullptr;
  h.runCounts = nullptr;
  h.hwIndexBuffer = h.hwVertexBuffer = nullptr;
  h.deviceMemory = nullptr;
  h.edgeFlags = nullptr;
  h.runCount = 1;
  memcpy(gatheredData(gc), gData, size_t(g.vertexCount) * g.stride * 4);
  if (g.indices && g.indexCount > 0) memcpy(gc->imm.immIndexBase, g.indices, size_t(g.indexCount) * 2);
  h.indices = g.indices && g.indexCount > 0 ? gc->imm.immIndexBase : nullptr;
  __glStoreListGeometry(hAt, h);
  b->pendingCacheEntry = nullptr;
  b->pendingListCount = 1;
  b->pending[0] = r;
  b->pendingVertices[0] = int32_t(h.vertexCount);
  b->pendingIndices[0] = h.indexCount;
  gc->beginEndState = kGLListGeometryPending;
}

void __glFlushDeferredListGeometry(GLContext* gc) {
  ListGeometryBatchState* b = gc->list.listBatch;
  gc->beginEndState = kGLOutsideBeginEnd;
  if (!b) return;
  if (b->pendingCacheEntry) return endReplay(gc, b, b->pendingListCount);
  const int32_t n = b->pendingListCount;
  b->pendingListCount = 0;
  if (n == 1) {
    DisplayListRecord* r = b->pending[0];
    const ListGeometryRecord g = __glLoadListGeometry(geometryOf(r));
    const float* data = reinterpret_cast<const float*>(geometryOf(r) + kGLListGeometryHeaderBytes);
    __glDrawListGeometry(gc, g, data);
    __glTakeListGeometryCurrent(gc, g, data);
    r->singleGeometry = 0;  // not batched again
    return;
  }
  if (n < 2) return;
  ListGeometryRecord h = __glLoadListGeometry(gatheredAt(gc));
  if (h.indexCount > 0 && uint32_t(h.indexCount) == h.vertexCount) {
    h.indices = nullptr;
    h.indexCount = 0;
    if (h.mode == GL_LINE_LOOP || h.mode == GL_LINE_STRIP) h.mode = GL_LINES;
    else if (h.mode == GL_TRIANGLE_STRIP || h.mode == GL_TRIANGLE_FAN || h.mode == GL_QUAD_STRIP ||
             h.mode == GL_POLYGON)
      h.mode = GL_TRIANGLES;
    for (int32_t i = 0; i < n; ++i) b->pendingIndices[i] = 0;
  }
  const float* data = gatheredData(gc);
  __glDrawListGeometry(gc, h, data);
  __glTakeListGeometryCurrent(gc, h, data);
  b->pendingListCount = n;
  cacheGathered(gc, b, h);
  b->pendingListCount = 0;
}

void __glDeferredCallList(GLuint name) {
  GLContext* gc = __glCurrentContext();
  ListGeometryBatchState* b = gc->list.listBatch;
  ListGeometryCacheEntry* e = b ? b->pendingCacheEntry : nullptr;
  if (!e) return __glim_CallList(name);
  const int32_t k = b->pendingListCount;
  if (uint32_t(k) < e->listCount && e->lists[k] == name) {
    b->pendingListCount = k + 1;
    if (uint32_t(k + 1) == e->listCount) endReplay(gc, b, k + 1);
    return;
  }
  endReplay(gc, b, k);
  __glim_CallList(name);
}

void __glDeferredCallLists(GLsizei n, GLenum type, const void* lists) {
  GLContext* gc = __glCurrentContext();
  if (!__glListNameTypeBytes(type)) return (void)__glSetError(GL_INVALID_ENUM);
  if (n <= 0 || !lists) return;
  const uint32_t base = gc->list.listBase;
  for (uint32_t i = 0; i < uint32_t(n); ++i) {
    uint32_t name = 0;
    __glListNameOfType(type, lists, i, &name);
    // The entry may have been put back by the calls before.
    __glDispatchGet<kSlotCallList>(&gc->outsideBlock)(base + name);
  }
}

void __glRemoveListGeometryCacheEntry(GLContext* gc, uint32_t key) {
  ListGeometryBatchState* b = gc->list.listBatch;
  if (!b) return;
  for (ListGeometryCacheEntry** link = &b->buckets[key & (kBuckets - 1)]; *link; link = &(*link)->next) {
    ListGeometryCacheEntry* e = *link;
    if (e->key != key) continue;
    if (b->pendingCacheEntry == e) endReplay(gc, b, b->pendingListCount);
    *link = e->next;
    freeEntry(gc, e);
    return;
  }
}

void __glFreeListGeometryCache(GLContext* gc) {
  ListGeometryBatchState* b = gc->list.listBatch;
  if (!b) return;
  if (b->pendingCacheEntry) {
    b->pendingCacheEntry = nullptr;
    b->pendingListCount = 0;
    swapCallEntries(gc, b, false);
    if (gc->beginEndState == kGLListGeometryPending) gc->beginEndState = kGLOutsideBeginEnd;
  }
  for (int32_t i = 0; i <= gc->list.listCacheMaxBucket && i < int32_t(kBuckets); ++i) {
    while (ListGeometryCacheEntry* e = b->buckets[i]) {
      b->buckets[i] = e->next;
      freeEntry(gc, e);
    }
  }
}

void __glFreeListBatchState(GLContext* gc) {
  __glFreeListGeometryCache(gc);
  release(gc, gc->list.listBatch);
  gc->list.listBatch = nullptr;
}
