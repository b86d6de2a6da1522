// The two-dimensional engine's packets: pitch and format codes, each packet's
// words for small tables of cases with their fields at the limits, the
// refusal of values the fields cannot hold (nothing written), and the
// relocations and tail words as the stand-in records them.
#include "hwlayer/engine2d.h"

#include <gtest/gtest.h>

#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/device_setup.h"

namespace {

using synctest::Words;

constexpr uint32_t kTail[3] = {0xD0140000u, 0xD0180000u, 0xEF000400u};

uint32_t f16(const Words& w, uint32_t byte) { return (w[byte / 4] >> (byte % 4 * 8)) & 0xFFFF; }
uint32_t b8(const Words& w, uint32_t byte) { return (w[byte / 4] >> (byte % 4 * 8)) & 0xFF; }

CilSurfaceOperand linear(uint32_t width, uint32_t bits, const CilSurfaceEntry* e = nullptr) {
  CilSurfaceOperand o{};
  o.entry = e;
  o.width = width;
  o.height = 64;
  o.bitsPerElement = bits;
  return o;
}

struct Engine2dBare : ::testing::Test {
  synctest::BareDevice dev;
  void SetUp() override { cilInit2dTemplates(dev.get()); }

  // Runs a builder at a cursor; a refusal must leave the cursor and the
  // buffer untouched.
  template <typename Fn>
  Words at(Fn&& fn, uint32_t expect = kStatusSuccess) {
    std::vector<uint32_t> buffer(512, 0xDEADBEEFu);
    uint32_t* p = buffer.data();
    EXPECT_EQ(fn(&p), expect);
    if (expect != kStatusSuccess) {
      EXPECT_EQ(p, buffer.data());
      for (uint32_t w : buffer) EXPECT_EQ(w, 0xDEADBEEFu);
    }
    return Words(buffer.data(), p);
  }
};

TEST(Engine2dCodes, PitchCodesOfEachLayoutAndTheirLimits) {
  struct Case {
    uint8_t flags;
    uint32_t width, height, bits, tileW, tileH;
    bool ok;
    uint32_t code, flagByte;
  };
  constexpr uint8_t T = kCilOperandTiled, P = kCilOperandTiled | kCilOperandPowerOfTwoTiles;
  const Case cases[] = {
      {0, 100, 1, 32, 0, 0, true, 400, 0},
      {0, 0xFFFFF, 1, 8, 0, 0, true, 0xFFFFF, 0},
      {0, 0x40000, 1, 32, 0, 0, false, 0, 0},  // 1 MiB does not fit 20 bits
      {T, 256, 64, 32, 32, 8, true, 8 | 8 << 10, 0x08},
      {T, 1023 * 4, 1023 * 2, 32, 4, 2, true, 1023 | 1023 << 10, 0x08},
      {T, 1024 * 4, 8, 32, 4, 2, false, 0, 0},
      {T, 256, 64, 32, 0, 8, false, 0, 0},  // no tile width
      {P, 256, 64, 32, 0, 0, true, 8 | 6 << 4, 0x28},
      {P, 100, 16, 32, 0, 0, true, 7 | 4 << 4, 0x28},
      {P, 32768, 128, 8, 0, 0, true, 15 | 7 << 4, 0x28},
      {P, 32769, 128, 8, 0, 0, false, 0, 0},
      {P, 0, 128, 8, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    CilSurfaceOperand o{};
    o.flags = c.flags;
    o.width = c.width;
    o.height = c.height;
    o.bitsPerElement = c.bits;
    o.tileWidth = c.tileW;
    o.tileHeight = c.tileH;
    uint32_t code = 0;
    uint8_t flags = 0;
    ASSERT_EQ(cil2dPitchCode(o, &code, &flags), c.ok) << c.width << "x" << c.height;
    if (!c.ok) continue;
    EXPECT_EQ(code, c.code) << c.width << "x" << c.height;
    EXPECT_EQ(flags, c.flagByte) << c.width << "x" << c.height;
  }
  const uint32_t formats[][2] = {{8, 61}, {16, 82}, {32, 80}, {64, 11}, {128, 3}, {24, 0}, {0, 0}};
  for (const auto& f : formats) EXPECT_EQ(cil2dFormatCode(f[0]), f[1]) << f[0];
}

TEST_F(Engine2dBare, FillWordsAtTheFieldLimits) {
  struct Case {
    uint32_t x, y, width, height, flagA;
  };
  const Case cases[] = {{0, 0, 1, 1, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1}, {5, 7, 300, 2, 1}};
  const CilSurfaceEntry e{nullptr, 0x1000, 28};
  for (const Case& c : cases) {
    CilSurfaceOperand d = linear(64, 16, &e);
    d.x = c.x, d.y = c.y, d.offset = 0x40;
    const Words w = at([&](uint32_t** p) {
      return cilWrite2dFill(dev.get(), &d, c.width, c.height, c.flagA, 0x12345678, 0xFF00FF00, p);
    });
    ASSERT_EQ(w.size(), kCil2dFillDwords);
    EXPECT_EQ(w[0], kCil2dFillHeader);
    EXPECT_EQ(w[2], dev->hw.fillTemplate[2]);  // unnamed fields keep the template's
    EXPECT_EQ(w[3], 0x12345678u);
    EXPECT_EQ(w[6], 0u) << "no allocation: the address is 0";
    EXPECT_EQ(w[9] & 0xFFFFF, 128u);
    EXPECT_EQ((f16(w, 38) >> 4) & 0x7F, 82u);
    EXPECT_EQ(w[11], 0xFF00FF00u);
    EXPECT_EQ((b8(w, 72) >> 3) & 1, c.flagA);
    EXPECT_EQ(f16(w, 80), c.x);
    EXPECT_EQ(f16(w, 82), c.y);
    EXPECT_EQ(f16(w, 84), c.width);
    EXPECT_EQ(f16(w, 86), c.height);
  }
  // A tiled destination's pitch code and flags; the format keeps clear of them.
  CilSurfaceOperand t = linear(256, 32, &e);
  t.flags = kCilOperandTiled | kCilOperandPowerOfTwoTiles;
  const Words w = at([&](uint32_t** p) { return cilWrite2dFill(dev.get(), &t, 4, 4, 0, 0, ~0u, p); });
  EXPECT_EQ(w[9] & 0xFFFFF, 8u | 6u << 4);
  EXPECT_EQ((w[9] >> 24) & 0x28, 0x28u);
  EXPECT_EQ((f16(w, 38) >> 4) & 0x7F, 80u);
}

TEST_F(Engine2dBare, FieldsThatCannotHoldAValueAreRefusedWithNothingWritten) {
  CilSurfaceOperand d = linear(64, 32);
  CilSurfaceOperand far = d;
  far.x = 0x10000;
  CilSurfaceOperand wide = linear(0x40000, 32);
  uint8_t bytes[64] = {};
  CilSurfaceOperand src = linear(4, 32);
  src.data = bytes;
  CilSurfaceOperand nibbles = linear(4, 4);
  nibbles.data = bytes;
  const auto fill = [&](const CilSurfaceOperand& o, uint32_t w, uint32_t h) {
    at([&](uint32_t** p) { return cilWrite2dFill(dev.get(), &o, w, h, 0, 0, 0, p); },
       kStatusFailure);
  };
  fill(d, 0x10000, 1);
  fill(d, 1, 0x10000);
  fill(far, 1, 1);
  fill(wide, 1, 1);
  at([&](uint32_t** p) { return cilWrite2dCopy(dev.get(), &d, &wide, 1, 1, 0, 0, p); },
     kStatusFailure);
  at([&](uint32_t** p) { return cilWrite2dCopy(dev.get(), &d, &far, 1, 1, 0, 0, p); },
     kStatusFailure);
  at([&](uint32_t** p) { return cilWrite2dInline(dev.get(), &d, &nibbles, 2, 1, 0, 0, p); },
     kStatusFailure);
  at([&](uint32_t** p) { return cilWrite2dInline(dev.get(), &d, &src, 0x10000, 1, 0, 0, p); },
     kStatusFailure);

  const void* sources[2] = {bytes, bytes};
  CilBufferPieces pieces{sources, nullptr, 2};
  const CilLinearTransfer bad[] = {
      {nullptr, 8, nullptr, 0, &pieces, 64},          // offset inside a dword
      {nullptr, 0, nullptr, 0, &pieces, 48},          // size not whole dwords
      {nullptr, 0, nullptr, 0, &pieces, 0xFFFF0 * 8},  // a span past 20 bits
  };
  at([&](uint32_t** p) { return cilSetupBufferDescriptor(dev.get(), &bad[0], p); }, kStatusFailure);
  at([&](uint32_t** p) { return cilSetupBufferDescriptor(dev.get(), &bad[1], p); }, kStatusFailure);
  CilBufferPieces three{nullptr, nullptr, 3};
  const CilLinearTransfer unequal{nullptr, 0, nullptr, 0, &three, 64};
  at([&](uint32_t** p) { return cilSetupBufferDescriptor(dev.get(), &unequal, p); }, kStatusFailure);
  at([&](uint32_t** p) { return cilSetupBufferDescriptor(dev.get(), &bad[2], p); }, kStatusFailure);

  const CilLinearTransfer copies[] = {
      {nullptr, 0, nullptr, 0, nullptr, 0x100000 * 8},  // bytes past 20 bits
      {nullptr, 0, nullptr, 0, nullptr, 0x40000 * 8},   // dwords past 16 bits
      {nullptr, 4, nullptr, 0, nullptr, 64},            // offset inside a byte
  };
  for (const CilLinearTransfer& t : copies)
    at([&](uint32_t** p) { return cilWrite2dBufferCopy(dev.get(), &t, p); }, kStatusFailure);
}

TEST_F(Engine2dBare, CopyWordsWithAndWithoutColourKey) {
  const CilSurfaceEntry keyed81{nullptr, 0, 81}, keyed28{nullptr, 0, 28};
  struct Case {
    const CilSurfaceEntry* entry;
    uint8_t flags;
    uint32_t keyMask;  // 0: no colour key
  };
  const Case cases[] = {{&keyed81, 0, 0}, {&keyed81, kCilOperandColourKeyed, 0x00FFFFFF},
                        {&keyed28, kCilOperandColourKeyed, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    CilSurfaceOperand s = linear(32, 8, c.entry);
    s.flags = c.flags;
    s.x = 3, s.y = 0xFFFF, s.colourKey = 0xABCDEF;
    CilSurfaceOperand d = linear(16, 64);
    d.x = 0xFFFF, d.y = 9;
    const Words w = at([&](uint32_t** p) {
      return cilWrite2dCopy(dev.get(), &d, &s, 0xFFFF, 2, 1, 0x0F0F0F0F, p);
    });
    ASSERT_EQ(w.size(), kCil2dCopyDwords);
    EXPECT_EQ(w[0], kCil2dCopyHeader);
    EXPECT_EQ(w[4] & 0xFFFFF, 32u);
    EXPECT_EQ((f16(w, 18) >> 4) & 0x7F, 61u);
    EXPECT_EQ(w[9] & 0xFFFFF, 128u);
    EXPECT_EQ((f16(w, 38) >> 4) & 0x7F, 11u);
    EXPECT_EQ(w[11], 0x0F0F0F0Fu);
    EXPECT_EQ((b8(w, 84) >> 3) & 1, 1u);
    EXPECT_EQ((b8(w, 84) >> 4) & 1, c.keyMask ? 1u : 0u);
    EXPECT_EQ(w[15], c.keyMask);
    EXPECT_EQ(w[16], c.keyMask ? 0xABCDEFu : 0u);
    const uint32_t fields[] = {3, 0xFFFF, 0xFFFF, 9, 0xFFFF, 2};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f16(w, 88 + 2 * i), fields[i]) << i;
  }
}

TEST_F(Engine2dBare, InlineWritesCarryTheirDataPaddedToWholeDwords) {
  const uint8_t rows[4][8] = {{1, 2, 3, 4, 5, 6, 7, 8},
                              {11, 12, 13, 14, 15, 16, 17, 18},
                              {21, 22, 23, 24, 25, 26, 27, 28},
                              {31, 32, 33, 34, 35, 36, 37, 38}};
  struct Case {
    uint32_t bits, x, y, width, height, kind;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {8, 1, 0, 3, 1, 0, {2, 3, 4, 0}},                     // 3 bytes: one zero byte of padding
      {8, 2, 1, 2, 2, 0, {13, 14, 23, 24}},                 // narrower than the pitch: row by row
      {16, 0, 2, 4, 2, 11, {21, 22, 23, 24, 25, 26, 27, 28, 31, 32, 33, 34, 35, 36, 37, 38}},
      {32, 1, 3, 1, 1, 12, {35, 36, 37, 38}},
  };
  for (const Case& c : cases) {
    CilSurfaceOperand s = linear(8 * 8 / c.bits, c.bits);
    s.data = rows;
    s.flags = kCilOperandSystemMemory;
    s.x = c.x, s.y = c.y;
    CilSurfaceOperand d = linear(64, 32);
    d.x = 0xFFFF, d.y = 1;
    const Words w = at([&](uint32_t** p) {
      return cilWrite2dInline(dev.get(), &d, &s, c.width, c.height, 1, 0xFFFFFFFF, p);
    });
    const uint32_t dwords = uint32_t(c.data.size() / 4);
    ASSERT_EQ(w.size(), kCil2dInlineDwords + dwords) << c.bits;
    EXPECT_EQ(w[0], kCil2dInlineHeader);
    EXPECT_EQ(w[4] & 0xFFFFF, 256u);
    EXPECT_EQ((f16(w, 18) >> 4) & 0x7F, 80u);
    EXPECT_EQ(w[6], 0xFFFFFFFFu);
    EXPECT_EQ((f16(w, 52) >> 6) & 15, c.kind);
    EXPECT_EQ((b8(w, 52) >> 3) & 1, 1u);
    EXPECT_EQ((b8(w, 71) >> 2) & 1, 1u);
    EXPECT_EQ(f16(w, 60), 0xFFFFu);
    EXPECT_EQ(f16(w, 62), 1u);
    EXPECT_EQ(f16(w, 64), c.width);
    EXPECT_EQ(f16(w, 66), c.height);
    EXPECT_EQ(w[17], kCil2dDataHeader | 1u << 26 | dwords);  // flag a in bit 26
    EXPECT_EQ(0, memcmp(&w[kCil2dInlineDwords], c.data.data(), c.data.size())) << c.bits;
  }
}

TEST_F(Engine2dBare, BufferWriteSplitsTheOffsetAndCarriesItsPiecesAndTail) {
  const uint32_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 11, 12};
  struct Case {
    uint32_t offset, bytes, aligned, remainder, span;
  };
  const Case cases[] = {{40, 48, 32, 2, 64}, {0, 8, 0, 0, 32}, {28, 24, 0, 7, 64}};
  for (const Case& c : cases) {
    const void* sources[3] = {a, nullptr, b};
    uint32_t offsets[3] = {0, 100, 200};
    const uint32_t n = c.bytes == 24 ? 3 : 2;
    if (n == 2) sources[1] = b;
    CilBufferPieces pieces{sources, offsets, n};
    const CilSurfaceEntry e{nullptr, 0x100, 0};
    const CilLinearTransfer t{&e, c.offset * 8, nullptr, 0, &pieces, c.bytes * 8};
    const Words w = at([&](uint32_t** p) { return cilSetupBufferDescriptor(dev.get(), &t, p); });
    const uint32_t dwords = c.bytes / 4;
    ASSERT_EQ(w.size(), kCil2dBufferWriteDwords + dwords + 3) << c.offset;
    EXPECT_EQ(w[0], kCil2dBufferWriteHeader);
    EXPECT_EQ(w[4] & 0xFFFE0, c.span);
    EXPECT_EQ(w[15], c.remainder);
    EXPECT_EQ(w[16], dwords);
    EXPECT_EQ(w[17], kCil2dDataHeader | dwords);
    const uint32_t piece = dwords / n;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t* from = static_cast<const uint32_t*>(sources[i]);
      for (uint32_t k = 0; k < piece; ++k)
        EXPECT_EQ(w[kCil2dBufferWriteDwords + i * piece + k], from ? from[k] : 0u) << i;
    }
    const uint32_t before[3] = {0, 100, 200};
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(offsets[i], before[i] + 72);
    EXPECT_EQ(Words(w.end() - 3, w.end()), Words(kTail, kTail + 3));
  }
}

