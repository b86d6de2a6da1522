// The span pipeline: the stage lists the enables build, the clip, stipple,
// alpha, stencil and depth stages with their order, the drivers (GL_NEVER,
// front and back, spans longer than the working arrays), and the line,
// point, triangle, depth and primitive choosers.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "softrender/sw_feedback.h"
#include "softrender/sw_point.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "sw_fixture.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;

// A context whose buffers are attached, validated after `setup` changed the
// GL state, and mapped; spans are placed on its buffers.
class Spans {
 public:
  // The layout is fixed at construction; nothing is attached or mapped until `begin`.
  explicit Spans(const Layout& l = Layout{}) : f(l) {}
  template <class Setup>
  void begin(Setup&& setup) {
    ASSERT_TRUE(f.attach());
    setup(f.gc()->state);
    f.validateAll();
    f.mapDraw();
    // Depth and stencil are mapped apart from the colour buffers, and the destructor unmaps in the
    // reverse order.
    __glSwMapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
  }
  void begin() {
    begin([](GLCoreState&) {});
  }
  ~Spans() {
    __glSwUnmapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
    f.unmapDraw();
  }
  // Fills in the one span held by the raster state, so a second call overwrites the first and the
  // returned reference sees it. Colours are on a 0 to 255 scale and do not change along the span
  // until a test sets a step. Depth, its steps, the mask and `rejected` keep their old values, so
  // tests that depend on them set them.
  SwSpan& span(int32_t x, int32_t y, int32_t n, float r = 0, float g = 0, float b = 0,
               float a = 255) {
    SwSpan& sp = f.rs()->span;
    sp.x = x, sp.y = y, sp.length = n;
    sp.color[0][0] = r, sp.color[0][1] = g, sp.color[0][2] = b, sp.color[0][3] = a;
    for (float& c : sp.colorStep[0]) c = 0.0f;
    sp.colorBuffer = nullptr;
    // The stages walk raw addresses, so the span has to point at its first pixel: row times pitch
    // plus column times pixel size, with the buffer's offsets added. The 64-bit products keep a
    // large row offset from overflowing. Without a mapped buffer the address is null.
    SwDepthBuffer* d = f.set()->depth;
    sp.depthAddress = d && d->data ? d->data + int64_t(y + d->yOffset) * d->pitchBytes +
                                         int64_t(x + d->xOffset) * d->bytesPerPixel
                                   : nullptr;
    SwStencilBuffer* s = f.set()->stencil;
    sp.stencilAddress = s && s->data ? s->data + int64_t(y + s->yOffset) * s->pitchBytes +
                                           int64_t(x + s->xOffset) * s->bytesPerPixel
                                     : nullptr;
    return sp;
  }
  // Goes through the driver that validation chose, so a run tests the choice as well as the
  // stages.
  void run() { f.rs()->spanFunction(f.gc()); }
  uint32_t red(int x, int y) { return (f.pixel32(f.back(), x, y) >> 16) & 0xFF; }
  uint32_t alpha(int x, int y) { return f.pixel32(f.back(), x, y) >> 24; }
  // Returned by reference so that tests can seed a stencil value as well as read one; a pixel
  // takes one byte.
  uint8_t& stencil(int x, int y) {
    swtest::Surface& s = f.surface(&f.records()->stencil);
    return s.bytes[size_t(y) * s.pitch + size_t(x)];
  }
  // Pixels are four bytes here and only the low 24 bits are depth, so the upper byte is masked
  // off. Copying the bytes avoids reading a 32-bit word through a byte pointer.
  uint32_t depth(int x, int y) {
    swtest::Surface& s = f.surface(&f.records()->depth);
    uint32_t w;
    memcpy(&w, s.bytes.data() + size_t(y) * s.pitch + 4 * size_t(x), 4);
    return w & 0xFFFFFF;
  }
  // Sets all bytes alike: 0xFF makes each depth 0xFFFFFF, the farthest value.
  void fillDepth(uint8_t v) {
    swtest::Surface& s = f.surface(&f.records()->depth);
    memset(s.bytes.data(), v, s.bytes.size());
  }
  SwFixture f;
};

