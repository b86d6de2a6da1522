// Double-word (128-bit) integer arithmetic: every integer constant of the
// compiler is computed here. Pure functions on host words: no state, no
// allocation; the only report is the internal failure of a division asked
// for with a code that is no division code.
#include <cstdint>

#include "fe/double_word.h"
#include "fe/infrastructure.h"
#include "fe/tree.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Host words reinterpreted without arithmetic on signed values.
inline uint64_t u(int64_t h) { return static_cast<uint64_t>(h); }
inline int64_t s(uint64_t h) { return static_cast<int64_t>(h); }

// The words of the value with bits `from` and upward (0 <= from < 64 of one
// word) replaced by copies of `fill`.
inline uint64_t fillFrom(uint64_t w, uint32_t from, uint64_t fill) {
  // Shifting a 64-bit word by 64 is undefined in C++, so from >= 64 keeps the whole word. For from
  // = 8 the mask is 0xFF, and bits 8 to 63 come from fill.
  const uint64_t keep = from >= 64 ? kAllOnes : (uint64_t{1} << from) - 1;
  return (w & keep) | (fill & ~keep);
}

// Sign-extension from the precision (bit precision - 1 copied upward).
void extendFromPrecision(uint64_t* lv, int64_t* hv, uint32_t precision) {
  // At 128 bits or more no bit lies above the precision. Precision 0 must not get this far, since
  // the shifts by precision - 1 below would wrap; double_word_shift_left returns early for it.
  if (precision >= 128) return;
  if (precision > 64) {
    // Precision 65 has its sign in bit 0 of the high word, precision 96 in bit 31. The low word is
    // fully significant here and stays as it is.
    const uint32_t bit = precision - 65;  // in the high word
    const uint64_t fill = (u(*hv) >> bit) & 1 ? kAllOnes : 0;
    *hv = s(fillFrom(u(*hv), bit + 1, fill));
  } else if (precision == 64) {
    *hv = (*lv >> 63) ? -1 : 0;
  } else {
    // With precision 32 and low word 0x80000000, bit 31 is set, so the low word becomes
    // 0xFFFFFFFF80000000 and the high word -1.
    const uint64_t fill = (*lv >> (precision - 1)) & 1 ? kAllOnes : 0;
    *hv = s(fill);
    *lv = fillFrom(*lv, precision, fill);
  }
}

bool isZero(uint64_t l, int64_t h) { return l == 0 && h == 0; }

