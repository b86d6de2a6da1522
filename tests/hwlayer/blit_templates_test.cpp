// The blit register templates: their initialisation through the adapter
// escapes, the staging of a template blit (view formats, depth and slice
// bits, shadows) and the template blit as the stand-in receives it.
#include "hwlayer/blit_templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fence_fixture.h"
#include "slot_fixture.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/formats.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"

namespace {

uint32_t blitAdapterWord(uint32_t k) { return 0xB1700000u | k << 8; }
// The prefix differs from that of the blit words, so a template fed from the wrong adapter block
// is caught. Entry 2 is 0xC0900200.
uint32_t copyAdapterWord(uint32_t k) { return 0xC0900000u | k << 8; }
// Takes a byte offset and must get a multiple of four: byte 1220 is dword 305.
uint32_t at(const uint32_t* t, uint32_t byte) { return t[byte / 4]; }

// One sub-resource with one slice in a stand-in allocation.
struct Surface {
  CilResource r{};
  CilSubresource sub{};
  CilSliceLayout slices[4]{};
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  CilBindingMasks masks{};

  void make(__SvcAllocation* a, uint32_t format, uint32_t bits, uint64_t flags) {
    r.kind = kCilKind2D;
    r.format = format;
    r.bitsPerElement = bits;
    r.flags = flags;
    r.width = r.height = 16;
    r.depth = r.levelCount = r.arraySize = r.subresourceCount = 1;
    r.usage = 2;
    r.subresources = &sub;
    rec.allocation = a;
    rec.size = 0x4000;
    r.allocations = &rec;
    r.allocationCount = 1;
    r.bindingBlock = &fences;
    fences.masks = &masks;
    sub.width = sub.height = sub.paddedWidth = sub.paddedHeight = 16;
    sub.pitch = 16 * bits / 8;
    sub.sliceCount = 4;
    sub.slices = slices;
    // Four slices of 0x1000 fill the 0x4000 bytes given as the allocation's size.
    for (uint32_t k = 0; k < 4; ++k) slices[k].offset = 0x1000 * k;
  }
};

class BlitTemplateStandin : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    HwDevice* d = dev.get();
    // Also fills the device's adapter block, which blits still read after the loop below has
    // replaced the template's own words.
    ASSERT_EQ(cilInitBlitTemplate(d), 0);
    // A template whose words tell where they are, so that the copy is found
    // in the command stream and the patched words stand out.
    for (uint32_t i = 0; i < kCilBlitTemplateBytes / 4; ++i) d->hw.blitTemplate[i] = 0xA5000000u | i;
    src.make(newAllocation(), 28, 32, kCilFlagTiled);
    dst.make(newAllocation(), 28, 32, kCilFlagTiled);
  }
  CilBlitRequest request() {
    CilBlitRequest q{};
    q.source = &src.r;
    q.dest = &dst.r;
    q.subresourceCount = 1;
    q.sourceBox = q.destBox = {0, 0, 16, 16, 0, 1};
    return q;
  }
  // The template copy among the words, or null.
  static const uint32_t* findTemplate(const synctest::Words& w) {
    // The bound keeps the whole template inside the stream, and a shorter stream gives null. Two
    // words are compared, so the search relies on a blit leaving dwords 0 and 1 unpatched.
    for (size_t i = 0; i + kCilBlitTemplateBytes / 4 <= w.size(); ++i)
      if (w[i] == 0xA5000000u && w[i + 1] == 0xA5000001u) return &w[i];
    return nullptr;
  }
  // The template copy of a blit written at a cursor; the byte offset of its
  // first word from the command base in `base`.
  synctest::Words blitAt(CilBlitRequest q, int32_t* status, const uint32_t** t, uint32_t* base) {
    // The stream goes into the member because `*t` points into it; the next call replaces it and
    // makes an earlier pointer stale.
    words = run([&](uint32_t** p) { *status = cilBltByTemplate(dev.get(), &q, p); });
    *t = findTemplate(words);
    // Left untouched when no template is found, so callers check `t` before they rely on `base`.
    if (*t) *base = firstByte + uint32_t(*t - words.data()) * 4;
    return words;
  }
  // The patch recorded on the template's byte `byte`, if any.
  const PatchLocation* patchAt(uint32_t base, uint32_t byte) const {
    // Patches count from the command base, so the template's own base is added. Null means that
    // nothing was recorded on that word.
    for (const PatchLocation& p : patches)
      if (p.byteOffset == base + byte) return &p;
    return nullptr;
  }

  Surface src, dst;
  synctest::Words words;
};

}  // namespace

