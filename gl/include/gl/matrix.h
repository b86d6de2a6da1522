// Matrix and vector math of the fixed-function transform state, and the
// matrix stacks of a context: records, the matrix-operation table and the
// internal operations other modules call.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

struct GLContext;

// ---- matrix classes ----
inline constexpr uint32_t kGLMatrixGeneral = 0;
inline constexpr uint32_t kGLMatrixAffine = 1;
inline constexpr uint32_t kGLMatrixPlanarAffine = 2;
inline constexpr uint32_t kGLMatrixAxisAligned = 3;
inline constexpr uint32_t kGLMatrixIdentity = 4;
inline constexpr uint32_t kGLMatrixWindowOrtho = 5;

// A 4x4 matrix, column-major (row r, column c is element 4c + r), with the
// class of transform it holds.
struct GLMatrixValue {
  float m[16];
  uint32_t matrixClass;
};

// One stack entry: the matrix and the matrices derived from it.
struct GLMatrix {
  GLMatrixValue matrix;
  GLMatrixValue inverseTranspose;  // valid while inverseStale is 0
  GLMatrixValue combined;          // modelview only: projection times modelview
  GLMatrixValue inverse;           // room for the fixed-function code
  GLMatrixValue transpose;         // likewise
  uint32_t projectionSerial;
  uint8_t inverseStale;
};

struct GLMatrixStack {
  GLMatrix* records;  // depth entries, allocated at context creation
  GLMatrix* top;      // the entry in use
  int32_t depth;
};

// The context's matrix-operation table, in slot order.
struct GLMatrixOps {
  void (*copy)(GLMatrixValue* dst, const GLMatrixValue* src);
  void (*invert)(GLMatrixValue* dst, const GLMatrixValue* src);
  void (*identity)(GLMatrixValue* m);
  void (*multiply)(GLMatrixValue* dst, const GLMatrixValue* a, const GLMatrixValue* b);
  void (*push)(GLContext* gc);
  void (*pop)(GLContext* gc);
  void (*loadIdentity)(GLContext* gc);
};
static_assert(sizeof(GLMatrixOps) == 7 * sizeof(void*));

inline constexpr int kGLMatrixTextureStacks = 8;
inline constexpr int kGLMatrixProgramStacks = 16;

struct GLMatrixState {
  uint32_t matrixMode;
  GLMatrixStack modelviewStack;
  GLMatrixStack projectionStack;
  GLMatrixStack textureStacks[kGLMatrixTextureStacks];
  GLMatrixStack colorStack;
  GLMatrixStack programMatrixStacks[kGLMatrixProgramStacks];
  uint32_t projectionSerialCounter;
  uint32_t programMatrixDirtyMask;  // bit i: program matrix i changed
  GLMatrixOps ops;
};

// ---- matrix classes in a product ----

// The class of a matrix of class c multiplied on the right by a factor of
// class f.
constexpr uint32_t __glCombineClassRule(uint32_t f, uint32_t c) {
  switch (f) {
    case kGLMatrixGeneral:
      return kGLMatrixGeneral;
    case kGLMatrixAffine:
      return c == kGLMatrixGeneral ? kGLMatrixGeneral : kGLMatrixAffine;
    case kGLMatrixPlanarAffine:
      return c <= kGLMatrixAffine ? c : kGLMatrixPlanarAffine;
    case kGLMatrixAxisAligned:
      return c <= kGLMatrixPlanarAffine ? c : kGLMatrixAxisAligned;
    case kGLMatrixIdentity:
      return c;
    case kGLMatrixWindowOrtho:
      if (c == kGLMatrixIdentity) return kGLMatrixWindowOrtho;
      return c <= kGLMatrixPlanarAffine ? c : kGLMatrixAxisAligned;
    default:
      return c;
  }
}

// The rule for class words below 8, one load instead of a jump through the
// factor's cases.
inline constexpr auto kGLCombinedClassTable = [] {
  struct Table {
    uint8_t v[8][8];
  } t{};
  for (uint32_t f = 0; f < 8; ++f)
    for (uint32_t c = 0; c < 8; ++c) t.v[f][c] = static_cast<uint8_t>(__glCombineClassRule(f, c));
  return t;
}();

inline uint32_t __glCombinedMatrixClass(uint32_t f, uint32_t c) {
  return (f | c) < 8 ? kGLCombinedClassTable.v[f][c] : __glCombineClassRule(f, c);
}

