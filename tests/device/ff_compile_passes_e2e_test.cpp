// Fixed-function draws through Mesa's loader in several states: the vertex
// and fragment programs they generate compile through the back end's
// machine-IR passes (immediate folding, guard combining, the hazard NOPs,
// move coalescing and component source packing, whose option bits the
// screen's compiler options set), the draws raise no GL error and each
// reaches the stand-in's command stream.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace {

// The cast checks nothing, so Fn has to be the function's exact type. A null result passes through
// for Gl::ok to catch.
template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

struct Gl {
// The member takes the name of the GL function itself, so its type is read through ::name to reach
// the header's prototype and not the member being declared.
#define QM_GL(name) decltype(&::name) name = proc<decltype(&::name)>(#name)
  QM_GL(glFlush);
  QM_GL(glGetError);
  QM_GL(glDrawArrays);
  QM_GL(glEnable);
  QM_GL(glEnableClientState);
  QM_GL(glVertexPointer);
  QM_GL(glNormalPointer);
  QM_GL(glLightfv);
  QM_GL(glLightModeli);
  QM_GL(glFogi);
  QM_GL(glFogf);
  QM_GL(glTexGeni);
  QM_GL(glGenTextures);
  QM_GL(glBindTexture);
  QM_GL(glTexImage2D);
  QM_GL(glTexParameteri);
  QM_GL(glTexEnvi);
  QM_GL(glActiveTexture);
  QM_GL(glAlphaFunc);
  QM_GL(glClipPlane);
#undef QM_GL
  // This list repeats the QM_GL members by hand: a function added above but left out here would be
  // called through a null pointer when its lookup fails.
  bool ok() const {
    const void* all[] = {(void*)glFlush,         (void*)glGetError,    (void*)glDrawArrays,
                         (void*)glEnable,        (void*)glEnableClientState,
                         (void*)glVertexPointer, (void*)glNormalPointer, (void*)glLightfv,
                         (void*)glLightModeli,   (void*)glFogi,        (void*)glFogf,
                         (void*)glTexGeni,       (void*)glGenTextures, (void*)glBindTexture,
                         (void*)glTexImage2D,    (void*)glTexParameteri, (void*)glTexEnvi,
                         (void*)glActiveTexture, (void*)glAlphaFunc,   (void*)glClipPlane};
    for (const void* p : all)
      if (!p) return false;
    return true;
  }
};

const GLfloat kPositions[] = {-1, -1, 0, 1, -1, 0.5f, 0, 1, -0.5f};
const GLfloat kNormals[] = {0, 0, 1, 0, 0.6f, 0.8f, 0.6f, 0, 0.8f};

// Leaves unit active on return, so the texture environment and coordinate generation calls that
// follow in a setup address that unit.
void texture(const Gl& gl, GLenum unit) {
  static const GLubyte kTexel[4] = {200, 100, 50, 255};
  GLuint name = 0;
  gl.glActiveTexture(unit);
  gl.glGenTextures(1, &name);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexel);
  gl.glEnable(GL_TEXTURE_2D);
}

class FfCompilePassesE2E : public qmtest::EglTest {};

TEST_F(FfCompilePassesE2E, FixedFunctionStatesDrawWithoutAnError) {
  const struct {
    const char* name;
    std::function<void(const Gl&)> setup;
  } cases[] = {
      {"two lights, two-sided",
       [](const Gl& gl) {
         // With w = 0, light 1 is directional along +z. Its colours start out black, unlike light
         // 0's, so without the white specular colour it would add no light.
         const GLfloat position[] = {0, 0, 1, 0}, spot[] = {1, 1, 1, 1};
         gl.glEnable(GL_LIGHTING);
         gl.glEnable(GL_LIGHT0);
         gl.glEnable(GL_LIGHT1);
         gl.glLightfv(GL_LIGHT1, GL_POSITION, position);
         gl.glLightfv(GL_LIGHT1, GL_SPECULAR, spot);
         gl.glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
       }},
      {"fog",
       [](const Gl& gl) {
         gl.glEnable(GL_FOG);
         gl.glFogi(GL_FOG_MODE, GL_EXP2);
         gl.glFogf(GL_FOG_DENSITY, 0.5f);
       }},
      {"texture-coordinate generation",
       [](const Gl& gl) {
         texture(gl, GL_TEXTURE0);
         gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
         gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
         gl.glEnable(GL_TEXTURE_GEN_S);
         gl.glEnable(GL_TEXTURE_GEN_T);
       }},
      {"two texture units combined",
       [](const Gl& gl) {
         texture(gl, GL_TEXTURE0);
         texture(gl, GL_TEXTURE1);
         gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
         gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
         // Replaces the default constant as the interpolation weight, while operand 2 stays at
         // source alpha. With the default primary alpha of 1 the result is texel * 1 + previous *
         // 0.
         gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PRIMARY_COLOR);
         gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
       }},
      {"alpha test", [](const Gl& gl) {
         gl.glEnable(GL_ALPHA_TEST);
         gl.glAlphaFunc(GL_GREATER, 0.5f);
       }},
      {"user clip plane", [](const Gl& gl) {
         // Keeps x + 0.5y + 0.25 >= 0: the vertex (-1, -1) gives -1.25 and is cut off, while (1,
         // -1) and (0, 1) both give 0.75, so the plane crosses the triangle.
         const GLdouble plane[] = {1, 0.5, 0, 0.25};
         gl.glClipPlane(GL_CLIP_PLANE0, plane);
         gl.glEnable(GL_CLIP_PLANE0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::EglWindow window(64, 0, 0);
    ASSERT_TRUE(window.current());
    const Gl gl;
    ASSERT_TRUE(gl.ok());
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_NORMAL_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, 0, kPositions);
    gl.glNormalPointer(GL_FLOAT, 0, kNormals);
    c.setup(gl);
    // Reading the error clears it, so one raised by the setup is reported here and not blamed on
    // the draw below.
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    // The count before the draw is the index of the next submission, so decoding from it skips
    // earlier ones. The flush has to come before the decoding, or the draw could still sit
    // unsubmitted.
    const int first = qmStandinSubmissionCount();
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glFlush();
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
  }
}

}  // namespace
