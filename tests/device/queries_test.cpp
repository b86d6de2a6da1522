// Query objects through the device slots of a real context: the ended and
// submitted lists in submission order, the GL result from the sample pair,
// polling, deletion, a new target on an old object, glQueryCounter, the
// deadline of a wait the GPU never answers, and conditional rendering. The
// stand-in's own GPU writes are off; the tests write the samples the GPU
// would write into the query's slot themselves.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "control.h"
#include "cs_decoder.h"
#include "device/flush_finish.h"
#include "device/hwcontext.h"
#include "device/queries.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/query_object.h"
#include "hwlayer/device_setup.h"
#include "hwlayer/queries.h"

namespace {

// Drives the query slots of the current context through gc_ and inspects their effect in hwc_,
// whose query lists are shared by all objects in a test. The GPU side is played by hand: run()
// records a query, a flush or a poll submits it, writeSamples() supplies the numbers, and wait()
// or poll() collects them.
class HwQueries : public qmtest::CurrentContextTest {
 protected:
  // A fatal assertion in the base SetUp only leaves that function, so the check here is what stops
  // this one from going on without a context.
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    qmStandinSetGpuWrites(0);
  }
  void TearDown() override {
    qmStandinSetGpuWrites(1);
    EglTest::TearDown();
  }

  // The last member, hw, starts as null and is filled in by begin. The lists keep the address of
  // the object itself, so a query on the test's stack has to be destroyed before it goes out of
  // scope.
  static GLQueryObject object(uint32_t name, uint32_t target) {
    return GLQueryObject{target, name, 0, 0, 0, nullptr};
  }
  uint32_t begin(GLQueryObject& q) { return __glDeviceCall<kDevBeginQuery>(gc_, &q); }
  uint32_t end(GLQueryObject& q) { return __glDeviceCall<kDevEndQuery>(gc_, &q); }
  uint32_t wait(GLQueryObject& q) {
    return __glDeviceCall<kDevGetQueryResult>(gc_, uint32_t(GL_QUERY_RESULT), &q);
  }
  uint32_t poll(GLQueryObject& q) {
    return __glDeviceCall<kDevGetQueryResult>(gc_, uint32_t(GL_QUERY_RESULT_AVAILABLE), &q);
  }
  uint32_t destroy(GLQueryObject& q) { return __glDeviceCall<kDevDeleteQuery>(gc_, &q); }
  // A failed ASSERT here returns from run() only; the calling test carries on.
  void run(GLQueryObject& q) {
    ASSERT_EQ(begin(q), 1u);
    ASSERT_EQ(end(q), 1u);
  }

  // What the GPU writes for a single-sample query: the begin value and its
  // marker, then the end value and its marker.
  void writeSamples(const GLQueryObject& q, uint64_t first, uint64_t second) {
    // The slot is found through the query's hw record, so begin must have run first. Four 64-bit
    // words are stored as value, marker, value, marker: writeSamples(a, 10, 25) leaves 10, 1, 25,
    // 1, and the collected result is 25 - 10 = 15.
    ASSERT_NE(q.hw, nullptr);
    HwDevice* d = &hwc_->head.device;
    CilSlotPool* pool = d->hw.slotPools[kCilPoolQuery];
    void* slot = nullptr;
    ASSERT_EQ(cilMapPoolSlot(d, pool, q.hw->page, q.hw->slot, &slot), 0u);
    ASSERT_NE(slot, nullptr);
    auto* p = static_cast<uint64_t*>(slot);
    p[0] = first;
    p[1] = 1;
    p[2] = second;
    p[3] = 1;
    cilUnmapPoolSlot(d, pool, q.hw->page, q.hw->slot, &slot);
  }

  HwQueryLists& lists() { return hwc_->queries; }

};

