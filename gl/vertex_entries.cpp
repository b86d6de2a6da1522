// The vertex commands of the immediate vertex buffer and the completion of
// a vertex that did not give every attribute of the batch format.
//
// A vertex whose attributes match the batch format costs one stride step and
// the stores of its position; one that gives only some of them copies the
// rest from the previous vertex first; the position that closes a batch's
// first vertex takes its place behind the attributes given before it.
// Anything else (a new attribute or format, a first vertex begun again, a
// normal or colour waiting outside glBegin/glEnd, the full layout) goes
// through the buffer's vertex protocol.
#include <bit>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
#include "gl/deferred.h"
#include "gl/immediate.h"

namespace {

// P: the position's layout bit; N: its words.
template <uint32_t P, uint32_t N>
inline void vertex(GLContext* gc, const GLfloat* v) {
  GLImmediateState& im = gc->imm;
  ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  const uint64_t written = im.immPendingBits | __glImmBit(P);
  if (written == im.immBatchFormat) [[likely]] {
    pos.lastSlot += im.immStride;
    for (uint32_t i = 0; i < N; ++i) pos.lastSlot[i] = v[i];
  } else if (im.immPrimFirst == 0 && __glImmFirstVertexOpen(im)) {
    // The position closes the first vertex of the batch (whose format has
    // no position yet).
    im.immPendingBits = written;
    __glImmCloseFirstVertex(im, P, v, N);
  } else if ((written & ~im.immBatchFormat) ||
             (gc->state.deferredFlags & (kGLDeferredNormal | kGLDeferredColor))) {
    __glImmVertex(gc, P, v);
    return;
  } else {
    __glImmCompleteVertex(gc);
    pos.lastSlot += im.immStride;
    for (uint32_t i = 0; i < N; ++i) pos.lastSlot[i] = v[i];
  }
  ++pos.count;
  im.immPendingBits = 0;
  if (__glImmNeedsWrap(im)) __glImmWrapPrimitive(gc);
}

}  // namespace

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::Vertex> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    static_assert(N >= 2 && N <= 4);
    vertex<N == 2 ? kImmBitPosition2 : N == 3 ? kImmBitPosition3 : kImmBitPosition4, N>(gc, v);
  }
};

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

QM_VERTEX_ROWS(QM_ATTRIB_IMMEDIATE)
// The recording forms, for the vertex cache.
QM_VERTEX_ROWS(QM_ATTRIB_RECORD)
