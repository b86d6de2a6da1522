// Window surfaces end to end through Mesa's EGL on GBM: a GBM surface gets an
// EGL window surface, contexts of each API kind draw into it, swap, and the
// front buffer is locked and mapped; a new size between frames refreshes the
// buffers; a surface destroyed while bound does not bring the driver down.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/context.h"
#include "driver/gl_drawable.h"
#include "driver/hwcontext.h"
#include "driver/hwdrawable.h"
#include "egl_support.h"

namespace {

using qmtest::EglApi;

// Draws through GBM window surfaces and compares the driver's state in GLContext with the buffers
// GBM hands out. A test picks a configuration, wraps a GBM surface in an EGL surface, makes a
// context current on it and clears, so that the buffers are set up to be checked; most then swap
// and map the front buffer. The fixture's helpers record what they create, and TearDown frees it
// in order of dependency. A surface that a test destroys itself is therefore created without them.
struct ApiKind {
  EglApi api;
  EGLenum bind;
  EGLint renderable;
  const EGLint* attribs;
};
// Tests pick entries by position, kKinds[0] for compatibility and kKinds[3] for ES 2, so a new
// kind belongs at the end.
const ApiKind kKinds[] = {
    {EglApi::Compat, EGL_OPENGL_API, EGL_OPENGL_BIT, qmtest::kEglCompat},
    {EglApi::Core32, EGL_OPENGL_API, EGL_OPENGL_BIT, qmtest::kEglCore32},
    {EglApi::ES1, EGL_OPENGL_ES_API, EGL_OPENGL_ES_BIT, qmtest::kEglES1},
    {EglApi::ES2, EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, qmtest::kEglES2},
    {EglApi::ES3, EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, qmtest::kEglES3},
};

class EglSurfaceTest : public qmtest::EglTest {
 protected:
  // Unbinding comes first, since EGL merely marks a current surface or context for deletion. The
  // EGL surfaces go before the GBM surfaces they wrap, and the base class comes last because the
  // loops still use dpy_.
  void TearDown() override {
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (EGLSurface s : surfaces_) eglDestroySurface(dpy_, s);
    for (gbm_surface* g : gbmSurfaces_) gbm_surface_destroy(g);
    for (EGLContext c : contexts_) eglDestroyContext(dpy_, c);
    qmtest::EglTest::TearDown();
  }

  // A double-buffered window configuration whose native visual is a GBM
  // format; the format goes to *format.
  EGLConfig windowConfig(EGLint renderable, uint32_t* format) {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, renderable,
                              EGL_NONE};
    EGLint n = 0;
    // The first call has no array and just counts the matches; the second fills a vector of that
    // size. Without a match the result is null and *format is left alone.
    if (!eglChooseConfig(dpy_, attribs, nullptr, 0, &n) || n <= 0) return nullptr;
    std::vector<EGLConfig> configs(n);
    eglChooseConfig(dpy_, attribs, configs.data(), n, &n);
    for (EGLConfig c : configs) {
      EGLint visual = 0;
      eglGetConfigAttrib(dpy_, c, EGL_NATIVE_VISUAL_ID, &visual);
      // Both formats take four bytes a pixel, which swapAndMapFront relies on when it computes w *
      // 4.
      if (visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) {
        *format = uint32_t(visual);
        return c;
      }
    }
    return nullptr;
  }

  EGLSurface window(EGLConfig config, uint32_t format, uint32_t w, uint32_t h) {
    gbm_surface* g = gbm_surface_create(qmtest::eglDisplay().gbm, w, h, format,
                                        GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
    if (!g) return EGL_NO_SURFACE;
    // Recorded before the EGL surface is tried, so it is freed even if that fails; back() is then
    // the GBM surface of the latest window.
    gbmSurfaces_.push_back(g);
    EGLSurface s = eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(g),
                                          nullptr);
    if (s != EGL_NO_SURFACE) surfaces_.push_back(s);
    return s;
  }

