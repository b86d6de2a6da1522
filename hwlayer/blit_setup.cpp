// The per-blit set-up of a copy of the first blit template: the covering
// triangle with its texture coordinates (rotation, mirroring, stretching),
// the source texture and sampler, the scissor and destination target, and on
// request the colour-key constants, the colour-adjustment matrices and the
// constant-alpha programs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hwlayer/blit_templates.h"
#include "hwlayer/emit_helpers.h"
#include "hwlayer/resource.h"

namespace {

// Template dwords.
constexpr uint32_t kBlock1Count = 20;  // and 21
constexpr uint32_t kVertices = 22;     // 22-57
// Room for three vertices of twelve floats, the longest form; the others fill 21 or 30 of these
// dwords.
constexpr uint32_t kVertexDwords = 36;
constexpr uint32_t kBlock2Count = 68;  // and 69
constexpr uint32_t kTexture = 70;      // 70-73, a second descriptor at 74-77
constexpr uint32_t kBlock3Count = 92;  // and 93
constexpr uint32_t kSampler = 94;      // 94-97, the second plane's at 98-101
constexpr uint32_t kBlock5 = 106;      // colour adjustment: header 106-117, 48 floats 118-165
constexpr uint32_t kBlock4 = 166;      // colour key: header 166-177, seven pairs 178-191
constexpr uint32_t kKeyRange = 202;    // 202-204
constexpr uint32_t kRangeEnd = 207;
constexpr uint32_t kFetch0 = 226;      // (12, 0): header, 4 values
constexpr uint32_t kFetch128 = 231;    // (12, 128): header, 2 values (4 for constant alpha)
constexpr uint32_t kFetch192 = 236;    // (12, 192): header, 2 values (5 for constant alpha)
constexpr uint32_t kFetch224 = 242;    // (12, 224): header, 3 values
constexpr uint32_t kVsMode = 249;      // (13, 2) value
constexpr uint32_t kVsCode = 251;      // (13, 5) value
constexpr uint32_t kRaster0 = 277;     // (3, 0) value; its high halfword the sample mask
constexpr uint32_t kRaster1 = 279;     // (3, 1) value
constexpr uint32_t kScissorX = 283;    // (3, 3) value
constexpr uint32_t kScissorY = 285;    // (3, 19) value
constexpr uint32_t kPsMode = 293;      // (17, 1) value
constexpr uint32_t kPsLayout = 297;    // (17, 10) value
constexpr uint32_t kPsCode = 299;      // (17, 11) value
constexpr uint32_t kPsControl = 303;   // (18, 1) value
constexpr uint32_t kPsConstants = 306;  // (18, 4) and (18, 24): 306-309
constexpr uint32_t kPsConstantFlags = 312;  // (18, 32) value
constexpr uint32_t kPsExport = 314;    // (18, 33) value
constexpr uint32_t kPsSampleMask = 320;  // (18, 36) value, low halfword
constexpr uint32_t kOutputMask = 324;  // (4, 2) value
constexpr uint32_t kCompression = 325;  // (5, 8): header, value
constexpr uint32_t kKeyEnable = 330;   // (6, 11) value
constexpr uint32_t kTarget0 = 336;     // first value of (7, 1)
constexpr uint32_t kCompressedSize = 370;  // (8, 11) and (8, 12): 370-373
constexpr uint32_t kTargetSize = 375;  // (9, 10) and (9, 11): 375-378
constexpr uint32_t kTargetExtra = 379;  // (9, 26): header, 4 values
constexpr uint32_t kFenceHeader = 393;

// The last two of the twelve dwords are the count pair, so a block's count sits at its start + 10
// and its data at its start + 12.
constexpr uint32_t kInlineHeaderDwords = 12;
constexpr uint32_t kBlockHeader1 = 10;  // block 1's header, copied for block 5

// Source format codes the key and the layouts tell apart.
constexpr uint32_t kFormatPlanar = 120;
// Character constants standing for the numeric codes 80, 81, 82 and 61, compared directly with the
// view format.
constexpr uint32_t kKeyRgb8A = 'P', kKeyRgb8B = 'Q', kKeyRgb565 = 'R', kKeySingle = '=';

// Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000.
uint32_t f2u(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
// Writes v into bits first to last, both included, and leaves the rest of the word. Bits 16 to 30
// give the mask 0x7FFF0000. The full-width case is separate because a shift by 32 is undefined; a
// value too wide for the field is cut.
void setBits(uint32_t& w, unsigned first, unsigned last, uint32_t v) {
  const uint32_t mask = (last - first == 31 ? ~0u : ((1u << (last - first + 1)) - 1)) << first;
  w = (w & ~mask) | ((v << first) & mask);
}
// Both words carry the same number of data dwords and have to agree with what was written behind
// them: 36 gives 0x00010024 and 0xC0000024.
void setCount(uint32_t* t, uint32_t at, uint32_t dwords) {
  t[at] = 0x00010000u | dwords;
  t[at + 1] = 0xC0000000u | dwords;
}

const CilSubresource* subOf(const CilResource* r, uint32_t index) {
  if (!r || !r->subresources || index >= r->subresourceCount) return nullptr;
  return &r->subresources[index];
}
// An index past the end falls back to slice 0; null means that there are no slices at all.
const CilSliceLayout* sliceOf(const CilSubresource* s, uint32_t slice) {
  if (!s || !s->slices || !s->sliceCount) return nullptr;
  return &s->slices[slice < s->sliceCount ? slice : 0];
}
// The GPU address of the resource's allocation that holds the sub-resource.
uint64_t baseAddressOf(const CilResource* r, const CilSubresource* s) {
  // A missing table or an index past it gives address 0. The slice offset is not included, so
  // callers add it themselves.
  if (!r->allocations || !s) return 0;
  const uint32_t k = hwemit::allocationIndexOf(*s);
  return k < r->allocationCount ? r->allocations[k].gpuAddress : 0;
}

// The tiling class of a resource: 1 two-dimensional layouts, 2 one
// dimension, 4 volumes.
uint32_t tilingClassOf(const CilResource* r) {
  return r->kind == kCilKind3D ? 4 : r->kind == kCilKind1D ? 2 : 1;
}
bool storedRotated(const CilResource* r) { return r->miscBits & kCilMiscStoredRotated; }
// True where the stored rows and columns are exchanged, so that width and height have to be
// swapped before use.
bool quarterTurned(const CilResource* r) {
  return storedRotated(r) && (r->orientation == 2 || r->orientation == 4);
}
// The two sides are marked by different bits: the destination by its rotated-target bit, the
// source by its stored-rotated bit.
bool bothRotated(const CilBlitRequest& q) {
  return (q.dest->miscBits & kCilMiscRotatedTarget) && storedRotated(q.source);
}
bool yuv(const CilResource* r) { return (r->flags & (kCilFlagPacked422 | kCilFlagSpecialFormat)) != 0; }
bool srgb(const CilResource* r) { return (r->flags & kCilFlagSrgb) != 0; }
// The compression kind of a depth surface (its depth format class).
uint32_t compressionKindOf(const CilResource* r) {
  return uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
}
// The mask keeps the code within the four entries of kSampleMasks. Code 2 selects 15, one bit for
// each of four samples.
uint32_t sampleCodeOf(const CilResource* r) { return r->sampleShift & 3; }
constexpr uint16_t kSampleMasks[4] = {1, 3, 15, 255};

// Adds flag bit 6 to the rotation field and wraps at eight: field 3 with the bit set gives 4,
// field 7 with it gives 0. The result is the case number used by texCoords and turnedPositions.
uint32_t rotationCode(uint8_t blitFlags) {
  return ((blitFlags >> kCilBlitRotationShift & 7u) + (blitFlags >> 6 & 1u)) & 7u;
}

// The gate of the public setters that write to the template. Once it passes, both sub-resource
// pointers are known to be non-null and are used without another test.
bool usable(const CilBlitRequest* q, const uint32_t* t) {
  return q && t && subOf(q->source, q->sourceSubresource) && subOf(q->dest, q->destSubresource);
}

struct Vec2 {
  float x, y;
};

// The straight texture coordinates of the three vertices.
struct Rect {
  // T may be greater than B for a flipped source; tmin and tmax give the rows in order. W and H
  // are divisors and have to be non-zero.
  float L, T, R, B, W, H;
  float tmin() const { return std::min(T, B); }
  float tmax() const { return std::max(T, B); }
};

// Gives one coordinate pair for each corner of a triangle twice as wide and high as the rectangle.
// The far corners therefore lie one rectangle further out: L = 0, R = 64 and W = 64 give x1 = 2,
// and halfway along the edge the coordinate is 1, the right edge.
void texCoords(uint32_t e, const Rect& k, Vec2 out[3]) {
  const float x0 = k.L / k.W, x1 = (2 * k.R - k.L) / k.W, xr = k.R / k.W, xm = (2 * k.L - k.R) / k.W;
  const float y0 = k.T / k.H, y2 = (2 * k.B - k.T) / k.H, yn = k.tmin() / k.H, yx = k.tmax() / k.H;
  // These extend past the bottom or the top of the ordered rows; rows 0 to 50 of 100 give yp = 1
  // and ym = -0.5.
  const float yp = (2 * k.tmax() - k.tmin()) / k.H, ym = (2 * k.tmin() - k.tmax()) / k.H;
  switch (e) {
    // Codes 2 and 4 are the quarter turns: going along the first edge changes y instead of x. Code
    // 3 reverses both axes.
    case 2: out[0] = {xr, yn}, out[1] = {xr, yp}, out[2] = {xm, yn}; break;
    case 3: out[0] = {xr, yx}, out[1] = {xm, yx}, out[2] = {xr, ym}; break;
    case 4: out[0] = {x0, yx}, out[1] = {x0, ym}, out[2] = {x1, yx}; break;
    // Codes 5 and 6 mirror without a turn, 5 in x and 6 in y. Code 5 keeps the row order of the
    // box, while 6 starts from the greater row.
    case 5: out[0] = {xr, y0}, out[1] = {xm, y0}, out[2] = {xr, y2}; break;
    case 6: out[0] = {x0, yx}, out[1] = {x1, yx}, out[2] = {x0, ym}; break;
    // The straight copy also serves codes 0, 1 and 7. It uses T and B as given, so a flipped box
    // stays flipped.
    default: out[0] = {x0, y0}, out[1] = {x1, y0}, out[2] = {x0, y2}; break;
  }
}

// The positions of the three-tap form, which turns the triangle instead of
// its texture coordinates.
void turnedPositions(uint32_t e, float l, float t, float r, float b, Vec2 out[3]) {
  // Codes 2, 3 and 4 give the same turns as in texCoords, reached by moving the corners. For a 100
  // by 50 target at the origin, code 2 yields (0, 50), (0, -50) and (200, 50), whose long edge
  // passes through the corner (100, 0). Mirror codes 5 and 6 fall to the straight form.
  switch (e) {
    case 2: out[0] = {l, b}, out[1] = {l, 2 * t - b}, out[2] = {2 * r - l, b}; break;
    case 3: out[0] = {r, b}, out[1] = {2 * l - r, b}, out[2] = {r, 2 * t - b}; break;
    case 4: out[0] = {r, t}, out[1] = {r, 2 * b - t}, out[2] = {2 * l - r, t}; break;
    default: out[0] = {l, t}, out[1] = {2 * r - l, t}, out[2] = {l, 2 * b - t}; break;
  }
}

}  // namespace

// The result goes into a three-bit field of the pixel program's export word. Formats that are not
// listed get layout 1, and the tiled special formats bypass this table.
uint32_t cilBlitOutputLayout(uint32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 5: case 6: case 7: case 8: case 11: case 13: case 15: case 16:
    case 19: case 21: case 35: case 37: case 39: case 40: case 41: case 44: case 46: case 53:
    case 55: case 56: case 58: case 60:
      return 0;
    case 4: case 18: case 20: case 22: case 43: case 45: case 47: return 2;
    case 14: case 32: case 38: case 52: case 59: case 64: return 3;
    case 3: case 17: case 42: return 4;
    case 12: case 25: case 30: case 36: case 50: case 57: case 62: return 5;
    default: return 1;
  }
}

