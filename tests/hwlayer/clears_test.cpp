// The depth clear words: the encoding per depth class and its inverse.
#include "hwlayer/clears.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "slot_fixture.h"
#include "hwlayer/counters.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

TEST(DepthClearWords, EncodeAndDecodeEachClass) {
  struct Case {
    uint32_t cls;
    float value;
    uint32_t word;
  };
  const Case cases[] = {
      {kCilDepthClass16, 1.0f, 0xffff00u}, {kCilDepthClass16, 0.0f, 0},
      {kCilDepthClass16, 2.0f, 0xffff00u}, {kCilDepthClass16, -1.0f, 0},
      {kCilDepthClass24, 1.0f, 0xffffffu}, {kCilDepthClass24, 0.5f, 0x800000u},
      {kCilDepthClassFloat, 0.25f, std::bit_cast<uint32_t>(0.25f)},
  };
  for (const Case& c : cases) {
    uint32_t w = 0;
    cilEncodeDepthClearValue(c.cls, &w, c.value);
    EXPECT_EQ(w, c.word) << c.cls << " " << c.value;
  }
  // Round trips of words: decode then encode gives the word back.
  for (uint32_t v : {0u, 1u, 0x7fffu, 0xfffeu, 0xffffu}) {
    float f;
    uint32_t w;
    cilDecodeDepthClearValue(kCilDepthClass16, &f, v << 8);
    cilEncodeDepthClearValue(kCilDepthClass16, &w, f);
    EXPECT_EQ(w, v << 8);
  }
  for (uint32_t v : {0u, 1u, 0x123456u, 0xfffffeu, 0xffffffu}) {
    float f;
    uint32_t w;
    cilDecodeDepthClearValue(kCilDepthClass24, &f, v);
    cilEncodeDepthClearValue(kCilDepthClass24, &w, f);
    EXPECT_EQ(w, v);
  }
}

// ---- clears read back from the stand-in's decoded submissions ----

namespace {

constexpr uint32_t kClearColourReg = 0x1c28 / 4;

// One 2D (or buffer) surface of one sub-resource and slice in a stand-in
// allocation, with its view.
class ClearStandin : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    cilInit2dTemplates(dev.get());
    cilInitSurfaceCaps(dev.get());
  }
  void makeSurface(uint32_t kind, uint32_t format, uint32_t bits, uint32_t width, uint32_t height) {
    r.kind = kind;
    r.format = format;
    r.bitsPerElement = bits;
    r.width = width;
    r.height = height;
    r.depth = 1;
    r.levelCount = 1;
    r.arraySize = 1;
    r.subresourceCount = 1;
    r.usage = 2;
    r.subresources = &sub;
    rec.allocation = newAllocation(0, std::max(16u, (width * bits + 31) / 32), std::max(16u, height));
    rec.size = width * height * bits / 8;
    r.allocations = &rec;
    r.allocationCount = 1;
    r.bindingBlock = &fences;
    fences.masks = &masks;
    sub.width = sub.paddedWidth = width;
    sub.height = sub.paddedHeight = height;
    sub.pitch = width * bits / 8;
    sub.sliceCount = 1;
    sub.slices = &slice;
    sub.stateBits = kCilSubCovered;
    view.resource = &r;
    view.viewKind = kind;
    view.format = format;
    view.sliceCount = 1;
  }
  CilClearRequest request(uint8_t flags, int32_t right, int32_t bottom) {
    CilClearRequest q{};
    q.colorView = &view;
    q.clearFlags = flags;
    q.writeMask = 15;
    q.rect[2] = right;
    q.rect[3] = bottom;
    return q;
  }
  // The packets of the submissions since `before`, or none when nothing
  // was submitted; every word decodes and every patch lies on an address
  // word.
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    std::vector<CsPacket> out = csDecodeAll(before);
    // A slot unbind puts the null patches of the slot's three address types
    // on its one valid word; only those may share a word.
    std::vector<CsPacket> checked;
    for (const CsPacket& p : out) {
      const CsStrayPatch* s = std::get_if<CsStrayPatch>(&p);
      if (s && s->patch.null() && s->patch.type >= kCilSlotCompanionType &&
          s->patch.type <= kCilSlotDataType && s->why == "second patch on the word")
        continue;
      checked.push_back(p);
    }
    EXPECT_EQ(csProblems(checked), "") << csDump(out);
    rectDraws = int(csFind<CsRect>(out).size());
    return out;
  }
  int rectDraws = 0;

  // A second surface beside r: a stencil or metadata plane, or a companion.
  struct Plane {
    CilResource r{};
    CilSubresource sub{};
    CilSliceLayout slice{};
    CilAllocationRecord rec{};
    CilResourceFences fences{};
    CilBindingMasks masks{};
  };
  void makePlane(Plane& p, uint32_t format, uint32_t bits) {
    p.r.kind = kCilKind2D;
    p.r.format = format;
    p.r.bitsPerElement = bits;
    p.r.width = r.width;
    p.r.height = r.height;
    p.r.depth = p.r.levelCount = p.r.arraySize = p.r.subresourceCount = 1;
    p.r.subresources = &p.sub;
    p.rec.allocation = newAllocation();
    p.r.allocations = &p.rec;
    p.r.allocationCount = 1;
    p.r.bindingBlock = &p.fences;
    p.fences.masks = &p.masks;
    p.sub = sub;
    p.sub.slices = &p.slice;
  }
  // A metadata companion on r, with the allocation its slot binding names.
  void addCompanion() {
    metaRec.allocation = newAllocation();
    meta.layout = &metaRec;
    meta.entries = &metaEntry;
    r.meta = &meta;
  }
  CilSurfaceMeta meta{};
  CilAllocationRecord metaRec{};
  CilMetaEntry metaEntry{};

  CilResource r{};
  CilSubresource sub{};
  CilSliceLayout slice{};
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  CilBindingMasks masks{};
  HwResourceView view{};
};

