// The read surfaces of a context that lost its current state, through Mesa's
// EGL on GBM: a window read from (apart from the draw window) is destroyed
// while the context is not current, or a texture a read framebuffer reads
// gets new storage from another context of the group. The context, current
// again without surfaces or on its framebuffer, reads and copies: no read
// slot may still name the freed view (the sanitizer build reports any read
// of it).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <vector>

#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

const HwTargetState* currentTargets() {
  GLContext* gc = qmtest::eglCurrentGLContext();
  const HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  return hwc ? &hwc->targets : nullptr;
}

// Whether the current context's read slots name the view.
struct ReadGl {
  template <typename Fn>
  static Fn proc(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) =
      proc<decltype(readPixels)>("glReadPixels");
  void (*copyTexImage)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint) =
      proc<decltype(copyTexImage)>("glCopyTexImage2D");
  void (*genTextures)(GLsizei, GLuint*) = proc<decltype(genTextures)>("glGenTextures");
  void (*bindTexture)(GLenum, GLuint) = proc<decltype(bindTexture)>("glBindTexture");
  void (*deleteTextures)(GLsizei, const GLuint*) =
      proc<decltype(deleteTextures)>("glDeleteTextures");
  void (*texImage)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) =
      proc<decltype(texImage)>("glTexImage2D");
  void (*genFramebuffers)(GLsizei, GLuint*) = proc<decltype(genFramebuffers)>("glGenFramebuffers");
  void (*bindFramebuffer)(GLenum, GLuint) = proc<decltype(bindFramebuffer)>("glBindFramebuffer");
  void (*deleteFramebuffers)(GLsizei, const GLuint*) =
      proc<decltype(deleteFramebuffers)>("glDeleteFramebuffers");
  void (*framebufferTexture)(GLenum, GLenum, GLenum, GLuint, GLint) =
      proc<decltype(framebufferTexture)>("glFramebufferTexture2D");
  void (*blit)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) =
      proc<decltype(blit)>("glBlitFramebuffer");
  void (*finish)() = proc<decltype(finish)>("glFinish");
  GLenum (*getError)() = proc<decltype(getError)>("glGetError");
  bool loaded() const {
    return readPixels && copyTexImage && genTextures && bindTexture && deleteTextures &&
           texImage && genFramebuffers && bindFramebuffer && deleteFramebuffers &&
           framebufferTexture && blit && finish && getError;
  }

  // Every read of the read framebuffer: pixels, a texture copy and a blit
  // into a framebuffer of the context's own. Errors are drained: without a
  // read surface some of them are refused.
  void readEverything() const {
    GLuint texel[16] = {};
    readPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    GLuint tex = 0, fb = 0;
    genTextures(1, &tex);
    bindTexture(GL_TEXTURE_2D, tex);
    copyTexImage(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 4, 4, 0);
    GLuint target = 0;
    genTextures(1, &target);
    bindTexture(GL_TEXTURE_2D, target);
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    genFramebuffers(1, &fb);
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
    framebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    blit(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    deleteFramebuffers(1, &fb);
    bindTexture(GL_TEXTURE_2D, 0);
    deleteTextures(1, &tex);
    deleteTextures(1, &target);
    finish();
    while (getError() != GL_NO_ERROR) {
    }
  }
};

class LoseCurrentRead : public qmtest::EglTest {
 protected:
  void TearDown() override {
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (EGLSurface s : surfaces_) eglDestroySurface(dpy_, s);
    qmtest::EglTest::TearDown();
  }

  // A compatibility window configuration of a GBM format; its format goes
  // to *format.
  EGLConfig config(uint32_t* format) {
    return eglBindAPI(EGL_OPENGL_API) ? qmtest::eglWindowConfig(dpy_, format) : nullptr;
  }
  EGLSurface window(EGLConfig c, uint32_t format) {
    gbm_surface* g = qmtest::eglNewWindow(16, 16, format);
    if (!g) return EGL_NO_SURFACE;
    EGLSurface s = eglCreateWindowSurface(dpy_, c, reinterpret_cast<EGLNativeWindowType>(g), nullptr);
    if (s != EGL_NO_SURFACE) surfaces_.push_back(s);
    return s;
  }
  void destroy(EGLSurface s) {
    eglDestroySurface(dpy_, s);
    std::erase(surfaces_, s);
  }

  std::vector<EGLSurface> surfaces_;
};

