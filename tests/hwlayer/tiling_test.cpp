// Tiled element addressing and depth words: every element of a level gets
// bytes of its own inside the level's slice or block, the documented
// placements hold, and the depth conversions round exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hwlayer/tiling.h"

namespace {

constexpr uint32_t kElementBits[] = {8, 16, 32, 64, 128, 256, 512};

// The bytes of a slice or block: each element claims its own, inside it.
class Footprint {
 public:
  explicit Footprint(size_t bytes) : used_(bytes, 0) {}
  // False (once reported) when the element leaves the block or overlaps one
  // placed before. what() names the element; it is built only for a report.
  template <typename What>
  bool claim(uint32_t offset, uint32_t bytes, const What& what) {
    if (uint64_t(offset) + bytes > used_.size()) {
      ADD_FAILURE() << what() << ": offset " << offset << " past the block of " << used_.size();
      return false;
    }
    uint8_t* first = used_.data() + offset;
    if (const void* taken = std::memchr(first, 1, bytes)) {
      ADD_FAILURE() << what() << ": byte "
                    << offset + (static_cast<const uint8_t*>(taken) - first) << " already taken";
      return false;
    }
    std::memset(first, 1, bytes);
    return true;
  }

 private:
  std::vector<uint8_t> used_;
};

// The element at (x, y, s) of the level or slice named what, for a report.
std::string at(const std::string& what, uint32_t x, uint32_t y, uint32_t s) {
  return what + " at (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(s) +
         ")";
}

CilTiledLevel levelOf(uint32_t bits, uint32_t ss) {
  CilTiledLevel l{};
  EXPECT_TRUE(cilInitTiledLevel(nullptr, bits, ss, &l)) << bits << " bits, shift " << ss;
  return l;
}

std::string name(const char* variant, uint32_t bits, uint32_t ss, uint32_t w, uint32_t h) {
  return std::string(variant) + " " + std::to_string(bits) + " bits, shift " + std::to_string(ss) +
         ", " + std::to_string(w) + "x" + std::to_string(h);
}

using Offset2D = uint32_t (*)(const CilTiledLevel&, uint32_t, uint32_t, uint32_t);
struct Variant {
  const char* name;
  Offset2D offset;
};
constexpr Variant kVariants[] = {{"A", cilTiledOffsetA}, {"B", cilTiledOffsetB}};

// Every sample of every element of a w-by-h level (in elements) claims its
// bytes; false at the first clash.
bool coverLevel(const CilTiledLevel& l, Offset2D offset, uint32_t w, uint32_t h, size_t bytes,
                uint32_t elementBytes, const std::string& what) {
  Footprint f(bytes);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t s = 0; s < (1u << l.sampleShift); ++s)
        if (!f.claim(offset(l, x, y, s), elementBytes, [&] { return at(what, x, y, s); }))
          return false;
  return true;
}

// ---- the tile table --------------------------------------------------------------

