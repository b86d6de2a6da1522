// The secondary-colour, fog-coordinate and edge-flag commands of the
// immediate vertex buffer. Each converts its arguments and hands the value to
// the buffer's attribute write, which stores it into the vertex being built,
// or makes it the current value when the pipeline does not consume it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/immediate.h"

namespace {

void secondary(GLfloat r, GLfloat g, GLfloat b) {
  const float v[3] = {r, g, b};
  __glImmAttrib(__glCurrentContext(), kImmBitSecondaryColor3, v);
}

void fog(GLfloat f) { __glImmAttrib(__glCurrentContext(), kImmBitFogCoord1, &f); }

}  // namespace

void __glim_SecondaryColor3f(GLfloat r, GLfloat g, GLfloat b) { secondary(r, g, b); }
void __glim_SecondaryColor3fv(const GLfloat* v) { secondary(v[0], v[1], v[2]); }
void __glim_SecondaryColor3d(GLdouble r, GLdouble g, GLdouble b) {
  secondary(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b));
}
void __glim_SecondaryColor3dv(const GLdouble* v) { __glim_SecondaryColor3d(v[0], v[1], v[2]); }
void __glim_SecondaryColor3b(GLbyte r, GLbyte g, GLbyte b) {
  secondary(__glConvByte(r), __glConvByte(g), __glConvByte(b));
}
void __glim_SecondaryColor3bv(const GLbyte* v) { __glim_SecondaryColor3b(v[0], v[1], v[2]); }
void __glim_SecondaryColor3ub(GLubyte r, GLubyte g, GLubyte b) {
  secondary(__glConvUByte(r), __glConvUByte(g), __glConvUByte(b));
}
void __glim_SecondaryColor3ubv(const GLubyte* v) { __glim_SecondaryColor3ub(v[0], v[1], v[2]); }
void __glim_SecondaryColor3s(GLshort r, GLshort g, GLshort b) {
  secondary(__glConvShort(r), __glConvShort(g), __glConvShort(b));
}
void __glim_SecondaryColor3sv(const GLshort* v) { __glim_SecondaryColor3s(v[0], v[1], v[2]); }
void __glim_SecondaryColor3us(GLushort r, GLushort g, GLushort b) {
  secondary(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b));
}
void __glim_SecondaryColor3usv(const GLushort* v) { __glim_SecondaryColor3us(v[0], v[1], v[2]); }
void __glim_SecondaryColor3i(GLint r, GLint g, GLint b) {
  secondary(__glConvInt(r), __glConvInt(g), __glConvInt(b));
}
void __glim_SecondaryColor3iv(const GLint* v) { __glim_SecondaryColor3i(v[0], v[1], v[2]); }
void __glim_SecondaryColor3ui(GLuint r, GLuint g, GLuint b) {
  secondary(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b));
}
void __glim_SecondaryColor3uiv(const GLuint* v) { __glim_SecondaryColor3ui(v[0], v[1], v[2]); }

void __glim_FogCoordf(GLfloat f) { fog(f); }
void __glim_FogCoordfv(const GLfloat* v) { fog(v[0]); }
void __glim_FogCoordd(GLdouble f) { fog(__glConvDouble(f)); }
void __glim_FogCoorddv(const GLdouble* v) { fog(__glConvDouble(v[0])); }

namespace {

// Primitives without polygon edges (strips, fans, points, lines) and a
// pipeline that ignores edge flags take the flag as the current one only.
void edgeFlag(GLboolean flag) {
  GLContext* gc = __glCurrentContext();
  if (!(gc->imm.immBatchFormat & __glImmBit(kImmBitEdgeFlag)) &&
      !(gc->imm.immActiveMask & __glAttribBit(kGLAttribEdgeFlag))) {
    gc->state.polygon.edgeFlag = flag;
    return;
  }
  __glImmEdgeFlag(gc, flag);
}

}  // namespace

void __glim_EdgeFlag(GLboolean flag) { edgeFlag(flag); }
void __glim_EdgeFlagv(const GLboolean* flag) { edgeFlag(*flag); }
