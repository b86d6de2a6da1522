// Mipmap generation: the draws as the stand-in receives them, and the
// copies each level and slice asks the template blit for.
#include "hwlayer/mipmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

// Holds the request fields the copy tests compare. The defaulted equality lets a whole vector of
// calls be checked at once, and the expected values are brace-initialised by position, so the
// member order must match those lists.
struct BlitCall {
  uint32_t sourceSubresource, destSubresource, sourceSlice, destSlice;
  int32_t sourceRight, sourceBottom, destRight, destBottom;
  uint32_t filter;
  uint8_t accessFlags;
  bool operator==(const BlitCall&) const = default;
};
std::vector<BlitCall> gBlits;
// Records the request and reports success without writing any command, so a test with this hook
// installed sees copies in gBlits and no rectangles from them in the command stream.
int32_t recordBlit(HwDevice*, CilBlitRequest* q, uint32_t**) {
  gBlits.push_back({q->sourceSubresource, q->destSubresource, q->sourceSlice, q->destSlice,
                    q->sourceBox.right, q->sourceBox.bottom, q->destBox.right, q->destBox.bottom,
                    q->filter, q->accessFlags});
  return 0;
}
std::vector<uint32_t> gResolves;
int32_t recordResolve(HwDevice*, CilResource*, uint32_t access, uint32_t**) {
  gResolves.push_back(access);
  return 0;
}

// A mip chain of `levels` levels in `arrays` array slices (a volume when
// `depth` is above 1), every sub-resource at its own offset of one stand-in
// allocation.
class Mipmaps : public synctest::StandinDevice {
 protected:
  // The recorders are file-scope, so they are emptied for each test. Only the resolve hook is
  // installed here; a test that wants to see copies sets the blit hook itself.
  void SetUp() override {
    StandinDevice::SetUp();
    gBlits.clear();
    gResolves.clear();
    gCilResolveHook = recordResolve;
  }
  // Both hooks are globals that outlive the fixture, so they go back to null or the next test
  // would inherit them.
  void TearDown() override {
    gCilTemplateBlitHook = nullptr;
    gCilResolveHook = nullptr;
    StandinDevice::TearDown();
  }
  // Can be called again within a test: the records are rebuilt from scratch. The resource keeps
  // raw pointers into subs, slices and rec, so neither vector may be resized after this returns.
  void make(uint32_t kind, uint32_t width, uint32_t levels, uint32_t arrays, uint32_t depth = 1) {
    const uint32_t count = levels * arrays;
    subs.assign(count, CilSubresource{});
    slices.assign(count * depth, CilSliceLayout{});
    r = CilResource{};
    r.kind = kind;
    r.format = 28;
    r.bitsPerElement = 32;
    r.width = r.height = width;
    r.depth = depth;
    r.levelCount = levels;
    r.arraySize = arrays;
    r.subresourceCount = count;
    r.usage = 2;
    r.flags = kCilFlagTiled;
    r.subresources = subs.data();
    rec = CilAllocationRecord{};
    rec.allocation = newAllocation();
    rec.size = 0x100000;
    r.allocations = &rec;
    r.allocationCount = 1;
    r.bindingBlock = &fences;
    for (uint32_t a = 0; a < arrays; ++a)
      for (uint32_t l = 0; l < levels; ++l) {
        // Sub-resources run through all levels of one array slice before the next: with 3 levels,
        // level 1 of array slice 1 is 1 * 3 + 1 = 4.
        const uint32_t k = a * levels + l;
        CilSubresource& s = subs[k];
        s.width = s.height = s.paddedWidth = s.paddedHeight = std::max(width >> l, 1u);
        s.level = l;
        s.sliceCount = std::max(depth >> l, 1u);
        // Each level reserves depth slots even though its slice count halves. With depth 4, level
        // 1 starts at slot 4 and uses slots 4 and 5, at offsets 0x4000 and 0x5000. With depth 1
        // the offset is simply 0x1000 times the sub-resource index.
        s.slices = &slices[k * depth];
        for (uint32_t z = 0; z < s.sliceCount; ++z) s.slices[z].offset = 0x1000 * (k * depth + z);
      }
    view = HwResourceView{};
    view.resource = &r;
    view.viewKind = kind;
    view.viewLevels = levels;
    view.sliceCount = arrays;
    view.format = r.format;
  }
  int32_t generate(uint32_t mode) {
    CilMipmapRequest q{&view, mode};
    return cilGenerateMipmaps(dev.get(), &q);
  }
  std::vector<CsPacket> decodeFlush() {
    // Taken before the flush, so that decoding starts at the submission the flush makes.
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    return csDecodeAll(before);
  }