TEST(HwQueryTables, TargetTypesAndResultPairs) {
  const struct {
    uint32_t target, type, flags;
  } types[] = {{GL_TIME_ELAPSED, 2, 0},        {GL_TIMESTAMP, 2, 0},
               {GL_SAMPLES_PASSED, 4, 1},      {GL_ANY_SAMPLES_PASSED, 4, 1},
               {GL_PRIMITIVES_GENERATED, 7, 0}, {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 6, 0},
               {GL_ANY_SAMPLES_PASSED_CONSERVATIVE, 0, 0}, {0, 0, 0}};
  // An unknown target, and the conservative any-samples one, give type 0 rather than an error.
  for (const auto& c : types) {
    const HwQueryTypeRow row = __glQ7ExcQueryType(c.target);
    EXPECT_EQ(row.type, c.type) << std::hex << c.target;
    EXPECT_EQ(row.flags, c.flags) << std::hex << c.target;
  }
  // An end below its begin counts as a wrapped counter, with the result UINT64_MAX - begin + end.
  // For 100 and 50 that is UINT64_MAX - 50, or ~50, one less than plain unsigned subtraction would
  // give.
  const struct {
    uint64_t begin, end, result;
  } pairs[] = {{10, 25, 15}, {7, 7, 0}, {0, UINT64_MAX, UINT64_MAX}, {100, 50, ~uint64_t(50)},
               {1, 0, ~uint64_t(1)}};
  for (const auto& c : pairs)
    EXPECT_EQ(__glQ7ExcQueryResultFromPair(c.begin, c.end), c.result) << c.begin << " " << c.end;
}

TEST_F(HwQueries, WaitingForTheSecondOfThreeCollectsTwoAndLeavesTheThird) {
  GLQueryObject a = object(1, GL_TIME_ELAPSED), b = object(2, GL_TIME_ELAPSED),
                c = object(3, GL_TIME_ELAPSED);
  for (GLQueryObject* q : {&a, &b, &c}) run(*q);
  ASSERT_EQ(lists().endedCount, 3u);
  EXPECT_EQ(a.hw->type, 2u);
  EXPECT_EQ(c.hw->listIndex, 2);
  // The samples land once the commands are submitted.
  __glQ7ExcFlush(hwc_);
  writeSamples(a, 10, 25);
  writeSamples(b, 100, 50);
  writeSamples(c, 1, 2);

  // Collecting runs from the front of the submitted list up to the query asked for, so a gets its
  // result here without having been waited on. The list isn't compacted: its count stays 3,
  // submittedRead moves to 2, and c keeps index 2.
  EXPECT_EQ(wait(b), 1u);
  EXPECT_EQ(a.available, 1);
  EXPECT_EQ(__glQueryResult64(a), 15u);
  EXPECT_EQ(b.available, 1);
  EXPECT_EQ(__glQueryResult64(b), ~uint64_t(50));
  EXPECT_EQ(b.hw->glState, 3u);
  EXPECT_EQ(b.hw->listIndex, -1);
  EXPECT_EQ(c.available, 0);
  EXPECT_EQ(c.hw->listIndex, 2);
  EXPECT_EQ(lists().endedCount, 0u);
  EXPECT_EQ(lists().submittedCount, 3u);
  EXPECT_EQ(lists().submittedRead, 2u);

  // Taking the last entry empties the list, and count and read position both go back to 0 so that
  // the next submission starts at the front.
  EXPECT_EQ(wait(c), 1u);
  EXPECT_EQ(__glQueryResult64(c), 1u);
  EXPECT_EQ(lists().submittedCount, 0u);
  EXPECT_EQ(lists().submittedRead, 0u);
  // A collected query answers from its record.
  EXPECT_EQ(wait(a), 1u);
  for (GLQueryObject* q : {&a, &b, &c}) EXPECT_EQ(destroy(*q), 1u);
}