TEST(TiledLevel, ShiftsComeFromTheTileTable) {
  struct Case {
    uint32_t bits, ss;
    bool ok;
    uint32_t e, tw, th;
  };
  const Case cases[] = {
      {8, 0, true, 0, 7, 7},    {16, 0, true, 1, 7, 6},  {32, 0, true, 2, 6, 6},
      {32, 1, true, 2, 6, 5},   {64, 3, true, 3, 4, 4},  {128, 2, true, 4, 4, 4},
      {512, 0, true, 6, 4, 4},  {128, 3, false, 0, 0, 0},  // past the table: no tile
      {512, 1, false, 0, 0, 0}, {24, 0, false, 0, 0, 0}, {96, 0, false, 0, 0, 0},
      {4, 0, false, 0, 0, 0},   {1024, 0, false, 0, 0, 0}, {32, 4, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CilTiledLevel l{};
    l.elementShift = 99;
    EXPECT_EQ(cilInitTiledLevel(nullptr, c.bits, c.ss, &l), c.ok) << c.bits << "/" << c.ss;
    if (!c.ok) {
      EXPECT_EQ(l.elementShift, 99u) << "a refused size leaves the record alone";
      continue;
    }
    EXPECT_EQ(l.elementShift, c.e) << c.bits;
    EXPECT_EQ(l.sampleShift, c.ss) << c.bits;
    EXPECT_EQ(l.tileWidthShift, c.tw) << c.bits << "/" << c.ss;
    EXPECT_EQ(l.tileHeightShift, c.th) << c.bits << "/" << c.ss;
  }
}

// ---- two-dimensional levels ------------------------------------------------------

// Levels of whole tiles, with odd and even tile counts per row (the even
// ones exchange the tiles of odd rows), for every element size and sample
// shift that has a tile. Variant A leaves out the 16-by-16 tiles, where
// its bit 7 is x4, a bit of the tile column, and y3 falls out of the tile.
TEST(TiledAddress2D, WholeTileLevelsGiveEveryElementItsOwnBytes) {
  const uint32_t shapes[][2] = {{1, 1}, {2, 3}, {3, 2}};  // tiles per row, tile rows
  for (const Variant& v : kVariants)
    for (uint32_t bits : kElementBits)
      for (uint32_t ss = 0; ss <= 3; ++ss) {
        CilTiledLevel l{};
        if (!cilInitTiledLevel(nullptr, bits, ss, &l)) continue;
        if (v.offset == cilTiledOffsetA && l.tileWidthShift == 4) continue;
        for (const auto& shape : shapes) {
          l.tileInfo = shape[0];
          const uint32_t w = shape[0] << l.tileWidthShift, h = shape[1] << l.tileHeightShift;
          ASSERT_TRUE(coverLevel(l, v.offset, w, h, size_t(shape[0]) * shape[1] * 16384, bits / 8,
                                 name(v.name, bits, ss, w, h)));
        }
      }
}

// The slice forms of 32-bit single-sampled levels: packed slices store
// three bytes of each element, buffers of packing mode 0 or 3 keep index
// bits 3 and 4 in place, the others exchange them.
TEST(TiledAddress2D, PackedAndBufferSlicesGiveEveryElementItsOwnBytes) {
  struct Form {
    bool buffer;
    uint8_t packing;
    uint32_t bytes;
  };
  const Form forms[] = {{false, 1, 3}, {false, 3, 3}, {true, 0, 4}, {true, 1, 3}, {true, 3, 3}};
  for (const Variant& v : kVariants)
    for (const Form& form : forms) {
      CilTiledLevel l = levelOf(32, 0);
      l.buffer = form.buffer;
      l.packing = form.packing;
      l.tileInfo = 2;
      const std::string what = name(v.name, 32, 0, 128, 128) + (form.buffer ? " buffer" : "") +
                               " packing " + std::to_string(form.packing);
      ASSERT_TRUE(coverLevel(l, v.offset, 128, 128, 4 * 16384, form.bytes, what));
      // Small levels too.
      l.smallLevel = true;
      l.tileInfo = 2 | 8;  // 4 wide, 32 high
      ASSERT_TRUE(coverLevel(l, v.offset, 4, 32, 512, form.bytes, what + " small"));
    }
}

// Levels smaller than a tile in either dimension, of every power-of-two
// shape, laid out in 256-byte units of their own. Variant A leaves out
// levels 16 elements on the smaller side, where it mixes x4 into the index
// that the larger side's bits then continue.
TEST(TiledAddress2D, SmallLevelsGiveEveryElementItsOwnBytes) {
  for (const Variant& v : kVariants)
    for (uint32_t bits : kElementBits)
      for (uint32_t ss = 0; ss <= 3; ++ss) {
        CilTiledLevel l{};
        if (!cilInitTiledLevel(nullptr, bits, ss, &l)) continue;
        l.smallLevel = true;
        for (uint32_t a = 0; a <= 7; ++a)
          for (uint32_t b = 0; b <= 7; ++b) {
            if (a >= l.tileWidthShift && b >= l.tileHeightShift) continue;
            const uint32_t u = a < b ? a : b;
            if (v.offset == cilTiledOffsetA && u == 4) continue;
            l.tileInfo = u | (a <= b ? 8 : 0);
            const size_t bytes = ((size_t(1) << (a + b + ss)) * bits / 8 + 255) / 256 * 256;
            ASSERT_TRUE(coverLevel(l, v.offset, 1u << a, 1u << b, bytes, bits / 8,
                                   name(v.name, bits, ss, 1u << a, 1u << b) + " small"));
          }
      }
}

TEST(TiledAddress2D, DocumentedPlacements) {
  // Variants A and B agree on x < 16, y < 8 and part from there on.
  CilTiledLevel l = levelOf(8, 0);
  l.tileInfo = 1;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(cilTiledOffsetA(l, x, y, 0), cilTiledOffsetB(l, x, y, 0)) << x << "," << y;
  EXPECT_EQ(cilTiledOffsetA(l, 16, 0, 0), 128u);
  EXPECT_EQ(cilTiledOffsetB(l, 16, 0, 0), 256u);
  EXPECT_EQ(cilTiledOffsetA(l, 0, 8, 0), 256u);
  EXPECT_EQ(cilTiledOffsetB(l, 0, 8, 0), 128u);

  // With an even number of tiles per row the tiles of odd rows change
  // places in pairs; with an odd number they keep their order.
  CilTiledLevel c = levelOf(32, 0);  // 64-by-64 tiles
  c.tileInfo = 4;
  EXPECT_EQ(cilTiledOffsetB(c, 0, 64, 0), 5u * 16384);
  EXPECT_EQ(cilTiledOffsetB(c, 64, 64, 0), 4u * 16384);
  EXPECT_EQ(cilTiledOffsetB(c, 128, 64, 0), 7u * 16384);
  EXPECT_EQ(cilTiledOffsetB(c, 64, 0, 0), 1u * 16384);
  EXPECT_EQ(cilTiledOffsetB(c, 0, 128, 0), 8u * 16384);
  c.tileInfo = 3;
  EXPECT_EQ(cilTiledOffsetB(c, 0, 64, 0), 3u * 16384);
  EXPECT_EQ(cilTiledOffsetB(c, 64, 64, 0), 4u * 16384);

  // 32-bit single-sampled elements exchange index bits 3 and 4, except in
  // buffers of packing mode 0.
  EXPECT_EQ(cilTiledOffsetB(c, 4, 0, 0), 32u);  // x2 is index bit 4
  EXPECT_EQ(cilTiledOffsetB(c, 0, 2, 0), 64u);  // y1 is index bit 3
  c.buffer = true;
  EXPECT_EQ(cilTiledOffsetB(c, 4, 0, 0), 64u);
  EXPECT_EQ(cilTiledOffsetB(c, 0, 2, 0), 32u);
  c.buffer = false;

  // A packed slice stores three bytes for every four: the element at byte
  // 4 of the tile is at byte 3, and the upper half of a 256-byte unit
  // starts at byte 128.
  c.packing = 1;
  EXPECT_EQ(cilTiledOffsetB(c, 1, 0, 0), 3u);
  EXPECT_EQ(cilTiledOffsetB(c, 0, 2, 0), 48u);   // unpacked 64
  EXPECT_EQ(cilTiledOffsetB(c, 0, 4, 0), 128u);
  EXPECT_EQ(cilTiledOffsetB(c, 8, 0, 0), 256u);
  EXPECT_EQ(cilTiledOffsetB(c, 64, 0, 0), 16384u);

  // A 32-byte unit holds eight elements of one sample; the units of the
  // samples follow each other.
  CilTiledLevel ms = levelOf(32, 2);
  ms.tileInfo = 1;
  EXPECT_EQ(cilTiledOffsetB(ms, 1, 0, 0), 4u);
  EXPECT_EQ(cilTiledOffsetB(ms, 0, 0, 1), 32u);
  EXPECT_EQ(cilTiledOffsetB(ms, 0, 0, 3), 96u);
  EXPECT_EQ(cilTiledOffsetB(ms, 0, 2, 0), 128u);
}

// ---- three-dimensional levels ----------------------------------------------------

// The block a three-dimensional level's slices share.
size_t blockBytes3D(const CilTiledLevel& l) {
  const uint32_t e = l.elementShift, tw = l.tileWidthShift, th = l.tileHeightShift;
  const uint32_t lw = cil_tiling::ceilLog2(l.width), lh = cil_tiling::ceilLog2(l.height);
  const uint32_t d = l.sliceCount;
  if (lw < tw || lh < th) {
    if (d <= 1) return size_t(1) << std::max(lw + lh + e, 8u);
    if (d == 2) return size_t(1) << std::max(lw + lh + e + 1, 8u);
    const uint32_t least = (e >= 2 && e <= 4) ? e + 7 : 8;
    return size_t((d + 3) / 4) << std::max(lw + lh + e + 2, least);
  }
  const size_t tiles = size_t((l.width + (1u << tw) - 1) >> tw) * ((l.height + (1u << th) - 1) >> th);
  const size_t groups = d <= 1 ? 1 : d == 2 ? 2 : (d + 3) / 4 * 4;
  return tiles * groups * 16384;
}

// Every element size of the three-dimensional layout (8 to 128 bits;
// volumes are single-sampled), block-compressed or not, for one, two and
// groups of four slices, on levels of whole tiles and smaller ones,
// power-of-two sizes or not.
TEST(TiledAddress3D, EveryElementOfTheBlockGetsItsOwnBytes) {
  const uint32_t depths[] = {1, 2, 3, 4, 6};
  for (uint32_t bits : {8u, 16u, 32u, 64u, 128u})
    for (bool bc : {false, true}) {
      if (bc && bits < 64) continue;
      CilTiledLevel l = levelOf(bits, 0);
      l.blockCompressed = bc;
      const uint32_t tw = 1u << l.tileWidthShift, th = 1u << l.tileHeightShift;
      const uint32_t shapes[][2] = {{1, 1}, {2, 1}, {1, 8}, {4, 4}, {3, 5}, {tw / 2, th * 2},
                                    {tw, th},  {tw * 2 + 5, th}, {tw, th * 2 - 3}};
      for (const auto& shape : shapes)
        for (uint32_t d : depths) {
          l.width = shape[0];
          l.height = shape[1];
          l.sliceCount = d;
          const std::string what = name(bc ? "3D bc" : "3D", bits, 0, l.width, l.height) +
                                   "x" + std::to_string(d);
          Footprint f(blockBytes3D(l));
          bool ok = true;
          for (uint32_t z = 0; z < d && ok; ++z)
            for (uint32_t y = 0; y < l.height && ok; ++y)
              for (uint32_t x = 0; x < l.width && ok; ++x)
                ok = f.claim(cilTiledOffset3D(l, x, y, z, 0), bits / 8,
                             [&] { return at(what, x, y, z); });
          ASSERT_TRUE(ok);
        }
    }
}

TEST(TiledAddress3D, SlicesShareTilesByOneTwoOrFour) {
  CilTiledLevel l = levelOf(32, 0);  // 64-by-64 tiles
  l.width = 128;
  l.height = 64;  // two tiles per slice
  l.sliceCount = 1;
  EXPECT_EQ(cilTiledOffset3D(l, 64, 0, 0, 0), 16384u);
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 1, 0), 2u * 16384);
  // Two slices: z0 is index bit 2.
  l.sliceCount = 2;
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 1, 0), 16u);
  EXPECT_EQ(cilTiledOffset3D(l, 64, 0, 0, 0), 2u * 16384);
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 2, 0), 4u * 16384);
  // Four slices: z1 is index bit 6.
  l.sliceCount = 4;
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 1, 0), 16u);
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 2, 0), 256u);
  EXPECT_EQ(cilTiledOffset3D(l, 0, 0, 4, 0), 8u * 16384);
  // Block-compressed elements put the slice bit first.
  CilTiledLevel bc = levelOf(128, 0);
  bc.blockCompressed = true;
  bc.width = bc.height = 32;
  bc.sliceCount = 2;
  EXPECT_EQ(cilTiledOffset3D(bc, 0, 0, 1, 0), 16u);
  EXPECT_EQ(cilTiledOffset3D(bc, 1, 0, 0, 0), 32u);
}

