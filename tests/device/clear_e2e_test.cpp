// glClear end to end through Mesa's loader on a GBM window surface. The
// driver reads its option file once per process, so each option set runs in
// a child process of its own: a fork that takes a private mount namespace,
// puts a tmpfs with its own option file over /etc/X11 and runs this program
// again with only the matching ChildHalf test selected. The child's exit
// status is the parent test's verdict.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "option_child.h"
#include "egl_support.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kSize = 16;
constexpr const char* kChildVariable = "QM_CLEAR_E2E_CHILD";
constexpr int kChildSkipped = 78;  // the child found nothing it can check yet

// Registers as block.index: the draw clear's colour and colour target 0's
// address.
struct Reg {
  uint32_t block, index;
};
constexpr Reg regOf(uint32_t word) { return {word >> 10, (word >> 2) & 0xFF}; }
constexpr Reg kColourReg = regOf(0x1c28);
constexpr Reg kTargetAddressReg = regOf(0x242c);

// Runs ChildHalf.<test> of this program in a child with `options` as its option file.
int runChild(const char* test, const char* options) {
  const std::string name = std::string("ChildHalf.") + test;
  return qmtest::runChildWithOptions(name.c_str(), options, kChildVariable);
}

void expectChildPasses(const char* test, const char* options) {
  const int status = runChild(test, options);
  if (status == qmtest::kChildNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  if (status == kChildSkipped) GTEST_SKIP() << "ChildHalf." << test << " skipped; its output is above";
  EXPECT_EQ(status, 0) << "ChildHalf." << test << " failed; its output is above";
}

// A compatibility context current on a new GBM window surface.
struct Window {
  EGLDisplay dpy = EGL_NO_DISPLAY;
  gbm_surface* gbm = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  uint32_t format = 0;
};

bool makeWindow(Window* w) {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  w->dpy = d.dpy;
  if (d.dpy == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_NONE};
  EGLint n = 0;
  if (!eglChooseConfig(d.dpy, attribs, nullptr, 0, &n) || n <= 0) return false;
  std::vector<EGLConfig> configs(n);
  eglChooseConfig(d.dpy, attribs, configs.data(), n, &n);
  EGLConfig config = nullptr;
  for (EGLConfig c : configs) {
    EGLint visual = 0;
    eglGetConfigAttrib(d.dpy, c, EGL_NATIVE_VISUAL_ID, &visual);
    if (visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) {
      config = c;
      w->format = uint32_t(visual);
      break;
    }
  }
  if (!config) return false;
  w->gbm = qmtest::eglNewWindow(kSize, kSize, w->format);
  if (!w->gbm) return false;
  w->surface = eglCreateWindowSurface(d.dpy, config, reinterpret_cast<EGLNativeWindowType>(w->gbm), nullptr);
  EGLContext ctx = eglCreateContext(d.dpy, config, EGL_NO_CONTEXT, qmtest::kEglCompat);
  return w->surface != EGL_NO_SURFACE && ctx != EGL_NO_CONTEXT &&
         eglMakeCurrent(d.dpy, w->surface, w->surface, ctx);
}

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

struct GlCalls {
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = proc<decltype(clearColor)>("glClearColor");
  void (*clear)(GLbitfield) = proc<decltype(clear)>("glClear");
  void (*flush)() = proc<decltype(flush)>("glFlush");
  GLenum (*getError)() = proc<decltype(getError)>("glGetError");
  bool ok() const { return clearColor && clear && flush && getError; }
};

HwDevice* deviceOfCurrentContext() {
  GLContext* gc = qmtest::eglCurrentGLContext();
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  return hwc ? &hwc->head.device : nullptr;
}

// The clear colour of the tests and its pixel in the window's format: on
// ARGB8888 (B8G8R8A8 texels) 0.25 is 64 after rounding, 0.5 128, 0.75 191;
// on XRGB8888 (B8G8R8X8) the channels are truncated (63, 127, 191) and the
// top byte is 0xff.
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
uint32_t pixelFor(uint32_t gbmFormat) {
  return gbmFormat == GBM_FORMAT_XRGB8888 ? 0xFF3F7FBFu : 0xFF4080BFu;
}

// The window's back buffer is cleared through the CPU and the swap brings it
// to the front buffer, whose every pixel holds the clear colour.
TEST(ChildHalf, CpuClearReachesTheFrontBuffer) {
  if (!getenv(kChildVariable)) GTEST_SKIP() << "run by ClearE2E.GpuLessOptions";
  Window w;
  ASSERT_TRUE(makeWindow(&w));
  GlCalls gl;
  ASSERT_TRUE(gl.ok());
  HwDevice* device = deviceOfCurrentContext();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->options.Q7GDW_UseCPUClearViews, 1u) << "the option file was not read";
  ASSERT_EQ(device->options.Q7GDW_DCompression, 0u);
  gl.clearColor(kColour[0], kColour[1], kColour[2], kColour[3]);
  gl.clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(eglSwapBuffers(w.dpy, w.surface));
  gbm_bo* bo = gbm_surface_lock_front_buffer(w.gbm);
  ASSERT_NE(bo, nullptr);
  uint32_t stride = 0;
  void* mapping = nullptr;
  auto* data = static_cast<uint8_t*>(gbm_bo_map(bo, 0, 0, kSize, kSize, GBM_BO_TRANSFER_READ, &stride, &mapping));
  ASSERT_NE(data, nullptr);
  // XRGB8888 leaves the top byte undefined.
  const uint32_t mask = w.format == GBM_FORMAT_XRGB8888 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  int wrong = 0;
  uint32_t first = 0;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      uint32_t p;
      memcpy(&p, data + size_t(y) * stride + 4 * x, 4);
      if ((p & mask) != (pixelFor(w.format) & mask) && wrong++ == 0) first = p;
    }
  EXPECT_EQ(wrong, 0) << "first wrong pixel 0x" << std::hex << first;
  gbm_bo_unmap(bo, mapping);
  gbm_surface_release_buffer(w.gbm, bo);
  // Nothing went to the GPU for the clear: no register writes of the
  // draw-clear colour.
  EXPECT_FALSE(csLastWrite(csDecodeAll(0), kColourReg.block, kColourReg.index).has_value());
}

