// Region buffers: the storage of a drawable's colour, depth, stencil and
// accumulation buffers. Each is a hardware resource held by a small holder
// record that the buffer record's surface pointer names. A buffer the window
// system hands over by handle keeps that buffer object open for as long as
// the region buffer lives.
#include "driver/default_resources.h"
#include "driver/device.h"
#include "driver/hwdrawable.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource_create.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ70 = osTag("DQ70");
constexpr uint32_t kColourFormat = 28;
constexpr uint32_t kDepthFormat = 45;
constexpr uint32_t kStencilFormat = 89;
constexpr uint64_t kFlag2RegionColour = uint64_t(1) << 24;

// What a region buffer's surface pointer names. `device` is the screen's
// hardware device: the buffers of a drawable outlive the contexts that
// rendered to them.
struct RegionHolder {
  HwDevice* device;
  SvcSharedAllocation* shared;  // the window system's buffer object, or null
  HwResourceRecord* record;
  HwResourceRecord* copy;  // kind 10: the same-sized copy that is sampled
  uint32_t kind;
};

struct RegionShape {
  uint64_t flags, flags2;
  uint32_t resourceKind;
  uint32_t format;
};

uint32_t textureKind(uint32_t targetCode) {
  switch (targetCode) {
    case 2: return kCilKind3D;
    case 3: return kCilKindCube;
    default: return kCilKind2D;
  }
}

// The accumulation buffer's format: the first colour code of four channels
// whose element has the buffer's bits.
uint32_t accumFormat(uint32_t bits) {
  for (uint32_t code = 1; code < kCilFormatCount; ++code) {
    const CilFormatInfo& f = cilFormatInfo(code);
    if (cilFormatBits(code) == bits && f.channelMask == 0xF && !f.depthClass &&
        !f.blockCompressed && !f.typeless && f.unorm)
      return code;
  }
  return kColourFormat;
}

bool shapeOf(const RegionBufferRequest& r, RegionShape* s) {
  constexpr uint64_t kRtSr = kCilFlagBindRenderTarget | kCilFlagBindShaderResource;
  switch (r.kind) {
    case kRegionFrontColour:
      *s = {kRtSr, 0, kCilKind2D, kColourFormat};
      return true;
    case kRegionColour:
      *s = {kRtSr, kFlag2RegionColour, kCilKind2D, kColourFormat};
      return true;
    case kRegionTextureColour:
      *s = {kRtSr, 0, textureKind(r.textureTarget), kColourFormat};
      return true;
    case kRegionDepth:
      *s = {kCilFlagBindDepth | kCilFlagBindShaderResource, 0, kCilKind2D, kDepthFormat};
      return true;
    case kRegionStencil:
      *s = {kCilFlagBindStencil, 0, kCilKind2D, kStencilFormat};
      return true;
    case kRegionAccum: {
      const int32_t bpp = r.buffer->bitsPerPixel;
      *s = {kRtSr, 0, kCilKind2D, bpp > 32 ? accumFormat(uint32_t(bpp)) : kColourFormat};
      return true;
    }
    default:
      return false;
  }
}

HwResourceRecord* createRegionResource(HwDevice* device, const RegionShape& s, uint32_t width,
                                       uint32_t height, uint32_t samples, uint32_t usage) {
  uint64_t flags = s.flags;
  if (samples > 1) flags |= kCilFlagMultisampled;
  const uint32_t faces = s.resourceKind == kCilKindCube ? 6 : 1;
  const CilResourceDesc desc = {flags, s.flags2, 1, faces, s.resourceKind, s.format};
  const uint32_t resourceSize = cilGetResourceRecordSize(device, &desc);
  if (resourceSize < sizeof(CilResource)) return nullptr;
  void* block = nullptr;
  if (osAllocMem(uint32_t(kHwResourceOffset) + resourceSize, kTagDQ70, &block) != kOsMemOk || !block)
    return nullptr;
  auto* record = static_cast<HwResourceRecord*>(block);
  record->next = record->previous = record;
  record->usage = usage;
  CilResource* res = __glQ7ExcRecordResource(record);
  res->usage = usage;
  res->kind = s.resourceKind;
  res->width = width;
  res->height = height;
  res->depth = 1;
  res->levelCount = 1;
  res->arraySize = faces;
  res->subresourceCount = faces;
  res->sampleCount = samples > 1 ? samples : 0;
  res->flags = flags;
  res->flags2 = s.flags2;
  res->format = s.format;
  res->recordSize = resourceSize;
  CilCreateRequest request = {};
  request.resource = res;
  // A failed creation has given back what it took: the record only is freed.
  if (cilCreateResource(device, &request) != 0) {
    osFreeMem(record);
    return nullptr;
  }
  return record;
}

