// One locked side of a CPU copy: where its slices and elements lie in the
// mapping, and how far the mapping reaches, so that no copy leaves it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "hwlayer/blit_paths.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/tiling.h"

namespace cilblit {

// The tiled level of a sub-resource for elements of `bits` bits; false when
// the element size or sample count has no tile.
bool initLevel(HwDevice* device, const CilResource* r, const CilSubresource* sub, uint32_t bits,
               CilTiledLevel* level);

inline constexpr uint64_t kNoAddress = ~uint64_t(0);

// What a copy between two four-channel formats of 8-bit channels in
// another byte order does to each 32-bit element: blue and red trade places
// (bytes 0 and 2), and a source without alpha gives opaque alpha (byte 3).
struct Swizzle {
  bool swap = false;
  bool opaque = false;
  bool any() const { return swap || opaque; }
  // Two elements at once (either byte order of the host: the masks are
  // symmetric in the elements).
  uint64_t operator()(uint64_t v) const {
    if (swap)
      v = (v & 0xFF00FF00FF00FF00ull) | (v >> 16 & 0x000000FF000000FFull) |
          (v & 0x000000FF000000FFull) << 16;
    if (opaque) v |= 0xFF000000FF000000ull;
    return v;
  }
  uint32_t operator()(uint32_t v) const {
    if (swap) v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    if (opaque) v |= 0xFF000000u;
    return v;
  }
#ifdef __SSE2__
  __m128i operator()(__m128i v) const {
    if (swap) {
      const __m128i low = _mm_set1_epi32(0xFF);
      v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(int32_t(0xFF00FF00u))),
                       _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                    _mm_slli_epi32(_mm_and_si128(v, low), 16)));
    }
    if (opaque) v = _mm_or_si128(v, _mm_set1_epi32(int32_t(0xFF000000u)));
    return v;
  }
#endif
};

// The swizzle of a copy from format `source` to format `dest`: none unless
// both are four-channel 8-bit unsigned-normalised formats with different
// byte orders (28 R, G, B, A; 80 B, G, R, A; 81 the same without alpha) and
// the copy does not move the bits unchanged.
inline Swizzle swizzleOf(uint32_t source, uint32_t dest, bool rawCopy) {
  enum Order { kNone, kBgra, kBgrx, kRgba };
  const auto order = [](uint32_t f) {
    return f == 80 ? kBgra : f == 81 ? kBgrx : f == 28 ? kRgba : kNone;
  };
  const Order s = order(source), d = order(dest);
  if (rawCopy || s == kNone || d == kNone || s == d) return {};
  return {(s == kRgba) != (d == kRgba), s == kBgrx && d != kBgrx};
}

// Whether the CPU copy between two sub-resources changes their elements as
// a draw between the formats would: a swizzle between 32-bit elements whose
// first slices store every byte.
inline bool cpuSwizzles(const CilResource* s, const CilSubresource* ss, const CilResource* d,
                        const CilSubresource* ds, bool rawCopy) {
  constexpr uint8_t kPacking = kCilSlicePackingMask;
  return s->bitsPerElement == 32 && d->bitsPerElement == 32 && ss && ds && ss->slices &&
         ds->slices && !(ss->slices[0].stateBits & kPacking) &&
         !(ds->slices[0].stateBits & kPacking) && swizzleOf(s->format, d->format, rawCopy).any();
}

struct Side {
  CilResource* r = nullptr;  // what the lock mapped (a multisampled resource's twin unless asked)
  CilResource* asked = nullptr;
  uint32_t index = 0;
  const CilSubresource* sub = nullptr;
  uint8_t* base = nullptr;  // the first slice
  uint64_t extent = 0;      // bytes from base that belong to the mapping
  uint8_t unlockMode = 0;
  bool locked = false;
  bool tiled = false, tiled3D = false;
  bool addressable = true;  // false for a tiled layout without a tile for its element size
  uint32_t bits = 0;        // element size the addresses count in
  CilTiledLevel level{};

