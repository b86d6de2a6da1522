// The blit entry over hand-built resources: the format refusal, the path
// chosen for each pair, the CPU-preference and compressed-upload tests, the
// box moving along a sub-resource chain, the unit conversion, the
// multisampled twins, the stencil and depth metadata planes, the metadata
// copy and the access state. The copy paths are the recording versions of
// copy_path_recorder.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "copy_path_recorder.h"
#include "hwlayer/blit.h"
#include "hwlayer/formats.h"
#include "platform/os.h"

namespace {

using hwtest::gAnswers;
using hwtest::gCalls;
using hwtest::gPathCalls;

// A resource with its sub-resources (level = index % levels), slices and
// one allocation record, built by hand.
struct Surface {
  // r holds raw pointers into the members below (subs, slices, allocation, meta, planes, msaa), so
  // a Surface has to stay where it was built. A copied or moved one would leave r pointing into
  // the old object.
  CilResource r{};
  std::vector<CilSubresource> subs;
  // One inner vector per sub-resource, sized once in the constructor. Each CilSubresource points
  // at its vector's data, so resizing one later would leave that pointer dangling.
  std::vector<std::vector<CilSliceLayout>> slices;
  CilAllocationRecord allocation{};
  CilSurfaceMeta meta{};
  std::vector<CilMetaEntry> entries;
  CilResourcePair planes{};
  CilMsaaBlock msaa{};

  // Lays the chain out array slice by array slice, each with all its levels. With 5 levels and 2
  // array slices there are 10 sub-resources, and index 5 is level 0 of the second array slice.
  // Everything the tests do not tweak is the same on both sides, so two default surfaces of one
  // size differ in nothing but identity.
  Surface(uint32_t width, uint32_t height, uint32_t levels = 1, uint32_t arraySlices = 1,
          uint32_t depth = 1) {
    // Usage 2 is the side that gets resolved and that needs a reason before the CPU copies it.
    // Tests write 1 here to make a side CPU-owned.
    r.usage = 2;
    r.kind = depth > 1 ? kCilKind3D : kCilKind2D;
    r.width = width;
    r.height = height;
    r.depth = depth;
    r.levelCount = levels;
    r.arraySize = arraySlices;
    r.subresourceCount = levels * arraySlices;
    r.format = 1;
    r.bitsPerElement = 32;
    // Both vectors get their final size before the loop takes addresses into them.
    subs.resize(r.subresourceCount);
    slices.resize(r.subresourceCount);
    for (uint32_t i = 0; i < r.subresourceCount; ++i) {
      CilSubresource& s = subs[i];
      s.level = i % levels;
      // Each dimension halves per level and stops at 1: a 16 x 8 surface has 1 x 1 at level 4,
      // where 8 >> 4 alone would give 0.
      s.width = std::max(1u, width >> s.level);
      s.height = std::max(1u, height >> s.level);
      // These are the depth slices of a 3D surface, not its array slices. A depth of 4 gives one
      // sub-resource with 4 slices, while an array size of 4 gives four sub-resources with one
      // slice each.
      s.sliceCount = std::max(1u, depth >> s.level);
      // The padded size starts equal to the real one. A test that enlarges it on one side makes
      // the two sides' layouts differ, which is enough to end a plain copy.
      s.paddedWidth = s.width;
      s.paddedHeight = s.height;
      slices[i].resize(s.sliceCount);
      s.slices = slices[i].data();
    }
    r.subresources = subs.data();
    r.allocations = &allocation;
    r.allocationCount = 1;
  }
  CilResource* operator->() { return &r; }
  // A metadata companion with `count` blocks per slice for every sub-resource.
  void addMeta(uint32_t count = 4) {
    // Starts are 64 blocks apart, so the ranges of neighbouring sub-resources stay apart for any
    // count up to 64. Two companions built with the same count also line up with each other, which
    // a metadata copy needs.
    entries.assign(r.subresourceCount, {0, count});
    for (uint32_t i = 0; i < r.subresourceCount; ++i) entries[i].start = i * 64;
    meta.entries = entries.data();
    r.meta = &meta;
  }
  // Either plane may be null. The block itself is attached even when both are, and a resource with
  // such an empty block is still prepared through the depth hook.
  void setPlanes(Surface* depthMeta, Surface* stencil) {
    planes = {depthMeta ? &depthMeta->r : nullptr, stencil ? &stencil->r : nullptr};
    r.depthStencilBlock = &planes;
  }
  // Sets the flag and the block together and keeps only a pointer, so the twin has to outlive this
  // surface's use.
  void setTwin(Surface* twin) {
    r.flags |= kCilFlagMultisampled;
    msaa.twin = &twin->r;
    r.msaaBlock = &msaa;
  }
  // Extracts the contents field from the state word. It reads 0 on a fresh surface and 2 once a
  // pair has been copied into the sub-resource.
  uint32_t state(uint32_t index) const {
    return (subs[index].stateBits & kCilSubContentsMask) >> kCilSubContentsShift;
  }
};

// Stands in for the real resolve and returns 0 for success, so the blit goes on to its pairs. The
// read or write in the text tells which side was resolved, as the source is resolved for reading
// and the destination for writing.
int32_t recordResolve(HwDevice*, CilResource*, uint32_t access, uint32_t**) {
  hwtest::record(access == kCilResolveRead ? "resolve read" : "resolve write");
  return 0;
}
// The sub-resource index is part of the text, so a test can tell that the right one was prepared
// and not merely that some preparation ran.
int32_t recordColour(HwDevice*, const CilPrepareRequest* q, uint32_t**) {
  hwtest::record("prepare colour " + std::to_string(q->index));
  return 0;
}
int32_t recordDepth(HwDevice*, const CilPrepareRequest* q, uint32_t**) {
  hwtest::record("prepare depth " + std::to_string(q->index));
  return 0;
}

class Blit : public ::testing::Test {
 protected:
  // Zeroed memory means every option off and chip variant and sub-family 0. gtest builds a new
  // fixture per test, so options set in one test do not reach the next, but they do persist
  // between the rows of a table.
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));

  void SetUp() override {
    d->clientKind = kCilChipFamilyC;
    reset();
    // The hooks are globals read by the blit code. They are installed after reset() and stay in
    // place for the whole test, since reset() does not touch them.
    gCilResolveHook = recordResolve;
    gCilColorResolveHook = recordColour;
    gCilDepthStencilResolveHook = recordDepth;
  }
  // Hooks and answers outlive the fixture, so they are put back here. Otherwise tests of another
  // suite in the same binary would run with these recorders installed.
  void TearDown() override {
    gCilResolveHook = nullptr;
    gCilColorResolveHook = nullptr;
    gCilDepthStencilResolveHook = nullptr;
    gAnswers = {};
    free(d);
  }
  // Clears the recorder's globals only. Device options and surfaces keep their state, while
  // gAnswers falls back to its defaults, so an answer has to be set after the reset and not before
  // it.
  static void reset() {
    gCalls.clear();
    gPathCalls.clear();
    gAnswers = {};
    hwtest::gLastCpuBlit = nullptr;
  }
  // The calls other than the resolves and preparations, joined by '|'.
  static std::string paths() {
    std::string out;
    // rfind with position 0 can match only at the very start, which makes it a prefix test:
    // "resolve read" and "prepare colour 0" drop out, "blit cpu" and "meta" stay.
    for (const std::string& c : gCalls)
      if (c.rfind("resolve", 0) != 0 && c.rfind("prepare", 0) != 0)
        out += (out.empty() ? "" : "|") + c;
    return out;
  }
  // Keeps the resolves and preparations as well, in the order they happened, for the tests that
  // check what runs before a copy.
  static std::string everything() {
    std::string out;
    for (const std::string& c : gCalls) out += (out.empty() ? "" : "|") + c;
    return out;
  }
  // Builds a one-pair request from sub-resource 0 to sub-resource 0 with both boxes covering it
  // entirely. The boxes are taken from the surfaces now, so a test that changes a size or picks
  // another sub-resource afterwards has to adjust the box itself. The request only points at the
  // surfaces, so later changes to their flags or formats are seen.
  static CilBlitRequest whole(Surface& s, Surface& t) {
    CilBlitRequest q = {};
    q.source = &s.r;
    q.dest = &t.r;
    q.subresourceCount = 1;
    q.sourceBox = {0, 0, int32_t(s.subs[0].width), int32_t(s.subs[0].height), 0,
                   int32_t(s.subs[0].sliceCount)};
    q.destBox = {0, 0, int32_t(t.subs[0].width), int32_t(t.subs[0].height), 0,
                 int32_t(t.subs[0].sliceCount)};
    return q;
  }
};

