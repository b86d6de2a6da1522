// The immediate vertex buffer against a recording device: the layout the
// first vertex builds, widening and conversion, what reaches the current
// values, and the masks of what the pipeline consumes.
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;

// Fixture for the batch tests. Each test issues glBegin, attributes, vertices and glEnd, then
// reads what reached the device from gDraws. Checks on gc->imm sit before glEnd where they concern
// the layout of the open batch.
class ImmediateBufferTest : public immtest::ImmediateTest {};

// The layout is built in the order attributes arrive, and the position closes the vertex. A
// three-float colour followed by a three-float position therefore puts the colour at byte 0 and
// the position at byte 12.
TEST_F(ImmediateBufferTest, ArrivalLayoutIsColourThenPosition) {
  __glim_Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) {
    // Blue carries the vertex number, so reading component 2 back later shows that each vertex
    // kept its own colour and not the last one given.
    attrib(kImmBitColor3, 0.5f, 0.25f, float(i));
    vertex(float(i), 1.0f, 2.0f);
  }
  // immStride counts floats, 3 + 3 = 6, while the descriptor stride checked after glEnd counts
  // bytes, 6 * 4 = 24.
  EXPECT_EQ(gc->imm.immStride, 6u);
  __glim_End();

  ASSERT_EQ(gDraws.size(), 1u);
  const immtest::RecordedDraw& d = gDraws[0];
  EXPECT_EQ(d.mode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(d.record.source, kGLDrawSourceImmediate);
  EXPECT_EQ(d.record.vertexCount, 3u);
  EXPECT_EQ(d.record.indexCount, 0u);
  // Bit 0x1 is the position and bit 0x8 the colour. The same bits appear in constantMask for
  // attributes taken from the current values.
  EXPECT_EQ(d.record.streamMask, 0x9u);
  EXPECT_EQ(d.record.edgeFlags, nullptr);
  ASSERT_EQ(d.group.count, 2u);
  EXPECT_EQ(d.group.stride, 24u);
  EXPECT_EQ(d.group.descs[0].attribute, kGLAttribColor);
  EXPECT_EQ(d.group.descs[0].offset, 0u);
  EXPECT_EQ(d.group.descs[1].attribute, kGLAttribPosition);
  EXPECT_EQ(d.group.descs[1].offset, 12u);
  EXPECT_EQ(d.group.descs[1].components, 3);
  EXPECT_EQ(d.group.descs[1].type, uint32_t(GL_FLOAT));
  for (uint32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(d.x(v), float(v));
    EXPECT_EQ(d.attr(v, kGLAttribColor, 2), float(v));
  }
  EXPECT_EQ(immtest::gEmits, 1);
  EXPECT_EQ(immtest::gEnds, 1);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
}

TEST_F(ImmediateBufferTest, LastValuesInsideBeginEndBecomeCurrent) {
  // Lighting makes the normal needed, and colour material makes the colour needed although
  // lighting is on. With unit 0 enabled, all three attributes go through the vertex buffer, so
  // current values have to be recovered from the last ones stored.
  gc->state.enables.lighting = 1;
  gc->state.enables.colorMaterial = 1;
  gc->state.enabledTargetUnits = 1;  // unit 0 textures
  restate();
  __glim_Begin(GL_LINES);
  attrib(kImmBitNormal3, 1.0f, 0.0f, 0.0f);
  attrib(kImmBitColor3, 0.1f, 0.2f, 0.3f);
  attrib(kImmBitTexCoord2, 0.5f, 0.75f);
  vertex(0.0f);
  attrib(kImmBitNormal3, 0.0f, 1.0f, 0.0f);
  attrib(kImmBitColor3, 0.4f, 0.5f, 0.6f);
  attrib(kImmBitTexCoord2, 0.25f, 0.125f);
  vertex(1.0f);
  __glim_End();

  // A reference, not a copy: the check after the second batch below reads the updated colour
  // through it.
  const GLCurrentValues& c = gc->state.current;
  EXPECT_EQ(c.normal[1], 1.0f);
  EXPECT_EQ(c.normal[0], 0.0f);
  EXPECT_EQ(c.color[0], 0.4f);
  EXPECT_EQ(c.color[2], 0.6f);
  // A three-component colour completes alpha with 1. In the same way a two-component texture
  // coordinate becomes (s, t, 0, 1).
  EXPECT_EQ(c.color[3], 1.0f);
  EXPECT_EQ(c.texCoords[0][0], 0.25f);
  EXPECT_EQ(c.texCoords[0][1], 0.125f);
  EXPECT_EQ(c.texCoords[0][2], 0.0f);
  EXPECT_EQ(c.texCoords[0][3], 1.0f);
  // Colour material follows the colour that became current.
  EXPECT_EQ(gc->state.lighting.material[0].diffuse[0], 0.4f);

  // A value given after the last vertex is current too, even in an empty batch.
  __glim_Begin(GL_POINTS);
  // No vertex follows, so this colour never becomes part of a stored vertex, yet glEnd must still
  // leave it current. The draw count stays at 1 from the first batch.
  attrib(kImmBitColor4, 0.9f, 0.8f, 0.7f, 0.5f);
  __glim_End();
  EXPECT_EQ(c.color[3], 0.5f);
  EXPECT_EQ(gDraws.size(), 1u) << "a batch of no vertex is not drawn";
}

