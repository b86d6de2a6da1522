// The decoder's rule table and the checks of a recorded submission.
#include "cs_decoder.h"

#include <cinttypes>
#include <cstdio>

namespace {

// csDecode compares dwords 0 and 2 with these values exactly and decodes nothing of a submission
// that differs.
constexpr uint32_t kPrologue0 = 0x90885333u;  // dword 0 of every command buffer
constexpr uint32_t kPrologue2 = 0x10032009u;  // dword 2

// The dwords of one submission and which patch lies on which of them.
struct Reader {
  // A reference, so the submission must outlive the Reader. csDecode initialises the struct by
  // position, so the order of the fields matters.
  const QmStandinSubmission& s;
  uint32_t end;              // position of the end marker
  std::vector<int> patchAt;  // per dword: index into s.patches, -1 for none
  std::vector<bool> taken;   // the patch on the dword was attached to an address word
  // Further patches on a dword: only the null patches that end a
  // two-dimensional packet may share one; the others are stray.
  std::vector<std::vector<int>> extraAt;

  // Marks the patch as attached, which keeps csDecode from listing it as stray later. A fill
  // function must therefore call this for each dword that may hold an address, and for no other
  // dword, or a misplaced patch would go unnoticed. A second call on the same dword returns the
  // same patch again.
  std::optional<CsPatch> take(uint32_t pos) {
    if (pos >= patchAt.size() || patchAt[pos] < 0) return std::nullopt;
    taken[pos] = true;
    return patchOf(s.patches[patchAt[pos]]);
  }

  // The null patches on the dword after a packet.
  std::vector<CsPatch> takeNulls(uint32_t pos) {
    std::vector<CsPatch> out;
    // A packet that ends exactly at the last command passes pos == end, one past the tables.
    if (pos >= patchAt.size()) return out;
    // A relocation on this dword is left alone: the dword is also the first one of whatever
    // follows, and only null patches belong to the packet before it.
    if (patchAt[pos] >= 0 && !taken[pos] && s.patches[patchAt[pos]].allocationIndex == 0) {
      taken[pos] = true;
      out.push_back(patchOf(s.patches[patchAt[pos]]));
    }
    // Relocations among the extra patches stay in the list, so csDecode still reports them as
    // second patches on the word.
    std::vector<int> kept;
    for (int i : extraAt[pos])
      if (s.patches[i].allocationIndex == 0)
        out.push_back(patchOf(s.patches[i]));
      else
        kept.push_back(i);
    extraAt[pos] = kept;
    return out;
  }

