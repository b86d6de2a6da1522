// The collected heap: pages of one size order each, with an in-use bitmap per
// page, obtained sixteen at a time from the system and found again through a
// two-level page table over the address. Slots read 0xAF when handed out and
// 0xA5 when freed; under AddressSanitizer free slots and the unused tail of
// each slot are also poisoned, so that overruns and uses after free are seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/thread_record.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GC_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define GC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Both arguments are still evaluated, so a caller's variables count as used when the sanitizer is
// off.
#define GC_POISON(p, n) ((void)(p), (void)(n))
#define GC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// gc_init rounds these up to multiples of 16, so 72 becomes 80 and 216 becomes 224. Two orders may
// end up with the same slot size, in which case the later one takes over the lookup.
constexpr uint64_t kExtraBaseSizes[kGcOrders - kGcFirstExtraOrder] = {216, 192, 168, 200, 72,
                                                                      128, 168, 88,  24,  80};
// The largest request the heap takes: its slot plus a page of alignment must
// fit a size_t.
constexpr uint64_t kLargestRequest = uint64_t{1} << 62;

// Null when no compiler state is current, so callers test the result before touching the heap.
gc_heap_state* heap() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->gc : nullptr;
}

// Exact only for powers of two, 4096 giving 12; other values round down, and 0 gives 0.
uint32_t log2Exact(uint64_t x) {
  uint32_t n = 0;
  while (x > 1) {
    x >>= 1;
    ++n;
  }
  return n;
}

// The extra word leaves room for the sentinel bit just past the last slot: 512 slots fill words 0
// to 7, and bit 512 is the first bit of word 8.
size_t bitmapWords(const gc_heap_state* g, int order) { return g->objectsPerPage[order] / 64 + 1; }

// The bitmap ends the record and its length depends on the order, so a record made for one order
// cannot be assumed to fit another.
size_t entryRecordBytes(const gc_heap_state* g, int order) {
  return offsetof(gc_page_entry, inUse) + bitmapWords(g, order) * sizeof(uint64_t);
}

// Small sizes are read from the table. Larger ones climb the powers of two from order 10, so 3000
// passes 1024 and 2048 and stops at order 12, slots of 4096. The extra orders are reached through
// the table only.
int orderFor(const gc_heap_state* g, size_t size) {
  if (size < kGcOrderTableSize) return g->sizeLookup[size];
  int order = 10;
  while (order < kGcFirstExtraOrder && size > g->objectSize[order]) ++order;
  return order;
}

// Splits an address into directory, table and entry. For 0x712345678 the directory has high bits
// 7, the table is 0x12 and the entry 0x345; the low 12 bits are ignored. With make false nothing
// is allocated and an unknown region gives null; with make true null means that memory ran out.
gc_page_entry** pageTableSlot(gc_heap_state* g, uintptr_t address, bool make) {
  const uint32_t high = static_cast<uint32_t>(uint64_t{address} >> 32);
  gc_page_directory* d = g->directories;
  while (d && d->highBits != high) d = d->next;
  if (!d) {
    if (!make) return nullptr;
    d = static_cast<gc_page_directory*>(compiler_xcalloc(1, sizeof(gc_page_directory)));
    if (!d) return nullptr;
    d->highBits = high;
    d->next = g->directories;
    g->directories = d;
  }
  gc_page_entry**& table = d->tables[(address >> 24) & 0xFF];
  if (!table) {
    if (!make) return nullptr;
    // Zeroed memory matters here: a null entry is how a lookup learns that no page is known at
    // that address.
    table = static_cast<gc_page_entry**>(
        compiler_xcalloc(kGcSecondLevelSlots, sizeof(gc_page_entry*)));
    if (!table) return nullptr;
  }
  return &table[(address >> 12) & 0xFFF];
}

gc_page_entry* newEntry(gc_heap_state* g, int order) {
  return static_cast<gc_page_entry*>(compiler_xcalloc(1, entryRecordBytes(g, order)));
}

