// Resource layout: classification into tiled or linear with the derived flag
// bits, element size and sample shift, then the size, pitch and padding of
// every sub-resource and the offset of every slice in its allocation.
#include <algorithm>

#include "hwlayer/device_setup.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "platform/os.h"

// Tiles of 16 KiB by element size class (kCilTileTable); tiled slice sizes
// aligned to a whole tile.
const CilSurfaceCaps kCilSurfaceCaps = {
    {1, 1, 1, 0x4000,                 //
     128, 128, 64, 64, 32, 32, 16,    // widths: 8, 16, 32, 64, 128, 256, 512 bits
     128, 64, 64, 32, 32, 16, 16},    // heights
    0x4000,
};

// The device borrows a pointer to the static table, so there is nothing to free. Until this has
// run, capsOf falls back to the same table.
void cilInitSurfaceCaps(HwDevice* device) { device->hw.surfaceCaps = &kCilSurfaceCaps; }

// Nonzero when at least two enabled units remain. Clearing the lowest set bit of m leaves
// something only if a second bit was set: with 4 units and mask 0b0101, m is 5 and the result is
// 4. The result is therefore a leftover mask, to be tested against zero rather than against 1.
// Without a limits block one unit is assumed, which gives 0.
uint32_t cilHasMultipleSlices(const HwDevice* device) {
  const auto* limits = static_cast<const CilContextLimits*>(device->hwLimits);
  const uint32_t units = limits ? __atomic_load_n(&limits->units, __ATOMIC_RELAXED) : 1;
  // A shift by 32 would be undefined for a 32-bit value, hence the separate full mask.
  const uint32_t all = units >= 32 ? 0xFFFFFFFFu : (1u << units) - 1;
  const uint32_t m = all & device->options.Q7GDW_SliceEnableMask;
  return m & (m - 1);
}

namespace {

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }
bool planar(uint32_t format) { return format == kCilFormatPlanarA || format == kCilFormatPlanarB; }

uint32_t surfaceClass(uint64_t flags) {
  return uint32_t((flags & kCilFlagSurfaceClassMask) >> kCilFlagSurfaceClassShift);
}

const CilSurfaceCaps& capsOf(const HwDevice* device) {
  return device->hw.surfaceCaps ? *device->hw.surfaceCaps : kCilSurfaceCaps;
}

// Smallest n with 2^n >= v: 5 gives 3, 8 gives 3, and both 0 and 1 give 0.
uint32_t log2Ceil(uint64_t v) {
  uint32_t n = 0;
  while ((uint64_t(1) << n) < v && n < 63) ++n;
  return n;
}
// Largest n with 2^n <= v: 5 gives 2. Zero gives 0 like 1 does.
uint32_t log2Floor(uint64_t v) {
  uint32_t n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}
// Works by division, so the alignment need not be a power of two. An alignment of 0 leaves the
// value as it is.
uint64_t roundUp(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }
uint64_t ceilDiv(uint64_t v, uint64_t d) { return d ? (v + d - 1) / d : 0; }
// Zero and negative exponents give 1, which callers rely on when they subtract size class and
// sample shift from a constant. The cap at 62 keeps the shift defined.
uint64_t pow2(int32_t n) { return n <= 0 ? 1 : uint64_t(1) << std::min(n, 62); }

// Tile width and height in elements for an element size and sample shift.
uint32_t tileWidth(const CilSurfaceCaps& caps, uint32_t bpe, uint32_t ss) {
  // One step of sample shift moves along the table just as one step of element size class does,
  // because both double the bytes per pixel. Class 2 with shift 2 reads column 4, a tile of 32 by
  // 32. Sums past 6 use the last column.
  return caps.words[kCilCapsWidthWord + std::min(cilSizeClass(bpe) + ss, 6u)];
}
uint32_t tileHeight(const CilSurfaceCaps& caps, uint32_t bpe, uint32_t ss) {
  return caps.words[kCilCapsHeightWord + std::min(cilSizeClass(bpe) + ss, 6u)];
}

// True when each sub-resource lives in an allocation of its own. cilLayoutTiled then gives them
// all the layout of sub-resource 0.
bool perSubresourceAllocations(const HwDevice* device, const CilResource* r) {
  return (planar(r->format) && cilIsFormatNative(device, r)) ||
         has(r->flags, kCilFlagPerSubresourceA | kCilFlagPerSubresourceC);
}

// Replaces just the index field and leaves the other state bits alone. The index is kept modulo
// 64.
void setAllocationIndex(CilSubresource& s, uint32_t index) {
  s.stateBits = uint16_t((s.stateBits & ~kCilSubAllocationMask) |
                         ((index % 64) << kCilSubAllocationShift));
}

// Both bits are rewritten on each call, so a layout that is run again leaves no stale bit from the
// previous one.
void setMetaBits(CilSubresource& s, bool a, bool b) {
  s.stateBits = uint16_t((s.stateBits & ~(kCilSubCovered | kCilSubCompressed)) |
                         (a ? kCilSubCovered : 0) | (b ? kCilSubCompressed : 0));
}

// Every slice of the resource in sub-resource order.
template <typename F>
void forEachSlice(CilResource* r, F&& f) {
  for (uint32_t i = 0; i < r->subresourceCount; ++i)
    for (uint32_t k = 0; k < r->subresources[i].sliceCount; ++k) f(r->subresources[i], k);
}

