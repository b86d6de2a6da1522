// The draw cores against a recording device: mode and instance marking,
// dropped draws, the geometry-stage and transform-feedback mode check, the
// stream groups of array draws and the draws of deferred list geometry.
#include "gl/dirty.h"
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;

// Tests fill vertex array records and draw parameters directly and call the validation entry
// points, then compare what the recording device collected in gDraws with the counters and dirty
// words left in the context.
class DrawCoreTest : public immtest::ImmediateTest {
 protected:
  void SetUp() override {
    ImmediateTest::SetUp();
    vs = gc->vertexArrays.currentArrayState;
    ASSERT_NE(vs, nullptr);
    // One draw validates the state left dirty by creation, so what a test
    // sets directly afterwards is what the next draw sees.
    clientArray(0, 3, GL_FLOAT, 12, 12, block);
    arrayDraw(GL_POINTS, 1);
    // The warm-up draw must leave no trace: its record, its emit count and its enabled array are
    // all dropped, so each test enables its own arrays.
    gDraws.clear();
    immtest::gEmits = 0;
    vs->enabledMask = 0;
  }
  // Replaces the slot's whole record and enables it, leaving the other slots as they were. The
  // stride is stored as given in both fields, so 0 stays 0 and is not turned into a tightly packed
  // stride.
  void clientArray(uint32_t slot, int32_t size, uint32_t type, uint32_t elementBytes,
                   uint32_t stride, const void* pointer) {
    GLVertexArrayRecord& a = vs->arrays[slot];
    a = GLVertexArrayRecord{};
    a.size = size;
    a.type = type;
    a.elementBytes = elementBytes;
    a.stride = a.effectiveStride = stride;
    a.pointer = pointer;
    vs->enabledMask |= 1u << slot;
  }
  void arrayDraw(uint32_t mode, uint32_t count, uint32_t instances = 1) {
    gc->draw.drawIndexCount = 0;
    gc->draw.drawFirst = 0;
    gc->draw.drawCount = count;
    __glValidateArrayDraw(gc, mode, instances);
  }
  // The bits a draw marks reach the accumulated block through its validation.
  uint32_t marked(int word) const { return gc->state.accumulatedDirty.words[word]; }
  void clearDirty() {
    gc->state.accumulatedDirty.words[kGLDirtyRaster] = 0;
    gc->state.accumulatedDirty.words[kGLDirtyTransform] = 0;
  }
  GLVertexArrayState* vs = nullptr;
  alignas(16) unsigned char block[256] = {};
};

TEST_F(DrawCoreTest, ModeAndInstancesAreMarkedOnlyWhenTheyChange) {
  clientArray(0, 3, GL_FLOAT, 12, 12, block);
  arrayDraw(GL_TRIANGLES, 3);
  clearDirty();
  arrayDraw(GL_TRIANGLES, 3);
  EXPECT_EQ(marked(kGLDirtyRaster) & kGLDirtyPrimitiveMode, 0u);
  EXPECT_EQ(marked(kGLDirtyTransform) & kGLDirtyInstancing, 0u);

  arrayDraw(GL_TRIANGLES, 3, 5);
  EXPECT_NE(marked(kGLDirtyTransform) & kGLDirtyInstancing, 0u);
  clearDirty();
  arrayDraw(GL_LINES, 2);
  // Going from 5 instances back to 1 is a change like any other, here together with a new mode.
  EXPECT_NE(marked(kGLDirtyTransform) & kGLDirtyInstancing, 0u);
  EXPECT_NE(marked(kGLDirtyRaster) & kGLDirtyPrimitiveMode, 0u);
  EXPECT_EQ(gc->draw.drawInstances, 1u);
  EXPECT_EQ(gDraws.size(), 4u);
  EXPECT_EQ(immtest::gEmits, 4);
}

TEST_F(DrawCoreTest, BlockedDrawsAreDroppedSilently) {
  clientArray(0, 3, GL_FLOAT, 12, 12, block);
  const uint32_t batches = gc->draw.batchCount;
  gc->draw.drawBlockFlags = 0x600 | kGLDrawBlockSamplerConflict;
  arrayDraw(GL_POINTS, 1);
  EXPECT_TRUE(gDraws.empty());
  // The 0x600 bits drop this one draw and are then cleared, while the sampler conflict bit stays
  // set. The dropped draw still counts as a batch and raises no error.
  EXPECT_EQ(gc->draw.drawBlockFlags, kGLDrawBlockSamplerConflict);
  EXPECT_EQ(gc->draw.batchCount, batches + 1);
  EXPECT_EQ(gc->errorCode, 0u);
  arrayDraw(GL_POINTS, 1);  // the sampler conflict alone drops nothing
  EXPECT_EQ(gDraws.size(), 1u);
}

