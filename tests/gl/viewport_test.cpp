// Viewport, depth range and bounds, scissor, clip planes and the clip
// rectangle derived from the scissor box.
#include "gl/viewport.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "gl/context.h"
#include "driver/gl_drawable.h"
#include "egl_support.h"
#include "gl/dirty.h"
#include "gl/core_state.h"

namespace {

// Boxes are x, y, width and height; results are the near and far corners, with the far edges
// exclusive. For {-20, -5, 50, 50} the far edges are -20+50=30 and -5+50=45, and the near edges
// rise to 0. An empty result is written as four zeros, not as a zero-width rectangle at the box's
// origin.
TEST(ScissorRect, ClipsToTheDrawableAndEmptiesOverflowingBoxes) {
  struct Case {
    int32_t box[4];
    int32_t expect[4];
  };
  const Case cases[] = {
      {{10, 10, 50, 50}, {10, 10, 60, 60}},
      {{-20, -5, 50, 50}, {0, 0, 30, 45}},
      {{90, 70, 50, 50}, {90, 70, 100, 80}},
      {{100, 10, 5, 5}, {0, 0, 0, 0}},   // starts at the right edge
      {{10, 80, 5, 5}, {0, 0, 0, 0}},    // starts at the top edge
      {{-50, 0, 20, 10}, {0, 0, 0, 0}},  // ends left of the drawable
      // Far edges past the 32-bit range: empty, never wrapped around.
      {{INT_MAX - 5, 0, 100, 10}, {0, 0, 0, 0}},
      {{0, INT_MAX, INT_MAX, 10}, {0, 0, 0, 0}},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 0, 0}},
      // A negative extent set behind the checks clips everything.
      {{10, 10, -5, 5}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The -1 fill makes an output left unwritten for an empty box fail the comparison.
    int32_t r[4] = {-1, -1, -1, -1};
    __glComputeScissorRect(c.box, 100, 80, r);
    EXPECT_EQ(memcmp(r, c.expect, sizeof r), 0)
        << c.box[0] << "," << c.box[1] << "," << c.box[2] << "," << c.box[3] << " -> " << r[0]
        << "," << r[1] << "," << r[2] << "," << r[3];
  }
}

class ViewportTest : public qmtest::EglTest {
 protected:
  // A test may call this again to move to another API. gc and getError then belong to the new
  // context, so pointers taken earlier into gc->state must be fetched again. Clearing the dirty
  // words last keeps marks made during context creation out of the test's checks.
  void make(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    clearDirty();
  }
  void TearDown() override {
    // Only the context whose drawables a test replaced gets its own back:
    // the release of a context gives back the drawables it holds.
    if (swapped) {
      swapped->drawDrawable = savedDraw;
      swapped->readDrawable = savedRead;
    }
    // Has to follow the restore, so that the release meets the saved drawables and not the test's
    // own static objects.
    qmtest::EglTest::TearDown();
  }
  void clearDirty() { memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  // Covers viewport, depth range and scissor marks; clip planes have a dirty word of their own,
  // which their test reads directly.
  uint32_t fragmentWord() const { return gc->state.pendingDirty.words[kGLDirtyFragment]; }
  // Call at most once per test: a second call would save the test's own drawables over the
  // original ones.
  void useDrawables(GLDrawable* draw, GLDrawable* read) {
    swapped = gc;
    savedDraw = gc->drawDrawable;
    savedRead = gc->readDrawable;
    gc->drawDrawable = draw;
    gc->readDrawable = read;
  }

  GLContext* gc = nullptr;
  GLContext* swapped = nullptr;  // the context useDrawables changed
  GLDrawable* savedDraw = nullptr;
  GLDrawable* savedRead = nullptr;
  GLenum (*getError)() = nullptr;
};

GLDrawable* gRefreshed[4];
int gRefreshCount = 0;
int refreshDrawable(GLDrawable* d) {
  // The count goes on past four, so surplus calls show up in it without writing beyond the array.
  if (gRefreshCount < 4) gRefreshed[gRefreshCount] = d;
  ++gRefreshCount;
  return 1;
}
uint32_t gHwGeneration = 0;
// Reads a global so that a test can change the reported generation between two calls.
uint32_t hwGeneration(GLContext*) { return gHwGeneration; }

TEST_F(ViewportTest, ViewportClampsMarksChangesAndRefreshesTheDrawables) {
  make();
  auto viewport = proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  // Static because the context still points at them when TearDown runs, after the test body's
  // locals are gone.
  static GLDrawable draw{}, read{};
  useDrawables(&draw, &read);
  gc->imports.refreshDrawable = refreshDrawable;
  __glDeviceStore<kDevGetHwGeneration>(gc->deviceTable, &hwGeneration);
  gRefreshCount = 0;
  gHwGeneration = 1;

  // The two axes have different limits: 20000 becomes 16384 in width but 8192 in height.
  viewport(0, 0, 20000, 20000);
  const int32_t* v = gc->state.viewport.viewport;
  EXPECT_EQ(v[2], 16384);
  EXPECT_EQ(v[3], 8192);
  EXPECT_EQ(fragmentWord(), kGLDirtyViewport);
  ASSERT_EQ(gRefreshCount, 2);
  EXPECT_EQ(gRefreshed[0], &read);
  EXPECT_EQ(gRefreshed[1], &draw);

  clearDirty();
  viewport(0, 0, 20000, 20000);  // unchanged: no mark, still a refresh
  EXPECT_EQ(fragmentWord(), 0u);
  EXPECT_EQ(gRefreshCount, 4);
  // With generation 2 reported, the refresh count stays at 4 even though the box changes and is
  // stored.
  gHwGeneration = 2;
  viewport(1, 2, 3, 4);
  EXPECT_EQ(gRefreshCount, 4);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], 4);

  gc->beginEndState = kGLListGeometryPending;
  viewport(0, 0, -1, 10);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);  // refused before the flush
  gc->beginEndState = kGLInsideBeginEnd;
  viewport(0, 0, 5, 5);
  // Put back before the error is read, because glGetError is itself not allowed between glBegin
  // and glEnd.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // Still the width from viewport(1, 2, 3, 4): neither refused call touched the stored box.
  EXPECT_EQ(v[2], 3);
}

