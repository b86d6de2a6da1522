// The immediate vertex buffer across the ends of a primitive and across a
// context release and re-bind inside glBegin/glEnd: every end path leaves
// the same bookkeeping, a re-bound context goes on with the primitive it had
// open without losing a vertex or a value, and the buffer's invariants hold
// after every call, also in the widest layouts.
#include <cmath>

#include "../support/egl_support.h"
#include "gl/lighting.h"
#include "imm_invariants.h"
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;
using immtest::immInvariantViolation;

constexpr uint32_t kColorBit = __glAttribBit(kGLAttribColor);

// The parts of a split batch handed to the device: first vertex, end, final,
// and the red of the part's first vertex.
struct Part {
  uint32_t first, end, final;
  float red;
};
std::vector<Part> gParts;
uint32_t recordPart(GLContext* gc, uint32_t final) {
  const GLDrawRecord& r = gc->draw.drawRecord;
  const GLImmediateState& im = gc->imm;
  const float* v = static_cast<const float*>(r.vertexData) + size_t(r.firstVertex) * im.immStride;
  gParts.push_back({r.firstVertex, r.vertexCount, final, v[im.immSlots[kGLAttribColor].offset]});
  return 1;
}

class ImmRebindTest : public immtest::ImmediateTest {
 protected:
  void check(const char* what) { ASSERT_EQ(immInvariantViolation(gc), "") << what; }
  void color(float r, float g, float b, float a = 1.0f) {
    const float v[4] = {r, g, b, a};
    __glImmAttrib(gc, kImmBitColor4, v);
    check("colour");
  }
  void pos2(float x, float y) {
    const float v[2] = {x, y};
    __glImmVertex(gc, kImmBitPosition2, v);
    check("vertex");
  }
  void pos3(float x, float y) {
    vertex(x, y);
    check("vertex");
  }

  // Every vertex drawn, in order, over all draws: x and the colour's red.
  std::vector<std::pair<float, float>> drawn() const {
    std::vector<std::pair<float, float>> out;
    for (const immtest::RecordedDraw& d : gDraws)
      for (uint32_t v = d.record.firstVertex; v < d.record.vertexCount; ++v)
        out.push_back({d.x(v), d.attr(v, kGLAttribColor, 0)});
    return out;
  }

};

// A snapshot of what an end of a primitive leaves behind.
struct EndState {
  const float* primStart;
  uint8_t fixed;
  uint64_t batchFormat, pendingBits, formatCodes;
  uint32_t primFirst, state, dispatchOffset, loop;
  const float* writePtr;
  const void* table;
  bool operator==(const EndState&) const = default;
};

EndState endState(GLContext* gc) {
  const GLImmediateState& im = gc->imm;
  return {im.immPrimStart, im.immLayoutFixed,   im.immBatchFormat, im.immPendingBits,
          im.immFormatCodes, im.immPrimFirst,  gc->beginEndState, gc->dispatchOffset,
          im.immLoopContinued, im.immWritePtr, gc->currentExecBlock};
}

// The glEnd a material change installs leaves what the plain glEnd leaves,
// whatever layout the primitive ended in; the next primitive then builds its
// layout afresh.
TEST_F(ImmRebindTest, EveryEndPathLeavesTheSameBookkeeping) {
  gc->state.enables.lighting = 1;
  gc->imm.immNeededMask = 1u | __glAttribBit(kGLAttribNormal);
  gc->imm.immNeededStale = 0;
  struct Case {
    const char* name;
    bool fixedLayout;
  } cases[] = {{"layout by arrival", false}, {"full layout", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndState after[2];
    for (int split = 0; split < 2; ++split) {
      __glim_Begin(GL_TRIANGLE_STRIP);
      pos3(0, 0);
      if (split) {
        __glim_Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 10);
        ASSERT_EQ(gc->insideBlock.slots[kSlotEnd], &__glEndSplitMaterialBatch);
      }
      if (c.fixedLayout) pos2(1, 1); else pos3(1, 1);
      EXPECT_EQ(gc->imm.immLayoutFixed, c.fixedLayout);
      reinterpret_cast<void (*)()>(gc->insideBlock.slots[kSlotEnd])();
      check("glEnd");
      after[split] = endState(gc);
      EXPECT_NE(gc->insideBlock.slots[kSlotEnd], &__glEndSplitMaterialBatch);
      // The next primitive starts with an open layout.
      __glim_Begin(GL_TRIANGLES);
      pos2(0, 0);
      EXPECT_FALSE(gc->imm.immLayoutFixed);
      EXPECT_EQ(gc->imm.immStride, 2u);
      __glim_End();
    }
    EXPECT_TRUE(after[0] == after[1]) << "the split glEnd leaves other state";
  }
}

