// Float conversions of the hardware formats (normalized, saturated integer,
// half float) and the packing of one border colour into the sampler's
// border-colour table, which holds the colour in every texel format a sampler
// may read it in.
#pragma once

#include <cstddef>
#include <cstdint>

// The border colour as the sampler state hands it over; all of it is the key
// of the table cache.
struct CilBorderColor {
  float red, green, blue, alpha;  // component index 0 to 3
  uint32_t format;   // 0: every row; 1 to 16: only that row
  uint32_t swizzle;  // byte i: source component of output component i; ~0u: no format information
};
static_assert(offsetof(CilBorderColor, format) == 16);
static_assert(offsetof(CilBorderColor, swizzle) == 20);
static_assert(sizeof(CilBorderColor) == 24);

// Sixteen rows of 64 bytes, row k (1 to 16) at byte (k - 1) * 64.
inline constexpr uint32_t kCilBorderTableBytes = 1024;
inline constexpr uint32_t kCilBorderRowBytes = 64;
inline constexpr uint32_t kCilBorderFormatCount = 16;
inline constexpr uint32_t kCilIdentitySwizzle = 0x03020100u;
inline constexpr uint32_t kCilNoFormatSwizzle = 0xFFFFFFFFu;

// A float (given as its bits) as an n-bit normalized integer; highByte puts
// an 8-bit value (unsigned) or 7-bit magnitude (signed) in the high byte of
// an n-bit component. Round to nearest when round is set, else truncated.
uint32_t cilFloatToNorm(uint32_t bits, uint32_t n, bool isUnsigned, bool round, bool highByte);
// A float as an n-bit integer, saturated, truncated toward zero; NaN gives 0.
uint32_t cilFloatToInt(uint32_t bits, uint32_t n, bool isUnsigned);
// A float as a half float: fraction truncated, small values flushed to 0,
// overflow to infinity, NaN to 0x7C01 / 0xFC01.
uint16_t cilFloatToHalf(uint32_t bits);

// Packs one row (format 1 to 16) of colors[4] with output component i taken
// from colors[swizzle byte i]; another format writes nothing.
void cilPackBorderColorFormat(uint8_t* table, const float* colors, uint32_t format,
                              uint32_t swizzle);
// Packs the colour's row with its swizzle, or every row with the identity
// swizzle when its format is 0. The caller zeroes the table first.
void cilPackSamplerBorderColors(uint8_t* table, const CilBorderColor* color);
// Makes the colour a canonical key: no format information means opaque alpha
// and every row; the swizzle is cleared for every row, else limited to 0..3.
void cilNormalizeBorderColor(CilBorderColor* color);
