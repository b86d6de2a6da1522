// The pixel path on a current context: which function set slot 26 makes
// current for each pixel-transfer state, what slot 27 restores, the
// read-back format table, and the GPU read-back of glReadPixels over
// surfaces whose pixels the test wrote (copies of equal formats take the
// hardware layer's CPU path).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "blit_path_seam.h"
#include "device/pixel_buffers.h"
#include "device/pixel_path.h"
#include "device/render_targets.h"
#include "device/tex_upload.h"
#include "gl/drawable.h"
#include "hwlayer/lock.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_sizes.h"
#include "tex_fixture.h"

namespace {

using textest::kKind2D;
using textest::kRowBGRA8;
using textest::kRowRGBA8;
using textest::TexShape;

constexpr uint32_t kDraw = 1, kRead = 2, kCopy = 3, kBitmap = 4;
constexpr uint32_t kFormatBGRA8 = 80, kFormatRGBA8 = 28;

// ---- the read-back format table ----

TEST(ReadbackFormats, TableHoldsEveryCodeOnceAndNothingElse) {
  EXPECT_EQ(__glQ7ExcReadbackFormatCount(), 48u);
  uint32_t found = 0;
  for (uint32_t code = 0; code < 256; ++code) {
    uint32_t s = 0xDEAD, f = 0xDEAD, t = 0xDEAD, b = 0xDEAD;
    if (__glQ7ExcGetReadbackFormat(code, &s, &f, &t, &b)) {
      ++found;
      // Every staged format is the source's own but RGBA8's.
      EXPECT_EQ(s, code == kFormatRGBA8 ? kFormatBGRA8 : code) << code;
      EXPECT_TRUE(b == 1 || b == 2 || b == 4 || b == 8 || b == 12 || b == 16) << code;
    } else {
      EXPECT_EQ((std::vector<uint32_t>{s, f, t, b}),
                (std::vector<uint32_t>{0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD}))
          << "code " << code << " wrote its outputs";
    }
  }
  EXPECT_EQ(found, 48u);
  EXPECT_FALSE(__glQ7ExcGetReadbackFormat(1000, nullptr, nullptr, nullptr, nullptr));
}

TEST(ReadbackFormats, RowsOfEachKind) {
  struct Row {
    uint32_t code, staging, format, type, bytes;
  };
  const Row rows[] = {
      {28, 80, GL_BGRA, GL_UNSIGNED_BYTE, 4},
      {80, 80, GL_BGRA, GL_UNSIGNED_BYTE, 4},
      {2, 2, GL_RGBA, GL_FLOAT, 16},
      {6, 6, GL_RGB, GL_FLOAT, 12},
      {20, 20, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8},
      {45, 45, GL_DEPTH_COMPONENT, kGLType24In32Low, 4},
      {55, 55, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2},
      {89, 89, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1},
      {135, 135, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4},
      {82, 82, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
      {64, 64, GL_RED_INTEGER, GL_BYTE, 1},
  };
  for (const Row& r : rows) {
    Row got{r.code, 0, 0, 0, 0};
    ASSERT_TRUE(__glQ7ExcGetReadbackFormat(r.code, &got.staging, &got.format, &got.type, &got.bytes))
        << r.code;
    EXPECT_EQ((std::vector<uint32_t>{got.staging, got.format, got.type, got.bytes}),
              (std::vector<uint32_t>{r.staging, r.format, r.type, r.bytes}))
        << r.code;
  }
}

// ---- path choice ----

class PixelPath : public textest::TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    savedTransfer = gc->pixel.transfer;
    savedEnables = gc->state.enables;
    savedRenderMode = gc->renderMode;
    savedTargets = hwc->targets;
    savedDraw = __glDeviceGet<kDevDrawPixels>(gc->deviceTable);
    savedRead = __glDeviceGet<kDevReadPixels>(gc->deviceTable);
    qmtest::blitPathCalls().clear();
  }
  void TearDown() override {
    if (gc) {
      gc->pixel.transfer = savedTransfer;
      gc->state.enables = savedEnables;
      gc->renderMode = savedRenderMode;
      gc->objects.bufferBindings[2].name = gc->objects.bufferBindings[3].name = 0;
      if (gc->matrices.colorStack.top)
        gc->matrices.colorStack.top->matrix.matrixClass = kGLMatrixIdentity;
      __glQ7ExcFreePixelPathResources(gc, kRead);
      hwc->targets = savedTargets;
      // The context's own defaults: the module's, not this program's copies.
      __glDeviceStore<kDevDrawPixels>(gc->deviceTable, savedDraw);
      __glDeviceStore<kDevReadPixels>(gc->deviceTable, savedRead);
      for (HwResourceView* v : views) hwc->head.imports.free(nullptr, v);
    }
    TexContext::TearDown();
  }

