// Per-fragment state: stencil in both configurations, blending, alpha and
// depth functions, logic op, sample coverage and hints.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/dirty.h"

namespace {

// Calls GL entry points on a live EGL context, then reads the context's own state to see what they
// stored. make() supplies the context, the error query and cleared dirty words, so it has to run
// before the other helpers. A test then checks the stored fields, the dirty bits through word(),
// and, with holdGeometry() before a call and flushed() after it, whether that call flushed pending
// geometry. That pair also shows whether an argument is checked before or after the flush.
class FragmentTest : public qmtest::EglTest {
 protected:
  // Replaces gc and getError together, so a reference taken into the old gc->state still names the
  // earlier context after a second call. The dirty words are cleared last, which leaves word()
  // reporting what the test's own calls mark.
  void make(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    clearDirty();
  }
  void clearDirty() { memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  uint32_t word(int w) const { return gc->state.pendingDirty.words[w]; }
  // Pretends vertices are waiting without drawing any: a command that flushes moves beginEndState
  // back to kGLOutsideBeginEnd, one that returns early leaves it pending.
  void holdGeometry() { gc->beginEndState = kGLListGeometryPending; }
  // Takes the answer before resetting the state, so the next call starts outside begin/end whether
  // or not the last one flushed.
  bool flushed() {
    const bool f = gc->beginEndState == kGLOutsideBeginEnd;
    gc->beginEndState = kGLOutsideBeginEnd;
    return f;
  }
  GLStencilState& stencil() { return gc->state.stencil; }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
};

TEST_F(FragmentTest, StencilFunctionReachesBothSeparateFacesAndTheActiveTwoSidedFace) {
  make();
  auto func = proc<void (*)(GLenum, GLint, GLuint)>("glStencilFunc");
  auto funcATI = proc<void (*)(GLenum, GLenum, GLint, GLuint)>("glStencilFuncSeparateATI");
  auto funcSep = proc<void (*)(GLenum, GLenum, GLint, GLuint)>("glStencilFuncSeparate");
  // The reference is clamped before it is stored: -5 becomes 0 in the three faces checked below.
  func(GL_LESS, -5, 0xFF);
  for (const GLStencilFace& f : {stencil().stencilSeparate[0], stencil().stencilSeparate[1],
                                 stencil().stencilExtTwoSide[0]}) {
    EXPECT_EQ(f.func, uint32_t(GL_LESS));
    EXPECT_EQ(f.ref, 0);
    EXPECT_EQ(f.valueMask, 0xFFu);
  }
  // Two-sided face 0 is the active one at the start, so face 1 keeps its default.
  EXPECT_EQ(stencil().stencilExtTwoSide[1].func, uint32_t(GL_ALWAYS));
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyStencilFuncFront | kGLDirtyStencilFuncBack);

  clearDirty();
  // Reference 0 equals the clamped value already stored, so nothing changes and nothing is marked.
  func(GL_LESS, 0, 0xFF);
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  funcATI(GL_LESS, GL_LESS, 0, 0xFF);  // marks whatever it stores
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyStencilFuncFront | kGLDirtyStencilFuncBack);

  holdGeometry();
  // GL_KEEP is a stencil operation, not a comparison. The function is checked ahead of the flush,
  // so the geometry stays pending.
  func(GL_KEEP, 0, 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_FALSE(flushed());
  holdGeometry();
  funcSep(GL_NONE, GL_EQUAL, 1, 1);  // the face is checked after the flush
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(flushed());
  // A separate call for the back face leaves the front face and the two-sided pair as they were.
  funcSep(GL_BACK, GL_EQUAL, 3, 7);
  EXPECT_EQ(stencil().stencilSeparate[1].ref, 3);
  EXPECT_EQ(stencil().stencilSeparate[0].func, uint32_t(GL_LESS));
  EXPECT_EQ(stencil().stencilExtTwoSide[1].func, uint32_t(GL_ALWAYS));
}

TEST_F(FragmentTest, StencilOperationsFollowTheActiveFace) {
  make();
  auto op = proc<void (*)(GLenum, GLenum, GLenum)>("glStencilOp");
  auto opSep = proc<void (*)(GLenum, GLenum, GLenum, GLenum)>("glStencilOpSeparate");
  auto activeFace = proc<void (*)(GLenum)>("glActiveStencilFaceEXT");
  // Moves the two-sided target to index 1. glStencilOp still writes both separate faces, so the
  // active face decides just which stencilExtTwoSide entry follows.
  activeFace(GL_BACK);
  op(GL_KEEP, GL_INCR, GL_INCR);
  EXPECT_EQ(stencil().stencilSeparate[0].depthFailOp, uint32_t(GL_INCR));
  EXPECT_EQ(stencil().stencilSeparate[1].depthPassOp, uint32_t(GL_INCR));
  EXPECT_EQ(stencil().stencilExtTwoSide[1].depthFailOp, uint32_t(GL_INCR));
  EXPECT_EQ(stencil().stencilExtTwoSide[0].depthFailOp, uint32_t(GL_KEEP));
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyStencilOpFront | kGLDirtyStencilOpBack);