// The unsigned quotient of two 128-bit magnitudes, the divisor not zero.
// Long division on 32-bit digits held in 64-bit words.
void unsignedQuotient(uint64_t lnum, uint64_t hnum, uint64_t lden, uint64_t hden, uint64_t* lquo,
                      uint64_t* hquo) {
  // Both values fit one word, so the host division does it.
  if (hnum == 0 && hden == 0) {
    *lquo = lnum / lden;
    *hquo = 0;
    return;
  }
  // The case above has passed, so hden is nonzero here: the numerator is below 2^64, the divisor
  // is not, and the quotient is 0.
  if (hnum == 0) {  // the divisor is larger
    *lquo = 0;
    *hquo = 0;
    return;
  }
  // Digits are stored lowest first. The fifth numerator digit takes what the scaling below pushes
  // out, and the main loop reads it as num[n] on its first round.
  uint64_t num[5] = {lnum & 0xFFFFFFFFu, lnum >> 32, hnum & 0xFFFFFFFFu, hnum >> 32, 0};
  uint64_t den[4] = {lden & 0xFFFFFFFFu, lden >> 32, hden & 0xFFFFFFFFu, hden >> 32};
  uint64_t quo[4] = {0, 0, 0, 0};
  constexpr uint64_t kBase = uint64_t{1} << 32;
  if (hden == 0 && lden < kBase) {
    // One divisor digit: short division from the top.
    uint64_t carry = 0;
    for (int i = 3; i >= 0; --i) {
      // carry is the previous remainder and so below lden, which keeps work below 2^64 and each
      // quotient digit below 2^32. For 2^64 / 3 the digits from the top are 0, 0, 0x55555555,
      // 0x55555555.
      const uint64_t work = num[i] + carry * kBase;
      quo[i] = work / lden;
      carry = work % lden;
    }
  } else {
    int t = 3;
    while (den[t] == 0) --t;  // t >= 1 here
    // Scaling both operands leaves the quotient unchanged and brings the divisor's top digit to at
    // least 2^31, which the digit estimate below needs to be close. A top digit of 1 gives scale
    // 2^31; one that is already 2^31 or more gives scale 1 and skips the work.
    const uint64_t scale = kBase / (den[t] + 1);
    if (scale > 1) {
      uint64_t carry = 0;
      for (int i = 0; i < 4; ++i) {
        const uint64_t work = num[i] * scale + carry;
        num[i] = work & 0xFFFFFFFFu;
        carry = work >> 32;
      }
      num[4] = carry;
      // The divisor needs no extra digit: (den[t] + 1) * scale is at most 2^32, so nothing is
      // carried out of digit t.
      carry = 0;
      for (int i = 0; i < 4; ++i) {
        const uint64_t work = den[i] * scale + carry;
        den[i] = work & 0xFFFFFFFFu;
        carry = work >> 32;
      }
    }
    // A divisor of t + 1 digits leaves at most 4 - t quotient digits, found from the highest down;
    // the higher digits of quo keep their initial 0.
    for (int i = 3 - t; i >= 0; --i) {
      const int n = i + t + 1;
      const uint64_t top = num[n] * kBase + num[n - 1];
      // The digit is estimated from the top two numerator digits and the top divisor digit. When
      // the top digits are equal the division would give 2^32 or more, so the largest digit is
      // taken instead.
      uint64_t q = num[n] == den[t] ? kBase - 1 : top / den[t];
      const uint64_t r = top - q * den[t];
      // The second divisor digit refines the estimate, which can be two too large; after this step
      // it is at most one too large. With r >= 2^32 the test could not hold and r * kBase would
      // overflow, so it is skipped.
      if (r < kBase && den[t - 1] * q > r * kBase + num[n - 2]) --q;
      // num[i .. n] -= q * den[0 .. t]
      uint64_t borrow = 0, carry = 0;
      for (int j = 0; j <= t; ++j) {
        const uint64_t p = den[j] * q + carry;
        carry = p >> 32;
        // sub can reach 2^32 when the borrow meets a digit of all ones; the 64-bit word holds it,
        // and the masked difference is still right.
        const uint64_t sub = (p & 0xFFFFFFFFu) + borrow;
        borrow = num[i + j] < sub ? 1 : 0;
        num[i + j] = (num[i + j] - sub) & 0xFFFFFFFFu;
      }
      const uint64_t sub = carry + borrow;
      // A borrow out of the top digit means that q was one too large.
      const bool negative = num[n] < sub;
      num[n] = (num[n] - sub) & 0xFFFFFFFFu;
      if (negative) {
        // One subtraction too many: add the divisor back.
        --q;
        uint64_t c = 0;
        for (int j = 0; j <= t; ++j) {
          const uint64_t sum = num[i + j] + den[j] + c;
          num[i + j] = sum & 0xFFFFFFFFu;
          c = sum >> 32;
        }
        // The carry of the addition cancels the earlier borrow, so the mask drops it on purpose.
        num[n] = (num[n] + c) & 0xFFFFFFFFu;
      }
      quo[i] = q;
    }
  }
  *lquo = quo[0] | (quo[1] << 32);
  *hquo = quo[2] | (quo[3] << 32);
}

// remainder := num - quo * den, wrapping.
void trialRemainder(uint64_t lnum, int64_t hnum, uint64_t lden, int64_t hden, uint64_t lquo,
                    int64_t hquo, uint64_t* lrem, int64_t* hrem) {
  uint64_t lp;
  int64_t hp;
  // All three steps work modulo 2^128, so a product that overflows on the way still leaves the
  // right remainder. A zero divisor gives back the numerator.
  double_word_multiply(lquo, hquo, lden, hden, &lp, &hp, false);
  double_word_negate(lp, hp, &lp, &hp);
  double_word_add(lnum, hnum, lp, hp, lrem, hrem, false);
}

}  // namespace

