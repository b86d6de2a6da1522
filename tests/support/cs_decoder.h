// Decoder of the command streams the stand-in recorded: the header dwords
// and the end marker are checked and skipped, the commands between them are
// read into packets with their fields, in order, and every address word gets
// the relocation or null patch that the submission's patch list holds for
// it. Nothing is skipped silently: a word no rule knows, a packet cut off by
// the end of the commands, a failed header check and a patch on a word that
// holds no address each become a packet of their own (csProblems lists them).
//
// A new packet kind is a struct deriving from CsHead, one more alternative
// of CsPacket and one row of the rule table in cs_decoder.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control.h"

// The relocation (or null patch) recorded for one address word.
struct CsPatch {
  uint32_t type = 0;
  uint32_t patchId = 0;
  uint32_t allocationIndex = 0;  // 0 for a null patch
  uint32_t handle = 0;           // the allocation's kernel handle, 0 for a null patch
  bool write = false;            // the allocation entry says the GPU writes it
  uint32_t offset = 0;           // into the allocation
  bool null() const { return allocationIndex == 0; }
};

// What every packet has: the submission it came from (its index in the
// stand-in), its first dword's position from the buffer start and its words.
struct CsHead {
  int submission = -1;
  uint32_t pos = 0;
  std::vector<uint32_t> words;
};

// ---- problems ----

// A word that starts no known packet, or a packet whose words run past the
// end of the commands (decoding stops there).
struct CsUnknown : CsHead {
  uint32_t word = 0;
  bool truncated = false;
};
// The header or end-marker check failed; nothing of the submission is decoded.
struct CsMalformed : CsHead {
  std::string why;
};
// A patch-list entry on no address word (or a second one on the same word, or
// one pointing outside the commands); pos is the patched dword's position.
struct CsStrayPatch : CsHead {
  CsPatch patch;
  std::string why;
};

// ---- packets ----

// 0x30 plain / 0x31 masked write of count consecutive registers from
// block.index; register k is block * 256 + index + k.
struct CsRegWrite : CsHead {
  bool masked = false;
  uint32_t block = 0, index = 0, count = 0;
  std::vector<uint32_t> values;
  std::vector<uint32_t> masks;                  // masked writes only
  std::vector<std::optional<CsPatch>> patches;  // one per value
};

// The draw packet: count, then the instance count when instanced, then the
// last word (first or base vertex) when bit 26 says one follows.
struct CsDraw : CsHead {
  uint32_t header = 0;
  uint32_t primitive = 0;  // bits 20-24
  uint32_t indexSize = 0;  // bits 1-3: 0 non-indexed, 1 8-bit, 2 16-bit, 3 32-bit, 7 other
  bool instanced = false;
  bool predicated = false;
  uint32_t count = 0;
  uint32_t instances = 1;  // the instance word when instanced
  std::optional<uint32_t> last;
  bool indexed() const { return indexSize != 0; }
};

// Fence write: header 0x64..., then value16 << 5 | fence engine.
struct CsFenceWrite : CsHead {
  uint32_t header = 0;
  uint32_t code = 0;  // hardware code of the engine, bits 10-14
  uint32_t engine = 0;
  uint32_t value16 = 0;
};

// Wait of a unit for a fence engine: 0x70000000 | engine << 21 | value16 << 5
// | unit code; bit 26 is carried as it is.
struct CsWait : CsHead {
  uint32_t engine = 0;
  uint32_t value16 = 0;
  uint32_t unitCode = 0;
  bool bit26 = false;
};

// Wait for idle: {0x64601C00, argument}.
struct CsWaitIdle : CsHead {
  uint32_t argument = 0;
};

// Memory write of a 64-bit value: {0x6C040001, address, low, high}.
struct CsMemoryWrite : CsHead {
  uint32_t address = 0;
  std::optional<CsPatch> patch;
  uint64_t value = 0;
};

// {0x6C041C01, word, 64-bit value}: a sync object's fence signal (word is
// the fence's GPU value, no patch), or a sequence write into memory (word is
// an address with its patch).
struct CsSyncSignal : CsHead {
  uint32_t fence = 0;
  std::optional<CsPatch> patch;
  uint64_t value = 0;
};

