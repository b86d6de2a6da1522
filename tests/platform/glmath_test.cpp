// The math table, matrix products and inverses, transforms, copies and the
// float-to-fixed conversions.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/glmath.h"

namespace {

// ---- the table --------------------------------------------------------------

TEST(GLMathTable, SlotsAfterInitialisation) {
  // The table has to be filled before it is copied out. The returned 0 is checked here and again
  // on the second call.
  EXPECT_EQ(__glQ7InitMathTable(), 0u);
  // The table is copied into plain integers so that slots holding different function types can be
  // compared by index. The static_assert ties the copy to exactly 47 pointer-sized slots, so
  // adding or removing a table member stops the build until the indices below are renumbered.
  uintptr_t slot[47];
  static_assert(sizeof(slot) == sizeof(GLMathTable));
  memcpy(slot, &__glQ7MathTable, sizeof(slot));

  // Function pointers of unrelated types cannot be compared with one another, so each is turned
  // into an integer of pointer size first.
  auto addr = [](auto fn) { return reinterpret_cast<uintptr_t>(fn); };
  const struct {
    int slot;
    uintptr_t fn;
  } expected[] = {
      {0, addr(__glQ7TransformVector4T)}, {1, addr(__glQ7Exp)},
      {2, addr(__glQ7Pow)},               {3, addr(__glQ7Normalize3)},
      {4, addr(__glQ7TransformVector4)},  {5, addr(__glQ7TransformPoint3)},
      {6, addr(__glQ7TransformDirection)}, {7, addr(__glQ7InvertMatrix_ff)},
      {8, addr(__glQ7InvertMatrix_fd)},   {9, addr(__glQ7InvertMatrix_dd)},
      {13, addr(__glQ7MultMatrixT_ffd)},  {14, addr(__glQ7MultMatrixT_dfd)},
      {15, addr(__glQ7MultMatrixT_dff)},  {16, addr(__glQ7MultMatrixT_fdd)},
      {17, addr(__glQ7MultMatrixT_ddd)},  {18, addr(__glQ7MultMatrixT_fff)},
      {25, addr(__glQ7MultMatrix_ffd)},   {26, addr(__glQ7MultMatrix_dfd)},
      {27, addr(__glQ7MultMatrix_dff)},   {28, addr(__glQ7MultMatrix_fdd)},
      {29, addr(__glQ7MultMatrix_ddd)},   {30, addr(__glQ7MultMatrix_fff)},
      {37, addr(__glQ7TransposeMatrixDtoF)}, {39, addr(__glQ7TransposeMatrixF)},
      {42, addr(__glQ7CopyVec4s)},        {44, addr(__glQ7SwapWords)},
      {45, addr(__glQ7UpdateWords)},      {46, addr(__glQ7CopyWords)},
  };
  // The printed slot number is the way to find a failing entry, since the compared values are bare
  // addresses.
  for (const auto& e : expected) EXPECT_EQ(slot[e.slot], e.fn) << "slot " << e.slot;
  // Second copies: 10-12 repeat 7-9, 19-24 repeat 13-18, 31-36 repeat 25-30.
  const int twins[][2] = {{7, 10},  {8, 11},  {9, 12},  {13, 19}, {14, 20}, {15, 21}, {16, 22},
                          {17, 23}, {18, 24}, {25, 31}, {26, 32}, {27, 33}, {28, 34}, {29, 35},
                          {30, 36}, {37, 38}, {39, 40}, {42, 43}};
  // Only the first index of each pair appears in the expected list. Equality here therefore also
  // fixes the address in the second one.
  for (const auto& t : twins) EXPECT_EQ(slot[t[0]], slot[t[1]]) << t[0] << " / " << t[1];
  EXPECT_EQ(slot[41], 0u);
  // The count closes the gap between the two lists: 28 slots checked by address plus 18 second
  // copies make 46, and slot 41, which must stay null, is the 47th.
  int filled = 0;
  for (uintptr_t s : slot) filled += s != 0;
  EXPECT_EQ(filled, 46);

  // Calling it again keeps the same values.
  EXPECT_EQ(__glQ7InitMathTable(), 0u);
  // The snapshot dates from the first call, so a slot that the second call moved or cleared would
  // show up as a byte difference.
  EXPECT_EQ(memcmp(slot, &__glQ7MathTable, sizeof(slot)), 0);
  // The comparison is exact, not near: a slot that reached its result by another route than powf
  // and differed in the last bit would fail.
  EXPECT_EQ(__glQ7MathTable.pow(2.0f, 0.5f), powf(2.0f, 0.5f));
  EXPECT_EQ(__glQ7MathTable.pow(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(__glQ7MathTable.exp(1.0f), expf(1.0f));
}

// ---- products -----------------------------------------------------------------

// Reference product: sums over k = 0..3 in order, in the precision C.
template <typename C, typename D, typename A, typename B>
void referenceProduct(D* dst, const A* a, const B* b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Both operands are converted to C before they are multiplied, so C sets the precision of
      // the product as well as of the sum. The sum starts from the k = 0 term rather than from 0,
      // because 0 + -0.0 is +0.0 and the results are compared by their bits. The order of k
      // matters for the same reason: floating-point addition is not associative.
      C sum = C(a[4 * i]) * C(b[j]);
      for (int k = 1; k < 4; ++k) sum = sum + C(a[4 * i + k]) * C(b[4 * k + j]);
      // Conversion to the destination type happens once, after the last addition. With C = double
      // and D = float the sum is rounded to float here and nowhere earlier; with C = float and D =
      // double the rounded float is merely widened.
      dst[4 * i + j] = D(sum);
    }
}

template <typename T>
void transpose(T* m) {
  // j starts above the diagonal so that each pair is swapped once. Running over the full square
  // would swap each pair twice and leave the matrix as it was.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) std::swap(m[4 * i + j], m[4 * j + i]);
}

template <typename T>
void identity(T* m) {
  // In a flat 4x4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = T(i % 5 == 0 ? 1 : 0);
}

// Inputs whose products round differently in float and in double, with double
// operands that carry bits a float cannot hold.
struct ProductInputs {
  float af[16], bf[16];
  double ad[16], bd[16];
  ProductInputs() {
    for (int i = 0; i < 16; ++i) {
      // These values are exact in float, where the spacing just above 1 is 2^-23. Their products
      // are not: 2^-21 times 2^-22 alone gives a term at 2^-43, which a double holds and a float
      // must round away.
      af[i] = 1.0f + float(i) * 0x1p-12f + 0x1p-21f;
      bf[i] = 1.0f - float(i) * 0x1p-11f + 0x1p-22f;
      // Offsets of a few 2^-40 lie far below the float spacing but well above the double spacing
      // of 2^-52 near 1. Code that passes a double operand through float loses them and gets af or
      // bf back.
      ad[i] = double(af[i]) + double(i + 1) * 0x1p-40;
      bd[i] = double(bf[i]) - double(i + 2) * 0x1p-41;
    }
  }
};

// Comparing bytes is stricter than ==: +0.0 and -0.0 count as different, and a NaN equals another
// with the same bits. Both arrays must hold 16 elements.
template <typename T>
bool same(const T* x, const T* y) {
  return memcmp(x, y, 16 * sizeof(T)) == 0;
}

TEST(GLMathProducts, EveryPrecisionIsBitExact) {
  // The three letters of a name give the element types of the destination, the left and the right
  // operand. The sums run in float when both operands are float, and in double as soon as one is
  // double, whatever the destination. A T variant stores the same product transposed, so its
  // result is transposed back before it meets the same reference.
  const ProductInputs in;
  float f[16], fr[16], ft[16];
  double d[16], dr[16], dt[16];

  __glQ7MultMatrix_fff(f, in.af, in.bf);
  referenceProduct<float>(fr, in.af, in.bf);
  EXPECT_TRUE(same(f, fr)) << "fff";
  __glQ7MultMatrixT_fff(ft, in.af, in.bf);
  transpose(ft);
  EXPECT_TRUE(same(ft, fr)) << "T_fff";

  // Float sums widened to double are not the double sums.
  __glQ7MultMatrix_dff(d, in.af, in.bf);
  // The sum type is float although the destination is double, which is what separates this entry
  // from a true double product.
  referenceProduct<float>(dr, in.af, in.bf);
  EXPECT_TRUE(same(d, dr)) << "dff";
  double wide[16];
  referenceProduct<double>(wide, in.af, in.bf);
  // A check on the inputs as much as on the entry: if float and double sums agreed for these
  // matrices, the comparison above would pass for either precision.
  EXPECT_FALSE(same(d, wide)) << "inputs do not tell float sums from double sums";
  __glQ7MultMatrixT_dff(dt, in.af, in.bf);
  transpose(dt);
  EXPECT_TRUE(same(dt, dr)) << "T_dff";

  __glQ7MultMatrix_ddd(d, in.ad, in.bd);
  referenceProduct<double>(dr, in.ad, in.bd);
  EXPECT_TRUE(same(d, dr)) << "ddd";
  __glQ7MultMatrixT_ddd(dt, in.ad, in.bd);
  transpose(dt);
  EXPECT_TRUE(same(dt, dr)) << "T_ddd";

  // Double sums with a float destination: a result rounded after each step could differ in its
  // last bit from the reference, which rounds once at the store.
  __glQ7MultMatrix_fdd(f, in.ad, in.bd);
  referenceProduct<double>(fr, in.ad, in.bd);
  EXPECT_TRUE(same(f, fr)) << "fdd";
  __glQ7MultMatrixT_fdd(ft, in.ad, in.bd);
  transpose(ft);
  EXPECT_TRUE(same(ft, fr)) << "T_fdd";

  // With mixed operands the float side is widened, so the low bits of bd still reach the sums.
  __glQ7MultMatrix_dfd(d, in.af, in.bd);
  referenceProduct<double>(dr, in.af, in.bd);
  EXPECT_TRUE(same(d, dr)) << "dfd";
  __glQ7MultMatrixT_dfd(dt, in.af, in.bd);
  transpose(dt);
  EXPECT_TRUE(same(dt, dr)) << "T_dfd";

  __glQ7MultMatrix_ffd(f, in.af, in.bd);
  referenceProduct<double>(fr, in.af, in.bd);
  EXPECT_TRUE(same(f, fr)) << "ffd";
  // The offsets in bd are under half a float step, so bd rounded to float is bf. The narrow
  // product is thus what would come out if the double operand were first cut to float.
  float narrow[16];
  referenceProduct<float>(narrow, in.af, in.bf);
  EXPECT_FALSE(same(f, narrow)) << "inputs do not tell double sums from float sums";
  __glQ7MultMatrixT_ffd(ft, in.af, in.bd);
  transpose(ft);
  EXPECT_TRUE(same(ft, fr)) << "T_ffd";
}

TEST(GLMathProducts, RowTimesColumnLayoutAndIdentity) {
  float a[16], id[16], out[16];
  // Small integers keep each product and sum exact in float, so the expected table can be compared
  // by bits. Element (0, 0) is 1*1 + 2*5 + 3*9 + 4*13 = 90. The square is not symmetric, 100 at
  // (0, 1) against 202 at (1, 0), so a swapped layout is caught.
  for (int i = 0; i < 16; ++i) a[i] = float(i + 1);
  identity(id);
  // [1..16] squared, element (i, j) at 4i + j.
  const float squared[16] = {90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600};
  __glQ7MultMatrix_fff(out, a, a);
  EXPECT_TRUE(same(out, squared));
  double ad[16], outd[16];
  for (int i = 0; i < 16; ++i) ad[i] = a[i];
  __glQ7MultMatrix_ddd(outd, ad, ad);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outd[i], squared[i]);

  __glQ7MultMatrix_fff(out, id, a);
  EXPECT_TRUE(same(out, a));
  __glQ7MultMatrixT_fff(out, id, id);
  EXPECT_TRUE(same(out, id));
  // Identity times a is a itself, so the T variant must leave the transpose of a in out. The
  // product of two identities above cannot show this, being symmetric.
  __glQ7MultMatrixT_fff(out, id, a);
  transpose(out);
  EXPECT_TRUE(same(out, a));

  // The destination may be a source.
  float b[16];
  // One array serves as destination and as both sources. Element 0 becomes 90, and an
  // implementation that stored it before reading the rest of the row and column would feed 90
  // instead of 1 into the next sums.
  memcpy(b, a, sizeof(b));
  __glQ7MultMatrix_fff(b, b, b);
  EXPECT_TRUE(same(b, squared));
}

// ---- inverses -----------------------------------------------------------------

template <typename T>
void expectNearIdentity(const T* m, double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(double(m[i]), i % 5 == 0 ? 1.0 : 0.0, tolerance) << i;
}

TEST(GLMathInverse, IdentitySingularAndExact) {
  float idf[16], outf[16];
  double idd[16], outd[16];
  // The results are compared with these by bits, so the off-diagonal zeros of the inverse have to
  // be +0.0, not -0.0.
  identity(idf);
  identity(idd);
  __glQ7InvertMatrix_ff(outf, idf);
  EXPECT_TRUE(same(outf, idf));
  __glQ7InvertMatrix_fd(outf, idd);
  EXPECT_TRUE(same(outf, idf));
  __glQ7InvertMatrix_dd(outd, idd);
  EXPECT_TRUE(same(outd, idd));

  // Two equal rows, and all zeros: determinant exactly 0 gives the identity.
  const double singular[16] = {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 0, 1, 0, 1};
  // Rows 1 and 2 are equal and the entries are small integers, so the copy to float loses nothing
  // and the matrix is as singular in float as in double.
  float sf[16];
  for (int i = 0; i < 16; ++i) sf[i] = float(singular[i]);
  // outf still holds the identity from the call before. Filling it with 7 shows that the singular
  // path writes the whole result and does not just return.
  for (float& x : outf) x = 7;
  __glQ7InvertMatrix_ff(outf, sf);
  EXPECT_TRUE(same(outf, idf));
  for (float& x : outf) x = 7;
  __glQ7InvertMatrix_fd(outf, singular);
  EXPECT_TRUE(same(outf, idf));
  const double zeros[16] = {};
  __glQ7InvertMatrix_dd(outd, zeros);
  EXPECT_TRUE(same(outd, idd));

  // Scale and translation (translation in elements 12..14): exact inverse.
  const double m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
  // The scales are inverted to 1/2, 1/4 and 1/8, and the translation becomes -1/2, -2/4 and -3/8.
  // These are exact in binary, so no tolerance is needed. EXPECT_EQ is used instead of a byte
  // compare, so a -0.0 among the zeros is accepted.
  const double inv[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -0.5, -0.5, -0.375, 1};
  float mf[16];
  for (int i = 0; i < 16; ++i) mf[i] = float(m[i]);
  __glQ7InvertMatrix_dd(outd, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outd[i], inv[i]) << i;
  __glQ7InvertMatrix_fd(outf, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outf[i], float(inv[i])) << i;
  __glQ7InvertMatrix_ff(outf, mf);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(outf[i], float(inv[i])) << i;
}

TEST(GLMathInverse, GeneralMatrixTimesItsInverseIsTheIdentity) {
  const double m[16] = {3, -1, 2, 0.5, 1, 4, -2, 1, 0, 2, 5, -3, 1.5, 0, 1, 2};
  double inv[16], prod[16];
  __glQ7InvertMatrix_dd(inv, m);
  // The inverse is tried on both sides of m. The bound is 1e-13 for double work and 1e-5 for
  // float, as the entries of m are not powers of two and the divisions round.
  __glQ7MultMatrix_ddd(prod, m, inv);
  expectNearIdentity(prod, 1e-13);
  __glQ7MultMatrix_ddd(prod, inv, m);
  expectNearIdentity(prod, 1e-13);

  float mf[16], invf[16], prodf[16];
  for (int i = 0; i < 16; ++i) mf[i] = float(m[i]);
  __glQ7InvertMatrix_ff(invf, mf);
  __glQ7MultMatrix_fff(prodf, mf, invf);
  expectNearIdentity(prodf, 1e-5);
  __glQ7InvertMatrix_fd(invf, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(invf[i], float(inv[i])) << i;  // double work, float store

  // In place.
  double again[16];
  // Overwriting the source must give the same bits as the separate destination did, so the
  // elements of the input have to be read before they are replaced.
  memcpy(again, m, sizeof(again));
  __glQ7InvertMatrix_dd(again, again);
  EXPECT_TRUE(same(again, inv));
}

TEST(GLMathInverse, PrecisionDecidesWhetherTheDeterminantIsZero) {
  // det = 1e-80: zero in float, not in double.
  double md[16] = {};
  float mf[16] = {};
  // Each diagonal entry fits in a float by itself. Two multiplied give 1e-40, still representable
  // as a subnormal, but three give 1e-60, which is below the smallest float and becomes 0.
  for (int i = 0; i < 16; i += 5) {
    md[i] = 1e-20;
    mf[i] = 1e-20f;
  }
  float idf[16], out[16];
  identity(idf);
  __glQ7InvertMatrix_ff(out, mf);
  EXPECT_TRUE(same(out, idf));
  __glQ7InvertMatrix_fd(out, md);
  // The double path inverts properly and 1e20 fits in a float. Neighbouring floats are about
  // 8.8e12 apart there, so the bound of 1e14 leaves room for the final rounding.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(double(out[i]), i % 5 == 0 ? 1e20 : 0.0, 1e14) << i;

  // A NaN determinant is not 0: no identity.
  md[0] = std::numeric_limits<double>::quiet_NaN();
  double outd[16];
  __glQ7InvertMatrix_dd(outd, md);
  EXPECT_TRUE(std::isnan(outd[5]));
}

// ---- transposes, transforms, normalisation ----------------------------------

TEST(GLMathTranspose, BitsMoveAndTheEndIsReturned) {
  // dst has one element more than a matrix. It carries 42 as a marker, which shows that nothing is
  // written past element 15 even though the returned pointer points there.
  float src[16], dst[17];
  for (int i = 0; i < 16; ++i) src[i] = float(i);
  src[1] = std::bit_cast<float>(0x7FC01234u);  // a NaN with a payload
  dst[16] = 42;
  EXPECT_EQ(__glQ7TransposeMatrixF(dst, src), dst + 16);
  EXPECT_EQ(dst[16], 42.0f);
  // The bits are compared because a NaN is unequal even to itself, and because the payload must
  // survive the move from (0, 1) to (1, 0).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(std::bit_cast<uint32_t>(dst[4 * j + i]), std::bit_cast<uint32_t>(src[4 * i + j]));

  // Most of these fractions have no exact float form, so each element shows whether the narrowing
  // gives the same value as a plain cast.
  double srcd[16];
  for (int i = 0; i < 16; ++i) srcd[i] = 1.0 / double(i + 3);
  EXPECT_EQ(__glQ7TransposeMatrixDtoF(dst, srcd), dst + 16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(dst[4 * j + i], float(srcd[4 * i + j]));
}

TEST(GLMathTransform, Formulas) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i + 1);  // m[4k + i] = 4k + i + 1
  const float v3[3] = {1, -2, 3};
  const float v4[4] = {1, -2, 3, 2};
  float out[4];
  // The vector acts as a row: out[i] sums v[k] * m[4k + i]. A direction leaves out elements 12 to
  // 14, so for i = 0 the result is 1 - 10 + 27 = 18.
  __glQ7TransformDirection(out, v3, m);
  // out[i] = (i+1) - 2(i+5) + 3(i+9)
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], float(2 * i + 18)) << i;
  // A point counts as having a fourth component of 1, which adds m[12 + i] = i + 13 to the
  // direction's result.
  __glQ7TransformPoint3(out, v3, m);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], float(2 * i + 18 + i + 13)) << i;
  // Here the fourth component is taken from the vector. Its value of 2 doubles the last row, which
  // tells this entry from the point transform.
  __glQ7TransformVector4(out, v4, m);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], float(2 * i + 18 + 2 * (i + 13))) << i;
  // Transposed: out[i] = sum_k v[k] m[4i + k] = (4i+1) - 2(4i+2) + 3(4i+3) + 2(4i+4)
  __glQ7TransformVector4T(out, v4, m);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], float(16 * i + 14)) << i;
  // In place.
  float v[4] = {1, -2, 3, 2};
  // The first result is 44 where v[0] was 1. The later elements come out right only if the input
  // is read before it is overwritten.
  __glQ7TransformVector4(v, v, m);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], float(4 * i + 44)) << i;
}

