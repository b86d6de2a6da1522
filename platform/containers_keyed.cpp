// The keyed array: records in a power-of-two slot table, found through bucket
// chains by the CRC-32 of their key block. The top bits of the CRC choose the
// bucket. Each slot keeps a copy of its key, so two keys with one CRC get two
// records.
#include <cstring>

#include "platform/containers.h"

namespace {

// Bytes of one slot with its record and its key copy.
inline uint64_t slotBytes(const KeyedArray* a) {
  return uint64_t(sizeof(KeyedArraySlot)) + a->recordSize + a->keySize;
}

inline uint32_t bucketOf(const KeyedArray* a, uint32_t crc) {
  return a->bucketShift ? crc >> (32 - a->bucketShift) : 0;
}

inline uint8_t* keyAt(const KeyedArray* a, uint32_t slot) { return a->keys + size_t(slot) * a->keySize; }

void enter(KeyedArray* a) {
  if (a->lock) mmEnterLock(a->lock);
}
void leave(KeyedArray* a) {
  if (a->lock) mmLeaveLock(a->lock);
}

// Chains slots first .. last - 1 as free slots, the last of them ending the chain.
void chainFree(KeyedArray* a, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i + 1 < last; ++i) a->slots[i].link = (i + 1) | kKeyedArrayFreeBit;
  a->slots[last - 1].link = kKeyedArrayNone;
  a->firstFree = first;
}

void setTable(KeyedArray* a, uint8_t* block, uint32_t capacity) {
  a->slots = reinterpret_cast<KeyedArraySlot*>(block);
  a->records = block + size_t(capacity) * sizeof(KeyedArraySlot);
  a->keys = a->records + size_t(capacity) * a->recordSize;
  a->capacity = capacity;
}

void freeTable(KeyedArray* a) {
  osFreeMem(a->slots);
  a->slots = nullptr;
  a->records = nullptr;
  a->keys = nullptr;
  a->capacity = 0;
  a->firstFree = kKeyedArrayNone;
}

uint8_t* allocTable(const KeyedArray* a, uint32_t capacity) {
  const uint64_t bytes = slotBytes(a) * capacity;
  if (capacity == 0 || bytes > UINT32_MAX) return nullptr;
  void* block = nullptr;
  if (osAllocMem(uint32_t(bytes), kTagDQ7, &block) != kOsMemOk) return nullptr;
  return static_cast<uint8_t*>(block);
}

// Doubles the slot table (or creates one of one slot); 1 on success, 0 with
// the array unchanged when the allocation fails.
uint32_t growTable(KeyedArray* a) {
  if (!a->slots) {
    uint8_t* block = allocTable(a, 1);
    if (!block) return 0;
    setTable(a, block, 1);
    chainFree(a, 0, 1);
    return 1;
  }
  const uint32_t c = a->capacity;
  if (c > UINT32_MAX / 2) return 0;
  uint8_t* block = allocTable(a, 2 * c);
  if (!block) return 0;
  KeyedArraySlot* oldSlots = a->slots;
  const uint8_t* oldRecords = a->records;
  const uint8_t* oldKeys = a->keys;
  setTable(a, block, 2 * c);
  memcpy(a->slots, oldSlots, size_t(c) * sizeof(KeyedArraySlot));
  memcpy(a->records, oldRecords, size_t(c) * a->recordSize);
  memcpy(a->keys, oldKeys, size_t(c) * a->keySize);
  osFreeMem(oldSlots);
  chainFree(a, c, 2 * c);
  return 1;
}

}  // namespace

KeyedArray* __glQ7ArrayCreate(uint32_t recordSize, uint32_t keySize, uint32_t bucketHint,
                              uint32_t capacityHint, uint32_t flags) {
  const uint32_t shift = __glQ7CeilLog2(bucketHint);
  const uint32_t capLog = __glQ7CeilLog2(capacityHint);
  // The bucket heads share the header's block; both counts must stay in range.
  if (shift > 28 || capLog > 31) return nullptr;
  const uint32_t bucketCount = 1u << shift;

  KeyedArray* a = nullptr;
  if (osAllocMem(uint32_t(sizeof(KeyedArray) + sizeof(uint32_t) * bucketCount), kTagDQ7,
                 reinterpret_cast<void**>(&a)) != kOsMemOk)
    return nullptr;
  a->recordSize = recordSize;
  a->keySize = keySize;
  a->hashedKeySize = keySize;
  a->bucketCount = bucketCount;
  a->used = 0;
  a->flags = flags;
  a->buckets = reinterpret_cast<uint32_t*>(a + 1);

  const uint32_t capacity = 1u << capLog;
  uint8_t* block = allocTable(a, capacity);
  if (!block) {
    osFreeMem(a);
    return nullptr;
  }
  setTable(a, block, capacity);
  a->bucketShift = shift;
  for (uint32_t b = 0; b < bucketCount; ++b) a->buckets[b] = kKeyedArrayChainEnd;
  chainFree(a, 0, capacity);

  if (flags & kKeyedArrayHasLock) {
    osEnsureUserObject(&a->lock);
    if (!a->lock) {
      osFreeMem(a->slots);
      osFreeMem(a);
      return nullptr;
    }
  }
  return a;
}

