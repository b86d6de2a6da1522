// The clipper against a polygon clipper written here: clipped polygons lie in
// the view volume and cover the exact intersection; the near cut, vertices
// on a plane, the w = 0 rule, flat colours and interpolated attributes, user
// planes, edge flags, the clip state's window conversions and its bounds.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gl/matrix.h"
#include "sw_stream_fixture.h"

namespace {

using swtest::Clip4;
using swtest::Group;
using swtest::StreamFixture;

// The per-draw fields the render functions give the clip state.
SwClipState* prepare(StreamFixture& f, bool flat = false, uint32_t provoking = 2) {
  // Everything below is read from the stream and context as they stand, so a test has to call
  // setStream and set the enabled plane mask before it calls prepare.
  SwClipState* cs = f.rs()->clipState;
  const SwVertexArrays& sw = f.gc()->swVertices;
  // vertexSize is in bytes while the clip state steps through float arrays, hence the division by
  // 4. The attribute offsets are divided the same way where a test reads them.
  const uint32_t stride = sw.vertexSize / 4;
  cs->layout = __glSwBuildClipGroups(cs, sw.format, 0, sw.offsets, sw.components, sw.present, stride);
  cs->stride = stride;
  cs->vertices = reinterpret_cast<const float*>(sw.vertices);
  cs->codes = sw.codes;
  cs->clipCoords = sw.clip;
  cs->vertexCount = sw.count;
  cs->flat = flat;
  cs->provoking = provoking;
  cs->planeMask = f.gc()->state.clip.enabledMask;
  cs->twoSided = 0;
  __glSwUpdateClipViewport(f.gc(), cs);
  cs->yFlipped = __glRasterPosFlipped(f.gc());
  cs->drawableHeight = float(f.gc()->drawDrawable->height);
  // The pools and output arrays belong to the clip state and outlive a single call, so they are
  // emptied here. Tests that call prepare twice on one fixture count their output from zero again.
  __glSwResetClipPools(cs);
  return cs;
}

// Sutherland-Hodgman in clip space against the six view-volume planes, and
// x >= 0 as a seventh when asked.
std::vector<Clip4> referenceClip(std::vector<Clip4> poly, bool userPlane = false) {
  // Planes come in pairs per axis: an even number tests w + coordinate >= 0, an odd one w -
  // coordinate >= 0. Plane 3, for example, has axis 1 and sign -1, which gives w - y >= 0. Plane 6
  // ignores axis and sign.
  for (int plane = 0; plane < (userPlane ? 7 : 6); ++plane) {
    const int axis = plane / 2;
    const float sign = plane % 2 ? -1.0f : 1.0f;
    auto d = [&](const Clip4& v) {
      return plane == 6 ? double(v[0]) : double(v[3]) + sign * double(v[axis]);
    };
    std::vector<Clip4> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      // Each step handles the edge that ends at vertex i. Adding the size before subtracting 1
      // keeps the unsigned index from wrapping at i = 0, where the edge starts at the last vertex.
      const Clip4& a = poly[(i + poly.size() - 1) % poly.size()];
      const Clip4& b = poly[i];
      const double da = d(a), db = d(b);
      // The signs differ here, so da - db cannot be zero. With da = 1 and db = -3, t is 0.25, a
      // quarter of the way from a to b. If a lies exactly on the plane and b is outside, t is 0
      // and a is repeated, which adds no area.
      if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        Clip4 m;
        for (int k = 0; k < 4; ++k) m[k] = float(a[k] + t * (b[k] - a[k]));
        out.push_back(m);
      }
      if (db >= 0) out.push_back(b);
    }
    poly = out;
    if (poly.size() < 3) return {};
  }
  return poly;
}

// Uses the shoelace sum over the projected corners. The absolute value at the end makes the result
// independent of winding, which turns round when the drawable is flipped. An empty polygon gives
// 0.
double windowArea(StreamFixture& f, const std::vector<Clip4>& poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    float p[4], q[4];
    f.window(poly[i], p);
    f.window(poly[(i + 1) % poly.size()], q);
    a += double(p[0]) * q[1] - double(q[0]) * p[1];
  }
  return std::fabs(a) / 2;
}

