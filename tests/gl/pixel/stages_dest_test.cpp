// Destination format stages: base formats on float and integer spans,
// extracts and the luminance averages, base formats on 8-bit pixels, the
// first-byte extract and the copy, with nothing written past the span.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "pixel/stages_dest.h"
#include "span_stage_runner.h"

namespace {

using pixeltest::SpanStageRunner;

// Float spans go through the runner as raw 32-bit words, so one table and one exact comparison
// serve float and integer stages alike; 1.0f travels as 0x3F800000.
constexpr uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Output codes: 0-3 a component of the input pixel, Z zero, O the stage's one.
constexpr int Z = -1, O = -2;

// The special codes are negative so that they cannot collide with the component indexes 0 to 3.
struct BaseCase {
  const char* name;
  GLPixelStage stage;
  // Picks both the input vector and the word that counts as one: 1u for integer stages, the bits
  // of 1.0f for float stages.
  bool integer;
  int out[4];
};

// These ten rows also feed the total checked in EveryStageHasItsOwnAddress, so adding or removing
// a row changes that number too.
const BaseCase kBaseCases[] = {
    {"Base_RGB", __glSpanBase_RGB, false, {0, 1, 2, O}},
    {"Base_Alpha", __glSpanBase_Alpha, false, {Z, Z, Z, 3}},
    {"Base_Luminance", __glSpanBase_Luminance, false, {0, 0, 0, O}},
    {"Base_LuminanceAlpha", __glSpanBase_LuminanceAlpha, false, {0, 0, 0, 3}},
    {"Base_Intensity", __glSpanBase_Intensity, false, {0, 0, 0, 0}},
    {"BaseInt_RGB", __glSpanBaseInt_RGB, true, {0, 1, 2, O}},
    {"BaseInt_Alpha", __glSpanBaseInt_Alpha, true, {Z, Z, Z, 3}},
    {"BaseInt_Luminance", __glSpanBaseInt_Luminance, true, {0, 0, 0, O}},
    {"BaseInt_LuminanceAlpha", __glSpanBaseInt_LuminanceAlpha, true, {0, 0, 0, 3}},
    {"BaseInt_Intensity", __glSpanBaseInt_Intensity, true, {0, 0, 0, 0}},
};

TEST(DestStages, BaseFormatsGiveMissingComponentsTheirValues) {
  // Float spans get 1.0 where a one is needed, integer spans the integer 1
  // (a luminance texture in RGBA storage reads (L, L, L, 1)).
  const std::vector<uint32_t> floats = {bits(0.25f), bits(0.5f), bits(0.75f), bits(0.125f),
                                        bits(0.3f),  bits(0.6f), bits(0.9f),  bits(0.0f)};
  // All eight values differ and none is 0 or 1, so a component taken from the wrong place, or from
  // the other pixel, cannot pass for a zero, a one or its neighbour.
  const std::vector<uint32_t> ints = {5, 6, 7, 8, 9, 10, 11, 12};
  for (const BaseCase& c : kBaseCases) {
    SCOPED_TRACE(c.name);
    SpanStageRunner r;
    const std::vector<uint32_t>& in = c.integer ? ints : floats;
    const uint32_t one = c.integer ? 1u : bits(1.0f);
    // Two pixels go in and four components per pixel come back, hence eight output words.
    const std::vector<uint32_t> out = r.run<uint32_t>(c.stage, 2, 4, in, 8);
    for (int p = 0; p < 2; ++p)
      for (int k = 0; k < 4; ++k) {
        const int code = c.out[k];
        // Z and O have to be sorted out before the lookup, since a negative code would index
        // outside the pixel. BaseInt_RGB on the second pixel (9, 10, 11, 12) expects 9, 10, 11, 1.
        const uint32_t want = code == Z ? 0u : code == O ? one : in[p * 4 + code];
        EXPECT_EQ(out[p * 4 + k], want) << "pixel " << p << " component " << k;
      }
  }
}

struct ExtractCase {
  const char* name;
  GLPixelStage stage;
  std::vector<uint32_t> perPixel;  // components of the input kept, in order
};

TEST(DestStages, ExtractsKeepTheDestinationComponentsInOrder) {
  const ExtractCase cases[] = {
      {"Red", __glSpanExtract_Red, {0}},
      {"Green", __glSpanExtract_Green, {1}},
      {"Blue", __glSpanExtract_Blue, {2}},
      {"Alpha", __glSpanExtract_Alpha, {3}},
      {"RG", __glSpanExtract_RG, {0, 1}},
      {"LuminanceAlpha", __glSpanExtract_LuminanceAlpha, {0, 3}},
      {"RGB", __glSpanExtract_RGB, {0, 1, 2}},
      {"BGR", __glSpanExtract_BGR, {2, 1, 0}},
      {"BGRA", __glSpanExtract_BGRA, {2, 1, 0, 3}},
      {"BGRAAlt", __glSpanExtract_BGRAAlt, {2, 1, 0, 3}},
      {"ABGR", __glSpanExtract_ABGR, {3, 2, 1, 0}},
  };
  // (1, 2, 3, 4) then (5, 6, 7, 8): BGR of the first writes 3, 2, 1.
  const std::vector<uint32_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    SpanStageRunner r;
    // The number of kept components is also the output's step per pixel.
    const size_t k = c.perPixel.size();
    // The output is tightly packed: pixel p starts at p * k although its input starts at p * 4.
    // BGR of the second pixel therefore puts 7, 6, 5 in out[3] to out[5].
    const std::vector<uint32_t> out = r.run<uint32_t>(c.stage, 2, int32_t(k), in, 2 * k);
    for (size_t p = 0; p < 2; ++p)
      for (size_t j = 0; j < k; ++j) EXPECT_EQ(out[p * k + j], in[p * 4 + c.perPixel[j]]);
  }
}