  EGLContext context(const ApiKind& k, EGLConfig config) {
    if (!eglBindAPI(k.bind)) return EGL_NO_CONTEXT;
    // The screen offers ES 3 on no configuration: such a context takes none.
    if (k.api == EglApi::ES3) config = EGL_NO_CONFIG_KHR;
    EGLContext c = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, k.attribs);
    if (c != EGL_NO_CONTEXT) contexts_.push_back(c);
    return c;
  }

  // Swaps, then locks and maps the surface's front buffer: its size and a
  // readable last row.
  void swapAndMapFront(EGLSurface s, gbm_surface* g, uint32_t w, uint32_t h) {
    // GBM fixes the order: a front buffer can be locked once a swap has produced one, and it must
    // be released before the surface can reuse it.
    ASSERT_TRUE(eglSwapBuffers(dpy_, s));
    gbm_bo* bo = gbm_surface_lock_front_buffer(g);
    ASSERT_NE(bo, nullptr);
    EXPECT_EQ(gbm_bo_get_width(bo), w);
    EXPECT_EQ(gbm_bo_get_height(bo), h);
    uint32_t stride = 0;
    void* mapping = nullptr;
    void* data = gbm_bo_map(bo, 0, 0, w, h, GBM_BO_TRANSFER_READ, &stride, &mapping);
    ASSERT_NE(data, nullptr);
    EXPECT_GE(stride, w * 4);
    // Index of the last visible byte: for 64 by 48 with a stride of 256 it is 256 * 47 + 64 * 4 -
    // 1 = 12287. A wider stride works too, because full rows are counted by stride and the last
    // one by width. volatile keeps the otherwise unused read from being removed.
    volatile uint8_t last = static_cast<uint8_t*>(data)[size_t(stride) * (h - 1) + w * 4 - 1];
    (void)last;
    gbm_bo_unmap(bo, mapping);
    gbm_surface_release_buffer(g, bo);
  }

  // The draw buffer set of the current context has hardware buffers of the
  // given size.
  static void expectDrawBuffers(GLContext* gc, int32_t w, int32_t h) {
    ASSERT_NE(gc, nullptr);
    ASSERT_NE(gc->drawDrawable, nullptr);
    ASSERT_NE(gc->drawBuffer, nullptr);
    EXPECT_EQ(gc->drawBuffer->width, w);
    EXPECT_EQ(gc->drawBuffer->height, h);
    BufferSetHwRecord* r = __glQ7ExcBufferHwRecord(gc->drawBuffer);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->valid, 1);
    EXPECT_EQ(__glQ7ExcDrawableHasBuffers(gc), 1u);
    EXPECT_EQ(gc->contextFlags & kGLFlagNoDrawBuffers, 0u);
    // The window system's back buffer is allocated on its buffer object.
    GLDrawable* d = gc->drawDrawable;
    // With the multisample set in use the back buffer is looked up there, otherwise in the colour
    // array; the other place would say nothing about the buffer being drawn to.
    const GLRegionBuffer& back = __glQ7ExcUsesMultisampleSet(d)
                                     ? gc->drawBuffer->multisample[__glMultisampleBufferSlot(2)]
                                     : gc->drawBuffer->colour[kBufBackLeft];
    EXPECT_NE(back.surface, nullptr);
  }

  std::vector<EGLSurface> surfaces_;
  std::vector<gbm_surface*> gbmSurfaces_;
  std::vector<EGLContext> contexts_;
};

TEST_F(EglSurfaceTest, EachApiDrawsSwapsAndMapsTheFrontBuffer) {
  for (const ApiKind& k : kKinds) {
    SCOPED_TRACE(static_cast<int>(k.api));
    uint32_t format = 0;
    EGLConfig config = windowConfig(k.renderable, &format);
    ASSERT_NE(config, nullptr);
    EGLSurface s = window(config, format, 64, 48);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EGLContext c = context(k, config);
    ASSERT_NE(c, EGL_NO_CONTEXT) << std::hex << eglGetError();
    ASSERT_TRUE(eglMakeCurrent(dpy_, s, s, c)) << std::hex << eglGetError();
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->drawDrawable, gc->readDrawable);
    // The first make-current made the context's stipple and disc textures.
    HwContext* hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    EXPECT_NE(hwc->defaults.stipple, nullptr);
    EXPECT_NE(hwc->defaults.stippleView, nullptr);
    EXPECT_NE(hwc->defaults.disc, nullptr);
    EXPECT_NE(hwc->defaults.discView, nullptr);

    auto clear = proc<void (*)(GLbitfield)>("glClear");
    ASSERT_NE(clear, nullptr);
    clear(GL_COLOR_BUFFER_BIT);
    expectDrawBuffers(gc, 64, 48);
    swapAndMapFront(s, gbmSurfaces_.back(), 64, 48);
    // The next frame after the swap still has its buffers.
    clear(GL_COLOR_BUFFER_BIT);
    expectDrawBuffers(gc, 64, 48);
    swapAndMapFront(s, gbmSurfaces_.back(), 64, 48);
    // Unbinds before the next kind binds its own context; the objects of this round stay listed
    // until TearDown.
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  }
}

