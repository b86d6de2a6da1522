// Single-precision 4x4 matrix and 3-vector routines of the transform state.
// The operation order is fixed (sums left to right, no fused multiply-add)
// so results are the same on every build.
#include <bit>
#include <cstring>

#include <emmintrin.h>

#include "gl/context.h"
#include "gl/matrix.h"

namespace {

constexpr double kNearSingular = 3e-7;
constexpr double kNearSingularRecip = 3333333.3333333335;

constexpr GLMatrixValue kIdentity = {
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    kGLMatrixIdentity};

// Element of row r, column c.
template <typename T>
inline T at(const T* m, int r, int c) {
  return m[4 * c + r];
}

template <typename T>
T det3x3(const T* s) {
  return (s[4] * (s[2] * s[9] - s[1] * s[10]) + s[8] * (s[1] * s[6] - s[2] * s[5])) +
         s[0] * (s[5] * s[10] - s[6] * s[9]);
}

// Determinant of the 3x3 minor of a 4x4 matrix without row skipR and column skipC.
template <typename T>
T minor3(const T* m, int skipR, int skipC) {
  int rows[3], cols[3];
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != skipR) rows[k++] = i;
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != skipC) cols[k++] = i;
  auto e = [&](int r, int c) { return at(m, rows[r], cols[c]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
         e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

template <typename T>
T cofactor4(const T* m, int r, int c) {
  const T v = minor3(m, r, c);
  return ((r + c) & 1) ? -v : v;
}

template <typename T>
T det4x4(const T* m) {
  // Along the first row: elements 0, 4, 8, 12.
  return ((m[0] * cofactor4(m, 0, 0) + m[4] * cofactor4(m, 0, 1)) + m[8] * cofactor4(m, 0, 2)) +
         m[12] * cofactor4(m, 0, 3);
}

// Cofactor of S[r][c] of the upper-left 3x3 block.
template <typename T>
T cofactor3(const T* m, int r, int c) {
  const int r0 = r == 0 ? 1 : 0, r1 = r == 2 ? 1 : 2;
  const int c0 = c == 0 ? 1 : 0, c1 = c == 2 ? 1 : 2;
  const T v = at(m, r0, c0) * at(m, r1, c1) - at(m, r0, c1) * at(m, r1, c0);
  return ((r + c) & 1) ? -v : v;
}

// Writes the inverse stored transposed: dst[4i + j] = inverse row i, column j.
// T is the working precision, every stored element is rounded to float.
template <typename T>
void storeInverse(float* dst, const T* s, uint32_t matrixClass, T r) {
  if (matrixClass != kGLMatrixGeneral) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) dst[4 * i + j] = static_cast<float>(cofactor3(s, j, i) * r);
    const T t0 = -s[12], t1 = -s[13], t2 = -s[14];
    for (int i = 0; i < 3; ++i) {
      const T a = dst[4 * i], b = dst[4 * i + 1], c = dst[4 * i + 2];
      dst[4 * i + 3] = static_cast<float>((a * t0 + b * t1) + c * t2);
    }
    dst[12] = dst[13] = dst[14] = 0.0f;
    dst[15] = 1.0f;
    return;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst[4 * i + j] = static_cast<float>(cofactor4(s, j, i) * r);
}

}  // namespace

void __glCopyMatrix(GLMatrixValue* dst, const GLMatrixValue* src) { *dst = *src; }

void __glMakeIdentity(GLMatrixValue* m) { *m = kIdentity; }

// b's four columns are held in registers before anything is written, so dst
// may be b. A column of a is read at once and each of its elements spread
// over a register with one non-destructive shuffle; the sums run in the
// scalar order, ((a0*b0 + a1*b1) + a2*b2) + a3*b3, without fused operations.
void __glMultMatrices(GLMatrixValue* dst, const GLMatrixValue* a, const GLMatrixValue* b) {
  const __m128 b0 = _mm_loadu_ps(b->m), b1 = _mm_loadu_ps(b->m + 4), b2 = _mm_loadu_ps(b->m + 8),
               b3 = _mm_loadu_ps(b->m + 12);
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const __m128i ac = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a->m + 4 * c));
    const __m128 a0 = _mm_castsi128_ps(_mm_shuffle_epi32(ac, 0x00));
    const __m128 a1 = _mm_castsi128_ps(_mm_shuffle_epi32(ac, 0x55));
    const __m128 a2 = _mm_castsi128_ps(_mm_shuffle_epi32(ac, 0xaa));
    const __m128 a3 = _mm_castsi128_ps(_mm_shuffle_epi32(ac, 0xff));
    const __m128 col = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, b0), _mm_mul_ps(a1, b1)), _mm_mul_ps(a2, b2)),
        _mm_mul_ps(a3, b3));
    _mm_storeu_ps(dst->m + 4 * c, col);
  }
}

void __glInvertMatrix(GLMatrixValue* dst, const GLMatrixValue* src) {
  dst->matrixClass = src->matrixClass;
  const float* s = src->m;
  const float d = src->matrixClass != kGLMatrixGeneral ? det3x3(s) : det4x4(s);
  if (d == 0.0f) return;
  const double dd = d;
  if (dd > -kNearSingular && dd < kNearSingular) {
    __glInvertNearSingular(dst, src);
    return;
  }
  const float r = 1.0f / d;
  if (dst == src) {
    GLMatrixValue copy = *src;
    storeInverse(dst->m, copy.m, copy.matrixClass, r);
  } else {
    storeInverse(dst->m, s, src->matrixClass, r);
  }
}