// The sequence: a material change, a layout fixed by another
// position size, the split glEnd, a release and a re-bind; the next
// primitive's vertex then stored through a null slot pointer.
TEST_F(ImmRebindTest, SplitEndThenRebindThenANewPrimitive) {
  gc->state.enables.lighting = 1;
  restate();
  __glim_Begin(GL_TRIANGLE_STRIP);
  pos3(0, 0);
  __glim_Materiali(GL_FRONT_AND_BACK, GL_SHININESS, 10);
  check("glMateriali");
  pos2(1, 1);
  reinterpret_cast<void (*)()>(gc->insideBlock.slots[kSlotEnd])();
  check("glEnd");
  rebind();
  check("re-bind");
  gDraws.clear();
  __glim_Begin(GL_TRIANGLES);
  pos2(0, 0);
  pos2(1, 0);
  pos2(0, 1);
  __glim_End();
  check("glEnd");
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].record.vertexCount, 3u);
}

// A primitive open across a release and a re-bind goes on in the new buffer:
// the vertices that complete primitives are drawn at the release, the tail
// the primitive still needs and the values given for the vertex being built
// come back, so the draws hold every vertex with its own colour.
TEST_F(ImmRebindTest, APrimitiveOpenAcrossARebindLosesNothing) {
  struct Case {
    const char* name;
    GLenum mode;
    int before;        // vertices given before the release
    bool fixedLayout;  // the second vertex switches to the full layout
    bool pendingColor; // a colour for the next vertex is given before the release
    std::vector<float> wantX;  // every vertex drawn, in order
  } cases[] = {
      {"strip, layout by arrival", GL_TRIANGLE_STRIP, 5, false, true, {0, 1, 2, 3, 2, 3, 4, 5, 6}},
      {"triangles, full layout", GL_TRIANGLES, 4, true, true, {0, 1, 2, 3, 4, 5}},
      {"polygon, nothing pending", GL_POLYGON, 6, false, false, {0, 1, 2, 3, 4, 5, 0, 5, 6, 7}},
      {"loop of three, kept whole", GL_LINE_LOOP, 3, false, true, {0, 1, 2, 3, 4}},
      {"points, first vertex being built", GL_POINTS, 0, false, true, {0, 1, 2}},
      {"strip in a split batch", GL_TRIANGLE_STRIP, 3, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc->imm.immNeededMask = 1u | kColorBit;
    gc->imm.immNeededStale = 0;
    gDraws.clear();
    __glim_Begin(c.mode);
    int x = 0;
    for (; x < c.before; ++x) {
      color(float(x) / 10, 0, 0);
      if (c.fixedLayout && x == 1) pos2(float(x), 0); else pos3(float(x), 0);
    }
    const bool split = c.wantX.empty();
    gParts.clear();
    __glDeviceStore<kDevDrawImmediate>(gc->deviceTable, split ? &recordPart : nullptr);
    if (split) __glSplitMaterialBatch(gc, false);  // as a material change does
    if (c.pendingColor) color(float(x) / 10, 0, 0);
    rebind();
    check("re-bind");
    EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    const int end = c.before + (c.mode == GL_POINTS ? 3 : 2);
    for (; x < end; ++x) {
      if (x > c.before || !c.pendingColor) color(float(x) / 10, 0, 0);
      pos3(float(x), 0);
    }
    reinterpret_cast<void (*)()>(gc->insideBlock.slots[kSlotEnd])();
    check("glEnd");
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    if (split) {
      // The part before the change, then the rest, which starts with the
      // colour given before the release.
      EXPECT_TRUE(gDraws.empty()) << "split parts are drawn by the split draw only";
      ASSERT_EQ(gParts.size(), 2u);
      EXPECT_EQ(gParts[0].end, 3u);
      EXPECT_EQ(gParts[1].first, 3u);
      EXPECT_EQ(gParts[1].end, 5u);
      EXPECT_EQ(gParts[1].final, 1u);
      EXPECT_FLOAT_EQ(gParts[1].red, 0.3f);
      continue;
    }
    const auto got = drawn();
    ASSERT_EQ(got.size(), c.wantX.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.wantX[i]) << "vertex " << i;
      EXPECT_FLOAT_EQ(got[i].second, c.wantX[i] / 10) << "colour of vertex " << i;
    }
  }
}

