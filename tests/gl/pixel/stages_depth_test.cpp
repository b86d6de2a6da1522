// Depth and stencil stages: the read-back surface readers, the framebuffer
// readers over a fake drawable's depth and stencil buffers, the depth and
// depth-stencil pack and unpack stages and the builder's capability tests.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "gl/context.h"
#include "gl/drawable.h"
#include "pixel/stages_depth.h"
#include "pixel/stages_pack.h"
#include "fragment_fake.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// Fills output buffers before a stage runs. It is non-zero, so the tests that expect zeros can
// tell a written zero from a byte the reader skipped.
constexpr uint8_t kPoison = 0xA5;

// A fake framebuffer of depth and stencil values, read and written through
// the descriptors' callbacks.
struct FakeBuffers {
  // The callbacks below index the arrays without a range check, so a test must keep x in 0-15 and
  // y in 0-3.
  static constexpr int32_t kWidth = 16;
  static constexpr int32_t kHeight = 4;
  uint32_t depth[kHeight][kWidth];
  uint32_t stencil[kHeight][kWidth];
};
// Global because the descriptor callbacks are plain functions with no user pointer.
// DepthStages::SetUp zeroes it before each test; DepthWriters leaves its contents alone.
FakeBuffers gFake;

// Returns the stored word as it is, row index first. The descriptor's mask and shifts are ignored
// here, so any scaling seen in a result comes from the stage under test.
uint32_t readDepth(GLContext*, const GLSwDepthBuffer*, int32_t x, int32_t y) {
  return gFake.depth[y][x];
}
uint32_t readStencil(GLContext*, const GLSwStencilBuffer*, int32_t x, int32_t y) {
  return gFake.stencil[y][x];
}

// A context whose draw and read drawables have a 24-bit depth buffer
// (fragment depth 2^24 - 1, nothing shifted) and an 8-bit stencil in bits
// 24-31 of a memory word.
class DepthStages : public ::testing::Test {
 protected:
  // Both drawables get identical descriptors, and some tests then alter just one of them. Those
  // tests also pin down which drawable a stage consults.
  void SetUp() override {
    memset(&gFake, 0, sizeof gFake);
    for (GLDrawable* d : {&draw_, &read_}) {
      memset(d, 0, sizeof *d);
      // The trailing null is the write callback, since the tests of this fixture only read;
      // DepthWriters fills the same position with writeDepth.
      d->sw.depthBuffer = {0xFFFFFF, 0, 0xFFFFFF, 0, 24, readDepth, nullptr};
      d->sw.stencilBuffer = {0xFF000000u, 24, readStencil, nullptr};
    }
    ctx_.gc()->drawDrawable = &draw_;
    ctx_.gc()->readDrawable = &read_;
  }
  // n pixels per span and per row.
  GLPixelPipeline* pipe(int32_t n) {
    // Sets the two counts and nothing else, so zoom runs, source position and surface keep
    // whatever the pipeline already holds.
    GLPixelPipeline* p = ctx_.pipe();
    p->width = n;
    p->spanPixels = n;
    return p;
  }
  // A read-back surface of exactly the given bytes, read from pixel x of row y.
  GLPixelPipeline* surface(std::vector<uint8_t>& bytes, int32_t n, int32_t stride, int32_t x,
                           int32_t y) {
    // The pipeline gets a bare pointer into `bytes`, so the vector must stay alive and must not be
    // resized until the reader has run.
    GLPixelPipeline* p = pipe(n);
    p->sourceSurface = bytes.data();
    p->source.rowStride = stride;
    // For x = 1 this stores 1.75, which truncates to pixel 1 but would round to pixel 2. A reader
    // that rounds therefore picks up the wrong values.
    p->sourceX = float(x) + 0.75f;  // integer parts only
    p->sourceY = float(y) + 0.5f;
    return p;
  }
  BareContext ctx_;
  GLDrawable draw_, read_;
};

// Copies the elements in host byte order, so T must be trivially copyable. The expected values
// assume a little-endian host: the word 0xFFFF0000 yields the 16-bit values 0, then 65535.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(T));
  memcpy(b.data(), v.data(), b.size());
  return b;
}

// An output span of `bytes` written bytes followed by poisoned ones.
struct Out {
  // Allocates 16 bytes beyond the span, all poisoned. A stage is handed data.data() and should
  // fill exactly the first `used` bytes.
  explicit Out(size_t bytes) : used(bytes), data(bytes + 16, kPoison) {}
  // The index counts elements of T, not pixels: in depth-stencil output pixel i has its depth at 2
  // * i and its stencil at 2 * i + 1. Copying with memcpy avoids alignment and aliasing trouble in
  // a byte buffer.
  template <typename T>
  T at(size_t i) const {
    T v;
    memcpy(&v, data.data() + i * sizeof(T), sizeof(T));
    return v;
  }
  // Looks just at the bytes after the span, to catch a stage that writes too many pixels; the span
  // itself is left to the value comparisons.
  bool tailIntact() const {
    for (size_t i = used; i < data.size(); ++i)
      if (data[i] != kPoison) return false;
    return true;
  }
  size_t used;
  std::vector<uint8_t> data;
};

// ---- read-back surface readers ----

struct MemReaderCase {
  const char* name;
  GLPixelSourceReader reader;
  std::vector<uint32_t> words;  // one surface row, 32-bit words
  int32_t pixels;
  // Also the size of the gap left before the first pixel, because each case starts reading at
  // pixel 1 of its row.
  int32_t pixelBytes;           // bytes of one surface pixel
  int32_t outFloats;            // floats (or words) written per pixel
  std::vector<float> expect;    // as floats; integer outputs compared as words
  // Selects comparison as 32-bit words. The expected words are still stored as floats, which is
  // exact only up to 24 significant bits: 0xFFFFFF00 survives the trip, 0xFFFFFFFF would not.
  bool wordsOut;
};