  // Also used for patches that are about to be reported as stray, so it has to cope with an
  // allocation index that is out of range.
  CsPatch patchOf(const PatchLocation& p) const {
    CsPatch c;
    c.type = p.type;
    c.patchId = p.patchId;
    c.allocationIndex = p.allocationIndex;
    c.offset = p.offset;
    // Index 0 is the null patch and an index past the list has no entry to read; both keep handle
    // 0 and write false.
    if (p.allocationIndex != 0 && p.allocationIndex < s.allocationCount) {
      c.handle = s.allocations[p.allocationIndex].handle;
      c.write = (s.allocations[p.allocationIndex].flags & 1) != 0;
    }
    return c;
  }
};

// One row per packet kind: a header word matches when (word & mask) == match
// and, where the row has one, shape accepts the words from it on; size gives
// the packet's dwords from its header, fill reads its fields.
struct Rule {
  uint32_t mask, match;
  // Runs only after the header and the shape matched. It may return more than available; csDecode
  // then records a truncated packet and never calls fill.
  uint32_t (*size)(const uint32_t* w, uint32_t available);
  // Returns the packet without its CsHead fields, which csDecode sets afterwards. It reads w
  // without bounds checks and relies on the size test made before it.
  CsPacket (*fill)(Reader& r, const uint32_t* w, uint32_t pos);
  bool (*shape)(const uint32_t* w, uint32_t available) = nullptr;
};

// Turns a constant size into a plain function, so that fixed and computed sizes fit the same
// column of the rule table.
template <uint32_t N>
uint32_t fixedSize(const uint32_t*, uint32_t) {
  return N;
}

// The count field holds the registers less one, and a masked write has a value and a mask for
// each. 0x30003414 has count field 0 and bit 24 clear, so 2 dwords; 0x31003408 has bit 24 set, so
// 3.
uint32_t regWriteSize(const uint32_t* w, uint32_t) {
  const uint32_t h = w[0];
  const uint32_t n = ((h >> 16) & 0xFF) + 1;
  return 1 + n * ((h & 0x01000000u) ? 2 : 1);
}

// Header 0x30003414 gives block 13, index 5, one register. values and patches grow together, and
// masks with them on a masked write, so entry k of each belongs to the same register. Only value
// dwords are asked for a patch; one on a mask dword, or on the code-pair words codePairAfter adds,
// ends up stray.
CsPacket fillRegWrite(Reader& r, const uint32_t* w, uint32_t pos) {
  CsRegWrite p;
  p.masked = (w[0] & 0x01000000u) != 0;
  p.count = ((w[0] >> 16) & 0xFF) + 1;
  p.block = (w[0] >> 10) & 63;
  p.index = (w[0] >> 2) & 255;
  const uint32_t stride = p.masked ? 2 : 1;
  for (uint32_t k = 0; k < p.count; ++k) {
    p.values.push_back(w[1 + k * stride]);
    if (p.masked) p.masks.push_back(w[2 + k * stride]);
    p.patches.push_back(r.take(pos + 1 + k * stride));
  }
  return p;
}

// Header and count, plus one dword for bit 0 (instanced) and one for bit 26 (last word): 2 to 4
// dwords.
uint32_t drawSize(const uint32_t* w, uint32_t) { return 2 + (w[0] & 1) + ((w[0] >> 26) & 1); }

CsPacket fillDraw(Reader&, const uint32_t* w, uint32_t) {
  CsDraw p;
  p.header = w[0];
  p.primitive = (w[0] >> 20) & 31;
  p.indexSize = (w[0] >> 1) & 7;
  p.instanced = (w[0] & 1) != 0;
  p.predicated = (w[0] >> 11) & 1;
  p.count = w[1];
  // The last word moves with the instance word: it is dword 3 of an instanced draw and dword 2
  // otherwise. The steps below must keep this order and agree with drawSize.
  uint32_t next = 2;
  if (p.instanced) p.instances = w[next++];
  if ((w[0] >> 26) & 1) p.last = w[next];
  return p;
}

// Second dword 0x001FFFED splits into engine 13 (low five bits) and value 0xFFFF (the 16 bits
// above them).
CsPacket fillFenceWrite(Reader&, const uint32_t* w, uint32_t) {
  CsFenceWrite p;
  p.header = w[0];
  p.code = (w[0] >> 10) & 31;
  p.engine = w[1] & 31;
  p.value16 = (w[1] >> 5) & 0xFFFF;
  return p;
}

// Word 0x75BFFFE1 reads as engine 13, value 0xFFFF, unit code 1, with bit 26 set. The engine sits
// above the value here, while in a fence write it sits below.
CsPacket fillWait(Reader&, const uint32_t* w, uint32_t) {
  CsWait p;
  p.engine = (w[0] >> 21) & 31;
  p.value16 = (w[0] >> 5) & 0xFFFF;
  p.unitCode = w[0] & 31;
  p.bit26 = (w[0] >> 26) & 1;
  return p;
}

CsPacket fillWaitIdle(Reader&, const uint32_t* w, uint32_t) {
  CsWaitIdle p;
  p.argument = w[1];
  return p;
}

CsPacket fillMemoryWrite(Reader& r, const uint32_t* w, uint32_t pos) {
  CsMemoryWrite p;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  // The low dword comes first. The high one is widened before the shift, because shifting a 32-bit
  // value by 32 is undefined.
  p.value = uint64_t(w[2]) | uint64_t(w[3]) << 32;
  return p;
}

CsPacket fillSyncSignal(Reader& r, const uint32_t* w, uint32_t pos) {
  CsSyncSignal p;
  p.fence = w[1];
  p.patch = r.take(pos + 1);
  p.value = uint64_t(w[2]) | uint64_t(w[3]) << 32;
  return p;
}

// Dwords 2 and 3 get no field of their own; they can be read from words.
CsPacket fillTimestampWrite(Reader& r, const uint32_t* w, uint32_t pos) {
  CsTimestampWrite p;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  return p;
}

// Serves the exact flush words as well as the 0xD2 pattern, so the whole word is kept to tell them
// apart.
CsPacket fillFlush(Reader&, const uint32_t* w, uint32_t) {
  CsFlush p;
  p.word = w[0];
  return p;
}

CsPacket fillIdle(Reader&, const uint32_t*, uint32_t) { return CsIdle{}; }

CsPacket fillChipImageDump(Reader& r, const uint32_t* w, uint32_t pos) {
  CsChipImageDump p;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  return p;
}

CsPacket fillPredicate(Reader& r, const uint32_t* w, uint32_t pos) {
  CsPredicate p;
  p.header = w[0];
  p.address = w[1];
  p.patch = r.take(pos + 1);
  return p;
}

// Start and end are both address words and each claims its own patch.
CsPacket fillRange(Reader& r, const uint32_t* w, uint32_t pos) {
  CsRange p;
  p.header = w[0];
  p.start = w[1];
  p.end = w[2];
  p.startPatch = r.take(pos + 1);
  p.endPatch = r.take(pos + 2);
  return p;
}

// Two-dimensional packets. The inline kinds carry their data dwords in bits
// 0-25 of dword 17.
constexpr uint32_t k2dInlineDwords = 18;
// The mono expansion and the blit data use the same mask for the count in their data headers.
constexpr uint32_t k2dDataMask = 0x03FFFFFFu;

// With fewer than 18 dwords left, dword 17 lies outside the commands. Returning 18 then exceeds
// available, so csDecode reports a truncated packet. Otherwise a dword 17 with 4 in its low bits
// gives 22.
uint32_t inline2dSize(const uint32_t* w, uint32_t available) {
  if (available < k2dInlineDwords) return k2dInlineDwords;
  return k2dInlineDwords + (w[17] & k2dDataMask);
}

// Takes a byte offset into the packet, not a dword index: byte 82 is the upper half of dword 20.
// The offset must be even, since a field that straddles two dwords would lose its upper part.
uint32_t field16(const uint32_t* w, uint32_t byte) { return (w[byte / 4] >> (byte % 4 * 8)) & 0xFFFF; }
// Byte 72, bit 3 is bit 3 of dword 18.
bool byteBit(const uint32_t* w, uint32_t byte, uint32_t bit) {
  return (w[byte / 4] >> (byte % 4 * 8 + bit)) & 1;
}

// Address and pitch dword are given relative to the packet, since source and destination share
// this layout at different places. A pitch dword of 0x2C500040 gives pitch 0x40, format 0x45 (bits
// 20-26) and flags 0x28 (bits 27 and 29).
Cs2dSurface surface2d(Reader& r, const uint32_t* w, uint32_t pos, uint32_t addressDword,
                      uint32_t pitchDword) {
  Cs2dSurface s;
  s.address = w[addressDword];
  s.patch = r.take(pos + addressDword);
  s.pitch = w[pitchDword] & 0xFFFFF;
  s.flags = (w[pitchDword] >> 24) & 0x28;
  s.format = (field16(w, pitchDword * 4 + 2) >> 4) & 0x7F;
  return s;
}

CsPacket fill2d(Reader& r, const uint32_t* w, uint32_t pos) {
  Cs2d p;
  // The rule table sends only headers of kinds 1 to 5 here, so the cast yields a named kind. A row
  // for another kind needs a case below as well.
  p.kind = Cs2dKind((w[0] >> 16) & 0xF);
  // The low byte holds the dwords less one: 0x8C010015 gives 22, the size in its rule. For the
  // kinds with inline data this covers only the fixed part and is replaced below.
  uint32_t size = (w[0] & 0xFF) + 1;
  switch (p.kind) {
    case Cs2dKind::Fill:
      p.destination = surface2d(r, w, pos, 6, 9);
      p.value = w[3];
      p.mask = w[11];
      p.flagA = byteBit(w, 72, 3);
      p.x = field16(w, 80), p.y = field16(w, 82), p.width = field16(w, 84), p.height = field16(w, 86);
      break;
    case Cs2dKind::Copy:
      p.source = surface2d(r, w, pos, 1, 4);
      p.destination = surface2d(r, w, pos, 6, 9);
      p.mask = w[11];
      p.flagA = byteBit(w, 84, 3);
      p.srcX = field16(w, 88), p.srcY = field16(w, 90), p.x = field16(w, 92), p.y = field16(w, 94);
      p.width = field16(w, 96), p.height = field16(w, 98);
      break;
    case Cs2dKind::Inline:
      p.destination = surface2d(r, w, pos, 1, 4);
      p.mask = w[6];
      p.flagA = byteBit(w, 52, 3);
      p.x = field16(w, 60), p.y = field16(w, 62), p.width = field16(w, 64), p.height = field16(w, 66);
      break;
    // Only the address is read as part of a surface; pitch, flags and format of the destination
    // stay 0.
    case Cs2dKind::BufferWrite:
      p.destination.address = w[1];
      p.destination.patch = r.take(pos + 1);
      break;
    // Only a width is read, from the last of the 25 dwords; position and height stay 0.
    case Cs2dKind::BufferCopy:
      p.source = surface2d(r, w, pos, 1, 4);
      p.destination = surface2d(r, w, pos, 6, 9);
      p.width = field16(w, 96);
      break;
  }
  // These two kinds go on behind their fixed 18 dwords. The size must include the data, or the
  // null patches would be looked for on the first data dword.
  if (p.kind == Cs2dKind::Inline || p.kind == Cs2dKind::BufferWrite) {
    p.data.assign(w + k2dInlineDwords, w + k2dInlineDwords + (w[17] & k2dDataMask));
    size = k2dInlineDwords + uint32_t(p.data.size());
  }
  // Descriptor tables carry addresses inside a buffer write's data.
  if (p.kind == Cs2dKind::BufferWrite)
    for (uint32_t i = 0; i < p.data.size(); ++i)
      p.dataPatches.push_back(r.take(pos + k2dInlineDwords + i));
  // Has to run after the data patches were taken and with the final size, because it looks at the
  // first dword behind the packet.
  p.endPatches = r.takeNulls(pos + size);
  return p;
}

// The monochrome expansion: its fixed words at their places.
constexpr uint32_t kMonoDwords = 18;
// The first word 0x3000044C is also a plain write of register 1.19, so the fixed words decide. The
// length test must come first, as it guards the reads after it. When the shape fails, matching
// goes on to the register write rule.
bool monoShape(const uint32_t* w, uint32_t available) {
  return available >= kMonoDwords && w[3] == 0x30000450u && w[5] == 0x30000410u &&
         w[7] == 0x30000400u && w[9] == 0x30000404u && w[11] == 0x30000424u &&
         w[13] == 0xBDCC3170u && (w[17] & ~k2dDataMask) == 0xC0000000u;
}
// Can read dword 17 without a check because monoShape has already required 18 dwords. The rows may
// still run past the commands, which csDecode tests.
uint32_t monoSize(const uint32_t* w, uint32_t) { return kMonoDwords + (w[17] & k2dDataMask); }

CsPacket fillMono(Reader& r, const uint32_t* w, uint32_t pos) {
  CsMonoExpand p;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  p.descriptor = w[4];
  // The descriptor packs format, tiled bit and pitch at the same bit places as the pitch dword in
  // surface2d.
  p.format = (w[4] >> 20) & 0x7F;
  p.tiled = (w[4] >> 27) & 1;
  p.powerOfTwo = (w[4] >> 29) & 1;
  p.pitch = w[4] & 0xFFFFF;
  p.mask = w[6];
  // Each clip word holds x in the low half and y in the high half, 15 bits each: 0x00100020 is x
  // 32, y 16.
  p.clipX0 = w[8] & 0x7FFF, p.clipY0 = (w[8] >> 16) & 0x7FFF;
  p.clipX1 = w[10] & 0x7FFF, p.clipY1 = (w[10] >> 16) & 0x7FFF;
  p.colour = w[12];
  p.x = w[15] & 0xFFFF, p.y = w[15] >> 16;
  p.width = w[16] & 0xFFFF, p.height = w[16] >> 16;
  p.data.assign(w + kMonoDwords, w + kMonoDwords + (w[17] & k2dDataMask));
  p.endPatches = r.takeNulls(pos + kMonoDwords + uint32_t(p.data.size()));
  return p;
}

constexpr uint32_t kBlitTemplateDwords = 404;

// A blit template's inline data block: the count word and the data header
// agree on the count.
constexpr uint32_t kBlitDataDwords = 5;
// For 8 data dwords, w[3] must be 0x00010008 and w[4] 0xC0000008. No other rule accepts
// 0xBDCC3300, so a mismatch leaves the word unknown.
bool blitDataShape(const uint32_t* w, uint32_t available) {
  return available >= kBlitDataDwords && (w[3] & 0xFFFF0000u) == 0x00010000u &&
         (w[4] & ~k2dDataMask) == 0xC0000000u && (w[3] & 0xFFFFu) == (w[4] & k2dDataMask);
}
uint32_t blitDataSize(const uint32_t* w, uint32_t) { return kBlitDataDwords + (w[4] & k2dDataMask); }

// Every data dword may carry an address, so each is asked for its patch. The null patches of the
// template are not taken here but at the end of csDecode, once the packets behind the template are
// known.
CsPacket fillBlitData(Reader& r, const uint32_t* w, uint32_t pos) {
  CsBlitData p;
  p.words1 = w[1];
  p.words2 = w[2];
  p.count = w[4] & k2dDataMask;
  p.data.assign(w + kBlitDataDwords, w + kBlitDataDwords + p.count);
  for (uint32_t i = 0; i < p.count; ++i) p.dataPatches.push_back(r.take(pos + kBlitDataDwords + i));
  return p;
}

// Slices are stored less one: w[1] = 0x01005000 means slot 1 and 6 slices. Bits 11 and 19 of the
// header, read here as wholeView and conditional, are the two that kRectMask leaves out of the
// match.
CsPacket fillRect(Reader&, const uint32_t* w, uint32_t) {
  CsRect p;
  p.header = w[0];
  p.kind = CsRectKind((w[0] >> 12) & 0xF);
  p.wholeView = (w[0] >> 11) & 1;
  p.conditional = (w[0] >> 19) & 1;
  p.slot = (w[1] >> 24) & 0xFF;
  p.slices = ((w[1] >> 12) & 0xFFF) + 1;
  p.left = w[2] & 0xFFFF, p.top = w[2] >> 16;
  p.right = w[3] & 0xFFFF, p.bottom = w[3] >> 16;
  return p;
}

// The block count is the low 12 bits of the header, the same bits the rule's mask ignores.
CsPacket fillBlockFill(Reader& r, const uint32_t* w, uint32_t pos) {
  CsBlockFill p;
  p.blocks = w[0] & 0xFFF;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  p.value = w[2];
  return p;
}

// Header 0x841F0170 gives 32 dwords (0x1F + 1), unit 0 and register 0x5C.
CsPacket fillCounterSnapshot(Reader& r, const uint32_t* w, uint32_t pos) {
  CsCounterSnapshot p;
  p.header = w[0];
  p.dwords = ((w[0] >> 16) & 0xFF) + 1;
  p.unit = (w[0] >> 10) & 63;
  p.reg = (w[0] >> 2) & 255;
  p.bit0 = (w[0] & 1) != 0;
  p.address = w[1];
  p.patch = r.take(pos + 1);
  return p;
}

// A row with this mask accepts one single word. 0x64601C00, for example, would also pass the fence
// write pattern, so its row must stay above that one.
constexpr uint32_t kExact = 0xFFFFFFFFu;
constexpr uint32_t kRectMask = 0xFFF7F7FFu;  // bits 11 and 19 are variants

// First match wins: exact words before the patterns they fall under.
constexpr Rule kRules[] = {
    {kExact, 0x64601C00u, fixedSize<2>, fillWaitIdle},
    {kExact, 0x6C040001u, fixedSize<4>, fillMemoryWrite},
    {kExact, 0x6C041C01u, fixedSize<4>, fillSyncSignal},
    {kExact, 0x6C141C01u, fixedSize<4>, fillTimestampWrite},
    {kExact, 0xEF000400u, fixedSize<1>, fillIdle},
    {kExact, 0xE14011E0u, fixedSize<2>, fillChipImageDump},
    {kExact, 0xE14011E1u, fixedSize<2>, fillChipImageDump},
    {kExact, 0xD0140000u, fixedSize<1>, fillFlush},
    {kExact, 0xD0180000u, fixedSize<1>, fillFlush},
    {kExact, 0xD0D02000u, fixedSize<1>, fillFlush},
    {kExact, 0xDAA00000u, fixedSize<3>, fillRange},
    {kExact, 0xD9001000u, fixedSize<3>, fillRange},
    {kExact, 0xD9101000u, fixedSize<3>, fillRange},
    // The code range packets of the shader stages.
    {kExact, 0xD8D01000u, fixedSize<3>, fillRange},
    {kExact, 0xD8E01000u, fixedSize<3>, fillRange},
    {kExact, 0xD9201000u, fixedSize<3>, fillRange},
    {kExact, 0xD9401000u, fixedSize<3>, fillRange},
    {kExact, 0xD9501000u, fixedSize<3>, fillRange},
    {kExact, 0x3000044Cu, monoSize, fillMono, monoShape},
    {kExact, 0xBDCC3300u, blitDataSize, fillBlitData, blitDataShape},
    {0xFE000003u, 0x30000000u, regWriteSize, fillRegWrite},  // 0x30 plain, 0x31 masked
    {0xFA0FF7F0u, 0x50000000u, drawSize, fillDraw},         // reserved bits clear
    {0xFC000000u, 0x64000000u, fixedSize<2>, fillFenceWrite},
    {0xF8000000u, 0x70000000u, fixedSize<1>, fillWait},
    {0xFF000000u, 0xD2000000u, fixedSize<1>, fillFlush},
    {0xFC000000u, 0x44000000u, fixedSize<2>, fillPredicate},
    {kExact, 0x8C010015u, fixedSize<22>, fill2d},
    {kExact, 0x8C020018u, fixedSize<25>, fill2d},
    {kExact, 0x8C030011u, inline2dSize, fill2d},
    {kExact, 0x8C040011u, inline2dSize, fill2d},
    {kExact, 0x8C050018u, fixedSize<25>, fill2d},
    {kRectMask, 0xDC30F000u, fixedSize<4>, fillRect},
    {kRectMask, 0xDC302000u, fixedSize<4>, fillRect},
    {kRectMask, 0xDC307000u, fixedSize<4>, fillRect},
    {kRectMask, 0xDC30D000u, fixedSize<4>, fillRect},
    {kRectMask, 0xDC30E000u, fixedSize<4>, fillRect},
    {0xFFFFF000u, 0xD8404000u, fixedSize<3>, fillBlockFill},
    {0xFF000000u, 0x84000000u, fixedSize<2>, fillCounterSnapshot},
};

// Works because each alternative of CsPacket derives from CsHead. The explicit return type makes
// the visitor hand out a reference into p instead of a copy.
CsHead& headOf(CsPacket& p) {
  return std::visit([](auto& x) -> CsHead& { return x; }, p);
}

// Completes a packet that no fill function made: csDecode uses it for unknown words and truncated
// packets.
template <typename T>
CsPacket withHead(T t, int submission, uint32_t pos, const uint32_t* w, uint32_t n) {
  t.submission = submission;
  t.pos = pos;
  t.words.assign(w, w + n);
  return t;
}

// A vertex, geometry, domain or pixel variant block: a masked write, the
// code address write, then the variant's two code-pair words, which belong
// to the address write; a compute block begins with the address write.
uint32_t codePairAfter(const uint32_t* d, uint32_t pos, uint32_t first, uint32_t end) {
  // A compute variant's block starts with its code address write; the pair
  // is followed by the write of its third thread-group size.
  if (d[pos] == 0x30003414u && pos + 4 < end && d[pos + 4] == 0x30003410u) return 2;
  // A masked write of one register takes 3 dwords, so its header is at pos - 3. Without this test
  // the look back could reach into the submission's header dwords.
  if (pos < first + 3) return 0;
  // Both headers have to match: the same address write behind anything else is an ordinary
  // register write and has no pair. The result is added to the size the rule gave, so the pair is
  // not read as packets.
  const bool vertex = d[pos - 3] == 0x31003408u && d[pos] == 0x30003414u;
  const bool geometry = d[pos - 3] == 0x31003804u && d[pos] == 0x3000380Cu;
  const bool pixel = d[pos - 3] == 0x3100182Cu && d[pos] == 0x30004808u;
  const bool domain = d[pos - 3] == 0x31005404u && d[pos] == 0x30005410u;
  return vertex || geometry || pixel || domain ? 2 : 0;
}

// Where a blit template's null patches lie: the word after the template and
// after the fence writes (with their idle words) that record its accesses.
uint32_t afterTemplateFences(const std::vector<CsPacket>& packets, uint32_t at) {
  // Relies on packets being in rising position order, so it must run before csDecode appends the
  // stray patches. With at = 500, a fence write at 500 (2 words) and an idle word at 502, the
  // result is 503.
  for (const CsPacket& p : packets) {
    const CsHead& h = std::visit([](const auto& x) -> const CsHead& { return x; }, p);
    if (h.pos < at) continue;
    // Stops at the first packet of another kind, or when no packet starts exactly at the position
    // reached.
    if (h.pos > at || !(std::holds_alternative<CsFenceWrite>(p) || std::holds_alternative<CsIdle>(p)))
      break;
    at += uint32_t(h.words.size());
  }
  return at;
}

// Leaves words empty: pos names the patched dword, and no packet is copied.
CsPacket stray(int submission, uint32_t pos, const CsPatch& patch, const char* why) {
  CsStrayPatch p;
  p.submission = submission;
  p.pos = pos;
  p.patch = patch;
  p.why = why;
  return p;
}

std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// The text starts with a space, so callers append it directly; without a patch it is empty. With
// five ten-digit numbers and " write" the relocation text takes 95 of the 96 bytes, so a further
// field needs a larger buffer or the text is cut.
std::string describePatch(const std::optional<CsPatch>& p) {
  if (!p) return "";
  char b[96];
  if (p->null())
    snprintf(b, sizeof b, " [null patch type %u id %u]", p->type, p->patchId);
  else
    snprintf(b, sizeof b, " [reloc type %u id %u alloc %u handle %u off %u%s]", p->type,
             p->patchId, p->allocationIndex, p->handle, p->offset, p->write ? " write" : "");
  return b;
}

}  // namespace

