// Unpack stages by type, the read-back surface readers and the destination
// clamps: values of every type, the four-row mode, reads at a source x, the
// lossless round trips, and output past each stage's count left untouched.
#include "pixel/stages_unpack.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/conversion_tables.h"
#include "pixel/pixel_pipeline.h"
#include "pixel_test_support.h"

namespace {

using pixeltest::BareContext;

// Read as a float this pattern is about -6.26e18 and as an int it is negative, and no expected
// value in these tests equals it, so a word the stage skipped fails its comparison.
constexpr uint32_t kPoison = 0xDEADBEEF;
// An overrun of up to eight words, two RGBA pixels, lands in memory the span owns and shows up as
// a failed check.
constexpr size_t kTail = 8;

// An output span: count words for the stage, then poisoned words that must
// survive the call.
class Span {
 public:
  // The stage's own words are poisoned too, so a stage that stops early is caught as well as one
  // that writes too far.
  explicit Span(size_t count) : count_(count), words_(count + kTail, kPoison) {}
  void* data() { return words_.data(); }
  // The bits are copied rather than cast through a pointer, which keeps to the aliasing rules and
  // lets a NaN come through as a NaN.
  float f(size_t i) const {
    float v;
    memcpy(&v, &words_[i], 4);
    return v;
  }
  // Shares its storage with f(); the same 32 bits are read as two's complement, so 0xFFFFFFFE
  // gives -2.
  int32_t i(size_t i) const { return int32_t(words_[i]); }
  // Looks only from count_ onwards; the words before it are left to the value checks of each test.
  bool tailIntact() const {
    for (size_t k = count_; k < words_.size(); ++k)
      if (words_[k] != kPoison) return false;
    return true;
  }
  // Covers the stage's own words as well as the tail, for calls that must write nothing at all.
  bool untouched() const {
    for (uint32_t w : words_)
      if (w != kPoison) return false;
    return true;
  }

 private:
  size_t count_;
  std::vector<uint32_t> words_;
};

// Input bytes exactly as long as the stage may read, starting one byte into
// their allocation so that no element is aligned to its size.
class Input {
 public:
  // The payload ends where the allocation ends, so a read past n bytes leaves the vector and a
  // memory checker can report it. The vector starts zeroed, so bytes that are not put read as 0.
  explicit Input(size_t n) : bytes_(n + 1) {}
  uint8_t* data() { return bytes_.data() + 1; }
  // Copies the low size bytes of value, which relies on a little-endian host: 0x80 with size 1
  // stores the single byte 0x80. The offset at counts payload bytes and is not range-checked.
  void put(size_t at, uint32_t value, size_t size) { memcpy(data() + at, &value, size); }

 private:
  std::vector<uint8_t> bytes_;
};

// googletest builds a new fixture, and with it a new context, for each test. Inside a test the
// loops share one pipeline, so each round has to set again whatever the previous one changed.
class UnpackStages : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tables must be filled by then because
  // several expectations read __glUByteToFloat directly.
  static void SetUpTestSuite() { __glInitConversionTables(); }
  GLPixelPipeline* pipe() { return ctx_.pipe(); }
  GLContext* gc() { return ctx_.gc(); }
  // One-row mode over pixels pixels of components components.
  void oneRow(int32_t pixels, int32_t components) {
    // The four-row tests call this first and then overwrite width, height and the row count.
    // spanPixels keeps the value given here, so it may differ from width times rows.
    pipe()->spanPixels = pixels;
    pipe()->width = pixels;
    pipe()->height = 1;
    // Also undoes the 4 that an earlier round of a loop may have left behind.
    pipe()->sourceRowsPerPass = 1;
    pipe()->source.components = components;
  }

 private:
  BareContext ctx_;
};

// Both operands are small enough to be exact floats, so the quotient is correctly rounded. Cases
// with tolerance 0 need the stage to give that very float; one unit in the last place off would
// fail.
float frac(uint32_t n, uint32_t d) { return float(n) / float(d); }

// ---- normalised unpack: one element or packed word of each type ----

struct NormCase {
  const char* name;
  GLPixelStage stage;
  uint32_t bytes;  // size of the element or word
  // Only the low bytes count, as given by the field above; negative values are written as their
  // bit pattern, such as 0x80 for a byte of -128.
  uint32_t value;
  std::vector<float> expect;  // one per element, 3 or 4 per packed word
  float tolerance;            // 0: exact
};

