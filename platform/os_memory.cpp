// Tagged zero-filled memory of the OS layer, the growable array and the lock
// object allocator.
#include <cstdlib>
#include <cstring>

#include "platform/os.h"

uint32_t osAllocMem(uint32_t size, uint32_t, void** result) {
  if (size == 0) {
    osDbgPrint(1, "CIL_OS: Invalid SizeInBytes passed to osAllocMem\r\n");
    return kOsMemInvalidSize;
  }
  *result = calloc(size, 1);
  return *result ? kOsMemOk : kOsMemExhausted;
}

uint32_t osAllocUserMem(uint32_t size, uint32_t, void** result) {
  if (size == 0) {
    osDbgPrint(1, "CIL_OS: Invalid SizeInBytes passed to osAllocUserMem\r\n");
    return kOsMemInvalidSize;
  }
  *result = calloc(size, 1);
  return *result ? kOsMemOk : kOsMemExhausted;
}

uint32_t osFreeMem(void* p) {
  free(p);
  return 0;
}

uint32_t osFreeUserMem(void* p) {
  free(p);
  return 0;
}

void osFreeRaw(void* p) { free(p); }

uint32_t osAllocMemFwd(void*, uint32_t size, uint32_t tag, void** result) {
  return osAllocMem(size, tag, result);
}

uint32_t osFreeMemFwd(void*, void* p) { return osFreeMem(p); }

uint32_t osGrowArray(void** array, uint32_t* count, uint32_t add, uint32_t elementSize) {
  // The byte count must fit the allocator's 32-bit size; a larger request
  // cannot be met and leaves the array as it is.
  uint64_t bytes = (uint64_t(*count) + add) * elementSize;
  if (bytes > UINT32_MAX) return kOsMemExhausted;
  void* grown = nullptr;
  uint32_t status = osAllocMem(uint32_t(bytes), kTagDQ7, &grown);
  if (status != kOsMemOk) return status;
  if (*array) {
    memcpy(grown, *array, size_t(*count) * elementSize);
    osFreeMem(*array);
  }
  *array = grown;
  *count += add;
  return kOsMemOk;
}

uint32_t osEnsureUserObject(OsUserObject** object) {
  if (*object) return 1;
  void* p = nullptr;
  if (osAllocUserMem(sizeof(OsUserObject), kTagDQ7, &p) != kOsMemOk) return kOsMemExhausted;
  *object = static_cast<OsUserObject*>(p);
  return 0;
}