TEST_F(DepthStages, ReadBackSurfaceReadersConvertEachLayout) {
  // EXPECT_EQ wants the same bits, so the expectation repeats the arithmetic: 16-bit depths
  // multiply by a float reciprocal, while the 24-bit value below divides in double and narrows
  // once. Swapping the two forms could change the last bit.
  const float half16 = float(32768) * float(1.0 / 65535.0);
  const float mid24 = float(double(0x800000) / 16777215.0);
  uint32_t quarter;
  memcpy(&quarter, "\x00\x00\x80\x3e", 4);  // 0.25f
  // Unused bits are set on purpose: 0xABFFFFFF must read as 1.0 with its top byte ignored. Stencil
  // bytes come out lowest first, so 0x00C8FF07 gives 7, 255, 200, 0. The float stencil is scaled
  // by 255, so 0.25 becomes 63.75.
  const std::vector<MemReaderCase> cases = {
      // two 16-bit depths per word: 0, 65535, 32768, 1
      {"UShort", __glSpanReadMemDepth_UShort, {0xFFFF0000u, 0x00018000u}, 4, 2, 1,
       {0.0f, float(65535) * float(1.0 / 65535.0), half16, float(1.0 / 65535.0)}, false},
      {"X8D24", __glSpanReadMemDepth_X8D24, {0xABFFFFFFu, 0x00800000u, 0}, 3, 4, 1,
       {1.0f, mid24, 0.0f}, false},
      {"D24X8", __glSpanReadMemDepth_D24X8, {0xFFFFFFABu, 0x80000000u, 0xFFu}, 3, 4, 1,
       {1.0f, mid24, 0.0f}, false},
      {"Float", __glSpanReadMemDepth_Float, {quarter, 0x3F800000u}, 2, 4, 1, {0.25f, 1.0f}, false},
      {"StencilWord", __glSpanReadMemStencil_Word, {0x2A123456u, 0xFF000000u}, 2, 4, 1,
       {42.0f, 255.0f}, false},
      {"StencilUByte", __glSpanReadMemStencil_UByte, {0x00C8FF07u}, 4, 1, 1,
       {7.0f, 255.0f, 200.0f, 0.0f}, false},
      {"StencilFloat", __glSpanReadMemStencil_Float, {0x3F800000u, quarter}, 2, 4, 1,
       {255.0f, 63.75f}, false},
      // the stencil is the integer value of the low byte
      {"DepthStencil24_8", __glSpanReadMemDepthStencil_24_8, {0x80000005u, 0xFFFFFFFFu}, 2, 4, 2,
       {mid24, 5.0f, 1.0f, 255.0f}, false},
      {"DepthStencil32F_24_8", __glSpanReadMemDepthStencil_32F_24_8,
       {quarter, 0xFFFFFF07u, 0x3F800000u, 0x00000100u}, 2, 8, 2, {0.25f, 7.0f, 1.0f, 0.0f}, false},
      // a 24-bit depth moved to the top of an unsigned word
      {"X8D24ToUInt", __glSpanReadMemDepth_X8D24ToUInt, {0x00123456u, 0xFFFFFFFFu}, 2, 4, 1,
       {float(0x12345600u), float(0xFFFFFF00u)}, true},
      {"D24X8ToUInt", __glSpanReadMemDepth_D24X8ToUInt, {0x123456ABu, 0xFFFFFFFFu}, 2, 4, 1,
       {float(0x12345600u), float(0xFFFFFF00u)}, true},
  };
  for (const MemReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The pixels start at pixel 1 of row 1; the surface ends with them.
    const int32_t rowBytes = int32_t(c.words.size()) * 4 + c.pixelBytes;
    // Two rows of filler. For X8D24 a row is 3 * 4 + 4 = 16 bytes, and the words occupy bytes
    // 20-31 of 32. A reader that ignores the stride or the start pixel meets 0xEE bytes, and one
    // that reads too far leaves the allocation.
    std::vector<uint8_t> surf(size_t(rowBytes) * 2, 0xEE);
    memcpy(surf.data() + rowBytes + c.pixelBytes, bytesOf(c.words).data(), c.words.size() * 4);
    GLPixelPipeline* p = surface(surf, c.pixels, rowBytes, 1, 1);
    Out out(size_t(c.pixels) * c.outFloats * 4);
    c.reader(ctx_.gc(), p, out.data.data());
    for (size_t i = 0; i < c.expect.size(); ++i) {
      if (c.wordsOut)
        EXPECT_EQ(out.at<uint32_t>(i), uint32_t(c.expect[i])) << i;
      else
        EXPECT_EQ(out.at<float>(i), c.expect[i]) << i;
    }
    EXPECT_TRUE(out.tailIntact());
  }
}