// Signed types divide by their largest positive value without clamping: -128 / 127 = -1.007874 and
// -32768 / 32767 = -1.0000305. For 32-bit types the excess is lost in float rounding, so the int
// minimum gives exactly -1 and 0x80000000 unsigned exactly 0.5.
TEST_F(UnpackStages, NormalisedValuesOfEveryType) {
  // Packed words are chosen so that their fields differ where possible. 0xE5 is 111 001 01 read
  // from the top for 332, giving 7, 1, 1; 233rev reads from the bottom and gets 5, 4, 3. 0x8209 is
  // 10000 01000 00100 1, giving 16, 8, 4, 1 for 5551.
  const NormCase cases[] = {
      {"ubyte 255", __glSpanUnpackNorm_UByte, 1, 255, {1.0f}, 0},
      {"ubyte 0", __glSpanUnpackNorm_UByte, 1, 0, {0.0f}, 0},
      {"ubyte 51", __glSpanUnpackNorm_UByte, 1, 51, {0.2f}, 1e-7f},
      {"byte -128", __glSpanUnpackNorm_Byte, 1, 0x80, {-1.007874f}, 1e-6f},
      {"byte 127", __glSpanUnpackNorm_Byte, 1, 127, {1.0f}, 1e-6f},
      {"ushort 65535", __glSpanUnpackNorm_UShort, 2, 65535, {1.0f}, 0},
      {"ushort 32768", __glSpanUnpackNorm_UShort, 2, 32768, {0.50000763f}, 1e-7f},
      {"short -32768", __glSpanUnpackNorm_Short, 2, 0x8000, {-1.0000305f}, 1e-7f},
      {"short 32767", __glSpanUnpackNorm_Short, 2, 32767, {1.0f}, 0},
      {"uint max", __glSpanUnpackNorm_UInt, 4, 0xFFFFFFFFu, {1.0f}, 0},
      {"uint half", __glSpanUnpackNorm_UInt, 4, 0x80000000u, {0.5f}, 0},
      {"int max", __glSpanUnpackNorm_Int, 4, 0x7FFFFFFFu, {1.0f}, 0},
      {"int min", __glSpanUnpackNorm_Int, 4, 0x80000000u, {-1.0f}, 0},
      {"332", __glSpanUnpackNorm_332, 1, 0xE5, {1.0f, frac(1, 7), frac(1, 3)}, 0},
      {"233rev", __glSpanUnpackNorm_233Rev, 1, 0xE5, {frac(5, 7), frac(4, 7), 1.0f}, 0},
      {"565", __glSpanUnpackNorm_565, 2, 0x8410, {frac(16, 31), frac(32, 63), frac(16, 31)}, 0},
      {"565rev", __glSpanUnpackNorm_565Rev, 2, 0x001F, {1.0f, 0.0f, 0.0f}, 0},
      {"4444",
       __glSpanUnpackNorm_4444,
       2,
       0x1234,
       {frac(1, 15), frac(2, 15), frac(3, 15), frac(4, 15)},
       0},
      {"4444rev",
       __glSpanUnpackNorm_4444Rev,
       2,
       0x1234,
       {frac(4, 15), frac(3, 15), frac(2, 15), frac(1, 15)},
       0},
      {"5551",
       __glSpanUnpackNorm_5551,
       2,
       0x8209,
       {frac(16, 31), frac(8, 31), frac(4, 31), 1.0f},
       0},
      {"5551 alpha clear", __glSpanUnpackNorm_5551, 2, 0xFFFE, {1.0f, 1.0f, 1.0f, 0.0f}, 0},
      {"1555rev",
       __glSpanUnpackNorm_1555Rev,
       2,
       0x9110,
       {frac(16, 31), frac(8, 31), frac(4, 31), 1.0f},
       0},
      {"1555rev alpha clear", __glSpanUnpackNorm_1555Rev, 2, 0x7FFF, {1.0f, 1.0f, 1.0f, 0.0f}, 0},
      {"8888",
       __glSpanUnpackNorm_8888,
       4,
       0x11223344u,
       {frac(0x11, 255), frac(0x22, 255), frac(0x33, 255), frac(0x44, 255)},
       0},
      {"8888rev",
       __glSpanUnpackNorm_8888Rev,
       4,
       0x11223344u,
       {frac(0x44, 255), frac(0x33, 255), frac(0x22, 255), frac(0x11, 255)},
       0},
      {"1010102",
       __glSpanUnpackNorm_1010102,
       4,
       0x80100201u,
       {frac(512, 1023), frac(256, 1023), frac(128, 1023), frac(1, 3)},
       0},
      {"2101010rev",
       __glSpanUnpackNorm_2101010Rev,
       4,
       0x48040200u,
       {frac(512, 1023), frac(256, 1023), frac(128, 1023), frac(1, 3)},
       0},
      {"l4a4", __glSpanUnpackNorm_L4A4, 1, 0x5A, {frac(10, 15), frac(5, 15)}, 0},
  };
  for (const NormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Scalar stages take their component count from the source. Packed stages write as many values
    // as the word has fields: 332 yields three and l4a4 two, although the source is set to four
    // components here.
    const bool scalar = c.expect.size() == 1;
    // Two pixels (of one component for the scalar types): the second is 0.
    oneRow(2, scalar ? 1 : 4);
    Input in(2 * c.bytes);
    // Clears both elements before the value goes into the first; the other order would wipe out
    // the value under test.
    memset(in.data(), 0, 2 * c.bytes);
    in.put(0, c.value, c.bytes);
    const size_t perPixel = c.expect.size();
    Span out(2 * perPixel);
    c.stage(gc(), pipe(), in.data(), out.data());
    for (size_t k = 0; k < perPixel; ++k) {
      if (c.tolerance == 0)
        EXPECT_EQ(out.f(k), c.expect[k]) << k;
      else
        EXPECT_NEAR(out.f(k), c.expect[k], c.tolerance) << k;
      // The zero pixel shows that the stage steps by exactly one element and by perPixel outputs.
      // Had it stopped after the first pixel, poison would be found here instead of 0.
      EXPECT_EQ(out.f(perPixel + k), 0.0f) << k;
    }
    EXPECT_TRUE(out.tailIntact());
  }
}

