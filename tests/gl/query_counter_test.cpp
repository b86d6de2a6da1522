// glQueryCounter on a context made through the real loader: the errors that
// change nothing, the object a fresh name gets and a later call reuses, the
// device's timestamp write, allocation failures, and the ES 2 entries of the
// 64-bit result queries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/query_counter.h"
#include "gl/query_object.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl_gen/entries.h"

namespace {

// What the device's timestamp write saw, and the result it writes.
struct DeviceCall {
  GLQueryObject* object;
  uint32_t stateSeen;
};
std::vector<DeviceCall> gDeviceCalls;
constexpr uint64_t kStamp = 0x5566778811223344ull;
// The result words 7 (low) and 8 (high) of objects entered by hand.
constexpr uint64_t kWords78 = uint64_t{8} << 32 | 7u;

// The device's result delivery: what it recorded becomes available.
int gResultCalls = 0;
uint32_t deliverResult(GLContext*, uint32_t, GLQueryObject* q) {
  ++gResultCalls;
  q->available = 1;
  return 1;
}

uint32_t recordCounter(GLContext*, GLQueryObject* q) {
  gDeviceCalls.push_back({q, q->state});
  q->result = kStamp;
  return 1;
}

// A zeroing allocation that fails after `gCallocsLeft` successes.
int gCallocsLeft = 0;
void* (*gRealCalloc)(void*, size_t, size_t) = nullptr;
void* limitedCalloc(void* ignored, size_t count, size_t size) {
  if (gCallocsLeft-- <= 0) return nullptr;
  return gRealCalloc(ignored, count, size);
}

// Objects entered into a context's query table by hand, as the begin/end
// commands make them, and the table's answers.
struct QueryTable {
  GLQueryObject* add(uint32_t name, uint32_t target, uint32_t state) {
    auto* q = static_cast<GLQueryObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLQueryObject)));
    *q = GLQueryObject{target, name, kWords78, state, 0, nullptr};
    EXPECT_TRUE(__glStoreObject(gc, gc->objects.queryNames, name, q));
    EXPECT_TRUE(__glMarkNameUsed(gc, gc->objects.queryNames, name));
    return q;
  }
  GLQueryObject* lookup(uint32_t name) { return __glLookupQueryObject(gc, name); }
  bool used(uint32_t name) { return __glIsNameUsed(gc, gc->objects.queryNames, name); }
  void recordDevice() {
    ASSERT_NE(gc->objects.queryNames, nullptr);
    __glDeviceStore<kDevQueryCounter>(gc->deviceTable, &recordCounter);
    __glDeviceStore<kDevGetQueryResult>(gc->deviceTable, &deliverResult);
    gDeviceCalls.clear();
    gResultCalls = 0;
    gc->errorCode = 0;
  }
  GLContext* gc = nullptr;
};

// An in-process context; its destruction must give back every block, the
// query objects with their table included.
class QueryCounterTest : public qmctx::ContextEnv, protected QueryTable {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    recordDevice();
  }
  void TearDown() override {
    if (gc) __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  GLQueryObject* addObject(uint32_t name, uint32_t target, uint32_t state) {
    return add(name, target, state);
  }
};

// Every refused call records its error and leaves the objects, the current
// queries and the device alone.
TEST_F(QueryCounterTest, RefusedCallsChangeNothing) {
  GLQueryObject* occlusion = addObject(7, GL_SAMPLES_PASSED, kGLQueryActive);
  GLQueryObject* active = addObject(8, GL_TIME_ELAPSED, kGLQueryActive);
  GLQueryObject* stamp = addObject(9, GL_TIMESTAMP, kGLQueryResultPending);
  gc->objects.currentQueries[0] = occlusion;
  gc->objects.currentQueries[kGLTimestampQuerySlot] = stamp;
  const struct {
    GLuint id;
    GLenum target;
    bool insideBeginEnd;
    GLenum error;
  } cases[] = {
      {0, GL_TIMESTAMP, false, GL_INVALID_OPERATION},
      {10, GL_TIME_ELAPSED, false, GL_INVALID_ENUM},
      {10, GL_SAMPLES_PASSED, false, GL_INVALID_ENUM},
      {10, GL_TIMESTAMP, true, GL_INVALID_OPERATION},
      {7, GL_TIMESTAMP, false, GL_INVALID_OPERATION},  // the current query of another kind
      {8, GL_TIMESTAMP, false, GL_INVALID_OPERATION},  // active, though current nowhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << std::hex << c.target);
    gc->beginEndState = c.insideBeginEnd ? kGLInsideBeginEnd : kGLOutsideBeginEnd;
    __glim_QueryCounter(c.id, c.target);
    gc->beginEndState = kGLOutsideBeginEnd;
    EXPECT_EQ(gc->errorCode, c.error);
    gc->errorCode = 0;
    EXPECT_FALSE(used(10));
    EXPECT_EQ(lookup(10), nullptr);
    EXPECT_EQ(gc->objects.currentQueries[0], occlusion);
    EXPECT_EQ(gc->objects.currentQueries[kGLTimestampQuerySlot], stamp);
    for (const GLQueryObject* q : {occlusion, active})
      EXPECT_TRUE(q->state == kGLQueryActive && q->result == kWords78);
    EXPECT_EQ(occlusion->target, uint32_t(GL_SAMPLES_PASSED));
    EXPECT_EQ(active->target, uint32_t(GL_TIME_ELAPSED));
  }
  EXPECT_TRUE(gDeviceCalls.empty());
}

