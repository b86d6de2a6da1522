// Fence objects of the hardware layer, reached only through the fence
// operations that the command manager never calls; none is created yet.
#include "hwlayer/fences.h"
#include "platform/os.h"

uint32_t cilCreateFenceObject(HwDevice*, CilFenceObject** fence, uint32_t) {
  return fence ? kStatusNotImplemented : kStatusFailure;
}

uint32_t cilSignalFenceObject(HwDevice*, CilFenceObject*, uint64_t, uint32_t, uint32_t, void*) {
  return kStatusNotImplemented;
}

uint32_t cilReadFenceObject(void*, CilFenceObject* fence, uint64_t*) {
  return fence ? kStatusNotImplemented : kStatusFailure;
}

uint32_t cilDestroyFenceObject(HwDevice*, CilFenceObject*) { return 0; }
