// Resources made through Mesa's EGL on GBM: a context's default textures are
// real resources in video memory, laid out as the layout says, with their
// samplers; destroying the context gives back every buffer object, and so
// does a context whose creation fails at any buffer-object creation.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "driver/default_resources.h"
#include "driver/hwcontext.h"
#include "driver/hwdrawable.h"
#include "hwlayer/resource_create.h"
#include "egl_support.h"
#include "gl/context.h"
#include "control.h"
#include "blit_path_seam.h"
#include "cs_decoder.h"
#include "device/resource_views.h"

namespace {

using qmtest::EglApi;

constexpr const char* kCreateObjects = "qm_bo_create_resource";

// The thread's screen slot keeps its streaming buffers from its first
// make-current until the thread lets the slot go: the fixture makes a
// context current once first, so the counts below see only the contexts'
// own buffer objects.
class ResourceE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
    TearDown();
  }
};

// The texture is created, and its allocation holds every slice the layout
// placed.
void expectTexture(HwResourceRecord* record, uint32_t size, uint32_t levels, uint32_t format) {
  ASSERT_NE(record, nullptr);
  const CilResource* r = __glQ7ExcRecordResource(record);
  EXPECT_EQ(r->kind, kCilKind2D);
  EXPECT_EQ(r->width, size);
  EXPECT_EQ(r->height, size);
  EXPECT_EQ(r->levelCount, levels);
  EXPECT_EQ(r->format, format);
  EXPECT_TRUE(r->flags & kCilFlagBindShaderResource);
  ASSERT_GE(r->allocationCount, 1u);
  ASSERT_NE(r->allocations, nullptr);
  EXPECT_NE(r->allocations[0].allocation, nullptr);
  ASSERT_NE(r->subresources, nullptr);
  uint64_t end = 0;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilSubresource& s = r->subresources[i];
    EXPECT_EQ(s.width, std::max(size >> i, 1u));
    EXPECT_GE(s.pitch, s.rowBytes);
    end = std::max(end, uint64_t(s.slices[0].offset) + s.sliceSize);
  }
  EXPECT_GT(end, 0u);
  EXPECT_GE(r->allocations[0].size, end);
}

