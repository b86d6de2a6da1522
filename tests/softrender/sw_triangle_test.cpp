// Triangles: the pixels the aliased fill covers against a reference built
// from the sampling rule (sample (c + 1, r + 1), strictly right of the left
// edge, at or left of the right edge), facing and the -0 area, culling,
// the polygon modes under edge flags, flat two-sided colours, smooth
// colours, depth, random fans and strips covering each pixel once, far
// and huge coordinates, and the vertices given back unchanged.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "softrender/sw_primitives.h"
#include "softrender/sw_vertex.h"
#include "sw_fixture.h"
#include "sw_reference.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;
using Pixels = std::set<std::pair<int, int>>;

// The window is square, and the same constant sizes the counting arrays, so a span outside the
// window would also write outside those arrays.
constexpr int kSize = 16;

using swref::P2;

// The result has the same type as Triangles::drawn(), so a test can compare the two sets directly.
Pixels reference(P2 a, P2 b, P2 c, int w = kSize, int h = kSize) {
  return swref::triangle(a, b, c, w, h);
}

// A small harness around one window. A test calls begin() once, which sets the state, validates it
// and maps the buffers, then draws and reads pixels back. The destructor unmaps. Hooks in the
// raster record are replaced after begin(), so that its validation does not overwrite them.
class Triangles {
 public:
  Triangles() : f(Layout{kSize, kSize}) {}
  template <class Setup>
  void begin(Setup&& setup) {
    // A failure here returns only from begin(), not from the calling test, which then goes on with
    // an unprepared fixture.
    ASSERT_TRUE(f.attach());
    GLPolygonState& p = f.gc()->state.polygon;
    p.polygonModeFront = p.polygonModeBack = GL_FILL;
    p.frontFace = GL_CCW;
    p.cullFaceMode = GL_BACK;
    f.gc()->state.point.pointSize = 1.0f;
    // The callback runs after the defaults, so it can override them, and before validation, which
    // chooses the raster functions from this state.
    setup(f.gc()->state);
    f.validateAll();
    f.mapDraw();
    __glSwMapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
  }
  ~Triangles() {
    // The buffers are unmapped in the reverse order of begin().
    __glSwUnmapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
    f.unmapDraw();
  }
  SwVertex vertex(float x, float y, float r = 200.0f / 255.0f) {
    // Front colours are red and back colours are green, so a pixel shows which face was used. The
    // default red is not zero because drawn() takes black for an empty pixel.
    SwVertex v{};
    v.x = x, v.y = y, v.z = 0.5f, v.w = v.rhw = 1.0f;
    v.frontColor[0] = r, v.frontColor[3] = 1.0f;
    v.backColor[1] = 1.0f, v.backColor[3] = 1.0f;
    // These pointers refer to the vertex's own arrays, so a copy of the vertex still points into
    // the original. draw() sets them again for that reason.
    v.color = v.frontColor;
    v.secondary = v.frontSecondary;
    v.edgeFlag = 1;
    for (auto& t : v.texCoords) t[3] = 1.0f;
    return v;
  }
  void draw(SwVertex& a, SwVertex& b, SwVertex& c) {
    for (SwVertex* v : {&a, &b, &c}) v->color = v->frontColor, v->secondary = v->frontSecondary;
    // The last vertex passed provides the flat colour. A caller that reverses the winding has to
    // keep that vertex last, or the flat colour changes too.
    f.rs()->provoking = &c;
    f.rs()->triangleEntry(f.gc(), &a, &b, &c);
  }
  Pixels drawn() {
    Pixels out;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (pixel(x, y) & 0xFFFFFF) out.insert({x, y});
    return out;
  }
  uint32_t pixel(int x, int y) { return f.pixel32(f.back(), x, y); }
  SwFixture f;
};

void noState(GLCoreState&) {}

