// Render-target acquisition before a draw: how each colour target and the
// depth-stencil target treat their pending fast clears, and what a sampled
// view's slices hold. One pending colour value is loaded into the fast-clear
// colour registers and every target pending with that value keeps its clear;
// the other pending targets are resolved first.
#include <cstring>

#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/hwdevice.h"

// Pointer through which the colour path below issues its resolves. It must stay non-null, as the
// call does not test it, and a replacement has to advance the passed cursor past whatever it
// writes, because later packets start there.
int32_t (*cilAcquireColourResolve)(HwDevice*, const CilPrepareRequest*, uint32_t**) =
    cilResolveColorSurface;

namespace {

constexpr uint32_t kColourTargets = 8;
constexpr uint32_t kViewKind3D = 4;

bool has(uint64_t word, uint64_t bit) { return (word & bit) != 0; }

// Slice 0 is enough for the callers that set registers, so a null slice simply reads as unpacked.
uint32_t packing(const CilSliceLayout* s) {
  return s ? (s->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
}

// Slice i of a view: of a three-dimensional view the depth slice (first +
// i) of its sub-resource, otherwise the first slice of sub-resource
// (first + i x levelCount). Null when the record has no such slice.
CilSliceLayout* viewSlice(const HwResourceView* v, CilResource* r, uint32_t i) {
  if (!r || !r->subresources) return nullptr;
  uint32_t index = v->subresource, slice = v->firstSlice + i;
  // Steps to the same mip level of the next array layer. With subresource 1 and levelCount 4, i =
  // 2 gives index 9, slice 0; a three-dimensional view with firstSlice 3 stays on sub-resource 1
  // and takes slice 5.
  if (v->viewKind != kViewKind3D) index += i * r->levelCount, slice = 0;
  if (index >= r->subresourceCount) return nullptr;
  CilSubresource& s = r->subresources[index];
  return s.slices && slice < s.sliceCount ? &s.slices[slice] : nullptr;
}

// Uses the same index arithmetic as viewSlice, so both refer to the same sub-resource for a given
// i. For a three-dimensional view i has no effect, since its depth slices share one sub-resource.
CilSubresource* viewSubresource(const HwResourceView* v, CilResource* r, uint32_t i) {
  if (!r || !r->subresources) return nullptr;
  const uint32_t index = v->subresource + (v->viewKind == kViewKind3D ? 0 : i * r->levelCount);
  return index < r->subresourceCount ? &r->subresources[index] : nullptr;
}

bool compressionOn(const CilSubresource* s) { return s && (s->stateBits & kCilSubCompressed); }

// Whether every slice of the view is pending with one value of `bytes`
// bytes; *value receives it. A view without slices counts as pending.
enum class Pending { None, All, Mixed };
// Counts the pending slices and compares their values bytewise with the first pending one. With
// sameValue false, differing values still give All. *value is written only if some slice is
// pending, so callers initialise it beforehand.
Pending pendingState(const HwResourceView* v, CilResource* r, uint32_t bytes, bool sameValue,
                     uint32_t* value) {
  uint32_t pending = 0, n = v->sliceCount;
  bool differ = false;
  for (uint32_t i = 0; i < n; ++i) {
    const CilSliceLayout* s = viewSlice(v, r, i);
    // A slice missing from the record counts as not pending, so a view reaching past the record
    // cannot be All. Three pending slices out of four give Mixed.
    if (!s || !(s->stateBits & kCilSliceFastClear)) continue;
    if (pending++ == 0)
      memcpy(value, s->fastClearValue, bytes);
    else if (sameValue && memcmp(value, s->fastClearValue, bytes) != 0)
      differ = true;
  }
  if (pending == 0 && n) return Pending::None;
  return pending == n && !differ ? Pending::All : Pending::Mixed;
}

// Targets that share one 16-byte pending value: mask has bit n set for target n, and count is the
// number of bits set.
struct Group {
  uint32_t value[4];
  uint32_t count;
  uint8_t mask;
};

// Appends a three-word packet (header with register, value, mask) and moves the cursor. The caller
// must have left room for it, since only the cursor is known here.
void maskedWrite(uint32_t** cursor, uint32_t reg, uint32_t value, uint32_t mask) {
  uint32_t* p = *cursor;
  p[0] = 0x31000000u | reg;
  p[1] = value;
  p[2] = mask;
  *cursor = p + 3;
}

// A resource with the stencil flag is its own stencil part, and this test comes first. Otherwise
// the stencil is the second member of its depth-stencil block, or null if it has no block.
CilResource* stencilPart(CilResource* r) {
  if (!r) return nullptr;
  if (has(r->flags, kCilFlagBindStencil)) return r;
  return r->depthStencilBlock ? r->depthStencilBlock->second : nullptr;
}

}  // namespace

// Works in a fixed order: group the pending values, resolve the losers, update compression, then
// write the per-target registers and the shared colour. Apart from what the resolves write, it
// needs up to 29 words: 8 x 3 + 5. The out masks are ORed into, so the caller clears them, and the
// result is 0 on each path.
uint32_t cilAcquireColorTargets(HwDevice* device, HwResourceView* const* views, uint32_t dirtyMask,
                                uint32_t* outClearMask, uint32_t* outPackedMask, uint32_t** cursor) {
  if (!device || !views || !cursor || !*cursor) return 0;
  // Bits from 8 up are dropped, which keeps n inside the eight-entry groups array and the caller's
  // view table.
  dirtyMask &= (1u << kColourTargets) - 1;
  Group groups[kColourTargets];
  uint32_t groupCount = 0, grouped = 0;
  for (uint32_t m = dirtyMask; m; m &= m - 1) {
    const uint32_t n = uint32_t(__builtin_ctz(m));
    const HwResourceView* v = views[n];
    // An empty view has to be skipped here, since pendingState would report All for it without
    // setting a value.
    if (!v || !v->resource || !v->sliceCount) continue;
    Group g{};
    if (pendingState(v, v->resource, 16, true, g.value) != Pending::All) continue;
    g.count = 1;
    g.mask = uint8_t(1u << n);
    // There is no early exit and g is appended even after a match. Three targets with one value
    // leave groups with counts 3, 2 and 1 and masks 7, 6 and 4, so the first group of a value
    // holds its full membership.
    for (uint32_t k = 0; k < groupCount; ++k) {
      if (memcmp(groups[k].value, g.value, 16) != 0) continue;
      ++groups[k].count;
      groups[k].mask |= g.mask;
    }
    groups[groupCount++] = g;
    grouped |= 1u << n;
  }
  const Group* winner = nullptr;
  // The strict comparison lets the earliest group win a tie, which also picks the complete group
  // for a value rather than one of its later partial copies.
  for (uint32_t k = 0; k < groupCount; ++k)
    if (!winner || groups[k].count > winner->count) winner = &groups[k];
  const uint32_t kept = winner ? winner->mask : 0;

  // Targets pending with another value are resolved before the draw.
  for (uint32_t m = grouped & ~kept; m; m &= m - 1) {
    const uint32_t n = uint32_t(__builtin_ctz(m));
    const HwResourceView* v = views[n];
    CilResource* r = v->resource;
    const uint16_t bits = uint16_t(1u << 3 | ((v->rt.head.viewFlags & 1) ? 1u << 2 : 1u << 1));
    // A resolve request names a whole sub-resource, so a three-dimensional view needs one request
    // however many depth slices it covers.
    const uint32_t count = v->viewKind == kViewKind3D ? 1 : v->sliceCount;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t index = v->subresource + i * r->levelCount;
      if (index >= r->subresourceCount) break;
      CilPrepareRequest q{bits, r, index};
      cilAcquireColourResolve(device, &q, cursor);
    }
  }

