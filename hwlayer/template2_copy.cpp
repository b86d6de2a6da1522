// Copies through the second blit template: the register image that runs the
// GPU's copy program. A copy copies the device's template into the command
// buffer, writes the program's constants, the surface fields and the group
// counts into it (cilFillCopyDescriptor), picks the copy mode and patches the
// addresses, fences and ranges. Three kinds use it: a raw copy of a buffer
// range, an element copy of a whole sub-resource between an untiled resource
// and one with the three-dimensional tiled layout, and the conversion of the
// two-plane format 120 into the packed format 99.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hwlayer/emit_helpers.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/clears.h"
#include "hwlayer/context_state.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/target_slots.h"
#include "platform/cm.h"
#include "platform/os.h"

namespace {

constexpr int32_t kRefused = int32_t(kStatusFailure);
// When set, cilPrepareLinearCopy leaves an untiled source in place and cilFinishLinearCopy copies
// nothing back.
constexpr uint8_t kNoWriteBack = 1u << 5;  // accessFlags
constexpr uint32_t kFormatPacked = 99;
constexpr uint32_t kFormatTwoPlane = 120;
// The dwords reserved when a pass opens its own command. Everything copyPass emits, the template
// included, has to fit in them; the command is closed with the length really used.
constexpr uint32_t kCopyCommandDwords = 1007;
constexpr uint32_t kTemplateDwords = kCilTemplate2Bytes / 4;
// A raw copy runs in passes of at most this many elements: the largest
// count under 65,536 whose bytes, for any element size, keep the next pass's
// start on the 256-byte granularity of the address fields.
constexpr uint32_t kRawPassElements = 0xff00;

bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool tiled(const CilResource* r) { return (r->flags & kCilFlagTiled) != 0; }
bool tiled3D(const CilResource* r) { return (r->flags & kCilFlagTiled3D) != 0; }
bool blockCompressed(const CilResource* r) { return (r->flags & kCilFlagBlockCompressed) != 0; }

// Null for a missing table or an index past its end. fillDescriptor relies on this to refuse a
// request before any field is computed.
const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  if (!r || !r->subresources || index >= r->subresourceCount) return nullptr;
  return &r->subresources[index];
}
const CilSliceLayout* firstSliceOf(const CilSubresource* s) {
  return s && s->sliceCount && s->slices ? &s->slices[0] : nullptr;
}
// A sub-resource without slices counts as offset 0, so its address is the start of its allocation.
uint32_t firstSliceOffset(const CilSubresource* s) {
  const CilSliceLayout* slice = firstSliceOf(s);
  return slice ? slice->offset : 0;
}
// Null when the sub-resource's allocation index lies outside the table. addressOf then uses base
// 0, and relocateAt records a null patch.
const CilAllocationRecord* allocationRecordOf(const CilResource* r, const CilSubresource* s) {
  if (!r->allocations || !s) return nullptr;
  const uint32_t k = hwemit::allocationIndexOf(*s);
  return k < r->allocationCount ? &r->allocations[k] : nullptr;
}
// The GPU address of the sub-resource's first slice.
uint64_t addressOf(const CilResource* r, const CilSubresource* s) {
  const CilAllocationRecord* a = allocationRecordOf(r, s);
  return (a ? a->gpuAddress : 0) + uint64_t(firstSliceOffset(s));
}

// Right, bottom and back are exclusive ends, so a whole 64 x 32 sub-resource with 4 slices is the
// box 0, 0, 0 to 64, 32, 4.
bool coversWhole(const CilBox& b, const CilSubresource& s) {
  return b.left == 0 && b.top == 0 && b.front == 0 && b.right == int32_t(s.width) &&
         b.bottom == int32_t(s.height) && b.back == int32_t(s.sliceCount);
}