// ---- integer unpack ----

struct IntCase {
  const char* name;
  GLPixelStage stage;
  uint32_t bytes;
  uint32_t value;
  // Results are compared as signed words whatever the source type, so an unsigned value above
  // INT32_MAX is listed as the negative number with the same bits.
  std::vector<int32_t> expect;
};

// The 32-bit cases use values a float cannot hold, 0xFFFFFFFE and 0x80000001, so a detour through
// float would change them and fail.
TEST_F(UnpackStages, IntegerValuesOfEveryType) {
  const IntCase cases[] = {
      {"ubyte", __glSpanUnpackInt_UByte, 1, 200, {200}},
      {"byte", __glSpanUnpackInt_Byte, 1, 0x80, {-128}},
      {"ushort", __glSpanUnpackInt_UShort, 2, 65535, {65535}},
      {"short", __glSpanUnpackInt_Short, 2, 0x8000, {-32768}},
      {"uint", __glSpanUnpackInt_UInt, 4, 0xFFFFFFFEu, {-2}},
      {"int", __glSpanUnpackInt_Int, 4, 0x80000001u, {INT32_MIN + 1}},
      {"332", __glSpanUnpackInt_332, 1, 0xE5, {7, 1, 1}},
      {"233rev", __glSpanUnpackInt_233Rev, 1, 0xE5, {5, 4, 3}},
      {"565", __glSpanUnpackInt_565, 2, 0x8410, {16, 32, 16}},
      {"565rev", __glSpanUnpackInt_565Rev, 2, 0x001F, {31, 0, 0}},
      {"4444", __glSpanUnpackInt_4444, 2, 0x1234, {1, 2, 3, 4}},
      {"4444rev", __glSpanUnpackInt_4444Rev, 2, 0x1234, {4, 3, 2, 1}},
      {"5551", __glSpanUnpackInt_5551, 2, 0x8209, {16, 8, 4, 1}},
      {"1555rev", __glSpanUnpackInt_1555Rev, 2, 0x9110, {16, 8, 4, 1}},
      {"8888", __glSpanUnpackInt_8888, 4, 0x11223344u, {0x11, 0x22, 0x33, 0x44}},
      {"8888rev", __glSpanUnpackInt_8888Rev, 4, 0x11223344u, {0x44, 0x33, 0x22, 0x11}},
      {"1010102", __glSpanUnpackInt_1010102, 4, 0x80100201u, {512, 256, 128, 1}},
      {"2101010rev", __glSpanUnpackInt_2101010Rev, 4, 0x48040200u, {512, 256, 128, 1}},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool scalar = c.expect.size() == 1;
    // Must precede the settings below, since it writes width, height and the rows per pass as
    // well.
    oneRow(2, scalar ? 1 : 4);
    // In four-row mode the integer stages read their rows at the row
    // stride, as the normalised ones do: two rows of one pixel here.
    pipe()->sourceRowsPerPass = 4;
    pipe()->height = 2;
    pipe()->width = 1;
    // The stride equals one element, so the second row starts at byte c.bytes, right behind the
    // first, and the input needs no padding.
    pipe()->source.rowStride = int32_t(c.bytes);
    Input in(2 * c.bytes);
    memset(in.data(), 0, 2 * c.bytes);
    in.put(0, c.value, c.bytes);
    Span out(2 * c.expect.size());
    c.stage(gc(), pipe(), in.data(), out.data());
    for (size_t k = 0; k < c.expect.size(); ++k) {
      EXPECT_EQ(out.i(k), c.expect[k]) << k;
      EXPECT_EQ(out.i(c.expect.size() + k), 0) << k;
    }
    EXPECT_TRUE(out.tailIntact());
  }
}

