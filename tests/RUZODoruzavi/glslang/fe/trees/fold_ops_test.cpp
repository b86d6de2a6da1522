// The rules of division, modulus, minimum and maximum with the rewrite of
// products by constants; of the bit operations, shifts and rotates; and of
// the truth operations and comparisons after the common comparison rules.
#include "fold_ops_fixture.h"

namespace qmtest {
namespace {

// f2 builds the plain node when no rule applies, while fold_binary returns null. So a test that
// expects no rewrite asks fold_binary, and a test that checks a result's shape uses f2. p2 and
// build1_stat give unfolded operands, which lets a rule see the exact shape written here.
class DivisionFoldTest : public FoldOpsTest {};

TEST_F(DivisionFoldTest, IntegerDivisionAndModulus) {
  tree i = var("i", intType), j = var("j", intType);
  using tc = tree_code;
  // bare strips the non_lvalue wrappers, so this compares node identity: the result is i itself,
  // not an equal copy.
  EXPECT_EQ(bare(f2(tc::trunc_div_expr, intType, i, intCst(1))), i);
  // Division and modulus by a constant zero are left in the tree; no value is made up for them.
  EXPECT_EQ(fold_binary(tc::trunc_div_expr, intType, i, intCst(0)), nullptr);
  EXPECT_EQ(fold_binary(tc::trunc_mod_expr, intType, i, intCst(0)), nullptr);
  tree r = f2(tc::trunc_div_expr, intType, i, intCst(-1));
  ASSERT_EQ(code(r), tc::negate_expr);
  EXPECT_EQ(opnd(r, 0), i);
  // Every integer is a multiple of 1 and of -1, and i has no side effects, so the whole expression
  // can become 0.
  EXPECT_TRUE(isInt(f2(tc::trunc_mod_expr, intType, i, intCst(1)), 0));
  EXPECT_TRUE(isInt(f2(tc::trunc_mod_expr, intType, i, intCst(-1)), 0));
  // A truncating remainder takes its sign from the dividend, so the sign of the divisor can go: 7
  // % -4 and 7 % 4 are both 3, -7 % -4 and -7 % 4 both -3.
  r = f2(tc::trunc_mod_expr, intType, i, intCst(-4));
  ASSERT_EQ(code(r), tc::trunc_mod_expr);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
  // The same rule for a divisor that is no constant: the negation is taken off and j is used
  // directly.
  r = f2(tc::trunc_mod_expr, intType, i, build1_stat(tc::negate_expr, intType, j));
  ASSERT_EQ(code(r), tc::trunc_mod_expr);
  EXPECT_EQ(opnd(r, 1), j);
  // INT_MIN % c is not negated (the sign bit of its own type).
  EXPECT_EQ(fold_binary(tc::trunc_mod_expr, intType, i, intCst(INT32_MIN)), nullptr);
  // 0 % j keeps j's side effects.
  tree e = effectVar("e", intType);
  // The remainder is known to be 0, but e still has to be evaluated, hence a compound expression
  // instead of a bare constant.
  r = f2(tc::trunc_mod_expr, intType, intCst(0), e);
  ASSERT_EQ(code(r), tc::compound_expr);
  // A signed i that is not known to be non-negative keeps its modulus.
  EXPECT_EQ(fold_binary(tc::trunc_mod_expr, intType, i, intCst(8)), nullptr);
  // For a non-negative value it is a mask.
  tree nonneg = p2(tc::bit_and_expr, intType, i, intCst(0xFF));
  // The and with 0xFF proves the dividend lies in 0..255. Without such a proof the mask would be
  // wrong: -3 % 8 is -3, while -3 & 7 is 5.
  r = f2(tc::trunc_mod_expr, intType, nonneg, intCst(8));
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 7));
  // Floor division of an unsigned value is truncating division.
  tree u = var("u", uintType), v = var("v", uintType);
  // Flooring and truncating differ when the quotient is negative and inexact: -7 / 2 is -4 floored
  // and -3 truncated. Unsigned quotients have no such case; the signed i and j below may, so that
  // division stays.
  r = f2(tc::floor_div_expr, uintType, u, v);
  EXPECT_EQ(code(r), tc::trunc_div_expr);
  EXPECT_EQ(fold_binary(tc::floor_div_expr, intType, i, j), nullptr);
}

TEST_F(DivisionFoldTest, PowersOfTwoOfUnsignedValues) {
  using tc = tree_code;
  tree u = var("u", uintType), n = var("n", uintType);
  // u / (2u << n) → u >> (n + 1).
  tree r = f2(tc::trunc_div_expr, uintType, u, p2(tc::lshift_expr, uintType, ucst(2), n));
  ASSERT_EQ(code(r), tc::rshift_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), u);
  // The count is n plus the logarithm of the shifted constant, and 2 is 2^1. With u = 40 and n = 2
  // the divisor is 8, and both 40 / 8 and 40 >> 3 give 5.
  tree count = opnd(r, 1);
  ASSERT_EQ(code(count), tc::plus_expr) << dump(r);
  EXPECT_EQ(opnd(count, 0), n);
  EXPECT_TRUE(isUint(opnd(count, 1), 1));
  // u % 8u → u & 7u; u % (4u << n) → u & ((4u << n) - 1u).
  r = f2(tc::trunc_mod_expr, uintType, u, ucst(8));
  ASSERT_EQ(code(r), tc::bit_and_expr);
  EXPECT_TRUE(isUint(opnd(r, 1), 7));
  // Kept in a variable because the mask is later compared with this very node: the rewrite reuses
  // the shift instead of building it again.
  tree shift = p2(tc::lshift_expr, uintType, ucst(4), n);
  r = f2(tc::trunc_mod_expr, uintType, u, shift);
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  tree mask = opnd(r, 1);
  // (4u << n) - 1u, its constant negated: (4u << n) + 0xFFFFFFFFu.
  ASSERT_EQ(code(mask), tc::plus_expr) << dump(r);
  EXPECT_EQ(opnd(mask, 0), shift);
  // Adding 0xFFFFFFFF is subtracting 1 modulo 2^32. With n = 1 the shift gives 8, and 8 +
  // 0xFFFFFFFF wraps to the mask 7.
  EXPECT_TRUE(isUint(opnd(mask, 1), 0xFFFFFFFFu));
  // u % 6u is no power of two.
  EXPECT_EQ(fold_binary(tc::trunc_mod_expr, uintType, u, ucst(6)), nullptr);
  // A signed dividend not known non-negative keeps its division.
  tree i = var("i", intType);
  // An arithmetic shift rounds down and a division truncates: -1 / 2 is 0, but -1 >> 1 is -1.
  EXPECT_EQ(fold_binary(tc::trunc_div_expr, intType, i, p2(tc::lshift_expr, intType, intCst(2), i)), nullptr);
}

