// The buffer-region commands and glAddSwapHintRectWIN on a GBM window
// through the real loader: ids per drawable, the region list made for the
// first region, the rectangles handed to the device, a resized buffer, and
// a failure of the device.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/egl_support.h"
#include "driver/exports.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl_gen/device_slots.h"

namespace {

// Edge of the square window. The expected rectangles and the saved buffer sizes below are derived
// from it.
constexpr uint32_t kSize = 64;
// Returned in place of an id. Real ids count up from 1, so the two do not collide.
constexpr GLuint kNoRegion = 0xFFFFFFFFu;
// The region types.
constexpr GLenum GL_KTX_FRONT_REGION = 0, GL_KTX_BACK_REGION = 1, GL_KTX_Z_REGION = 2,
                 GL_KTX_STENCIL_REGION = 3;

using NewFn = GLuint (*)(GLenum);
using DeleteFn = void (*)(GLuint);
using EnabledFn = GLuint (*)();
using ReadFn = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei);
using DrawFn = void (*)(GLuint, GLint, GLint, GLsizei, GLsizei, GLint, GLint);
using HintFn = void (*)(GLint, GLint, GLsizei, GLsizei);

// Reading the error also resets it, so a check covers the calls made since the previous check.
GLenum getError() { return reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"))(); }
void clear(GLbitfield mask) { reinterpret_cast<void (*)(GLbitfield)>(eglGetProcAddress("glClear"))(mask); }
void beginPrim(GLenum mode) { reinterpret_cast<void (*)(GLenum)>(eglGetProcAddress("glBegin"))(mode); }
void endPrim() { reinterpret_cast<void (*)()>(eglGetProcAddress("glEnd"))(); }

// What the recording device slots saw.
struct DeviceCall {
  char op;  // n new, d delete, r read, w draw
  uint32_t id;
  // Left zeroed for 'n' and 'd', which carry no rectangles.
  GLRegionRect from, to;
};
// Global because the device slots are plain function pointers with no argument for test data.
// SetUp empties it, so records do not carry over between tests.
std::vector<DeviceCall> gCalls;
bool gNewSucceeds = true;

// Records the call even when it is told to fail, and writes nothing into the region. Any size
// found in the region afterwards was therefore set by the driver code around the slot.
uint32_t recordNew(GLContext*, GLBufferRegion* r) {
  gCalls.push_back({'n', r->id, {}, {}});
  return gNewSucceeds;
}
void recordDelete(GLContext*, GLBufferRegion* r) { gCalls.push_back({'d', r->id, {}, {}}); }
void recordRead(GLContext*, const GLRegionRect* from, const GLRegionRect* to, GLBufferRegion* r) {
  gCalls.push_back({'r', r->id, *from, *to});
}
void recordDraw(GLContext*, const GLRegionRect* from, const GLRegionRect* to, GLBufferRegion* r) {
  gCalls.push_back({'w', r->id, *from, *to});
}

// The tests compare with EXPECT_TRUE(a == b) because EXPECT_EQ compares inside gtest's own
// templates, where argument-dependent lookup does not reach an operator in this unnamed namespace.
bool operator==(const GLRegionRect& a, const GLRegionRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Opens a window with a current context for each test and resolves the commands through the
// loader. The device's own region functions stay in place unless a test calls recordDevice, after
// which the commands end in gCalls.
class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<qmtest::EglWindow>(kSize, 24, 0);
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(window_->current());
    gc_ = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc_, nullptr);
    clear(GL_COLOR_BUFFER_BIT);  // validates the drawable's buffers
    ASSERT_NE(gc_->drawDrawable, nullptr);
    ASSERT_NE(gc_->drawBuffer, nullptr);
    newRegion = proc<NewFn>("glNewBufferRegion");
    deleteRegion = proc<DeleteFn>("glDeleteBufferRegion");
    enabled = proc<EnabledFn>("glBufferRegionEnabled");
    read = proc<ReadFn>("glReadBufferRegion");
    draw = proc<DrawFn>("glDrawBufferRegion");
    hint = proc<HintFn>("glAddSwapHintRectWIN");
    ASSERT_TRUE(newRegion && deleteRegion && enabled && read && draw && hint);
    gCalls.clear();
    gNewSucceeds = true;
  }
  void TearDown() override { window_.reset(); }

  template <typename Fn>
  static Fn proc(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
  }
  // Call this before the first region is made: the slots are not put back, and recordDelete frees
  // nothing that the real device saved.
  void recordDevice() {
    __glDeviceStore<kDevNewBufferRegion>(gc_->deviceTable, &recordNew);
    __glDeviceStore<kDevDeleteBufferRegion>(gc_->deviceTable, &recordDelete);
    __glDeviceStore<kDevReadBufferRegion>(gc_->deviceTable, &recordRead);
    __glDeviceStore<kDevDrawBufferRegion>(gc_->deviceTable, &recordDraw);
  }
  // Walks the nodes between the head and end sentinels, and gives null when there is no list yet.
  // A deletion or a failed save removes the node, so look the region up again after such calls
  // instead of keeping the pointer.
  GLBufferRegion* region(GLuint id) {
    GLRegionList* list = gc_->drawDrawable->regionList;
    for (GLBufferRegion* r = list ? list->head->next : nullptr; r && r != list->end; r = r->next)
      if (r->id == id) return r;
    return nullptr;
  }

  std::unique_ptr<qmtest::EglWindow> window_;
  GLContext* gc_ = nullptr;
  NewFn newRegion = nullptr;
  DeleteFn deleteRegion = nullptr;
  EnabledFn enabled = nullptr;
  ReadFn read = nullptr;
  DrawFn draw = nullptr;
  HintFn hint = nullptr;
};