// A page for the order, from the free pages or a new group; null only when
// memory ran out outside a compile or link.
gc_page_entry* alloc_page(gc_heap_state* g, int order) {
  // A slot size that does not divide the page leaves a remainder: with 4096-byte pages, 51 slots
  // of 80 bytes take 4080, and the entry is raised to the full page. An object larger than a page
  // gets an entry of its own size with one slot.
  const uint64_t size = g->objectSize[order];
  const size_t pageSize = g->pageSize;
  size_t entrySize = static_cast<size_t>(g->objectsPerPage[order] * size);
  if (entrySize < pageSize) entrySize = pageSize;

  gc_page_entry* entry = nullptr;
  uint8_t* page = nullptr;
  gc_page_group* group = nullptr;
  gc_page_entry** link = &g->freePages;
  while (*link && (*link)->bytes != entrySize) link = &(*link)->next;
  // The page table's entry is made before a record leaves a list, so that a
  // failure leaves nothing that no list holds.
  gc_page_entry** tableSlot = nullptr;
  if (gc_page_entry* found = *link) {
    tableSlot = pageTableSlot(g, reinterpret_cast<uintptr_t>(found->page), true);
    if (!tableSlot) return nullptr;
    *link = found->next;
    page = found->page;
    group = found->group;
    // A spare record was sized for the order whose group created it. It is cleared and reused only
    // for that same order; otherwise it is freed, after its page and group have been read, and a
    // record of the right length is made below.
    if (found->order == order) {
      memset(found, 0, entryRecordBytes(g, order));
      entry = found;
    } else {
      compiler_xfree(found);
    }
  } else {
    const bool onePage = entrySize == pageSize;
    // For a large entry the extra pageSize - 1 bytes guarantee that an aligned start fits wherever
    // the allocation begins.
    const size_t allocSize = onePage ? pageSize * kGcPagesPerGroup : entrySize + pageSize - 1;
    auto* allocation = static_cast<uint8_t*>(compiler_xalloc(allocSize));
    if (!allocation) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(allocation);
    page = allocation + ((pageSize - base % pageSize) % pageSize);
    const size_t headSlack = static_cast<size_t>(page - allocation);
    size_t wholePages = onePage ? (allocSize - headSlack) / pageSize : 1;
    uint8_t* end = page + (onePage ? wholePages * pageSize : entrySize);
    // Alignment slack is where the group record goes if it can. For single pages, an aligned
    // allocation has no slack at either end and gives up its last page, leaving 15 of 16. Any
    // other start splits exactly one page of slack between head and tail, and 15 whole pages
    // remain as well.
    const size_t tailSlack = static_cast<size_t>(allocation + allocSize - end);
    uint8_t* place;
    if (headSlack >= sizeof(gc_page_group)) {
      place = page - sizeof(gc_page_group);
    } else if (tailSlack >= sizeof(gc_page_group)) {
      place = end;
    } else {
      // The last whole page holds the group record instead.
      end -= pageSize;
      --wholePages;
      place = end;
    }
    if (place < allocation || place + sizeof(gc_page_group) > allocation + allocSize ||
        wholePages == 0) {
      compiler_xfree(allocation);
      report_internal_failure(__FILE__, __LINE__, "alloc_page");
      return nullptr;
    }
    group = reinterpret_cast<gc_page_group*>(place);
    group->next = g->groups;
    group->allocation = allocation;
    group->size = allocSize;
    // The mask stays zero until a page of the group is handed out, which is what
    // gc_report_statistics tests before giving a group back.
    group->inUseMask = 0;
    g->groups = group;
    g->bytesMapped += allocSize;
    if (onePage) {
      // The other pages wait on the free list, the lowest at its head.
      for (size_t i = wholePages - 1; i >= 1; --i) {
        gc_page_entry* spare = newEntry(g, order);
        if (!spare) return nullptr;
        spare->order = static_cast<uint8_t>(order);
        spare->bytes = pageSize;
        spare->page = page + i * pageSize;
        spare->group = group;
        spare->next = g->freePages;
        g->freePages = spare;
      }
    }
    tableSlot = pageTableSlot(g, reinterpret_cast<uintptr_t>(page), true);
    if (!tableSlot) return nullptr;
  }
  if (!entry) {
    entry = newEntry(g, order);
    if (!entry) return nullptr;
  }

  entry->bytes = entrySize;
  entry->page = page;
  entry->nextFreeHint = 1;
  entry->order = static_cast<uint8_t>(order);
  entry->freeCount = static_cast<uint16_t>(g->objectsPerPage[order]);
  entry->group = group;
  // Counted from the start of the allocation, not from the first aligned page, so head slack does
  // not shift the index by more than the rounding down. Bits are set here and not cleared when
  // objects are freed.
  const uint64_t pageIndex = static_cast<uint64_t>(page - static_cast<uint8_t*>(group->allocation))
                             >> g->lgPageSize;
  if (pageIndex < 32) group->inUseMask |= uint32_t{1} << pageIndex;
  // The bit one past the last slot is permanently set. A hint that has run off the end of the page
  // therefore reads as taken and sends freeSlot to its scan.
  const uint32_t sentinel = g->objectsPerPage[order];
  entry->inUse[sentinel / 64] |= uint64_t{1} << (sentinel % 64);

  *tableSlot = entry;
  // The whole page starts out closed; gc_alloc_object opens one slot at a time.
  GC_POISON(page, entrySize);
  return entry;
}

