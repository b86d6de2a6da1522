// The vertex cache's command record and its registry of client pages: the
// record that a recorded attribute or vertex command leaves in a batch's
// command stream, the process-wide page table whose words tell whether a
// client page changed, and the per-context set of the pages that records
// refer to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct GLContext;

// One recorded command: its id, where its values lie in the batch's vertex
// data (32-bit words from the data's start), the address the values came
// from and the page word of that address.
struct VertexCacheCommand {
  uint16_t id;
  uint16_t offset;
  const void* data;
  uint64_t* page;
};
static_assert(offsetof(VertexCacheCommand, id) == 0);
static_assert(offsetof(VertexCacheCommand, offset) == 2);
static_assert(offsetof(VertexCacheCommand, data) == 8);
static_assert(offsetof(VertexCacheCommand, page) == 16);
static_assert(sizeof(VertexCacheCommand) == 24);

// Command ids: an attribute command is 1024 plus the format index of its
// values; ids below 1024 are the primitive and stream markers.
inline constexpr uint16_t kVertexCacheIdEnd = 26;
inline constexpr uint16_t kVertexCacheIdEndOfStream = 27;
inline constexpr uint16_t kVertexCacheIdAttrib = 1024;
inline constexpr uint16_t kVertexCacheIdColor3 = 1027;
inline constexpr uint16_t kVertexCacheIdColor4 = 1028;
inline constexpr uint16_t kVertexCacheIdColorPacked = 1029;
inline constexpr uint16_t kVertexCacheIdNormal = 1030;
inline constexpr uint16_t kVertexCacheIdEdgeFlag = 1055;
inline constexpr uint16_t kVertexCacheIdSecondaryColor = 1056;
inline constexpr uint16_t kVertexCacheIdFogCoord = 1057;
inline constexpr uint16_t kVertexCacheIdNormalVertex = 1074;

// Page-word bits: a page counts as present with bits 0 and 2 set, and as
// unchanged since its registration while bit 6 stays clear.
inline constexpr uint64_t kVertexCachePagePresent = 0x5;
inline constexpr uint64_t kVertexCachePageChanged = 0x40;
inline bool __glVertexCachePageUnchanged(const uint64_t* page) {
  if (!page) return false;
  const uint64_t w = std::atomic_ref<const uint64_t>(*page).load(std::memory_order_acquire);
  return (w & kVertexCachePagePresent) == kVertexCachePagePresent && !(w & kVertexCachePageChanged);
}

// The process-wide client page table: a first level of pointers to second
// levels of 64-bit page words. The first-level pointer is null until a
// provider sets the table up, and one failed lookup clears it for every
// context, so it is read and cleared atomically.
struct VertexCachePageTable {
  std::atomic<uint64_t**> firstLevel;
  uint32_t firstMask, firstShift;
  uint32_t secondMask, secondShift;
  uint32_t stride;  // between page words, in 64-bit words
};
extern VertexCachePageTable __glVertexCachePageTable;

// Stands for every page that is not tracked: bits 0 to 3 clear, so it never
// counts as unchanged.
extern uint64_t vertexCacheDummyPage;

// Asked once after a lookup misses, to refill the page table; null while no
// provider is present (the device's refresh hook is empty in this system).
using VertexCachePageRefreshFn = void (*)(GLContext* gc);
extern std::atomic<VertexCachePageRefreshFn> __glVertexCachePageRefresh;

inline constexpr uint32_t kVertexCachePageBuckets = 32768;

struct VertexCachePageNode {
  VertexCachePageNode* bucketNext;
  VertexCachePageNode* listNext;
  uint32_t bucket;
  uint64_t* page;
};

// The pages the context's records refer to: the bucket heads (attached with
// the screen's vertex store while the cache is on), every node in one list,
// and per attribute number the page word it registered last.
struct VertexCachePageSet {
  VertexCachePageNode** buckets;
  VertexCachePageNode* list;
  uint64_t* lastPage[32];
};

// The page word of an address, or the dummy page while pages are untracked,
// for an address above 4 GiB, or when the table does not hold it after one
// refresh (which also ends tracking for the context and the process). A miss
// empties the context's page set first.
uint64_t* __glVertexCacheLookupPage(GLContext* gc, const void* address);
// Adds a page word to the context's set for an attribute and clears its
// changed bit. A node that cannot be allocated registers nothing and marks
// the context's pages untracked.
void __glVertexCacheRegisterPage(GLContext* gc, uint32_t attrib, uint64_t* page);
// Frees every node of the set and clears its list and last pages; the bucket
// heads stay attached.
void __glVertexCacheEmptyPages(GLContext* gc);