  GLDeviceFn* hardwareSet() const { return gc->deviceTable.slots; }
  GLDeviceFn* softwareSet() const { return gc->swDeviceFunctions.slots; }

  // A render-target view of a texture's storage, freed at the end.
  HwResourceView* viewOf(GLTextureObject* t) {
    CilResource* r = storage(t);
    HwResourceView* v = __glQ7ExcCreateRenderTargetView(hwc, t->hwTexture->storage, r->format, 0,
                                                        0, 0, 1, 0);
    if (v) views.push_back(v);
    return v;
  }
  // A surface of w x h pixels of the format row with pixel(x, y) at row y,
  // column x, written through the texture upload.
  CilResource* surface(uint32_t row, int32_t w, int32_t h) {
    GLTextureObject* t = texture(TexShape{kKind2D, 1, 1, w, h, 1, row});
    GLTextureImage& image = t->images[0][0];
    auto* words = static_cast<uint32_t*>(image.storage);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) words[size_t(y) * w + x] = pixel(x, y);
    const int32_t whole[6] = {0, w, 0, h, 0, 1};
    memcpy(image.dirtyBox, whole, sizeof whole);
    if (!__glQ7ExcAllocTextureStorage(gc, hwc, t, image.format->id, 0) ||
        !__glQ7ExcUploadPendingLevels(gc, hwc, t))
      return nullptr;
    surfaces.push_back(t);
    return storage(t);
  }
  HwResourceView* surfaceView(uint32_t row, int32_t w, int32_t h) {
    return surface(row, w, h) ? viewOf(surfaces.back()) : nullptr;
  }
  static uint32_t pixel(int32_t x, int32_t y) { return 0xA0000000u | uint32_t(y) << 8 | uint32_t(x); }

  GLPixelTransferState savedTransfer{};
  GLEnableState savedEnables{};
  uint32_t savedRenderMode = 0;
  HwTargetState savedTargets{};
  GLDeviceSlotFn<kDevDrawPixels>* savedDraw = nullptr;
  GLDeviceSlotFn<kDevReadPixels>* savedRead = nullptr;
  std::vector<HwResourceView*> views;
  std::vector<GLTextureObject*> surfaces;
};

