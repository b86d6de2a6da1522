// The depth, stencil and render-target emitters as the stand-in receives
// them: the test registers, the target packets with exactly one relocation
// or null patch on every address word, and the written-target and
// destination-read bits.
#include "device/target_emit.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <deque>

#include "device/emit.h"
#include "emit_group_fixture.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/views.h"

namespace {

using emittest::f32;
using emittest::Write;

// Storage for a resource and the records it points to, one of each. surface() links them by
// address, so an instance must not be moved or copied afterwards.
struct TestSurface {
  CilResource r = {};
  CilSubresource sub = {};
  CilSliceLayout slice = {};
  CilAllocationRecord allocation = {};
  CilSurfaceMeta meta = {};
};

struct ResolveCall {
  CilResource* resource;
  uint32_t access;
};
// The resolve hook is a plain function pointer and cannot reach the fixture, so its calls are
// collected in a global that SetUp empties for each test.
std::vector<ResolveCall> g_resolves;
// It records the call, writes no command words and returns 0, so a resolve never shows up among
// the expected register writes.
int32_t recordResolve(HwDevice*, CilResource* r, uint32_t access, uint32_t**) {
  g_resolves.push_back({r, access});
  return 0;
}

class TargetEmit : public emittest::GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    g_resolves.clear();
    gCilResolveHook = recordResolve;
  }
  // The hook is taken out before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    gCilResolveHook = nullptr;
    GroupFixture::TearDown();
  }

  // A one-level, one-slice surface at GPU address gpu whose slice lies at
  // byte `offset` of its allocation.
  CilResource* surface(uint32_t gpu, uint32_t offset, uint64_t flags = 0, bool binding = false) {
    TestSurface& s = surfaces_.emplace_back();
    s.slice.offset = offset;
    s.sub.slices = &s.slice;
    s.sub.sliceCount = 1;
    s.allocation.gpuAddress = gpu;
    // expectPatch identifies a surface by this allocation's kernelHandle.
    s.allocation.allocation = newAllocation();
    s.r.subresources = &s.sub;
    s.r.subresourceCount = 1;
    s.r.levelCount = 1;
    s.r.arraySize = 1;
    s.r.allocations = &s.allocation;
    s.r.allocationCount = 1;
    s.r.flags = flags;
    // The binding record decides whether a bound colour slot sets its bit in boundColourTargets; a
    // resource without one is programmed but leaves the bit clear.
    s.r.meta = binding ? &s.meta : nullptr;
    return &s.r;
  }
  static __SvcAllocation* allocationOf(const CilResource* r) { return r->allocations[0].allocation; }
  uint32_t handleOf(const CilResource* r) { return allocationOf(r)->kernelHandle; }

  // Builds the view with its packets already filled in for slot 0; the emitter moves them to the
  // registers of the slot the view is bound to.
  HwResourceView* colourView(CilResource* r, uint32_t format, uint8_t viewFlags = 0) {
    HwResourceView& v = views_.emplace_back();
    v.viewType = kHwViewRenderTarget;
    v.resource = r;
    v.sliceCount = 1;
    v.format = format;
    v.rt.head.viewFlags = viewFlags;
    // A packet is a header, a value and, for masked writes, a mask. The header's low 16 bits are
    // the register that the expectations write as a pair: 0x1C04 = 7 * 0x400 + 1 * 4 is {7, 1},
    // and 0x2428 below = 9 * 0x400 + 10 * 4 is {9, 10}.
    v.rt.control = {0x31001C04, format | 0x100, 0xFF | 0x1F00};
    v.rt.size = {0x30002428, 0x00C80100};
    // The slice offset is already part of this address, so r0 in the colour test gives 0x100000 +
    // 0x2000 = 0x102000.
    v.rt.address = {0x3000242C, r->allocations[0].gpuAddress + r->subresources[0].slices[0].offset};
    return &v;
  }
  // A depth view over the resource and its companions (either may be null).
  HwResourceView* depthView(CilResource* depth, CilResource* companion, CilResource* stencil) {
    // Each call adds a new pair and points the resource at it, so calling this again for the same
    // depth resource changes its companions. Views made earlier from that resource then see the
    // new pair too.
    pairs_.push_back({companion, stencil});
    depth->depthStencilBlock = &pairs_.back();
    HwResourceView& v = views_.emplace_back();
    v.viewType = kHwViewDepthStencil;
    v.resource = depth;
    v.sliceCount = 1;
    CilDepthStencilBlock& b = v.ds;
    // Without a companion these two packets stay zero, headers included, and the emitter has to
    // supply the zeroed registers itself.
    if (companion) {
      b.metaSize = {0x30001018, 0x1234};
      b.metaAddress = {0x3000101C, companion->allocations[0].gpuAddress};
    }
    b.depthControl = {0x31001420, 0x0102, 0x0FFF};
    b.depthSize = {0x3000202C, 0x00C80100};
    // Unlike in colourView, the slice offset is left out here: the expected word is the plain GPU
    // address, and the offset shows up only in the patch.
    b.depthAddress = {0x30002030, depth->allocations[0].gpuAddress};
    if (stencil) {
      b.stencilControl = {0x31001424, 0x0100, 0x0FFF};
      b.stencilSize = {0x30002034, 0x00C80100};
      b.stencilAddress = {0x30002038, stencil->allocations[0].gpuAddress};
    }
    return &v;
  }

  // The patch on value k of write i: a relocation of `r` (write access, at
  // `offset`) or, without r, a null patch; type and index checked either way.
  void expectPatch(size_t i, size_t k, uint32_t type, uint32_t index, const CilResource* r,
                   uint32_t offset = 0) {
    SCOPED_TRACE(testing::Message() << "patch on write " << i << " value " << k);
    const auto w = writes();
    ASSERT_LT(i, w.size());
    ASSERT_LT(k, w[i]->patches.size());
    // A value without a patch is legal in a write, so its presence is asserted before the optional
    // is read.
    ASSERT_TRUE(w[i]->patches[k].has_value());
    const CsPatch& p = *w[i]->patches[k];
    EXPECT_EQ(p.type, type);
    // The patch id is the type's base in the table plus the index, which for colour targets is the
    // slot and for the depth and stencil addresses 0.
    EXPECT_EQ(p.patchId, CilRelocationTypeTable[type] + index);
    if (!r) {
      EXPECT_TRUE(p.null());
      // A null patch goes with a zero word, so no stale address is left in the stream.
      EXPECT_EQ(w[i]->values[k], 0u);
      return;
    }
    EXPECT_FALSE(p.null());
    EXPECT_EQ(p.handle, handleOf(r));
    EXPECT_TRUE(p.write);
    EXPECT_EQ(p.offset, offset);
  }
  // Every patch of the run, on whichever value it lies.
  size_t patchCount() const {
    // expectPatch looks only at the places it is given; comparing this total catches a surplus
    // patch anywhere else.
    size_t n = 0;
    for (const CsRegWrite* w : writes())
      for (const auto& p : w->patches) n += p.has_value();
    return n;
  }

  EmitDirtyState& dirty() { return hwc->emit.dirty; }
  // Deques, because growing one at the end leaves the existing elements where they are. Resources,
  // views and pairs point at each other, and a vector would break those pointers when it
  // reallocates.
  std::deque<TestSurface> surfaces_;
  std::deque<HwResourceView> views_;
  std::deque<CilResourcePair> pairs_;
};

