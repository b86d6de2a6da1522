// Software draws end to end through Mesa's loader on a GBM window: GL draws
// in GL_RENDER mode taken through the software rasteriser (the test seam
// turns the hardware-drawing flag off for each draw), with the vertices the
// stand-in GPU captures at the vertex program's outputs, and the window's
// pixels read back and compared with images from the reference rasterisers
// (sampling rule, diamond exit, sample grid): filled, culled and outlined
// triangles, quads and polygons, smooth and flat colours, depth-tested and
// stencilled overlaps, a textured quad, a fogged triangle, polygon stipple, antialiased polygons, aliased,
// wide, stippled and antialiased lines, points, clipped primitives and
// drawing into both colour buffers.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "control.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/raster_pos.h"
#include "soft_draw_seam.h"
#include "sw_gl_entry_points.h"
#include "sw_reference.h"
#include "sw_window.h"

namespace {

constexpr int kSize = 32;

#define QM_GL_FUNCTIONS(X)                                                     \
  X(DrawPixels, void, (GLsizei, GLsizei, GLenum, GLenum, const void*))         \
  X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)) \
  X(WindowPos2i, void, (GLint, GLint))                                         \
  X(PixelTransferf, void, (GLenum, GLfloat))                                   \
  X(Enable, void, (GLenum))                                                    \
  X(Disable, void, (GLenum))                                                   \
  X(GetError, GLenum, ())                                                      \
  X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                          \
  X(Begin, void, (GLenum))                                                     \
  X(End, void, ())                                                             \
  X(Vertex3f, void, (GLfloat, GLfloat, GLfloat))                               \
  X(ShadeModel, void, (GLenum))                                                \
  X(PolygonMode, void, (GLenum, GLenum))                                       \
  X(CullFace, void, (GLenum))                                                  \
  X(FrontFace, void, (GLenum))                                                 \
  X(DepthFunc, void, (GLenum))                                                 \
  X(StencilFunc, void, (GLenum, GLint, GLuint))                                \
  X(StencilOp, void, (GLenum, GLenum, GLenum))                                 \
  X(BlendFunc, void, (GLenum, GLenum))                                         \
  X(PolygonStipple, void, (const GLubyte*))                                    \
  X(LineWidth, void, (GLfloat))                                                \
  X(LineStipple, void, (GLint, GLushort))                                      \
  X(PointSize, void, (GLfloat))                                                \
  X(FeedbackBuffer, void, (GLsizei, GLenum, GLfloat*))                         \
  X(RenderMode, GLint, (GLenum))                                               \
  X(Flush, void, ())                                                           \
  X(DrawBuffer, void, (GLenum))                                                \
  X(ReadBuffer, void, (GLenum))                                                \
  X(GenTextures, void, (GLsizei, GLuint*))                                     \
  X(DeleteTextures, void, (GLsizei, const GLuint*))                            \
  X(BindTexture, void, (GLenum, GLuint))                                       \
  X(TexImage2D, void,                                                          \
    (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
  X(TexParameteri, void, (GLenum, GLenum, GLint))                              \
  X(TexEnvi, void, (GLenum, GLenum, GLint))                                    \
  X(Fogi, void, (GLenum, GLint))                                               \
  X(Fogf, void, (GLenum, GLfloat))                                             \
  X(Fogfv, void, (GLenum, const GLfloat*))

struct Gl {
  SW_GL_ENTRY_POINTS(QM_GL_FUNCTIONS)
};

// A compatibility context current on a double-buffered 8-bit window with
// 24 depth and 8 stencil bits.
struct Window : swtest::VisualWindow {
  explicit Window(uint32_t visual) : VisualWindow(visual, kSize, 24, 8) {}
};

using Rgb = std::array<int, 3>;
using swref::P2;
using swref::Pixels;

// A vertex in the rasteriser's window coordinates (rows counted as the
// drawable stores them) with its colour.
struct V {
  float x, y, z;
  std::array<float, 4> color = {0, 0, 0, 1};
  std::array<float, 4> tex = {0, 0, 0, 1};  // texture unit 0
  float fog = 0;                              // the fog distance
};

constexpr std::array<float, 4> kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1},
                                kWhite = {1, 1, 1, 1}, kBlack = {0, 0, 0, 1};

Rgb rgb(const std::array<float, 4>& c) {
  return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
}

// An image in the rasteriser's rows: pixel (c, r) at r * kSize + c.
struct Image {
  std::vector<Rgb> px = std::vector<Rgb>(size_t(kSize) * kSize, Rgb{0, 0, 0});
  Rgb& at(int c, int r) { return px[size_t(r) * kSize + size_t(c)]; }
  const Rgb& at(int c, int r) const { return px[size_t(r) * kSize + size_t(c)]; }
  void paint(const Pixels& p, const Rgb& color) {
    for (auto [c, r] : p) at(c, r) = color;
  }
};

// The pixels a convex polygon (or a triangle) covers: its fan's triangles
// share edges, so each covered pixel comes from exactly one of them.
Pixels fill(const std::vector<V>& v) {
  Pixels out;
  for (size_t i = 1; i + 1 < v.size(); ++i)
    for (const auto& p : swref::triangle({v[0].x, v[0].y}, {v[i].x, v[i].y},
                                         {v[i + 1].x, v[i + 1].y}, kSize, kSize))
      out.insert(p);
  return out;
}

// The pixels of the width-1 segments a -> b; `ambiguous` is set when
// rounding would decide one.
Pixels line(const V& a, const V& b, bool* ambiguous) {
  return swref::diamondExit(a.x, a.y, b.x, b.y, kSize, kSize, ambiguous);
}

class SoftDrawE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<Window>(GBM_FORMAT_XRGB8888);
    if (!window_->current()) window_ = std::make_unique<Window>(GBM_FORMAT_ARGB8888);
    if (!window_->current()) GTEST_SKIP() << "no 8-bit window with depth and stencil";
    ASSERT_TRUE(gl.load());
    gc_ = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc_, nullptr);
    hwc_ = __glDeviceHwContext(gc_->deviceTable);
    ASSERT_NE(hwc_, nullptr);
    gl.Viewport(0, 0, kSize, kSize);
    gl.DrawBuffer(GL_BACK);
    gl.ReadBuffer(GL_BACK);
    gl.ShadeModel(GL_FLAT);
    software_ = std::make_unique<qmtest::SoftwareDraws>(gc_);
    clear();
  }
  void TearDown() override {
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    software_.reset();
    window_.reset();
  }

  bool flipped() const { return __glRasterPosFlipped(gc_); }

  // Black colour everywhere, depth 1 and stencil 0: a full-window quad
  // drawn with the tests that would keep it switched off.
  void clear() {
    std::vector<uint8_t> black(size_t(kSize) * kSize * 4, 0);
    gl.WindowPos2i(0, 0);
    gl.DrawPixels(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_ALWAYS);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilFunc(GL_ALWAYS, 0, 0xFF);
    gl.StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    draw(GL_QUADS, {{-1, -1, 1, kBlack}, {33, -1, 1, kBlack}, {33, 33, 1, kBlack},
                    {-1, 33, 1, kBlack}});
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.DepthFunc(GL_LESS);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    ASSERT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }

  // Draws the vertices with one glBegin / glEnd of the mode: a first run in
  // GL_FEEDBACK mode shows where the program's capture puts the position
  // and the colour, then the stand-in captures the clip-space vertices of
  // the given window positions for the draw itself.
  void draw(GLenum mode, const std::vector<V>& v) {
    auto issue = [&] {
      gl.Begin(mode);
      for (size_t i = 0; i < v.size(); ++i) gl.Vertex3f(0.0f, 0.0f, 0.0f);
      gl.End();
    };
    std::vector<float> feedback(4096);
    gl.FeedbackBuffer(GLsizei(feedback.size()), GL_3D, feedback.data());
    gl.RenderMode(GL_FEEDBACK);
    issue();
    gl.RenderMode(GL_RENDER);
    const HwSoftCapture& cap = hwc_->softCapture;
    ASSERT_TRUE(cap.outputs[0].present);
    const uint32_t floats = cap.stride / 4;
    const HwCaptureOutput& colour = cap.outputs[kSwAttribColor0];
    const HwCaptureOutput& tex = cap.outputs[kSwAttribTexCoord0];
    const HwCaptureOutput& fog = cap.outputs[kSwAttribFog];
    std::vector<float> captured(v.size() * floats, 0.0f);
    const float half = kSize / 2.0f;
    for (size_t i = 0; i < v.size(); ++i) {
      float* out = &captured[i * floats];
      const float y = flipped() ? float(kSize) - v[i].y : v[i].y;
      const float clip[4] = {v[i].x / half - 1.0f, y / half - 1.0f, 2.0f * v[i].z - 1.0f, 1.0f};
      memcpy(out + cap.outputs[0].offset / 4, clip, sizeof(clip));
      if (colour.present) memcpy(out + colour.offset / 4, v[i].color.data(), 16);
      if (tex.present) memcpy(out + tex.offset / 4, v[i].tex.data(), 16);
      if (fog.present) out[fog.offset / 4] = v[i].fog;
    }
    const uint32_t stride = cap.stride;
    qmStandinSetCaptureVertices(captured.data(), uint32_t(v.size()), floats);
    issue();
    qmStandinSetCaptureVertices(nullptr, 0, 0);
    EXPECT_EQ(hwc_->softCapture.stride, stride) << "the draw captured another layout";
    EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
  }

  // The colour buffer read back into the rasteriser's rows (a transfer that
  // forces alpha to 1 sends the read through the software path).
  Image read(GLenum buffer = GL_BACK) {
    gl.ReadBuffer(buffer);
    std::vector<uint8_t> got(size_t(kSize) * kSize * 4, 0xEE);
    gl.PixelTransferf(GL_ALPHA_SCALE, 0.0f);
    gl.PixelTransferf(GL_ALPHA_BIAS, 1.0f);
    gl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    gl.PixelTransferf(GL_ALPHA_SCALE, 1.0f);
    gl.PixelTransferf(GL_ALPHA_BIAS, 0.0f);
    gl.ReadBuffer(GL_BACK);
    Image out;
    for (int r = 0; r < kSize; ++r) {
      const int row = flipped() ? kSize - 1 - r : r;
      for (int c = 0; c < kSize; ++c) {
        const uint8_t* p = &got[(size_t(row) * kSize + size_t(c)) * 4];
        out.at(c, r) = {p[0], p[1], p[2]};
      }
    }
    return out;
  }

  void expectImage(const Image& want, const char* what, int tolerance = 0,
                   GLenum buffer = GL_BACK) {
    const Image got = read(buffer);
    int bad = 0;
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c)
        for (int k = 0; k < 3; ++k)
          if (std::abs(got.at(c, r)[k] - want.at(c, r)[k]) > tolerance && bad++ < 6)
            ADD_FAILURE() << what << ": pixel " << c << "," << r << " channel " << k << " got "
                          << got.at(c, r)[k] << " want " << want.at(c, r)[k];
    EXPECT_EQ(bad, 0) << what;
  }

  std::unique_ptr<Window> window_;
  std::unique_ptr<qmtest::SoftwareDraws> software_;
  GLContext* gc_ = nullptr;
  HwContext* hwc_ = nullptr;
  Gl gl{};
};