// The device table takes a plain function, which cannot capture the current row, so the row's
// input primitive reaches the hook through this global.
uint32_t gGeometryInput = GL_TRIANGLES;
uint32_t geometryInput(GLContext*) { return gGeometryInput; }

TEST_F(DrawCoreTest, ModeMustSuitTheGeometryStageAndTransformFeedback) {
  clientArray(0, 3, GL_FLOAT, 12, 12, block);
  GLProgramObject program{};
  gc->state.shading.currentProgram = &program;
  __glDeviceStore<kDevGetGeometryInputPrimitive>(gc->deviceTable, &geometryInput);
  struct Case {
    uint8_t geometry, vertex, feedback;
    uint32_t input, output, feedbackMode, mode;
    bool drawn;
  };
  // Modes are compared by base primitive: a triangle fan or polygon counts as triangles. With a
  // geometry stage, feedback looks at its output: in the row with strip output, the input,
  // feedback and draw modes are all GL_LINES, so only the output causes the refusal. The first row
  // without a geometry stage fails although both primitives are triangles, because it has no
  // vertex stage either.
  const Case cases[] = {
      {1, 1, 0, GL_TRIANGLES, 0, 0, GL_LINES, false},
      {1, 1, 0, GL_TRIANGLES, 0, 0, GL_TRIANGLE_FAN, true},
      {1, 1, 0, GL_LINES_ADJACENCY, 0, 0, GL_LINE_STRIP_ADJACENCY, true},
      {1, 1, 0, GL_INVALID_ENUM, 0, 0, GL_POINTS, false},
      {1, 1, 1, GL_POINTS, GL_POINTS, GL_POINTS, GL_POINTS, true},
      {1, 1, 1, GL_LINES, GL_TRIANGLE_STRIP, GL_LINES, GL_LINES, false},
      {0, 0, 1, 0, 0, GL_TRIANGLES, GL_TRIANGLES, false},
      {0, 1, 1, 0, 0, GL_TRIANGLES, GL_POLYGON, true},
      {0, 1, 1, 0, 0, GL_LINES, GL_TRIANGLES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    program.hasStage[kGLStageGeometry] = c.geometry;
    program.hasStage[kGLStageVertex] = c.vertex;
    gGeometryInput = c.input;
    gc->draw.geometryOutputPrimitive = c.output;
    gc->draw.transformFeedbackActive = c.feedback;
    gc->draw.transformFeedbackMode = c.feedbackMode;
    gc->errorCode = 0;
    gDraws.clear();
    const uint32_t draws = gc->drawsSinceFinish, batches = gc->draw.batchCount;
    arrayDraw(c.mode, 3);
    EXPECT_EQ(gDraws.size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(gc->errorCode, c.drawn ? 0u : uint32_t(GL_INVALID_OPERATION));
    // A refused draw still counts in drawsSinceFinish but not in batchCount, unlike the blocked
    // draw above, which does count as a batch.
    EXPECT_EQ(gc->drawsSinceFinish, draws + 1);
    EXPECT_EQ(gc->draw.batchCount, batches + (c.drawn ? 1 : 0));
  }
  // The program is a local of this test and the context outlives it, so the pointer must not stay
  // behind.
  gc->state.shading.currentProgram = nullptr;
  gc->draw.transformFeedbackActive = 0;
}

TEST_F(DrawCoreTest, ArraysFormStreamGroupsBySource) {
  // Position at p, colour at p + 12, stride 16: one group.
  clientArray(0, 3, GL_FLOAT, 12, 16, block + 16);
  clientArray(3, 4, GL_UNSIGNED_BYTE, 4, 16, block + 28);
  arrayDraw(GL_TRIANGLES, 3);
  ASSERT_EQ(gDraws.size(), 1u);
  ASSERT_EQ(gDraws[0].groups, 1u);
  const GLStreamGroup& g = gDraws[0].group;
  EXPECT_EQ(g.count, 2u);
  EXPECT_EQ(g.base, block + 16);
  EXPECT_EQ(g.descs[0].offset, 0u);
  EXPECT_EQ(g.descs[1].offset, 12u);
  EXPECT_EQ(g.descs[1].bytes, 4);
  EXPECT_EQ(gDraws[0].record.source, kGLDrawSourceArrays);
  EXPECT_EQ(gDraws[0].record.allBuffers, 0);

  // The colour 64 bytes away starts a group of its own.
  clientArray(3, 4, GL_UNSIGNED_BYTE, 4, 16, block + 80);
  arrayDraw(GL_TRIANGLES, 3);
  EXPECT_EQ(gc->draw.streamGroupCount, 2u);
  EXPECT_EQ(gc->draw.streamGroups[1].base, block + 80);

  // A stride of 0 takes the colour from the current value.
  clientArray(3, 4, GL_FLOAT, 16, 0, block + 80);
  arrayDraw(GL_TRIANGLES, 3);
  EXPECT_EQ(gc->draw.streamGroupCount, 1u);
  // Bit 3 of constantMask stands for slot 3, the colour: 1 << 3 = 0x8.
  EXPECT_NE(gc->draw.drawRecord.constantMask & 0x8u, 0u);

  // A stride smaller than the element cannot be fetched: nothing is drawn.
  const size_t before = gDraws.size();
  const uint32_t draws = gc->drawsSinceFinish;
  clientArray(3, 4, GL_FLOAT, 16, 8, block + 80);
  arrayDraw(GL_TRIANGLES, 3);
  EXPECT_EQ(gc->draw.drawFallback, 1);
  EXPECT_EQ(gDraws.size(), before);
  // This draw ends in the fallback without being counted, unlike a mode refusal; the flag stays
  // set until the test clears it.
  EXPECT_EQ(gc->drawsSinceFinish, draws);
  gc->draw.drawFallback = 0;
}

TEST_F(DrawCoreTest, ListGeometryIsDrawnPerBatchOrIndexed) {
  const float vertices[4 * 3] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  // Each batch points at its first vertex: three floats per vertex put the second batch at
  // vertices + 6, so its second vertex is vertex 3 with x = 3.
  const GLListGeometryBatch batches[2] = {{vertices, 2}, {vertices + 6, 2}};
  GLListGeometry g{};
  g.primitive = GL_QUAD_STRIP;
  g.vertexData = vertices;
  g.vertexCount = 4;
  g.batchCount = 2;
  g.batches = batches;
  g.storedMask = 0x1;
  g.vertexSize = 3;
  g.attribSize[0] = 3;

  __glValidateDraw(gc, &g);  // no indices: one draw per batch
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].record.vertexData, vertices + 6);
  EXPECT_EQ(gDraws[1].record.source, kGLDrawSourceList);
  EXPECT_EQ(gDraws[1].x(1), 3.0f);
  EXPECT_EQ(gDraws[0].mode, uint32_t(GL_QUAD_STRIP));  // each run in its own mode

  gDraws.clear();
  // The batches stay in the record but are passed over once it has indices: 0, 1, 2 and 2, 1, 3
  // cover the quad as two triangles.
  g.indexCount = 6;
  g.indices = indices;
  __glValidateDraw(gc, &g);  // indexed: one draw of the whole record
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].record.indexCount, 6u);
  EXPECT_EQ(gDraws[0].record.indexPointer, indices);
  EXPECT_EQ(gDraws[0].record.indexType, uint32_t(GL_UNSIGNED_SHORT));
  EXPECT_EQ(gDraws[0].record.vertexCount, 4u);

  gDraws.clear();
  // Setting the back face alone is enough to return to one draw per batch. Split into triangles,
  // the quad would show its inner edge 1-2 as a line.
  gc->state.polygon.polygonModeBack = GL_LINE;  // polygons in line mode are not indexed
  __glValidateDraw(gc, &g);
  EXPECT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[0].record.indexCount, 0u);
  EXPECT_EQ(gDraws[0].mode, uint32_t(GL_QUAD_STRIP));
}

TEST(DrawCoreModes, IndexedPrimitivesMapToListModes) {
  const uint32_t cases[][2] = {
      {GL_POINTS, GL_POINTS},       {GL_LINE_LOOP, GL_LINES},     {GL_LINE_STRIP, GL_LINES},
      {GL_TRIANGLE_FAN, GL_TRIANGLES}, {GL_QUAD_STRIP, GL_TRIANGLES}, {GL_POLYGON, GL_TRIANGLES},
      {GL_QUADS, GL_QUADS},         {GL_LINE_STRIP_ADJACENCY, GL_LINE_STRIP_ADJACENCY},
  };
  // Strips, loops and fans become separate lines or triangles, since the indices already spell out
  // each one; points, quads and the line strip with adjacency keep their mode.
  for (const auto& c : cases) EXPECT_EQ(__glMapIndexedPrimitive(c[0]), c[1]) << c[0];
}

}  // namespace