// The current set and slots 7 and 8 of the hardware set after slot 26, for
// each operation and transfer state; slot 27 always leaves the hardware set
// with its defaults.
TEST_F(PixelPath, ChoiceFollowsTheTransferState) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    uint32_t operation, format;
    std::function<void(GLContext*)> set;
    bool software;
    bool bufferDraw, bufferRead;  // slot 7 or 8 holds the buffer transfer
  };
  auto pack = [](GLContext* c) { c->objects.bufferBindings[2].name = 7; };
  auto unpack = [](GLContext* c) { c->objects.bufferBindings[3].name = 7; };
  auto redScale2 = [](GLContext* c) { c->pixel.transfer.redScale = 2.0f; };
  const Case cases[] = {
      {"read RGBA, identity", kRead, GL_RGBA, [](GLContext*) {}, false, false, false},
      {"read RGBA, red scale 2", kRead, GL_RGBA, redScale2, true, false, false},
      {"read RGB, red scale 2: the CPU conversion scales", kRead, GL_RGB, redScale2, false, false, false},
      {"read RGBA, NaN alpha bias", kRead, GL_RGBA,
       [nan](GLContext* c) { c->pixel.transfer.alphaBias = nan; }, true, false, false},
      {"read RGBA, colour map", kRead, GL_RGBA, [](GLContext* c) { c->pixel.transfer.mapColor = 1; },
       true, false, false},
      {"read RGBA, histogram", kRead, GL_RGBA, [](GLContext* c) { c->state.enables.histogram = 1; },
       true, false, false},
      {"read RGBA, separable filter", kRead, GL_RGBA,
       [](GLContext* c) { c->state.enables.separable2D = 1; }, true, false, false},
      {"read RGBA, colour matrix", kRead, GL_RGBA,
       [](GLContext* c) { c->matrices.colorStack.top->matrix.matrixClass = 0; }, true, false, false},
      {"read depth, depth scale", kRead, GL_DEPTH_COMPONENT,
       [](GLContext* c) { c->pixel.transfer.depthScale = 0.5f; }, true, false, false},
      {"read depth, red scale 2", kRead, GL_DEPTH_COMPONENT, redScale2, false, false, false},
      {"read depth-stencil, index shift", kRead, GL_DEPTH_STENCIL,
       [](GLContext* c) { c->pixel.transfer.indexShift = 1; }, true, false, false},
      {"read depth-stencil, stencil map", kRead, GL_DEPTH_STENCIL,
       [](GLContext* c) { c->pixel.transfer.mapStencil = 1; }, true, false, false},
      {"read stencil, index offset", kRead, GL_STENCIL_INDEX,
       [](GLContext* c) { c->pixel.transfer.indexOffset = 3; }, false, false, false},
      {"read RGBA, red scale 2, pack buffer", kRead, GL_RGBA,
       [&](GLContext* c) { redScale2(c), pack(c); }, false, false, true},
      {"draw, client memory", kDraw, GL_RGBA, [](GLContext*) {}, true, false, false},
      {"draw, unpack buffer, identity", kDraw, GL_RGBA, unpack, false, true, false},
      {"draw, unpack buffer, red scale 2", kDraw, GL_RGBA, [&](GLContext* c) { redScale2(c), unpack(c); },
       true, false, false},
      {"draw, unpack buffer, depth bias", kDraw, GL_RGB,
       [&](GLContext* c) { c->pixel.transfer.depthBias = 0.25f, unpack(c); }, true, false, false},
      {"draw, unpack buffer, zoom", kDraw, GL_RGBA,
       [&](GLContext* c) { c->pixel.transfer.zoomY = -1.0f, unpack(c); }, true, false, false},
      {"draw, unpack buffer, alpha test", kDraw, GL_RGBA,
       [&](GLContext* c) { c->state.enables.alphaTest = 1, unpack(c); }, true, false, false},
      {"draw, unpack buffer, depth test", kDraw, GL_RGBA,
       [&](GLContext* c) { c->state.enables.depthTest = 1, unpack(c); }, true, false, false},
      {"draw, unpack buffer, stencil test", kDraw, GL_RGBA,
       [&](GLContext* c) { c->state.enables.stencilTest = 1, unpack(c); }, true, false, false},
      {"draw, unpack buffer, blending of buffer 3", kDraw, GL_RGBA,
       [&](GLContext* c) { c->state.enables.blend[3] = 1, unpack(c); }, true, false, false},
      {"draw, unpack buffer, logic op", kDraw, GL_RGBA,
       [&](GLContext* c) { c->state.enables.colorLogicOp = 1, unpack(c); }, true, false, false},
      {"copy", kCopy, GL_RGBA, [](GLContext*) {}, true, false, false},
      {"bitmap, render mode", kBitmap, GL_RGBA, [](GLContext*) {}, false, false, false},
      {"bitmap, select mode", kBitmap, GL_RGBA, [](GLContext* c) { c->renderMode = GL_SELECT; }, true,
       false, false},
      {"bitmap, feedback mode", kBitmap, GL_RGBA, [](GLContext* c) { c->renderMode = GL_FEEDBACK; },
       true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(gc);
    __glQ7ExcChoosePixelPath(gc, c.operation, c.format);
    EXPECT_EQ(gc->deviceFunctions, c.software ? softwareSet() : hardwareSet());
    // The context's table holds the module's functions, which this program
    // has copies of: only the buffer transfers are this program's here.
    EXPECT_EQ(__glDeviceGet<kDevDrawPixels>(gc->deviceTable) == &__glQ7ExcDrawPixelsFromBuffer,
              c.bufferDraw);
    EXPECT_EQ(__glDeviceGet<kDevReadPixels>(gc->deviceTable) == &__glQ7ExcReadPixelsToBuffer,
              c.bufferRead);
    __glQ7ExcFreePixelPathResources(gc, c.operation);
    EXPECT_EQ(gc->deviceFunctions, hardwareSet());
    EXPECT_EQ(__glDeviceGet<kDevDrawPixels>(gc->deviceTable), &__glQ7ExcDrawPixels);
    EXPECT_EQ(__glDeviceGet<kDevReadPixels>(gc->deviceTable), &__glQ7ExcReadPixels);
    gc->pixel.transfer = savedTransfer;
    gc->state.enables = savedEnables;
    gc->renderMode = savedRenderMode;
    gc->objects.bufferBindings[2].name = gc->objects.bufferBindings[3].name = 0;
    gc->matrices.colorStack.top->matrix.matrixClass = kGLMatrixIdentity;
  }
  // An unknown operation changes nothing.
  gc->deviceFunctions = softwareSet();
  __glQ7ExcChoosePixelPath(gc, 5, GL_RGBA);
  EXPECT_EQ(gc->deviceFunctions, softwareSet());
  __glQ7ExcFreePixelPathResources(gc, 5);
  EXPECT_EQ(gc->deviceFunctions, hardwareSet());
}

