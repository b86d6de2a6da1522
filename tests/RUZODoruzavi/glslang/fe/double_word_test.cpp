// The double-word integers against the host's 128-bit integers: seeded
// random and boundary operands for addition, negation, multiplication,
// shifts and rotates in every precision, the four rounding directions of
// division and fitting to a precision; the documented cases as rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fe/double_word.h"
#include "fe_fixture.h"

namespace qmtest {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// The low word with every bit set: paired with a high word of -1 it makes the value -1, with a
// high word of 0 it makes 2^64 - 1.
constexpr uint64_t kOnes = ~uint64_t{0};

// Puts the two words back together; lowOf and highOf take them apart. The low word is or-ed in as
// unsigned, so its bit 63 does not spread upwards: join(kOnes, 0) is 2^64 - 1, not -1.
i128 join(uint64_t l, int64_t h) {
  return static_cast<i128>((static_cast<u128>(static_cast<uint64_t>(h)) << 64) | l);
}
uint64_t lowOf(i128 v) { return static_cast<uint64_t>(static_cast<u128>(v)); }
int64_t highOf(i128 v) { return static_cast<int64_t>(static_cast<uint64_t>(static_cast<u128>(v) >> 64)); }
// Reads 128 unsigned bits as a signed value. The expected results are computed in u128, where
// overflow wraps modulo 2^128, and pass through here, because overflow in i128 would be undefined.
i128 wrap(u128 v) { return static_cast<i128>(v); }

// Writes a value for the failure messages, high word first: -2 gives (0xffffffffffffffff,
// 0xfffffffffffffffe).
std::string text(i128 v) {
  char b[48];
  snprintf(b, sizeof b, "(%#llx, %#llx)", static_cast<unsigned long long>(highOf(v)),
           static_cast<unsigned long long>(lowOf(v)));
  return b;
}

// -2^127, the one value whose negation does not fit in 128 signed bits.
const i128 kMin = wrap(u128{1} << 127);
const i128 kMax = wrap((u128{1} << 127) - 1);

// Boundary values and seeded random ones of every bit length.
std::vector<i128> operands(uint64_t seed, int randomCount) {
  // The fixed values sit around 0, the half-word and word boundaries (2^32, 2^63, 2^64) and the
  // signed extremes. Zero is among them, so a caller that divides must skip it.
  std::vector<i128> v = {0,
                         1,
                         -1,
                         2,
                         -2,
                         3,
                         7,
                         -7,
                         wrap(u128{1} << 63),
                         -wrap(u128{1} << 63),
                         wrap(u128{1} << 64),
                         -wrap(u128{1} << 64),
                         wrap((u128{1} << 64) - 1),
                         wrap((u128{1} << 64) + 1),
                         wrap(u128{0xFFFFFFFFu}),
                         wrap(u128{1} << 32),
                         kMin,
                         kMax,
                         kMin + 1};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < randomCount; ++i) {
    const u128 raw = (static_cast<u128>(rng()) << 64) | rng();
    // The bit length is drawn first, 0 to 128, so short values turn up as often as long ones;
    // plain 128-bit draws would nearly all be huge. Length 128 has its own case below because a
    // shift by the full width is undefined.
    const int bits = static_cast<int>(rng() % 129);
    u128 x = bits == 128 ? raw : bits == 0 ? 0 : raw & ((u128{1} << bits) - 1);
    i128 y = wrap(x);
    // About half the random values are negated, in unsigned arithmetic so that 2^127 wraps to
    // itself instead of overflowing.
    if (rng() & 1) y = wrap(u128{0} - x);
    v.push_back(y);
  }
  return v;
}

