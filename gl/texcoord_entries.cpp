// The texture-coordinate commands of the immediate vertex buffer. Unit u
// stores its coordinate as two, three or four floats; a unit that first
// arrives in the middle of a primitive takes the four-float form when its
// current r or q is not the default, so the earlier vertices, which receive
// the current coordinate, keep it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/immediate.h"

namespace {

constexpr uint32_t kUnits = 8;

uint64_t unitBits(uint32_t u) {
  return __glImmBit(kImmBitTexCoord2 + u) | __glImmBit(kImmBitTexCoord3 + u) |
         __glImmBit(kImmBitTexCoord4 + u);
}

// k floats of unit u; v holds at least k floats.
void write(GLContext* gc, uint32_t u, uint32_t k, const GLfloat* v) {
  const uint32_t own = (k == 2 ? kImmBitTexCoord2 : k == 3 ? kImmBitTexCoord3 : kImmBitTexCoord4) + u;
  const GLImmediateState& im = gc->imm;
  if (!(im.immBatchFormat & __glImmBit(own)) &&
      !(im.immNeededMask & __glAttribBit(kGLAttribTexCoord0 + u))) {
    // Not consumed: the current coordinate, completed with r = 0 and q = 1.
    float* c = gc->state.current.texCoords[u];
    c[0] = v[0];
    c[1] = v[1];
    c[2] = k > 2 ? v[2] : 0.0f;
    c[3] = k > 3 ? v[3] : 1.0f;
    return;
  }
  if (k < 4 && !(im.immBatchFormat & __glImmBit(own)) &&
      (im.immNeededMask & __glAttribBit(kGLAttribTexCoord0 + u)) && !__glImmFirstVertexOpen(im) &&
      im.immBatchFormat != 0 && (im.immBatchFormat & unitBits(u)) == 0) {
    const float* c = gc->state.current.texCoords[u];
    const bool keepsDefaults = k == 2 ? (c[2] == 0.0f && c[3] == 1.0f) : c[3] == 1.0f;
    if (!keepsDefaults) {
      const float w[4] = {v[0], v[1], k == 3 ? v[2] : 0.0f, 1.0f};
      __glImmAttrib(gc, kImmBitTexCoord4 + u, w);
      return;
    }
  }
  __glImmAttrib(gc, own, v);
}

// The unit of a glMultiTexCoord target, or kUnits after recording
// GL_INVALID_ENUM.
uint32_t unitOf(GLenum target) {
  const uint32_t u = target - GL_TEXTURE0;
  if (u >= kUnits) {
    __glSetError(GL_INVALID_ENUM);
    return kUnits;
  }
  return u;
}

void tc2(uint32_t u, GLfloat s, GLfloat t) {
  const float v[2] = {s, t};
  write(__glCurrentContext(), u, 2, v);
}
void tc3(uint32_t u, GLfloat s, GLfloat t, GLfloat r) {
  const float v[3] = {s, t, r};
  write(__glCurrentContext(), u, 3, v);
}
void tc4(uint32_t u, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  const float v[4] = {s, t, r, q};
  write(__glCurrentContext(), u, 4, v);
}

void mtc2(GLenum target, GLfloat s, GLfloat t) {
  const uint32_t u = unitOf(target);
  if (u < kUnits) tc2(u, s, t);
}
void mtc3(GLenum target, GLfloat s, GLfloat t, GLfloat r) {
  const uint32_t u = unitOf(target);
  if (u < kUnits) tc3(u, s, t, r);
}
void mtc4(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  const uint32_t u = unitOf(target);
  if (u < kUnits) tc4(u, s, t, r, q);
}

}  // namespace

void __glImmWriteTexCoord2(GLContext* gc, uint32_t unit, const GLfloat* v) { write(gc, unit, 2, v); }
void __glImmWriteTexCoord3(GLContext* gc, uint32_t unit, const GLfloat* v) { write(gc, unit, 3, v); }
void __glImmWriteTexCoord4(GLContext* gc, uint32_t unit, const GLfloat* v) { write(gc, unit, 4, v); }

// ---- glTexCoord: unit 0 ----

void __glim_TexCoord1f(GLfloat s) { tc2(0, s, 0.0f); }
void __glim_TexCoord1fv(const GLfloat* v) { tc2(0, v[0], 0.0f); }
void __glim_TexCoord1d(GLdouble s) { tc2(0, float(s), 0.0f); }
void __glim_TexCoord1dv(const GLdouble* v) { tc2(0, float(v[0]), 0.0f); }
void __glim_TexCoord1i(GLint s) { tc2(0, float(s), 0.0f); }
void __glim_TexCoord1iv(const GLint* v) { tc2(0, float(v[0]), 0.0f); }
void __glim_TexCoord1s(GLshort s) { tc2(0, float(s), 0.0f); }
void __glim_TexCoord1sv(const GLshort* v) { tc2(0, float(v[0]), 0.0f); }

