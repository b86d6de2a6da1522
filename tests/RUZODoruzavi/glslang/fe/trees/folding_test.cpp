// The folder: the entry, the additive and multiplicative rules, operand
// equality, negation, the depth guard, and a seeded differential test that
// evaluates folded and unfolded trees on random inputs.
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "fe/real.h"
#include "types_fixture.h"

namespace qmtest {
namespace {

// Builds small expression trees over declared variables and constants, folds them, and checks the
// code, operands or constant value of what comes back. Trees reach the folder by two routes: b2
// goes through fold_or_build2, while build2_stat and its siblings make the node as written, so a
// test can hand the folder an operand of a known shape. After the fixed cases, a derived fixture
// draws random expressions, builds each one by both routes and runs the two trees through an
// evaluator of its own on the same inputs. Variables are recognised by node address throughout, so
// a test keeps the node it declared. Tests that set fields of b, such as gimpleForm and
// recursionFailed, clear them again before they end.
class FoldingTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  // Parses the magnitude as text and applies the sign afterwards. Seventeen significant digits are
  // enough to carry a double through text unchanged. The text is read for SFmode whatever type is
  // passed, so the constants hold single-precision values.
  tree realCst(tree type, double v) {
    real_number r{};
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", std::fabs(v));
    real_value_from_string_for_mode(&r, text, SFmode);
    // signbit and not v < 0, because -0.0 < 0 is false: -0.0 is printed as "0" and gets its sign
    // back from the negation here. The signed-zero checks depend on that.
    if (std::signbit(v)) {
      real_number n{};
      real_arithmetic(&n, tree_code::negate_expr, &r, nullptr);
      r = n;
    }
    return make_real_cst(type, &r);
  }
  // The result need not have code c: it may be a constant, one of the operands, or an operand
  // inside a wrapper. Checks that expect a bare operand therefore pass it through strip first.
  tree b2(tree_code c, tree type, tree a, tree b) { return fold_or_build2(c, type, a, b); }
  // Peels wrappers until another code or null is reached. Conversions go as well, so a check on a
  // stripped result says nothing about the type the folder gave it.
  static tree strip(tree t) {
    while (t && (tree_code_of(t) == tree_code::non_lvalue_expr || tree_code_of(t) == tree_code::nop_expr))
      t = tree_operand(t, 0);
    return t;
  }
  static tree_code code(tree t) { return tree_code_of(t); }
  std::string dump(tree t) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    print_node(f, "", t, 0);
    // The memory stream sets buf and len reliably only once it is flushed or closed, so the close
    // has to come before the copy. The buffer then belongs to the caller, hence the free.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
  }
};

// The float identities that must stay, and those that fold.
TEST_F(FoldingTest, FloatAdditiveAndMultiplicativeRules) {
  tree x = var("x", floatType);
  // Requires both that the operation survives and that x is still its first operand, so a swap of
  // the operands would fail too.
  auto stays = [&](tree_code c, tree y) {
    tree r = b2(c, floatType, x, y);
    EXPECT_EQ(code(r), c) << dump(r);
    EXPECT_EQ(tree_operand(r, 0), x);
  };
  stays(tree_code::plus_expr, x);
  // With x = -0.0 the sum is +0.0, so returning x would change the sign of the zero.
  stays(tree_code::plus_expr, realCst(floatType, 0.0));
  // The product is NaN when x is NaN or infinite and -0.0 when x is negative, so it cannot become
  // a plain zero.
  stays(tree_code::mult_expr, realCst(floatType, 0.0));
  // Infinity minus infinity is NaN, so x - x is not zero for all x.
  stays(tree_code::minus_expr, x);
  // Subtracting +0.0 does keep x: -0.0 - 0.0 is -0.0. That is why this identity folds while x +
  // 0.0 above does not.
  EXPECT_EQ(strip(b2(tree_code::minus_expr, floatType, x, realCst(floatType, 0.0))), x);
  EXPECT_EQ(strip(b2(tree_code::mult_expr, floatType, x, realCst(floatType, 1.0))), x);
  tree neg = b2(tree_code::mult_expr, floatType, x, realCst(floatType, -1.0));
  ASSERT_EQ(code(neg), tree_code::negate_expr);
  EXPECT_EQ(tree_operand(neg, 0), x);
  // Adding a negative constant turns into subtracting its magnitude: x + -2.5 becomes x - 2.5.
  tree sub = b2(tree_code::plus_expr, floatType, x, realCst(floatType, -2.5));
  ASSERT_EQ(code(sub), tree_code::minus_expr) << dump(sub);
  EXPECT_EQ(tree_operand(sub, 0), x);
  EXPECT_TRUE(tree_operands_equal_p(tree_operand(sub, 1), realCst(floatType, 2.5), 0));
  // x + -0.0 adds nothing even with signed zeros.
  EXPECT_EQ(strip(b2(tree_code::plus_expr, floatType, x, realCst(floatType, -0.0))), x);
}

TEST_F(FoldingTest, VectorAndMatrixGuards) {
  tree v4 = vec(4);
  auto vcst = [&](double a, double b, double c, double d) {
    tree head = nullptr;
    // Each step puts its element in front of the list, so the values are taken from d back to a
    // and the finished list reads a, b, c, d.
    for (double e : {d, c, b, a}) head = make_tree_list_with_chain(nullptr, realCst(floatType, e), head);
    return make_vector_cst(v4, head);
  };
  // Two constant vectors are added element by element: 1+1, 2+1, 3+1, 4+1 gives 2, 3, 4, 5.
  tree sum = b2(tree_code::plus_expr, v4, vcst(1, 2, 3, 4), vcst(1, 1, 1, 1));
  ASSERT_EQ(code(sum), tree_code::vector_cst);
  EXPECT_TRUE(tree_operands_equal_p(sum, vcst(2, 3, 4, 5), 0));
  tree m4 = make_matrix_type_by_count(v4, 4);
  tree m = var("m", m4);
  // fold_binary is called directly here because it answers null when it has no simplification,
  // where fold_or_build2 would hide that by building the node.
  EXPECT_EQ(fold_binary(tree_code::plus_expr, m4, m, m), nullptr);
  tree v3 = var("v", vec(3));
  EXPECT_EQ(fold_binary(tree_code::plus_expr, vec(3), v3, realCst(floatType, 1.0)), nullptr);
  // x - x: zeros for double vectors, kept for vec4; x + x kept for both.
  for (int n = 2; n <= 4; ++n) {
    tree d = var("d", dvec(n));
    tree z = fold_binary(tree_code::minus_expr, dvec(n), d, d);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(code(z), tree_code::vector_cst) << dump(z);
    EXPECT_EQ(fold_binary(tree_code::plus_expr, dvec(n), d, d), nullptr);
  }
  tree f = var("f", v4);
  EXPECT_EQ(fold_binary(tree_code::minus_expr, v4, f, f), nullptr);
  EXPECT_EQ(fold_binary(tree_code::plus_expr, v4, f, f), nullptr);
  // The scalar identities x * 1 and x + 0 are not applied to a vec4, even with every element of
  // the constant equal to 1 or 0.
  EXPECT_EQ(fold_binary(tree_code::mult_expr, v4, f, vcst(1, 1, 1, 1)), nullptr);
  EXPECT_EQ(fold_binary(tree_code::plus_expr, v4, f, vcst(0, 0, 0, 0)), nullptr);
}

