// A context made current with its draw and read windows apart reads the
// read window's pixels: the window's buffers are fetched from the loader at
// binding, whether or not any context ever drew to it. The pixels are
// written into the window's colour buffer through a lock (the stand-in runs
// no GPU work), with the copies on the CPU blit path.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/lock.h"
#include "hwlayer/views.h"

namespace {

constexpr uint32_t kReadSide = 8;

uint32_t readWindowTexel(uint32_t x, uint32_t row) {
  return 0xFF000000u | (0x40u + row) << 16 | (0x80u + x) << 8 | (x * 16 + row);
}

HwContext* readWindowHw() {
  GLContext* gc = qmtest::eglCurrentGLContext();
  return gc ? __glQ7ExcHwContext(gc) : nullptr;
}

// Writes the pattern into the colour buffer the current context reads.
bool fillReadColour() {
  HwContext* hwc = readWindowHw();
  if (!hwc || !hwc->targets.readColour || !hwc->targets.readColour->resource) return false;
  CilResource* r = hwc->targets.readColour->resource;
  uint64_t address = 0;
  uint32_t pitch = 0;
  CilLockRequest lock{r, 0, kCilLockWrite, 0, nullptr, &address, &pitch, nullptr};
  if (cilLockSurface(&hwc->head.device, &lock) != 0 || address == 0) return false;
  auto* rows = reinterpret_cast<uint8_t*>(uintptr_t(address));
  for (uint32_t y = 0; y < kReadSide; ++y)
    for (uint32_t x = 0; x < kReadSide; ++x) {
      const uint32_t p = readWindowTexel(x, y);
      memcpy(rows + size_t(y) * pitch + 4 * x, &p, 4);
    }
  CilUnlockRequest unlock{r, 0, 0, 0};
  cilUnlockSurface(&hwc->head.device, &unlock);
  return true;
}

class ReadWindowE2E : public qmtest::EglTest {
 protected:
  void TearDown() override {
    restoreCopies();
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (EGLSurface s : surfaces_) eglDestroySurface(dpy_, s);
    qmtest::EglTest::TearDown();
  }

  EGLConfig config() {
    return eglBindAPI(EGL_OPENGL_API) ? qmtest::eglWindowConfig(dpy_, &format_) : nullptr;
  }
  EGLSurface window(EGLConfig c, uint32_t side) {
    gbm_surface* g = qmtest::eglNewWindow(side, side, format_);
    if (!g) return EGL_NO_SURFACE;
    EGLSurface s = eglCreateWindowSurface(dpy_, c, reinterpret_cast<EGLNativeWindowType>(g), nullptr);
    if (s != EGL_NO_SURFACE) surfaces_.push_back(s);
    return s;
  }
  EGLContext context(EGLConfig c) {
    EGLContext ctx = eglCreateContext(dpy_, c, EGL_NO_CONTEXT, qmtest::kEglCompat);
    if (ctx != EGL_NO_CONTEXT) made_.push_back(ctx);
    return ctx;
  }
  // The copies of the current context's device go the CPU blit path, until
  // restoreCopies.
  void cpuCopies() {
    HwContext* hwc = readWindowHw();
    if (!hwc || device_) return;
    device_ = &hwc->head.device;
    savedCpuBlt_ = device_->options.Q7GDW_UseCPUBlt;
    device_->options.Q7GDW_UseCPUBlt = 1;
  }
  void restoreCopies() {
    if (device_) device_->options.Q7GDW_UseCPUBlt = savedCpuBlt_;
    device_ = nullptr;
  }

  uint32_t format_ = 0;
  HwDevice* device_ = nullptr;
  uint32_t savedCpuBlt_ = 0;
  std::vector<EGLSurface> surfaces_;
};

// The read window is filled by a context current on it (kept, or destroyed
// before the read), by the reading context itself current on it alone
// first, or, never current in any context, through the reading context's
// read surface; the reading context, current on another draw window, reads
// it back whole.
TEST_F(ReadWindowE2E, TheReadWindowsPixelsComeBack) {
  enum class Writer { OtherContext, OtherContextDestroyed, ReaderFirst, NeverDrawn };
  struct Case {
    const char* name;
    Writer writer;
  } const cases[] = {
      {"another context, kept", Writer::OtherContext},
      {"another context, destroyed", Writer::OtherContextDestroyed},
      {"the reader, current on it alone before", Writer::ReaderFirst},
      {"never current: written through the read surface", Writer::NeverDrawn},
  };
  auto readPixels =
      proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  auto getError = proc<GLenum (*)()>("glGetError");
  auto readBuffer = proc<void (*)(GLenum)>("glReadBuffer");
  ASSERT_TRUE(readPixels && getError && readBuffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EGLConfig cfg = config();
    ASSERT_NE(cfg, nullptr);
    const EGLSurface draw = window(cfg, 16);
    const EGLSurface read = window(cfg, kReadSide);
    ASSERT_NE(draw, EGL_NO_SURFACE);
    ASSERT_NE(read, EGL_NO_SURFACE);
    const EGLContext reader = context(cfg);
    ASSERT_NE(reader, EGL_NO_CONTEXT);

    if (c.writer != Writer::NeverDrawn) {
      const EGLContext writer = c.writer == Writer::ReaderFirst ? reader : context(cfg);
      ASSERT_NE(writer, EGL_NO_CONTEXT);
      ASSERT_TRUE(eglMakeCurrent(dpy_, read, read, writer));
      ASSERT_TRUE(fillReadColour());
      ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
      if (c.writer == Writer::OtherContextDestroyed) {
        eglDestroyContext(dpy_, writer);
        std::erase(made_, writer);
      }
    }

    ASSERT_TRUE(eglMakeCurrent(dpy_, draw, read, reader));
    if (c.writer == Writer::NeverDrawn) {
      ASSERT_TRUE(fillReadColour()) << "no read surface";
    }
    cpuCopies();
    readBuffer(GL_BACK);
    const HwContext* hwc = readWindowHw();
    ASSERT_NE(hwc, nullptr);
    ASSERT_NE(hwc->targets.readColour, nullptr) << "no read surface";
    const bool topDown = hwc->targets.readYInverted != 0;
    std::vector<uint8_t> out(kReadSide * kReadSide * 4, 0xEE);
    readPixels(0, 0, kReadSide, kReadSide, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (uint32_t y = 0; y < kReadSide; ++y)
      for (uint32_t x = 0; x < kReadSide; ++x) {
        const uint32_t p = readWindowTexel(x, topDown ? kReadSide - 1 - y : y);
        const uint8_t want[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0xFF};
        const uint8_t* got = &out[(size_t(y) * kReadSide + x) * 4];
        if (memcmp(got, want, 4) != 0 && wrong++ < 3)
          ADD_FAILURE() << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                        << int(got[2]) << " not " << int(want[0]) << " " << int(want[1]) << " "
                        << int(want[2]);
      }
    EXPECT_EQ(wrong, 0);
    restoreCopies();
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  }
}

}  // namespace
