// Contexts on many threads at once through Mesa's EGL: eight threads, each
// with its own surfaceless context (half of them in one share group), loop
// make-current, state and client-array calls, release, and context creation
// and destruction. Every surfaceless context shares the screen's default
// drawable, so its creation, counting and destruction are hit from all
// threads; context creation rewrites the process-wide tables it touches.
// Meant for the ThreadSanitizer and AddressSanitizer builds as much as the
// plain one.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "control.h"
#include "driver/dri_common.h"
#include "gl/context.h"
#include "driver/screen.h"
#include "egl_support.h"

namespace {

using qmtest::EglApi;

using ViewportFn = void (*)(GLint, GLint, GLsizei, GLsizei);
using CapFn = void (*)(GLenum);
using IsEnabledFn = GLboolean (*)(GLenum);
using ClearColorFn = void (*)(GLclampf, GLclampf, GLclampf, GLclampf);
using VertexPointerFn = void (*)(GLint, GLenum, GLsizei, const void*);
using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using GetIntegervFn = void (*)(GLenum, GLint*);
using GetFloatvFn = void (*)(GLenum, GLfloat*);
using GetErrorFn = GLenum (*)();
using ClearFn = void (*)(GLbitfield);

struct Gl {
  ViewportFn viewport;
  CapFn enable, disable, enableClientState, disableClientState;
  IsEnabledFn isEnabled;
  ClearColorFn clearColor;
  VertexPointerFn vertexPointer;
  DrawArraysFn drawArrays;
  GetIntegervFn getIntegerv;
  GetFloatvFn getFloatv;
  GetErrorFn getError;
  ClearFn clear;

  bool load() {
    auto p = [](const char* name) { return eglGetProcAddress(name); };
    viewport = reinterpret_cast<ViewportFn>(p("glViewport"));
    enable = reinterpret_cast<CapFn>(p("glEnable"));
    disable = reinterpret_cast<CapFn>(p("glDisable"));
    enableClientState = reinterpret_cast<CapFn>(p("glEnableClientState"));
    disableClientState = reinterpret_cast<CapFn>(p("glDisableClientState"));
    isEnabled = reinterpret_cast<IsEnabledFn>(p("glIsEnabled"));
    clearColor = reinterpret_cast<ClearColorFn>(p("glClearColor"));
    vertexPointer = reinterpret_cast<VertexPointerFn>(p("glVertexPointer"));
    drawArrays = reinterpret_cast<DrawArraysFn>(p("glDrawArrays"));
    getIntegerv = reinterpret_cast<GetIntegervFn>(p("glGetIntegerv"));
    getFloatv = reinterpret_cast<GetFloatvFn>(p("glGetFloatv"));
    getError = reinterpret_cast<GetErrorFn>(p("glGetError"));
    clear = reinterpret_cast<ClearFn>(p("glClear"));
    return clear && viewport && enable && disable && enableClientState && disableClientState &&
           isEnabled && clearColor && vertexPointer && drawArrays && getIntegerv && getFloatv &&
           getError;
  }
};

// What one thread saw go wrong; the main thread reports it.
struct ThreadResult {
  int createFailures = 0;
  int bindFailures = 0;
  int releaseFailures = 0;
  int wrongState = 0;
  int glErrors = 0;
  int rounds = 0;
};

// One round on the current context: every value set is read back, so a
// context that saw another thread's state (or none) is caught.
void round(const Gl& gl, int thread, int i, ThreadResult* r) {
  const GLsizei w = 16 + thread, h = 16 + (i % 8);
  gl.viewport(thread, i % 4, w, h);
  GLint vp[4] = {};
  gl.getIntegerv(GL_VIEWPORT, vp);
  if (vp[0] != thread || vp[1] != i % 4 || vp[2] != w || vp[3] != h) ++r->wrongState;

  const GLenum cap = (i & 1) ? GL_DEPTH_TEST : GL_CULL_FACE;
  gl.enable(cap);
  if (!gl.isEnabled(cap)) ++r->wrongState;
  gl.disable(cap);
  if (gl.isEnabled(cap)) ++r->wrongState;

  const float red = float(thread) / 8.0f;
  gl.clearColor(red, 0.25f, 0.5f, 1.0f);
  GLfloat cc[4] = {};
  gl.getFloatv(GL_COLOR_CLEAR_VALUE, cc);
  if (cc[0] != red || cc[1] != 0.25f || cc[2] != 0.5f || cc[3] != 1.0f) ++r->wrongState;
  // Every surfaceless context draws into the one default drawable.
  gl.clear(GL_COLOR_BUFFER_BIT);

  // Client arrays, read by the draw on this thread only.
  const GLfloat tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, float(thread)}};
  gl.enableClientState(GL_VERTEX_ARRAY);
  gl.vertexPointer(3, GL_FLOAT, 0, tri);
  gl.drawArrays(GL_TRIANGLES, 0, 3);
  gl.drawArrays(GL_POINTS, 1, 2);
  gl.disableClientState(GL_VERTEX_ARRAY);
  GLint size = 0;
  gl.getIntegerv(GL_VERTEX_ARRAY_SIZE, &size);
  if (size != 3) ++r->wrongState;

  if (gl.getError() != GL_NO_ERROR) ++r->glErrors;
  ++r->rounds;
}

