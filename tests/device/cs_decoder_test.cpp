// The command-stream decoder on hand-built submissions: every packet kind
// with its fields, masked writes and the register fold, relocations and null
// patches on their address words, and the faults it must report rather than
// skip (unknown words, cut-off packets, stray patches, a bad header or end
// marker).
#include <gtest/gtest.h>

#include <vector>

#include "control.h"
#include "cs_decoder.h"

namespace {

// A submission as the stand-in records it: the four header dwords, the
// commands, the end marker; allocation 0 is the reserved entry.
struct Built {
  std::vector<uint32_t> dwords;
  std::vector<CmAllocationEntry> allocations{{0, 0}, {0x101, 0}, {0x202, 1}};
  std::vector<PatchLocation> patches;
  QmStandinSubmission sub{};

  explicit Built(std::vector<uint32_t> commands) {
    const uint32_t n = uint32_t(QM_HEADER_DWORDS + commands.size());
    dwords = {0x90885333u, 7, 0x10032009u, n << QM_HEADER_LENGTH_SHIFT};
    dwords.insert(dwords.end(), commands.begin(), commands.end());
    dwords.push_back(QM_END_MARKER);
  }
  // A patch on command dword k (counted from the first command).
  Built& patch(uint32_t k, uint32_t alloc, uint32_t type, uint32_t id, uint32_t offset = 0) {
    patches.push_back({alloc, id, type, offset, (QM_HEADER_DWORDS + k) * 4, 0});
    return *this;
  }
  const QmStandinSubmission& get() {
    sub = {};
    sub.commandBytes = uint32_t(dwords.size() - 1) * 4;
    sub.dwordCount = uint32_t(dwords.size());
    sub.dwords = dwords.data();
    sub.allocationCount = uint32_t(allocations.size());
    sub.allocations = allocations.data();
    sub.patchCount = uint32_t(patches.size());
    sub.patches = patches.data();
    return sub;
  }
};

constexpr uint32_t kCmd = QM_HEADER_DWORDS;  // position of the first command

TEST(CsDecoder, ReadsEveryPacketKindInOrderWithItsFields) {
  Built b({
      0x30000c0cu, 0x11,                                  // write 3.3
      0x31001c38u, 0xA0, 0xF0,                            // masked 7.14
      0x54300000u, 36, 0,                                 // draw
      0x64441C00u, (0x1234u << 5) | 13,                   // fence write
      0x71200000u | (0x0042u << 5) | 3,                   // wait, engine 9
      0x75C00000u | (0x001Fu << 5) | 1,                   // wait with bit 26
      0x64601C00u, 11,                                    // wait for idle
      0x6C040001u, 0x40, 0x89ABCDEFu, 0x01234567u,        // memory write
      0xD2501003u, 0xD2500003u, 0xD0140000u, 0xD0D02000u, // flush and drain words
      0xEF000400u,                                        // idle
      0xE14011E0u, 0,                                     // chip-image dump
      0xDAA00000u, 0x100, 0x3FF,                          // range
  });
  const auto packets = csDecode(b.get(), 3);
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  ASSERT_EQ(packets.size(), 15u) << csDump(packets);

  const auto& w = std::get<CsRegWrite>(packets[0]);
  EXPECT_FALSE(w.masked);
  EXPECT_EQ(w.block, 3u);
  EXPECT_EQ(w.index, 3u);
  EXPECT_EQ(w.values, std::vector<uint32_t>{0x11});
  EXPECT_EQ(w.submission, 3);
  EXPECT_EQ(w.pos, kCmd);
  const auto& m = std::get<CsRegWrite>(packets[1]);
  EXPECT_TRUE(m.masked);
  EXPECT_EQ(m.block, 7u);
  EXPECT_EQ(m.index, 14u);
  EXPECT_EQ(m.values, std::vector<uint32_t>{0xA0});
  EXPECT_EQ(m.masks, std::vector<uint32_t>{0xF0});
  EXPECT_EQ(m.pos, kCmd + 2);

  const auto& d = std::get<CsDraw>(packets[2]);
  EXPECT_EQ(d.words, (std::vector<uint32_t>{0x54300000u, 36, 0}));
  EXPECT_EQ(d.primitive, 3u);
  EXPECT_EQ(d.count, 36u);
  EXPECT_EQ(d.last, 0u);

  const auto& f = std::get<CsFenceWrite>(packets[3]);
  EXPECT_EQ(f.code, 7u);
  EXPECT_EQ(f.engine, 13u);
  EXPECT_EQ(f.value16, 0x1234u);
  const auto& wait = std::get<CsWait>(packets[4]);
  EXPECT_EQ(wait.engine, 9u);
  EXPECT_EQ(wait.value16, 0x42u);
  EXPECT_EQ(wait.unitCode, 3u);
  EXPECT_FALSE(wait.bit26);
  const auto& drainWait = std::get<CsWait>(packets[5]);
  EXPECT_EQ(drainWait.engine, 14u);
  EXPECT_EQ(drainWait.value16, 0x1Fu);
  EXPECT_TRUE(drainWait.bit26);
  EXPECT_EQ(std::get<CsWaitIdle>(packets[6]).argument, 11u);
  const auto& mw = std::get<CsMemoryWrite>(packets[7]);
  EXPECT_EQ(mw.address, 0x40u);
  EXPECT_EQ(mw.value, 0x0123456789ABCDEFull);
  const auto flushes = csFind<CsFlush>(packets);
  ASSERT_EQ(flushes.size(), 4u);
  EXPECT_EQ(flushes[1]->word, 0xD2500003u);
  EXPECT_EQ(flushes[3]->word, 0xD0D02000u);
  EXPECT_TRUE(std::holds_alternative<CsIdle>(packets[12]));
  EXPECT_EQ(csFind<CsChipImageDump>(packets).size(), 1u);
  const auto ranges = csFind<CsRange>(packets);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0]->start, 0x100u);
  EXPECT_EQ(ranges[0]->end, 0x3FFu);
}

