// The software reals' arithmetic bit for bit against the host's correctly
// rounded float and double operations on seeded operands, comparisons with
// the unordered rules, conversions to and from integers, and the documented
// special cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fe/real.h"
#include "fe_fixture.h"
#include "real_fixture.h"

namespace qmtest {
namespace {

using RealArithmetic = FeTest;

// The index into this table is also the op number given to hostOp, so the two must keep the same
// order; 3, division, is hostOp's default case.
const tree_code kOps[] = {tree_code::plus_expr, tree_code::minus_expr, tree_code::mult_expr,
                          tree_code::rdiv_expr};

float hostOp(int op, float a, float b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    default: return a / b;
  }
}
// The operand types choose between the two overloads, so each result is computed and rounded in
// the width under test.
double hostOp(int op, double a, double b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    default: return a / b;
  }
}

TEST_F(RealArithmetic, SingleResultsMatchTheHostBitForBit) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced from the
  // bits it prints.
  FloatSource src(0x5eed0143);
  for (int i = 0; i < 30000; ++i) {
    // ab is initialised before bb, which sfNear needs, as it derives the second operand from the
    // first.
    const uint32_t ab = src.sf(), bb = src.sfNear(ab);
    const real_number a = sfValue(ab), b = sfValue(bb);
    for (int op = 0; op < 4; ++op) {
      real_number r;
      real_arithmetic(&r, kOps[op], &a, &b);
      // real_arithmetic is given no mode; the result becomes a single only here, so it is rounded
      // once, as the host's is.
      const uint32_t got = sfBits(r);
      const uint32_t want = bitsOf(hostOp(op, floatOf(ab), floatOf(bb)));
      // The sign and payload of a NaN may differ between hosts, so for a NaN only its being one is
      // compared.
      if (sfIsNan(want)) {
        ASSERT_TRUE(sfIsNan(got)) << std::hex << ab << " op" << op << " " << bb;
        continue;
      }
      // Comparing bits rather than values also tells -0 from +0, which == would not.
      ASSERT_EQ(got, want) << std::hex << ab << " op" << op << " " << bb;
    }
    real_number s;
    // Unlike the four operations, the square root is told the mode it is to round for.
    real_value_sqrt(&s, SFmode, &a);
    const uint32_t want = bitsOf(std::sqrt(floatOf(ab)));
    if (sfIsNan(want))
      ASSERT_TRUE(sfIsNan(sfBits(s))) << std::hex << ab;
    else
      ASSERT_EQ(sfBits(s), want) << "sqrt " << std::hex << ab;
  }
}

TEST_F(RealArithmetic, DoubleResultsMatchTheHostBitForBit) {
  FloatSource src(0x5eed0144);
  for (int i = 0; i < 30000; ++i) {
    const uint64_t ab = src.df(), bb = src.dfNear(ab);
    const real_number a = dfValue(ab), b = dfValue(bb);
    for (int op = 0; op < 4; ++op) {
      real_number r;
      // The steps are those of the single test, but the result must now be right to 53 bits of
      // significand instead of 24.
      real_arithmetic(&r, kOps[op], &a, &b);
      const uint64_t got = dfBits(r);
      const uint64_t want = bitsOf(hostOp(op, doubleOf(ab), doubleOf(bb)));
      if (dfIsNan(want)) {
        ASSERT_TRUE(dfIsNan(got)) << std::hex << ab << " op" << op << " " << bb;
        continue;
      }
      ASSERT_EQ(got, want) << std::hex << ab << " op" << op << " " << bb;
    }
    real_number s;
    // The root is taken for DFmode, so it has to equal the host's double root and not merely come
    // close.
    real_value_sqrt(&s, DFmode, &a);
    const uint64_t want = bitsOf(std::sqrt(doubleOf(ab)));
    if (dfIsNan(want))
      ASSERT_TRUE(dfIsNan(dfBits(s))) << std::hex << ab;
    else
      ASSERT_EQ(dfBits(s), want) << "sqrt " << std::hex << ab;
  }
}