// The depth function code, and the direction in 4.5: switching between the
// less and greater families resolves the depth companion once and writes
// 4.5; GL_EQUAL and a function of the same family leave 4.5 alone.
TEST_F(TargetEmit, DepthFunctionAndDirection) {
  CilResource* companion = surface(0x40000, 0);
  hwc->targets.depth = depthView(surface(0x80000, 0), companion, nullptr);
  // The steps build on each other and resolves is a running total. The zeroed context starts in
  // the less direction, so GL_LESS writes no 4.5; GL_GREATER turns it to 1 with the first resolve,
  // and GL_LEQUAL turns it back to 0 with the second. The codes are the GL enums minus GL_NEVER:
  // GL_GEQUAL, 0x206, becomes 6.
  struct Step {
    uint32_t func;
    std::vector<Write> want;
    size_t resolves;
  } steps[] = {
      {GL_LESS, {{4, 1, {1}}}, 0},
      {GL_GREATER, {{4, 1, {4}}, {4, 5, {1}, {1}}}, 1},
      {GL_GEQUAL, {{4, 1, {6}}}, 1},
      {GL_EQUAL, {{4, 1, {2}}}, 1},
      {GL_ALWAYS, {{4, 1, {7}}}, 1},
      {GL_LEQUAL, {{4, 1, {3}}, {4, 5, {0}, {1}}}, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << s.func);
    gc->state.depth.depthFunc = s.func;
    dirty().outputMergerBits[2] = kOmDepthFunc;
    run([&] { __glQ7ExcEmitDepthFunc(gc, hwc, &dirty()); });
    expectWrites(s.want);
    // This must stop the test on a mismatch, since g_resolves[0] is read after the loop.
    ASSERT_EQ(g_resolves.size(), s.resolves);
  }
  EXPECT_EQ(g_resolves[0].resource, companion);
  EXPECT_EQ(g_resolves[0].access, 0xC0000006u);

  // Without a depth companion nothing is resolved.
  hwc->targets.depth = nullptr;
  // The last step left the less direction, so this function turns it again: 4.5 is written, but
  // the count of resolves stays at 2.
  gc->state.depth.depthFunc = GL_GREATER;
  run([&] { __glQ7ExcEmitDepthFunc(gc, hwc, &dirty()); });
  expectWrites({{4, 1, {4}}, {4, 5, {1}, {1}}});
  EXPECT_EQ(g_resolves.size(), 2u);
}