// Floor of log2, 0 for values up to 1.
uint32_t log2Floor(uint32_t v) { return v <= 1 ? 0 : uint32_t(std::bit_width(v) - 1); }
// Taking the width of v - 1 keeps exact powers from rounding up: 4 gives 2, while 5 gives 3.
uint32_t log2Ceil(uint32_t v) { return v <= 1 ? 0 : uint32_t(std::bit_width(v - 1)); }
// b must not be zero and a + b - 1 has to fit in 32 bits. Divisors here are constants, powers of
// two or group sizes of at least 1.
uint32_t divCeil(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Little-endian fields of the template copy.
struct Fields {
  // Points at bytes owned by the caller, so a Fields passed by value still writes to the same
  // template. Access goes through memcpy because the bytes may come from a plain byte array
  // without alignment for wider types.
  uint8_t* t;
  uint32_t w32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, t + at, 4);
    return v;
  }
  uint16_t w16(uint32_t at) const {
    uint16_t v;
    memcpy(&v, t + at, 2);
    return v;
  }
  void set32(uint32_t at, uint32_t v) { memcpy(t + at, &v, 4); }
  void set16(uint32_t at, uint32_t v) {
    const uint16_t h = uint16_t(v);
    memcpy(t + at, &h, 2);
  }
  void set8(uint32_t at, uint32_t v) { t[at] = uint8_t(v); }
  void setFloat(uint32_t at, float f) { set32(at, std::bit_cast<uint32_t>(f)); }
  // Bits lo..hi of the word at `at` become v.
  void setBits32(uint32_t at, unsigned lo, unsigned hi, uint32_t v) {
    // The shift is done in 64 bits so that a full 32-bit field is also valid. Bits of v beyond the
    // field are cut off: lo 15, hi 18 gives mask 0x78000, and v = 3 is stored as 0x18000.
    const uint32_t mask = uint32_t((uint64_t(1) << (hi - lo + 1)) - 1) << lo;
    set32(at, (w32(at) & ~mask) | ((v << lo) & mask));
  }
  void setBits16(uint32_t at, unsigned lo, unsigned hi, uint32_t v) {
    const uint32_t mask = ((1u << (hi - lo + 1)) - 1) << lo;
    set16(at, (w16(at) & ~mask) | ((v << lo) & mask));
  }
  void setBits8(uint32_t at, unsigned lo, unsigned hi, uint32_t v) {
    const uint32_t mask = ((1u << (hi - lo + 1)) - 1) << lo;
    set8(at, (t[at] & ~mask) | ((v << lo) & mask));
  }
};

enum class CopyKind { Raw, Element, TwoPlaneToPacked };

// The whole-buffer flag is tested first and wins over the formats. Whatever is neither raw nor the
// format pair is taken as an element copy, and fillElement may still refuse it.
CopyKind kindOf(const CilBlitRequest* q) {
  if (q->drawFlags & kCilBlitDrawWholeBuffer) return CopyKind::Raw;
  if (q->source->format == kFormatTwoPlane && q->dest->format == kFormatPacked)
    return CopyKind::TwoPlaneToPacked;
  return CopyKind::Element;
}

// The shape of a raw copy: its element count and stride.
struct RawShape {
  uint32_t elements;
  uint32_t stride;
  uint32_t passes;
};
bool rawShape(const CilBlitRequest* q, RawShape* out) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  // Both buffers must have the same byte width, since one element count serves both sides.
  // bufferRows is the element size in bytes here and is divided by next, so zero is refused.
  if (s->width != d->width || d->bufferRows == 0) return false;
  const uint32_t elements = d->width / d->bufferRows;
  if (elements == 0) return false;
  *out = {elements, d->bufferRows, divCeil(elements, kRawPassElements)};
  return true;
}

// Bytes before element `first` on each side of a raw copy: a tiled element
// buffer keeps its elements in groups of 32 columns of bufferRows rounded
// up to whole dwords (a pass starts at a whole group).
struct RawSkip {
  uint64_t source, dest;
};
RawSkip rawSkip(const CilBlitRequest* q, uint32_t first) {
  const uint32_t stride = q->dest->bufferRows;
  // Only the destination can be grouped, so the two skips may differ. With stride 6 and first =
  // 65,280, the source skips 391,680 bytes and a grouped destination, at 8 bytes an element,
  // 522,240.
  const bool grouped = tiled(q->dest) && (q->dest->flags & kCilFlagBufferRows);
  return {uint64_t(first) * stride, uint64_t(first) * (grouped ? (stride + 3) & ~3u : stride)};
}

// The raw copy's fields for the pass that starts at element `first`: its
// addresses advance by the elements before it and its sizes cover what is
// left, so that no pass reaches past either buffer's end.
void fillRaw(Fields f, const CilBlitRequest* q, const RawShape& shape, uint32_t first) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  // shape.elements must be greater than first, or the subtraction wraps; fillDescriptor checks
  // this before the call.
  const uint32_t count = std::min(kRawPassElements, shape.elements - first);
  const RawSkip skip = rawSkip(q, first);
  const uint32_t width = uint32_t(s->width - skip.source);
  const uint32_t g = uint32_t((addressOf(s, ss) + skip.source) >> 8);
  const uint32_t h = uint32_t((addressOf(d, ds) + skip.dest) & ~uint64_t(0xff));

  // The low 24 bits take the address in 256-byte units and the top byte takes the code. copyPass
  // later records a relocation for this same word with the same slice offset and skip.
  f.set32(360, (g & 0xffffff) | 42u << 24);
  // The remaining bytes are stored as a dword count split at bit 15: 0x40004 bytes are 0x10001
  // dwords, stored as 1 here and 2 in the next half-word.
  f.set16(364, (width >> 2) & 0x7fff);
  f.set16(366, width >> 17);
  f.setBits32(368, 15, 18, 0);
  f.setBits32(368, 0, 11, s->depth);
  f.set32(372, 0);
  f.set8(584, 42);
  // The address is ORed in, so the low 8 bits, which h leaves clear, keep what the template holds.
  f.set32(600, f.w32(600) | h);
  f.setBits32(612, 0, 29, count);
  f.set16(620, shape.stride);
  f.setBits32(620, 15, 29, 0);
  f.set16(592, shape.stride);
  f.setBits32(592, 15, 29, (ds ? ds->paddedWidth : 0) >> 15);
  f.setBits8(587, 6, 6, 1);
  f.setBits8(586, 5, 7, 1);
  f.setBits8(692, 4, 6, 0);
  f.set32(748, count);
  f.set32(752, 1);
  f.set32(56, count);
  f.set32(60, shape.stride / 4);
  f.set8(676, 2 | (f.t[676] & 1));
  f.set16(686, (f.w16(686) & 31) + 32);
  // This sets a group of 1 x 1: 32 in the upper half is 1 in the field from bit 5 of byte 686, and
  // 4 << 8 is 1 in the field from bit 10. The group count at 748 can therefore be the element
  // count itself.
  const uint32_t w684 = 32u << 16 | 4u << 8 | (f.w32(684) & 0x3ff);
  f.set32(684, w684);
  f.set16(684, ((w684 & 0xffff) & 1031) + 8);
  f.set32(756, 1);
}

