// The draw-state key and linkage groups end to end: draws through Mesa's
// loader into a compatibility context on a GBM window with a depth buffer,
// their submissions decoded. The state template goes out once per change of
// the normalised key, after the cache flushes its flags newly ask for; the
// linkage block once per new linkage.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/cache_flush.h"

namespace {

constexpr uint32_t kSize = 32;

// A compatibility context current on a new GBM window with a 24-bit depth
// buffer; released at destruction.
class DepthWindow {
 public:
  DepthWindow() {
    qmtest::EglDisplay& d = qmtest::eglDisplay();
    dpy_ = d.dpy;
    if (dpy_ == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (!eglChooseConfig(dpy_, attribs, nullptr, 0, &n) || n <= 0) return;
    std::vector<EGLConfig> configs(n);
    eglChooseConfig(dpy_, attribs, configs.data(), n, &n);
    EGLConfig config = nullptr;
    EGLint format = 0;
    for (EGLConfig c : configs) {
      EGLint visual = 0, depth = 0, samples = 0;
      eglGetConfigAttrib(dpy_, c, EGL_NATIVE_VISUAL_ID, &visual);
      eglGetConfigAttrib(dpy_, c, EGL_DEPTH_SIZE, &depth);
      eglGetConfigAttrib(dpy_, c, EGL_SAMPLES, &samples);
      if ((visual == GBM_FORMAT_XRGB8888 || visual == GBM_FORMAT_ARGB8888) && depth == 24 &&
          samples == 0) {
        config = c;
        format = visual;
        break;
      }
    }
    if (!config) return;
    gbm_ = gbm_surface_create(d.gbm, kSize, kSize, uint32_t(format),
                              GBM_BO_USE_RENDERING | GBM_BO_USE_SCANOUT);
    if (!gbm_) return;
    surface_ = eglCreateWindowSurface(dpy_, config, reinterpret_cast<EGLNativeWindowType>(gbm_),
                                      nullptr);
    context_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, qmtest::kEglCompat);
    current_ = surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
               eglMakeCurrent(dpy_, surface_, surface_, context_);
  }
  ~DepthWindow() {
    if (dpy_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(dpy_, surface_);
    if (gbm_) gbm_surface_destroy(gbm_);
  }
  DepthWindow(const DepthWindow&) = delete;
  DepthWindow& operator=(const DepthWindow&) = delete;
  bool current() const { return current_; }

 private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  gbm_surface* gbm_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

// The template's first packet: its masked write of 4.2.
bool templateStart(const CsPacket& p) {
  const auto* w = std::get_if<CsRegWrite>(&p);
  return w && w->masked && w->block == 4 && w->index == 2 && w->count == 1 &&
         w->masks[0] == 0xF37FFFFFu;
}
// The linkage block's map: the eight registers 17.1-17.8.
bool linkageMap(const CsPacket& p) {
  const auto* w = std::get_if<CsRegWrite>(&p);
  return w && !w->masked && w->block == 17 && w->index == 1 && w->count == 8;
}
template <typename Pred>
std::vector<size_t> positions(const std::vector<CsPacket>& packets, Pred pred) {
  std::vector<size_t> at;
  for (size_t i = 0; i < packets.size(); ++i)
    if (pred(packets[i])) at.push_back(i);
  return at;
}
uint32_t flushWord(const CsPacket& p) {
  const auto* f = std::get_if<CsFlush>(&p);
  return f ? f->word : 0;
}

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The GL entries the cases use, through the loader's dispatch.
struct Gl {
#define QM_GL(name) decltype(&::name) name = proc<decltype(&::name)>(#name)
  QM_GL(glFlush);
  QM_GL(glGetError);
  QM_GL(glDrawArrays);
  QM_GL(glEnable);
  QM_GL(glDepthFunc);
#undef QM_GL
  bool ok() const { return glFlush && glGetError && glDrawArrays && glEnable && glDepthFunc; }
};

class DrawGroupsE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(gl.ok());
    window_ = std::make_unique<DepthWindow>();
    ASSERT_TRUE(window_->current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc_ = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc_, nullptr);
    ASSERT_NE(hwc_->targets.depth, nullptr);
  }
  void TearDown() override {
    window_.reset();
    EglTest::TearDown();
  }
  // The calls, one triangle and glFlush: the packets of the one submission.
  std::vector<CsPacket> draw(const std::function<void()>& calls) {
    const int first = qmStandinSubmissionCount();
    calls();
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glFlush();
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(qmStandinSubmissionCount(), first + 1);
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    return packets;
  }

