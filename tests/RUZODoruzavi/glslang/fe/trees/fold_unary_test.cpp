// One-operand folding, conversions with folding, truth negation and the
// comparison-code algebra.
#include "types_fixture.h"

namespace qmtest {
namespace {

class FoldUnaryTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  // Reads the text in SFmode whatever the type, so the bits match only a type of that mode.
  tree real(tree type, const char* text) {
    real_number r{};
    real_value_from_string_for_mode(&r, text, SFmode);
    return make_real_cst(type, &r);
  }
  static tree_code code(tree t) { return tree_code_of(t); }
};

TEST_F(FoldUnaryTest, ConvertByTargetKind) {
  tree m3 = make_matrix_type_by_count(vec(3), 3);
  tree m4 = make_matrix_type_by_count(vec(4), 4);
  tree e = var("m", m4), f = var("f", floatType);
  // Matrix targets return the expression untouched, even a scalar or a matrix of another size.
  // Callers can't assume that the result has the type they asked for.
  EXPECT_EQ(fold_convert(m3, e), e);
  EXPECT_EQ(fold_convert(m3, f), f);
  // An integer zero becomes a whole vector constant with one real zero per component. The count
  // after the loop matters, since an empty or short list would pass the loop itself.
  tree z = fold_convert(vec(4), intCst(0));
  ASSERT_EQ(code(z), tree_code::vector_cst);
  int n = 0;
  for (tree l = tree_as<tree_vector>(z)->elements; l; l = tcommon(l)->chain, ++n)
    EXPECT_TRUE(tree_is_real_zero(tree_as<tree_list>(l)->value));
  EXPECT_EQ(n, 4);
  // Zero is the only integer constant shown to convert to a vector; 1 is an internal failure and
  // is not spread over the components.
  EXPECT_TRUE(internalFailure([&] { fold_convert(vec(4), intCst(1)); }));
  tree rec = record({field("a", intType)});
  // A record fails on either side of a conversion, as target here and as source below.
  EXPECT_TRUE(internalFailure([&] { fold_convert(rec, intCst(1)); }));
  EXPECT_TRUE(internalFailure([&] { fold_convert(intType, var("r", rec)); }));
  // An error node passes straight through, so an expression that already failed doesn't raise a
  // second failure.
  EXPECT_EQ(fold_convert(intType, error_mark_node()), error_mark_node());
  // int to float constants, float to int variables.
  EXPECT_EQ(code(fold_convert(floatType, intCst(3))), tree_code::real_cst);
  // Converting a float variable to int fails here, although int to float builds a float_expr.
  // Truncation is requested explicitly with fix_trunc_expr, as in ConversionRules.
  EXPECT_TRUE(internalFailure([&] { fold_convert(intType, f); }));
  EXPECT_EQ(code(fold_convert(floatType, var("i", intType))), tree_code::float_expr);
}

TEST_F(FoldUnaryTest, ConversionRules) {
  tree i = var("i", intType);
  // (int)(float)i stays.
  tree fi = build1_stat(tree_code::float_expr, floatType, i);
  tree r = fold_or_build1(tree_code::fix_trunc_expr, intType, fi);
  EXPECT_EQ(code(r), tree_code::fix_trunc_expr);
  EXPECT_EQ(tree_operand(r, 0), fi);
  // (long long)(int)c with c unsigned char: one conversion.
  tree uchar = make_unsigned_integer_type(8), ll = make_signed_integer_type(64);
  tree c = var("c", uchar);
  // An int holds every value from 0 to 255, so the middle step changes nothing and c can be
  // widened directly.
  r = fold_or_build1(tree_code::nop_expr, ll, build1_stat(tree_code::nop_expr, intType, c));
  ASSERT_EQ(code(r), tree_code::nop_expr);
  EXPECT_EQ(tree_operand(r, 0), c);
  // (unsigned char)(x & 0x1FF) → (unsigned char)x & 255, and the mask of
  // all the byte's bits then goes: (unsigned char)x.
  tree x = var("x", intType);
  r = fold_or_build1(tree_code::nop_expr, uchar, build2_stat(tree_code::bit_and_expr, intType, x, intCst(0x1FF)));
  // The surviving conversion sits inside a non-lvalue wrapper, so the checks peel two layers to
  // reach x.
  ASSERT_EQ(code(r), tree_code::non_lvalue_expr);
  ASSERT_EQ(code(tree_operand(r, 0)), tree_code::nop_expr);
  EXPECT_EQ(tree_operand(tree_operand(r, 0), 0), x);
  EXPECT_EQ(tree_type_of(r), uchar);
  // With a mask that keeps only some of the bits the and stays.
  r = fold_or_build1(tree_code::nop_expr, uchar, build2_stat(tree_code::bit_and_expr, intType, x, intCst(0x10F)));
  ASSERT_EQ(code(r), tree_code::bit_and_expr);
  EXPECT_EQ(tree_as<tree_int_cst>(tree_operand(r, 1))->low, 15u);
  EXPECT_EQ(tree_type_of(tree_operand(r, 1)), uchar);
  // (int)(a < b) is the comparison in int.
  r = fold_or_build1(tree_code::nop_expr, intType, build2_stat(tree_code::lt_expr, boolType, x, i));
  EXPECT_EQ(code(r), tree_code::lt_expr);
  EXPECT_EQ(tree_type_of(r), intType);
}

TEST_F(FoldUnaryTest, BitNotAbsAndViewConversion) {
  tree x = var("x", intType);
  // The complement moves into the constant: ~(x ^ 5) is x ^ ~5, and ~5 is -6. For x = 1 both sides
  // give -5.
  tree r = fold_or_build1(tree_code::bit_not_expr, intType, build2_stat(tree_code::bit_xor_expr, intType, x, intCst(5)));
  ASSERT_EQ(code(r), tree_code::bit_xor_expr);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), -6);
  // ~n equals -n - 1, so ~(-x) is x - 1: for x = 3, ~(-3) is 2.
  r = fold_or_build1(tree_code::bit_not_expr, intType, build1_stat(tree_code::negate_expr, intType, x));
  // x - 1, which the subtraction rules write as x + -1.
  ASSERT_EQ(code(r), tree_code::plus_expr);
  EXPECT_EQ(tree_operand(r, 0), x);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), -1);
  EXPECT_EQ(fold_or_build1(tree_code::bit_not_expr, intType, build1_stat(tree_code::bit_not_expr, intType, x)), x);
  EXPECT_EQ(int_cst_value(fold_or_build1(tree_code::bit_not_expr, intType, intCst(0))), -1);
  tree f = var("f", floatType);
  tree af = build1_stat(tree_code::abs_expr, floatType, f);
  // A second abs adds nothing, and the existing node comes back rather than a copy.
  EXPECT_EQ(fold_or_build1(tree_code::abs_expr, floatType, af), af);
  r = fold_or_build1(tree_code::abs_expr, floatType, build1_stat(tree_code::negate_expr, floatType, f));
  ASSERT_EQ(code(r), tree_code::abs_expr);
  EXPECT_EQ(tree_operand(r, 0), f);
  EXPECT_EQ(int_cst_value(fold_or_build1(tree_code::abs_expr, intType, intCst(-5))), 5);
  // A view conversion keeps the bits and not the value: 1.0 in single precision is 0x3F800000,
  // which is 1065353216 as an int, where an ordinary conversion would give 1.
  r = fold_or_build1(tree_code::view_convert_expr, intType, real(floatType, "1.0"));
  ASSERT_EQ(code(r), tree_code::integer_cst);
  EXPECT_EQ(int_cst_value(r), 1065353216);
  // A two-operand code is a caller's mistake here and fails instead of returning null.
  EXPECT_TRUE(internalFailure([&] { fold_unary(tree_code::plus_expr, intType, x); }));
}