// The output triangles' summed window area; every output vertex inside the
// viewport and the depth range.
double outputArea(StreamFixture& f, SwClipState* cs) {
  double area = 0;
  const float* o = cs->outputVertices;
  for (uint32_t v = 0; v < cs->outputVertexCount; ++v) {
    const float* p = o + v * cs->stride;
    EXPECT_GE(p[0], -1e-3f);
    EXPECT_LE(p[0], 8 + 1e-3f);
    EXPECT_GE(p[1], -1e-3f);
    EXPECT_LE(p[1], 8 + 1e-3f);
    EXPECT_GE(p[2], 0.0f);
    EXPECT_LE(p[2], 1.0f);
  }
  (void)f;
  // Writing the bound as t + 2 < count, rather than subtracting from the unsigned count, keeps the
  // loop from running when there are no indices.
  for (uint32_t t = 0; t + 2 < cs->outputIndexCount; t += 3) {
    const float* a = o + cs->outputIndices[t] * cs->stride;
    const float* b = o + cs->outputIndices[t + 1] * cs->stride;
    const float* c = o + cs->outputIndices[t + 2] * cs->stride;
    // The absolute value is taken per triangle, not on the sum, so a triangle that folds back over
    // another adds area instead of cancelling it and the comparison with the reference fails.
    area += std::fabs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) -
                      (double(c[0]) - a[0]) * (double(b[1]) - a[1])) / 2;
  }
  return area;
}

// Compares areas instead of vertex lists, because the clipper may start its walk at another vertex
// or repeat one. outputArea also checks that the vertices stay inside the viewport, so equal area
// together with that bound means the right region is covered.
TEST(SwClipper, RandomPolygonsCoverTheExactIntersection) {
  std::mt19937 rng(107);
  std::uniform_real_distribution<float> coord(-2.5f, 2.5f), w(0.5f, 2.0f);
  for (bool windowPath : {false, true}) {
    for (int flip = 0; flip < 2; ++flip) {
      StreamFixture f;
      f.drawable()->windowFlag = uint8_t(flip);
      for (int round = 0; round < 150; ++round) {
        // Every other round also keeps x >= 0 through user plane 0.
        const bool user = round % 2 == 1;
        f.gc()->state.clip.enabledMask = user ? 1 : 0;
        const bool quad = round % 3 == 0;
        std::vector<Clip4> poly;
        for (int k = 0; k < (quad ? 4 : 3); ++k) {
          const float ww = w(rng);
          // Scaling by w places the projected x and y between -2.5 and 2.5 and z between -1.75 and
          // 1.75, so the polygons can lie inside, across or wholly outside the volume.
          poly.push_back({coord(rng) * ww, coord(rng) * ww, coord(rng) * ww * 0.7f, ww});
        }
        if (quad) {  // a convex quad: a parallelogram with w of 0.5 or more everywhere
          // Scaling all four components keeps the projected point and brings w down to 0.5. The
          // fourth corner then has w = w0 + w2 - 0.5, which is at least 0.5 because w0 and w2 are;
          // a larger w1 could have made it negative.
          for (int k = 0; k < 4; ++k) poly[1][k] *= 0.5f / poly[1][3];
          for (int k = 0; k < 4; ++k) poly[3][k] = poly[0][k] + poly[2][k] - poly[1][k];
        }
        std::vector<uint32_t> distances;
        // The user-plane bits are supplied with the stream, so they have to agree with the plane
        // set further down: x < 0 is outside.
        for (const Clip4& v : poly) distances.push_back(user && v[0] < 0 ? kSwClipDistance0 : 0);
        f.setStream(poly, {}, distances);
        SwClipState* cs = prepare(f);
        cs->planes[0][0] = 1, cs->planes[0][1] = cs->planes[0][2] = 0, cs->planes[0][3] = -0.5f;
        // Without clip coordinates the clipper has to work from the vertex records, and the result
        // must still match the same reference.
        if (windowPath) cs->clipCoords = nullptr;
        // For a triangle the fourth index, 3, is beyond the three stream vertices. That works only
        // because a false quad argument makes the clipper ignore it.
        __glSwClipPolygon(cs, 0, 1, 2, 3, quad);
        const std::vector<Clip4> want = referenceClip(poly, user);
        const double expected = want.empty() ? 0.0 : windowArea(f, want);
        SCOPED_TRACE(::testing::Message() << "round " << round << " window path " << windowPath
                                          << " flipped " << flip);
        // The tolerance has an absolute part for tiny or empty results and a relative one for
        // large results: a full 8 by 8 viewport, area 64, allows 0.065.
        EXPECT_NEAR(outputArea(f, cs), expected, 1e-3 + 1e-3 * expected);
      }
    }
  }
}

