// Access preparation read back from the stand-in's decoded submissions: the
// colour and depth-stencil resolve sequences, what they clear in the slice
// and sub-resource state, and when they write nothing at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/target_slots.h"
#include "hwlayer/views.h"

namespace {

constexpr uint32_t kColourRect = 0xdc30f000u;
constexpr uint32_t kDepthRect = 0xdc30d000u;
constexpr uint32_t kStencilRect = 0xdc30e000u;
constexpr uint64_t kDepthScheme = uint64_t(1) << kCilFlagAccessShift;
constexpr uint32_t kSlotRegs = 0x6400;  // 16 bytes per target slot
constexpr int32_t kContext = 5;

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The registers the resolve sequences write themselves, and which of them
// hold an address (with the relocation type each must carry).
const std::set<uint32_t> kSequenceRegs = {0x14,   0x142c, 0x182c, 0xc00,  0x2428, 0x242c, 0x1c04,
                                          0x2468, 0x1c24, 0x2478, 0x247c, 0x202c, 0x2030, 0x1420,
                                          0x2034, 0x2038, 0x1424, 0x203c, 0x1008, 0x2040};
uint32_t addressType(uint32_t reg) {
  switch (reg) {
    case 0x242c:
    case 0x247c: return 63;
    case 0x2030: return 60;
    case 0x2038: return 61;
    default: return 0;
  }
}

// One line per packet of the sequence: register writes of the registers
// above (an address with its relocation type and offset), the clear
// bracket, the preset block, rectangle draws and the register toggle.
struct Script {
  std::vector<std::string> lines;
  std::vector<std::vector<uint32_t>> rects;  // the four words of each rectangle draw
  std::vector<uint32_t> rectLine;            // the line of each rectangle
  std::vector<CsPacket> rest;                // every packet but the rectangle words
};

bool isRect(uint32_t w) { return (w & 0xfff707ffu) == 0xdc300000u; }

// The clear bracket's opening: its two words, then register 0x14 = 0 (the
// cache flushes write the first word too).
bool opensBracket(const std::vector<CsPacket>& packets, size_t i) {
  auto flush = [&](size_t k, uint32_t word) {
    const CsFlush* f = k < packets.size() ? std::get_if<CsFlush>(&packets[k]) : nullptr;
    return f && f->word == word;
  };
  const CsRegWrite* w = i + 2 < packets.size() ? std::get_if<CsRegWrite>(&packets[i + 2]) : nullptr;
  return flush(i, 0xd2701000u) && flush(i + 1, 0xd2700000u) && w && !w->masked &&
         (w->block * 256 + w->index) * 4 == 0x14 && w->values[0] == 0;
}

Script scriptOf(const std::vector<CsPacket>& packets) {
  Script s;
  for (size_t i = 0; i < packets.size(); ++i) {
    // The rectangle draw's four words, whether one packet or four unknown words.
    const CsHead& h = csHead(packets[i]);
    if (!h.words.empty() && isRect(h.words[0])) {
      std::vector<uint32_t> w(h.words);
      while (w.size() < 4 && i + 1 < packets.size() && std::holds_alternative<CsUnknown>(packets[i + 1])) {
        const CsHead& n = csHead(packets[++i]);
        w.insert(w.end(), n.words.begin(), n.words.end());
      }
      w.resize(4);
      s.rectLine.push_back(uint32_t(s.lines.size()));
      s.lines.push_back("RECT " + hex(w[0]) + " " + hex(w[1]) + " " + hex(w[2]) + " " + hex(w[3]));
      s.rects.push_back(w);
      continue;
    }
    s.rest.push_back(packets[i]);
    if (std::holds_alternative<CsFlush>(packets[i])) {
      if (opensBracket(packets, i)) s.lines.push_back("BRACKET");
    } else if (std::holds_alternative<CsChipImageDump>(packets[i])) {
      s.lines.push_back("TOGGLE " + hex(h.words[0]));
    } else if (const CsRegWrite* w = std::get_if<CsRegWrite>(&packets[i])) {
      const uint32_t reg = (w->block * 256 + w->index) * 4;
      // The metadata companion's target slots: the descriptor (bit 3 the
      // pending clear, bit 2 the packing mode) and the slot's disable.
      for (uint32_t slot : {7u, 27u}) {
        if (reg != kSlotRegs + 16 * slot) continue;
        if (!w->masked && w->values.size() == 4)
          s.lines.push_back("SLOT " + std::to_string(slot) + " b=" + std::to_string(w->values[0] >> 3 & 1) +
                            " c=" + std::to_string(w->values[0] >> 2 & 1));
        else if (w->masked && w->values[0] == 0)
          s.lines.push_back("SLOT " + std::to_string(slot) + " OFF");
      }
      if (!kSequenceRegs.count(reg)) continue;
      if (reg == 0x2040) {
        s.lines.push_back("PRESET");
        continue;
      }
      std::string line = (w->masked ? "M " : "R ") + hex(reg);
      for (size_t k = 0; k < w->values.size(); ++k) {
        line += " " + hex(w->values[k]);
        if (w->masked) line += "/" + hex(w->masks[k]);
        if (w->patches[k])
          line += " [" + std::to_string(w->patches[k]->type) + "@" + std::to_string(w->patches[k]->offset) + "]";
      }
      s.lines.push_back(line);
    }
  }
  return s;
}

// Every address register written carries exactly one relocation of its type
// on a real allocation; nothing else in the stream is a problem.
// (A slot's unbind puts its three null patches on the one word it writes;
// those are the target slots' own and left out here.)
void expectAddressesRelocated(const Script& s) {
  std::vector<CsPacket> checked;
  for (const CsPacket& p : s.rest) {
    const CsStrayPatch* x = std::get_if<CsStrayPatch>(&p);
    if (x && x->patch.null() && x->patch.type >= 48 && x->patch.type <= 50) continue;
    checked.push_back(p);
  }
  EXPECT_EQ(csProblems(checked), "") << csDump(s.rest);
  for (const CsRegWrite* w : csFind<CsRegWrite>(s.rest)) {
    const uint32_t type = addressType((w->block * 256 + w->index) * 4);
    if (!type) continue;
    ASSERT_EQ(w->values.size(), 1u);
    ASSERT_TRUE(w->patches[0].has_value()) << csDescribe(CsPacket(*w));
    EXPECT_EQ(w->patches[0]->type, type);
    EXPECT_FALSE(w->patches[0]->null());
    EXPECT_TRUE(w->patches[0]->write);
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Hand-made surfaces on stand-in allocations: `subs` sub-resources of
// `slices` slices each.
struct Surface {
  CilResource r{};
  std::vector<CilSubresource> subs;
  std::vector<std::vector<CilSliceLayout>> slices;
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  CilBindingMasks masks{};
  CilMsaaBlock msaa{};
  CilResourcePair planes{};

  void make(__SvcAllocation* allocation, uint32_t kind, uint32_t nsubs, uint32_t nslices,
            uint32_t width = 64, uint32_t height = 32) {
    r.kind = kind;
    r.format = 28;
    r.bitsPerElement = 32;
    r.width = width;
    r.height = height;
    r.depth = kind == kCilKind3D ? nslices : 1;
    r.levelCount = 1;
    r.arraySize = nsubs;
    r.subresourceCount = nsubs;
    r.usage = 2;
    r.flags2 = kCilFlag2StateWritten;
    subs.assign(nsubs, CilSubresource{});
    slices.assign(nsubs, std::vector<CilSliceLayout>(nslices));
    const uint32_t sliceBytes = width * height * 4;
    for (uint32_t i = 0; i < nsubs; ++i) {
      CilSubresource& s = subs[i];
      s.width = s.paddedWidth = width;
      s.height = s.paddedHeight = height;
      s.pitch = width * 4;
      s.sliceCount = nslices;
      s.slices = slices[i].data();
      for (uint32_t k = 0; k < nslices; ++k) {
        slices[i][k].slice = k;
        slices[i][k].offset = (i * nslices + k) * sliceBytes;
      }
    }
    r.subresources = subs.data();
    rec.allocation = allocation;
    rec.size = uint64_t(sliceBytes) * nsubs * nslices;
    r.allocations = &rec;
    r.allocationCount = 1;
    r.bindingBlock = &fences;
    fences.masks = &masks;
  }
  // A metadata companion with one binding row for the device's context.
  CilSurfaceMeta meta{};
  CilAllocationRecord metaRecord{};
  uint32_t rowSlots[1] = {0xffff};
  int32_t rowOwners[1] = {kContext};
  void addCompanion(__SvcAllocation* allocation) {
    metaRecord.allocation = allocation;
    meta.layout = &metaRecord;
    meta.rowCount = 1;
    meta.slotsPerRow = 1;
    meta.rowOwners = rowOwners;
    meta.rowSlots = rowSlots;
    r.meta = &meta;
  }
  CilSliceLayout& slice(uint32_t sub, uint32_t k = 0) { return slices[sub][k]; }
  void pend(uint32_t sub, uint32_t k, uint32_t value) {
    slice(sub, k).stateBits |= kCilSliceFastClear;
    for (uint32_t& v : slice(sub, k).fastClearValue) v = value;
  }
};

class Access : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    cilInitSurfaceCaps(dev.get());
    dev->hw.resolveEnable = 1;
    dev->hw.dwordsAvailable = 8192;
    dev->serial = kContext;
  }
  // The packets of the submissions since the last call, none when nothing
  // was submitted.
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    if (qmStandinSubmissionCount() == before) return {};
    return csDecodeAll(before);
  }
};

