// Performance-counter slots and samples, and unit counter snapshots: the
// packets decoded from the stand-in's submissions and the counter blocks
// its GPU leaves in the slots, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cs_decoder.h"
#include "fence_fixture.h"
#include "hwlayer/counters.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/draw_counters.h"

namespace {

using synctest::Words;

constexpr uint32_t kSlotBytes = 512;

class Counters : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    ASSERT_EQ(cilInitCounterPools(dev.get()), 0u);
  }
  void TearDown() override {
    // Pages still named by unsubmitted commands would be freed only later.
    cmFlush(cm_, 0);
    cilFreeCounterPools(dev.get());
    EXPECT_EQ(dev->hw.slotPools[kCilPoolCounter], nullptr);
    EXPECT_EQ(dev->hw.unitSamples, nullptr);
    StandinDevice::TearDown();
  }

  CilCounterSample sample(uint32_t group) {
    CilCounterSample s{};
    s.results = nullptr;
    EXPECT_EQ(cilAllocCounterSlot(dev.get(), &s, group), 0u);
    return s;
  }

  // Submits and decodes what was written since submission `first`.
  std::vector<CsPacket> submitted(int first) {
    EXPECT_EQ(cmFlush(cm_, 0), 0u);
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "");
    return packets;
  }

  // The masked writes of register block.index among the packets.
  static std::vector<const CsRegWrite*> selects(const std::vector<CsPacket>& packets,
                                                uint32_t block) {
    std::vector<const CsRegWrite*> out;
    for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
      if (w->masked && w->block == block && w->index == 0) out.push_back(w);
    return out;
  }

  std::vector<uint32_t> object(const CsPatch& patch, uint32_t dwords) {
    std::vector<uint32_t> words(dwords);
    EXPECT_EQ(qmStandinReadObject(patch.handle, patch.offset, words.data(), dwords * 4), 1);
    return words;
  }
};

// The counter pool and the snapshot size set-up gives; the first sample
// must select its group whatever it is.
TEST_F(Counters, SetUpGivesThePoolsAndAnUnknownSelectedGroup) {
  ASSERT_NE(dev->hw.slotPools[kCilPoolCounter], nullptr);
  EXPECT_EQ(dev->hw.slotPools[kCilPoolCounter]->slotBytes, kSlotBytes);
  EXPECT_EQ(dev->hw.slotPools[kCilPoolCounter]->pageBytes, 524288u);
  ASSERT_NE(dev->hw.slotPools[kCilPoolUnitCounter], nullptr);
  EXPECT_EQ(dev->hw.slotPools[kCilPoolUnitCounter]->slotBytes, kSlotBytes);
  EXPECT_EQ(cilCounterSnapshotDwords(dev.get()), 64u);
  EXPECT_EQ(dev->hw.counterControl & 0x1F, 0x1F);
  // Two snapshots of H dwords fill one slot.
  EXPECT_EQ(2 * cilCounterSnapshotDwords(dev.get()) * 4, kSlotBytes);
}

