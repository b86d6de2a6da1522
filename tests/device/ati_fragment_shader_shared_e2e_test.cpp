// An ATI fragment shader that two sharing contexts define at once, through
// Mesa's loader: each context's definition gathers its instructions in its
// own pass state, so when one of the contexts goes, the other goes on
// defining the shader without touching the destroyed context's memory (the
// sanitizer build reports any such write).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "egl_support.h"
#include "gl/ati_fragment_shader.h"
#include "gl/context.h"

namespace {

using qmtest::EglApi;

struct Api {
  void (*bind)(GLuint);
  void (*begin)();
  void (*end)();
  void (*color1)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint);
  void (*passTexCoord)(GLuint, GLuint, GLenum);
  GLenum (*getError)();
};

class AtiSharedDefinition : public qmtest::EglTest {
 protected:
  Api api() {
    return {proc<void (*)(GLuint)>("glBindFragmentShaderATI"),
            proc<void (*)()>("glBeginFragmentShaderATI"),
            proc<void (*)()>("glEndFragmentShaderATI"),
            proc<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint)>(
                "glColorFragmentOp1ATI"),
            proc<void (*)(GLuint, GLuint, GLenum)>("glPassTexCoordATI"),
            proc<GLenum (*)()>("glGetError")};
  }
  void destroy(EGLContext c) {
    eglDestroyContext(dpy_, c);
    made_.erase(std::remove(made_.begin(), made_.end(), c), made_.end());
  }
};

// The context that began first, or the one that began last, outlives the
// other and finishes the definition: first-pass and second-pass commands
// after the other context went, and the shader ends valid.
TEST_F(AtiSharedDefinition, TheContextThatStaysFinishesTheDefinition) {
  for (const bool survivorBeganFirst : {true, false}) {
    SCOPED_TRACE(survivorBeganFirst ? "survivor began first" : "survivor began last");
    GLContext* first = makeCurrent(EglApi::Compat);
    ASSERT_NE(first, nullptr);
    EGLContext firstEgl = made_.back();
    EGLContext secondEgl = qmtest::eglCreate(EglApi::Compat, firstEgl);
    ASSERT_NE(secondEgl, EGL_NO_CONTEXT);
    made_.push_back(secondEgl);
    const Api gl = api();
    ASSERT_TRUE(gl.bind && gl.begin && gl.end && gl.color1 && gl.passTexCoord && gl.getError);

    gl.bind(3);
    gl.begin();
    gl.color1(GL_MOV_ATI, GL_REG_1_ATI, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
    gl.bind(3);
    gl.begin();
    gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_ONE, GL_NONE, GL_NONE);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    EGLContext survivor = survivorBeganFirst ? firstEgl : secondEgl;
    EGLContext leaving = survivorBeganFirst ? secondEgl : firstEgl;
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, survivor));
    destroy(leaving);

    // The survivor's definition goes on into its second pass and ends.
    gl.color1(GL_MOV_ATI, GL_REG_2_ATI, GL_NONE, GL_NONE, GL_ONE, GL_NONE, GL_NONE);
    gl.passTexCoord(GL_REG_3_ATI, GL_REG_2_ATI, GL_SWIZZLE_STR_ATI);
    gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_REG_3_ATI, GL_NONE, GL_NONE);
    gl.end();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const GLAtiFragmentShader* sh = gc->atiFragmentShader.bound;
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->name, 3u);
    EXPECT_TRUE(sh->flags & kGLAtiShaderValid);

    // The shader can be defined again in the context that stayed.
    gl.begin();
    gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_ONE, GL_NONE, GL_NONE);
    gl.end();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(sh->flags & kGLAtiShaderValid);

    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    destroy(survivor);
  }
}

// One context deletes or redefines a shader that another context of the group
// has bound and drew with: the other context's next draw reads no hardware
// shader that went with the old definition (the sanitizer build reports any
// such read).
TEST_F(AtiSharedDefinition, AnotherContextDrawsAfterTheSharedShaderWentOrChanged) {
  for (const bool deleteIt : {true, false}) {
    SCOPED_TRACE(deleteIt ? "deleted" : "redefined");
    ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
    EGLContext firstEgl = made_.back();
    EGLContext secondEgl = qmtest::eglCreate(EglApi::Compat, firstEgl);
    ASSERT_NE(secondEgl, EGL_NO_CONTEXT);
    made_.push_back(secondEgl);
    const Api gl = api();
    auto enable = proc<void (*)(GLenum)>("glEnable");
    auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    auto deleteShader = proc<void (*)(GLuint)>("glDeleteFragmentShaderATI");
    ASSERT_TRUE(gl.bind && gl.begin && gl.end && gl.color1 && enable && drawArrays &&
                deleteShader);
    const auto define = [&] {
      gl.begin();
      gl.color1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE,
                GL_NONE);
      gl.end();
    };

    gl.bind(5);
    define();
    enable(GL_FRAGMENT_SHADER_ATI);
    drawArrays(GL_TRIANGLES, 0, 3);
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
    drawArrays(GL_TRIANGLES, 0, 3);  // the fixed-function program is made
    gl.bind(5);
    enable(GL_FRAGMENT_SHADER_ATI);
    drawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    // A deleted shader goes once no context binds it: this context binds a
    // shader never defined, which turns the shading off.
    if (deleteIt) gl.bind(6);
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, firstEgl));
    if (deleteIt) {
      gl.bind(0);
      deleteShader(5);
    } else {
      define();
    }
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    drawArrays(GL_TRIANGLES, 0, 3);

    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, secondEgl));
    drawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    destroy(secondEgl);
    destroy(firstEgl);
  }
}

}  // namespace