void destroyRegionResource(HwDevice* device, HwResourceRecord** record) {
  if (!*record) return;
  cilDestroyResource(device, __glQ7ExcRecordResource(*record));
  osFreeMem(*record);
  *record = nullptr;
}

void freeHolder(RegionHolder* h) {
  destroyRegionResource(h->device, &h->copy);
  destroyRegionResource(h->device, &h->record);
  if (h->shared) svcCloseSharedAllocation(nullptr, h->shared);
  osFreeMem(h);
}

}  // namespace

uint32_t __glQ7ExcAllocRegionBuffer(GLContext* gc, RegionBufferRequest* request, uint32_t,
                                    uint32_t) {
  if (!request || !request->buffer) return 0;
  RegionShape shape;
  // Kinds that are not region buffers allocate nothing.
  if (!shapeOf(*request, &shape)) return 1;
  HwContext* hwc = __glQ7ExcHwContext(gc);
  AdapterRecord* ad = hwc ? __glQ7DeviceAdapter(hwc->head.deviceLink) : nullptr;
  const GLRegionBuffer& b = *request->buffer;
  if (!ad || b.width <= 0 || b.height <= 0) return 0;

  void* block = nullptr;
  if (osAllocMem(sizeof(RegionHolder), kTagDQ76, &block) != kOsMemOk || !block) return 0;
  auto* h = static_cast<RegionHolder*>(block);
  *h = {};
  h->device = &ad->screenState.device;
  h->kind = request->kind;
  if (request->handle) {
    SvcSharedAllocRequest open = {};
    open.kernelHandle = request->handle;
    if (!__glQ7ExcOpenSharedAllocation(hwc, &open)) {
      freeHolder(h);
      return 0;
    }
    h->shared = open.wrapper;
  }
  const uint32_t samples =
      request->sampleBuffers && request->samples > 1 ? request->samples : 0;
  const uint32_t usage = __glQ7ExcGetResourceUsageCode(ad->layoutConstants[1]);
  h->record = createRegionResource(h->device, shape, uint32_t(b.width), uint32_t(b.height),
                                   samples, usage);
  if (h->record && request->kind == kRegionAccum)
    h->copy = createRegionResource(h->device, shape, uint32_t(b.width), uint32_t(b.height), 0,
                                   usage);
  if (!h->record || (request->kind == kRegionAccum && !h->copy)) {
    freeHolder(h);
    return 0;
  }
  request->buffer->surface = h;
  return 1;
}

void __glQ7ExcFreeRegionBuffer(GLContext*, RegionBufferFreeRequest* request) {
  if (!request || !request->buffer || !request->buffer->surface) return;
  freeHolder(static_cast<RegionHolder*>(request->buffer->surface));
  request->buffer->surface = nullptr;
}

void* __glQ7ExcSurfaceResource(void* surface) {
  auto* h = static_cast<RegionHolder*>(surface);
  return h ? __glQ7ExcRecordResource(h->record) : nullptr;
}

const __SvcAllocation* __glQ7ExcSurfaceAllocation(void* surface) {
  const auto* r = static_cast<const CilResource*>(__glQ7ExcSurfaceResource(surface));
  return r && r->allocationCount && r->allocations ? r->allocations[0].allocation : nullptr;
}
