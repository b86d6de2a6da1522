// The math table, the block copies, the float-to-fixed conversions and the
// entries that call single table slots.
#include <pthread.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/glmath.h"

GLMathTable __glQ7MathTable;

namespace {

pthread_once_t g_mathTableOnce = PTHREAD_ONCE_INIT;

void fillMathTable() {
  GLMathTable& t = __glQ7MathTable;
  t.transformVector4T = __glQ7TransformVector4T;
  t.exp = __glQ7Exp;
  t.pow = __glQ7Pow;
  t.normalize3 = __glQ7Normalize3;
  t.transformVector4 = __glQ7TransformVector4;
  t.transformPoint3 = __glQ7TransformPoint3;
  t.transformDirection = __glQ7TransformDirection;
  t.invertMatrix_ff = t.invertMatrix_ff2 = __glQ7InvertMatrix_ff;
  t.invertMatrix_fd = t.invertMatrix_fd2 = __glQ7InvertMatrix_fd;
  t.invertMatrix_dd = t.invertMatrix_dd2 = __glQ7InvertMatrix_dd;
  t.multMatrixT_ffd = t.multMatrixT_ffd2 = __glQ7MultMatrixT_ffd;
  t.multMatrixT_dfd = t.multMatrixT_dfd2 = __glQ7MultMatrixT_dfd;
  t.multMatrixT_dff = t.multMatrixT_dff2 = __glQ7MultMatrixT_dff;
  t.multMatrixT_fdd = t.multMatrixT_fdd2 = __glQ7MultMatrixT_fdd;
  t.multMatrixT_ddd = t.multMatrixT_ddd2 = __glQ7MultMatrixT_ddd;
  t.multMatrixT_fff = t.multMatrixT_fff2 = __glQ7MultMatrixT_fff;
  t.multMatrix_ffd = t.multMatrix_ffd2 = __glQ7MultMatrix_ffd;
  t.multMatrix_dfd = t.multMatrix_dfd2 = __glQ7MultMatrix_dfd;
  t.multMatrix_dff = t.multMatrix_dff2 = __glQ7MultMatrix_dff;
  t.multMatrix_fdd = t.multMatrix_fdd2 = __glQ7MultMatrix_fdd;
  t.multMatrix_ddd = t.multMatrix_ddd2 = __glQ7MultMatrix_ddd;
  t.multMatrix_fff = t.multMatrix_fff2 = __glQ7MultMatrix_fff;
  t.transposeMatrixDtoF = t.transposeMatrixDtoF2 = __glQ7TransposeMatrixDtoF;
  t.transposeMatrixF = t.transposeMatrixF2 = __glQ7TransposeMatrixF;
  t.unused41 = nullptr;
  t.copyVec4s = t.copyVec4s2 = __glQ7CopyVec4s;
  t.swapWords = __glQ7SwapWords;
  t.updateWords = __glQ7UpdateWords;
  t.copyWords = __glQ7CopyWords;
}

// The table as the forwarding entries see it: filled before first use, so no
// entry calls through a slot that is still null.
inline const GLMathTable& table() {
  __glQ7InitMathTable();
  return __glQ7MathTable;
}

// round(|x| * 2^fractionBits) with ties to even, for a finite x whose result
// lies within 24 bits; negative when x is. The significand (hidden bit
// included, negated for negative x) is shifted right by 23 - fractionBits - e,
// e the unbiased exponent; the shift is between 1 and 24 for every x that
// reaches here.
int32_t roundToFixed(uint32_t fractionBits, float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const int32_t e = int32_t((bits >> 23) & 0xFF) - 127;
  int32_t significand = int32_t((bits & 0x7FFFFF) | 0x800000);
  if (bits >> 31) significand = -significand;
  const int32_t shift = 23 - int32_t(fractionBits) - e;
  // Arithmetic shift: the kept part rounds down, the shifted-out part is >= 0.
  int32_t kept = significand >> shift;
  const uint32_t rest = uint32_t(significand) & ((1u << shift) - 1);
  const uint32_t half = 1u << (shift - 1);
  if (rest > half || (rest == half && (kept & 1))) kept += 1;
  return kept;
}

}  // namespace

uint32_t __glQ7InitMathTable() {
  pthread_once(&g_mathTableOnce, fillMathTable);
  return 0;
}

// ---- block copies --------------------------------------------------------------

uint32_t* __glQ7CopyWords(uint32_t* dst, const uint32_t* src, uint32_t n) {
  memmove(dst, src, size_t(n) * sizeof(uint32_t));
  return dst + n;
}