// A copy as a vector lets a single comparison check both the length and the order of a stage list.
std::vector<SwSpanStageFn> listOf(const SwSpanStageFn* l, int32_t n) {
  return std::vector<SwSpanStageFn>(l, l + n);
}

// The two lists run in parallel: the entry at one position of the second is the masked form of the
// stage at the same position of the first. Clipping is always the first stage when present, so no
// mask can exist before it and its masked entry is null. Without the alpha test, stencil and depth
// come before shading; with it they come after, because the alpha test needs the shaded colour and
// must be able to stop a pixel before a buffer changes.
TEST(SwSpanStages, ListsFollowTheEnablesInOrder) {
  using V = std::vector<SwSpanStageFn>;
  struct Case {
    const char* name;
    bool alpha, stencil, depth, smoothShade, stipple, scissor;
    V first, masked;
  } cases[] = {
      {"flat", false, false, false, false, false, false,
       V{__glSwShadeSpanFlat, __glSwWriteSpanStage}, V{__glSwShadeSpanFlat, __glSwWriteMaskedSpanStage}},
      {"clip and stipple", false, false, false, true, true, true,
       V{__glSwClipSpan, __glSwStippleSpan, __glSwShadeSpanSmooth, __glSwWriteSpanStage},
       V{nullptr, __glSwStippleSpanMasked, __glSwShadeSpanSmooth, __glSwWriteMaskedSpanStage}},
      {"stencil and depth before shading", false, true, true, false, false, false,
       V{__glSwStencilTestSpan, __glSwStencilDepthTestSpan, __glSwShadeSpanFlat, __glSwWriteSpanStage},
       V{__glSwStencilTestSpanMasked, __glSwStencilDepthTestSpanMasked, __glSwShadeSpanFlat,
         __glSwWriteMaskedSpanStage}},
      {"stencil without depth", false, true, false, false, false, false,
       V{__glSwStencilTestSpan, __glSwStencilPassSpan, __glSwShadeSpanFlat, __glSwWriteSpanStage},
       V{__glSwStencilTestSpanMasked, __glSwStencilPassSpanMasked, __glSwShadeSpanFlat,
         __glSwWriteMaskedSpanStage}},
      {"alpha before the buffer tests", true, false, true, false, false, false,
       V{__glSwShadeSpanFlat, __glSwAlphaTestSpan, __glSwDepthTestSpan, __glSwWriteSpanStage},
       V{__glSwShadeSpanFlat, __glSwAlphaTestSpanMasked, __glSwDepthTestSpanMasked,
         __glSwWriteMaskedSpanStage}},
  };
  for (const Case& c : cases) {
    Spans s;
    s.begin([&](GLCoreState& st) {
      st.enables.alphaTest = c.alpha;
      st.enables.stencilTest = c.stencil;
      st.enables.depthTest = c.depth;
      st.lighting.shadeModel = c.smoothShade ? GL_SMOOTH : GL_FLAT;
      st.enables.polygonStipple = c.stipple;
      st.enables.scissorTest = c.scissor;
      st.viewport.scissor[2] = st.viewport.scissor[3] = 4;
    });
    SwRasterStateRecord* rs = s.f.rs();
    EXPECT_EQ(listOf(rs->firstStages, rs->stageCount), c.first) << c.name;
    EXPECT_EQ(listOf(rs->maskedStages, rs->stageCount), c.masked) << c.name;
    // With one colour buffer there is no part of the list to repeat, so the colour pass starts at
    // the end.
    EXPECT_EQ(rs->colorPassStart, rs->stageCount) << c.name;
    EXPECT_EQ(rs->spanFunction, &__glSwRunSpan) << c.name;
  }
  // Texturing and the separate secondary colour follow the shading.
  Spans s;
  s.begin();
  SwRasterStateRecord* rs = s.f.rs();
  // The bits are set by hand after validation, so the lists have to be chosen again to take them
  // in.
  rs->enables |= kSwEnableTexture | kSwEnableSeparateSpecular;
  __glSwChooseSpanStages(s.f.gc());
  EXPECT_EQ(listOf(rs->firstStages, rs->stageCount),
            (V{__glSwShadeSpanSmooth, __glSwTextureSpan, __glSwAddSpecularSpan, __glSwWriteSpanStage}));
  EXPECT_EQ(rs->maskedStages[1], &__glSwTextureSpanMasked);
}

