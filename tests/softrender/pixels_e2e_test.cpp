// The software pixel rectangles end to end through Mesa's loader on GBM
// window surfaces: glDrawPixels with zoom and clipping, glCopyPixels onto
// itself, glReadPixels with a pixel transfer, blending, the alpha and depth tests,
// masks and logic ops, compared with images the test computes; and the
// tokens of the feedback mode.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "egl_support.h"
#include "gl/context.h"
#include "sw_window.h"

namespace {

// Small enough for background() to encode both coordinates in bytes: the largest red is 15 * 16 +
// 3 = 243.
constexpr int kSize = 16;

// A compatibility context current on a window whose configuration has the
// visual, depth and stencil bits asked for.
struct Window : swtest::VisualWindow {
  Window(uint32_t visual, EGLint depth, EGLint stencil)
      : VisualWindow(visual, kSize, depth, stencil) {}
};

template <typename Fn>
Fn proc(const char* name) {
  // The pointer is cast to the type asked for without any check, so the caller's signature must
  // match the GL function.
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// A table of entry points, null until load() has run. Adding one takes three edits: the member,
// its lookup and its place in the check that load() returns.
struct Gl {
  void (*drawPixels)(GLsizei, GLsizei, GLenum, GLenum, const void*);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*copyPixels)(GLint, GLint, GLsizei, GLsizei, GLenum);
  void (*windowPos)(GLint, GLint);
  void (*pixelZoom)(GLfloat, GLfloat);
  void (*pixelTransferf)(GLenum, GLfloat);
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*blendFunc)(GLenum, GLenum);
  void (*blendFuncSeparate)(GLenum, GLenum, GLenum, GLenum);
  void (*blendEquation)(GLenum);
  void (*blendEquationSeparate)(GLenum, GLenum);
  void (*alphaFunc)(GLenum, GLfloat);
  void (*depthFunc)(GLenum);
  void (*stencilFunc)(GLenum, GLint, GLuint);
  void (*stencilOp)(GLenum, GLenum, GLenum);
  void (*colorMask)(GLboolean, GLboolean, GLboolean, GLboolean);
  void (*logicOp)(GLenum);
  void (*scissor)(GLint, GLint, GLsizei, GLsizei);
  void (*drawBuffer)(GLenum);
  void (*readBuffer)(GLenum);
  GLenum (*getError)();
  GLint (*renderMode)(GLenum);
  void (*feedbackBuffer)(GLsizei, GLenum, GLfloat*);
  void (*selectBuffer)(GLsizei, GLuint*);
  void (*initNames)();
  void (*pushName)(GLuint);
  bool load() {
    drawPixels = proc<decltype(drawPixels)>("glDrawPixels");
    readPixels = proc<decltype(readPixels)>("glReadPixels");
    copyPixels = proc<decltype(copyPixels)>("glCopyPixels");
    windowPos = proc<decltype(windowPos)>("glWindowPos2i");
    pixelZoom = proc<decltype(pixelZoom)>("glPixelZoom");
    pixelTransferf = proc<decltype(pixelTransferf)>("glPixelTransferf");
    enable = proc<decltype(enable)>("glEnable");
    disable = proc<decltype(disable)>("glDisable");
    blendFunc = proc<decltype(blendFunc)>("glBlendFunc");
    blendFuncSeparate = proc<decltype(blendFuncSeparate)>("glBlendFuncSeparate");
    blendEquation = proc<decltype(blendEquation)>("glBlendEquation");
    blendEquationSeparate = proc<decltype(blendEquationSeparate)>("glBlendEquationSeparate");
    alphaFunc = proc<decltype(alphaFunc)>("glAlphaFunc");
    depthFunc = proc<decltype(depthFunc)>("glDepthFunc");
    stencilFunc = proc<decltype(stencilFunc)>("glStencilFunc");
    stencilOp = proc<decltype(stencilOp)>("glStencilOp");
    colorMask = proc<decltype(colorMask)>("glColorMask");
    logicOp = proc<decltype(logicOp)>("glLogicOp");
    scissor = proc<decltype(scissor)>("glScissor");
    drawBuffer = proc<decltype(drawBuffer)>("glDrawBuffer");
    readBuffer = proc<decltype(readBuffer)>("glReadBuffer");
    getError = proc<decltype(getError)>("glGetError");
    renderMode = proc<decltype(renderMode)>("glRenderMode");
    feedbackBuffer = proc<decltype(feedbackBuffer)>("glFeedbackBuffer");
    selectBuffer = proc<decltype(selectBuffer)>("glSelectBuffer");
    initNames = proc<decltype(initNames)>("glInitNames");
    pushName = proc<decltype(pushName)>("glPushName");
    return drawPixels && readPixels && copyPixels && windowPos && pixelZoom && pixelTransferf &&
           enable && disable && blendFunc && blendFuncSeparate && blendEquation &&
           blendEquationSeparate && alphaFunc && depthFunc && stencilFunc && stencilOp &&
           colorMask && logicOp && scissor && drawBuffer && readBuffer && getError &&
           renderMode && feedbackBuffer && selectBuffer && initNames && pushName;
  }
};