TEST(SwClipper, TheNearCutMakesAQuadAndAVertexOnAPlaneStays) {
  StreamFixture f;
  // Vertex 0 has w + z = -1 and the others 1.5, so both edges that meet it are cut, at 0.4 of
  // their length. Two kept and two made vertices form a quad, drawn as two triangles with six
  // indices.
  f.setStream({{0, 0, -2, 1}, {0.5f, 0, 0.5f, 1}, {0, 0.5f, 0.5f, 1}});
  SwClipState* cs = prepare(f);
  EXPECT_EQ(__glSwClipPolygon(cs, 0, 1, 2, 0, 0), 4u);
  EXPECT_EQ(cs->outputVertexCount, 4u);
  EXPECT_EQ(cs->outputIndexCount, 6u);
  EXPECT_EQ(cs->poolCount, 2u);
  // The made vertices' codes are computed after the near plane.
  EXPECT_EQ(cs->pool[0].code, 0u);
  EXPECT_EQ(cs->pool[1].code, 0u);

  // Distance exactly 0 is inside: one plane run, nothing made.
  SwClipVertex a{}, b{}, c{};
  a.coords[0] = 1, a.coords[3] = 1;  // on the right plane
  b.coords[0] = 0.5f, b.coords[3] = 1;
  c.coords[0] = 0.25f, c.coords[1] = 0.5f, c.coords[3] = 1;
  // The plane passes work on lists of pointers. A kept vertex is passed on by address, which is
  // what the pointer comparisons below rely on; only made vertices take a pool entry.
  SwClipVertex* in[3] = {&a, &b, &c};
  SwClipVertex* out[kSwClipListSize];
  cs->poolCount = 0;
  EXPECT_EQ(__glSwClipPolygonRight(cs, in, out, 3, 0), 3u);
  EXPECT_EQ(cs->poolCount, 0u);
  EXPECT_EQ(out[0], &c);  // the walk starts at the edge from the last vertex
  EXPECT_EQ(out[1], &a);
}

TEST(SwClipper, AnOutsideVertexWithWZeroRepeatsTheInsideVertex) {
  StreamFixture f;
  f.setStream({{-1, 0, 0, 0}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}});
  SwClipState* cs = prepare(f);
  // The rest of the test depends on the stream marking vertex 0 as outside the left plane (w + x =
  // -1), so that is checked first.
  ASSERT_EQ(cs->codes[0] & kSwClipLeft, kSwClipLeft);
  const uint32_t m = __glSwClipPolygon(cs, 0, 1, 2, 0, 0);
  EXPECT_EQ(m, 4u);
  EXPECT_EQ(cs->poolCount, 0u);
  ASSERT_EQ(cs->outputIndexCount, 6u);
  // Four output vertices, two pairs of them equal: one zero-area triangle.
  const float* o = cs->outputVertices;
  int repeats = 0;
  // Compares only the first 16 bytes, the four position floats, of neighbouring vertices in a
  // ring. Each cut edge gives its inside vertex twice, so the two cut edges make two equal pairs.
  for (uint32_t k = 0; k < 4; ++k)
    if (memcmp(o + k * cs->stride, o + ((k + 1) % 4) * cs->stride, 16) == 0) ++repeats;
  EXPECT_EQ(repeats, 2);
}

