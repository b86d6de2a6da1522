// Target acquisition before a draw: which colour targets keep their pending
// fast clear and which are resolved, the masked target-control writes, the
// depth and stencil fast-clear state, and the slice state a sampled view
// reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"
#include "platform/hwdevice.h"

namespace {

struct Resolve {
  CilResource* resource;
  uint16_t bits;
  uint32_t index;
};
std::vector<Resolve> gResolves;
int32_t recordResolve(HwDevice*, const CilPrepareRequest* q, uint32_t**) {
  gResolves.push_back({q->resource, q->bits, q->index});
  return 0;
}

// A resource of `subs` sub-resources of one slice each, levels x layers.
struct Surface {
  CilResource r{};
  std::vector<CilSubresource> subs;
  std::vector<CilSliceLayout> slices;
  Surface(uint32_t levels, uint32_t layers, uint64_t flags) : subs(levels * layers), slices(levels * layers) {
    r.levelCount = levels;
    r.subresourceCount = levels * layers;
    r.flags = flags;
    r.bitsPerElement = 32;
    r.subresources = subs.data();
    for (size_t i = 0; i < subs.size(); ++i) subs[i].slices = &slices[i], subs[i].sliceCount = 1;
  }
  void pending(uint32_t i, uint32_t v) {
    slices[i].stateBits |= kCilSliceFastClear;
    for (auto& w : slices[i].fastClearValue) w = v;
  }
};

class Acquire : public ::testing::Test {
 protected:
  void SetUp() override {
    gResolves.clear();
    saved = cilAcquireColourResolve;
    cilAcquireColourResolve = recordResolve;
    dev = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  }
  void TearDown() override {
    cilAcquireColourResolve = saved;
    free(dev);
  }
  Surface& surface(uint32_t levels = 1, uint32_t layers = 1, uint64_t flags = kCilFlagBindRenderTarget) {
    return surfaces.emplace_back(levels, layers, flags);
  }
  HwResourceView* view(Surface& s, uint32_t sub = 0, uint32_t count = 1) {
    HwResourceView& v = views.emplace_back();
    v.resource = &s.r;
    v.subresource = sub;
    v.sliceCount = count;
    return &v;
  }
  // The value of the masked write of `reg` (mask checked), or -1.
  int64_t masked(uint32_t reg, uint32_t mask) const {
    for (size_t i = 0; i + 2 < written.size(); ++i)
      if (written[i] == (0x31000000u | reg)) return written[i + 2] == mask ? written[i + 1] : -2;
    return -1;
  }
  // The words after the header `h`, or empty.
  std::vector<uint32_t> after(uint32_t h, size_t n) const {
    for (size_t i = 0; i + n < written.size(); ++i)
      if (written[i] == h) return {written.begin() + long(i) + 1, written.begin() + long(i + 1 + n)};
    return {};
  }
  void colour(HwResourceView* const* v, uint32_t mask) {
    uint32_t* p = buffer;
    EXPECT_EQ(cilAcquireColorTargets(dev, v, mask, &clearMask, &packedMask, &p), 0u);
    written.assign(buffer, p);
  }
  void depth(HwResourceView* v) {
    uint32_t* p = buffer;
    EXPECT_EQ(cilAcquireDepthTarget(dev, v, 0, &flags, &packedMask, &p), 0u);
    written.assign(buffer, p);
  }