// By the rule above, a left edge at x = 2 leaves out column 1, whose sample lies exactly on it,
// and takes column 2. A right edge at x = 8 still takes column 7.
TEST(SwTriangles, CoverageFollowsTheSamplingRule) {
  struct Case {
    const char* what;
    P2 a, b, c;
  } cases[] = {
      {"T.y 3.7, M.y 5.0, B.y 9.2", {2.5, 3.7}, {12.25, 5.0}, {4.0, 9.2}},
      {"long edge on the right", {10.5, 3.7}, {1.25, 5.0}, {12.0, 9.2}},
      // Samples at x = 3 and x = 9 of every row lie exactly on the edges.
      {"samples on the left and right edges", {2.0, 1.0}, {2.0, 12.0}, {8.0, 1.0}},
      {"vertical edge, samples on the slope", {3.0, 2.0}, {9.0, 2.0}, {3.0, 8.0}},
      {"upper vertices on one row", {2.2, 4.1}, {13.0, 4.9}, {7.0, 12.5}},
      {"lower vertices on one row", {7.0, 1.5}, {2.0, 10.2}, {13.5, 10.8}},
      {"across the left and top border", {-6.5, -3.25}, {9.75, 2.5}, {3.0, 11.5}},
      {"across the right and bottom border", {5.5, 6.5}, {30.0, 9.0}, {8.0, 40.0}},
      {"thin sliver", {1.0, 1.5}, {15.5, 2.0}, {1.2, 1.8}},
  };
  for (const Case& c : cases) {
    // Rotation keeps the winding but changes which vertex comes first, so sorting by height has to
    // give the same pixels from every starting vertex. The reference uses the unrotated points.
    for (int order = 0; order < 3; ++order) {
      // Each order gets a new window, so pixels left by an earlier drawing cannot hide missing
      // ones.
      Triangles t;
      t.begin(noState);
      P2 p[3] = {c.a, c.b, c.c};
      std::rotate(p, p + order, p + 3);
      SwVertex v0 = t.vertex(float(p[0].x), float(p[0].y));
      SwVertex v1 = t.vertex(float(p[1].x), float(p[1].y));
      SwVertex v2 = t.vertex(float(p[2].x), float(p[2].y));
      t.draw(v0, v1, v2);
      EXPECT_EQ(t.drawn(), reference(c.a, c.b, c.c)) << c.what << " order " << order;
    }
  }
}