TEST_F(ImmediateBufferTest, UnconsumedColourGoesStraightToCurrent) {
  gc->state.enables.lighting = 1;  // lit without colour material: the colour is not read
  restate();
  __glim_Begin(GL_POINTS);
  attrib(kImmBitColor3, 0.3f, 0.2f, 0.1f);
  vertex(7.0f);
  // Read before glEnd on purpose: an attribute the pipeline does not consume is written to the
  // current values at once and takes no room in the vertex.
  EXPECT_EQ(gc->state.current.color[0], 0.3f);
  EXPECT_EQ(gc->imm.immStride, 3u) << "only the position is stored";
  __glim_End();
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].record.streamMask, 0x1u);
  // Lighting needs position and normal, 0x1 | 0x4. Only the position was given in the batch, so
  // the normal's bit moves from the stream mask to the constant mask.
  EXPECT_EQ(gDraws[0].record.constantMask, 0x4u) << "the normal comes from the current value";
}

// An attribute that first appears after vertices are stored widens the layout in place. The stored
// vertices are filled with the value that was current when they were given, here (0.5, 0.25).
TEST_F(ImmediateBufferTest, LateTextureCoordinateWidensBehindThePosition) {
  gc->state.enabledTargetUnits = 1;
  gc->state.current.texCoords[0][0] = 0.5f;
  gc->state.current.texCoords[0][1] = 0.25f;
  restate();
  __glim_Begin(GL_POINTS);
  for (int i = 0; i < 9; ++i) {
    attrib(kImmBitColor3, 1.0f, 0.0f, 0.0f);
    vertex(float(i));
  }
  attrib(kImmBitColor3, 1.0f, 0.0f, 0.0f);
  // The tenth vertex is the first with a texture coordinate, so the nine stored vertices must grow
  // from 6 to 8 floats.
  attrib(kImmBitTexCoord2, 3.0f, 4.0f);
  vertex(9.0f);
  EXPECT_EQ(gc->imm.immStride, 8u);
  // Adding a new attribute only widens the vertex. The switch to the fixed full layout is kept for
  // an attribute that changes its format.
  EXPECT_FALSE(gc->imm.immLayoutFixed);
  __glim_End();

  ASSERT_EQ(gDraws.size(), 1u);
  const immtest::RecordedDraw& d = gDraws[0];
  ASSERT_EQ(d.record.vertexCount, 10u);
  ASSERT_EQ(d.group.count, 3u);
  EXPECT_EQ(d.group.descs[2].attribute, kGLAttribTexCoord0);
  // The new attribute is appended after the old vertex: 12 bytes of colour plus 12 of position
  // give offset 24, so the existing offsets stay valid.
  EXPECT_EQ(d.group.descs[2].offset, 24u);
  // Checking x as well as the filled coordinate catches a widening that moves the old vertices to
  // wrong places.
  for (uint32_t v = 0; v < 9; ++v) {
    EXPECT_EQ(d.x(v), float(v));
    EXPECT_EQ(d.attr(v, kGLAttribTexCoord0, 0), 0.5f);
    EXPECT_EQ(d.attr(v, kGLAttribTexCoord0, 1), 0.25f);
  }
  EXPECT_EQ(d.x(9), 9.0f);
  EXPECT_EQ(d.attr(9, kGLAttribTexCoord0, 0), 3.0f);
}

