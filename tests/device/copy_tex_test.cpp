// Copies from the read buffer into textures: the clipped source and
// destination boxes, the texels a sub-image copy writes and keeps, the
// refusal of a pixel transfer that is not the identity, and the blit
// requests the slots make (depth-stencil copies with their stencil blit,
// option bits, the depth slice of a 3D copy).
#include <cmath>
#include <cstring>

#include "blit_path_seam.h"
#include "device/copy_tex.h"
#include "device/tex_upload.h"
#include "gl/matrix.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

uint8_t readByte(size_t i) { return uint8_t(i * 7 + 3); }
uint8_t destByte(size_t i) { return uint8_t(i * 5 + 200); }

class CopyTex : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    saved = hwc->targets;
    savedTransfer = gc->pixel.transfer;
    savedEnables = gc->state.enables;
  }
  void TearDown() override {
    if (hwc) {
      hwc->targets.readColour = saved.readColour;
      hwc->targets.readDepth = saved.readDepth;
      hwc->targets.readStencil = saved.readStencil;
      hwc->targets.readYInverted = saved.readYInverted;
      for (HwResourceView* v : views) hwc->head.imports.free(nullptr, v);
      gc->pixel.transfer = savedTransfer;
      gc->state.enables = savedEnables;
    }
    TexContext::TearDown();
  }

  // A 2D texture whose level 0 lives in the storage with the given bytes.
  GLTextureObject* storedTexture(int32_t w, int32_t h, uint32_t row, uint8_t (*byte)(size_t)) {
    GLTextureObject* t = texture({kKind2D, 1, 1, w, h, 1, row});
    GLTextureImage& i = t->images[0][0];
    auto* p = static_cast<uint8_t*>(i.storage);
    for (size_t k = 0; k < i.byteSize; ++k) p[k] = byte(k);
    const int32_t whole[6] = {0, w, 0, h, 0, 1};  // written since the last upload
    memcpy(i.dirtyBox, whole, sizeof whole);
    EXPECT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, row, 0));
    EXPECT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
    return t;
  }
  // A view of level 0 of a texture's storage, kept for the test.
  HwResourceView* surfaceOf(GLTextureObject* t) {
    HwResourceView* v = static_cast<HwResourceView*>(hwc->head.imports.calloc(nullptr, 1, sizeof(HwResourceView)));
    v->viewType = kHwViewRenderTarget;
    v->resource = storage(t);
    v->subresource = 0;
    v->format = storage(t)->format;
    views.push_back(v);
    return v;
  }
  // A 32 x 16 RGBA8 read buffer holding readByte().
  GLTextureObject* readBuffer() {
    GLTextureObject* source = storedTexture(32, 16, kRowRGBA8, readByte);
    hwc->targets.readColour = surfaceOf(source);
    hwc->targets.readYInverted = 0;
    return source;
  }

  HwTargetState saved{};
  GLPixelTransferState savedTransfer{};
  GLEnableState savedEnables{};
  std::vector<HwResourceView*> views;
};