// Re-bound inside glBegin/glEnd where no buffer can be attached: the
// primitive is abandoned and the context is outside glBegin/glEnd, the
// split glEnd given back.
TEST_F(ImmRebindTest, ARebindWithoutABufferAbandonsThePrimitive) {
  __glim_Begin(GL_TRIANGLES);
  pos3(0, 0);
  pos3(1, 0);
  __glDeviceStore<kDevDrawImmediate>(gc->deviceTable, &recordPart);
  __glSplitMaterialBatch(gc, false);
  ASSERT_EQ(gc->insideBlock.slots[kSlotEnd], &__glEndSplitMaterialBatch);
  __glImmSuspendPrimitive(gc);
  __glVertexCacheDisable(gc);
  __glResetVertexBatch(gc, 0);
  __glImmResumePrimitive(gc);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_NE(gc->insideBlock.slots[kSlotEnd], &__glEndSplitMaterialBatch);
  EXPECT_EQ(immInvariantViolation(gc), "");
}

// Every texture unit and generic attribute at full size, in a layout by
// arrival (position last) and in the full layout (position first): the
// vertex being built never reaches past the buffer, through several wraps.
TEST_F(ImmRebindTest, WidestLayoutsKeepTheInvariantsThroughWraps) {
  // Every attribute consumed, also when the mask is worked out again (as
  // it is after the re-bind).
  gc->imm.immNeededOverride = 1;
  gc->imm.immNeededOverrideMask = 0xFFFFFFFFu & ~__glAttribBit(kGLAttribEdgeFlag);
  restate();
  std::vector<uint32_t> bits = {kImmBitNormal3, kImmBitColor4, kImmBitSecondaryColor3,
                                kImmBitFogCoord1};
  for (uint32_t u = 0; u < 8; ++u) bits.push_back(kImmBitTexCoord4 + u);
  for (uint32_t g = 0; g < 16; ++g) bits.push_back(kImmBitGeneric4 + g);
  for (const bool fixedLayout : {false, true}) {
    SCOPED_TRACE(fixedLayout ? "full layout" : "layout by arrival");
    gDraws.clear();
    __glim_Begin(GL_TRIANGLE_STRIP);
    for (int v = 0; v < 20000; ++v) {
      const float value[4] = {float(v), 1, 2, 3};
      for (uint32_t b : bits) {
        __glImmAttrib(gc, b, value);
        ASSERT_EQ(immInvariantViolation(gc), "") << "attribute " << b << " of vertex " << v;
      }
      const float p[4] = {float(v), 0, 0, 1};
      __glImmVertex(gc, fixedLayout && v == 1 ? kImmBitPosition2 : kImmBitPosition4, p);
      ASSERT_EQ(immInvariantViolation(gc), "") << "vertex " << v;
      if (v == 5000) rebind();
    }
    EXPECT_EQ(gc->imm.immStride, kImmMaxStrideWords);
    __glim_End();
    check("glEnd");
    EXPECT_GE(gDraws.size(), 8u);
    for (const immtest::RecordedDraw& d : gDraws)
      EXPECT_LE(size_t(d.record.vertexCount) * d.group.stride, size_t(kImmVertexBufferBytes));
  }
}

// Through Mesa's loader, releasing and re-binding the context with
// eglMakeCurrent.
class ImmRebindEgl : public qmtest::EglTest {
 protected:
  GLContext* rebindCurrent(GLContext* before) {
    EGLContext ctx = eglGetCurrentContext();
    EXPECT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_EQ(immInvariantViolation(before), "") << "released";
    EXPECT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));
    GLContext* gc = qmtest::eglCurrentGLContext();
    EXPECT_EQ(gc, before);
    return gc;
  }
};

TEST_F(ImmRebindEgl, MaterialSplitEndThenRebindThenANewPrimitive) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glEnable = proc<void (*)(GLenum)>("glEnable");
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glVertex3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto glVertex2f = proc<void (*)(GLfloat, GLfloat)>("glVertex2f");
  auto glMaterialf = proc<void (*)(GLenum, GLenum, GLfloat)>("glMaterialf");
  auto glGetError = proc<GLenum (*)()>("glGetError");
  glEnable(GL_LIGHTING);
  glBegin(GL_TRIANGLE_STRIP);
  glVertex3f(0, 0, 0);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
  glVertex2f(1, 1);
  glEnd();
  EXPECT_EQ(immInvariantViolation(gc), "");
  gc = rebindCurrent(gc);
  ASSERT_NE(gc, nullptr);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  EXPECT_EQ(immInvariantViolation(gc), "");
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 1u);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glEnd();
  EXPECT_EQ(immInvariantViolation(gc), "");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImmRebindEgl, RebindInsideBeginEndThenAttributes) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glVertexAttrib4fv = proc<void (*)(GLuint, const GLfloat*)>("glVertexAttrib4fv");
  auto glColor4fv = proc<void (*)(const GLfloat*)>("glColor4fv");
  const GLfloat v[4] = {1, 2, 3, 1}, c[4] = {0.5f, 0.25f, 0.125f, 1};
  glBegin(GL_POINTS);
  gc = rebindCurrent(gc);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
  EXPECT_EQ(immInvariantViolation(gc), "");
  glVertexAttrib4fv(0, v);
  EXPECT_EQ(immInvariantViolation(gc), "");
  glColor4fv(c);
  EXPECT_EQ(immInvariantViolation(gc), "");
  glVertexAttrib4fv(0, v);
  EXPECT_EQ(immInvariantViolation(gc), "");
  glEnd();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(immInvariantViolation(gc), "");
}