// The value cut to p bits and extended from there.
i128 extend(i128 v, uint32_t p, bool sign) {
  // Precisions of 128 and more leave the value alone; a host shift by that much would be
  // undefined.
  if (p >= 128) return v;
  const u128 mask = (u128{1} << p) - 1;
  u128 x = static_cast<u128>(v) & mask;
  // With sign set, bit p - 1 is copied into all the bits above it. For p = 8, 0xC0 has bit 7 set
  // and becomes -64; without sign it stays 192.
  if (sign && ((x >> (p - 1)) & 1)) x |= ~mask;
  return wrap(x);
}

TEST(DoubleWord, AdditionNegationAndMultiplicationMatchTheHost) {
  // The 19 fixed operands and 160 random ones are paired with each other in both orders, as the
  // unsigned addition check below is not symmetric in a and b.
  const auto v = operands(0x5eed0120, 160);
  for (i128 a : v) {
    uint64_t l;
    int64_t h;
    {
      const int o = double_word_negate(lowOf(a), highOf(a), &l, &h);
      EXPECT_EQ(join(l, h), wrap(u128{0} - static_cast<u128>(a))) << text(a);
      // Only kMin overflows here: its negation wraps back to kMin.
      EXPECT_EQ(o, a == kMin ? 1 : 0) << text(a);
    }
    for (i128 b : v) {
      const i128 sum = wrap(static_cast<u128>(a) + static_cast<u128>(b));
      i128 dummy;
      // The last argument picks the overflow rule, signed for false and unsigned for true. The
      // sum's bits are expected to be the same under both.
      int o = double_word_add(lowOf(a), highOf(a), lowOf(b), highOf(b), &l, &h, false);
      ASSERT_EQ(join(l, h), sum) << text(a) << " + " << text(b);
      EXPECT_EQ(o, __builtin_add_overflow(a, b, &dummy) ? 1 : 0) << text(a) << " + " << text(b);
      o = double_word_add(lowOf(a), highOf(a), lowOf(b), highOf(b), &l, &h, true);
      EXPECT_EQ(join(l, h), sum);
      // Unsigned overflow is decided by the high words alone; it agrees with
      // the carry wherever the result's high word moved.
      if (h != highOf(a)) {
        u128 ud;
        EXPECT_EQ(o, __builtin_add_overflow(static_cast<u128>(a), static_cast<u128>(b), &ud) ? 1 : 0)
            << text(a) << " +u " << text(b);
      } else {
        // A carry that leaves the high word equal to the first operand's is not reported. With a =
        // 1 and b = -1 (all ones) the sum wraps to 0, and its high word 0 equals that of a, so the
        // answer is 0.
        EXPECT_EQ(o, 0);
      }

      const i128 product = wrap(static_cast<u128>(a) * static_cast<u128>(b));
      o = double_word_multiply(lowOf(a), highOf(a), lowOf(b), highOf(b), &l, &h, false);
      ASSERT_EQ(join(l, h), product) << text(a) << " * " << text(b);
      EXPECT_EQ(o, __builtin_mul_overflow(a, b, &dummy) ? 1 : 0) << text(a) << " * " << text(b);
      // The low 128 bits of a product do not depend on signedness, but the overflow does: -1 * -1
      // is 1 and fits as signed, while (2^128 - 1)^2 is far too large as unsigned.
      o = double_word_multiply(lowOf(a), highOf(a), lowOf(b), highOf(b), &l, &h, true);
      EXPECT_EQ(join(l, h), product);
      u128 up;
      EXPECT_EQ(o, __builtin_mul_overflow(static_cast<u128>(a), static_cast<u128>(b), &up) ? 1 : 0)
          << text(a) << " *u " << text(b);
    }
  }
}

