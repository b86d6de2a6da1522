// Pack stages: normalised, packed, integer and truncating packs, the depth-
// stencil words and the 1-5-5-5 conversions, with the round trips of every
// unsigned byte, every 16-bit value and every packed 8- and 16-bit word
// through a small unpack of the test's own. Nothing is written past the
// span (the runner's guard bytes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "pixel/stages_pack.h"
#include "span_stage_runner.h"

namespace {

using pixeltest::SpanStageRunner;

// Comparisons with NaN are false, so a plain range test can let it through. The cases using it pin
// the result to 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs a stage whose output elements are Bytes wide, signed or not, and
// gives them widened.
template <class In>
std::vector<int64_t> runWidened(GLPixelStage stage, int bytes, bool isSigned, int32_t pixels,
                                int32_t components, const std::vector<In>& in, size_t count) {
  SpanStageRunner r;
  std::vector<int64_t> out;
  // 64 bits hold every signed and unsigned value of up to 32 bits, so one result type serves all
  // the expectation tables without a change of sign.
  auto widen = [&](const auto& v) {
    for (auto e : v) out.push_back(int64_t(e));
  };
  // Width and signedness are joined into one key, with signed types negative: a signed 2-byte
  // output is -2 and runs as int16_t. Another width matches no case and returns an empty vector,
  // which then fails the caller's comparison.
  switch (bytes * (isSigned ? -1 : 1)) {
    case 1: widen(r.run<uint8_t>(stage, pixels, components, in, count)); break;
    case -1: widen(r.run<int8_t>(stage, pixels, components, in, count)); break;
    case 2: widen(r.run<uint16_t>(stage, pixels, components, in, count)); break;
    case -2: widen(r.run<int16_t>(stage, pixels, components, in, count)); break;
    case 4: widen(r.run<uint32_t>(stage, pixels, components, in, count)); break;
    case -4: widen(r.run<int32_t>(stage, pixels, components, in, count)); break;
  }
  return out;
}

// Shared by the normalised and the truncating tests. The expected value is 64 bits wide so that
// 0xFFFFFFFF and -2147483647 fit the same field.
struct NormCase {
  const char* name;
  GLPixelStage stage;
  int bytes;
  bool isSigned;
  float in;
  int64_t want;
};

TEST(PackStages, NormalisedPlainTypes) {
  // Unsigned types scale by the maximum, add 0.5 and truncate. Signed types use floor, so halves
  // go upward on both sides of zero: 0.5 x 127 + 0.5 is 64, and -63.5 + 0.5 is -63. The UInt case
  // just below 1 needs more than single precision: 4294967295 less about 256 is 4294967039, a
  // value that a float cannot hold.
  const NormCase cases[] = {
      // 0.5 gives 128 (127.5 + 0.5 truncated); out of range by the range test.
      {"UByte 0.5", __glSpanPackNorm_UByte, 1, false, 0.5f, 128},
      {"UByte 1", __glSpanPackNorm_UByte, 1, false, 1.0f, 255},
      {"UByte 1.0001", __glSpanPackNorm_UByte, 1, false, 1.0001f, 255},
      {"UByte -0.0001", __glSpanPackNorm_UByte, 1, false, -0.0001f, 0},
      {"UByte NaN", __glSpanPackNorm_UByte, 1, false, kNaN, 0},
      // Signed: floor(v x 127 + 0.5), never -128.
      {"Byte -1", __glSpanPackNorm_Byte, 1, true, -1.0f, -127},
      {"Byte -0.5", __glSpanPackNorm_Byte, 1, true, -0.5f, -63},
      {"Byte 0.5", __glSpanPackNorm_Byte, 1, true, 0.5f, 64},
      {"Byte -3", __glSpanPackNorm_Byte, 1, true, -3.0f, -127},
      {"Byte 3", __glSpanPackNorm_Byte, 1, true, 3.0f, 127},
      {"Byte NaN", __glSpanPackNorm_Byte, 1, true, kNaN, 0},
      {"UShort 0.5", __glSpanPackNorm_UShort, 2, false, 0.5f, 32768},
      {"UShort 2", __glSpanPackNorm_UShort, 2, false, 2.0f, 65535},
      {"Short -1", __glSpanPackNorm_Short, 2, true, -1.0f, -32767},
      {"Short -0.5", __glSpanPackNorm_Short, 2, true, -0.5f, -16383},
      {"Short 1.5", __glSpanPackNorm_Short, 2, true, 1.5f, 32767},
      // UInt 1.0 reaches 0xFFFFFFFF through the double arithmetic.
      {"UInt 1", __glSpanPackNorm_UInt, 4, false, 1.0f, 0xFFFFFFFFll},
      {"UInt 0.99999994", __glSpanPackNorm_UInt, 4, false, 0.99999994f, 4294967039ll},
      {"UInt 0.5", __glSpanPackNorm_UInt, 4, false, 0.5f, 0x80000000ll},
      {"UInt -1", __glSpanPackNorm_UInt, 4, false, -1.0f, 0},
      {"Int -1", __glSpanPackNorm_Int, 4, true, -1.0f, -2147483647},
      {"Int 1", __glSpanPackNorm_Int, 4, true, 1.0f, 2147483647},
      {"Int 0.5", __glSpanPackNorm_Int, 4, true, 0.5f, 1073741824},
      {"Int -7", __glSpanPackNorm_Int, 4, true, -7.0f, -2147483647},
      {"Int NaN", __glSpanPackNorm_Int, 4, true, kNaN, 0},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two pixels of two components: the value lands in every element.
    const std::vector<float> in(4, c.in);
    EXPECT_EQ(runWidened(c.stage, c.bytes, c.isSigned, 2, 2, in, 4),
              std::vector<int64_t>(4, c.want));
  }
}

// The packed layouts: component c in bits shift[c] .. shift[c] + bits[c] - 1.
struct Layout {
  // Index c follows the order of components in the span, not the order of bits: in 565 component 0
  // sits at shift 11, and in 565Rev at shift 0. Three-component layouts leave the fourth shift and
  // width at zero.
  const char* name;
  // The same layout fed from floats, signed integers and unsigned integers. The last two are null
  // where no integer stage is listed, as for L4A4, so users must test them first.
  GLPixelStage norm, packInt, packUInt;
  int components;
  int bytes;
  int shift[4];
  int bits[4];
};

// Drives the placement test, the round trips and the address count. Adding a layout here also
// changes the total expected at the end of the file.
const Layout kLayouts[] = {
    {"332", __glSpanPackNorm_332, __glSpanPackInt_332, __glSpanPackUInt_332, 3, 1,
     {5, 2, 0}, {3, 3, 2}},
    {"233Rev", __glSpanPackNorm_233Rev, __glSpanPackInt_233Rev, __glSpanPackUInt_233Rev, 3, 1,
     {0, 3, 6}, {3, 3, 2}},
    {"565", __glSpanPackNorm_565, __glSpanPackInt_565, __glSpanPackUInt_565, 3, 2,
     {11, 5, 0}, {5, 6, 5}},
    {"565Rev", __glSpanPackNorm_565Rev, __glSpanPackInt_565Rev, __glSpanPackUInt_565Rev, 3, 2,
     {0, 5, 11}, {5, 6, 5}},
    {"4444", __glSpanPackNorm_4444, __glSpanPackInt_4444, __glSpanPackUInt_4444, 4, 2,
     {12, 8, 4, 0}, {4, 4, 4, 4}},
    {"4444Rev", __glSpanPackNorm_4444Rev, __glSpanPackInt_4444Rev, __glSpanPackUInt_4444Rev, 4, 2,
     {0, 4, 8, 12}, {4, 4, 4, 4}},
    {"5551", __glSpanPackNorm_5551, __glSpanPackInt_5551, __glSpanPackUInt_5551, 4, 2,
     {11, 6, 1, 0}, {5, 5, 5, 1}},
    {"1555Rev", __glSpanPackNorm_1555Rev, __glSpanPackInt_1555Rev, __glSpanPackUInt_1555Rev, 4, 2,
     {0, 5, 10, 15}, {5, 5, 5, 1}},
    {"8888", __glSpanPackNorm_8888, __glSpanPackInt_8888, __glSpanPackUInt_8888, 4, 4,
     {24, 16, 8, 0}, {8, 8, 8, 8}},
    {"8888Rev", __glSpanPackNorm_8888Rev, __glSpanPackInt_8888Rev, __glSpanPackUInt_8888Rev, 4, 4,
     {0, 8, 16, 24}, {8, 8, 8, 8}},
    {"1010102", __glSpanPackNorm_1010102, __glSpanPackInt_1010102, __glSpanPackUInt_1010102, 4, 4,
     {22, 12, 2, 0}, {10, 10, 10, 2}},
    {"2101010Rev", __glSpanPackNorm_2101010Rev, __glSpanPackInt_2101010Rev,
     __glSpanPackUInt_2101010Rev, 4, 4, {0, 10, 20, 30}, {10, 10, 10, 2}},
    {"L4A4", __glSpanPackNorm_L4A4, nullptr, nullptr, 2, 1, {0, 4}, {4, 4}},
};

// The largest value a field can hold, such as 31 for 5 bits or 1023 for 10.
int64_t fieldMax(const Layout& l, int c) { return (int64_t(1) << l.bits[c]) - 1; }

// Distinct field values for pixel p: the maximum, zero and values between.
int64_t fieldValue(const Layout& l, int p, int c) {
  // The choice rotates with pixel and component, so over four pixels each field takes all four
  // picks, and neighbouring fields usually differ. A 5-bit field gives 31, 0, 15 and 29.
  const int64_t m = fieldMax(l, c);
  // The guard on the last pick matters for one-bit fields: there m - 2 would be -1, which would
  // set bits outside the field once shifted into the word.
  const int64_t pick[4] = {m, 0, m / 2, m > 2 ? m - 2 : 1};
  return pick[(p + c) % 4];
}

// Builds the expected word independently of the stages. Pixel 0 of 565 has fields 31, 0 and 15,
// giving 31 << 11 | 15 = 0xF80F. The cast to unsigned comes before the shift, because a 2-bit
// field at shift 30 reaches the top bit.
uint32_t word(const Layout& l, int p) {
  uint32_t w = 0;
  for (int c = 0; c < l.components; ++c) w |= uint32_t(fieldValue(l, p, c)) << l.shift[c];
  return w;
}

TEST(PackStages, PackedLayoutsPlaceEachFieldFromIntegersAndFloats) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    std::vector<float> norm;
    std::vector<int32_t> ints;
    std::vector<int64_t> want;
    for (int p = 0; p < 4; ++p) {
      for (int c = 0; c < l.components; ++c) {
        const int64_t f = fieldValue(l, p, c);
        // Half a step above the field value, so truncation gives the value;
        // 0 and the maximum exactly (the one-bit alpha of 5_5_5_1 is set only
        // by alpha 1.0, that of 1_5_5_5_REV by any alpha above 0).
        const int64_t m = fieldMax(l, c);
        // For field 15 of 31 the input is 15.5 / 31 = 0.5, which scales back to 15.5 and truncates
        // to 15. The half step keeps a small rounding error from dropping the result to 14.
        norm.push_back(f == 0 ? 0.0f : f == m ? 1.0f : (float(f) + 0.5f) / float(m));
        ints.push_back(int32_t(f));
      }
      want.push_back(word(l, p));
    }
    // The component count is passed as 0 since the layout itself fixes how many floats make up a
    // word. The expected output is one word per pixel.
    EXPECT_EQ(runWidened(l.norm, l.bytes, false, 4, 0, norm, 4), want);
    if (!l.packInt) continue;
    // The fields are never negative, so one integer vector has the same meaning for the signed and
    // the unsigned stage.
    EXPECT_EQ(runWidened(l.packInt, l.bytes, false, 4, 0, ints, 4), want);
    EXPECT_EQ(runWidened(l.packUInt, l.bytes, false, 4, 0, ints, 4), want);
  }
}