TEST(SwTriangles, FacingCullingAndTheNegativeZeroArea) {
  // Counter-clockwise in the y-up window: positive area.
  const P2 ccw[3] = {{2, 2}, {12, 2}, {2, 12}};
  struct Case {
    uint32_t frontFace;
    bool cull;
    uint32_t cullMode;
    bool reversed;
    bool drawn;
  } cases[] = {
      {GL_CCW, true, GL_BACK, false, true},   {GL_CCW, true, GL_BACK, true, false},
      {GL_CW, true, GL_BACK, false, false},   {GL_CW, true, GL_BACK, true, true},
      {GL_CCW, true, GL_FRONT, false, false}, {GL_CCW, false, GL_BACK, true, true},
      {GL_CCW, true, GL_FRONT_AND_BACK, false, false},
  };
  // A window drawable is y-inverted: the same vertices face the other way.
  for (bool inverted : {false, true}) {
    for (const Case& c : cases) {
      Triangles t;
      // The flag is set before begin() because facing is worked out from the state that is
      // validated there.
      t.f.drawable()->windowFlag = inverted;
      t.begin([&](GLCoreState& s) {
        s.polygon.frontFace = c.frontFace;
        s.enables.cullFace = c.cull;
        s.polygon.cullFaceMode = c.cullMode;
      });
      SwVertex v0 = t.vertex(float(ccw[0].x), float(ccw[0].y));
      SwVertex v1 = t.vertex(float(ccw[1].x), float(ccw[1].y));
      SwVertex v2 = t.vertex(float(ccw[2].x), float(ccw[2].y));
      // The inversion is cancelled by swapping two vertices, so one expected column serves both
      // kinds of drawable. An unreversed row on an inverted one is drawn as v0, v2, v1 and faces
      // the same way as before.
      if (c.reversed != inverted)
        t.draw(v0, v2, v1);
      else
        t.draw(v0, v1, v2);
      EXPECT_EQ(!t.drawn().empty(), c.drawn)
          << c.frontFace << " " << c.cullMode << " " << c.reversed << " inverted " << inverted;
    }
  }
  // A = -0 takes the face of a negative area: the back face, here drawn as
  // points; A = +0 is the front face, filled, which draws nothing.
  for (bool negativeZero : {true, false}) {
    Triangles t;
    t.f.drawable()->windowFlag = 0;
    t.begin([](GLCoreState& s) {
      s.polygon.polygonModeFront = GL_FILL;
      s.polygon.polygonModeBack = GL_POINT;
    });
    // All three points share one y, so the area is zero either way. Exchanging the x of v0 and v1
    // is what changes the sign of that zero.
    SwVertex v0 = t.vertex(negativeZero ? 4.5f : 6.5f, 5.5f);
    SwVertex v1 = t.vertex(negativeZero ? 6.5f : 4.5f, 5.5f);
    SwVertex v2 = t.vertex(5.5f, 5.5f);
    t.draw(v0, v1, v2);
    // In point mode each vertex marks the pixel that contains it: x = 4.5, 5.5 and 6.5 on y = 5.5
    // give columns 4, 5 and 6 of row 5.
    const Pixels expected = negativeZero ? Pixels{{4, 5}, {5, 5}, {6, 5}} : Pixels{};
    EXPECT_EQ(t.drawn(), expected) << negativeZero;
  }
}

// What the point and line functions were handed.
std::vector<std::pair<const SwVertex*, const SwVertex*>>* gCalls = nullptr;
// The hooks take no user argument, so the record goes through a global that the test must set
// before drawing. A null second pointer marks a point, so it cannot be mistaken for a line.
void recordPoint(GLContext*, SwVertex* v) { gCalls->push_back({v, nullptr}); }
void recordLine(GLContext*, SwVertex* a, SwVertex* b) { gCalls->push_back({a, b}); }

TEST(SwTriangles, PointAndLineModesFollowTheEdgeFlags) {
  for (uint32_t mode : {GL_POINT, GL_LINE}) {
    for (int flags = 0; flags < 8; ++flags) {
      Triangles t;
      // Both faces get the same mode, so the result does not depend on how the triangle faces.
      t.begin([&](GLCoreState& s) { s.polygon.polygonModeFront = s.polygon.polygonModeBack = mode; });
      std::vector<std::pair<const SwVertex*, const SwVertex*>> calls;
      gCalls = &calls;
      t.f.rs()->pointFunction = recordPoint;
      t.f.rs()->lineFunction = recordLine;
      SwVertex v[3] = {t.vertex(2, 2), t.vertex(12, 2), t.vertex(2, 12)};
      // Bit i is the edge flag of vertex i. With flags 5, v0 and v2 are marked: point mode gives
      // v0 and v2, and line mode gives v0 to v1 and v2 to v0.
      for (int i = 0; i < 3; ++i) v[i].edgeFlag = (flags >> i) & 1;
      t.draw(v[0], v[1], v[2]);
      gCalls = nullptr;
      std::vector<std::pair<const SwVertex*, const SwVertex*>> expected;
      for (int i = 0; i < 3; ++i)
        if ((flags >> i) & 1)
          expected.push_back({&v[i], mode == GL_LINE ? &v[(i + 1) % 3] : nullptr});
      // The vertex addresses and their order are compared, so the functions must be handed the
      // original vertices and not copies.
      EXPECT_EQ(calls, expected) << mode << " flags " << flags;
      // The recorders draw nothing, so any pixel here would mean that the triangle was filled as
      // well.
      EXPECT_TRUE(t.drawn().empty());
    }
  }
}