TEST_F(DepthStages, SeparatePlanesTakeDepthWordsAndStencilBytes) {
  // Depth in bits 8-31 of the words, stencil in bits 2-5 of the bytes.
  read_.sw.depthBuffer.mask = 0xFFFFFF00u;
  // Only the read drawable changes, so the expected values appear only if the reader takes mask
  // and shift from it. The word 0x800000FF masks to 0x80000000 and shifts down to 0x800000,
  // dropping the low byte.
  read_.sw.depthBuffer.wordShift = 8;
  // With mask 0x3C and shift 2, the byte 0xFF gives 15 and 0x0C gives 3.
  read_.sw.stencilBuffer = {0x3C, 2, readStencil, nullptr};
  // Row 1 of two-word rows; stencil rows of 3 pixels, so row 1 is bytes 3-4.
  std::vector<uint8_t> words = bytesOf(std::vector<uint32_t>{0, 0, 0xFFFFFF00u, 0x800000FFu});
  std::vector<uint8_t> bytes(5, 0);
  bytes[3] = 0xFF;
  bytes[4] = 0x0C;
  GLPixelPipeline* p = surface(words, 2, 8, 0, 1);
  // Counted in pixels and applied to the stencil plane, whereas the stride of 8 passed above is in
  // bytes and applies to the depth words. The two planes can thus have different row lengths.
  p->sourceRowLength = 3;
  p->convertedSurface = bytes.data();
  Out out(2 * 8);
  __glSpanReadMemDepthStencil_Planes(ctx_.gc(), p, out.data.data());
  EXPECT_EQ(out.at<float>(0), 1.0f);
  EXPECT_EQ(out.at<float>(1), 15.0f);
  EXPECT_EQ(out.at<float>(2), float(double(0x800000) / 16777215.0));
  EXPECT_EQ(out.at<float>(3), 3.0f);
  EXPECT_TRUE(out.tailIntact());
}

TEST_F(DepthStages, ReadBackReadersWithoutASurfaceWriteZeros) {
  // Kept in step by index with `pairs` below, which marks the readers that write two floats per
  // pixel; a reader added here needs its flag at the same position.
  const GLPixelSourceReader readers[] = {
      __glSpanReadMemDepth_UShort,       __glSpanReadMemDepth_X8D24,
      __glSpanReadMemDepth_Float,        __glSpanReadMemStencil_Word,
      __glSpanReadMemStencil_UByte,      __glSpanReadMemStencil_Float,
      __glSpanReadMemDepthStencil_24_8,  __glSpanReadMemDepthStencil_32F_24_8,
      __glSpanReadMemDepthStencil_Planes, __glSpanReadMemDepth_X8D24ToUInt,
      __glSpanReadMemDepth_D24X8,        __glSpanReadMemDepth_D24X8ToUInt,
  };
  const bool pairs[] = {false, false, false, false, false, false, true,
                        true,  true,  false, false, false};
  for (size_t r = 0; r < std::size(readers); ++r) {
    SCOPED_TRACE(r);
    Out out(3 * (pairs[r] ? 8 : 4));
    // pipe() sets no source surface, which is the condition being tested: each reader must still
    // fill its three pixels rather than leave the output untouched.
    readers[r](ctx_.gc(), pipe(3), out.data.data());
    for (size_t i = 0; i < out.used; ++i) EXPECT_EQ(out.data[i], 0) << i;
    EXPECT_TRUE(out.tailIntact());
  }
}

// ---- framebuffer readers ----

TEST_F(DepthStages, FramebufferReadersScaleDepthAndStepByTheZoomRuns) {
  // Fills row 2 alone, so reading any other row gives zeros. The largest depth, 15 * 0x100000 =
  // 0xF00000, still fits in 24 bits.
  for (int32_t x = 0; x < FakeBuffers::kWidth; ++x) {
    gFake.depth[2][x] = uint32_t(x) * 0x100000u;
    gFake.stencil[2][x] = uint32_t(x) + 100;
  }
  GLPixelPipeline* p = pipe(6);
  // Truncates to column 3 of row 2; rounding would start at column 4.
  p->sourceX = 3.9f;
  p->sourceY = 2.2f;
  // The framebuffer readers are expected to multiply by a float reciprocal, unlike the 24-bit
  // surface readers, so the expectation is built the same way to match exactly.
  const float inv = 1.0f / 16777215.0f;
  {
    Out d(6 * 4), s(6 * 4), ds(6 * 8);
    __glSpanReadFbDepth(ctx_.gc(), p, d.data.data());
    __glSpanReadFbStencil(ctx_.gc(), p, s.data.data());
    __glSpanReadFbDepthStencil(ctx_.gc(), p, ds.data.data());
    for (int32_t i = 0; i < 6; ++i) {
      const float depth = float((3 + i) * 0x100000) * inv;
      EXPECT_EQ(d.at<float>(i), depth) << i;
      // The stencil arrives as 103 and up although the descriptor's mask covers just bits 24-31.
      // The callback's result is already the stencil value and must not be masked or shifted
      // again.
      EXPECT_EQ(s.at<float>(i), float(103 + i)) << i;
      EXPECT_EQ(ds.at<float>(2 * i), depth) << i;
      EXPECT_EQ(ds.at<float>(2 * i + 1), float(103 + i)) << i;
    }
    EXPECT_TRUE(d.tailIntact() && s.tailIntact() && ds.tailIntact());
  }
  // Runs (2, 1, 3): columns 3, 5, 6, then the runs consumed reach the width.
  p->zoomRuns[0] = 2;
  p->zoomRuns[1] = 1;
  p->zoomRuns[2] = 3;
  p->zoomRuns[3] = 1;
  const int32_t columns[] = {3, 5, 6};
  Out d(3 * 4), s(3 * 4), ds(3 * 8);
  __glSpanReadFbDepthStep(ctx_.gc(), p, d.data.data());
  __glSpanReadFbStencilStep(ctx_.gc(), p, s.data.data());
  __glSpanReadFbDepthStencilStep(ctx_.gc(), p, ds.data.data());
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.at<float>(i), float(columns[i] * 0x100000) * inv) << i;
    EXPECT_EQ(s.at<float>(i), float(100 + columns[i])) << i;
    EXPECT_EQ(ds.at<float>(2 * i + 1), float(100 + columns[i])) << i;
  }
  EXPECT_TRUE(d.tailIntact() && s.tailIntact() && ds.tailIntact());
}