std::vector<V> colored(std::vector<V> v, const std::array<float, 4>& c) {
  for (V& x : v) x.color = c;
  return v;
}

TEST_F(SoftDrawE2e, FilledTrianglesQuadsAndPolygonsFollowTheSamplingRule) {
  struct Case {
    const char* what;
    GLenum mode;
    std::vector<std::vector<V>> shapes;  // the convex pieces the draw covers
    std::vector<V> vertices;
  };
  const std::vector<V> tri = {{3.3f, 2.6f, 0.5f}, {27.8f, 9.1f, 0.5f}, {11.4f, 29.7f, 0.5f}};
  const std::vector<V> quad = {{4.2f, 4.5f, 0.5f}, {24.0f, 6.25f, 0.5f}, {26.6f, 22.0f, 0.5f},
                               {6.0f, 25.3f, 0.5f}};
  const std::vector<V> penta = {{16.1f, 2.2f, 0.5f}, {29.0f, 12.3f, 0.5f}, {23.7f, 28.4f, 0.5f},
                                {8.3f, 28.0f, 0.5f}, {3.1f, 12.9f, 0.5f}};
  // Reaching past the window's left and top border: the clipper cuts it.
  const std::vector<V> clipped = {{-20.5f, -7.3f, 0.5f}, {21.2f, -3.0f, 0.5f}, {9.7f, 20.4f, 0.5f}};
  const std::vector<V> strip = {{2.5f, 3.0f, 0.5f},  {4.1f, 20.2f, 0.5f}, {12.6f, 2.2f, 0.5f},
                                {15.3f, 26.0f, 0.5f}, {25.5f, 5.7f, 0.5f}, {29.2f, 18.8f, 0.5f}};
  const std::vector<V> fan = {{15.5f, 15.2f, 0.5f}, {28.1f, 14.0f, 0.5f}, {20.3f, 27.6f, 0.5f},
                              {4.4f, 24.9f, 0.5f},  {3.6f, 5.3f, 0.5f},   {19.9f, 2.1f, 0.5f}};
  const Case cases[] = {
      {"triangle", GL_TRIANGLES, {tri}, tri},
      {"quad", GL_QUADS, {quad}, quad},
      {"polygon", GL_POLYGON, {penta}, penta},
      {"clipped triangle", GL_TRIANGLES, {clipped}, clipped},
      {"strip", GL_TRIANGLE_STRIP,
       {{strip[0], strip[1], strip[2]}, {strip[2], strip[1], strip[3]}, {strip[2], strip[3], strip[4]},
        {strip[4], strip[3], strip[5]}},
       strip},
      {"fan", GL_TRIANGLE_FAN,
       {{fan[0], fan[1], fan[2]}, {fan[0], fan[2], fan[3]}, {fan[0], fan[3], fan[4]},
        {fan[0], fan[4], fan[5]}},
       fan},
  };
  for (const Case& c : cases) {
    clear();
    draw(c.mode, colored(c.vertices, kGreen));
    Image want;
    for (const auto& s : c.shapes) want.paint(fill(s), rgb(kGreen));
    expectImage(want, c.what);
  }
}

