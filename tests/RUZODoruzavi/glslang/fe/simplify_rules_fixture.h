// The simplifier's rule tests: cases written as RTL text, with float
// constants written #SF(v) or #DF(v), run under a set of option flags; the
// result's text is compared with the expected text and, unless a case says
// otherwise, the reference evaluator gives the result the original's value
// on seeded random register values (integers in registers 40 to 47, floats
// in 50 to 57).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "fe/real.h"
#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {

// Option sets of a case.
enum : unsigned {
  kNoSignedZeros = 1,
  kUnsafeMath = 2,
  kFiniteMath = 4,
  kNoTrapping = 8,
  kSignalingNans = 16,
  kRoundingMath = 32,
};

struct RuleCase {
  const char* input;
  unsigned options;
  const char* expected;  // "" for nothing
  bool valueCheck = true;
};

class SimplifyRulesTest : public TargetTest {
 protected:
  void SetUp() override {
    TargetTest::SetUp();
    saved = st->options.words;
    setOptions(0);
  }
  void TearDown() override {
    st->options.words = saved;
    TargetTest::TearDown();
  }

  // The defaults of a compile (signed zeros and trapping math on), changed
  // by the case's option set.
  void setOptions(unsigned o) {
    compiler_optimisation_words& w = st->options.words;
    w.flag_signed_zeros = !(o & kNoSignedZeros);
    w.flag_trapping_math = !(o & kNoTrapping);
    w.flag_unsafe_math_optimizations = (o & kUnsafeMath) != 0;
    w.flag_finite_math_only = (o & kFiniteMath) != 0;
    w.flag_signaling_nans = (o & kSignalingNans) != 0;
    w.flag_rounding_math = (o & kRoundingMath) != 0;
  }

  static real_number realOf(double d, machine_mode m) {
    real_number r;
    int64_t words[4] = {};
    if (m == SFmode) {
      words[0] = int64_t(std::bit_cast<uint32_t>(float(d)));
    } else {
      const uint64_t bits = std::bit_cast<uint64_t>(d);
      words[0] = int64_t(bits & 0xffffffffu);
      words[1] = int64_t(bits >> 32);
    }
    real_from_target(&r, words, m);
    return r;
  }
  static rtx real(double d, machine_mode m) {
    real_number r = realOf(d, m);
    return make_const_double_real(m, &r);
  }
  // The host value of a real constant of SF or DF.
  static double hostValue(rtx c) {
    real_number v;
    std::memcpy(&v, c->fld, sizeof v);
    int64_t words[4] = {};
    real_to_target(words, &v, GET_MODE(c));
    if (GET_MODE(c) == SFmode) return double(std::bit_cast<float>(uint32_t(words[0])));
    return std::bit_cast<double>((uint64_t(uint32_t(words[1])) << 32) | uint32_t(words[0]));
  }

  // The text with every #SF(v) and #DF(v) replaced by the printed constant.
  std::string expand(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      if (text.compare(i, 4, "#SF(") == 0 || text.compare(i, 4, "#DF(") == 0) {
        const machine_mode m = text[i + 1] == 'S' ? SFmode : DFmode;
        const size_t close = text.find(')', i);
        const double d = std::strtod(text.substr(i + 4, close - i - 4).c_str(), nullptr);
        out += rtlText(real(d, m));
        i = close + 1;
      } else {
        out += text[i++];
      }
    }
    return out;
  }
  rtx rd(const std::string& text) {
    rtx x = readRtl(expand(text));
    EXPECT_NE(x, nullptr) << text;
    return x;
  }

  // The simplification of an rtx of the unary or binary classes, its
  // operands passed as they stand.
  rtx simplifyOperation(rtx x, machine_mode opMode = VOIDmode) {
    const rtx_class c = GET_RTX_CLASS(x->code);
    if (c == RTX_UNARY) {
      if (opMode == VOIDmode) opMode = GET_MODE(XEXP(x, 0));
      return simplify_unary_rtx(GET_CODE(x), GET_MODE(x), XEXP(x, 0), opMode);
    }
    return simplify_binary_operation(GET_CODE(x), GET_MODE(x), XEXP(x, 0), XEXP(x, 1));
  }

  // Random register values: integers of every kind of pattern, floats with
  // the special values; finite floats only when asked.
  void randomRegisters(RtlEvaluator& ev, std::mt19937_64& rng, bool finite) {
    for (uint32_t r = 40; r < 48; ++r) {
      u128 c[4];
      for (u128& v : c) {
        const uint64_t x = rng();
        switch (rng() % 5) {
          case 0: v = x % 9; break;
          case 1: v = u128(s128(int64_t(x % 9) - 4)); break;
          case 2: v = u128(1) << (x % 128); break;
          case 3: v = (u128(x) << 64) | rng(); break;
          default: v = u128(s128(int64_t(int8_t(x)))); break;
        }
      }
      ev.setReg(r, c[0], c[1], c[2], c[3]);
    }
    const double specials[] = {0.0,  -0.0, 1.0,   -1.0,   0.5,     3.0,    1e30,  -2.5e-30,
                               1e-40, 7.25, -3e38, INFINITY, -INFINITY, NAN, 65536.0, 1.0 / 3};
    for (uint32_t r = 50; r < 58; ++r) {
      u128 c[4];
      for (u128& v : c) {
        double d = specials[rng() % 16];
        if (rng() % 3 == 0) d = std::ldexp(double(int64_t(rng() % 2000001) - 1000000), int(rng() % 40) - 20);
        if (finite && !std::isfinite(d)) d = 2.0;
        // SF registers read the low 32 bits, DF registers all 64.
        v = r < 54 ? fromFloat(float(d)) : fromDouble(d);
      }
      ev.setReg(r, c[0], c[1], c[2], c[3]);
    }
  }

  // The evaluator gives y the value of x wherever x is defined.
  void expectSameValue(rtx x, rtx y, unsigned options, const std::string& what) {
    std::mt19937_64 rng(117);
    RtlEvaluator ev;
    const machine_mode m = GET_MODE(x) != VOIDmode ? GET_MODE(x) : GET_MODE(y);
    for (int i = 0; i < 200; ++i) {
      randomRegisters(ev, rng, options & kFiniteMath);
      const rtl_value a = ev.eval(x, m), b = ev.eval(y, m);
      if (!a.defined) continue;
      ASSERT_TRUE(b.defined) << what << " -> " << rtlText(y);
      ASSERT_TRUE(sameValue(a, b, m, !(options & kNoSignedZeros)))
          << what << " -> " << rtlText(y) << ": " << uint64_t(a.c[0]) << " vs " << uint64_t(b.c[0]);
    }
  }

  void runCases(const RuleCase* cases, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      const RuleCase& c = cases[k];
      setOptions(c.options);
      rtx x = rd(c.input);
      if (!x) continue;
      rtx y = simplifyOperation(x);
      if (!*c.expected) {
        EXPECT_EQ(y, nullptr) << c.input << " -> " << (y ? rtlText(y) : "");
        continue;
      }
      EXPECT_NE(y, nullptr) << c.input;
      if (!y) continue;
      EXPECT_EQ(rtlText(y), rtlText(rd(c.expected))) << c.input;
      if (c.valueCheck) expectSameValue(x, y, c.options, c.input);
    }
    setOptions(0);
  }

  compiler_optimisation_words saved{};
};

}  // namespace qmtest