TEST_F(DepthStages, SteppingReadersStopOnRunsThatDoNotAdvance) {
  // A zero run and a negative one never walk outside the row.
  GLPixelPipeline* p = pipe(4);
  // Zero runs never add up to the width, so a loop ending on that condition alone would keep
  // writing. The output holds exactly four values, and the poisoned tail shows any fifth one.
  p->zoomRuns[0] = 0;
  p->zoomRuns[1] = 0;
  p->zoomRuns[2] = 0;
  p->zoomRuns[3] = 0;
  Out d(4 * 4);
  __glSpanReadFbDepthStep(ctx_.gc(), p, d.data.data());
  EXPECT_TRUE(d.tailIntact());
  // A negative run would move the source column to the left, where the fake's arrays have no
  // elements.
  p->zoomRuns[0] = -5;
  Out s(4 * 4);
  __glSpanReadFbStencilStep(ctx_.gc(), p, s.data.data());
  EXPECT_TRUE(s.tailIntact());
}

TEST_F(DepthStages, FramebufferReadersOfUnfilledDescriptorsReadZeros) {
  // The read drawable keeps its callbacks, so a reader that went to it would return the 9 planted
  // below instead of zeros.
  draw_.sw.depthBuffer.read = nullptr;
  draw_.sw.stencilBuffer.read = nullptr;
  gFake.depth[0][0] = gFake.stencil[0][0] = 9;
  const GLPixelSourceReader readers[] = {__glSpanReadFbDepth, __glSpanReadFbStencil,
                                         __glSpanReadFbDepthStencil, __glSpanReadFbDepthToUInt};
  // Output bytes per pixel, matched by index to the readers above; the depth-stencil reader writes
  // two floats.
  const int32_t bytes[] = {4, 4, 8, 4};
  for (size_t r = 0; r < std::size(readers); ++r) {
    SCOPED_TRACE(r);
    Out out(size_t(2 * bytes[r]));
    readers[r](ctx_.gc(), pipe(2), out.data.data());
    for (size_t i = 0; i < out.used; ++i) EXPECT_EQ(out.data[i], 0) << i;
    EXPECT_TRUE(out.tailIntact());
  }
}

TEST_F(DepthStages, DepthToUIntShiftsTheStoredValueToTheTop) {
  // With 24 depth bits the shift is 32 - 24 = 8, which turns 0x123456 into 0x12345600. The low
  // bits are filled with zeros, so the largest depth becomes 0xFFFFFF00 and not all ones.
  gFake.depth[0][0] = 0xFFFFFF;
  gFake.depth[0][1] = 0x123456;
  Out out(2 * 4);
  __glSpanReadFbDepthToUInt(ctx_.gc(), pipe(2), out.data.data());
  EXPECT_EQ(out.at<uint32_t>(0), 0xFFFFFF00u);
  EXPECT_EQ(out.at<uint32_t>(1), 0x12345600u);
  EXPECT_TRUE(out.tailIntact());
  // Only the bit count changes while the mask stays at 24 bits, so the shift has to follow `bits`:
  // 32 - 16 = 16 moves 0xFFFF to 0xFFFF0000.
  draw_.sw.depthBuffer.bits = 16;
  gFake.depth[0][0] = 0xFFFF;
  Out out16(2 * 4);
  __glSpanReadFbDepthToUInt(ctx_.gc(), pipe(2), out16.data.data());
  EXPECT_EQ(out16.at<uint32_t>(0), 0xFFFF0000u);
}

// ---- pack and unpack ----

struct ConvertCase {
  const char* name;
  GLPixelStage stage;
  // Divides the input size to get the pixel count. Output words per pixel vary by format, so the
  // results are compared word by word instead.
  int32_t floatsPerPixel;
  std::vector<float> in;
  std::vector<uint32_t> expect;  // output words
};

