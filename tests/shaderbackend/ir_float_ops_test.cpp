// The constant-folding float operations: NaN, infinities, denormals,
// rounding through a 32-bit integer and the saturating conversions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/glmath.h"
#include "shaderbackend/ir/float_ops.h"

namespace {

// Runs the constant-folding float operations on raw 32-bit patterns and compares results bit for
// bit, so NaN payloads and the sign of zero count. A row of kCases names an operation, an input
// word and the expected word; apply selects the function and TableOfCases walks the rows. The
// remaining tests cover results that need a tolerance, or whose expected value comes from the
// standard library or the math table at run time. The two converters here move between a float and
// its word without changing a bit.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fl(uint32_t b) { return std::bit_cast<float>(b); }

// The NaNs carry payload bits, and one also carries the sign, so an operation that returned a
// default NaN instead of its input would be noticed.
constexpr uint32_t kQuietNan = 0x7FC00001u;
constexpr uint32_t kNegNan = 0xFFC12345u;
constexpr uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u;

enum class Op { Round, Trunc, Ceil, Floor, Exp2, Sqrt, Log2, Flush, IsNan, ToInt, ToUint };

// Hides the two calling styles: the rounding operations, the NaN test and the conversions take a
// float, while exp2, sqrt, log2 and the flush take and return words. Integer results are passed on
// as they are, so a row's expected word is either float bits or an integer, depending on the
// operation.
uint32_t apply(Op op, uint32_t in) {
  switch (op) {
    case Op::Round: return bits(scRoundNearestF(fl(in)));
    case Op::Trunc: return bits(scTruncF(fl(in)));
    case Op::Ceil: return bits(scCeilF(fl(in)));
    case Op::Floor: return bits(scFloorF(fl(in)));
    case Op::Exp2: return scExp2F(in);
    case Op::Sqrt: return scSqrtF(in);
    case Op::Log2: return scLog2F(in);
    case Op::Flush: return scFlushDenormF(in);
    case Op::IsNan: return scIsNanF(fl(in));
    case Op::ToInt: return scFloatToIntSat(fl(in));
    case Op::ToUint: return scFloatToUintSat(fl(in));
  }
  // Reached only for a value that is none of the enumerators; it gives every path a return value.
  return 0;
}

// One table row. A negative integer result is written in two's complement, so -2 is expected as
// 0xFFFFFFFE; the text is printed when the row fails.
struct Case {
  const char* what;
  Op op;
  uint32_t in;
  uint32_t out;
};

// Several inputs rule out adding 0.5 and truncating: 0.49999997f + 0.5f rounds up to 1, and
// 8388609 + 0.5 is a tie that goes to the even 8388610. 2147483520 is 2^31 - 128, the last float
// below 2^31, so it and 2^31 sit on either side of the signed 32-bit limit: the conversion returns
// the first exactly and saturates the second, while the rounding operations return both unchanged.
const Case kCases[] = {
    // Rounding: halves away from zero, NaN and infinities unchanged.
    {"round 2.5", Op::Round, bits(2.5f), bits(3.0f)},
    {"round -2.5", Op::Round, bits(-2.5f), bits(-3.0f)},
    {"round 1.4", Op::Round, bits(1.4f), bits(1.0f)},
    {"round -1.4", Op::Round, bits(-1.4f), bits(-1.0f)},
    {"round just below a half", Op::Round, bits(0.49999997f), bits(0.0f)},
    {"round an odd integer above 2^23", Op::Round, bits(8388609.0f), bits(8388609.0f)},
    {"round NaN keeps its bits", Op::Round, kNegNan, kNegNan},
    {"round +inf", Op::Round, kInf, kInf},
    {"round -inf", Op::Round, kNegInf, kNegInf},
    {"round 2^31 stays", Op::Round, bits(2147483648.0f), bits(2147483648.0f)},
    {"round -2^31 stays", Op::Round, bits(-2147483648.0f), bits(-2147483648.0f)},
    {"round 3e9 stays", Op::Round, bits(3.0e9f), bits(3.0e9f)},
    {"round -1e20 stays", Op::Round, bits(-1.0e20f), bits(-1.0e20f)},
    {"round largest below 2^31", Op::Round, bits(2147483520.0f), bits(2147483520.0f)},
    {"trunc -2.7", Op::Trunc, bits(-2.7f), bits(-2.0f)},
    {"trunc 2.7", Op::Trunc, bits(2.7f), bits(2.0f)},
    {"trunc NaN", Op::Trunc, kQuietNan, kQuietNan},
    {"trunc -inf", Op::Trunc, kNegInf, kNegInf},
    {"trunc 1e10 stays", Op::Trunc, bits(1.0e10f), bits(1.0e10f)},
    {"trunc -3e38 stays", Op::Trunc, bits(-3.0e38f), bits(-3.0e38f)},
    {"ceil 1.2", Op::Ceil, bits(1.2f), bits(2.0f)},
    {"ceil -1.2", Op::Ceil, bits(-1.2f), bits(-1.0f)},
    {"ceil NaN", Op::Ceil, kNegNan, kNegNan},
    {"ceil 5e9 stays", Op::Ceil, bits(5.0e9f), bits(5.0e9f)},
    {"floor 1.8", Op::Floor, bits(1.8f), bits(1.0f)},
    {"floor -1.2", Op::Floor, bits(-1.2f), bits(-2.0f)},
    {"floor +inf", Op::Floor, kInf, kInf},
    {"floor -5e9 stays", Op::Floor, bits(-5.0e9f), bits(-5.0e9f)},
    // exp2 and log2.
    {"exp2 +inf", Op::Exp2, kInf, kInf},
    {"exp2 -inf is +0", Op::Exp2, kNegInf, 0},
    {"exp2 NaN", Op::Exp2, kQuietNan, kQuietNan},
    {"exp2 3", Op::Exp2, bits(3.0f), bits(8.0f)},
    {"exp2 -1", Op::Exp2, bits(-1.0f), bits(0.5f)},
    {"log2 0 is -inf", Op::Log2, bits(0.0f), kNegInf},
    {"log2 +inf", Op::Log2, kInf, kInf},
    {"log2 NaN", Op::Log2, kNegNan, kNegNan},
    // Square root.
    {"sqrt 4", Op::Sqrt, bits(4.0f), bits(2.0f)},
    {"sqrt -0", Op::Sqrt, bits(-0.0f), bits(-0.0f)},
    {"sqrt +inf", Op::Sqrt, kInf, kInf},
    {"sqrt NaN", Op::Sqrt, kNegNan, kNegNan},
    // Denormals.
    {"flush smallest negative denormal", Op::Flush, 0x80000001u, 0x80000000u},
    {"flush largest positive denormal", Op::Flush, 0x007FFFFFu, 0},
    {"flush keeps smallest normal", Op::Flush, 0x00800000u, 0x00800000u},
    {"flush keeps -0", Op::Flush, 0x80000000u, 0x80000000u},
    {"flush keeps NaN", Op::Flush, kQuietNan, kQuietNan},
    // NaN test.
    {"isnan NaN", Op::IsNan, kNegNan, 1},
    {"isnan signalling NaN", Op::IsNan, 0x7F800001u, 1},
    {"isnan inf", Op::IsNan, kInf, 0},
    {"isnan 1", Op::IsNan, bits(1.0f), 0},
    // Saturating conversions.
    {"int 3e9", Op::ToInt, bits(3.0e9f), 0x7FFFFFFFu},
    {"int 2^31", Op::ToInt, bits(2147483648.0f), 0x7FFFFFFFu},
    {"int -2^31", Op::ToInt, bits(-2147483648.0f), 0x80000000u},
    {"int -1e20", Op::ToInt, bits(-1.0e20f), 0x80000000u},
    {"int -inf", Op::ToInt, kNegInf, 0x80000000u},
    {"int NaN", Op::ToInt, kQuietNan, 0},
    {"int -2.9", Op::ToInt, bits(-2.9f), uint32_t(-2)},
    {"int largest below 2^31", Op::ToInt, bits(2147483520.0f), 2147483520u},
    {"uint -1", Op::ToUint, bits(-1.0f), 0},
    {"uint -0.5", Op::ToUint, bits(-0.5f), 0},
    {"uint NaN", Op::ToUint, kNegNan, 0},
    {"uint 2^32", Op::ToUint, bits(4294967296.0f), 0xFFFFFFFFu},
    {"uint +inf", Op::ToUint, kInf, 0xFFFFFFFFu},
    {"uint 3e9", Op::ToUint, bits(3.0e9f), 3000000000u},
    {"uint 7.9", Op::ToUint, bits(7.9f), 7},
};

TEST(ScFloatOps, TableOfCases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(apply(c.op, c.in), c.out) << c.what;
  }
}

