// Binary simplification: one case per rule of every code, in the order
// the rules are tried, each checked by its result and by the reference
// evaluator; plus-minus chains and reassociation; vec_select and vec_concat;
// the internal failures of the rule set.
#include <gtest/gtest.h>

#include <string>

#include "fe/rtl_hooks.h"
#include "fe/rtlanal.h"
#include "simplify_rules_fixture.h"

namespace qmtest {
namespace {

using BinarySimplify = SimplifyRulesTest;

TEST_F(BinarySimplify, PlusRules) {
  // Integer rows rest on wraparound. Coefficients of one base are added: 3x + x is 4x, written as
  // a shift by 2, and (x << 2) + 5x is 9x. Adding the sign bit equals flipping it, as the carry
  // out of bit 31 is lost, so it folds into the xor: 5 with bit 31 set is -2147483643. An eq
  // result of 1 or 0 plus -1 gives 0 or -1, which is the negated ne.
  const RuleCase cases[] = {
      {"(plus:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(plus:SF (reg:SF 50) #SF(0.0))", 0, ""},
      {"(plus:SF (reg:SF 50) #SF(0.0))", kNoSignedZeros, "(reg:SF 50)"},
      {"(plus:SI (neg:SI (reg:SI 40)) (reg:SI 41))", 0, "(minus:SI (reg:SI 41) (reg:SI 40))"},
      {"(plus:SI (reg:SI 41) (neg:SI (reg:SI 40)))", 0, "(minus:SI (reg:SI 41) (reg:SI 40))"},
      {"(plus:SI (not:SI (reg:SI 40)) (const_int 1))", 0, "(neg:SI (reg:SI 40))"},
      {"(plus:SI (mult:SI (reg:SI 40) (const_int 3)) (reg:SI 40))", 0,
       "(ashift:SI (reg:SI 40) (const_int 2))"},
      {"(plus:SI (ashift:SI (reg:SI 40) (const_int 2)) (mult:SI (reg:SI 40) (const_int 5)))", 0,
       "(mult:SI (reg:SI 40) (const_int 9))"},
      {"(plus:SI (xor:SI (reg:SI 40) (const_int 5)) (const_int -2147483648))", 0,
       "(xor:SI (reg:SI 40) (const_int -2147483643))"},
      {"(plus:SI (mult:SI (neg:SI (reg:SI 40)) (reg:SI 41)) (reg:SI 42))", 0,
       "(minus:SI (reg:SI 42) (mult:SI (reg:SI 40) (reg:SI 41)))"},
      {"(plus:SF (mult:SF (neg:SF (reg:SF 50)) (reg:SF 51)) (reg:SF 52))", kRoundingMath, ""},
      {"(plus:SI (eq:SI (reg:SI 40) (reg:SI 41)) (const_int -1))", 0,
       "(neg:SI (ne:SI (reg:SI 40) (reg:SI 41)))"},
      {"(plus:SI (plus:SI (reg:SI 40) (const_int 3)) (const_int -1))", 0,
       "(plus:SI (reg:SI 40) (const_int 2))"},
      {"(plus:SF (plus:SF (reg:SF 50) #SF(1.0)) #SF(2.0))", 0, ""},
      {"(plus:SF (plus:SF (reg:SF 50) #SF(1.0)) #SF(2.0))", kUnsafeMath,
       "(plus:SF (reg:SF 50) #SF(3.0))", false},
      {"(plus:V2DF (plus:V2DF (reg:V2DF 54) (reg:V2DF 55)) (reg:V2DF 56))", 0, ""},
      {"(plus:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // Symbolic values take the constant into their address.
  rtx sym = rd("(symbol_ref:SI (\"x\"))");
  // The expected value is built by add_constant_to_rtx itself and compared as text, so the case
  // ties the two functions together without fixing how the address is laid out.
  rtx r = simplify_binary_operation(PLUS, SImode, sym, get_const_int(8));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rtlText(r), rtlText(add_constant_to_rtx(sym, 8)));
  // Merging that would cost more than the plain sum gives nothing.
  rtx costly = rd("(plus:SI (mult:SI (reg:SI 40) (const_int 3)) (mult:SI (reg:SI 40) (const_int 5)))");
  // Both null and a rewrite are accepted here. When a rewrite does come back, its value is checked
  // and its shape is not: 3x + 5x has to equal 8x.
  rtx merged = simplifyOperation(costly);
  if (merged) expectSameValue(costly, merged, 0, "merged coefficients");
  // A base with a side effect is evaluated as often as written.
  rtx vol = rd("(plus:SI (mult:SI (mem/v:SI (reg:SI 40)) (const_int 3)) (mem/v:SI (reg:SI 40)))");
  rtx v = simplifyOperation(vol);
  EXPECT_TRUE(!v || v->code != MULT) << rtlText(v);
}

// x - x is not zero for a float that is infinite or a NaN, hence kFiniteMath. 0.0 - x differs from
// -x at x = 0.0, where the subtraction gives +0.0 and the negation -0.0. x - 0.0 is x in the
// default rounding, but rounding toward minus infinity turns 0.0 - 0.0 into -0.0, so kRoundingMath
// blocks that rule.
TEST_F(BinarySimplify, MinusRules) {
  // -1 - x is ~x because ~x equals -x - 1 in two's complement. Taking x & y away from x borrows
  // nothing, since those bits are all set in x, and so leaves x & ~y: with x = 12 and y = 10, 12 -
  // 8 is 4, and 12 & ~10 is 4 as well. Both operand orders of the and are listed, and both must
  // end in the same form. 1 minus a 0-or-1 comparison is the reversed comparison, ltu becoming
  // geu.
  const RuleCase cases[] = {
      {"(minus:SI (reg:SI 40) (reg:SI 40))", 0, "(const_int 0)"},
      {"(minus:SF (reg:SF 50) (reg:SF 50))", 0, ""},
      {"(minus:SF (reg:SF 50) (reg:SF 50))", kFiniteMath, "#SF(0.0)"},
      {"(minus:V2DF (reg:V2DF 54) (reg:V2DF 54))", 0, ""},
      {"(minus:SI (const_int 0) (reg:SI 40))", 0, "(neg:SI (reg:SI 40))"},
      {"(minus:SF #SF(0.0) (reg:SF 50))", 0, ""},
      {"(minus:SF #SF(0.0) (reg:SF 50))", kNoSignedZeros, "(neg:SF (reg:SF 50))"},
      {"(minus:SI (const_int -1) (reg:SI 40))", 0, "(not:SI (reg:SI 40))"},
      {"(minus:SF (reg:SF 50) #SF(0.0))", 0, "(reg:SF 50)"},
      {"(minus:SF (reg:SF 50) #SF(0.0))", kRoundingMath, ""},
      {"(minus:SI (mult:SI (reg:SI 40) (const_int 5)) (reg:SI 40))", 0,
       "(ashift:SI (reg:SI 40) (const_int 2))"},
      {"(minus:SI (reg:SI 40) (neg:SI (reg:SI 41)))", 0, "(plus:SI (reg:SI 40) (reg:SI 41))"},
      {"(minus:SI (neg:SI (reg:SI 40)) (const_int 7))", 0,
       "(minus:SI (const_int -7) (reg:SI 40))"},
      {"(minus:SI (reg:SI 40) (const_int 7))", 0, "(plus:SI (reg:SI 40) (const_int -7))"},
      {"(minus:SI (reg:SI 40) (and:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(and:SI (not:SI (reg:SI 41)) (reg:SI 40))"},
      {"(minus:SI (reg:SI 40) (and:SI (reg:SI 41) (reg:SI 40)))", 0,
       "(and:SI (not:SI (reg:SI 41)) (reg:SI 40))"},
      {"(minus:SI (const_int 1) (ltu:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(geu:SI (reg:SI 40) (reg:SI 41))"},
      {"(minus:SI (reg:SI 42) (mult:SI (neg:SI (reg:SI 40)) (reg:SI 41)))", 0,
       "(plus:SI (mult:SI (reg:SI 40) (reg:SI 41)) (reg:SI 42))"},
      {"(minus:SI (neg:SI (reg:SI 42)) (mult:SI (reg:SI 40) (reg:SI 41)))", 0,
       "(minus:SI (mult:SI (neg:SI (reg:SI 40)) (reg:SI 41)) (reg:SI 42))"},
      {"(minus:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", 0, "(reg:SI 40)"},
      {"(minus:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
}

TEST_F(BinarySimplify, MultRules) {
  // A power of two becomes a shift by its exponent: 8 is 2^3, so the count is 3. The lowest DI
  // constant has just bit 63 set, so as a multiplier modulo 2^64 it acts as 2^63 and gives a shift
  // by 63, although it prints as a negative number. Constants of nested integer products multiply
  // together, 3 * 5 into 15, which wraparound keeps correct.
  const RuleCase cases[] = {
      {"(mult:SI (reg:SI 40) (const_int -1))", 0, "(neg:SI (reg:SI 40))"},
      {"(mult:SI (reg:SI 40) (const_int 0))", 0, "(const_int 0)"},
      {"(mult:SF (reg:SF 50) #SF(0.0))", 0, ""},
      {"(mult:SF (reg:SF 50) #SF(0.0))", kFiniteMath | kNoSignedZeros, "#SF(0.0)"},
      {"(mult:SI (reg:SI 40) (const_int 1))", 0, "(reg:SI 40)"},
      {"(mult:SF (reg:SF 50) #SF(1.0))", 0, "(reg:SF 50)"},
      {"(mult:SF (reg:SF 50) #SF(1.0))", kSignalingNans, ""},
      {"(mult:SI (reg:SI 40) (const_int 8))", 0, "(ashift:SI (reg:SI 40) (const_int 3))"},
      {"(mult:DI (reg:DI 40) (const_int -9223372036854775808))", 0,
       "(ashift:DI (reg:DI 40) (const_int 63))"},
      {"(mult:SF (reg:SF 50) #SF(2.0))", 0, "(plus:SF (reg:SF 50) (reg:SF 50))"},
      {"(mult:SF (reg:SF 50) #SF(-1.0))", 0, "(neg:SF (reg:SF 50))"},
      {"(mult:SF (neg:SF (reg:SF 50)) (neg:SF (reg:SF 50)))", 0,
       "(mult:SF (reg:SF 50) (reg:SF 50))"},
      {"(mult:SF (abs:SF (reg:SF 50)) (abs:SF (reg:SF 50)))", 0,
       "(mult:SF (reg:SF 50) (reg:SF 50))"},
      {"(mult:SI (mult:SI (reg:SI 40) (const_int 3)) (const_int 5))", 0,
       "(mult:SI (reg:SI 40) (const_int 15))"},
      {"(mult:SI (mult:SI (reg:SI 40) (const_int 2)) (const_int 3))", 0,
       "(mult:SI (reg:SI 40) (const_int 6))"},
      // Double vectors are float modes: no reassociation without unsafe math.
      {"(mult:V2DF (mult:V2DF (reg:V2DF 54) (reg:V2DF 55)) (reg:V2DF 56))", 0, ""},
      {"(mult:SF (mult:SF (reg:SF 50) #SF(3.0)) #SF(5.0))", 0, ""},
      {"(mult:SF (mult:SF (reg:SF 50) #SF(3.0)) #SF(5.0))", kUnsafeMath,
       "(mult:SF (reg:SF 50) #SF(15.0))", false},
  };
  runCases(cases, std::size(cases));
  // A TI multiplier of 2^64 or more is a shift past the low word.
  rtx x = rd("(reg:TI 40)");
  // The constant is given as a low word of 0 and a high word of 4. Its value is 4 * 2^64 = 2^66,
  // so the shift count is 64 + 2 = 66. A search for the set bit that looked at the low word alone
  // would find nothing.
  rtx r = simplify_binary_operation(MULT, TImode, x, immed_double_const(0, 4, TImode));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rtlText(r), rtlText(new_rtx_ee(ASHIFT, TImode, x, get_const_int(66))));
  // The value is checked as well as the text, against the unsimplified product built from the same
  // x and the same constant.
  expectSameValue(new_rtx_ee(MULT, TImode, x, immed_double_const(0, 4, TImode)), r, 0, "TI mult");
}

// 0.0 / x is a NaN at x = 0.0 and -0.0 for a negative x, so the fold needs both flags, as it does
// for multiplication. Turning a division by 4.0 into a multiplication by 0.25 is allowed under
// kUnsafeMath.
TEST_F(BinarySimplify, DivisionRules) {
  // Unsigned division and remainder by 16 become a shift by 4 and a mask of 15: for 37 they give 2
  // and 5. The signed division by 16 closes the table because a plain arithmetic shift would be
  // wrong for it: -1 / 16 truncates to 0, while -1 >> 4 is -1. A remainder by 1 or -1 is zero for
  // every dividend.
  const RuleCase cases[] = {
      {"(div:SF #SF(0.0) (reg:SF 50))", 0, ""},
      {"(div:SF #SF(0.0) (reg:SF 50))", kFiniteMath | kNoSignedZeros, "#SF(0.0)", false},
      {"(div:SF (reg:SF 50) #SF(1.0))", 0, "(reg:SF 50)"},
      {"(div:SF (reg:SF 50) #SF(-1.0))", 0, "(neg:SF (reg:SF 50))"},
      {"(div:SF (reg:SF 50) #SF(4.0))", 0, ""},
      {"(div:SF (reg:SF 50) #SF(4.0))", kUnsafeMath, "(mult:SF (reg:SF 50) #SF(0.25))"},
      // Float vectors keep the NaN of 0/0.
      {"(div:V4SF (const_vector:V4SF [#SF(0.0) #SF(0.0) #SF(0.0) #SF(0.0)]) (reg:V4SF 50))", 0, ""},
      {"(div:SI (const_int 0) (reg:SI 40))", 0, "(const_int 0)"},
      {"(udiv:SI (const_int 0) (reg:SI 40))", 0, "(const_int 0)"},
      {"(div:SI (reg:SI 40) (const_int 1))", 0, "(reg:SI 40)"},
      {"(div:SI (reg:SI 40) (const_int -1))", 0, "(neg:SI (reg:SI 40))"},
      {"(udiv:SI (reg:SI 40) (const_int 1))", 0, "(reg:SI 40)"},
      {"(udiv:SI (reg:SI 40) (const_int 16))", 0, "(lshiftrt:SI (reg:SI 40) (const_int 4))"},
      {"(mod:SI (reg:SI 40) (const_int 1))", 0, "(const_int 0)"},
      {"(mod:SI (reg:SI 40) (const_int -1))", 0, "(const_int 0)"},
      {"(umod:SI (reg:SI 40) (const_int 1))", 0, "(const_int 0)"},
      {"(umod:SI (reg:SI 40) (const_int 16))", 0, "(and:SI (reg:SI 40) (const_int 15))"},
      {"(div:SI (reg:SI 40) (const_int 16))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // Side effects are kept: 0 / volatile, volatile mod 1.
  rtx vol = rd("(mem/v:SI (reg:SI 40))");
  rtx a = simplify_binary_operation(UDIV, SImode, const0_rtx(), vol);
  ASSERT_NE(a, nullptr);
  // An and with zero has the value 0 whatever its operand holds, yet it still contains the
  // volatile read. A bare zero constant would have the same value and lose the read.
  EXPECT_EQ(rtlText(a), rtlText(new_rtx_ee(AND, SImode, vol, const0_rtx())));
  rtx b = simplify_binary_operation(MOD, SImode, vol, const1_rtx());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(rtlText(b), rtlText(new_rtx_ee(AND, SImode, vol, const0_rtx())));
}

// Shift counts may have another mode than the value shifted, as in the DI rows with an SI count.
// All ones stays all ones under an arithmetic right shift, which copies the sign bit in, and under
// a rotate, so the count does not matter there.
TEST_F(BinarySimplify, ShiftAndMinMaxRules) {
  // A minimum or maximum folds when the constant is the end of the mode's range. Signedness
  // decides which end that is: -1 is the largest unsigned SI value, so umax gives -1, while smax
  // needs 2147483647 for the same effect. Nested maxima keep the larger constant, 7 out of 3 and
  // 7.
  const RuleCase cases[] = {
      {"(ashift:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(lshiftrt:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(ashift:SI (const_int 0) (reg:SI 40))", 0, "(const_int 0)"},
      {"(rotate:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(ashiftrt:SI (const_int 0) (reg:SI 40))", 0, "(const_int 0)"},
      {"(ashiftrt:DI (const_int -1) (reg:SI 40))", 0, "(const_int -1)"},
      {"(rotatert:DI (const_int -1) (reg:SI 40))", 0, "(const_int -1)"},
      {"(ashift:SI (reg:SI 40) (reg:SI 41))", 0, ""},
      {"(smin:DI (reg:DI 40) (const_int -9223372036854775808))", 0,
       "(const_int -9223372036854775808)"},
      {"(smax:SI (reg:SI 40) (const_int 2147483647))", 0, "(const_int 2147483647)"},
      {"(umin:SI (reg:SI 40) (const_int 0))", 0, "(const_int 0)"},
      {"(umax:SI (reg:SI 40) (const_int -1))", 0, "(const_int -1)"},
      {"(smin:SI (reg:SI 40) (reg:SI 40))", 0, "(reg:SI 40)"},
      {"(umax:SI (umax:SI (reg:SI 40) (const_int 3)) (const_int 7))", 0,
       "(umax:SI (reg:SI 40) (const_int 7))"},
      {"(smax:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // A shift of zero by a volatile count keeps the count.
  EXPECT_EQ(simplify_binary_operation(ASHIFT, SImode, const0_rtx(), rd("(mem/v:SI (reg:SI 40))")),
            nullptr);
}

// The xor rows rest on looking just at the bits where the mask operand is one. There x ^ y equals
// ~x when y is the mask, so (x ^ y) & y is ~x & y; a not around the xor cancels that inversion and
// leaves a plain and. Each form is tried with either register as the mask.
TEST_F(BinarySimplify, AndRules) {
  // (x | 12) & 10 splits by bit: bit 3 is in both constants and always set, giving 8; bit 2 is
  // masked away; bit 1 still comes from x, giving x & 2. Under a mask of 255 a sum depends on bits
  // 0 to 7 of its operands alone, because carries move upward. So adding 256 disappears, and so do
  // an inner mask of 4095 and an inner ior with 256.
  const RuleCase cases[] = {
      {"(and:SI (reg:SI 40) (const_int 0))", 0, "(const_int 0)"},
      {"(and:SI (zero_extend:SI (reg:QI 40)) (const_int 255))", 0, "(zero_extend:SI (reg:QI 40))"},
      {"(and:SI (zero_extend:SI (reg:QI 40)) (const_int 256))", 0, "(const_int 0)"},
      {"(and:SI (reg:SI 40) (reg:SI 40))", 0, "(reg:SI 40)"},
      {"(and:SI (not:SI (reg:SI 40)) (reg:SI 40))", 0, "(const_int 0)"},
      {"(and:SI (sign_extend:SI (reg:QI 40)) (const_int 15))", 0,
       "(zero_extend:SI (and:QI (reg:QI 40) (const_int 15)))"},
      {"(and:SI (ior:SI (reg:SI 40) (const_int 12)) (const_int 10))", 0,
       "(ior:SI (and:SI (reg:SI 40) (const_int 2)) (const_int 8))"},
      {"(and:SI (xor:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", 0,
       "(and:SI (not:SI (reg:SI 40)) (reg:SI 41))"},
      {"(and:SI (xor:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40))", 0,
       "(and:SI (not:SI (reg:SI 41)) (reg:SI 40))"},
      {"(and:SI (not:SI (xor:SI (reg:SI 40) (reg:SI 41))) (reg:SI 40))", 0,
       "(and:SI (reg:SI 41) (reg:SI 40))"},
      {"(and:SI (not:SI (xor:SI (reg:SI 40) (reg:SI 41))) (reg:SI 41))", 0,
       "(and:SI (reg:SI 40) (reg:SI 41))"},
      {"(and:SI (ior:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", 0, "(reg:SI 41)"},
      {"(and:SI (plus:SI (reg:SI 40) (const_int 256)) (const_int 255))", 0,
       "(and:SI (reg:SI 40) (const_int 255))"},
      {"(and:SI (plus:SI (and:SI (reg:SI 40) (const_int 4095)) (reg:SI 41)) (const_int 255))", 0,
       "(and:SI (plus:SI (reg:SI 40) (reg:SI 41)) (const_int 255))"},
      {"(and:SI (minus:SI (ior:SI (reg:SI 40) (const_int 256)) (reg:SI 41)) (const_int 255))", 0,
       "(and:SI (minus:SI (reg:SI 40) (reg:SI 41)) (const_int 255))"},
      {"(and:SI (and:SI (reg:SI 40) (const_int 12)) (const_int 10))", 0,
       "(and:SI (reg:SI 40) (const_int 8))"},
      {"(and:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // x and (~x | y): only the very same x.
  rtx x = rd("(reg:SI 40)"), y = rd("(reg:SI 41)");
  // Where x is one, ~x is zero and y alone decides, so x & (~x | y) is x & y: with x = 12 and y =
  // 10, both give 8. The tree is built in code so that the x under the not and the outer operand
  // are one and the same node.
  rtx inner = new_rtx_ee(IOR, SImode, new_rtx_e(NOT, SImode, x), y);
  rtx r = simplify_binary_operation(AND, SImode, x, inner);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rtlText(r), rtlText(new_rtx_ee(AND, SImode, x, y)));
  expectSameValue(new_rtx_ee(AND, SImode, x, inner), r, 0, "and of ior of not");
  // With the operands swapped the result must have the same form, x first and y second.
  rtx r2 = simplify_binary_operation(AND, SImode, inner, x);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(rtlText(r2), rtlText(new_rtx_ee(AND, SImode, x, y)));
  // A condition-code value is not its own and.
  EXPECT_EQ(simplify_binary_operation(AND, CCmode, rd("(reg:CC 40)"), rd("(reg:CC 40)")), nullptr);
}

// A left and a right shift of one value form a rotate when their counts add up to the mode width:
// 8 + 24 = 32 for SI, and 3 + 5 = 8 for QI. The subreg at byte 0 qualifies because the low byte of
// x << 3 depends on the low byte of x alone. At byte 1 the shift pulls in three bits from byte 0,
// so it is no rotate of byte 1.
TEST_F(BinarySimplify, IorRules) {
  // Bits that the constant sets need no mask: in (x & 15) | 12 bits 2 and 3 are one anyway, so the
  // mask shrinks to 3. In QI, 15 and -16 together cover all eight bits, so the mask goes away
  // completely. The row with a sum under a shift by 8 must not move its constant inside: 1 << 8 is
  // 256, a bit that x << 8 may already have set.
  const RuleCase cases[] = {
      {"(ior:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(ior:SI (reg:SI 40) (const_int -1))", 0, "(const_int -1)"},
      {"(ior:SI (reg:SI 40) (reg:SI 40))", 0, "(reg:SI 40)"},
      {"(ior:SI (not:SI (reg:SI 40)) (reg:SI 40))", 0, "(const_int -1)"},
      {"(ior:SI (zero_extend:SI (reg:QI 40)) (const_int 255))", 0, "(const_int 255)"},
      {"(ior:SI (and:SI (reg:SI 40) (const_int 3)) (const_int 7))", 0, "(const_int 7)"},
      {"(ior:QI (and:QI (reg:QI 40) (const_int 15)) (const_int -16))", 0,
       "(ior:QI (reg:QI 40) (const_int -16))"},
      {"(ior:SI (and:SI (reg:SI 40) (const_int 15)) (const_int 12))", 0,
       "(ior:SI (and:SI (reg:SI 40) (const_int 3)) (const_int 12))"},
      {"(ior:SI (and:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40))", 0, "(reg:SI 40)"},
      {"(ior:SI (ashift:SI (reg:SI 40) (const_int 8)) (lshiftrt:SI (reg:SI 40) (const_int 24)))", 0,
       "(rotate:SI (reg:SI 40) (const_int 8))"},
      {"(ior:SI (lshiftrt:SI (reg:SI 40) (const_int 24)) (ashift:SI (reg:SI 40) (const_int 8)))", 0,
       "(rotate:SI (reg:SI 40) (const_int 8))"},
      {"(ior:SI (ashift:SI (reg:SI 40) (const_int 8)) (lshiftrt:SI (reg:SI 41) (const_int 24)))", 0,
       ""},
      {"(ior:QI (subreg:QI (ashift:SI (reg:SI 40) (const_int 3)) 0) (lshiftrt:QI (subreg:QI (reg:SI 40) 0) (const_int 5)))",
       0, "(rotate:QI (subreg:QI (reg:SI 40) 0) (const_int 3))"},
      // Not the low part: the bits of the shifted value differ.
      {"(ior:QI (subreg:QI (ashift:SI (reg:SI 40) (const_int 3)) 1) (lshiftrt:QI (subreg:QI (reg:SI 40) 1) (const_int 5)))",
       0, ""},
      {"(ior:SI (ashiftrt:SI (plus:SI (ashift:SI (reg:SI 40) (const_int 8)) (const_int 5)) (const_int 8)) (const_int 1))",
       0, ""},
      {"(ior:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // A shifted constant that fits beside the sum's known bits joins the sum.
  rtx sum = rd("(plus:SI (and:SI (reg:SI 40) (const_int 255)) (const_int 1))");
  // The sum lies between 1 and 256, and 64 moved under the shift is 64 << 4 = 1024, a bit the sum
  // cannot have set. Adding it therefore acts as an ior: for x = 255, (256 >> 4) | 64 is 80, and
  // (256 + 1024) >> 4 is 80 too.
  rtx x = new_rtx_ee(IOR, SImode, new_rtx_ee(ASHIFTRT, SImode, sum, get_const_int(4)), get_const_int(64));
  rtx y = simplifyOperation(x);
  ASSERT_NE(y, nullptr);
  // An outer shift shows that the ior has moved inside. How the constant is joined to the sum is
  // left open, and the value check covers it.
  EXPECT_EQ(y->code, ASHIFTRT) << rtlText(y);
  expectSameValue(x, y, 0, rtlText(x));
  // Moving the constant into the sign bit would change the shifted sign.
  rtx top = new_rtx_ee(IOR, SImode, new_rtx_ee(ASHIFTRT, SImode, sum, get_const_int(31)), get_const_int(1));
  // The sum is positive and below 2^31, so the original is 0 | 1 = 1. With 1 << 31 added inside,
  // the arithmetic shift would copy the new sign bit down and give -1. Null is accepted, and a
  // rewrite has to keep the value 1.
  rtx z = simplifyOperation(top);
  if (z) expectSameValue(top, z, 0, rtlText(top));
}

// Two nots cancel through an xor, and a single not moves to the outside whichever operand carried
// it. When it came from the second operand, the operands of the inner xor change places.
TEST_F(BinarySimplify, XorRules) {
  // Flipping the sign bit and adding it are the same operation, and the rules use this both ways:
  // a lone xor becomes a plus, while a plus under another xor folds into that constant, 3 with bit
  // 31 set being -2147483645. The masks 240 and 15 share no bit, so their xor is an ior. A logical
  // shift by 31 leaves the sign as 0 or 1, and inverting that asks whether x >= 0.
  const RuleCase cases[] = {
      {"(xor:SI (reg:SI 40) (const_int 0))", 0, "(reg:SI 40)"},
      {"(xor:SI (reg:SI 40) (const_int -1))", 0, "(not:SI (reg:SI 40))"},
      {"(xor:SI (reg:SI 40) (reg:SI 40))", 0, "(const_int 0)"},
      {"(xor:SI (reg:SI 40) (const_int -2147483648))", 0,
       "(plus:SI (reg:SI 40) (const_int -2147483648))"},
      {"(xor:SI (plus:SI (reg:SI 40) (const_int -2147483648)) (const_int 3))", 0,
       "(xor:SI (reg:SI 40) (const_int -2147483645))"},
      {"(xor:SI (and:SI (reg:SI 40) (const_int 240)) (and:SI (reg:SI 41) (const_int 15)))", 0,
       "(ior:SI (and:SI (reg:SI 40) (const_int 240)) (and:SI (reg:SI 41) (const_int 15)))"},
      {"(xor:SI (not:SI (reg:SI 40)) (not:SI (reg:SI 41)))", 0, "(xor:SI (reg:SI 40) (reg:SI 41))"},
      {"(xor:SI (not:SI (reg:SI 40)) (reg:SI 41))", 0, "(not:SI (xor:SI (reg:SI 40) (reg:SI 41)))"},
      {"(xor:SI (reg:SI 40) (not:SI (reg:SI 41)))", 0, "(not:SI (xor:SI (reg:SI 41) (reg:SI 40)))"},
      {"(xor:SI (and:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", 0,
       "(and:SI (not:SI (reg:SI 40)) (reg:SI 41))"},
      {"(xor:SI (and:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40))", 0,
       "(and:SI (not:SI (reg:SI 41)) (reg:SI 40))"},
      {"(xor:SI (lt:SI (reg:SI 40) (reg:SI 41)) (const_int 1))", 0,
       "(ge:SI (reg:SI 40) (reg:SI 41))"},
      {"(xor:SI (lshiftrt:SI (reg:SI 40) (const_int 31)) (const_int 1))", 0,
       "(ge:SI (reg:SI 40) (const_int 0))"},
      {"(xor:SI (xor:SI (reg:SI 40) (const_int 5)) (const_int 3))", 0,
       "(xor:SI (reg:SI 40) (const_int 6))"},
      {"(xor:SI (reg:SI 40) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // A condition-code value is left alone.
  EXPECT_EQ(simplify_binary_operation(XOR, CCmode, rd("(reg:CC 40)"), rd("(reg:CC 40)")), nullptr);
}

TEST_F(BinarySimplify, CompareAndSaturatingCodes) {
  rtx r = rd("(reg:SI 40)");
  // The pair (x > 0, x < 0) compares in the same way as x does with zero: 5 gives 1 against 0, -5
  // gives 0 against 1, and 0 gives 0 against 0. The compare can therefore be replaced by the
  // register itself, and the very same node is expected back.
  rtx gt = new_rtx_ee(GT, SImode, r, const0_rtx()), lt = new_rtx_ee(LT, SImode, r, const0_rtx());
  EXPECT_EQ(simplify_binary_operation(COMPARE, CCmode, gt, lt), r);
  rtx gtu = new_rtx_ee(GTU, SImode, r, const0_rtx()), ltu = new_rtx_ee(LTU, SImode, r, const0_rtx());
  EXPECT_EQ(simplify_binary_operation(COMPARE, CCmode, gtu, ltu), r);
  // Both halves have to agree in signedness and test the same register; a signed gt beside an
  // unsigned ltu, or a second register in the lt, gives null.
  EXPECT_EQ(simplify_binary_operation(COMPARE, CCmode, gt, ltu), nullptr);
  EXPECT_EQ(simplify_binary_operation(COMPARE, CCmode, gt, new_rtx_ee(LT, SImode, rd("(reg:SI 41)"),
                                                                       const0_rtx())),
            nullptr);
  // Saturating operations clamp instead of wrapping, so the identities used for plain plus, minus
  // and mult do not carry over to them. Two different registers must give null for each of these
  // codes.
  for (rtx_code code : {SS_PLUS, US_PLUS, SS_MINUS, US_MINUS, SS_MULT, US_MULT, SS_DIV, US_DIV})
    EXPECT_EQ(simplify_binary_operation(code, SImode, r, rd("(reg:SI 41)")), nullptr)
        << GET_RTX_NAME(code);
}

// The chain flattens nested plus, minus, neg and not into signed terms, cancels opposite ones and
// adds up the constants. For 5 - (3 - x) the terms are 5, -3 and +x, giving x + 2. A not enters as
// -x - 1, which is why ~x + 1 + x comes to 0.
TEST_F(BinarySimplify, PlusMinusChains) {
  const RuleCase cases[] = {
      {"(plus:SI (plus:SI (reg:SI 40) (const_int 3)) (const_int -1))", 0,
       "(plus:SI (reg:SI 40) (const_int 2))"},
      {"(minus:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", 0, "(reg:SI 40)"},
      {"(plus:SI (plus:SI (not:SI (reg:SI 40)) (const_int 1)) (reg:SI 40))", 0, "(const_int 0)"},
      {"(minus:SI (const_int 5) (minus:SI (const_int 3) (reg:SI 40)))", 0,
       "(plus:SI (reg:SI 40) (const_int 2))"},
      {"(minus:SI (minus:SI (reg:SI 40) (reg:SI 41)) (minus:SI (reg:SI 40) (reg:SI 42)))", 0,
       "(minus:SI (reg:SI 42) (reg:SI 41))"},
      {"(plus:SI (minus:SI (reg:SI 40) (const_int 7)) (minus:SI (const_int 7) (reg:SI 40)))", 0,
       "(const_int 0)"},
      {"(plus:SI (neg:SI (plus:SI (reg:SI 40) (reg:SI 41))) (reg:SI 41))", 0,
       "(neg:SI (reg:SI 40))"},
      // Flattening appends the second operand, so sorting moves it: the chain
      // counts as canonical and is rebuilt.
      {"(plus:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 42))", 0,
       "(plus:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 42))"},
      // Nothing moves and nothing combines: nothing.
      {"(plus:SI (plus:SI (reg:SI 40) (reg:SI 42)) (reg:SI 41))", 0, ""},
  };
  runCases(cases, std::size(cases));
  // Eight registers and one more plus exceed the chain.
  rtx sum = rd("(reg:SI 40)");
  // The loop adds registers 41 to 47 to register 40, all different, so no two terms cancel and the
  // chain fills up to its limit.
  for (uint32_t r = 41; r < 48; ++r) sum = new_rtx_ee(PLUS, SImode, sum, make_raw_reg(SImode, r));
  // A chain that is too long is given up as a whole with null; no partly combined sum comes back.
  EXPECT_EQ(simplify_plus_minus_chain(PLUS, SImode, sum, get_const_int(1)), nullptr);
  // The limit holds even where terms would cancel: register 40 is added once more and then
  // subtracted again, and the answer is still null.
  EXPECT_EQ(simplify_plus_minus_chain(MINUS, SImode, new_rtx_ee(PLUS, SImode, sum, rd("(reg:SI 40)")),
                                      rd("(reg:SI 40)")),
            nullptr);
  // Two entries fold only constants.
  EXPECT_EQ(simplify_plus_minus_chain(MINUS, SImode, get_const_int(5), get_const_int(7)),
            get_const_int(-2));
  // Two registers leave nothing to fold, so a plain sum gives null.
  EXPECT_EQ(simplify_plus_minus_chain(PLUS, SImode, rd("(reg:SI 40)"), rd("(reg:SI 41)")), nullptr);
  // The order of the chain: constants last, registers by number.
  EXPECT_TRUE(plus_minus_operand_order(get_const_int(1), rd("(reg:SI 40)")));
  // True means that the first argument belongs after the second, so a caller that sorts by it has
  // to move the pair. Asking with the arguments reversed gives false for the same two registers.
  EXPECT_TRUE(plus_minus_operand_order(rd("(reg:SI 41)"), rd("(reg:SI 40)")));
  EXPECT_FALSE(plus_minus_operand_order(rd("(reg:SI 40)"), rd("(reg:SI 41)")));
  EXPECT_TRUE(is_plus_minus_form(rd("(minus:SI (reg:SI 40) (reg:SI 41))")));
  EXPECT_FALSE(is_plus_minus_form(rd("(mult:SI (reg:SI 40) (reg:SI 41))")));
  rtx sym = rd("(symbol_ref:SI (\"x\"))");
  // A const wrapper counts as a chain when it holds a plus with a constant integer as its second
  // operand. With a register in that place it must be rejected.
  EXPECT_TRUE(is_plus_minus_form(new_rtx_e(CONST, SImode, new_rtx_ee(PLUS, SImode, sym, get_const_int(4)))));
  EXPECT_FALSE(is_plus_minus_form(new_rtx_e(CONST, SImode, new_rtx_ee(PLUS, SImode, sym, rd("(reg:SI 40)")))));
}

TEST_F(BinarySimplify, Reassociation) {
  rtx x = rd("(reg:SI 40)"), y = rd("(reg:SI 41)");
  // Two operations of the code: one left-leaning chain.
  rtx a = new_rtx_ee(AND, SImode, x, get_const_int(12));
  rtx b = new_rtx_ee(AND, SImode, y, get_const_int(10));
  // The four operands regroup as (x & y) & (12 & 10), which is (x & y) & 8. The test asks for a
  // result and for its value, and leaves the exact tree open.
  rtx r = simplify_reassociate_binary(AND, SImode, a, b);
  ASSERT_NE(r, nullptr);
  expectSameValue(new_rtx_ee(AND, SImode, a, b), r, 0, "and of ands");
  // A constant moves outward past a register.
  rtx c = new_rtx_ee(IOR, SImode, x, get_const_int(1));
  // (x | 1) | y has to become (x | y) | 1. With the constant outermost, a later constant can fold
  // with it directly.
  rtx r2 = simplify_reassociate_binary(IOR, SImode, c, y);
  ASSERT_NE(r2, nullptr);
  // The constant is compared by address, which relies on get_const_int handing out one shared node
  // for each value.
  EXPECT_EQ(XEXP(r2, 1), get_const_int(1)) << rtlText(r2);
  expectSameValue(new_rtx_ee(IOR, SImode, c, y), r2, 0, "ior reassociated");
  // Nothing to bring together: nothing.
  EXPECT_EQ(simplify_reassociate_binary(XOR, SImode, x, y), nullptr);
}

TEST_F(BinarySimplify, VectorSelectAndConcat) {
  rtx v = rd("(const_vector:V4SF [#SF(1.0) #SF(2.0) #SF(3.0) #SF(4.0)])");
  // Builds the selector of a vec_select: a parallel without a mode, holding one constant integer
  // per chosen element in the order given.
  auto sel = [&](std::initializer_list<int> idx) {
    rtx_vector p = alloc_rtx_vector(int(idx.size()));
    int k = 0;
    for (int i : idx) RTVEC_ELT(p, k++) = get_const_int(i);
    return new_rtx_E(PARALLEL, VOIDmode, p);
  };
  // A scalar select from a constant vector must return the element node itself, here the third
  // one, 3.0, since indices start at 0.
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, v, sel({2})), XVECEXP(v, 0, 2));
  // A selector past the vector gives nothing rather than reading past it.
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, v, sel({7})), nullptr);
  // The result follows the order of the selector and not that of the vector: indices 3 and 0 pick
  // 4.0 and then 1.0.
  rtx swapped = simplify_binary_operation(VEC_SELECT, V2SFmode, v, sel({3, 0}));
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(rtlText(swapped), rtlText(rd("(const_vector:V2SF [#SF(4.0) #SF(1.0)])")));
  // Through a concat of registers.
  rtx a = rd("(reg:V2SF 50)"), b = rd("(reg:V2SF 51)");
  // Elements 0 and 1 of this concat are those of a, and elements 2 and 3 are those of b. The
  // selects below are traced through this layout.
  rtx cat = new_rtx_ee(VEC_CONCAT, V4SFmode, a, b);
  // One selector of a vector result counts in result-sized parts.
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, V2SFmode, cat, sel({1})), b);
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, V2SFmode, cat, sel({0})), a);
  // For a scalar result the same index 1 means the second element, which lies inside a. Neither
  // operand of the concat is that element by itself, so there is nothing to return.
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, cat, sel({1})), nullptr);
  rtx s0 = rd("(reg:SF 50)"), s1 = rd("(reg:SF 51)");
  rtx pairCat = new_rtx_ee(VEC_CONCAT, V2SFmode, s0, s1);
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, pairCat, sel({1})), s1);
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, pairCat, sel({0})), s0);
  // A select of a select: one select of the inner operand.
  rtx inner = new_rtx_ee(VEC_SELECT, V2SFmode, cat, sel({3, 1}));
  // Index 0 of the inner select stands for element 3 of the concat. The first operand covers two
  // elements, so this is element 3 - 2 = 1 of b, and both the inner select and the concat drop
  // out.
  rtx twice = simplify_binary_operation(VEC_SELECT, SFmode, inner, sel({0}));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(rtlText(twice), rtlText(new_rtx_ee(VEC_SELECT, SFmode, b, sel({1}))));
  // A select of a scalar part is that part.
  rtx scalarInner = new_rtx_ee(VEC_SELECT, V2SFmode, pairCat, sel({1, 0}));
  // Index 0 of the inner select maps to element 1 of the pair, which is the scalar s1 as a whole,
  // so no select remains.
  EXPECT_EQ(simplify_binary_operation(VEC_SELECT, SFmode, scalarInner, sel({0})), s1);
  // vec_concat of constants.
  rtx c2 = simplify_binary_operation(VEC_CONCAT, V2SFmode, real(1.0, SFmode), real(2.0, SFmode));
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(rtlText(c2), rtlText(rd("(const_vector:V2SF [#SF(1.0) #SF(2.0)])")));
  // Vector operands are flattened into one constant of four elements, those of the first operand
  // leading. Registers have no known elements, so the same concat of a and b gives null further
  // down.
  rtx c4 = simplify_binary_operation(VEC_CONCAT, V4SFmode, rd("(const_vector:V2SF [#SF(1.0) #SF(2.0)])"),
                                     rd("(const_vector:V2SF [#SF(3.0) #SF(4.0)])"));
  ASSERT_NE(c4, nullptr);
  EXPECT_EQ(rtlText(c4), rtlText(v));
  EXPECT_EQ(simplify_binary_operation(VEC_CONCAT, V4SFmode, a, b), nullptr);
}

