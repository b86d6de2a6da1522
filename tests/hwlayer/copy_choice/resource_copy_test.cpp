// Which copy path a content copy takes for a pair of resources, and what it
// does around the copy: resolves, access preparation, the depth metadata
// plane's stale bit and the stencil pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "copy_path_recorder.h"
#include "../resource_fixture.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

// The copy paths are the recording versions of copy_path_recorder.h.
using hwtest::Answers;
using hwtest::gAnswers;
using hwtest::gCalls;
using hwtest::gLastCpuBlit;
using hwtest::gStencilBlit;
using hwtest::record;

namespace {
int32_t recordResolve(HwDevice*, CilResource*, uint32_t access, uint32_t**) {
  // Any access other than kCilResolveRead is noted as a write. The resource is not noted, so the
  // entries tell order and kind, not which side was resolved.
  record(access == kCilResolveRead ? "resolve read" : "resolve write");
  return 0;
}
int32_t recordPrepareColour(HwDevice*, const CilPrepareRequest* q, uint32_t**) {
  // The entry ends with the request's bits and then its index, so "prepare colour 13 0" is bits 13
  // at index 0.
  record("prepare colour " + std::to_string(q->bits) + " " + std::to_string(q->index));
  return 0;
}
int32_t recordPrepareDepth(HwDevice*, const CilPrepareRequest* q, uint32_t**) {
  record("prepare depth " + std::to_string(q->bits) + " " + std::to_string(q->index));
  return 0;
}
}  // namespace
namespace {

struct Device {
  // calloc leaves every field zero, so an option is off unless the constructor or a test sets it.
  // The memory must go back through free, not delete.
  HwDevice* d = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  Device() {
    d->clientKind = kCilChipFamilyC;
    d->options.Q7GDW_ZAutoClear = 1;
    d->options.Q7GDW_SAutoClear = 1;
  }
  ~Device() { free(d); }
};

struct Resource {
  CilResource* r = nullptr;
  // The fields are filled in before the record is carved, so carving sees these values and not
  // what a test assigns later. The check is an EXPECT because the fatal ASSERT macros return from
  // the function and cannot be used in a constructor.
  Resource(const HwDevice* device, CilResourceDesc desc) {
    r = hwtest::newRecordFor(device, desc);
    r->levelCount = 1;
    r->usage = 2;
    r->bitsPerElement = 32;
    r->width = 64;
    EXPECT_EQ(cilCarveResourceRecord(device, r), kStatusSuccess);
  }
  // Frees the record alone. A test may therefore hang a stack object on r->meta without it being
  // freed here.
  ~Resource() { free(r); }
};

// The last two numbers of each box are its slice range, with the end left out: source slices 0 and
// 1 go onto destination slices 1 and 2. The offset of one makes a swapped or ignored slice range
// visible. The sub-resource indexes stay 0 unless a test sets them.
CilBlitRequest requestFor(CilResource* s, CilResource* d) {
  CilBlitRequest q = {};
  q.source = s;
  q.dest = d;
  q.subresourceCount = 1;
  q.sourceBox = {0, 0, 4, 4, 0, 2};
  q.destBox = {0, 0, 4, 4, 1, 3};
  return q;
}

// One side of a pair: what the choice reads of a resource.
struct Side {
  // The defaults describe an untiled 2D resource with 32-bit elements outside CPU memory, so an
  // empty {} in the table means just that. Usage 1 stands for CPU memory.
  uint32_t kind = kCilKind2D;
  uint32_t usage = 2;
  uint32_t bits = 32;
  bool tiled = false;
  bool tiled3D = false;
};

// The rows are filled by position, so the order of these fields is part of the table. A row's path
// is the expected entries of paths(), joined with "|" when there are several.
struct PathCase {
  const char* name;
  Side source, dest;
  Answers answers;
  uint32_t useCpuBlt = 0;
  uint32_t chipFamily = kCilChipFamilyC;
  const char* path;
};

class CopyContents : public ::testing::Test {
 protected:
  // The recorder's state is global and outlives a test, so it is reset here. Without clearing
  // gLastCpuBlit, the first CPU blit of the next test would be taken for a stencil pass.
  void SetUp() override {
    gCalls.clear();
    gAnswers = {};
    gLastCpuBlit = nullptr;
    gCilResolveHook = recordResolve;
    gCilColorResolveHook = recordPrepareColour;
    gCilDepthStencilResolveHook = recordPrepareDepth;
  }
  void TearDown() override {
    // The hooks are global too; left set, they would go on recording for other tests in the same
    // program.
    gCilResolveHook = nullptr;
    gCilColorResolveHook = nullptr;
    gCilDepthStencilResolveHook = nullptr;
  }
  // The calls other than the resolves.
  static std::vector<std::string> paths() {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the string, so the test
    // below drops entries that begin with "resolve" and keeps the rest.
    for (const std::string& c : gCalls)
      if (c.rfind("resolve", 0) != 0) out.push_back(c);
    return out;
  }
};

TEST_F(CopyContents, ChoosesThePathForEachPair) {
  constexpr uint32_t B = kCilKindBuffer, V = kCilKind3D;
  const Side tiled{kCilKind2D, 2, 32, true, false};
  const Side cpuTiled{kCilKind2D, 1, 32, true, false};
  // The three answers of a row are whole buffer, buffer engine and engine, in that order. An
  // engine's yes is not enough: {0, 1, 0} gives the engine for 16-bit elements from CPU memory but
  // the CPU for 8-bit ones. The 512 in the buffer rows is the size the copy asked for, and it does
  // not change with the element size.
  const PathCase cases[] = {
      {"whole buffer", {B}, {B}, {1, 1, 0}, 0, kCilChipFamilyC, "template2 whole"},
      {"whole buffer from CPU memory: engine", {B, 1}, {B}, {1, 1, 0}, 0, kCilChipFamilyC, "buffer engine 512"},
      {"buffer, engine refused", {B}, {B}, {0, 0, 0}, 0, kCilChipFamilyC, "buffer cpu 512"},
      {"buffer from CPU memory, 8-bit elements", {B, 1, 8}, {B}, {0, 1, 0}, 0, kCilChipFamilyC, "buffer cpu 512"},
      {"buffer from CPU memory, 16-bit elements", {B, 1, 16}, {B}, {0, 1, 0}, 0, kCilChipFamilyC, "buffer engine 512"},
      {"buffer into CPU memory on family 0x40000", {B}, {B, 1}, {0, 1, 0}, 0, kCilChipFamilyB, "buffer cpu 512"},
      {"buffer into CPU memory elsewhere", {B}, {B, 1}, {0, 1, 0}, 0, kCilChipFamilyC, "buffer engine 512"},
      {"engine", {}, {}, {0, 0, 1}, 0, kCilChipFamilyC, "engine"},
      {"engine from CPU memory, 32-bit", {kCilKind2D, 1}, tiled, {0, 0, 1}, 0, kCilChipFamilyC, "engine"},
      {"engine from CPU memory, 8-bit: CPU", {kCilKind2D, 1, 8, true}, tiled, {0, 0, 1}, 0, kCilChipFamilyC, "blit cpu"},
      {"engine into CPU memory: CPU", tiled, cpuTiled, {0, 0, 1}, 0, kCilChipFamilyC, "blit cpu"},
      {"both tiled: staged template", tiled, tiled, {}, 0, kCilChipFamilyC, "staged 0>1|staged 1>2"},
      {"both tiled with UseCPUBlt", tiled, tiled, {}, 1, kCilChipFamilyC, "blit cpu"},
      {"one side untiled", tiled, {}, {}, 0, kCilChipFamilyC, "blit cpu"},
      {"three-dimensional", {V}, {V}, {}, 0, kCilChipFamilyC, "subresource cpu"},
      {"three-dimensional, tiled so", {V}, {V, 2, 32, false, true}, {}, 0, kCilChipFamilyC, "surface cpu"},
      {"three-dimensional, both tiled", {V, 2, 32, true, true}, {V, 2, 32, true}, {}, 0, kCilChipFamilyC,
       "staged 0>1|staged 1>2"},
  };
  Device dev;
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs this once per test, so each row calls it again; otherwise the calls of the
    // rows before would be added to its path.
    SetUp();
    dev.d->clientKind = c.chipFamily;
    dev.d->options.Q7GDW_UseCPUBlt = c.useCpuBlt;
    gAnswers = c.answers;
    auto make = [&](const Side& side) {
      // Four slices let the destination range 1 to 3 fit inside a 3D resource.
      const uint32_t depth = side.kind == kCilKind3D ? 4 : 1;
      auto res = std::make_unique<Resource>(dev.d, CilResourceDesc{0, 0, 1, depth, side.kind, 1});
      // Set after the record was carved with usage 2 and 32 bits, so a row changes what the copy
      // reads and not how the record was laid out.
      res->r->usage = side.usage;
      res->r->bitsPerElement = side.bits;
      if (side.tiled) res->r->flags |= kCilFlagTiled;
      if (side.tiled3D) res->r->flags |= kCilFlagTiled3D;
      // Room for the boxes' slices: the template path draws no slice past
      // a sub-resource's last.
      for (uint32_t i = 0; res->r->subresources && i < res->r->subresourceCount; ++i)
        res->r->subresources[i].sliceCount = 4;
      return res;
    };
    auto s = make(c.source);
    auto d = make(c.dest);
    const CilBlitRequest q = requestFor(s->r, d->r);
    EXPECT_EQ(cilCopyResourceContents(dev.d, &q), 0);
    std::string got;
    // The separator is left out before the first entry, so a single path compares equal to its
    // plain name and two give "staged 0>1|staged 1>2".
    for (const std::string& p : paths()) got += (got.empty() ? "" : "|") + p;
    EXPECT_EQ(got, c.path);
  }
}