TEST_F(DivisionFoldTest, ProductsRewrittenOnlyInSizeTypes) {
  using tc = tree_code;
  // For int the rewrite changes wrapped results. With i = 2^29, i * 8 wraps to 0 and the quotient
  // is 0, while i * 2 would be 2^30. For s the tests below expect the constants to be combined.
  tree i = var("i", intType), s = var("s", sizeType);
  // (i * 8) / 4 stays for int: the rewrite would rely on no overflow.
  EXPECT_EQ(fold_binary(tc::trunc_div_expr, intType, p2(tc::mult_expr, intType, i, intCst(8)), intCst(4)), nullptr);
  tree r = f2(tc::trunc_div_expr, sizeType, p2(tc::mult_expr, sizeType, s, cst(sizeType, 8)), cst(sizeType, 4));
  ASSERT_EQ(code(r), tc::mult_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), s);
  // The factor left over is 8 / 4.
  EXPECT_TRUE(isInt(opnd(r, 1), 2));
  // 6 is a multiple of 3, so the remainder is 0 whatever s is, and s has no side effects to keep.
  EXPECT_TRUE(isInt(f2(tc::trunc_mod_expr, sizeType, p2(tc::mult_expr, sizeType, s, cst(sizeType, 6)),
                       cst(sizeType, 3)),
                    0));
  // (i + 3) * 3 distributes; (i * 4) * 2 combines the constants.
  r = f2(tc::mult_expr, intType, p2(tc::plus_expr, intType, i, intCst(3)), intCst(3));
  // The product is spread over the sum as i * 3 + 9. This holds for wrapping int too, since
  // multiplication distributes modulo 2^32.
  ASSERT_EQ(code(r), tc::plus_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 9));
  // (i + 3) * 4 distributes too, but the sum of products takes the power of
  // two out again: what the depth limit leaves is the product.
  EXPECT_EQ(code(f2(tc::mult_expr, intType, p2(tc::plus_expr, intType, i, intCst(3)), intCst(4))), tc::mult_expr);
  // The depth counter lives in the shared state behind b, so it must be back at 0 after a rewrite.
  // A leftover count would use up levels of the next one.
  EXPECT_EQ(b->productRewriteDepth, 0u);
  r = f2(tc::mult_expr, intType, p2(tc::mult_expr, intType, i, intCst(4)), intCst(2));
  ASSERT_EQ(code(r), tc::mult_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), i);
  EXPECT_TRUE(isInt(opnd(r, 1), 8));
  // (i / 4) / 2 → i / 8; (u / 65536u) / 65536u stays (the divisor overflows).
  r = f2(tc::trunc_div_expr, intType, p2(tc::trunc_div_expr, intType, i, intCst(4)), intCst(2));
  // Two truncating divisions by constants combine into one by their product: with i = 23, 23 / 4
  // is 5 and 5 / 2 is 2, the same as 23 / 8.
  ASSERT_EQ(code(r), tc::trunc_div_expr);
  EXPECT_TRUE(isInt(opnd(r, 1), 8));
  tree u = var("u", uintType);
  // 65536 * 65536 is 2^32, which does not fit the 32-bit type and would wrap to a divisor of 0.
  EXPECT_EQ(fold_binary(tc::trunc_div_expr, uintType, p2(tc::trunc_div_expr, uintType, u, ucst(65536)), ucst(65536)),
            nullptr);
}

// Products wrap, so a constant factor does not go inside a minimum, a
// maximum or an absolute value: max(i * 2, 5) * 2 with i = 2^29 is INT_MIN
// while max(i * 4, 10) is 10. Divisions still go inside.
TEST_F(DivisionFoldTest, ProductsStayOutsideMinMaxAndAbs) {
  using tc = tree_code;
  tree i = var("i", intType), u = var("u", uintType);
  tree m = p2(tc::max_expr, intType, p2(tc::mult_expr, intType, i, intCst(2)), intCst(5));
  // The product must stay outside with m untouched as its operand; the identity check below would
  // catch a factor that had moved into either arm.
  tree r = f2(tc::mult_expr, intType, m, intCst(2));
  ASSERT_EQ(code(r), tc::mult_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), m);
  // Unsigned products wrap as well. With u = 2^30, min(u * 2, 5) * 2 is 10, but u * 4 wraps to 0
  // and min(u * 4, 10) would be 0.
  tree um = p2(tc::min_expr, uintType, p2(tc::mult_expr, uintType, u, ucst(2)), ucst(5));
  EXPECT_EQ(opnd(f2(tc::mult_expr, uintType, um, ucst(2)), 0), um);
  // For i = 402653184, abs(i * 2) * 4 wraps to -1073741824, while abs(i * 8) would be +1073741824,
  // so the factor 4 stays outside.
  tree a = build1_stat(tc::abs_expr, intType, p2(tc::mult_expr, intType, i, intCst(2)));
  r = f2(tc::mult_expr, intType, a, intCst(4));
  ASSERT_EQ(code(r), tc::mult_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), a);
  // max(i / 2, 8) / 2 → max(i / 4, 4); by -2 it becomes a minimum.
  tree half = p2(tc::max_expr, intType, p2(tc::trunc_div_expr, intType, i, intCst(2)), intCst(8));
  // Truncating division by a positive constant keeps the order of its operands, so it can go into
  // both arms. With i = 40 both forms give 10; with i = 6 the constant arm wins and both give 4.
  r = f2(tc::trunc_div_expr, intType, half, intCst(2));
  ASSERT_EQ(code(r), tc::max_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 4));
  // Dividing by a negative constant reverses the order, so the larger operand becomes the smaller
  // quotient. With i = 40, max(20, 8) / -2 is -10, which is min(-10, -4).
  EXPECT_EQ(code(f2(tc::trunc_div_expr, intType, half, intCst(-2))), tc::min_expr);
  // -(i / 2) / 2 → -(i / 4) when truncating; a flooring division of the
  // negation stays (for i = 3, -(i floor/ 2) floor/ 2 is -1, -(i floor/ 4) is 0).
  tree negHalf = build1_stat(tc::negate_expr, intType, p2(tc::trunc_div_expr, intType, i, intCst(2)));
  // Truncation is symmetric around zero, so the negation can stay outside while the divisors
  // combine: for i = 7, -(7 / 2) / 2 and -(7 / 4) are both -1.
  r = f2(tc::trunc_div_expr, intType, negHalf, intCst(2));
  ASSERT_EQ(code(r), tc::negate_expr) << dump(r);
  tree floorNeg = build1_stat(tc::negate_expr, intType, p2(tc::floor_div_expr, intType, i, intCst(2)));
  EXPECT_EQ(fold_binary(tc::floor_div_expr, intType, floorNeg, intCst(2)), nullptr);
}

TEST_F(DivisionFoldTest, RewriteDepthIsLimitedToFourLevels) {
  // Only the innermost constant of a chain of negations can absorb c: the
  // chain of three reaches it, the chain of four does not.
  auto chain = [&](int n) {
    // The negations are built unfolded. Folding would collapse the chain to a constant and leave
    // no depth to measure.
    tree t = intCst(8);
    for (int k = 0; k < n; ++k) t = build1_stat(tree_code::negate_expr, intType, t);
    return t;
  };
  // Starts false and is passed to the calls below by address, so the check after them shows that
  // none of them set it.
  bool relied = false;
  // Three negations and the constant inside them use exactly the four levels. The test asks just
  // for some result, not for its shape.
  tree r = rewrite_product_by_constant(chain(3), intCst(2), tree_code::mult_expr, nullptr, &relied);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(b->productRewriteDepth, 0u);
  // With a fourth negation the constant sits on a fifth level. The rewrite gives up with null,
  // which tells the caller to keep the product as it is.
  EXPECT_EQ(rewrite_product_by_constant(chain(4), intCst(2), tree_code::mult_expr, nullptr, &relied), nullptr);
  // The counter must also be restored when the limit stops the rewrite, or one deep expression
  // would stop later rewrites early.
  EXPECT_EQ(b->productRewriteDepth, 0u);
  EXPECT_FALSE(relied);
  // A zero constant gives nothing.
  EXPECT_EQ(rewrite_product_by_constant(intCst(3), intCst(0), tree_code::mult_expr, nullptr, &relied), nullptr);
}

