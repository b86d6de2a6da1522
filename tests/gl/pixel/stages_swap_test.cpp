// Byte-swap, column-step, row-gather and GL_BITMAP stages: byte orders,
// stepped pixels, gathered rows and the bits packed and unpacked at each bit
// offset in both bit orders. Inputs are exactly as large as the count needs;
// outputs carry poisoned bytes past it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "pixel/stages_swap.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// The same byte fills the whole output buffer before a stage runs, so it marks both bytes written
// past the count and bytes left unwritten inside it.
constexpr uint8_t kPoison = 0xA5;

// Runs a stage over `in` into an output of `outBytes` followed by eight
// poisoned bytes, checks they survive and gives the output.
std::vector<uint8_t> run(GLPixelStage stage, BareContext& bare, const std::vector<uint8_t>& in,
                         size_t outBytes, std::vector<uint8_t> initial = {}) {
  // The part inside outBytes starts poisoned as well, so a byte the stage skips reads back as 0xA5
  // and breaks the caller's comparison.
  std::vector<uint8_t> out(outBytes + 8, kPoison);
  // Stages that merge into existing bytes, such as the bitmap pack, need known contents to start
  // from. Keep `initial` within outBytes, because a longer one overwrites the poison and fails the
  // tail check.
  for (size_t i = 0; i < initial.size(); ++i) out[i] = initial[i];
  // The input has no guard bytes: a read past its end leaves the vector's allocation and shows up
  // only under a memory checker.
  stage(bare.gc(), bare.pipe(), in.data(), out.data());
  // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
  // void.
  for (size_t i = outBytes; i < out.size(); ++i) EXPECT_EQ(out[i], kPoison) << "byte " << i;
  out.resize(outBytes);
  return out;
}

TEST(PixelSwapStages, SwapsReverseTheBytesOfEachElementOfTheSide) {
  struct Case {
    const char* name;
    GLPixelStage stage;
    bool dest;
    std::vector<uint8_t> expect;
  } cases[] = {
      {"Swap2", __glSpanSwap2, false, {2, 1, 4, 3, 6, 5, 8, 7}},
      {"Swap4", __glSpanSwap4, false, {4, 3, 2, 1, 8, 7, 6, 5}},
      {"Swap2Dest", __glSpanSwap2Dest, true, {2, 1, 4, 3, 6, 5, 8, 7}},
      {"Swap4Dest", __glSpanSwap4Dest, true, {4, 3, 2, 1, 8, 7, 6, 5}},
  };
  for (const Case& c : cases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    // Two pixels of 4 bytes make 8 bytes: four elements for the 2-byte swaps, two for the 4-byte
    // ones. A stage that took its size from the other side would go for 2 x 16 = 32 bytes and run
    // into the poisoned tail.
    p->spanPixels = 2;
    // Only the side the stage belongs to gives the pixel size.
    (c.dest ? p->dest : p->source).pixelSize = 4;
    (c.dest ? p->source : p->dest).pixelSize = 16;
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(run(c.stage, bare, in, 8), c.expect) << c.name;
  }
}