// Mask bit k stands for pixel x + k, and the span's start never moves. A span over the right edge
// is simply cut short: 10 to 14 becomes two pixels. One over the left edge keeps its length and
// masks its head: starting at 2, bits 2 to 4 (0x1C) are columns 4 to 6 (0x70). From 1 to 14 both
// happen: the length drops to 11 and bits 3 to 10 remain, columns 4 to 11.
TEST(SwSpanClip, LeftOfAcrossAndInsideTheClipRectangle) {
  struct Case {
    int32_t x, length;
    uint8_t result, rejected;
    int32_t lengthAfter;
    uint32_t mask;  // word 0 when a mask is written
    uint32_t drawn;  // bit i: column i written
  } cases[] = {
      {0, 3, 1, 1, 3, 0, 0},                  // wholly left of [4, 12)
      {12, 3, 1, 1, 3, 0, 0},                 // wholly right
      {5, 4, 0, 0, 4, 0, 0x1E0},              // inside: no mask
      {10, 5, 0, 0, 2, 0, 0xC00},             // across the right edge: shortened, no mask
      {2, 5, 1, 0, 5, 0x1C, 0x70},            // across the left edge: a mask
      {1, 14, 1, 0, 11, 0x7F8, 0xFF0},        // across both
  };
  for (const Case& c : cases) {
    Spans s(Layout{16, 4});
    s.begin([](GLCoreState& st) {
      st.enables.scissorTest = 1;
      int32_t* b = st.viewport.scissor;
      b[0] = 4, b[1] = 0, b[2] = 8, b[3] = 4;
    });
    ASSERT_EQ(s.f.gc()->state.viewport.clipRect[0], 4);
    ASSERT_EQ(s.f.gc()->state.viewport.clipRect[2], 12);
    SwSpan& sp = s.span(c.x, 1, c.length, 200);
    // Prefilled with other bits, so an expected mask that was never written cannot pass by chance.
    sp.mask[0] = 0xDEADBEEF;
    sp.rejected = 0;
    EXPECT_EQ(__glSwClipSpan(s.f.gc()), c.result) << c.x;
    EXPECT_EQ(sp.rejected, c.rejected) << c.x;
    EXPECT_EQ(sp.length, c.lengthAfter) << c.x;
    if (c.mask) {
      EXPECT_EQ(sp.mask[0], c.mask) << c.x;
    }
    // The direct call above may have shortened the span, so it is laid out afresh before the whole
    // pipeline runs.
    s.span(c.x, 1, c.length, 200);
    s.run();
    uint32_t drawn = 0;
    for (int x = 0; x < 16; ++x)
      if (s.red(x, 1) == 200) drawn |= 1u << x;
    EXPECT_EQ(drawn, c.drawn) << c.x;
  }
}

// A pattern row takes four bytes, so byte 4 begins row 1, and 0xA0 is 1010 0000: columns 0 and 2.
// Buffer row 6 of an inverted 8-row window is window row 7 - 6 = 1 and gets that pattern. Buffer
// row 2 is window row 5, whose pattern is zero, and the whole span is rejected.
TEST(SwSpanStipple, ARowWhosePatternIsZeroRejectsTheSpan) {
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.polygonStipple = 1;
    memset(st.polygon.polygonStipplePattern, 0, sizeof(st.polygon.polygonStipplePattern));
    // Window row 1 (buffer row 6 of the 8-row inverted window): columns 0 and 2.
    st.polygon.polygonStipplePattern[4] = 0xA0;  // the first column in the high bit
  });
  SwSpan& sp = s.span(0, 2, 4, 200);
  sp.rejected = 0;
  EXPECT_EQ(__glSwStippleSpan(s.f.gc()), 1);
  EXPECT_EQ(sp.rejected, 1);
  s.span(0, 6, 4, 200);
  s.run();
  EXPECT_EQ(s.red(0, 6), 200u);
  EXPECT_EQ(s.red(1, 6), 0u);
  EXPECT_EQ(s.red(2, 6), 200u);
  EXPECT_EQ(s.red(0, 2), 0u);
}