TEST_F(ClearStandin, ColourRegistersHoldTheValueRepeatedForItsElementSize) {
  struct Case {
    uint32_t format, bits, color;
    uint32_t dword;  // each of the four colour registers
  };
  for (const Case& c : {Case{28, 32, 0x11223344u, 0x11223344u}, Case{1, 8, 0xaabbcc3cu, 0x3c3c3c3cu}}) {
    SCOPED_TRACE(c.bits);
    makeSurface(kCilKind2D, c.format, c.bits, 64, 16);
    CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 64, 16);
    q.color[0] = c.color;
    q.color[1] = 0x55667788u;  // ignored below 64 bits
    ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
    const auto packets = decodeFlush();
    const CsRegWrite* colour = nullptr;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->block * 256 + w->index == kClearColourReg) colour = w;
    ASSERT_NE(colour, nullptr) << csDump(packets);
    EXPECT_FALSE(colour->masked);
    EXPECT_EQ(colour->values, std::vector<uint32_t>(4, c.dword));
    ASSERT_EQ(rectDraws, 1);
    const CsRect* rect = csFind<CsRect>(packets)[0];
    EXPECT_EQ(rect->kind, CsRectKind::Colour);
    EXPECT_TRUE(rect->wholeView);
    EXPECT_FALSE(rect->conditional);
    EXPECT_EQ(rect->slot, 0u);
    EXPECT_EQ(rect->slices, 1u);
    EXPECT_EQ(rect->right, 64u);
    EXPECT_EQ(rect->bottom, 16u);
    EXPECT_GT(rect->pos, colour->pos);  // the value is loaded before the draw
  }
}

TEST_F(ClearStandin, ABufferFillIsSplitIntoFillsOf16384Elements) {
  makeSurface(kCilKindBuffer, 28, 32, 40000, 1);
  CilClearRequest q = request(kCilClearColour | kCilClearBuffer | kCilClearWholeView, 40000, 1);
  q.color[0] = 0xcafef00du;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  const auto packets = decodeFlush();
  const auto fills = csFind<Cs2d>(packets);
  ASSERT_EQ(fills.size(), 3u) << csDump(packets);
  const uint32_t widths[3] = {16384, 16384, 7232};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fills[i]->kind, Cs2dKind::Fill);
    EXPECT_EQ(fills[i]->width, widths[i]);
    EXPECT_EQ(fills[i]->height, 1u);
    EXPECT_EQ(fills[i]->value, 0xcafef00du);
    ASSERT_TRUE(fills[i]->destination.patch.has_value());
    EXPECT_FALSE(fills[i]->destination.patch->null());
    // Each piece starts where the one before ended.
    EXPECT_EQ(fills[i]->destination.patch->offset + 4 * fills[i]->x, i * 16384u * 4);
  }
  // The stand-in GPU ran the fills: every element holds the value.
  std::vector<uint32_t> data(40000);
  ASSERT_EQ(qmStandinReadObject(mmGetAllocationHandle(rec.allocation), 0, data.data(), 160000), 1);
  EXPECT_EQ(std::count(data.begin(), data.end(), 0xcafef00du), 40000);
}