TEST(SwTriangles, FlatAndSmoothColoursByFace) {
  // Flat: the provoking vertex's front colour (red) or back colour (green).
  for (bool back : {false, true}) {
    Triangles t;
    t.f.drawable()->windowFlag = 0;
    t.begin([](GLCoreState& s) { s.lighting.shadeModel = GL_FLAT; });
    // Only v2, which is last in both windings, has red, so a flat colour taken from another vertex
    // would be black.
    SwVertex v0 = t.vertex(2, 2, 0.0f), v1 = t.vertex(12, 2, 0.0f), v2 = t.vertex(2, 12, 1.0f);
    if (back)
      t.draw(v1, v0, v2);
    else
      t.draw(v0, v1, v2);
    const uint32_t want = back ? 0x00FF00u : 0xFF0000u;
    for (auto [x, y] : t.drawn()) ASSERT_EQ(t.pixel(x, y) & 0xFFFFFF, want) << x << "," << y;
    // The count is needed because black pixels are not in drawn(). A wrong colour could otherwise
    // leave the loop above with nothing to check.
    EXPECT_EQ(t.drawn().size(), reference({2, 2}, {12, 2}, {2, 12}).size());
  }
  // Smooth: red runs from 0 at x = 0 to 1 at x = 16; each pixel has the
  // value of the plane at its sample point (c + 1).
  Triangles t;
  t.f.drawable()->windowFlag = 0;
  t.begin(noState);
  SwVertex v0 = t.vertex(0, 0, 0.0f), v1 = t.vertex(16, 0, 1.0f), v2 = t.vertex(0, 16, 0.0f);
  t.draw(v0, v1, v2);
  for (int c = 0; c < 14; ++c) {
    // Column 0 samples at x = 1 and expects 255 / 16, rounded to 16. Column 13 samples at 14 and
    // expects 223. The loop ends there, inside the sloping edge.
    const int want = int(std::lround(255.0 * (c + 1) / 16.0));
    const int got = int((t.pixel(c, 0) >> 16) & 0xFF);
    EXPECT_NEAR(got, want, 1) << c;
  }
}

TEST(SwTriangles, DepthTestedOverlapAndVerticesGivenBack) {
  Triangles t;
  t.f.drawable()->windowFlag = 0;
  t.begin([](GLCoreState& s) {
    s.enables.depthTest = 1;
    s.depth.depthFunc = GL_LESS;
  });
  // The depth buffer starts at 0: clear it to the far plane.
  swtest::Surface& depth = t.f.surface(&t.f.records()->depth);
  // With GL_LESS nothing could pass against a buffer of zeros, so each byte is set to give the
  // largest depth.
  std::fill(depth.bytes.begin(), depth.bytes.end(), 0xFF);
  SwVertex n0 = t.vertex(0, 0, 1.0f), n1 = t.vertex(16, 0, 1.0f), n2 = t.vertex(0, 16, 1.0f);
  n0.z = n1.z = n2.z = 0.25f;
  n1.z = 0.3f;
  SwVertex f0 = t.vertex(0, 0, 0.5f), f1 = t.vertex(16, 0, 0.5f), f2 = t.vertex(16, 16, 0.5f);
  f0.z = f1.z = f2.z = 0.75f;
  // These are plain copies, so their colour pointers still refer to the originals. The comparison
  // of raw bytes therefore stops before the color member.
  const SwVertex before[3] = {n0, n1, n2};
  t.draw(n0, n1, n2);
  for (int i = 0; i < 3; ++i) {
    const SwVertex* v = i == 0 ? &n0 : i == 1 ? &n1 : &n2;
    EXPECT_EQ(std::memcmp(&before[i].x, &v->x, offsetof(SwVertex, color)), 0) << i;
    // Drawing may point the vertex at other colours for a while, but the caller must get it back
    // pointing at its own front colour.
    EXPECT_EQ(v->color, v->frontColor);
    EXPECT_EQ(std::memcmp(v->frontColor, before[i].frontColor, 64), 0) << i;
  }
  t.draw(f0, f1, f2);
  // Where both cover, the near triangle stays.
  EXPECT_EQ(t.pixel(10, 2) & 0xFF0000, 0xFF0000u);
  // Red 0.5 is 127.5 of 255, so either neighbouring integer is accepted. The sample (15, 13) lies
  // only in the far triangle, since 15 + 13 is beyond the near one's edge x + y = 16.
  const uint32_t far = (t.pixel(14, 12) >> 16) & 0xFF;
  EXPECT_TRUE(far == 0x7F || far == 0x80) << far;
}