// An RGBA image of kSize x kSize, bottom row first.
using Image = std::vector<uint8_t>;

// Returns the four bytes of a pixel, with no range check: x and y must lie in 0 to 15. Pixel (2,
// 1) starts at byte (16 + 2) * 4 = 72.
uint8_t* at(Image& im, int x, int y) { return &im[(size_t(y) * kSize + size_t(x)) * 4]; }

Image background() {
  Image im(size_t(kSize) * kSize * 4);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = at(im, x, y);
      // Red tells the column and green the row, so a shifted, flipped or smeared pixel shows up in
      // the comparison. Pixel (3, 2) is 51, 37, 9.
      p[0] = uint8_t(x * 16 + 3), p[1] = uint8_t(y * 16 + 5), p[2] = uint8_t((x ^ y) * 9);
      p[3] = 255;
    }
  return im;
}

// Each test starts from the background image in the back buffer, draws over it, works out the same
// result on the CPU and compares. State that a test turns on must be turned off before the next
// fill(), which goes through the same pixel path.
class SoftPixelsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Window>(GBM_FORMAT_XRGB8888, 24, 8);
    // The second format is tried when the first gives no current context; if neither does, the
    // test is skipped rather than failed.
    if (!window_->current()) window_ = std::make_unique<Window>(GBM_FORMAT_ARGB8888, 24, 8);
    if (!window_->current()) GTEST_SKIP() << "no 8-bit window with depth and stencil";
    ASSERT_TRUE(gl.load());
    // Drawing and reading both use the back buffer, so no swap is needed between them.
    gl.drawBuffer(GL_BACK);
    gl.readBuffer(GL_BACK);
    fill(background());
  }
  void TearDown() override { window_.reset(); }

  // Draws a whole-window image at (0, 0), unzoomed, with no test enabled.
  void fill(const Image& im) {
    // Resets the zoom an earlier case may have left. The raster position stays at (0, 0)
    // afterwards, as glDrawPixels does not move it, so a test can draw again without setting it.
    gl.pixelZoom(1.0f, 1.0f);
    gl.windowPos(0, 0);
    gl.drawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, im.data());
  }
  // Reads the window through the software path: a transfer forces alpha
  // to 1 for the read.
  Image read() {
    // The fill value makes pixels that the read leaves untouched stand out.
    Image im(size_t(kSize) * kSize * 4, 0xEE);
    // Alpha becomes a * 0 + 1, which the loop below checks as 255, so a read that ignored the
    // transfer can be noticed.
    gl.pixelTransferf(GL_ALPHA_SCALE, 0.0f);
    gl.pixelTransferf(GL_ALPHA_BIAS, 1.0f);
    gl.readPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, im.data());
    // Pixel transfer also applies to glDrawPixels, so leaving these values set would change the
    // alpha of later draws.
    gl.pixelTransferf(GL_ALPHA_SCALE, 1.0f);
    gl.pixelTransferf(GL_ALPHA_BIAS, 0.0f);
    for (size_t i = 3; i < im.size(); i += 4) EXPECT_EQ(im[i], 255);
    return im;
  }
  // Compares the RGB of every pixel within a tolerance.
  void expectImage(const Image& want, int tolerance, const char* what) {
    Image got = read();
    int bad = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        for (int c = 0; c < 3; ++c) {
          // The cast is there because at() takes a mutable image; nothing is written through it.
          const int d = int(at(got, x, y)[c]) - int(at(const_cast<Image&>(want), x, y)[c]);
          // The count rises for each channel out of tolerance, but the first six alone are
          // reported in detail.
          if (std::abs(d) > tolerance && bad++ < 6)
            ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " got "
                          << int(at(got, x, y)[c]) << " want "
                          << int(at(const_cast<Image&>(want), x, y)[c]);
        }
    EXPECT_EQ(bad, 0) << what;
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR)) << what;
  }

  std::unique_ptr<Window> window_;
  Gl gl{};
};

