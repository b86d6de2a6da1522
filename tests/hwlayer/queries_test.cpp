// Hardware queries over the stand-in: the sampling headers per type and
// chip, the begin and end samples a submission makes the stand-in GPU
// write, the results read back (and, with its writes off, reads that stay
// incomplete without waiting), re-issue through the device sequence slot
// and the predicate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control.h"
#include "fence_fixture.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/queries.h"

namespace {

using synctest::Words;

// The queries live inside the fixture, so their addresses hold for the whole test and TearDown can
// release them even after an assertion ended the test early.
class Queries : public synctest::StandinDevice {
 protected:
  void SetUp() override {
    StandinDevice::SetUp();
    limits_.units = 1;
    dev->hwLimits = &limits_;
    dev->options.Q7GDW_SliceEnableMask = 1;
    ASSERT_EQ(cilInitQueryPool(dev.get(), 65536), 0u);
  }
  void TearDown() override {
    for (CilQuery& q : made_) cilReleaseQuerySlot(dev.get(), &q);
    cilFreeQueryPool(dev.get());
    qmStandinSetGpuWrites(1);
    StandinDevice::TearDown();
  }
  // Hands out the next entry of made_ without reusing any, so one test can make at most 16
  // queries; the header test makes 11.
  CilQuery* make(uint32_t type, uint32_t flags = 0) {
    CilQuery& q = made_[used_++];
    q = {};
    EXPECT_EQ(cilCreateQuery(dev.get(), &q, type, flags), 0u);
    return &q;
  }
  // The mask is compared as a whole because an ended query already has part of it set: after
  // cilEndQuery the masked flags equal kCilQueryEnded, which a nonzero test would take for
  // complete.
  static bool complete(const CilQuery* q) {
    return (q->flags & kCilQueryComplete) == kCilQueryComplete;
  }

