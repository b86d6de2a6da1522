// Texture-coordinate and vertex commands outside glBegin/glEnd, through the
// real loader: they set the unit's current coordinate (or nothing, for a
// vertex) and draw pending vertices only when those could see the change.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/immediate.h"

namespace {

// The tests write the pending state and the current values straight into the context, then issue
// one command through the loader. What happens to beginEndState shows whether that command
// flushed, and texCoords shows what it stored.
class TexCoordCurrent : public qmtest::EglTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use gc without
  // checking it.
  void SetUp() override {
    EglTest::SetUp();
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
  }
  // Pretends that vertices are pending after glEnd and that the pipeline
  // consumes `needed`; `perVertex` is the batch's per-vertex attributes.
  void pending(uint32_t needed, uint32_t perVertex) {
    gc->beginEndState = kGLVerticesPending;
    gc->imm.immNeededStale = 0;
    gc->imm.immNeededMask = needed;
    gc->imm.immPrevPresentMask = perVertex;
  }
  // Writes the state directly, so no command runs and nothing is flushed. Copying the bytes keeps
  // a NaN or a negative zero exactly as given.
  void setCurrent(uint32_t u, float s, float t, float r, float q) {
    const float v[4] = {s, t, r, q};
    memcpy(gc->state.current.texCoords[u], v, sizeof v);
  }
  // This is float equality: -0.0 matches 0.0 and a NaN matches nothing. Tests that care about the
  // bits use signbit or memcmp instead.
  void expectCoord(uint32_t u, float s, float t, float r, float q) {
    const float* c = gc->state.current.texCoords[u];
    EXPECT_EQ(c[0], s);
    EXPECT_EQ(c[1], t);
    EXPECT_EQ(c[2], r);
    EXPECT_EQ(c[3], q);
  }
  GLContext* gc = nullptr;
};

constexpr uint32_t kTex0 = 1u << kGLAttribTexCoord0;

TEST_F(TexCoordCurrent, EveryFormConvertsAndFillsToFourComponents) {
  // The first element of each array probes a conversion. 1e300 exceeds the float range and becomes
  // infinity; 16777217 is 2^24 + 1, which a float cannot hold, and rounds to 16777216; -32768 must
  // arrive as -32768.0, not scaled to a unit range.
  const double d[4] = {1e300, 0.5, 2.5, 3.0};
  const GLint i[4] = {16777217, -3, 4, 5};
  const GLshort s[4] = {-32768, 7, 8, 9};
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing: their values come in
    // through the three arrays, and proc has to be callable without the fixture object.
    void (*call)(const double*, const GLint*, const GLshort*);
    uint32_t unit;
    float want[4];
  };
  // Each case fetches its entry through the loader on first use.
#define P(type, name) proc<type>(name)
  static const Case cases[] = {
      {"glTexCoord1d", [](const double* d, const GLint*, const GLshort*) {
         P(void (*)(GLdouble), "glTexCoord1d")(d[0]);
       }, 0, {inf, 0, 0, 1}},
      {"glTexCoord1i", [](const double*, const GLint* i, const GLshort*) {
         P(void (*)(GLint), "glTexCoord1i")(i[0]);
       }, 0, {16777216.0f, 0, 0, 1}},
      {"glTexCoord1s", [](const double*, const GLint*, const GLshort* s) {
         P(void (*)(GLshort), "glTexCoord1s")(s[0]);
       }, 0, {-32768.0f, 0, 0, 1}},
      {"glTexCoord2dv", [](const double* d, const GLint*, const GLshort*) {
         // Starting at d + 1 skips the 1e300, so the pair read is 0.5 and 2.5.
         P(void (*)(const GLdouble*), "glTexCoord2dv")(d + 1);
       }, 0, {0.5f, 2.5f, 0, 1}},
      {"glTexCoord3iv", [](const double*, const GLint* i, const GLshort*) {
         P(void (*)(const GLint*), "glTexCoord3iv")(i + 1);
       }, 0, {-3, 4, 5, 1}},
      {"glTexCoord4sv", [](const double*, const GLint*, const GLshort* s) {
         P(void (*)(const GLshort*), "glTexCoord4sv")(s);
       }, 0, {-32768.0f, 7, 8, 9}},
      {"glMultiTexCoord1f", [](const double*, const GLint*, const GLshort*) {
         // Unit 7 is the highest one accepted; GL_TEXTURE0 + 8 is refused in the bad-target test.
         P(void (*)(GLenum, GLfloat), "glMultiTexCoord1f")(GL_TEXTURE7, 0.5f);
       }, 7, {0.5f, 0, 0, 1}},
      {"glMultiTexCoord3sv", [](const double*, const GLint*, const GLshort* s) {
         P(void (*)(GLenum, const GLshort*), "glMultiTexCoord3sv")(GL_TEXTURE2, s + 1);
       }, 2, {7, 8, 9, 1}},
      {"glMultiTexCoord4d", [](const double* d, const GLint*, const GLshort*) {
         // -1e-60 is too small for a float and becomes zero, but its sign must survive, hence the
         // -0.0f that is expected.
         P(void (*)(GLenum, GLdouble, GLdouble, GLdouble, GLdouble), "glMultiTexCoord4d")(
             GL_TEXTURE3, d[1], d[2], d[3], -1e-60);
       }, 3, {0.5f, 2.5f, 3.0f, -0.0f}},
      {"glMultiTexCoord2iv", [](const double*, const GLint* i, const GLshort*) {
         P(void (*)(GLenum, const GLint*), "glMultiTexCoord2iv")(GL_TEXTURE1, i);
       }, 1, {16777216.0f, -3, 0, 1}},
  };