void __glim_TexCoord2f(GLfloat s, GLfloat t) { tc2(0, s, t); }
void __glim_TexCoord2fv(const GLfloat* v) { write(__glCurrentContext(), 0, 2, v); }
void __glim_TexCoord2d(GLdouble s, GLdouble t) { tc2(0, float(s), float(t)); }
void __glim_TexCoord2dv(const GLdouble* v) { tc2(0, float(v[0]), float(v[1])); }
void __glim_TexCoord2i(GLint s, GLint t) { tc2(0, float(s), float(t)); }
void __glim_TexCoord2iv(const GLint* v) { tc2(0, float(v[0]), float(v[1])); }
void __glim_TexCoord2s(GLshort s, GLshort t) { tc2(0, float(s), float(t)); }
void __glim_TexCoord2sv(const GLshort* v) { tc2(0, float(v[0]), float(v[1])); }

void __glim_TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { tc3(0, s, t, r); }
void __glim_TexCoord3fv(const GLfloat* v) { write(__glCurrentContext(), 0, 3, v); }
void __glim_TexCoord3d(GLdouble s, GLdouble t, GLdouble r) { tc3(0, float(s), float(t), float(r)); }
void __glim_TexCoord3dv(const GLdouble* v) { tc3(0, float(v[0]), float(v[1]), float(v[2])); }
void __glim_TexCoord3i(GLint s, GLint t, GLint r) { tc3(0, float(s), float(t), float(r)); }
void __glim_TexCoord3iv(const GLint* v) { tc3(0, float(v[0]), float(v[1]), float(v[2])); }
void __glim_TexCoord3s(GLshort s, GLshort t, GLshort r) { tc3(0, float(s), float(t), float(r)); }
void __glim_TexCoord3sv(const GLshort* v) { tc3(0, float(v[0]), float(v[1]), float(v[2])); }