TEST_F(Engine2dBare, BufferCopyWordsAtTheLimits) {
  for (uint32_t bytes : {4u, 0x3FFFCu}) {
    const CilLinearTransfer t{nullptr, 16 * 8, nullptr, 8 * 8, nullptr, bytes * 8};
    const Words w = at([&](uint32_t** p) { return cilWrite2dBufferCopy(dev.get(), &t, p); });
    ASSERT_EQ(w.size(), kCil2dBufferCopyDwords + 3);
    EXPECT_EQ(w[0], kCil2dBufferCopyHeader);
    EXPECT_EQ(w[4] & 0xFFFFF, bytes);
    EXPECT_EQ(w[9] & 0xFFFFF, bytes);
    EXPECT_EQ(f16(w, 96), bytes / 4);
    EXPECT_EQ(Words(w.end() - 3, w.end()), Words(kTail, kTail + 3));
  }
}

// ---- relocations as the stand-in records them ----------------------------------------

class Engine2dStandin : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    cilInit2dTemplates(dev.get());
  }
  std::vector<CsPacket> decodeFlush() {
    const int before = qmStandinSubmissionCount();
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
    std::vector<CsPacket> out = csDecode(submission(before), before);
    EXPECT_EQ(csProblems(out), "") << csDump(out);
    return out;
  }
  static void expectPatch(const std::optional<CsPatch>& p, uint32_t type, uint32_t offset,
                          bool write) {
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->null());
    EXPECT_EQ(p->type, type);
    EXPECT_EQ(p->patchId, CilRelocationTypeTable[type]);
    EXPECT_EQ(p->offset, offset);
    EXPECT_EQ(p->write, write);
  }
  static void expectEndPatches(const Cs2d& p, std::vector<uint32_t> types) {
    ASSERT_EQ(p.endPatches.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_TRUE(p.endPatches[i].null());
      EXPECT_EQ(p.endPatches[i].type, types[i]);
      EXPECT_EQ(p.endPatches[i].patchId, CilRelocationTypeTable[types[i]]);
    }
  }
};

