// Float to normalized, integer and half conversions, and the border-colour
// table: every row's encoding and layout, single rows, swizzles and the key
// normalisation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hwlayer/value_convert.h"

namespace {

// The conversions take raw bit patterns, so NaNs, minus zero and denormals can be given as exact
// hex words beside ordinary floats.
uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kNaN = 0x7FC00000u;
// This differs from kNaN in the sign bit alone. The normalized forms turn both into 0, while the
// half conversion keeps the sign and gives 0xFC01 instead of 0x7C01.
constexpr uint32_t kMinusNaN = 0xFFC00000u;

// One call of cilFloatToNorm and its expected code. The unsigned maximum is 2^n - 1 and the signed
// one 2^(n-1) - 1, and inputs beyond the range clamp to the end codes.
struct NormCase {
  uint32_t bits;
  uint32_t n;
  // With highByte set at n 16, the scale is 0xFF00 unsigned or 0x7F00 signed instead of the full
  // maximum. The low byte can still be nonzero: 0.5 * 0xFF00 is 0x7F80.
  bool isUnsigned, round, highByte;
  // Signed codes are two's complement cut to n bits, with no sign extension above them: -1.0 at n
  // 10 is -511, which is 0x201.
  uint32_t want;
};

TEST(FloatToNorm, EncodesEdgesOfEveryForm) {
  // The halfway values show the rounding. 0.5 * 255 is 127.5, which rounds to 0x80 and truncates
  // to 0x7F, and -0.5 * 127 is -63.5, which rounds away from zero to -64, or 0xC0. Both NaN signs
  // and minus zero give 0.
  const NormCase cases[] = {
      {bitsOf(0.5f), 8, true, true, false, 0x80},
      {bitsOf(0.5f), 8, true, false, false, 0x7F},  // truncated instead of rounded
      {bitsOf(0.2f), 8, true, true, false, 0x33},
      {bitsOf(1.0f), 8, true, true, false, 0xFF},
      {bitsOf(7.0f), 8, true, true, false, 0xFF},
      {bitsOf(kInf), 8, true, true, false, 0xFF},
      {bitsOf(-0.5f), 8, true, true, false, 0},
      {0x80000000u, 8, true, true, false, 0},  // minus zero
      {kNaN, 8, true, true, false, 0},
      {bitsOf(1e-10f), 8, true, true, false, 0},
      {bitsOf(0.5f), 16, true, true, false, 0x8000},
      {bitsOf(1.0f), 24, true, true, false, 0xFFFFFF},
      {bitsOf(1.0f), 2, true, true, false, 0x3},
      {bitsOf(-0.5f), 8, false, true, false, 0xC0},
      {bitsOf(0.5f), 8, false, true, false, 0x40},
      {bitsOf(1.0f), 8, false, true, false, 0x7F},
      {bitsOf(-1.0f), 8, false, true, false, 0x81},
      {bitsOf(-5.0f), 8, false, true, false, 0x81},
      {bitsOf(-kInf), 8, false, true, false, 0x81},
      {kNaN, 8, false, true, false, 0},
      {kMinusNaN, 8, false, true, false, 0},
      {0x80000000u, 8, false, true, false, 0},
      {bitsOf(-1.0f), 10, false, true, false, 0x201},
      {bitsOf(-1.0f), 2, false, true, false, 0x3},
      {bitsOf(-1.0f), 16, false, true, false, 0x8001},
      {bitsOf(-0.5f), 24, false, true, false, 0xC00000},
      {bitsOf(1.0f), 16, true, true, true, 0xFF00},
      {bitsOf(0.5f), 16, true, true, true, 0x7F80},
      {bitsOf(0.25f), 16, true, true, true, 0x3FC0},
      {bitsOf(1.0f), 16, false, true, true, 0x7F00},
      {bitsOf(-1.0f), 16, false, true, true, 0x8100},
      {bitsOf(0.5f), 16, false, true, true, 0x3F80},
  };
  // All rows fail at the same statement, so the message carries the inputs that identify the row.
  for (const NormCase& c : cases)
    EXPECT_EQ(cilFloatToNorm(c.bits, c.n, c.isUnsigned, c.round, c.highByte), c.want)
        << std::hex << c.bits << " n " << std::dec << c.n << " unsigned " << c.isUnsigned
        << " round " << c.round << " high " << c.highByte;
}

// Over [0, 1] the rounded encodings rise monotonically and stay within one
// code of x * max + 0.5 (the shifts drop low bits).
TEST(FloatToNorm, RoundedUnsignedTracksTheExactValueAndNeverFalls) {
  for (uint32_t n : {8u, 10u, 16u, 24u}) {
    // The shift is done in 64 bits and the result held as a double, so that the reference value
    // below isn't limited by float precision.
    const double top = double((uint64_t(1) << n) - 1);
    // Restarts for each width, because codes of different widths can't be compared.
    uint32_t previous = 0;
    for (uint32_t i = 0; i <= 100000; ++i) {
      const float x = float(i) / 100000.0f;
      const uint32_t got = cilFloatToNorm(bitsOf(x), n, true, true, false);
      // x and top have at most 24 significant bits each, so their product fits the 53 bits of a
      // double and the reference is exact before rounding.
      const double exact = std::floor(double(x) * top + 0.5);
      ASSERT_LE(std::fabs(double(got) - exact), 1.0) << "n " << n << " x " << x;
      ASSERT_GE(got, previous) << "n " << n << " x " << x;
      previous = got;
    }
    // The last sample is exactly 1.0 and must give the top code itself; the tolerance of one code
    // doesn't extend to the end of the range.
    EXPECT_EQ(previous, uint32_t(top));
  }
}

struct IntCase {
  uint32_t bits;
  uint32_t n;
  bool isUnsigned;
  // Signed results for n 8 are sign-extended to 16 bits, not to 32: -5.9 truncates to -5, which is
  // 0xFFFB, and -200.0 clamps to -128, which is 0xFF80.
  uint32_t want;
};

TEST(FloatToInt, SaturatesAndTruncatesTowardZero) {
  // The large inputs sit on both sides of each limit. 2147483520 is 2^31 - 128, the largest float
  // below 2^31, and converts exactly to 0x7FFFFF80; the next float, 2^31, saturates to 0x7FFFFFFF.
  const IntCase cases[] = {
      {kNaN, 32, true, 0},
      {bitsOf(-1.0f), 32, true, 0},
      {bitsOf(3.7f), 32, true, 3},
      {bitsOf(4294967040.0f), 32, true, 0xFFFFFF00u},  // largest float below 2^32
      {bitsOf(4294967296.0f), 32, true, 0xFFFFFFFFu},
      {bitsOf(kInf), 32, true, 0xFFFFFFFFu},
      {kNaN, 32, false, 0},
      {bitsOf(-3.7f), 32, false, 0xFFFFFFFDu},
      {bitsOf(2147483520.0f), 32, false, 0x7FFFFF80u},
      {bitsOf(2147483648.0f), 32, false, 0x7FFFFFFFu},
      {bitsOf(-2147483648.0f), 32, false, 0x80000000u},
      {bitsOf(-kInf), 32, false, 0x80000000u},
      {bitsOf(300.0f), 8, true, 0xFF},
      {bitsOf(100.5f), 8, false, 100},
      {bitsOf(127.0f), 8, false, 0x7F},
      {bitsOf(-5.9f), 8, false, 0xFFFB},
      {bitsOf(-200.0f), 8, false, 0xFF80},
      {bitsOf(-40000.0f), 16, false, 0x8000},
  };
  for (const IntCase& c : cases)
    EXPECT_EQ(cilFloatToInt(c.bits, c.n, c.isUnsigned), c.want)
        << std::hex << c.bits << " n " << std::dec << c.n << " unsigned " << c.isUnsigned;
}

TEST(FloatToHalf, FlushesSmallValuesTruncatesAndOverflowsToInfinity) {
  // A half has 10 fraction bits, so 1 + 1/1024 is the first step above 1.0. 1.5 * 2^-15 gets the
  // exponent field -15 + 15 = 0 and keeps its fraction as 0x200; one exponent lower gives 0.
  // Flushed values lose their sign, but NaNs and infinities keep it.
  const struct {
    uint32_t bits;
    uint16_t want;
  } cases[] = {
      {bitsOf(1.0f), 0x3C00},
      {bitsOf(0.5f), 0x3800},
      {bitsOf(-2.0f), 0xC000},
      {bitsOf(65536.0f), 0x7C00},
      {bitsOf(-65536.0f), 0xFC00},
      {bitsOf(kInf), 0x7C00},
      {bitsOf(-kInf), 0xFC00},
      {kNaN, 0x7C01},
      {kMinusNaN, 0xFC01},
      {bitsOf(65504.0f), 0x7BFF},
      {bitsOf(65520.0f), 0x7BFF},                 // truncated, not rounded up to infinity
      {bitsOf(1.0f + 1.0f / 1024), 0x3C01},
      {bitsOf(1.0f + 1.0f / 2048), 0x3C00},       // fraction truncated
      {bitsOf(1.5f * std::ldexp(1.0f, -15)), 0x0200},  // lowest exponent kept
      {bitsOf(1.5f * std::ldexp(1.0f, -16)), 0},
      {bitsOf(1.0e-6f), 0},
      {0x80000000u, 0},  // minus zero
      {0x00000001u, 0},  // denormal
      {0x80000001u, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cilFloatToHalf(c.bits), c.want) << std::hex << c.bits;
}

// How a row repeats the colour over its 64 bytes; it selects which of the two loops in expectedRow
// runs.
enum class RowKind { Dwords, Halves, Packed };

// The 64 bytes a row holds: four dwords x 4, four halfwords x 8 or one dword x 16.
std::vector<uint8_t> expectedRow(RowKind kind, const uint32_t (&v)[4]) {
  std::vector<uint8_t> row(64);
  // The index cycles through the components, so dword 5 holds v[1]. A packed row repeats v[0] and
  // ignores the other three.
  for (uint32_t i = 0; i < 16 && kind != RowKind::Halves; ++i)
    std::memcpy(&row[i * 4], kind == RowKind::Packed ? &v[0] : &v[i & 3], 4);
  for (uint32_t i = 0; i < 32 && kind == RowKind::Halves; ++i) {
    // Only the low 16 bits of each expected value reach a halfword row.
    const uint16_t h = uint16_t(v[i & 3]);
    std::memcpy(&row[i * 2], &h, 2);
  }
  return row;
}

std::vector<uint8_t> rowOf(const uint8_t* table, uint32_t format) {
  // Rows are numbered from 1, so format 5 starts at byte 4 * 64 = 256. Format 0 has no row and
  // must not be passed here.
  const uint8_t* p = table + (format - 1) * kCilBorderRowBytes;
  return {p, p + kCilBorderRowBytes};
}

struct RowCase {
  uint32_t format;
  RowKind kind;
  // A packed row uses v[0] alone, with red in the low bits. Format 4 puts 0x3FF, 0x200 and 0x100
  // at bits 0, 10 and 20, which gives 0x100803FF, and alpha -1.0 clamps to 0 in the top bits.
  uint32_t v[4];
};

// (1.0, 0.5, 0.25, -1.0) in every format of an all-format table.
const RowCase kAllRows[] = {
    {1, RowKind::Dwords, {1, 0, 0, 0}},
    {2, RowKind::Dwords, {1, 0, 0, 0xFFFFFFFFu}},
    {3, RowKind::Packed, {0x004080FFu}},
    {4, RowKind::Packed, {0x100803FFu}},
    {5, RowKind::Halves, {0xFFFF, 0x8000, 0x4000, 0}},
    {6, RowKind::Dwords, {0xFFFFFF, 0x800000, 0x400000, 0}},
    {7, RowKind::Halves, {0xFF00, 0x7F80, 0x3FC0, 0}},
    {8, RowKind::Packed, {0x8120407Fu}},
    {9, RowKind::Packed, {0xC80401FFu}},
    {10, RowKind::Halves, {0x7FFF, 0x4000, 0x2000, 0x8001}},
    {11, RowKind::Dwords, {0x7FFFFF, 0x400000, 0x200000, 0x800001}},
    {12, RowKind::Halves, {0x7F00, 0x3F80, 0x1FC0, 0x8100}},
    {13, RowKind::Halves, {0x3C00, 0x3800, 0x3400, 0xBC00}},
    {14, RowKind::Dwords, {0x3F800000u, 0x3F000000u, 0x3E800000u, 0xBF800000u}},
    {15, RowKind::Halves, {0x3C00, 0x3800, 0x3400, 0}},
    {16, RowKind::Packed, {0xFFBC9751u}},
};

TEST(BorderColorTable, FormatZeroFillsEveryRowInItsEncodingAndLayout) {
  uint8_t table[kCilBorderTableBytes] = {};
  // The swizzle is ignored for an all-format table.
  const CilBorderColor color = {1.0f, 0.5f, 0.25f, -1.0f, 0, 0x00010203u};
  cilPackSamplerBorderColors(table, &color);
  // The swizzle in the record reads (3, 2, 1, 0) from its low byte up, so a row that applied it
  // would start with alpha instead of red and differ here.
  for (const RowCase& c : kAllRows)
    EXPECT_EQ(rowOf(table, c.format), expectedRow(c.kind, c.v)) << "format " << c.format;
}

TEST(BorderColorTable, OneFormatFillsOnlyItsRow) {
  uint8_t table[kCilBorderTableBytes] = {};
  const CilBorderColor color = {1.0f, 0.5f, 0.25f, -1.0f, 5, kCilIdentitySwizzle};
  cilPackSamplerBorderColors(table, &color);
  const uint32_t v[4] = {0xFFFF, 0x8000, 0x4000, 0};
  EXPECT_EQ(rowOf(table, 5), expectedRow(RowKind::Halves, v));
  for (uint32_t i = 0; i < kCilBorderTableBytes; ++i) {
    // Bytes 256 to 319 are the row of format 5; a write on either side of it would land in a
    // neighbouring format's row.
    if (i < 256 || i >= 320) {
      ASSERT_EQ(table[i], 0) << "byte " << i;
    }
  }

  // Formats outside 1..16 write nothing.
  uint8_t untouched[kCilBorderTableBytes] = {};
  // No component is zero, so a write to any row would leave a nonzero byte behind.
  const float colors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Format 0 means every row in a colour record, but this function takes a single row number and
  // treats 0 as out of range.
  for (uint32_t format : {0u, 17u, 0xFFFFFFFFu})
    cilPackBorderColorFormat(untouched, colors, format, kCilIdentitySwizzle);
  for (uint8_t b : untouched) ASSERT_EQ(b, 0);
}

TEST(BorderColorTable, ClampedHalfRowLimitsToZeroAndOne) {
  uint8_t table[kCilBorderTableBytes] = {};
  // 2.0 clamps to 1.0, which is 0x3C00; the negative value, the NaN and minus infinity become 0.
  const float colors[4] = {2.0f, -3.0f, std::bit_cast<float>(kNaN), -kInf};
  cilPackBorderColorFormat(table, colors, 15, kCilIdentitySwizzle);
  const uint32_t v[4] = {0x3C00, 0, 0, 0};
  EXPECT_EQ(rowOf(table, 15), expectedRow(RowKind::Halves, v));
  const float more[4] = {kInf, 0.5f, 1.0f, 0.0f};
  // The second colour goes over the first without clearing the table, so the row must be rewritten
  // in full.
  cilPackBorderColorFormat(table, more, 15, kCilIdentitySwizzle);
  const uint32_t w[4] = {0x3C00, 0x3800, 0x3C00, 0};
  EXPECT_EQ(rowOf(table, 15), expectedRow(RowKind::Halves, w));
}

// A swizzle of (2, 1, 0, 3) packs blue into component 0 of every format:
// each row equals the row of the colour with red and blue exchanged.
TEST(BorderColorTable, SwizzlePicksTheSourceOfEachComponent) {
  const float colors[4] = {0.1f, 0.6f, 0.9f, 0.3f};
  const float exchanged[4] = {0.9f, 0.6f, 0.1f, 0.3f};
  for (uint32_t format = 1; format <= kCilBorderFormatCount; ++format) {
    uint8_t a[kCilBorderTableBytes] = {}, b[kCilBorderTableBytes] = {};
    // The lowest byte of the swizzle names the source of component 0: 0x03000102 takes sources 2,
    // 1, 0 and 3 in turn.
    cilPackBorderColorFormat(a, colors, format, 0x03000102u);
    cilPackBorderColorFormat(b, exchanged, format, kCilIdentitySwizzle);
    EXPECT_EQ(rowOf(a, format), rowOf(b, format)) << "format " << format;
  }
  // A swizzle with one source for every component, through the colour record.
  uint8_t table[kCilBorderTableBytes] = {};
  // Alpha is the one nonzero channel, so the packed dword is 0xFFFFFFFF only when all four
  // components read source 3.
  const CilBorderColor color = {0.0f, 0.0f, 0.0f, 1.0f, 3, 0x03030303u};
  cilPackSamplerBorderColors(table, &color);
  const uint32_t v[4] = {0xFFFFFFFFu};
  EXPECT_EQ(rowOf(table, 3), expectedRow(RowKind::Packed, v));
}

TEST(BorderColorTable, NormalisationMakesOneKeyPerMeaning) {
  // Records that pack the same table must end up equal. The indices are masked to two bits rather
  // than clamped: in 0xFF070603 the byte 0x06 becomes 0x02, where a clamp would give 0x03.
  const struct {
    float alpha;
    uint32_t format, swizzle;
    float wantAlpha;
    uint32_t wantFormat, wantSwizzle;
  } cases[] = {
      {0.25f, 3, kCilNoFormatSwizzle, 1.0f, 0, 0},        // no format information
      {0.25f, 0, kCilIdentitySwizzle, 0.25f, 0, 0},       // every row: swizzle unused
      {0.25f, 5, 0xFF070603u, 0.25f, 5, 0x03030203u},      // indices limited to 0..3
      {0.25f, 1, 0x03020100u, 0.25f, 1, 0x03020100u},
  };
  for (const auto& c : cases) {
    CilBorderColor color = {0.5f, 0.5f, 0.5f, c.alpha, c.format, c.swizzle};
    cilNormalizeBorderColor(&color);
    EXPECT_EQ(color.alpha, c.wantAlpha) << std::hex << c.swizzle;
    EXPECT_EQ(color.format, c.wantFormat) << std::hex << c.swizzle;
    EXPECT_EQ(color.swizzle, c.wantSwizzle) << std::hex << c.swizzle;
    // Without format information alpha is replaced by 1.0, but red keeps its value in every case.
    EXPECT_EQ(color.red, 0.5f);
  }
}

}  // namespace