// Keeps both ends of the order's list right when the page is first, last or alone, and clears its
// links so that it can be inserted again.
void unlinkPage(gc_heap_state* g, int order, gc_page_entry* p) {
  if (p->previous)
    p->previous->next = p->next;
  else
    g->pages[order] = p->next;
  if (p->next)
    p->next->previous = p->previous;
  else
    g->lastPage[order] = p->previous;
  p->next = p->previous = nullptr;
}

void appendPage(gc_heap_state* g, int order, gc_page_entry* p) {
  p->previous = g->lastPage[order];
  p->next = nullptr;
  if (p->previous)
    p->previous->next = p;
  else
    g->pages[order] = p;
  g->lastPage[order] = p;
}

void pushPage(gc_heap_state* g, int order, gc_page_entry* p) {
  p->previous = nullptr;
  p->next = g->pages[order];
  if (p->next)
    p->next->previous = p;
  else
    g->lastPage[order] = p;
  g->pages[order] = p;
}

// Divides without a division instruction: multiplying by the inverse of the size's odd part,
// modulo 2 to the 64, divides exactly, and the shift removes the power of two. With 80-byte slots,
// offset 240 times the inverse of 5 is 48, and 48 >> 4 is slot 3. This holds only for offsets that
// are exact multiples of the slot size, so the object must be the start of a slot.
uint32_t slotIndex(const gc_heap_state* g, const gc_page_entry* p, const void* object) {
  const uint64_t offset = static_cast<uint64_t>(static_cast<const uint8_t*>(object) - p->page);
  return static_cast<uint32_t>((offset * g->inverse[p->order]) >> g->shift[p->order]);
}

// The free slot of a page to take: the hint when it is free, else the
// lowest free slot of the first word that is not full.
uint32_t freeSlot(const gc_page_entry* p) {
  // The page must have a free slot, or the scan below would not stop at a valid one. Given that, a
  // clear bit lies below the sentinel, and taking the lowest clear bit finds it before the unused
  // bits above the sentinel.
  uint32_t slot = p->nextFreeHint;
  if (!((p->inUse[slot / 64] >> (slot % 64)) & 1)) return slot;
  size_t word = 0;
  while (p->inUse[word] == ~uint64_t{0}) ++word;
  return static_cast<uint32_t>(word * 64 + __builtin_ctzll(~p->inUse[word]));
}

// Takes a slot of the order's head page; a page that fills up goes behind
// the pages with free slots.
void takeSlot(gc_heap_state* g, int order, gc_page_entry* p, uint32_t slot) {
  p->nextFreeHint = static_cast<uint16_t>(slot + 1);
  p->inUse[slot / 64] |= uint64_t{1} << (slot % 64);
  --p->freeCount;
  // This keeps pages with free slots ahead of full ones, so gc_alloc_object need only look at the
  // head. If the next page is full too, or there is none, nothing has to move.
  if (p->freeCount == 0 && p->next && p->next->freeCount != 0) {
    unlinkPage(g, order, p);
    appendPage(g, order, p);
  }
}