TEST(CsDecoder, DrawHeadersGiveTheirFieldsAndWordCount) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t primitive, indexSize;
    bool instanced, predicated;
    uint32_t instances;
    std::optional<uint32_t> last;
  };
  const Case cases[] = {
      {"quads flat", {0x54C00000u, 4, 0}, 12, 0, false, false, 1, 0u},
      {"quads smooth", {0x54F00000u, 8, 0}, 15, 0, false, false, 1, 0u},
      {"indexed strip, 16-bit, 4 instances", {0x50400005u, 6, 4}, 4, 2, true, false, 4, {}},
      {"indexed, 32-bit, base vertex", {0x54300006u, 3, 17}, 3, 3, false, false, 1, 17u},
      {"predicated points, instanced", {0x54000801u, 1, 2, 0}, 0, 0, true, true, 2, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words = c.words;
    words.push_back(0xEF000400u);  // the packet ends where its words say
    Built b(words);
    const auto packets = csDecode(b.get());
    ASSERT_EQ(csProblems(packets), "") << csDump(packets);
    ASSERT_EQ(packets.size(), 2u) << csDump(packets);
    const auto& d = std::get<CsDraw>(packets[0]);
    EXPECT_EQ(d.words, c.words);
    EXPECT_EQ(d.primitive, c.primitive);
    EXPECT_EQ(d.indexSize, c.indexSize);
    EXPECT_EQ(d.instanced, c.instanced);
    EXPECT_EQ(d.predicated, c.predicated);
    EXPECT_EQ(d.count, c.words[1]);
    EXPECT_EQ(d.instances, c.instances);
    EXPECT_EQ(d.last, c.last);
    EXPECT_TRUE(std::holds_alternative<CsIdle>(packets[1]));
  }
}

