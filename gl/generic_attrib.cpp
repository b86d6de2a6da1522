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

#include "api_gen/dispatch_access.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
#include "gl/generic_attrib.h"

namespace {

constexpr uint32_t kGenericCount = 16;
constexpr uint32_t kSlotVertex4fv = 145;

void toCurrent(GLContext* gc, uint32_t index, const void* value) {
  memcpy(gc->state.current.genericAttribs[index], value, 16);
}

// The current-value form of a float attribute.
void cur(GLContext* gc, GLuint index, const float* v) {
  if (index == 0) {
    // The position: outside glBegin/glEnd the vertex command does nothing.
    if (auto vertex = __glDispatchGet<kSlotVertex4fv>(gc->currentExecBlock)) vertex(v);
    return;
  }
  if (index >= kGenericCount) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  float* c = gc->state.current.genericAttribs[index];
  if (!__glPrepareCurrentChange(gc, kGLAttribGeneric0 + index,
                                [&] { return memcmp(c, v, 4 * sizeof(float)) == 0; }))
    return;
  memcpy(c, v, 4 * sizeof(float));
}

// N floats completed to four with (0, 0, 1).
template <int N>
inline void fill(const float* v, float out[4]) {
  out[0] = v[0];
  out[1] = N > 1 ? v[1] : 0.0f;
  out[2] = N > 2 ? v[2] : 0.0f;
  out[3] = N > 3 ? v[3] : 1.0f;
}

bool desktopOrES2(const GLContext* gc) {
  const uint32_t kind = gc->apiKind;
  return kind == kGLApiDesktop || kind == kGLApiES2;
}

}  // namespace

void __glImmWriteGenericAttrib(GLContext* gc, uint32_t index, const void* value) {
  // A replayed primitive has no comparison for integer values: it leaves
  // the cache, and the value goes into the batch rebuilt from what matched.
  if (gc->imm.vcReplaying && gc->beginEndState == kGLInsideBeginEnd) __glVertexCacheMiss(gc, 0);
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

// ---- the stores of the block kinds ----

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::Generic> {
  template <int N>
  static void put(GLContext* gc, uint32_t index, const float* v) {
    if constexpr (N == 4) {
      __glImmWriteGenericAttrib(gc, index, v);
    } else {
      float w[4];
      fill<N>(v, w);
      __glImmWriteGenericAttrib(gc, index, w);
    }
  }
};

// The integers themselves, the missing ones 0; signed elements are
// sign-extended, unsigned ones zero-extended.
template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::GenericInt> {
  template <class T, int N>
  static void raw(GLContext* gc, uint32_t index, const T* v) {
    uint32_t w[4] = {0, 0, 0, 0};
    using Word = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;
    for (int k = 0; k < N; ++k) w[k] = uint32_t(Word(v[k]));
    __glImmWriteGenericAttrib(gc, index, w);
  }
};

// The desktop entries ES 2 shares: desktop GL and ES 2 contexts only.
template <GLAttr A>
struct GLAttribStore<GLAttribImmediateGated, A> {
  using Store = GLAttribStore<GLAttribImmediate, A>;
  template <int N>
  static void put(GLContext* gc, uint32_t index, const float* v) {
    if (desktopOrES2(gc)) Store::template put<N>(gc, index, v);
  }
  template <class T, int N>
    requires(A == GLAttr::GenericInt)
  static void raw(GLContext* gc, uint32_t index, const T* v) {
    if (desktopOrES2(gc)) Store::template raw<T, N>(gc, index, v);
  }
};

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::Generic> {
  template <int N>
  static void put(GLContext* gc, uint32_t index, const float* v) {
    float w[4];
    fill<N>(v, w);
    cur(gc, index, w);
  }
};

// ---- the rows ----

QM_GENERIC_ROWS(QM_ATTRIB_IMMEDIATE)
QM_GENERIC_ROWS(QM_ATTRIB_CURRENT)
// The recording forms, for the vertex cache.
QM_GENERIC_ROWS(QM_ATTRIB_RECORD)
QM_GENERIC_INT_ROWS(QM_ATTRIB_IMMEDIATE)