// ---- depth words -----------------------------------------------------------------

static_assert(cilFloatToDepth24(0.5f) == 0x800000 && cilFloatToDepth16(0.5f) == 0x8000);
constexpr CilTiledLevel kByteTiles = [] {
  CilTiledLevel l{};
  l.tileWidthShift = l.tileHeightShift = 7;
  l.tileInfo = 1;
  return l;
}();
static_assert(cilTiledOffsetB(kByteTiles, 1, 1, 0) == 3);

TEST(DepthWords, DocumentedValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    uint32_t d24, d16;
  };
  const Case cases[] = {
      {0.5f, 0x800000, 0x8000},
      {0.0f, 0, 0},
      {-0.0f, 0, 0},
      {-0.25f, 0, 0},
      {-inf, 0, 0},
      {-nan, 0, 0},  // the sign bit decides first
      {nan, 0xffffff, 0xffff},
      {inf, 0xffffff, 0xffff},
      {1.0f, 0xffffff, 0xffff},
      {1.5f, 0xffffff, 0xffff},
      {std::nextafter(1.0f, 0.0f), 0xfffffe, 0xffff},
      {std::numeric_limits<float>::denorm_min(), 0, 0},
      {0.25f, 0x400000, 0x4000},     // 4194303.75, 16383.75
      {1.0f / 16777215.0f, 1, 0},
      {0.4f / 16777215.0f, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cilFloatToDepth24(c.v), c.d24) << c.v;
    EXPECT_EQ(cilFloatToDepth16(c.v), c.d16) << c.v;
  }
  EXPECT_EQ(cilDepth16ToFloat(0), 0.0f);
  EXPECT_EQ(cilDepth16ToFloat(0xffff), 1.0f);
  EXPECT_EQ(cilDepth24ToFloat(0), 0.0f);
  EXPECT_EQ(cilDepth24ToFloat(0xffffff), 1.0f);
  EXPECT_EQ(cilDepth24ToFloat(0xff800000), cilDepth24ToFloat(0x800000));  // stencil byte ignored
}