  // Locks the sub-resource raw; 0 or the lock's status.
  int32_t lock(HwDevice* device, CilResource* resource, uint32_t subresource, uint8_t flags,
               bool multisampled, const CilBox* box) {
    asked = resource;
    index = subresource;
    uint64_t address = 0;
    // Memory the caller owns is addressed as it is, without a lock.
    if ((resource->flags & kCilFlagCallerMemory) && !resource->allocationCount) {
      if (!resource->subresources || subresource >= resource->subresourceCount ||
          !resource->subresources[subresource].slices)
        return int32_t(kStatusFailure);
      address = resource->subresources[subresource].slices[0].offset64;
      if (!address) return int32_t(kStatusFailure);
      r = resource;
      sub = &r->subresources[subresource];
      base = reinterpret_cast<uint8_t*>(uintptr_t(address));
      setExtent();
      setBits(device, r->bitsPerElement);
      return 0;
    }
    const uint8_t mode = uint8_t(kCilLockRaw | (multisampled ? kCilLockMultisampled : 0));
    CilLockRequest q{resource, subresource, flags, mode, box, &address, nullptr, nullptr};
    const int32_t status = cilLockSurface(device, &q);
    if (status) return status;
    unlockMode = uint8_t(kCilUnlockRaw | (multisampled ? kCilUnlockMultisampled : 0));
    locked = true;
    r = q.resource;
    if (!r->subresources || subresource >= r->subresourceCount || !address) {
      unlock(device);
      return int32_t(kStatusFailure);
    }
    sub = &r->subresources[subresource];
    base = reinterpret_cast<uint8_t*>(uintptr_t(address));
    setExtent();
    setBits(device, r->bitsPerElement);
    return 0;
  }

