// The copy paths of the hardware layer, until they are built: the engine
// and template copies answer "not implemented"; the CPU surface copies move
// the box element by element through raw locks of both sides, without
// format conversion (the element sizes must agree), and the CPU buffer copy
// moves whole bytes. The blit entry's path tests send everything to the CPU.
#include <algorithm>
#include <cstring>

#include "hwlayer/lock.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/tiling.h"
#include "platform/os.h"

namespace {
constexpr int32_t kNotBuilt = int32_t(kStatusNotImplemented);
constexpr int32_t kFailed = int32_t(kStatusFailure);

// Where the elements of one locked sub-resource lie.
struct SurfaceSide {
  CilResource* r;
  uint32_t index;
  const CilSubresource* sub;
  uint8_t* base;  // slice 0 as the lock gave it
  bool callerMemory;
  bool tiled, tiled3D;
  CilTiledLevel level;
  bool locked;

  uint8_t* at(uint32_t x, uint32_t y, uint32_t z) {
    const CilSliceLayout& first = sub->slices[0];
    if (tiled3D) return base + cilTiledOffset3D(level, x, y, z, 0);
    const CilSliceLayout& slice = sub->slices[z];
    uint8_t* start = callerMemory ? reinterpret_cast<uint8_t*>(uintptr_t(slice.offset64))
                                  : base + (int64_t(slice.offset) - int64_t(first.offset));
    if (tiled) {
      level.packing = uint8_t((slice.stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift);
      return start + cilTiledOffsetB(level, x, y, 0);
    }
    return start + uint64_t(y) * sub->pitch + uint64_t(x) * (r->bitsPerElement / 8);
  }
};

bool lockSide(HwDevice* device, CilResource* r, uint32_t index, uint8_t flags, SurfaceSide* side) {
  if (!r->subresources || index >= r->subresourceCount) return false;
  const CilSubresource* sub = &r->subresources[index];
  if (!sub->slices || !sub->sliceCount || r->bitsPerElement < 8 || r->bitsPerElement % 8) return false;
  // Memory the caller owns is addressed as it is, without a lock.
  if (r->flags & kCilFlagCallerMemory) {
    if (!sub->slices[0].offset64) return false;
    *side = {r, index, sub, reinterpret_cast<uint8_t*>(uintptr_t(sub->slices[0].offset64)), true,
             false, false, {}, false};
    return true;
  }
  uint64_t address = 0;
  CilLockRequest q{r, index, flags, kCilLockRaw, nullptr, &address, nullptr, nullptr};
  if (cilLockSurface(device, &q) != 0) return false;
  if (!address) {
    CilUnlockRequest u{r, index, 0, kCilUnlockRaw};
    cilUnlockSurface(device, &u);
    return false;
  }
  *side = {r, index, sub, reinterpret_cast<uint8_t*>(uintptr_t(address)), false, false, false, {}, true};
  if ((r->flags & kCilFlagTiled) && cilInitTiledLevel(device, r->bitsPerElement, 0, &side->level)) {
    side->tiled = true;
    side->tiled3D = (r->flags & kCilFlagTiled3D) != 0;
    side->level.width = sub->paddedWidth;
    side->level.height = sub->paddedHeight;
    side->level.sliceCount = sub->sliceCount;
    side->level.tileInfo = sub->tileInfo;
    side->level.smallLevel = sub->tileMode != 4;
    side->level.blockCompressed = (r->flags & kCilFlagBlockCompressed) != 0;
    side->level.packed422 = (r->flags & kCilFlagPacked422) != 0;
  }
  return true;
}

void unlockSide(HwDevice* device, SurfaceSide* side) {
  if (!side->locked) return;
  CilUnlockRequest u{side->r, side->index, 0, kCilUnlockRaw};
  cilUnlockSurface(device, &u);
}

// A box of texels in elements: block-compressed elements are 4 x 4 texels.
CilBox elementBox(const CilResource* r, const CilBox& b) {
  if (!(r->flags & kCilFlagBlockCompressed)) return b;
  return {b.left / 4, b.top / 4, (b.right + 3) / 4, (b.bottom + 3) / 4, b.front, b.back};
}

// Copies the source box into the destination box (the size of the smaller,
// clipped to both sub-resources); caller-memory sides without memory are
// refused.
int32_t copyBoxByCpu(HwDevice* device, const CilBlitRequest* q) {
  if (!device || !q || !q->source || !q->dest) return kFailed;
  CilResource* s = q->source;
  CilResource* d = q->dest;
  if (s->bitsPerElement != d->bitsPerElement) return kFailed;
  SurfaceSide from{}, to{};
  if (!lockSide(device, s, q->sourceSubresource, kCilLockRead, &from)) return kFailed;
  if (!lockSide(device, d, q->destSubresource, kCilLockWrite, &to)) {
    unlockSide(device, &from);
    return kFailed;
  }
  const CilBox sb = elementBox(s, q->sourceBox), db = elementBox(d, q->destBox);
  const int64_t w = std::min({int64_t(sb.right) - sb.left, int64_t(db.right) - db.left,
                              int64_t(from.sub->width) - sb.left, int64_t(to.sub->width) - db.left});
  const int64_t h = std::min({int64_t(sb.bottom) - sb.top, int64_t(db.bottom) - db.top,
                              int64_t(from.sub->height) - sb.top, int64_t(to.sub->height) - db.top});
  const int64_t n = std::min({int64_t(sb.back) - sb.front, int64_t(db.back) - db.front,
                              int64_t(from.sub->sliceCount) - sb.front,
                              int64_t(to.sub->sliceCount) - db.front});
  int32_t status = 0;
  if (sb.left < 0 || sb.top < 0 || sb.front < 0 || db.left < 0 || db.top < 0 || db.front < 0)
    status = kFailed;
  const uint32_t bytes = s->bitsPerElement / 8;
  // Untiled rows are copied whole.
  const bool rows = !from.tiled && !to.tiled;
  for (int64_t z = 0; status == 0 && z < n; ++z)
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; x += rows ? w : 1)
        memmove(to.at(uint32_t(db.left + x), uint32_t(db.top + y), uint32_t(db.front + z)),
                from.at(uint32_t(sb.left + x), uint32_t(sb.top + y), uint32_t(sb.front + z)),
                rows ? size_t(w) * bytes : bytes);
  unlockSide(device, &to);
  unlockSide(device, &from);
  return status;
}
}  // namespace