// Even columns hold stencil 1 and match the reference; odd ones hold 0 and fail. A failing pixel
// is inverted from 0 to 255 and must keep its depth of 0xFFFFFF and its colour. A passing one
// stores its depth, 0x1000 >> 8 = 0x10.
TEST(SwSpanTests, WithAlphaTestOffAStencilFailureIsNeitherDepthTestedNorWritten) {
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.stencilTest = st.enables.depthTest = 1;
    GLStencilFace& f = st.stencil.stencilEffective[0];
    f.func = GL_EQUAL, f.ref = 1, f.failOp = GL_INVERT, f.depthPassOp = GL_REPLACE;
  });
  s.fillDepth(0xFF);
  for (int x = 0; x < 4; ++x) s.stencil(x, 3) = uint8_t(x & 1 ? 0 : 1);
  SwSpan& sp = s.span(0, 3, 4, 200);
  sp.z = 0x1000;
  sp.zStep = 0;
  sp.zStep32 = 0;
  s.run();
  for (int x = 0; x < 4; ++x) {
    const bool pass = !(x & 1);
    EXPECT_EQ(s.red(x, 3), pass ? 200u : 0u) << x;
    EXPECT_EQ(s.stencil(x, 3), pass ? 1 : 255) << x;
    EXPECT_EQ(s.depth(x, 3), pass ? 0x10u : 0xFFFFFFu) << x;
  }
}

// The reference of 0.5 is 127.5 on the span's scale, so alphas 0 and 80 fail while 160 and 240
// pass. The stencil function passes everything and writes 9, so a stencil still at 0 in the first
// two columns proves that the alpha test ran before it.
TEST(SwSpanTests, WithAlphaTestOnTheAlphaTestComesFirstAndKeepsBuffersUntouched) {
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.alphaTest = st.enables.stencilTest = st.enables.depthTest = 1;
    st.colorBuffer.alphaFunc = GL_GREATER;
    st.colorBuffer.alphaRef = 0.5f;
    GLStencilFace& f = st.stencil.stencilEffective[0];
    f.func = GL_ALWAYS, f.ref = 9, f.depthPassOp = GL_REPLACE;
  });
  s.fillDepth(0xFF);
  SwSpan& sp = s.span(0, 2, 4, 200, 0, 0, 0);
  sp.colorStep[0][3] = 80.0f;  // alpha 0, 80, 160, 240
  sp.z = 0x2000;
  sp.zStep = sp.zStep32 = 0;
  s.run();
  for (int x = 0; x < 4; ++x) {
    const bool pass = x >= 2;
    EXPECT_EQ(s.red(x, 2), pass ? 200u : 0u) << x;
    EXPECT_EQ(s.stencil(x, 2), pass ? 9 : 0) << x;
    EXPECT_EQ(s.depth(x, 2), pass ? 0x20u : 0xFFFFFFu) << x;
  }
}

// Without stencil, GL_NEVER can have no effect at all, so the chooser installs a driver that skips
// the span. With stencil on, the same function must still run the stages, because each pixel's
// depth failure updates the stencil, here to 7.
TEST(SwSpanTests, DepthNeverDrawsNothingAndWithStencilGivesTheDepthFailOperation) {
  {
    Spans s;
    s.begin([](GLCoreState& st) {
      st.enables.depthTest = 1;
      st.depth.depthFunc = GL_NEVER;
    });
    EXPECT_EQ(s.f.rs()->spanFunction, &__glSwSkipSpan);
    s.span(0, 0, 8, 200);
    s.run();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.red(x, 0), 0u);
  }
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.depthTest = st.enables.stencilTest = 1;
    st.depth.depthFunc = GL_NEVER;
    GLStencilFace& f = st.stencil.stencilEffective[0];
    f.func = GL_ALWAYS, f.ref = 7, f.depthFailOp = GL_REPLACE;
  });
  EXPECT_EQ(s.f.rs()->spanFunction, &__glSwRunSpan);
  s.span(0, 0, 8, 200);
  s.run();
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(s.red(x, 0), 0u);
    EXPECT_EQ(s.stencil(x, 0), 7) << x;
  }
}