// ---- matrix and vector math ----
void __glCopyMatrix(GLMatrixValue* dst, const GLMatrixValue* src);
void __glMakeIdentity(GLMatrixValue* m);
// dst = b times a (a applied first); dst may be b, never a. The class is not written.
void __glMultMatrices(GLMatrixValue* dst, const GLMatrixValue* a, const GLMatrixValue* b);
// dst = the transpose of the inverse of src; dst keeps its elements when the
// determinant is exactly 0.
void __glInvertMatrix(GLMatrixValue* dst, const GLMatrixValue* src);
void __glInvertNearSingular(GLMatrixValue* dst, const GLMatrixValue* src);
void __glCopyMatrixSnapped(GLMatrixValue* dst, const GLMatrixValue* src);
void __glTransposeMatrix(float dst[16], const float src[16]);
void __glTransformPoint4(float out[4], const float v[4], const GLMatrixValue* m);
void __glTransformByInverse(GLContext* gc, float out[4], const float v[4], GLMatrix* rec,
                            bool normalise);
void __glNormalize3(const float v[3], float n[3], float h[3]);
void __glMultMatrixInPlace(GLContext* gc, GLMatrixValue* m, const GLMatrixValue* f);
void __glScaleMatrixInPlace(GLContext* gc, GLMatrixValue* m, const float s[3]);
void __glTranslateMatrixInPlace(GLContext* gc, GLMatrixValue* m, const float t[3]);
void __glCombineMatrixClass(GLMatrixValue* dst, const GLMatrixValue* f, const GLMatrixValue* c);

// The two-step Newton-Raphson reciprocal square root both normalisers use.
// Inline, as is the normaliser: a rotation runs them with the axis in
// registers.
inline float __glFastInvSqrt(float q) {
  const uint32_t bits = 0x5F375A00u - (std::bit_cast<uint32_t>(q) >> 1);
  const float y0 = std::bit_cast<float>(bits);
  const float p = (q * y0) * y0;
  const float e = 3.0f - p;
  const float f = e * (y0 * 0.0625f);
  return (12.0f - (p * e) * e) * f;
}

// dst = src scaled to unit length, zero staying zero; src's y and z are read
// after dst's x is written, so dst may be src.
inline void __glNormalizeVector(float dst[3], const float src[3]) {
  const float q = (src[0] * src[0] + src[1] * src[1]) + src[2] * src[2];
  if (q <= 0.0f) {
    dst[0] = dst[1] = dst[2] = 0.0f;
    return;
  }
  if (q == 1.0f) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    return;
  }
  const float r = __glFastInvSqrt(q);
  dst[0] = src[0] * r;
  dst[1] = src[1] * r;
  dst[2] = src[2] * r;
}

// sin(x) and cos(x) rounded to float, computed by the library.
[[gnu::noinline, gnu::cold]] inline void __glSinCosToFloatByLibrary(double x, float* s, float* c) {
  double sd, cd;
  ::sincos(x, &sd, &cd);
  *s = static_cast<float>(sd);
  *c = static_cast<float>(cd);
}