TEST(DoubleWord, ShiftsAndRotatesInEveryPrecisionMatchTheHost) {
  // Only 10 random operands, because each is combined with 128 precisions, both extensions and 15
  // counts.
  const auto v = operands(0x5eed0121, 10);
  std::mt19937_64 rng(0x5eed0122);
  for (uint32_t p = 1; p <= 128; ++p) {
    // The counts straddle the precision, the word boundary at 64 and the full width at 128, with
    // 1000 far beyond. For small precisions some repeat, which does no harm.
    std::vector<int64_t> counts = {0, 1, p - 1, p, p + 1, 63, 64, 65, 127, 128, 129, 1000};
    for (int i = 0; i < 3; ++i) counts.push_back(static_cast<int64_t>(rng() % (p + 2)));
    for (i128 raw : v) {
      for (const bool sign : {false, true}) {
        const i128 a = extend(raw, p, sign);  // the operand as the precision holds it
        // The operand's p bits without their extension, which the logical right shift and the
        // rotates work on. For -16 in precision 8 this is 0xF0.
        const u128 field = static_cast<u128>(a) & (p == 128 ? ~u128{0} : (u128{1} << p) - 1);
        for (const int64_t c : counts) {
          SCOPED_TRACE(testing::Message() << "precision " << p << " count " << c << " value "
                                          << text(a));
          uint64_t l;
          int64_t h;
          // The host shift is undefined from 128 on, so those counts are answered with 0 directly.
          // For counts from p to 127, extend cuts off whatever is left and also gives 0.
          const i128 left = c >= 128 ? 0 : wrap(static_cast<u128>(a) << c);
          double_word_shift_left(lowOf(a), highOf(a), c, p, &l, &h, false);
          EXPECT_EQ(join(l, h), extend(left, p, true));
          // An arithmetic shift fills with the operand's sign, so large counts end at -1 or 0; a
          // logical one works on the field and ends at 0.
          const i128 right = sign ? (c >= 128 ? (a < 0 ? -1 : 0) : a >> c)
                                  : (c >= 128 ? 0 : wrap(field >> c));
          // Count 0 is left out because -0 is still a left shift, whose result is sign-extended
          // from the precision. That differs from a logical right shift by 0 whenever bit p - 1 is
          // set.
          if (c > 0) {
            double_word_shift_left(lowOf(a), highOf(a), -c, p, &l, &h, sign);
            EXPECT_EQ(join(l, h), right) << "a negative count shifts right";
          }
          double_word_shift_right(lowOf(a), highOf(a), c, p, &l, &h, sign);
          EXPECT_EQ(join(l, h), right);

          // Rotate counts are taken modulo the precision. k == 0 has its own case below because
          // the opposite shift would be by p, which is undefined at p = 128.
          const int64_t k = c % p;
          const u128 mask = p == 128 ? ~u128{0} : (u128{1} << p) - 1;
          const u128 rl = k == 0 ? field : ((field << k) | (field >> (p - k))) & mask;
          const u128 rr = k == 0 ? field : ((field >> k) | (field << (p - k))) & mask;
          double_word_rotate_left(lowOf(a), highOf(a), c, p, &l, &h);
          EXPECT_EQ(join(l, h), extend(wrap(rl), p, true)) << "rotate left";
          // A right rotate by 0 is a logical shift by 0 and a left shift out
          // of the precision: the field zero-extended.
          double_word_rotate_right(lowOf(a), highOf(a), c, p, &l, &h);
          EXPECT_EQ(join(l, h), k == 0 ? wrap(field) : extend(wrap(rr), p, true)) << "rotate right";
          // With c = 0 this is a left rotate by 0, so the result is sign-extended, unlike that of
          // the right rotate by 0 just above.
          double_word_rotate_left(lowOf(a), highOf(a), -c, p, &l, &h);
          EXPECT_EQ(join(l, h), extend(wrap(rr), p, true)) << "a negative count rotates right";
        }
      }
    }
  }
}

