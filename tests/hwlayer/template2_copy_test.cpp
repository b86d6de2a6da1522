// Copies through the second blit template: the element copy's constants and
// 16 x 16 groups, the format-120-to-99 constants, refusals that leave the
// template and the command buffer untouched, a raw copy of 100,000 elements
// that ends exactly at both buffers' ends, and the submitted template with
// its copy mode, fences and relocations.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/resource_bind.h"
#include "template2_fixture.h"

namespace {

using t2test::byteAt;
using t2test::floatAt;
using t2test::half;
using t2test::word;

// A resource of one sub-resource in a record of its own.
struct Surface {
  CilResource r{};
  CilSubresource sub{};
  CilSliceLayout slices[8]{};
  CilAllocationRecord rec{};

  Surface(uint32_t bits, uint32_t width, uint32_t height, uint32_t sliceCount, uint64_t flags) {
    r.usage = 2;
    r.kind = sliceCount > 1 ? kCilKind3D : kCilKind2D;
    r.width = width;
    r.height = height;
    r.depth = sliceCount;
    r.levelCount = r.arraySize = r.subresourceCount = 1;
    r.flags = flags;
    r.format = 28;
    r.bitsPerElement = bits;
    r.subresources = &sub;
    r.allocations = &rec;
    r.allocationCount = 1;
    sub.width = sub.paddedWidth = width;
    sub.height = sub.paddedHeight = height;
    sub.sliceCount = sliceCount;
    sub.pitch = width * bits / 8;
    sub.sliceSize = sub.pitch * height;
    sub.sliceStride = sub.sliceSize;
    sub.slices = slices;
    sub.tileMode = 4;
    for (uint32_t i = 0; i < sliceCount && i < 8; ++i) slices[i].offset = 0x1000 + i * sub.sliceSize;
    rec.size = uint64_t(sub.sliceSize) * sliceCount + 0x1000;
  }
  // A buffer of `bytes`; an element buffer of `rows`-byte elements when rows
  // is given.
  static Surface buffer(uint32_t bytes, uint32_t rows, bool tiledElements) {
    Surface s(8, bytes, 1, 1, 0);
    s.r.kind = kCilKindBuffer;
    s.r.bufferRows = rows;
    if (tiledElements) s.r.flags |= kCilFlagTiled | kCilFlagBufferRows;
    s.slices[0].offset = 0;
    s.rec.size = bytes;
    return s;
  }
};

CilBlitRequest wholeCopy(Surface& s, Surface& d) {
  CilBlitRequest q{};
  q.source = &s.r;
  q.dest = &d.r;
  q.subresourceCount = 1;
  q.sourceBox = {0, 0, int32_t(s.sub.width), int32_t(s.sub.height), 0, int32_t(s.sub.sliceCount)};
  q.destBox = {0, 0, int32_t(d.sub.width), int32_t(d.sub.height), 0, int32_t(d.sub.sliceCount)};
  return q;
}

std::vector<uint32_t> freshTemplate() {
  std::vector<uint32_t> t(200);
  t2test::fillTemplate(t.data(), t2test::kAdapter);
  return t;
}
uint8_t* bytes(std::vector<uint32_t>& t) { return reinterpret_cast<uint8_t*>(t.data()); }

constexpr uint32_t kTileWord = 0x4000;

// A 20 x 20 level of four slices in 16 x 16 groups: two groups in x and two
// in y, one layer of groups per slice; the constants follow the layout side.
TEST(SecondTemplateDescriptor, ElementCopyOf20By20LevelIn16By16Groups) {
  struct Case {
    uint32_t bits, code;
    float log2Bytes;
  } cases[] = {{32, 42, 2}, {64, 17, 3}, {128, 3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Surface s(c.bits, 20, 20, 4, kCilFlagTiled);
    Surface d(c.bits, 20, 20, 4, kCilFlagTiled | kCilFlagTiled3D);
    d.r.sampleShift = 1;
    d.slices[0].stateBits = 2 << kCilSlicePackingShift;
    std::vector<uint32_t> t = freshTemplate();
    bytes(t)[676] |= 1;  // kept, and handed back
    CilBlitRequest q = wholeCopy(s, d);
    const CilCopyDescriptorResult r =
        cilFillCopyDescriptor(&q, bytes(t), nullptr, 8, 4, kTileWord);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.value, 1u);
    EXPECT_EQ(word(t.data(), 748), 2u);
    EXPECT_EQ(word(t.data(), 752), 2u);
    EXPECT_EQ(word(t.data(), 756), 4u);
    EXPECT_EQ(byteAt(t.data(), 676), ((16u * 16 - 1) >> 5) * 2 + 2 + 1);
    EXPECT_EQ(half(t.data(), 686) >> 5, 16u);
    EXPECT_EQ((word(t.data(), 684) >> 10) & 0x7ff, 16u);
    EXPECT_EQ(word(t.data(), 684) & 0x3ff, 8u);
    // Surfaces: the element code, padded sizes, the destination's slice stride.
    EXPECT_EQ(byteAt(t.data(), 363), c.code);
    EXPECT_EQ(byteAt(t.data(), 584), c.code);
    EXPECT_EQ(half(t.data(), 364), 20u);
    EXPECT_EQ(half(t.data(), 366), 20u);
    EXPECT_EQ((word(t.data(), 368) >> 15) & 15, 3u);
    EXPECT_EQ(word(t.data(), 612), d.sub.sliceStride >> 2);
    EXPECT_EQ(word(t.data(), 360) & 0xffffff, (0x1000u) >> 8);
    // The program's constants.
    const float want[][2] = {{56, 20}, {60, 20},  {64, 4},   {68, c.log2Bytes}, {72, 14},
                             {76, 8},  {80, 2},   {84, 1},   {88, 5},           {92, 5},
                             {96, 3},  {100, 2},  {108, 0},  {112, 1},          {120, 3},
                             {124, 5}, {128, 15}, {132, 0}};
    for (const auto& w : want) EXPECT_EQ(floatAt(t.data(), uint32_t(w[0])), w[1]) << w[0];
  }
}

TEST(SecondTemplateDescriptor, TwoPlaneToPackedConstants) {
  Surface s(8, 64, 32, 1, 0);
  s.r.format = 120;
  Surface d(16, 64, 32, 1, kCilFlagTiled);
  d.r.format = 99;
  std::vector<uint32_t> t = freshTemplate();
  CilBlitRequest q = wholeCopy(s, d);
  q.destBox = {8, 4, 40, 20, 0, 1};
  ASSERT_EQ(cilFillCopyDescriptor(&q, bytes(t), nullptr, 8, 8, kTileWord).status, 0);
  const uint32_t ints[][2] = {{56, 64}, {60, 32}, {64, 32}, {68, 16},
                              {72, 32}, {76, 16}, {80, 8},  {84, 4}};
  for (const auto& w : ints) EXPECT_EQ(word(t.data(), w[0]), w[1]) << w[0];
  const float floats[][2] = {{88, 0.5f}, {92, 0.5f}, {96, 2}, {100, 2}, {104, 1.0f / 64}, {116, 2.0f / 32}};
  for (const auto& w : floats) EXPECT_EQ(floatAt(t.data(), uint32_t(w[0])), w[1]) << w[0];
  EXPECT_EQ(byteAt(t.data(), 584), 50u);
  EXPECT_EQ(byteAt(t.data(), 363) & 0x7f, 120u);
  EXPECT_EQ(half(t.data(), 366), 48u);  // luma and chroma rows of an untiled source
  EXPECT_EQ(byteAt(t.data(), 370) & 8, 8u);
  EXPECT_EQ(word(t.data(), 748), 4u);
  EXPECT_EQ(word(t.data(), 752), 4u);
  EXPECT_EQ((byteAt(t.data(), 692) >> 4) & 7, 5u);
}

// ---- copies written into a command buffer of the stand-in ----

class SecondTemplateCopy : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    t2test::setUpTemplate(dev.get());
  }
  // The submission of what was written since the last flush; none when
  // nothing was.
  bool flushed(QmStandinSubmission* out) {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return false;
    *out = submission(before);
    EXPECT_EQ(out->reason, uint32_t(QM_STANDIN_ACCEPTED));
    return true;
  }
  // The patch on the template word at `byte` of the copy starting at dword
  // `start`.
  static const PatchLocation* patchAt(const QmStandinSubmission& s, uint32_t start, uint32_t byte) {
    for (uint32_t i = 0; i < s.patchCount; ++i)
      if (s.patches[i].byteOffset == start * 4 + byte) return &s.patches[i];
    return nullptr;
  }
  void placeIn(Surface& s) { s.rec.allocation = newAllocation(); }
};

