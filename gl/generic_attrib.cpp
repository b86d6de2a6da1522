// The generic vertex attribute commands. Every value is four 32-bit words,
// compared and copied as bit patterns: the float forms store the converted
// floats, the integer forms the integers themselves.
//
// Between glBegin and glEnd a value goes into the vertex being built; an
// attribute given there is part of the vertex whether or not the pipeline
// consumes it, except in the full layout, which keeps storage only for
// consumed attributes. Outside glBegin/glEnd the float forms set the current
// value (attribute 0 is the vertex position and has none), drawing pending
// vertices first when they could see the change; the integer forms, which
// serve inside and outside alike, store without drawing anything.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/generic_attrib.h"

namespace {

constexpr uint32_t kGenericCount = 16;
constexpr uint32_t kSlotVertex4fv = 145;

void toCurrent(GLContext* gc, uint32_t index, const void* value) {
  memcpy(gc->state.current.genericAttribs[index], value, 16);
}

// ---- immediate-buffer forms ----

void imm(GLuint index, const void* words) {
  __glImmWriteGenericAttrib(__glCurrentContext(), index, words);
}
void immF(GLuint index, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  imm(index, v);
}
void immI(GLuint index, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  const uint32_t v[4] = {x, y, z, w};
  imm(index, v);
}

// ---- current-value forms ----

void cur(GLuint index, float x, float y, float z, float w) {
  GLContext* gc = __glCurrentContext();
  const float v[4] = {x, y, z, w};
  if (index == 0) {
    // The position: outside glBegin/glEnd the vertex command does nothing.
    if (GLEntryPoint e = gc->currentExecBlock->slots[kSlotVertex4fv])
      reinterpret_cast<void (*)(const GLfloat*)>(e)(v);
    return;
  }
  if (index >= kGenericCount) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  float* c = gc->state.current.genericAttribs[index];
  if (!__glPrepareCurrentChange(gc, kGLAttribGeneric0 + index,
                                [&] { return memcmp(c, v, sizeof v) == 0; }))
    return;
  memcpy(c, v, sizeof v);
}

bool desktopOrES2() {
  const uint32_t kind = __glCurrentContext()->apiKind;
  return kind == kGLApiDesktop || kind == kGLApiES2;
}

}  // namespace

void __glImmWriteGenericAttrib(GLContext* gc, uint32_t index, const void* value) {
  if (index >= kGenericCount) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLImmediateState& im = gc->imm;
  const uint32_t a = kGLAttribGeneric0 + index;
  const uint32_t b = kImmBitGeneric4 + index;
  const uint64_t bit = __glImmBit(b);
  ImmAttribSlot& s = im.immSlots[a];

  if (im.immBatchFormat & bit) {
    // In the layout: a second value for the same vertex replaces the first.
    if (!(im.immPendingBits & bit)) s.lastSlot += im.immStride;
    memcpy(s.lastSlot, value, 16);
    im.immPendingBits |= bit;
    return;
  }
  if (gc->beginEndState != kGLInsideBeginEnd) {
    toCurrent(gc, index, value);
    return;
  }
  if (__glImmFirstVertexOpen(im)) {
    s.firstSlot = s.lastSlot = im.immWritePtr;
    s.offset = uint32_t(im.immWritePtr - im.immPrimStart);
    s.size = 4;
    im.immWritePtr += 4;
    memcpy(s.lastSlot, value, 16);
    im.immBatchFormat |= bit;
    im.immPendingBits |= bit;
    im.immFormatCodes = (im.immFormatCodes << 6) | b;
    return;
  }
  if (im.immBatchFormat != 0) {
    // Earlier vertices of the primitive receive the current value.
    __glImmRelayout2(gc, b);
    if (!(im.immBatchFormat & bit)) {  // no memory to widen: keep the value as current
      toCurrent(gc, index, value);
      return;
    }
    s.lastSlot += im.immStride;
    memcpy(s.lastSlot, value, 16);
    im.immPendingBits |= bit;
    return;
  }
  // The full layout (or the switch to it) keeps only consumed attributes.
  if (!(im.immNeededMask & __glAttribBit(a))) {
    toCurrent(gc, index, value);
    return;
  }
  if (!im.immLayoutFixed) {
    if (memcmp(gc->state.current.genericAttribs[index], value, 16) == 0) return;
    __glImmRelayout3(gc);
  }
  if (!im.immLayoutFixed || !(im.immActiveMask & __glAttribBit(a)) || !s.firstSlot ||
      s.size != 4) {
    toCurrent(gc, index, value);
    return;
  }
  if (!(im.immPendingBits & bit)) {
    s.lastSlot = s.firstSlot + size_t(s.count) * im.immStride;
    ++s.count;
  }
  memcpy(s.lastSlot, value, 16);
  im.immPendingBits |= bit;
}

