// The rules the transfer stages and the byte tables share: rounding of map
// indices, colour-map lookups, the bound on the index shift and the shift
// itself. Private to the pixel library.
#pragma once

#include <cstdint>
#include <cstring>

#include "pixel/pixel_state.h"

namespace pixel_transfer {

// Pixel-map slots in GL order.
enum MapSlot : int { kItoI = 0, kStoS, kItoR, kItoG, kItoB, kItoA, kRtoR, kGtoG, kBtoB, kAtoA };

// Nearest integer with ties to even: below 2^22 by adding 1.5 x 2^23 in
// single precision and reading the low mantissa bits; larger values hold at
// most a half, resolved to the even neighbour. NaN gives 0 and values
// beyond the 64-bit range saturate, so the conversion is always defined.
inline int64_t roundTiesEven(float v) {
  if (v != v) return 0;
  if (v > -4194304.0f && v < 4194304.0f) {
    const float sum = v + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return int64_t(bits & 0x7FFFFFu) - 0x400000;
  }
  if (!(v < 0x1p63f)) return INT64_MAX;
  if (v < -0x1p63f) return INT64_MIN;
  const int64_t t = static_cast<int64_t>(v);
  const float frac = v - static_cast<float>(t);  // exact: 0 or a half
  if ((t & 1) != 0 && (frac == 0.5f || frac == -0.5f)) return frac > 0.0f ? t + 1 : t - 1;
  return t;
}

// The entry of a colour map nearest to v x (n - 1), clamped to the map.
inline float colorMapAt(const GLPixelMap& m, float v) {
  const int64_t last = m.size - 1;
  int64_t i = roundTiesEven(v * static_cast<float>(last));
  i = i < 0 ? 0 : (i > last ? last : i);
  return m.values.color[i];
}

// A map looked up for a component the source lacks: the entry nearest to
// v x (n - 1) + 0.5, ties to even, clamped to the map. The transfer stages
// and the transfer summary both read absent components this way.
inline float missingMapAt(const GLPixelMap& m, float v) {
  const int64_t last = m.size - 1;
  int64_t i = roundTiesEven(v * static_cast<float>(last) + 0.5f);
  i = i < 0 ? 0 : (i > last ? last : i);
  return m.values.color[i];
}

// An index map's slot for index j: the low bits of j within the map's
// power-of-two size.
inline uint32_t indexMapSlot(int64_t j, int32_t size) {
  return static_cast<uint32_t>(j) & static_cast<uint32_t>(size - 1);
}

// The index shift as the stencil and colour-index stages apply it: a shift
// above the buffer's bits becomes shift mod 32 when that fits the bits, else
// the bit count; then bounded so that a 64-bit shift is defined.
inline int32_t boundedIndexShift(int32_t shift, int32_t bits) {
  if (shift > bits) {
    const int32_t m = shift % 32;
    shift = m <= bits ? m : bits;
  }
  return shift < -63 ? -63 : (shift > 63 ? 63 : shift);
}

// v shifted left by shift (wrapping in 64 bits), or arithmetically right by
// its negation; |shift| <= 63.
inline int64_t shiftIndex(int64_t v, int32_t shift) {
  if (shift >= 0) return static_cast<int64_t>(static_cast<uint64_t>(v) << shift);
  return v >> -shift;
}

// Adds the index offset, wrapping in 64 bits.
inline int64_t offsetIndex(int64_t v, int32_t offset) {
  return static_cast<int64_t>(static_cast<uint64_t>(v) + static_cast<uint64_t>(int64_t(offset)));
}

}  // namespace pixel_transfer