TEST_F(HwQueries, PollingSubmitsAndCollectsInSubmissionOrder) {
  GLQueryObject a = object(1, GL_TIME_ELAPSED), b = object(2, GL_TIME_ELAPSED);
  run(a);
  // Taken after run(), so a higher count below can only come from the poll.
  const int before = qmStandinSubmissionCount();
  EXPECT_EQ(poll(a), 0u);  // nothing written yet
  EXPECT_GT(qmStandinSubmissionCount(), before) << "the poll did not submit the query";
  EXPECT_EQ(lists().endedCount, 0u);
  EXPECT_EQ(lists().submittedCount, 1u);

  // b ends behind a, which is still in the submitted list: polling b
  // submits again and appends b behind a.
  run(b);
  const int merged = qmStandinSubmissionCount();
  EXPECT_EQ(poll(b), 0u);
  EXPECT_GT(qmStandinSubmissionCount(), merged);
  EXPECT_EQ(lists().endedCount, 0u);
  ASSERT_EQ(lists().submittedCount, 2u);
  // Index 0 is still held by a, so b moves from the ended list to index 1 of the submitted one.
  EXPECT_EQ(b.hw->listIndex, 1);

  // b's samples are there, a's not: b stays behind a rather than giving a
  // a result from an unwritten slot.
  writeSamples(b, 5, 9);
  EXPECT_EQ(poll(b), 0u);
  EXPECT_EQ(a.available, 0);
  EXPECT_EQ(b.available, 0);
  writeSamples(a, 3, 4);
  // With both slots written, one poll of b collects a first (4 - 3 = 1) and then b (9 - 5 = 4).
  EXPECT_EQ(poll(b), 1u);
  EXPECT_EQ(a.available, 1);
  EXPECT_EQ(__glQueryResult64(a), 1u);
  EXPECT_EQ(b.available, 1);
  EXPECT_EQ(__glQueryResult64(b), 4u);
  EXPECT_EQ(lists().submittedCount, 0u);
  for (GLQueryObject* q : {&a, &b}) EXPECT_EQ(destroy(*q), 1u);
}

TEST_F(HwQueries, DeletingAnEndedQueryClearsItsListEntry) {
  GLQueryObject a = object(1, GL_TIME_ELAPSED), b = object(2, GL_TIME_ELAPSED);
  run(a);
  run(b);
  EXPECT_EQ(destroy(a), 1u);
  EXPECT_EQ(a.hw, nullptr);
  // The entry is set to null instead of being removed, which keeps b at index 1, the position its
  // own record refers to.
  EXPECT_EQ(lists().ended[0], nullptr);
  EXPECT_EQ(lists().ended[1], &b);
  EXPECT_EQ(destroy(a), 0u);  // nothing left to delete

  __glQ7ExcFlush(hwc_);
  writeSamples(b, 2, 8);
  // The hole left by a travels with the submission, and collecting has to step over it to reach b.
  EXPECT_EQ(wait(b), 1u);
  EXPECT_EQ(__glQueryResult64(b), 6u);
  EXPECT_EQ(lists().submittedCount, 0u);
  EXPECT_EQ(destroy(b), 1u);
}

TEST_F(HwQueries, BeginOnAnObjectOfAnotherTargetMakesANewQuery) {
  GLQueryObject q = object(4, GL_TIME_ELAPSED);
  run(q);
  EXPECT_EQ(q.hw->type, 2u);
  // The target changes while the first run is still in the ended list, so begin has to replace the
  // hw record and also drop the old list entry.
  q.target = GL_SAMPLES_PASSED;
  ASSERT_EQ(begin(q), 1u);
  ASSERT_NE(q.hw, nullptr);
  EXPECT_EQ(q.hw->type, 4u);
  EXPECT_EQ(q.hw->target, uint32_t(GL_SAMPLES_PASSED));
  EXPECT_EQ(q.hw->flags & kCilQueryCreator, kCilQueryCreator);
  EXPECT_EQ(q.hw->glState, 1u);
  EXPECT_EQ(q.hw->listIndex, -1);
  EXPECT_EQ(lists().ended[0], nullptr) << "the old run is still listed";
  // Ending twice ends once.
  EXPECT_EQ(end(q), 1u);
  // The second end is refused and appends nothing. The count of 2 is the cleared entry of the old
  // run plus the new one.
  EXPECT_EQ(end(q), 0u);
  EXPECT_EQ(lists().endedCount, 2u);
  EXPECT_EQ(destroy(q), 1u);
}

