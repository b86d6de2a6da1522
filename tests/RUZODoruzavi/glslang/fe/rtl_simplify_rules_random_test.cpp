// Seeded random expressions over every unary and binary code the rules
// handle, in integer, float and vector modes: each expression is built plain
// and again bottom-up through the simplify-or-make wrappers, and the
// reference evaluator gives both the same value on random register values
// wherever the plain one is defined.
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "simplify_rules_fixture.h"

namespace qmtest {
namespace {

class SimplifyRulesRandom : public SimplifyRulesTest {
 protected:
  std::mt19937 rng{2026};
  bool withDivision = true;

  struct Pair {
    rtx plain, simple;
  };

  Pair leaf(machine_mode m) {
    if (mode_is_vector(m)) {
      if (rng() % 3) {
        rtx r = make_raw_reg(m, (GET_MODE_CLASS(m) == MODE_VECTOR_FLOAT ? 50 : 40) + rng() % 3);
        return {r, r};
      }
      const int n = int(GET_MODE_NUNITS(m));
      rtx_vector v = alloc_rtx_vector(n);
      const bool same = rng() % 2;
      for (int i = 0; i < n; ++i) RTVEC_ELT(v, i) = same && i ? RTVEC_ELT(v, 0) : constant(GET_MODE_INNER(m));
      rtx c = const_vector_from_elements(m, v);
      return {c, c};
    }
    if (rng() % 3) {
      const bool fl = GET_MODE_CLASS(m) == MODE_FLOAT;
      rtx r = make_raw_reg(m, (fl ? (m == SFmode ? 50 : 54) : 40) + rng() % 3);
      return {r, r};
    }
    rtx c = constant(m);
    return {c, c};
  }

  rtx constant(machine_mode m) {
    if (GET_MODE_CLASS(m) == MODE_FLOAT) {
      const double picks[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 3.0, 4.0};
      return real(picks[rng() % 8], m);
    }
    const int64_t picks[] = {0, 1, -1, 2, 3, 7, 8, 15, 16, 31, 255, -128, 0x7fffffff,
                             INT32_MIN, INT64_MIN, 0x100};
    return const_int_for_mode(picks[rng() % 16], m);
  }

  Pair unary(rtx_code code, machine_mode m, machine_mode om, int depth) {
    Pair a = expr(om, depth - 1);
    // The evaluator reads a VOID-mode operand in the result's mode: an
    // operand of another mode is a register.
    if (om != m && GET_MODE(a.plain) == VOIDmode) a = {make_raw_reg(om, 40), make_raw_reg(om, 40)};
    return {new_rtx_e(code, m, a.plain), simplify_or_make_unary(code, m, a.simple, om)};
  }
  Pair binary(rtx_code code, machine_mode m, Pair a, Pair b) {
    return {new_rtx_ee(code, m, a.plain, b.plain), simplify_or_make_binary(code, m, a.simple, b.simple)};
  }

