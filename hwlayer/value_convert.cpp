// Float conversions of the hardware formats and the border-colour table.
// Bit-exact: everything works on the float's bits or in single precision
// without contraction.
#include "hwlayer/value_convert.h"

#include <bit>
#include <cstring>

namespace {

// A shift by 32 would be undefined, so 32 and above take the full mask directly.
constexpr uint32_t maskBits(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }
constexpr bool isNaN(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu); }

uint32_t unorm(float x, uint32_t n) { return cilFloatToNorm(std::bit_cast<uint32_t>(x), n, true, true, false); }
uint32_t snorm(float x, uint32_t n) { return cilFloatToNorm(std::bit_cast<uint32_t>(x), n, false, true, false); }

// Half float limited to 0..1.
uint16_t clampedHalf(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  // NaN fails both range comparisons, so it needs its own test. Negative zero passes them too, but
  // cilFloatToHalf turns it into plain 0.
  if (isNaN(bits) || x < 0.0f) return 0;
  if (x > 1.0f) return 0x3C00;
  return cilFloatToHalf(bits);
}

void repeatDwords(uint8_t* row, const uint32_t (&c)[4]) {
  for (uint32_t i = 0; i < 16; ++i) std::memcpy(row + i * 4, &c[i & 3], 4);
}
// Takes the low 16 bits of each component; the four make 8 bytes, written eight times to fill 64
// bytes.
void repeatHalves(uint8_t* row, const uint32_t (&c)[4]) {
  for (uint32_t i = 0; i < 32; ++i) {
    const uint16_t h = uint16_t(c[i & 3]);
    std::memcpy(row + i * 2, &h, 2);
  }
}
void repeatPacked(uint8_t* row, uint32_t packed) {
  for (uint32_t i = 0; i < 16; ++i) std::memcpy(row + i * 4, &packed, 4);
}
uint32_t pack8(const uint32_t (&c)[4]) {
  return (c[0] & 0xFF) | (c[1] & 0xFF) << 8 | (c[2] & 0xFF) << 16 | (c[3] & 0xFF) << 24;
}
uint32_t pack1010102(const uint32_t (&c)[4]) {
  return (c[0] & 0x3FF) | (c[1] & 0x3FF) << 10 | (c[2] & 0x3FF) << 20 | (c[3] & 0x3) << 30;
}

// Cb lands in the lowest byte, then Y, Cr and a constant 0xFF. Black gives Cb and Cr 0.5 -> 128
// and Y 0.0625 -> 16, so 0xFF801080. Regrouping the sums can change the last bit of a result.
uint32_t packYCbCr(float r, float g, float b) {
  const float cb = -0.147644f * r - 0.289856f * g + 0.4375f * b + 0.5f;
  const float y = 0.50216f * g + 0.255785f * r + 0.097523f * b + 0.0625f;
  const float cr = 0.4375f * r - 0.366352f * g - 0.071148f * b + 0.5f;
  return unorm(cb, 8) | unorm(y, 8) << 8 | unorm(cr, 8) << 16 | 0xFFu << 24;
}

}  // namespace

// Scales by 2^g - 1 in integers: a is the mantissa times 2^g, b the mantissa itself, both in units
// of 2^-20, and the last shift applies the exponent. For 0.5 with n = 8, a = 2048, b = 8 and r =
// 8, so 2048 >> 4 = 128. With highByte, b is 256 times larger and the scale becomes 2^g - 256,
// which is 0xFF00 for unsigned n = 16.
uint32_t cilFloatToNorm(uint32_t bits, uint32_t n, bool isUnsigned, bool round, bool highByte) {
  const bool negative = bits >> 31;
  const uint32_t e = (bits >> 23) & 0xFF;
  const uint32_t f = bits & 0x7FFFFFu;
  uint32_t g;
  if (isUnsigned) {
    if (negative) return 0;
    // Exponent 127 and up means a magnitude of at least 1.0, infinity and NaN included. Leaving
    // here also keeps the shift counts below positive.
    if (e > 126) {
      if (isNaN(bits)) return 0;
      return highByte ? maskBits(n - 8) << 8 : maskBits(n);
    }
    g = n;
  } else {
    if (e > 126) {
      if (isNaN(bits)) return 0;
      if (!negative) return highByte ? maskBits(n - 9) << 8 : maskBits(n - 1);
      // The lower limit is the negated maximum, not the most negative code: 0x81 (-127) for n = 8,
      // 0x8100 for n = 16 with highByte.
      return highByte ? ((1u << (n - 9)) + 1) << 8 : (1u << (n - 1)) + 1;
    }
    g = n - 1;
  }
  // Here the value is below 2^-(g+1), so its scaled result is under one half and rounds to 0.
  if (g + e <= 125) return 0;
  const uint64_t m = uint64_t(f) + (1u << 23);
  const uint64_t a = g >= 20 ? m << (g - 20) : m >> (20 - g);
  const uint64_t b = m >> (highByte ? 12 : 20);
  const uint64_t r = round ? uint64_t(1) << (129 - e) : 0;
  const uint32_t magnitude = uint32_t((a - b + r) >> (130 - e));
  // Two's complement cut to n bits; the bits above n stay clear, so -0.5 with n = 8 gives 0xC0.
  if (!isUnsigned && negative) return (0u - magnitude) & maskBits(n);
  return magnitude;
}

