// The device-layer clears on a bare GL context and hardware context: the
// packed clear values of the target formats, the clear rectangle under the
// scissor box, and the requests each clear hands to the hardware layer,
// recorded in place of the hardware-layer clears.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/clears.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/nametable.h"
#include "gl/texture_image.h"
#include "hwlayer/clears.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"

namespace {

// The bits are copied with memcpy, which is defined behaviour where reading a float through an
// integer pointer is not. For example, 1.0f gives 0x3F800000.
uint32_t bitsOf(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// One packing case. The colour is given as floats but handed over as raw bits, and out lists all
// four words, so a format narrower than 128 bits also states which words must be zero.
struct PackCase {
  const char* what;
  uint32_t format;
  float colour[4];
  bool clamp, opaque;
  uint32_t out[4];
};

// The cases cover rounding, truncation, saturation, NaN, negative input and channel order, because
// the hardware layer receives only the packed words and cannot correct them later.
TEST(ClearPacking, EachFormatPacksItsTexel) {
  const float kNaN = __builtin_nanf("");
  const float kInf = __builtin_inff();
  // Three rows traced: BGRA8 turns 0.25 into 63.75, rounded to 64 = 0x40, and 0.75 into 191.25,
  // rounded to 0xBF, with blue in the low byte. The shared exponent case stores 1.0 as mantissa
  // 256 and 0.5 as 128 << 9 under exponent 16, giving 0x80010100. Signed bytes scale by 127, so
  // 0.5 becomes 64 = 0x40, and both -1 and -2 become -127 = 0x81.
  const PackCase cases[] = {
      {"sRGB curve on colour, alpha linear", 29, {0.5f, 0.5f, 0.5f, 0.5f}, false, false, {0x80BCBCBC, 0, 0, 0}},
      {"RGBA8 rounds", 28, {0.5f, 0.5f, 0.5f, 0.5f}, false, false, {0x80808080, 0, 0, 0}},
      {"RGBA8 of an RGB texture keeps alpha opaque", 28, {0.5f, 0.5f, 0.5f, 0.0f}, false, true, {0xFF808080, 0, 0, 0}},
      {"BGRA8 swaps red and blue", 80, {0.25f, 0.5f, 0.75f, 1.0f}, false, false, {0xFF4080BF, 0, 0, 0}},
      {"BGRX8 truncates, alpha byte 0xFF", 81, {0.5f, 0.5f, 0.5f, 0.0f}, false, false, {0xFF7F7F7F, 0, 0, 0}},
      {"half saturates", 54, {1e6f, 0, 0, 0}, false, false, {0x7BFF, 0, 0, 0}},
      {"half saturates negative", 54, {-1e6f, 0, 0, 0}, false, false, {0xFBFF, 0, 0, 0}},
      {"half denormal", 54, {0x1p-15f, 0, 0, 0}, false, false, {0x0200, 0, 0, 0}},
      {"half NaN", 54, {kNaN, 0, 0, 0}, false, false, {0x7E00, 0, 0, 0}},
      {"four halves", 10, {1.0f, -2.0f, 0.5f, 65504.0f}, false, false, {0xC0003C00, 0x7BFF3800, 0, 0}},
      {"two halves", 34, {kInf, -0.0f, 0, 0}, false, false, {0x80007C00, 0, 0, 0}},
      {"R11G11B10 of ones", 26, {1.0f, 1.0f, 1.0f, 0}, false, false, {0x781E03C0, 0, 0, 0}},
      {"R11G11B10 negative is zero", 26, {-1.0f, -0.5f, -kInf, 0}, false, false, {0, 0, 0, 0}},
      {"R11G11B10 NaN, infinity, saturation", 26, {kNaN, kInf, 1e6f, 0}, false, false,
       {0x7C1u | 0x7C0u << 11 | 0x3DFu << 22, 0, 0, 0}},
      {"shared exponent", 67, {1.0f, 0.5f, 0.0f, 0}, false, false, {0x80010100, 0, 0, 0}},
      {"shared exponent saturates", 67, {1e9f, -1.0f, kNaN, 0}, false, false, {0xF80001FF, 0, 0, 0}},
      {"shared exponent rounds up into the next exponent", 67, {0.999999f, 0, 0, 0}, false, false,
       {0x80000100, 0, 0, 0}},
      {"float RGBA clamped", 2, {2.0f, -1.0f, 0.5f, 1.0f}, true, false,
       {0x3F800000, 0, 0x3F000000, 0x3F800000}},
      {"float RGBA unclamped", 2, {2.0f, -1.0f, 0.5f, 1.0f}, false, false,
       {0x40000000, 0xBF800000, 0x3F000000, 0x3F800000}},
      {"float RGB leaves the top word", 6, {1.0f, 2.0f, 3.0f, 4.0f}, false, false,
       {0x3F800000, 0x40000000, 0x40400000, 0}},
      {"R10G10B10A2", 24, {1.0f, 0.0f, 1.0f, 1.0f}, false, false, {0xFFF003FF, 0, 0, 0}},
      {"B10G10R10A2", 88, {1.0f, 0.0f, 0.0f, 0.0f}, false, false, {0x3FF00000, 0, 0, 0}},
      {"B5G6R5", 82, {1.0f, 0.0f, 0.0f, 0}, false, false, {0xF800, 0, 0, 0}},
      {"B5G5R5A1 alpha below a half", 84, {0, 0, 1.0f, 0.4f}, false, false, {0x001F, 0, 0, 0}},
      {"B5G5R5A1 alpha above a half", 84, {0, 0, 1.0f, 0.6f}, false, false, {0x801F, 0, 0, 0}},
      {"B4G4R4A4", 85, {1.0f, 0, 0, 1.0f}, false, false, {0xFF00, 0, 0, 0}},
      {"R16G16 unorm", 35, {0.5f, 1.0f, 0, 0}, false, false, {0xFFFF8000, 0, 0, 0}},
      {"R16G16B16A16 unorm", 11, {1.0f, 0, 0.5f, 0}, false, false, {0x0000FFFF, 0x00008000, 0, 0}},
      {"R8G8 unorm", 49, {1.0f, 0.5f, 0, 0}, false, false, {0x80FF, 0, 0, 0}},
      {"R8 unorm clamped", 61, {2.0f, 0, 0, 0}, true, false, {0xFF, 0, 0, 0}},
      {"R8G8B8A8 snorm", 31, {1.0f, -1.0f, 0.5f, -2.0f}, false, false, {0x8140817F, 0, 0, 0}},
      {"R16G16B16A16 snorm", 13, {-0.5f, 1.0f, 0, kNaN}, false, false, {0x7FFFC000, 0, 0, 0}},
      {"R16G16 snorm", 37, {-1.0f, 0.25f, 0, 0}, false, false, {0x20008001, 0, 0, 0}},
      {"R8G8 snorm", 51, {-0.5f, 0.5f, 0, 0}, false, false, {0x40C0, 0, 0, 0}},
      {"R16 snorm", 58, {3.0f, 0, 0, 0}, false, false, {0x7FFF, 0, 0, 0}},
      {"R8 snorm", 63, {-1.0f, 0, 0, 0}, false, false, {0x81, 0, 0, 0}},
      {"unknown format packs zero", 99, {1.0f, 1.0f, 1.0f, 1.0f}, false, false, {0, 0, 0, 0}},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The output starts as ones, so the packer must itself store zero in the words that a narrow
    // format does not use.
    uint32_t words[4], out[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) words[i] = bitsOf(c.colour[i]);
    __glQ7ExcPackClearValue(c.format, words, c.clamp, c.opaque, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << "word " << i << std::hex << " 0x" << out[i];
  }
}

// Integer formats read the same four input words as integers. The clamp flag is passed as true to
// show that it has no effect on them.
TEST(ClearPacking, IntegerFormatsTakeTheRawWordsEvenWhenClamping) {
  const struct {
    uint32_t format;
    uint32_t out[4];
  } cases[] = {
      {3, {0xFFFFFFFF, 0x12345, 0x80000000, 7}},
      {4, {0xFFFFFFFF, 0x12345, 0x80000000, 7}},
      {12, {0x2345FFFF, 0x00070000, 0, 0}},
      {17, {0xFFFFFFFF, 0x12345, 0, 0}},
      {25, {0xC00D17FF, 0, 0, 0}},  // 10-bit fields, 2 of alpha,
      {30, {0x070045FF, 0, 0, 0}},
      {36, {0x2345FFFF, 0, 0, 0}},
      {42, {0xFFFFFFFF, 0, 0, 0}},
      {50, {0x45FF, 0, 0, 0}},
      {57, {0xFFFF, 0, 0, 0}},
      {62, {0xFF, 0, 0, 0}},
  };
  // Each channel keeps its low bits and does not saturate: 0x12345 becomes 0x2345 in a 16-bit
  // field, 0x345 in a 10-bit field and 0x45 in a byte. For format 25 that gives 0x3FF | 0x345 <<
  // 10 | 3 << 30 = 0xC00D17FF, since 7 cut to two bits is 3.
  const uint32_t words[4] = {0xFFFFFFFF, 0x12345, 0x80000000, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    uint32_t out[4];
    __glQ7ExcPackClearValue(c.format, words, true, false, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << "word " << i << std::hex << " 0x" << out[i];
  }
}

// ---- a bare context with hand-made targets ---------------------------------------

// A render-target view of its own single-sub-resource resource.
struct Target {
  CilResource resource{};
  CilSubresource sub{};
  CilSurfaceMeta meta{};
  HwResourceView view{};
  // The view and the resource hold pointers to members of the same object, so a Target must stay
  // where it was built; a copy would still point into the original.
  Target(uint32_t format, uint32_t width, uint32_t height, bool bindingRecord = false) {
    sub.width = width;
    sub.height = height;
    sub.sliceCount = 1;
    resource.format = format;
    resource.subresources = &sub;
    resource.subresourceCount = 1;
    resource.levelCount = 1;
    // The record is optional because the clears mark a colour target as bound in the device only
    // if its resource has one.
    if (bindingRecord) resource.meta = &meta;
    view.resource = &resource;
    view.format = format;
    view.sliceCount = 1;
  }
};

// The requests the clears hand to the hardware layer.
struct Recorded {
  // Tells which of the two entries was called, as both take the same request type.
  bool depthStencil;
  // The request is stored by value, so the checks do not depend on how long the caller keeps its
  // own.
  CilClearRequest request;
};
std::vector<Recorded> gRecorded;
uint32_t recordColour(HwDevice*, CilClearRequest* r) {
  gRecorded.push_back({false, *r});
  return 0;
}
uint32_t recordDepthStencil(HwDevice*, CilClearRequest* r) {
  gRecorded.push_back({true, *r});
  return 0;
}

// The fixture swaps the table of hardware-layer entries for two recorders. A clear then runs
// through the device layer as usual and ends in gRecorded, in the order in which the requests were
// issued.
class ClearRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_TRUE(gc && hwc);
    __glDeviceSetHwContext(gc->deviceTable, hwc);
    gc->config.depthBits = 24;
    // Stencil bits must be non-zero here, because a stencil clear on a drawable without them
    // issues no request.
    gc->config.stencilBits = 8;
    // Each draw buffer has one byte per channel. Setting all four gives the write mask 15 that the
    // requests are expected to carry.
    for (auto& m : gc->state.colorBuffer.colorMasks) memset(m, 1, 4);
    gc->state.depth.depthWriteMask = 1;
    gc->state.stencil.stencilEffective[0].writeMask = 0xFF;
    // The entry table is a global, so the old value is kept and put back in TearDown. Otherwise
    // later tests in the same process would still reach the recorders.
    saved_ = __glQ7ExcClearEntries;
    __glQ7ExcClearEntries = {recordColour, recordDepthStencil};
    gRecorded.clear();
  }
  void TearDown() override {
    __glQ7ExcClearEntries = saved_;
    free(hwc);
    free(gc);
  }
  void clearColour(float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    memcpy(gc->state.colorBuffer.clearColor, c, sizeof c);
  }
  void scissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The test stays enabled after this helper returns. A case that wants the whole target again
    // has to switch it off itself.
    gc->state.enables.scissorTest = 1;
    const int32_t s[4] = {x, y, w, h};
    memcpy(gc->state.viewport.scissor, s, sizeof s);
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  HwClearEntries saved_{};
};

// The box is given as x, y, width and height, while the expected rectangle is left, top, right and
// bottom, with the last two exclusive.
struct RectCase {
  const char* what;
  bool scissorOn, yInverted;
  int32_t box[4];
  bool nonEmpty, whole;
  int32_t rect[4];
};

// The function returns whether anything is left to clear and reports separately whether the whole
// target is covered. Edges are clamped to the target even when the result is empty: a box at x =
// 120 on a width of 100 gives left = right = 100.
TEST_F(ClearRequests, RectangleFollowsTheScissorBox) {
  // In an inverted window the box counts from the bottom edge: y = 20 with height 40 on 100 rows
  // gives top 100 - 60 = 40 and bottom 100 - 20 = 80. In the last case x + width exceeds INT_MAX,
  // so the sum needs a wider type; a wrapped negative edge would not clamp to 100.
  const RectCase cases[] = {
      {"scissor off", false, false, {0, 0, 0, 0}, true, true, {0, 0, 100, 100}},
      {"box reaching below the origin", true, false, {-10, -10, 20, 20}, true, false, {0, 0, 10, 10}},
      {"box covering the target", true, false, {-5, -5, 200, 200}, true, true, {0, 0, 100, 100}},
      {"box past the far edges", true, false, {90, 80, 50, 50}, true, false, {90, 80, 100, 100}},
      {"box beside the target", true, false, {120, 0, 10, 10}, false, false, {100, 0, 100, 10}},
      {"y-inverted window", true, true, {10, 20, 30, 40}, true, false, {10, 40, 40, 80}},
      {"y-inverted box below the origin", true, true, {0, -10, 100, 20}, true, false, {0, 90, 100, 100}},
      {"sums past the 32-bit range", true, false, {INT_MAX - 5, INT_MAX - 5, 100, 100}, false, false,
       {100, 100, 100, 100}},
  };
  Target t(28, 100, 100);
  GLDrawable* d = static_cast<GLDrawable*>(calloc(1, sizeof(GLDrawable)));
  ASSERT_NE(d, nullptr);
  gc->drawDrawable = d;
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    gc->state.enables.scissorTest = c.scissorOn;
    memcpy(gc->state.viewport.scissor, c.box, sizeof c.box);
    d->windowFlag = c.yInverted ? 1 : 0;
    // Both outputs start with values that no case expects, -1 for the edges and the opposite for
    // the flag, so an output that was never stored fails the check.
    int32_t rect[4] = {-1, -1, -1, -1};
    bool whole = !c.whole;
    EXPECT_EQ(__glQ7ExcComputeClearRect(gc, &t.view, rect, &whole), c.nonEmpty);
    EXPECT_EQ(whole, c.whole);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.rect[i]) << "edge " << i;
  }
  // The drawable is detached before it is freed, so the context keeps no pointer to released
  // memory.
  gc->drawDrawable = nullptr;
  free(d);
}