TEST_F(ResourceE2E, DefaultTexturesAreRealResourcesAndGoWithTheContext) {
  const int start = qmStandinObjectCount();
  const int requests = qmStandinCallCount(kCreateObjects);
  GLContext* gc = makeCurrent(EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  const HwDefaultResources& s = hwc->defaults;
  expectTexture(s.stipple, kStippleSize, 1, kStippleFormat);
  expectTexture(s.disc, kDiscSize, kDiscLevels, kDiscFormat);
  EXPECT_NE(s.stippleView, nullptr);
  EXPECT_NE(s.discView, nullptr);
  // The stipple texture, the disc and its staging image each made one
  // request; the staging image's buffer object is gone again.
  EXPECT_GE(qmStandinCallCount(kCreateObjects) - requests, 3);
  QmStandinCall call;
  ASSERT_GE(qmStandinLastCall(kCreateObjects, &call), 0);
  EXPECT_GE(call.args[2], 1u);  // descriptors in the request
  EXPECT_GT(qmStandinObjectCount(), start);

  // Nearest filtering, repeat and never-compare are all code 0 for the
  // stipple. The disc: linear-mipmap-linear minification (1), linear mip (2),
  // nearest magnification, clamp-to-edge (2) on S, T and R, the level field.
  for (uint64_t w : s.stippleSampler) EXPECT_EQ(w, 0u);
  uint8_t d[32];
  memcpy(d, s.discSampler, sizeof d);
  EXPECT_EQ(d[0] & 3, 0);
  EXPECT_EQ((d[0] >> 2) & 3, 1);
  EXPECT_EQ((d[0] >> 4) & 3, 2);
  EXPECT_EQ(((d[0] >> 6) | (d[1] & 1) << 2), 2);
  EXPECT_EQ((d[1] >> 1) & 7, 2);
  EXPECT_EQ((d[1] >> 4) & 7, 2);
  EXPECT_EQ(d[7], 1 << 5);
  EXPECT_EQ(d[10] | (d[11] & 0xF) << 8, 0x180);

  // A stipple upload stages through a resource of its own and frees it; the
  // staging image is blitted whole over level 0 of the stipple texture.
  const int before = qmStandinObjectCount();
  gc->state.polygon.polygonStipplePattern[0] = 0x0F;
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  __glQ7ExcUpdatePolygonStipple(gc, hwc);
  EXPECT_EQ(s.stippleAllOnes, 0);
  EXPECT_EQ(qmStandinObjectCount(), before);
  ASSERT_FALSE(calls.empty());
  const CilBlitRequest& blit = calls[0].request;
  EXPECT_EQ(blit.dest, __glQ7ExcRecordResource(s.stipple));
  EXPECT_EQ(blit.destSubresource, 0u);
  EXPECT_EQ(blit.subresourceCount, 1u);
  for (const CilBox& b : {blit.sourceBox, blit.destBox})
    EXPECT_EQ((std::vector<int32_t>{b.left, b.top, b.right, b.bottom, b.front, b.back}),
              (std::vector<int32_t>{0, 0, 32, 32, 0, 1}));

  TearDown();
  EXPECT_EQ(qmStandinObjectCount(), start);
}

// The buffer-object creations of a context's creation and first
// make-current fail, the first one, the first two, and so on: the context
// comes up without what failed, and once destroyed leaves the count where it
// started.
TEST_F(ResourceE2E, AFailureAtEachBufferObjectCreationLeavesNothingBehind) {
  const int start = qmStandinObjectCount();
  const int before = qmStandinCallCount(kCreateObjects);
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  const int requests = qmStandinCallCount(kCreateObjects) - before;
  TearDown();
  ASSERT_EQ(qmStandinObjectCount(), start);
  ASSERT_GE(requests, 3);

  for (int k = 1; k <= requests; ++k) {
    SCOPED_TRACE(testing::Message() << "failing creations " << k);
    qmStandinFailNext(kCreateObjects, k);
    makeCurrent(EglApi::Compat);
    qmStandinFailNext(kCreateObjects, 0);
    TearDown();
    EXPECT_EQ(qmStandinObjectCount(), start);
  }
}

// One kernel call alone fails, each call of the first make-current in
// turn: the context is destroyed and the display terminated with nothing
// left naming what went (the sanitizer build reports any use after free),
// and the display's end gives back every buffer object the kernel let go.
TEST_F(ResourceE2E, ASingleFailedCallAtTheFirstMakeCurrentIsSurvived) {
  qmtest::closeEglDisplay();
  dpy_ = qmtest::eglDisplay().dpy;
  const int first = qmStandinCallTotal();
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  const int last = qmStandinCallTotal();
  // Each function with the number of its calls in the make-current.
  std::vector<std::pair<std::string, int>> calls;
  for (int i = std::max(first, qmStandinFirstCall()); i < last; ++i) {
    QmStandinCall c;
    if (!qmStandinGetCall(i, &c)) continue;
    const std::string name(c.function);
    auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& e) { return e.first == name; });
    if (it == calls.end())
      calls.emplace_back(name, 1);
    else
      ++it->second;
  }
  TearDown();
  qmtest::closeEglDisplay();
  ASSERT_FALSE(calls.empty());
  for (const auto& [function, count] : calls) {
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE(testing::Message() << "failing call " << k << " of " << function);
      dpy_ = qmtest::eglDisplay().dpy;
      qmStandinFailAfter(function.c_str(), k, 1);
      makeCurrent(EglApi::Compat);
      qmStandinFailNext(function.c_str(), 0);
      TearDown();
      qmtest::closeEglDisplay();
      // A release the kernel refused leaves its object with the kernel.
      if (function.find("destroy") == std::string::npos) {
        EXPECT_EQ(qmStandinObjectCount(), 0);
      }
    }
  }
}

// A thread that made a context current gives its screen slot's streaming
// buffers back when it ends.
TEST_F(ResourceE2E, AThreadsStreamingBuffersGoWhenTheThreadEnds) {
  const int start = qmStandinObjectCount();
  int during = 0;
  bool current = false;
  std::thread([&] {
    EGLContext ctx = qmtest::eglCreate(EglApi::Compat);
    current = ctx != EGL_NO_CONTEXT && eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
    during = qmStandinObjectCount();
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy_, ctx);
    eglReleaseThread();
  }).join();
  ASSERT_TRUE(current);
  EXPECT_GE(during, start + 2);  // the vertex and index streams, besides the context's own
  EXPECT_EQ(qmStandinObjectCount(), start);
}

// A window surface on a GBM surface, as an application makes one.
struct Window {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  gbm_surface* gbm = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext ctx = EGL_NO_CONTEXT;

