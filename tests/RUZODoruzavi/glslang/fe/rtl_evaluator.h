// A reference evaluator for RTL expressions, for checking that analyses and
// rewrites keep the value: integer modes over 128-bit host words, SF and DF
// over host single and double (one rounding per operation), vectors
// component by component. Registers take their values from an environment
// keyed by register number; anything whose value the RTL leaves open
// (division by zero, a shift by the width or more, the bits of a paradoxical
// subreg, an unknown code) makes the result undefined.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "fe/real.h"
#include "fe/rtl.h"

namespace qmtest {

using u128 = unsigned __int128;
using s128 = __int128;

struct rtl_value {
  bool defined = true;
  int units = 1;
  u128 c[4] = {};  // integer bits, or the host float's bits
};

inline bool modeIsFloat(machine_mode m) { return GET_MODE_CLASS(m) == MODE_FLOAT; }

// The mode of one component of a value of mode m.
inline machine_mode componentMode(machine_mode m) {
  return mode_is_vector(m) ? GET_MODE_INNER(m) : m;
}

// The bits of a value of mode m; a DF value is a host double.
inline u128 maskOf(machine_mode m) {
  if (m == DFmode) return ~uint64_t(0);
  const uint32_t w = GET_MODE_BITSIZE(m);
  if (w == 0) return ~u128(0);
  if (w >= 128) return ~u128(0);
  return (u128(1) << w) - 1;
}

inline s128 signedOf(u128 v, machine_mode m) {
  const uint32_t w = GET_MODE_BITSIZE(m);
  if (w == 0 || w >= 128) return s128(v);
  const u128 sign = u128(1) << (w - 1);
  v &= maskOf(m);
  return (v & sign) ? s128(v | ~maskOf(m)) : s128(v);
}

inline float asFloat(u128 v) { return std::bit_cast<float>(uint32_t(v)); }
inline double asDouble(u128 v) { return std::bit_cast<double>(uint64_t(v)); }
inline u128 fromFloat(float f) { return std::bit_cast<uint32_t>(f); }
inline u128 fromDouble(double d) { return std::bit_cast<uint64_t>(d); }

// A float component as a host double (exact for SF).
inline double floatValue(u128 v, machine_mode m) {
  return m == SFmode ? double(asFloat(v)) : asDouble(v);
}
inline u128 floatBits(double d, machine_mode m) {
  return m == SFmode ? fromFloat(float(d)) : fromDouble(d);
}

class RtlEvaluator {
 public:
  // Every component of a register, the low bits first.
  void setReg(uint32_t regno, u128 v) { setReg(regno, v, v, v, v); }
  void setReg(uint32_t regno, u128 a, u128 b, u128 c, u128 d) {
    if (regno < kDirect) {
      direct_[regno] = {a, b, c, d};
      set_[regno] = true;
    } else {
      regs_[regno] = {a, b, c, d};
    }
  }
  void clear() {
    regs_.clear();
    for (bool& b : set_) b = false;
  }

  // x's value in mode (x's own mode unless that is VOID).
  rtl_value eval(rtx x, machine_mode mode = VOIDmode);

 private:
  static rtl_value undefined();

  // A real number as a host double, through its DF target words (the low
  // fraction word first).
  static double realToDouble(const real_number& value);

  rtl_value compare(rtx x, machine_mode mode);

  static bool compareOne(int code, machine_mode m, u128 a, u128 b);

  static u128 intOp(int code, machine_mode m, machine_mode om0, machine_mode om1, const u128* v,
                    bool& ok);

  static u128 floatOp(int code, machine_mode m, machine_mode om, const u128* v, bool& ok);

  static int bitIndex(u128 v);
  static int ctz128(u128 v);
  static int popcount128(u128 v);

  // Registers below kDirect sit in an array, the rest in a map.
  static constexpr uint32_t kDirect = 128;
  std::array<std::array<u128, 4>, kDirect> direct_{};
  std::array<bool, kDirect> set_{};
  std::map<uint32_t, std::array<u128, 4>> regs_;
};

// The values of two rtl values agree: integers by bits, floats by bits too
// unless a NaN stands on both sides (any NaN equals any NaN), or signed zeros
// are not honoured (then +0 equals -0).
inline bool sameValue(const rtl_value& a, const rtl_value& b, machine_mode mode,
                      bool signedZeros = true) {
  if (!a.defined || !b.defined) return true;
  const machine_mode cm = componentMode(mode);
  const int units = mode_is_vector(mode) ? int(GET_MODE_NUNITS(mode)) : 1;
  for (int i = 0; i < units; ++i) {
    if (modeIsFloat(cm)) {
      const double x = floatValue(a.c[i], cm), y = floatValue(b.c[i], cm);
      if (std::isnan(x) && std::isnan(y)) continue;
      if (!signedZeros && x == 0 && y == 0) continue;
      if ((a.c[i] & maskOf(cm)) != (b.c[i] & maskOf(cm))) return false;
    } else if ((a.c[i] & maskOf(cm)) != (b.c[i] & maskOf(cm))) {
      return false;
    }
  }
  return true;
}

}  // namespace qmtest