// Within a group of 32 pixels the stored depth grows by the whole part of the step only; each new
// group starts again from the full-precision value. With a step of 1.5, pixel 31 gets 256 + 31 =
// 287 where exact stepping would give 302.5, and pixel 32 jumps to 0x13000 >> 8 = 304. Seventy
// pixels reach into a third group.
TEST(SwSpanTests, DepthIsDerivedAgainEvery32Pixels) {
  Spans s(Layout{80, 2});
  s.begin([](GLCoreState& st) {
    st.enables.depthTest = 1;
    st.depth.depthFunc = GL_ALWAYS;
  });
  SwSpan& sp = s.span(0, 1, 70, 1);
  sp.z = 0x10000;
  sp.zStep = 0x180;  // 1.5 depth units per pixel after the shift of 8
  // The step for 32 pixels has to match the single one: 0x180 << 5 = 0x3000.
  sp.zStep32 = sp.zStep << 5;
  s.run();
  for (int x : {0, 1, 31, 32, 33, 64, 69}) {
    const uint32_t group = (0x10000u + uint32_t(x / 32) * 0x3000u) >> 8;
    EXPECT_EQ(s.depth(x, 1), group + uint32_t(x % 32) * 1u) << x;
  }
}

// Blending adds the source to what each buffer holds. If the first buffer's blended result were
// passed on to the second, their pixels would differ, so the comparison shows that both start from
// the same shaded colours.
TEST(SwSpanDrivers, FrontAndBackWriteTheSameColours) {
  Spans s;
  s.begin([](GLCoreState& st) {
    st.colorBuffer.drawBuffers[0] = GL_FRONT_AND_BACK;
    st.enables.blend[0] = 1;
    st.colorBuffer.blendSrcRGB = st.colorBuffer.blendSrcAlpha = GL_ONE;
    st.colorBuffer.blendDstRGB = st.colorBuffer.blendDstAlpha = GL_ONE;
  });
  SwRasterStateRecord* rs = s.f.rs();
  EXPECT_EQ(rs->spanFunction, &__glSwRunSpanFrontAndBack);
  // Only the last stage, the write, is repeated for each buffer; shading and the tests before it
  // run once.
  EXPECT_EQ(rs->colorPassStart, rs->stageCount - 1);
  SwSpan& sp = s.span(1, 4, 6, 10, 20, 30, 255);
  sp.colorStep[0][0] = 25.0f;
  s.run();
  swtest::Surface& front = s.f.secondFront();
  for (int x = 1; x < 7; ++x) {
    EXPECT_EQ(s.red(x, 4), uint32_t(10 + 25 * (x - 1))) << x;
    EXPECT_EQ(s.f.pixel32(front, x, 4), s.f.pixel32(s.f.back(), x, 4)) << x;
  }
}

// The pieces must join without a seam: colour and depth at the start of each one have to continue
// from where the previous one ended. Depth rises by exactly one unit per pixel and so equals the
// column, and red reaches 2999 * 0.08 = 239.9, below the limit of 255.
TEST(SwSpanDrivers, ASpanLongerThanTheArraysRunsInPiecesWithItsInterpolants) {
  Spans s(Layout{3000, 2});
  s.begin([](GLCoreState& st) {
    st.enables.depthTest = 1;
    st.depth.depthFunc = GL_ALWAYS;
  });
  SwSpan& sp = s.span(0, 1, 3000, 0, 0, 0, 255);
  sp.colorStep[0][0] = 0.08f;
  sp.z = 0;
  sp.zStep = 0x100;
  sp.zStep32 = sp.zStep << 5;
  s.run();
  // Running in pieces must leave the caller's length as it was.
  EXPECT_EQ(sp.length, 3000);
  for (int x : {0, 1000, 2047, 2048, 2100, 2999}) {
    EXPECT_NEAR(double(s.red(x, 1)), x * 0.08, 1.0) << x;
    EXPECT_EQ(s.depth(x, 1), uint32_t(x)) << x;
  }
}