// ---- the colour sequence ----

TEST_F(Access, FastClearedSlicesAreWrittenOutOnceThenNotAgain) {
  Surface s;
  s.make(newAllocation(), kCilKind2D, 3, 1);
  dev->registerToggle.allocation = newAllocation();
  dev->toggleEmitted = 1;
  const uint32_t values[3] = {0x11111111u, 0x22222222u, 0x33333333u};
  for (uint32_t i = 0; i < 3; ++i) s.pend(i, 0, values[i]);
  s.slice(1).stateBits |= kCilSliceCompressed;  // sub-resource 1 also decompresses

  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &s.r, i, 0, nullptr), 0);
  const Script sc = scriptOf(decodeFlush());
  expectAddressesRelocated(sc);

  // One command per sub-resource, the toggle only in the first; the
  // control word of render target 0 takes the fast bit (14), the
  // compressed bit (15) and bit 16.
  const uint32_t control = s.subs[0].tileMode << 8 | 28;  // the view's control value
  const uint32_t size = 64 | 32u << 15;
  std::vector<std::string> expect = {"TOGGLE 0xe14011e0", "TOGGLE 0xe14011e1"};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t offset = i * 64 * 32 * 4;
    const uint32_t ctl = control | 1u << 14 | (i == 1 ? 1u << 15 : 0) | 1u << 16;
    const std::string v = hex(values[i]);
    for (const std::string& line :
         {std::string("BRACKET"), std::string("R 0x14 0x0"), std::string("R 0x142c 0x0"),
          std::string("R 0x182c 0x0"), std::string("R 0xc00 0x0"), std::string("PRESET"),
          "R 0x2428 " + hex(size), "R 0x242c " + hex(offset & ~0xffu) + " [63@" + std::to_string(offset) + "]",
          "R 0x1c04 " + hex(ctl), "R 0x2468 " + v + " " + v + " " + v + " " + v,
          "RECT " + hex(kColourRect) + " 0x0 0x0 " + hex(64 | 32u << 16), std::string("R 0x14 0x1")})
      expect.push_back(line);
  }
  EXPECT_EQ(joined(sc.lines), joined(expect));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(s.slice(i).stateBits, 0) << i;

  // Read again: nothing pending, nothing written.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &s.r, i, 0, nullptr), 0);
  EXPECT_TRUE(decodeFlush().empty());
}

