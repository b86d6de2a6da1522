// The render-target state of a hardware context on hand-made resources and
// views: the register groups each change marks, the use counts of the
// binding records, the depth-stencil key bits, the target size and sample
// count, the y-flip constants and the read surfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "device/draw_steps.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

// A target resource with what the setters read: its sub-resources, sample
// count, depth mode, binding record and companions.
struct Target {
  // The resource points into the members below it (subs, meta and planes), so a Target has to stay
  // where it was built for as long as a context or view refers to it.
  CilResource r = {};
  std::vector<CilSubresource> subs;
  // Holds the use count that the setters raise and lower. It is linked to the resource only when
  // the constructor's binding argument is true; otherwise uses() stays at 0.
  CilSurfaceMeta meta = {};
  // Companion resources, first and second. They take effect only once a test points
  // r.depthStencilBlock at this pair.
  CilResourcePair planes = {};

  // Sub-resources are ordered slice by slice with the levels of a slice side by side, so i %
  // levels is the level. With 16 x 16, two levels and two slices, the widths of subs 0 to 3 are
  // 16, 8, 16, 8.
  Target(uint32_t width, uint32_t height, uint32_t samples = 1, bool binding = true,
         uint32_t levels = 1, uint32_t slices = 1)
      : subs(levels * slices) {
    r.width = width;
    r.height = height;
    r.levelCount = levels;
    r.arraySize = slices;
    r.subresourceCount = levels * slices;
    r.sampleCount = samples;
    r.subresources = subs.data();
    for (uint32_t i = 0; i < subs.size(); ++i) {
      subs[i].width = width >> (i % levels);
      subs[i].height = height >> (i % levels);
    }
    if (binding) r.meta = &meta;
  }
  // A copy would keep pointers to the subs and meta of the object it was copied from.
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Builds a view with all other fields zero, including the depth and stencil control words, so
  // the key bits that depend on them stay clear unless a test sets them. The view keeps a pointer
  // to this target and must not outlive it.
  HwResourceView view(uint32_t subresource = 0, uint32_t sliceCount = 1) {
    HwResourceView v;
    memset(&v, 0, sizeof(v));
    v.resource = &r;
    v.subresource = subresource;
    v.sliceCount = sliceCount;
    return v;
  }
  uint32_t uses() const { return meta.useCount; }
};

constexpr uint32_t kDepthControlBit = 1u << 14;  // byte 1 bit 6 of the plane packets

// A zeroed hardware context without a device behind it: the state functions under test only read
// and write memory. The output control bytes belong to the Rig and the context merely points at
// them, so freeing the context is the whole clean-up.
struct Rig {
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  uint8_t outputControl[36] = {};
  Rig() {
    outputControl[3] = 0x04;  // depth mode 0
    hwc->stateBufferA3Copy = outputControl;
  }
  ~Rig() { free(hwc); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  HwTargetState& t() { return hwc->targets; }
  HwDevice& device() { return hwc->head.device; }
  EmitDirtyState& marks() { return hwc->emit.dirty; }
  // Forgets what earlier calls marked but keeps the bound state, so that the next call is judged
  // by its own changes. The change mask of the built-in constants is not covered; tests that look
  // at it reset it themselves.
  void clearMarks() {
    memset(&hwc->emit.dirty, 0, sizeof(hwc->emit.dirty));
    hwc->outputEnable.changed = 0;
  }
  bool key(unsigned byte, unsigned bit) const { return (hwc->stateKey.bytes[byte] >> bit) & 1; }
  // The constants are kept as raw words, so the bits are copied into a float instead of being
  // converted.
  float constant(uint32_t word) const {
    float f;
    memcpy(&f, &hwc->builtinConstants.words[word], 4);
    return f;
  }
  // Sets the whole target state with c0 in colour slot 0 and c2 in slot 2; the other six slots are
  // emptied. Mind the flag order: here it is shared, integer, floating, while the function called
  // takes integer, floating, shared.
  void bind(uint8_t yInverted, HwResourceView* c0, HwResourceView* depth,
            HwResourceView* stencil = nullptr, uint8_t shared = 0, uint8_t integer = 0,
            uint8_t floating = 0, HwResourceView* c2 = nullptr) {
    HwResourceView* colour[8] = {c0, nullptr, c2};
    __glQ7ExcSetRenderTargetState(hwc, yInverted, integer, floating, shared, colour, depth,
                                  stencil);
  }
};

// The marks of the emission's dirty record that the target state sets.
struct Marks {
  // One bit or byte group per member, in the order used by the expected values in the table below:
  // raster, output merger, target, key.
  uint32_t raster;
  uint8_t outputMerger[4];
  uint8_t target[4];
  uint32_t key;
};

Marks marksOf(const EmitDirtyState& d) {
  Marks m = {d.rasterBits, {}, {}, d.keyBits};
  memcpy(m.outputMerger, d.outputMergerBits, 4);
  memcpy(m.target, d.targetBits, 4);
  return m;
}

// Compares byte by byte so that a failure names the group that differs. An empty Marks value
// demands that nothing at all was marked.
void expectMarks(const EmitDirtyState& d, const Marks& want, const char* what) {
  const Marks got = marksOf(d);
  EXPECT_EQ(got.raster, want.raster) << what;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.outputMerger[i], want.outputMerger[i]) << what << " outputMerger byte " << i;
    EXPECT_EQ(got.target[i], want.target[i]) << what << " target byte " << i;
  }
  EXPECT_EQ(got.key, want.key) << what;
  // Nothing outside the target groups is touched.
  EXPECT_EQ(d.vertexVariantBits | d.pixelVariantBits | d.vertexInputBits, 0u) << what;
}