TEST_F(Engine2dStandin, FillOperationOpensItsCommandRelocatesAndEndsWithTheTail) {
  const CilSurfaceEntry e{newAllocation(), 0x200, 28};
  CilSurfaceOperand d = linear(256, 32, &e);
  d.flags = kCilOperandTiled;  // tile size from the size class
  d.offset = 0x80;
  d.height = 64;
  ASSERT_EQ(cil2dFill(dev.get(), &d, 16, 8, 0, 0x55, ~0u, nullptr), kStatusSuccess);
  const auto packets = decodeFlush();
  const auto fills = csFind<Cs2d>(packets);
  ASSERT_EQ(fills.size(), 1u) << csDump(packets);
  const Cs2d& f = *fills[0];
  EXPECT_EQ(f.kind, Cs2dKind::Fill);
  EXPECT_EQ(f.destination.address, 0x280u);
  expectPatch(f.destination.patch, kCil2dDestinationRelocation, 0x80, true);
  EXPECT_EQ(f.destination.flags, 0x08u);
  EXPECT_EQ(f.destination.pitch,
            256 / cilGetSizeClassCapsA(dev.get(), 32, 0) |
                (64 / cilGetSizeClassCapsB(dev.get(), 32, 0)) << 10);
  EXPECT_EQ(f.value, 0x55u);
  expectEndPatches(f, {kCil2dDestinationRelocation});
  // The tail follows the packet.
  size_t i = 0;
  while (&std::get<Cs2d>(packets[i]) != &f) ++i;
  ASSERT_GE(packets.size(), i + 4);
  EXPECT_TRUE(std::holds_alternative<CsFlush>(packets[i + 1]));
  EXPECT_TRUE(std::holds_alternative<CsIdle>(packets[i + 3]));
  EXPECT_EQ(csHead(packets[i + 2]).words, Words{kTail[1]});
}