  bool open(uint32_t size, EGLint depthBits = 0) {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT, EGL_DEPTH_SIZE, depthBits, EGL_NONE};
    EGLConfig configs[64];
    EGLint n = 0;
    if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(dpy, attribs, configs, 64, &n)) return false;
    for (EGLint i = 0; i < n && surface == EGL_NO_SURFACE; ++i) {
      EGLint visual = 0;
      eglGetConfigAttrib(dpy, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
      if (visual != GBM_FORMAT_XRGB8888 && visual != GBM_FORMAT_ARGB8888) continue;
      gbm = gbm_surface_create(qmtest::eglDisplay().gbm, size, size, uint32_t(visual),
                               GBM_BO_USE_RENDERING);
      if (!gbm) return false;
      surface = eglCreateWindowSurface(dpy, configs[i], reinterpret_cast<EGLNativeWindowType>(gbm),
                                       nullptr);
      if (surface != EGL_NO_SURFACE)
        ctx = eglCreateContext(dpy, configs[i], EGL_NO_CONTEXT, qmtest::kEglCompat);
    }
    return ctx != EGL_NO_CONTEXT && eglMakeCurrent(dpy, surface, surface, ctx);
  }
  ~Window() {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
    if (gbm) gbm_surface_destroy(gbm);
  }
};

// Draws one frame: a clear and a swap.
bool drawFrame(const Window& w) {
  auto clear = reinterpret_cast<void (*)(uint32_t)>(eglGetProcAddress("glClear"));
  auto finish = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
  if (!clear || !finish) return false;
  clear(0x4000);  // GL_COLOR_BUFFER_BIT
  finish();
  return eglSwapBuffers(w.dpy, w.surface) == EGL_TRUE;
}

// The window's colour buffers are resources on the loader's buffer objects:
// of the window's size, imported, and the objects outlive the resources
// only as long as the loader keeps them.
TEST_F(ResourceE2E, WindowColourBuffersAreImportedResources) {
  const int start = qmStandinObjectCount();
  {
    Window w;
    ASSERT_TRUE(w.open(32));
    ASSERT_TRUE(drawFrame(w));
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    ASSERT_NE(gc->drawBuffer, nullptr);
    // The back buffer the window renders into is the loader's.
    const GLRegionBuffer* colour = &gc->drawBuffer->colour[kBufBackLeft];
    ASSERT_NE(colour, nullptr);
    const auto* r = static_cast<const CilResource*>(__glQ7ExcSurfaceResource(colour->surface));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 32u);
    EXPECT_EQ(r->height, 32u);
    ASSERT_GE(r->allocationCount, 1u);
    EXPECT_TRUE(r->allocations[0].cpuBits & kCilAllocImported);  // the loader's object
    const __SvcAllocation* a = __glQ7ExcSurfaceAllocation(colour->surface);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(qmStandinObjectLive(a->kernelHandle));
    HwResourceView* v = __glQ7ExcSurfaceTargetView(colour->surface);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewType, kHwViewRenderTarget);
    EXPECT_NE(__glQ7ExcSurfaceSampleView(colour->surface), nullptr);
  }
  // Surface, context and every buffer object the window had are gone.
  EXPECT_EQ(qmStandinObjectCount(), start);
}

// The buffer-object creations of a window's set-up and first frame fail,
// the first one, the first two, and so on: the set-up or the frame fails or goes on without what failed, and
// nothing is left behind.
TEST_F(ResourceE2E, AFailureAtEachWindowAllocationLeavesNothingBehind) {
  const int start = qmStandinObjectCount();
  const int before = qmStandinCallCount(kCreateObjects);
  {
    Window w;
    ASSERT_TRUE(w.open(16));
    ASSERT_TRUE(drawFrame(w));
  }
  const int requests = qmStandinCallCount(kCreateObjects) - before;
  ASSERT_EQ(qmStandinObjectCount(), start);
  ASSERT_GE(requests, 1);
  for (int k = 1; k <= requests; ++k) {
    SCOPED_TRACE(testing::Message() << "failing creation " << k);
    {
      Window w;
      qmStandinFailNext(kCreateObjects, k);  // the first k fail
      if (w.open(16)) drawFrame(w);
      qmStandinFailNext(kCreateObjects, 0);
    }
    EXPECT_EQ(qmStandinObjectCount(), start);
  }
}

}  // namespace

// The slot descriptors (block 25, four registers from 4 x slot) among the
// decoded packets.
std::vector<const CsRegWrite*> slotDescriptors(const std::vector<CsPacket>& packets) {
  std::vector<const CsRegWrite*> out;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    if (!w->masked && w->block == 25 && w->count == 4 && w->index % 4 == 0) out.push_back(w);
  return out;
}

