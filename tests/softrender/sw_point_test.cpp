// Points: the pixels one-pixel, wide and antialiased points cover, the
// coverage samples, the scissor on one-pixel points, texturing at s/q, the
// separate secondary colour, and the vertex given back unchanged.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "softrender/sw_point.h"
#include "softrender/sw_vertex.h"
#include "sw_fixture.h"
#include "sw_texture_fixture.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;

// Draws points into a 16 by 16 buffer and reads back what they covered. begin() applies the test's
// state, validates it, which chooses rs()->pointFunction, and maps the draw buffer, so it must run
// before a point is drawn. Tests then call the point function on a vertex and look at drawn() or
// pixel().
class Points {
 public:
  Points() : f(Layout{16, 16}) {}
  template <class Setup>
  void begin(Setup&& setup) {
    ASSERT_TRUE(f.attach());
    setup(f.gc()->state);
    f.validateAll();
    f.mapDraw();
  }
  ~Points() { f.unmapDraw(); }
  SwVertex vertex(float x, float y, float r = 200.0f / 255.0f) {
    SwVertex v{};
    v.x = x, v.y = y, v.z = 0.5f, v.w = 1.0f;
    v.frontColor[0] = r, v.frontColor[3] = 1.0f;
    v.color = v.frontColor;
    v.secondary = v.frontSecondary;
    for (auto& t : v.texCoords) t[3] = 1.0f;
    return v;
  }
  std::set<std::pair<int, int>> drawn() {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (f.pixel32(f.back(), x, y) & 0xFFFFFF) out.insert({x, y});
    return out;
  }
  uint32_t pixel(int x, int y) { return f.pixel32(f.back(), x, y); }
  SwFixture f;
};

// Both ends are included, so square(9, 10, 9, 10) is four pixels.
std::set<std::pair<int, int>> square(int x0, int x1, int y0, int y1) {
  std::set<std::pair<int, int>> out;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.insert({x, y});
  return out;
}

// A one-pixel point takes the pixel that contains it. A wide point covers the pixels whose centres
// lie within half its size, the upper edge excluded: size 4 at 5.5 spans 3.5 to 7.5, so pixel 3 is
// in, pixel 7 is out and 3 to 6 are drawn. Size 0.4 at 5.0 spans 4.8 to 5.2, which holds no
// centre, so nothing is drawn.
TEST(SwPoints, PixelsOfOnePixelAndWidePoints) {
  struct Case {
    float x, y, size;
    SwPointFn fn;
    std::set<std::pair<int, int>> pixels;
  } cases[] = {
      {3.7f, 2.2f, 1.0f, __glSwDrawPoint, {{3, 2}}},
      {10.0f, 10.0f, 2.0f, __glSwDrawWidePoint, square(9, 10, 9, 10)},
      {10.5f, 10.5f, 3.0f, __glSwDrawWidePoint, square(9, 11, 9, 11)},
      {5.5f, 5.5f, 4.0f, __glSwDrawWidePoint, square(3, 6, 3, 6)},
      {0.5f, 0.5f, 3.0f, __glSwDrawWidePoint, square(0, 1, 0, 1)},  // partly outside
      {5.0f, 5.0f, 0.4f, __glSwDrawWidePoint, {}},
  };
  for (const Case& c : cases) {
    Points p;
    p.begin([&](GLCoreState& s) { s.point.pointSize = c.size; });
    ASSERT_EQ(p.f.rs()->pointFunction, c.fn) << c.size;
    SwVertex v = p.vertex(c.x, c.y);
    p.f.rs()->pointFunction(p.f.gc(), &v);
    EXPECT_EQ(p.drawn(), c.pixels) << c.x << "," << c.y << " size " << c.size;
  }
}

TEST(SwPoints, OnePixelPointsStayInsideTheScissor) {
  Points p;
  p.begin([](GLCoreState& s) {
    s.point.pointSize = 1.0f;
    s.enables.scissorTest = 1;
    int32_t* b = s.viewport.scissor;
    // The box is x, y, width, height, so columns 4 to 7 stay visible over the full height, and of
    // the three points only the one at 5.5 remains.
    b[0] = 4, b[1] = 0, b[2] = 4, b[3] = 16;
  });
  for (float x : {1.5f, 5.5f, 9.5f}) {
    SwVertex v = p.vertex(x, 3.5f);
    p.f.rs()->pointFunction(p.f.gc(), &v);
  }
  EXPECT_EQ(p.drawn(), (std::set<std::pair<int, int>>{{5, 3}}));
}