#undef P
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCurrent(c.unit, 9, 9, 9, 9);  // missing components must be reset, not kept
    c.call(d, i, s);
    expectCoord(c.unit, c.want[0], c.want[1], c.want[2], c.want[3]);
    // True only for the -0.0f row, as the other rows expect 1 or 9 here. expectCoord cannot tell
    // the two zeros apart, so the sign is checked separately.
    if (c.want[3] == 0.0f) {
      EXPECT_TRUE(std::signbit(gc->state.current.texCoords[c.unit][3]));
    }
  }
}

TEST_F(TexCoordCurrent, TexCoordAddressesUnitZeroWhateverTheActiveUnitAndIsQueryable) {
  proc<void (*)(GLenum)>("glActiveTexture")(GL_TEXTURE3);
  proc<void (*)(GLenum)>("glClientActiveTexture")(GL_TEXTURE3);
  proc<void (*)(GLfloat, GLfloat)>("glTexCoord2f")(0.5f, 0.25f);
  expectCoord(0, 0.5f, 0.25f, 0, 1);
  // Unit 3 is the active unit, yet it still holds the initial 0, 0, 0, 1.
  expectCoord(3, 0, 0, 0, 1);
  proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>("glMultiTexCoord4f")(GL_TEXTURE3, 1, 2, 3, 4);
  expectCoord(3, 1, 2, 3, 4);
  // GL_CURRENT_TEXTURE_COORDS reads the active unit, so unit 0 has to be selected again before the
  // query.
  proc<void (*)(GLenum)>("glActiveTexture")(GL_TEXTURE0);
  float q[4] = {};
  proc<void (*)(GLenum, GLfloat*)>("glGetFloatv")(GL_CURRENT_TEXTURE_COORDS, q);
  EXPECT_EQ(q[0], 0.5f);
  EXPECT_EQ(q[1], 0.25f);
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(proc<GLenum (*)()>("glGetError")(), GLenum(GL_NO_ERROR));
}