// The float just below and just at (w + 1/2) / max: the first rounds to w,
// the second to w + 1. The products are exact in double.
void expectRoundsAt(uint32_t w, double max, uint32_t (*convert)(float)) {
  const double half = w + 0.5;
  float f = float(half / max);
  while (double(f) * max >= half) f = std::nextafter(f, 0.0f);
  while (double(std::nextafter(f, 2.0f)) * max < half) f = std::nextafter(f, 2.0f);
  ASSERT_EQ(convert(f), w) << "below " << half;
  ASSERT_EQ(convert(std::nextafter(f, 2.0f)), w + 1) << "at " << half;
}

TEST(DepthWords, SixteenBitWordsRoundTripAndRoundAtEveryHalf) {
  for (uint32_t w = 0; w <= 0xffff; ++w) {
    const float f = cilDepth16ToFloat(uint16_t(w));
    ASSERT_EQ(cilFloatToDepth16(f), w);
    ASSERT_EQ(f, float(w) / 65535.0f);
    if (w < 0xffff) {
      ASSERT_NO_FATAL_FAILURE(expectRoundsAt(w, 65535.0, cilFloatToDepth16));
    }
  }
}

TEST(DepthWords, TwentyFourBitWordsRoundTripAndRoundAtEveryHalf) {
  std::vector<uint32_t> words = {0, 1, 2, 0x7fffff, 0x800000, 0x800001, 0xfffffe};
  for (uint32_t w = 3; w < 0xffffff; w += 257) words.push_back(w);
  for (uint32_t w : words) {
    const float f = cilDepth24ToFloat(w);
    ASSERT_EQ(cilFloatToDepth24(f), w);
    ASSERT_EQ(f, float(double(w) / 16777215.0));
    ASSERT_NO_FATAL_FAILURE(expectRoundsAt(w, 16777215.0, cilFloatToDepth24));
  }
  ASSERT_EQ(cilFloatToDepth24(cilDepth24ToFloat(0xffffff)), 0xffffffu);
}

}  // namespace