// With the default options the clear goes to the GPU. The window's colour
// buffer has no metadata companion, so it is a draw clear: the colour
// registers with the packed colour and the colour target's address with its
// relocation, then the rectangle over the whole window.
TEST(ChildHalf, DefaultClearReachesTheStandin) {
  if (!getenv(kChildVariable)) GTEST_SKIP() << "run by ClearE2E.DefaultOptions";
  Window w;
  ASSERT_TRUE(makeWindow(&w));
  GlCalls gl;
  ASSERT_TRUE(gl.ok());
  HwDevice* device = deviceOfCurrentContext();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->options.Q7GDW_UseCPUClearViews, 0u);
  gl.flush();
  const int first = qmStandinSubmissionCount();
  gl.clearColor(kColour[0], kColour[1], kColour[2], kColour[3]);
  gl.clear(GL_COLOR_BUFFER_BIT);
  gl.flush();
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  const int count = qmStandinSubmissionCount();
  ASSERT_GT(count, first) << "the clear submitted nothing";
  for (int i = first; i < count; ++i) {
    QmStandinSubmission s{};
    ASSERT_EQ(qmStandinGetSubmission(i, &s), 1);
    EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i << " refused";
  }
  const std::vector<CsPacket> packets = csDecodeAll(first);
  // The rectangle draw is found by its first word and read from the
  // submission itself: a decoder that does not know the command shows that
  // word as unknown and the three words behind it as whatever they look
  // like, which are stepped over.
  std::vector<const CsHead*> rects;
  for (const CsPacket& p : packets) {
    const CsHead& h = csHead(p);
    if (!h.words.empty() && (h.words[0] & 0xFFF00000u) == 0xDC300000u) rects.push_back(&h);
  }
  for (const CsStrayPatch* p : csFind<CsStrayPatch>(packets)) ADD_FAILURE() << "stray patch: " << p->why;

  ASSERT_EQ(rects.size(), 1u) << "no rectangle draw of the clear";
  QmStandinSubmission s{};
  ASSERT_EQ(qmStandinGetSubmission(rects[0]->submission, &s), 1);
  const uint32_t at = rects[0]->pos;
  ASSERT_LT(at + 3, s.dwordCount);
  EXPECT_EQ(s.dwords[at] & 0x800u, 0x800u) << "the clear covers the whole target";
  EXPECT_EQ(s.dwords[at + 2], 0u);                       // top 0, left 0
  EXPECT_EQ(s.dwords[at + 3], kSize << 16 | kSize);      // bottom, right
  // The registers the clear wrote before its rectangle.
  std::vector<CsPacket> before;
  for (const CsPacket& p : packets) {
    const CsHead& h = csHead(p);
    if (h.submission == rects[0]->submission && h.pos < at) before.push_back(p);
  }
  const auto colour = csLastWrite(before, kColourReg.block, kColourReg.index);
  ASSERT_TRUE(colour.has_value());
  // The window's colour target holds the loader's layout: blue in the low byte.
  EXPECT_EQ(colour->value, pixelFor(w.format)) << std::hex << colour->value;
  bool targetRelocated = false;
  for (const CsRegWrite* r : csFind<CsRegWrite>(before))
    if (r->block == kTargetAddressReg.block && r->index == kTargetAddressReg.index && !r->patches.empty() && r->patches[0] &&
        !r->patches[0]->null() && r->patches[0]->write)
      targetRelocated = true;
  EXPECT_TRUE(targetRelocated) << "the colour target's address carries no write relocation";
}

TEST(ClearE2E, GpuLessOptions) { expectChildPasses("CpuClearReachesTheFrontBuffer", qmtest::kGpuLessOptions); }

TEST(ClearE2E, DefaultOptions) { expectChildPasses("DefaultClearReachesTheStandin", ""); }

}  // namespace
