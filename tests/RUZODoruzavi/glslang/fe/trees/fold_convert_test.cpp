// Conversions of expressions to pointer, real, integer and vector types:
// the GLSL boolean rules, the double and float conversions, narrowing of
// integer arithmetic, the narrowest value behind float widenings, and the
// user errors with the values the compile goes on with.
#include <functional>

#include "fold_ops_fixture.h"

namespace qmtest {
namespace {

class ConvertTest : public FoldOpsTest {
 protected:
  tree ivec(int n) { return b->glslTypes.vectors[3 + n - 2]; }
  tree uvec(int n) { return b->glslTypes.vectors[6 + n - 2]; }
  tree bvec(int n) { return b->glslTypes.vectors[9 + n - 2]; }
};

TEST_F(ConvertTest, BooleansConvertByTheirStoredForm) {
  using tc = tree_code;
  // int(true): true is all ones, and the and with 1 gives 1.
  tree r = glsl_convert(intType, global_tree(kTreeGlobalBooleanTrue));
  EXPECT_TRUE(isInt(r, 1)) << dump(r);
  tree bv = var("b", boolType);
  r = convert_expr_to_integer(intType, bv);
  ASSERT_EQ(code(r), tc::bit_and_expr);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 1));
  r = convert_expr_to_vector(ivec(4), var("bv4", bvec(4)));
  ASSERT_EQ(code(r), tc::bit_and_expr);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 1));
  tree v = var("v", vec(4));
  r = convert_expr_to_vector(bvec(4), v);
  ASSERT_EQ(code(r), tc::ne_vec_expr);
  EXPECT_EQ(tree_operand(r, 0), v);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 0));
  // float(true) is float_expr of 1, which folds to 1.0.
  r = convert_expr_to_real(floatType, global_tree(kTreeGlobalBooleanTrue));
  ASSERT_EQ(code(r), tc::float_expr);
  EXPECT_TRUE(isInt(tree_operand(r, 0), 1));
  tree one = glsl_convert(floatType, global_tree(kTreeGlobalBooleanTrue));
  EXPECT_TRUE(tree_operands_equal_p(one, realCst(floatType, 1.0), 0)) << dump(one);
  EXPECT_EQ(code(convert_expr_to_real(floatType, bv)), tc::float_expr);
}

TEST_F(ConvertTest, VectorAndRealConversions) {
  using tc = tree_code;
  tree iv = var("iv", ivec(4));
  EXPECT_EQ(convert_expr_to_vector(uvec(4), iv), iv);
  EXPECT_EQ(code(convert_expr_to_vector(ivec(4), var("v", vec(4)))), tc::fix_trunc_expr);
  EXPECT_EQ(code(convert_expr_to_vector(dvec(4), var("v", vec(4)))), tc::double_expr);
  EXPECT_EQ(code(convert_expr_to_vector(vec(4), var("d", dvec(4)))), tc::float_expr);
  tree d = var("d", doubleType), f = var("f", floatType);
  tree r = convert_expr_to_real(floatType, d);
  ASSERT_EQ(code(r), tc::float_expr);
  EXPECT_EQ(tree_operand(r, 0), d);
  r = convert_expr_to_real(doubleType, f);
  ASSERT_EQ(code(r), tc::double_expr);
  EXPECT_EQ(code(convert_expr_to_real(floatType, var("i", intType))), tc::float_expr);
  EXPECT_EQ(code(convert_expr_to_real(doubleType, var("i", intType))), tc::double_expr);
  // Integers from reals truncate; vectors of the same size view-convert.
  EXPECT_EQ(code(convert_expr_to_integer(intType, f)), tc::fix_trunc_expr);
  EXPECT_EQ(code(convert_expr_to_integer(make_signed_integer_type(128), var("w", ivec(4)))), tc::view_convert_expr);
  EXPECT_EQ(convert_expr_to_complex(floatType, f), nullptr);
}

