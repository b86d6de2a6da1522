// Rasterisation state: the line-width grid, and the point, line, polygon,
// culling and shading commands through real contexts.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/dirty.h"
#include "gl/core_state.h"

namespace {

// Drives the point, line, polygon, culling and shading setters through looked-up entry points and
// reads the results straight out of the context's state. The first test needs no context and feeds
// limits directly to the clamp function. The others share the fixture's gc, which make must fill
// before anything else runs. They pair holdGeometry with flushed to see whether a call ended
// pending geometry, and clearDirty with word to see which dirty bits it raised.
TEST(LineWidthGrid, ClampsAndSnapsToTheHardwareGrid) {
  GLLimits limits{};
  limits.lineWidthRange[0] = 0.1f;
  limits.lineWidthRange[1] = 128.0f;
  limits.lineWidthGranularity = 0.125f;
  // Grid points are k * g + min, computed in single precision.
  struct Case {
    float width, expect;
  };
  // For 1.0 the step is (1.0 - 0.1) / 0.125 = 7.2, which rounds to 7. The top of the range is
  // returned exactly: 128 lies 1023.2 steps up, and snapping it would give 127.975.
  const Case cases[] = {
      {1.0f, 7 * 0.125f + 0.1f},   // 0.975
      {2.0f, 15 * 0.125f + 0.1f},  // 1.975
      {0.17f, 1 * 0.125f + 0.1f},  // more than half a step rounds up
      {0.16f, 0.1f},               // less rounds down
      {0.05f, 0.1f},
      {0.1f, 0.1f},
      {500.0f, 128.0f},
      {128.0f, 128.0f},
  };
  // The comparison is exact, so the table spells grid points as the same float expression rather
  // than as rounded decimals.
  for (const Case c : cases) EXPECT_EQ(__glClampLineWidth(&limits, c.width), c.expect) << c.width;
}

class RasterTest : public qmtest::EglTest {
 protected:
  // May run again within a test to switch API. That replaces gc, so state references and entry
  // points taken earlier must not be used for the new context. Dirty bits left by context setup
  // are cleared here, so later checks see only the test's own calls.
  void make(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    clearDirty();
  }
  void clearDirty() { memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  // Comparing the whole word with one bit also proves that no other bit in that word was raised.
  uint32_t word(int w) const { return gc->state.pendingDirty.words[w]; }
  // Deferred list geometry stands in for held geometry: a flush ends it.
  void holdGeometry() { gc->beginEndState = kGLListGeometryPending; }
  // Means something only after holdGeometry, since the state is otherwise already outside. It
  // resets the state so that a call that did not flush leaves nothing pending for the next check.
  bool flushed() {
    const bool f = gc->beginEndState == kGLOutsideBeginEnd;
    gc->beginEndState = kGLOutsideBeginEnd;
    return f;
  }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(RasterTest, PointSizeAndParameters) {
  make();
  auto pointSize = proc<void (*)(GLfloat)>("glPointSize");
  auto paramf = proc<void (*)(GLenum, GLfloat)>("glPointParameterf");
  auto paramfv = proc<void (*)(GLenum, const GLfloat*)>("glPointParameterfv");
  auto parami = proc<void (*)(GLenum, GLint)>("glPointParameteri");
  const GLPointState& p = gc->state.point;
  for (float bad : {0.0f, -1.0f}) {
    holdGeometry();
    pointSize(bad);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_FALSE(flushed());
  }
  // The requested size is stored as given, without clamping to a maximum.
  pointSize(1000.0f);
  EXPECT_EQ(p.pointSize, 1000.0f);
  pointSize(0.3f);
  EXPECT_EQ(p.pointSizeRounded, 0.0f);
  EXPECT_EQ(word(kGLDirtyRaster), kGLDirtyPointSize);
  clearDirty();
  holdGeometry();
  // Repeating the current value must neither flush nor raise a dirty bit.
  pointSize(0.3f);
  EXPECT_FALSE(flushed());
  EXPECT_EQ(word(kGLDirtyRaster), 0u);

  // The limits are clamped on the way in: 0.1 is raised to 0.5, and 100 below is lowered to 64.
  paramf(GL_POINT_SIZE_MIN, 0.1f);
  EXPECT_EQ(p.pointSizeMin, 0.5f);
  paramf(GL_POINT_SIZE_MAX, 100.0f);
  EXPECT_EQ(p.pointSizeMax, 64.0f);
  paramf(GL_POINT_FADE_THRESHOLD_SIZE, -1.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  parami(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  EXPECT_EQ(p.pointSpriteCoordOrigin, uint32_t(GL_LOWER_LEFT));
  // A bad origin is reported as an invalid value, not as an invalid enum.
  parami(GL_POINT_SPRITE_COORD_ORIGIN, GL_FLOAT);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  const GLfloat att[3] = {0.5f, 2.0f, 3.0f};
  paramfv(GL_POINT_DISTANCE_ATTENUATION, att);
  EXPECT_EQ(p.pointDistanceAttenuation[2], 3.0f);
  // Masked because the parameter calls since the last clear may have raised other bits in this
  // word.
  EXPECT_EQ(word(kGLDirtyRaster) & kGLDirtyPointAttenuation, kGLDirtyPointAttenuation);
  // The scalar form has no attenuation, refused after the preamble's flush.
  holdGeometry();
  paramf(GL_POINT_DISTANCE_ATTENUATION, 1.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(flushed());
}

TEST_F(RasterTest, LineWidthIsSnappedAndRefusedWideInForwardCompatibleContexts) {
  make();
  auto lineWidth = proc<void (*)(GLfloat)>("glLineWidth");
  const GLLineState& l = gc->state.line;
  // The initial width of 1.0 is already snapped before any glLineWidth call.
  EXPECT_FLOAT_EQ(l.lineWidthClamped, 0.975f);
  lineWidth(500.0f);
  EXPECT_EQ(l.lineWidth, 500.0f);
  EXPECT_EQ(l.lineWidthClamped, 128.0f);
  // The whole-pixel width comes from the requested 500, not from the clamped 128. It has a floor
  // of 1, so 0.05 below gives 1 rather than 0.
  EXPECT_EQ(l.lineWidthInt, 500);
  lineWidth(0.05f);
  EXPECT_EQ(l.lineWidthClamped, 0.1f);
  EXPECT_EQ(l.lineWidthInt, 1);
  lineWidth(0.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

  gc->version.forwardCompatible = 1;
  lineWidth(2.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // The refused 2.0 leaves the last accepted width in place.
  EXPECT_EQ(l.lineWidth, 0.05f);

  make(qmtest::EglApi::ES2);
  gc->version.forwardCompatible = 1;  // only desktop contexts refuse wide lines
  proc<void (*)(GLfloat)>("glLineWidth")(2.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_FLOAT_EQ(gc->state.line.lineWidthClamped, 1.975f);
  make(qmtest::EglApi::ES1);
  // GLfixed carries 16 fraction bits, so 3 << 16 is 3.0.
  proc<void (*)(GLfixed)>("glLineWidthx")(3 << 16);
  EXPECT_EQ(gc->state.line.lineWidth, 3.0f);
}

// Widths and sizes past the integer range, infinite or NaN are stored as
// given; the whole-pixel forms saturate instead of wrapping to a negative
// width or size, and a NaN width takes the narrowest forms.
TEST_F(RasterTest, HugeAndNaNWidthsAndSizesKeepTheirRoundedFormsInRange) {
  make();
  auto lineWidth = proc<void (*)(GLfloat)>("glLineWidth");
  auto pointSize = proc<void (*)(GLfloat)>("glPointSize");
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    int32_t lineInt;
    float lineClamped, pointRounded;
  };
  // 2147483520 is the largest float below 2^31, so it still converts exactly, while 3e9 saturates.
  // For 2.5 the half rounds up to 3, and the grid step 19.2 rounds to 19, giving 19 * 0.125 + 0.1
  // = 2.475.
  const Case cases[] = {
      {3e9f, INT32_MAX, 128.0f, 3e9f},
      {2147483520.0f, 2147483520, 128.0f, 2147483520.0f},
      {1e30f, INT32_MAX, 128.0f, 1e30f},
      {inf, INT32_MAX, 128.0f, inf},
      {nan, 1, 0.1f, nan},
      {2.5f, 3, 2.475f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    lineWidth(c.value);
    pointSize(c.value);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gc->state.line.lineWidthInt, c.lineInt);
    EXPECT_FLOAT_EQ(gc->state.line.lineWidthClamped, c.lineClamped);
    const float rounded = gc->state.point.pointSizeRounded;
    // Only NaN differs from itself, and an equality check against NaN would fail, so that row
    // tests for inequality.
    if (c.pointRounded != c.pointRounded)
      EXPECT_NE(rounded, rounded);
    else
      EXPECT_EQ(rounded, c.pointRounded);
    // Neighbouring rows expect the same saturated results, so an ordinary value goes in between to
    // keep a leftover from passing as a fresh result.
    lineWidth(1.0f);
    pointSize(1.0f);
  }
}

TEST_F(RasterTest, LineStippleClampsTheFactorAndTracksTheEffectiveStipple) {
  make();
  auto stipple = proc<void (*)(GLint, GLushort)>("glLineStipple");
  const GLLineState& l = gc->state.line;
  // Factors outside 1 to 255 are clamped without an error: 0 becomes 1 and 1000 becomes 255.
  stipple(0, 0x00FF);
  EXPECT_EQ(l.lineStippleRepeat, 1);
  stipple(1000, 0x00FF);
  EXPECT_EQ(l.lineStippleRepeat, 255);
  EXPECT_EQ(l.lineStipplePattern, 0x00FF);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(word(kGLDirtyRaster), kGLDirtyLineStipple);

  proc<void (*)(GLenum)>("glEnable")(GL_LINE_STIPPLE);
  EXPECT_EQ(gc->state.deferred.requestedModes & 0x8, 0x8u);
  stipple(1, 0xFFFF);
  // GL_LINE_STIPPLE is still enabled here, but a solid pattern with factor 1 leaves no gaps, so
  // the mode bit drops.
  EXPECT_EQ(gc->state.deferred.requestedModes & 0x8, 0u);
  clearDirty();
  holdGeometry();
  stipple(1, 0xFFFF);  // unchanged
  EXPECT_FALSE(flushed());
  EXPECT_EQ(word(kGLDirtyRaster), 0u);
}

TEST_F(RasterTest, PolygonModeChecksFacesAndMarksEveryCall) {
  make();
  auto polygonMode = proc<void (*)(GLenum, GLenum)>("glPolygonMode");
  const GLPolygonState& p = gc->state.polygon;
  // Fill is already the initial mode for both faces, yet the call still raises the bit, unlike the
  // setters that skip unchanged values.
  polygonMode(GL_FRONT_AND_BACK, GL_FILL);
  EXPECT_EQ(word(kGLDirtyRaster), kGLDirtyPolygonMode);
  polygonMode(GL_BACK, GL_LINE);
  EXPECT_EQ(p.polygonModeBack, uint32_t(GL_LINE));
  EXPECT_EQ(p.polygonModeFront, uint32_t(GL_FILL));
  // This flag is derived from both faces: one face in line mode clears it, and returning that face
  // to fill sets it again.
  EXPECT_EQ(p.polygonBothFill, 0u);
  polygonMode(GL_BACK, GL_FILL);
  EXPECT_EQ(p.polygonBothFill, 1u);
  polygonMode(GL_LEFT, GL_FILL);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  polygonMode(GL_FRONT, GL_TRIANGLES);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  // With this flag set, a single face is refused even with a valid mode, while GL_FRONT_AND_BACK
  // is still accepted.
  gc->version.forwardCompatible = 1;
  polygonMode(GL_FRONT, GL_LINE);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  polygonMode(GL_FRONT_AND_BACK, GL_LINE);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(p.polygonModeFront, uint32_t(GL_LINE));
}

TEST_F(RasterTest, EnumSettersCheckBeforeTheFlushAndSkipUnchangedValues) {
  make();
  struct Case {
    const char* name;
    GLenum good, bad;
    int word;
    uint32_t bit;
    // Points into the live context, so the table can be built only after make.
    const uint32_t* field;
  };
  // Each good value differs from GL's initial one (GL_BACK, GL_CCW, GL_SMOOTH,
  // GL_LAST_VERTEX_CONVENTION), so the first accepted call is a real change. The bad values are
  // real enums that belong to other calls.
  const Case cases[] = {
      {"glCullFace", GL_FRONT, GL_CW, kGLDirtyRaster, kGLDirtyCullFace,
       &gc->state.polygon.cullFaceMode},
      {"glFrontFace", GL_CW, GL_FRONT, kGLDirtyRaster, kGLDirtyFrontFace,
       &gc->state.polygon.frontFace},
      {"glShadeModel", GL_FLAT, GL_FILL, kGLDirtyLighting, kGLDirtyShadeModel,
       &gc->state.lighting.shadeModel},
      {"glProvokingVertex", GL_FIRST_VERTEX_CONVENTION, GL_FLAT, kGLDirtyLighting,
       kGLDirtyProvokingVertex, &gc->state.lighting.provokingVertex},
  };
  for (const Case& c : cases) {
    auto set = proc<void (*)(GLenum)>(c.name);
    clearDirty();
    holdGeometry();
    set(c.bad);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << c.name;
    EXPECT_FALSE(flushed()) << c.name;
    set(c.good);
    EXPECT_EQ(*c.field, c.good) << c.name;
    EXPECT_EQ(word(c.word), c.bit) << c.name;
    clearDirty();
    holdGeometry();
    set(c.good);
    EXPECT_FALSE(flushed()) << c.name;
    EXPECT_EQ(word(c.word), 0u) << c.name;
  }
  gc->beginEndState = kGLInsideBeginEnd;
  proc<void (*)(GLenum)>("glCullFace")(GL_BACK);
  // The state goes back before the error is read, because glGetError is itself not allowed between
  // glBegin and glEnd.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // GL_FRONT is left from the table's first row, so the refused GL_BACK changed nothing.
  EXPECT_EQ(gc->state.polygon.cullFaceMode, uint32_t(GL_FRONT));
}

TEST_F(RasterTest, PolygonOffsetAndStipple) {
  make();
  auto offset = proc<void (*)(GLfloat, GLfloat)>("glPolygonOffset");
  auto stipple = proc<void (*)(const GLubyte*)>("glPolygonStipple");
  offset(1.5f, -2.0f);
  EXPECT_EQ(gc->state.polygon.polygonOffsetUnits, -2.0f);
  EXPECT_EQ(word(kGLDirtyRaster), kGLDirtyPolygonOffset);

  GLubyte pattern[128];
  memset(pattern, 0xFF, sizeof pattern);
  clearDirty();
  holdGeometry();
  stipple(pattern);  // the default pattern
  EXPECT_FALSE(flushed());
  EXPECT_EQ(word(kGLDirtyRaster), 0u);
  // One differing byte out of 128 is enough to count as a change.
  pattern[5] = 0x0F;
  stipple(pattern);
  EXPECT_EQ(gc->state.polygon.polygonStipplePattern[5], 0x0F);
  EXPECT_EQ(word(kGLDirtyRaster), kGLDirtyPolygonStipple);

  make(qmtest::EglApi::ES1);
  // In 16.16 fixed point 0x18000 is 98304 / 65536 = 1.5, and 0x28000 below is 2.5.
  proc<void (*)(GLfixed, GLfixed)>("glPolygonOffsetx")(0x18000, 0x10000);
  EXPECT_EQ(gc->state.polygon.polygonOffsetFactor, 1.5f);
  proc<void (*)(GLfixed)>("glPointSizex")(0x28000);
  EXPECT_EQ(gc->state.point.pointSize, 2.5f);
}

}  // namespace
