// Colour buffer records: the channel layout from the configuration, the
// pixel reads and stores of the seven layouts (rounding, dither, logic op,
// masks, half floats) and the span readers and writers.
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "gl/config.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "softrender/softrender.h"
#include "softrender/sw_buffers.h"
#include "softrender/sw_fragment.h"
#include "softrender/sw_state.h"

namespace {

// The 4 x 4 ordered-dither matrix of the 16-bit stores, by (y & 3, x & 3).
constexpr int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The coordinates are widened to 64 bits before the multiplication, so a large y times the pitch
// does not overflow. Call it only after reachable has accepted the pixel.
uint8_t* pixelAddress(SwColorBuffer* b, int32_t x, int32_t y) {
  return b->data + (int64_t(y) + b->yOffset) * b->pitchBytes +
         (int64_t(x) + b->xOffset) * b->bytesPerPixel;
}

// Inside the mapped buffer: the record's extent and a mapping to read.
bool reachable(const SwColorBuffer* b, int32_t x, int32_t y) {
  return b->data && __glSwInsideBuffer(b, x, y);
}

// trunc(v) limited to [0, max]; NaN gives 0.
uint32_t limitChannel(float v, int32_t max) {
  // Written as a negated comparison because NaN fails every ordered comparison and so takes this
  // exit too.
  if (!(v > 0.0f)) return 0;
  // The limit is tested before the conversion, since converting a float that is too large for the
  // integer type is undefined. With max 31, 31.4 + 0.5 gives 31.
  if (v >= float(max)) return uint32_t(max);
  return uint32_t(v);
}

// memcpy reads the word at any alignment and within the aliasing rules.
uint32_t load32(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}
uint16_t load16(const uint8_t* p) {
  uint16_t w;
  memcpy(&w, p, 2);
  return w;
}

// The result is in the channel's own units, not 0 to 1: mask 0x07E0 and shift 5 make 32 of the
// word 0x0400. packInteger expects colours on the same scale.
float channel(uint32_t word, uint32_t mask, int32_t shift) { return float((word & mask) >> shift); }

// ---- half floats ----

float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const uint32_t exponent = (h >> 10) & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Denormal: value = mantissa * 2^-24.
      float v = float(mantissa) * 5.9604644775390625e-8f;
      memcpy(&bits, &v, 4);
      bits |= sign;
    }
  } else if (exponent == 31) {
    // Every NaN becomes this one pattern, without its sign and payload; infinities keep their
    // sign.
    bits = mantissa ? 0x7F800001u : (sign | 0x7F800000u);
  } else {
    // 112 is the difference of the exponent biases, 127 and 15: 0x3C00 has exponent 15, which
    // becomes 127, the float 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Truncating conversion: finite values beyond the range give the largest
// finite half, infinities and NaNs are kept, small values become denormal
// halves or zero.
uint16_t floatToHalf(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  // A NaN is reduced to the top mantissa bit, which is enough to keep it a NaN.
  if (exponent == 0xFF) return uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
  const int32_t e = int32_t(exponent) - 127 + 15;
  // 70000.0 gives e = 31 and so becomes 0x7BFF, which is 65504.
  if (e >= 31) return uint16_t(sign | 0x7BFF);
  if (e <= 0) {
    // Further down the shift would drop every mantissa bit, so only the sign is left, as a signed
    // zero.
    if (e < -10) return sign;
    // A denormal half has no implied leading one, so it is made explicit and shifted into place:
    // 2^-15 has e = 0, and 0x800000 >> 14 is 0x200, or 512 * 2^-24.
    const uint32_t m = mantissa | 0x800000;
    return uint16_t(sign | (m >> (14 - e)));
  }
  return uint16_t(sign | (uint32_t(e) << 10) | (mantissa >> 13));
}

// ---- reads ----

void readPixel16(GLContext*, SwColorBuffer* b, int32_t x, int32_t y, float* c) {
  // A pixel that cannot be read gives 0 in all four channels, alpha included, so the caller gets
  // defined values.
  if (!reachable(b, x, y)) {
    c[0] = c[1] = c[2] = c[3] = 0.0f;
    return;
  }
  const uint32_t w = load16(pixelAddress(b, x, y));
  c[0] = channel(w, b->masks[0], b->redShift);
  c[1] = channel(w, b->masks[1], b->greenShift);
  c[2] = channel(w, b->masks[2], b->blueShift);
  // No alpha is stored in this layout, so the pixel reads as fully opaque.
  c[3] = b->alphaMaxF;
}

template <bool kAlpha>
void readPixel32(GLContext*, SwColorBuffer* b, int32_t x, int32_t y, float* c) {
  if (!reachable(b, x, y)) {
    c[0] = c[1] = c[2] = c[3] = 0.0f;
    return;
  }
  const uint32_t w = load32(pixelAddress(b, x, y));
  c[0] = channel(w, b->masks[0], b->redShift);
  c[1] = channel(w, b->masks[1], b->greenShift);
  c[2] = channel(w, b->masks[2], b->blueShift);
  c[3] = kAlpha ? channel(w, b->masks[3], b->alphaShift) : b->alphaMaxF;
}

template <bool kAlpha>
void readPixelHalf(GLContext*, SwColorBuffer* b, int32_t x, int32_t y, float* c) {
  if (!reachable(b, x, y)) {
    c[0] = c[1] = c[2] = c[3] = 0.0f;
    return;
  }
  const uint8_t* p = pixelAddress(b, x, y);
  // Red and green share the first 32-bit word, blue and alpha the second, so each mask and shift
  // counts within its own word.
  const uint32_t w0 = load32(p), w1 = load32(p + 4);
  auto half = [&](uint32_t w, int k, int32_t shift) {
    return halfToFloat(uint16_t((w & b->masks[k]) >> shift));
  };
  c[0] = half(w0, 0, b->redShift);
  c[1] = half(w0, 1, b->greenShift);
  c[2] = half(w1, 2, b->blueShift);
  c[3] = kAlpha ? half(w1, 3, b->alphaShift) : b->alphaMaxF;
}

template <int kFloats>
void readPixelFloat(GLContext*, SwColorBuffer* b, int32_t x, int32_t y, float* c) {
  if (!reachable(b, x, y)) {
    c[0] = c[1] = c[2] = c[3] = 0.0f;
    return;
  }
  // The floats are taken as they are, without masks or shifts; a three-float pixel gets its alpha
  // from the record.
  memcpy(c, pixelAddress(b, x, y), sizeof(float) * kFloats);
  if (kFloats == 3) c[3] = b->alphaMaxF;
}

// ---- stores ----

uint32_t logicOp(uint32_t op, uint32_t s, uint32_t d) {
  // Works on whole packed words, so an inverting mode also sets bits outside the channels;
  // finishWord masks them off. An unknown mode acts like GL_COPY.
  switch (op) {
    case GL_CLEAR: return 0;
    case GL_AND: return s & d;
    case GL_AND_REVERSE: return s & ~d;
    case GL_COPY: return s;
    case GL_AND_INVERTED: return ~s & d;
    case GL_NOOP: return d;
    case GL_XOR: return s ^ d;
    case GL_OR: return s | d;
    case GL_NOR: return ~(s | d);
    case GL_EQUIV: return ~(s ^ d);
    case GL_INVERT: return ~d;
    case GL_OR_REVERSE: return s | ~d;
    case GL_COPY_INVERTED: return ~s;
    case GL_OR_INVERTED: return ~s | d;
    case GL_NAND: return ~(s & d);
    case GL_SET: return ~0u;
    default: return s;
  }
}

// The colour a store writes: the fragment's, or the blend result.
void storeColor(GLContext* gc, SwColorBuffer* b, const SwFragment* f, float* c) {
  // Blending comes before rounding and packing. It changes only the copy in c, and the fragment
  // stays as it was.
  const SwRasterStateRecord* rs = __glSwState(gc);
  memcpy(c, f->color, sizeof(float) * 4);
  if (rs && (rs->enables & kSwEnableBlend) && rs->blendWithDestination)
    rs->blendWithDestination(gc, b, f, c);
}

// The offset is added before limitChannel truncates, so 0.5 rounds to nearest. With dither, matrix
// entry 0 gives 1/32 and entry 15 gives 31/32: a value of 10.5 becomes 11 where the entry is 8 or
// more and 10 elsewhere, half of the cells each.
float roundingOffset(const SwRasterStateRecord* rs, bool sixteen, int32_t x, int32_t y) {
  if (sixteen && rs && (rs->enables & kSwEnableDither))
    return float(2 * kDither[y & 3][x & 3] + 1) / 32.0f;
  return 0.5f;
}

uint32_t packInteger(const SwColorBuffer* b, const float* c, float t, bool alpha) {
  // Each channel is limited to its own maximum before the shift, so a value that is too bright
  // cannot spill into the neighbouring bits.
  uint32_t w = limitChannel(c[0] + t, b->redMaxI) << b->redShift |
               limitChannel(c[1] + t, b->greenMaxI) << b->greenShift |
               limitChannel(c[2] + t, b->blueMaxI) << b->blueShift;
  if (alpha) w |= limitChannel(c[3] + t, b->alphaMaxI) << b->alphaShift;
  return w;
}

// The logic op must come before the masks, so that it cannot alter a protected channel. With masks
// 0xF800, 0x07E0 and 0x001F and green switched off, keepMask 0x07E0 takes green from old and
// writeMask 0xF81F the rest from fresh. Bits of no channel are in neither mask and become 0.
uint32_t finishWord(GLContext* gc, const SwColorBuffer* b, uint32_t fresh, uint32_t old) {
  const SwRasterStateRecord* rs = __glSwState(gc);
  if (rs && (rs->enables & kSwEnableLogicOp))
    fresh = logicOp(gc->state.colorBuffer.logicOpMode, fresh, old);
  return (old & b->keepMask) | (fresh & b->writeMask);
}

// The bounds test comes first, so the blend function is not called for a pixel outside. The old
// word is needed for the logic op and the kept channels.
void storePixel16(GLContext* gc, SwColorBuffer* b, const SwFragment* f) {
  if (!reachable(b, f->x, f->y)) return;
  float c[4];
  storeColor(gc, b, f, c);
  const float t = roundingOffset(__glSwState(gc), true, f->x, f->y);
  uint8_t* p = pixelAddress(b, f->x, f->y);
  const uint32_t old = load16(p);
  const uint16_t w = uint16_t(finishWord(gc, b, packInteger(b, c, t, false), old));
  memcpy(p, &w, 2);
}

// The steps match the 16-bit store, but the rounding offset stays 0.5 even when dither is enabled.
template <bool kAlpha>
void storePixel32(GLContext* gc, SwColorBuffer* b, const SwFragment* f) {
  if (!reachable(b, f->x, f->y)) return;
  float c[4];
  storeColor(gc, b, f, c);
  uint8_t* p = pixelAddress(b, f->x, f->y);
  const uint32_t old = load32(p);
  const uint32_t w = finishWord(gc, b, packInteger(b, c, 0.5f, kAlpha), old);
  memcpy(p, &w, 4);
}

float clampedFloat(const SwRasterStateRecord* rs, float v) {
  if (!rs || !rs->clampColors) return v;
  // NaN fails both comparisons and becomes 0; with clamping off it passes through unchanged.
  return v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
}

template <bool kAlpha>
void storePixelHalf(GLContext* gc, SwColorBuffer* b, const SwFragment* f) {
  if (!reachable(b, f->x, f->y)) return;
  float c[4];
  storeColor(gc, b, f, c);
  const SwRasterStateRecord* rs = __glSwState(gc);
  uint8_t* p = pixelAddress(b, f->x, f->y);
  uint32_t w0 = load32(p), w1 = load32(p + 4);
  auto put = [&](uint32_t& w, int k, int32_t shift) {
    // Replaces the bits of one channel only, so storing green leaves the red just placed in the
    // same word alone.
    w = (w & ~b->masks[k]) | ((uint32_t(floatToHalf(clampedFloat(rs, c[k]))) << shift) & b->masks[k]);
  };
  put(w0, 0, b->redShift);
  put(w0, 1, b->greenShift);
  put(w1, 2, b->blueShift);
  if (kAlpha) put(w1, 3, b->alphaShift);
  memcpy(p, &w0, 4);
  memcpy(p + 4, &w1, 4);
}

template <int kFloats>
void storePixelFloat(GLContext* gc, SwColorBuffer* b, const SwFragment* f) {
  if (!reachable(b, f->x, f->y)) return;
  float c[4];
  storeColor(gc, b, f, c);
  const SwRasterStateRecord* rs = __glSwState(gc);
  // Only the floats that are stored are clamped; with three, the alpha in c is not used.
  for (int k = 0; k < kFloats; ++k) c[k] = clampedFloat(rs, c[k]);
  memcpy(pixelAddress(b, f->x, f->y), c, sizeof(float) * kFloats);
}

// Chooses by the size of a whole pixel. Other sizes give null, which callers must test before they
// call store.
SwStoreFn storeFor(const SwColorBuffer* b) {
  const bool alpha = b->hasAlpha;
  switch (b->bitsPerPixel) {
    case 16: return storePixel16;
    case 32: return alpha ? storePixel32<true> : storePixel32<false>;
    case 64: return alpha ? storePixelHalf<true> : storePixelHalf<false>;
    case 96: return storePixelFloat<3>;
    case 128: return storePixelFloat<4>;
    default: return nullptr;
  }
}

// The sizes have to pair up with storeFor, so that a pixel is read in the layout it was written
// in.
SwReadColorFn readFor(const SwColorBuffer* b) {
  const bool alpha = b->hasAlpha;
  switch (b->bitsPerPixel) {
    case 16: return readPixel16;
    case 32: return alpha ? readPixel32<true> : readPixel32<false>;
    case 64: return alpha ? readPixelHalf<true> : readPixelHalf<false>;
    case 96: return readPixelFloat<3>;
    case 128: return readPixelFloat<4>;
    default: return nullptr;
  }
}

// ---- 16-bit span writers ----

// Nearest integer of v (which already carries its offset), limited to the
// channel's range.
uint32_t roundLimited(float v, int32_t max) {
  if (!(v > 0.0f)) return 0;
  // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
  // gives 2 and 3.5 gives 4.
  const float r = std::nearbyint(v);
  if (r >= float(max)) return uint32_t(max);
  return uint32_t(r);
}

// Stores whole words without reading the old pixel, so it cannot apply blending, a logic op or
// colour masks. __glSwValidateColorBuffer16 chooses it only when none of these is in force.
template <bool kDitherOn>
void writeSpan16Packed(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->span.colorBuffer || !rs->span.colors) return;
  SwColorBuffer* b = rs->span.colorBuffer;
  const SwSpan& s = rs->span;
  // A negative length draws nothing, and a longer span is cut to kSwSpanPixels.
  const int32_t n = s.length < 0 ? 0 : s.length > kSwSpanPixels ? kSwSpanPixels : s.length;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = s.x + i;
    // Pixels outside are skipped one at a time, so a span may begin left of the buffer and its
    // colours stay in step with x.
    if (!reachable(b, x, s.y)) continue;
    const float* c = rs->span.colors + 4 * i;
    // roundLimited already rounds to nearest, so 0.5 is taken off the dither offset, which leaves
    // -15/32 to 15/32.
    const float o = kDitherOn ? float(2 * kDither[s.y & 3][x & 3] + 1) / 32.0f - 0.5f : 0.0f;
    const uint16_t w = uint16_t(roundLimited(c[0] + o, b->redMaxI) << b->redShift |
                                roundLimited(c[1] + o, b->greenMaxI) << b->greenShift |
                                roundLimited(c[2] + o, b->blueMaxI) << b->blueShift);
    memcpy(pixelAddress(b, x, s.y), &w, 2);
  }
}