// The two raster bits that are marked together when the target size or the y direction changes.
constexpr uint32_t kViewportScissor = (1u << 21) | (1u << 23);

// Each row puts a fresh context into a starting state, drops the marks of that step, makes one
// change and compares exactly the marks it left. Missing marks and superfluous ones both fail.
TEST(RenderTargets, EachChangeMarksItsGroups) {
  struct Row {
    const char* change;
    std::function<void(Rig&, Target&, Target&, Target&, Target&)> before, act;
    Marks want;
  };
  using F = std::function<void(Rig&, Target&, Target&, Target&, Target&)>;
  // a and b colour targets, d a depth target, s a stencil target; views are
  // kept per test so that "the same view" is the same pointer.
  static HwResourceView va, vb, vd, vs;
  const F none = [](Rig&, Target&, Target&, Target&, Target&) {};
  // Fills colour slots 0 and 2 and leaves slot 1 empty. The 0x05 expected in the last target byte
  // of the integer row is the bits of these two slots.
  const F baseSet = [](Rig& g, Target&, Target&, Target&, Target&) {
    g.bind(0, &va, &vd, &vs, 0, 0, 0, &vb);
  };
  // The colour rows use slot 1, hence the 0x02 in their target bytes. Replacing one view by
  // another marks less than filling or emptying a slot: only the latter two add 0xD8 and 0x01 in
  // the output merger bytes. Depth behaves alike, with key bit 4 marked only on binding and
  // unbinding.
  const Row rows[] = {
      {"y inversion", baseSet,
       [](Rig& g, Target&, Target&, Target&, Target&) { g.bind(1, &va, &vd, &vs, 0, 0, 0, &vb); },
       {1u | kViewportScissor, {}, {}, 0}},
      {"target size",
       [](Rig& g, Target&, Target&, Target&, Target&) {
         // Starts from 8 x 8 with 4 samples.
         __glQ7ExcUpdateTargetSize(g.hwc, &va, nullptr, nullptr);
       },
       [](Rig& g, Target&, Target&, Target&, Target&) {
         __glQ7ExcUpdateTargetSize(g.hwc, &vb, nullptr, nullptr);  // 16 x 16, as many samples
       },
       {kViewportScissor, {}, {}, 0}},
      {"sample count between non-zero counts",
       [](Rig& g, Target&, Target&, Target&, Target&) {
         __glQ7ExcUpdateTargetSize(g.hwc, &va, nullptr, nullptr);
       },
       [](Rig& g, Target&, Target&, Target& d, Target&) {
         // Depth and colour target are both 8 x 8, so lowering the count here leaves 4 to 1
         // samples as the only difference between the two calls.
         d.r.sampleCount = 1;
         __glQ7ExcUpdateTargetSize(g.hwc, nullptr, &vd, nullptr);  // 8 x 8 like a
       },
       {0, {0x20, 0, 0, 0}, {}, 0}},
      {"sample count from zero", none,
       [](Rig& g, Target&, Target&, Target&, Target&) {
         // In a zeroed context both the size and the sample count leave zero, so the viewport bits
         // and the whole first output merger byte are expected together.
         __glQ7ExcUpdateTargetSize(g.hwc, &va, nullptr, nullptr);
       },
       {kViewportScissor, {0xFF, 0, 0, 0}, {}, 0}},
      {"integer targets", baseSet,
       [](Rig& g, Target&, Target&, Target&, Target&) { g.bind(0, &va, &vd, &vs, 0, 1, 0, &vb); },
       {0, {0x04, 0x08, 0, 0x40}, {0, 0, 0, 0x05}, 0}},
      {"float targets", baseSet,
       [](Rig& g, Target&, Target&, Target&, Target&) { g.bind(0, &va, &vd, &vs, 0, 0, 1, &vb); },
       {0, {0, 0xC0, 0, 0}, {}, 0}},
      {"colour slot replaced",
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetColorTarget(g.hwc, &va, 1); },
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetColorTarget(g.hwc, &vb, 1); },
       {0, {}, {0x02, 0, 0x02, 0x02}, 1}},
      {"colour slot from empty to used", none,
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetColorTarget(g.hwc, &va, 1); },
       {0, {0, 0xD8, 0x01, 0}, {0x02, 0, 0x02, 0x02}, 1}},
      {"colour slot from used to empty",
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetColorTarget(g.hwc, &va, 1); },
       [](Rig& g, Target&, Target&, Target&, Target&) {
         __glQ7ExcSetColorTarget(g.hwc, nullptr, 1);
       },
       {0, {0, 0xD8, 0x01, 0}, {0x02, 0, 0x02, 0x02}, 1}},
      {"depth target replaced",
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetDepthTarget(g.hwc, &vd); },
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetDepthTarget(g.hwc, &va); },
       {0, {0, 0, 0x10, 0x80}, {}, 0}},
      {"depth target bound", none,
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetDepthTarget(g.hwc, &vd); },
       {0, {0, 0, 0x10, 0x90}, {}, 4}},
      {"depth target unbound",
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetDepthTarget(g.hwc, &vd); },
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetDepthTarget(g.hwc, nullptr); },
       {0, {0, 0, 0x10, 0x10}, {}, 4}},
      {"stencil target", none,
       [](Rig& g, Target&, Target&, Target&, Target&) { __glQ7ExcSetStencilTarget(g.hwc, &vs); },
       {0, {0, 0, 0, 0x80}, {}, 0}},
  };
  for (const Row& row : rows) {
    Rig g;
    // All four targets have 4 samples, and only b differs in size. A row therefore changes the
    // size or the sample count only where it means to.
    Target a(8, 8, 4), b(16, 16, 4), d(8, 8, 4), s(8, 8, 4);
    // The views are assigned again for each row because they must point at this row's targets,
    // while their addresses, which the lambdas use, stay the same.
    va = a.view();
    vb = b.view();
    vd = d.view();
    vs = s.view();
    row.before(g, a, b, d, s);
    g.clearMarks();
    row.act(g, a, b, d, s);
    expectMarks(g.marks(), row.want, row.change);
  }
}