// The reference points into p and is valid only as long as p is.
const CsHead& csHead(const CsPacket& p) {
  return std::visit([](const auto& x) -> const CsHead& { return x; }, p);
}

// Works in four steps: check the frame, sort the patches by dword, walk the commands with the rule
// table while the fill functions claim patches, then report the patches nobody claimed. The
// packets copy their words and patches, so the result does not depend on s afterwards.
std::vector<CsPacket> csDecode(const QmStandinSubmission& s, int submission) {
  std::vector<CsPacket> out;
  const uint32_t* d = s.dwords;
  // A null buffer counts as empty and fails the length check below instead of being read.
  const uint32_t n = d ? s.dwordCount : 0;
  // All uses come before the first packet is added, so a malformed submission yields exactly one
  // entry.
  auto malformed = [&](const std::string& why) {
    CsMalformed m;
    m.submission = submission;
    m.why = why;
    out.push_back(m);
    return out;
  };
  // The header dwords, the length in dword 3 and the end marker behind the
  // commands, as the kernel checks them.
  if (n < QM_HEADER_DWORDS + 1) return malformed("fewer dwords than the header and end marker");
  // The index of the end marker is also the number of command dwords, header included: 21 dwords
  // give end 20 and must come with 80 command bytes.
  const uint32_t end = n - 1;
  if (s.commandBytes != end * 4)
    return malformed("command bytes " + std::to_string(s.commandBytes) + " but " +
                     std::to_string(end) + " command dwords");
  if (d[0] != kPrologue0 || d[2] != kPrologue2)
    return malformed("header dwords 0 and 2 are " + hex(d[0]) + ", " + hex(d[2]));
  // The length field counts the header dwords but not the end marker.
  if (((d[3] & QM_HEADER_LENGTH_MASK) >> QM_HEADER_LENGTH_SHIFT) != end ||
      (d[3] & QM_HEADER_FLAG_BIT2))
    return malformed("header dword 3 is " + hex(d[3]) + " for " + std::to_string(end) +
                     " command dwords");
  if (d[end] != QM_END_MARKER) return malformed("end marker is " + hex(d[end]));

  // The tables have an entry for each command dword but none for the end marker, so a patch on the
  // marker counts as outside the commands.
  Reader r{s, end, std::vector<int>(end, -1), std::vector<bool>(end, false),
           std::vector<std::vector<int>>(end)};
  // Held back until the end, so that the decoded packets come first in the result.
  std::vector<CsPacket> strays;
  // The position is tested first because it indexes the tables. A patch with a bad allocation
  // index never enters them, so no packet can pick it up. Of several patches on one dword the
  // first in the list keeps the place and the later ones go to extraAt.
  for (uint32_t i = 0; i < s.patchCount; ++i) {
    const PatchLocation& p = s.patches[i];
    const uint32_t pos = p.byteOffset / 4;
    if (p.byteOffset % 4 || pos >= end)
      strays.push_back(stray(submission, pos, r.patchOf(p), "outside the commands"));
    else if (p.allocationIndex >= s.allocationCount)
      strays.push_back(stray(submission, pos, r.patchOf(p), "allocation index out of range"));
    else if (r.patchAt[pos] >= 0)
      r.extraAt[pos].push_back(int(i));
    else
      r.patchAt[pos] = int(i);
  }
  // Dword 0 carries the hardware context buffer's relocation.
  r.take(0);

  uint32_t pos = QM_HEADER_DWORDS;
  uint32_t templateEnd = 0;  // the end of the blit template being read
  // Kept until the walk is over, since the fence writes behind a template are not decoded yet when
  // it is found.
  std::vector<uint32_t> templateEnds;
  while (pos < end) {
    const uint32_t w = d[pos];
    // The first blit template (404 dwords, opened by its fence waits)
    // leaves the words its blit does not use 0: padding, not packets.
    if (w == 0x64040C00u && end - pos >= kBlitTemplateDwords && d[pos + 1] == 0x001FFFEDu &&
        d[pos + 2] == 0x75BFFFE1u) {
      // The opening words are still decoded as ordinary packets; this only notes how far zeros
      // count as padding.
      templateEnd = pos + kBlitTemplateDwords;
      templateEnds.push_back(templateEnd);
    }
    // Only a 0 where a packet would start is skipped; zeros inside a packet are part of it.
    // Outside a template a 0 matches no rule and becomes an unknown word.
    if (w == 0 && pos < templateEnd) {
      ++pos;
      continue;
    }
    const Rule* rule = nullptr;
    for (const Rule& k : kRules)
      if ((w & k.mask) == k.match && (!k.shape || k.shape(d + pos, end - pos))) {
        rule = &k;
        break;
      }
    // Moves on by one dword, so the rest of an unknown packet is tried word by word and can show
    // up as several unknowns or as packets that are not really there.
    if (!rule) {
      CsUnknown u;
      u.word = w;
      out.push_back(withHead(u, submission, pos, d + pos, 1));
      ++pos;
      continue;
    }
    const uint32_t size = rule->size(d + pos, end - pos) + codePairAfter(d, pos, QM_HEADER_DWORDS, end);
    // Must come before fill, which trusts the size. Comparing with the remaining dwords, rather
    // than adding size to pos, cannot overflow.
    if (size > end - pos) {
      CsUnknown u;
      u.word = w;
      u.truncated = true;
      out.push_back(withHead(u, submission, pos, d + pos, end - pos));
      // Ends only the walk. The steps for leftover patches still run, so patches on the cut-off
      // words are listed as stray.
      break;
    }
    CsPacket p = rule->fill(r, d + pos, pos);
    // Refers into p, so the head has to be complete before p is moved into the list.
    CsHead& h = headOf(p);
    h.submission = submission;
    h.pos = pos;
    // Uses the full size, so the code-pair words behind an address write are kept here although no
    // field holds them.
    h.words.assign(d + pos, d + pos + size);
    out.push_back(std::move(p));
    pos += size;
  }

  // A template's null patches, one per relocation type it used, lie on the
  // word after it and the fence writes of its accesses.
  for (uint32_t at : templateEnds) r.takeNulls(afterTemplateFences(out, at));
  // Has to follow the takeNulls call for the templates, which claims their null patches only to
  // keep them out of this list.
  for (uint32_t i = 0; i < end; ++i)
    if (r.patchAt[i] >= 0 && !r.taken[i])
      out.push_back(stray(submission, i, r.patchOf(s.patches[r.patchAt[i]]), "on no address word"));
  for (uint32_t i = 0; i < end; ++i)
    for (int k : r.extraAt[i])
      out.push_back(stray(submission, i, r.patchOf(s.patches[k]), "second patch on the word"));
  for (CsPacket& p : strays) out.push_back(std::move(p));
  return out;
}