TEST_F(DivisionFoldTest, RealDivision) {
  using tc = tree_code;
  tree f = var("f", floatType), a = var("a", floatType), bb = var("b", floatType);
  // Dividing by 1.0 or -1.0 is exact for every float, so it reduces to f or to its negation.
  EXPECT_EQ(bare(f2(tc::rdiv_expr, floatType, f, realCst(floatType, 1.0))), f);
  tree r = f2(tc::rdiv_expr, floatType, f, realCst(floatType, -1.0));
  ASSERT_EQ(code(r), tc::negate_expr);
  EXPECT_EQ(opnd(r, 0), f);
  // f / f is not 1 for every f: 0 / 0 and infinity / infinity are NaN. The division therefore
  // stays.
  EXPECT_EQ(fold_binary(tc::rdiv_expr, floatType, f, f), nullptr);
  // Although 0.25 is exact, a division by 4.0 is not turned into a product here.
  EXPECT_EQ(fold_binary(tc::rdiv_expr, floatType, f, realCst(floatType, 4.0)), nullptr);
  // The result depends on f: an infinity of either sign, or NaN when f is zero or NaN.
  EXPECT_EQ(fold_binary(tc::rdiv_expr, floatType, f, realCst(floatType, 0.0)), nullptr);
  // The two signs cancel without any change in rounding, so the operands inside the negations are
  // divided directly.
  r = f2(tc::rdiv_expr, floatType, build1_stat(tc::negate_expr, floatType, a), build1_stat(tc::negate_expr, floatType, bb));
  ASSERT_EQ(code(r), tc::rdiv_expr);
  EXPECT_EQ(opnd(r, 0), a);
  EXPECT_EQ(opnd(r, 1), bb);
  // A double vector has no infinities: its division by zero is left alone
  // and so is one of a single-precision vector.
  tree dv = var("dv", dvec(2));
  // The constant carries the vector type itself; realCst passes the type on as given and does not
  // build one constant per component.
  tree zeroD = realCst(dvec(2), 0.0);
  EXPECT_EQ(fold_binary(tc::rdiv_expr, dvec(2), dv, zeroD), nullptr);
}

TEST_F(DivisionFoldTest, MinimumAndMaximum) {
  using tc = tree_code;
  tree i = var("i", intType), j = var("j", intType);
  EXPECT_EQ(bare(f2(tc::min_expr, intType, i, i)), i);
  // No int exceeds INT32_MAX, so the extreme absorbs i and the result is the constant. The minimum
  // with INT32_MIN mirrors this.
  EXPECT_TRUE(isInt(f2(tc::max_expr, intType, i, intCst(INT32_MAX)), INT32_MAX));
  EXPECT_TRUE(isInt(f2(tc::min_expr, intType, i, intCst(INT32_MIN)), INT32_MIN));
  tree e = effectVar("e", intType);
  // The value is known here too, but e has side effects, so the constant comes after e in a
  // compound expression.
  EXPECT_EQ(code(f2(tc::max_expr, intType, e, intCst(INT32_MAX))), tc::compound_expr);
  // 5 is no extreme of the type, so either operand may be the larger one.
  EXPECT_EQ(fold_binary(tc::max_expr, intType, i, intCst(5)), nullptr);
  // The opposite extreme would leave the value of i, but this pair is expected to stay as built.
  EXPECT_EQ(fold_binary(tc::min_expr, intType, i, intCst(INT32_MAX)), nullptr);
  // min(max(i, j), j) → j.
  EXPECT_EQ(bare(f2(tc::min_expr, intType, p2(tc::max_expr, intType, i, j), j)), j);
  // 1.0 is no extreme of float either, so the float maximum is left alone.
  tree f = var("f", floatType);
  EXPECT_EQ(fold_binary(tc::max_expr, floatType, f, realCst(floatType, 1.0)), nullptr);
}

// Many checks here compare operands by node. opnd strips the non_lvalue wrappers from both the
// parent and the operand first. isInt also looks through nop_expr conversions, while isUint does
// not, so an unsigned constant has to appear directly.
class BitFoldTest : public FoldOpsTest {};

TEST_F(BitFoldTest, RotatesFromShifts) {
  using tc = tree_code;
  tree u = var("u", uintType), n = var("n", uintType), i = var("i", intType);
  // u << 3 leaves the low 3 bits zero and u >> 29 fills just those, so the halves share no set
  // bit. Or, plus and xor then give the same value, and each must be recognised as a rotate
  // because 3 + 29 is 32.
  for (tc c : {tc::bit_ior_expr, tc::plus_expr, tc::bit_xor_expr}) {
    tree r = f2(c, uintType, p2(tc::lshift_expr, uintType, u, ucst(3)), p2(tc::rshift_expr, uintType, u, ucst(29)));
    ASSERT_EQ(code(r), tc::lrotate_expr) << dump(r);
    EXPECT_EQ(opnd(r, 0), u);
    EXPECT_TRUE(isUint(opnd(r, 1), 3));
  }
  // With a variable count the proof is structural: the other count must be 32 minus the same n.
  tree r = f2(tc::bit_ior_expr, uintType, p2(tc::lshift_expr, uintType, u, n),
              p2(tc::rshift_expr, uintType, u, p2(tc::minus_expr, uintType, ucst(32), n)));
  ASSERT_EQ(code(r), tc::lrotate_expr) << dump(r);
  EXPECT_EQ(opnd(r, 1), n);
  // The rotate takes the direction of the shift whose count is plain n, here the right shift.
  r = f2(tc::bit_ior_expr, uintType, p2(tc::rshift_expr, uintType, u, n),
         p2(tc::lshift_expr, uintType, u, p2(tc::minus_expr, uintType, ucst(32), n)));
  EXPECT_EQ(code(r), tc::rrotate_expr) << dump(r);
  // Signed values, counts that do not add up, different values: no rotate.
  EXPECT_EQ(code(f2(tc::bit_ior_expr, intType, p2(tc::lshift_expr, intType, i, intCst(3)),
                    p2(tc::rshift_expr, intType, i, intCst(29)))),
            tc::bit_ior_expr);
  // 3 + 28 is 31, one short of the width, so one bit position would receive bits from both halves.
  EXPECT_EQ(code(f2(tc::bit_ior_expr, uintType, p2(tc::lshift_expr, uintType, u, ucst(3)),
                    p2(tc::rshift_expr, uintType, u, ucst(28)))),
            tc::bit_ior_expr);
  // The counts add up, but the halves come from u and from n, so there is no single value to
  // rotate.
  EXPECT_EQ(code(f2(tc::bit_ior_expr, uintType, p2(tc::lshift_expr, uintType, u, ucst(3)),
                    p2(tc::rshift_expr, uintType, n, ucst(29)))),
            tc::bit_ior_expr);
}

TEST_F(BitFoldTest, MaskCanonicalisation) {
  using tc = tree_code;
  tree u = var("u", uintType);
  // Each row is (u & c1) | c2. Bits of c1 that c2 sets anyway can be dropped: 0x0FF0 without
  // 0x00FF is 0x0F00. When c1 | c2 fills the low 16 bits, the inner mask is widened to 0xFFFF
  // instead; the extra bits do no harm because c2 sets them. In the last row the masks do not
  // overlap and 0x0FFF is not such a full mask, so c1 stays.
  struct Row {
    uint64_t c1, c2;
    // When false, the loop expects the inner mask to be c1 still and ignores the mask field.
    bool folds;
    uint64_t mask;  // the new inner mask
  } rows[] = {
      {0xFF00, 0x00FF, true, 0xFFFF},
      {0xFFF0, 0x000F, true, 0xFFFF},
      {0x0FF0, 0x00FF, true, 0x0F00},
      {0x0F00, 0x00FF, false, 0},
  };
  for (const Row& row : rows) {
    // f2 serves both kinds of row: if nothing folds it builds the same or-of-and shape, so the
    // checks below can walk it either way.
    tree r = f2(tc::bit_ior_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(row.c1)), ucst(row.c2));
    ASSERT_EQ(code(r), tc::bit_ior_expr) << dump(r);
    EXPECT_TRUE(isUint(opnd(r, 1), row.c2));
    tree inner = opnd(r, 0);
    ASSERT_EQ(code(inner), tc::bit_and_expr) << dump(r);
    EXPECT_TRUE(isUint(opnd(inner, 1), row.folds ? row.mask : row.c1)) << std::hex << row.c1 << dump(r);
  }
  // c1 inside c2: c2; c1 | c2 all ones: u | c2.
  EXPECT_TRUE(isUint(f2(tc::bit_ior_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(0x0F)), ucst(0xFF)), 0xFF));
  // Together the masks cover all 32 bits. A bit that the inner mask clears is set by 0xFFFF
  // afterwards, so the and has no effect and u is used directly.
  tree r = f2(tc::bit_ior_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(0xFFFF0000u)), ucst(0xFFFF));
  ASSERT_EQ(code(r), tc::bit_ior_expr);
  EXPECT_EQ(opnd(r, 0), u);
}