TEST(SwClipper, FlatColoursAndInterpolatedPointSizes) {
  StreamFixture f;
  f.setStream({{-2, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}},
              {{kSwAttribPointSize, 1}, {kSwAttribColor0, 4}, {kSwAttribColor0 + 1, 4}});
  const SwVertexArrays& sw = f.gc()->swVertices;
  SwClipState* cs = prepare(f, true, 2);
  ASSERT_EQ(__glSwClipPolygon(cs, 0, 1, 2, 0, 0), 4u);
  const uint32_t size = sw.offsets[kSwAttribPointSize] / 4;
  const uint32_t c0 = sw.offsets[kSwAttribColor0] / 4, c1 = sw.offsets[kSwAttribColor0 + 1] / 4;
  const float* provoking = f.vertices_.data() + 2 * cs->stride;
  const float s0 = swtest::attributeValue(0, kSwAttribPointSize, 0);
  const float s1 = swtest::attributeValue(1, kSwAttribPointSize, 0);
  const float s2 = swtest::attributeValue(2, kSwAttribPointSize, 0);
  int made = 0;
  for (uint32_t k = 0; k < cs->outputVertexCount; ++k) {
    const float* p = cs->outputVertices + k * cs->stride;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(p[c0 + j], provoking[c0 + j]);
      EXPECT_EQ(p[c1 + j], provoking[c1 + j]);
    }
    const float s = p[size];
    // Vertex 0 is cut away, so a size equal to neither kept vertex must come from a made one.
    // Sizes are still interpolated between the ends of the cut edge although the colours are flat.
    if (s != s1 && s != s2) {
      ++made;
      EXPECT_GT(s, std::min(s0, s2) - 1e-6f);
      EXPECT_LT(s, std::max(s0, s1) + 1e-6f);
    }
  }
  EXPECT_EQ(made, 2);
}

TEST(SwClipper, ALineIsCutOnceAtAUserPlane) {
  StreamFixture f;
  f.gc()->state.clip.enabledMask = 1;
  f.setStream({{-0.5f, 0, 0, 1}, {0.5f, 0.25f, 0, 1}}, {}, {kSwClipDistance0, 0});
  SwClipState* cs = prepare(f);
  // x' - 0.5 w >= 0 in clipper coordinates: x >= 0 in clip space.
  cs->planes[0][0] = 1, cs->planes[0][1] = 0, cs->planes[0][2] = 0, cs->planes[0][3] = -0.5f;
  ASSERT_EQ(__glSwClipLine(cs, 0, 1), 2u);
  ASSERT_EQ(cs->outputIndexCount, 2u);
  const float* p = cs->outputVertices;
  float want[4];
  // The ends have x = -0.5 and 0.5, so the plane cuts the line at its middle, where y is 0.125.
  f.window({0.0f, 0.125f, 0, 1}, want);
  EXPECT_NEAR(p[0], want[0], 1e-5f);
  EXPECT_NEAR(p[1], want[1], 1e-5f);
  float end[4];
  f.window({0.5f, 0.25f, 0, 1}, end);
  EXPECT_FLOAT_EQ(p[cs->stride], end[0]);

  // Both ends outside the plane: nothing.
  f.setStream({{-0.5f, 0, 0, 1}, {-0.25f, 0, 0, 1}}, {}, {kSwClipDistance0, kSwClipDistance0});
  cs = prepare(f);
  cs->planes[0][0] = 1, cs->planes[0][3] = -0.5f;
  EXPECT_EQ(__glSwClipLine(cs, 0, 1), 0u);
  EXPECT_EQ(cs->outputVertexCount, 0u);
}