// The source has to be taken as unsigned, or the last value would become -1. Floats near 2^32 are
// 256 apart below it, so 4294967295 rounds up to 4294967296, while 0x1000000 = 2^24 is still
// exact.
TEST_F(UnpackStages, UnsignedIntsBecomeFloatsWithoutNormalising) {
  oneRow(1, 3);
  const uint32_t values[3] = {7, 0x1000000, 0xFFFFFFFFu};
  Input in(12);
  memcpy(in.data(), values, 12);
  Span out(3);
  __glSpanUnpackUIntToFloat(gc(), pipe(), in.data(), out.data());
  EXPECT_EQ(out.f(0), 7.0f);
  EXPECT_EQ(out.f(1), 16777216.0f);
  EXPECT_EQ(out.f(2), 4294967296.0f);
  EXPECT_TRUE(out.tailIntact());
}

// ---- four-row mode ----

TEST_F(UnpackStages, FourRowModeConvertsAtMostHeightRowsAtTheirStride) {
  // rows is what the stage should convert, the smaller of height and 4: a height of 6 gives 4
  // rows.
  struct Case {
    int32_t height, rows;
  };
  // Width 3 of two components; rows 8 bytes apart with two padding bytes.
  for (const Case c : {Case{2, 2}, Case{1, 1}, Case{6, 4}}) {
    SCOPED_TRACE(c.height);
    // The span stays at 12 pixels in all three cases. With height 2 only 2 x 3 pixels may be
    // converted, 12 floats, so a stage that followed the span in this mode would write 24.
    oneRow(12, 2);
    pipe()->width = 3;
    pipe()->height = c.height;
    pipe()->sourceRowsPerPass = 4;
    pipe()->source.rowStride = 8;
    // The last row ends without its padding: four rows take 8 * 3 + 6 = 30 bytes. Reading a full
    // stride for the last row would leave the buffer.
    Input in(size_t(8 * (c.rows - 1) + 6));
    for (int32_t r = 0; r < c.rows; ++r) {
      for (int k = 0; k < 6; ++k) in.data()[8 * r + k] = uint8_t(10 * r + k);
      // Padding of 0xFF would turn into 1.0, which no real byte gives since the largest is 35. The
      // last row is skipped because its padding lies outside the input.
      if (r + 1 < c.rows) in.data()[8 * r + 6] = in.data()[8 * r + 7] = 0xFF;
    }
    // The output has no gaps: row r starts at float 6 * r although its source starts at byte 8 *
    // r.
    Span out(size_t(c.rows) * 6);
    __glSpanUnpackNorm_UByte(gc(), pipe(), in.data(), out.data());
    for (int32_t r = 0; r < c.rows; ++r)
      for (int k = 0; k < 6; ++k) EXPECT_EQ(out.f(6 * r + k), __glUByteToFloat[10 * r + k]);
    EXPECT_TRUE(out.tailIntact());
  }
}

TEST_F(UnpackStages, FourRowModeOfPackedTypesTakesWidthPixelsPerRow) {
  // 16 span pixels against 2 x 3 real ones, so here too the count has to come from width and
  // height.
  oneRow(16, 3);
  pipe()->width = 2;
  pipe()->height = 3;
  pipe()->sourceRowsPerPass = 4;
  // Two 16-bit pixels fill 4 bytes, which leaves 2 bytes of padding between rows.
  pipe()->source.rowStride = 6;
  Input in(6 * 2 + 4);
  // Whatever is not overwritten below stays 0xFFFF, so padding taken for a pixel would come out
  // white.
  memset(in.data(), 0xFF, 16);
  const uint16_t words[3][2] = {{0xF800, 0x07E0}, {0x001F, 0x0000}, {0x8410, 0xFFFF}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 2; ++k) in.put(6 * r + 2 * k, words[r][k], 2);
  Span out(3 * 2 * 3);
  __glSpanUnpackNorm_565(gc(), pipe(), in.data(), out.data());
  const float expect[3][2][3] = {{{1, 0, 0}, {0, 1, 0}},
                                 {{0, 0, 1}, {0, 0, 0}},
                                 {{frac(16, 31), frac(32, 63), frac(16, 31)}, {1, 1, 1}}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out.f(6 * r + 3 * k + c), expect[r][k][c]);
  EXPECT_TRUE(out.tailIntact());
}

