// The primitive render functions through feedback and selection: counts of
// complete primitives, the provoking vertex of each mode, the edge flags
// each triangle carries, the stipple resets, and the clipping group's
// rejected, direct and clipped primitives.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "softrender/sw_primitives.h"
#include "sw_stream_fixture.h"

namespace {

using swtest::Clip4;
using swtest::Group;
using swtest::StreamFixture;

// Vertices in the volume on a zig-zag, k along x.
std::vector<Clip4> inside(uint32_t n) {
  // All n points lie strictly within the volume: x runs from -0.9 in steps of 1.8 / n, so for n =
  // 4 it takes -0.9, -0.45, 0 and 0.45, and the last point stays short of 0.9. The alternating y
  // of -0.5 and 0.5 keeps three consecutive vertices off one line, so the triangles built from
  // them have area. With n = 1 the divisor is 2, which changes nothing because k is 0.
  std::vector<Clip4> v;
  for (uint32_t k = 0; k < n; ++k)
    v.push_back({-0.9f + 1.8f * float(k) / float(std::max(n, 2u)), k % 2 ? 0.5f : -0.5f,
                 0.1f * float(k % 3), 1.0f});
  return v;
}

// Counts the tokens equal to any entry of `which`, so one call can lump several token kinds
// together.
uint32_t countOf(const std::vector<uint32_t>& tokens, std::initializer_list<uint32_t> which) {
  return uint32_t(std::count_if(tokens.begin(), tokens.end(), [&](uint32_t t) {
    return std::find(which.begin(), which.end(), t) != which.end();
  }));
}

// A segment on which the stipple restarts is reported with the reset token in place of the plain
// one, so counting segments means counting both.
const std::initializer_list<uint32_t> kLine = {GL_LINE_TOKEN, GL_LINE_RESET_TOKEN};

// Leftover vertices that do not complete a primitive must add nothing: seven vertices of GL_QUADS
// are one quad and three spare. The `polygons` column counts triangles, because filled quads and
// polygons reach feedback already split: a polygon of 6 gives 6 - 2 = 4, and a quad strip of 5
// gives one quad, hence 2. A loop of one vertex still draws its closing segment, from the vertex
// to itself.
TEST(SwRender, OnlyCompletePrimitivesAreDrawn) {
  struct Case {
    uint32_t mode, count, points, lines, polygons;
  } cases[] = {
      {GL_POINTS, 3, 3, 0, 0},         {GL_LINES, 3, 0, 1, 0},
      {GL_LINE_STRIP, 1, 0, 0, 0},     {GL_LINE_STRIP, 4, 0, 3, 0},
      {GL_LINE_LOOP, 1, 0, 1, 0},      {GL_LINE_LOOP, 4, 0, 4, 0},
      {GL_TRIANGLES, 4, 0, 0, 1},      {GL_TRIANGLE_STRIP, 2, 0, 0, 0},
      {GL_TRIANGLE_STRIP, 5, 0, 0, 3}, {GL_TRIANGLE_FAN, 5, 0, 0, 3},
      {GL_POLYGON, 2, 0, 0, 0},        {GL_POLYGON, 6, 0, 0, 4},
      {GL_QUADS, 7, 0, 0, 2},          {GL_QUAD_STRIP, 3, 0, 0, 0},
      {GL_QUAD_STRIP, 5, 0, 0, 2},     {GL_QUAD_STRIP, 6, 0, 0, 4},
  };
  for (bool indexed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " count " << c.count
                                        << " indexed " << indexed);
      StreamFixture f;
      // The zig-zag's triangles do not all face the same way in every mode, and the indexed pass
      // reverses their order, so culling would make the counts depend on facing.
      f.gc()->state.enables.cullFace = 0;
      f.setStream(inside(c.count));
      if (indexed) {
        std::vector<uint32_t> idx;
        // The indices run backwards, 3, 2, 1, 0 for a count of 4, so an indexed draw that ignored
        // its indices would visit the vertices in another order. The counts stay the same, and the
        // values fit a byte.
        for (uint32_t k = 0; k < c.count; ++k) idx.push_back(c.count - 1 - k);
        f.setIndices(idx, GL_UNSIGNED_BYTE);
      }
      f.feedback(GL_3D);
      f.draw(c.mode);
      const auto t = f.tokens();
      EXPECT_EQ(countOf(t, {GL_POINT_TOKEN}), c.points);
      EXPECT_EQ(countOf(t, kLine), c.lines);
      EXPECT_EQ(countOf(t, {GL_POLYGON_TOKEN}), c.polygons);
      // The provoking vertex must not stay set after a draw, including draws whose count completes
      // no primitive.
      EXPECT_EQ(f.rs()->provoking, nullptr);
    }
  }
}