TEST_F(TargetEmit, StencilRegistersPerDirtyBit) {
  GLStencilFace& front = gc->state.stencil.stencilEffective[0];
  GLStencilFace& back = gc->state.stencil.stencilEffective[1];
  // Reference and masks are deliberately wider than eight bits, and the registers take the low
  // byte: 0x1AB becomes 0xAB, 0x3F0 becomes 0xF0 and 0x1C3 becomes 0xC3.
  front = {GL_LEQUAL, 0x1AB, 0x3F0, GL_ZERO, GL_INCR_WRAP, GL_DECR, 0x1C3};
  back = {GL_NOTEQUAL, 0x12, 0x0F, GL_INVERT, GL_KEEP, GL_REPLACE, 0x7E};
  // The three operations take three bits each from bit 3 up, in the order of the struct. For the
  // front, zero is 1, wrapping increment 6 and decrement 4, which gives 0x988.
  const uint32_t frontOps = 1u << 3 | 6u << 6 | 4u << 9;
  const uint32_t backOps = 5u << 3 | 0u << 6 | 2u << 9;
  // Each dirty bit adds its fields to a register's mask, and a register is written once with
  // everything collected. For the front that is 0xFF007 for function and reference, 0xFF8 for the
  // operations and 0xFF00000 for the write mask, together 0xFFFFFFF. A single bit writes its own
  // fields and leaves the rest of the register alone. Register 5.5 is shared, with the front
  // compare mask from bit 1 and the back one from bit 9.
  struct Case {
    uint8_t byte2, byte3;
    std::vector<Write> want;
  } cases[] = {
      {0xE0, 0x07,
       {{5, 5, {0xF0u << 1 | 0x0Fu << 9}, {0x1FFFE}},
        {5, 6, {3u | 0xABu << 12 | frontOps | 0xC3u << 20}, {0xFFFFFFF}},
        {5, 7, {5u | 0x12u << 12 | backOps | 0x7Eu << 20}, {0xFFFFFFF}}}},
      {0x20, 0, {{5, 5, {0xF0u << 1}, {0x1FE}}, {5, 6, {3u | 0xABu << 12}, {0xFF007}}}},
      {0x40, 0, {{5, 6, {frontOps}, {0xFF8}}}},
      {0, 0x02, {{5, 6, {0xC3u << 20}, {0xFF00000}}}},
      {0, 0x01, {{5, 7, {backOps}, {0xFF8}}}},
      {0, 0x04, {{5, 7, {0x7Eu << 20}, {0xFF00000}}}},
      {0x1F, 0xF8, {}},  // none of the stencil bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bytes 0x" << std::hex << int(c.byte2) << " 0x"
                                    << int(c.byte3));
    dirty().outputMergerBits[2] = c.byte2;
    dirty().outputMergerBits[3] = c.byte3;
    run([&] { __glQ7ExcEmitStencilState(gc, hwc, &dirty()); });
    expectWrites(c.want);
  }
}