// The host's quotient rounded as a division code says.
i128 hostQuotient(tree_code code, i128 n, i128 d, bool uns) {
  // Both branches start from the host's truncated quotient and move it by at most one, according
  // to the remainder. Unsigned truncation and floor are the same, so both fall to the default.
  if (uns) {
    const u128 un = static_cast<u128>(n), ud = static_cast<u128>(d);
    u128 q = un / ud;
    const u128 r = un % ud;
    switch (code) {
      case tree_code::ceil_div_expr: q += r != 0; break;
      // Means 2 * r >= ud without doubling r, which could wrap. For ud = 2^128 - 1 and r = 2^127 +
      // 1, ud - r is 2^127 - 2, so the quotient goes up.
      case tree_code::round_div_expr: q += r >= ud - r; break;
      default: break;
    }
    return wrap(q);
  }
  // The caller must keep out d == 0 and kMin / -1, both undefined on the host. The quotient is cut
  // towards zero and r takes the sign of n.
  i128 q = n / d;
  const i128 r = n % d;
  // The sign comes from the operands, not from q, which may be 0: -2 / 3 truncates to 0 but has to
  // round to -1.
  const bool negative = (n < 0) != (d < 0);
  switch (code) {
    // For -7 / 2, q is -3 and r is -1; the true quotient is negative, so floor gives -4 and ceil
    // keeps -3.
    case tree_code::floor_div_expr: q -= (r != 0 && negative); break;
    case tree_code::ceil_div_expr: q += (r != 0 && !negative); break;
    case tree_code::round_div_expr: {
      const u128 ar = static_cast<u128>(r < 0 ? -r : r);
      // d may be kMin, whose magnitude 2^127 exists only as unsigned. r needs no such care, being
      // smaller in magnitude than d.
      const u128 ad = d < 0 ? u128{0} - static_cast<u128>(d) : static_cast<u128>(d);
      // Halves go away from zero: for 7 / 2, ar and ad - ar are both 1, so 3 becomes 4. For -1 /
      // 3, 1 is less than 2 and the quotient stays 0.
      if (ar >= ad - ar) q += negative ? -1 : 1;
      break;
    }
    default: break;
  }
  return q;
}

TEST(DoubleWord, DivisionInEveryRoundingDirectionMatchesTheHost) {
  const auto v = operands(0x5eed0123, 120);
  const tree_code codes[] = {tree_code::trunc_div_expr, tree_code::floor_div_expr,
                             tree_code::ceil_div_expr, tree_code::round_div_expr};
  // Must stay in the same order as codes: the loop below pairs the two arrays by index.
  const tree_code modCodes[] = {tree_code::trunc_mod_expr, tree_code::floor_mod_expr,
                                tree_code::ceil_mod_expr, tree_code::round_mod_expr};
  for (i128 n : v) {
    for (i128 d : v) {
      if (d == 0) continue;
      for (const bool uns : {false, true}) {
        if (!uns && n == kMin && d == -1) continue;  // a row below
        for (int c = 0; c < 4; ++c) {
          uint64_t lq, lr;
          int64_t hq, hr;
          const int o = div_and_round_double(codes[c], uns, lowOf(n), highOf(n), lowOf(d), highOf(d),
                                             &lq, &hq, &lr, &hr);
          const i128 q = hostQuotient(codes[c], n, d, uns);
          ASSERT_EQ(join(lq, hq), q) << kTreeCodeNames[static_cast<int>(codes[c])]
                                     << (uns ? " unsigned " : " signed ") << text(n) << " / "
                                     << text(d);
          // The remainder has to fit the rounded quotient, n = q * d + r modulo 2^128, so it can
          // have either sign: 7 / 2 rounded up gives 4 and -1.
          EXPECT_EQ(join(lr, hr), wrap(static_cast<u128>(n) - static_cast<u128>(q) * static_cast<u128>(d)));
          EXPECT_EQ(o, 0);
          uint64_t lq2, lr2;
          int64_t hq2, hr2;
          div_and_round_double(modCodes[c], uns, lowOf(n), highOf(n), lowOf(d), highOf(d), &lq2,
                               &hq2, &lr2, &hr2);
          EXPECT_EQ(join(lq2, hq2), q) << "the modulus codes round alike";
          EXPECT_EQ(join(lr2, hr2), join(lr, hr));
        }
      }
    }
  }
}

