// Half-float, packed 10F_11F_11F and shared-exponent 5_9_9_9 stages. Every
// conversion works on the bits of little-endian words; packing truncates
// mantissas (the shared exponent rounds), and no value is ever reported:
// out-of-range values saturate and NaNs keep a NaN code.
#include "pixel/stages_float.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "pixel/pixel_pipeline.h"
#include "span_util.h"
#include "pixel/stages_unpack.h"

namespace {

// Exponent all ones with mantissa 1: the sign and payload of the source NaN are dropped.
constexpr uint32_t kFloatNaNCode = 0x7F800001;  // what every NaN unpacks to
constexpr uint32_t kFloatInf = 0x7F800000;

// Negative counts become 0, so the results can serve directly as loop bounds and sizes.
int32_t clampTo(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

using pixelstage::spanCount;

// Components per pixel of a side, at most four.
int32_t components(int32_t n) { return clampTo(n, 4); }

using pixelstage::load;
// Reads through memcpy because p may lie at any byte address.
float floatAt(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- the encodings ----

float halfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t e = (h >> 10) & 31;
  const uint32_t m = h & 0x3FF;
  // Zero and subnormals have no implied leading one. The smallest code, 0x0001, gives 2^-24, and
  // 0x8000 gives -0.0.
  if (e == 0) {
    const float v = float(m) * 0x1p-24f;  // m / 1024 x 2^-14, exact
    return sign ? -v : v;
  }
  if (e == 31) return std::bit_cast<float>(m ? kFloatNaNCode : sign | kFloatInf);
  // Adding 112 moves the exponent from bias 15 to bias 127, and 13 is the difference between the
  // mantissa widths. For 0x3C00, e is 15, so the result is 127 << 23, which is 1.0.
  return std::bit_cast<float>(sign | (e + 112) << 23 | m << 13);  // (1 + m) x 2^(e - 15)
}

// Takes the bits of a float, not its value, so that a NaN's payload is available to the code
// below.
uint16_t floatToHalf(uint32_t v) {
  const uint32_t s = (v >> 16) & 0x8000;
  const uint32_t mag = v & 0x7FFFFFFF;
  const uint32_t exponent = (v >> 23) & 0xFF;
  if (exponent == 0xFF) {
    uint32_t h = s | 0x7C00;
    // The three shifted copies together cover all 23 mantissa bits, so at least one bit survives
    // the mask. 0x7F800001 becomes 0x7C01; keeping just the top ten bits would turn it into
    // infinity.
    if (v & 0x7FFFFF) h |= (v | v >> 3 | v >> 13) & 0x3FF;  // a NaN stays a NaN
    return uint16_t(h);
  }
  if (mag > 0x477FE000) return uint16_t(s | 0x7BFF);  // beyond 65504: the largest finite half
  // From 2^-14 upwards the half is normal. Subtracting 112 << 23 changes the bias and the shift
  // drops 13 mantissa bits: 0x3F800000 (1.0) becomes 0x3C00.
  if (mag > 0x387FFFFF) return uint16_t(s | (mag - 0x38000000) >> 13);
  // Below 2^-14 the leading one is made explicit and shifted into a subnormal. For 2^-15 the
  // exponent is 112 and the shift 1, giving 0x200, which is 512 x 2^-24. The exponent is at most
  // 112 here, so the shift is at least 1.
  const uint32_t shift = 113 - exponent;
  // Returning a signed zero here also keeps the next line's shift count below the word size, which
  // float zeros and subnormals would exceed with 113.
  if (shift > 23) return uint16_t(s);
  return uint16_t(s | (((v & 0x7FFFFF) | 0x800000) >> shift) >> 13);
}

// One unsigned 11-bit (6-bit mantissa) or 10-bit (5-bit mantissa) float.
float smallFloatToFloat(uint32_t c, int mantissaBits) {
  // The format has no sign bit, so everything above the mantissa is exponent. The caller must have
  // masked c to its field, or e could exceed 31.
  const uint32_t e = c >> mantissaBits;
  const uint32_t m = c & ((1u << mantissaBits) - 1);
  // The subnormal step is 2^-20 with six mantissa bits and 2^-19 with five.
  if (e == 0) return float(m) * std::ldexp(1.0f, -14 - mantissaBits);
  if (e == 31) return std::bit_cast<float>(m ? kFloatNaNCode : kFloatInf);
  return std::bit_cast<float>((e + 112) << 23 | m << (23 - mantissaBits));
}

// Follows floatToHalf, but without a sign bit to fill: negative numbers, including minus infinity,
// become 0.
uint32_t floatToSmallFloat(uint32_t v, int mantissaBits) {
  const int drop = 23 - mantissaBits;
  const uint32_t infCode = 31u << mantissaBits;
  const bool negative = v >> 31;
  const uint32_t mag = v & 0x7FFFFFFF;
  const uint32_t exponent = (v >> 23) & 0xFF;
  // NaN is tested before the sign, so a negative NaN still gives a NaN code. Positive infinity
  // stays infinity, unlike large finite values.
  if (exponent == 0xFF) return (v & 0x7FFFFF) ? infCode | 1 : negative ? 0 : infCode;
  // One below the infinity code is the largest finite code, 0x7BF for six mantissa bits. 65504
  // itself takes the truncating path and arrives at the same code.
  if (mag > 0x477FE000) return negative ? 0 : infCode - 1;
  if (negative) return 0;
  if (mag > 0x387FFFFF) return (mag - 0x38000000) >> drop;
  const uint32_t shift = 113 - exponent;
  if (shift > 23) return 0;
  return (((v & 0x7FFFFF) | 0x800000) >> shift) >> drop;
}

// Red sits in the low 11 bits, green in the next 11 and blue in the top 10, where the shift alone
// isolates it.
void unpack10F11F11F(uint32_t w, float* rgb) {
  rgb[0] = smallFloatToFloat(w & 0x7FF, 6);
  rgb[1] = smallFloatToFloat((w >> 11) & 0x7FF, 6);
  rgb[2] = smallFloatToFloat(w >> 22, 5);
}

// Loads the floats as raw words for floatToSmallFloat. Its largest results, the NaN codes 0x7C1
// and 0x3E1, still fit 11 and 10 bits, so no masking is needed before the fields are joined.
uint32_t pack10F11F11F(const uint8_t* rgb) {
  return floatToSmallFloat(load<uint32_t>(rgb, 0), 6) | floatToSmallFloat(load<uint32_t>(rgb, 1), 6) << 11 |
         floatToSmallFloat(load<uint32_t>(rgb, 2), 5) << 22;
}

void unpack5999(uint32_t w, float* rgb) {
  const uint32_t e = w >> 27;
  // The common factor is 2^(e - 24), from bias 15 and nine mantissa bits; two branches keep the
  // shift count from going negative. With e = 16 a mantissa of 256 gives 256 / 256 = 1.0, as there
  // is no implied leading one.
  const float scale = e >= 24 ? float(1u << (e - 24)) : 1.0f / float(1u << (24 - e));
  rgb[0] = float(w & 0x1FF) * scale;
  rgb[1] = float((w >> 9) & 0x1FF) * scale;
  rgb[2] = float((w >> 18) & 0x1FF) * scale;
}

// floor(c / scale + 0.5): the quotient in single precision, the rest in double.
double roundedQuotient(float c, float scale) { return std::floor(double(c / scale) + 0.5); }

uint32_t pack5999(const uint8_t* rgb) {
  float c[3];
  for (int k = 0; k < 3; ++k) {
    const float v = floatAt(rgb + 4 * k);
    // The negated comparison also catches negatives. The cap 65408 is 511 x 128, the largest value
    // the format holds, and it keeps the exponent below from passing 31.
    c[k] = !(v >= 0x1p-23f) ? 0.0f : v >= 65408.0f ? 65408.0f : v;  // NaN gives 0 too
  }
  float maxc = c[0] > c[1] ? c[0] : c[1];
  if (c[2] > maxc) maxc = c[2];
  // maxc is never negative, so its sign bit is 0 and the shift alone leaves the biased exponent.
  const int32_t f = int32_t(std::bit_cast<uint32_t>(maxc) >> 23);
  uint32_t exponent = 0;
  float scale = 0x1p-24f;
  // The scale puts the largest component between 256 and 512, using nine bits fully. For 1.0, f is
  // 127, the exponent 16 and the scale 1/256, so the mantissa is 256. Below 2^-16 the exponent
  // stays 0.
  if (f >= 111) {
    exponent = uint32_t(f - 111);
    scale = f >= 135 ? float(1u << (f - 135)) : 1.0f / float(1u << (135 - f));
  }
  // Rounding can reach 512, which needs a tenth bit. For 511.75 the scale goes from 1 to 2 and the
  // exponent from 24 to 25; the mantissa is then computed afresh as 256.
  if (roundedQuotient(maxc, scale) == 512.0) {
    scale *= 2.0f;
    exponent = f < 111 ? 1 : uint32_t(f - 127 + 17);
  }
  uint32_t m[3];
  // This must follow the scale correction, since all three mantissas share the final exponent.
  for (int k = 0; k < 3; ++k) m[k] = uint32_t(int32_t(roundedQuotient(c[k], scale))) & 0x1FF;
  return m[0] | m[1] << 9 | m[2] << 18 | exponent << 27;
}

// ---- the pass frames ----

// Runs convert(in, out, pixels) over one unpack pass: the whole span in
// one-row mode; with two or more source rows per pass, min(rows, height)
// rows of width pixels, a source row stride apart, into contiguous output
// of outPerPixel floats a pixel. A four-row pass never exceeds a span. Rows
// an earlier stage gathered into a span are the whole span again.
template <typename Convert>
void unpackPass(const GLPixelPipeline* pipe, const void* in, void* out, int32_t outPerPixel,
                Convert convert) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  float* dst = static_cast<float*>(out);
  if (pipe->sourceRowsPerPass < 2 || pixelstage::inSpans(pipe, in)) {
    convert(src, dst, spanCount(pipe));
    return;
  }
  const int32_t rows = clampTo(pipe->sourceRowsPerPass < pipe->height ? pipe->sourceRowsPerPass
                                                                      : pipe->height,
                               kGLPixelSpanPixels);
  // Leaves before the division by rows below.
  if (rows == 0) return;
  // Limiting the width to the span size divided by the rows keeps rows x width within one output
  // span.
  const int32_t width = clampTo(pipe->width, kGLPixelSpanPixels / rows);
  for (int32_t r = 0; r < rows; ++r)
    convert(src + int64_t(r) * pipe->source.rowStride, dst + int64_t(r) * width * outPerPixel,
            width);
}

// Here n counts components, not pixels; callers multiply before calling.
void halvesToFloats(const uint8_t* src, float* dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = halfToFloat(load<uint16_t>(src, i));
}

void words10F11F11FToFloats(const uint8_t* src, float* dst, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i) unpack10F11F11F(load<uint32_t>(src, i), dst + 3 * i);
}

}  // namespace