// ---- float commands: immediate-buffer and current-value forms ----

#define QM_GENERIC(name, params, x, y, z, w)                  \
  void __glim_##name params { immF(index, x, y, z, w); }      \
  void __glimCurrent_##name params { cur(index, x, y, z, w); }

QM_GENERIC(VertexAttrib1d, (GLuint index, GLdouble x), float(x), 0, 0, 1)
QM_GENERIC(VertexAttrib1dv, (GLuint index, const GLdouble* v), float(v[0]), 0, 0, 1)
QM_GENERIC(VertexAttrib1s, (GLuint index, GLshort x), float(x), 0, 0, 1)
QM_GENERIC(VertexAttrib1sv, (GLuint index, const GLshort* v), float(v[0]), 0, 0, 1)
QM_GENERIC(VertexAttrib2d, (GLuint index, GLdouble x, GLdouble y), float(x), float(y), 0, 1)
QM_GENERIC(VertexAttrib2dv, (GLuint index, const GLdouble* v), float(v[0]), float(v[1]), 0, 1)
QM_GENERIC(VertexAttrib2s, (GLuint index, GLshort x, GLshort y), float(x), float(y), 0, 1)
QM_GENERIC(VertexAttrib2sv, (GLuint index, const GLshort* v), float(v[0]), float(v[1]), 0, 1)
QM_GENERIC(VertexAttrib3d, (GLuint index, GLdouble x, GLdouble y, GLdouble z), float(x), float(y),
           float(z), 1)
QM_GENERIC(VertexAttrib3dv, (GLuint index, const GLdouble* v), float(v[0]), float(v[1]),
           float(v[2]), 1)
QM_GENERIC(VertexAttrib3s, (GLuint index, GLshort x, GLshort y, GLshort z), float(x), float(y),
           float(z), 1)
QM_GENERIC(VertexAttrib3sv, (GLuint index, const GLshort* v), float(v[0]), float(v[1]),
           float(v[2]), 1)

QM_GENERIC(VertexAttrib4Nbv, (GLuint index, const GLbyte* v), __glConvByte(v[0]),
           __glConvByte(v[1]), __glConvByte(v[2]), __glConvByte(v[3]))
QM_GENERIC(VertexAttrib4Niv, (GLuint index, const GLint* v), __glConvInt(v[0]), __glConvInt(v[1]),
           __glConvInt(v[2]), __glConvInt(v[3]))
QM_GENERIC(VertexAttrib4Nsv, (GLuint index, const GLshort* v), __glConvShort(v[0]),
           __glConvShort(v[1]), __glConvShort(v[2]), __glConvShort(v[3]))
QM_GENERIC(VertexAttrib4Nub, (GLuint index, GLubyte x, GLubyte y, GLubyte z, GLubyte w),
           __glConvUByte(x), __glConvUByte(y), __glConvUByte(z), __glConvUByte(w))