  CilResource r{};
  std::vector<CilSubresource> subs;
  std::vector<CilSliceLayout> slices;
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  HwResourceView view{};
};

// The patch on the last write of a register before packet position `pos`.
std::optional<CsPatch> addressBefore(const std::vector<CsPacket>& packets, uint32_t pos,
                                     uint32_t byteAddress) {
  std::optional<CsPatch> out;
  // Registers are compared as dword indices: byte address 0x2434 is register 0x90d, which a write
  // names as block 9, index 0x0d.
  const uint32_t reg = byteAddress / 4;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    // Stopping here relies on the writes being listed in stream order; a later match replaces an
    // earlier one, which leaves the last write before the draw.
    if (w->pos >= pos) break;
    const uint32_t first = w->block * 256 + w->index;
    if (reg >= first && reg < first + w->count) out = w->patches[reg - first];
  }
  return out;
}

}  // namespace

TEST_F(Mipmaps, DrawsOneRectanglePerLevelAndSliceFromTheLevelAbove) {
  make(kCilKind2D, 16, 3, 2);
  view.format = 29;  // written in a view format of its own
  subs[0].slices[0].stateBits = kCilSliceFastClear;
  for (uint32_t k = 0; k < 4; ++k) subs[0].slices[0].fastClearValue[k] = 0x10 + k;
  // Level 1 starts with a pending clear although it is about to be overwritten, and without the
  // slice's compressed bit, so the checks at the end show both being changed by the generation.
  subs[1].slices[0].stateBits = kCilSliceFastClear;
  subs[1].stateBits = kCilSubCompressed;

  ASSERT_EQ(generate(2), 0);
  // One write resolve covers the whole chain, not one per level or slice.
  EXPECT_EQ(gResolves, std::vector<uint32_t>{kCilResolveWrite});
  const std::vector<CsPacket> packets = decodeFlush();
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);

  // Level 1 of both array slices, then level 2 of both.
  struct Step {
    uint32_t source, dest, width;
  };
  // With 3 levels per array slice, slice 1 owns sub-resources 3 to 5, so its level 1 is drawn from
  // 3 into 4. The 16-wide base gives widths 8 and 4.
  const Step steps[] = {{0, 1, 8}, {3, 4, 8}, {1, 2, 4}, {4, 5, 4}};
  const std::vector<const CsRect*> rects = csFind<CsRect>(packets);
  ASSERT_EQ(rects.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rects[k]->kind, CsRectKind::Mip);
    EXPECT_EQ(rects[k]->right, steps[k].width);
    EXPECT_EQ(rects[k]->bottom, steps[k].width);
    const std::optional<CsPatch> from = addressBefore(packets, rects[k]->pos, 0x2434);
    const std::optional<CsPatch> to = addressBefore(packets, rects[k]->pos, 0x242c);
    ASSERT_TRUE(from && to);
    EXPECT_EQ(from->type, 62u);
    EXPECT_EQ(from->offset, 0x1000 * steps[k].source);
    EXPECT_EQ(to->type, 63u);
    EXPECT_EQ(to->offset, 0x1000 * steps[k].dest);
  }
  // The base level's pending fast-clear value is given once, before the
  // first draw; the written levels' pending clears are gone.
  const std::optional<CsRegValue> clear = csLastWrite(packets, 0x2468 / 4 >> 8, 0x2468 / 4 & 0xff);
  // This is the last write of the register in the whole stream, so finding it ahead of the first
  // rectangle also proves that no later draw sets it again.
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->value, 0x10u);
  EXPECT_LT(clear->pos, rects[0]->pos);
  EXPECT_FALSE(subs[1].slices[0].stateBits & kCilSliceFastClear);
  EXPECT_TRUE(subs[1].slices[0].stateBits & kCilSliceCompressed);
  for (uint32_t d : {1u, 2u, 4u, 5u}) EXPECT_EQ(subs[d].slices[0].viewFormat, 29u) << d;
  // The base level is only read, so it keeps the zero view format from make.
  EXPECT_EQ(subs[0].slices[0].viewFormat, 0u);
}