TEST_F(ClearStandin, CpuClearViewsWriteNoCommand) {
  dev->options.Q7GDW_UseCPUClearViews = 1;
  makeSurface(kCilKind2D, 28, 32, 16, 16);
  CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 16, 16);
  EXPECT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  EXPECT_TRUE(decodeFlush().empty());
  r.flags = kCilFlagBindDepth | uint64_t(kCilDepthClass24) << kCilFlagDepthClassShift;
  q = request(kCilClearDepth | kCilClearStencil | kCilClearWholeView, 16, 16);
  q.colorView = nullptr;
  q.dsView = &view;
  q.depth = 1.0f;
  q.stencilMask = 0xff;
  EXPECT_EQ(cilClearDepthStencil(dev.get(), &q), 0u);
  EXPECT_TRUE(decodeFlush().empty());
}


// The relocation on the value word of register byte address `reg`, in
// every write of it: each one must have a relocation of `type`. Returns
// the number of writes.
size_t expectRelocated(const std::vector<CsPacket>& packets, uint32_t reg, uint32_t type) {
  size_t n = 0;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    const uint32_t first = w->block * 256 + w->index;
    if (reg / 4 < first || reg / 4 - first >= w->count) continue;
    ++n;
    const auto& patch = w->patches[reg / 4 - first];
    EXPECT_TRUE(patch && !patch->null() && patch->type == type)
        << std::hex << reg << " " << csDescribe(CsPacket(*w));
  }
  return n;
}
std::vector<uint32_t> valuesOf(const std::vector<CsPacket>& packets, uint32_t reg) {
  std::vector<uint32_t> out;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    const uint32_t first = w->block * 256 + w->index;
    if (reg / 4 >= first && reg / 4 - first < w->count) out.push_back(w->values[reg / 4 - first]);
  }
  return out;
}

constexpr uint32_t kSlotDescriptorReg = 0x6400;  // 16 bytes per slot

TEST_F(ClearStandin, ADrawClearBindsItsCompanionTogglesOnceAndWaitsForIdleOnce) {
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  addCompanion();
  dev->registerToggle.allocation = newAllocation();
  dev->toggleEmitted = 1;  // the clear's mode 0 differs
  dev->hw.idleWaitEnable = dev->hw.idleWaitPending = 1;
  dev->hw.rasterSampleBits = 2;

  CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 64, 16);
  q.slot = 3;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  auto packets = decodeFlush();
  const auto toggles = csFind<CsChipImageDump>(packets);
  ASSERT_EQ(toggles.size(), 2u) << csDump(packets);
  for (const CsChipImageDump* t : toggles) {
    ASSERT_TRUE(t->patch);
    EXPECT_EQ(t->patch->type, 68u);
  }
  EXPECT_EQ(csFind<CsWaitIdle>(packets).size(), 1u);
  EXPECT_EQ(dev->hw.idleWaitPending, 0u);
  EXPECT_EQ(valuesOf(packets, 0xc00), std::vector<uint32_t>{2});
  // The target of slot 3 and the companion's descriptor in slot 7, whose
  // three addresses are relocated; the companion is unbound again.
  EXPECT_EQ(expectRelocated(packets, 0x242c + 8 * 3, 63), 1u);
  const uint32_t descriptor = kSlotDescriptorReg + 16 * kCilClearTargetSlot;
  EXPECT_EQ(expectRelocated(packets, descriptor + 4, 49), 1u);
  EXPECT_EQ(expectRelocated(packets, descriptor + 8, 50), 1u);
  EXPECT_EQ(expectRelocated(packets, descriptor + 12, 48), 1u);
  EXPECT_EQ(meta.useCount, 0u);
  ASSERT_EQ(rectDraws, 1);
  EXPECT_EQ(csFind<CsRect>(packets)[0]->slot, 3u);
  EXPECT_EQ(valuesOf(packets, 0x1c4c + 4 * 3), std::vector<uint32_t>{15u << 26});

  // The toggle and the idle wait are owed once only.
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  packets = decodeFlush();
  EXPECT_TRUE(csFind<CsChipImageDump>(packets).empty()) << csDump(packets);
  EXPECT_TRUE(csFind<CsWaitIdle>(packets).empty());
  EXPECT_EQ(rectDraws, 1);
}

