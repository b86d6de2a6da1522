// Slot pools: small records in pages of video memory, named {page, slot}.
#include <cstring>

#include "hwlayer/device_setup.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kPagesCapacity = 16;
constexpr uint32_t kSlotRecordBytes = 8;
constexpr int32_t kPageMemoryKind = 4;
constexpr uint8_t kPageAllocationFlags = 10;

// In mode 1 pages are mapped only while a slot is accessed.
bool mapOnAccess(const HwDevice* device) { return device->options.Q7GDW_DefaultPoolSettings == 1; }

// A new pooled list hands out its last record first; its free ring runs
// through every record in order, so starting the ring at record 0 hands the
// records out in index order.
PooledList* newList(uint32_t recordSize, uint32_t count) {
  PooledList* list = __glQ7PoolListCreate(recordSize, count);
  if (list) list->firstFree = 0;
  return list;
}

// A page in use (it has memory), or null.
CilPoolPage* pageOf(CilSlotPool* pool, uint32_t page) {
  // The index is checked against the list's capacity before the record is looked up. A page whose
  // set-up failed has a null slots list and is refused as well.
  if (!pool || page >= pool->pages->capacity) return nullptr;
  auto* p = static_cast<CilPoolPage*>(__glQ7PoolListItem(pool->pages, int32_t(page)));
  return p->slots && p->memory.allocation ? p : nullptr;
}

bool slotInRange(const CilSlotPool* pool, uint32_t slot) { return slot < pool->slotsPerPage; }

// Takes a record from the page's free ring and links it into the ring of used ones, then remembers
// the page so that the next search starts there. The outputs are untouched on failure.
uint32_t takeSlot(CilSlotPool* pool, int32_t index, CilPoolPage* page, uint32_t* pageOut,
                  uint32_t* slotOut) {
  const int32_t slot = __glQ7PoolListAlloc(page->slots);
  if (slot < 0) return kStatusOutOfMemory;
  __glQ7PoolListInsert(page->slots, slot, 1);
  pool->currentPage = index;
  *pageOut = uint32_t(index);
  *slotOut = uint32_t(slot);
  return 0;
}

void unmapPage(HwDevice* device, CilPoolPage* page) {
  // Clearing the pointer afterwards makes a second call harmless, so callers need not know whether
  // the page is mapped.
  if (!page->mapping) return;
  MmUnlockRequest unlock = {1, &page->memory.allocation};
  mmUnlockResource(device, &unlock);
  page->mapping = nullptr;
}

}  // namespace

// Makes only the bookkeeping; video memory comes page by page from cilAllocPoolSlot. More slots
// than bytes are refused, as slotBytes would be 0 and all slots would share one offset.
CilSlotPool* cilCreateSlotPool(HwDevice*, uint32_t pageBytes, uint32_t slotsPerPage) {
  if (pageBytes == 0 || slotsPerPage == 0 || slotsPerPage > pageBytes) return nullptr;
  CilSlotPool* pool = nullptr;
  if (osAllocMemT(&pool, kTagDQ7) != kOsMemOk) return nullptr;
  pool->pages = newList(sizeof(CilPoolPage), kPagesCapacity);
  if (!pool->pages) {
    osFreeMem(pool);
    return nullptr;
  }
  pool->pageBytes = pageBytes;
  pool->slotsPerPage = slotsPerPage;
  // The division rounds down: 4096 bytes in 3 slots gives 1365 each and leaves the last byte
  // unused.
  pool->slotBytes = pageBytes / slotsPerPage;
  pool->currentPage = -1;
  return pool;
}