TEST(SwTriangles, LeftEdgeDepthIsEvenAndCarriesValuesAbove2To31) {
  Triangles t;
  t.begin([](GLCoreState& s) { s.enables.depthTest = 1; });
  SwRasterStateRecord* rs = t.f.rs();
  // The depth set-up depends on this flag, so the checks below would mean nothing without it.
  ASSERT_TRUE(rs->enables & kSwEnableDepthBuffer);
  rs->leftEdge.little = 0, rs->leftEdge.big = 1;
  rs->left.zDx = 1000.0f, rs->left.zDy = -3.0f;
  SwVertex v = t.vertex(0, 0);
  // The values cover depths that do not fit a signed 32-bit integer, the largest float below 2 to
  // the power 32, an odd and an even number, and both ends of the clamp: -5 becomes 0 and 1e20
  // becomes 4294967294.
  for (float z : {3000000001.0f, 4294967040.0f, 12345.0f, 12346.0f, -5.0f, 1e20f}) {
    v.z = z;
    __glSwSetupLeftEdgeAttributes(t.f.gc(), &v, v.color, v.secondary, nullptr, 0.0f, 0.0f);
    EXPECT_EQ(rs->left.z % 2, 0u) << z;
    const double want = std::clamp(double(z), 0.0, 4294967294.0);
    // Forcing an even depth moves the value slightly, hence the fixed part of the tolerance. The
    // relative part covers float precision at large depths.
    EXPECT_NEAR(double(rs->left.z), want, 2.0 + want * 1e-7) << z;
  }
  // Each step down the edge adds zDy plus the columns moved times zDx: -3 + 0 * 1000 = -3 for the
  // little step and -3 + 1 * 1000 = 997 for the big one.
  EXPECT_EQ(rs->left.zLittle, -3);
  EXPECT_EQ(rs->left.zBig, 997);
}

// The colours the wrapped fill saw.
float gSeen[3][4];
// The colours are copied during the call because the wrapper puts the vertices' pointers back when
// the fill returns.
void recordFill(GLContext*, SwVertex* a, SwVertex* b, SwVertex* c) {
  const SwVertex* v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) std::memcpy(gSeen[i], v[i]->color, sizeof(gSeen[i]));
}

