// Matrix products, inverses and transposes, vector transforms and
// normalisation. Every sum runs over k = 0..3 in order, in the precision each
// routine names, so results are bit-exact (built without contraction).
#include <cmath>
#include <cstring>

#include "platform/glmath.h"

namespace {

// dst(i, j) = sum_k a(i, k) * b(k, j), computed in C, stored at 4i + j or,
// transposed, at 4j + i. The product goes through a local copy so that the
// destination may be one of the sources.
template <typename C, bool Transposed, typename D, typename A, typename B>
inline void multiply(D* dst, const A* a, const B* b) {
  D out[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      C sum = C(a[4 * i]) * C(b[j]);
      for (int k = 1; k < 4; ++k) sum = sum + C(a[4 * i + k]) * C(b[4 * k + j]);
      out[Transposed ? 4 * j + i : 4 * i + j] = D(sum);
    }
  }
  memcpy(dst, out, sizeof(out));
}

// Inverse by 2x2 minors and 3x3 cofactors (the adjugate over the
// determinant), computed in C; the identity when the determinant is 0.
template <typename C, typename D, typename S>
inline void invert(D* dst, const S* src) {
  C m[16];
  for (int i = 0; i < 16; ++i) m[i] = C(src[i]);
  const C a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
  const C a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
  const C a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
  const C a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];

  // Minors of rows 0 and 1, and of rows 2 and 3.
  const C s0 = a00 * a11 - a10 * a01;
  const C s1 = a00 * a12 - a10 * a02;
  const C s2 = a00 * a13 - a10 * a03;
  const C s3 = a01 * a12 - a11 * a02;
  const C s4 = a01 * a13 - a11 * a03;
  const C s5 = a02 * a13 - a12 * a03;
  const C c5 = a22 * a33 - a32 * a23;
  const C c4 = a21 * a33 - a31 * a23;
  const C c3 = a21 * a32 - a31 * a22;
  const C c2 = a20 * a33 - a30 * a23;
  const C c1 = a20 * a32 - a30 * a22;
  const C c0 = a20 * a31 - a30 * a21;

  const C det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (det == C(0)) {
    for (int i = 0; i < 16; ++i) dst[i] = D(i % 5 == 0 ? 1 : 0);
    return;
  }
  const C r = C(1) / det;
  // Row i of the result is column i of the cofactor matrix.
  const C out[16] = {
      (a11 * c5 - a12 * c4 + a13 * c3) * r,  (-a01 * c5 + a02 * c4 - a03 * c3) * r,
      (a31 * s5 - a32 * s4 + a33 * s3) * r,  (-a21 * s5 + a22 * s4 - a23 * s3) * r,
      (-a10 * c5 + a12 * c2 - a13 * c1) * r, (a00 * c5 - a02 * c2 + a03 * c1) * r,
      (-a30 * s5 + a32 * s2 - a33 * s1) * r, (a20 * s5 - a22 * s2 + a23 * s1) * r,
      (a10 * c4 - a11 * c2 + a13 * c0) * r,  (-a00 * c4 + a01 * c2 - a03 * c0) * r,
      (a30 * s4 - a31 * s2 + a33 * s0) * r,  (-a20 * s4 + a21 * s2 - a23 * s0) * r,
      (-a10 * c3 + a11 * c1 - a12 * c0) * r, (a00 * c3 - a01 * c1 + a02 * c0) * r,
      (-a30 * s3 + a31 * s1 - a32 * s0) * r, (a20 * s3 - a21 * s1 + a22 * s0) * r,
  };
  for (int i = 0; i < 16; ++i) dst[i] = D(out[i]);
}

}  // namespace

void __glQ7MultMatrix_fff(float* d, const float* a, const float* b) { multiply<float, false>(d, a, b); }
void __glQ7MultMatrix_ddd(double* d, const double* a, const double* b) { multiply<double, false>(d, a, b); }
void __glQ7MultMatrix_fdd(float* d, const double* a, const double* b) { multiply<double, false>(d, a, b); }
void __glQ7MultMatrix_dff(double* d, const float* a, const float* b) { multiply<float, false>(d, a, b); }
void __glQ7MultMatrix_dfd(double* d, const float* a, const double* b) { multiply<double, false>(d, a, b); }
void __glQ7MultMatrix_ffd(float* d, const float* a, const double* b) { multiply<double, false>(d, a, b); }

void __glQ7MultMatrixT_fff(float* d, const float* a, const float* b) { multiply<float, true>(d, a, b); }
void __glQ7MultMatrixT_ddd(double* d, const double* a, const double* b) { multiply<double, true>(d, a, b); }
void __glQ7MultMatrixT_fdd(float* d, const double* a, const double* b) { multiply<double, true>(d, a, b); }
void __glQ7MultMatrixT_dff(double* d, const float* a, const float* b) { multiply<float, true>(d, a, b); }
void __glQ7MultMatrixT_dfd(double* d, const float* a, const double* b) { multiply<double, true>(d, a, b); }
void __glQ7MultMatrixT_ffd(float* d, const float* a, const double* b) { multiply<double, true>(d, a, b); }

void __glQ7InvertMatrix_dd(double* dst, const double* src) { invert<double>(dst, src); }
void __glQ7InvertMatrix_fd(float* dst, const double* src) { invert<double>(dst, src); }
void __glQ7InvertMatrix_ff(float* dst, const float* src) { invert<float>(dst, src); }

float* __glQ7TransposeMatrixF(float* dst, const float* src) {
  // Elements move as 32-bit words, so every bit pattern (NaN payloads too) survives.
  uint32_t in[16], out[16];
  memcpy(in, src, sizeof(in));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * j + i] = in[4 * i + j];
  memcpy(dst, out, sizeof(out));
  return dst + 16;
}

float* __glQ7TransposeMatrixDtoF(float* dst, const double* src) {
  float out[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[4 * j + i] = float(src[4 * i + j]);
  memcpy(dst, out, sizeof(out));
  return dst + 16;
}

void __glQ7TransformDirection(float* out, const float* v, const float* m) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i];
  memcpy(out, r, sizeof(r));
}

void __glQ7TransformPoint3(float* out, const float* v, const float* m) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i] + m[12 + i];
  memcpy(out, r, sizeof(r));
}

void __glQ7TransformVector4(float* out, const float* v, const float* m) {
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i] + v[3] * m[12 + i];
  memcpy(out, r, sizeof(r));
}

void __glQ7TransformVector4T(float* out, const float* v, const float* m) {
  float r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = v[0] * m[4 * i] + v[1] * m[4 * i + 1] + v[2] * m[4 * i + 2] + v[3] * m[4 * i + 3];
  memcpy(out, r, sizeof(r));
}

void __glQ7Normalize3(float* v) {
  const float s = v[1] * v[1] + v[0] * v[0] + v[2] * v[2];
  if (s == 0.0f) {
    v[0] = v[1] = v[2] = 0.0f;
    return;
  }
  const float len = sqrtf(s);
  v[0] = v[0] / len;
  v[1] = v[1] / len;
  v[2] = v[2] / len;
}

float __glQ7Pow(float base, float exponent) { return powf(base, exponent); }
float __glQ7Exp(float x) { return expf(x); }