uint32_t cilAllocPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t* pageOut,
                          uint32_t* slotOut, uint32_t allocationType) {
  if (!pool || !pageOut || !slotOut) return kStatusFailure;
  PooledList* pages = pool->pages;

  // The first page with room, in ring order from where the last slot came.
  const int32_t start = pool->currentPage != -1 ? pool->currentPage : __glQ7PoolListFirst(pages);
  // A start of -1 means the ring has no page yet, as on the first allocation.
  if (start != -1) {
    int32_t i = start;
    // The test sits at the end because the start page itself must be tried, and in a ring of one
    // page the next page is the start again.
    do {
      auto* page = static_cast<CilPoolPage*>(__glQ7PoolListItem(pages, i));
      if (page->memory.allocation && __glQ7PoolListCount(page->slots) < pool->slotsPerPage)
        return takeSlot(pool, i, page, pageOut, slotOut);
      i = __glQ7PoolListNext(pages, i);
    } while (i != start);
  }

  // Every page is full: a new one joins the ring. When it gets no memory or
  // no mapping it leaves the ring again, so no slot ever comes from it.
  const int32_t index = __glQ7PoolListAlloc(pages);
  if (index < 0) return kStatusOutOfMemory;
  __glQ7PoolListInsert(pages, index, 1);
  auto* page = static_cast<CilPoolPage*>(__glQ7PoolListItem(pages, index));
  bool ok = (page->slots = newList(kSlotRecordBytes, pool->slotsPerPage)) != nullptr;
  if (ok) {
    MmResourceRequest request = {};
    request.size = pool->pageBytes;
    request.flags = kPageAllocationFlags;
    request.placementHint = kPageMemoryKind;
    request.explicitKind = allocationType;
    request.memory = &page->memory;
    ok = mmAllocResource(device, &request) == 0 && page->memory.allocation;
  }
  // Outside mode 1 a page is mapped here and stays so until the pool is destroyed, so
  // cilMapPoolSlot finds the mapping ready.
  if (ok && !mapOnAccess(device)) {
    MmLockRequest lock = {};
    lock.allocation = page->memory.allocation;
    // A lock that succeeds but yields no address also counts as failure.
    ok = int32_t(mmLockResource(device, &lock)) >= 0 && lock.mappedAddress;
    page->mapping = lock.mappedAddress;
  }
  // This undoes whatever part of the set-up was reached. The unlock precedes the free, and the
  // null slots pointer makes pageOf refuse the index from then on.
  if (!ok) {
    unmapPage(device, page);
    mmFreeResource(device, &page->memory);
    __glQ7PoolListDestroy(page->slots);
    page->slots = nullptr;
    __glQ7PoolListFree(pages, index);
    if (pool->currentPage == index) pool->currentPage = -1;
    return kStatusOutOfMemory;
  }
  return takeSlot(pool, index, page, pageOut, slotOut);
}

// Only the slot goes back to its page. The page keeps its memory even when its last slot is
// released, and cilAllocPoolSlot can fill it again.
void cilReleasePoolSlot(HwDevice*, CilSlotPool* pool, uint32_t page, uint32_t slot) {
  CilPoolPage* p = pageOf(pool, page);
  if (!p || !slotInRange(pool, slot) || __glQ7PoolListCount(p->slots) == 0) return;
  __glQ7PoolListFree(p->slots, int32_t(slot));
}

uint32_t cilGetPoolSlotAddress(HwDevice*, CilSlotPool* pool, uint32_t page, uint32_t slot,
                               MmMemoryFields** resourceOut, uint32_t* offsetOut) {
  CilPoolPage* p = pageOf(pool, page);
  if (!p || !slotInRange(pool, slot)) return kStatusFailure;
  // The pointer leads into the pool's own page record, so it must not be used after
  // cilDestroySlotPool. Either output may be null if the caller doesn't want it.
  if (resourceOut) *resourceOut = &p->memory;
  if (offsetOut) *offsetOut = slot * pool->slotBytes;
  return 0;
}

uint32_t cilMapPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t slot,
                        void** pointerOut) {
  CilPoolPage* p = pageOf(pool, page);
  if (!p || !slotInRange(pool, slot)) {
    if (pointerOut) *pointerOut = nullptr;
    return kStatusFailure;
  }
  uint32_t status = 0;
  // The whole page is mapped at once, so a second slot on a mapped page needs no further lock. If
  // the lock fails, the caller gets its status and a null pointer.
  if (!p->mapping) {
    MmLockRequest lock = {};
    lock.allocation = p->memory.allocation;
    status = mmLockResource(device, &lock);
    if (int32_t(status) >= 0) p->mapping = lock.mappedAddress;
  }
  if (pointerOut)
    *pointerOut = p->mapping ? static_cast<uint8_t*>(p->mapping) + slot * pool->slotBytes : nullptr;
  return status;
}

// In mode 1 this ends the mapping of the whole page, so pointers to other slots on that page
// become invalid too. In other modes neither the page nor the caller's pointer is changed.
void cilUnmapPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t,
                      void** pointerOut) {
  if (!mapOnAccess(device)) return;
  if (CilPoolPage* p = pageOf(pool, page)) unmapPage(device, p);
  if (pointerOut) *pointerOut = nullptr;
}

void cilDestroySlotPool(HwDevice* device, CilSlotPool* pool) {
  if (!pool) return;
  PooledList* pages = pool->pages;
  const int32_t first = __glQ7PoolListFirst(pages);
  if (first != -1) {
    int32_t i = first;
    do {
      auto* page = static_cast<CilPoolPage*>(__glQ7PoolListItem(pages, i));
      unmapPage(device, page);
      mmFreeResource(device, &page->memory);
      __glQ7PoolListDestroy(page->slots);
      page->slots = nullptr;
      // The page's memory and slot list are gone by now, but its record still belongs to the page
      // list, so the next index can be read. For that reason the list itself is destroyed only
      // after the loop.
      i = __glQ7PoolListNext(pages, i);
    } while (i != first);
  }
  __glQ7PoolListDestroy(pages);
  osFreeMem(pool);
}