// A malformed expression has to stop with an internal failure that names the function and the line
// of the broken check. Returning null would not do, because null means that a valid expression has
// no simpler form.
TEST_F(BinarySimplify, InternalFailuresReportTheirLines) {
  rtx v4 = rd("(reg:V4SF 50)"), s = rd("(reg:SF 50)");
  rtx one = new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(1, get_const_int(0)));
  rtx two = new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(2, get_const_int(0), get_const_int(1)));
  rtx notInt = new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(1, s));
  rtx cv = rd("(const_vector:V4SF [#SF(1.0) #SF(2.0) #SF(3.0) #SF(4.0)])");
  // This inner select has a plain integer where a parallel belongs. The fault is found when an
  // outer select tries to look through it, so the node has to be built directly and passed as an
  // operand.
  rtx badSel = new_rtx_ee(VEC_SELECT, V2SFmode, v4, get_const_int(0));
  // A row holds the expected place of the failure and then the arguments of the call. The checks
  // run in sequence, so a row has to satisfy the earlier ones to reach its own: for a scalar
  // select these are a vector operand, a matching element mode, a parallel as selector, a single
  // index and a constant index. A new row needs operands that are valid up to the check it is
  // meant for.
  struct Case {
    int line;
    const char* function;
    rtx_code code;
    machine_mode mode;
    rtx a, b;
  } cases[] = {
      {1508, "simplify_binary_operation", LT, SImode, s, s},
      {1509, "simplify_binary_operation", EQ, SImode, s, s},
      {2882, "simplify_binary_operation_1", DP3, SFmode, v4, v4},
      {2882, "simplify_binary_operation_1", UPLUS, SImode, rd("(reg:SI 40)"), rd("(reg:SI 41)")},
      {2673, "simplify_binary_operation_1", VEC_SELECT, SFmode, s, one},
      {2674, "simplify_binary_operation_1", VEC_SELECT, SImode, v4, one},
      {2675, "simplify_binary_operation_1", VEC_SELECT, SFmode, v4, get_const_int(0)},
      {2676, "simplify_binary_operation_1", VEC_SELECT, SFmode, v4, two},
      {2677, "simplify_binary_operation_1", VEC_SELECT, SFmode, v4, notInt},
      {2704, "simplify_binary_operation_1", VEC_SELECT, SFmode, badSel, one},
      {2705, "simplify_binary_operation_1", VEC_SELECT, SFmode,
       new_rtx_ee(VEC_SELECT, V2SFmode, v4, two),
       new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(1, get_const_int(5)))},
      {2739, "simplify_binary_operation_1", VEC_SELECT, SFmode,
       new_rtx_ee(VEC_SELECT, V2SFmode, new_rtx_ee(VEC_CONCAT, V4SFmode, rd("(reg:V2SF 50)"), s), two),
       one},
      {2764, "simplify_binary_operation_1", VEC_SELECT, V2SFmode, s, two},
      {2766, "simplify_binary_operation_1", VEC_SELECT, V2SImode, v4, two},
      {2767, "simplify_binary_operation_1", VEC_SELECT, V2SFmode, v4, get_const_int(0)},
      {2776, "simplify_binary_operation_1", VEC_SELECT, V2SFmode, cv, one},
      {2781, "simplify_binary_operation_1", VEC_SELECT, V2SFmode, cv,
       new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(2, s, s))},
      {2826, "simplify_binary_operation_1", VEC_CONCAT, SFmode, s, s},
      {2828, "simplify_binary_operation_1", VEC_CONCAT, V4SFmode, s, s},
      {2832, "simplify_binary_operation_1", VEC_CONCAT, V4SFmode, rd("(reg:V2SI 40)"), rd("(reg:V2SF 50)")},
      {2834, "simplify_binary_operation_1", VEC_CONCAT, V2SFmode, rd("(reg:SI 40)"), s},
      {2838, "simplify_binary_operation_1", VEC_CONCAT, V4SFmode, rd("(reg:V2SF 50)"), rd("(reg:V2SI 40)")},
      {2840, "simplify_binary_operation_1", VEC_CONCAT, V2SFmode, s, rd("(reg:SI 40)")},
      {2910, "simplify_const_binary_operation", PLUS, V4SImode,
       rd("(const_vector:V2SI [(const_int 1) (const_int 2)])"),
       rd("(const_vector:V4SI [(const_int 1) (const_int 2) (const_int 3) (const_int 4)])")},
      {2911, "simplify_const_binary_operation", PLUS, V4SImode,
       rd("(const_vector:V4SI [(const_int 1) (const_int 2) (const_int 3) (const_int 4)])"),
       rd("(const_vector:V2SI [(const_int 1) (const_int 2)])")},
      {2952, "simplify_const_binary_operation", VEC_CONCAT, V4SFmode, real(1.0, SFmode), real(2.0, SFmode)},
      {3391, "simplify_const_binary_operation", DP3, SImode, get_const_int(1), get_const_int(2)},
  };
  for (const Case& c : cases) {
    // The result of the call is dropped, since the text of the failure is what the test reads.
    const std::string err =
        internalFailure([&] { simplify_binary_operation(c.code, c.mode, c.a, c.b); });
    // The function and the line are looked up separately, so the rest of the message may change
    // freely. The row's line is printed on a mismatch, because all rows share this one assertion.
    EXPECT_NE(err.find(c.function), std::string::npos) << c.line << ": " << err;
    EXPECT_NE(err.find(":" + std::to_string(c.line)), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qmtest
