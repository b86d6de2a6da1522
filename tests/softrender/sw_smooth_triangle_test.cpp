// Antialiased polygons: the 4 x 4 coverage of a pixel and the point it
// moves to, alpha weighted by coverage, every pixel emitted at most once
// with one interior span per row, slivers drawn as a point, and stipple on
// edge pixels of upright and y-inverted drawables.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "softrender/sw_primitives.h"
#include "softrender/sw_vertex.h"
#include "sw_fixture.h"
#include "sw_reference.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;

constexpr int kSize = 16;

// `coverage` is the fraction of the 16 samples inside the triangle. The point moves to the mean
// position of those samples, so that attributes are evaluated within the covered part of the
// pixel.
struct Case {
  float corner[2];
  float coverage;
  float x, y;  // the moved sample point
};

// Pixel (5, 5) has samples at 5.125, 5.375, 5.625 and 5.875 on each axis. A corner at (5.3, 5.55)
// keeps the last three columns and the last two rows, 6 / 16 = 0.375, whose mean is (5.625, 5.75).
TEST(SwSmoothTriangles, PixelCoverageAndTheCentreOfTheCoveredSamples) {
  // A right angle at the corner, its legs running far right and down.
  const Case cases[] = {
      {{5.3f, 5.55f}, 0.375f, 5.625f, 5.75f},    // 3 columns x 2 rows of samples
      {{4.9f, 4.9f}, 1.0f, 5.5f, 5.5f},          // the whole pixel
      // Samples on an edge line count on its negative side: inside for the
      // left leg, outside for the top one.
      {{5.375f, 5.625f}, 0.1875f, 5.625f, 5.875f},
      {{5.9f, 5.2f}, 0.0f, 5.5f, 5.5f},          // no sample: the point stays
  };
  SwCoverageGrid g;
  __glSwInitCoverageGrid(&g, 4);
  // Grid offsets are relative to the pixel centre: 5.5 - 0.375 = 5.125 is the first sample.
  EXPECT_FLOAT_EQ(g.firstX, -0.375f);
  EXPECT_FLOAT_EQ(g.lastY, 0.375f);
  EXPECT_EQ(g.samples, 16);
  for (const Case& c : cases) {
    const float cx = c.corner[0], cy = c.corner[1];
    SwCoverageEdge e[3];
    // An edge takes its two ends followed by the opposite vertex, which tells it which side is the
    // inside. The three calls rotate the same corners, and the long side, 40 units out, stays
    // clear of the pixel under test.
    __glSwSetupCoverageEdge(&e[0], cx, cy, cx + 40, cy, cx, cy + 40);
    __glSwSetupCoverageEdge(&e[1], cx + 40, cy, cx, cy + 40, cx, cy);
    __glSwSetupCoverageEdge(&e[2], cx, cy + 40, cx, cy, cx + 40, cy);
    // These go in as the pixel centre and come back as the moved point, so each case needs fresh
    // values.
    float x = 5.5f, y = 5.5f;
    EXPECT_FLOAT_EQ(__glSwComputePixelCoverage(e, &x, &y, &g), c.coverage) << cx << "," << cy;
    EXPECT_FLOAT_EQ(x, c.x) << cx << "," << cy;
    EXPECT_FLOAT_EQ(y, c.y) << cx << "," << cy;
  }
}

// The corner values 6, 22 and 18 give slopes of (22 - 6) / 8 = 2 in x and (18 - 6) / 4 = 3 in y.
// Evaluating at (4.5, 2.5) must return u(5, 3) = 20, because the plane adds the half pixel itself;
// a caller that added it too would be off by half a slope on each axis.
TEST(SwSmoothTriangles, AttributePlanesGiveTheValueHalfAPixelOn) {
  SwVertex v[3] = {};
  v[0].x = 1, v[0].y = 1, v[1].x = 9, v[1].y = 1, v[2].x = 1, v[2].y = 5;
  SwAttributePlane p;
  // u = 2x + 3y + 1.
  auto u = [](float x, float y) { return 2 * x + 3 * y + 1; };
  __glSwSetupAttributePlane(nullptr, &p, &v[0], &v[1], &v[2], u(1, 1), u(9, 1), u(1, 5));
  EXPECT_FLOAT_EQ(__glSwEvalAttributePlane(&p, 4.5f, 2.5f), u(5.0f, 3.0f));
}