TEST_F(FoldingTest, IntegerRules) {
  tree i = var("i", intType);
  tree n = var("n", intType);
  tree r = b2(tree_code::mult_expr, intType, i, intCst(-1));
  ASSERT_EQ(code(r), tree_code::negate_expr);
  EXPECT_EQ(tree_operand(r, 0), i);
  r = strip(b2(tree_code::minus_expr, intType, i, i));
  ASSERT_EQ(code(r), tree_code::integer_cst);
  EXPECT_EQ(int_cst_value(r), 0);
  // The inner call yields i + 1, and the outer one merges the two constants: 1 + 2 leaves i + 3
  // with i still in front.
  r = b2(tree_code::plus_expr, intType, b2(tree_code::plus_expr, intType, i, intCst(1)), intCst(2));
  ASSERT_EQ(code(r), tree_code::plus_expr) << dump(r);
  EXPECT_EQ(tree_operand(r, 0), i);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), 3);
  // i + (i / 4) * -4 is the remainder of i by 4. For i = 7 the quotient is 1 and 7 - 4 = 3. The
  // division and product are built unfolded so that the folder meets exactly this pattern.
  tree div4 = build2_stat(tree_code::trunc_div_expr, intType, i, intCst(4));
  r = b2(tree_code::plus_expr, intType, i, build2_stat(tree_code::mult_expr, intType, div4, intCst(-4)));
  EXPECT_EQ(code(r), tree_code::trunc_mod_expr) << dump(r);
  // The same remainder pattern with a variable divisor, written as a subtraction: i - (i / n) * n.
  tree divn = build2_stat(tree_code::trunc_div_expr, intType, i, n);
  r = b2(tree_code::minus_expr, intType, i, build2_stat(tree_code::mult_expr, intType, divn, n));
  EXPECT_EQ(code(r), tree_code::trunc_mod_expr) << dump(r);
  // In two's complement -1 - i equals ~i: for i = 5 both are -6.
  r = b2(tree_code::minus_expr, intType, intCst(-1), i);
  ASSERT_EQ(code(r), tree_code::bit_not_expr);
  EXPECT_EQ(tree_operand(r, 0), i);
  // i * 0 and i * 1.
  EXPECT_EQ(int_cst_value(strip(b2(tree_code::mult_expr, intType, i, intCst(0)))), 0);
  EXPECT_EQ(strip(b2(tree_code::mult_expr, intType, i, intCst(1))), i);
  EXPECT_EQ(strip(b2(tree_code::plus_expr, intType, i, intCst(0))), i);
  // A * 2 + A * 3 shares the factor.
  r = b2(tree_code::plus_expr, intType, build2_stat(tree_code::mult_expr, intType, i, intCst(2)),
         build2_stat(tree_code::mult_expr, intType, i, intCst(3)));
  // The common factor i is taken out and the constants are added, 2 + 3 = 5. The sum ends up as
  // operand 0 of the product.
  ASSERT_EQ(code(r), tree_code::mult_expr) << dump(r);
  EXPECT_EQ(int_cst_value(tree_operand(r, 0)), 5);
}

TEST_F(FoldingTest, ReassociationSignedAndUnsigned) {
  tree a = var("a", intType), b = var("b", intType);
  // The signed sum keeps its grouping, with a still inside the left operand. Regrouping to (a + b)
  // + 3 could overflow where the source does not: with a = INT_MIN and b = -1 the source gives
  // INT_MIN + 2, but a + b is already out of range.
  tree r = b2(tree_code::plus_expr, intType, build2_stat(tree_code::plus_expr, intType, a, intCst(1)),
              build2_stat(tree_code::plus_expr, intType, b, intCst(2)));
  ASSERT_EQ(code(r), tree_code::plus_expr);
  EXPECT_EQ(code(tree_operand(r, 0)), tree_code::plus_expr);
  EXPECT_EQ(tree_operand(tree_operand(r, 0), 0), a);
  tree ua = var("ua", uintType), ub = var("ub", uintType);
  // Unsigned arithmetic wraps, so here the variables may be brought together and the constants
  // merged: (ua + 1) + (ub + 2) becomes (ua + ub) + 3.
  r = b2(tree_code::plus_expr, uintType, build2_stat(tree_code::plus_expr, uintType, ua, cst(uintType, 1)),
         build2_stat(tree_code::plus_expr, uintType, ub, cst(uintType, 2)));
  ASSERT_EQ(code(r), tree_code::plus_expr) << dump(r);
  ASSERT_EQ(code(tree_operand(r, 1)), tree_code::integer_cst) << dump(r);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), 3);
  tree inner = tree_operand(r, 0);
  ASSERT_EQ(code(inner), tree_code::plus_expr);
  EXPECT_EQ(tree_operand(inner, 0), ua);
  EXPECT_EQ(tree_operand(inner, 1), ub);
}

// Sums and products of an integer vector and an integer scalar: the
// vector-and-scalar operations inside keep their shapes (nothing converts a
// scalar to the vector's type, which ended in an internal failure).
TEST_F(FoldingTest, IntegerVectorsWithScalarsAreNotRegrouped) {
  tree v = var("v", ivec(3)), w = var("w", ivec(3)), i = var("i", intType);
  // Builds a vector-by-scalar product without folding, so the mixed operand types reach the folder
  // intact.
  auto mul = [&](tree a, tree s) { return build2_stat(tree_code::mult_expr, ivec(3), a, s); };
  // Each row gives the outer operation and its two ready-made operands; the text labels a failure.
  const struct {
    const char* what;
    tree_code code;
    tree x, y;
  } cases[] = {
      {"v - v * i", tree_code::minus_expr, v, mul(v, i)},
      {"v + v * i", tree_code::plus_expr, v, mul(v, i)},
      {"v * i + v * 2", tree_code::plus_expr, mul(v, i), mul(v, intCst(2))},
      {"(v * 36) * w", tree_code::mult_expr, mul(v, intCst(36)), w},
      {"(v * 19 - i) + w * i", tree_code::plus_expr,
       build2_stat(tree_code::minus_expr, ivec(3), mul(v, intCst(19)), i), mul(w, i)},
  };
  // Only existence, absence of error_mark and the vector result type are required. The exact shape
  // is left open, so a new rule that keeps the type will not break this test.
  for (const auto& c : cases) {
    tree r = b2(c.code, ivec(3), c.x, c.y);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_NE(code(r), tree_code::error_mark) << c.what;
    EXPECT_EQ(tree_type_of(r), ivec(3)) << c.what << ": " << dump(r);
  }
}

