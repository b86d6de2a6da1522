// Conditional and ternary folding with the minimum, maximum and
// absolute-value forms; the comparison support (range bounds, range tests,
// comparisons of minimum and maximum with constants, constant
// canonicalisation, the two-value form); indirect references.
#include "fold_ops_fixture.h"

namespace qmtest {
namespace {

// Helpers for the conditional tests. f3 goes through the folding builder, which hands back a node
// even when nothing folds; tests that need to see a refusal call fold_ternary directly, where null
// means that no simplification applied.
class ConditionalFoldTest : public FoldOpsTest {
 protected:
  tree f3(tree type, tree c, tree a, tree e) { return fold_build3_stat(tree_code::cond_expr, type, c, a, e); }
  // Appends through a pointer to the link to be filled next, so the elements keep the order of the
  // list and the first one needs no special case. An empty list would leave head null.
  tree vec4Cst(tree type, std::initializer_list<double> values) {
    tree head = nullptr;
    tree* tail = &head;
    for (double v : values) {
      *tail = make_tree_list(nullptr, realCst(floatType, v));
      tail = &tcommon(*tail)->chain;
    }
    return make_vector_cst(type, head);
  }
};

TEST_F(ConditionalFoldTest, ConstantConditionsAndEqualArms) {
  using tc = tree_code;
  tree a = var("a", intType), bb = var("b", intType);
  tree t = global_tree(kTreeGlobalBooleanTrue), f = global_tree(kTreeGlobalBooleanFalse);
  EXPECT_EQ(bare(f3(intType, t, a, bb)), a);
  EXPECT_EQ(bare(f3(intType, f, a, bb)), bb);
  // 1 ? a : f() drops the call, which holds no label.
  EXPECT_EQ(bare(f3(intType, intCst(1), a, effectVar("call", intType))), a);
  // An arm with a label is not dropped.
  tree label = build1_stat(tc::label_expr, global_tree(kTreeGlobalVoidType),
                           make_decl_node(tc::label_decl, nullptr, global_tree(kTreeGlobalVoidType)));
  tree withLabel = p2(tc::compound_expr, intType, label, bb);
  // The call dropped above has side effects too, so what keeps this arm alive is the label: a jump
  // from elsewhere could still reach it.
  tcommon(withLabel)->side_effects = 1;
  EXPECT_EQ(fold_ternary(tc::cond_expr, intType, intCst(1), a, withLabel), nullptr);
  // A void arm is not chosen for a value.
  tree voidArm = build1_stat(tc::nop_expr, global_tree(kTreeGlobalVoidType), a);
  // The true condition selects the void arm, but the result must be an int, so the fold declines
  // instead of returning an expression without a value.
  EXPECT_EQ(fold_ternary(tc::cond_expr, intType, intCst(1), voidArm, bb), nullptr);
  // c ? v : v keeps c's side effects.
  tree v = var("v", vec(4));
  tree c = effectVar("c", boolType);
  // Equal arms make the choice irrelevant but not the evaluation of c: the result is the pair (c,
  // v), with c run first and v as the value.
  tree r = f3(vec(4), c, v, v);
  ASSERT_EQ(code(r), tc::compound_expr) << dump(r);
  EXPECT_EQ(tree_operand(r, 0), c);
  // Condition d has no side effects, so no pair is needed and v remains alone.
  EXPECT_EQ(bare(f3(vec(4), var("d", boolType), v, v)), v);
  tree ic = var("ic", intType);
  EXPECT_EQ(bare(f3(intType, ic, intCst(1), intCst(0))), ic);
  tree lt = p2(tc::lt_expr, boolType, a, bb);
  // (a < b) ? false : true is the negated comparison. Integers have no unordered case, so it can
  // be written directly as a >= b.
  r = f3(boolType, lt, f, t);
  ASSERT_EQ(code(r), tc::ge_expr) << dump(r);
  // Two unrelated arms under a variable condition give the folder nothing to work with.
  EXPECT_EQ(fold_ternary(tc::cond_expr, intType, ic, a, bb), nullptr);
}

TEST_F(ConditionalFoldTest, MinimumMaximumAndAbsoluteValue) {
  using tc = tree_code;
  tree a = var("a", intType), bb = var("b", intType);
  tree neg = build1_stat(tc::negate_expr, intType, a);
  tree r = f3(intType, p2(tc::ge_expr, boolType, a, intCst(0)), a, neg);
  ASSERT_EQ(code(r), tc::abs_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), a);
  // a < 0 ? a : -a picks the non-positive one of the two: both 3 and -3 give -3, hence the negated
  // absolute value.
  r = f3(intType, p2(tc::lt_expr, boolType, a, intCst(0)), a, neg);
  ASSERT_EQ(code(r), tc::negate_expr) << dump(r);
  EXPECT_EQ(code(opnd(r, 0)), tc::abs_expr);
  r = f3(intType, p2(tc::gt_expr, boolType, a, bb), a, bb);
  ASSERT_EQ(code(r), tc::max_expr) << dump(r);
  // The operand order is pinned as well: the arm taken when the condition fails comes first in the
  // maximum.
  EXPECT_EQ(opnd(r, 0), bb);
  EXPECT_EQ(opnd(r, 1), a);
  // The bound and the arm differ by one, yet over integers a < 5 is a <= 4. So this is min(a, 4):
  // a = 4 gives 4 and a = 9 gives 4.
  r = f3(intType, p2(tc::lt_expr, boolType, a, intCst(5)), a, intCst(4));
  ASSERT_EQ(code(r), tc::min_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
  // The mirror case: a > 3 is a >= 4, so a = 3 gives 4 and a = 7 gives 7, which is max(a, 4).
  r = f3(intType, p2(tc::gt_expr, boolType, a, intCst(3)), a, intCst(4));
  ASSERT_EQ(code(r), tc::max_expr) << dump(r);
  // The inverted form: a < b ? b : a is max too.
  r = f3(intType, p2(tc::lt_expr, boolType, a, bb), bb, a);
  EXPECT_EQ(code(r), tc::max_expr) << dump(r);
  // a != 0 ? a : 0 is a; a == 0 ? a : 0 is 0.
  EXPECT_EQ(bare(f3(intType, p2(tc::ne_expr, boolType, a, intCst(0)), a, intCst(0))), a);
  // Both arms yield 0 here, since a is picked just when it equals 0.
  EXPECT_TRUE(isInt(f3(intType, p2(tc::eq_expr, boolType, a, intCst(0)), a, intCst(0)), 0));
  // a == 5 ? a : 3 reads the constant: a == 5 ? 5 : 3.
  r = f3(intType, p2(tc::eq_expr, boolType, a, intCst(5)), a, intCst(3));
  ASSERT_EQ(code(r), tc::cond_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 5));
  // a < 5 ? a : 3 is no bound.
  EXPECT_EQ(code(f3(intType, p2(tc::lt_expr, boolType, a, intCst(5)), a, intCst(3))), tc::cond_expr);
  // Float values keep their conditionals (signed zeros); a double vector
  // does not honour them, a vec4 does.
  tree fa = var("fa", floatType), fb = var("fb", floatType);
  // For fa = -0.0 the comparison holds and the conditional yields -0.0, while an absolute value
  // would yield +0.0, so the rewrite would change the result.
  EXPECT_EQ(fold_ternary(tc::cond_expr, floatType, p2(tc::ge_expr, boolType, fa, realCst(floatType, 0.0)), fa,
                         build1_stat(tc::negate_expr, floatType, fa)),
            nullptr);
  // A NaN in either operand makes the comparison false and selects fb, an outcome that a plain
  // maximum does not promise.
  EXPECT_EQ(fold_ternary(tc::cond_expr, floatType, p2(tc::gt_expr, boolType, fa, fb), fa, fb), nullptr);
  tree da = var("da", dvec(4)), db = var("db", dvec(4));
  // Where da equals db either may stand for the other, and elsewhere db is chosen anyway, so db
  // covers both cases.
  EXPECT_EQ(bare(f3(dvec(4), p2(tc::eq_expr, boolType, da, db), da, db)), db);
  tree va = var("va", vec(4)), vb = var("vb", vec(4));
  // With va = 0.0 and vb = -0.0 the vectors compare equal and the conditional yields va; replacing
  // it by vb would flip the sign of the zero.
  EXPECT_EQ(fold_ternary(tc::cond_expr, vec(4), p2(tc::eq_expr, boolType, va, vb), va, vb), nullptr);
}

TEST_F(ConditionalFoldTest, BitAndTruthForms) {
  using tc = tree_code;
  tree a = var("a", intType), u = var("u", uintType);
  tree b = var("b", boolType), c = var("c", boolType);
  // (a < 0) ? INT_MIN : 0 → a & INT_MIN.
  tree r = f3(intType, p2(tc::lt_expr, boolType, a, intCst(0)), intCst(INT32_MIN), intCst(0));
  // The mask isolates the sign bit: a = -7 gives INT_MIN and a = 7 gives 0, just as the
  // conditional does.
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  // ((u >> 3) & 1) ? 8 : 0 → u & 8.
  r = f3(uintType, p2(tc::bit_and_expr, uintType, p2(tc::rshift_expr, uintType, u, ucst(3)), ucst(1)), ucst(8), ucst(0));
  // Shifting by 3 and masking with 1 tests the bit worth 8, the same value as the arm, so the
  // shift can go. For u = 12 both forms give 8.
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), u);
  // ((u & 4) != 0) ? 4 : 0 → u & 4.
  tree masked = p2(tc::bit_and_expr, uintType, u, ucst(4));
  r = f3(uintType, p2(tc::ne_expr, boolType, masked, ucst(0)), ucst(4), ucst(0));
  // The arm equals the single bit being tested, so the existing mask expression already has the
  // right value: u = 6 gives 4 and u = 3 gives 0.
  EXPECT_EQ(bare(r), masked);
  // Truth-valued arms.
  tree x = p2(tc::lt_expr, boolType, a, intCst(0)), y = p2(tc::ne_expr, boolType, b, c);
  // x ? y : false is x && y. The short-circuit code matters: y must still be evaluated just when x
  // holds, as in the conditional.
  EXPECT_EQ(code(f3(boolType, x, y, global_tree(kTreeGlobalBooleanFalse))), tc::truth_andif_expr);
  EXPECT_EQ(code(f3(boolType, x, global_tree(kTreeGlobalBooleanTrue), y)), tc::truth_orif_expr);
  // x ? false : y is !x && y, and the negation of a < 0 is written as a >= 0 rather than as a
  // separate not.
  r = f3(boolType, x, global_tree(kTreeGlobalBooleanFalse), y);
  ASSERT_EQ(code(r), tc::truth_andif_expr);
  EXPECT_EQ(code(opnd(r, 0)), tc::ge_expr);
  // A condition that is not truth-valued keeps its conditional.
  EXPECT_EQ(fold_ternary(tc::cond_expr, boolType, b, y, global_tree(kTreeGlobalBooleanFalse)), nullptr);
}