void __glim_TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { tc4(0, s, t, r, q); }
void __glim_TexCoord4fv(const GLfloat* v) { write(__glCurrentContext(), 0, 4, v); }
void __glim_TexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
  tc4(0, float(s), float(t), float(r), float(q));
}
void __glim_TexCoord4dv(const GLdouble* v) {
  tc4(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_TexCoord4i(GLint s, GLint t, GLint r, GLint q) {
  tc4(0, float(s), float(t), float(r), float(q));
}
void __glim_TexCoord4iv(const GLint* v) {
  tc4(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_TexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) {
  tc4(0, float(s), float(t), float(r), float(q));
}
void __glim_TexCoord4sv(const GLshort* v) {
  tc4(0, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

// ---- glMultiTexCoord: the unit named by the target ----

void __glim_MultiTexCoord1f(GLenum t, GLfloat s) { mtc2(t, s, 0.0f); }
void __glim_MultiTexCoord1fv(GLenum t, const GLfloat* v) { mtc2(t, v[0], 0.0f); }
void __glim_MultiTexCoord1d(GLenum t, GLdouble s) { mtc2(t, float(s), 0.0f); }
void __glim_MultiTexCoord1dv(GLenum t, const GLdouble* v) { mtc2(t, float(v[0]), 0.0f); }
void __glim_MultiTexCoord1i(GLenum t, GLint s) { mtc2(t, float(s), 0.0f); }
void __glim_MultiTexCoord1iv(GLenum t, const GLint* v) { mtc2(t, float(v[0]), 0.0f); }
void __glim_MultiTexCoord1s(GLenum t, GLshort s) { mtc2(t, float(s), 0.0f); }
void __glim_MultiTexCoord1sv(GLenum t, const GLshort* v) { mtc2(t, float(v[0]), 0.0f); }

void __glim_MultiTexCoord2f(GLenum t, GLfloat s, GLfloat tt) { mtc2(t, s, tt); }
void __glim_MultiTexCoord2fv(GLenum t, const GLfloat* v) { mtc2(t, v[0], v[1]); }
void __glim_MultiTexCoord2d(GLenum t, GLdouble s, GLdouble tt) { mtc2(t, float(s), float(tt)); }
void __glim_MultiTexCoord2dv(GLenum t, const GLdouble* v) { mtc2(t, float(v[0]), float(v[1])); }
void __glim_MultiTexCoord2i(GLenum t, GLint s, GLint tt) { mtc2(t, float(s), float(tt)); }
void __glim_MultiTexCoord2iv(GLenum t, const GLint* v) { mtc2(t, float(v[0]), float(v[1])); }
void __glim_MultiTexCoord2s(GLenum t, GLshort s, GLshort tt) { mtc2(t, float(s), float(tt)); }
void __glim_MultiTexCoord2sv(GLenum t, const GLshort* v) { mtc2(t, float(v[0]), float(v[1])); }

void __glim_MultiTexCoord3f(GLenum t, GLfloat s, GLfloat tt, GLfloat r) { mtc3(t, s, tt, r); }
void __glim_MultiTexCoord3fv(GLenum t, const GLfloat* v) { mtc3(t, v[0], v[1], v[2]); }
void __glim_MultiTexCoord3d(GLenum t, GLdouble s, GLdouble tt, GLdouble r) {
  mtc3(t, float(s), float(tt), float(r));
}
void __glim_MultiTexCoord3dv(GLenum t, const GLdouble* v) {
  mtc3(t, float(v[0]), float(v[1]), float(v[2]));
}
void __glim_MultiTexCoord3i(GLenum t, GLint s, GLint tt, GLint r) {
  mtc3(t, float(s), float(tt), float(r));
}
void __glim_MultiTexCoord3iv(GLenum t, const GLint* v) {
  mtc3(t, float(v[0]), float(v[1]), float(v[2]));
}
void __glim_MultiTexCoord3s(GLenum t, GLshort s, GLshort tt, GLshort r) {
  mtc3(t, float(s), float(tt), float(r));
}
void __glim_MultiTexCoord3sv(GLenum t, const GLshort* v) {
  mtc3(t, float(v[0]), float(v[1]), float(v[2]));
}

void __glimGL_MultiTexCoord4f(GLenum t, GLfloat s, GLfloat tt, GLfloat r, GLfloat q) {
  mtc4(t, s, tt, r, q);
}
void __glimES2_MultiTexCoord4f(GLenum t, GLfloat s, GLfloat tt, GLfloat r, GLfloat q) {
  __glimGL_MultiTexCoord4f(t, s, tt, r, q);
}
// An ES 1 context has no glBegin: its coordinates are current values only.
void __glimES1_MultiTexCoord4f(GLenum t, GLfloat s, GLfloat tt, GLfloat r, GLfloat q) {
  const uint32_t u = unitOf(t);
  if (u >= kUnits) return;
  float* c = __glCurrentContext()->state.current.texCoords[u];
  c[0] = s;
  c[1] = tt;
  c[2] = r;
  c[3] = q;
}
void __glim_MultiTexCoord4f(GLenum t, GLfloat s, GLfloat tt, GLfloat r, GLfloat q) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: __glimGL_MultiTexCoord4f(t, s, tt, r, q); break;
    case kGLApiES1: __glimES1_MultiTexCoord4f(t, s, tt, r, q); break;
    case kGLApiES2: __glimES2_MultiTexCoord4f(t, s, tt, r, q); break;
    default: break;
  }
}
void __glimFixed_MultiTexCoord4x(GLenum t, GLfixed s, GLfixed tt, GLfixed r, GLfixed q) {
  __glim_MultiTexCoord4f(t, __glConvFixed(s), __glConvFixed(tt), __glConvFixed(r), __glConvFixed(q));
}
void __glimES1_MultiTexCoord4x(GLenum t, GLfixed s, GLfixed tt, GLfixed r, GLfixed q) {
  __glimFixed_MultiTexCoord4x(t, s, tt, r, q);
}

void __glim_MultiTexCoord4fv(GLenum t, const GLfloat* v) { mtc4(t, v[0], v[1], v[2], v[3]); }
void __glim_MultiTexCoord4d(GLenum t, GLdouble s, GLdouble tt, GLdouble r, GLdouble q) {
  mtc4(t, float(s), float(tt), float(r), float(q));
}
void __glim_MultiTexCoord4dv(GLenum t, const GLdouble* v) {
  mtc4(t, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_MultiTexCoord4i(GLenum t, GLint s, GLint tt, GLint r, GLint q) {
  mtc4(t, float(s), float(tt), float(r), float(q));
}
void __glim_MultiTexCoord4iv(GLenum t, const GLint* v) {
  mtc4(t, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_MultiTexCoord4s(GLenum t, GLshort s, GLshort tt, GLshort r, GLshort q) {
  mtc4(t, float(s), float(tt), float(r), float(q));
}
void __glim_MultiTexCoord4sv(GLenum t, const GLshort* v) {
  mtc4(t, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