TEST(CsDecoder, FoldGivesEachRegistersLastValueAcrossPlainMaskedAndRangeWrites) {
  Built b({
      0x30020c08u, 1, 2, 3,                    // 3.2, 3.3, 3.4
      0x31000c0cu, 0xA0, 0xF0,                 // 3.3 bits 4-7
      0x31000c10u, 0x30000000u, 0x30000000u,   // 3.4 bits 28-29
      0x300103FCu, 0x55, 0x66,                 // 0.255 and the next register, 1.0
      0x31003490u, 0x20000000u, 0x30000000u,   // 13.36 masked only
  });
  const auto packets = csDecode(b.get());
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  struct Case {
    uint32_t block, index;
    std::optional<uint32_t> value, mask;
  };
  const Case cases[] = {
      {3, 2, 1u, 0xFFFFFFFFu},  {3, 3, 0xA2u, 0xFFFFFFFFu}, {3, 4, 0x30000003u, 0xFFFFFFFFu},
      {0, 255, 0x55u, 0xFFFFFFFFu}, {1, 0, 0x66u, 0xFFFFFFFFu}, {13, 36, 0x20000000u, 0x30000000u},
      {3, 5, {}, {}},          {3, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << "." << c.index);
    const auto v = csLastWrite(packets, c.block, c.index);
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (!v) continue;
    EXPECT_EQ(v->value, *c.value);
    EXPECT_EQ(v->mask, *c.mask);
  }
  EXPECT_EQ(csLastWrite(packets, 3, 3)->pos, kCmd + 4);
}

TEST(CsDecoder, AddressWordsCarryTheirRelocationOrNullPatch) {
  Built b({
      0x30013414u, 0x1000, 0,          // 13.5 with a relocation, 13.6 null
      0x30000c00u, 9,                  // no address
      0x6C040001u, 0x20, 1, 0,         // memory write, relocation type 77
      0xE14011E0u, 0,                  // chip-image dump, type 68 write
      0xDAA00000u, 0x40, 0x13F,        // range start and end
      0x31011c38u, 1, 1, 0x80, ~0u,    // masked 7.14 and 7.15, an address in 7.15
  });
  b.patch(1, 1, 6, 40, 0x1000).patch(2, 0, 11, 77).patch(6, 2, 77, 900, 0x20);
  b.patch(10, 2, 68, 500).patch(12, 1, 66, 600, 0x40).patch(13, 1, 67, 601, 0x13F);
  b.patch(17, 1, 42, 800, 0x80);
  // The hardware context buffer's relocation on header dword 0.
  b.patches.push_back({2, 700, 68, 0, 0, 0});
  const auto packets = csDecode(b.get());
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);

  const auto writes = csFind<CsRegWrite>(packets);
  ASSERT_EQ(writes.size(), 3u);
  ASSERT_EQ(writes[0]->patches.size(), 2u);
  ASSERT_TRUE(writes[0]->patches[0]);
  EXPECT_FALSE(writes[0]->patches[0]->null());
  EXPECT_EQ(writes[0]->patches[0]->type, 6u);
  EXPECT_EQ(writes[0]->patches[0]->patchId, 40u);
  EXPECT_EQ(writes[0]->patches[0]->handle, 0x101u);
  EXPECT_EQ(writes[0]->patches[0]->offset, 0x1000u);
  EXPECT_FALSE(writes[0]->patches[0]->write);
  ASSERT_TRUE(writes[0]->patches[1]);
  EXPECT_TRUE(writes[0]->patches[1]->null());
  EXPECT_EQ(writes[0]->patches[1]->type, 11u);
  EXPECT_EQ(writes[0]->patches[1]->patchId, 77u);
  EXPECT_FALSE(writes[1]->patches[0]);
  ASSERT_EQ(writes[2]->patches.size(), 2u);
  EXPECT_FALSE(writes[2]->patches[0]);
  ASSERT_TRUE(writes[2]->patches[1]);
  EXPECT_EQ(writes[2]->patches[1]->patchId, 800u);

  const auto* mw = csFind<CsMemoryWrite>(packets).at(0);
  ASSERT_TRUE(mw->patch);
  EXPECT_EQ(mw->patch->type, 77u);
  EXPECT_EQ(mw->patch->handle, 0x202u);
  EXPECT_TRUE(mw->patch->write);
  const auto* dump = csFind<CsChipImageDump>(packets).at(0);
  ASSERT_TRUE(dump->patch);
  EXPECT_EQ(dump->patch->type, 68u);
  const auto* range = csFind<CsRange>(packets).at(0);
  ASSERT_TRUE(range->startPatch && range->endPatch);
  EXPECT_EQ(range->startPatch->type, 66u);
  EXPECT_EQ(range->endPatch->type, 67u);
  EXPECT_EQ(range->endPatch->offset, 0x13Fu);
}

