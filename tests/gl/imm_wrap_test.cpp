// The wrap of a full immediate buffer for every primitive type, in a layout
// that wraps at an even and one that wraps at an odd vertex count: the parts
// the device receives must make up exactly the primitives of the whole
// sequence. Also the buffer bounds in the widest layouts.
#include <map>
#include <string>

#include "gl/lighting.h"
#include "gl/program_arb.h"
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;
using Prim = std::vector<int>;

// The primitives a mode makes of a vertex sequence (adjacency modes: the
// vertices themselves, since their parts are drawn whole).
std::vector<Prim> primitives(uint32_t mode, const std::vector<int>& v) {
  std::vector<Prim> out;
  const size_t n = v.size();
  switch (mode) {
    case GL_LINES:
      for (size_t i = 0; i + 1 < n; i += 2) out.push_back({v[i], v[i + 1]});
      break;
    case GL_LINE_LOOP:
      for (size_t i = 0; i + 1 < n; ++i) out.push_back({v[i], v[i + 1]});
      if (n >= 2) out.push_back({v[n - 1], v[0]});
      break;
    case GL_LINE_STRIP:
      for (size_t i = 0; i + 1 < n; ++i) out.push_back({v[i], v[i + 1]});
      break;
    case GL_TRIANGLES:
      for (size_t i = 0; i + 2 < n; i += 3) out.push_back({v[i], v[i + 1], v[i + 2]});
      break;
    case GL_TRIANGLE_STRIP:
      for (size_t i = 0; i + 2 < n; ++i)
        out.push_back(i % 2 ? Prim{v[i + 1], v[i], v[i + 2]} : Prim{v[i], v[i + 1], v[i + 2]});
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      for (size_t i = 1; i + 1 < n; ++i) out.push_back({v[0], v[i], v[i + 1]});
      break;
    case GL_QUADS:
      for (size_t i = 0; i + 3 < n; i += 4) out.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
      break;
    case GL_QUAD_STRIP:
      for (size_t i = 0; i + 3 < n; i += 2) out.push_back({v[i], v[i + 1], v[i + 3], v[i + 2]});
      break;
    default:  // points and the adjacency modes
      for (int x : v) out.push_back({x});
  }
  return out;
}

struct WrapCase {
  uint32_t mode;
  uint32_t firstEven;  // vertices of the first part when the buffer wraps at 8,190
  uint32_t firstOdd;   // ... and when it wraps at 7,939
};

const WrapCase kWrapCases[] = {
    {GL_POINTS, 8190, 7939},
    {GL_LINES, 8190, 7938},
    {GL_LINE_LOOP, 8190, 7939},
    {GL_LINE_STRIP, 8190, 7939},
    {GL_TRIANGLES, 8190, 7938},
    {GL_TRIANGLE_STRIP, 8190, 7938},
    {GL_TRIANGLE_FAN, 8190, 7939},
    {GL_QUADS, 8188, 7936},
    {GL_QUAD_STRIP, 8190, 7938},
    {GL_POLYGON, 8190, 7939},
    {GL_LINES_ADJACENCY, 8190, 7939},
    {GL_LINE_STRIP_ADJACENCY, 8190, 7939},
    {GL_TRIANGLES_ADJACENCY, 8190, 7939},
    {GL_TRIANGLE_STRIP_ADJACENCY, 8190, 7939},
};

class ImmWrapTest : public immtest::ImmediateTest {
 protected:
  // Colour, secondary colour, fog coordinate and six texture units with the
  // position: 33 words, which puts the wrap at vertex 7,939; edge flags too.
  void wideLayout() {
    gc->state.enables.colorSum = 1;
    gc->state.enables.fog = 1;
    gc->state.fog.coordSource = GL_FOG_COORDINATE;
    gc->state.enabledTargetUnits = 0x3F;
    gc->state.polygon.polygonModeFront = GL_LINE;
    wide_ = true;
    restate();
  }
  void emit(int i) {
    const float f = float(i);
    if (wide_) {
      attrib(kImmBitColor4, f, 0.5f, 0.5f, 0.5f);
      attrib(kImmBitSecondaryColor3, f, 1.0f, 2.0f);
      attrib(kImmBitFogCoord1, f);
      for (uint32_t u = 0; u < 4; ++u) attrib(kImmBitTexCoord4 + u, f, float(u), 0.0f, 1.0f);
      for (uint32_t u = 4; u < 6; ++u) attrib(kImmBitTexCoord3 + u, f, float(u), 0.0f);
      __glImmEdgeFlag(gc, uint8_t(i % 2));
    } else {
      attrib(kImmBitColor3, f, 0.5f, 0.5f);
    }
    vertex(f);
  }
  bool wide_ = false;
};