TEST_F(RealArithmetic, SingleOperationsRoundedFromDoubleOperands) {
  // Double operands whose exact results are rounded to single once: the
  // same as the host's double result rounded to float whenever the double
  // result was exact; always the nearest float otherwise.
  FloatSource src(0x5eed0145);
  for (int i = 0; i < 20000; ++i) {
    const float fa = floatOf(src.sf()), fb = floatOf(src.sf());
    const real_number a = sfValue(bitsOf(fa)), b = sfValue(bitsOf(fb));
    // A float product is exact in double: rounding it to single must agree.
    real_number r;
    real_arithmetic(&r, tree_code::mult_expr, &a, &b);
    real_number rd;
    // The product is converted to DFmode in a second variable, so r stays unrounded for the single
    // check below.
    real_convert(&rd, DFmode, &r);
    // Two significands of 24 bits give at most 48, within the 53 of a double, and even the product
    // of the smallest denormals, 2^-298, is in range. The host value is therefore exact and its
    // cast to float rounds only once.
    const double exact = static_cast<double>(fa) * static_cast<double>(fb);
    // A NaN operand, or zero times infinity, gives no bit pattern worth comparing.
    if (std::isnan(exact)) continue;
    ASSERT_EQ(dfBits(rd), bitsOf(exact)) << fa << " * " << fb;
    ASSERT_EQ(sfBits(r), bitsOf(static_cast<float>(exact))) << fa << " * " << fb;
  }
}

TEST_F(RealArithmetic, ComparisonsFollowTheUnorderedRules) {
  FloatSource src(0x5eed0146);
  const tree_code codes[] = {tree_code::lt_expr, tree_code::le_expr, tree_code::gt_expr,
                             tree_code::ge_expr, tree_code::eq_expr, tree_code::ne_expr};
  for (int i = 0; i < 20000; ++i) {
    // Every fourth round flips only the sign bit of ab, so b is the exact negation of a; a zero
    // then meets the zero of the other sign.
    const uint64_t ab = src.df(), bb = i % 4 ? src.dfNear(ab) : ab ^ (uint64_t{1} << 63);
    const real_number a = dfValue(ab), b = dfValue(bb);
    const double x = doubleOf(ab), y = doubleOf(bb);
    // The entries follow the order of codes, as both are indexed by c.
    const bool want[] = {x < y, x <= y, x > y, x >= y, x == y, x != y};
    for (int c = 0; c < 6; ++c)
      ASSERT_EQ(real_compare(codes[c], &a, &b), want[c])
          << kTreeCodeNames[static_cast<int>(codes[c])] << " " << x << " " << y;
    real_number mn, mx;
    real_arithmetic(&mn, tree_code::min_expr, &a, &b);
    real_arithmetic(&mx, tree_code::max_expr, &a, &b);
    // min gives b when b is a NaN or a >= b; max gives b when b is a NaN or a < b.
    const bool bNan = std::isnan(y);
    // real_identical sees the sign of a zero, so ties count: for a = +0 and b = -0, min must give
    // b and max must give a. When only a is a NaN both host comparisons are false and a itself is
    // expected.
    EXPECT_TRUE(real_identical(&mn, (bNan || x >= y) ? &b : &a));
    EXPECT_TRUE(real_identical(&mx, (bNan || x < y) ? &b : &a));
  }
}