// Two samples of one group in a row: one group select, four snapshot
// packets into the two slots; the values the stand-in's GPU wrote are read
// back once, a second read copies nothing.
TEST_F(Counters, TwoSamplesOfOneGroupSelectItOnceAndReadBackTheirBlocks) {
  qmStandinSetCounterValues(kCilGlobalCounterHeader, 1000, 50);
  dev->hw.counterControl = 0xE0 | 0x1F;  // the other bits belong to others
  CilCounterSample a = sample(3), b = sample(3);
  EXPECT_EQ(a.page, 0u);
  EXPECT_NE(a.slot, b.slot);
  const int first = qmStandinSubmissionCount();
  EXPECT_EQ(cilSampleCounters(dev.get(), &a, nullptr), 0u);
  EXPECT_EQ(dev->submitMode, 1u);  // lowered again after its own command
  EXPECT_EQ(cilSampleCounters(dev.get(), &b, nullptr), 0u);
  EXPECT_EQ(dev->hw.counterControl, 0xE0 | 3);

  const std::vector<CsPacket> packets = submitted(first);
  ASSERT_EQ(selects(packets, 0).size(), 1u) << csDump(packets);
  EXPECT_EQ(selects(packets, 0)[0]->values[0], 6u);
  EXPECT_EQ(selects(packets, 0)[0]->masks[0], 14u);
  ASSERT_EQ(selects(packets, 29).size(), 1u);
  EXPECT_EQ(selects(packets, 29)[0]->values[0], 96u);
  EXPECT_EQ(selects(packets, 29)[0]->masks[0], 224u);

  const auto snaps = csFind<CsCounterSnapshot>(packets);
  ASSERT_EQ(snaps.size(), 4u) << csDump(packets);
  const CilCounterSample* owners[] = {&a, &a, &b, &b};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snaps[i]->header, i % 2 ? kCilSliceCounterHeader : kCilGlobalCounterHeader);
    ASSERT_TRUE(snaps[i]->patch && !snaps[i]->patch->null());
    EXPECT_EQ(snaps[i]->patch->type, kCilCounterRelocation);
    EXPECT_TRUE(snaps[i]->patch->write);
    EXPECT_EQ(snaps[i]->patch->offset, owners[i]->slot * kSlotBytes + (i % 2 ? 128 : 0));
  }

  std::vector<uint32_t> results(64, 0xAAAAAAAAu);
  a.results = results.data();
  EXPECT_EQ(cilReadCounterResults(dev.get(), &a), 0u);
  EXPECT_EQ(a.readFlag, 1u);
  for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(results[i], 1000 + i) << i;
  for (uint32_t i = 0; i < 20; ++i)
    ASSERT_EQ(results[32 + i], QM_STANDIN_COUNTER_FIRST(kCilSliceCounterHeader) + i) << i;
  std::vector<uint32_t> second(64, 0);
  b.results = second.data();
  EXPECT_EQ(cilReadCounterResults(dev.get(), &b), 0u);
  EXPECT_EQ(second[0], 1050u);  // the header's second snapshot

  std::fill(results.begin(), results.end(), 0x5Au);
  const int maps = qmStandinCallCount("qm_bo_map");
  EXPECT_EQ(cilReadCounterResults(dev.get(), &a), 0u);
  EXPECT_EQ(qmStandinCallCount("qm_bo_map"), maps);
  EXPECT_EQ(results[0], 0x5Au);
  // A new snapshot makes the sample readable again.
  EXPECT_EQ(cilSampleCounters(dev.get(), &a, nullptr), 0u);
  EXPECT_EQ(a.readFlag, 0u);
  cilReleaseCounterSlot(dev.get(), &a);
  cilReleaseCounterSlot(dev.get(), &b);
}

// At a cursor: the chip's global header, a group select only on a change,
// and the drain before the snapshots.
TEST_F(Counters, SampleAtACursorUsesTheChipsGlobalHeader) {
  struct Case {
    uint32_t chip, header;
  } cases[] = {{18, kCilGlobalCounterHeader18}, {22, kCilGlobalCounterHeader},
               {23, kCilGlobalCounterHeader}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    dev.setChipId(c.chip);
    CilCounterSample s = sample(5);
    const int first = qmStandinSubmissionCount();
    run([&](uint32_t** p) { return cilSampleCounters(dev.get(), &s, p); });
    const std::vector<CsPacket> packets = submitted(first);
    const auto snaps = csFind<CsCounterSnapshot>(packets);
    ASSERT_EQ(snaps.size(), 2u) << csDump(packets);
    EXPECT_EQ(snaps[0]->header, c.header);
    EXPECT_EQ(selects(packets, 0).size(), c.chip == 18 ? 1u : 0u);  // group 5 stays selected
    // The drain's flush words come before the snapshots.
    const auto flushes = csFind<CsFlush>(packets);
    ASSERT_FALSE(flushes.empty());
    EXPECT_LT(flushes.back()->pos, snaps[0]->pos);
    cilReleaseCounterSlot(dev.get(), &s);
  }
}