TEST(SwSpanStages, TheSecondaryColourIsAddedAndClampedPerChannel) {
  Spans s;
  s.begin();
  SwRasterStateRecord* rs = s.f.rs();
  rs->enables |= kSwEnableSeparateSpecular;
  SwSpan& sp = s.span(0, 0, 2, 200, 10, 0, 100);
  for (int k = 0; k < 4; ++k) sp.color[1][k] = 100.0f;
  // Shading comes first because it fills the per-pixel colours that the next stage adds to.
  __glSwShadeSpanFlat(s.f.gc());
  __glSwAddSpecularSpan(s.f.gc());
  // Red is 200 + 100, clamped to 255, and green is 10 + 100. Alpha stays at 100 although the
  // secondary colour has an alpha of 100 too. The check reads the second pixel, whose four floats
  // start at index 4.
  const float want[4] = {255, 110, 100, 100};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(sp.colors[4 + k], want[k]) << k;
}

// The three counts mark positions in a single list of line stages, and the pixel store is always
// the last of the `lineWithStore` ones. The dedicated three-stage driver is expected only when all
// three counts are 3: a wide, stippled line also totals three, but just one of its stages is
// leading, so it takes the general driver. Writing to front and back leaves the store outside the
// first two counts.
TEST(SwLineStages, CountsAndDriverFollowTheEnables) {
  struct Case {
    const char* name;
    bool scissor, depth, stipple, both;
    int32_t width;
    int32_t n1, n2, n3;
    SwSpanDriverFn driver;
  } cases[] = {
      {"plain", false, false, false, false, 1, 2, 2, 2, __glSwRunLineStages},
      {"clipped", true, false, false, false, 1, 3, 3, 3, __glSwRunThreeLineStages},
      {"clipped and depth", true, true, false, false, 1, 4, 4, 4, __glSwRunLineStages},
      {"wide and stippled", false, false, true, false, 3, 1, 3, 3, __glSwRunLineStages},
      {"front and back", false, false, false, true, 1, 1, 1, 2, __glSwRunLineStages},
  };
  for (const Case& c : cases) {
    Spans s;
    s.begin([&](GLCoreState& st) {
      st.enables.scissorTest = c.scissor;
      st.viewport.scissor[2] = st.viewport.scissor[3] = 4;
      st.enables.depthTest = c.depth;
      st.enables.lineStipple = c.stipple;
      st.line.lineWidthInt = c.width;
      st.lighting.shadeModel = GL_FLAT;
      if (c.both) st.colorBuffer.drawBuffers[0] = GL_FRONT_AND_BACK;
    });
    SwRasterStateRecord* rs = s.f.rs();
    EXPECT_EQ(rs->lineLeading, c.n1) << c.name;
    EXPECT_EQ(rs->lineBeforeStore, c.n2) << c.name;
    EXPECT_EQ(rs->lineWithStore, c.n3) << c.name;
    EXPECT_EQ(rs->lineDriver, c.driver) << c.name;
    EXPECT_EQ(rs->lineFunction, &__glSwDrawLine) << c.name;
    EXPECT_EQ(rs->lineFirst[c.n3 - 1], &__glSwLineStorePixels) << c.name;
  }
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.depthTest = 1;
    st.depth.depthFunc = GL_NEVER;
    st.enables.fog = 1;
  });
  EXPECT_EQ(s.f.rs()->lineDriver, &__glSwSkipSpan);
  // Dropping the depth bit lifts the GL_NEVER skip, which would otherwise hide the choice made for
  // fog.
  s.f.rs()->enables &= ~kSwEnableDepth;
  __glSwChooseLineStages(s.f.gc());
  // Fog does not replace the line function but wraps it: the fog version is installed and the
  // ordinary one is kept in `wrappedLine` for it. Feedback mode overrides both.
  EXPECT_EQ(s.f.rs()->lineFunction, &__glSwFogSmoothLine);
  EXPECT_EQ(s.f.rs()->wrappedLine, &__glSwDrawLine);
  s.f.gc()->renderMode = GL_FEEDBACK;
  __glSwChooseLineStages(s.f.gc());
  EXPECT_EQ(s.f.rs()->lineFunction, &__glSwFeedbackLine);
}