// With the per-draw counters on for clears, a draw clear is bracketed by
// the counter snapshots and recorded as "Clear" with its buffer bits; it
// writes the table at once unless frames alone end it.
TEST_F(ClearStandin, ADrawClearIsRecordedAndWritesTheTableUnlessFramesEndIt) {
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  ASSERT_EQ(cilInitCounterPools(dev.get()), 0u);
  char tmpl[] = "/tmp/qm-clear-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::filesystem::create_directory(dir + "/DUMP");
  HwOptionBlock& o = dev->options;
  snprintf(o.dumpDirectory, sizeof o.dumpDirectory, "%s/", dir.c_str());
  o.Q7GDW_BridgeTimeStamp = 1;
  o.Q7GDW_DumpTimeStampForPresentClear = 1;
  o.Q7GDW_ILACounterMode = 0x11;
  char name[64];
  snprintf(name, sizeof name, "/DUMP/0x%08X_BRIDGE%04d.CSV", dev.d->serial, 0);
  for (uint32_t frameBase : {1u, 0u}) {
    SCOPED_TRACE(frameBase);
    o.Q7GDW_DumpFrameBase = frameBase;
    CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 64, 16);
    ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
    if (frameBase) {
      const auto packets = decodeFlush();
      EXPECT_EQ(csFind<CsCounterSnapshot>(packets).size(), 4u) << csDump(packets);
      EXPECT_EQ(csFind<CsTimestampWrite>(packets).size(), 2u);
      ASSERT_NE(dev->drawCounters.rows, nullptr);
      EXPECT_EQ(__glQ7PoolListCount(dev->drawCounters.rows), 1u);
      EXPECT_FALSE(std::filesystem::exists(dir + name));
    } else {
      EXPECT_EQ(dev->drawCounters.rows, nullptr);
      std::ifstream in(dir + name, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_NE(text.find("\r\n0,0,1,Clear_D,"), std::string::npos) << text;
      EXPECT_NE(text.find("\r\n0,1,1,Clear_D,"), std::string::npos) << text;
    }
  }
  cmFlush(cm_, 0);
  cilFreeCounterPools(dev.get());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST_F(ClearStandin, ConditionalRenderingDrawsPredicatedAndNeverFast) {
  dev->options.Q7GDW_DAutoClear = 1;
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  addCompanion();
  CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 64, 16);
  CilClearValueDesc d{};
  ASSERT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 1u);
  dev->hw.conditionalRender = 1;
  EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectColour, &d), 0u);
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  EXPECT_FALSE(q.clearFlags & kCilClearFast);
  const auto packets = decodeFlush();
  ASSERT_EQ(rectDraws, 1) << csDump(packets);
  const CsRect* rect = csFind<CsRect>(packets)[0];
  EXPECT_TRUE(rect->conditional);
  EXPECT_TRUE(rect->wholeView);
  EXPECT_EQ(rect->header, 0xdc38f800u);
}

// A partial clear draws and keeps the slices' pending fast clear (and
// programs its value, since the slices agree); a whole-view clear refreshes
// the last clear value.
TEST_F(ClearStandin, PendingValuesStayAfterAPartialDrawAndWholeViewsRecordTheValue) {
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  slice.stateBits = kCilSliceFastClear;
  slice.fastClearValue[0] = 0x0badf00du;
  CilClearRequest q = request(kCilClearColour, 5, 3);
  q.color[0] = 0x11111111u;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  EXPECT_TRUE(q.resultFlags & kCilClearResultColourUniform);
  auto packets = decodeFlush();
  EXPECT_EQ(valuesOf(packets, 0x2468), std::vector<uint32_t>{0x0badf00du});
  EXPECT_EQ(rectDraws, 1);
  EXPECT_TRUE(slice.stateBits & kCilSliceFastClear);
  EXPECT_EQ(slice.fastClearValue[0], 0x0badf00du);
  EXPECT_EQ(slice.lastClearValue[0], 0u);

  q = request(kCilClearColour | kCilClearWholeView, 64, 16);
  q.color[0] = 0x22222222u;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  packets = decodeFlush();
  EXPECT_EQ(slice.lastClearValue[0], 0x22222222u);
  EXPECT_EQ(slice.lastClearValue[3], 0x22222222u);
}