// Needs a first allocation record; cilAssignSliceOffsets returns early when there is none, before
// any layout gets here.
void setSize(CilResource* r, uint64_t size) { r->allocations[0].size = size; }

}  // namespace

// Zero only when both the chip variant and the format are in the lists below; either one alone
// still counts as native.
uint32_t cilIsFormatNative(const HwDevice* device, const CilResource* resource) {
  const uint32_t v = device->hw.chipVariant;
  const uint32_t f = resource->format;
  const bool variant = v == 11 || v == 15 || v == 16 || v == 17;
  const bool format = f == 48 || f == 68 || f == 69 || f == 87 || f == 112 || f == 120;
  return variant && format ? 0 : 1;
}

// Derives flags, element size, sample shift and allocation type in that order, since each step
// reads what the earlier ones decided. It works on local copies of the two flag words and stores
// them at the end, so the flags in the record stay unchanged until then. Derived format bits are
// cleared first, which lets the function run again on the same record.
uint32_t cilClassifyResource(const HwDevice* device, CilResource* r) {
  const uint32_t F = r->format;
  const CilFormatInfo& t = cilFormatInfo(F);
  const HwOptionBlock& o = device->options;
  uint64_t f = r->flags;
  uint64_t f2 = r->flags2;
  const uint32_t tableBits = cilFormatBits(F);

  // Format bits.
  f &= ~(kCilFlagBlockCompressed | kCilFlagPacked422 | kCilFlagRgb96 | kCilFlagSrgb |
         kCilFlagDepthBound64 | kCilFlagSnorm | kCilFlagUnorm | kCilFlagSpecialFormat |
         kCilFlagTypeless);
  // At most one of these three bits is set, with block compression taking precedence. The row size
  // code later branches on them.
  if (t.blockCompressed)
    f |= kCilFlagBlockCompressed;
  else if (t.packed422)
    f |= kCilFlagPacked422;
  else if (t.rgb96)
    f |= kCilFlagRgb96;
  if (t.srgb) f |= kCilFlagSrgb;
  if (has(f, kCilFlagBindDepth) && (F == 19 || F == 20)) f |= kCilFlagDepthBound64;
  if (t.snorm)
    f |= kCilFlagSnorm;
  else if (t.unorm)
    f |= kCilFlagUnorm;
  if (F == 99 || F == 120 || F == 48 || F == 112) f |= kCilFlagSpecialFormat;
  if (t.typeless) f |= kCilFlagTypeless;

  // Depth class.
  uint32_t depthClass = t.depthClass & 0xf;
  if (F == 45 && device->clientKind != kCilChipFamilyD && !has(f, kCilFlagBindStencil)) depthClass = 4;
  f = (f & ~kCilFlagDepthClassMask) | (uint64_t(depthClass) << kCilFlagDepthClassShift);

  const bool bits8 = tableBits == 8;
  // Set or cleared afresh each time, so the derived bit cannot outlive a change of format. The
  // tiling rules and the start offset in cilLayoutTiled both read it.
  f2 = has(f, kCilFlagTile8Bit) && bits8 ? f2 | kCilFlag2Tiled8Bit : f2 & ~kCilFlag2Tiled8Bit;

  // Tiling: the first rule that applies.
  const bool cnm = F == 120 && cilIsFormatNative(device, r) && o.Q7GDW_Use_CnM_video_engine;
  const uint32_t v = device->hw.chipVariant;
  const bool video = F == 99 && (v == 136 || v == 17) && has(f, kCilFlagBindShaderResource);
  const uint32_t cls = surfaceClass(f);
  auto setTiled = [&](bool on) { f = on ? f | kCilFlagTiled : f & ~kCilFlagTiled; };
  // A resource that matches no rule keeps the tiled bit it arrived with. That is the case for an
  // imported one of class 0, or for one of class 0 that the cnm or video test holds back.
  if (has(f, kCilFlagPerSubresourceC)) {
    setTiled(false);
  } else if (has(f2, kCilFlag2Tiled8Bit) || (has(f2, kCilFlag2Tile8Bit) && bits8)) {
    setTiled(true);
  } else if (!has(f, kCilFlagImported) && cls == 0 && !cnm && !video) {
    // Buffers need one of the listed flags to be tiled; other kinds qualify without them. The
    // tiling mode field is filled in this branch alone, even if the outcome is linear.
    setTiled(!has(f, kCilFlagCallerMemory) && device->hw.noTiling == 0 &&
             !has(f2, kCilFlag2NeverTiled) &&
             (r->kind != kCilKindBuffer ||
              has(f, kCilFlagTiledBufferA | kCilFlagBufferRows | kCilFlagBindRenderTarget |
                         kCilFlagBindShaderResource)));
    f = (f & ~kCilFlagTilingModeMask) | (uint64_t(device->hw.tilingMode & 3) << kCilFlagTilingModeShift);
  } else if (cls == 1) {
    setTiled(false);
    f2 |= kCilFlag2LinearAlias;
  } else if (cls == 2 || cls == 5) {
    setTiled(false);
    f2 &= ~kCilFlag2LinearAlias;
  } else if (cls == 3 || cls == 4) {
    setTiled(true);
  }

  // Overrides.
  if (has(f, kCilFlagNeverTiled)) f &= ~(kCilFlagTiled | kCilFlagImported);
  if (has(f, kCilFlagImport)) f = (f & ~kCilFlagTiled) | kCilFlagImported;
  if (has(f2, kCilFlag2NeverTiledB)) f &= ~kCilFlagTiled;

  // Three-dimensional tiling, only for a resource left tiled: one that an
  // override made linear keeps its linear element size and layout.
  const bool tiled3D =
      o.Q7GDW_Enable3DTiling && r->kind == kCilKind3D && has(f, kCilFlagTiled) &&
      (cls == 4 ||
       (has(f, kCilFlagBindShaderResource) && !has(f, kCilFlagBindRenderTarget) &&
        !has(f, kCilFlagNo3DTilingA | kCilFlagCallerMemory | kCilFlagTiledBufferA) &&
        !has(f2, kCilFlag2NeverTiled | kCilFlag2No3DTilingB | kCilFlag2WholeHead)));
  // The bit is set only together with kCilFlagTiled. cilAssignSliceOffsets depends on that when it
  // tests for the three-dimensional layout first.
  f = tiled3D ? f | kCilFlagTiled3D : f & ~kCilFlagTiled3D;

  // Access scheme.
  uint32_t access = kCilAccessNone;
  // The first binding that matches decides, so a render target that is also a shader resource gets
  // the colour scheme whether or not its format is compressible. A shader resource on its own
  // needs a compressible format.
  if (has(f, kCilFlagBindRenderTarget))
    access = kCilAccessColour;
  else if (has(f, kCilFlagBindDepth))
    access = kCilAccessDepth;
  else if (has(f, kCilFlagBindStencil))
    access = kCilAccessStencil;
  else if (has(f, kCilFlagBindShaderResource) && t.compressible)
    access = kCilAccessColour;
  f = (f & ~kCilFlagAccessMask) | (uint64_t(access) << kCilFlagAccessShift);

  // Element size.
  uint32_t bpe;
  // The element size depends on the final tiled bit, so this must follow the overrides. Tiled
  // elements of the 96-bit class are laid out as 128 bits, and depth-bound ones of the 64-bit
  // class as 32, while cilLayoutPitches still counts 12 and 8 bytes for their rowBytes.
  if (!has(f, kCilFlagTiled))
    bpe = F == 55 ? 16 : tableBits;
  else
    bpe = has(f, kCilFlagRgb96) ? 128 : has(f, kCilFlagDepthBound64) ? 32 : tableBits;
  // An element is now a block of 4 by 4 texels: 4 bits per texel become 64 bits per element.
  // cilInitSubresources divides width and height by 4 to match.
  if (has(f, kCilFlagBlockCompressed)) bpe *= 16;
  r->bitsPerElement = bpe;

  // Sample shift.
  uint32_t ss = 0;
  // The shift is the base-2 logarithm of the sample count, except that some chips use 2 for eight
  // samples. Any other count leaves it at 0.
  if (has(f, kCilFlagMultisampled)) {
    if (r->sampleCount == 2)
      ss = 1;
    else if (r->sampleCount == 4)
      ss = 2;
    else if (r->sampleCount == 8)
      ss = (device->clientKind == kCilChipFamilyB && bpe == 128) || v == 122 || v == 123 ? 2 : 3;
  }
  r->sampleShift = ss;

  // Allocation type: that of the first flag the resource has, in this order.
  if (r->allocations) {
    static constexpr struct {
      uint64_t flag;
      uint32_t type;
    } kAllocationTypes[] = {
        {kCilFlagBindRenderTarget, 42}, {kCilFlagTiledBufferA, 43},     {kCilFlagBindDepth, 44},
        {kCilFlagBindStencil, 45},      {kCilFlagMetadataSurface, 46},  {kCilFlagBindStreamOutput, 35},
        {kCilFlagBindShaderResource, 38}, {kCilFlagBindBufferB, 4},     {kCilFlagBindBufferA, 3},
    };
    // The table order is the priority: a resource that is both a render target and a shader
    // resource gets 42, not 38. If no flag matches, the type already in the record stays.
    for (const auto& row : kAllocationTypes) {
      if (has(f, row.flag)) {
        r->allocations[0].allocationType = row.type;
        break;
      }
    }
  }
  r->flags = f;
  r->flags2 = f2;
  return kStatusSuccess;
}