// Whether window centre c + 0.5 lies in source pixel j's span starting at
// p with zoom z: (low, high] on columns; rows, stored top-down, take
// [low, high) in window coordinates.
int sourceOf(double p, double z, int n, int c, bool rows) {
  // With p = 3 and z = 2, pixel 0 spans 3 to 5 and takes the centres 3.5 and 4.5. The two rules
  // differ when a centre falls on a boundary: with p = 1 and z = 1.5, column centre 2.5 goes to
  // pixel 0; with p = 1 and z = 2.5, row centre 3.5 goes to pixel 1.
  const double centre = c + 0.5;
  for (int j = 0; j < n; ++j) {
    const double a = p + j * z, b = p + (j + 1) * z;
    // A negative zoom makes the span run backwards, so its ends are sorted first. With p = 9 and z
    // = -1, pixel 0 covers column 8.
    const double low = std::min(a, b), high = std::max(a, b);
    if (rows ? (centre >= low && centre < high) : (centre > low && centre <= high)) return j;
  }
  // No source pixel covers this centre, so the background stays.
  return -1;
}

TEST_F(SoftPixelsE2E, ReadsComeBackBottomRowFirst) {
  // fill() in SetUp has drawn this image, so a plain round trip must give back the same bytes.
  expectImage(background(), 0, "background");
}

TEST_F(SoftPixelsE2E, DrawPixelsWithZoomAndClipping) {
  struct Case {
    const char* name;
    int x, y;
    float zx, zy;
    bool scissor;
  } cases[] = {{"zoom 2", 3, 2, 2.0f, 2.0f, false},   {"mirrored", 9, 4, -1.0f, 1.0f, false},
               {"fractional", 1, 1, 1.5f, 2.5f, false}, {"fractional mirrored", 12, 8, -1.25f, 1.75f, false},
               {"past the corner", 12, 13, 2.0f, 2.0f, false},
               {"scissored", 1, 1, 2.0f, 2.0f, true},  {"down", 6, 12, 1.0f, -2.0f, false}};
  const int w = 5, h = 4;
  Image src(size_t(w) * h * 4);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      uint8_t* p = &src[(size_t(j) * w + i) * 4];
      // Red holds the source column and green the source row, so a wrong pixel shows which one was
      // picked.
      p[0] = uint8_t(200 + i), p[1] = uint8_t(100 + j * 10), p[2] = 7, p[3] = 255;
    }
  for (const Case& c : cases) {
    // The fill comes before the scissor and the zoom are set: the scissor would clip it, and it
    // resets the zoom to 1.
    fill(background());
    if (c.scissor) {
      gl.enable(GL_SCISSOR_TEST);
      gl.scissor(4, 3, 6, 5);
    }
    gl.pixelZoom(c.zx, c.zy);
    gl.windowPos(c.x, c.y);
    gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
    gl.disable(GL_SCISSOR_TEST);
    Image want = background();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // The scissor box starts at (4, 3) and is 6 by 5, so columns 4 to 9 and rows 3 to 7 can
        // change.
        if (c.scissor && !(x >= 4 && x < 10 && y >= 3 && y < 8)) continue;
        // The loop runs over window pixels and looks up their source, so the parts of an image
        // past the corner drop out by themselves.
        const int i = sourceOf(c.x, c.zx, w, x, false), j = sourceOf(c.y, c.zy, h, y, true);
        if (i < 0 || j < 0) continue;
        memcpy(at(want, x, y), &src[(size_t(j) * w + i) * 4], 4);
      }
    expectImage(want, 0, c.name);
  }
}

