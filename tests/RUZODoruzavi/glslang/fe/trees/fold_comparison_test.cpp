// Comparison folding: equal operands, division ranges, infinities and NaNs,
// addresses, widened integers and bit-not forms; the two-value test.
#include "types_fixture.h"

namespace qmtest {
namespace {

// Feeds small hand-built comparisons to fold_comparison and checks the shape of what comes back. A
// null result means that the comparison was left as it is; otherwise the result is a constant
// truth value or a simpler comparison whose code and operands are inspected. The helpers make the
// operands, cmp fixes the result type to boolType, and isConst judges constant answers. The last
// test calls two_value_comparison_p directly, which reports through pointers that the caller has
// to clear between calls.
class FoldComparisonTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  // Only the class and the sign are set; the other fields stay zero.
  tree special(int cl, bool sign) {
    real_number r{};
    r.cl = uint32_t(cl);
    r.sign = sign;
    return make_real_cst(floatType, &r);
  }
  // The text is converted in SFmode to suit the floatType of the constant made from it.
  tree realText(const char* text) {
    real_number r{};
    real_value_from_string_for_mode(&r, text, SFmode);
    return make_real_cst(floatType, &r);
  }
  tree cmp(tree_code c, tree a, tree b) { return fold_comparison(c, boolType, a, b); }
  // A folded result may come wrapped to show that it is no lvalue; the wrappers are peeled off
  // before the constant is judged.
  static tree strip(tree t) {
    while (t && tree_code_of(t) == tree_code::non_lvalue_expr) t = tree_operand(t, 0);
    return t;
  }
  // Tells only zero from nonzero, so v = 1 accepts any nonzero constant. A null result is never
  // constant.
  static bool isConst(tree t, int v) {
    t = strip(t);
    return t && tree_code_of(t) == tree_code::integer_cst && tree_is_integer_zero(t) == (v == 0);
  }
};

TEST_F(FoldComparisonTest, EqualOperands) {
  tree f = var("f", floatType), i = var("i", intType);
  EXPECT_TRUE(isConst(cmp(tree_code::lt_expr, f, f), 0));
  // f <= f fails only for a NaN, and so does f == f, which is the simpler test. f < f is false
  // even for a NaN and folds fully, while integers have no NaN and fold in every case.
  tree r = cmp(tree_code::le_expr, f, f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tree_code_of(r), tree_code::eq_expr);
  EXPECT_EQ(cmp(tree_code::eq_expr, f, f), nullptr);
  EXPECT_TRUE(isConst(cmp(tree_code::eq_expr, i, i), 1));
  EXPECT_TRUE(isConst(cmp(tree_code::ne_expr, i, i), 0));
  EXPECT_TRUE(isConst(cmp(tree_code::ge_expr, i, i), 1));
}

TEST_F(FoldComparisonTest, DivisionRanges) {
  tree x = var("x", intType);
  auto div = [&](int64_t c) { return build2_stat(tree_code::trunc_div_expr, intType, x, intCst(c)); };
  struct Row {
    tree_code code;
    int64_t divisor, value;
    tree_code result;
    int64_t bound;
  } rows[] = {
      // x < 8 then moves its constant: x <= 7.
      {tree_code::lt_expr, 4, 2, tree_code::le_expr, 7},
      {tree_code::le_expr, 4, 2, tree_code::le_expr, 11},
      {tree_code::gt_expr, -4, 1, tree_code::lt_expr, -7},
      {tree_code::ge_expr, 4, -2, tree_code::ge_expr, -11},
      {tree_code::gt_expr, 4, 0, tree_code::gt_expr, 3},
  };
  // Division truncates towards zero, which sets the bounds. x / 4 <= 2 holds up to 11, since 11 /
  // 4 is 2 and 12 / 4 is 3. x / 4 >= -2 holds from -11. A negative divisor turns the direction: x
  // / -4 > 1 needs x <= -8, written x < -7.
  for (const Row& row : rows) {
    tree r = cmp(row.code, div(row.divisor), intCst(row.value));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(tree_code_of(r), row.result) << row.divisor << " " << row.value;
    EXPECT_EQ(tree_operand(r, 0), x);
    EXPECT_EQ(int_cst_value(tree_operand(r, 1)), row.bound) << row.divisor << " " << row.value;
  }
  // A quotient that no value reaches: x / 2 > INT_MAX is false.
  EXPECT_TRUE(isConst(cmp(tree_code::gt_expr, div(2), intCst(INT32_MAX)), 0));
}

TEST_F(FoldComparisonTest, InfinitiesNansAndSignedZero) {
  tree x = var("x", floatType);
  // Everything below infinity is at most the largest finite value, and a NaN fails both forms.
  tree r = cmp(tree_code::lt_expr, x, special(rvc_inf, false));
  ASSERT_EQ(tree_code_of(r), tree_code::le_expr);
  EXPECT_TRUE(real_value_is_finite(tree_as<tree_real_cst>(tree_operand(r, 1))->value));
  EXPECT_TRUE(isConst(cmp(tree_code::gt_expr, x, special(rvc_inf, false)), 0));
  r = cmp(tree_code::eq_expr, x, special(rvc_inf, true));
  ASSERT_EQ(tree_code_of(r), tree_code::lt_expr);
  EXPECT_TRUE(real_value_is_negative(tree_as<tree_real_cst>(tree_operand(r, 1))->value));
  EXPECT_TRUE(isConst(cmp(tree_code::ne_expr, x, special(rvc_nan, false)), 1));
  EXPECT_TRUE(isConst(cmp(tree_code::lt_expr, x, special(rvc_nan, false)), 0));
  EXPECT_EQ(cmp(tree_code::eq_expr, x, realText("-0.0")), nullptr);
  // -x < 2.0 becomes x > -2.0.
  r = cmp(tree_code::lt_expr, build1_stat(tree_code::negate_expr, floatType, x), realText("2.0"));
  ASSERT_EQ(tree_code_of(r), tree_code::gt_expr);
  EXPECT_EQ(tree_operand(r, 0), x);
}

TEST_F(FoldComparisonTest, Addresses) {
  tree ptrT = make_pointer_type(intType);
  tree a = var("a", intType), bb = var("b", intType);
  auto addr = [&](tree t) { return build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(t)), t); };
  // Two plain variables are left undecided, while a variable against a string constant is settled
  // below.
  EXPECT_EQ(cmp(tree_code::eq_expr, addr(a), addr(bb)), nullptr);
  tree str = make_string_cst(3, "ab");
  // addr builds its pointer type from the operand's type, so the string needs one first.
  tcommon(str)->type = intType;
  EXPECT_TRUE(isConst(cmp(tree_code::eq_expr, addr(a), addr(str)), 0));
  EXPECT_TRUE(isConst(cmp(tree_code::ne_expr, addr(a), addr(str)), 1));
  tree rec = record({field("f", intType)});
  tree s = var("s", rec);
  tree f = tree_as<tree_type>(rec)->values;
  // Builds a new reference on each call, so equal addresses have to be recognised by structure and
  // not by pointer.
  auto sf = [&] { return build3_stat(tree_code::component_ref, intType, s, f, nullptr); };
  EXPECT_TRUE(isConst(cmp(tree_code::eq_expr, addr(sf()), addr(sf())), 1));
  (void)ptrT;
}