TEST_F(SoftDrawE2e, CullingFollowsTheFacingOfTheWindowsOrientation) {
  // Counter-clockwise as the rows of the rasteriser run.
  const std::vector<V> tri = colored({{4.3f, 3.6f, 0.5f}, {26.8f, 8.1f, 0.5f}, {12.4f, 27.7f, 0.5f}},
                                     kBlue);
  const std::vector<V> reversed = {tri[0], tri[2], tri[1]};
  // Seen in GL's window coordinates (rows from the bottom) the first order
  // is counter-clockwise exactly when the drawable is not y-inverted.
  const bool firstIsCcw = !flipped();
  struct Case {
    GLenum frontFace, cull;
    bool reversedOrder;
  } cases[] = {
      {GL_CCW, GL_BACK, false}, {GL_CCW, GL_BACK, true},  {GL_CW, GL_BACK, false},
      {GL_CCW, GL_FRONT, false}, {GL_CCW, GL_FRONT, true}, {GL_CW, GL_FRONT_AND_BACK, false},
  };
  gl.Enable(GL_CULL_FACE);
  for (const Case& c : cases) {
    gl.FrontFace(c.frontFace);
    gl.CullFace(c.cull);
    clear();
    draw(GL_TRIANGLES, c.reversedOrder ? reversed : tri);
    const bool ccw = firstIsCcw != c.reversedOrder;
    const bool front = ccw == (c.frontFace == GL_CCW);
    const bool culled = c.cull == GL_FRONT_AND_BACK || (c.cull == GL_FRONT) == front;
    Image want;
    if (!culled) want.paint(fill(tri), rgb(kBlue));
    expectImage(want, (std::string(c.frontFace == GL_CCW ? "ccw" : "cw") + " front, cull " +
                       std::to_string(c.cull) + (c.reversedOrder ? " reversed" : ""))
                          .c_str());
  }
  gl.Disable(GL_CULL_FACE);
  gl.FrontFace(GL_CCW);
  gl.CullFace(GL_BACK);
}

