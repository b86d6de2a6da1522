// The colour, secondary-colour, fog-coordinate and edge-flag commands outside
// glBegin/glEnd: they build no vertex but set the current value.
//
// A colour the pipeline consumes waits in the deferred colour, so pending
// vertices keep the colour they were given; the readers apply it first. The
// secondary colour, the fog coordinate and the edge flag change at once, so
// pending vertices that consume them are drawn before the value changes, and
// an unchanged value keeps the batch alive.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/deferred.h"
#include "gl/immediate.h"
#include "gl/lists.h"

namespace {

void currentColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  GLCoreState& s = gc->state;
  const float v[4] = {r, g, b, a};
  if (__glNeededAttribs(gc) & __glAttribBit(kGLAttribColor)) {
    memcpy(s.deferred.deferredColor, v, sizeof v);
    s.deferredFlags |= kGLDeferredColor;
    return;
  }
  // Current at once; a colour that was still waiting is dropped.
  memcpy(s.current.color, v, sizeof v);
  s.deferredFlags &= static_cast<uint16_t>(~kGLDeferredColor);
  memcpy(s.deferred.deferredColor, v, sizeof v);
  if (s.enables.colorMaterial)
    __glUpdateColorMaterial(gc, s.lighting.colorMaterialFace, s.lighting.colorMaterialMode,
                            s.current.color);
}

void currentSecondary(GLfloat r, GLfloat g, GLfloat b) {
  GLContext* gc = __glCurrentContext();
  float* c = gc->state.current.secondaryColor;
  // Floating-point comparison: NaN differs, +0.0 equals -0.0.
  if (!__glPrepareCurrentChange(gc, kGLAttribSecondaryColor,
                                [&] { return c[0] == r && c[1] == g && c[2] == b; }))
    return;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = 1.0f;
}

void currentFog(GLfloat f) {
  GLContext* gc = __glCurrentContext();
  float* c = gc->state.current.fogCoord;
  if (!__glPrepareCurrentChange(gc, kGLAttribFogCoord, [&] { return c[0] == f; })) return;
  c[0] = f;
}

// The flag byte is stored as given, not normalised to 0 or 1.
void currentEdgeFlag(GLboolean flag) {
  GLContext* gc = __glCurrentContext();
  uint8_t& current = gc->state.polygon.edgeFlag;
  if (!__glPrepareCurrentChange(gc, kGLAttribEdgeFlag, [&] { return current == flag; })) return;
  current = flag;
}

}  // namespace

// ---- glColor3* and glColor4* ----

void __glimCurrent_Color3f(GLfloat r, GLfloat g, GLfloat b) { currentColor(r, g, b, 1.0f); }
void __glimCurrent_Color3fv(const GLfloat* v) { currentColor(v[0], v[1], v[2], 1.0f); }
void __glimCurrent_Color3d(GLdouble r, GLdouble g, GLdouble b) {
  currentColor(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b), 1.0f);
}
void __glimCurrent_Color3dv(const GLdouble* v) { __glimCurrent_Color3d(v[0], v[1], v[2]); }
void __glimCurrent_Color3b(GLbyte r, GLbyte g, GLbyte b) {
  currentColor(__glConvColorByte(r), __glConvColorByte(g), __glConvColorByte(b), 1.0f);
}
void __glimCurrent_Color3bv(const GLbyte* v) { __glimCurrent_Color3b(v[0], v[1], v[2]); }
void __glimCurrent_Color3ub(GLubyte r, GLubyte g, GLubyte b) {
  currentColor(__glConvUByte(r), __glConvUByte(g), __glConvUByte(b), __glConvUByte(255));
}
void __glimCurrent_Color3ubv(const GLubyte* v) { __glimCurrent_Color3ub(v[0], v[1], v[2]); }
void __glimCurrent_Color3s(GLshort r, GLshort g, GLshort b) {
  currentColor(__glConvShort(r), __glConvShort(g), __glConvShort(b), 1.0f);
}
void __glimCurrent_Color3sv(const GLshort* v) { __glimCurrent_Color3s(v[0], v[1], v[2]); }
void __glimCurrent_Color3us(GLushort r, GLushort g, GLushort b) {
  currentColor(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b), 1.0f);
}
void __glimCurrent_Color3usv(const GLushort* v) { __glimCurrent_Color3us(v[0], v[1], v[2]); }
void __glimCurrent_Color3i(GLint r, GLint g, GLint b) {
  currentColor(__glConvInt(r), __glConvInt(g), __glConvInt(b), 1.0f);
}
void __glimCurrent_Color3iv(const GLint* v) { __glimCurrent_Color3i(v[0], v[1], v[2]); }
void __glimCurrent_Color3ui(GLuint r, GLuint g, GLuint b) {
  currentColor(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b), 1.0f);
}
void __glimCurrent_Color3uiv(const GLuint* v) { __glimCurrent_Color3ui(v[0], v[1], v[2]); }

