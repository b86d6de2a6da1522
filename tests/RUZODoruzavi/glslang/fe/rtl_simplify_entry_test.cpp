// The simplifier's entry points: dispatch by class, canonical operand order
// in the wrappers, the subreg wrapper's refusals, the constant-pool
// look-through and replace-and-simplify, each result checked against the
// reference evaluator.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Checks the simplifier's public calls on small hand-written rtx. Inputs come from rd(), which
// parses text, and results are compared in one of two ways: by pointer where sharing or "nothing
// changed" matters, and by printed text where a new node is expected. expectSameValue() adds a
// check of meaning by running both forms through the evaluator on the same register values. Null
// from simplify_rtx_by_class() means no simplification, while the wrappers build a node instead,
// except for subregs that may not exist.
class RtlSimplifyEntry : public TargetTest {
 protected:
  rtx rd(const std::string& text) {
    rtx x = readRtl(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
  }
  // x and y agree on seeded random values of registers 40 to 43.
  void expectSameValue(rtx x, rtx y) {
    // The fixed seed repeats the same values on every run. Two 64-bit draws fill the 128 bits of a
    // register, so wide modes also see varied upper halves.
    std::mt19937_64 rng(105);
    RtlEvaluator ev;
    const machine_mode m = GET_MODE(x);
    for (int i = 0; i < 200; ++i) {
      for (uint32_t r = 40; r < 44; ++r) ev.setReg(r, (u128(rng()) << 64) | rng());
      const rtl_value a = ev.eval(x, m), b = ev.eval(y, m);
      // Definedness is compared as well as value. An ASSERT here leaves only this helper, not the
      // test that called it.
      ASSERT_EQ(a.defined, b.defined) << rtlText(x) << " / " << rtlText(y);
      ASSERT_TRUE(sameValue(a, b, m)) << rtlText(x) << " / " << rtlText(y);
    }
  }
};

TEST_F(RtlSimplifyEntry, DispatchPutsCommutativeOperandsInOrder) {
  // The expected results show the order: a constant goes last, a compound operand goes before a
  // plain register, and a minus goes before a neg. Codes such as minus and lt must stay put, since
  // 4 - r40 is not r40 - 4.
  struct Case {
    const char* text;
    const char* result;  // "" for nothing
  } cases[] = {
      {"(plus:SI (const_int 4) (reg:SI 40))", "(plus:SI (reg:SI 40) (const_int 4))"},
      {"(mult:SI (reg:SI 40) (plus:SI (reg:SI 41) (reg:SI 42)))",
       "(mult:SI (plus:SI (reg:SI 41) (reg:SI 42)) (reg:SI 40))"},
      {"(and:SI (neg:SI (reg:SI 40)) (minus:SI (reg:SI 41) (reg:SI 42)))",
       "(and:SI (minus:SI (reg:SI 41) (reg:SI 42)) (neg:SI (reg:SI 40)))"},
      {"(plus:SI (reg:SI 40) (const_int 4))", ""},
      {"(minus:SI (const_int 4) (reg:SI 40))", ""},
      {"(lt:SI (const_int 4) (reg:SI 40))", ""},
      {"(neg:SI (reg:SI 40))", ""},
      {"(mad:SI (reg:SI 40) (reg:SI 41) (reg:SI 42))", ""},
      {"(movc:SI (reg:SI 40) (reg:SI 41) (reg:SI 42))", ""},
      {"(sample:V4SF (reg:V4SF 40) (reg:SI 41) (reg:SI 42) (reg:SI 43))", ""},
      {"(if_then_else:SI (reg:SI 40) (reg:SI 41) (reg:SI 42))", ""},
      {"(subreg:QI (reg:SI 40) 0)", ""},
      {"(reg:SI 40)", ""},
      {"(const_int 3)", ""},
      {"(set (reg:SI 40) (reg:SI 41))", ""},
      {"(pre_inc:SI (reg:SI 40))", ""},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    // Taken before the call, because an in-place swap of the operands could not be noticed
    // afterwards.
    const std::string before = rtlText(x);
    rtx y = simplify_rtx_by_class(x);
    EXPECT_EQ(rtlText(x), before) << "the input is never changed";
    if (!*c.result) {
      EXPECT_EQ(y, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(y, nullptr) << c.text;
    EXPECT_NE(y, x);
    // Text is compared because the expected rtx is parsed separately and is a different object.
    EXPECT_EQ(rtlText(y), rtlText(rd(c.result))) << c.text;
    EXPECT_EQ(XEXP(y, 0), XEXP(x, 1)) << "operands are shared, not copied";
    expectSameValue(x, y);
  }
  EXPECT_EQ(simplify_rtx_by_class(nullptr), nullptr);
}

TEST_F(RtlSimplifyEntry, LoSumOfItsOwnHigh) {
  // The high part of a value plus its low part is the value itself, so (lo_sum (high x) x) reduces
  // to x.
  rtx sym = rd("(symbol_ref:SI (\"f\"))");
  rtx lo = new_rtx_ee(LO_SUM, SImode, new_rtx_e(HIGH, SImode, sym), sym);
  EXPECT_EQ(simplify_rtx_by_class(lo), sym);
  // Structural equality, not identity.
  rtx plus = rd("(plus:SI (reg:SI 40) (const_int 8))");
  rtx same = rd("(plus:SI (reg:SI 40) (const_int 8))");
  // Guards the next check: if both names were one object, it would not show that equal structure
  // is enough. The result must be the second operand, not the copy inside the high.
  ASSERT_NE(plus, same);
  EXPECT_EQ(simplify_rtx_by_class(new_rtx_ee(LO_SUM, SImode, new_rtx_e(HIGH, SImode, plus), same)),
            same);
  // The high part of one symbol and the low part of another do not add up to either, so nothing
  // may be folded.
  rtx other =
      new_rtx_ee(LO_SUM, SImode, new_rtx_e(HIGH, SImode, sym), rd("(symbol_ref:SI (\"g\"))"));
  EXPECT_EQ(simplify_rtx_by_class(other), nullptr);
  EXPECT_EQ(simplify_rtx_by_class(new_rtx_ee(LO_SUM, SImode, rd("(reg:SI 40)"), sym)), nullptr);
}

TEST_F(RtlSimplifyEntry, Wrappers) {
  rtx r = rd("(reg:SI 40)"), k = get_const_int(4);
  rtx sum = simplify_or_make_binary(PLUS, SImode, k, r);
  EXPECT_EQ(rtlText(sum), rtlText(rd("(plus:SI (reg:SI 40) (const_int 4))")));
  // The constant stays first because subtraction does not commute, unlike the sum above.
  rtx diff = simplify_or_make_binary(MINUS, SImode, k, r);
  EXPECT_EQ(XEXP(diff, 0), k);
  // The comparison is neither swapped nor turned into its mirror, so 4 > r40 keeps both its code
  // and its operand order.
  rtx cmp = simplify_or_make_comparison(GT, SImode, SImode, k, r);
  EXPECT_EQ(cmp->code, GT);
  EXPECT_EQ(XEXP(cmp, 0), k);
  EXPECT_EQ(XEXP(cmp, 1), r);
  rtx neg = simplify_or_make_unary(NEG, SImode, r, SImode);
  EXPECT_EQ(neg->code, NEG);
  EXPECT_EQ(XEXP(neg, 0), r);
  rtx sel = simplify_or_make_ternary(IF_THEN_ELSE, SImode, SImode, r, k, r);
  EXPECT_EQ(sel->code, IF_THEN_ELSE);
  EXPECT_EQ(XEXP(sel, 1), k);
  expectSameValue(sum, new_rtx_ee(PLUS, SImode, k, r));
}

TEST_F(RtlSimplifyEntry, SubregWrapperRefusals) {
  // When the rules know nothing, no subreg of a subreg or of a concat.
  rtx inner = rd("(subreg:HI (reg:DI 40) 4)");
  // The arguments are outer mode, value, the value's own mode and byte offset. The null result
  // means callers of this wrapper must be ready to get no rtx.
  EXPECT_EQ(simplify_or_make_subreg(DImode, inner, HImode, 0), nullptr);
  rtx concat = new_rtx_ee(CONCAT, DImode, rd("(reg:SI 40)"), rd("(reg:SI 41)"));
  EXPECT_EQ(simplify_or_make_subreg(HImode, concat, DImode, 2), nullptr);
  // A constant folds, never becoming a subreg.
  EXPECT_EQ(simplify_or_make_subreg(QImode, get_const_int(300), SImode, 0), get_const_int(44));
  // The same outer and inner modes over a register do give a subreg. 300 is 0x12c, whose low byte
  // 0x2c is the 44 expected above.
  rtx s = simplify_or_make_subreg(QImode, rd("(reg:SI 40)"), SImode, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->code, SUBREG);
  EXPECT_EQ(SUBREG_BYTE(s), 0);
  // A byte the subreg validity test refuses.
  EXPECT_EQ(simplify_or_make_subreg(HImode, rd("(reg:SI 40)"), SImode, 2), nullptr);
}

TEST_F(RtlSimplifyEntry, ConstantPoolLookThrough) {
  for (const char* text : {"(mem:BLK (reg:SI 40))", "(mem:SI (reg:SI 40))",
                           "(mem:SI (symbol_ref:SI (\"f\")))", "(mem:SI (symbol_ref/c:SI (\"f\")))",
                           "(float_extend:DF (reg:SF 40))", "(reg:SI 40)", "(const_int 7)"}) {
    rtx x = rd(text);
    // An rtx that does not lead to a pool constant comes back as the same object, so callers can
    // use the result without testing for null.
    EXPECT_EQ(constant_pool_value_of(x), x) << text;
  }
  EXPECT_EQ(constant_pool_value_of(nullptr), nullptr);
}

TEST_F(RtlSimplifyEntry, ReplaceAndSimplify) {
  rtx r40 = rd("(reg:SI 40)");
  rtx x = rd("(plus:SI (reg:SI 40) (reg:SI 41))");
  // Nothing to replace: x itself.
  EXPECT_EQ(replace_and_simplify_rtx(x, rd("(reg:SI 42)"), get_const_int(1)), x);
  // The whole rtx.
  EXPECT_EQ(replace_and_simplify_rtx(x, x, r40), r40);
  // A structurally equal register is replaced; the constant goes last.
  rtx y = replace_and_simplify_rtx(x, make_raw_reg(SImode, 40), get_const_int(9));
  // Replacing r40 gives 9 + r41, which the rebuild then puts in canonical order.
  EXPECT_EQ(rtlText(y), rtlText(rd("(plus:SI (reg:SI 41) (const_int 9))")));
  EXPECT_EQ(rtlText(x), rtlText(rd("(plus:SI (reg:SI 40) (reg:SI 41))")));
  {
    RtlEvaluator ev;
    std::mt19937 rng(3);
    for (int i = 0; i < 50; ++i) {
      // Register 40 holds the replacement constant, which makes the original and the rewritten sum
      // comparable.
      ev.setReg(40, 9);
      ev.setReg(41, rng());
      ASSERT_TRUE(sameValue(ev.eval(x), ev.eval(y), SImode));
    }
  }
  // Comparisons keep their operand mode; unary and ternary nodes rebuild.
  rtx cmp = rd("(ltu:SI (reg:SI 40) (reg:SI 41))");
  // A const_int carries no mode, so SImode for the comparison has to come from the operand being
  // replaced. The constant stays first, as ltu does not commute.
  rtx c2 = replace_and_simplify_rtx(cmp, XEXP(cmp, 0), get_const_int(2));
  EXPECT_EQ(c2->code, LTU);
  EXPECT_EQ(XEXP(c2, 0), get_const_int(2));
  rtx neg = rd("(neg:SI (reg:SI 40))");
  EXPECT_EQ(XEXP(replace_and_simplify_rtx(neg, XEXP(neg, 0), rd("(reg:SI 43)")), 0)->code, REG);
  rtx sel = rd("(if_then_else:SI (reg:SI 42) (reg:SI 40) (reg:SI 41))");
  rtx s2 = replace_and_simplify_rtx(sel, XEXP(sel, 1), get_const_int(5));
  EXPECT_EQ(XEXP(s2, 1), get_const_int(5));
  // The arm that was not replaced is still the same object.
  EXPECT_EQ(XEXP(s2, 2), XEXP(sel, 2));
  // A mem gets a copy with the new address; the original keeps its own.
  rtx mem = rd("(mem:SI (plus:SI (reg:SI 40) (const_int 4)))");
  rtx address = XEXP(mem, 0);
  rtx m2 = replace_and_simplify_rtx(mem, XEXP(address, 0), rd("(reg:SI 43)"));
  ASSERT_NE(m2, mem);
  EXPECT_EQ(m2->code, MEM);
  EXPECT_EQ(XEXP(mem, 0), address);
  EXPECT_EQ(REGNO(XEXP(XEXP(m2, 0), 0)), 43u);
  // A subreg that cannot be remade over the new inner value stays as it was.
  rtx sub = rd("(subreg:QI (reg:SI 40) 0)");
  EXPECT_EQ(replace_and_simplify_rtx(sub, SUBREG_REG(sub), get_const_int(300)), get_const_int(44));
  rtx high = rd("(subreg:QI (reg:DI 40) 4)");
  // Byte 4 of the new inner value lies beyond the four bytes of SImode register 43, so no subreg
  // can name it and the old rtx is returned.
  EXPECT_EQ(replace_and_simplify_rtx(high, SUBREG_REG(high), rd("(subreg:DI (reg:SI 43) 0)")),
            high);
  rtx sub2 = replace_and_simplify_rtx(sub, SUBREG_REG(sub), rd("(reg:SI 41)"));
  ASSERT_NE(sub2, sub);
  EXPECT_EQ(REGNO(SUBREG_REG(sub2)), 41u);
  // A lo_sum whose new high matches its new low operand becomes that operand.
  rtx sym = rd("(symbol_ref:SI (\"f\"))");
  // Replacing r40 with the symbol makes both operands refer to it, which is the pattern from
  // LoSumOfItsOwnHigh.
  rtx lo = new_rtx_ee(LO_SUM, SImode, new_rtx_e(HIGH, SImode, sym), rd("(reg:SI 40)"));
  EXPECT_EQ(replace_and_simplify_rtx(lo, XEXP(lo, 1), sym), sym);
}

}  // namespace
}  // namespace qmtest
