// The compiler's software reals: a 192-bit significand with a binary
// exponent, arithmetic with the IEEE special-value rules, rounding to the
// target's single and double formats, text in both directions and the
// target encodings. No host floating point is used anywhere here.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/real.h"
#include "fe/thread_record.h"

namespace {

// Computes with reals whose normal values are a 192-bit fraction in [1/2, 1) times a power of two,
// so 1.0 has exponent 1 and only the top bit set. The sig helpers work on bare three-word
// integers; addition, multiplication and division build on them and, when bits are lost, mostly
// record that in the lowest bit for later rounding. round_for_format cuts a value to a target's
// precision and range, and real_normalize restores the leading bit that comparisons rely on. Text
// conversion uses cached digits and powers of ten, and the encoders expect values that
// round_for_format has already prepared.
constexpr int kWords = kRealSignificandWords;
constexpr int kBits = kRealSignificandBits;
constexpr int64_t kMaxExp = kRealMaxExponent;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// ---- Significands: three words, the least significant first.

bool sigIsZero(const uint64_t* a) { return (a[0] | a[1] | a[2]) == 0; }

int sigCompare(const uint64_t* a, const uint64_t* b) {
  // The top word is compared first because it carries the most weight.
  for (int i = kWords - 1; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// r = a >> n; true when a 1 bit fell out.
bool real_significand_shift_right(uint64_t* r, const uint64_t* a, int64_t n) {
  if (n <= 0) {
    for (int i = 0; i < kWords; ++i) r[i] = a[i];
    return false;
  }
  // The whole number falls out. This case must be separate, since the word index below would run
  // past the array.
  if (n >= kBits) {
    const bool sticky = !sigIsZero(a);
    r[0] = r[1] = r[2] = 0;
    return sticky;
  }
  // A shift by 70 moves one whole word and 6 bits, so word 0 and the low 6 bits of word 1 make up
  // what is lost.
  const int words = static_cast<int>(n / 64), bits = static_cast<int>(n % 64);
  bool sticky = false;
  for (int i = 0; i < words; ++i) sticky |= a[i] != 0;
  if (bits) sticky |= (a[words] & ((uint64_t{1} << bits) - 1)) != 0;
  // The result is built aside because callers pass the same array as source and target.
  uint64_t t[kWords];
  for (int i = 0; i < kWords; ++i) {
    const int from = i + words;
    uint64_t w = from < kWords ? a[from] >> bits : 0;
    // The test on bits avoids a shift by 64, which the language leaves undefined.
    if (bits && from + 1 < kWords) w |= a[from + 1] << (64 - bits);
    t[i] = w;
  }
  for (int i = 0; i < kWords; ++i) r[i] = t[i];
  return sticky;
}

// The bits pushed out at the top are not reported. Callers either know that they are zero or save
// the top bit beforehand.
void real_significand_shift_left(uint64_t* r, const uint64_t* a, int64_t n) {
  if (n <= 0) {
    for (int i = 0; i < kWords; ++i) r[i] = a[i];
    return;
  }
  if (n >= kBits) {
    r[0] = r[1] = r[2] = 0;
    return;
  }
  const int words = static_cast<int>(n / 64), bits = static_cast<int>(n % 64);
  uint64_t t[kWords];
  for (int i = kWords - 1; i >= 0; --i) {
    const int from = i - words;
    uint64_t w = from >= 0 ? a[from] << bits : 0;
    if (bits && from - 1 >= 0) w |= a[from - 1] >> (64 - bits);
    t[i] = w;
  }
  for (int i = 0; i < kWords; ++i) r[i] = t[i];
}

// r = a + b; the carry out of the top.
bool sigAdd(uint64_t* r, const uint64_t* a, const uint64_t* b) {
  uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    const uint64_t s = a[i] + b[i];
    // At most one of the two carries can be set: if the first sum wrapped, it is at most 2^64 - 2
    // and adding 1 cannot wrap it again. Both are taken before r[i] is written, so r may be a or
    // b.
    const uint64_t c1 = s < a[i];
    const uint64_t t = s + carry;
    const uint64_t c2 = t < s;
    r[i] = t;
    carry = c1 | c2;
  }
  return carry != 0;
}

// r = a - b - borrowIn; the borrow out of the top.
bool sigSub(uint64_t* r, const uint64_t* a, const uint64_t* b, bool borrowIn) {
  uint64_t borrow = borrowIn ? 1 : 0;
  for (int i = 0; i < kWords; ++i) {
    const uint64_t d = a[i] - b[i];
    const uint64_t b1 = a[i] < b[i];
    const uint64_t t = d - borrow;
    // Catches the case where the words are equal and the incoming borrow takes the difference
    // below zero.
    const uint64_t b2 = d < borrow;
    r[i] = t;
    borrow = b1 | b2;
  }
  return borrow != 0;
}

void sigNegate(uint64_t* r, const uint64_t* a) {
  const uint64_t zero[kWords] = {0, 0, 0};
  sigSub(r, zero, a, false);
}

bool sigBit(const uint64_t* a, int n) { return (a[n / 64] >> (n % 64)) & 1; }
void sigSetBit(uint64_t* a, int n) { a[n / 64] |= uint64_t{1} << (n % 64); }

// Clears bits 0 .. n-1.
void sigClearBelow(uint64_t* a, int n) {
  // With n = 168, as for 24 bits of precision, words 0 and 1 are cleared whole and word 2 loses
  // its low 40 bits. The partial case shifts by 1 to 63, which stays in range.
  for (int i = 0; i < kWords; ++i) {
    const int lo = i * 64;
    if (n >= lo + 64)
      a[i] = 0;
    else if (n > lo)
      a[i] &= ~((uint64_t{1} << (n - lo)) - 1);
  }
}

// Whether any of bits 0 .. n-1 is set.
bool sigAnyBelow(const uint64_t* a, int n) {
  for (int i = 0; i < kWords; ++i) {
    const int lo = i * 64;
    if (n >= lo + 64) {
      if (a[i]) return true;
    } else if (n > lo) {
      if (a[i] & ((uint64_t{1} << (n - lo)) - 1)) return true;
    }
  }
  return false;
}

int sigLeadingZeros(const uint64_t* a) {
  // The test on the word matters beyond finding the top one, because the builtin is undefined for
  // zero. An all-zero significand gives 192.
  for (int i = kWords - 1; i >= 0; --i)
    if (a[i]) return (kWords - 1 - i) * 64 + __builtin_clzll(a[i]);
  return kBits;
}

// ---- Values.

void clearValue(real_number* r) { std::memset(r, 0, sizeof *r); }

void setZero(real_number* r, bool sign) {
  clearValue(r);
  r->cl = rvc_zero;
  r->sign = sign;
}

void setInf(real_number* r, bool sign) {
  clearValue(r);
  r->cl = rvc_inf;
  r->sign = sign;
}

// The significand stays zero. The canonical flag tells the encoders, real_identical and real_hash
// to disregard it.
void setCanonicalNan(real_number* r, bool sign, bool signalling) {
  clearValue(r);
  r->cl = rvc_nan;
  r->sign = sign;
  r->signalling = signalling;
  r->canonical = 1;
}

// A normal value with the exponent e, which must lie in the usable range.
void setNormal(real_number* r, bool sign, int64_t e) {
  // Writes each field set here but leaves the significand alone, so callers clear or fill that
  // separately.
  r->cl = rvc_normal;
  r->decimal = 0;
  r->sign = sign;
  r->signalling = 0;
  r->canonical = 0;
  r->exponent = static_cast<int32_t>(e);
}

// The operation a + b (or a - b); true when inexact.
bool real_add(real_number* r, const real_number* a, const real_number* b, bool subtract) {
  // Subtraction is addition with the second sign flipped. Both signs are read before anything is
  // written, since r may be one of the operands.
  const bool signA = a->sign;
  const bool signB = b->sign ^ subtract;
  // Four times one class plus the other gives each pair its own case, which needs class values
  // below 4. Only normal with normal reaches the code after the switch.
  switch (a->cl * 4 + b->cl) {
    // The sum of two zeros is negative only if both are: -0 + -0 is -0, while 0 - 0 is +0.
    case rvc_zero * 4 + rvc_zero: setZero(r, signA && signB); return false;
    case rvc_zero * 4 + rvc_normal:
    case rvc_zero * 4 + rvc_inf:
    case rvc_zero * 4 + rvc_nan:
    case rvc_normal * 4 + rvc_inf:
    case rvc_normal * 4 + rvc_nan:
    case rvc_inf * 4 + rvc_nan:
    case rvc_nan * 4 + rvc_nan:
      *r = *b;
      r->sign = signB;
      return false;
    case rvc_normal * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_zero:
    case rvc_nan * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_normal:
    case rvc_nan * 4 + rvc_normal:
    case rvc_nan * 4 + rvc_inf: *r = *a; return false;
    case rvc_inf * 4 + rvc_inf:
      // Infinities of opposite sign have no defined sum and give a NaN.
      if (signA != signB)
        setCanonicalNan(r, false, false);
      else
        *r = *a;
      return false;
    default: break;
  }
  const real_number* x = a;
  const real_number* y = b;
  bool signX = signA, signY = signB;
  int64_t ex = a->exponent, ey = b->exponent;
  // x becomes the operand with the larger exponent, so that only y has to be shifted to line up.
  if (ex < ey) {
    x = b;
    y = a;
    signX = signB;
    signY = signA;
    ex = b->exponent;
    ey = a->exponent;
  }
  const int64_t d = ex - ey;
  // The smaller operand lies entirely below the larger one's last bit, so the larger is the
  // answer. The loss shows only in the return value. The copy keeps this right when r is the
  // smaller operand.
  if (d >= kBits) {
    const real_number big = *x;
    *r = big;
    r->sign = signX;
    return true;
  }
  real_number res;
  clearValue(&res);
  uint64_t t[kWords];
  bool sticky = real_significand_shift_right(t, y->sig, d);
  bool sign = signX;
  int64_t e = ex;
  if (signX != signY) {
    // What fell out of the smaller operand is subtracted too, so that the
    // truncated difference and the sticky bit bracket the exact one.
    if (sigSub(res.sig, x->sig, t, sticky)) {
      // A borrow means that y was the larger after all. With normalized operands this needs equal
      // exponents, because a y shifted by one bit or more is already below x's top bit. Nothing
      // was shifted out then, and negating gives the exact magnitude.
      sigNegate(res.sig, res.sig);
      sign = !sign;
    }
  } else if (sigAdd(res.sig, x->sig, t)) {
    // The carry is bit 192, so the sum moves down one place and the carry becomes the new top bit.
    // For 1.0 + 1.0 both significands are the top bit alone; the sum is zero with a carry and the
    // exponent rises from 1 to 2, giving 2.0.
    sticky |= real_significand_shift_right(res.sig, res.sig, 1);
    res.sig[kWords - 1] |= kTopBit;
    if (e >= kMaxExp) {
      setInf(r, sign);
      return sticky;
    }
    ++e;
  }
  // Exact cancellation gives +0 whatever the signs were.
  if (sigIsZero(res.sig) && !sticky) {
    setZero(r, false);
    return false;
  }
  setNormal(&res, sign, e);
  real_normalize(&res);
  // The lowest bit now stands for everything below it, so later rounding can tell an exact half
  // from slightly more.
  if (res.cl == rvc_normal && sticky) res.sig[0] |= 1;
  *r = res;
  return sticky;
}

// Piece 0 is the least significant of the six 32-bit halves.
uint64_t sigPiece(const uint64_t* a, int i) { return (a[i / 2] >> (32 * (i % 2))) & 0xFFFFFFFFu; }

bool real_multiply(real_number* r, const real_number* a, const real_number* b) {
  const bool sign = a->sign ^ b->sign;
  switch (a->cl * 4 + b->cl) {
    case rvc_zero * 4 + rvc_zero:
    case rvc_zero * 4 + rvc_normal:
    case rvc_normal * 4 + rvc_zero: setZero(r, sign); return false;
    case rvc_zero * 4 + rvc_inf:
    case rvc_inf * 4 + rvc_zero: setCanonicalNan(r, sign, false); return false;
    case rvc_inf * 4 + rvc_normal:
    case rvc_inf * 4 + rvc_inf:
    case rvc_normal * 4 + rvc_inf: setInf(r, sign); return false;
    case rvc_normal * 4 + rvc_normal: break;
    default: {  // a NaN operand
      // The NaN is copied first because r may be the other operand. If both are NaNs, the second
      // one wins.
      const real_number nan = b->cl == rvc_nan ? *b : *a;
      *r = nan;
      r->sign = sign;
      return false;
    }
  }
  real_number res;
  // Starting from a signed zero makes the first real_add simply copy the first part. All parts
  // have the same sign, so nothing cancels.
  setZero(&res, sign);
  bool inexact = false;
  // Each significand counts as an integer times 2^(exponent - 192). The product is scaled by
  // 2^-384 and a part is itself read with 2^-192, which leaves one 192 to take off here.
  const int64_t base = static_cast<int64_t>(a->exponent) + b->exponent - kBits;
  for (int i = 0; i < 2 * kWords; ++i) {
    const uint64_t ai = sigPiece(a->sig, i);
    if (ai == 0) continue;
    for (int pass = 0; pass < 2; ++pass) {
      real_number part;
      clearValue(&part);
      // One 32-bit piece of a times b, in two passes over b's even and odd pieces. A product of
      // two 32-bit pieces fills one 64-bit word exactly, so the three products of a pass lie side
      // by side without any carry between them.
      for (int k = 0; k < kWords; ++k) part.sig[k] = ai * sigPiece(b->sig, 2 * k + pass);
      if (sigIsZero(part.sig)) continue;
      // Piece i of a weighs 2^(32 i), and the odd pass of b sits 32 bits higher.
      const int64_t e = base + 32 * i + 32 * pass;
      if (e > kMaxExp) {
        setInf(r, sign);
        return inexact;
      }
      if (e < -kMaxExp) {
        inexact = true;
        continue;
      }
      setNormal(&part, sign, e);
      real_normalize(&part);
      // Normalizing pushed the exponent below the usable range and turned the part into zero, so
      // it is lost and the product is inexact.
      if (part.cl != rvc_normal) {
        inexact = true;
        continue;
      }
      inexact |= real_add(&res, &res, &part, false);
    }
  }
  *r = res;
  return inexact;
}

bool real_divide(real_number* r, const real_number* a, const real_number* b) {
  const bool sign = a->sign ^ b->sign;
  switch (a->cl * 4 + b->cl) {
    // Zero by zero and infinity by infinity have no defined quotient. A nonzero value over zero is
    // handled below and gives an infinity with the combined sign.
    case rvc_zero * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_inf: setCanonicalNan(r, sign, false); return false;
    case rvc_zero * 4 + rvc_normal:
    case rvc_zero * 4 + rvc_inf:
    case rvc_normal * 4 + rvc_inf: setZero(r, sign); return false;
    case rvc_normal * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_normal: setInf(r, sign); return false;
    case rvc_normal * 4 + rvc_normal: break;
    default: {
      const real_number nan = b->cl == rvc_nan ? *b : *a;
      *r = nan;
      r->sign = sign;
      return false;
    }
  }
  const int64_t d = static_cast<int64_t>(a->exponent) - b->exponent;
  // The quotient is stored with exponent d + 1, so these two tests keep that exponent within range
  // before it is narrowed to 32 bits.
  if (d > kMaxExp - 1) {
    setInf(r, sign);
    return true;
  }
  if (d < -kMaxExp - 1) {
    setZero(r, sign);
    return true;
  }
  uint64_t rem[kWords] = {a->sig[0], a->sig[1], a->sig[2]};
  const uint64_t* den = b->sig;
  real_number res;
  clearValue(&res);
  bool msb = false;
  for (int bit = kBits - 1; bit >= 0; --bit) {
    // Long division, one quotient bit per round. If the last shift pushed a bit out of the
    // remainder, the true remainder is at least 2^192 and so above den, even if the stored words
    // look smaller. The subtraction then wraps to the right value.
    if (msb || sigCompare(rem, den) >= 0) {
      sigSub(rem, rem, den, false);
      sigSetBit(res.sig, bit);
    }
    msb = (rem[kWords - 1] & kTopBit) != 0;
    real_significand_shift_left(rem, rem, 1);
  }
  // Whatever remains after 192 bits makes the quotient inexact, and the lowest bit records it for
  // later rounding.
  const bool inexact = msb || !sigIsZero(rem);
  if (inexact) res.sig[0] |= 1;
  // Bit 191 is set when a's significand is at least b's, which means a ratio in [1, 2). For 1.0 /
  // 2.0 the ratio is 1 and d is -1, so the exponent becomes 0 and the value 0.5. A ratio below 1
  // leaves the top bit clear, and normalizing lowers the exponent by one.
  setNormal(&res, sign, d + 1);
  real_normalize(&res);
  *r = res;
  return inexact;
}

void real_truncate_fraction(real_number* r, const real_number* a) {
  *r = *a;
  if (r->cl != rvc_normal) return;
  // An exponent of zero or less means a magnitude below 1, which leaves a zero that keeps its
  // sign.
  if (r->exponent <= 0) {
    setZero(r, a->sign);
    return;
  }
  // The exponent counts the bits in front of the binary point. For 5.5 it is 3, so the top three
  // bits, 101, stay and the rest are cleared.
  if (r->exponent < kBits) sigClearBelow(r->sig, kBits - r->exponent);
}

// -1, 0 or 1; `unordered` when either operand is a NaN.
int real_compare_values(const real_number* a, const real_number* b, int unordered) {
  // Letting the caller choose this result is how real_compare makes its tests come out right for
  // NaNs.
  if (a->cl == rvc_nan || b->cl == rvc_nan) return unordered;
  switch (a->cl * 4 + b->cl) {
    case rvc_zero * 4 + rvc_zero: return 0;
    case rvc_zero * 4 + rvc_normal:
    case rvc_zero * 4 + rvc_inf:
    case rvc_normal * 4 + rvc_inf: return b->sign ? 1 : -1;
    case rvc_normal * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_zero:
    case rvc_inf * 4 + rvc_normal: return a->sign ? -1 : 1;
    // A sign of 1 means negative, so +Inf against -Inf gives 1 - 0 = 1, and equal signs give 0.
    case rvc_inf * 4 + rvc_inf: return static_cast<int>(b->sign) - static_cast<int>(a->sign);
    default: break;
  }
  if (a->sign != b->sign) return a->sign ? -1 : 1;
  int magnitude;
  // Comparing exponents first is valid only for normalized values, where a larger exponent always
  // means a larger magnitude.
  if (a->exponent != b->exponent)
    magnitude = a->exponent > b->exponent ? 1 : -1;
  else
    magnitude = sigCompare(a->sig, b->sig);
  return a->sign ? -magnitude : magnitude;
}

// The significand holds only its top bit.
bool isPowerOfTwo(const real_number* a) {
  return a->cl == rvc_normal && a->sig[2] == kTopBit && a->sig[1] == 0 && a->sig[0] == 0;
}

// Exponent limits follow the convention of a fraction in [1/2, 1), so they are one above the usual
// IEEE ones: 128 rather than 127 for single. The order matters, because real_format_for_mode
// refers to the entries by index.
const real_format_desc kFormats[2] = {
    {encode_ieee_single, decode_ieee_single, 2, 24, 24, -125, 128, 31, 31, 0, 1, 1, 1, 1, 1, 1, 0},
    {encode_ieee_double, decode_ieee_double, 2, 53, 53, -1021, 1024, 63, 63, 0, 1, 1, 1, 1, 1, 1,
     0},
};

// Still returns null after reporting, so callers need their own path for a mode without a format.
const real_format_desc* formatOrFail(machine_mode mode, const char* routine, int line) {
  const real_format_desc* f = real_format_for_mode(mode);
  if (!f) report_internal_failure(__FILE__, line, routine);
  return f;
}

// The exact square root of a 384-bit number (six words, least significant
// first), bit by bit; the remainder tells whether it was exact.
void isqrt384(const uint64_t* n, uint64_t* root, bool* exact) {
  uint64_t rem[6], res[6] = {0, 0, 0, 0, 0, 0}, bit[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) rem[i] = n[i];
  // The powers of four step down from here by two bits per round and reach 2^0 in round 192.
  bit[5] = uint64_t{1} << 62;  // 2^382
  auto cmp = [](const uint64_t* x, const uint64_t* y) {
    for (int i = 5; i >= 0; --i)
      if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
  };
  auto add = [](uint64_t* r, const uint64_t* x, const uint64_t* y) {
    uint64_t c = 0;
    for (int i = 0; i < 6; ++i) {
      const uint64_t s = x[i] + y[i];
      const uint64_t t = s + c;
      c = (s < x[i]) | (t < s);
      r[i] = t;
    }
  };
  auto sub = [](uint64_t* r, const uint64_t* x, const uint64_t* y) {
    uint64_t b = 0;
    for (int i = 0; i < 6; ++i) {
      const uint64_t d = x[i] - y[i];
      const uint64_t t = d - b;
      b = (x[i] < y[i]) | (d < b);
      r[i] = t;
    }
  };
  auto shr = [](uint64_t* r, int k) {
    // Going from low to high reads each higher word before it is shifted. The shift counts used
    // are 1 and 2, so 64 - k stays in range.
    for (int i = 0; i < 6; ++i) r[i] = (r[i] >> k) | (i + 1 < 6 ? r[i + 1] << (64 - k) : 0);
  };
  for (int step = 0; step < 192; ++step) {
    uint64_t t[6];
    add(t, res, bit);
    // The usual digit-by-digit root. For 9, starting at bit 4: 9 >= 4 leaves 5 and makes the root
    // 4; then bit 1 compares 5 with 4 + 1, leaves 0 and makes the root 2 + 1 = 3. A nonzero
    // remainder at the end means that the root was cut short.
    if (cmp(rem, t) >= 0) {
      sub(rem, rem, t);
      shr(res, 1);
      add(res, res, bit);
    } else {
      shr(res, 1);
    }
    shr(bit, 2);
  }
  *exact = (rem[0] | rem[1] | rem[2] | rem[3] | rem[4] | rem[5]) == 0;
  // The root of a number below 2^384 is below 2^192, so the low three words hold all of it.
  for (int i = 0; i < 3; ++i) root[i] = res[i];
}

}  // namespace

// ---- Exported building blocks.

void real_normalize(real_number* r) {
  if (r->cl != rvc_normal) return;
  const int shift = sigLeadingZeros(r->sig);
  // A normal value whose bits are all gone becomes a zero with the same sign.
  if (shift == kBits) {
    const bool sign = r->sign;
    setZero(r, sign);
    return;
  }
  if (shift == 0) return;
  const int64_t e = static_cast<int64_t>(r->exponent) - shift;
  // Too small for the exponent field: the value is flushed to a signed zero.
  if (e < -kMaxExp) {
    const bool sign = r->sign;
    setZero(r, sign);
    return;
  }
  real_significand_shift_left(r->sig, r->sig, shift);
  r->exponent = static_cast<int32_t>(e);
}

void round_for_format(const real_format_desc* f, real_number* r) {
  const int p = f->p;
  // For single this is 192 - 24 = 168, so bits 168 to 191 survive, bit 167 is the guard and
  // everything under it is sticky.
  const int keepFrom = kBits - p;  // lowest kept bit
  switch (r->cl) {
    case rvc_zero:
      if (!f->hasSignedZero) r->sign = 0;
      return;
    case rvc_inf: return;
    // A NaN keeps only as much of its payload as the format has room for.
    case rvc_nan: sigClearBelow(r->sig, keepFrom); return;
    default: break;
  }
  if (r->exponent > f->emax) {
    setInf(r, r->sign);
    return;
  }
  if (r->exponent <= f->emin - 1) {
    if (f->hasDenorm) {
      // Below the normal range the significand moves right until the exponent equals emin. For
      // single, 2^-130 has exponent -129, so it moves 4 bits and takes exponent -125.
      const int64_t d = static_cast<int64_t>(f->emin) - r->exponent;
      // With d equal to p the top bit lands exactly on the guard position, so the value may still
      // round up to the smallest denormal. Any further and it is below half of that, hence zero.
      if (d > p) {
        setZero(r, r->sign);
        return;
      }
      if (real_significand_shift_right(r->sig, r->sig, d)) r->sig[0] |= 1;
      r->exponent = f->emin;
    } else if (r->exponent < f->emin - 1) {
      setZero(r, r->sign);
      return;
    }
  }
  if (!f->roundTowardsZero) {
    const bool guard = sigBit(r->sig, keepFrom - 1);
    const bool sticky = sigAnyBelow(r->sig, keepFrom - 1);
    const bool lsb = sigBit(r->sig, keepFrom);
    // Round to nearest, with ties to even: above half goes up, and exactly half goes up only if
    // the last kept bit is odd.
    if (guard && (sticky || lsb)) {
      uint64_t unit[kWords] = {0, 0, 0};
      sigSetBit(unit, keepFrom);
      sigClearBelow(r->sig, keepFrom);
      // A carry out means that all kept bits were ones. The result is the next power of two, so
      // the significand restarts at its top bit and the exponent rises, or the value becomes
      // infinite if the exponent was already at emax.
      if (sigAdd(r->sig, r->sig, unit)) {
        r->sig[0] = r->sig[1] = 0;
        r->sig[2] = kTopBit;
        if (r->exponent >= f->emax) {
          setInf(r, r->sign);
          return;
        }
        r->exponent = r->exponent + 1;
      }
    }
  }
  // Reached only without denormals, by a value just under the range that rounding did not lift
  // into it.
  if (r->exponent <= f->emin - 1) {
    setZero(r, r->sign);
    return;
  }
  // A denormal leaves here with its top bit clear, and the encoders recognize it by that. Callers
  // that go on computing must normalize first.
  sigClearBelow(r->sig, keepFrom);
  if (sigIsZero(r->sig)) setZero(r, f->hasSignedZero ? r->sign : 0);
}

const real_format_desc* real_format_for_mode(machine_mode mode) {
  if (mode == SFmode) return &kFormats[0];
  if (mode == DFmode) return &kFormats[1];
  return nullptr;
}

// ---- Arithmetic.

bool real_arithmetic(real_number* r, tree_code code, const real_number* a, const real_number* b) {
  // Working on copies lets r be either operand. Operations with one operand may pass a null b, and
  // a then fills the place without being used as a second value.
  const real_number x = *a;
  const real_number y = b ? *b : *a;
  switch (code) {
    case tree_code::plus_expr: return real_add(r, &x, &y, false);
    case tree_code::minus_expr: return real_add(r, &x, &y, true);
    case tree_code::mult_expr: return real_multiply(r, &x, &y);
    case tree_code::rdiv_expr: return real_divide(r, &x, &y);
    case tree_code::negate_expr:
      *r = x;
      r->sign = !x.sign;
      return false;
    case tree_code::abs_expr:
      *r = x;
      r->sign = 0;
      return false;
    case tree_code::fix_trunc_expr: real_truncate_fraction(r, &x); return false;
    // A NaN in either place is returned: the first test picks y, and for a NaN x the comparison
    // yields -1, which keeps x. The maximum gets the same effect with +1. Equal values give y here
    // and x there.
    case tree_code::min_expr:
      *r = (y.cl == rvc_nan || real_compare_values(&x, &y, -1) >= 0) ? y : x;
      return false;
    case tree_code::max_expr:
      *r = (y.cl == rvc_nan || real_compare_values(&x, &y, 1) < 0) ? y : x;
      return false;
    default:
      setZero(r, false);
      report_internal_failure(__FILE__, __LINE__, "real_arithmetic");
      return false;
  }
}

real_number real_arithmetic_value(tree_code code, const real_number* a, const real_number* b) {
  real_number r;
  real_arithmetic(&r, code, a, b);
  return r;
}

bool real_compare(tree_code code, const real_number* a, const real_number* b) {
  // The value given for unordered operands is chosen so that the test fails: 1 for less-than, -1
  // for greater-than and equality. Only ne_expr turns true when a NaN takes part.
  switch (code) {
    case tree_code::lt_expr: return real_compare_values(a, b, 1) < 0;
    case tree_code::le_expr: return real_compare_values(a, b, 1) <= 0;
    case tree_code::gt_expr: return real_compare_values(a, b, -1) > 0;
    case tree_code::ge_expr: return real_compare_values(a, b, -1) >= 0;
    case tree_code::eq_expr: return real_compare_values(a, b, -1) == 0;
    case tree_code::ne_expr: return real_compare_values(a, b, -1) != 0;
    default: report_internal_failure(__FILE__, __LINE__, "real_compare"); return false;
  }
}

// Identity rather than numeric equality: +0 and -0 differ, while two matching NaNs are the same.
bool real_identical(const real_number* a, const real_number* b) {
  if (a->cl != b->cl || a->sign != b->sign) return false;
  switch (a->cl) {
    case rvc_zero:
    case rvc_inf: return true;
    case rvc_normal:
      if (a->decimal != b->decimal || a->exponent != b->exponent) return false;
      break;
    default:  // NaN
      if (a->signalling != b->signalling) return false;
      // A canonical NaN has no meaningful payload, so two of them match without looking at the
      // bits, and a canonical one does not match one with a payload.
      if (a->canonical || b->canonical) return a->canonical == b->canonical;
      break;
  }
  return sigCompare(a->sig, b->sig) == 0;
}

uint32_t real_hash(const real_number* a) {
  // Uses only what real_identical compares, so identical values share a hash. For the same reason
  // a canonical NaN returns before its significand is mixed in.
  uint32_t h = a->cl | (static_cast<uint32_t>(a->sign) << 2);
  switch (a->cl) {
    case rvc_zero:
    case rvc_inf: return h;
    case rvc_normal: h |= static_cast<uint32_t>(a->exponent) << 3; break;
    default:
      if (a->signalling) h ^= ~uint32_t{0};
      if (a->canonical) return h;
      break;
  }
  for (int i = 0; i < kWords; ++i) {
    const uint64_t w = a->sig[i];
    h = static_cast<uint32_t>(h ^ (w >> 32) ^ w);
  }
  return h;
}

bool real_value_is_inf(const real_number* a) { return a->cl == rvc_inf; }
bool real_value_is_nan(const real_number* a) { return a->cl == rvc_nan; }
bool real_value_is_negative(const real_number* a) { return a->sign; }
bool real_value_is_negative_zero(const real_number* a) { return a->cl == rvc_zero && a->sign; }
bool real_value_is_finite(const real_number* a) {
  return a->cl == rvc_zero || a->cl == rvc_normal;
}

// Infinities and NaNs answer INT32_MAX, which ranks them above any normal exponent. Zero answers
// 0, the same as values in [1/2, 1).
int32_t real_value_exponent(const real_number* a) {
  switch (a->cl) {
    case rvc_zero: return 0;
    case rvc_normal: return a->exponent;
    default: return INT32_MAX;
  }
}

void real_convert(real_number* r, machine_mode mode, const real_number* a) {
  const real_format_desc* f = formatOrFail(mode, "real_convert", __LINE__);
  real_number t = *a;
  if (f) {
    round_for_format(f, &t);
    // Denormals leave the rounding with leading zeros, so they are normalized here before they can
    // be compared or used in arithmetic. Working on a copy lets r and a be the same object.
    real_normalize(&t);
  }
  *r = t;
}

real_number real_value_truncate_to_mode(machine_mode mode, const real_number* a) {
  real_number r;
  real_convert(&r, mode, a);
  return r;
}

bool exact_real_truncate(machine_mode mode, const real_number* a) {
  const real_format_desc* f = formatOrFail(mode, "exact_real_truncate", __LINE__);
  if (!f) return false;
  // A value that would become a denormal in the target is refused, even if it would survive
  // without loss.
  if (a->cl == rvc_normal && a->exponent < f->emin) return false;
  real_number t = *a;
  round_for_format(f, &t);
  real_normalize(&t);
  return real_identical(&t, a);
}

void real_value_trunc_for_mode(real_number* r, machine_mode mode, const real_number* a) {
  real_truncate_fraction(r, a);
  // VOIDmode means no target format, and the truncated value keeps its full precision.
  if (mode != VOIDmode) real_convert(r, mode, r);
}

bool real_value_is_integer(const real_number* a, machine_mode mode) {
  real_number t;
  real_value_trunc_for_mode(&t, mode, a);
  return real_identical(a, &t);
}

void real_maxval(real_number* r, int sign, machine_mode mode) {
  const real_format_desc* f = formatOrFail(mode, "real_maxval", __LINE__);
  clearValue(r);
  if (!f) return;
  // All p kept bits are ones at the highest exponent, which for single gives (1 - 2^-24) * 2^128.
  setNormal(r, sign & 1, f->emax);
  r->sig[0] = r->sig[1] = r->sig[2] = ~uint64_t{0};
  sigClearBelow(r->sig, kBits - f->p);
}

void real_value_power_of_two(real_number* r, int32_t n) {
  // The fraction of a power of two is 1/2, so the exponent is one higher: 8 = 2^3 is stored as 1/2
  // * 2^4. The 64-bit sum cannot overflow for the largest n.
  const int64_t e = static_cast<int64_t>(n) + 1;
  if (e > kMaxExp) {
    setInf(r, false);
    return;
  }
  if (e < -kMaxExp) {
    setZero(r, false);
    return;
  }
  clearValue(r);
  setNormal(r, false, e);
  r->sig[2] = kTopBit;
}

void real_value_from_integer(real_number* r, machine_mode mode, uint64_t low, int64_t high,
                             bool unsignedp) {
  if (low == 0 && high == 0) {
    setZero(r, false);
  } else {
    uint64_t l = low;
    int64_t h = high;
    const bool sign = !unsignedp && high < 0;
    // The significand holds a magnitude, so a negative signed input is negated across both words.
    if (sign) double_word_negate(low, high, &l, &h);
    clearValue(r);
    // The integer fills the upper two words, and exponent 128 puts the binary point right behind
    // them. For 5, normalizing shifts left by 125 and leaves exponent 3, which is 0.101 in binary
    // times 8.
    setNormal(r, sign, 128);
    r->sig[2] = static_cast<uint64_t>(h);
    r->sig[1] = l;
    real_normalize(r);
  }
  if (mode != VOIDmode) real_convert(r, mode, r);
}

void real_value_to_double_word(uint64_t* low, int64_t* high, const real_number* a) {
  // Out of range values, infinities and NaNs give the signed 128-bit limit on the side of their
  // sign.
  const auto saturate = [&](bool sign) {
    *low = sign ? 0 : ~uint64_t{0};
    *high = sign ? INT64_MIN : INT64_MAX;
  };
  switch (a->cl) {
    case rvc_zero:
      *low = 0;
      *high = 0;
      return;
    case rvc_inf:
    case rvc_nan: saturate(a->sign); return;
    default: break;
  }
  if (a->exponent <= 0) {
    *low = 0;
    *high = 0;
    return;
  }
  if (a->exponent > 128) {
    saturate(a->sign);
    return;
  }
  uint64_t t[kWords] = {a->sig[0], a->sig[1], a->sig[2]};
  // Moves the units bit down to bit 0, and the fraction falls off the end, so the result is cut
  // towards zero. For 5.5 the shift is 189 and leaves binary 101, which is 5.
  real_significand_shift_right(t, t, kBits - a->exponent);
  uint64_t l = t[0];
  int64_t h = static_cast<int64_t>(t[1]);
  // The negation comes after the cut, so -5.5 gives -5.
  if (a->sign) double_word_negate(l, h, &l, &h);
  *low = l;
  *high = h;
}

bool real_value_exact_reciprocal(machine_mode mode, real_number* a) {
  if (!isPowerOfTwo(a)) return false;
  // The value is 2^(exponent - 1), its inverse 2^(1 - exponent), and storing that adds one again.
  // For 4.0, with exponent 3, the result is -1, which is 1/2 * 2^-1 = 0.25.
  const int64_t e = 2 - static_cast<int64_t>(a->exponent);
  if (e > kMaxExp || e < -kMaxExp) return false;
  real_number inv;
  clearValue(&inv);
  setNormal(&inv, a->sign, e);
  inv.sig[2] = kTopBit;
  real_convert(&inv, mode, &inv);
  // An inverse that the mode turned into zero or infinity fails here. The input is overwritten
  // only after this check.
  if (!isPowerOfTwo(&inv)) return false;
  *a = inv;
  return true;
}

bool real_formats_allow_narrowing(machine_mode wide, machine_mode narrow) {
  const real_format_desc* w = real_format_for_mode(wide);
  const real_format_desc* n = real_format_for_mode(narrow);
  if (!w || !n) return false;
  // The wide format must exceed the narrow one by fixed margins in precision and range and offer
  // every special value that it has. For double and single the first tests read 53 > 48 and -1021
  // < -276. A format paired with itself fails on precision.
  return w->radix == n->radix && w->p > 2 * n->p && w->emin < 2 * n->emin - n->p - 2 &&
         w->emin < n->emin - n->emax - n->p - 2 && w->emax > 2 * n->emax + 2 &&
         w->emax > n->p + n->emax - n->emin + 2 && w->roundTowardsZero == n->roundTowardsZero &&
         (w->hasNans || !n->hasNans) && (w->hasInf || !n->hasInf) &&
         (w->hasSignedZero || !n->hasSignedZero) && w->nanP >= w->p && n->nanP >= n->p;
}

int32_t real_format_significand_bits(machine_mode mode) {
  const real_format_desc* f = real_format_for_mode(mode);
  return f ? f->p : 0;
}

bool real_value_sqrt(real_number* r, machine_mode mode, const real_number* a) {
  // The root of -0 is -0, so it has to be taken out before the sign test turns negative values
  // into a NaN.
  if (a->cl == rvc_zero && a->sign) {
    *r = *a;
    return false;
  }
  if (a->sign) {
    setCanonicalNan(r, false, false);
    return false;
  }
  if (a->cl == rvc_inf || a->cl == rvc_nan) {
    *r = *a;
    return false;
  }
  if (a->cl == rvc_zero) {
    setZero(r, false);
    return true;
  }
  // value = S * 2^(e - 192); with N = S * 2^192 (e even) or S * 2^191
  // (e odd), sqrt(N) is a 192-bit integer R and the root is R / 2^192
  // times 2^(e / 2) or 2^((e + 1) / 2).
  const int64_t e = a->exponent;
  uint64_t n[6] = {0, 0, 0, 0, 0, 0};
  int64_t re;
  // Halving the exponent needs an even one. For 4.0 the exponent is 3, so the odd branch places
  // the significand one bit lower and uses (3 + 1) / 2 = 2, and the root is 1/2 * 2^2 = 2.
  // Negative odd exponents also come here, as their remainder is -1.
  if (e % 2 == 0) {
    n[3] = a->sig[0];
    n[4] = a->sig[1];
    n[5] = a->sig[2];
    re = e / 2;
  } else {
    n[2] = a->sig[0] << 63;
    n[3] = (a->sig[0] >> 1) | (a->sig[1] << 63);
    n[4] = (a->sig[1] >> 1) | (a->sig[2] << 63);
    n[5] = a->sig[2] >> 1;
    re = (e + 1) / 2;
  }
  real_number root;
  clearValue(&root);
  bool exact;
  isqrt384(n, root.sig, &exact);
  // The lost remainder is recorded in the last bit, so the conversion to the mode does not mistake
  // the cut root for an exact tie.
  if (!exact) root.sig[0] |= 1;
  setNormal(&root, false, re);
  real_normalize(&root);
  if (mode != VOIDmode)
    real_convert(r, mode, &root);
  else
    *r = root;
  return true;
}

// ---- Caches of digits and powers of ten.

namespace {

// Without a compiler state there is no cache, and the callers compute the value afresh each time.
compiler_real_band* realBand() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->reals : nullptr;
}

// Entry n belongs to 10^(2^n), so combining entries 0 to 25 reaches every decimal exponent below
// 2^26.
constexpr int kPowerEntries = 26;

// Quotient (0 .. 10, or more on a fault) of num by den, num keeping the
// remainder; both positive.
uint32_t real_digit_quotient(real_number* num, const real_number* den) {
  if (num->cl != rvc_normal || den->cl != rvc_normal) return 0;
  const int64_t expn = num->exponent, expd = den->exponent;
  // A smaller exponent means a smaller value, so the digit is 0 and num is left as it is.
  if (expn < expd) return 0;
  if (expn - expd > 8) return 1000;  // far beyond one digit
  uint32_t q = 0;
  bool msb = false;
  // Division by shift and subtract over just the integer bits. For 7 by 2 the exponents are 3 and
  // 2, so there are two rounds, which give q = binary 11 = 3.
  for (int64_t step = expn - expd;; --step) {
    if (msb || sigCompare(num->sig, den->sig) >= 0) {
      sigSub(num->sig, num->sig, den->sig, false);
      q |= 1;
    }
    if (step == 0) break;
    msb = (num->sig[kWords - 1] & kTopBit) != 0;
    q <<= 1;
    real_significand_shift_left(num->sig, num->sig, 1);
  }
  // The remainder has been shifted left into den's scale, so it takes den's exponent. In the
  // example of 7 by 2 this leaves 1.
  num->exponent = static_cast<int32_t>(expd);
  real_normalize(num);
  return q;
}

int floorLog2(int64_t v) {
  // The -1 for zero lets callers that add one start their loop at entry 0.
  if (v <= 0) return -1;
  return 63 - __builtin_clzll(static_cast<uint64_t>(v));
}

// (int)(e * 0.3010299956639812), in integers.
int64_t decimalExponentEstimate(int64_t e) {
  // The product is formed in 128 bits because e times the constant can exceed 64. The division
  // cuts towards zero, so 100 gives 30 and -100 gives -30.
  const __int128 p = static_cast<__int128>(e) * 3010299956639812LL;
  return static_cast<int64_t>(p / static_cast<__int128>(10000000000000000LL));
}

// Writes text into the buffer, cut to its size.
void putText(char* buffer, size_t size, const char* text) {
  // With no room at all not even the terminator is written. Otherwise the text ends with one, even
  // when it is cut.
  if (size == 0) return;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// The text of a zero, an infinity or a NaN; false for a normal value.
bool specialText(char* out, size_t outSize, const real_number* r) {
  switch (r->cl) {
    case rvc_zero: snprintf(out, outSize, "%s", r->sign ? "-0.0" : "0.0"); return true;
    case rvc_inf: snprintf(out, outSize, "%s", r->sign ? "-Inf" : "+Inf"); return true;
    case rvc_nan:
      snprintf(out, outSize, "%c%cNaN", r->sign ? '-' : '+', r->signalling ? 'S' : 'Q');
      return true;
    default: return false;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional sign and decimal digits; false when the value ran past
// the exponent limit (reading stops there; *negative tells the direction).
bool readExponent(const char** text, int64_t* value, bool* negative) {
  const char* s = *text;
  *negative = false;
  if (*s == '-') {
    *negative = true;
    ++s;
  } else if (*s == '+') {
    ++s;
  }
  int64_t v = 0;
  for (; isDecimalDigit(*s); ++s) {
    v = v * 10 + (*s - '0');
    // Checking after each digit also keeps v from overflowing, however long the digit string is.
    // On this exit *value is not set.
    if (v > kMaxExp) {
      *text = s;
      return false;
    }
  }
  *text = s;
  *value = *negative ? -v : v;
  return true;
}

// The decimal digits accumulated exactly: 10^57 < 2^190, so 57 digits and
// one more multiplication by ten stay within the significand.
constexpr int kExactDecimalDigits = 57;

}  // namespace

real_number real_digit(int32_t d) {
  real_number r;
  if (d < 0 || d > 9) {
    setZero(&r, false);
    report_internal_failure(__FILE__, __LINE__, "real_digit");
    return r;
  }
  compiler_real_band* band = realBand();
  // A cached entry of class zero counts as empty. Digit 0 is itself a zero, so it is simply built
  // again on each call.
  if (band && band->digits[d].cl != rvc_zero) return band->digits[d];
  real_value_from_integer(&r, VOIDmode, static_cast<uint64_t>(d), 0, true);
  if (band) band->digits[d] = r;
  return r;
}

real_number ten_to_ptwo(int32_t n) {
  real_number r;
  if (n < 0 || n >= kPowerEntries) {
    setZero(&r, false);
    report_internal_failure(__FILE__, __LINE__, "ten_to_ptwo");
    return r;
  }
  compiler_real_band* band = realBand();
  if (band && band->tenToPtwo[n].cl != rvc_zero) return band->tenToPtwo[n];
  // Squaring 10 up to four times gives at most 10^16, which fits 64 bits, while 10^32 does not.
  // Larger entries square the one before, filling the cache on the way down. They stay exact up to
  // 10^64, whose odd factor 5^64 needs 149 bits.
  if (n <= 4) {
    uint64_t v = 10;
    for (int i = 0; i < n; ++i) v *= v;
    real_value_from_integer(&r, VOIDmode, v, 0, true);
  } else {
    const real_number half = ten_to_ptwo(n - 1);
    real_multiply(&r, &half, &half);
  }
  if (band) band->tenToPtwo[n] = r;
  return r;
}

real_number ten_to_mptwo(int32_t n) {
  real_number r;
  if (n < 0 || n >= kPowerEntries) {
    setZero(&r, false);
    report_internal_failure(__FILE__, __LINE__, "ten_to_mptwo");
    return r;
  }
  compiler_real_band* band = realBand();
  if (band && band->tenToMptwo[n].cl != rvc_zero) return band->tenToMptwo[n];
  const real_number one = real_digit(1);
  const real_number p = ten_to_ptwo(n);
  // No negative power of ten has a finite binary form, so these entries are rounded. Code that
  // needs accuracy divides by the positive power instead.
  real_divide(&r, &one, &p);
  if (band) band->tenToMptwo[n] = r;
  return r;
}

// ---- Reading text.

int32_t real_value_from_string(real_number* r, const char* text) {
  const char* s = text;
  bool sign = false;
  if (*s == '-') {
    sign = true;
    ++s;
  } else if (*s == '+') {
    ++s;
  }
  // Only the prefix is compared, so text behind the name is ignored.
  if (std::strncmp(s, "QNaN", 4) == 0) {
    setCanonicalNan(r, sign, false);
    return 0;
  }
  if (std::strncmp(s, "SNaN", 4) == 0) {
    setCanonicalNan(r, sign, true);
    return 0;
  }
  if (std::strncmp(s, "Inf", 3) == 0) {
    setInf(r, sign);
    return 0;
  }
  // An exponent beyond the usable range: infinity (1) or zero (-1).
  const auto outOfRange = [&](bool negative) {
    if (negative)
      setZero(r, sign);
    else
      setInf(r, sign);
    return negative ? -1 : 1;
  };
  real_number v;
  setZero(&v, false);
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s += 2;
    while (*s == '0') ++s;
    int placed = 0;  // significand bits filled from the top
    int64_t m = 0;  // binary exponent, kept far inside int64 by the caps below
    const auto place = [&](int d) {
      if (placed < kBits) {
        // Hex digits fill the significand four bits at a time from the top. After 48 digits it is
        // full, and further nonzero digits only set the last bit.
        const int at = kBits - placed - 4;
        v.sig[at / 64] |= static_cast<uint64_t>(d) << (at % 64);
        placed += 4;
      } else if (d) {
        v.sig[0] |= 1;
      }
    };
    for (int d; (d = hexDigit(*s)) >= 0; ++s) {
      place(d);
      // Each integer digit moves the point four bits to the right. For 0x1.8 the digits 1 and 8
      // are placed and m is 4, so the value is 0.00011 in binary times 16, or 1.5.
      if (m < (int64_t{1} << 62)) m += 4;
    }
    if (*s == '.') {
      ++s;
      for (int d; (d = hexDigit(*s)) >= 0; ++s) {
        // Zeros right after the point hold no bits yet, so they only lower the exponent. In 0x0.08
        // the zero makes m -4 and the 8 becomes the top digit, giving 1/32.
        if (placed == 0 && d == 0) {
          if (m > -(int64_t{1} << 62)) m -= 4;
        } else {
          place(d);
        }
      }
    }
    // Nothing was placed, so all digits were zero. The sign is kept, and an exponent that follows
    // does not matter.
    if (placed == 0) {
      setZero(r, sign);
      return 0;
    }
    if (*s == 'p' || *s == 'P') {
      ++s;
      int64_t e = 0;
      bool negative;
      if (!readExponent(&s, &e, &negative)) return outOfRange(negative);
      m += e;
    }
    if (m > kMaxExp) return outOfRange(false);
    if (m < -kMaxExp) return outOfRange(true);
    setNormal(&v, sign, m);
    real_normalize(&v);
    *r = v;
    return 0;
  }

  // Decimal. Digits past the first 57 significant ones only scale the value
  // and mark it inexact: the exact part keeps every bit a target format can
  // see, and the reading takes time in proportion to the text alone.
  const real_number ten = ten_to_ptwo(0);
  int significant = 0;
  bool sticky = false;
  int64_t dexp = 0;  // kept within +-2^62 by the caps below
  const auto addDigit = [&](int d) {
    // Returns false for a digit that was not taken in, and the two loops below correct the
    // exponent according to that.
    if (significant >= kExactDecimalDigits) {
      sticky |= d != 0;
      return false;
    }
    real_multiply(&v, &v, &ten);
    if (d) {
      const real_number digit = real_digit(d);
      real_add(&v, &v, &digit, false);
    }
    if (significant || d) ++significant;
    return true;
  };
  while (*s == '0') ++s;
  // An integer digit left out of v still counts as a factor of ten.
  for (; isDecimalDigit(*s); ++s)
    if (!addDigit(*s - '0') && dexp < (int64_t{1} << 62)) ++dexp;
  if (*s == '.') {
    ++s;
    for (; isDecimalDigit(*s); ++s) {
      if (v.cl == rvc_zero && *s == '0') {
        if (dexp > -(int64_t{1} << 62)) --dexp;
        continue;
      }
      // A fraction digit that is taken in makes v ten times larger, so the exponent drops to
      // match: 12.5 becomes 125 with exponent -1. A digit left out changes nothing here.
      if (addDigit(*s - '0')) --dexp;
    }
  }
  if (v.cl == rvc_zero) {
    setZero(r, sign);
    return 0;
  }
  if (sticky) v.sig[0] |= 1;
  if (*s == 'e' || *s == 'E') {
    ++s;
    int64_t e = 0;
    bool negative;
    if (!readExponent(&s, &e, &negative)) return outOfRange(negative);
    dexp += e;
  }
  if (dexp > kMaxExp) return outOfRange(false);
  if (dexp < -kMaxExp) return outOfRange(true);
  if (dexp > 0) {
    // Writes the exponent in binary and multiplies the matching powers, so 10^13 is 10^8 * 10^4 *
    // 10^1.
    for (int i = 0; i < kPowerEntries; ++i)
      if ((dexp >> i) & 1) {
        const real_number p = ten_to_ptwo(i);
        real_multiply(&v, &v, &p);
      }
  } else if (dexp < 0) {
    // For negative exponents the positive powers are gathered first and divided once. The powers
    // up to 10^64 are exact, whereas each stored reciprocal would bring in a rounding of its own.
    real_number product = real_digit(1);
    const int64_t k = -dexp;
    for (int i = 0; i < kPowerEntries; ++i)
      if ((k >> i) & 1) {
        const real_number p = ten_to_ptwo(i);
        real_multiply(&product, &product, &p);
      }
    real_divide(&v, &v, &product);
  }
  v.sign = sign;
  *r = v;
  return 0;
}

int32_t real_value_from_string_for_mode(real_number* r, const char* text, machine_mode mode) {
  const int32_t result = real_value_from_string(r, text);
  // The return value was settled before this rounding, so a value that becomes infinite only in
  // the mode does not show in it.
  if (mode != VOIDmode) real_convert(r, mode, r);
  return result;
}

// ---- Decimal and hexadecimal text.

void real_to_decimal_for_mode(char* buffer, const real_number* value, size_t size, size_t digits,
                              bool crop, machine_mode mode) {
  const real_format_desc* f = nullptr;
  if (mode != VOIDmode) {
    f = formatOrFail(mode, "real_to_decimal_for_mode", __LINE__);
    if (!f) {
      putText(buffer, size, "");
      return;
    }
  }
  char out[128];
  if (specialText(out, sizeof out, value)) {
    putText(buffer, size, out);
    return;
  }
  if (digits == 0 || digits > kExactDecimalDigits) digits = kExactDecimalDigits;
  const int64_t e10 = decimalExponentEstimate(value->exponent);
  size_t k = 0;
  for (int64_t t = e10 < 0 ? -e10 : e10; t; t /= 10) ++k;
  // Besides the k exponent digits, the text needs a sign, one digit, the point, the e, the
  // exponent's sign and the terminator, which makes six. A buffer of 60 with a two-digit exponent
  // leaves room for 52 digits.
  if (size < k + 6) {
    putText(buffer, size, "");
    report_internal_failure(__FILE__, __LINE__, "real_to_decimal_for_mode");
    return;
  }
  const size_t bound = size - k - 6;
  if (digits > bound) digits = bound;
  if (digits == 0) digits = 1;

  real_number r = *value;
  // The digits are worked out for the magnitude, and the sign is put back when the text is
  // assembled.
  r.sign = 0;
  const real_number one = real_digit(1);
  const real_number ten = ten_to_ptwo(0);
  int64_t x = 0;
  real_number pten = one;
  int cmpOne = real_compare_values(&r, &one, 0);
  if (cmpOne > 0) {
    // Strip the powers of ten that divide the significand read as an
    // integer exactly; 10^64 already exceeds every such integer.
    real_number u = r;
    // Pretends that the significand is a large integer so that divisibility can be tested. For
    // 1000, the factors 100 and 10 divide out, leaving r = 1 and x = 3, and the digits then come
    // from exact numbers.
    u.exponent = kBits - 1;
    int m = floorLog2(static_cast<int64_t>(bound));
    if (m > 6) m = 6;
    for (; m >= 0; --m) {
      real_number t, whole;
      const real_number p = ten_to_ptwo(m);
      real_divide(&t, &u, &p);
      real_truncate_fraction(&whole, &t);
      if (t.cl == rvc_normal && real_compare_values(&whole, &t, 1) == 0) {
        u = t;
        x += int64_t{1} << m;
      }
    }
    u.exponent = static_cast<int32_t>(static_cast<int64_t>(u.exponent) + r.exponent - (kBits - 1));
    r = u;
    // An exponent above zero means at least 1. Otherwise the stripped value is treated like one
    // that started below 1.
    if (r.exponent > 0) {
      // The largest power of ten not above r, collected in pten.
      real_number w = r;
      for (m = floorLog2(decimalExponentEstimate(r.exponent)) + 1; m >= 0; --m) {
        const real_number p = ten_to_ptwo(m);
        if (real_compare_values(&w, &p, 0) >= 0) {
          real_divide(&w, &w, &p);
          real_multiply(&pten, &pten, &p);
          x += int64_t{1} << m;
        }
      }
    } else {
      cmpOne = -1;
    }
  }
  if (cmpOne < 0) {
    real_number v = r;
    for (;;) {
      if (v.sig[0] & 7) break;  // a multiplication would lose bits
      real_number t;
      real_multiply(&t, &v, &ten);
      if (t.exponent > 0) break;  // t >= 1
      v = t;
      --x;
    }
    r = v;
    // Scales a copy up towards 1 by powers of ten and collects the same factor in pten. The digits
    // are later taken from r itself, so rounding in the copy does not reach them.
    for (int m = floorLog2(decimalExponentEstimate(-static_cast<int64_t>(r.exponent))) + 1;
         m >= 0; --m) {
      const real_number small = ten_to_mptwo(m);
      if (real_compare_values(&v, &small, 0) <= 0) {
        const real_number p = ten_to_ptwo(m);
        real_multiply(&v, &v, &p);
        real_multiply(&pten, &pten, &p);
        x -= int64_t{1} << m;
      }
    }
    // Until here pten held the factor that lifts the value; its inverse is the power of ten to
    // divide by.
    real_divide(&pten, &one, &pten);
  }

  char dig[kExactDecimalDigits + 2];
  size_t n = 0;
  uint32_t d = real_digit_quotient(&r, &pten);
  // Here the power of ten was one step too high. For 0.25 pten is 1 and the first digit 0, so r
  // becomes 2.5, the digit 2 and x -1, which prints as 2.5e-1. A second zero in a row is a
  // failure.
  if (d == 0 && r.cl != rvc_zero) {
    real_multiply(&r, &r, &ten);
    d = real_digit_quotient(&r, &pten);
    --x;
    if (d == 0) {
      putText(buffer, size, "");
      report_internal_failure(__FILE__, __LINE__, "real_to_decimal_for_mode");
      return;
    }
  }
  // The power of ten was one step too low, so the quotient 10 is written as the digits 1 and 0 and
  // the exponent goes up.
  if (d == 10) {
    dig[n++] = '1';
    if (digits > 1) dig[n++] = '0';
    ++x;
  } else if (d > 10) {
    putText(buffer, size, "");
    report_internal_failure(__FILE__, __LINE__, "real_to_decimal_for_mode");
    return;
  } else {
    dig[n++] = static_cast<char>('0' + d);
  }
  while (n < digits) {
    real_multiply(&r, &r, &ten);
    d = real_digit_quotient(&r, &pten);
    dig[n++] = static_cast<char>('0' + (d > 9 ? 9 : d));
  }
  // One more digit decides the rounding.
  real_multiply(&r, &r, &ten);
  d = real_digit_quotient(&r, &pten);
  bool up;
  if (f && f->roundTowardsZero) {
    if (r.cl != rvc_zero) ++d;
    up = d > 0;
  } else {
    // Exactly 5 with nothing left is a tie and goes up only after an odd digit, so 2.5 cut to one
    // digit becomes 2 and 3.5 becomes 4.
    if (d == 5) {
      if (r.cl != rvc_zero)
        ++d;
      else if ((dig[n - 1] - '0') & 1)
        ++d;
    }
    up = d > 5;
  }
  if (up) {
    size_t i = n;
    while (i > 0 && dig[i - 1] == '9') dig[--i] = '0';
    if (i > 0) {
      ++dig[i - 1];
    } else {
      dig[0] = '1';  // all nines: the rest are zeros now
      ++x;
    }
  }
  size_t last = n;
  if (crop)
    while (last > 2 && dig[last - 1] == '0') --last;
  size_t o = 0;
  if (value->sign) out[o++] = '-';
  out[o++] = dig[0];
  out[o++] = '.';
  for (size_t i = 1; i < last; ++i) out[o++] = dig[i];
  snprintf(out + o, sizeof out - o, "e%+lld", static_cast<long long>(x));
  putText(buffer, size, out);

  if (f) {
    // The text must read back as the value in the mode.
    real_number back, want;
    // The check reads the full local text, since the caller's buffer may hold a shortened copy.
    real_value_from_string(&back, out);
    real_convert(&back, mode, &back);
    real_convert(&want, mode, value);
    if (!real_identical(&back, &want))
      report_internal_failure(__FILE__, __LINE__, "real_to_decimal_for_mode");
  }
}

void real_value_to_decimal(char* buffer, const real_number* value, size_t size, size_t digits,
                           bool crop) {
  // Without a mode the digits are rounded to nearest and no reading back takes place.
  real_to_decimal_for_mode(buffer, value, size, digits, crop, VOIDmode);
}

void real_to_hexadecimal(char* buffer, const real_number* value, size_t size, size_t digits,
                         bool crop) {
  char out[128];
  if (value->cl == rvc_inf || value->cl == rvc_nan) {
    specialText(out, sizeof out, value);
    putText(buffer, size, out);
    return;
  }
  const int32_t e = value->cl == rvc_zero ? 0 : value->exponent;
  char expText[24];
  snprintf(expText, sizeof expText, "p%+d", e);
  // What is left after the exponent text, a sign, the four characters of 0x0. and the terminator.
  // A buffer of 30 with p+1 and no sign leaves 22 digits.
  const int64_t room = static_cast<int64_t>(size) - static_cast<int64_t>(std::strlen(expText)) -
                       (value->sign ? 1 : 0) - 4 - 1;
  if (room < 0) {
    putText(buffer, size, "");
    report_internal_failure(__FILE__, __LINE__, "real_to_hexadecimal");
    return;
  }
  constexpr size_t kAll = kBits / 4;
  if (digits == 0 || digits > kAll) digits = kAll;
  if (static_cast<int64_t>(digits) > room) digits = static_cast<size_t>(room);
  size_t o = 0;
  if (value->sign) out[o++] = '-';
  std::memcpy(out + o, "0x0.", 4);
  o += 4;
  const size_t first = o;
  for (size_t i = 0; i < digits; ++i) {
    const int at = kBits - 4 * static_cast<int>(i) - 4;
    // Takes four bits at a time from the top, so 1.5, stored as 0.11 in binary times 2, starts
    // with c and crops to 0x0.cp+1.
    const unsigned nibble = (value->sig[at / 64] >> (at % 64)) & 0xF;
    out[o++] = "0123456789abcdef"[nibble];
  }
  if (crop)
    while (o > first + 1 && out[o - 1] == '0') --o;
  snprintf(out + o, sizeof out - o, "%s", expText);
  putText(buffer, size, out);
}

// ---- Target encodings.

void encode_ieee_single(const real_format_desc*, int64_t* words, const real_number* r) {
  uint32_t image = static_cast<uint32_t>(r->sign) << 31;
  // The shift leaves the top 24 bits, and the mask removes the leading one, which the format does
  // not store.
  const uint32_t fraction = static_cast<uint32_t>(r->sig[2] >> 40) & 0x7FFFFFu;
  switch (r->cl) {
    case rvc_zero: break;
    case rvc_inf: image |= 0xFFu << 23; break;
    case rvc_nan: {
      uint32_t frac = r->canonical ? 0 : fraction;
      // Bit 22 set marks a quiet NaN and clear a signalling one. If that leaves an empty fraction,
      // another bit must be set, because an all-zero fraction would read as infinity.
      if (r->signalling)
        frac &= ~(uint32_t{1} << 22);
      else
        frac |= uint32_t{1} << 22;
      if (frac == 0) frac = uint32_t{1} << 21;
      image |= (0xFFu << 23) | frac;
      break;
    }
    default:
      // A set top bit means a normal number. The bias is 126 instead of 127 because exponents here
      // are one higher: 1.0 has exponent 1 and encodes as 127. A denormal is already aligned to
      // emin by round_for_format and takes exponent field 0.
      if (r->sig[2] & kTopBit)
        image |= (static_cast<uint32_t>(r->exponent + 126) & 0xFFu) << 23 | fraction;
      else
        image |= fraction;  // a denormal
      break;
  }
  words[0] = image;
}

void decode_ieee_single(const real_format_desc*, real_number* r, const int64_t* words) {
  const uint32_t image = static_cast<uint32_t>(words[0]);
  const bool sign = image >> 31;
  const uint32_t e = (image >> 23) & 0xFFu;
  const uint64_t frac = image & 0x7FFFFFu;
  clearValue(r);
  if (e == 0) {
    if (frac == 0) {
      setZero(r, sign);
      return;
    }
    // A denormal has no implied leading one. It starts at the lowest exponent with its top bit
    // clear, and normalizing then finds the real exponent.
    setNormal(r, sign, -125);
    r->sig[2] = frac << 40;
    real_normalize(r);
  } else if (e == 0xFF) {
    if (frac == 0) {
      setInf(r, sign);
      return;
    }
    r->cl = rvc_nan;
    r->sign = sign;
    r->signalling = !(frac & (uint64_t{1} << 22));
    // The payload is kept and canonical stays 0, so encoding this NaN again gives the same
    // fraction.
    r->sig[2] = frac << 40;
  } else {
    setNormal(r, sign, static_cast<int64_t>(e) - 126);
    // Puts back the leading one that the format leaves out, so the value is already normalized.
    r->sig[2] = (frac | (uint64_t{1} << 23)) << 40;
  }
}

void encode_ieee_double(const real_format_desc*, int64_t* words, const real_number* r) {
  uint64_t image = static_cast<uint64_t>(r->sign) << 63;
  constexpr uint64_t kFracMask = (uint64_t{1} << 52) - 1;
  // The same layout as for single with other widths: the top 53 bits, less the leading one.
  const uint64_t fraction = (r->sig[2] >> 11) & kFracMask;
  switch (r->cl) {
    case rvc_zero: break;
    case rvc_inf: image |= uint64_t{0x7FF} << 52; break;
    case rvc_nan: {
      uint64_t frac = r->canonical ? 0 : fraction;
      if (r->signalling)
        frac &= ~(uint64_t{1} << 51);
      else
        frac |= uint64_t{1} << 51;
      if (frac == 0) frac = uint64_t{1} << 50;
      image |= (uint64_t{0x7FF} << 52) | frac;
      break;
    }
    default:
      if (r->sig[2] & kTopBit)
        image |= (static_cast<uint64_t>(r->exponent + 1022) & 0x7FFu) << 52 | fraction;
      else
        image |= fraction;
      break;
  }
  // The low half goes first, each half in a word of its own without sign extension. For 1.0 the
  // words are 0 and 0x3FF00000.
  words[0] = static_cast<int64_t>(image & 0xFFFFFFFFu);
  words[1] = static_cast<int64_t>(image >> 32);
}

void decode_ieee_double(const real_format_desc*, real_number* r, const int64_t* words) {
  // The masks discard anything above 32 bits, so halves stored sign-extended are read correctly as
  // well.
  const uint64_t image = (static_cast<uint64_t>(words[1]) & 0xFFFFFFFFu) << 32 |
                         (static_cast<uint64_t>(words[0]) & 0xFFFFFFFFu);
  const bool sign = image >> 63;
  const uint64_t e = (image >> 52) & 0x7FFu;
  const uint64_t frac = image & ((uint64_t{1} << 52) - 1);
  clearValue(r);
  if (e == 0) {
    if (frac == 0) {
      setZero(r, sign);
      return;
    }
    // The same treatment as in the single decoder, with the double format's lowest exponent.
    setNormal(r, sign, -1021);
    r->sig[2] = frac << 11;
    real_normalize(r);
  } else if (e == 0x7FF) {
    if (frac == 0) {
      setInf(r, sign);
      return;
    }
    r->cl = rvc_nan;
    r->sign = sign;
    r->signalling = !(frac & (uint64_t{1} << 51));
    r->sig[2] = frac << 11;
  } else {
    setNormal(r, sign, static_cast<int64_t>(e) - 1022);
    r->sig[2] = (frac | (uint64_t{1} << 52)) << 11;
  }
}

int64_t real_to_target(int64_t* words, const real_number* value, machine_mode mode) {
  const real_format_desc* f = formatOrFail(mode, "real_to_target", __LINE__);
  // Two entries, because the double encoder writes both. A caller that passes its own array for a
  // double needs the same room.
  int64_t scratch[2] = {0, 0};
  int64_t* out = words ? words : scratch;
  if (!f) {
    out[0] = 0;
    return 0;
  }
  real_number t = *value;
  // Rounded but deliberately not normalized, since the encoder tells a denormal by its clear top
  // bit.
  round_for_format(f, &t);
  f->encode(f, out, &t);
  // For a double this is only the low half; the high half is found in words[1] alone.
  return out[0];
}

void real_from_target(real_number* r, const int64_t* words, machine_mode mode) {
  const real_format_desc* f = formatOrFail(mode, "real_from_target", __LINE__);
  if (!f) {
    setZero(r, false);
    return;
  }
  // No rounding is needed on the way in, as 192 bits hold either format exactly.
  f->decode(f, r, words);
}