TEST_F(HwQueries, PrimitiveQueriesKeepStreamOutputCounting) {
  for (uint32_t target : {GL_PRIMITIVES_GENERATED, GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN}) {
    SCOPED_TRACE(target);
    GLQueryObject q = object(7, target);
    ASSERT_EQ(begin(q), 1u);
    // The counter goes up at begin and down at end. Deleting a running query must lower it as
    // well, since no end will follow for that object.
    EXPECT_EQ(hwc_->streamOut.activeQueries, 1u);
    ASSERT_EQ(end(q), 1u);
    EXPECT_EQ(hwc_->streamOut.activeQueries, 0u);
    // Deleted while it runs, it stops counting too.
    ASSERT_EQ(begin(q), 1u);
    EXPECT_EQ(destroy(q), 1u);
    EXPECT_EQ(hwc_->streamOut.activeQueries, 0u);
  }
  GLQueryObject elapsed = object(8, GL_TIME_ELAPSED);
  run(elapsed);
  EXPECT_EQ(hwc_->streamOut.activeQueries, 0u);
  EXPECT_EQ(destroy(elapsed), 1u);
}

TEST_F(HwQueries, QueryCounterSamplesOnlyTheEnd) {
  auto queryCounter = proc<void (*)(GLuint, GLenum)>("glQueryCounter");
  ASSERT_NE(queryCounter, nullptr);
  // Read before the call, so the decoding below starts at the submissions this query can appear
  // in.
  const int first = qmStandinSubmissionCount();
  queryCounter(9, GL_TIMESTAMP);
  // The entry point makes the object itself, so the test has to look it up by name.
  GLQueryObject* q = __glLookupQueryObject(gc_, 9);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->hw, nullptr);
  EXPECT_EQ(q->hw->type, 2u);
  EXPECT_EQ(q->hw->glState, 2u);
  __glQ7ExcFlush(hwc_);
  // Packets are matched by their first word against the header kept in the query's record; a begin
  // sample would show up as a second match.
  size_t samples = 0;
  for (const CsPacket& p : csDecodeAll(first))
    if (!csHead(p).words.empty() && csHead(p).words[0] == q->hw->header) ++samples;
  EXPECT_EQ(samples, 1u) << "a timestamp samples its end only";
  // With a begin value of 0 the difference is the timestamp itself. The value needs more than 32
  // bits, so losing the upper half would show.
  writeSamples(*q, 0, 0x123456789ull);
  EXPECT_EQ(wait(*q), 1u);
  EXPECT_EQ(__glQueryResult64(*q), 0x123456789ull);
  EXPECT_EQ(destroy(*q), 1u);
}

TEST_F(HwQueries, AWaitTheGpuNeverAnswersEndsAtItsDeadline) {
  // Shortens the wait to 20 ms, as no samples are written in this test.
  lists().waitDeadlineMs = 20;
  GLQueryObject q = object(5, GL_TIME_ELAPSED);
  run(q);
  // Puts a stale value in both 32-bit halves, so the 0 expected later proves that the expired wait
  // overwrote the whole result.
  q.result = 77ull << 32 | 77u;
  EXPECT_EQ(poll(q), 0u);
  EXPECT_EQ(poll(q), 0u);
  EXPECT_EQ(q.available, 0);
  // An expired wait still returns 1 and marks the query available, with result 0, and takes it off
  // the submitted list so that later queries aren't held up behind it.
  EXPECT_EQ(wait(q), 1u);
  EXPECT_EQ(q.available, 1);
  EXPECT_EQ(__glQueryResult64(q), 0u);
  EXPECT_EQ(q.hw->glState, 3u);
  EXPECT_EQ(lists().submittedCount, 0u);

  // A new run of the object is not available until it is collected again.
  run(q);
  EXPECT_EQ(q.available, 0);
  EXPECT_EQ(destroy(q), 1u);
  // Nothing was flushed since the second run, so the query was still in the ended list when it was
  // deleted.
  EXPECT_EQ(lists().ended[0], nullptr);
}

