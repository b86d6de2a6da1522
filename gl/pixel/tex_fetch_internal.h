// Pieces shared by the texel fetch functions of the plain and the block
// layouts: border colour bytes, little-endian loads, channel expansion and
// the sRGB decoding table.
#pragma once

#include <cstdint>

#include "gl/state.h"
#include "gl/texture_image.h"
#include "pixel/tex_fetch.h"

// The 256-entry sRGB-to-linear byte table, built on first use and read-only
// afterwards (shared by every thread).
const uint8_t* __glTexFetchSrgbTable();

namespace texfetch {

// A border colour component as a byte: trunc(255 c). c is held to [0, 1]
// first (NaN counts as 0) so that no value converts out of range.
inline uint8_t borderByte(float c) {
  if (!(c > 0.0f)) return 0;
  if (c > 1.0f) c = 1.0f;
  return static_cast<uint8_t>(255.0f * c);
}

// The same for signed bytes: trunc(127 c), c held to [-1, 1].
inline uint8_t borderByteSigned(float c) {
  if (c != c) c = 0.0f;
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  return static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(127.0f * c)));
}

template <int Bytes>
inline uint32_t load(const uint8_t* p) {
  uint32_t v = 0;
  for (int n = Bytes - 1; n >= 0; --n) v = v << 8 | p[n];
  return v;
}

// Expansion of an n-bit channel value to a byte: single-precision multiply
// by the factor of its width, truncated.
template <int Bits>
inline uint8_t expand(uint32_t v) {
  const float f = static_cast<float>(v);
  if constexpr (Bits == 1) return static_cast<uint8_t>(f * 255.0f);
  else if constexpr (Bits == 2) return static_cast<uint8_t>(f * 85.0f);
  else if constexpr (Bits == 4) return static_cast<uint8_t>(f * 17.0f);
  else if constexpr (Bits == 5) return static_cast<uint8_t>(f * (255.0f / 31.0f));
  else if constexpr (Bits == 6) return static_cast<uint8_t>(f * (255.0f / 63.0f));
  else if constexpr (Bits == 8) return static_cast<uint8_t>(v);
  else if constexpr (Bits == 10) return static_cast<uint8_t>(f * (255.0f / 1023.0f));
  else {
    static_assert(Bits == 16, "no expansion rule for this width");
    return static_cast<uint8_t>(f * (1.0f / 257.0f));
  }
}

inline const uint8_t* storageBytes(const GLTextureImage* image) {
  return static_cast<const uint8_t*>(image->storage);
}

}  // namespace texfetch