TEST_F(ConditionalFoldTest, OperationsMoveIntoConditionals) {
  using tc = tree_code;
  tree x = var("x", intType), a = var("a", intType), bb = var("b", intType);
  // The comparison is given type int so that it can stand as an arithmetic operand with the value
  // 0 or 1.
  tree c = p2(tc::lt_expr, intType, a, bb);
  // Multiplying each outcome by 4 gives a < b ? 4 : 0, with both products computed while folding.
  tree r = f2(tc::mult_expr, intType, c, intCst(4));
  ASSERT_EQ(code(r), tc::cond_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
  EXPECT_TRUE(isInt(opnd(r, 2), 0));
  tree sel = build3_stat(tc::cond_expr, intType, var("k", boolType), intCst(1), intCst(2));
  // x + (k ? 1 : 2) stays a sum: moving the addition inward would duplicate it without either copy
  // becoming a constant.
  EXPECT_EQ(code(f2(tc::plus_expr, intType, x, sel)), tc::plus_expr);
  // Setting this flag by hand is enough to change the decision below, although x is still a
  // variable node with no known value.
  tcommon(x)->constant = 1;
  r = f2(tc::plus_expr, intType, x, sel);
  ASSERT_EQ(code(r), tc::cond_expr) << dump(r);
  // The result is k ? x + 1 : x + 2. The arms remain additions, and x keeps its place as the first
  // operand.
  EXPECT_EQ(code(opnd(r, 1)), tc::plus_expr);
  EXPECT_EQ(opnd(opnd(r, 1), 0), x);
}

TEST_F(ConditionalFoldTest, ComponentAndBitFieldReferences) {
  using tc = tree_code;
  tree v4 = vec(4);
  // Width and position of a bit-field reference are counted in bits. Elements here are 32 bits
  // wide, so position 64 is element 2, which holds 3.0.
  tree bits32 = cst(bitsizeType, 32);
  tree k = vec4Cst(v4, {1.0, 2.0, 3.0, 4.0});
  tree r = fold_build3_stat(tc::bit_field_ref, floatType, k, bits32, cst(bitsizeType, 64));
  ASSERT_EQ(code(r), tc::real_cst);
  EXPECT_TRUE(tree_operands_equal_p(r, realCst(floatType, 3.0), 0));
  // Position 128 is 4 * 32, one past the last element, so there is no constant to read.
  EXPECT_EQ(fold_ternary(tc::bit_field_ref, floatType, k, bits32, cst(bitsizeType, 128)), nullptr);
  // Position 48 is not a multiple of 32: the field would straddle elements 1 and 2.
  EXPECT_EQ(fold_ternary(tc::bit_field_ref, floatType, k, bits32, cst(bitsizeType, 48)), nullptr);
  // A constant constructor that lists two elements: the third is zero.
  vec_header* elts = vec_gc_obj_reserve_exact(nullptr, 2, sizeof(vec_header), sizeof(constructor_elt));
  for (int n = 0; n < 2; ++n) {
    // The elements lie directly behind the header in one allocation, so elts + 1 is the first
    // slot. The increment claims a slot and must not pass the two that were reserved.
    auto* e = reinterpret_cast<constructor_elt*>(elts + 1) + elts->count++;
    e->index = nullptr;
    e->value = realCst(floatType, 7.0 + n);
  }
  tree ctor = make_constructor_node(v4, elts);
  tcommon(ctor)->constant = 1;
  // Position 32 is element 1, whose value was set to 7.0 + 1 = 8.0.
  r = fold_build3_stat(tc::bit_field_ref, floatType, ctor, bits32, cst(bitsizeType, 32));
  EXPECT_TRUE(tree_operands_equal_p(r, realCst(floatType, 8.0), 0));
  r = fold_build3_stat(tc::bit_field_ref, floatType, ctor, bits32, cst(bitsizeType, 64));
  ASSERT_EQ(code(r), tc::real_cst) << dump(r);
  EXPECT_TRUE(tree_is_real_zero(r));
  // An integer read whole.
  tree i = var("i", intType);
  // The field covers all 32 bits from position 0 and has the variable's own type, so the reference
  // reduces to the variable.
  EXPECT_EQ(bare(fold_build3_stat(tc::bit_field_ref, intType, i, bits32, cst(bitsizeType, 0))), i);
  // A field of a constructor.
  tree rec = record({field("f", intType), field("g", intType)});
  // Fields hang on a chain in the order they were given, so g is reached from f.
  tree fF = tree_as<tree_type>(rec)->values, fG = tcommon(fF)->chain;
  vec_header* fields = vec_gc_obj_reserve_exact(nullptr, 2, sizeof(vec_header), sizeof(constructor_elt));
  for (tree fld : {fF, fG}) {
    auto* e = reinterpret_cast<constructor_elt*>(fields + 1) + fields->count++;
    // Unlike the vector above, a record constructor names the field for each value; the reference
    // to g finds 20 through this index.
    e->index = fld;
    e->value = intCst(fld == fF ? 10 : 20);
  }
  tree rc = make_constructor_node(rec, fields);
  EXPECT_TRUE(isInt(fold_build3_stat(tc::component_ref, intType, rc, fG, nullptr), 20));
  // Variable s has no constructor to look into, so the builder just makes the reference node.
  EXPECT_EQ(code(fold_build3_stat(tc::component_ref, intType, var("s", rec), fG, nullptr)), tc::component_ref);
}

TEST_F(ConditionalFoldTest, NotAThreeOperandCodeIsAnInternalFailure) {
  tree i = var("i", intType);
  // plus_expr takes two operands. A wrong code given to the folder or the builder is a caller's
  // error and stops with an internal failure, not with the null that stands for "nothing to fold".
  EXPECT_TRUE(internalFailure([&] { fold_ternary(tree_code::plus_expr, intType, i, i, i); }));
  EXPECT_TRUE(internalFailure([&] { fold_build3_stat(tree_code::call_expr, intType, i, i, i); }));
}

TEST_F(ConditionalFoldTest, PlainResultsWrapOnlyWhilePedantic) {
  // The front end's pedantic-lvalue setting stands off here: the chosen arm
  // comes back as it is.
  tree a = var("a", intType), bb = var("b", intType);
  // Compared without bare, unlike most checks in this class, because the point is pointer
  // identity: no wrapper node may surround the arm.
  EXPECT_EQ(f3(intType, intCst(1), a, bb), a);
}

class RangeFoldTest : public FoldOpsTest {};

TEST_F(RangeFoldTest, RangeBounds) {
  using tc = tree_code;
  // The flag after each bound says whether it is an upper bound. A null bound is infinite on that
  // side: null with false is minus infinity, which is below 5.
  EXPECT_TRUE(isTruth(range_binop(tc::lt_expr, boolType, nullptr, false, intCst(5), false), true));
  // Two missing upper bounds count as equal, so <= holds between them.
  EXPECT_TRUE(isTruth(range_binop(tc::le_expr, boolType, nullptr, true, nullptr, true), true));
  EXPECT_TRUE(isTruth(range_binop(tc::lt_expr, boolType, nullptr, true, intCst(5), false), false));
  EXPECT_TRUE(isInt(range_binop(tc::plus_expr, intType, intCst(3), false, intCst(4), false), 7));
  // Arithmetic on an infinite bound has no representable result, and a bound that is not a
  // constant is refused in the same way.
  EXPECT_EQ(range_binop(tc::plus_expr, intType, nullptr, false, intCst(4), false), nullptr);
  EXPECT_EQ(range_binop(tc::plus_expr, intType, var("v", intType), false, intCst(4), false), nullptr);
}

TEST_F(RangeFoldTest, RangeTests) {
  using tc = tree_code;
  tree i = var("i", intType), u = var("u", uintType);
  // 2 <= i && i <= 5 becomes (unsigned)i - 2 <= 3. For i = 5 the difference is 3 and passes; for i
  // = 1 it wraps to 4294967295 and fails, so one comparison checks both ends.
  tree r = make_range_test(boolType, i, true, intCst(2), intCst(5));
  ASSERT_EQ(code(r), tc::le_expr) << dump(r);
  EXPECT_TRUE(isUint(opnd(r, 1), 3));
  tree diff = opnd(r, 0);
  ASSERT_EQ(code(diff), tc::plus_expr) << dump(r);  // (uint)i - 2u, its constant negated
  // The trick depends on unsigned wraparound; in a signed type, values below 2 would give small
  // negative differences and pass.
  EXPECT_TRUE(tcommon(tree_type_of(diff))->unsigned_flag);
  // A lower bound of 0 needs no subtraction: the conversion alone turns negative values into large
  // ones that exceed 5.
  r = make_range_test(boolType, i, true, intCst(0), intCst(5));
  ASSERT_EQ(code(r), tc::le_expr) << dump(r);
  EXPECT_EQ(code(opnd(r, 0)), tc::nop_expr);
  EXPECT_TRUE(isUint(opnd(r, 1), 5));
  // False asks for values outside the range, and a range holding one value turns into a plain
  // inequality.
  r = make_range_test(boolType, i, false, intCst(3), intCst(3));
  ASSERT_EQ(code(r), tc::ne_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), i);
  // 1 to 0x7FFFFFFF are exactly the unsigned values that are positive when read as signed, so the
  // test is (int)u > 0: 0 fails, and 0x80000000 becomes negative and fails too.
  r = make_range_test(boolType, u, true, ucst(1), ucst(0x7FFFFFFF));
  ASSERT_EQ(code(r), tc::gt_expr) << dump(r);
  EXPECT_FALSE(tcommon(tree_type_of(opnd(r, 0)))->unsigned_flag);
  // With neither bound present each value lies inside the range.
  EXPECT_TRUE(isTruth(make_range_test(boolType, i, true, nullptr, nullptr), true));
  EXPECT_EQ(code(make_range_test(boolType, i, true, nullptr, intCst(9))), tc::le_expr);
  // i >= 9, which the folder then writes i > 8.
  r = make_range_test(boolType, i, true, intCst(9), nullptr);
  ASSERT_EQ(code(r), tc::gt_expr);
  EXPECT_TRUE(isInt(opnd(r, 1), 8));
}