// A size's scaled number and its unit letter in the memory report.
void scaled(uint64_t v, unsigned long* number, char* unit) {
  // The limits keep up to five digits before changing unit: 10239 prints as it is, while 10240
  // becomes 10k. Division drops the remainder.
  if (v <= 10239) {
    *number = static_cast<unsigned long>(v);
    *unit = ' ';
  } else if (v <= 10485759) {
    *number = static_cast<unsigned long>(v / 1024);
    *unit = 'k';
  } else {
    *number = static_cast<unsigned long>(v / 1048576);
    *unit = 'M';
  }
}

}  // namespace

// Maps each size to the smallest power of two that holds it, with order 3, 8 bytes, as the
// minimum: sizes 0 to 8 give 3 and size 9 gives 4. gc_init then refines such a table with the
// extra orders.
void gc_starting_size_lookup(uint8_t (&table)[kGcOrderTableSize]) {
  for (size_t size = 0; size < kGcOrderTableSize; ++size) {
    uint8_t order = 3;
    while ((size_t{1} << order) < size) ++order;
    table[size] = order;
  }
}

// Sets up the per-order tables but does not fill sizeLookup from nothing: the power-of-two orders
// of gc_starting_size_lookup must already be there.
void gc_init() {
  gc_heap_state* g = heap();
  if (!g) return;
  g->pageSize = kGcPageSize;
  g->lgPageSize = log2Exact(kGcPageSize);
  for (int order = 0; order < kGcOrders; ++order) {
    uint64_t size = order < kGcFirstExtraOrder
                        ? uint64_t{1} << order
                        : (kExtraBaseSizes[order - kGcFirstExtraOrder] + 15) & ~uint64_t{15};
    g->objectSize[order] = size;
    uint64_t perPage = kGcPageSize / size;
    // Sizes above a page still count one object, which makes alloc_page give them an entry of
    // their own.
    g->objectsPerPage[order] = static_cast<uint32_t>(perPage ? perPage : 1);
    uint32_t shift = static_cast<uint32_t>(__builtin_ctzll(size));
    uint64_t odd = size >> shift;
    // Newton's iteration for the inverse modulo 2 to the 64. An odd number is its own inverse in
    // the lowest three bits, and each round doubles the correct bits, so at most five rounds are
    // needed. For a power of two the odd part is 1 and the loop does not run.
    uint64_t inv = odd;
    while (odd * inv != 1) inv *= 2 - odd * inv;
    g->inverse[order] = inv;
    g->shift[order] = shift;
  }
  for (int order = kGcFirstExtraOrder; order < kGcOrders; ++order) {
    const uint64_t s = g->objectSize[order];
    if (s >= kGcOrderTableSize) continue;
    // The extra order takes over the run of sizes that shared the order noted at s, from s
    // downwards. If 65 to 128 map to order 7, a slot size of 80 claims 65 to 80 and leaves 81 to
    // 128 alone; stopping at the change of order keeps smaller sizes in their tighter slots.
    const uint8_t noted = g->sizeLookup[s];
    for (int64_t i = static_cast<int64_t>(s); i >= 0 && g->sizeLookup[i] == noted; --i)
      g->sizeLookup[i] = static_cast<uint8_t>(order);
  }
}

void* gc_alloc_object(size_t size) {
  gc_heap_state* g = heap();
  // A zero pageSize marks a heap that is not set up, either before gc_init or after
  // gc_release_all.
  if (!g || g->pageSize == 0) return nullptr;
  if (size > kLargestRequest) {
    report_out_of_memory(size);
    return nullptr;
  }
  const int order = orderFor(g, size);
  gc_page_entry* p = g->pages[order];
  uint32_t slot;
  // A full head means that every page of the order is full, because of the list order kept by
  // takeSlot and gc_free_object.
  if (p && p->freeCount != 0) {
    slot = freeSlot(p);
  } else {
    p = alloc_page(g, order);
    if (!p) return nullptr;
    pushPage(g, order, p);
    // All slots of a new page are free, and alloc_page has already set its hint to 1, the slot
    // after this one.
    slot = 0;
  }
  takeSlot(g, order, p, slot);
  const uint64_t objectSize = g->objectSize[order];
  uint8_t* object = p->page + slot * objectSize;
  GC_UNPOISON(object, objectSize);
  memset(object, kGcAllocPoison, objectSize);
  // Only the requested bytes stay open. A request for 0 bytes still gets a distinct slot, with all
  // of it closed.
  GC_POISON(object + size, objectSize - size);
  g->bytesAllocated += objectSize;
  return object;
}