// Three-dimensional slices are covered per sub-resource; a sub-resource of
// 300 slices goes out in commands of (command space - 338) / 17 slices, each
// command its own bracket with render target 0 on its first slice.
TEST_F(Access, ManySlicesAreSplitIntoCommandsThatFit) {
  Surface s;
  s.make(newAllocation(), kCilKind3D, 1, 300, 16, 16);
  s.subs[0].stateBits |= kCilSubCovered;
  for (uint32_t k = 0; k < 300; ++k) s.pend(0, k, k);
  dev->hw.dwordsAvailable = 338 + 17 * 64;
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &s.r, 0, 0, nullptr), 0);
  const Script sc = scriptOf(decodeFlush());
  expectAddressesRelocated(sc);

  std::vector<uint32_t> perCommand;
  std::vector<uint32_t> addressOffsets;
  for (const std::string& l : sc.lines) {
    if (l == "BRACKET") perCommand.push_back(0);
    else if (l.rfind("RECT", 0) == 0) ++perCommand.back();
    else if (l.rfind("R 0x242c", 0) == 0)
      addressOffsets.push_back(uint32_t(std::stoul(l.substr(l.find('@') + 1))));
  }
  EXPECT_EQ(perCommand, (std::vector<uint32_t>{64, 64, 64, 64, 44}));
  const uint32_t sliceBytes = 16 * 16 * 4;
  EXPECT_EQ(addressOffsets,
            (std::vector<uint32_t>{0, 64 * sliceBytes, 128 * sliceBytes, 192 * sliceBytes, 256 * sliceBytes}));
  // The rectangles count the slices of their command's view.
  ASSERT_EQ(sc.rects.size(), 300u);
  EXPECT_EQ(sc.rects[63][1], 63u);
  EXPECT_EQ(sc.rects[64][1], 0u);
  EXPECT_EQ(sc.rects[299][1], 43u);
  for (uint32_t k = 0; k < 300; ++k) ASSERT_EQ(s.slice(0, k).stateBits, 0) << k;
}