// The end of an operation marks the drawable changed under front-buffer
// rendering: its front buffer for every operation, the drawable itself for
// those that write pixels. Without front-buffer rendering nothing is marked.
TEST_F(PixelPath, CleanUpMarksTheFrontBufferChanged) {
  GLDrawable* savedDrawable = gc->drawDrawable;
  GLDrawable drawable{};
  GLDrawable* d = &drawable;
  gc->drawDrawable = d;
  const uint32_t savedFlags = gc->contextFlags;
  for (const bool front : {false, true})
    for (const uint32_t op : {kDraw, kRead, kCopy, kBitmap}) {
      SCOPED_TRACE(::testing::Message() << "front " << front << ", operation " << op);
      gc->contextFlags = front ? savedFlags | kGLFlagFrontRendering : savedFlags & ~kGLFlagFrontRendering;
      d->hwBytes[0] = d->hwBytes[1] = 0;
      __glQ7ExcChoosePixelPath(gc, op, GL_RGBA);
      __glQ7ExcFreePixelPathResources(gc, op);
      EXPECT_EQ(d->hwBytes[1], front ? 1 : 0);
      EXPECT_EQ(d->hwBytes[0], front && op != kRead ? 1 : 0);
    }
  gc->contextFlags = savedFlags;
  gc->drawDrawable = savedDrawable;
}

// ---- the read-back ----

// A read of a BGRA8 surface: copied exactly, bottom row first, described as
// what was copied; a y-inverted surface is read flipped.
TEST_F(PixelPath, ReadCopiesTheRectangleBottomRowFirst) {
  HwResourceView* v = surfaceView(kRowBGRA8, 16, 8);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->resource->format, kFormatBGRA8);
  hwc->targets.readColour = v;
  for (const uint8_t inverted : {0, 1}) {
    SCOPED_TRACE(inverted ? "y-inverted" : "stored bottom-up");
    hwc->targets.readYInverted = inverted;
    qmtest::blitPathCalls().clear();
    ASSERT_EQ(__glQ7ExcReadPixels(gc, 2, 1, 5, 3, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 1u);
    const GLPixelPipeline* pipe = gc->pixelPipeline;
    const GLPixelReadBackSource& rb = pipe->readBack[0];
    ASSERT_NE(rb.memory, nullptr);
    EXPECT_EQ(rb.valid, 1);
    EXPECT_EQ(rb.rowBytes, 20);
    EXPECT_EQ(rb.format, uint32_t(GL_BGRA));
    EXPECT_EQ(rb.type, uint32_t(GL_UNSIGNED_BYTE));
    EXPECT_EQ(pipe->readBack[1].memory, nullptr);
    EXPECT_EQ((std::vector<int32_t>{pipe->readBackX, pipe->readBackY, pipe->readBackWidth,
                                    pipe->readBackHeight}),
              (std::vector<int32_t>{2, 1, 5, 3}));
    const auto* words = static_cast<const uint32_t*>(rb.memory);
    for (int32_t j = 0; j < 3; ++j)
      for (int32_t i = 0; i < 5; ++i) {
        const int32_t row = inverted ? 8 - 1 - (1 + j) : 1 + j;
        EXPECT_EQ(words[j * 5 + i], pixel(2 + i, row)) << i << "," << j;
      }
    // One CPU copy with the formats-equal bit.
    ASSERT_EQ(qmtest::blitPathCalls().size(), 1u);
    EXPECT_STREQ(qmtest::blitPathCalls()[0].path, "cpu");
    EXPECT_EQ(qmtest::blitPathCalls()[0].request.blitFlags & 0x0D, 0x01);
    __glQ7ExcFreePixelPathResources(gc, kRead);
    EXPECT_EQ(gc->pixelPipeline->readBack[0].memory, nullptr);
    EXPECT_EQ(gc->pixelPipeline->readBack[0].valid, 0);
  }
}