// ---- the adapter escapes ------------------------------------------------------------

TEST_F(BlitTemplateStandin, TheSecondTemplateHoldsItsTableAndZeroElsewhere) {
  HwDevice* d = dev.get();
  ASSERT_EQ(cilInitBlitTemplate2(d), 0);
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(d->hw.copyAdapterInfo[k], copyAdapterWord(k));
  struct Case {
    uint32_t byte, value;
  };
  // Offsets are in bytes. One adapter word can be needed in several places: entry 0 is expected at
  // 12, 516 and 724.
  const Case cases[] = {
      {0, 0x30000410},   {4, 0xffffffff},         {12, copyAdapterWord(0)}, {52, 0xc0000040},
      {316, copyAdapterWord(1)}, {380, copyAdapterWord(2)}, {472, 0xd0140000}, {476, 0xef000400},
      {516, copyAdapterWord(0)}, {520, copyAdapterWord(2)}, {524, 0xdaa00000}, {668, 0x00000b00},
      {708, copyAdapterWord(1)}, {716, copyAdapterWord(2)}, {724, copyAdapterWord(0)},
      {744, 0xe0000006}, {792, 0x30000014}, {796, 0x00000001},
      // Words the copies patch start as zero.
      {56, 0}, {360, 0}, {600, 0}, {700, 0}, {748, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(at(d->hw.blitTemplate2, c.byte), c.value) << c.byte;
  const uint32_t* t = d->hw.blitTemplate2;
  // Counting the non-zero words over all 200 catches a stray value at an offset the table above
  // does not sample.
  EXPECT_EQ(std::count_if(t, t + 200, [](uint32_t w) { return w != 0; }), 76);

  // A failing escape is reported and leaves the template as it was.
  std::memset(d->hw.blitTemplate2, 0x77, kCilBlitTemplate2Bytes);
  qmStandinFailNext("qmCIL2Misc", 1);
  EXPECT_LT(cilInitBlitTemplate2(d), 0);
  // Dword 3 takes adapter word 0 on success, so the filler still being there shows that the failed
  // call wrote nothing to it.
  EXPECT_EQ(d->hw.blitTemplate2[3], 0x77777777u);
}

TEST_F(BlitTemplateStandin, TheFirstTemplateTakesTheAdapterBlockAndSetsTheHitTestRecord) {
  HwDevice* d = dev.get();
  for (uint32_t k = 0; k < 33; ++k) EXPECT_EQ(d->hw.blitAdapterInfo[k], blitAdapterWord(k));
  // 7 is neither of the values the option produces, so a record left untouched can be told from a
  // written one.
  CilHitTestRecord hit{7};
  d->hw.hitTestRecord = &hit;
  d->options.Q7GDW_ForceHittestSizeZero = 1;
  ASSERT_EQ(cilInitBlitTemplate(d), 0);
  EXPECT_EQ(hit.hitTestSizeZero, 1u);
  EXPECT_EQ(d->hw.blitTemplate[249], 0x08204A00u);  // byte 996 keeps its low 4 bits
  d->options.Q7GDW_ForceHittestSizeZero = 0;
  // The template is built anew, so 0x20 returns to dword 249 once the option is off; the earlier
  // call leaves no trace.
  ASSERT_EQ(cilInitBlitTemplate(d), 0);
  EXPECT_EQ(hit.hitTestSizeZero, 0u);
  EXPECT_EQ(d->hw.blitTemplate[249], 0x08204A20u);
  // The template takes the stand-in's addresses.
  EXPECT_EQ(d->hw.blitTemplate[11], blitAdapterWord(0));
  EXPECT_EQ(d->hw.blitTemplate[207], blitAdapterWord(3));
  EXPECT_EQ(d->hw.blitTemplate[251], blitAdapterWord(4));
  EXPECT_EQ(d->hw.blitTemplate[299], blitAdapterWord(8));

  // A failing escape does nothing else.
  hit.hitTestSizeZero = 7;
  d->options.Q7GDW_ForceHittestSizeZero = 1;
  // The option is on at this point, so a record written in spite of the failure would read 1 and
  // not 7.
  qmStandinFailNext("qmCIL2Misc", 1);
  EXPECT_LT(cilInitBlitTemplate(d), 0);
  EXPECT_EQ(hit.hitTestSizeZero, 7u);
  // `hit` is a local variable, so the device must not keep its address beyond the test.
  d->hw.hitTestRecord = nullptr;
}

// ---- staging ------------------------------------------------------------------------

TEST_F(BlitTemplateStandin, StagingChoosesTheViewFormats) {
  // Read from the format table instead of being written as constants, so the expectations follow
  // the table.
  const uint32_t base28 = cilFormatInfo(28).copyFormat;
  const uint32_t base29 = cilFormatInfo(29).copyFormat;
  struct Case {
    const char* name;
    uint32_t sf, df, sourceBits;
    uint64_t sourceFlags, destFlags;
    uint8_t blitFlags, drawFlags;
    uint32_t sv, dv;
    bool same;
  };
  constexpr uint64_t BC = kCilFlagBlockCompressed, TL = kCilFlagTypeless;
  // `same` is a verdict on the formats and can hold while the view formats differ: 99 into 99 is
  // viewed as 99 and 49. A typeless 27 takes on the destination's 28, and 67 and 42 both end as
  // 42. In the 64-bit pairs the compressed side is viewed as 11 and the other as 12, whichever way
  // the copy goes.
  const Case cases[] = {
      {"same format: base format", 28, 28, 32, 0, 0, 0, 0, base28, base28, true},
      {"sRGB after a same-format decision", 29, 29, 32, 0, 0, 0, 0, base29 == 29 ? 28 : base29, base29,
       true},
      {"120 into 99", 120, 99, 32, 0, 0, 0, 0, 120, 49, false},
      {"64-bit, only the source compressed", 71, 34, 64, BC, 0, 0, 0, 11, 12, false},
      {"64-bit, only the destination compressed", 34, 71, 64, 0, BC, 0, 0, 12, 11, false},
      {"67 with 42", 67, 42, 32, 0, 0, 0, 0, 42, 42, true},
      {"43 with 67", 43, 67, 32, 0, 0, 0, 0, 42, 42, true},
      {"different formats stay", 28, 87, 32, 0, 0, 0, 0, 28, 87, false},
      {"typeless source takes the destination's", 27, 28, 32, TL, 0, 0, 0, base28, base28, true},
      {"raw copy: the destination takes the source's", 28, 41, 32, 0, 0, kCilBlitRawCopy, 0, base28,
       base28, true},
      {"99 read as 69 with drawFlags bit 0", 99, 28, 32, 0, 0, 0, 1, 69, 28, false},
      {"both 99", 99, 99, 32, 0, 0, 0, 0, 99, 49, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src.r.format = c.sf;
    dst.r.format = c.df;
    src.r.bitsPerElement = c.sourceBits;
    src.r.flags = kCilFlagTiled | c.sourceFlags;
    dst.r.flags = kCilFlagTiled | c.destFlags;
    CilBlitRequest in = request(), out{};
    in.blitFlags = c.blitFlags;
    in.drawFlags = c.drawFlags;
    ASSERT_EQ(cilPrepareStagedBlit(dev.get(), &out, &in), 0);
    EXPECT_EQ(out.sourceViewFormat, c.sv);
    EXPECT_EQ(out.destViewFormat, c.dv);
    // Bit 1 of blitFlags carries the verdict on to the template set-up, where it suppresses the
    // sRGB write.
    EXPECT_EQ((out.blitFlags & 2) != 0, c.same);
    // Tiled sides are used as they are and nothing is copied back.
    EXPECT_EQ(out.source, &src.r);
    EXPECT_EQ(out.dest, &dst.r);
    const int before = qmStandinCallTotal();
    EXPECT_EQ(cilFinishStagedBlit(dev.get(), &out, &in), 0);
    EXPECT_EQ(qmStandinCallTotal(), before);
  }
}

TEST_F(BlitTemplateStandin, StagingSetsTheDepthAndSliceOffsetBits) {
  constexpr uint64_t D = kCilFlagBindDepth, BC = kCilFlagBlockCompressed, P = kCilFlagPacked422;
  struct Case {
    const char* name;
    uint32_t sf, df;
    uint64_t sourceFlags, destFlags;
    uint8_t accessIn, drawFlags;
    uint32_t sourceView, destView;
    bool depth, sliceOffset, same;
  };
  // Depth on either side sets bit 2 of accessFlags, but 55 into 56 from a depth source clears it
  // even though the caller had set it. The slice-offset bit needs both sides compressed or both
  // packed, or drawFlags bit 2; one packed side is not enough. In the depth rows sameness follows
  // the caller's view formats: 5 and 6 count as different although both resources have format 28.
  const Case cases[] = {
      {"depth destination", 28, 28, 0, D, 0, 0, 5, 5, true, false, true},
      {"depth source", 28, 28, D, 0, 0, 0, 5, 6, true, false, false},
      {"neither", 28, 28, 0, 0, 0, 0, 0, 0, false, false, true},
      {"55 into 56 from a depth source clears the bit", 55, 56, D, 0, 4, 0, 0, 0, false, false, false},
      {"55 into 56 from a colour source keeps it", 55, 56, 0, 0, 4, 0, 5, 5, true, false, true},
      {"both block-compressed", 71, 71, BC, BC, 0, 0, 0, 0, false, true, true},
      {"both packed 4:2:2", 68, 68, P, P, 0, 0, 0, 0, false, true, true},
      {"one packed", 68, 28, P, 0, 0, 0, 0, 0, false, false, false},
      {"drawFlags bit 2", 28, 28, 0, 0, 0, 4, 0, 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src.r.format = c.sf;
    dst.r.format = c.df;
    src.r.flags = kCilFlagTiled | c.sourceFlags;
    dst.r.flags = kCilFlagTiled | c.destFlags;
    CilBlitRequest in = request(), out{};
    in.accessFlags = c.accessIn;
    in.drawFlags = c.drawFlags;
    in.sourceViewFormat = c.sourceView;
    in.destViewFormat = c.destView;
    ASSERT_EQ(cilPrepareStagedBlit(dev.get(), &out, &in), 0);
    EXPECT_EQ((out.accessFlags & 4) != 0, c.depth);
    EXPECT_EQ((out.accessFlags & 0x40) != 0, c.sliceOffset);
    EXPECT_EQ((out.blitFlags & 2) != 0, c.same);
    if (c.depth) {  // the caller's view formats are kept
      EXPECT_EQ(out.sourceViewFormat, c.sourceView);
      EXPECT_EQ(out.destViewFormat, c.destView);
    }
  }
}

TEST_F(BlitTemplateStandin, UntiledSidesAreStagedOnlyWhenTheyMustBe) {
  // An untiled 32-bit source the GPU owns and no write-back: nothing is
  // staged, so no shadow is asked for.
  src.r.flags = 0;
  CilBlitRequest in = request(), out{};
  ASSERT_EQ(cilPrepareStagedBlit(dev.get(), &out, &in), 0);
  EXPECT_EQ(out.source, &src.r);
  // Both sides are untiled from here on. With the write-back turned off, the destination too is
  // used directly.
  dst.r.flags = 0;
  src.r.usage = 1;
  in.accessFlags = 0x20;  // noWriteBack
  ASSERT_EQ(cilPrepareStagedBlit(dev.get(), &out, &in), 0);
  EXPECT_EQ(out.source, &src.r);
  EXPECT_EQ(out.dest, &dst.r);
  // Still null after both calls, so neither of them created a shadow along the way.
  EXPECT_EQ(src.r.shadow, nullptr);
  EXPECT_EQ(dst.r.shadow, nullptr);
}

// ---- the template blit --------------------------------------------------------------

TEST_F(BlitTemplateStandin, TheModeWordFollowsTheRequest) {
  constexpr uint64_t SN = kCilFlagSnorm, UN = kCilFlagUnorm;
  struct Case {
    const char* name;
    uint32_t sf, df;
    uint64_t sourceFlags, destFlags;
    uint8_t blitFlags, accessFlags, drawFlags, stagingFlags;
    uint16_t drawHalf;  // the draw parameters' halfword at request byte 124
    int32_t word;       // -1: the mode word is 0
  };
  // The rows also pin down which condition wins. blitFlags 0x80 selects word 14, but 12 once
  // accessFlags has 4 as well. blitFlags 4 selects 19, yet with bit 1 added it falls back to the
  // plain 11. drawFlags 0x80 leaves 11 alone unless a staging bit is set, and then the source
  // format picks among the variants.
  const Case cases[] = {
      {"forceDraw", 28, 28, 0, 0, 0, 4, 0x20, 0, 0, 24},
      {"planes, bit 0 of the halfword", 28, 28, 0, 0, 0, 0, 2, 0, 1, 17},
      {"planes, bit 1 of the halfword", 28, 28, 0, 0, 0, 0, 2, 0, 2, 18},
      {"planes, neither bit", 28, 28, 0, 0, 0, 0, 2, 0, 0, -1},
      {"drawFlags bit 0", 28, 28, 0, 0, 0, 4, 1, 0, 0, 16},
      {"depth destination", 28, 28, 0, 0, 0x80, 4, 0, 0, 0, 12},
      {"snorm into unorm", 28, 28, SN, UN, 0, 0, 0, 0, 0, 13},
      {"engine variant", 28, 28, 0, 0, 0x80, 0, 0, 0, 0, 14},
      {"source 100", 100, 28, 0, 0, 0, 0, 0, 0, 0, 15},
      {"drawFlags bit 3", 28, 28, 0, 0, 0, 0, 8, 0, 0, 20},
      {"blitFlags 4 without 2", 28, 28, 0, 0, 4, 0, 0, 0, 0, 19},
      {"blitFlags 6", 28, 28, 0, 0, 6, 0, 0, 0, 0, 11},
      {"68 into 28", 68, 28, 0, 0, 0, 0, 0, 0, 0, 21},
      {"99 into 99", 99, 99, 0, 0, 0, 0, 0, 0, 0, 32},
      {"69 into 99", 69, 99, 0, 0, 0, 0, 0, 0, 0, 11},
      {"120 into 99", 120, 99, 0, 0, 0, 0, 0, 0, 0, 31},
      {"120 into 28", 120, 28, 0, 0, 0, 0, 0, 0, 0, 22},
      {"plain", 28, 28, 0, 0, 0, 0, 0, 0, 0, 11},
      {"destination as source, staging bit 1, 112", 112, 28, 0, 0, 0, 0, 0x80, 2, 0, 26},
      {"destination as source, staging bit 1", 28, 28, 0, 0, 0, 0, 0x80, 2, 0, 25},
      {"destination as source, staging bit 0, 99", 99, 28, 0, 0, 0, 0, 0x80, 1, 0, 29},
      {"destination as source, staging bit 0, 120", 120, 28, 0, 0, 0, 0, 0x80, 1, 0, 30},
      {"destination as source, staging bit 0", 28, 28, 0, 0, 0, 0, 0x80, 1, 0, 27},
      {"destination as source without staging bits", 28, 28, 0, 0, 0, 0, 0x80, 0, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src.r.format = c.sf;
    dst.r.format = c.df;
    src.r.flags = kCilFlagTiled | c.sourceFlags;
    dst.r.flags = kCilFlagTiled | c.destFlags;
    CilBlitRequest q = request();
    q.blitFlags = c.blitFlags;
    q.accessFlags = c.accessFlags;
    q.drawFlags = c.drawFlags;
    q.stagingFlags = c.stagingFlags;
    // The draw parameters are raw bytes in the request, so the halfword is copied in instead of
    // being written through a cast pointer.
    std::memcpy(q.drawParameters + 20, &c.drawHalf, 2);
    // Starts as a failure, so a status that was not reported cannot pass for success.
    int32_t status = -1;
    const uint32_t* t = nullptr;
    uint32_t base = 0;
    blitAt(q, &status, &t, &base);
    ASSERT_EQ(status, 0);
    ASSERT_NE(t, nullptr);
    // Word 24, for example, is 0xB1701800. The rows with -1 expect a real zero and not the filler
    // 0xA5000131 that the template holds at this dword.
    EXPECT_EQ(at(t, 1220), c.word < 0 ? 0u : blitAdapterWord(uint32_t(c.word)));
  }
}

TEST_F(BlitTemplateStandin, TheModeFieldFollowsTheRequest) {
  // The field is the seven bits from bit 15 of dword 303. The filler 0xA500012F has none of them
  // set, so `kept` is 0 and the last row checks that the blit puts nothing there.
  const uint32_t kept = (0xA5000000u | 1212 / 4) & (0x7fu << 15);
  struct Case {
    const char* name;
    uint32_t sf;
    uint8_t blitFlags, drawFlags;
    uint32_t field;
  };
  // Values are given in place: 0x10000 is 2 << 15 and 0x28000 is 5 << 15. The source format
  // outranks the flags here: 100 gives 0x10000 despite drawFlags 0x20, and 101 does so despite
  // blitFlags 0x80.
  const Case cases[] = {
      {"forceDraw", 28, 0, 0x20, 0x20000},
      {"forceDraw with source 100", 100, 0, 0x20, 0x10000},
      {"source 101", 101, 0x80, 0, 0x10000},
      {"engine variant", 28, 0x80, 1, 0x18000},
      {"drawFlags bit 0", 28, 0, 1, 0x18000},
      {"drawFlags bit 1", 28, 0, 2, 0x28000},
      {"drawFlags bit 3", 28, 0, 8, 0x20000},
      {"source 69", 69, 0, 0, 0x10000},
      {"source 120", 120, 0, 0, 0x10000},
      {"otherwise the template's", 28, 0, 0, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src.r.format = c.sf;
    CilBlitRequest q = request();
    q.blitFlags = c.blitFlags;
    q.drawFlags = c.drawFlags;
    int32_t status = -1;
    const uint32_t* t = nullptr;
    uint32_t base = 0;
    blitAt(q, &status, &t, &base);
    ASSERT_EQ(status, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(at(t, 1212) & (0x7fu << 15), c.field);
    // The other bits are the template's as the per-blit set-up leaves them.
    HwDevice* d = dev.get();
    // Runs the set-up alone on a copy, so the device's template stays as it is. The result tells
    // what the bits outside the field must be, since the set-up changes some of them too.
    std::vector<uint32_t> setUp(d->hw.blitTemplate, d->hw.blitTemplate + kCilBlitTemplateBytes / 4);
    cilSetupBlitTemplate(d->hw.blitAdapterInfo[0], &q, setUp.data(), d->hw.blitAdapterInfo, d->clientKind);
    EXPECT_EQ(at(t, 1212) & ~(0x7fu << 15), at(setUp.data(), 1212) & ~(0x7fu << 15));
  }
}

TEST_F(BlitTemplateStandin, TheTemplateGetsItsAddressesAndPatchedWords) {
  HwDevice* d = dev.get();
  // Clearing has to come before setting, because the bits to set lie inside the cleared byte:
  // dword 247 starts as 0xA50000F7 and must end as 0xA5000003.
  d->hw.blitOverrideClear = 0xff;
  d->hw.blitOverrideSet = 0x3;
  d->options.Q7GDW_SliceEnableMask = 1;  // one slice of one: none disabled but bits 1-2
  struct Case {
    const char* name;
    uint8_t accessFlags, drawFlags;
    uint32_t sourceSlice, destSlice;
  };
  const Case cases[] = {
      {"colour destination", 0, 0, 2, 3},
      {"depth destination, predicated, slice offset", 4 | 0x10 | 0x40, 0, 2, 1},
      {"two more source planes", 0, 2, 0, 0},
      {"the destination as second source", 0, 0x80, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CilBlitRequest q = request();
    q.accessFlags = c.accessFlags;
    q.drawFlags = c.drawFlags;
    q.sourceSlice = c.sourceSlice;
    q.destSlice = c.destSlice;
    dst.sub.stateBits = kCilSubCompressed;
    // Reset for each case, so the compressed mark checked at the end must come from this blit.
    dst.slices[c.destSlice].stateBits = 0;
    int32_t status = -1;
    const uint32_t* t = nullptr;
    uint32_t base = 0;
    blitAt(q, &status, &t, &base);
    ASSERT_EQ(status, 0);
    ASSERT_NE(t, nullptr);
    const bool depth = c.accessFlags & 4;

    EXPECT_EQ(at(t, 988), ((0xA5000000u | 988 / 4) & ~0xffu) | 3);
    EXPECT_EQ(at(t, 1328) & 7, 6u);
    // The shift comes first, so the bit under test is bit 11 of dword 389.
    EXPECT_EQ((at(t, 1556) >> 8 & 8) != 0, (c.accessFlags & 0x10) != 0);
    EXPECT_EQ(at(t, 0), 0xA5000000u);  // the rest is the template's

    struct Reloc {
      uint32_t byte, type, index, offset;
      bool write;
    };
    // Byte 280 is dword 70, the source address. Its patch carries the slice offset when
    // accessFlags has 0x40: source slice 2 gives 0x2000 in the depth case but 0 in the colour
    // case.
    std::vector<Reloc> expected = {{836, 66, 0, 0, false},
                                   {840, 67, 0, 0x4000 + 255, false},
                                   {280, 62, 0, (c.accessFlags & 0x40) ? 0x1000 * c.sourceSlice : 0, false}};
    if (c.drawFlags & 2) {
      // Further source descriptors follow at steps of 16 bytes: 280, 296, 312.
      expected.push_back({296, 62, 1, 0, false});
      expected.push_back({312, 62, 2, 0, false});
    }
    // The second source is the destination at the slice being written, so slice 2 gives offset
    // 0x2000 in both patches.
    if (c.drawFlags & 0x80) expected.push_back({296, 62, 1, 0x1000 * c.destSlice, false});
    // Byte 1492 is dword 373, the address in the compressed target's fields; byte 1512 is dword
    // 378, the colour target's. One of them gets the patch and the other must have none, which is
    // checked after the loop.
    expected.push_back({depth ? 1492u : 1512u, depth ? 60u : 63u, 0, 0x1000 * c.destSlice, true});
    for (const Reloc& e : expected) {
      SCOPED_TRACE(e.byte);
      const PatchLocation* p = patchAt(base, e.byte);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->type, e.type);
      // The id is the type's first number plus the index within the type, so three source planes
      // get consecutive ids.
      EXPECT_EQ(p->patchId, CilRelocationTypeTable[e.type] + e.index);
      EXPECT_EQ(p->offset, e.offset);
      // Index 0 belongs to the null patches collected below, so a non-zero index means that a real
      // allocation was recorded.
      EXPECT_NE(p->allocationIndex, 0u);
    }
    EXPECT_EQ(patchAt(base, depth ? 1512 : 1492), nullptr);
    // The null patches of the blit's types, on one word past the template.
    std::vector<uint32_t> nullTypes;
    for (const PatchLocation& p : patches)
      if (p.allocationIndex == 0 && p.byteOffset >= base + kCilBlitTemplateBytes) nullTypes.push_back(p.type);
    std::vector<uint32_t> want = {62, 63, 60, 66, 67};
    if (c.drawFlags & 2) want = {62, 62, 62, 63, 60, 66, 67};
    // Order counts as well as content. Two more source planes add two more entries of type 62,
    // while the destination as second source adds none.
    EXPECT_EQ(nullTypes, want);
    // The written slice of a compressed destination is marked compressed.
    EXPECT_TRUE(dst.slices[c.destSlice].stateBits & kCilSliceCompressed);
  }
}

TEST_F(BlitTemplateStandin, AnOwnCommandIsSubmittedWhole) {
  HwDevice* d = dev.get();
  dst.r.flags |= kCilFlagMultisampled;
  // Both bits are set beforehand, so the check can tell that the blit clears kCilSubCurrent0 and
  // keeps kCilSubCurrent1.
  dst.sub.stateBits = kCilSubCurrent0 | kCilSubCurrent1;
  CilBlitRequest q = request();
  const uint32_t kicks = d->hw.drawCount;
  // A null cursor makes the blit take its own command space and submit it, hence the one extra
  // draw counted below.
  ASSERT_EQ(cilBltByTemplate(d, &q, nullptr), 0);
  EXPECT_EQ(d->submitMode, 1u);
  EXPECT_EQ(d->hw.drawCount, kicks + 1);
  EXPECT_EQ(dst.sub.stateBits, kCilSubCurrent1);  // the multisampled contents are new
  const synctest::Words w = flushCommands();
  const uint32_t* t = findTemplate(w);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(at(t, 1220), blitAdapterWord(11));

  // Without command space nothing is written.
  d->commandManager = nullptr;
  // The status is signed, so the unsigned constant has to be cast for the comparison.
  EXPECT_EQ(cilBltByTemplate(d, &q, nullptr), int32_t(0x80000008u));
  EXPECT_EQ(d->submitMode, 1u);
}

TEST_F(BlitTemplateStandin, TheFilledTemplateReachesTheCommandSetUpForTheBlit) {
  HwDevice* d = dev.get();
  // Puts the real words back over the fixture's filler. findTemplate() cannot match after that, so
  // the search below looks for the first three words of the fixed part.
  ASSERT_EQ(cilInitBlitTemplate(d), 0);
  CilBlitRequest q = request();
  q.sourceBox = {2, 4, 10, 12, 0, 1};
  q.destBox = {0, 0, 16, 16, 0, 1};
  q.sourceViewFormat = q.destViewFormat = 28;
  int32_t status = -1;
  words = run([&](uint32_t** p) { status = cilBltByTemplate(d, &q, p); });
  ASSERT_EQ(status, 0);
  const uint32_t* t = nullptr;
  for (size_t i = 0; i + kCilBlitTemplateBytes / 4 <= words.size() && !t; ++i)
    if (words[i] == 0x64040C00u && words[i + 1] == 0x001FFFEDu && words[i + 2] == 0x75BFFFE1u) t = &words[i];
  ASSERT_NE(t, nullptr);
  // The fixed part with the stand-in's addresses, the triangle over the
  // destination and the source's coordinates, a stretching sampler.
  EXPECT_EQ(at(t, 44), blitAdapterWord(0));
  EXPECT_EQ(at(t, 1004), blitAdapterWord(4));
  // Position (0, 0, 0, 1), then 2 / 16 = 0.125 and 4 / 16 = 0.25 over the 16 x 16 source, and no
  // third coordinate.
  const float want[7] = {0, 0, 0, 1, 2.0f / 16, 4.0f / 16, 0};
  for (uint32_t i = 0; i < 7; ++i) {
    float f;
    std::memcpy(&f, t + 22 + i, 4);
    EXPECT_EQ(f, want[i]) << i;
  }
  float v1x;
  std::memcpy(&v1x, t + 29, 4);
  // The triangle's leg is twice the destination's width: 0 + 2 * 16.
  EXPECT_EQ(v1x, 32.0f);
  // Byte 376 is dword 94. An 8 x 8 box drawn to 16 x 16 is a stretch, which gives 0x25 and not the
  // 0x10 of point sampling.
  EXPECT_EQ(at(t, 376) & 0xff, 0x25u);
  EXPECT_EQ(at(t, 1132), 0u | 15u << 16);
  EXPECT_EQ(at(t, 1500), 0x30002428u);
  EXPECT_EQ(at(t, 1508), 0x3000242Cu);
  EXPECT_EQ(at(t, 1572), 0x64441C00u);
  EXPECT_EQ(at(t, 1220), blitAdapterWord(11));
}

// ---- staging through shadows, on resources that creation made -----------------------

namespace {

// The resources go through cilCreateResource instead of being filled in by hand. Tiling is turned
// off so that they come out untiled, the state in which staging has work to do.
class StagedShadows : public hwtest::SlotDeviceFixture {
 protected:
  void SetUp() override {
    SlotDeviceFixture::SetUp();
    // The family and the tiling switch are set before cilInitSurfaceCaps(), so that they are in
    // place when it runs.
    dev()->clientKind = kCilChipFamilyB;
    dev()->hw.noTiling = 1;  // untiled surfaces
    cilInitSurfaceCaps(dev());
  }
  // The resources go first, while the device still exists, and the memory of a record is freed
  // after cilDestroyResource() has used it.
  void TearDown() override {
    for (CilResource* r : records_) {
      cilDestroyResource(dev(), r);
      free(r);
    }
    SlotDeviceFixture::TearDown();
  }
  CilResource* make(uint32_t usage) {
    CilResourceDesc desc{kCilFlagBindShaderResource, 0, 1, 1, kCilKind2D, 28};
    const uint32_t size = cilGetResourceRecordSize(dev(), &desc);
    // Allocated with the size the library asks for, not sizeof(CilResource). calloc leaves the
    // fields that are not set here at zero, including the shadow pointer that the last check
    // expects to be null.
    auto* r = static_cast<CilResource*>(calloc(1, size));
    r->usage = usage;
    r->kind = kCilKind2D;
    r->width = r->height = 16;
    r->depth = r->levelCount = r->arraySize = r->subresourceCount = 1;
    r->flags = desc.flags;
    r->format = 28;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    EXPECT_EQ(cilCreateResource(dev(), &request), kStatusSuccess);
    // A failed EXPECT does not leave the function, so the record is listed and later freed even
    // when creation went wrong.
    records_.push_back(r);
    return r;
  }
  std::vector<CilResource*> records_;
};

}  // namespace

TEST_F(StagedShadows, UntiledSidesAreStagedThroughTheirShadows) {
  CilResource* src = make(2);
  CilResource* dst = make(2);
  // Guards the premise: a tiled destination would be used directly, and the shadow checks below
  // would have nothing to show.
  ASSERT_FALSE(dst->flags & kCilFlagTiled);
  CilBlitRequest in{};
  in.source = src;
  in.dest = dst;
  in.subresourceCount = 1;
  in.sourceBox = in.destBox = {0, 0, 16, 16, 0, 1};
  CilBlitRequest out{};
  ASSERT_EQ(cilPrepareStagedBlit(dev(), &out, &in), 0);
  EXPECT_EQ(out.source, src);  // 32-bit and the GPU's: read as it is
  ASSERT_NE(dst->shadow, nullptr);
  EXPECT_EQ(out.dest, dst->shadow);
  EXPECT_EQ(out.destSubresource, 0u);

  // An untiled source of another element size is read through its shadow.
  CilResource* narrow = make(2);
  // Changed after creation, with the format still 28, so it is the element size that sends this
  // source through a shadow.
  narrow->bitsPerElement = 16;
  in.source = narrow;
  ASSERT_EQ(cilPrepareStagedBlit(dev(), &out, &in), 0);
  ASSERT_NE(narrow->shadow, nullptr);
  EXPECT_EQ(out.source, narrow->shadow);
  in.source = src;

  // With noWriteBack nothing is staged and nothing copied back.
  CilResource* other = make(1);
  in.dest = other;
  in.accessFlags = 0x20;
  ASSERT_EQ(cilPrepareStagedBlit(dev(), &out, &in), 0);
  EXPECT_EQ(out.dest, other);
  EXPECT_EQ(other->shadow, nullptr);
}