// Fills in size, level and slice indices of every sub-resource, then hands over to
// cilLayoutPitches. Except for the 3D kind, sub-resources run through all levels of one array
// slice before the next: with 3 levels, index 7 is level 1 of slice 2. It needs the flags, element
// size and sample shift from cilClassifyResource.
uint32_t cilInitSubresources(const HwDevice* device, CilResource* r) {
  const uint32_t W = r->width, H = r->height, D = r->depth;
  const uint32_t levels = std::max(r->levelCount, 1u);
  // Shifting a 32-bit value by 32 or more is undefined, so such levels come out as 0 and the
  // callers raise them to their minimum.
  auto shifted = [](uint32_t v, uint32_t j) { return j < 32 ? v >> j : 0u; };
  auto atLeast1 = [](uint32_t v) { return v ? v : 1u; };
  auto sub = [&](uint32_t i) -> CilSubresource& { return r->subresources[i]; };
  auto single = [&](uint32_t i, uint32_t w, uint32_t h, uint32_t slice, uint32_t level) {
    CilSubresource& s = sub(i);
    s.width = w;
    s.height = h;
    s.sliceCount = 1;
    s.level = level;
    s.slices[0].slice = slice;
  };

  if (has(r->flags, kCilFlagMetadataSurface)) {
    uint32_t sx = 0, sy = 0;
    if (has(r->flags, kCilFlagMultisampled)) {
      // The samples are folded into the dimensions: a shift of 3 doubles the width and quadruples
      // the height, eight times in all. The flag and the shift are then cleared so that the pitch
      // code does not multiply by the samples again.
      sx = r->sampleShift / 2;
      sy = (r->sampleShift + 1) / 2;
      r->flags &= ~kCilFlagMultisampled;
      r->msaaBlock = nullptr;
      r->sampleShift = 0;
    }
    // Two elements for every 16 pixels begun: 100 pixels give 7 groups and so 14 elements, or 28
    // with a scale shift of 1. A level that has shrunk to 0 still gets 2.
    auto tiles = [&](uint32_t v, uint32_t j, uint32_t s) {
      const uint32_t l = shifted(v, j);
      return (l == 0 ? 2u : (l + 15) / 16 * 2) << s;
    };
    for (uint32_t i = 0; i < r->subresourceCount; ++i)
      single(i, tiles(W, i % levels, sx), tiles(H, i % levels, sy), i / levels, i % levels);
    // From here on the record's width and height are those of the metadata surface, no longer of
    // the surface it was sized from.
    if (r->subresourceCount) {
      r->width = sub(0).width;
      r->height = sub(0).height;
    }
  } else if (r->kind == kCilKindBuffer) {
    if (r->subresourceCount) single(0, W, H, 0, 0);
  } else if (r->kind == kCilKind3D) {
    // For this kind the sub-resource index is the level itself, and the depth becomes slices
    // inside the sub-resource, halving from level to level.
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      CilSubresource& s = sub(i);
      s.width = atLeast1(shifted(W, i));
      s.height = atLeast1(shifted(H, i));
      // Never more slices than the record carved for this sub-resource.
      s.sliceCount = D >= 2 ? atLeast1(shifted(D, i)) : 1;
      s.level = i;
      for (uint32_t k = 0; k < s.sliceCount; ++k) s.slices[k].slice = k;
    }
  } else {
    for (uint32_t i = 0; i < r->subresourceCount; ++i)
      single(i, atLeast1(shifted(W, i % levels)), atLeast1(shifted(H, i % levels)), i / levels,
             i % levels);
    // All sub-resources take the size of the first but keep their own level and slice numbers.
    if (has(r->flags, kCilFlagPerSubresourceA))
      for (uint32_t i = 1; i < r->subresourceCount; ++i) {
        sub(i).width = sub(0).width;
        sub(i).height = sub(0).height;
      }
  }
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    CilSubresource& s = sub(i);
    // Sizes turn from texels into elements here, rounding up: 5 texels need 2 blocks. Packed
    // formats share data between two neighbours, so an odd width such as 5 becomes 6. All later
    // layout code counts in these units.
    if (has(r->flags, kCilFlagBlockCompressed)) {
      s.width = (s.width + 3) / 4;
      s.height = (s.height + 3) / 4;
    } else if (has(r->flags, kCilFlagPacked422)) {
      s.width = (s.width + 1) & ~1u;
    }
    if (has(r->flags, kCilFlagMultisampled)) s.stateBits |= kCilSubCurrent0 | kCilSubCurrent1;
  }

  if (!has(r->flags, kCilFlagPerSubresourceB)) return cilLayoutPitches(device, r);
  // Both layouts of sub-resource 0 are kept: first with the tiling inverted
  // (the untiled one for a tiled resource), then as it is.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) r->flags ^= kCilFlagTiled;
    // The pass with the real tiling must come last, because the pitches it leaves in the
    // sub-resources are the ones the offset code reads.
    const uint32_t status = cilLayoutPitches(device, r);
    // The bit is turned back before the status is looked at, so a failed first pass still leaves
    // the resource with its own tiling.
    if (pass == 0) r->flags ^= kCilFlagTiled;
    if (status) return status;
    const bool tiled = has(r->flags, kCilFlagTiled) != (pass == 0);
    // Record 1 holds the tiled layout and record 0 the linear one, whichever the resource uses.
    // The copy includes the slices pointer, so it refers to the same slice entries as sub-resource
    // 0.
    if (r->subresourceCount && r->extraRecords[tiled ? 1 : 0])
      *static_cast<CilSubresource*>(r->extraRecords[tiled ? 1 : 0]) = sub(0);
  }
  return kStatusSuccess;
}