// A small drawable set up for antialiased triangles. `begin` has to run once before anything is
// drawn: it attaches, sets state, validates and maps, and the destructor undoes the mapping.
// Triangles then go straight to the chosen triangle entry, without a vertex stream.
class Smooth {
 public:
  explicit Smooth(bool inverted = false) : f(Layout{kSize, kSize}) {
    // The orientation is set ahead of `begin` because validation derives state from it.
    f.drawable()->windowFlag = inverted;
  }
  template <class Setup>
  void begin(Setup&& setup) {
    // A fatal assertion returns from `begin` only; the calling test carries on after it.
    ASSERT_TRUE(f.attach());
    GLCoreState& s = f.gc()->state;
    s.polygon.polygonModeFront = s.polygon.polygonModeBack = GL_FILL;
    s.polygon.frontFace = GL_CCW;
    s.enables.polygonSmooth = 1;
    s.point.pointSize = 1.0f;
    s.lighting.shadeModel = GL_FLAT;
    // Eight subpixel bits place vertices on a 1/256 grid, the same grid the `snap` helpers below
    // use to predict positions.
    f.gc()->limits.subpixelBits = 8;
    // The test's own changes come after the defaults, so they can override them, and before
    // validation, which picks the functions to run.
    setup(s);
    f.validateAll();
    f.mapDraw();
  }
  ~Smooth() { f.unmapDraw(); }
  // Red and alpha are 1 on both faces, so the facing does not matter, and with full source alpha
  // the alpha that gets written is the coverage itself.
  SwVertex vertex(float x, float y) {
    SwVertex v{};
    v.x = x, v.y = y, v.z = 0.5f, v.w = v.rhw = 1.0f;
    v.frontColor[0] = v.frontColor[3] = 1.0f;
    v.backColor[0] = v.backColor[3] = 1.0f;
    v.edgeFlag = 1;
    return v;
  }
  // Calling the entry directly means the colour pointers and the provoking vertex have to be set
  // here. The pointers refer into the vertices themselves, so they are set on each call and not
  // when a vertex is made, since a copied vertex would still point at the old one.
  void draw(SwVertex& a, SwVertex& b, SwVertex& c) {
    for (SwVertex* v : {&a, &b, &c}) v->color = v->frontColor, v->secondary = v->frontSecondary;
    f.rs()->provoking = &c;
    f.rs()->triangleEntry(f.gc(), &a, &b, &c);
  }
  uint32_t alpha(int x, int y) { return f.pixel32(f.back(), x, y) >> 24; }
  SwFixture f;
};

void noState(GLCoreState&) {}

TEST(SwSmoothTriangles, AlphaCarriesTheCoverage) {
  Smooth t;
  t.begin(noState);
  ASSERT_EQ(t.f.rs()->fillFunction, __glSwFillSmoothTriangle);
  // The far corners lie outside the 16-pixel buffer, so only the corner at (5.3, 5.55) and its two
  // legs are visible. Pixel (7, 5) is on the top row with all four columns but two sample rows
  // covered, 8 / 16; pixel (4, 9) is left of 5.3 and stays empty.
  SwVertex a = t.vertex(5.3f, 5.55f), b = t.vertex(5.3f, 40.0f), c = t.vertex(40.0f, 5.55f);
  t.draw(a, b, c);
  EXPECT_NEAR(double(t.alpha(5, 5)), 0.375 * 255, 1.0);  // 6 of 16 samples
  EXPECT_EQ(t.alpha(9, 9), 255u);                          // interior span
  EXPECT_EQ(t.alpha(7, 5), double(t.alpha(8, 5)));         // edge row, 8 of 16
  EXPECT_NEAR(double(t.alpha(7, 5)), 0.5 * 255, 1.0);
  EXPECT_EQ(t.alpha(4, 9), 0u);
}

