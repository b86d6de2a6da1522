// The depth clear words: the encoding per depth class and its inverse.
#include "hwlayer/clears.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/engine2d.h"
#include "hwlayer/resource.h"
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
    rec.allocation = newAllocation();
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
  // was submitted.
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    std::vector<CsPacket> out = csDecodeAll(before);
    EXPECT_EQ(csProblems(withoutRectDraws(out)), "") << csDump(out);
    return out;
  }
  // The decoder knows no rectangle draw: its four words come out as unknown
  // words, which are counted and left out here.
  std::vector<CsPacket> withoutRectDraws(const std::vector<CsPacket>& in) {
    std::vector<CsPacket> out;
    rectDraws = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const CsUnknown* u = std::get_if<CsUnknown>(&in[i]);
      if (u && !u->truncated && (u->word & 0xfff00000u) == 0xdc300000u && i + 3 < in.size()) {
        ++rectDraws;
        i += 3;
        continue;
      }
      out.push_back(in[i]);
    }
    return out;
  }
  int rectDraws = 0;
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
    EXPECT_EQ(rectDraws, 1);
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

}  // namespace