// Refused copies write nothing: not into the template copy, not into the
// command buffer, and no fence is raised.
TEST_F(SecondTemplateCopy, RefusalsComeBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    uint32_t sourceBits, sourceWidth, destWidth, rows;
    bool raw;
  } cases[] = {
      {"48-bit elements", 48, 20, 20, 0, false},
      {"16-bit elements", 16, 20, 20, 0, false},
      {"raw copy between different widths", 8, 4096, 8192, 4, true},
      {"raw copy without an element size", 8, 4096, 4096, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s = c.raw ? Surface::buffer(c.sourceWidth, 0, false) : Surface(c.sourceBits, 20, 20, 4, kCilFlagTiled);
    Surface d = c.raw ? Surface::buffer(c.destWidth, c.rows, true)
                      : Surface(c.sourceBits, 20, 20, 4, kCilFlagTiled | kCilFlagTiled3D);
    placeIn(s);
    placeIn(d);
    CilBlitRequest q = wholeCopy(s, d);
    if (c.raw) q.drawFlags = kCilBlitDrawWholeBuffer;
    std::vector<uint32_t> t = freshTemplate();
    const std::vector<uint32_t> before = t;
    EXPECT_EQ(cilFillCopyDescriptor(&q, bytes(t), nullptr, 8, 8, kTileWord).status,
              int32_t(0x80000008u));
    EXPECT_EQ(t, before);

    const CilEngineFences fences = dev->fences;
    EXPECT_EQ(cilCopyByTemplate2(dev.get(), &q, nullptr), int32_t(0x80000008u));
    EXPECT_EQ(memcmp(&fences, &dev->fences, sizeof fences), 0);
    QmStandinSubmission sub{};
    EXPECT_FALSE(flushed(&sub));
  }
}