// Writes the vertex block and its count. The three-tap form returns early with twelve floats per
// vertex, so it takes neither a volume coordinate nor destination coordinates; the other form uses
// seven or ten floats.
void cilSetBlitGeometry(const CilBlitRequest* q, uint32_t* t) {
  if (!usable(q, t)) return;
  const CilResource* src = q->source;
  const CilSubresource* ss = subOf(src, q->sourceSubresource);
  const CilSubresource* ds = subOf(q->dest, q->destSubresource);
  uint32_t w = ss->width, h = ss->height;
  // Planar rows are rounded up to a multiple of 16, so 1080 becomes 1088 and the coordinates are
  // divided by that height.
  if (q->sourceViewFormat == kFormatPlanar) h = (h + 15) & ~15u;
  // The request's box is measured against the turned image, so the divisors have to swap along
  // with it.
  if (quarterTurned(src)) std::swap(w, h);
  // An empty source still gives finite coordinates.
  const Rect k{float(q->sourceBox.left), float(q->sourceBox.top),  float(q->sourceBox.right),
               float(q->sourceBox.bottom), float(std::max(w, 1u)), float(std::max(h, 1u))};
  const float l = float(q->destBox.left), top = float(q->destBox.top);
  const float r = float(q->destBox.right), b = float(q->destBox.bottom);
  const uint32_t e = rotationCode(q->blitFlags);
  const bool both = bothRotated(*q);
  float* v = reinterpret_cast<float*>(t + kVertices);
  // Clears all 36 dwords first, because the shorter forms leave the tail of the vertex area
  // unwritten.
  std::fill(v, v + kVertexDwords, 0.0f);

  if (q->drawFlags & kCilBlitThreeTap) {
    // Straight coordinates with the rows above and below, on a turned
    // triangle; the fourth pair repeats the straight coordinates.
    uint32_t turn = e;
    // Without a turn of its own, the blit takes its turn from the source's orientation: 3 stays 3,
    // while 2 and 4 change places. Explicit turns and mirrors are left alone.
    if ((e == 0 || e == 1) && both) {
      turn = src->orientation == 3 ? 3 : src->orientation == 4 ? 2 : src->orientation == 2 ? 4 : e;
    }
    Vec2 pos[3];
    turnedPositions(turn, l, top, r, b, pos);
    const float span = k.tmax() - k.tmin();
    // A source without rows gets a step of zero, which makes the taps coincide instead of dividing
    // by zero.
    const float qStep = span > 0 ? 1.0f / span : 0.0f;
    const Vec2 st[3] = {{k.L / k.W, k.T / k.H},
                        {(2 * k.R - k.L) / k.W, k.T / k.H},
                        {k.L / k.W, (k.B + span) / k.H}};
    for (uint32_t i = 0; i < 3; ++i) {
      // Each vertex is a four-float position followed by four coordinate pairs: centre, minus one
      // step, plus one step, centre again.
      float* x = v + 12 * i;
      x[0] = pos[i].x, x[1] = pos[i].y, x[2] = 0.0f, x[3] = 1.0f;
      x[4] = st[i].x, x[5] = st[i].y;
      x[6] = st[i].x, x[7] = st[i].y - qStep;
      x[8] = st[i].x, x[9] = st[i].y + qStep;
      x[10] = st[i].x, x[11] = st[i].y;
    }
    setCount(t, kBlock1Count, 36);
    setBits(t[kFetch128 + 1], 14, 19, 12);
    return;
  }

  // With both sides stored turned only the turns apply, the quarter turns
  // the other way round; mirrors become the straight copy.
  uint32_t turn = e;
  if (both) turn = e == 2 ? 4 : e == 4 ? 2 : e >= 5 ? 0 : e;
  Vec2 st[3];
  texCoords(turn, k, st);
  // The corners reach twice the size of the target so that one triangle covers it: a 100 by 50
  // target gives (0, 0), (200, 0) and (0, 100), with (100, 50) on the long edge. The scissor set
  // by cilSetBlitSurfaces cuts off the rest.
  const Vec2 pos[3] = {{l, top}, {2 * r - l, top}, {l, 2 * b - top}};

  float third = 0.0f;
  const uint32_t tiling = tilingClassOf(src);
  if (tiling == 4) {
    // Volumes need a third coordinate. The second-slice form aims at the middle of a slice, so
    // slice 1 of 4 gives 3/8; the other form gives the slice's start, 1/4.
    if (q->accessFlags & kCilBlitSecondSlice)
      third = float(2 * uint64_t(q->destSlice) + 1) / float(2 * uint64_t(std::max(ds->sliceCount, 1u)));
    else
      third = float(q->sourceSlice) / float(std::max(ss->sliceCount, 1u));
  }
  // A one-dimensional source has no rows to step through, so y is fixed at zero.
  if (tiling == 2) st[0].y = st[1].y = st[2].y = 0.0f;

  const bool destCoords = q->drawFlags & kCilBlitDestCoords;
  // Seven floats are a position and three coordinates; the other three hold the position divided
  // by the destination's size.
  const uint32_t stride = destCoords ? 10 : 7;
  const float dw = float(std::max(ds->width, 1u)), dh = float(std::max(ds->height, 1u));
  for (uint32_t i = 0; i < 3; ++i) {
    float* x = v + stride * i;
    x[0] = pos[i].x, x[1] = pos[i].y, x[2] = 0.0f, x[3] = 1.0f;
    x[4] = st[i].x, x[5] = st[i].y, x[6] = third;
    if (destCoords) x[7] = pos[i].x / dw, x[8] = pos[i].y / dh, x[9] = 0.0f;
  }
  // The block carries exactly the dwords written.
  setCount(t, kBlock1Count, 3 * stride);
}

