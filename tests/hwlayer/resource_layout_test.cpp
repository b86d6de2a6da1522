// Resource layout: the classification, pitches, padding and slice placement
// of chosen surfaces, and over random descriptions that no two slices share
// bytes and every slice lies inside its allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "resource_fixture.h"
#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "platform/os.h"

namespace {

constexpr uint64_t RT = kCilFlagBindRenderTarget, DS = kCilFlagBindDepth,
                   SR = kCilFlagBindShaderResource;

// Owns a zero-filled HwDevice and frees it when destroyed, so pass a Device by reference: a copy
// would free the same block twice.
struct Device {
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  uint32_t chip[1] = {22};
  Device() {
    d->clientKind = kCilChipFamilyB;
    // The device points at this object's own array, so a test can set chip[0] after construction
    // and the device sees the new value.
    d->chipIdentity = chip;
    d->options.Q7GDW_Enable3DTiling = 1;
    d->options.Q7GDW_DCompression = 1;
    d->options.Q7GDW_DAutoClear = 1;
    d->options.Q7GDW_SliceEnableMask = 0xFFFFFFFF;
    cilInitSurfaceCaps(d);
  }
  ~Device() { free(d); }
};

// A record carved for a description, with the head filled in.
struct Resource {
  CilResource* r = nullptr;
  Resource(Device& dev, uint32_t kind, uint32_t format, uint32_t w, uint32_t h, uint32_t depth,
           uint32_t levels, uint32_t slices, uint64_t flags, uint64_t flags2 = 0,
           uint32_t samples = 1) {
    // A volume counts one sub-resource per level, its depth slices lying inside the level; other
    // kinds count levels times slices. A cube of 3 levels and 6 faces has 18, a volume of 4 levels
    // has 4.
    const uint32_t subs = kind == kCilKind3D ? levels : levels * slices;
    const CilResourceDesc desc{flags, flags2, subs, kind == kCilKind3D ? depth : 1, kind, format};
    r = hwtest::newRecordFor(dev.d, desc);
    // newRecordFor writes only what the description holds, so the dimensions and the level, array
    // and sample counts are still zero here and must be set before layout.
    r->width = w;
    r->height = h;
    r->levelCount = levels;
    r->arraySize = kind == kCilKind3D ? 1 : slices;
    r->sampleCount = samples;
    // An EXPECT, because the ASSERT macros cannot be used in a constructor. A failed carve is
    // recorded and construction goes on.
    EXPECT_EQ(cilCarveResourceRecord(dev.d, r), kStatusSuccess);
  }
  ~Resource() {
    // The pointer to the side records is read out of the record, so they must be released before
    // it.
    osFreeMem(r->sideRecords);
    free(r);
  }
  // Classification comes first, then the sub-resources, then the offsets. The first failing status
  // is returned at once, so slice offsets count only after kStatusSuccess.
  uint32_t layout(Device& dev) {
    cilClassifyResource(dev.d, r);
    const uint32_t status = cilInitSubresources(dev.d, r);
    if (status) return status;
    return cilAssignSliceOffsets(dev.d, r);
  }
  CilSubresource& sub(uint32_t i) { return r->subresources[i]; }
};

TEST(ResourceLayout, TiledPaddingToTilesOrPowersOfTwo) {
  Device dev;
  // Tiles of 16 by 16 elements for every size class.
  CilSurfaceCaps caps = kCilSurfaceCaps;
  // Words 4 to 17 change in a local copy, so the shared table keeps its values for the other
  // tests.
  std::fill(caps.words + 4, caps.words + 18, 16u);
  // The device now points at a local variable, so caps has to outlive both layout calls.
  dev.d->hw.surfaceCaps = &caps;
  Resource one(dev, kCilKind2D, 28, 1000, 600, 1, 1, 1, RT);
  ASSERT_EQ(one.layout(dev), kStatusSuccess);
  EXPECT_TRUE(one.r->flags & kCilFlagTiled);
  EXPECT_TRUE(one.r->flags & kCilFlagTileAligned);
  // A single level pads to whole tiles: 1000 / 16 rounds up to 63 tiles or 1008 elements, 600 / 16
  // to 38 tiles or 608.
  EXPECT_EQ(one.sub(0).paddedWidth, 1008u);
  EXPECT_EQ(one.sub(0).paddedHeight, 608u);
  // The same surface with a second level pads to powers of two instead: 1000 and 600 both go up to
  // 1024, and the next level's 500 goes to 512.
  Resource two(dev, kCilKind2D, 28, 1000, 600, 1, 2, 1, RT);
  ASSERT_EQ(two.layout(dev), kStatusSuccess);
  EXPECT_FALSE(two.r->flags & kCilFlagTileAligned);
  EXPECT_EQ(two.sub(0).paddedWidth, 1024u);
  EXPECT_EQ(two.sub(0).paddedHeight, 1024u);
  EXPECT_EQ(two.sub(1).paddedWidth, 512u);
}

TEST(ResourceLayout, LinearPitchByChip) {
  // 25 elements of 32 bits: 100 bytes a row.
  for (const auto& [chip, pitch] : {std::pair{22u, 256u}, std::pair{18u, 128u}}) {
    Device dev;
    dev.chip[0] = chip;
    dev.d->hw.noTiling = 1;
    Resource res(dev, kCilKind2D, 28, 25, 4, 1, 1, 1, SR);
    ASSERT_EQ(res.layout(dev), kStatusSuccess);
    EXPECT_FALSE(res.r->flags & kCilFlagTiled);
    EXPECT_EQ(res.sub(0).rowBytes, 100u);
    // The 100 bytes round up to 256 or 128. At 4 bytes an element that is a padded width of 64 or
    // 32, and 4 rows take 1024 or 512 bytes.
    EXPECT_EQ(res.sub(0).pitch, pitch) << "chip " << chip;
    EXPECT_EQ(res.sub(0).paddedWidth, pitch / 4);
    EXPECT_EQ(res.r->allocations[0].size, pitch * 4u);
  }
}

TEST(ResourceLayout, ElementSizes) {
  Device dev;
  // Block-compressed: 10 by 10 texels are 3 by 3 blocks of 16 texels each.
  Resource bc(dev, kCilKind2D, 72, 10, 10, 1, 1, 1, SR);
  ASSERT_EQ(bc.layout(dev), kStatusSuccess);
  EXPECT_TRUE(bc.r->flags & kCilFlagBlockCompressed);
  EXPECT_EQ(bc.sub(0).width, 3u);
  EXPECT_EQ(bc.sub(0).height, 3u);
  EXPECT_EQ(bc.r->bitsPerElement, 16 * cilFormatBits(72));
  // Format 55 untiled counts 16 bits an element though the table says 32.
  dev.d->hw.noTiling = 1;
  Resource d55(dev, kCilKind2D, 55, 64, 64, 1, 1, 1, DS);
  ASSERT_EQ(d55.layout(dev), kStatusSuccess);
  EXPECT_EQ(cilFormatBits(55), 32u);
  EXPECT_EQ(d55.r->bitsPerElement, 16u);
  // 64 elements of 16 bits take 128 bytes; the table's 32 bits would give 256.
  EXPECT_EQ(d55.sub(0).rowBytes, 128u);
}

TEST(ResourceLayout, MultisampledMetadataPlaneIsSingleSampled) {
  Device dev;
  // A 4-sample surface (shift 2) of 100 by 50 pixels: 16-pixel tiles, two
  // units each, shifted by 1 in width and 1 in height; 8 samples (shift 3):
  // by 1 in width, 2 in height.
  for (const auto& [samples, w, h] : {std::tuple{4u, 7u * 2 * 2, 4u * 2 * 2},
                                      std::tuple{8u, 7u * 2 * 2, 4u * 2 * 4}}) {
    Resource plane(dev, kCilKind2D, 42, 100, 50, 1, 1, 1,
                   DS | kCilFlagMultisampled | kCilFlagMetadataSurface, 0, samples);
    // Called apart from the next step so that sampleShift can be checked in between: it is 2 or 3
    // after classification, and cilInitSubresources clears it to 0.
    cilClassifyResource(dev.d, plane.r);
    EXPECT_EQ(plane.r->sampleShift, samples == 4 ? 2u : 3u);
    ASSERT_EQ(cilInitSubresources(dev.d, plane.r), kStatusSuccess);
    EXPECT_FALSE(plane.r->flags & kCilFlagMultisampled);
    EXPECT_EQ(plane.r->sampleShift, 0u);
    EXPECT_EQ(plane.r->msaaBlock, nullptr);
    // 100 pixels need 7 tiles and 50 need 4, so 4 samples give 28 by 16 and 8 samples give 28 by
    // 32.
    EXPECT_EQ(plane.sub(0).width, w);
    EXPECT_EQ(plane.sub(0).height, h);
    // The record's own width is replaced too; the 100 passed in is gone after this step.
    EXPECT_EQ(plane.r->width, w);
  }
}

TEST(ResourceLayout, ClassificationBits) {
  Device dev;
  Resource rt(dev, kCilKind2D, 28, 64, 64, 1, 1, 1, RT);
  cilClassifyResource(dev.d, rt.r);
  EXPECT_EQ(rt.r->allocations[0].allocationType, 42u);
  EXPECT_EQ((rt.r->flags & kCilFlagAccessMask) >> kCilFlagAccessShift, kCilAccessColour);
  EXPECT_TRUE(rt.r->flags & kCilFlagUnorm);
  // Format 45 on a chip family other than 0xa0000 without the stencil bit.
  Resource depth(dev, kCilKind2D, 45, 64, 64, 1, 1, 1, DS);
  cilClassifyResource(dev.d, depth.r);
  EXPECT_EQ((depth.r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift, 4u);
  EXPECT_EQ(depth.r->allocations[0].allocationType, 44u);
  // Surface class 1 forbids tiling and marks the linear alias.
  Resource alias(dev, kCilKind2D, 28, 64, 64, 1, 1, 1, SR | (uint64_t(1) << 21));
  cilClassifyResource(dev.d, alias.r);
  EXPECT_FALSE(alias.r->flags & kCilFlagTiled);
  EXPECT_TRUE(alias.r->flags2 & kCilFlag2LinearAlias);
  // A shader-resource volume is tiled in three dimensions.
  Resource volume(dev, kCilKind3D, 28, 64, 64, 16, 1, 1, SR);
  cilClassifyResource(dev.d, volume.r);
  EXPECT_TRUE(volume.r->flags & kCilFlagTiled3D);
  // Two-plane formats are not native on chip variants 11 and 15-17.
  dev.d->hw.chipVariant = 16;
  // Format 28 is native on variant 16 and format 120 is not. The same planar record answers 1 once
  // the variant is 18, so the answer follows the device's current value.
  EXPECT_EQ(cilIsFormatNative(dev.d, volume.r), 1u);
  Resource planar(dev, kCilKind2D, 120, 64, 64, 1, 1, 1, SR);
  EXPECT_EQ(cilIsFormatNative(dev.d, planar.r), 0u);
  dev.d->hw.chipVariant = 18;
  EXPECT_EQ(cilIsFormatNative(dev.d, planar.r), 1u);
}

TEST(ResourceLayout, OversizedSurfaceFails) {
  Device dev;
  // 70000 * 70000 is 4,900,000,000 elements, more than 32 bits can count, and must end in a
  // failure status instead of a wrapped, small size.
  Resource big(dev, kCilKind2D, 28, 70000, 70000, 1, 1, 1, SR);
  EXPECT_EQ(big.layout(dev), kStatusOutOfMemory);
  // The element count fits in 32 bits, the padded 8-sample slice does not.
  dev.d->clientKind = kCilChipFamilyC;
  // 5800 * 5700 is only 33,060,000 elements, so a check on the element count alone would let this
  // surface through.
  Resource padded(dev, kCilKind2D, 2, 5800, 5700, 1, 2, 1, RT | kCilFlagMultisampled, 0, 8);
  EXPECT_EQ(padded.layout(dev), kStatusOutOfMemory);
}

// Byte ranges of every slice (of every block of a three-dimensional tiled
// level) per allocation: disjoint and inside the allocation's size.
void expectDisjointAndInside(const CilResource* r, const char* what) {
  // One list per allocation index, since offsets can be compared only within one allocation. The
  // largest random case has 24 sub-resources (4 levels of 6 faces), so 64 lists leave room for an
  // allocation each.
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> ranges(64);
  const bool tiled3D = r->flags & kCilFlagTiled3D;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilSubresource& s = r->subresources[i];
    const uint32_t a = (s.stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
    if (tiled3D) {
      // The first factor is widened so the whole product runs in 64 bits, and the division by 8
      // comes last so no bits are dropped early.
      const uint64_t bytes = uint64_t(s.paddedWidth) * s.paddedHeight * s.sliceCount *
                             r->bitsPerElement / 8;
      EXPECT_LE(bytes, s.sliceStride) << what;
      // A level tiled in three dimensions is entered as one block of sliceStride bytes from its
      // first slice; its slices are not compared with each other.
      ranges[a].push_back({s.slices[0].offset, s.slices[0].offset + uint64_t(s.sliceStride)});
      continue;
    }
    for (uint32_t k = 0; k < s.sliceCount; ++k)
      ranges[a].push_back({s.slices[k].offset, s.slices[k].offset + uint64_t(s.sliceSize)});
  }
  // The ranges of every list are held against the size of allocation 0.
  const uint64_t size = r->allocations[0].size;
  for (auto& list : ranges) {
    // Pairs sort by start offset, so checking neighbours is enough to prove all ranges disjoint.
    // Ends are exclusive: 0-256 followed by 256-512 passes, 0-256 followed by 128-384 fails.
    std::sort(list.begin(), list.end());
    for (size_t j = 0; j < list.size(); ++j) {
      EXPECT_LE(list[j].second, size) << what << " slice past the allocation";
      if (j) {
        EXPECT_LE(list[j - 1].second, list[j].first) << what << " slices overlap";
      }
    }
  }
}

TEST(ResourceLayout, RandomDescriptionsPlaceSlicesApart) {
  // The fixed seed repeats the same descriptions on each run. Adding or moving a pick call changes
  // the ones drawn after it.
  std::mt19937 rng(19207);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  constexpr uint32_t kinds[] = {kCilKind1D, kCilKind2D, kCilKind3D, kCilKindCube, kCilKindBuffer};
  constexpr uint32_t formats[] = {28, 2, 12, 45, 48, 50, 55, 61, 66, 72, 76, 120, 19, 5};
  constexpr uint64_t binds[] = {RT, DS, SR, RT | SR, DS | kCilFlagBindStencil, 0};
  for (int n = 0; n < 3000; ++n) {
    Device dev;
    dev.chip[0] = pick(2) ? 18 : 22;
    dev.d->hw.chipVariant = pick(3) == 0 ? 16 : 0;
    const uint32_t kind = kinds[pick(5)];
    const uint32_t format = formats[pick(std::size(formats))];
    const uint32_t w = 1 + pick(700), h = kind == kCilKind1D || kind == kCilKindBuffer ? 1 : 1 + pick(300);
    const uint32_t depth = kind == kCilKind3D ? 1 + pick(12) : 1;
    // Levels are drawn without regard to the size, so a 1 by 1 surface may ask for 4 levels.
    const uint32_t levels = kind == kCilKindBuffer ? 1 : 1 + pick(4);
    const uint32_t slices = kind == kCilKindCube ? 6 : kind == kCilKind3D || kind == kCilKindBuffer ? 1 : 1 + pick(3);
    uint64_t flags = binds[pick(std::size(binds))];
    if (pick(4) == 0) flags |= cilBit(43);
    if (pick(5) == 0) flags |= kCilFlagNeverTiled;
    uint32_t samples = 1;
    // Only single-level 2D surfaces become multisampled, with 2, 4 or 8 samples from shifting 2 by
    // 0 to 2.
    if (kind == kCilKind2D && levels == 1 && pick(3) == 0) {
      flags |= kCilFlagMultisampled;
      samples = 2u << pick(3);
    }
    Resource res(dev, kind, format, w, h, depth, levels, slices, flags, 0, samples);
    ASSERT_EQ(res.layout(dev), kStatusSuccess);
    const std::string what = "kind " + std::to_string(kind) + " format " + std::to_string(format) +
                             " " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                             std::to_string(depth) + " levels " + std::to_string(levels) +
                             " flags " + std::to_string(flags);
    expectDisjointAndInside(res.r, what.c_str());
    // Stops at the first bad description, so that its message is not buried. This also catches a
    // failed carve in the Resource constructor.
    if (HasFailure()) break;
  }
}

}  // namespace