TEST(DestStages, LuminanceAveragesInSinglePrecision) {
  SpanStageRunner r;
  // Three RGBA pixels. Each alpha differs from its pixel's average, so an average that took alpha
  // in would show.
  const std::vector<float> in = {0.3f, 0.3f, 0.3f, 0.7f, 1.0f, 0.0f, 0.0f, 1.0f,
                                 0.2f, 0.4f, 0.9f, 0.5f};
  const std::vector<float> lum = r.run<float>(__glSpanExtract_LuminanceAvg, 3, 1, in, 3);
  // Summing 0.3f three times and dividing can round in the last place, so this check allows a few
  // units, unlike the exact ones below.
  EXPECT_FLOAT_EQ(lum[0], 0.3f);
  EXPECT_EQ(lum[1], 1.0f / 3.0f);
  // Float addition is not associative, so the grouping here matters: red plus green, then blue,
  // then the division. Another order or wider arithmetic could change the last bit and fail the
  // exact comparison.
  EXPECT_EQ(lum[2], ((0.2f + 0.4f) + 0.9f) / 3.0f);
  // Comparing with the values in lum makes both averaging stages agree bit for bit, while alpha
  // passes through unaveraged.
  const std::vector<float> la = r.run<float>(__glSpanExtract_LuminanceAlphaAvg, 3, 2, in, 6);
  EXPECT_EQ(la, (std::vector<float>{lum[0], 0.7f, lum[1], 1.0f, lum[2], 0.5f}));
}

TEST(DestStages, DepthExtractDropsTheStencilOfEachPair) {
  SpanStageRunner r;
  // Depth and stencil alternate, so the stage steps two floats for each one it writes. The
  // stencils 5, 255 and 7 match no depth and would be noticed in the output.
  const std::vector<float> in = {0.25f, 5.0f, 1.0f, 255.0f, 0.0f, 7.0f};
  EXPECT_EQ(r.run<float>(__glSpanExtract_Depth, 3, 1, in, 3),
            (std::vector<float>{0.25f, 1.0f, 0.0f}));
}

// Output bytes of the byte stages: an input byte index, Z zero, F 255.
constexpr int F = -2;

struct ByteCase {
  const char* name;
  GLPixelStage stage;
  int bytes;
  // Only the first `bytes` entries count. The three-byte rows leave the fourth at zero, and the
  // loop never reads it.
  int out[4];
};