// The clip rectangle: the source is cut to the 32 x 16 read surface, the
// destination starts as far right and up as the source was cut on the left
// and bottom, and y inversion counts the source rows from the top.
TEST_F(CopyTex, ClipRectangle) {
  GLTextureObject* source = readBuffer();
  HwResourceView* surface = surfaceOf(source);
  const struct {
    const char* what;
    bool inverted;
    int32_t x, y, w, h, xo, yo;
    bool any;
    CilBox src, dst;
  } cases[] = {
      {"inside", false, 2, 3, 10, 4, 1, 2, true, {2, 3, 12, 7, 0, 1}, {1, 2, 11, 6, 0, 1}},
      {"left of the surface", false, -10, 0, 20, 2, 3, 0, true, {0, 0, 10, 2, 0, 1}, {13, 0, 23, 2, 0, 1}},
      {"below and right", false, 28, -5, 10, 8, 0, 0, true, {28, 0, 32, 3, 0, 1}, {0, 5, 4, 8, 0, 1}},
      {"y inverted", true, 0, 2, 4, 6, 0, 0, true, {0, 14, 4, 8, 0, 1}, {0, 0, 4, 6, 0, 1}},
      {"wholly left", false, -20, 0, 20, 4, 0, 0, false, {}, {}},
      {"wholly above", false, 0, 16, 4, 4, 0, 0, false, {}, {}},
      {"empty", false, 4, 4, 0, 4, 0, 0, false, {}, {}},
      {"far past the end", false, INT32_MAX - 4, 0, 8, 1, 0, 0, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CilBox s{}, d{};
    ASSERT_EQ(__glQ7ExcClipCopyRect(surface, c.inverted, c.xo, c.yo, c.x, c.y, c.w, c.h, &s, &d), c.any);
    if (!c.any) continue;
    EXPECT_EQ(memcmp(&s, &c.src, sizeof s), 0) << s.left << "," << s.top << "," << s.right << "," << s.bottom;
    EXPECT_EQ(memcmp(&d, &c.dst, sizeof d), 0) << d.left << "," << d.top << "," << d.right << "," << d.bottom;
  }
  EXPECT_FALSE(__glQ7ExcClipCopyRect(nullptr, false, 0, 0, 0, 0, 4, 4, nullptr, nullptr));
}

// A sub-image copy into a level that is only in its CPU copy uploads the
// level first: the rectangle gets the read buffer's texels, 10 texels right
// of the x offset for a source starting at x = -10, and every texel outside
// it keeps the level's own content.
TEST_F(CopyTex, SubImageCopyLandsClippedAndKeepsTheRest) {
  readBuffer();
  GLTextureObject* t = texture({kKind2D, 1, 1, 32, 16, 1, kRowRGBA8});
  GLTextureImage& image = t->images[0][0];
  auto* p = static_cast<uint8_t*>(image.storage);
  for (size_t k = 0; k < image.byteSize; ++k) p[k] = destByte(k);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  ASSERT_EQ(hw(t)->residentMasks[0], 0u);

  ASSERT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, -10, 2, 20, 4, 3, 5), 1u);
  EXPECT_EQ(hw(t)->residentMasks[0], 1u);

  // What the storage holds now comes back through slot 94.
  if (!image.storage) image.storage = hwc->head.imports.calloc(nullptr, 1, image.byteSize);
  memset(image.storage, 0xEE, image.byteSize);
  t->cpuCopyMasks[0] = 0;
  ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
  p = static_cast<uint8_t*>(image.storage);
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t k = size_t(y * 32 + x) * 4 + c;
        const bool copied = x >= 13 && x < 23 && y >= 5 && y < 9;
        const size_t from = size_t((y - 5 + 2) * 32 + (x - 13)) * 4 + c;
        const uint8_t want = copied ? readByte(from) : destByte(k);
        if (p[k] != want && wrong++ < 5) ADD_FAILURE() << "texel " << x << "," << y << " channel " << c;
      }
  EXPECT_EQ(wrong, 0);
}