TEST_F(SoftDrawE2e, OutlinedAndPointPolygonsDrawTheirEdgesAndVertices) {
  const std::vector<V> tri = colored(
      {{3.37f, 2.61f, 0.5f}, {27.83f, 9.13f, 0.5f}, {11.41f, 29.71f, 0.5f}}, kRed);
  const std::vector<V> quad = colored(
      {{4.21f, 4.43f, 0.5f}, {24.29f, 6.57f, 0.5f}, {26.61f, 22.17f, 0.5f}, {6.13f, 25.33f, 0.5f}},
      kRed);
  for (GLenum polygonMode : {GLenum(GL_LINE), GLenum(GL_POINT)}) {
    gl.PolygonMode(GL_FRONT_AND_BACK, polygonMode);
    for (const auto* shape : {&tri, &quad}) {
      clear();
      draw(shape->size() == 3 ? GL_TRIANGLES : GL_QUADS, *shape);
      Image want;
      for (size_t i = 0; i < shape->size(); ++i) {
        const V& a = (*shape)[i];
        if (polygonMode == GL_POINT) {
          want.at(int(a.x), int(a.y)) = rgb(kRed);
          continue;
        }
        bool ambiguous = false;
        want.paint(line(a, (*shape)[(i + 1) % shape->size()], &ambiguous), rgb(kRed));
        ASSERT_FALSE(ambiguous);
      }
      expectImage(want, polygonMode == GL_LINE ? "outline" : "points");
    }
  }
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(SoftDrawE2e, SmoothColoursFollowThePlaneAndFlatOnesTheProvokingVertex) {
  const std::vector<V> tri = {{3.0f, 2.0f, 0.5f, {1, 0, 0, 1}},
                              {29.0f, 4.0f, 0.5f, {0, 1, 0, 1}},
                              {10.0f, 30.0f, 0.5f, {0, 0, 1, 1}}};
  const Pixels covered = fill(tri);
  ASSERT_GT(covered.size(), 200u);
  // Flat: the last vertex gives the colour.
  clear();
  draw(GL_TRIANGLES, tri);
  Image want;
  want.paint(covered, rgb(kBlue));
  expectImage(want, "flat");
  // Smooth: barycentric weights at the pixel's sample point.
  gl.ShadeModel(GL_SMOOTH);
  clear();
  draw(GL_TRIANGLES, tri);
  gl.ShadeModel(GL_FLAT);
  Image smooth;
  const double area = (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                      (tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
  for (auto [c, r] : covered) {
    const double sx = c + 1, sy = r + 1;
    const double w1 = ((sx - tri[0].x) * (tri[2].y - tri[0].y) - (tri[2].x - tri[0].x) * (sy - tri[0].y)) / area;
    const double w2 = ((tri[1].x - tri[0].x) * (sy - tri[0].y) - (sx - tri[0].x) * (tri[1].y - tri[0].y)) / area;
    const double w0 = 1 - w1 - w2;
    smooth.at(c, r) = {int(std::lround(255 * w0)), int(std::lround(255 * w1)),
                       int(std::lround(255 * w2))};
  }
  expectImage(smooth, "smooth", 3);
}

TEST_F(SoftDrawE2e, DepthTestedAndStencilledOverlaps) {
  const std::vector<V> near = colored({{2.5f, 3.5f, 0.25f}, {20.5f, 3.5f, 0.25f}, {2.5f, 26.5f, 0.25f}}, kGreen);
  const std::vector<V> far = colored({{8.5f, 6.5f, 0.75f}, {29.5f, 8.5f, 0.75f}, {12.5f, 29.5f, 0.75f}}, kRed);
  Pixels both;
  for (const auto& p : fill(near))
    if (fill(far).count(p)) both.insert(p);
  ASSERT_GT(both.size(), 20u);
  struct Case {
    const char* what;
    bool depth, stencil, nearFirst;
  } cases[] = {
      {"depth, near first", true, false, true},
      {"depth, far first", true, false, false},
      {"stencil: the second only where the first was", false, true, true},
  };
  for (const Case& c : cases) {
    clear();
    Image want;
    if (c.depth) {
      gl.Enable(GL_DEPTH_TEST);
      draw(GL_TRIANGLES, c.nearFirst ? near : far);
      draw(GL_TRIANGLES, c.nearFirst ? far : near);
      gl.Disable(GL_DEPTH_TEST);
      want.paint(fill(far), rgb(kRed));
      want.paint(fill(near), rgb(kGreen));
    } else {
      gl.Enable(GL_STENCIL_TEST);
      gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      draw(GL_TRIANGLES, near);
      gl.StencilFunc(GL_EQUAL, 1, 0xFF);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      draw(GL_TRIANGLES, far);
      gl.Disable(GL_STENCIL_TEST);
      want.paint(fill(near), rgb(kGreen));
      want.paint(both, rgb(kRed));
    }
    expectImage(want, c.what);
  }
}

TEST_F(SoftDrawE2e, PolygonStippleCountsFromTheWindowsBottomLeft) {
  // Rows of the pattern alternate between two column masks, and every
  // fourth row is empty, so a pattern turned upside down shows.
  GLubyte pattern[128];
  for (int row = 0; row < 32; ++row)
    for (int b = 0; b < 4; ++b)
      pattern[row * 4 + b] = row % 4 == 3 ? 0x00 : row % 2 ? 0xCC : 0x0F;
  gl.PolygonStipple(pattern);
  gl.Enable(GL_POLYGON_STIPPLE);
  const std::vector<V> quad = colored(
      {{1.5f, 1.5f, 0.5f}, {30.5f, 1.5f, 0.5f}, {30.5f, 30.5f, 0.5f}, {1.5f, 30.5f, 0.5f}}, kWhite);
  draw(GL_QUADS, quad);
  gl.Disable(GL_POLYGON_STIPPLE);
  Image want;
  for (auto [c, r] : fill(quad)) {
    const int yGl = flipped() ? kSize - 1 - r : r;
    const GLubyte byte = pattern[(yGl % 32) * 4 + (c % 32) / 8];
    if (byte & (0x80 >> (c % 8))) want.at(c, r) = rgb(kWhite);
  }
  expectImage(want, "stipple");
}

TEST_F(SoftDrawE2e, TexturedQuadTakesTheTexelAtEachSample) {
  // 2 x 2 texels, nearest, replacing the colour; the quad reaches past
  // every border with s and t running 0 to 1 across the window.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255,  // t row 0
                              0, 0, 255, 255, 255, 255, 255, 255};
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.Enable(GL_TEXTURE_2D);
  std::vector<V> quad = {{-2, -2, 0.5f}, {34, -2, 0.5f}, {34, 34, 0.5f}, {-2, 34, 0.5f}};
  for (V& v : quad) v.color = kBlack, v.tex = {v.x / kSize, v.y / kSize, 0, 1};
  draw(GL_QUADS, quad);
  gl.Disable(GL_TEXTURE_2D);
  gl.DeleteTextures(1, &name);
  const Image got = read();
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      // s = (c + 1) / 32 at the sample: the texel changes at column 15.
      if (c == 15 || r == 15) continue;
      const int i = c + 1 < 16 ? 0 : 1, j = r + 1 < 16 ? 0 : 1;
      const uint8_t* t = &texels[(j * 2 + i) * 4];
      EXPECT_EQ(got.at(c, r), (Rgb{t[0], t[1], t[2]})) << "pixel " << c << "," << r;
    }
}

TEST_F(SoftDrawE2e, FoggedTriangleAndLineBlendTowardsTheFogColourByDistance) {
  // Linear fog from 0 to 1 towards white over a red triangle whose
  // vertices lie at distances 0, 0.5 and 1: the fog factor is linear in the
  // distance, so per vertex or per fragment each channel follows the
  // triangle's plane.
  const GLfloat white[4] = {1, 1, 1, 1};
  gl.Enable(GL_FOG);
  gl.Fogi(GL_FOG_MODE, GL_LINEAR);
  gl.Fogf(GL_FOG_START, 0.0f);
  gl.Fogf(GL_FOG_END, 1.0f);
  gl.Fogfv(GL_FOG_COLOR, white);
  gl.ShadeModel(GL_SMOOTH);
  std::vector<V> tri = colored({{3.0f, 2.0f, 0.5f}, {29.0f, 4.0f, 0.5f}, {10.0f, 30.0f, 0.5f}},
                               kRed);
  tri[0].fog = 0.0f, tri[1].fog = 0.5f, tri[2].fog = 1.0f;
  draw(GL_TRIANGLES, tri);
  // A line at distance 0.25 on the top row: three quarters red.
  V a{1.37f, 1.21f, 0.5f, kRed}, b{30.71f, 1.21f, 0.5f, kRed};
  a.fog = b.fog = 0.25f;
  draw(GL_LINES, {a, b});
  gl.ShadeModel(GL_FLAT);
  gl.Disable(GL_FOG);
  Image want;
  bool ambiguous = false;
  want.paint(line(a, b, &ambiguous), {255, 64, 64});
  ASSERT_FALSE(ambiguous);
  const double area = (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) -
                      (tri[2].x - tri[0].x) * (tri[1].y - tri[0].y);
  for (auto [c, r] : fill(tri)) {
    const double sx = c + 1, sy = r + 1;
    const double w1 = ((sx - tri[0].x) * (tri[2].y - tri[0].y) - (tri[2].x - tri[0].x) * (sy - tri[0].y)) / area;
    const double w2 = ((tri[1].x - tri[0].x) * (sy - tri[0].y) - (sx - tri[0].x) * (tri[1].y - tri[0].y)) / area;
    const double d = 0.5 * w1 + 1.0 * w2;  // the fog factor is 1 - d
    const int gb = int(std::lround(255 * d));
    want.at(c, r) = {255, gb, gb};
  }
  expectImage(want, "fog", 3);
}

TEST_F(SoftDrawE2e, AntialiasedPolygonsWeighByTheirSampleCoverage) {
  // White blended over black: each channel shows the pixel's coverage.
  gl.Enable(GL_POLYGON_SMOOTH);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Vertices on a sixteenth of a pixel, which the subpixel snap keeps.
  const std::vector<V> tri = colored(
      {{3.3125f, 2.5625f, 0.5f}, {27.8125f, 9.125f, 0.5f}, {11.4375f, 29.6875f, 0.5f}}, kWhite);
  draw(GL_TRIANGLES, tri);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_POLYGON_SMOOTH);
  const double x[3] = {tri[0].x, tri[1].x, tri[2].x}, y[3] = {tri[0].y, tri[1].y, tri[2].y};
  const Image got = read();
  int compared = 0;
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) {
      const int n = swref::coveredSamples(x, y, c, r);
      if (n < 0) continue;
      ASSERT_NEAR(got.at(c, r)[0], n * 255.0 / 16.0, 2.0) << "pixel " << c << "," << r;
      ++compared;
    }
  EXPECT_GT(compared, 900);
}