void __glSpanUnpackNorm_Half(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const int32_t comps = components(pipe->source.components);
  unpackPass(pipe, in, out, comps, [comps](const uint8_t* src, float* dst, int32_t pixels) {
    // unpackPass counts in pixels, so the component count is applied here and must match the
    // outPerPixel given to it.
    halvesToFloats(src, dst, pixels * comps);
  });
}

void __glSpanUnpackNorm_10F11F11FRev(GLContext*, GLPixelPipeline* pipe, const void* in,
                                     void* out) {
  unpackPass(pipe, in, out, 3, words10F11F11FToFloats);
}

void __glSpanUnpackNorm_5999Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  unpackPass(pipe, in, out, 3, [](const uint8_t* src, float* dst, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) unpack5999(load<uint32_t>(src, i), dst + 3 * i);
  });
}

void __glSpanReadMemColor_Half(GLContext*, GLPixelPipeline* pipe, void* out) {
  const int32_t comps = components(pipe->source.components);
  // The second argument is the size of a pixel in bytes, two per half. A null result is answered
  // with zeros below, so later stages still get a defined span.
  const uint8_t* src = __glPixelReadBackStart(pipe, 2 * comps);
  const int32_t n = clampTo(pipe->width, kGLPixelSpanPixels) * comps;
  if (src)
    halvesToFloats(src, static_cast<float*>(out), n);
  else
    std::memset(out, 0, size_t(n) * sizeof(float));
}

