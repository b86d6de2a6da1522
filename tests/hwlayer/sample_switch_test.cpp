// Sample-count switching of depth-stencil resources made by creation on the
// kernel-interface stand-in: which storage each switch leaves the resource
// on, when video memory is made, the contents carried over, and a first
// switch that fails.
#include "hwlayer/sample_switch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "cs_decoder.h"
#include "hwlayer/clears.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/views.h"
#include "platform/os.h"
#include "slot_fixture.h"

namespace {

constexpr uint64_t DS = kCilFlagBindDepth, ST = kCilFlagBindStencil, MS = kCilFlagMultisampled;

int gTemplateBlits = 0;
std::vector<uint32_t> gBlitSubresources;
int32_t countTemplateBlit(HwDevice*, CilBlitRequest* q, uint32_t**) {
  ++gTemplateBlits;
  gBlitSubresources.push_back(q->destSubresource);
  return 0;
}

class SampleSwitch : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    HwDevice* d = dev();
    d->clientKind = kCilChipFamilyB;
    d->options.Q7GDW_SAutoClear = 1;
    d->options.Q7GDW_SCompression = 1;
    cilInitSurfaceCaps(d);
    gTemplateBlits = 0;
    gBlitSubresources.clear();
    gCilTemplateBlitHook = countTemplateBlit;
    start_ = settledObjects();
  }
  void TearDown() override {
    gCilTemplateBlitHook = nullptr;
    for (CilResource* r : records_) {
      EXPECT_EQ(cilDestroyResource(dev(), r), kStatusSuccess);
      free(r);
    }
    EXPECT_EQ(settledObjects(), start_);
    SlotDeviceFixture::TearDown();
  }
  int settledObjects() {
    cmFlush(dev()->commandManager, 0);
    return qmStandinObjectCount();
  }
  // A 64 x 48 depth-stencil surface (format 45), owned so that destruction
  // releases everything made for it.
  CilResource* make(uint64_t flags, uint32_t levels = 1, uint32_t arraySize = 1,
                    uint32_t kind = kCilKind2D, uint32_t usage = 2) {
    const uint32_t subs = levels * arraySize;
    CilResourceDesc desc{flags, 0, subs, 1, kind, 45};
    const uint32_t size = cilGetResourceRecordSize(dev(), &desc);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->owner = &owner_;
    r->usage = usage;
    r->kind = kind;
    r->width = 64;
    r->height = 48;
    r->depth = 1;
    r->levelCount = levels;
    r->arraySize = arraySize;
    r->subresourceCount = subs;
    r->sampleCount = (flags & MS) ? 4 : 0;
    r->flags = flags;
    r->format = 45;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    EXPECT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
    records_.push_back(r);
    return r;
  }
  // A whole-view clear of sub-resource i.
  void clear(CilResource* r, uint32_t i, float depth, uint32_t stencil) {
    HwResourceView view{};
    view.viewType = kHwViewDepthStencil;
    view.resource = r;
    view.viewKind = r->kind;
    view.subresource = i;
    view.sliceCount = 1;
    view.format = r->format;
    ASSERT_EQ(cilBuildDepthStencilView(dev(), &view), 0u);
    CilClearRequest q{};
    q.dsView = &view;
    q.rect[2] = int32_t(r->subresources[i].width);
    q.rect[3] = int32_t(r->subresources[i].height);
    q.clearFlags = kCilClearWholeView | kCilClearDepth | kCilClearStencil;
    q.depth = depth;
    q.stencilMask = 255;
    q.stencil = stencil;
    ASSERT_EQ(cilClearDepthStencil(dev(), &q), 0u);
  }
  static CilResource* stencilOf(CilResource* r) { return r->depthStencilBlock->second; }

  __SvcResource owner_{};
  std::vector<CilResource*> records_;
  int start_ = 0;
};

}  // namespace