// The element copy; false for an element size the program does not take.
bool fillElement(Fields f, const CilBlitRequest* q, uint32_t capsA, uint32_t capsB,
                 uint32_t tileWord, uint32_t* value) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  uint32_t code = 0;
  // The code goes into both the source and the destination surface, so the two are accessed with
  // the same element size.
  switch (s->bitsPerElement) {
    case 32: code = 42; break;
    case 64: code = 17; break;
    case 128: code = 3; break;
    default: return false;
  }
  // The side with the three-dimensional tiling supplies the sizes, packing and small-tile flag
  // given to the program. If the source doesn't have that tiling, the destination is used.
  const CilResource* layout = tiled3D(s) ? s : d;
  const CilSubresource* ls = layout == s ? ss : ds;
  const uint32_t v = ls->paddedWidth, u = ls->paddedHeight, w = ls->sliceCount;
  // Zero sizes would give zero group sizes, which are divisors further down.
  if (v == 0 || u == 0) return false;
  const CilSliceLayout* lslice = firstSliceOf(ls);
  const uint32_t packing = lslice ? (lslice->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
  // These become shift counts for the tile size: a capsA of 32 gives c = 5, so a padded width of
  // 100 needs 4 tiles across.
  const uint32_t c = log2Floor(capsA), n = log2Floor(capsB);
  const uint32_t g = uint32_t(addressOf(s, ss) >> 8);
  const uint32_t h = uint32_t(addressOf(d, ds) & ~uint64_t(0xff));

  // Source surface.
  f.set32(360, (g & 0xffffff) | code << 24);
  f.set16(364, ss->paddedWidth & 0x7fff);
  f.set16(366, ss->paddedHeight & 0x7fff);
  f.setBits32(368, 15, 18, 3);
  f.setBits32(368, 0, 11, s->depth);
  // Bits 8 to 18 must be read before they are zeroed below. Their old value is the base to which
  // the depth is added for the field at bits 19 to 29.
  const uint32_t old372 = (f.w32(372) >> 8) & 0x7ff;
  f.setBits16(374, 3, 13, (old372 + s->depth - 2 * (s->miscBits & 1)) & 0x7ff);
  f.setBits8(375, 7, 7, s->levelCount > 1);
  f.setBits8(372, 4, 7, s->levelCount);
  f.setBits32(372, 8, 18, 0);
  // Destination surface.
  f.set8(584, code);
  f.set32(600, f.w32(600) | h);
  // The slice stride is stored in dwords across two fields. For 0x40000 bytes the count is
  // 0x10000, whose low 16 bits are 0, and the upper field gets 0x40000 / 0x20000 = 2, which is
  // 0x10000 again once shifted to bit 15.
  f.set16(592, ds->sliceStride >> 2);
  f.setBits32(592, 15, 29, ds->sliceStride / 0x20000);
  f.set32(612, ds->sliceStride >> 2);
  f.setBits8(692, 4, 6, 0);
  // The program's constants.
  const uint32_t elementBytes = s->bitsPerElement / 8;
  // The program takes its inputs as floats in this kind of copy, unlike the integer sizes in
  // fillTwoPlaneToPacked.
  f.setFloat(56, float(v));
  f.setFloat(60, float(u));
  f.setFloat(64, float(w));
  f.setFloat(68, float(log2Floor(elementBytes)));
  f.setFloat(72, float(log2Floor(tileWord)));
  f.setFloat(76, 8.0f);
  f.setFloat(80, float(packing));
  f.setFloat(84, float(layout->sampleShift));
  f.setFloat(88, float(log2Ceil(v)));
  f.setFloat(92, float(log2Ceil(u)));
  f.setFloat(96, float(c));
  f.setFloat(100, float(n));
  f.setFloat(104, 0.0f);
  f.setFloat(108, (ls->stateBits & kCilSubSmallTiled) ? 1.0f : 0.0f);
  // With one or two slices the template's own value stays in this constant, because nothing else
  // in the element copy writes it.
  if (w > 2) f.setFloat(112, 1.0f);
  f.setFloat(116, 0.0f);
  const uint32_t tilesX = divCeil(v, 1u << c), tilesY = divCeil(u, 1u << n);
  f.setFloat(120, float(tilesX));
  f.setFloat(124, float(tilesY));
  f.setFloat(128, float(uint64_t(tilesX) * tilesY));
  f.setFloat(132, 0.0f);
  // Groups of at most 16 x 16.
  const uint32_t gw = std::min(v, 16u), gh = std::min(u, 16u);
  f.set32(748, divCeil(v, gw));
  f.set32(752, divCeil(u, gh));
  f.set32(756, w);
  // The group's size is counted in units of 32, rounded up, and stored from bit 1: 16 x 16 gives
  // (255 >> 5) x 2 + 2 = 16, and 4 x 4 gives 2. Bit 0 belongs to the template and is kept.
  f.set8(676, (((gw * gh - 1) >> 5) * 2 + 2) | (f.t[676] & 1));
  f.setBits16(686, 5, 15, gw);
  f.setBits32(684, 10, 20, gh);
  // The mask 0xfc07 spares bits 10 to 15, where the group height was just written, and bits 0 to 2
  // of the template; bits 3 to 9 become 1.
  f.set16(684, (f.w16(684) & 0xfc07) | 8);
  *value = f.t[676] & 1;
  return true;
}