  // GL_NEVER is a comparison, not an operation; one bad argument in the last position is enough to
  // refuse the call.
  op(GL_KEEP, GL_KEEP, GL_NEVER);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // The active face has to be a single face, so the combined enum is refused here.
  activeFace(GL_FRONT_AND_BACK);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  holdGeometry();
  // As with glStencilFuncSeparate, a bad face is noticed after the flush, so the error comes with
  // flushed geometry.
  opSep(GL_NONE, GL_KEEP, GL_KEEP, GL_KEEP);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(flushed());
  opSep(GL_FRONT, GL_ZERO, GL_INVERT, GL_DECR_WRAP);
  EXPECT_EQ(stencil().stencilSeparate[0].depthPassOp, uint32_t(GL_DECR_WRAP));
  EXPECT_EQ(stencil().stencilSeparate[1].failOp, uint32_t(GL_KEEP));
}

TEST_F(FragmentTest, BlendFactorsAndEquations) {
  make();
  auto blendFunc = proc<void (*)(GLenum, GLenum)>("glBlendFunc");
  auto blendFuncSep = proc<void (*)(GLenum, GLenum, GLenum, GLenum)>("glBlendFuncSeparate");
  auto blendEq = proc<void (*)(GLenum)>("glBlendEquation");
  auto blendColor = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glBlendColor");
  const GLColorBufferState& c = gc->state.colorBuffer;

  // GL_SRC_ALPHA_SATURATE is accepted as a source factor, and the two-argument call copies it to
  // the alpha source too. As a destination it is refused below, and the stored pair survives that
  // refusal.
  blendFunc(GL_SRC_ALPHA_SATURATE, GL_ZERO);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(c.blendSrcAlpha, uint32_t(GL_SRC_ALPHA_SATURATE));
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyBlendFunc);
  blendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  clearDirty();
  holdGeometry();
  blendFunc(GL_SRC_ALPHA_SATURATE, GL_ZERO);  // unchanged: no flush
  EXPECT_FALSE(flushed());
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  // Mixes a dual-source factor with a constant one, and gives alpha a different pair from RGB.
  blendFuncSep(GL_ONE_MINUS_SRC1_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
  EXPECT_EQ(c.blendSrcRGB, uint32_t(GL_ONE_MINUS_SRC1_ALPHA));
  EXPECT_EQ(c.blendDstRGB, uint32_t(GL_CONSTANT_ALPHA));
  blendFuncSep(GL_ONE, GL_ONE, GL_ONE, 0x1234);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  blendEq(GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(c.blendEquationAlpha, uint32_t(GL_FUNC_REVERSE_SUBTRACT));
  // Masked, because glBlendFuncSeparate has marked its own bit in this word since the last
  // clearDirty().
  EXPECT_EQ(word(kGLDirtyFragment) & kGLDirtyBlendEquation, kGLDirtyBlendEquation);
  // GL_LOGIC_OP is an equation only where GL_EXT_blend_logic_op is offered.
  auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
  const char* ext = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
  // The trailing space in the search keeps a longer extension name with the same beginning from
  // matching.
  const bool logicOpBlend = ext && strstr(ext, "GL_EXT_blend_logic_op ");
  blendEq(GL_LOGIC_OP);
  EXPECT_EQ(getError(), logicOpBlend ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));

  blendColor(2.0f, -1.0f, 0.5f, 0.25f);  // not clamped
  EXPECT_EQ(c.blendColor[0], 2.0f);
  EXPECT_EQ(c.blendColor[1], -1.0f);

  // Blending does not apply to a colour-index drawable: nothing, not even an error.
  gc->config.rgbMode = 0;
  blendFunc(0x1234, 0x5678);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // Still the factor from the accepted glBlendFuncSeparate call, since the refused one stored
  // nothing.
  EXPECT_EQ(c.blendSrcRGB, uint32_t(GL_ONE_MINUS_SRC1_ALPHA));
  gc->config.rgbMode = 1;

  // From here c refers to the first context's state, so the ES 2 check reads through gc.
  make(qmtest::EglApi::ES2);
  proc<void (*)(GLenum)>("glBlendEquation")(GL_LOGIC_OP);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  proc<void (*)(GLenum)>("glBlendEquation")(GL_MAX);
  EXPECT_EQ(gc->state.colorBuffer.blendEquationRGB, uint32_t(GL_MAX));
}