// Targets 0 and 3 are bound and those between are empty. The requests must follow the bound
// targets while keeping the original slot numbers, packing the same clear colour once for each
// format.
TEST_F(ClearRequests, ColourClearsEveryTargetOrTheOneDrawBuffer) {
  Target a(28, 64, 32, true), b(2, 64, 32);
  hwc->targets.colour[0] = &a.view;
  hwc->targets.colour[3] = &b.view;
  clearColour(0.5f, 2.0f, 0.0f, 1.0f);
  gc->state.colorBuffer.effectiveClampFragment = 1;
  // Channel 1 is bit value 2, so the write mask of draw buffer 3 drops from 15 to 13 while the
  // other buffer keeps all channels.
  gc->state.colorBuffer.colorMasks[3][1] = 0;  // no green on draw buffer 3
  scissor(0, 0, 16, 8);

  EXPECT_EQ(__glQ7ExcClear(gc, GL_COLOR_BUFFER_BIT), 0u);
  ASSERT_EQ(gRecorded.size(), 2u);
  const CilClearRequest& r0 = gRecorded[0].request;
  const CilClearRequest& r3 = gRecorded[1].request;
  EXPECT_FALSE(gRecorded[0].depthStencil);
  EXPECT_EQ(r0.colorView, &a.view);
  EXPECT_EQ(r0.slot, 0u);
  EXPECT_EQ(r0.writeMask, 15u);
  // Red 0.5 rounds to 0x80 in the low byte, green 2.0 is clamped and becomes 0xFF, blue is 0 and
  // alpha is 0xFF.
  EXPECT_EQ(r0.color[0], 0xFF00FF80u);  // green clamped to 1.0
  // The whole-view bit is absent, because the 16 x 8 box covers only part of the 64 x 32 target.
  EXPECT_EQ(r0.clearFlags, kCilClearColour);
  const int32_t rect[4] = {0, 0, 16, 8};
  EXPECT_EQ(memcmp(r0.rect, rect, sizeof rect), 0);
  EXPECT_EQ(r3.colorView, &b.view);
  EXPECT_EQ(r3.slot, 3u);
  EXPECT_EQ(r3.writeMask, 13u);
  EXPECT_EQ(r3.color[1], 0x3F800000u);  // the float target's green, clamped
  EXPECT_EQ(memcmp(r3.rect, rect, sizeof rect), 0);
  // Only the target with a binding record is marked bound.
  EXPECT_EQ(hwc->head.device.boundColourTargets, 1u);

  // glClearBufferfv(GL_COLOR, 3, v): only draw buffer 3, with the caller's
  // values and the whole target.
  gRecorded.clear();
  gc->state.enables.scissorTest = 0;
  // These values differ from the clear colour in the context state, so the check on color[0] also
  // shows which of the two was used.
  const float v[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(__glQ7ExcClearBuffer(gc, GL_COLOR, 3, v), 0u);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].request.colorView, &b.view);
  EXPECT_EQ(gRecorded[0].request.color[0], bitsOf(0.25f));
  EXPECT_EQ(gRecorded[0].request.clearFlags, kCilClearColour | kCilClearWholeView);

  // An empty rectangle issues nothing; neither does a null value.
  gRecorded.clear();
  // The box starts at x = 64, exactly the width of both targets. The right edge is exclusive, so
  // nothing overlaps.
  scissor(64, 0, 8, 8);
  __glQ7ExcClear(gc, GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(__glQ7ExcClearBuffer(gc, GL_COLOR, 0, nullptr), 0u);
  EXPECT_TRUE(gRecorded.empty());
}

