// Unary simplification: one case per rule of every code, each checked by
// its result and by the reference evaluator; the constant folding of unary
// operations checked against host arithmetic; its internal failures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "fe/double_word.h"
#include "fe/rtl_hooks.h"
#include "fe/rtlanal.h"
#include "simplify_rules_fixture.h"

namespace qmtest {
namespace {

using UnarySimplify = SimplifyRulesTest;

// The constants follow from two's complement. Not x is -x - 1, so the complement of x - 1 is -x.
// Adding -2147483648 just flips the top bit, so its complement flips the other 31, an xor with
// 2147483647. The complement of 1 shifted left is a single clear bit among ones, which is -2
// rotated by the same count.
TEST_F(UnarySimplify, NotRules) {
  // A case holds the input, the options in force, and the expected text, where an empty text means
  // that no rule may apply. A trailing false leaves out the comparison by the evaluator.
  const RuleCase cases[] = {
      {"(not:SI (not:SI (reg:SI 40)))", 0, "(reg:SI 40)"},
      // The evaluator reads BI as eight bits: no value check.
      {"(not:BI (lt:BI (reg:SI 40) (reg:SI 41)))", 0, "(ge:BI (reg:SI 40) (reg:SI 41))", false},
      {"(not:SI (plus:SI (reg:SI 40) (const_int -1)))", 0, "(neg:SI (reg:SI 40))"},
      {"(not:SI (plus:SI (reg:SI 40) (const_int -2147483648)))", 0,
       "(xor:SI (reg:SI 40) (const_int 2147483647))"},
      {"(not:SI (neg:SI (reg:SI 40)))", 0, "(plus:SI (reg:SI 40) (const_int -1))"},
      {"(not:SI (xor:SI (reg:SI 40) (const_int 12)))", 0, "(xor:SI (reg:SI 40) (const_int -13))"},
      {"(not:SI (ashift:SI (const_int 1) (reg:SI 41)))", 0,
       "(rotate:SI (const_int -2) (reg:SI 41))"},
      {"(not:SI (ior:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(and:SI (not:SI (reg:SI 40)) (not:SI (reg:SI 41)))"},
      {"(not:SI (and:SI (reg:SI 40) (const_int 15)))", 0,
       "(ior:SI (not:SI (reg:SI 40)) (const_int -16))"},
      // No rule: nothing.
      {"(not:SI (mult:SI (reg:SI 40) (reg:SI 41)))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // The low part of a shifted one: the low part of the rotated complement.
  rtx x = rd("(not:QI (subreg:QI (ashift:SI (const_int 1) (reg:SI 41)) 0))");
  rtx y = simplifyOperation(x);
  ASSERT_NE(y, nullptr);
  // The rotate sits inside a low-part expression whose form is not fixed here, so the test just
  // looks for it within the printed result and leaves the rest to the value check.
  EXPECT_NE(rtlText(y).find(rtlText(rd("(rotate:SI (const_int -2) (reg:SI 41))"))), std::string::npos)
      << rtlText(y);
  expectSameValue(x, y, 0, "not of a low part");
}

// The float rows depend on signed zeros. With x = -2, negating x + 2 gives -0, but -2 - x gives
// +0, so the rewrite needs kNoSignedZeros. Moving a negation into a product is refused under
// kRoundingMath, because directed rounding is not symmetric around zero.
TEST_F(UnarySimplify, NegRules) {
  // An arithmetic shift of SI by 31 leaves 0 or -1 and a logical one 0 or 1, so negation turns one
  // into the other. A logical shift by 30 leaves 0 to 3, and no single shift gives the negated
  // value. For a single bit b, xor with 1 is 1 - b, and its negation is b - 1.
  const RuleCase cases[] = {
      {"(neg:SI (neg:SI (reg:SI 40)))", 0, "(reg:SI 40)"},
      {"(neg:SI (plus:SI (reg:SI 40) (const_int 1)))", 0, "(not:SI (reg:SI 40))"},
      {"(neg:SI (plus:SI (reg:SI 40) (const_int 5)))", 0, "(minus:SI (const_int -5) (reg:SI 40))"},
      {"(neg:SF (plus:SF (reg:SF 50) #SF(2.0)))", kNoSignedZeros,
       "(minus:SF #SF(-2.0) (reg:SF 50))"},
      {"(neg:SF (plus:SF (reg:SF 50) #SF(2.0)))", 0, ""},
      {"(neg:SI (plus:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(minus:SI (neg:SI (reg:SI 40)) (reg:SI 41))"},
      {"(neg:SF (plus:SF (reg:SF 50) (reg:SF 51)))", 0, ""},
      {"(neg:SF (plus:SF (reg:SF 50) (reg:SF 51)))", kNoSignedZeros,
       "(minus:SF (neg:SF (reg:SF 50)) (reg:SF 51))"},
      {"(neg:SI (not:SI (reg:SI 40)))", 0, "(plus:SI (reg:SI 40) (const_int 1))"},
      {"(neg:SI (minus:SI (reg:SI 40) (reg:SI 41)))", 0, "(minus:SI (reg:SI 41) (reg:SI 40))"},
      {"(neg:SF (minus:SF (reg:SF 50) (reg:SF 51)))", 0, ""},
      {"(neg:SF (minus:SF (reg:SF 50) (reg:SF 51)))", kNoSignedZeros,
       "(minus:SF (reg:SF 51) (reg:SF 50))"},
      // The double vectors keep their DF signed zeros.
      {"(neg:V2DF (minus:V2DF (reg:V2DF 54) (reg:V2DF 55)))", 0, ""},
      {"(neg:SI (mult:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(mult:SI (neg:SI (reg:SI 40)) (reg:SI 41))"},
      {"(neg:SF (mult:SF (reg:SF 50) (reg:SF 51)))", kRoundingMath, ""},
      {"(neg:SF (mult:SF (reg:SF 50) (reg:SF 51)))", 0,
       "(mult:SF (neg:SF (reg:SF 50)) (reg:SF 51))"},
      {"(neg:SI (ashift:SI (neg:SI (reg:SI 40)) (reg:SI 41)))", 0,
       "(ashift:SI (reg:SI 40) (reg:SI 41))"},
      {"(neg:SI (ashiftrt:SI (reg:SI 40) (const_int 31)))", 0,
       "(lshiftrt:SI (reg:SI 40) (const_int 31))"},
      {"(neg:SI (lshiftrt:SI (reg:SI 40) (const_int 31)))", 0,
       "(ashiftrt:SI (reg:SI 40) (const_int 31))"},
      {"(neg:SI (lshiftrt:SI (reg:SI 40) (const_int 30)))", 0, ""},
      {"(neg:SI (xor:SI (and:SI (reg:SI 40) (const_int 1)) (const_int 1)))", 0,
       "(plus:SI (and:SI (reg:SI 40) (const_int 1)) (const_int -1))"},
      {"(neg:SI (lt:SI (reg:SI 40) (const_int 0)))", 0, "(ashiftrt:SI (reg:SI 40) (const_int 31))"},
      {"(neg:DI (lt:DI (reg:SI 40) (const_int 0)))", 0,
       "(sign_extend:DI (ashiftrt:SI (reg:SI 40) (const_int 31)))"},
      {"(neg:V4SF (reg:V4SF 50))", 0, ""},
  };
  runCases(cases, std::size(cases));
}

// Truncating an extension back to the original width gives the original register. Negation and
// absolute value can be done in the narrow mode here, because the operand was widened from exactly
// that mode.
TEST_F(UnarySimplify, ExtensionAndTruncationRules) {
  const RuleCase cases[] = {
      {"(truncate:SI (sign_extend:DI (reg:SI 40)))", 0, "(reg:SI 40)"},
      {"(truncate:SI (zero_extend:DI (reg:SI 40)))", 0, "(reg:SI 40)"},
      {"(truncate:SI (neg:DI (zero_extend:DI (reg:SI 40))))", 0, "(neg:SI (reg:SI 40))"},
      {"(truncate:SI (abs:DI (sign_extend:DI (reg:SI 40))))", 0, "(abs:SI (reg:SI 40))"},
      {"(truncate:QI (subreg:HI (truncate:SI (reg:DI 40)) 0))", 0, "(truncate:QI (reg:DI 40))"},
      // A high product is never narrowed to a low part.
      {"(truncate:QI (lshiftrt:SI (mult:SI (reg:SI 40) (reg:SI 41)) (const_int 28)))", 0, ""},
      {"(truncate:QI (reg:SI 40))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // Enough sign-bit copies: the low part.
  rtx x = rd("(truncate:QI (ashiftrt:SI (reg:SI 40) (const_int 28)))");
  rtx y = simplifyOperation(x);
  ASSERT_NE(y, nullptr);
  // The shift by 28 leaves a value from -8 to 7, which fits in QI, so taking the low byte loses
  // nothing. The expected text is built from the same operand with lowpart_or_original, so the
  // test does not fix how a low part is written.
  EXPECT_EQ(rtlText(y), rtlText(lowpart_or_original(QImode, XEXP(x, 0))));
  expectSameValue(x, y, 0, "truncate of sign copies");
  // A comparison's value: its low part.
  rtx c = rd("(truncate:QI (eq:SI (reg:SI 40) (reg:SI 41)))");
  rtx d = simplifyOperation(c);
  ASSERT_NE(d, nullptr);
  // The comparison yields a small truth value that fits in a byte, so its low part carries the
  // whole result.
  EXPECT_EQ(rtlText(d), rtlText(lowpart_or_original(QImode, XEXP(c, 0))));

  // A truncated difference of labels, extended again: the difference.
  rtx a = new_rtx_u(LABEL_REF, VOIDmode, new_code_label());
  rtx b = new_rtx_u(LABEL_REF, VOIDmode, new_code_label());
  rtx diff = new_rtx_ee(MINUS, SImode, a, b);
  // The pointer check demands the original difference object, not an equal rebuild. The last
  // argument is the mode of the truncated operand, HImode, which is narrower than the SImode
  // result.
  EXPECT_EQ(simplify_unary_rtx(SIGN_EXTEND, SImode, new_rtx_e(TRUNCATE, HImode, diff), HImode), diff);

  // Promoted subregs: the extension of the matching signedness is the low
  // part of the register.
  for (int unsignedp : {0, 1}) {
    rtx s = rd("(subreg:QI (reg:SI 40) 0)");
    // A new subreg is read in each round, so the flags set here do not carry over from one
    // signedness to the other.
    SET_RTX_FLAG(s, SUBREG_PROMOTED, true);
    SET_SUBREG_PROMOTED_UNSIGNED(s, unsignedp);
    rtx sx = simplify_unary_rtx(SIGN_EXTEND, HImode, s, QImode);
    rtx zx = simplify_unary_rtx(ZERO_EXTEND, HImode, s, QImode);
    rtx want = lowpart_or_original(HImode, s);
    // A null result is turned into empty text, so one comparison covers both the folded and the
    // refused case.
    EXPECT_EQ(sx ? rtlText(sx) : "", unsignedp ? "" : rtlText(want));
    EXPECT_EQ(zx ? rtlText(zx) : "", unsignedp ? rtlText(want) : "");
    // Wider than the register: no rule.
    EXPECT_EQ(simplify_unary_rtx(SIGN_EXTEND, DImode, s, QImode), nullptr);
  }
}

// An integer conversion may change its float mode only if no second rounding is lost. HI fits the
// 24-bit significand of SF, so converting straight to DF gives the same value; SI does not fit. SI
// fits the 53 bits of DF, but DI does not, so going through DF may round twice and the direct form
// needs kUnsafeMath.
TEST_F(UnarySimplify, FloatConversionRules) {
  // A signed float of a zero-extended HI must keep the extension: 0xffff stands for 65535 there,
  // but a direct signed conversion would read it as -1.
  const RuleCase cases[] = {
      {"(float_extend:DF (float_extend:DF (reg:SF 50)))", 0, "(float_extend:DF (reg:SF 50))"},
      {"(float_extend:DF (float:SF (reg:HI 40)))", 0, "(float:DF (reg:HI 40))"},
      {"(float_extend:DF (float:SF (reg:SI 40)))", 0, ""},
      {"(float_truncate:SF (float_extend:DF (reg:SF 50)))", 0, "(reg:SF 50)"},
      {"(float_truncate:SF (float_extend:DF (reg:DF 54)))", 0, "(float_extend:SF (reg:DF 54))"},
      {"(float_truncate:SF (float_truncate:DF (reg:DF 54)))", kUnsafeMath,
       "(float_extend:SF (reg:DF 54))"},
      {"(float_truncate:SF (float_truncate:DF (reg:DF 54)))", 0, ""},
      {"(float_truncate:SF (float:DF (reg:SI 40)))", 0, "(float:SF (reg:SI 40))"},
      {"(float_truncate:SF (float:DF (reg:DI 40)))", 0, ""},
      {"(float_truncate:SF (float:DF (reg:DI 40)))", kUnsafeMath, "(float:SF (reg:DI 40))",
       false},
      {"(float_truncate:SF (neg:DF (float_extend:DF (reg:SF 50))))", 0, "(neg:SF (reg:SF 50))"},
      {"(float_truncate:SF (abs:DF (float_extend:DF (reg:SF 50))))", 0, "(abs:SF (reg:SF 50))"},
      {"(float_truncate:SF (subreg:DF (float_truncate:SF (reg:DF 54)) 0))", 0,
       "(float_truncate:SF (reg:DF 54))", false},
      {"(float:SF (sign_extend:SI (reg:HI 40)))", 0, "(float:SF (reg:HI 40))"},
      {"(float:SF (zero_extend:SI (reg:HI 40)))", 0, ""},
  };
  runCases(cases, std::size(cases));
}

// Rotation and byte swap move bits without changing their number, so popcount and parity can
// ignore them, but the lowest set bit moves and ffs cannot. Sign extension from QI to SI adds 24
// copies of the top bit: an even number, so parity is kept, while the popcount of -1 would grow
// from 8 to 32.
TEST_F(UnarySimplify, AbsAndBitCountRules) {
  // An arithmetic shift by 31 is 0 or -1, so its absolute value is its negation. ffs and a zero
  // extension from QI are not negative, which makes abs redundant around them.
  const RuleCase cases[] = {
      {"(abs:SI (neg:SI (reg:SI 40)))", 0, "(abs:SI (reg:SI 40))"},
      {"(abs:SI (ffs:SI (reg:SI 40)))", 0, "(ffs:SI (reg:SI 40))"},
      {"(abs:SI (abs:SI (reg:SI 40)))", 0, "(abs:SI (reg:SI 40))"},
      {"(abs:SI (zero_extend:SI (reg:QI 40)))", 0, "(zero_extend:SI (reg:QI 40))"},
      {"(abs:SI (ashiftrt:SI (reg:SI 40) (const_int 31)))", 0,
       "(neg:SI (ashiftrt:SI (reg:SI 40) (const_int 31)))"},
      {"(abs:SI (reg:SI 40))", 0, ""},
      {"(bswap:SI (bswap:SI (reg:SI 40)))", 0, "(reg:SI 40)"},
      {"(ffs:SI (zero_extend:SI (reg:QI 40)))", 0, "(ffs:SI (reg:QI 40))"},
      {"(ffs:SI (sign_extend:SI (reg:QI 40)))", 0, "(ffs:SI (reg:QI 40))"},
      {"(popcount:SI (zero_extend:SI (reg:QI 40)))", 0, "(popcount:SI (reg:QI 40))"},
      {"(popcount:SI (bswap:SI (reg:SI 40)))", 0, "(popcount:SI (reg:SI 40))"},
      {"(popcount:SI (rotate:SI (reg:SI 40) (reg:SI 41)))", 0, "(popcount:SI (reg:SI 40))"},
      {"(popcount:SI (rotatert:SI (reg:SI 40) (reg:SI 41)))", 0, "(popcount:SI (reg:SI 40))"},
      {"(popcount:SI (sign_extend:SI (reg:QI 40)))", 0, ""},
      {"(parity:SI (not:SI (reg:SI 40)))", 0, "(parity:SI (reg:SI 40))"},
      {"(parity:SI (bswap:SI (reg:SI 40)))", 0, "(parity:SI (reg:SI 40))"},
      {"(parity:SI (sign_extend:SI (reg:QI 40)))", 0, "(parity:SI (reg:QI 40))"},
      {"(parity:SI (zero_extend:SI (reg:QI 40)))", 0, "(parity:SI (reg:QI 40))"},
      {"(parity:SI (rotate:SI (reg:SI 40) (reg:SI 41)))", 0, "(parity:SI (reg:SI 40))"},
      {"(ffs:SI (rotate:SI (reg:SI 40) (reg:SI 41)))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // A rotate count with a side effect keeps the rotate.
  rtx count = rd("(mem/v:SI (reg:SI 40))");
  // Dropping the rotate would also drop the volatile memory read that supplies its count.
  EXPECT_EQ(simplify_unary_rtx(POPCOUNT, SImode, new_rtx_ee(ROTATE, SImode, rd("(reg:SI 41)"), count),
                               SImode),
            nullptr);
}

// Only the bits within the mode count. In QI both -128 and 128 are the pattern 0x80, while -1 also
// has the lower bits set.
TEST_F(UnarySimplify, SignBitConstants) {
  struct Case {
    machine_mode mode;
    rtx x;
    bool sign;
  } cases[] = {
      {QImode, get_const_int(-128), true},
      {QImode, get_const_int(128), true},
      {QImode, get_const_int(64), false},
      {SImode, get_const_int(INT32_MIN), true},
      {SImode, get_const_int(int64_t(1) << 31), true},
      {SImode, get_const_int(-1), false},
      {DImode, get_const_int(INT64_MIN), true},
      {DImode, get_const_int(INT32_MIN), false},
      {TImode, immed_double_const(0, INT64_MIN, TImode), true},
      {TImode, immed_double_const(1, INT64_MIN, TImode), false},
      {TImode, get_const_int(INT64_MIN), false},
      {SFmode, get_const_int(INT32_MIN), false},
      {V2SImode, get_const_int(INT64_MIN), false},
  };
  // For TI the constant must have a zero low word and just the top bit in the high word. A
  // const_int of INT64_MIN is sign-extended to 128 bits, so its high word is all ones and it does
  // not qualify. Float and vector modes are refused whatever the constant.
  for (const Case& c : cases)
    EXPECT_EQ(is_sign_bit_constant(c.mode, c.x), c.sign) << GET_MODE_NAME(c.mode) << " " << rtlText(c.x);
}

// ---- Constant folding.

struct IntFold {
  rtx_code code;
  machine_mode mode;
  int64_t value;
  // A const_int does not record its width, so the mode has to be given separately. 0x80
  // sign-extended from QI is -128, but read as HI it would be 128.
  machine_mode opMode;
  // Written sign-extended from the result mode, so a QI result with all bits set is -1 and not
  // 255.
  int64_t expected;
};

// Counting zeros in a zero operand gives the full width, while ffs gives 0. Bits above the operand
// mode are ignored: 0x10000 has no bit set within HI, so its ffs is 0. Truncating 0x1ff to QI
// keeps 0xff, which is -1. The most negative value is its own negation and its own absolute value.
TEST_F(UnarySimplify, SingleWordFolding) {
  const IntFold cases[] = {
      {CLZ, SImode, 0, SImode, 32},
      {CTZ, SImode, 0, SImode, 32},
      {FFS, SImode, 0, SImode, 0},
      {POPCOUNT, QImode, -1, QImode, 8},
      {PARITY, QImode, 7, QImode, 1},
      {CLZ, SImode, 1, SImode, 31},
      {CTZ, DImode, int64_t(uint64_t(1) << 63), DImode, 63},
      {FFS, HImode, 0x10000, HImode, 0},
      {BSWAP, SImode, 0x12345678, SImode, 0x78563412},
      {BSWAP, HImode, 0x1234, HImode, 0x3412},
      {SIGN_EXTEND, SImode, 0x80, QImode, -128},
      {ZERO_EXTEND, SImode, -1, QImode, 255},
      {SIGN_EXTEND, DImode, 0x7fff, HImode, 0x7fff},
      {NEG, SImode, INT32_MIN, SImode, INT32_MIN},
      {NEG, DImode, INT64_MIN, DImode, INT64_MIN},
      {ABS, DImode, INT64_MIN, DImode, INT64_MIN},
      {ABS, SImode, -5, SImode, 5},
      {NOT, QImode, 0, QImode, -1},
      {TRUNCATE, QImode, 0x1ff, SImode, -1},
  };
  for (const IntFold& c : cases) {
    rtx r = simplify_const_unary_operation(c.code, c.mode, get_const_int(c.value), c.opMode);
    ASSERT_NE(r, nullptr) << GET_RTX_NAME(c.code);
    // Equal integer constants are expected to be one shared object, so comparing pointers also
    // checks that the result is in canonical form.
    EXPECT_EQ(r, get_const_int(c.expected)) << GET_RTX_NAME(c.code) << " " << c.value;
  }
  // Nothing for the codes without an integer meaning and the wide extensions.
  for (rtx_code code : {FLOAT_EXTEND, FLOAT_TRUNCATE, SQRT, SS_NEG, US_NEG, SS_TRUNCATE, US_TRUNCATE})
    EXPECT_EQ(simplify_const_unary_operation(code, SImode, get_const_int(3), SImode), nullptr);
  // The one-word path declines a zero extension from a 128-bit operand. The sign extension on the
  // next line, from a mode that already fills the word, returns the value unchanged.
  EXPECT_EQ(simplify_const_unary_operation(ZERO_EXTEND, DImode, get_const_int(3), TImode), nullptr);
  EXPECT_EQ(simplify_const_unary_operation(SIGN_EXTEND, DImode, get_const_int(-3), DImode),
            get_const_int(-3));
}

// Every integer code on random values of every integer mode, against host
// arithmetic on unsigned 64-bit words (128-bit for TI).
TEST_F(UnarySimplify, IntegerFoldingAgreesWithTheHost) {
  // The seed is fixed, and n % 5 cycles through the modes, so each gets 600 of the 3000 rounds.
  std::mt19937_64 rng(1107);
  const rtx_code codes[] = {NOT, NEG, ABS, FFS, CLZ, CTZ, POPCOUNT, PARITY, BSWAP, TRUNCATE};
  const machine_mode modes[] = {QImode, HImode, SImode, DImode, TImode};
  for (int n = 0; n < 3000; ++n) {
    const machine_mode m = modes[n % 5];
    const rtx_code code = codes[rng() % 10];
    const uint32_t w = GET_MODE_BITSIZE(m);
    // Shifting a 128-bit value by 128 is undefined in C++, so the full mask for TI is written
    // separately.
    const u128 mask = w >= 128 ? ~u128(0) : (u128(1) << w) - 1;
    u128 v = (u128(rng()) << 64) | rng();
    // A quarter of the rounds use 0 to 4, which brings in the zero operand that CLZ, CTZ and FFS
    // treat specially.
    if (rng() % 4 == 0) v = u128(rng() % 5);
    // A quarter replace the value by a single bit, which at position w - 1 is the most negative
    // number of the mode.
    if (rng() % 4 == 0) v = u128(1) << (rng() % w);
    v &= mask;
    const s128 sv = signedOf(v, m);
    // The constant is built from the sign-extended value, split into low and high words, because
    // constants are kept sign-extended from their mode.
    rtx op = immed_double_const(int64_t(uint64_t(sv)), int64_t(uint64_t(u128(sv) >> 64)), m);
    // A TI value that fits a sign-extended 64-bit word comes back as a const_int, and truncation
    // of those is left out.
    if (w > 64 && op->code == CONST_INT && code == TRUNCATE) continue;
    // The result and operand modes are the same, so TRUNCATE has to return the value unchanged,
    // which the default branch below expects.
    rtx r = simplify_const_unary_operation(code, m, op, m);
    ASSERT_NE(r, nullptr) << GET_RTX_NAME(code) << " " << GET_MODE_NAME(m);
    int bit = 0;
    auto popc = [](u128 x) { return std::popcount(uint64_t(x)) + std::popcount(uint64_t(x >> 64)); };
    // For zero this would give 128 whatever the mode, so the FFS and CTZ branches test v first.
    auto ctz = [](u128 x) {
      return uint64_t(x) ? std::countr_zero(uint64_t(x)) : 64 + std::countr_zero(uint64_t(x >> 64));
    };
    u128 want = 0;
    switch (code) {
      case NOT: want = ~v; break;
      // Unsigned subtraction wraps, so the most negative value maps to itself without signed
      // overflow.
      case NEG: want = 0 - v; break;
      case ABS: want = sv < 0 ? 0 - v : v; break;
      case FFS: want = v ? u128(ctz(v) + 1) : 0; break;
      case CLZ:
        // Walks down from the top bit to the highest set one. For v = 1 in QI it stops at bit 0
        // and gives 7; for v = 0 it runs to -1 and gives the full width.
        for (bit = int(w) - 1; bit >= 0 && !((v >> bit) & 1); --bit) {
        }
        want = u128(int(w) - 1 - bit);
        break;
      case CTZ: want = v ? u128(ctz(v)) : w; break;
      case POPCOUNT: want = u128(popc(v)); break;
      case PARITY: want = u128(popc(v) & 1); break;
      case BSWAP:
        // Byte i moves to position w / 8 - 1 - i, so 0x1234 in HI becomes 0x3412, and QI with its
        // one byte is unchanged.
        for (uint32_t i = 0; i < w / 8; ++i) want |= ((v >> (8 * i)) & 0xff) << (8 * (w / 8 - 1 - i));
        break;
      default: want = v; break;
    }
    // NOT and NEG also set bits above the mode's width, which have to go before the comparison.
    want &= mask;
    uint64_t low, high;
    // A const_int stands for a sign-extended value, so its high word is rebuilt from the sign.
    // Otherwise the result holds the low word in field 0 and the high word in field 1.
    if (r->code == CONST_INT) {
      low = uint64_t(INTVAL(r));
      high = INTVAL(r) < 0 ? ~uint64_t(0) : 0;
    } else {
      low = uint64_t(r->fld[0].rt_wint);
      high = uint64_t(r->fld[1].rt_wint);
    }
    const u128 got = ((u128(high) << 64) | low) & mask;
    ASSERT_EQ(uint64_t(got), uint64_t(want)) << GET_RTX_NAME(code) << " " << GET_MODE_NAME(m);
    ASSERT_EQ(uint64_t(got >> 64), uint64_t(want >> 64)) << GET_RTX_NAME(code);
  }
}

// 2^64 has low word 0 and high word 1, so a count that looked at one word alone would go wrong: 64
// zeros lie below its bit, ffs is one more, and 127 - 64 = 63 zeros lie above it.
TEST_F(UnarySimplify, DoubleWordFolding) {
  rtx one = get_const_int(1);
  EXPECT_EQ(simplify_const_unary_operation(NEG, TImode, one, TImode), get_const_int(-1));
  rtx big = immed_double_const(0, 1, TImode);  // 2^64
  EXPECT_EQ(simplify_const_unary_operation(CTZ, TImode, big, TImode), get_const_int(64));
  EXPECT_EQ(simplify_const_unary_operation(FFS, TImode, big, TImode), get_const_int(65));
  EXPECT_EQ(simplify_const_unary_operation(CLZ, TImode, big, TImode), get_const_int(63));
  EXPECT_EQ(simplify_const_unary_operation(CLZ, TImode, const0_rtx(), TImode), get_const_int(128));
  EXPECT_EQ(simplify_const_unary_operation(ZERO_EXTEND, TImode, get_const_int(-1), SImode),
            get_const_int(0xffffffff));
  // The result is 2^64 - 1, which a const_int cannot hold, because -1 would be sign-extended to
  // 128 ones. It needs the two-word form with a zero high word.
  EXPECT_EQ(simplify_const_unary_operation(ZERO_EXTEND, TImode, get_const_int(-1), DImode),
            immed_double_const(-1, 0, TImode));
  EXPECT_EQ(simplify_const_unary_operation(SIGN_EXTEND, TImode, get_const_int(0x80), QImode),
            get_const_int(-128));
  // Without an operand mode the position of the sign bit is unknown, and this path answers with
  // null. The zero extension without a mode is an internal failure instead, as
  // InternalFailuresReportTheirLines checks.
  EXPECT_EQ(simplify_const_unary_operation(SIGN_EXTEND, TImode, get_const_int(1), VOIDmode), nullptr);
  EXPECT_EQ(simplify_const_unary_operation(ZERO_EXTEND, TImode, big, TImode), nullptr);
  EXPECT_EQ(simplify_const_unary_operation(SQRT, TImode, big, TImode), nullptr);
}

TEST_F(UnarySimplify, RealFolding) {
  auto value = [](rtx c) { return hostValue(c); };
  // Integer to real, one rounding.
  rtx f = simplify_const_unary_operation(FLOAT, SFmode, get_const_int(16777217), SImode);
  ASSERT_NE(f, nullptr);
  // 16777217 is 2^24 + 1 and needs 25 significant bits, one more than SF has. It lies halfway
  // between two SF values and rounds to the even one, 16777216, while DF holds it exactly.
  EXPECT_EQ(value(f), 16777216.0);
  rtx d = simplify_const_unary_operation(FLOAT, DFmode, get_const_int(16777217), SImode);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(value(d), 16777217.0);
  rtx u = simplify_const_unary_operation(UNSIGNED_FLOAT, DFmode, get_const_int(-1), SImode);
  ASSERT_NE(u, nullptr);
  // The 32 bits of -1 read as unsigned are 2^32 - 1. The next check passes no operand mode, so the
  // width to read is unknown and nothing folds.
  EXPECT_EQ(value(u), 4294967295.0);
  EXPECT_EQ(simplify_const_unary_operation(UNSIGNED_FLOAT, DFmode, get_const_int(-1), VOIDmode),
            nullptr);
  // Real operations against the host.
  std::mt19937_64 rng(33);
  for (int i = 0; i < 400; ++i) {
    const machine_mode m = i % 2 ? SFmode : DFmode;
    // Integers up to a million in magnitude, scaled by 2^-30 to 2^29, so there are fractions for
    // FIX to cut and negative values for SQRT.
    double x = std::ldexp(double(int64_t(rng() % 2000001) - 1000000), int(rng() % 60) - 30);
    // The host value is rounded to float first, so that both sides start from the same number.
    if (m == SFmode) x = double(float(x));
    rtx c = real(x, m);
    auto check = [&](rtx_code code, double want) {
      rtx r = simplify_const_unary_operation(code, m, c, m);
      ASSERT_NE(r, nullptr) << GET_RTX_NAME(code);
      const double got = value(r);
      // The root of a negative number is a NaN, and its bit pattern may differ between host and
      // folder, so just its being a NaN is checked.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << GET_RTX_NAME(code) << " " << x;
      } else {
        // Comparing bits tells -0 from +0, which == would not: truncating -0.5 must give -0.
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << GET_RTX_NAME(code) << " " << x << " " << got << " " << want;
      }
    };
    check(NEG, -x);
    check(ABS, std::fabs(x));
    check(FIX, std::trunc(x));
    // For SF the host root is taken in float, so it is rounded at the precision of the mode.
    check(SQRT, m == SFmode ? double(std::sqrt(float(x))) : std::sqrt(x));
  }
  // float_truncate rounds to SF; not works on the bit image.
  rtx third = real(1.0 / 3, DFmode);
  rtx t = simplify_const_unary_operation(FLOAT_TRUNCATE, SFmode, third, DFmode);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(value(t), double(float(1.0 / 3)));
  rtx n = simplify_const_unary_operation(NOT, SFmode, real(1.0, SFmode), SFmode);
  ASSERT_NE(n, nullptr);
  // 1.0f is 0x3f800000 and its complement 0xc07fffff, an ordinary number just above -4, so the
  // trip through double keeps every bit.
  EXPECT_EQ(std::bit_cast<uint32_t>(float(value(n))), ~std::bit_cast<uint32_t>(1.0f));
  // A signalling-NaN regime leaves the square root of a NaN alone.
  rtx nan = real(NAN, SFmode);
  // The same call folds here and must return null once kSignalingNans is set, so the option alone
  // makes the difference.
  EXPECT_NE(simplify_const_unary_operation(SQRT, SFmode, nan, SFmode), nullptr);
  setOptions(kSignalingNans);
  EXPECT_EQ(simplify_const_unary_operation(SQRT, SFmode, nan, SFmode), nullptr);
  setOptions(0);
}

// Values out of range go to the nearest bound and NaN goes to 0. Unsigned results are still
// written sign-extended: 3.0e9 in SI is 3000000000 - 4294967296 = -1294967296, and 300.0 in QI
// saturates to 255, written -1. -128.5 is cut to -128 first and so is in range.
TEST_F(UnarySimplify, RealToIntegerSaturates) {
  struct Case {
    rtx_code code;
    machine_mode mode;
    double value;
    int64_t expected;
  } cases[] = {
      {FIX, SImode, 3.0e9, INT32_MAX},     {FIX, SImode, -3.0e9, INT32_MIN},
      {FIX, SImode, NAN, 0},               {FIX, SImode, -7.9, -7},
      {UNSIGNED_FIX, SImode, -1.0, 0},     {UNSIGNED_FIX, SImode, 3.0e9, int64_t(-1294967296)},
      {UNSIGNED_FIX, SImode, 1e20, -1},    {UNSIGNED_FIX, QImode, 300.0, -1},
      {FIX, DImode, 1e30, INT64_MAX},      {UNSIGNED_FIX, SImode, NAN, 0},
      {FIX, QImode, -128.5, -128},
  };
  for (const Case& c : cases) {
    rtx r = simplify_const_unary_operation(c.code, c.mode, real(c.value, DFmode), DFmode);
    EXPECT_EQ(r, get_const_int(c.expected)) << GET_RTX_NAME(c.code) << " " << c.value;
  }
  // 128 bits: the unsigned bound is all ones, and values past 2^127 keep
  // their top bit.
  EXPECT_EQ(simplify_const_unary_operation(UNSIGNED_FIX, TImode, real(1e300, DFmode), DFmode),
            get_const_int(-1));
  EXPECT_EQ(simplify_const_unary_operation(UNSIGNED_FIX, TImode, real(std::ldexp(1.0, 127), DFmode),
                                           DFmode),
            immed_double_const(0, INT64_MIN, TImode));
  // The lowest signed 128-bit value is -2^127, which has the same two words as the unsigned 2^127
  // above.
  EXPECT_EQ(simplify_const_unary_operation(FIX, TImode, real(-1e300, DFmode), DFmode),
            immed_double_const(0, INT64_MIN, TImode));
}

TEST_F(UnarySimplify, Vectors) {
  rtx one = const_tiny_rtx(1, SFmode);
  rtx dup = simplify_const_unary_operation(VEC_DUPLICATE, V4SFmode, one, SFmode);
  ASSERT_NE(dup, nullptr);
  ASSERT_EQ(dup->code, CONST_VECTOR);
  // The elements are the very constant passed in, not copies of it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(XVECEXP(dup, 0, i), one);
  rtx pair = rd("(const_vector:V2SI [(const_int 1) (const_int 2)])");
  // A vector operand is repeated as a whole, so 1, 2 becomes 1, 2, 1, 2 and not 1, 1, 2, 2.
  rtx four = simplify_const_unary_operation(VEC_DUPLICATE, V4SImode, pair, V2SImode);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(rtlText(four), rtlText(rd("(const_vector:V4SI [(const_int 1) (const_int 2) (const_int 1) (const_int 2)])")));
  // Element by element, the whole rule set per element.
  rtx v = rd("(const_vector:V3SF [#SF(1.0) #SF(-2.0) #SF(0.5)])");
  rtx neg = simplify_unary_rtx(NEG, V3SFmode, v, V3SFmode);
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(rtlText(neg), rtlText(rd("(const_vector:V3SF [#SF(-1.0) #SF(2.0) #SF(-0.5)])")));
  rtx iv = rd("(const_vector:V2SI [(const_int 5) (const_int -1)])");
  EXPECT_EQ(rtlText(simplify_unary_rtx(NOT, V2SImode, iv, V2SImode)),
            rtlText(rd("(const_vector:V2SI [(const_int -6) (const_int 0)])")));
  // One element that cannot fold leaves the vector alone.
  rtx mixed = rd("(const_vector:V2SI [(const_int 5) (const_int 6)])");
  // SS_NEG has no fold for integer constants, so no element can be computed and the result is
  // null, not a partly folded vector.
  EXPECT_EQ(simplify_const_unary_operation(SS_NEG, V2SImode, mixed, V2SImode), nullptr);
  // A register is not a constant: a broadcast of it stays.
  EXPECT_EQ(simplify_const_unary_operation(VEC_DUPLICATE, V4SFmode, rd("(reg:SF 50)"), SFmode), nullptr);
}

TEST_F(UnarySimplify, InternalFailuresReportTheirLines) {
  // Each row breaks one precondition, such as a broadcast to a mode that is not a vector, elements
  // of another mode, or three elements spread over four. The operand mode is passed separately, so
  // it can be missing or too wide for the extension.
  struct Case {
    // The report must contain this number after a colon, so moving the checks within the folding
    // function means updating the table.
    int line;
    rtx_code code;
    machine_mode mode;
    const char* op;
    machine_mode opMode;
  } cases[] = {
      {892, VEC_DUPLICATE, SImode, "(const_int 1)", VOIDmode},
      {896, VEC_DUPLICATE, V4SFmode, "(reg:SI 40)", SImode},
      {899, VEC_DUPLICATE, V4SFmode, "(reg:V2SI 40)", V2SImode},
      {918, VEC_DUPLICATE, V2SImode, "(const_vector:V2SI [(const_int 1) (const_int 2)])", V2SImode},
      {919, VEC_DUPLICATE, V4SImode,
       "(const_vector:V3SI [(const_int 1) (const_int 2) (const_int 3)])", V3SImode},
      {937, NEG, V4SImode, "(const_vector:V2SI [(const_int 1) (const_int 2)])", V2SImode},
      {1083, ZERO_EXTEND, SImode, "(const_int 1)", VOIDmode},
      {1089, ZERO_EXTEND, SImode, "(const_int 1)", DImode},
      {1106, SIGN_EXTEND, SImode, "(const_int 1)", DImode},
      {1131, EXP, SImode, "(const_int 1)", SImode},
      {1253, ZERO_EXTEND, TImode, "(const_int 1)", VOIDmode},
      {1329, FLOAT, SFmode, "#SF(1.0)", SFmode},
      {1429, ABS, SImode, "#SF(1.0)", SFmode},
  };
  for (const Case& c : cases) {
    rtx op = rd(c.op);
    // The helper catches the failure and returns its report, so one row's failure does not stop
    // the loop.
    const std::string err = internalFailure(
        [&] { simplify_const_unary_operation(c.code, c.mode, op, c.opMode); });
    EXPECT_NE(err.find("simplify_const_unary_operation"), std::string::npos) << c.line;
    EXPECT_NE(err.find(":" + std::to_string(c.line)), std::string::npos) << err;
  }
}

// Deep input ends the compile with a report instead of exhausting the stack:
// reassociating a deep product of constants recurses once per level.
TEST_F(UnarySimplify, DeepNestingFailsTheCompile) {
  rtx x = rd("(reg:SI 40)");
  // Forty nested products and the outer factor make 41 factors of 3, which must collapse into one
  // multiplication of the register. This shows that moderate depth still folds before the extreme
  // depth is tried.
  for (int i = 0; i < 40; ++i) x = new_rtx_ee(MULT, SImode, x, get_const_int(3));
  rtx folded = simplify_binary_operation(MULT, SImode, x, get_const_int(3));
  ASSERT_NE(folded, nullptr);
  int64_t power = 1;
  // 3^41 does not fit in 64 bits, so the product is formed unsigned, where wrapping is defined.
  // Wrapping modulo 2^64 keeps the low 32 bits, which are all that the SI constant uses.
  for (int i = 0; i < 41; ++i) power = int64_t(uint64_t(power) * 3);
  EXPECT_EQ(rtlText(folded), rtlText(new_rtx_ee(MULT, SImode, rd("(reg:SI 40)"),
                                                 const_int_for_mode(power, SImode))));
  // The new levels go on top of the forty already there, so the recursion meets the full depth
  // from its first step.
  for (int i = 0; i < 100000; ++i) x = new_rtx_ee(MULT, SImode, x, get_const_int(3));
  testing::internal::CaptureStderr();
  // The result is false when the call was abandoned midway, and the reason is then read from the
  // captured error output.
  const bool finished = escapable([&] { simplify_binary_operation(MULT, SImode, x, get_const_int(3)); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_NE(err.find("nested too deeply"), std::string::npos) << err;
  // The abandoned recursion did not return level by level, so the counter must have been put back
  // to zero; a leftover depth would make later, shallow work fail too early.
  EXPECT_EQ(st->trees.recursionDepth, 0u);
  // The failure mark is cleared by hand, so that the simplification below starts from a normal
  // state.
  st->trees.recursionFailed = 0;
  // The next use on the thread works.
  EXPECT_EQ(rtlText(simplify_unary_rtx(NEG, SImode, rd("(neg:SI (reg:SI 41))"), SImode)),
            rtlText(rd("(reg:SI 41)")));
}

}  // namespace
}  // namespace qmtest