// Computes row bytes, pitch, padded size and slice size for the levels of the first array slice,
// then copies them to the other slices. Sizes must already be in elements. For tiled resources it
// also decides kCilFlagTileAligned, which selects the branch taken in cilLayoutTiled and
// cilLayout3DTiled.
uint32_t cilLayoutPitches(const HwDevice* device, CilResource* r) {
  if (!r->subresourceCount) return kStatusSuccess;
  const CilSurfaceCaps& caps = capsOf(device);
  const uint32_t bpe = std::max(r->bitsPerElement, 1u);
  const uint32_t ss = r->sampleShift;
  // The minimum of 1 keeps the divisions by tile width and height below defined.
  const uint64_t tw = std::max(tileWidth(caps, bpe, ss), 1u);
  const uint64_t th = std::max(tileHeight(caps, bpe, ss), 1u);
  const uint64_t blk = caps.words[kCilCapsBlockWord];
  const uint64_t align = caps.align;
  const uint64_t w0 = r->subresources[0].width, h0 = r->subresources[0].height;
  // Clamping to the number of sub-resources keeps the level loop inside the array, and the early
  // return above keeps this from being 0 for the modulo further down.
  const uint32_t levels = std::min(std::max(r->levelCount, 1u), r->subresourceCount);
  const bool tiled = has(r->flags, kCilFlagTiled);
  const bool twoPlane = planar(r->format);

  // The element count is tested first, so the product with the element size cannot overflow 64
  // bits when it is evaluated.
  if (w0 * h0 > 0xFFFFFFFFu || w0 * h0 * bpe > 0xFFFFFFFFu) return kStatusOutOfMemory;

  uint64_t P = 0, Q = 0;
  if (tiled) {
    P = pow2(int32_t(log2Ceil(w0)));
    Q = pow2(int32_t(log2Ceil(h0)));
    // A mip chain, or a surface under one tile, is padded to powers of two so that levels halve
    // evenly. Otherwise whole tiles suffice and waste less: a width of 300 with 64-wide tiles
    // becomes 320 rather than 512. Two-plane formats take whole tiles in any case.
    if ((P < tw || Q < th || r->levelCount > 1) && !twoPlane &&
        !(r->format == 99 && !cilIsFormatNative(device, r))) {
      r->flags &= ~kCilFlagTileAligned;
    } else {
      r->flags |= kCilFlagTileAligned;
      P = ceilDiv(w0, tw) * tw;
      Q = ceilDiv(h0, th) * th;
    }
  }

  const uint32_t linearAlign = device->chipIdentity && device->chipIdentity[0] == 18 ? 32 : 256;
  const int32_t classOf = int32_t(cilSizeClass(bpe));
  for (uint32_t i = 0; i < levels; ++i) {
    CilSubresource& s = r->subresources[i];
    const uint64_t w = s.width, h = s.height;
    uint64_t rowBytes;
    // rowBytes counts the bytes a row really uses, with all samples, whereas pitch below includes
    // padding.
    if (has(r->flags, kCilFlagRgb96))
      rowBytes = (12 * w) << ss;
    else if (has(r->flags, kCilFlagDepthBound64))
      rowBytes = (8 * w) << ss;
    else
      rowBytes = ((bpe * w + 7) / 8) << ss;
    uint64_t pitch, sliceSize, pw, ph;
    s.stateBits &= uint16_t(~kCilSubSmallTiled);
    if (tiled) {
      // The level's own size is the lower bound, since the shifted padding can reach 0 first: a
      // padded width of 1 becomes 0 at level 1, where the level is still one element wide.
      pw = std::max(i < 64 ? P >> i : 0, w);
      ph = std::max(i < 64 ? Q >> i : 0, h);
      // tileInfo has two meanings, told apart by kCilSubSmallTiled. For a level under a tile it
      // holds the logarithm of the shorter side, plus 8 if the width is not the longer one: 16 by
      // 32 gives 4 + 8 = 12. Otherwise it is the number of tiles across, so 256 with 64-wide tiles
      // gives 4.
      if (pw < tw || ph < th) {
        s.stateBits |= kCilSubSmallTiled;
        const bool widthSmaller = pw <= ph;
        s.tileInfo = (log2Floor(std::min(pw, ph)) & 7) | (widthSmaller ? 8u : 0u);
      } else {
        s.tileInfo = uint32_t(pw / tw);
      }
      // k shrinks as elements and sample counts grow, and an odd k gives the extra factor of two
      // to the width. Class 2 without samples gives k = 6, so mode 4 needs at least 8 by 8
      // elements; class 1 gives 7 and needs 16 by 8.
      const int32_t k = 8 - int32_t(ss) - classOf;
      s.tileMode = pw >= pow2((k + 1) / 2) && ph >= pow2(k / 2) ? 4 : (s.tileInfo & 7);
      pitch = ((bpe * pw + 7) / 8) << ss;
      // The second plane adds half the height, rounded up to whole tile rows: 64 rows become 96,
      // which takes two rows of 64-high tiles.
      sliceSize = twoPlane ? ceilDiv(ph * 3 / 2, th) * blk * (pw / tw) : roundUp(ph * pitch, align);
    } else if (r->kind == kCilKindBuffer) {
      pitch = rowBytes;
      pw = w;
      ph = h;
      sliceSize = rowBytes * h;
      s.tileInfo = 0;
      s.tileMode = 0;
    } else {
      pitch = roundUp(rowBytes, linearAlign);
      // The padded width follows from the aligned pitch: 100 elements of 32 bits take 400 bytes,
      // the pitch becomes 512 with an alignment of 256, and the padded width 128.
      pw = pitch * 8 / bpe;
      ph = h;
      sliceSize = pitch * h;
      if (twoPlane) sliceSize = sliceSize * 3 / 2;
      s.tileInfo = 0;
      s.tileMode = 0;
    }
    // Padding can take a size past 32 bits that the element count did not.
    if (pitch > 0xFFFFFFFFu || sliceSize > 0xFFFFFFFFu || rowBytes > 0xFFFFFFFFu)
      return kStatusOutOfMemory;
    s.rowBytes = uint32_t(rowBytes);
    s.pitch = uint32_t(pitch);
    s.sliceSize = uint32_t(sliceSize);
    s.paddedWidth = uint32_t(pw);
    s.paddedHeight = uint32_t(ph);
  }
  for (uint32_t i = levels; i < r->subresourceCount; ++i) {
    CilSubresource& s = r->subresources[i];
    const CilSubresource& l = r->subresources[i % levels];
    // Only the small-tile bit is taken from the level; the other state bits belong to this
    // sub-resource.
    s.stateBits = uint16_t((s.stateBits & ~kCilSubSmallTiled) | (l.stateBits & kCilSubSmallTiled));
    s.tileInfo = l.tileInfo;
    s.tileMode = l.tileMode;
    s.sliceSize = l.sliceSize;
    s.pitch = l.pitch;
    s.rowBytes = l.rowBytes;
    s.paddedWidth = l.paddedWidth;
    s.paddedHeight = l.paddedHeight;
  }
  return kStatusSuccess;
}