TEST(PixelSwapStages, StepStagesTakeTheSourcePixelsTheRunsReach) {
  struct Case {
    const char* name;
    GLPixelStage stage;
    int elementBytes;
    bool swap;
  } cases[] = {
      {"Swap2Step", __glSpanSwap2Step, 2, true},
      {"Swap4Step", __glSpanSwap4Step, 4, true},
      {"StepCopy2", __glSpanStepCopy2, 2, false},
      {"StepCopy4Elem", __glSpanStepCopy4Elem, 4, false},
  };
  for (const Case& c : cases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    // Output and source counts differ on purpose: spanPixels counts the pixels written, width
    // those that may be read.
    p->spanPixels = 3;  // output pixels
    p->width = 5;       // source pixels
    p->source.components = 2;
    p->source.pixelSize = 2 * c.elementBytes;
    // Each run says how far the source moves after an output pixel, so runs of 2 take pixels 0, 2
    // and 4. The run after the last output pixel would lead to pixel 6, outside the row, so
    // nothing may be read after that step.
    for (int i = 0; i < 3; ++i) p->zoomRuns[i] = 2;
    const int pixelBytes = 2 * c.elementBytes;
    // Source pixels 0 to 4: the last one read is pixel 4.
    std::vector<uint8_t> in(5 * size_t(pixelBytes));
    // Every byte holds its own index (at most 40 bytes, so no value repeats), and a mismatch shows
    // which source byte was taken instead.
    for (size_t b = 0; b < in.size(); ++b) in[b] = uint8_t(b);
    const std::vector<uint8_t> out = run(c.stage, bare, in, 3 * size_t(pixelBytes));
    for (int i = 0; i < 3; ++i)
      for (int e = 0; e < 2; ++e)
        for (int b = 0; b < c.elementBytes; ++b) {
          // The swap mirrors bytes within one element and leaves the element order alone. For
          // Swap2Step, byte 0 of element 1 in output pixel 1 is out[6] and comes from in[8 + 2 +
          // 1], byte 11.
          const int from = c.swap ? c.elementBytes - 1 - b : b;
          EXPECT_EQ(out[size_t(i * pixelBytes + e * c.elementBytes + b)],
                    in[size_t(2 * i * pixelBytes + e * c.elementBytes + from)])
              << c.name << " pixel " << i;
        }
  }
}

