// Per-component expansion of vector and matrix operations: the parts of
// values in registers and memory, column-by-column sums, the three kinds of
// products, division and modulus by component, whole-value comparisons,
// the logic and shift helpers, matrix results without a target, and the
// internal failures of operations that cannot be expanded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fe/expand_vector.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Each test gives operands as RTL text to the expansion functions, then compares the text of the
// emitted insns with an exact expected sequence. Reading the chain also empties it, so one test
// can check several expansions in turn, each against its own insns. New pseudo register numbers
// are not reset by that reading: they start at 24 in a test and keep counting, so adding or moving
// an expansion shifts the numbers expected after it. Operands must therefore use numbers that the
// temporaries of the same expansion do not reach.
class VectorOps : public ExpandValuesTest {};

// In a matrix mode the first number counts columns and the second counts components per column:
// V3V2SF is three columns of V2SF, so one of its rows has three components and is V3SF.
TEST_F(VectorOps, ModeShapes) {
  EXPECT_EQ(matrix_mode_columns(V3V2SFmode), 3);
  // A plain vector counts as one column, which lets code that loops over columns handle vectors
  // without a separate path.
  EXPECT_EQ(matrix_mode_columns(V4SFmode), 1);
  EXPECT_EQ(vector_mode_components(V3SImode), 3);
  // A matrix is not a vector for this query and gives 1, not 4. Code that needs the column length
  // has to take matrix_column_mode first.
  EXPECT_EQ(vector_mode_components(V4V4SFmode), 1);
  EXPECT_EQ(vector_mode_element_mode(V2DFmode), DFmode);
  EXPECT_EQ(vector_mode_element_mode(V4SImode), SImode);
  // VOIDmode is the answer for a mode without elements, so callers can test for it instead of
  // checking for a scalar beforehand.
  EXPECT_EQ(vector_mode_element_mode(SFmode), VOIDmode);
  EXPECT_EQ(matrix_column_mode(V3V2SFmode), V2SFmode);
  EXPECT_EQ(matrix_column_mode(V2SFmode), V2SFmode);
  EXPECT_EQ(matrix_row_mode(V3V2SFmode), V3SFmode);
  EXPECT_EQ(matrix_row_mode(V4V3DFmode), V4DFmode);
  // A vector is its own column but has no row mode, so the column and row queries are not
  // symmetric for vectors.
  EXPECT_EQ(matrix_row_mode(V4SFmode), VOIDmode);
  EXPECT_EQ(transposed_matrix_mode(V2V3SFmode), V3V2SFmode);
  EXPECT_EQ(transposed_matrix_mode(V4V2DFmode), V2V4DFmode);
  EXPECT_EQ(transposed_matrix_mode(V3V3SFmode), V3V3SFmode);
  EXPECT_EQ(transposed_matrix_mode(V3SFmode), V3SFmode);
  // The first argument is the column and the second the row. A V3SF column and a V2SF row mean
  // three components in each of two columns, hence V2V3SF. Swapping the arguments gives the
  // transposed shape.
  EXPECT_EQ(matrix_mode_from_vectors(V3SFmode, V2SFmode), V2V3SFmode);
  EXPECT_EQ(matrix_mode_from_vectors(V4DFmode, V3DFmode), V3V4DFmode);
  // Both arguments must be vectors with the same element mode. Mixed SF and DF elements, or a
  // scalar in either place, give VOIDmode.
  EXPECT_EQ(matrix_mode_from_vectors(V3SFmode, V2DFmode), VOIDmode);
  EXPECT_EQ(matrix_mode_from_vectors(SFmode, V2SFmode), VOIDmode);
}