// Places the slices and records the total size in the first allocation record, using the sizes
// from cilLayoutPitches. Without sub-resources or records it changes nothing and still reports
// success.
uint32_t cilAssignSliceOffsets(const HwDevice* device, CilResource* r) {
  if (!r->subresourceCount || !r->allocations) return kStatusSuccess;
  const uint64_t f = r->flags;
  if (r->kind == kCilKindBuffer) {
    CilSubresource& s = r->subresources[0];
    s.slices[0].offset = 0;
    if (has(f, kCilFlagTiled) && has(f, kCilFlagBufferRows)) {
      // Example: width 1000 in 3 rows gives 334 per row, rounded to 352; the rows round to 4,
      // making 1408, and the total rounds to 1536.
      const uint64_t n = std::max(r->bufferRows, 1u);
      setSize(r, roundUp(roundUp(ceilDiv(r->width, n), 32) * roundUp(n, 4), 256));
    } else {
      // A tiled buffer row still covers its whole padded slice.
      setSize(r, std::max<uint64_t>(s.pitch, has(f, kCilFlagTiled) ? s.sliceSize : 0));
    }
    return kStatusSuccess;
  }
  // This test has to come first: a resource with three-dimensional tiling also carries
  // kCilFlagTiled and would otherwise take the ordinary tiled path.
  if (has(f, kCilFlagTiled3D)) return cilLayout3DTiled(device, r);
  if (has(f, kCilFlagTiled)) return cilLayoutTiled(device, r);
  if (has(f, kCilFlagPerSubresourceB)) {
    setSize(r, r->subresources[0].sliceSize);
    return kStatusSuccess;
  }
  uint64_t running = 0;
  if (planar(r->format) && cilIsFormatNative(device, r)) {
    forEachSlice(r, [&](CilSubresource& s, uint32_t k) {
      s.slices[k].offset = uint32_t(running);
      running += s.sliceSize;
    });
    // Each sub-resource gets its allocation index and its first slice goes back to offset 0. The
    // size recorded is still the sum over all of them.
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      setAllocationIndex(r->subresources[i], i);
      r->subresources[i].slices[0].offset = 0;
    }
    setSize(r, running);
    return kStatusSuccess;
  }
  // In an allocation of its own a sub-resource starts at 0; the slices of a
  // deep level still follow one another there rather than share bytes.
  const bool own = has(f, kCilFlagPerSubresourceA) || r->format == kCilFormatPlanarA;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    CilSubresource& s = r->subresources[i];
    if (own) setAllocationIndex(s, i);
    uint64_t inOwn = 0;
    for (uint32_t k = 0; k < s.sliceCount; ++k) {
      // Two sub-resources with one slice of 512 bytes each start at 0 and 512 in a shared
      // allocation, but both at 0 in their own. The recorded size is 1024 either way, because
      // running advances in both cases.
      s.slices[k].offset = uint32_t(own ? inOwn : running);
      inOwn += s.sliceSize;
      running += s.sliceSize;
    }
  }
  setSize(r, running);
  return kStatusSuccess;
}