// A read of a multisampled surface resolves it into the single-sample twin
// once: the sub-resource is current for reads afterwards, its slice bits
// stay for the multisampled surface's own later use, until a write clears
// the current bit.
TEST_F(Access, AMultisampledReadResolvesIntoItsTwinOnce) {
  Surface ms, twin;
  ms.make(newAllocation(), kCilKind2D, 1, 1);
  twin.make(newAllocation(), kCilKind2D, 1, 1);
  ms.r.flags |= kCilFlagMultisampled;
  ms.r.sampleShift = 2;
  ms.r.msaaBlock = &ms.msaa;
  ms.msaa.twin = &twin.r;
  ms.pend(0, 0, 0xabcdef01u);

  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &ms.r, 0, 0, nullptr), 0);
  auto packets = decodeFlush();
  const Script sc = scriptOf(packets);
  expectAddressesRelocated(sc);
  const uint32_t ctl = 28u | 1u << 14 | 1u << 16;
  const std::string v = hex(0xabcdef01u);
  const std::vector<std::string> expect = {
      "BRACKET", "R 0x14 0x0", "R 0x142c 0x0", "R 0x182c 0x0", "R 0xc00 " + hex(2u << 9), "PRESET",
      "R 0x2428 " + hex(64 | 32u << 15), "R 0x242c 0x0 [63@0]", "R 0x1c04 " + hex(ctl),
      "R 0x2468 " + v + " " + v + " " + v + " " + v, "R 0x1c24 0x1c", "R 0x2478 " + hex(64 | 32u << 15),
      "R 0x247c 0x0 [63@0]", "RECT " + hex(kColourRect | 0x80000) + " 0x0 0x0 " + hex(64 | 32u << 16),
      "R 0x14 0x1"};
  EXPECT_EQ(joined(sc.lines), joined(expect));
  // The twin's address is the one relocated against the twin's allocation.
  std::vector<uint32_t> handles;
  for (const CsRegWrite* w : csFind<CsRegWrite>(sc.rest))
    if (addressType((w->block * 256 + w->index) * 4)) handles.push_back(w->patches[0]->handle);
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_NE(handles[0], handles[1]);
  EXPECT_EQ(handles[1], twin.rec.allocation->kernelHandle);
  EXPECT_NE(ms.subs[0].stateBits & kCilSubCurrent0, 0);
  EXPECT_EQ(ms.slice(0).stateBits, kCilSliceFastClear);

  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &ms.r, 0, 0, nullptr), 0);
  EXPECT_TRUE(decodeFlush().empty());

  // A write takes the pending clear into the multisampled surface itself.
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &ms.r, 0, 1, nullptr), 0);
  const Script w = scriptOf(decodeFlush());
  ASSERT_EQ(w.rects.size(), 1u) << joined(w.lines);
  EXPECT_EQ(w.rects[0][0], kColourRect);
  EXPECT_NE(ms.subs[0].stateBits & kCilSubCurrent1, 0);
  EXPECT_EQ(ms.slice(0).stateBits, 0);

  // Once the current bit is gone, the next read resolves again.
  ms.subs[0].stateBits &= uint16_t(~kCilSubCurrent0);
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &ms.r, 0, 0, nullptr), 0);
  const Script again = scriptOf(decodeFlush());
  ASSERT_EQ(again.rects.size(), 1u);
  EXPECT_EQ(again.rects[0][0], kColourRect | 0x80000);
}