// Failures: no slot, a sample without a slot, a failed lock and a failed
// unlock; slots given back twice are given back once.
TEST_F(Counters, FailuresWriteAndCopyNothing) {
  CilSlotPool* pool = dev->hw.slotPools[kCilPoolCounter];
  dev->hw.slotPools[kCilPoolCounter] = nullptr;
  CilCounterSample none{};
  EXPECT_LT(int32_t(cilAllocCounterSlot(dev.get(), &none, 2)), 0);
  EXPECT_EQ(none.page, kCilNoCounterPage);
  EXPECT_EQ(none.group, 2u);
  dev->hw.slotPools[kCilPoolCounter] = pool;

  Words written = run([&](uint32_t** p) { return cilSampleCounters(dev.get(), &none, p); });
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(cilSampleCounters(dev.get(), &none, nullptr), kStatusFailure);
  std::vector<uint32_t> results(64, 7);
  none.results = results.data();
  EXPECT_EQ(cilReadCounterResults(dev.get(), &none), kStatusFailure);

  CilCounterSample s = sample(1);
  EXPECT_EQ(cilSampleCounters(dev.get(), &s, nullptr), 0u);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  s.results = results.data();
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_LT(int32_t(cilReadCounterResults(dev.get(), &s)), 0);
  EXPECT_EQ(results[0], 7u);
  EXPECT_EQ(s.readFlag, 0u);
  qmStandinFailNext("qm_bo_unmap", 1);
  EXPECT_LT(int32_t(cilReadCounterResults(dev.get(), &s)), 0);
  EXPECT_EQ(s.readFlag, 0u);
  EXPECT_EQ(cilReadCounterResults(dev.get(), &s), 0u);
  EXPECT_EQ(s.readFlag, 1u);
  EXPECT_EQ(results[0], QM_STANDIN_COUNTER_FIRST(kCilGlobalCounterHeader));

  const uint32_t slot = s.slot;
  cilReleaseCounterSlot(dev.get(), &s);
  cilReleaseCounterSlot(dev.get(), &s);
  EXPECT_EQ(s.page, kCilNoCounterPage);
  CilCounterSample again = sample(1), next = sample(1);
  EXPECT_EQ(again.slot, slot);
  EXPECT_NE(next.slot, slot);
}

// With the GPU's writes off nothing is written into the slot; the read
// still ends at once, with the slot's zeros.
TEST_F(Counters, WithoutGpuWritesTheReadEndsWithZeros) {
  qmStandinSetGpuWrites(0);
  CilCounterSample s = sample(0);
  EXPECT_EQ(cilSampleCounters(dev.get(), &s, nullptr), 0u);
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  std::vector<uint32_t> results(64, 9);
  s.results = results.data();
  EXPECT_EQ(cilReadCounterResults(dev.get(), &s), 0u);
  EXPECT_EQ(std::count(results.begin(), results.end(), 0u), 64);
}

