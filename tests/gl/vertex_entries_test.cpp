// The vertex commands inside glBegin/glEnd: the position closes the first
// vertex's layout, later vertices take the fast or the completion path, a
// position of another size switches to the full layout, and the batch wraps
// at its vertex limit. Plus a few calls through Mesa's loader.
#include "attrib_entries_test.h"

#include <cmath>

#include "../support/egl_support.h"

namespace {

using immtest::expectFloats;
using immtest::kColor;
using immtest::kTex0;

class VertexEntries : public immtest::ImmFixture {};

TEST_F(VertexEntries, PositionClosesTheFirstVertexLast) {
  begin(GL_POINTS, 0);
  __glim_Vertex3f(1, 2, 3);
  EXPECT_EQ(im().immStride, 3u);
  EXPECT_EQ(im().immFormatCodes, 1u);
  __glim_End();

  begin(GL_TRIANGLES, kColor | kTex0);
  __glim_TexCoord2f(0.5f, 0.25f);
  __glim_Color3f(0.1f, 0.2f, 0.3f);
  __glim_Vertex3f(1, 2, 3);
  EXPECT_EQ(im().immStride, 8u);
  EXPECT_EQ(im().immFormatCodes, 0x70C1u);
  // A vertex that gives only its position copies the others from the
  // previous vertex.
  __glim_Vertex3f(4, 5, 6);
  const float want[2][8] = {{0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 1, 2, 3},
                            {0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 4, 5, 6}};
  for (uint32_t k = 0; k < 2; ++k)
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(word(k, w), want[k][w]) << k << "," << w;
  EXPECT_EQ(vertices(), 2u);
  __glim_End();
}

TEST_F(VertexEntries, EveryFormConvertsWithoutNormalising) {
  struct Row {
    const char* name;
    void (*call)();
    std::initializer_list<float> want;
  } rows[] = {
      {"Vertex2s", [] { __glim_Vertex2s(-32768, 7); }, {-32768.0f, 7.0f}},
      {"Vertex2iv", [] { const GLint v[2] = {16777217, -1}; __glim_Vertex2iv(v); }, {16777216.0f, -1.0f}},
      {"Vertex3d", [] { __glim_Vertex3d(0.1, 1e40, -2); }, {0.1f, INFINITY, -2.0f}},
      {"Vertex3sv", [] { const GLshort v[3] = {1, 2, 3}; __glim_Vertex3sv(v); }, {1, 2, 3}},
      {"Vertex4i", [] { __glim_Vertex4i(1, 2, 3, 4); }, {1, 2, 3, 4}},
      {"Vertex4dv", [] { const GLdouble v[4] = {0.5, 1.5, 2.5, 3.5}; __glim_Vertex4dv(v); }, {0.5f, 1.5f, 2.5f, 3.5f}},
      {"Vertex4fv", [] { const GLfloat v[4] = {9, 8, 7, 6}; __glim_Vertex4fv(v); }, {9, 8, 7, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    begin(GL_POINTS, 0);
    row.call();
    row.call();  // the second takes the fast path
    EXPECT_EQ(im().immStride, row.want.size());
    expectFloats(attrib(0, kGLAttribPosition), row.want);
    expectFloats(attrib(1, kGLAttribPosition), row.want);
    __glim_End();
  }
}

TEST_F(VertexEntries, AnotherPositionSizeSwitchesToTheFullLayout) {
  begin(GL_TRIANGLE_STRIP, 0);
  __glim_Vertex3f(1, 1, 1);
  __glim_Vertex3f(2, 2, 2);
  EXPECT_FALSE(im().immLayoutFixed);
  __glim_Vertex2f(3, 3);
  EXPECT_TRUE(im().immLayoutFixed);
  expectFloats(attrib(2, kGLAttribPosition), {3, 3, 0, 1});
  __glim_Vertex4f(4, 4, 4, 4);
  expectFloats(attrib(0, kGLAttribPosition), {1, 1, 1, 1});
  expectFloats(attrib(3, kGLAttribPosition), {4, 4, 4, 4});
  EXPECT_EQ(vertices(), 4u);
  __glim_End();
}

TEST_F(VertexEntries, AWaitingColourSendsAVertexDownTheLayoutPath) {
  begin(GL_TRIANGLES, kColor);
  __glim_Color3f(0.1f, 0.2f, 0.3f);
  __glim_Vertex3f(1, 1, 1);
  gc->state.deferredFlags |= 0x8;
  __glim_Vertex3f(2, 2, 2);
  EXPECT_TRUE(im().immLayoutFixed);
  expectFloats(attrib(1, kGLAttribColor), {0.1f, 0.2f, 0.3f, 1.0f});
  gc->state.deferredFlags = 0;
  __glim_End();
}

TEST_F(VertexEntries, TheBatchWrapsAtItsVertexLimitAndRefillsFromCurrentValues) {
  begin(GL_POINTS, kColor);
  __glim_Color4ub(1, 2, 3, 4);
  __glim_Vertex2f(0, 0);
  for (uint32_t i = 1; i < kImmMaxVertices - 1; ++i) __glim_Vertex2f(float(i), 0);
  EXPECT_EQ(vertices(), kImmMaxVertices - 1);
  __glim_Vertex2f(-1, -1);  // reaches the limit: drawn, nothing carried over for points
  EXPECT_EQ(vertices(), 0u);
  EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  // The layout stays; a vertex that gives only its position packs the
  // current colour, as no vertex of the new batch has one.
  float* cur = gc->state.current.color;
  cur[0] = 1.0f, cur[1] = 0.5f, cur[2] = 0.0f, cur[3] = 1.0f;
  __glim_Vertex2f(5, 6);
  ASSERT_EQ(vertices(), 1u);
  EXPECT_EQ(packedWord(0, im().immSlots[kGLAttribColor].offset), 0xFF0080FFu);
  expectFloats(attrib(0, kGLAttribPosition), {5, 6});
  __glim_End();
}

TEST_F(VertexEntries, ARectangleInsideBeginEndActsAsItsCommandSequence) {
  // Its glBegin is refused, its vertices join the open primitive and its
  // glEnd ends it.
  begin(GL_TRIANGLES, 0);
  __glim_Vertex2f(9, 9);
  gc->errorCode = 0;
  __glim_Recti(1, 2, 3, 4);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, GL_BLOCK_OFFSET(outsideBlock));
}

// Through Mesa's loader: the module's own entry points behind eglGetProcAddress.
class VertexEntriesEgl : public qmtest::EglTest {};

TEST_F(VertexEntriesEgl, ColourAndVerticesReachTheBatchOfADesktopContext) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glColor4ub = proc<void (*)(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub");
  auto glVertex3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  glBegin(GL_TRIANGLES);
  gc->imm.immNeededMask |= immtest::kColor;
  glColor4ub(10, 20, 30, 40);
  glVertex3f(1, 2, 3);
  glVertex3f(4, 5, 6);
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 2u);
  EXPECT_EQ(gc->imm.immStride, 4u);
  uint32_t packed;
  memcpy(&packed, gc->imm.immVertexStart + 4, 4);  // vertex 1's colour, copied
  EXPECT_EQ(packed, 0x281E140Au);
  EXPECT_EQ(gc->imm.immVertexStart[5], 4.0f);
  glEnd();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
}

TEST_F(VertexEntriesEgl, Es1ColourAndNormalAreCurrentValues) {
  GLContext* gc = makeCurrent(qmtest::EglApi::ES1);
  ASSERT_NE(gc, nullptr);
  proc<void (*)(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub")(255, 0, 51, 255);
  expectFloats(gc->state.current.color, {1.0f, 0.0f, 0.2f, 1.0f}, 1e-6f);
  proc<void (*)(GLfixed, GLfixed, GLfixed, GLfixed)>("glColor4x")(32768, 65536, 0, 0);
  expectFloats(gc->state.current.color, {0.5f, 1.0f, 0.0f, 0.0f});
  proc<void (*)(GLfixed, GLfixed, GLfixed)>("glNormal3x")(0, 65536, -65536);
  expectFloats(gc->state.current.normal, {0.0f, 1.0f, -1.0f, 1.0f});
  proc<void (*)(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>("glMultiTexCoord4f")(GL_TEXTURE3, 1, 2, 3, 4);
  expectFloats(gc->state.current.texCoords[3], {1, 2, 3, 4});
  EXPECT_EQ(gc->imm.immBatchFormat, 0u);
}

}  // namespace