// Places tiled slices and decides for each sub-resource whether it is covered by the metadata and
// whether it may be compressed. It relies on the padded sizes and on kCilFlagTileAligned from
// cilLayoutPitches.
uint32_t cilLayoutTiled(const HwDevice* device, CilResource* r) {
  const CilSurfaceCaps& caps = capsOf(device);
  const HwOptionBlock& o = device->options;
  const CilFormatInfo& t = cilFormatInfo(r->format);
  const uint64_t f = r->flags;
  const uint32_t bpe = std::max(r->bitsPerElement, 1u);
  const uint32_t ss = r->sampleShift;
  const uint64_t tw = std::max(tileWidth(caps, bpe, ss), 1u);
  const uint64_t th = std::max(tileHeight(caps, bpe, ss), 1u);
  const uint64_t blk = caps.words[kCilCapsBlockWord];
  const uint64_t align = caps.align;
  const bool twoPlane = planar(r->format);
  CilSubresource* subs = r->subresources;
  const uint64_t w0 = subs[0].width, h0 = subs[0].height;

  uint64_t start = 0;
  // Reserves room ahead of the first tiled slice for rows aligned to 64 bytes. An 8-bit surface of
  // 100 by 100 needs 128 * 100 = 12800 bytes, which rounds up to one 16 KiB block, and the slices
  // start there.
  if (has(r->flags2, kCilFlag2Tiled8Bit) || (has(r->flags2, kCilFlag2Tile8Bit) && bpe == 8))
    start = roundUp(roundUp(bpe / 8 * w0, 64) * h0, blk);

  bool A = false, B = false;
  if (r->meta) {
    const bool rt = has(f, kCilFlagBindRenderTarget);
    // In this case the surface is covered but not marked compressed, whatever the options say.
    // Without metadata both A and B stay false.
    if ((device->hw.chipSurfaceBits & kCilChipMsaaSingleChannel) && ss == 3 && rt) {
      A = true;
    } else {
      const bool noTiling = has(r->flags2, kCilFlag2NeverTiled);
      const bool sr = has(f, kCilFlagBindShaderResource);
      A = true;
      B = (rt && t.compressible && o.Q7GDW_DCompression) ||
          (has(f, kCilFlagBindDepth) && !noTiling && o.Q7GDW_ZCompression) ||
          (has(f, kCilFlagBindStencil) && !noTiling && o.Q7GDW_SCompression) ||
          (sr && t.compressible && o.Q7GDW_TexCompression) ||
          (sr && t.compressible && has(f, kCilFlagNo3DTilingA));
    }
  }

  uint64_t running = start, end = start, firstEnd = start;
  if (has(f, kCilFlagTileAligned)) {
    // Every sub-resource's slices follow one another, so no two share bytes.
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      CilSubresource& s = subs[i];
      const uint64_t pw = s.paddedWidth, ph = s.paddedHeight;
      uint64_t bytes = twoPlane ? ceilDiv(ph * 3 / 2, th) * (pw / tw) * blk : pw * ph / (tw * th) * blk;
      // The tile count is rounded down by the division, so the slice size already reported serves
      // as the lower bound.
      bytes = std::max<uint64_t>(bytes, s.sliceSize);
      for (uint32_t k = 0; k < s.sliceCount; ++k) {
        s.slices[k].offset = uint32_t(running);
        running += bytes;
      }
      setMetaBits(s, A, B);
      end = running;
      // Kept for the case below where each sub-resource has its own allocation, which then needs
      // room for the first one only.
      if (i == 0) firstEnd = end;
    }
  } else {
    const bool multiSlice = cilHasMultipleSlices(device) != 0;
    // Together the two sides span 256 samples: 16 by 16 without multisampling, 8 by 8 at shift 2.
    const uint64_t bw = pow2(int32_t(9 - ss) / 2), bh = pow2(int32_t(8 - ss) / 2);
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      CilSubresource& s = subs[i];
      const uint64_t pw = s.paddedWidth, ph = s.paddedHeight;
      const uint64_t g = std::max<uint64_t>(roundUp(((pw * ph) << ss) * bpe / 8, align), s.sliceSize);
      // Catches narrow levels on a device with several slices: 32 by 2 elements of 32 bits put
      // just 16 * 2 * 32 = 1024 bits in one such area, under the 2048 required. They lose both the
      // covered and the compressed bit.
      const bool small = multiSlice && (pw > bw || ph > bh) &&
                         bpe * ((std::min(pw, bw) * std::min(ph, bh)) << ss) < 2048;
      const bool a = A && !small &&
                     (g >= blk || (s.sliceCount == 1 && r->subresourceCount == 1));
      bool b = B && !small;
      // Depth surfaces also need a minimum size to be compressed, 8 by 8 without samples and 4 by
      // 4 at shift 2.
      if (has(f, kCilFlagBindDepth))
        b = b && ph >= pow2(int32_t(6 - ss) / 2) && pw >= pow2(int32_t(7 - ss) / 2);
      setMetaBits(s, a, b);
      for (uint32_t k = 0; k < s.sliceCount; ++k) {
        s.slices[k].offset = uint32_t(running);
        running += g;
      }
      end = running;
      if (i == 0) firstEnd = end;
    }
  }

  if (perSubresourceAllocations(device, r)) {
    for (uint32_t i = 1; i < r->subresourceCount; ++i) {
      // The copy keeps its own level, slice indices and slice entries.
      CilSliceLayout* slices = subs[i].slices;
      const uint32_t level = subs[i].level;
      // The smaller count keeps the loop below within the slice entries of both sub-resources.
      const uint32_t count = std::min(subs[i].sliceCount, subs[0].sliceCount);
      subs[i] = subs[0];
      // The structure copy has replaced the pointer. Without putting it back, both sub-resources
      // would share the entries of sub-resource 0, and its slice indices would be overwritten.
      subs[i].slices = slices;
      subs[i].level = level;
      subs[i].sliceCount = count;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = slices[k].slice;
        slices[k] = subs[0].slices[k];
        slices[k].slice = index;
      }
      // Must follow the copy, which brought along the allocation index of sub-resource 0.
      setAllocationIndex(subs[i], i);
    }
    // Each allocation holds one copy of sub-resource 0.
    end = firstEnd;
  }
  uint64_t size = end;
  if (r->meta) {
    size = roundUp(size, blk);
    // The metadata field is capped at 32 bits, but the full size goes to the allocation record,
    // where cilLayoutResource can still see that it is too large.
    r->meta->surfaceSize = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
  }
  setSize(r, size);

  if (r->subresourceCount == 1 && subs[0].sliceCount == 1 && !r->parent &&
      has(f, kCilFlagBindRenderTarget) && o.Q7GDW_XRGBPacking && t.packClass == 1)
    subs[0].slices[0].stateBits = uint8_t((subs[0].slices[0].stateBits & ~kCilSlicePackingMask) |
                                          (1u << kCilSlicePackingShift));
  return kStatusSuccess;
}