// Counts of fragments and of span pixels per pixel, and spans per row.
int gFragments[kSize][kSize], gSpanPixels[kSize][kSize], gSpans[kSize];
// Takes the place of the fragment function and counts without writing a pixel. The assertion keeps
// a fragment outside the buffer from indexing past the arrays.
void countFragment(GLContext*, SwColorBuffer*, SwFragment* f) {
  ASSERT_TRUE(f->x >= 0 && f->x < kSize && f->y >= 0 && f->y < kSize);
  ++gFragments[f->y][f->x];
}
// Takes the place of the span function: it adds one to the row's span count and one to each pixel
// the span covers.
uint8_t countSpan(GLContext* gc) {
  const SwSpan& sp = __glSwState(gc)->span;
  ++gSpans[sp.y];
  for (int k = 0; k < sp.length; ++k) ++gSpanPixels[sp.y][sp.x + k];
  return 0;
}
// The counters are globals shared by several tests, so they must be cleared before each counted
// triangle.
void resetCounts() {
  memset(gFragments, 0, sizeof(gFragments));
  memset(gSpanPixels, 0, sizeof(gSpanPixels));
  memset(gSpans, 0, sizeof(gSpans));
}

// The fixed seed repeats the same triangles in each run, and positions from -4 to 20 let them
// stick out on all sides of the buffer. The expected coverage is computed by the same edge and
// coverage functions the filler uses, so what is tested here is the walk over pixels: none missed
// and none emitted by both a fragment and a span.
TEST(SwSmoothTriangles, EachCoveredPixelIsEmittedOnceAndEachRowHasOneSpan) {
  std::mt19937 rng(124);
  std::uniform_real_distribution<float> pos(-4.0f, 20.0f);
  SwCoverageGrid g;
  __glSwInitCoverageGrid(&g, 4);
  // Truncates towards zero to a multiple of 1/256: 3.14159 becomes 804 / 256 = 3.140625. Snapping
  // a snapped value changes nothing.
  auto snap = [](float v) { return std::trunc(v * 256.0f) / 256.0f; };
  for (int round = 0; round < 300; ++round) {
    Smooth t;
    t.begin(noState);
    // The counters go in after `begin`, because validation would choose the real functions again.
    t.f.rs()->fragmentFunction = countFragment;
    t.f.rs()->spanFunction = countSpan;
    resetCounts();
    SwVertex v[3] = {t.vertex(pos(rng), pos(rng)), t.vertex(pos(rng), pos(rng)),
                     t.vertex(pos(rng), pos(rng))};
    t.draw(v[0], v[1], v[2]);
    float x[3], y[3];
    for (int i = 0; i < 3; ++i) x[i] = snap(v[i].x), y[i] = snap(v[i].y);
    SwCoverageEdge e[3];
    for (int i = 0; i < 3; ++i)
      __glSwSetupCoverageEdge(&e[i], x[i], y[i], x[(i + 1) % 3], y[(i + 1) % 3], x[(i + 2) % 3],
                              y[(i + 2) % 3]);
    // D is twice the signed area, so triangles smaller than one pixel in area are left out.
    const float D = (x[0] - x[2]) * (y[1] - y[2]) - (x[1] - x[2]) * (y[0] - y[2]);
    if (std::fabs(D) < 2.0f) continue;  // slivers may become a point
    for (int r = 0; r < kSize; ++r) {
      EXPECT_LE(gSpans[r], 1) << round;
      for (int c = 0; c < kSize; ++c) {
        // Coverage moves these two, so they restart at the pixel centre for each pixel.
        float sx = c + 0.5f, sy = r + 0.5f;
        const bool covered = __glSwComputePixelCoverage(e, &sx, &sy, &g) > 0.0f;
        ASSERT_EQ(gFragments[r][c] + gSpanPixels[r][c], covered ? 1 : 0)
            << "round " << round << " pixel " << c << "," << r << " v " << v[0].x << "," << v[0].y
            << " " << v[1].x << "," << v[1].y << " " << v[2].x << "," << v[2].y;
      }
    }
  }
}