void __glimCurrent_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { currentColor(r, g, b, a); }
void __glimCurrent_Color4fv(const GLfloat* v) { currentColor(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) {
  currentColor(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b), __glConvDouble(a));
}
void __glimCurrent_Color4dv(const GLdouble* v) { __glimCurrent_Color4d(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4b(GLbyte r, GLbyte g, GLbyte b, GLbyte a) {
  currentColor(__glConvColorByte(r), __glConvColorByte(g), __glConvColorByte(b),
               __glConvColorByte(a));
}
void __glimCurrent_Color4bv(const GLbyte* v) { __glimCurrent_Color4b(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  currentColor(__glConvUByte(r), __glConvUByte(g), __glConvUByte(b), __glConvUByte(a));
}
void __glimCurrent_Color4ubv(const GLubyte* v) { __glimCurrent_Color4ub(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4s(GLshort r, GLshort g, GLshort b, GLshort a) {
  currentColor(__glConvShort(r), __glConvShort(g), __glConvShort(b), __glConvShort(a));
}
void __glimCurrent_Color4sv(const GLshort* v) { __glimCurrent_Color4s(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4us(GLushort r, GLushort g, GLushort b, GLushort a) {
  currentColor(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b), __glConvUShort(a));
}
void __glimCurrent_Color4usv(const GLushort* v) { __glimCurrent_Color4us(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4i(GLint r, GLint g, GLint b, GLint a) {
  currentColor(__glConvInt(r), __glConvInt(g), __glConvInt(b), __glConvInt(a));
}
void __glimCurrent_Color4iv(const GLint* v) { __glimCurrent_Color4i(v[0], v[1], v[2], v[3]); }
void __glimCurrent_Color4ui(GLuint r, GLuint g, GLuint b, GLuint a) {
  currentColor(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b), __glConvUInt(a));
}
void __glimCurrent_Color4uiv(const GLuint* v) { __glimCurrent_Color4ui(v[0], v[1], v[2], v[3]); }

// ---- glSecondaryColor3* ----

void __glimCurrent_SecondaryColor3f(GLfloat r, GLfloat g, GLfloat b) { currentSecondary(r, g, b); }
void __glimCurrent_SecondaryColor3fv(const GLfloat* v) { currentSecondary(v[0], v[1], v[2]); }
void __glimCurrent_SecondaryColor3d(GLdouble r, GLdouble g, GLdouble b) {
  currentSecondary(__glConvDouble(r), __glConvDouble(g), __glConvDouble(b));
}
void __glimCurrent_SecondaryColor3dv(const GLdouble* v) {
  __glimCurrent_SecondaryColor3d(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3b(GLbyte r, GLbyte g, GLbyte b) {
  currentSecondary(__glConvByte(r), __glConvByte(g), __glConvByte(b));
}
void __glimCurrent_SecondaryColor3bv(const GLbyte* v) {
  __glimCurrent_SecondaryColor3b(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3ub(GLubyte r, GLubyte g, GLubyte b) {
  currentSecondary(__glConvUByte(r), __glConvUByte(g), __glConvUByte(b));
}
void __glimCurrent_SecondaryColor3ubv(const GLubyte* v) {
  __glimCurrent_SecondaryColor3ub(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3s(GLshort r, GLshort g, GLshort b) {
  currentSecondary(__glConvShort(r), __glConvShort(g), __glConvShort(b));
}
void __glimCurrent_SecondaryColor3sv(const GLshort* v) {
  __glimCurrent_SecondaryColor3s(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3us(GLushort r, GLushort g, GLushort b) {
  currentSecondary(__glConvUShort(r), __glConvUShort(g), __glConvUShort(b));
}
void __glimCurrent_SecondaryColor3usv(const GLushort* v) {
  __glimCurrent_SecondaryColor3us(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3i(GLint r, GLint g, GLint b) {
  currentSecondary(__glConvInt(r), __glConvInt(g), __glConvInt(b));
}
void __glimCurrent_SecondaryColor3iv(const GLint* v) {
  __glimCurrent_SecondaryColor3i(v[0], v[1], v[2]);
}
void __glimCurrent_SecondaryColor3ui(GLuint r, GLuint g, GLuint b) {
  currentSecondary(__glConvUInt(r), __glConvUInt(g), __glConvUInt(b));
}
void __glimCurrent_SecondaryColor3uiv(const GLuint* v) {
  __glimCurrent_SecondaryColor3ui(v[0], v[1], v[2]);
}

// ---- glFogCoord* and glEdgeFlag* ----

void __glimCurrent_FogCoordf(GLfloat f) { currentFog(f); }
void __glimCurrent_FogCoordfv(const GLfloat* v) { currentFog(v[0]); }
void __glimCurrent_FogCoordd(GLdouble f) { currentFog(__glConvDouble(f)); }
void __glimCurrent_FogCoorddv(const GLdouble* v) { currentFog(__glConvDouble(v[0])); }

void __glimCurrent_EdgeFlag(GLboolean flag) { currentEdgeFlag(flag); }
void __glimCurrent_EdgeFlagv(const GLboolean* flag) { currentEdgeFlag(*flag); }