QM_GENERIC(VertexAttrib4Nubv, (GLuint index, const GLubyte* v), __glConvUByte(v[0]),
           __glConvUByte(v[1]), __glConvUByte(v[2]), __glConvUByte(v[3]))
QM_GENERIC(VertexAttrib4Nuiv, (GLuint index, const GLuint* v), __glConvUInt(v[0]),
           __glConvUInt(v[1]), __glConvUInt(v[2]), __glConvUInt(v[3]))
QM_GENERIC(VertexAttrib4Nusv, (GLuint index, const GLushort* v), __glConvUShort(v[0]),
           __glConvUShort(v[1]), __glConvUShort(v[2]), __glConvUShort(v[3]))

QM_GENERIC(VertexAttrib4bv, (GLuint index, const GLbyte* v), float(v[0]), float(v[1]), float(v[2]),
           float(v[3]))
QM_GENERIC(VertexAttrib4d, (GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w), float(x),
           float(y), float(z), float(w))
QM_GENERIC(VertexAttrib4dv, (GLuint index, const GLdouble* v), float(v[0]), float(v[1]),
           float(v[2]), float(v[3]))
QM_GENERIC(VertexAttrib4iv, (GLuint index, const GLint* v), float(v[0]), float(v[1]), float(v[2]),
           float(v[3]))
QM_GENERIC(VertexAttrib4s, (GLuint index, GLshort x, GLshort y, GLshort z, GLshort w), float(x),
           float(y), float(z), float(w))
QM_GENERIC(VertexAttrib4sv, (GLuint index, const GLshort* v), float(v[0]), float(v[1]),
           float(v[2]), float(v[3]))
QM_GENERIC(VertexAttrib4ubv, (GLuint index, const GLubyte* v), float(v[0]), float(v[1]),
           float(v[2]), float(v[3]))
QM_GENERIC(VertexAttrib4uiv, (GLuint index, const GLuint* v), float(v[0]), float(v[1]),
           float(v[2]), float(v[3]))
QM_GENERIC(VertexAttrib4usv, (GLuint index, const GLushort* v), float(v[0]), float(v[1]),
           float(v[2]), float(v[3]))

#undef QM_GENERIC

// ---- the float commands ES 2 shares: the desktop entry routes by API ----

#define QM_GENERIC_SHARED(name, params, args, x, y, z, w)         \
  void __glimES2_##name params { immF(index, x, y, z, w); }      \
  void __glim_##name params {                                    \
    if (desktopOrES2()) __glimES2_##name args;                   \
  }                                                              \
  void __glimCurrent_##name params { cur(index, x, y, z, w); }

QM_GENERIC_SHARED(VertexAttrib1f, (GLuint index, GLfloat x), (index, x), x, 0, 0, 1)
QM_GENERIC_SHARED(VertexAttrib1fv, (GLuint index, const GLfloat* v), (index, v), v[0], 0, 0, 1)
QM_GENERIC_SHARED(VertexAttrib2f, (GLuint index, GLfloat x, GLfloat y), (index, x, y), x, y, 0, 1)
QM_GENERIC_SHARED(VertexAttrib2fv, (GLuint index, const GLfloat* v), (index, v), v[0], v[1], 0, 1)
QM_GENERIC_SHARED(VertexAttrib3f, (GLuint index, GLfloat x, GLfloat y, GLfloat z),
                  (index, x, y, z), x, y, z, 1)
QM_GENERIC_SHARED(VertexAttrib3fv, (GLuint index, const GLfloat* v), (index, v), v[0], v[1], v[2],
                  1)
QM_GENERIC_SHARED(VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w),
                  (index, x, y, z, w), x, y, z, w)

#undef QM_GENERIC_SHARED

// The four-float vector hands the caller's array on unchanged.
void __glimES2_VertexAttrib4fv(GLuint index, const GLfloat* v) { imm(index, v); }
void __glim_VertexAttrib4fv(GLuint index, const GLfloat* v) {
  if (desktopOrES2()) __glimES2_VertexAttrib4fv(index, v);
}
void __glimCurrent_VertexAttrib4fv(GLuint index, const GLfloat* v) {
  cur(index, v[0], v[1], v[2], v[3]);
}