TEST(SwPoints, SmoothPointCoverage) {
  struct Case {
    float dx, dy, r2, coverage;
  } cases[] = {{-0.5f, -0.5f, 0.25f, 0.75f}, {0.5f, -0.5f, 0.25f, 0.0f},
               {-0.5f, -0.5f, 4.0f, 1.0f},   {-0.5f, -0.5f, 0.0f, 0.0f},
               {-1.5f, -0.5f, 1.0f, 0.5f}};
  // dx and dy lead from the point's centre to the pixel's lower corner, and r2 is the squared
  // radius. The values agree with 4 by 4 samples: for radius 0.5 around the pixel's centre the
  // four corner samples lie at squared distance 0.28, outside 0.25, which leaves 12 of 16, or
  // 0.75.
  for (const Case& c : cases)
    EXPECT_EQ(__glSwPointCoverage(c.dx, c.dy, c.r2), c.coverage) << c.dx << "," << c.dy;

  Points p;
  p.begin([](GLCoreState& s) {
    s.enables.pointSmooth = 1;
    s.point.pointSize = 1.0f;
  });
  ASSERT_EQ(p.f.rs()->pointFunction, &__glSwDrawSmoothPoint);
  SwVertex v = p.vertex(10.5f, 10.5f, 1.0f);
  p.f.rs()->pointFunction(p.f.gc(), &v);
  EXPECT_EQ(p.drawn(), (std::set<std::pair<int, int>>{{10, 10}}));
  EXPECT_NEAR(double(p.pixel(10, 10) >> 24), 191.25, 1.0);
}

TEST(SwPoints, SecondaryColourIsAddedClampedAndTheVertexComesBackUnchanged) {
  Points p;
  p.begin([](GLCoreState& s) { s.lighting.colorControl = GL_SEPARATE_SPECULAR_COLOR; });
  SwVertex v = p.vertex(2.0f, 2.0f, 0.9f);
  v.frontColor[1] = 0.1f;
  v.frontSecondary[0] = 0.5f, v.frontSecondary[1] = 0.2f;
  const SwVertex before = v;
  __glSwDrawPoint(p.f.gc(), &v);
  EXPECT_EQ(v.z, before.z);
  EXPECT_EQ(memcmp(v.frontColor, before.frontColor, sizeof(v.frontColor)), 0);
  EXPECT_EQ(memcmp(v.frontSecondary, before.frontSecondary, sizeof(v.frontSecondary)), 0);
  // Red is 0.9 + 0.5 = 1.4 and must stop at 255 and not wrap; green is 0.1 + 0.2 = 0.3, or 76.5 of
  // 255.
  const uint32_t px = p.pixel(2, 2);
  EXPECT_EQ((px >> 16) & 0xFF, 255u);
  EXPECT_NEAR(double((px >> 8) & 0xFF), 76.5, 1.0);
}

TEST(SwPoints, ATexturedPointSamplesAtSOverQEveryTime) {
  swtest::TestTexture tex;
  tex.defineRgba(0, 0, 4, 1, 1, GL_RGBA, [](int i, int, int, uint8_t* t) {
    t[0] = uint8_t(10 * (i + 1)), t[1] = 0, t[2] = 0, t[3] = 255;
  });
  Points p;
  // The texture is bound before begin() because validation there picks the textured point
  // function. GL_REPLACE lets the texel's red reach the pixel without the vertex colour.
  tex.bind(p.f.gc(), 0, 2);
  swtest::defaultEnv(p.f.gc(), 0, GL_REPLACE);
  p.begin([](GLCoreState& s) { s.point.pointSize = 1.0f; });
  ASSERT_EQ(p.f.rs()->pointFunction, &__glSwDrawTexturedPoint);
  for (int y : {4, 6}) {  // the same vertex drawn twice
    SwVertex v = p.vertex(3.0f, float(y));
    // 0.625 x 4 texels is 2.5, inside texel 2, whose red is 30. The coordinate is checked
    // afterwards because a quotient left in the vertex would be divided by q again on the next
    // draw.
    v.texCoords[0][0] = 1.25f, v.texCoords[0][3] = 2.0f;  // s / q = 0.625: texel 2
    p.f.rs()->pointFunction(p.f.gc(), &v);
    EXPECT_EQ(v.texCoords[0][0], 1.25f);
    EXPECT_EQ((p.pixel(3, y) >> 16) & 0xFF, 30u) << y;
  }
  __glSwReleaseObjectData(p.f.gc(), tex.object());
}

}  // namespace