TEST_F(TargetEmit, DepthBoundsOnlyWithADepthView) {
  gc->state.depth.depthBounds[0] = 0.25;
  gc->state.depth.depthBounds[1] = 0.5;
  // The bit is raised once for both runs, so the second shows that the bounds are still written
  // when a depth view arrives later.
  dirty().outputMergerBits[3] = kOmDepthBounds;
  run([&] { __glQ7ExcEmitDepthBounds(gc, hwc, &dirty()); });
  EXPECT_EQ(written, 0u);
  hwc->targets.depth = depthView(surface(0x80000, 0), nullptr, nullptr);
  run([&] { __glQ7ExcEmitDepthBounds(gc, hwc, &dirty()); });
  expectWrites({{4, 3, {f32(0.25f), f32(0.5f)}}});
}

// A bound slot: its packet under the slot's registers with relocation type
// 42 on the address; an empty slot: the default words and a zeroed address
// word with its null patch; format 28 for it.
TEST_F(TargetEmit, ColourTargetsBoundAndEmpty) {
  CilResource* r0 = surface(0x100000, 0x2000, 0, true);
  CilResource* r2 = surface(0x200000, 0x300);
  hwc->targets.colour[0] = colourView(r0, 87, kCilViewMultisampled);
  hwc->targets.colour[2] = colourView(r2, 29);
  // The slice count goes into 3.1 less one, from bit 13 up: 3 slices give 2 << 13, and the single
  // slice of slot 0 gives 0.
  hwc->targets.colour[2]->sliceCount = 3;
  // These are the default words for the empty slot 1; 0x1C is the 28 that the expected write
  // carries.
  hwc->head.device.packetE[1][0] = 0x31001C08;
  hwc->head.device.packetE[1][1] = 0x1C;
  hwc->head.device.packetE[1][2] = 0xFF;
  // Slot 1 starts with a stale bound bit. The emitter has to drop it for the empty slot and set
  // bit 0 for r0, while r2 has no binding record and adds nothing, so 0x2 becomes 0x1.
  hwc->head.device.boundColourTargets = 0x2;
  dirty().targetBits[0] = 0x7;
  run([&] { __glQ7ExcEmitColorTargets(gc, hwc, &dirty()); });
  // Control registers advance by one per slot from 7.1, and the size and address pair by two from
  // 9.10, so slot 2 lands on 9.14 and 9.15. The empty slot writes its address register, 9.13, but
  // no size.
  expectWrites({
      {7, 1, {87 | 0x100}, {0xFF | 0x1F00 | 1u << 19}},
      {9, 10, {0x00C80100}},
      {9, 11, {0x102000}},
      {3, 1, {0}, {0x1FFE000}},
      {7, 2, {0x1C}, {0xFF}},  // slot 1: empty
      {9, 13, {0}},
      {7, 3, {28}, {0xFF | 1u << 19}},  // format 29 is programmed as 28
      {9, 14, {0x00C80100}},
      {9, 15, {0x200300}},
      {3, 1, {2u << 13}, {0x1FFE000}},
  });
  // Writes 2, 5 and 8 are the address words of slots 0, 1 and 2. The patch offset is the slice
  // offset within the allocation, not the full address.
  expectPatch(2, 0, 42, 0, r0, 0x2000);
  expectPatch(5, 0, 42, 1, nullptr);
  expectPatch(8, 0, 42, 2, r2, 0x300);
  EXPECT_EQ(patchCount(), 3u);

  const HwTargetEmitState& e = hwc->targetEmit;
  const HwOutputMergerState& om = hwc->outputMerger;
  EXPECT_EQ(om.targetFormat[0], 87);
  EXPECT_EQ(om.targetFormat[1], int32_t(kTargetEmptyFormat));
  // The recorded format stays 29 although 28 is programmed, so the sRGB nature of the target is
  // not lost.
  EXPECT_EQ(om.targetFormat[2], 29);
  EXPECT_EQ(om.colorTargetFlagMask, 0x1);
  EXPECT_EQ(e.flagViews[0], hwc->targets.colour[0]);
  EXPECT_EQ(hwc->head.device.boundColourTargets, 0x1u);  // slot 0 has a binding record
  EXPECT_EQ(dirty().keyBits, 1u << 3);
  EXPECT_EQ((r0->subresources[0].stateBits & kCilSubContentsMask) >> kCilSubContentsShift, 2u);
}

