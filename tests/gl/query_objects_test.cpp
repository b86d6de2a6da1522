// Query objects and conditional rendering: the commands' error order and
// what each leaves behind, on an in-process context whose query device
// hooks are recorded; and, through the real loader, occlusion and timer
// queries completing against the results the stand-in GPU writes.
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
#include "gl/strings.h"
#include "gl_gen/entries.h"
#include "control.h"

namespace {

constexpr uint32_t kRowTimerQuery = 280;
constexpr uint32_t kRowTransformFeedback = 283;

// What the device hooks saw.
struct HookCall {
  char hook;  // b begin, e end, r result, d delete, c conditional begin, x conditional end
  GLQueryObject* object;
  uint32_t arg;
};
std::vector<HookCall> gHooks;
uint64_t gDeviceResult = 0;

uint32_t beginHook(GLContext*, GLQueryObject* q) {
  gHooks.push_back({'b', q, q->state});
  return 1;
}
uint32_t endHook(GLContext*, GLQueryObject* q) {
  gHooks.push_back({'e', q, q->state});
  return 1;
}
uint32_t resultHook(GLContext*, uint32_t pname, GLQueryObject* q) {
  gHooks.push_back({'r', q, pname});
  q->result = gDeviceResult;
  q->available = 1;
  return 1;
}
uint32_t deleteHook(GLContext*, GLQueryObject* q) {
  gHooks.push_back({'d', q, q->name});
  return 1;
}
uint32_t conditionalHook(GLContext* gc, GLQueryObject* q) {
  gHooks.push_back({'c', q, gc->objects.conditionalRenderMode});
  return 1;
}
uint32_t conditionalEndHook(GLContext*) {
  gHooks.push_back({'x', nullptr, 0});
  return 1;
}

int count(char hook) {
  int n = 0;
  for (const HookCall& h : gHooks) n += h.hook == hook;
  return n;
}

class QueryObjects : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevBeginQuery>(gc->deviceTable, &beginHook);
    __glDeviceStore<kDevEndQuery>(gc->deviceTable, &endHook);
    __glDeviceStore<kDevGetQueryResult>(gc->deviceTable, &resultHook);
    __glDeviceStore<kDevDeleteQuery>(gc->deviceTable, &deleteHook);
    __glDeviceStore<kDevBeginConditionalRender>(gc->deviceTable, &conditionalHook);
    __glDeviceStore<kDevEndConditionalRender>(gc->deviceTable, &conditionalEndHook);
    for (uint32_t row : {kRowTimerQuery, kRowTransformFeedback}) {
      saved_.push_back(__glExtensionEnabled(kExtTableDesktop, row));
      __glSetExtensionEnabled(kExtTableDesktop, row, 1);
    }
    gHooks.clear();
    gDeviceResult = 0;
  }
  void TearDown() override {
    const uint32_t rows[] = {kRowTimerQuery, kRowTransformFeedback};
    for (size_t i = 0; i < saved_.size(); ++i) __glSetExtensionEnabled(kExtTableDesktop, rows[i], saved_[i]);
    if (gc) __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  GLuint gen() {
    GLuint id = 0;
    __glexec_GenQueries(1, &id);
    return id;
  }
  GLQueryObject* object(GLuint id) { return __glLookupQueryObject(gc, id); }

  GLContext* gc = nullptr;
  std::vector<uint8_t> saved_;
};

// Each refused begin records its error in the documented order (id 0
// before the target; an unavailable target is an invalid enum) and leaves
// no object, no active query and no device call.
TEST_F(QueryObjects, RefusedBeginsChangeNothing) {
  const GLuint id = gen(), other = gen();
  __glexec_BeginQuery(GL_SAMPLES_PASSED, other);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  gHooks.clear();
  const struct {
    GLenum target;
    GLuint id;
    bool timerRow;
    GLenum error;
  } cases[] = {
      {GL_TEXTURE_2D, 0, true, GL_INVALID_OPERATION},    // id 0 first
      {GL_TEXTURE_2D, id, true, GL_INVALID_ENUM},
      {GL_TIME_ELAPSED, id, false, GL_INVALID_ENUM},     // its row is off
      {GL_SAMPLES_PASSED, id, true, GL_INVALID_OPERATION},  // the slot is busy
      {GL_TIME_ELAPSED, 77, true, GL_INVALID_OPERATION},    // never generated
      {GL_TIME_ELAPSED, other, true, GL_INVALID_OPERATION}, // active in another slot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.id);
    __glSetExtensionEnabled(kExtTableDesktop, kRowTimerQuery, c.timerRow);
    __glexec_BeginQuery(c.target, c.id);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(object(id), nullptr);
    EXPECT_EQ(gc->objects.currentQueries[1], nullptr);
  }
  __glSetExtensionEnabled(kExtTableDesktop, kRowTimerQuery, 1);
  EXPECT_TRUE(gHooks.empty());
  // Names can be generated while a query runs; the idle occlusion target
  // has no query of its own to end.
  GLuint more = 0;
  __glexec_GenQueries(1, &more);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(more, 0u);
  __glexec_EndQuery(GL_ANY_SAMPLES_PASSED);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_EndQuery(GL_SAMPLES_PASSED);
  __glexec_BeginQuery(GL_PRIMITIVES_GENERATED, id);
  EXPECT_NE(gen(), 0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_EndQuery(GL_PRIMITIVES_GENERATED);
  __glexec_EndQuery(GL_PRIMITIVES_GENERATED);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));  // nothing active any more
}

