// DRI images on the hardware side: a two-dimensional resource over a kernel
// buffer object that another process or API shares, its destruction, and a
// rectangle blit from one image to another that is submitted at once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/hwcontext.h"
#include "device/hw_texture.h"
#include "device/resource_views.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "hwlayer/blit.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "platform/cm.h"
#include "platform/keinterface.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"
#include "context_access.h"

namespace {

constexpr uint32_t kImageUsage = 6;
constexpr uint32_t kBindRenderTarget = 1, kBindShaderResource = 8;
constexpr unsigned kBindShift = 32;

// What the opened allocation's description says of the buffer.
constexpr uint32_t kDescSizeAt = 28, kDescWidthAt = 84, kDescHeightAt = 88, kDescPitchAt = 92,
                   kDescBitsAt = 104;
constexpr uint32_t kDescTiledByte = 60;
constexpr uint8_t kDescTiledBit = 0x80;

// The block of one image: the opened buffer object the resource lives in,
// then the holder and its resource.
struct ImageHeader {
  __SvcAllocation* imported;
  QmBufferObject* importedObject;
};
constexpr size_t kHeaderBytes = (sizeof(ImageHeader) + 15) & ~size_t(15);

using hwdev::hwOf;

ImageHeader* headerOf(HwResourceRecord* holder) {
  return reinterpret_cast<ImageHeader*>(reinterpret_cast<char*>(holder) - kHeaderBytes);
}

uint32_t descWord(const MmAllocDesc* desc, uint32_t at) {
  uint32_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(desc) + at, sizeof v);
  return v;
}

// The description carries the buffer's element size, not a layout: the
// image gets the plain format of that size; 0 for a size without one.
uint32_t formatOfBits(uint32_t bits) {
  switch (bits) {
    case 32: return 80;  // B8G8R8A8 unorm
    case 16: return 82;  // B5G6R5 unorm
    case 8: return 61;   // R8 unorm
    case 64: return 10;  // R16G16B16A16 float
    case 128: return 2;  // R32G32B32A32 float
    default: return 0;
  }
}

void releaseImport(HwContext* hwc, ImageHeader* h) {
  if (h->imported) {
    cmRemoveAllocation(hwc->head.commandManager, 0, h->imported);
    osFreeMem(h->imported);
    h->imported = nullptr;
  }
  if (h->importedObject) qm_bo_unreference(h->importedObject);
  h->importedObject = nullptr;
}

void freeBlock(HwContext* hwc, void* block) {
  if (block && hwc->head.imports.free) hwc->head.imports.free(nullptr, block);
}

uint32_t shareCount(GLContext* gc) {
  const GLNameTable* names = gc->textures.textureNames;
  return names && names->refCount > 0 ? uint32_t(names->refCount) : 1;
}

// Clips a blit along one axis to both images: the part of the source span
// [s0, s1) and destination span [d0, d1) that maps between points inside
// both images, keeping the scale of the blit. False when nothing is left.
bool clipAxis(int64_t& s0, int64_t& s1, int64_t& d0, int64_t& d1, int64_t sourceSize,
              int64_t destSize) {
  const int64_t sn = s1 - s0, dn = d1 - d0;
  if (sn <= 0 || dn <= 0 || sourceSize <= 0 || destSize <= 0) return false;
  if (sn == dn) {
    const int64_t first = std::max({int64_t(0), -s0, -d0});
    const int64_t last = std::min({sn, sourceSize - s0, destSize - d0});
    if (last <= first) return false;
    s1 = s0 + last;
    d1 = d0 + last;
    s0 += first;
    d0 += first;
    return true;
  }
  // Scaled: clip the fraction of the span both sides keep.
  const double lo = std::max({0.0, double(-s0) / double(sn), double(-d0) / double(dn)});
  const double hi = std::min(
      {1.0, double(sourceSize - s0) / double(sn), double(destSize - d0) / double(dn)});
  if (hi <= lo) return false;
  const int64_t ns0 = s0 + int64_t(std::ceil(lo * double(sn)));
  const int64_t ns1 = s0 + int64_t(std::floor(hi * double(sn)));
  const int64_t nd0 = d0 + int64_t(std::ceil(lo * double(dn)));
  const int64_t nd1 = d0 + int64_t(std::floor(hi * double(dn)));
  if (ns1 <= ns0 || nd1 <= nd0) return false;
  s0 = ns0;
  s1 = ns1;
  d0 = nd0;
  d1 = nd1;
  return true;
}

// A linear buffer keeps its rows where its creator put them: the resource
// takes the buffer's pitch, in bytes and, for the GPU's copies and targets,
// in elements. A pitch shorter than a row or not a whole number of
// elements, or rows that would run past the buffer, refuse the image rather
// than let a copy write outside it.
bool takeBufferPitch(CilResource* r, bool tiled, uint32_t pitch, uint64_t size) {
  if (!r->subresources || r->subresourceCount < 1) return false;
  CilSubresource& sub = r->subresources[0];
  if (!tiled && pitch) {
    const uint32_t elementBytes = r->bitsPerElement / 8;
    if (pitch < sub.rowBytes || !elementBytes || pitch % elementBytes) return false;
    sub.pitch = pitch;
    sub.paddedWidth = pitch / elementBytes;
    sub.sliceSize = uint32_t(std::min<uint64_t>(uint64_t(pitch) * sub.height, UINT32_MAX));
  }
  const uint64_t rows = sub.height ? uint64_t(sub.height - 1) * sub.pitch + sub.rowBytes : 0;
  return tiled || rows <= size;
}

}  // namespace