// ---- integer commands: the integers themselves, w filled with 0 ----

void __glim_VertexAttribI1i(GLuint index, GLint x) { immI(index, x, 0, 0, 0); }
void __glim_VertexAttribI1iv(GLuint index, const GLint* v) { immI(index, v[0], 0, 0, 0); }
void __glim_VertexAttribI1ui(GLuint index, GLuint x) { immI(index, x, 0, 0, 0); }
void __glim_VertexAttribI1uiv(GLuint index, const GLuint* v) { immI(index, v[0], 0, 0, 0); }
void __glim_VertexAttribI2i(GLuint index, GLint x, GLint y) { immI(index, x, y, 0, 0); }
void __glim_VertexAttribI2iv(GLuint index, const GLint* v) { immI(index, v[0], v[1], 0, 0); }
void __glim_VertexAttribI2ui(GLuint index, GLuint x, GLuint y) { immI(index, x, y, 0, 0); }
void __glim_VertexAttribI2uiv(GLuint index, const GLuint* v) { immI(index, v[0], v[1], 0, 0); }
void __glim_VertexAttribI3i(GLuint index, GLint x, GLint y, GLint z) { immI(index, x, y, z, 0); }
void __glim_VertexAttribI3iv(GLuint index, const GLint* v) { immI(index, v[0], v[1], v[2], 0); }
void __glim_VertexAttribI3ui(GLuint index, GLuint x, GLuint y, GLuint z) {
  immI(index, x, y, z, 0);
}
void __glim_VertexAttribI3uiv(GLuint index, const GLuint* v) { immI(index, v[0], v[1], v[2], 0); }
// Signed elements are sign-extended, unsigned ones zero-extended.
void __glim_VertexAttribI4bv(GLuint index, const GLbyte* v) {
  immI(index, GLint(v[0]), GLint(v[1]), GLint(v[2]), GLint(v[3]));
}
void __glim_VertexAttribI4sv(GLuint index, const GLshort* v) {
  immI(index, GLint(v[0]), GLint(v[1]), GLint(v[2]), GLint(v[3]));
}
void __glim_VertexAttribI4ubv(GLuint index, const GLubyte* v) {
  immI(index, v[0], v[1], v[2], v[3]);
}
void __glim_VertexAttribI4usv(GLuint index, const GLushort* v) {
  immI(index, v[0], v[1], v[2], v[3]);
}

void __glimES2_VertexAttribI4i(GLuint index, GLint x, GLint y, GLint z, GLint w) {
  immI(index, x, y, z, w);
}
void __glimES2_VertexAttribI4iv(GLuint index, const GLint* v) { imm(index, v); }
void __glimES2_VertexAttribI4ui(GLuint index, GLuint x, GLuint y, GLuint z, GLuint w) {
  immI(index, x, y, z, w);
}
void __glimES2_VertexAttribI4uiv(GLuint index, const GLuint* v) { imm(index, v); }
void __glexec_VertexAttribI4i(GLuint index, GLint x, GLint y, GLint z, GLint w) {
  if (desktopOrES2()) __glimES2_VertexAttribI4i(index, x, y, z, w);
}
void __glexec_VertexAttribI4iv(GLuint index, const GLint* v) {
  if (desktopOrES2()) __glimES2_VertexAttribI4iv(index, v);
}
void __glexec_VertexAttribI4ui(GLuint index, GLuint x, GLuint y, GLuint z, GLuint w) {
  if (desktopOrES2()) __glimES2_VertexAttribI4ui(index, x, y, z, w);
}
void __glexec_VertexAttribI4uiv(GLuint index, const GLuint* v) {
  if (desktopOrES2()) __glimES2_VertexAttribI4uiv(index, v);
}