// A slice with packing mode 1 is drawn with the packed variant and keeps its
// mode; any other packing mode is unpacked: mode 0 afterwards.
TEST_F(Access, PackedSlicesKeepTheirModeOthersAreUnpacked) {
  struct Case {
    uint32_t mode;
    uint32_t rect;
    uint32_t modeAfter;
    uint32_t packedBit;  // control bit 12
  };
  for (const Case& c : {Case{1, kColourRect | 0x800, 1, 1}, Case{2, kColourRect, 0, 0}}) {
    SCOPED_TRACE(c.mode);
    Surface s;
    s.make(newAllocation(), kCilKind2D, 1, 1);
    s.pend(0, 0, 5);
    s.slice(0).stateBits |= uint8_t(c.mode << kCilSlicePackingShift);
    ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &s.r, 0, 0, nullptr), 0);
    const Script sc = scriptOf(decodeFlush());
    expectAddressesRelocated(sc);
    ASSERT_EQ(sc.rects.size(), 1u);
    EXPECT_EQ(sc.rects[0][0], c.rect);
    EXPECT_EQ((s.slice(0).stateBits & kCilSlicePackingMask) >> kCilSlicePackingShift, c.modeAfter);
    bool found = false;
    for (const std::string& l : sc.lines)
      if (l.rfind("R 0x1c04 ", 0) == 0) {
        found = true;
        EXPECT_EQ((std::stoul(l.substr(9), nullptr, 16) >> 12) & 1, c.packedBit);
      }
    EXPECT_TRUE(found);
  }
}

// The metadata companions are bound in their target slots (colour and
// depth 7, stencil 27) for the draws and unbound after the bracket closes.
TEST_F(Access, CompanionsAreBoundInTheirSlotsAroundTheDraws) {
  auto slotLines = [](const Script& sc) {
    std::vector<std::string> out;
    for (const std::string& l : sc.lines)
      if (l.rfind("SLOT", 0) == 0 || l == "BRACKET" || l == "R 0x14 0x1") out.push_back(l);
    return joined(out);
  };
  Surface colour;
  colour.make(newAllocation(), kCilKind2D, 1, 1);
  colour.addCompanion(newAllocation());
  colour.pend(0, 0, 3);
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &colour.r, 0, 0, nullptr), 0);
  Script sc = scriptOf(decodeFlush());
  expectAddressesRelocated(sc);
  EXPECT_EQ(slotLines(sc), "SLOT 7 b=1 c=0\nBRACKET\nR 0x14 0x1\nSLOT 7 OFF\n");
  EXPECT_EQ(colour.meta.useCount, 0u);

  Surface d, st;
  d.make(newAllocation(), kCilKind2D, 1, 1);
  st.make(newAllocation(), kCilKind2D, 1, 1);
  d.r.flags = kCilFlagBindDepth | kDepthScheme | uint64_t(5) << kCilFlagDepthClassShift;
  d.r.depthStencilBlock = &d.planes;
  d.planes.second = &st.r;
  d.addCompanion(newAllocation());
  st.addCompanion(newAllocation());
  d.slice(0).stateBits = kCilSliceFastClear | 1u << kCilSlicePackingShift;
  st.slice(0).stateBits = kCilSliceCompressed;
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &d.r, 0, 0, nullptr), 0);
  sc = scriptOf(decodeFlush());
  expectAddressesRelocated(sc);
  EXPECT_EQ(slotLines(sc), "SLOT 7 b=1 c=1\nSLOT 27 b=0 c=0\nBRACKET\nR 0x14 0x1\nSLOT 7 OFF\nSLOT 27 OFF\n");
  EXPECT_EQ(d.meta.useCount, 0u);
  EXPECT_EQ(st.meta.useCount, 0u);
}