TEST_F(FoldingTest, ArrayIndexAddress) {
  // The index type is made from an upper bound of 9, so the array has ten elements, 0 to 9.
  tree arrT = make_array_type(intType, make_index_type(intCst(9)));
  tree a = var("a", arrT);
  tree ptrT = make_pointer_type(intType);
  tree ref = build4_stat(tree_code::array_ref, intType, a, intCst(1), nullptr, nullptr);
  tree addr = build1_stat(tree_code::addr_expr, ptrT, ref);
  // The byte offset becomes an index step: 8 bytes are two 4-byte elements, so &a[1] + 8 turns
  // into &a[3].
  tree r = strip(b2(tree_code::pointer_plus_expr, ptrT, addr, cst(sizeType, 8)));
  ASSERT_EQ(code(r), tree_code::addr_expr) << dump(r);
  tree idx = tree_operand(tree_operand(r, 0), 1);
  ASSERT_EQ(code(idx), tree_code::integer_cst);
  EXPECT_EQ(int_cst_value(idx), 3);
  EXPECT_EQ(int_cst_value(tree_operand(ref, 1)), 1);  // the original is not changed
  // Six bytes is not a whole number of 4-byte elements, so no index expresses the address and the
  // addition stays.
  r = b2(tree_code::pointer_plus_expr, ptrT, addr, cst(sizeType, 6));
  EXPECT_EQ(code(r), tree_code::pointer_plus_expr);
}

TEST_F(FoldingTest, ConstDeclAndConstructorIndex) {
  tree c = make_decl_node(tree_code::const_decl, identifier_from_string("k"), intType);
  // Without an initial value there is nothing to substitute, and the declaration itself comes
  // back.
  EXPECT_EQ(fold(c), c);
  // The initial value is stored unfolded, as 2 + 3, so getting 5 shows that the value is folded as
  // well as fetched.
  tree_as<tree_decl_common>(c)->initial = build2_stat(tree_code::plus_expr, intType, intCst(2), intCst(3));
  EXPECT_EQ(int_cst_value(fold(c)), 5);
  tree arrT = make_array_type(intType, make_index_type(intCst(2)));
  tree ctor = nullptr;
  // The elements lie directly behind the header, which is why elts + 1 is cast to the element type
  // below. Room for exactly three is reserved and the loop does not check for space, so its bound
  // and this number must change together.
  vec_header* elts = vec_gc_obj_reserve_exact(nullptr, 3, sizeof(vec_header), sizeof(constructor_elt));
  for (int k = 0; k < 3; ++k) {
    auto* e = reinterpret_cast<constructor_elt*>(elts + 1) + elts->count++;
    e->index = intCst(k);
    e->value = intCst(10 + k);
  }
  ctor = make_constructor_node(arrT, elts);
  // Reading index 2 of the constant constructor gives the value stored under that index, 10 + 2 =
  // 12.
  tree at2 = build4_stat(tree_code::array_ref, intType, ctor, intCst(2), nullptr, nullptr);
  EXPECT_EQ(int_cst_value(fold(at2)), 12);
  // No element has index 5, so the reference is returned as the same node and no value is invented
  // for it.
  tree at5 = build4_stat(tree_code::array_ref, intType, ctor, intCst(5), nullptr, nullptr);
  EXPECT_EQ(fold(at5), at5);
}

// Results that are plain are wrapped only outside GIMPLE form.
TEST_F(FoldingTest, NonLvalueWrappingFollowsGimpleForm) {
  tree i = var("i", intType);
  tree r = b2(tree_code::plus_expr, intType, i, intCst(0));
  // i can be assigned to but i + 0 cannot, so the bare variable is wrapped to keep that
  // difference.
  ASSERT_EQ(code(r), tree_code::non_lvalue_expr);
  EXPECT_EQ(tree_operand(r, 0), i);
  // With the flag set the same fold returns i itself. The flag is cleared again right after the
  // check.
  b->gimpleForm = 1;
  EXPECT_EQ(b2(tree_code::plus_expr, intType, i, intCst(0)), i);
  b->gimpleForm = 0;
}