// The rectangle is clipped to the surface on every side before the copy and
// the read-back describes only what was copied; a rectangle off the surface
// copies nothing and is no failure.
TEST_F(PixelPath, ReadClipsTheWholeRectangle) {
  HwResourceView* v = surfaceView(kRowBGRA8, 8, 4);
  ASSERT_NE(v, nullptr);
  hwc->targets.readColour = v;
  hwc->targets.readYInverted = 0;
  struct Case {
    int32_t x, y, w, h;
    std::vector<int32_t> rect;  // empty: nothing staged
  };
  const Case cases[] = {
      {-3, 1, 6, 2, {0, 1, 3, 2}},
      {5, -2, 100, 100, {5, 0, 3, 4}},
      {-10, -10, 1000, 1000, {0, 0, 8, 4}},
      {8, 0, 4, 4, {}},
      {0, 4, 4, 4, {}},
      {-5, 0, 5, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    ASSERT_EQ(__glQ7ExcReadPixels(gc, c.x, c.y, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 1u);
    const GLPixelPipeline* pipe = gc->pixelPipeline;
    const GLPixelReadBackSource& rb = pipe->readBack[0];
    if (c.rect.empty()) {
      EXPECT_EQ(rb.memory, nullptr);
      EXPECT_EQ(rb.valid, 0);
      continue;
    }
    ASSERT_NE(rb.memory, nullptr);
    EXPECT_EQ((std::vector<int32_t>{pipe->readBackX, pipe->readBackY, pipe->readBackWidth,
                                    pipe->readBackHeight}),
              c.rect);
    EXPECT_EQ(rb.rowBytes, c.rect[2] * 4);
    const auto* words = static_cast<const uint32_t*>(rb.memory);
    EXPECT_EQ(words[0], pixel(c.rect[0], c.rect[1]));
    EXPECT_EQ(words[c.rect[2] * c.rect[3] - 1],
              pixel(c.rect[0] + c.rect[2] - 1, c.rect[1] + c.rect[3] - 1));
    __glQ7ExcFreePixelPathResources(gc, kRead);
  }
}

// An RGBA8 surface is staged as BGRA bytes; the application code 130 adds
// its option bits to the copy.
TEST_F(PixelPath, Rgba8IsStagedAsBgra) {
  HwResourceView* v = surfaceView(kRowRGBA8, 4, 4);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->resource->format, kFormatRGBA8);
  hwc->targets.readColour = v;
  setApplication(130);
  qmtest::blitPathCalls().clear();
  ASSERT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 1u);
  const GLPixelReadBackSource& rb = gc->pixelPipeline->readBack[0];
  EXPECT_EQ(rb.format, uint32_t(GL_BGRA));
  EXPECT_EQ(rb.type, uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(rb.rowBytes, 16);
  ASSERT_FALSE(qmtest::blitPathCalls().empty());
  // The read's copy is the first; formats differ, so it is no CPU copy.
  EXPECT_STRNE(qmtest::blitPathCalls().front().path, "cpu");
  const CilBlitRequest& q = qmtest::blitPathCalls().front().request;
  EXPECT_EQ(q.blitFlags & 0x0D, 0x0C) << "formats differ; the application's bits are set";
}

// Depth and stencil in separate surfaces fill both read-back sources; with
// the stencil in the depth surface only the first. A missing surface, or one
// whose format has no read-back, makes the read fail with nothing kept.
TEST_F(PixelPath, ReadSourcesByFormat) {
  HwResourceView* depth = surfaceView(kRowBGRA8, 4, 4);
  HwResourceView* stencil = surfaceView(kRowBGRA8, 4, 4);
  ASSERT_TRUE(depth && stencil);
  hwc->targets.readColour = nullptr;
  hwc->targets.readDepth = depth;
  hwc->targets.readStencil = stencil;
  hwc->targets.readStencilInDepth = 0;
  ASSERT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr), 1u);
  EXPECT_NE(gc->pixelPipeline->readBack[0].memory, nullptr);
  EXPECT_NE(gc->pixelPipeline->readBack[1].memory, nullptr);
  EXPECT_EQ(gc->pixelPipeline->readBack[1].valid, 1);
  __glQ7ExcFreePixelPathResources(gc, kRead);
  EXPECT_EQ(gc->pixelPipeline->readBack[1].memory, nullptr);

  hwc->targets.readStencilInDepth = 1;
  ASSERT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr), 1u);
  EXPECT_NE(gc->pixelPipeline->readBack[0].memory, nullptr);
  EXPECT_EQ(gc->pixelPipeline->readBack[1].memory, nullptr);
  __glQ7ExcFreePixelPathResources(gc, kRead);

  // No colour surface.
  EXPECT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0u);
  // Separate stencil missing: the depth half is not kept either.
  hwc->targets.readStencilInDepth = 0;
  hwc->targets.readStencil = nullptr;
  EXPECT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr), 0u);
  EXPECT_EQ(gc->pixelPipeline->readBack[0].memory, nullptr);
  // A surface format outside the table: no outputs to size a copy by.
  CilResource odd{};
  odd.format = 19;
  odd.width = odd.height = 4;
  HwResourceView oddView{};
  oddView.resource = &odd;
  hwc->targets.readColour = &oddView;
  EXPECT_EQ(__glQ7ExcReadPixels(gc, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0u);
  EXPECT_EQ(gc->pixelPipeline->readBack[0].memory, nullptr);
  EXPECT_EQ(gc->pixelPipeline->readBack[0].valid, 0);
  hwc->targets.readColour = nullptr;
}

