// The pooled list: fixed-size records in one array, addressed by index, each
// in the circular free ring or the circular used ring (or alone between
// allocation and insertion). Records are linked by index so the array can move
// when it grows.
#include <cstring>

#include "platform/containers.h"

namespace {

inline PooledListLinks& links(const PooledList* list, int32_t index) {
  return *reinterpret_cast<PooledListLinks*>(list->records + size_t(uint32_t(index)) * list->recordSize);
}

// Takes the record out of whatever ring holds it and leaves it alone.
void unlinkRecord(PooledList* list, int32_t r) {
  PooledListLinks& l = links(list, r);
  links(list, l.prev).next = l.next;
  links(list, l.next).prev = l.prev;
  l.prev = r;
  l.next = r;
}

// Links a lone record in just before `head`.
void linkBefore(PooledList* list, int32_t head, int32_t r) {
  PooledListLinks& h = links(list, head);
  PooledListLinks& l = links(list, r);
  l.next = head;
  l.prev = h.prev;
  links(list, h.prev).next = r;
  h.prev = r;
}

}  // namespace

PooledList* __glQ7PoolListCreate(uint32_t recordSize, uint32_t count) {
  if (count == 0 || recordSize < sizeof(PooledListLinks)) return nullptr;
  PooledList* list = nullptr;
  if (osAllocMem(sizeof(PooledList), kTagDQ7, reinterpret_cast<void**>(&list)) != kOsMemOk) return nullptr;
  list->recordSize = recordSize;
  list->firstFree = -1;
  list->firstUsed = -1;
  if (__glQ7PoolListGrow(list, count) != kStatusSuccess) {
    osFreeMem(list);
    return nullptr;
  }
  return list;
}

void __glQ7PoolListDestroy(PooledList* list) {
  if (!list) return;
  osFreeMem(list->records);
  osFreeMem(list);
}

void* __glQ7PoolListItem(PooledList* list, int32_t index) { return &links(list, index); }

uint32_t __glQ7PoolListGrow(PooledList* list, uint32_t n) {
  const uint32_t c = list->capacity;
  // Pooled lists only grow; a smaller or equal count leaves the list as it is.
  if (n <= c) return kStatusSuccess;
  // Indices are signed 32-bit and the OS layer takes 32-bit sizes.
  const uint64_t bytes = uint64_t(n) * list->recordSize;
  if (n > uint32_t(INT32_MAX) || bytes > UINT32_MAX) return kStatusOutOfMemory;
  uint8_t* records = nullptr;
  if (osAllocMem(uint32_t(bytes), kTagDQ7, reinterpret_cast<void**>(&records)) != kOsMemOk)
    return kStatusOutOfMemory;
  // New memory is zero-filled, so records c .. n-1 start zeroed.
  if (c) memcpy(records, list->records, size_t(c) * list->recordSize);
  osFreeMem(list->records);
  list->records = records;

  const int32_t first = int32_t(c), last = int32_t(n - 1);
  for (int32_t j = first; j < last; ++j) {
    links(list, j).next = j + 1;
    links(list, j + 1).prev = j;
  }
  const int32_t f = list->firstFree;
  if (f == -1) {
    // The new records form the whole free ring, headed by the last of them.
    links(list, first).prev = last;
    links(list, last).next = first;
    list->firstFree = last;
  } else {
    // The new chain goes in just before the head of the free ring.
    const int32_t p = links(list, f).prev;
    links(list, p).next = first;
    links(list, first).prev = p;
    links(list, f).prev = last;
    links(list, last).next = f;
  }
  list->capacity = n;
  return kStatusSuccess;
}

int32_t __glQ7PoolListAlloc(PooledList* list) {
  if (list->firstFree == -1) {
    if (uint64_t(list->capacity) * 2 > uint32_t(INT32_MAX) ||
        __glQ7PoolListGrow(list, list->capacity * 2) != kStatusSuccess)
      return -1;
  }
  const int32_t r = list->firstFree;
  PooledListLinks& l = links(list, r);
  if (l.next == r) {
    list->firstFree = -1;
  } else {
    list->firstFree = l.next;
    unlinkRecord(list, r);
  }
  memset(&l, 0, list->recordSize);
  l.prev = r;
  l.next = r;
  return r;
}

void __glQ7PoolListInsert(PooledList* list, int32_t index, uint32_t atTail) {
  if (list->firstUsed == -1) {
    links(list, index).prev = index;
    links(list, index).next = index;
    list->firstUsed = index;
  } else {
    // Just before the head is the tail of the ring.
    linkBefore(list, list->firstUsed, index);
    if (!atTail) list->firstUsed = index;
  }
  list->used += 1;
}

void __glQ7PoolListInsertAfter(PooledList* list, int32_t a, int32_t b) {
  PooledListLinks& lb = links(list, b);
  PooledListLinks& la = links(list, a);
  la.prev = b;
  la.next = lb.next;
  links(list, lb.next).prev = a;
  lb.next = a;
  list->used += 1;
}

int32_t __glQ7PoolListFree(PooledList* list, int32_t r) {
  PooledListLinks& l = links(list, r);
  if (l.prev == r && l.next == r) {
    list->firstUsed = -1;
  } else {
    if (list->firstUsed == r) list->firstUsed = l.next;
    unlinkRecord(list, r);
  }
  list->used -= 1;
  // Last freed, first reused: r becomes the head of the free ring.
  if (list->firstFree != -1) linkBefore(list, list->firstFree, r);
  list->firstFree = r;
  return list->firstUsed;
}

void __glQ7PoolListClear(PooledList* list) {
  while (list->firstUsed != -1) __glQ7PoolListFree(list, list->firstUsed);
}

int32_t __glQ7PoolListFirst(const PooledList* list) { return list->firstUsed; }

int32_t __glQ7PoolListNext(const PooledList* list, int32_t index) { return links(list, index).next; }

uint32_t __glQ7PoolListCount(const PooledList* list) { return list->used; }

int32_t __glQ7PoolListReserve(PooledList* list, int32_t index) {
  if (uint32_t(index) >= list->capacity) return -1;
  // A record at the head of the free ring hands the head on first, so the
  // free ring never names a record that has moved to the used ring.
  if (list->firstFree == index) {
    const int32_t next = links(list, index).next;
    list->firstFree = next == index ? -1 : next;
  }
  unlinkRecord(list, index);
  __glQ7PoolListInsert(list, index, 0);
  return index;
}

int32_t __glQ7PoolListFind(const PooledList* list, const void* data) {
  const int32_t head = list->firstUsed;
  if (head == -1) return -1;
  const size_t dataSize = list->recordSize - sizeof(PooledListLinks);
  int32_t r = head;
  do {
    if (memcmp(&links(list, r) + 1, data, dataSize) == 0) return r;
    r = links(list, r).next;
  } while (r != head);
  return -1;
}