TEST_F(SoftDrawE2e, AliasedWideAndStippledLines) {
  struct Case {
    const char* what;
    float width;
    GLushort stipple;  // 0: off
    V a, b;
  } cases[] = {
      {"x-major", 1, 0, {2.31f, 3.23f, 0.5f}, {29.63f, 11.71f, 0.5f}},
      {"y-major, backwards", 1, 0, {20.4f, 30.1f, 0.5f}, {12.2f, 1.3f, 0.5f}},
      {"clipped at the left", 1, 0, {-40.3f, 20.2f, 0.5f}, {18.6f, 12.1f, 0.5f}},
      {"width 3, x-major", 3, 0, {2.31f, 10.23f, 0.5f}, {29.63f, 14.71f, 0.5f}},
      {"width 3, y-major", 3, 0, {10.43f, 2.13f, 0.5f}, {15.21f, 28.37f, 0.5f}},
      {"stipple 0x0F0F", 1, 0x0F0F, {1.2f, 7.1f, 0.5f}, {30.7f, 9.2f, 0.5f}},
  };
  for (const Case& c : cases) {
    clear();
    gl.LineWidth(c.width);
    if (c.stipple) {
      gl.Enable(GL_LINE_STIPPLE);
      gl.LineStipple(1, c.stipple);
    }
    V a = c.a, b = c.b;
    a.color = b.color = kWhite;
    draw(GL_LINES, {a, b});
    gl.Disable(GL_LINE_STIPPLE);
    gl.LineWidth(1);
    bool ambiguous = false;
    const Pixels thin = line(a, b, &ambiguous);
    ASSERT_FALSE(ambiguous) << c.what;
    const bool xMajor = std::fabs(b.x - a.x) > std::fabs(b.y - a.y);
    // The pixels in the order the line visits them, for the stipple.
    std::vector<std::pair<int, int>> run(thin.begin(), thin.end());
    std::sort(run.begin(), run.end(), [&](auto p, auto q) {
      return xMajor ? (b.x > a.x ? p.first < q.first : p.first > q.first)
                    : (b.y > a.y ? p.second < q.second : p.second > q.second);
    });
    Image want;
    const int copies = int(c.width);
    for (size_t k = 0; k < run.size(); ++k) {
      if (c.stipple && !(c.stipple >> (k % 16) & 1)) continue;
      for (int j = 0; j < copies; ++j) {
        const int shift = j - copies / 2;
        const int col = run[k].first + (xMajor ? 0 : shift), row = run[k].second + (xMajor ? shift : 0);
        if (col >= 0 && col < kSize && row >= 0 && row < kSize) want.at(col, row) = rgb(kWhite);
      }
    }
    expectImage(want, c.what);
  }
}

