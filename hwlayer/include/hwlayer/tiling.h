// Where the GPU puts each element of a tiled sub-resource, for the CPU copy,
// clear and lock loops, and the conversions between float depth values and
// 16- and 24-bit unsigned-normalised depth words.
//
// A tile is 16 KiB. Inside it the element index m interleaves the bits of x
// and y; the low byte of an address also carries the sample number, so the
// samples of one element lie together in 32-byte units. Everything here is
// a pure function of a CilTiledLevel, built once per sub-resource and slice.
#pragma once

#include <bit>
#include <cstdint>

struct HwDevice;

// What the address functions read of one tiled sub-resource and one of its
// slices. cilInitTiledLevel fills the four shifts; the caller copies the rest
// from the resource, the sub-resource and the slice.
struct CilTiledLevel {
  uint32_t elementShift;     // log2 of the bytes of one element (0 for 8 bits)
  uint32_t sampleShift;      // log2 of the samples of one element, 0-3
  uint32_t tileWidthShift;   // log2 of the tile width in elements
  uint32_t tileHeightShift;  // log2 of the tile height in elements
  uint32_t width, height;    // padded width and height in elements
  uint32_t sliceCount;       // slices of the level (three-dimensional layout)
  // Two-dimensional levels: tiles per row for a level of whole tiles; for a
  // small level bits 0-2 are log2 of the smaller padded dimension and bit 3
  // is set when that is the width.
  uint32_t tileInfo;
  bool smallLevel;       // smaller than a tile in width or height (two-dimensional)
  bool blockCompressed;  // one element is a 4-by-4 block
  bool packed422;        // packed 4:2:2: the width counts at least two elements
  bool buffer;           // the resource is a buffer
  uint8_t packing;       // the slice's packing mode: non-zero stores 3 bytes of every 4
};

// The element, sample and tile shifts of a level whose elements have
// elementBits bits (a power of two from 8 to 512) and 1 << sampleShift
// samples, from the device's tile table. False, leaving the record as it
// was, for an element size or sample shift that has no 16 KiB tile.
bool cilInitTiledLevel(HwDevice* device, uint32_t elementBits, uint32_t sampleShift,
                       CilTiledLevel* level);

namespace cil_tiling {

// The bits of v (7 of them) moved to the even bit positions 0-12.
constexpr uint32_t spread7(uint32_t v) {
  v &= 0x7f;
  v = (v | v << 4) & 0x0f0f;
  v = (v | v << 2) & 0x3333;
  return (v | v << 1) & 0x5555;
}

// x0 y0 x1 y1 ... x6 y6.
constexpr uint32_t interleave(uint32_t x, uint32_t y) { return spread7(x) | spread7(y) << 1; }

constexpr uint32_t swapBits(uint32_t v, uint32_t i, uint32_t j) {
  const uint32_t d = ((v >> i) ^ (v >> j)) & 1;
  return v ^ (d << i | d << j);
}

constexpr uint32_t lowBits(uint32_t v, uint32_t n) { return n >= 32 ? v : v & ((1u << n) - 1); }

constexpr uint32_t ceilLog2(uint32_t v) { return v <= 1 ? 0 : uint32_t(std::bit_width(v - 1)); }

// The low three bits of an index whose slices are stored in pairs: x0, y0
// and the slice bit z0 (block-compressed elements put z0 first).
constexpr uint32_t pairLow(uint32_t m, uint32_t z0, bool bc) {
  return bc ? z0 | (m & 3) << 1 : z0 << 2 | (m & 3);
}

// The index of an element whose level stores two slices side by side.
constexpr uint32_t withSlicePair(uint32_t m, uint32_t z, bool bc) {
  return (m << 1 & 0x3ffff8) | pairLow(m, z & 1, bc);
}

// The index of an element whose level stores four slices together: z1 goes
// in at bit 6, the index bits from 5 on move up by two.
constexpr uint32_t withSliceQuad(uint32_t m, uint32_t z, bool bc) {
  return (m << 2 & 0x7fff80) | (m << 1 & 0x38) | ((z >> 1) & 1) << 6 | pairLow(m, z & 1, bc);
}

// The address's low byte from the element index m and the sample s, over
// the 256-byte unit that off gives.
constexpr uint32_t finish(const CilTiledLevel& l, uint32_t off, uint32_t m, uint32_t s) {
  const uint32_t mp = m << l.elementShift;
  const uint32_t low = mp & 0x1f;
  const uint32_t mid = ((mp >> 5) & 7) << l.sampleShift | (s & 7);
  const uint32_t base = off & ~0xffu;
  if (l.packing == 0) return base + (low | (mid & 7) << 5);
  return base + (low | (mid << 5 & 0x7f)) * 3 / 4 + (mid << 5 & 0x80);
}

constexpr uint32_t offset2D(const CilTiledLevel& l, uint32_t m, uint32_t x, uint32_t y,
                            uint32_t s) {
  const uint32_t e = l.elementShift, ss = l.sampleShift;
  uint32_t off;
  if (!l.smallLevel) {
    const uint32_t perRow = l.tileInfo, row = y >> l.tileHeightShift;
    off = ((x >> l.tileWidthShift) + perRow * row) * 16384u | (m << (ss + e) & 0x3fff);
    // With an even number of tiles per row, odd rows hold their tiles in
    // exchanged pairs.
    if ((perRow & 1) == 0 && (row & 1) != 0) off ^= 0x4000;
  } else {
    const uint32_t u = l.tileInfo & 7;
    const uint32_t v = (l.tileInfo & 8) ? y : x;
    m = lowBits(m, 2 * u) | (v >> u) << (2 * u);
    off = m << (ss + e);
  }
  if (e == 2 && ss == 0 && !(l.buffer && (l.packing == 0 || l.packing == 3)))
    m = swapBits(m, 3, 4);
  return finish(l, off, m, s);
}

}  // namespace cil_tiling