  Pair expr(machine_mode m, int depth) {
    if (depth <= 0 || rng() % 5 == 0) return leaf(m);
    auto sub = [&] { return expr(m, depth - 1); };
    if (mode_is_vector(m)) {
      // Element-wise codes of the vector modes.
      const bool fl = GET_MODE_CLASS(m) == MODE_VECTOR_FLOAT;
      const rtx_code ints[] = {PLUS, MINUS, MULT, AND, IOR, XOR, SMIN, UMAX};
      const rtx_code floats[] = {PLUS, MINUS, MULT, DIV};
      if (rng() % 5 == 0) return unary(fl ? (rng() % 2 ? NEG : ABS) : (rng() % 2 ? NEG : NOT), m, m, depth);
      return binary(fl ? floats[rng() % 4] : ints[rng() % 8], m, sub(), sub());
    }
    if (GET_MODE_CLASS(m) == MODE_FLOAT) {
      const rtx_code codes[] = {PLUS, MINUS, MULT, DIV};
      switch (rng() % 6) {
        case 0: return unary(NEG, m, m, depth);
        case 1: return unary(ABS, m, m, depth);
        default: return binary(codes[rng() % (withDivision ? 4 : 3)], m, sub(), sub());
      }
    }
    const uint32_t w = GET_MODE_BITSIZE(m);
    switch (rng() % 12) {
      case 0:
      case 1:
      case 2: {
        const rtx_code codes[] = {PLUS, MINUS, MULT, AND, IOR, XOR, SMIN, SMAX, UMIN, UMAX};
        return binary(codes[rng() % 10], m, sub(), sub());
      }
      case 3: {
        const rtx_code codes[] = {DIV, MOD, UDIV, UMOD};
        return binary(codes[rng() % 4], m, sub(), rng() % 2 ? sub() : leaf(m));
      }
      case 4: {
        const rtx_code codes[] = {ASHIFT, LSHIFTRT, ASHIFTRT, ROTATE, ROTATERT};
        rtx count = get_const_int(int64_t(rng() % (w + 1)));
        return binary(codes[rng() % 5], m, sub(), {count, count});
      }
      case 5: {
        const rtx_code codes[] = {NEG, NOT, ABS, BSWAP, POPCOUNT, PARITY, FFS};
        return unary(codes[rng() % 7], m, m, depth);
      }
      case 6: {
        // Extensions of a narrower value, truncations of a wider one.
        if (m == QImode) return unary(TRUNCATE, m, SImode, depth);
        const machine_mode narrow = m == DImode ? SImode : QImode;
        return unary(rng() % 2 ? SIGN_EXTEND : ZERO_EXTEND, m, narrow, depth);
      }
      case 7: {
        const rtx_code codes[] = {EQ, NE, LT, GE, LTU, GEU};
        Pair a = sub(), b = sub();
        const rtx_code c = codes[rng() % 6];
        return {new_rtx_ee(c, m, a.plain, b.plain),
                simplify_or_make_comparison(c, m, m, a.simple, b.simple)};
      }
      case 8: {
        // Coefficients of one base.
        Pair base = sub();
        rtx k1 = get_const_int(int64_t(rng() % 9)), k2 = get_const_int(int64_t(rng() % 5));
        Pair a = binary(rng() % 2 ? MULT : ASHIFT, m, base, {k1, k1});
        Pair b = rng() % 2 ? binary(MULT, m, base, {k2, k2}) : base;
        return binary(rng() % 2 ? PLUS : MINUS, m, a, b);
      }
      default: {
        // Chains of sums and differences with constants.
        Pair a = sub(), b = sub(), c = leaf(m);
        Pair ab = binary(rng() % 2 ? PLUS : MINUS, m, a, b);
        return binary(rng() % 2 ? PLUS : MINUS, m, ab, rng() % 2 ? c : a);
      }
    }
  }

  void run(machine_mode m, int count, unsigned options, int* changed) {
    setOptions(options);
    // Without signed zeros the sign of a zero may change, which a division
    // by that zero shows: no divisions then.
    withDivision = !(options & kNoSignedZeros);
    std::mt19937_64 values(m);
    RtlEvaluator ev;
    for (int n = 0; n < count; ++n) {
      Pair p = expr(m, 4);
      if (p.plain == p.simple) continue;
      if (rtlText(p.plain) != rtlText(p.simple)) ++*changed;
      for (int i = 0; i < 24; ++i) {
        randomRegisters(ev, values, false);
        const rtl_value a = ev.eval(p.plain, m), b = ev.eval(p.simple, m);
        if (!a.defined) continue;
        ASSERT_TRUE(b.defined) << rtlText(p.plain) << " -> " << rtlText(p.simple);
        ASSERT_TRUE(sameValue(a, b, m, !(options & kNoSignedZeros)))
            << rtlText(p.plain) << " -> " << rtlText(p.simple) << ": " << uint64_t(a.c[0]) << " vs "
            << uint64_t(b.c[0]);
      }
    }
    setOptions(0);
  }
};

TEST_F(SimplifyRulesRandom, IntegerExpressionsKeepTheirValue) {
  int changed = 0;
  for (machine_mode m : {QImode, SImode, DImode}) run(m, 1500, 0, &changed);
  EXPECT_GT(changed, 1500);
}

TEST_F(SimplifyRulesRandom, FloatExpressionsKeepTheirValue) {
  int changed = 0;
  for (machine_mode m : {SFmode, DFmode}) run(m, 1500, 0, &changed);
  // Without signed zeros the zero rules apply too; NaNs still honoured.
  for (machine_mode m : {SFmode, DFmode}) run(m, 1000, kNoSignedZeros, &changed);
  EXPECT_GT(changed, 500);
}

TEST_F(SimplifyRulesRandom, VectorExpressionsKeepTheirValue) {
  int changed = 0;
  for (machine_mode m : {V4SImode, V2SImode, V4SFmode, V3SFmode}) run(m, 600, 0, &changed);
  EXPECT_GT(changed, 200);
}

}  // namespace
}  // namespace qmtest