// The stand-in's GPU writes a counter block only for the counter snapshot
// headers and only inside the object; a query sample's header gets nothing.
TEST_F(Counters, TheStandinFillsCounterBlocksInsideTheObjectOnly) {
  __SvcAllocation* a = newAllocation();  // one 4,096-byte page of memory
  struct Case {
    uint32_t header, offset;
    bool written;
  } cases[] = {{kCilGlobalCounterHeader, 2048, true},
               {kCilGlobalCounterHeader, 4032, false},
               {kCilSliceCounterHeader, 0, true},
               {0x84010D21u, 512, true},
               {0x84011400u, 256, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    writePacket(a, c.header, kCilCounterRelocation, kCilRelocationWrite, c.offset);
  }
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  const uint32_t handle = mmGetAllocationHandle(a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    uint32_t word = 0;
    ASSERT_EQ(qmStandinReadObject(handle, c.offset, &word, 4), 1);
    EXPECT_EQ(word, c.written ? QM_STANDIN_COUNTER_FIRST(c.header) : 0u);
  }
}

// ---- unit counter snapshots -------------------------------------------------------

TEST(UnitCounterTable, HeadersAndSlotBytes) {
  struct Case {
    uint32_t row, header;
  } cases[] = {{0, 0x84010D21u}, {1, 0x84011025u}, {5, 0x84012819u}, {6, 0x840101F1u}};
  for (const Case& c : cases)
    EXPECT_EQ(cilUnitCounterHeader(kCilUnitCounterTable[c.row]), c.header)
        << kCilUnitCounterTable[c.row].name;
  EXPECT_STREQ(kCilUnitCounterTable[4].name, "EU");
  EXPECT_STREQ(kCilUnitCounterTable[7].name, "VIDEO");
  // RU, STO 8 each; ZU, WBU 8 per slice; EU 20 per slice to a multiple of
  // 8; SP, 2D, VIDEO 8 each.
  EXPECT_EQ(cilUnitCounterSlotBytes(1), 80u);
  EXPECT_EQ(cilUnitCounterSlotBytes(2), 112u);
  EXPECT_EQ(cilUnitCounterSlotBytes(13), 512u);
  EXPECT_EQ(cilUnitCounterSlotBytes(14), 544u);
}

// Mode 1 at the draw's cursor: a drain, the packets of RU, STO, ZU, WBU, SP
// and 2D at their running offsets (EU reserves its space, VIDEO is not
// selected), the two fences and three waits; the stand-in fills each unit's
// block.
TEST_F(Counters, DrawEndSnapshotWritesTheSelectedUnitsAtTheirOffsets) {
  struct Case {
    uint32_t slices;
    std::vector<uint32_t> offsets;  // RU, STO, ZU, WBU, SP, 2D
  } cases[] = {{1, {0, 8, 16, 24, 56, 64}}, {2, {0, 8, 16, 32, 88, 96}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slices);
    CilContextLimits limits{};
    limits.units = c.slices;
    dev->hwLimits = &limits;
    dev->options.Q7GDW_SignatureMode = 1;
    const int first = qmStandinSubmissionCount();
    run([&](uint32_t** p) {
      cilEmitUnitCounters(dev.get(), p);
      return 0u;
    });
    const std::vector<CsPacket> packets = submitted(first);
    const auto snaps = csFind<CsCounterSnapshot>(packets);
    ASSERT_EQ(snaps.size(), 6u) << csDump(packets);
    const uint32_t rows[] = {0, 1, 2, 3, 5, 6};
    const uint32_t base = snaps[0]->patch ? snaps[0]->patch->offset : 0;
    EXPECT_EQ(base % kSlotBytes, 0u);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const uint32_t header = cilUnitCounterHeader(kCilUnitCounterTable[rows[i]]);
      EXPECT_EQ(snaps[i]->header, header);
      ASSERT_TRUE(snaps[i]->patch && !snaps[i]->patch->null());
      EXPECT_EQ(snaps[i]->patch->type, kCilCounterRelocation);
      EXPECT_EQ(snaps[i]->patch->offset, base + c.offsets[i]);
      EXPECT_EQ(object(*snaps[i]->patch, 2),
                (std::vector<uint32_t>{QM_STANDIN_COUNTER_FIRST(header),
                                       QM_STANDIN_COUNTER_FIRST(header) + 1}));
    }
    ASSERT_FALSE(csFind<CsFlush>(packets).empty());
    EXPECT_LT(csFind<CsFlush>(packets).front()->pos, snaps[0]->pos);
    const auto fences = csFind<CsFenceWrite>(packets);
    ASSERT_GE(fences.size(), 2u);
    EXPECT_EQ(fences[fences.size() - 2]->engine, 2u);
    EXPECT_EQ(fences.back()->engine, 3u);
    const auto waits = csFind<CsWait>(packets);
    ASSERT_GE(waits.size(), 3u);
    EXPECT_EQ(waits[waits.size() - 3]->engine, 2u);
    EXPECT_EQ(waits[waits.size() - 2]->engine, 2u);
    EXPECT_EQ(waits.back()->engine, 3u);
    EXPECT_GT(waits.back()->pos, snaps.back()->pos);
  }
  dev->hwLimits = nullptr;
  cilReleaseUnitSamples(dev.get());
}

// The chip word that leaves the fences out; a slot too small for the units
// writes nothing.
TEST_F(Counters, UnitSnapshotWithoutFencesAndWithTooManySlices) {
  dev->options.Q7GDW_SignatureMode = 1;
  dev->hw.unitSnapshotNoFences = 1;
  int first = qmStandinSubmissionCount();
  run([&](uint32_t** p) { return cilSnapshotUnitCounters(dev.get(), kCilUnitMaskDraw, p); });
  std::vector<CsPacket> packets = submitted(first);
  EXPECT_EQ(csFind<CsCounterSnapshot>(packets).size(), 6u);
  EXPECT_TRUE(csFind<CsFenceWrite>(packets).empty()) << csDump(packets);
  EXPECT_TRUE(csFind<CsWait>(packets).empty());

  CilContextLimits limits{};
  limits.units = 14;  // 544 bytes
  dev->hwLimits = &limits;
  uint32_t status = 0;
  const Words w = run([&](uint32_t** p) {
    return status = cilSnapshotUnitCounters(dev.get(), kCilUnitMaskDraw, p);
  });
  EXPECT_EQ(status, kStatusFailure);
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(__glQ7PoolListCount(dev->hw.unitSamples), 1u);
  dev->hwLimits = nullptr;
  cilReleaseUnitSamples(dev.get());
}