TEST_F(ViewportTest, DepthRangeAndBoundsClampToTheUnitInterval) {
  make();
  auto depthRange = proc<void (*)(GLdouble, GLdouble)>("glDepthRange");
  auto depthBounds = proc<void (*)(GLclampd, GLclampd)>("glDepthBoundsEXT");
  const double* r = gc->state.depth.depthRange;
  depthRange(-1.0, 2.0);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 1.0);
  depthRange(0.8, 0.2);  // kept in the given order
  // The value passes through a float, and 0.8 has no exact binary form, so a comparison with the
  // double 0.8 would fail.
  EXPECT_EQ(r[0], double(0.8f));
  EXPECT_EQ(r[1], double(0.2f));
  EXPECT_EQ(fragmentWord(), kGLDirtyDepthRange);
  clearDirty();
  depthRange(0.5, 1.0);
  depthRange(0.5, 1.0);
  EXPECT_EQ(fragmentWord(), kGLDirtyDepthRange);

  const double* b = gc->state.depth.depthBounds;
  depthBounds(0.6, 0.4);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  depthBounds(0.5, -1.0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(b[1], 1.0);
  // Both values clamp to 0, and equal bounds are accepted.
  depthBounds(-5, -1);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(b[1], 0.0);
  // Reversed as given, yet accepted: the order is checked after clamping, when both values are
  // 1.0.
  depthBounds(2.0, 1.5);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(b[0], 1.0);
  depthBounds(0.1, 0.3);  // stored as floats
  EXPECT_EQ(b[0], double(0.1f));
  EXPECT_EQ(b[1], double(0.3f));

  make(qmtest::EglApi::ES2);
  proc<void (*)(GLfloat, GLfloat)>("glDepthRangef")(0.25f, 3.0f);
  EXPECT_EQ(gc->state.depth.depthRange[0], 0.25);
  EXPECT_EQ(gc->state.depth.depthRange[1], 1.0);
  make(qmtest::EglApi::ES1);
  // GLfixed has 16 fraction bits: 0x4000 / 65536 = 0.25 and 0x8000 / 65536 = 0.5.
  proc<void (*)(GLfixed, GLfixed)>("glDepthRangex")(0x4000, 0x8000);
  EXPECT_EQ(gc->state.depth.depthRange[0], 0.25);
  EXPECT_EQ(gc->state.depth.depthRange[1], 0.5);
}

