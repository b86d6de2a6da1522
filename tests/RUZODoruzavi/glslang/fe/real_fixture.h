// The software reals' tests: values to and from the host's float and double
// bit patterns, and seeded operands of every class.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "fe/real.h"

namespace qmtest {

// Converts between host bit patterns and real_number through the target words that
// real_from_target and real_to_target use, so tests can compare exact bits instead of rounded host
// values. The sf helpers handle 32-bit patterns and the df helpers 64-bit ones, while bitsOf and
// floatOf or doubleOf cross to host floating types by copying bytes. FloatSource feeds these
// helpers with patterns drawn from one seeded generator, so each result depends on the order of
// the calls before it.
inline real_number sfValue(uint32_t bits) {
  int64_t w[1] = {bits};
  real_number r;
  real_from_target(&r, w, SFmode);
  return r;
}

inline real_number dfValue(uint64_t bits) {
  // Word 0 takes the low half and word 1 the high half, so 1.0, 0x3FF0000000000000, becomes {0,
  // 0x3FF00000}.
  int64_t w[2] = {static_cast<int64_t>(bits & 0xFFFFFFFFu), static_cast<int64_t>(bits >> 32)};
  real_number r;
  real_from_target(&r, w, DFmode);
  return r;
}

inline uint32_t sfBits(const real_number& r) {
  return static_cast<uint32_t>(real_to_target(nullptr, &r, SFmode));
}

inline uint64_t dfBits(const real_number& r) {
  int64_t w[2] = {0, 0};
  real_to_target(w, &r, DFmode);
  // Each word is masked to 32 bits before joining, so a sign-extended low word cannot overwrite
  // the high half.
  return (static_cast<uint64_t>(w[1]) & 0xFFFFFFFFu) << 32 | (static_cast<uint64_t>(w[0]) & 0xFFFFFFFFu);
}

inline uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
inline float floatOf(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
inline double doubleOf(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

inline bool sfIsNan(uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFFu); }
inline bool dfIsNan(uint64_t b) {
  return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0xFFFFFFFFFFFFFull);
}

// Seeded bit patterns of every class: mostly normal values over the whole
// exponent range, denormals, zeros, infinities and NaNs of both kinds.
struct FloatSource {
  explicit FloatSource(uint64_t seed) : rng(seed) {}
  uint32_t sf() {
    const uint32_t sign = static_cast<uint32_t>(rng() & 1) << 31;
    const unsigned kind = rng() % 100;
    const uint32_t frac = static_cast<uint32_t>(rng()) & 0x7FFFFFu;
    // The shift of 0 to 22 moves the leading bit down, so very small denormals turn up too; a
    // fraction of 0 gives a zero.
    if (kind < 8) return sign | (frac >> (rng() % 23));                      // denormal
    if (kind < 11) return sign;                                             // zero
    if (kind < 13) return sign | 0x7F800000u;                               // infinity
    // An all-ones exponent with a zero fraction would be an infinity, so 1 stands in for it.
    if (kind < 15) return sign | 0x7F800000u | (frac ? frac : 1);           // NaN
    if (kind < 30) return sign | (static_cast<uint32_t>(rng() % 254 + 1) << 23) | (rng() % 2 ? frac : 0);
    return sign | (static_cast<uint32_t>(rng() % 254 + 1) << 23) | frac;
  }
  uint64_t df() {
    const uint64_t sign = (rng() & 1) << 63;
    const unsigned kind = rng() % 100;
    const uint64_t frac = rng() & 0xFFFFFFFFFFFFFull;
    if (kind < 8) return sign | (frac >> (rng() % 52));
    if (kind < 11) return sign;
    if (kind < 13) return sign | 0x7FF0000000000000ull;
    if (kind < 15) return sign | 0x7FF0000000000000ull | (frac ? frac : 1);
    if (kind < 30) return sign | ((rng() % 2046 + 1) << 52) | (rng() % 2 ? frac >> (rng() % 52) << (rng() % 2) : 0);
    return sign | ((rng() % 2046 + 1) << 52) | frac;
  }
  // A second operand near the first one (cancellation, ties, carries) or
  // an independent one.
  uint32_t sfNear(uint32_t a) {
    if (rng() % 3) return sf();
    // Neighbouring bit patterns are neighbouring magnitudes, so delta counts units in the last
    // place: 0x3F800000 with delta -1 gives 0x3F7FFFFF, the largest float below 1.
    const int32_t delta = static_cast<int32_t>(rng() % 64) - 32;
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(a & 0x7FFFFFFFu) + delta) & 0x7FFFFFFFu;
    return b | ((rng() & 1) << 31);
  }
  uint64_t dfNear(uint64_t a) {
    if (rng() % 3) return df();
    const int64_t delta = static_cast<int64_t>(rng() % 64) - 32;
    const uint64_t b =
        static_cast<uint64_t>(static_cast<int64_t>(a & 0x7FFFFFFFFFFFFFFFull) + delta) & 0x7FFFFFFFFFFFFFFFull;
    return b | ((rng() & 1) << 63);
  }
  std::mt19937_64 rng;
};

}  // namespace qmtest
