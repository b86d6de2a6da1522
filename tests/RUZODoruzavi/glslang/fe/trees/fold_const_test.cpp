// Constant arithmetic: integer operations with the overflow rules, checked
// against C's 32-bit arithmetic on seeded operands; real operations with
// NaNs, infinities and trapping; negation, absolute value, conversions,
// comparisons, byte images; and the size arithmetic.
#include <cstring>
#include <random>

#include "types_fixture.h"

namespace qmtest {
namespace {

// Helpers for constant arithmetic. op asks for results fitted to their type, the usual mode; tests
// that want the raw, unfitted value call fold_int_const_binary themselves with a last argument of
// 1.
class ConstantArithmeticTest : public TypesTest {
 protected:
  tree op(tree_code code, tree a, tree b) { return fold_int_const_binary(code, a, b, 0); }
  int64_t value(tree t) { return int_cst_value(t); }
  tree nan() {
    // Zero initialisation clears the sign and the other fields, so setting the class alone gives a
    // positive value; inf relies on the same.
    real_number r{};
    r.cl = rvc_nan;
    return make_real_cst(floatType, &r);
  }
  tree inf() {
    real_number r{};
    r.cl = rvc_inf;
    return make_real_cst(floatType, &r);
  }
};

TEST_F(ConstantArithmeticTest, IntegerCases) {
  // -7 / 2 is -3.5, which truncates to -3 and floors to -4. 7 / 2 rounds to 4, leaving 7 - 8 = -1
  // as the rounding remainder. Shift counts of 40 exceed the width: a left shift gives 0 and a
  // right shift of -8 leaves the sign, -1. Rotating by 33 is rotating by 1.
  struct Row {
    tree_code code;
    int64_t a, b, result;
  } rows[] = {
      {tree_code::trunc_div_expr, -7, 2, -3}, {tree_code::floor_div_expr, -7, 2, -4},
      {tree_code::round_mod_expr, 7, 2, -1},  {tree_code::ceil_div_expr, 7, 2, 4},
      {tree_code::ceil_mod_expr, 7, 2, -1},   {tree_code::floor_mod_expr, -7, 2, 1},
      {tree_code::trunc_mod_expr, -7, 2, -1}, {tree_code::min_expr, -3, 2, -3},
      {tree_code::max_expr, -3, 2, 2},        {tree_code::lshift_expr, 1, 40, 0},
      {tree_code::rshift_expr, -8, 40, -1},   {tree_code::lrotate_expr, 1, 33, 2},
      {tree_code::bit_xor_expr, 6, 3, 5},     {tree_code::exact_div_expr, 12, 4, 3},
  };
  for (const Row& r : rows) {
    tree t = op(r.code, intCst(r.a), intCst(r.b));
    // Stops before the null would be read by the checks that follow.
    ASSERT_NE(t, nullptr) << kTreeCodeNames[int(r.code)];
    EXPECT_EQ(value(t), r.result) << kTreeCodeNames[int(r.code)] << " " << r.a << " " << r.b;
    EXPECT_FALSE(overflow(t)) << kTreeCodeNames[int(r.code)];
  }
  // A zero divisor has no constant result, so null tells the caller to keep the expression.
  // rdiv_expr is refused for integers even with divisor 1.
  EXPECT_EQ(op(tree_code::trunc_div_expr, intCst(7), intCst(0)), nullptr);
  EXPECT_EQ(op(tree_code::round_mod_expr, intCst(7), intCst(0)), nullptr);
  EXPECT_EQ(op(tree_code::rdiv_expr, intCst(7), intCst(1)), nullptr);
}

TEST_F(ConstantArithmeticTest, OverflowRules) {
  tree min = intCst(INT32_MIN);
  // The true quotient 2147483648 is one above the largest int; it wraps back to INT32_MIN and
  // carries the overflow flag.
  tree q = op(tree_code::trunc_div_expr, min, intCst(-1));
  EXPECT_EQ(value(q), INT32_MIN);
  EXPECT_TRUE(overflow(q));
  tree s = op(tree_code::plus_expr, intCst(INT32_MAX), intCst(1));
  EXPECT_EQ(value(s), INT32_MIN);
  EXPECT_TRUE(overflow(s));
  EXPECT_NE(s, intCst(INT32_MIN));  // a flagged constant is never the shared one
  // Unsigned arithmetic wraps modulo 2^32 by definition, so the carry is lost without a flag.
  tree u = op(tree_code::plus_expr, cst(uintType, 0xFFFFFFFF), cst(uintType, 1));
  EXPECT_EQ(low(u), 0u);
  EXPECT_FALSE(overflow(u));
  // Being unflagged, the wrapped zero is the shared constant, which makes comparison by pointer
  // valid.
  EXPECT_EQ(u, cst(uintType, 0));
  // The same bits and the same wrap as the unsigned sum above, yet here the result is flagged.
  tree z = op(tree_code::plus_expr, build_int_cst_wide(sizeType, 0xFFFFFFFF, 0), cst(sizeType, 1));
  EXPECT_EQ(low(z), 0u);
  EXPECT_TRUE(overflow(z));  // size types extend by sign
  // Keep: the plain sum, not fitted.
  tree kept = fold_int_const_binary(tree_code::plus_expr, cst(uintType, 0xFFFFFFFF), cst(uintType, 1), 1);
  EXPECT_EQ(low(kept), 0x100000000u);
  tree unfitted = fold_int_const_binary(tree_code::plus_expr, intCst(INT32_MAX), intCst(1), 1);
  EXPECT_EQ(low(unfitted), 0x80000000u);  // no 128-bit overflow, and not fitted
  EXPECT_FALSE(overflow(unfitted));
  // Adding 0 cannot overflow by itself; the flag is inherited from s, in the unfitted mode too.
  tree flagged = fold_int_const_binary(tree_code::plus_expr, s, intCst(0), 1);
  EXPECT_TRUE(overflow(flagged));
  // A flagged result needs a node of its own even when its value equals a shared constant;
  // otherwise the flag would spread to other users of that constant.
  EXPECT_NE(flagged, build_int_cst_wide(intType, low(flagged), high(flagged)));
  EXPECT_TRUE(overflow(op(tree_code::plus_expr, s, intCst(0))));  // a flagged operand stays flagged
  // fit_int_cst_to_type's three overflowable settings.
  tree schar = standard_integer_type(kIntegerTypeSignedChar);
  tree uchar = standard_integer_type(kIntegerTypeUnsignedChar);
  // 300 fits neither character type. Setting 0 does not flag the change, -1 flags it even for the
  // unsigned type, and 1 flags it for the signed type but not for the unsigned one.
  EXPECT_FALSE(overflow(fit_int_cst_to_type(schar, 300, 0, 0, false)));
  EXPECT_TRUE(overflow(fit_int_cst_to_type(uchar, 300, 0, -1, false)));
  EXPECT_FALSE(overflow(fit_int_cst_to_type(uchar, 300, 0, 1, false)));
  EXPECT_TRUE(overflow(fit_int_cst_to_type(schar, 300, 0, 1, false)));
  // Fitting keeps the low eight bits: 300 - 256 = 44.
  EXPECT_EQ(low(fit_int_cst_to_type(uchar, 300, 0, 1, false)), 44u);
}

// The integer operations give C's 32-bit results on seeded operands, with
// the overflow flag exactly where signed C arithmetic would overflow and no
// answer for a zero divisor.
TEST_F(ConstantArithmeticTest, AgreesWithThirtyTwoBitArithmetic) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  // The narrow range makes zero divisors and small quotients likely; the full range would almost
  // never produce a zero.
  std::uniform_int_distribution<int32_t> small(-300, 300);
  for (int i = 0; i < 3000; ++i) {
    // a is small when i is a multiple of 3 and c when i is even, so all four mixes of small and
    // full-range operands occur.
    const int32_t a = i % 3 ? any(rng) : small(rng), c = i % 2 ? any(rng) : small(rng);
    const uint32_t ua = uint32_t(a), uc = uint32_t(c);
    tree sa = intCst(a), sc = intCst(c), xa = cst(uintType, ua), xc = cst(uintType, uc);
    // Computed in 64 bits, where even the product of two 32-bit values, at most 2^62 in magnitude,
    // is exact. That gives the reference for both the wrapped value and the flag.
    const int64_t sum = int64_t(a) + c, diff = int64_t(a) - c, prod = int64_t(a) * c;
    // Wraps the exact result to 32 bits through unsigned types: 2147483648 becomes -2147483648 and
    // must be flagged. A failing ASSERT leaves this lambda only, not the whole test.
    auto check = [&](tree_code code, int64_t exact) {
      tree t = op(code, sa, sc);
      ASSERT_NE(t, nullptr);
      const bool overflows = exact < INT32_MIN || exact > INT32_MAX;
      EXPECT_EQ(value(t), int32_t(uint32_t(uint64_t(exact)))) << kTreeCodeNames[int(code)] << " " << a << " " << c;
      EXPECT_EQ(overflow(t), overflows) << kTreeCodeNames[int(code)] << " " << a << " " << c;
    };
    check(tree_code::plus_expr, sum);
    check(tree_code::minus_expr, diff);
    check(tree_code::mult_expr, prod);
    // The expected values use uint32_t, whose wraparound is defined in C++, so no wider type is
    // needed.
    EXPECT_EQ(low(op(tree_code::plus_expr, xa, xc)), uint32_t(ua + uc));
    EXPECT_EQ(low(op(tree_code::minus_expr, xa, xc)), uint32_t(ua - uc));
    EXPECT_EQ(low(op(tree_code::mult_expr, xa, xc)), uint32_t(ua * uc));
    EXPECT_FALSE(overflow(op(tree_code::mult_expr, xa, xc)));
    EXPECT_EQ(value(op(tree_code::bit_and_expr, sa, sc)), a & c);
    EXPECT_EQ(value(op(tree_code::bit_ior_expr, sa, sc)), a | c);
    if (c == 0) {
      EXPECT_EQ(op(tree_code::trunc_div_expr, sa, sc), nullptr);
      EXPECT_EQ(op(tree_code::trunc_mod_expr, sa, sc), nullptr);
      // Skipping the rest keeps the test itself from dividing by zero below.
      continue;
    }
    // INT32_MIN / -1 is undefined in C++, so the host cannot supply an expected value; the
    // OverflowRules test covers that quotient.
    if (!(a == INT32_MIN && c == -1)) {
      EXPECT_EQ(value(op(tree_code::trunc_div_expr, sa, sc)), a / c) << a << " " << c;
      EXPECT_EQ(value(op(tree_code::trunc_mod_expr, sa, sc)), a % c) << a << " " << c;
    }
    EXPECT_EQ(low(op(tree_code::trunc_div_expr, xa, xc)), ua / uc);
    EXPECT_EQ(low(op(tree_code::trunc_mod_expr, xa, xc)), ua % uc);
    // Masking keeps the count between 0 and 31, since a C++ shift by the full width or more is
    // undefined. For c = -1 the count is 31.
    const uint32_t count = uint32_t(c) & 31;
    EXPECT_EQ(low(op(tree_code::lshift_expr, xa, cst(uintType, count))), uint32_t(ua << count));
    EXPECT_EQ(low(op(tree_code::rshift_expr, xa, cst(uintType, count))), ua >> count);
    // Widening to 64 bits first carries the sign along, so the expected value shifts in copies of
    // the sign bit.
    EXPECT_EQ(value(op(tree_code::rshift_expr, sa, intCst(count))), int32_t(int64_t(a) >> count));
  }
}

TEST_F(ConstantArithmeticTest, RealOperations) {
  tree one = real(floatType, 1), zero = real(floatType, 0);
  // With trapping math off, 1 / 0 is an ordinary constant: infinity.
  tree quotient = fold_constant_binary(tree_code::rdiv_expr, one, zero);
  ASSERT_NE(quotient, nullptr);
  EXPECT_TRUE(real_value_is_inf(tree_as<tree_real_cst>(quotient)->value));
  tree n = nan();
  // A NaN operand is itself the result, as the same node, whichever side it stands on.
  EXPECT_EQ(fold_constant_binary(tree_code::plus_expr, n, one), n);
  EXPECT_EQ(fold_constant_binary(tree_code::plus_expr, one, n), n);
  tree sum = fold_constant_binary(tree_code::plus_expr, one, one);
  EXPECT_TRUE(real_compare(tree_code::eq_expr, tree_as<tree_real_cst>(sum)->value,
                           tree_as<tree_real_cst>(real(floatType, 2))->value));
  EXPECT_EQ(fold_constant_binary(tree_code::trunc_div_expr, one, one), nullptr);
  // A NaN is unordered: less-than is false, and != is true even when the NaN is compared with
  // itself.
  EXPECT_FALSE(tree_is_integer_one(fold_relational_const(tree_code::lt_expr, intType, n, one)));
  EXPECT_TRUE(tree_is_integer_one(fold_relational_const(tree_code::ne_expr, intType, n, n)));
  EXPECT_TRUE(tree_is_integer_one(fold_relational_const(tree_code::lt_expr, intType, zero, one)));
  // From here until the flag is cleared, folds that could hide a floating-point trap at run time
  // are refused. The option is shared state, so the order of these checks matters.
  st->options.words.flag_trapping_math = 1;
  // Refused although 1 / 2 is exact in binary floating point.
  EXPECT_EQ(fold_constant_binary(tree_code::rdiv_expr, one, real(floatType, 2)), nullptr);
  EXPECT_EQ(fold_relational_const(tree_code::lt_expr, intType, n, one), nullptr);
  // plus_expr is no comparison; with a NaN operand that is an internal failure, whereas integer
  // operands give null for the same code.
  EXPECT_TRUE(internalFailure([&] { fold_relational_const(tree_code::plus_expr, intType, n, one); }));
  // A sum that becomes an infinity from finite operands is refused.
  real_number big{};
  // The largest finite float, so doubling it must exceed the range.
  real_maxval(&big, 0, SFmode);
  tree max = make_real_cst(floatType, &big);
  EXPECT_EQ(fold_constant_binary(tree_code::plus_expr, max, max), nullptr);
  st->options.words.flag_trapping_math = 0;
  // The same sum folds once trapping is off, which shows that the flag and not the overflow itself
  // caused the refusal.
  EXPECT_NE(fold_constant_binary(tree_code::plus_expr, max, max), nullptr);
}

TEST_F(ConstantArithmeticTest, NegationAndAbsoluteValue) {
  tree min = intCst(INT32_MIN);
  // 2147483648 does not fit an int, so the absolute value wraps back to INT32_MIN and is flagged;
  // negation below meets the same limit.
  tree a = fold_abs_const(min, intType);
  EXPECT_EQ(value(a), INT32_MIN);
  EXPECT_TRUE(overflow(a));
  // A constant that is already non-negative comes back as the shared node, so pointer equality
  // holds.
  EXPECT_EQ(fold_abs_const(intCst(5), intType), intCst(5));
  EXPECT_EQ(value(fold_abs_const(intCst(-5), intType)), 5);
  tree neg = fold_negate_const(min, intType);
  EXPECT_TRUE(overflow(neg));
  EXPECT_EQ(value(fold_negate_const(intCst(3), intType)), -3);
  // Unsigned negation wraps, here to 4294967293, and that does not count as overflow.
  EXPECT_FALSE(overflow(fold_negate_const(cst(uintType, 3), uintType)));
  EXPECT_TRUE(real_value_is_negative(tree_as<tree_real_cst>(fold_negate_const(real(floatType, 2), floatType))->value));
  // INT32_MIN is the one int whose negation is out of range; the next value up, -2147483647,
  // already has a counterpart.
  EXPECT_FALSE(may_negate_without_overflow_p(min));
  EXPECT_TRUE(may_negate_without_overflow_p(intCst(INT32_MIN + 1)));
  // The answer for unsigned 1 is no, even though fold_negate_const raises no flag for unsigned
  // operands.
  EXPECT_FALSE(may_negate_without_overflow_p(cst(uintType, 1)));
  EXPECT_TRUE(internalFailure([&] { fold_negate_const(make_string_cst(1, "a"), intType); }));
  EXPECT_TRUE(internalFailure([&] { fold_abs_const(make_string_cst(1, "a"), intType); }));
  EXPECT_TRUE(internalFailure([&] { may_negate_without_overflow_p(real(floatType, 1)); }));
}

TEST_F(ConstantArithmeticTest, Conversions) {
  // Parses decimal text into a float-typed constant, so that the rows can state values outside the
  // integer range.
  auto realOf = [&](const char* text) {
    real_number r{};
    real_value_from_string(&r, text);
    return make_real_cst(floatType, &r);
  };
  // Real values are truncated towards zero and then clamped to the target range, not wrapped: 1e10
  // gives INT32_MAX. -1.5 truncates to -1, which is still below the unsigned range, so it becomes
  // 0 and is flagged.
  struct Row {
    const char* text;
    tree type;
    int64_t result;
    bool overflows;
  } rows[] = {
      {"3.7", intType, 3, false},           {"-3.7", intType, -3, false},
      {"1e10", intType, INT32_MAX, true},   {"-1e10", intType, INT32_MIN, true},
      {"2147483648", intType, INT32_MAX, true}, {"-1.5", uintType, 0, true},
  };
  for (const Row& r : rows) {
    tree t = convert_constant_to_type(tree_code::fix_trunc_expr, r.type, realOf(r.text));
    ASSERT_NE(t, nullptr) << r.text;
    EXPECT_EQ(int64_t(int_cst_value(t)), r.result) << r.text;
    EXPECT_EQ(overflow(t), r.overflows) << r.text;
  }
  // A NaN has no nearest integer; the result is 0, and the flag is what sets it apart from a real
  // zero.
  tree nanInt = convert_constant_to_type(tree_code::nop_expr, intType, nan());
  EXPECT_EQ(low(nanInt), 0u);
  EXPECT_TRUE(overflow(nanInt));
  tree schar = standard_integer_type(kIntegerTypeSignedChar);
  // Integers wrap where reals clamp: 255 keeps its low eight bits, which read as -1 in a signed
  // char, and the change is flagged.
  tree c = convert_constant_to_type(tree_code::nop_expr, schar, intCst(255));
  EXPECT_EQ(value(c), -1);
  EXPECT_TRUE(overflow(c));
  // Moving between int and unsigned keeps the bits in both directions, but only the step into the
  // signed type, below, is flagged.
  tree u = convert_constant_to_type(tree_code::nop_expr, uintType, intCst(-1));
  EXPECT_EQ(low(u), 0xFFFFFFFFu);
  EXPECT_FALSE(overflow(u));
  tree back = convert_constant_to_type(tree_code::nop_expr, intType, cst(uintType, 0xFFFFFFFF));
  EXPECT_EQ(value(back), -1);
  EXPECT_TRUE(overflow(back));
  EXPECT_TRUE(tree_is_real_one(convert_constant_to_type(tree_code::float_expr, floatType, intCst(1))));
  EXPECT_EQ(convert_constant_to_type(tree_code::nop_expr, vec(2), intCst(1)), nullptr);
  // float_expr promises a real result, so pairing it with an integer target is a caller's error,
  // not a case to decline with null.
  EXPECT_TRUE(internalFailure([&] { convert_constant_to_type(tree_code::float_expr, intType, realOf("1")); }));
}

TEST_F(ConstantArithmeticTest, ComparisonsAndBooleans) {
  // The result type selects the node: boolType yields the shared true constant, and intType in the
  // next check yields the shared integer zero.
  EXPECT_EQ(fold_relational_const(tree_code::le_expr, boolType, intCst(2), intCst(2)),
            global_tree(kTreeGlobalBooleanTrue));
  EXPECT_EQ(fold_relational_const(tree_code::gt_expr, intType, intCst(-1), intCst(2)), global_tree(kTreeGlobalIntegerZero));
  // The operands' type decides the ordering: as unsigned, 0xFFFFFFFF is above 2, while the same
  // bits read as int would be -1.
  EXPECT_TRUE(tree_is_integer_one(fold_relational_const(tree_code::gt_expr, intType, cst(uintType, 0xFFFFFFFF), cst(uintType, 2))));
  EXPECT_EQ(fold_relational_const(tree_code::plus_expr, intType, intCst(1), intCst(2)), nullptr);
  EXPECT_EQ(make_boolean_constant(1, uintType), cst(uintType, 1));
  // The kind argument chooses which of the size types the constant gets, here the signed bit-size
  // type.
  EXPECT_EQ(tree_type_of(make_sizetype_constant(5, kSignedBitsizetype)), global_tree(kTreeGlobalSignedBitSizeType));
}

TEST_F(ConstantArithmeticTest, ByteImages) {
  uint8_t bytes[64];
  // A filler value that the image of 258 does not contain, so that a write past its end would
  // show.
  memset(bytes, 0xEE, sizeof bytes);
  // The return value is the number of bytes written. 258 is 0x00000102, stored lowest byte first
  // as 2, 1, 0, 0.
  ASSERT_EQ(encode_constant_bytes(intCst(258), bytes, sizeof bytes), 4u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0xEE);
  EXPECT_EQ(decode_constant_bytes(intType, bytes, 4), intCst(258));
  // Three bytes cannot hold an int: the encoder reports 0 and the decoder gives null, rather than
  // working on part of a value.
  EXPECT_EQ(encode_constant_bytes(intCst(258), bytes, 3), 0u);
  EXPECT_EQ(decode_constant_bytes(intType, bytes, 3), nullptr);
  ASSERT_EQ(encode_constant_bytes(real(floatType, 1), bytes, sizeof bytes), 4u);
  // 1.0f has the bit pattern 0x3F800000, so its top byte lands at index 3.
  EXPECT_EQ(bytes[3], 0x3F);
  EXPECT_EQ(bytes[2], 0x80);
  EXPECT_TRUE(tree_is_real_one(decode_constant_bytes(floatType, bytes, 4)));
  // The list supplies two elements for a vector of three, to exercise the filling of the gap.
  tree elems = make_tree_list_with_chain(nullptr, intCst(1), make_tree_list(nullptr, intCst(2)));
  tree iv3 = make_vector_type_by_count(intType, 3);
  ASSERT_EQ(encode_constant_bytes(make_vector_cst(iv3, elems), bytes, sizeof bytes), 12u);
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(bytes[8], 0);  // the missing element is zeros
  tree back = decode_constant_bytes(iv3, bytes, 12);
  ASSERT_NE(back, nullptr);
  // Decoding rebuilds all three elements, the zero included, so the list is longer than the one
  // that was encoded.
  EXPECT_EQ(list_length(tree_as<tree_vector>(back)->elements), 3);
}

// A double constant needs two target words but its mode holds four bytes:
// it is not encoded, and nothing is decoded as a double from four bytes.
TEST_F(ConstantArithmeticTest, DoubleConstantsAreNotHalfEncoded) {
  uint8_t bytes[64];
  memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(encode_constant_bytes(real(doubleType, 1), bytes, sizeof bytes), 0u);
  // The first byte still holds the filler, so the refusal came before anything was written there.
  EXPECT_EQ(bytes[0], 0xEE);
  // The full 64 bytes are offered, so lack of room is not the reason for the refusal; it comes
  // from the type.
  EXPECT_EQ(decode_constant_bytes(doubleType, bytes, sizeof bytes), nullptr);
}

TEST_F(ConstantArithmeticTest, SizeArithmetic) {
  tree twelve = cst(sizeType, 12);
  // Adding zero returns the other operand as the same node, so pointer equality is expected.
  EXPECT_EQ(size_binop(tree_code::plus_expr, cst(sizeType, 0), twelve), twelve);
  tree product = size_binop(tree_code::mult_expr, twelve, cst(sizeType, 1));
  EXPECT_EQ(low(product), 12u);
  EXPECT_EQ(size_binop(tree_code::minus_expr, twelve, cst(sizeType, 0)), twelve);
  // 4 - 12 would wrap in a size type; the difference is formed in the signed counterpart, giving
  // -8.
  tree d = size_diffop(cst(sizeType, 4), twelve);
  EXPECT_EQ(tree_type_of(d), global_tree(kTreeGlobalSignedSizeType));
  EXPECT_EQ(value(d), -8);
  EXPECT_EQ(value(size_diffop(twelve, cst(sizeType, 4))), 8);
  EXPECT_EQ(value(size_diffop(twelve, twelve)), 0);
  EXPECT_EQ(value(size_diffop(cst(bitsizeType, 1), cst(bitsizeType, 3))), -2);
  EXPECT_EQ(low(round_up(cst(sizeType, 13), 8)), 16u);
  tree sixteen = cst(sizeType, 16);
  // A value that is already a multiple comes back unchanged, as the same node.
  EXPECT_EQ(round_up(sixteen, 8), sixteen);
  // 12 is not a power of two, so no mask can do this: 13 needs two units of 12, which is 24.
  EXPECT_EQ(low(round_up(cst(sizeType, 13), 12)), 24u);
  EXPECT_EQ(round_up(twelve, 1), twelve);
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), sizeType);
  // For a variable size and a power of two the result is (v + 15) & -16: v = 17 gives 32 & -16 =
  // 32, and v = 16 gives 31 & -16 = 16.
  tree masked = round_up(v, 16);
  ASSERT_EQ(tree_code_of(masked), tree_code::bit_and_expr);
  EXPECT_EQ(int_cst_value(tree_operand(masked, 1)), -16);
  EXPECT_EQ(tree_code_of(tree_operand(masked, 0)), tree_code::plus_expr);
  EXPECT_EQ(low(tree_operand(tree_operand(masked, 0), 1)), 15u);
  // Without a power of two the rounding must count whole units of 12 and multiply back, hence the
  // outer multiplication.
  EXPECT_EQ(tree_code_of(round_up(v, 12)), tree_code::mult_expr);
  EXPECT_TRUE(internalFailure([&] { round_up(twelve, 0); }));
  // Both operands must have matching size types; a plain int constant breaks that precondition.
  EXPECT_TRUE(internalFailure([&] { size_binop(tree_code::plus_expr, twelve, intCst(1)); }));
  // An error operand is passed through instead of failing the type check, so one earlier error
  // does not turn into an internal failure.
  EXPECT_EQ(size_binop(tree_code::plus_expr, twelve, error_mark_node()), error_mark_node());
}

}  // namespace
}  // namespace qmtest