// The full store's steps on 16-bit pixels of the span.
void writeSpan16General(GLContext* gc) {
  // Each pixel goes through storePixel16, so blending, logic op and masks apply here.
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->span.colorBuffer || !rs->span.colors) return;
  SwColorBuffer* b = rs->span.colorBuffer;
  const SwSpan& s = rs->span;
  const int32_t n = s.length < 0 ? 0 : s.length > kSwSpanPixels ? kSwSpanPixels : s.length;
  SwFragment f{};
  f.y = s.y;
  for (int32_t i = 0; i < n; ++i) {
    f.x = s.x + i;
    memcpy(f.color, rs->span.colors + 4 * i, sizeof(f.color));
    storePixel16(gc, b, &f);
  }
}

}  // namespace

// ---- record set-up and validation ----

void __glSwInitColorBuffer(SwColorBuffer* b, const DriConfig* config) {
  // Sets up the layout and the function pointers; the mapping, pitch and extent of the buffer are
  // not touched here.
  b->xOffset = b->yOffset = 0;
  b->bitOffset = 0;
  // A 24-bit RGB configuration is stored in 32-bit words.
  b->bitsPerPixel = config->rgbBits == 24 ? 32 : config->rgbBits;
  b->floatingPoint = 0;
  const uint32_t masks[4] = {config->redMask, config->greenMask, config->blueMask,
                             config->alphaMask};
  int32_t shift[4], max[4];
  for (int k = 0; k < 4; ++k) {
    b->masks[k] = masks[k];
    // The shift counts the zero bits below the mask: 0x07E0 gives shift 5 and maximum 63. A
    // channel with an empty mask gets 0 for both.
    shift[k] = masks[k] ? std::countr_zero(masks[k]) : 0;
    max[k] = masks[k] ? int32_t(masks[k] >> shift[k]) : 0;
    if (b->floatingPoint) max[k] = 1;
  }
  b->hasAlpha = masks[3] != 0;
  // Without stored alpha the maximum is taken as 255, which is then what the integer readers
  // return for alpha.
  if (!b->hasAlpha) max[3] = 255;
  b->redShift = shift[0], b->greenShift = shift[1], b->blueShift = shift[2];
  b->alphaShift = shift[3];
  b->redMax = b->redMaxI = max[0];
  b->greenMax = b->greenMaxI = max[1];
  b->blueMax = b->blueMaxI = max[2];
  b->alphaMaxI = max[3];
  b->redMaxF = float(max[0]);
  b->greenMaxF = float(max[1]);
  b->blueMaxF = float(max[2]);
  b->alphaMaxF = float(max[3]);
  // A channel without bits has maximum 0; its inverse is set to 0 to avoid a division by zero.
  for (int k = 0; k < 4; ++k) b->inverse[k] = max[k] ? 1.0f / float(max[k]) : 0.0f;
  // Until the first validation all channels are writable and none is kept.
  b->writeMask = masks[0] | masks[1] | masks[2] | masks[3];
  b->keepMask = 0;
  b->validate = b->bitsPerPixel == 16 ? __glSwValidateColorBuffer16 : __glSwValidateColorBuffer;
  b->store = storeFor(b);
  b->readPixel = b->readPixel2 = readFor(b);
  b->readSpan = __glSwReadSpan;
  b->returnAccumSpan = __glSwReturnAccumSpan;
  b->writeSpan = __glSwWriteSpan;
  b->writeMaskedSpan = __glSwWriteMaskedSpan;
  b->readDestinationSpan = b->readDestinationSpan2 = __glSwReadDestinationSpan;
}

