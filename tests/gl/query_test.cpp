// The state queries through the real loader: conversions at the extremes,
// the computed rows, the legacy check, the indexed getters, glGetError and
// the small queries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../support/egl_support.h"
#include "api/glapi.h"
#include "driver/device.h"
#include "gl/context.h"
#include "gl/error.h"
#include "driver/gl_drawable.h"
#include "gl/query.h"

namespace {

// The limits to which out-of-range float state must saturate when it is read through a 32-bit
// getter.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Tests call bind() first: the entry points below are null until then. They then reach state both
// through GL commands and by writing gc directly, the latter for values a command would refuse or
// alter.
class QueryTest : public qmtest::EglTest {
 protected:
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    getBooleanv = proc<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
    getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
    getInteger64v = proc<void (*)(GLenum, GLint64*)>("glGetInteger64v");
    getFloatv = proc<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    // Discards any error left from making the context current, so the later checks see only what
    // the test itself raised.
    getError();
  }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
  void (*getBooleanv)(GLenum, GLboolean*) = nullptr;
  void (*getIntegerv)(GLenum, GLint*) = nullptr;
  void (*getInteger64v)(GLenum, GLint64*) = nullptr;
  void (*getFloatv)(GLenum, GLfloat*) = nullptr;
};

// Halves round away from zero: 2.5 reads as 3 and -2.5 as -3, where truncation or rounding to even
// would give 2 and -2.
TEST_F(QueryTest, FloatStateRoundsAndSaturatesAsIntegers) {
  bind();
  proc<void (*)(GLfloat)>("glLineWidth")(2.5f);
  proc<void (*)(GLfloat, GLfloat)>("glPolygonOffset")(-2.5f, 0.0f);
  GLint v = 0;
  getIntegerv(GL_LINE_WIDTH, &v);
  EXPECT_EQ(v, 3);
  getIntegerv(GL_POLYGON_OFFSET_FACTOR, &v);
  EXPECT_EQ(v, -3);

  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  struct Case {
    float start;
    int32_t asInt;
    int64_t asInt64;
  };
  // 3e9 lies above 2147483647, so the 32-bit answer saturates while the 64-bit one is exact; 3e9
  // is itself exactly representable as a float. 1e30 exceeds both ranges and saturates in both
  // getters.
  for (const Case c : {Case{3e9f, kIntMax, 3000000000LL}, Case{-3e9f, kIntMin, -3000000000LL},
                       Case{1e30f, kIntMax, std::numeric_limits<int64_t>::max()},
                       Case{-1.5f, -2, -2}}) {
    // The fog start serves as a carrier for arbitrary floats because glFogf puts no range on it,
    // unlike the density, where negative values are an error.
    fogf(GL_FOG_START, c.start);
    GLint64 l = 0;
    getIntegerv(GL_FOG_START, &v);
    getInteger64v(GL_FOG_START, &l);
    EXPECT_EQ(v, c.asInt) << c.start;
    EXPECT_EQ(l, c.asInt64) << c.start;
  }

  // A NaN is TRUE as a boolean and 0 as an integer.
  gc->state.fog.density = std::numeric_limits<float>::quiet_NaN();
  GLboolean b = GL_FALSE;
  getBooleanv(GL_FOG_DENSITY, &b);
  EXPECT_EQ(b, GL_TRUE);
  // v still holds -2 from the last fog case, so reading 0 proves that the getter wrote it.
  getIntegerv(GL_FOG_DENSITY, &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Integer state must reach the integer getters without a detour through float, and float state
// must keep its exact bits in the float getter.
TEST_F(QueryTest, HeldKindIsAnsweredExactlyAndNamesPastTheTableAreUnknown) {
  bind();
  // kIntMax exposes a float conversion, since the nearest float is 2147483648. The box is copied
  // straight into the state because glViewport refuses a negative width such as kIntMin.
  const int32_t box[4] = {-5, kIntMax, kIntMin, 7};
  std::memcpy(gc->state.viewport.viewport, box, sizeof box);
  GLint iv[5] = {0, 0, 0, 0, -9};
  getIntegerv(GL_VIEWPORT, iv);
  EXPECT_EQ(0, std::memcmp(iv, box, sizeof box));
  EXPECT_EQ(iv[4], -9) << "more values than the viewport holds";
  GLint64 lv[4] = {};
  getInteger64v(GL_VIEWPORT, lv);
  EXPECT_EQ(lv[1], kIntMax);
  // The negative limit shows sign extension: a zero-extended copy would read as 2147483648.
  EXPECT_EQ(lv[2], kIntMin);
  getIntegerv(GL_VIEWPORT, nullptr);  // writes nothing, as any getter does
  // Negative zero is written directly, as glLineWidth refuses widths that are not positive. It
  // compares equal to 0.0f, so the sign has to be tested with signbit.
  gc->state.line.lineWidth = -0.0f;
  GLfloat f[2] = {1.0f, -9.0f};
  getFloatv(GL_LINE_WIDTH, f);
  EXPECT_TRUE(std::signbit(f[0]) && f[0] == 0.0f);
  EXPECT_EQ(f[1], -9.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // Just before the first name of the table, just past the last, and a
  // table name with a high bit set.
  for (GLenum pname : {0x0AFFu, 0x9127u, 0x10BA2u}) {
    iv[0] = -9;
    // The low 16 bits of 0x10BA2 are GL_VIEWPORT's 0x0BA2, so a lookup that ignored the upper bits
    // would answer with the viewport instead of refusing.
    getIntegerv(pname, iv);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM)) << std::hex << pname;
    EXPECT_EQ(iv[0], -9);
  }
}

// Colours are scaled to the integer range rather than rounded as plain numbers, so 1.0 becomes the
// largest integer and not 1.
TEST_F(QueryTest, NormalisedColoursSpanTheIntegerRange) {
  bind();
  const float color[4] = {1.0f, 0.5f, -1.0f, 0.0f};
  std::memcpy(gc->state.current.color, color, sizeof color);
  GLint iv[4] = {};
  getIntegerv(GL_CURRENT_COLOR, iv);
  EXPECT_EQ(iv[0], kIntMax);
  // 0.5 * 2147483647 is 1073741823.5, which rounds up to 1073741824. The scale is symmetric, so
  // -1.0 gives -2147483647 and not kIntMin.
  EXPECT_EQ(iv[1], 1073741824);
  EXPECT_EQ(iv[2], -2147483647);
  EXPECT_EQ(iv[3], 0);
  GLint64 lv[4] = {};
  getInteger64v(GL_CURRENT_COLOR, lv);
  EXPECT_EQ(lv[0], std::numeric_limits<int64_t>::max());
  // Unlike the 32-bit case, -1.0 reaches the minimum itself. A double cannot hold 2^63 - 1 and
  // rounds it to 2^63, whose negative is exactly the 64-bit minimum.
  EXPECT_EQ(lv[2], std::numeric_limits<int64_t>::min());
  GLdouble dv[4] = {};
  proc<void (*)(GLenum, GLdouble*)>("glGetDoublev")(GL_CURRENT_COLOR, dv);
  EXPECT_EQ(dv[1], 0.5);

  // The one 64-bit constant: -1 as an int, 2^32 as a float.
  GLint v = 0;
  GLfloat f = 0;
  GLint64 l = 0;
  getIntegerv(GL_MAX_ELEMENT_INDEX, &v);
  getFloatv(GL_MAX_ELEMENT_INDEX, &f);
  getInteger64v(GL_MAX_ELEMENT_INDEX, &l);
  // The 32-bit answer keeps the low bits of 4294967295 instead of saturating to kIntMax as float
  // state does. The float answer is rounded up because a float has 24 bits of precision.
  EXPECT_EQ(v, -1);
  EXPECT_EQ(f, 4294967296.0f);
  EXPECT_EQ(l, 4294967295LL);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Clamping happens when the colour is read, not when it is set: one stored fog colour is queried
// under three clamp settings, and the unclamped setting still returns 2.0 and -1.0.
TEST_F(QueryTest, ColourRowsFollowTheEffectiveFragmentClamp) {
  bind();
  const GLfloat color[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  proc<void (*)(GLenum, const GLfloat*)>("glFogfv")(GL_FOG_COLOR, color);
  gc->state.colorBuffer.alphaRef = 1.5f;
  struct Case {
    uint32_t setting;
    bool clamped;
  };
  // GL_FIXED_ONLY clamps for the fixed-point window buffers.
  for (const Case c : {Case{GL_TRUE, true}, Case{GL_FALSE, false}, Case{GL_FIXED_ONLY, true}}) {
    gc->state.colorBuffer.clampFragmentColor = c.setting;
    GLfloat f[4] = {};
    getFloatv(GL_FOG_COLOR, f);
    if (c.clamped) {
      EXPECT_EQ(f[0], 1.0f);
      EXPECT_EQ(f[1], 0.0f);
    } else {
      EXPECT_EQ(f[0], 2.0f);
      EXPECT_EQ(f[1], -1.0f);
    }
    EXPECT_EQ(f[2], 0.5f);
    // This query writes one value, so only f[0] is replaced. Its stored reference of 1.5 becomes
    // 1.0 whenever the fog colour above is clamped too.
    getFloatv(GL_ALPHA_TEST_REF, f);
    EXPECT_EQ(f[0], c.clamped ? 1.0f : 1.5f);
  }
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Each refusal is paired with a sentinel that must survive it. The kinds covered are legacy names
// in a forward-compatible context, unknown names, and queries between glBegin and glEnd.
TEST_F(QueryTest, RefusalsWriteNothing) {
  bind(qmtest::EglApi::Core32);
  // A forward-compatible context refuses the legacy names of each getter.
  gc->version.forwardCompatible = 1;
  const GLfloat sentinel = -7.0f;
  GLfloat f[4] = {sentinel, sentinel, sentinel, sentinel};
  getFloatv(GL_CURRENT_COLOR, f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(f[0], sentinel);
  GLint iv[4] = {-7, -7, -7, -7};
  getIntegerv(GL_CURRENT_COLOR, iv);  // not a legacy name of glGetIntegerv
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // The initial current colour has red 1.0, which the normalised conversion turns into kIntMax.
  // The same name was refused by the float getter a few lines earlier, so the legacy lists differ
  // per getter.
  EXPECT_EQ(iv[0], kIntMax);
  iv[0] = -7;
  getIntegerv(GL_RED_BITS, iv);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(iv[0], -7);
  // 7 is neither GL_TRUE nor GL_FALSE, so any write by the getter would show.
  GLboolean b = 7;
  getBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(b, 7);
  // With the flag cleared, the refusals that follow can no longer come from the legacy check.
  gc->version.forwardCompatible = 0;

  // Unknown names; queries inside glBegin/glEnd.
  getIntegerv(0x1234, iv);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(iv[0], -7);
  // The state is set directly, without glBegin, so nothing but the inside check of the getters is
  // exercised. The recorded error is then read from the context, because glGetError is refused
  // here as well.
  gc->beginEndState = kGLInsideBeginEnd;
  getIntegerv(GL_VIEWPORT, iv);
  proc<void (*)(GLenum, GLdouble*)>("glGetDoublev")(GL_VIEWPORT, nullptr);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(iv[0], -7);
  // glGetError itself refuses there: no error answered, the refusal stays.
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  gc->beginEndState = kGLOutsideBeginEnd;
  // Once outside again, the first call hands over the recorded error and clears it, and the second
  // finds none.
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// With reporting switched off, the getter must answer GL_NO_ERROR and still reset the recorded
// error; with it on, the error is returned once and then cleared.
TEST_F(QueryTest, ErrorReportingSwitchClearAnswersNoErrorAndResets) {
  bind();
  // A null destination does not suppress the error for an unknown name, which makes this a simple
  // way to leave one pending.
  getIntegerv(0x1234, nullptr);
  ASSERT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  // This program's own copy of the getter and of its switch, run on the
  // module's current context through libglapi's context getter.
  const GlapiGetContextFn savedGetter = _glapi_get_context;
  // The getter and the switch are globals of the test program. Both are put back at the end, or
  // later tests in the same process would run with the changed values.
  const uint8_t savedSwitch = __glOptReportErrors;
  __glapiSetContextGetter(reinterpret_cast<GlapiGetContextFn>(qmtest::eglDisplay().getContext));
  ASSERT_NE(_glapi_get_context, nullptr);
  __glOptReportErrors = 0;
  EXPECT_EQ(__glim_GetError(), uint32_t(GL_NO_ERROR));
  // The clear is checked in the context, since the GL_NO_ERROR answered above would look the same
  // if the error were still pending.
  EXPECT_EQ(gc->errorCode, 0u);
  EXPECT_EQ(__glim_GetError(), uint32_t(GL_NO_ERROR));
  __glOptReportErrors = 1;
  gc->errorCode = GL_INVALID_VALUE;
  EXPECT_EQ(__glim_GetError(), uint32_t(GL_INVALID_VALUE));
  EXPECT_EQ(gc->errorCode, 0u);
  __glOptReportErrors = savedSwitch;
  __glapiSetContextGetter(savedGetter);
}

TEST_F(QueryTest, MatricesStacksAndStencilFaces) {
  bind();
  GLfloat m[16];
  // Sixteen distinct values make any misplaced element visible. For example, out[1] must be 2,
  // while the transposed tr[1] must be m[4], which is 5.
  for (int k = 0; k < 16; ++k) m[k] = static_cast<GLfloat>(k + 1);
  proc<void (*)(const GLfloat*)>("glLoadMatrixf")(m);
  GLfloat out[16] = {}, tr[16] = {};
  getFloatv(GL_MODELVIEW_MATRIX, out);
  getFloatv(GL_TRANSPOSE_MODELVIEW_MATRIX, tr);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(out[i * 4 + j], m[i * 4 + j]);
      EXPECT_EQ(tr[i * 4 + j], m[j * 4 + i]);
    }
  proc<void (*)()>("glPushMatrix")();
  GLint depth = 0;
  getIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  // The stack starts with one matrix, so a single push gives 2. The generic depth name agrees
  // because the matrix mode is still the initial GL_MODELVIEW.
  EXPECT_EQ(depth, 2);
  getIntegerv(GL_CURRENT_MATRIX_STACK_DEPTH_ARB, &depth);
  EXPECT_EQ(depth, 2);

  // Texture-matrix rows refuse an active unit without a stack.
  gc->activeTextureUnit = 9;
  depth = -7;
  getIntegerv(GL_TEXTURE_STACK_DEPTH, &depth);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(depth, -7);
  getFloatv(GL_TRANSPOSE_TEXTURE_MATRIX, out);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // Returns to a unit that has a matrix stack before the stencil checks go on.
  gc->activeTextureUnit = 0;

  // The stencil rows answer the active face from the refreshed effective words.
  GLStencilState& st = gc->state.stencil;
  // The back face gets a different function in each of the two stencil sets, so the answer shows
  // which set was used: GL_NEVER from the separate one, GL_GEQUAL from the two-sided one. The
  // front face keeps its initial GL_ALWAYS.
  st.stencilSeparate[1].func = GL_NEVER;
  st.stencilExtTwoSide[1].func = GL_GEQUAL;
  GLint v = 0;
  getIntegerv(GL_STENCIL_FUNC, &v);
  EXPECT_EQ(v, GL_ALWAYS);
  // Selecting the back face alone switches the answer to the separate set; the two-sided set has
  // no effect until its enables are on.
  st.activeStencilFace = GL_BACK;
  getIntegerv(GL_STENCIL_FUNC, &v);
  EXPECT_EQ(v, GL_NEVER);
  // With stencil testing and its two-sided variant both enabled, the active-face query and the
  // explicit back-face query take the two-sided value.
  gc->state.enables.stencilTest = 1;
  gc->state.enables.stencilTestTwoSide = 1;
  getIntegerv(GL_STENCIL_FUNC, &v);
  EXPECT_EQ(v, GL_GEQUAL);
  getIntegerv(GL_STENCIL_BACK_FUNC, &v);
  EXPECT_EQ(v, GL_GEQUAL);
  // Each range of stencil names refreshes, its last name included.
  st.stencilExtTwoSide[1].ref = 5;
  st.stencilExtTwoSide[1].writeMask = 0x3C;
  st.stencilExtTwoSide[0].writeMask = 0x0F;
  getIntegerv(GL_STENCIL_BACK_REF, &v);
  EXPECT_EQ(v, 5);
  st.stencilExtTwoSide[1].ref = 6;
  getIntegerv(GL_STENCIL_BACK_WRITEMASK, &v);
  EXPECT_EQ(v, 0x3C);
  // The earlier queries may already have refreshed the effective value from 0x0F. Changing the
  // mask to 0x0E after them means the next query must do a refresh of its own to answer correctly.
  st.stencilExtTwoSide[0].writeMask = 0x0E;
  getIntegerv(GL_STENCIL_WRITEMASK, &v);
  EXPECT_EQ(v, 0x0E);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Covers per-buffer enables and masks, the sample mask and the uniform-buffer ranges. The error
// depends on the name: a blend index past the limit gives GL_INVALID_ENUM, while the sample mask
// and buffer ranges give GL_INVALID_VALUE.
TEST_F(QueryTest, IndexedGetters) {
  bind();
  auto getBooleani = proc<void (*)(GLenum, GLuint, GLboolean*)>("glGetBooleani_v");
  auto getIntegeri = proc<void (*)(GLenum, GLuint, GLint*)>("glGetIntegeri_v");
  auto getInteger64i = proc<void (*)(GLenum, GLuint, GLint64*)>("glGetInteger64i_v");
  // Valid draw-buffer indices end one below this limit, so the value itself serves as the first
  // index to be refused.
  const GLuint drawBuffers = static_cast<GLuint>(gc->limits.maxDrawBuffers);

  gc->state.enables.blend[1] = 1;
  GLboolean b[4] = {};
  getBooleani(GL_BLEND, 1, b);
  EXPECT_EQ(b[0], GL_TRUE);
  GLint iv[4] = {-7, -7, -7, -7};
  getIntegeri(GL_BLEND, 0, iv);
  // Buffer 0 must still read as disabled although buffer 1 was enabled, which shows that the index
  // is honoured.
  EXPECT_EQ(iv[0], 0);
  const uint8_t mask[4] = {1, 0, 1, 0};
  std::memcpy(gc->state.colorBuffer.colorMasks[2], mask, 4);
  getIntegeri(GL_COLOR_WRITEMASK, 2, iv);
  EXPECT_EQ(iv[0], 1);
  EXPECT_EQ(iv[1], 0);
  EXPECT_EQ(iv[2], 1);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  b[0] = 7;
  getBooleani(GL_BLEND, drawBuffers, b);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(b[0], 7);

  gc->state.multisample.sampleMaskValue = 0xFFFFFFFFu;
  GLint64 l = 0;
  getInteger64i(GL_SAMPLE_MASK_VALUE, 0, &l);
  EXPECT_EQ(l, 4294967295LL);  // zero-extended
  getIntegeri(GL_SAMPLE_MASK_VALUE, 0, iv);
  // The same 32 set bits read as -1 through the signed 32-bit getter: the mask is passed on as
  // bits and not saturated.
  EXPECT_EQ(iv[0], -1);
  iv[0] = -7;
  // The sample mask has a single word here, so index 1 is already out of range.
  getIntegeri(GL_SAMPLE_MASK_VALUE, 1, iv);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(iv[0], -7);

  // Uniform-buffer ranges: a whole-buffer binding answers the buffer's size.
  GLBufferObject buffer{};
  buffer.size = 4096;
  // The size of -1 marks a whole-buffer binding. Its size query answers the full 4096 and does not
  // subtract the start offset of 256.
  gc->objects.bufferIndexed[7][3] = GLIndexedBufferBinding{7, &buffer, 256, -1};
  // A binding with an explicit size answers that size, 64, whatever the buffer's own size is.
  gc->objects.bufferIndexed[7][4] = GLIndexedBufferBinding{8, &buffer, 16, 64};
  struct Case {
    GLenum target;
    GLuint index;
    GLint64 want;
  };
  for (const Case c : {Case{GL_UNIFORM_BUFFER_BINDING, 3, 7}, Case{GL_UNIFORM_BUFFER_START, 3, 256},
                       Case{GL_UNIFORM_BUFFER_SIZE, 3, 4096}, Case{GL_UNIFORM_BUFFER_SIZE, 4, 64},
                       Case{GL_UNIFORM_BUFFER_START, 5, 0}}) {
    getInteger64i(c.target, c.index, &l);
    EXPECT_EQ(l, c.want) << std::hex << c.target << " " << c.index;
  }
  getInteger64i(GL_UNIFORM_BUFFER_SIZE, 36, &l);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // Not indexed for the boolean getter, and not a plain name either.
  getBooleani(GL_UNIFORM_BUFFER_START, 0, b);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // The bindings point at a buffer object on this function's stack, so they are emptied before it
  // goes out of scope.
  gc->objects.bufferIndexed[7][3] = GLIndexedBufferBinding{};
  gc->objects.bufferIndexed[7][4] = GLIndexedBufferBinding{};

  // Other names are not indexed state: refused, and nothing is written.
  proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport")(1, 2, 30, 40);
  iv[0] = -7;
  // GL_VIEWPORT is a valid name for glGetIntegerv, so this shows that the indexed getter does not
  // fall back to the plain one by ignoring the index.
  getIntegeri(GL_VIEWPORT, 5, iv);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(iv[0], -7);
}

TEST_F(QueryTest, PointersClipPlanesAndStipple) {
  bind();
  auto getPointerv = proc<void (*)(GLenum, void**)>("glGetPointerv");
  static const GLfloat vertices[12] = {};
  static const GLubyte colors[16] = {};
  proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(3, GL_FLOAT, 0, vertices);
  // Both the glTexCoordPointer call and the later texture-coordinate queries act on the
  // client-active unit. It is stored as the index 1 but reported as the enum GL_TEXTURE1.
  gc->vertexArrays.clientActiveTexture = 1;
  proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer")(2, GL_FLOAT, 8,
                                                                            vertices + 1);
  // GL_BGRA stands in the size argument, and the size query must return that enum and not the
  // component count 4.
  proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer")(GL_BGRA, GL_UNSIGNED_BYTE,
                                                                         0, colors);
  void* p = nullptr;
  getPointerv(GL_VERTEX_ARRAY_POINTER, &p);
  EXPECT_EQ(p, vertices);
  getPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &p);
  EXPECT_EQ(p, vertices + 1);
  GLint v = 0;
  getIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &v);
  EXPECT_EQ(v, 8);
  getIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &v);
  EXPECT_EQ(v, GL_TEXTURE1);
  getIntegerv(GL_COLOR_ARRAY_SIZE, &v);
  EXPECT_EQ(v, GL_BGRA);
  getIntegerv(GL_COLOR_ARRAY_TYPE, &v);
  EXPECT_EQ(v, GL_UNSIGNED_BYTE);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // The variable starts with a recognisable address. GL_VERTEX_ARRAY_SIZE is array state but not a
  // pointer, so the pointer getter must refuse it and leave this address in place.
  void* untouched = &v;
  getPointerv(GL_VERTEX_ARRAY_SIZE, &untouched);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(untouched, &v);

  const GLdouble eq[4] = {1.0, -2.0, 0.5, 4.0};
  // glClipPlane transforms the equation by the inverse modelview matrix. That matrix is still the
  // identity, so the four values come back unchanged.
  proc<void (*)(GLenum, const GLdouble*)>("glClipPlane")(GL_CLIP_PLANE1, eq);
  auto getClipPlane = proc<void (*)(GLenum, GLdouble*)>("glGetClipPlane");
  GLdouble got[4] = {};
  getClipPlane(GL_CLIP_PLANE1, got);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], eq[k]);
  got[0] = -7.0;
  // The two refused names sit directly on either side of the valid range: the first plane past the
  // limit and the one before plane 0.
  getClipPlane(GL_CLIP_PLANE0 + static_cast<GLenum>(gc->limits.maxClipPlanes), got);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  getClipPlane(GL_CLIP_PLANE0 - 1, got);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(got[0], -7.0);

  GLubyte pattern[128], back[128] = {};
  // 37 is odd, so the 128 bytes of the 32 by 32 bit pattern are all different modulo 256 and a
  // swapped row or byte cannot go unnoticed.
  for (int k = 0; k < 128; ++k) pattern[k] = static_cast<GLubyte>(k * 37 + 1);
  proc<void (*)(const GLubyte*)>("glPolygonStipple")(pattern);
  proc<void (*)(GLubyte*)>("glGetPolygonStipple")(back);
  EXPECT_EQ(std::memcmp(pattern, back, sizeof back), 0);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