// Antialiasing wins over everything else, then width: at size 1.5 a textured point uses the wide
// function, and the textured one serves only size 1.
TEST(SwChoosers, PointFunction) {
  struct Case {
    uint32_t mode;
    bool smooth;
    float size;
    bool texture;
    SwPointFn fn;
  } cases[] = {
      {GL_RENDER, false, 1.0f, false, __glSwDrawPoint},
      {GL_RENDER, false, 1.0f, true, __glSwDrawTexturedPoint},
      {GL_RENDER, false, 1.5f, true, __glSwDrawWidePoint},
      {GL_RENDER, true, 1.0f, true, __glSwDrawSmoothPoint},
  };
  for (const Case& c : cases) {
    Spans s;
    s.begin([&](GLCoreState& st) {
      st.enables.pointSmooth = c.smooth;
      st.point.pointSize = c.size;
    });
    // Texturing is switched on through the derived bit after validation, hence the second call to
    // the chooser.
    if (c.texture) s.f.rs()->enables |= kSwEnableTexture;
    __glSwChoosePointFunction(s.f.gc());
    EXPECT_EQ(s.f.rs()->pointFunction, c.fn) << c.size;
  }
  Spans s;
  s.begin();
  s.f.gc()->renderMode = GL_FEEDBACK;
  __glSwChoosePointFunction(s.f.gc());
  // For feedback the test requires only that some other, non-null function was picked.
  EXPECT_NE(s.f.rs()->pointFunction, &__glSwDrawPoint);
  EXPECT_NE(s.f.rs()->pointFunction, nullptr);
}