TEST_F(ViewportTest, ScissorStoresUnclampedAndSkipsAnUnchangedBox) {
  make();
  auto scissor = proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glScissor");
  // The negative origin and the oversized width are stored as given; fitting the box to the
  // drawable is left to the clip rectangle.
  scissor(-10, 5, 100000, 7);
  const int32_t* s = gc->state.viewport.scissor;
  EXPECT_EQ(s[0], -10);
  EXPECT_EQ(s[2], 100000);
  EXPECT_EQ(fragmentWord(), kGLDirtyScissor);
  clearDirty();
  gc->beginEndState = kGLListGeometryPending;
  scissor(-10, 5, 100000, 7);
  // Still pending, so the unchanged box returned before the flush of list geometry.
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  EXPECT_EQ(fragmentWord(), 0u);
  scissor(0, 0, 4, -1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  gc->beginEndState = kGLOutsideBeginEnd;

  // The unchecked setter marks every call.
  __glSetScissorUnchecked(gc, -10, 5, 100000, 7);
  // The box equals the stored one and the word was cleared above, so this mark can come only from
  // the unchecked setter.
  EXPECT_EQ(fragmentWord(), kGLDirtyScissor);
}

TEST_F(ViewportTest, ClipRectangleFollowsScissorTestAndYInversion) {
  make();
  static GLDrawable draw{};
  draw.width = 100;
  draw.height = 80;
  draw.windowFlag = 1;
  draw.stamp = 7;
  useDrawables(&draw, nullptr);
  const int32_t* r = gc->state.viewport.clipRect;
  __glSetScissorUnchecked(gc, 10, 10, 50, 50);
  // The scissor test is still off, so the box set above is ignored and the rectangle covers the
  // whole drawable.
  __glUpdateScissorClip(gc);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 100);
  EXPECT_EQ(r[3], 80);
  EXPECT_EQ(gc->state.viewport.clipRectStamp, 7u);

  proc<void (*)(GLenum)>("glEnable")(GL_SCISSOR_TEST);
  __glUpdateScissorClip(gc);
  // With windowFlag set, y is mirrored in the height of 80: the box's 10..60 becomes 80-60=20 to
  // 80-10=70, while x stays 10..60.
  const int32_t flipped[4] = {10, 20, 60, 70};
  EXPECT_EQ(memcmp(r, flipped, sizeof flipped), 0);
  draw.windowFlag = 0;
  // The stamp is still 7, yet the rectangle changes: a direct call recomputes it without relying
  // on a new stamp.
  __glUpdateScissorClip(gc);
  const int32_t plain[4] = {10, 10, 60, 60};
  EXPECT_EQ(memcmp(r, plain, sizeof plain), 0);
}

TEST_F(ViewportTest, ClipPlanesAreCheckedAndStoredInEyeSpace) {
  make();
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  const GLdouble eq[4] = {1.0, -2.0, 0.5, 3.0};
  gc->beginEndState = kGLListGeometryPending;
  // Valid planes are 0 to 5, so this and the -1 below probe just outside both ends. Both are
  // refused before the flush and leave no dirty bit.
  clipPlane(GL_CLIP_PLANE0 + 6, eq);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  clipPlane(GL_CLIP_PLANE0 - 1, eq);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyClipPlanes], 0u);

  clipPlane(GL_CLIP_PLANE5, eq);
  // An accepted call does flush the pending list geometry, which moves the state back to outside.
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  // The modelview matrix of a new context is the identity, so the eye-space plane equals the
  // equation passed in.
  const float* p = gc->state.clip.eyePlanes[5];
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[1], -2.0f);
  EXPECT_EQ(p[2], 0.5f);
  EXPECT_EQ(p[3], 3.0f);
  // One bit per plane, at the plane's index.
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyClipPlanes], 1u << 5);

  make(qmtest::EglApi::ES1);
  // In 16.16 fixed point these are 1.0, 0, -0.5 and 2.0.
  const GLfixed fx[4] = {0x10000, 0, -0x8000, 0x20000};
  proc<void (*)(GLenum, const GLfixed*)>("glClipPlanex")(GL_CLIP_PLANE1, fx);
  const float* q = gc->state.clip.eyePlanes[1];
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[2], -0.5f);
  EXPECT_EQ(q[3], 2.0f);
}

}  // namespace