// Float data needs no conversion, so this stage only closes the gaps between rows; the NaN checks
// that values pass through as they are.
TEST_F(UnpackStages, FloatRowsAreGatheredOnlyInFourRowMode) {
  oneRow(8, 1);
  pipe()->width = 2;
  pipe()->height = 2;
  pipe()->sourceRowsPerPass = 4;
  pipe()->source.rowStride = 12;
  // The third column stands for padding and must not appear in the output. Row 1 is copied into
  // the input without it, which makes the input 12 + 8 bytes.
  const float rows[2][3] = {{1.5f, -2.0f, 99.0f}, {NAN, 3.25f, 99.0f}};
  Input in(12 + 8);
  memcpy(in.data(), rows[0], 12);
  memcpy(in.data() + 12, rows[1], 8);
  Span out(4);
  __glSpanCopyRowsFloat(gc(), pipe(), in.data(), out.data());
  EXPECT_EQ(out.f(0), 1.5f);
  EXPECT_EQ(out.f(1), -2.0f);
  EXPECT_TRUE(std::isnan(out.f(2)));
  EXPECT_EQ(out.f(3), 3.25f);
  EXPECT_TRUE(out.tailIntact());

  pipe()->sourceRowsPerPass = 1;
  // A span of count 0 is poison throughout, so a single word written in one-row mode is noticed.
  Span none(0);
  __glSpanCopyRowsFloat(gc(), pipe(), in.data(), none.data());
  EXPECT_TRUE(none.untouched());
}

// ---- lossless round trips, with the inverse rounding to nearest ----

uint32_t toUnsigned(float v, uint32_t max) { return uint32_t(v * float(max) + 0.5f); }
// floor is needed because a cast rounds toward zero: for the byte -127 the sum is -126.5, which a
// cast would turn into -126 and floor turns into -127.
int32_t toSigned(float v, int32_t max) { return int32_t(std::floor(v * float(max) + 0.5f)); }