TEST_F(TexCoordCurrent, BadTargetsAreRefusedWithoutAnyFlush) {
  auto mtc2 = proc<void (*)(GLenum, GLfloat, GLfloat)>("glMultiTexCoord2f");
  auto mtc1 = proc<void (*)(GLenum, GLfloat)>("glMultiTexCoord1f");
  auto getError = proc<GLenum (*)()>("glGetError");
  // One past the last unit, one below the first, and a value far from the range.
  for (GLenum target : {GLenum(GL_TEXTURE0 + 8), GLenum(GL_TEXTURE0 - 1), GLenum(0)}) {
    SCOPED_TRACE(target);
    gc->beginEndState = kGLListGeometryPending;
    mtc2(target, 1, 2);
    EXPECT_EQ(gc->beginEndState, kGLListGeometryPending) << "deferred geometry stays deferred";
    // The faked state is put back before glGetError runs, so that the next command does not meet
    // it.
    gc->beginEndState = kGLOutsideBeginEnd;
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  }
  mtc1(0, 1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // No refused call may have written a unit, so all eight still hold their initial values.
  for (uint32_t u = 0; u < 8; ++u) expectCoord(u, 0, 0, 0, 1);
}

TEST_F(TexCoordCurrent, DeferredListGeometryIsDrawnFirst) {
  gc->beginEndState = kGLListGeometryPending;
  setCurrent(0, 1, 2, 3, 1);  // equal: still stored, no comparison after the flush
  proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTexCoord3f")(1, 2, 3);
  // Leaving the pending state is the visible sign that the flush ran.
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  expectCoord(0, 1, 2, 3, 1);
}

// Pending vertices (state 3): flushed only when they could see the change.
TEST_F(TexCoordCurrent, PendingVerticesAreDrawnOnlyWhenTheyCouldSeeTheChange) {
  auto tc2 = proc<void (*)(GLfloat, GLfloat)>("glTexCoord2f");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    uint32_t needed, perVertex;
    float current[2], given[2];
    // These are separate because a store does not imply a flush. The rows expect a flush when the
    // unit is needed and is either per-vertex or given a different value. The store is skipped
    // only when a needed unit that is not per-vertex gets an equal value.
    bool flushed, stored;
  };
  const Case cases[] = {
      {"equal value keeps the batch", kTex0, 0, {0.5f, 0.25f}, {0.5f, 0.25f}, false, false},
      {"changed value flushes", kTex0, 0, {0.5f, 0.25f}, {0.5f, 0.3f}, true, true},
      {"per-vertex unit always flushes", kTex0, kTex0, {0.5f, 0.25f}, {0.5f, 0.25f}, true, true},
      {"unconsumed unit stores at once", 0, kTex0, {0.5f, 0.25f}, {0.7f, 0.25f}, false, true},
      {"NaN never equals", kTex0, 0, {nan, 0.25f}, {nan, 0.25f}, true, true},
      {"-0 equals +0", kTex0, 0, {0.0f, 0.25f}, {-0.0f, 0.25f}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two components are the 0 and 1 that glTexCoord2f fills in, so only the given pair
    // decides whether the values are equal.
    setCurrent(0, c.current[0], c.current[1], 0, 1);
    pending(c.needed, c.perVertex);
    tc2(c.given[0], c.given[1]);
    EXPECT_EQ(gc->beginEndState, c.flushed ? kGLOutsideBeginEnd : kGLVerticesPending);
    const float* cur = gc->state.current.texCoords[0];
    const float* want = c.stored ? c.given : c.current;
    // Eight bytes are the two floats s and t. Comparing bits shows that the "-0 equals +0" row
    // kept the old +0.0, which a float comparison would miss.
    EXPECT_EQ(memcmp(cur, want, 8), 0) << cur[0] << " " << cur[1];
    // Rows without a flush leave the faked pending state behind, so it is cleared before the next
    // row and before the last check.
    gc->beginEndState = kGLOutsideBeginEnd;
  }
  // Outside a pending batch -0.0 is stored as given.
  setCurrent(0, 0.0f, 0.25f, 0, 1);
  tc2(-0.0f, 0.25f);
  EXPECT_TRUE(std::signbit(gc->state.current.texCoords[0][0]));
}

TEST_F(TexCoordCurrent, VertexOutsideBeginEndHasNoEffect) {
  auto v3 = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto v4dv = proc<void (*)(const GLdouble*)>("glVertex4dv");
  const GLCurrentValues before = gc->state.current;
  const uint32_t batches = gc->draw.batchCount;
  // With each bit set in both masks a texture-coordinate command would flush, so an unchanged
  // state shows that the vertex commands are ignored.
  pending(0xFFFFFFFFu, 0xFFFFFFFFu);
  v3(1, 2, 3);
  v4dv(nullptr);  // not even read
  EXPECT_EQ(gc->beginEndState, kGLVerticesPending);
  // The same holds for deferred list geometry, which a texture-coordinate command would draw
  // first.
  gc->beginEndState = kGLListGeometryPending;
  v3(1, 2, 3);
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(memcmp(&before, &gc->state.current, sizeof before), 0);
  EXPECT_EQ(gc->draw.batchCount, batches);
  // The error field is read directly, so no further GL command runs before the check.
  EXPECT_EQ(gc->errorCode, 0u);
}

}  // namespace
