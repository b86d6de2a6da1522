// The texture-coordinate and vertex commands outside glBegin/glEnd: a
// texture coordinate becomes the current coordinate of its unit, a vertex
// does nothing. Pending vertices that take the unit's coordinate from the
// current value are drawn before it changes; repeating the value keeps them.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/generic_attrib.h"

namespace {

constexpr uint32_t kUnits = 8;

void store(uint32_t u, float s, float t, float r, float q) {
  GLContext* gc = __glCurrentContext();
  float* c = gc->state.current.texCoords[u];
  // Floating-point comparison: NaN differs, +0.0 equals -0.0.
  if (!__glPrepareCurrentChange(gc, kGLAttribTexCoord0 + u, [&] {
        return c[0] == s && c[1] == t && c[2] == r && c[3] == q;
      }))
    return;
  c[0] = s;
  c[1] = t;
  c[2] = r;
  c[3] = q;
}

// A bad target records GL_INVALID_ENUM and nothing else happens.
void storeMulti(GLenum target, float s, float t, float r, float q) {
  const uint32_t u = target - GL_TEXTURE0;
  if (u >= kUnits) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  store(u, s, t, r, q);
}

}  // namespace

// ---- glTexCoord: unit 0 ----

void __glimCurrent_TexCoord1d(GLdouble s) { store(0, float(s), 0, 0, 1); }
void __glimCurrent_TexCoord1dv(const GLdouble* v) { store(0, float(v[0]), 0, 0, 1); }
void __glimCurrent_TexCoord1f(GLfloat s) { store(0, s, 0, 0, 1); }
void __glimCurrent_TexCoord1fv(const GLfloat* v) { store(0, v[0], 0, 0, 1); }
void __glimCurrent_TexCoord1i(GLint s) { store(0, float(s), 0, 0, 1); }
void __glimCurrent_TexCoord1iv(const GLint* v) { store(0, float(v[0]), 0, 0, 1); }
void __glimCurrent_TexCoord1s(GLshort s) { store(0, float(s), 0, 0, 1); }
void __glimCurrent_TexCoord1sv(const GLshort* v) { store(0, float(v[0]), 0, 0, 1); }

void __glimCurrent_TexCoord2d(GLdouble s, GLdouble t) { store(0, float(s), float(t), 0, 1); }
void __glimCurrent_TexCoord2dv(const GLdouble* v) { store(0, float(v[0]), float(v[1]), 0, 1); }
void __glimCurrent_TexCoord2f(GLfloat s, GLfloat t) { store(0, s, t, 0, 1); }
void __glimCurrent_TexCoord2fv(const GLfloat* v) { store(0, v[0], v[1], 0, 1); }
void __glimCurrent_TexCoord2i(GLint s, GLint t) { store(0, float(s), float(t), 0, 1); }
void __glimCurrent_TexCoord2iv(const GLint* v) { store(0, float(v[0]), float(v[1]), 0, 1); }
void __glimCurrent_TexCoord2s(GLshort s, GLshort t) { store(0, float(s), float(t), 0, 1); }
void __glimCurrent_TexCoord2sv(const GLshort* v) { store(0, float(v[0]), float(v[1]), 0, 1); }

void __glimCurrent_TexCoord3d(GLdouble s, GLdouble t, GLdouble r) {
  store(0, float(s), float(t), float(r), 1);
}
void __glimCurrent_TexCoord3dv(const GLdouble* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), 1);
}
void __glimCurrent_TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { store(0, s, t, r, 1); }
void __glimCurrent_TexCoord3fv(const GLfloat* v) { store(0, v[0], v[1], v[2], 1); }
void __glimCurrent_TexCoord3i(GLint s, GLint t, GLint r) {
  store(0, float(s), float(t), float(r), 1);
}
void __glimCurrent_TexCoord3iv(const GLint* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), 1);
}
void __glimCurrent_TexCoord3s(GLshort s, GLshort t, GLshort r) {
  store(0, float(s), float(t), float(r), 1);
}
void __glimCurrent_TexCoord3sv(const GLshort* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), 1);
}