// A query's life: no object until its first begin; begin and end go to the
// device; the result is read through the device once, then answered from
// the object; GL_ANY_SAMPLES_PASSED answers 0 or 1.
TEST_F(QueryObjects, BeginEndAndResultsGoThroughTheDevice) {
  const GLuint id = gen();
  EXPECT_FALSE(__glexec_IsQuery(id));
  __glexec_BeginQuery(GL_ANY_SAMPLES_PASSED, id);
  GLQueryObject* q = object(id);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(__glexec_IsQuery(id));
  GLint current = 0;
  __glexec_GetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  EXPECT_EQ(current, GLint(id));
  __glexec_GetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  EXPECT_EQ(current, 0);  // each target has its own current query
  GLuint u = 9;
  __glexec_GetQueryObjectuiv(id, GL_QUERY_RESULT, &u);  // still active
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(u, 9u);
  __glexec_EndQuery(GL_ANY_SAMPLES_PASSED);
  EXPECT_EQ(q->state, uint32_t(kGLQueryEnded));
  __glexec_GetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &current);
  EXPECT_EQ(current, 0);
  GLint bits = 0;
  __glexec_GetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
  EXPECT_EQ(bits, 32);

  gDeviceResult = 0x500000005ull;
  __glexec_GetQueryObjectuiv(id, GL_QUERY_RESULT, &u);
  EXPECT_EQ(u, 1u);
  __glexec_GetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &u);
  EXPECT_EQ(u, 1u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(count('r'), 1);  // available: the device is not asked again
  EXPECT_EQ(gHooks.back().arg, uint32_t(GL_QUERY_RESULT));

  // A second use keeps the object's target; then the 64-bit forms.
  __glexec_BeginQuery(GL_SAMPLES_PASSED, id);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glexec_BeginQuery(GL_ANY_SAMPLES_PASSED, id);
  __glexec_EndQuery(GL_ANY_SAMPLES_PASSED);
  EXPECT_EQ(q->available, 0);
  GLuint64 r64 = 0;
  __glim_GetQueryObjectui64vEXT(id, GL_QUERY_RESULT_AVAILABLE, &r64);
  EXPECT_EQ(gHooks.back().arg, uint32_t(GL_QUERY_RESULT_AVAILABLE));
  __glim_GetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &r64);
  EXPECT_EQ(r64, 1u);
  GLint i = 3;
  __glexec_GetQueryObjectiv(id, GL_QUERY_RESULT, &i);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // A bad pname: iv writes 0, uiv nothing; uiv also leaves params alone
  // while an earlier error is pending.
  __glexec_GetQueryObjectiv(id, GL_QUERY_COUNTER_BITS, &i);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(i, 0);
  u = 9;
  __glexec_GetQueryObjectuiv(id, GL_QUERY_COUNTER_BITS, &u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(u, 9u);
  __glSetError(GL_INVALID_ENUM);
  __glexec_GetQueryObjectuiv(id, GL_QUERY_RESULT, &u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(u, 9u);
  __glexec_GetQueryObjectuiv(0, GL_QUERY_RESULT, &u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  __glexec_DeleteQueries(1, &id);
  EXPECT_EQ(count('d'), 1);
  EXPECT_EQ(object(id), nullptr);
  EXPECT_FALSE(__glexec_IsQuery(id));
  __glexec_BeginQuery(GL_SAMPLES_PASSED, id);  // its name went with it
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
}

// Deleting a query in progress ends it first (the device sees the end,
// then the delete) in every slot; only the query conditional rendering
// reads cannot go, and that call deletes nothing. The timestamp query of
// glQueryCounter can go, and its slot is cleared.
TEST_F(QueryObjects, DeletingAQueryInProgressEndsIt) {
  for (GLenum target : {GL_SAMPLES_PASSED, GL_ANY_SAMPLES_PASSED, GL_TIME_ELAPSED, GL_PRIMITIVES_GENERATED,
                        GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN}) {
    SCOPED_TRACE(target);
    const GLuint id = gen();
    __glexec_BeginQuery(target, id);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    gHooks.clear();
    __glexec_DeleteQueries(1, &id);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(gHooks.size(), 2u);
    EXPECT_EQ(gHooks[0].hook, 'e');
    EXPECT_EQ(gHooks[1].hook, 'd');
    EXPECT_EQ(object(id), nullptr);
    for (const GLQueryObject* q : gc->objects.currentQueries) EXPECT_EQ(q, nullptr);
    GLint current = 7;
    __glexec_GetQueryiv(target, GL_CURRENT_QUERY, &current);
    EXPECT_EQ(current, 0);
    __glexec_EndQuery(target);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  }
  GLuint ids[3] = {};
  __glexec_GenQueries(3, ids);
  __glexec_BeginQuery(GL_SAMPLES_PASSED, ids[0]);
  __glexec_EndQuery(GL_SAMPLES_PASSED);
  gHooks.clear();
  __glim_BeginConditionalRender(ids[0], GL_QUERY_WAIT);
  __glexec_DeleteQueries(1, &ids[0]);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(object(ids[0]), nullptr);
  __glim_EndConditionalRender();
  EXPECT_EQ(count('d'), 0);

  __glim_QueryCounter(ids[2], GL_TIMESTAMP);
  ASSERT_NE(gc->objects.currentQueries[kGLTimestampQuerySlot], nullptr);
  __glexec_DeleteQueries(3, ids);  // ids[1] never had an object
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count('d'), 2);
  EXPECT_EQ(gc->objects.currentQueries[kGLTimestampQuerySlot], nullptr);
}

// Conditional rendering: the checks in order, then the device hooks with the
// mode; the state is cleared at the end.
TEST_F(QueryObjects, ConditionalRenderChecksAndHooks) {
  GLuint ids[3] = {};
  __glexec_GenQueries(3, ids);
  const GLuint samples = ids[0], timer = ids[1], running = ids[2];
  __glexec_BeginQuery(GL_SAMPLES_PASSED, samples);
  __glexec_EndQuery(GL_SAMPLES_PASSED);
  __glexec_BeginQuery(GL_TIME_ELAPSED, timer);
  __glexec_EndQuery(GL_TIME_ELAPSED);
  __glexec_BeginQuery(GL_PRIMITIVES_GENERATED, running);
  gHooks.clear();
  const struct {
    GLuint id;
    GLenum mode;
    GLenum error;
  } refused[] = {
      {samples, GL_QUERY_RESULT, GL_INVALID_ENUM},
      {running, GL_QUERY_WAIT, GL_INVALID_OPERATION},  // active in a slot
      {99, GL_QUERY_NO_WAIT, GL_INVALID_VALUE},        // no object
      {timer, GL_QUERY_BY_REGION_WAIT, GL_INVALID_OPERATION},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    __glim_BeginConditionalRender(c.id, c.mode);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gc->objects.conditionalRenderActive, 0);
  }
  __glim_EndConditionalRender();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(gHooks.empty());

  __glim_BeginConditionalRender(samples, GL_QUERY_BY_REGION_NO_WAIT);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(gHooks.size(), 1u);
  EXPECT_EQ(gHooks[0].hook, 'c');
  EXPECT_EQ(gHooks[0].object, object(samples));
  EXPECT_EQ(gHooks[0].arg, uint32_t(GL_QUERY_BY_REGION_NO_WAIT));
  __glim_BeginConditionalRender(samples, GL_QUERY_WAIT);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));  // already active
  __glexec_BeginQuery(GL_SAMPLES_PASSED, samples);    // it drives the rendering
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_EndConditionalRender();
  EXPECT_EQ(count('x'), 1);
  EXPECT_EQ(gc->objects.conditionalRenderActive, 0);
  EXPECT_EQ(gc->objects.conditionalRenderQuery, nullptr);
  EXPECT_EQ(gc->objects.conditionalRenderMode, 0u);
  __glexec_EndQuery(GL_PRIMITIVES_GENERATED);
}