// 100,000 elements of 4 bytes run in passes whose counts add up to exactly
// 100,000; each pass starts where the one before ended, and the last ends at
// both buffers' last byte.
TEST_F(SecondTemplateCopy, RawCopyOf100000ElementsCopiesExactly) {
  constexpr uint32_t kElements = 100000, kStride = 4, kBytes = kElements * kStride;
  Surface s = Surface::buffer(kBytes, 0, false);
  Surface d = Surface::buffer(kBytes, kStride, true);
  placeIn(s);
  placeIn(d);
  CilBlitRequest q = wholeCopy(s, d);
  q.drawFlags = kCilBlitDrawWholeBuffer;
  ASSERT_EQ(cilCopyByTemplate2(dev.get(), &q, nullptr), 0);
  QmStandinSubmission sub{};
  ASSERT_TRUE(flushed(&sub));
  const std::vector<uint32_t> starts = t2test::templateStarts(sub);
  ASSERT_EQ(starts.size(), 2u);
  uint64_t copied = 0;
  for (uint32_t start : starts) {
    const uint32_t* t = sub.dwords + start;
    const uint32_t count = word(t, 748);
    EXPECT_LE(count, 65535u);
    EXPECT_EQ(word(t, 56), count);
    EXPECT_EQ(word(t, 612) & 0x3fffffff, count);
    EXPECT_EQ(word(t, 752), 1u);
    EXPECT_EQ(word(t, 756), 1u);
    const PatchLocation* from = patchAt(sub, start, 360);
    const PatchLocation* to = patchAt(sub, start, 600);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(from->offset, copied * kStride);
    EXPECT_EQ(to->offset, copied * kStride);
    // The address fields carry the same start; the source size field what is
    // left of the source.
    EXPECT_EQ(word(t, 360) & 0xffffff, uint32_t(copied * kStride >> 8));
    EXPECT_EQ(uint64_t(half(t, 366)) << 15 | half(t, 364), (kBytes - copied * kStride) >> 2);
    copied += count;
  }
  EXPECT_EQ(copied, kElements);
}

