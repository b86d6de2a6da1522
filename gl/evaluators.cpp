// Evaluator maps: the nine one- and two-dimensional maps of a context, their
// definition with glMap1 / glMap2 and their queries with glGetMap.
#include "gl/evaluators.h"

#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/query.h"
#include "gl/core_state.h"

namespace {

// Keeps the control points, orders and domains of the evaluator maps in gc->evaluators. A target
// becomes a slot number, and that slot picks both the map record and its separately allocated
// array of packed floats. Defining a map runs in a fixed order: validate, resize the array, store
// order and domain, then copy the points in, so a refused call leaves the old map whole. Queries
// go through the same slots and convert to the caller's type. __glInitEvaluators must fill the
// slots before any of this, and __glFreeEvaluators releases the arrays.
struct SlotInfo {
  int32_t k;
  float point[4];
};
// Indexed by the target minus GL_MAP1_COLOR_4 or GL_MAP2_COLOR_4, so the rows must keep the order
// of the GL enumerants. k is the number of floats in a control point, point the single point a new
// context starts with. GL_MAP1_VERTEX_3 lands on row 7: three components, all zero.
constexpr SlotInfo kSlots[kGLEvalMapSlots] = {
    {4, {1, 1, 1, 1}}, {1, {1}},    {3, {0, 0, 1}},    {1, {0}},          {2, {0, 0}},
    {3, {0, 0, 0}},    {4, {0, 0, 0, 1}}, {3, {0, 0, 0}}, {4, {0, 0, 0, 1}},
};

// Gives -1 for a target outside the one-dimensional range, two-dimensional targets included;
// callers test the sign before indexing.
int slot1(uint32_t target) {
  return target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? int(target - GL_MAP1_COLOR_4) : -1;
}
int slot2(uint32_t target) {
  return target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? int(target - GL_MAP2_COLOR_4) : -1;
}

// glMap's preamble: refused inside Begin/End, held geometry drawn first.
// Deferred current values are left alone.
bool mapPreamble(GLContext* gc) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  __glFlushHeldGeometry(gc);
  return true;
}

// Resizes a control-point array to count floats; false (and the array as it
// was) when the memory is not there.
bool resize(GLContext* gc, float** points, int32_t count) {
  // The result goes into a local first: on failure *points must keep the old block, which the map
  // record still describes.
  void* p = gc->imports.realloc(gc, *points, size_t(count) * sizeof(float));
  if (!p) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  *points = static_cast<float*>(p);
  return true;
}

// Shared body of the float and double entries; copy is the routine that matches T. The stride
// counts elements of T, not bytes.
template <typename T>
void map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points,
          void (*copy)(float*, int32_t, int32_t, int32_t, const T*)) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !mapPreamble(gc)) return;
  // The ends are narrowed before they are compared, so doubles that differ but round to the same
  // float, such as 1.0 and 1.0 + 1e-12, are refused as an empty domain.
  GLEvalMap1* m = __glSetupMap1(gc, target, order, float(u1), float(u2));
  if (!m) return;
  // Points may have gaps between them but may not overlap: a map with three components needs a
  // stride of at least 3.
  if (stride < m->components) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const int s = slot1(target);
  float** arr = &gc->evaluators.points1[s];
  if (!resize(gc, arr, __glEvalMapSize2(m->components, order))) return;
  // Written only once the array has its new size, because GL_COEFF queries derive the number of
  // floats to read from this order.
  m->order = order;
  m->u1 = float(u1);
  m->u2 = float(u2);
  if (points) copy(*arr, m->components, stride, order, points);
}

// Two-dimensional counterpart of map1, with the same sequence of checks and writes. Either stride
// may be the larger one, so both u-major and v-major sources are accepted.
template <typename T>
void map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride,
          GLint vorder, const T* points,
          void (*copy)(float*, int32_t, int32_t, int32_t, int32_t, int32_t, const T*)) {
  GLContext* gc = __glCurrentContext();
  if (!gc || !mapPreamble(gc)) return;
  GLEvalMap2* m =
      __glSetupMap2(gc, target, uorder, vorder, float(u1), float(u2), float(v1), float(v2));
  if (!m) return;
  if (ustride < m->components || vstride < m->components) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  const int s = slot2(target);
  float** arr = &gc->evaluators.points2[s];
  if (!resize(gc, arr, __glEvalMapSize3(m->components, uorder, vorder))) return;
  m->uorder = uorder;
  m->vorder = vorder;
  m->u1 = float(u1);
  m->u2 = float(u2);
  m->v1 = float(v1);
  m->v2 = float(v2);
  if (points) copy(*arr, m->components, ustride, uorder, vstride, vorder, points);
}