TEST_F(DepthStages, PackStagesTruncateTheScaledDepth) {
  const float nan = __builtin_nanf("");
  // 0.5 * 16777215 is 8388607.5, which truncates to 0x7FFFFF where rounding would give 0x800000.
  // Depths are clamped first, so -0.5 gives 0 and 2.0 gives 0xFFFFFF, and NaN must give 0. Stencil
  // 300 keeps its low byte, 44 or 0x2C.
  const std::vector<ConvertCase> cases = {
      {"X8D24", __glSpanPackDepth_X8D24, 1, {0.0f, 1.0f, 0.5f, -0.5f, 2.0f, nan},
       {0, 0xFFFFFF, 0x7FFFFF, 0, 0xFFFFFF, 0}},
      {"DepthStencilX8D24", __glSpanPackDepthStencil_X8D24, 2, {1.0f, 7.0f, 0.5f, 255.0f},
       {0xFFFFFF, 0x7FFFFF}},
      {"D24X8", __glSpanPackDepth_D24X8, 1, {1.0f, 0.5f}, {0xFFFFFF00u, 0x7FFFFF00u}},
      // depth in the low 24 bits, the stencil above it
      {"DepthStencilS8D24", __glSpanPackDepthStencil_S8D24, 2, {1.0f, 7.0f, 0.5f, 300.0f},
       {0x07FFFFFFu, 0x2C7FFFFFu}},
      // float depth bits, then the stencil kept to 8 bits (300 wraps to 44)
      {"32F_24_8", __glSpanPackDepthStencil_32F_24_8, 2, {0.25f, 300.0f, 1.0f, 5.9f},
       {0x3E800000u, 44, 0x3F800000u, 5}},
      // depth values alone: one float in per pixel, the stencil word 0
      {"Depth32F_24_8", __glSpanPackDepth_32F_24_8, 1, {0.25f, 1.0f}, {0x3E800000u, 0, 0x3F800000u, 0}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = int32_t(c.in.size()) / c.floatsPerPixel;
    const std::vector<float> in = c.in;  // exactly the pixels' floats
    Out out(c.expect.size() * 4);
    c.stage(ctx_.gc(), pipe(n), in.data(), out.data.data());
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(out.at<uint32_t>(i), c.expect[i]) << i;
    EXPECT_TRUE(out.tailIntact());
  }
}

struct UnpackCase {
  const char* name;
  GLPixelStage stage;
  int32_t floatsPerPixel;
  std::vector<uint32_t> in;
  std::vector<float> expect;
};

TEST_F(DepthStages, UnpackStagesGiveDepthAndTheIntegerStencil) {
  // Divides in double and narrows once, so the results can be compared for equality. Depth
  // 0xFFFFFF gives exactly 1.0.
  auto d24 = [](uint32_t d) { return float(double(d) / 16777215.0); };
  const std::vector<UnpackCase> cases = {
      {"24_8", __glSpanUnpackNorm_24_8, 2, {0xFFFFFF05u, 0x000001FFu},
       {1.0f, 5.0f, d24(1), 255.0f}},
      {"32F_24_8", __glSpanUnpack_32F_24_8, 2, {0x3E800000u, 0xABCDEF2Au},
       {0.25f, 42.0f}},
      {"X8D24", __glSpanUnpackNorm_X8D24, 1, {0xFF000001u, 0x00FFFFFFu},
       {d24(1), 1.0f}},
      {"D24X8", __glSpanUnpackNorm_D24X8, 1, {0x000001FFu, 0xFFFFFF00u},
       {d24(1), 1.0f}},
      {"S8D24", __glSpanUnpackNorm_S8D24, 2, {0x05FFFFFFu, 0xFF000001u},
       {1.0f, 5.0f, d24(1), 255.0f}},
  };
  for (const UnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The count comes from the expected floats, because the input size is ambiguous: a 24_8 pixel
    // is one word, a 32F_24_8 pixel is two.
    const int32_t n = int32_t(c.expect.size()) / c.floatsPerPixel;
    const std::vector<uint32_t> in = c.in;
    Out out(c.expect.size() * 4);
    c.stage(ctx_.gc(), pipe(n), in.data(), out.data.data());
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(out.at<float>(i), c.expect[i]) << i;
    EXPECT_TRUE(out.tailIntact());
  }
}

// Pairs packed as GL_UNSIGNED_INT_24_8 by the pack stage of that type.
std::vector<uint32_t> pack24_8(GLContext* gc, GLPixelPipeline* pipe,
                               const std::vector<float>& pairs) {
  // One word per pair. Setting spanPixels from the vector keeps the stage within `w` whatever
  // count the caller gave the pipeline.
  std::vector<uint32_t> w(pairs.size() / 2);
  pipe->spanPixels = int32_t(w.size());
  __glSpanPackNorm_24_8(gc, pipe, pairs.data(), w.data());
  return w;
}

TEST_F(DepthStages, DepthStencilSpansSurvivePackAndUnpack) {
  const std::vector<float> pairs = {0.0f, 0.0f, 1.0f, 255.0f, 0.5f, 5.0f, 0.123456f, 128.0f};
  const int32_t n = int32_t(pairs.size() / 2);
  // One step of a 24-bit depth. 0.5 falls halfway between two stored values, so it can only come
  // back to within such a step, while whole stencils up to 255 must return exactly.
  const float lsb = float(1.0 / 16777215.0);
  {
    SCOPED_TRACE("GL_UNSIGNED_INT_24_8");
    const std::vector<uint32_t> words = pack24_8(ctx_.gc(), pipe(n), pairs);
    Out out(pairs.size() * 4);
    __glSpanUnpackNorm_24_8(ctx_.gc(), pipe(n), words.data(), out.data.data());
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(out.at<float>(2 * i), pairs[2 * i], lsb) << i;
      EXPECT_EQ(out.at<float>(2 * i + 1), pairs[2 * i + 1]) << i;
    }
    // The read-back reader gives the same pair as the unpack stage.
    std::vector<uint8_t> surf = bytesOf(words);
    Out read(pairs.size() * 4);
    __glSpanReadMemDepthStencil_24_8(ctx_.gc(), surface(surf, n, int32_t(surf.size()), 0, 0),
                                     read.data.data());
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(read.at<float>(2 * i), pairs[2 * i], lsb) << i;
      EXPECT_EQ(read.at<float>(2 * i + 1), pairs[2 * i + 1]) << i;
    }
    EXPECT_TRUE(out.tailIntact() && read.tailIntact());
    // Stencil 5 read back and packed again stays 5 in bits 0-7, clear of
    // the depth bits.
    const uint32_t again =
        pack24_8(ctx_.gc(), pipe(1), {read.at<float>(4), read.at<float>(5)})[0];
    EXPECT_EQ(again & 0xFF, 5u);
    // Word 2 holds the pair (0.5, 5). Its depth has been through a float and back, so one 24-bit
    // step of difference is allowed; the stencil gets no such tolerance.
    EXPECT_NEAR(double(again >> 8), double(words[2] >> 8), 1.0);
  }
  {
    SCOPED_TRACE("GL_FLOAT_32_UNSIGNED_INT_24_8_REV");
    // Eight bytes per pixel: the depth keeps its float bits and the stencil has a word of its own.
    // Nothing is quantised, hence the exact comparison below.
    Out packed(size_t(n) * 8);
    __glSpanPackDepthStencil_32F_24_8(ctx_.gc(), pipe(n), pairs.data(), packed.data.data());
    Out out(pairs.size() * 4);
    __glSpanUnpack_32F_24_8(ctx_.gc(), pipe(n), packed.data.data(), out.data.data());
    for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(out.at<float>(i), pairs[i]) << i;
    EXPECT_TRUE(packed.tailIntact() && out.tailIntact());
  }
  {
    SCOPED_TRACE("0x2FFFF and 0x4FFFF depth");
    Out low(size_t(n) * 4), high(size_t(n) * 4);
    __glSpanPackDepthStencil_X8D24(ctx_.gc(), pipe(n), pairs.data(), low.data.data());
    // The D24X8 pack stage takes one float per pixel, whereas the X8D24 one used above takes
    // pairs, so the depths are pulled out first.
    std::vector<float> depths;
    for (int32_t i = 0; i < n; ++i) depths.push_back(pairs[2 * i]);
    __glSpanPackDepth_D24X8(ctx_.gc(), pipe(n), depths.data(), high.data.data());
    Out fromLow(size_t(n) * 4), fromHigh(size_t(n) * 4);
    __glSpanUnpackNorm_X8D24(ctx_.gc(), pipe(n), low.data.data(), fromLow.data.data());
    __glSpanUnpackNorm_D24X8(ctx_.gc(), pipe(n), high.data.data(), fromHigh.data.data());
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(fromLow.at<float>(i), depths[i], lsb) << i;
      // Both layouts quantise the same depth to the same 24 bits, so their results must be
      // identical and not merely close.
      EXPECT_EQ(fromHigh.at<float>(i), fromLow.at<float>(i)) << i;
    }
  }
}