void __glSpanReadMemColor_10F11F11FRev(GLContext*, GLPixelPipeline* pipe, void* out) {
  const uint8_t* src = __glPixelReadBackStart(pipe, 4);
  const int32_t n = clampTo(pipe->width, kGLPixelSpanPixels);
  if (src)
    words10F11F11FToFloats(src, static_cast<float*>(out), n);
  else
    std::memset(out, 0, size_t(n) * 3 * sizeof(float));
}

void __glSpanPack_Half(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  const int32_t n = spanCount(pipe) * components(pipe->dest.components);
  for (int32_t i = 0; i < n; ++i) {
    // Loading the float as an integer hands its exact bits to the conversion.
    const uint16_t h = floatToHalf(load<uint32_t>(src, i));
    std::memcpy(dst + 2 * i, &h, 2);
  }
}

void __glSpanPack_10F11F11FRev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    // Each pixel is three floats, 12 bytes in, and one 32-bit word out.
    const uint32_t w = pack10F11F11F(src + 12 * i);
    std::memcpy(dst + 4 * i, &w, 4);
  }
}

void __glSpanPack_5999Rev(GLContext*, GLPixelPipeline* pipe, const void* in, void* out) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  const int32_t n = spanCount(pipe);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t w = pack5999(src + 12 * i);
    std::memcpy(dst + 4 * i, &w, 4);
  }
}