TEST_F(EglSurfaceTest, NewSizeBetweenFramesRefreshesTheBuffers) {
  uint32_t format = 0;
  EGLConfig config = windowConfig(EGL_OPENGL_BIT, &format);
  ASSERT_NE(config, nullptr);
  EGLSurface small = window(config, format, 32, 16);
  // Taken at once, because the next window() call changes what back() returns.
  gbm_surface* smallGbm = gbmSurfaces_.back();
  EGLSurface large = window(config, format, 96, 80);
  gbm_surface* largeGbm = gbmSurfaces_.back();
  ASSERT_NE(small, EGL_NO_SURFACE);
  ASSERT_NE(large, EGL_NO_SURFACE);
  EGLContext c = context(kKinds[0], config);
  ASSERT_NE(c, EGL_NO_CONTEXT);
  auto clear = proc<void (*)(GLbitfield)>("glClear");

  ASSERT_TRUE(eglMakeCurrent(dpy_, small, small, c));
  GLContext* gc = qmtest::eglCurrentGLContext();
  clear(GL_COLOR_BUFFER_BIT);
  expectDrawBuffers(gc, 32, 16);
  swapAndMapFront(small, smallGbm, 32, 16);

  // The context is the same, so gc stays valid while its drawable changes. Going from 32 by 16 to
  // 96 by 80 and back covers growing as well as shrinking.
  ASSERT_TRUE(eglMakeCurrent(dpy_, large, large, c));
  clear(GL_COLOR_BUFFER_BIT);
  expectDrawBuffers(gc, 96, 80);
  swapAndMapFront(large, largeGbm, 96, 80);

  ASSERT_TRUE(eglMakeCurrent(dpy_, small, small, c));
  clear(GL_COLOR_BUFFER_BIT);
  expectDrawBuffers(gc, 32, 16);
  swapAndMapFront(small, smallGbm, 32, 16);
}

TEST_F(EglSurfaceTest, UnknownBufferObjectLeavesTheBufferWithoutSurface) {
  uint32_t format = 0;
  EGLConfig config = windowConfig(EGL_OPENGL_BIT, &format);
  ASSERT_NE(config, nullptr);
  EGLSurface s = window(config, format, 16, 16);
  EGLContext c = context(kKinds[0], config);
  ASSERT_TRUE(eglMakeCurrent(dpy_, s, s, c));
  GLContext* gc = qmtest::eglCurrentGLContext();
  proc<void (*)(GLbitfield)>("glClear")(GL_COLOR_BUFFER_BIT);
  ASSERT_NE(gc->drawBuffer, nullptr);
  // A copy of one slot, so the failing allocation works on the probe and not on the entry in the
  // drawable's own set. Its surface starts null, so the check below shows that the call set none.
  GLRegionBuffer probe = gc->drawBuffer->colour[kBufAux0 + 3];
  probe.surface = nullptr;
  EXPECT_EQ(__glQ7ExcAllocDrawableBuffer(gc, gc->drawDrawable, gc->drawBuffer, &probe, 0x7FFFFF00,
                                         kRegionColour),
            0u);
  EXPECT_EQ(probe.surface, nullptr);
  EXPECT_EQ(__glQ7ExcDrawableHasBuffers(gc), 1u);  // the others stay in place
}

TEST_F(EglSurfaceTest, SurfaceDestroyedWhileBoundIsReleasedSafely) {
  uint32_t format = 0;
  EGLConfig config = windowConfig(EGL_OPENGL_ES2_BIT, &format);
  ASSERT_NE(config, nullptr);
  // Made without window(), whose record would have TearDown destroy the surface a second time.
  gbm_surface* g = gbm_surface_create(qmtest::eglDisplay().gbm, 40, 30, format,
                                      GBM_BO_USE_RENDERING);
  ASSERT_NE(g, nullptr);
  EGLSurface s =
      eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(g), nullptr);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EGLContext c = context(kKinds[3], config);
  ASSERT_TRUE(eglMakeCurrent(dpy_, s, s, c));
  auto clear = proc<void (*)(GLbitfield)>("glClear");
  clear(GL_COLOR_BUFFER_BIT);

  // Destroyed while current: the drawable lives until it is unbound.
  EXPECT_TRUE(eglDestroySurface(dpy_, s));
  clear(GL_COLOR_BUFFER_BIT);
  auto flush = proc<void (*)()>("glFlush");
  flush();
  // The context stays current without surfaces, which ends the binding that kept the destroyed
  // surface alive. The clear that follows has nothing to draw into and has to return all the same.
  EXPECT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c));
  clear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  // Freed last, once the EGL surface that wraps it is no longer bound.
  gbm_surface_destroy(g);
}

}  // namespace