TEST_F(QueryTest, FramebufferRowsAndTheWindowFlip) {
  bind();
  // The context is about to be pointed at objects on this function's stack, so the real ones are
  // kept and put back at the end.
  GLFramebufferObject* savedDraw = gc->drawFramebuffer;
  GLDrawable* savedDrawable = gc->drawDrawable;
  GLDrawable* savedRead = gc->readDrawable;

  // A y-inverted window drawable reports the raster position's y flipped.
  GLDrawable window{};
  window.height = 100;
  window.windowFlag = 1;
  gc->drawDrawable = &window;
  gc->state.raster.position[1] = 30.0f;
  GLfloat f[4] = {};
  getFloatv(GL_CURRENT_RASTER_POSITION, f);
  // The stored y of 30 is measured from the other edge of a window 100 high: 100 - 30 = 70.
  EXPECT_EQ(f[1], 70.0f);
  window.windowFlag = 0;
  getFloatv(GL_CURRENT_RASTER_POSITION, f);
  EXPECT_EQ(f[1], 30.0f);

  // A window read buffer is read as unsigned bytes in RGBA order.
  gc->readDrawable = &window;
  gc->state.colorBuffer.readBuffer = GL_BACK;
  GLint v[2] = {};
  getIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &v[0]);
  getIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &v[1]);
  EXPECT_EQ(v[0], GL_UNSIGNED_BYTE);
  EXPECT_EQ(v[1], GL_RGBA);
  gc->state.colorBuffer.readBuffer = GL_NONE;
  getIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &v[0]);
  // With no read buffer selected there is no format to report, so the query is an error and not a
  // default answer.
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));

  // A bound framebuffer object answers its own draw buffers and never
  // clamps an integer colour buffer, and the y is not flipped.
  GLFramebufferObject fbo{};
  fbo.name = 5;
  fbo.integerColor = 1;
  // The two attachments are deliberately not in index order, so a getter that derived the answer
  // from the draw-buffer index would fail.
  fbo.drawBuffers[0] = GL_COLOR_ATTACHMENT2;
  fbo.drawBuffers[1] = GL_COLOR_ATTACHMENT1;
  gc->drawFramebuffer = &fbo;
  // The flip flag is turned on again. The unflipped 30 that follows therefore comes from the bound
  // framebuffer object and not from the drawable.
  window.windowFlag = 1;
  getFloatv(GL_CURRENT_RASTER_POSITION, f);
  EXPECT_EQ(f[1], 30.0f);
  GLint buffers[3] = {};
  getIntegerv(GL_DRAW_BUFFER, &buffers[0]);
  getIntegerv(GL_DRAW_BUFFER1, &buffers[1]);
  getIntegerv(GL_DRAW_BUFFER0 + static_cast<GLenum>(gc->limits.maxDrawBuffers), &buffers[2]);
  EXPECT_EQ(buffers[0], GL_COLOR_ATTACHMENT2);
  EXPECT_EQ(buffers[1], GL_COLOR_ATTACHMENT1);
  // The name one past the draw-buffer limit answers GL_NONE without raising an error, as the final
  // glGetError check confirms.
  EXPECT_EQ(buffers[2], GL_NONE);
  GLboolean integer = GL_FALSE;
  getBooleanv(GL_RGBA_INTEGER_MODE_EXT, &integer);
  EXPECT_EQ(integer, GL_TRUE);
  getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, v);
  EXPECT_EQ(v[0], 5);
  const GLfloat color[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  proc<void (*)(GLenum, const GLfloat*)>("glFogfv")(GL_FOG_COLOR, color);
  // This setting clamps the fog colour for a fixed-point window. Here the framebuffer's integer
  // colour overrides it and 2.0 comes back intact.
  gc->state.colorBuffer.clampFragmentColor = GL_TRUE;
  getFloatv(GL_FOG_COLOR, f);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  gc->drawFramebuffer = savedDraw;
  gc->drawDrawable = savedDrawable;
  gc->readDrawable = savedRead;
}