// One pixel, given as floats in span order, and the whole packed word expected from it.
struct PackedCase {
  const char* name;
  GLPixelStage stage;
  int bytes;
  std::vector<float> in;
  uint32_t want;
};

TEST(PackStages, PackedNormalisedValues) {
  // Packed fields truncate where the plain types round: a half gives 127 in an 8888 field but 128
  // as a plain unsigned byte. In the 4444 signed case the fields become 0, 15, 0 and 7, so the
  // word is 0x0F07 and the negative inputs leave no bits in their neighbours.
  const PackedCase cases[] = {
      {"565 ones", __glSpanPackNorm_565, 2, {1, 1, 1}, 0xFFFF},
      // Truncation without rounding: 15 << 11 | 31 << 5 | 15.
      {"565 halves", __glSpanPackNorm_565, 2, {0.5f, 0.5f, 0.5f}, 0x7BEF},
      {"5551 alpha 0.99", __glSpanPackNorm_5551, 2, {0, 0, 0, 0.99f}, 0},
      {"5551 alpha 1", __glSpanPackNorm_5551, 2, {0, 0, 0, 1}, 1},
      {"1555Rev alpha 0.01", __glSpanPackNorm_1555Rev, 2, {0, 0, 0, 0.01f}, 0x8000},
      {"1555Rev alpha 0", __glSpanPackNorm_1555Rev, 2, {0, 0, 0, 0}, 0},
      {"1010102 alpha 0.5", __glSpanPackNorm_1010102, 4, {0, 0, 0, 0.5f}, 1},
      {"8888 halves", __glSpanPackNorm_8888, 4, {0.5f, 0.5f, 0.5f, 0.5f}, 0x7F7F7F7F},
      // A signed span into an unsigned packed type: each field is held to
      // [0, 1] first, so a negative or oversized value stays in its field.
      {"565 signed", __glSpanPackNorm_565, 2, {-0.5f, 1.5f, -1.0f}, 0x07E0},
      {"565 signed blue", __glSpanPackNorm_565, 2, {0.0f, -1.0f, 2.0f}, 0x001F},
      {"4444 signed", __glSpanPackNorm_4444, 2, {-1.0f, 2.0f, -0.25f, 0.5f}, 0x0F07},
      {"4444 NaN", __glSpanPackNorm_4444, 2, {kNaN, 1.0f, kNaN, 1.0f}, 0x0F0F},
      {"4444Rev signed", __glSpanPackNorm_4444Rev, 2, {3.0f, -3.0f, 3.0f, -3.0f}, 0x0F0F},
      {"2101010Rev signed", __glSpanPackNorm_2101010Rev, 4, {-1.0f, 1.0f, -1.0f, 9.0f},
       0xC00FFC00},
  };
  for (const PackedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runWidened(c.stage, c.bytes, false, 1, 0, c.in, 1),
              std::vector<int64_t>{c.want});
  }
}

