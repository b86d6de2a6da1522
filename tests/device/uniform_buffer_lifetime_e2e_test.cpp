// The uniform buffers and hardware shaders of a linked program while they are
// bound: a relink in another context of the share group, or a delete of the
// program current here, frees them, and no context's stage tables, hazard
// table or GLSL stages name them afterwards, so the next draw of either
// context reads nothing freed (the sanitizer build reports any such read).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/hazards.h"

namespace {

using qmtest::EglApi;

struct LifetimeApi {
  PFNGLCREATESHADERPROC createShader;
  PFNGLSHADERSOURCEPROC shaderSource;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLATTACHSHADERPROC attachShader;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLUSEPROGRAMPROC useProgram;
  PFNGLDELETEPROGRAMPROC deleteProgram;
  PFNGLGETUNIFORMLOCATIONPROC uniformLocation;
  PFNGLUNIFORM4FPROC uniform4f;
  void (*enableClientState)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  GLenum (*getError)();
};

class UniformBufferLifetime : public qmtest::EglTest {
 protected:
  LifetimeApi api() {
    return {proc<PFNGLCREATESHADERPROC>("glCreateShader"),
            proc<PFNGLSHADERSOURCEPROC>("glShaderSource"),
            proc<PFNGLCOMPILESHADERPROC>("glCompileShader"),
            proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram"),
            proc<PFNGLATTACHSHADERPROC>("glAttachShader"),
            proc<PFNGLLINKPROGRAMPROC>("glLinkProgram"),
            proc<PFNGLUSEPROGRAMPROC>("glUseProgram"),
            proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram"),
            proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation"),
            proc<PFNGLUNIFORM4FPROC>("glUniform4f"),
            proc<void (*)(GLenum)>("glEnableClientState"),
            proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer"),
            proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays"),
            proc<GLenum (*)()>("glGetError")};
  }
  static bool complete(const LifetimeApi& a) {
    return a.createShader && a.shaderSource && a.compileShader && a.createProgram &&
           a.attachShader && a.linkProgram && a.useProgram && a.deleteProgram &&
           a.uniformLocation && a.uniform4f && a.enableClientState && a.vertexPointer &&
           a.drawArrays && a.getError;
  }
  // A program whose two stages each read a uniform, linked.
  static GLuint linked(const LifetimeApi& a) {
    const char* texts[2] = {
        "uniform vec4 offset; void main() { gl_Position = gl_Vertex + offset; }\n",
        "uniform vec4 colour; void main() { gl_FragColor = colour; }\n"};
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = a.createProgram();
    for (int i = 0; i < 2; ++i) {
      const GLuint s = a.createShader(types[i]);
      a.shaderSource(s, 1, &texts[i], nullptr);
      a.compileShader(s);
      a.attachShader(program, s);
    }
    a.linkProgram(program);
    return program;
  }
  // Gives both uniforms values and draws one triangle from a client array.
  static void draw(const LifetimeApi& a, GLuint program) {
    static const float kVertices[6] = {0, 0, 1, 0, 0, 1};
    a.enableClientState(GL_VERTEX_ARRAY);
    a.vertexPointer(2, GL_FLOAT, 0, kVertices);
    if (program) {
      a.uniform4f(a.uniformLocation(program, "offset"), 0.5f, 0, 0, 0);
      a.uniform4f(a.uniformLocation(program, "colour"), 1, 0, 0, 1);
    }
    a.drawArrays(GL_TRIANGLES, 0, 3);
  }
  static int boundUniformBuffers(const HwContext* hwc) {
    int n = 0;
    for (const auto& stage : hwc->stageTables.uniformBuffers)
      for (const HwBuffer* b : stage) n += b != nullptr;
    return n;
  }
  static int hazardEntries(const HwContext* hwc) {
    int n = 0;
    for (const auto& stage : hwc->hazards.bound.constants)
      for (const CilResourceFences* f : stage) n += f != nullptr;
    return n;
  }
};

// Context A draws with P, B relinks P (its old uniform buffers go), and A
// draws again with the relinked P, then with none.
TEST_F(UniformBufferLifetime, ARelinkInAnotherContextUnbindsTheOldBuffersEverywhere) {
  GLContext* first = makeCurrent(EglApi::Compat);
  ASSERT_NE(first, nullptr);
  const EGLContext firstEgl = made_.back();
  const EGLContext secondEgl = qmtest::eglCreate(EglApi::Compat, firstEgl);
  ASSERT_NE(secondEgl, EGL_NO_CONTEXT);
  made_.push_back(secondEgl);
  const LifetimeApi gl = api();
  ASSERT_TRUE(complete(gl));
  HwContext* hwc = __glDeviceHwContext(first->deviceTable);
  ASSERT_NE(hwc, nullptr);

  const GLuint program = linked(gl);
  gl.useProgram(program);
  draw(gl, program);
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_GT(boundUniformBuffers(hwc), 0);
  ASSERT_GT(hazardEntries(hwc), 0);

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
  gl.linkProgram(program);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  // The first context holds none of the freed buffers any more.
  EXPECT_EQ(boundUniformBuffers(hwc), 0);
  EXPECT_EQ(hazardEntries(hwc), 0);

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, firstEgl));
  draw(gl, program);
  EXPECT_GT(boundUniformBuffers(hwc), 0);
  gl.useProgram(0);
  draw(gl, 0);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
}