TEST(GLMathNormalize, Cases) {
  // The length is sqrt(9 + 0 + 16) = 5, so the expected quotients can be written down directly.
  float v[3] = {3, 0, 4};
  __glQ7Normalize3(v);
  EXPECT_EQ(v[0], 3.0f / 5.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 4.0f / 5.0f);
  float z[3] = {0, 0, 0};
  __glQ7Normalize3(z);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 0.0f);
  EXPECT_EQ(z[2], 0.0f);
  // Squares that underflow give the zero vector, not a division by zero.
  float tiny[3] = {1e-30f, -1e-30f, 0};
  // 1e-30 squared is 1e-60, below the smallest float, so the squared length is 0 although the
  // vector is not.
  __glQ7Normalize3(tiny);
  EXPECT_EQ(tiny[0], 0.0f);
  EXPECT_EQ(tiny[1], 0.0f);
  EXPECT_EQ(tiny[2], 0.0f);
}

// ---- copies -------------------------------------------------------------------

TEST(GLMathCopies, CopyWordsAndVectors) {
  uint32_t src[8], dst[8] = {};
  for (uint32_t i = 0; i < 8; ++i) src[i] = 0x100 + i;
  // The count is in words: 5 words are 20 bytes, and dst[5] staying 0 shows that the copy stops
  // there. The result points just past the last word written.
  EXPECT_EQ(__glQ7CopyWords(dst, src, 5), dst + 5);
  EXPECT_EQ(memcmp(dst, src, 20), 0);
  EXPECT_EQ(dst[5], 0u);
  // Here the count is in vectors of four words, so 2 means 32 bytes.
  uint32_t vec[8] = {};
  EXPECT_EQ(__glQ7CopyVec4s(vec, src, 2), static_cast<void*>(reinterpret_cast<uint8_t*>(vec) + 32));
  EXPECT_EQ(memcmp(vec, src, 32), 0);
  EXPECT_EQ(__glQ7WordAddress(src, 3), src + 3);
}