TEST_F(TargetEmit, ColourTargetSrgbBit) {
  CilResource* r = surface(0x100000, 0);
  hwc->targets.colour[0] = colourView(r, 29);
  // Bit 19 needs both an sRGB format and the enable: format 28 with the enable on gives 0, and so
  // does format 29 with it off.
  struct Case {
    uint32_t format;
    uint8_t enabled;
    uint32_t bit;
  } cases[] = {{28, 1, 0}, {29, 1, 1u << 19}, {29, 0, 0}};  // 29: an sRGB format
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " enabled " << int(c.enabled));
    hwc->targets.colour[0]->format = c.format;
    // The view's own word carries the bit already, so an emitter that only ever set it would fail
    // the cases expecting 0.
    hwc->targets.colour[0]->rt.control.value = c.format | 1u << 19;  // stale bit 19
    gc->state.enables.framebufferSRGB = c.enabled;
    dirty().targetBits[0] = 0x1;
    run([&] { __glQ7ExcEmitColorTargets(gc, hwc, &dirty()); });
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes()[0]->values[0] & 1u << 19, c.bit);
    // The mask includes the bit in every case; without that, a cleared bit would never reach the
    // register.
    EXPECT_EQ(writes()[0]->masks[0] & 1u << 19, 1u << 19);
  }
}

// Without a depth view: the null depth registers, with the null patches of
// types 46 and 44 on the zeroed companion and depth address words.
TEST_F(TargetEmit, NoDepthTargetPatchesItsZeroedAddressWords) {
  // Bit 1 belongs to the depth target and bit 2 to the stencil target. Starting from 0x6, the
  // depth emitter leaves 0x4 and the stencil emitter then leaves 0.
  hwc->head.device.boundDepthStencilTargets = 0x6;
  hwc->targetEmit.depthFlag = 1;
  dirty().outputMergerBits[2] = kOmDepthTarget;
  run([&] { __glQ7ExcEmitDepthTarget(gc, hwc, &dirty()); });
  // Size and address are neighbouring registers written in one packet here, so the address is
  // value 1 of its write; with a bound view they are separate writes and the address is value 0.
  expectWrites({{5, 8, {0}, {0x5FFF}}, {4, 6, {0, 0}}, {8, 11, {0, 0}}});
  expectPatch(1, 1, 46, 0, nullptr);
  expectPatch(2, 1, 44, 0, nullptr);
  EXPECT_EQ(patchCount(), 2u);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0x4u);
  EXPECT_EQ(hwc->targetEmit.depthFlag, 0u);

  // The stencil likewise, unless the depth target carries it.
  dirty().outputMergerBits[3] = kOmStencilTarget;
  run([&] { __glQ7ExcEmitStencilTarget(gc, hwc, &dirty()); });
  expectWrites({{5, 9, {0}, {0x5FFF}}, {8, 13, {0, 0}}});
  expectPatch(1, 1, 45, 0, nullptr);
  EXPECT_EQ(patchCount(), 1u);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0u);

  // In the shared state the stencil registers belong to the depth emitter, so even the null
  // packets are held back here.
  hwc->targets.depthStencilShared = 1;
  run([&] { __glQ7ExcEmitStencilTarget(gc, hwc, &dirty()); });
  EXPECT_EQ(written, 0u);
}