TEST_F(BitFoldTest, ShiftMasks) {
  using tc = tree_code;
  tree u = var("u", uintType), i = var("i", intType);
  // The shift leaves the low 16 bits zero and 0xFF00 lies wholly within them.
  EXPECT_TRUE(isUint(f2(tc::bit_and_expr, uintType, p2(tc::lshift_expr, uintType, u, ucst(16)), ucst(0xFF00)), 0));
  tree shifted = p2(tc::lshift_expr, uintType, u, ucst(8));
  tree r = f2(tc::bit_and_expr, uintType, shifted, ucst(0xFF00));
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  // The low 8 bits of u << 8 are zero, so adding them to the mask changes nothing: 0xFF00 becomes
  // the fuller 0xFFFF.
  EXPECT_TRUE(isUint(opnd(r, 1), 0xFFFF));
  EXPECT_EQ(opnd(r, 0), shifted);
  // (u >> 24u) & 0xFFu: the mask becomes all ones and goes.
  tree high = p2(tc::rshift_expr, uintType, u, ucst(24));
  EXPECT_EQ(bare(f2(tc::bit_and_expr, uintType, high, ucst(0xFF))), high);
  // (i >> 4) & 0x0FFFFFFF is a logical shift of i.
  r = bare(f2(tc::bit_and_expr, intType, p2(tc::rshift_expr, intType, i, intCst(4)), intCst(0x0FFFFFFF)));
  // The arithmetic shift copies the sign into the top 4 bits, and the mask clears exactly those.
  // For i = -16, i >> 4 is -1 and the mask leaves 0x0FFFFFFF, the same as 0xFFFFFFF0 >> 4
  // unsigned. The nop_expr converts the unsigned result back to int.
  ASSERT_EQ(code(r), tc::nop_expr) << dump(r);
  tree logical = opnd(r, 0);
  ASSERT_EQ(code(logical), tc::rshift_expr) << dump(r);
  EXPECT_TRUE(tcommon(tree_type_of(logical))->unsigned_flag);
  // A mask that keeps bits the shift did not clear stays.
  EXPECT_EQ(fold_binary(tc::bit_and_expr, uintType, shifted, ucst(0x0F00)), nullptr);
}

TEST_F(BitFoldTest, ShiftAndRotateRules) {
  using tc = tree_code;
  tree u = var("u", uintType), i = var("i", intType), n = var("n", intType);
  // The counts add up to 40, past the 32 bits, so every bit of an unsigned value is shifted out.
  EXPECT_TRUE(isUint(f2(tc::rshift_expr, uintType, p2(tc::rshift_expr, uintType, u, ucst(20)), ucst(20)), 0));
  tree r = f2(tc::rshift_expr, intType, p2(tc::rshift_expr, intType, i, intCst(20)), intCst(20));
  ASSERT_EQ(code(r), tc::rshift_expr);
  EXPECT_EQ(opnd(r, 0), i);
  // For a signed value the sum of 40 is capped at 31, which leaves the sign in every bit: -1 for a
  // negative i, otherwise 0. Folding to 0 would be wrong for negative values.
  EXPECT_TRUE(isInt(opnd(r, 1), 31));
  r = f2(tc::rrotate_expr, uintType, p2(tc::rrotate_expr, uintType, u, ucst(20)), ucst(20));
  ASSERT_EQ(code(r), tc::rrotate_expr);
  // Rotate counts add modulo the width: 20 + 20 - 32 is 8.
  EXPECT_TRUE(isUint(opnd(r, 1), 8));
  // A count of 40 is already outside the 32-bit width, so the inner shift is not merged with the
  // outer one; the result keeps it as its operand.
  tree big = p2(tc::rshift_expr, uintType, u, ucst(40));
  r = f2(tc::rshift_expr, uintType, big, ucst(1));
  ASSERT_EQ(code(r), tc::rshift_expr);
  EXPECT_EQ(opnd(r, 0), big);
  EXPECT_EQ(fold_binary(tc::lshift_expr, intType, i, intCst(-1)), nullptr);
  EXPECT_EQ(bare(f2(tc::lshift_expr, intType, i, intCst(0))), i);
  EXPECT_TRUE(isInt(f2(tc::lshift_expr, intType, intCst(0), n), 0));
  // -1 >> n for a known non-negative n; -1 rotated.
  tree nn = p2(tc::bit_and_expr, intType, n, intCst(31));
  // The and with 31 proves the count non-negative, and an arithmetic shift of -1 brings in more
  // ones. The bare n below may be negative, so nothing is folded there.
  EXPECT_TRUE(isInt(f2(tc::rshift_expr, intType, intCst(-1), nn), -1));
  EXPECT_EQ(fold_binary(tc::rshift_expr, intType, intCst(-1), n), nullptr);
  EXPECT_TRUE(isUint(f2(tc::lrotate_expr, uintType, ucst(0xFFFFFFFFu), n), 0xFFFFFFFFu));
  // (u >> 4) << 4 is a mask; (u & 0xF0) >> 4 moves the mask.
  r = f2(tc::lshift_expr, uintType, p2(tc::rshift_expr, uintType, u, ucst(4)), ucst(4));
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  // Shifting right and then left by 4 clears just the low 4 bits: 0xABCD1234 becomes 0xABCD1230.
  EXPECT_TRUE(isUint(opnd(r, 1), 0xFFFFFFF0u));
  // (u & 0xFFFFFFF0u) >> 4 moves the mask, which then goes; with a mask
  // that does not fold away the shift stays.
  r = f2(tc::rshift_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(0xFFFFFFF0u)), ucst(4));
  // Moved past the shift, the mask is 0x0FFFFFFF, and u >> 4 has no bits above that, so the mask
  // goes. With 0xF0 it would become 0xF, which still clears bits, and the expression is left as
  // built.
  ASSERT_EQ(code(r), tc::rshift_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), u);
  EXPECT_EQ(fold_binary(tc::rshift_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(0xF0)), ucst(4)), nullptr);
  // A left rotate by a constant is a right rotate; rotates cancel.
  r = f2(tc::lrotate_expr, uintType, u, ucst(8));
  // Turning left by 8 is turning right by 32 - 8. The left rotate that RotatesFromShifts gets from
  // a pair of shifts is not rewritten this way; that test still expects lrotate_expr.
  ASSERT_EQ(code(r), tc::rrotate_expr);
  EXPECT_TRUE(isUint(opnd(r, 1), 24));
  // 12 + 20 is a full turn of 32 bits, which gives back u.
  EXPECT_EQ(bare(f2(tc::rrotate_expr, uintType, p2(tc::rrotate_expr, uintType, u, ucst(12)), ucst(20))), u);
}