// Every stored 24-bit depth unpacked and packed again into its own layout
// comes back unchanged.
TEST_F(DepthStages, EveryStoredDepthComesBackThroughUnpackAndPack) {
  // The outer loop moves by whole spans, so n has to divide 2^24; otherwise the last span would
  // run past 0xFFFFFF.
  const int32_t n = kGLPixelSpanPixels;
  std::vector<uint32_t> words(n), again(n);
  std::vector<float> span(size_t(n) * 2);
  // Mismatches are counted and checked once at the end, as an expectation per value would run
  // about 16.7 million times for each layout.
  int bad24_8 = 0, badX8D24 = 0, badD24X8 = 0;
  for (uint32_t first = 0; first < (1u << 24); first += uint32_t(n)) {
    // The non-zero low byte is a stencil, so comparing whole words also proves that the stencil
    // survives the round trip.
    for (int32_t i = 0; i < n; ++i) words[i] = (first + uint32_t(i)) << 8 | 0x5A;
    __glSpanUnpackNorm_24_8(ctx_.gc(), pipe(n), words.data(), span.data());
    __glSpanPackNorm_24_8(ctx_.gc(), pipe(n), span.data(), again.data());
    for (int32_t i = 0; i < n; ++i) bad24_8 += again[i] != words[i];
    for (int32_t i = 0; i < n; ++i) words[i] = first + uint32_t(i);
    __glSpanUnpackNorm_X8D24(ctx_.gc(), pipe(n), words.data(), span.data());
    // This pack stage reads depth-stencil pairs while the unpack stage gave bare depths, so they
    // are spread out here with stencil 0.
    std::vector<float> pairs(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) pairs[2 * i] = span[i];
    __glSpanPackDepthStencil_X8D24(ctx_.gc(), pipe(n), pairs.data(), again.data());
    // Only the low 24 bits hold depth in this layout, so the top byte is left out of the
    // comparison.
    for (int32_t i = 0; i < n; ++i) badX8D24 += (again[i] & 0xFFFFFF) != words[i];
    for (int32_t i = 0; i < n; ++i) words[i] = (first + uint32_t(i)) << 8;
    __glSpanUnpackNorm_D24X8(ctx_.gc(), pipe(n), words.data(), span.data());
    __glSpanPackDepth_D24X8(ctx_.gc(), pipe(n), span.data(), again.data());
    for (int32_t i = 0; i < n; ++i) badD24X8 += again[i] != words[i];
  }
  EXPECT_EQ(bad24_8, 0);
  EXPECT_EQ(badX8D24, 0);
  EXPECT_EQ(badD24X8, 0);
}

// ---- capability tests ----

TEST_F(DepthStages, DepthIsUnormWantsAllOnesValues) {
  // The depth counts as unorm when scale >> shift is an unbroken run of ones from bit 0.
  // 0xFFFFFFFF >> 8 = 0xFFFFFF passes; 0xFFFFFE and 1 << 24 do not. A shift of 40 must be rejected
  // before it is used, since C++ leaves shifting a 32-bit value that far undefined.
  struct Case {
    uint32_t scale, shift, mask;
    // The two answers differ in one row, the mask 0xFFFFFF00: there the scale is all ones but the
    // depth does not start at bit 0 of the word.
    bool unorm, unorm32;
  } const cases[] = {
      {0xFFFFFF, 0, 0xFFFFFF, true, true},
      {0xFFFFFFFFu, 8, 0xFFFFFF, true, true},     // 24 bits after the shift
      {0xFFFFFFFFu, 0, 0xFFFFFFFFu, true, true},  // all 32 bits
      {0xFFFF, 0, 0xFFFFFF00u, true, false},      // depth in the top bits of the word
      {0xFFFFFE, 0, 0xFFFFFF, false, false},
      {1u << 24, 0, 0xFFFFFF, false, false},
      {0, 0, 0, false, false},                    // no depth buffer
      {0xFFFFFF, 40, 0xFFFFFF, false, false},     // shift beyond the word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.scale << " >> " << c.shift);
    draw_.sw.depthBuffer.fragmentScale = c.scale;
    draw_.sw.depthBuffer.storedShift = c.shift;
    draw_.sw.depthBuffer.mask = c.mask;
    EXPECT_EQ(__glPixelDepthIsUnorm(ctx_.gc()), c.unorm);
    EXPECT_EQ(__glPixelDepthIsUnorm32(ctx_.gc()), c.unorm32);
  }
  // Without a draw drawable there is no descriptor to look at, and the test must answer false
  // instead of following the null pointer.
  ctx_.gc()->drawDrawable = nullptr;
  EXPECT_FALSE(__glPixelDepthIsUnorm(ctx_.gc()));
}

}  // namespace