TEST_F(SoftDrawE2e, AntialiasedLinesCoverTheirRowOrShareItBetweenTwo) {
  gl.Enable(GL_LINE_SMOOTH);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  struct Case {
    float y;
    int row, partner;  // the rows the line covers; partner -1 when one row
  } cases[] = {{10.5f, 10, -1}, {20.0f, 19, 20}};
  for (const Case& c : cases) {
    clear();
    draw(GL_LINES, {{4.5f, c.y, 0.5f, kWhite}, {24.5f, c.y, 0.5f, kWhite}});
    const Image got = read();
    for (int x = 8; x < 21; ++x) {
      if (c.partner < 0) {
        EXPECT_EQ(got.at(x, c.row)[0], 255) << x;
        EXPECT_EQ(got.at(x, c.row - 1)[0], 0) << x;
        EXPECT_EQ(got.at(x, c.row + 1)[0], 0) << x;
      } else {
        EXPECT_GT(got.at(x, c.row)[0], 40) << x;
        EXPECT_LT(got.at(x, c.row)[0], 215) << x;
        EXPECT_NEAR(got.at(x, c.row)[0] + got.at(x, c.partner)[0], 255, 3) << x;
      }
    }
  }
  gl.Disable(GL_BLEND);
  gl.Disable(GL_LINE_SMOOTH);
}