// Here the expected values come from the reference's own sample loop and not from the rasteriser's
// edge functions, so an error in those would show up. Six covered samples should give an alpha of
// 6 * 255 / 16 = 95.6, within one step.
TEST(SwSmoothTriangles, RandomTrianglesMatchTheSampleGridReference) {
  std::mt19937 rng(1124);
  std::uniform_real_distribution<float> pos(-4.0f, 20.0f);
  auto snap = [](float v) { return std::trunc(v * 256.0f) / 256.0f; };
  int compared = 0;
  for (int round = 0; round < 200; ++round) {
    Smooth t;
    t.begin(noState);
    SwVertex v[3] = {t.vertex(pos(rng), pos(rng)), t.vertex(pos(rng), pos(rng)),
                     t.vertex(pos(rng), pos(rng))};
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) x[i] = snap(v[i].x), y[i] = snap(v[i].y);
    const double D = (x[0] - x[2]) * (y[1] - y[2]) - (x[1] - x[2]) * (y[0] - y[2]);
    if (std::fabs(D) < 2.0) continue;  // slivers may become a point
    t.draw(v[0], v[1], v[2]);
    for (int r = 0; r < kSize; ++r)
      for (int c = 0; c < kSize; ++c) {
        const int n = swref::coveredSamples(x, y, c, r);
        // A negative count means a sample lies exactly on an edge line, where the reference gives
        // no answer.
        if (n < 0) continue;
        ASSERT_NEAR(double(t.alpha(c, r)), n * 255.0 / 16.0, 1.0)
            << "round " << round << " pixel " << c << "," << r;
        ++compared;
      }
  }
  // The rounds offer at most 200 * 256 = 51200 pixels; this floor keeps the skips above from
  // hollowing out the test.
  EXPECT_GT(compared, 20000);
}

TEST(SwSmoothTriangles, SliversBecomeAPointWhenTheirAreaIsLarge) {
  struct Sliver {
    float x0, x1;
    bool point;
  } cases[] = {{-10.0f, 40.0f, true}, {6.0f, 7.0f, false}};  // centroid x 6.7
  for (const Sliver& c : cases) {
    Smooth t;
    t.begin(noState);
    std::vector<SwVertex> hits;
    // The triangle lies between y = 2.01 and 2.11, while the nearest sample rows are at 1.875 and
    // 2.125, so no sample is covered and anything drawn must be the substitute point. The long
    // sliver has an area of 50 * 0.1 / 2 = 2.5, the short one 0.05.
    SwVertex a = t.vertex(c.x0, 2.01f), b = t.vertex(c.x1, 2.05f), d = t.vertex(c.x0, 2.11f);
    t.draw(a, b, d);
    // Drawn again with the opposite winding, so the result does not hinge on the facing.
    t.draw(b, a, d);
    bool any = false;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) any = any || t.alpha(x, y) != 0;
    EXPECT_EQ(any, c.point) << c.x0;
  }
}

TEST(SwSmoothTriangles, StippleOnEdgePixelsCountsRowsFromTheTopWhenInverted) {
  for (bool inverted : {false, true}) {
    Smooth t(inverted);
    t.begin([](GLCoreState& s) {
      s.enables.polygonStipple = 1;
      memset(s.polygon.polygonStipplePattern, 0, sizeof(s.polygon.polygonStipplePattern));
      memset(s.polygon.polygonStipplePattern, 0xFF, 4);  // stipple row 0 only
    });
    t.f.rs()->fragmentFunction = countFragment;
    t.f.rs()->spanFunction = countSpan;
    resetCounts();
    SwVertex a = t.vertex(0.3f, -1.0f), b = t.vertex(15.7f, -1.0f), c = t.vertex(8.0f, 17.0f);
    t.draw(a, b, c);
    t.draw(b, a, c);
    // Only pattern row 0 is set and the pattern is 32 rows high, so exactly one of the 16 buffer
    // rows can pass. Inverted, buffer row 15 is row 0 from the top. Only fragments are checked,
    // because the replaced span function never runs the span stages.
    const int row = inverted ? kSize - 1 : 0;
    int onRow = 0, elsewhere = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) (y == row ? onRow : elsewhere) += gFragments[y][x];
    EXPECT_GT(onRow, 0) << inverted;
    EXPECT_EQ(elsewhere, 0) << inverted;
  }
}

}  // namespace