TEST_F(CopyContents, ResolvesAroundTheCopyExceptCpuMemory) {
  Device dev;
  Resource s(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  Resource d(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  CilBlitRequest q = requestFor(s.r, d.r);
  ASSERT_EQ(cilCopyResourceContents(dev.d, &q), 0);
  // With both sides outside CPU memory there are two resolves before the copy, one for reading and
  // one for writing, and another for writing after it.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"resolve read", "resolve write", "blit cpu", "resolve write"}));

  gCalls.clear();
  // With both sides in CPU memory the same request must run no resolve at all.
  s.r->usage = 1;
  d.r->usage = 1;
  ASSERT_EQ(cilCopyResourceContents(dev.d, &q), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"blit cpu"}));
}

// A depth-stencil destination: its metadata companion alone is prepared
// (the depth-stencil sequence), its metadata plane goes stale for the
// destination index, and the stencil plane is copied by the CPU afterwards.
TEST_F(CopyContents, DepthStencilDestination) {
  Device dev;
  Resource s(dev.d, {0, 0, 2, 1, kCilKind2D, 1});
  Resource d(dev.d, {kCilFlagBindDepth | kCilFlagBindStencil, 0, 2, 1, kCilKind2D, 45});
  // Fatal, because the rest of the test depends on the destination having its metadata companion.
  ASSERT_NE(d.r->meta, nullptr);
  CilResource* plane = d.r->depthStencilBlock->first;
  CilResource* stencil = d.r->depthStencilBlock->second;
  // Both planes need two sub-resources, since destination index 1 is used on each of them below.
  plane->subresourceCount = stencil->subresourceCount = 2;
  CilBlitRequest q = requestFor(s.r, d.r);
  // The two indexes differ so that using the source's index for the destination would show up.
  q.sourceSubresource = 0;
  q.destSubresource = 1;
  ASSERT_EQ(cilCopyResourceContents(dev.d, &q), 0);
  // The 1 at the end of the preparation entry is the destination index. The first blit is the main
  // copy and the second the stencil pass.
  EXPECT_EQ(paths(), (std::vector<std::string>{"prepare depth 53 1", "blit cpu", "blit cpu"}));
  // Index 0 was not written, so its stale bit must stay clear; only index 1 may carry it.
  EXPECT_EQ(plane->subresources[0].stateBits & kCilSubOverwritten, 0);
  EXPECT_NE(plane->subresources[1].stateBits & kCilSubOverwritten, 0);
  // The stencil pass keeps the source and the destination index and changes only the destination
  // resource, to the second plane of the block.
  EXPECT_EQ(gStencilBlit.source, s.r);
  EXPECT_EQ(gStencilBlit.dest, stencil);
  EXPECT_EQ(gStencilBlit.destSubresource, 1u);
}