TEST(GLMathCopies, UpdateAndSwapTouchOnlyWordsThatDiffer) {
  // Equal words are never written: the destination page is read-only.
  const long page = sysconf(_SC_PAGESIZE);
  // A write to a read-only page ends the process, so even storing an unchanged value would be
  // noticed. The page must be filled before mprotect takes the write permission away.
  void* mem = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* ro = static_cast<uint32_t*>(mem);
  uint32_t same[4] = {1, 2, 3, 4};
  memcpy(ro, same, sizeof(same));
  ASSERT_EQ(mprotect(mem, size_t(page), PROT_READ), 0);
  // False reports that no word differed. For the swap only the first operand lies in the protected
  // page.
  EXPECT_FALSE(__glQ7UpdateWords(ro, same, 4));
  EXPECT_FALSE(__glQ7SwapWords(ro, same, 4));
  munmap(mem, size_t(page));

  // Words 1 and 3 differ and words 0 and 2 do not, so the update has to skip and write in turn
  // within one run.
  uint32_t dst[4] = {1, 9, 3, 9}, src[4] = {1, 2, 3, 4};
  EXPECT_TRUE(__glQ7UpdateWords(dst, src, 4));
  EXPECT_EQ(memcmp(dst, src, sizeof(dst)), 0);
  // With a count of 0 nothing can differ, so the answer is false.
  EXPECT_FALSE(__glQ7UpdateWords(dst, src, 0));

  // Word 0 is equal on both sides, while words 1 and 2 have to change places in both arrays.
  uint32_t a[3] = {1, 2, 3}, b[3] = {1, 5, 6};
  EXPECT_TRUE(__glQ7SwapWords(a, b, 3));
  EXPECT_EQ(a[1], 5u);
  EXPECT_EQ(a[2], 6u);
  EXPECT_EQ(b[1], 2u);
  EXPECT_EQ(b[2], 3u);
  EXPECT_EQ(a[0], 1u);
}

