// The copy paths of the hardware layer, until they are built: the engine
// and template copies answer "not implemented"; the CPU surface copies move
// the box element by element through raw locks of both sides, without
// format conversion (the element sizes must agree).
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

uint32_t cilCanCopyWholeBuffer(HwDevice*, const CilBufferCopyRequest*) { return 0; }
uint32_t cilCanCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest*) { return 0; }
int32_t cilPrepareBufferCopy(HwDevice*, CilBlitRequest* out, const CilBlitRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyByTemplate2(HwDevice*, CilBlitRequest*, uint32_t**) { return kNotBuilt; }
int32_t cilFinishBufferCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }
int32_t cilPrepareBufferStaging(HwDevice*, CilBufferCopyRequest* out, const CilBufferCopyRequest* in) {
  *out = *in;
  return 0;
}
int32_t cilCopyBufferByEngine(HwDevice*, const CilBufferCopyRequest*) { return kNotBuilt; }
int32_t cilFinishBufferStaging(HwDevice*, CilBufferCopyRequest*, const CilBufferCopyRequest*) {
  return 0;
}
int32_t cilCopyBufferByCpu(HwDevice*, const CilBufferCopyRequest*) { return kNotBuilt; }

uint32_t cilCanBlitByEngine(HwDevice*, const CilBlitRequest*, void*) { return 0; }
void cilPrepareEngineBlit(HwDevice*, CilBlitRequest* prepared, const CilBlitRequest* request) {
  *prepared = *request;
}
int32_t cilBlitByEngine(HwDevice*, CilBlitRequest*) { return kNotBuilt; }
int32_t cilFinishEngineBlit(HwDevice*, CilBlitRequest*, const CilBlitRequest*, uint32_t) { return 0; }
int32_t cilCopySurfaceByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
int32_t cilCopySubresourceByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
int32_t cilBlitByCpu(HwDevice* device, const CilBlitRequest* request) {
  return copyBoxByCpu(device, request);
}