// A fresh name gets a zeroed object that becomes the current timestamp
// query; the device records it while it is idle, and it is pending after.
// The same name again, and an idle object of another kind, are reused.
TEST_F(QueryCounterTest, CreatesOnFirstUseAndReuses) {
  GLQueryObject* other = addObject(300, GL_SAMPLES_PASSED, kGLQueryIdle);  // past the direct array
  for (GLuint id : {5u, 5u, 4000u, 300u}) {
    SCOPED_TRACE(id);
    GLQueryObject* before = lookup(id);
    if (before) before->result = ~uint64_t{0};
    gDeviceCalls.clear();
    __glim_QueryCounter(id, GL_TIMESTAMP);
    EXPECT_EQ(gc->errorCode, uint32_t(GL_NO_ERROR));
    GLQueryObject* q = lookup(id);
    ASSERT_NE(q, nullptr);
    if (before) {
      EXPECT_EQ(q, before);
    }
    EXPECT_TRUE(used(id));
    EXPECT_EQ(q->name, id);
    EXPECT_EQ(q->target, uint32_t(GL_TIMESTAMP));
    EXPECT_EQ(q->state, uint32_t(kGLQueryResultPending));
    EXPECT_EQ(gc->objects.currentQueries[kGLTimestampQuerySlot], q);
    ASSERT_EQ(gDeviceCalls.size(), 1u);
    EXPECT_EQ(gDeviceCalls[0].object, q);
    EXPECT_EQ(gDeviceCalls[0].stateSeen, uint32_t(kGLQueryIdle));
    EXPECT_EQ(__glQueryResult64(*q), kStamp);  // only what the device wrote
  }
  EXPECT_EQ(lookup(300), other);
}

// Without memory for the object, or for reserving its name, the call records
// GL_OUT_OF_MEMORY and leaves no object, no reserved name and no current query.
TEST_F(QueryCounterTest, AllocationFailuresLeaveNoObject) {
  gRealCalloc = gc->imports.calloc;
  for (int succeed : {0, 1}) {  // the object itself, then the name's range
    SCOPED_TRACE(succeed);
    gCallocsLeft = succeed;
    gc->imports.calloc = limitedCalloc;
    __glim_QueryCounter(12, GL_TIMESTAMP);
    gc->imports.calloc = gRealCalloc;
    EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
    gc->errorCode = 0;
    EXPECT_EQ(lookup(12), nullptr);
    EXPECT_FALSE(used(12));
    EXPECT_EQ(gc->objects.currentQueries[kGLTimestampQuerySlot], nullptr);
    EXPECT_TRUE(gDeviceCalls.empty());
  }
  __glim_QueryCounter(12, GL_TIMESTAMP);  // and the next call succeeds
  EXPECT_EQ(gc->errorCode, uint32_t(GL_NO_ERROR));
  EXPECT_NE(lookup(12), nullptr);
}

// Through the loader, desktop and ES 2 contexts answer glQueryCounter as the
// entry does.
class QueryCounterLoaderTest : public qmtest::EglTest, protected QueryTable {};

TEST_F(QueryCounterLoaderTest, DesktopAndES2AnswerAsEntries) {
  for (auto api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    recordDevice();
    auto queryCounter = proc<void (*)(GLuint, GLenum)>("glQueryCounter");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(queryCounter && getError);
    queryCounter(0, GL_TIMESTAMP);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    queryCounter(3, GL_TIME_ELAPSED);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    queryCounter(3, GL_TIMESTAMP);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(gDeviceCalls.size(), 1u);
    EXPECT_EQ(gDeviceCalls[0].object, lookup(3));
  }
}

// The ES 2 image's 64-bit result queries read the result the device
// delivers, and refuse an unknown or active name and a bad pname without
// writing.
TEST_F(QueryCounterTest, ES2ResultQueries) {
  __glDestroyContext(gc);
  gc = createCurrent(kGLApiES2);
  ASSERT_NE(gc, nullptr);
  recordDevice();
  auto geti64 = __glDispatchGet<kSlotGetQueryObjecti64v>(&gc->es2Block);
  auto getu64 = __glDispatchGet<kSlotGetQueryObjectui64v>(&gc->es2Block);
  auto counter = __glDispatchGet<kSlotQueryCounter>(&gc->es2Block);
  ASSERT_TRUE(geti64 && getu64 && counter);
  counter(3, GL_TIMESTAMP);
  ASSERT_EQ(gc->errorCode, uint32_t(GL_NO_ERROR));
  ASSERT_EQ(gDeviceCalls.size(), 1u);
  GLint64 i = -1;
  GLuint64 u = 1;
  geti64(3, GL_QUERY_RESULT, &i);
  getu64(3, GL_QUERY_RESULT, &u);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_NO_ERROR));
  EXPECT_EQ(uint64_t(i), kStamp);
  EXPECT_EQ(u, kStamp);
  getu64(3, GL_QUERY_RESULT_AVAILABLE, &u);
  EXPECT_EQ(u, 1u);
  EXPECT_EQ(gResultCalls, 1);  // the result came through the device, once

  addObject(6, GL_SAMPLES_PASSED, kGLQueryActive);
  const struct {
    GLuint id;
    GLenum pname;
    GLenum error;
  } refused[] = {
      {4, GL_QUERY_RESULT, GL_INVALID_OPERATION},  // no object
      {0, GL_QUERY_RESULT, GL_INVALID_OPERATION},
      {6, GL_QUERY_RESULT_AVAILABLE, GL_INVALID_OPERATION},  // active
      {3, GL_QUERY_COUNTER_BITS, GL_INVALID_ENUM},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    i = -1;
    u = 1;
    geti64(c.id, c.pname, &i);
    EXPECT_EQ(gc->errorCode, c.error);
    gc->errorCode = 0;
    getu64(c.id, c.pname, &u);
    EXPECT_EQ(gc->errorCode, c.error);
    gc->errorCode = 0;
    EXPECT_EQ(i, -1);
    EXPECT_EQ(u, 1u);
  }
}

}  // namespace