TEST_F(Engine2dStandin, CopyAndLinearPacketsRelocateSourceAndDestination) {
  const CilSurfaceEntry src{newAllocation(), 0x10, 80}, dst{newAllocation(), 0x20, 80};
  const uint32_t data[3] = {0xA, 0xB, 0xC};
  const void* sources[1] = {data};
  CilBufferPieces pieces{sources, nullptr, 1};
  uint32_t* start = begin(256, 8, 16);
  ASSERT_NE(start, nullptr);
  uint32_t* p = start;
  CilSurfaceOperand s = linear(16, 32, &src), d = linear(16, 32, &dst);
  s.offset = 4;
  d.offset = 8;
  ASSERT_EQ(cilWrite2dCopy(dev.get(), &d, &s, 2, 2, 0, ~0u, &p), kStatusSuccess);
  for (uint32_t t : kTail) *p++ = t;
  const CilLinearTransfer copy{&dst, 64 * 8, &src, 32 * 8, nullptr, 16 * 8};
  ASSERT_EQ(cilWrite2dBufferCopy(dev.get(), &copy, &p), kStatusSuccess);
  const CilLinearTransfer write{&dst, 40 * 8, nullptr, 0, &pieces, 12 * 8};
  ASSERT_EQ(cilSetupBufferDescriptor(dev.get(), &write, &p), kStatusSuccess);
  CilSurfaceOperand cpu = linear(1, 32);
  cpu.data = data;
  ASSERT_EQ(cilWrite2dInline(dev.get(), &d, &cpu, 1, 3, 0, ~0u, &p), kStatusSuccess);
  for (uint32_t t : kTail) *p++ = t;
  end(p - start);

  const auto packets = decodeFlush();
  const auto found = csFind<Cs2d>(packets);
  ASSERT_EQ(found.size(), 4u) << csDump(packets);
  const Cs2d& c = *found[0];
  EXPECT_EQ(c.kind, Cs2dKind::Copy);
  EXPECT_EQ(c.source->address, 0x14u);
  expectPatch(c.source->patch, kCil2dSourceRelocation, 4, false);
  EXPECT_EQ(c.destination.address, 0x28u);
  expectPatch(c.destination.patch, kCil2dDestinationRelocation, 8, true);
  expectEndPatches(c, {kCil2dSourceRelocation, kCil2dDestinationRelocation});

  const Cs2d& b = *found[1];
  EXPECT_EQ(b.kind, Cs2dKind::BufferCopy);
  EXPECT_EQ(b.source->address, 0x30u);
  expectPatch(b.source->patch, kCil2dSourceRelocation, 32, false);
  EXPECT_EQ(b.destination.address, 0x60u);
  expectPatch(b.destination.patch, kCil2dDestinationRelocation, 64, true);
  EXPECT_EQ(b.width, 4u);
  expectEndPatches(b, {kCil2dSourceRelocation, kCil2dDestinationRelocation});

  const Cs2d& w = *found[2];
  EXPECT_EQ(w.kind, Cs2dKind::BufferWrite);
  EXPECT_EQ(w.destination.address, 0x40u);  // 32-byte-aligned part of 40 plus the base
  expectPatch(w.destination.patch, kCil2dDestinationRelocation, 32, true);
  EXPECT_EQ(w.data, Words(data, data + 3));
  expectEndPatches(w, {kCil2dDestinationRelocation});

  const Cs2d& i = *found[3];
  EXPECT_EQ(i.kind, Cs2dKind::Inline);
  EXPECT_EQ(i.width, 1u);
  EXPECT_EQ(i.height, 3u);
  EXPECT_EQ(i.data, Words(data, data + 3));
  expectPatch(i.destination.patch, kCil2dDestinationRelocation, 8, true);
  expectEndPatches(i, {kCil2dDestinationRelocation});
}

