// Pixel rectangles on the software path: the destination clip with zoom and
// mirroring, the 16-bit fast paths with and without dither, the general
// path when a transfer applies, and copies onto themselves.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pixel/pixel.h"
#include "pixel/pixel_pipeline.h"
#include "softrender/sw_pixels.h"
#include "sw_fixture.h"

namespace {

using swtest::SwFixture;

// A fixture with the pixel pipeline and the default pixel state.
struct Pixels {
  explicit Pixels(const swtest::Layout& l = swtest::Layout{}) : f(l) {
    GLContext* gc = f.gc();
    gc->pixelPipeline = static_cast<GLPixelPipeline*>(calloc(1, sizeof(GLPixelPipeline)));
    __glPixelResetPipeline(gc->pixelPipeline);
    __glInitPixelState(gc);
    __glInitComponentScaleTables(gc);
    for (GLPixelStoreState* s : {&gc->pixel.pack, &gc->pixel.unpack}) s->alignment = 1;
    gc->state.raster.positionValid = 1;
    EXPECT_TRUE(f.attach());
    f.validateAll();
  }
  ~Pixels() {
    __glFreePixelState(f.gc());
    free(f.gc()->pixelPipeline);
  }
  void rasterAt(float x, float y) {
    f.gc()->state.raster.position[0] = x;
    f.gc()->state.raster.position[1] = y;
  }
  SwFixture f;
};

TEST(SwPixelClip, ZoomedColumnsByTheirCentres) {
  struct Case {
    const char* name;
    float x, zoom;
    int32_t width, clip0, clip1;
    int32_t first, after, count, skip, newWidth;
  } cases[] = {
      {"zoom 2 at 10.0", 10.0f, 2.0f, 3, 0, 100, 10, 16, 6, 0, 3},
      {"zoom 2 at 10.5", 10.5f, 2.0f, 3, 0, 100, 11, 17, 6, 0, 3},
      {"mirrored at 10", 10.0f, -1.0f, 3, 0, 100, 9, 6, 3, 0, 3},
      {"clipped on the left", 10.0f, 2.0f, 3, 12, 100, 12, 16, 4, 1, 2},
      {"clipped on the right", 10.0f, 2.0f, 3, 0, 13, 10, 13, 3, 0, 2},
      {"half zoom", 4.0f, 0.5f, 6, 0, 100, 4, 7, 3, 1, 4},
  };
  for (const Case& c : cases) {
    Pixels p;
    GLContext* gc = p.f.gc();
    gc->state.viewport.clipRect[0] = c.clip0;
    gc->state.viewport.clipRect[2] = c.clip1;
    gc->state.viewport.clipRect[1] = 0;
    gc->state.viewport.clipRect[3] = 100;
    GLPixelPipeline* pipe = gc->pixelPipeline;
    __glPixelResetPipeline(pipe);
    pipe->destX = c.x;
    pipe->destY = 0.0f;
    pipe->zoomX = c.zoom;
    pipe->zoomY = 1.0f;
    pipe->width = c.width;
    pipe->height = 1;
    ASSERT_EQ(__glSwClipDrawRect(gc, pipe), 1) << c.name;
    EXPECT_EQ(pipe->firstColumn, c.first) << c.name;
    EXPECT_EQ(pipe->lastColumn, c.after) << c.name;
    EXPECT_EQ(pipe->windowColumns, c.count) << c.name;
    EXPECT_EQ(pipe->sourceSkipPixels, c.skip) << c.name;
    EXPECT_EQ(pipe->width, c.newWidth) << c.name;
  }
  // Nothing visible: a zero zoom, a rectangle outside the clip.
  Pixels p;
  GLContext* gc = p.f.gc();
  GLPixelPipeline* pipe = gc->pixelPipeline;
  for (auto [x, zoom] : {std::pair{2.0f, 0.0f}, {20.0f, 1.0f}, {-10.0f, 1.0f}}) {
    __glPixelResetPipeline(pipe);
    pipe->destX = x;
    pipe->zoomX = zoom;
    pipe->width = pipe->height = 3;
    EXPECT_EQ(__glSwClipDrawRect(gc, pipe), 0) << x << " " << zoom;
  }
}

// Red channel of a 5-6-5 pixel at buffer row y.
uint32_t red565(Pixels& p, int x, int y) { return p.f.pixel16(p.f.back(), x, y) >> 11; }

int gGeneralFragments = 0;
void countFragment(GLContext*, const SwDrawColorAccessor*, SwFragment*) { ++gGeneralFragments; }

TEST(SwPixelDraw, SixteenBitFastPathsWithAndWithoutDither) {
  struct Case {
    const char* name;
    bool dither, fog;
    float redScale;
    bool fast;
    uint32_t atThreshold0, atThreshold255;
  } cases[] = {{"dither", true, false, 1.0f, true, 15, 16},
               {"plain", false, false, 1.0f, true, 16, 16},
               // A transfer or fog leaves the pixels to the general path.
               {"red scale", false, false, 0.5f, false, 0, 0},
               {"fog", false, true, 1.0f, false, 0, 0}};
  for (const Case& c : cases) {
    Pixels p(swtest::rgb565());
    GLContext* gc = p.f.gc();
    gc->state.enables.dither = c.dither;
    gc->state.enables.fog = c.fog;
    gc->pixel.transfer.redScale = c.redScale;
    p.f.validateAll();
    // The fragments of the general path are counted, not drawn.
    gc->swRaster.nextFragment = countFragment;
    gGeneralFragments = 0;
    // Buffer rows 3 down to 0 (the window is stored top-down).
    p.rasterAt(0.0f, 4.0f);
    std::vector<uint8_t> image(4 * 4 * 3, 0);
    for (size_t i = 0; i < image.size(); i += 3) image[i] = 128;
    __glSwDrawPixels(gc, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    EXPECT_EQ(gGeneralFragments, c.fast ? 0 : 16) << c.name;
    // Threshold 0 at (x 0, y 0), 255 at (x 0, y 3).
    EXPECT_EQ(red565(p, 0, 0), c.atThreshold0) << c.name;
    EXPECT_EQ(red565(p, 0, 3), c.atThreshold255) << c.name;
    EXPECT_EQ(p.f.pixel16(p.f.back(), 4, 0), 0u) << c.name;
    EXPECT_EQ(p.f.back().maps, p.f.back().unmaps) << c.name;
  }
}

TEST(SwPixelDraw, AlphaTestedFastPathSkipsFailingPixels) {
  Pixels p(swtest::rgb565());
  GLContext* gc = p.f.gc();
  gc->state.enables.alphaTest = 1;
  gc->state.colorBuffer.alphaFunc = GL_GREATER;
  gc->state.colorBuffer.alphaRef = 0.5f;
  p.f.validateAll();
  p.rasterAt(0.0f, 1.0f);
  const uint8_t bgra[2][4] = {{0, 0, 255, 200}, {0, 0, 255, 100}};
  __glSwDrawPixels(gc, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  EXPECT_EQ(red565(p, 0, 0), 31u);
  EXPECT_EQ(red565(p, 1, 0), 0u);
}

// Fills the back buffer with distinct words and copies a rectangle of it
// shifted by (dx, dy) window pixels; the result equals a copy from a
// snapshot.
void copyShifted(int dx, int dy) {
  Pixels p;
  GLContext* gc = p.f.gc();
  swtest::Surface& s = p.f.back();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t w = 0xFF000000u | uint32_t(y) << 16 | uint32_t(x) << 8 | uint32_t(x * y);
      memcpy(s.bytes.data() + size_t(y) * s.pitch + 4 * x, &w, 4);
    }
  const std::vector<uint8_t> snapshot = s.bytes;
  // Window rows count from the bottom; the buffer stores them top-down.
  const int sx = 2, sy = 2, w = 4, h = 4;
  p.rasterAt(float(sx + dx), float(8 - (sy + dy)));
  __glSwCopyPixels(gc, sx, sy, w, h, GL_RGBA);
  for (int wy = 0; wy < 8; ++wy)
    for (int wx = 0; wx < 8; ++wx) {
      const int by = 7 - wy;
      uint32_t expected;
      const bool inside = wx >= sx + dx && wx < sx + dx + w && wy >= sy + dy && wy < sy + dy + h;
      const int fromX = inside ? wx - dx : wx, fromY = inside ? 7 - (wy - dy) : by;
      memcpy(&expected, snapshot.data() + size_t(fromY) * s.pitch + 4 * fromX, 4);
      EXPECT_EQ(p.f.pixel32(s, wx, by), expected) << dx << "," << dy << " at " << wx << "," << wy;
    }
}

TEST(SwPixelCopy, OntoItselfShiftedEqualsACopyFromASnapshot) {
  for (auto [dx, dy] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {0, 2}, {3, -3}})
    copyShifted(dx, dy);
}

TEST(SwPixelDraw, ZoomTwoCoversTwoPixelsPerSourcePixel) {
  Pixels p;
  GLContext* gc = p.f.gc();
  gc->pixel.transfer.zoomX = 2.0f;
  gc->pixel.transfer.zoomY = 2.0f;
  p.rasterAt(1.0f, 7.0f);  // window (1, 1)
  const uint8_t rgba[2][2][4] = {{{10, 0, 0, 255}, {20, 0, 0, 255}},
                                 {{30, 0, 0, 255}, {40, 0, 0, 255}}};
  __glSwDrawPixels(gc, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  for (int wy = 0; wy < 8; ++wy)
    for (int wx = 0; wx < 8; ++wx) {
      uint32_t expected = 0;
      if (wx >= 1 && wx < 5 && wy >= 1 && wy < 5)
        expected = 10u * (1 + (wx - 1) / 2 + 2 * ((wy - 1) / 2));
      EXPECT_EQ((p.f.pixel32(p.f.back(), wx, 7 - wy) >> 16) & 0xFF, expected) << wx << "," << wy;
    }
}

}  // namespace