TEST_F(ImmWrapTest, EveryPrimitiveTypeSurvivesTheWrap) {
  for (bool wide : {false, true}) {
    if (wide) wideLayout();
    for (const WrapCase& c : kWrapCases) {
      SCOPED_TRACE(std::string(wide ? "odd wrap, mode " : "even wrap, mode ") +
                   std::to_string(c.mode));
      gDraws.clear();
      const int total = 2 * 8190 + 5;
      std::vector<int> all;
      __glim_Begin(c.mode);
      for (int i = 0; i < total; ++i) {
        emit(i);
        all.push_back(i);
        ASSERT_TRUE(slotsInside());
      }
      __glim_End();

      ASSERT_GE(gDraws.size(), 3u);
      EXPECT_EQ(gDraws[0].record.vertexCount, wide ? c.firstOdd : c.firstEven);
      std::vector<Prim> got;
      for (size_t k = 0; k < gDraws.size(); ++k) {
        const immtest::RecordedDraw& d = gDraws[k];
        std::vector<int> ids;
        for (uint32_t v = 0; v < d.record.vertexCount; ++v) {
          const int id = int(d.x(v));
          ids.push_back(id);
          // Every attribute travelled with its vertex.
          ASSERT_EQ(d.attr(v, kGLAttribColor, 0), float(id));
          if (wide) {
            ASSERT_EQ(d.attr(v, kGLAttribTexCoord0 + 5, 0), float(id));
            ASSERT_EQ(d.attr(v, kGLAttribFogCoord, 0), float(id));
          }
          if (!d.edges.empty()) {
            ASSERT_EQ(d.edges[v], id % 2);
          }
        }
        const uint32_t partMode = c.mode == GL_LINE_LOOP ? uint32_t(GL_LINE_STRIP) : c.mode;
        EXPECT_EQ(d.mode, partMode) << "a loop over several batches is drawn as strips";
        const std::vector<Prim> part = primitives(d.mode, ids);
        got.insert(got.end(), part.begin(), part.end());
      }
      EXPECT_EQ(got, primitives(c.mode, all));
      EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    }
  }
}

TEST_F(ImmWrapTest, LoopInOneBatchIsDrawnAsALoop) {
  __glim_Begin(GL_LINE_LOOP);
  for (int i = 0; i < 5; ++i) emit(i);
  __glim_End();
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].mode, uint32_t(GL_LINE_LOOP));
  EXPECT_EQ(gDraws[0].record.vertexCount, 5u);
}

TEST_F(ImmWrapTest, ClosingALongLoopKeepsAColourGivenAfterTheLastVertex) {
  __glim_Begin(GL_LINE_LOOP);
  for (int i = 0; i < 8195; ++i) emit(i);
  attrib(kImmBitColor3, 0.5f, 0.25f, 0.125f);
  __glim_End();
  ASSERT_EQ(gDraws.size(), 2u);
  const immtest::RecordedDraw& last = gDraws.back();
  EXPECT_EQ(last.x(last.record.vertexCount - 1), 0.0f) << "closed on the first vertex";
  EXPECT_EQ(gc->state.current.color[0], 0.5f);
  EXPECT_EQ(gc->state.current.color[2], 0.125f);
}

std::vector<uint32_t> gParts;  // first vertex of each split part handed to the device
uint32_t recordPart(GLContext* gc, uint32_t) {
  gParts.push_back(gc->draw.drawRecord.firstVertex);
  return 1;
}

// While a material change has split the batch, a full buffer is handed to the
// split draw as one more part and the next part starts at the buffer start.
TEST_F(ImmWrapTest, WrapInsideASplitBatchStartsTheNextPartAtTheBufferStart) {
  __glDeviceStore<kDevDrawImmediate>(gc->deviceTable, &recordPart);
  gParts.clear();
  __glim_Begin(GL_POINTS);
  for (int i = 0; i < 10; ++i) emit(i);
  __glSplitMaterialBatch(gc, false);  // as a material change does
  ASSERT_EQ(gParts.size(), 1u);
  for (int i = 10; i < 8190; ++i) emit(i);  // fills the buffer
  ASSERT_EQ(gParts.size(), 2u);
  EXPECT_EQ(gParts[1], 10u) << "the part since the last split";
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 0u);
  EXPECT_EQ(gc->materialSplit.immSplitStart, 0u);
  emit(8190);
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].lastSlot,
            gc->imm.immVertexBase + gc->imm.immSlots[kGLAttribPosition].offset);
  __glEndSplitMaterialBatch();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gParts.size(), 3u);
  EXPECT_TRUE(gDraws.empty()) << "split parts are drawn by the split draw only";
}