// One division with its expected results. In a row with uns set the operands are read as unsigned,
// so a d of -1 is 2^128 - 1.
struct DivisionRow {
  tree_code code;
  bool uns;
  i128 n, d;
  i128 q, r;
  int overflow;
};

TEST(DoubleWord, DivisionRows) {
  const DivisionRow rows[] = {
      {tree_code::trunc_div_expr, false, -7, 2, -3, -1, 0},
      {tree_code::floor_div_expr, false, -7, 2, -4, 1, 0},
      {tree_code::ceil_div_expr, false, -7, 2, -3, -1, 0},
      {tree_code::round_div_expr, false, -7, 2, -4, 1, 0},
      {tree_code::round_div_expr, false, 7, 2, 4, -1, 0},
      {tree_code::trunc_div_expr, false, -7, -2, 3, -1, 0},
      {tree_code::floor_div_expr, false, -7, -2, 3, -1, 0},
      {tree_code::ceil_div_expr, false, -7, -2, 4, 1, 0},
      {tree_code::round_div_expr, false, -7, -2, 4, 1, 0},
      {tree_code::exact_div_expr, false, -8, 2, -4, 0, 0},
      // A zero divisor counts as 1 and reports overflow.
      {tree_code::trunc_div_expr, false, 9, 0, 9, 9, 1},
      {tree_code::trunc_mod_expr, true, 9, 0, 9, 9, 1},
      {tree_code::ceil_div_expr, false, -9, 0, -9, -9, 1},
      {tree_code::trunc_div_expr, false, kMin, -1, kMin, 0, 1},
      {tree_code::floor_div_expr, false, kMin, -1, kMin, 0, 1},
      // The rounded quotient moves away from zero in the direction of the
      // true quotient, also when the truncated one is 0.
      {tree_code::round_div_expr, false, -2, 3, -1, 1, 0},
      {tree_code::round_div_expr, false, 2, -3, -1, -1, 0},
      {tree_code::round_div_expr, false, -1, 3, 0, -1, 0},
      // Unsigned magnitudes are the values themselves: 2^126 / (2^128 - 1)
      // is about a quarter.
      {tree_code::round_div_expr, true, wrap(u128{1} << 126), -1, 0, wrap(u128{1} << 126), 0},
      {tree_code::round_div_expr, true, wrap((u128{1} << 127) + 1), -1, 1,
       wrap((u128{1} << 127) + 2), 0},
  };
  for (const DivisionRow& row : rows) {
    uint64_t lq, lr;
    int64_t hq, hr;
    const int o = div_and_round_double(row.code, row.uns, lowOf(row.n), highOf(row.n), lowOf(row.d),
                                       highOf(row.d), &lq, &hq, &lr, &hr);
    const std::string what = std::string(kTreeCodeNames[static_cast<int>(row.code)]) + " " +
                             text(row.n) + " / " + text(row.d);
    EXPECT_EQ(join(lq, hq), row.q) << what;
    // Remainders wrap as well: in the last row 2^127 + 1 less one times 2^128 - 1 is 2^127 + 2
    // modulo 2^128.
    EXPECT_EQ(join(lr, hr), row.r) << what;
    EXPECT_EQ(o, row.overflow) << what;
  }
}