TEST_F(SoftPixelsE2E, CopyPixelsOntoItselfEqualsACopyFromASnapshot) {
  struct Case {
    int dx, dy;
  } cases[] = {{0, 1}, {0, -1}, {1, 0}, {-2, 0}, {2, 3}, {0, 5}, {-3, -2}};
  for (const Case& c : cases) {
    fill(background());
    const Image snapshot = background();
    const int sx = 3, sy = 4, w = 7, h = 6;
    gl.windowPos(sx + c.dx, sy + c.dy);
    gl.copyPixels(sx, sy, w, h, GL_COLOR);
    Image want = snapshot;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Expected pixels come from the untouched snapshot, so they do not depend on the copying
        // order. With these offsets the destination stays within the window.
        const int tx = sx + c.dx + x, ty = sy + c.dy + y;
        if (tx < 0 || ty < 0 || tx >= kSize || ty >= kSize) continue;
        memcpy(at(want, tx, ty), at(const_cast<Image&>(snapshot), sx + x, sy + y), 4);
      }
    expectImage(want, 0, "copy");
  }
}

TEST_F(SoftPixelsE2E, BlendingByFactorsAndEquations) {
  struct Case {
    const char* name;
    GLenum s, d, sa, da, e, ea;
  } cases[] = {
      {"source alpha", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
       GL_FUNC_ADD, GL_FUNC_ADD},
      {"additive", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD},
      {"destination colour", GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD},
      {"min", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MIN, GL_MIN},
      {"max", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_MAX, GL_MAX},
      {"subtract", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD},
      {"separate", GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_SUBTRACT},
  };
  // 102 / 255 is exactly 0.4.
  const uint8_t colour[4] = {120, 60, 200, 102};  // alpha 0.4
  std::vector<uint8_t> src(size_t(kSize) * kSize * 4);
  for (size_t i = 0; i < src.size(); i += 4) memcpy(&src[i], colour, 4);
  for (const Case& c : cases) {
    fill(background());
    // Blending goes on after the fill, which has to replace the old contents, and off again before
    // the next case.
    gl.enable(GL_BLEND);
    gl.blendFuncSeparate(c.s, c.d, c.sa, c.da);
    gl.blendEquationSeparate(c.e, c.ea);
    gl.windowPos(0, 0);
    gl.drawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
    gl.disable(GL_BLEND);
    Image want = background();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint8_t* p = at(want, x, y);
        // Alpha is not computed, because read() forces it to 1 and the comparison covers RGB; the
        // separate alpha factors and equation must simply leave the colour result alone.
        for (int k = 0; k < 3; ++k) {
          const double s = colour[k] / 255.0, d = p[k] / 255.0, a = colour[3] / 255.0;
          auto factor = [&](GLenum f) {
            switch (f) {
              case GL_ONE: return 1.0;
              case GL_ZERO: return 0.0;
              case GL_SRC_ALPHA: return a;
              case GL_ONE_MINUS_SRC_ALPHA: return 1.0 - a;
              default: return d;  // GL_DST_COLOR
            }
          };
          double v;
          // Minimum and maximum ignore the factors. Reverse subtract takes the source from the
          // destination and can go below zero, which the clamp turns into 0.
          switch (c.e) {
            case GL_MIN: v = std::min(s, d); break;
            case GL_MAX: v = std::max(s, d); break;
            case GL_FUNC_REVERSE_SUBTRACT: v = d * factor(c.d) - s * factor(c.s); break;
            default: v = s * factor(c.s) + d * factor(c.d); break;
          }
          v = std::clamp(v, 0.0, 1.0);
          // For source alpha, red in column 0 is 120 * 0.4 + 3 * 0.6 = 49.8, which rounds to 50.
          p[k] = uint8_t(std::lround(v * 255.0));
        }
      }
    // One step of tolerance allows for a different rounding in the blend.
    expectImage(want, 1, c.name);
  }
}

