// Generic vertex attributes and the current-value texture coordinates: the
// write routine every immediate-buffer generic attribute command ends in,
// and the test the current-value forms share before they change a value
// that pending vertices may still need.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "driver/gl_context.h"
#include "gl/immediate.h"
#include "gl/services.h"

// Stores four 32-bit words (float bit patterns or integers) as generic
// attribute `index`: into the vertex being built between glBegin and glEnd,
// else as the current value. An index above 15 records GL_INVALID_VALUE.
void __glImmWriteGenericAttrib(GLContext* gc, uint32_t index, const void* value);

// The attributes the current pipeline consumes, brought up to date.
inline uint32_t __glNeededAttribs(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  if (im.immNeededStale) {
    __glComputeNeededAttribs(gc);
    im.immNeededStale = 0;
  }
  return im.immNeededMask;
}

// Before a current-value form changes attribute `attrib`: draws deferred
// list geometry, and pending vertices when they may use the old value.
// `equal` tells whether the new value equals the current one; it is asked
// only while vertices are pending that take the attribute from the current
// value. False: the value is unchanged and nothing must be stored.
template <typename Equal>
inline bool __glPrepareCurrentChange(GLContext* gc, uint32_t attrib, Equal equal) {
  if (gc->beginEndState == kGLListGeometryPending) __glFlushDeferredListGeometry(gc);
  if (gc->beginEndState != kGLVerticesPending || !(__glNeededAttribs(gc) & __glAttribBit(attrib)))
    return true;
  // A batch that stored the attribute per vertex is always drawn first.
  if (!(gc->imm.immPrevPresentMask & __glAttribBit(attrib)) && equal()) return false;
  __glFlushPendingVertices(gc);
  return true;
}

// The packed 2_10_10_10 generic attribute commands: decodes the first `count`
// fields (1 to 4) of `value` by `type` and stores them as attribute `index`.
// Refused between glBegin and glEnd.
void __glVertexAttribPacked(GLuint index, GLenum type, GLboolean normalized, GLuint value,
                            uint32_t count);
// Splits a signed 2_10_10_10 word into its four two's-complement fields.
void __glUnpackInt2_10_10_10(GLuint value, GLint* x, GLint* y, GLint* z, GLint* w);