// With every attribute consumed, the full layout is 111 words a vertex and
// the vertex position comes first: neither the conversion of a long batch
// nor the vertices after it may write past the buffer.
TEST_F(ImmWrapTest, WidestLayoutStaysInsideTheBuffer) {
  // A valid vertex program is bound while glBegin takes the consumed mask.
  GLProgramARB program{};
  program.status = kGLProgramARBValid;
  program.attributeMask = 0xFFFFFFBFu;  // it reads every attribute
  GLProgramARB* const bound = gc->programsARB.bound[0];
  gc->programsARB.bound[0] = &program;
  gc->state.enables.vertexProgramARB = 1;
  restate();
  __glim_Begin(GL_TRIANGLES);
  ASSERT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  gc->state.enables.vertexProgramARB = 0;
  gc->programsARB.bound[0] = bound;
  std::vector<int> all;
  for (int i = 0; i < 5000; ++i) {
    attrib(kImmBitColor3, float(i), 0.0f, 0.0f);
    vertex(float(i));
    all.push_back(i);
  }
  attrib(kImmBitColor4, 5000.0f, 0.0f, 0.0f, 0.5f);  // converts: 5,001 x 111 words do not fit
  vertex(5000.0f);
  all.push_back(5000);
  ASSERT_TRUE(slotsInside());
  EXPECT_TRUE(gc->imm.immLayoutFixed);
  EXPECT_EQ(gc->imm.immStride, 111u);
  for (int i = 5001; i < 9000; ++i) {
    attrib(kImmBitColor4, float(i), 0.0f, 0.0f, 1.0f);
    vertex(float(i));
    all.push_back(i);
    ASSERT_TRUE(slotsInside()) << "vertex " << i;
  }
  __glim_End();

  std::vector<Prim> got;
  for (const immtest::RecordedDraw& d : gDraws) {
    std::vector<int> ids;
    for (uint32_t v = 0; v < d.record.vertexCount; ++v) {
      ids.push_back(int(d.x(v)));
      ASSERT_EQ(d.attr(v, kGLAttribColor, 0), float(ids.back()));
    }
    const std::vector<Prim> part = primitives(GL_TRIANGLES, ids);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_GE(gDraws.size(), 3u);
  EXPECT_EQ(got, primitives(GL_TRIANGLES, all));
}

}  // namespace

namespace {

// An ARB vertex program takes from the vertices the attributes its input
// declarations name (and the vertex itself), not every attribute; one
// without a valid string takes everything.
TEST_F(ImmWrapTest, AnArbVertexProgramConsumesTheAttributesItReads) {
  GLProgramARB program{};
  program.status = kGLProgramARBValid;
  program.attributeMask = __glAttribBit(kGLAttribColor) | __glAttribBit(kGLAttribTexCoord0 + 2) |
                          __glAttribBit(kGLAttribGeneric0 + 5);
  GLProgramARB* const bound = gc->programsARB.bound[0];
  gc->programsARB.bound[0] = &program;
  gc->state.enables.vertexProgramARB = 1;
  struct Case {
    uint32_t status;
    uint32_t needed;
  };
  const Case cases[] = {
      {kGLProgramARBValid, program.attributeMask | __glAttribBit(kGLAttribPosition)},
      {0, 0xFFFFFFBFu},
  };
  for (const Case& c : cases) {
    program.status = c.status;
    __glComputeNeededAttribs(gc);
    EXPECT_EQ(gc->imm.immNeededMask, c.needed) << c.status;
  }
  gc->state.enables.vertexProgramARB = 0;
  gc->programsARB.bound[0] = bound;
  __glComputeNeededAttribs(gc);
  EXPECT_FALSE(gc->imm.immNeededMask & __glAttribBit(kGLAttribGeneric0 + 5));
}

}  // namespace