TEST_F(RangeFoldTest, DivisionComparedForEquality) {
  using tc = tree_code;
  tree x = var("x", intType);
  // x / 4 == 2 is x in [8, 11], one unsigned comparison.
  tree r = f2(tc::eq_expr, boolType, p2(tc::trunc_div_expr, intType, x, intCst(4)), intCst(2));
  ASSERT_EQ(code(r), tc::le_expr) << dump(r);
  // Truncating division gives 2 for 8 through 11 (11 / 4 is 2, 12 / 4 is 3). After subtracting 8
  // the limit is 11 - 8 = 3.
  EXPECT_TRUE(isUint(opnd(r, 1), 3));
  r = f2(tc::ne_expr, boolType, p2(tc::trunc_div_expr, intType, x, intCst(4)), intCst(2));
  EXPECT_EQ(code(r), tc::gt_expr) << dump(r);
}

TEST_F(RangeFoldTest, MinMaxComparedWithConstants) {
  using tc = tree_code;
  tree x = var("x", intType);
  tree max0 = p2(tc::max_expr, intType, x, intCst(0)), min0 = p2(tc::min_expr, intType, x, intCst(0));
  // max(x, 0) equals 0 exactly when x does not exceed 0, so the maximum disappears.
  tree r = fold_minmax_comparison(tc::eq_expr, boolType, max0, intCst(0));
  ASSERT_EQ(code(r), tc::le_expr);
  EXPECT_EQ(opnd(r, 0), x);
  // max(x, 0) cannot drop below 0 and min(x, 0) cannot rise above it, so these two comparisons
  // have a fixed answer whatever x is.
  EXPECT_TRUE(isTruth(fold_minmax_comparison(tc::eq_expr, boolType, max0, intCst(-1)), false));
  EXPECT_TRUE(isTruth(fold_minmax_comparison(tc::gt_expr, boolType, min0, intCst(0)), false));
  // 3 lies below the limit 5, so min(x, 5) < 3 depends on x alone. The result is x != 3 && x <= 3,
  // which holds for 2 and fails for 3.
  r = fold_minmax_comparison(tc::lt_expr, boolType, p2(tc::min_expr, intType, x, intCst(5)), intCst(3));
  // !(x == 3 || x > 3), the negation pushed inside.
  ASSERT_EQ(code(r), tc::truth_andif_expr) << dump(r);
  EXPECT_EQ(code(opnd(r, 0)), tc::ne_expr);
  EXPECT_EQ(code(opnd(r, 1)), tc::le_expr);
  // Null for a plain variable, and below for a maximum without a constant operand: both the
  // operation and its inner constant are required.
  EXPECT_EQ(fold_minmax_comparison(tc::eq_expr, boolType, x, intCst(0)), nullptr);
  EXPECT_EQ(fold_minmax_comparison(tc::eq_expr, boolType, p2(tc::max_expr, intType, x, x), intCst(0)), nullptr);
  // Through the folder: max(x, 0) == 0.
  r = f2(tc::eq_expr, boolType, max0, intCst(0));
  EXPECT_EQ(code(r), tc::le_expr);
}