void __glSwValidateColorBuffer(GLContext* gc, SwColorBuffer* b) {
  const uint8_t* mask = gc->state.colorBuffer.colorMasks[0];
  uint32_t write = 0, all = 0;
  for (int k = 0; k < 4; ++k) {
    all |= b->masks[k];
    if (mask[k]) write |= b->masks[k];
  }
  // The two masks do not overlap, which finishWord needs to join the old and the fresh bits with
  // an or.
  b->writeMask = write;
  b->keepMask = all & ~write;
  b->store = storeFor(b);
}

void __glSwValidateColorBuffer16(GLContext* gc, SwColorBuffer* b) {
  __glSwValidateColorBuffer(gc, b);
  const SwRasterStateRecord* rs = __glSwState(gc);
  const uint32_t enables = rs ? rs->enables : 0;
  const uint8_t* mask = gc->state.colorBuffer.colorMasks[0];
  // Alpha is not asked for because the 16-bit stores write none.
  const bool everyChannel = mask[0] && mask[1] && mask[2];
  if (everyChannel && !(enables & (kSwEnableLogicOp | kSwEnableBlend)))
    b->writeSpan = (enables & kSwEnableDither) ? __glSwWriteSpan16Dither : __glSwWriteSpan16Fast;
  else
    b->writeSpan = __glSwWriteSpan16;
}