// Format 120 into format 99; false for an empty box or source.
bool fillTwoPlaneToPacked(Fields f, const CilBlitRequest* q) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  // The differences are taken in 64 bits so that extreme box edges can't overflow before the range
  // test.
  const int64_t boxWidth = int64_t(q->destBox.right) - q->destBox.left;
  const int64_t boxHeight = int64_t(q->destBox.bottom) - q->destBox.top;
  // Box and source sizes are all divisors of the scale factors below, so none of them may be zero.
  if (boxWidth <= 0 || boxHeight <= 0 || boxWidth > 0xffff || boxHeight > 0xffff || s->width == 0 ||
      s->height == 0)
    return false;
  const uint32_t i = uint32_t(boxWidth), j = uint32_t(boxHeight);
  const uint32_t width = s->width, height = s->height;
  const uint32_t levels = std::max(s->levelCount, 1u);
  const uint32_t g = uint32_t(addressOf(s, ss) >> 8);
  const uint32_t h = uint32_t(addressOf(d, ds) & ~uint64_t(0xff));

  if (tiled(s)) {
    // The top bit of byte 425 has to be read before the loop overwrites that byte. It is then
    // carried into the second byte of all three 16-byte entries.
    const bool negative = int16_t(f.w16(424)) < 0;
    for (uint32_t plane = 0; plane < 3; ++plane) {
      const uint32_t at = 424 + 16 * plane;
      f.set8(at, 165);
      f.set8(at + 1, negative ? 164 : 36);
      // 164 and 36 differ only in bit 7, so this choice preserves the bit just read.
      f.set8(at + 15, (f.t[at + 15] & 0xcc) | 0x30 | plane);
    }
    f.set32(416, 12);
    f.setBits32(420, 0, 25, 12);
  }
  // The sign bit is worked out before word 360 is replaced, because the template's own bit 31
  // counts as well as the address's. The byte write at 363 then puts the format over bits 24 to
  // 30.
  const uint32_t sign = ((g | f.w32(360)) >> 31) & 1;
  f.set32(360, g);
  f.set8(363, (s->format & 0x7f) | sign << 7);
  f.set16(364, width);
  // A source 1080 rows high is given as 1088 when tiled, rounded up to 16, and as 1620 when
  // linear, which is one and a half times its height.
  f.set16(366, tiled(s) ? (height + 15) & 0x7ff0 : height * 3 / 2);
  f.setBits32(368, 15, 18, 2);
  f.setBits32(368, 0, 11, s->arraySize);
  if (!tiled(s)) f.setBits8(370, 3, 3, 1);
  // The sub-resource index splits into array slice and level: index 7 with 3 levels is slice 2,
  // level 1.
  f.setBits32(372, 8, 18, (q->sourceSubresource / levels) & 0x7ff);
  // The level goes into both halves of the byte, with one more in the upper half: level 1 gives 17
  // + 16 = 0x21.
  f.set8(372, ((q->sourceSubresource % levels) & 0xf) * 17 + 16);
  f.setBits8(375, 7, 7, s->levelCount > 1);
  // Constants: sizes as integers, scale factors as floats.
  f.set32(56, width);
  f.set32(60, height);
  f.set32(64, width / 2);
  f.set32(68, height / 2);
  f.set32(72, i);
  f.set32(76, j);
  f.set32(80, uint32_t(q->destBox.left));
  f.set32(84, uint32_t(q->destBox.top));
  // Both the ratio and its inverse are given for each axis. A source 1920 wide and a box 960 wide
  // give 0.5 here and 2.0 at 96.
  f.setFloat(88, float(i) / float(width));
  f.setFloat(92, float(j) / float(height));
  f.setFloat(96, float(width) / float(i));
  f.setFloat(100, float(height) / float(j));
  f.setFloat(104, 1.0f / float(width));
  f.setFloat(108, 1.0f / float(height));
  f.setFloat(112, 2.0f / float(width));
  f.setFloat(116, 2.0f / float(height));
  // Destination.
  f.set8(584, 50);
  f.setBits8(692, 4, 6, 5);
  f.setBits8(586, 5, 7, 2);
  f.setBits8(585, 0, 2, ds->tileMode & 7);
  f.setBits8(585, 3, 3, (ds->tileInfo >> 3) & 1);
  f.set32(600, f.w32(600) | h);
  f.set16(592, ds->paddedWidth);
  f.setBits32(592, 15, 29, ds->paddedHeight);
  f.set16(620, d->width);
  f.setBits32(620, 15, 29, d->height);
  f.setBits32(612, 0, 29, d->width * d->height);
  // Groups cover 8 x 4 pixels of the destination box, rounded up so that the edges are included:
  // 1920 x 1080 needs 240 x 270 groups.
  f.set32(748, (i + 7) >> 3);
  f.set32(752, (j + 3) >> 2);
  f.set8(676, 2 | (f.t[676] & 1));
  f.set16(686, (f.w16(686) & 31) + 256);
  // This is the group size that matches those counts: 256 is 8 in the field from bit 5 of byte
  // 686, and 16 << 8 is 4 in the field from bit 10. The mask 4103 below keeps that 4 and bits 0 to
  // 2.
  const uint32_t w684 = 256u << 16 | 16u << 8 | (f.w32(684) & 0x3ff);
  f.set32(684, w684);
  f.set16(684, ((w684 & 0xffff) & 4103) + 8);
  f.set32(756, 1);
  return true;
}