void* gc_alloc_cleared_object(size_t size) {
  void* p = gc_alloc_object(size);
  // Clears just the requested size, since the tail of the slot is poisoned.
  if (p) memset(p, 0, size);
  return p;
}

void* gc_alloc_cleared_array(size_t count, size_t size) {
  // Tests the product by division, before multiplying, so that a wrapped product cannot yield a
  // block that is too small. A zero size skips the test and avoids dividing by zero.
  if (size != 0 && count > SIZE_MAX / size) {
    report_out_of_memory(SIZE_MAX);
    return nullptr;
  }
  return gc_alloc_cleared_object(count * size);
}

// A null object acts as a plain allocation. Size 0 does not free: it fits the slot and returns the
// same address. When growing fails, null is returned and the old object is left as it was.
void* gc_realloc_object(void* object, size_t size) {
  if (!object) return gc_alloc_object(size);
  const uint64_t old = gc_object_size(object);
  if (size <= old) {
    // The new size may reach into the slot's tail, which was closed when the object was handed
    // out.
    GC_UNPOISON(object, size);
    return object;
  }
  void* grown = gc_alloc_object(size);
  if (!grown) return nullptr;
  // The heap records the slot size, not the size once requested, so the whole old slot is copied
  // and its closed tail must be opened first.
  GC_UNPOISON(object, old);
  GC_UNPOISON(grown, old);
  memcpy(grown, object, old);
  GC_POISON(static_cast<uint8_t*>(grown) + size, gc_object_size(grown) - size);
  gc_free_object(object);
  return grown;
}

// Null and addresses without a page entry are ignored. Otherwise the object must be the start of a
// slot in use, since the counters and the bitmap are adjusted without a further test.
void gc_free_object(void* object) {
  gc_heap_state* g = heap();
  if (!g || !object) return;
  gc_page_entry* p = gc_lookup_page(object);
  if (!p) return;
  const int order = p->order;
  const uint64_t objectSize = g->objectSize[order];
  // The tail may still be poisoned, so the slot is opened for the fill and closed again
  // afterwards.
  GC_UNPOISON(object, objectSize);
  memset(object, kGcFreePoison, objectSize);
  GC_POISON(object, objectSize);
  g->bytesAllocated -= objectSize;
  const uint32_t slot = slotIndex(g, p, object);
  p->inUse[slot / 64] &= ~(uint64_t{1} << (slot % 64));
  // Only a page that was full can be out of place now. If the page before it is full, it moves to
  // the head; otherwise those ahead have free slots and it may stay. Its hint had run past the
  // last slot or become stale, so it is pointed at the slot just freed.
  if (p->freeCount++ == 0) {
    if (p->previous && p->previous->freeCount == 0) {
      unlinkPage(g, order, p);
      pushPage(g, order, p);
    }
    p->nextFreeHint = static_cast<uint16_t>(slot);
  }
}

// Gives the size of the slot, which may exceed the size requested: 70 bytes in an 80-byte slot
// report 80. An unknown address gives 0.
uint64_t gc_object_size(const void* object) {
  gc_heap_state* g = heap();
  gc_page_entry* p = gc_lookup_page(object);
  return g && p ? g->objectSize[p->order] : 0;
}

// The table is filled only for the page where an entry begins, so an object spanning several pages
// is to be looked up by its start.
gc_page_entry* gc_lookup_page(const void* address) {
  gc_heap_state* g = heap();
  if (!g || !address) return nullptr;
  gc_page_entry** slot = pageTableSlot(g, reinterpret_cast<uintptr_t>(address), false);
  return slot ? *slot : nullptr;
}