TEST_F(RangeFoldTest, ConstantCanonicalisation) {
  using tc = tree_code;
  tree y = var("y", intType);
  // 5 <= y is rewritten as y > 4: the constant moves to the right and shrinks by one in magnitude.
  tree r = canonicalize_comparison_constant(tc::le_expr, boolType, intCst(5), y);
  ASSERT_EQ(code(r), tc::gt_expr);
  EXPECT_EQ(opnd(r, 0), y);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
  // -3 < y is y >= -2. For a negative constant, a smaller magnitude means one step up.
  r = canonicalize_comparison_constant(tc::lt_expr, boolType, intCst(-3), y);
  ASSERT_EQ(code(r), tc::ge_expr);
  EXPECT_TRUE(isInt(opnd(r, 1), -2));
  // Zero cannot shrink, and 5 < y would need the larger constant 6, so both are refused. So are a
  // constant in second place and an equality, which has no neighbouring form.
  EXPECT_EQ(canonicalize_comparison_constant(tc::lt_expr, boolType, intCst(0), y), nullptr);
  EXPECT_EQ(canonicalize_comparison_constant(tc::lt_expr, boolType, intCst(5), y), nullptr);
  EXPECT_EQ(canonicalize_comparison_constant(tc::le_expr, boolType, y, intCst(5)), nullptr);
  EXPECT_EQ(canonicalize_comparison_constant(tc::eq_expr, boolType, intCst(5), y), nullptr);
  // Through the folder the constant moves from either side: y >= 5 is y > 4.
  r = f2(tc::ge_expr, boolType, y, intCst(5));
  ASSERT_EQ(code(r), tc::gt_expr);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
}