int double_word_add(uint64_t l1, int64_t h1, uint64_t l2, int64_t h2, uint64_t* lv, int64_t* hv,
                    bool unsignedp) {
  // An unsigned sum smaller than an operand has wrapped; that is the carry into the high word.
  // Operands arrive by value and results are written last, so a caller may name the same variables
  // for both, as div_and_round_double does.
  const uint64_t l = l1 + l2;
  const int64_t h = s(u(h1) + u(h2) + (l < l1 ? 1 : 0));
  *lv = l;
  *hv = h;
  if (unsignedp) return u(h) < u(h1) ? 1 : 0;
  // Signed overflow needs operands of equal sign and a result of the other sign.
  return ((h1 < 0) == (h2 < 0) && (h < 0) != (h1 < 0)) ? 1 : 0;
}

int double_word_negate(uint64_t l1, int64_t h1, uint64_t* lv, int64_t* hv) {
  // Negation is complement plus one. The one carries into the high word only when the low word is
  // 0; otherwise the high word is just complemented, so 1 becomes low all ones, high -1.
  if (l1 == 0) {
    *lv = 0;
    *hv = s(uint64_t{0} - u(h1));
    // Only -2^127 has no positive counterpart: it comes back unchanged and is reported as
    // overflow.
    return u(h1) == (uint64_t{1} << 63) ? 1 : 0;
  }
  *lv = uint64_t{0} - l1;
  *hv = ~h1;
  return 0;
}

int double_word_multiply(uint64_t l1, int64_t h1, uint64_t l2, int64_t h2, uint64_t* lv,
                         int64_t* hv, bool unsignedp) {
  // Schoolbook multiplication on 32-bit digits gives the full 256-bit product of the operands read
  // as unsigned; the signed case corrects the upper half afterwards.
  const uint64_t a[4] = {l1 & 0xFFFFFFFFu, l1 >> 32, u(h1) & 0xFFFFFFFFu, u(h1) >> 32};
  const uint64_t b[4] = {l2 & 0xFFFFFFFFu, l2 >> 32, u(h2) & 0xFFFFFFFFu, u(h2) >> 32};
  uint64_t prod[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      // Each term is below 2^64: (2^32-1)^2 + 2 (2^32-1) = 2^64 - 1.
      carry += a[i] * b[j] + prod[i + j];
      prod[i + j] = carry & 0xFFFFFFFFu;
      carry >>= 32;
    }
    prod[i + 4] = carry;
  }
  *lv = prod[0] | (prod[1] << 32);
  *hv = s(prod[2] | (prod[3] << 32));
  uint64_t lt = prod[4] | (prod[5] << 32);
  int64_t ht = s(prod[6] | (prod[7] << 32));
  if (unsignedp) return (lt | u(ht)) != 0 ? 1 : 0;
  // The signed upper half: subtract each operand from it where the other
  // one is negative.
  uint64_t ln;
  int64_t hn;
  // Reading a negative operand as unsigned adds 2^128 to it, which adds the other operand to the
  // upper half. For -1 * -1 the upper half starts as 2^128 - 2, and subtracting -1 twice brings it
  // to 0.
  if (h1 < 0) {
    double_word_negate(l2, h2, &ln, &hn);
    double_word_add(lt, ht, ln, hn, &lt, &ht, false);
  }
  if (h2 < 0) {
    double_word_negate(l1, h1, &ln, &hn);
    double_word_add(lt, ht, ln, hn, &lt, &ht, false);
  }
  // A signed product fits when the upper half merely repeats the sign bit of the lower one.
  if (*hv < 0) return (lt & u(ht)) != kAllOnes ? 1 : 0;
  return (lt | u(ht)) != 0 ? 1 : 0;
}

void double_word_shift_left(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                            uint64_t* lv, int64_t* hv, bool arithmetic) {
  // A negative count shifts the other way. This is the sole use of arithmetic here: it goes on to
  // the right shift.
  if (count < 0) {
    // A count of -2^63 has no positive counterpart; it shifts everything out.
    const int64_t right = count == INT64_MIN ? INT64_MAX : -count;
    double_word_shift_right(l1, h1, right, precision, lv, hv, arithmetic);
    return;
  }
  if (precision == 0) {  // no significant bits
    *lv = 0;
    *hv = 0;
    return;
  }
  uint64_t l, h;
  // Host shifts are defined only for counts below the word width, so counts from 128 and from 64
  // have branches of their own, and count 0 must avoid l1 >> 64.
  if (count >= 128) {
    l = 0;
    h = 0;
  } else if (count >= 64) {
    l = 0;
    h = l1 << (count - 64);
  } else {
    l = l1 << count;
    h = (u(h1) << count) | (count == 0 ? 0 : l1 >> (64 - count));
  }
  *lv = l;
  *hv = s(h);
  // The result is always sign-extended from the precision: 1 shifted left by 7 at precision 8
  // yields -128.
  extendFromPrecision(lv, hv, precision);
}