  const Gl gl;
  std::unique_ptr<DepthWindow> window_;
  HwContext* hwc_ = nullptr;
};

TEST_F(DrawGroupsE2E, TwoDrawsWithTheSameStateSendTheTemplateAndTheLinkageOnce) {
  const std::vector<CsPacket> first = draw([&] { gl.glEnable(GL_DEPTH_TEST); });
  const std::vector<CsPacket> second = draw([] {});
  EXPECT_EQ(positions(first, templateStart).size(), 1u) << csDump(first);
  EXPECT_EQ(positions(first, linkageMap).size(), 1u) << csDump(first);
  EXPECT_EQ(positions(second, templateStart).size(), 0u) << csDump(second);
  EXPECT_EQ(positions(second, linkageMap).size(), 0u) << csDump(second);
  // The template is cached under its key and current.
  EXPECT_NE(hwc_->drawGroups.currentTemplate, kHwNoTemplate);
  EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.templates), 1u);
  EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.linkages), 1u);
}

// Each depth function of the sequence selects another template; the template
// that newly gains flag bit 1 (or bit 3) is preceded, right before its
// packets, by the cache flush of caches 6 (or 4); a template selected again
// is taken from the cache, and the same state once more sends nothing.
TEST_F(DrawGroupsE2E, ADepthFunctionChangeSendsANewTemplateAfterTheFlushesItsFlagsGain) {
  HwDevice* device = &hwc_->head.device;
  const uint32_t flush6[2] = {cilFlushWord(device, CilFlushWord::W23),
                              cilFlushWord(device, CilFlushWord::W23B)};
  const uint32_t flush4[2] = {cilFlushWord(device, CilFlushWord::W3),
                              cilFlushWord(device, CilFlushWord::W3B)};
  draw([&] { gl.glEnable(GL_DEPTH_TEST); });
  int flushes = 0;
  // The functions that order by value share one key; the key tells apart
  // ALWAYS, NEVER, EQUAL and NOTEQUAL. GL_GREATER takes GL_LESS's template
  // back from the cache, and GL_ALWAYS its own.
  const GLenum funcs[] = {GL_ALWAYS, GL_NEVER, GL_EQUAL, GL_NOTEQUAL, GL_GREATER, GL_ALWAYS};
  constexpr size_t kNew = 4;
  for (size_t i = 0; i < std::size(funcs); ++i) {
    const GLenum func = funcs[i];
    SCOPED_TRACE(testing::Message() << "glDepthFunc(0x" << std::hex << func << ")");
    const uint16_t before = hwc_->drawGroups.templateFlags;
    const uint32_t cached = __glQ7ArrayCount(hwc_->drawGroups.templates);
    const std::vector<CsPacket> packets = draw([&] { gl.glDepthFunc(func); });
    const uint16_t after = hwc_->drawGroups.templateFlags;
    const std::vector<size_t> at = positions(packets, templateStart);
    ASSERT_EQ(at.size(), 1u) << csDump(packets);
    // The words right before the template: flush 6, then flush 4, as gained.
    std::vector<uint32_t> want, got;
    if ((after & 2) && !(before & 2)) want.insert(want.end(), flush6, flush6 + 2);
    if ((after & 8) && !(before & 8)) want.insert(want.end(), flush4, flush4 + 2);
    for (size_t k = at[0] - want.size(); k < at[0]; ++k) got.push_back(flushWord(packets[k]));
    EXPECT_EQ(got, want) << csDump(packets);
    flushes += int(want.size() / 2);
    EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.templates), cached + (i < kNew ? 1u : 0u));
    const std::vector<CsPacket> same = draw([] {});
    EXPECT_EQ(positions(same, templateStart).size(), 0u) << csDump(same);
  }
  // The sequence takes at least one template that asks for a flush.
  EXPECT_GT(flushes, 0);
}

}  // namespace
