// Surface operations of the hardware layer, until it is built: blits copy
// nothing.
#include "hwlayer/surfaces.h"

#include <cstring>

#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "platform/mm.h"
#include "platform/os.h"

// The calling thread's last request and count, for tests of what callers
// ask to copy.
__attribute__((tls_model("initial-exec"))) thread_local CilRectBlitRequest gScaffoldLastBlt;
__attribute__((tls_model("initial-exec"))) thread_local int gScaffoldBltCount = 0;
int32_t cilBlt(HwDevice*, CilRectBlitRequest* request) {
  if (request) gScaffoldLastBlt = *request;
  ++gScaffoldBltCount;
  return 0;
}