TEST(PixelSwapStages, StepStagesNeverMoveBackwards) {
  // A run below 1 advances by one pixel; the source is read in order.
  BareContext bare;
  GLPixelPipeline* p = bare.pipe();
  p->spanPixels = 3;
  // The width equals the output count, so a step longer than one pixel would read past the six
  // input bytes.
  p->width = 3;
  p->source.components = 1;
  p->source.pixelSize = 2;
  // Both a negative run and a zero run count as 1, giving pixels 0, 1 and 2. The third run is left
  // alone because it would only apply after the last output pixel.
  p->zoomRuns[0] = -5;
  p->zoomRuns[1] = 0;
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(run(__glSpanStepCopy2, bare, in, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(PixelSwapStages, BlockRowsGatherFourRowsOfTheWidth) {
  BareContext bare;
  GLPixelPipeline* p = bare.pipe();
  p->width = 2;
  p->source.pixelSize = 3;
  p->source.rowStride = 10;
  // Three full strides plus the 6 bytes used in the last row: reading a whole stride for the
  // fourth row would leave the buffer.
  std::vector<uint8_t> in(3 * 10 + 6);
  for (size_t b = 0; b < in.size(); ++b) in[b] = uint8_t(b);
  std::vector<uint8_t> expect;
  // Row r starts at byte r * 10 and gives 2 pixels x 3 bytes, so bytes 0-5, 10-15, 20-25 and 30-35
  // land next to each other without the 4 bytes of row padding.
  for (int r = 0; r < 4; ++r)
    for (int b = 0; b < 6; ++b) expect.push_back(uint8_t(r * 10 + b));
  EXPECT_EQ(run(__glSpanCopyBlockRows, bare, in, 24), expect);
}

TEST(PixelSwapStages, SwapAndStepMembersAreDistinctFunctions) {
  // The members of a pair differ only in the side that gives the size or in whether they swap. Two
  // names bound to one function, or folded into one by the linker, would compare equal here.
  const std::pair<GLPixelStage, GLPixelStage> twins[] = {
      {__glSpanSwap2, __glSpanSwap2Dest},
      {__glSpanSwap4, __glSpanSwap4Dest},
      {__glSpanSwap2Step, __glSpanStepCopy2},
      {__glSpanSwap4Step, __glSpanStepCopy4Elem},
  };
  for (const auto& t : twins) EXPECT_NE(t.first, t.second);
}

// ---- GL_BITMAP packing ----

std::vector<uint8_t> floatBytes(const std::vector<float>& v) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(v.data());
  return std::vector<uint8_t>(b, b + v.size() * sizeof(float));
}

// A value becomes an integer by truncation and its lowest bit is stored. So 1.9 gives 1, 2.0 gives
// 0 and -1.0 gives 1, while NaN gives 0; the row of five mixed values therefore packs as 1000
// 1000, or 0x88.
TEST(PixelBitmapStages, PackWritesBitsFromTheOffsetAndKeepsTheOthers) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    // Counted in the byte's bit order: offset 2 is bit 5 when the most significant bit comes first
    // and bit 2 otherwise. Packing 1, 0, 1 at offset 2 MSB first touches bits 5, 4 and 3, so 0xFF
    // loses only bit 4 and becomes 0xEF.
    int32_t offset;
    bool lsbFirst;
    std::vector<float> values;
    // Both have the same length: `before` seeds the output and the size of `after` sets how many
    // bytes are checked ahead of the poison.
    std::vector<uint8_t> before, after;
  } cases[] = {
      {"offset 2 MSB first into 0xFF", 2, false, {1, 0, 1}, {0xFF}, {0xEF}},
      {"nine values keep bits 0-6 of the second byte", 0, false, {1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0x00, 0x55}, {0xFF, 0xD5}},
      {"2.0 packs as 0 and 3.0 as 1", 0, false, {2.0f, 3.0f}, {0x00}, {0x40}},
      {"negative, large and NaN values", 0, false, {-1.0f, -2.0f, 3e9f, nan, 1.9f}, {0x00},
       {0x88}},
      {"offset 2 LSB first", 2, true, {1, 0, 1}, {0x00}, {0x14}},
      {"offset 5 MSB first crosses a byte", 5, false, {1, 1, 1, 1, 1}, {0x00, 0x00},
       {0x07, 0xC0}},
      {"offset 6 LSB first crosses a byte", 6, true, {1, 0, 1, 1}, {0x00, 0xF0}, {0x40, 0xF3}},
      {"offset 3 with whole bytes after", 3, false,
       {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0xE0, 0xFF, 0x00}, {0xFF, 0x00, 0x80}},
      {"fewer values than the first byte's bits", 1, true, {1, 1}, {0x81}, {0x87}},
  };
  for (const Case& c : cases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    p->spanPixels = int32_t(c.values.size());
    p->dest.bitOffset = c.offset;
    p->destLsbFirst = c.lsbFirst;
    EXPECT_EQ(run(__glSpanPackBitmap, bare, floatBytes(c.values), c.after.size(), c.before),
              c.after)
        << c.what;
  }
}

// ---- GL_BITMAP unpacking ----

std::vector<float> unpack(BareContext& bare, GLPixelStage stage,
                          const std::vector<uint8_t>& bytes, size_t values) {
  const std::vector<uint8_t> out = run(stage, bare, bytes, values * sizeof(float));
  std::vector<float> v(values);
  // Copied bytewise, so the floats are read from real float storage and not through a cast pointer
  // into a byte vector.
  std::memcpy(v.data(), out.data(), out.size());
  return v;
}