// Fills one pass of the copy (raw copies start at element `first`). Nothing
// is written when the copy is refused.
CilCopyDescriptorResult fillDescriptor(const CilBlitRequest* q, uint8_t* tmpl, uint32_t capsA,
                                       uint32_t capsB, uint32_t tileWord, uint32_t first) {
  if (!q || !tmpl || !q->source || !q->dest || !subOf(q->source, q->sourceSubresource) ||
      !subOf(q->dest, q->destSubresource))
    return {kRefused, 0};
  // The fields are written into a copy and taken over only when the whole
  // descriptor could be made.
  uint8_t work[kCilTemplate2Bytes];
  memcpy(work, tmpl, sizeof work);
  const Fields f{work};
  uint32_t value = 0;
  switch (kindOf(q)) {
    case CopyKind::Raw: {
      RawShape shape{};
      if (!rawShape(q, &shape) || first >= shape.elements) return {kRefused, 0};
      fillRaw(f, q, shape, first);
      value = shape.passes;
      break;
    }
    case CopyKind::Element:
      if (!fillElement(f, q, capsA, capsB, tileWord, &value)) return {kRefused, 0};
      break;
    case CopyKind::TwoPlaneToPacked:
      if (!fillTwoPlaneToPacked(f, q)) return {kRefused, 0};
      break;
  }
  memcpy(tmpl, work, sizeof work);
  return {0, value};
}

// The copy mode: adapter word, mode bits, flag and count.
struct CopyMode {
  uint32_t word;
  uint32_t mode;
  uint32_t flag;
  uint32_t count;
};
// The first match wins. The element mode needs a source that is tiled, though not in three
// dimensions, and a 3D-tiled destination; the conversions need a tiled destination. False does not
// refuse the copy; writeCopyMode then stores 0 at 700.
bool copyModeOf(const CilBlitRequest* q, CopyMode* m) {
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const bool twoPlaneToPacked = s->format == kFormatTwoPlane && d->format == kFormatPacked && tiled(d);
  if (q->drawFlags & kCilBlitDrawWholeBuffer) *m = {7, 0x6000, 0, 24};
  else if (tiled(s) && !tiled3D(s) && tiled3D(d)) *m = {3, 0x10000, 1, 64};
  else if (tiled(s) && twoPlaneToPacked) *m = {9, 0xa000, 0, 40};
  else if (!tiled(s) && twoPlaneToPacked) *m = {8, 0xc000, 0, 48};
  else return false;
  return true;
}
void writeCopyMode(HwDevice* device, Fields f, const CilBlitRequest* q) {
  CopyMode m{};
  if (!copyModeOf(q, &m)) {
    f.set32(700, 0);
    return;
  }
  const uint32_t old668 = f.w32(668);
  f.set32(668, (old668 & 0xfff01fff) | m.mode);
  f.set8(671, (old668 >> 24) & 3);
  // This replaces bits 16 to 31 of word 668, so the mode 0x10000 keeps its bit only because its
  // flag is 1.
  f.set16(670, m.flag);
  const uint32_t old676 = f.w32(676);
  f.setBits32(676, 8, 18, 1);
  f.set16(678, (old676 >> 26) * 1024 + m.count);
  f.set8(679, 0);
  f.set32(700, device->hw.copyAdapterInfo[m.word]);
}