// The rectangle has to be computed again for each target. One shared result would either run past
// the small target or leave part of the large one uncleared.
TEST_F(ClearRequests, EachTargetTakesItsOwnRectangle) {
  Target small(28, 16, 8), large(28, 64, 32);
  hwc->targets.colour[0] = &small.view;
  hwc->targets.colour[1] = &large.view;
  scissor(0, 0, 32, 16);  // past the small target, inside the large one
  __glQ7ExcClear(gc, GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 2u);
  // The 32 x 16 box is cut to 16 x 8 on the small target. That is all of it, so it gets the
  // whole-view bit although the scissor test is on.
  const int32_t whole[4] = {0, 0, 16, 8}, part[4] = {0, 0, 32, 16};
  EXPECT_EQ(memcmp(gRecorded[0].request.rect, whole, sizeof whole), 0);
  EXPECT_TRUE(gRecorded[0].request.clearFlags & kCilClearWholeView);
  EXPECT_EQ(memcmp(gRecorded[1].request.rect, part, sizeof part), 0);
  EXPECT_FALSE(gRecorded[1].request.clearFlags & kCilClearWholeView);

  // A target the box misses is skipped; the others are still cleared.
  gRecorded.clear();
  // The box starts at x = 20, beyond the small target's 16 columns but inside the large one's 64.
  scissor(20, 0, 8, 8);
  __glQ7ExcClear(gc, GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].request.colorView, &large.view);
}

