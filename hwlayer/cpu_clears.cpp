// The fast-clear tests and the clears that write every element through a
// CPU mapping.
#include <cstring>
#include <type_traits>

#include "hwlayer/clears.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/formats.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/tiling.h"
#include "hwlayer/views.h"
#include "platform/cm.h"

namespace {

using hwemit::depthClassOf;
using hwemit::packColour;

// Returned when a command cannot be started or a lock yields no address, and also by the CPU
// clears for a missing view or resource.
constexpr uint32_t kNoSpace = 0x80000008u;
constexpr uint32_t kViewDimension3D = 4;
constexpr uint8_t kViewRawDepth = 1u << 6;  // the depth-stencil block's flag byte

bool boundAs(const CilResource* r, uint64_t bit) { return r && (r->flags & bit); }

// A resource bound as stencil stands for itself; otherwise the second resource of its
// depth-stencil block is used. The result may be null, but r itself must not be.
CilResource* stencilResourceOf(const CilResource* r) {
  if (boundAs(r, kCilFlagBindStencil)) return const_cast<CilResource*>(r);
  return r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

// Slice i of a view: the sub-resource index and its slice entry.
struct ViewSlice {
  uint32_t subresource;
  uint32_t slice;
};
// A 3D view walks the slices of one sub-resource. Other views step by levelCount, which keeps the
// mip level and moves to the next layer: with 5 levels and first sub-resource 2, slice 3 is
// sub-resource 2 + 3 * 5 = 17.
ViewSlice viewSlice(const HwResourceView* v, const CilResource* r, uint32_t i) {
  if (v->viewKind == kViewDimension3D) return {v->subresource, v->firstSlice + i};
  return {v->subresource + i * r->levelCount, v->firstSlice};
}
// Gives null for an index outside the resource, which callers treat as a slice to skip or as one
// with no pending clear.
CilSliceLayout* sliceAt(const CilResource* r, ViewSlice s) {
  if (s.subresource >= r->subresourceCount) return nullptr;
  const CilSubresource& sub = r->subresources[s.subresource];
  return s.slice < sub.sliceCount ? &sub.slices[s.slice] : nullptr;
}

// Byte offset of sample s of element (x, y) from its slice's start.
struct ElementAddress {
  const CilResource* r;
  const CilSubresource* sub;
  uint32_t bits;
  bool tiled = false;
  CilTiledLevel level{};

  ElementAddress(HwDevice* device, const CilResource* res, const CilSubresource* s,
                 const CilSliceLayout* slice, uint32_t elementBits)
      : r(res), sub(s), bits(elementBits) {
    // When the tiled level cannot be set up, tiled stays false and at() uses the pitch layout.
    if ((r->flags & kCilFlagTiled) &&
        cilInitTiledLevel(device, elementBits, r->sampleShift, &level)) {
      tiled = true;
      level.width = sub->paddedWidth;
      level.height = sub->paddedHeight;
      level.sliceCount = sub->sliceCount;
      level.tileInfo = sub->tileInfo;
      level.smallLevel = sub->tileMode != 4;
      level.blockCompressed = (r->flags & kCilFlagBlockCompressed) != 0;
      level.packed422 = (r->flags & kCilFlagPacked422) != 0;
      level.buffer = r->kind == kCilKindBuffer;
      // The packing belongs to the slice, not the sub-resource, so an address object serves one
      // slice only.
      level.packing = uint8_t((slice->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift);
    }
  }
  // Samples of an element lie side by side in an untiled row. With pitch 1024, 32 bits and sample
  // shift 1, sample 1 of element (3, 2) is at 2 * 1024 + 32 * (3 * 2 + 1) / 8 = 2076.
  uint64_t at(uint32_t x, uint32_t y, uint32_t s) const {
    if (tiled) return cilTiledOffsetB(level, x, y, s);
    return uint64_t(y) * sub->pitch + uint64_t(bits) * ((uint64_t(x) << r->sampleShift) + s) / 8;
  }
};

// A nonzero offset64 is an absolute address. Subtracting the mapping here lets the caller add it
// to the mapping like a plain offset; a difference that wraps is undone by that addition.
uint64_t sliceBase(const CilSliceLayout* slice, const uint8_t* mapped) {
  if (slice->offset64) return slice->offset64 - uint64_t(uintptr_t(mapped));
  return slice->offset;
}

// Calls fn for every sample of every element of the clamped rectangle in
// every slice of the view: fn(byte pointer) for each, or, when fn takes
// (byte pointer, count), once for each run of count samples that lie one
// after another (a row of an untiled slice; a single sample otherwise).
template <typename Fn>
void forEachElement(HwDevice* device, const HwResourceView* view, const CilResource* r,
                    const int32_t rect[4], bool wholeView, bool clamp, uint32_t bits, uint32_t samples,
                    uint8_t* mapped, Fn&& fn) {
  // Decided at compile time from what fn accepts, so a callback taking one pointer never has to
  // handle a count.
  constexpr bool runs = std::is_invocable_v<Fn&, uint8_t*, uint64_t>;
  for (uint32_t i = 0; i < view->sliceCount; ++i) {
    const ViewSlice vs = viewSlice(view, r, i);
    CilSliceLayout* slice = sliceAt(r, vs);
    if (!slice) continue;
    const CilSubresource& sub = r->subresources[vs.subresource];
    // Held in signed 64 bits so that negative corners compare correctly with the unsigned
    // sub-resource sizes.
    int64_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    if (wholeView) {
      left = top = 0;
      right = sub.width;
      bottom = sub.height;
    } else if (clamp) {
      // Only the far edges are clamped, and only on request; without it the caller's rectangle
      // must already fit. Negative near edges are raised to 0 in either case.
      if (right > int64_t(sub.width)) right = sub.width;
      if (bottom > int64_t(sub.height)) bottom = sub.height;
    }
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    const ElementAddress address(device, r, &sub, slice, bits);
    uint8_t* base = mapped + sliceBase(slice, mapped);
    // An untiled row holds its elements' samples one after another: it is
    // walked with a fixed stride instead of an address per sample.
    const bool rowsContiguous =
        !address.tiled && bits % 8 == 0 && samples == 1u << r->sampleShift;
    for (int64_t y = top; y < bottom; ++y) {
      if (rowsContiguous) {
        // An empty or inverted row must stop here, because the negative difference would turn into
        // a huge unsigned count below.
        if (left >= right) continue;
        uint8_t* p = base + address.at(uint32_t(left), uint32_t(y), 0);
        // The run counts samples, not elements: 10 elements of 4 samples make a run of 40.
        const uint64_t n = uint64_t(right - left) * samples;
        if constexpr (runs)
          fn(p, n);
        else
          for (uint64_t k = 0; k < n; ++k, p += bits / 8) fn(p);
        continue;
      }
      for (int64_t x = left; x < right; ++x)
        for (uint32_t s = 0; s < samples; ++s) {
          uint8_t* p = base + address.at(uint32_t(x), uint32_t(y), s);
          if constexpr (runs)
            fn(p, 1);
          else
            fn(p);
        }
    }
  }
}

// The first `size` bytes of a value repeated over a block that runs of
// elements are copied from; size divides the block for 1, 2, 3, 4, 6, 8, 12
// and 16 bytes.
struct ValueRuns {
  // 1536 is 32 * 48, and 48 is the least common multiple of the listed sizes, so the block ends on
  // a value boundary for each of them.
  static constexpr size_t kBlock = 1536;
  alignas(16) uint8_t block[kBlock];

  ValueRuns(const void* value, size_t size) {
    for (size_t i = 0; i + size <= kBlock; i += size) std::memcpy(block + i, value, size);
  }
  // Writes `bytes` bytes of whole values from p on.
  void write(uint8_t* p, uint64_t bytes) const {
    // Each block starts on a value boundary, so the tail can be copied from its beginning. 200
    // values of 12 bytes are 2400 bytes: one full block, then 864 bytes, or 72 values.
    for (; bytes >= kBlock; bytes -= kBlock, p += kBlock) std::memcpy(p, block, kBlock);
    std::memcpy(p, block, size_t(bytes));
  }
};

// Write lock of sub-resource 0 in raw layout, of a multisampled resource
// itself: the clears address the layout themselves, tiled or not, so the
// memory is mapped as it is, never a linear shadow or the single-sample twin.
uint32_t lockForWrite(HwDevice* device, CilResource* r, uint8_t** mapped) {
  uint64_t address = 0;
  CilLockRequest q{r, 0, kCilLockWrite, uint8_t(kCilLockRaw | kCilLockMultisampled), nullptr, &address,
                   nullptr, nullptr};
  // Any nonzero status is passed on, and the output pointer is written only when the function
  // returns 0.
  const int32_t status = cilLockSurface(device, &q);
  if (status) return uint32_t(status);
  if (!address) return kNoSpace;
  *mapped = reinterpret_cast<uint8_t*>(uintptr_t(address));
  return 0;
}

// The raw and multisampled flags repeat those of lockForWrite, so the unlock matches the kind of
// mapping that was taken. Its status is not reported.
void unlockAfterWrite(HwDevice* device, CilResource* r) {
  CilUnlockRequest q{r, 0, 0, uint8_t(kCilUnlockRaw | kCilUnlockMultisampled)};
  cilUnlockSurface(device, &q);
}

// Half-precision value of a float by truncation.
uint32_t floatToHalf(uint32_t bits) {
  const uint32_t sign = (bits >> 16) & 0x8000;
  const uint32_t e = (bits >> 23) & 0xff;
  // 112 is the float bias 127 less the half bias 15; smaller exponents become plain zero.
  if (e < 112) return 0;
  // Rebiases the exponent and keeps the top ten mantissa bits. 0.5 has exponent 126, giving 14 <<
  // 10 = 0x3800, and 1.0 gives 0x3C00.
  if (e <= 142) return sign | (e - 112) << 10 | ((bits >> 13) & 0x3ff);
  // Values too large for a half become infinity, and a NaN keeps a nonzero mantissa so that it
  // stays a NaN.
  return sign | 0x7c00 | (e == 255 && (bits & 0x7fffff) ? 1 : 0);
}

}  // namespace

// Decides whether a clear can be done through the fast-clear data instead of the elements, and
// describes the blocks to fill. Returns 1 with *out filled, or 0 with *out untouched, after which
// the caller needs another way to clear.
uint32_t cilTestFastClear(HwDevice* device, const CilClearRequest* request, uint32_t aspect,
                          CilClearValueDesc* out) {
  const HwOptionBlock& o = device->options;
  const HwResourceView* view = nullptr;
  const CilResource* r = nullptr;
  switch (aspect) {
    case kCilAspectColour:
      view = request->colorView;
      // A colour clear qualifies only if it writes all four channels, since a write mask other
      // than 15 would have to preserve part of each element.
      if (!view || !view->resource || view->resource->depth > 1024 || !o.Q7GDW_DAutoClear ||
          device->hw.conditionalRender || request->writeMask != 15)
        return 0;
      r = view->resource;
      break;
    case kCilAspectDepth:
      view = request->dsView;
      if (!view || !view->resource || !o.Q7GDW_ZAutoClear || device->hw.conditionalRender) return 0;
      r = view->resource;
      break;
    case kCilAspectStencil:
      view = request->dsView;
      // Stencil qualifies only for value 0 with all eight mask bits set.
      if (!view || !view->resource || !o.Q7GDW_SAutoClear || device->hw.conditionalRender ||
          (request->stencil & 0xff) != 0 ||
          (request->stencilMask & 0xff) != 0xff)
        return 0;
      // The checks below must look at the resource that holds the stencil, which can differ from
      // the view's own and can be null.
      r = stencilResourceOf(view->resource);
      break;
    default:
      return 0;
  }
  if (!r || view->subresource >= r->subresourceCount) return 0;
  const CilSubresource& sub = r->subresources[view->subresource];
  if (!(sub.stateBits & kCilSubCovered)) return 0;

  const uint32_t w = cilGetSizeClassCapsA(device, r->bitsPerElement, r->sampleShift);
  const uint32_t h = cilGetSizeClassCapsB(device, r->bitsPerElement, r->sampleShift);
  // Both sizes divide the rectangle below, so a zero has to leave first.
  if (!w || !h) return 0;

  if (request->clearFlags & kCilClearWholeView) {
    const uint32_t entryBlocks = r->meta && r->meta->entries ? r->meta->entries[view->subresource].count : 0;
    // Rounds entries up to groups of 8, then those up to blocks of 32. One slice with 1000 entries
    // gives 125, then 4 blocks. The request's rectangle is not read on this path.
    const uint64_t n = ((uint64_t(view->sliceCount) * entryBlocks + 7) / 8 + 31) / 32;
    // Large fills are split into rows of at most kCilFillMaxBlocks, and the last row takes the
    // remainder. The test on rows keeps rows - 1 from wrapping when there is nothing to fill.
    const uint32_t rows = uint32_t((n + kCilFillMaxBlocks - 1) / kCilFillMaxBlocks);
    *out = {0, 0, uint32_t(n < kCilFillMaxBlocks ? n : kCilFillMaxBlocks),
            uint32_t(n - uint64_t(rows ? rows - 1 : 0) * kCilFillMaxBlocks), rows};
    return 1;
  }

  const int32_t* rc = request->rect;
  if (rc[0] < 0 || rc[1] < 0 || rc[2] < rc[0] || rc[3] < rc[1]) return 0;
  const uint32_t left = uint32_t(rc[0]), top = uint32_t(rc[1]), right = uint32_t(rc[2]),
                 bottom = uint32_t(rc[3]);
  // Blocks are filled whole, so an edge inside a block would also clear elements outside the
  // rectangle.
  if (left % w || right % w || top % h || bottom % h) return 0;
  // A slice keeps a single fast-clear value, so a partial clear is declined while an earlier one
  // is pending on it.
  if (sub.sliceCount && (sub.slices[0].stateBits & kCilSliceFastClear)) return 0;
  CilClearValueDesc d{};
  // Positions advance by 32 per block. With 8x8 blocks, padded width 64 and a rectangle from (16,
  // 8) to (48, 24), start is (16 + 64) / 8 * 32 = 320, gap is (16 + 64 - 48) / 8 * 32 = 128, and
  // there are 2 rows of 4 blocks. A row and its gap then cover 256, one full line of 8 blocks.
  d.start = ((left + (top / h) * sub.paddedWidth) / w) * 32;
  d.gap = ((left + sub.paddedWidth - right) / w) * 32;
  d.perRow = d.lastRow = (right - left) / w;
  d.rows = (bottom - top) / h;
  if (!(sub.tileInfo & 1)) {
    // On odd block rows the neighbouring block of a pair is meant: in the example above, top & h
    // is 8, so 320 becomes 352. Because of this swap no more than one block is accepted in this
    // layout.
    if (top & h) d.start ^= 1u << 5;
    if (uint64_t(d.perRow) * d.rows > 1) return 0;
  }
  *out = d;
  return 1;
}

// Returns 1 when each slice of the view has a pending fast clear with the same value, which can
// then be used for the whole view. Returns 0 when none is pending, or after resolving a view whose
// slices disagree, and an error code when no command could be started.
uint32_t cilUnifyFastClearValues(HwDevice* device, HwResourceView* view, uint32_t aspect) {
  if (!view || !view->resource) return 0;
  CilResource* r = view->resource;
  if (aspect == kCilAspectStencil) r = stencilResourceOf(r);
  if (!r) return 0;
  // Colour values are compared over all four dwords, depth and stencil values over one.
  const size_t bytes = aspect == kCilAspectColour ? 16 : 4;
  const uint32_t* first = nullptr;
  bool all = true, resolve = false, gap = false;
  for (uint32_t i = 0; i < view->sliceCount && !resolve; ++i) {
    const CilSliceLayout* s = sliceAt(r, viewSlice(view, r, i));
    const bool pending = s && (s->stateBits & kCilSliceFastClear);
    if (pending) {
      // A pending slice after a plain one, or a plain one after a pending one, is a mixture just
      // like two different values; first and gap remember which kind has been seen, so either
      // order is caught.
      if (gap) resolve = true;
      else if (!first) first = s->fastClearValue;
      else if (std::memcmp(first, s->fastClearValue, bytes) != 0) resolve = true;
    } else {
      all = false;
      if (first) resolve = true;
      else gap = true;
    }
  }
  if (!resolve) return all ? 1 : 0;

  CommandManager* cm = device->commandManager;
  svcSetSubmitMode(device, 1);
  uint32_t* start = nullptr;
  // Reserves 224 dwords per level and slice plus 75, counting zero levels as one: 6 slices of one
  // level reserve 6 * 224 + 75 = 1419.
  CmCommandRequest req{0, int64_t(view->viewLevels ? view->viewLevels : 1) * view->sliceCount * 224 + 75,
                       0, 0, &start, device->submitMode};
  if (!cm || cmBeginCommand(cm, &req) != 0 || !start) {
    // The submit mode raised above has to be lowered on this exit as well as at the end.
    svcSetSubmitMode(device, 0);
    return kNoSpace;
  }
  uint32_t* p = start;
  for (uint32_t i = 0; i < view->sliceCount; ++i) {
    const ViewSlice vs = viewSlice(view, r, i);
    CilPrepareRequest pr{};
    pr.resource = r;
    pr.index = vs.subresource;
    if (aspect == kCilAspectColour) {
      pr.bits = (r->flags & kCilFlagMultisampled) ? 0x0c : 0x0a;
      cilResolveColorSurface(device, &pr, &p);
    } else {
      if (vs.subresource >= r->subresourceCount) continue;
      const CilSubresource& sub = r->subresources[vs.subresource];
      // Depth and stencil sub-resources without a pending clear are skipped here; colour ones are
      // all handed to the resolve.
      if (!sub.sliceCount || !(sub.slices[0].stateBits & kCilSliceFastClear)) continue;
      pr.bits = aspect == kCilAspectDepth ? 1u << 4 : 1u << 5;
      cilResolveDepthStencilSurface(device, &pr, &p);
    }
  }
  // Closes the command with the dwords really written, which may be fewer than were reserved.
  CmCommandRequest done{0, int64_t(p - start), 0, 0, nullptr, 0};
  cmEndCommand(cm, &done);
  svcSetSubmitMode(device, 0);
  cmMarkCommandOffset(cm);
  return 0;
}

// Writes through a mapping the caller has already locked in raw layout, and neither locks nor
// unlocks. The colour is packed once into w, and the writes below repeat that pattern.
void cilWriteColorClear(HwDevice* device, const CilClearRequest* request, uint8_t* mapped) {
  const HwResourceView* view = request->colorView;
  CilResource* r = view->resource;
  uint32_t bits = hwemit::elementBits(view, r);
  const uint32_t* d = request->color;
  uint32_t w[4];
  packColour(bits, d, w);
  if (r->format == 99 && (r->flags & kCilFlagTiled) && !cilIsFormatNative(device, r)) {
    // The three low bytes are rearranged into one 32-bit pattern with the third byte used twice:
    // 0x00332211 becomes 0x11332233. The element size then changes to 32 bits to match.
    const uint32_t b0 = d[0] & 0xff, b1 = (d[0] >> 8) & 0xff, b2 = (d[0] >> 16) & 0xff;
    w[0] = w[1] = w[2] = w[3] = b2 | b1 << 8 | b2 << 16 | b0 << 24;
    bits = 32;
  }

  if (r->kind == kCilKindBuffer && (r->flags & kCilFlagBufferRows)) {
    // Elements of bufferRows bytes. Tiled, they are stored in groups of 32
    // elements: dword i of element j of a group at i * 128 + j * 4, a group
    // being 32 elements of the rows rounded up to 4 bytes. Untiled, they
    // follow one another.
    const uint32_t rowBytes = (r->bufferRows + 3) & ~3u;
    // This path is bounded by the view's element range; the request's rectangle and whole-view
    // flag play no part.
    const uint32_t end = view->firstElement + view->elementCount;
    const bool tiled = r->flags & kCilFlagTiled;
    for (uint32_t e = view->firstElement; e < end; ++e) {
      if (tiled) {
        // With bufferRows 10, rowBytes is 12. Element 37 is in group 1, at byte 384, and its dword
        // 2 is at 384 + 2 * 128 + 5 * 4 = 660.
        const uint64_t group = uint64_t(e / 32) * 32 * rowBytes;
        for (uint32_t k = 0; k < rowBytes / 4; ++k)
          std::memcpy(mapped + group + k * 128 + (e % 32) * 4, &w[0], 4);
      } else {
        // Untiled elements use the unrounded size, and the pattern restarts with each element: a
        // 6-byte element takes bytes 0, 1, 2, 3, 0, 1 of the packed word.
        for (uint32_t b = 0; b < r->bufferRows; ++b)
          mapped[uint64_t(e) * r->bufferRows + b] = uint8_t(w[0] >> (b % 4 * 8));
      }
    }
    return;
  }
  const bool whole = request->clearFlags & kCilClearWholeView;
  // For this planar format the rectangle is not cut to the sub-resource size, so the request
  // itself must keep it in range.
  const bool clamp = r->format != kCilFormatPlanarB;
  const uint32_t samples = 1u << r->sampleShift;
  // Common sizes: a single value is one store, a run is copied from a block
  // of repeated values.
  auto writeEach = [&](auto size) {
    // The size arrives as a type, so each copy below has a length known at compile time.
    constexpr size_t n = decltype(size)::value;
    const ValueRuns values(w, n);
    forEachElement(device, view, r, request->rect, whole, clamp, bits, samples, mapped,
                   [&](uint8_t* p, uint64_t count) {
                     if (count == 1) std::memcpy(p, w, n);
                     else values.write(p, count * n);
                   });
  };
  const uint32_t bytes = bits / 8;
  switch (bytes) {
    case 1: writeEach(std::integral_constant<size_t, 1>{}); break;
    case 2: writeEach(std::integral_constant<size_t, 2>{}); break;
    case 4: writeEach(std::integral_constant<size_t, 4>{}); break;
    case 8: writeEach(std::integral_constant<size_t, 8>{}); break;
    case 12: writeEach(std::integral_constant<size_t, 12>{}); break;
    case 16: writeEach(std::integral_constant<size_t, 16>{}); break;
    default:
      // Remaining sizes up to 16 bytes are written one sample at a time; a size of 0 or above 16
      // would write nothing or run past w, so it is left out.
      if (bytes >= 1 && bytes <= 16)
        forEachElement(device, view, r, request->rect, whole, clamp, bits, samples, mapped,
                       [&](uint8_t* p) { std::memcpy(p, w, bytes); });
      break;
  }
}

void cilWriteDepthClear(HwDevice* device, const CilClearRequest* request, CilResource* r,
                        uint32_t word, uint8_t* mapped) {
  const HwResourceView* view = request->dsView;
  // A view of another format leaves the memory untouched, and the caller is not told.
  switch (view->format) {
    case 20: case 40: case 45: case 55: case 135: break;
    default: return;
  }
  // Only the element's own bits: a 16-bit element takes the 16-bit depth
  // value of the clear word and leaves its neighbours alone.
  const uint32_t bits = r->bitsPerElement == 16 ? 16 : 32;
  // In the 16-bit depth class the value sits in bits 8 to 23 of the clear word, so 0x00ABCD00
  // stores 0xABCD; other classes use the low half.
  const uint16_t half = uint16_t(depthClassOf(r) == kCilDepthClass16 ? word >> 8 : word);
  const bool whole = request->clearFlags & kCilClearWholeView;
  forEachElement(device, view, r, request->rect, whole, true, bits, 1u << r->sampleShift, mapped, [&](uint8_t* p) {
    if (bits == 16) std::memcpy(p, &half, 2);
    else std::memcpy(p, &word, 4);
  });
}

void cilWriteStencilClear(HwDevice* device, const CilClearRequest* request, CilResource* r,
                          uint8_t* mapped) {
  const uint8_t mask = uint8_t(request->stencilMask), value = uint8_t(request->stencil);
  const bool whole = request->clearFlags & kCilClearWholeView;
  // Bits outside the mask keep their old value, so each byte is read before it is written: value
  // 0x5A with mask 0x0F turns 0xC3 into 0xCA.
  forEachElement(device, request->dsView, r, request->rect, whole, true, 8, 1u << r->sampleShift, mapped,
                 [&](uint8_t* p) { *p = uint8_t((value & mask) | (*p & ~mask)); });
}

uint32_t cilClearColorByCpu(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->colorView;
  if (!view || !view->resource) return kNoSpace;
  CilResource* r = view->resource;
  uint8_t* mapped = nullptr;
  const uint32_t status = lockForWrite(device, r, &mapped);
  if (status) return status;
  cilWriteColorClear(device, request, mapped);
  unlockAfterWrite(device, r);
  // The samples were changed directly through the mapping, so the view's current bit no longer
  // holds for a multisampled resource.
  if (r->flags & kCilFlagMultisampled) cilClearViewCurrentBit(view);
  return 0;
}

// Clears depth, then the depth metadata plane, then stencil, each under its own lock. A lock that
// fails ends the call at once, and parts already written stay written.
uint32_t cilClearDepthStencilByCpu(HwDevice* device, CilClearRequest* request) {
  HwResourceView* view = request->dsView;
  if (!view || !view->resource) return kNoSpace;
  CilResource* r = view->resource;
  const bool whole = request->clearFlags & kCilClearWholeView;
  float depth = request->depth;
  // Written as a negated comparison so that a NaN becomes 0 along with the negative values.
  if (!(depth >= 0.0f)) depth = 0.0f;
  if (depth > 1.0f) depth = 1.0f;

  if (request->clearFlags & kCilClearDepth) {
    // A partial clear leaves contents the depth metadata plane no longer describes.
    if (!whole && r->depthStencilBlock) r->depthStencilBlock->first = nullptr;
    CilResource* d = boundAs(r, kCilFlagBindDepth) ? r : nullptr;
    if (d) {
      uint8_t* mapped = nullptr;
      uint32_t status = lockForWrite(device, d, &mapped);
      if (status) return status;
      uint32_t word;
      // Raw depth stores the bits of the requested float as given, without the clamp to 0 to 1
      // applied above.
      if ((request->clearFlags & kCilClearRawDepth) || (view->ds.head.viewFlags & kViewRawDepth))
        std::memcpy(&word, &request->depth, 4);
      else
        cilEncodeDepthClearValue(depthClassOf(d), &word, depth);
      cilWriteDepthClear(device, request, d, word, mapped);
      unlockAfterWrite(device, d);
    }
    // Must be read after the partial-clear case above, which detaches the plane.
    CilResource* plane = r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
    if (whole && plane) {
      uint8_t* mapped = nullptr;
      const uint32_t status = lockForWrite(device, plane, &mapped);
      if (status) return status;
      uint32_t bitsOf;
      std::memcpy(&bitsOf, &depth, 4);
      // The half-float of the depth, repeated in both halves.
      const uint32_t h = floatToHalf(bitsOf);
      // A depth of 1.0 fills each dword with 0x3C003C00.
      const uint32_t dw[4] = {h | h << 16, h | h << 16, h | h << 16, h | h << 16};
      // Splits the sample count between the axes, with an odd shift favouring height: 2 samples
      // scale by 1x2, 4 by 2x2 and 8 by 2x4. A 100x50 rectangle at 4 samples covers 200x100 in the
      // plane.
      const uint32_t sx = r->sampleShift / 2, sy = (r->sampleShift + 1) / 2;
      const int32_t scaled[4] = {request->rect[0] << sx, request->rect[1] << sy,
                                 request->rect[2] << sx, request->rect[3] << sy};
      for (uint32_t i = 0; i < view->sliceCount; ++i) {
        // A one-slice copy of the view is used because the plane has its own level count and must
        // be indexed with it. Kind 0 also keeps viewSlice off its 3D branch.
        HwResourceView one = *view;
        one.viewKind = 0;
        one.subresource = view->subresource + i * plane->levelCount;
        one.firstSlice = 0;
        one.sliceCount = 1;
        // The scaled rectangle is passed even though the clear covers the whole view, and it is
        // clamped to the plane's own size. Elements here are 16 bytes with one sample each.
        forEachElement(device, &one, plane, scaled, false, true, 128, 1, mapped,
                       [&](uint8_t* p) { std::memcpy(p, dw, 16); });
      }
      unlockAfterWrite(device, plane);
    }
  }
  if (request->clearFlags & kCilClearStencil) {
    CilResource* s = stencilResourceOf(r);
    // A depth-only resource has no stencil to clear, and the request still succeeds.
    if (s) {
      uint8_t* mapped = nullptr;
      const uint32_t status = lockForWrite(device, s, &mapped);
      if (status) return status;
      cilWriteStencilClear(device, request, s, mapped);
      unlockAfterWrite(device, s);
    }
  }
  return 0;
}