  void setExtent() {
    const uint32_t a = (sub->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
    const CilAllocationRecord* record =
        r->allocations && a < r->allocationCount ? &r->allocations[a] : nullptr;
    if (record && record->allocation) {
      extent = record->size > sub->slices[0].offset ? record->size - sub->slices[0].offset : 0;
    } else {
      const uint64_t perSlice =
          sub->sliceSize > sub->sliceStride ? sub->sliceSize : sub->sliceStride;
      extent = perSlice * sub->sliceCount;
      if (r->kind == kCilKindBuffer && extent < r->width) extent = r->width;
    }
    tiled = (r->flags & kCilFlagTiled) != 0;
    tiled3D = tiled && (r->flags & kCilFlagTiled3D) != 0;
  }

  int32_t unlock(HwDevice* device) {
    if (!locked) return 0;
    locked = false;
    CilUnlockRequest q{asked, index, 0, unlockMode};
    return cilUnlockSurface(device, &q);
  }

  // The element size the addresses count in (a tiled layout's tile follows it).
  void setBits(HwDevice* device, uint32_t elementBits) {
    bits = elementBits;
    addressable = !tiled || initLevel(device, r, sub, elementBits, &level);
  }

  // Bytes from base to the start of slice z.
  uint64_t sliceBase(uint32_t z) const {
    const CilSliceLayout& first = sub->slices[0];
    const CilSliceLayout& s = sub->slices[z];
    if (s.offset64) return s.offset64 - first.offset64;
    return uint64_t(s.offset) - first.offset;
  }

  // Bytes from base to sample s of element (x, y) of slice z.
  uint64_t at(uint32_t x, uint32_t y, uint32_t z, uint32_t s) {
    if (!addressable) return kNoAddress;
    if (tiled3D) return sliceBase(z) + cilTiledOffset3D(level, x, y, z, s);
    if (tiled) {
      level.packing =
          uint8_t((sub->slices[z].stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift);
      return sliceBase(z) + cilTiledOffsetB(level, x, y, s);
    }
    return sliceBase(z) + uint64_t(y) * sub->pitch +
           uint64_t(bits) * ((uint64_t(x) << r->sampleShift) + s) / 8;
  }
  // The start of row y of slice z of an untiled side.
  uint64_t row(uint32_t y, uint32_t z) const { return sliceBase(z) + uint64_t(y) * sub->pitch; }

  bool holds(uint64_t offset, uint64_t bytes) const {
    return offset != kNoAddress && offset <= extent && bytes <= extent - offset;
  }
};

// Copies units u0, u0 + 1, ... up to the last whole group of four before u1
// of `pairs` pairs of rows with 32-byte moves: the source rows of pair j at
// g[j] (units at the column parts fo, each unit's 16 bytes holding its pair
// of elements in the even row and the pair below), the untiled destination
// rows at e[j] and o[j], each row one pitch after the one before (rows
// otherwise placed copy nothing). Units u and u + 1 must lie side by side for
// every u from u0 on in steps of two. Returns the unit after the last it
// copied.
// Only where the processor has 256-bit integer moves (blit_cpu.cpp).
uint32_t copyPairsWide(const uint8_t* const* g, uint8_t* const* e, uint8_t* const* o,
                       uint32_t pairs, const uint64_t* fo, uint32_t u0, uint32_t u1,
                       Swizzle swizzle);

// The addresses of sample 0 of the elements x0, x0 + step, ... of the rows
// of one slice. On a two-dimensional tiled slice without packing the
// element index interleaves disjoint bits of x and y, so an address is a
// column part plus a row part, less two tiles where an odd tile row of an
// even number of tiles per row exchanges an odd tile column with its pair;
// those parts are found once. An untiled side is its rows; any other side
// is addressed element by element.
class RowAddresses {
 public:
  // Makes the tables of a side's rows. They depend only on what the key
  // below holds: an object kept between copies finds them again when the
  // next copy has the same.
  void init(Side& side, uint32_t z, uint32_t x0, uint32_t step, uint32_t count) {
    side_ = &side;
    z_ = z;
    const Key key = keyOf(side, z, x0, step, count);
    if (made_ && key == key_) return;
    made_ = true;
    key_ = key;
    x0_ = x0;
    step_ = step;
    linear_ = !side.tiled;
    fast_ = exchanges_ = oddRow_ = packed8_ = pairedUnits_ = false;
    firstPaired_ = 0;
    if (linear_) {
      columns_.resize(count);
      for (uint32_t i = 0; i < count; ++i)
        columns_[i] = uint64_t(side.bits) * (uint64_t(x0 + step * i) << side.r->sampleShift) / 8;
      lowest_ = count ? columns_[0] : 0;
      highest_ = count ? columns_[count - 1] : 0;
      packed8_ = count > 0;
      for (uint32_t i = 1; i < count && packed8_; ++i) packed8_ = columns_[i] == columns_[0] + 8 * i;
      return;
    }
    fast_ = side.addressable && !side.tiled3D &&
            !(side.sub->slices[z].stateBits & kCilSlicePackingMask);
    if (!fast_) return;
    level_ = side.level;
    level_.packing = 0;
    columns_.resize(count);
    lowest_ = ~uint64_t(0);
    highest_ = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t x = x0 + step * i;
      const uint64_t offset = cilTiledOffsetB(level_, x, 0, 0);
      columns_[i] = offset | uint64_t((x >> level_.tileWidthShift) & 1) << 63;
      lowest_ = std::min(lowest_, offset);
      highest_ = std::max(highest_, offset);
    }
    exchanges_ = !level_.smallLevel && (level_.tileInfo & 1) == 0;
    // The column parts as a row without and a row with the exchange adds
    // them to its row part.
    constexpr uint64_t kExchangeBit = uint64_t(1) << 63;
    for (std::vector<uint64_t>& v : rowOffsets_) v.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t c = columns_[i];
      rowOffsets_[0][i] = c & ~kExchangeBit;
      rowOffsets_[1][i] = (c & ~kExchangeBit) - ((c & kExchangeBit) ? 2 * 16384 : 0);
    }
    const uint64_t origin = cilTiledOffsetB(level_, 0, 0, 0);
    for (uint32_t j = 0; j < 4; ++j) groupRows_[j] = cilTiledOffsetB(level_, 0, 2 * j, 0) - origin;
    // Units of pairs of elements whose pairs of units, from the first that
    // starts a group of four elements, lie side by side in both kinds of
    // tile row: each such pair is one 32-byte move.
    firstPaired_ = (x0 >> 1) & 1;
    pairedUnits_ = step == 2 && !(x0 & 1) && level_.elementShift == 2 && level_.sampleShift == 0;
    for (uint32_t i = firstPaired_; i + 1 < count && pairedUnits_; i += 2)
      for (const std::vector<uint64_t>& v : rowOffsets_)
        pairedUnits_ = pairedUnits_ && v[i + 1] == v[i] + 16;
  }
  // Row y: call before the addresses of its elements.
  void row(uint32_t y) {
    y_ = y;
    if (linear_) rowBase_ = side_->row(y, z_);
    if (!fast_) return;
    rowBase_ = side_->sliceBase(z_) + cilTiledOffsetB(level_, 0, y, 0);
    oddRow_ = exchanges_ && ((y >> level_.tileHeightShift) & 1);
  }
  // Whether every unit of `bytes` of the current row lies inside the
  // side's mapping, so that its addresses need no check one by one.
  bool rowInside(uint64_t bytes) const {
    if (columns_.empty() || (!linear_ && !fast_)) return false;
    const uint64_t lowest = rowBase_ + lowest_, highest = rowBase_ + highest_;
    if (lowest < rowBase_ || highest < rowBase_) return false;  // wrapped
    // A tile exchange moves a unit two tiles down.
    const uint64_t exchange = !linear_ && oddRow_ ? 2 * 16384 : 0;
    return lowest >= exchange && side_->holds(lowest - exchange, bytes) &&
           side_->holds(highest, bytes);
  }
  // Whether the rows of the aligned group of eight that starts at the
  // current row all lie inside the mapping as rowInside(bytes) asks: its
  // rows keep the current row's tile row and lie groupRows() bytes on.
  bool groupInside(uint64_t bytes) const {
    if (!fast_ || columns_.empty()) return false;
    const uint64_t lowest = rowBase_ + lowest_, highest = rowBase_ + highest_ + groupRows_[3];
    if (lowest < rowBase_ || highest < rowBase_) return false;  // wrapped
    const uint64_t exchange = oddRow_ ? 2 * 16384 : 0;
    return lowest >= exchange && side_->holds(lowest - exchange, bytes) &&
           side_->holds(highest, bytes);
  }
  // Where rows 0, 2, 4 and 6 of an aligned group of eight lie from its first
  // row: the same for every group, as the element index keeps the three low
  // bits of y apart from the others.
  const uint64_t* groupRows() const { return groupRows_; }
  // Copies `units` units of 8 bytes of the current rows, from where `from`
  // addresses them to where `to` does; both rows must be inside their
  // mappings (rowInside(8)) and both sides untiled or fast. The same copies
  // as at() gives unit by unit, with the column parts of the row read from
  // a table; a destination whose units lie side by side takes them in turn.
  static void copyUnits8(uint8_t* toBase, const RowAddresses& to, const uint8_t* fromBase,
                         const RowAddresses& from, uint32_t units, Swizzle swizzle = {}) {
    const uint8_t* const f = fromBase + from.rowBase_;
    const uint64_t* const fo = from.offsets();
    if (to.packed8_ && !swizzle.any()) {
      uint8_t* const d = toBase + to.rowBase_ + to.columns_[0];
      for (uint32_t u = 0; u < units; ++u) memcpy(d + size_t(u) * 8, f + fo[u], 8);
      return;
    }
    uint8_t* const t = toBase + to.rowBase_;
    const uint64_t* const too = to.offsets();
    for (uint32_t u = 0; u < units; ++u) {
      uint64_t unit;
      memcpy(&unit, f + fo[u], 8);
      unit = swizzle(unit);
      memcpy(t + too[u], &unit, 8);
    }
  }
  // How many rows copyRowPairs can take in one pass: 8 when a 16-byte unit
  // at a unit's address holds that unit's pair of elements in an even row
  // and, next to them, the pair below them, and the four pairs of rows of
  // an 8-row group of a tile lie in one tile row (a fast tiled side of
  // 32-bit elements whose element index starts with x0 y0); 2 for pairs of
  // rows alone; 0 otherwise.
  uint32_t rowsTogether() const {
    if (linear_ || !fast_ || level_.elementShift != 2 || level_.sampleShift != 0 ||
        level_.tileHeightShift < 1 || step_ != 2 || (x0_ & 1))
      return 0;
    const uint64_t origin = cilTiledOffsetB(level_, 0, 0, 0);
    if (cilTiledOffsetB(level_, 1, 0, 0) != origin + 4 ||
        cilTiledOffsetB(level_, 0, 1, 0) != origin + 8)
      return 0;
    if (level_.tileHeightShift < 3) return 2;
    for (uint32_t y = 2; y < 8; y += 2)
      if (cilTiledOffsetB(level_, 0, y + 1, 0) != cilTiledOffsetB(level_, 0, y, 0) + 8 ||
          groupRows_[y / 2] < groupRows_[y / 2 - 1])
        return 2;
    return 8;
  }
  // Copies `units` units of `pairs` pairs of rows: the even source row of
  // pair j lies pairOffsets[j] bytes after the row `from` is set to, the row
  // after it 8 bytes on in each 16-byte unit; they land in the untiled rows
  // evenRows[j] and oddRows[j] with the swizzle. Every row must be inside
  // its mapping (the source's rowInside(16) for each even row, each
  // destination's rowInside(8)), and `from` give rowsTogether() of at least
  // twice `pairs`.
  static void copyRowPairs(uint8_t* const* evenRows, uint8_t* const* oddRows,
                           const uint64_t* pairOffsets, uint32_t pairs, const uint8_t* fromBase,
                           const RowAddresses& from, uint32_t units, Swizzle swizzle) {
    if (pairs == 4)
      copyPairs<4>(evenRows, oddRows, pairOffsets, fromBase, from, units, swizzle);
    else
      for (uint32_t j = 0; j < pairs; ++j)
        copyPairs<1>(evenRows + j, oddRows + j, pairOffsets + j, fromBase, from, units, swizzle);
  }
  // The current row's start: its base, and an untiled side's first unit.
  uint64_t rowBase() const { return rowBase_; }
  uint64_t rowStart() const { return rowBase_ + (linear_ && !columns_.empty() ? columns_[0] : 0); }
  bool packed8() const { return packed8_; }
  uint64_t at(uint32_t i) const {
    if (linear_) return rowBase_ + columns_[i];
    if (!fast_) return side_->at(x0_ + step_ * i, y_, z_, 0);
    const uint64_t c = columns_[i];
    const uint64_t exchanged = oddRow_ && (c >> 63) ? 2 * 16384 : 0;
    return rowBase_ + (c & ~(uint64_t(1) << 63)) - exchanged;
  }