TEST_F(BitFoldTest, IdentitiesAndComplements) {
  using tc = tree_code;
  tree a = var("a", intType), x = var("x", intType), y = var("y", intType);
  EXPECT_EQ(bare(f2(tc::bit_ior_expr, intType, x, x)), x);
  EXPECT_TRUE(isInt(f2(tc::bit_xor_expr, intType, x, x), 0));
  // A value and its complement share no set bit, so their and is 0; together they set every bit,
  // so their or is -1.
  EXPECT_TRUE(isInt(f2(tc::bit_and_expr, intType, x, build1_stat(tc::bit_not_expr, intType, x)), 0));
  EXPECT_TRUE(isInt(f2(tc::bit_ior_expr, intType, build1_stat(tc::bit_not_expr, intType, x), x), -1));
  EXPECT_TRUE(isInt(f2(tc::bit_ior_expr, intType, x, intCst(-1)), -1));
  EXPECT_EQ(bare(f2(tc::bit_and_expr, intType, x, intCst(-1))), x);
  EXPECT_EQ(code(f2(tc::bit_xor_expr, intType, x, intCst(-1))), tc::bit_not_expr);
  // (a ^ 1) & 1 and ~a & 1 → (a & 1) == 0.
  for (tree left : {p2(tc::bit_xor_expr, intType, a, intCst(1)), build1_stat(tc::bit_not_expr, intType, a)}) {
    // Both left operands flip the lowest bit of a, so the result is 1 exactly when that bit was 0.
    // For a = 6, (6 ^ 1) & 1 is 1, and (6 & 1) == 0 holds.
    tree r = f2(tc::bit_and_expr, intType, left, intCst(1));
    ASSERT_EQ(code(r), tc::eq_expr) << dump(r);
    EXPECT_EQ(code(opnd(r, 0)), tc::bit_and_expr);
    EXPECT_TRUE(isInt(opnd(r, 1), 0));
  }
  // (a & 1) ^ 1 → (a & 1) == 0.
  EXPECT_EQ(code(f2(tc::bit_xor_expr, intType, p2(tc::bit_and_expr, intType, a, intCst(1)), intCst(1))), tc::eq_expr);
  // (x | y) & y → y; (x | y) ^ x → y & ~x; (x & y) ^ y → ~x & y.
  EXPECT_EQ(bare(f2(tc::bit_and_expr, intType, p2(tc::bit_ior_expr, intType, x, y), y)), y);
  // What remains are the bits of y that x lacks. With x = 12 and y = 10, (12 | 10) ^ 12 is 2, and
  // so is 10 & ~12.
  tree r = f2(tc::bit_xor_expr, intType, p2(tc::bit_ior_expr, intType, x, y), x);
  ASSERT_EQ(code(r), tc::bit_and_expr);
  EXPECT_EQ(opnd(r, 0), y);
  EXPECT_EQ(code(opnd(r, 1)), tc::bit_not_expr);
  // The same bits reached from the and: (12 & 10) ^ 10 is 2. Here the complement comes first in
  // the result, so the test looks for it in operand 0.
  r = f2(tc::bit_xor_expr, intType, p2(tc::bit_and_expr, intType, x, y), y);
  ASSERT_EQ(code(r), tc::bit_and_expr);
  EXPECT_EQ(code(opnd(r, 0)), tc::bit_not_expr);
  // (x & a) | (x & y) → x & (a | y); ~x | ~y → ~(x & y).
  r = f2(tc::bit_ior_expr, intType, p2(tc::bit_and_expr, intType, x, a), p2(tc::bit_and_expr, intType, x, y));
  // The shared operand x is factored out, which saves one operation.
  ASSERT_EQ(code(r), tc::bit_and_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), x);
  EXPECT_EQ(code(opnd(r, 1)), tc::bit_ior_expr);
  r = f2(tc::bit_ior_expr, intType, build1_stat(tc::bit_not_expr, intType, x), build1_stat(tc::bit_not_expr, intType, y));
  ASSERT_EQ(code(r), tc::bit_not_expr);
  EXPECT_EQ(code(opnd(r, 0)), tc::bit_and_expr);
  // Nothing to do.
  EXPECT_EQ(fold_binary(tc::bit_and_expr, intType, x, y), nullptr);
  EXPECT_EQ(fold_binary(tc::bit_xor_expr, intType, x, intCst(5)), nullptr);
  // (T)c & 0xFF for an unsigned char c is the conversion.
  tree uchar = make_unsigned_integer_type(8);
  // c is unsigned and 8 bits wide, so its conversion to int fills the upper bits with zeros and a
  // mask of 0xFF clears nothing.
  tree c = var("c", uchar);
  tree wide = build1_stat(tc::nop_expr, intType, c);
  r = bare(f2(tc::bit_and_expr, intType, wide, intCst(0xFF)));
  ASSERT_EQ(code(r), tc::nop_expr);
  EXPECT_EQ(opnd(r, 0), c);
  // 0x7F does clear a bit that c can have: for c = 200 the result is 72. The mask must stay.
  EXPECT_EQ(code(f2(tc::bit_and_expr, intType, wide, intCst(0x7F))), tc::bit_and_expr);
}