TEST(DoubleWord, ArithmeticRows) {
  uint64_t l;
  int64_t h;
  // Unsigned addition: only the high words decide.
  EXPECT_EQ(double_word_add(0, 0, 0, -1, &l, &h, true), 0);
  EXPECT_EQ(double_word_add(1, 0, kOnes, -1, &l, &h, true), 0);
  EXPECT_EQ(join(l, h), 0);
  EXPECT_EQ(double_word_add(0, -1, 0, 1, &l, &h, true), 1) << "the high word wrapped";
  EXPECT_EQ(double_word_add(0, INT64_MAX, 0, 1, &l, &h, false), 1);
  EXPECT_EQ(double_word_negate(0, INT64_MIN, &l, &h), 1);
  EXPECT_EQ(join(l, h), kMin);
  EXPECT_EQ(double_word_negate(1, 0, &l, &h), 0);
  EXPECT_EQ(l, kOnes);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(double_word_multiply(0, 1, 0, 1, &l, &h, false), 1) << "2^64 * 2^64";
  EXPECT_EQ(double_word_multiply(0, 1, 0, 1, &l, &h, true), 1);
  EXPECT_EQ(double_word_multiply(kOnes, -1, kOnes, -1, &l, &h, false), 0);
  EXPECT_EQ(join(l, h), 1);
  // The operands may be the results' own storage.
  l = 5;
  h = 0;
  double_word_multiply(l, h, l, h, &l, &h, false);
  EXPECT_EQ(join(l, h), 25);

  // Shifts within precision 8.
  double_word_shift_left(0x7F, 0, 1, 8, &l, &h, false);
  EXPECT_EQ(join(l, h), -2) << "sign-extended from bit 7 even when not arithmetic";
  double_word_shift_right(static_cast<uint64_t>(-16), -1, 2, 8, &l, &h, true);
  EXPECT_EQ(join(l, h), -4);
  double_word_shift_right(static_cast<uint64_t>(-16), -1, 2, 8, &l, &h, false);
  // The logical shift drops the extension above bit 7 first: -16 is the field 0xF0, and 0xF0 >> 2
  // is 0x3C.
  EXPECT_EQ(join(l, h), 0x3C);
  double_word_shift_left(kOnes, -1, 128, 128, &l, &h, false);
  EXPECT_EQ(join(l, h), 0) << "a count of 128 shifts everything out";
  double_word_shift_right(0, -1, 100, 90, &l, &h, true);
  EXPECT_EQ(join(l, h), -1) << "a count above the precision gives the fill";
  double_word_shift_right(0, -1, 100, 90, &l, &h, false);
  EXPECT_EQ(join(l, h), 0);
  // A rotate by 0 gives the value extended from the precision.
  double_word_rotate_left(0x80, 0, 0, 8, &l, &h);
  EXPECT_EQ(join(l, h), -128);
  double_word_rotate_right(0x81, 0, 1, 8, &l, &h);
  EXPECT_EQ(join(l, h), extend(0xC0, 8, true));

  // Fitting to precisions.
  EXPECT_EQ(fit_double_word_to_precision(255, 0, &l, &h, 8, true), 1);
  // 255 fills all 8 bits, so bit 7 is read as the sign and the result is -1. The returned 1 says
  // that the value changed.
  EXPECT_EQ(join(l, h), -1);
  EXPECT_EQ(fit_double_word_to_precision(kOnes, -1, &l, &h, 32, false), 1);
  EXPECT_EQ(join(l, h), 4294967295);
  EXPECT_EQ(fit_double_word_to_precision(kOnes, -1, &l, &h, 64, true), 0);
  EXPECT_EQ(join(l, h), -1);
  EXPECT_EQ(fit_double_word_to_precision(0x123456789ull, 7, &l, &h, 32, false), 1);
  EXPECT_EQ(join(l, h), 0x23456789);
  EXPECT_EQ(fit_double_word_to_precision(5, -1, &l, &h, 128, false), 0);
}

TEST(DoubleWord, FittingMatchesTheHost) {
  const auto v = operands(0x5eed0124, 60);
  // Runs past 128 to check that larger precisions leave the value unchanged and report 0.
  for (uint32_t p = 1; p <= 130; ++p)
    for (i128 a : v)
      for (const bool sign : {false, true}) {
        uint64_t l;
        int64_t h;
        const int changed = fit_double_word_to_precision(lowOf(a), highOf(a), &l, &h, p, sign);
        const i128 want = extend(a, p, sign);
        ASSERT_EQ(join(l, h), want) << "precision " << p << " " << text(a);
        EXPECT_EQ(changed, want != a ? 1 : 0);
      }
}

