// The driver's small containers: the pooled list (records addressed by index,
// linked into a free ring and a used ring through their first two words), the
// intrusive circular lists, and the keyed array (a hash table keyed by the
// CRC-32 of a fixed-size key block). Beside them: CRC-32, a power-of-two test
// and a ceiling log2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os.h"

// ---- arithmetic -------------------------------------------------------------

// CRC-32 of IEEE 802.3 (the zlib crc32); 0 for a length of 0.
uint32_t __glQ7Crc32(const void* data, uint32_t length);
// True when v & (v - 1) is 0, so also for 0.
bool __glQ7IsPowerOfTwo(uint32_t v);
// 0 for 0 and 1, otherwise the smallest k with 2^k >= v.
uint32_t __glQ7CeilLog2(uint32_t v);

// ---- pooled list ------------------------------------------------------------

// Every record starts with these two links (record indices).
struct PooledListLinks {
  int32_t prev;
  int32_t next;
};
static_assert(sizeof(PooledListLinks) == 8);

struct PooledList {
  uint8_t* records;    // capacity * recordSize bytes
  uint32_t capacity;   // records in the array
  uint32_t recordSize; // bytes per record, links included (at least 8)
  uint32_t used;       // records in the used ring
  int32_t firstFree;   // head of the free ring, -1 when empty
  int32_t firstUsed;   // head of the used ring, -1 when empty
};
static_assert(offsetof(PooledList, records) == 0);
static_assert(offsetof(PooledList, capacity) == 8);
static_assert(offsetof(PooledList, recordSize) == 12);
static_assert(offsetof(PooledList, used) == 16);
static_assert(offsetof(PooledList, firstFree) == 20);
static_assert(offsetof(PooledList, firstUsed) == 24);

PooledList* __glQ7PoolListCreate(uint32_t recordSize, uint32_t count);
void __glQ7PoolListDestroy(PooledList* list);
void* __glQ7PoolListItem(PooledList* list, int32_t index);
uint32_t __glQ7PoolListGrow(PooledList* list, uint32_t count);
int32_t __glQ7PoolListAlloc(PooledList* list);
void __glQ7PoolListInsert(PooledList* list, int32_t index, uint32_t atTail);
void __glQ7PoolListInsertAfter(PooledList* list, int32_t a, int32_t b);
int32_t __glQ7PoolListFree(PooledList* list, int32_t index);
void __glQ7PoolListClear(PooledList* list);
int32_t __glQ7PoolListFirst(const PooledList* list);
int32_t __glQ7PoolListNext(const PooledList* list, int32_t index);
uint32_t __glQ7PoolListCount(const PooledList* list);
int32_t __glQ7PoolListReserve(PooledList* list, int32_t index);
int32_t __glQ7PoolListFind(const PooledList* list, const void* data);

// ---- intrusive lists --------------------------------------------------------

// The first two words of a listed record; a detached node points to itself.
// A list head has the same shape.
struct IntrusiveListNode {
  IntrusiveListNode* next;
  IntrusiveListNode* prev;
};
static_assert(offsetof(IntrusiveListNode, next) == 0);
static_assert(offsetof(IntrusiveListNode, prev) == 8);

void __glQ7ListUnlink(IntrusiveListNode* node);
void __glQ7ListInsertBefore(IntrusiveListNode* a, IntrusiveListNode* b);
void __glQ7ListInsertAfter(IntrusiveListNode* a, IntrusiveListNode* b);

// ---- keyed array ------------------------------------------------------------

inline constexpr uint32_t kKeyedArrayAlwaysGrow = 1u << 0;
inline constexpr uint32_t kKeyedArrayRefuseWhenFull = 1u << 1;
inline constexpr uint32_t kKeyedArrayHasLock = 1u << 2;
inline constexpr uint32_t kKeyedArrayLimit4 = 1u << 3;
inline constexpr uint32_t kKeyedArrayLimit24 = 1u << 4;

inline constexpr uint32_t kKeyedArrayChainEnd = 0x7FFFFFFFu;  // empty bucket / end of chain
inline constexpr uint32_t kKeyedArrayFreeBit = 0x80000000u;   // link of a free slot
inline constexpr uint32_t kKeyedArrayNone = 0xFFFFFFFFu;      // no free slot / last free slot

struct KeyedArraySlot {
  uint32_t keyCrc;
  uint32_t link;
};
static_assert(sizeof(KeyedArraySlot) == 8);

// One block holds the header and the bucket heads; a second block holds the
// slot table, the records right behind it, and behind those a copy of each
// slot's key (so that equal CRCs of different keys are told apart).
struct KeyedArray {
  uint32_t recordSize;
  uint32_t keySize;
  uint32_t hashedKeySize;  // bytes the CRC covers and the key comparison reads
  uint32_t bucketCount;
  uint32_t capacity;       // 0 while no slot table exists
  uint32_t used;
  uint32_t bucketShift;
  uint32_t flags;
  uint32_t firstFree;      // kKeyedArrayNone when empty
  uint32_t* buckets;
  KeyedArraySlot* slots;
  uint8_t* records;
  OsUserObject* lock;
  uint8_t* keys;           // capacity * keySize bytes behind the records
};
static_assert(offsetof(KeyedArray, recordSize) == 0);
static_assert(offsetof(KeyedArray, keySize) == 4);
static_assert(offsetof(KeyedArray, hashedKeySize) == 8);
static_assert(offsetof(KeyedArray, bucketCount) == 12);
static_assert(offsetof(KeyedArray, capacity) == 16);
static_assert(offsetof(KeyedArray, used) == 20);
static_assert(offsetof(KeyedArray, bucketShift) == 24);
static_assert(offsetof(KeyedArray, flags) == 28);
static_assert(offsetof(KeyedArray, firstFree) == 32);
static_assert(offsetof(KeyedArray, buckets) == 40);
static_assert(offsetof(KeyedArray, slots) == 48);
static_assert(offsetof(KeyedArray, records) == 56);
static_assert(offsetof(KeyedArray, lock) == 64);
static_assert(offsetof(KeyedArray, keys) == 72);

// Results of __glQ7ArrayLookup: found (index of the record), inserted (index
// of a new zeroed record for the caller to fill), or nothing inserted and
// index 0 (full with kKeyedArrayRefuseWhenFull, or the slot table could not
// grow). The enter hook of the lock is called and left held.
inline constexpr uint32_t kKeyedArrayInserted = 0;
inline constexpr uint32_t kKeyedArrayFound = 1;
inline constexpr uint32_t kKeyedArrayFull = 2;

KeyedArray* __glQ7ArrayCreate(uint32_t recordSize, uint32_t keySize, uint32_t bucketHint,
                              uint32_t capacityHint, uint32_t flags);
void __glQ7ArrayDestroy(KeyedArray* array);
uint32_t __glQ7ArrayLookup(KeyedArray* array, const void* key, uint32_t* index);
uint32_t __glQ7ArrayRemove(KeyedArray* array, uint32_t index, uint32_t useLock);
void* __glQ7ArrayElement(KeyedArray* array, uint32_t index);
uint32_t __glQ7ArrayCount(const KeyedArray* array);
uint32_t __glQ7ArrayKeyAt(const KeyedArray* array, uint32_t index);
void __glQ7ArrayUnlock(KeyedArray* array);
void __glQ7ArrayReset(KeyedArray* array, uint32_t useLock);
void __glQ7ArraySetKeySize(KeyedArray* array, uint32_t size);