// A byte-aligned buffer copy through raw locks of both sides (memory the
// caller owns is addressed as it is).
namespace {
struct BufferSide {
  CilResource* r;
  uint32_t index;
  uint8_t* base = nullptr;
  bool locked = false;
  bool map(HwDevice* device, uint8_t flags) {
    if (r->flags & kCilFlagCallerMemory) {
      if (!r->subresources || index >= r->subresourceCount || !r->subresources[index].slices) return false;
      base = reinterpret_cast<uint8_t*>(uintptr_t(r->subresources[index].slices[0].offset64));
      return base != nullptr;
    }
    uint64_t address = 0;
    CilLockRequest q{r, index, flags, kCilLockRaw, nullptr, &address, nullptr, nullptr};
    if (cilLockSurface(device, &q) != 0) return false;
    base = reinterpret_cast<uint8_t*>(uintptr_t(address));
    locked = true;
    return true;
  }
  void unmap(HwDevice* device) {
    if (!locked) return;
    CilUnlockRequest q{r, index, 0, kCilUnlockRaw};
    cilUnlockSurface(device, &q);
  }
};
}  // namespace
int32_t cilCopyBufferByCpu(HwDevice* device, const CilBufferCopyRequest* request) {
  if (!device || !request || !request->source || !request->dest) return kFailed;
  if ((request->sourceOffset | request->destOffset | request->size) & 7) return kFailed;
  const uint64_t s = request->sourceOffset / 8, d = request->destOffset / 8, n = request->size / 8;
  if (s + n > request->source->width || d + n > request->dest->width) return kFailed;
  BufferSide from{request->source, request->sourceSubresource};
  BufferSide to{request->dest, request->destSubresource};
  if (!from.map(device, kCilLockRead)) return kFailed;
  if (!to.map(device, kCilLockWrite)) {
    from.unmap(device);
    return kFailed;
  }
  memmove(to.base + d, from.base + s, size_t(n));
  to.unmap(device);
  from.unmap(device);
  return 0;
}

uint32_t cilCanBlitByEngine(HwDevice*, const CilBlitRequest*, void*) { return 0; }
void cilPrepareEngineBlit(HwDevice*, CilBlitRequest* prepared, const CilBlitRequest* request) {
  *prepared = *request;
}
int32_t cilBlitByEngine(HwDevice*, CilBlitRequest*) { return kNotBuilt; }
int32_t cilFinishEngineBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*, uint32_t) { return 0; }
int32_t cilPrepareStagedBlit(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilBltByTemplate(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishStagedBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
uint32_t cilCanUploadIntoCompressed(HwDevice*, const CilBlitRequest*) { return 0; }
uint32_t cilPreferCpuBlit(HwDevice*, const CilBlitRequest*) { return 1; }
// Halves the box for the next level; a new array slice takes the whole
// sub-resource.
void cilAdvanceBlitBox(const CilResource* r, uint32_t index, CilBox* b) {
  if (!r || !b || !r->subresources || index == 0 || index >= r->subresourceCount) return;
  const CilSubresource& sub = r->subresources[index];
  const bool blocks = (r->flags & kCilFlagBlockCompressed) != 0;
  if (sub.level != r->subresources[index - 1].level + 1) {
    const int32_t k = blocks ? 4 : 1;
    *b = {0, 0, int32_t(sub.width) * k, int32_t(sub.height) * k, 0, int32_t(sub.sliceCount)};
    return;
  }
  auto halve = [&](int32_t& lo, int32_t& hi, uint32_t size) {
    lo >>= 1;
    hi = (hi + 1) >> 1;
    if (hi <= lo) hi = lo + 1;
    if (!blocks && hi > int32_t(size)) {
      const int32_t over = hi - int32_t(size);
      hi = int32_t(size);
      lo = std::max(lo - over, 0);
    }
  };
  halve(b->left, b->right, sub.width);
  halve(b->top, b->bottom, sub.height);
  halve(b->front, b->back, sub.sliceCount);
}
int32_t cilCopySurfaceMeta(HwDevice*, const CilBlitRequest*) { return 0; }
int32_t cilCopySurfaceByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
int32_t cilCopySubresourceByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
int32_t cilBlitByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