TEST_F(RangeFoldTest, TwoValueComparisons) {
  using tc = tree_code;
  tree a = var("a", intType), bb = var("b", intType);
  // (a < b ? 5 : 7) == 5 is a < b; (a < b ? 5 : 5) == 5 is true.
  tree sel = build3_stat(tc::cond_expr, intType, p2(tc::lt_expr, intType, a, bb), intCst(5), intCst(7));
  // The select yields 5 when a is less than b and 7 when it is equal or greater. Just the first
  // outcome satisfies == 5, so the comparison becomes a < b.
  tree r = fold_comparison(tc::eq_expr, boolType, sel, intCst(5));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(code(r), tc::lt_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), a);
  EXPECT_EQ(opnd(r, 1), bb);
  r = fold_comparison(tc::ne_expr, boolType, sel, intCst(7));
  ASSERT_EQ(code(r), tc::lt_expr) << dump(r);
  // (a <= b) + (a >= b) == 2 is a == b.
  tree sum = p2(tc::plus_expr, intType, p2(tc::le_expr, intType, a, bb), p2(tc::ge_expr, intType, a, bb));
  // The sum is 1 when a is less, 2 when the two are equal and 1 when a is greater, so the value 2
  // singles out equality.
  r = fold_comparison(tc::eq_expr, boolType, sum, intCst(2));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(code(r), tc::eq_expr) << dump(r);
  // (a < b) + (b < a) == 3 never holds.
  sum = p2(tc::plus_expr, intType, p2(tc::lt_expr, intType, a, bb), p2(tc::lt_expr, intType, bb, a));
  // The sum is 1, 0 and 1 for less, equal and greater; no outcome reaches 3.
  EXPECT_TRUE(isTruth(fold_comparison(tc::eq_expr, boolType, sum, intCst(3)), false));
  // Three values: nothing.
  tree c = var("c", intType);
  // With c involved the sum no longer depends on how a single pair is ordered, so the
  // three-outcome reasoning does not apply.
  sum = p2(tc::plus_expr, intType, p2(tc::lt_expr, intType, a, bb), p2(tc::lt_expr, intType, a, c));
  EXPECT_EQ(fold_comparison(tc::eq_expr, boolType, sum, intCst(2)), nullptr);
}