// The target's format is 28, RGBA8, at both levels. Only the attached image's internal format
// tells that a texture has no alpha, and then the alpha byte must be written as opaque.
TEST_F(ClearRequests, AnRgbTextureAttachmentClearsWithOpaqueAlpha) {
  // The zeroed context has no allocator, and the name table takes its memory through these
  // imports, so they must be set before the table is created.
  gc->imports.malloc = [](void*, size_t n) { return malloc(n); };
  gc->imports.calloc = [](void*, size_t n, size_t size) { return calloc(n, size); };
  gc->imports.realloc = [](void*, void* p, size_t n) { return realloc(p, n); };
  gc->imports.free = [](void*, void* p) { free(p); };
  GLNameTable* names = __glNewNameTableOfKind(gc, kGLNamesTextures, nullptr);
  ASSERT_NE(names, nullptr);
  gc->textures.textureNames = names;
  GLTextureImage images[2] = {};
  images[0].internalFormat = GL_RGB8;
  images[1].internalFormat = GL_RGBA8;
  GLTextureImage* faces[1] = {images};
  auto* texture = static_cast<GLTextureObject*>(calloc(1, sizeof(GLTextureObject)));
  ASSERT_NE(texture, nullptr);
  texture->name = 5;
  texture->images = faces;
  texture->allocatedFaces = 1;
  texture->allocatedLevels = 2;
  ASSERT_TRUE(__glStoreObject(gc, names, 5, texture));
  GLFramebufferObject fbo{};
  fbo.name = 1;
  // Draw buffer 0 is routed to attachment 2, so the image has to be found through the draw buffer
  // list and not by using the target's index as the attachment number.
  fbo.drawBuffers[0] = GL_COLOR_ATTACHMENT2;
  fbo.drawBufferCount = 1;
  // The attachment holds only the name 5. The texture object is reached through the name table,
  // which is why it was stored there first.
  fbo.attachments[2] = {GL_TEXTURE, 5, 0, 0, 0, 0};
  gc->drawFramebuffer = &fbo;
  Target t(28, 8, 8);
  hwc->targets.colour[0] = &t.view;
  clearColour(1.0f, 0.0f, 0.0f, 0.0f);
  for (int32_t level : {0, 1}) {
    SCOPED_TRACE(level);
    gRecorded.clear();
    fbo.attachments[2].level = level;
    __glQ7ExcClear(gc, GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(gRecorded.size(), 1u);
    // Level 0 is GL_RGB8, so the clear alpha of 0 becomes 0xFF. Level 1 is GL_RGBA8 and keeps the
    // 0, so the attached level matters as well as the texture.
    EXPECT_EQ(gRecorded[0].request.color[0], level == 0 ? 0xFF0000FFu : 0x000000FFu);
  }
  gc->drawFramebuffer = nullptr;
  gc->textures.textureNames = nullptr;
  __glFreeNameTable(gc, names);
  free(texture);
}

// The steps share one context and build on each other. State that a step changes, such as the
// write masks, stays in force until a later step sets it again.
TEST_F(ClearRequests, DepthAndStencilRequests) {
  Target depth(45, 32, 32, true);
  hwc->targets.depth = &depth.view;
  hwc->targets.depthStencilShared = 1;
  gc->state.depth.clearDepth = 0.25f;
  gc->state.stencil.stencilClear = 0x5A;
  // The mask travels in the request next to the stencil value and is not applied to it in advance.
  gc->state.stencil.stencilEffective[0].writeMask = 0x0F;

  // glClearBufferfi: depth, then stencil on the shared surface's depth view.
  EXPECT_EQ(__glQ7ExcClearBufferfi(gc, GL_DEPTH_STENCIL, 0, 7, 0.75f), 0u);
  ASSERT_EQ(gRecorded.size(), 2u);
  const CilClearRequest& d = gRecorded[0].request;
  const CilClearRequest& s = gRecorded[1].request;
  EXPECT_TRUE(gRecorded[0].depthStencil && gRecorded[1].depthStencil);
  EXPECT_EQ(d.dsView, &depth.view);
  EXPECT_EQ(d.clearFlags, kCilClearDepth | kCilClearWholeView);
  // The state holds 0.25, so 0.75 shows that the value came from the call. The plain clear further
  // down takes the values from the state.
  EXPECT_EQ(d.depth, 0.75f);
  EXPECT_EQ(s.dsView, &depth.view);
  EXPECT_EQ(s.clearFlags, kCilClearStencil | kCilClearWholeView);
  EXPECT_EQ(s.stencil, 7u);
  EXPECT_EQ(s.stencilMask, 0x0Fu);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0x06u);

  // Write masks off: the requests still go, without their clear bits, and
  // mark nothing bound.
  gRecorded.clear();
  // The marks add up over clears, so they are reset here to show that masked clears set none.
  hwc->head.device.boundDepthStencilTargets = 0;
  gc->state.depth.depthWriteMask = 0;
  gc->state.stencil.stencilEffective[0].writeMask = 0;
  __glQ7ExcClear(gc, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 2u);
  EXPECT_EQ(gRecorded[0].request.clearFlags, kCilClearWholeView);
  EXPECT_EQ(gRecorded[0].request.depth, 0.25f);
  EXPECT_EQ(gRecorded[1].request.clearFlags, kCilClearWholeView);
  EXPECT_EQ(gRecorded[1].request.stencil, 0x5Au);
  EXPECT_EQ(hwc->head.device.boundDepthStencilTargets, 0u);

  // glClearBuffer for each; a drawable without stencil bits has no stencil
  // clear; a separate stencil view is used when the surfaces are not shared.
  gRecorded.clear();
  const float one = 1.0f;
  const int32_t three = 3;
  // The value pointer is read according to the buffer: a float for depth and an integer for
  // stencil. Reading the bits of 1.0f as an integer would give 0x3F800000.
  __glQ7ExcClearBuffer(gc, GL_DEPTH, 0, &one);
  __glQ7ExcClearBuffer(gc, GL_STENCIL, 0, &three);
  __glQ7ExcClearBuffer(gc, GL_DEPTH_STENCIL, 0, &one);  // not a buffer of this slot
  ASSERT_EQ(gRecorded.size(), 2u);
  EXPECT_EQ(gRecorded[0].request.depth, 1.0f);
  EXPECT_EQ(gRecorded[1].request.stencil, 3u);

  gRecorded.clear();
  Target stencil(89, 32, 32);
  // With the surfaces no longer shared, the stencil clear must go to the stencil view, although a
  // depth view is still bound.
  hwc->targets.depthStencilShared = 0;
  hwc->targets.stencil = &stencil.view;
  __glQ7ExcClear(gc, GL_STENCIL_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].request.dsView, &stencil.view);
  gc->config.stencilBits = 0;
  __glQ7ExcClear(gc, GL_STENCIL_BUFFER_BIT);
  // The count stays at 1 because the list was not cleared between the two calls; the second one
  // added nothing.
  EXPECT_EQ(gRecorded.size(), 1u);
}

