// State rule caches A, B and C over the stand-in's escape answers: the rule
// scans, the bit-3 retry, the row-skip rule, the classes without a match,
// cached answers, tables that are missing, short or oversized, and the
// fixed switch and variant blocks.
#include "hwlayer/state_caches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fence_fixture.h"
#include "platform/cm.h"
#include "platform/containers.h"

namespace {

using Words = std::vector<uint32_t>;

CilStateRule rule(uint32_t word, uint8_t field, uint64_t match = ~0ull, uint64_t mask = ~0ull) {
  CilStateRule r{};
  r.word = word;
  r.field = field;
  r.match = match;
  r.mask = mask;
  return r;
}

Words blockA(uint32_t word, uint32_t field) {
  return {0x30004018, word, 0x31004010, field << 13, 0x000FE000};
}
Words blockB(uint32_t word, uint32_t field) {
  return {0x3000442C, word, 0x31004428, field << 13, 0x000FE000};
}

class StateCaches : public synctest::StandinDevice {
 protected:
  void TearDown() override {
    cilFreeStateCacheA(dev.get());
    cilFreeStateCacheB(dev.get());
    StandinDevice::TearDown();
  }

  void setRows(uint32_t countEscape, const std::vector<CilStateRule>& rows) {
    const uint32_t n = uint32_t(rows.size());
    qmStandinSetEscapeAnswer(countEscape, &n, 4);
    qmStandinSetEscapeAnswer(countEscape + 1, rows.data(), uint32_t(n * sizeof(CilStateRule)));
  }

  Words lookupA(uint32_t key, uint32_t zeqw = 0) {
    return synctest::emitAt([&](uint32_t** p) {
      return uint32_t(cilLookupStateCacheA(dev.get(), key, p, zeqw));
    });
  }
  Words lookupB(uint64_t key) {
    return synctest::emitAt(
        [&](uint32_t** p) { return uint32_t(cilLookupStateCacheB(dev.get(), key, p)); });
  }
  Words lookupC(uint32_t key) {
    return synctest::emitAt(
        [&](uint32_t** p) { return uint32_t(cilLookupStateCacheC(dev.get(), key, p)); });
  }
  uint32_t recordsA() { return __glQ7ArrayCount(dev->hw.stateCacheA); }