void* __glQ7CopyVec4s(void* dst, const void* src, uint32_t n) {
  memmove(dst, src, size_t(n) * 16);
  return static_cast<uint8_t*>(dst) + size_t(n) * 16;
}

bool __glQ7UpdateWords(uint32_t* dst, const uint32_t* src, uint32_t n) {
  bool changed = false;
  for (uint32_t i = n; i-- > 0;) {
    if (dst[i] != src[i]) {
      dst[i] = src[i];
      changed = true;
    }
  }
  return changed;
}

bool __glQ7SwapWords(uint32_t* a, uint32_t* b, uint32_t n) {
  bool changed = false;
  for (uint32_t i = n; i-- > 0;) {
    if (a[i] != b[i]) {
      const uint32_t t = a[i];
      a[i] = b[i];
      b[i] = t;
      changed = true;
    }
  }
  return changed;
}

// ---- float to fixed point ------------------------------------------------------

int32_t __glQ7PackSmallFloat(uint32_t integerBits, uint32_t fractionBits, float x) {
  if (std::isnan(x)) return 0;
  const uint32_t width = integerBits + fractionBits;
  const int32_t maxValue = int32_t((1u << (width - 1)) - 1);
  const double limit = std::ldexp(1.0, int(integerBits) - 1);
  if (double(x) >= limit - std::ldexp(1.0, -int(fractionBits))) return maxValue;
  if (double(x) <= -limit) return -maxValue - 1;
  if (std::fabs(double(x)) < std::ldexp(1.0, -int(fractionBits) - 1)) return 0;
  return roundToFixed(fractionBits, x);
}

int32_t __glQ7PackFixedS8F6(float x) { return __glQ7PackSmallFloat(8, 6, x); }

uint32_t __glQ7PackFixedU4F8(float x) {
  if (std::isnan(x) || x < 0.0f) return 0;
  if (x >= 15.99609375f) return 4095;
  if (x < 0.001953125f) return 0;  // below 2^-9
  return uint32_t(roundToFixed(8, x));
}

// ---- bits and words ------------------------------------------------------------

uint32_t* __glQ7WordAddress(uint32_t* array, uint32_t n) { return array + n; }

uint32_t __glQ7CountTrailingZeros(uint32_t v) { return v ? uint32_t(std::countr_zero(v)) : 0; }

uint32_t __glQ7CountLeadingZeros(uint32_t v) { return v ? uint32_t(std::countl_zero(v)) : 0; }

// ---- entries that call single table slots ----------------------------------------

bool __glQ7MathUpdateWords(uint32_t* dst, const uint32_t* src, uint32_t n) { return table().updateWords(dst, src, n); }
bool __glQ7MathSwapWords(uint32_t* a, uint32_t* b, uint32_t n) { return table().swapWords(a, b, n); }
float* __glQ7MathTransposeMatrixDtoF(float* dst, const double* src) { return table().transposeMatrixDtoF(dst, src); }
float* __glQ7MathTransposeMatrixF(float* dst, const float* src) { return table().transposeMatrixF(dst, src); }
void __glQ7MathInvertMatrix_fd(float* dst, const double* src) { table().invertMatrix_fd(dst, src); }
void __glQ7MathInvertMatrix_dd(double* dst, const double* src) { table().invertMatrix_dd(dst, src); }
void __glQ7MathMultMatrix_dfd(double* d, const float* a, const double* b) { table().multMatrix_dfd(d, a, b); }
void __glQ7MathMultMatrix_dff(double* d, const float* a, const float* b) { table().multMatrix_dff(d, a, b); }
void __glQ7MathMultMatrixT_ffd(float* d, const float* a, const double* b) { table().multMatrixT_ffd(d, a, b); }
void __glQ7MathTransformDirection(float* out, const float* v, const float* m) { table().transformDirection(out, v, m); }
void __glQ7MathTransformPoint3(float* out, const float* v, const float* m) { table().transformPoint3(out, v, m); }
void __glQ7MathTransformVector4T(float* out, const float* v, const float* m) { table().transformVector4T(out, v, m); }
void __glQ7MathNormalize3(float* v) { table().normalize3(v); }
float __glQ7MathPow(float base, float exponent) { return table().pow(base, exponent); }
void* __glQ7MathCopyVec4s(void* dst, const void* src, uint32_t n) { return table().copyVec4s(dst, src, n); }