TEST(SwClipper, UserPlanesFollowTheProjection) {
  StreamFixture f;
  GLMatrix top{};
  // A perspective projection (rows: points multiply on the left).
  const float n = 1, fa = 10;
  float* m = top.matrix.m;
  // In this layout m[11] = -1 makes clip w equal to minus the eye z, so the eye point at z = -3
  // gets w = 3.
  m[0] = 1.5f, m[5] = 2.0f, m[10] = -(fa + n) / (fa - n), m[11] = -1, m[14] = -2 * fa * n / (fa - n);
  top.matrix.matrixClass = kGLMatrixGeneral;
  f.gc()->matrices.projectionStack.top = &top;
  f.gc()->state.clip.enabledMask = 0x5;
  const float planes[3][4] = {{0.3f, -0.2f, 0.5f, 1.0f}, {}, {-1.0f, 0.4f, 0.1f, -0.3f}};
  for (int i = 0; i < 3; ++i) memcpy(f.gc()->state.clip.eyePlanes[i], planes[i], 16);
  SwClipState* cs = f.rs()->clipState;
  cs->planesChanged = 1;
  __glSwUpdateClipPlanes(f.gc(), cs);
  EXPECT_EQ(cs->planesChanged, 0u);
  const float eye[4] = {0.7f, -0.4f, -3.0f, 1.0f};
  float clip[4] = {};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) clip[k] += eye[j] * m[4 * j + k];
  // The clipper's coordinates run from 0 to w instead of -w to w. Here clip x is 1.05 and w is 3,
  // giving 2.025.
  const float biased[4] = {(clip[0] + clip[3]) / 2, (clip[1] + clip[3]) / 2,
                           (clip[2] + clip[3]) / 2, clip[3]};
  // Plane 1 is not enabled, so it is left out. For plane 0 both sums should be 0.21 + 0.08 - 1.5 +
  // 1 = -0.21: moving the plane into clipper coordinates must keep the distance itself, not just
  // its sign.
  for (int i : {0, 2}) {
    float inEye = 0, inClipper = 0;
    for (int k = 0; k < 4; ++k) {
      inEye += planes[i][k] * eye[k];
      inClipper += cs->planes[i][k] * biased[k];
    }
    EXPECT_NEAR(inClipper, inEye, 1e-4f) << "plane " << i;
  }
  // top is declared after the fixture and so destroyed before it. Clearing the pointer keeps the
  // context from holding a dead matrix during teardown.
  f.gc()->matrices.projectionStack.top = nullptr;
}