TEST(CsDecoder, PatchesOnNoAddressWordAreReported) {
  Built b({0x54300000u, 36, 0, 0x30000c00u, 5});
  b.patch(1, 1, 3, 10);                     // on the draw's count
  b.patch(4, 1, 4, 20).patch(4, 2, 4, 21);  // two on one value word
  b.patch(9, 1, 4, 30);                     // behind the commands
  b.patch(4, 5, 4, 40);                     // allocation 5 of 3
  const auto packets = csDecode(b.get());
  const auto strays = csFind<CsStrayPatch>(packets);
  ASSERT_EQ(strays.size(), 4u) << csDump(packets);
  EXPECT_EQ(strays[0]->pos, kCmd + 1);
  EXPECT_EQ(strays[0]->patch.patchId, 10u);
  std::vector<uint32_t> ids;
  for (const auto* s : strays) ids.push_back(s->patch.patchId);
  EXPECT_EQ(ids, (std::vector<uint32_t>{10, 21, 30, 40}));
  // The first patch on the value word is its relocation.
  EXPECT_EQ(csFind<CsRegWrite>(packets).at(0)->patches[0]->patchId, 20u);
  EXPECT_NE(csProblems(packets).find("stray patch"), std::string::npos);
}

// Two-dimensional packets: fields, address relocations, inline data, and the
// null patches on the word after a packet, which may share that word; a
// relocation there is still stray, and inline data past the end is cut off.
TEST(CsDecoder, TwoDimensionalPacketsWithTheirDataAndEndPatches) {
  std::vector<uint32_t> copy(25, 0);
  copy[0] = 0x8C020018u;
  copy[1] = 0x10;                            // source address
  copy[4] = 64 | 61u << 20;                  // source pitch, format 61
  copy[6] = 0x20;                            // destination address
  copy[9] = 3 | 4u << 4 | 80u << 20 | 0x28u << 24;  // power-of-two tiles
  copy[11] = 0xFFFFFFFFu;
  copy[21] = 1u << 3;                        // flag a
  copy[22] = 5 | 6u << 16, copy[23] = 7 | 8u << 16, copy[24] = 9 | 10u << 16;
  std::vector<uint32_t> inl(18, 0);
  inl[0] = 0x8C030011u;
  inl[17] = 0xA8000000u | 2;
  std::vector<uint32_t> cmds = copy;
  cmds.insert(cmds.end(), inl.begin(), inl.end());
  cmds.insert(cmds.end(), {0xDEAD0001u, 0xDEAD0002u, 0xD0140000u, 0xD0180000u, 0xEF000400u});
  Built b(cmds);
  b.patch(1, 1, 1, 10, 0x10).patch(6, 2, 2, 20, 0x20);
  b.patch(25, 0, 1, 10).patch(25, 0, 2, 20);  // after the copy, on the inline header
  b.patch(26, 2, 2, 20, 0);
  b.patch(45, 0, 2, 20).patch(45, 1, 9, 90);  // after the data: a null patch and a stray one
  const auto packets = csDecode(b.get());
  const auto found = csFind<Cs2d>(packets);
  ASSERT_EQ(found.size(), 2u) << csDump(packets);

  const Cs2d& c = *found[0];
  EXPECT_EQ(c.kind, Cs2dKind::Copy);
  ASSERT_TRUE(c.source && c.source->patch && c.destination.patch);
  EXPECT_EQ(c.source->patch->type, 1u);
  EXPECT_EQ(c.source->pitch, 64u);
  EXPECT_EQ(c.source->format, 61u);
  EXPECT_EQ(c.destination.patch->type, 2u);
  EXPECT_TRUE(c.destination.patch->write);
  EXPECT_EQ(c.destination.pitch, 3u | 4u << 4);
  EXPECT_EQ(c.destination.flags, 0x28u);
  EXPECT_EQ(c.destination.format, 80u);
  EXPECT_TRUE(c.flagA);
  EXPECT_EQ(std::vector<uint32_t>({c.srcX, c.srcY, c.x, c.y, c.width, c.height}),
            std::vector<uint32_t>({5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(c.endPatches.size(), 2u);
  EXPECT_TRUE(c.endPatches[0].null() && c.endPatches[1].null());

  const Cs2d& i = *found[1];
  EXPECT_EQ(i.kind, Cs2dKind::Inline);
  EXPECT_EQ(i.words.size(), 20u);
  EXPECT_EQ(i.data, (std::vector<uint32_t>{0xDEAD0001u, 0xDEAD0002u}));
  ASSERT_TRUE(i.destination.patch);
  EXPECT_EQ(i.destination.patch->handle, 0x202u);
  ASSERT_EQ(i.endPatches.size(), 1u);
  const auto strays = csFind<CsStrayPatch>(packets);
  ASSERT_EQ(strays.size(), 1u) << csDump(packets);
  EXPECT_EQ(strays[0]->patch.patchId, 90u);
  EXPECT_EQ(csFind<CsFlush>(packets).size(), 2u) << "both upload tail words";

  // Inline data announced beyond the end of the commands.
  inl[17] = 0xA8000000u | 50;
  Built cut(inl);
  const auto cutPackets = csDecode(cut.get());
  const auto unknown = csFind<CsUnknown>(cutPackets);
  ASSERT_EQ(unknown.size(), 1u) << csDump(cutPackets);
  EXPECT_TRUE(unknown[0]->truncated);
}

// The monochrome expansion: its registers, command words and rows, the
// destination relocation and the null patch after the rows; the same first
// word in another shape is an ordinary register write.
TEST(CsDecoder, MonochromeExpansionWithItsRowsAndEndPatch) {
  const std::vector<uint32_t> mono = {
      0x3000044Cu, 0x40, 0,                      // destination address
      0x30000450u, 64 | 80u << 20,               // linear descriptor, format 80
      0x30000410u, 0xFF00FFFFu,                  // write mask
      0x30000400u, 2 | 3u << 16,                 // clip origin
      0x30000404u, 15 | 14u << 16,               // clip end
      0x30000424u, 0x11223344u,                  // colour
      0xBDCC3170u, 0, 5 | 6u << 16, 64 | 2u << 16, 0xC0000000u | 4,
      0xAAAAAAAAu, 0x80u, 0x55555555u, 0x00u,    // two rows of two dwords
      0xD0140000u, 0xD0180000u, 0xEF000400u};
  Built b(mono);
  b.patch(1, 2, 2, 20, 0x40).patch(22, 0, 2, 20);
  const auto packets = csDecode(b.get());
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  const auto found = csFind<CsMonoExpand>(packets);
  ASSERT_EQ(found.size(), 1u) << csDump(packets);
  const CsMonoExpand& m = *found[0];
  ASSERT_TRUE(m.patch);
  EXPECT_TRUE(m.patch->write);
  EXPECT_EQ(m.patch->offset, 0x40u);
  EXPECT_EQ(m.format, 80u);
  EXPECT_FALSE(m.tiled);
  EXPECT_EQ(m.pitch, 64u);
  EXPECT_EQ(m.mask, 0xFF00FFFFu);
  EXPECT_EQ(std::vector<uint32_t>({m.clipX0, m.clipY0, m.clipX1, m.clipY1}),
            std::vector<uint32_t>({2, 3, 15, 14}));
  EXPECT_EQ(m.colour, 0x11223344u);
  EXPECT_EQ(std::vector<uint32_t>({m.x, m.y, m.width, m.height}),
            std::vector<uint32_t>({5, 6, 64, 2}));
  EXPECT_EQ(m.data, (std::vector<uint32_t>{0xAAAAAAAAu, 0x80u, 0x55555555u, 0x00u}));
  ASSERT_EQ(m.endPatches.size(), 1u);
  EXPECT_EQ(csFind<CsFlush>(packets).size(), 2u);
  EXPECT_EQ(csFind<CsIdle>(packets).size(), 1u);

  std::vector<uint32_t> other(mono.begin(), mono.begin() + 13);
  Built b2(other);
  const auto writes = csDecode(b2.get());
  EXPECT_TRUE(csFind<CsMonoExpand>(writes).empty()) << csDump(writes);
  ASSERT_FALSE(csFind<CsRegWrite>(writes).empty());
  EXPECT_EQ(csFind<CsRegWrite>(writes)[0]->index, 19u);
}

// The clears' rectangle draw: each target kind with its two variant bits,
// the slot and slice fields and the rectangle; a neighbouring word of the
// same top bits is no rectangle.
TEST(CsDecoder, RectangleDrawsGiveKindVariantsSlotSlicesAndRectangle) {
  struct Case {
    uint32_t header;
    CsRectKind kind;
    bool whole, conditional;
  };
  const Case cases[] = {
      {0xDC30F000u, CsRectKind::Colour, false, false},
      {0xDC30F800u, CsRectKind::Colour, true, false},
      {0xDC38D000u, CsRectKind::Depth, false, true},
      {0xDC38E800u, CsRectKind::Stencil, true, true},
      {0xDC302800u, CsRectKind::Metadata, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.header);
    Built b({c.header, 5u << 24 | 2u << 12, 16u << 16 | 0x2345u, 48u << 16 | 64u, 0xEF000400u});
    const auto packets = csDecode(b.get());
    ASSERT_EQ(csProblems(packets), "") << csDump(packets);
    ASSERT_EQ(packets.size(), 2u) << csDump(packets);
    const auto& r = std::get<CsRect>(packets[0]);
    EXPECT_EQ(r.header, c.header);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.wholeView, c.whole);
    EXPECT_EQ(r.conditional, c.conditional);
    EXPECT_EQ(r.slot, 5u);
    EXPECT_EQ(r.slices, 3u);
    EXPECT_EQ(r.left, 0x2345u);
    EXPECT_EQ(r.top, 16u);
    EXPECT_EQ(r.right, 64u);
    EXPECT_EQ(r.bottom, 48u);
    EXPECT_EQ(r.words.size(), 4u);
  }
  // Another target nibble, or a bit outside the two variants, is unknown.
  for (uint32_t word : {0xDC301000u, 0xDC30F001u, 0xDC31F000u}) {
    Built b({word, 0xEF000400u});
    const auto packets = csDecode(b.get());
    EXPECT_EQ(csFind<CsUnknown>(packets).size(), 1u) << std::hex << word << "\n" << csDump(packets);
    EXPECT_TRUE(csFind<CsRect>(packets).empty());
  }
  // A rectangle cut off by the end of the commands is reported.
  Built cut({0xDC30F000u, 0, 0});
  const auto cutPackets = csDecode(cut.get());
  const auto truncated = csFind<CsUnknown>(cutPackets);
  ASSERT_EQ(truncated.size(), 1u) << csDump(cutPackets);
  EXPECT_TRUE(truncated[0]->truncated);
}

// The metadata block fill: the block count from the header, the address
// word with its relocation (or null patch), the value; a header with another
// bit above the count is no fill, and a fill cut off is reported.
TEST(CsDecoder, BlockFillsGiveBlocksAddressRelocationAndValue) {
  Built b({0xD8404FFFu, 0x80, 15, 0xD8404001u, 0, 0, 0xEF000400u});
  b.patch(1, 2, 73, 910, 0x80).patch(4, 0, 73, 911);
  const auto packets = csDecode(b.get());
  ASSERT_EQ(csProblems(packets), "") << csDump(packets);
  ASSERT_EQ(packets.size(), 3u) << csDump(packets);
  const auto fills = csFind<CsBlockFill>(packets);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0]->blocks, 4095u);
  EXPECT_EQ(fills[0]->address, 0x80u);
  EXPECT_EQ(fills[0]->value, 15u);
  ASSERT_TRUE(fills[0]->patch);
  EXPECT_EQ(fills[0]->patch->type, 73u);
  EXPECT_EQ(fills[0]->patch->patchId, 910u);
  EXPECT_EQ(fills[0]->patch->offset, 0x80u);
  EXPECT_TRUE(fills[0]->patch->write);
  EXPECT_EQ(fills[1]->blocks, 1u);
  EXPECT_EQ(fills[1]->pos, kCmd + 3);
  ASSERT_TRUE(fills[1]->patch);
  EXPECT_TRUE(fills[1]->patch->null());
  EXPECT_EQ(fills[1]->words, (std::vector<uint32_t>{0xD8404001u, 0, 0}));

  for (uint32_t word : {0xD8405000u, 0xD8414001u, 0xD8504001u}) {
    Built other({word, 0xEF000400u});
    const auto p = csDecode(other.get());
    EXPECT_TRUE(csFind<CsBlockFill>(p).empty()) << std::hex << word << "\n" << csDump(p);
  }
  Built cut({0xD8404010u, 0});
  const auto cutPackets = csDecode(cut.get());
  const auto truncated = csFind<CsUnknown>(cutPackets);
  ASSERT_EQ(truncated.size(), 1u) << csDump(cutPackets);
  EXPECT_TRUE(truncated[0]->truncated);
  // A patch on the value word is still stray.
  Built onValue({0xD8404002u, 0, 7});
  onValue.patch(2, 1, 73, 912);
  const auto onValuePackets = csDecode(onValue.get());
  EXPECT_EQ(csFind<CsStrayPatch>(onValuePackets).size(), 1u) << csDump(onValuePackets);
}