void double_word_shift_right(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                             uint64_t* lv, int64_t* hv, bool arithmetic) {
  if (count < 0) {
    const int64_t left = count == INT64_MIN ? INT64_MAX : -count;
    double_word_shift_left(l1, h1, left, precision, lv, hv, arithmetic);
    return;
  }
  // The sign is read from bit 127, not from the precision, so an arithmetic shift expects an
  // operand already sign-extended to the full double word.
  const uint64_t fill = arithmetic && h1 < 0 ? kAllOnes : 0;
  uint64_t l, h;
  if (count >= 128) {
    l = 0;
    h = 0;
  } else if (count >= 64) {
    l = u(h1) >> (count - 64);
    h = 0;
  } else {
    l = (l1 >> count) | (count == 0 ? 0 : u(h1) << (64 - count));
    h = u(h1) >> count;
  }
  // No significant bit is left, only the fill. This also settles precision 0.
  if (count >= static_cast<int64_t>(precision)) {
    l = fill;
    h = fill;
  } else {
    // Of the shifted value only precision - count bits count; those above become fill. At
    // precision 32, -256 shifted right by 8 keeps 24 bits: -1 when arithmetic, 0xFFFFFF when
    // logical.
    const int64_t kept = static_cast<int64_t>(precision) - count;
    if (kept >= 128) {
      // the value as shifted
    } else if (kept >= 64) {
      h = fillFrom(h, static_cast<uint32_t>(kept - 64), fill);
    } else {
      h = fill;
      l = fillFrom(l, static_cast<uint32_t>(kept), fill);
    }
  }
  *lv = l;
  *hv = s(h);
}

void double_word_rotate_left(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                             uint64_t* lv, int64_t* hv) {
  // This must come before the remainder below, which would divide by zero.
  if (precision == 0) {
    *lv = 0;
    *hv = 0;
    return;
  }
  const int64_t p = precision;
  count %= p;
  // The C++ remainder takes the sign of the dividend; this brings the count into 0 to p - 1.
  if (count < 0) count += p;
  uint64_t l2, l3;
  int64_t h2, h3;
  double_word_shift_left(l1, h1, count, precision, &l2, &h2, false);
  // A logical shift leaves zeros above the bits that come round, so the two parts can be joined
  // with or. At precision 8, 0x81 rotated left by 1 joins 0x02 and 0x01 to 0x03.
  double_word_shift_right(l1, h1, p - count, precision, &l3, &h3, false);
  *lv = l2 | l3;
  *hv = s(u(h2) | u(h3));
}

void double_word_rotate_right(uint64_t l1, int64_t h1, int64_t count, uint32_t precision,
                              uint64_t* lv, int64_t* hv) {
  if (precision == 0) {
    *lv = 0;
    *hv = 0;
    return;
  }
  const int64_t p = precision;
  count %= p;
  if (count < 0) count += p;
  uint64_t l2, l3;
  int64_t h2, h3;
  double_word_shift_right(l1, h1, count, precision, &l2, &h2, false);
  // The left part arrives sign-extended, and so does the result: 0x81 rotated right by 1 at
  // precision 8 is 0x40 joined with ...FF80, that is ...FFC0. For count 0 this part shifts out
  // entirely.
  double_word_shift_left(l1, h1, p - count, precision, &l3, &h3, false);
  *lv = l2 | l3;
  *hv = s(u(h2) | u(h3));
}