// ---- float to fixed -----------------------------------------------------------

// round(x * 2^B) ties to even, saturated to A + B bits.
int64_t referencePack(int a, int b, float x) {
  // NaN is dealt with first because it fails both limit tests below and would reach the integer
  // conversion, which is undefined for it.
  if (std::isnan(x)) return 0;
  // A counts the sign bit. For A = B = 8 the limits are 32767 and -32768.
  const int64_t hi = (int64_t(1) << (a + b - 1)) - 1, lo = -(int64_t(1) << (a + b - 1));
  // Scaling a float by a power of two in double is exact for these formats, so nearbyint is the
  // single rounding. It follows the current rounding mode, which by default sends ties to the even
  // neighbour. Clamping comes before the cast, since converting an infinity or an oversized double
  // to int64_t is undefined.
  const double scaled = std::nearbyint(std::ldexp(double(x), b));
  if (scaled >= double(hi)) return hi;
  if (scaled <= double(lo)) return lo;
  return int64_t(scaled);
}

TEST(GLMathPack, SmallFloatCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    int32_t want;
  } cases[] = {
      {1.5f, 384},          {-1.5f, -384},        {200.0f, 32767},   {-200.0f, -32768},
      {0.001f, 0},          {0x1p-9f + 0x1p-8f, 2}, {nan, 0},        {inf, 32767},
      {-inf, -32768},       {127.99609375f, 32767}, {127.99f, 32765}, {-128.0f, -32768},
      {0x1p-9f, 0},         {-0x1p-9f, 0},        {0x1p-9f * 5, 2},  {-0x1p-9f * 3, -2},
      {-0x1p-9f * 5, -2},   {0x1p-9f * 7, 4},     {-0.0f, 0},        {1.0f / 256, 1},
  };
  // One unit is 2^-8, so the multiples of 2^-9 are ties: 0.5 goes to 0, 1.5 to 2, 2.5 to 2 and 3.5
  // to 4, and likewise below zero. The value 127.99 scales to 32765.44 and stays just short of
  // saturation.
  for (const auto& c : cases) EXPECT_EQ(__glQ7PackSmallFloat(8, 8, c.x), c.want) << c.x;
}

