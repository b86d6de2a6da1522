// Matrix and vector math against results computed here independently:
// exact where the operation order is fixed, within a tolerance elsewhere.
#include "gl/matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "gl/context.h"

namespace {

GLMatrixValue fromRows(const float rows[4][4], uint32_t cls) {
  GLMatrixValue v;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v.m[4 * c + r] = rows[r][c];
  v.matrixClass = cls;
  return v;
}

std::unique_ptr<GLContext> opsContext() {
  auto gc = std::make_unique<GLContext>();
  gc->matrices.ops = {__glCopyMatrix, __glInvertMatrix, __glMakeIdentity, __glMultMatrices,
                      nullptr,        nullptr,          nullptr};
  return gc;
}

const float kGeneral[4][4] = {
    {2.0f, 0.5f, -1.0f, 3.0f}, {0.25f, 1.5f, 2.0f, -2.0f}, {1.0f, -0.75f, 4.0f, 0.5f},
    {0.125f, 0.0f, 0.5f, 1.0f}};

// The product b times a element by element, in the documented order.
TEST(MatrixMath, MultiplyIsBTimesAInFixedOrderAndMayWriteIntoB) {
  GLMatrixValue a = fromRows(kGeneral, 0), b;
  for (int i = 0; i < 16; ++i) b.m[i] = 0.1f * static_cast<float>(i) - 0.7f;
  float expect[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      volatile float s = a.m[4 * c] * b.m[r];
      s = s + a.m[4 * c + 1] * b.m[4 + r];
      s = s + a.m[4 * c + 2] * b.m[8 + r];
      s = s + a.m[4 * c + 3] * b.m[12 + r];
      expect[4 * c + r] = s;
    }
  b.matrixClass = 7;
  GLMatrixValue dst = b;
  __glMultMatrices(&dst, &a, &b);
  EXPECT_EQ(0, std::memcmp(dst.m, expect, sizeof expect));
  EXPECT_EQ(dst.matrixClass, 7u);  // the class word is left alone
  __glMultMatrices(&b, &a, &b);
  EXPECT_EQ(0, std::memcmp(b.m, expect, sizeof expect));
}

// The vector product against a one-element-at-a-time product, bit for bit,
// on random matrices salted with NaNs, infinities, signed zeros and
// denormals: the same order and roundings, no fused operations.
TEST(MatrixMath, MultiplyMatchesTheScalarProductBitForBit) {
  const uint32_t kSpecial[] = {0x7FC00000u, 0xFFC00001u, 0x7FA00000u, 0x7F800000u, 0xFF800000u,
                               0x80000000u, 0x00000000u, 0x00000001u, 0x807FFFFFu, 0x00400000u,
                               0x7F7FFFFFu, 0xFF7FFFFFu};
  uint32_t seed = 0x2545F491u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  auto element = [&] {
    const uint32_t r = next();
    if (r % 4 == 0) return std::bit_cast<float>(kSpecial[(r >> 8) % std::size(kSpecial)]);
    // Exponents near 1 so most products and sums stay finite and round.
    return std::bit_cast<float>((r & 0x807FFFFFu) | ((0x70u + ((r >> 23) & 0x1Fu)) << 23));
  };
  for (int round = 0; round < 400; ++round) {
    GLMatrixValue a, b;
    for (int i = 0; i < 16; ++i) a.m[i] = element(), b.m[i] = element();
    uint32_t expect[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        volatile float p0 = a.m[4 * c] * b.m[r], p1 = a.m[4 * c + 1] * b.m[4 + r];
        volatile float p2 = a.m[4 * c + 2] * b.m[8 + r], p3 = a.m[4 * c + 3] * b.m[12 + r];
        volatile float s = p0 + p1;
        s = s + p2;
        s = s + p3;
        expect[4 * c + r] = std::bit_cast<uint32_t>(static_cast<float>(s));
      }
    GLMatrixValue dst;
    __glMultMatrices(&dst, &a, &b);
    for (int i = 0; i < 16; ++i) {
      // Which of two NaN operands an SSE operation passes on follows the
      // operand order the compiler picks, in either form: a NaN is only
      // required to stay a NaN.
      if (std::isnan(std::bit_cast<float>(expect[i])))
        ASSERT_TRUE(std::isnan(dst.m[i])) << "round " << round << " element " << i;
      else
        ASSERT_EQ(std::bit_cast<uint32_t>(dst.m[i]), expect[i]) << "round " << round << " element " << i;
    }
    __glMultMatrices(&b, &a, &b);  // into b, read whole before written
    ASSERT_EQ(0, std::memcmp(b.m, dst.m, sizeof dst.m)) << "round " << round;
  }
}

TEST(MatrixMath, InverseTransposeOfGeneralAndAffineMatrices) {
  // The inverse is stored transposed (dst[4i + j] is row i, column j of the
  // inverse): M times it must give the identity.
  for (uint32_t cls : {kGLMatrixGeneral, kGLMatrixAffine}) {
    float rows[4][4];
    std::memcpy(rows, kGeneral, sizeof rows);
    if (cls == kGLMatrixAffine) rows[3][0] = rows[3][1] = rows[3][2] = 0.0f, rows[3][3] = 1.0f;
    GLMatrixValue src = fromRows(rows, cls), dst{};
    __glInvertMatrix(&dst, &src);
    EXPECT_EQ(dst.matrixClass, cls);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double s = 0;
        for (int k = 0; k < 4; ++k) s += double(rows[i][k]) * double(dst.m[4 * k + j]);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-5) << "class " << cls << " " << i << "," << j;
      }
  }
}