int div_and_round_double(tree_code code, bool unsignedp, uint64_t lnum_orig, int64_t hnum_orig,
                         uint64_t lden_orig, int64_t hden_orig, uint64_t* lquo, int64_t* hquo,
                         uint64_t* lrem, int64_t* hrem) {
  switch (code) {
    case tree_code::trunc_div_expr:
    case tree_code::trunc_mod_expr:
    case tree_code::exact_div_expr:
    case tree_code::floor_div_expr:
    case tree_code::floor_mod_expr:
    case tree_code::ceil_div_expr:
    case tree_code::ceil_mod_expr:
    case tree_code::round_div_expr:
    case tree_code::round_mod_expr: break;
    default:
      *lquo = 0;
      *hquo = 0;
      *lrem = 0;
      *hrem = 0;
      report_internal_failure(__FILE__, __LINE__, "div_and_round_double");
      return 0;
  }
  int overflow = 0;
  uint64_t lnum = lnum_orig, lden = lden_orig;
  int64_t hnum = hnum_orig, hden = hden_orig;
  // Division by zero goes on as division by 1 with overflow set. The original divisor stays 0 for
  // the remainder, so truncation returns the numerator as quotient and as remainder.
  if (isZero(lden, hden)) {
    overflow = 1;
    lden = 1;
  }
  bool negative = false;
  if (!unsignedp) {
    if (hnum < 0) {
      negative = true;
      // The one signed quotient that cannot be represented is -2^127 / -1. It has to be detected
      // here, while the divisor still has its sign.
      if (double_word_negate(lnum, hnum, &lnum, &hnum) && lden == kAllOnes && hden == -1)
        overflow = 1;
    }
    if (hden < 0) {
      negative = !negative;
      double_word_negate(lden, hden, &lden, &hden);
    }
  }
  uint64_t lq, hq;
  unsignedQuotient(lnum, u(hnum), lden, u(hden), &lq, &hq);
  *lquo = lq;
  *hquo = s(hq);
  if (negative) double_word_negate(*lquo, *hquo, lquo, hquo);
  trialRemainder(lnum_orig, hnum_orig, lden_orig, hden_orig, *lquo, *hquo, lrem, hrem);

  const bool inexact = !isZero(*lrem, *hrem);
  switch (code) {
    case tree_code::floor_div_expr:
    case tree_code::floor_mod_expr:
      // The quotient so far is truncated toward zero, which is already the floor unless it is
      // negative and inexact: -7 / 2 goes from -3 to -4, and its remainder from -1 to 1.
      if (!negative || !inexact) return overflow;
      double_word_add(*lquo, *hquo, kAllOnes, -1, lquo, hquo, false);
      break;
    case tree_code::ceil_div_expr:
    case tree_code::ceil_mod_expr:
      // The mirror case: 7 / 2 goes from 3 to 4, and its remainder from 1 to -1.
      if (negative || !inexact) return overflow;
      double_word_add(*lquo, *hquo, 1, 0, lquo, hquo, false);
      break;
    case tree_code::round_div_expr:
    case tree_code::round_mod_expr: {
      // Round half away from zero: up in magnitude when 2 |rem| >= |den|,
      // i.e. |rem| >= |den| - |rem|, which cannot wrap since |rem| < |den|.
      // The magnitudes of an unsigned operation are the values themselves.
      uint64_t lar = *lrem, lad = lden;
      int64_t har = *hrem, had = hden;
      if (!unsignedp && har < 0) double_word_negate(lar, har, &lar, &har);
      if (!unsignedp && had < 0) double_word_negate(lad, had, &lad, &had);
      uint64_t ldiff, lneg;
      int64_t hdiff, hneg;
      double_word_negate(lar, har, &lneg, &hneg);
      double_word_add(lad, had, lneg, hneg, &ldiff, &hdiff, false);
      // For 7 / 2 the remainder 1 equals 2 - 1, so the quotient becomes 4; for 4 / 3 the remainder
      // 1 is below 3 - 1, so it stays 1.
      if (double_word_compare_unsigned({lar, har}, {ldiff, hdiff}) < 0) return overflow;
      // Away from zero in the direction of the true quotient's sign.
      if (negative)
        double_word_add(*lquo, *hquo, kAllOnes, -1, lquo, hquo, false);
      else
        double_word_add(*lquo, *hquo, 1, 0, lquo, hquo, false);
      break;
    }
    default: return overflow;
  }
  // The quotient has moved by one, so the remainder must be taken again.
  trialRemainder(lnum_orig, hnum_orig, lden_orig, hden_orig, *lquo, *hquo, lrem, hrem);
  return overflow;
}