// ---- framebuffer final stages ----

namespace {

// One logged callback. Both buffers share a single list, so comparing it with an expected list
// checks the order and interleaving of the writes as well as their values.
struct Write {
  char buffer;  // 'd' depth, 's' stencil
  int32_t x, y;
  uint32_t value;
  bool operator==(const Write&) const = default;
};
std::vector<Write> gWrites;

// Logs the write and leaves gFake unchanged, so a later readDepth does not see it.
void writeDepth(GLContext*, const GLSwDepthBuffer*, int32_t x, int32_t y, uint32_t z) {
  gWrites.push_back({'d', x, y, z});
}
void writeStencil(GLContext*, const GLSwStencilBuffer*, int32_t x, int32_t y, uint32_t s) {
  gWrites.push_back({'s', x, y, s});
}

// A draw drawable with a 24-bit depth buffer and 8 stencil bits, recorded
// writes, and a pipeline that draws one window row from column 10 rightward
// (last column 20) with zoom y 1.
class DepthWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    gWrites.clear();
    memset(&draw_, 0, sizeof draw_);
    draw_.sw.depthBuffer = {0xFFFFFF, 0, 0xFFFFFF, 0, 24, readDepth, writeDepth};
    draw_.sw.stencilBuffer = {0xFF, 0, readStencil, writeStencil};
    GLContext* gc = fake_.gc();
    gc->drawDrawable = gc->readDrawable = &draw_;
    // Set apart from the descriptor's 0xFF mask. The stencil stage takes its width from here, as
    // the test that lowers only this value to 4 shows.
    gc->config.stencilBits = 8;
    GLPixelPipeline* p = fake_.pipe();
    p->firstColumn = 10;
    p->lastColumn = 20;
    p->columnStep = 1;
    p->rowStep = 1;
    p->firstRow = 3;
    // Tests that draw again set destY by hand to the row that follows, in step with firstRow,
    // which the stage itself advances.
    p->destY = 3.0f;
    p->zoomY = 1.0f;
    // Rows still available, counted down as rows are drawn. The zoom test draws rows 3 to 7, which
    // is exactly these five.
    p->windowRows = 5;
  }
  GLPixelPipeline* pipe(int32_t n) {
    fake_.pipe()->width = fake_.pipe()->spanPixels = n;
    return fake_.pipe();
  }
  pixeltest::FragmentFake fake_;
  GLDrawable draw_;
};

TEST_F(DepthWriters, StencilIsTruncatedAndKeptToTheStencilBits) {
  // Values are truncated to an integer and then masked, not clamped: 300 & 255 = 44, 5.9 becomes
  // 5, and -1 keeps its low eight bits as 255.
  const std::vector<float> in = {300.0f, 5.9f, -1.0f, 255.0f};
  __glSpanDrawStencil(fake_.gc(), pipe(4), in.data());
  const std::vector<Write> expect = {
      {'s', 10, 3, 44}, {'s', 11, 3, 5}, {'s', 12, 3, 255}, {'s', 13, 3, 255}};
  EXPECT_EQ(gWrites, expect);
  // The zoom loop moved on to the next row.
  EXPECT_EQ(fake_.pipe()->firstRow, 4);
  EXPECT_EQ(fake_.pipe()->windowRows, 4);
  // 4 stencil bits: 300 keeps its low four bits.
  gWrites.clear();
  fake_.gc()->config.stencilBits = 4;
  fake_.pipe()->destY = 4.0f;
  __glSpanDrawStencil(fake_.gc(), pipe(1), in.data());
  EXPECT_EQ(gWrites, (std::vector<Write>{{'s', 10, 4, 300 & 15}}));
}

TEST_F(DepthWriters, DepthGoesToTheFragmentOperationsWithTheRasterColour) {
  GLContext* gc = fake_.gc();
  const float color[4] = {0.5f, 0.25f, 1.0f, 0.0f};
  memcpy(gc->state.raster.color, color, sizeof color);
  // Raster colour components are multiplied by this scale and passed on without rounding, so 0.5
  // reaches the fragment as 127.5.
  for (int c = 0; c < 4; ++c) fake_.sw().drawColor.scale[c] = 255.0f;
  const std::vector<float> depths = {0.0f, 1.0f, 0.5f};
  __glSpanDrawDepth(gc, pipe(3), depths.data());
  const uint32_t z[] = {0, 0xFFFFFF, 0x7FFFFF};
  // Stops the test here if fragments are missing, because the loop below indexes `stored`
  // directly.
  ASSERT_EQ(fake_.stored.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const SwFragment& f = fake_.stored[size_t(i)];
    EXPECT_EQ(f.x, 10 + i);
    EXPECT_EQ(f.y, 3);
    EXPECT_EQ(f.z, z[i]);
    EXPECT_EQ(f.color[0], 127.5f);
    EXPECT_EQ(f.color[1], 63.75f);
    EXPECT_EQ(f.color[2], 255.0f);
    EXPECT_EQ(f.color[3], 0.0f);
    // Compares addresses: the fragment must be stored through the context's own draw colour
    // buffer, not a copy of it.
    EXPECT_EQ(fake_.storedWith[size_t(i)], &fake_.sw().drawColor);
  }
  // Client depth words reach the fragments unchanged.
  fake_.stored.clear();
  fake_.pipe()->destY = 4.0f;
  // The first word is larger than the 24-bit fragment scale, which shows that this path neither
  // scales nor clamps.
  const std::vector<uint32_t> words = {0xFFFFFFFFu, 0x12345678u};
  __glSpanDrawDepthUInt(gc, pipe(2), words.data());
  ASSERT_EQ(fake_.stored.size(), 2u);
  EXPECT_EQ(fake_.stored[0].z, 0xFFFFFFFFu);
  EXPECT_EQ(fake_.stored[1].z, 0x12345678u);
  EXPECT_EQ(fake_.stored[1].y, 4);
  // Depth pixels go through the fragment operations, so the drawable's own write callbacks must
  // not be called from here.
  EXPECT_TRUE(gWrites.empty());
}