TEST(DoubleWord, ValueStyleRoutines) {
  EXPECT_EQ(double_word_mask(1).low, 1u);
  EXPECT_EQ(double_word_mask(64).low, kOnes);
  EXPECT_EQ(double_word_mask(64).high, 0);
  EXPECT_EQ(double_word_mask(65).high, 1);
  EXPECT_EQ(double_word_mask(128).high, -1);
  const double_word z = double_word_zero_extend({kOnes, -1}, 70);
  EXPECT_EQ(join(z.low, z.high), wrap((u128{1} << 70) - 1));
  // A value fits when the high word only repeats the low word's sign bit. {2^63, 0} fails because
  // bit 63 would turn into a sign, {5, -1} because the high word is not the extension of 5.
  EXPECT_TRUE(double_word_fits_signed_host_int({kOnes, -1}));
  EXPECT_TRUE(double_word_fits_signed_host_int({5, 0}));
  EXPECT_FALSE(double_word_fits_signed_host_int({uint64_t{1} << 63, 0}));
  EXPECT_FALSE(double_word_fits_signed_host_int({5, -1}));
  EXPECT_EQ(double_word_low_part({kOnes, 0}), -1);
  const double_word s = double_word_sum({kOnes, 0}, {1, 0});
  EXPECT_EQ(join(s.low, s.high), wrap(u128{1} << 64));
  const double_word p = double_word_product({kOnes, -1}, {3, 0});
  EXPECT_EQ(join(p.low, p.high), -3);
  // The sign is that of the high word; a low word with bit 63 set does not make the value
  // negative.
  EXPECT_TRUE(double_word_negative_p({0, -1}));
  EXPECT_FALSE(double_word_negative_p({kOnes, 0}));
  const auto v = operands(0x5eed0125, 40);
  for (i128 a : v)
    for (i128 b : v) {
      const double_word x{lowOf(a), highOf(a)}, y{lowOf(b), highOf(b)};
      // The result must be exactly -1, 0 or 1, not just of the right sign.
      EXPECT_EQ(double_word_compare_signed(x, y), (a > b) - (a < b));
      const u128 ua = static_cast<u128>(a), ub = static_cast<u128>(b);
      EXPECT_EQ(double_word_compare_unsigned(x, y), (ua > ub) - (ua < ub));
      EXPECT_EQ(double_word_compare(x, y, true), double_word_compare_unsigned(x, y));
      EXPECT_EQ(double_word_compare(x, y, false), double_word_compare_signed(x, y));
    }
}

using DoubleWordFailure = FeTest;

TEST_F(DoubleWordFailure, ACodeThatIsNoDivisionCodeFailsTheCompileOnly) {
  // The results start at 1 so that the zeros expected at the end cannot be these initial values.
  uint64_t lq = 1, lr = 1;
  int64_t hq = 1, hr = 1;
  testing::internal::CaptureStderr();
  const bool completed = escapable([&] {
    // 6 / 3 leaves no remainder, so the code is refused even where no rounding would be needed.
    div_and_round_double(tree_code::rdiv_expr, false, 6, 0, 3, 0, &lq, &hq, &lr, &hr);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(completed);
  EXPECT_THAT(err, testing::HasSubstr("internal compiler error: in div_and_round_double, at RUZODoruzavi/glslang/fe/sl_Double_int.cpp:"));
  // Outside a compile the report is written and the routine answers zeros.
  testing::internal::CaptureStderr();
  EXPECT_EQ(div_and_round_double(tree_code::plus_expr, false, 6, 0, 3, 0, &lq, &hq, &lr, &hr), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(join(lq, hq), 0);
  EXPECT_EQ(join(lr, hr), 0);
}

}  // namespace
}  // namespace qmtest
