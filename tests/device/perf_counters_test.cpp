// Counter objects through the device slots of a real context: the counter
// list, the query-kind counters with the samples the stand-in's GPU writes,
// the busy percentages from its counter snapshots and timestamps, the video
// memory, record reuse and replacement, deferred snapshots and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "control.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/perf_counters.h"
#include "device_gen/device_slot_functions.h"
#include "driver/device.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/counter_object.h"
#include "hwlayer/counters.h"

namespace {

constexpr uint32_t kSentinel = 0xA5A5A5A5u;

class HwCounters : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc_ = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc_, nullptr);
    hwc_ = __glDeviceHwContext(gc_->deviceTable);
    ASSERT_NE(hwc_, nullptr);
  }
  void TearDown() override {
    for (GLCounterObject& c : objects_) destroy(c);
    EglTest::TearDown();
  }

  // An object the fixture keeps, so that tear-down releases its record.
  GLCounterObject& object(uint32_t id, uint8_t kind, uint32_t words = 1) {
    results_.emplace_back(words, kSentinel);
    return objects_.emplace_back(
        GLCounterObject{id, 0, 0, 0, kind, results_.back().data(), words, nullptr});
  }
  uint32_t begin(GLCounterObject& c) { return __glDeviceCall<kDevBeginCounter>(gc_, &c); }
  uint32_t end(GLCounterObject& c) { return __glDeviceCall<kDevEndCounter>(gc_, &c); }
  uint32_t get(GLCounterObject& c) { return __glDeviceCall<kDevGetCounter>(gc_, &c); }
  uint32_t destroy(GLCounterObject& c) { return __glDeviceCall<kDevDeleteCounter>(gc_, &c); }
  void measure(GLCounterObject& c) {
    ASSERT_EQ(begin(c), 1u);
    ASSERT_NE(c.hw, nullptr);
    ASSERT_EQ(end(c), 1u);
  }

  GLContext* gc_ = nullptr;
  HwContext* hwc_ = nullptr;
  std::deque<std::vector<uint64_t>> results_;
  std::deque<GLCounterObject> objects_;
};

TEST_F(HwCounters, ListHasItsTwentyFiveRows) {
  EXPECT_EQ(__glDeviceCall<kDevGetNumOfCounters>(gc_), kHwCounterCount);
  struct Row {
    uint32_t index, id;
    const char* name;
    const char* description;
    uint64_t maximum;
    float scale;
    uint32_t type;
  };
  const Row rows[] = {
      {0, 1, "Occlusion", "Number of pixels that pass z-testing", ~0ull, -1.0f, 2},
      {1, 2, "Time stamp", "Ticks  have elapsed", ~0ull, -1.0f, 3},
      {2, 3, "Time stamp disjoint", "The frequency of the processor ", ~0ull, -1.0f, 2},
      {11, 4, "Occlusion pass", "Whether or not any samples passed the z-testing ", 1, 1.0f, 1},
      {13, 7, "SO need writtern",
       "Number of primitives that would have been written to the stream-output buffers if there "
       "had been enough space for them all. ",
       ~0ull, -1.0f, 2},
      {14, 5, "SO overflow",
       "Determines whether or not any of the streaming output buffers overflowed ", ~0ull, -1.0f,
       1},
      {15, 16, "Video memory", "Total video memory [byte]", ~0ull, -1.0f, 2},
      {16, 25, "%GPU busy", "Percentage of GPU busy", 100, 1.0f, 0},
      {24, 33, "%memory busy", "Percentage of memory processing 1", 100, 1.0f, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    GLCounterInfo info;
    memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(__glDeviceCall<kDevGetCounterInfo>(gc_, r.index, &info), 1u);
    EXPECT_EQ(info.id, r.id);
    EXPECT_STREQ(info.name, r.name);
    EXPECT_STREQ(info.description, r.description);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.maximum, r.maximum);
    EXPECT_EQ(info.scale, r.scale);
    EXPECT_EQ(info.valueType, r.type);
  }
  // Every id appears once.
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < kHwCounterCount; ++i) {
    GLCounterInfo info{};
    ASSERT_EQ(__glDeviceCall<kDevGetCounterInfo>(gc_, i, &info), 1u);
    for (uint32_t seen : ids) EXPECT_NE(seen, info.id);
    ids.push_back(info.id);
  }
  GLCounterInfo info{};
  EXPECT_EQ(__glDeviceCall<kDevGetCounterInfo>(gc_, kHwCounterCount, &info), 0u);
  EXPECT_EQ(__glDeviceCall<kDevGetCounterInfo>(gc_, 0xFFFFFFFFu, &info), 0u);
  EXPECT_EQ(__glDeviceCall<kDevGetCounterInfo>(gc_, 0, nullptr), 0u);
}