// Treats each level of a volume as one unit. All slices of a sub-resource get the same offset, and
// sliceStride holds the bytes of the whole sub-resource.
uint32_t cilLayout3DTiled(const HwDevice* device, CilResource* r) {
  const CilSurfaceCaps& caps = capsOf(device);
  const uint32_t bpe = std::max(r->bitsPerElement, 1u);
  const uint32_t ss = r->sampleShift;
  const uint64_t tw = std::max(tileWidth(caps, bpe, ss), 1u);
  const uint64_t th = std::max(tileHeight(caps, bpe, ss), 1u);
  const uint64_t blk = caps.words[kCilCapsBlockWord];
  const uint64_t align = std::max(caps.align, 1u);
  CilSubresource* subs = r->subresources;
  const uint32_t levels = std::min(std::max(r->levelCount, 1u), r->subresourceCount);
  uint64_t running = 0, lastC = 0, lastOffset = 0;

  auto place = [&](CilSubresource& s, uint64_t c) {
    s.sliceStride = uint32_t(std::min<uint64_t>(c, 0xFFFFFFFFu));
    setMetaBits(s, false, false);
    for (uint32_t k = 0; k < s.sliceCount; ++k) s.slices[k].offset = uint32_t(running);
    lastOffset = running;
    lastC = c;
    running += c;
  };

  if (has(r->flags, kCilFlagTileAligned)) {
    for (uint32_t i = 0; i < r->subresourceCount; ++i) {
      CilSubresource& s = subs[i];
      // Depths above 2 are stored in groups of four: 3 becomes 4 and 5 becomes 8, while 1 and 2
      // stay.
      const uint64_t d = s.sliceCount > 2 ? roundUp(s.sliceCount, 4) : s.sliceCount;
      // Whole tiles, so a level smaller than a tile still gets one.
      place(s, d * ceilDiv(s.paddedWidth, tw) * ceilDiv(s.paddedHeight, th) * blk);
    }
  } else {
    const int32_t a = int32_t(log2Floor(align));
    const int32_t e = int32_t(log2Floor(bpe)) - 3;
    // u is the logarithm of how many elements fit in one alignment unit; the width gets the odd
    // bit. With 16 KiB units and 32-bit elements without samples it is 14 - 0 - 2 = 12, an area of
    // 64 by 64.
    const int32_t u = std::max(a - int32_t(ss) - e, 0);
    const int32_t uh = u / 2, uw = (u + 1) / 2;
    int32_t lw = int32_t(log2Ceil(subs[0].width)), lh = int32_t(log2Ceil(subs[0].height));
    const int32_t s32 = (bpe == 32 || bpe == 64 || bpe == 128) ? int32_t(log2Floor(bpe)) - 4 : 0;
    for (uint32_t level = 0; level < levels; ++level) {
      const uint64_t d = subs[level].sliceCount;
      uint64_t c;
      if (d <= 2) {
        // Counted in alignment units: one slice of 256 by 128 with that area gives 2^(8 + 7 - 12)
        // = 8 units, or 128 KiB, and two slices give 16. Anything smaller than a unit still takes
        // one.
        c = uint64_t(1) << std::min(std::max(0, lw + lh + (d == 2 ? 1 : 0) - uw - uh), 40);
      } else {
        // The 2 added stands for the four slices in a group. Five slices of 256 by 128 make 2
        // groups of 32 units each. s32 sets a minimum per group of 2, 4 or 8 units for 32, 64 and
        // 128 bits.
        const int32_t shift = std::max(s32, lw + lh + 2 - uw - uh);
        c = ((d + 3) / 4) << std::min(std::max(shift, 0), 40);
      }
      lw = std::max(lw - 1, 0);
      lh = std::max(lh - 1, 0);
      c *= align;
      // Places this level for every array slice before moving to the next level, unlike the
      // tile-aligned branch, which follows sub-resource order.
      for (uint32_t i = level; i < r->subresourceCount; i += levels) place(subs[i], c);
    }
  }
  uint64_t size = lastOffset + lastC;
  if (r->meta || surfaceClass(r->flags) == 4) size = roundUp(size, blk);
  if (r->meta) r->meta->surfaceSize = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
  setSize(r, size);
  return kStatusSuccess;
}