TEST_F(CopyContents, AOneSidedColourCompanionIsPrepared) {
  Device dev;
  Resource s(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  Resource d(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  // Lives on the stack and is only lent to the resources, whose destructor does not touch it.
  CilSurfaceMeta meta = {};
  s.r->meta = &meta;
  CilBlitRequest q = requestFor(s.r, d.r);
  ASSERT_EQ(cilCopyResourceContents(dev.d, &q), 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{"prepare colour 13 0", "blit cpu"}));

  gCalls.clear();
  d.r->meta = &meta;  // both sides: nothing to prepare
  ASSERT_EQ(cilCopyResourceContents(dev.d, &q), 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{"blit cpu"}));
}

// A failed copy is reported, and nothing runs after it.
TEST_F(CopyContents, AFailedCopyStopsAndIsReported) {
  Device dev;
  Resource s(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  Resource d(dev.d, {kCilFlagBindDepth | kCilFlagBindStencil, 0, 1, 1, kCilKind2D, 45});
  d.r->depthStencilBlock->first->subresourceCount = 1;
  // The engine accepts the copy and then fails it, so the test also shows that no other path is
  // tried in its place.
  gAnswers.engine = 1;
  gAnswers.copyStatus = int32_t(kStatusFailure);
  CilBlitRequest q = requestFor(s.r, d.r);
  EXPECT_EQ(cilCopyResourceContents(dev.d, &q), int32_t(kStatusFailure));
  // Preparation runs before the copy and is therefore still listed; the CPU blit for the stencil
  // plane is missing because the failure ended the work.
  EXPECT_EQ(paths(), (std::vector<std::string>{"prepare depth 53 0", "engine"}));
}

TEST_F(CopyContents, SubresourceIndexesOutsideTheResourcesAreRefused) {
  Device dev;
  Resource s(dev.d, {0, 0, 2, 1, kCilKind2D, 1});
  Resource d(dev.d, {0, 0, 1, 1, kCilKind2D, 1});
  // Each pair is one past the end on one side only: the source has indexes 0 and 1, the
  // destination only 0. The first element names std::pair to give the list its type.
  for (auto [source, dest] : {std::pair{2u, 0u}, {0u, 1u}}) {
    CilBlitRequest q = requestFor(s.r, d.r);
    q.sourceSubresource = source;
    q.destSubresource = dest;
    EXPECT_EQ(cilCopyResourceContents(dev.d, &q), int32_t(kStatusFailure));
  }
  // The raw list is checked, not paths(), so a resolve made before the refusal would fail the test
  // too.
  EXPECT_TRUE(gCalls.empty());
}

}  // namespace