TEST_F(Mipmaps, OneLevelDrawsNothingInsideTheBracket) {
  make(kCilKind2D, 16, 1, 1);
  ASSERT_EQ(generate(2), 0);
  const std::vector<CsPacket> packets = decodeFlush();
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  EXPECT_TRUE(csFind<CsRect>(packets).empty());
  std::vector<uint32_t> flushes;
  for (const CsFlush* f : csFind<CsFlush>(packets)) flushes.push_back(f->word);
  EXPECT_NE(std::find(flushes.begin(), flushes.end(), 0xd2701000u), flushes.end()) << csDump(packets);

  // Without command space nothing is written.
  dev->commandManager = nullptr;
  EXPECT_EQ(generate(2), int32_t(0x80000008u));
  EXPECT_EQ(dev->submitMode, 1u);
  // Put back before the fixture is torn down.
  dev->commandManager = cm_;
}

TEST_F(Mipmaps, ThePathFollowsTheModeAndTheDimension) {
  gCilTemplateBlitHook = recordBlit;
  struct Case {
    uint32_t kind, mode;
    bool copies;
  };
  // Modes 2 and 3 draw a two-dimensional chain while 0 and 1 copy it; a volume is copied even in
  // mode 2.
  const Case cases[] = {{kCilKind2D, 2, false}, {kCilKind2D, 3, false}, {kCilKind2D, 1, true},
                        {kCilKind2D, 0, true},  {kCilKind3D, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // SetUp runs once for the whole test, so copies from the previous case must be dropped here.
    gBlits.clear();
    make(c.kind, 8, 2, 1, c.kind == kCilKind3D ? 2 : 1);
    ASSERT_EQ(generate(c.mode), 0);
    EXPECT_EQ(!gBlits.empty(), c.copies);
    const std::vector<CsPacket> packets = decodeFlush();
    EXPECT_EQ(csFind<CsRect>(packets).size(), c.copies ? 0u : 1u);
  }
}

TEST_F(Mipmaps, AVolumeLevelIsMadeFromEveryOtherSliceOfTheLevelAbove) {
  gCilTemplateBlitHook = recordBlit;
  make(kCilKind3D, 8, 3, 1, 4);  // depths 4, 2, 1
  ASSERT_EQ(generate(2), 0);
  // Slice z of a level comes from slice 2 * z of the level above: level 1 has two slices, made
  // from 0 and 2, and level 2 has one, made from 0. The ninth value, the filter, equals the mode
  // passed to generate.
  const std::vector<BlitCall> want = {
      {0, 1, 0, 0, 8, 8, 4, 4, 2, 2},
      {0, 1, 2, 1, 8, 8, 4, 4, 2, 2},
      {1, 2, 0, 0, 4, 4, 2, 2, 2, 2},
  };
  EXPECT_EQ(gBlits, want);
}

TEST_F(Mipmaps, CubeFacesAreSlicesOfTheCopies) {
  gCilTemplateBlitHook = recordBlit;
  make(kCilKindCube, 8, 2, 6);
  view.format = 29;
  ASSERT_EQ(generate(1), 0);
  ASSERT_EQ(gBlits.size(), 6u);
  for (uint32_t face = 0; face < 6; ++face) {
    // A face is chosen by its sub-resource index, with both slice numbers left at 0: at two levels
    // per face, face 5 copies 10 into 11.
    EXPECT_EQ(gBlits[face], (BlitCall{2 * face, 2 * face + 1, 0, 0, 8, 8, 4, 4, 1, 0})) << face;
    // The recording hook changes no resource, so the view format must be set by the generation
    // itself.
    EXPECT_EQ(subs[2 * face + 1].slices[0].viewFormat, 29u);
  }
}