TEST_F(FoldUnaryTest, TruthNegationAndComparisonAlgebra) {
  tree a = var("a", intType), bb = var("b", intType);
  // Integers have no NaN, so one of a < b and a >= b always holds and the inverse is exact.
  tree r = invert_truth_value(build2_stat(tree_code::lt_expr, boolType, a, bb));
  EXPECT_EQ(code(r), tree_code::ge_expr);
  tree fa = var("fa", floatType), fb = var("fb", floatType);
  tree flt = build2_stat(tree_code::lt_expr, boolType, fa, fb);
  tree feq = build2_stat(tree_code::eq_expr, boolType, fa, fb);
  EXPECT_EQ(code(invert_truth_value(feq)), tree_code::ne_expr);  // trapping math is off
  // !(fa < fb) is true for a NaN, fa >= fb is not: the negation stays.
  EXPECT_EQ(code(invert_truth_value(flt)), tree_code::truth_not_expr);
  // error_mark is the answer for "no inverse" when the second argument asks for NaNs to be
  // honoured. Equality still has one: with a NaN, == is false and != is true.
  EXPECT_EQ(invert_tree_comparison(tree_code::lt_expr, true), tree_code::error_mark);
  EXPECT_EQ(invert_tree_comparison(tree_code::eq_expr, true), tree_code::ne_expr);
  // This option is shared state that the folders read, so it is put back to 0 before the table
  // below. While it is set, fold_truth_negation returns null for both float comparisons, and
  // invert_truth_value wraps the operand in a truth_not_expr.
  st->options.words.flag_trapping_math = 1;
  EXPECT_EQ(fold_truth_negation(flt), nullptr);
  EXPECT_EQ(fold_truth_negation(feq), nullptr);  // NaNs honoured: no inverse
  EXPECT_EQ(code(invert_truth_value(flt)), tree_code::truth_not_expr);
  // A constant initialiser ignores trapping, but not NaNs.
  EXPECT_EQ(code(fold_or_build1_initializer(tree_code::truth_not_expr, boolType, feq)), tree_code::ne_expr);
  EXPECT_EQ(code(fold_or_build1_initializer(tree_code::truth_not_expr, boolType, flt)), tree_code::truth_not_expr);
  // The initializer builder must leave the option as it found it, or later folds would ignore
  // trapping too.
  EXPECT_EQ(st->options.words.flag_trapping_math, 1);
  st->options.words.flag_trapping_math = 0;
  // The codes combine as bits: less is 1, equal 2 and greater 4, so <= is 1 + 2 = 3 and >= is 2 +
  // 4 = 6. != carries 1 and 4 plus a further 8. Swapping exchanges the operands (a < b is b > a)
  // and doesn't negate, so equality and inequality stay as they are.
  struct Row {
    tree_code c;
    int compcode;
    tree_code swapped;
  } rows[] = {{tree_code::lt_expr, 1, tree_code::gt_expr}, {tree_code::eq_expr, 2, tree_code::eq_expr},
              {tree_code::le_expr, 3, tree_code::ge_expr}, {tree_code::gt_expr, 4, tree_code::lt_expr},
              {tree_code::ge_expr, 6, tree_code::le_expr}, {tree_code::ne_expr, 13, tree_code::ne_expr}};
  for (const Row& row : rows) {
    EXPECT_EQ(comparison_to_compcode(row.c), row.compcode);
    EXPECT_EQ(swap_tree_comparison(row.c), row.swapped);
    // Without NaNs, inverting twice must give back the same code: < becomes >= and then < again.
    EXPECT_EQ(invert_tree_comparison(invert_tree_comparison(row.c, false), false), row.c);
  }
  // Each helper fails on a code it doesn't handle and has no default answer, so callers must check
  // the code first.
  EXPECT_TRUE(internalFailure([] { comparison_to_compcode(tree_code::plus_expr); }));
  EXPECT_TRUE(internalFailure([] { swap_tree_comparison(tree_code::ne_vec_expr); }));
  EXPECT_TRUE(internalFailure([] { invert_tree_comparison(tree_code::plus_expr, false); }));
  EXPECT_FALSE(should_swap_operands_p(intCst(1), a, true));
}

}  // namespace
}  // namespace qmtest