// Everything is bound once and then again, first as a set and then through each single setter, to
// show that neither route marks, counts or rewrites anything for a view already in place.
TEST(RenderTargets, BindingTheSameSetAgainChangesNothing) {
  Rig g;
  Target a(8, 8), d(8, 8), s(8, 8);
  HwResourceView va = a.view(), vd = d.view(), vs = s.view();
  g.bind(1, &va, &vd, &vs, 0, 1, 1);
  HwTargetState before;
  // Copied bytewise because the comparison further down is bytewise too and would include padding.
  memcpy(&before, &g.t(), sizeof(before));
  const CilStateKey key = g.hwc->stateKey;
  g.clearMarks();

  g.bind(1, &va, &vd, &vs, 0, 1, 1);
  __glQ7ExcSetColorTarget(g.hwc, &va, 0);
  __glQ7ExcSetDepthTarget(g.hwc, &vd);
  __glQ7ExcSetStencilTarget(g.hwc, &vs);
  expectMarks(g.marks(), {}, "same set");
  EXPECT_EQ(g.hwc->outputEnable.changed, 0);
  EXPECT_EQ(memcmp(&before, &g.t(), sizeof(before)), 0);
  EXPECT_EQ(memcmp(&key, &g.hwc->stateKey, sizeof(key)), 0);
  // A setter that counted before checking for the same view would give 2 or 3 here.
  EXPECT_EQ(a.uses(), 1u);
  EXPECT_EQ(d.uses(), 1u);
  EXPECT_EQ(s.uses(), 1u);
}