// A colour that changes from three to four components within one batch cannot share the first
// layout. Stored vertices are converted to a layout with the position first and four floats for
// each attribute, 2 * 16 = 32 bytes here.
TEST_F(ImmediateBufferTest, NewColourFormatConvertsToTheFullLayout) {
  __glim_Begin(GL_LINE_STRIP);
  attrib(kImmBitColor3, 0.25f, 0.5f, 0.75f);
  vertex(0.0f, 1.0f, 2.0f);
  attrib(kImmBitColor4, 0.1f, 0.2f, 0.3f, 0.4f);
  vertex(1.0f, 1.0f, 2.0f);
  EXPECT_TRUE(gc->imm.immLayoutFixed);
  // The full layout always has room for alpha, so a three-component colour no longer changes it.
  // It must write alpha 1, or vertex 2 would keep the 0.4 of vertex 1.
  attrib(kImmBitColor3, 0.6f, 0.7f, 0.8f);  // stays fixed until glEnd
  vertex(2.0f);
  __glim_End();
  EXPECT_FALSE(gc->imm.immLayoutFixed);

  ASSERT_EQ(gDraws.size(), 1u);
  const immtest::RecordedDraw& d = gDraws[0];
  ASSERT_EQ(d.record.vertexCount, 3u);
  ASSERT_EQ(d.group.count, 2u);
  EXPECT_EQ(d.group.stride, 32u);
  EXPECT_EQ(d.group.descs[0].attribute, kGLAttribPosition);
  EXPECT_EQ(d.group.descs[0].components, 4);
  EXPECT_EQ(d.group.descs[1].attribute, kGLAttribColor);
  EXPECT_EQ(d.group.descs[1].components, 4);
  // Vertex 0 converted: w and alpha completed with 1.
  EXPECT_EQ(d.attr(0, kGLAttribPosition, 2), 2.0f);
  // The vertex was stored with three position floats, so w had to be supplied by the conversion
  // and not read from the old data.
  EXPECT_EQ(d.attr(0, kGLAttribPosition, 3), 1.0f);
  EXPECT_EQ(d.attr(0, kGLAttribColor, 0), 0.25f);
  EXPECT_EQ(d.attr(0, kGLAttribColor, 3), 1.0f);
  EXPECT_EQ(d.attr(1, kGLAttribColor, 3), 0.4f);
  EXPECT_EQ(d.x(1), 1.0f);
  EXPECT_EQ(d.attr(2, kGLAttribColor, 0), 0.6f);
  EXPECT_EQ(d.attr(2, kGLAttribColor, 3), 1.0f);
  EXPECT_EQ(d.x(2), 2.0f);
  EXPECT_EQ(gc->state.current.color[1], 0.7f);
}

TEST_F(ImmediateBufferTest, PackedColourIsStreamedAsNormalisedBytes) {
  __glim_Begin(GL_POINTS);
  // The lowest byte is red: 0x80FF4000 gives red 0, green 0x40 = 64, blue 255 and alpha 0x80 =
  // 128.
  __glImmColorPacked(gc, 0x80FF4000u);
  vertex(1.0f);
  vertex(2.0f);  // repeats the packed colour
  __glim_End();
  ASSERT_EQ(gDraws.size(), 1u);
  const immtest::RecordedDraw& d = gDraws[0];
  ASSERT_EQ(d.group.count, 2u);
  const GLStreamDesc& c = d.group.descs[0];
  EXPECT_EQ(c.attribute, kGLAttribColor);
  EXPECT_EQ(c.type, uint32_t(GL_UNSIGNED_BYTE));
  EXPECT_EQ(c.components, 4);
  EXPECT_EQ(c.bytes, 4);
  EXPECT_EQ(c.normalized, 1);
  // The packed colour takes 4 bytes in the stream instead of 12 or 16, so the vertex is 4 + 12 =
  // 16 bytes.
  EXPECT_EQ(d.group.stride, 16u);
  EXPECT_EQ(d.attr(1, kGLAttribColor, 1), 64.0f);
  EXPECT_EQ(d.attr(1, kGLAttribColor, 3), 128.0f);
  // The stream keeps raw bytes, but the current colour is held as floats, so each byte is divided
  // by 255.
  EXPECT_FLOAT_EQ(gc->state.current.color[2], 1.0f);
  EXPECT_FLOAT_EQ(gc->state.current.color[3], 128.0f / 255.0f);
}