// Mode 2: nothing without the note; with it one snapshot in a command of
// its own, the note cleared, the submission mode lowered again.
TEST_F(Counters, ModeTwoTakesOnlyANotedSnapshot) {
  dev->options.Q7GDW_SignatureMode = 2;
  int first = qmStandinSubmissionCount();
  const Words none = run([&](uint32_t** p) {
    cilEmitUnitCounters(dev.get(), p);
    return 0u;
  });
  EXPECT_TRUE(none.empty());
  cilEmitUnitCounters(dev.get(), nullptr);
  const std::vector<CsPacket> nothing = submitted(first);
  EXPECT_TRUE(csFind<CsCounterSnapshot>(nothing).empty());
  EXPECT_EQ(dev->hw.unitSamples, nullptr);

  dev->hw.signaturePending = 1;
  first = qmStandinSubmissionCount();
  cilEmitUnitCounters(dev.get(), nullptr);
  EXPECT_EQ(dev->hw.signaturePending, 0u);
  EXPECT_EQ(dev->submitMode, 1u);
  cilEmitUnitCounters(dev.get(), nullptr);
  const std::vector<CsPacket> packets = submitted(first);
  const auto snaps = csFind<CsCounterSnapshot>(packets);
  ASSERT_EQ(snaps.size(), 6u) << csDump(packets);
  EXPECT_EQ(snaps[5]->header, cilUnitCounterHeader(kCilUnitCounterTable[6]));  // 2D, not VIDEO
  EXPECT_EQ(__glQ7PoolListCount(dev->hw.unitSamples), 1u);
  cilReleaseUnitSamples(dev.get());
}

// The recorded samples go back to the pool when their list reaches the
// bound and at the end of a frame, so the pool keeps to one page.
TEST_F(Counters, RecordedUnitSamplesAreGivenBack) {
  CilSlotPool* pool = dev->hw.slotPools[kCilPoolUnitCounter];
  for (uint32_t i = 0; i < 3 * kCilUnitSampleBound; ++i) {
    run([&](uint32_t** p) { return cilSnapshotUnitCounters(dev.get(), 2, p); });
    ASSERT_LE(__glQ7PoolListCount(dev->hw.unitSamples), kCilUnitSampleBound);
  }
  EXPECT_EQ(__glQ7PoolListCount(pool->pages), 1u);
  EXPECT_EQ(__glQ7PoolListCount(dev->hw.unitSamples), kCilUnitSampleBound);
  cilReleaseUnitSamples(dev.get());
  EXPECT_EQ(__glQ7PoolListCount(dev->hw.unitSamples), 0u);
  uint32_t page = 9, slot = 9;
  ASSERT_EQ(cilAllocPoolSlot(dev.get(), pool, &page, &slot, kCilCounterRelocation), 0u);
  EXPECT_EQ(page, 0u);
  EXPECT_EQ(__glQ7PoolListCount(
                static_cast<CilPoolPage*>(__glQ7PoolListItem(pool->pages, 0))->slots),
            1u);
  cilReleasePoolSlot(dev.get(), pool, page, slot);
  // Mask 2 selects VIDEO alone, with no fences.
  ASSERT_EQ(cmFlush(cm_, 0), 0u);
  const int first = qmStandinSubmissionCount();
  run([&](uint32_t** p) { return cilSnapshotUnitCounters(dev.get(), 2, p); });
  const std::vector<CsPacket> packets = submitted(first);
  const auto snaps = csFind<CsCounterSnapshot>(packets);
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(snaps[0]->header, cilUnitCounterHeader(kCilUnitCounterTable[7]));
  EXPECT_TRUE(csFind<CsFenceWrite>(packets).empty());
  cilReleaseUnitSamples(dev.get());
}

}  // namespace
