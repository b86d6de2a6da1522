// Block span stages: rows of blocks decoded into four pixel rows cut to the
// width, decoded bytes normalised, floats staged as bytes, four rows cut into
// blocks with the partial last block, and round trips of float images
// through all four. Every output sits before poisoned guard bytes that must
// survive; inputs are exactly as large as the count needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "gl/conversion_tables.h"
#include "pixel/block_codec.h"
#include "pixel/stages_block.h"
#include "pixel_test_support.h"

namespace {

// Fill for the whole of each output buffer, guard included. Any other value found in the guard
// means that something wrote past the end.
constexpr uint8_t kPoison = 0xA5;
// 32 bytes is room for two 16-byte blocks or eight floats, so a stage that writes one block or one
// pixel too many still lands inside the buffer, where the check sees it.
constexpr size_t kGuard = 32;

// Values the tests put into the pipeline's sourceType and destType. Some stages serve several
// types, and there the type is all that tells three components from four, or one from two.
constexpr uint32_t kDXT1 = 0x1FFFFF, kDXT1A = 0x2FFFFF, kDXT3 = 0x3FFFFF, kDXT5 = 0x4FFFFF;
constexpr uint32_t kLBlock = 0x5FFFFF, kLBlockSigned = 0x6FFFFF, kLABlock = 0x7FFFFF,
                   kLABlockSigned = 0x8FFFFF, kRBlock = 0x9FFFFF, kRBlockSigned = 0xAFFFFF,
                   kRGBlock = 0xBFFFFF, kRGBlockSigned = 0xCFFFFF;

// `bytes` of output followed by poisoned guard bytes.
class Guarded {
 public:
  // The output part is poisoned too, so a byte that a stage skips keeps 0xA5 and normally fails
  // the comparison. With `bytes` 0 the buffer is the guard alone, which still gives a width-0 run
  // a real output pointer.
  explicit Guarded(size_t bytes) : size_(bytes), data_(bytes + kGuard, kPoison) {}
  uint8_t* bytes() { return data_.data(); }
  const uint8_t* bytes() const { return data_.data(); }
  const float* floats() const { return reinterpret_cast<const float*>(data_.data()); }
  // Looks only at the bytes from size_ on. Whether the output itself is right is left to each
  // test's own comparison.
  bool guardIntact() const {
    return std::all_of(data_.begin() + ptrdiff_t(size_), data_.end(),
                       [](uint8_t b) { return b == kPoison; });
  }

 private:
  size_t size_;
  std::vector<uint8_t> data_;
};

// Takes one draw per byte, so adding a case or a width changes the data of every later case that
// shares the generator. For n = 0 the vector is empty and its data() may be null.
std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// Whole-block decoders and encoders with byte pointers for the tables.
using Decoder = void (*)(const uint8_t*, uint8_t*);
using Encoder = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*);

// The wrapped codec is a template argument, not a run-time one, so each instantiation is a plain
// function that fits the Decoder pointer in the tables. Only the pointer type changes; the bytes
// keep their bits, and callers that want signed values cast back.
template <void (*D)(const uint8_t*, int8_t*)>
void decodeSigned(const uint8_t* block, uint8_t* out) {
  D(block, reinterpret_cast<int8_t*>(out));
}
// Counterpart of decodeSigned for the encoders: width and height pass through untouched and only
// the source pointer is recast.
template <void (*E)(int32_t, int32_t, const int8_t*, uint8_t*)>
void encodeSigned(int32_t w, int32_t h, const uint8_t* src, uint8_t* block) {
  E(w, h, reinterpret_cast<const int8_t*>(src), block);
}

// Googletest builds a new fixture for each test, so pipeline fields never carry over from one test
// to the next. Within a test they do stay set between cases, which is why each case writes the
// fields it relies on before calling run().
class BlockStages : public testing::Test {
 protected:
  // Expected values are read straight from __glUByteToFloat, so the tables have to be filled
  // before any test body runs.
  void SetUp() override { __glInitConversionTables(); }
  GLContext* gc() { return ctx_.gc(); }
  GLPixelPipeline* pipe() { return ctx_.pipe(); }
  // Both buffers go in as untyped pointers without a size. The stage can learn the amount of work
  // only from the pipeline, so width, span pixels and type must be set first.
  void run(GLPixelStage stage, const void* in, void* out) {
    stage(ctx_.gc(), ctx_.pipe(), in, out);
  }
  // A block row of `width` pixels, as the builder sets it up.
  void blockRow(int32_t width) {
    pipe()->width = width;
    // The span covers all four pixel rows of the block row: width 5 gives 20 pixels.
    pipe()->spanPixels = 4 * width;
  }

 private:
  pixeltest::BareContext ctx_;
};

// ---------------------------------------------------------------------------
// Decode

struct DecodeCase {
  const char* name;
  GLPixelStage stage;
  // Single-block decoder that serves as the reference: the stage has to give the same texels, only
  // laid out in rows.
  Decoder decode;
  int blockBytes;
  // Decoded bytes per pixel, at most 4, which is what the 64-byte texel buffer in the test allows
  // for.
  int pixelBytes;
};