// Query-kind values from the begin and end samples the stand-in's GPU
// writes (first, then first + step).
TEST_F(HwCounters, QueryKindValues) {
  struct Case {
    uint32_t id;
    uint64_t first, step, value;
  };
  const Case cases[] = {
      {1, 100, 7, 7},                        // occlusion: the difference
      {8, 40, 5, 5},                         // vertices read
      {15, 10, uint64_t(-3), ~uint64_t{0} - 3},  // a counter that wrapped: E - B - 1
      {4, 9, 3, 1},                          // occlusion pass: any change
      {4, 9, 0, 0},
      {5, 2, 0, 0},                          // stream-out overflow: none
      {3, 1, 1, kHwCounterTimestampFrequency},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    qmStandinSetQuerySamples(k.first, k.step);
    GLCounterObject& c = object(k.id, 0);
    measure(c);
    EXPECT_EQ(c.hw->query.type, __glQ7ExcCounterQueryType(k.id));
    EXPECT_EQ(get(c), 1u);
    EXPECT_EQ(c.available, 1);
    EXPECT_EQ(c.result[0], k.value);
    EXPECT_EQ(c.hw->state, 3u);
    // A read result is evaluated again.
    c.result[0] = kSentinel;
    EXPECT_EQ(get(c), 1u);
    EXPECT_EQ(c.result[0], k.value);
    EXPECT_EQ(destroy(c), 1u);
    EXPECT_EQ(c.hw, nullptr);
  }
}

TEST_F(HwCounters, QueryKindTimestampGivesTheElapsedTicks) {
  GLCounterObject& c = object(2, 0);
  measure(c);
  ASSERT_EQ(get(c), 1u);
  EXPECT_GT(c.result[0], 0u);
  EXPECT_EQ(c.result[0] % QM_STANDIN_CLOCK_STEP, 0u);
}

TEST_F(HwCounters, GetBeforeEndLeavesTheResult) {
  GLCounterObject& c = object(1, 0);
  ASSERT_EQ(begin(c), 1u);
  EXPECT_EQ(get(c), 0u);
  EXPECT_EQ(c.available, 0);
  EXPECT_EQ(c.result[0], kSentinel);
}

TEST_F(HwCounters, BeginReusesTheRecordOfItsIdAndReplacesAnother) {
  qmStandinSetQuerySamples(0, 4);
  GLCounterObject& c = object(1, 0);
  measure(c);
  HwCounter* first = c.hw;
  ASSERT_EQ(get(c), 1u);
  // The same id: the same record, begun again, its value not there yet.
  ASSERT_EQ(begin(c), 1u);
  EXPECT_EQ(c.hw, first);
  EXPECT_EQ(c.hw->state, 1u);
  EXPECT_EQ(c.available, 0);
  ASSERT_EQ(end(c), 1u);
  EXPECT_EQ(get(c), 1u);
  EXPECT_EQ(c.result[0], 4u);
  // Another id: a record of that id's query type.
  c.counterId = 4;
  ASSERT_EQ(begin(c), 1u);
  ASSERT_NE(c.hw, nullptr);
  EXPECT_EQ(c.hw->id, 4u);
  EXPECT_EQ(c.hw->query.type, 4u);
  ASSERT_EQ(end(c), 1u);
  EXPECT_EQ(get(c), 1u);
  EXPECT_EQ(c.result[0], 1u);
}