// One row per remaining rule: the shape that folds and its result code, and
// a near shape that must not fold (error_mark: fold_binary gives nothing).
TEST_F(BitFoldTest, RuleTable) {
  using tc = tree_code;
  tree x = var("x", intType), y = var("y", intType), z = var("z", intType);
  tree u = var("u", uintType), v = var("v", uintType), n = var("n", uintType);
  tree fv = var("fv", vec(4)), gv = var("gv", vec(4));
  // The helpers build nodes without folding and give them the type of their operand, so they serve
  // int, unsigned and vector rows alike.
  auto no = [&](tree t) { return build1_stat(tc::bit_not_expr, tree_type_of(t), t); };
  auto neg = [&](tree t) { return build1_stat(tc::negate_expr, tree_type_of(t), t); };
  auto ic = [&](int64_t k) { return intCst(k); };
  // A row gives the operation to fold and the code expected of the result. var_decl as a result
  // means that a plain variable is left. Operands are not compared, so a row whose result code
  // equals its input code shows just that some rule fired.
  struct Row {
    const char* what;
    tc code;
    tree type, a, b;
    tc result;
  };
  tree ptrT = make_pointer_type(intType);
  tree arr = var("arr", make_array_type(intType, make_index_type(ic(3))));
  // The declared alignment makes low bits of the address known. Together with the offset of 4 that
  // settles the mask 3, since the lowest two bits are 0, while 255 asks for more bits than are
  // known.
  tree_as<tree_decl_common>(arr)->align = 128;
  tree arrAddr = build1_stat(tc::addr_expr, make_pointer_type(tree_type_of(arr)), arr);
  tree p = build2_stat(tc::pointer_plus_expr, ptrT, build1_stat(tc::nop_expr, ptrT, arrAddr), cst(sizeType, 4));
  // Some rows traced: (u << 4) << 30 shifts by 34 in all, so it is 0. Bit 2 of u >> 30 lies above
  // the two bits left and is 0, but for a signed x it is a copy of the sign, so that test becomes
  // x < 0. (x | 3) & 12 drops the 3, which shares no bit with 12. (x ^ 3) == (y ^ 5) can gather
  // its constants on one side, as 3 ^ 5 is 6.
  const Row rows[] = {
      // Vector divisions move negations; an integer division does not.
      {"-a / -b vector", tc::rdiv_expr, vec(4), neg(fv), neg(gv), tc::rdiv_expr},
      {"-x / y int", tc::trunc_div_expr, intType, neg(x), y, tc::error_mark},
      // Exact division of a known multiple.
      {"(x * 4) floor/ 4", tc::floor_div_expr, intType, p2(tc::mult_expr, intType, x, ic(4)), ic(4), tc::exact_div_expr},
      {"(x * 3) floor/ 4", tc::floor_div_expr, intType, p2(tc::mult_expr, intType, x, ic(3)), ic(4), tc::error_mark},
      // Absorption.
      {"(x & y) | y", tc::bit_ior_expr, intType, p2(tc::bit_and_expr, intType, x, y), y, tc::var_decl},
      {"y | (y & x)", tc::bit_ior_expr, intType, y, p2(tc::bit_and_expr, intType, y, x), tc::var_decl},
      {"(x & y) | z", tc::bit_ior_expr, intType, p2(tc::bit_and_expr, intType, x, y), z, tc::error_mark},
      {"(x | 3) & 12", tc::bit_and_expr, intType, p2(tc::bit_ior_expr, intType, x, ic(3)), ic(12), tc::bit_and_expr},
      {"(x | y) & z", tc::bit_and_expr, intType, p2(tc::bit_ior_expr, intType, x, y), z, tc::error_mark},
      {"~x & ~y", tc::bit_and_expr, intType, no(x), no(y), tc::bit_not_expr},
      {"~x & y", tc::bit_and_expr, intType, no(x), y, tc::error_mark},
      {"(x ^ y) & y", tc::bit_and_expr, intType, p2(tc::bit_xor_expr, intType, x, y), y, tc::bit_and_expr},
      {"y & (y ^ x)", tc::bit_and_expr, intType, y, p2(tc::bit_xor_expr, intType, y, x), tc::bit_and_expr},
      // Exclusive or.
      {"~x ^ ~y", tc::bit_xor_expr, intType, no(x), no(y), tc::bit_xor_expr},
      {"~x ^ 5", tc::bit_xor_expr, intType, no(x), ic(5), tc::bit_xor_expr},
      {"(x & 3) ^ (y & 12)", tc::bit_xor_expr, intType, p2(tc::bit_and_expr, intType, x, ic(3)),
       p2(tc::bit_and_expr, intType, y, ic(12)), tc::error_mark},
      {"y ^ (y | x)", tc::bit_xor_expr, intType, y, p2(tc::bit_ior_expr, intType, y, x), tc::bit_and_expr},
      {"y ^ (x & y)", tc::bit_xor_expr, intType, y, p2(tc::bit_and_expr, intType, x, y), tc::bit_and_expr},
      {"x ^ (y & z)", tc::bit_xor_expr, intType, x, p2(tc::bit_and_expr, intType, y, z), tc::error_mark},
      // The known alignment of a pointer: (&arr + 4) & 3 is 0.
      {"(&arr +p 4) & 3", tc::bit_and_expr, ptrT, p, cst(ptrT, 3), tc::integer_cst},
      {"(&arr +p 4) & 255", tc::bit_and_expr, ptrT, p, cst(ptrT, 255), tc::error_mark},
      // Shifts.
      {"(u << 4) << 30", tc::lshift_expr, uintType, p2(tc::lshift_expr, uintType, u, ucst(4)), ucst(30), tc::integer_cst},
      {"(u << n) << 3", tc::lshift_expr, uintType, p2(tc::lshift_expr, uintType, u, n), ucst(3), tc::error_mark},
      {"(u & 0xFF) << 4", tc::lshift_expr, uintType, p2(tc::bit_and_expr, uintType, u, ucst(0xFF)), ucst(4),
       tc::error_mark},
      {"(u ^ 5) rrotate 3", tc::rrotate_expr, uintType, p2(tc::bit_xor_expr, uintType, u, ucst(5)), ucst(3),
       tc::bit_xor_expr},
      {"u rrotate v", tc::rrotate_expr, uintType, u, v, tc::error_mark},
      // Equality.
      {"((1 << n) & u) == 0", tc::eq_expr, boolType,
       p2(tc::bit_and_expr, uintType, p2(tc::lshift_expr, uintType, ucst(1), n), u), ucst(0), tc::eq_expr},
      {"((u >> 3) & 4) == 0", tc::eq_expr, boolType,
       p2(tc::bit_and_expr, uintType, p2(tc::rshift_expr, uintType, u, ucst(3)), ucst(4)), ucst(0), tc::eq_expr},
      {"((u >> 30) & 4) == 0", tc::eq_expr, boolType,
       p2(tc::bit_and_expr, uintType, p2(tc::rshift_expr, uintType, u, ucst(30)), ucst(4)), ucst(0), tc::integer_cst},
      {"((x >> 30) & 4) != 0", tc::ne_expr, boolType,
       p2(tc::bit_and_expr, intType, p2(tc::rshift_expr, intType, x, ic(30)), ic(4)), ic(0), tc::lt_expr},
      {"(~x & 4) == 0", tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, no(x), ic(4)), ic(0), tc::ne_expr},
      {"((x & 4) ^ 4) == 0", tc::eq_expr, boolType,
       p2(tc::bit_xor_expr, intType, p2(tc::bit_and_expr, intType, x, ic(4)), ic(4)), ic(0), tc::ne_expr},
      {"((x ^ 4) & 4) == 0", tc::eq_expr, boolType,
       p2(tc::bit_and_expr, intType, p2(tc::bit_xor_expr, intType, x, ic(4)), ic(4)), ic(0), tc::ne_expr},
      {"((x ^ 4) & 8) == 0", tc::eq_expr, boolType,
       p2(tc::bit_and_expr, intType, p2(tc::bit_xor_expr, intType, x, ic(4)), ic(8)), ic(0), tc::error_mark},
      {"(x ^ 3) == (y ^ 5)", tc::eq_expr, boolType, p2(tc::bit_xor_expr, intType, x, ic(3)),
       p2(tc::bit_xor_expr, intType, y, ic(5)), tc::eq_expr},
      {"(x ^ z) == (y ^ 5)", tc::eq_expr, boolType, p2(tc::bit_xor_expr, intType, x, z),
       p2(tc::bit_xor_expr, intType, y, ic(5)), tc::error_mark},
      {"(x | 1) == 0", tc::eq_expr, boolType, p2(tc::bit_ior_expr, intType, x, ic(1)), ic(0), tc::integer_cst},
      {"(x & 1) != 0", tc::ne_expr, boolType, p2(tc::bit_and_expr, intType, x, ic(1)), ic(0), tc::bit_and_expr},
      {"(x ^ y) == y", tc::eq_expr, boolType, p2(tc::bit_xor_expr, intType, x, y), y, tc::eq_expr},
      {"(x & y) == (x & z)", tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, x, y),
       p2(tc::bit_and_expr, intType, x, z), tc::eq_expr},
      {"(x & y) == z", tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, x, y), z, tc::error_mark},
  };
  for (const Row& row : rows) {
    // fold_binary is called directly because f2 would build a node even when no rule applies, and
    // the rows with error_mark could not tell the difference.
    tree r = fold_binary(row.code, row.type, row.a, row.b);
    if (row.result == tc::error_mark) {
      EXPECT_EQ(r, nullptr) << row.what << "\n" << dump(r);
      continue;
    }
    ASSERT_NE(r, nullptr) << row.what;
    // The folded value may sit under conversions to the row's type, so these are peeled off before
    // the code is compared. A row that expects nop_expr itself would keep them.
    tree s = bare(r);
    while (row.result != tc::nop_expr && tree_code_of(s) == tc::nop_expr) s = bare(tree_operand(s, 0));
    EXPECT_EQ(tree_code_of(s), row.result) << row.what << "\n" << dump(r);
  }
}

class TruthFoldTest : public FoldOpsTest {};