// Runs the whole range of each type in one span of 256 or 65536 pixels, so it also covers long
// rows.
TEST_F(UnpackStages, EveryByteAnd16BitValueComesBackThroughTheInverse) {
  struct Case {
    const char* name;
    GLPixelStage stage;
    uint32_t bytes;
    bool isSigned;
  };
  const Case cases[] = {
      {"ubyte", __glSpanUnpackNorm_UByte, 1, false},
      {"byte", __glSpanUnpackNorm_Byte, 1, true},
      {"ushort", __glSpanUnpackNorm_UShort, 2, false},
      {"short", __glSpanUnpackNorm_Short, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t count = 1u << (8 * c.bytes);
    oneRow(int32_t(count), 1);
    Input in(count * c.bytes);
    for (uint32_t v = 0; v < count; ++v) in.put(v * c.bytes, v, c.bytes);
    Span out(count);
    c.stage(gc(), pipe(), in.data(), out.data());
    const uint32_t mask = count - 1;
    int bad = 0;
    // Stops after five mismatches per type to keep a broken stage from printing thousands of
    // failures.
    for (uint32_t v = 0; v < count && bad < 5; ++v) {
      // mask >> 1 is the largest positive value, 127 for bytes. A signed result is masked back to
      // its stored bits before comparing: -128 & 0xFF = 128, the v that was put in.
      const uint32_t back = c.isSigned ? uint32_t(toSigned(out.f(v), int32_t(mask >> 1))) & mask
                                       : toUnsigned(out.f(v), mask);
      if (back != v) {
        ++bad;
        ADD_FAILURE() << v << " came back as " << back;
      }
    }
    EXPECT_TRUE(out.tailIntact());
  }
}

// Field layouts (shift, bits) of the 16-bit packed types, low to high order
// as the stages write them.
struct PackedLayout {
  const char* name;
  GLPixelStage norm, integer;
  int fields;
  // Entry f belongs to output component f. Three-field layouts leave the fourth entry 0, and loops
  // bounded by fields do not read it.
  uint8_t shift[4], bits[4];
};

// The fields of each layout cover all 16 bits without overlap, which is what allows a word to be
// rebuilt by OR. For 565, 16 << 11 | 32 << 5 | 16 gives 0x8410 again. A new row has to keep this
// property.
const PackedLayout kPacked16[] = {
    {"565", __glSpanUnpackNorm_565, __glSpanUnpackInt_565, 3, {11, 5, 0}, {5, 6, 5}},
    {"565rev", __glSpanUnpackNorm_565Rev, __glSpanUnpackInt_565Rev, 3, {0, 5, 11}, {5, 6, 5}},
    {"4444", __glSpanUnpackNorm_4444, __glSpanUnpackInt_4444, 4, {12, 8, 4, 0}, {4, 4, 4, 4}},
    {"4444rev",
     __glSpanUnpackNorm_4444Rev,
     __glSpanUnpackInt_4444Rev,
     4,
     {0, 4, 8, 12},
     {4, 4, 4, 4}},
    {"5551", __glSpanUnpackNorm_5551, __glSpanUnpackInt_5551, 4, {11, 6, 1, 0}, {5, 5, 5, 1}},
    {"1555rev",
     __glSpanUnpackNorm_1555Rev,
     __glSpanUnpackInt_1555Rev,
     4,
     {0, 5, 10, 15},
     {5, 5, 5, 1}},
};

TEST_F(UnpackStages, EveryPacked16BitWordComesBackFromItsFields) {
  constexpr uint32_t kWords = 65536;
  Input in(kWords * 2);
  for (uint32_t v = 0; v < kWords; ++v) in.put(2 * v, v, 2);
  for (const PackedLayout& p : kPacked16) {
    SCOPED_TRACE(p.name);
    oneRow(int32_t(kWords), p.fields);
    Span norm(kWords * p.fields), ints(kWords * p.fields);
    p.norm(gc(), pipe(), in.data(), norm.data());
    p.integer(gc(), pipe(), in.data(), ints.data());
    int bad = 0;
    for (uint32_t v = 0; v < kWords && bad < 5; ++v) {
      uint32_t fromNorm = 0, fromInt = 0;
      for (int f = 0; f < p.fields; ++f) {
        const size_t at = size_t(v) * p.fields + f;
        // Rounding to nearest brings the field back: 16/31 * 31 + 0.5 truncates to 16. A one-bit
        // alpha has a maximum of 1 and comes back as 0 or 1.
        fromNorm |= toUnsigned(norm.f(at), (1u << p.bits[f]) - 1) << p.shift[f];
        // The integer is not masked, so stray bits above the field's width would spill into its
        // neighbours or beyond bit 15 and show as a mismatch.
        fromInt |= uint32_t(ints.i(at)) << p.shift[f];
      }
      if (fromNorm != v || fromInt != v) {
        ++bad;
        ADD_FAILURE() << std::hex << v << ": " << fromNorm << " / " << fromInt;
      }
    }
    EXPECT_TRUE(norm.tailIntact());
    EXPECT_TRUE(ints.tailIntact());
  }
}

TEST_F(UnpackStages, Every16BitIntegerIsExtendedBySignedness) {
  constexpr uint32_t kValues = 65536;
  Input in(kValues * 2);
  for (uint32_t v = 0; v < kValues; ++v) in.put(2 * v, v, 2);
  oneRow(int32_t(kValues), 1);
  Span u(kValues), s(kValues);
  __glSpanUnpackInt_UShort(gc(), pipe(), in.data(), u.data());
  __glSpanUnpackInt_Short(gc(), pipe(), in.data(), s.data());
  for (uint32_t v = 0; v < kValues; ++v) {
    // ASSERT ends the test at the first wrong value, where EXPECT could report up to 65536 of
    // them.
    ASSERT_EQ(u.i(v), int32_t(v));
    // Narrowing to int16_t gives the sign extension expected: 0x8000 becomes -32768 and 0xFFFF
    // becomes -1, while the unsigned stage keeps 32768 and 65535.
    ASSERT_EQ(s.i(v), int32_t(int16_t(v)));
  }
  EXPECT_TRUE(u.tailIntact());
  EXPECT_TRUE(s.tailIntact());
}

// ---- clamps ----

TEST_F(UnpackStages, ClampsBoundEachComponentAndPassNaN) {
  // Two RGBA pixels with values above, below, inside and exactly on the bounds; -1.0 must stay in
  // the signed clamp and become 0 in the other.
  const float in[8] = {1.5f, -0.5f, 0.25f, NAN, -1.5f, 2.0f, -1.0f, 1.0f};
  const float to01[8] = {1.0f, 0.0f, 0.25f, NAN, 0.0f, 1.0f, 0.0f, 1.0f};
  const float toSigned[8] = {1.0f, -0.5f, 0.25f, NAN, -1.0f, 1.0f, -1.0f, 1.0f};
  struct Case {
    const char* name;
    GLPixelStage stage;
    const float* expect;
  };
  for (const Case& c :
       {Case{"01", __glSpanClampDest01, to01}, Case{"signed", __glSpanClampDestSigned, toSigned}}) {
    SCOPED_TRACE(c.name);
    oneRow(2, 1);
    // Two pixels of four destination components make eight values. Counting by the single source
    // component would clamp two and leave six words poisoned.
    pipe()->dest.components = 4;
    pipe()->source.components = 1;  // the clamps count destination components
    Span out(8);
    c.stage(gc(), pipe(), in, out.data());
    for (int k = 0; k < 8; ++k) {
      // NaN compares unequal even to itself, so it needs its own check.
      if (std::isnan(c.expect[k]))
        EXPECT_TRUE(std::isnan(out.f(k))) << k;
      else
        EXPECT_EQ(out.f(k), c.expect[k]) << k;
    }
    EXPECT_TRUE(out.tailIntact());
  }
}

// ---- read-back surface readers ----

struct ReaderCase {
  const char* name;
  GLPixelSourceReader reader;
  int32_t components;  // the source components the selector leaves
  // Also the step between columns in Surface, so it must match the pixel size the reader uses to
  // reach x = 3.
  uint32_t pixelBytes;
  std::vector<uint8_t> pixel;  // the bytes of the pixel at x = 3
  // Each table row fills just one of the two lists, which is why the sum of their sizes gives the
  // number of output words.
  std::vector<float> expectFloat;
  std::vector<int32_t> expectInt;
};

// Writes the low byte first, so 0x1234 with size 2 becomes 0x34, 0x12.
std::vector<uint8_t> le(std::initializer_list<uint32_t> values, uint32_t size) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (uint32_t b = 0; b < size; ++b) bytes.push_back(uint8_t(v >> (8 * b)));
  return bytes;
}