  decltype(cilAcquireColourResolve) saved = nullptr;
  HwDevice* dev = nullptr;
  std::deque<Surface> surfaces;
  std::deque<HwResourceView> views;
  uint32_t buffer[256] = {};
  std::vector<uint32_t> written;
  uint32_t clearMask = 0, packedMask = 0, flags = 0;
};

// The value pending on most targets is loaded and kept; the lower target's
// wins a tie; every other pending target is resolved (seen through the
// recorded resolve requests: fast-clear bit 3 and the access bit).
TEST_F(Acquire, MostCommonPendingValueIsKept) {
  struct Case {
    std::vector<uint32_t> values;
    uint32_t kept;
    std::vector<uint32_t> resolved;
  } cases[] = {{{0xa, 0xb, 0xa}, 0b101, {1}}, {{0xa, 0xb}, 0b01, {1}}, {{0xb, 0xa, 0xa}, 0b110, {0}}};
  for (const Case& c : cases) {
    gResolves.clear();
    clearMask = 0;
    HwResourceView* v[8] = {};
    for (size_t n = 0; n < c.values.size(); ++n) {
      Surface& s = surface();
      s.pending(0, c.values[n]);
      v[n] = view(s);
    }
    colour(v, (1u << c.values.size()) - 1);
    EXPECT_EQ(clearMask, c.kept);
    for (uint32_t n = 0; n < c.values.size(); ++n)
      EXPECT_EQ(masked(0x1c04 + 4 * n, 0xd000), (c.kept >> n & 1) << 14) << n;
    const uint32_t winner = c.values[__builtin_ctz(c.kept)];
    EXPECT_EQ(after(0x30032468, 4), std::vector<uint32_t>(4, winner));
    ASSERT_EQ(gResolves.size(), c.resolved.size());
    for (size_t k = 0; k < c.resolved.size(); ++k) {
      EXPECT_EQ(gResolves[k].resource, v[c.resolved[k]]->resource);
      EXPECT_EQ(gResolves[k].bits, 0x8 | 0x2);
    }
  }
}

// A two-slice view with one pending slice is neither kept nor resolved, and
// nothing is loaded into the fast-clear colour registers.
TEST_F(Acquire, PartlyPendingViewIsLeftAlone) {
  Surface& s = surface(1, 2);
  s.pending(0, 7);
  HwResourceView* v[8] = {view(s, 0, 2)};
  colour(v, 1);
  EXPECT_EQ(clearMask, 0u);
  EXPECT_TRUE(gResolves.empty());
  EXPECT_TRUE(after(0x30032468, 4).empty());
  EXPECT_EQ(masked(0x1c04, 0xd000), 0);
}

// Targets at different levels each report their own level's packing and
// compression; with colour compression on, the slices of a compressing
// sub-resource are marked compressed.
TEST_F(Acquire, EachTargetReadsItsOwnLevel) {
  dev->options.Q7GDW_DCompression = 1;
  Surface& s = surface(2, 1);
  s.slices[0].stateBits = 1u << kCilSlicePackingShift;
  s.subs[1].stateBits = kCilSubCompressed;
  HwResourceView* v[8] = {view(s, 0), view(s, 1)};
  colour(v, 0b11);
  EXPECT_EQ(masked(0x1c04, 0xd000), 1u << 12);
  EXPECT_EQ(masked(0x1c08, 0xd000), 1u << 15);
  EXPECT_EQ(packedMask, 0b01u);
  EXPECT_TRUE(s.slices[1].stateBits & kCilSliceCompressed);
  EXPECT_FALSE(s.slices[0].stateBits & kCilSliceCompressed);
}

// Depth: slices with one pending value are reported pending and the value
// is programmed; two different values are resolved and reported not pending.
TEST_F(Acquire, DepthFastClearState) {
  dev->options.Q7GDW_ZAutoClear = 1;
  for (const bool differ : {false, true}) {
    flags = 0;
    Surface& s = surface(1, 2, kCilFlagBindDepth);
    s.subs[0].stateBits = kCilSubCompressed;
    s.pending(0, 0x3f800000);
    s.pending(1, differ ? 0 : 0x3f800000);
    depth(view(s, 0, 2));
    const uint32_t all = differ ? 0 : 1;
    EXPECT_EQ(masked(0x1420, 0x6000), all << 13 | 1u << 14) << differ;
    EXPECT_EQ(flags, all << 8) << differ;
    EXPECT_EQ(after(0x3000203c, 1), std::vector<uint32_t>{0x3f800000}) << differ;
    EXPECT_EQ(masked(0x1424, 0x6000), -1) << "no stencil part";
  }
}

// A stencil plane of a depth resource gets its own control write; with
// stencil auto-clear off it is never pending.
TEST_F(Acquire, StencilPlane) {
  Surface& d = surface(1, 1, kCilFlagBindDepth);
  Surface& st = surface(1, 1, 0);
  st.pending(0, 0);
  st.subs[0].stateBits = kCilSubCompressed;
  CilResourcePair pair{nullptr, &st.r};
  d.r.depthStencilBlock = &pair;
  depth(view(d));
  EXPECT_EQ(masked(0x1424, 0x6000), 1u << 14);
  EXPECT_EQ(flags, 0u);
  dev->options.Q7GDW_SAutoClear = 1;
  depth(view(d));
  EXPECT_EQ(masked(0x1424, 0x6000), 1u << 13 | 1u << 14);
  EXPECT_EQ(flags, 1u << 9);
}

// What a sampled view's slices hold: one default value across levels and
// layers, a differing value, or a value refused without auto-clear.
TEST_F(Acquire, ViewClearState) {
  dev->options.Q7GDW_TexAutoClear = 1;
  Surface& s = surface(2, 2);
  for (uint32_t i = 0; i < 4; ++i) s.pending(i, 0);
  HwResourceView* v = view(s, 0, 2);
  v->viewLevels = 2;
  CilSampledViewState st{};
  cilGetViewClearState(dev, v, &st);
  EXPECT_TRUE(st.uniformClear && st.specialValue && st.workNeeded);
  EXPECT_FALSE(st.partlyCleared);
  s.pending(3, 5);
  cilGetViewClearState(dev, v, &st);
  EXPECT_FALSE(st.uniformClear);
  EXPECT_TRUE(st.partlyCleared);
  s.pending(3, 0);
  s.slices[2].stateBits |= 1u << kCilSlicePackingShift;
  dev->options.Q7GDW_TexAutoClear = 0;
  cilGetViewClearState(dev, v, &st);
  EXPECT_FALSE(st.uniformClear);
  EXPECT_TRUE(st.partlyCleared);
  EXPECT_EQ(st.compressed, 1u);
  EXPECT_TRUE(st.workNeeded);
}

// The state-bit setters touch only the view's own sub-resources.
TEST_F(Acquire, StateBitsOfTheViewOnly) {
  Surface& s = surface(1, 3);
  for (auto& sub : s.subs) sub.stateBits = kCilSubCompressed | kCilSubCurrent0 | kCilSubCurrent1;
  HwResourceView* v = view(s, 1, 2);
  cilSetViewCompressedState(dev, v, 1);
  EXPECT_EQ(s.slices[0].stateBits, 0u);
  EXPECT_EQ(s.slices[1].stateBits & kCilSliceCompressed, kCilSliceCompressed);
  cilSetViewCompressedState(dev, v, 0);
  EXPECT_EQ(s.slices[1].stateBits & kCilSliceCompressed, 0u);
  cilClearViewCurrentBit(v);
  EXPECT_EQ(s.subs[0].stateBits & kCilSubCurrent0, kCilSubCurrent0);
  EXPECT_EQ(s.subs[2].stateBits & (kCilSubCurrent0 | kCilSubCurrent1), kCilSubCurrent1);
}

}  // namespace
