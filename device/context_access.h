// Small accessors the device files share: the hardware context of a GL
// context, and blocks from the context's allocation callbacks.
#pragma once

#include <cstddef>

#include "device/hwcontext.h"
#include "gl/context.h"

namespace hwdev {

inline HwContext* hwOf(GLContext* gc) {
  return gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
}

// A zeroed block through the context's allocation callback, or null.
inline void* zeroAlloc(HwContext* hwc, size_t count, size_t size) {
  return hwc->head.imports.calloc ? hwc->head.imports.calloc(nullptr, count, size) : nullptr;
}

inline void release(HwContext* hwc, void* block) {
  if (block && hwc->head.imports.free) hwc->head.imports.free(nullptr, block);
}

}  // namespace hwdev