// Consecutive batches through the colour and vertex entry points, each with
// a colour of another size (or none): every batch lays its vertex out anew,
// so no batch is described or filled with the layout of the one before.
TEST_F(ImmediateBufferTest, EachBatchDrawsWithItsOwnColourLayout) {
  enum Form { kFour, kThree, kBytes, kNone };
  struct Row {
    Form form;
    uint32_t stride;      // bytes per vertex
    int32_t components;   // of the colour descriptor; 0 when no colour is streamed
    // A row with kNone repeats the alpha of the row before it, so the order of the rows matters.
    float alphaAfter;     // the current alpha after the batch
  } rows[] = {
      {kFour, 28, 4, 0.5f},  {kThree, 24, 3, 1.0f}, {kFour, 28, 4, 0.5f},
      {kBytes, 16, 4, 1.0f}, {kNone, 12, 0, 1.0f},  {kThree, 24, 3, 1.0f},
      {kFour, 28, 4, 0.5f},
  };
  for (size_t b = 0; b < std::size(rows); ++b) {
    const Row& row = rows[b];
    SCOPED_TRACE(b);
    // Emptied for each batch so that gDraws[0] is the draw of this row.
    gDraws.clear();
    __glim_Begin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
      // Multiples of 0.25 are exact in float, which lets the checks below use plain equality.
      const float c = 0.25f * float(i + 1);
      switch (row.form) {
        case kFour: __glim_Color4f(c, 0.0f, 1.0f, 0.5f); break;
        case kThree: __glim_Color3f(c, 0.0f, 1.0f); break;
        case kBytes: __glim_Color4ub(GLubyte(64 * (i + 1)), 0, 255, 255); break;
        case kNone: break;
      }
      // x is unique over all batches: batch 4 sends 40, 41 and 42. A vertex left over from an
      // earlier batch would show up by its x.
      __glim_Vertex3f(float(10 * b + i), float(i), -1.0f);
    }
    __glim_End();

    ASSERT_EQ(gDraws.size(), 1u);
    const immtest::RecordedDraw& d = gDraws[0];
    EXPECT_EQ(d.record.vertexCount, 3u);
    EXPECT_EQ(d.group.stride, row.stride);
    ASSERT_EQ(d.group.count, row.components ? 2u : 1u);
    EXPECT_EQ(d.record.streamMask, row.components ? 0x9u : 0x1u);
    if (row.components) {
      const GLStreamDesc& c = d.group.descs[0];
      EXPECT_EQ(c.attribute, kGLAttribColor);
      EXPECT_EQ(c.components, row.components);
      EXPECT_EQ(c.type, uint32_t(row.form == kBytes ? GL_UNSIGNED_BYTE : GL_FLOAT));
      // The position is 12 bytes long and last, so its offset is 28 - 12 = 16 after four floats,
      // 12 after three and 4 after packed bytes.
      EXPECT_EQ(d.group.descs[1].offset, row.stride - 12u) << "the position closes the vertex";
    } else {
      EXPECT_EQ(d.group.descs[0].offset, 0u);
      EXPECT_NE(d.record.constantMask & 0x8u, 0u) << "the colour comes from the current value";
    }
    for (uint32_t v = 0; v < 3; ++v) {
      EXPECT_EQ(d.x(v), float(10 * b + v));
      EXPECT_EQ(d.attr(v, kGLAttribPosition, 1), float(v));
      EXPECT_EQ(d.attr(v, kGLAttribPosition, 2), -1.0f);
      if (row.form == kBytes) {
        EXPECT_EQ(d.attr(v, kGLAttribColor, 0), float(64 * (v + 1)));
        EXPECT_EQ(d.attr(v, kGLAttribColor, 3), 255.0f);
      } else if (row.components) {
        EXPECT_EQ(d.attr(v, kGLAttribColor, 0), 0.25f * float(v + 1));
        EXPECT_EQ(d.attr(v, kGLAttribColor, 2), 1.0f);
        if (row.form == kFour) {
          EXPECT_EQ(d.attr(v, kGLAttribColor, 3), 0.5f);
        }
      }
    }
    // The last colour of the batch is current afterwards; a batch without
    // one keeps the colour of the batch before.
    const float* cur = gc->state.current.color;
    EXPECT_EQ(cur[3], row.alphaAfter);
    // Each form that sets a colour sets blue to 1, so the value also holds after the batch without
    // a colour.
    EXPECT_EQ(cur[2], 1.0f);
    if (row.form == kFour || row.form == kThree) {
      EXPECT_EQ(cur[0], 0.75f);
    } else if (row.form == kBytes) {
      EXPECT_FLOAT_EQ(cur[0], 192.0f / 255.0f);
    }
  }
}