// Depth and stencil draws: the clear words, the running control word, the
// masks and one relocation of its type on each plane's address.
TEST_F(ClearStandin, DepthAndStencilDrawsLoadTheirWordsAndRelocateTheirPlanes) {
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t mask;
    std::vector<CsRectKind> rects;
    std::vector<uint32_t> control;  // register 0x1008, in order
    std::vector<uint32_t> value;    // register 0xd18, in order
  };
  const Case cases[] = {
      {"depth", kCilClearDepth, 0xff, {CsRectKind::Depth}, {0x28000680u}, {0xffff00u}},
      {"stencil, mask 0x0f", kCilClearStencil, 0x0f, {CsRectKind::Stencil}, {0x8800f000u}, {3}},
      {"both", kCilClearDepth | kCilClearStencil, 0xff,
       {CsRectKind::Depth, CsRectKind::Stencil}, {0x28000680u, 0xa800d680u}, {0xffff00u, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSurface(kCilKind2D, 55, 16, 64, 16);
    r.flags = kCilFlagBindDepth | uint64_t(kCilDepthClass16) << kCilFlagDepthClassShift;
    Plane stencil;
    makePlane(stencil, 89, 8);
    stencil.r.flags = kCilFlagBindStencil;
    CilResourcePair planes{nullptr, &stencil.r};
    r.depthStencilBlock = &planes;
    view.ds.depthSize = {0x3000202cu, 0x00080040u};
    view.ds.depthAddress = {0x30002030u, 0x1000u};
    view.ds.stencilSize = {0x30002034u, 0x00080040u};
    view.ds.stencilAddress = {0x30002038u, 0x2000u};

    CilClearRequest q{};
    q.dsView = &view;
    q.clearFlags = uint8_t(c.flags | kCilClearWholeView);
    q.rect[2] = 64;
    q.rect[3] = 16;
    q.depth = 1.0f;
    q.stencil = 3;
    q.stencilMask = c.mask;
    ASSERT_EQ(cilClearDepthStencil(dev.get(), &q), 0u);
    const auto packets = decodeFlush();
    std::vector<CsRectKind> kinds;
    for (const CsRect* rect : csFind<CsRect>(packets)) {
      kinds.push_back(rect->kind);
      EXPECT_EQ(rect->slot, 0u);
      EXPECT_TRUE(rect->wholeView);
    }
    EXPECT_EQ(kinds, c.rects) << csDump(packets);
    EXPECT_EQ(valuesOf(packets, 0x1008), c.control);
    EXPECT_EQ(valuesOf(packets, 0xd18), c.value);
    const bool depth = c.flags & kCilClearDepth, st = c.flags & kCilClearStencil;
    EXPECT_EQ(expectRelocated(packets, 0x2030, 60), depth ? 1u : 0u);
    EXPECT_EQ(expectRelocated(packets, 0x2038, 61), st ? 1u : 0u);
    if (st) {
      EXPECT_EQ(valuesOf(packets, 0x1418), std::vector<uint32_t>{c.mask << 20});
      EXPECT_EQ(valuesOf(packets, 0x141c), std::vector<uint32_t>{c.mask << 20});
    }
    // The slices keep the hardware word (the sub-resource is not compressed).
    if (depth) {
      EXPECT_EQ(slice.lastClearValue[0], 0xffff00u);
    }
    if (st) {
      EXPECT_EQ(stencil.slice.lastClearValue[0], 3u);
    }
    r.depthStencilBlock = nullptr;
  }
}

// With the metadata-plane option the plane is cleared first, by its own
// rectangle draw with the float bits of the depth and its relocated address.
TEST_F(ClearStandin, TheDepthMetadataPlaneIsClearedBeforeTheDepth) {
  dev->options.Q7GDW_ZL1Enable = 1;
  makeSurface(kCilKind2D, 55, 32, 64, 16);
  r.flags = kCilFlagBindDepth | uint64_t(kCilDepthClass24) << kCilFlagDepthClassShift;
  Plane plane;
  makePlane(plane, 119, 32);
  CilResourcePair planes{&plane.r, nullptr};
  r.depthStencilBlock = &planes;
  view.ds.metaSize = {0x30001018u, 0x00040020u};
  view.ds.metaAddress = {0x3000101cu, 0x3000u};
  view.ds.depthSize = {0x3000202cu, 0x00080040u};
  view.ds.depthAddress = {0x30002030u, 0x1000u};
  CilClearRequest q{};
  q.dsView = &view;
  q.clearFlags = kCilClearDepth | kCilClearWholeView;
  q.rect[2] = 64;
  q.rect[3] = 16;
  q.depth = 0.5f;
  ASSERT_EQ(cilClearDepthStencil(dev.get(), &q), 0u);
  EXPECT_TRUE(q.clearFlags & kCilClearDepthPlane);
  const auto packets = decodeFlush();
  const auto rects = csFind<CsRect>(packets);
  ASSERT_EQ(rects.size(), 2u) << csDump(packets);
  EXPECT_EQ(rects[0]->kind, CsRectKind::Metadata);
  EXPECT_EQ(rects[1]->kind, CsRectKind::Depth);
  EXPECT_EQ(expectRelocated(packets, 0x101c, 59), 1u);
  EXPECT_EQ(expectRelocated(packets, 0x2030, 60), 1u);
  EXPECT_EQ(valuesOf(packets, 0xd18), (std::vector<uint32_t>{std::bit_cast<uint32_t>(0.5f), 0x800000u}));
  EXPECT_EQ(valuesOf(packets, 0x1008), (std::vector<uint32_t>{0x8000010u, 0x28000690u}));
  // Without the option the plane is left alone.
  dev->options.Q7GDW_ZL1Enable = 0;
  ASSERT_EQ(cilClearDepthStencil(dev.get(), &q), 0u);
  EXPECT_FALSE(q.clearFlags & kCilClearDepthPlane);
  const auto again = decodeFlush();
  EXPECT_EQ(rectDraws, 1);
  EXPECT_EQ(expectRelocated(again, 0x101c, 59), 0u);
}

// A stencil clear can be fast only with mask 255 and value 0.
TEST_F(ClearStandin, StencilFastClearNeedsTheFullMaskAndZero) {
  dev->options.Q7GDW_SAutoClear = 1;
  makeSurface(kCilKind2D, 89, 8, 64, 16);
  r.flags = kCilFlagBindStencil;
  struct Case {
    uint32_t mask, value, fast;
  };
  for (const Case& c : {Case{0xff, 0, 1}, Case{0x7f, 0, 0}, Case{0xff, 1, 0}, Case{0x1ff, 0x100, 1}}) {
    CilClearRequest q{};
    q.dsView = &view;
    q.clearFlags = kCilClearStencil | kCilClearWholeView;
    q.stencilMask = c.mask;
    q.stencil = c.value;
    CilClearValueDesc d{};
    EXPECT_EQ(cilTestFastClear(dev.get(), &q, kCilAspectStencil, &d), c.fast) << c.mask << " " << c.value;
  }
}

// Three slices of one pending value agree; a third value makes the clear
// resolve the slices in a command of its own and answer 0.
TEST_F(ClearStandin, DisagreeingSlicesAreResolved) {
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  CilSliceLayout three[3]{};
  sub.sliceCount = 3;
  sub.slices = three;
  view.viewKind = 4;
  view.sliceCount = 3;
  for (CilSliceLayout& l : three) {
    l.stateBits = kCilSliceFastClear;
    l.fastClearValue[0] = 7;
  }
  EXPECT_EQ(cilUnifyFastClearValues(dev.get(), &view, kCilAspectColour), 1u);
  EXPECT_TRUE(decodeFlush().empty());
  three[2].fastClearValue[0] = 8;
  const int before = qmStandinSubmissionCount();
  EXPECT_EQ(cilUnifyFastClearValues(dev.get(), &view, kCilAspectColour), 0u);
  EXPECT_EQ(cmFlush(cm_, 0), 0u);
  EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
}


// The CPU clear of a multisampled target writes every sample into the
// resource's own memory; the single-sample twin, which has room for one
// sample per element, is left alone.
TEST_F(ClearStandin, CpuClearOfAMultisampledTargetWritesItsOwnSamples) {
  dev->options.Q7GDW_UseCPUClearViews = 1;
  makeSurface(kCilKind2D, 28, 32, 8, 4);
  r.flags = kCilFlagMultisampled;
  r.sampleShift = 1;
  sub.pitch = 8 * 2 * 4;
  Plane twin;
  makePlane(twin, 28, 32);
  twin.sub.pitch = 8 * 4;
  CilMsaaBlock block{0, &twin.r, 0, 0};
  r.msaaBlock = &block;
  CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 8, 4);
  q.color[0] = 0x5a5a5a5au;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  std::vector<uint32_t> own(8 * 2 * 4), other(8 * 4);
  ASSERT_EQ(qmStandinReadObject(rec.allocation->kernelHandle, 0, own.data(), uint32_t(own.size() * 4)), 1);
  ASSERT_EQ(qmStandinReadObject(twin.rec.allocation->kernelHandle, 0, other.data(),
                                uint32_t(other.size() * 4)), 1);
  EXPECT_EQ(own, std::vector<uint32_t>(own.size(), 0x5a5a5a5au));
  EXPECT_EQ(other, std::vector<uint32_t>(other.size(), 0u));
}


