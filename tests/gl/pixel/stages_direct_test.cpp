// Direct conversion stages: the known words, and every converter against the
// general path (the unpack stage of the source type, the components put in
// the destination's order, the pack stage of the destination type) over
// every value of each component in each field position. The fast read-back
// readers over a surface with the pixels at source x.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/conversion_tables.h"
#include "pixel/stages_direct.h"
#include "pixel/stages_pack.h"
#include "pixel/stages_unpack.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

constexpr uint8_t kPoison = 0xA5;

// A field of a pixel taken as a little-endian integer of up to 8 bytes.
struct Field {
  int shift, width;
};

uint64_t fieldOf(uint64_t pixel, Field f) { return (pixel >> f.shift) & ((1ull << f.width) - 1); }

uint64_t loadPixel(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  memcpy(&v, p, size_t(bytes));
  return v;
}

const std::vector<Field> kBytes3 = {{0, 8}, {8, 8}, {16, 8}};
const std::vector<Field> kBytes4 = {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
const std::vector<Field> kHalves3 = {{0, 16}, {16, 16}, {32, 16}};
const std::vector<Field> kHalves4 = {{0, 16}, {16, 16}, {32, 16}, {48, 16}};
const std::vector<Field> kRev565 = {{0, 5}, {5, 6}, {11, 5}};
const std::vector<Field> kRev4444 = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
const std::vector<Field> kRev1555 = {{0, 5}, {5, 5}, {10, 5}, {15, 1}};
const std::vector<Field> k1010102 = {{22, 10}, {12, 10}, {2, 10}, {0, 2}};
const std::vector<Field> k2101010Rev = {{0, 10}, {10, 10}, {20, 10}, {30, 2}};

struct DirectCase {
  const char* name;
  GLPixelStage stage;
  int inBytes;
  std::vector<Field> in;  // the source components, in the source's order
  GLPixelStage unpack;    // general path: source type to components
  std::vector<int> order; // destination component k is source component order[k] (-1: 1.0)
  GLPixelStage pack;      // general path: components to the destination type
  int outBytes;
  std::vector<Field> out; // destination component k's field
  uint64_t tolerance;     // largest difference of a field from the general path
};

// Byte moves agree exactly; a conversion that drops low bits may differ from
// the rounding general path by one unit of the field, never more.
const std::vector<DirectCase>& directCases() {
  static const std::vector<DirectCase> cases = {
      {"RGBA8ToRGB8", __glSpanConvertRGBA8ToRGB8, 4, kBytes4, __glSpanUnpackNorm_UByte,
       {0, 1, 2}, __glSpanPackNorm_UByte, 3, kBytes3, 0},
      {"RGB8ToBGR565Rev", __glSpanConvertRGB8ToBGR565Rev, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {2, 1, 0}, __glSpanPackNorm_565Rev, 2, kRev565, 1},
      {"BGR8ToBGR565Rev", __glSpanConvertBGR8ToBGR565Rev, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {0, 1, 2}, __glSpanPackNorm_565Rev, 2, kRev565, 1},
      {"BGR8ToRGB8", __glSpanConvertBGR8ToRGB8, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {2, 1, 0}, __glSpanPackNorm_UByte, 3, kBytes3, 0},
      {"RGB8ToRGBA8", __glSpanConvertRGB8ToRGBA8, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {0, 1, 2, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"RGB8ToBGRA8", __glSpanConvertRGB8ToBGRA8, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {2, 1, 0, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"RGB8ToBGRA8Alt", __glSpanConvertRGB8ToBGRA8Alt, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {2, 1, 0, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"BGR8ToBGRA8", __glSpanConvertBGR8ToBGRA8, 3, kBytes3, __glSpanUnpackNorm_UByte,
       {0, 1, 2, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"RGBA8ToBGRA8", __glSpanConvertRGBA8ToBGRA8, 4, kBytes4, __glSpanUnpackNorm_UByte,
       {2, 1, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"RGBA8ToBGRA8Alt", __glSpanConvertRGBA8ToBGRA8Alt, 4, kBytes4, __glSpanUnpackNorm_UByte,
       {2, 1, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      // GL_UNSIGNED_INT_8_8_8_8 words: red in bits 24-31
      {"Reverse4", __glSpanConvertReverse4, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}},
       __glSpanUnpackNorm_8888, {0, 1, 2, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"Reverse4Alt", __glSpanConvertReverse4Alt, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}},
       __glSpanUnpackNorm_8888, {0, 1, 2, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"Rotate4", __glSpanConvertRotate4, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}},
       __glSpanUnpackNorm_8888, {2, 1, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"Rotate4Alt", __glSpanConvertRotate4Alt, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}},
       __glSpanUnpackNorm_8888, {2, 1, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 0},
      {"RGBA8ToRGBA4444Rev", __glSpanConvertRGBA8ToRGBA4444Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {0, 1, 2, 3}, __glSpanPackNorm_4444Rev, 2, kRev4444, 1},
      {"RGBA8ToRGBA4444RevAlt", __glSpanConvertRGBA8ToRGBA4444RevAlt, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {0, 1, 2, 3}, __glSpanPackNorm_4444Rev, 2, kRev4444, 1},
      {"RGBA8ToBGRA4444Rev", __glSpanConvertRGBA8ToBGRA4444Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {2, 1, 0, 3}, __glSpanPackNorm_4444Rev, 2, kRev4444, 1},
      {"RGBA8ToBGRA4444RevAlt", __glSpanConvertRGBA8ToBGRA4444RevAlt, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {2, 1, 0, 3}, __glSpanPackNorm_4444Rev, 2, kRev4444, 1},
      {"RGBA8ToBGRA1555Rev", __glSpanConvertRGBA8ToBGRA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {2, 1, 0, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"BGRA8ToBGRA1555Rev", __glSpanConvertBGRA8ToBGRA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {0, 1, 2, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"RGBA8ToRGBA1555Rev", __glSpanConvertRGBA8ToRGBA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {0, 1, 2, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"BGRA8ToRGBA1555Rev", __glSpanConvertBGRA8ToRGBA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_UByte, {2, 1, 0, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"RGBA8sToBGRA1555Rev", __glSpanConvertRGBA8sToBGRA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_Byte, {2, 1, 0, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"BGRA8sToBGRA1555Rev", __glSpanConvertBGRA8sToBGRA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_Byte, {0, 1, 2, 3}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"ABGR8sToBGRA1555Rev", __glSpanConvertABGR8sToBGRA1555Rev, 4, kBytes4,
       __glSpanUnpackNorm_Byte, {1, 2, 3, 0}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"LA8sToBGRA1555Rev", __glSpanConvertLA8sToBGRA1555Rev, 2, {{0, 8}, {8, 8}},
       __glSpanUnpackNorm_Byte, {0, 0, 0, 1}, __glSpanPackNorm_1555Rev, 2, kRev1555, 1},
      {"RGB16ToBGRA8", __glSpanConvertRGB16ToBGRA8, 6, kHalves3, __glSpanUnpackNorm_UShort,
       {2, 1, 0, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"RGB16ToRGBA8", __glSpanConvertRGB16ToRGBA8, 6, kHalves3, __glSpanUnpackNorm_UShort,
       {0, 1, 2, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"RGB16ToRRR8", __glSpanConvertRGB16ToRRR8, 6, kHalves3, __glSpanUnpackNorm_UShort,
       {0, 0, 0, -1}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"RGBA16ToBGRA8", __glSpanConvertRGBA16ToBGRA8, 8, kHalves4, __glSpanUnpackNorm_UShort,
       {2, 1, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"RGBA16ToRGBA8", __glSpanConvertRGBA16ToRGBA8, 8, kHalves4, __glSpanUnpackNorm_UShort,
       {0, 1, 2, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"RGBA16ToRRRA8", __glSpanConvertRGBA16ToRRRA8, 8, kHalves4, __glSpanUnpackNorm_UShort,
       {0, 0, 0, 3}, __glSpanPackNorm_UByte, 4, kBytes4, 1},
      {"1010102To2101010Rev", __glSpanConvert1010102To2101010Rev, 4, k1010102,
       __glSpanUnpackInt_1010102, {0, 1, 2, 3}, __glSpanPackUInt_2101010Rev, 4, k2101010Rev, 0},
      {"2101010RevTo1010102", __glSpanConvert2101010RevTo1010102, 4, k2101010Rev,
       __glSpanUnpackInt_2101010Rev, {0, 1, 2, 3}, __glSpanPackUInt_1010102, 4, k1010102, 0},
  };
  return cases;
}

class DirectStages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { __glInitConversionTables(); }
  GLPixelPipeline* pipe(int32_t n, int32_t inComponents, int32_t outComponents) {
    GLPixelPipeline* p = ctx_.pipe();
    p->width = p->spanPixels = n;
    p->source.components = inComponents;
    p->dest.components = outComponents;
    return p;
  }
  // Runs one stage over exactly n input pixels into an output whose bytes
  // past n pixels are poisoned; returns the output, checking the poison.
  std::vector<uint8_t> run(GLPixelStage stage, const std::vector<uint8_t>& in, int32_t n,
                           int outBytes, int32_t inComponents = 0, int32_t outComponents = 0) {
    std::vector<uint8_t> out(size_t(n) * outBytes + 16, kPoison);
    stage(ctx_.gc(), pipe(n, inComponents, outComponents), in.data(), out.data());
    for (size_t i = size_t(n) * outBytes; i < out.size(); ++i) EXPECT_EQ(out[i], kPoison) << i;
    out.resize(size_t(n) * outBytes);
    return out;
  }
  BareContext ctx_;
};

TEST_F(DirectStages, KnownWords) {
  struct Case {
    const char* name;
    GLPixelStage stage;
    std::vector<uint8_t> in;
    std::vector<uint8_t> expect;
  } const cases[] = {
      {"565Rev", __glSpanConvertRGB8ToBGR565Rev, {0xFF, 0x80, 0x01}, {0x00, 0xFC}},
      {"RGBA4444Rev", __glSpanConvertRGBA8ToRGBA4444Rev, {0x12, 0x34, 0x56, 0x78}, {0x31, 0x75}},
      {"BGRA4444Rev", __glSpanConvertRGBA8ToBGRA4444Rev, {0x12, 0x34, 0x56, 0x78}, {0x35, 0x71}},
      // signed alpha 0x7F sets the alpha bit, 0x3F does not
      {"ByteAlpha7F", __glSpanConvertRGBA8sToBGRA1555Rev, {0, 0, 0, 0x7F}, {0x00, 0x80}},
      {"ByteAlpha3F", __glSpanConvertRGBA8sToBGRA1555Rev, {0, 0, 0, 0x3F}, {0x00, 0x00}},
      // negative signed components are 0 and never reach a neighbouring field
      {"ByteNegative", __glSpanConvertRGBA8sToBGRA1555Rev, {0xFF, 0x80, 0xC1, 0xFF}, {0, 0}},
      {"ByteNegativeLA", __glSpanConvertLA8sToBGRA1555Rev, {0x81, 0x7F}, {0x00, 0x80}},
      {"ByteMax", __glSpanConvertABGR8sToBGRA1555Rev, {0x7F, 0x7F, 0x00, 0x7F}, {0x1F, 0xFC}},
      // a 16-bit component 0x12FF contributes its high byte
      {"HighByte", __glSpanConvertRGBA16ToRGBA8, {0xFF, 0x12, 0x00, 0xAB, 0x01, 0x80, 0xFF, 0xFF},
       {0x12, 0xAB, 0x80, 0xFF}},
      {"1010102", __glSpanConvert1010102To2101010Rev, {0x01, 0x00, 0x00, 0x00}, {0, 0, 0, 0x40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.stage, c.in, 1, int(c.expect.size())), c.expect);
  }
}

// For every converter, each source component takes every value of its field
// (the top byte of 16-bit components with a changing low byte) while the
// others stay at 0 or at their largest value; one span holds the values.
TEST_F(DirectStages, EveryConverterAgreesWithTheGeneralPath) {
  for (const DirectCase& c : directCases()) {
    SCOPED_TRACE(c.name);
    for (size_t comp = 0; comp < c.in.size(); ++comp) {
      for (bool full : {false, true}) {
        SCOPED_TRACE(testing::Message() << "component " << comp << (full ? " over ones" : ""));
        const Field f = c.in[comp];
        const int32_t n = 1 << (f.width == 16 ? 8 : f.width);
        std::vector<uint8_t> in(size_t(n) * c.inBytes);
        for (int32_t v = 0; v < n; ++v) {
          uint64_t pixel = 0;
          for (size_t k = 0; k < c.in.size(); ++k) {
            const Field g = c.in[k];
            uint64_t value = full ? (1ull << g.width) - 1 : 0;
            if (k == comp)
              value = g.width == 16 ? uint64_t(v) << 8 | uint64_t(v ^ 0x5A) : uint64_t(v);
            pixel |= value << g.shift;
          }
          memcpy(&in[size_t(v) * c.inBytes], &pixel, size_t(c.inBytes));
        }
        const std::vector<uint8_t> direct = run(c.stage, in, n, c.outBytes);

        const int32_t inComps = int32_t(c.in.size());
        const int32_t outComps = int32_t(c.order.size());
        const std::vector<uint8_t> parts = run(c.unpack, in, n, 4 * inComps, inComps);
        std::vector<uint8_t> ordered(size_t(n) * 4 * outComps);
        for (int32_t v = 0; v < n; ++v)
          for (int32_t k = 0; k < outComps; ++k) {
            const float one = 1.0f;
            const uint8_t* from = c.order[k] < 0 ? reinterpret_cast<const uint8_t*>(&one)
                                                 : &parts[(size_t(v) * inComps + c.order[k]) * 4];
            memcpy(&ordered[(size_t(v) * outComps + k) * 4], from, 4);
          }
        const std::vector<uint8_t> general = run(c.pack, ordered, n, c.outBytes, 0, outComps);

        int failures = 0;
        for (int32_t v = 0; v < n && failures < 4; ++v) {
          const uint64_t d = loadPixel(&direct[size_t(v) * c.outBytes], c.outBytes);
          const uint64_t g = loadPixel(&general[size_t(v) * c.outBytes], c.outBytes);
          for (const Field& o : c.out) {
            const uint64_t a = fieldOf(d, o), b = fieldOf(g, o);
            if ((a > b ? a - b : b - a) > c.tolerance) {
              ADD_FAILURE() << "value " << v << ": field at bit " << o.shift << " is " << a
                            << ", the general path gives " << b;
              ++failures;
            }
          }
        }
      }
    }
  }
}

TEST_F(DirectStages, TwinsAreDistinctFunctions) {
  const std::pair<GLPixelStage, GLPixelStage> twins[] = {
      {__glSpanConvertRGB8ToBGRA8, __glSpanConvertRGB8ToBGRA8Alt},
      {__glSpanConvertRGBA8ToBGRA8, __glSpanConvertRGBA8ToBGRA8Alt},
      {__glSpanConvertReverse4, __glSpanConvertReverse4Alt},
      {__glSpanConvertRotate4, __glSpanConvertRotate4Alt},
      {__glSpanConvertRGBA8ToRGBA4444Rev, __glSpanConvertRGBA8ToRGBA4444RevAlt},
      {__glSpanConvertRGBA8ToBGRA4444Rev, __glSpanConvertRGBA8ToBGRA4444RevAlt},
      // the same bytes in the same order, chosen for other source formats
      {__glSpanConvertRGB8ToRGBA8, __glSpanConvertBGR8ToBGRA8},
  };
  for (const auto& t : twins) EXPECT_NE(t.first, t.second);
}

// ---- fast read-back readers ----

TEST_F(DirectStages, ReadBackReadersStartAtSourceX) {
  struct Case {
    const char* name;
    GLPixelSourceReader reader;
    int outBytes;
    std::vector<uint8_t> expect;  // of the two pixels 0x11223344, 0xC0000001 (words)
  } const cases[] = {
      {"BGRA8ToRGB8", __glSpanReadMemBGRA8ToRGB8, 3, {0x22, 0x33, 0x44, 0x00, 0x00, 0x01}},
      {"BGRA8ToRGBA8", __glSpanReadMemBGRA8ToRGBA8, 4,
       {0x22, 0x33, 0x44, 0x11, 0x00, 0x00, 0x01, 0xC0}},
      {"Copy4", __glSpanReadMemCopy4, 4, {0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00, 0xC0}},
      {"Reverse4", __glSpanReadMemReverse4, 4, {0x11, 0x22, 0x33, 0x44, 0xC0, 0x00, 0x00, 0x01}},
      // 2_10_10_10_REV to 10_10_10_2: 0x11223344 is red 0x344, green 0x08C,
      // blue 0x112, alpha 0, so 0xD108C448; red 1 and alpha 3 go to bits 22
      // and 0-1
      {"2101010RevTo1010102", __glSpanReadMem2101010RevTo1010102, 4,
       {0x48, 0xC4, 0x08, 0xD1, 0x03, 0x00, 0x40, 0x00}},
  };
  // Rows of three pixels; the two pixels are pixels 1-2 of row 1, the last
  // bytes of the surface.
  const uint32_t words[6] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE,
                             0xEEEEEEEE, 0x11223344, 0xC0000001};
  std::vector<uint8_t> surface(sizeof words);
  memcpy(surface.data(), words, sizeof words);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GLPixelPipeline* p = pipe(2, 0, 0);
    p->sourceSurface = surface.data();
    p->source.rowStride = 12;
    p->sourceX = 1.5f;
    p->sourceY = 1.0f;
    std::vector<uint8_t> out(2 * size_t(c.outBytes) + 16, kPoison);
    c.reader(ctx_.gc(), p, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 2 * c.outBytes), c.expect);
    for (size_t i = 2 * size_t(c.outBytes); i < out.size(); ++i) EXPECT_EQ(out[i], kPoison);
    // Without a surface the reader writes zeros.
    p->sourceSurface = nullptr;
    c.reader(ctx_.gc(), p, out.data());
    for (int i = 0; i < 2 * c.outBytes; ++i) EXPECT_EQ(out[size_t(i)], 0);
  }
}

// Blue and red trade places in every pixel of a row, however many pixels
// the row has: the four-pixel, two-pixel and single-pixel steps meet at
// every width, and nothing past the row is written.
TEST_F(DirectStages, BGRA8ToRGBA8SwapsEveryWidth) {
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64, 67}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> surface(size_t(n) * 4);
    for (size_t i = 0; i < surface.size(); ++i) surface[i] = uint8_t(i * 37 + 5);
    GLPixelPipeline* p = pipe(n, 0, 0);
    p->sourceSurface = surface.data();
    p->source.rowStride = n * 4;
    p->sourceX = 0.0f;
    p->sourceY = 0.0f;
    std::vector<uint8_t> out(size_t(n) * 4 + 16, kPoison);
    __glSpanReadMemBGRA8ToRGBA8(ctx_.gc(), p, out.data());
    size_t wrong = 0;
    for (int32_t v = 0; v < n; ++v) {
      const uint8_t* s = &surface[size_t(v) * 4];
      const uint8_t* d = &out[size_t(v) * 4];
      wrong += d[0] != s[2] || d[1] != s[1] || d[2] != s[0] || d[3] != s[3];
    }
    EXPECT_EQ(wrong, 0u);
    for (size_t i = size_t(n) * 4; i < out.size(); ++i) EXPECT_EQ(out[i], kPoison) << i;
  }
}

}  // namespace
