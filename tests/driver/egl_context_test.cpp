// Contexts through Mesa's own EGL on a GBM device: every API kind is created,
// made current without surfaces, shared, released and destroyed, and GL calls
// reach the block the current context has in force.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "control.h"
#include "dri_fixture.h"
#include "gl/context.h"
#include "gl/nametable.h"

namespace {

using GetErrorFn = GLenum (*)();
using BeginFn = void (*)(GLenum);
using EndFn = void (*)();
using NewListFn = void (*)(GLuint, GLenum);
using EnableFn = void (*)(GLenum);
using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);

// Creates contexts through EGL and then looks into the driver's GLContext, reached through
// _glapi_get_context, to see which block of entry points is in force. One display, built at first
// use, serves the whole program; the fixture copies its two handles before a test and unbinds the
// context afterwards. A test makes a context current, fetches GL functions by name, compares
// dispatchOffset with the constants below and reads errors through glGetError. GLContext pointers
// are read before eglDestroyContext, since the object goes with the context.
constexpr uint32_t kOutside = GL_BLOCK_OFFSET(outsideBlock);
constexpr uint32_t kInside = GL_BLOCK_OFFSET(insideBlock);
constexpr uint32_t kListCompile = GL_BLOCK_OFFSET(listCompileBlock);

// One GBM device and EGL display serve every test of the program: the loader
// keeps per-process device state that a second display setup trips over.
struct EglDisplay {
  // The defaults double as failure marks: a setup step that fails leaves its field at this value,
  // and SetUp refuses to go on without dpy and getContext.
  int fd = -1;
  gbm_device* gbm = nullptr;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  void* (*getContext)() = nullptr;
};

EglDisplay& display() {
  // A function-local static runs the lambda once, at the first call, and keeps the result; nothing
  // here closes the descriptor or terminates the display.
  static EglDisplay d = [] {
    EglDisplay e;
    qmtest::useBuiltDriver();
    qmStandinReset();
    e.fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (e.fd >= 0) e.gbm = gbm_create_device(e.fd);
    if (e.gbm) e.dpy = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, e.gbm, nullptr);
    if (e.dpy != EGL_NO_DISPLAY && !eglInitialize(e.dpy, nullptr, nullptr)) e.dpy = EGL_NO_DISPLAY;
    // RTLD_NOLOAD finds the library only if it is already in the process, so the lookup follows
    // the EGL setup. dlclose gives back just the reference taken here; the function pointer stays
    // usable while EGL keeps the library loaded.
    if (void* glapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD)) {
      e.getContext = reinterpret_cast<void* (*)()>(dlsym(glapi, "_glapi_get_context"));
      dlclose(glapi);
    }
    return e;
  }();
  return d;
}

class EglContext : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy_ = display().dpy;
    getContext_ = display().getContext;
    ASSERT_NE(dpy_, EGL_NO_DISPLAY);
    ASSERT_NE(getContext_, nullptr);
  }
  // Runs after a failed ASSERT too, so a test that stopped midway does not leave its context
  // current for the next one.
  void TearDown() override {
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  // Asks for at most one match: n is 1 if something fits and 0 if nothing does. The checks are
  // EXPECT because ASSERT cannot stand in a function that returns a value.
  EGLConfig config(EGLint renderable) {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLConfig c = nullptr;
    EGLint n = 0;
    EXPECT_TRUE(eglChooseConfig(dpy_, attribs, &c, 1, &n));
    EXPECT_EQ(n, 1);
    return c;
  }

  // A context of the API and attributes, or EGL_NO_CONTEXT.
  EGLContext create(EGLenum api, const EGLint* attribs, EGLContext share = EGL_NO_CONTEXT) {
    EXPECT_TRUE(eglBindAPI(api));
    // The API is tested first, so kCompat, whose lone element is EGL_NONE, is not indexed at 1. In
    // the ES lists element 1 is the client version: 1 in kES1 picks the ES 1 bit, 2 in kES2 the ES
    // 2 bit.
    const EGLint renderable = api == EGL_OPENGL_API ? EGL_OPENGL_BIT
                              : attribs && attribs[1] == 1 ? EGL_OPENGL_ES_BIT
                                                           : EGL_OPENGL_ES2_BIT;
    return eglCreateContext(dpy_, config(renderable), share, attribs);
  }

  bool makeCurrent(EGLContext ctx) {
    return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
  }

  GLContext* current() const { return static_cast<GLContext*>(getContext_()); }

  template <typename Fn>
  Fn proc(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }

  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  void* (*getContext_)() = nullptr;
};