// Fills in the state for both surfaces on top of a loaded template, mostly by changing single
// fields, so the other bits of those words keep the template's values. The source side comes first
// and is common to both cases; a compressed destination then returns before any of the colour
// target is set.
void cilSetBlitSurfaces(const CilBlitRequest* q, uint32_t* t, uint32_t chipFamily) {
  if (!usable(q, t)) return;
  const CilResource* src = q->source;
  const CilResource* dst = q->dest;
  const CilSubresource* ss = subOf(src, q->sourceSubresource);
  const CilSubresource* ds = subOf(dst, q->destSubresource);
  const CilBox& sb = q->sourceBox;
  const CilBox& db = q->destBox;
  const uint32_t sourceFormat = q->sourceViewFormat, destFormat = q->destViewFormat;
  const bool compressedDest = q->accessFlags & kCilBlitCompressedDest;

  // Scissor: the destination rectangle, rows in either order.
  const int32_t ymin = std::min(db.top, db.bottom), ymax = std::max(db.top, db.bottom);
  // The box's right and bottom are exclusive while the scissor's are inclusive: left 10 and right
  // 110 store 10 and 109. The subtraction is done in 64 bits to avoid signed overflow.
  t[kScissorX] = (uint32_t(db.left) & 0xFFFF) | uint32_t(int64_t(db.right) - 1) << 16;
  t[kScissorY] = (uint32_t(ymin) & 0xFFFF) | uint32_t(int64_t(ymax) - 1) << 16;
  // The ordered scissor no longer shows which way the rows run, so this bit records it.
  setBits(t[kRaster1], 12, 12, db.top < db.bottom);

  // Sample count of the destination.
  const uint32_t destSamples = sampleCodeOf(dst);
  // The sample code and its mask are each stored in two places, and the four fields have to agree;
  // code 2 goes with mask 15.
  setBits(t[kRaster0], 9, 10, destSamples);
  setBits(t[kRaster0], 16, 31, kSampleMasks[destSamples]);
  setBits(t[kPsSampleMask], 0, 15, kSampleMasks[destSamples]);
  setBits(t[kPsControl], 7, 9, destSamples);

  // Texture descriptor of the source.
  const CilSliceLayout* sourceSlice = sliceOf(ss, q->sourceSlice);
  uint64_t sourceAddress = baseAddressOf(src, ss);
  // The offset is added on request only; the slice picked by the sub-resource index is set in the
  // descriptor's fourth word.
  if ((q->accessFlags & kCilBlitSourceOffset) && sourceSlice) sourceAddress += sourceSlice->offset;
  uint32_t code = sourceFormat;
  if (compressedDest) {
    const uint32_t kind = compressionKindOf(src);
    // For a compressed destination, the source's depth class replaces the format code. The
    // exception is format 56 copied to 55 within one class; classes not listed below also keep the
    // source's code.
    const bool keepOwn = kind == compressionKindOf(dst) && sourceFormat == 56 && destFormat == 55;
    if (!keepOwn) {
      if (kind == 2) code = 0x37;
      else if (kind == 4 || kind == 5) code = 0x2D;
      else if (kind == 8 || kind == 9) code = 0x28;
    }
  }
  uint32_t& d0 = t[kTexture];
  // The address is stored in units of 256 bytes, so its low eight bits are lost and it has to be
  // aligned to that.
  setBits(d0, 0, 23, uint32_t(sourceAddress >> 8));
  setBits(d0, 24, 30, code);
  // Sizes are stored less one, and a zero size stays 0 instead of wrapping. They are the
  // resource's own sizes; the level is selected in the fourth word.
  uint32_t widthField = src->width ? src->width - 1 : 0, heightField = src->height ? src->height - 1 : 0;
  if (quarterTurned(src)) std::swap(widthField, heightField);
  if (sourceFormat == kFormatPlanar) heightField = (ss->height + 15) & 0x7FF0;
  uint32_t& d1 = t[kTexture + 1];
  setBits(d1, 0, 14, widthField);
  setBits(d1, 16, 30, heightField);
  setBits(d1, 31, 31, srgb(src));
  const uint32_t tiling = tilingClassOf(src);
  // The pitch field counts the pitch in units of eight elements, less one.
  const uint32_t pitch = src->subresources[0].pitch ? src->subresources[0].pitch : src->width;
  // Rounds up before the one is taken off: a pitch of 100 gives 13 units and a field of 12.
  const uint32_t pitchField = pitch ? (pitch + 7) / 8 - 1 : 0;
  const uint32_t depthField = src->depth ? src->depth - 1 : 0;
  uint32_t& d2 = t[kTexture + 2];
  // The same twelve bits hold the depth for a volume and the pitch for other layouts.
  setBits(d2, 0, 11, tiling == 4 ? depthField : pitchField);
  setBits(d2, 12, 13, sampleCodeOf(src));
  setBits(d2, 15, 18, tiling == 4 ? 3 : sourceFormat == kFormatPlanar ? 2 : 6);
  setBits(d2, 19, 19, (src->flags & kCilFlagTiled) == 0);
  const uint32_t levels = std::max(src->levelCount, 1u);
  // Levels run fastest in the index: with three levels, sub-resource 7 is level 1 of slice 2.
  const uint32_t level = q->sourceSubresource % levels, slice = q->sourceSubresource / levels;
  uint32_t& d3 = t[kTexture + 3];
  // Multiplying by 17 repeats the level in both halves of the byte, and adding 16 raises the upper
  // half by one. Level 2 gives 0x32, a range of a single level; the slice fields below likewise
  // hold a slice and the next one.
  setBits(d3, 0, 7, 17 * (level & 15) + 16);
  if (tiling == 4) {
    setBits(d3, 8, 18, 0);
    setBits(d3, 19, 29, src->depth - 2 * (src->miscBits & kCilMiscBorder));
  } else {
    setBits(d3, 8, 18, slice);
    setBits(d3, 19, 29, slice + 1);
  }
  setBits(d3, 31, 31, src->levelCount > 1);

  // Sampler: point sampling for equal sizes, keyed blits and a nearest
  // filter; linear otherwise.
  const bool equal = std::abs(int64_t(sb.right) - sb.left) == std::abs(int64_t(db.right) - db.left) &&
                     std::abs(int64_t(sb.bottom) - sb.top) == std::abs(int64_t(db.bottom) - db.top);
  if (equal || (q->blitFlags & kCilBlitColorKey) || q->filter == 1) {
    setBits(t[kSampler], 0, 7, 0x10);
  } else {
    setBits(t[kSampler], 0, 7, 0x25);
    setBits(t[kSampler + 1], 28, 29, 3);
  }
  if (chipFamily == 0x90000 || chipFamily == 0x90001) setBits(t[kSampler], 30, 31, 1);
  // The second plane uses the same sampler. The copy has to follow the filter and chip family bits
  // above, or it would miss them; the count then covers two samplers of four dwords.
  if (sourceFormat == kFormatPlanar) {
    std::memcpy(t + kSampler + 4, t + kSampler, 16);
    setCount(t, kBlock3Count, 8);
  }

  // Control of the pixel program: one target.
  setBits(t[kPsControl], 12, 12, 1);
  setBits(t[kPsControl], 22, 25, 1);

  const CilSliceLayout* destSlice = sliceOf(ds, q->destSlice);
  // The destination's slice offset is added without a flag, unlike the source's.
  const uint64_t destAddress = baseAddressOf(dst, ds) + (destSlice ? destSlice->offset : 0);
  uint32_t destPitch = ds->pitch ? ds->pitch : ds->width, destHeight = ds->height;
  const uint32_t e = rotationCode(q->blitFlags);
  // Two chip families take the pitch and height exchanged for a quarter turn, except where both
  // surfaces are already stored turned.
  if ((chipFamily == 0x90000 || chipFamily == 0x20000) && (e == 2 || e == 4) && !bothRotated(*q))
    std::swap(destPitch, destHeight);
  // Two 15-bit fields: pitch 1920 and height 1080 pack to 0x021C0780.
  const uint32_t sizeWord = (destPitch & 0x7FFF) | (destHeight & 0x7FFF) << 15;

  if (compressedDest) {
    // A compressed destination is written through the compression unit,
    // not the colour target.
    const uint32_t kind = compressionKindOf(dst);
    // Clears the colour output bits that the other branch sets, so the template's setting does not
    // survive here.
    setBits(t[kOutputMask], 0, 0, 0);
    setBits(t[kOutputMask], 28, 29, 0);
    t[kCompression] = 0x30001420u;
    t[kCompression + 1] = kind == 2 ? 1 : (kind == 4 || kind == 5) ? 2 : 0;
    t[kCompressedSize] = 0x3000202Cu;
    t[kCompressedSize + 1] = sizeWord;
    t[kCompressedSize + 2] = 0x30002030u;
    t[kCompressedSize + 3] = uint32_t(destAddress);
    // The two branches write different values here, so a change to one path's fence header does
    // not carry over to the other.
    t[kFenceHeader] = 0x64441400u;
    return;
  }

  // The colour target.
  const uint32_t tileMode = ds->tileMode & 7;
  // These formats, in tile mode 4, get export layout 6 in place of the table's answer and set the
  // target's top bit. Both have to change together.
  const bool tiledSpecial =
      ds->tileMode == 4 && (destFormat == 28 || destFormat == 80 || destFormat == 81 || destFormat == 87);
  uint32_t& target = t[kTarget0];
  setBits(target, 0, 7, destFormat);
  setBits(target, 8, 10, tileMode);
  setBits(target, 11, 11, ds->tileInfo >> 3 & 1);
  setBits(target, 14, 14, (q->accessFlags & kCilBlitExtraRecord) != 0);
  setBits(target, 15, 15, ds->stateBits >> 1 & 1);
  setBits(target, 16, 16, 1);
  setBits(target, 18, 18, 1);
  // An sRGB destination loses its conversion bit when bit 1 of the blit flags is set.
  setBits(target, 19, 19, !(q->blitFlags & 2) && srgb(dst));
  setBits(target, 21, 21, 0);
  setBits(target, 30, 30, tilingClassOf(dst) == 1);
  setBits(target, 31, 31, tiledSpecial);
  setBits(t[kPsExport], 4, 6, tiledSpecial ? 6 : cilBlitOutputLayout(destFormat));
  setBits(t[kOutputMask], 0, 0, 1);
  setBits(t[kOutputMask], 28, 29, 3);
  if (q->accessFlags & kCilBlitExtraRecord) {
    t[kTargetExtra] = 0x30032468u;
    // Copies the first 16 bytes of the destination sub-resource's record. With no records the four
    // values are zeroed, so nothing of the template is left in them.
    const uint8_t* side = static_cast<const uint8_t*>(dst->sideRecords);
    if (side) std::memcpy(t + kTargetExtra + 1, side + size_t(q->destSubresource) * kCilSideRecordBytes, 16);
    else std::fill(t + kTargetExtra + 1, t + kTargetExtra + 5, 0u);
  }
  t[kTargetSize] = 0x30002428u;
  t[kTargetSize + 1] = sizeWord;
  t[kTargetSize + 2] = 0x3000242Cu;
  t[kTargetSize + 3] = uint32_t(destAddress);
  t[kFenceHeader] = 0x64441C00u;
}