TEST_F(RealArithmetic, IntegerConversionsMatchTheHost) {
  std::mt19937_64 rng(0x5eed0147);
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 63 bits spreads the values over all magnitudes; unshifted 64-bit numbers
    // would nearly all be huge.
    const int shift = static_cast<int>(rng() % 64);
    const int64_t v = static_cast<int64_t>(rng() >> shift) * ((rng() & 1) ? -1 : 1);
    const uint64_t uv = rng() >> shift;
    real_number r;
    // The integer is passed as a low and a high word, the high one extending the sign: -5 is a low
    // word of 2^64 - 5 and a high word of -1. The last argument asks for the unsigned reading.
    real_value_from_integer(&r, SFmode, static_cast<uint64_t>(v), v < 0 ? -1 : 0, false);
    ASSERT_EQ(sfBits(r), bitsOf(static_cast<float>(v))) << v;
    real_value_from_integer(&r, DFmode, static_cast<uint64_t>(v), v < 0 ? -1 : 0, false);
    ASSERT_EQ(dfBits(r), bitsOf(static_cast<double>(v))) << v;
    // An unsigned value has a high word of 0, so one with bit 63 set is not taken for a negative
    // number.
    real_value_from_integer(&r, DFmode, uv, 0, true);
    ASSERT_EQ(dfBits(r), bitsOf(static_cast<double>(uv))) << uv;
    // 128-bit integers, and the unsigned reading of a negative high word.
    const __int128 big = static_cast<__int128>((static_cast<unsigned __int128>(rng()) << 64 | rng()) >> shift);
    // The sign of the 128-bit value travels in the high word, and the low word is plain bits.
    real_value_from_integer(&r, DFmode, static_cast<uint64_t>(big), static_cast<int64_t>(big >> 64),
                            false);
    ASSERT_EQ(dfBits(r), bitsOf(static_cast<double>(big)));
    const unsigned __int128 ubig = static_cast<unsigned __int128>(rng()) << 64 | rng();
    real_value_from_integer(&r, SFmode, static_cast<uint64_t>(ubig),
                            static_cast<int64_t>(ubig >> 64), true);
    ASSERT_EQ(sfBits(r), bitsOf(static_cast<float>(ubig)));

    // Truncation toward zero of finite doubles below 2^127 in magnitude.
    const uint64_t db = (rng() & (uint64_t{1} << 63)) | ((rng() % (1023 + 127)) << 52) |
                        (rng() & 0xFFFFFFFFFFFFFull);
    // The exponent field is at most 1149, an exponent of 126, so the magnitude stays below 2^127
    // and the host's cast to __int128 is defined.
    const double d = doubleOf(db);
    const real_number x = dfValue(db);
    uint64_t lo;
    int64_t hi;
    real_value_to_double_word(&lo, &hi, &x);
    const __int128 t = static_cast<__int128>(d);
    ASSERT_EQ(lo, static_cast<uint64_t>(t)) << d;
    ASSERT_EQ(hi, static_cast<int64_t>(t >> 64)) << d;
  }
}

real_number sf(float f) { return sfValue(bitsOf(f)); }
// The value passes through its bit pattern, so df(0.1) is the double nearest to 0.1, not the
// decimal fraction.
real_number df(double d) { return dfValue(bitsOf(d)); }
// Powers are built directly in the internal form, so they can lie far outside the range of the
// host's types, as 2^33554430 does below.
real_number pow2(int32_t n) {
  real_number r;
  real_value_power_of_two(&r, n);
  return r;
}
real_number op(tree_code c, const real_number& a, const real_number& b, bool* inexact = nullptr) {
  real_number r;
  // The result is returned without rounding to a mode, so a caller that wants single or double
  // bits has to round it. The flag is true when the result is not exact.
  const bool x = real_arithmetic(&r, c, &a, &b);
  if (inexact) *inexact = x;
  return r;
}