const EGLint kCompat[] = {EGL_NONE};
const EGLint kCore32[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_NONE};
const EGLint kES1[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
const EGLint kES2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};

TEST_F(EglContext, EveryApiKindIsCreatedMadeCurrentReleasedAndDestroyed) {
  struct Case {
    const char* name;
    EGLenum api;
    const EGLint* attribs;
    // Both desktop profiles have apiKind 0 and the same outside block; core is what tells them
    // apart.
    uint32_t apiKind;
    uint32_t blockOffset;
    uint8_t core;
  };
  const Case cases[] = {
      {"compatibility", EGL_OPENGL_API, kCompat, 0, kOutside, 0},
      {"core 3.2", EGL_OPENGL_API, kCore32, 0, kOutside, 1},
      {"ES 1", EGL_OPENGL_ES_API, kES1, 1, GL_BLOCK_OFFSET(es1Block), 0},
      {"ES 2", EGL_OPENGL_ES_API, kES2, 2, GL_BLOCK_OFFSET(es2Block), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EGLContext ctx = create(c.api, c.attribs);
    ASSERT_NE(ctx, EGL_NO_CONTEXT) << std::hex << eglGetError();
    ASSERT_TRUE(makeCurrent(ctx)) << std::hex << eglGetError();
    GLContext* gc = current();
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->apiKind, c.apiKind);
    EXPECT_EQ(gc->dispatchOffset, c.blockOffset);
    EXPECT_EQ(gc->version.core, c.core);
    EXPECT_GE(gc->threadSlot, 0);
    auto getError = proc<GetErrorFn>("glGetError");
    ASSERT_NE(getError, nullptr);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

    ASSERT_TRUE(makeCurrent(EGL_NO_CONTEXT));
    EXPECT_EQ(current(), nullptr);
    // Releasing does not destroy, so gc can still be read; the slot it held while current must be
    // back at -1.
    EXPECT_EQ(gc->threadSlot, -1);
    EXPECT_TRUE(eglDestroyContext(dpy_, ctx));
  }
}

TEST_F(EglContext, GlBeginAndGlEndSwitchBlocksAndGlNewListSelectsTheListBlock) {
  EGLContext ctx = create(EGL_OPENGL_API, kCompat);
  ASSERT_NE(ctx, EGL_NO_CONTEXT);
  ASSERT_TRUE(makeCurrent(ctx));
  GLContext* gc = current();
  auto getError = proc<GetErrorFn>("glGetError");
  auto begin = proc<BeginFn>("glBegin");
  auto end = proc<EndFn>("glEnd");
  auto newList = proc<NewListFn>("glNewList");
  auto endList = proc<EndFn>("glEndList");
  ASSERT_TRUE(getError && begin && end && newList && endList);

  end();  // outside Begin/End: the outside block's glEnd refuses it
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  begin(GL_TRIANGLES);
  EXPECT_EQ(gc->dispatchOffset, kInside);
  end();
  EXPECT_EQ(gc->dispatchOffset, kOutside);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // GL_COMPILE stores commands without running them, and the list is not called later, so the
  // stray glEnd leaves no error. After endList the same call fails again, which shows the outside
  // block at work.
  newList(1, GL_COMPILE);
  EXPECT_EQ(gc->dispatchOffset, kListCompile);
  end();  // recorded, not executed
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));  // answered at once while compiling
  endList();
  EXPECT_EQ(gc->dispatchOffset, kOutside);
  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(eglDestroyContext(dpy_, ctx));
}

TEST_F(EglContext, CoreProfileRefusesRemovedCommands) {
  EGLContext ctx = create(EGL_OPENGL_API, kCore32);
  ASSERT_NE(ctx, EGL_NO_CONTEXT);
  ASSERT_TRUE(makeCurrent(ctx));
  GLContext* gc = current();
  EXPECT_EQ(gc->version.major, 3u);
  EXPECT_EQ(gc->version.minor, 2u);
  auto getError = proc<GetErrorFn>("glGetError");
  auto begin = proc<BeginFn>("glBegin");
  auto enable = proc<EnableFn>("glEnable");
  auto drawArrays = proc<DrawArraysFn>("glDrawArrays");
  ASSERT_TRUE(getError && begin && enable && drawArrays);

  // glBegin is gone from the core profile and records GL_INVALID_OPERATION. GL keeps the first
  // error until it is read, so the first read returns that one and the second GL_NO_ERROR.
  begin(GL_TRIANGLES);
  EXPECT_EQ(gc->dispatchOffset, kOutside);  // nothing was begun
  enable(GL_TEXTURE_2D);                     // a second error does not replace the first
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  drawArrays(GL_QUADS, 0, 4);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  enable(GL_BLEND);
  drawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(eglDestroyContext(dpy_, ctx));
}