TEST_F(SoftPixelsE2E, AlphaAndDepthTests) {
  const int w = kSize, h = kSize;
  std::vector<uint8_t> colour(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &colour[(size_t(y) * w + x) * 4];
      p[0] = 250, p[1] = 10, p[2] = 20, p[3] = uint8_t(x * 16);
    }
  // Alpha test: only alphas above half pass.
  gl.enable(GL_ALPHA_TEST);
  gl.alphaFunc(GL_GREATER, 0.5f);
  gl.windowPos(0, 0);
  gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
  gl.disable(GL_ALPHA_TEST);
  Image want = background();
  // Alpha is 16 * x, and half of 255 is 127.5, so column 7 with 112 fails and column 8 with 128
  // passes.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (x * 16 > 127) memcpy(at(want, x, y), &colour[(size_t(y) * w + x) * 4], 3);
  expectImage(want, 0, "alpha test");

  // Depth: a depth image of x / 16 written with GL_ALWAYS, then a colour
  // drawn at depth 0.5 (the raster position's) with GL_LESS.
  fill(background());
  std::vector<float> depth(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) depth[size_t(y) * w + x] = float(x) / 16.0f;
  // Depth is written only while the depth test is enabled, so writing the depth image needs the
  // test on, with a function that passes everything.
  gl.enable(GL_DEPTH_TEST);
  gl.depthFunc(GL_ALWAYS);
  gl.windowPos(0, 0);
  // Depth fragments carry the raster colour: the colour buffer is masked.
  gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.drawPixels(w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  // The colour mask must be open again before the colour draw, or the depth test would have no
  // visible result.
  gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.depthFunc(GL_LESS);
  auto windowPos3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glWindowPos3f");
  ASSERT_NE(windowPos3f, nullptr);
  // The z given here becomes the depth of all fragments of the following glDrawPixels.
  windowPos3f(0.0f, 0.0f, 0.5f);
  for (size_t i = 3; i < colour.size(); i += 4) colour[i] = 255;
  gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
  gl.disable(GL_DEPTH_TEST);
  want = background();
  // Column 8 holds exactly 0.5, which is not less than itself, so the colour appears from column 9
  // on.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (0.5 < x / 16.0) memcpy(at(want, x, y), &colour[(size_t(y) * w + x) * 4], 3);
  expectImage(want, 0, "depth test");

}

TEST_F(SoftPixelsE2E, StencilTestAgainstDrawnIndices) {
  const int w = kSize, h = kSize;
  std::vector<uint8_t> colour(size_t(w) * h * 4);
  for (size_t i = 0; i < colour.size(); i += 4)
    colour[i] = 250, colour[i + 1] = 10, colour[i + 2] = 20, colour[i + 3] = 255;
  // Indices y, then a colour where the stencil equals 5; a second draw
  // passing where it is below 3 increments the stencil there.
  std::vector<float> stencil(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) stencil[size_t(y) * w + x] = float(y);
  gl.windowPos(0, 0);
  // Drawing stencil indices writes them straight to the stencil buffer; the raster position set
  // above also serves the colour draws that follow.
  gl.drawPixels(w, h, GL_STENCIL_INDEX, GL_FLOAT, stencil.data());
  gl.enable(GL_STENCIL_TEST);
  gl.stencilFunc(GL_EQUAL, 5, 0xFF);
  gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
  Image want = background();
  // Later expectations build on this image, so the coloured row 5 stays in it to the end.
  for (int x = 0; x < kSize; ++x) memcpy(at(want, x, 5), &colour[size_t(5 * w + x) * 4], 3);
  expectImage(want, 0, "stencil equal");
  // The reference stands on the left of the comparison: 3 > stencil passes rows 0, 1 and 2.
  gl.stencilFunc(GL_GREATER, 3, 0xFF);
  // The third operation applies when the fragment passes; with the depth test off, passing the
  // stencil test is enough.
  gl.stencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, colour.data());
  gl.stencilFunc(GL_EQUAL, 3, 0xFF);
  gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  std::vector<uint8_t> blue(colour.size());
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = 255, blue[i + 3] = 255;
  gl.drawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
  gl.disable(GL_STENCIL_TEST);
  // Rows 0 to 2 became 1 to 3: row 2 now holds 3 and turns blue; row 3
  // still holds 3 and does too.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < kSize; ++x) memcpy(at(want, x, y), &colour[size_t(y * w + x) * 4], 3);
  // Applied after the colour rows, because row 2 was coloured first and then painted blue.
  for (int y : {2, 3})
    for (int x = 0; x < kSize; ++x) memcpy(at(want, x, y), &blue[size_t(y * w + x) * 4], 3);
  expectImage(want, 0, "stencil increment");
}