// 0xA5 reads the same from either end, so the two eight-pixel rows check how many bytes are read,
// while the other rows tell the bit orders apart.
TEST(PixelBitmapStages, UnpackReadsFromTheOffsetInTheSourceBitOrder) {
  struct Case {
    const char* what;
    int32_t offset;
    bool lsbFirst;
    int32_t pixels;
    // The length is (offset + pixels + 7) / 8: offset 5 with 12 pixels needs 17 bits, hence three
    // bytes, the first giving 3 pixels, the second 8 and the third 1.
    std::vector<uint8_t> bytes;  // exactly the bytes the pixels cover
    std::vector<float> values;
  } cases[] = {
      {"offset 3 MSB first: bits 4, 3, 2, 1", 3, false, 4, {0x0A}, {0, 1, 0, 1}},
      {"offset 6 LSB first: bits 6, 7, then 0, 1", 6, true, 4, {0x40, 0x02}, {1, 0, 0, 1}},
      {"eight pixels read exactly one byte", 0, false, 8, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1}},
      {"eight pixels LSB first", 0, true, 8, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1}},
      {"whole bytes then a partial one", 0, true, 11, {0x01, 0x06},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"offset 5 across three bytes MSB first", 5, false, 12, {0x05, 0x80, 0x80},
       {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"fewer pixels than the first byte holds", 2, false, 3, {0x10}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    p->spanPixels = c.pixels;
    p->source.bitOffset = c.offset;
    p->sourceLsbFirst = c.lsbFirst;
    EXPECT_EQ(unpack(bare, __glSpanUnpackBitmap, c.bytes, size_t(c.pixels)), c.values)
        << c.what;
  }
}

TEST(PixelBitmapStages, StepUnpackAdvancesByTheZoomRuns) {
  struct Case {
    const char* what;
    int32_t offset;
    bool lsbFirst;
    std::vector<int16_t> runs;
    std::vector<uint8_t> bytes;
    std::vector<float> values;
  } cases[] = {
      // Pixels 0, 2, 4 of 0xA8 (1010 1000 MSB first): 1, 1, 1.
      {"runs of two take pixels 0, 2, 4", 0, false, {2, 2, 2}, {0xA8}, {1, 1, 1}},
      {"from offset 6 LSB first: pixels 6, 9, 12", 6, true, {3, 3, 3}, {0x40, 0x12},
       {1, 1, 1}},
      {"uneven runs MSB first: pixels 0, 1, 4", 0, false, {1, 3, 1}, {0x88}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    BareContext bare;
    GLPixelPipeline* p = bare.pipe();
    p->spanPixels = int32_t(c.values.size());
    // Pixels count from the bit offset, so two bytes at offset 6 hold 10 pixels. The case labels
    // count from the start of the byte instead: 6, 9 and 12 are pixels 0, 3 and 6 of this row.
    p->width = int32_t(8 * c.bytes.size()) - c.offset;  // the row's pixels
    p->source.bitOffset = c.offset;
    p->sourceLsbFirst = c.lsbFirst;
    for (size_t i = 0; i < c.runs.size(); ++i) p->zoomRuns[i] = c.runs[i];
    EXPECT_EQ(unpack(bare, __glSpanUnpackBitmapStep, c.bytes, c.values.size()), c.values)
        << c.what;
  }
}

TEST(PixelBitmapStages, PackThenUnpackGivesTheBitsBack) {
  // Lossless in both bit orders at every bit offset.
  const std::vector<float> bits = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1};
  for (int32_t offset = 0; offset < 8; ++offset)
    for (bool lsb : {false, true}) {
      BareContext bare;
      GLPixelPipeline* p = bare.pipe();
      p->spanPixels = int32_t(bits.size());
      p->dest.bitOffset = p->source.bitOffset = offset;
      p->destLsbFirst = p->sourceLsbFirst = lsb;
      // Rounded up to whole bytes: 13 bits at offset 3 end exactly on a byte and need 2, at offset
      // 4 they need 3.
      const size_t bytes = (size_t(offset) + bits.size() + 7) / 8;
      // No initial bytes are given, so the bits around the packed ones keep the 0xA5 poison, and
      // the unpack has to ignore them on both sides.
      const std::vector<uint8_t> packed = run(__glSpanPackBitmap, bare, floatBytes(bits), bytes);
      EXPECT_EQ(unpack(bare, __glSpanUnpackBitmap, packed, bits.size()), bits)
          << "offset " << offset << (lsb ? " LSB" : " MSB");
    }
}

}  // namespace