void gc_release_all() {
  gc_heap_state* g = heap();
  if (!g) return;
  // The page lists own the records; the page table merely points at them, so its tables are freed
  // below without following their entries.
  for (int order = 0; order < kGcOrders; ++order) {
    for (gc_page_entry* p = g->pages[order]; p;) {
      gc_page_entry* next = p->next;
      compiler_xfree(p);
      p = next;
    }
  }
  for (gc_page_directory* d = g->directories; d;) {
    gc_page_directory* next = d->next;
    for (gc_page_entry** table : d->tables) compiler_xfree(table);
    compiler_xfree(d);
    d = next;
  }
  for (gc_page_entry* p = g->freePages; p;) {
    gc_page_entry* next = p->next;
    compiler_xfree(p);
    p = next;
  }
  for (gc_page_group* group = g->groups; group;) {
    // The group record lies inside the allocation it describes, so its fields must be read before
    // that memory is freed.
    gc_page_group* next = group->next;
    void* allocation = group->allocation;
    // The block goes back to the general allocator, which must not receive memory that is still
    // marked closed.
    GC_UNPOISON(allocation, group->size);
    compiler_xfree(allocation);
    group = next;
  }
  memset(g->pages, 0, sizeof g->pages);
  memset(g->lastPage, 0, sizeof g->lastPage);
  g->directories = nullptr;
  // From here on gc_alloc_object returns null until gc_init runs again.
  g->pageSize = 0;
  g->lgPageSize = 0;
  g->bytesAllocated = 0;
  g->bytesMapped = 0;
  g->freePages = nullptr;
  g->groups = nullptr;
}

size_t gc_page_size() { return kGcPageSize; }

void gc_driver_init_hook() {}
void gc_report_common_statistics() {}

void gc_report_statistics() {
  gc_heap_state* g = heap();
  if (!g) return;
  // Groups that never handed out a page go back first (none, in practice).
  for (gc_page_entry** link = &g->freePages; *link;) {
    gc_page_entry* p = *link;
    if (p->group->inUseMask == 0) {
      *link = p->next;
      compiler_xfree(p);
    } else {
      link = &p->next;
    }
  }
  for (gc_page_group** link = &g->groups; *link;) {
    gc_page_group* group = *link;
    if (group->inUseMask == 0) {
      *link = group->next;
      g->bytesMapped -= group->size;
      GC_UNPOISON(group->allocation, group->size);
      compiler_xfree(group->allocation);
    } else {
      link = &group->next;
    }
  }
  fprintf(stderr, "Memory still allocated at the end of the compilation process\n");
  fprintf(stderr, "%-5s %10s  %10s  %10s\n", "Size", "Allocated", "Used", "Overhead");
  uint64_t totalOverhead = 0;
  unsigned long n[3];
  char u[3];
  for (int order = 0; order < kGcOrders; ++order) {
    if (!g->pages[order]) continue;
    const uint64_t size = g->objectSize[order];
    uint64_t allocated = 0, used = 0, overhead = 0;
    for (const gc_page_entry* p = g->pages[order]; p; p = p->next) {
      // The slot count is recomputed from the bytes of the entry: a 4096-byte page of 80-byte
      // slots has 51, and with 11 free the used figure is 40 * 80 = 3200.
      const uint64_t slots = p->bytes / size;
      allocated += p->bytes;
      used += size * (slots - p->freeCount);
      overhead += offsetof(gc_page_entry, inUse) + (slots / 64 + 1) * sizeof(uint64_t);
    }
    totalOverhead += overhead;
    scaled(allocated, &n[0], &u[0]);
    scaled(used, &n[1], &u[1]);
    scaled(overhead, &n[2], &u[2]);
    fprintf(stderr, "%-5lu %10lu%c %10lu%c %10lu%c\n", static_cast<unsigned long>(size), n[0], u[0],
            n[1], u[1], n[2], u[2]);
  }
  // The total of allocated memory counts whole groups, including spare pages and alignment slack,
  // so it can exceed the sum of the rows.
  scaled(g->bytesMapped, &n[0], &u[0]);
  scaled(g->bytesAllocated, &n[1], &u[1]);
  scaled(totalOverhead, &n[2], &u[2]);
  fprintf(stderr, "%-5s %10lu%c %10lu%c %10lu%c\n", "Total", n[0], u[0], n[1], u[1], n[2], u[2]);
}
