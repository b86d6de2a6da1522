// The vertex commands of the immediate vertex buffer and the completion of
// a vertex that did not give every attribute of the batch format.
//
// A vertex whose attributes match the batch format costs one stride step and
// the stores of its position; one that gives only some of them copies the
// rest from the previous vertex first. Anything else (the first vertex of a
// batch, a new attribute or format, a normal or colour waiting outside
// glBegin/glEnd, the full layout) goes through the buffer's vertex protocol.
#include <bit>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/deferred.h"
#include "gl/immediate.h"

namespace {

// P: the position's layout bit; N: its words.
template <uint32_t P, uint32_t N>
inline void vertex(const GLfloat* v) {
  GLContext* gc = __glCurrentContext();
  GLImmediateState& im = gc->imm;
  const uint64_t written = im.immPendingBits | __glImmBit(P);
  if (written != im.immBatchFormat) {
    const bool subset = (written & ~im.immBatchFormat) == 0;
    if (!subset || (gc->state.deferredFlags & (kGLDeferredNormal | kGLDeferredColor))) {
      __glImmVertex(gc, P, v);
      return;
    }
    __glImmCompleteVertex(gc);
  }
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  pos.lastSlot += im.immStride;
  for (uint32_t i = 0; i < N; ++i) pos.lastSlot[i] = v[i];
  ++pos.count;
  im.immPendingBits = 0;
  if (__glImmNeedsWrap(im)) __glImmWrapPrimitive(gc);
}

inline void v2(GLfloat x, GLfloat y) {
  const float v[2] = {x, y};
  vertex<kImmBitPosition2, 2>(v);
}
inline void v3(GLfloat x, GLfloat y, GLfloat z) {
  const float v[3] = {x, y, z};
  vertex<kImmBitPosition3, 3>(v);
}
inline void v4(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const float v[4] = {x, y, z, w};
  vertex<kImmBitPosition4, 4>(v);
}

}  // namespace

void __glImmCompleteVertex(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  uint64_t missing = im.immBatchFormat & ~im.immPendingBits;
  const uint32_t vertexIndex = im.immSlots[kGLAttribPosition].count;
  if (missing & __glImmBit(kImmBitEdgeFlag)) {
    im.immEdgeFlags[vertexIndex] =
        vertexIndex > 0 ? im.immEdgeFlags[vertexIndex - 1] : gc->state.polygon.edgeFlag;
    missing &= ~__glImmBit(kImmBitEdgeFlag);
  }
  // The position closes the vertex itself.
  missing &= ~(__glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
               __glImmBit(kImmBitPosition4));
  const uintptr_t start = reinterpret_cast<uintptr_t>(im.immVertexStart);
  while (missing) {
    const uint32_t bit = uint32_t(std::countr_zero(missing));
    missing &= missing - 1;
    const uint32_t attrib = __glImmLayoutBitInfo[bit].attribute;
    ImmAttribSlot& slot = im.immSlots[attrib];
    // A slot pointer before the buffer start means no vertex of this batch
    // holds the attribute yet (a wrap carried none over).
    const bool fromPrevious = reinterpret_cast<uintptr_t>(slot.lastSlot) >= start;
    const float* previous = slot.lastSlot;
    slot.lastSlot += im.immStride;
    if (fromPrevious) {
      memcpy(slot.lastSlot, previous, slot.size * sizeof(float));
    } else if (bit == kImmBitColorPacked) {
      const uint32_t packed = __glImmPackColor(gc->state.current.color);
      memcpy(slot.lastSlot, &packed, sizeof packed);
    } else if (const float* current = __glCurrentAttrib(gc, attrib)) {
      memcpy(slot.lastSlot, current, slot.size * sizeof(float));
    }
  }
}

void __glim_Vertex2f(GLfloat x, GLfloat y) { v2(x, y); }
void __glim_Vertex2fv(const GLfloat* v) { vertex<kImmBitPosition2, 2>(v); }
void __glim_Vertex2d(GLdouble x, GLdouble y) { v2(float(x), float(y)); }
void __glim_Vertex2dv(const GLdouble* v) { v2(float(v[0]), float(v[1])); }
void __glim_Vertex2i(GLint x, GLint y) { v2(float(x), float(y)); }
void __glim_Vertex2iv(const GLint* v) { v2(float(v[0]), float(v[1])); }
void __glim_Vertex2s(GLshort x, GLshort y) { v2(float(x), float(y)); }
void __glim_Vertex2sv(const GLshort* v) { v2(float(v[0]), float(v[1])); }

void __glim_Vertex3f(GLfloat x, GLfloat y, GLfloat z) { v3(x, y, z); }
void __glim_Vertex3fv(const GLfloat* v) { vertex<kImmBitPosition3, 3>(v); }
void __glim_Vertex3d(GLdouble x, GLdouble y, GLdouble z) { v3(float(x), float(y), float(z)); }
void __glim_Vertex3dv(const GLdouble* v) { v3(float(v[0]), float(v[1]), float(v[2])); }
void __glim_Vertex3i(GLint x, GLint y, GLint z) { v3(float(x), float(y), float(z)); }
void __glim_Vertex3iv(const GLint* v) { v3(float(v[0]), float(v[1]), float(v[2])); }
void __glim_Vertex3s(GLshort x, GLshort y, GLshort z) { v3(float(x), float(y), float(z)); }
void __glim_Vertex3sv(const GLshort* v) { v3(float(v[0]), float(v[1]), float(v[2])); }

void __glim_Vertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { v4(x, y, z, w); }
void __glim_Vertex4fv(const GLfloat* v) { vertex<kImmBitPosition4, 4>(v); }
void __glim_Vertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  v4(float(x), float(y), float(z), float(w));
}
void __glim_Vertex4dv(const GLdouble* v) {
  v4(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
void __glim_Vertex4i(GLint x, GLint y, GLint z, GLint w) {
  v4(float(x), float(y), float(z), float(w));
}
void __glim_Vertex4iv(const GLint* v) { v4(float(v[0]), float(v[1]), float(v[2]), float(v[3])); }
void __glim_Vertex4s(GLshort x, GLshort y, GLshort z, GLshort w) {
  v4(float(x), float(y), float(z), float(w));
}
void __glim_Vertex4sv(const GLshort* v) {
  v4(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}
