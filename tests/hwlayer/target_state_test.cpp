// Target state bits and binding masks on hand-made resources: the masks a
// fence record gets and gives back as bindings come and go, the device
// dirty words a write of a bound resource raises, and the current bits of
// the bound targets' sub-resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

namespace {

// A resource with `subs` sub-resources of `levels` levels each, a fence
// record and, when asked, a metadata companion.
struct Surface {
  CilResource r{};
  std::vector<CilSubresource> subs;
  CilResourceFences fences{};
  CilSurfaceMeta meta{};
  explicit Surface(uint32_t count = 1, uint32_t levels = 1, bool withMeta = true) : subs(count) {
    r.subresources = subs.data();
    r.subresourceCount = count;
    r.levelCount = levels;
    r.bindingBlock = &fences;
    if (withMeta) r.meta = &meta;
  }
  ~Surface() { cilReleaseBindingMasks(&r); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  HwResourceView view(uint32_t first, uint32_t slices) {
    HwResourceView v;
    memset(&v, 0, sizeof v);
    v.resource = &r;
    v.subresource = first;
    v.sliceCount = slices;
    v.viewKind = kCilKind2D;
    return v;
  }
};

// Bits go in and out one word at a time; the masks exist while any bit is
// set, and masks a caller keeps are written but never freed.
TEST(BindingMasks, ExistWhileABindingIsRecorded) {
  CilResourceFences f{};
  cilUpdateBindingBits(&f, &CilBindingMasks::targets, 0, 1u << 3);
  ASSERT_NE(f.masks, nullptr);
  EXPECT_EQ(f.masks->targets, 1u << 3);
  cilUpdateBindingBits(&f, &CilBindingMasks::streamOut, 0, 0x2);
  cilUpdateBindingBits(&f, &CilBindingMasks::targets, 1u << 3, 0);
  ASSERT_NE(f.masks, nullptr);  // the stream-output bit keeps them
  EXPECT_EQ(f.masks->targets, 0u);
  EXPECT_EQ(f.masks->streamOut, 0x2u);
  cilUpdateBindingBits(&f, &CilBindingMasks::streamOut, ~0u, 0);
  EXPECT_EQ(f.masks, nullptr);
  cilUpdateBindingBits(&f, &CilBindingMasks::w1, ~0u, 0);  // clearing nothing makes nothing
  EXPECT_EQ(f.masks, nullptr);
  cilUpdateBindingBits(nullptr, &CilBindingMasks::w1, 0, 1);  // no fence record: nothing

  CilBindingMasks kept{};
  f.masks = &kept;
  cilUpdateBindingBits(&f, &CilBindingMasks::w2, 0, 1);
  cilUpdateBindingBits(&f, &CilBindingMasks::w2, 1, 0);
  EXPECT_EQ(f.masks, &kept);
  EXPECT_EQ(kept.w2, 0u);
}

// Destruction gives back the masks of the resource and of its planes.
TEST(BindingMasks, ReleasedWithTheResourceAndItsPlanes) {
  Surface depth, stencil;
  CilResourcePair planes{nullptr, &stencil.r};
  depth.r.depthStencilBlock = &planes;
  cilUpdateBindingBits(&depth.fences, &CilBindingMasks::targets, 0, kCilMaskDepthTarget);
  cilUpdateBindingBits(&stencil.fences, &CilBindingMasks::targets, 0, kCilMaskStencilTarget);
  cilReleaseBindingMasks(&depth.r);
  EXPECT_EQ(depth.fences.masks, nullptr);
  EXPECT_EQ(stencil.fences.masks, nullptr);
}

struct Dirty {
  uint8_t colour;
  uint32_t unordered;
  uint8_t depthStencil;
  uint32_t stage0Word0, stage5Word3;
};

Dirty dirtyOf(const HwDevice& d) {
  return {d.colourTargetDirty, d.unorderedAccessDirty, d.depthStencilTargetDirty,
          d.resourceDirty[0][0], d.resourceDirty[5][3]};
}

// What a write raises, by the resource's companions, flags and masks.
TEST(MarkResourceWritten, RaisesTheDirtyWordsOfEveryRecordedBinding) {
  struct Case {
    const char* what;
    bool meta, renderTwin, depthStencil, shaderResource;
    CilBindingMasks masks;
    CilBindingMasks stencilMasks;  // of a stencil plane with its own companion
    bool stencilShaderResource;
    Dirty want;
  };
  CilBindingMasks colour{};
  colour.targets = 0x05 | 0x3u << 12;
  colour.unorderedAccess2 = 0x40;
  CilBindingMasks sampled{};
  sampled.m1[0] = 0x11;
  sampled.m6[3] = 0x80;
  sampled.targets = kCilMaskDepthTarget;
  CilBindingMasks stencilBound{};
  stencilBound.targets = kCilMaskStencilTarget;
  stencilBound.m1[0] = 0x4;
  const CilBindingMasks none{};
  const Case cases[] = {
      {"no metadata companion records nothing", false, true, false, true, colour, none, false,
       {}},
      {"colour and unordered-access slots", true, true, false, false, colour, none, false,
       {0x05, 0x43, 0, 0, 0}},
      {"no render twin: the target slots stay", true, false, false, false, colour, none, false,
       {}},
      {"bound depth and shader-resource slots", true, false, true, true, sampled, none, false,
       {0, 0, kHwDirtyDepthTarget, 0x11, 0x80}},
      {"slots without the shader-resource flag stay", true, false, true, false, sampled, none,
       false, {0, 0, kHwDirtyDepthTarget, 0, 0}},
      {"a bound stencil plane and its own slots", true, false, true, false, none, stencilBound,
       true, {0, 0, kHwDirtyStencilTarget, 0x4, 0}},
      {"an unbound stencil plane", true, false, true, false, none, none, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HwDevice d{};
    Surface s(1, 1, c.meta), plane;
    CilResourcePair twin{}, planes{nullptr, &plane.r};
    if (c.renderTwin) s.r.renderTwinBlock = &twin;
    if (c.depthStencil) s.r.depthStencilBlock = &planes;
    if (c.shaderResource) s.r.flags |= kCilFlagBindShaderResource;
    if (c.stencilShaderResource) plane.r.flags |= kCilFlagBindShaderResource;
    CilBindingMasks masks = c.masks, stencilMasks = c.stencilMasks;
    s.fences.masks = &masks;
    plane.fences.masks = &stencilMasks;
    cilMarkResourceWritten(&d, &s.r);
    const Dirty got = dirtyOf(d);
    EXPECT_EQ(got.colour, c.want.colour);
    EXPECT_EQ(got.unordered, c.want.unordered);
    EXPECT_EQ(got.depthStencil, c.want.depthStencil);
    EXPECT_EQ(got.stage0Word0, c.want.stage0Word0);
    EXPECT_EQ(got.stage5Word3, c.want.stage5Word3);
  }
}

// The current bits (4 and 5) of the sub-resources the bound views cover
// are cleared, one sub-resource per slice (first + i x levelCount); other
// bits and other sub-resources keep theirs.
TEST(ClearTargetDirtyBits, ClearsTheCurrentBitsOfTheBoundTargets) {
  constexpr uint16_t kCurrent = kCilSubCurrent0 | kCilSubCurrent1;
  constexpr uint16_t kOther = kCilSubCompressed;
  Surface colour(4, 2), depth(2, 1), stencil(2, 1), unbound(1);
  CilResourcePair planes{nullptr, &stencil.r};
  depth.r.depthStencilBlock = &planes;
  for (Surface* s : {&colour, &depth, &stencil, &unbound})
    for (CilSubresource& sub : s->subs) sub.stateBits = kCurrent | kOther;
  HwResourceView cv = colour.view(1, 2), dv = depth.view(0, 2);
  HwDevice d{};
  d.boundTargetViews[3] = &cv;
  d.boundDepthStencilView = &dv;
  cilClearTargetDirtyBits(&d);
  const uint16_t cleared = kOther, kept = kCurrent | kOther;
  EXPECT_EQ(colour.subs[0].stateBits, kept);
  EXPECT_EQ(colour.subs[1].stateBits, cleared);
  EXPECT_EQ(colour.subs[2].stateBits, kept);
  EXPECT_EQ(colour.subs[3].stateBits, cleared);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(depth.subs[i].stateBits, cleared) << i;
    EXPECT_EQ(stencil.subs[i].stateBits, cleared) << i;
  }
  EXPECT_EQ(unbound.subs[0].stateBits, kept);
  cilClearTargetDirtyBits(nullptr);  // no device: nothing
}

}  // namespace