// Byte offset from the slice's start of sample s of element (x, y) of a
// two-dimensional tiled level. Variant A orders the index bits 6-9 as x3 x4
// y3 y4 (B: x3 y3 x4 y4), so both agree for x < 16 and y < 8; its tiles must
// be wider than 16 elements, and a small level not 16 elements on its
// smaller side, for distinct elements to get distinct offsets.
constexpr uint32_t cilTiledOffsetA(const CilTiledLevel& level, uint32_t x, uint32_t y,
                                   uint32_t s) {
  using namespace cil_tiling;
  return offset2D(level, swapBits(interleave(x, y), 7, 8), x, y, s);
}

constexpr uint32_t cilTiledOffsetB(const CilTiledLevel& level, uint32_t x, uint32_t y,
                                   uint32_t s) {
  return cil_tiling::offset2D(level, cil_tiling::interleave(x, y), x, y, s);
}

// Byte offset from the start of the sub-resource's block of sample s of
// element (x, y, z) of a level in the three-dimensional tiled layout: one,
// two, or groups of four slices share the tiles (or the 256-byte units of a
// level smaller than a tile).
constexpr uint32_t cilTiledOffset3D(const CilTiledLevel& l, uint32_t x, uint32_t y, uint32_t z,
                                    uint32_t s) {
  using namespace cil_tiling;
  const uint32_t e = l.elementShift, ss = l.sampleShift;
  const uint32_t tw = l.tileWidthShift, th = l.tileHeightShift;
  const uint32_t unitShift = 8 - ss - e;  // element index to 256-byte unit
  uint32_t lw = ceilLog2(l.width);
  const uint32_t lh = ceilLog2(l.height);
  if (l.packed422 && lw < 1) lw = 1;
  uint32_t m = interleave(x, y);
  const uint32_t d = l.sliceCount;
  uint32_t off;
  if (lw < tw || lh < th) {
    const uint32_t u = lw < lh ? lw : lh;
    const uint32_t v = lw < lh ? y >> lw : x >> lh;
    m = lowBits(m, 2 * u) | v << (2 * u);
    if (d <= 1) {
      const uint32_t t = lw + lh + e + ss > 8 ? lw + lh + e + ss : 8;
      off = (((z & 0xfff) << (t - 8)) + (m >> unitShift)) * 256;
    } else if (d == 2) {
      m = withSlicePair(m, z, l.blockCompressed);
      const uint32_t t = lw + lh + e + 1 + ss > 8 ? lw + lh + e + 1 + ss : 8;
      off = ((m >> unitShift) + (((z >> 1) & 0x7ff) << (t - 8))) * 256;
    } else {
      m = withSliceQuad(m, z, l.blockCompressed);
      const uint32_t least = (e >= 2 && e <= 4) ? e + 7 : 8;
      const uint32_t t = lw + lh + e + 2 + ss > least ? lw + lh + e + 2 + ss : least;
      off = ((((z >> 2) & 0x3ff) << (t - 8)) + (m >> unitShift)) * 256;
    }
  } else {
    const uint32_t perRow = (l.width + (1u << tw) - 1) >> tw;
    const uint32_t perSlice = perRow * ((l.height + (1u << th) - 1) >> th);
    const uint32_t tile = (y >> th) * perRow + (x >> tw);
    if (d <= 1) {
      off = ((m >> unitShift) & 0x3f) << 8 | (tile + perSlice * (z & 0xfff)) * 16384;
    } else if (d == 2) {
      m = withSlicePair(m, z, l.blockCompressed);
      off = ((m >> unitShift) & 0x7f) << 8 | (2 * tile + 2 * perSlice * ((z >> 1) & 0x7ff)) * 16384;
    } else {
      m = withSliceQuad(m, z, l.blockCompressed);
      off = ((m >> unitShift) & 0xff) << 8 | (4 * tile + 4 * perSlice * ((z >> 2) & 0x3ff)) * 16384;
    }
  }
  return finish(l, off, m, s);
}

// ---- depth words ------------------------------------------------------------

namespace cil_tiling {

// round(v * (2^bits - 1)), exactly, halves up; 0 for anything with the sign
// bit set (-0 and negative NaN included), all ones from 1.0 up, for +inf and
// for NaN.
constexpr uint32_t floatToUnorm(float v, uint32_t bits) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  const uint32_t ones = (1u << bits) - 1;
  if (b & 0x80000000u) return 0;
  if (b >= 0x3f800000u) return ones;
  const uint32_t exponent = b >> 23;
  const uint64_t mantissa = exponent ? (b & 0x7fffffu) | 0x800000u : b & 0x7fffffu;
  const uint32_t shift = exponent ? 150 - exponent : 149;  // v = mantissa / 2^shift, shift >= 24
  if (shift > 62) return 0;  // v * ones < 2^48 / 2^63: rounds to 0
  const uint64_t scaled = mantissa * ones;
  return uint32_t((scaled + (uint64_t(1) << (shift - 1))) >> shift);
}

}  // namespace cil_tiling

constexpr uint32_t cilFloatToDepth24(float v) { return cil_tiling::floatToUnorm(v, 24); }
constexpr uint32_t cilFloatToDepth16(float v) { return cil_tiling::floatToUnorm(v, 16); }

constexpr float cilDepth16ToFloat(uint16_t w) { return float(w) / 65535.0f; }
// Reads the low 24 bits of w.
constexpr float cilDepth24ToFloat(uint32_t w) { return float(double(w & 0xffffffu) / 16777215.0); }
