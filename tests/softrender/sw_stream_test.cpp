// The stream set-up, the vertex fetch and the raster position from the
// stream, on read-back streams the tests describe.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "sw_stream_fixture.h"

namespace {

using swtest::Group;
using swtest::StreamFixture;
using swtest::attributeValue;

// Checks how a draw's read-back vertices become the rasterizer's stream, and what single-vertex
// fetches make of that stream. Each test fills the context through the fixture's setStream, runs
// __glSwSetupVertexLayout, then inspects rs()->stream or hands it to __glSwFetchVertex or
// __glSwFetchRasterPos. The order matters: setStream clears the index list and draw record, so
// indices and edge flags go in after it, and the set-up has to run before a fetch. Expected values
// come from attributeValue and the fixture's window(), so the tests hold few literal results.
constexpr uint32_t kUnit0 = kSwAttribTexCoord0;
// With w = 2 every coordinate lies within -2..2, so the clip code is 0. In the 8x8 viewport, x is
// 4 * 0.125 + 4 = 4.5 and depth is 0.5 * 0.25 + 0.5 = 0.625.
const std::vector<swtest::Clip4> kOneVertex = {{0.25f, -0.5f, 0.5f, 2.0f}};

// Each case pairs the groups in the packed vertex with the format word and the component counts of
// the descriptors, position first. A gap ends the run of texture units: with unit 1 unwritten,
// unit 2 gets neither a descriptor nor format bits.
TEST(SwStreamSetup, FormatWordsAndDescriptorsFollowTheWrittenGroups) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    bool twoSided;
    uint32_t format;
    std::vector<uint32_t> descriptorComponents;
  } cases[] = {
      {"colour and units 0, 1 with 2 and 4",
       {{kSwAttribColor0, 4}, {kUnit0, 2}, {kUnit0 + 1, 4}},
       false,
       0x1 | 0x4 | 0x20 | 0x40 | (1u << 13) | (3u << 15) | (2u << 29),
       {4, 4, 2, 4}},
      {"units 0 and 2 without 1 describe unit 0",
       {{kUnit0, 2}, {kUnit0 + 1, 2, false}, {kUnit0 + 2, 3}},
       false,
       0x1 | 0x20 | (1u << 13) | (1u << 29),
       {4, 2}},
      {"back colours follow under two-sided lighting and set no bits",
       {{kSwAttribColor0, 4}, {kSwAttribColor0 + 1, 4}, {kSwAttribColor0 + 2, 4},
        {kSwAttribColor0 + 3, 4}},
       true,
       0x1 | 0x4 | 0x8,
       {4, 4, 4, 4, 4}},
      {"back colours written but one-sided are not described",
       {{kSwAttribColor0, 4}, {kSwAttribColor0 + 2, 4}},
       false,
       0x1 | 0x4,
       {4, 4}},
      {"point size and fog",
       {{kSwAttribPointSize, 1}, {kSwAttribFog, 1}},
       false,
       0x1 | 0x2 | 0x10,
       {4, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    f.gc()->state.enables.lighting = c.twoSided;
    f.gc()->state.lighting.twoSide = c.twoSided;
    f.setStream(kOneVertex, c.groups);
    ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
    const SwStream& s = f.rs()->stream;
    EXPECT_EQ(s.format, c.format);
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < s.descriptorCount; ++i) {
      got.push_back(s.descriptors[i].components);
      EXPECT_EQ(s.descriptors[i].type, uint32_t(GL_FLOAT));
    }
    EXPECT_EQ(got, c.descriptorComponents);
    EXPECT_EQ(s.descriptors[0].offset, 0u);
    // The stride spans the whole packed vertex, including groups without a descriptor. With units
    // 0 and 2 written and 1 left out it is 16 + 8 + 8 + 12 = 44 bytes, though the descriptors
    // cover only 24.
    EXPECT_EQ(s.stride, f.gc()->swVertices.vertexSize);
    EXPECT_EQ(s.clipCoords, f.gc()->swVertices.clip);
  }
}

TEST(SwStreamSetup, EightUnitsAreAllDescribedAndFetched) {
  StreamFixture f;
  std::vector<Group> groups;
  // Component counts run 1, 2, 3, 4 and repeat, so every size occurs in both the lower and upper
  // four units.
  for (uint32_t u = 0; u < 8; ++u) groups.push_back({kUnit0 + u, 1 + u % 4});
  f.setStream(kOneVertex, groups);
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  const SwStream& s = f.rs()->stream;
  EXPECT_EQ(__glSwLayoutUnits(s.format), 8u);
  // One descriptor for the position plus one for each of the eight units.
  EXPECT_EQ(s.descriptorCount, 9u);
  SwVertex v{};
  __glSwFetchVertex(f.gc(), &v, s.vertices, 1);
  for (uint32_t u = 0; u < 8; ++u) {
    const uint32_t c = 1 + u % 4;
    for (uint32_t k = 0; k < 4; ++k) {
      // Components the vertex lacks are filled from (0, 0, 0, 1): unit 0 holds one and reads back
      // as (value, 0, 0, 1), while unit 3 holds all four.
      const float want = k < c ? attributeValue(0, kUnit0 + u, k) : (k == 3 ? 1.0f : 0.0f);
      EXPECT_FLOAT_EQ(v.texCoords[u][k], want) << "unit " << u << " component " << k;
    }
  }
}