TEST_F(FoldingTest, Negation) {
  tree a = var("a", intType), bb = var("b", intType);
  EXPECT_EQ(int_cst_value(negate_expression(intCst(5))), -5);
  // The negative of INT32_MIN does not fit in 32 bits, so the resulting constant carries the
  // overflow mark.
  EXPECT_TRUE(overflow(negate_expression(intCst(INT32_MIN))));
  // For integers -(a - b) is rewritten as b - a, without a negation node.
  tree r = negate_expression(build2_stat(tree_code::minus_expr, intType, a, bb));
  ASSERT_EQ(code(r), tree_code::minus_expr);
  EXPECT_EQ(tree_operand(r, 0), bb);
  tree fa = var("fa", floatType), fb = var("fb", floatType);
  // Floats may not swap the operands: when fa equals fb, -(fa - fb) is -0.0 but fb - fa is +0.0.
  EXPECT_EQ(code(negate_expression(build2_stat(tree_code::minus_expr, floatType, fa, fb))), tree_code::negate_expr);
  // The double-vector difference, in contrast to the scalar float above, is expected to swap its
  // operands.
  tree da = var("da", dvec(2)), db = var("db", dvec(2));
  r = negate_expression(build2_stat(tree_code::minus_expr, dvec(2), da, db));
  ASSERT_EQ(code(r), tree_code::minus_expr);
  EXPECT_EQ(tree_operand(r, 0), db);
  // The negation moves into the constant factor, a * 3 to a * -3. The unsigned product below keeps
  // an outer negation instead.
  r = negate_expression(build2_stat(tree_code::mult_expr, intType, a, intCst(3)));
  ASSERT_EQ(code(r), tree_code::mult_expr);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), -3);
  tree ua = var("ua", uintType);
  EXPECT_EQ(code(negate_expression(build2_stat(tree_code::mult_expr, uintType, ua, cst(uintType, 3)))),
            tree_code::negate_expr);
  // Shifting a signed 32-bit value right by 31 gives 0 or -1, so its negation is 0 or 1. That is
  // the top bit alone, which an unsigned shift by 31 yields directly; the outer nop_expr brings it
  // back to int.
  r = negate_expression(build2_stat(tree_code::rshift_expr, intType, a, intCst(31)));
  ASSERT_EQ(code(r), tree_code::nop_expr) << dump(r);
  EXPECT_EQ(code(tree_operand(r, 0)), tree_code::rshift_expr);
  EXPECT_EQ(tree_type_of(tree_operand(r, 0)), uintType);
  // Since ~a is -a - 1, its negation is a + 1.
  r = negate_expression(build1_stat(tree_code::bit_not_expr, intType, a));
  ASSERT_EQ(code(r), tree_code::plus_expr);
  EXPECT_EQ(int_cst_value(tree_operand(r, 1)), 1);
  EXPECT_EQ(negate_expression(build1_stat(tree_code::negate_expr, intType, a)), a);
  EXPECT_EQ(code(negate_expression(build2_stat(tree_code::trunc_div_expr, intType, a, intCst(2)))),
            tree_code::negate_expr);
  // The answers match the rewrites above: no for INT32_MIN, whose negation overflows, and for a
  // float difference, which cannot be swapped; yes for an unsigned constant and an integer
  // difference.
  EXPECT_FALSE(negation_is_cheap_p(intCst(INT32_MIN)));
  EXPECT_TRUE(negation_is_cheap_p(cst(uintType, 7)));
  EXPECT_FALSE(negation_is_cheap_p(build2_stat(tree_code::minus_expr, floatType, fa, fb)));
  EXPECT_TRUE(negation_is_cheap_p(build2_stat(tree_code::minus_expr, intType, a, bb)));
  // A vector times a scalar (or a matrix operand) is negated as a whole and
  // is not cheap: its scalar does not convert to the vector's type.
  tree v = var("v", vec(3)), k = var("k", floatType);
  for (tree product : {build2_stat(tree_code::mult_expr, vec(3), v, realCst(floatType, -2.0)),
                       build2_stat(tree_code::mult_expr, vec(3), realCst(floatType, 2.0), v),
                       build2_stat(tree_code::rdiv_expr, vec(3), v, k)}) {
    r = negate_expression(product);
    ASSERT_EQ(code(r), tree_code::negate_expr) << dump(r);
    // Identity is checked, not just equality: the negation must sit on top of the very product
    // that was passed in.
    EXPECT_EQ(tree_operand(r, 0), product);
    EXPECT_FALSE(negation_is_cheap_p(product));
  }
}

TEST_F(FoldingTest, OperandEquality) {
  tree a = var("a", intType), bb = var("b", intType);
  // Addition commutes, so a + b and b + a count as equal; the subtraction below does not.
  tree p1 = build2_stat(tree_code::plus_expr, intType, a, bb);
  tree p2 = build2_stat(tree_code::plus_expr, intType, bb, a);
  EXPECT_TRUE(tree_operands_equal_p(p1, p2, 0));
  EXPECT_FALSE(tree_operands_equal_p(build2_stat(tree_code::minus_expr, intType, a, bb),
                                     build2_stat(tree_code::minus_expr, intType, bb, a), 0));
  // The two comparisons mean the same with both operands and direction reversed: a < b is b > a.
  EXPECT_TRUE(tree_operands_equal_p(build2_stat(tree_code::lt_expr, boolType, a, bb),
                                    build2_stat(tree_code::gt_expr, boolType, bb, a), 0));
  // The third argument holds flags. With 1 even the same node is not equal to itself; with 2, used
  // further down, calls of a pure function may match.
  EXPECT_FALSE(tree_operands_equal_p(p1, p1, 1));
  // Integer constants are compared by value here, so int 3 and unsigned 3 are equal.
  EXPECT_TRUE(tree_operands_equal_p(intCst(3), cst(uintType, 3), 0));
  // The two zeros compare equal in arithmetic but are different values to the folder: treating
  // them as one would let a -0.0 be replaced by 0.0.
  EXPECT_FALSE(tree_operands_equal_p(realCst(floatType, 0.0), realCst(floatType, -0.0), 0));
  // Calls of a const function with equal arguments are equal; of another
  // function, only with the pure-calls flag when it is pure.
  tree fnType = make_function_type(intType, nullptr);
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("g"), fnType);
  tree fnAddr = build1_stat(tree_code::addr_expr, make_pointer_type(fnType), fn);
  // Makes a fresh call node each time, so two results can be equal only through a comparison of
  // function and arguments, never by address.
  auto call = [&] { return make_call_expr_from_array(intType, fnAddr, 2, std::array<tree, 2>{a, bb}.data()); };
  EXPECT_FALSE(tree_operands_equal_p(call(), call(), 0));
  // This bit marks the function as pure. It changes the answer only together with flag 2: without
  // that flag the calls stay unequal.
  tree_as<tree_function_decl>(fn)->function_flags2 |= 1u << 4;
  EXPECT_FALSE(tree_operands_equal_p(call(), call(), 0));
  EXPECT_TRUE(tree_operands_equal_p(call(), call(), 2));
  // Once the function is marked const, equal calls match with no flag. The arguments must still
  // agree in order, so g(a, b) and g(b, a) differ.
  tcommon(fn)->readonly = 1;
  EXPECT_TRUE(tree_operands_equal_p(call(), call(), 0));
  EXPECT_FALSE(tree_operands_equal_p(call(), make_call_expr_from_array(intType, fnAddr, 2,
                                                                       std::array<tree, 2>{bb, a}.data()),
                                     0));
  // A conversion that keeps precision, sign and mode is looked through.
  EXPECT_TRUE(tree_operands_equal_p(build1_stat(tree_code::nop_expr, intType, a), a, 0));
  // A variable with side effects is not equal even to itself.
  tree v = var("v", intType);
  tcommon(v)->side_effects = 1;
  EXPECT_FALSE(tree_operands_equal_p(v, v, 0));
  // The two negations are separate nodes over the same variable, so the answer has to come from
  // looking at v.
  EXPECT_FALSE(tree_operands_equal_p(build1_stat(tree_code::negate_expr, intType, v),
                                     build1_stat(tree_code::negate_expr, intType, v), 0));
}

TEST_F(FoldingTest, NotABinaryCodeIsAnInternalFailure) {
  tree i = var("i", intType);
  EXPECT_TRUE(internalFailure([&] { fold_binary(tree_code::negate_expr, intType, i, i); }));
  EXPECT_TRUE(internalFailure([&] { fold_binary(tree_code::plus_expr, intType, i, nullptr); }));
  // Constants whose saturating flag disagrees with the expression's type.
  tree sat = copy_type_distinct(intType);
  tcommon(sat)->saturating = 1;
  EXPECT_TRUE(internalFailure([&] { fold_binary(tree_code::plus_expr, sat, intCst(1), intCst(2)); }));
}

