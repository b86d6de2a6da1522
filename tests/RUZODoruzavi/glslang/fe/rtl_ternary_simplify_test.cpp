// Ternary simplification: constant bit fields, if_then_else over its
// condition (with the float guards of the NaN and signed-zero options) and
// vec_merge masks, each result checked against the reference evaluator.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fe/simplify_rtx.h"
#include "rtl_evaluator.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Fixture that keeps option changes local to one test. FloatSelectionsFollowTheOptions overwrites
// the option words and leaves them changed, so without the restore in TearDown the flags it set
// last would stay in force.
class RtlTernarySimplify : public TargetTest {
 protected:
  // The words are read after the base set-up and written back before the base tear-down, so both
  // accesses happen while the base fixture's state is up.
  void SetUp() override {
    TargetTest::SetUp();
    saved = st->options.words;
  }
  void TearDown() override {
    st->options.words = saved;
    TargetTest::TearDown();
  }
  // A parse failure is recorded with its text, but the null pointer is still returned, so the
  // caller goes on with it.
  rtx rd(const std::string& text) {
    rtx x = readRtl(text);
    EXPECT_NE(x, nullptr) << text;
    return x;
  }
  // The operand mode comes from the first operand. A const_int carries no mode of its own, so the
  // constant bit fields pass VOIDmode here, while a comparison passes the mode it is written with.
  rtx simplified(rtx x) {
    return simplify_ternary_operation(GET_CODE(x), GET_MODE(x), GET_MODE(XEXP(x, 0)), XEXP(x, 0),
                                      XEXP(x, 1), XEXP(x, 2));
  }
  // Evaluates both expressions on 200 register assignments. Both use the mode of x, because y may
  // be a bare const_int without a mode. A mismatch ends this helper, not the test that called it.
  void expectSameValue(rtx x, rtx y) {
    std::mt19937_64 rng(112);
    RtlEvaluator ev;
    for (int i = 0; i < 200; ++i) {
      // Odd rounds draw values from 0 to 3, so registers 40 to 42 often coincide and the equal
      // side of eq and ne is reached. Even rounds use full 64-bit values, where a coincidence is
      // very unlikely.
      for (uint32_t r = 40; r < 43; ++r) ev.setReg(r, i % 2 ? rng() % 4 : rng());
      const rtl_value a = ev.eval(x, GET_MODE(x)), b = ev.eval(y, GET_MODE(x));
      ASSERT_TRUE(sameValue(a, b, GET_MODE(x))) << rtlText(x) << " / " << rtlText(y);
    }
  }
  compiler_optimisation_words saved{};
};