TEST_F(TargetEmit, DepthTargetWithCompanionAndSharedStencil) {
  CilResource* depth = surface(0x800000, 0x100, kCilFlagBindDepth, true);
  // Each surface has a slice offset of its own, 0x100, 0x40 and 0x80, so patches exchanged between
  // companion, depth and stencil would be noticed.
  CilResource* companion = surface(0x400000, 0x40);
  CilResource* stencil = surface(0x600000, 0x80, 0, true);
  hwc->targets.depth = depthView(depth, companion, stencil);
  hwc->targets.depthStencilShared = 1;
  dirty().outputMergerBits[2] = kOmDepthTarget;
  run([&] { __glQ7ExcEmitDepthTarget(gc, hwc, &dirty()); });
  expectWrites({{4, 6, {0x1234}},
                {4, 7, {0x400000}},
                {5, 8, {0x0102}, {0x0FFF}},
                {8, 11, {0x00C80100}},
                {8, 12, {0x800000}},
                {5, 9, {0x0100}, {0x0FFF}},
                {8, 13, {0x00C80100}},
                {8, 14, {0x600000}}});
  expectPatch(1, 0, 46, 0, companion, 0x40);
  expectPatch(4, 0, 44, 0, depth, 0x100);
  expectPatch(7, 0, 45, 0, stencil, 0x80);
  EXPECT_EQ(patchCount(), 3u);
  // The depth emitter wrote the stencil plane as well, so it sets both bound bits, 0x2 and 0x4.
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0x6u);

  // No companion and no sharing: the companion address is zeroed with its
  // null patch, and the stencil plane is left to the stencil target.
  hwc->targets.depth = depthView(depth, nullptr, stencil);
  hwc->targets.depthStencilShared = 0;
  // Cleared so that the 0x2 checked afterwards comes from this run and not from the shared one
  // before it.
  hwc->head.device.boundDepthStencilTargets = 0;
  run([&] { __glQ7ExcEmitDepthTarget(gc, hwc, &dirty()); });
  expectWrites({{4, 6, {0}},
                {4, 7, {0}},
                {5, 8, {0x0102}, {0x0FFF}},
                {8, 11, {0x00C80100}},
                {8, 12, {0x800000}}});
  expectPatch(1, 0, 46, 0, nullptr);
  expectPatch(4, 0, 44, 0, depth, 0x100);
  EXPECT_EQ(patchCount(), 2u);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0x2u);

  // The same view serves both targets; the stencil emitter takes only the stencil packets from it
  // and adds 0x4 to the 0x2 already there.
  hwc->targets.stencil = hwc->targets.depth;
  dirty().outputMergerBits[3] = kOmStencilTarget;
  run([&] { __glQ7ExcEmitStencilTarget(gc, hwc, &dirty()); });
  expectWrites({{5, 9, {0x0100}, {0x0FFF}}, {8, 13, {0x00C80100}}, {8, 14, {0x600000}}});
  expectPatch(2, 0, 45, 0, stencil, 0x80);
  EXPECT_EQ(patchCount(), 1u);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0x6u);
}

