// Fast-clear tests and the element writes of the CPU clears, on hand-made
// resources over host buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fence_fixture.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource_create.h"
#include "slot_fixture.h"
#include "hwlayer/clears.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

// One untiled two-dimensional sub-resource of `slices` slices.
struct Surface {
  // The members point at one another: r at sub and meta, meta at entry, view at r, and sub at the
  // storage of slices. A copied Surface would still point into its source, so build each one in
  // place and keep it alive for as long as a request refers to its view.
  CilResource r{};
  CilSubresource sub{};
  std::vector<CilSliceLayout> slices;
  CilSurfaceMeta meta{};
  CilMetaEntry entry{};
  HwResourceView view{};

  Surface(uint32_t bits, uint32_t width, uint32_t height, uint32_t sliceCount = 1)
      : slices(sliceCount) {
    r.kind = kCilKind2D;
    r.width = width;
    r.height = height;
    r.depth = 1;
    r.levelCount = 1;
    r.subresourceCount = 1;
    r.bitsPerElement = bits;
    r.subresources = &sub;
    r.meta = &meta;
    meta.entries = &entry;
    sub.width = sub.paddedWidth = width;
    sub.height = sub.paddedHeight = height;
    // Rows are packed without padding, for example 256 elements of 32 bits give 1024 bytes. A test
    // with several samples per element has to replace this value, because the sample count plays
    // no part in it.
    sub.pitch = width * bits / 8;
    sub.sliceCount = sliceCount;
    sub.slices = slices.data();
    sub.stateBits = kCilSubCovered;
    // Slices lie end to end: at 32 bits and 64x64 the pitch is 256, so three slices start at 0,
    // 16384 and 32768.
    for (uint32_t i = 0; i < sliceCount; ++i) slices[i].offset = i * sub.pitch * height;
    view.resource = &r;
    view.viewKind = kCilKind2D;
    view.sliceCount = 1;
  }
};

class FastClear : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so changes to the device or its options do not
  // reach the next one.
  void SetUp() override {
    cilInitSurfaceCaps(dev.get());
    dev->options.Q7GDW_DAutoClear = 1;
  }
  synctest::BareDevice dev;
};

TEST_F(FastClear, WholeViewBlocksSplitIntoRowsOf4095) {
  Surface s(32, 256, 256);
  CilClearRequest q{};
  q.colorView = &s.view;
  q.writeMask = 15;
  q.clearFlags = kCilClearColour | kCilClearWholeView;
  struct Case {
    uint32_t entryBlocks, perRow, lastRow, rows;
  };
  // Each block stands for 256 of the entry's count. 4095 blocks just fill one row; 4096 need a
  // second row holding the 1 left over, so the total is perRow * (rows - 1) + lastRow.
  for (const Case& c : {Case{4095 * 256, 4095, 4095, 1}, Case{4096 * 256, 4095, 1, 2}}) {
    s.entry.count = c.entryBlocks;
    // A new zeroed result per case keeps the first case's numbers from satisfying the second.
    CilClearValueDesc d{};
    ASSERT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 1u);
    EXPECT_EQ(d.perRow, c.perRow);
    EXPECT_EQ(d.lastRow, c.lastRow);
    EXPECT_EQ(d.rows, c.rows);
    EXPECT_EQ(d.start, 0u);
  }
}