TEST_F(DepthWriters, DepthStencilWritesBothBuffersPerPixel) {
  const std::vector<float> pairs = {1.0f, 300.0f, 0.5f, 7.0f};
  __glSpanDrawDepthStencil(fake_.gc(), pipe(2), pairs.data());
  // Depth comes before stencil for each pixel, and one pixel is finished before the next begins.
  // This path writes to the buffers directly, so no fragment may be stored.
  const std::vector<Write> expect = {
      {'d', 10, 3, 0xFFFFFF}, {'s', 10, 3, 44}, {'d', 11, 3, 0x7FFFFF}, {'s', 11, 3, 7}};
  EXPECT_EQ(gWrites, expect);
  EXPECT_TRUE(fake_.stored.empty());
}

// The replicating writers: runs (2, 1, 3) over two window rows (zoom y 2);
// a zero run, or one against the column step, writes nothing, and nothing
// lands at or past the last column.
TEST_F(DepthWriters, ZoomMembersRepeatEachPixelOverItsRun) {
  GLPixelPipeline* p = pipe(4);
  p->zoomY = 2.0f;
  p->lastColumn = 16;
  // Starting at column 10, run 2 fills 10-11, runs 0 and -1 write nothing and do not move the
  // column, and run 3 fills 12-14. Run 9 starts at 15 and is cut there, as column 16 is already
  // excluded.
  const int16_t runs[] = {2, 0, -1, 3, 9};
  for (int i = 0; i < 5; ++i) p->zoomRuns[i] = runs[i];
  // spanPixels stays 4, yet the fifth stencil value is expected at column 15, so the replicating
  // writers count source pixels by width.
  p->width = 5;
  const std::vector<float> stencil = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  __glSpanDrawStencilZoom(fake_.gc(), p, stencil.data());
  std::vector<Write> expect;
  // Zoom y 2 from destY 3 covers rows 3 and 4, and the whole first row is written before the
  // second starts.
  for (int32_t y : {3, 4}) {
    for (int32_t x : {10, 11}) expect.push_back({'s', x, y, 1});
    for (int32_t x : {12, 13, 14}) expect.push_back({'s', x, y, 4});
    expect.push_back({'s', 15, y, 5});  // cut at the last column
  }
  EXPECT_EQ(gWrites, expect);
  EXPECT_EQ(p->firstRow, 5);
  EXPECT_EQ(p->windowRows, 3);

  // Leftward: column step -1 with runs of -2 from column 10 down to 6.
  gWrites.clear();
  fake_.stored.clear();
  // Runs carry the sign of the column step, so -2 means two columns to the left. The first two
  // depths cover 10, 9 and 8, 7; the third would start at column 6, the excluded end, and writes
  // nothing.
  p->columnStep = -1;
  p->lastColumn = 6;
  p->destY = 5.0f;
  p->zoomY = 1.0f;
  p->width = 3;
  for (int i = 0; i < 3; ++i) p->zoomRuns[i] = -2;
  const std::vector<float> depths = {0.0f, 1.0f, 0.5f};
  __glSpanDrawDepthZoom(fake_.gc(), p, depths.data());
  const int32_t xs[] = {10, 9, 8, 7};
  const uint32_t zs[] = {0, 0, 0xFFFFFF, 0xFFFFFF};
  ASSERT_EQ(fake_.stored.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fake_.stored[size_t(i)].x, xs[i]);
    EXPECT_EQ(fake_.stored[size_t(i)].z, zs[i]);
  }

  // The depth-stencil and word members replicate the same way.
  gWrites.clear();
  fake_.stored.clear();
  p->destY = 6.0f;
  // The column step is still -1, so the run has to be negative to draw at all; it covers column 10
  // alone.
  p->zoomRuns[0] = -1;
  p->width = 1;
  const std::vector<float> pair = {1.0f, 2.0f};
  __glSpanDrawDepthStencilZoom(fake_.gc(), p, pair.data());
  EXPECT_EQ(gWrites, (std::vector<Write>{{'d', 10, 6, 0xFFFFFF}, {'s', 10, 6, 2}}));
  const uint32_t word = 77;
  p->destY = 7.0f;
  __glSpanDrawDepthUIntZoom(fake_.gc(), p, &word);
  ASSERT_EQ(fake_.stored.size(), 1u);
  EXPECT_EQ(fake_.stored[0].z, 77u);
  EXPECT_EQ(fake_.stored[0].y, 7);
}

TEST_F(DepthWriters, DescriptorsWithoutCallbacksDrawNothingButTheRowsMoveOn) {
  // With no write callback the stage skips the pixels but still advances firstRow and windowRows,
  // so later spans land on their proper rows.
  draw_.sw.stencilBuffer.write = nullptr;
  const float v = 1.0f;
  __glSpanDrawStencil(fake_.gc(), pipe(1), &v);
  EXPECT_TRUE(gWrites.empty());
  EXPECT_EQ(fake_.pipe()->firstRow, 4);
  EXPECT_EQ(fake_.pipe()->windowRows, 4);
}

}  // namespace