// A tiled source into a three-dimensionally tiled destination: the copy
// mode of adapter word 3, the 3D engine's fence and the sync fence written
// into the template, the source range and both addresses relocated; the
// packets before the template decode.
TEST_F(SecondTemplateCopy, SubmittedTemplateCarriesModeFencesAndRelocations) {
  Surface s(32, 20, 20, 4, kCilFlagTiled);
  Surface d(32, 20, 20, 4, kCilFlagTiled | kCilFlagTiled3D);
  placeIn(s);
  placeIn(d);
  CilBlitRequest q = wholeCopy(s, d);
  const uint64_t engine1 = dev->fences.last[1];
  ASSERT_EQ(cilCopyByTemplate2(dev.get(), &q, nullptr), 0);
  EXPECT_EQ(dev->fences.last[1], engine1 + 1);
  EXPECT_EQ(dev->hw.copySync.value, dev->fences.last[dev->hw.copySync.engine]);
  QmStandinSubmission sub{};
  ASSERT_TRUE(flushed(&sub));
  const std::vector<uint32_t> starts = t2test::templateStarts(sub);
  ASSERT_EQ(starts.size(), 1u);
  const uint32_t* t = sub.dwords + starts[0];

  EXPECT_EQ(word(t, 700), t2test::kAdapter[3]);
  EXPECT_EQ(word(t, 668) & 0x000fe000, 0x10000u & 0x000fe000);
  EXPECT_EQ(half(t, 670), 1u);
  EXPECT_EQ((word(t, 676) >> 8) & 0x7ff, 1u);
  EXPECT_EQ(byteAt(t, 679), 0u);
  EXPECT_EQ(byteAt(t, 678), 64u);
  // The 3D engine's fence and its wait, the sync fence; no wait for it
  // while both copy-wait switches are off.
  EXPECT_NE(word(t, 480), 0u);
  EXPECT_EQ(word(t, 488) >> 28, 7u);
  EXPECT_NE(word(t, 760), 0u);
  EXPECT_EQ(word(t, 784), 0u);

  struct Want {
    uint32_t byte, type;
    const Surface* side;
    uint64_t offset;
    bool write;
  } wants[] = {{360, 64, &s, 0x1000, false},
               {600, 65, &d, 0x1000, true},
               {528, 66, &s, 0, false},
               {532, 67, &s, s.rec.size + 255, false}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.byte);
    const PatchLocation* p = patchAt(sub, starts[0], w.byte);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, w.type);
    EXPECT_EQ(p->offset, w.offset);
    ASSERT_LT(p->allocationIndex, sub.allocationCount);
    EXPECT_EQ(sub.allocations[p->allocationIndex].handle, mmGetAllocationHandle(w.side->rec.allocation));
    EXPECT_EQ(sub.allocations[p->allocationIndex].flags & 1, w.write ? 1u : 0u);
  }

  const std::vector<CsPacket> packets = csDecode(sub, 0);
  size_t before = 0;
  for (const CsPacket& p : packets) {
    if (csHead(p).pos >= starts[0]) break;
    EXPECT_FALSE(std::holds_alternative<CsUnknown>(p) || std::holds_alternative<CsMalformed>(p))
        << csDescribe(p);
    ++before;
  }
  EXPECT_GT(before, 0u);  // the drain and the flushes ahead of the template
}


// The region copy writes the pair at the caller's cursor; the resource copy
// sends a whole level into three-dimensional tiling through the second
// template too, resolving both sides first and setting the access state.
int32_t noResolve(HwDevice*, CilResource*, uint32_t, uint32_t**) { return 0; }

TEST_F(SecondTemplateCopy, RegionAndResourceCopiesIntoThreeDimensionalTiling) {
  dev->options.Q7GDW_Enable3DTiling = 1;
  Surface s(32, 20, 20, 4, kCilFlagTiled);
  Surface d(32, 20, 20, 4, kCilFlagTiled | kCilFlagTiled3D);
  placeIn(s);
  placeIn(d);
  CilBlitRequest q = wholeCopy(s, d);
  int32_t status = -1;
  const synctest::Words words = run([&](uint32_t** p) { status = cilCopySubresourceRegion(dev.get(), &q, p); });
  ASSERT_EQ(status, 0);
  size_t atCursor = 0;
  for (size_t i = 0; i + 2 < words.size(); ++i)
    atCursor += words[i] == 0x30000410 && words[i + 1] == 0xffffffff && words[i + 2] == 0x3001044c;
  EXPECT_EQ(atCursor, 1u);

  CilResolveHook saved = gCilResolveHook;
  gCilResolveHook = noResolve;
  status = cilCopyResource(dev.get(), &q);
  gCilResolveHook = saved;
  ASSERT_EQ(status, 0);
  QmStandinSubmission sub{};
  ASSERT_TRUE(flushed(&sub));
  EXPECT_EQ(t2test::templateStarts(sub).size(), 2u);
  EXPECT_EQ((d.sub.stateBits & kCilSubContentsMask) >> kCilSubContentsShift, 2u);
}

}  // namespace