TEST_F(SoftDrawE2e, PointsOfEveryKind) {
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  struct Case {
    const char* what;
    float size;
    bool smooth, textured;  // textured: one green texel replaces the colour
    V at;
    Pixels pixels;  // drawn fully; empty for the smooth cases
  } cases[] = {
      {"one pixel", 1, false, false, {7.7f, 9.2f, 0.5f}, {{7, 9}}},
      {"one textured pixel", 1, false, true, {12.2f, 3.9f, 0.5f}, {{12, 3}}},
      {"size 2", 2, false, false, {10.0f, 10.0f, 0.5f}, {{9, 9}, {10, 9}, {9, 10}, {10, 10}}},
      {"size 3", 3, false, false, {10.5f, 10.5f, 0.5f},
       {{9, 9}, {10, 9}, {11, 9}, {9, 10}, {10, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}}},
      {"smooth size 1", 1, true, false, {10.5f, 10.5f, 0.5f}, {}},
      {"smooth size 5", 5, true, false, {15.3f, 12.6f, 0.5f}, {}},
  };
  const uint8_t green[4] = {0, 255, 0, 255};
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  for (const Case& c : cases) {
    clear();
    gl.PointSize(c.size);
    if (c.smooth) gl.Enable(GL_POINT_SMOOTH);
    if (c.textured) gl.Enable(GL_TEXTURE_2D);
    V v = c.at;
    v.color = kWhite;
    v.tex = {0.5f, 0.5f, 0, 1};
    draw(GL_POINTS, {v});
    gl.Disable(GL_POINT_SMOOTH);
    gl.Disable(GL_TEXTURE_2D);
    gl.PointSize(1);
    Image want;
    if (c.smooth) {
      // 4 x 4 samples of each pixel inside the point's circle.
      const double r2 = 0.25 * c.size * c.size;
      for (int r = 0; r < kSize; ++r)
        for (int col = 0; col < kSize; ++col) {
          int n = 0;
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
              const double dx = col + 0.125 + i * 0.25 - v.x, dy = r + 0.125 + j * 0.25 - v.y;
              n += dx * dx + dy * dy < r2;
            }
          const int level = int(std::lround(n * 255.0 / 16.0));
          want.at(col, r) = {level, level, level};
        }
      expectImage(want, c.what, 2);
    } else {
      want.paint(c.pixels, c.textured ? Rgb{0, 255, 0} : rgb(kWhite));
      expectImage(want, c.what);
    }
  }
  gl.DeleteTextures(1, &name);
  gl.Disable(GL_BLEND);
}

