// Tagged zero-filled memory of the OS layer.
#include <cstdlib>

#include "platform/os.h"

uint32_t osAllocMem(uint32_t size, uint32_t, void** result) {
  if (size == 0) {
    osDbgPrint(1, "CIL_OS: Invalid SizeInBytes passed to osAllocMem\r\n");
    return kOsMemInvalidSize;
  }
  *result = calloc(size, 1);
  return *result ? kOsMemOk : kOsMemExhausted;
}

uint32_t osFreeMem(void* p) {
  free(p);
  return 0;
}