class IndirectionFoldTest : public FoldOpsTest {
 protected:
  // Builds the address node directly, without the folder, so that the tests control the exact
  // pointer expression they pass in.
  tree addr(tree t) { return build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(t)), t); }
};

TEST_F(IndirectionFoldTest, AddressesOfKnownObjects) {
  using tc = tree_code;
  tree v = var("v", vec(4));
  EXPECT_EQ(fold_indirection(vec(4), addr(v)), v);
  // Reading a float through the address of a vec4 means its first element, expressed as 32 bits at
  // position 0.
  tree r = fold_indirection(floatType, addr(v));
  ASSERT_EQ(code(r), tc::bit_field_ref);
  EXPECT_EQ(tree_operand(r, 0), v);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 32));
  EXPECT_TRUE(isInt(tree_operand(r, 2), 0));
  tree vp = addr(v);
  // Pointer offsets count bytes and field positions count bits, so 8 bytes become position 64, the
  // third element.
  r = fold_indirection(floatType, p2(tc::pointer_plus_expr, tree_type_of(vp), vp, cst(sizeType, 8)));
  ASSERT_EQ(code(r), tc::bit_field_ref);
  EXPECT_TRUE(isInt(tree_operand(r, 2), 64));
  // 16 bytes is the full size of a vec4, so the access would begin past its end and is not folded.
  EXPECT_EQ(fold_indirection(floatType, p2(tc::pointer_plus_expr, tree_type_of(vp), vp, cst(sizeType, 16))), nullptr);
  // Arrays: their lower bound, or 0 without a domain.
  tree arr = var("a", make_array_type(floatType, make_index_type(intCst(3))));
  r = fold_indirection(floatType, addr(arr));
  ASSERT_EQ(code(r), tc::array_ref);
  EXPECT_EQ(tree_operand(r, 0), arr);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 0));
  // The null domain leaves no lower bound to read, so the index must come from the default of 0.
  tree open = var("o", make_array_type(floatType, nullptr));
  r = fold_indirection(floatType, addr(open));
  ASSERT_EQ(code(r), tc::array_ref);
  EXPECT_TRUE(isInt(tree_operand(r, 1), 0));
  tree k = make_decl_node(tc::const_decl, identifier_from_string("k"), intType);
  // The address of a constant declaration leads to its initial value, so the read yields 42 itself
  // and not a reference to k.
  tree_as<tree_decl_common>(k)->initial = intCst(42);
  EXPECT_TRUE(isInt(fold_indirection(intType, addr(k)), 42));
}