TEST_F(SampleSwitch, OnlyTheFirstSwitchMakesStorage) {
  CilResource* r = make(DS | ST | MS);
  ASSERT_NE(r->msaaBlock, nullptr);
  CilResource* twin = r->msaaBlock->twin;
  CilSubresource* multi = r->subresources;
  CilSubresource* single = twin->subresources;
  CilSubresource* multiStencil = stencilOf(r)->subresources;
  const int made = settledObjects();
  // Made multisampled, it already holds the multisample storage.
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(r->subresources, multi);
  EXPECT_EQ(r->msaaBlock->state, 0u);

  ASSERT_EQ(cilSwitchToSingleSample(dev(), r), 0);
  const int afterFirst = settledObjects();
  EXPECT_GT(afterFirst, made);  // the plane and the stencil plane got memory
  EXPECT_EQ(r->msaaBlock->state, 1u);
  EXPECT_EQ(r->subresources, single);
  EXPECT_EQ(twin->subresources, multi);
  EXPECT_FALSE(r->flags & MS);
  EXPECT_EQ(r->sampleCount, 0u);
  EXPECT_EQ(twin->sampleCount, 4u);
  EXPECT_NE(stencilOf(r)->subresources, multiStencil);
  EXPECT_FALSE(stencilOf(r)->flags & MS);
  ASSERT_NE(twin->depthStencilBlock, nullptr);
  EXPECT_EQ(stencilOf(twin)->subresources, multiStencil);
  for (const CilResource* part : {r, r->depthStencilBlock->first, stencilOf(r)})
    EXPECT_NE(part->allocations[0].allocation, nullptr);

  // Back and forth again: exchanges only.
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(r->msaaBlock->state, 2u);
  EXPECT_EQ(r->subresources, multi);
  EXPECT_EQ(stencilOf(r)->subresources, multiStencil);
  EXPECT_TRUE(r->flags & MS);
  ASSERT_EQ(cilSwitchToSingleSample(dev(), r), 0);
  EXPECT_EQ(r->subresources, single);
  EXPECT_EQ(settledObjects(), afterFirst);

  // A switch to the storage it holds changes nothing.
  ASSERT_EQ(cilSwitchToSingleSample(dev(), r), 0);
  EXPECT_EQ(r->subresources, single);
  EXPECT_EQ(r->msaaBlock->state, 1u);
}

TEST_F(SampleSwitch, TheMultisampleSwitchTakesTheSampleIndex) {
  struct Case {
    uint32_t index, count;
  };
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 4}, Case{3, 8}, Case{4, 0}}) {
    SCOPED_TRACE(c.index);
    CilResource* r = make(DS | ST);
    ASSERT_EQ(r->msaaBlock, nullptr);
    CilSubresource* single = r->subresources;
    ASSERT_EQ(cilSwitchToMultiSample(dev(), r, c.index, 5), 0);
    ASSERT_NE(r->msaaBlock, nullptr);
    EXPECT_EQ(r->msaaBlock->state, 2u);
    EXPECT_EQ(r->msaaBlock->word, uint64_t(uintptr_t(r->msaaBlock)));  // freed with the resource
    EXPECT_EQ(r->sampleCount, c.count);
    EXPECT_EQ(r->sampleShift, c.count ? c.index : 0u);  // the layout keeps shifts 0-3
    EXPECT_EQ(r->sampleMode, 5u);
    EXPECT_TRUE(r->flags & MS);
    EXPECT_TRUE(stencilOf(r)->flags & MS);
    EXPECT_EQ(stencilOf(r)->sampleCount, c.count);
    CilResource* twin = r->msaaBlock->twin;
    EXPECT_EQ(twin->subresources, single);
    EXPECT_EQ(twin->bindingBlock, r->bindingBlock);
    EXPECT_FALSE(twin->flags & MS);
    EXPECT_NE(r->allocations[0].allocation, twin->allocations[0].allocation);
    EXPECT_NE(r->allocations[0].allocation, nullptr);
  }
}

