// A textured, fogged draw with colour sum end to end: GL calls through
// Mesa's loader into a compatibility context on a GBM window, glFlush, every
// submission accepted. The draw validation built the fragment key of that
// state, its constants and a compiled program made current.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "control.h"
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

// The callers spell out the signatures by hand and the cast does not check them. A null from a
// failed lookup is kept for the assertion that follows the lookups.
template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

TEST(FfFragmentE2E, ATexturedFoggedDrawBuildsItsKeyConstantsAndProgram) {
  ASSERT_TRUE(qmtest::eglMakeWindowCurrent(32));
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto vertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto activeTexture = proc<void (*)(GLenum)>("glActiveTexture");
  auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
  auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto texEnvi = proc<void (*)(GLenum, GLenum, GLint)>("glTexEnvi");
  auto texEnvf = proc<void (*)(GLenum, GLenum, GLfloat)>("glTexEnvf");
  auto texEnvfv = proc<void (*)(GLenum, GLenum, const GLfloat*)>("glTexEnvfv");
  auto fogi = proc<void (*)(GLenum, GLint)>("glFogi");
  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  auto fogfv = proc<void (*)(GLenum, const GLfloat*)>("glFogfv");
  auto lightModeli = proc<void (*)(GLenum, GLint)>("glLightModeli");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(enable && enableClientState && vertexPointer && activeTexture && genTextures &&
              bindTexture && texImage2D && texParameteri && texEnvi && texEnvf && texEnvfv &&
              fogi && fogf && fogfv && lightModeli && drawArrays && flush && getError);

  static const GLfloat positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  static const GLubyte texel[4] = {255, 128, 0, 255};
  static const GLfloat envColour[4] = {0.25f, 0.5f, 1.5f, 1.0f};  // clamped when staged
  static const GLfloat fogColour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  // Sends anything still pending ahead of the count, so that the submissions checked below start
  // with this test's own commands.
  flush();
  const int first = qmStandinSubmissionCount();

  GLuint textures[2] = {};
  genTextures(2, textures);
  // Unit 1: GL_COMBINE interpolating texture and previous by the constant.
  activeTexture(GL_TEXTURE1);
  bindTexture(GL_TEXTURE_2D, textures[1]);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  enable(GL_TEXTURE_2D);
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  texEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
  texEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
  texEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
  texEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_CONSTANT);
  // The weight is 1 minus the constant's alpha. That alpha is 1, so the weight is 0 and the colour
  // comes from the previous result. The key check below expects this operand as complement plus
  // alpha replicate on the constant source.
  texEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_ONE_MINUS_SRC_ALPHA);
  texEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
  texEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_PREVIOUS);
  texEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
  texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  // Colour sum through separate specular colour of the lighting, and EXP2 fog.
  enable(GL_LIGHTING);
  lightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  enable(GL_FOG);
  fogi(GL_FOG_MODE, GL_EXP2);
  fogf(GL_FOG_DENSITY, 0.5f);
  // Start equal to end would divide by zero in the linear factor (end - z) / (end - start). The
  // mode is EXP2, yet the parameters are still checked below, where components 1 and 3 must be the
  // finite values 1 and 0.
  fogf(GL_FOG_START, 3.0f);
  fogf(GL_FOG_END, 3.0f);
  fogfv(GL_FOG_COLOR, fogColour);
  enableClientState(GL_VERTEX_ARRAY);
  vertexPointer(3, GL_FLOAT, 0, positions);
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  const int count = qmStandinSubmissionCount();
  // Without a new submission the loop below would check nothing and pass.
  ASSERT_GT(count, first);
  for (int i = first; i < count; ++i) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
  }

  // The key: unit 1 two-dimensional, colour sum, EXP2 fog.
  const FfFragmentState& f = hwc->ffFragment;
  // Each unit has three bits: the mask covers units 0 to 2 and the shift by 3 selects unit 1's
  // field. Equality therefore also says that the fields of units 0 and 2 are zero.
  EXPECT_EQ(f.key.targets & 0x1FF, uint32_t(kFfTarget2D) << 3);
  EXPECT_TRUE(f.key.targets & kFfTargetWordColorSum);
  EXPECT_EQ(__glQ7ExcFragmentFogMode(f.key), uint32_t(kFfFogExp2));
  const FfTexEnvKey& u1 = f.key.units[1].env;
  EXPECT_EQ(u1.colorOp, kFfOpInterpolate);
  EXPECT_EQ(u1.colorArg0, kFfSrcTexture);
  EXPECT_EQ(u1.colorArg1, kFfSrcPrevious);
  EXPECT_EQ(u1.colorArg2, kFfSrcConstant | kFfArgComplement | kFfArgAlphaReplicate);
  EXPECT_EQ(u1.alphaOp, kFfOpReplace);
  EXPECT_EQ(u1.alphaArg0, kFfSrcPrevious);
  EXPECT_EQ(u1.rgbScale, 2u);
  // The alpha scale was not set and reads as 1, which shows that GL_RGB_SCALE reached the colour
  // half alone.
  EXPECT_EQ(u1.alphaScale, 1u);
  EXPECT_EQ(u1.depthCompare, 0u);
  // Unit 0 was not enabled, so its environment must be all zero bytes. Leftovers there would make
  // equal states differ when keys are compared with memcmp.
  FfTexEnvKey zero{};
  EXPECT_EQ(std::memcmp(&f.key.units[0].env, &zero, sizeof zero), 0) << "unit 0 is off";

  // The constants: unit 1's environment colour clamped, the fog colour, and
  // the fog parameters with equal start and end.
  const float* c2 = f.constants->slots[kFfFragmentSlotEnvColor0 + 1];
  EXPECT_FLOAT_EQ(c2[0], 0.25f);
  EXPECT_FLOAT_EQ(c2[2], 1.0f);
  const float* c9 = f.constants->slots[kFfFragmentSlotFogColor];
  EXPECT_FLOAT_EQ(c9[1], 0.2f);
  const float* c10 = f.constants->slots[kFfFragmentSlotFogParams];
  // Component 0 carries the density squared, 0.5 * 0.5 = 0.25, and component 2 the density itself,
  // both negated and scaled by the same factor.
  EXPECT_FLOAT_EQ(c10[0], -(0.25f * 1.442695f));
  EXPECT_FLOAT_EQ(c10[1], 1.0f);
  EXPECT_FLOAT_EQ(c10[2], -(0.5f * 1.442695f));
  EXPECT_FLOAT_EQ(c10[3], 0.0f);
  EXPECT_EQ(f.stagedMask, 0u);

  // The program of that key is current and compiled.
  ASSERT_NE(f.current, nullptr);
  // The whole key is compared bytewise, so the current entry belongs to the state of this draw and
  // not to an earlier one.
  EXPECT_EQ(std::memcmp(&f.current->key, &f.key, sizeof f.key), 0);
  EXPECT_EQ(f.current->accumCode, 0u);
  ASSERT_NE(f.current->shader, nullptr);
  EXPECT_EQ(hwc->shaderValidation.boundPixel, f.current->shader);
  EXPECT_EQ(f.dirty, 0u);
}

}  // namespace