// The request is first shown to be accepted, then one condition is broken at a time and put back
// before the next, so each refusal has a single cause.
TEST_F(FastClear, RefusalsOfRectanglesAndMasks) {
  Surface s(32, 256, 256);
  const uint32_t w = cilGetSizeClassCapsA(dev.get(), 32, 0);
  const uint32_t h = cilGetSizeClassCapsB(dev.get(), 32, 0);
  // With a width of 1 every left edge would be on the grid, and the off-grid case below would
  // prove nothing.
  ASSERT_GT(w, 1u);
  ASSERT_GT(h, 0u);
  s.sub.tileInfo = 1;  // whole tiles: any grid-aligned rectangle
  CilClearRequest q{};
  q.colorView = &s.view;
  q.writeMask = 15;
  q.clearFlags = kCilClearColour;
  CilClearValueDesc d{};
  // The order is left, top, right, bottom, with right and bottom exclusive. This is the second
  // tile of the first tile row, hence one block in one row.
  const int32_t aligned[4] = {int32_t(w), 0, int32_t(2 * w), int32_t(h)};
  std::memcpy(q.rect, aligned, sizeof aligned);
  EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 1u);
  EXPECT_EQ(d.perRow, 1u);
  EXPECT_EQ(d.rows, 1u);
  q.rect[0] = 1;  // off the tile grid
  EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 0u);
  q.rect[0] = int32_t(w);
  q.writeMask = 7;
  EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 0u);
  q.writeMask = 15;
  s.slices[0].stateBits = kCilSliceFastClear;  // a clear still pending
  EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 0u);
}

TEST_F(FastClear, SlicesWithOnePendingValueAgree) {
  Surface s(32, 64, 64, 3);
  s.r.levelCount = 1;
  s.r.subresourceCount = 1;
  s.view.viewKind = 4;  // the three slices of one sub-resource
  // The constructor's view covers one slice; all three must be in view for the changed slice 2 to
  // count later.
  s.view.sliceCount = 3;
  for (CilSliceLayout& l : s.slices) {
    l.stateBits = kCilSliceFastClear;
    l.fastClearValue[0] = 0x11223344;
  }
  EXPECT_EQ(cilUnifyFastClearValues(dev.get(), &s.view, kCilAspectColour), 1u);
  // Only the pending bit goes and the stored values stay, so the 0 below shows that a value
  // without its bit is ignored.
  for (CilSliceLayout& l : s.slices) l.stateBits = 0;
  EXPECT_EQ(cilUnifyFastClearValues(dev.get(), &s.view, kCilAspectColour), 0u);
  // Disagreeing slices need a resolve command; without a command manager
  // there is no space for one.
  for (CilSliceLayout& l : s.slices) l.stateBits = kCilSliceFastClear;
  // Slices 0 and 1 still hold 0x11223344 from the first loop, so this one value makes the pending
  // slices differ.
  s.slices[2].fastClearValue[0] = 0;
  EXPECT_EQ(cilUnifyFastClearValues(dev.get(), &s.view, kCilAspectColour), 0x80000008u);
}

TEST(CpuClear, EightBitTargetTakesTheLowByteEverywhere) {
  synctest::BareDevice dev;
  Surface s(8, 8, 4);
  s.r.format = s.view.format = 1;
  std::vector<uint8_t> mem(32, 0x5a);
  CilClearRequest q{};
  q.colorView = &s.view;
  q.color[0] = 0xaabbcc3c;
  // Columns 2 to 5 of rows 1 and 2, so 8 of the 32 bytes change and there are untouched bytes on
  // every side.
  const int32_t rect[4] = {2, 1, 6, 3};
  std::memcpy(q.rect, rect, sizeof rect);
  cilWriteColorClear(dev.get(), &q, mem.data());
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(mem[y * 8 + x], (x >= 2 && x < 6 && y >= 1 && y < 3) ? 0x3c : 0x5a) << x << "," << y;
}