TEST_F(HwCounters, EndAndGetWithoutABegunRecordDoNothing) {
  GLCounterObject& c = object(1, 0);
  EXPECT_EQ(end(c), 0u);
  EXPECT_EQ(get(c), 0u);
  EXPECT_EQ(destroy(c), 0u);
  EXPECT_EQ(c.result[0], kSentinel);
  measure(c);
  EXPECT_EQ(end(c), 0u);  // already ended
  // Ids without a hardware query type measure nothing.
  GLCounterObject& none = object(20, 0);
  measure(none);
  EXPECT_EQ(get(none), 0u);
  EXPECT_EQ(none.result[0], kSentinel);
}

TEST_F(HwCounters, SnapshotKindKnownValuesNeedNoGpuWork) {
  DeviceRecord* device = hwc_->head.deviceLink;
  ASSERT_NE(device, nullptr);
  const uint32_t saved = device->videoMemorySize;
  const uint32_t memory = 256u << 20;
  device->videoMemorySize = memory;
  struct Case {
    uint32_t id;
    uint64_t value;
  };
  for (const Case& k : {Case{16, memory}, Case{17, 0}, Case{19, 0}}) {
    SCOPED_TRACE(k.id);
    GLCounterObject& c = object(k.id, 1);
    const int submissions = qmStandinSubmissionCount();
    measure(c);
    EXPECT_EQ(c.hw->twoSnapshot, 0u);
    EXPECT_EQ(c.hw->timestamp, nullptr);
    EXPECT_EQ(c.hw->samples[0].page, kCilNoCounterPage);
    EXPECT_EQ(get(c), 1u);
    EXPECT_EQ(c.result[0], k.value);
    EXPECT_EQ(qmStandinSubmissionCount(), submissions);
  }
  device->videoMemorySize = saved;
}

// Busy counters from the stand-in's snapshot blocks: every global dword
// grows by kGlobalStep and every per-slice dword by kSliceStep from the
// begin snapshot to the end snapshot.
class HwBusyCounters : public HwCounters {
 protected:
  static constexpr uint32_t kGlobalStep = 1024;
  static constexpr uint32_t kSliceStep = 300;
  void SetUp() override {
    HwCounters::SetUp();
    if (HasFatalFailure()) return;
    qmStandinSetCounterValues(kCilGlobalCounterHeader18, 1000, kGlobalStep);
    qmStandinSetCounterValues(kCilGlobalCounterHeader, 1000, kGlobalStep);
    qmStandinSetCounterValues(kCilSliceCounterHeader, 5000, kSliceStep);
  }
  uint64_t ticks(const GLCounterObject& c) {
    return c.hw->timestamp->result[1] - c.hw->timestamp->result[0];
  }
};