// ---- the depth-stencil sequence ----

TEST_F(Access, DepthAndStencilPlanesAreDrawnAsTheyNeed) {
  struct Case {
    const char* name;
    uint8_t depthBits, stencilBits;  // first-slice state bits
    bool depth, stencil;             // drawn
  };
  const Case cases[] = {
      {"both fast and compressed", 3, 3, true, true},
      {"depth compressed only", 2, 0, true, false},
      {"stencil fast only", 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface d, st;
    d.make(newAllocation(), kCilKind2D, 1, 1);
    st.make(newAllocation(), kCilKind2D, 1, 1);
    d.r.flags = kCilFlagBindDepth | kDepthScheme | uint64_t(5) << kCilFlagDepthClassShift;
    d.r.depthStencilBlock = &d.planes;
    d.planes.second = &st.r;
    st.r.format = 7;
    st.subs[0].tileMode = 2;
    d.slice(0).stateBits = c.depthBits;
    d.slice(0).fastClearValue[0] = 0x00ffffffu;
    st.slice(0).stateBits = c.stencilBits;
    st.slice(0).offset = 0x1234;
    ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &d.r, 0, 0, nullptr), 0);
    const Script sc = scriptOf(decodeFlush());
    expectAddressesRelocated(sc);

    const std::string size = hex(32u << 15 | 64);
    const std::string rect = " 0x0 0x0 " + hex(64 | 32u << 16);
    std::vector<std::string> expect = {"BRACKET", "R 0x14 0x0", "R 0xc00 0x0", "PRESET"};
    auto control = [](uint8_t bits) { return uint32_t(bits & 1) << 13 | uint32_t(bits >> 1 & 1) << 14; };
    if (c.depth)
      for (const std::string& l :
           {"R 0x202c " + size, std::string("R 0x2030 0x0 [60@0]"),
            "R 0x1420 " + hex(control(c.depthBits) | 2), std::string("R 0x203c 0xffffff"),
            std::string("R 0x142c 0x2"), std::string("M 0x182c 0x80/0x80"), std::string("R 0x1008 0x780"),
            "RECT " + hex(kDepthRect) + rect})
        expect.push_back(l);
    if (c.stencil)
      for (const std::string& l :
           {"R 0x2034 " + size, std::string("R 0x2038 0x1200 [61@4608]"),
            "R 0x1424 " + hex(control(c.stencilBits) | 2u << 8 | 7), std::string("R 0x142c 0x2"),
            std::string("M 0x182c 0x80/0x80"), std::string(c.depth ? "R 0x1008 0xf780" : "R 0x1008 0xf000"),
            "RECT " + hex(kStencilRect) + rect})
        expect.push_back(l);
    expect.push_back("R 0x14 0x1");
    EXPECT_EQ(joined(sc.lines), joined(expect));
    EXPECT_EQ(d.slice(0).stateBits, 0);
    EXPECT_EQ(st.slice(0).stateBits, 0);
  }
}