  CilContextLimits limits_{};
  CilQuery made_[16] = {};
  int used_ = 0;
};

TEST_F(Queries, HeadersFollowTheTypeAndTheChip) {
  const struct {
    uint32_t chip, type, header;
  } cases[] = {
      {22, 0, 0x6C041C01},  {22, 2, 0x6C141C01}, {22, 3, 0x6C141C01}, {22, 4, 0x84011448},
      {22, 5, 0x84033C70},  {22, 7, 0x84013C78}, {22, 8, 0x84010178}, {18, 8, 0x84010160},
      {18, 9, 0x84010168},  {22, 19, 0x84033C80}, {22, 30, 0x84013CB8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The table is swapped before make, since creation takes the header from it: type 8 gives
    // 0x84010178 with chip 22 and 0x84010160 with chip 18.
    dev->hw.queryTable = cilQueryTypeTable(c.chip);
    EXPECT_EQ(make(c.type)->header, c.header);
  }
  // Types run from 0 to kCilQueryTypes - 1, so the count itself is the first number creation must
  // refuse.
  CilQuery bad{};
  EXPECT_NE(cilCreateQuery(dev.get(), &bad, kCilQueryTypes, 0), 0u);
}

TEST(QueryTypes, TheTwoChipTablesHoldAllTypesAndDifferOnlyInTypes8And9) {
  const CilQueryTypeRow* a = cilQueryTypeTable(18);
  const CilQueryTypeRow* b = cilQueryTypeTable(22);
  ASSERT_EQ(cilQueryTypeTable(23), b);
  int perUnit = 0, pairs = 0;
  for (uint32_t t = 0; t < kCilQueryTypes; ++t) {
    SCOPED_TRACE(t);
    const bool same = a[t].block == b[t].block && a[t].reg == b[t].reg &&
                      a[t].sampleBytes == b[t].sampleBytes && a[t].single == b[t].single;
    // Rows must match for types other than 8 and 9, and those two must differ in at least one of
    // the four fields.
    EXPECT_EQ(same, t != 8 && t != 9);
    EXPECT_TRUE(b[t].sampleBytes == 16 || b[t].sampleBytes == 32);
    perUnit += b[t].single == 0;
    pairs += b[t].sampleBytes == 32;
  }
  EXPECT_EQ(perUnit, 11);  // types 1, 4 and 10-18
  EXPECT_EQ(pairs, 5);     // types 5 and 19-22
  const uint8_t occlusion[5] = {1, 0, 1, 1, 0};
  EXPECT_EQ(memcmp(cilQueryCounters(4), occlusion, 5), 0);
}

TEST_F(Queries, AnOcclusionQueryReadsTheSamplesTheGpuWrote) {
  // The first sample is 100 and the next is 42 higher, so the begin reads 100 and the end 142.
  qmStandinSetQuerySamples(100, 42);
  CilQuery* q = make(4);
  ASSERT_EQ(cilBeginQuery(dev.get(), q), 0u);
  EXPECT_EQ(dev->hw.activeQueries[0], 1);
  EXPECT_EQ(dev->hw.activeQueries[3], 1);
  ASSERT_EQ(cilEndQuery(dev.get(), q), 0u);
  EXPECT_EQ(dev->hw.activeQueries[0], 0);
  EXPECT_EQ(q->flags & kCilQueryComplete, kCilQueryEnded);
  const Words w = flushCommands();
  EXPECT_EQ(std::count(w.begin(), w.end(), 0x84011448u), 2);
  EXPECT_EQ(cilGetQueryResult(dev.get(), q), 0u);
  ASSERT_TRUE(complete(q));
  EXPECT_EQ(q->result[0], 100u);
  EXPECT_EQ(q->result[1], 142u);
  EXPECT_EQ(cilGetQueryResult(dev.get(), q), 0u);  // complete already
}

TEST_F(Queries, WithoutGpuWritesAQueryStaysIncomplete) {
  qmStandinSetGpuWrites(0);
  for (uint32_t type : {0u, 2u, 4u, 5u, 6u}) {
    SCOPED_TRACE(type);
    CilQuery* q = make(type);
    if (type != 2) cilBeginQuery(dev.get(), q);
    cilEndQuery(dev.get(), q);
    flushCommands();
    cilGetQueryResult(dev.get(), q);
    EXPECT_FALSE(complete(q));
  }
}

TEST_F(Queries, ATimestampEndWithoutBeginReadsZeroThenTheClock) {
  CilQuery* q = make(2);
  ASSERT_EQ(cilEndQuery(dev.get(), q), 0u);
  const Words w = flushCommands();
  EXPECT_EQ(std::count(w.begin(), w.end(), 0x6C141C01u), 1);
  cilGetQueryResult(dev.get(), q);
  ASSERT_TRUE(complete(q));
  // No begin wrote the first value, so it stays 0; the first clock sample is already one step past
  // the start.
  EXPECT_EQ(q->result[0], 0u);
  EXPECT_EQ(q->result[1], QM_STANDIN_CLOCK_START + QM_STANDIN_CLOCK_STEP);
}

TEST_F(Queries, ASequenceQueryIsDoneOnceItsNumberArrives) {
  CilQuery* q = make(0);
  cilBeginQuery(dev.get(), q);
  cilEndQuery(dev.get(), q);
  // The query holds number 1 and the counter has moved on to 2, so the next number handed out
  // differs.
  EXPECT_EQ(q->sequence, 1u);
  EXPECT_EQ(dev->hw.sequenceCounter, 2u);
  cilGetQueryResult(dev.get(), q);  // not submitted yet
  EXPECT_FALSE(complete(q));
  flushCommands();
  cilGetQueryResult(dev.get(), q);
  ASSERT_TRUE(complete(q));
  EXPECT_EQ(q->result[1], 1u);
}

TEST_F(Queries, AReissuedEndCompletesThroughTheDeviceSequenceSlot) {
  qmStandinSetQuerySamples(10, 5);
  CilQuery* q = make(4);
  cilBeginQuery(dev.get(), q);
  cilEndQuery(dev.get(), q);
  // Begun again before its result was read: the end also writes the
  // device sequence slot, and the result waits for that number.
  cilBeginQuery(dev.get(), q);
  EXPECT_TRUE(q->flags & kCilQueryReissued);
  cilEndQuery(dev.get(), q);
  EXPECT_EQ(cilGetQueryResult(dev.get(), q), 1u);
  EXPECT_FALSE(complete(q));
  const Words w = flushCommands();
  // Two ends were recorded, but only the re-issued one writes the slot.
  EXPECT_EQ(std::count(w.begin(), w.end(), kCilSequenceWriteHeader), 1);
  EXPECT_EQ(cilGetQueryResult(dev.get(), q), 0u);
  ASSERT_TRUE(complete(q));
  // The four samples are 10, 15, 20 and 25, and the second pair is the one that counts.
  EXPECT_EQ(q->result[0], 20u);  // the second begin
  EXPECT_EQ(q->result[1], 25u);
}

TEST_F(Queries, APredicateWaitsUnlessItsQueryIsNoWait) {
  const struct {
    uint32_t type, flags, word;
  } cases[] = {
      {4, 0, 0x4500001C},
      {4, kCilQueryNoWait, 0x4700001C},
      {6, 0, 0x4500003D},
  };
  // No-wait adds the single bit 0x02000000 to the word, while the low bits change with the type:
  // 0x1C for 4, 0x3D for 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    CilQuery* q = make(c.type, c.flags);
    EXPECT_EQ(cilSetPredication(dev.get(), q, 0), 1u);
    const Words w = flushCommands();
    ASSERT_NE(std::find(w.begin(), w.end(), c.word), w.end());
  }
}

}  // namespace