// A GBM window hands the driver its back buffer only, so what reaches the
// window under GL_FRONT_AND_BACK is the back buffer's share: the image that
// GL_BACK draws.
TEST_F(SoftDrawE2e, FrontAndBackDrawsTheBackBuffersImage) {
  const std::vector<V> tri = colored({{3.3f, 2.6f, 0.5f}, {27.8f, 9.1f, 0.5f}, {11.4f, 29.7f, 0.5f}},
                                     kGreen);
  V a{2.31f, 30.23f, 0.5f, kRed}, b{29.63f, 20.71f, 0.5f, kRed};
  bool ambiguous = false;
  Image want;
  want.paint(fill(tri), rgb(kGreen));
  for (auto [c, r] : line(a, b, &ambiguous)) want.at(c, r)[0] = 255;
  ASSERT_FALSE(ambiguous);
  // Blended, so that a pixel stored twice into one buffer would show.
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_ONE, GL_ONE);
  for (GLenum buffer : {GLenum(GL_BACK), GLenum(GL_FRONT_AND_BACK)}) {
    gl.DrawBuffer(GL_BACK);
    clear();
    gl.DrawBuffer(buffer);
    draw(GL_TRIANGLES, tri);
    draw(GL_LINES, {a, b});
    gl.DrawBuffer(GL_BACK);
    expectImage(want, buffer == GL_BACK ? "GL_BACK" : "GL_FRONT_AND_BACK");
  }
  gl.Disable(GL_BLEND);
}

}  // namespace