  // Must precede the register loop, which reads the compression state of each view's first
  // sub-resource to choose bit 15.
  if (device->options.Q7GDW_DCompression)
    for (uint32_t m = dirtyMask; m; m &= m - 1) {
      HwResourceView* v = views[__builtin_ctz(m)];
      if (v && v->resource) cilSetViewCompressedState(device, v, 1);
    }

  // Runs for dirty slots without a view as well, writing zeros so that bits from an earlier target
  // do not linger. The mask 0xd000 covers bits 12, 14 and 15 and leaves bit 13 out.
  for (uint32_t m = dirtyMask; m; m &= m - 1) {
    const uint32_t n = uint32_t(__builtin_ctz(m));
    const HwResourceView* v = views[n];
    CilResource* r = v ? v->resource : nullptr;
    const uint32_t pack = packing(v ? viewSlice(v, r, 0) : nullptr);
    const bool keep = kept & (1u << n);
    const bool comp = v && compressionOn(viewSubresource(v, r, 0));
    maskedWrite(cursor, 0x1c04 + 4 * n,
                (pack ? 1u << 12 : 0) | (keep ? 1u << 14 : 0) | (comp ? 1u << 15 : 0), 0xd000);
    if (keep && outClearMask) *outClearMask |= 1u << n;
    if (pack && outPackedMask) *outPackedMask |= 1u << n;
  }