// A metadata companion bound in a render-target slot for the copy.
struct MetaBinding {
  CilResource* resource = nullptr;
  uint32_t column = 0;
  uint32_t slot = 0;
};
// Returns an empty binding when the resource has no metadata, which unbindMeta recognises by its
// null resource. Otherwise it raises the use count, so each successful call has to be matched by
// an unbindMeta with the same kind.
MetaBinding bindMeta(HwDevice* device, CilResource* r, uint32_t index, uint32_t slot, uint32_t kind,
                     uint32_t** p) {
  const CilSubresource* s = subOf(r, index);
  if (!r->meta || !s) return {};
  const CilSliceLayout* first = firstSliceOf(s);
  const uint32_t pending = first ? first->stateBits & kCilSliceFastClear : 0;
  const uint32_t packing = first ? (first->stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift : 0;
  const CilTargetRequest t{1, r, hwemit::allocationIndexOf(*s), slot, pending, packing, nullptr, kind, 0};
  cilSetRenderTarget(device, &t, p);
  ++r->meta->useCount;
  // The column is the allocation index put into the request; unbinding must name the same column
  // and slot.
  return {r, t.column, slot};
}
void unbindMeta(HwDevice* device, const MetaBinding& b, uint32_t kind, uint32_t** p) {
  if (!b.resource) return;
  const CilTargetRequest t{0, b.resource, b.column, b.slot, 0, 0, nullptr, kind, 0};
  cilSetRenderTarget(device, &t, p);
  // The test keeps the unsigned count from wrapping below zero.
  if (b.resource->meta->useCount) --b.resource->meta->useCount;
}

constexpr uint32_t kSourceMetaSlot = 7, kDestMetaSlot = 27;
constexpr uint32_t kSourceMetaKind = 29, kDestMetaKind = 34;

// The position is the dword in the command buffer to be patched, so it must already be at its
// final place. Without an allocation a null patch is recorded instead.
void relocateAt(HwDevice* device, const CilAllocationRecord* a, uint32_t type, uint64_t offset,
                bool write, uint32_t* position) {
  CommandManager* cm = device->commandManager;
  if (!cm) return;
  const CilRelocation r{0, a ? a->allocation : nullptr, write ? kCilRelocationWrite : 0u,
                        CilRelocationTypeTable[type], type, offset, position};
  if (r.allocation) cmAddAllocation(cm, &r);
  else cmAddNullPatch(cm, &r);
}

// One pass: the template written at the cursor and patched; `skip` gives
// the bytes of a raw copy before the pass.
int32_t copyPass(HwDevice* device, CilBlitRequest* q, uint32_t** cursor, const uint8_t* tmpl,
                 RawSkip skip) {
  CilResource* s = q->source;
  CilResource* d = q->dest;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  uint32_t* own = nullptr;
  uint32_t* p = cursor ? *cursor : nullptr;
  // Without a caller's cursor the pass opens a command of its own and closes it at the end. With
  // one, it only appends and moves the cursor, and submission stays with the caller.
  if (!cursor) {
    CommandManager* cm = device->commandManager;
    svcSetSubmitMode(device, 1);
    CmCommandRequest r{0, int64_t(kCopyCommandDwords), 0, 0, &own, device->submitMode};
    if (!cm || cmBeginCommand(cm, &r) != 0 || !own) {
      // The submit mode was raised before the attempt to begin, so it has to be put back on this
      // way out as well.
      svcSetSubmitMode(device, 0);
      return kRefused;
    }
    p = own;
  }
  cilEmitRegisterToggle(device, &p, 0);
  cilEmitPipelineDrain(device, &p);
  const CilUseRequest useSource{s->bindingBlock, 1, 10}, useDest{d->bindingBlock, 1, 7};
  cilTrackResourceUse(device, &useSource);
  cilTrackResourceUse(device, &useDest);
  // The dependency on earlier work under copySync is added before this pass puts its own copySync
  // fence into the template.
  cilAddFenceDependency(device, &device->hw.copySync, 2);
  cilFlushPending(device, &p);
  cilEmitSlotAddresses(device, 0, &p);

  // Binding emits commands of its own through p, so it has to be finished before t is fixed as the
  // template's place.
  const MetaBinding sourceMeta = bindMeta(device, s, q->sourceSubresource, kSourceMetaSlot,
                                          kSourceMetaKind, &p);
  const MetaBinding destMeta = bindMeta(device, d, q->destSubresource, kDestMetaSlot, kDestMetaKind, &p);
  // The slice is marked only when the destination has metadata, its sub-resource is covered, and
  // destSlice really exists in the slice table.
  if (d->meta && (ds->stateBits & kCilSubCovered) && q->destSlice < ds->sliceCount && ds->slices)
    ds->slices[q->destSlice].stateBits |= kCilSliceCompressed;

  uint32_t* const t = p;
  // The fences, mode and relocations below overwrite parts of the template in place, so the memcpy
  // has to come first.
  memcpy(t, tmpl, kCilTemplate2Bytes);
  writeCopyMode(device, Fields{reinterpret_cast<uint8_t*>(t)}, q);
  uint32_t* at = t + 480 / 4;
  cilEmitFence(device, 1, 1, &at);
  at = t + 760 / 4;
  cilEmitSyncFence(device, &device->hw.copySync, &at);
  if (device->hw.copyWaitSwitch[0] || device->hw.copyWaitSwitch[1]) {
    at = t + 784 / 4;
    cilEmitFenceWait(device, &device->hw.copySync, 4, &at);
  }
  const CilAllocationRecord* sa = allocationRecordOf(s, ss);
  const CilAllocationRecord* da = allocationRecordOf(d, ds);
  // The first two source relocations run from offset 0 to the allocation's size plus 255, so they
  // span the whole allocation rather than only the copied sub-resource.
  relocateAt(device, sa, 66, 0, false, t + 528 / 4);
  relocateAt(device, sa, 67, (sa ? sa->size : 0) + 255, false, t + 532 / 4);
  relocateAt(device, sa, 64, uint64_t(firstSliceOffset(ss)) + skip.source, false, t + 360 / 4);
  // Only the destination is recorded as written. The skip moves the patched address along with the
  // pass, matching the value fillRaw computed.
  relocateAt(device, da, 65, uint64_t(firstSliceOffset(ds)) + skip.dest, true, t + 600 / 4);
  p = t + kTemplateDwords;
  cilNoteInternalDraw(device);

  // Both access records add to one mask, so a single flush afterwards serves the source and the
  // destination.
  uint32_t mask = 0;
  const CilAccessRequest readAccess{s->bindingBlock, 10, &mask,
                                    s->bindingBlock ? reinterpret_cast<const uint32_t*>(s->bindingBlock->masks) : nullptr};
  const CilAccessRequest writeAccess{d->bindingBlock, 7, &mask,
                                     d->bindingBlock ? reinterpret_cast<const uint32_t*>(d->bindingBlock->masks) : nullptr};
  cilRecordEngineAccess(device, &readAccess);
  cilRecordEngineAccess(device, &writeAccess);
  cilFlushMask(device, &mask, &p);
  hwemit::relocate(device, nullptr, 64, 0, p);
  hwemit::relocate(device, nullptr, 65, 0, p);
  cilEmitPipelineDrain(device, &p);
  unbindMeta(device, sourceMeta, kSourceMetaKind, &p);
  unbindMeta(device, destMeta, kDestMetaKind, &p);

  if (cursor) {
    *cursor = p;
  } else {
    // The command ends with the dwords actually written, p - own, rather than the reserved 1007.
    // The submit mode is restored before the offset is marked and the draw is kicked.
    CmCommandRequest r{0, int64_t(p - own), 0, 0, nullptr, 0};
    cmEndCommand(device->commandManager, &r);
    svcSetSubmitMode(device, 0);
    cmMarkCommandOffset(device->commandManager);
    cilPerDrawKick(device, 1);
  }
  return 0;
}

// The request carries the resource pointer in its source field and the sub-resource index in its
// initialData field. Callers pass copy as 1 for a source and 0 for a destination. A success status
// without a resource is turned into a refusal, so null always comes with a nonzero status.
CilResource* shadowOf(HwDevice* device, CilResource* r, uint32_t index, uint32_t copy, int32_t* status) {
  CilCreateRequest q{};
  q.source = reinterpret_cast<uintptr_t>(r);
  q.initialData = reinterpret_cast<void*>(uintptr_t(index));
  q.shadowClass = 3;
  const uint32_t s = cilGetShadowResource(device, &q, copy, r->owner);
  if (s != 0 || !q.resource) {
    *status = s ? int32_t(s) : kRefused;
    return nullptr;
  }
  *status = 0;
  return q.resource;
}

}  // namespace