// Through the device's own region buffers on the stand-in.
TEST_F(RegionTest, IdsCountFromOnePerDrawableAndAreNeverReused) {
  EXPECT_EQ(gc_->drawDrawable->regionList, nullptr) << "no list before the first region";
  EXPECT_EQ(enabled(), 1u);
  const GLuint front = newRegion(GL_KTX_FRONT_REGION);
  const GLuint back = newRegion(GL_KTX_BACK_REGION);
  const GLuint depth = newRegion(GL_KTX_Z_REGION);
  EXPECT_EQ(front, 1u);
  EXPECT_EQ(back, 2u);
  EXPECT_EQ(depth, 3u);
  ASSERT_NE(region(back), nullptr);
  EXPECT_NE(region(back)->buffers[1].saved, nullptr) << "the device saved a buffer";
  // The mask has one bit per region type: the back region is type 1, so 1 << 1 = 2, and its data
  // sits in buffers[1].
  EXPECT_EQ(region(back)->mask, 2u);
  EXPECT_EQ(region(back)->buffers[1].width, kSize);
  // The refused type raises no GL error and uses up no id, which is why the stencil region further
  // down gets 4.
  EXPECT_EQ(newRegion(4), kNoRegion) << "no fifth type";
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  read(back, 0, 0, kSize, kSize);
  draw(back, 0, 0, 8, 8, 4, 4);
  deleteRegion(back);
  deleteRegion(back);  // gone: ignored
  deleteRegion(77);    // never made: ignored
  EXPECT_EQ(region(back), nullptr);
  EXPECT_NE(region(front), nullptr);
  EXPECT_EQ(newRegion(GL_KTX_STENCIL_REGION), 4u);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // The rest go with the drawable (the sanitizer build checks that nothing leaks).
}

TEST_F(RegionTest, RectanglesAreClippedToTheSavedBuffer) {
  recordDevice();
  const GLuint id = newRegion(GL_KTX_BACK_REGION);
  ASSERT_EQ(id, 1u);
  gCalls.clear();
  struct Case {
    GLint x, y;
    GLsizei w, h;
    bool copies;
    GLRegionRect rect;
  };
  const int32_t H = kSize;
  // GL counts y from the bottom, the device rectangles from the top. With H = 64 the first case
  // covers y 20 to 60 and becomes 64 - 60 = 4 to 64 - 20 = 44. The second is cut to 0..15 on both
  // axes, giving y 49 to 64. In the last, x + w does not fit in 32 bits and must not wrap round
  // into a rectangle that seems to lie inside.
  const Case cases[] = {
      {10, 20, 30, 40, true, {10, H - 60, 40, H - 20}},
      {-5, -5, 20, 20, true, {0, H - 15, 15, H}},
      {50, 50, 100, 100, true, {50, 0, int32_t(kSize), H - 50}},
      {100, 0, 10, 10, false, {}},     // right of the buffer
      {0, 200, 10, 10, false, {}},     // above it
      {0, 0, 0, 10, false, {}},        // empty
      {0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF, false, {}},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    read(id, c.x, c.y, c.w, c.h);
    // Fatal, so that gCalls[0] is not read from an empty vector.
    ASSERT_EQ(gCalls.size(), c.copies ? 1u : 0u) << c.x << "," << c.y;
    if (!c.copies) continue;
    EXPECT_EQ(gCalls[0].op, 'r');
    EXPECT_TRUE(gCalls[0].from == c.rect) << c.x << "," << c.y;
    EXPECT_TRUE(gCalls[0].to == c.rect);
  }
  gCalls.clear();
  // The first corner is the place in the saved buffer, the last two arguments the place in the
  // window. The source y 0 to 8 becomes 56 to 64, and the destination y 30 to 38 becomes 26 to 34.
  draw(id, 0, 0, 16, 8, 20, 30);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].op, 'w');
  EXPECT_TRUE((gCalls[0].from == GLRegionRect{0, H - 8, 16, H}));
  EXPECT_TRUE((gCalls[0].to == GLRegionRect{20, H - 38, 36, H - 30}));
  gCalls.clear();
  draw(id, 0, 0, 16, 8, 500, 0);  // destination outside
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(RegionTest, AResizedBufferIsSavedAgainBeforeItIsDrawn) {
  recordDevice();
  const GLuint id = newRegion(GL_KTX_FRONT_REGION);
  ASSERT_NE(id, kNoRegion);
  // The region was saved when the buffer was smaller.
  region(id)->buffers[0].width = 16;
  gCalls.clear();
  // The saved width is 16 but the buffer's is 64, so the saved contents no longer match.
  draw(id, 0, 0, 8, 8, 0, 0);
  EXPECT_TRUE(gCalls.empty()) << "a size change makes the draw do nothing";
  // A read replaces the stale copy: the old one is deleted, a new one is made under the same id,
  // and then the pixels are copied.
  read(id, 0, 0, 8, 8);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].op, 'd');
  EXPECT_EQ(gCalls[1].op, 'n');
  EXPECT_EQ(gCalls[2].op, 'r');
  EXPECT_EQ(region(id)->buffers[0].width, kSize);
  gCalls.clear();
  draw(id, 0, 0, 8, 8, 0, 0);
  EXPECT_EQ(gCalls.size(), 1u);

  // When the buffer cannot be saved again the region goes.
  region(id)->buffers[0].height = 3;
  gNewSucceeds = false;
  read(id, 0, 0, 8, 8);
  EXPECT_EQ(region(id), nullptr);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(RegionTest, ADeviceFailureReturnsNoRegion) {
  recordDevice();
  gNewSucceeds = false;
  EXPECT_EQ(newRegion(GL_KTX_BACK_REGION), kNoRegion);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(gc_->drawDrawable->regionList, nullptr);
  // An empty list has its head linked straight to its end. The list itself stays after the
  // failure.
  EXPECT_EQ(gc_->drawDrawable->regionList->head->next, gc_->drawDrawable->regionList->end);
  gNewSucceeds = true;
  // Id 1 was spent on the failed attempt, unlike the refused type above, which costs none.
  EXPECT_EQ(newRegion(GL_KTX_BACK_REGION), 2u) << "the failed id is not given again";
}