bool __glSwInsideBuffer(const SwColorBuffer* b, int32_t x, int32_t y) {
  return x >= b->xOffset && x < b->width && y >= b->yOffset && y < b->height;
}

// ---- spans ----

void __glSwReadSpan(GLContext* gc, SwColorBuffer* b, int32_t x, int32_t y, float* colors,
                    int32_t count) {
  // The count is not limited here, so colors must have room for 4 * count floats.
  if (!b->readPixel) return;
  for (int32_t i = 0; i < count; ++i) b->readPixel(gc, b, x + i, y, colors + 4 * size_t(i));
}

void __glSwWriteSpan(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  // A layout without a store function draws nothing.
  if (!rs || !rs->span.colorBuffer || !rs->span.colorBuffer->store || !rs->span.colors) return;
  SwColorBuffer* b = rs->span.colorBuffer;
  const int32_t n = rs->span.length < 0 ? 0 : std::min(rs->span.length, kSwSpanPixels);
  SwFragment f{};
  f.y = rs->span.y;
  for (int32_t i = 0; i < n; ++i) {
    f.x = rs->span.x + i;
    memcpy(f.color, rs->span.colors + 4 * i, sizeof(f.color));
    b->store(gc, b, &f);
  }
}

void __glSwWriteMaskedSpan(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->span.colorBuffer || !rs->span.colorBuffer->store || !rs->span.colors || !rs->span.mask)
    return;
  SwColorBuffer* b = rs->span.colorBuffer;
  const int32_t n = rs->span.length < 0 ? 0 : std::min(rs->span.length, kSwSpanPixels);
  SwFragment f{};
  f.y = rs->span.y;
  for (int32_t i = 0; i < n; ++i) {
    // The mask holds one bit per pixel, lowest bit first: pixel 35 is bit 3 of word 1. A skipped
    // pixel still uses up its colour entry.
    if (!((rs->span.mask[i / 32] >> (i % 32)) & 1)) continue;
    f.x = rs->span.x + i;
    memcpy(f.color, rs->span.colors + 4 * i, sizeof(f.color));
    b->store(gc, b, &f);
  }
}

