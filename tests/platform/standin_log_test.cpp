// The kernel-interface stand-in's call log: a ring of the last calls with
// indexes counted from the reset, and per-function counts over every call.
#include <gtest/gtest.h>

#include <cstring>

#include "control.h"

namespace {

constexpr int kRing = QM_STANDIN_CALL_RING;

struct StandinLog : ::testing::Test {
  void SetUp() override { qmStandinReset(); }
  void TearDown() override { qmStandinReset(); }
};

TEST_F(StandinLog, TheRingKeepsTheLastCallsAndTheCountsKeepEveryCall) {
  // A full ring of calls with records, then a full ring without: every slot
  // is reused once.
  QmInfoQuery query{};
  query.kind = QM_QUERY_VENDOR_ID;
  for (int i = 0; i < kRing; ++i) ASSERT_EQ(qmQueryInfo(3, &query), 0);
  uint64_t status = 0;
  for (int i = 0; i < kRing - 1; ++i) ASSERT_EQ(qmGetPerfStatus(4, &status), 0);
  qmStandinFailNext("qmGetPerfStatus", 1);
  EXPECT_LT(qmGetPerfStatus(4, &status), 0);

  EXPECT_EQ(qmStandinCallTotal(), 2 * kRing);
  EXPECT_EQ(qmStandinCallCount("qmQueryInfo"), kRing);
  EXPECT_EQ(qmStandinCallCount("qmGetPerfStatus"), kRing);
  EXPECT_EQ(qmStandinCallCount("qmRender"), 0);
  EXPECT_EQ(qmStandinFirstCall(), kRing);

  QmStandinCall c{};
  EXPECT_EQ(qmStandinGetCall(kRing - 1, &c), 0);  // overwritten
  EXPECT_EQ(qmStandinGetCall(2 * kRing, &c), 0);  // not made yet
  EXPECT_EQ(qmStandinGetCall(-1, &c), 0);
  EXPECT_EQ(qmStandinLastCall("qmQueryInfo", &c), -1);

  // A reused slot shows only its own call: no record, the new arguments.
  ASSERT_EQ(qmStandinGetCall(kRing, &c), 1);
  EXPECT_STREQ(c.function, "qmGetPerfStatus");
  EXPECT_EQ(c.recordSize, 0u);
  EXPECT_EQ(c.args[0], 4u);
  EXPECT_EQ(c.args[1], uint64_t(reinterpret_cast<uintptr_t>(&status)));
  EXPECT_EQ(c.result, 0);
  ASSERT_EQ(qmStandinLastCall("qmGetPerfStatus", &c), 2 * kRing - 1);
  EXPECT_LT(c.result, 0);

  // The newest query's record replaces the slot's old one.
  query.kind = QM_QUERY_CLOCK;
  ASSERT_EQ(qmQueryInfo(3, &query), 0);
  ASSERT_EQ(qmStandinLastCall("qmQueryInfo", &c), 2 * kRing);
  ASSERT_EQ(c.recordSize, sizeof query);
  QmInfoQuery recorded;
  memcpy(&recorded, c.record, sizeof recorded);
  EXPECT_EQ(recorded.kind, QM_QUERY_CLOCK);
  EXPECT_EQ(qmStandinFirstCall(), kRing + 1);

  qmStandinReset();
  EXPECT_EQ(qmStandinCallTotal(), 0);
  EXPECT_EQ(qmStandinFirstCall(), 0);
  EXPECT_EQ(qmStandinCallCount("qmQueryInfo"), 0);
  EXPECT_EQ(qmStandinGetCall(0, &c), 0);
  EXPECT_EQ(qmStandinLastCall("qmGetPerfStatus", nullptr), -1);
}

}  // namespace