void __glQ7ArrayDestroy(KeyedArray* array) {
  if (!array) return;
  osFreeUserMem(array->lock);
  osFreeMem(array->slots);
  osFreeMem(array);
}

uint32_t __glQ7ArrayLookup(KeyedArray* a, const void* key, uint32_t* index) {
  // The lock is left held for the caller (released by __glQ7ArrayUnlock).
  enter(a);
  *index = 0;
  const uint32_t h = __glQ7Crc32(key, a->hashedKeySize);
  const uint32_t bucket = bucketOf(a, h);

  uint32_t last = kKeyedArrayChainEnd;
  if (a->slots) {
    for (uint32_t s = a->buckets[bucket]; s != kKeyedArrayChainEnd; s = a->slots[s].link) {
      if (a->slots[s].keyCrc == h && memcmp(keyAt(a, s), key, a->hashedKeySize) == 0) {
        *index = s;
        return kKeyedArrayFound;
      }
      last = s;
    }
  }

  if (a->used >= a->capacity || !a->slots) {
    const uint32_t limit = (a->flags & kKeyedArrayLimit4) ? 4 : (a->flags & kKeyedArrayLimit24) ? 24 : 1024;
    if (a->used < limit || (a->flags & kKeyedArrayAlwaysGrow)) {
      // Nothing was inserted: answered like a full array, never as an insertion.
      if (!growTable(a)) return kKeyedArrayFull;
    } else if (a->flags & kKeyedArrayRefuseWhenFull) {
      return kKeyedArrayFull;
    } else {
      // Evict everything but slot 0; only slot 0 can remain in a chain.
      for (uint32_t s = a->used - 1; s >= 1; --s) __glQ7ArrayRemove(a, s, 1);
      last = a->buckets[bucket];
    }
  }

  const uint32_t c = a->firstFree;
  if (last == kKeyedArrayChainEnd)
    a->buckets[bucket] = c;
  else
    a->slots[last].link = c;
  const uint32_t link = a->slots[c].link;
  a->firstFree = link == kKeyedArrayNone ? kKeyedArrayNone : link & ~kKeyedArrayFreeBit;
  a->slots[c] = {h, kKeyedArrayChainEnd};
  memset(a->records + size_t(c) * a->recordSize, 0, a->recordSize);
  memset(keyAt(a, c), 0, a->keySize);
  memcpy(keyAt(a, c), key, a->hashedKeySize);
  a->used += 1;
  *index = c;
  return kKeyedArrayInserted;
}

uint32_t __glQ7ArrayRemove(KeyedArray* a, uint32_t n, uint32_t useLock) {
  const bool locked = useLock && a->lock;
  if (locked) mmEnterLock(a->lock);
  uint32_t result = 0;
  if (n < a->capacity) {
    uint32_t* prevLink = &a->buckets[bucketOf(a, a->slots[n].keyCrc)];
    while (*prevLink != kKeyedArrayChainEnd && *prevLink != n) prevLink = &a->slots[*prevLink].link;
    if (*prevLink == n) {
      *prevLink = a->slots[n].link;
      a->slots[n].link = a->firstFree | kKeyedArrayFreeBit;
      a->firstFree = n;
      a->used -= 1;
      if (a->used == 0) freeTable(a);
      result = 1;
    }
  }
  if (locked) mmLeaveLock(a->lock);
  return result;
}

void* __glQ7ArrayElement(KeyedArray* array, uint32_t index) {
  return array->records + size_t(index) * array->recordSize;
}

uint32_t __glQ7ArrayCount(const KeyedArray* array) { return array->used; }

uint32_t __glQ7ArrayKeyAt(const KeyedArray* array, uint32_t index) {
  // Covers index -1 and any index outside the slot table.
  if (index >= array->capacity) return kKeyedArrayNone;
  return array->slots[index].keyCrc;
}

void __glQ7ArrayUnlock(KeyedArray* array) { leave(array); }

void __glQ7ArrayReset(KeyedArray* a, uint32_t useLock) {
  const bool locked = useLock && a->lock;
  if (locked) mmEnterLock(a->lock);
  for (uint32_t b = 0; b < a->bucketCount; ++b) a->buckets[b] = kKeyedArrayChainEnd;
  freeTable(a);
  a->used = 0;
  if (locked) mmLeaveLock(a->lock);
}

void __glQ7ArraySetKeySize(KeyedArray* array, uint32_t size) {
  // Each slot keeps keySize bytes of its key, so the hashed part cannot be longer.
  if (size <= array->keySize) array->hashedKeySize = size;
}
