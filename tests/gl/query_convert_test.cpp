// The conversion between held and answered value kinds of state queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "gl/query.h"

namespace {

TEST(QueryConvert, FloatsRoundHalfAwayFromZeroAndSaturate) {
  // The last input is the largest float below 2^31, so it must come through exactly instead of
  // saturating like 3e9f.
  const float in[] = {0.5f, -0.5f, 1.49f, -2.5f, 3e9f, -3e9f, NAN, INFINITY, -INFINITY,
                      2147483520.0f};
  // Halves move away from zero, so -2.5 gives -3, while 1.49 stays at 1. A NaN has no nearest
  // integer and gives 0.
  const int32_t want[] = {1, -1, 1, -3, INT32_MAX, INT32_MIN, 0, INT32_MAX, INT32_MIN, 2147483520};
  int32_t out[10] = {};
  __glConvertStateValues(in, kGLValueFloat, out, kGLValueInt, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], want[i]) << in[i];

  const float big[] = {1e19f, -1e19f, 2.5f};
  int64_t out64[3] = {};
  __glConvertStateValues(big, kGLValueFloat, out64, kGLValueInt64, 3);
  EXPECT_EQ(out64[0], INT64_MAX);
  EXPECT_EQ(out64[1], INT64_MIN);
  EXPECT_EQ(out64[2], 3);
}

TEST(QueryConvert, NormalisedValuesSpanTheIntegerRange) {
  const float in[] = {1.0f, -1.0f, 0.0f, 0.5f, 2.0f, -2.0f, NAN};
  int32_t out[7] = {};
  __glConvertStateValues(in, kGLValueNormalized, out, kGLValueInt, 7);
  EXPECT_EQ(out[0], 2147483647);
  EXPECT_EQ(out[1], -2147483647);  // not INT32_MIN
  EXPECT_EQ(out[2], 0);
  // 0.5 * 2147483647 is 1073741823.5; adding 0.5 and taking the floor gives 1073741824.
  EXPECT_EQ(out[3], int32_t(std::floor(0.5 * 2147483647.0 + 0.5)));
  // Inputs beyond 1.0 in magnitude give the same result as 1.0 or -1.0.
  EXPECT_EQ(out[4], 2147483647);
  EXPECT_EQ(out[5], -2147483647);
  EXPECT_EQ(out[6], 0);

  int64_t out64[7] = {};
  __glConvertStateValues(in, kGLValueNormalized, out64, kGLValueInt64, 7);
  EXPECT_EQ(out64[0], INT64_MAX);
  // Doubles just below 2^63 in magnitude are 1024 apart, so the added 0.5 is lost and -1.0 gives
  // INT64_MIN, unlike the 32-bit case.
  EXPECT_EQ(out64[1], int64_t(std::floor(-1.0 * 9223372036854775808.0 + 0.5)));
  EXPECT_EQ(out64[4], INT64_MAX);
  EXPECT_EQ(out64[5], INT64_MIN);
}

TEST(QueryConvert, BooleansIntegersAndInt64) {
  const float f[] = {0.0f, -0.0f, NAN, 0.25f};
  // Filled with 9 so that a stored 0 and a stored 1 both show.
  uint8_t b[4] = {9, 9, 9, 9};
  __glConvertStateValues(f, kGLValueFloat, b, kGLValueBoolean, 4);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 1);  // a NaN is true
  EXPECT_EQ(b[3], 1);

  const uint8_t bytes[] = {0, 1, 7};
  double d[3] = {};
  __glConvertStateValues(bytes, kGLValueBoolean, d, kGLValueDouble, 3);
  EXPECT_EQ(d[0], 0.0);
  // A boolean source byte keeps its numeric value; 7 is not reduced to 1.
  EXPECT_EQ(d[2], 7.0);

  const int64_t l[] = {0x123456789LL, -1};
  int32_t i[2] = {};
  __glConvertStateValues(l, kGLValueInt64, i, kGLValueInt, 2);
  // Integer narrowing drops the high bits, where a float source would saturate.
  EXPECT_EQ(i[0], 0x23456789);  // the low 32 bits
  EXPECT_EQ(i[1], -1);

  const int32_t ints[] = {-5, 16777217};
  float fl[2] = {};
  int64_t wide[2] = {};
  __glConvertStateValues(ints, kGLValueInt, fl, kGLValueResultFloat, 2);
  __glConvertStateValues(ints, kGLValueInt, wide, kGLValueInt64, 2);
  EXPECT_EQ(fl[0], -5.0f);
  // 16777217 is 2^24 + 1, which a float cannot hold; the tie rounds to the even neighbour.
  EXPECT_EQ(fl[1], 16777216.0f);
  EXPECT_EQ(wide[0], -5);
}

TEST(QueryConvert, KindsNotValidOnTheirSideWriteNothing) {
  const float in[] = {1.0f};
  int32_t out[1] = {42};
  __glConvertStateValues(in, kGLValueFloat, out, kGLValueFloat, 1);       // 0 is source only
  __glConvertStateValues(in, kGLValueNormalized, out, kGLValueNormalized, 1);
  __glConvertStateValues(in, kGLValueDouble, out, kGLValueInt, 1);        // 2 is result only
  __glConvertStateValues(in, 6, out, kGLValueInt, 1);
  // One check covers all four calls, since 42 survives only if none of them stored a converted 1.
  EXPECT_EQ(out[0], 42);
}

}  // namespace
