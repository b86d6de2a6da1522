// The vertex cache's registry of client pages. A recorded command keeps the
// page word of the address its values came from; a later comparison trusts
// the address alone while that word says the page is present and unchanged.
// Every path that cannot tell hands out the dummy page, which is never
// trusted, so the comparison falls back to the values.
#include "gl/vertex_cache.h"

#include "gl/context.h"
#include "gl/vertex_state.h"

VertexCachePageTable __glVertexCachePageTable = {};
uint64_t vertexCacheDummyPage = ~uint64_t(0xF);
std::atomic<VertexCachePageRefreshFn> __glVertexCachePageRefresh{nullptr};

namespace {

// The page word the table holds for an address, or null.
uint64_t* findPage(uintptr_t address) {
  const VertexCachePageTable& t = __glVertexCachePageTable;
  uint64_t** first = t.firstLevel.load(std::memory_order_acquire);
  if (!first) return nullptr;
  const uint32_t a = static_cast<uint32_t>(address);
  uint64_t* second = first[(a & t.firstMask) >> (t.firstShift & 31)];
  if (!second) return nullptr;
  uint64_t* word = second + size_t((a & t.secondMask) >> (t.secondShift & 31)) * t.stride;
  return std::atomic_ref<uint64_t>(*word).load(std::memory_order_acquire) ? word : nullptr;
}

void untrack(GLContext* gc) { gc->contextFlags |= kGLFlagNoClientArrayCache; }

}  // namespace

void __glVertexCacheEmptyPages(GLContext* gc) {
  VertexCachePageSet& s = gc->vertexCachePages;
  for (VertexCachePageNode* n = s.list; n;) {
    VertexCachePageNode* next = n->listNext;
    if (s.buckets && n->bucket < kVertexCachePageBuckets) s.buckets[n->bucket] = nullptr;
    gc->imports.free(gc, n);
    n = next;
  }
  s.list = nullptr;
  for (uint64_t*& p : s.lastPage) p = nullptr;
}

uint64_t* __glVertexCacheLookupPage(GLContext* gc, const void* address) {
  if (gc->contextFlags & kGLFlagNoClientArrayCache) return &vertexCacheDummyPage;
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // The table's masks are 32 bits wide: pages 4 GiB apart would share one
  // word, so no address above that is trusted.
  if (a > 0xFFFFFFFFu) return &vertexCacheDummyPage;
  if (uint64_t* word = findPage(a)) return word;
  __glVertexCacheEmptyPages(gc);
  if (VertexCachePageRefreshFn refresh = __glVertexCachePageRefresh.load(std::memory_order_acquire))
    refresh(gc);
  if (uint64_t* word = findPage(a)) return word;
  untrack(gc);
  __glVertexCachePageTable.firstLevel.store(nullptr, std::memory_order_release);
  return &vertexCacheDummyPage;
}

void __glVertexCacheRegisterPage(GLContext* gc, uint32_t attrib, uint64_t* page) {
  if (!page || attrib >= 32) return;
  VertexCachePageSet& s = gc->vertexCachePages;
  if (s.lastPage[attrib] == page) return;
  if (!s.buckets) {
    untrack(gc);
    return;
  }
  const uint32_t bucket = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page) % kVertexCachePageBuckets);
  bool held = false;
  for (const VertexCachePageNode* n = s.buckets[bucket]; n && !held; n = n->bucketNext) held = n->page == page;
  if (!held) {
    auto* node = static_cast<VertexCachePageNode*>(gc->imports.malloc(gc, sizeof(VertexCachePageNode)));
    if (!node) {
      untrack(gc);
      return;
    }
    *node = VertexCachePageNode{s.buckets[bucket], s.list, bucket, page};
    s.buckets[bucket] = node;
    s.list = node;
    // Only the changed bit: the provider's other bits stay.
    std::atomic_ref<uint64_t>(*page).fetch_and(~kVertexCachePageChanged, std::memory_order_acq_rel);
  }
  s.lastPage[attrib] = page;
}

void __glVertexCacheDestroy(GLContext* gc) {
  __glVertexCacheEmptyPages(gc);
  gc->vertexCachePages.buckets = nullptr;
}
