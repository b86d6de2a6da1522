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

TEST_F(StandinLog, CountsStayWithTheirFunctionsAcrossAReset) {
  // After the reset the functions are first called in the other order, so a
  // counter remembered from before would name the wrong function or none.
  QmInfoQuery query{};
  uint64_t status = 0;
  ASSERT_EQ(qmQueryInfo(3, &query), 0);
  ASSERT_EQ(qmGetPerfStatus(4, &status), 0);
  ASSERT_EQ(qmGetPerfStatus(4, &status), 0);
  qmStandinReset();
  ASSERT_EQ(qmGetPerfStatus(4, &status), 0);
  ASSERT_EQ(qmQueryInfo(3, &query), 0);
  ASSERT_EQ(qmQueryInfo(3, &query), 0);
  ASSERT_EQ(qmQueryInfo(3, &query), 0);
  EXPECT_EQ(qmStandinCallCount("qmGetPerfStatus"), 1);
  EXPECT_EQ(qmStandinCallCount("qmQueryInfo"), 3);
  EXPECT_EQ(qmStandinCallTotal(), 4);
}

TEST_F(StandinLog, HandlesFindOnlyObjectsThatStillExist) {
  QmBufMgr* bufmgr = qm_bufmgr_init(5);
  ASSERT_NE(bufmgr, nullptr);
  QmBoAllocRequest request{};
  request.width = 16;
  request.height = 4;
  QmBufferObject* first = qm_bo_alloc(bufmgr, &request);
  QmBufferObject* second = qm_bo_alloc(bufmgr, &request);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const uint32_t old = first->handle;
  const uint32_t fresh = qmStandinReplaceHandle(old);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, old), first);  // a replaced handle still finds it
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, fresh), first);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, second->handle), second);
  for (uint32_t unknown : {0u, fresh + 1, 0xFFFFFFFFu})
    EXPECT_EQ(qm_bo_get_from_handle(bufmgr, unknown), nullptr) << unknown;

  // The last reference goes: neither of its handles finds anything, the
  // other object is untouched.
  const uint32_t kept = second->handle;
  qm_bo_unreference(first);
  EXPECT_EQ(qmStandinObjectCount(), 1);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, old), nullptr);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, fresh), nullptr);
  EXPECT_EQ(qmStandinObjectLive(fresh), 0);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, kept), second);
  QmMapRecord map{};
  EXPECT_LT(qm_bo_map(first, &map), 0);  // a freed record is not an object
  ASSERT_EQ(qm_bo_map(second, &map), 0);
  EXPECT_EQ(map.handle, kept);
  EXPECT_EQ(qm_bo_unmap(second), 0);

  // After a reset the handles start again and find the new objects only.
  qmStandinReset();
  bufmgr = qm_bufmgr_init(5);
  QmBufferObject* again = qm_bo_alloc(bufmgr, &request);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, again->handle), again);
  EXPECT_EQ(qm_bo_get_from_handle(bufmgr, again->handle + 1), nullptr);
}

}  // namespace