// Block size and pixel size vary independently: DXT1 and DXT1A both use 8-byte blocks but decode
// to three and four bytes a pixel.
const DecodeCase kDecodeCases[] = {
    {"DXT1", __glSpanDecode_DXT1, __glDecodeBlock_DXT1, 8, 3},
    {"DXT1A", __glSpanDecode_DXT1A, __glDecodeBlock_DXT1A, 8, 4},
    {"DXT3", __glSpanDecode_DXT3, __glDecodeBlock_DXT3, 16, 4},
    {"DXT5", __glSpanDecode_DXT5, __glDecodeBlock_DXT5, 16, 4},
    {"LBlock", __glSpanDecode_LBlock, __glDecodeBlock_LBlock, 8, 1},
    {"RBlock", __glSpanDecode_RBlock, __glDecodeBlock_RBlock, 8, 1},
    {"LBlockSigned", __glSpanDecode_LBlockSigned, decodeSigned<__glDecodeBlock_LBlockSigned>, 8, 1},
    {"RBlockSigned", __glSpanDecode_RBlockSigned, decodeSigned<__glDecodeBlock_RBlockSigned>, 8, 1},
    {"LABlock", __glSpanDecode_LABlock, __glDecodeBlock_LABlock, 16, 2},
    {"RGBlock", __glSpanDecode_RGBlock, __glDecodeBlock_RGBlock, 16, 2},
    {"LABlockSigned", __glSpanDecode_LABlockSigned, decodeSigned<__glDecodeBlock_LABlockSigned>, 16,
     2},
    {"RGBlockSigned", __glSpanDecode_RGBlockSigned, decodeSigned<__glDecodeBlock_RGBlockSigned>, 16,
     2},
};