// The values one glGetMap query answers, as floats (orders apart, as ints).
void getMap(GLenum target, GLenum query, void* values, uint32_t resultKind) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The two target ranges do not overlap, so at most one slot is non-negative; below, a negative
  // s1 means that s2 is valid.
  const int s1 = slot1(target), s2 = slot2(target);
  if (s1 < 0 && s2 < 0) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLEvaluatorState& e = gc->evaluators;
  switch (query) {
    case GL_ORDER: {
      // Orders stay integers and are labelled kGLValueInt, while domain and coefficients are
      // labelled as floats; the label must match the array handed to the conversion.
      int32_t orders[2];
      uint32_t n = 1;
      if (s1 >= 0) {
        orders[0] = e.map1[s1].order;
      } else {
        orders[0] = e.map2[s2].uorder;
        orders[1] = e.map2[s2].vorder;
        n = 2;
      }
      __glConvertStateValues(orders, kGLValueInt, values, resultKind, n);
      return;
    }
    case GL_DOMAIN: {
      float domain[4];
      uint32_t n = 2;
      if (s1 >= 0) {
        domain[0] = e.map1[s1].u1;
        domain[1] = e.map1[s1].u2;
      } else {
        const GLEvalMap2& m = e.map2[s2];
        domain[0] = m.u1;
        domain[1] = m.u2;
        domain[2] = m.v1;
        domain[3] = m.v2;
        n = 4;
      }
      __glConvertStateValues(domain, kGLValueFloat, values, resultKind, n);
      return;
    }
    // The caller's buffer must hold every component of every control point. A slot without an
    // array writes nothing and raises no error.
    case GL_COEFF: {
      const float* points;
      int32_t n;
      if (s1 >= 0) {
        points = e.points1[s1];
        n = __glEvalMapSize2(e.map1[s1].components, e.map1[s1].order);
      } else {
        const GLEvalMap2& m = e.map2[s2];
        points = e.points2[s2];
        n = __glEvalMapSize3(m.components, m.uorder, m.vorder);
      }
      if (points) __glConvertStateValues(points, kGLValueFloat, values, resultKind, uint32_t(n));
      return;
    }
    default:
      __glSetError(GL_INVALID_ENUM);
  }
}

}  // namespace

// Works for targets of both dimensions, since they share the component counts in kSlots; -1 marks
// a target that is neither.
int32_t __glEvalComponents(uint32_t target) {
  int s = slot1(target);
  if (s < 0) s = slot2(target);
  return s < 0 ? -1 : kSlots[s].k;
}