// The GPU path takes only an identity pixel transfer, unless the texture
// stores integers; a refusal leaves the level's resident bit clear while
// its CPU copy holds the content, and set when there is no copy.
TEST_F(CopyTex, NonIdentityTransferIsRefused) {
  readBuffer();
  const struct {
    const char* what;
    void (*change)(GLContext*);
    uint32_t internalFormat;
    bool gpu;
  } cases[] = {
      {"identity", [](GLContext*) {}, GL_RGBA8, true},
      {"red scale 0.5", [](GLContext* g) { g->pixel.transfer.redScale = 0.5f; }, GL_RGBA8, false},
      {"red scale 0.5, integer texture", [](GLContext* g) { g->pixel.transfer.redScale = 0.5f; }, GL_RGBA8UI, true},
      {"alpha bias NaN", [](GLContext* g) { g->pixel.transfer.alphaBias = std::nanf(""); }, GL_RGBA8, false},
      {"map colour", [](GLContext* g) { g->pixel.transfer.mapColor = 1; }, GL_RGBA8, false},
      {"histogram", [](GLContext* g) { g->state.enables.histogram = 1; }, GL_RGBA8, false},
      {"separable filter", [](GLContext* g) { g->state.enables.separable2D = 1; }, GL_RGBA8, false},
      {"depth scale on colour", [](GLContext* g) { g->pixel.transfer.depthScale = 2.0f; }, GL_RGBA8, true},
  };
  for (const auto& c : cases) {
    for (bool withCopy : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withCopy ? ", with a CPU copy" : ", without a CPU copy"));
      GLTextureObject* t = storedTexture(8, 8, kRowRGBA8, destByte);
      GLTextureImage& image = t->images[0][0];
      image.internalFormat = c.internalFormat;
      // The upload released the copy; the GL side keeps one for these.
      if (withCopy) image.storage = hwc->head.imports.calloc(nullptr, 1, image.byteSize);
      hw(t)->residentMasks[0] = withCopy ? 1u : 0u;  // the opposite of what a refusal leaves
      gc->pixel.transfer = savedTransfer;
      gc->state.enables = savedEnables;
      c.change(gc);
      const uint32_t done = __glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 0, 0, 4, 4, 0, 0);
      gc->pixel.transfer = savedTransfer;
      gc->state.enables = savedEnables;
      EXPECT_EQ(done, c.gpu ? 1u : 0u);
      if (!c.gpu) {
        EXPECT_EQ(hw(t)->residentMasks[0], withCopy ? 0u : 1u);
      }
    }
  }
}

// A colour matrix other than the identity refuses the GPU path too.
TEST_F(CopyTex, ColourMatrixMustBeTheIdentity) {
  readBuffer();
  GLTextureObject* t = storedTexture(8, 8, kRowRGBA8, destByte);
  GLMatrix* top = gc->matrices.colorStack.top;
  ASSERT_NE(top, nullptr);
  const uint32_t savedClass = top->matrix.matrixClass;
  top->matrix.matrixClass = kGLMatrixGeneral;
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 0, 0, 4, 4, 0, 0), 0u);
  top->matrix.matrixClass = savedClass;
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 0, 0, 4, 4, 0, 0), 1u);
}

// A source rectangle wholly outside the read surface is a copy of nothing:
// done, with no blit.
TEST_F(CopyTex, SourceOutsideTheReadSurfaceCopiesNothing) {
  readBuffer();
  GLTextureObject* t = storedTexture(8, 8, kRowRGBA8, destByte);
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 40, 0, 4, 4, 0, 0), 1u);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(hw(t)->residentMasks[0], 1u);
}

// The slots refuse what they cannot copy: no read surface, a level past
// the storage's levels. The level keeps its CPU copy and its bit is clear.
TEST_F(CopyTex, RefusalsKeepTheCopy) {
  GLTextureObject* t = storedTexture(8, 8, kRowRGBA8, destByte);
  hwc->targets.readColour = nullptr;
  hw(t)->residentMasks[0] = 0;
  void* copy = t->images[0][0].storage = hwc->head.imports.calloc(nullptr, 1, t->images[0][0].byteSize);
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 0, 0, 4, 4, 0, 0), 0u);
  EXPECT_EQ(hw(t)->residentMasks[0], 0u);
  EXPECT_EQ(t->images[0][0].storage, copy);

  readBuffer();
  GLTextureObject* two = texture({kKind2D, 1, 2, 8, 8, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, two, kRowRGBA8, 0));
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, two, 0, 1, 0, 0, 2, 2, 0, 0), 0u);
  EXPECT_EQ(hw(two)->residentMasks[0] & 2u, 0u);
}