TEST_F(FoldComparisonTest, WideningAndBitNot) {
  tree uchar = make_unsigned_integer_type(8);
  tree c = var("c", uchar);
  tree wide = build1_stat(tree_code::nop_expr, intType, c);
  // An unsigned char holds at most 255, so 300 settles both comparisons. 7 fits, and the
  // comparison drops the widening.
  EXPECT_TRUE(isConst(cmp(tree_code::eq_expr, wide, intCst(300)), 0));
  EXPECT_TRUE(isConst(cmp(tree_code::lt_expr, wide, intCst(300)), 1));
  tree r = cmp(tree_code::eq_expr, wide, intCst(7));
  ASSERT_EQ(tree_code_of(r), tree_code::eq_expr);
  EXPECT_EQ(tree_operand(r, 0), c);
  tree a = var("a", intType), bb = var("b", intType);
  // ~x is -x - 1, which reverses the order: ~a < ~b is the same as b < a.
  r = cmp(tree_code::lt_expr, build1_stat(tree_code::bit_not_expr, intType, a),
          build1_stat(tree_code::bit_not_expr, intType, bb));
  ASSERT_EQ(tree_code_of(r), tree_code::lt_expr);
  EXPECT_EQ(tree_operand(r, 0), bb);
  EXPECT_EQ(tree_operand(r, 1), a);
  // ~a < 5 is a > -6, whose constant then moves: a >= -5.
  r = cmp(tree_code::lt_expr, build1_stat(tree_code::bit_not_expr, intType, a), intCst(5));
  ASSERT_EQ(tree_code_of(r), tree_code::ge_expr);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), -5);
}

TEST_F(FoldComparisonTest, TwoValueTest) {
  tree a = var("a", intType), bb = var("b", intType), c = var("c", intType);
  tree va = nullptr, vb = nullptr;
  bool save = false;
  tree both = build2_stat(tree_code::truth_andif_expr, boolType, build2_stat(tree_code::lt_expr, boolType, a, bb),
                          build2_stat(tree_code::eq_expr, boolType, bb, a));
  // The second comparison names the operands the other way round and still counts as the same
  // pair.
  EXPECT_TRUE(two_value_comparison_p(both, &va, &vb, &save));
  EXPECT_EQ(va, a);
  EXPECT_EQ(vb, bb);
  // The outputs also carry the values found so far, so leftovers would count against the next
  // expression.
  va = vb = nullptr;
  tree three = build2_stat(tree_code::truth_andif_expr, boolType, build2_stat(tree_code::lt_expr, boolType, a, bb),
                           build2_stat(tree_code::lt_expr, boolType, a, c));
  EXPECT_FALSE(two_value_comparison_p(three, &va, &vb, &save));
  va = vb = nullptr;
  // One value compared with itself does not make a pair.
  EXPECT_FALSE(two_value_comparison_p(build2_stat(tree_code::lt_expr, boolType, a, a), &va, &vb, &save));
  EXPECT_TRUE(operands_equal_for_comparison_p(a, a, nullptr));
}

}  // namespace
}  // namespace qmtest