TEST_F(BlockStages, DecodeScattersEachBlockIntoFourRowsCutToTheWidth) {
  // Width 5: two blocks, the second gives one pixel to each row; width 0:
  // nothing read, nothing written.
  std::mt19937 rng(119);
  for (const DecodeCase& c : kDecodeCases) {
    // 1 and 3 are a lone partial block, 4 and 8 whole blocks only, 5 and 9 whole blocks followed
    // by a single column.
    for (int32_t width : {0, 1, 3, 4, 5, 8, 9}) {
      SCOPED_TRACE(testing::Message() << c.name << " width " << width);
      blockRow(width);
      // Rounds up to whole blocks: 5 gives 8 / 4 = 2, and 0 gives 3 / 4 = 0.
      const int blocks = (width + 3) / 4;
      std::vector<uint8_t> in = randomBytes(rng, size_t(blocks) * c.blockBytes);
      const size_t p = size_t(c.pixelBytes);
      // Rows are packed with no padding: width 5 at four bytes a pixel is 4 x 5 x 4 = 80 bytes.
      Guarded out(4 * size_t(width) * p);
      // At width 0 the input is null, so a stage that read even one block would crash here.
      run(c.stage, width ? in.data() : nullptr, out.bytes());
      EXPECT_TRUE(out.guardIntact());
      for (int b = 0; b < blocks; ++b) {
        // Room for 16 texels of up to four bytes.
        uint8_t texels[64];
        c.decode(in.data() + b * c.blockBytes, texels);
        // Compares texel by texel, leaving out columns beyond the width. At width 5, block 1, row
        // 2, column 0 is texel 8 of the block and has to land at output pixel 2 x 5 + 4 = 14.
        for (int r = 0; r < 4; ++r)
          for (int col = 0; col < 4 && 4 * b + col < width; ++col)
            ASSERT_EQ(std::memcmp(out.bytes() + (size_t(r) * width + 4 * b + col) * p,
                                  texels + (4 * r + col) * p, p),
                      0)
                << "row " << r << " column " << 4 * b + col;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Normalise

struct NormaliseCase {
  GLPixelStage stage;
  uint32_t sourceType;
  // Values per pixel that the stage should derive from sourceType; the test uses it only to size
  // the buffers.
  int components;
  bool isSigned;
};

// Each stage appears with every type it serves here, so a stage with a fixed component count would
// fail on one of its rows.
const NormaliseCase kNormaliseCases[] = {
    {__glSpanUnpackNorm_DXT, kDXT1, 3, false},
    {__glSpanUnpackNorm_DXT, kDXT1A, 4, false},
    {__glSpanUnpackNorm_DXT, kDXT3, 4, false},
    {__glSpanUnpackNorm_DXT, kDXT5, 4, false},
    {__glSpanUnpackNorm_LBlock, kLBlock, 1, false},
    {__glSpanUnpackNorm_LBlock, kLABlock, 2, false},
    {__glSpanUnpackNorm_RBlock, kRBlock, 1, false},
    {__glSpanUnpackNorm_RBlock, kRGBlock, 2, false},
    {__glSpanUnpackNorm_LBlockSigned, kLBlockSigned, 1, true},
    {__glSpanUnpackNorm_LBlockSigned, kLABlockSigned, 2, true},
    {__glSpanUnpackNorm_RBlockSigned, kRBlockSigned, 1, true},
    {__glSpanUnpackNorm_RBlockSigned, kRGBlockSigned, 2, true},
};

TEST_F(BlockStages, NormalisingTakesItsComponentCountFromTheSourceType) {
  // Every byte value, span pixels x components of them.
  for (const NormaliseCase& c : kNormaliseCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sourceType);
    pipe()->sourceType = c.sourceType;
    // Only the span's pixel count is set, not the width: normalising treats the span as a flat run
    // of values.
    pipe()->spanPixels = 256;
    const size_t count = 256 * size_t(c.components);
    std::vector<uint8_t> in(count);
    // The cast wraps at 256, so with three components each byte value comes up three times, and
    // the first 256 entries hold their own index.
    for (size_t i = 0; i < count; ++i) in[i] = uint8_t(i);
    Guarded out(count * sizeof(float));
    run(c.stage, in.data(), out.bytes());
    EXPECT_TRUE(out.guardIntact());
    for (size_t i = 0; i < count; ++i) {
      // Signed bytes divide by 127, which takes -128 to about -1.008, hence the clamp to -1. The
      // comparison is for exact equality, so a stage that reached the value by slightly different
      // arithmetic would fail.
      const float want = c.isSigned ? std::max(-1.0f, float(int8_t(in[i])) / 127.0f)
                                    : __glUByteToFloat[in[i]];
      ASSERT_EQ(out.floats()[i], want) << "byte " << int(in[i]);
    }
    if (c.isSigned) {
      // The index doubles as the byte value here: 0x80 is -128 and 0x81 is -127, and both must
      // give exactly -1. These checks use literals, so they don't depend on the formula above.
      EXPECT_EQ(out.floats()[0x80], -1.0f);
      EXPECT_EQ(out.floats()[0x81], -1.0f);
      EXPECT_EQ(out.floats()[0x7F], 1.0f);
      EXPECT_EQ(out.floats()[0x00], 0.0f);
    } else {
      // The top byte must reach exactly 1.0, checked apart from the table that supplied the other
      // expectations.
      EXPECT_EQ(out.floats()[255], 1.0f);
    }
  }
}

TEST_F(BlockStages, TwoChannelBlocksGiveFirstThenSecondChannelPairs) {
  // Channel halves of one value each (index 0 everywhere): first 10, then
  // 200 (-100 and 50 signed), over a 5-pixel block row.
  struct Case {
    GLPixelStage decode, normalise;
    uint32_t type;
    // Held as int8_t for signed and unsigned cases alike: 200 is stored as -56, and a cast to
    // uint8_t gives 200 back.
    int8_t first, second;
  } cases[] = {
      {__glSpanDecode_LABlock, __glSpanUnpackNorm_LBlock, kLABlock, 10, int8_t(200)},
      {__glSpanDecode_RGBlock, __glSpanUnpackNorm_RBlock, kRGBlock, 10, int8_t(200)},
      {__glSpanDecode_LABlockSigned, __glSpanUnpackNorm_LBlockSigned, kLABlockSigned, -100, 50},
      {__glSpanDecode_RGBlockSigned, __glSpanUnpackNorm_RBlockSigned, kRGBlockSigned, -100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type);
    // Works because the signed cases start with -100 and the unsigned ones with 10. A new signed
    // case needs a negative first value.
    const bool isSigned = c.first < 0;
    blockRow(5);
    pipe()->sourceType = c.type;
    // Two 16-byte blocks, as width 5 needs. The zero fill leaves all the index bits at 0, so every
    // texel picks the first endpoint.
    std::vector<uint8_t> in(32, 0);
    for (int b = 0; b < 2; ++b) {
      // Bytes 0 and 1 are the endpoints of the first channel's half, bytes 8 and 9 those of the
      // second. Both endpoints are equal, so each half decodes to one flat value.
      in[16 * b + 0] = uint8_t(c.first);
      in[16 * b + 1] = uint8_t(c.first);
      in[16 * b + 8] = uint8_t(c.second);
      in[16 * b + 9] = uint8_t(c.second);
    }
    Guarded bytes(4 * 5 * 2);
    run(c.decode, in.data(), bytes.bytes());
    // Stops here on an overrun, since these bytes are the input of the next stage.
    ASSERT_TRUE(bytes.guardIntact());
    Guarded floats(4 * 5 * 2 * sizeof(float));
    run(c.normalise, bytes.bytes(), floats.bytes());
    ASSERT_TRUE(floats.guardIntact());
    // No clamp is needed: the signed values used are -100 and 50, well above -127.
    auto norm = [&](int8_t v) {
      return isSigned ? float(v) / 127.0f : __glUByteToFloat[uint8_t(v)];
    };
    // 20 pixels are the four rows of five. Even positions hold the first channel and odd ones the
    // second, in the bytes and in the floats.
    for (int px = 0; px < 20; ++px) {
      EXPECT_EQ(int8_t(bytes.bytes()[2 * px]), c.first) << px;
      EXPECT_EQ(int8_t(bytes.bytes()[2 * px + 1]), c.second) << px;
      EXPECT_EQ(floats.floats()[2 * px], norm(c.first)) << px;
      EXPECT_EQ(floats.floats()[2 * px + 1], norm(c.second)) << px;
    }
  }
}

// ---------------------------------------------------------------------------
// Staging

struct StagingCase {
  const char* name;
  GLPixelStage stage;
  uint32_t destType;
  // Floats read and bytes written per pixel. The four RGBA rows share one stage, so there the
  // count has to follow from destType.
  int valuesPerPixel;
  bool isSigned;
};

const StagingCase kStagingCases[] = {
    {"RGBA DXT1", __glSpanPackBlockRGBA, kDXT1, 3, false},
    {"RGBA DXT1A", __glSpanPackBlockRGBA, kDXT1A, 4, false},
    {"RGBA DXT3", __glSpanPackBlockRGBA, kDXT3, 4, false},
    {"RGBA DXT5", __glSpanPackBlockRGBA, kDXT5, 4, false},
    {"One", __glSpanPackBlockOne, kRBlock, 1, false},
    {"OneAlt", __glSpanPackBlockOneAlt, kLBlock, 1, false},
    {"OneSigned", __glSpanPackBlockOneSigned, kRBlockSigned, 1, true},
    {"OneSignedAlt", __glSpanPackBlockOneSignedAlt, kLBlockSigned, 1, true},
    {"Two", __glSpanPackBlockTwo, kRGBlock, 2, false},
    {"TwoAlt", __glSpanPackBlockTwoAlt, kLABlock, 2, false},
    {"TwoSigned", __glSpanPackBlockTwoSigned, kRGBlockSigned, 2, true},
    {"TwoSignedAlt", __glSpanPackBlockTwoSignedAlt, kLABlockSigned, 2, true},
};

TEST_F(BlockStages, StagingConvertsSpanPixelsTimesItsValuesPerPixel) {
  // DXT1 staging writes three bytes a pixel, the other DXT layouts four.
  const float inf = std::numeric_limits<float>::infinity();
  // Unsigned results clamp to 0..1 and scale by 255; signed ones clamp to -1..1 and scale by 127,
  // so -128 is never produced. Halves round upwards: 0.5 x 127 = 63.5 gives 64 while -63.5 gives
  // -63, and 0.5 x 255 = 127.5 gives 128. NaN becomes 0 in both.
  const struct {
    float v;
    uint8_t u;
    int8_t s;
  } values[] = {
      {-2.0f, 0, -127}, {-1.0f, 0, -127}, {-0.5f, 0, -63}, {-0.0001f, 0, 0}, {0.0f, 0, 0},
      {0.2f, 51, 25},   {0.5f, 128, 64},  {1.0f, 255, 127}, {1.0001f, 255, 127},
      {inf, 255, 127},  {-inf, 0, -127},  {std::nanf(""), 0, 0},
  };
  constexpr int kValues = int(std::size(values));
  for (const StagingCase& c : kStagingCases) {
    // Width 3 is already enough for a one-value stage to meet each of the twelve inputs once: 4 x
    // 3 x 1 = 12.
    for (int32_t width : {0, 3, 7}) {
      SCOPED_TRACE(testing::Message() << c.name << " width " << width);
      blockRow(width);
      pipe()->destType = c.destType;
      const size_t count = size_t(4 * width * c.valuesPerPixel);
      std::vector<float> in(count);
      // Repeats the input list over the whole span; the checks below use the same modulo to find
      // the expected byte.
      for (size_t i = 0; i < count; ++i) in[i] = values[i % kValues].v;
      Guarded out(count);
      run(c.stage, in.data(), out.bytes());
      EXPECT_TRUE(out.guardIntact());
      for (size_t i = 0; i < count; ++i) {
        if (c.isSigned)
          ASSERT_EQ(int8_t(out.bytes()[i]), values[i % kValues].s) << in[i];
        else
          ASSERT_EQ(out.bytes()[i], values[i % kValues].u) << in[i];
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Encode

struct EncodeCase {
  const char* name;
  GLPixelStage stage;
  Encoder encode;
  int pixelBytes;
  int blockBytes;
  // Tells which width the stage hands to the encoder for a partial block. It differs between
  // twins: LBlock passes the real width while RBlock passes 4, so their encode stages can't stand
  // in for each other.
  bool partialTakesRealWidth;  // else the partial block is encoded with width 4
};

const EncodeCase kEncodeCases[] = {
    {"DXT1", __glSpanEncode_DXT1, __glEncodeBlock_DXT1, 3, 8, false},
    {"DXT1A", __glSpanEncode_DXT1A, __glEncodeBlock_DXT1A, 4, 8, true},
    {"DXT3", __glSpanEncode_DXT3, __glEncodeBlock_DXT3, 4, 16, true},
    {"DXT5", __glSpanEncode_DXT5, __glEncodeBlock_DXT5, 4, 16, false},
    {"LBlock", __glSpanEncode_LBlock, __glEncodeBlock_LBlock, 1, 8, true},
    {"LBlockSigned", __glSpanEncode_LBlockSigned, encodeSigned<__glEncodeBlock_LBlockSigned>, 1, 8,
     true},
    {"LABlock", __glSpanEncode_LABlock, __glEncodeBlock_LABlock, 2, 16, true},
    {"LABlockSigned", __glSpanEncode_LABlockSigned, encodeSigned<__glEncodeBlock_LABlockSigned>, 2,
     16, true},
    {"RBlock", __glSpanEncode_RBlock, __glEncodeBlock_RBlock, 1, 8, false},
    {"RBlockSigned", __glSpanEncode_RBlockSigned, encodeSigned<__glEncodeBlock_RBlockSigned>, 1, 8,
     false},
    {"RGBlock", __glSpanEncode_RGBlock, __glEncodeBlock_RGBlock, 2, 16, false},
    {"RGBlockSigned", __glSpanEncode_RGBlockSigned, encodeSigned<__glEncodeBlock_RGBlockSigned>, 2,
     16, false},
};

TEST_F(BlockStages, EncodeCutsFourRowsIntoBlocksRepeatingTheLastColumns) {
  // The span columns each block takes, position by position.
  const struct {
    // blocks[b][j] is the span column that fills column j of block b. Missing columns repeat the
    // partial block from its own start: width 7 fills its second block with 4, 5, 6 and then 4
    // again, not 6.
    int32_t width;
    std::vector<std::vector<int>> blocks;
  } rows[] = {
      {0, {}},
      {4, {{0, 1, 2, 3}}},
      {6, {{0, 1, 2, 3}, {4, 5, 4, 5}}},
      {3, {{0, 1, 2, 0}}},
      {5, {{0, 1, 2, 3}, {4, 4, 4, 4}}},
      {7, {{0, 1, 2, 3}, {4, 5, 6, 4}}},
      {8, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
  };
  std::mt19937 rng(114);
  for (const EncodeCase& c : kEncodeCases) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << c.name << " width " << row.width);
      blockRow(row.width);
      const size_t p = size_t(c.pixelBytes);
      std::vector<uint8_t> in = randomBytes(rng, 4 * size_t(row.width) * p);
      // One encoded block per listed entry, so width 0 leaves nothing but the guard.
      Guarded out(row.blocks.size() * c.blockBytes);
      run(c.stage, row.width ? in.data() : nullptr, out.bytes());
      EXPECT_TRUE(out.guardIntact());
      for (size_t b = 0; b < row.blocks.size(); ++b) {
        uint8_t grid[64];
        // Gathers the 4x4 grid that the stage should have built, taking the same four columns from
        // each of the four rows.
        for (int r = 0; r < 4; ++r)
          for (int j = 0; j < 4; ++j)
            std::memcpy(grid + (4 * r + j) * p,
                        in.data() + (size_t(r) * row.width + row.blocks[b][j]) * p, p);
        // Real columns in this block. At width 7, block 1 has 7 - 4 = 3 left and takes 7 % 4 = 3;
        // at width 8 it has 4 left and counts as full.
        const int real = row.width - 4 * int(b) < 4 ? row.width % 4 : 4;
        // Sized for the largest block; for 8-byte layouts only the first half is filled and
        // compared.
        uint8_t want[16];
        c.encode(c.partialTakesRealWidth ? real : 4, 4, grid, want);
        ASSERT_EQ(std::memcmp(out.bytes() + b * c.blockBytes, want, c.blockBytes), 0)
            << "block " << b;
      }
    }
  }
}

// The twins are told apart here by address. A linker that folds functions with identical bodies
// could give both the same one, and this test would then fail.
TEST_F(BlockStages, TwinStagesAreDistinctFunctions) {
  const std::pair<GLPixelStage, GLPixelStage> twins[] = {
      {__glSpanDecode_LBlock, __glSpanDecode_RBlock},
      {__glSpanDecode_LBlockSigned, __glSpanDecode_RBlockSigned},
      {__glSpanDecode_LABlock, __glSpanDecode_RGBlock},
      {__glSpanDecode_LABlockSigned, __glSpanDecode_RGBlockSigned},
      {__glSpanUnpackNorm_LBlock, __glSpanUnpackNorm_RBlock},
      {__glSpanUnpackNorm_LBlockSigned, __glSpanUnpackNorm_RBlockSigned},
      {__glSpanPackBlockOne, __glSpanPackBlockOneAlt},
      {__glSpanPackBlockOneSigned, __glSpanPackBlockOneSignedAlt},
      {__glSpanPackBlockTwo, __glSpanPackBlockTwoAlt},
      {__glSpanPackBlockTwoSigned, __glSpanPackBlockTwoSignedAlt},
  };
  for (const auto& [a, b] : twins)
    EXPECT_NE(reinterpret_cast<void*>(a), reinterpret_cast<void*>(b));
}

// ---------------------------------------------------------------------------
// Round trips: float image -> staging -> encode -> decode -> normalise

struct Layout {
  // One row per layout with the four stages that belong together. They have to agree on type,
  // channel count and block size, because each one reads what the one before it wrote.
  const char* name;
  uint32_t type;
  int channels;  // bytes a pixel
  bool isSigned;
  bool dxt;
  int blockBytes;
  GLPixelStage stage, encode, decode, normalise;
};

const Layout kLayouts[] = {
    {"DXT1", kDXT1, 3, false, true, 8, __glSpanPackBlockRGBA, __glSpanEncode_DXT1,
     __glSpanDecode_DXT1, __glSpanUnpackNorm_DXT},
    {"DXT1A", kDXT1A, 4, false, true, 8, __glSpanPackBlockRGBA, __glSpanEncode_DXT1A,
     __glSpanDecode_DXT1A, __glSpanUnpackNorm_DXT},
    {"DXT3", kDXT3, 4, false, true, 16, __glSpanPackBlockRGBA, __glSpanEncode_DXT3,
     __glSpanDecode_DXT3, __glSpanUnpackNorm_DXT},
    {"DXT5", kDXT5, 4, false, true, 16, __glSpanPackBlockRGBA, __glSpanEncode_DXT5,
     __glSpanDecode_DXT5, __glSpanUnpackNorm_DXT},
    {"LBlock", kLBlock, 1, false, false, 8, __glSpanPackBlockOneAlt, __glSpanEncode_LBlock,
     __glSpanDecode_LBlock, __glSpanUnpackNorm_LBlock},
    {"LBlockSigned", kLBlockSigned, 1, true, false, 8, __glSpanPackBlockOneSignedAlt,
     __glSpanEncode_LBlockSigned, __glSpanDecode_LBlockSigned, __glSpanUnpackNorm_LBlockSigned},
    {"LABlock", kLABlock, 2, false, false, 16, __glSpanPackBlockTwoAlt, __glSpanEncode_LABlock,
     __glSpanDecode_LABlock, __glSpanUnpackNorm_LBlock},
    {"LABlockSigned", kLABlockSigned, 2, true, false, 16, __glSpanPackBlockTwoSignedAlt,
     __glSpanEncode_LABlockSigned, __glSpanDecode_LABlockSigned, __glSpanUnpackNorm_LBlockSigned},
    {"RBlock", kRBlock, 1, false, false, 8, __glSpanPackBlockOne, __glSpanEncode_RBlock,
     __glSpanDecode_RBlock, __glSpanUnpackNorm_RBlock},
    {"RBlockSigned", kRBlockSigned, 1, true, false, 8, __glSpanPackBlockOneSigned,
     __glSpanEncode_RBlockSigned, __glSpanDecode_RBlockSigned, __glSpanUnpackNorm_RBlockSigned},
    {"RGBlock", kRGBlock, 2, false, false, 16, __glSpanPackBlockTwo, __glSpanEncode_RGBlock,
     __glSpanDecode_RGBlock, __glSpanUnpackNorm_RBlock},
    {"RGBlockSigned", kRGBlockSigned, 2, true, false, 16, __glSpanPackBlockTwoSigned,
     __glSpanEncode_RGBlockSigned, __glSpanDecode_RGBlockSigned, __glSpanUnpackNorm_RBlockSigned},
};

// The float a stored byte stands for.
float toFloat(const Layout& l, int v) {
  // For unsigned layouts v is a table index and must lie in 0..255. For signed ones -128 and -127
  // both give -1.
  return l.isSigned ? std::max(-1.0f, float(v) / 127.0f) : __glUByteToFloat[v];
}

// The four stages over an image of `width` x 4 pixels of `values` (bytes,
// or signed bytes in the signed layouts); gives the decoded bytes and checks
// the floats stand for them.
std::vector<int> roundTrip(GLContext* gc, GLPixelPipeline* pipe, const Layout& l, int32_t width,
                           const std::vector<int>& values) {
  pipe->width = width;
  pipe->spanPixels = 4 * width;
  // Staging works from destType and normalising from sourceType, so both carry the layout's type
  // for the whole trip.
  pipe->sourceType = pipe->destType = l.type;
  const size_t count = values.size();
  std::vector<float> image(count);
  for (size_t i = 0; i < count; ++i) image[i] = toFloat(l, values[i]);
  const size_t blocks = size_t(width + 3) / 4;
  Guarded staged(count), encoded(blocks * l.blockBytes), decoded(count),
      floats(count * sizeof(float));
  l.stage(gc, pipe, image.data(), staged.bytes());
  // The copy drops the guard, so the next stage gets a buffer that ends with its last valid byte.
  // Reading further leaves the allocation instead of quietly picking up poison. The same is done
  // between the later stages.
  std::vector<uint8_t> stagedExact(staged.bytes(), staged.bytes() + count);
  l.encode(gc, pipe, stagedExact.data(), encoded.bytes());
  std::vector<uint8_t> encodedExact(encoded.bytes(), encoded.bytes() + blocks * l.blockBytes);
  l.decode(gc, pipe, encodedExact.data(), decoded.bytes());
  std::vector<uint8_t> decodedExact(decoded.bytes(), decoded.bytes() + count);
  l.normalise(gc, pipe, decodedExact.data(), floats.bytes());
  EXPECT_TRUE(staged.guardIntact() && encoded.guardIntact() && decoded.guardIntact() &&
              floats.guardIntact());
  std::vector<int> out(count);
  for (size_t i = 0; i < count; ++i) {
    // Staging has to undo toFloat exactly, so any loss seen by the callers comes from the codec
    // and not from the float conversion.
    EXPECT_EQ(l.isSigned ? int(int8_t(stagedExact[i])) : int(stagedExact[i]), values[i])
        << "staged " << i;
    out[i] = l.isSigned ? int(int8_t(decodedExact[i])) : int(decodedExact[i]);
    EXPECT_EQ(floats.floats()[i], toFloat(l, out[i])) << "normalised " << i;
  }
  return out;
}

// Scale factors for the colour differences, adding up to 1. An error in the middle channel counts
// most, one in the last channel least.
constexpr double kWeights[3] = {0.309, 0.609, 0.082};

// Returns the square of the distance, so callers take the root before comparing. Only the first
// three channels are read; alpha is checked separately.
double weightedDistance(const int* a, const int* b) {
  double e = 0;
  for (int ch = 0; ch < 3; ++ch) {
    double d = (a[ch] - b[ch]) * kWeights[ch];
    e += d * d;
  }
  return e;
}

// The codecs' bound on one block of texels: no texel is further from its
// value than the square root of 16 times the worst texel error of the
// bounding-box encoding, plus one step of endpoint rounding. `texels` are
// the block's real texels; `ch` the channel to look at.
double channelBound(const std::vector<const int*>& texels, int ch) {
  // The factor 16 comes from summing over the block: if the total squared error is no more than
  // that of the box encoding, it is at most 16 x worst, and no single texel can exceed the total.
  // Values must lie in 0..255, as the starting lo and hi assume.
  int lo = 255, hi = 0;
  for (const int* t : texels) lo = std::min(lo, t[ch]), hi = std::max(hi, t[ch]);
  int palette[8] = {hi, lo};
  // Six steps between the ends, with + 3 rounding to the nearest: hi 100 and lo 30 give (600 + 30
  // + 3) / 7 = 90 for k = 1.
  for (int k = 1; k <= 6; ++k) palette[1 + k] = ((7 - k) * hi + k * lo + 3) / 7;
  double worst = 0;
  for (const int* t : texels) {
    double best = 1e30;
    // In a flat block all entries equal hi, so one is enough. The error is then 0 and the bound is
    // just the one rounding step.
    for (int k = 0; k < (hi > lo ? 8 : 1); ++k) {
      const double d = t[ch] - palette[k];
      best = std::min(best, d * d);
    }
    worst = std::max(worst, best);
  }
  return std::sqrt(16.0 * worst) + 1.0;
}

// Same reasoning as channelBound, but with the three channels taken together: the palette runs
// between the corners of the colour box, and distances are weighted.
double colorBound(const std::vector<const int*>& texels) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (const int* t : texels)
    for (int ch = 0; ch < 3; ++ch) {
      lo[ch] = std::min(lo[ch], t[ch]);
      hi[ch] = std::max(hi[ch], t[ch]);
    }
  const int tops[3] = {31, 63, 31}, bits[3] = {5, 6, 5};
  int c0[3], c1[3], palette[4][3];
  for (int ch = 0; ch < 3; ++ch) {
    // Rounds each corner to its 5- or 6-bit code: 200 in five bits gives (200 x 31 + 127) / 255 =
    // 24.
    const int q0 = (hi[ch] * tops[ch] + 127) / 255, q1 = (lo[ch] * tops[ch] + 127) / 255;
    // Widens the code to a byte by repeating its top bits below: the 5-bit code 24 becomes 192 | 6
    // = 198.
    c0[ch] = q0 << (8 - bits[ch]) | q0 >> (2 * bits[ch] - 8);
    c1[ch] = q1 << (8 - bits[ch]) | q1 >> (2 * bits[ch] - 8);
    palette[0][ch] = c0[ch];
    palette[1][ch] = c1[ch];
    // The two inner colours lie at one and two thirds between the ends, rounded to the nearest.
    palette[2][ch] = (2 * c0[ch] + c1[ch] + 1) / 3;
    palette[3][ch] = (c0[ch] + 2 * c1[ch] + 1) / 3;
  }
  double worst = 0;
  for (const int* t : texels) {
    double best = 1e30;
    for (const auto& p : palette) best = std::min(best, weightedDistance(t, p));
    worst = std::max(worst, best);
  }
  // One endpoint code is worth about 8 in five bits and 4 in six. Weighted, this adds roughly 3.5
  // to the bound, even for a flat block.
  const int step[3] = {8, 4, 8}, zero[3] = {0, 0, 0};
  return std::sqrt(16.0 * worst) + std::sqrt(weightedDistance(step, zero));
}

// A smooth image with a little noise per channel, in the layout's range.
std::vector<int> gradientImage(std::mt19937& rng, const Layout& l, int32_t width) {
  std::vector<int> v(size_t(4 * width * l.channels));
  // The signed range stops at -127, as roundTrip requires.
  const int lo = l.isSigned ? -127 : 0, hi = l.isSigned ? 127 : 255;
  for (int ch = 0; ch < l.channels; ++ch) {
    // Slopes run from -20 to 20 per pixel. Base and slopes can leave the range together, so the
    // clamp below is what keeps the values valid and also yields some flat saturated areas.
    const int base = lo + int(rng() % 256), sx = int(rng() % 41) - 20, sy = int(rng() % 41) - 20;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x)
        v[(size_t(y) * width + x) * l.channels + ch] =
            std::clamp(base + sx * x + sy * y + int(rng() % 7) - 3, lo, hi);
  }
  if (l.type == kDXT1A)  // opaque: the one-bit alpha is checked on its own
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
  return v;
}

TEST_F(BlockStages, FloatImagesComeBackWithinTheCodecBound) {
  // Width 6: a full and a partial block per row.
  std::mt19937 rng(1314);
  constexpr int32_t kWidth = 6;
  for (const Layout& l : kLayouts) {
    for (int image = 0; image < 40; ++image) {
      SCOPED_TRACE(testing::Message() << l.name << " image " << image);
      const std::vector<int> values = gradientImage(rng, l, kWidth);
      const std::vector<int> got = roundTrip(gc(), pipe(), l, kWidth, values);
      // Unsigned views of both for the bounds (-128 decodes where -127 was).
      auto unsignedView = [&](const std::vector<int>& v) {
        // Maps signed values to 1..255, as channelBound starts its search from 255 and 0. Both
        // -128 and -127 become 1, so that pair counts as no error.
        std::vector<int> u(v);
        if (l.isSigned)
          for (int& x : u) x = std::max(x, -127) + 128;
        return u;
      };
      const std::vector<int> want = unsignedView(values), have = unsignedView(got);
      for (int b = 0; b < 2; ++b) {
        std::vector<const int*> texels;
        // Offset of each texel's first channel, kept so that the original and the decoded image
        // can be read at the same place.
        std::vector<size_t> at;
        for (int y = 0; y < 4; ++y)
          for (int x = 4 * b; x < std::min(4 * b + 4, kWidth); ++x) {
            at.push_back((size_t(y) * kWidth + x) * l.channels);
            // Points into `want`, which has to stay unchanged while `texels` is in use.
            texels.push_back(want.data() + at.back());
          }
        if (l.dxt) {
          const double bound = colorBound(texels);
          for (size_t t = 0; t < at.size(); ++t)
            ASSERT_LE(std::sqrt(weightedDistance(want.data() + at[t], have.data() + at[t])), bound)
                << "block " << b << " texel " << t;
          if (l.channels == 4)
            for (size_t t = 0; t < at.size(); ++t) {
              const int a = want[at[t] + 3], a2 = have[at[t] + 3];
              // DXT5 alpha is held to the eight-value bound. DXT3 alpha is coarser: 255 comes back
              // as 240, already 15 off. DXT1A must match exactly, because gradientImage made it
              // all opaque.
              const double alphaBound = l.type == kDXT5 ? channelBound(texels, 3)
                                        : l.type == kDXT3 ? 23.0  // nibble x 16
                                                          : 0.0;
              ASSERT_LE(std::abs(a - a2), alphaBound) << "alpha, block " << b << " texel " << t;
            }
        } else {
          for (int ch = 0; ch < l.channels; ++ch) {
            // Signed layouts are allowed three steps more, so a flat signed block may be off by 4
            // where an unsigned one may be off by 1.
            const double bound = channelBound(texels, ch) + (l.isSigned ? 3.0 : 0.0);
            for (size_t t = 0; t < at.size(); ++t)
              ASSERT_LE(std::abs(want[at[t] + ch] - have[at[t] + ch]), bound)
                  << "channel " << ch << " block " << b << " texel " << t;
          }
        }
      }
    }
  }
}

// A byte that a 5- or 6-bit code stands for exactly, in the encoder's bit
// replication and in the decoder's rounded code x 255 / (2^bits - 1) alike
// (the two differ by one for a few codes, which are drawn again).
int exactColorByte(std::mt19937& rng, int bits) {
  const int top = (1 << bits) - 1;
  for (;;) {
    const int q = int(rng()) & top;
    const int replicated = q << (8 - bits) | q >> (2 * bits - 8);
    if (replicated == int(float(q) * 255.0f / float(top) + 0.5f)) return replicated;
  }
}

TEST_F(BlockStages, ExactImagesComeBackExactly) {
  // DXT: two colours exact in 5:6:5; the channel layouts: the two ends of
  // their range, which the eight-value palette holds exactly. Width 6 puts
  // both in the partial block as well.
  std::mt19937 rng(565);
  constexpr int32_t kWidth = 6;
  for (const Layout& l : kLayouts) {
    for (int image = 0; image < 20; ++image) {
      SCOPED_TRACE(testing::Message() << l.name << " image " << image);
      int colors[2][4];
      for (auto& c : colors) {
        for (int ch = 0; ch < 3; ++ch) c[ch] = exactColorByte(rng, ch == 1 ? 6 : 5);
        // Alpha stays opaque, so the same colours serve layouts with and without it.
        c[3] = 255;
      }
      const int ends[2] = {l.isSigned ? -127 : 0, l.isSigned ? 127 : 255};
      std::vector<int> values(size_t(4 * kWidth * l.channels));
      for (int t = 0; t < 4 * kWidth; ++t) {
        // The first two pixels are fixed to one value each, so block 0 is sure to contain both;
        // the rest are picked at random.
        const int which = t < 2 ? t : int(rng() % 2);
        for (int ch = 0; ch < l.channels; ++ch)
          values[size_t(t) * l.channels + ch] = l.dxt ? colors[which][ch] : ends[which];
      }
      std::vector<int> got = roundTrip(gc(), pipe(), l, kWidth, values);
      // This loss is expected: 240 is the top nibble times 16. Once checked it is set back to 255,
      // so the comparison below can ask for full equality.
      if (l.type == kDXT3)
        for (size_t i = 3; i < got.size(); i += 4) {
          ASSERT_EQ(got[i], 240) << "alpha 255 stores nibble 15";
          got[i] = 255;
        }
      if (l.isSigned)
        for (int& v : got) v = std::max(v, -127);  // -1.0 decodes to -128
      ASSERT_EQ(got, values);
    }
  }
}

}  // namespace