 private:
  // copyRowPairs for P pairs of rows at once, the pairs' pointers held in
  // registers.
  template <uint32_t P>
  static void copyPairs(uint8_t* const* evenRows, uint8_t* const* oddRows,
                        const uint64_t* pairOffsets, const uint8_t* fromBase,
                        const RowAddresses& from, uint32_t units, Swizzle swizzle) {
    const uint8_t* g[P];
    uint8_t* e[P];
    uint8_t* o[P];
    for (uint32_t j = 0; j < P; ++j) {
      g[j] = fromBase + from.rowBase_ + pairOffsets[j];
      e[j] = evenRows[j];
      o[j] = oddRows[j];
    }
    const uint64_t* const fo = from.offsets();
    if (from.pairedUnits_ && gCilCpuBlitWideMoves) {
      // The unit before the first group of four elements alone, the groups
      // in 32-byte moves, then what is left.
      const uint32_t first = std::min(from.firstPaired_, units);
      if (first) copyPairsNarrow<P>(g, e, o, fo, 0, first, swizzle);
      const uint32_t end = copyPairsWide(g, e, o, P, fo, first, units, swizzle);
      if (end < units) copyPairsNarrow<P>(g, e, o, fo, end, units, swizzle);
      return;
    }
    copyPairsNarrow<P>(g, e, o, fo, 0, units, swizzle);
  }
  // Units u0 up to u1 of copyPairs, 16 bytes at a time.
  template <uint32_t P>
  static void copyPairsNarrow(const uint8_t* const* g, uint8_t* const* e, uint8_t* const* o,
                              const uint64_t* fo, uint32_t u0, uint32_t u1, Swizzle swizzle) {
    const uint32_t units = u1;
    uint32_t u = u0;
#ifdef __SSE2__
    // Two units of each row a step: the two 16-byte units hold them as
    // (even, odd) pairs.
    for (; u + 2 <= units; u += 2) {
      const uint64_t a0 = fo[u], a1 = fo[u + 1];
      for (uint32_t j = 0; j < P; ++j) {
        const __m128i a = swizzle(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[j] + a0)));
        const __m128i b = swizzle(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g[j] + a1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e[j] + size_t(u) * 8), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o[j] + size_t(u) * 8), _mm_unpackhi_epi64(a, b));
      }
    }