// glCopyTexImage2D into a texture without storage allocates level 0, blits
// the whole image with the alpha-fill bit of an RGB image in a four-channel
// row, gives the bound colour targets that flag, and releases the CPU copy.
TEST_F(CopyTex, CopyTexImageAllocatesAndFillsAlpha) {
  readBuffer();
  GLTextureObject* target = storedTexture(8, 8, kRowRGBA8, destByte);
  HwResourceView* colour = surfaceOf(target);
  HwResourceView* savedColour = hwc->targets.colour[1];
  hwc->targets.colour[1] = colour;
  hwc->renderTargetDirty = 0;

  GLTextureObject* t = texture({kKind2D, 1, 1, 16, 8, 1, kRowRGBA8});
  t->images[0][0].baseInternalFormat = GL_RGB;
  t->images[0][0].internalFormat = GL_RGB8;
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  const uint32_t done = __glQ7ExcCopyTexImage2D(gc, t, 0, 0, 4, 2);
  hwc->targets.colour[1] = savedColour;
  ASSERT_EQ(done, 1u);
  ASSERT_NE(storage(t), nullptr);
  EXPECT_EQ(hw(t)->levelCount, 1u);
  ASSERT_FALSE(calls.empty());
  const CilBlitRequest& q = calls.back().request;
  EXPECT_EQ(q.dest, storage(t));
  EXPECT_EQ(q.sourceBox.left, 4);
  EXPECT_EQ(q.sourceBox.right, 20);
  EXPECT_EQ(q.sourceBox.top, 2);
  EXPECT_EQ(q.sourceBox.bottom, 10);
  EXPECT_EQ(q.drawFlags & 0x40, 0x40) << "alpha fill";
  EXPECT_EQ(q.drawFlags & 0x08, 0) << "not luminance-alpha";
  EXPECT_EQ(colour->rt.alphaOne, 1u);
  EXPECT_NE(hwc->renderTargetDirty & kHwRenderTargetDirtyBind, 0);
  EXPECT_EQ(hw(t)->residentMasks[0], 1u);
  EXPECT_EQ(t->images[0][0].storage, nullptr) << "the CPU copy is released";
}

// The option bits of the blit: luminance-alpha for an L8A8 level in the 2D
// slots only; the 3D slot writes the slice at the z offset.
TEST_F(CopyTex, BlitRequestsFollowTheSlot) {
  readBuffer();
  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  GLTextureObject* la = storedTexture(8, 8, kRowL8A8, destByte);
  calls.clear();
  ASSERT_EQ(__glQ7ExcCopyTexSubImage2D(gc, la, 0, 0, 0, 0, 4, 4, 1, 1), 1u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().request.drawFlags & 0x08, 0x08);
  calls.clear();
  ASSERT_EQ(__glQ7ExcCopyTexSubImage1D(gc, la, 0, 0, 0, 4, 1), 1u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().request.drawFlags & 0x08, 0);
  EXPECT_EQ(calls.back().request.destBox.bottom - calls.back().request.destBox.top, 1);

}