TEST_F(Engine2dStandin, AnAbsentSurfaceIsAddressZeroWithANullPatch) {
  CilSurfaceOperand d = linear(16, 32);
  ASSERT_EQ(cil2dFill(dev.get(), &d, 1, 1, 0, 0, ~0u, nullptr), kStatusSuccess);
  // A running engine refuses a fill into no buffer object (tested with the
  // stand-in's engine); here only what is emitted counts.
  qmStandinSetCopyExecution(0);
  const std::vector<CsPacket> packets = decodeFlush();
  qmStandinSetCopyExecution(1);
  const auto fills = csFind<Cs2d>(packets);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0]->destination.address, 0u);
  ASSERT_TRUE(fills[0]->destination.patch.has_value());
  EXPECT_TRUE(fills[0]->destination.patch->null());
  EXPECT_EQ(fills[0]->destination.patch->type, kCil2dDestinationRelocation);
}

TEST_F(Engine2dStandin, FlushOperationWithAndWithoutFence) {
  ASSERT_EQ(cil2dFlush(dev.get(), 0, nullptr), kStatusSuccess);
  const auto plain = decodeFlush();
  EXPECT_FALSE(csFind<CsFlush>(plain).empty()) << csDump(plain);
  ASSERT_EQ(cil2dFlush(dev.get(), 1, nullptr), kStatusSuccess);
  const auto fenced = decodeFlush();
  const auto fences = csFind<CsFenceWrite>(fenced);
  ASSERT_EQ(fences.size(), csFind<CsFenceWrite>(plain).size() + 1) << csDump(fenced);
  EXPECT_EQ(fences.back()->engine, 4u);

  synctest::BareDevice bare;  // no command manager: nothing can be opened
  EXPECT_EQ(cil2dFlush(bare.get(), 1, nullptr), kStatusFailure);
  CilSurfaceOperand d = linear(16, 32);
  EXPECT_EQ(cil2dFill(bare.get(), &d, 1, 1, 0, 0, 0, nullptr), kStatusFailure);
}

}  // namespace