TEST_F(TargetEmit, WrittenTargets) {
  HwOutputMergerState& e = hwc->outputMerger;
  // A target counts as written only where these masks agree: 0x7, 0xFF, 0x5 and 0xFF leave 0x5,
  // targets 0 and 2.
  hwc->targets.colourEnableMask = 0x7;
  e.pixelColorOutputs = 0xFF;
  e.writtenChannels = 0x5;
  e.logicWrites = 0xFF;
  // Only targets 0 and 1 are dirty, so two registers are written: bit 16 set for target 0 and
  // clear for target 1. The recorded mask still covers target 2.
  dirty().targetBits[2] = 0x3;
  run([&] { __glQ7ExcEmitWrittenTargets(gc, hwc, &dirty()); });
  expectWrites({{7, 1, {0x10000}, {0x10000}}, {7, 2, {0}, {0x10000}}});
  EXPECT_EQ(e.writtenTargetMask, 0x5);
  EXPECT_EQ(hwc->stateKey.bytes[6], 0x10);
  EXPECT_EQ(dirty().keyBits, 0x181u);
  EXPECT_EQ(dirty().vertexVariantBits, 1u);

  // The same mask again: the bits are written, nothing else is raised.
  dirty().keyBits = dirty().vertexVariantBits = 0;
  // The target bits are still raised from the first run, so the registers are written again; the
  // key and variant bits follow a change of the mask, not the write.
  run([&] { __glQ7ExcEmitWrittenTargets(gc, hwc, &dirty()); });
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(dirty().keyBits | dirty().vertexVariantBits, 0u);

  // With no logic writes the mask becomes empty, which also takes the 0x10 out of the state key.
  e.logicWrites = 0;
  dirty().targetBits[2] = 0x1;
  run([&] { __glQ7ExcEmitWrittenTargets(gc, hwc, &dirty()); });
  expectWrites({{7, 1, {0}, {0x10000}}});
  EXPECT_EQ(hwc->stateKey.bytes[6], 0);
}

TEST_F(TargetEmit, DestinationReads) {
  HwResourceView* view = colourView(surface(0x100000, 0), 28);
  // The rules behind the table: without a view nothing is read. A special format with a partial
  // mask reads even when nothing is written. Blending reads only if something is written and the
  // targets are not integer, while a logic op reads for integer targets as well.
  struct Case {
    const char* what;
    bool bound;
    uint8_t viewFlags, partial, blendReads, logicReads, channels, integer;
    uint32_t read;
  } cases[] = {
      {"no view", false, 0, 1, 1, 1, 1, 0, 0},
      {"special format with a partial mask", true, kCilViewSpecialTargetFormat, 1, 0, 0, 0, 0, 1},
      {"partial mask, plain format", true, 0, 1, 0, 0, 1, 0, 0},
      {"blend reads", true, 0, 0, 1, 0, 1, 0, 1},
      {"blend reads, nothing written", true, 0, 0, 1, 0, 0, 0, 0},
      {"blend reads integer targets", true, 0, 0, 1, 0, 1, 1, 0},
      {"blend and logic op read integer targets", true, 0, 0, 1, 1, 1, 1, 1},
      {"logic op reads", true, 0, 0, 0, 1, 1, 1, 1},
      {"logic op reads, nothing written", true, 0, 0, 0, 1, 0, 0, 0},
      {"nothing reads", true, 0, 0, 0, 0, 1, 0, 0},
  };
  HwTargetEmitState& e = hwc->targetEmit;
  HwOutputMergerState& om = hwc->outputMerger;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hwc->targets.colour[0] = c.bound ? view : nullptr;
    view->rt.head.viewFlags = c.viewFlags;
    om.partialMask = c.partial;
    om.blendReadsTarget = c.blendReads;
    om.logicReads = c.logicReads;
    om.writtenChannels = c.channels ? 0x80 : 0;  // some target, not necessarily this one
    hwc->targets.integerTargets = c.integer;
    // Starting from the opposite of the expected value forces a change in each case, which is why
    // key bit 13 is expected every time.
    e.destinationReads[0] = uint8_t(1 - c.read);
    dirty().targetBits[3] = 0x1;
    dirty().keyBits = 0;
    run([&] { __glQ7ExcEmitDestinationReads(gc, hwc, &dirty()); });
    expectWrites({{7, 1, {c.read << 17}, {0x20000}}});
    EXPECT_EQ(e.destinationReads[0], c.read);
    EXPECT_EQ(dirty().keyBits, 1u << 13);
  }
}

