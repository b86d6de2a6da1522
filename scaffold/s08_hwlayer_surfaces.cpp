// Surface operations of the hardware layer, until it is built: blits copy
// nothing and access preparation does nothing.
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
void cilPrepareSurfaceAccess(HwDevice*, void*, uint32_t, uint32_t, void*) {}