// The masked clear has to come first. It must leave the companion's state alone, and once the
// second clear has dropped bit 0x10 an unwanted change could no longer be seen.
TEST_F(ClearRequests, DepthClearMakesTheCompanionCompressionUsable) {
  Target depth(45, 32, 32);
  CilSubresource companionSub{};
  companionSub.stateBits = 0x10 | kCilSubCompressed;
  CilResource companion{};
  companion.subresources = &companionSub;
  companion.subresourceCount = 1;
  companion.levelCount = 1;
  CilResourcePair pair{};
  pair.first = &companion;
  // The companion is reached from the depth resource through this pair's first member, and the
  // state that changes belongs to the companion's sub-resource, not to the depth surface's own.
  depth.resource.depthStencilBlock = &pair;
  hwc->targets.depth = &depth.view;
  gc->state.depth.depthWriteMask = 0;
  __glQ7ExcClear(gc, GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(companionSub.stateBits, 0x10 | kCilSubCompressed) << "nothing was cleared";
  gc->state.depth.depthWriteMask = 1;
  __glQ7ExcClear(gc, GL_DEPTH_BUFFER_BIT);
  // Only bit 0x10 goes away. The compressed bit stays set, so the companion can be used from here
  // on.
  EXPECT_EQ(companionSub.stateBits, kCilSubCompressed);
}

// What a region buffer's surface pointer names, as far as the target view.
struct RegionHolderHead {
  uint32_t kind;
  void* record;
  // The member order matters: the clear reads this record through the surface pointer using its
  // own layout, so the view must sit at the same offset, after the kind and one pointer.
  HwResourceView* target;
};

// The accumulation target does not come from hwc->targets. It is found through the drawable's
// buffer set, whose width and height also bound the clear.
TEST_F(ClearRequests, AccumulationBufferClear) {
  GLDrawableBuffers* set = static_cast<GLDrawableBuffers*>(calloc(1, sizeof(GLDrawableBuffers)));
  ASSERT_NE(set, nullptr);
  gc->drawBuffer = set;
  Target accum(10, 40, 30);
  RegionHolderHead holder{10, nullptr, &accum.view};
  set->accum.surface = &holder;
  set->accum.width = 40;
  set->accum.height = 30;
  const float c[4] = {1.0f, -2.0f, 0.5f, 0.0f};
  memcpy(gc->state.accum.clearAccum, c, sizeof c);

  __glQ7ExcClear(gc, GL_ACCUM_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 1u);
  const CilClearRequest& r = gRecorded[0].request;
  EXPECT_EQ(r.colorView, &accum.view);
  EXPECT_EQ(r.writeMask, 15u);
  EXPECT_EQ(r.clearFlags, kCilClearColour | kCilClearWholeView);
  // As halves 1.0 is 0x3C00 and -2.0 is 0xC000, with the first channel in the low half of the
  // word. The second word holds 0.5 = 0x3800 and 0.
  EXPECT_EQ(r.color[0], 0xC0003C00u);  // halves of 1.0 and -2.0: never clamped
  EXPECT_EQ(r.color[1], 0x00003800u);
  const int32_t whole[4] = {0, 0, 40, 30};
  EXPECT_EQ(memcmp(r.rect, whole, sizeof whole), 0);

  // The scissor box counts from the bottom: y = 5 of height 10 is rows
  // 15-25 from the top.
  gRecorded.clear();
  // On the 40 x 30 buffer the x range -4 to 6 is cut to 0 to 6. The rows follow from 30 - (5 + 10)
  // = 15 and 30 - 5 = 25.
  scissor(-4, 5, 10, 10);
  __glQ7ExcClear(gc, GL_ACCUM_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].request.clearFlags, kCilClearColour);
  const int32_t cut[4] = {0, 15, 6, 25};
  EXPECT_EQ(memcmp(gRecorded[0].request.rect, cut, sizeof cut), 0);

  // Another format packs zero; a buffer of no size clears nothing.
  gRecorded.clear();
  gc->state.enables.scissorTest = 0;
  // The clear value is still non-zero, so the zero word comes from the format not being handled.
  // The request is sent all the same.
  accum.resource.format = 28;
  __glQ7ExcClear(gc, GL_ACCUM_BUFFER_BIT);
  ASSERT_EQ(gRecorded.size(), 1u);
  EXPECT_EQ(gRecorded[0].request.color[0], 0u);
  set->accum.height = 0;
  __glQ7ExcClear(gc, GL_ACCUM_BUFFER_BIT);
  // The list still holds the request of the previous clear; the buffer of height 0 added none.
  EXPECT_EQ(gRecorded.size(), 1u);
  gc->drawBuffer = nullptr;
  free(set);
}

}  // namespace
