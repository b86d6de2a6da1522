// Calls fn(i) for each set bit i of a mask, lowest first; the bytes of an
// eight-byte array as a mask.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

template <typename Fn>
inline void forEachBit(uint32_t mask, Fn&& fn) {
  for (; mask; mask &= mask - 1) fn(uint32_t(std::countr_zero(mask)));
}

// Bit i set when byte i of the eight is not zero.
inline uint32_t nonZeroByteBits(const uint8_t (&bytes)[8]) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t x;
  std::memcpy(&x, bytes, 8);
  // The top bit of each byte: set when the byte is not zero.
  const uint64_t top = (((x & kLow7) + kLow7) | x) & ~kLow7;
  // Each byte's bit moved to bit 56 + i, then down.
  return uint32_t(((top >> 7) * 0x0102040810204080ull) >> 56);
}

// Bit i set when byte i of the eight is v.
inline uint32_t byteBitsEqualTo(const uint8_t (&bytes)[8], uint8_t v) {
  uint8_t differ[8];
  for (uint32_t i = 0; i < 8; ++i) differ[i] = uint8_t(bytes[i] ^ v);
  return ~nonZeroByteBits(differ) & 0xFFu;
}