TEST(ScFloatOps, Log2OfPowersIsExactWithinSinglePrecision) {
  // Four epsilons are two float steps at 3.0, so the logarithm may be off by a rounding or two and
  // no more.
  EXPECT_NEAR(fl(scLog2F(bits(8.0f))), 3.0f, 4.0f * std::numeric_limits<float>::epsilon());
  EXPECT_NEAR(fl(scLog2F(bits(0.25f))), -2.0f, 4.0f * std::numeric_limits<float>::epsilon());
  // Only the fact of a NaN is checked, as its sign and payload are not fixed here.
  EXPECT_TRUE(std::isnan(fl(scLog2F(bits(-1.0f)))));
}

TEST(ScFloatOps, SqrtOfNegativeIsTheLibraryNan) {
  const uint32_t r = scSqrtF(bits(-4.0f));
  EXPECT_TRUE(std::isnan(fl(r)));
  // The bits of a NaN produced by an invalid square root differ between platforms, so the expected
  // word is computed by the library at run time instead of being written out.
  EXPECT_EQ(r, bits(std::sqrt(fl(bits(-4.0f)))));
}

TEST(ScFloatOps, Exp2GoesThroughTheMathTablePower) {
  // Has to come first, because the expected values are computed through the table's pow entry.
  __glQ7InitMathTable();
  // The values cover fractions, both signs and a result out of range: 2^-200 is far below the
  // smallest denormal, 2^-149.
  for (float x : {0.3f, -7.25f, 12.5f, 100.0f, -200.0f}) {
    EXPECT_EQ(scExp2F(bits(x)), bits(__glQ7MathTable.pow(2.0f, x))) << x;
  }
}

}  // namespace