TEST(MatrixMath, IdentityAndTranslationInvertExactly) {
  GLMatrixValue id, dst;
  __glMakeIdentity(&id);
  __glInvertMatrix(&dst, &id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dst.m[i], id.m[i]) << i;  // -0.0 counts as 0
  EXPECT_EQ(dst.matrixClass, kGLMatrixIdentity);

  GLMatrixValue t = id;
  t.m[12] = 2.0f, t.m[13] = -3.0f, t.m[14] = 0.5f;
  t.matrixClass = kGLMatrixAxisAligned;
  __glInvertMatrix(&dst, &t);
  EXPECT_EQ(dst.m[3], -2.0f);
  EXPECT_EQ(dst.m[7], 3.0f);
  EXPECT_EQ(dst.m[11], -0.5f);
  EXPECT_EQ(dst.m[12], 0.0f);
  EXPECT_EQ(dst.m[13], 0.0f);
  EXPECT_EQ(dst.m[14], 0.0f);
  EXPECT_EQ(dst.m[0], 1.0f);
  EXPECT_EQ(dst.m[15], 1.0f);

  // In place gives the same result.
  __glInvertMatrix(&t, &t);
  EXPECT_EQ(0, std::memcmp(t.m, dst.m, sizeof t.m));
}

TEST(MatrixMath, SingularLeavesElementsAndTakesClass) {
  float rows[4][4] = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (uint32_t cls : {kGLMatrixGeneral, kGLMatrixAffine}) {
    GLMatrixValue src = fromRows(rows, cls), dst;
    for (int i = 0; i < 16; ++i) dst.m[i] = 42.0f + static_cast<float>(i);
    dst.matrixClass = 9;
    GLMatrixValue before = dst;
    __glInvertMatrix(&dst, &src);
    EXPECT_EQ(0, std::memcmp(dst.m, before.m, sizeof dst.m));
    EXPECT_EQ(dst.matrixClass, cls);
  }
}

