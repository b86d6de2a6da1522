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
#include "gl/attrib_rows.h"
#include "gl/vertex_cache_record.h"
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

// N floats of unit u: one coordinate takes t = 0.
template <int N>
inline void writeUnit(GLContext* gc, uint32_t u, const float* v) {
  if constexpr (N == 1) {
    const float w[2] = {v[0], 0.0f};
    write(gc, u, 2, w);
  } else {
    write(gc, u, N, v);
  }
}

}  // namespace

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::TexCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    writeUnit<N>(gc, 0, v);
  }
};

template <>
struct GLAttribStore<GLAttribImmediate, GLAttr::MultiTexCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t target, const float* v) {
    const uint32_t u = unitOf(target);
    if (u < kUnits) writeUnit<N>(gc, u, v);
  }
};

// Every glTexCoord* and glMultiTexCoord* but glMultiTexCoord4f, which
// switches on the API kind.
QM_TEXCOORD_ROWS(QM_ATTRIB_IMMEDIATE)
QM_MULTI_TEXCOORD_ROWS(QM_ATTRIB_IMMEDIATE)
// The recording forms, for the vertex cache.
QM_TEXCOORD_ROWS(QM_ATTRIB_RECORD)
QM_MULTI_TEXCOORD_ROWS(QM_ATTRIB_RECORD)

void __glimGL_MultiTexCoord4f(GLenum t, GLfloat s, GLfloat tt, GLfloat r, GLfloat q) {
  const float v[4] = {s, tt, r, q};
  __glAttrib<GLAttribImmediate, GLAttr::MultiTexCoord, GLfloat, 4, false>(__glCurrentContext(), t,
                                                                           v);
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