std::vector<CsPacket> csDecodeAll(int first) {
  std::vector<CsPacket> out;
  const int count = qmStandinSubmissionCount();
  for (int i = first < 0 ? 0 : first; i < count; ++i) {
    QmStandinSubmission s{};
    if (!qmStandinGetSubmission(i, &s) || s.reason != QM_STANDIN_ACCEPTED) continue;
    for (CsPacket& p : csDecode(s, i)) out.push_back(std::move(p));
  }
  return out;
}

std::optional<CsRegValue> csLastWrite(const std::vector<CsPacket>& packets, uint32_t block,
                                      uint32_t index) {
  // Flattens block and index so that a run may cross into the next block: two registers from 0.255
  // cover 255 and 256, the second being 1.0.
  const uint32_t reg = block * 256 + index;
  std::optional<CsRegValue> v;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets)) {
    const uint32_t first = w->block * 256 + w->index;
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (reg < first || reg - first >= w->count) continue;
    const uint32_t k = reg - first;
    const uint32_t mask = w->masked ? w->masks[k] : 0xFFFFFFFFu;
    if (!v) v = CsRegValue{};
    // A plain 0x12345678 followed by a masked write of 0x0000AB00 under mask 0x0000FF00 gives
    // 0x1234AB78. A plain write has a full mask and so replaces everything.
    v->value = (v->value & ~mask) | (w->values[k] & mask);
    v->mask |= mask;
    // Counts from the start of its own submission, so it does not say which one when the list
    // spans several.
    v->pos = w->pos;
  }
  return v;
}