  uint32_t keyA = 0;
  uint64_t keyB = 0;
  uint32_t keyC = 0;
};

// The rows every table-A case reads: fixed rows 0-2, then a skip row and its
// successor, a row for keys with low nibble 3, a skip row with bit 8 set and
// its successor.
std::vector<CilStateRule> rowsA() {
  return {rule(0xA0, 0x10), rule(0xA1, 0x11), rule(0xA2, 0x12),
          rule(0xA3, 0x13, 0x4027, 0xFFFF), rule(0xA4, 0x14),
          rule(0xA5, 0x15, 0x03, 0x0F), rule(0xA6, 0x16, 0x4127, 0xFFFF),
          rule(0xA7, 0x7F)};
}

TEST_F(StateCaches, CacheAScansRetriesSkipsAndFallsBackByClass) {
  setRows(30, rowsA());
  ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
  EXPECT_EQ(dev->hw.ruleCountA, 8u);
  dev->options.Q7GDW_SsFastPathEn = 1;
  struct Case {
    uint32_t key, zeqw;
    Words block;  // empty: nothing written
    bool cached;
  };
  const Case cases[] = {
      {0x4027, 0, blockA(0xA4, 0x14), true},    // skip row: the next row's block
      {0x14027, 1, blockA(0xA3, 0x13), true},   // the skip is off with the flag
      {0x4127, 0, blockA(0xA7, 0x7F), true},    // bit 8 of the match is ignored
      {0x03, 0, blockA(0xA5, 0x15), true},
      {0x0B, 0, blockA(0xA5, 0x15), true},      // matched with bit 3 cleared
      {0x0F, 0, blockA(0xA0, 0x10), false},     // retried as 0x07: no row, class 3
      {0x06, 0, blockA(0xA1, 0x11), false},     // class 2
      {0x05, 0, blockA(0xA2, 0x12), false},     // class 1
      {0x04, 0, {}, false},                     // class 0 writes nothing
  };
  for (const Case& c : cases) {
    const uint32_t before = recordsA();
    EXPECT_EQ(lookupA(c.key, c.zeqw), c.block) << std::hex << c.key;
    EXPECT_EQ(recordsA(), before + (c.cached ? 1 : 0)) << std::hex << c.key;
  }

  // Matched keys are answered from the cache even with the scan turned off
  // (0x0B under its own key); others now take their class.
  dev->options.Q7GDW_SsFastPathEn = 0;
  const uint32_t before = recordsA();
  EXPECT_EQ(lookupA(0x0B), blockA(0xA5, 0x15));
  EXPECT_EQ(lookupA(0x4027, 1), blockA(0xA4, 0x14));
  EXPECT_EQ(lookupA(0x13), blockA(0xA0, 0x10));
  EXPECT_EQ(recordsA(), before);
}

TEST_F(StateCaches, CacheAWithFewRowsOrASkipRowAtTheEnd) {
  dev->options.Q7GDW_SsFastPathEn = 1;
  // Three rows: no scan at all.
  setRows(30, {rule(0xA0, 1), rule(0xA1, 2), rule(0xA2, 3, 0, 0)});
  ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
  EXPECT_EQ(lookupA(0x01), blockA(0xA2, 3));
  EXPECT_EQ(recordsA(), 0u);
  cilFreeStateCacheA(dev.get());

  // A table ending on a skip row keeps that row rather than reading past it.
  setRows(30, {rule(0xA0, 1), rule(0xA1, 2), rule(0xA2, 3), rule(0xA3, 4, 0x4027, 0xFFFF)});
  ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
  EXPECT_EQ(lookupA(0x4027), blockA(0xA3, 4));
}

TEST_F(StateCaches, CacheBScansFromRowFourAndChoosesByByteSix) {
  setRows(32, {rule(0xB0, 1), rule(0xB1, 2), rule(0xB2, 3), rule(0xB3, 4),
               rule(0xB4, 5, 0x4027, 0xFFFF), rule(0xB5, 6),
               rule(0xB6, 7, 0x1234ull << 32, 0xFFFFull << 32)});
  ASSERT_EQ(cilInitStateCacheB(dev.get(), &keyB), 0);
  dev->options.Q7GDW_AsFastPathEn = 1;
  struct Case {
    uint64_t key;
    Words block;
  };
  const Case cases[] = {
      {0x4027, blockB(0xB4, 5)},                  // no row-skip rule in cache B
      {0x1234ull << 32 | 7, blockB(0xB6, 7)},     // the whole 64-bit key is matched
      {3ull << 48, blockB(0xB0, 1)},              // class 3
      {7ull << 48, blockB(0xB1, 2)},              // class 3 with bit 2 of byte 6
      {2ull << 48 | 3, blockB(0xB2, 3)},          // class 2 (the low bits do not count)
      {1ull << 48, blockB(0xB3, 4)},              // class 1
      {4ull << 48 | 3, {}},                       // class 0
  };
  for (const Case& c : cases) EXPECT_EQ(lookupB(c.key), c.block) << std::hex << c.key;
  EXPECT_EQ(__glQ7ArrayCount(dev->hw.stateCacheB), 2u);

  dev->options.Q7GDW_AsFastPathEn = 0;
  EXPECT_EQ(lookupB(0x1234ull << 32 | 7), blockB(0xB6, 7));  // cached
  EXPECT_EQ(lookupB(0x1234ull << 32 | 3ull << 48), blockB(0xB0, 1));
}

TEST_F(StateCaches, CacheCChoosesAmongItsThreeBlocks) {
  const uint32_t values[3] = {0xC0, 0xC1, 0xC2};
  qmStandinSetEscapeAnswer(34, values, sizeof values);
  ASSERT_EQ(cilInitStateCacheC(dev.get(), &keyC), 0);
  struct Case {
    uint32_t key, block;
  };
  const Case cases[] = {{19, 2}, {2, 1}, {6, 1}, {3, 0}, {0, 0}, {1, 0}, {23, 0}};
  constexpr uint32_t kCodes[3] = {9, 6, 10};
  for (const Case& c : cases) {
    const Words expect = {0x3000401C, values[c.block], 0x31004014, kCodes[c.block] << 19,
                          0x03F80000};
    EXPECT_EQ(lookupC(c.key), expect) << c.key;
  }
  // A failing escape gives zero values.
  qmStandinFailNext("qmCIL2Misc", 1);
  ASSERT_EQ(cilInitStateCacheC(dev.get(), &keyC), 0);
  EXPECT_EQ(lookupC(19)[1], 0u);
}

TEST_F(StateCaches, InitialKeysTakeTheirConstantBits) {
  struct Case {
    uint32_t family, clip, dot4;
    uint32_t keyA, keyC;
    uint64_t keyB;
  };
  const Case cases[] = {
      {0x40000, 0, 0, 0x4124, 0x00, 1ull << 51},
      {0x90000, 1, 0, 0x4824, 0x08, 0},
      {0x90000, 0, 1, 0x5024, 0x00, 0},
  };
  for (const Case& c : cases) {
    dev->clientKind = c.family;
    dev->options.Q7GDW_ForceClipSpaceClipping = c.clip;
    dev->options.Q7GDW_ForceSetupDot4 = c.dot4;
    // Bits outside the constant ones are kept; the constant ones are set
    // or cleared.
    keyA = 0xFF0000FF;
    keyB = 0xFF;
    keyC = 0xF7;
    ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
    ASSERT_EQ(cilInitStateCacheB(dev.get(), &keyB), 0);
    ASSERT_EQ(cilInitStateCacheC(dev.get(), &keyC), 0);
    EXPECT_EQ(keyA, 0xFF000000 | c.keyA) << c.family;
    EXPECT_EQ(keyB, 0xFF | c.keyB) << c.family;
    EXPECT_EQ(keyC, 0xF7 | c.keyC) << c.family;
    cilFreeStateCacheA(dev.get());
    cilFreeStateCacheB(dev.get());
  }
}

// Tables the kernel does not give, or gives short or with a count that is
// not a table: the context keeps working from zero rows and fixed blocks.
TEST_F(StateCaches, MissingShortOrOversizedTablesFallBackToZeroRows) {
  dev->options.Q7GDW_SsFastPathEn = 1;
  dev->options.Q7GDW_AsFastPathEn = 1;
  struct Case {
    const char* what;
    int failCount, failRows;  // escape calls that fail
    uint32_t count;           // row count answered (rows given: up to 2)
    uint32_t rowsKept;
  };
  const Case cases[] = {
      {"count escape fails", 1, 0, 2, 0},
      {"rows escape fails", 0, 1, 2, 0},
      {"count above the limit", 0, 0, 0xFFFFFFFF, 0},
      {"count one above the limit", 0, 0, kCilStateRuleLimit + 1, 0},
      {"two rows", 0, 0, 2, 2},
  };
  const CilStateRule rows[2] = {rule(0xA0, 1), rule(0xA1, 2)};
  for (const Case& c : cases) {
    qmStandinSetEscapeAnswer(30, &c.count, 4);
    qmStandinSetEscapeAnswer(31, rows, sizeof rows);
    qmStandinSetEscapeAnswer(32, &c.count, 4);
    qmStandinSetEscapeAnswer(33, rows, sizeof rows);
    if (c.failCount) qmStandinFailNext("qmCIL2Misc", 1);
    if (c.failRows) qmStandinFailAfter("qmCIL2Misc", 1, 1);
    ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0) << c.what;
    if (c.failCount) qmStandinFailNext("qmCIL2Misc", 1);
    if (c.failRows) qmStandinFailAfter("qmCIL2Misc", 1, 1);
    ASSERT_EQ(cilInitStateCacheB(dev.get(), &keyB), 0) << c.what;
    EXPECT_EQ(dev->hw.ruleCountA, c.rowsKept) << c.what;
    EXPECT_EQ(dev->hw.ruleCountB, c.rowsKept) << c.what;
    EXPECT_EQ(dev->hw.rulesA != nullptr, c.rowsKept != 0) << c.what;
    // Rows that are there build their fixed blocks; the others are zero rows.
    EXPECT_EQ(lookupA(0x07), c.rowsKept ? blockA(0xA0, 1) : blockA(0, 0)) << c.what;
    EXPECT_EQ(lookupA(0x02), c.rowsKept ? blockA(0xA1, 2) : blockA(0, 0)) << c.what;
    EXPECT_EQ(lookupA(0x01), blockA(0, 0)) << c.what;
    EXPECT_EQ(lookupB(3ull << 48), c.rowsKept ? blockB(0xA0, 1) : blockB(0, 0)) << c.what;
    EXPECT_EQ(lookupB(1ull << 48), blockB(0, 0)) << c.what;
    EXPECT_EQ(recordsA(), 0u) << c.what;
    cilFreeStateCacheA(dev.get());
    cilFreeStateCacheB(dev.get());
  }
}