TEST(SwTriangles, FogWrappersFogEachVertexAndPutThePointersBack) {
  for (bool own : {true, false}) {
    Triangles t;
    t.begin([](GLCoreState& s) {
      s.fog.mode = GL_LINEAR;
      s.fog.start = 0.0f;
      s.fog.end = 4.0f;
      // The scale is 1 / (end - start) = 1 / 4 and has to agree with the two distances above.
      s.fog.scale = 0.25f;
      const float fog[4] = {0.5f, 0.25f, 1.0f, 0.0f};
      memcpy(s.fog.color, fog, sizeof(fog));
    });
    SwVertex v[3] = {t.vertex(2, 2, 0.8f), t.vertex(12, 2, 0.4f), t.vertex(2, 12, 1.0f)};
    for (int i = 0; i < 3; ++i) v[i].fog = float(i + 1), v[i].color = v[i].frontColor;
    // The wrappers are called directly and not through draw(), so the provoking vertex and the
    // colour pointers must be set by hand.
    t.f.rs()->provoking = &v[2];
    t.f.rs()->wrappedFill = recordFill;
    (own ? __glSwFogSmoothTriangle : __glSwFogFlatTriangle)(t.f.gc(), &v[0], &v[1], &v[2]);
    for (int i = 0; i < 3; ++i) {
      // The colours are still 0 .. 1: the fog colour mixes in unscaled.
      const float* c = own ? v[i].frontColor : v[2].frontColor;
      // Vertex 0 at distance 1 keeps f = 0.75. Its own red 0.8 becomes 0.75 * 0.8 + 0.25 * 0.5 =
      // 0.725. The flat wrapper starts each vertex from v2's colour but still uses that vertex's
      // own distance.
      const float f = (4.0f - v[i].fog) / 4.0f, fog[3] = {0.5f, 0.25f, 1.0f};
      for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(gSeen[i][k], f * c[k] + (1 - f) * fog[k]) << own << i << k;
      EXPECT_FLOAT_EQ(gSeen[i][3], c[3]);
      EXPECT_EQ(v[i].color, v[i].frontColor);
    }
    // Distances 1, 2 and 3 of 4 leave different colours.
    EXPECT_NE(gSeen[0][0], gSeen[2][0]);
  }
}

// Counts every pixel the span function is handed.
int gCount[kSize][kSize];
// Counting inside the span function catches a pixel that is filled twice, which the finished image
// could not show.
uint8_t countSpan(GLContext* gc) {
  const SwSpan& sp = __glSwState(gc)->span;
  for (int k = 0; k < sp.length; ++k) ++gCount[sp.y][sp.x + k];
  return 0;
}

TEST(SwTriangles, RandomFansAndStripsCoverEachPixelOnce) {
  // The fixed seed repeats the same vertices in every run, so a failing round can be reproduced.
  // The jitter stays under half the grid spacing of 5, so cells do not fold over.
  std::mt19937 rng(115);
  std::uniform_real_distribution<double> jitter(-0.45, 0.45);
  for (int round = 0; round < 20; ++round) {
    Triangles t;
    t.begin(noState);
    t.f.rs()->spanFunction = countSpan;
    std::memset(gCount, 0, sizeof(gCount));
    // A strip over a jittered grid covering more than the window: every
    // pixel of the window lies in exactly one triangle.
    std::vector<SwVertex> top, bottom;
    int expected[kSize][kSize] = {};
    for (int row = 0; row < 5; ++row) {
      std::vector<SwVertex> a, b;
      for (int k = 0; k < 6; ++k) {
        const double x0 = -4.0 + 5.0 * k + jitter(rng), x1 = -4.0 + 5.0 * k + jitter(rng);
        a.push_back(t.vertex(float(x0), float(-3.3 + 5.0 * row + jitter(rng))));
        b.push_back(t.vertex(float(x1), float(1.7 + 5.0 * row + jitter(rng))));
      }
      // Neighbouring rows must use the very same float coordinates. New jitter on the shared edge
      // would open gaps or overlaps that are not the rasterizer's doing.
      if (row > 0) a = bottom;  // share the previous row's vertices
      bottom = b;
      for (int k = 0; k + 1 < 6; ++k) {
        // The four corners are in strip order, so the two triangles are q0, q1, q2 and q1, q2, q3.
        // They have opposite windings and both must be drawn.
        SwVertex* q[4] = {&a[k], &b[k], &a[k + 1], &b[k + 1]};
        for (int tri = 0; tri < 2; ++tri) {
          SwVertex* p0 = q[tri], *p1 = q[tri + 1], *p2 = q[tri + 2];
          t.draw(*p0, *p1, *p2);
          for (auto [x, y] : reference({p0->x, p0->y}, {p1->x, p1->y}, {p2->x, p2->y}))
            ++expected[y][x];
        }
      }
    }
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        ASSERT_EQ(gCount[y][x], expected[y][x]) << "round " << round << " " << x << "," << y;
        // Agreement with the reference alone would also accept a shared gap or overlap, so the
        // count itself must be one.
        ASSERT_EQ(gCount[y][x], 1) << "round " << round << " " << x << "," << y;
      }
  }
  // A fan around an inner point, all the way round.
  Triangles t;
  t.begin(noState);
  t.f.rs()->spanFunction = countSpan;
  std::memset(gCount, 0, sizeof(gCount));
  std::vector<SwVertex> rim;
  for (int k = 0; k < 13; ++k) {
    const double a = 2.0 * M_PI * k / 12.0 + 0.1;
    rim.push_back(t.vertex(float(7.3 + 20.0 * std::cos(a)), float(8.1 + 20.0 * std::sin(a))));
  }
  // The last rim vertex is a copy of the first, since the cosine and sine of the full turn might
  // round differently and leave the fan open.
  rim.back() = rim.front();
  SwVertex centre = t.vertex(7.3f, 8.1f);
  for (int k = 0; k + 1 < 13; ++k) t.draw(centre, rim[k], rim[k + 1]);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) EXPECT_EQ(gCount[y][x], 1) << x << "," << y;
}