TEST(PackStages, PackedIntegersSaturateEachField) {
  struct IntCase {
    const char* name;
    GLPixelStage stage;
    int bytes;
    std::vector<uint32_t> in;  // read as signed or unsigned by the stage
    uint32_t want;
  };
  // Each field saturates before it is shifted. For Int 565, -3 becomes 0, 100 becomes 63 and 7
  // stays, giving 63 << 5 | 7. For UInt 4444 the fields are 15, 3, 15 and 0, which is 0xF3F0.
  // Masking instead of capping would turn the 20 into 4.
  const IntCase cases[] = {
      // Signed: negatives give 0, values cap at the field maximum.
      {"Int 565", __glSpanPackInt_565, 2, {uint32_t(-3), 100, 7}, 63 << 5 | 7},
      {"Int 332", __glSpanPackInt_332, 1, {9, uint32_t(-1), 2}, 0xE2},
      {"Int 5551 alpha 5", __glSpanPackInt_5551, 2, {0, 0, 0, 5}, 1},
      {"Int 5551 alpha -1", __glSpanPackInt_5551, 2, {0, 0, 0, uint32_t(-1)}, 0},
      {"Int 1555Rev alpha 2", __glSpanPackInt_1555Rev, 2, {40, 0, 0, 2}, 0x801F},
      {"Int 1010102 alpha 7", __glSpanPackInt_1010102, 4, {5000, 0, 0, 7}, 0xFFC00003},
      {"Int 8888 -1", __glSpanPackInt_8888, 4, {uint32_t(-1), 256, 0, 1}, 0x00FF0001},
      // Unsigned: only caps, so 0x80000000 is large, and any alpha but 0 sets the bit.
      {"UInt 4444", __glSpanPackUInt_4444, 2, {0xFFFFFFFF, 3, 20, 0}, 0xF3F0},
      {"UInt 5551 alpha", __glSpanPackUInt_5551, 2, {0, 0, 0, 0x80000000}, 1},
      {"UInt 1555Rev alpha 0", __glSpanPackUInt_1555Rev, 2, {31, 0, 0, 0}, 0x001F},
      {"UInt 2101010Rev", __glSpanPackUInt_2101010Rev, 4, {1023, 0x80000000, 0, 4}, 0xC00FFFFF},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same 32-bit patterns feed both kinds of stage. The stage decides whether 0xFFFFFFFF is
    // -1, and so 0, or a huge value that is capped.
    EXPECT_EQ(runWidened(c.stage, c.bytes, false, 1, 0, c.in, 1),
              std::vector<int64_t>{c.want});
  }
}