#endif
    for (; u < units; ++u)
      for (uint32_t j = 0; j < P; ++j) {
        uint64_t pair[2];
        memcpy(pair, g[j] + fo[u], 16);
        pair[0] = swizzle(pair[0]);
        pair[1] = swizzle(pair[1]);
        memcpy(e[j] + size_t(u) * 8, &pair[0], 8);
        memcpy(o[j] + size_t(u) * 8, &pair[1], 8);
      }
  }

  // The column parts of the current row, from its row part.
  const uint64_t* offsets() const {
    return linear_ ? columns_.data() : rowOffsets_[oddRow_ ? 1 : 0].data();
  }

  // Everything the tables are made from.
  struct Key {
    bool tiled, tiled3D, addressable;
    uint32_t bits, sampleShift, packing, x0, step, count;
    CilTiledLevel level;  // a tiled side's
    bool operator==(const Key& k) const {
      const CilTiledLevel &a = level, &b = k.level;
      return tiled == k.tiled && tiled3D == k.tiled3D && addressable == k.addressable &&
             bits == k.bits && sampleShift == k.sampleShift && packing == k.packing && x0 == k.x0 &&
             step == k.step && count == k.count && a.elementShift == b.elementShift &&
             a.sampleShift == b.sampleShift && a.tileWidthShift == b.tileWidthShift &&
             a.tileHeightShift == b.tileHeightShift && a.width == b.width && a.height == b.height &&
             a.sliceCount == b.sliceCount && a.tileInfo == b.tileInfo &&
             a.smallLevel == b.smallLevel && a.blockCompressed == b.blockCompressed &&
             a.packed422 == b.packed422 && a.buffer == b.buffer && a.packing == b.packing;
    }
  };
  static Key keyOf(const Side& side, uint32_t z, uint32_t x0, uint32_t step, uint32_t count) {
    Key k{side.tiled, side.tiled3D, side.addressable, side.bits, side.r->sampleShift, 0u,
          x0, step, count, CilTiledLevel{}};
    if (side.tiled) {
      k.packing = side.sub->slices[z].stateBits & kCilSlicePackingMask;
      k.level = side.level;
    }
    return k;
  }

  Side* side_ = nullptr;
  bool made_ = false;
  Key key_{};
  uint32_t z_ = 0, x0_ = 0, step_ = 1, y_ = 0;
  bool linear_ = false, fast_ = false, exchanges_ = false, oddRow_ = false;
  bool packed8_ = false;  // untiled, and unit i lies 8 i bytes after unit 0
  bool pairedUnits_ = false;  // fast tiled: units i, i + 1 side by side from firstPaired_ on
  uint32_t firstPaired_ = 0;
  uint64_t groupRows_[4] = {};  // fast tiled: rows 0, 2, 4, 6 of a group of eight from row 0
  CilTiledLevel level_{};
  uint64_t rowBase_ = 0;
  uint64_t lowest_ = 0, highest_ = 0;  // the least and greatest column offsets
  std::vector<uint64_t> columns_;
  std::vector<uint64_t> rowOffsets_[2];  // fast: columns_ without, and with, the exchange
};