std::vector<uint8_t> floats(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Built per test: the expectations read the conversion table.
std::vector<ReaderCase> readerCases() {
  // Readers return components in storage order without swizzling, so the BGRA bytes come out as
  // they lie. The 4444 and 1555 readers put the top field last: 0x1234 gives 2, 3, 4, 1, unlike
  // the unpack stage of the same name. The ushort values are written as products with 1/65535
  // because the comparison is exact and a division could round differently.
  return {
      {"ubyte bgra8",
       __glSpanReadMemColor_UByte,
       4,
       4,
       {0x10, 0x80, 0xFF, 0x00},
       {__glUByteToFloat[0x10], __glUByteToFloat[0x80], 1.0f, 0.0f},
       {}},
      {"ubyte rg",
       __glSpanReadMemColor_UByte,
       2,
       2,
       {0x33, 0xCC},
       {__glUByteToFloat[0x33], __glUByteToFloat[0xCC]},
       {}},
      {"ushort rgba",
       __glSpanReadMemColor_UShort,
       4,
       8,
       le({65535, 0, 32768, 1}, 2),
       {1.0f, 0.0f, 32768.0f * (1.0f / 65535.0f), 1.0f / 65535.0f},
       {}},
      {"float rgb",
       __glSpanReadMemColor_Float,
       3,
       12,
       floats({-2.5f, 0.5f, 7.0f}),
       {-2.5f, 0.5f, 7.0f},
       {}},
      {"4444 word 0x1234",
       __glSpanReadMemColor_4444,
       4,
       2,
       le({0x1234}, 2),
       {frac(2, 15), frac(3, 15), frac(4, 15), frac(1, 15)},
       {}},
      {"565",
       __glSpanReadMemColor_565,
       3,
       2,
       le({0x8410}, 2),
       {frac(16, 31), frac(32, 63), frac(16, 31)},
       {}},
      {"1555",
       __glSpanReadMemColor_1555,
       4,
       2,
       le({0xC104}, 2),
       {frac(16, 31), frac(8, 31), frac(4, 31), 1.0f},
       {}},
      {"2101010",
       __glSpanReadMemColor_2101010,
       4,
       4,
       le({0x48040200u}, 4),
       {frac(512, 1023), frac(256, 1023), frac(128, 1023), frac(1, 3)},
       {}},
      {"int byte", __glSpanReadMemInt_Byte, 2, 2, {0x80, 0x7F}, {}, {-128, 127}},
      {"int ubyte", __glSpanReadMemInt_UByte, 2, 2, {0x80, 0x7F}, {}, {128, 127}},
      {"int short", __glSpanReadMemInt_Short, 1, 2, le({0x8000}, 2), {}, {-32768}},
      {"int ushort", __glSpanReadMemInt_UShort, 1, 2, le({0x8000}, 2), {}, {32768}},
      {"int int", __glSpanReadMemInt_Int, 2, 8, le({0x80000000u, 5}, 4), {}, {INT32_MIN, 5}},
      {"int uint", __glSpanReadMemInt_UInt, 2, 8, le({0xFFFFFFFFu, 5}, 4), {}, {-1, 5}},
      {"int 2101010rev",
       __glSpanReadMemInt_2101010Rev,
       4,
       4,
       le({0xC8040201u}, 4),
       {},
       {513, 256, 128, 3}},
  };
}

// A surface of 8 pixels x 3 rows whose every byte is 0xEE except the pixel at
// x = 3 of row 1, read as a row of one pixel from there. The rows are padded
// to rowBytes; the buffer ends right after the last row.
struct Surface {
  // The padding makes the stride differ from eight packed pixels, 36 instead of 32 bytes for
  // four-byte pixels, so a reader that ignores the stride misses the pixel.
  static constexpr int32_t kColumns = 8, kRows = 3, kPad = 4;
  explicit Surface(const ReaderCase& c)
      : rowBytes(int32_t(c.pixelBytes) * kColumns + kPad), bytes(size_t(rowBytes) * kRows, 0xEE) {
    // Row 1, column 3: for four-byte pixels this is byte 36 + 12 = 48.
    memcpy(bytes.data() + rowBytes + 3 * c.pixelBytes, c.pixel.data(), c.pixel.size());
  }
  // Has to stay declared before bytes: members are initialised in declaration order, and the size
  // of bytes is computed from it.
  int32_t rowBytes;
  std::vector<uint8_t> bytes;
};

void expectReaderOutput(const ReaderCase& c, const Span& out) {
  for (size_t k = 0; k < c.expectFloat.size(); ++k) EXPECT_EQ(out.f(k), c.expectFloat[k]) << k;
  for (size_t k = 0; k < c.expectInt.size(); ++k) EXPECT_EQ(out.i(k), c.expectInt[k]) << k;
  EXPECT_TRUE(out.tailIntact());
}

TEST_F(UnpackStages, SurfaceReadersReadThePixelAtSourceX) {
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.name);
    // The pipeline keeps only a raw pointer into this surface, so it has to live until the reader
    // has run.
    Surface s(c);
    oneRow(1, c.components);
    // Rounding to nearest would pick column 4, whose bytes are all 0xEE.
    pipe()->sourceX = 3.75f;  // the integer part counts
    pipe()->sourceY = 1.0f;
    pipe()->readBack[0] = {s.bytes.data(), s.rowBytes, 1, 0, 0};
    Span out(c.expectFloat.size() + c.expectInt.size());
    c.reader(gc(), pipe(), out.data());
    expectReaderOutput(c, out);
  }
}