// The read window goes while the context is not current; the context is
// then current without surfaces, or on a new draw and read window.
TEST_F(LoseCurrentRead, ADestroyedReadSurfaceIsNoLongerRead) {
  const ReadGl gl;
  ASSERT_TRUE(gl.loaded());
  for (const bool surfaceless : {true, false}) {
    SCOPED_TRACE(surfaceless ? "then no surface" : "then another window");
    uint32_t format = 0;
    const EGLConfig cfg = config(&format);
    ASSERT_NE(cfg, nullptr);
    const EGLSurface draw = window(cfg, format);
    ASSERT_NE(draw, EGL_NO_SURFACE);
    const EGLSurface read = window(cfg, format);
    ASSERT_NE(read, EGL_NO_SURFACE);
    const EGLContext ctx = eglCreateContext(dpy_, cfg, EGL_NO_CONTEXT, qmtest::kEglCompat);
    ASSERT_NE(ctx, EGL_NO_CONTEXT);
    made_.push_back(ctx);

    // Drawn to first, the read surface has its buffers.
    ASSERT_TRUE(eglMakeCurrent(dpy_, read, read, ctx));
    gl.readEverything();
    ASSERT_TRUE(eglMakeCurrent(dpy_, draw, read, ctx));
    gl.readEverything();
    const HwTargetState* t = currentTargets();
    ASSERT_NE(t, nullptr);
    const HwResourceView* readView = t->readColour;
    ASSERT_NE(readView, nullptr);
    ASSERT_NE(readView, t->colour[0]) << "the read surface is the draw surface";

    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    destroy(read);
    if (surfaceless) {
      ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));
    } else {
      const EGLSurface next = window(cfg, format);
      ASSERT_NE(next, EGL_NO_SURFACE);
      ASSERT_TRUE(eglMakeCurrent(dpy_, next, next, ctx));
    }
    // The freed view's address may be reused by the new window's, so the
    // read slots are checked for what they must hold now.
    const auto readsOnlyTheCurrentDrawable = [&] {
      const HwTargetState* now = currentTargets();
      ASSERT_NE(now, nullptr);
      if (surfaceless) {
        EXPECT_EQ(now->readColour, nullptr);
        EXPECT_EQ(now->readDepth, nullptr);
        EXPECT_EQ(now->readStencil, nullptr);
      } else {
        EXPECT_EQ(now->readColour, now->colour[0]);
      }
    };
    readsOnlyTheCurrentDrawable();
    gl.readEverything();
    readsOnlyTheCurrentDrawable();
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  }
}

// A reads a texture through its read framebuffer; while B is current, B
// gives the texture new storage (a new size) or deletes the name, which
// A's attachment keeps alive. A reads again.
TEST_F(LoseCurrentRead, ATextureReadByAFramebufferChangedByAnotherContext) {
  const ReadGl gl;
  ASSERT_TRUE(gl.loaded());
  for (const bool respecify : {true, false}) {
    SCOPED_TRACE(respecify ? "new storage" : "name deleted");
    GLContext* a = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(a, nullptr);
    const EGLContext aEgl = made_.back();
    const EGLContext bEgl = qmtest::eglCreate(qmtest::EglApi::Compat, aEgl);
    ASSERT_NE(bEgl, EGL_NO_CONTEXT);
    made_.push_back(bEgl);

    GLuint tex = 0, fb = 0;
    gl.genTextures(1, &tex);
    gl.bindTexture(GL_TEXTURE_2D, tex);
    gl.texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.bindTexture(GL_TEXTURE_2D, 0);
    gl.genFramebuffers(1, &fb);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    gl.framebufferTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    gl.readEverything();
    const HwTargetState* t = currentTargets();
    ASSERT_NE(t, nullptr);
    const HwResourceView* readView = t->readColour;
    ASSERT_NE(readView, nullptr);

    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, bEgl));
    if (respecify) {
      gl.bindTexture(GL_TEXTURE_2D, tex);
      gl.texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      gl.bindTexture(GL_TEXTURE_2D, 0);
    } else {
      gl.deleteTextures(1, &tex);
    }
    gl.finish();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    // The new storage's view may take the freed one's address, so the
    // reads themselves are the check (under AddressSanitizer).
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, aEgl));
    gl.readEverything();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.deleteFramebuffers(1, &fb);
    if (respecify) gl.deleteTextures(1, &tex);
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    for (EGLContext ctx : {bEgl, aEgl}) {
      eglDestroyContext(dpy_, ctx);
      std::erase(made_, ctx);
    }
  }
}

}  // namespace
