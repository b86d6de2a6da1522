// Cache flushes, the pipeline drain and the component-mask presets, word for
// word at a cursor and through the stand-in.
#include <gtest/gtest.h>

#include "fence_fixture.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/fences.h"

namespace {

using synctest::BareDevice;
using synctest::emitAt;
using synctest::Words;

// The two words of a pair differ only in bit 12, as in 0xD2401000 and 0xD2400000. W2, W3 and W23
// differ only in their low bits: 0, 1 and 3.
constexpr uint32_t W1 = 0xD2401000, W1P = 0xD2400000, W2 = 0xD2501000, W2B = 0xD2500000,
                   W3 = 0xD2501001, W3B = 0xD2500001, W23 = 0xD2501003, W23B = 0xD2500003,
                   W4 = 0xD2701000, W4B = 0xD2700000, W5 = 0xD2403000, W5P = 0xD2402000,
                   WA = 0xD0140000, WB = 0xEF000400, WC = 0xD0D02000;

TEST(CacheFlush, DeviceSetUpPrecomputesTheFlushWords) {
  BareDevice d;
  // The order must follow CilFlushWord, because the loop turns the index straight into that enum.
  // The static_assert stops the build when an enumerator is added without its word here.
  const uint32_t expected[] = {W1, W1P, W2, W2B, W3, W3B, W23, W23B,
                               W4, W4B, W5, W5P, WA, WB,  WC};
  static_assert(std::size(expected) == size_t(CilFlushWord::Count));
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(cilFlushWord(d.get(), CilFlushWord(i)), expected[i]) << i;
}

// Flags 2 and 4 together give the single pair W23, W23B instead of both pairs. Flag 0x10 brings
// the fences, their waits and W5, which is doubled under unit mask 16. A fence's second word is
// value << 5 | engine, so 0x26 is value 1 on engine 6.
TEST(CacheFlush, FlagsChooseTheWords) {
  // With flags bit 4: fences of engines 6 and 7, unit 4 waiting for both.
  const Words fenced = {0x64441400, 0x26, 0x64441C00, 0x27, 0x70C00021, 0x70E00021};
  auto with = [](Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    uint32_t flags, flags2, unitMask;
    Words expected;
  };
  const Case cases[] = {
      {6, 0, 0, {W23, W23B}},
      {2, 0, 0, {W2, W2B}},
      {4, 0, 0, {W3, W3B}},
      {1, 1, 0, {W1, W1P}},
      {8, 0, 0, {W4, W4B}},
      {0, 0x10, 0, {W5P}},
      {0x10, 0, 0, with(fenced, {W5})},
      {0x10, 0, 16, with(fenced, {W5, W5})},
      {0x1F, 0x11, 16, with({W1, W1P, W23, W23B, W4, W4B}, with(fenced, {W5, W5, W5P}))},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // A new device for each case keeps the fence counters at their start. On a shared one the
    // second fenced case would carry value 2 and no longer match 0x26 and 0x27.
    BareDevice d;
    d.setUnitMask(c.unitMask);
    const Words words =
        emitAt([&](uint32_t** p) { return cilEmitCacheFlush(d.get(), c.flags, c.flags2, p); });
    EXPECT_EQ(words, c.expected) << "flags " << c.flags << " flags2 " << c.flags2 << " mask "
                                 << c.unitMask;
  }
}

// Shifted right by 5, the second words 0x2E, 0x4E, 0x8E, 0x10E and 0x20E give 1, 2, 4, 8 and 16.
// The wait 0x75C003E1 carries their sum, 31, in the same bits. After 0x40E adds 32, the last two
// waits carry 63. Changing one of these values means changing the waits behind it.
Words drain(bool doubledW5) {
  Words w = {0x64040C00, 0x001FFFEE, 0x75DFFFE1, 0x64040C00, 0x0000000E, 0x75C00001,
             WA,         0x640C0000, 0x0000002E, WB,         W1,         0x644C2400,
             0x0000004E, 0x644C1000, 0x0000008E, W23,        W23B,       0x644C1400,
             0x0000010E, 0x64601C00, 0x0000000B, WC,         W4,         W4B,
             0x644C1C00, 0x0000020E, 0x75C003E1, W5};
  if (doubledW5) w.push_back(W5);
  // The u suffixes are needed: all elements of the braced list must have the type of W5P for the
  // loop to compile.
  for (uint32_t x : {W5P, 0x644C1000u, 0x0000040Eu, 0x75C007E1u, 0x75C007E0u}) w.push_back(x);
  return w;
}

TEST(PipelineDrain, ExactSequenceAtACursor) {
  BareDevice d;
  const Words plain = emitAt([&](uint32_t** p) { return cilEmitPipelineDrain(d.get(), p); });
  EXPECT_EQ(plain.size(), kCilDrainDwords);
  EXPECT_EQ(plain, drain(false));
  // The same device drains twice and only W5 changes, so the values inside the drain do not count
  // up from one drain to the next.
  d.setUnitMask(16);
  const Words doubled = emitAt([&](uint32_t** p) { return cilEmitPipelineDrain(d.get(), p); });
  EXPECT_EQ(doubled.size(), kCilDrainDwords + 1);
  EXPECT_EQ(doubled, drain(true));
  EXPECT_EQ(d->submitMode, 1u);  // a cursor leaves the submission mode alone
}

// The first seven words are two flush pairs, the fence of engine 7 with value 1 and the wait for
// it. Four header and value pairs follow, one for each mask of the row.
TEST(PresetBlock, RowFiveAfterItsFlushAndFence) {
  BareDevice d;
  const Words words = emitAt([&](uint32_t** p) { return cilEmitPresetBlock(d.get(), 5, p); });
  EXPECT_EQ(words, (Words{W23, W23B, W4, W4B, 0x64441C00, 0x27, 0x70E00023, 0x30002040,
                          0xFFFFFF, 0x30002044, 0, 0x30002048, 0x3F000000, 0x3000204C,
                          0xC0000000}));
  uint32_t status = 0;
  EXPECT_TRUE(
      emitAt([&](uint32_t** p) { return cilEmitPresetBlock(d.get(), 16, p); }, &status).empty());
  EXPECT_EQ(status, kStatusFailure);
  // Row 7 is within the table, so this failure comes from the missing cursor alone.
  EXPECT_EQ(cilEmitPresetBlock(d.get(), 7, nullptr), kStatusFailure);  // needs a cursor
  ASSERT_NE(cilPresetMasks(14), nullptr);
  EXPECT_EQ(cilPresetMasks(14)[1], 0x1FFFFCu);
  EXPECT_EQ(cilPresetMasks(16), nullptr);
}

class FlushSubmitted : public synctest::StandinDevice {};

TEST_F(FlushSubmitted, DrainAndFlushOpenTheirOwnCommands) {
  ASSERT_EQ(cilEmitPipelineDrain(dev.get(), nullptr), 0u);
  EXPECT_EQ(dev->submitMode, 1u);  // set to 3 for the drain, then back
  ASSERT_EQ(cilEmitCacheFlush(dev.get(), 2, 0, nullptr), 0u);
  Words expected = drain(false);
  expected.push_back(W2);
  expected.push_back(W2B);
  EXPECT_EQ(flushCommands(), expected);
}

TEST(CacheFlush, WithoutACommandNothingIsWritten) {
  BareDevice d;
  EXPECT_EQ(cilEmitCacheFlush(d.get(), 0x10, 0, nullptr), kStatusFailure);
  EXPECT_EQ(cilEmitPipelineDrain(d.get(), nullptr), kStatusFailure);
  EXPECT_EQ(d->submitMode, 1u);
  // Flag 0x10 would take fence values on engines 6 and 7. A refused call must not advance the
  // counters, or later waits could name a value that no fence in the stream writes.
  for (uint64_t v : d->fences.last) EXPECT_EQ(v, 0u);
}

}  // namespace