// The 3D slot writes the slice at the z offset, through the region copy or
// the CPU for tiled 3D storage and through the blit otherwise; the level is
// uploaded first, so the other slices and texels keep their content.
TEST_F(CopyTex, VolumeCopyWritesTheSliceAtTheZOffset) {
  readBuffer();
  uint32_t& tiling = hwc->head.device.options.Q7GDW_Enable3DTiling;
  const uint32_t savedTiling = tiling;
  for (uint32_t tiled : {1u, 0u}) {
    SCOPED_TRACE(tiled ? "3D tiling on" : "3D tiling off");
    tiling = tiled;
    GLTextureObject* t = texture({kKind3D, 1, 1, 8, 8, 4, kRowRGBA8});
    GLTextureImage& image = t->images[0][0];
    auto* p = static_cast<uint8_t*>(image.storage);
    for (size_t k = 0; k < image.byteSize; ++k) p[k] = destByte(k);
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
    EXPECT_EQ((storage(t)->flags & kCilFlagTiled3D) != 0, tiled != 0);
    std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
    calls.clear();
    const uint32_t done = __glQ7ExcCopyTexSubImage3D(gc, t, 0, 0, 0, 4, 4, 2, 2, 3);
    tiling = savedTiling;
    ASSERT_EQ(done, 1u);
    EXPECT_EQ(hw(t)->residentMasks[0], 1u);
    if (!tiled) {
      ASSERT_FALSE(calls.empty());
      const CilBlitRequest& q = calls.back().request;
      EXPECT_EQ(q.dest, storage(t));
      EXPECT_EQ(q.destBox.front, 3);
      EXPECT_EQ(q.destBox.back, 4);
    }

    if (!image.storage) image.storage = hwc->head.imports.calloc(nullptr, 1, image.byteSize);
    memset(image.storage, 0xEE, image.byteSize);
    t->cpuCopyMasks[0] = 0;
    ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
    p = static_cast<uint8_t*>(image.storage);
    int wrong = 0;
    for (int z = 0; z < 4; ++z)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const size_t k = size_t((z * 8 + y) * 8 + x) * 4;
          const bool copied = z == 3 && x >= 2 && x < 6 && y >= 2 && y < 6;
          const uint8_t want = copied ? readByte(size_t((y - 2) * 32 + (x - 2)) * 4) : destByte(k);
          if (p[k] != want && wrong++ < 3) ADD_FAILURE() << "texel " << x << "," << y << "," << z;
        }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

namespace {
using namespace textest;

class CopyTexDepth : public CopyTex {};

// A copy from a depth-stencil read buffer in the packed layout (135) into a
// texture stored as 32-bit float depth with stencil (20) is two blits:
// depth from the depth read surface into the storage, then stencil from the
// stencil read surface into the storage's stencil companion.
TEST_F(CopyTexDepth, PackedIntoFloatDepthStencilBlitsStencilToo) {
  GLTextureObject* source = texture({kKind2D, 1, 1, 16, 16, 1, kRowD24S8});
  source->images[0][0].baseInternalFormat = GL_DEPTH_STENCIL;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, source, kRowD24S8, 0));
  ASSERT_EQ(storage(source)->format, kHwFormatD24S8Packed);
  GLTextureObject* stencilSource = texture({kKind2D, 1, 1, 16, 16, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, stencilSource, kRowRGBA8, 0));
  hwc->targets.readDepth = surfaceOf(source);
  hwc->targets.readStencil = surfaceOf(stencilSource);

  GLTextureObject* t = texture({kKind2D, 1, 1, 16, 16, 1, kRowD32FS8});
  t->images[0][0].baseInternalFormat = GL_DEPTH_STENCIL;
  t->images[0][0].internalFormat = GL_DEPTH32F_STENCIL8;
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowD32FS8, 0));
  ASSERT_EQ(storage(t)->format, kHwFormatD32FS8);
  ASSERT_NE(storage(t)->depthStencilBlock, nullptr);
  CilResource* companion = storage(t)->depthStencilBlock->second;
  ASSERT_NE(companion, nullptr);

  std::vector<qmtest::BlitPathCall>& calls = qmtest::blitPathCalls();
  calls.clear();
  ASSERT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 2, 2, 8, 8, 4, 4), 1u);
  std::vector<std::pair<CilResource*, CilResource*>> pairs;
  for (const qmtest::BlitPathCall& c : calls)
    if (c.request.source == storage(source) || c.request.source == storage(stencilSource))
      pairs.emplace_back(c.request.source, c.request.dest);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, storage(source));
  EXPECT_EQ(pairs[1].first, storage(stencilSource));
  EXPECT_EQ(pairs[1].second, companion);
  EXPECT_EQ(hw(t)->residentMasks[0], 1u);

  // Without a stencil read surface the second blit cannot be made. The
  // level was uploaded from its CPU copy before the first blit; the copy is
  // kept, so the software path still has the whole level.
  hwc->targets.readStencil = nullptr;
  GLTextureImage& image = t->images[0][0];
  if (!image.storage) image.storage = hwc->head.imports.calloc(nullptr, 1, image.byteSize);
  void* copy = image.storage;
  hw(t)->residentMasks[0] = 0;
  EXPECT_EQ(__glQ7ExcCopyTexSubImage2D(gc, t, 0, 0, 2, 2, 8, 8, 4, 4), 0u);
  EXPECT_EQ(hw(t)->residentMasks[0], 0u);
  EXPECT_EQ(image.storage, copy);
}

}  // namespace