TEST_F(EglContext, SharedContextsUseOneSetOfNameTables) {
  EGLContext first = create(EGL_OPENGL_API, kCompat);
  ASSERT_NE(first, EGL_NO_CONTEXT);
  EGLContext second = create(EGL_OPENGL_API, kCompat, first);
  ASSERT_NE(second, EGL_NO_CONTEXT);
  ASSERT_TRUE(makeCurrent(first));
  GLContext* a = current();
  ASSERT_TRUE(makeCurrent(second));
  GLContext* b = current();
  ASSERT_NE(a, b);
  // Comparing pointers shows that the tables are shared and not equal copies. a can still be read
  // because first, though no longer current, exists.
  EXPECT_EQ(a->textures.textureNames, b->textures.textureNames);
  EXPECT_EQ(a->objects.bufferNames, b->objects.bufferNames);
  EXPECT_EQ(a->objects.listNames, b->objects.listNames);
  EXPECT_EQ(b->textures.textureNames->refCount, 2);
  ASSERT_TRUE(makeCurrent(EGL_NO_CONTEXT));
  EXPECT_TRUE(eglDestroyContext(dpy_, second));
  EXPECT_TRUE(eglDestroyContext(dpy_, first));
}

// The step counter forces one interleaving: A begins and sets 1, B runs its whole part and sets 2,
// then A looks at its block and ends. B's glEnd therefore runs while A is inside Begin/End, and
// must fail on B's own state without moving A out of kInside.
TEST_F(EglContext, TwoThreadsWithTwoCurrentContextsDoNotDisturbEachOther) {
  EGLContext ctx[2] = {create(EGL_OPENGL_API, kCompat), create(EGL_OPENGL_API, kCompat)};
  ASSERT_NE(ctx[0], EGL_NO_CONTEXT);
  ASSERT_NE(ctx[1], EGL_NO_CONTEXT);
  auto begin = proc<BeginFn>("glBegin");
  auto end = proc<EndFn>("glEnd");
  auto getError = proc<GetErrorFn>("glGetError");
  ASSERT_TRUE(begin && end && getError);

  std::atomic<int> step{0};
  // Results leave the threads in arrays and are checked after both joins, because an ASSERT in a
  // lambda would end just that lambda.
  GLContext* seen[2] = {};
  GLenum errors[2] = {};
  uint32_t offsets[2] = {};
  int32_t slots[2] = {-1, -1};
  auto wait = [&](int s) {
    while (step.load() < s) std::this_thread::yield();
  };
  std::thread a([&] {
    if (!makeCurrent(ctx[0])) return;
    seen[0] = current();
    slots[0] = seen[0]->threadSlot;
    begin(GL_POINTS);  // thread A stays inside Begin/End
    step = 1;
    wait(2);
    offsets[0] = current()->dispatchOffset;
    end();
    errors[0] = getError();
    makeCurrent(EGL_NO_CONTEXT);
    eglReleaseThread();
  });
  std::thread b([&] {
    wait(1);
    if (makeCurrent(ctx[1])) {
      seen[1] = current();
      slots[1] = seen[1]->threadSlot;
      end();  // thread B is outside Begin/End
      errors[1] = getError();
      offsets[1] = current()->dispatchOffset;
      makeCurrent(EGL_NO_CONTEXT);
    }
    eglReleaseThread();
    // Set outside the if, so A is let go even when B could not make its context current.
    step = 2;
  });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  ASSERT_NE(seen[1], nullptr);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(slots[0], slots[1]);
  EXPECT_EQ(offsets[0], kInside);
  EXPECT_EQ(offsets[1], kOutside);
  EXPECT_EQ(errors[0], GLenum(GL_NO_ERROR));
  EXPECT_EQ(errors[1], GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(eglDestroyContext(dpy_, ctx[0]));
  EXPECT_TRUE(eglDestroyContext(dpy_, ctx[1]));
}

}  // namespace