void __glSwWriteSpan16(GLContext* gc) { writeSpan16General(gc); }
void __glSwWriteSpan16Fast(GLContext* gc) { writeSpan16Packed<false>(gc); }
void __glSwWriteSpan16Dither(GLContext* gc) { writeSpan16Packed<true>(gc); }

void __glSwReadDestinationSpan(GLContext* gc) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->span.colorBuffer || !rs->destColors) return;
  // The same limit as in the span writers, so entry i of destColors belongs to pixel i of the
  // span.
  const int32_t n = rs->span.length < 0 ? 0 : std::min(rs->span.length, kSwSpanPixels);
  __glSwReadSpan(gc, rs->span.colorBuffer, rs->span.x, rs->span.y, rs->destColors, n);
}

void __glSwReturnAccumSpan(GLContext* gc, SwColorBuffer* b, int32_t x, int32_t y,
                           const int16_t* values, int32_t count, float value) {
  SwRasterStateRecord* rs = __glSwState(gc);
  if (!rs || !rs->drawBuffer || !values) return;
  const SwColorBuffer* draw = rs->drawBuffer;
  // The accumulation values hold [-1, 1] as signed 16-bit numbers.
  const float max[4] = {draw->redMaxF, draw->greenMaxF, draw->blueMaxF, draw->alphaMaxF};
  float scale[4];
  // Scales to the channel units of the draw buffer: with maximum 255 and value 1, 32767 becomes
  // 255.
  for (int k = 0; k < 4; ++k) scale[k] = max[k] / 32767.0f * value;
  bool blending = false;
  for (uint8_t e : gc->state.enables.blend) blending |= e != 0;
  uint8_t saved[8];
  // The store would blend the returned values with the old pixels, so the blend enables are saved
  // and cleared for the length of the loop.
  if (blending) {
    memcpy(saved, gc->state.enables.blend, sizeof(saved));
    memset(gc->state.enables.blend, 0, sizeof(saved));
    // Marked before the validation, so that the rasteriser's state is derived again from the
    // cleared enables.
    gc->state.accumulatedDirty.words[kGLDirtyFragment] |= kGLDirtyBlendEnables;
    gc->state.accumulatedDirty.words[kGLDirtySummaryWord] |= kGLSummaryFragment;
    __glSwValidateState(gc);
  }
  SwFragment f{};
  f.y = y;
  // store is read after the validation, which may have replaced it; null ends the loop at once.
  for (int32_t i = 0; i < count && b->store; ++i) {
    f.x = x + i;
    for (int k = 0; k < 4; ++k) {
      const float v = float(values[4 * i + k]) * scale[k];
      // Negative accumulation values become 0, and values beyond the channel's range its maximum.
      f.color[k] = v > max[k] ? max[k] : (v > 0.0f ? v : 0.0f);
    }
    b->store(gc, b, &f);
  }
  if (blending) {
    // The saved enables must go back and be validated again, or later draws would run without
    // blending.
    memcpy(gc->state.enables.blend, saved, sizeof(saved));
    gc->state.accumulatedDirty.words[kGLDirtyFragment] |= kGLDirtyBlendEnables;
    gc->state.accumulatedDirty.words[kGLDirtySummaryWord] |= kGLSummaryFragment;
    __glSwValidateState(gc);
  }
}

// These two give other code the same conversions the half-float pixels use, truncation included.
float __glSwHalfToFloat(uint16_t h) { return halfToFloat(h); }
uint16_t __glSwFloatToHalf(float f) { return floatToHalf(f); }