uint32_t cilFloatToInt(uint32_t bits, uint32_t n, bool isUnsigned) {
  // Converting NaN to an integer is undefined, and NaN would slip through the comparisons below.
  if (isNaN(bits)) return 0;
  const float x = std::bit_cast<float>(bits);
  if (isUnsigned) {
    if (x <= 0.0f) return 0;
    const uint32_t top = maskBits(n);
    // For n = 32, float(top) rounds up to 2^32, so whatever passes this test fits the cast.
    if (x >= float(top)) return top;
    return uint32_t(x);
  }
  // 8-bit results keep their sign extension to 16 bits: -1 becomes 0xFFFF, not 0xFF.
  const uint32_t mask = n == 8 ? 0xFFFFu : maskBits(n);
  const int64_t low = -(int64_t(1) << (n - 1));
  const int64_t high = (int64_t(1) << (n - 1)) - 1;
  if (x <= float(low)) return uint32_t(low) & mask;
  if (x >= float(high)) return uint32_t(high);
  return uint32_t(int64_t(x)) & mask;
}

uint16_t cilFloatToHalf(uint32_t bits) {
  const uint32_t e = (bits >> 23) & 0xFF;
  // Magnitudes below 2^-15 become 0 and lose their sign.
  if (bits == 0 || e == 0 || e < 112) return 0;
  const uint32_t sign = bits >> 31 ? 0x8000u : 0u;
  if (e > 142) return uint16_t(sign + 0x7C00u + (isNaN(bits) ? 1u : 0u));
  // Rebiases the exponent from 127 to 15 and truncates the mantissa without rounding: -2.0 has e =
  // 128 and gives 0xC000.
  return uint16_t(sign + (e - 112) * 1024 + ((bits & 0x7FFFFFu) >> 13));
}

void cilPackBorderColorFormat(uint8_t* table, const float* colors, uint32_t format,
                              uint32_t swizzle) {
  // Row numbers start at 1; a format outside the range leaves the table untouched.
  if (format < 1 || format > kCilBorderFormatCount) return;
  uint8_t* row = table + (format - 1) * kCilBorderRowBytes;
  float x[4];
  uint32_t xb[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // Byte i of the swizzle names the source of component i: 0x03000102 swaps red and blue. The
    // mask keeps the index within the four colours.
    x[i] = colors[(swizzle >> (8 * i)) & 3];
    xb[i] = std::bit_cast<uint32_t>(x[i]);
  }
  uint32_t c[4] = {};
  auto each = [&](auto convert) {
    for (uint32_t i = 0; i < 4; ++i) c[i] = convert(i);
  };
  switch (format) {
    case 1: each([&](uint32_t i) { return cilFloatToInt(xb[i], 32, true); }); return repeatDwords(row, c);
    case 2: each([&](uint32_t i) { return cilFloatToInt(xb[i], 32, false); }); return repeatDwords(row, c);
    case 3: each([&](uint32_t i) { return unorm(x[i], 8); }); return repeatPacked(row, pack8(c));
    case 4: each([&](uint32_t i) { return unorm(x[i], i == 3 ? 2 : 10); }); return repeatPacked(row, pack1010102(c));
    case 5: each([&](uint32_t i) { return unorm(x[i], 16); }); return repeatHalves(row, c);
    case 6: each([&](uint32_t i) { return unorm(x[i], 24); }); return repeatDwords(row, c);
    case 7: each([&](uint32_t i) { return cilFloatToNorm(xb[i], 16, true, true, true); }); return repeatHalves(row, c);
    case 8: each([&](uint32_t i) { return snorm(x[i], 8); }); return repeatPacked(row, pack8(c));
    case 9: each([&](uint32_t i) { return snorm(x[i], i == 3 ? 2 : 10); }); return repeatPacked(row, pack1010102(c));
    case 10: each([&](uint32_t i) { return snorm(x[i], 16); }); return repeatHalves(row, c);
    case 11: each([&](uint32_t i) { return snorm(x[i], 24); }); return repeatDwords(row, c);
    case 12: each([&](uint32_t i) { return cilFloatToNorm(xb[i], 16, false, true, true); }); return repeatHalves(row, c);
    case 13: each([&](uint32_t i) { return uint32_t(cilFloatToHalf(xb[i])); }); return repeatHalves(row, c);
    case 14: each([&](uint32_t i) { return xb[i]; }); return repeatDwords(row, c);
    case 15: each([&](uint32_t i) { return uint32_t(clampedHalf(x[i])); }); return repeatHalves(row, c);
    case 16: return repeatPacked(row, packYCbCr(x[0], x[1], x[2]));
  }
}

void cilPackSamplerBorderColors(uint8_t* table, const CilBorderColor* color) {
  const float colors[4] = {color->red, color->green, color->blue, color->alpha};
  if (color->format != 0) {
    cilPackBorderColorFormat(table, colors, color->format, color->swizzle);
    return;
  }
  // Format 0 names no single format, so every row is filled; a nonzero format writes at most its
  // own row.
  for (uint32_t k = 1; k <= kCilBorderFormatCount; ++k)
    cilPackBorderColorFormat(table, colors, k, kCilIdentitySwizzle);
}

void cilNormalizeBorderColor(CilBorderColor* color) {
  // The marker is compared as a whole word, so this test has to come before the masking below.
  if (color->swizzle == kCilNoFormatSwizzle) {
    color->alpha = 1.0f;
    color->format = 0;
    color->swizzle = 0;
  } else if (color->format == 0) {
    // Packing ignores the swizzle for format 0, so clearing it does not change the table.
    color->swizzle = 0;
  } else {
    // Keeps just the two bits per byte that packing reads.
    color->swizzle &= 0x03030303u;
  }
}
