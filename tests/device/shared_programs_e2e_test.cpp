// ARB programs and EXT vertex shaders are shared by the contexts of a group:
// one context deletes or redefines a program that another context has bound
// and drew with, and the other context's next draw reads no hardware shader
// that went with the old definition (the sanitizer build reports any such
// read).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "egl_support.h"

namespace {

using qmtest::EglApi;

class SharedProgramsGone : public qmtest::EglTest {
 protected:
  void destroy(EGLContext c) {
    eglDestroyContext(dpy_, c);
    made_.erase(std::remove(made_.begin(), made_.end(), c), made_.end());
  }

  // bind(name) binds in the current context and define() gives the bound
  // object a definition; remove() deletes the object of name 5. A draw with
  // name 0 bound and the cap on reports unboundError.
  void run(GLenum enableCap, GLenum unboundError, const std::function<void(GLuint)>& bind,
           const std::function<void()>& define, const std::function<void()>& remove) {
    for (const bool deleteIt : {true, false}) {
      SCOPED_TRACE(deleteIt ? "deleted" : "redefined");
      ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
      EGLContext firstEgl = made_.back();
      EGLContext secondEgl = qmtest::eglCreate(EglApi::Compat, firstEgl);
      ASSERT_NE(secondEgl, EGL_NO_CONTEXT);
      made_.push_back(secondEgl);
      auto enable = proc<void (*)(GLenum)>("glEnable");
      auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
      auto getError = proc<GLenum (*)()>("glGetError");
      ASSERT_TRUE(enable && drawArrays && getError);

      bind(5);
      define();
      enable(enableCap);
      drawArrays(GL_TRIANGLES, 0, 3);
      ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
      drawArrays(GL_TRIANGLES, 0, 3);
      bind(5);
      enable(enableCap);
      drawArrays(GL_TRIANGLES, 0, 3);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

      // A deleted object goes once no context binds it.
      if (deleteIt) bind(0);
      ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, firstEgl));
      if (deleteIt) {
        bind(0);
        remove();
      } else {
        define();
      }
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      drawArrays(GL_TRIANGLES, 0, 3);

      ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
      drawArrays(GL_TRIANGLES, 0, 3);
      EXPECT_EQ(getError(), deleteIt ? unboundError : GLenum(GL_NO_ERROR));

      eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      destroy(secondEgl);
      destroy(firstEgl);
    }
  }
};

TEST_F(SharedProgramsGone, AnotherContextDrawsAfterTheSharedArbProgramWentOrChanged) {
  for (const GLenum target : {GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB)}) {
    SCOPED_TRACE(target == GL_VERTEX_PROGRAM_ARB ? "vertex" : "fragment");
    auto bindProgram = proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
    auto programString = proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
    auto deletePrograms = proc<void (*)(GLsizei, const GLuint*)>("glDeleteProgramsARB");
    ASSERT_TRUE(bindProgram && programString && deletePrograms);
    const char* text = target == GL_VERTEX_PROGRAM_ARB
                           ? "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n"
                           : "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    const GLuint name = 5;
    run(
        target, GL_INVALID_OPERATION, [&](GLuint n) { bindProgram(target, n); },
        [&] {
          programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
        },
        [&] { deletePrograms(1, &name); });
  }
}

TEST_F(SharedProgramsGone, AnotherContextDrawsAfterTheSharedExtVertexShaderWentOrChanged) {
  auto bindShader = proc<void (*)(GLuint)>("glBindVertexShaderEXT");
  auto beginShader = proc<void (*)()>("glBeginVertexShaderEXT");
  auto endShader = proc<void (*)()>("glEndVertexShaderEXT");
  auto deleteShader = proc<void (*)(GLuint)>("glDeleteVertexShaderEXT");
  auto shaderOp1 = proc<void (*)(GLenum, GLuint, GLuint)>("glShaderOp1EXT");
  auto bindParameter = proc<GLuint (*)(GLenum)>("glBindParameterEXT");
  ASSERT_TRUE(bindShader && beginShader && endShader && deleteShader && shaderOp1 && bindParameter);
  run(
      GL_VERTEX_SHADER_EXT, GL_NO_ERROR, [&](GLuint n) { bindShader(n); },
      [&] {
        beginShader();
        shaderOp1(GL_OP_MOV_EXT, GL_OUTPUT_VERTEX_EXT, bindParameter(GL_CURRENT_VERTEX_EXT));
        endShader();
      },
      [&] { deleteShader(5); });
}

}  // namespace