// Through the loader, a desktop and an ES 2 context: a sample-count query
// completes against the samples the stand-in GPU writes (and a timer query
// where its row is enabled): GL_QUERY_RESULT returns, and availability then
// answers 1.
class QueryObjectsLoader : public qmtest::EglTest {};

TEST_F(QueryObjectsLoader, QueriesCompleteAgainstTheStandIn) {
  for (auto api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto genQueries = proc<void (*)(GLsizei, GLuint*)>("glGenQueries");
    auto beginQuery = proc<void (*)(GLenum, GLuint)>("glBeginQuery");
    auto endQuery = proc<void (*)(GLenum)>("glEndQuery");
    auto getObject = proc<void (*)(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv");
    auto deleteQueries = proc<void (*)(GLsizei, const GLuint*)>("glDeleteQueries");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(genQueries && beginQuery && endQuery && getObject && deleteQueries && getError);
    std::vector<GLenum> targets = {GL_SAMPLES_PASSED};
    if (__glExtensionEnabled(kExtTableDesktop, kRowTimerQuery)) targets.push_back(GL_TIME_ELAPSED);
    for (GLenum target : targets) {
      SCOPED_TRACE(target);
      qmStandinSetQuerySamples(100, 7);
      GLuint id = 0;
      genQueries(1, &id);
      beginQuery(target, id);
      endQuery(target);
      GLuint result = 0, available = 9;
      getObject(id, GL_QUERY_RESULT, &result);
      getObject(id, GL_QUERY_RESULT_AVAILABLE, &available);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(available, 1u);
      if (target == GL_SAMPLES_PASSED)
        EXPECT_EQ(result, 7u);  // end sample minus begin sample
      else
        EXPECT_GT(result, 0u);  // the difference of two clock writes
      deleteQueries(1, &id);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    }
  }
}

}  // namespace
