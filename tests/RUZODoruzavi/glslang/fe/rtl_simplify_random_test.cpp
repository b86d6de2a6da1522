// Seeded random expressions over registers and constants: whatever the
// simplifier makes of each (comparisons, selections, bit fields, subregs,
// canonical operand order), the reference evaluator gives the simplified
// rtx the value of the original on random register values.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Generates random integer expressions and checks that simplifying them does not change what they
// compute. expr() builds a tree recursively from registers 40 to 42 and constants, with
// constant(), nonConstant() and comparisonCode() supplying its parts. The test hands each tree to
// the simplifier and evaluates both forms on the same register values. Tree shapes and register
// values come from two separately seeded generators.
class RtlSimplifyRandom : public TargetTest {
 protected:
  std::mt19937 rng{1105};

  rtx constant(machine_mode m) {
    const int64_t picks[] = {0, 1, -1, 2, 3, 4, 7, 15, 16, 127, 128, 255, -128, 0x7fff, 0x10000};
    // The modulus must equal the length of picks; an added entry is never chosen unless it changes
    // too. The same holds for the code tables below.
    return const_int_for_mode(picks[rng() % 15], m);
  }

  // An integer expression of mode m (SI or QI), depth levels deep at most.
  rtx expr(machine_mode m, int depth) {
    // At depth 0 only picks 0 to 2 remain, a register or a constant, which ends the recursion.
    const uint32_t pick = rng() % (depth <= 0 ? 3 : 14);
    auto sub = [&] { return expr(m, depth - 1); };
    switch (pick) {
      case 0:
      case 1: return make_raw_reg(m, 40 + rng() % 3);
      case 2: return constant(m);
      case 3: {
        const rtx_code codes[] = {PLUS, MINUS, MULT, AND, IOR, XOR, SMIN, UMAX};
        return new_rtx_ee(codes[rng() % 8], m, sub(), sub());
      }
      case 4: return new_rtx_ee(AND, m, sub(), constant(m));
      case 5: {
        const rtx_code codes[] = {LSHIFTRT, ASHIFTRT, ASHIFT};
        // Counts stay below the width: 0 to 30 for SImode and 0 to 6 for QImode.
        return new_rtx_ee(codes[rng() % 3], m, sub(),
                          get_const_int(rng() % (GET_MODE_BITSIZE(m) - 1)));
      }
      case 6:
      case 7: return new_rtx_ee(comparisonCode(), m, sub(), rng() % 2 ? sub() : constant(m));
      case 8:
        return new_rtx_eee(IF_THEN_ELSE, m, new_rtx_ee(comparisonCode(), m, sub(), sub()), sub(),
                           rng() % 2 ? sub() : constant(m));
      case 9:
        if (m == SImode)
          return new_rtx_e(rng() % 2 ? ZERO_EXTEND : SIGN_EXTEND, SImode, expr(QImode, depth - 1));
        return new_rtx_ei(SUBREG, QImode, nonConstant(SImode, depth - 1), 0);
      case 10: return new_rtx_e(rng() % 2 ? NEG : NOT, m, sub());
      case 11: {
        const int w = 1 + int(rng() % 8);
        // The position keeps the field inside the value: with w = 8, p is 0 to 24 in SImode and
        // only 0 in QImode.
        const int p = int(rng() % (GET_MODE_BITSIZE(m) - w + 1));
        return new_rtx_eee(rng() % 2 ? ZERO_EXTRACT : SIGN_EXTRACT, m,
                           rng() % 2 ? sub() : constant(m), get_const_int(w), get_const_int(p));
      }
      case 12:
        // Or-ing 1 into the divisor keeps it nonzero, so the division has a result.
        return new_rtx_ee(rng() % 2 ? UMOD : UDIV, m, sub(),
                          new_rtx_ee(IOR, m, sub(), get_const_int(1)));
      default:
        if (m == QImode)
          return new_rtx_ei(SUBREG, QImode, nonConstant(SImode, depth - 1), int32_t(rng() % 4));
        // Widening to DImode and truncating back gives the starting value, a pair that can be
        // folded away.
        return new_rtx_e(TRUNCATE, SImode, new_rtx_e(ZERO_EXTEND, DImode, sub()));
    }
  }

  // A subreg's operand has a mode: a constant is replaced by a register.
  rtx nonConstant(machine_mode m, int depth) {
    rtx x = expr(m, depth);
    return GET_MODE(x) == VOIDmode ? make_raw_reg(m, 40) : x;
  }

  rtx_code comparisonCode() {
    const rtx_code codes[] = {EQ, NE, LT, LE, GT, GE, LTU, LEU, GTU, GEU};
    return codes[rng() % 10];
  }
};

TEST_F(RtlSimplifyRandom, SimplifiedExpressionsKeepTheirValue) {
  RtlEvaluator ev;
  std::mt19937_64 values(2026);
  int simplified = 0, compared = 0;
  for (int n = 0; n < 8000; ++n) {
    const machine_mode m = n % 3 ? SImode : QImode;
    rtx x = expr(m, 3);
    rtx y = simplify_rtx_by_class(x);
    if (!y) continue;
    ++simplified;
    for (int i = 0; i < 60; ++i) {
      for (uint32_t r = 40; r < 43; ++r) {
        const uint64_t v = values();
        // Rounds rotate through values 0 to 4, sign-extended bytes and full 64-bit values. The
        // small ones make equal operands and boundary cases frequent.
        ev.setReg(r, i % 3 == 0 ? v % 5 : i % 3 == 1 ? uint64_t(int64_t(int8_t(v))) : v);
      }
      const rtl_value a = ev.eval(x, m), b = ev.eval(y, m);
      // Where the original has no defined value there is nothing to preserve. The reverse is not
      // allowed: a defined value must stay defined.
      if (!a.defined) continue;
      ++compared;
      ASSERT_TRUE(b.defined) << rtlText(x) << " -> " << rtlText(y);
      ASSERT_TRUE(sameValue(a, b, m)) << rtlText(x) << " -> " << rtlText(y) << ": "
                                      << uint64_t(a.c[0]) << " vs " << uint64_t(b.c[0]);
    }
  }
  // These floors stop the test from passing with little checked, as it would if the simplifier
  // returned null almost every time.
  EXPECT_GT(simplified, 700);
  EXPECT_GT(compared, 30000);
}

}  // namespace
}  // namespace qmtest