// Rows longer than any internal block, every element size, and samples
// stored side by side: exactly the rectangle's elements take the value,
// with the row's last element whole and nothing past it.
TEST(CpuClear, ColourRectangleOfEachElementSize) {
  synctest::BareDevice dev;
  struct Case {
    uint32_t bits, sampleShift;
  };
  const uint32_t d[4] = {0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff01u};
  for (const Case c : {Case{16, 0}, Case{32, 0}, Case{64, 0}, Case{128, 0}, Case{32, 2}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, sample shift " << c.sampleShift);
    const uint32_t width = 520, height = 3, bytes = c.bits / 8, samples = 1u << c.sampleShift;
    Surface s(c.bits, width, height);
    s.r.format = s.view.format = 1;
    s.r.sampleShift = c.sampleShift;
    // Samples widen the row: 520 elements of 4 samples at 4 bytes make 8320 bytes, where the
    // constructor set 2080.
    s.sub.pitch = width * samples * bytes;
    std::vector<uint8_t> mem(s.sub.pitch * height, 0xee);
    CilClearRequest q{};
    q.colorView = &s.view;
    std::memcpy(q.color, d, sizeof d);
    // 514 elements of the middle row, starting at an odd column; rows 0 and 2 catch writes that
    // stray above or below.
    const int32_t rect[4] = {3, 1, 517, 2};
    std::memcpy(q.rect, rect, sizeof rect);
    cilWriteColorClear(dev.get(), &q, mem.data());
    uint32_t words[4];
    switch (c.bits) {
      // The 16-bit value is repeated in both halves, 0x3344 becoming 0x33443344, though the check
      // reads just the first two bytes.
      case 16: words[0] = (d[0] & 0xffff) * 0x10001u; break;
      case 64: words[0] = d[0], words[1] = d[1]; break;
      default: std::memcpy(words, d, sizeof words); break;
    }
    const auto* value = reinterpret_cast<const uint8_t*>(words);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < mem.size(); ++i) {
      // Dividing by the bytes of all samples gives every sample of an element the same x, so each
      // of them is expected to hold the value.
      const uint32_t y = i / s.sub.pitch, x = (i % s.sub.pitch) / (bytes * samples);
      const bool inside = y == 1 && x >= 3 && x < 517;
      // Every wrong byte is counted but only the first four are printed, which keeps a broken
      // clear from flooding the log.
      if (mem[i] != (inside ? value[i % bytes] : 0xee) && wrong++ < 4)
        ADD_FAILURE() << "byte " << i << " (" << x << ", " << y << ")";
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(CpuClear, StencilMaskKeepsTheOtherBits) {
  synctest::BareDevice dev;
  Surface s(8, 4, 1);
  std::vector<uint8_t> mem(4, 0xa0);
  CilClearRequest q{};
  q.dsView = &s.view;
  q.stencil = 0xff;
  q.stencilMask = 0x0f;
  q.clearFlags = kCilClearStencil | kCilClearWholeView;
  cilWriteStencilClear(dev.get(), &q, &s.r, mem.data());
  // The high four bits of 0xa0 stay and the low four come from 0xff, giving 0xaf.
  for (uint8_t b : mem) EXPECT_EQ(b, 0xaf);
}

// A 16-bit depth element takes only its own 16 bits: the neighbour stays and
// the last element of an exactly sized buffer does not write past it.
TEST(CpuClear, SixteenBitDepthWritesOnlyItsElement) {
  synctest::BareDevice dev;
  Surface s(16, 4, 1);
  s.r.format = s.view.format = 55;
  s.r.flags = kCilFlagBindDepth | uint64_t(kCilDepthClass16) << kCilFlagDepthClassShift;
  std::vector<uint16_t> mem(4, 0x1234);
  CilClearRequest q{};
  q.dsView = &s.view;
  q.clearFlags = kCilClearDepth;
  // Elements 1 to 3 of four: element 0 is the neighbour that must stay, and a 32-bit store at
  // element 3 would run two bytes past the buffer.
  const int32_t rect[4] = {1, 0, 4, 1};
  std::memcpy(q.rect, rect, sizeof rect);
  uint32_t word;
  cilEncodeDepthClearValue(kCilDepthClass16, &word, 1.0f);
  cilWriteDepthClear(dev.get(), &q, &s.r, word, reinterpret_cast<uint8_t*>(mem.data()));
  EXPECT_EQ(mem[0], 0x1234);
  for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(mem[i], 0xffff) << i;
}

TEST(CpuClear, PartialDepthClearDetachesTheMetadataPlane) {
  synctest::BareDevice dev;
  Surface s(32, 4, 4), plane(32, 4, 4);
  s.r.format = s.view.format = 55;
  s.r.flags = kCilFlagBindDepth;
  CilResourcePair block{&plane.r, nullptr};
  s.r.depthStencilBlock = &block;
  CilClearRequest q{};
  q.dsView = &s.view;
  q.clearFlags = kCilClearDepth;
  // The left and top edges stay 0 from the initialiser, so this is a 2x2 corner of the 4x4
  // surface.
  q.rect[2] = 2;
  q.rect[3] = 2;
  cilClearDepthStencilByCpu(dev.get(), &q);  // whatever the lock answers
  EXPECT_EQ(block.first, nullptr);
  // The partial clear removed the pointer, so it is put back before checking that a whole-view
  // clear keeps it.
  block.first = &plane.r;
  q.clearFlags = kCilClearDepth | kCilClearWholeView;
  cilClearDepthStencilByCpu(dev.get(), &q);
  EXPECT_EQ(block.first, &plane.r);
}

// A colour clear of a surface the resource creation made, on the stand-in.
class CpuClearStandin : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    dev()->clientKind = kCilChipFamilyB;
    cilInitSurfaceCaps(dev());
  }
  // The resource goes first, while its device still exists. The record came from calloc in
  // create() and is freed separately, and the object count then shows whether anything leaked.
  void TearDown() override {
    if (r) cilDestroyResource(dev(), r);
    free(r);
    EXPECT_EQ(qmStandinObjectCount(), 0);
    SlotDeviceFixture::TearDown();
  }
  // A 32-bit 2D render target, tiled or linear as the device decides.
  void create(uint32_t width, uint32_t height) {
    CilResourceDesc d{kCilFlagBindRenderTarget | kCilFlagBindShaderResource, 0, 1, 1, kCilKind2D, 28};
    // The record's size depends on the description, so it is asked for and allocated zeroed
    // instead of using sizeof.
    const uint32_t size = cilGetResourceRecordSize(dev(), &d);
    r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kCilKind2D;
    r->width = width;
    r->height = height;
    r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
    r->flags = d.flags;
    r->format = 28;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    // A fatal assertion needs a void function and leaves only create(), so the result is handed
    // over in r and the caller carries on.
    ASSERT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
  }
  CilResource* r = nullptr;
};

// A tiled surface is cleared in its own memory, at its tiled addresses:
// no linear shadow is made, every element gets the value once, and the
// mapping is given back.
TEST_F(CpuClearStandin, TiledSurfaceIsClearedInItsOwnMemory) {
  // This must be set before create(), which is where the device chooses between tiled and linear.
  dev()->hw.noTiling = 0;
  constexpr uint32_t kWidth = 64, kHeight = 48, kColour = 0x5a5b5c5du;
  create(kWidth, kHeight);
  ASSERT_NE(r->flags & kCilFlagTiled, 0u);
  HwResourceView view{};
  view.resource = r;
  view.viewKind = kCilKind2D;
  view.format = 28;
  view.sliceCount = 1;
  CilClearRequest q{};
  q.colorView = &view;
  q.clearFlags = kCilClearColour | kCilClearWholeView;
  q.writeMask = 15;
  q.color[0] = kColour;
  ASSERT_EQ(cilClearColorByCpu(dev(), &q), 0u);
  EXPECT_EQ(r->shadow, nullptr);
  const CilAllocationRecord& a = r->allocations[0];
  EXPECT_EQ(a.lockCount, 0);
  EXPECT_EQ(a.cpuBits & kCilCpuMapped, 0);
  // The whole slice is read, including any padding beyond the 64x48 elements.
  std::vector<uint32_t> words(r->subresources[0].sliceSize / 4);
  ASSERT_EQ(qmStandinReadObject(a.allocation->kernelHandle, r->subresources[0].slices[0].offset,
                                words.data(), uint32_t(words.size() * 4)),
            1);
  // Counting needs no knowledge of the tiled layout. The result must be exactly 3072: two elements
  // written to one address would lower it, and the colour spilling into padding would raise it.
  uint32_t cleared = 0;
  for (uint32_t w : words) cleared += w == kColour;
  EXPECT_EQ(cleared, kWidth * kHeight);
}

}  // namespace
