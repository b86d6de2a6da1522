// Constants and their queries: the predicates through mode-keeping
// conversions, the integer queries, fitting to types, the type bounds,
// constant-expression equality and zero initializers.
#include "types_fixture.h"

namespace qmtest {
namespace {

// Adds nothing to TypesTest. Many tests below spell a constant as a low and a high 64-bit word,
// the last two arguments of build_int_cst_wide.
class ConstantsTest : public TypesTest {};

TEST_F(ConstantsTest, PredicatesLookThroughConversionsThatKeepTheMode) {
  tree zero = intCst(0);
  EXPECT_TRUE(tree_is_integer_zero(zero));
  // Int to float changes the mode, so the predicate stops at the conversion and sees no integer
  // constant. Int and uint share SImode, so the next conversion is looked through.
  EXPECT_FALSE(tree_is_integer_zero(build1_stat(tree_code::nop_expr, floatType, zero)));  // SI -> SF
  EXPECT_TRUE(tree_is_integer_zero(build1_stat(tree_code::nop_expr, uintType, zero)));
  EXPECT_TRUE(tree_is_integer_one(build1_stat(tree_code::convert_expr, uintType, intCst(1))));
  EXPECT_TRUE(tree_is_integer_nonzero(intCst(-5)));
  EXPECT_FALSE(tree_is_integer_nonzero(zero));
  EXPECT_FALSE(tree_is_fixed_zero(zero));
}

TEST_F(ConstantsTest, AllOnesPerMode) {
  EXPECT_TRUE(integer_all_onesp(build_int_cst_wide(uintType, 0xFFFFFFFFu, 0)));
  EXPECT_TRUE(integer_all_onesp(intCst(-1)));
  // The words must match the way the type extends its values. For a 32-bit unsigned type a zero
  // high part is right, but a signed -1 has its sign carried through both words, so the same words
  // fail here.
  EXPECT_FALSE(integer_all_onesp(build_int_cst_wide(intType, 0xFFFFFFFFu, 0)));
  tree ull = standard_integer_type(kIntegerTypeUnsignedLongLong);
  EXPECT_TRUE(integer_all_onesp(build_int_cst_wide(ull, ~uint64_t{0}, 0)));
  tree u128 = global_tree(kTreeGlobalUintTI);
  // At 128 bits both words count; a full low word with a zero high word is not enough.
  EXPECT_TRUE(integer_all_onesp(build_int_cst_wide(u128, ~uint64_t{0}, -1)));
  EXPECT_FALSE(integer_all_onesp(build_int_cst_wide(u128, ~uint64_t{0}, 0)));
}

TEST_F(ConstantsTest, PowersOfTwoAndLogarithms) {
  tree ptr = global_tree(kTreeGlobalPtrType);
  // Only the bits within the type's precision are looked at, and bit 32 lies just outside a 32-bit
  // pointer.
  EXPECT_FALSE(tree_is_integer_pow2(build_int_cst_wide(ptr, uint64_t{1} << 32, 0)));  // pointers are 32 bits
  EXPECT_TRUE(tree_is_integer_pow2(intCst(64)));
  EXPECT_FALSE(tree_is_integer_pow2(intCst(12)));
  EXPECT_EQ(int_cst_exact_log2(intCst(64)), 6);
  EXPECT_EQ(int_cst_exact_log2(intCst(12)), -1);
  EXPECT_EQ(int_cst_floor_log2(intCst(12)), 3);
  // Zero has no logarithm, and -1 reports that.
  EXPECT_EQ(int_cst_floor_log2(intCst(0)), -1);
  tree i128 = global_tree(kTreeGlobalIntTI);
  // The high word holds 4 = 2^2, so the value is 2^(64 + 2) and the answer is 66.
  EXPECT_EQ(int_cst_exact_log2(build_int_cst_wide(i128, 0, 4)), 66);
  EXPECT_EQ(int_cst_exact_log2(build_int_cst_wide(i128, 5, 3)), 63);
  // Rounding down, a high word of 5 gives 2, and 64 + 2 = 66.
  EXPECT_EQ(int_cst_floor_log2(build_int_cst_wide(i128, 0, 5)), 66);
  EXPECT_TRUE(int_cst_is_zero_or_all_ones(intCst(-1)));
  EXPECT_FALSE(int_cst_is_zero_or_all_ones(intCst(2)));
}

TEST_F(ConstantsTest, RealConstantsAndTheirPredicates) {
  tree one = real(floatType, 1);
  EXPECT_TRUE(tree_is_real_one(one));
  EXPECT_FALSE(tree_is_real_zero(one));
  EXPECT_TRUE(tree_is_real_minus_one(real(floatType, -1)));
  tree r = make_real_cst_from_int(floatType, build_int_cst_wide(uintType, 0xFFFFFFFFu, 0));
  EXPECT_FALSE(real_value_is_negative(tree_as<tree_real_cst>(r)->value));  // taken as unsigned
  // Equal integer constants share one node, as the build_one_cst check below shows. The flag is
  // therefore set on a copy; on the shared node it would mark every other use of 3.
  tree flagged = copy_node_stat(intCst(3));
  tcommon(flagged)->overflow = 1;
  EXPECT_TRUE(overflow(make_real_cst_from_int(floatType, flagged)));
  // For a vector, one means a one in every component: a list of three real constants.
  tree v = build_one_cst(vec(3));
  ASSERT_EQ(tree_code_of(v), tree_code::vector_cst);
  EXPECT_EQ(list_length(tree_as<tree_vector>(v)->elements), 3);
  EXPECT_TRUE(tree_is_real_one(tree_as<tree_list>(tree_as<tree_vector>(v)->elements)->value));
  EXPECT_EQ(build_one_cst(intType), intCst(1));
  EXPECT_TRUE(internalFailure([&] { build_one_cst(global_tree(kTreeGlobalVoidType)); }));
}

TEST_F(ConstantsTest, VectorOverflowAndConstructors) {
  tree flagged = copy_node_stat(intCst(1));
  tcommon(flagged)->overflow = 1;
  // The two vectors differ only in the overflow flag of their last element, so the second shows
  // that a single flagged element marks the whole vector.
  tree plain = make_vector_cst(make_vector_type_by_count(intType, 2),
                               make_tree_list_with_chain(nullptr, intCst(1), make_tree_list(nullptr, intCst(2))));
  EXPECT_FALSE(overflow(plain));
  tree marked = make_vector_cst(make_vector_type_by_count(intType, 2),
                                make_tree_list_with_chain(nullptr, intCst(1), make_tree_list(nullptr, flagged)));
  EXPECT_TRUE(overflow(marked));
  tree c = build_constructor_single(vec(2), nullptr, real(floatType, 2));
  EXPECT_EQ(constructor_element_count(c), 1u);
  // The constructor counts as constant because its only value is.
  EXPECT_TRUE(tcommon(c)->constant);
  tree s = make_string_cst(3, "abc");
  // The length of 3 leaves out the terminator, which is stored after the text. The node gets no
  // type here, so a caller that needs one must set it.
  EXPECT_EQ(tree_as<tree_string>(s)->text[3], '\0');
  EXPECT_EQ(tree_type_of(s), nullptr);
}

TEST_F(ConstantsTest, HostWordQueries) {
  // Both words are all ones. As a uint this is no host-word value, with or without the demand for
  // a non-negative one, while a size type reads the same words as -1, which fits when negatives
  // are allowed.
  tree big = build_int_cst_wide(uintType, ~uint64_t{0}, -1);
  EXPECT_FALSE(tree_fits_host_int_p(big, true));
  EXPECT_FALSE(tree_fits_host_int_p(big, false));  // unsigned, not a size type
  EXPECT_TRUE(tree_fits_host_int_p(build_int_cst_wide(sizeType, ~uint64_t{0}, -1), false));
  EXPECT_TRUE(tree_fits_host_int_p(intCst(-3), false));
  EXPECT_EQ(tree_low_cst(intCst(-3), false), -3);
  // tree_low_cst has no failure value: a constant that doesn't fit is an internal failure, so
  // callers must ask tree_fits_host_int_p first.
  EXPECT_TRUE(internalFailure([&] { tree_low_cst(big, true); }));
  EXPECT_EQ(int_cst_value(build_int_cst_wide(intType, 0xFFFFFFFFu, 0)), -1);  // sign from precision 32
  // A high word of 5 can't be rebuilt by extending the low word, so the value is refused instead
  // of cut short.
  EXPECT_TRUE(internalFailure([&] { int_cst_value(build_int_cst_wide(global_tree(kTreeGlobalIntTI), 0, 5)); }));
}

TEST_F(ConstantsTest, SignsAndOrdering) {
  tree minusOne = intCst(-1);
  tree uMax = build_int_cst_wide(uintType, 0xFFFFFFFFu, 0);
  EXPECT_EQ(tree_int_cst_sign(minusOne), -1);
  // The type decides the sign: these 32 set bits are positive as a uint.
  EXPECT_EQ(tree_int_cst_sign(uMax), 1);
  EXPECT_EQ(tree_int_cst_sign(intCst(0)), 0);
  // This is comparison by value, unlike C, where -1 would first become 4294967295 and the result
  // would be false.
  EXPECT_TRUE(tree_int_cst_less_p(minusOne, cst(uintType, 0)));  // mixed: the signs decide
  EXPECT_FALSE(tree_int_cst_less_p(uMax, minusOne));
  EXPECT_FALSE(tree_int_cst_less_p(minusOne, minusOne));
  EXPECT_EQ(tree_int_cst_order(intCst(2), intCst(5)), -1);
  EXPECT_EQ(tree_int_cst_order(intCst(5), intCst(5)), 0);
  EXPECT_EQ(tree_int_compare_host(minusOne, 0), -1);
  EXPECT_EQ(tree_int_compare_host(intCst(7), 7), 0);
  EXPECT_EQ(tree_int_compare_host(intCst(8), 7), 1);
  // Sameness looks at the value only; an int 4 and a uint 4 match although their types differ.
  EXPECT_TRUE(tree_int_cst_same_p(intCst(4), build_int_cst_wide(uintType, 4, 0)));
}

TEST_F(ConstantsTest, MinimumPrecisions) {
  struct Row {
    int64_t value;
    bool isUnsigned;
    // A signed width is one sign bit plus at least one value bit. So 255 takes 8 bits unsigned and
    // 9 signed, -128 takes 8, and both 0 and -1 take 2.
    uint32_t bits;
  } rows[] = {{0, true, 1}, {0, false, 2}, {-1, false, 2}, {1, true, 1}, {255, true, 8}, {255, false, 9},
              {-128, false, 8}};
  for (const Row& r : rows)
    EXPECT_EQ(int_cst_min_precision_bits(intCst(r.value), r.isUnsigned), r.bits) << r.value << " " << r.isUnsigned;
}

TEST_F(ConstantsTest, FittingTypes) {
  tree trueCst = global_tree(kTreeGlobalBooleanTrue);
  // True is stored with all 32 bits set, not as 1, and must still fit its own type.
  EXPECT_EQ(low(trueCst), 0xFFFFFFFFu);
  EXPECT_TRUE(int_cst_fits_type_p(trueCst, boolType));
  tree schar = standard_integer_type(kIntegerTypeSignedChar);
  tree uchar = standard_integer_type(kIntegerTypeUnsignedChar);
  EXPECT_TRUE(int_cst_fits_type_p(intCst(127), schar));
  EXPECT_FALSE(int_cst_fits_type_p(intCst(128), schar));
  EXPECT_FALSE(int_cst_fits_type_p(intCst(-1), uchar));
  // 0x80000000 is 2147483648, one more than the largest int, although it has the same 32 bits as
  // the smallest one.
  EXPECT_FALSE(int_cst_fits_type_p(build_int_cst_wide(uintType, 0x80000000u, 0), intType));
  EXPECT_TRUE(int_cst_fits_type_p(intCst(-1), intType));
  tree open = make_tree_node(tree_code::integer_type);  // no bounds: by precision
  // With 16 signed bits the range is -32768 to 32767, so -3 fits and 70000 does not.
  ty(open)->precision = 16;
  EXPECT_TRUE(int_cst_fits_type_p(intCst(-3), open));
  EXPECT_FALSE(int_cst_fits_type_p(intCst(70000), open));
}

TEST_F(ConstantsTest, BoundsOfOneTypeWithinAnother) {
  tree schar = standard_integer_type(kIntegerTypeSignedChar);
  tree uchar = standard_integer_type(kIntegerTypeUnsignedChar);
  // Negative signed chars convert to the top of the unsigned range.
  EXPECT_EQ(low(type_upper_bound_within(uintType, schar)), 0xFFFFFFFFu);
  EXPECT_EQ(low(type_upper_bound_within(intType, schar)), 127u);
  EXPECT_EQ(low(type_upper_bound_within(intType, uchar)), 255u);
  // When the inner type is the wider one, the outer type's own maximum is the limit.
  EXPECT_EQ(low(type_upper_bound_within(schar, intType)), 127u);
  EXPECT_EQ(low(type_lower_bound_within(uintType, schar)), 0u);
  // The lower bound -128 is negative, so the high word must be -1 as well; checking only the low
  // word would miss a lost sign.
  tree lo = type_lower_bound_within(intType, schar);
  EXPECT_EQ(static_cast<int64_t>(low(lo)), -128);
  EXPECT_EQ(high(lo), -1);
}

TEST_F(ConstantsTest, ConstantExpressionEquality) {
  tree x = make_decl_node(tree_code::var_decl, identifier_from_string("x"), intType);
  tree y = make_decl_node(tree_code::var_decl, identifier_from_string("x"), intType);
  // The names match, but declarations are equal only when they are the same node.
  EXPECT_EQ(simple_cst_equal(x, y), 0);
  tree a = build2_stat(tree_code::plus_expr, intType, x, intCst(1));
  tree c = build2_stat(tree_code::plus_expr, intType, x, intCst(1));
  EXPECT_EQ(simple_cst_equal(a, x), 0);  // different codes
  EXPECT_EQ(simple_cst_equal(build2_stat(tree_code::plus_expr, intType, intCst(2), intCst(1)),
                             build2_stat(tree_code::plus_expr, intType, intCst(2), intCst(1))),
            1);
  EXPECT_EQ(simple_cst_equal(a, c), 1);  // the same x node: identical operands
  EXPECT_EQ(simple_cst_equal(nullptr, nullptr), 1);
  EXPECT_EQ(simple_cst_equal(intCst(3), nullptr), 0);
  // The conversion to uint is stripped before the comparison, so only the constants count.
  EXPECT_EQ(simple_cst_equal(build1_stat(tree_code::nop_expr, uintType, intCst(3)), intCst(3)), 1);
  EXPECT_EQ(simple_cst_equal(make_string_cst(2, "ab"), make_string_cst(2, "ab")), 1);
  EXPECT_EQ(simple_cst_equal(make_string_cst(2, "ab"), make_string_cst(2, "ac")), 0);
  // There are three answers: 1 for equal, 0 for different and -1 for can't tell, as for lists.
  // Callers must compare with 1, because -1 also passes as true.
  EXPECT_EQ(simple_cst_equal(make_tree_list(nullptr, nullptr), make_tree_list(nullptr, nullptr)), -1);
  // A cleanup node holds one operand: only that one is compared.
  EXPECT_EQ(simple_cst_equal(build1_stat(tree_code::with_cleanup_expr, intType, intCst(5)),
                             build1_stat(tree_code::with_cleanup_expr, intType, intCst(5))),
            1);
  EXPECT_EQ(simple_cst_equal(build1_stat(tree_code::with_cleanup_expr, intType, intCst(5)),
                             build1_stat(tree_code::with_cleanup_expr, intType, intCst(6))),
            0);
}

TEST_F(ConstantsTest, ZeroInitializers) {
  vec_header* elements = nullptr;
  tree zeros = nullptr;
  for (int i = 0; i < 4; ++i) zeros = make_tree_list_with_chain(nullptr, real(floatType, 0), zeros);
  // The zeros sit two levels down, in a vector constant inside a constructor, so the check has to
  // descend through both.
  tree ctor = build_constructor_single(vec(4), nullptr, make_vector_cst(vec(4), zeros));
  EXPECT_TRUE(initializer_zerop(ctor));
  // A constructor without elements leaves every component zero.
  EXPECT_TRUE(initializer_zerop(make_constructor_node(vec(4), elements)));
  real_number negZero{};
  negZero.sign = 1;
  // Negative zero equals zero in a comparison but has its sign bit set, so it can't be replaced by
  // cleared memory.
  EXPECT_FALSE(initializer_zerop(make_real_cst(floatType, &negZero)));
  EXPECT_TRUE(initializer_zerop(real(floatType, 0)));
  EXPECT_FALSE(initializer_zerop(intCst(1)));
}

}  // namespace
}  // namespace qmtest
