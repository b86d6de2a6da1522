// The per-vertex attribute entry points of the immediate vertex buffer:
// the argument conversions every variant of a command shares, and the
// shared bodies that several entries (API-kind switches, ES entries,
// converting forms) continue in.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <type_traits>

#include "api/glapi.h"
#include "gl/conversion_tables.h"
#include "gl/context.h"
#include "gl/command.h"
#include "gl/immediate.h"
#include "gl/vertex_state.h"
#include "gl/lists.h"

struct GLContext;

// The first vertex of the batch is being built: its layout is still open
// (after a wrap that carried no vertex over, the layout stays in force).
inline bool __glImmFirstVertexOpen(const GLImmediateState& im) {
  constexpr uint64_t positions = __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitPosition3) |
                                 __glImmBit(kImmBitPosition4);
  return !im.immLayoutFixed && im.immPrimFirst == im.immSlots[kGLAttribPosition].count &&
         !(im.immBatchFormat & positions);
}

// After a vertex: the batch must wrap when it holds the most vertices the
// edge-flag buffer takes, when the position lies past the buffer's limit, or
// when the next vertex would not fit before the buffer's end (a vertex whose
// position is not its last attribute can reach past the reserve behind the
// limit).
inline bool __glImmNeedsWrap(const GLImmediateState& im) {
  const ImmAttribSlot& pos = im.immSlots[kGLAttribPosition];
  if (pos.count >= kImmMaxVertices || pos.lastSlot > im.immVertexLimit) return true;
  const uintptr_t vertexStart = reinterpret_cast<uintptr_t>(pos.lastSlot - pos.offset);
  const uintptr_t nextEnd = vertexStart + 2 * uintptr_t(im.immStride) * sizeof(float);
  return nextEnd > reinterpret_cast<uintptr_t>(im.immVertexBase) + kImmVertexBufferBytes;
}

// ---- conversions ----
// Every variant of a command converts alike, so a value given per vertex and
// the same value given outside glBegin/glEnd agree.

// The single-precision factors nearest to 1/127, 1/32767, 1/65535 and 2^-16.
inline constexpr float kGLByteScale = 1.0f / 127.0f;
inline constexpr float kGLShortScale = 1.0f / 32767.0f;
inline constexpr float kGLUShortScale = 1.0f / 65535.0f;
inline constexpr float kGLFixedScale = 1.0f / 65536.0f;

inline float __glConvUByte(GLubyte c) { return __glUByteToFloat[c]; }
// A signed byte of the primary colour becomes the unsigned byte 2c + 1, so 0
// gives 1 and 127 gives 255; negative values, which an unsigned byte cannot
// carry, become 0.
inline GLubyte __glColorByteToUByte(GLbyte c) {
  return c < 0 ? GLubyte(0) : GLubyte(2 * int(c) + 1);
}
inline float __glConvColorByte(GLbyte c) { return __glUByteToFloat[__glColorByteToUByte(c)]; }
// Secondary colour and normal bytes: c / 127 in single precision, no clamp.
inline float __glConvByte(GLbyte c) { return float(c) * kGLByteScale; }
inline float __glConvShort(GLshort c) { return float(c) * kGLShortScale; }
inline float __glConvUShort(GLushort c) { return float(c) * kGLUShortScale; }
// 32-bit integers: rounded to single precision first, then scaled in double.
inline float __glConvInt(GLint c) {
  return float(double(float(c)) * (1.0 / 2147483647.0));
}
inline float __glConvUInt(GLuint c) {
  return float(double(float(c)) * (1.0 / 4294967295.0));
}
inline float __glConvDouble(GLdouble c) { return float(c); }
// 16.16 fixed point: rounded to single precision, then times 2^-16.
inline float __glConvFixed(GLfixed c) { return float(c) * kGLFixedScale; }

// ---- the attribute template ----
// Every type and component variant of an attribute command is one
// instantiation of __glAttrib: the entry converts its values by the
// attribute's rule and hands them to the store of its block kind. A kind is
// a tag (the immediate vertex buffer, the current value); each kind
// specialises GLAttribStore for the attributes it serves, with put<N>(gc,
// index, const float*) for converted values and, where it keeps the
// caller's type (packed colour bytes, integer generic words), raw<T, N>.
// The entry points themselves come from the row lists of gl/attrib_rows.h.

enum class GLAttr : uint8_t {
  Color,
  SecondaryColor,
  FogCoord,
  Normal,
  TexCoord,       // unit 0
  MultiTexCoord,  // the unit named by a GL_TEXTUREi target
  Vertex,
  Generic,        // float generic attributes
  GenericInt,     // integer generic attributes (stored as 32-bit words)
};

struct GLAttribImmediate {};      // between glBegin and glEnd: the vertex being built
struct GLAttribImmediateGated {}; // the same, for desktop GL and ES 2 contexts only
struct GLAttribCurrent {};        // outside glBegin/glEnd: the current value

template <class Kind, GLAttr A>
struct GLAttribStore;

// One component as the attribute's float: plain types convert by value;
// normalised integers map their range onto [-1, 1] or [0, 1] with the
// factors above (the primary colour's signed bytes take their own rule).
template <GLAttr A, bool Normalize, class T>
inline float __glAttribToFloat(T c) {
  if constexpr (!Normalize || std::is_floating_point_v<T>) {
    return float(c);
  } else if constexpr (std::is_same_v<T, GLbyte>) {
    if constexpr (A == GLAttr::Color) return __glConvColorByte(c);
    else return __glConvByte(c);
  } else if constexpr (std::is_same_v<T, GLubyte>) {
    return __glConvUByte(c);
  } else if constexpr (std::is_same_v<T, GLshort>) {
    return __glConvShort(c);
  } else if constexpr (std::is_same_v<T, GLushort>) {
    return __glConvUShort(c);
  } else if constexpr (std::is_same_v<T, GLint>) {
    return __glConvInt(c);
  } else {
    static_assert(std::is_same_v<T, GLuint>);
    return __glConvUInt(c);
  }
}

// The N values at v of attribute A (index: the generic index, the texture
// target, or 0) into the block kind's store. Float values reach the store
// as the caller's own array.
template <class Kind, GLAttr A, class T, int N, bool Normalize>
[[gnu::always_inline]] inline void __glAttrib(GLContext* gc, uint32_t index, const T* v) {
  using Store = GLAttribStore<Kind, A>;
  if constexpr (requires { Store::template raw<T, N>(gc, index, v); }) {
    Store::template raw<T, N>(gc, index, v);
  } else if constexpr (std::is_same_v<T, GLfloat>) {
    Store::template put<N>(gc, index, v);
  } else {
    float f[N];
    for (int k = 0; k < N; ++k) f[k] = __glAttribToFloat<A, Normalize>(v[k]);
    Store::template put<N>(gc, index, f);
  }
}

// ---- shared bodies ----
void __glimDesktop_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void __glimDesktop_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void __glimAsFloat_Color4ubv(const GLubyte* v);
void __glimES2_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void __glimES2_Color4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void __glim_Color4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a);
void __glimDesktop_Normal3f(GLfloat x, GLfloat y, GLfloat z);
void __glimES2_Normal3f(GLfloat x, GLfloat y, GLfloat z);
void __glim_Normal3x(GLfixed x, GLfixed y, GLfixed z);
void __glimGL_MultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q);
void __glimES2_MultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q);
void __glimFixed_MultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q);

// Fills, for the vertex being built, every attribute of the batch format that
// it did not give.
void __glImmCompleteVertex(GLContext* gc);

// ---- the current-value forms ----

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
