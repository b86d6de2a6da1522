// glRect replays glBegin(GL_QUADS), four glVertex2f and glEnd through the
// dispatch block in use, looked up again before every call.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "api/glapi.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl_gen/entries.h"

namespace {

// Swaps the glBegin, glVertex2f and glEnd dispatch slots for recorders, calls the glRect forms and
// checks the logged sequence. The recorders reach the context through a global, and the fixture
// installs a getter so that the code under test finds the same one. Each log entry keeps the
// dispatch offset in force on arrival, which shows whether the replay followed the block switch
// made by glBegin.
struct Call {
  char what;  // 'B' glBegin, 'V' glVertex2f, 'E' glEnd
  float x, y;
  uint32_t block;  // the dispatch offset in force when the call arrived
};
// Shared by the recorders, which are plain functions and cannot carry fixture state.
std::vector<Call> gCalls;
GLContext* gContext = nullptr;

void* currentContext() { return gContext; }

// glBegin switches to the inside block, glEnd back, as the real ones do.
void recordBegin(GLenum mode) {
  // Logged before the switch, so glBegin shows the outside block and the vertices after it show
  // the inside one.
  gCalls.push_back({'B', float(mode), 0, gContext->dispatchOffset});
  gContext->dispatchOffset = GL_BLOCK_OFFSET(insideBlock);
}
void recordVertex(GLfloat x, GLfloat y) { gCalls.push_back({'V', x, y, gContext->dispatchOffset}); }
void recordEnd() {
  gCalls.push_back({'E', 0, 0, gContext->dispatchOffset});
  gContext->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
}

class Rect : public ::testing::Test {
 protected:
  void SetUp() override {
    gc_ = std::make_unique<GLContext>();
    gContext = gc_.get();
    // Kept so that TearDown can put the previous getter back; otherwise later tests would go on
    // asking this one for a context.
    saved_ = _glapi_get_context;
    __glapiSetContextGetter(currentContext);
    for (GLDispatchTable* b : {&gc_->outsideBlock, &gc_->insideBlock}) {
      b->slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&recordBegin);
      b->slots[kSlotVertex2f] = reinterpret_cast<GLEntryPoint>(&recordVertex);
      b->slots[kSlotEnd] = reinterpret_cast<GLEntryPoint>(&recordEnd);
    }
    // Only the inside block takes vertices, so a stale block pointer shows.
    gc_->outsideBlock.slots[kSlotVertex2f] = nullptr;
    // Replay must start outside, where the vertex slot is null. A block pointer held across
    // glBegin would then call through null.
    gc_->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
    gCalls.clear();
  }
  void TearDown() override {
    __glapiSetContextGetter(saved_);
    gContext = nullptr;
  }

  std::unique_ptr<GLContext> gc_;
  GlapiGetContextFn saved_ = nullptr;
};

TEST_F(Rect, EveryFormReplaysOneCounterClockwiseQuad) {
  const GLdouble d1[2] = {1, 2}, d2[2] = {3, 4};
  const GLfloat f1[2] = {1, 2}, f2[2] = {3, 4};
  const GLint i1[2] = {1, 2}, i2[2] = {3, 4};
  const GLshort s1[2] = {1, 2}, s2[2] = {3, 4};
  struct Row {
    const char* name;
    std::function<void()> call;
  } rows[] = {
      {"Rectf", [] { __glim_Rectf(1, 2, 3, 4); }},
      {"Rectd", [] { __glim_Rectd(1, 2, 3, 4); }},
      {"Recti", [] { __glim_Recti(1, 2, 3, 4); }},
      {"Rects", [] { __glim_Rects(1, 2, 3, 4); }},
      {"Rectfv", [&] { __glim_Rectfv(f1, f2); }},
      {"Rectdv", [&] { __glim_Rectdv(d1, d2); }},
      {"Rectiv", [&] { __glim_Rectiv(i1, i2); }},
      {"Rectsv", [&] { __glim_Rectsv(s1, s2); }},
  };
  const uint32_t outside = GL_BLOCK_OFFSET(outsideBlock), inside = GL_BLOCK_OFFSET(insideBlock);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gCalls.clear();
    row.call();
    // Stops the test here on a wrong count, since the checks below index six entries directly.
    ASSERT_EQ(gCalls.size(), 6u);
    EXPECT_EQ(gCalls[0].what, 'B');
    EXPECT_EQ(gCalls[0].x, float(GL_QUADS));
    EXPECT_EQ(gCalls[0].block, outside);
    // The corners run (x1,y1), (x2,y1), (x2,y2), (x1,y2), which is counter-clockwise when x1 < x2
    // and y1 < y2, as with 1, 2, 3, 4.
    const float want[4][2] = {{1, 2}, {3, 2}, {3, 4}, {1, 4}};
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(gCalls[1 + v].what, 'V');
      EXPECT_EQ(gCalls[1 + v].x, want[v][0]);
      EXPECT_EQ(gCalls[1 + v].y, want[v][1]);
      EXPECT_EQ(gCalls[1 + v].block, inside);
    }
    EXPECT_EQ(gCalls[5].what, 'E');
  }
}

TEST_F(Rect, DegenerateAndDoubleRectanglesAreReplayedInFull) {
  // Both x values are 2, so the quad has no area, yet all six calls must still arrive.
  __glim_Rectf(2, 0, 2, 5);
  ASSERT_EQ(gCalls.size(), 6u);
  EXPECT_EQ(gCalls[2].x, 2.0f);
  gCalls.clear();
  __glim_Rectd(0.1, 0, 1e40, 1);  // converted to float before the calls
  ASSERT_EQ(gCalls.size(), 6u);
  EXPECT_EQ(gCalls[1].x, 0.1f);
  // 1e40 is beyond the float maximum of about 3.4e38, so narrowing gives infinity, which is passed
  // on rather than refused.
  EXPECT_EQ(gCalls[2].x, INFINITY);
}

}  // namespace