// Outline mode draws a triangle side only where its edge flag is set, so the number of segments
// shows which sides the render functions flagged. Six strip vertices give 4 triangles and 2 * 4 +
// 1 = 9 sides, each shared one drawn once; a fan of six has 5 spokes and 4 rim sides. Two quads of
// a strip share one side, hence 4 + 3 = 7, and the diagonals that split them stay hidden.
TEST(SwRender, LineModeEdgesFollowTheEdgeFlags) {
  struct Case {
    const char* name;
    uint32_t mode, count;
    std::vector<uint8_t> flags;
    uint32_t lines;
  } cases[] = {
      {"a strip of n triangles: 2n + 1 edges", GL_TRIANGLE_STRIP, 6, {}, 9},
      {"a fan: every spoke once", GL_TRIANGLE_FAN, 6, {}, 9},
      {"a quad: four sides", GL_QUADS, 4, {}, 4},
      {"a quad strip: its outline and inner sides", GL_QUAD_STRIP, 6, {}, 7},
      {"a polygon: its outline", GL_POLYGON, 6, {}, 6},
      {"a hidden polygon side", GL_POLYGON, 6, {1, 1, 0, 1, 1, 1}, 5},
      {"hidden triangle sides", GL_TRIANGLES, 6, {0, 1, 1, 0, 0, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    // Both faces get the same mode so that the winding of a triangle cannot decide whether it is
    // outlined or filled.
    f.gc()->state.polygon.polygonModeFront = f.gc()->state.polygon.polygonModeBack = GL_LINE;
    f.setStream(inside(c.count));
    // A vertex's flag governs the side that starts at it: clearing the flag of polygon vertex 2
    // hides the side from 2 to 3, leaving 5 of 6. For the two separate triangles, flags 0,1,1 and
    // 0,0,1 leave 2 + 1 = 3 sides. An empty list leaves the flags unset, and then all real sides
    // show.
    if (!c.flags.empty()) f.setEdgeFlags(c.flags);
    f.feedback(GL_3D);
    f.draw(c.mode);
    EXPECT_EQ(countOf(f.tokens(), kLine), c.lines);
  }
}

// Only the reset tokens are counted here, so a result of 1 for a five-vertex strip means its other
// three segments continue the pattern. A quad or polygon is split into triangles for drawing, yet
// it restarts once for its whole outline, not once per triangle.
TEST(SwRender, StipplePatternResets) {
  struct Case {
    const char* name;
    uint32_t mode, count, polygonMode, resets;
  } cases[] = {
      {"a line strip runs on", GL_LINE_STRIP, 5, GL_FILL, 1},
      {"a loop runs on", GL_LINE_LOOP, 4, GL_FILL, 1},
      {"GL_LINES restarts every segment", GL_LINES, 6, GL_FILL, 3},
      {"a GL_LINE polygon restarts once", GL_POLYGON, 5, GL_LINE, 1},
      {"GL_LINE triangles restart per triangle", GL_TRIANGLES, 9, GL_LINE, 3},
      {"GL_LINE quads restart per quad", GL_QUADS, 8, GL_LINE, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    f.gc()->state.polygon.polygonModeFront = f.gc()->state.polygon.polygonModeBack = c.polygonMode;
    f.setStream(inside(c.count));
    f.feedback(GL_3D);
    f.draw(c.mode);
    EXPECT_EQ(countOf(f.tokens(), {GL_LINE_RESET_TOKEN}), c.resets);
  }
}

// Each vertex has its own red value, so the colour a flat triangle reports identifies the vertex
// it was taken from. A polygon takes its first vertex for all its triangles, whereas both halves
// of a quad take the quad's last one: a quad strip of 6 gives 3, 3, 5, 5.
TEST(SwRender, FlatShadingTakesTheProvokingVertexOfEachMode) {
  struct Case {
    uint32_t mode, count;
    std::vector<uint32_t> provoking;  // the vertex whose colour each polygon token carries
  } cases[] = {
      {GL_TRIANGLES, 6, {2, 5}},
      {GL_TRIANGLE_STRIP, 4, {2, 3}},
      {GL_TRIANGLE_FAN, 4, {2, 3}},
      {GL_POLYGON, 5, {0, 0, 0}},
      {GL_QUADS, 4, {3, 3}},
      {GL_QUAD_STRIP, 6, {3, 3, 5, 5}},
  };
  for (bool clipped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " clipped " << clipped);
      StreamFixture f;
      f.gc()->state.lighting.shadeModel = GL_FLAT;
      f.gc()->state.enables.cullFace = 0;
      std::vector<Clip4> v = inside(c.count);
      // A far-away stream vertex outside the volume that no index names puts
      // the draw in the clipping group without touching the primitives.
      if (clipped) v.push_back({9, 9, 0, 1});
      f.setStream(v, {{kSwAttribColor0, 4}});
      if (clipped) {
        std::vector<uint32_t> idx;
        // Naming just the first `count` vertices leaves the extra one unused, so both passes draw
        // the same primitives and share one list of expected vertices.
        for (uint32_t k = 0; k < c.count; ++k) idx.push_back(k);
        f.setIndices(idx, GL_UNSIGNED_SHORT);
      }
      f.feedback(GL_3D_COLOR);
      f.draw(c.mode);
      const auto r = f.records();
      std::vector<uint32_t> got;
      for (const auto& rec : r) {
        if (rec.token != GL_POLYGON_TOKEN) continue;
        // A GL_3D_COLOR vertex is x, y, z and then the colour, which puts red at index 3. Under
        // flat shading the other corners must report exactly the same value.
        const float red = rec.vertices[0][3];
        for (const auto& vert : rec.vertices) EXPECT_EQ(vert[3], red);
        // Subtracting the red of vertex 0 leaves the vertex number, which relies on the fixture's
        // red rising by one from vertex to vertex; rounding absorbs the float error.
        got.push_back(uint32_t(std::lround(red - swtest::attributeValue(0, kSwAttribColor0, 0))));
      }
      EXPECT_EQ(got, c.provoking);
    }
  }
  // A segment takes its second vertex.
  StreamFixture f;
  f.gc()->state.lighting.shadeModel = GL_FLAT;
  f.setStream(inside(3), {{kSwAttribColor0, 4}});
  f.feedback(GL_3D_COLOR);
  f.draw(GL_LINE_STRIP);
  const auto r = f.records();
  ASSERT_EQ(r.size(), 2u);
  // The second segment runs from vertex 1 to vertex 2, so finding vertex 2's red at its first end
  // shows that the colour came from the provoking vertex and not from the end itself.
  EXPECT_FLOAT_EQ(r[1].vertices[0][3], swtest::attributeValue(2, kSwAttribColor0, 0));
}

// One draw mixes the three outcomes of the clipping group. The first triangle has x below -w at
// all corners and vanishes; the second is cut at x = 1 into the quad (0, 0), (1, 0), (1, 0.25),
// (0, 0.5); the third needs no cutting. The window is 8 wide, so x maps to (x + 1) * 4 and the
// right plane lands on 8.
TEST(SwRender, RejectedClippedAndDirectTriangles) {
  StreamFixture f;
  f.gc()->state.enables.cullFace = 0;
  f.setStream({{-3, 0, 0, 1}, {-2, 0.5f, 0, 1}, {-2.5f, -0.5f, 0, 1},   // left of the volume
               {0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0.5f, 0, 1},           // crosses the right plane
               {-0.5f, 0, 0, 1}, {0, 0, 0, 1}, {0, 0.5f, 0, 1}});     // inside
  f.feedback(GL_3D);
  f.draw(GL_TRIANGLES);
  const auto r = f.records();
  ASSERT_EQ(r.size(), 3u);  // the clipped quad as two triangles, then the direct one
  for (const auto& rec : r) {
    EXPECT_EQ(rec.token, uint32_t(GL_POLYGON_TOKEN));
    for (const auto& v : rec.vertices) EXPECT_LE(v[0], 8.0f + 1e-5f);
  }
  // The untouched triangle comes last with its own first corner: (-0.5 + 1) * 4 = 2.
  EXPECT_FLOAT_EQ(r[2].vertices[0][0], 2.0f);
  // The vertices the clipper made must be given back by the end of the draw, or they would pile up
  // over later primitives.
  EXPECT_EQ(f.rs()->clipState->outputVertexCount, 0u);
}

// Points are kept or dropped by their centre alone. At 64 pixels wide, both outside points would
// reach into the 8-pixel window, yet only the one at x = 0.5 is reported, at (0.5 + 1) * 4 = 6.
TEST(SwRender, PointsOutsideArePassedOverWhateverTheirSize) {
  StreamFixture f;
  f.gc()->state.point.pointSize = 64;
  f.setStream({{1.0001f, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, -1.5f, 0, 1}});
  f.setEdgeFlags({0, 0, 0});  // points ignore edge flags
  f.feedback(GL_3D);
  f.draw(GL_POINTS);
  const auto r = f.records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FLOAT_EQ(r[0].vertices[0][0], 6.0f);
}

// The strip's first two segments each cross the right plane at x = 1, since vertex 1 lies at x =
// 1.5. Cutting them must not restart the pattern, so only the first segment carries a reset. The
// same vertices as GL_LINES make two separate segments, and each restarts.
TEST(SwRender, TheStippleRunsThroughAClippedStrip) {
  StreamFixture f;
  f.setStream({{-0.5f, 0, 0, 1}, {1.5f, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}});
  f.feedback(GL_3D);
  f.draw(GL_LINE_STRIP);
  EXPECT_EQ(f.tokens(), (std::vector<uint32_t>{GL_LINE_RESET_TOKEN, GL_LINE_TOKEN, GL_LINE_TOKEN}));
  f.feedback(GL_3D);
  f.draw(GL_LINES);
  EXPECT_EQ(f.tokens(), (std::vector<uint32_t>{GL_LINE_RESET_TOKEN, GL_LINE_RESET_TOKEN}));
}

// Cutting a triangle adds a new side along the clip plane, and splitting the result adds
// diagonals; neither belongs to the outline. In the quad, sides 1-2 and 2-3 are shortened at (1,
// 0) and (1, 0.5) and the other two stay whole, which makes four. In the strip, the shared side
// counts twice, unlike in a strip that needs no clipping.
TEST(SwRender, ClippedOutlinesShowOnlyTheirOwnSides) {
  struct Case {
    const char* name;
    uint32_t mode;
    std::vector<Clip4> v;
    uint32_t lines;
  } cases[] = {
      // A quad with one corner right of the volume: four visible side pieces.
      {"a quad", GL_QUADS, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {1.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}}, 4},
      {"a polygon", GL_POLYGON, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {1.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}}, 4},
      // Two strip triangles, the second cut: every edge of both, the shared one twice.
      {"a strip", GL_TRIANGLE_STRIP, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}, {1.5f, 0.5f, 0, 1}}, 3 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    f.gc()->state.polygon.polygonModeFront = f.gc()->state.polygon.polygonModeBack = GL_LINE;
    f.setStream(c.v);
    f.feedback(GL_3D);
    f.draw(c.mode);
    const auto r = f.records();
    uint32_t lines = 0;
    for (const auto& rec : r) {
      ASSERT_NE(rec.token, uint32_t(GL_POLYGON_TOKEN));
      ++lines;
      // No edge runs along the right plane.
      EXPECT_FALSE(std::fabs(rec.vertices[0][0] - 8) < 1e-4f && std::fabs(rec.vertices[1][0] - 8) < 1e-4f);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

// The triangle is cut at (1, -0.5) and (1, -0.25), which leaves a quad. Its two fan triangles
// report three corners each, so shared corners appear twice, and cleared edge flags do not hide
// them.
TEST(SwRender, PointModeWithClippingDrawsEveryVertexOfTheClippedPolygon) {
  StreamFixture f;
  f.gc()->state.polygon.polygonModeFront = f.gc()->state.polygon.polygonModeBack = GL_POINT;
  f.setStream({{-0.5f, -0.5f, 0, 1}, {1.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}});
  f.setEdgeFlags({0, 0, 0});
  f.feedback(GL_3D);
  f.draw(GL_TRIANGLES);
  uint32_t onPlane = 0, points = 0;
  for (const auto& rec : f.records()) {
    ASSERT_EQ(rec.token, uint32_t(GL_POINT_TOKEN));
    ++points;
    if (std::fabs(rec.vertices[0][0] - 8) < 1e-4f) ++onPlane;
  }
  EXPECT_EQ(points, 6u);  // the clipped quad's two fan triangles
  // Window x = 8 is the right plane, and each of the two crossing points has to show up at least
  // once.
  EXPECT_GE(onPlane, 2u);
}

TEST(SwRender, IndicesBeyondTheStreamAndOtherModesDrawNothing) {
  StreamFixture f;
  f.gc()->state.enables.cullFace = 0;
  f.setStream(inside(4));
  // Index 9 exceeds the four-vertex stream and drops the whole triangle (1, 2, 9), while (0, 1, 2)
  // and (3, 2, 1) survive. The tenth index, 70000, completes no triangle and needs 32 bits. Drawn
  // as points, only the two bad indices go: 10 - 2 = 8.
  f.setIndices({0, 1, 2, 1, 2, 9, 3, 2, 1, 70000}, GL_UNSIGNED_INT);
  f.feedback(GL_3D);
  f.draw(GL_TRIANGLES);
  EXPECT_EQ(f.tokens(), (std::vector<uint32_t>{GL_POLYGON_TOKEN, GL_POLYGON_TOKEN}));
  f.feedback(GL_3D);
  f.draw(GL_POINTS);
  EXPECT_EQ(f.tokens().size(), 8u);
  for (uint32_t mode : {uint32_t(GL_LINES_ADJACENCY), uint32_t(GL_TRIANGLE_STRIP_ADJACENCY), 0x20u, 0xFFFFu}) {
    f.feedback(GL_3D);
    f.draw(mode);
    EXPECT_EQ(f.rs()->renderFunction, &__glSwSkipPrimitive);
    EXPECT_TRUE(f.tokens().empty());
  }
}

// Window depth is (z + 1) / 2, so the front triangle's z of -0.5 to 0.5 gives 0.25 to 0.75. The
// back one reaches from 0.05 to 0.95 and would widen the range if culling let it through; drawn
// alone, it must leave no hit pending.
TEST(SwRender, SelectionHitsCarryTheDepthsAndCulledTrianglesNone) {
  StreamFixture f;
  f.gc()->state.enables.cullFace = 1;
  f.gc()->state.polygon.cullFaceMode = GL_BACK;
  // Counter-clockwise (front) then clockwise (back).
  f.setStream({{-0.5f, -0.5f, -0.5f, 1}, {0.5f, -0.5f, 0.0f, 1}, {0, 0.5f, 0.5f, 1},
               {-0.5f, -0.5f, -0.9f, 1}, {0, 0.5f, 0.9f, 1}, {0.5f, -0.5f, 0.9f, 1}});
  f.select();
  f.draw(GL_TRIANGLES);
  // Held by reference, so the check after the second draw reads the current selection state.
  const GLSelectionState& s = f.gc()->selection;
  EXPECT_EQ(s.selectHitPending, 1u);
  EXPECT_FLOAT_EQ(s.selectMinDepth, 0.25f);
  EXPECT_FLOAT_EQ(s.selectMaxDepth, 0.75f);
  f.setStream({{-0.5f, -0.5f, -0.9f, 1}, {0, 0.5f, 0.9f, 1}, {0.5f, -0.5f, 0.9f, 1}});
  f.select();
  f.draw(GL_TRIANGLES);
  EXPECT_EQ(s.selectHitPending, 0u);
}

TEST(SwRender, AMissingClipStateRecordsOutOfMemory) {
  StreamFixture f;
  __glSwFreeClipState(f.gc(), &f.gc()->swClipState);
  // The raster state keeps its own pointer to the clip state, so it has to be cleared along with
  // the freed one or it would dangle. The triangle crosses the right plane, which forces the draw
  // to ask for the clipper.
  f.rs()->clipState = nullptr;
  f.setStream({{-0.5f, -0.5f, 0, 1}, {1.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}});
  f.feedback(GL_3D);
  f.draw(GL_TRIANGLES);
  EXPECT_TRUE(f.tokens().empty());
  EXPECT_EQ(f.gc()->errorCode, uint32_t(GL_OUT_OF_MEMORY));
}

}  // namespace