  // One set of colour registers serves all kept targets, which is why just one value can survive
  // the grouping. The packet is a header and four value words.
  if (winner) {
    uint32_t* p = *cursor;
    p[0] = 0x30032468;
    memcpy(p + 1, winner->value, 16);
    *cursor = p + 5;
  }
  return 0;
}

// Follows the colour path's order: classify, resolve disagreeing slices, update compression, then
// write state. Depth and stencil are judged separately and may be different resources. Besides the
// resolves it needs up to 8 words: 3 + 2 for depth and 3 for stencil.
uint32_t cilAcquireDepthTarget(HwDevice* device, HwResourceView* view, uint32_t,
                               uint32_t* outFlags, uint32_t* outPackedMask, uint32_t** cursor) {
  if (!device || !view || !cursor || !*cursor) return 0;
  CilResource* r = view->resource;
  CilResource* depth = r && has(r->flags, kCilFlagBindDepth) ? r : nullptr;
  CilResource* stencil = stencilPart(r);

  uint32_t depthValue = 0, stencilValue = 0;
  Pending d = Pending::None, s = Pending::None;
  if (device->options.Q7GDW_ZAutoClear && depth)
    d = pendingState(view, depth, 4, true, &depthValue);
  // Stencil passes sameValue as false, so here the number of pending slices decides the state, not
  // their values.
  if (device->options.Q7GDW_SAutoClear && stencil)
    s = pendingState(view, stencil, 4, false, &stencilValue);

  // Slices that disagree are resolved one sub-resource at a time.
  if (d == Pending::Mixed || s == Pending::Mixed) {
    for (uint32_t j = 0; j < view->sliceCount; ++j) {
      const uint32_t index = view->subresource + j * r->levelCount;
      if (index >= r->subresourceCount) break;
      const CilSliceLayout* ds = depth ? viewSlice(view, depth, j) : nullptr;
      const CilSliceLayout* ss = stencil ? viewSlice(view, stencil, j) : nullptr;
      // Bit 0x10 requests depth and 0x20 stencil. A slice pending in both is resolved by one
      // request with 0x30, and one pending in neither is skipped.
      uint16_t bits = 0;
      if (ds && (ds->stateBits & kCilSliceFastClear)) bits |= 0x10;
      if (ss && (ss->stateBits & kCilSliceFastClear)) bits |= 0x20;
      if (!bits) continue;
      CilPrepareRequest q{bits, r, index};
      cilResolveDepthStencilSurface(device, &q, cursor);
    }
    // Once its slices are resolved, a mixed part must not be announced as pending in the registers
    // and flags below.
    if (d == Pending::Mixed) d = Pending::None;
    if (s == Pending::Mixed) s = Pending::None;
  }

  if (device->options.Q7GDW_ZCompression && depth) cilSetDepthViewCompressedState(device, view, 1);
  if (device->options.Q7GDW_SCompression && stencil) cilSetDepthViewCompressedState(device, view, 0);

  const uint32_t depthAll = d == Pending::All ? 1 : 0;
  const uint32_t stencilAll = s == Pending::All ? 1 : 0;
  uint32_t pack = 0;
  if (depth) {
    const CilSliceLayout* first = viewSlice(view, depth, 0);
    pack = packing(first);
    const bool comp = compressionOn(viewSubresource(view, depth, 0));
    maskedWrite(cursor, 0x1420, depthAll << 13 | (comp ? 1u << 14 : 0), 0x6000);
    uint32_t* p = *cursor;
    p[0] = 0x3000203c;
    // The value is taken from the first slice and written even when no clear is pending. If depth
    // is All, the slices agree, so the first stands for them.
    p[1] = first ? first->fastClearValue[0] : 0;
    *cursor = p + 2;
  }
  if (stencil) {
    const bool comp = compressionOn(viewSubresource(view, stencil, 0));
    maskedWrite(cursor, 0x1424, stencilAll << 13 | (comp ? 1u << 14 : 0), 0x6000);
  }
  if (outFlags) *outFlags |= depthAll << 8 | stencilAll << 9;
  // Bit 8 lies just above the eight colour-target bits, so one mask can hold both kinds. It
  // reflects the depth slice's packing.
  if (pack && outPackedMask) *outPackedMask |= 0x100;
  return 0;
}

