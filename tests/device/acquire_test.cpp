// Acquisition before emission: what is queued for the target slots and in
// which order, and what is resolved. The hardware layer's preparation
// services are replaced by recording versions; resources without a binding
// record get no slot, so every queued resource reaches the preparation in
// the order it was queued (the resolve list first).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "device/emit_groups.h"
#include "device/hwcontext.h"
#include "hwlayer/resource.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

namespace {

struct Prepared {
  CilResource* resource;
  uint32_t access;
};
std::vector<Prepared> gPrepared;
std::map<const HwResourceView*, CilSampledViewState> gStates;
uint32_t gColourCalls = 0;

}  // namespace

// Recording versions of the preparation services (in place of their
// scaffold, and for the view preparation through its hook); with nothing
// set they do what the scaffold does.
namespace {
uint32_t recordViewAccess(HwDevice*, const CilViewAccessRequest* request, uint32_t**) {
  gPrepared.push_back({request->resource, request->access});
  return 0;
}
}  // namespace
uint32_t cilAcquireColorTargets(HwDevice*, HwResourceView* const*, uint32_t, uint32_t*, uint32_t*,
                                uint32_t**) {
  ++gColourCalls;
  return 0;
}
uint32_t cilAcquireDepthTarget(HwDevice*, HwResourceView*, uint32_t, uint32_t*, uint32_t*,
                               uint32_t**) {
  return 0;
}
void cilGetViewClearState(HwDevice*, HwResourceView* view, CilSampledViewState* out) {
  auto it = gStates.find(view);
  *out = it == gStates.end() ? CilSampledViewState{} : it->second;
}

namespace {

class Acquire : public ::testing::Test {
 protected:
  void SetUp() override {
    gPrepared.clear();
    gStates.clear();
    gColourCalls = 0;
    gCilViewAccessHook = recordViewAccess;
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    d = &hwc->head.device;
    d->poolA = __glQ7PoolListCreate(sizeof(CilPendingTarget), 2);
    d->poolB = __glQ7PoolListCreate(sizeof(CilDeferredTarget), 2);
    hwc->emit.cursor = buffer.data();
    for (auto& s : hwc->emit.resources.stages) s.highestSlot = -1;
  }
  void TearDown() override {
    __glQ7PoolListDestroy(d->poolA);
    __glQ7PoolListDestroy(d->poolB);
    free(hwc);
    gStates.clear();
    gCilViewAccessHook = nullptr;
  }

  // A resource and a view of it, sampled by the pixel stage through unit u.
  CilResource* sampled(uint32_t u, uint32_t key, CilSampledViewState state, uint64_t flags = 0) {
    resources.push_back(std::make_unique<CilResource>());
    metas.push_back(std::make_unique<CilSurfaceMeta>());
    views.push_back(std::make_unique<HwResourceView>());
    CilResource* r = resources.back().get();
    r->flags = flags;
    metas.back()->sortKey = key;  // no slot table: the resource gets no slot
    r->meta = metas.back().get();
    views.back()->resource = r;
    hwc->emit.resources.views[u] = views.back().get();
    gStates[views.back().get()] = state;
    EmitStageResources& pixel = hwc->emit.resources.stages[2];
    pixel.present = 1;
    if (int32_t(u) > pixel.highestSlot) pixel.highestSlot = int32_t(u);
    hwc->emit.dirty.unitResourceMask |= uint64_t(1) << u;
    return r;
  }
  void acquire() { __glQ7ExcAcquireAndSetRange(nullptr, hwc, &hwc->emit.dirty); }

  HwContext* hwc = nullptr;
  HwDevice* d = nullptr;
  std::vector<uint32_t> buffer = std::vector<uint32_t>(1024, 0);
  std::vector<std::unique_ptr<CilResource>> resources;
  std::vector<std::unique_ptr<CilSurfaceMeta>> metas;
  std::vector<std::unique_ptr<HwResourceView>> views;
};

constexpr CilSampledViewState kWork{1, 0, 0, 0, 0, 0};
constexpr CilSampledViewState kPartly{1, 0, 0, 0, 1, 0};

// No bound target and no dirty unit: nothing is asked and nothing written,
// even with views in place.
TEST_F(Acquire, NothingBoundNothingDirtyDoesNothing) {
  sampled(0, 0, kWork);
  hwc->emit.dirty.unitResourceMask = 0;
  acquire();
  EXPECT_EQ(hwc->emit.cursor, buffer.data());
  EXPECT_TRUE(gPrepared.empty());
  EXPECT_EQ(gColourCalls, 0u);
}

// Sampled resources are queued by key, larger first, equal keys in the
// order collected; a view needing no work is not queued, a partly
// fast-cleared one is resolved first (access 4 when multisampled), and a
// unit the stage's map does not name is skipped.
TEST_F(Acquire, SortOrderAndTheResolveList) {
  CilResource* first = sampled(0, 0x100, kWork);
  CilResource* high = sampled(1, 0x500, kWork);
  CilResource* second = sampled(2, 0x100, kWork);
  sampled(3, 0x900, CilSampledViewState{});
  CilResource* partly = sampled(4, 0x900, kPartly, kCilFlagMultisampled);
  CilResource* plain = sampled(5, 0, kPartly);
  acquire();
  ASSERT_EQ(gPrepared.size(), 5u);
  const CilResource* order[] = {partly, plain, high, first, second};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(gPrepared[i].resource, order[i]) << i;
  EXPECT_EQ(gPrepared[0].access, 4u);
  EXPECT_EQ(gPrepared[1].access, 2u);
  EXPECT_EQ(__glQ7PoolListCount(d->poolA), 0u);
  EXPECT_EQ(__glQ7PoolListCount(d->poolB), 0u);

  // Through a map: slot 0 names unit 2, slot 1 no unit.
  gPrepared.clear();
  EmitStageResources& pixel = hwc->emit.resources.stages[2];
  pixel.hasMap = 1;
  pixel.highestSlot = 1;
  pixel.unitOfSlot[0] = 2;
  pixel.unitOfSlot[1] = kEmitNoUnit;
  acquire();
  ASSERT_EQ(gPrepared.size(), 1u);
  EXPECT_EQ(gPrepared[0].resource, second);
}

// Bound colour targets are acquired and queued ahead of sampled resources of
// lower key, and their bits are cleared for the next draw.
TEST_F(Acquire, BoundColourTargetsAreQueuedAndCleared) {
  CilResource target{};
  HwResourceView view{};
  view.resource = &target;
  hwc->targets.colour[2] = &view;
  d->boundColourTargets = 1u << 2;
  CilResource* s = sampled(0, 0x100, kWork);
  acquire();
  EXPECT_EQ(gColourCalls, 1u);
  EXPECT_EQ(d->boundColourTargets, 0u);
  ASSERT_EQ(gPrepared.size(), 2u);
  EXPECT_EQ(gPrepared[0].resource, &target);
  EXPECT_EQ(gPrepared[1].resource, s);
}

}  // namespace