TEST_F(ImmediateBufferTest, EdgeFlagsReachTheDeviceForPolygons) {
  // Edge flags matter only when polygons are not filled, so one face in line mode is enough to
  // make the flag consumed.
  gc->state.polygon.polygonModeFront = GL_LINE;
  restate();
  __glim_Begin(GL_TRIANGLES);
  __glImmEdgeFlag(gc, 0);
  vertex(0.0f);
  vertex(1.0f);  // repeats the flag
  __glImmEdgeFlag(gc, 1);
  vertex(2.0f);
  __glim_End();
  ASSERT_EQ(gDraws.size(), 1u);
  // One byte for each vertex: the second repeats the 0 given before the first.
  EXPECT_EQ(gDraws[0].edges, (std::vector<uint8_t>{0, 0, 1}));
  // Bit 0x40 is the edge flag. It stays out of the stream mask because the flags reach the device
  // in their own array, not inside the vertex.
  EXPECT_EQ(gDraws[0].record.streamMask & 0x40u, 0u);
  EXPECT_EQ(gc->state.polygon.edgeFlag, 1);
}

// Checks the mask computation alone, on a context of its own without batches. Normal is 0x4,
// colour 0x8, edge flag 0x40, and texture unit n is 0x100 << n.
TEST(ImmediateMasks, NeededAttributesFollowTheFixedPipeline) {
  struct Case {
    uint8_t lighting, colorMaterial, colorSum, fog;
    uint32_t fogSource, polygonBack;
    uint64_t units;
    uint32_t mask;
  };
  // Units 0x5 means units 0 and 2, which add 0x100 | 0x400. Fog adds a bit only when its source is
  // the fog coordinate. Lighting trades the colour 0x8 for the normal 0x4 unless colour material
  // brings the colour back, giving 0xD.
  const Case cases[] = {
      {0, 0, 0, 0, GL_FRAGMENT_DEPTH, GL_FILL, 0, 0x9},
      {1, 0, 0, 0, GL_FRAGMENT_DEPTH, GL_FILL, 0, 0x5},
      {1, 1, 0, 0, GL_FRAGMENT_DEPTH, GL_FILL, 0, 0xD},
      {0, 0, 1, 1, GL_FOG_COORDINATE, GL_FILL, 0, 0x39},
      {0, 0, 0, 1, GL_FRAGMENT_DEPTH, GL_FILL, 0x5, 0x509},
      {0, 0, 0, 0, GL_FRAGMENT_DEPTH, GL_POINT, 0, 0x49},
  };
  // Zeroed memory, so fields that no row sets are 0. The checks in the loop are EXPECTs, which do
  // not return, so the free below is reached.
  auto* context = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
  GLContext& gc = *context;
  for (const Case& c : cases) {
    gc.renderMode = GL_RENDER;
    gc.state.enables.lighting = c.lighting;
    gc.state.enables.colorMaterial = c.colorMaterial;
    gc.state.enables.colorSum = c.colorSum;
    gc.state.enables.fog = c.fog;
    gc.state.fog.coordSource = c.fogSource;
    gc.state.polygon.polygonModeFront = GL_FILL;
    gc.state.polygon.polygonModeBack = c.polygonBack;
    gc.state.enabledTargetUnits = c.units;
    // The state is written directly, so the stale mark has to be set by hand for the masks to be
    // computed again. The call must clear it.
    gc.imm.immNeededStale = 1;
    __glComputeActiveAttribs(&gc, GL_TRIANGLES);
    EXPECT_EQ(gc.imm.immNeededMask, c.mask) << "case " << (&c - cases);
    EXPECT_EQ(gc.imm.immNeededStale, 0u);
    __glComputeActiveAttribs(&gc, GL_LINES);
    // Lines have no polygon edges, so the active mask drops 0x40 whatever the polygon mode: the
    // last row goes from 0x49 to 0x9.
    EXPECT_EQ(gc.imm.immActiveMask, c.mask & ~0x40u);
  }
  free(context);
}

}  // namespace