TEST_F(TruthFoldTest, TruthOperations) {
  using tc = tree_code;
  // This local b hides the fixture's b, so the shared state cannot be reached by that name inside
  // this test.
  tree b = var("b", boolType), c = var("c", boolType);
  // isTruth takes any nonzero constant for true, so the checks do not depend on the stored form of
  // the boolean.
  tree t = global_tree(kTreeGlobalBooleanTrue), f = global_tree(kTreeGlobalBooleanFalse);
  EXPECT_EQ(bare(f2(tc::truth_andif_expr, boolType, b, t)), b);
  EXPECT_EQ(bare(f2(tc::truth_andif_expr, boolType, t, b)), b);
  // b has no side effects, so it may vanish; the call below may not, and there the constant
  // follows it in a compound expression.
  EXPECT_TRUE(isTruth(f2(tc::truth_andif_expr, boolType, b, f), false));
  // A false right operand keeps the left's side effects.
  tree call = effectVar("call", boolType);
  tree r = f2(tc::truth_andif_expr, boolType, call, f);
  ASSERT_EQ(code(r), tc::compound_expr) << dump(r);
  EXPECT_EQ(tree_operand(r, 0), call);
  // ... and a true one is dropped only without side effects in the left.
  EXPECT_EQ(fold_binary(tc::truth_andif_expr, boolType, call, t), nullptr);
  // The and without short circuit has no such restriction: call stays as the whole result and is
  // still evaluated.
  EXPECT_EQ(bare(f2(tc::truth_and_expr, boolType, call, t)), call);
  // A false left operand means the right one would not run at all, so dropping call loses no side
  // effect. The same holds for true on the left of an or.
  EXPECT_TRUE(isTruth(f2(tc::truth_andif_expr, boolType, f, call), false));
  tree notB = build1_stat(tc::truth_not_expr, boolType, b);
  // One of b and its negation is true, so the or is true and the and is false, although the value
  // of b is unknown.
  EXPECT_TRUE(isTruth(f2(tc::truth_orif_expr, boolType, notB, b), true));
  EXPECT_TRUE(isTruth(f2(tc::truth_andif_expr, boolType, b, notB), false));
  EXPECT_EQ(bare(f2(tc::truth_orif_expr, boolType, f, b)), b);
  EXPECT_TRUE(isTruth(f2(tc::truth_orif_expr, boolType, t, call), true));
  EXPECT_TRUE(isTruth(f2(tc::truth_orif_expr, boolType, b, t), true));
  r = f2(tc::truth_xor_expr, boolType, b, t);
  // An exclusive or with true flips the value, so it becomes the negation of b.
  ASSERT_EQ(code(r), tc::truth_not_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), b);
  EXPECT_EQ(bare(f2(tc::truth_xor_expr, boolType, b, f)), b);
  EXPECT_TRUE(isTruth(f2(tc::truth_xor_expr, boolType, b, b), false));
  EXPECT_TRUE(isTruth(f2(tc::truth_xor_expr, boolType, notB, b), true));
  EXPECT_EQ(fold_binary(tc::truth_andif_expr, boolType, b, c), nullptr);
  EXPECT_EQ(fold_binary(tc::truth_xor_expr, boolType, b, c), nullptr);
  // i < 5 && i + 1 > j → i < 5 && i >= j.
  tree i = var("i", intType), j = var("j", intType);
  // i < 5 rules out INT32_MAX, so i + 1 cannot wrap, and then i + 1 > j is the same as i >= j.
  // With i = 4 and j = 4 both hold. Without the bound, i = INT32_MAX would wrap and break the
  // equality.
  tree bound = p2(tc::lt_expr, boolType, i, intCst(5));
  r = f2(tc::truth_andif_expr, boolType, bound, p2(tc::gt_expr, boolType, p2(tc::plus_expr, intType, i, intCst(1)), j));
  ASSERT_EQ(code(r), tc::truth_andif_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), bound);
  tree second = opnd(r, 1);
  ASSERT_EQ(code(second), tc::ge_expr) << dump(r);
  EXPECT_EQ(opnd(second, 0), i);
  EXPECT_EQ(opnd(second, 1), j);
  // With i + 2 the bound says nothing.
  r = f2(tc::truth_andif_expr, boolType, bound, p2(tc::gt_expr, boolType, p2(tc::plus_expr, intType, i, intCst(2)), j));
  EXPECT_EQ(code(opnd(r, 1)), tc::gt_expr);
}

TEST_F(TruthFoldTest, RelationalRules) {
  using tc = tree_code;
  tree f = var("f", floatType), i = var("i", intType), u = var("u", uintType);
  tree one = realCst(floatType, 1.0);
  // False for every float: adding 1.0 does not make f smaller, a large f may stay unchanged, and a
  // comparison with NaN is false as well.
  EXPECT_TRUE(isTruth(f2(tc::lt_expr, boolType, p2(tc::plus_expr, floatType, f, one), f), false));
  EXPECT_TRUE(isTruth(f2(tc::gt_expr, boolType, p2(tc::minus_expr, floatType, f, one), f), false));
  // This one holds for ordinary values but is false for NaN, so it cannot become a constant true.
  EXPECT_EQ(fold_binary(tc::le_expr, boolType, p2(tc::minus_expr, floatType, f, one), f), nullptr);
  // For int the sum may wrap: with i = INT32_MAX, i + 1 is INT32_MIN and the comparison is true.
  EXPECT_EQ(fold_binary(tc::lt_expr, boolType, p2(tc::plus_expr, intType, i, intCst(1)), i), nullptr);
  // The extreme values.
  EXPECT_TRUE(isTruth(f2(tc::gt_expr, boolType, u, ucst(0xFFFFFFFFu)), false));
  // Just one value lies above 0xFFFFFFFE, so the ordering turns into an inequality with that
  // value.
  tree r = f2(tc::le_expr, boolType, u, ucst(0xFFFFFFFEu));
  ASSERT_EQ(code(r), tc::ne_expr) << dump(r);
  EXPECT_TRUE(isUint(opnd(r, 1), 0xFFFFFFFFu));
  EXPECT_TRUE(isTruth(f2(tc::ge_expr, boolType, u, ucst(0)), true));
  // Values above 0x7FFFFFFF are those with the top bit set, which are negative when read as
  // signed. The operand therefore gets a signed type and is compared with 0.
  r = f2(tc::gt_expr, boolType, u, ucst(0x7FFFFFFF));
  ASSERT_EQ(code(r), tc::lt_expr) << dump(r);
  EXPECT_FALSE(tcommon(tree_type_of(opnd(r, 0)))->unsigned_flag);
  EXPECT_TRUE(isInt(opnd(r, 1), 0));
  EXPECT_TRUE(isTruth(f2(tc::lt_expr, boolType, i, intCst(INT32_MIN)), false));
  // Nothing lies below INT32_MIN, so <= can hold for that value alone. The >= with INT32_MAX is
  // the mirror image.
  r = f2(tc::le_expr, boolType, i, intCst(INT32_MIN));
  ASSERT_EQ(code(r), tc::eq_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), INT32_MIN));
  r = f2(tc::ge_expr, boolType, i, intCst(INT32_MAX));
  EXPECT_EQ(code(r), tc::eq_expr);
  EXPECT_EQ(fold_binary(tc::lt_expr, boolType, i, intCst(0)), nullptr);
  // Non-negative values against zero.
  tree masked = p2(tc::bit_and_expr, intType, i, intCst(0xFF));
  // The mask limits the value to 0..255, so both tests against zero are decided. The same test on
  // i itself stays, as its sign is unknown.
  EXPECT_TRUE(isTruth(f2(tc::lt_expr, boolType, masked, intCst(0)), false));
  EXPECT_TRUE(isTruth(f2(tc::ge_expr, boolType, masked, intCst(0)), true));
  EXPECT_EQ(fold_binary(tc::ge_expr, boolType, i, intCst(0)), nullptr);
  // |i| <= 5 is not i >= -5 && i <= 5: |INT_MIN| wraps to INT_MIN, which
  // is <= 5 while the range misses it. The test stays, for unsigned too.
  EXPECT_EQ(fold_binary(tc::le_expr, boolType, build1_stat(tc::abs_expr, intType, i), intCst(5)), nullptr);
  EXPECT_EQ(fold_binary(tc::le_expr, boolType, build1_stat(tc::abs_expr, uintType, u), ucst(5)), nullptr);
  // u < (1u << n) → (u >> n) == 0.
  tree n = var("n", uintType);
  // u is below 2^n exactly when it has no bit at position n or above. For n = 3, 5 >> 3 is 0 and 5
  // < 8, while 9 >> 3 is 1 and 9 is not.
  r = f2(tc::lt_expr, boolType, u, p2(tc::lshift_expr, uintType, ucst(1), n));
  ASSERT_EQ(code(r), tc::eq_expr) << dump(r);
  EXPECT_EQ(code(opnd(r, 0)), tc::rshift_expr);
}