TEST_F(FragmentTest, AlphaDepthLogicOpAndSampleCoverage) {
  make();
  const GLColorBufferState& c = gc->state.colorBuffer;
  // The reference is stored unclamped, even though 2.0 lies above any normalized alpha.
  proc<void (*)(GLenum, GLfloat)>("glAlphaFunc")(GL_GREATER, 2.0f);
  EXPECT_EQ(c.alphaFunc, uint32_t(GL_GREATER));
  EXPECT_EQ(c.alphaRef, 2.0f);
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyAlphaFunc);
  // The comparison enums run from GL_NEVER, 0x0200, to GL_ALWAYS, 0x0207; GL_LESS + 8 is 0x0209,
  // just past them.
  proc<void (*)(GLenum, GLfloat)>("glAlphaFunc")(GL_LESS + 8, 0.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  auto depthFunc = proc<void (*)(GLenum)>("glDepthFunc");
  clearDirty();
  depthFunc(GL_LESS);  // the default
  EXPECT_EQ(word(kGLDirtyFragment), 0u);
  depthFunc(GL_GEQUAL);
  EXPECT_EQ(gc->state.depth.depthFunc, uint32_t(GL_GEQUAL));
  EXPECT_EQ(word(kGLDirtyFragment), kGLDirtyDepthFunc);

  auto logicOp = proc<void (*)(GLenum)>("glLogicOp");
  logicOp(GL_XOR);
  EXPECT_EQ(c.logicOpMode, uint32_t(GL_XOR));
  // GL_SET, 0x150F, is the last logic operation, so the next value is the first one refused.
  logicOp(GL_SET + 1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  auto coverage = proc<void (*)(GLfloat, GLboolean)>("glSampleCoverage");
  // Unlike the alpha reference, the coverage value is clamped: 1.5 is stored as 1. Its dirty bit
  // lives in the transform word, not the fragment word.
  coverage(1.5f, GL_TRUE);
  EXPECT_EQ(gc->state.multisample.sampleCoverageValue, 1.0f);
  EXPECT_EQ(gc->state.multisample.sampleCoverageInvert, 1);
  EXPECT_EQ(word(kGLDirtyTransform), kGLDirtySampleCoverage);

  make(qmtest::EglApi::ES1);
  // Fixed-point arguments are 16.16: 0x8000 / 65536 is 0.5, and 0x4000 below gives 0.25.
  proc<void (*)(GLenum, GLfixed)>("glAlphaFuncx")(GL_EQUAL, 0x8000);
  EXPECT_EQ(gc->state.colorBuffer.alphaRef, 0.5f);
  proc<void (*)(GLfixed, GLboolean)>("glSampleCoveragex")(0x4000, GL_FALSE);
  EXPECT_EQ(gc->state.multisample.sampleCoverageValue, 0.25f);
}

TEST_F(FragmentTest, HintsCheckTheModeFirstAndLegacyTargetsInDesktopContexts) {
  make();
  auto hint = proc<void (*)(GLenum, GLenum)>("glHint");
  const uint32_t* h = gc->state.hints.hints;
  holdGeometry();
  hint(GL_FOG_HINT, GL_NICEST);
  EXPECT_FALSE(flushed());  // glHint never flushes
  EXPECT_EQ(h[4], uint32_t(GL_NICEST));
  EXPECT_EQ(word(kGLDirtyTransform), kGLDirtyHints);
  hint(0x1234, 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // With a valid mode, the unknown target alone is what raises the error.
  hint(0x1234, GL_FASTEST);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  hint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_FASTEST);
  EXPECT_EQ(h[7], uint32_t(GL_FASTEST));

  // Turning on forward compatibility mid-test makes the fog hint an invalid operation, rather than
  // an unknown enum, and its stored value stays GL_NICEST. The line smoothing hint is still
  // accepted.
  gc->version.forwardCompatible = 1;
  hint(GL_FOG_HINT, GL_FASTEST);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(h[4], uint32_t(GL_NICEST));
  hint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(h[2], uint32_t(GL_NICEST));

  // GL ES 2 has mipmap generation's hint, not the fixed-function ones.
  make(qmtest::EglApi::ES2);
  proc<void (*)(GLenum, GLenum)>("glHint")(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // The refused target leaves its slot at the default; h still points into the desktop context, so
  // this reads through gc.
  EXPECT_EQ(gc->state.hints.hints[0], uint32_t(GL_DONT_CARE));
  proc<void (*)(GLenum, GLenum)>("glHint")(GL_GENERATE_MIPMAP_HINT, GL_FASTEST);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->state.hints.hints[5], uint32_t(GL_FASTEST));
}

}  // namespace