TEST_F(IndirectionFoldTest, OtherPointersAndTheBuilders) {
  using tc = tree_code;
  tree ptrT = make_pointer_type(intType);
  tree p = var("p", ptrT);
  tree ref = build1_stat(tc::indirect_ref, intType, p);
  // Nothing is known about what p points to, so the very same node comes back, not null and not a
  // copy.
  EXPECT_EQ(fold_indirection_node(ref), ref);
  EXPECT_EQ(fold_indirection(intType, var("i", intType)), nullptr);
  // The builder falls back to a new indirect_ref where fold_indirection would give null, so its
  // caller gets a node in either case.
  tree built = build_folded_indirection(p);
  ASSERT_EQ(code(built), tc::indirect_ref);
  EXPECT_EQ(tree_operand(built, 0), p);
  tree i = var("i", intType);
  EXPECT_EQ(fold_indirection_node(build1_stat(tc::indirect_ref, intType, build1_stat(tc::addr_expr, ptrT, i))), i);
  EXPECT_EQ(build_folded_indirection(build1_stat(tc::addr_expr, ptrT, i)), i);
  // A bare string constant is not a reference to one of its elements, so there is no character to
  // read.
  EXPECT_EQ(read_constant_string_element(make_string_cst(3, "ab")), nullptr);
}

}  // namespace
}  // namespace qmtest