// Timestamp write of a query: {0x6C141C01, address, 0, 0}.
struct CsTimestampWrite : CsHead {
  uint32_t address = 0;
  std::optional<CsPatch> patch;
};

// One cache-flush or drain word: 0xD2..., 0xD0140000, 0xD0180000, 0xD0D02000.
struct CsFlush : CsHead {
  uint32_t word = 0;
};

// The device's idle word 0xEF000400.
struct CsIdle : CsHead {};

// The chip-image dump packet {0xE14011E0, dump buffer address}; the register
// toggle writes it and its pair {0xE14011E1, address} (words[0] tells them
// apart).
struct CsChipImageDump : CsHead {
  uint32_t address = 0;
  std::optional<CsPatch> patch;
};

// The predicate over a query slot: {0x44... | 0x45... | 0x46... | 0x47...,
// slot address}; bit 24 is the inverted sense, bit 25 the no-wait bit.
struct CsPredicate : CsHead {
  uint32_t header = 0;
  bool noWait() const { return header >> 25 & 1; }
  uint32_t address = 0;
  std::optional<CsPatch> patch;
};

// A range packet {header, start, end}: 0xDAA00000 the generic range,
// 0xD9001000 / 0xD9101000 the two shader-buffer ranges, 0xD8D01000,
// 0xD8E01000, 0xD9201000, 0xD9401000 and 0xD9501000 the stages' code ranges.
struct CsRange : CsHead {
  uint32_t header = 0;
  uint32_t start = 0, end = 0;
  std::optional<CsPatch> startPatch, endPatch;
};

// A two-dimensional engine packet, header 0x8C0K00nn (kind K, nn + 1 dwords):
// its addresses with their relocations, the destination's (and for a copy
// the source's) pitch code, flag byte and format code, the rectangle, and
// the inline data (dword 17 bits 0-25 give its dwords) of an inline write or
// buffer write. endPatches are the null patches on the word after it (after
// the data).
enum class Cs2dKind : uint32_t { Fill = 1, Copy = 2, Inline = 3, BufferWrite = 4, BufferCopy = 5 };
struct Cs2dSurface {
  uint32_t address = 0;
  std::optional<CsPatch> patch;
  uint32_t pitch = 0;   // bits 0-19 of its pitch dword
  uint32_t flags = 0;   // the tiled flags of the pitch dword's top byte (0x08, 0x20)
  uint32_t format = 0;  // bits 4-10 of the 16-bit field after the pitch code
};
struct Cs2d : CsHead {
  Cs2dKind kind = Cs2dKind::Fill;
  Cs2dSurface destination;
  std::optional<Cs2dSurface> source;  // copies
  uint32_t mask = 0;                  // the rectangle packets
  uint32_t value = 0;                 // the fill value
  bool flagA = false;
  uint32_t srcX = 0, srcY = 0, x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> data;  // inline data dwords
  std::vector<CsPatch> endPatches;
  // Buffer writes: the relocations inside the data (descriptor tables), one
  // per data dword.
  std::vector<std::optional<CsPatch>> dataPatches;
};