// Runs the steps in the order they depend on one another: flags, sub-resource sizes with pitches,
// offsets with the total size, and last the allocation request. Only the sub-resource step has its
// status checked, as the other two report success on every path.
uint32_t cilLayoutResource(const HwDevice* device, CilResource* r, MmAllocDesc* descriptor) {
  cilClassifyResource(device, r);
  uint32_t status = cilInitSubresources(device, r);
  if (status) return status;
  cilAssignSliceOffsets(device, r);
  if (!r->allocations) return kStatusFailure;
  const uint64_t size = r->allocations[0].size;
  // The slice offsets were narrowed to 32 bits without a check of their own. The total is at least
  // as large as any offset, so refusing it here also refuses a layout whose offsets wrapped.
  if (size > 0xFFFFFFFFu) return kStatusOutOfMemory;
  MmResourceRequest request{};
  request.size = uint32_t(size);
  // Other usages leave the hint at the zero it was initialised with.
  if (r->usage == 2 || r->usage == 4 || r->usage == 6) request.placementHint = int32_t(r->usage);
  request.explicitKind = r->allocations[0].allocationType;
  request.memory = descriptor;
  mmBuildAllocDesc(device, &request);
  r->allocations[0].resource = r;
  r->allocationCount = 1;
  return kStatusSuccess;
}