// A left-deep chain of a million additions folds and compares without
// overflowing the stack: the compile fails with a report instead.
TEST_F(FoldingTest, DeepChainFailsTheCompile) {
  tree x = var("x", intType);
  // A leaf with side effects makes the chain unequal to nothing by
  // identity: the comparison walks it to the bottom.
  tcommon(x)->side_effects = 1;
  tree chain = x;
  // Every link is marked by hand as well, because a link without the mark could be settled by
  // address at that level and the comparison would never get deep.
  for (int k = 0; k < 1000000; ++k) {
    chain = b2(tree_code::plus_expr, intType, chain, x);
    tcommon(chain)->side_effects = 1;
  }
  // Folding the top of the chain must finish without descending through all of it, and must hand
  // back the same node.
  EXPECT_EQ(fold(chain), chain);
  testing::internal::CaptureStderr();
  // The lambda is left early when the guard fails the compile, and escapable reports that as
  // false.
  const bool finished = escapable([&] { tree_operands_equal_p(chain, chain, 0); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, testing::HasSubstr("expression nested too deeply"));
  // Leaving early skips the ordinary returns of the nested calls, so the depth has to be brought
  // back to zero by other means; a leftover count would make later walks fail too soon.
  EXPECT_EQ(b->recursionDepth, 0u);
  b->recursionDepth = 0;
  // The failure mark is cleared by hand so that the next part starts from the same state as this
  // one.
  b->recursionFailed = 0;
  // The tree walk shares the guard.
  testing::internal::CaptureStderr();
  // The callback returns null and so does not stop the walk, which leaves the depth guard to end
  // it.
  EXPECT_FALSE(escapable([&] { tree_walk_core(&chain, [](tree*, int*, void*) -> tree { return nullptr; }, nullptr, nullptr, nullptr); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("nested too deeply"));
  EXPECT_EQ(b->recursionDepth, 0u);
  b->recursionFailed = 0;
  // Short chains are untouched by the guard.
  EXPECT_TRUE(escapable([&] {
    // Constants may merge as the chain grows, as i + 1 + 2 does above, so the check looks at the
    // outer code alone and not at the depth.
    tree c = x;
    for (int k = 0; k < 100; ++k) c = b2(tree_code::plus_expr, intType, c, intCst(1));
    EXPECT_EQ(code(c), tree_code::plus_expr);
  }));
  // Outside a compile the guard answers no instead.
  testing::internal::CaptureStderr();
  // The same comparison without escapable around it has nowhere to escape to: it must return false
  // to its caller after printing the report.
  EXPECT_FALSE(tree_operands_equal_p(chain, chain, 0));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("nested too deeply"));
  EXPECT_EQ(b->recursionDepth, 0u);
  b->recursionFailed = 0;
}

// Random trees over int, uint and float variables and constants, built once
// plainly and once through the folder as the front end builds them; both are
// evaluated on random inputs (32-bit wrapping integers, IEEE single floats
// with NaNs, infinities and signed zeros) and must agree bit for bit (any
// NaN matches any NaN). The codes: the additive and multiplicative ones,
// division and modulus by non-zero constants other than -1, real division,
// minimum and maximum, the bit operations, shifts by counts below the
// precision, rotates, and conditionals on comparisons and truth operations.
class FoldingDifferentialTest : public FoldingTest {
 protected:
  // The values are also the row numbers of vars and values, and random draws modulo 3 are cast to
  // this type. A new kind needs those arrays, the draws and the name table extended with it.
  enum Kind { kInt, kUint, kFloat };
  // One expression in two forms. The folded side is built from folded operands at each level, so a
  // wrong result low in the tree carries up to the root that is compared.
  struct Pair {
    tree plain, folded;
  };
  tree typeOf(Kind k) { return k == kInt ? intType : k == kUint ? uintType : floatType; }
  tree vars[3][3] = {};
  // values[k][i] is the 32-bit word that vars[k][i] stands for during the current evaluation. It
  // is refilled for each input, while the trees stay as they are.
  uint32_t values[3][3] = {};
  // The fixed seed makes the number sequence repeat from run to run, so a reported round can be
  // reproduced. Adding or removing a draw anywhere shifts all trees and inputs after it.
  std::mt19937 rng{12345};

  // Sets the class of a zeroed number directly: 0 gives NaN, 1 infinity and 2 negative infinity.
  tree specialFloat(int which) {
    real_number r{};
    if (which == 0) r.cl = rvc_nan;
    if (which == 1) r.cl = rvc_inf;
    if (which == 2) {
      r.cl = rvc_inf;
      r.sign = 1;
    }
    return make_real_cst(floatType, &r);
  }
  tree constant(Kind k) {
    if (k == kFloat) {
      static const double picks[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 0.5, 3.0, 1e30};
      // Draws 0 to 8 index the nine ordinary values and 9 to 11 become special values 0 to 2, so a
      // quarter of the float constants are NaN or infinite.
      const unsigned n = rng() % 12;
      if (n >= 9) return specialFloat(int(n - 9));
      return realCst(floatType, picks[n]);
    }
    static const int64_t picks[] = {0, 1, -1, 2, 3, -4, 7, INT32_MIN, INT32_MAX};
    int64_t v = picks[rng() % 9];
    // For unsigned the value is cut to 32 bits and zero-extended: -1 is passed as 4294967295, not
    // as a negative number.
    return cst(typeOf(k), k == kUint ? int64_t(uint32_t(v)) : v);
  }
  // A comparison of two subtrees of a random kind, valued 0 or 1 in type.
  Pair comparison(tree type, int depth) {
    static const tree_code codes[] = {tree_code::lt_expr, tree_code::le_expr, tree_code::gt_expr,
                                      tree_code::ge_expr, tree_code::eq_expr, tree_code::ne_expr};
    const tree_code c = codes[rng() % 6];
    // The operand kind is drawn separately from the result type, so an int tree can contain float
    // comparisons and the reverse.
    const Kind k = Kind(rng() % 3);
    Pair a = gen(k, depth), bb = gen(k, depth);
    // One time in four both sides are the same subtree, which brings up x < x and x == x, where
    // NaN makes the float case differ from the integer one.
    if (rng() % 4 == 0) bb = a;
    return {build2_stat(c, type, a.plain, bb.plain), fold_or_build2(c, type, a.folded, bb.folded)};
  }
  // A truth value for a condition: a comparison, a truth operation or a
  // truth negation. Truth values are only ever tested for zero: their
  // representation (1, or all ones for the boolean true) is not compared.
  Pair truthValue(int depth) {
    tree type = rng() % 3 ? boolType : intType;
    // At depth 0 a comparison of leaves is forced, which ends the recursion. Above that, half the
    // draws are comparisons, one sixth negations and one third binary truth operations.
    const unsigned pick = depth > 0 ? rng() % 6 : 0;
    if (pick < 3) return comparison(type, depth);
    if (pick == 3) {
      Pair a = truthValue(depth - 1);
      return {build1_stat(tree_code::truth_not_expr, type, a.plain),
              fold_or_build1(tree_code::truth_not_expr, type, a.folded)};
    }
    static const tree_code codes[] = {tree_code::truth_andif_expr, tree_code::truth_orif_expr,
                                      tree_code::truth_and_expr, tree_code::truth_or_expr, tree_code::truth_xor_expr};
    Pair a = truthValue(depth - 1);
    // One second operand in four is a literal true or false, so that the rules for constant truth
    // operands get used.
    Pair bb = rng() % 4 ? truthValue(depth - 1) : leaf(rng() % 2 ? global_tree(kTreeGlobalBooleanTrue)
                                                                 : global_tree(kTreeGlobalBooleanFalse));
    if (rng() % 4 == 0) bb = a;
    return binary(codes[rng() % 5], type, a, bb);
  }
  // Keeps the two forms apart: plain operands meet only plain ones and folded operands only folded
  // ones.
  Pair binary(tree_code c, tree type, const Pair& a, const Pair& bb) {
    return {build2_stat(c, type, a.plain, bb.plain), fold_or_build2(c, type, a.folded, bb.folded)};
  }
  Pair leaf(tree t) { return {t, t}; }
  // A shift count below the precision: a constant, or a subtree masked to
  // five bits.
  Pair shiftCount(Kind k, int depth) {
    tree type = typeOf(k);
    if (rng() % 2) return leaf(cst(type, int64_t(rng() % 32)));
    // Masking with 31 keeps the count in 0 to 31 whatever the subtree evaluates to. Without it
    // eval would reject the plain tree and the test would stop there.
    return binary(tree_code::bit_and_expr, type, gen(k, depth), leaf(cst(type, 31)));
  }
  Pair gen(Kind k, int depth) {
    // Ranges of pick choose the node, and each test below relies on the earlier ones having
    // returned. The integer-only cases are skipped for floats, so floats that draw 11 to 14 fall
    // through to the conditionals.
    const unsigned pick = rng() % 22;
    if (depth == 0 || pick < 3) {
      if (rng() % 3 == 0) {
        tree c = constant(k);
        return {c, c};
      }
      tree v = vars[k][rng() % 3];
      return {v, v};
    }
    tree type = typeOf(k);
    const bool flt = k == kFloat;
    if (pick < 5) {
      Pair a = gen(k, depth - 1);
      // Draw 4 gives a bitwise not for integers; draw 3, and both draws for floats, give a
      // negation.
      const tree_code c = (!flt && pick == 4) ? tree_code::bit_not_expr : tree_code::negate_expr;
      return {build1_stat(c, type, a.plain), fold_or_build1(c, type, a.folded)};
    }
    if (pick < 10) {
      static const tree_code codes[] = {tree_code::plus_expr, tree_code::minus_expr, tree_code::mult_expr};
      const tree_code c = codes[rng() % 3];
      // The constant replacement below comes second and wins when both draws hit, so the operands
      // stay shared in 1/4 times 2/3, or one sixth, of the cases.
      Pair a = gen(k, depth - 1), bb = gen(k, depth - 1);
      if (rng() % 4 == 0) bb = a;  // shared operands exercise the equality rules
      if (rng() % 3 == 0) bb = leaf(constant(k));  // constant factors and addends
      return binary(c, type, a, bb);
    }
    if (pick == 10) {
      // Division and modulus by non-zero constants other than -1 (INT_MIN / -1
      // overflows); real division by anything.
      if (flt) return binary(tree_code::rdiv_expr, type, gen(k, depth - 1), gen(k, depth - 1));
      static const int64_t divisors[] = {1, 2, 3, 4, 7, 8, 16, -2, -4, -3, INT32_MIN};
      int64_t d = divisors[rng() % 11];
      // The negative divisors become large unsigned ones: -2 turns into 4294967294 and INT32_MIN
      // into 2147483648.
      if (k == kUint) d = int64_t(uint32_t(d));
      const tree_code c = rng() % 2 ? tree_code::trunc_div_expr : tree_code::trunc_mod_expr;
      return binary(c, type, gen(k, depth - 1), leaf(cst(type, d)));
    }
    if (pick == 11 && !flt) {
      Pair a = gen(k, depth - 1), bb = rng() % 3 ? leaf(constant(k)) : gen(k, depth - 1);
      return binary(rng() % 2 ? tree_code::min_expr : tree_code::max_expr, type, a, bb);
    }
    if (pick <= 13 && !flt) {
      static const tree_code codes[] = {tree_code::bit_and_expr, tree_code::bit_ior_expr, tree_code::bit_xor_expr};
      Pair a = gen(k, depth - 1), bb = gen(k, depth - 1);
      if (rng() % 4 == 0) bb = a;
      if (rng() % 3 == 0) bb = leaf(cst(type, int64_t(int32_t(rng() % 3 == 0 ? 0xFF00u : rng() % 256))));
      return binary(codes[rng() % 3], type, a, bb);
    }
    if (pick == 14 && !flt) {
      static const tree_code codes[] = {tree_code::lshift_expr, tree_code::rshift_expr, tree_code::lrotate_expr,
                                        tree_code::rrotate_expr};
      const tree_code c = codes[rng() % 4];
      Pair a = gen(k, depth - 1);
      if (rng() % 3 == 0) {
        // A shift of a shift, or the two halves of a rotate.
        const int64_t s1 = int64_t(rng() % 31 + 1);
        Pair inner = binary(c, type, a, leaf(cst(type, s1)));
        if (c == tree_code::lshift_expr || c == tree_code::rshift_expr) {
          // Two valid counts can add up to more than 31, say 20 + 20 = 40. The folder may not
          // merge them into one shift by 40, which eval would refuse.
          if (rng() % 2) return binary(c, type, inner, leaf(cst(type, int64_t(rng() % 32))));
          const tree_code other = c == tree_code::lshift_expr ? tree_code::rshift_expr : tree_code::lshift_expr;
          // For s1 = 8 the halves are a << 8 and a >> 24, an unsigned rotate by 8. They share no
          // bits, so or, plus and xor all join them alike. For int the right shift copies the sign
          // bit, and the pair is not a rotate.
          Pair half = binary(other, type, a, leaf(cst(type, 32 - s1)));
          static const tree_code joins[] = {tree_code::bit_ior_expr, tree_code::plus_expr, tree_code::bit_xor_expr};
          return binary(joins[rng() % 3], type, inner, half);
        }
        return binary(c, type, inner, leaf(cst(type, int64_t(rng() % 32))));
      }
      return binary(c, type, a, shiftCount(k, depth - 1));
    }
    if (pick <= 19) {
      // Conditionals on truth values, some in the shapes of a minimum, a
      // maximum or an absolute value.
      Pair c = truthValue(depth - 1);
      Pair a = gen(k, depth - 1), bb = gen(k, depth - 1);
      // Replaces the random condition with one that tests the arms themselves: a < b ? a : b is a
      // minimum, and a < 0 ? a : -a a negated absolute value.
      if (pick == 18) {
        static const tree_code codes[] = {tree_code::lt_expr, tree_code::le_expr, tree_code::gt_expr,
                                          tree_code::ge_expr, tree_code::eq_expr, tree_code::ne_expr};
        const tree_code cc = codes[rng() % 6];
        const bool absShape = rng() % 2;
        Pair q = absShape ? leaf(flt ? realCst(floatType, 0.0) : cst(type, 0)) : bb;
        c = binary(cc, intType, a, q);
        if (absShape) bb = {build1_stat(tree_code::negate_expr, type, a.plain), fold_or_build1(tree_code::negate_expr, type, a.folded)};
        // Swapping after the condition is built leaves the comparison as it was and exchanges only
        // the results, so a < b ? a : b becomes a < b ? b : a, a maximum.
        if (rng() % 2) std::swap(a, bb);
      }
      return {build3_stat(tree_code::cond_expr, type, c.plain, a.plain, bb.plain),
              fold_build3_stat(tree_code::cond_expr, type, c.folded, a.folded, bb.folded)};
    }
    return binary(tree_code::plus_expr, type, gen(k, depth - 1), gen(k, depth - 1));
  }

  // Copies the bits instead of converting the number; memcpy does so without breaking the aliasing
  // rules. The function bits is the inverse.
  static float asFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  static uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  static bool isFloat(tree type) { return type && tree_code_of(type) == tree_code::real_type; }
  static bool isBool(tree type) { return type && tree_code_of(type) == tree_code::boolean_type; }
  static bool isUnsigned(tree type) { return type && tcommon(type)->unsigned_flag; }
  // Values are 32-bit words: integers wrap, floats are IEEE single, and
  // truth values (comparisons, truth operations, booleans) are 0 or 1.
  bool eval(tree t, uint32_t* out) {
    // A false return means the tree has no value under these rules, and *out must then not be
    // used. The test treats false as a failure for plain and folded trees alike.
    tree type = tree_type_of(t);
    const bool flt = isFloat(type);
    const tree_code code = tree_code_of(t);
    auto op = [&](int i) { return tree_operand(t, i); };
    switch (code) {
      case tree_code::var_decl:
        // Finds the variable by address; the row's offset within vars is its kind and selects the
        // matching row of values.
        for (auto& row : vars)
          for (int i = 0; i < 3; ++i)
            if (row[i] == t) {
              *out = values[&row - vars][i];
              return true;
            }
        return false;
      case tree_code::integer_cst:
        // Boolean constants are reduced to 0 or 1, since true may be stored as all ones. Others
        // keep their low 32 bits, so -1 reads as 0xFFFFFFFF.
        if (flt) return false;
        *out = isBool(type) ? !tree_is_integer_zero(t) : uint32_t(tree_as<tree_int_cst>(t)->low);
        return true;
      case tree_code::real_cst: {
        int64_t words[4] = {};
        real_to_target(words, tree_as<tree_real_cst>(t)->value, SFmode);
        *out = uint32_t(words[0]);
        return true;
      }
      case tree_code::non_lvalue_expr:
      case tree_code::nop_expr:
      case tree_code::convert_expr: {
        tree from = tree_type_of(op(0));
        // Conversions between int and unsigned leave the word unchanged. One between integer and
        // float has no value here, and the generator makes none, so a folded tree that gained one
        // fails the test.
        if (isFloat(from) != flt) return false;
        if (!eval(op(0), out)) return false;
        if (isBool(type)) *out = *out != 0;
        return true;
      }
      case tree_code::save_expr: return eval(op(0), out);
      // The value is that of the second operand; the first is not evaluated, as evaluation has no
      // side effects to preserve.
      case tree_code::compound_expr: return eval(op(1), out);
      case tree_code::negate_expr:
      case tree_code::bit_not_expr:
      case tree_code::abs_expr:
      case tree_code::truth_not_expr: {
        uint32_t a;
        if (!eval(op(0), &a)) return false;
        // Integer negation is a subtraction from unsigned zero, so it wraps: INT32_MIN negates to
        // itself without signed overflow. A float absolute value just clears the top bit, which
        // also works for -0.0 and NaN.
        if (code == tree_code::bit_not_expr) *out = ~a;
        else if (code == tree_code::truth_not_expr) *out = a == 0;
        else if (code == tree_code::negate_expr) *out = flt ? bits(-asFloat(a)) : uint32_t(0) - a;
        else *out = flt ? (a & 0x7FFFFFFFu) : (int32_t(a) < 0 ? uint32_t(0) - a : a);
        return true;
      }
      case tree_code::cond_expr: {
        uint32_t c;
        if (!eval(op(0), &c)) return false;
        // Only the chosen arm is evaluated, so an arm without a value does no harm as long as it
        // is not selected.
        return eval(op(c ? 1 : 2), out);
      }
      default: break;
    }
    if (kTreeCodeOperands[int(code)] != 2) return false;
    uint32_t a, c;
    // Both operands are evaluated even for the short-circuit codes. The result is the same, but an
    // operand without a value makes the whole operation fail.
    if (!eval(op(0), &a) || !eval(op(1), &c)) return false;
    // Comparisons are read by the type of their first operand, because their own type is int or
    // boolean even when floats or unsigned values are compared.
    tree opType = tree_type_of(op(0));
    const bool fOp = isFloat(opType), uOp = isUnsigned(opType);
    const float x = asFloat(a), y = asFloat(c);
    const int32_t sa = int32_t(a), sc = int32_t(c);
    switch (code) {
      // With a NaN operand the four orderings and equality are all false and only ne_expr is true,
      // so a folder that turned !(x < y) into x >= y would be caught here.
      case tree_code::lt_expr: *out = fOp ? x < y : uOp ? a < c : sa < sc; return true;
      case tree_code::le_expr: *out = fOp ? x <= y : uOp ? a <= c : sa <= sc; return true;
      case tree_code::gt_expr: *out = fOp ? x > y : uOp ? a > c : sa > sc; return true;
      case tree_code::ge_expr: *out = fOp ? x >= y : uOp ? a >= c : sa >= sc; return true;
      case tree_code::eq_expr: *out = fOp ? x == y : a == c; return true;
      case tree_code::ne_expr: *out = fOp ? x != y : a != c; return true;
      case tree_code::truth_andif_expr:
      case tree_code::truth_and_expr: *out = a != 0 && c != 0; return true;
      case tree_code::truth_orif_expr:
      case tree_code::truth_or_expr: *out = a != 0 || c != 0; return true;
      case tree_code::truth_xor_expr: *out = (a != 0) != (c != 0); return true;
      default: break;
    }
    if (flt) {
      // Minimum and maximum have no float case, so a folder that turned a float conditional into
      // min_expr would fail as unevaluable.
      switch (code) {
        case tree_code::plus_expr: *out = bits(x + y); return true;
        case tree_code::minus_expr: *out = bits(x - y); return true;
        case tree_code::mult_expr: *out = bits(x * y); return true;
        case tree_code::rdiv_expr: *out = bits(x / y); return true;
        default: return false;
      }
    }
    // From here on the type of the result decides signedness. Sums, differences and products need
    // no distinction, since unsigned wrapping gives the same 32 bits for both.
    const bool u = isUnsigned(type);
    switch (code) {
      case tree_code::plus_expr: *out = a + c; return true;
      case tree_code::minus_expr: *out = a - c; return true;
      case tree_code::mult_expr: *out = a * c; return true;
      case tree_code::trunc_div_expr:
      case tree_code::exact_div_expr:
      case tree_code::trunc_mod_expr: {
        // Neither a zero divisor nor INT32_MIN by -1 has a defined result in C++ either, so they
        // are refused before the host division runs.
        if (c == 0 || (!u && sa == INT32_MIN && sc == -1)) return false;
        const bool div = code != tree_code::trunc_mod_expr;
        *out = u ? (div ? a / c : a % c) : uint32_t(div ? sa / sc : sa % sc);
        return true;
      }
      case tree_code::min_expr: *out = (u ? a < c : sa < sc) ? a : c; return true;
      case tree_code::max_expr: *out = (u ? a > c : sa > sc) ? a : c; return true;
      case tree_code::bit_and_expr: *out = a & c; return true;
      case tree_code::bit_ior_expr: *out = a | c; return true;
      case tree_code::bit_xor_expr: *out = a ^ c; return true;
      case tree_code::lshift_expr:
      case tree_code::rshift_expr:
        // A count outside the precision has no value: a folded tree must not
        // make one.
        if (c >= 32) return false;
        if (code == tree_code::lshift_expr) *out = a << c;
        else *out = u ? a >> c : uint32_t(sa >> c);
        return true;
      case tree_code::lrotate_expr:
      case tree_code::rrotate_expr: {
        const uint32_t n = c % 32;
        // A count of 0 is handled apart because the other half would shift by 32 - 0 = 32, which
        // C++ leaves undefined.
        if (n == 0) *out = a;
        else *out = code == tree_code::lrotate_expr ? (a << n) | (a >> (32 - n)) : (a >> n) | (a << (32 - n));
        return true;
      }
      default: return false;
    }
  }
  // Counts operations plus leaves, with anything outside the four operator classes as one. A
  // shared subtree counts once for each place it is used.
  static int nodes(tree t) {
    const tree_code_class k = tree_code_class_of(tree_code_of(t));
    if (k != tree_code_class::unary && k != tree_code_class::binary && k != tree_code_class::comparison &&
        k != tree_code_class::expression)
      return 1;
    int n = 1;
    for (int i = 0; i < kTreeCodeOperands[int(tree_code_of(t))]; ++i) n += nodes(tree_operand(t, i));
    return n;
  }
  uint32_t randomInput(Kind k) {
    if (k != kFloat) {
      static const uint32_t picks[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
      return rng() % 3 == 0 ? picks[rng() % 5] : uint32_t(rng());
    }
    static const uint32_t picks[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3F800000u};
    // The remaining floats are multiples of 1/8 from -125 to 125, which single precision holds
    // exactly. The cast to int32_t comes before the subtraction so that the result can be
    // negative.
    return rng() % 3 == 0 ? picks[rng() % 6] : bits(float(int32_t(rng() % 2001) - 1000) / 8.0f);
  }
};

TEST_F(FoldingDifferentialTest, FoldedAndPlainTreesAgree) {
  const char* names[3][3] = {{"i0", "i1", "i2"}, {"u0", "u1", "u2"}, {"f0", "f1", "f2"}};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) vars[k][i] = var(names[k][i], typeOf(Kind(k)));
  int compared = 0, changed[3] = {};
  for (int round = 0; round < 600; ++round) {
    const Kind k = Kind(round % 3);
    Pair p = gen(k, 4);
    // Different node counts serve as the sign that folding did something. A rewrite that keeps the
    // size is not counted, so the number is a lower bound.
    changed[k] += nodes(p.folded) != nodes(p.plain);
    for (int input = 0; input < 8; ++input) {
      for (int kk = 0; kk < 3; ++kk)
        for (int i = 0; i < 3; ++i) values[kk][i] = randomInput(Kind(kk));
      uint32_t a = 0, c = 0;
      // The plain tree must have a value as well: this checks the generator's own limits on
      // divisors and shift counts, so that a failure on the folded tree points at the folder.
      ASSERT_TRUE(eval(p.plain, &a)) << dump(p.plain);
      ASSERT_TRUE(eval(p.folded, &c)) << "unevaluable folded tree\n" << dump(p.folded);
      // NaNs match each other whatever their sign or payload, but only for float trees: an integer
      // word that happens to look like a NaN must still agree exactly.
      const bool bothNan = k == kFloat && std::isnan(asFloat(a)) && std::isnan(asFloat(c));
      // Words are compared, not floats, so 0.0 and -0.0 count as different and a lost zero sign is
      // reported.
      ASSERT_TRUE(a == c || bothNan) << "round " << round << ": " << std::hex << a << " vs " << c
                                     << "\nplain:\n" << dump(p.plain) << "\nfolded:\n" << dump(p.folded);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 600 * 8);
  // The folder was at work on every kind.
  for (int n : changed) EXPECT_GT(n, 20);
}

}  // namespace
}  // namespace qmtest