// Fills only the pass that starts at element 0; for a longer raw copy the returned value tells how
// many passes there are.
CilCopyDescriptorResult cilFillCopyDescriptor(const CilBlitRequest* request, uint8_t* tmpl, void*,
                                              uint32_t capsA, uint32_t capsB, uint32_t tileWord) {
  return fillDescriptor(request, tmpl, capsA, capsB, tileWord, 0);
}

uint32_t cilCanCopyLinear(HwDevice* device, const CilBlitRequest* q) {
  if (!device || !q || !q->source || !q->dest) return 0;
  const CilResource* s = q->source;
  const CilResource* d = q->dest;
  const CilSubresource* ss = subOf(s, q->sourceSubresource);
  const CilSubresource* ds = subOf(d, q->destSubresource);
  if (!ss || !ds) return 0;
  // The element copy has no offsets for part of a surface, so both boxes must cover their whole
  // sub-resource and the two must agree in size, slices and element size.
  return device->options.Q7GDW_Enable3DTiling && tiled3D(d) && !tiled3D(s) &&
         device->hw.conditionalRender == 0 && ds->sliceCount != 1 && !blockCompressed(s) &&
         !blockCompressed(d) && ss->width == ds->width && ss->height == ds->height &&
         ss->sliceCount == ds->sliceCount && s->bitsPerElement == d->bitsPerElement &&
         s->bitsPerElement >= 32 && coversWhole(q->sourceBox, *ss) && coversWhole(q->destBox, *ds);
}