TEST(MatrixMath, NearSingularClampsTheReciprocalAndSnapsTinyElements) {
  const double recip = 3333333.3333333335;
  // diag(1e-4, 1e-4, 1e-4): no tiny element, determinant 1e-12 in double.
  GLMatrixValue src, dst;
  __glMakeIdentity(&src);
  src.m[0] = src.m[5] = src.m[10] = 1e-4f;
  src.matrixClass = kGLMatrixAxisAligned;
  __glInvertMatrix(&dst, &src);
  const double e = double(1e-4f);
  EXPECT_EQ(dst.m[0], static_cast<float>(e * e * recip));
  EXPECT_EQ(dst.m[1], 0.0f);
  EXPECT_EQ(dst.m[15], 1.0f);

  // diag(1e-9, 1, 1): the tiny element becomes the float nearest 3e-7.
  const float snap = std::bit_cast<float>(0x34A10FB0u);
  src.m[0] = 1e-9f, src.m[5] = src.m[10] = 1.0f;
  __glInvertMatrix(&dst, &src);
  EXPECT_EQ(dst.m[0], static_cast<float>(1.0 * recip));
  EXPECT_EQ(dst.m[5], static_cast<float>(double(snap) * recip));

  GLMatrixValue snapped;
  src.m[1] = -1e-8f;
  __glCopyMatrixSnapped(&snapped, &src);
  EXPECT_EQ(std::bit_cast<uint32_t>(snapped.m[1]), 0xB4A10FB0u);
  EXPECT_EQ(snapped.m[0], snap);
  EXPECT_EQ(snapped.m[2], 0.0f);
  EXPECT_EQ(snapped.m[5], 1.0f);
}

TEST(MatrixMath, GeneralPathOfAnAffineMatrixMatchesTheAffinePath) {
  float rows[4][4] = {{0, -2, 0, 1}, {1, 0, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}};
  GLMatrixValue g = fromRows(rows, kGLMatrixGeneral), a = fromRows(rows, kGLMatrixAffine), dg, da;
  __glInvertMatrix(&dg, &g);
  __glInvertMatrix(&da, &a);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(dg.m[i], da.m[i], 1e-6) << i;
}

TEST(MatrixMath, FastInverseSquareRoot) {
  for (float q : {0.01f, 0.5f, 2.0f, 3.0f, 100.0f, 12345.678f}) {
    const double exact = 1.0 / std::sqrt(double(q));
    EXPECT_NEAR(__glFastInvSqrt(q) / exact, 1.0, 5e-6) << q;  // two Newton steps
  }
  // Two Newton steps from the same seed, computed the textbook way.
  const float q = 7.0f;
  float y = std::bit_cast<float>(0x5F375A00u - (std::bit_cast<uint32_t>(q) >> 1));
  for (int i = 0; i < 2; ++i) y = y * (3.0f - q * y * y) * 0.5f;
  EXPECT_NEAR(__glFastInvSqrt(q), y, 2e-7);
}

// Sine and cosine rounded to float against sin and cos themselves: every
// eighth of a degree over two turns each way, a spread of arguments over the
// whole series range, and the arguments the library computes (outside the
// range, tiny, signed zeros, non-finite, and values close to the middle
// between two floats).
TEST(MatrixMath, SineAndCosineRoundToTheLibrarysFloats) {
  auto check = [](double x) {
    volatile double v = x;  // sin and cos themselves, not one merged call
    const float ws = float(std::sin(v)), wc = float(std::cos(v));
    float s = 0.0f, c = 0.0f;
    __glSinCosToFloat(x, &s, &c);
    if (std::isnan(ws)) {
      EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << std::hexfloat << x;
      return;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(ws)) << std::hexfloat << x;
    EXPECT_EQ(std::bit_cast<uint32_t>(c), std::bit_cast<uint32_t>(wc)) << std::hexfloat << x;
  };
  for (int eighth = -720 * 8; eighth <= 720 * 8; ++eighth)
    check(double((float(eighth) * 0.125f) * 0.0174532924f));
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Magnitudes 2^-26 to 2^10, both signs.
    const float m = std::ldexp(1.0f + float(seed >> 9) * 0x1p-23f, int(seed % 37) - 26);
    check((seed & 0x100) ? -double(m) : double(m));
  }
  const double edges[] = {0.0, -0.0, 0x1p-27, -0x1p-30, 0x1p-26, 0x1p10, -0x1p10, 0x1.0000000000001p10,
                          1e6, -3e9, 1e300, INFINITY, -INFINITY, NAN, 0x1.921fb6p+0, 0x1.921fb6p+1,
                          -0x1.921fb6p+2, 0x1.2d97c8p+2, 1e-310,
                          // near the middle between two floats: the library's values
                          0x1.1ea3aap-6, 0x1.1eb1f4p-6, 0x1.279a0cp-6, 0x1.2c08fcp-6};
  for (double x : edges) check(x);
}

