// Comparison simplification: truth values from known relations, constant
// folding with the NaN guards of the float options, the range and zero
// tests, and the rewrites, each rewrite checked against the reference
// evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "fe/real.h"
#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// The tests write straight into st->options.words, so the fixture keeps a copy of all the option
// words and puts it back after each test. A test may therefore set a float flag and simply return,
// as DoubleVectorsHonourNaNs does.
class RtlCompareSimplify : public TargetTest {
 protected:
  void SetUp() override {
    TargetTest::SetUp();
    // The copy is taken after the base set-up, so it includes whatever that step did to the
    // options. Taken earlier, it would restore a state from before the set-up.
    saved = st->options.words;
  }
  void TearDown() override {
    st->options.words = saved;
    TargetTest::TearDown();
  }
  // A fatal ASSERT needs a void function, so a text that fails to parse is recorded here and the
  // null still goes back to the caller.
  rtx rd(const std::string& text) {
    rtx x = readRtl(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
  }
  // The constant is built from the bit pattern of the float, not from its decimal text, so a NaN
  // gets through unchanged. The cast through uint32_t keeps the upper half of the word zero: -1.0f
  // gives 0xBF800000 as a positive int64_t.
  rtx sf(float f) {
    real_number r;
    int64_t words[4] = {int64_t(std::bit_cast<uint32_t>(f)), 0, 0, 0};
    real_from_target(&r, words, SFmode);
    return make_const_double_real(SFmode, &r);
  }
  // The simplified comparison of an existing one.
  rtx simplified(rtx x, machine_mode opMode = VOIDmode) {
    return simplify_comparison_rtx(GET_CODE(x), GET_MODE(x), opMode, XEXP(x, 0), XEXP(x, 1));
  }
  // Checks x and y against each other on 300 register settings. The fixed seed makes a failure
  // repeatable. Registers 40 to 42 are the ones varied, so a new case should keep its free
  // registers within them. The ASSERT leaves just this helper; the calling test goes on with its
  // next case.
  void expectSameValue(rtx x, rtx y) {
    std::mt19937_64 rng(111);
    RtlEvaluator ev;
    for (int i = 0; i < 300; ++i) {
      // Every third round, 100 of the 300, draws each register from 0 to 7, which makes two
      // registers equal about once in eight such rounds. With full 64-bit draws alone that would
      // hardly ever happen.
      for (uint32_t r = 40; r < 43; ++r) {
        // Small values too, so that equalities and bounds are reached.
        const uint64_t v = i % 3 == 0 ? rng() % 8 : rng();
        ev.setReg(r, v);
      }
      // Both sides are evaluated in the mode of x, because y may be a folded const_int, which
      // carries no mode of its own.
      const rtl_value a = ev.eval(x, GET_MODE(x)), b = ev.eval(y, GET_MODE(x));
      ASSERT_TRUE(sameValue(a, b, GET_MODE(x))) << rtlText(x) << " / " << rtlText(y);
    }
  }
  compiler_optimisation_words saved{};
};

TEST_F(RtlCompareSimplify, ComparisonResult) {
  struct Case {
    // The cases treat known as a set of bits: 1 equal, 2 signed less, 4 signed greater, 8 unsigned
    // less, 16 unsigned greater. GE with 2 is thus false, while LEU with 8 is true. ORDERED is
    // true with no bit set and UNORDERED is false even with all five.
    rtx_code code;
    int known;
    bool value;
  } cases[] = {
      {EQ, 1, true},          {UNEQ, 2, false},   {NE, 1, false},  {LTGT, 4, true},  {LT, 2, true},
      {UNLT, 4, false},       {GE, 2, false},     {UNGE, 1, true}, {GT, 4, true},    {LE, 4, false},
      {LTU, 8, true},         {GEU, 8, false},    {GTU, 16, true}, {LEU, 16, false}, {LEU, 8, true},
      {UNORDERED, 31, false}, {ORDERED, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comparison_result(c.code, c.known), c.value ? const1_rtx() : const0_rtx())
        << GET_RTX_NAME(c.code);
  const std::string err = internalFailure([] { comparison_result(PLUS, 1); });
  EXPECT_NE(err.find("comparison_result"), std::string::npos);
  EXPECT_NE(err.find("4036"), std::string::npos);
  // VOIDmode is accepted when both operands are constants, as the NE case of ConstantFolding
  // shows, but an operand that has a mode of its own must come with that mode.
  const std::string err2 = internalFailure([] {
    simplify_const_relational_operation(EQ, VOIDmode, make_raw_reg(SImode, 40), const0_rtx());
  });
  EXPECT_NE(err2.find("4057"), std::string::npos);
}

TEST_F(RtlCompareSimplify, ConstantFolding) {
  // Operands are cut to the mode before they are compared. In QImode 200 and -56 are the same
  // byte, so EQ holds; signed, that byte is -56 and below 1, unsigned it is 200 and not below 1.
  // In HImode 0x18000 becomes 0x8000, which is 32768 and so GEU 0x7fff.
  struct Case {
    rtx_code code;
    machine_mode mode;
    int64_t a, b;
    int value;  // 1 true, 0 false, -1 nothing
  } cases[] = {
      {EQ, QImode, 200, -56, 1},         {LT, QImode, 200, 1, 1}, {LTU, QImode, 200, 1, 0},
      {GTU, SImode, -1, 1, 1},           {GT, SImode, -1, 1, 0},  {LE, DImode, 5, 5, 1},
      {GEU, HImode, 0x18000, 0x7fff, 1}, {NE, VOIDmode, 3, 4, 1}, {ORDERED, SImode, 1, 2, 1},
      {UNORDERED, SImode, 1, 2, 0},
  };
  for (const Case& c : cases) {
    rtx r =
        simplify_const_relational_operation(c.code, c.mode, get_const_int(c.a), get_const_int(c.b));
    // Comparing pointers is enough, since equal integer constants are one shared object.
    rtx want = c.value < 0 ? nullptr : c.value ? const1_rtx() : const0_rtx();
    EXPECT_EQ(r, want) << GET_RTX_NAME(c.code) << " " << c.a << " " << c.b << " "
                       << GET_MODE_NAME(c.mode);
  }
  // Double-word constants.
  rtx big = immed_double_const(0, 1, TImode), one = get_const_int(1);
  // big has low word 0 and high word 1, that is 2^64. The low words alone would give 0 > 1 and the
  // wrong answer, so this needs the high word. In the next check -1 extends to a high word of -1,
  // which is below 1 when signed.
  EXPECT_EQ(simplify_const_relational_operation(GTU, TImode, big, one), const1_rtx());
  EXPECT_EQ(simplify_const_relational_operation(LT, TImode, get_const_int(-1), big), const1_rtx());
}

TEST_F(RtlCompareSimplify, RealConstantsAndNaNs) {
  EXPECT_EQ(simplify_const_relational_operation(LT, SFmode, sf(1.5f), sf(1.5f)), const0_rtx());
  EXPECT_EQ(simplify_const_relational_operation(LE, SFmode, sf(1.5f), sf(1.5f)), const1_rtx());
  EXPECT_EQ(simplify_const_relational_operation(LT, SFmode, sf(-1.0f), sf(2.0f)), const1_rtx());
  // A NaN operand settles the answer as well: UNLT holds because the operands are unordered, and
  // EQ is false even for one and the same constant. GEU is an unsigned code without a meaning for
  // reals, so it gets no answer.
  rtx nan = sf(std::nanf(""));
  EXPECT_EQ(simplify_const_relational_operation(UNLT, SFmode, nan, sf(1.0f)), const1_rtx());
  EXPECT_EQ(simplify_const_relational_operation(EQ, SFmode, nan, nan), const0_rtx());
  EXPECT_EQ(simplify_const_relational_operation(GEU, SFmode, nan, sf(1.0f)), nullptr);
  EXPECT_EQ(simplify_const_relational_operation(ORDERED, SFmode, nan, sf(1.0f)), const0_rtx());
  // Equal registers: eq is left to run time while NaNs are honoured.
  rtx x = rd("(reg:SF 40)");
  // Trapping math and signed zeros do not change these answers.
  for (int finite : {0, 1})
    for (int signaling : {0, 1})
      for (int other : {0, 1}) {
        st->options.words.flag_finite_math_only = finite;
        st->options.words.flag_signaling_nans = signaling;
        st->options.words.flag_trapping_math = other;
        st->options.words.flag_signed_zeros = other;
        const char* what = finite ? "finite" : "nans";
        EXPECT_EQ(simplify_const_relational_operation(EQ, SFmode, x, x),
                  finite ? const1_rtx() : nullptr)
            << what;
        // UNEQ means equal or unordered, so it is true for x against itself even if x is a NaN, in
        // all eight flag settings.
        EXPECT_EQ(simplify_const_relational_operation(UNEQ, SFmode, x, x), const1_rtx()) << what;
        // x < x is false for a NaN too, so quiet NaNs do not stop this fold. It is held back in
        // just one setting, finite off with signaling on.
        EXPECT_EQ(simplify_const_relational_operation(LT, SFmode, x, x),
                  !finite && signaling ? nullptr : const0_rtx())
            << what;
        EXPECT_EQ(simplify_const_relational_operation(ORDERED, SFmode, x, x),
                  finite ? const1_rtx() : nullptr);
      }
}

// The double vectors honour the NaNs of their DF elements.
TEST_F(RtlCompareSimplify, DoubleVectorsHonourNaNs) {
  rtx a = rd("(reg:V2DF 40)"), b = rd("(reg:V2DF 41)");
  EXPECT_EQ(simplify_const_relational_operation(ORDERED, V2DFmode, a, b), nullptr);
  EXPECT_EQ(simplify_const_relational_operation(EQ, V2DFmode, a, a), nullptr);
  // Without NaNs two different registers are ordered whatever they hold, so even the comparison of
  // a with b folds, and a equals itself.
  st->options.words.flag_finite_math_only = 1;
  EXPECT_EQ(simplify_const_relational_operation(ORDERED, V2DFmode, a, b), const1_rtx());
  EXPECT_EQ(simplify_const_relational_operation(EQ, V2DFmode, a, a), const1_rtx());
}

TEST_F(RtlCompareSimplify, ResultModes) {
  rtx x = rd("(reg:SI 40)");
  EXPECT_EQ(simplify_comparison_rtx(EQ, SImode, SImode, x, x), const1_rtx());
  EXPECT_EQ(simplify_comparison_rtx(NE, SImode, SImode, x, x), const0_rtx());
  // False can be written in a vector result mode as that mode's zero constant. True has no such
  // value for V4SFmode here, so the EQ that follows gives nothing although the answer is known.
  EXPECT_EQ(simplify_comparison_rtx(NE, V4SFmode, SImode, x, x), const_tiny_rtx(0, V4SFmode));
  EXPECT_EQ(simplify_comparison_rtx(EQ, V4SFmode, SImode, x, x), nullptr);
  EXPECT_EQ(simplify_comparison_rtx(NE, V4SImode, SImode, x, x), const_tiny_rtx(0, V4SImode));
  EXPECT_EQ(simplify_comparison_rtx(NE, V2DFmode, SImode, x, x), const_tiny_rtx(0, V2DFmode));
}

TEST_F(RtlCompareSimplify, RangesZeroAndAbs) {
  // The answers come from what is known of the operand's bits. Masking with 15 gives at most 15,
  // so ltu 16 is true; a sign-extended QI lies in -128 to 127, so gt 200 is false but lt 5 stays
  // open; or-ing in 4 rules out zero, and or-ing in the top bit makes the value negative. Integer
  // abs gets no answer, as -2147483648 has no positive SI counterpart.
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"(ltu:SI (and:SI (reg:SI 40) (const_int 15)) (const_int 16))", 1},
      {"(gtu:SI (and:SI (reg:SI 40) (const_int 15)) (const_int 15))", 0},
      // The difference test comes first: (eq (plus (and x 15) -16) 0) has no answer.
      {"(eq:SI (and:SI (reg:SI 40) (const_int 15)) (const_int 16))", -1},
      {"(gt:SI (sign_extend:SI (reg:QI 40)) (const_int 200))", 0},
      {"(ge:SI (sign_extend:SI (reg:QI 40)) (const_int -128))", 1},
      {"(lt:SI (sign_extend:SI (reg:QI 40)) (const_int 5))", -1},
      {"(ne:SI (ior:SI (reg:SI 40) (const_int 4)) (const_int 0))", 1},
      {"(leu:SI (ior:SI (reg:SI 40) (const_int 4)) (const_int 0))", 0},
      {"(lt:SI (ior:SI (reg:SI 40) (const_int -2147483648)) (const_int 0))", 1},
      {"(eq:SI (plus:SI (reg:SI 19) (const_int 8)) (const_int 0))", 0},
      {"(lt:SI (abs:SI (reg:SI 40)) (const_int 0))", -1},
      {"(ge:SI (abs:SI (reg:SI 40)) (const_int 0))", -1},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    // The mode passed is that of the operands, not of the comparison result.
    rtx r = simplify_const_relational_operation(GET_CODE(x), GET_MODE(XEXP(x, 0)), XEXP(x, 0),
                                                XEXP(x, 1));
    rtx want = c.value < 0 ? nullptr : c.value ? const1_rtx() : const0_rtx();
    EXPECT_EQ(r, want) << c.text;
    if (r) expectSameValue(x, r);
  }
  rtx absSf = rd("(abs:SF (reg:SF 40))");
  rtx zero = const_tiny_rtx(0, SFmode);
  // |x| < 0 is false for a NaN as well, so it folds. GE would be false for a NaN and true
  // otherwise, so it must wait, while UNGE covers both.
  EXPECT_EQ(simplify_const_relational_operation(LT, SFmode, absSf, zero), const0_rtx());
  EXPECT_EQ(simplify_const_relational_operation(GE, SFmode, absSf, zero), nullptr);
  EXPECT_EQ(simplify_const_relational_operation(UNGE, SFmode, absSf, zero), const1_rtx());
  st->options.words.flag_signaling_nans = 1;
  EXPECT_EQ(simplify_const_relational_operation(LT, SFmode, absSf, zero), nullptr);
  // The signaling flag is still set here; finite math overrides it.
  st->options.words.flag_finite_math_only = 1;
  EXPECT_EQ(simplify_const_relational_operation(GE, SFmode, absSf, zero), const1_rtx());
}