TEST(PackStages, IntegerPlainTypesSaturate) {
  struct IntCase {
    const char* name;
    GLPixelStage stage;
    int bytes;
    bool isSigned;
    // Held as a bit pattern so that one table can serve signed and unsigned sources. Negative
    // inputs are written as casts.
    uint32_t in;
    int64_t want;
  };
  // Signed sources are clamped at both ends, unsigned ones only at the top. Therefore 0x80000000
  // becomes 0 or the minimum only if read as signed, and as an unsigned source it gives 127 in a
  // signed byte. Unlike the normalised packs, these do reach -128 and -32768.
  const IntCase cases[] = {
      {"Int UByte -5", __glSpanPackInt_UByte, 1, false, uint32_t(-5), 0},
      {"Int UByte 300", __glSpanPackInt_UByte, 1, false, 300, 255},
      {"Int Byte -200", __glSpanPackInt_Byte, 1, true, uint32_t(-200), -128},
      {"Int Byte 127", __glSpanPackInt_Byte, 1, true, 127, 127},
      {"Int UShort 70000", __glSpanPackInt_UShort, 2, false, 70000, 65535},
      {"Int Short -40000", __glSpanPackInt_Short, 2, true, uint32_t(-40000), -32768},
      {"Int UInt -1", __glSpanPackInt_UInt, 4, false, uint32_t(-1), 0},
      {"Int Int -7", __glSpanPackInt_Int, 4, true, uint32_t(-7), -7},
      {"UInt UByte 0xFFFFFFFF", __glSpanPackUInt_UByte, 1, false, 0xFFFFFFFF, 255},
      {"UInt Byte 0x80000000", __glSpanPackUInt_Byte, 1, true, 0x80000000, 127},
      {"UInt UShort 70000", __glSpanPackUInt_UShort, 2, false, 70000, 65535},
      {"UInt Short 0x8000", __glSpanPackUInt_Short, 2, true, 0x8000, 32767},
      {"UInt UInt", __glSpanPackUInt_UInt, 4, false, 0xFFFFFFFE, 0xFFFFFFFEll},
      {"UInt Int 0x80000000", __glSpanPackUInt_Int, 4, true, 0x80000000, 2147483647},
      {"UInt Int 5", __glSpanPackUInt_Int, 4, true, 5, 5},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three components in one pixel: integer plain types write one element per component, so three
    // equal results are expected.
    const std::vector<uint32_t> in(3, c.in);
    EXPECT_EQ(runWidened(c.stage, c.bytes, c.isSigned, 1, 3, in, 3),
              std::vector<int64_t>(3, c.want));
  }
}