// Indexes are byte positions in memory, so the same component moves with the layout: alpha is byte
// 3 in the RGBA8 and BGRA8 rows but byte 0 in the ABGR8 and ARGB8 rows.
const ByteCase kByteCases[] = {
    {"RGBA8_RGB", __glSpanBaseRGBA8_RGB, 4, {0, 1, 2, F}},
    {"RGBA8_RGBAlt", __glSpanBaseRGBA8_RGBAlt, 4, {0, 1, 2, F}},
    {"RGBA8_Alpha", __glSpanBaseRGBA8_Alpha, 4, {Z, Z, Z, 3}},
    {"RGBA8_AlphaAlt", __glSpanBaseRGBA8_AlphaAlt, 4, {Z, Z, Z, 3}},
    {"RGBA8_Luminance", __glSpanBaseRGBA8_Luminance, 4, {0, 0, 0, F}},
    {"RGBA8_LuminanceAlpha", __glSpanBaseRGBA8_LuminanceAlpha, 4, {0, 0, 0, 3}},
    {"RGBA8_Intensity", __glSpanBaseRGBA8_Intensity, 4, {0, 0, 0, 0}},
    {"BGRA8_Luminance", __glSpanBaseBGRA8_Luminance, 4, {2, 2, 2, F}},
    {"BGRA8_LuminanceAlpha", __glSpanBaseBGRA8_LuminanceAlpha, 4, {2, 2, 2, 3}},
    {"BGRA8_Intensity", __glSpanBaseBGRA8_Intensity, 4, {2, 2, 2, 2}},
    {"ABGR8_RGB", __glSpanBaseABGR8_RGB, 4, {F, 1, 2, 3}},
    {"ABGR8_RGBAlt", __glSpanBaseABGR8_RGBAlt, 4, {F, 1, 2, 3}},
    {"ABGR8_Alpha", __glSpanBaseABGR8_Alpha, 4, {0, Z, Z, Z}},
    {"ABGR8_AlphaAlt", __glSpanBaseABGR8_AlphaAlt, 4, {0, Z, Z, Z}},
    {"ABGR8_Luminance", __glSpanBaseABGR8_Luminance, 4, {F, 3, 3, 3}},
    {"ABGR8_LuminanceAlpha", __glSpanBaseABGR8_LuminanceAlpha, 4, {0, 3, 3, 3}},
    {"ABGR8_Intensity", __glSpanBaseABGR8_Intensity, 4, {3, 3, 3, 3}},
    {"ARGB8_Luminance", __glSpanBaseARGB8_Luminance, 4, {F, 1, 1, 1}},
    {"ARGB8_LuminanceAlpha", __glSpanBaseARGB8_LuminanceAlpha, 4, {0, 1, 1, 1}},
    {"ARGB8_Intensity", __glSpanBaseARGB8_Intensity, 4, {1, 1, 1, 1}},
    {"RGB8_Luminance", __glSpanBaseRGB8_Luminance, 3, {0, 0, 0}},
    {"BGR8_Luminance", __glSpanBaseBGR8_Luminance, 3, {2, 2, 2}},
};

TEST(DestStages, ByteBaseFormatsRewriteEachPixelInItsLayout) {
  // ABGR8_Alpha of (200, 10, 20, 30) writes (200, 0, 0, 0); the three-byte
  // stages step three bytes per pixel on both sides.
  const std::vector<uint8_t> in = {200, 10, 20, 30, 1, 2, 3, 4, 91, 92, 93, 94};
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(c.name);
    SpanStageRunner r;
    // Twelve divides evenly by both sizes, giving three four-byte or four three-byte pixels, so
    // every input byte is used either way.
    const size_t n = 12 / size_t(c.bytes);
    const std::vector<uint8_t> src(in.begin(), in.begin() + n * c.bytes);
    const std::vector<uint8_t> out = r.run<uint8_t>(c.stage, int32_t(n), 0, src, src.size());
    for (size_t p = 0; p < n; ++p)
      for (int k = 0; k < c.bytes; ++k) {
        const int code = c.out[k];
        // BGR8_Luminance on its second pixel (30, 1, 2) expects 2, 2, 2; a stage stepping four
        // bytes would start that pixel at 1 instead.
        const uint8_t want = code == Z ? 0 : code == F ? 255 : src[p * c.bytes + code];
        EXPECT_EQ(out[p * c.bytes + k], want) << "pixel " << p << " byte " << k;
      }
  }
}