// Each span's starting values, checked against the planes at its first
// pixel's sample point (x + 1, y + 1).
struct SpanStart {
  int32_t x, y, length;
  float red, s, q, lod;
  uint32_t z;
  int32_t zStep;
};
std::vector<SpanStart>* gStarts = nullptr;
// Only the starting values are stored and nothing is drawn, so the test can compare them with the
// exact planes instead of rounded pixels.
uint8_t recordSpan(GLContext* gc) {
  const SwSpan& sp = __glSwState(gc)->span;
  gStarts->push_back({sp.x, sp.y, sp.length, sp.color[0][0], sp.units[0].s, sp.units[0].q,
                      sp.units[0].lod, sp.z, sp.zStep});
  return 0;
}
float constantLod(GLContext*, const float*, const float*, uint32_t) { return 2.0f; }

TEST(SwTriangles, SpansStartWithThePlanesAtTheirFirstSample) {
  // red = (x + 8) / 64, s = (x + 2y) / 16 before the 1/w factor, z = y / 16, over
  // a triangle reaching past the left and top borders, both windings.
  for (bool reversed : {false, true}) {
    Triangles t;
    t.f.drawable()->windowFlag = 0;
    t.begin([](GLCoreState& s) { s.enables.depthTest = 1; });
    SwRasterStateRecord* rs = t.f.rs();
    // No texture is bound, so the texture bits, the enabled unit and the scale hook are set by
    // hand to make the set-up carry texture coordinates.
    rs->enables |= kSwEnableTexture | kSwEnableTexture2;
    t.f.gc()->state.enabledTargetUnits = 1;
    rs->units[0].triangleLod = constantLod;
    std::vector<SpanStart> starts;
    gStarts = &starts;
    rs->spanFunction = recordSpan;
    const float px[3] = {-5.25f, 30.5f, 3.75f}, py[3] = {-3.5f, 2.25f, 14.6f};
    SwVertex v[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = t.vertex(px[i], py[i], (px[i] + 8.0f) / 64.0f);
      v[i].z = py[i] / 16.0f;
      std::memcpy(v[i].backColor, v[i].frontColor, sizeof(v[i].backColor));  // either face
      // With a 1/w of 0.5, s, q and the scale are all halved before interpolation: q is 0.5 and
      // the constant scale 2 starts at 1.
      v[i].rhw = 0.5f;
      v[i].texCoords[0][0] = (px[i] + 2 * py[i]) / 16.0f;
      v[i].texCoords[0][3] = 1.0f;
    }
    const SwVertex before[3] = {v[0], v[1], v[2]};
    if (reversed)
      t.draw(v[1], v[0], v[2]);
    else
      t.draw(v[0], v[1], v[2]);
    gStarts = nullptr;
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(starts.empty());
    const double depthMax = rs->depthMax;
    for (const SpanStart& s : starts) {
      // For a span starting at pixel (3, 2) the sample is (4, 3): red is 12 / 64 * 255 = 47.8, s
      // is 0.5 * 10 / 16 = 0.3125 and depth is 3 / 16 of the maximum.
      const double sx = s.x + 1.0, sy = s.y + 1.0;
      // The triangle reaches beyond the left and top borders, so starts must be moved into the
      // window, with their values carried along to the new first sample.
      EXPECT_GE(s.x, 0);
      EXPECT_GE(s.y, 0);
      EXPECT_NEAR(s.red, (sx + 8.0) / 64.0 * 255.0, 0.02) << s.x << "," << s.y;
      EXPECT_NEAR(s.s, 0.5 * (sx + 2 * sy) / 16.0, 1e-4) << s.x << "," << s.y;
      EXPECT_NEAR(s.q, 0.5, 1e-5);
      EXPECT_NEAR(s.lod, 2.0 * 0.5, 1e-4);
      EXPECT_EQ(s.z % 2, 0u);
      EXPECT_NEAR(double(s.z), sy / 16.0 * depthMax, depthMax * 1e-5) << s.x << "," << s.y;
      // Depth depends only on y here, so it must not change along a span.
      EXPECT_EQ(s.zStep, 0);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::memcmp(&before[i].x, &v[i].x, offsetof(SwVertex, color)), 0) << i;
      EXPECT_EQ(std::memcmp(before[i].frontColor, v[i].frontColor, 64), 0) << i;
    }
  }
}

