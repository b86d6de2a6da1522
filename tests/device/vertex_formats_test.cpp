// The vertex format table, the converting copy of attributes, the copy sizes
// of streamed data, the widening of 8-bit indices and the index range scan.
#include "device/vertex_formats.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "device/hooks.h"

namespace {

// ---------------------------------------------------------------- the table

struct E {
  // The two parts of a table entry that the tests compare: the code sits in the low bits and the
  // flags in bits 32 to 47, so {55, 0x4004} is the entry 0x400400000037.
  uint32_t code, flags;
};
// The expected entries of one GL type for each way of reading it. The arrays are indexed by
// component count minus one, so asFloat[2] is the three-component entry.
struct TypeRow {
  uint32_t type;
  E asFloat[4], asInteger[4], normalised[4];
};

// Flags of 0xFFFF mark a type and size that must go through the converting copy. The codes 31, 12
// and 4 are those of GL_FLOAT at the same size, because the copy leaves floats for the fetch to
// read.
constexpr E kNoFetch1{31, 0xFFFF}, kNoFetch2{12, 0xFFFF}, kNoFetch3{4, 0xFFFF};

// A type read the same way as float, integer and normalised.
constexpr TypeRow same(uint32_t type, E a, E b, E c, E d) {
  // The row lists are repeated on purpose: a type of this kind must give the same entry whichever
  // variant is asked for, and the table test then checks every variant against it.
  return {type, {a, b, c, d}, {a, b, c, d}, {a, b, c, d}};
}

// One row for each type from 0x1400 to 0x140F. The order is free, since the test finds the entries
// from row.type, but a type listed twice would leave another unchecked while the row count still
// matched. Several three-component entries share the code of four components and differ only in
// flags, as GL_BYTE read as integer does with {23, 0x6000} and {23, 0}, so both parts have to be
// compared.
const TypeRow kRows[] = {
    {GL_BYTE, {{55, 0xC004}, {55, 0x8004}, {55, 0x4004}, {55, 0x0004}},
     {{48, 0}, {38, 0}, {23, 0x6000}, {23, 0}}, {{47, 0}, {37, 0}, {22, 0x4000}, {22, 0}}},
    {GL_UNSIGNED_BYTE, {{55, 0xC000}, {55, 0x8000}, {55, 0x4000}, {55, 0}},
     {{46, 0}, {36, 0}, {21, 0x6000}, {21, 0}}, {{45, 0}, {35, 0}, {20, 0x4000}, {20, 0}}},
    {GL_SHORT, {{53, 0xC000}, {54, 0}, {53, 0x4000}, {53, 0}},
     {{44, 0}, {29, 0}, {11, 0x6000}, {11, 0}}, {{43, 0}, {28, 0}, {10, 0x4000}, {10, 0}}},
    {GL_UNSIGNED_SHORT, {{53, 0xC008}, {54, 0x0008}, {53, 0x4008}, {53, 0x0008}},
     {{42, 0}, {27, 0}, {9, 0x6000}, {9, 0}}, {{41, 0}, {26, 0}, {8, 0x4000}, {8, 0}}},
    {GL_INT, {{33, 1}, {14, 1}, {6, 1}, {3, 1}}, {{33, 0}, {14, 0}, {6, 0}, {3, 0}},
     {{33, 0x4011}, {14, 0x4011}, {6, 0x4011}, {3, 0x0011}}},
    {GL_UNSIGNED_INT, {{32, 2}, {13, 2}, {5, 2}, {2, 2}}, {{32, 0}, {13, 0}, {5, 0}, {2, 0}},
     {{32, 0x4022}, {13, 0x4022}, {5, 0x4022}, {2, 0x0022}}},
    same(GL_FLOAT, E{31, 0}, E{12, 0}, E{4, 0}, E{1, 0}),
    same(GL_2_BYTES, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(GL_3_BYTES, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(GL_4_BYTES, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(GL_DOUBLE, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(GL_HALF_FLOAT, E{39, 0}, E{25, 0}, E{7, 0x4000}, E{7, 0}),
    same(GL_FIXED, E{33, 0xC040}, E{14, 0x8040}, E{6, 0x4040}, E{3, 0x0040}),
    same(0x140D, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(0x140E, kNoFetch1, kNoFetch2, kNoFetch3, E{1, 0xFFFF}),
    same(0x140F, kNoFetch1, kNoFetch2, kNoFetch3, E{49, 0}),
};

TEST(VertexFormatTable, HoldsEveryListedEntryAndZeroElsewhere) {
  __glQ7ExcInitVertexFormatTable();
  const uint64_t* table = __glQ7ExcVertexFormatTable();
  // With one row per type, equal counts mean that the loops below reach the whole table; a type
  // added to the table without a row here stops the test.
  ASSERT_EQ(std::size(kRows), kVertexFormatTypeCount);
  for (const TypeRow& row : kRows) {
    // Each type owns 32 entries: 8 sizes of 4 variants. GL_SHORT (0x1402) starts at 64, so its
    // three-component integer entry is at 64 + 3 * 4 + 1 = 77.
    const uint32_t base = (row.type - kVertexFormatFirstType) * 32;
    for (uint32_t size = 0; size < 8; ++size) {
      for (uint32_t variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(::testing::Message() << std::hex << "type 0x" << row.type << std::dec
                                          << " size " << size << " variant " << variant);
        const uint64_t entry = table[base + size * 4 + variant];
        // Sizes 0 and 5 to 7 exist only to make the index a plain multiple; their entries must
        // stay zero.
        if (size < 1 || size > 4) {
          EXPECT_EQ(entry, 0u);
          continue;
        }
        // Variants 2 and 3 both expect the normalised entry, so a lookup with either one has to
        // give the same result.
        const E& want = (variant == 0   ? row.asFloat
                         : variant == 1 ? row.asInteger
                                        : row.normalised)[size - 1];
        EXPECT_EQ(vertexFormatCode(entry), want.code);
        EXPECT_EQ(vertexFetchFlags(entry), want.flags);
        // Nothing may lie above the 16 flag bits; the two accessors compared above need not show a
        // stray bit there.
        EXPECT_EQ(entry >> 48, 0u);
        // The checked lookup must agree with direct indexing, including the zero variants and
        // sizes that are in range.
        EXPECT_EQ(__glQ7ExcVertexFormatEntry(row.type, size, variant), entry);
      }
    }
  }
}

TEST(VertexFormatTable, IsBuiltOnceWhateverThreadAsksFirst) {
  std::vector<std::thread> threads;
  // Sized before the first thread starts, so the elements never move. Each thread writes only its
  // own element, which is why no lock is needed.
  std::vector<const uint64_t*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      __glQ7ExcInitVertexFormatTable();
      seen[i] = __glQ7ExcVertexFormatTable();
    });
  // The joins order the threads' writes before the reads below; reading seen earlier would be a
  // data race.
  for (std::thread& t : threads) t.join();
  for (const uint64_t* table : seen) {
    ASSERT_EQ(table, seen[0]);
    // The pointers being equal does not show that the table was filled, so one known entry is
    // checked too: GL_BYTE, three components, read as float.
    EXPECT_EQ(table[(GL_BYTE - 0x1400) * 32 + 3 * 4], 0x400400000037ull);  // 55 / 0x4004
  }
}

// Conversion depends on the size as well as the type: 0x140F is fetched directly with four
// components, but with three its entry carries the 0xFFFF flags. The packed 2_10_10_10 types have
// no entries at all, and must still be reported as needing conversion.
TEST(VertexFormatTable, ClassifiesWhatMustBeConverted) {
  struct Case {
    uint32_t type, size, variant;
    bool converted;
  };
  const Case cases[] = {
      {GL_FLOAT, 3, kVertexReadFloat, false},
      {GL_DOUBLE, 3, kVertexReadFloat, true},
      {GL_BYTE, 3, kVertexReadNormalised, false},
      {0x140F, 4, kVertexReadFloat, false},
      {0x140F, 3, kVertexReadFloat, true},
      {GL_INT_2_10_10_10_REV, 4, kVertexReadNormalised, true},
      {GL_UNSIGNED_INT_2_10_10_10_REV, 4, kVertexReadFloat, true},
      {0x1410, 4, kVertexReadInteger, true},
      {0x1411, 4, kVertexReadInteger, true},
      {0x8D61, 2, kVertexReadFloat, true},  // GL_HALF_FLOAT_OES lies outside the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "type 0x" << c.type << " size " << c.size);
    EXPECT_EQ(__glQ7ExcVertexNeedsConversion(c.type, c.size, c.variant), c.converted);
  }
  // Types beyond the table fall back on the float format of their size.
  EXPECT_EQ(vertexFormatCode(__glQ7ExcVertexFormatEntry(0x8D61, 2, 0)), 12u);
  // A size or variant out of range must give 0 and not a neighbour's entry. Unchecked, size 9
  // would index 9 * 4 = 36, which is GL_2_BYTES with one component, and variant 7 at size 1 would
  // index 11, which is GL_FLOAT with two.
  EXPECT_EQ(__glQ7ExcVertexFormatEntry(GL_FLOAT, 9, 0), 0u);
  EXPECT_EQ(__glQ7ExcVertexFormatEntry(GL_FLOAT, 1, 7), 0u);
}

// ------------------------------------------------------ the converting copy

uint32_t f(float v) { return std::bit_cast<uint32_t>(v); }
// Negative values wrap to their two's complement word, -1 to 0xFFFFFFFF, so integer results fit
// the same list of expected words as the float bits from f.
uint32_t i(int32_t v) { return static_cast<uint32_t>(v); }

// Lays the values end to end in host byte order with no padding. A case that wants gaps between
// its vertices has to spell them out as bytes, as StridedSourceVertices does.
template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  size_t at = 0;
  for (T v : values) {
    std::memcpy(out.data() + at, &v, sizeof v);
    at += sizeof v;
  }
  return out;
}

// A packed word from its fields, lowest bit of each given.
uint32_t pack(std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
  uint32_t word = 0;
  // The values are not masked, so one wider than its field would spill into the next. Negative
  // components must be given as field bits: in ten bits 0x200 is -512 and 0x3FF is -1.
  for (auto [value, shift] : fields) word |= value << shift;
  return word;
}

// One call of the converting copy. The expected list holds count * dstStride / 4 words: two
// components into a stride of 16 give four words, the last two being the defaults 0 and 1, while a
// stride of 8 gives just the two.
struct ConvertCase {
  const char* name;
  // In order: the source type, the component count, whether it is normalised and whether it is
  // read as integer.
  VertexConversion conv;
  // May end right after the last component, short of a full srcStride: with a stride of 4 the
  // strided case reads bytes 0 and 4 of a 6-byte source.
  std::vector<uint8_t> src;
  size_t srcStride;
  uint32_t count;
  size_t dstStride;
  std::vector<uint32_t> expected;  // the words written, bit for bit
};

class ConvertVertices : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertVertices, WritesTheConvertedComponentsBitForBit) {
  const ConvertCase& c = GetParam();
  // The extra word at the end is a guard: it keeps its pattern only if the copy stops at the last
  // vertex.
  std::vector<uint32_t> dst(c.expected.size() + 1, 0xDEADBEEF);
  ASSERT_TRUE(__glQ7ExcConvertVertices(c.conv, c.src.data(), c.srcStride, c.count, dst.data(),
                                       c.dstStride));
  for (size_t k = 0; k < c.expected.size(); ++k)
    EXPECT_EQ(dst[k], c.expected[k]) << "word " << k;
  EXPECT_EQ(dst.back(), 0xDEADBEEFu) << "written past the last vertex";
}

// Fields x, y, z and w from the lowest bit up: 511, -512, -1 and -2 when signed. Normalised they
// are divided by 511, and w by 1, then clamped at -1, so both -512 and -2 give -1.
const uint32_t kRevSigned = pack({{511, 0}, {0x200, 10}, {0x3FF, 20}, {2, 30}});
// 341 is a third of 1023, a fraction that shows the divisor is 1023 and not 1024.
const uint32_t kRevUnsigned = pack({{1023, 0}, {0, 10}, {341, 20}, {3, 30}});
// Here x is in the top ten bits and w in the lowest two, the reverse of the REV words, so mixing
// up the two layouts changes every component.
const uint32_t kHighToLow = pack({{1023, 22}, {1, 12}, {0, 2}, {2, 0}});
const uint32_t kHighToLowSigned = pack({{0x200, 22}, {511, 12}, {0x3FF, 2}, {1, 0}});
// A third layout, with x at bit 20, z at bit 0 and w on top. The one word serves both reads:
// unsigned it is 1023, 5, 512, 1 and signed it is -1, 5, -512, 1.
const uint32_t k2101010 = pack({{1023, 20}, {5, 10}, {0x200, 0}, {1, 30}});

// The sources sit at the edges of each conversion. -128 / 127 falls below -1 and is clamped;
// 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216; the double 1e300
// becomes infinity and 1e-50 becomes zero, while -0.0 keeps its sign. The half 0x7E01 becomes
// 0x7FC02000, its mantissa bits moved up by 13.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConvertVertices,
    ::testing::Values(
        ConvertCase{"ByteNormalisedClampsAtMinusOne", {GL_BYTE, 4, true, false},
                    bytesOf<int8_t>({127, -128, -127, 0}), 4, 1, 16,
                    {f(1), f(-1), f(-1), f(0)}},
        ConvertCase{"ByteAsFloatTakesDefaultsBeyondSize", {GL_BYTE, 2, false, false},
                    bytesOf<int8_t>({-5, 7}), 2, 1, 16, {f(-5), f(7), f(0), f(1)}},
        ConvertCase{"ByteAsIntegerIsSignExtended", {GL_BYTE, 2, false, true},
                    bytesOf<int8_t>({-1, 100}), 2, 1, 16, {i(-1), i(100), i(0), i(1)}},
        ConvertCase{"UnsignedByteNormalised", {GL_UNSIGNED_BYTE, 3, true, false},
                    bytesOf<uint8_t>({255, 0, 51}), 3, 1, 12, {f(1), f(0), f(0.2f)}},
        ConvertCase{"StridedSourceVertices", {GL_UNSIGNED_BYTE, 1, false, false},
                    bytesOf<uint8_t>({9, 0xEE, 0xEE, 0xEE, 200, 0xEE}), 4, 2, 4,
                    {f(9), f(200)}},
        ConvertCase{"ShortNormalised", {GL_SHORT, 2, true, false},
                    bytesOf<int16_t>({32767, -32768}), 4, 1, 8, {f(1), f(-1)}},
        ConvertCase{"UnsignedShortNormalised", {GL_UNSIGNED_SHORT, 1, true, false},
                    bytesOf<uint16_t>({65535}), 2, 1, 4, {f(1)}},
        ConvertCase{"UnsignedShortAsInteger", {GL_UNSIGNED_SHORT, 1, false, true},
                    bytesOf<uint16_t>({65535}), 2, 1, 4, {i(65535)}},
        ConvertCase{"IntNormalisedAndRounded", {GL_INT, 3, true, false},
                    bytesOf<int32_t>({2147483647, -2147483647 - 1, 0}), 12, 1, 12,
                    {f(1), f(-1), f(0)}},
        ConvertCase{"IntAsFloatRoundsToNearest", {GL_INT, 1, false, false},
                    bytesOf<int32_t>({16777217}), 4, 1, 4, {f(16777216.0f)}},
        ConvertCase{"UnsignedIntNormalisedAndPlain", {GL_UNSIGNED_INT, 2, true, false},
                    bytesOf<uint32_t>({4294967295u, 0}), 8, 1, 8, {f(1), f(0)}},
        ConvertCase{"UnsignedIntAsFloat", {GL_UNSIGNED_INT, 1, false, false},
                    bytesOf<uint32_t>({4294967295u}), 4, 1, 4, {f(4294967296.0f)}},
        ConvertCase{"DoubleToNearestFloat", {GL_DOUBLE, 4, false, false},
                    bytesOf<double>({1.0 / 3.0, 1e300, -0.0, 1e-50}), 32, 1, 16,
                    {f(static_cast<float>(1.0 / 3.0)), 0x7F800000, 0x80000000, 0}},
        ConvertCase{"HalfDenormalsInfinitiesAndNaN", {GL_HALF_FLOAT, 4, false, false},
                    bytesOf<uint16_t>({0x0001, 0x03FF, 0x7C00, 0xFC00, 0x7E01, 0x3C00, 0x8000,
                                       0x7BFF}),
                    8, 2, 16,
                    {f(0x1p-24f), 0x387FC000, 0x7F800000, 0xFF800000, 0x7FC02000, f(1),
                     0x80000000, f(65504)}},
        ConvertCase{"HalfOesIsTheSameHalf", {0x8D61, 2, false, false},
                    bytesOf<uint16_t>({0x8001, 0xC000}), 4, 1, 8, {0x80000000 | f(0x1p-24f), f(-2)}},
        ConvertCase{"IntRevNormalised", {GL_INT_2_10_10_10_REV, 4, true, false},
                    bytesOf<uint32_t>({kRevSigned}), 4, 1, 16,
                    {f(1), f(-1), f(-1.0f / 511), f(-1)}},
        ConvertCase{"IntRevAsFloat", {GL_INT_2_10_10_10_REV, 4, false, false},
                    bytesOf<uint32_t>({kRevSigned}), 4, 1, 16, {f(511), f(-512), f(-1), f(-2)}},
        ConvertCase{"IntRevAsInteger", {GL_INT_2_10_10_10_REV, 4, false, true},
                    bytesOf<uint32_t>({kRevSigned}), 4, 1, 16, {i(511), i(-512), i(-1), i(-2)}},
        ConvertCase{"UnsignedIntRevNormalised", {GL_UNSIGNED_INT_2_10_10_10_REV, 4, true, false},
                    bytesOf<uint32_t>({kRevUnsigned}), 4, 1, 16,
                    {f(1), f(0), f(341.0f / 1023), f(1)}},
        ConvertCase{"UnsignedIntRevThreeComponents", {GL_UNSIGNED_INT_2_10_10_10_REV, 3, false, false},
                    bytesOf<uint32_t>({kRevUnsigned, kRevUnsigned}), 4, 2, 12,
                    {f(1023), f(0), f(341), f(1023), f(0), f(341)}},
        ConvertCase{"HighToLowUnsignedNormalised", {0x140D, 4, true, false},
                    bytesOf<uint32_t>({kHighToLow}), 4, 1, 16,
                    {f(1), f(1.0f / 1023), f(0), f(2.0f / 3)}},
        ConvertCase{"HighToLowSignedAsInteger", {0x140E, 4, false, true},
                    bytesOf<uint32_t>({kHighToLowSigned}), 4, 1, 16,
                    {i(-512), i(511), i(-1), i(1)}},
        ConvertCase{"TwoTenUnsignedAsInteger", {0x1410, 4, false, true},
                    bytesOf<uint32_t>({k2101010}), 4, 1, 16, {i(1023), i(5), i(512), i(1)}},
        ConvertCase{"TwoTenSignedAsInteger", {0x1411, 4, false, true},
                    bytesOf<uint32_t>({k2101010}), 4, 1, 16, {i(-1), i(5), i(-512), i(1)}}),
    [](const ::testing::TestParamInfo<ConvertCase>& p) { return std::string(p.param.name); });

// Each case has one reason for refusal. The strides of the first five hold size * 4 bytes, so
// type, read or size must be what is refused; the last has a valid type and size but needs 12
// bytes where the stride gives 8.
TEST(ConvertVertices, RefusesWhatItCannotConvertAndWritesNothing) {
  struct Case {
    VertexConversion conv;
    size_t dstStride;
  };
  const Case cases[] = {
      {{GL_FLOAT, 4, false, false}, 16},    // fetched directly, never converted
      {{GL_DOUBLE, 2, false, true}, 8},     // no integer read of doubles
      {{GL_HALF_FLOAT, 2, false, true}, 8},
      {{GL_BYTE, 0, false, false}, 16},
      {{GL_BYTE, 5, false, false}, 20},
      {{GL_SHORT, 3, false, false}, 8},     // a destination too narrow for a vertex
  };
  const uint8_t src[64] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "type 0x" << c.conv.type);
    uint32_t dst[8] = {0xDEADBEEF, 0xDEADBEEF};
    EXPECT_FALSE(__glQ7ExcConvertVertices(c.conv, src, 8, 1, dst, c.dstStride));
    EXPECT_EQ(dst[0], 0xDEADBEEFu);
  }
}