// Columns in memory are 16 bytes apart whatever their size, and so are the
// V3SF parts of a value; other parts follow their size.
TEST_F(VectorOps, PartsOfValues) {
  struct Case {
    const char* x;
    machine_mode mode;
    int index;
    // Set when the index counts matrix columns. It matters for short columns: column 1 of a V2V2SF
    // lies at byte 16, although a V2SF fills only 8 bytes.
    bool column;
    const char* part;
  };
  // The scalar rows show offsets by element size: component 3 in memory is at 3 x 4 = 12, and
  // component 2 of a register is a subreg at byte 8. In the last two rows the value comes back
  // whole, either because it already has the requested mode or because it is a scalar. The scalar
  // case lets one operand serve for every component of the other.
  const Case cases[] = {
      {"(mem:V2V2SF (reg:SI 40))", V2SFmode, 1, true, "(mem:V2SF (plus:SI (reg:SI 40) ( 16)))"},
      {"(mem:V3V3SF (reg:SI 40))", V3SFmode, 2, true, "(mem:V3SF (plus:SI (reg:SI 40) ( 32)))"},
      {"(mem:V3V3SF (reg:SI 40))", V3SFmode, 1, false, "(mem:V3SF (plus:SI (reg:SI 40) ( 16)))"},
      {"(mem:V4SF (reg:SI 40))", SFmode, 3, false, "(mem:SF (plus:SI (reg:SI 40) ( 12)))"},
      {"(reg:V4SF 30)", SFmode, 2, false, "(subreg:SF (reg:V4SF 30) 8)"},
      {"(reg:V4SF 30)", V4SFmode, 0, false, "(reg:V4SF 30)"},
      {"(reg:SF 30)", V4SFmode, 1, false, "(reg:SF 30)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(vector_component_rtx(rd(c.x), c.mode, c.index, c.column)), c.part) << c.x;
  // A component of a constant vector is its element (a constant has no
  // register pieces).
  rtx constant = rd("(const_vector:V3SI [( 20) ( 52) ( 47)])");
  ASSERT_NE(constant, nullptr);
  // Index 1 picks the second element, 52, directly and without a subreg around the constant.
  EXPECT_EQ(text(vector_component_rtx(constant, SImode, 1, false)), "( 52)");
}

TEST_F(VectorOps, SumsByColumns) {
  rtx a = rd("(mem:V2V3SF (reg:SI 40))"), bb = rd("(mem:V2V3SF (reg:SI 41))"), t = rd("(mem:V2V3SF (reg:SI 42))");
  // The given target is also the return value, so a caller can go on with the result without
  // knowing whether it supplied the place.
  EXPECT_EQ(expand_matrix_add_by_columns(V2V3SFmode, a, bb, t, 0), t);
  EXPECT_EQ(chain(),
            "(set (mem:V3SF (reg:SI 42)) (plus:V3SF (mem:V3SF (reg:SI 40)) (mem:V3SF (reg:SI 41))))\n"
            "(set (mem:V3SF (plus:SI (reg:SI 42) ( 16))) (plus:V3SF (mem:V3SF (plus:SI (reg:SI 40) "
            "( 16))) (mem:V3SF (plus:SI (reg:SI 41) ( 16)))))\n");
  // Unsigned addition is uplus; unsigned subtraction stays minus.
  rtx u = rd("(reg:SI 30)"), v = rd("(reg:SI 31)"), r = rd("(reg:SI 32)");
  // The last argument is the unsigned flag. A scalar mode takes the same path as a matrix with one
  // column, giving one insn on the whole operands with no address offset.
  expand_matrix_add_by_columns(SImode, u, v, r, 1);
  expand_matrix_sub_by_columns(SImode, u, v, r, 1);
  expand_matrix_add_by_columns(SImode, u, v, r, 0);
  EXPECT_EQ(chain(),
            "(set (reg:SI 32) (uplus:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 32) (minus:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 32) (plus:SI (reg:SI 30) (reg:SI 31)))\n");
}

// The product is the sum of the matrix columns, each weighted by one vector component: component i
// is at byte 4 x i of the register and column i at 16 x i in memory. The partial sum stays in
// register 24 and the target is written by the last mad, after the earlier components have been
// read. Writing the target sooner would spoil the vector if both were the same register.
TEST_F(VectorOps, MatrixTimesVectorIsOneMultAndThreeMads) {
  rtx m = rd("(mem:V4V4SF (reg:SI 40))"), p = rd("(reg:V4SF 30)"), t = rd("(reg:V4SF 31)");
  EXPECT_EQ(expand_mul(V4SFmode, m, p, t, 0), t);
  EXPECT_EQ(chain(),
            "(set (reg:V4SF 24) (mult:V4SF (subreg:SF (reg:V4SF 30) 0) (mem:V4SF (reg:SI 40))))\n"
            "(set (reg:V4SF 24) (mad:V4SF (subreg:SF (reg:V4SF 30) 4) (mem:V4SF (plus:SI (reg:SI 40) "
            "( 16))) (reg:V4SF 24)))\n"
            "(set (reg:V4SF 24) (mad:V4SF (subreg:SF (reg:V4SF 30) 8) (mem:V4SF (plus:SI (reg:SI 40) "
            "( 32))) (reg:V4SF 24)))\n"
            "(set (reg:V4SF 31) (mad:V4SF (subreg:SF (reg:V4SF 30) 12) (mem:V4SF (plus:SI (reg:SI 40) "
            "( 48))) (reg:V4SF 24)))\n");
}

// With the vector on the left, component i of the result is the dot product of the vector with
// column i, so no partial sum is needed. The target is filled piece by piece while the vector is
// still being read, so this sequence depends on the two being different registers.
TEST_F(VectorOps, VectorTimesMatrixIsOneDotProductPerColumn) {
  rtx v = rd("(reg:V3SF 30)"), m = rd("(mem:V3V3SF (reg:SI 40))"), t = rd("(reg:V3SF 31)");
  expand_mul(V3SFmode, v, m, t, 0);
  EXPECT_EQ(chain(),
            "(set (subreg:SF (reg:V3SF 31) 0) (dp3:V3SF (reg:V3SF 30) (mem:V3SF (reg:SI 40))))\n"
            "(set (subreg:SF (reg:V3SF 31) 4) (dp3:V3SF (reg:V3SF 30) (mem:V3SF (plus:SI (reg:SI 40) "
            "( 16)))))\n"
            "(set (subreg:SF (reg:V3SF 31) 8) (dp3:V3SF (reg:V3SF 30) (mem:V3SF (plus:SI (reg:SI 40) "
            "( 32)))))\n");
}

// Each result column has its own partial sum, register 24 for the first and 25 for the second. The
// weight for result column 1 and left column 1 is at 16 x 1 + 4 x 1 = 20 in the right operand.
TEST_F(VectorOps, MatrixProductsSumWeightedColumns) {
  rtx a = rd("(mem:V2V2SF (reg:SI 40))"), bb = rd("(mem:V2V2SF (reg:SI 41))"), t = rd("(mem:V2V2SF (reg:SI 42))");
  expand_mul(V2V2SFmode, a, bb, t, 0);
  EXPECT_EQ(chain(),
            "(set (reg:V2SF 24) (mult:V2SF (mem:V2SF (reg:SI 40)) (mem:SF (reg:SI 41))))\n"
            "(set (mem:V2SF (reg:SI 42)) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) ( 16))) "
            "(mem:SF (plus:SI (reg:SI 41) ( 4))) (reg:V2SF 24)))\n"
            "(set (reg:V2SF 25) (mult:V2SF (mem:V2SF (reg:SI 40)) (mem:SF (plus:SI (reg:SI 41) "
            "( 16)))))\n"
            "(set (mem:V2SF (plus:SI (reg:SI 42) ( 16))) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) "
            "( 16))) (mem:SF (plus:SI (reg:SI 41) ( 20))) (reg:V2SF 25)))\n");
  // Three columns of two times two columns of three: a two-column result,
  // each column one mult and two mads over the three left columns, weighted
  // by the components of the right column (at 16 x column + 4 x component).
  rtx l = rd("(mem:V3V2SF (reg:SI 40))"), r = rd("(mem:V2V3SF (reg:SI 41))");
  // The inner sizes must agree: the left operand has three columns and each right column has three
  // components. The temporaries go on from 26 because reading the chain did not reset the
  // numbering.
  expand_mul(V2V2SFmode, l, r, t, 0);
  EXPECT_EQ(chain(),
            "(set (reg:V2SF 26) (mult:V2SF (mem:V2SF (reg:SI 40)) (mem:SF (reg:SI 41))))\n"
            "(set (reg:V2SF 26) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) ( 16))) "
            "(mem:SF (plus:SI (reg:SI 41) ( 4))) (reg:V2SF 26)))\n"
            "(set (mem:V2SF (reg:SI 42)) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) ( 32))) "
            "(mem:SF (plus:SI (reg:SI 41) ( 8))) (reg:V2SF 26)))\n"
            "(set (reg:V2SF 27) (mult:V2SF (mem:V2SF (reg:SI 40)) (mem:SF (plus:SI (reg:SI 41) "
            "( 16)))))\n"
            "(set (reg:V2SF 27) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) ( 16))) "
            "(mem:SF (plus:SI (reg:SI 41) ( 20))) (reg:V2SF 27)))\n"
            "(set (mem:V2SF (plus:SI (reg:SI 42) ( 16))) (mad:V2SF (mem:V2SF (plus:SI (reg:SI 40) "
            "( 32))) (mem:SF (plus:SI (reg:SI 41) ( 24))) (reg:V2SF 27)))\n");
}

// The scalar is used as it is, without being spread into a vector, and the operands of each mult
// keep the order of the call. That is why the two calls give different text for the same product.
TEST_F(VectorOps, ScalarProductsScaleEachColumn) {
  rtx s = rd("(reg:SF 30)"), m = rd("(mem:V2V4SF (reg:SI 40))"), t = rd("(mem:V2V4SF (reg:SI 42))");
  expand_mul(V2V4SFmode, s, m, t, 0);
  expand_mul(V2V4SFmode, m, s, t, 0);
  EXPECT_EQ(chain(),
            "(set (mem:V4SF (reg:SI 42)) (mult:V4SF (reg:SF 30) (mem:V4SF (reg:SI 40))))\n"
            "(set (mem:V4SF (plus:SI (reg:SI 42) ( 16))) (mult:V4SF (reg:SF 30) "
            "(mem:V4SF (plus:SI (reg:SI 40) ( 16)))))\n"
            "(set (mem:V4SF (reg:SI 42)) (mult:V4SF (mem:V4SF (reg:SI 40)) (reg:SF 30)))\n"
            "(set (mem:V4SF (plus:SI (reg:SI 42) ( 16))) (mult:V4SF (mem:V4SF (plus:SI (reg:SI 40) "
            "( 16))) (reg:SF 30)))\n");
  // For integers the unsigned flag selects us_mult, again as a single insn for a scalar.
  expand_mul(SImode, rd("(reg:SI 31)"), rd("(reg:SI 32)"), rd("(reg:SI 33)"), 1);
  EXPECT_EQ(chain(), "(set (reg:SI 33) (us_mult:SI (reg:SI 31) (reg:SI 32)))\n");
}

// Matrices have no pseudo registers: a matrix result asked for without a
// target is computed into a temporary slot of the frame.
TEST_F(VectorOps, MatrixResultsWithoutATargetTakeAFrameTemporary) {
  rtx a = rd("(mem:V2V2SF (reg:SI 40))"), bb = rd("(mem:V2V2SF (reg:SI 41))");
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the operands reach
    // them as arguments.
    rtx (*run)(rtx, rtx);
  };
  const Case cases[] = {
      {"add", [](rtx x, rtx y) { return expand_matrix_add_by_columns(V2V2SFmode, x, y, nullptr, 0); }},
      {"sub", [](rtx x, rtx y) { return expand_matrix_sub_by_columns(V2V2SFmode, x, y, nullptr, 0); }},
      {"mul", [](rtx x, rtx y) { return expand_mul(V2V2SFmode, x, y, nullptr, 0); }},
      {"div", [](rtx x, rtx y) { return expand_div(nullptr, x, y, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    // Read before each run because the slots pile up in one frame: every case starts where the
    // previous one ended.
    const int64_t frame = st->functions.emit.frameOffset;
    rtx result = c.run(a, bb);
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(GET_MODE(result), V2V2SFmode) << c.what;
    // The slot takes 2 columns x 16 = 32 bytes, although the components fill only 16. Sizing it by
    // the components would leave the second column outside the slot.
    EXPECT_EQ(st->functions.emit.frameOffset, frame + 32) << c.what;
    // Both columns are written in the slot, 16 bytes apart.
    const std::string slot = text(result);
    // At frame offset 0 the address is the bare base register, without a plus. The next case, at
    // offset 32, has the plus form.
    EXPECT_EQ(slot, frame ? "(mem:V2V2SF (plus:SI (reg:SI 20 virtual-stack-vars) ( " + std::to_string(frame) + ")))"
                          : "(mem:V2V2SF (reg:SI 20 virtual-stack-vars))") << c.what;
    // Division prints its sets with a mode and the other three operations do not, so the first
    // letter of the case name selects the form. A new case whose name starts with d would get the
    // division form too. With a slot at 32, the second column is expected at 48.
    const std::string column1 = "(set" + std::string(c.what[0] == 'd' ? ":V2SF" : "") +
                                " (mem:V2SF (plus:SI (reg:SI 20 virtual-stack-vars) ( " + std::to_string(frame + 16) + ")))";
    // A substring is enough here, since temporaries and the first column differ by operation.
    // Reading the chain also clears it for the next case.
    EXPECT_THAT(chain(), HasSubstr(column1)) << c.what;
  }
  // A vector does get a pseudo register. The rfind from position 0 is a prefix test, which leaves
  // the register number open.
  EXPECT_EQ(text(new_matrix_reg(V3SFmode)).rfind("(reg:V3SF ", 0), 0u);
}

TEST_F(VectorOps, DivisionByComponent) {
  tree vec3 = vec(3);
  tree divide = build2_stat(tree_code::rdiv_expr, vec3, var("a", vec3), var("s", floatType));
  rtx v = rd("(reg:V3SF 30)"), s = rd("(reg:SF 31)"), t = rd("(reg:V3SF 32)");
  // A vector is divided one SF component at a time, with the scalar divisor reused in each insn.
  expand_div(divide, v, s, t, 0);
  EXPECT_EQ(chain(),
            "(set:SF (subreg:SF (reg:V3SF 32) 0) (div:SF (subreg:SF (reg:V3SF 30) 0) (reg:SF 31)))\n"
            "(set:SF (subreg:SF (reg:V3SF 32) 4) (div:SF (subreg:SF (reg:V3SF 30) 4) (reg:SF 31)))\n"
            "(set:SF (subreg:SF (reg:V3SF 32) 8) (div:SF (subreg:SF (reg:V3SF 30) 8) (reg:SF 31)))\n");
  expand_div(nullptr, rd("(reg:SI 30)"), rd("(reg:SI 31)"), rd("(reg:SI 32)"), 1);
  EXPECT_EQ(chain(), "(set (reg:SI 32) (udiv (reg:SI 30) (reg:SI 31)))\n");
  rtx m = rd("(mem:V2V2SF (reg:SI 40))"), mt = rd("(mem:V2V2SF (reg:SI 41))");
  // A matrix is split into columns and no further: each V2SF column is divided by the scalar in
  // one insn.
  expand_div(nullptr, m, s, mt, 0);
  EXPECT_EQ(chain(),
            "(set:V2SF (mem:V2SF (reg:SI 41)) (div:V2SF (mem:V2SF (reg:SI 40)) (reg:SF 31)))\n"
            "(set:V2SF (mem:V2SF (plus:SI (reg:SI 41) ( 16))) (div:V2SF (mem:V2SF (plus:SI (reg:SI 40) "
            "( 16))) (reg:SF 31)))\n");
  // Vectors of different sizes cannot be divided.
  rtx v2 = rd("(reg:V2SF 33)");
  // The left operand has three components and the right one two, so there is no pairing for the
  // third. The message is expected to name the function that refused.
  EXPECT_THAT(failure([&] { expand_div(nullptr, v, v2, t, 0); }), HasSubstr("expand_div"));
  EXPECT_THAT(failure([&] { expand_mod(nullptr, v, v2, t, 0); }), HasSubstr("expand_mod"));
}

// Integer modulus stays in integers, a - (a / b) * b, so values past 2^24
// keep their low bits; a float scalar operand is converted first.
TEST_F(VectorOps, IntegerModulusStaysInIntegers) {
  rtx a = rd("(reg:SI 30)"), bb = rd("(reg:SI 31)"), t = rd("(reg:SI 32)");
  // For 7 and 3 the insns compute 7 / 3 = 2, 2 x 3 = 6 and 7 - 6 = 1. With -7 the quotient is -2
  // and the result -1, so the sign follows the left operand.
  expand_mod(nullptr, a, bb, t, 0);
  EXPECT_EQ(chain(),
            "(set (reg:SI 24) (div (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 25) (mult:SI (reg:SI 24) (reg:SI 31)))\n"
            "(set (reg:SI 32) (minus:SI (reg:SI 30) (reg:SI 25)))\n");
  // The quotient and product change to their unsigned forms, while the subtraction is the same for
  // both.
  expand_mod(nullptr, a, bb, t, 1);
  EXPECT_EQ(chain(),
            "(set (reg:SI 26) (udiv (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 27) (us_mult:SI (reg:SI 26) (reg:SI 31)))\n"
            "(set (reg:SI 32) (minus:SI (reg:SI 30) (reg:SI 27)))\n");
  // The temporaries of this call reach 30, so operands numbered from 90 keep the expected text
  // unambiguous. The float is converted once, and register 28 then serves both the division and
  // the multiplication, which must use the same divisor.
  expand_mod(nullptr, rd("(reg:SI 90)"), rd("(reg:SF 91)"), rd("(reg:SI 92)"), 0);
  EXPECT_EQ(chain(),
            "(set (reg:SI 28) (ftoi:SI (reg:SF 91)))\n"
            "(set (reg:SI 29) (div (reg:SI 90) (reg:SI 28)))\n"
            "(set (reg:SI 30) (mult:SI (reg:SI 29) (reg:SI 28)))\n"
            "(set (reg:SI 92) (minus:SI (reg:SI 90) (reg:SI 30)))\n");
  // Float vectors need no conversion; a matrix operand emits nothing.
  tree vec2 = vec(2);
  tree mod = build2_stat(tree_code::trunc_mod_expr, vec2, var("a", vec2), var("b", vec2));
  // Here mod is emitted directly for each component, with no quotient, product or subtraction.
  expand_mod(mod, rd("(reg:V2SF 30)"), rd("(reg:V2SF 31)"), rd("(reg:V2SF 32)"), 0);
  EXPECT_EQ(chain(),
            "(set:SF (subreg:SF (reg:V2SF 32) 0) (mod:SF (subreg:SF (reg:V2SF 30) 0) (subreg:SF (reg:V2SF 31) 0)))\n"
            "(set:SF (subreg:SF (reg:V2SF 32) 4) (mod:SF (subreg:SF (reg:V2SF 30) 4) (subreg:SF (reg:V2SF 31) 4)))\n");
  rtx m = rd("(mem:V2V2SF (reg:SI 40))");
  EXPECT_EQ(expand_mod(nullptr, m, m, t, 0), t);
  EXPECT_EQ(chain(), "");
}

TEST_F(VectorOps, WholeValueComparisonsGiveOneTruthValue) {
  rtx a = rd("(reg:V3SF 30)"), bb = rd("(reg:V3SF 31)"), t = rd("(reg:SI 32)");
  // The vector compare leaves one truth value per component in register 24, and these are then
  // joined with and. For (1, 2, 3) and (1, 2, 4) they are true, true, false, so the result is
  // false. Three components take two joins, the second continuing from the target.
  expand_compare(tree_code::eq_expr, a, bb, t, 0, 0);
  EXPECT_EQ(chain(),
            "(set:V3SF (reg:V3SF 24) (eq:V3SF (reg:V3SF 30) (reg:V3SF 31)))\n"
            "(set:SI (reg:SI 32) (and:SF (subreg:SF (reg:V3SF 24) 0) (subreg:SF (reg:V3SF 24) 4)))\n"
            "(set:SI (reg:SI 32) (and:SF (reg:SI 32) (subreg:SF (reg:V3SF 24) 8)))\n");
  rtx m = rd("(mem:V2V2SF (reg:SI 40))"), n = rd("(mem:V2V2SF (reg:SI 41))");
  // Inequality joins with ior, since one differing component is enough. The columns are compared
  // and merged first, then the components of the merged column are joined into the target.
  expand_compare(tree_code::ne_expr, m, n, t, 0, 0);
  EXPECT_EQ(chain(),
            "(set:V2SF (reg:V2SF 25) (ne:V2SF (mem:V2SF (reg:SI 40)) (mem:V2SF (reg:SI 41))))\n"
            "(set:V2SF (reg:V2SF 26) (ne:V2SF (mem:V2SF (plus:SI (reg:SI 40) ( 16))) "
            "(mem:V2SF (plus:SI (reg:SI 41) ( 16)))))\n"
            "(set:V2SF (reg:V2SF 25) (ior:V2SF (reg:V2SF 25) (reg:V2SF 26)))\n"
            "(set:SI (reg:SI 32) (ior:SF (subreg:SF (reg:V2SF 25) 0) (subreg:SF (reg:V2SF 25) 4)))\n");
  // Ordering codes are one insn; scalars compare in their own mode.
  rtx x = rd("(reg:SI 33)"), y = rd("(reg:SI 34)");
  // The unsigned flag turns lt into ltu; the ge below, without the flag, stays signed. For the
  // bits of -1 and 1, a signed lt is true and ltu is false.
  expand_compare(tree_code::lt_expr, x, y, t, 1, 0);
  expand_compare(tree_code::ge_expr, x, y, t, 0, 0);
  expand_compare(tree_code::eq_expr, x, y, t, 0, 0);
  EXPECT_EQ(chain(),
            "(set:SI (reg:SI 32) (ltu:SI (reg:SI 33) (reg:SI 34)))\n"
            "(set:SI (reg:SI 32) (ge:SI (reg:SI 33) (reg:SI 34)))\n"
            "(set:SI (reg:SI 32) (eq:SI (reg:SI 33) (reg:SI 34)))\n");
  // Boolean operands are first made truth values of their own mode.
  expand_compare(tree_code::ne_vec_expr, rd("(reg:V2SI 35)"), rd("(reg:SF 36)"), t, 0, 1);
  EXPECT_EQ(chain(),
            "(set (reg:V2SI 27) (ne:V2SI (reg:V2SI 35) ( 0)))\n"
            "(set (reg:SF 28) (ne:SF (reg:SF 36) (const_double:SF 0 0 0 0 0.0)))\n"
            "(set:SI (reg:SI 32) (ne:SI (reg:V2SI 27) (reg:SF 28)))\n");
  EXPECT_THAT(failure([&] { expand_compare(tree_code::plus_expr, x, y, t, 0, 0); }), HasSubstr("expand_compare"));
  // The chain was emptied by the comparison above, so a count of zero shows that the refused code
  // emitted nothing before failing.
  EXPECT_EQ(insnCount(), 0);
}

TEST_F(VectorOps, LogicAndShifts) {
  rtx a = rd("(reg:SI 30)"), bb = rd("(reg:SI 31)"), t = rd("(reg:SI 32)");
  expand_not(nullptr, a, t);
  expand_ms_bitwisenot(a, t);
  expand_ms_xor(a, bb, t);
  expand_ms_shift(tree_code::lshift_expr, a, bb, t, 0);
  // The unsigned flag matters for right shifts: lshiftrt fills with zeros and ashiftrt repeats the
  // sign bit. Shifting -8 right by 1 gives -4 with ashiftrt but 2147483644 with lshiftrt.
  expand_ms_shift(tree_code::rshift_expr, a, bb, t, 1);
  expand_ms_shift(tree_code::rshift_expr, a, bb, t, 0);
  expand_truth_and_bits(a, bb, t);
  expand_truth_or_bits(a, bb, t);
  EXPECT_EQ(chain(),
            "(set (reg:SI 32) (not:SI (reg:SI 30)))\n"
            "(set (reg:SI 32) (not:SI (reg:SI 30)))\n"
            "(set (reg:SI 32) (xor:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set:SI (reg:SI 32) (ashift:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set:SI (reg:SI 32) (lshiftrt:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set:SI (reg:SI 32) (ashiftrt:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 32) (and:SI (reg:SI 30) (reg:SI 31)))\n"
            "(set (reg:SI 32) (ior:SI (reg:SI 30) (reg:SI 31)))\n");
  // Two constants are folded; a missing target is a new SI register.
  rtx r = expand_truth_or_bits(get_const_int(0), get_const_int(-1), nullptr);
  EXPECT_EQ(chain(), "(set (reg:SI 24) ( -1))\n");
  EXPECT_EQ(text(r), "(reg:SI 24)");
  struct Fails {
    const char* name;
    // Both operands are passed so that one signature fits all cases; the unary operations ignore
    // the second.
    void (*run)(rtx, rtx);
  };
  // Unlike the truth helpers, the first three refuse a null target instead of making a register.
  // The shift case passes a rotate code as well as a null target.
  const Fails fails[] = {
      {"expand_not", [](rtx x, rtx) { expand_not(nullptr, x, nullptr); }},
      {"expand_ms_bitwisenot", [](rtx x, rtx) { expand_ms_bitwisenot(x, nullptr); }},
      {"expand_ms_xor", [](rtx x, rtx y) { expand_ms_xor(x, y, nullptr); }},
      {"expand_ms_shift", [](rtx x, rtx y) { expand_ms_shift(tree_code::lrotate_expr, x, y, nullptr, 0); }},
  };
  for (const Fails& f : fails) EXPECT_THAT(failure([&] { f.run(a, bb); }), HasSubstr(f.name)) << f.name;
  // Each refusal has to come before any insn is emitted, or part of an operation would stay in the
  // chain.
  EXPECT_EQ(insnCount(), 0);
}

}  // namespace
}  // namespace qmtest