void* __glQ7ExcCreateImage(GLContext* gc, uint32_t handle) {
  HwContext* hwc = hwOf(gc);
  if (!hwc || !handle) return nullptr;
  SvcSharedAllocRequest open = {};
  open.kernelHandle = handle;
  if (!__glQ7ExcOpenSharedAllocation(hwc, &open) || !open.wrapper) return nullptr;
  SvcSharedAllocation* wrapper = open.wrapper;
  const MmAllocDesc* d = wrapper->desc;
  const bool tiled = (reinterpret_cast<const uint8_t*>(d)[kDescTiledByte] & kDescTiledBit) != 0;
  const uint32_t format = formatOfBits(descWord(d, kDescBitsAt));
  const uint32_t width = descWord(d, kDescWidthAt), height = descWord(d, kDescHeightAt);
  // External memory: the record is sized for the opened allocation too.
  const uint64_t flags = uint64_t(kBindRenderTarget | kBindShaderResource) << kBindShift |
                         (tiled ? kCilFlagTiled : 0) | kCilFlagImported;
  const CilResourceDesc desc = {flags, 0, 1, 1, kCilKind2D, format};
  const uint32_t size = format && width && height ? __glQ7ExcGetResourceRecordSize(hwc, &desc) : 0;
  void* block = size && hwc->head.imports.calloc
                    ? hwc->head.imports.calloc(nullptr, 1, kHeaderBytes + size)
                    : nullptr;
  if (!block) {
    // The opening's reference goes with its wrapper.
    if (QmBufferObject* bo = svcGetBufferObject(hwc->head.commandManager, wrapper->kernelWord))
      qm_bo_unreference(bo);
    svcCloseSharedAllocation(nullptr, wrapper);
    return nullptr;
  }
  auto* header = static_cast<ImageHeader*>(block);
  HwResourceRecord* holder = __glQ7ExcInitResourceRecord(static_cast<char*>(block) + kHeaderBytes);
  holder->handle = wrapper->kernelWord;
  holder->usage = kImageUsage;

  // The resource lives in the opened buffer object.
  header->importedObject = svcGetBufferObject(hwc->head.commandManager, wrapper->kernelWord);
  MmAllocEntry entry = {};
  entry.handleOrRecord = wrapper->kernelWord;
  entry.desc = wrapper->desc;
  entry.descSize = kMmAllocDescSize;
  MmAllocRequest alloc = {nullptr, nullptr, 0, 1, &entry};
  const bool opened = header->importedObject && mmAlloc(hwc->head.commandManager, &alloc) == 0;
  const CilImportInfo info = {descWord(d, kDescSizeAt), 0, 0};
  const uint32_t bufferPitch = descWord(d, kDescPitchAt);
  svcCloseSharedAllocation(nullptr, wrapper);
  if (opened) header->imported = reinterpret_cast<__SvcAllocation*>(entry.handleOrRecord);

  CilResource* r = holder->resource;
  r->usage = kImageUsage;
  r->kind = kCilKind2D;
  r->width = width;
  r->height = height;
  r->depth = 1;
  r->levelCount = 1;
  r->arraySize = 1;
  r->subresourceCount = 1;
  r->flags = flags;
  r->format = format;
  r->recordSize = size - uint32_t(kHwResourceOffset);
  const CilInitialDataEntry data = {header->imported, &info, nullptr};
  CilCreateRequest request = {};
  request.resource = r;
  request.bindingRowCount = shareCount(gc);
  request.source = 1;
  request.initialData = const_cast<CilInitialDataEntry*>(&data);
  const bool created = opened && cilCreateResource(&hwc->head.device, &request) == 0;
  if (!created || !takeBufferPitch(r, tiled, bufferPitch, info.size)) {
    if (created) cilDestroyResource(&hwc->head.device, r);
    releaseImport(hwc, header);
    freeBlock(hwc, block);
    return nullptr;
  }
  return holder;
}

void __glQ7ExcDestroyImage(GLContext* gc, void* image) {
  HwContext* hwc = hwOf(gc);
  auto* holder = static_cast<HwResourceRecord*>(image);
  if (!hwc || !holder) return;
  cilDestroyResource(&hwc->head.device, holder->resource);
  ImageHeader* header = headerOf(holder);
  releaseImport(hwc, header);
  freeBlock(hwc, header);
}

void __glQ7ExcBlitImage(GLContext* gc, void* destination, void* source, int32_t dx, int32_t dy,
                        int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  HwContext* hwc = hwOf(gc);
  auto* to = static_cast<HwResourceRecord*>(destination);
  auto* from = static_cast<HwResourceRecord*>(source);
  if (!hwc || !to || !from || !to->resource || !from->resource) return;
  const CilResource* d = to->resource;
  const CilResource* s = from->resource;
  // Only the part inside both images is copied.
  int64_t sx0 = sx, sx1 = int64_t(sx) + sw, dx0 = dx, dx1 = int64_t(dx) + dw;
  int64_t sy0 = sy, sy1 = int64_t(sy) + sh, dy0 = dy, dy1 = int64_t(dy) + dh;
  if (clipAxis(sx0, sx1, dx0, dx1, s->width, d->width) &&
      clipAxis(sy0, sy1, dy0, dy1, s->height, d->height)) {
    CilBlitRequest blit = {};
    blit.source = from->resource;
    blit.dest = to->resource;
    blit.subresourceCount = 1;
    blit.sourceBox = {int32_t(sx0), int32_t(sy0), int32_t(sx1), int32_t(sy1), 0, 1};
    blit.destBox = {int32_t(dx0), int32_t(dy0), int32_t(dx1), int32_t(dy1), 0, 1};
    cilBlt(&hwc->head.device, &blit);
  }
  // Submitted at once: the other side sees the result as soon as its
  // fences allow.
  cmFlush(hwc->head.commandManager, 0);
}