// The same in the three directed rounding modes: sin and cos round in the
// mode in force, and the series' values must round as they do.
struct MatrixTestSinCos {
  float s, c;
};

// Out of line, so no operation moves across the mode changes.
[[gnu::noinline]] MatrixTestSinCos matrixTestSeriesSinCos(double x) {
  MatrixTestSinCos g{};
  __glSinCosToFloat(x, &g.s, &g.c);
  return g;
}

[[gnu::noinline]] MatrixTestSinCos matrixTestLibrarySinCos(double x) {
  volatile double v = x;
  return MatrixTestSinCos{float(std::sin(v)), float(std::cos(v))};
}

TEST(MatrixMath, SineAndCosineRoundAsTheLibrarysInEveryRoundingMode) {
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    uint32_t seed = 777;
    for (int i = 0; i < 5000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float m = std::ldexp(1.0f + float(seed >> 9) * 0x1p-23f, int(seed % 37) - 26);
      const double x = (seed & 0x100) ? -double(m) : double(m);
      std::fesetround(mode);
      const MatrixTestSinCos got = matrixTestSeriesSinCos(x);
      const MatrixTestSinCos want = matrixTestLibrarySinCos(x);
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(std::bit_cast<uint32_t>(got.s), std::bit_cast<uint32_t>(want.s))
          << mode << " " << std::hexfloat << x;
      EXPECT_EQ(std::bit_cast<uint32_t>(got.c), std::bit_cast<uint32_t>(want.c))
          << mode << " " << std::hexfloat << x;
    }
  }
}

// The reciprocal square root is good to about 5e-6, so tolerances are 1e-5.
TEST(MatrixMath, NormalisationEdgeCases) {
  float v[3] = {0, 0, 0}, n[3], h[3];
  __glNormalizeVector(n, v);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[2], 0.0f);

  const float unit[3] = {0.6f, 0.8f, 0.0f};
  const float q = (unit[0] * unit[0] + unit[1] * unit[1]) + unit[2] * unit[2];
  __glNormalizeVector(n, unit);
  if (q == 1.0f) {
    EXPECT_EQ(0, std::memcmp(n, unit, sizeof n));
  }
  const float exactUnit[3] = {0.0f, -1.0f, 0.0f};
  __glNormalizeVector(n, exactUnit);
  EXPECT_EQ(0, std::memcmp(n, exactUnit, sizeof n));

  float inPlace[3] = {3.0f, 0.0f, 4.0f};
  __glNormalizeVector(inPlace, inPlace);
  EXPECT_NEAR(inPlace[0], 0.6f, 1e-5);
  EXPECT_NEAR(inPlace[2], 0.8f, 1e-5);

  const float back[3] = {0, 0, -1};
  __glNormalize3(back, n, h);
  EXPECT_EQ(n[2], -1.0f);
  EXPECT_EQ(h[0], 0.0f);
  EXPECT_EQ(h[1], 0.0f);
  EXPECT_EQ(h[2], 0.0f);
  __glNormalize3(v, n, h);
  EXPECT_EQ(h[2], 1.0f);
  EXPECT_EQ(n[2], 0.0f);
  const float x[3] = {2, 0, 0};
  __glNormalize3(x, n, h);
  EXPECT_NEAR(n[0], 1.0f, 1e-5);
  EXPECT_NEAR(h[0], std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(h[2], std::sqrt(0.5), 1e-5);
}