// The three targets differ in width, height and sample count, so the numbers alone tell which one
// was chosen. With nothing bound all three values are 0.
TEST(RenderTargets, SizeAndSamplesComeFromDepthThenStencilThenFirstColour) {
  Target colour(64, 32, 2), depth(40, 20, 4), stencil(24, 12, 8);
  HwResourceView c = colour.view(), d = depth.view(), s = stencil.view();
  struct Case {
    HwResourceView *colour, *depth, *stencil;
    uint32_t width, height, samples;
  } cases[] = {
      {&c, &d, &s, 40, 20, 4},
      {nullptr, &d, nullptr, 40, 20, 4},  // depth only
      {&c, nullptr, &s, 24, 12, 8},
      {&c, nullptr, nullptr, 64, 32, 2},  // colour only
      {nullptr, nullptr, nullptr, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Rig g;
    // The colour view sits in slot 2: the first bound view gives the size.
    HwResourceView* colours[8] = {nullptr, nullptr, k.colour};
    __glQ7ExcSetRenderTargetState(g.hwc, 0, 0, 0, 0, colours, k.depth, k.stencil);
    EXPECT_EQ(g.t().width, k.width);
    EXPECT_EQ(g.t().height, k.height);
    EXPECT_EQ(g.t().samples, k.samples);
  }
}

// The steps alternate, so each one is a real change and has to mark the constants. The offset is
// the height of the bound target: as y * scale + offset, -1 and 24 take 0 to 24 and 24 to 0.
TEST(RenderTargets, YInversionFlipsTheScaleAndOffset) {
  Rig g;
  Target d(32, 24);
  HwResourceView vd = d.view();
  const struct {
    uint8_t yInverted;
    float scale, offset;
  } steps[] = {{1, -1.0f, 24.0f}, {0, 1.0f, 0.0f}, {1, -1.0f, 24.0f}};
  for (const auto& step : steps) {
    g.hwc->builtinConstants.changed = 0;  // uploaded since
    g.bind(step.yInverted, nullptr, &vd);
    EXPECT_EQ(g.constant(kHwBuiltinYFlipScale), step.scale);
    EXPECT_EQ(g.constant(kHwBuiltinYFlipOffset), step.offset);
    EXPECT_EQ(g.hwc->builtinConstants.changed, kHwBuiltinYFlipChanged);
  }
  // A new height while inverted rewrites the offset.
  Target taller(32, 48);
  // The last step left the context inverted. Only the size is updated here, without binding again,
  // so the offset has to move from 24 to 48 on its own.
  HwResourceView vt = taller.view();
  g.hwc->builtinConstants.changed = 0;
  __glQ7ExcUpdateTargetSize(g.hwc, nullptr, &vt, nullptr);
  EXPECT_EQ(g.constant(kHwBuiltinYFlipOffset), 48.0f);
  EXPECT_EQ(g.hwc->builtinConstants.changed, kHwBuiltinYFlipChanged);
}

// Both targets are 8 x 8, so the size plays no part between them. Going from 4 to 1 or back marks
// the single bit 0x20; going from or to no target at all, where the count is 0, marks the full
// byte.
TEST(RenderTargets, SampleCountChangesMarkOneBitOrTheWholeByte) {
  Target four(8, 8, 4), one(8, 8, 1);
  HwResourceView v4 = four.view(), v1 = one.view();
  struct Case {
    HwResourceView *from, *to;
    uint8_t want;
  } cases[] = {{&v4, &v1, 0x20}, {nullptr, &v4, 0xFF}, {&v4, nullptr, 0xFF}, {&v1, &v4, 0x20}};
  for (const Case& k : cases) {
    Rig g;
    __glQ7ExcUpdateTargetSize(g.hwc, k.from, nullptr, nullptr);
    g.clearMarks();
    __glQ7ExcUpdateTargetSize(g.hwc, k.to, nullptr, nullptr);
    EXPECT_EQ(g.marks().outputMergerBits[0], k.want);
  }
}

// One resource sits in slots 0 and 3 through two views, and a second one without a binding record
// sits in slot 5. This separates what is kept per slot, per resource and per device.
TEST(RenderTargets, ColourUsesAreCountedAndTheLastOneUnbinds) {
  Rig g;
  Target shared(8, 8), plain(8, 8, 1, /*binding=*/false);
  shared.subs[0].stateBits = uint16_t(5u << kCilSubAllocationShift);  // slot column 5
  HwResourceView v0 = shared.view(), v3 = shared.view(), vp = plain.view();

  __glQ7ExcSetColorTarget(g.hwc, &v0, 0);
  __glQ7ExcSetColorTarget(g.hwc, &v3, 3);
  __glQ7ExcSetColorTarget(g.hwc, &vp, 5);
  EXPECT_EQ(shared.uses(), 2u);
  // Bits 0 and 3 for the two slots, 1 + 8 = 0x09; slot 5 gives 0x20 on the other resource.
  EXPECT_EQ(shared.r.boundTargetBits, 0x09u);
  EXPECT_EQ(plain.r.boundTargetBits, 0x20u);
  // Only targets with a binding record are in the bound-target mask.
  EXPECT_EQ(g.device().boundColourTargets, 0x09u);
  // The enable mask covers all used slots with or without a binding record: 0x09 | 0x20 = 0x29.
  // The output enable value holds the same mask one bit higher, 0x52.
  EXPECT_EQ(g.t().colourEnableMask, 0x29u);
  EXPECT_EQ(g.hwc->outputEnable.value, 0x29u << 1);
  EXPECT_EQ(g.hwc->outputEnable.changed, kHwOutputEnableChanged);

  // Dropping one of two uses clears only that slot's bit; the resource stays bound through slot 3.
  __glQ7ExcSetColorTarget(g.hwc, nullptr, 0);
  EXPECT_EQ(shared.uses(), 1u);
  EXPECT_EQ(shared.r.boundTargetBits, 0x08u);
  __glQ7ExcSetColorTarget(g.hwc, nullptr, 3);
  EXPECT_EQ(shared.uses(), 0u);
  EXPECT_EQ(shared.r.boundTargetBits, 0u);
  EXPECT_EQ(g.device().boundColourTargets, 0u);
  // A view replaced in place moves its use to the new resource.
  __glQ7ExcSetColorTarget(g.hwc, &v0, 5);
  EXPECT_EQ(shared.uses(), 1u);
  EXPECT_EQ(plain.r.boundTargetBits, 0u);
  EXPECT_EQ(g.t().colourEnableMask, 0x20u);
  EXPECT_EQ(g.hwc->outputEnable.value, 0x20u << 1);
  g.bind(0, nullptr, nullptr);  // unbinding everything never drops below zero
  g.bind(0, nullptr, nullptr);
  EXPECT_EQ(shared.uses(), 0u);
  EXPECT_EQ(g.t().colourEnableMask, 0u);
}

// Checks the depth target's key bits, the output control bytes, the bound masks and the use count,
// on binding and again after unbinding. The key bit called compression here depends on the first
// companion resource.
TEST(RenderTargets, DepthTargetSetsTheKeyTheOutputControlAndItsUse) {
  // Two levels, two slices: sub-resource 1 is level 1 of slice 0.
  Target depth(16, 16, 1, true, 2, 2), meta(16, 16, 1, false, 2, 2);
  depth.planes.first = &meta.r;
  depth.r.depthStencilBlock = &depth.planes;
  depth.r.flags = uint64_t(8) << kCilFlagDepthClassShift;  // mode bit 3, bit 2 clear
  // Covers level 1 of slices 0 and 1. With two levels per slice these are sub-resources 1 and 1 +
  // 2 = 3, which is why marking 3 turns compression off while 0, a level the view does not cover,
  // has no effect.
  HwResourceView v = depth.view(1, 2);
  v.ds.depthControl.value = kDepthControlBit;

  struct Case {
    const char* what;
    int unusableSub;  // companion sub-resource marked unusable, -1 none
    bool companion;
    bool compression;
  } cases[] = {
      {"companion clear", -1, true, true},
      {"second slice unusable", 3, true, false},
      {"another level unusable", 0, true, true},
      {"no companion", -1, false, false},
  };
  for (const Case& k : cases) {
    Rig g;
    // The companion is shared by the cases, so the mark of the previous case has to go first.
    for (CilSubresource& s : meta.subs) s.stateBits = 0;
    if (k.unusableSub >= 0) meta.subs[k.unusableSub].stateBits = 0x10;
    depth.planes.first = k.companion ? &meta.r : nullptr;
    __glQ7ExcSetDepthTarget(g.hwc, &v);
    EXPECT_TRUE(g.key(5, 4)) << k.what;
    EXPECT_EQ(g.key(5, 6), k.compression) << k.what;
    EXPECT_TRUE(g.key(5, 7)) << k.what;
    EXPECT_EQ(g.outputControl[1] & 1, 1) << k.what;
    EXPECT_EQ(g.outputControl[3] & 4, 4) << k.what;
    // Bits 0 to 7 of this mask stand for the colour slots; the depth use takes bit 8.
    EXPECT_EQ(depth.r.boundTargetBits, 1u << 8) << k.what;
    EXPECT_EQ(g.device().boundDepthStencilTargets, 0x02u) << k.what;
    EXPECT_EQ(depth.uses(), 1u) << k.what;

    __glQ7ExcSetDepthTarget(g.hwc, nullptr);
    EXPECT_FALSE(g.key(5, 4) || g.key(5, 6) || g.key(5, 7)) << k.what;
    EXPECT_EQ(g.outputControl[1] & 1, 0) << k.what;
    // Unbinding clears bit 0 of byte 1 but leaves bit 2 of byte 3 set, the value the Rig started
    // with for depth mode 0.
    EXPECT_EQ(g.outputControl[3] & 4, 4) << k.what;
    EXPECT_EQ(depth.r.boundTargetBits, 0u) << k.what;
    EXPECT_EQ(g.device().boundDepthStencilTargets, 0u) << k.what;
    EXPECT_EQ(depth.uses(), 0u) << k.what;
  }
  // Depth mode bit 2 clears byte 3 bit 2.
  Rig g;
  // Mode 4 is the reverse of mode 8: bit 3 is clear and bit 2 set, so both output control bits are
  // expected to be 0.
  depth.r.flags = uint64_t(4) << kCilFlagDepthClassShift;
  __glQ7ExcSetDepthTarget(g.hwc, &v);
  EXPECT_EQ(g.outputControl[1] & 1, 0);
  EXPECT_EQ(g.outputControl[3] & 4, 0);
}

// With the shared flag no stencil view is passed. The stencil resource is the second companion of
// the depth resource, and it is counted as a use of its own beside the depth target.
TEST(RenderTargets, SharedDepthStencilTakesTheStencilFromTheCompanion) {
  Rig g;
  Target depth(8, 8), stencil(8, 8);
  depth.planes.second = &stencil.r;
  depth.r.depthStencilBlock = &depth.planes;
  HwResourceView vd = depth.view();
  // The stencil control word is taken from the depth view here, as there is no separate stencil
  // view to carry one.
  vd.ds.stencilControl.value = kDepthControlBit;

  g.bind(0, nullptr, &vd, nullptr, /*shared=*/1);
  EXPECT_EQ(g.t().depthStencilShared, 1);
  EXPECT_TRUE(g.key(5, 5));
  EXPECT_TRUE(g.key(6, 0));
  EXPECT_EQ(depth.uses(), 1u);
  EXPECT_EQ(stencil.uses(), 1u);
  g.bind(0, nullptr, &vd, nullptr, 1);  // again: no second use of either
  EXPECT_EQ(depth.uses(), 1u);
  EXPECT_EQ(stencil.uses(), 1u);
  // A separate stencil target bound and dropped again leaves one companion use.
  Target separate(8, 8);
  HwResourceView vs = separate.view();
  // The separate target takes over the stencil and then gives it back. The companion must end with
  // exactly one use, neither lost on the way out nor counted twice on the return.
  __glQ7ExcSetStencilTarget(g.hwc, &vs);
  __glQ7ExcSetStencilTarget(g.hwc, nullptr);
  EXPECT_TRUE(g.key(5, 5));
  EXPECT_EQ(separate.uses(), 0u);
  EXPECT_EQ(stencil.uses(), 1u);

  // The shared flag is still set, but without a depth view there is no companion to find, so both
  // uses have to be released from what was bound before.
  g.bind(0, nullptr, nullptr, nullptr, 1);
  EXPECT_FALSE(g.key(5, 5) || g.key(6, 0));
  EXPECT_EQ(depth.uses(), 0u);
  EXPECT_EQ(stencil.uses(), 0u);
  EXPECT_EQ(g.device().boundDepthStencilTargets, 0u);

  // Shared asked for a depth target without a stencil companion: not shared.
  Target bare(8, 8);
  HwResourceView vb = bare.view();
  // This resource has no depth-stencil block. The request falls back to a plain depth target, and
  // the stored flag reads 0 although 1 was passed.
  g.bind(0, nullptr, &vb, nullptr, 1);
  EXPECT_EQ(g.t().depthStencilShared, 0);
  EXPECT_FALSE(g.key(5, 5));
  EXPECT_EQ(stencil.uses(), 0u);
}

// Depth and stencil are separate resources here, so changing the depth target must not clear the
// stencil's key bits, which the unchanged stencil view would not set again.
TEST(RenderTargets, ASeparateStencilKeepsItsKeyBitAcrossDepthChanges) {
  Rig g;
  Target d1(8, 8), d2(8, 8), s(8, 8);
  HwResourceView v1 = d1.view(), v2 = d2.view(), vs = s.view();
  vs.ds.stencilControl.value = kDepthControlBit;
  g.bind(0, nullptr, &v1, &vs);
  EXPECT_TRUE(g.key(5, 5));
  g.bind(0, nullptr, &v2, &vs);  // only the depth target changes
  EXPECT_TRUE(g.key(5, 5));
  EXPECT_TRUE(g.key(6, 0));
  // 0x02 for depth and 0x04 for stencil; dropping the stencil below leaves 0x02.
  EXPECT_EQ(g.device().boundDepthStencilTargets, 0x06u);
  EXPECT_EQ(d1.uses(), 0u);
  EXPECT_EQ(d2.uses(), 1u);
  EXPECT_EQ(s.uses(), 1u);

  g.bind(0, nullptr, &v2, nullptr);
  EXPECT_FALSE(g.key(5, 5) || g.key(6, 0));
  EXPECT_EQ(s.uses(), 0u);
  EXPECT_EQ(g.device().boundDepthStencilTargets, 0x02u);
}

// Read surfaces follow the same size order as the draw targets: depth, then stencil, then colour.
// Unlike draw targets they leave the use counts at 0 and mark no register group.
TEST(RenderTargets, ReadSurfacesAreStoredWithTheirSizeAndMarkNothing) {
  Target colour(64, 32), depth(40, 20), stencil(24, 12);
  HwResourceView c = colour.view(), d = depth.view(), s = stencil.view();
  struct Case {
    HwResourceView *colour, *depth, *stencil;
    uint32_t width, height;
  } cases[] = {{&c, &d, &s, 40, 20}, {&c, nullptr, &s, 24, 12}, {&c, nullptr, nullptr, 64, 32},
               {nullptr, nullptr, nullptr, 0, 0}};
  for (const Case& k : cases) {
    Rig g;
    __glQ7ExcSetReadSurfaces(g.hwc, 1, 1, 1, k.colour, k.depth, k.stencil);
    const HwTargetState& t = g.t();
    EXPECT_EQ(t.readColour, k.colour);
    EXPECT_EQ(t.readDepth, k.depth);
    EXPECT_EQ(t.readStencil, k.stencil);
    // Each flag was passed as 1, so a sum of 3 means that all three were stored.
    EXPECT_EQ(t.readYInverted + t.readInteger + t.readStencilInDepth, 3);
    EXPECT_EQ(t.readWidth, k.width);
    EXPECT_EQ(t.readHeight, k.height);
    expectMarks(g.marks(), {}, "read surfaces");
  }
  EXPECT_EQ(colour.uses() + depth.uses() + stencil.uses(), 0u);
}

// The ready bit follows the depth target: set only while one with storage is
// bound and none of the sub-resources its view covers (one per slice,
// levelCount apart) is pending; a draw path's clear drops it.
TEST(RenderTargets, TheReadyBitFollowsTheDepthTargetsPendingSubresources) {
  constexpr uint16_t kPending = 1u << 4;
  Target depth(16, 16, 1, true, 2, 3);  // 2 levels x 3 slices
  HwResourceView v = depth.view(1, 3);  // level 1 of slices 0-2: 1, 3, 5
  // A view without a resource has to count as no depth target.
  HwResourceView bare = depth.view();
  bare.resource = nullptr;
  // The covered sub-resources are 1, 3 and 5, so a pending 3 or 5 blocks the bit. Sub-resources 0
  // and 2 are level 0 of slices 0 and 1, outside the view, and do not.
  struct Case {
    HwResourceView* view;
    int pendingSub;  // -1: none
    bool ready;
  } cases[] = {{&v, -1, true},  {&v, 5, false},    {&v, 0, true},     {&v, 2, true},
               {&v, 3, false},  {nullptr, -1, false}, {&bare, -1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pendingSub);
    Rig g;
    for (CilSubresource& s : depth.subs) s.stateBits = 0;
    if (k.pendingSub >= 0) depth.subs[k.pendingSub].stateBits = kPending;
    // Written straight into the state instead of through the setter, so that the flag function
    // alone is exercised and no use is counted.
    g.t().depth = k.view;
    g.t().status = k.ready ? 0 : kHwTargetsReady;  // the opposite of the answer
    __glQ7ExcUpdateTargetReadyFlag(g.hwc);
    EXPECT_EQ((g.t().status & kHwTargetsReady) != 0, k.ready);
    __glQ7ExcClearTargetReadyFlag(g.hwc);
    EXPECT_EQ(g.t().status & kHwTargetsReady, 0);
    g.t().depth = nullptr;
  }
}

// Depth reads answer the read depth surface's format code, and nothing
// without one.
TEST(RenderTargets, DepthReadFormatComesFromTheReadDepthSurface) {
  Target depth(8, 8);
  depth.r.format = 45;
  HwResourceView d = depth.view();
  Rig g;
  // A value the surface does not have, so that an output written despite the 0 return would be
  // noticed.
  uint32_t format = 7;
  EXPECT_EQ(__glQ7ExcReadDepthSurfaceFormat(g.hwc, &format), 0u);
  EXPECT_EQ(format, 7u);
  __glQ7ExcSetReadSurfaces(g.hwc, 0, 0, 0, nullptr, &d, nullptr);
  EXPECT_EQ(__glQ7ExcReadDepthSurfaceFormat(g.hwc, &format), 1u);
  EXPECT_EQ(format, 45u);
}

}  // namespace
