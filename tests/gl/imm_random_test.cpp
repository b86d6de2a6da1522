// Random immediate-mode sequences: attributes arriving late, changing format
// mid-primitive and wrapping across batches, material splits and context
// re-binds inside glBegin/glEnd, for every primitive type. The buffer's
// invariants must hold after every call, every batch handed to the device
// must be well formed, and glEnd must leave the context outside
// glBegin/glEnd.
#include <random>

#include "api_gen/slot_numbers.h"
#include "gl/lighting.h"
#include "immediate_fixture.h"

namespace {

class ImmRandomTest : public immtest::ImmediateTest {};

uint32_t randomAttribBit(std::mt19937& rng) {
  static constexpr uint32_t kPlain[] = {kImmBitColor3, kImmBitColor4, kImmBitNormal3,
                                        kImmBitSecondaryColor3, kImmBitFogCoord1};
  switch (rng() % 5) {
    case 0:
      return kImmBitTexCoord2 + rng() % 8;
    case 1:
      return kImmBitTexCoord3 + rng() % 8;
    case 2:
      return kImmBitTexCoord4 + rng() % 8;
    case 3:
      return kImmBitGeneric4 + rng() % 16;
    default:
      return kPlain[rng() % 5];
  }
}

uint32_t drawPart(GLContext*, uint32_t) { return 1; }

TEST_F(ImmRandomTest, RandomSequencesStayInsideTheBufferAndDrawWellFormedBatches) {
  __glDeviceStore<kDevDrawImmediate>(gc->deviceTable, &drawPart);  // the split parts
  std::mt19937 rng(20261215);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const GLenum mode = GLenum(rng() % 10);  // GL_POINTS ... GL_POLYGON
    // Mostly short primitives, now and then one that wraps several times.
    const int vertices = rng() % 4 == 0 ? int(rng() % 30000) : int(rng() % 40);
    // A small set of attributes this primitive uses, some of them only late.
    uint32_t bits[6];
    for (uint32_t& b : bits) b = randomAttribBit(rng);
    immtest::gDraws.clear();
    // Which attributes the pipeline consumes: all, the default ones, or any.
    const uint32_t masks[3] = {0xFFFFFFFFu, 0x9u, uint32_t(rng()) | 1u};
    gc->imm.immNeededOverride = 1;
    gc->imm.immNeededOverrideMask = masks[rng() % 3];
    restate();
    __glim_Begin(mode);
    ASSERT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    for (int v = 0; v < vertices; ++v) {
      const int calls = int(rng() % 4);
      for (int k = 0; k < calls; ++k) {
        const uint32_t which = rng() % 8;
        if (which == 6) {
          __glImmColorPacked(gc, rng());
        } else if (which == 7) {
          __glImmEdgeFlag(gc, uint8_t(rng() % 2));
        } else if (v > 0 || which < 3) {
          const float value[4] = {float(v), float(k), 0.5f, 1.0f};
          __glImmAttrib(gc, bits[which], value);
        }
        ASSERT_TRUE(slotsInside()) << "after attribute " << k << " of vertex " << v;
        ASSERT_EQ(immtest::immInvariantViolation(gc), "") << "attribute " << k << " of vertex " << v;
      }
      // Now and then a material change (a split) or a release and re-bind.
      const uint32_t event = rng() % 64;
      if (event == 0) __glSplitMaterialBatch(gc, false);
      if (event == 1) rebind();
      ASSERT_EQ(immtest::immInvariantViolation(gc), "") << "event " << event << " at vertex " << v;
      const float p[4] = {float(v), float(round), 0.0f, 1.0f};
      __glImmVertex(gc, kImmBitPosition2 + rng() % 3, p);
      ASSERT_TRUE(slotsInside()) << "after vertex " << v;
      ASSERT_EQ(immtest::immInvariantViolation(gc), "") << "vertex " << v;
    }
    reinterpret_cast<void (*)()>(gc->insideBlock.slots[kSlotEnd])();  // glEnd, split or not
    ASSERT_EQ(immtest::immInvariantViolation(gc), "") << "glEnd";
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    for (const immtest::RecordedDraw& d : immtest::gDraws) {
      EXPECT_GT(d.record.vertexCount, 0u);
      EXPECT_LE(size_t(d.record.vertexCount) * d.group.stride, kImmVertexBufferWords * 4);
    }
  }
}

}  // namespace