TEST_F(ConvertTest, IntegerWideningAndNarrowing) {
  using tc = tree_code;
  tree i = var("i", intType), a = var("a", intType), bb = var("b", intType);
  // Widening: a conversion that folds, or the plain one.
  tree ll = make_signed_integer_type(64);
  tree r = convert_expr_to_integer(ll, i);
  ASSERT_EQ(code(r), tc::nop_expr);
  EXPECT_EQ(tree_operand(r, 0), i);
  r = convert_expr_to_integer(uintType, i);
  ASSERT_EQ(code(r), tc::nop_expr);
  EXPECT_TRUE(tcommon(r)->no_warning);
  // A comparison takes the new type.
  tree cmp = p2(tc::lt_expr, uintType, a, bb);
  r = convert_expr_to_integer(intType, cmp);
  ASSERT_EQ(code(r), tc::lt_expr);
  EXPECT_EQ(tree_type_of(r), intType);
  EXPECT_NE(r, cmp);
  // (a + b) narrowed to 16 bits: operands first, the sum unsigned.
  tree i16 = make_signed_integer_type(16);
  r = bare(convert_expr_to_integer(i16, p2(tc::plus_expr, intType, a, bb)));
  ASSERT_EQ(code(r), tc::nop_expr) << dump(r);
  tree sum = opnd(r, 0);
  ASSERT_EQ(code(sum), tc::plus_expr) << dump(r);
  EXPECT_TRUE(tcommon(tree_type_of(sum))->unsigned_flag);
  EXPECT_EQ(tree_as<tree_type>(tree_type_of(sum))->precision, 16u);
  EXPECT_EQ(code(opnd(sum, 0)), tc::convert_expr);
  EXPECT_EQ(opnd(opnd(sum, 0), 0), a);
  // A left shift by the bit size or more, narrowed to an unsigned type, is
  // 0; by less, it narrows.
  tree u16 = make_unsigned_integer_type(16);
  EXPECT_TRUE(isInt(convert_expr_to_integer(u16, p2(tc::lshift_expr, intType, a, intCst(16))), 0));
  tree shiftEffect = p2(tc::lshift_expr, intType, effectVar("e", intType), intCst(20));
  tcommon(shiftEffect)->side_effects = 1;
  EXPECT_EQ(code(convert_expr_to_integer(u16, shiftEffect)), tc::compound_expr);
  r = bare(convert_expr_to_integer(u16, p2(tc::lshift_expr, intType, a, intCst(3))));
  EXPECT_EQ(code(r), tc::lshift_expr) << dump(r);
  // A narrowed negation and a product of the right widths.
  EXPECT_EQ(code(bare(convert_expr_to_integer(i16, build1_stat(tc::negate_expr, intType, a)))), tc::negate_expr);
  EXPECT_EQ(code(convert_expr_to_integer(i16, p2(tc::mult_expr, intType, a, bb))), tc::convert_expr);
  // Other codes convert as they are.
  EXPECT_EQ(code(convert_expr_to_integer(i16, p2(tc::trunc_div_expr, intType, a, bb))), tc::convert_expr);
}

TEST_F(ConvertTest, PointersAndFloatWidenings) {
  using tc = tree_code;
  tree ptrT = make_pointer_type(intType);
  tree r = convert_expr_to_pointer(ptrT, intCst(0));
  ASSERT_EQ(code(r), tc::integer_cst);
  EXPECT_EQ(tree_type_of(r), ptrT);
  EXPECT_EQ(code(convert_expr_to_pointer(ptrT, var("i", intType))), tc::convert_expr);
  tree p = var("p", make_pointer_type(floatType));
  EXPECT_EQ(code(convert_expr_to_pointer(ptrT, p)), tc::nop_expr);
  r = convert_expr_to_integer(intType, p);
  EXPECT_NE(r, nullptr);
  EXPECT_TRUE(isInt(convert_expr_to_integer(intType, build_int_cst_type(ptrT, 0)), 0));
  // strip_float_widening: the float behind a widening to double, a constant
  // exact in float.
  tree f = var("f", floatType);
  tree wide = build1_stat(tc::nop_expr, floatType, f);
  EXPECT_EQ(strip_float_widening(wide), f);
  tree notFloat = build1_stat(tc::nop_expr, floatType, var("i", intType));
  EXPECT_EQ(strip_float_widening(notFloat), notFloat);
  tree c = realCst(floatType, 2.5);
  EXPECT_EQ(strip_float_widening(c), c);
}

