// The folding questions and builders: non-negative and non-zero tests, the
// sign-bit constant, the multiple test, minimum and maximum nesting, the
// side-effect keeping builders and the deferral of overflow warnings.
#include "fe/gimple.h"
#include "types_fixture.h"

namespace qmtest {
namespace {

// Many checks compare node addresses, so a case must reuse the same tree to mean the same operand:
// a second var call with the same name would be another declaration.
class FoldPredicatesTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  // The text is always read in SFmode, whatever type is passed, so the helper suits only types of
  // that mode, such as floatType.
  tree real(tree type, const char* text) {
    real_number r{};
    real_value_from_string_for_mode(&r, text, SFmode);
    return make_real_cst(type, &r);
  }
};

TEST_F(FoldPredicatesTest, NonNegative) {
  tree x = var("x", floatType), i = var("i", intType), a = var("a", intType);
  tree uchar = make_unsigned_integer_type(8);
  tree c = var("c", uchar), d = var("d", uchar);
  // A signed one-bit type holds only 0 and -1, so a true comparison of this type reads as -1. That
  // is why the one-bit row expects false and the same comparison in int expects true.
  tree bit1 = make_signed_integer_type(1);
  // A block's value is its body's last statement.
  auto block = [&](tree last) {
    tree body = alloc_stmt_list();
    statement_iterator it = tsi_end(body);
    // Storing -7 first shows that earlier statements don't count: the block ending in 5 must still
    // be non-negative.
    tsi_link_after(&it, build2_stat(tree_code::modify_expr, intType, a, intCst(-7)), kTsiContinueLinking);
    tsi_link_after(&it, last, kTsiContinueLinking);
    return build3_stat(tree_code::bind_expr, intType, nullptr, body, nullptr);
  };
  // Expected values follow from the range of each form. a & 0x7F clears the sign bit, and two
  // widened bytes sum to at most 255 + 255 = 510. An int square can overflow (46341 * 46341 is
  // 2147488281, above 2147483647), abs has no positive result for the smallest int, and a
  // remainder takes the sign of i: -4 % 3 is -1. -0.0 counts as negative because its sign bit is
  // set.
  struct Row {
    const char* what;
    tree e;
    bool expected;
  } rows[] = {
      {"x*x float", build2_stat(tree_code::mult_expr, floatType, x, x), true},
      {"i*i int", build2_stat(tree_code::mult_expr, intType, i, i), false},
      {"a & 0x7F", build2_stat(tree_code::bit_and_expr, intType, a, intCst(0x7F)), true},
      {"(int)c + (int)d",
       build2_stat(tree_code::plus_expr, intType, build1_stat(tree_code::nop_expr, intType, c),
                   build1_stat(tree_code::nop_expr, intType, d)),
       true},
      {"abs(i)", build1_stat(tree_code::abs_expr, intType, i), false},
      {"abs(x)", build1_stat(tree_code::abs_expr, floatType, x), true},
      {"one-bit comparison", build2_stat(tree_code::lt_expr, bit1, i, a), false},
      {"int comparison", build2_stat(tree_code::lt_expr, intType, i, a), true},
      {"-1", intCst(-1), false},
      {"-0.0", real(floatType, "-0.0"), false},
      {"i % 3 with i unknown", build2_stat(tree_code::trunc_mod_expr, intType, i, intCst(3)), false},
      {"unsigned value", var("u", uintType), true},
      {"block ending in 5", block(intCst(5)), true},
      {"block ending in -1", block(intCst(-1)), false},
  };
  for (const Row& r : rows) {
    // Reset for each row, so one row that sets the flag can't fail the rows after it. It must stay
    // false for both answers.
    bool relied = false;
    EXPECT_EQ(tree_expr_known_nonnegative(r.e, &relied), r.expected) << r.what;
    EXPECT_FALSE(relied) << r.what;
  }
}

TEST_F(FoldPredicatesTest, NonZero) {
  tree ptrT = make_pointer_type(intType);
  tree g = var("g", intType);
  tree w = var("w", intType);
  // An undefined weak symbol may resolve to address zero, so its address can't be taken as
  // non-zero, unlike that of the ordinary variable g.
  tree_as<tree_var_decl>(w)->var_flags |= kVarWeak;
  tree p = make_decl_node(tree_code::parm_decl, identifier_from_string("p"), intType);
  EXPECT_TRUE(tree_expr_known_nonzero_warn(build1_stat(tree_code::addr_expr, ptrT, g)));
  EXPECT_FALSE(tree_expr_known_nonzero_warn(build1_stat(tree_code::addr_expr, ptrT, w)));
  EXPECT_FALSE(tree_expr_known_nonzero_warn(build1_stat(tree_code::addr_expr, ptrT, p)));
  EXPECT_TRUE(tree_expr_known_nonzero_warn(intCst(3)));
  // g + 1 is zero when g is -1, so a non-zero constant operand proves nothing about the sum.
  EXPECT_FALSE(tree_expr_known_nonzero_warn(build2_stat(tree_code::plus_expr, intType, g, intCst(1))));
  EXPECT_FALSE(tree_expr_known_nonzero_warn(var("f", floatType)));
}

TEST_F(FoldPredicatesTest, SignBitAndMultiples) {
  tree x = var("x", intType);
  // 0x80000000 is exactly bit 31, the sign bit of a 32-bit int, and the answer is the tested
  // expression itself. 0x40000000 is bit 30, which gives null.
  EXPECT_EQ(expr_for_sign_bit_constant(x, cst(uintType, 0x80000000)), x);
  EXPECT_EQ(expr_for_sign_bit_constant(x, intCst(0x40000000)), nullptr);
  tree shortT = make_signed_integer_type(16);
  tree s = var("s", shortT);
  // Widening copies the sign of s into the upper bits, so bit 15 (32768) of the int still tells
  // the sign of the short. The result is s without its conversion.
  EXPECT_EQ(expr_for_sign_bit_constant(build1_stat(tree_code::nop_expr, intType, s), intCst(32768)), s);
  tree a = var("a", intType);
  // A sum passes only if both terms do: a * 8 + 16 is a multiple of 4, while a + 16 isn't known to
  // be. a << 3 is a * 8. a & 12 can only be 0, 4, 8 or 12, which are all multiples of 4 but not of
  // 3. A zero divisor gives false.
  struct Row {
    tree top;
    int64_t bottom;
    bool expected;
  } rows[] = {
      {build2_stat(tree_code::plus_expr, intType, build2_stat(tree_code::mult_expr, intType, a, intCst(8)), intCst(16)),
       4, true},
      {build2_stat(tree_code::lshift_expr, intType, a, intCst(3)), 8, true},
      {build2_stat(tree_code::bit_and_expr, intType, a, intCst(12)), 4, true},
      {build2_stat(tree_code::bit_and_expr, intType, a, intCst(12)), 3, false},
      {build2_stat(tree_code::plus_expr, intType, a, intCst(16)), 4, false},
      {intCst(12), 0, false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_multiple_of(intType, r.top, intCst(r.bottom)), r.expected);
  // A boolean type is refused outright, although 4 is a multiple of 2.
  EXPECT_FALSE(is_multiple_of(boolType, intCst(4), intCst(2)));
}

TEST_F(FoldPredicatesTest, MinMaxAndSideEffects) {
  tree a = var("a", intType), bb = var("b", intType);
  // max(a, b) is never below b, so the minimum with b is b: for a = 9, b = 5 it is min(9, 5) = 5,
  // and for a = 1 it is min(5, 5) = 5.
  tree r = fold_minmax(tree_code::min_expr, intType, build2_stat(tree_code::max_expr, intType, a, bb), bb);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(tree_operand(r, 0), bb);  // wrapped as a non-lvalue
  tree e = var("e", intType);
  // The fold drops this operand from the value, so its effect has to survive: the result below
  // evaluates e first and then yields b.
  tcommon(e)->side_effects = 1;
  tree max = build2_stat(tree_code::max_expr, intType, e, bb);
  tcommon(max)->side_effects = 1;
  r = fold_minmax(tree_code::min_expr, intType, max, bb);
  ASSERT_EQ(tree_code_of(r), tree_code::compound_expr);
  EXPECT_EQ(tree_operand(r, 0), e);
  EXPECT_EQ(tree_operand(r, 1), bb);
  // Null means that no rule applied, so a caller must build the node itself. A code other than
  // minimum or maximum is an internal failure instead.
  EXPECT_EQ(fold_minmax(tree_code::min_expr, intType, a, bb), nullptr);
  EXPECT_TRUE(internalFailure([&] { fold_minmax(tree_code::plus_expr, intType, a, bb); }));
  // Only the parts with side effects are kept.
  tree sum = build2_stat(tree_code::plus_expr, intType, a, e);
  tcommon(sum)->side_effects = 1;
  EXPECT_EQ(keep_side_effects_only(sum), e);
  // With no side effect to keep, the result is an integer zero rather than null.
  EXPECT_TRUE(tree_is_integer_zero(keep_side_effects_only(a)));
  // Only e has a side effect, so a vanishes and a single compound expression puts e before the
  // result.
  r = result_keeping_two_operands(intType, intCst(1), e, a);
  ASSERT_EQ(tree_code_of(r), tree_code::compound_expr);
  EXPECT_EQ(tree_operand(r, 0), e);
}

TEST_F(FoldPredicatesTest, OverflowWarningDeferral) {
  // Deferrals nest, so each call needs its own undefer.
  defer_fold_overflow_warnings();
  defer_fold_overflow_warnings();
  raise_fold_overflow_warning("first", 4);
  // There is one pending slot, and this later warning with the lower level takes it from the
  // first.
  raise_fold_overflow_warning("second", 3);
  // The count goes from 2 to 1, so the pending warning must still be there. Only the outermost
  // undefer, below, clears it.
  undefer_fold_overflow_warnings_silently();
  EXPECT_STREQ(b->deferredOverflowMessage, "second");
  EXPECT_EQ(b->deferredOverflowLevel, 3);
  undefer_fold_overflow_warnings_silently();
  EXPECT_EQ(b->deferredOverflowMessage, nullptr);
  EXPECT_EQ(b->overflowDeferrals, 0);
  EXPECT_TRUE(internalFailure([] { undefer_fold_overflow_warnings_silently(); }));
  // The failed, unmatched call must leave the count at 0. At any other value the next warning
  // would not be handled as undeferred.
  EXPECT_EQ(b->overflowDeferrals, 0);
  // Without deferral a warning above the warning level is not shown.
  EXPECT_EQ(reports([] { raise_fold_overflow_warning("shown?", 4); }), "");
}

TEST_F(FoldPredicatesTest, StripSignOperations) {
  tree x = var("x", floatType), y = var("y", floatType);
  EXPECT_EQ(strip_sign_operations(build1_stat(tree_code::negate_expr, floatType, x)), x);
  EXPECT_EQ(strip_sign_operations(build1_stat(tree_code::abs_expr, floatType,
                                              build1_stat(tree_code::negate_expr, floatType, x))),
            x);
  // Stripping reaches into a product and rebuilds it from the bare operands, so the result is a
  // new multiplication and not an existing node.
  tree r = strip_sign_operations(
      build2_stat(tree_code::mult_expr, floatType, build1_stat(tree_code::negate_expr, floatType, x), y));
  ASSERT_EQ(tree_code_of(r), tree_code::mult_expr);
  EXPECT_EQ(tree_operand(r, 0), x);
  // Null means nothing was stripped; a caller has to go on with its own expression.
  EXPECT_EQ(strip_sign_operations(x), nullptr);
  // (-x) * (-x) folds to x * x.
  tree nx = build1_stat(tree_code::negate_expr, floatType, x);
  r = fold_or_build2(tree_code::mult_expr, floatType, nx, nx);
  ASSERT_EQ(tree_code_of(r), tree_code::mult_expr);
  EXPECT_EQ(tree_operand(r, 0), x);
  EXPECT_EQ(tree_operand(r, 1), x);
}

}  // namespace
}  // namespace qmtest