// Context A draws with P, B relinks P and uses it, which rebuilds P's
// hardware shaders: A no longer names the old ones as its GLSL stages, and
// its next draw reads none of them.
TEST_F(UniformBufferLifetime, ARebuildInAnotherContextLeavesNoStageNamingTheOldShaders) {
  GLContext* first = makeCurrent(EglApi::Compat);
  ASSERT_NE(first, nullptr);
  const EGLContext firstEgl = made_.back();
  const EGLContext secondEgl = qmtest::eglCreate(EglApi::Compat, firstEgl);
  ASSERT_NE(secondEgl, EGL_NO_CONTEXT);
  made_.push_back(secondEgl);
  const LifetimeApi gl = api();
  ASSERT_TRUE(complete(gl));
  HwContext* hwc = __glDeviceHwContext(first->deviceTable);
  ASSERT_NE(hwc, nullptr);

  const GLuint program = linked(gl);
  gl.useProgram(program);
  draw(gl, program);
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(hwc->program.glslVertex, nullptr);

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
  GLContext* second = qmtest::eglCurrentGLContext();
  ASSERT_NE(second, nullptr);
  HwContext* other = __glDeviceHwContext(second->deviceTable);
  ASSERT_NE(other, nullptr);
  gl.linkProgram(program);
  gl.useProgram(program);
  draw(gl, program);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  // Only the rebuilt shaders, or none, remain named in the first context.
  for (const HwShader* s : {hwc->program.glslVertex, hwc->program.glslFragment,
                            hwc->shaderValidation.vertexShader, hwc->shaderValidation.pixelShader})
    EXPECT_TRUE(!s || s == other->program.glslVertex || s == other->program.glslFragment);

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, firstEgl));
  draw(gl, program);
  gl.useProgram(0);
  draw(gl, 0);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
}

// The program current here is deleted and left: its buffers go with it, and
// the next draw, with no program, finds no hazard entry naming them.
TEST_F(UniformBufferLifetime, DeletingTheCurrentProgramLeavesNoHazardEntryForItsBuffers) {
  GLContext* gc = makeCurrent(EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  const LifetimeApi gl = api();
  ASSERT_TRUE(complete(gl));
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);

  const GLuint program = linked(gl);
  gl.useProgram(program);
  draw(gl, program);
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_GT(hazardEntries(hwc), 0);

  gl.deleteProgram(program);
  gl.useProgram(0);
  EXPECT_EQ(boundUniformBuffers(hwc), 0);
  EXPECT_EQ(hazardEntries(hwc), 0);
  draw(gl, 0);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