// `faceForArea` turns the sign of a triangle's area into a face, 0 for front and 1 for back; entry
// 0 is for negative areas. Clockwise fronts and an inverted window each swap the table, so having
// both restores the plain counter-clockwise one, as the first two rows show. A `culledFace` of 2
// matches neither face and so means that nothing is culled.
TEST(SwChoosers, TriangleFunctionsAndFacingTable) {
  struct Case {
    uint32_t frontFace;
    bool inverted, cull;
    uint32_t cullMode;
    uint8_t negative, nonNegative, culled;
  } cases[] = {
      {GL_CCW, false, false, GL_BACK, 1, 0, 2}, {GL_CW, true, false, GL_BACK, 1, 0, 2},
      {GL_CCW, true, true, GL_BACK, 0, 1, 1},   {GL_CW, false, true, GL_FRONT, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Spans s;
    s.f.drawable()->windowFlag = c.inverted;
    s.begin([&](GLCoreState& st) {
      st.polygon.frontFace = c.frontFace;
      st.enables.cullFace = c.cull;
      st.polygon.cullFaceMode = c.cullMode;
      st.polygon.polygonModeFront = GL_LINE;
      st.polygon.polygonModeBack = GL_FILL;
    });
    SwRasterStateRecord* rs = s.f.rs();
    EXPECT_EQ(rs->faceForArea[0], c.negative);
    EXPECT_EQ(rs->faceForArea[1], c.nonNegative);
    EXPECT_EQ(rs->culledFace, c.culled);
    // The polygon modes are stored as small numbers, 1 for GL_LINE and 2 for GL_FILL, which is
    // their distance from GL_POINT.
    EXPECT_EQ(rs->polygonMode[0], 1);
    EXPECT_EQ(rs->polygonMode[1], 2);
    EXPECT_EQ(rs->triangleEntry, &__glSwDrawTriangle);
    EXPECT_EQ(rs->fillFunction, &__glSwFillTriangle);
  }
  Spans s;
  s.begin([](GLCoreState& st) {
    st.enables.cullFace = 1;
    st.polygon.cullFaceMode = GL_FRONT_AND_BACK;
  });
  // Culling both faces leaves nothing to fill, so the entry drops each triangle and no fill
  // function is set.
  EXPECT_EQ(s.f.rs()->triangleEntry, &__glSwCullAllTriangles);
  EXPECT_EQ(s.f.rs()->fillFunction, nullptr);
  s.f.rs()->enables &= ~kSwEnableCull;
  s.f.rs()->enables |= kSwEnableFog;
  // Smoothing is read from the GL state and fog from the derived bits, so both are changed before
  // choosing again. As with lines, the fog function wraps the fill it would otherwise be.
  s.f.gc()->state.enables.polygonSmooth = 1;
  __glSwChooseTriangleFunctions(s.f.gc());
  EXPECT_EQ(s.f.rs()->fillFunction, &__glSwFogSmoothTriangle);
  EXPECT_EQ(s.f.rs()->wrappedFill, &__glSwFillSmoothTriangle);
  s.f.gc()->renderMode = GL_FEEDBACK;
  __glSwChooseTriangleFunctions(s.f.gc());
  EXPECT_EQ(s.f.rs()->triangleEntry, &__glSwFeedbackTriangle);
}

// The index adds up three parts: the function counted from GL_NEVER, 8 when depth writes are off,
// and 16 for a 24-bit buffer. GL_LESS with writes at 24 bits is 1 + 16 = 17, and GL_ALWAYS without
// writes is 7 + 8 + 16 = 31.
TEST(SwChoosers, DepthTestIndexAndPrimitiveFunction) {
  struct Case {
    int32_t depthBits;
    uint32_t func;
    bool writes;
    int32_t index;
  } cases[] = {{24, GL_LESS, true, 17}, {24, GL_ALWAYS, false, 31}, {16, GL_GEQUAL, true, 6},
               {16, GL_NEVER, false, 8}, {0, GL_LESS, true, 0}};
  for (const Case& c : cases) {
    Layout l;
    // The depth format has to be in the layout before the fixture is built from it.
    l.depthBits = c.depthBits;
    Spans s(l);
    s.begin([&](GLCoreState& st) {
      st.depth.depthFunc = c.func;
      st.depth.depthWriteMask = c.writes;
    });
    EXPECT_EQ(__glSwChooseDepthTest(s.f.gc()), c.index) << c.depthBits << " " << c.func;
    // With no depth buffer the index is 0, which is also a valid table entry (16 bits, GL_NEVER,
    // writes on), so the chosen test is not compared in that case.
    if (c.depthBits) {
      EXPECT_EQ(s.f.rs()->depthTest, __glSwDepthElementTest(uint32_t(c.index)));
    }
  }
  Spans s;
  s.begin();
  SwRasterStateRecord* rs = s.f.rs();
  // Cleared first, so that the checks below can tell whether the chooser set it. A draw that is
  // discarded whole leaves it clear, while one that needs clipping sets it.
  rs->enables &= ~kSwEnableBounded;
  rs->discard = 0x4;  // every vertex beyond one plane
  __glSwChoosePrimitiveFunction(s.f.gc(), GL_TRIANGLES);
  EXPECT_EQ(rs->renderFunction, &__glSwSkipPrimitive);
  EXPECT_EQ(rs->enables & kSwEnableBounded, 0u);
  rs->discard = 0;
  rs->clip = 0x3;
  __glSwChoosePrimitiveFunction(s.f.gc(), GL_LINES);
  // The table holds ten modes per group, GL_POINTS to GL_POLYGON, and the clipping group is the
  // third, so lines are entry 20 + 1 = 21.
  EXPECT_EQ(rs->renderFunction, SwPrimitiveTable[20 + GL_LINES]);
  EXPECT_NE(rs->enables & kSwEnableBounded, 0u);
  // Mode 10 is the first past GL_POLYGON. It must be caught before the lookup, or it would read an
  // entry of the next group.
  __glSwChoosePrimitiveFunction(s.f.gc(), 10);
  EXPECT_EQ(rs->renderFunction, &__glSwSkipPrimitive);
}

}  // namespace