// ------------------------------------------------------------ copy sizes

TEST(StreamCopySizes, CoverTheDrawWithoutOverflow) {
  // The span lists first vertex, end vertex, instances and divisor, then the kind 2 and indexed
  // flags. A divisor takes the instances rounded up: 5 by 2 is 3 elements. Kind 2 copies the
  // vertices from first to end, or from 0 if indexed, and cuts the last one at tail: 10 vertices
  // take 9 * 16 + 12 bytes. Converted data takes size * 4 bytes per element, so 0x10000000
  // vertices fit as plain 4-byte data but need 2^32 bytes as four floats.
  struct Case {
    const char* name;
    VertexStreamSpan span;
    uint32_t stride, tail, size;
    bool plainFits;
    uint32_t plainBytes;
    bool convertedFits;
    uint32_t convertedBytes;
  };
  const Case cases[] = {
      {"divisor 2 of 5 instances takes 3", {0, 10, 5, 2, false, false}, 16, 0, 4, true, 48, true, 48},
      {"zero instances take none", {0, 10, 0, 1, false, true}, 16, 0, 4, true, 0, true, 0},
      {"kind 2 from the first vertex, last one up to its attribute end",
       {10, 20, 1, 0, true, false}, 16, 12, 3, true, 9 * 16 + 12, true, 10 * 12},
      {"kind 2 indexed from vertex 0", {10, 20, 1, 0, true, true}, 16, 12, 1, true, 19 * 16 + 12,
       true, 20 * 4},
      {"other kinds up to the end vertex", {10, 20, 1, 0, false, false}, 8, 0, 2, true, 160, true, 160},
      {"an end before the first is empty", {20, 10, 1, 0, true, false}, 16, 12, 4, true, 0, true, 0},
      {"beyond 32 bits is refused", {0, 0xFFFFFFFF, 1, 0, false, true}, 0xFFFF, 0, 4, false, 0,
       false, 0},
      {"four-component floats beyond 32 bits", {0, 0x10000000, 1, 0, false, true}, 4, 0, 4, true,
       0x40000000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a junk pattern, so a draw that copies nothing must really store 0. An empty copy
    // is a success with 0 bytes, unlike the refusal of a size that does not fit.
    uint32_t bytes = 0xDEADBEEF;
    ASSERT_EQ(__glQ7ExcPlainCopyBytes(c.span, c.stride, c.tail, &bytes), c.plainFits);
    if (c.plainFits) {
      EXPECT_EQ(bytes, c.plainBytes);
    }
    // Reset because the two sizes can be equal, as the 48 bytes of the first case are; the plain
    // result left in place would otherwise pass for the converted one.
    bytes = 0xDEADBEEF;
    ASSERT_EQ(__glQ7ExcConvertedCopyBytes(c.span, c.size, &bytes), c.convertedFits);
    if (c.convertedFits) {
      EXPECT_EQ(bytes, c.convertedBytes);
    }
  }
}

TEST(StreamCopySizes, IndicesAreStagedAtTwoOrFourBytes) {
  uint32_t bytes = 0;
  ASSERT_TRUE(__glQ7ExcIndexStageBytes(GL_UNSIGNED_BYTE, 3, &bytes));
  EXPECT_EQ(bytes, 6u);
  ASSERT_TRUE(__glQ7ExcIndexStageBytes(GL_UNSIGNED_SHORT, 3, &bytes));
  EXPECT_EQ(bytes, 6u);
  ASSERT_TRUE(__glQ7ExcIndexStageBytes(GL_UNSIGNED_INT, 3, &bytes));
  EXPECT_EQ(bytes, 12u);
  // These two counts are the first to overflow for their types: 0x40000000 * 4 and 0x80000000 * 2
  // are both 2^32, which would wrap to a size of 0.
  EXPECT_FALSE(__glQ7ExcIndexStageBytes(GL_UNSIGNED_INT, 0x40000000, &bytes));
  EXPECT_FALSE(__glQ7ExcIndexStageBytes(GL_UNSIGNED_BYTE, 0x80000000, &bytes));
  EXPECT_FALSE(__glQ7ExcIndexStageBytes(GL_FLOAT, 3, &bytes));
}

// ------------------------------------------------------- index widening

TEST(WidenIndices, ReadsOnlyWhatTheBufferHolds) {
  // The source lives in a heap block of exactly the readable bytes, so that a
  // read past it is caught under the address sanitizer.
  std::vector<uint8_t> src = {0, 255, 7};
  uint16_t dst[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  // The result is the number of indices read from the source, and the fourth element shows that no
  // more than count are written.
  EXPECT_EQ(__glQ7ExcWidenIndices8(src.data(), 3, src.size(), dst), 3u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 255);
  EXPECT_EQ(dst[2], 7);
  EXPECT_EQ(dst[3], 0xAAAA);

  std::vector<uint8_t> shortBuffer = {9, 200};
  // Four are asked for and two are held: the result is 2, but all four outputs are written, the
  // missing ones as 0. The earlier 7 and 0xAAAA in dst would show if the tail were left alone.
  EXPECT_EQ(__glQ7ExcWidenIndices8(shortBuffer.data(), 4, shortBuffer.size(), dst), 2u);
  EXPECT_EQ(dst[0], 9);
  EXPECT_EQ(dst[1], 200);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[3], 0);

  // A null source counts as holding nothing, whatever size is passed with it, and the outputs are
  // still zeroed.
  EXPECT_EQ(__glQ7ExcWidenIndices8(nullptr, 2, 100, dst), 0u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 0);
}

// ---------------------------------------------------- index range scan

struct ScanCase {
  const char* name;
  uint32_t type;
  std::vector<uint8_t> indices;  // the readable bytes, nothing beyond
  uint32_t count;
  int32_t baseVertex;
  // Half open: end is one past the largest index, so indices 5 and 9 give {5, 10} before the base
  // vertex is added.
  VertexIndexRange expected;
};

class ScanIndexRange : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanIndexRange, GivesTheSmallestAndOnePastTheLargest) {
  const ScanCase& c = GetParam();
  std::vector<uint8_t> buffer(c.indices);
  // An empty vector's data() may or may not be null, so null is passed outright to make the empty
  // case the same on every library.
  const VertexIndexRange r = __glQ7ExcScanIndexRange(buffer.empty() ? nullptr : buffer.data(),
                                                     c.type, c.count, buffer.size(), c.baseVertex);
  EXPECT_EQ(r.first, c.expected.first);
  EXPECT_EQ(r.end, c.expected.end);
}