TEST_F(StateCaches, LookupsWithoutTheirCachesUseTheFixedBlocks) {
  setRows(30, rowsA());
  ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
  dev->options.Q7GDW_SsFastPathEn = 1;
  KeyedArray* cache = dev->hw.stateCacheA;
  dev->hw.stateCacheA = nullptr;
  EXPECT_EQ(lookupA(0x03), blockA(0xA0, 0x10));  // row 5 would match; no cache, no scan
  EXPECT_EQ(lookupA(0x04), Words{});
  dev->hw.stateCacheA = cache;
  cilFreeStateCacheA(dev.get());
  EXPECT_EQ(dev->hw.ruleCountA, 0u);
  EXPECT_EQ(lookupA(0x03), blockA(0xA0, 0x10));
  EXPECT_EQ(lookupB(2ull << 48), Words{});  // never set up: nothing to write
  cilFreeStateCacheA(dev.get());                 // twice is harmless
}

TEST_F(StateCaches, TheDefaultTablesHaveTheRowFormat) {
  // The stand-in's default answers come from the project's rule table.
  uint32_t countA = 0, countB = 0;
  uint32_t valuesC[4] = {1, 1, 1, 0xEEEE};
  const auto escape = [&](uint32_t function, void* out, uint32_t size) {
    const SvcEscapeRecord r{dev->commandManager, 0, function, nullptr, 0, out, size};
    return svcEscape(&r);
  };
  ASSERT_EQ(escape(30, &countA, 4), 0u);
  ASSERT_EQ(escape(32, &countB, 4), 0u);
  ASSERT_EQ(escape(34, valuesC, sizeof valuesC), 0u);
  EXPECT_EQ(valuesC[3], 0xEEEEu);  // exactly three values
  ASSERT_GE(countA, kCilFixedRowsA);
  ASSERT_GE(countB, kCilFixedRowsB);
  ASSERT_LE(countA, kCilStateRuleLimit);
  ASSERT_LE(countB, kCilStateRuleLimit);
  for (uint32_t function : {31u, 33u}) {
    const uint32_t n = function == 31 ? countA : countB;
    std::vector<CilStateRule> rows(n + 1);
    memset(rows.data(), 0xEE, rows.size() * sizeof(CilStateRule));
    ASSERT_EQ(escape(function, rows.data(), uint32_t(rows.size() * sizeof(CilStateRule))), 0u);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_LT(rows[i].field, 128u) << function << " row " << i;
      EXPECT_EQ(rows[i].match & ~rows[i].mask, 0u) << function << " row " << i;
      EXPECT_EQ(rows[i].reserved[0] | rows[i].reserved[1] | rows[i].reserved[2], 0) << i;
    }
    EXPECT_EQ(rows[n].word, 0xEEEEEEEEu) << function;  // exactly n rows
  }
  ASSERT_EQ(cilInitStateCacheA(dev.get(), &keyA), 0);
  ASSERT_EQ(cilInitStateCacheB(dev.get(), &keyB), 0);
  EXPECT_EQ(dev->hw.ruleCountA, countA);
  EXPECT_EQ(dev->hw.ruleCountB, countB);
}