// Every target bound with its sample-control packets and every bit dirty:
// the emitters' most words.
TEST_F(TargetEmit, AllTargetsFillTheBound) {
  const CilRegMaskedWrite sampleA = {0x31000C00, 0, 1u << 8}, sampleB = {0x31004804, 0, 1};
  for (uint32_t t = 0; t < 8; ++t) {
    HwResourceView* v = colourView(surface(0x100000 * (t + 1), 0), 28);
    v->rt.sampleControlA = sampleA;
    v->rt.sampleControlB = sampleB;
    hwc->targets.colour[t] = v;
  }
  CilResource* depth = surface(0x900000, 0, kCilFlagBindDepth);
  HwResourceView* d = depthView(depth, surface(0xA00000, 0), surface(0xB00000, 0));
  d->ds.sampleControlA = sampleA;
  d->ds.sampleControlB = sampleB;
  hwc->targets.depth = hwc->targets.stencil = d;
  hwc->targets.depthStencilShared = 1;
  // From the zeroed starting direction, GL_GREATER makes the depth function emitter write 4.5 as
  // well, which is its longer output.
  gc->state.depth.depthFunc = GL_GREATER;
  for (uint8_t& b : dirty().outputMergerBits) b = 0xFF;
  for (uint8_t& b : dirty().targetBits) b = 0xFF;
  run([&] {
    __glQ7ExcEmitDepthFunc(gc, hwc, &dirty());
    __glQ7ExcEmitStencilState(gc, hwc, &dirty());
    __glQ7ExcEmitDepthBounds(gc, hwc, &dirty());
    __glQ7ExcEmitColorTargets(gc, hwc, &dirty());
    __glQ7ExcEmitDepthTarget(gc, hwc, &dirty());
    __glQ7ExcEmitStencilTarget(gc, hwc, &dirty());
    __glQ7ExcEmitWrittenTargets(gc, hwc, &dirty());
    __glQ7ExcEmitDestinationReads(gc, hwc, &dirty());
  });
  // An exact match, not an upper limit: a packet added to or removed from one of these emitters
  // must be followed by the constant.
  EXPECT_EQ(written, kTargetEmitDwords);
  EXPECT_EQ(patchCount(), 8u + 3 + 1);
}

// One flush when a target reads the destination, unless the blend form
// keeps it coherent and the target already read it before; each slot is
// its own, the last one too.
TEST_F(TargetEmit, TargetCacheFlush) {
  // The expected words come from the flush function itself, so the test checks when a flush is
  // emitted and not how it is encoded.
  std::vector<uint32_t> reference(kCilCacheFlushDwords + 8);
  uint32_t* q = reference.data();
  cilEmitCacheFlush(&hwc->head.device, 8, 8, &q);
  const uint32_t flushWords = uint32_t(q - reference.data());
  // If the flush were empty, the cases with and without one could not be told apart.
  ASSERT_GT(flushWords, 0u);

  HwTargetEmitState& e = hwc->targetEmit;
  // A flush is needed as soon as one target reads the destination and is not excused; the excuse
  // takes both formFlag2 and a previous read by that same target. In the row where slot 7 reads
  // now and slot 6 read before, the earlier read does not count for slot 7. Elements not listed
  // are zero.
  struct Case {
    uint8_t reads[8], previous[8], formFlag2;
    uint32_t words;
  } cases[] = {
      {{0, 0}, {1, 1}, 0, 0},
      {{1, 1}, {0, 0}, 0, flushWords},  // once, not per target
      {{0, 1}, {0, 1}, 1, 0},
      {{0, 1}, {0, 0}, 1, flushWords},
      {{1, 0}, {1, 0}, 0, flushWords},
      {{0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 1}, 1, 0},
      {{0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 0}, 1, flushWords},
      {{0, 0, 0, 0, 0, 0, 0, 1}, {}, 0, flushWords},
  };
  for (const Case& c : cases) {
    memcpy(e.destinationReads, c.reads, 8);
    memcpy(e.previousDestinationReads, c.previous, 8);
    hwc->outputMerger.blendForm2 = c.formFlag2;
    // Room for two flushes, so that a surplus one stays inside the buffer and shows up as a wrong
    // word count.
    std::vector<uint32_t> out(2 * kCilCacheFlushDwords);
    hwc->emit.cursor = out.data();
    __glQ7ExcEmitTargetCacheFlush(gc, hwc);
    EXPECT_EQ(uint32_t(hwc->emit.cursor - out.data()), c.words);
    if (c.words) {
      EXPECT_EQ(memcmp(out.data(), reference.data(), 4 * c.words), 0);
    }
  }
}

}  // namespace
