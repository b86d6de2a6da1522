// A lit, fogged draw end to end: GL calls through Mesa's loader into a
// compatibility context on a GBM window, glFlush, every submission accepted.
// The draw validation built the fixed-function key, constants and program of
// that state: two lights of their classes, the fog constants of the linear
// fog, the eye-space light position, and a compiled program made current.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "control.h"
#include "cs_decoder.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

TEST(FfVertexE2E, ALitFoggedDrawBuildsItsKeyConstantsAndProgram) {
  ASSERT_TRUE(qmtest::eglMakeWindowCurrent(32));
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto vertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto normalPointer = proc<void (*)(GLenum, GLsizei, const void*)>("glNormalPointer");
  auto lightfv = proc<void (*)(GLenum, GLenum, const GLfloat*)>("glLightfv");
  auto lightf = proc<void (*)(GLenum, GLenum, GLfloat)>("glLightf");
  auto materialf = proc<void (*)(GLenum, GLenum, GLfloat)>("glMaterialf");
  auto fogi = proc<void (*)(GLenum, GLint)>("glFogi");
  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  auto matrixMode = proc<void (*)(GLenum)>("glMatrixMode");
  auto translatef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(enable && enableClientState && vertexPointer && normalPointer && lightfv && lightf &&
              materialf && fogi && fogf && matrixMode && translatef && drawArrays && flush &&
              getError);

  static const GLfloat positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  static const GLfloat normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  static const GLfloat directional[4] = {0, 0, 1, 0};
  static const GLfloat local[4] = {1, 2, 3, 1};
  static const GLfloat white[4] = {1, 1, 1, 1};
  flush();
  const int first = qmStandinSubmissionCount();

  matrixMode(GL_MODELVIEW);
  translatef(0, 0, -5);  // the light positions are taken in this eye space
  enable(GL_LIGHTING);
  enable(GL_LIGHT0);
  lightfv(GL_LIGHT0, GL_POSITION, directional);
  enable(GL_LIGHT1);
  lightfv(GL_LIGHT1, GL_POSITION, local);
  lightfv(GL_LIGHT1, GL_SPECULAR, white);
  lightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5f);
  materialf(GL_FRONT_AND_BACK, GL_SHININESS, 16.0f);
  enable(GL_FOG);
  fogi(GL_FOG_MODE, GL_LINEAR);
  fogf(GL_FOG_START, 2.0f);
  fogf(GL_FOG_END, 10.0f);
  enableClientState(GL_VERTEX_ARRAY);
  enableClientState(GL_NORMAL_ARRAY);
  vertexPointer(3, GL_FLOAT, 0, positions);
  normalPointer(GL_FLOAT, 0, normals);
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  const int count = qmStandinSubmissionCount();
  ASSERT_GT(count, first);
  for (int i = first; i < count; ++i) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
  }
  const auto packets = csDecodeAll(first);
  EXPECT_EQ(csProblems(packets), "") << csDump(packets);
  EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);

  // The key: lighting with light 0 (directional, with GL's white default
  // specular) and the local specular light each in its class, both counted.
  const FfVertexState& vs = hwc->ffVertex;
  EXPECT_EQ(vs.kind, 0u);
  EXPECT_EQ(vs.key.lighting, 1u);
  EXPECT_EQ(vs.countedMask, 0x3u);
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs.key, kFfLightSpecular), 1u);
  EXPECT_EQ(__glQ7ExcKeyLightCount(vs.key, kFfLightLocal | kFfLightSpecular), 1u);
  EXPECT_NE(vs.key.fogOutput, 0u);

  // The program of that key is current and compiled.
  ASSERT_NE(vs.current, nullptr);
  EXPECT_EQ(std::memcmp(&vs.current->key, &vs.key, sizeof vs.key), 0);
  ASSERT_NE(vs.current->shader, nullptr);
  EXPECT_EQ(hwc->shaderValidation.vertexShader, vs.current->shader);

  // Linear fog from 2 to 10: end / (end - start) and 1 / (end - start).
  const float* fog = hwc->vertexConstantFile.slots[236];
  EXPECT_FLOAT_EQ(fog[1], 10.0f / 8.0f);
  EXPECT_FLOAT_EQ(fog[3], 1.0f / 8.0f);
  // The local light's position in eye space, at its class-ordered index 1
  // (light 0's class comes first).
  const float* p = hwc->vertexConstantFile.slots[34 + 1];
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[1], 2.0f);
  EXPECT_FLOAT_EQ(p[2], -2.0f);
}

}  // namespace