TEST(StateSwitchBlocks, FixedAndVariantBlocks) {
  synctest::BareDevice dev;
  cilInitStageSwitchBlocks(dev.get());
  cilInitPixelSwitchBlocks(dev.get());
  const Words stage[2] = {
      {0x31003400, 0, 0x20000000, 0x31004000, 0, 0x80000000, 0x31003C00, 0, 0x80000000},
      {0x31003400, 0x20000000, 0x20000000, 0x31004000, 0x80000000, 0x80000000, 0x31003C00,
       0x80000000, 0x80000000}};
  const Words pixel[2] = {{0x31004400, 0, 0x80000000, 0x31004800, 0, 0x20000000},
                          {0x31004400, 0x80000000, 0x80000000, 0x31004800, 0x20000000,
                           0x20000000}};
  for (int on = 0; on < 2; ++on) {
    const uint32_t* s = dev->hw.stageSwitchBlocks[on];
    const uint32_t* p = dev->hw.pixelSwitchBlocks[on];
    EXPECT_EQ(Words(s, s + 9), stage[on]) << on;
    EXPECT_EQ(Words(p, p + 6), pixel[on]) << on;
  }
  CilVertexVariantBlock v;
  CilPixelVariantBlock p;
  memset(&v, 0x55, sizeof v);
  memset(&p, 0x55, sizeof p);
  cilInitVertexVariantBlock(dev.get(), &v);
  cilInitPixelVariantBlock(dev.get(), &p);
  EXPECT_EQ(v.lastValue, 0x1800u);
  EXPECT_EQ(v.value, 0x1800u);
  EXPECT_EQ(v.header, 0x31004010u);
  EXPECT_EQ(v.field, 0u);
  EXPECT_EQ(v.mask, 0xFFF00000u);
  EXPECT_EQ(p.value, 0xFFFFFFFFu);
  EXPECT_EQ(p.header, 0x31004428u);
  EXPECT_EQ(p.field, 0u);
  EXPECT_EQ(p.mask, 0x03F00000u);
}

}  // namespace