// Listed in the order of the struct's own initialisers, left, top, right, bottom, front, back, so
// expected values read like the boxes in the tables and gtest can print a mismatch.
std::vector<int32_t> boxOf(const CilBox& b) { return {b.left, b.top, b.right, b.bottom, b.front, b.back}; }

// ---- refusal and the empty request ---------------------------------------------------

TEST_F(Blit, SpecialFormatsOnlyGoFrom120Or99Into99) {
  // A refusal is the positive result 1, which keeps it apart from success (0) and from the
  // negative failures of a malformed request.
  const struct {
    const char* name;
    uint32_t sourceFormat, destFormat;
    uint64_t sourceFlags, destFlags;
    int32_t result;
  } cases[] = {
      {"99 into 99", 99, 99, kCilFlagSpecialFormat, kCilFlagSpecialFormat, 0},
      {"120 into 99", 120, 99, kCilFlagSpecialFormat, kCilFlagSpecialFormat, 0},
      {"99 into 120", 99, 120, kCilFlagSpecialFormat, kCilFlagSpecialFormat, 1},
      {"120 into 120", 120, 120, kCilFlagSpecialFormat, kCilFlagSpecialFormat, 1},
      {"ordinary into 99", 1, 99, 0, kCilFlagSpecialFormat, 1},
      {"48 into ordinary", 48, 1, kCilFlagSpecialFormat, 0, 1},
      {"packed 4:2:2 into ordinary", 1, 1, kCilFlagPacked422, 0, 1},
      {"ordinary into packed 4:2:2", 1, 1, 0, kCilFlagPacked422, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Surface s(8, 8), t(8, 8);
    s->format = c.sourceFormat;
    t->format = c.destFormat;
    s->flags |= c.sourceFlags;
    t->flags |= c.destFlags;
    d->options.Q7GDW_UseCPUBlt = 1;
    const CilBlitRequest q = whole(s, t);
    EXPECT_EQ(cilBlt(d, &q), c.result);
    if (c.result == 1) {
      // Refused before anything: no resolve, no copy, no access state.
      EXPECT_TRUE(gCalls.empty()) << everything();
      EXPECT_EQ(t.subs[0].stateBits, 0);
      EXPECT_EQ(t->flags2, 0u);
    } else {
      // Which path takes an accepted pair is not the point here, so the test asks only that some
      // copy was recorded and that the destination was marked as written.
      EXPECT_FALSE(paths().empty());
      EXPECT_EQ(t.state(0), 2u);
    }
  }
}

// The two resolves belong to the call and not to a pair: they run once, before the pairs, even
// when there are none.
TEST_F(Blit, NoPairsResolvesBothAndTouchesNoSubresource) {
  Surface s(8, 8), t(8, 8);
  CilBlitRequest q = whole(s, t);
  q.subresourceCount = 0;
  EXPECT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(everything(), "resolve read|resolve write");
  EXPECT_EQ(t.subs[0].stateBits, 0);

  // CPU-owned sides are not resolved.
  reset();
  // q points at these same resources, so changing their usage is enough and the request need not
  // be rebuilt.
  s->usage = t->usage = 1;
  EXPECT_EQ(cilBlt(d, &q), 0);
  EXPECT_TRUE(gCalls.empty()) << everything();
}

TEST_F(Blit, BadRequestsFailWithoutCopying) {
  // The source has one sub-resource and the destination two. The second pair is therefore out of
  // range on the source side alone, which shows that both sides are checked.
  Surface s(8, 8), t(8, 8, 2);
  EXPECT_LT(cilBlt(d, nullptr), 0);
  CilBlitRequest q = whole(s, t);
  q.dest = nullptr;
  EXPECT_LT(cilBlt(d, &q), 0);
  // Pairs past either resource's sub-resources.
  q = whole(s, t);
  q.subresourceCount = 2;
  d->options.Q7GDW_UseCPUBlt = 1;
  // The range is checked pair by pair and not up front, so the first copy has already happened
  // when the call fails.
  EXPECT_EQ(cilBlt(d, &q), int32_t(kStatusFailure));
  EXPECT_EQ(paths(), "blit cpu") << "the first pair is copied, the second refused";
  reset();
  q = whole(s, t);
  // The largest index is the overflow case: a check that added 1 before comparing would wrap to 0
  // and let it through.
  q.destSubresource = 0xffffffffu;
  EXPECT_EQ(cilBlt(d, &q), int32_t(kStatusFailure));
  EXPECT_EQ(paths(), "");
}

// ---- the path of a pair ----------------------------------------------------------------

TEST_F(Blit, ChoosesThePathOfEachPair) {
  enum Tweak : uint32_t {
    kNone = 0,
    kForceDraw = 1 << 0,
    kUpload = 1 << 1,      // compressed upload: option, CPU source, compressed shader resource
    kLinear = 1 << 2,      // the second template takes it
    kEngine = 1 << 3,      // the copy engine takes it
    kCpuOption = 1 << 4,   // Q7GDW_UseCPUBlt
    kBothCpu = 1 << 5,     // both sides CPU-owned
    kPredicated = 1 << 6,
    kForce3D = 1 << 7,
    kTiled3D = 1 << 8,     // the destination three-dimensionally tiled
    kStretch = 1 << 9,
    kFlip = 1 << 10,
    kDrawOnly = 1 << 11,   // drawFlags bit 0
    kSlowPool = 1 << 12,   // CPU-owned source into pool-4 memory
  };
  // Rows with several path bits set establish the order, since each of those paths would accept
  // the pair on its own. A forced draw, a compressed upload and the final fallback are all
  // recorded as "staged 0>0", so the upload row shows itself only by displacing the second
  // template and the engine.
  const struct {
    const char* name;
    uint32_t tweaks;
    const char* path;
  } cases[] = {
      {"nothing else takes it: a draw", kNone, "staged 0>0"},
      {"forced draw over every other path", kForceDraw | kUpload | kLinear | kEngine | kCpuOption,
       "staged 0>0"},
      {"compressed upload before the others", kUpload | kLinear | kEngine, "staged 0>0"},
      {"second template before the engine", kLinear | kEngine, "template2"},
      {"copy engine before the CPU", kEngine | kCpuOption, "engine"},
      {"CPU by option", kCpuOption, "blit cpu"},
      {"CPU between CPU-owned sides", kBothCpu, "blit cpu"},
      {"CPU from CPU memory into slow video memory", kSlowPool, "blit cpu"},
      {"predicated: never the CPU", kPredicated | kCpuOption, "staged 0>0"},
      {"Force3DBlt keeps preferred pairs off the CPU", kCpuOption | kForce3D, "staged 0>0"},
      {"a stretch is drawn", kStretch | kCpuOption, "staged 0>0"},
      {"a flipped box of equal size is exact", kFlip | kCpuOption, "blit cpu"},
      {"drawFlags bit 0 keeps it off the CPU", kDrawOnly | kCpuOption, "staged 0>0"},
      {"three-dimensional tiling demands the CPU", kTiled3D, "blit cpu"},
      {"three-dimensional tiling, even with Force3DBlt", kTiled3D | kForce3D, "blit cpu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // The device is shared by all rows, so options left over from the row before have to go first.
    memset(&d->options, 0, sizeof d->options);
    Surface s(8, 8), t(8, 8);
    const uint32_t w = c.tweaks;
    // An upload into compressed memory needs all of these at once: the option, a CPU-owned source,
    // and a destination that is a shader resource with a metadata companion. Leaving one out would
    // quietly turn the row into a different case.
    if (w & kUpload) {
      d->options.Q7GDW_TexCompression = 1;
      s->usage = 1;
      t->flags |= kCilFlagBindShaderResource;
      t.addMeta();
    }
    // The recording paths accept or decline according to these answers; 0 makes the blit go on to
    // the next candidate.
    gAnswers.linear = (w & kLinear) ? 1 : 0;
    gAnswers.engine = (w & kEngine) ? 1 : 0;
    d->options.Q7GDW_UseCPUBlt = (w & kCpuOption) ? 1 : 0;
    d->options.Q7GDW_Force3DBlt = (w & kForce3D) ? 1 : 0;
    if (w & kBothCpu) s->usage = t->usage = 1;
    if (w & kSlowPool) {
      s->usage = 1;
      t.allocation.descriptorWords[1] = 4;
    }
    // Both bits are needed to describe a three-dimensionally tiled surface, the general tiling
    // flag and the 3D one.
    if (w & kTiled3D) t->flags |= kCilFlagTiled | kCilFlagTiled3D;
    CilBlitRequest q = whole(s, t);
    if (w & kForceDraw) q.drawFlags |= kCilBlitForceDraw;
    if (w & kPredicated) q.accessFlags |= kCilBlitPredicated;
    // The source box stays 8 wide and the destination box becomes 4, so the sizes differ and the
    // pair is no longer exact.
    if (w & kStretch) q.destBox.right = 4;
    // The box now runs from 8 up to 0. Its height is still 8 in magnitude, which is why the pair
    // stays exact and the CPU may keep it.
    if (w & kFlip) std::swap(q.sourceBox.top, q.sourceBox.bottom);
    if (w & kDrawOnly) q.drawFlags |= kCilBlitDrawOnlyA;
    EXPECT_EQ(cilBlt(d, &q), 0);
    EXPECT_EQ(paths(), c.path);
    // The destination is marked as written whichever path ran, draws included.
    EXPECT_EQ(t.state(0), 2u);
  }
}

// A box of several slices reaches the CPU whole, and a draw writes every
// slice of it.
TEST_F(Blit, EverySliceOfTheBoxIsCopied) {
  // Depth 4 gives one sub-resource of 4 slices; with front moved to 1 below, slices 1 to 3 are
  // left to copy.
  Surface s(8, 8, 1, 1, 4), t(8, 8, 1, 1, 4);
  // This tiling alone sends an exact pair to the CPU, so no option is needed here.
  t->flags |= kCilFlagTiled | kCilFlagTiled3D;
  CilBlitRequest q = whole(s, t);
  q.sourceBox.front = 1;
  q.destBox.front = 1;
  EXPECT_EQ(cilBlt(d, &q), 0);
  ASSERT_EQ(paths(), "blit cpu");
  EXPECT_EQ(boxOf(gPathCalls[0].request.sourceBox), (std::vector<int32_t>{0, 0, 8, 8, 1, 4}));
  EXPECT_EQ(boxOf(gPathCalls[0].request.destBox), (std::vector<int32_t>{0, 0, 8, 8, 1, 4}));

  // Stretched: not exact, so drawn, slice by slice.
  reset();
  // The halved width rules the CPU out in spite of the tiling. The draw path works on one slice at
  // a time, so the three slices become three recorded calls where the CPU had one.
  q.destBox.right = 4;
  EXPECT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "staged 1>1|staged 2>2|staged 3>3");

  // A box past the last slice draws no slice that is not there.
  reset();
  // The box is still stretched from the step before, so this is drawn too. The loop has to be
  // bounded by the 4 slices the sub-resources have and not by the box, whose back end is the
  // largest int32_t.
  q.sourceBox.back = q.destBox.back = 0x7fffffff;
  EXPECT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "staged 1>1|staged 2>2|staged 3>3");
}