TEST_F(ConvertTest, UserErrorsAndTheValuesThatFollow) {
  using tc = tree_code;
  struct Row {
    const char* message;
    std::function<tree()> convert;
    tc result;  // error_mark for the error node
  };
  tree ptrT = make_pointer_type(intType);
  tree p = var("p", ptrT);
  tree rec = record({field("f", intType)});
  tree s = var("s", rec);
  tree incomplete = make_tree_node(tc::integer_type);
  const Row rows[] = {
      {"pointer value used where a floating point value was expected", [&] { return convert_expr_to_real(floatType, p); },
       tc::float_expr},
      {"aggregate value used where a float was expected", [&] { return convert_expr_to_real(floatType, s); },
       tc::float_expr},
      {"cannot convert to a pointer type", [&] { return convert_expr_to_pointer(ptrT, realCst(floatType, 1.0)); },
       tc::integer_cst},
      {"aggregate value used where an integer was expected", [&] { return convert_expr_to_integer(intType, s); },
       tc::integer_cst},
      {"conversion to incomplete type", [&] { return convert_expr_to_integer(incomplete, var("i", intType)); },
       tc::error_mark},
      {"can't convert between vector values of different size",
       [&] { return convert_expr_to_vector(vec(4), var("v3", vec(3))); }, tc::error_mark},
      {"can't convert between vector values of different size",
       [&] { return convert_expr_to_integer(intType, var("v2", vec(2))); }, tc::error_mark},
      {"can't convert value to a vector",
       [&] { return convert_expr_to_vector(make_vector_type_by_count(ptrT, 4), var("w", ivec(4))); },
       tc::error_mark},
  };
  for (const Row& row : rows) {
    tree r = nullptr;
    const std::string err = reports([&] { r = row.convert(); });
    EXPECT_THAT(err, testing::HasSubstr(row.message));
    ASSERT_NE(r, nullptr) << row.message;
    EXPECT_EQ(code(r), row.result) << row.message << dump(r);
  }
  // float(p) goes on with 0.0 once folded.
  tree r = nullptr;
  reports([&] { r = glsl_convert(floatType, p); });
  EXPECT_TRUE(tree_operands_equal_p(r, realCst(floatType, 0.0), 0));
  // The compile goes on: a second error is reported too.
  const std::string both = reports([&] {
    convert_expr_to_real(floatType, p);
    convert_expr_to_vector(vec(4), var("v3", vec(3)));
  });
  EXPECT_THAT(both, testing::HasSubstr("pointer value"));
  EXPECT_THAT(both, testing::HasSubstr("different size"));
}

// Narrowing converts the operands of each operation in turn: a left-deep
// chain of additions fails the compile with a report instead of exhausting
// the stack.
TEST_F(ConvertTest, DeepNarrowingFailsTheCompile) {
  tree x = var("x", intType);
  tree i16 = make_signed_integer_type(16);
  tree chain = x;
  for (int k = 0; k < 100000; ++k) chain = p2(tree_code::plus_expr, intType, chain, x);
  testing::internal::CaptureStderr();
  const bool finished = escapable([&] { convert_expr_to_integer(i16, chain); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, testing::HasSubstr("expression nested too deeply"));
  EXPECT_EQ(b->recursionDepth, 0u);
  b->recursionFailed = 0;
}

}  // namespace
}  // namespace qmtest