void __glimCurrent_TexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
  store(0, float(s), float(t), float(r), float(q));
}
void __glimCurrent_TexCoord4dv(const GLdouble* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glimCurrent_TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { store(0, s, t, r, q); }
void __glimCurrent_TexCoord4fv(const GLfloat* v) { store(0, v[0], v[1], v[2], v[3]); }
void __glimCurrent_TexCoord4i(GLint s, GLint t, GLint r, GLint q) {
  store(0, float(s), float(t), float(r), float(q));
}
void __glimCurrent_TexCoord4iv(const GLint* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glimCurrent_TexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) {
  store(0, float(s), float(t), float(r), float(q));
}
void __glimCurrent_TexCoord4sv(const GLshort* v) {
  store(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

// ---- glMultiTexCoord: the unit named by the target ----

void __glimCurrent_MultiTexCoord1d(GLenum e, GLdouble s) { storeMulti(e, float(s), 0, 0, 1); }
void __glimCurrent_MultiTexCoord1dv(GLenum e, const GLdouble* v) {
  storeMulti(e, float(v[0]), 0, 0, 1);
}
void __glimCurrent_MultiTexCoord1f(GLenum e, GLfloat s) { storeMulti(e, s, 0, 0, 1); }
void __glimCurrent_MultiTexCoord1fv(GLenum e, const GLfloat* v) { storeMulti(e, v[0], 0, 0, 1); }
void __glimCurrent_MultiTexCoord1i(GLenum e, GLint s) { storeMulti(e, float(s), 0, 0, 1); }
void __glimCurrent_MultiTexCoord1iv(GLenum e, const GLint* v) {
  storeMulti(e, float(v[0]), 0, 0, 1);
}
void __glimCurrent_MultiTexCoord1s(GLenum e, GLshort s) { storeMulti(e, float(s), 0, 0, 1); }
void __glimCurrent_MultiTexCoord1sv(GLenum e, const GLshort* v) {
  storeMulti(e, float(v[0]), 0, 0, 1);
}

void __glimCurrent_MultiTexCoord2d(GLenum e, GLdouble s, GLdouble t) {
  storeMulti(e, float(s), float(t), 0, 1);
}
void __glimCurrent_MultiTexCoord2dv(GLenum e, const GLdouble* v) {
  storeMulti(e, float(v[0]), float(v[1]), 0, 1);
}
void __glimCurrent_MultiTexCoord2f(GLenum e, GLfloat s, GLfloat t) { storeMulti(e, s, t, 0, 1); }
void __glimCurrent_MultiTexCoord2fv(GLenum e, const GLfloat* v) {
  storeMulti(e, v[0], v[1], 0, 1);
}
void __glimCurrent_MultiTexCoord2i(GLenum e, GLint s, GLint t) {
  storeMulti(e, float(s), float(t), 0, 1);
}
void __glimCurrent_MultiTexCoord2iv(GLenum e, const GLint* v) {
  storeMulti(e, float(v[0]), float(v[1]), 0, 1);
}
void __glimCurrent_MultiTexCoord2s(GLenum e, GLshort s, GLshort t) {
  storeMulti(e, float(s), float(t), 0, 1);
}
void __glimCurrent_MultiTexCoord2sv(GLenum e, const GLshort* v) {
  storeMulti(e, float(v[0]), float(v[1]), 0, 1);
}

void __glimCurrent_MultiTexCoord3d(GLenum e, GLdouble s, GLdouble t, GLdouble r) {
  storeMulti(e, float(s), float(t), float(r), 1);
}
void __glimCurrent_MultiTexCoord3dv(GLenum e, const GLdouble* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), 1);
}
void __glimCurrent_MultiTexCoord3f(GLenum e, GLfloat s, GLfloat t, GLfloat r) {
  storeMulti(e, s, t, r, 1);
}
void __glimCurrent_MultiTexCoord3fv(GLenum e, const GLfloat* v) {
  storeMulti(e, v[0], v[1], v[2], 1);
}
void __glimCurrent_MultiTexCoord3i(GLenum e, GLint s, GLint t, GLint r) {
  storeMulti(e, float(s), float(t), float(r), 1);
}
void __glimCurrent_MultiTexCoord3iv(GLenum e, const GLint* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), 1);
}
void __glimCurrent_MultiTexCoord3s(GLenum e, GLshort s, GLshort t, GLshort r) {
  storeMulti(e, float(s), float(t), float(r), 1);
}
void __glimCurrent_MultiTexCoord3sv(GLenum e, const GLshort* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), 1);
}

void __glimCurrent_MultiTexCoord4d(GLenum e, GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
  storeMulti(e, float(s), float(t), float(r), float(q));
}
void __glimCurrent_MultiTexCoord4dv(GLenum e, const GLdouble* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glimCurrent_MultiTexCoord4f(GLenum e, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  storeMulti(e, s, t, r, q);
}
void __glimCurrent_MultiTexCoord4fv(GLenum e, const GLfloat* v) {
  storeMulti(e, v[0], v[1], v[2], v[3]);
}
void __glimCurrent_MultiTexCoord4i(GLenum e, GLint s, GLint t, GLint r, GLint q) {
  storeMulti(e, float(s), float(t), float(r), float(q));
}
void __glimCurrent_MultiTexCoord4iv(GLenum e, const GLint* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glimCurrent_MultiTexCoord4s(GLenum e, GLshort s, GLshort t, GLshort r, GLshort q) {
  storeMulti(e, float(s), float(t), float(r), float(q));
}
void __glimCurrent_MultiTexCoord4sv(GLenum e, const GLshort* v) {
  storeMulti(e, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

// ---- glVertex: a vertex outside glBegin/glEnd has no effect ----

void __glimCurrent_Vertex2d(GLdouble, GLdouble) {}
void __glimCurrent_Vertex2dv(const GLdouble*) {}
void __glimCurrent_Vertex2f(GLfloat, GLfloat) {}
void __glimCurrent_Vertex2fv(const GLfloat*) {}
void __glimCurrent_Vertex2i(GLint, GLint) {}
void __glimCurrent_Vertex2iv(const GLint*) {}
void __glimCurrent_Vertex2s(GLshort, GLshort) {}
void __glimCurrent_Vertex2sv(const GLshort*) {}
void __glimCurrent_Vertex3d(GLdouble, GLdouble, GLdouble) {}
void __glimCurrent_Vertex3dv(const GLdouble*) {}
void __glimCurrent_Vertex3f(GLfloat, GLfloat, GLfloat) {}
void __glimCurrent_Vertex3fv(const GLfloat*) {}
void __glimCurrent_Vertex3i(GLint, GLint, GLint) {}
void __glimCurrent_Vertex3iv(const GLint*) {}
void __glimCurrent_Vertex3s(GLshort, GLshort, GLshort) {}
void __glimCurrent_Vertex3sv(const GLshort*) {}
void __glimCurrent_Vertex4d(GLdouble, GLdouble, GLdouble, GLdouble) {}
void __glimCurrent_Vertex4dv(const GLdouble*) {}
void __glimCurrent_Vertex4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void __glimCurrent_Vertex4fv(const GLfloat*) {}
void __glimCurrent_Vertex4i(GLint, GLint, GLint, GLint) {}
void __glimCurrent_Vertex4iv(const GLint*) {}
void __glimCurrent_Vertex4s(GLshort, GLshort, GLshort, GLshort) {}
void __glimCurrent_Vertex4sv(const GLshort*) {}