// A draw into a window binds its targets that have binding records in
// target slots: the depth buffer in one slot and the stencil buffer in the
// next, each descriptor's three addresses relocated to the plane's memory
// (types 49 and 50) and its companion (type 48). The window's
// colour buffers are the loader's imported buffer objects, which get no
// companion and so no binding record on this chip family: they are drawn
// without a slot. Later draws keep the slots; the first draw of a new
// command buffer re-emits the slot addresses.
TEST_F(ResourceE2E, AWindowDrawBindsItsTargetsInSlots) {
  Window w;
  ASSERT_TRUE(w.open(32, 24));
  auto draw = reinterpret_cast<void (*)(uint32_t, int32_t, int32_t)>(
      eglGetProcAddress("glDrawArrays"));
  auto flush = reinterpret_cast<void (*)()>(eglGetProcAddress("glFlush"));
  ASSERT_TRUE(draw && flush);
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  const CilResource* depth = __glQ7ExcSurfaceResource(gc->drawBuffer->depth.surface);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(depth->meta, nullptr);
  const CilResource* stencil = __glQ7ExcSurfaceResource(gc->drawBuffer->stencil.surface);
  ASSERT_NE(stencil, nullptr);
  ASSERT_NE(stencil->meta, nullptr);
  const CilResource* colour = __glQ7ExcSurfaceResource(gc->drawBuffer->colour[kBufBackLeft].surface);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->meta, nullptr);
  flush();

  int first = qmStandinSubmissionCount();
  draw(0x0004, 0, 3);  // GL_TRIANGLES
  flush();
  std::vector<CsPacket> packets = csDecodeAll(first);
  std::vector<const CsRegWrite*> d = slotDescriptors(packets);
  ASSERT_EQ(d.size(), 2u);
  const uint32_t types[3] = {49, 50, 48};
  const CilResource* planes[2] = {depth, stencil};
  uint32_t slots[2] = {};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(testing::Message() << (k ? "stencil" : "depth"));
    slots[k] = d[k]->index / 4;
    EXPECT_GE(slots[k], 8u);
    EXPECT_LE(slots[k], 26u);
    ASSERT_EQ(d[k]->patches.size(), 4u);
    EXPECT_FALSE(d[k]->patches[0].has_value());
    const uint32_t memory = planes[k]->allocations[0].allocation->kernelHandle;
    const uint32_t companion = planes[k]->meta->layout->allocation->kernelHandle;
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(d[k]->patches[i + 1].has_value()) << "address " << i;
      EXPECT_EQ(d[k]->patches[i + 1]->type, types[i]);
      EXPECT_EQ(d[k]->patches[i + 1]->handle, i < 2 ? memory : companion) << "address " << i;
    }
  }
  EXPECT_NE(slots[0], slots[1]);

  // More draws in a new command buffer: the slots stay, and their addresses
  // are written again (block 25, registers 1 + 4 x slot to 3 + 4 x slot).
  first = qmStandinSubmissionCount();
  draw(0x0004, 0, 3);
  draw(0x0004, 0, 3);
  flush();
  packets = csDecodeAll(first);
  for (const CsRegWrite* x : slotDescriptors(packets))
    EXPECT_TRUE(x->index / 4 == slots[0] || x->index / 4 == slots[1]) << x->index / 4;
  for (uint32_t slot : slots) {
    bool readdressed = false;
    for (const CsRegWrite* x : csFind<CsRegWrite>(packets))
      if (x->block == 25 && x->index == 1 + 4 * slot) readdressed = true;
    EXPECT_TRUE(readdressed) << "slot " << slot;
  }
}

// Windows made, drawn into and destroyed on four threads at once, while a
// fifth creates and destroys contexts that were never current: every one of
// them reaches the screen's own command manager (region buffers, context
// buffers, destruction's flush). Meant for the ThreadSanitizer build.
TEST_F(ResourceE2E, WindowsAndContextsComeAndGoOnFiveThreadsAtOnce) {
  const int start = qmStandinObjectCount();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 6; ++i) {
        Window w;
        if (!w.open(16 + 8 * uint32_t(t), (i & 1) ? 24 : 0) || !drawFrame(w)) ++failures;
      }
      eglReleaseThread();
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 12; ++i) {
      EGLContext ctx = qmtest::eglCreate(EglApi::Compat);
      if (ctx == EGL_NO_CONTEXT)
        ++failures;
      else
        eglDestroyContext(dpy_, ctx);
    }
    eglReleaseThread();
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(qmStandinObjectCount(), start);
}