int fit_double_word_to_precision(uint64_t l1, int64_t h1, uint64_t* lv, int64_t* hv,
                                 uint32_t precision, bool signExtend) {
  uint64_t l = l1;
  int64_t h = h1;
  if (precision >= 128) {
    *lv = l;
    *hv = h;
    return 0;
  }
  // Same layout as in extendFromPrecision, but the bits above the precision become zero unless
  // signExtend is set.
  if (precision > 64) {
    const uint32_t bit = precision - 65;
    const uint64_t fill = signExtend && ((u(h) >> bit) & 1) ? kAllOnes : 0;
    h = s(fillFrom(u(h), bit + 1, fill));
  } else if (precision == 64) {
    h = signExtend && (l >> 63) ? -1 : 0;
  } else if (precision == 0) {
    l = 0;
    h = 0;
  } else {
    const bool set = signExtend && ((l >> (precision - 1)) & 1);
    l = fillFrom(l, precision, set ? kAllOnes : 0);
    h = set ? -1 : 0;
  }
  *lv = l;
  *hv = h;
  // Reports whether fitting changed the value: 200 at precision 8 becomes -56 with sign extension
  // and returns 1, but stays 200 without it and returns 0.
  return (l != l1 || h != h1) ? 1 : 0;
}

double_word double_word_mask(uint32_t precision) {
  if (precision == 0) return {0, 0};
  // A precision of 64 is kept away from the shift, which would be undefined. Precision 72 ends at
  // the last line with a high word of 0xFF.
  if (precision <= 64) return {precision == 64 ? kAllOnes : (uint64_t{1} << precision) - 1, 0};
  if (precision >= 128) return {kAllOnes, -1};
  return {kAllOnes, s((uint64_t{1} << (precision - 64)) - 1)};
}

double_word double_word_zero_extend(double_word a, uint32_t precision) {
  const double_word m = double_word_mask(precision);
  return {a.low & m.low, s(u(a.high) & u(m.high))};
}

bool double_word_fits_signed_host_int(double_word a) {
  // The high word must be nothing but copies of bit 63 of the low word. Low 2^63 with high 0 is
  // the value 2^63, one too large.
  return (a.high == 0 && !(a.low >> 63)) || (a.high == -1 && (a.low >> 63));
}

int64_t double_word_low_part(double_word a) { return s(a.low); }

double_word double_word_sum(double_word a, double_word b) {
  // The overflow result is dropped; the sum wraps modulo 2^128.
  double_word r;
  double_word_add(a.low, a.high, b.low, b.high, &r.low, &r.high, false);
  return r;
}

double_word double_word_product(double_word a, double_word b) {
  double_word r;
  double_word_multiply(a.low, a.high, b.low, b.high, &r.low, &r.high, false);
  return r;
}

bool double_word_negative_p(double_word a) { return a.high < 0; }

int double_word_compare_unsigned(double_word a, double_word b) {
  if (a.high != b.high) return u(a.high) < u(b.high) ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

int double_word_compare_signed(double_word a, double_word b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  // The sign is held in the high word alone, so the low words are compared unsigned even for
  // negative values.
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

int double_word_compare(double_word a, double_word b, bool unsignedp) {
  return unsignedp ? double_word_compare_unsigned(a, b) : double_word_compare_signed(a, b);
}

// Fitting to a type: pointer and offset types are 32 bits wide and extend by
// sign unless unsigned; other types extend by sign unless unsigned, and a
// size type always does.
int fit_double_word_to_type(uint64_t l1, int64_t h1, uint64_t* low, int64_t* high, tree type) {
  const tree_code code = tree_code_of(type);
  const tree_type* t = tree_as<tree_type>(type);
  const bool pointerLike = code == tree_code::pointer_type || code == tree_code::offset_type;
  // For pointer and offset types the precision stored in the type is not consulted.
  const uint32_t precision = pointerLike ? 32 : t->precision;
  const bool isUnsigned = t->common.unsigned_flag;
  const bool sizetype =
      code == tree_code::integer_type && (t->type_flags & kTypeFlagSizetype) != 0;
  const bool extend = pointerLike ? !isUnsigned : (!isUnsigned || sizetype);
  return fit_double_word_to_precision(l1, h1, low, high, precision, extend);
}