// Writes the key as inline constants and turns on the bits that use it. Without an adapter table
// the two address words are zero.
void cilSetBlitColorKey(const CilBlitRequest* q, uint32_t* t, const uint32_t* adapter) {
  if (!usable(q, t)) return;
  const uint32_t a14 = adapter ? adapter[14] : 0, a15 = adapter ? adapter[15] : 0;
  const uint32_t header[kInlineHeaderDwords] = {0x3001044Cu, a14, 0x05000100u, 0x30000400u, 0,
                                                0x30000404u, 0x3FFF3FFFu, 0xBDCC3300u, 0, 0,
                                                0x0001000Eu, 0xC000000Eu};
  std::memcpy(t + kBlock4, header, sizeof header);

  const uint32_t key = cilBlitDrawParameters(*q).keyColor;
  float red = 0, green = 0, blue = 0, enable[3] = {1, 1, 1};
  uint32_t tolerance = 0x3B400000u;
  switch (q->sourceViewFormat) {
    case kKeyRgb8A:
    case kKeyRgb8B:
      // Each part is scaled to the range 0 to 1: key 0xFF8000 gives red 1, green 128 / 255 and
      // blue 0.
      red = float(key >> 16 & 0xFF) / 255, green = float(key >> 8 & 0xFF) / 255, blue = float(key & 0xFF) / 255;
      tolerance = 0x3AC00000u;
      break;
    case kKeyRgb565:
      // The parts have 5, 6 and 5 bits, each divided by its own maximum; key 0xF800 gives red 1
      // and zero for the others.
      red = float(key >> 11 & 31) / 31, green = float(key >> 5 & 63) / 63, blue = float(key & 31) / 31;
      tolerance = 0x3BC00000u;
      break;
    case kKeySingle:
      red = float(key & 0xFF) / 255;
      // A single-channel format has nothing to compare in the other two channels, so their enable
      // values go to zero.
      enable[1] = enable[2] = 0;
      tolerance = 0x3A000000u;
      break;
    // Other formats keep a key of zero, all three channels enabled and the starting tolerance.
    default: break;
  }
  // Each value is followed by its fixed companion word. The seven pairs are the fourteen dwords
  // that the header's count pair announces.
  const uint32_t pairs[14] = {f2u(red),       0x807C0400u, f2u(green),     0x007C0500u, f2u(blue),
                              0x807C0600u,    f2u(enable[0]), 0x007C0800u, f2u(enable[1]), 0x807C0900u,
                              f2u(enable[2]), 0x007C0A00u, tolerance,      0x007C0700u};
  std::memcpy(t + kBlock4 + kInlineHeaderDwords, pairs, sizeof pairs);

  t[kKeyRange] = 0xDAA00000u;
  t[kKeyRange + 1] = a14;
  t[kKeyRange + 2] = a15;
  setBits(t[kPsControl], 1, 1, 1);
  setBits(t[kPsControl], 10, 10, 1);
  setBits(t[kKeyEnable], 4, 4, 1);
}