// Sets every map to order 1 over the domain 0 to 1, so each array needs exactly k floats for its
// one point. Existing pointers are overwritten, not freed, so arrays still held must go through
// __glFreeEvaluators first. A failed allocation leaves that slot's pointer null.
void __glInitEvaluators(GLContext* gc) {
  GLEvaluatorState& e = gc->evaluators;
  for (int s = 0; s < kGLEvalMapSlots; ++s) {
    const int32_t k = kSlots[s].k;
    e.map1[s] = {k, 1, 0.0f, 1.0f};
    e.map2[s] = {k, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
    for (float** arr : {&e.points1[s], &e.points2[s]}) {
      *arr = static_cast<float*>(gc->imports.malloc(gc, size_t(k) * sizeof(float)));
      if (*arr) memcpy(*arr, kSlots[s].point, size_t(k) * sizeof(float));
    }
  }
  e.grid1 = {1, 0.0f, 1.0f};
  e.grid2 = {1, 1, 0.0f, 1.0f, 0.0f, 1.0f};
}

// Clears each pointer after freeing it, so a second call finds nothing to release.
void __glFreeEvaluators(GLContext* gc) {
  GLEvaluatorState& e = gc->evaluators;
  for (int s = 0; s < kGLEvalMapSlots; ++s)
    for (float** arr : {&e.points1[s], &e.points2[s]})
      if (*arr) {
        gc->imports.free(gc, *arr);
        *arr = nullptr;
      }
}

// Validates and returns the record without changing it; the caller stores the new values after its
// own remaining checks. An unknown target is reported ahead of a bad order or domain.
GLEvalMap1* __glSetupMap1(GLContext* gc, uint32_t target, int32_t order, float u1, float u2) {
  const int s = slot1(target);
  if (s < 0) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  if (u1 == u2 || order < 1 || order > gc->limits.maxEvalOrder) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return &gc->evaluators.map1[s];
}

GLEvalMap2* __glSetupMap2(GLContext* gc, uint32_t target, int32_t uorder, int32_t vorder, float u1,
                          float u2, float v1, float v2) {
  const int s = slot2(target);
  if (s < 0) {
    __glSetError(GL_INVALID_ENUM);
    return nullptr;
  }
  const int32_t maxOrder = gc->limits.maxEvalOrder;
  if (vorder < 1 || uorder < 1 || vorder > maxOrder || uorder > maxOrder || u1 == u2 || v1 == v2) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  return &gc->evaluators.map2[s];
}

// Packs the points to k floats each, dropping the gaps. With k 3, stride 5 and order 2 it reads
// elements 0 to 2 and 5 to 7 and writes floats 0 to 5. A stride equal to k means no gaps, so one
// memcpy does it.
void __glCopyMapPoints1f(float* dst, int32_t k, int32_t stride, int32_t order, const float* src) {
  if (stride == k) {
    memcpy(dst, src, size_t(k) * size_t(order) * sizeof(float));
    return;
  }
  for (int32_t p = 0; p < order; ++p, src += stride, dst += k) memcpy(dst, src, size_t(k) * sizeof(float));
}

void __glCopyMapPoints1d(float* dst, int32_t k, int32_t stride, int32_t order, const double* src) {
  for (int32_t p = 0; p < order; ++p, src += stride)
    for (int32_t c = 0; c < k; ++c) *dst++ = float(src[c]);
}

// Stores point (i, j) at (i * vorder + j) * k, with v varying fastest whatever the source layout.
// With k 3, uorder 2, vorder 4, ustride 3 and vstride 6, point (1, 2) is read from element 15 and
// written at float 18.
void __glCopyMapPoints2f(float* dst, int32_t k, int32_t ustride, int32_t uorder, int32_t vstride,
                         int32_t vorder, const float* src) {
  // Only this pair of strides matches the stored layout exactly, for example vstride 3 and ustride
  // 12 when k is 3 and vorder is 4.
  if (vstride == k && ustride == k * vorder) {
    memcpy(dst, src, size_t(k) * size_t(uorder) * size_t(vorder) * sizeof(float));
    return;
  }
  for (int32_t i = 0; i < uorder; ++i)
    for (int32_t j = 0; j < vorder; ++j, dst += k)
      memcpy(dst, src + ptrdiff_t(i) * ustride + ptrdiff_t(j) * vstride, size_t(k) * sizeof(float));
}

// Same layout as __glCopyMapPoints2f, but each value has to be narrowed, so there is no block
// copy.
void __glCopyMapPoints2d(float* dst, int32_t k, int32_t ustride, int32_t uorder, int32_t vstride,
                         int32_t vorder, const double* src) {
  for (int32_t i = 0; i < uorder; ++i)
    for (int32_t j = 0; j < vorder; ++j) {
      const double* p = src + ptrdiff_t(i) * ustride + ptrdiff_t(j) * vstride;
      for (int32_t c = 0; c < k; ++c) *dst++ = float(p[c]);
    }
}

// ---- the entries ----

void __glim_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                  const GLfloat* points) {
  map1<float>(target, u1, u2, stride, order, points, __glCopyMapPoints1f);
}
void __glim_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                  const GLdouble* points) {
  map1<double>(target, u1, u2, stride, order, points, __glCopyMapPoints1d);
}
void __glim_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1,
                  GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points) {
  map2<float>(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points,
              __glCopyMapPoints2f);
}
void __glim_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder,
                  GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points) {
  map2<double>(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points,
               __glCopyMapPoints2d);
}
void __glim_GetMapfv(GLenum target, GLenum query, GLfloat* v) { getMap(target, query, v, kGLValueResultFloat); }
void __glim_GetMapdv(GLenum target, GLenum query, GLdouble* v) { getMap(target, query, v, kGLValueDouble); }
void __glim_GetMapiv(GLenum target, GLenum query, GLint* v) { getMap(target, query, v, kGLValueInt); }