void __glCopyMatrixSnapped(GLMatrixValue* dst, const GLMatrixValue* src) {
  const float negTiny = std::bit_cast<float>(0xB4A10FB0u);
  const float posTiny = std::bit_cast<float>(0x34A10FB0u);
  for (int i = 0; i < 16; ++i) {
    const double x = src->m[i];
    if (x > -kNearSingular && x < 0.0)
      dst->m[i] = negTiny;
    else if (x > 0.0 && x < kNearSingular)
      dst->m[i] = posTiny;
    else
      dst->m[i] = src->m[i];
  }
  dst->matrixClass = src->matrixClass;
}

void __glInvertNearSingular(GLMatrixValue* dst, const GLMatrixValue* src) {
  GLMatrixValue snapped;
  __glCopyMatrixSnapped(&snapped, src);
  dst->matrixClass = src->matrixClass;
  double s[16];
  for (int i = 0; i < 16; ++i) s[i] = snapped.m[i];
  const double d = snapped.matrixClass != kGLMatrixGeneral ? det3x3(s) : det4x4(s);
  if (d == 0.0) return;
  double r;
  if (d > -kNearSingular && d < 0.0)
    r = -kNearSingularRecip;
  else if (d > 0.0 && d < kNearSingular)
    r = kNearSingularRecip;
  else
    r = 1.0 / d;
  storeInverse(dst->m, s, snapped.matrixClass, r);
}

void __glTransposeMatrix(float dst[16], const float src[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst[4 * i + j] = src[4 * j + i];
}

void __glTransformPoint4(float out[4], const float v[4], const GLMatrixValue* m) {
  const float x = v[0], y = v[1], z = v[2], w = v[3];
  const float* e = m->m;
  if (w == 1.0f) {
    for (int r = 0; r < 4; ++r) out[r] = ((x * e[r] + y * e[4 + r]) + z * e[8 + r]) + e[12 + r];
  } else {
    for (int r = 0; r < 4; ++r)
      out[r] = ((x * e[r] + y * e[4 + r]) + z * e[8 + r]) + w * e[12 + r];
  }
}

void __glTransformByInverse(GLContext* gc, float out[4], const float v[4], GLMatrix* rec,
                            bool normalise) {
  if (rec->inverseStale) {
    gc->matrices.ops.invert(&rec->inverseTranspose, &rec->matrix);
    rec->inverseStale = 0;
  }
  if (!normalise) {
    __glTransformPoint4(out, v, &rec->inverseTranspose);
    return;
  }
  float t[4];
  __glTransformPoint4(t, v, &rec->inverseTranspose);
  __glNormalizeVector(out, t);
}

void __glNormalize3(const float v[3], float n[3], float h[3]) {
  const float q = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
  if (q <= 0.0f) {
    n[0] = n[1] = n[2] = 0.0f;
    h[0] = h[1] = 0.0f;
    h[2] = 1.0f;
    return;
  }
  if (q == 1.0f) {
    n[0] = v[0];
    n[1] = v[1];
    n[2] = v[2];
  } else {
    const float r = __glFastInvSqrt(q);
    n[0] = v[0] * r;
    n[1] = v[1] * r;
    n[2] = v[2] * r;
  }
  const float s = n[2] + 1.0f;
  const float d = s + s;
  if (d <= 0.0f) {
    h[0] = h[1] = h[2] = 0.0f;
  } else if (d == 1.0f) {
    h[0] = n[0];
    h[1] = n[1];
    h[2] = s;
  } else {
    const float r = __glFastInvSqrt(d);
    h[0] = n[0] * r;
    h[1] = n[1] * r;
    h[2] = s * r;
  }
}

void __glCombineMatrixClass(GLMatrixValue* dst, const GLMatrixValue* f, const GLMatrixValue* c) {
  dst->matrixClass = __glCombinedMatrixClass(f->matrixClass, c->matrixClass);
}

// The product leaves the class word alone, so the class is combined first and
// the product is the last call, made with no stack frame.
void __glMultMatrixInPlace(GLContext* gc, GLMatrixValue* m, const GLMatrixValue* f) {
  m->matrixClass = __glCombinedMatrixClass(f->matrixClass, m->matrixClass);
  gc->matrices.ops.multiply(m, f, m);
}

// The vectors are read into locals first: the compiler then knows they do not
// change while the columns are written, and handles a column at a time.
void __glScaleMatrixInPlace(GLContext*, GLMatrixValue* m, const float s[3]) {
  if (m->matrixClass > kGLMatrixAxisAligned) m->matrixClass = kGLMatrixAxisAligned;
  const float s0 = s[0], s1 = s[1], s2 = s[2];
  for (int i = 0; i < 4; ++i) {
    m->m[i] *= s0;
    m->m[4 + i] *= s1;
    m->m[8 + i] *= s2;
  }
}

void __glTranslateMatrixInPlace(GLContext*, GLMatrixValue* m, const float t[3]) {
  if (m->matrixClass > kGLMatrixAxisAligned) m->matrixClass = kGLMatrixAxisAligned;
  const float t0 = t[0], t1 = t[1], t2 = t[2];
  for (int r = 0; r < 4; ++r)
    m->m[12 + r] = ((m->m[r] * t0 + m->m[4 + r] * t1) + m->m[8 + r] * t2) + m->m[12 + r];
}