TEST(SwStreamSetup, IndexListEdgeFlagsAndDiscard) {
  StreamFixture f;
  f.setStream({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}});
  f.setIndices({2, 1, 0}, GL_UNSIGNED_SHORT);
  f.setEdgeFlags({1, 0, 1});
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  // A reference, so the checks after the second set-up read the live stream, to be compared with
  // the copy in `before`.
  SwStream& s = f.rs()->stream;
  EXPECT_EQ(s.sequential, 0u);
  EXPECT_EQ(s.elementCount, 3u);
  EXPECT_EQ(s.indexSize, 2u);
  EXPECT_EQ(s.vertexCount, 3u);
  EXPECT_EQ(static_cast<const void*>(s.edgeFlags), static_cast<const void*>(f.flags_.data()));

  // Every vertex left of the volume: only the words change.
  const SwStream before = s;
  // Both x values are below -w = -1, so the codes' AND is kSwClipLeft. This stream has two
  // vertices and no index list, so an element count still at 3 shows that the set-up left the
  // earlier description in place.
  f.setStream({{-3, 0, 0, 1}, {-2, 0, 0, 1}});
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  EXPECT_EQ(f.rs()->discard, kSwClipLeft);
  EXPECT_EQ(s.vertices, before.vertices);
  EXPECT_EQ(s.elementCount, before.elementCount);
  EXPECT_EQ(s.format, before.format);

  // No description: the software path does not take the draw.
  f.gc()->swVertices.valid = 0;
  // Zero means the draw is refused, unlike the fully clipped stream above, which still returns 1.
  EXPECT_EQ(__glSwSetupVertexLayout(f.gc()), 0u);
}

TEST(SwStreamSetup, AVertexShorterThanItsGroupsDescribesOnlyWhatFits) {
  StreamFixture f;
  // Position fills bytes 0 to 15, fog 16 to 19 and colour 20 to 35, so a 28-byte vertex holds the
  // fog but cuts the colour.
  f.setStream(kOneVertex, {{kSwAttribFog, 1}, {kSwAttribColor0, 4}});
  SwVertexArrays& sw = f.gc()->swVertices;
  sw.vertexSize = 28;  // the colour after the fog runs past the vertex
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  EXPECT_EQ(f.rs()->stream.format, 0x1u | 0x10u);
  sw.vertexSize = 12;  // not even a position
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  // A vertex too short for its position still sets up successfully, but as a stream of no
  // vertices.
  EXPECT_EQ(f.rs()->stream.vertexCount, 0u);
}