TEST(CsDecoder, UnknownWordsAreReportedWithTheirPositionAndDecodingGoesOn) {
  Built b({0x12345678u, 0xEF000400u, 0x30000c00u, 1, 0xFFFFFFFFu, 0xD2401000u});
  const auto packets = csDecode(b.get());
  const auto unknown = csFind<CsUnknown>(packets);
  ASSERT_EQ(unknown.size(), 2u) << csDump(packets);
  EXPECT_EQ(unknown[0]->word, 0x12345678u);
  EXPECT_EQ(unknown[0]->pos, kCmd);
  EXPECT_EQ(unknown[1]->word, 0xFFFFFFFFu);
  EXPECT_EQ(unknown[1]->pos, kCmd + 4);
  EXPECT_EQ(csFind<CsIdle>(packets).size(), 1u);
  EXPECT_EQ(csFind<CsRegWrite>(packets).size(), 1u);
  EXPECT_EQ(csFind<CsFlush>(packets).size(), 1u);
  EXPECT_NE(csProblems(packets).find("unknown word 0x12345678"), std::string::npos);

  // A packet whose words run past the end marker: reported, nothing read
  // behind the commands.
  Built cut({0xEF000400u, 0x30020c00u, 1, 2});  // one value short
  const auto cutPackets = csDecode(cut.get());
  const auto truncated = csFind<CsUnknown>(cutPackets);
  ASSERT_EQ(truncated.size(), 1u) << csDump(cutPackets);
  EXPECT_TRUE(truncated[0]->truncated);
  EXPECT_EQ(truncated[0]->words, (std::vector<uint32_t>{0x30020c00u, 1, 2}));
  EXPECT_TRUE(csFind<CsRegWrite>(cutPackets).empty());
}