TEST_F(HwQueries, ConditionalRenderingPredicatesAndClearsBothFlags) {
  const struct {
    uint32_t mode;
    bool noWait;
  } modes[] = {{GL_QUERY_WAIT, false},
               {GL_QUERY_BY_REGION_WAIT, false},
               {GL_QUERY_NO_WAIT, true},
               {GL_QUERY_BY_REGION_NO_WAIT, true}};
  GLQueryObject q = object(6, GL_SAMPLES_PASSED);
  run(q);
  HwDevice* d = &hwc_->head.device;
  for (const auto& c : modes) {
    SCOPED_TRACE(c.mode);
    // The device slot receives only the query; the mode is read from the context, so it must be
    // set before the call.
    gc_->objects.conditionalRenderMode = c.mode;
    // Taken anew in each pass, so the decoded packets hold one predicate and not those of earlier
    // modes.
    const int first = qmStandinSubmissionCount();
    ASSERT_EQ(__glDeviceCall<kDevBeginConditionalRender>(gc_, &q), 1u);
    EXPECT_EQ(d->hw.conditionalRender, 1u);
    EXPECT_EQ(hwc_->draw.conditionalRenderActive, 1u);
    EXPECT_EQ((q.hw->flags & kCilQueryNoWait) != 0, c.noWait);
    __glQ7ExcFlush(hwc_);
    const std::vector<CsPacket> packets = csDecodeAll(first);
    const auto predicates = csFind<CsPredicate>(packets);
    ASSERT_EQ(predicates.size(), 1u) << csDump(packets);
    // The two headers differ in bit 25 alone, which is set for the no-wait modes.
    EXPECT_EQ(predicates[0]->header, c.noWait ? 0x4700001Cu : 0x4500001Cu);
    ASSERT_TRUE(predicates[0]->patch.has_value());
    EXPECT_TRUE(predicates[0]->patch->write);

    ASSERT_EQ(__glDeviceCall<kDevEndConditionalRender>(gc_), 1u);
    EXPECT_EQ(d->hw.conditionalRender, 0u);
    EXPECT_EQ(hwc_->draw.conditionalRenderActive, 0u);
  }
  // Another mode starts nothing.
  gc_->objects.conditionalRenderMode = GL_QUERY_RESULT;
  // A refused mode has to leave both flags at 0, or later draws would count as conditional with no
  // predicate sent.
  EXPECT_EQ(__glDeviceCall<kDevBeginConditionalRender>(gc_, &q), 0u);
  EXPECT_EQ(d->hw.conditionalRender, 0u);
  EXPECT_EQ(hwc_->draw.conditionalRenderActive, 0u);
  EXPECT_EQ(destroy(q), 1u);
}

}  // namespace

namespace {

// Draws between the start and the end of a conditional render carry the
// predicated bit; the draws after it do not.
TEST_F(HwQueries, DrawsInsideAConditionalRenderArePredicated) {
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(drawArrays && flush);
  GLQueryObject q = object(6, GL_SAMPLES_PASSED);
  run(q);
  // Submits the query's own commands first, which keeps them out of the packets decoded from here
  // on.
  flush();
  const int first = qmStandinSubmissionCount();
  gc_->objects.conditionalRenderMode = GL_QUERY_WAIT;
  ASSERT_EQ(__glDeviceCall<kDevBeginConditionalRender>(gc_, &q), 1u);
  drawArrays(GL_TRIANGLES, 0, 3);
  ASSERT_EQ(__glDeviceCall<kDevEndConditionalRender>(gc_), 1u);
  // Uses 6 vertices against 3 inside the conditional render, so the count tells the two draws
  // apart.
  drawArrays(GL_TRIANGLES, 0, 6);
  flush();
  const std::vector<CsPacket> packets = csDecodeAll(first);
  const auto draws = csFind<CsDraw>(packets);
  ASSERT_EQ(draws.size(), 2u) << csDump(packets);
  EXPECT_TRUE(draws[0]->predicated);
  EXPECT_EQ(draws[0]->count, 3u);
  EXPECT_FALSE(draws[1]->predicated);
  const auto predicates = csFind<CsPredicate>(packets);
  ASSERT_EQ(predicates.size(), 1u);
  const CsHead &predicate = *predicates[0], &draw = *draws[0];
  // The predicate may go out in an earlier submission than the draw; positions are comparable only
  // within the same submission.
  EXPECT_TRUE(predicate.submission < draw.submission ||
              (predicate.submission == draw.submission && predicate.pos < draw.pos))
      << "the predicate comes after the draw";
  EXPECT_EQ(destroy(q), 1u);
}

}  // namespace