// Out starts as a copy of in, and one side may then be replaced by a shadow. The format conversion
// needs a tiled destination, other copies a tiled source. If no shadow can be had, out keeps the
// original resource and the failure is returned.
int32_t cilPrepareLinearCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in) {
  if (!device || !out || !in || !in->source || !in->dest) return kRefused;
  *out = *in;
  int32_t status = 0;
  if (in->source->format == kFormatTwoPlane && in->dest->format == kFormatPacked) {
    if (!tiled(in->dest)) {
      CilResource* shadow = shadowOf(device, in->dest, in->destSubresource, 0, &status);
      if (shadow) out->dest = shadow;
    }
  } else if (!tiled(in->source) && !(in->accessFlags & kNoWriteBack)) {
    CilResource* shadow = shadowOf(device, in->source, in->sourceSubresource, 1, &status);
    if (shadow) out->source = shadow;
  }
  return status;
}

// Takes the out request left by cilPrepareLinearCopy. A destination that differs from in's means
// the result landed in a shadow, and it is copied back through destBox used on both sides.
int32_t cilFinishLinearCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in) {
  if (!device || !out || !in) return kRefused;
  if ((in->accessFlags & kNoWriteBack) || out->dest == in->dest) return 0;
  CilBlitRequest back{};
  back.source = out->dest;
  back.dest = in->dest;
  back.sourceSubresource = out->destSubresource;
  back.destSubresource = in->destSubresource;
  back.subresourceCount = 1;
  back.sourceBox = back.destBox = in->destBox;
  back.blitFlags = kCilBlitRawCopy;
  return cilCopyResourceContents(device, &back);
}

int32_t cilPrepareBufferCopy(HwDevice* device, CilBlitRequest* out, const CilBlitRequest* in) {
  if (!device || !out || !in || !in->source) return kRefused;
  *out = *in;
  // Only a source with usage 1 needs a shadow; any other is used directly.
  if (!cpuOwned(in->source)) return 0;
  int32_t status = 0;
  CilResource* shadow = shadowOf(device, in->source, in->sourceSubresource, 1, &status);
  if (shadow) out->source = shadow;
  return status;
}

int32_t cilFinishBufferCopy(HwDevice*, CilBlitRequest*, const CilBlitRequest*) { return 0; }

int32_t cilCopyByTemplate2(HwDevice* device, CilBlitRequest* q, uint32_t** cursor) {
  if (!device || !q || !q->source || !q->dest || (cursor && !*cursor)) return kRefused;
  // The size-class limits follow the sample shift of the 3D-tiled side. Of the three kinds only
  // the element copy uses them.
  CilResource* layout = tiled3D(q->source) ? q->source : q->dest;
  const uint32_t capsA = cilGetSizeClassCapsA(device, q->source->bitsPerElement, layout->sampleShift);
  const uint32_t capsB = cilGetSizeClassCapsB(device, q->source->bitsPerElement, layout->sampleShift);
  const uint32_t tileWord = kCilTileTable.head[3];
  const uint8_t* tmpl = reinterpret_cast<const uint8_t*>(device->hw.blitTemplate2);
  static_assert(sizeof device->hw.blitTemplate2 == kCilTemplate2Bytes);

  // Every pass's descriptor is made before anything is written, so that a
  // refused copy leaves the command buffer as it was.
  uint8_t first[kCilTemplate2Bytes];
  memcpy(first, tmpl, sizeof first);
  const CilCopyDescriptorResult r = fillDescriptor(q, first, capsA, capsB, tileWord, 0);
  if (r.status < 0) return r.status;
  // The result's value is a pass count only for raw copies, so the other kinds must not read it as
  // one.
  const uint32_t passes = kindOf(q) == CopyKind::Raw ? r.value : 1;
  int32_t status = copyPass(device, q, cursor, first, RawSkip{0, 0});
  // A failed pass ends the loop and its status is returned; passes before it are already in the
  // command buffer.
  for (uint32_t k = 1; k < passes && status >= 0; ++k) {
    uint8_t next[kCilTemplate2Bytes];
    memcpy(next, tmpl, sizeof next);
    // k stays below the pass count, so start is always below the element count: 262,144 elements
    // give starts of 65,280, 130,560, 195,840 and 261,120 after the first pass.
    const uint32_t start = k * kRawPassElements;
    status = fillDescriptor(q, next, capsA, capsB, tileWord, start).status;
    if (status >= 0) status = copyPass(device, q, cursor, next, rawSkip(q, start));
  }
  return status;
}