// GLfixed has 16 fractional bits, so a float is scaled by 65536: 1.5 becomes 98304. Half a unit,
// 1/131072, truncates to 0, and 40000 would need more than 31 bits and saturates.
TEST_F(QueryTest, FixedPointFormsTruncateAndSaturate) {
  bind(qmtest::EglApi::ES1);
  auto getFixedv = proc<void (*)(GLenum, GLfixed*)>("glGetFixedv");
  auto fogf = proc<void (*)(GLenum, GLfloat)>("glFogf");
  ASSERT_NE(getFixedv, nullptr);
  struct Case {
    float value;
    GLfixed fixed;
  };
  for (const Case c : {Case{1.5f, 98304}, Case{-1.5f, -98304}, Case{1.0f / 131072.0f, 0},
                       Case{40000.0f, kIntMax}, Case{-40000.0f, kIntMin},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    fogf(GL_FOG_START, c.value);
    // A value outside the expected results, so a getter that wrote nothing would not pass the
    // cases expecting 0.
    GLfixed x = -7;
    getFixedv(GL_FOG_START, &x);
    EXPECT_EQ(x, c.fixed) << c.value;
  }

  // The plane queries follow the same conversion: -0.25 becomes -16384, 40000 saturates and 1.5 is
  // exact.
  const GLfloat eq[4] = {1.5f, -0.25f, 40000.0f, 0.0f};
  proc<void (*)(GLenum, const GLfloat*)>("glClipPlanef")(GL_CLIP_PLANE0, eq);
  GLfixed x[4] = {};
  proc<void (*)(GLenum, GLfixed*)>("glGetClipPlanex")(GL_CLIP_PLANE0, x);
  EXPECT_EQ(x[0], 98304);
  EXPECT_EQ(x[1], -16384);
  EXPECT_EQ(x[2], kIntMax);
  GLfloat f[4] = {};
  proc<void (*)(GLenum, GLfloat*)>("glGetClipPlanef")(GL_CLIP_PLANE0, f);
  EXPECT_EQ(f[1], -0.25f);

  proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef")(1.5f, -2.0f, 0.25f);
  GLfixed mantissa[16] = {};
  GLint exponent[16] = {};
  auto queryMatrix = proc<GLbitfield (*)(GLfixed*, GLint*)>("glQueryMatrixxOES");
  ASSERT_NE(queryMatrix, nullptr);
  // The returned bit field flags matrix components that are not valid numbers; 0 means that all
  // sixteen are usable.
  EXPECT_EQ(queryMatrix(mantissa, exponent), 0u);
  EXPECT_EQ(mantissa[0], 65536);
  EXPECT_EQ(mantissa[1], 0);
  // On an identity matrix the translation lands in elements 12 to 14 of the column-major array:
  // 1.5, -2 and 0.25 times 65536.
  EXPECT_EQ(mantissa[12], 98304);
  EXPECT_EQ(mantissa[13], -131072);
  EXPECT_EQ(mantissa[14], 16384);
  // With an exponent of -16 each mantissa reads as a plain integer times 2^-16, so 98304 gives
  // back 1.5.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(exponent[k], -16);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