TEST_F(HwBusyCounters, PercentagesFromTheSnapshotDifferences) {
  struct Case {
    uint32_t id;
    float busy;  // the busy count the formula adds up
  };
  // 26: d(0) + d(2); 27: d(3) + d(5); 31: max(d(6), d(14), d(43)), the
  // last a per-slice dword.
  const Case cases[] = {{26, 2.0f * kGlobalStep}, {27, 2.0f * kGlobalStep},
                        {31, float(kGlobalStep)}, {32, float(kGlobalStep)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    GLCounterObject& c = object(k.id, 1);
    c.group = 5u << 2;
    measure(c);
    EXPECT_EQ(c.hw->twoSnapshot, 2u);
    EXPECT_EQ(c.hw->samples[0].group, 5u);
    EXPECT_EQ(c.hw->samples[1].group, 5u);
    ASSERT_EQ(get(c), 1u);
    const uint64_t t = ticks(c);
    ASSERT_GT(t, 0u);
    EXPECT_EQ(c.result[0], uint64_t(k.busy / float(t) * 100.0f));
    // The snapshots were copied once; a second get computes the same.
    c.result[0] = kSentinel;
    EXPECT_EQ(get(c), 1u);
    EXPECT_EQ(c.result[0], uint64_t(k.busy / float(t) * 100.0f));
  }
}

TEST_F(HwBusyCounters, GpuBusyWithoutItsCountIsZero) {
  // Dword 63 lies behind both blocks and does not change.
  GLCounterObject& c = object(25, 1);
  measure(c);
  ASSERT_EQ(get(c), 1u);
  EXPECT_EQ(c.result[0], 0u);
}

TEST_F(HwBusyCounters, DifferencesFillOnlyAResultThatHoldsThem) {
  GLCounterObject& all = object(34, 1, kHwCounterDifferenceWords);
  measure(all);
  ASSERT_EQ(get(all), 1u);
  for (uint32_t n = 0; n < kHwCounterDifferenceWords; ++n)
    ASSERT_EQ(all.result[n], n < 32 ? kGlobalStep : kSliceStep) << n;

  GLCounterObject& small = object(34, 1, 1);
  measure(small);
  EXPECT_EQ(get(small), 0u);
  EXPECT_EQ(small.available, 0);
  EXPECT_EQ(small.result[0], kSentinel);
}

TEST_F(HwBusyCounters, DeferredBeginWaitsForTheNextEmission) {
  GLCounterObject& c = object(26, 1);
  c.defer = 1;
  ASSERT_EQ(begin(c), 1u);
  ASSERT_NE(c.hw, nullptr);
  EXPECT_EQ(hwc_->emit.pendingCounterSample, &c.hw->samples[0]);
  // Deleting the object drops the pending snapshot with its record.
  EXPECT_EQ(destroy(c), 1u);
  EXPECT_EQ(c.hw, nullptr);
  EXPECT_EQ(hwc_->emit.pendingCounterSample, nullptr);
}

TEST_F(HwBusyCounters, AnotherIdReleasesTheSnapshotRecord) {
  GLCounterObject& c = object(26, 1);
  measure(c);
  c.counterId = 16;
  ASSERT_EQ(begin(c), 1u);
  EXPECT_EQ(c.hw->id, 16u);
  EXPECT_EQ(c.hw->timestamp, nullptr);
  EXPECT_EQ(get(c), 1u);
  EXPECT_EQ(c.result[0], __glQ7DeviceVideoMemory(hwc_->head.deviceLink));
}

// Slot 205: pname 41 answers the last draw's vertex count; 42 and 43 zero
// the identifier, code pointer and size while no token copy is kept; other
// pnames write nothing.
TEST_F(HwCounters, CounterLocationAnswersTheLastDrawAndZerosWithoutKeptCode) {
  hwc_->draw.drawCount = 42;
  uint32_t count = kSentinel;
  EXPECT_EQ(__glDeviceCall<kDevQueryDebugInfo>(gc_, 41u, &count), 1u);
  EXPECT_EQ(count, 42u);
  uint8_t code[4] = {1, 2, 3, 4};
  for (uint32_t pname : {42u, 43u}) {
    GLCounterLocation loc{kSentinel, sizeof code, code, kSentinel, kSentinel};
    EXPECT_EQ(__glDeviceCall<kDevQueryDebugInfo>(gc_, pname, &loc), 1u);
    EXPECT_EQ(loc.identifier, 0u);
    EXPECT_EQ(loc.code, nullptr);
    EXPECT_EQ(loc.codeBytes, 0u);
    EXPECT_EQ(loc.pad, kSentinel);
    EXPECT_EQ(code[0] + code[1] + code[2] + code[3], 10);
  }
  GLCounterLocation other{kSentinel, 0, nullptr, kSentinel, kSentinel};
  EXPECT_EQ(__glDeviceCall<kDevQueryDebugInfo>(gc_, 44u, &other), 0u);
  EXPECT_EQ(other.identifier, kSentinel);
  EXPECT_EQ(__glDeviceCall<kDevQueryDebugInfo>(gc_, 41u, nullptr), 0u);
}

}  // namespace