// The ends 256 and 65536 do not fit the index type itself, so the scan must count in 32 bits. An
// empty scan is {0, 0} even with a base vertex of 5. With a base of -10, index 5 would be -5 and
// is held at 0, while 20 gives an end of 11. Only whole indices count: 5 bytes hold two shorts,
// and 3 bytes hold no 32-bit index. The literal bytes are in little-endian order.
INSTANTIATE_TEST_SUITE_P(
    Indices, ScanIndexRange,
    ::testing::Values(
        ScanCase{"EmptyBytes", GL_UNSIGNED_BYTE, bytesOf<uint8_t>({1, 2}), 0, 0, {0, 0}},
        ScanCase{"EmptyShorts", GL_UNSIGNED_SHORT, bytesOf<uint16_t>({1}), 0, 5, {0, 0}},
        ScanCase{"EmptyInts", GL_UNSIGNED_INT, {}, 3, 0, {0, 0}},
        ScanCase{"OneByteIndex", GL_UNSIGNED_BYTE, bytesOf<uint8_t>({7}), 1, 0, {7, 8}},
        ScanCase{"Bytes", GL_UNSIGNED_BYTE, bytesOf<uint8_t>({9, 255, 3}), 3, 0, {3, 256}},
        ScanCase{"Shorts", GL_UNSIGNED_SHORT, bytesOf<uint16_t>({5, 65535, 9}), 3, 0, {5, 65536}},
        ScanCase{"Ints", GL_UNSIGNED_INT, bytesOf<uint32_t>({0xFFFFFFFE, 3}), 2, 0,
                 {3, 0xFFFFFFFF}},
        ScanCase{"BaseVertexAdded", GL_UNSIGNED_SHORT, bytesOf<uint16_t>({5, 9}), 2, 100,
                 {105, 110}},
        ScanCase{"NegativeBaseVertexStopsAtZero", GL_UNSIGNED_SHORT, bytesOf<uint16_t>({5, 20}), 2,
                 -10, {0, 11}},
        // Four indices asked of a buffer that holds two and a half: the third
        // is never read.
        ScanCase{"CountBeyondTheBuffer", GL_UNSIGNED_SHORT, {10, 0, 20, 0, 0xFF}, 4, 0, {10, 21}},
        ScanCase{"IntsBeyondTheBuffer", GL_UNSIGNED_INT, {1, 0, 0}, 1, 0, {0, 0}},
        ScanCase{"NotAnIndexType", GL_FLOAT, bytesOf<float>({1.0f}), 1, 0, {0, 0}}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

}  // namespace
