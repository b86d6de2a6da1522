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
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
#include "gl/deferred.h"
#include "gl/immediate.h"
#include "gl/lists.h"

namespace {

void normal(GLContext* gc, GLfloat x, GLfloat y, GLfloat z) {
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

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::Normal> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    normal(gc, v[0], v[1], v[2]);
  }
};

// Every glNormal3* but glNormal3f, which switches on the API kind.
QM_NORMAL_ROWS(QM_ATTRIB_IMMEDIATE)
// The recording forms, for the vertex cache.
QM_NORMAL_ROWS(QM_ATTRIB_RECORD)

void __glimDesktop_Normal3f(GLfloat x, GLfloat y, GLfloat z) {
  normal(__glCurrentContext(), x, y, z);
}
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

// ---- outside glBegin/glEnd ----
// A normal the pipeline consumes waits in the deferred normal until
// something reads or draws with it; one it does not consume is current at
// once and supersedes a waiting one.

namespace {

void currentNormal(GLContext* gc, GLfloat x, GLfloat y, GLfloat z) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  const float v[4] = {x, y, z, 1.0f};
  float* deferred = gc->state.deferred.deferredNormal;
  if (__glNeededAttribs(gc) & __glAttribBit(kGLAttribNormal)) {
    gc->state.deferredFlags |= kGLDeferredNormal;
    memcpy(deferred, v, sizeof v);
    // The next glVertex3fv takes the waiting normal with it.
    __glSelectNormalVertexPath(gc);
    __glArmCompareNormalVertex(gc);
    return;
  }
  memcpy(gc->state.current.normal, v, sizeof v);
  gc->state.deferredFlags &= static_cast<uint16_t>(~kGLDeferredNormal);
  memcpy(deferred, v, sizeof v);
}

}  // namespace

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::Normal> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    currentNormal(gc, v[0], v[1], v[2]);
  }
};

QM_NORMAL_ROWS(QM_ATTRIB_CURRENT)