// Asks the predicate directly, without copying. With kCpuOption the option proposes the CPU and
// the other bits show what vetoes it; the rows without it show what makes the CPU preferred by
// itself, and which conditions can still override that.
TEST_F(Blit, PreferCpuBlit) {
  enum Tweak : uint32_t {
    kNone = 0,
    kCpuOption = 1 << 0,
    kOtherFormat = 1 << 1,
    kCopyFormat = 1 << 2,  // the destination has the source's copy format
    kRaw = 1 << 3,
    kSamples = 1 << 4,
    kWidth = 1 << 5,
    kFlip = 1 << 6,
    kPredicated = 1 << 7,
    kOverlap = 1 << 8,     // Q7GDW_AvoidMemoryOverlap
    kFlags2Bit9 = 1 << 9,
    kFlags2Bit10 = 1 << 10,
    kDrawBit1 = 1 << 11,
    kDrawBit7 = 1 << 12,
    kTransform3 = 1 << 13,
    kTransform2 = 1 << 14,
    kBothCpu = 1 << 15,
    kCpuToPool = 1 << 16,  // CPU-owned source, destination in pool 2
    kPoolToCpu = 1 << 17,  // source in pool 6, CPU-owned destination
    kVariant72 = 1 << 18,
    kTiledDest = 1 << 19,
    kTiled3D = 1 << 20,
    kUntiledDepth = 1 << 21,  // an untiled side with a depth format class
    kSubFamily2 = 1 << 22,    // the device's second word is 0x40002
    kRgb96 = 1 << 23,
    kDepth19 = 1 << 24,       // destination bound as depth with format 19
    kForce3D = 1 << 25,
    kTwoPlane = 1 << 26,      // both format 120
    kVariant11 = 1 << 27,     // format 120 not native
    kByteOrder = 1 << 28,     // B8G8R8X8 into R8G8B8A8: the CPU converts the byte order
    kSrgb = 1 << 29,          // ... into the sRGB R8G8B8A8: it does not
    kFromRgba = 1 << 30,      // R8G8B8A8 into B8G8R8A8: a draw, as ever
  };
  // Rows are best read in groups that differ by one bit. A CPU source into pool 2 stays preferred
  // on variant 72 and also when tiled, and only the two together turn it down. Force3DBlt
  // overrides two CPU-owned sides but not three-dimensional tiling.
  const struct {
    uint32_t tweaks;
    uint32_t answer;
  } cases[] = {
      {kNone, 0},
      {kCpuOption, 1},
      {kCpuOption | kOtherFormat, 0},
      {kCpuOption | kOtherFormat | kCopyFormat, 1},
      {kCpuOption | kOtherFormat | kRaw, 1},
      {kCpuOption | kSamples, 0},
      {kCpuOption | kWidth, 0},
      {kCpuOption | kFlip, 1},
      {kCpuOption | kPredicated, 0},
      {kCpuOption | kOverlap, 0},
      {kCpuOption | kFlags2Bit9, 0},
      {kCpuOption | kFlags2Bit10, 0},
      {kCpuOption | kDrawBit1, 0},
      {kCpuOption | kDrawBit7, 0},
      {kCpuOption | kTransform3, 0},
      {kCpuOption | kTransform2, 1},
      {kBothCpu, 1},
      {kCpuToPool, 1},
      {kCpuToPool | kTiledDest, 1},
      {kCpuToPool | kVariant72, 1},
      {kCpuToPool | kVariant72 | kTiledDest, 0},
      {kPoolToCpu, 1},
      {kBothCpu | kForce3D, 0},
      {kTiled3D, 1},
      {kTiled3D | kWidth, 0},
      {kTiled3D | kForce3D, 1},
      {kUntiledDepth, 1},
      {kUntiledDepth | kSubFamily2, 0},
      {kUntiledDepth | kTiledDest, 0},
      {kRgb96, 1},
      {kRgb96 | kTiledDest, 0},
      {kDepth19, 1},
      {kTwoPlane | kPredicated, 0},
      {kTwoPlane | kVariant11 | kPredicated, 1},
      {kByteOrder, 0},
      {kCpuOption | kByteOrder, 1},
      {kCpuOption | kByteOrder | kSrgb, 0},
      {kCpuOption | kFromRgba, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tweaks 0x" << std::hex << c.tweaks);
    // Options, chip variant and sub-family are all set by some row, so all three are cleared
    // before each one.
    memset(&d->options, 0, sizeof d->options);
    d->hw.chipVariant = 0;
    d->chipSubFamily = 0;
    Surface s(8, 8), t(8, 8);
    const uint32_t w = c.tweaks;
    CilBlitRequest q = whole(s, t);
    d->options.Q7GDW_UseCPUBlt = (w & kCpuOption) ? 1 : 0;
    d->options.Q7GDW_AvoidMemoryOverlap = (w & kOverlap) ? 1 : 0;
    d->options.Q7GDW_Force3DBlt = (w & kForce3D) ? 1 : 0;
    // The source format is still 1 here, so the search starts at 2 and takes it unless 2 is the
    // copy format of format 1, in which case it ends at 3.
    if (w & kOtherFormat) {
      // A format the source's is not copied as.
      t->format = 2;
      while (t->format == s->format || cilFormatInfo(s->format).copyFormat == t->format) ++t->format;
    }
    // Runs after the block above and overwrites both formats, so a row with both bits set ends
    // with the pair chosen here: a source whose copy format is a different, nonzero code, and a
    // destination of exactly that code.
    if (w & kCopyFormat) {
      // A format whose copy format is another code.
      for (uint32_t f = 1; f < kCilFormatCount; ++f)
        if (cilFormatInfo(f).copyFormat != f && cilFormatInfo(f).copyFormat != 0) {
          s->format = f;
          t->format = cilFormatInfo(f).copyFormat;
          break;
        }
      ASSERT_NE(s->format, t->format);
    }
    if (w & kRaw) q.blitFlags |= kCilBlitRawCopy;
    // Only the destination gets the shift, so the row is about sample counts that differ between
    // the two sides.
    if (w & kSamples) t->sampleShift = 2;
    if (w & kWidth) q.destBox.right = 4;
    if (w & kFlip) std::swap(q.destBox.top, q.destBox.bottom);
    if (w & kPredicated) q.accessFlags |= kCilBlitPredicated;
    if (w & kFlags2Bit9) s->flags2 |= cilBit(9);
    if (w & kFlags2Bit10) t->flags2 |= cilBit(10);
    if (w & kDrawBit1) q.drawFlags |= 1u << 1;
    if (w & kDrawBit7) q.drawFlags |= 1u << 7;
    if (w & kTransform3) q.blitFlags |= 3u << kCilBlitTransformShift;
    // The shift binds tighter than the bitwise or, so this is 1 in the transform field plus the
    // separate carry bit. Unlike the 3 in the line above, it leaves the CPU preferred.
    if (w & kTransform2) q.blitFlags |= 1u << kCilBlitTransformShift | kCilBlitTransformCarry;
    if (w & kBothCpu) s->usage = t->usage = 1;
    // The comma keeps both assignments under the one condition, here and in the lines below. Split
    // by a semicolon, the second would run for every row.
    if (w & kCpuToPool) s->usage = 1, t.allocation.descriptorWords[1] = 2;
    if (w & kPoolToCpu) t->usage = 1, s.allocation.descriptorWords[1] = 6;
    if (w & kVariant72) d->hw.chipVariant = 72;
    // Tiles both sides despite the bit's name, so in the rows that use it neither side counts as
    // untiled.
    if (w & kTiledDest) t->flags |= kCilFlagTiled, s->flags |= kCilFlagTiled;
    // Here the source carries the tiling, while the path test above puts it on the destination;
    // either side is enough.
    if (w & kTiled3D) s->flags |= kCilFlagTiled | kCilFlagTiled3D;
    // The class is a field inside the 64-bit flags, so the value is widened before the shift. Both
    // sides are untiled unless kTiledDest is set as well, and that is what turns the answer to 0.
    if (w & kUntiledDepth) t->flags |= uint64_t(5) << kCilFlagDepthClassShift;
    if (w & kSubFamily2) d->chipSubFamily = 0x40002;
    if (w & kRgb96) s->flags |= kCilFlagRgb96;
    // Both sides get format 19, so that differing formats do not decide the row.
    if (w & kDepth19) t->flags |= kCilFlagBindDepth, t->format = 19, s->format = 19;
    if (w & kTwoPlane) s->format = t->format = 120;
    // With this variant the answer for format 120 is 1 even for a predicated request, which
    // otherwise keeps a pair off the CPU.
    if (w & kVariant11) d->hw.chipVariant = 11;
    // Source and destination formats differ here without a raw copy. The CPU still takes the plain
    // destination, but only when the option asks for it, and never the sRGB one.
    if (w & kByteOrder) s->format = 81, t->format = (w & kSrgb) ? 29 : 28;
    if (w & kFromRgba) s->format = 28, t->format = 80;
    EXPECT_EQ(cilPreferCpuBlit(d, &q), c.answer);
  }
}

// The surfaces are first set up so that every condition holds. Each refused row then breaks a
// single one, so a wrong answer points at the check that is responsible.
TEST_F(Blit, CanUploadIntoCompressed) {
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and can sit in a
    // constant table.
    void (*tweak)(HwDevice*, Surface&, Surface&, CilBlitRequest&);
    uint32_t answer;
  } cases[] = {
      {"whole upload", [](HwDevice*, Surface&, Surface&, CilBlitRequest&) {}, 1},
      {"raw copy between formats",
       [](HwDevice*, Surface&, Surface& t, CilBlitRequest& q) {
         t->format = 7;
         q.blitFlags |= kCilBlitRawCopy;
       },
       1},
      {"option off", [](HwDevice* d, Surface&, Surface&, CilBlitRequest&) { d->options.Q7GDW_TexCompression = 0; }, 0},
      {"not a shader resource",
       [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->flags &= ~kCilFlagBindShaderResource; }, 0},
      {"no companion", [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->meta = nullptr; }, 0},
      {"access scheme", [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->flags |= uint64_t(1) << kCilFlagAccessShift; }, 0},
      {"bound as depth", [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->flags |= kCilFlagBindDepth; }, 0},
      {"bound as stencil", [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->flags |= kCilFlagBindStencil; }, 0},
      {"video-memory source", [](HwDevice*, Surface& s, Surface&, CilBlitRequest&) { s->usage = 2; }, 0},
      {"element sizes", [](HwDevice*, Surface& s, Surface&, CilBlitRequest&) { s->bitsPerElement = 16; }, 0},
      {"sub-resource sizes", [](HwDevice*, Surface& s, Surface&, CilBlitRequest&) { s.subs[0].width = 16; }, 0},
      {"formats", [](HwDevice*, Surface&, Surface& t, CilBlitRequest&) { t->format = 7; }, 0},
      {"partial box", [](HwDevice*, Surface&, Surface&, CilBlitRequest& q) { q.destBox.left = 1; }, 0},
      {"box past the slices", [](HwDevice*, Surface&, Surface&, CilBlitRequest& q) { q.sourceBox.back = 2; }, 0},
      {"drawFlags bit 1", [](HwDevice*, Surface&, Surface&, CilBlitRequest& q) { q.drawFlags |= 2; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(8, 8), t(8, 8);
    // Set again for each row, because the row that switches the option off changes the shared
    // device.
    d->options.Q7GDW_TexCompression = 1;
    s->usage = 1;
    t->flags |= kCilFlagBindShaderResource;
    t.addMeta();
    CilBlitRequest q = whole(s, t);
    // Runs last, after the request is built, so it can undo any part of the setup. Changing the
    // source's size here leaves the box at 8 wide, so that row compares the sub-resources and not
    // the boxes.
    c.tweak(d, s, t, q);
    EXPECT_EQ(cilCanUploadIntoCompressed(d, &q), c.answer);
  }
}

// ---- boxes ------------------------------------------------------------------------------

TEST_F(Blit, AdvanceBlitBox) {
  // Worked row: the overhang 12 to 20 halves to 6 to 10, but level 1 is 8 wide, so it moves back
  // by 2 to 4 to 8. The box 0 to 30 halves to 0 to 15 and would move back by 7; left stops at 0
  // and right ends at 8. Starts round down and ends round up, so 3 to 9 becomes 1 to 5.
  const struct {
    const char* name;
    // The sub-resource being moved to; the box given is the one used for the sub-resource before
    // it. Index 1 is level 1 of the first slice, and index 5 is level 0 of the second, where the
    // old box is dropped for a whole one. A block-compressed 16 x 8 level then gives 64 x 32, four
    // texels per block each way.
    uint32_t index;  // in a 16 x 8, 5-level, 2-slice chain
    bool blockCompressed;
    CilBox box;
    std::vector<int32_t> moved;
  } cases[] = {
      {"halved for the next level", 1, false, {0, 0, 16, 8, 0, 1}, {0, 0, 8, 4, 0, 1}},
      {"odd ends round up", 1, false, {3, 1, 9, 7, 0, 1}, {1, 0, 5, 4, 0, 1}},
      {"an empty dimension gets one element", 1, false, {0, 0, 16, 8, 0, 0}, {0, 0, 8, 4, 0, 1}},
      {"an overhang is pulled back", 1, false, {12, 0, 20, 8, 0, 1}, {4, 0, 8, 4, 0, 1}},
      {"pulled back no further than 0", 1, false, {0, 0, 30, 8, 0, 1}, {0, 0, 8, 4, 0, 1}},
      {"block-compressed boxes are not pulled back", 1, true, {12, 0, 20, 8, 0, 1}, {6, 0, 10, 4, 0, 1}},
      {"a new array slice starts whole", 5, false, {0, 0, 1, 1, 0, 1}, {0, 0, 16, 8, 0, 1}},
      {"block-compressed whole boxes are in texels", 5, true, {0, 0, 1, 1, 0, 1}, {0, 0, 64, 32, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface r(16, 8, 5, 2);
    if (c.blockCompressed) r->flags |= kCilFlagBlockCompressed;
    // The box is changed in place, so the row's own box is copied first.
    CilBox box = c.box;
    cilAdvanceBlitBox(&r.r, c.index, &box);
    EXPECT_EQ(boxOf(box), c.moved);
  }
}

// A chain of levels moves down level by level and restarts whole in the
// next array slice.
TEST_F(Blit, MipChainAcrossAnArraySlice) {
  // Three levels and two array slices make six sub-resources. Four pairs cover the first slice's
  // levels 0 to 2 and then index 3, which is level 0 of the second slice.
  Surface s(16, 16, 3, 2), t(16, 16, 3, 2);
  d->options.Q7GDW_UseCPUBlt = 1;
  CilBlitRequest q = whole(s, t);
  q.subresourceCount = 4;
  q.sourceBox = q.destBox = {0, 0, 16, 16, 0, 1};
  ASSERT_EQ(cilBlt(d, &q), 0);
  // This has to be an assertion that stops the test, since the loop below indexes the recorded
  // calls up to 3.
  ASSERT_EQ(paths(), "blit cpu|blit cpu|blit cpu|blit cpu");
  const std::vector<std::vector<int32_t>> boxes = {
      {0, 0, 16, 16, 0, 1}, {0, 0, 8, 8, 0, 1}, {0, 0, 4, 4, 0, 1}, {0, 0, 16, 16, 0, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const CilBlitRequest& p = gPathCalls[i].request;
    EXPECT_EQ(p.sourceSubresource, i);
    EXPECT_EQ(p.destSubresource, i);
    // A path sees one pair at a time; the loop over the chain stays in the blit entry.
    EXPECT_EQ(p.subresourceCount, 1u);
    EXPECT_EQ(boxOf(p.sourceBox), boxes[i]);
    EXPECT_EQ(boxOf(p.destBox), boxes[i]);
    EXPECT_EQ(t.state(i), 2u);
  }
  // The sub-resource just after the last pair must stay unmarked, which catches a loop that runs
  // one too far.
  EXPECT_EQ(t.state(4), 0u);
}

// Block-compressed boxes are in 4 x 4 blocks, packed 4:2:2 ones in pairs.
TEST_F(Blit, UnitConversion) {
  // In blocks of 4, 5 to 11 becomes 1 to 3, as 5 / 4 rounds down and 11 / 4 rounds up. In the
  // flipped row 9 is the larger end although it stands in top, so it rounds up to 3 while 3 rounds
  // down to 0. For 4:2:2 only the horizontal ends move, 3 to 2 and 7 to 8.
  const struct {
    const char* name;
    uint64_t flags;
    CilBox box;
    std::vector<int32_t> elements;
  } cases[] = {
      {"6 x 6 texels of blocks", kCilFlagBlockCompressed, {0, 0, 6, 6, 0, 1}, {0, 0, 2, 2, 0, 1}},
      {"blocks round outwards", kCilFlagBlockCompressed, {5, 3, 11, 9, 0, 1}, {1, 0, 3, 3, 0, 1}},
      {"a flipped box of blocks", kCilFlagBlockCompressed, {0, 9, 8, 3, 0, 1}, {0, 3, 2, 0, 0, 1}},
      {"packed 4:2:2 pairs", kCilFlagPacked422, {3, 1, 7, 5, 0, 1}, {2, 1, 8, 5, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Surface s(16, 16), t(16, 16);
    s->flags |= c.flags;
    t->flags |= c.flags;
    // An ordinary format with the packed flag would be refused before any copy. Format 99 on both
    // sides is the pair that gets through and still lets the conversion be seen.
    if (c.flags & kCilFlagPacked422) s->format = t->format = 99, s->flags |= kCilFlagSpecialFormat;
    d->options.Q7GDW_UseCPUBlt = 1;
    CilBlitRequest q = whole(s, t);
    q.sourceBox = q.destBox = c.box;
    ASSERT_EQ(cilBlt(d, &q), 0);
    ASSERT_EQ(paths(), "blit cpu");
    EXPECT_EQ(boxOf(gPathCalls[0].request.sourceBox), c.elements);
    EXPECT_EQ(boxOf(gPathCalls[0].request.destBox), c.elements);
  }
}

// ---- the internal request -------------------------------------------------------------

TEST_F(Blit, ThePathsGetEveryWordOfTheCallersRequest) {
  Surface s(8, 8), t(8, 8);
  // The engine takes the pair, so the request it records is the one the blit built internally.
  gAnswers.engine = 1;
  CilBlitRequest q = whole(s, t);
  q.filter = 2;
  q.engineWord = 0x12345678;
  q.blitFlags = kCilBlitEngineVariant;
  q.stagingFlags = kCilBlitDiscardDest;
  // Nonzero on purpose: the zeros expected further down then prove that the blit cleared these
  // fields, and not that the caller never set them.
  q.sourceViewFormat = q.destViewFormat = 33;
  q.sourceSlice = q.destSlice = 5;
  // The 32 bytes all differ, 0xa0 to 0xbf, so a copy that is cut short or shifted cannot compare
  // equal.
  for (uint32_t i = 0; i < 32; ++i) q.drawParameters[i] = uint8_t(0xa0 + i);
  const CilBlitRequest copy = q;
  ASSERT_EQ(cilBlt(d, &q), 0);
  ASSERT_EQ(paths(), "engine");
  const CilBlitRequest& p = gPathCalls[0].request;
  EXPECT_EQ(p.filter, 2u);
  EXPECT_EQ(p.engineWord, 0x12345678u);
  EXPECT_EQ(p.blitFlags, kCilBlitEngineVariant);
  EXPECT_EQ(p.stagingFlags, kCilBlitDiscardDest);
  EXPECT_EQ(memcmp(p.drawParameters, q.drawParameters, 32), 0);
  // The paths fill the view formats and slices themselves.
  EXPECT_EQ(p.sourceViewFormat, 0u);
  EXPECT_EQ(p.destViewFormat, 0u);
  EXPECT_EQ(p.sourceSlice, 0u);
  EXPECT_EQ(p.destSlice, 0u);
  EXPECT_EQ(memcmp(&copy, &q, sizeof q), 0) << "the caller's request is not written";
}

// ---- multisampled resources --------------------------------------------------------------

TEST_F(Blit, MultisampledSidesWorkOnTheirTwins) {
  Surface s(8, 8), sTwin(8, 8), t(8, 8), tTwin(8, 8);
  s.setTwin(&sTwin);
  t.setTwin(&tTwin);
  // The twins have to carry the same format as their resources. Using 9 instead of the default 1
  // makes the view formats checked below traceable to the resources.
  t->format = 9;
  tTwin->format = 9;
  s->format = sTwin->format = 9;
  d->options.Q7GDW_UseCPUBlt = 1;
  // The request names the multisampled resources themselves; replacing them with their twins is
  // the blit's work.
  CilBlitRequest q = whole(s, t);
  ASSERT_EQ(cilBlt(d, &q), 0);
  // Read through the source's twin into the destination's twin, which is
  // then drawn back into the destination with whole boxes in its format.
  ASSERT_EQ(paths(), "blit cpu|staged 0>0");
  EXPECT_EQ(gPathCalls[0].request.source, &sTwin.r);
  EXPECT_EQ(gPathCalls[0].request.dest, &tTwin.r);
  const CilBlitRequest& back = gPathCalls[1].request;
  EXPECT_EQ(back.source, &tTwin.r);
  EXPECT_EQ(back.dest, &t.r);
  EXPECT_EQ(boxOf(back.sourceBox), (std::vector<int32_t>{0, 0, 8, 8, 0, 1}));
  EXPECT_EQ(boxOf(back.destBox), (std::vector<int32_t>{0, 0, 8, 8, 0, 1}));
  EXPECT_EQ(back.sourceViewFormat, 9u);
  EXPECT_EQ(back.destViewFormat, 9u);
  EXPECT_EQ(t.state(0), 2u);

  // useMultisampled: the resources themselves, no write-back.
  reset();
  d->options.Q7GDW_UseCPUBlt = 1;
  // q and the twins are unchanged, so this flag alone accounts for the different sides and the
  // missing write-back.
  q.accessFlags |= kCilBlitUseMultisampled;
  ASSERT_EQ(cilBlt(d, &q), 0);
  ASSERT_EQ(paths(), "blit cpu");
  EXPECT_EQ(gPathCalls[0].request.source, &s.r);
  EXPECT_EQ(gPathCalls[0].request.dest, &t.r);
}

// With useMultisampled, the one side with a metadata companion is resolved
// by its kind; without it, the real multisampled resources are prepared.
TEST_F(Blit, AccessPreparation) {
  // Declared outside the blocks so that it outlives the surfaces pointing at it. Its own pointers
  // are null; having a block attached is enough for a side to be prepared as colour.
  CilResourcePair twinBlock{};
  {
    Surface s(8, 8), t(8, 8);
    s.addMeta();
    s->renderTwinBlock = &twinBlock;
    CilBlitRequest q = whole(s, t);
    q.accessFlags |= kCilBlitUseMultisampled;
    ASSERT_EQ(cilBlt(d, &q), 0);
    EXPECT_EQ(everything(), "resolve read|resolve write|prepare colour 0|staged 0>0");
  }
  {
    reset();
    Surface s(8, 8), t(8, 8, 2), plane(8, 8, 2);
    t.addMeta();
    // An empty plane block makes the destination a depth resource for the preparation, without
    // adding any plane copies to the record.
    t.setPlanes(nullptr, nullptr);
    CilBlitRequest q = whole(s, t);
    // The index in the recorded preparation is the destination's own, 1, although the source's is
    // 0.
    q.destSubresource = 1;
    // whole() measured level 0, so the box is cut to the 4 x 4 of level 1.
    q.destBox = {0, 0, 4, 4, 0, 1};
    q.accessFlags |= kCilBlitUseMultisampled;
    ASSERT_EQ(cilBlt(d, &q), 0);
    EXPECT_EQ(everything(), "resolve read|resolve write|prepare depth 1|staged 0>0");
  }
  {
    // A multisampled source not current for reading is resolved through
    // the access preparation; a plain copy between equal sides is not.
    reset();
    Surface s(8, 8), sTwin(8, 8), t(8, 8);
    s.setTwin(&sTwin);
    s->renderTwinBlock = &twinBlock;
    CilBlitRequest q = whole(s, t);
    ASSERT_EQ(cilBlt(d, &q), 0);
    EXPECT_EQ(everything(), "resolve read|resolve write|prepare colour 0|staged 0>0");
  }
}

// ---- companions -----------------------------------------------------------------------

TEST_F(Blit, MetadataFollowsAPlainCopy) {
  Surface s(8, 8), t(8, 8);
  s.addMeta();
  t.addMeta();
  d->options.Q7GDW_UseCPUBlt = 1;
  CilBlitRequest q = whole(s, t);
  ASSERT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "blit cpu|meta");

  // Metadata blocks that do not line up: not a plain copy.
  reset();
  d->options.Q7GDW_UseCPUBlt = 1;
  // The source's range starts at 0. A start of 3 does not line up with it, while 8 further down
  // does.
  t.entries[0].start = 3;
  ASSERT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "blit cpu");

  // A failing metadata copy is the call's status.
  reset();
  d->options.Q7GDW_UseCPUBlt = 1;
  // Lined up again, so that the metadata copy is reached and its failure can be the one reported.
  t.entries[0].start = 8;
  // The two successful calls before left the contents marked. Clearing them makes the final check
  // show that the failed call did not mark the sub-resource.
  t.subs[0].stateBits = 0;
  gAnswers.metaStatus = int32_t(kStatusFailure);
  EXPECT_EQ(cilBlt(d, &q), int32_t(kStatusFailure));
  EXPECT_EQ(t.state(0), 0u);
}

// Any difference between the two sides makes the pair more than a plain
// copy: the destination is prepared and no metadata is copied.
TEST_F(Blit, OnlyAPlainCopyCarriesTheMetadata) {
  const struct {
    const char* name;
    void (*tweak)(Surface& s, Surface& t, CilBlitRequest& q);
    bool plain;
  } cases[] = {
      {"plain", [](Surface&, Surface&, CilBlitRequest&) {}, true},
      {"a transformed plain copy", [](Surface&, Surface&, CilBlitRequest& q) { q.blitFlags |= 3u << kCilBlitTransformShift; }, true},
      {"stretched", [](Surface&, Surface&, CilBlitRequest& q) { q.destBox.right = 4; }, false},
      {"partial", [](Surface&, Surface&, CilBlitRequest& q) { q.sourceBox.left = q.destBox.left = 1; }, false},
      {"padded", [](Surface&, Surface& t, CilBlitRequest&) { t.subs[0].paddedWidth = 16; }, false},
      {"formats", [](Surface&, Surface& t, CilBlitRequest& q) { t->format = 7; q.blitFlags |= kCilBlitRawCopy; }, false},
      {"access schemes", [](Surface& s, Surface&, CilBlitRequest&) { s->flags |= uint64_t(1) << kCilFlagAccessShift; }, false},
      {"metadata blocks", [](Surface&, Surface& t, CilBlitRequest&) { t.entries[0].count = 8; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    Surface s(8, 8), t(8, 8);
    s.addMeta();
    t.addMeta();
    // Compressed slices on both sides: a preparation resolves them.
    s.slices[0][0].stateBits = t.slices[0][0].stateBits = kCilSliceCompressed;
    CilBlitRequest q = whole(s, t);
    c.tweak(s, t, q);
    ASSERT_EQ(cilBlt(d, &q), 0);
    const std::string calls = everything();
    // The search includes the separator, so it matches the metadata copy only as a call that
    // follows another one, such as the resolves at the start.
    EXPECT_EQ(calls.find("|meta") != std::string::npos, c.plain) << calls;
    // A plain copy prepares only a transformed source; anything else the destination.
    const bool transformed = q.blitFlags & kCilBlitTransformMask;
    // Both preparation hooks record a text that begins with this word, so either kind counts.
    const bool prepared = calls.find("prepare") != std::string::npos;
    EXPECT_EQ(prepared, !c.plain || transformed) << calls;
  }
}

// After the engine wrote a compressed destination, its slices hold
// uncompressed data.
TEST_F(Blit, EngineCopyDropsTheDestinationsCompression) {
  Surface s(8, 8), t(8, 8);
  t.addMeta();
  // Three fields are set and only the packing may survive: clearing the whole word would lose it,
  // and keeping the other two would make later readers treat plain data as compressed.
  t.slices[0][0].stateBits = kCilSliceFastClear | kCilSliceCompressed | (1u << kCilSlicePackingShift);
  gAnswers.engine = 1;
  CilBlitRequest q = whole(s, t);
  ASSERT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "engine");
  EXPECT_EQ(t.slices[0][0].stateBits, 1u << kCilSlicePackingShift);
}

TEST_F(Blit, StencilPlanes) {
  const struct {
    const char* name;
    bool sourcePlane, destPlane;
    bool skipBit;  // flags bit 29 on the side without a plane
    int planeMeta;  // metadata companions on both planes: 0 none, 1 equal block counts, 2 different
    const char* path;
    // The numbers index the sides array in the loop below, so the two have to keep the same order.
    // They describe the second recorded call, and -1 means that there is no plane copy at all.
    int from, to;  // 0 working source, 1 source plane, 2 working dest, 3 dest plane
  } cases[] = {
      {"plane to plane", true, true, false, 0, "blit cpu|blit cpu", 1, 3},
      {"source into the destination's plane", false, true, false, 0, "blit cpu|blit cpu", 0, 3},
      {"skipped by the source's bit 29", false, true, true, 0, "blit cpu", -1, -1},
      {"the source's plane into the destination", true, false, false, 0, "blit cpu|blit cpu", 1, 2},
      {"skipped by the destination's bit 29", true, false, true, 0, "blit cpu", -1, -1},
      {"companions of equal block counts: their metadata follows", true, true, false, 1,
       "blit cpu|blit cpu|meta", 1, 3},
      {"companions of different block counts: drawn", true, true, false, 2, "blit cpu|staged 0>0", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    d->options.Q7GDW_UseCPUBlt = 1;
    Surface s(8, 8), t(8, 8), sp(8, 8), tp(8, 8);
    if (c.sourcePlane) s.setPlanes(nullptr, &sp);
    if (c.destPlane) t.setPlanes(nullptr, &tp);
    // The bit goes on the side that has no plane, since that is the side which would otherwise
    // stand in for the missing one.
    if (c.skipBit) (c.sourcePlane ? t : s)->flags |= cilBit(29);
    if (c.planeMeta) {
      sp.addMeta(4);
      // With 4 blocks against 8 the planes' metadata cannot be carried over. The plane pass is
      // then drawn, although the option would have sent it to the CPU.
      tp.addMeta(c.planeMeta == 1 ? 4 : 8);
    }
    CilBlitRequest q = whole(s, t);
    ASSERT_EQ(cilBlt(d, &q), 0);
    EXPECT_EQ(paths(), c.path);
    CilResource* sides[] = {&s.r, &sp.r, &t.r, &tp.r};
    if (c.from >= 0) {
      // Stops the test before the second call is read if the plane copy did not happen.
      ASSERT_GE(gPathCalls.size(), 2u);
      EXPECT_EQ(gPathCalls[1].request.source, sides[c.from]);
      EXPECT_EQ(gPathCalls[1].request.dest, sides[c.to]);
    }
    // The main copy marks the destination even in the rows where the plane copy is skipped.
    EXPECT_EQ(t.state(0), 2u);
    if (c.destPlane) {
      EXPECT_EQ(tp.state(0), 2u);
    }
  }
}

TEST_F(Blit, DepthMetadataPlane) {
  d->options.Q7GDW_UseCPUBlt = 1;
  // The plane sizes follow from the tiles: 40 x 24 covers 3 x 2 tiles of 16 x 16, and two elements
  // per tile each way make 6 x 4.
  Surface s(40, 24, 1, 2), t(40, 24, 1, 2), sp(6, 4, 1, 2), tp(6, 4, 1, 2);
  s.setPlanes(&sp, nullptr);
  t.setPlanes(&tp, nullptr);
  // A whole copy copies the plane, two elements per 16 x 16 tile.
  tp.subs[0].stateBits = kCilSubOverwritten;
  CilBlitRequest q = whole(s, t);
  ASSERT_EQ(cilBlt(d, &q), 0);
  ASSERT_EQ(paths(), "blit cpu|blit cpu");
  EXPECT_EQ(gPathCalls[1].request.source, &sp.r);
  EXPECT_EQ(gPathCalls[1].request.dest, &tp.r);
  EXPECT_EQ(boxOf(gPathCalls[1].request.sourceBox), (std::vector<int32_t>{0, 0, 6, 4, 0, 1}));
  EXPECT_EQ(boxOf(gPathCalls[1].request.destBox), (std::vector<int32_t>{0, 0, 6, 4, 0, 1}));
  // The bit was set before the call, so finding it clear shows that the plane copy made the plane
  // current again.
  EXPECT_EQ(tp.subs[0].stateBits & kCilSubOverwritten, 0);

  // A partial copy leaves the destination's plane stale.
  reset();
  d->options.Q7GDW_UseCPUBlt = 1;
  // The box ends exactly on a tile edge and is still partial, so the plane is marked stale and not
  // copied in part.
  q.destBox.right = q.sourceBox.right = 16;
  ASSERT_EQ(cilBlt(d, &q), 0);
  EXPECT_EQ(paths(), "blit cpu");
  EXPECT_NE(tp.subs[0].stateBits & kCilSubOverwritten, 0);

  // A stale source plane is not copied; the destination's plane goes stale
  // too, and the source plane counts as absent for the later pairs.
  reset();
  d->options.Q7GDW_UseCPUBlt = 1;
  q = whole(s, t);
  q.subresourceCount = 2;
  // Both planes start out current, so a set bit afterwards can come only from this call.
  tp.subs[0].stateBits = tp.subs[1].stateBits = 0;
  // Only the first pair's source plane is marked stale. The second pair's is not, and yet it is
  // skipped as well.
  sp.subs[0].stateBits = kCilSubOverwritten;
  ASSERT_EQ(cilBlt(d, &q), 0);
  // Two calls here are the main copies of the two pairs, with no plane copy among them. In the
  // first step the same text meant one main copy and one plane copy.
  EXPECT_EQ(paths(), "blit cpu|blit cpu");
  EXPECT_NE(tp.subs[0].stateBits & kCilSubOverwritten, 0);
  EXPECT_NE(tp.subs[1].stateBits & kCilSubOverwritten, 0);
}

// ---- failures -----------------------------------------------------------------------------

TEST_F(Blit, AFailingPairStopsTheCall) {
  // Two levels on every surface and a stencil plane on the destination, so a call that went on
  // after the failure would have more to record.
  Surface s(8, 8, 2), t(8, 8, 2), tp(8, 8, 2);
  t.setPlanes(nullptr, &tp);
  d->options.Q7GDW_UseCPUBlt = 1;
  gAnswers.copyStatus = int32_t(kStatusFailure);
  CilBlitRequest q = whole(s, t);
  q.subresourceCount = 2;
  EXPECT_EQ(cilBlt(d, &q), int32_t(kStatusFailure));
  EXPECT_EQ(paths(), "blit cpu") << "no stencil pass, no second pair";
  EXPECT_EQ(t.state(0), 0u);

  // A failing draw too.
  reset();
  // With the option off the pair falls through to the draw, so the same failure is tried on the
  // other kind of path.
  d->options.Q7GDW_UseCPUBlt = 0;
  // Set again because reset() put the answers back to their defaults.
  gAnswers.copyStatus = int32_t(kStatusFailure);
  EXPECT_EQ(cilBlt(d, &q), int32_t(kStatusFailure));
  EXPECT_EQ(paths(), "staged 0>0");
  EXPECT_EQ(t.state(0), 0u);
}

}  // namespace