TEST_F(RtlCompareSimplify, Rewrites) {
  // Bounds of 1 and -1 move to 0: for integers x >= 1 is x > 0. In the carry test a + b wraps
  // below b exactly when it wraps below a: 0xFFFFFFFF + 2 gives 1, below both. For xor, a ^ b
  // equals b just when a is 0. A popcount above 0 means a nonzero operand. An ne against 0 around
  // an SI comparison yields nothing in SI, but in DI it becomes the comparison in DI.
  struct Case {
    const char* text;
    const char* result;  // "" for nothing
  } cases[] = {
      {"(ltu:SI (reg:SI 40) (const_int 1))", "(eq:SI (reg:SI 40) (const_int 0))"},
      {"(geu:SI (reg:SI 40) (const_int 1))", "(ne:SI (reg:SI 40) (const_int 0))"},
      {"(ge:SI (reg:SI 40) (const_int 1))", "(gt:SI (reg:SI 40) (const_int 0))"},
      {"(lt:SI (reg:SI 40) (const_int 1))", "(le:SI (reg:SI 40) (const_int 0))"},
      {"(gt:SI (reg:SI 40) (const_int -1))", "(ge:SI (reg:SI 40) (const_int 0))"},
      {"(le:SI (reg:SI 40) (const_int -1))", "(lt:SI (reg:SI 40) (const_int 0))"},
      {"(gtu:SI (reg:SI 40) (const_int 0))", "(ne:SI (reg:SI 40) (const_int 0))"},
      {"(leu:SI (reg:SI 40) (const_int 0))", "(eq:SI (reg:SI 40) (const_int 0))"},
      {"(gt:SI (const_int 0) (reg:SI 40))", ""},
      {"(geu:SI (const_int 0) (reg:SI 40))", "(eq:SI (reg:SI 40) (const_int 0))"},
      {"(eq:SI (lt:SI (reg:SI 40) (reg:SI 41)) (const_int 0))", "(ge:SI (reg:SI 40) (reg:SI 41))"},
      {"(ne:SI (ltu:SI (reg:SI 40) (reg:SI 41)) (const_int 0))", ""},
      {"(ne:DI (ltu:SI (reg:SI 40) (reg:SI 41)) (const_int 0))",
       "(ltu:DI (reg:SI 40) (reg:SI 41))"},
      {"(ltu:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))",
       "(ltu:SI (plus:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40))"},
      {"(eq:SI (xor:SI (reg:SI 40) (reg:SI 41)) (const_int 0))", "(eq:SI (reg:SI 40) (reg:SI 41))"},
      {"(ne:SI (xor:SI (reg:SI 40) (reg:SI 41)) (reg:SI 41))", "(ne:SI (reg:SI 40) (const_int 0))"},
      {"(ne:SI (xor:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40))", "(ne:SI (reg:SI 41) (const_int 0))"},
      {"(eq:SI (xor:SI (reg:SI 40) (reg:SI 41)) (reg:SI 42))", ""},
      {"(ne:SI (and:SI (reg:SI 40) (const_int 1)) (const_int 0))", ""},
      {"(gtu:SI (popcount:SI (reg:SI 40)) (const_int 0))", "(ne:SI (reg:SI 40) (const_int 0))"},
      {"(le:SI (popcount:SI (reg:SI 40)) (const_int 0))", "(eq:SI (reg:SI 40) (const_int 0))"},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    rtx y = simplified(x);
    if (!*c.result) {
      EXPECT_EQ(y, nullptr) << c.text << " -> " << rtlText(y);
      continue;
    }
    ASSERT_NE(y, nullptr) << c.text;
    // The two expressions are separate objects, so they are compared as text. Printing the
    // expected one after reading it keeps spacing in the table from mattering.
    EXPECT_EQ(rtlText(y), rtlText(rd(c.result))) << c.text;
    expectSameValue(x, y);
  }
  // A value known to be 0 or 1, compared with 0 in a wider result mode.
  rtx bit = rd("(and:SI (reg:SI 40) (const_int 1))");
  // The value is already 0 or 1, so ne 0 is the value itself and needs just widening to DI. The
  // same test with an SI result is in the table above and gives nothing.
  rtx z = simplify_comparison_rtx(NE, DImode, SImode, bit, const0_rtx());
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->code, ZERO_EXTEND);
  // eq of a sum and a constant moves the constant across; the value stays.
  rtx sum = rd("(eq:SI (plus:SI (reg:SI 40) (const_int 3)) (const_int 5))");
  // x + 3 == 5 becomes x == 2. The check asks for a bare register on the left and leaves the
  // constant to the evaluator.
  rtx moved = simplified(sum);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(XEXP(moved, 0)->code, REG);
  expectSameValue(sum, moved);
  // Xor with 6 undoes itself, so x ^ 6 == 5 becomes x == 3.
  rtx x2 = rd("(eq:SI (xor:SI (reg:SI 40) (const_int 6)) (const_int 5))");
  rtx y2 = simplified(x2);
  ASSERT_NE(y2, nullptr);
  EXPECT_EQ(XEXP(y2, 0)->code, REG);
  expectSameValue(x2, y2);
  // A condition-code comparison is left alone.
  EXPECT_EQ(simplified(rd("(eq:SI (reg:CC 40) (const_int 0))")), nullptr);
}

}  // namespace
}  // namespace qmtest
