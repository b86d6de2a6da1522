// The binding masks the device layer's bindings leave in a resource's fence
// record: colour, depth and stencil targets, vertex and index buffers, and
// what the resolve of a bound target then finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/buffers.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "device/vertex_fetch.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/fences.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

// A one-sub-resource resource with a fence record and a binding record.
struct Surface {
  CilResource r{};
  CilSubresource sub{};
  CilResourceFences fences{};
  CilSurfaceMeta meta{};
  HwResourceView v;
  Surface() {
    r.subresources = &sub;
    r.subresourceCount = 1;
    r.levelCount = 1;
    r.usage = 2;
    r.bindingBlock = &fences;
    r.meta = &meta;
    memset(&v, 0, sizeof v);
    v.resource = &r;
    v.sliceCount = 1;
  }
  ~Surface() { cilReleaseBindingMasks(&r); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  uint32_t targets() const { return fences.masks ? fences.masks->targets : 0; }
};

struct Rig {
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  ~Rig() { free(hwc); }
  Rig() { __glQ7InitPacketTemplates(&hwc->head.device); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  HwDevice& device() { return hwc->head.device; }
};

// A colour target carries bit n of every slot n it is bound in and loses it
// when the slot takes another view; with no binding left its masks go.
TEST(BindingMasks, ColourTargetsCarryTheirSlots) {
  Rig g;
  Surface a, b;
  __glQ7ExcSetColorTarget(g.hwc, &a.v, 2);
  __glQ7ExcSetColorTarget(g.hwc, &a.v, 5);
  EXPECT_EQ(a.targets(), 0x24u);
  EXPECT_EQ(g.device().boundTargetViews[2], &a.v);
  __glQ7ExcSetColorTarget(g.hwc, &b.v, 2);
  EXPECT_EQ(a.targets(), 0x20u);
  EXPECT_EQ(b.targets(), 0x04u);
  __glQ7ExcSetColorTarget(g.hwc, nullptr, 5);
  EXPECT_EQ(a.fences.masks, nullptr);
  EXPECT_EQ(g.device().boundTargetViews[5], nullptr);
  EXPECT_EQ(g.device().boundTargetViews[2], &b.v);
  __glQ7ExcSetColorTarget(g.hwc, nullptr, 2);
  EXPECT_EQ(b.fences.masks, nullptr);
}

// The depth target carries the depth bit; a stencil shared from its
// companion, or a separate stencil view, the stencil bit. The device sees
// the depth view, else the stencil view.
TEST(BindingMasks, DepthAndStencilTargetsCarryTheirBits) {
  Rig g;
  Surface depth, companion, stencil;
  CilResourcePair planes{nullptr, &companion.r};
  depth.r.depthStencilBlock = &planes;
  g.hwc->targets.depthStencilShared = 1;
  __glQ7ExcSetDepthTarget(g.hwc, &depth.v);
  EXPECT_EQ(depth.targets(), kCilMaskDepthTarget);
  EXPECT_EQ(companion.targets(), kCilMaskStencilTarget);
  EXPECT_EQ(g.device().boundDepthStencilView, &depth.v);
  __glQ7ExcSetDepthTarget(g.hwc, nullptr);
  EXPECT_EQ(depth.fences.masks, nullptr);
  EXPECT_EQ(companion.fences.masks, nullptr);
  EXPECT_EQ(g.device().boundDepthStencilView, nullptr);

  g.hwc->targets.depthStencilShared = 0;
  __glQ7ExcSetStencilTarget(g.hwc, &stencil.v);
  EXPECT_EQ(stencil.targets(), kCilMaskStencilTarget);
  EXPECT_EQ(g.device().boundDepthStencilView, &stencil.v);
  __glQ7ExcSetStencilTarget(g.hwc, nullptr);
  EXPECT_EQ(stencil.fences.masks, nullptr);
  EXPECT_EQ(g.device().boundDepthStencilView, nullptr);
}

// Vertex-buffer slot b sets bit b of w1 and the index binding bit 0 of w2.
TEST(BindingMasks, VertexAndIndexBuffersCarryTheirBindings) {
  Rig g;
  Surface s;
  HwResourceRecord holder{};
  holder.resource = &s.r;
  HwBuffer buffer{};
  buffer.holder = &holder;
  buffer.size = 256;
  const CilBindingMasks*& m = s.fences.masks;
  __glQ7ExcBindVertexSlot(g.hwc, 3, &buffer, 16, 0);
  __glQ7ExcBindVertexSlot(g.hwc, 7, &buffer, 16, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->w1, 0x88u);
  __glQ7ExcBindIndexBuffer(g.hwc, &buffer, 2, 0);
  EXPECT_EQ(m->w2, kCilMaskIndexBuffer);
  __glQ7ExcUnbindVertexSlots(g.hwc, 4);  // slot 7 only
  EXPECT_EQ(m->w1, 0x08u);
  __glQ7ExcBindIndexBuffer(g.hwc, nullptr, 2, 0);
  EXPECT_EQ(m->w2, 0u);
  __glQ7ExcUnbindBuffer(g.hwc, &buffer);
  EXPECT_EQ(m, nullptr);
}

bool contains(const std::vector<uint32_t>& words, const std::vector<uint32_t>& run) {
  return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

// A generic read of a render-target resource resolves as a colour-target
// access once the resource is bound as colour target k: tracked on engine
// 7 and flushing the colour caches. Unbound, the read finds no binding and
// tracks nothing.
TEST(BindingMasks, AResolveFindsTheColourTargetBinding) {
  uint32_t flush[64] = {};
  {
    Rig ref;
    uint32_t* q = flush;
    cilEmitCacheFlush(&ref.device(), 8, 0, &q);
    ASSERT_GT(q, flush);
    ASSERT_NE(flush[0], 0u);
  }
  const std::vector<uint32_t> colourFlush(flush, std::find(flush, flush + 64, 0u));

  Rig g;
  Surface s;
  s.r.flags = kCilFlagBindRenderTarget;
  g.device().fences.last[kCilFenceWrite] = 5;  // the last write is not yet known complete
  g.device().fences.last[7] = 40;
  auto resolve = [&] {
    std::vector<uint32_t> words(512, 0xdeadbeef);
    uint32_t* p = words.data();
    EXPECT_EQ(cilResolveSurface(&g.device(), &s.r, kCilResolveRead, &p), 0);
    words.resize(size_t(p - words.data()));
    return words;
  };

  std::vector<uint32_t> words = resolve();
  EXPECT_FALSE(contains(words, colourFlush));
  EXPECT_EQ(s.fences.engine, 0u);
  EXPECT_EQ(s.fences.value, 0u);

  __glQ7ExcSetColorTarget(g.hwc, &s.v, 4);
  words = resolve();
  EXPECT_TRUE(contains(words, colourFlush));
  EXPECT_EQ(s.fences.engine, 7u);
  EXPECT_EQ(s.fences.value, 41u);

  __glQ7ExcSetColorTarget(g.hwc, nullptr, 4);
  s.fences.engine = 0;
  s.fences.value = 0;
  words = resolve();
  EXPECT_FALSE(contains(words, colourFlush));
  EXPECT_EQ(s.fences.engine, 0u);
}

}  // namespace