// The vertices given after a re-bind inside glBegin/glEnd reach the open
// primitive: the re-bound context keeps its inside-Begin/End block.
TEST_F(ImmRebindEgl, VerticesAfterARebindInsideBeginEndAreKept) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glVertex3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto glGetError = proc<GLenum (*)()>("glGetError");
  glBegin(GL_POINTS);
  gc = rebindCurrent(gc);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->dispatchOffset, gc->insideBlockOffset);
  glVertex3f(1, 2, 3);
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 1u);
  glEnd();
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->dispatchOffset, uint32_t(GL_BLOCK_OFFSET(outsideBlock)));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// State that went stale before glBegin and again at a re-bind is not
// recomputed inside glBegin/glEnd: the open primitive keeps the attributes
// its layout was built for, whether a refused multi-draw or an accepted
// glArrayElement reaches the array paths.
TEST_F(ImmRebindEgl, ArrayEntriesInsideBeginEndKeepTheOpenLayout) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glEnable = proc<void (*)(GLenum)>("glEnable");
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glVertex4s = proc<void (*)(GLshort, GLshort, GLshort, GLshort)>("glVertex4s");
  auto glVertex2d = proc<void (*)(GLdouble, GLdouble)>("glVertex2d");
  auto glArrayElement = proc<void (*)(GLint)>("glArrayElement");
  auto glMultiDrawElementsBaseVertex =
      proc<void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei, const GLint*)>(
          "glMultiDrawElementsBaseVertex");
  auto glGetError = proc<GLenum (*)()>("glGetError");
  const GLuint indices[3] = {0, 1, 2};
  const GLsizei counts[1] = {3};
  const void* lists[1] = {indices};
  const GLint bases[1] = {0};
  auto glRects = proc<void (*)(GLshort, GLshort, GLshort, GLshort)>("glRects");
  glRects(0, 0, 1, 1);
  glEnable(GL_FRAGMENT_SHADER_ATI);
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "multi-draw" : "glArrayElement");
    glBegin(GL_LINE_LOOP);
    glVertex4s(1, 2, 3, 1);
    gc = rebindCurrent(gc);
    ASSERT_NE(gc, nullptr);
    const uint32_t active = gc->imm.immActiveMask;
    glVertex2d(4, 5);
    if (form == 0) {
      glMultiDrawElementsBaseVertex(GL_TRIANGLES, counts, GL_UNSIGNED_INT, lists, 1, bases);
      // (glGetError itself is refused inside glBegin/glEnd.)
      EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
      gc->errorCode = 0;
    } else {
      glArrayElement(0);  // no array is enabled: nothing is fetched
    }
    EXPECT_EQ(gc->imm.immActiveMask, active);
    EXPECT_EQ(immInvariantViolation(gc), "");
    glVertex2d(6, 7);
    EXPECT_EQ(immInvariantViolation(gc), "");
    glEnd();
    EXPECT_EQ(immInvariantViolation(gc), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// A negative glArrayElement index inside and outside glBegin/glEnd records
// GL_INVALID_VALUE and adds no vertex; the primitive goes on.
TEST_F(ImmRebindEgl, NegativeArrayElementIsInvalidValue) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto glBegin = proc<void (*)(GLenum)>("glBegin");
  auto glEnd = proc<void (*)()>("glEnd");
  auto glArrayElement = proc<void (*)(GLint)>("glArrayElement");
  auto glGetError = proc<GLenum (*)()>("glGetError");
  auto glEnableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto glVertexPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  auto glColorPointer = proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer");
  std::vector<float> positions = {1, 2, 3, 4, 5, 6};
  std::vector<float> colors = {1, 0, 0, 1, 0, 1, 0, 1};
  for (const bool withColor : {false, true}) {  // a specialised routine, then the general one
    SCOPED_TRACE(withColor ? "general routine" : "specialised routine");
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    if (withColor) {
      glColorPointer(4, GL_FLOAT, 0, colors.data());
      glEnableClientState(GL_COLOR_ARRAY);
    }
    glArrayElement(-1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    glBegin(GL_POINTS);
    glArrayElement(-1);
    EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 0u);
    glArrayElement(1);
    glArrayElement(-2147483647 - 1);
    EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 1u);
    EXPECT_EQ(immInvariantViolation(gc), "");
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