// Tries the packet types in turn behind a common "#submission @position" prefix. A new packet kind
// needs a branch here, or only the prefix is printed.
std::string csDescribe(const CsPacket& packet) {
  const CsHead& h = csHead(packet);
  char b[160];
  std::string s;
  // Left out for packets decoded without a submission number, where it stays -1.
  if (h.submission >= 0) s += "#" + std::to_string(h.submission) + " ";
  s += "@" + std::to_string(h.pos) + " ";
  if (auto* p = std::get_if<CsUnknown>(&packet)) {
    s += (p->truncated ? "truncated packet " : "unknown word ") + hex(p->word);
  } else if (auto* p = std::get_if<CsMalformed>(&packet)) {
    s += "malformed submission: " + p->why;
  } else if (auto* p = std::get_if<CsStrayPatch>(&packet)) {
    s += "stray patch (" + p->why + ")" + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsRegWrite>(&packet)) {
    snprintf(b, sizeof b, "%s %u.%u x%u:", p->masked ? "masked" : "write", p->block, p->index,
             p->count);
    s += b;
    for (uint32_t k = 0; k < p->count; ++k) {
      s += " " + hex(p->values[k]);
      if (p->masked) s += "/" + hex(p->masks[k]);
      s += describePatch(p->patches[k]);
    }
  } else if (auto* p = std::get_if<CsDraw>(&packet)) {
    // The temporary string from hex lives until the end of the full expression, so its pointer
    // stays valid during the call.
    snprintf(b, sizeof b, "draw %s prim %u index %u count %u instances %u%s", hex(p->header).c_str(),
             p->primitive, p->indexSize, p->count, p->instances, p->predicated ? " predicated" : "");
    s += b;
    if (p->last) s += " last " + std::to_string(*p->last);
  } else if (auto* p = std::get_if<CsFenceWrite>(&packet)) {
    snprintf(b, sizeof b, "fence %s engine %u value 0x%04X", hex(p->header).c_str(), p->engine,
             p->value16);
    s += b;
  } else if (auto* p = std::get_if<CsWait>(&packet)) {
    snprintf(b, sizeof b, "wait engine %u value 0x%04X unit code %u%s", p->engine, p->value16,
             p->unitCode, p->bit26 ? " bit26" : "");
    s += b;
  } else if (auto* p = std::get_if<CsWaitIdle>(&packet)) {
    s += "wait idle " + std::to_string(p->argument);
  } else if (auto* p = std::get_if<CsMemoryWrite>(&packet)) {
    snprintf(b, sizeof b, "memory write %s value 0x%" PRIX64, hex(p->address).c_str(), p->value);
    s += b + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsSyncSignal>(&packet)) {
    snprintf(b, sizeof b, "sync signal %s value 0x%" PRIX64, hex(p->fence).c_str(), p->value);
    s += b + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsTimestampWrite>(&packet)) {
    s += "timestamp write " + hex(p->address) + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsFlush>(&packet)) {
    s += "flush " + hex(p->word);
  } else if (std::holds_alternative<CsIdle>(packet)) {
    s += "idle";
  } else if (auto* p = std::get_if<CsPredicate>(&packet)) {
    s += "predicate " + hex(p->header) + " " + hex(p->address) + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsChipImageDump>(&packet)) {
    s += "chip image dump " + hex(p->address) + describePatch(p->patch);
  } else if (auto* p = std::get_if<Cs2d>(&packet)) {
    // Kinds start at 1, so entry 0 is free to stand for a value outside the table.
    static const char* const kKinds[] = {"?", "fill", "copy", "inline write", "buffer write",
                                         "buffer copy"};
    const uint32_t k = uint32_t(p->kind);
    s += std::string("2d ") + kKinds[k < 6 ? k : 0];
    if (p->source)
      s += " src " + hex(p->source->address) + describePatch(p->source->patch) + " pitch " +
           hex(p->source->pitch);
    s += " dst " + hex(p->destination.address) + describePatch(p->destination.patch) + " pitch " +
         hex(p->destination.pitch);
    snprintf(b, sizeof b, " rect %u,%u %ux%u data %zu dwords, %zu end patches", p->x, p->y,
             p->width, p->height, p->data.size(), p->endPatches.size());
    s += b;
  } else if (auto* p = std::get_if<CsRect>(&packet)) {
    static const char* const kKinds[16] = {"?", "?", "metadata", "?", "?", "?", "?", "?",
                                           "?", "?", "?", "?", "?", "depth", "stencil", "colour"};
    snprintf(b, sizeof b, "rect %s %s slot %u slices %u (%u,%u)-(%u,%u)%s%s",
             hex(p->header).c_str(), kKinds[uint32_t(p->kind) & 15], p->slot, p->slices, p->left,
             p->top, p->right, p->bottom, p->wholeView ? " whole" : "",
             p->conditional ? " conditional" : "");
    s += b;
  } else if (auto* p = std::get_if<CsBlockFill>(&packet)) {
    snprintf(b, sizeof b, "block fill %u blocks of ", p->blocks);
    s += b + hex(p->value) + " at " + hex(p->address) + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsBlitData>(&packet)) {
    snprintf(b, sizeof b, "blit data x%u", p->count);
    s += b;
  } else if (auto* p = std::get_if<CsMonoExpand>(&packet)) {
    snprintf(b, sizeof b, " descriptor 0x%08X mask 0x%08X colour 0x%08X clip %u,%u-%u,%u", p->descriptor,
             p->mask, p->colour, p->clipX0, p->clipY0, p->clipX1, p->clipY1);
    // b is appended last here because it already holds the descriptor text, and it must be used
    // before the next snprintf overwrites it.
    s += "mono expand dst " + hex(p->address) + describePatch(p->patch) + b;
    snprintf(b, sizeof b, " at %u,%u %ux%u data %zu dwords, %zu end patches", p->x, p->y, p->width,
             p->height, p->data.size(), p->endPatches.size());
    s += b;
  } else if (auto* p = std::get_if<CsCounterSnapshot>(&packet)) {
    snprintf(b, sizeof b, "counter snapshot %s unit %u reg 0x%02X dwords %u to ",
             hex(p->header).c_str(), p->unit, p->reg, p->dwords);
    s += b + hex(p->address) + describePatch(p->patch);
  } else if (auto* p = std::get_if<CsRange>(&packet)) {
    s += "range " + hex(p->header) + " " + hex(p->start) + describePatch(p->startPatch) + " " +
         hex(p->end) + describePatch(p->endPatch);
  }
  return s;
}

// The placeholder makes an empty list visible in a failure message.
std::string csDump(const std::vector<CsPacket>& packets) {
  if (packets.empty()) return "(no packets)\n";
  std::string s;
  for (const CsPacket& p : packets) s += csDescribe(p) + "\n";
  return s;
}

// Picks out the three problem kinds by type; a new kind of problem packet has to be added to the
// condition to be listed.
std::string csProblems(const std::vector<CsPacket>& packets) {
  std::string s;
  for (const CsPacket& p : packets)
    if (std::holds_alternative<CsUnknown>(p) || std::holds_alternative<CsMalformed>(p) ||
        std::holds_alternative<CsStrayPatch>(p))
      s += csDescribe(p) + "\n";
  return s;
}