// The rectangle draw of a clear, four dwords: 0xDC30X000 (X the target
// kind, bit 11 whole view, bit 19 conditional render); slot << 24 | (slices
// - 1) << 12; top << 16 | left; bottom << 16 | right.
// Kind 7 is the mipmap draw, which reads the level above through the target
// hardware and writes the level in colour slot 0.
enum class CsRectKind : uint32_t { Metadata = 0x2, Mip = 0x7, Depth = 0xd, Stencil = 0xe, Colour = 0xf };
struct CsRect : CsHead {
  uint32_t header = 0;
  CsRectKind kind = CsRectKind::Colour;
  bool wholeView = false;
  bool conditional = false;
  uint32_t slot = 0;
  uint32_t slices = 1;
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The block fill of the metadata clears, three dwords: 0xD8404000 | blocks
// (of 32 bytes, at most 4095), the address word with its relocation, the
// value every dword of the blocks gets.
struct CsBlockFill : CsHead {
  uint32_t blocks = 0;
  uint32_t address = 0;
  std::optional<CsPatch> patch;
  uint32_t value = 0;
};

// The two-dimensional engine's monochrome expansion (glBitmap): register
// writes of 1.19 (destination address, with a 0 dword after it), 1.20
// (destination descriptor), 1.4 (write mask), 1.0 and 1.1 (clip origin and
// end), 1.9 (colour), then the expansion command 0xBDCC3170, a 0 dword, the
// position, the size and 0xC0000000 with the dwords of the rows that follow.
// endPatches are the null patches on the word after the rows. Words that
// do not have this shape decode as register writes.
struct CsMonoExpand : CsHead {
  uint32_t address = 0;
  std::optional<CsPatch> patch;
  uint32_t descriptor = 0;
  uint32_t format = 0;      // descriptor bits 20-26
  bool tiled = false;       // bit 27
  bool powerOfTwo = false;  // bit 29
  uint32_t pitch = 0;       // bits 0-19: the row pitch in bytes of a linear target
  uint32_t mask = 0;
  uint32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // the end inclusive
  uint32_t colour = 0;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> data;
  std::vector<CsPatch> endPatches;
};

// The inline data of a blit template's block: 0xBDCC3300, two words, the
// count word 0x00010000 | n, the data header 0xC0000000 | n, then n data
// dwords (vertices, descriptors, sampler or colour-key values).
struct CsBlitData : CsHead {
  uint32_t words1 = 0, words2 = 0;
  uint32_t count = 0;
  std::vector<uint32_t> data;
  std::vector<std::optional<CsPatch>> dataPatches;  // descriptors carry addresses
};

// A copy of a unit's registers into memory, two dwords: 0x84000000 with the
// dword count - 1 in bits 16-23, the unit in bits 10-15, the first register
// in bits 2-9 and bit 0, then the destination address. The counter
// snapshots (global block 0x841F0170 / 0x841F0188, per-slice block
// 0x84137400, unit snapshots with bit 0 set) and the query samples.
struct CsCounterSnapshot : CsHead {
  uint32_t header = 0;
  uint32_t dwords = 0;
  uint32_t unit = 0;
  uint32_t reg = 0;
  bool bit0 = false;
  uint32_t address = 0;
  std::optional<CsPatch> patch;
};

using CsPacket = std::variant<CsUnknown, CsMalformed, CsStrayPatch, CsRegWrite, CsDraw,
                              CsFenceWrite, CsWait, CsWaitIdle, CsMemoryWrite, CsFlush, CsIdle,
                              CsChipImageDump, CsRange, Cs2d, CsRect, CsBlockFill, CsMonoExpand, CsBlitData,
                              CsSyncSignal, CsTimestampWrite, CsPredicate, CsCounterSnapshot>;

const CsHead& csHead(const CsPacket& p);

// The packets of one submission, in order, then its stray patches.
std::vector<CsPacket> csDecode(const QmStandinSubmission& s, int submission = -1);
// The packets of every accepted submission from index first on, one after
// the other (CsHead::submission tells them apart).
std::vector<CsPacket> csDecodeAll(int first = 0);

// Every packet of kind T, in order.
template <typename T>
std::vector<const T*> csFind(const std::vector<CsPacket>& packets) {
  std::vector<const T*> out;
  for (const CsPacket& p : packets)
    if (const T* t = std::get_if<T>(&p)) out.push_back(t);
  return out;
}
// The pointers point into the packets: a temporary list would leave them
// dangling.
template <typename T>
std::vector<const T*> csFind(std::vector<CsPacket>&& packets) = delete;

// The register's value across the packets: each plain write replaces it,
// each masked write replaces the bits of its mask; mask holds the bits that
// were written at all, pos the position of the last write.
struct CsRegValue {
  uint32_t value = 0;
  uint32_t mask = 0;
  uint32_t pos = 0;
};
std::optional<CsRegValue> csLastWrite(const std::vector<CsPacket>& packets, uint32_t block,
                                      uint32_t index);

// One line per packet, for failure messages.
std::string csDescribe(const CsPacket& p);
std::string csDump(const std::vector<CsPacket>& packets);
// The unknown words, failed checks and stray patches, one line each; empty
// when there are none.
std::string csProblems(const std::vector<CsPacket>& packets);