TEST(SwClipper, EdgesAlongTheClipBoundaryAreNotDrawn) {
  StreamFixture f;
  // A quad whose corner 2 sticks out right of the volume.
  f.setStream({{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {1.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}});
  for (uint8_t firstFlag : {1, 0}) {
    SwClipState* cs = prepare(f, false, 3);
    const uint8_t flags[4] = {firstFlag, 1, 1, 1};
    memcpy(cs->edgeFlags, flags, 4);
    const uint32_t m = __glSwClipEdgeFlagPolygon(cs, 0, 1, 2, 3, 1);
    ASSERT_EQ(m, 5u);
    // The drawn edges, as output-vertex pairs.
    int drawn = 0, alongPlane = 0;
    for (uint32_t t = 0; t < cs->outputIndexCount; t += 3)
      for (int e = 0; e < 3; ++e) {
        // Flag e belongs to the edge from corner e to the next corner. Three triangles have nine
        // sides: four are original edges, one lies on the clip plane and four are the two inner
        // diagonals counted twice.
        if (!cs->outputEdgeFlags[t + e]) continue;
        ++drawn;
        const float* a = cs->outputVertices + cs->outputIndices[t + e] * cs->stride;
        const float* b = cs->outputVertices + cs->outputIndices[t + (e + 1) % 3] * cs->stride;
        if (std::fabs(a[0] - 8) < 1e-4f && std::fabs(b[0] - 8) < 1e-4f) ++alongPlane;
      }
    EXPECT_EQ(drawn, 3 + firstFlag);
    EXPECT_EQ(alongPlane, 0);
  }
}

TEST(SwClipper, NothingIsWrittenPastThePoolTheListsOrTheOutput) {
  StreamFixture f;
  f.setStream({{-2, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}});
  SwClipState* cs = prepare(f);
  // A used-up pool drops the primitive.
  SwClipVertex* in[kSwClipListSize];
  SwClipVertex* out[kSwClipListSize];
  SwClipVertex ring[kSwClipListSize];
  for (uint32_t k = 0; k < kSwClipListSize; ++k) {
    const float a = 6.2831853f * float(k) / float(kSwClipListSize);
    ring[k] = SwClipVertex{};
    // The ring lies between 0.1 and 0.9, inside the volume, except vertex 0 at x = 1.5. Cutting it
    // off keeps 26 vertices and makes 2, so 28 would be needed in a list of 27.
    ring[k].coords[0] = k == 0 ? 1.5f : 0.5f + 0.4f * std::cos(a);
    ring[k].coords[1] = 0.5f + 0.4f * std::sin(a);
    ring[k].coords[3] = 1;
    in[k] = &ring[k];
  }
  cs->poolCount = kSwClipPoolSize;
  EXPECT_EQ(__glSwClipPolygonRight(cs, in, out, kSwClipListSize, 0), 0u);
  EXPECT_EQ(cs->poolCount, kSwClipPoolSize);
  // 27 vertices cut into more than 27: dropped.
  cs->poolCount = 0;
  EXPECT_EQ(__glSwClipPolygonRight(cs, in, out, kSwClipListSize, 0), 0u);

  // Output arrays nearly full: the primitive is dropped whole.
  cs = prepare(f);
  // Leaves room for two whole vertices while the clipped triangle needs four. The unchanged counts
  // below show that no part of it was stored.
  cs->outputVertexCount = kSwClipOutputFloats / cs->stride - 2;
  EXPECT_EQ(__glSwClipPolygon(cs, 0, 1, 2, 0, 0), 0u);
  EXPECT_EQ(cs->outputVertexCount, kSwClipOutputFloats / cs->stride - 2);
  EXPECT_EQ(cs->outputIndexCount, 0u);
  // A vertex number beyond the arrays clips nothing.
  cs = prepare(f);
  EXPECT_EQ(__glSwClipPolygon(cs, 0, 1, 3, 0, 0), 0u);
  EXPECT_EQ(__glSwClipLine(cs, 0, 7), 0u);
}

TEST(SwClipState, CodesInterpolationViewportAndCreation) {
  StreamFixture f;
  SwClipState* cs = f.rs()->clipState;
  SwClipVertex v{};
  // Negative zero is not less than zero, yet it has to be coded as left: the code follows the sign
  // bit, not a comparison.
  v.coords[0] = -0.0f;
  v.coords[3] = 1;
  EXPECT_EQ(__glSwClipCodeOf(cs, &v), kSwClipLeft);
  v.coords[0] = 0.5f, v.coords[1] = 0.5f, v.coords[2] = 1.5f;
  EXPECT_EQ(__glSwClipCodeOf(cs, &v), kSwClipFar);

  // Colours are kept alpha first and come back red first.
  f.setStream({{-2, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}}, {{kSwAttribColor0, 4}});
  cs = prepare(f);
  ASSERT_EQ(__glSwClipPolygon(cs, 0, 1, 2, 0, 0), 4u);
  EXPECT_EQ(cs->input[1].colors[0][0], swtest::attributeValue(1, kSwAttribColor0, 3));
  EXPECT_EQ(cs->input[1].colors[0][1], swtest::attributeValue(1, kSwAttribColor0, 0));
  EXPECT_EQ(cs->pool[0].code, kSwClipNewVertex);  // no near cut: not computed
  SwClipVertex a{}, b{}, m{};
  a.pointSize = 1, b.pointSize = 3;
  a.coords[3] = b.coords[3] = 1;
  // The fraction is measured from the first source vertex: 1 + 0.25 * (3 - 1) = 1.5.
  __glSwInterpolateClipVertex(&m, &a, &b, kSwFormatPointSize, 0, 0.25f);
  EXPECT_EQ(m.code, kSwClipNewVertex);
  EXPECT_FLOAT_EQ(m.pointSize, 1.5f);

  // A zero-sized viewport keeps the previous parameters; no draw drawable
  // gives a height of -1.
  __glSwUpdateClipViewport(f.gc(), cs);
  f.gc()->state.viewport.viewport[2] = 0;
  __glSwUpdateClipViewport(f.gc(), cs);
  EXPECT_EQ(cs->xScale, 8.0f);
  f.gc()->state.viewport.viewport[2] = 8;
  GLDrawable* d = f.gc()->drawDrawable;
  f.gc()->drawDrawable = nullptr;
  __glSwUpdateClipViewport(f.gc(), cs);
  EXPECT_EQ(cs->drawableHeight, -1.0f);
  f.gc()->drawDrawable = d;

  // A failed allocation leaves no state, and freeing nothing is harmless.
  void* slot = reinterpret_cast<void*>(1);
  // Makes the very next allocation fail; setting failAt back to 0 afterwards lets later ones
  // succeed.
  swtest::gAlloc.failAt = swtest::gAlloc.calls + 1;
  __glSwCreateClipState(f.gc(), &slot);
  swtest::gAlloc.failAt = 0;
  EXPECT_EQ(slot, nullptr);
  __glSwFreeClipState(f.gc(), &slot);
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