// The operands after the value are the field's size and its position. 240 is binary 11110000, so
// four bits from bit 4 are 1111: 15 zero-extended, -1 sign-extended. 112 gives 0111, which is 7
// even when signed. A field of 30 bits at position 4 would end at bit 34, past the 32 of SI, and
// must stay unfolded.
TEST_F(RtlTernarySimplify, ConstantBitFields) {
  struct Case {
    const char* text;
    int64_t value;
    bool folds;
  } cases[] = {
      {"(zero_extract:SI (const_int 240) (const_int 4) (const_int 4))", 15, true},
      {"(sign_extract:SI (const_int 240) (const_int 4) (const_int 4))", -1, true},
      {"(sign_extract:SI (const_int 112) (const_int 4) (const_int 4))", 7, true},
      {"(zero_extract:SI (const_int -1) (const_int 32) (const_int 0))", -1, true},
      {"(zero_extract:DI (const_int -16) (const_int 60) (const_int 4))", 0x0fffffffffffffff, true},
      {"(zero_extract:QI (const_int 255) (const_int 4) (const_int 2))", 15, true},
      {"(zero_extract:SI (const_int 240) (const_int 30) (const_int 4))", 0, false},
      {"(zero_extract:SI (const_int 240) (const_int -1) (const_int 4))", 0, false},
      {"(zero_extract:SI (reg:SI 40) (const_int 4) (const_int 4))", 0, false},
      {"(zero_extract:TI (const_int 1) (const_int 4) (const_int 0))", 0, false},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    rtx y = simplified(x);
    if (!c.folds) {
      EXPECT_EQ(y, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(y, nullptr) << c.text;
    // This compares pointers, so the folded constant has to be the shared object for the value as
    // the mode represents it. All 32 bits of SI set are therefore expected as -1, not 4294967295.
    EXPECT_EQ(y, const_int_for_mode(c.value, GET_MODE(x))) << c.text << " " << rtlText(y);
    expectSameValue(x, y);
  }
}

// The and with 3 yields at most 3, so ltu 4 holds for every input and the first arm is chosen.
// Arms 1 and 0 are the value of the comparison itself, and 0 and 1 that of its reverse, but 2 and
// 0 match neither.
TEST_F(RtlTernarySimplify, IfThenElse) {
  struct Case {
    const char* text;
    const char* result;  // "" for nothing
  } cases[] = {
      {"(if_then_else:SI (const_int 0) (reg:SI 40) (reg:SI 41))", "(reg:SI 41)"},
      {"(if_then_else:SI (const_int 3) (reg:SI 40) (reg:SI 41))", "(reg:SI 40)"},
      {"(if_then_else:SI (reg:SI 42) (reg:SI 40) (reg:SI 40))", "(reg:SI 40)"},
      {"(if_then_else:SI (ne:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40) (reg:SI 41))", "(reg:SI 40)"},
      {"(if_then_else:SI (ne:SI (reg:SI 41) (reg:SI 40)) (reg:SI 40) (reg:SI 41))", "(reg:SI 40)"},
      {"(if_then_else:SI (eq:SI (reg:SI 40) (reg:SI 41)) (reg:SI 40) (reg:SI 41))", "(reg:SI 41)"},
      {"(if_then_else:SI (lt:SI (reg:SI 40) (reg:SI 41)) (const_int 1) (const_int 0))",
       "(lt:SI (reg:SI 40) (reg:SI 41))"},
      {"(if_then_else:SI (lt:SI (reg:SI 40) (reg:SI 41)) (const_int 0) (const_int 1))",
       "(ge:SI (reg:SI 40) (reg:SI 41))"},
      {"(if_then_else:SI (lt:SI (reg:SI 40) (reg:SI 41)) (const_int 2) (const_int 0))", ""},
      {"(if_then_else:SI (eq:SI (reg:SI 42) (reg:SI 42)) (reg:SI 40) (reg:SI 41))", "(reg:SI 40)"},
      {"(if_then_else:SI (ltu:SI (and:SI (reg:SI 42) (const_int 3)) (const_int 4)) (reg:SI 40) "
       "(reg:SI 41))",
       "(reg:SI 40)"},
      {"(if_then_else:SI (ltu:SI (reg:SI 42) (const_int 1)) (reg:SI 40) (reg:SI 41))",
       "(if_then_else:SI (eq:SI (reg:SI 42) (const_int 0)) (reg:SI 40) (reg:SI 41))"},
      {"(if_then_else:SI (gt:SI (reg:SI 42) (reg:SI 40)) (reg:SI 40) (reg:SI 41))", ""},
  };
  for (const Case& c : cases) {
    rtx x = rd(c.text);
    rtx y = simplified(x);
    if (!*c.result) {
      // The streamed text is evaluated only when the check fails, so a null y does not reach
      // rtlText on the passing path.
      EXPECT_EQ(y, nullptr) << c.text << " -> " << rtlText(y);
      continue;
    }
    ASSERT_NE(y, nullptr) << c.text;
    // The result may be newly built, so it is compared by its printed form and not by address.
    EXPECT_EQ(rtlText(y), rtlText(rd(c.result))) << c.text;
    expectSameValue(x, y);
  }
}

// (if_then_else (ne a b) a b) is a only when no NaN and no signed zero can
// tell them apart: -0 and +0 compare equal but are different values.
TEST_F(RtlTernarySimplify, FloatSelectionsFollowTheOptions) {
  for (machine_mode m : {SFmode, V2DFmode}) {
    const std::string name = GET_MODE_NAME(m);
    rtx x = rd("(reg:" + name + " 40)"), y = rd("(reg:" + name + " 41)");
    rtx ne = new_rtx_ee(NE, SImode, x, y);
    for (int finite : {0, 1})
      for (int zeros : {0, 1}) {
        st->options.words.flag_finite_math_only = finite;
        st->options.words.flag_signed_zeros = zeros;
        rtx r = simplify_ternary_operation(IF_THEN_ELSE, m, SImode, ne, x, y);
        // Of the four flag combinations, only finite 1 with zeros 0 allows the fold, and the
        // result must then be the operand x itself, not a copy.
        EXPECT_EQ(r, finite && !zeros ? x : nullptr)
            << name << " finite " << finite << " zeros " << zeros;
      }
  }
  // The evaluator shows why: with -0 and +0 the selection gives +0, not -0.
  RtlEvaluator ev;
  // Since -0 and +0 compare equal, ne is false and the selection takes register 41.
  ev.setReg(40, fromFloat(-0.0f));
  ev.setReg(41, fromFloat(0.0f));
  rtx sel = rd("(if_then_else:SF (ne:SI (reg:SF 40) (reg:SF 41)) (reg:SF 40) (reg:SF 41))");
  EXPECT_FALSE(sameValue(ev.eval(sel), ev.eval(rd("(reg:SF 40)")), SFmode));
  // With the last argument false, sameValue accepts zeros of different sign as equal.
  EXPECT_TRUE(sameValue(ev.eval(sel), ev.eval(rd("(reg:SF 40)")), SFmode, false));
}

// Bit i of the mask takes element i from the first operand. For four elements only bits 0 to 3
// count: 0x1f sets them all and gives a, 0x10 sets none of them and gives b. Mask 5 needs elements
// of both registers, so nothing folds.
TEST_F(RtlTernarySimplify, VecMerge) {
  rtx a = rd("(reg:V4SF 40)"), b = rd("(reg:V4SF 41)");
  EXPECT_EQ(simplify_ternary_operation(VEC_MERGE, V4SFmode, V4SFmode, a, b, get_const_int(0x1f)),
            a);
  EXPECT_EQ(simplify_ternary_operation(VEC_MERGE, V4SFmode, V4SFmode, a, b, get_const_int(0x10)),
            b);
  EXPECT_EQ(simplify_ternary_operation(VEC_MERGE, V4SFmode, V4SFmode, a, b, get_const_int(5)),
            nullptr);
  EXPECT_EQ(simplify_ternary_operation(VEC_MERGE, V4SFmode, V4SFmode, a, b, rd("(reg:SI 42)")),
            nullptr);
  rtx_vector va = alloc_rtx_vector(4), vb = alloc_rtx_vector(4);
  for (int i = 0; i < 4; ++i) {
    RTVEC_ELT(va, i) = get_const_int(i + 1);
    RTVEC_ELT(vb, i) = get_const_int(10 * (i + 1));
  }
  rtx ca = const_vector_from_elements(V4SImode, va), cb = const_vector_from_elements(V4SImode, vb);
  // Mask 5 has bits 0 and 2 set, so elements 0 and 2 come from 1, 2, 3, 4 and elements 1 and 3
  // from 10, 20, 30, 40.
  rtx m = simplify_ternary_operation(VEC_MERGE, V4SImode, V4SImode, ca, cb, get_const_int(5));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->code, CONST_VECTOR);
  const int64_t want[4] = {1, 20, 3, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(INTVAL(XVECEXP(m, 0, i)), want[i]);
  // Each row breaks one requirement: the first operand's mode, the second operand's mode, or a
  // vector mode for the result. The number must appear in the report, which shows that the
  // intended check fired and not a neighbouring one.
  struct Failure {
    machine_mode mode;
    rtx op0, op1;
    const char* line;
  } failures[] = {
      {V4SFmode, rd("(reg:V4SI 40)"), b, "4580"},
      {V4SFmode, a, rd("(reg:V4SI 41)"), "4581"},
      {SImode, rd("(reg:SI 40)"), rd("(reg:SI 41)"), "4582"},
  };
  for (const Failure& f : failures) {
    const std::string err = internalFailure([&] {
      simplify_ternary_operation(VEC_MERGE, f.mode, f.mode, f.op0, f.op1, get_const_int(1));
    });
    EXPECT_NE(err.find(f.line), std::string::npos) << f.line << ": " << err;
  }
  // A code that this function does not handle as a ternary operation must end in an internal
  // failure, not in a null result.
  const std::string err = internalFailure([&] {
    simplify_ternary_operation(MAD, SImode, SImode, rd("(reg:SI 40)"), rd("(reg:SI 41)"),
                               rd("(reg:SI 42)"));
  });
  EXPECT_NE(err.find("4613"), std::string::npos);
}

}  // namespace
}  // namespace qmtest