TEST(DestStages, FirstByteAndCopy) {
  SpanStageRunner r;
  const std::vector<uint8_t> in = {9, 1, 2, 3, 8, 4, 5, 6, 7, 0, 0, 0};
  // One byte is kept out of every four: input bytes 0, 4 and 8.
  EXPECT_EQ(r.run<uint8_t>(__glSpanExtract_FirstByte, 3, 0, in, 3),
            (std::vector<uint8_t>{9, 8, 7}));

  // The copy moves pixels x source components x source element size bytes:
  // three RGB pixels of shorts are 18 bytes.
  r.pipe()->source.components = 3;
  // The copy takes its byte count from these source fields, so they must be set before the run.
  r.pipe()->source.elementSize = 2;
  std::vector<uint8_t> shorts(18);
  for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = uint8_t(100 + i);
  EXPECT_EQ(r.run<uint8_t>(__glSpanCopy, 3, 0, shorts, 18), shorts);
}

TEST(DestStages, PixelCountIsHeldToOneSpan) {
  // A count beyond the span buffers or below zero never reaches past them.
  SpanStageRunner r;
  const std::vector<uint32_t> none;
  // A negative count has to act as zero pixels, leaving an empty output.
  EXPECT_TRUE(r.run<uint32_t>(__glSpanBase_RGB, -5, 4, none, 0).empty());
  const std::vector<uint32_t> span(size_t(kGLPixelSpanPixels) * 4, 7u);
  // The input holds exactly one full span, and the request asks for 100 pixels more; the stage
  // must stop at kGLPixelSpanPixels.
  const std::vector<uint32_t> out =
      r.run<uint32_t>(__glSpanExtract_RGB, kGLPixelSpanPixels + 100, 3, span,
                      size_t(kGLPixelSpanPixels) * 3);
  // The last component of the last permitted pixel must still be written, so the limit may not cut
  // the span short.
  EXPECT_EQ(out.back(), 7u);
  r.pipe()->source.components = 4;
  r.pipe()->source.elementSize = 4;
  std::vector<uint8_t> bytes(kGLPixelSpanBytes, 3);
  // At 16 bytes per pixel this asks for 16 MiB, and the copy has to stop at kGLPixelSpanBytes.
  EXPECT_EQ(r.run<uint8_t>(__glSpanCopy, 1 << 20, 0, bytes, kGLPixelSpanBytes), bytes);
}

TEST(DestStages, EveryStageHasItsOwnAddress) {
  // The builder tells twins apart by address (an Alt member, a float and an
  // integer base stage doing the same moves).
  std::set<GLPixelStage> seen;
  size_t count = 0;
  // The set drops a repeated address while count still rises, so any two stages sharing one leave
  // the sizes unequal.
  for (const BaseCase& c : kBaseCases) seen.insert(c.stage), ++count;
  for (const ByteCase& c : kByteCases) seen.insert(c.stage), ++count;
  for (GLPixelStage s :
       {__glSpanExtract_Red, __glSpanExtract_Green, __glSpanExtract_Blue, __glSpanExtract_Alpha,
        __glSpanExtract_RG, __glSpanExtract_LuminanceAlpha, __glSpanExtract_RGB,
        __glSpanExtract_BGR, __glSpanExtract_BGRA, __glSpanExtract_BGRAAlt, __glSpanExtract_ABGR,
        __glSpanExtract_LuminanceAvg, __glSpanExtract_LuminanceAlphaAvg, __glSpanExtract_Depth,
        __glSpanExtract_FirstByte, __glSpanCopy})
    seen.insert(s), ++count;
  // A linker that folds identical functions together would break this, because twins have the same
  // body.
  EXPECT_EQ(seen.size(), count);
  // Ten base rows, 22 byte rows and the 16 stages listed above.
  EXPECT_EQ(count, 48u);
}

}  // namespace
