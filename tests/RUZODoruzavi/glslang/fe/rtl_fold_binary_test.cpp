// Constant folding of binary operations against independent host results:
// unsigned 64-bit two's-complement arithmetic truncated to the mode for the
// integer modes, a host 128-bit integer for TI, host IEEE single and double
// arithmetic (round to nearest, one rounding per operation) for SF and DF
// under the guards of the option flags; vectors element by element.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "simplify_rules_fixture.h"

namespace qmtest {
namespace {

using BinaryFolding = SimplifyRulesTest;

// Folds constant pairs with simplify_const_binary_operation and checks the outcome against fixed
// answers or against the same operation done on the host. A null result means the operation must
// not be folded, and the random tests express that as an empty want. Integer results are compared
// by address with the expected constant, so host bits first go through canonical, which
// sign-extends them from the mode: 200 in QImode becomes -56. The random tests use fixed seeds, so
// a failing case comes back on the next run. Option flags are shared state, and the real tests end
// by setting them to 0.
int64_t canonical(u128 v, machine_mode m) { return int64_t(uint64_t(u128(signedOf(v, m)))); }

rtx fold(rtx_code code, machine_mode mode, rtx a, rtx b) {
  return simplify_const_binary_operation(code, mode, a, b);
}

TEST_F(BinaryFolding, EdgeCases) {
  auto c = [](int64_t v) { return get_const_int(v); };
  // 200 does not fit in QImode and wraps to 200 - 256 = -56.
  EXPECT_EQ(fold(PLUS, QImode, c(100), c(100)), c(-56));
  // As an unsigned SImode value -1 is 4294967295, and half of that, cut down, is 2147483647.
  EXPECT_EQ(fold(UDIV, SImode, c(-1), c(2)), c(2147483647));
  EXPECT_EQ(fold(DIV, SImode, c(7), c(0)), nullptr);
  // The quotient 2^63 does not fit the 64-bit word, so nothing is folded; the SImode case below
  // has room for 2^31 and wraps back to the minimum.
  EXPECT_EQ(fold(DIV, DImode, c(INT64_MIN), c(-1)), nullptr);
  // The same bit patterns are refused for the unsigned remainder too, although it has a value
  // there.
  EXPECT_EQ(fold(UMOD, DImode, c(INT64_MIN), c(-1)), nullptr);
  EXPECT_EQ(fold(DIV, SImode, c(INT32_MIN), c(-1)), c(INT32_MIN));
  // A shift count has to lie from 0 to the width less one, whereas a rotate count is taken modulo
  // the width: 33 rotates SImode by 1.
  EXPECT_EQ(fold(ASHIFT, SImode, c(1), c(32)), nullptr);
  EXPECT_EQ(fold(ASHIFT, DImode, c(1), c(-1)), nullptr);
  EXPECT_EQ(fold(ROTATE, SImode, c(1), c(33)), c(2));
  // A count of 0 modulo the width leaves the operand.
  EXPECT_EQ(fold(ROTATE, SImode, c(5), c(32)), c(5));
  EXPECT_EQ(fold(ROTATERT, SImode, c(5), c(0)), c(5));
  EXPECT_EQ(fold(ROTATE, DImode, c(5), c(64)), c(5));
  // The lowest bit moves round to the top, giving 0x80, which is -128 in QImode.
  EXPECT_EQ(fold(ROTATERT, QImode, c(1), c(1)), c(-128));
  EXPECT_EQ(fold(ASHIFTRT, SImode, c(INT32_MIN), c(31)), c(-1));
  EXPECT_EQ(fold(PLUS, DImode, c(INT64_MAX), c(1)), c(INT64_MIN));
  EXPECT_EQ(fold(MULT, DImode, c(INT64_MIN), c(-1)), c(INT64_MIN));
  EXPECT_EQ(fold(MINUS, DImode, c(INT64_MIN), c(1)), c(INT64_MAX));
  // COMPARE and the saturating codes must be left alone even for small operands that would not
  // saturate.
  for (rtx_code code : {COMPARE, SS_PLUS, US_PLUS, SS_MINUS, US_MINUS, SS_MULT, US_MULT, SS_DIV,
                        US_DIV, SS_ASHIFT, US_ASHIFT})
    EXPECT_EQ(fold(code, SImode, c(1), c(2)), nullptr) << GET_RTX_NAME(code);
  // Double words.
  EXPECT_EQ(fold(LSHIFTRT, TImode, immed_double_const(0, 1, TImode), c(128)), nullptr);
  // immed_double_const takes the low word first, so 1 shifted by 64 is low 0, high 1.
  EXPECT_EQ(fold(ASHIFT, TImode, c(1), c(64)), immed_double_const(0, 1, TImode));
  EXPECT_EQ(fold(DIV, TImode, c(1), c(0)), nullptr);
  // High word INT64_MIN over a zero low word is -2^127, whose quotient by -1 does not fit in 128
  // bits.
  EXPECT_EQ(fold(DIV, TImode, immed_double_const(0, INT64_MIN, TImode), c(-1)), nullptr);
  // A TImode value that fits one word is expected as a plain const_int.
  EXPECT_EQ(fold(ROTATE, TImode, c(3), c(0)), c(3));
  EXPECT_EQ(fold(SS_PLUS, TImode, c(3), c(0)), nullptr);
  // Vectors element by element; one element that cannot fold spoils the whole.
  rtx a = rd("(const_vector:V4SI [(const_int 1) (const_int 2) (const_int 3) (const_int 4)])");
  rtx b = rd("(const_vector:V4SI [(const_int 10) (const_int 20) (const_int 30) (const_int 40)])");
  rtx sum = fold(PLUS, V4SImode, a, b);
  ASSERT_NE(sum, nullptr);
  // Vectors are compared by their printed text, not by address as the integers are.
  EXPECT_EQ(rtlText(sum), rtlText(rd("(const_vector:V4SI [(const_int 11) (const_int 22) (const_int 33) (const_int 44)])")));
  rtx z = rd("(const_vector:V4SI [(const_int 1) (const_int 0) (const_int 1) (const_int 1)])");
  EXPECT_EQ(fold(DIV, V4SImode, a, z), nullptr);
  // Two const_int in a 64-bit vector mode fold as one 64-bit integer.
  EXPECT_EQ(fold(PLUS, V2SImode, c(1), c(2)), c(3));
  rtx cat = fold(VEC_CONCAT, V2SFmode, real(1.0, SFmode), real(2.0, SFmode));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(rtlText(cat), rtlText(rd("(const_vector:V2SF [#SF(1.0) #SF(2.0)])")));
  // Joining two scalars gives a vector above, but joining two vector constants is not folded.
  EXPECT_EQ(fold(VEC_CONCAT, V4SFmode, rd("(const_vector:V2SF [#SF(1.0) #SF(2.0)])"),
                 rd("(const_vector:V2SF [#SF(3.0) #SF(4.0)])")),
            nullptr);
}

TEST_F(BinaryFolding, RealGuards) {
  rtx one = real(1.0, SFmode), zero = real(0.0, SFmode), big = real(3e38, SFmode);
  rtx inf = real(INFINITY, SFmode), ninf = real(-INFINITY, SFmode), nan = real(NAN, SFmode);
  // These seven would each raise an IEEE exception: a division by zero, an overflow (6e38 is
  // beyond SF) and five invalid operations.
  EXPECT_EQ(fold(DIV, SFmode, one, zero), nullptr);
  EXPECT_EQ(fold(PLUS, SFmode, big, big), nullptr);
  EXPECT_EQ(fold(PLUS, SFmode, inf, ninf), nullptr);
  EXPECT_EQ(fold(MINUS, SFmode, inf, inf), nullptr);
  EXPECT_EQ(fold(DIV, SFmode, inf, inf), nullptr);
  EXPECT_EQ(fold(MULT, SFmode, inf, zero), nullptr);
  EXPECT_EQ(fold(MULT, SFmode, zero, inf), nullptr);
  // Infinities of the same sign add without an exception, and a quiet NaN operand passes through,
  // so both fold.
  ASSERT_NE(fold(PLUS, SFmode, inf, inf), nullptr);
  EXPECT_EQ(hostValue(fold(PLUS, SFmode, inf, one)), INFINITY);
  ASSERT_NE(fold(PLUS, SFmode, nan, one), nullptr);
  // Without trapping the operations refused above fold to what the host gives: infinity for the
  // division and the overflow, NaN for infinity times zero.
  setOptions(kNoTrapping);
  ASSERT_NE(fold(DIV, SFmode, one, zero), nullptr);
  EXPECT_EQ(hostValue(fold(DIV, SFmode, one, zero)), INFINITY);
  EXPECT_EQ(hostValue(fold(PLUS, SFmode, big, big)), INFINITY);
  EXPECT_TRUE(std::isnan(hostValue(fold(MULT, SFmode, inf, zero))));
  setOptions(kSignalingNans);
  EXPECT_EQ(fold(PLUS, SFmode, nan, one), nullptr);
  setOptions(kRoundingMath);
  // 1/3 is inexact and depends on the rounding mode, so it stays; 1/4 is exact and folds.
  EXPECT_EQ(fold(DIV, SFmode, one, real(3.0, SFmode)), nullptr);
  ASSERT_NE(fold(DIV, SFmode, one, real(4.0, SFmode)), nullptr);
  setOptions(0);
  // Bit operations on the images: 1.0 xor -1.0 is the sign bit alone.
  rtx x = fold(XOR, SFmode, one, real(-1.0, SFmode));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(std::bit_cast<uint32_t>(float(hostValue(x))), 0x80000000u);
  rtx d = fold(AND, DFmode, real(-2.5, DFmode), real(-0.0, DFmode));
  ASSERT_NE(d, nullptr);
  // The image of -0.0 is the sign bit alone, and -2.5 has it set as well. The check is on bits
  // because -0.0 == 0.0 would hide a lost sign.
  EXPECT_EQ(std::bit_cast<uint64_t>(hostValue(d)), std::bit_cast<uint64_t>(-0.0));
  // Operands of another mode, and codes the real arithmetic does not do.
  EXPECT_EQ(fold(PLUS, SFmode, one, real(1.0, DFmode)), nullptr);
  EXPECT_EQ(fold(PLUS, SFmode, one, get_const_int(1)), nullptr);
  EXPECT_EQ(fold(MOD, SFmode, one, one), nullptr);
  EXPECT_EQ(fold(ASHIFT, SFmode, one, one), nullptr);
}

// Random integer constants of every integer mode through every code.
TEST_F(BinaryFolding, IntegersAgreeWithTheHost) {
  std::mt19937_64 rng(1110);
  const rtx_code codes[] = {PLUS, MINUS, MULT, DIV, MOD, UDIV, UMOD, AND, IOR, XOR, ASHIFT,
                            LSHIFTRT, ASHIFTRT, ROTATE, ROTATERT, SMIN, SMAX, UMIN, UMAX};
  const machine_mode modes[] = {QImode, HImode, SImode, DImode};
  // Plain random words would hardly ever give a zero divisor, a divisor of -1 or a legal shift
  // count. Four of the six cases therefore draw small values, small negatives, single bits and
  // numbers up to w + 2, just past the width.
  auto pick = [&](uint32_t w) -> uint64_t {
    switch (rng() % 6) {
      case 0: return rng() % 5;
      case 1: return uint64_t(-int64_t(rng() % 5));
      case 2: return uint64_t(1) << (rng() % w);
      case 3: return rng() % (w + 3);
      default: return rng();
    }
  };
  for (int n = 0; n < 20000; ++n) {
    const machine_mode m = modes[n % 4];
    const rtx_code code = codes[rng() % std::size(codes)];
    const uint32_t w = GET_MODE_BITSIZE(m);
    // A shift by 64 is undefined on the host, so the full-width mask is written out.
    const uint64_t mask = w == 64 ? ~uint64_t(0) : (uint64_t(1) << w) - 1;
    const uint64_t u0 = pick(w) & mask, u1 = pick(w) & mask;
    const int64_t s0 = canonical(u0, m), s1 = canonical(u1, m);
    std::optional<uint64_t> want;
    switch (code) {
      // The sums are done unsigned because signed overflow is undefined; the unwanted high bits
      // are masked off at the end.
      case PLUS: want = uint64_t(s0) + uint64_t(s1); break;
      case MINUS: want = uint64_t(s0) - uint64_t(s1); break;
      case MULT: want = uint64_t(s0) * uint64_t(s1); break;
      case DIV:
      case MOD:
        // Only the 64-bit minimum is excluded. A narrower one divides without overflow, as QImode
        // -128 / -1 = 128, which canonical turns back into -128.
        if (s1 != 0 && !(s0 == INT64_MIN && s1 == -1))
          want = uint64_t(code == DIV ? s0 / s1 : s0 % s1);
        break;
      case UDIV:
      case UMOD:
        // The signed pair is excluded here as well, matching the UMOD refusal in EdgeCases; it can
        // only occur in DImode.
        if (u1 != 0 && !(s0 == INT64_MIN && s1 == -1)) want = code == UDIV ? u0 / u1 : u0 % u1;
        break;
      case AND: want = u0 & u1; break;
      case IOR: want = u0 | u1; break;
      case XOR: want = u0 ^ u1; break;
      case ASHIFT:
        // The count is the masked value, so a QImode count of -1 is seen as 255 and must be
        // refused.
        if (int64_t(u1) >= 0 && u1 < w) want = u0 << u1;
        break;
      case LSHIFTRT:
        if (int64_t(u1) >= 0 && u1 < w) want = u0 >> u1;
        break;
      case ASHIFTRT:
        if (int64_t(u1) >= 0 && u1 < w) want = uint64_t(s0 >> u1);
        break;
      case ROTATE:
      case ROTATERT:
        // Only DImode counts can be negative here. A narrower one is reduced from its masked
        // value: QImode -1 is 255, and 255 % 8 = 7.
        if (int64_t(u1) >= 0) {
          // A right rotate is a left rotate by the rest of the width; the outer modulo turns a
          // full width into 0, which is then handled without a shift by w.
          const uint64_t k = (code == ROTATE ? u1 % w : (w - u1 % w) % w);
          want = k == 0 ? u0 : ((u0 << k) | (u0 >> (w - k))) & mask;
        }
        break;
      case SMIN: want = uint64_t(std::min(s0, s1)); break;
      case SMAX: want = uint64_t(std::max(s0, s1)); break;
      case UMIN: want = std::min(u0, u1); break;
      case UMAX: want = std::max(u0, u1); break;
      default: break;
    }
    rtx r = fold(code, m, get_const_int(s0), get_const_int(s1));
    if (!want) {
      ASSERT_EQ(r, nullptr) << GET_RTX_NAME(code) << " " << GET_MODE_NAME(m) << " " << s0 << " " << s1;
      continue;
    }
    // The host result is masked and canonicalised first, since the arithmetic above may carry bits
    // past the mode.
    ASSERT_EQ(r, get_const_int(canonical(*want & mask, m)))
        << GET_RTX_NAME(code) << " " << GET_MODE_NAME(m) << " " << s0 << " " << s1;
  }
}

TEST_F(BinaryFolding, DoubleWordsAgreeWithTheHost) {
  std::mt19937_64 rng(128);
  const rtx_code codes[] = {PLUS, MINUS, MULT, DIV, MOD, UDIV, UMOD, AND, IOR, XOR, ASHIFT,
                            LSHIFTRT, ASHIFTRT, ROTATE, ROTATERT, SMIN, SMAX, UMIN, UMAX};
  // Small values, small negatives and single bits are mixed in so that zero divisors, -1 and
  // usable counts turn up among the 128-bit operands.
  auto pick = [&]() -> u128 {
    switch (rng() % 5) {
      case 0: return rng() % 200;
      case 1: return u128(-s128(rng() % 5));
      case 2: return u128(1) << (rng() % 128);
      default: return (u128(rng()) << 64) | rng();
    }
  };
  auto make = [](u128 v) { return immed_double_const(int64_t(uint64_t(v)), int64_t(uint64_t(v >> 64)), TImode); };
  for (int n = 0; n < 8000; ++n) {
    const rtx_code code = codes[rng() % std::size(codes)];
    const u128 a = pick(), b = pick();
    const s128 sa = s128(a), sb = s128(b);
    const s128 minimum = s128(u128(1) << 127);
    std::optional<u128> want;
    switch (code) {
      case PLUS: want = a + b; break;
      case MINUS: want = a - b; break;
      case MULT: want = a * b; break;
      case DIV:
      case MOD:
        if (b != 0 && !(sa == minimum && sb == -1)) want = u128(code == DIV ? sa / sb : sa % sb);
        break;
      case UDIV:
      case UMOD:
        // Unlike the 64-bit test, only a zero divisor is excluded for the unsigned codes.
        if (b != 0) want = code == UDIV ? a / b : a % b;
        break;
      case AND: want = a & b; break;
      case IOR: want = a | b; break;
      case XOR: want = a ^ b; break;
      case ASHIFT:
      case LSHIFTRT:
      case ASHIFTRT:
      case ROTATE:
      case ROTATERT:
        // Rotates share the shifts' limit here: a count above 127 must give nothing, where the
        // narrower modes reduce it. A negative count is a huge unsigned value and fails the same
        // test.
        if (b <= 127) {
          const int k = int(b);
          if (code == ASHIFT) want = a << k;
          if (code == LSHIFTRT) want = a >> k;
          if (code == ASHIFTRT) want = u128(sa >> k);
          // A zero count is taken apart because the opposite shift would be by the full 128 bits.
          if (code == ROTATE) want = k ? (a << k) | (a >> (128 - k)) : a;
          if (code == ROTATERT) want = k ? (a >> k) | (a << (128 - k)) : a;
        }
        break;
      case SMIN: want = u128(std::min(sa, sb)); break;
      case SMAX: want = u128(std::max(sa, sb)); break;
      case UMIN: want = std::min(a, b); break;
      case UMAX: want = std::max(a, b); break;
      default: break;
    }
    rtx r = fold(code, TImode, make(a), make(b));
    if (!want) {
      ASSERT_EQ(r, nullptr) << GET_RTX_NAME(code);
      continue;
    }
    ASSERT_EQ(r, make(*want)) << GET_RTX_NAME(code) << " " << uint64_t(a) << " " << uint64_t(b);
  }
}

// SF and DF: one host operation, one rounding; while trapping math is on, a
// division by zero, an overflow and an invalid operation give nothing.
TEST_F(BinaryFolding, RealsAgreeWithTheHost) {
  std::mt19937_64 rng(754);
  const rtx_code codes[] = {PLUS, MINUS, MULT, DIV, SMIN, SMAX};
  // The list holds signed zeros, infinities, a NaN and values near the range limits. Some change
  // when narrowed to SF: 1e308 becomes infinity, 1e-310 becomes zero and 16777217 rounds to
  // 16777216.
  const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.1, 3.0, 1e38, -3e38, 1e-45, 1e-310,
                             1e308, INFINITY, -INFINITY, NAN, 16777217.0, 1.0 / 3};
  for (int n = 0; n < 12000; ++n) {
    // The mode follows n modulo 2 and trapping n modulo 3, so all four combinations occur.
    const machine_mode m = n % 2 ? SFmode : DFmode;
    const bool trapping = n % 3 != 0;
    setOptions(trapping ? 0u : unsigned(kNoTrapping));
    const rtx_code code = codes[rng() % std::size(codes)];
    auto pick = [&]() {
      // Two draws in three are an integer of up to 10000000 in size scaled by 2^-100 to 2^99; the
      // rest come from the specials.
      double d = rng() % 3 ? std::ldexp(double(int64_t(rng() % 20000001) - 10000000),
                                        int(rng() % 200) - 100)
                           : specials[rng() % std::size(specials)];
      // Narrowing here lets the host and the fold start from the same SF value.
      if (m == SFmode) d = double(float(d));
      return d;
    };
    const double a = pick(), b = pick();
    double want;
    if (m == SFmode) {
      const float x = float(a), y = float(b);
      // The operation is done in float, and widening the result to double is exact. SMIN and SMAX
      // get a 0 that is not used, as they are checked on their own below.
      want = code == PLUS ? x + y : code == MINUS ? x - y : code == MULT ? x * y : code == DIV ? x / y : 0;
    } else {
      want = code == PLUS ? a + b : code == MINUS ? a - b : code == MULT ? a * b : code == DIV ? a / b : 0;
    }
    rtx r = fold(code, m, real(a, m), real(b, m));
    if (code == SMIN || code == SMAX) {
      // min and max have no IEEE counterpart with NaNs and signed zeros.
      if (std::isnan(a) || std::isnan(b) || (a == 0 && b == 0)) continue;
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(hostValue(r), code == SMIN ? std::min(a, b) : std::max(a, b));
      continue;
    }
    // A NaN that neither operand brought in marks an invalid operation, such as infinity minus
    // infinity or 0 / 0.
    const bool invalid = std::isnan(want) && !std::isnan(a) && !std::isnan(b);
    // A zero divisor counts whatever the dividend is, so infinity / 0 and NaN / 0 must be refused
    // too while trapping is on.
    const bool divByZero = code == DIV && b == 0;
    // An infinite result counts as overflow only when both operands are finite, so infinity + 1
    // still has to fold.
    const bool overflow = std::isinf(want) && std::isfinite(a) && std::isfinite(b);
    if (trapping && (invalid || divByZero || overflow)) {
      ASSERT_EQ(r, nullptr) << GET_RTX_NAME(code) << " " << a << " " << b;
      continue;
    }
    ASSERT_NE(r, nullptr) << GET_RTX_NAME(code) << " " << a << " " << b;
    const double got = hostValue(r);
    if (std::isnan(want)) {
      // A NaN only has to be a NaN; its payload is not compared.
      EXPECT_TRUE(std::isnan(got)) << GET_RTX_NAME(code) << " " << a << " " << b;
    } else {
      // Comparing bits tells -0.0 from 0.0 and lets no rounding difference through.
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
          << GET_RTX_NAME(code) << " " << GET_MODE_NAME(m) << " " << a << " " << b << " -> " << got
          << " vs " << want;
    }
  }
  setOptions(0);
}

}  // namespace
}  // namespace qmtest