namespace {

// The pixel program's constant buffer at A3: (18, 4) with its address,
// (18, 24) with its size, and its enable bit.
void bindPixelConstants(uint32_t* t, uint32_t a3) {
  t[kPsConstants] = 0x30004810u;
  t[kPsConstants + 1] = a3;
  t[kPsConstants + 2] = 0x30004860u;
  setBits(t[kPsConstants + 3], 0, 11, 16);
  setBits(t[kPsConstantFlags], 0, 0, 1);
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Studio-range BT.601, RGB to YUV and YUV to RGB, as the program reads them.
constexpr float kRgbToYuv[16] = {1, 1, 1, 1, -0.148f, -0.291f, 0.439f, 0.5f,
                                 0.257f, 0.504f, 0.098f, 0.0625f, 0.439f, -0.368f, -0.071f, 0.5f};
constexpr float kYuvToRgb[16] = {1, 1, 1, 1, 0, 1, 1.402f, -0.703749f,
                                 -0.34414f, 1, -0.71414f, 0.531215f, 1.772f, 1, 0, -0.8894745f};

}  // namespace

// Loads three 4 by 4 matrices: into YUV, the adjustment itself, and back to RGB. The constants are
// bound at the address that the inline block also uploads to.
void cilSetBlitColorAdjust(const CilBlitRequest* q, uint32_t* t, const uint32_t* adapter) {
  if (!usable(q, t)) return;
  const uint32_t a3 = adapter ? adapter[3] : 0, a4 = adapter ? adapter[4] : 0;
  bindPixelConstants(t, a3);

  // Block 1's header is reused as a pattern. It brings block 1's address and count along, so both
  // are replaced right after the copy.
  std::memcpy(t + kBlock5, t + kBlockHeader1, kInlineHeaderDwords * 4);
  t[kBlock5 + 1] = a3;
  setCount(t, kBlock5 + 10, 48);

  const CilBlitDrawParameters p = cilBlitDrawParameters(*q);
  // Hue is given in degrees. With hue 0, contrast 1 and saturation 1, cs is 1 and sn is 0;
  // brightness 0 gives 16 / 256 = 0.0625.
  const float angle = 3.1415925f * p.hue / 180.0f;
  const float c = p.contrast, s = p.saturation;
  const float cs = c * std::cos(angle) * s, sn = c * std::sin(angle) * s;
  float values[48];
  // A source already in YUV gets the identity here, and a YUV destination gets it for the last
  // matrix, so no conversion is done twice.
  std::memcpy(values, yuv(q->source) ? kIdentity : kRgbToYuv, sizeof kRgbToYuv);
  const float rest[16] = {0.5f, 0.0625f, 0.5f, 1.0f,
                          cs,   0,       sn,   0.5f,
                          0,    c,       0,    float(16 + int64_t(p.brightness)) / 256.0f,
                          -sn,  0,       cs,   0.5f};
  std::memcpy(values + 16, rest, sizeof rest);
  std::memcpy(values + 32, yuv(q->dest) ? kIdentity : kYuvToRgb, sizeof kYuvToRgb);
  std::memcpy(t + kBlock5 + kInlineHeaderDwords, values, sizeof values);
  t[kRangeEnd] = a4;
}

// Switches the template to other programs and overrides parts of the geometry and surface set-up,
// so it has to run after both. Thirty vertex dwords match ten floats per vertex, the form
// cilSetBlitGeometry writes for destination coordinates without the three-tap flag.
void cilSetBlitConstantAlpha(const CilBlitRequest* q, uint32_t* t, const uint32_t* adapter) {
  if (!usable(q, t)) return;
  const uint32_t a3 = adapter ? adapter[3] : 0, a4 = adapter ? adapter[4] : 0;
  t[kVsCode] = adapter ? adapter[6] : 0;
  t[kPsCode] = adapter ? adapter[10] : 0;
  t[kFetch128] = 0x30033200u;
  setBits(t[kFetch128 + 1], 20, 25, 4);
  t[kFetch192] = 0x30043300u;
  t[kFetch192 + 3] = 1;
  t[kFetch0 + 3] = 120;
  setBits(t[kFetch0 + 4], 0, 11, 0x28);
  t[kFetch224 + 2] = 6;
  t[kVsMode] = (t[kVsMode] & 0x1FFFu) | 0x0C306000u;
  t[kPsMode] = (t[kPsMode] & 0xFFFF60FFu) | 0x8200u;
  t[kPsLayout] = (t[kPsLayout] & 0xFC001FFFu) | 0x0020A000u;
  // The mask keeps bits 0 to 14 and 22 to 25. That preserves the sample code, the colour-key bits
  // and the target bits which the earlier steps put into this word.
  t[kPsControl] = (t[kPsControl] & 0x03C07FFFu) | 0x08020000u;
  bindPixelConstants(t, a3);
  // The constant-alpha programs read three 10-float vertices and two
  // texture descriptors.
  setCount(t, kBlock1Count, 30);
  // Two texture descriptors of four dwords each.
  setCount(t, kBlock2Count, 8);
  t[kRangeEnd] = a4;
  // Relies on cilSetBlitColorAdjust having written block 5's header. The count drops from 48 to 8
  // and the first four floats are replaced by the alpha; 128 gives about 0.502.
  if (q->stagingFlags & kCilBlitColorAdjust) {
    setCount(t, kBlock5 + 10, 8);
    const float alpha = float(cilBlitDrawParameters(*q).constantAlpha) / 255.0f;
    for (uint32_t i = 0; i < 4; ++i) t[kBlock5 + kInlineHeaderDwords + i] = f2u(alpha);
  }
}

// Runs the setters in the order they depend on. The template has to be loaded beforehand and reach
// at least to dword 393, the last one written here.
void cilSetupBlitTemplate(uint32_t, const CilBlitRequest* request, uint32_t* t, const uint32_t* adapter,
                          uint32_t chipFamily) {
  if (!usable(request, t)) return;
  // Works on a copy, so the rotation change below reaches all the setters but not the caller's
  // request.
  CilBlitRequest q = *request;
  // These families take a rotation field of 3 as 1.
  if ((chipFamily == 0x90000 || chipFamily == 0x20000) && (q.blitFlags >> kCilBlitRotationShift & 7) == 3)
    q.blitFlags = uint8_t((q.blitFlags & ~(7u << kCilBlitRotationShift)) | 1u << kCilBlitRotationShift);
  // Constant alpha comes last because it replaces block 1's count from the geometry, masks the
  // control word that the surfaces and key have set, and shortens the block that colour adjustment
  // fills.
  cilSetBlitGeometry(&q, t);
  cilSetBlitSurfaces(&q, t, chipFamily);
  if (q.blitFlags & kCilBlitColorKey) cilSetBlitColorKey(&q, t, adapter);
  if (q.stagingFlags & kCilBlitColorAdjust) cilSetBlitColorAdjust(&q, t, adapter);
  if (q.stagingFlags & kCilBlitConstantAlpha) cilSetBlitConstantAlpha(&q, t, adapter);
}