TEST_F(RegionTest, InsideBeginEndTheCommandsRefuse) {
  beginPrim(GL_POINTS);
  EXPECT_EQ(newRegion(GL_KTX_BACK_REGION), kNoRegion);
  // glGetError is itself not allowed between glBegin and glEnd, so the primitive is closed before
  // the error is read.
  endPrim();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // The refusal comes before the region list would be made.
  EXPECT_EQ(gc_->drawDrawable->regionList, nullptr);
}

// The swap-hint callbacks of the drawable, recorded.
std::vector<GLSwapHintRect> gHints;
std::vector<uint32_t> gHandedCounts;
GLSwapHintList gHintList;
// Refreshes the list on each call, since push_back may move the storage that the previous pointer
// named.
GLSwapHintList* addHint(GLDrawable*, int32_t x, int32_t y, int32_t w, int32_t h) {
  gHints.push_back({x, y, w, h});
  gHintList = {uint32_t(gHints.size()), gHints.data()};
  return &gHintList;
}
// The rectangles must be the very array that addHint returned, not a copy.
void handHints(GLDrawable*, const GLSwapHintRect* rects, uint32_t count) {
  EXPECT_EQ(rects, gHints.data());
  gHandedCounts.push_back(count);
}

TEST_F(RegionTest, SwapHintsGoThroughTheDrawableCallbacks) {
  hint(1, 2, 3, 4);  // no callbacks: nothing happens
  GLDrawable* d = gc_->drawDrawable;
  d->addSwapHintRect = addHint;
  d->setSwapHintRects = handHints;
  gHints.clear();
  gHandedCounts.clear();
  hint(1, 2, 3, 4);
  hint(5, 6, 7, 8);
  ASSERT_EQ(gHints.size(), 2u);
  EXPECT_EQ(gHints[1].x, 5);
  EXPECT_EQ(gHints[1].height, 8);
  // The whole list is handed over after each hint, so the counts grow as 1, 2 and not 1, 1.
  EXPECT_EQ(gHandedCounts, (std::vector<uint32_t>{1, 2}));
  // A single-buffered configuration takes no hints.
  const int32_t mode = gc_->config.doubleBufferMode;
  gc_->config.doubleBufferMode = 0;
  hint(9, 9, 9, 9);
  gc_->config.doubleBufferMode = mode;
  EXPECT_EQ(gHints.size(), 2u);
  d->addSwapHintRect = nullptr;
  d->setSwapHintRects = nullptr;
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// A context without a draw drawable has nowhere to keep regions.
TEST(RegionSurfaceless, NewRegionReturnsNoRegion) {
  EGLDisplay dpy = qmtest::eglDisplay().dpy;
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  EGLContext ctx = qmtest::eglCreate(qmtest::EglApi::Compat);
  ASSERT_NE(ctx, EGL_NO_CONTEXT);
  ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));
  auto newRegion = reinterpret_cast<NewFn>(eglGetProcAddress("glNewBufferRegion"));
  auto read = reinterpret_cast<ReadFn>(eglGetProcAddress("glReadBufferRegion"));
  EXPECT_EQ(newRegion(GL_KTX_BACK_REGION), kNoRegion);
  // No region exists here, so the read must return quietly without raising an error.
  read(1, 0, 0, 4, 4);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // EGL puts off destroying a context while it is current, so it is released first.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx);
}

}  // namespace