TEST(GLMathPack, SweepMatchesRoundedScaling) {
  const int formats[][2] = {{8, 8}, {8, 6}, {1, 23}, {24, 0}, {4, 12}, {16, 4}};
  for (const auto& f : formats) {
    // At n = 2100 the first term is about 1.13 times 2^A, while the format ends at half of 2^A.
    // Saturation therefore starts near |n| = 931 and the sweep covers both sides of it for each
    // format.
    const double top = std::ldexp(1.0, f[0]);
    for (int n = -2100; n <= 2100; ++n) {
      // Steps of a quarter unit cover ties, both halves and the saturation points.
      const float x = float(double(n) / 1024.0 * top * 0.55 + std::ldexp(double(n % 8) / 4.0, -f[1]));
      // ASSERT stops at the first mismatch; otherwise one wrong rounding rule could print
      // thousands of lines, as each format tries 4201 values.
      ASSERT_EQ(__glQ7PackSmallFloat(uint32_t(f[0]), uint32_t(f[1]), x), referencePack(f[0], f[1], x))
          << f[0] << "." << f[1] << " x=" << x;
    }
  }
  // Fourteen bits with 64 units to one: 127.984375 * 64 = 8191 is the largest value and is reached
  // exactly, -500 is held at -8192, and 1.5 gives 96.
  EXPECT_EQ(__glQ7PackFixedS8F6(127.984375f), 8191);
  EXPECT_EQ(__glQ7PackFixedS8F6(-500.0f), -8192);
  EXPECT_EQ(__glQ7PackFixedS8F6(1.5f), 96);
}