// Sine and cosine of x in double precision, each rounded to float: the
// floats that sin(x) and cos(x) round to. Arguments from 2^-26 to 2^10 in
// magnitude take a series of their own, within 2 units in the last place of
// the library's doubles; a value that lies within 2^10 units of a float or
// of the middle between two floats, where the two could round apart, and any
// other argument are left to the library.
[[gnu::always_inline]] inline void __glSinCosToFloat(double x, float* s, float* c) {
  constexpr uint64_t kLow = 0x3E50000000000000ull;  // 2^-26, the magnitude's bits
  constexpr uint64_t kHigh = 0x4090000000000000ull;  // 2^10
  if ((std::bit_cast<uint64_t>(x) << 1) - (kLow << 1) > ((kHigh - kLow) << 1)) [[unlikely]]
    return __glSinCosToFloatByLibrary(x, s, c);
  // x = k pi/2 + r, |r| <= pi/4: k the nearest integer, found by truncation
  // whatever the rounding mode; pi/2 in three parts, the first two exact in
  // a product with k. Below 0.75 k is 0 and r is x itself.
  int64_t k = 0;
  double r = x;
  if (!(std::fabs(x) < 0.75)) {
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kP1 = 0x1.921fb544p+0;
    constexpr double kP2 = 0x1.0b4611a6p-34;
    constexpr double kP3 = 0x1.3198a2e037073p-69;
    const double t = x * kTwoOverPi;
    k = static_cast<int64_t>(t + (t < 0.0 ? -0.5 : 0.5));
    const double kd = static_cast<double>(k);
    r = ((x - kd * kP1) - kd * kP2) - kd * kP3;
  }
  // Taylor series to r^15 and r^16, both cut below 2^-54 for |r| <= pi/4,
  // the terms paired by powers of r^4 so the two chains stay short.
  const double z = r * r, z2 = z * z, z4 = z2 * z2;
  const double sp = ((-1.0 / 6 + z * (1.0 / 120)) + z2 * (-1.0 / 5040 + z * (1.0 / 362880))) +
                    z4 * ((-1.0 / 39916800 + z * (1.0 / 6227020800)) +
                          z2 * (-1.0 / 1307674368000.0));
  const double cp = ((-0.5 + z * (1.0 / 24)) + z2 * (-1.0 / 720 + z * (1.0 / 40320))) +
                    z4 * ((-1.0 / 3628800 + z * (1.0 / 479001600)) +
                          z2 * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0)));
  const double sr = r + (r * z) * sp;
  const double cr = 1.0 + z * cp;
  // Quadrant k mod 4: sin x is sin r, cos r, -sin r, -cos r; cos x is
  // cos r, -sin r, -cos r, sin r.
  const uint64_t q = static_cast<uint64_t>(k);
  const uint64_t swap = uint64_t(0) - (q & 1);
  const uint64_t sb = std::bit_cast<uint64_t>(sr), cb = std::bit_cast<uint64_t>(cr);
  const uint64_t sv = ((cb & swap) | (sb & ~swap)) ^ ((q & 2) << 62);
  const uint64_t cv = ((sb & swap) | (cb & ~swap)) ^ (((q + 1) & 2) << 62);
  // The 29 bits a float drops lie 2^10 units or more from 0 (a float) and
  // from their midpoint (the middle between two floats): the library's value
  // then rounds to the same float in every rounding mode.
  constexpr uint64_t kHalf = uint64_t(1) << 28, kMargin = uint64_t(1) << 10;
  auto clear = [](uint64_t v) { return ((v + kMargin) & (kHalf - 1)) > 2 * kMargin; };
  if (!clear(sv) || !clear(cv)) [[unlikely]]
    return __glSinCosToFloatByLibrary(x, s, c);
  *s = static_cast<float>(std::bit_cast<double>(sv));
  *c = static_cast<float>(std::bit_cast<double>(cv));
}

// ---- matrix stacks ----
void __glLoadCurrentMatrix(GLContext* gc, const GLMatrixValue* value);
void __glRenumberProjectionSerials(GLContext* gc);
void __glGetCurrentMatrix(GLContext* gc, float out[16]);
void __glGetTransposeCurrentMatrix(GLContext* gc, float out[16]);
int32_t __glGetCurrentMatrixStackDepth(GLContext* gc);

void __glPushModelview(GLContext* gc);
void __glPopModelview(GLContext* gc);
void __glLoadIdentityModelview(GLContext* gc);
void __glPushProjection(GLContext* gc);
void __glPopProjection(GLContext* gc);
void __glLoadIdentityProjection(GLContext* gc);
void __glPushTexture(GLContext* gc);
void __glPopTexture(GLContext* gc);
void __glLoadIdentityTexture(GLContext* gc);
void __glPushColor(GLContext* gc);
void __glPopColor(GLContext* gc);
void __glLoadIdentityColor(GLContext* gc);
void __glPushProgramMatrix(GLContext* gc);
void __glPopProgramMatrix(GLContext* gc);
void __glLoadIdentityProgramMatrix(GLContext* gc);

// GL command bodies of the matrix module that other modules call.
void __glim_MatrixMode(uint32_t mode);
void __glexec_MatrixMode(uint32_t mode);
void __glim_LoadIdentity();
void __glim_PushMatrix();
void __glim_PopMatrix();
void __glim_LoadMatrixf(const float* m);
void __glim_MultMatrixf(const float* m);
void __glim_Rotatef(float angle, float x, float y, float z);
void __glim_Scalef(float x, float y, float z);
void __glim_Translatef(float x, float y, float z);