// A multisampled depth surface resolves for a write once per current bit;
// a read of it resolves nothing.
TEST_F(Access, AMultisampledDepthSurfaceResolvesForAWriteOnce) {
  Surface d;
  d.make(newAllocation(), kCilKind2D, 1, 1);
  d.r.flags = kCilFlagBindDepth | kDepthScheme | kCilFlagMultisampled | uint64_t(4) << kCilFlagDepthClassShift;
  d.slice(0).stateBits = kCilSliceFastClear;
  ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &d.r, 0, 0, nullptr), 0);
  EXPECT_TRUE(decodeFlush().empty());
  EXPECT_EQ(d.slice(0).stateBits, kCilSliceFastClear);

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(cilPrepareSurfaceAccess(dev.get(), &d.r, 0, 1, nullptr), 0);
    const Script sc = scriptOf(decodeFlush());
    EXPECT_EQ(sc.rects.size(), round == 0 ? 1u : 0u) << joined(sc.lines);
  }
  EXPECT_NE(d.subs[0].stateBits & kCilSubCurrent1, 0);
  EXPECT_EQ(d.slice(0).stateBits, 0);
}

// ---- when nothing is written ----

TEST_F(Access, NothingWithResolvesOffOrBeforeAnyAccessState) {
  struct Case {
    const char* name;
    uint32_t resolveEnable;
    uint64_t flags2;
  };
  for (const Case& c : {Case{"resolves off", 0, kCilFlag2StateWritten}, Case{"no access state", 1, 0}}) {
    SCOPED_TRACE(c.name);
    dev->hw.resolveEnable = c.resolveEnable;
    Surface colour, depth;
    colour.make(newAllocation(), kCilKind2D, 1, 1);
    colour.pend(0, 0, 9);
    colour.r.flags2 = c.flags2;
    depth.make(newAllocation(), kCilKind2D, 1, 1);
    depth.r.flags = kCilFlagBindDepth | kDepthScheme;
    depth.r.flags2 = c.flags2;
    depth.pend(0, 0, 9);
    EXPECT_EQ(cilPrepareSurfaceAccess(dev.get(), &colour.r, 0, 0, nullptr), 0);
    EXPECT_EQ(cilPrepareSurfaceAccess(dev.get(), &depth.r, 0, 1, nullptr), 0);
    EXPECT_TRUE(decodeFlush().empty());
    EXPECT_EQ(colour.slice(0).stateBits, kCilSliceFastClear);
    EXPECT_EQ(depth.slice(0).stateBits, kCilSliceFastClear);
  }
}

TEST_F(Access, NoCommandSpaceIsReported) {
  Surface colour, depth;
  colour.make(newAllocation(), kCilKind2D, 1, 1);
  colour.pend(0, 0, 9);
  depth.make(newAllocation(), kCilKind2D, 1, 1);
  depth.r.flags = kCilFlagBindDepth | kDepthScheme;
  depth.pend(0, 0, 9);
  dev->commandManager = nullptr;
  EXPECT_EQ(cilPrepareSurfaceAccess(dev.get(), &colour.r, 0, 0, nullptr), int32_t(kStatusFailure));
  EXPECT_EQ(cilPrepareSurfaceAccess(dev.get(), &depth.r, 0, 0, nullptr), int32_t(kStatusFailure));
  dev->commandManager = cm_;
}

// With a cursor the sequence goes into the caller's command, and the
// preparation of a view prepares every sub-resource for a write.
TEST_F(Access, AViewIsPreparedAtTheCallersCursor) {
  Surface s;
  s.make(newAllocation(), kCilKind2D, 4, 1);
  s.r.levelCount = 2;
  for (uint32_t i : {1u, 2u}) s.pend(i, 0, i);
  uint32_t* start = begin(4096, 16, 32);
  ASSERT_NE(start, nullptr);
  uint32_t* p = start;
  const CilViewAccessRequest q{2, &s.r};
  EXPECT_EQ(cilPrepareViewAccess(dev.get(), &q, &p), 0u);
  EXPECT_GT(p, start);
  end(p - start);
  const Script sc = scriptOf(decodeFlush());
  expectAddressesRelocated(sc);
  ASSERT_EQ(sc.rects.size(), 2u) << joined(sc.lines);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.slice(i).stateBits, 0) << i;
}

}  // namespace