TEST(PackStages, TruncatedCountsKeepTheirLowBits) {
  // The narrow types wrap instead of saturating: 300 - 256 = 44, 200 - 256 = -56, 70000 - 65536 =
  // 4464. Int holds 3e9 to its maximum. 5e9 is exact in a float and loses 4294967296, leaving
  // 705032704. The 1e30 result, 0xFFFFFC00, is the low half of 2^63 - 1024, the largest double
  // below 2^63.
  const NormCase cases[] = {
      {"UByte 300.7", __glSpanPackTrunc_UByte, 1, false, 300.7f, 44},
      {"UByte -1.5", __glSpanPackTrunc_UByte, 1, false, -1.5f, 255},
      {"Byte 200", __glSpanPackTrunc_Byte, 1, true, 200.0f, -56},
      {"UShort 70000.9", __glSpanPackTrunc_UShort, 2, false, 70000.9f, 4464},
      {"Short 40000", __glSpanPackTrunc_Short, 2, true, 40000.0f, -25536},
      {"Int -5.9", __glSpanPackTrunc_Int, 4, true, -5.9f, -5},
      {"Int 3e9", __glSpanPackTrunc_Int, 4, true, 3e9f, 2147483647},
      {"Int NaN", __glSpanPackTrunc_Int, 4, true, kNaN, 0},
      // UInt truncates to 64 bits and keeps the low 32.
      {"UInt 5e9", __glSpanPackTrunc_UInt, 4, false, 5e9f, 705032704},
      {"UInt -1", __glSpanPackTrunc_UInt, 4, false, -1.0f, 0xFFFFFFFFll},
      {"UIntAlt 5e9", __glSpanPackTrunc_UIntAlt, 4, false, 5e9f, 705032704},
      {"UIntAlt 1e30", __glSpanPackTrunc_UIntAlt, 4, false, 1e30f, 0xFFFFFC00ll},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> in(2, c.in);
    EXPECT_EQ(runWidened(c.stage, c.bytes, c.isSigned, 2, 1, in, 2),
              std::vector<int64_t>(2, c.want));
  }
}

