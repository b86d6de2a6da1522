// The normal commands: inside glBegin/glEnd they write the immediate vertex
// buffer, outside they set or defer the current normal. While lighting is on
// every normal also becomes the current normal at once, so the lighting of
// later commands sees it without waiting for the batch.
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

void normal(GLfloat x, GLfloat y, GLfloat z) {
  GLContext* gc = __glCurrentContext();
  // A normal still waiting from a call outside glBegin/glEnd is superseded.
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
  // Outside any primitive (an ES context, which has no glBegin) the normal
  // is the current normal at once, lit or not.
  const bool outside = gc->beginEndState != kGLInsideBeginEnd;
  const bool inLayout = gc->imm.immBatchFormat & __glImmBit(kImmBitNormal3);
  const bool consumed = gc->imm.immNeededMask & __glAttribBit(kGLAttribNormal);
  if (outside || gc->state.enables.lighting || (!inLayout && !consumed)) {
    float* n = gc->state.current.normal;
    n[0] = x;
    n[1] = y;
    n[2] = z;
    n[3] = 1.0f;
  }
  if (outside || (!inLayout && !consumed)) return;
  const float v[3] = {x, y, z};
  __glImmAttrib(gc, kImmBitNormal3, v);
}

}  // namespace

void __glimDesktop_Normal3f(GLfloat x, GLfloat y, GLfloat z) { normal(x, y, z); }
void __glimES1_Normal3f(GLfloat x, GLfloat y, GLfloat z) { __glimDesktop_Normal3f(x, y, z); }
void __glimES2_Normal3f(GLfloat x, GLfloat y, GLfloat z) { __glimDesktop_Normal3f(x, y, z); }

void __glim_Normal3f(GLfloat x, GLfloat y, GLfloat z) {
  switch (__glCurrentContext()->apiKind) {
    case kGLApiDesktop: __glimDesktop_Normal3f(x, y, z); break;
    case kGLApiES1: __glimES1_Normal3f(x, y, z); break;
    case kGLApiES2: __glimES2_Normal3f(x, y, z); break;
    default: break;
  }
}

void __glim_Normal3x(GLfixed x, GLfixed y, GLfixed z) {
  __glim_Normal3f(__glConvFixed(x), __glConvFixed(y), __glConvFixed(z));
}
void __glimES1_Normal3x(GLfixed x, GLfixed y, GLfixed z) { __glim_Normal3x(x, y, z); }

void __glim_Normal3fv(const GLfloat* v) { normal(v[0], v[1], v[2]); }
void __glim_Normal3b(GLbyte x, GLbyte y, GLbyte z) {
  normal(__glConvByte(x), __glConvByte(y), __glConvByte(z));
}
void __glim_Normal3bv(const GLbyte* v) { __glim_Normal3b(v[0], v[1], v[2]); }
void __glim_Normal3s(GLshort x, GLshort y, GLshort z) {
  normal(__glConvShort(x), __glConvShort(y), __glConvShort(z));
}
void __glim_Normal3sv(const GLshort* v) { __glim_Normal3s(v[0], v[1], v[2]); }
void __glim_Normal3i(GLint x, GLint y, GLint z) {
  normal(__glConvInt(x), __glConvInt(y), __glConvInt(z));
}
void __glim_Normal3iv(const GLint* v) { __glim_Normal3i(v[0], v[1], v[2]); }
void __glim_Normal3d(GLdouble x, GLdouble y, GLdouble z) {
  normal(__glConvDouble(x), __glConvDouble(y), __glConvDouble(z));
}
void __glim_Normal3dv(const GLdouble* v) { __glim_Normal3d(v[0], v[1], v[2]); }

// ---- outside glBegin/glEnd ----
// A normal the pipeline consumes waits in the deferred normal until
// something reads or draws with it; one it does not consume is current at
// once and supersedes a waiting one.

namespace {

void currentNormal(GLfloat x, GLfloat y, GLfloat z) {
  GLContext* gc = __glCurrentContext();
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  const float v[4] = {x, y, z, 1.0f};
  float* deferred = gc->state.deferred.deferredNormal;
  if (__glNeededAttribs(gc) & __glAttribBit(kGLAttribNormal)) {
    gc->state.deferredFlags |= kGLDeferredNormal;
    memcpy(deferred, v, sizeof v);
    return;
  }
  memcpy(gc->state.current.normal, v, sizeof v);
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
  memcpy(deferred, v, sizeof v);
}

}  // namespace

void __glimCurrent_Normal3f(GLfloat x, GLfloat y, GLfloat z) { currentNormal(x, y, z); }
void __glimCurrent_Normal3fv(const GLfloat* v) { currentNormal(v[0], v[1], v[2]); }
void __glimCurrent_Normal3b(GLbyte x, GLbyte y, GLbyte z) {
  currentNormal(__glConvByte(x), __glConvByte(y), __glConvByte(z));
}
void __glimCurrent_Normal3bv(const GLbyte* v) { __glimCurrent_Normal3b(v[0], v[1], v[2]); }
void __glimCurrent_Normal3s(GLshort x, GLshort y, GLshort z) {
  currentNormal(__glConvShort(x), __glConvShort(y), __glConvShort(z));
}
void __glimCurrent_Normal3sv(const GLshort* v) { __glimCurrent_Normal3s(v[0], v[1], v[2]); }
void __glimCurrent_Normal3i(GLint x, GLint y, GLint z) {
  currentNormal(__glConvInt(x), __glConvInt(y), __glConvInt(z));
}
void __glimCurrent_Normal3iv(const GLint* v) { __glimCurrent_Normal3i(v[0], v[1], v[2]); }
void __glimCurrent_Normal3d(GLdouble x, GLdouble y, GLdouble z) {
  currentNormal(__glConvDouble(x), __glConvDouble(y), __glConvDouble(z));
}
void __glimCurrent_Normal3dv(const GLdouble* v) { __glimCurrent_Normal3d(v[0], v[1], v[2]); }