TEST(MatrixMath, ClassCombination) {
  // kNew[f][c]: the class of a class-c matrix times a class-f factor.
  const uint32_t kNew[7][6] = {
      {0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1}, {0, 1, 2, 2, 2, 2}, {0, 1, 2, 3, 3, 3},
      {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 5, 3}, {0, 1, 2, 3, 4, 5}};
  for (uint32_t f = 0; f < 7; ++f)
    for (uint32_t c = 0; c < 6; ++c) {
      GLMatrixValue fm{}, cm{};
      fm.matrixClass = f;
      cm.matrixClass = c;
      __glCombineMatrixClass(&cm, &fm, &cm);
      EXPECT_EQ(cm.matrixClass, kNew[f][c]) << "f " << f << " c " << c;
    }
}

TEST(MatrixMath, TransformsAndInPlaceOperations) {
  auto gc = opsContext();
  GLMatrixValue m = fromRows(kGeneral, kGLMatrixGeneral);
  const float p[4] = {1.0f, -2.0f, 0.5f, 1.0f};
  float out[4];
  __glTransformPoint4(out, p, &m);
  for (int r = 0; r < 4; ++r) {
    volatile float s = p[0] * kGeneral[r][0];
    s = s + p[1] * kGeneral[r][1];
    s = s + p[2] * kGeneral[r][2];
    s = s + kGeneral[r][3];
    EXPECT_EQ(out[r], s) << r;
  }

  // Plane through the inverse, with normalisation keeping out[3].
  GLMatrix rec{};
  __glMakeIdentity(&rec.matrix);
  rec.matrix.m[12] = 5.0f;  // translate x by 5
  rec.matrix.matrixClass = kGLMatrixAxisAligned;
  rec.inverseStale = 1;
  const float plane[4] = {1, 0, 0, -5};
  float res[4] = {9, 9, 9, 9};
  __glTransformByInverse(gc.get(), res, plane, &rec, false);
  EXPECT_EQ(rec.inverseStale, 0);
  EXPECT_EQ(res[0], 1.0f);
  EXPECT_EQ(res[3], -10.0f);
  const float dir[4] = {0, 3, 0, 0};
  res[3] = 7.0f;
  __glTransformByInverse(gc.get(), res, dir, &rec, true);
  EXPECT_NEAR(res[1], 1.0f, 1e-5);
  EXPECT_EQ(res[3], 7.0f);

  // Scale and translate in place match multiplying by the factor.
  GLMatrixValue a = fromRows(kGeneral, kGLMatrixWindowOrtho), b = a, f;
  const float s[3] = {2.0f, 0.5f, -1.0f};
  __glScaleMatrixInPlace(gc.get(), &a, s);
  __glMakeIdentity(&f);
  f.m[0] = s[0], f.m[5] = s[1], f.m[10] = s[2];
  __glMultMatrixInPlace(gc.get(), &b, &f);
  EXPECT_EQ(a.matrixClass, kGLMatrixAxisAligned);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << i;
  const float t[3] = {1.0f, 2.0f, 3.0f};
  __glTranslateMatrixInPlace(gc.get(), &a, t);
  __glMakeIdentity(&f);
  f.m[12] = t[0], f.m[13] = t[1], f.m[14] = t[2];
  __glMultMatrixInPlace(gc.get(), &b, &f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << i;

  float tr[16];
  __glTransposeMatrix(tr, m.m);
  EXPECT_EQ(tr[1], m.m[4]);
  EXPECT_EQ(tr[14], m.m[11]);
}

}  // namespace