// Copies `bytes` between two sides when both ranges lie inside their
// mappings; nothing otherwise. Element-sized copies go through a register.
template <uint32_t N>
inline void copyFixed(uint8_t* to, const uint8_t* from) {
  uint8_t unit[N];
  memcpy(unit, from, N);
  memcpy(to, unit, N);
}
// Copies whole 32-bit elements of `bytes` between two sides with the
// swizzle, when both ranges lie inside their mappings; nothing otherwise.
inline void copySwizzled(Side& to, uint64_t toOffset, const Side& from, uint64_t fromOffset,
                         uint64_t bytes, Swizzle swizzle) {
  if (!bytes || !to.holds(toOffset, bytes) || !from.holds(fromOffset, bytes)) return;
  uint8_t* t = to.base + toOffset;
  const uint8_t* f = from.base + fromOffset;
  uint64_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v;
    memcpy(&v, f + i, 8);
    v = swizzle(v);
    memcpy(t + i, &v, 8);
  }
  for (; i + 4 <= bytes; i += 4) {
    uint32_t v;
    memcpy(&v, f + i, 4);
    v = swizzle(v);
    memcpy(t + i, &v, 4);
  }
}

inline void copyBytes(Side& to, uint64_t toOffset, const Side& from, uint64_t fromOffset,
                      uint64_t bytes) {
  if (!bytes || !to.holds(toOffset, bytes) || !from.holds(fromOffset, bytes)) return;
  uint8_t* t = to.base + toOffset;
  const uint8_t* f = from.base + fromOffset;
  switch (bytes) {
    case 1:
      *t = *f;
      return;
    case 2:
      copyFixed<2>(t, f);
      return;
    case 4:
      copyFixed<4>(t, f);
      return;
    case 8:
      copyFixed<8>(t, f);
      return;
    case 16:
      copyFixed<16>(t, f);
      return;
    case 32:
      copyFixed<32>(t, f);
      return;
    default:
      memmove(t, f, bytes);
      return;
  }
}

}  // namespace cilblit