TEST_F(UnpackStages, SurfaceReadersFallBackToTheMappedSurfaceAtTheSourceStride) {
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.name);
    Surface s(c);
    oneRow(1, c.components);
    pipe()->sourceX = 3.0f;
    pipe()->sourceY = 1.0f;
    // A null first entry is what sends the reader to sourceSurface and the source's row stride set
    // below.
    pipe()->readBack[0] = {nullptr, 0, 0, 0, 0};
    pipe()->sourceSurface = s.bytes.data();
    pipe()->source.rowStride = s.rowBytes;
    Span out(c.expectFloat.size() + c.expectInt.size());
    c.reader(gc(), pipe(), out.data());
    expectReaderOutput(c, out);
  }
}

TEST_F(UnpackStages, Bgra8ReadOfARowFromX3EndsAtTheSurfaceEnd) {
  // The last five pixels of the last row of an 8-pixel BGRA8 surface.
  std::vector<uint8_t> surface(8 * 4 * 2);
  // Each byte holds its own offset, 0 to 63, so a wrong start or step shows directly in the
  // result.
  for (size_t k = 0; k < surface.size(); ++k) surface[k] = uint8_t(k);
  oneRow(5, 4);
  pipe()->sourceX = 3.0f;
  pipe()->sourceY = 1.0f;
  pipe()->readBack[0] = {surface.data(), 32, 1, GL_BGRA, GL_UNSIGNED_BYTE};
  Span out(20);
  __glSpanReadMemColor_UByte(gc(), pipe(), out.data());
  // Row 1 starts at byte 32 and column 3 lies 12 bytes in, so the read covers bytes 44 to 63 and
  // ends with the vector.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(out.f(k), __glUByteToFloat[32 + 12 + k]) << k;
  EXPECT_TRUE(out.tailIntact());
}

// Neither a read-back entry nor a source surface is set here. The output must still be filled,
// since later steps would otherwise work on stale words.
TEST_F(UnpackStages, SurfaceReadersWithoutASurfaceWriteZeros) {
  oneRow(3, 4);
  pipe()->sourceX = 3.0f;
  for (GLPixelSourceReader r :
       {__glSpanReadMemColor_UByte, __glSpanReadMemColor_4444, __glSpanReadMemInt_2101010Rev}) {
    Span out(12);
    r(gc(), pipe(), out.data());
    // Comparing the words as integers demands all-zero bits, also from the readers that produce
    // floats, so -0.0 would not pass.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(out.i(k), 0) << k;
    EXPECT_TRUE(out.tailIntact());
  }
}

// ---- twins ----

TEST(UnpackStageTwins, StagesThatDoTheSameWorkKeepTheirOwnAddresses) {
  // Both stages copy 32-bit words unchanged, so a linker that folds identical functions could give
  // them one address. Code that tells stages apart by their pointers would then confuse the two.
  EXPECT_NE(reinterpret_cast<void*>(__glSpanUnpackInt_UInt),
            reinterpret_cast<void*>(__glSpanUnpackInt_Int));
  EXPECT_NE(reinterpret_cast<void*>(__glSpanReadMemInt_UInt),
            reinterpret_cast<void*>(__glSpanReadMemInt_Int));
}

}  // namespace
