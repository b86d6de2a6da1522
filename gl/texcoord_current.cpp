// The texture-coordinate and vertex commands outside glBegin/glEnd: a
// texture coordinate becomes the current coordinate of its unit, a vertex
// does nothing. Pending vertices that take the unit's coordinate from the
// current value are drawn before it changes; repeating the value keeps them.
#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/attrib_entries.h"
#include "gl/attrib_rows.h"
#include "gl/generic_attrib.h"

namespace {

constexpr uint32_t kUnits = 8;

void store(GLContext* gc, uint32_t u, float s, float t, float r, float q) {
  float* c = gc->state.current.texCoords[u];
  // Floating-point comparison: NaN differs, +0.0 equals -0.0.
  if (!__glPrepareCurrentChange(gc, kGLAttribTexCoord0 + u, [&] {
        return c[0] == s && c[1] == t && c[2] == r && c[3] == q;
      }))
    return;
  c[0] = s;
  c[1] = t;
  c[2] = r;
  c[3] = q;
}

// A bad target records GL_INVALID_ENUM and nothing else happens.
void storeMulti(GLContext* gc, GLenum target, float s, float t, float r, float q) {
  const uint32_t u = target - GL_TEXTURE0;
  if (u >= kUnits) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  store(gc, u, s, t, r, q);
}

// The missing components of a coordinate: t = 0, r = 0, q = 1.
template <int N>
inline void fill(const float* v, float out[4]) {
  out[0] = v[0];
  out[1] = N > 1 ? v[1] : 0.0f;
  out[2] = N > 2 ? v[2] : 0.0f;
  out[3] = N > 3 ? v[3] : 1.0f;
}

}  // namespace

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::TexCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t, const float* v) {
    float c[4];
    fill<N>(v, c);
    store(gc, 0, c[0], c[1], c[2], c[3]);
  }
};

template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::MultiTexCoord> {
  template <int N>
  static void put(GLContext* gc, uint32_t target, const float* v) {
    float c[4];
    fill<N>(v, c);
    storeMulti(gc, target, c[0], c[1], c[2], c[3]);
  }
};

// A vertex outside glBegin/glEnd has no effect: its values are not even read
// (a vector form may be handed a null pointer).
template <>
struct GLAttribStore<GLAttribCurrent, GLAttr::Vertex> {
  template <class T, int N>
  static void raw(GLContext*, uint32_t, const T*) {}
};

QM_TEXCOORD_ROWS(QM_ATTRIB_CURRENT)
QM_MULTI_TEXCOORD_ROWS(QM_ATTRIB_CURRENT)
QM_VERTEX_ROWS(QM_ATTRIB_CURRENT)