TEST_F(TruthFoldTest, EqualityRules) {
  using tc = tree_code;
  tree i = var("i", intType), a = var("a", intType), bb = var("b", intType), u = var("u", uintType);
  tree b = var("bv", boolType);
  // A boolean compared with false needs no comparison: != gives the value itself and == its
  // negation.
  EXPECT_EQ(bare(f2(tc::ne_expr, boolType, b, global_tree(kTreeGlobalBooleanFalse))), b);
  tree r = f2(tc::eq_expr, boolType, b, global_tree(kTreeGlobalBooleanFalse));
  ASSERT_EQ(code(r), tc::truth_not_expr);
  // In each row the constant moves to the other side: 7 - 3 is 4, 7 + 3 is 10, 3 ^ 5 is 6, and 3
  // negated is -3. Equality allows this even when the arithmetic wraps, because each operation can
  // be undone exactly.
  struct Row {
    tree left;
    int64_t right;
    tc result;
    int64_t bound;  // the new constant operand, when the result compares
  } rows[] = {
      {p2(tc::plus_expr, intType, i, intCst(3)), 7, tc::eq_expr, 4},
      {p2(tc::minus_expr, intType, i, intCst(3)), 7, tc::eq_expr, 10},
      {p2(tc::bit_xor_expr, intType, i, intCst(5)), 3, tc::eq_expr, 6},
      {build1_stat(tc::negate_expr, intType, i), 3, tc::eq_expr, -3},
  };
  for (const Row& row : rows) {
    r = f2(tc::eq_expr, boolType, row.left, intCst(row.right));
    ASSERT_EQ(code(r), row.result) << dump(r);
    EXPECT_EQ(opnd(r, 0), i);
    EXPECT_TRUE(isInt(opnd(r, 1), row.bound)) << dump(r);
  }
  // A difference is 0 exactly when both operands are equal, with wrapping too; the exclusive or
  // below works the same way.
  r = f2(tc::eq_expr, boolType, p2(tc::minus_expr, intType, a, bb), intCst(0));
  ASSERT_EQ(code(r), tc::eq_expr);
  EXPECT_EQ(opnd(r, 0), a);
  EXPECT_EQ(opnd(r, 1), bb);
  r = f2(tc::ne_expr, boolType, p2(tc::bit_xor_expr, intType, a, bb), intCst(0));
  ASSERT_EQ(code(r), tc::ne_expr);
  EXPECT_EQ(opnd(r, 1), bb);
  // With a single-bit mask the result is either 0 or 8, so being equal to 8 means being nonzero.
  r = f2(tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, i, intCst(8)), intCst(8));
  ASSERT_EQ(code(r), tc::ne_expr) << dump(r);
  EXPECT_TRUE(isInt(opnd(r, 1), 0));
  // i & 4 is 0 or 4 and can never be 3. In the next two checks i | 4 has bit 2 set, which 3 lacks.
  EXPECT_TRUE(isTruth(f2(tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, i, intCst(4)), intCst(3)), false));
  EXPECT_TRUE(isTruth(f2(tc::eq_expr, boolType, p2(tc::bit_ior_expr, intType, i, intCst(4)), intCst(3)), false));
  EXPECT_TRUE(isTruth(f2(tc::ne_expr, boolType, p2(tc::bit_ior_expr, intType, i, intCst(4)), intCst(3)), true));
  // Sign tests.
  r = f2(tc::eq_expr, boolType, p2(tc::rshift_expr, uintType, u, ucst(31)), ucst(0));
  // u >> 31 leaves the top bit alone. That it is 0 means the value is not negative when read as
  // signed, hence the signed operand type checked next.
  ASSERT_EQ(code(r), tc::ge_expr) << dump(r);
  EXPECT_FALSE(tcommon(tree_type_of(opnd(r, 0)))->unsigned_flag);
  r = f2(tc::ne_expr, boolType, p2(tc::bit_and_expr, intType, i, intCst(INT32_MIN)), intCst(0));
  // INT32_MIN as a mask has just the sign bit set, so a nonzero result means i is negative.
  ASSERT_EQ(code(r), tc::lt_expr) << dump(r);
  EXPECT_EQ(opnd(r, 0), i);
  // (i + 0) != i built unfolded, (i + 2) == i.
  EXPECT_TRUE(isTruth(f2(tc::ne_expr, boolType, p2(tc::plus_expr, intType, i, intCst(0)), i), false));
  // Adding 2 moves every int to a different value, even when the sum wraps.
  EXPECT_TRUE(isTruth(f2(tc::eq_expr, boolType, p2(tc::plus_expr, intType, i, intCst(2)), i), false));
  // (a & c) == (b & c) → ((a ^ b) & c) == 0; (a ^ c) == (b ^ c) → a == b.
  tree c = var("c", intType);
  // Equal masked values differ in no bit under the mask. With a = 5, b = 6 and c = 12 both sides
  // are 4, and (5 ^ 6) & 12 is 3 & 12, which is 0.
  r = f2(tc::eq_expr, boolType, p2(tc::bit_and_expr, intType, a, c), p2(tc::bit_and_expr, intType, bb, c));
  ASSERT_EQ(code(r), tc::eq_expr) << dump(r);
  EXPECT_EQ(code(opnd(r, 0)), tc::bit_and_expr);
  // An exclusive or with the same c can be undone on both sides, so c disappears from the
  // comparison.
  r = f2(tc::eq_expr, boolType, p2(tc::bit_xor_expr, intType, a, c), p2(tc::bit_xor_expr, intType, bb, c));
  ASSERT_EQ(code(r), tc::eq_expr);
  EXPECT_EQ(opnd(r, 0), a);
  EXPECT_EQ(opnd(r, 1), bb);
  // -a == -b → a == b; -a == b stays.
  r = f2(tc::eq_expr, boolType, build1_stat(tc::negate_expr, intType, a), build1_stat(tc::negate_expr, intType, bb));
  EXPECT_EQ(opnd(r, 0), a);
  EXPECT_EQ(fold_binary(tc::eq_expr, boolType, build1_stat(tc::negate_expr, intType, a), bb), nullptr);
  // A signed modulus by a power of two compared with zero is unsigned.
  r = f2(tc::eq_expr, boolType, p2(tc::trunc_mod_expr, intType, i, intCst(4)), intCst(0));
  ASSERT_EQ(code(r), tc::eq_expr) << dump(r);
  // Divisibility by 4 survives the change to unsigned because 2^32 is itself a multiple of 4: -6
  // becomes 4294967290, and neither is divisible.
  EXPECT_TRUE(tcommon(tree_type_of(opnd(r, 0)))->unsigned_flag);
  // Addresses of two different plain variables differ.
  auto addr = [&](tree t) { return build1_stat(tc::addr_expr, make_pointer_type(tree_type_of(t)), t); };
  EXPECT_TRUE(isTruth(f2(tc::eq_expr, boolType, addr(a), addr(bb)), false));
  // The variables have different addresses, but their values may still be equal, so this
  // comparison stays.
  EXPECT_EQ(fold_binary(tc::eq_expr, boolType, a, bb), nullptr);
}

}  // namespace
}  // namespace qmtest
