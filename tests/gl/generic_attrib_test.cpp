// Generic vertex attribute commands through the real loader: conversions and
// fills, the index check, attribute 0, the immediate vertex buffer between
// glBegin and glEnd, and when the current-value forms draw pending vertices.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/immediate.h"

namespace {

using F4 = void (*)(GLuint, GLfloat, GLfloat, GLfloat, GLfloat);

// Calls the attribute commands through the loader and reads their effect directly from the
// context: current values, the begin/end state and the immediate vertex buffer. start() has to run
// first, because the helpers dereference gc. Some tests put the context into a pending state by
// hand and set it back before they go on.
class GenericAttrib : public qmtest::EglTest {
 protected:
  void start(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
  }
  const float* attrib(uint32_t i) const { return gc->state.current.genericAttribs[i]; }
  // The raw bits of a component. Integer forms keep integers in the float slots, so reading them
  // as floats would give unrelated numbers.
  uint32_t word(uint32_t i, uint32_t k) const {
    uint32_t w;
    memcpy(&w, &attrib(i)[k], 4);
    return w;
  }
  // Writes the current value behind the commands' back, with no conversion, index check or flush.
  void setAttrib(uint32_t i, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    memcpy(gc->state.current.genericAttribs[i], v, sizeof v);
  }
  // Pretends that a batch is waiting without building one. needed holds the attributes the batch
  // consumes, perVertex those its vertices carry themselves. Callers return beginEndState to
  // kGLOutsideBeginEnd when a command has left the batch pending.
  void pending(uint32_t needed, uint32_t perVertex) {
    gc->beginEndState = kGLVerticesPending;
    gc->imm.immNeededStale = 0;
    gc->imm.immNeededMask = needed;
    gc->imm.immPrevPresentMask = perVertex;
  }
  // The words of vertex k of the batch under construction.
  const float* vertexWords(uint32_t k) const {
    // The stride counts floats, not bytes: with stride 11, vertex 2 begins 22 floats after the
    // start.
    return gc->imm.immVertexStart + size_t(k) * gc->imm.immStride;
  }
  GLenum error() { return proc<GLenum (*)()>("glGetError")(); }
  GLContext* gc = nullptr;
};

void expect4(const float* got, std::initializer_list<float> want) {
  int k = 0;
  for (float w : want) {
    // Infinities, zeros and values from 1e9 up are compared exactly; the rest may differ by
    // rounding. Exact comparison still takes -0 for +0, so tests about signs or NaN compare bytes
    // instead.
    if (std::isinf(w) || w == 0.0f || std::fabs(w) >= 1e9f)
      EXPECT_EQ(got[k], w) << "component " << k;
    else
      EXPECT_FLOAT_EQ(got[k], w) << "component " << k;
    ++k;
  }
}

TEST_F(GenericAttrib, FloatFormsConvertAndFill) {
  start();
  // The arrays hold the ends of each type's range, where clamping, rounding and sign handling
  // show. 16777217 is the first integer a float cannot hold.
  const GLbyte b[4] = {-128, 127, 0, 1};
  const GLshort s[4] = {-32768, 32767, 0, 0};
  const GLushort us[4] = {65535, 0, 1, 2};
  const GLint i[4] = {-2147483647 - 1, 2147483647, 16777217, 0};
  const GLuint ui[4] = {4294967295u, 0, 1, 2};
  const double d[4] = {1e300, -1e300, 0.5, 1e-50};
  // call receives the whole set of arrays so that one function type fits the table; a row uses at
  // most one of them.
  struct Case {
    const char* name;
    void (*call)(const GLbyte*, const GLshort*, const GLushort*, const GLint*, const GLuint*,
                 const double*);
    float want[4];
  };
#define P(type, name) proc<type>(name)
  const Case cases[] = {
      {"1f", [](auto, auto, auto, auto, auto, auto) {
         P(void (*)(GLuint, GLfloat), "glVertexAttrib1f")(3, 2.0f);
       }, {2, 0, 0, 1}},
      {"2s", [](auto, auto, auto, auto, auto, auto) {
         P(void (*)(GLuint, GLshort, GLshort), "glVertexAttrib2s")(3, -1, 7);
       }, {-1, 7, 0, 1}},
      {"3dv", [](auto, auto, auto, auto, auto, const double* d) {
         // 1e300 is beyond the float range and becomes infinity; w is not given and is filled with
         // 1.
         P(void (*)(GLuint, const GLdouble*), "glVertexAttrib3dv")(3, d);
       }, {INFINITY, -INFINITY, 0.5f, 1}},
      {"4Nbv", [](const GLbyte* b, auto, auto, auto, auto, auto) {
         // Signed values divide by the largest positive one without clamping: -128 / 127 is
         // -1.0078740, just below -1.
         P(void (*)(GLuint, const GLbyte*), "glVertexAttrib4Nbv")(3, b);
       }, {-1.0078740f, 1.0f, 0, 1.0f / 127.0f}},
      {"4Nsv", [](auto, const GLshort* s, auto, auto, auto, auto) {
         P(void (*)(GLuint, const GLshort*), "glVertexAttrib4Nsv")(3, s);
       }, {-1.0000305f, 1.0f, 0, 0}},
      {"4Nub", [](auto, auto, auto, auto, auto, auto) {
         // Unsigned bytes divide by 255, so 128 becomes 0.50196081.
         P(void (*)(GLuint, GLubyte, GLubyte, GLubyte, GLubyte), "glVertexAttrib4Nub")(3, 255, 128,
                                                                                     1, 0);
       }, {1.0f, 0.50196081f, 0.0039215689f, 0}},
      {"4Niv", [](auto, auto, auto, const GLint* i, auto, auto) {
         // 16777217 is rounded to the float 16777216 before it is scaled.
         P(void (*)(GLuint, const GLint*), "glVertexAttrib4Niv")(3, i);
       }, {-1.0f, 1.0f, 16777216.0f / 2147483647.0f, 0}},
      {"4Nusv", [](auto, auto, const GLushort* us, auto, auto, auto) {
         P(void (*)(GLuint, const GLushort*), "glVertexAttrib4Nusv")(3, us);
       }, {1.0f, 0, 1.0f / 65535.0f, 2.0f / 65535.0f}},
      {"4uiv", [](auto, auto, auto, auto, const GLuint* ui, auto) {
         // 4294967295 has no float of its own and rounds up to 4294967296.
         P(void (*)(GLuint, const GLuint*), "glVertexAttrib4uiv")(3, ui);
       }, {4294967296.0f, 0, 1, 2}},
      {"4iv", [](auto, auto, auto, const GLint* i, auto, auto) {
         P(void (*)(GLuint, const GLint*), "glVertexAttrib4iv")(3, i);
       }, {-2147483648.0f, 2147483648.0f, 16777216.0f, 0}},
      {"4bv", [](const GLbyte* b, auto, auto, auto, auto, auto) {
         P(void (*)(GLuint, const GLbyte*), "glVertexAttrib4bv")(3, b);
       }, {-128, 127, 0, 1}},
      {"4fvARB", [](auto, auto, auto, auto, auto, auto) {
         const float v[4] = {1, 2, 3, 4};
         P(void (*)(GLuint, const GLfloat*), "glVertexAttrib4fvARB")(3, v);
       }, {1, 2, 3, 4}},
  };
#undef P
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filling with 9 shows that components a short form leaves out are overwritten with 0, 0, 1
    // and do not keep old values.
    setAttrib(3, 9, 9, 9, 9);
    c.call(b, s, us, i, ui, d);
    expect4(attrib(3), {c.want[0], c.want[1], c.want[2], c.want[3]});
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GenericAttrib, IntegerFormsStoreTheIntegersWithWZero) {
  start();
  const GLbyte b[4] = {-1, 2, -3, 4};
  const GLubyte ub[4] = {255, 0, 1, 2};
  const GLuint ui[4] = {4294967295u, 1, 2, 3};
  proc<void (*)(GLuint, GLint)>("glVertexAttribI1i")(3, 7);
  EXPECT_EQ(word(3, 0), 7u);
  EXPECT_EQ(word(3, 1), 0u);
  // Integer forms fill the missing w with 0, where the float forms above fill it with 1.
  EXPECT_EQ(word(3, 3), 0u);
  proc<void (*)(GLuint, const GLbyte*)>("glVertexAttribI4bv")(3, b);
  // Signed bytes are sign-extended, so -1 sets 32 bits; the unsigned 255 below stays 255.
  EXPECT_EQ(word(3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(word(3, 2), uint32_t(-3));
  proc<void (*)(GLuint, const GLubyte*)>("glVertexAttribI4ubv")(3, ub);
  EXPECT_EQ(word(3, 0), 255u);
  proc<void (*)(GLuint, const GLuint*)>("glVertexAttribI4uivEXT")(4, ui);
  EXPECT_EQ(word(4, 0), 4294967295u);
  EXPECT_EQ(word(4, 3), 3u);
  proc<void (*)(GLuint, GLint, GLint, GLint)>("glVertexAttribI3i")(4, 1, 2, 3);
  EXPECT_EQ(word(4, 3), 0u);

  // Integer forms never draw pending vertices, whatever the batch holds.
  pending(0xFFFFFFFFu, 0xFFFFFFFFu);
  proc<void (*)(GLuint, GLint, GLint, GLint, GLint)>("glVertexAttribI4i")(2, 1, 2, 3, 4);
  EXPECT_EQ(gc->beginEndState, kGLVerticesPending);
  EXPECT_EQ(word(2, 3), 4u);
  // The batch was only pretended, so the state is put back by hand.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GenericAttrib, IndexAboveFifteenIsRefusedEverywhere) {
  start();
  auto f4 = proc<F4>("glVertexAttrib4f");
  auto i1 = proc<void (*)(GLuint, GLint)>("glVertexAttribI1i");
  const GLCurrentValues before = gc->state.current;
  // A valid index would draw this geometry first, as the pending-vertices test shows. Index 16 has
  // to be refused before that, leaving the state untouched.
  gc->beginEndState = kGLListGeometryPending;
  f4(16, 1, 2, 3, 4);
  EXPECT_EQ(gc->beginEndState, kGLListGeometryPending) << "no flush before the check";
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  i1(0xFFFFFFFFu, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  proc<void (*)(GLenum)>("glBegin")(GL_POINTS);
  f4(16, 1, 2, 3, 4);
  // A refused attribute must not enter the layout of the vertex being built.
  EXPECT_EQ(gc->imm.immBatchFormat, 0u);
  // The error is read after glEnd because glGetError is itself not allowed between glBegin and
  // glEnd.
  proc<void (*)()>("glEnd")();
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // A byte comparison of the current values: none of the three refused calls stored anything.
  EXPECT_EQ(memcmp(&before, &gc->state.current, sizeof before), 0);
}

TEST_F(GenericAttrib, AttributeZeroOutsideBeginEndIsTheVertexOnDesktopOnly) {
  start();
  proc<F4>("glVertexAttrib4f")(0, 1, 2, 3, 4);
  // On desktop attribute 0 stands for the vertex position, so outside glBegin its current value
  // keeps the initial 0, 0, 0, 1. The ES 2 test that follows stores it like the others.
  expect4(attrib(0), {0, 0, 0, 1});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GenericAttrib, ES2BodiesStoreCurrentValuesAttributeZeroIncluded) {
  start(qmtest::EglApi::ES2);
  EXPECT_EQ(gc->apiKind, kGLApiES2);
  proc<F4>("glVertexAttrib4f")(0, 1, 2, 3, 4);
  expect4(attrib(0), {1, 2, 3, 4});
  proc<void (*)(GLuint, GLfloat)>("glVertexAttrib1f")(5, 0.5f);
  expect4(attrib(5), {0.5f, 0, 0, 1});
  const GLint v[4] = {-1, 0, 1, 2};
  proc<void (*)(GLuint, const GLint*)>("glVertexAttribI4iv")(6, v);
  EXPECT_EQ(word(6, 0), 0xFFFFFFFFu);
  EXPECT_EQ(word(6, 3), 2u);
  proc<F4>("glVertexAttrib4f")(16, 1, 2, 3, 4);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// Between glBegin and glEnd a value is part of the vertex being built.
TEST_F(GenericAttrib, InsideBeginEndTheValueGoesIntoTheVertexRecord) {
  start();
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  auto f4 = proc<F4>("glVertexAttrib4f");
  auto v3 = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  const GLImmediateState& im = gc->imm;

  begin(GL_POINTS);
  f4(2, 1, 2, 3, 4);
  f4(0, 5, 6, 7, 8);  // generic attribute 0, no vertex
  // Attribute 0 was given, yet no vertex has been completed; only glVertex3f does that here.
  EXPECT_EQ(im.immSlots[kGLAttribPosition].count, 0u);
  f4(0, 9, 10, 11, 12);  // replaces the value of the same vertex
  v3(20, 21, 22);
  // Four floats for attribute 2, four for attribute 0 and three for the position.
  EXPECT_EQ(im.immStride, 11u);
  // Six bits per entry, the first attribute given in the highest place and the position in the
  // lowest: 36 for attribute 2, 34 for attribute 0, 1 for the three-float position.
  EXPECT_EQ(im.immFormatCodes, ((36ull << 6 | 34) << 6) | 1);
  expect4(vertexWords(0), {1, 2, 3, 4});
  // The second value given for attribute 0 is the one that counts; 5, 6, 7, 8 left no trace.
  expect4(vertexWords(0) + 4, {9, 10, 11, 12});
  EXPECT_EQ(vertexWords(0)[8], 20.0f);

  v3(30, 31, 32);  // takes the previous vertex's values
  expect4(vertexWords(1), {1, 2, 3, 4});
  f4(2, -1, -2, -3, -4);
  v3(40, 41, 42);
  expect4(vertexWords(2), {-1, -2, -3, -4});
  EXPECT_EQ(im.immSlots[kGLAttribPosition].count, 3u);
  end();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The drawn batch leaves its last vertex's value as the current one.
  expect4(attrib(2), {-1, -2, -3, -4});

  // The example record of a single attribute and a position.
  begin(GL_POINTS);
  f4(2, 1, 2, 3, 4);
  v3(5, 6, 7);
  EXPECT_EQ(im.immStride, 7u);
  // The same codes with one attribute fewer: 36 << 6 | 1 is 0x901.
  EXPECT_EQ(im.immFormatCodes, 0x901u);
  end();
}

TEST_F(GenericAttrib, ALateAttributeWidensTheLayoutWithTheCurrentValue) {
  start();
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto v2 = proc<void (*)(GLfloat, GLfloat)>("glVertex2f");
  const GLImmediateState& im = gc->imm;
  // Recognisable values, to see what the first vertex receives for an attribute it was not given.
  setAttrib(1, 7, 7, 7, 7);
  begin(GL_LINE_STRIP);
  v2(1, 1);
  proc<void (*)(GLuint, GLshort)>("glVertexAttrib1s")(1, 3);
  v2(2, 2);
  // The layout grew from 2 to 6 floats after a vertex was already stored. That vertex is laid out
  // again with the current 7s behind its position, while the second takes the converted 3, 0, 0,
  // 1.
  ASSERT_EQ(im.immStride, 6u);
  expect4(vertexWords(0) + 2, {7, 7, 7, 7});
  expect4(vertexWords(1) + 2, {3, 0, 0, 1});
  proc<void (*)()>("glEnd")();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GenericAttrib, FullLayoutStoresConsumedAttributesOnly) {
  start();
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto f4 = proc<F4>("glVertexAttrib4f");
  auto v2 = proc<void (*)(GLfloat, GLfloat)>("glVertex2f");
  auto v3 = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  const GLImmediateState& im = gc->imm;
  begin(GL_POINTS);
  // Marks attribute 1 as consumed by hand. In the full layout this decides whether a value gets a
  // record in the batch or just becomes the current value.
  const uint32_t consumed = 1u << (kGLAttribGeneric0 + 1);
  gc->imm.immNeededMask |= consumed;
  gc->imm.immActiveMask |= consumed;
  v3(1, 1, 1);
  v2(2, 2);  // another position size: the full layout
  ASSERT_TRUE(im.immLayoutFixed);
  const ImmAttribSlot& s = im.immSlots[kGLAttribGeneric0 + 1];
  ASSERT_EQ(s.size, 4u);
  const uint32_t records = s.count;
  // Two calls for one vertex add a single record: the first opens it, the second overwrites it, so
  // the count rises by one.
  f4(1, 0, 0, 0, 1);  // equal to the current value, still stored
  f4(1, 5, 6, 7, 8);  // same vertex: replaces it
  EXPECT_EQ(s.count, records + 1);
  expect4(s.lastSlot, {5, 6, 7, 8});
  f4(4, 1, 2, 3, 4);  // not consumed: current value only
  EXPECT_EQ(im.immSlots[kGLAttribGeneric0 + 4].size, 0u);
  expect4(attrib(4), {1, 2, 3, 4});
  v2(3, 3);
  proc<void (*)()>("glEnd")();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The current-value form compares bit patterns while vertices are pending.
TEST_F(GenericAttrib, PendingVerticesAreDrawnWhenTheBitsChange) {
  start();
  auto f4 = proc<F4>("glVertexAttrib4f");
  const uint32_t bit = 1u << (kGLAttribGeneric0 + 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // flushed means the pending batch is drawn before the change; stored means the given value
  // becomes current.
  struct Case {
    const char* name;
    uint32_t needed, perVertex;
    float current, given;
    bool flushed, stored;
  };
  // -0 and +0 are equal as floats but differ in the sign bit, so the batch is drawn. A NaN is
  // unequal to itself as a float but has the same bits, so it stays. A value the vertices carry
  // themselves draws even when the bits match; one the batch does not consume is stored without
  // drawing.
  const Case cases[] = {
      {"same bits keep the batch", bit, 0, 0.5f, 0.5f, false, false},
      {"-0 differs from +0", bit, 0, 0.0f, -0.0f, true, true},
      {"NaN equals the same NaN", bit, 0, nan, nan, false, false},
      {"per-vertex attribute always flushes", bit, bit, 0.5f, 0.5f, true, true},
      {"unconsumed stores at once", 0, 0, 0.5f, 0.25f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setAttrib(2, c.current, 1, 2, 3);
    pending(c.needed, c.perVertex);
    f4(2, c.given, 1, 2, 3);
    EXPECT_EQ(gc->beginEndState, c.flushed ? kGLOutsideBeginEnd : kGLVerticesPending);
    const float want = c.stored ? c.given : c.current;
    // Bytes again, because a float comparison would accept the wrong zero and reject a matching
    // NaN.
    EXPECT_EQ(memcmp(&attrib(2)[0], &want, 4), 0) << attrib(2)[0];
    gc->beginEndState = kGLOutsideBeginEnd;
  }
  gc->beginEndState = kGLListGeometryPending;
  f4(2, 0.5f, 1, 2, 3);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd) << "deferred list geometry drawn first";
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// ---- packed 2_10_10_10 attributes ----

using P4 = void (*)(GLuint, GLenum, GLboolean, GLuint);

// x occupies the low ten bits, then y, z and the two bits of w on top. pack(7, 8, 9, 2) is
// 0x80902007. Fields are masked to ten bits, so 0x3FF serves as 1023 or as -1 depending on the
// type it is decoded with.
constexpr GLuint pack(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return (x & 0x3FF) | (y & 0x3FF) << 10 | (z & 0x3FF) << 20 | w << 30;
}

TEST_F(GenericAttrib, PackedFieldsDecodeByTypeAndNormalisation) {
  start();
  auto p4 = proc<P4>("glVertexAttribP4ui");
  const GLuint u = pack(1, 1023, 512, 3);
  // As signed fields these are -512, 511, -1 and -2. Normalised, they are expected as -1, 1,
  // -1/512 and -1.
  const GLuint sgn = pack(0x200, 0x1FF, 0x3FF, 2);
  struct Case {
    GLenum type;
    GLboolean norm;
    GLuint value;
    float want[4];
  };
  const Case cases[] = {
      {GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, u, {1, 1023, 512, 3}},
      {GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, u, {0.00097751711f, 1.0f, 0.50048876f, 1.0f}},
      {GL_INT_2_10_10_10_REV, GL_FALSE, sgn, {-512, 511, -1, -2}},
      {GL_INT_2_10_10_10_REV, 2, sgn, {-1.0f, 1.0f, -0.001953125f, -1.0f}},
      {GL_INT_2_10_10_10_REV, GL_FALSE, pack(5, 0x3FF, 0x3FF, 1), {5, -1, -1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << int(c.norm));
    p4(3, c.type, c.norm, c.value);
    // Exact comparison, without the tolerance of expect4.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(attrib(3)[k], c.want[k]) << k;
  }
  const GLuint word = pack(7, 8, 9, 2);
  // The word has 2 in its w bits, but the three-component form ignores them and fills 1; the
  // one-component form below uses x alone.
  proc<void (*)(GLuint, GLenum, GLboolean, const GLuint*)>("glVertexAttribP3uiv")(
      3, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, &word);
  expect4(attrib(3), {7, 8, 9, 1});
  proc<P4>("glVertexAttribP1ui")(3, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, word);
  expect4(attrib(3), {7, 0, 0, 1});
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(GenericAttrib, PackedErrorsComeInBeginEndTypeIndexOrder) {
  start();
  auto p4 = proc<P4>("glVertexAttribP4ui");
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  const GLCurrentValues before = gc->state.current;
  p4(3, GL_UNSIGNED_INT, GL_FALSE, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // Type and index are both wrong; GL_INVALID_ENUM shows that the type is looked at first.
  p4(16, GL_UNSIGNED_INT, GL_FALSE, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  p4(16, GL_INT_2_10_10_10_REV, GL_FALSE, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  begin(GL_POINTS);
  // The same bad type that gave GL_INVALID_ENUM outside now gives GL_INVALID_OPERATION, so the
  // begin/end check precedes the type check.
  p4(3, GL_UNSIGNED_INT, GL_FALSE, 1);
  EXPECT_EQ(gc->imm.immBatchFormat, 0u) << "the vertex being built is untouched";
  end();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(memcmp(&before, &gc->state.current, sizeof before), 0);

  // Outside glBegin/glEnd pending vertices stay pending.
  pending(0xFFFFFFFFu, 0xFFFFFFFFu);
  p4(3, GL_INT_2_10_10_10_REV, GL_FALSE, pack(1, 2, 3, 0));
  // Unlike the float forms, the packed form leaves the batch waiting even though attribute 3 is
  // marked as consumed and carried per vertex.
  EXPECT_EQ(gc->beginEndState, kGLVerticesPending);
  gc->beginEndState = kGLOutsideBeginEnd;
  expect4(attrib(3), {1, 2, 3, 0});
}

}  // namespace