TEST(CsDecoder, AFailedHeaderOrEndMarkerCheckIsTheOnlyPacket) {
  struct Case {
    const char* name;
    void (*spoil)(Built&);
  };
  const Case cases[] = {
      {"length in dword 3", [](Built& b) { b.dwords[3] += 1u << QM_HEADER_LENGTH_SHIFT; }},
      {"flag bit 2", [](Built& b) { b.dwords[3] |= QM_HEADER_FLAG_BIT2; }},
      {"prologue word", [](Built& b) { b.dwords[0] = 0; }},
      {"end marker", [](Built& b) { b.dwords.back() = 0xEF000400u; }},
      {"end marker missing", [](Built& b) { b.dwords.pop_back(); }},
      {"shorter than the header", [](Built& b) { b.dwords.resize(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b({0x54300000u, 36, 0});
    c.spoil(b);
    const auto packets = csDecode(b.get(), 2);
    ASSERT_EQ(packets.size(), 1u) << csDump(packets);
    ASSERT_TRUE(std::holds_alternative<CsMalformed>(packets[0]));
    EXPECT_EQ(csHead(packets[0]).submission, 2);
    EXPECT_NE(csProblems(packets), "");
  }
  // The byte count the kernel was given must match the recorded dwords.
  Built b({0x54300000u, 36, 0});
  QmStandinSubmission s = b.get();
  s.commandBytes += 4;
  const auto packets = csDecode(s);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CsMalformed>(packets[0]));
}

}  // namespace

namespace {

// The blit template's inline data blocks and the stage blocks whose code
// address write carries the two code-pair words decode without unknown
// words; a block whose count and data header disagree does not pass as one.
TEST(CsDecoder, BlitDataBlocksAndStageCodePairs) {
  struct Case {
    const char* name;
    std::vector<uint32_t> commands;
    size_t packets;
  } cases[] = {
      {"blit data", {0x3001044Cu, 0, 0x05000100u, 0x30000400u, 0, 0x30000404u, 0x3FFF3FFFu,
                     0xBDCC3300u, 0, 0, 0x00010003u, 0xC0000003u, 7, 8, 9, 0xEF000400u},
       5},
      {"compute code pair", {0x30003414u, 0x1000, 0xAAAA, 0xBBBB, 0x30003410u, 1, 0xEF000400u}, 3},
      {"domain code pair", {0x31005404u, 1, 1, 0x30005410u, 0x2000, 0xAAAA, 0xBBBB, 0xEF000400u}, 3},
      {"vertex code pair", {0x31003408u, 1, 1, 0x30003414u, 0x3000, 0xAAAA, 0xBBBB, 0xEF000400u}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b(c.commands);
    const auto packets = csDecode(b.get());
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(packets.size(), c.packets) << csDump(packets);
  }
  Built blit({0xBDCC3300u, 0, 0, 0x00010003u, 0xC0000003u, 7, 8, 9});
  const auto blitPackets = csDecode(blit.get());
  const auto found = csFind<CsBlitData>(blitPackets);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->count, 3u);
  EXPECT_EQ(found[0]->data, (std::vector<uint32_t>{7, 8, 9}));

  Built wrong({0xBDCC3300u, 0, 0, 0x00010004u, 0xC0000003u, 7, 8, 9});
  EXPECT_NE(csProblems(csDecode(wrong.get())), "");

  // The words a blit leaves 0 inside its 404-dword template are padding; a 0
  // past the template is still an unknown word.
  std::vector<uint32_t> words(404, 0);
  words[0] = 0x64040C00u, words[1] = 0x001FFFEDu, words[2] = 0x75BFFFE1u;
  words[3] = 0x64040C00u, words[4] = 0x0000000Du, words[5] = 0x75A00001u;
  Built padded(words);
  EXPECT_EQ(csProblems(csDecode(padded.get())), "");
  words.push_back(0);
  Built past(words);
  const auto pastPackets = csDecode(past.get());
  const auto unknown = csFind<CsUnknown>(pastPackets);
  ASSERT_EQ(unknown.size(), 1u) << csDump(pastPackets);
  EXPECT_EQ(unknown[0]->pos, kCmd + 404);
}

// A blit template's null patches lie on the word after it, or after the
// fence writes (and idle words) that record its accesses; past any other
// packet they are stray.
TEST(CsDecoder, ABlitTemplatesNullPatchesFollowItsAccessFences) {
  struct Case {
    const char* name;
    std::vector<uint32_t> after;  // the words behind the template
    uint32_t nullsAt;             // their index in `after`
    size_t strays;
  } cases[] = {
      {"on the word after it", {0xD2701000u}, 0, 0},
      {"after its fence writes", {0x64441C00u, 0x27u, 0x64401C00u, 0x2Au, 0xD2701000u}, 4, 0},
      {"after a fence write and its idle word", {0x64441C00u, 0x27u, 0xEF000400u, 0xD2701000u}, 3, 0},
      {"after a register write", {0x64441C00u, 0x27u, 0x30000C00u, 5, 0xD2701000u}, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words(404, 0);
    words[0] = 0x64040C00u, words[1] = 0x001FFFEDu, words[2] = 0x75BFFFE1u;
    words.insert(words.end(), c.after.begin(), c.after.end());
    Built b(words);
    const uint32_t at = 404 + c.nullsAt;
    b.patch(at, 0, 62, 1182).patch(at, 0, 63, 1183).patch(at, 0, 66, 1186);
    const auto packets = csDecode(b.get());
    EXPECT_EQ(csFind<CsStrayPatch>(packets).size(), c.strays) << csDump(packets);
    if (!c.strays) {
      EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    }
  }
}

}  // namespace