TEST_F(RealArithmetic, DocumentedCases) {
  const real_number one = df(1.0), zero = df(0.0), negZero = df(-0.0);
  bool inexact = false;
  real_number r = op(tree_code::plus_expr, one, pow2(-200), &inexact);
  EXPECT_TRUE(real_identical(&r, &one));
  EXPECT_TRUE(inexact) << "an exponent difference above 192 leaves the larger operand";
  // Equal operands cancel exactly, and the zero is positive.
  r = op(tree_code::minus_expr, one, one, &inexact);
  EXPECT_EQ(r.cl, rvc_zero);
  EXPECT_EQ(r.sign, 0u);
  EXPECT_FALSE(inexact);
  // A sum of zeros is negative only when both terms are: -0 + -0 and -0 - +0 give -0, but +0 + -0
  // gives +0.
  r = op(tree_code::plus_expr, negZero, negZero);
  EXPECT_TRUE(real_value_is_negative_zero(&r));
  r = op(tree_code::minus_expr, negZero, zero);
  EXPECT_TRUE(real_value_is_negative_zero(&r));
  r = op(tree_code::plus_expr, zero, negZero);
  EXPECT_FALSE(real_value_is_negative(&r));

  const real_number inf = df(INFINITY), negInf = df(-INFINITY);
  for (const real_number& n : {op(tree_code::plus_expr, inf, negInf), op(tree_code::minus_expr, inf, inf)}) {
    EXPECT_EQ(n.cl, rvc_nan);
    EXPECT_EQ(n.canonical, 1u);
    EXPECT_EQ(n.sign, 0u) << "the canonical positive NaN";
    EXPECT_EQ(sfBits(n), 0x7FC00000u);
  }
  for (const real_number& n : {op(tree_code::mult_expr, zero, inf), op(tree_code::mult_expr, inf, zero),
                               op(tree_code::rdiv_expr, zero, zero)}) {
    EXPECT_EQ(n.cl, rvc_nan);
    EXPECT_EQ(n.canonical, 1u);
  }
  // Dividing a nonzero value by zero gives an infinity with the sign of the quotient, not a NaN.
  r = op(tree_code::rdiv_expr, one, zero);
  EXPECT_TRUE(real_value_is_inf(&r));
  EXPECT_FALSE(real_value_is_negative(&r));
  r = op(tree_code::rdiv_expr, df(-1.0), zero);
  EXPECT_TRUE(real_value_is_inf(&r));
  EXPECT_TRUE(real_value_is_negative(&r));

  // Rounding to SF: ties to even, denormals, overflow.
  real_number t = op(tree_code::plus_expr, one, pow2(-24));
  EXPECT_EQ(sfBits(real_value_truncate_to_mode(SFmode, &t)), 0x3F800000u);
  t = op(tree_code::plus_expr, one, op(tree_code::mult_expr, df(3.0), pow2(-25)));
  EXPECT_EQ(sfBits(real_value_truncate_to_mode(SFmode, &t)), 0x3F800001u);
  // 2^-150 is half the smallest single denormal, again a tie, and goes to zero; 2^-149 is that
  // denormal itself.
  t = pow2(-150);
  EXPECT_EQ(sfBits(t), 0u);
  t = pow2(-149);
  EXPECT_EQ(sfBits(t), 1u);
  real_number c = real_value_truncate_to_mode(SFmode, &t);
  EXPECT_TRUE(real_identical(&c, &t)) << "a denormal is held normalised and stays";
  EXPECT_EQ(sfBits(c), 1u);
  t = pow2(128);
  EXPECT_EQ(sfBits(t), 0x7F800000u);
  real_number mx;
  real_maxval(&mx, 0, SFmode);
  EXPECT_EQ(sfBits(mx), 0x7F7FFFFFu);
  // The largest single has 24 one bits, which is (1 - 2^-24) * 2^128; the sum is built in the
  // internal form because 2^128 is no single.
  real_number want = op(tree_code::mult_expr, op(tree_code::minus_expr, one, pow2(-24)), pow2(128));
  EXPECT_TRUE(real_identical(&mx, &want));
  real_maxval(&mx, 3, DFmode);
  EXPECT_EQ(dfBits(mx), 0xFFEFFFFFFFFFFFFFull) << "an odd sign asks for the negative maximum";

  const real_number nan = df(NAN);
  // ne_expr is left out because it is the one comparison that holds for a NaN, as checked after
  // the loop.
  for (tree_code code : {tree_code::lt_expr, tree_code::le_expr, tree_code::gt_expr, tree_code::ge_expr,
                         tree_code::eq_expr}) {
    EXPECT_FALSE(real_compare(code, &nan, &one));
    EXPECT_FALSE(real_compare(code, &one, &nan));
    EXPECT_FALSE(real_compare(code, &nan, &nan));
  }
  EXPECT_TRUE(real_compare(tree_code::ne_expr, &nan, &nan));
  EXPECT_TRUE(real_compare(tree_code::eq_expr, &zero, &negZero));

  uint64_t lo;
  int64_t hi;
  const real_number m25 = df(-2.5);
  // The fraction is dropped toward zero, so -2.5 becomes -2, whose high word is all ones.
  real_value_to_double_word(&lo, &hi, &m25);
  EXPECT_EQ(lo, static_cast<uint64_t>(-2));
  EXPECT_EQ(hi, -1);
  const real_number p130 = pow2(130);
  // 2^130 does not fit in 128 signed bits and gives the largest such integer; -2^140 below gives
  // the smallest.
  real_value_to_double_word(&lo, &hi, &p130);
  EXPECT_EQ(lo, ~uint64_t{0});
  EXPECT_EQ(hi, INT64_MAX);
  real_value_to_double_word(&lo, &hi, &nan);
  // The sign of the host's NAN is not assumed, so the expected end of the range follows it; the
  // copy with its sign cleared then fixes the positive case.
  EXPECT_EQ(hi, nan.sign ? INT64_MIN : INT64_MAX);
  real_number posNan = nan;
  posNan.sign = 0;
  real_value_to_double_word(&lo, &hi, &posNan);
  EXPECT_EQ(hi, INT64_MAX);
  const real_number negBig = df(-0x1p140);
  real_value_to_double_word(&lo, &hi, &negBig);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, INT64_MIN);
  const real_number half = df(0.5);
  real_value_to_double_word(&lo, &hi, &half);
  EXPECT_EQ(lo | static_cast<uint64_t>(hi), 0u);

  const real_number tenth = df(0.1);
  // The double 0.1 uses more than 24 significant bits, so it cannot become a single unchanged,
  // while 0.5 needs just one.
  EXPECT_FALSE(exact_real_truncate(SFmode, &tenth));
  EXPECT_TRUE(exact_real_truncate(SFmode, &half));
  const real_number tiny = pow2(-130);
  EXPECT_FALSE(exact_real_truncate(SFmode, &tiny)) << "below emin although an SF denormal";
  EXPECT_TRUE(exact_real_truncate(DFmode, &tenth));

  real_number four = df(4.0);
  // The argument is both input and output: 4 is replaced by 0.25 on success, but 3 and 2^200 must
  // come back as they were when the answer is false.
  EXPECT_TRUE(real_value_exact_reciprocal(SFmode, &four));
  EXPECT_EQ(sfBits(four), bitsOf(0.25f));
  real_number three = df(3.0);
  EXPECT_FALSE(real_value_exact_reciprocal(SFmode, &three));
  EXPECT_EQ(dfBits(three), bitsOf(3.0));
  real_number huge = pow2(200);
  EXPECT_FALSE(real_value_exact_reciprocal(SFmode, &huge)) << "2^-200 is no SF value";
  const real_number stillHuge = pow2(200);
  EXPECT_TRUE(real_identical(&huge, &stillHuge));
}