class ThreadContexts : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = qmtest::eglDisplay().dpy;
    ASSERT_NE(dpy_, EGL_NO_DISPLAY) << "no EGL display on the GBM device";
    ASSERT_TRUE(gl_.load());
  }

  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  Gl gl_{};
};

// Eight threads; threads 0 to 3 share objects with one root context, 4 to 7
// stand alone. Each makes its context current, runs rounds, releases it, and
// every few rounds destroys it and creates a new one.
TEST_F(ThreadContexts, EightThreadsBindUseReleaseAndRecreateTheirContexts) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  constexpr int kRecreateEvery = 25;
  const EGLContext root = qmtest::eglCreate(EglApi::Compat);
  ASSERT_NE(root, EGL_NO_CONTEXT);

  std::vector<ThreadResult> results(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ThreadResult& r = results[size_t(t)];
      const EGLContext share = t < kThreads / 2 ? root : EGL_NO_CONTEXT;
      EGLContext ctx = qmtest::eglCreate(EglApi::Compat, share);
      if (ctx == EGL_NO_CONTEXT) ++r.createFailures;
      // Start together so the first bindings race for the default drawable.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kRounds && ctx != EGL_NO_CONTEXT; ++i) {
        if (i > 0 && i % kRecreateEvery == 0) {
          eglDestroyContext(dpy_, ctx);
          ctx = qmtest::eglCreate(EglApi::Compat, share);
          if (ctx == EGL_NO_CONTEXT) {
            ++r.createFailures;
            break;
          }
        }
        if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
          ++r.bindFailures;
          continue;
        }
        round(gl_, t, i, &r);
        if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
          ++r.releaseFailures;
      }
      if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy_, ctx);
      eglReleaseThread();
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    const ThreadResult& r = results[size_t(t)];
    SCOPED_TRACE(testing::Message() << "thread " << t);
    EXPECT_EQ(r.createFailures, 0);
    EXPECT_EQ(r.bindFailures, 0);
    EXPECT_EQ(r.releaseFailures, 0);
    EXPECT_EQ(r.wrongState, 0);
    EXPECT_EQ(r.glErrors, 0);
    EXPECT_EQ(r.rounds, kRounds);
  }
  EXPECT_TRUE(eglDestroyContext(dpy_, root));
}

// The shortest form of the crash: two threads, each with its own context,
// binding without surfaces, one state call, releasing.
TEST_F(ThreadContexts, TwoThreadsBindAndReleaseWithoutSurfaces) {
  constexpr int kRounds = 400;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      const EGLContext ctx = qmtest::eglCreate(EglApi::Compat);
      if (ctx == EGL_NO_CONTEXT) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
          ++failures;
          continue;
        }
        gl_.viewport(0, 0, 64, 64);
        if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) ++failures;
      }
      eglDestroyContext(dpy_, ctx);
      eglReleaseThread();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// The first binding on a new thread makes the thread's kernel contexts; when
// the kernel refuses, the binding fails and must give back the default
// drawable it made: the context is destroyed without ever binding, and
// another one bound on the same thread holds the only reference, so its
// release leaves no default drawable behind.
TEST_F(ThreadContexts, AFailedFirstBindOnANewThreadLeavesNothingBehind) {
  const EGLContext refused = qmtest::eglCreate(EglApi::Compat);
  const EGLContext next = qmtest::eglCreate(EglApi::Compat);
  ASSERT_NE(refused, EGL_NO_CONTEXT);
  ASSERT_NE(next, EGL_NO_CONTEXT);
  bool failed = false, destroyed = false, boundAfter = false, released = false;
  int kernelCalls = 0;
  int32_t references = -1;
  DriverScreen* screen = nullptr;
  std::thread worker([&] {
    const int before = qmStandinCallCount("qmCreateContext");
    qmStandinFailNext("qmCreateContext", 1);
    failed = !eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, refused);
    kernelCalls = qmStandinCallCount("qmCreateContext") - before;
    qmStandinFailNext("qmCreateContext", 0);
    destroyed = eglDestroyContext(dpy_, refused);
    boundAfter = eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, next);
    if (GLContext* gc = boundAfter ? qmtest::eglCurrentGLContext() : nullptr) {
      screen = __driScreenPrivate(static_cast<DriContext*>(gc->imports.driContext)->screen);
      if (screen && screen->defaultDrawable) references = screen->defaultDrawable->refCount;
      gl_.viewport(0, 0, 8, 8);
    }
    released = eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
  });
  worker.join();
  EXPECT_GE(kernelCalls, 1);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(boundAfter);
  EXPECT_EQ(references, 1);
  EXPECT_TRUE(released);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->defaultDrawable, nullptr);
  EXPECT_TRUE(eglDestroyContext(dpy_, next));
}

}  // namespace