TEST(GLMathPack, UnsignedFourEight) {
  const struct {
    float x;
    uint32_t want;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0}, {-1.0f, 0}, {-0.0f, 0}, {15.99609375f, 4095},
      {100.0f, 4095}, {0x1p-10f, 0}, {0x1p-9f, 0}, {0x1p-9f * 3, 2}, {1.5f, 384}, {15.99f, 4093},
  };
  // Twelve bits without a sign, so the range is 0 to 4095: negative input and NaN give 0, and 100
  // is held at 4095. Ties go to even here too, with 1.5 units becoming 2 and 0.5 becoming 0.
  for (const auto& c : cases) EXPECT_EQ(__glQ7PackFixedU4F8(c.x), c.want) << c.x;
}

TEST(GLMathBits, CountZeros) {
  // Zero input gives 0 in both functions, not 32. The result alone cannot tell 0 from an odd
  // number in the trailing count, or from a number with the top bit set in the leading one, so a
  // caller that cares has to test for zero first.
  EXPECT_EQ(__glQ7CountTrailingZeros(8), 3u);
  EXPECT_EQ(__glQ7CountTrailingZeros(0), 0u);
  EXPECT_EQ(__glQ7CountTrailingZeros(0x80000000u), 31u);
  EXPECT_EQ(__glQ7CountLeadingZeros(1), 31u);
  EXPECT_EQ(__glQ7CountLeadingZeros(0), 0u);
  EXPECT_EQ(__glQ7CountLeadingZeros(0x80000000u), 0u);
}