TEST_F(RealArithmetic, OtherOperationsAndQueries) {
  const real_number a = df(-2.75), b = df(1.5);
  // The unary codes work on the first operand; the second only fills the parameter.
  real_number r = op(tree_code::negate_expr, a, a);
  EXPECT_EQ(dfBits(r), bitsOf(2.75));
  r = op(tree_code::abs_expr, a, a);
  EXPECT_EQ(dfBits(r), bitsOf(2.75));
  r = op(tree_code::fix_trunc_expr, a, a);
  EXPECT_EQ(dfBits(r), bitsOf(-2.0));
  // Truncating -0.75 leaves no integer part but keeps the sign, hence -0. That r is used again
  // below, where it must count as an integer.
  r = op(tree_code::fix_trunc_expr, df(-0.75), a);
  EXPECT_TRUE(real_value_is_negative_zero(&r));
  const real_number v = real_arithmetic_value(tree_code::mult_expr, &a, &b);
  EXPECT_EQ(dfBits(v), bitsOf(-4.125));

  EXPECT_TRUE(real_value_is_integer(&r, VOIDmode));
  EXPECT_FALSE(real_value_is_integer(&a, DFmode));
  const real_number big = df(0x1p60);
  EXPECT_TRUE(real_value_is_integer(&big, SFmode));
  real_number tr;
  // The fraction goes first, giving -2, and the result is then fitted to the mode.
  real_value_trunc_for_mode(&tr, SFmode, &a);
  EXPECT_EQ(sfBits(tr), bitsOf(-2.0f));

  // The significand is held between a half and one, so 1.5 is 0.75 * 2^1 and its exponent is 1,
  // not 0.
  EXPECT_EQ(real_value_exponent(&b), 1);
  const real_number zero = df(0.0), inf = df(INFINITY), nan = df(NAN);
  EXPECT_EQ(real_value_exponent(&zero), 0);
  EXPECT_EQ(real_value_exponent(&inf), 2147483647);
  EXPECT_EQ(real_value_exponent(&nan), 2147483647);
  EXPECT_TRUE(real_value_is_finite(&zero));
  EXPECT_TRUE(real_value_is_finite(&b));
  EXPECT_FALSE(real_value_is_finite(&inf));
  EXPECT_TRUE(real_value_is_nan(&nan));

  // Identity and hash: equal values hash alike; payloads and signalling
  // kinds tell NaNs apart, canonical NaNs only match canonical ones.
  const real_number b2 = sf(1.5f);
  // The internal form keeps no trace of the width a value came from, so 1.5 from a single and from
  // a double are identical.
  EXPECT_TRUE(real_identical(&b, &b2));
  EXPECT_EQ(real_hash(&b), real_hash(&b2));
  EXPECT_NE(real_hash(&b), real_hash(&a));
  const real_number negZero = df(-0.0);
  // Identity is stricter than eq_expr, for which the two zeros are equal.
  EXPECT_FALSE(real_identical(&zero, &negZero));
  real_number q, s;
  real_value_from_string(&q, "QNaN");
  real_value_from_string(&s, "SNaN");
  const real_number decodedQ = sfValue(0x7FC00000u);
  EXPECT_FALSE(real_identical(&q, &s));
  EXPECT_FALSE(real_identical(&q, &decodedQ)) << "canonical against a decoded payload";
  EXPECT_NE(real_hash(&q), real_hash(&s));
  // These two NaNs differ only in their payload, 1 against 2.
  const real_number p1 = sfValue(0x7FC00001u), p2 = sfValue(0x7FC00002u);
  EXPECT_FALSE(real_identical(&p1, &p2));
  EXPECT_TRUE(real_identical(&p1, &p1));

  EXPECT_TRUE(real_formats_allow_narrowing(DFmode, SFmode));
  EXPECT_FALSE(real_formats_allow_narrowing(SFmode, DFmode));
  EXPECT_FALSE(real_formats_allow_narrowing(DFmode, VOIDmode));
  // The counts include the leading bit that the encodings leave implicit; VOIDmode has no real
  // format and gives 0.
  EXPECT_EQ(real_format_significand_bits(SFmode), 24);
  EXPECT_EQ(real_format_significand_bits(DFmode), 53);
  EXPECT_EQ(real_format_significand_bits(VOIDmode), 0);

  // Square roots of the special values.
  real_number root;
  // The root of -0 is -0 and that of a negative number is the canonical NaN.
  EXPECT_FALSE(real_value_sqrt(&root, DFmode, &negZero));
  EXPECT_TRUE(real_value_is_negative_zero(&root));
  EXPECT_FALSE(real_value_sqrt(&root, DFmode, &a));
  EXPECT_EQ(root.cl, rvc_nan);
  EXPECT_EQ(root.canonical, 1u);
  EXPECT_FALSE(real_value_sqrt(&root, DFmode, &inf));
  EXPECT_TRUE(real_value_is_inf(&root));
  const real_number two = df(2.0);
  // With VOIDmode the root is not rounded to a format. Squared, it must miss 2 by less than
  // 2^-185, far closer than a root rounded to double could come.
  EXPECT_TRUE(real_value_sqrt(&root, VOIDmode, &two));
  const real_number sq = op(tree_code::mult_expr, root, root);
  const real_number diff = op(tree_code::minus_expr, sq, two);
  EXPECT_LT(real_value_exponent(&diff), -185) << "the root keeps the internal precision";

  // Powers of two beyond the exponent range.
  const real_number p = pow2(33554430), q2 = pow2(33554431), m = pow2(-33554433);
  EXPECT_EQ(p.cl, rvc_normal);
  EXPECT_TRUE(real_value_is_inf(&q2));
  EXPECT_EQ(m.cl, rvc_zero);
  // Products and quotients past the exponent range saturate.
  r = op(tree_code::mult_expr, p, p);
  EXPECT_TRUE(real_value_is_inf(&r));
  // This is close to the bottom of the range, so its square, or its quotient by p, lies far below
  // it and becomes zero.
  const real_number small = pow2(-33554000);
  r = op(tree_code::mult_expr, small, small);
  EXPECT_EQ(r.cl, rvc_zero);
  r = op(tree_code::rdiv_expr, small, p);
  EXPECT_EQ(r.cl, rvc_zero);
  r = op(tree_code::rdiv_expr, p, small);
  EXPECT_TRUE(real_value_is_inf(&r));
}

