// The EXT_vertex_shader variant values, the colour-index bits and the fog
// index through Mesa's loader on a compatibility context.
#include <cstring>

#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

// Adds a read-back of generic attribute values to the shared rules fixture, so a test can set a
// value through one entry point and check it through another.
class VariantValuesE2E : public RulesTest {
 protected:
  // The current value of generic attribute i.
  static void attrib(GLuint i, GLfloat out[4]) {
    // The static keeps the pointer found by the first call, so later calls skip the lookup.
    static auto getVertexAttribfv = proc<void (*)(GLuint, GLenum, GLfloat*)>("glGetVertexAttribfv");
    // No value written by the test equals -99, so a query that stores nothing fails the next
    // comparison instead of passing on what an earlier read left behind.
    for (int c = 0; c < 4; ++c) out[c] = -99.0f;
    getVertexAttribfv(i, GL_CURRENT_VERTEX_ATTRIB, out);
  }
};

TEST_F(VariantValuesE2E, VariantsReachTheirGenericAttributesAndReportTheirErrors) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto genSymbols = gl<GLuint (*)(GLenum, GLenum, GLenum, GLuint)>("glGenSymbolsEXT");
  auto variantfv = gl<void (*)(GLuint, const GLfloat*)>("glVariantfvEXT");
  auto variantubv = gl<void (*)(GLuint, const GLubyte*)>("glVariantubvEXT");
  auto variantsv = gl<void (*)(GLuint, const GLshort*)>("glVariantsvEXT");
  auto variantdv = gl<void (*)(GLuint, const GLdouble*)>("glVariantdvEXT");
  auto variantbv = gl<void (*)(GLuint, const GLbyte*)>("glVariantbvEXT");
  auto variantiv = gl<void (*)(GLuint, const GLint*)>("glVariantivEXT");
  auto variantusv = gl<void (*)(GLuint, const GLushort*)>("glVariantusvEXT");
  auto variantuiv = gl<void (*)(GLuint, const GLuint*)>("glVariantuivEXT");
  auto begin = gl<void (*)(GLenum)>("glBegin");
  auto end = gl<void (*)()>("glEnd");
  auto vertex3f = gl<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  ASSERT_TRUE(genSymbols && variantfv && variantubv && variantsv && variantdv && variantbv && variantiv &&
              variantusv && variantuiv && begin && end && vertex3f);
  // Drops an error left by the set-up, so the check after the two symbol calls sees theirs alone.
  error();
  const GLuint first = genSymbols(GL_VECTOR_EXT, GL_VARIANT_EXT, GL_FULL_RANGE_EXT, 1);
  const GLuint second = genSymbols(GL_VECTOR_EXT, GL_VARIANT_EXT, GL_FULL_RANGE_EXT, 1);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // An id is 0x20000000 plus an index counted from 0. These are assertions because the refused ids
  // further down are built on them: 0x20000002 is the first index past the second symbol.
  ASSERT_EQ(first, 0x20000000u);
  ASSERT_EQ(second, 0x20000001u);  // the highest index in use; bound to attribute 2

  const GLfloat value[4] = {1.5f, -2.0f, 0.25f, 8.0f};
  GLfloat got[4];
  variantfv(second, value);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  attrib(2, got);
  EXPECT_EQ(0, std::memcmp(got, value, sizeof value));

  // Each form hands its values to the matching glVertexAttrib4 form.
  const GLubyte ub[4] = {0, 255, 128, 1};
  // The integers arrive unnormalised: byte 255 reads back as 255.0, where a normalising form would
  // give 1.0.
  variantubv(second, ub);
  attrib(2, got);
  EXPECT_EQ(got[1], 255.0f);
  EXPECT_EQ(got[2], 128.0f);
  const GLshort sv[4] = {-3, 4, 5, 6};
  variantsv(second, sv);
  attrib(2, got);
  EXPECT_EQ(got[0], -3.0f);
  EXPECT_EQ(got[3], 6.0f);
  const GLdouble dv[4] = {0.5, 1.0, 2.0, 3.0};
  variantdv(second, dv);
  attrib(2, got);
  EXPECT_EQ(got[0], 0.5f);
  const GLbyte bv[4] = {-1, 2, 3, 4};
  // Byte -1 would read back as 255.0 if it were taken as unsigned.
  variantbv(second, bv);
  attrib(2, got);
  EXPECT_EQ(got[0], -1.0f);
  const GLint iv[4] = {7, 8, 9, 10};
  variantiv(second, iv);
  attrib(2, got);
  EXPECT_EQ(got[3], 10.0f);
  const GLushort usv[4] = {65535, 1, 2, 3};
  // 65535 tells the unsigned form from the signed one, which would give -1.0.
  variantusv(second, usv);
  attrib(2, got);
  EXPECT_EQ(got[0], 65535.0f);
  const GLuint uiv[4] = {11, 12, 13, 14};
  variantuiv(second, uiv);
  attrib(2, got);
  EXPECT_EQ(got[1], 12.0f);
  // One check covers the seven integer and double forms above, since GL keeps the first error
  // until it is read.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Between glBegin and glEnd the value goes into the vertex and is current
  // after the primitive.
  const GLfloat inside[4] = {4.0f, 3.0f, 2.0f, 1.0f};
  begin(GL_POINTS);
  // Set before glVertex3f, because a vertex takes the attribute values current when it is issued.
  variantfv(second, inside);
  vertex3f(0.0f, 0.0f, 0.0f);
  end();
  // Read after glEnd, because glGetError is itself not allowed between glBegin and glEnd.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  attrib(2, got);
  EXPECT_EQ(0, std::memcmp(got, inside, sizeof inside));

  // A wrong symbol kind or an index past the highest in use changes nothing.
  const GLfloat other[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  // The first id has the right kind but an index one too high; the others differ from a variant id
  // in their top three bits.
  for (GLuint id : {0x20000002u, 0x40000000u, 0x60000001u, 0x80000000u, 0xA0000000u, 0xC0000001u, 0x00000001u}) {
    SCOPED_TRACE(id);
    variantfv(id, other);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    // The pointer is not read.
    variantfv(id, nullptr);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  }
  // One read after the loop is enough: a write to attribute 2 by one of these ids would leave -7
  // there.
  attrib(2, got);
  EXPECT_EQ(0, std::memcmp(got, inside, sizeof inside));
}

TEST_F(VariantValuesE2E, IndexBitsAreZeroAndTheFogIndexIsKept) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto fogi = gl<void (*)(GLenum, GLint)>("glFogi");
  auto getFloatv = gl<void (*)(GLenum, GLfloat*)>("glGetFloatv");
  ASSERT_TRUE(fogi && getFloatv);
  error();
  EXPECT_EQ(integer(GL_INDEX_BITS), 0);
  // The integer 300 has to come back as exactly 300.0 from the float query, and it is too large
  // for an 8-bit index.
  fogi(GL_FOG_INDEX, 300);
  GLfloat index = -1.0f;
  getFloatv(GL_FOG_INDEX, &index);
  EXPECT_EQ(index, 300.0f);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

}  // namespace