TEST(SwVertexFetch, ColoursTwoSidedAndTextureCoordinates) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    bool twoSided;
    float front[4], back[4], frontSecondary[4], backSecondary[4];
  };
  auto value = [](uint32_t a, uint32_t k) { return attributeValue(0, a, k); };
  const uint32_t c0 = kSwAttribColor0, c1 = c0 + 1, c2 = c0 + 2, c3 = c0 + 3;
  const Case cases[] = {
      {"no colours: white and black, pointers at the record", {}, false,
       {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"no secondary colour", {{c0, 4}}, false,
       {value(c0, 0), value(c0, 1), value(c0, 2), value(c0, 3)},
       {value(c0, 0), value(c0, 1), value(c0, 2), value(c0, 3)},
       {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"two-sided reads the back colours", {{c0, 4}, {c1, 4}, {c2, 4}, {c3, 4}}, true,
       {value(c0, 0), value(c0, 1), value(c0, 2), value(c0, 3)},
       {value(c2, 0), value(c2, 1), value(c2, 2), value(c2, 3)},
       {value(c1, 0), value(c1, 1), value(c1, 2), value(c1, 3)},
       {value(c3, 0), value(c3, 1), value(c3, 2), value(c3, 3)}},
      {"one-sided copies the front colours", {{c0, 4}, {c1, 4}, {c2, 4}, {c3, 4}}, false,
       {value(c0, 0), value(c0, 1), value(c0, 2), value(c0, 3)},
       {value(c0, 0), value(c0, 1), value(c0, 2), value(c0, 3)},
       {value(c1, 0), value(c1, 1), value(c1, 2), value(c1, 3)},
       {value(c1, 0), value(c1, 1), value(c1, 2), value(c1, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture f;
    f.gc()->state.enables.lighting = c.twoSided;
    f.gc()->state.lighting.twoSide = c.twoSided;
    f.setStream(kOneVertex, c.groups);
    ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
    SwVertex v;
    // Fills the record with a non-zero pattern, so the expected defaults of 0 and 1 must have been
    // written by the fetch.
    memset(&v, 0x7F, sizeof v);
    __glSwFetchVertex(f.gc(), &v, f.rs()->stream.vertices, int8_t(-1));
    // The current colours are pointers into the same record, aimed at its front colours even when
    // two-sided.
    EXPECT_EQ(v.color, v.frontColor);
    EXPECT_EQ(v.secondary, v.frontSecondary);
    EXPECT_EQ(v.edgeFlag, -1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(v.frontColor[k], c.front[k]);
      EXPECT_FLOAT_EQ(v.backColor[k], c.back[k]);
      EXPECT_FLOAT_EQ(v.frontSecondary[k], c.frontSecondary[k]);
      EXPECT_FLOAT_EQ(v.backSecondary[k], c.backSecondary[k]);
    }
    EXPECT_FLOAT_EQ(v.w, 2.0f);
    // The packed position carries 1/w = 0.5 in its fourth float, while w itself comes out as the
    // clip-space 2.
    EXPECT_FLOAT_EQ(v.rhw, 0.5f);
  }

  // One and three coordinates, fog read by presence, point size.
  StreamFixture f;
  f.setStream(kOneVertex, {{kSwAttribPointSize, 1}, {kSwAttribFog, 1}, {kUnit0, 1}, {kUnit0 + 1, 3}});
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  SwVertex v{};
  __glSwFetchVertex(f.gc(), &v, f.rs()->stream.vertices, 1);
  EXPECT_FLOAT_EQ(v.texCoords[0][0], attributeValue(0, kUnit0, 0));
  EXPECT_EQ(v.texCoords[0][1], 0.0f);
  EXPECT_EQ(v.texCoords[0][2], 0.0f);
  EXPECT_EQ(v.texCoords[0][3], 1.0f);
  EXPECT_FLOAT_EQ(v.texCoords[1][2], attributeValue(0, kUnit0 + 1, 2));
  EXPECT_EQ(v.texCoords[1][3], 1.0f);
  EXPECT_FLOAT_EQ(v.fog, attributeValue(0, kSwAttribFog, 0));
  EXPECT_FLOAT_EQ(v.pointSize, attributeValue(0, kSwAttribPointSize, 0));
}

TEST(SwRasterPosFetch, ValidInsideInvalidOutsideAndASelectionHit) {
  StreamFixture f;
  GLRasterState& r = f.gc()->state.raster;
  f.setStream(kOneVertex, {{kSwAttribColor0, 4}, {kUnit0, 2}});
  f.select();
  ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
  __glSwFetchRasterPos(f.gc());
  EXPECT_EQ(r.positionValid, 1u);
  float w[4];
  f.window(kOneVertex[0], w);
  EXPECT_FLOAT_EQ(r.position[0], w[0]);
  EXPECT_FLOAT_EQ(r.position[1], w[1]);
  EXPECT_FLOAT_EQ(r.position[2], w[2]);
  // The fourth component is the clip-space w, not the reciprocal that window() puts in w[3]; that
  // one is checked as invW.
  EXPECT_FLOAT_EQ(r.position[3], 2.0f);
  EXPECT_FLOAT_EQ(r.invW, 0.5f);
  EXPECT_FLOAT_EQ(r.color[2], attributeValue(0, kSwAttribColor0, 2));
  EXPECT_FLOAT_EQ(r.texCoords[0][1], attributeValue(0, kUnit0, 1));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.clip[k], kOneVertex[0][k]);
  EXPECT_EQ(f.gc()->selection.selectHitPending, 1u);
  // select() starts the minimum at 1 and the maximum at 0, so the first hit at depth 0.625 has to
  // lower the minimum.
  EXPECT_FLOAT_EQ(f.gc()->selection.selectMinDepth, w[2]);
  EXPECT_EQ(f.rs()->provoking, nullptr);

  // Outside the volume, and outside an enabled user plane: invalid, no hit.
  for (uint32_t distance : {0u, kSwClipDistance0}) {
    // Clears the hit left by the previous fetch, so a pending hit afterwards could only come from
    // this vertex.
    f.select();
    // The first pass uses x = 3 against w = 1, outside the right plane. The second reuses the
    // inside vertex, so only the user-plane bit in its clip code can reject it.
    f.setStream({distance ? kOneVertex[0] : swtest::Clip4{3, 0, 0, 1}}, {}, {distance});
    ASSERT_EQ(__glSwSetupVertexLayout(f.gc()), 1u);
    __glSwFetchRasterPos(f.gc());
    EXPECT_EQ(r.positionValid, 0u);
    EXPECT_EQ(f.gc()->selection.selectHitPending, 0u);
  }
}

}  // namespace