TEST(GLMathForwarding, EntriesCallTheirSlots) {
  // They fill the table themselves when nothing has yet.
  EXPECT_EQ(__glQ7MathPow(2.0f, 3.0f), 8.0f);
  float v[3] = {0, 3, 4};
  __glQ7MathNormalize3(v);
  EXPECT_EQ(v[1], 3.0f / 5.0f);
  double m[16], inv[16];
  identity(m);
  // One element off the diagonal, at (0, 3), makes the matrix asymmetric. Its inverse has -2 in
  // the same place, and a transpose moves the 2 to element 12.
  m[3] = 2;
  __glQ7MathInvertMatrix_dd(inv, m);
  EXPECT_EQ(inv[3], -2.0);
  float invf[16];
  __glQ7MathInvertMatrix_fd(invf, m);
  EXPECT_EQ(invf[3], -2.0f);
  float t[16];
  EXPECT_EQ(__glQ7MathTransposeMatrixDtoF(t, m), t + 16);
  EXPECT_EQ(t[12], 2.0f);
  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = float(i);
  EXPECT_EQ(__glQ7MathTransposeMatrixF(t, f), t + 16);
  EXPECT_EQ(t[1], 4.0f);
  double d[16];
  __glQ7MathMultMatrix_dfd(d, f, m);
  // Row 0 of f is 0, 1, 2, 3 and column 3 of m is 2, 0, 0, 1, which gives 0*2 + 3*1 = 3.
  EXPECT_EQ(d[3], 0.0 * 2 + 3);
  __glQ7MathMultMatrix_dff(d, f, f);
  EXPECT_EQ(d[0], 56.0);  // 0*0 + 1*4 + 2*8 + 3*12
  float ft[16];
  __glQ7MathMultMatrixT_ffd(ft, f, m);
  EXPECT_EQ(ft[12], 3.0f);  // element (0, 3) stored at 12
  const float p[3] = {1, 1, 1};
  float out[4];
  // Column 0 of f holds 0, 4, 8 and 12. The direction adds the first three to 12, and the point
  // transform adds the fourth for 24.
  __glQ7MathTransformDirection(out, p, f);
  EXPECT_EQ(out[0], 12.0f);
  __glQ7MathTransformPoint3(out, p, f);
  EXPECT_EQ(out[0], 24.0f);
  const float p4[4] = {1, 0, 0, 0};
  // The transposed form reads along the rows, so the unit vector picks f[4 * i], and out[1] is 4.
  __glQ7MathTransformVector4T(out, p4, f);
  EXPECT_EQ(out[1], 4.0f);
  uint32_t a[2] = {1, 2}, b[2] = {1, 3};
  // The swap leaves a = {1, 3} and b = {1, 2}. The update then copies b's 2 back into a, so both
  // calls find a difference and return true.
  EXPECT_TRUE(__glQ7MathSwapWords(a, b, 2));
  EXPECT_TRUE(__glQ7MathUpdateWords(a, b, 2));
  EXPECT_EQ(a[1], 2u);
  uint32_t q[4] = {}, r[4] = {5, 6, 7, 8};
  EXPECT_EQ(__glQ7MathCopyVec4s(q, r, 1), static_cast<void*>(q + 4));
  EXPECT_EQ(q[3], 8u);
}

}  // namespace