TEST(PackStages, DepthStencilWordsCarryTheIntegerStencil) {
  // Stencil 5 gives 5 in bits 0-7 with the depth of the depth-only word in
  // bits 8-31; stencil 300 is masked to 44 and never reaches the depth.
  const std::vector<float> pairs = {0.5f, 5.0f, 0.5f, 300.0f, 1.0f, 255.0f, 0.0f, 0.0f,
                                    2.0f, -1.0f};
  // The same depths as in the pairs, without the stencils, so the depth-only words can be compared
  // with the upper 24 bits of the combined ones.
  const std::vector<float> depths = {0.5f, 0.5f, 1.0f, 0.0f, 2.0f};
  SpanStageRunner r;
  const std::vector<uint32_t> depthOnly = r.run<uint32_t>(__glSpanPackNorm_24_8Depth, 5, 1, depths, 5);
  // The product is 8388607.5, exact in a float, and truncates to 0x7FFFFF, so the word is
  // 0x7FFFFF00. Rounding would give 0x800000 in the depth bits instead.
  const uint32_t half = uint32_t(0.5f * 16777215.0f) << 8;
  EXPECT_EQ(depthOnly, (std::vector<uint32_t>{half, half, 0xFFFFFF00u, 0, 0xFFFFFF00u}));
  const std::vector<uint32_t> words = r.run<uint32_t>(__glSpanPackNorm_24_8, 5, 2, pairs, 5);
  // 300 keeps its low eight bits, 300 - 256 = 44. In the last pair depth 2 is held to the maximum
  // and stencil -1 masks to 255, so every bit is set.
  EXPECT_EQ(words, (std::vector<uint32_t>{half | 5, half | 44, 0xFFFFFFFFu, 0, 0xFFFFFFFFu}));
}

TEST(PackStages, SignedClientPixelsStraightTo1555Rev) {
  struct ConvertCase {
    const char* name;
    GLPixelStage stage;
    // Selects the source width: true reads 32-bit components, false 16-bit ones.
    bool ints;
    int components;
    std::vector<int32_t> in;
    uint16_t want;
  };
  // The results place red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, unlike the 1555Rev
  // row of kLayouts, whose first component lies in bits 0 to 4. BGRA16 with 32767 third therefore
  // gives 31 << 10, plus the alpha bit: 0xFC00. LA repeats luminance in three fields: 16384 x 31 /
  // 32767 is about 15.5, truncated to 15. Alpha sets its bit only when positive.
  const ConvertCase cases[] = {
      // (-100, 32767, 0, 5): red 0, green 31, blue 0, alpha set.
      {"RGBA16", __glSpanConvertRGBA16sTo1555Rev, false, 4, {-100, 32767, 0, 5}, 0x83E0},
      {"BGRA16", __glSpanConvertBGRA16sTo1555Rev, false, 4, {0, 0, 32767, 1}, 0xFC00},
      {"ABGR16", __glSpanConvertABGR16sTo1555Rev, false, 4, {1, 32767, 0, 0}, 0x801F},
      // (16384, -1): 15 in all three fields, no alpha bit.
      {"LA16", __glSpanConvertLA16sTo1555Rev, false, 2, {16384, -1}, 0x3DEF},
      {"RGBA32", __glSpanConvertRGBA32sTo1555Rev, true, 4, {2147483647, -5, 1073741824, 0},
       0x7C0F},
      {"BGRA32", __glSpanConvertBGRA32sTo1555Rev, true, 4, {2147483647, 0, -2147483647 - 1, 9},
       0x801F},
      {"ABGR32", __glSpanConvertABGR32sTo1555Rev, true, 4, {-1, 0, 2147483647, 0}, 0x03E0},
      {"LA32", __glSpanConvertLA32sTo1555Rev, true, 2, {2147483647, 1}, 0xFFFF},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two identical pixels read from input exactly as large as they need.
    std::vector<int32_t> in32 = c.in;
    // Doubling the pixel checks that the stage advances by the right number of components. A wrong
    // stride would make the second word differ or read beyond the input.
    in32.insert(in32.end(), c.in.begin(), c.in.end());
    SpanStageRunner r;
    std::vector<uint16_t> out;
    if (c.ints) {
      out = r.run<uint16_t>(c.stage, 2, 0, in32, 2);
    } else {
      // Narrows each component to 16 bits. The values in the 16-bit cases all lie within the
      // int16_t range, so none of them changes.
      const std::vector<int16_t> in16(in32.begin(), in32.end());
      out = r.run<uint16_t>(c.stage, 2, 0, in16, 2);
    }
    EXPECT_EQ(out, (std::vector<uint16_t>{c.want, c.want}));
  }
}

