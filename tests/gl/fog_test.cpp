// glFog through the real loader: stores, conversions, errors and their
// order against the flush, and the dirty bits every accepted call marks.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"

namespace {

// Each test calls bind() for the API it needs, sends fog parameters through the fetched entry
// points, and reads the result directly from gc->state. Two things are watched there: the stored
// fog values and the pending dirty words that an accepted call marks. A refused call must leave
// both alone. clearDirty() has to come before the calls whose marks are checked, because marks
// accumulate.
class FogTest : public qmtest::EglTest {
 protected:
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    // Reads away an error left from setting up, so the first check in a test sees only its own
    // calls.
    getError();
  }
  uint32_t word34() const { return gc->state.pendingDirty.words[kGLDirtyRaster]; }
  // Clears the summary word along with the others, so both levels of marking can be checked
  // afterwards.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(FogTest, DefaultsStoresAndConversions) {
  bind();
  // A reference, so each check below sees the state as the latest call left it.
  const GLFogState& f = gc->state.fog;
  EXPECT_EQ(f.mode, static_cast<uint32_t>(GL_EXP));
  EXPECT_EQ(f.density, 1.0f);
  EXPECT_EQ(f.end, 1.0f);
  EXPECT_EQ(f.coordSource, static_cast<uint32_t>(GL_FRAGMENT_DEPTH));

  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  auto fogi = proc<void (*)(GLenum, GLint)>("glFogi");
  auto fogfv = proc<void (*)(GLenum, const GLfloat*)>("glFogfv");
  auto fogiv = proc<void (*)(GLenum, const GLint*)>("glFogiv");
  // 9729 is GL_LINEAR: the float form takes the enumerant as a number.
  fogf(GL_FOG_MODE, 9729.0f);
  EXPECT_EQ(f.mode, static_cast<uint32_t>(GL_LINEAR));
  fogi(GL_FOG_MODE, GL_EXP2);
  EXPECT_EQ(f.mode, static_cast<uint32_t>(GL_EXP2));
  // Two components lie outside 0 to 1 on purpose.
  const GLfloat color[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  fogfv(GL_FOG_COLOR, color);
  EXPECT_EQ(0, std::memcmp(f.color, color, sizeof color));  // not clamped
  // Integer colours are scaled so that the ends of the integer range become 1 and -1, unlike
  // GL_FOG_MODE above, where the integer is taken as it is.
  const GLint icolor[4] = {2147483647, 0, 0, -2147483647};
  fogiv(GL_FOG_COLOR, icolor);
  EXPECT_EQ(f.color[0], 1.0f);
  EXPECT_EQ(f.color[3], -1.0f);
  // The fog index takes the configuration's colour-index bits: none for
  // the RGBA configuration, so the index is kept; 8 bits keep 300 & 255.
  EXPECT_EQ(gc->configIndexBits, 0);
  // The cases below change the configuration's bit count in the live context, so it is kept here
  // and put back after the loop.
  const int32_t savedIndexBits = gc->configIndexBits;
  struct IndexCase {
    int32_t indexBits;
    GLfloat value;
    float stored;
  } const indexCases[] = {{0, 300.0f, 300.0f}, {0, -5.0f, -5.0f}, {0, 2.5f, 2.5f},
                          {8, 300.0f, 44.0f},   {8, 255.9f, 255.0f}, {32, 300.0f, 300.0f}};
  // With 8 bits the fraction is dropped and the low bits kept: 300 becomes 44 and 255.9 becomes
  // 255. The 32-bit case matters because shifting a 32-bit 1 by 32 to build the mask is undefined
  // in C++.
  for (const IndexCase& c : indexCases) {
    gc->configIndexBits = c.indexBits;
    fogf(GL_FOG_INDEX, c.value);
    EXPECT_EQ(f.index, c.stored) << c.indexBits << " bits, " << c.value;
  }
  gc->configIndexBits = savedIndexBits;
  fogi(GL_FOG_INDEX, 300);
  EXPECT_EQ(f.index, 300.0f);
  EXPECT_EQ(getError(), 0u);

  // Unchanged values still mark their bit.
  clearDirty();
  fogf(GL_FOG_START, 0.0f);
  // Compared for equality, so a mark on any other bit of this word would fail too.
  EXPECT_EQ(word34(), kGLDirtyFogStart);
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord], kGLSummaryRaster);
  fogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
  EXPECT_EQ(f.coordSource, static_cast<uint32_t>(GL_FOG_COORDINATE));
  // The bit from the glFogf call is still set because nothing cleared the word in between.
  EXPECT_EQ(word34(), kGLDirtyFogStart | kGLDirtyFogCoordSource);
}

TEST_F(FogTest, ErrorsChangeNothing) {
  bind();
  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  auto fogi = proc<void (*)(GLenum, GLint)>("glFogi");
  // A copy, not a reference, so it keeps the values from before the refused calls.
  const GLFogState before = gc->state.fog;
  clearDirty();
  struct Case {
    GLenum pname;
    float value;
    GLenum error;
  } cases[] = {
      {GL_FOG_DENSITY, -0.5f, GL_INVALID_VALUE},
      {GL_FOG_MODE, 1234.0f, GL_INVALID_ENUM},
      {GL_FOG_COLOR, 1.0f, GL_INVALID_ENUM},  // a scalar form cannot set the colour
      {GL_FOG_COORDINATE_SOURCE, 5.0f, GL_INVALID_ENUM},
      {GL_LIGHT0, 1.0f, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    fogf(c.pname, c.value);
    // The error is read after every call, since GL keeps the first one until it is read and would
    // hide the next.
    EXPECT_EQ(getError(), c.error) << std::hex << c.pname;
  }
  // The whole struct is compared, so a change to a field other than the one named would show too.
  EXPECT_EQ(0, std::memcmp(&before, &gc->state.fog, sizeof before));
  EXPECT_EQ(word34(), 0u);

  gc->beginEndState = kGLInsideBeginEnd;
  // A valid parameter and value, so only the Begin/End state can refuse it.
  fogi(GL_FOG_START, 2);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_EQ(gc->state.fog.start, before.start);
}

TEST_F(FogTest, FixedPointFormsOfGLES1) {
  // The fixed-point entry points belong to OpenGL ES 1, hence the different context.
  bind(qmtest::EglApi::ES1);
  auto fogx = proc<void (*)(GLenum, GLfixed)>("glFogx");
  auto fogxv = proc<void (*)(GLenum, const GLfixed*)>("glFogxv");
  fogx(GL_FOG_MODE, GL_LINEAR);  // the enumerant itself, unscaled
  EXPECT_EQ(gc->state.fog.mode, static_cast<uint32_t>(GL_LINEAR));
  // Fixed point has 16 fraction bits: 0x8000 / 65536 = 0.5.
  fogx(GL_FOG_DENSITY, 0x8000);
  EXPECT_EQ(gc->state.fog.density, 0.5f);
  const GLfixed color[4] = {0x10000, 0x4000, 0, -0x10000};
  fogxv(GL_FOG_COLOR, color);
  // 0x4000 / 65536 = 0.25. The -1 checked next shows that this form does not clamp either.
  EXPECT_EQ(gc->state.fog.color[1], 0.25f);
  EXPECT_EQ(gc->state.fog.color[3], -1.0f);
  EXPECT_EQ(getError(), 0u);
}

}  // namespace
