// What a use of a sub-resource needs resolved first: pending fast clears and
// compressed contents kept in the metadata companion, and for a
// multisampled surface whether its sub-resource is current for the access.
// The colour and depth-stencil resolves do the work.
#include "hwlayer/resource_bind.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/target_slots.h"
#include "platform/os.h"

// When set, this replaces the whole of cilPrepareViewAccess, including its handling of a null
// request.
CilViewAccessHook gCilViewAccessHook = nullptr;

namespace {

// Request bits.
constexpr uint16_t kNotCurrent = 1u << 0, kAccess0 = 1u << 1, kAccess1 = 1u << 2;
// hwlayer/access_resolve.cpp defines the same bits again and reads the request by them, so the two
// lists have to agree.
constexpr uint16_t kColourFast = 1u << 3, kDepthFast = 1u << 4, kStencilFast = 1u << 5;
constexpr uint16_t kColourCompressed = 1u << 6, kDepthCompressed = 1u << 7;
constexpr uint16_t kStencilCompressed = 1u << 8;
// The two access bits are left out: one of them is set in every request, and alone they call for
// no work.
constexpr uint16_t kNeedsResolve = 0x1f9;  // bits 0 and 3-8

// A slice's state bits.
constexpr uint8_t kSliceFastClear = 1u << 0, kSliceCompressed = 1u << 1;

constexpr uint64_t kColourScheme = 0, kDepthScheme = 1;

uint64_t scheme(const CilResource* r) { return (r->flags & kCilFlagAccessMask) >> kCilFlagAccessShift; }

// Looks at the first slice alone. A missing slice record or an index out of range answers 0, which
// reads as nothing pending.
uint8_t firstSliceBits(const CilResource* r, uint32_t index) {
  if (!r->subresources || index >= r->subresourceCount) return 0;
  const CilSliceLayout* s = r->subresources[index].slices;
  return s ? s->stateBits : 0;
}

bool hasStencilPart(const CilResource* r) {
  const uint64_t depthClass = (r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift;
  return depthClass == 9 || depthClass == 5 || depthClass == 1;
}

}  // namespace

int32_t cilPrepareSurfaceAccess(HwDevice* device, CilResource* r, uint32_t index, uint32_t access,
                                uint32_t** cursor) {
  if (!r || !r->subresources || index >= r->subresourceCount) return kStatusSuccess;
  // Bit 0 of access picks the kind of access, and with it which of the two current marks is tested
  // for a multisampled surface.
  uint16_t bits = (access & 1) ? kAccess1 : kAccess0;
  const CilSubresource& s = r->subresources[index];
  const uint8_t slice = firstSliceBits(r, index);
  bool stencilTarget = false;

  if (r->kind == kCilKind3D) {
    if (scheme(r) == kColourScheme) {
      // A three-dimensional sub-resource is judged by its own state bits, not by those of its
      // first slice as in the single-sampled cases below.
      if (s.stateBits & kCilSubCovered) bits |= kColourFast;
      if (s.stateBits & kCilSubCompressed) bits |= kColourCompressed;
    }
  } else if (r->flags & kCilFlagMultisampled) {
    // For a multisampled surface only currency is tested here; the resolve reads the fast-clear
    // and compressed bits from the slices itself.
    const uint16_t current = (access & 1) ? kCilSubCurrent1 : kCilSubCurrent0;
    if (!(s.stateBits & current)) bits |= kNotCurrent;
  } else if (scheme(r) == kColourScheme) {
    if (slice & kSliceCompressed) bits |= kColourCompressed;
    if (slice & kSliceFastClear) bits |= kColourFast;
  } else if (scheme(r) == kDepthScheme) {
    if (slice & kSliceCompressed) bits |= kDepthCompressed;
    if (slice & kSliceFastClear) bits |= kDepthFast;
    if (r->depthStencilBlock && hasStencilPart(r)) {
      // The stencil plane is either in this resource or in the second one of the depth-stencil
      // block. Its bits are added to the depth bits, so one request covers both planes.
      const CilResource* target =
          (r->flags & kCilFlagBindStencil) ? r : r->depthStencilBlock->second;
      if (target) {
        stencilTarget = true;
        const uint8_t stencil = firstSliceBits(target, index);
        if (stencil & kSliceCompressed) bits |= kStencilCompressed;
        if (stencil & kSliceFastClear) bits |= kStencilFast;
      }
    }
  }

  // Leaves before any resolve when nothing is pending, so the cursor does not move.
  if (!(bits & kNeedsResolve)) return kStatusSuccess;
  const CilPrepareRequest q{bits, r, index};
  if (scheme(r) == kColourScheme) return cilResolveColorSurface(device, &q, cursor);
  if (scheme(r) == kDepthScheme || stencilTarget) return cilResolveDepthStencilSurface(device, &q, cursor);
  return kStatusSuccess;
}

uint32_t cilPrepareViewAccess(HwDevice* device, const CilViewAccessRequest* request,
                              uint32_t** cursor) {
  if (gCilViewAccessHook) return gCilViewAccessHook(device, request, cursor);
  CilResource* r = request ? request->resource : nullptr;
  if (!r) return 0;
  const uint32_t n = r->subresources ? r->subresourceCount : 0;
  // Every sub-resource is prepared for access 1. The loop does not look at the status, so a
  // failure in one does not keep the rest from being prepared.
  for (uint32_t i = 0; i < n; ++i) cilPrepareSurfaceAccess(device, r, i, 1, cursor);
  return 0;
}