TEST_F(SoftPixelsE2E, ColourMasksAndXorTwice) {
  std::vector<uint8_t> src(size_t(kSize) * kSize * 4);
  // The image is one constant colour, so the comparison below can use its first pixel for the
  // whole window.
  for (size_t i = 0; i < src.size(); i += 4) src[i] = 0x5A, src[i + 1] = 0xC3, src[i + 2] = 0x0F;
  gl.colorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  gl.windowPos(0, 0);
  gl.drawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  // The mask must be open again before the fill below, or green would not be restored.
  gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Image want = background();
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) at(want, x, y)[0] = 0x5A, at(want, x, y)[2] = 0x0F;
  expectImage(want, 0, "green masked");

  fill(background());
  gl.enable(GL_COLOR_LOGIC_OP);
  gl.logicOp(GL_XOR);
  // The fill left the raster position at (0, 0), so none is set here.
  gl.drawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  want = background();
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int k = 0; k < 3; ++k) at(want, x, y)[k] ^= src[size_t(k)];
  expectImage(want, 0, "xor once");
  // XOR with the same value undoes itself: red 0x03 in column 0 becomes 0x59 with 0x5A, and 0x03
  // again the second time.
  gl.drawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  gl.disable(GL_COLOR_LOGIC_OP);
  expectImage(background(), 0, "xor twice");
}

TEST_F(SoftPixelsE2E, FeedbackWritesThePixelTokensAndDrawsNothing) {
  struct Case {
    GLenum type;
    // One for the token, then 2, 3 or 4 coordinates, then 4 for a colour and 4 for texture
    // coordinates: GL_3D_COLOR has 1 + 3 + 4 = 8 and GL_4D_COLOR_TEXTURE 1 + 4 + 4 + 4 = 13. Two
    // records of the largest type take 26 of the 64 floats.
    GLint perToken;  // the token and the raster position's values
  } cases[] = {{GL_2D, 3}, {GL_3D, 4}, {GL_3D_COLOR, 8}, {GL_3D_COLOR_TEXTURE, 12},
               {GL_4D_COLOR_TEXTURE, 13}};
  for (const Case& c : cases) {
    GLfloat buffer[64] = {};
    gl.feedbackBuffer(64, c.type, buffer);
    gl.renderMode(GL_FEEDBACK);
    const uint8_t pixel[4] = {1, 2, 3, 255};
    gl.windowPos(4, 5);
    gl.drawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    gl.windowPos(6, 7);
    gl.copyPixels(0, 0, 2, 2, GL_COLOR);
    const GLint n = gl.renderMode(GL_RENDER);
    ASSERT_EQ(n, 2 * c.perToken) << c.type;
    EXPECT_EQ(buffer[0], float(GL_DRAW_PIXEL_TOKEN)) << c.type;
    EXPECT_EQ(buffer[1], 4.0f);
    EXPECT_EQ(buffer[2], 5.0f);
    // The copy's record follows directly after the draw's, so it starts at perToken.
    EXPECT_EQ(buffer[c.perToken], float(GL_COPY_PIXEL_TOKEN)) << c.type;
    EXPECT_EQ(buffer[c.perToken + 1], 6.0f);
    EXPECT_EQ(buffer[c.perToken + 2], 7.0f);
    if (c.perToken >= 8) {
      // The raster colour, the current colour (white) by default.
      const int colour = c.type == GL_4D_COLOR_TEXTURE ? 5 : 4;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(buffer[colour + k], 1.0f) << c.type;
    }
  }
  // Needs render mode, which the loop has returned to. The background from SetUp must be intact,
  // although each type issued a draw and a copy.
  expectImage(background(), 0, "after feedback");

  // In selection mode glWindowPos records its hit.
  GLuint hits[16] = {};
  gl.selectBuffer(16, hits);
  gl.renderMode(GL_SELECT);
  gl.initNames();
  gl.pushName(7);
  auto windowPos3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glWindowPos3f");
  ASSERT_NE(windowPos3f, nullptr);
  windowPos3f(2.0f, 2.0f, 0.25f);
  EXPECT_EQ(gl.renderMode(GL_RENDER), 1);
  // The record holds the name count, two depths and the name, so the pushed 7 is at index 3.
  EXPECT_EQ(hits[0], 1u);
  EXPECT_EQ(hits[3], 7u);
}

}  // namespace