// ---- round trips through the test's own unpack ----

// Runs a stage over count elements in pieces of one span.
template <class Out>
std::vector<Out> packAll(GLPixelStage stage, int32_t components, const std::vector<float>& in) {
  // Callers pass whole pixels. The division below would silently drop a trailing partial one.
  const size_t perPixel = size_t(components);
  const size_t pixels = in.size() / perPixel;
  std::vector<Out> out;
  // The stages cap a call at one span, so a longer input has to be fed in pieces or its tail would
  // be missing from the result.
  for (size_t at = 0; at < pixels; at += kGLPixelSpanPixels) {
    // The last piece may be shorter. Passing its true count keeps the copy below inside the input.
    const size_t n = std::min(pixels - at, size_t(kGLPixelSpanPixels));
    const std::vector<float> piece(in.begin() + at * perPixel, in.begin() + (at + n) * perPixel);
    SpanStageRunner r;
    const std::vector<Out> got = r.run<Out>(stage, int32_t(n), components, piece, n);
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

TEST(PackStages, LosslessRoundTrips) {
  // Plain types: the unpack scales are the byte table's 0.003921569, 1/65535,
  // 1/127 (0.007874016) and 1/32767. The most negative signed value is left
  // out: it unpacks below -1 and packs as its neighbour.
  {
    std::vector<float> in;
    for (int b = 0; b < 256; ++b) in.push_back(float(b) * 0.003921569f);
    const std::vector<uint8_t> out = packAll<uint8_t>(__glSpanPackNorm_UByte, 1, in);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(out[b], b);
  }
  {
    std::vector<float> in;
    // The loops for signed types start one above the minimum, so the result for b is found at
    // index b + 127.
    for (int b = -127; b < 128; ++b) in.push_back(float(b) * 0.007874016f);
    const std::vector<int8_t> out = packAll<int8_t>(__glSpanPackNorm_Byte, 1, in);
    for (int b = -127; b < 128; ++b) ASSERT_EQ(out[b + 127], b);
  }
  {
    std::vector<float> in;
    for (int v = 0; v < 65536; ++v) in.push_back(float(v) * (1.0f / 65535.0f));
    const std::vector<uint16_t> out = packAll<uint16_t>(__glSpanPackNorm_UShort, 1, in);
    for (int v = 0; v < 65536; ++v) ASSERT_EQ(out[v], v);
  }
  {
    std::vector<float> in;
    for (int v = -32767; v < 32768; ++v) in.push_back(float(v) * (1.0f / 32767.0f));
    const std::vector<int16_t> out = packAll<int16_t>(__glSpanPackNorm_Short, 1, in);
    for (int v = -32767; v < 32768; ++v) ASSERT_EQ(out[v + 32767], v);
  }
  // Every packed 8- and 16-bit word: fields divided by their maximum in
  // single precision, then packed again.
  for (const Layout& l : kLayouts) {
    // The 32-bit layouts are left out because trying every word would mean 2^32 of them.
    if (l.bytes > 2) continue;
    SCOPED_TRACE(l.name);
    const uint32_t words = 1u << (8 * l.bytes);
    std::vector<float> in;
    // Packing truncates, so a quotient that rounded down could come back one step too low, for
    // instance 14 instead of 15. Trying every word shows that no field value of these layouts is
    // lost that way. One-bit alphas divide to exactly 0 or 1, which suits both the 5551 and the
    // 1555Rev rule.
    for (uint32_t w = 0; w < words; ++w)
      for (int c = 0; c < l.components; ++c)
        in.push_back(float((w >> l.shift[c]) & uint32_t(fieldMax(l, c))) /
                     float(fieldMax(l, c)));
    if (l.bytes == 1) {
      const std::vector<uint8_t> out = packAll<uint8_t>(l.norm, l.components, in);
      for (uint32_t w = 0; w < words; ++w) ASSERT_EQ(out[w], w);
    } else {
      const std::vector<uint16_t> out = packAll<uint16_t>(l.norm, l.components, in);
      for (uint32_t w = 0; w < words; ++w) ASSERT_EQ(out[w], w);
    }
  }
}

TEST(PackStages, PixelCountIsHeldToOneSpan) {
  SpanStageRunner r;
  const std::vector<float> none;
  // A negative count must act as zero: no element is expected, and the input is empty, so there is
  // nothing to read either.
  EXPECT_TRUE(r.run<uint8_t>(__glSpanPackNorm_UByte, -1, 4, none, 0).empty());
  // More pixels than a span and more than four components: one span of
  // four components is written.
  const std::vector<float> span(size_t(kGLPixelSpanPixels) * 4, 1.0f);
  // Asks for twice the pixels and nine components, while input and expected output hold just one
  // span of four. A stage that trusted either number would run past both.
  const std::vector<uint8_t> out = r.run<uint8_t>(__glSpanPackNorm_UByte, kGLPixelSpanPixels * 2,
                                                  9, span, span.size());
  EXPECT_EQ(out, std::vector<uint8_t>(span.size(), 255));
}

TEST(PackStages, EveryStageHasItsOwnAddress) {
  // Twins doing the same work (the Alt member, the byte and unsigned-byte
  // truncations, the copying integer stages) stay apart.
  std::set<GLPixelStage> seen;
  size_t count = 0;
  // Null entries are neither inserted nor counted, which lets the two missing L4A4 stages pass
  // through the loop over the layouts.
  auto add = [&](GLPixelStage s) {
    if (s) seen.insert(s), ++count;
  };
  // Thirteen layouts with three stages each, less the two null ones, add 37 stages.
  for (const Layout& l : kLayouts) add(l.norm), add(l.packInt), add(l.packUInt);
  // The stages outside the layout table, 35 in all: 8 normalised, 12 integer, 7 truncating and 8
  // conversions.
  for (GLPixelStage s :
       {__glSpanPackNorm_UByte, __glSpanPackNorm_Byte, __glSpanPackNorm_UShort,
        __glSpanPackNorm_Short, __glSpanPackNorm_UInt, __glSpanPackNorm_Int,
        __glSpanPackNorm_24_8, __glSpanPackNorm_24_8Depth, __glSpanPackInt_UByte,
        __glSpanPackInt_Byte, __glSpanPackInt_UShort, __glSpanPackInt_Short,
        __glSpanPackInt_UInt, __glSpanPackInt_Int, __glSpanPackUInt_UByte,
        __glSpanPackUInt_Byte, __glSpanPackUInt_UShort, __glSpanPackUInt_Short,
        __glSpanPackUInt_UInt, __glSpanPackUInt_Int, __glSpanPackTrunc_UByte,
        __glSpanPackTrunc_Byte, __glSpanPackTrunc_UShort, __glSpanPackTrunc_Short,
        __glSpanPackTrunc_Int, __glSpanPackTrunc_UInt, __glSpanPackTrunc_UIntAlt,
        __glSpanConvertRGBA32sTo1555Rev, __glSpanConvertRGBA16sTo1555Rev,
        __glSpanConvertBGRA32sTo1555Rev, __glSpanConvertBGRA16sTo1555Rev,
        __glSpanConvertABGR32sTo1555Rev, __glSpanConvertABGR16sTo1555Rev,
        __glSpanConvertLA32sTo1555Rev, __glSpanConvertLA16sTo1555Rev})
    add(s);
  // The set keeps one entry per address, so two stages sharing an address make it smaller than the
  // count.
  EXPECT_EQ(seen.size(), count);
  // 37 + 35. The fixed total fails if a stage is added to or removed from the lists without
  // updating it here, which the comparison above would not notice.
  EXPECT_EQ(count, 72u);
}

}  // namespace