TEST(SwTriangles, FarAndHugeCoordinatesStayInsideTheBuffers) {
  const float inf = INFINITY, nan = NAN;
  struct Case {
    float x[3], y[3];
    // A false value does not claim that the triangle draws nothing. For those rows only the
    // padding is checked.
    bool fills;
  } cases[] = {
      {{-1e6f, 1e6f, 0.0f}, {-1e6f, -1e6f, 1e6f}, true},
      {{-1e7f, 1.6e7f, 3.0f}, {-1e7f, 5.0f, 1.6e7f}, true},
      {{1e30f, -1e30f, 0.0f}, {0.0f, 0.0f, 1e30f}, false},
      {{inf, 0.0f, 5.0f}, {0.0f, 5.0f, 0.0f}, false},
      {{nan, 0.0f, 5.0f}, {0.0f, 5.0f, 0.0f}, false},
      {{0.0f, 16.0f, 0.0f}, {0.0f, 0.0001f, 0.0002f}, false},
      {{-3.0e6f, 3.0e6f, 8.0f}, {7.9f, 8.2f, 8.1f}, false},
  };
  for (const Case& c : cases) {
    Triangles t;
    // GL_ALWAYS keeps the depth test code running without letting stored depths reject the
    // fragments.
    t.begin([](GLCoreState& s) { s.enables.depthTest = 1; s.depth.depthFunc = GL_ALWAYS; });
    SwVertex v0 = t.vertex(c.x[0], c.y[0]), v1 = t.vertex(c.x[1], c.y[1]),
             v2 = t.vertex(c.x[2], c.y[2]);
    t.draw(v0, v1, v2);
    t.draw(v1, v0, v2);  // either facing
    const Pixels drawn = t.drawn();
    if (c.fills) {
      EXPECT_EQ(drawn.size(), size_t(kSize * kSize)) << c.x[0];
    }
    // The padding past each row is never written.
    swtest::Surface& s = t.f.back();
    // The bytes between the end of a row's pixels and the pitch start as zero, so a span that runs
    // past the right border shows up here.
    for (int y = 0; y < kSize; ++y)
      for (uint32_t k = kSize * 4; k < s.pitch; ++k)
        ASSERT_EQ(s.bytes[size_t(y) * s.pitch + k], 0) << c.x[0] << " row " << y;
  }
}

}  // namespace