TEST_F(SampleSwitch, AWholeViewClearIsRepeatedWithoutACopy) {
  CilResource* r = make(DS | ST);
  const uint32_t depthClass = uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
  clear(r, 0, 0.5f, 7);
  cmFlush(dev()->commandManager, 0);
  const int before = qmStandinSubmissionCount();
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(gTemplateBlits, 0);

  // The new storage holds the clear: its state and value are the clear's.
  const CilSubresource& sub = r->subresources[0];
  EXPECT_EQ((sub.stateBits & kCilSubContentsMask) >> kCilSubContentsShift, 1u);
  float depth = 0;
  const uint32_t word = sub.slices[0].lastClearValue[0];
  if (sub.stateBits & kCilSubCompressed) depth = std::bit_cast<float>(word);
  else cilDecodeDepthClearValue(depthClass, &depth, word);
  EXPECT_FLOAT_EQ(depth, 0.5f);
  EXPECT_EQ(stencilOf(r)->subresources[0].slices[0].lastClearValue[0], 7u);

  // And it went to the GPU as depth and stencil rectangles.
  cmFlush(dev()->commandManager, 0);
  const std::vector<CsPacket> packets = csDecodeAll(before);
  int depthRects = 0, stencilRects = 0;
  for (const CsRect* rect : csFind<CsRect>(packets)) {
    depthRects += rect->kind == CsRectKind::Depth;
    stencilRects += rect->kind == CsRectKind::Stencil;
  }
  EXPECT_EQ(depthRects, 1);
  EXPECT_EQ(stencilRects, 1);
}

TEST_F(SampleSwitch, DrawnContentsAreBlittedPerSubresourceAndCubeFacesCount) {
  CilResource* r = make(DS | ST, 2, 6, kCilKindCube);
  // Every face's base level was drawn into; the rest holds nothing.
  cilSetSubresourceState(dev(), r, 0, 6, 2);
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(gBlitSubresources, (std::vector<uint32_t>{0, 2, 4, 6, 8, 10}));
  // The depth metadata plane no longer describes those levels.
  CilResource* plane = r->depthStencilBlock->first;
  for (uint32_t i = 0; i < r->subresourceCount; ++i)
    EXPECT_EQ((plane->subresources[i].stateBits & kCilSubOverwritten) != 0, i % 2 == 0) << i;
  // Back on storage that exists: what was drawn into the multisample
  // storage comes over.
  gBlitSubresources.clear();
  cilSetSubresourceState(dev(), r, 1, 1, 2);
  ASSERT_EQ(cilSwitchToSingleSample(dev(), r), 0);
  EXPECT_EQ(gBlitSubresources, std::vector<uint32_t>{1});
}

