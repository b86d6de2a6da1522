// Rows: glBegin/glEnd and every command that gives a vertex or one of its
// attributes, the raster position and glRect.
#include <EGL/egl.h>

#include "rows.h"

namespace qmrandom {
namespace {

// A bare comma list of the ten primitive modes, without braces, so that it can be pasted inside
// the braces of a c.e call.
#define QMR_PRIMS GL_POINTS, GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, \
                  GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON

void begin(Call& c) { QMR_CALL(c, void(GLenum), c.e({QMR_PRIMS})); }

// Many vertices in one row, so that batches fill and wrap: glVertex3f, now
// and then with a colour, a texture coordinate or a normal first.
void vertexBurst(Call& c) {
  using V3 = void (*)(GLfloat, GLfloat, GLfloat);
  // The three helpers are looked up by name on the first burst and kept in statics for later ones.
  // They are called directly and not through QMR_CALL, so the note below is where this function
  // tells of them.
  static auto color = reinterpret_cast<void (*)(GLubyte, GLubyte, GLubyte, GLubyte)>(eglGetProcAddress("glColor4ub"));
  static auto tex = reinterpret_cast<void (*)(GLfloat, GLfloat)>(eglGetProcAddress("glTexCoord2f"));
  static auto normal = reinterpret_cast<V3>(eglGetProcAddress("glNormal3f"));
  // Mostly a short run, now and then one of up to 20000 vertices. Both ranges start at 1, so a
  // burst is not meant to be empty.
  const int n = c.flag(90) ? c.small(1, 64) : c.small(1, 20000);
  // Three independent bits: 1 asks for colours, 2 for texture coordinates, 4 for normals. A draw
  // of 5 gives colours and normals without texture coordinates, and 0 gives bare vertices.
  const uint32_t attribs = c.r.below(8);
  // One note stands for the whole burst. Everything the loop passes follows from i and constants,
  // so the count and the three bits are enough to rebuild it; a new random draw inside the loop
  // would break that.
  c.note("glVertex3f x%d%s%s%s", n, attribs & 1 ? " +glColor4ub" : "", attribs & 2 ? " +glTexCoord2f" : "",
         attribs & 4 ? " +glNormal3f" : "");
  // The row's own command, taken from the call. The cast fits glVertex3f only, so this function
  // can't serve a row whose command takes other arguments.
  auto vertex = c.proc<V3>();
  for (int i = 0; i < n; ++i) {
    // Attributes go before the vertex, because glVertex takes the values current at that moment.
    // Only each third vertex sets a colour and the two after it inherit it. The red byte wraps at
    // 256, so vertex 258 gets red 2.
    if ((attribs & 1) && (i % 3 == 0)) color(GLubyte(i), 7, 9, 255);
    if (attribs & 2) tex(float(i), 0.5f);
    // Odd vertices only. The normal is the same each time, so what varies is whether a normal call
    // stands between two vertices, not the value.
    if ((attribs & 4) && (i & 1)) normal(0, 1, 0);
    // Lays the vertices out in rows of 64 at a fixed depth: vertex 130 lands at x 2, y 2, and
    // vertex 19999 at x 31, y 312.
    vertex(float(i & 63), float(i >> 6), 0.25f);
  }
}

// Mostly a plain 0 or 1, otherwise any byte value, since GL takes every nonzero GLboolean as true.
void edgeFlag(Call& c) { QMR_CALL(c, void(GLboolean), GLboolean(c.flag(90) ? c.r.below(2) : c.r.below(256))); }
void edgeFlagv(Call& c) {
  Buf<GLboolean> b = c.out<GLboolean>(1);
  // Filled by hand to keep the value within 0 to 2; the 2 is a true value that differs from
  // GL_TRUE.
  b.p[0] = GLboolean(c.r.below(3));
  QMR_CALL(c, void(const GLboolean*), b);
}

// The vector form of glRect takes two pointers, one for each corner, so it needs two separate
// arrays of x and y. The scalar forms take the same four numbers in a row and use scalars<T, 4> in
// the table.
template <typename T>
void rectv(Call& c) {
  QMR_CALL(c, void(const T*, const T*), c.in<T>(2), c.in<T>(2));
}

// glVertexAttribP*(index, type, normalized, value)
GLenum packedType(Call& c) { return c.pick({GL_INT_2_10_10_10_REV, GL_UNSIGNED_INT_2_10_10_10_REV}); }
void attribP(Call& c) {
  // One function serves P1 to P4, as the packed value is a single GLuint whatever the number of
  // components. The cast keeps the low 32 bits of the draw, so any bit pattern can come up.
  QMR_CALL(c, void(GLuint, GLenum, GLboolean, GLuint), attribIndex(c), En{packedType(c)}, GLboolean(c.r.below(2)),
           GLuint(c.r.next()));
}
void attribPv(Call& c) {
  // As in attribP, but the value is read through a pointer. One GLuint is enough even for P4uiv,
  // because all components share that word.
  QMR_CALL(c, void(GLuint, GLenum, GLboolean, const GLuint*), attribIndex(c), En{packedType(c)},
           GLboolean(c.r.below(2)), c.in<GLuint>(1));
}

// glMultiTexCoord4x(target, s, t, r, q)
void multiTexCoord4x(Call& c) {
  // GLfixed is 16.16 fixed point, so 0x10000 means 1.0. Each coordinate is a draw of its own.
  QMR_CALL(c, void(GLenum, GLfixed, GLfixed, GLfixed, GLfixed), texUnit(c), c.val<GLfixed>(), c.val<GLfixed>(),
           c.val<GLfixed>(), c.val<GLfixed>());
}

// A command in the scalar and the vector form.
#define QMR_SV(name, kinds, w, T, N) {#name, kinds, w, scalars<T, N>}, {#name "v", kinds, w, vector<T, N>}
// The same behind the texture unit or the attribute index.
#define QMR_TSV(name, kinds, T, N)                                  \
  {#name, kinds, 1, prefixed<texUnit, GLenum, T, N>}, {               \
    #name "v", kinds, 1, prefixedVector<texUnit, GLenum, T, N>        \
  }
// Makes one row, unlike QMR_TSV, because many generic attribute commands exist in the vector form
// only, such as glVertexAttrib4Nbv.
#define QMR_A(name, kinds, T, N) {#name, kinds, 1, prefixed<attribIndex, GLuint, T, N>}
// The name is given with its v, which this macro doesn't add. T and N must match what the command
// reads through its pointer: glVertexAttrib4Nubv needs GLubyte and 4.
#define QMR_AV(name, kinds, T, N) {#name, kinds, 1, prefixedVector<attribIndex, GLuint, T, N>}
// Eight rows: four types, each in scalar and vector form. The suffix is pasted on before QMR_SV
// makes the string, so glVertex2 yields "glVertex2d", "glVertex2dv" and so on.
#define QMR_DFIS(base, kinds, w, N)                                                            \
  QMR_SV(base##d, kinds, w, GLdouble, N), QMR_SV(base##f, kinds, w, GLfloat, N),                \
      QMR_SV(base##i, kinds, w, GLint, N), QMR_SV(base##s, kinds, w, GLshort, N)
// Sixteen rows for the eight component types, with the number after kinds fixed at 1. It gives all
// of them the same kinds, so glColor4 is spelled out below, where 4f and 4ub also carry kES1.
#define QMR_ALL8(base, kinds, N)                                                                \
  QMR_SV(base##b, kinds, 1, GLbyte, N), QMR_DFIS(base, kinds, 1, N),                             \
      QMR_SV(base##ub, kinds, 1, GLubyte, N), QMR_SV(base##ui, kinds, 1, GLuint, N),             \
      QMR_SV(base##us, kinds, 1, GLushort, N)

// The generator in each row must use the argument types of the named command, since the name is
// only a string and the compiler can't compare the two. Names may repeat: glVertex3f has the burst
// row and a plain one from QMR_DFIS(glVertex3, ...), so a name doesn't identify a row.
const Row kRows[] = {
    {"glBegin", kDesk, 40, begin},
    {"glEnd", kDesk, 36, noArgs<void>},
    {"glVertex3f", kDesk, 6, vertexBurst},

    QMR_DFIS(glVertex2, kDesk, 4, 2),
    QMR_DFIS(glVertex3, kDesk, 4, 3),
    QMR_DFIS(glVertex4, kDesk, 4, 4),
    QMR_ALL8(glColor3, kDesk, 3),
    {"glColor4b", kDesk, 1, scalars<GLbyte, 4>},
    {"glColor4bv", kDesk, 1, vector<GLbyte, 4>},
    QMR_SV(glColor4d, kDesk, 1, GLdouble, 4),
    {"glColor4f", kDesk | kES1, 2, scalars<GLfloat, 4>},
    {"glColor4fv", kDesk, 1, vector<GLfloat, 4>},
    QMR_SV(glColor4i, kDesk, 1, GLint, 4),
    QMR_SV(glColor4s, kDesk, 1, GLshort, 4),
    {"glColor4ub", kDesk | kES1, 2, scalars<GLubyte, 4>},
    {"glColor4ubv", kDesk, 1, vector<GLubyte, 4>},
    QMR_SV(glColor4ui, kDesk, 1, GLuint, 4),
    QMR_SV(glColor4us, kDesk, 1, GLushort, 4),
    {"glColor4x", kES1, 2, scalars<GLfixed, 4>},
    QMR_ALL8(glSecondaryColor3, kDesk, 3),
    QMR_SV(glNormal3b, kDesk, 1, GLbyte, 3),
    QMR_SV(glNormal3d, kDesk, 1, GLdouble, 3),
    {"glNormal3f", kDesk | kES1, 2, scalars<GLfloat, 3>},
    {"glNormal3fv", kDesk, 1, vector<GLfloat, 3>},
    QMR_SV(glNormal3i, kDesk, 1, GLint, 3),
    QMR_SV(glNormal3s, kDesk, 1, GLshort, 3),
    {"glNormal3x", kES1, 2, scalars<GLfixed, 3>},
    QMR_SV(glFogCoordf, kDesk, 1, GLfloat, 1),
    QMR_SV(glFogCoordd, kDesk, 1, GLdouble, 1),
    {"glEdgeFlag", kDesk, 1, edgeFlag},
    {"glEdgeFlagv", kDesk, 1, edgeFlagv},
    QMR_DFIS(glIndex, kDesk, 1, 1),
    QMR_SV(glIndexub, kDesk, 1, GLubyte, 1),
    QMR_DFIS(glTexCoord1, kDesk, 1, 1),
    QMR_DFIS(glTexCoord2, kDesk, 1, 2),
    QMR_DFIS(glTexCoord3, kDesk, 1, 3),
    QMR_DFIS(glTexCoord4, kDesk, 1, 4),
    QMR_TSV(glMultiTexCoord1d, kDesk, GLdouble, 1), QMR_TSV(glMultiTexCoord1f, kDesk, GLfloat, 1),
    QMR_TSV(glMultiTexCoord1i, kDesk, GLint, 1), QMR_TSV(glMultiTexCoord1s, kDesk, GLshort, 1),
    QMR_TSV(glMultiTexCoord2d, kDesk, GLdouble, 2), QMR_TSV(glMultiTexCoord2f, kDesk, GLfloat, 2),
    QMR_TSV(glMultiTexCoord2i, kDesk, GLint, 2), QMR_TSV(glMultiTexCoord2s, kDesk, GLshort, 2),
    QMR_TSV(glMultiTexCoord3d, kDesk, GLdouble, 3), QMR_TSV(glMultiTexCoord3f, kDesk, GLfloat, 3),
    QMR_TSV(glMultiTexCoord3i, kDesk, GLint, 3), QMR_TSV(glMultiTexCoord3s, kDesk, GLshort, 3),
    QMR_TSV(glMultiTexCoord4d, kDesk, GLdouble, 4),
    {"glMultiTexCoord4f", kDesk | kES1, 1, prefixed<texUnit, GLenum, GLfloat, 4>},
    {"glMultiTexCoord4fv", kDesk, 1, prefixedVector<texUnit, GLenum, GLfloat, 4>},
    QMR_TSV(glMultiTexCoord4i, kDesk, GLint, 4), QMR_TSV(glMultiTexCoord4s, kDesk, GLshort, 4),
    {"glMultiTexCoord4x", kES1, 1, multiTexCoord4x},

    // Generic attributes and their packed forms.
    QMR_A(glVertexAttrib1d, kDesk, GLdouble, 1), QMR_AV(glVertexAttrib1dv, kDesk, GLdouble, 1),
    QMR_A(glVertexAttrib1s, kDesk, GLshort, 1), QMR_AV(glVertexAttrib1sv, kDesk, GLshort, 1),
    QMR_A(glVertexAttrib2d, kDesk, GLdouble, 2), QMR_AV(glVertexAttrib2dv, kDesk, GLdouble, 2),
    QMR_A(glVertexAttrib2s, kDesk, GLshort, 2), QMR_AV(glVertexAttrib2sv, kDesk, GLshort, 2),
    QMR_A(glVertexAttrib3d, kDesk, GLdouble, 3), QMR_AV(glVertexAttrib3dv, kDesk, GLdouble, 3),
    QMR_A(glVertexAttrib3s, kDesk, GLshort, 3), QMR_AV(glVertexAttrib3sv, kDesk, GLshort, 3),
    QMR_AV(glVertexAttrib4Nbv, kDesk, GLbyte, 4), QMR_AV(glVertexAttrib4Niv, kDesk, GLint, 4),
    QMR_AV(glVertexAttrib4Nsv, kDesk, GLshort, 4), QMR_A(glVertexAttrib4Nub, kDesk, GLubyte, 4),
    QMR_AV(glVertexAttrib4Nubv, kDesk, GLubyte, 4), QMR_AV(glVertexAttrib4Nuiv, kDesk, GLuint, 4),
    QMR_AV(glVertexAttrib4Nusv, kDesk, GLushort, 4), QMR_AV(glVertexAttrib4bv, kDesk, GLbyte, 4),
    QMR_A(glVertexAttrib4d, kDesk, GLdouble, 4), QMR_AV(glVertexAttrib4dv, kDesk, GLdouble, 4),
    QMR_AV(glVertexAttrib4iv, kDesk, GLint, 4), QMR_A(glVertexAttrib4s, kDesk, GLshort, 4),
    QMR_AV(glVertexAttrib4sv, kDesk, GLshort, 4), QMR_AV(glVertexAttrib4ubv, kDesk, GLubyte, 4),
    QMR_AV(glVertexAttrib4uiv, kDesk, GLuint, 4), QMR_AV(glVertexAttrib4usv, kDesk, GLushort, 4),
    QMR_A(glVertexAttrib1f, kD2, GLfloat, 1), QMR_AV(glVertexAttrib1fv, kD2, GLfloat, 1),
    QMR_A(glVertexAttrib2f, kD2, GLfloat, 2), QMR_AV(glVertexAttrib2fv, kD2, GLfloat, 2),
    QMR_A(glVertexAttrib3f, kD2, GLfloat, 3), QMR_AV(glVertexAttrib3fv, kD2, GLfloat, 3),
    QMR_A(glVertexAttrib4f, kD2, GLfloat, 4), QMR_AV(glVertexAttrib4fv, kD2, GLfloat, 4),
    QMR_A(glVertexAttribI1i, kDesk, GLint, 1), QMR_A(glVertexAttribI1ui, kDesk, GLuint, 1),
    QMR_AV(glVertexAttribI1iv, kDesk, GLint, 1), QMR_AV(glVertexAttribI1uiv, kDesk, GLuint, 1),
    QMR_A(glVertexAttribI2i, kDesk, GLint, 2), QMR_AV(glVertexAttribI2iv, kDesk, GLint, 2),
    QMR_A(glVertexAttribI2ui, kDesk, GLuint, 2), QMR_AV(glVertexAttribI2uiv, kDesk, GLuint, 2),
    QMR_A(glVertexAttribI3i, kDesk, GLint, 3), QMR_AV(glVertexAttribI3iv, kDesk, GLint, 3),
    QMR_A(glVertexAttribI3ui, kDesk, GLuint, 3), QMR_AV(glVertexAttribI3uiv, kDesk, GLuint, 3),
    QMR_A(glVertexAttribI4i, kD2, GLint, 4), QMR_AV(glVertexAttribI4iv, kD2, GLint, 4),
    QMR_A(glVertexAttribI4ui, kD2, GLuint, 4), QMR_AV(glVertexAttribI4uiv, kD2, GLuint, 4),
    QMR_AV(glVertexAttribI4bv, kDesk, GLbyte, 4), QMR_AV(glVertexAttribI4sv, kDesk, GLshort, 4),
    QMR_AV(glVertexAttribI4ubv, kDesk, GLubyte, 4), QMR_AV(glVertexAttribI4usv, kDesk, GLushort, 4),
    {"glVertexAttribP1ui", kDesk, 1, attribP}, {"glVertexAttribP1uiv", kDesk, 1, attribPv},
    {"glVertexAttribP2ui", kDesk, 1, attribP}, {"glVertexAttribP2uiv", kDesk, 1, attribPv},
    {"glVertexAttribP3ui", kDesk, 1, attribP}, {"glVertexAttribP3uiv", kDesk, 1, attribPv},
    {"glVertexAttribP4ui", kDesk, 1, attribP}, {"glVertexAttribP4uiv", kDesk, 1, attribPv},

    // The raster position and glRect.
    QMR_DFIS(glRasterPos2, kDesk, 1, 2),
    QMR_DFIS(glRasterPos3, kDesk, 1, 3),
    QMR_DFIS(glRasterPos4, kDesk, 1, 4),
    QMR_DFIS(glWindowPos2, kDesk, 1, 2),
    QMR_DFIS(glWindowPos3, kDesk, 1, 3),
    {"glRectd", kDesk, 1, scalars<GLdouble, 4>}, {"glRectdv", kDesk, 1, rectv<GLdouble>},
    {"glRectf", kDesk, 2, scalars<GLfloat, 4>}, {"glRectfv", kDesk, 1, rectv<GLfloat>},
    {"glRecti", kDesk, 1, scalars<GLint, 4>}, {"glRectiv", kDesk, 1, rectv<GLint>},
    {"glRects", kDesk, 1, scalars<GLshort, 4>}, {"glRectsv", kDesk, 1, rectv<GLshort>},
};

}  // namespace

// A view of the static table, not a copy, so it stays valid for as long as the program runs. Its
// length comes from the array, and added rows need no change here.
std::span<const Row> vertexRows() { return kRows; }

}  // namespace qmrandom