namespace {

// 1.0 as each depth class stores it: 16-bit unorm shifted left by 8, 24-bit
// unorm, or the float's bits.
uint32_t depthOne(uint64_t flags) {
  switch ((flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift) {
    case 2: return 0xffff00;
    case 4: return 0xffffff;
    default: return 0x3f800000;
  }
}

// Whether a pending value is the format's default (all zero colour, depth
// 1.0, stencil 0); *reported receives the value in the other form for depth.
bool defaultValue(const CilResource* r, bool compressed, uint64_t value, uint64_t* reported) {
  *reported = value;
  if (has(r->flags, kCilFlagBindRenderTarget)) return value == 0;
  if (has(r->flags, kCilFlagBindDepth)) {
    // A compressed slice holds the float, an uncompressed one the stored word.
    const uint32_t word = uint32_t(value), one = depthOne(r->flags);
    if (compressed) {
      if (word == 0x3f800000) *reported = one;
      return word == 0x3f800000;
    }
    // For 16-bit depth just bits 8 to 23 count, so 0xffff12 still matches. A 24-bit value must
    // equal 0xffffff exactly, and the reported form is then the float 0x3f800000.
    const bool match = one == 0xffff00 ? (word & 0xffff00) == 0xffff00 : word == one;
    if (match) *reported = 0x3f800000;
    return match;
  }
  if (has(r->flags, kCilFlagBindStencil)) return value == 0;
  return false;
}

}  // namespace

// Scans the slices of the view's levels and layers and summarises their pending clears for
// sampling. The output is zeroed first, so an early return leaves a state that asks for no work.
void cilGetViewClearState(HwDevice* device, HwResourceView* view, CilSampledViewState* out) {
  *out = CilSampledViewState{};
  CilResource* r = view ? view->resource : nullptr;
  if (!device || !r || !r->subresources || !r->levelCount) return;
  const uint32_t bytes = has(r->flags, kCilFlagBindRenderTarget) ? 8 : 4;
  // Values are compared in at most 8 bytes, so wider elements cannot be judged uniform. The first
  // pending slice then fails to fit, and the view is reported as partly cleared.
  const bool accept = device->options.Q7GDW_TexAutoClear && r->bitsPerElement <= 64;
  const uint32_t levels = view->viewLevels ? view->viewLevels : 1;
  const uint32_t layers = view->viewKind == kViewKind3D ? 1 : view->sliceCount;
  bool found = false, one = true, pending = false, packed = false, compressed = false;
  uint64_t value = 0;
  for (uint32_t layer = 0; layer < layers; ++layer) {
    for (uint32_t level = 0; level < levels; ++level) {
      const uint32_t index = view->subresource + level + layer * r->levelCount;
      if (index >= r->subresourceCount) continue;
      const CilSubresource& s = r->subresources[index];
      if (!s.slices) continue;
      for (uint32_t i = 0; i < s.sliceCount; ++i) {
        const CilSliceLayout& slice = s.slices[i];
        packed |= packing(&slice) != 0;
        compressed |= (slice.stateBits & kCilSliceCompressed) != 0;
        bool fits = slice.stateBits & kCilSliceFastClear;
        if (fits) {
          pending = true;
          uint64_t v = 0;
          memcpy(&v, slice.fastClearValue, bytes);
          if (!found) {
            found = true;
            value = v;
            // The first pending slice defines the reference value, so there is nothing to compare
            // yet and acceptance depends on the option and element size.
            fits = accept;
          } else {
            fits = v == value;
          }
        }
        if (!fits) {
          // Before a value is found, the scan goes on past unpending slices so that a later
          // pending one is still noticed. Unpending followed by pending gives partlyCleared with
          // that value. The break leaves the slice loop alone; later sub-resources are still
          // visited.
          const bool skipRest = found;
          one = false;
          if (skipRest) break;
        }
      }
    }
  }
  const bool uniform = found && one;
  // This field reports a nonzero packing field, while the slices' compression bit feeds
  // workNeeded.
  out->compressed = packed ? 1 : 0;
  out->uniformClear = uniform ? 1 : 0;
  out->workNeeded = packed || compressed || uniform;
  out->partlyCleared = pending && !uniform;
  if (uniform) {
    const CilSliceLayout* first = viewSlice(view, r, 0);
    // The first slice's compression decides whether a depth value is read as a float or as the
    // stored word. For 24-bit depth, a compressed 0x3f800000 is reported as 0xffffff.
    const bool firstCompressed = first && (first->stateBits & kCilSliceCompressed);
    uint64_t reported = value;
    out->specialValue = defaultValue(r, firstCompressed, value, &reported) ? 1 : 0;
    out->clearValue = reported;
  } else {
    out->clearValue = value;
  }
}