// A fast clear fills the metadata blocks of the view's slices: the fill
// starts at the sub-resource's bits of the companion (one bit per 64-byte
// block) and records the value as pending in the slice.
TEST_F(ClearStandin, AFastClearFillsTheSubresourcesMetadataBlocks) {
  dev->options.Q7GDW_DAutoClear = 1;
  makeSurface(kCilKind2D, 28, 32, 64, 16);
  addCompanion();
  metaEntry = {1024, 4096};  // bits from byte 128, 4096 blocks: 16 fill blocks
  CilClearRequest q = request(kCilClearColour | kCilClearWholeView, 64, 16);
  q.color[0] = 0x01020304u;
  ASSERT_EQ(cilClearRenderTarget(dev.get(), &q), 0u);
  EXPECT_TRUE(q.clearFlags & kCilClearFast);
  EXPECT_TRUE(slice.stateBits & kCilSliceFastClear);
  EXPECT_EQ(slice.fastClearValue[0], 0x01020304u);
  const auto packets = decodeFlush();
  EXPECT_TRUE(csFind<CsRect>(packets).empty());
  const auto fills = csFind<CsBlockFill>(packets);
  ASSERT_EQ(fills.size(), 1u) << csDump(packets);
  EXPECT_EQ(fills[0]->blocks, 16u);
  EXPECT_EQ(fills[0]->value, 0u);
  ASSERT_TRUE(fills[0]->patch) << csDump(packets);
  EXPECT_EQ(fills[0]->patch->type, kCilMetadataRelocation);
  EXPECT_EQ(fills[0]->patch->offset, 128u);
  EXPECT_FALSE(fills[0]->patch->null());
  EXPECT_TRUE(fills[0]->patch->write);
}