// The copy into host memory refuses what does not fit: a rectangle off the
// sub-resource, memory too small for the rows, an empty rectangle.
TEST_F(PixelPath, StagingCopyChecksItsArguments) {
  CilResource* r = surface(kRowBGRA8, 8, 4);
  ASSERT_NE(r, nullptr);
  std::vector<uint32_t> memory(8 * 4, 0);
  struct Case {
    const char* what;
    int32_t x, y, w, h;
    uint32_t sub, rowBytes, total;
    bool ok;
  };
  const Case cases[] = {
      {"whole", 0, 0, 8, 4, 0, 32, 128, true},
      {"past the right edge", 1, 0, 8, 4, 0, 32, 128, false},
      {"past the top", 0, 1, 8, 4, 0, 32, 128, false},
      {"negative x", -1, 0, 4, 4, 0, 16, 64, false},
      {"memory short of the rows", 0, 0, 8, 4, 0, 32, 127, false},
      {"rows shorter than the pixels", 0, 0, 8, 4, 0, 31, 128, false},
      {"empty", 0, 0, 0, 4, 0, 0, 0, false},
      {"no such sub-resource", 0, 0, 8, 4, 1, 32, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(__glQ7ExcBlitToStagingMemory(hwc, r, c.sub, c.x, c.y, c.w, c.h, kFormatBGRA8,
                                           c.rowBytes, c.total, memory.data()),
              c.ok);
  }
  EXPECT_EQ(memory[8 * 3 + 7], pixel(7, 3));
}

}  // namespace