TEST_F(SampleSwitch, AFailedFirstSwitchLeavesTheResourceAsItWas) {
  // The records cannot be allocated: nothing changes.
  CilResource* r = make(DS | ST);
  const CilResource head = *r;
  const CilResource stencilHead = *stencilOf(r);
  // The video memory cannot be had: the exchange is undone.
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_LT(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(r->msaaBlock, nullptr);
  EXPECT_EQ(r->subresources, head.subresources);
  EXPECT_EQ(r->allocations, head.allocations);
  EXPECT_EQ(r->sampleCount, 0u);
  EXPECT_FALSE(r->flags & MS);
  EXPECT_EQ(stencilOf(r)->subresources, stencilHead.subresources);
  EXPECT_EQ(stencilOf(r)->allocations[0].allocation, stencilHead.allocations[0].allocation);
  EXPECT_FALSE(stencilOf(r)->flags & MS);
  // The resource still works: the next switch succeeds.
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_TRUE(r->flags & MS);

  // Likewise the first single-sample switch of a multisampled resource.
  CilResource* m = make(DS | ST | MS);
  CilResource* twin = m->msaaBlock->twin;
  CilSubresource* multi = m->subresources;
  qmStandinFailNext("qm_bo_create_resource", 1);
  EXPECT_LT(cilSwitchToSingleSample(dev(), m), 0);
  EXPECT_EQ(m->subresources, multi);
  EXPECT_TRUE(m->flags & MS);
  EXPECT_EQ(m->msaaBlock->state, 0u);
  EXPECT_EQ(m->msaaBlock->word, 0u);
  EXPECT_EQ(twin->depthStencilBlock, nullptr);
  ASSERT_EQ(cilSwitchToSingleSample(dev(), m), 0);
  EXPECT_EQ(m->msaaBlock->state, 1u);
}

TEST_F(SampleSwitch, ACarriedOverBlitReachesTheStandin) {
  gCilTemplateBlitHook = nullptr;
  dev()->hw.blitTemplate[0] = 0xA5000000u;  // marks the template's copy
  CilResource* r = make(DS | ST);
  cilSetSubresourceState(dev(), r, 0, 1, 2);
  const int before = qmStandinSubmissionCount();
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  ASSERT_EQ(cmFlush(dev()->commandManager, 0), 0u);
  int templates = 0;
  for (int k = before; k < qmStandinSubmissionCount(); ++k) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(k, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED));
    for (uint32_t i = 0; i < s.dwordCount; ++i) templates += s.dwords[i] == 0xA5000000u;
    // The depth destination's address is relocated to the new storage.
    for (uint32_t p = 0; p < s.patchCount; ++p)
      if (s.patches[p].type == 60 && s.patches[p].allocationIndex) {
        EXPECT_EQ(s.allocations[s.patches[p].allocationIndex].handle,
                  mmGetAllocationHandle(r->allocations[0].allocation));
        EXPECT_TRUE(s.allocations[s.patches[p].allocationIndex].flags & 1);
      }
  }
  EXPECT_EQ(templates, 1);
}

TEST_F(SampleSwitch, AStencilOnlyResourceIsItsOwnStencilPart) {
  CilResource* r = make(ST | MS);
  ASSERT_NE(r->msaaBlock, nullptr);
  CilResource* twin = r->msaaBlock->twin;
  CilSubresource* multi = r->subresources;
  CilSubresource* single = twin->subresources;
  ASSERT_EQ(cilSwitchToSingleSample(dev(), r), 0);
  EXPECT_EQ(r->subresources, single);
  EXPECT_EQ(twin->subresources, multi);
  EXPECT_FALSE(r->flags & MS);
  EXPECT_EQ(r->sampleCount, 0u);
  EXPECT_NE(r->allocations[0].allocation, nullptr);
  ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
  EXPECT_EQ(r->subresources, multi);
  EXPECT_TRUE(r->flags & MS);
}

// The storage of the first switch is marked as creation marks it: parts in
// system memory only may be cached by the CPU (a reuse lock skips the
// submission check); none has a buffer binding to keep a mapping for.
TEST_F(SampleSwitch, TheFirstSwitchMarksStorageTheCpuMayCache) {
  struct Case {
    uint32_t usage, placement;
    uint8_t bits;
  } cases[] = {{2, 7, 0}, {4, 6, kCilCpuReuseUnchecked}};
  for (const Case& c : cases) {
    SCOPED_TRACE("usage " + std::to_string(c.usage));
    CilResource* r = make(DS | ST, 1, 1, kCilKind2D, c.usage);
    ASSERT_EQ(cilSwitchToMultiSample(dev(), r, 2, 0), 0);
    ASSERT_NE(r->msaaBlock, nullptr);
    for (const CilResource* part : {r, r->depthStencilBlock->first, stencilOf(r)}) {
      const CilAllocationRecord& a = part->allocations[0];
      ASSERT_NE(a.allocation, nullptr);
      EXPECT_EQ(a.descriptorWords[1], c.placement);
      EXPECT_EQ(a.cpuBits, c.bits);
    }
  }
}