TEST_F(RealArithmetic, UnknownCodesAndModesFailTheCompileOnly) {
  const real_number one = df(1.0);
  struct Case {
    // The routine's name is also the text sought in the report, so each entry must name the
    // function its lambda calls.
    const char* routine;
    void (*call)(const real_number*);
  };
  const Case cases[] = {
      {"real_arithmetic", [](const real_number* x) {
         real_number r;
         real_arithmetic(&r, tree_code::lt_expr, x, x);
       }},
      {"real_compare", [](const real_number* x) { real_compare(tree_code::plus_expr, x, x); }},
      {"real_convert", [](const real_number* x) {
         real_number r;
         real_convert(&r, VOIDmode, x);
       }},
      {"exact_real_truncate", [](const real_number* x) { exact_real_truncate(VOIDmode, x); }},
      {"real_maxval", [](const real_number*) {
         real_number r;
         real_maxval(&r, 0, VOIDmode);
       }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // The work is expected to end inside the call, so completed stays false and the results the
    // lambdas ask for are not looked at.
    const bool completed = escapable([&] { c.call(&one); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed) << c.routine;
    EXPECT_THAT(err, testing::HasSubstr(std::string("internal compiler error: in ") + c.routine + ", at RUZODoruzavi/glslang/fe/sl_Real.cpp:"));
  }
  // Outside a compile the report is written and a harmless value comes back.
  testing::internal::CaptureStderr();
  // r starts as one, so the zero found at the end must have been written by the failing call.
  real_number r = one;
  EXPECT_FALSE(real_arithmetic(&r, tree_code::bit_and_expr, &one, &one));
  EXPECT_FALSE(real_compare(tree_code::mult_expr, &one, &one));
  // This ends the capture; the text is dropped because the loop has already checked the wording.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.cl, rvc_zero);
}

}  // namespace
}  // namespace qmtest