// A new companion's metadata is filled with 15, one block per 16 KiB of
// surface, in fills of at most 4095 blocks that follow each other.
TEST_F(ClearStandin, MetadataOfANewCompanionIsFilledInCommandsOfAtMost4095Blocks) {
  struct Case {
    uint32_t blocks;
    std::vector<uint32_t> fills;
  };
  const Case cases[] = {{1, {1}}, {4095, {4095}}, {4096, {4095, 1}}, {9000, {4095, 4095, 810}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    makeSurface(kCilKind2D, 28, 32, 64, 16);
    addCompanion();
    meta.surfaceSize = c.blocks << 14 | 0x3fff;  // a partial block adds none
    ASSERT_EQ(cilClearMetadata(dev.get(), &r), 0u);
    const auto packets = decodeFlush();
    const auto fills = csFind<CsBlockFill>(packets);
    ASSERT_EQ(fills.size(), c.fills.size()) << csDump(packets);
    uint32_t offset = 0;
    for (size_t i = 0; i < fills.size(); ++i) {
      EXPECT_EQ(fills[i]->blocks, c.fills[i]);
      EXPECT_EQ(fills[i]->value, 15u);
      ASSERT_TRUE(fills[i]->patch);
      EXPECT_EQ(fills[i]->patch->type, kCilMetadataRelocation);
      EXPECT_EQ(fills[i]->patch->offset, offset);
      EXPECT_FALSE(fills[i]->patch->null());
      offset += 32 * c.fills[i];
    }
  }
  // Less than one block of surface writes nothing.
  meta.surfaceSize = 0x3fff;
  ASSERT_EQ(cilClearMetadata(dev.get(), &r), 0u);
  const auto none = decodeFlush();
  EXPECT_TRUE(csFind<CsBlockFill>(none).empty()) << csDump(none);
}

// The level address blocks: the packed size (buffers by width only), the
// address of the level's first slice on 256 bytes, and the control word
// with the tile fields and the low byte of the depth class or the stencil
// format.
TEST(ClearAddressBlocks, LevelBlocksPackSizeAddressAndControl) {
  struct Case {
    const char* name;
    bool stencil;
    uint32_t kind, depthClass, format;
    uint32_t size, control;
  };
  const Case cases[] = {
      {"16-bit depth", false, kCilKind2D, 2, 55, 48u << 15 | 64, 0x12345c01u},
      {"24-bit depth", false, kCilKind2D, 4, 45, 48u << 15 | 64, 0x12345c02u},
      {"float depth", false, kCilKind2D, 8, 20, 48u << 15 | 64, 0x12345c00u},
      {"other class keeps the caller's byte", false, kCilKind2D, 6, 20, 48u << 15 | 64, 0x12345c78u},
      {"stencil", true, kCilKind2D, 0, 89, 48u << 15 | 64, 0x12345c59u},
      {"buffer", false, kCilKindBuffer, 2, 55, 0x20000u | (0x10000u & 0x3fff), 0x12345c01u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synctest::BareDevice dev;
    CilResource r{};
    CilSubresource sub{};
    CilSliceLayout slice{};
    CilAllocationRecord rec{};
    rec.gpuAddress = 0x100000;
    r.kind = c.kind;
    r.format = c.format;
    r.flags = uint64_t(c.depthClass) << kCilFlagDepthClassShift;
    r.subresourceCount = 1;
    r.subresources = &sub;
    r.allocations = &rec;
    r.allocationCount = 1;
    sub.paddedWidth = c.kind == kCilKindBuffer ? 0x10000 : 64;
    sub.paddedHeight = 48;
    sub.tileMode = 4;
    sub.tileInfo = 8;
    sub.sliceCount = 1;
    sub.slices = &slice;
    slice.offset = 0x1234;
    const uint32_t base = c.stencil ? 0x2034 : 0x202c;
    const auto words = synctest::emitAt([&](uint32_t** p) {
      return c.stencil ? cilEmitStencilLevelAddress(dev.get(), &r, 0, 0x12345678u, p)
                       : cilEmitDepthLevelAddress(dev.get(), &r, 0, 0x12345678u, p);
    });
    EXPECT_EQ(words, (synctest::Words{0x30000000u | base, c.size, 0x30000000u | (base + 4), 0x101200u,
                                      c.stencil ? 0x30001424u : 0x30001420u, c.control}));
  }
  // A sub-resource the resource lacks writes nothing.
  synctest::BareDevice dev;
  CilResource r{};
  uint32_t status = 0;
  const auto none = synctest::emitAt(
      [&](uint32_t** p) { return cilEmitDepthLevelAddress(dev.get(), &r, 0, 0, p); }, &status);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(status, 0x80000008u);
}

// On one chip family creation clears every level of a new depth surface
// through a whole-view depth draw of the level's size; on the others it
// draws nothing.
class NewDepthSurface : public hwtest::SlotDeviceFixture {};

TEST_F(NewDepthSurface, IsClearedLevelByLevelOnOneChipFamily) {
  for (uint32_t family : {kCilChipFamilyC, kCilChipFamilyB}) {
    SCOPED_TRACE(family);
    HwDevice* d = dev();
    d->clientKind = family;
    cilInitSurfaceCaps(d);
    const CilResourceDesc desc{kCilFlagBindDepth, 0, 5, 1, kCilKind2D, 55};
    const uint32_t size = cilGetResourceRecordSize(d, &desc);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = 2;
    r->kind = kCilKind2D;
    r->width = 64;
    r->height = 48;
    r->depth = 1;
    r->levelCount = 5;
    r->arraySize = 1;
    r->subresourceCount = 5;
    r->flags = kCilFlagBindDepth;
    r->format = 55;
    r->recordSize = size;
    const int before = qmStandinSubmissionCount();
    CilCreateRequest request{};
    request.resource = r;
    ASSERT_EQ(cilCreateResource(d, &request), 0u);
    cmFlush(cm_, 0);
    const auto packets = csDecodeAll(before);
    const auto rects = csFind<CsRect>(packets);
    if (family != kCilChipFamilyC) {
      EXPECT_TRUE(rects.empty()) << csDump(packets);
    } else {
      ASSERT_EQ(rects.size(), 5u) << csDump(packets);
      uint32_t word = 0;
      cilEncodeDepthClearValue(uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift),
                               &word, 1.0f);
      for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rects[i]->kind, CsRectKind::Depth);
        EXPECT_TRUE(rects[i]->wholeView);
        EXPECT_EQ(rects[i]->right, std::max(64u >> i, 1u));
        EXPECT_EQ(rects[i]->bottom, std::max(48u >> i, 1u));
        EXPECT_EQ(r->subresources[i].slices[0].lastClearValue[0], word);
      }
    }
    cilDestroyResource(d, r);
    cmFlush(cm_, 0);
    free(r);
  }
}

}  // namespace
