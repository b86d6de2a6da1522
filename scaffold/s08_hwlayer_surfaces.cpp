// Surface operations of the hardware layer, until it is built: blits copy
// nothing, access preparation does nothing and surfaces do not map.
#include "hwlayer/surfaces.h"

// The calling thread's last request and count, for tests of what callers
// ask to copy.
thread_local CilRectBlitRequest gScaffoldLastBlt;
thread_local int gScaffoldBltCount = 0;
int32_t cilBlt(HwDevice*, CilRectBlitRequest* request) {
  if (request) gScaffoldLastBlt = *request;
  ++gScaffoldBltCount;
  return 0;
}
// No surface maps yet: a lock gives no pointer.
uint32_t cilLockSurface(HwDevice*, CilResource*, uint32_t, void** pointer, uint32_t* pitch) {
  if (pointer) *pointer = nullptr;
  if (pitch) *pitch = 0;
  return 0x80000001u;
}
void cilUnlockSurface(HwDevice*, CilResource*, uint32_t) {}
