// Region buffers of the device layer, until it is built: a buffer's surface
// is a small host record, opened on the window system's buffer object when
// one is named; framebuffer objects bind nothing.
#include "driver/hwdrawable.h"
#include "platform/os.h"

namespace {
struct ScaffoldSurface {
  SvcSharedAllocation* shared;
  uint32_t kind;
};
}  // namespace

uint32_t __glQ7ExcAllocRegionBuffer(GLContext* gc, RegionBufferRequest* request, uint32_t,
                                    uint32_t) {
  if (!request || !request->buffer) return 0;
  SvcSharedAllocation* shared = nullptr;
  if (request->handle) {
    SvcSharedAllocRequest open = {};
    open.kernelHandle = request->handle;
    if (!__glQ7ExcOpenSharedAllocation(__glQ7ExcHwContext(gc), &open)) return 0;
    shared = open.wrapper;
  }
  void* block = nullptr;
  if (osAllocMem(sizeof(ScaffoldSurface), kTagDQ76, &block) != kOsMemOk) {
    if (shared) svcCloseSharedAllocation(nullptr, shared);
    return 0;
  }
  auto* s = static_cast<ScaffoldSurface*>(block);
  s->shared = shared;
  s->kind = request->kind;
  request->buffer->surface = s;
  return 1;
}

void __glQ7ExcFreeRegionBuffer(GLContext*, RegionBufferFreeRequest* request) {
  if (!request || !request->buffer || !request->buffer->surface) return;
  auto* s = static_cast<ScaffoldSurface*>(request->buffer->surface);
  if (s->shared) svcCloseSharedAllocation(nullptr, s->shared);
  osFreeMem(s);
  request->buffer->surface = nullptr;
}

void* __glQ7ExcSurfaceResource(void* surface) { return surface; }
const __SvcAllocation* __glQ7ExcSurfaceAllocation(void*) { return nullptr; }

void __glQ7ExcBindDrawFramebufferObject(GLContext*) {}
void __glQ7ExcUpdateReadSurfaces(GLContext*) {}

HwResourceView* __glQ7ExcSurfaceTargetView(void*) { return nullptr; }
HwResourceView* __glQ7ExcSurfaceSampleView(void*) { return nullptr; }
