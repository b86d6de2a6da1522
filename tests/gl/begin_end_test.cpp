// glBegin and glEnd: their errors, the dispatch switch, the pending-vertex
// flush, and a few primitives through the real loader.
#include "../support/egl_support.h"
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;

// Checks how Begin and End move the context between its outside and inside states, first by
// calling the internal functions on the immediate-mode fixture and then through the loader. In the
// fixture tests, vertices collect in the attribute slots until End or a flush, and draws handed on
// appear in gDraws. The errors are checked together with the state, since a refused call must
// leave an open primitive as it was.
class BeginEndTest : public immtest::ImmediateTest {};

TEST_F(BeginEndTest, ErrorsAndTheOpenPrimitive) {
  // 14 is GL_TRIANGLE_STRIP_ADJACENCY + 1, the first value above the accepted modes.
  __glim_Begin(14);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  gc->errorCode = 0;

  __glim_EndOutside();
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  gc->errorCode = 0;

  __glim_Begin(GL_TRIANGLES);
  EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(insideBlock));
  EXPECT_EQ(gc->currentExecBlock, &gc->insideBlock);
  vertex(0.0f);
  vertex(1.0f);
  __glim_Begin(14);  // the mode check comes first, even inside
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  gc->errorCode = 0;
  // A valid mode inside an open primitive is refused without closing it, so the next two vertices
  // still join the triangles.
  __glim_Begin(GL_POINTS);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  vertex(2.0f);
  vertex(3.0f);  // an incomplete trailing triangle is handed over too
  __glim_End();

  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].mode, uint32_t(GL_TRIANGLES));
  // Two vertices before the refused calls and two after give 4: one whole triangle and one spare
  // vertex, not trimmed by End.
  EXPECT_EQ(gDraws[0].record.vertexCount, 4u);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
  EXPECT_EQ(gc->currentExecBlock, &gc->outsideBlock);
  EXPECT_EQ(gc->imm.immPrimStart, nullptr);
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 0u);
}

TEST_F(BeginEndTest, ListCompilationKeepsTheCompileBlock) {
  // While a list is compiled, calls must keep going to the compile block, so Begin and End switch
  // the execution block but leave the dispatch offset.
  gc->list.listMode = GL_COMPILE;
  const uint32_t offset = GL_BLOCK_OFFSET(listCompileBlock);
  gc->dispatchOffset = offset;
  __glim_Begin(GL_POINTS);
  EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, offset);
  EXPECT_EQ(gc->currentExecBlock, &gc->insideBlock);
  vertex(1.0f);
  __glim_End();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, offset);
  EXPECT_EQ(gDraws.size(), 1u);
  gc->list.listMode = 0;
}

TEST_F(BeginEndTest, FlushOutsideLeavesTheStateWordAtZero) {
  // Marks vertices as pending although none are stored: the flush must reset the word without
  // issuing an empty draw.
  gc->beginEndState = kGLVerticesPending;
  __glFlushPendingVertices(gc);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_TRUE(gDraws.empty());
}

TEST_F(BeginEndTest, WithoutVertexStorageBeginRecordsOutOfMemory) {
  __glVertexCacheDisable(gc);
  __glim_Begin(GL_POINTS);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  // Attaches the vertex store again after the test took it away.
  ASSERT_EQ(__glImmVertexStoreAttach(gc, kSlot), 1u);
}

class BeginEndEgl : public qmtest::EglTest {};

TEST_F(BeginEndEgl, PrimitivesThroughTheLoader) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  auto color = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto vertex3 = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(begin && end && color && vertex3 && getError);
  ASSERT_NE(gc->imm.immVertexBase, nullptr) << "make-current attaches the vertex store";

  // Taken as a base, since the context may have drawn before.
  const uint32_t batches = gc->draw.batchCount;
  begin(GL_QUADS);
  EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  for (int i = 0; i < 4; ++i) {
    color(0.25f * float(i), 0.5f, 0.75f, 1.0f);
    vertex3(float(i), 0.0f, 0.0f);
  }
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 4u);
  end();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->draw.batchCount, batches + 1);
  EXPECT_EQ(gc->draw.drawMode, uint32_t(GL_QUADS));
  // The last colour outlives End: i = 3 gives 0.25 * 3 = 0.75.
  EXPECT_EQ(gc->state.current.color[0], 0.75f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  end();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  begin(GL_TRIANGLE_STRIP_ADJACENCY + 1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

}  // namespace
