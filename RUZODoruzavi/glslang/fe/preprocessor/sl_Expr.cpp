// The preprocessor's arithmetic: classification and values of numeric
// tokens, two's-complement numbers of up to 128 bits at the reader's
// precision, and the operator-precedence evaluator of #if and #elif.
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "pp_internal.h"

namespace {

using u128 = unsigned __int128;
using s128 = __int128;

// Operators are numbered by their token kind, which also indexes kOpTable. The two unary signs
// have no kind of their own, so they take the two rows after <=, and glslpp_parse_expr substitutes
// them when a sign stands where a value is expected.
constexpr uint32_t kUplus = 28, kUminus = 29, kOpCount = 30;

// ---- Numbers.

size_t precisionOf(const glslpp_reader* r) {
  // A precision of 0 selects 64 bits, and anything above 128 is cut to 128, the widest value a
  // high and low pair can hold. Callers may therefore shift by p - 1 without a further check.
  const size_t p = r->opts.precision;
  return p == 0 ? 64 : p > 128 ? 128 : p;
}

// Values are kept as raw bit patterns trimmed to the precision. The sign is only an interpretation
// of bit p - 1, so at 64 bits -1 has high 0 and low all ones.
u128 valueOf(const glslpp_num& n) { return (u128(n.high) << 64) | n.low; }

glslpp_num make(u128 v, bool isUnsigned, bool overflow = false) {
  return {uint64_t(v >> 64), uint64_t(v), isUnsigned, overflow};
}

// The full width is a separate case because shifting a 128-bit value by 128 is undefined.
u128 maskOf(size_t p) { return p >= 128 ? ~u128(0) : (u128(1) << p) - 1; }

u128 trimValue(u128 v, size_t p) { return v & maskOf(p); }

// An unsigned number is never negative, whatever its top bit holds.
bool negativeValue(u128 v, bool isUnsigned, size_t p) {
  return !isUnsigned && ((v >> (p - 1)) & 1);
}

bool isZero(const glslpp_num& n) { return !n.high && !n.low; }
bool isNegative(const glslpp_num& n, size_t p) { return negativeValue(valueOf(n), n.isUnsigned, p); }

// Inverting and adding one gives the negative modulo 2^p. The most negative signed number is its
// own negation, and that is the one overflow: at 8 bits 0x80 gives 0x80 again. Zero also maps to
// itself, hence the v != 0 test.
glslpp_num negate(glslpp_num n, size_t p) {
  const u128 v = valueOf(n);
  const u128 result = trimValue(~v + 1, p);
  return make(result, n.isUnsigned, !n.isUnsigned && result == v && v != 0);
}

glslpp_num rshift(glslpp_num n, size_t p, u128 count);

glslpp_num lshift(glslpp_num n, size_t p, u128 count) {
  const u128 v = valueOf(n);
  // Every bit leaves the number, so the result is 0, an overflow for a signed nonzero value.
  // Returning here also keeps the shift below under 128, where it is defined.
  if (count >= p) return make(0, n.isUnsigned, !n.isUnsigned && v != 0);
  const u128 result = trimValue(v << unsigned(count), p);
  bool overflow = false;
  if (!n.isUnsigned) {
    // Signed overflow is found by shifting back arithmetically and comparing. At 8 bits 0x40 << 1
    // is 0x80, which comes back as 0xC0 and differs, so it overflows; 0xC0 << 1 is also 0x80 but
    // comes back intact.
    const glslpp_num back = rshift(make(result, false), p, count);
    overflow = valueOf(back) != v;
  }
  return make(result, n.isUnsigned, overflow);
}

glslpp_num rshift(glslpp_num n, size_t p, u128 count) {
  const u128 v = valueOf(n);
  const bool negative = negativeValue(v, n.isUnsigned, p);
  // Shifting out the whole width leaves only copies of the sign: all ones (-1) for a negative
  // number, otherwise 0.
  if (count >= p) return make(trimValue(negative ? ~u128(0) : 0, p), n.isUnsigned);
  u128 result;
  // The sign lies at bit p - 1, not at bit 127, so the bits above the precision are set first.
  // Otherwise the signed 128-bit shift would bring in zeros. The trim at the end removes them
  // again.
  if (negative)
    result = u128(s128(v | ~maskOf(p)) >> unsigned(count));
  else
    result = v >> unsigned(count);
  return make(trimValue(result, p), n.isUnsigned);
}

// A shift by the right operand: a negative count shifts the other way.
glslpp_num shift(glslpp_num lhs, glslpp_num rhs, size_t p, bool left) {
  if (!rhs.isUnsigned && isNegative(rhs, p)) {
    rhs = negate(rhs, p);
    left = !left;
  }
  // A count with anything in its high half is replaced by the largest one. Both shift functions
  // treat a count of p or more alike, so the exact size doesn't matter.
  const u128 count = rhs.high ? ~u128(0) : u128(rhs.low);
  return left ? lshift(lhs, p, count) : rshift(lhs, p, count);
}

bool greaterEqual(const glslpp_num& a, const glslpp_num& b, size_t p) {
  if (!a.isUnsigned && !b.isUnsigned) {
    const bool na = isNegative(a, p), nb = isNegative(b, p);
    // With different signs, a >= b holds exactly when b is the negative one. With equal signs the
    // two's-complement patterns already sort in numeric order, so the plain comparison below
    // serves both signed and unsigned numbers.
    if (na != nb) return nb;
  }
  return valueOf(a) >= valueOf(b);
}

// Signed operands are reduced to magnitudes, multiplied as unsigned, and the sign is put back at
// the end. One unsigned operand makes the whole product unsigned, and it then wraps without an
// overflow mark.
glslpp_num multiply(glslpp_num lhs, glslpp_num rhs, size_t p) {
  const bool unsignedp = lhs.isUnsigned || rhs.isUnsigned;
  bool negated = false;
  if (!unsignedp) {
    if (isNegative(lhs, p)) {
      lhs = negate(lhs, p);
      negated = !negated;
    }
    if (isNegative(rhs, p)) {
      rhs = negate(rhs, p);
      negated = !negated;
    }
  }
  u128 product;
  bool overflow = __builtin_mul_overflow(valueOf(lhs), valueOf(rhs), &product);
  const u128 trimmed = trimValue(product, p);
  // The product is too large if it passed 128 bits or lost bits in the trim to p.
  overflow = overflow || trimmed != product;
  glslpp_num result = make(trimmed, unsignedp);
  if (negated) result = negate(result, p);
  if (unsignedp) {
    result.overflow = false;
  } else {
    // A magnitude may fit p bits and still spill into the sign bit, so the sign is compared with
    // the expected one. At 8 bits 64 * 2 gives 0x80, negative where a positive result was due.
    // Zero is exempt because -5 * 0 has no sign.
    result.overflow = overflow || (!isZero(result) && isNegative(result, p) != negated);
  }
  return result;
}

// Division works on magnitudes, which makes the quotient truncate toward zero and gives the
// remainder the sign of the dividend: -7 / 2 is -3 and -7 % 2 is -1.
glslpp_num divide(glslpp_reader* r, glslpp_num lhs, glslpp_num rhs, size_t p, bool modulo) {
  const bool unsignedp = lhs.isUnsigned || rhs.isUnsigned;
  bool negateQuotient = false, lhsNegative = false;
  if (!unsignedp) {
    if (isNegative(lhs, p)) {
      lhs = negate(lhs, p);
      negateQuotient = lhsNegative = true;
    }
    if (isNegative(rhs, p)) {
      rhs = negate(rhs, p);
      negateQuotient = !negateQuotient;
    }
  }
  lhs.isUnsigned = rhs.isUnsigned = unsignedp;
  const u128 divisor = valueOf(rhs);
  if (!divisor) {
    // An operand that short-circuiting has ruled out may divide by zero without a message, as in 0
    // && 1 / 0. A number is returned either way, so the parse goes on.
    if (!r->state.skipEval) glslpp_report_error_at(r, kPpError, "division by zero in #if");
    lhs.overflow = false;
    return lhs;
  }
  const u128 dividend = valueOf(lhs);
  if (!modulo) {
    glslpp_num result = make(trimValue(dividend / divisor, p), unsignedp);
    if (negateQuotient) result = negate(result, p);
    // The signed quotient overflows only for the most negative number over -1. At 8 bits that is
    // 0x80 / 1 = 0x80 with no negation due, yet the result reads as negative.
    result.overflow =
        !unsignedp && !isZero(result) && isNegative(result, p) != negateQuotient;
    return result;
  }
  glslpp_num result = make(trimValue(dividend % divisor, p), unsignedp);
  if (lhsNegative) result = negate(result, p);
  result.overflow = false;
  return result;
}

}  // namespace

// Fills the bits above the precision with the sign, turning the evaluator's trimmed form into a
// full 128-bit signed number. At precision 32, 0xFFFFFFFF becomes all ones in both halves.
// Unsigned and nonnegative numbers come back as they were.
glslpp_num glslpp_sign_extend_number(glslpp_num n, size_t precision) {
  if (precision == 0 || precision >= 128 || n.isUnsigned) return n;
  const u128 v = valueOf(n);
  if (!((v >> (precision - 1)) & 1)) return n;
  return make(v | ~maskOf(precision), n.isUnsigned, n.overflow);
}

// Applies a prefix operator to an operand that is already trimmed to the precision, and returns
// one that is trimmed too. Any op outside the listed cases is taken as !, so the caller must pass
// only prefix operators.
glslpp_num glslpp_num_unary(glslpp_reader* r, glslpp_num n, int op) {
  const size_t p = precisionOf(r);
  switch (op) {
    case kUplus:
      if (r->opts.warnTraditional && !r->state.skipEval)
        glslpp_report_error_at(r, kPpWarning, "traditional C rejects the unary plus operator");
      // The mark belongs to the operand, not to this operator. Left set, it would make reduce
      // report an overflow that the plus didn't cause.
      n.overflow = false;
      return n;
    case kUminus: return negate(n, p);
    // Inverting also sets the bits above the precision, so the result must be trimmed.
    case kTokCompl: return make(trimValue(~valueOf(n), p), n.isUnsigned);
    default: return make(isZero(n) ? 1 : 0, false);  // !
  }
}

// Computes one binary operator; && and || and ^^ are handled in reduce instead. Arithmetic and
// bitwise results are unsigned if either operand is, while shifts keep the type of the left
// operand and comparisons give a signed 0 or 1.
glslpp_num glslpp_num_binary(glslpp_reader* r, glslpp_num lhs, glslpp_num rhs, int op) {
  const size_t p = precisionOf(r);
  const bool unsignedp = lhs.isUnsigned || rhs.isUnsigned;
  switch (op) {
    case kTokLshift: return shift(lhs, rhs, p, true);
    case kTokRshift: return shift(lhs, rhs, p, false);
    case kTokMinus:
    case kTokPlus: {
      // Subtraction adds the negated right operand. At 64 bits 3 - 5 adds 3 and 2^64 - 5, and the
      // sum 2^64 - 2 reads as -2.
      if (op == kTokMinus) rhs = negate(rhs, p);
      const u128 sum = trimValue(valueOf(lhs) + valueOf(rhs), p);
      glslpp_num result = make(sum, unsignedp);
      // An addition overflows when both operands share a sign and the sum doesn't. At 8 bits 100 +
      // 100 gives 200, which reads as -56.
      if (!unsignedp)
        result.overflow = isNegative(lhs, p) == isNegative(rhs, p) &&
                          isNegative(result, p) != isNegative(lhs, p);
      return result;
    }
    case kTokComma:
      if (r->opts.pedantic && (!r->opts.c99 || !r->state.skipEval))
        glslpp_report_error_at(r, kPpPedwarn, "comma operator in operand of #if");
      rhs.overflow = false;
      return rhs;
    case kTokGreater:
    case kTokLess:
    case kTokGreaterEq:
    case kTokLessEq: {
      glslpp_num a = lhs, b = rhs;
      // A single unsigned operand makes the comparison unsigned, so -1 > 0u is true. All four
      // operators are then derived from "greater or equal" and "equal".
      a.isUnsigned = b.isUnsigned = unsignedp;
      const bool ge = greaterEqual(a, b, p);
      const bool eq = valueOf(a) == valueOf(b);
      bool result = false;
      if (op == kTokGreaterEq) result = ge;
      else if (op == kTokLess) result = !ge;
      else if (op == kTokGreater) result = ge && !eq;
      else result = !ge || eq;
      return make(result, false);
    }
    case kTokEqEq: return make(valueOf(lhs) == valueOf(rhs), false);
    case kTokNotEq: return make(valueOf(lhs) != valueOf(rhs), false);
    // Both operands are within the precision, so and, or and exclusive or can't set a bit above it
    // and need no trim.
    case kTokAnd: return make(valueOf(lhs) & valueOf(rhs), unsignedp);
    case kTokOr: return make(valueOf(lhs) | valueOf(rhs), unsignedp);
    case kTokXor: return make(valueOf(lhs) ^ valueOf(rhs), unsignedp);
    case kTokMult: return multiply(lhs, rhs, p);
    case kTokDiv: return divide(r, lhs, rhs, p, false);
    case kTokMod: return divide(r, lhs, rhs, p, true);
    default: return make(0, false);
  }
}

// ---- Classification.

namespace {

bool isDigitChar(uint8_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(uint8_t c) {
  return isDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that isHexDigit accepts; others would give a meaningless number. The test
// against 'a' tells the cases apart because capitals come earlier in ASCII.
uint32_t hexValue(uint8_t c) {
  return isDigitChar(c) ? uint32_t(c - '0') : c >= 'a' ? uint32_t(c - 'a' + 10) : uint32_t(c - 'A' + 10);
}

// Returns the width, unsigned and imaginary bits of an integer suffix, or 0 for an invalid one. An
// empty suffix is valid and yields kNumSmall, so the width values must stay nonzero. The letters
// are read from right to left.
uint32_t interpretIntSuffix(const uint8_t* s, size_t len) {
  uint32_t u = 0, l = 0, i = 0;
  while (len--) {
    switch (s[len]) {
      case 'u': case 'U': ++u; break;
      case 'i': case 'I': case 'j': case 'J': ++i; break;
      case 'l': case 'L':
        ++l;
        // The second l must stand directly left of the first and have the same case: "ll" and "LL"
        // pass, "lL" and "lul" don't. The index len + 1 is in range because one l has already been
        // read.
        if (l == 2 && s[len + 1] != s[len]) return 0;
        break;
      default: return 0;
    }
  }
  if (l > 2 || u > 1 || i > 1) return 0;
  return (i ? kNumImaginary : 0) | (u ? kNumUnsigned : 0) |
         (l == 0 ? kNumSmall : l == 1 ? kNumMedium : kNumLarge);
}

}  // namespace

// Counts the suffix letters from right to left, then checks which combination they form. It
// returns 0 for an invalid suffix, and kNumMedium for an empty one. Because of the direction, a d
// already counted lies to the right of the current letter, so "df" is accepted and "fd" refused.
uint32_t glslpp_interpret_float_suffix(const uint8_t* s, size_t len) {
  uint32_t d = 0, f = 0, h = 0, i = 0, k = 0, l = 0, q = 0, rr = 0, u = 0, w = 0;
  while (len--) {
    switch (s[len]) {
      case 'd': case 'D': ++d; break;
      case 'f': case 'F':
        if (d) return 0;
        ++f;
        break;
      case 'h': case 'H': ++h; break;
      case 'i': case 'I': case 'j': case 'J': ++i; break;
      case 'k': case 'K': ++k; break;
      case 'l': case 'L':
        if (d) return 0;
        ++l;
        if (l == 2 && s[len + 1] != s[len]) return 0;
        // The double suffix of GLSL: an f right of the l.
        if (l == 1 && f == 1) d = 1;
        break;
      case 'q': case 'Q':
        if (d) return 0;
        ++q;
        break;
      case 'r': case 'R': ++rr; break;
      case 'u': case 'U': ++u; break;
      case 'w': case 'W':
        if (d) return 0;
        ++w;
        break;
      default: return 0;
    }
  }
  if (rr + k > 1 || h > 1 || l > 2 || u > 1) return 0;
  // Fixed-point suffixes, with r for kNumFract and k for kNumAccum. Only these allow u and h, and
  // they exclude the letters of the other floating types.
  if (rr == 1 || k == 1) {
    if (i || d || q || w || f) return 0;
    const uint32_t width = h ? kNumSmall : l == 2 ? kNumLarge : l == 1 ? kNumMedium : 0;
    return (rr ? kNumFract : kNumAccum) | (u ? kNumUnsigned : 0) | width;
  }
  if (d == 1 && f == 1 && l == 1) return kNumDfloat;
  // Outside the fixed-point and double suffixes at most one width letter may appear, so "fl" and
  // "lq" are refused.
  if (f + l + q + w > 1 || i > 1) return 0;
  if (h || u) return 0;
  if (d) {
    // A decimal suffix has exactly two letters: df is small, dd medium and dl large. A lone d adds
    // up to 1 and is refused.
    if (d + f + l != 2 || i) return 0;
    return kNumDfloat | (f ? kNumSmall : l ? kNumLarge : kNumMedium);
  }
  return (i ? kNumImaginary : 0) |
         (f ? kNumSmall : l ? kNumLarge : w ? kNumW : q ? kNumQ : kNumMedium);
}

// Scans a number token in order: prefix, digits with point or exponent, then suffix. The result
// combines category, width, radix and modifiers, or is kNumInvalid after an error has been
// reported. It computes no value; glslpp_interpret_integer does that for integers.
uint32_t glslpp_classify_number(glslpp_reader* r, const glslpp_token* token) {
  const auto* str = reinterpret_cast<const uint8_t*>(token->val.str.text);
  const size_t length = token->val.str.length;
  // The most common case, a single digit, needs no scan. It also means a plain 0 is classed as
  // decimal rather than octal.
  if (length == 1) return kNumInteger | kNumSmall | kNumDecimal;
  const uint8_t* const limit = str + length;
  enum { kNotFloat, kAfterPoint, kAfterExponent } floatFlag = kNotFloat;
  uint32_t radix = 10, maxDigit = 0, result = 0;
  // A leading 0 means octal until more is known. The x or b counts as a prefix only if a fitting
  // character follows; in a bare "0x" the x stays behind and is later rejected as a suffix.
  if (str < limit && *str == '0') {
    radix = 8;
    ++str;
    if (limit - str >= 2 && (*str == 'x' || *str == 'X') && (str[1] == '.' || isHexDigit(str[1]))) {
      radix = 16;
      ++str;
    } else if (limit - str >= 2 && (*str == 'b' || *str == 'B') && (str[1] == '0' || str[1] == '1')) {
      radix = 2;
      ++str;
    }
  }
  while (str < limit) {
    const uint8_t c = *str++;
    if (isDigitChar(c) || (radix == 16 && isHexDigit(c))) {
      const uint32_t v = hexValue(c);
      // Digits too large for the radix are accepted here and judged after the loop, since a later
      // point or exponent may still turn "09" into the decimal "09.5".
      if (v > maxDigit) maxDigit = v;
    } else if (c == '.') {
      if (floatFlag != kNotFloat) {
        glslpp_report_error_at(r, kPpError, "too many decimal points in number");
        return kNumInvalid;
      }
      floatFlag = kAfterPoint;
    } else if ((radix <= 10 && (c == 'e' || c == 'E')) || (radix == 16 && (c == 'p' || c == 'P'))) {
      floatFlag = kAfterExponent;
      break;
    } else {
      // The character belongs to the suffix, so it is given back. After an exponent letter, by
      // contrast, str stays just past that letter.
      --str;
      break;
    }
  }
  // Fixed-point constants such as 3k may lack a point and an exponent, so the floating suffixes
  // are tried before the integer ones. Any other match is dropped, and the digits go through the
  // usual checks.
  if (radix != 16 && floatFlag == kNotFloat) {
    result = glslpp_interpret_float_suffix(str, size_t(limit - str));
    if (result & (kNumFract | kNumAccum)) {
      result |= kNumFloating;
      if (radix == 8) radix = 10;
      if (r->opts.pedantic)
        glslpp_report_error_at(r, kPpPedwarn, "fixed-point constants are a compiler extension");
      goto syntaxOk;
    }
    result = 0;
  }
  // Floating constants have no octal form, so "017.5" is decimal. This must come before the digit
  // check, or "09.5" would be refused for its 9.
  if (floatFlag != kNotFloat && radix == 8) radix = 10;
  // Only octal and binary numbers can get here: a decimal digit is at most 9 and a hexadecimal one
  // at most 15. For "089" the largest digit, 9, is the one named.
  if (maxDigit >= radix) {
    if (radix == 2)
      glslpp_report_error_at(r, kPpError, "invalid digit \"%c\" in binary constant", '0' + maxDigit);
    else
      glslpp_report_error_at(r, kPpError, "invalid digit \"%c\" in octal constant", '0' + maxDigit);
    return kNumInvalid;
  }
  if (floatFlag != kNotFloat) {
    if (radix == 2) {
      glslpp_report_error_at(r, kPpError, "invalid prefix \"0b\" for floating constant");
      return kNumInvalid;
    }
    if (radix == 16 && r->opts.pedantic && !r->opts.c99)
      glslpp_report_error_at(r, kPpPedwarn, "use of C99 hexadecimal floating constant");
    if (floatFlag == kAfterExponent) {
      // The exponent is an optional sign and at least one digit. Once its digits are consumed, str
      // stands at the suffix.
      if (str < limit && (*str == '+' || *str == '-')) ++str;
      if (str >= limit || !isDigitChar(*str)) {
        glslpp_report_error_at(r, kPpError, "exponent has no digits");
        return kNumInvalid;
      }
      do ++str;
      while (str < limit && isDigitChar(*str));
    } else if (radix == 16) {
      // A hexadecimal number with a point needs a p exponent, because a trailing f would otherwise
      // be read as a digit and not as a suffix.
      glslpp_report_error_at(r, kPpError, "hexadecimal floating constants require an exponent");
      return kNumInvalid;
    }
    const int suffixLength = static_cast<int>(limit - str);
    result = glslpp_interpret_float_suffix(str, size_t(limit - str));
    if (result == 0) {
      glslpp_report_error_at(r, kPpError, "invalid suffix \"%.*s\" on floating constant",
                             suffixLength, reinterpret_cast<const char*>(str));
      return kNumInvalid;
    }
    if (limit != str && r->opts.warnTraditional && !glslpp_in_system_macro(r))
      glslpp_report_error_at(r, kPpWarning, "traditional C rejects the \"%.*s\" suffix",
                             suffixLength, reinterpret_cast<const char*>(str));
    if ((result & kNumDfloat) && radix != 10) {
      glslpp_report_error_at(r, kPpError, "invalid suffix \"%.*s\" with hexadecimal floating constant",
                             suffixLength, reinterpret_cast<const char*>(str));
      return kNumInvalid;
    }
    if ((result & (kNumFract | kNumAccum)) && r->opts.pedantic)
      glslpp_report_error_at(r, kPpPedwarn, "fixed-point constants are a compiler extension");
    if ((result & kNumDfloat) && r->opts.pedantic)
      glslpp_report_error_at(r, kPpPedwarn, "decimal float constants are a compiler extension");
    result |= kNumFloating;
  } else {
    const int suffixLength = static_cast<int>(limit - str);
    result = interpretIntSuffix(str, size_t(limit - str));
    if (result == 0) {
      glslpp_report_error_at(r, kPpError, "invalid suffix \"%.*s\" on integer constant",
                             suffixLength, reinterpret_cast<const char*>(str));
      return kNumInvalid;
    }
    if (r->opts.warnTraditional && !glslpp_in_system_macro(r)) {
      const bool large = (result & kNumWidth) == kNumLarge;
      // These checks only report. The number keeps its class and can still be evaluated.
      if ((result & (kNumUnsigned | kNumImaginary)) || (large && r->opts.warnLongLong))
        glslpp_report_error_at(r, kPpWarning, "traditional C rejects the \"%.*s\" suffix",
                               suffixLength, reinterpret_cast<const char*>(str));
    }
    if ((result & kNumWidth) == kNumLarge && !r->opts.c99 && r->opts.warnLongLong)
      glslpp_report_error_at(r, kPpPedwarn, "use of C99 long long integer constant");
    result |= kNumInteger;
  }
syntaxOk:
  if ((result & kNumImaginary) && r->opts.pedantic)
    glslpp_report_error_at(r, kPpPedwarn, "imaginary constants are a compiler extension");
  if (radix == 2 && r->opts.pedantic)
    glslpp_report_error_at(r, kPpPedwarn, "binary constants are a compiler extension");
  result |= radix == 10 ? kNumDecimal : radix == 16 ? kNumHex : radix == 2 ? kNumBinary : kNumOctal;
  return result;
}

// Computes the value of a token that glslpp_classify_number has accepted as an integer, with type
// being its result. The radix bits say how much prefix to skip, and reading stops at the first
// character that isn't a digit, which is where the suffix starts.
glslpp_num glslpp_interpret_integer(glslpp_reader* r, const glslpp_token* token, uint32_t type) {
  const size_t p = precisionOf(r);
  const auto* str = reinterpret_cast<const uint8_t*>(token->val.str.text);
  const size_t length = token->val.str.length;
  glslpp_num result = make(0, (type & kNumUnsigned) != 0);
  if (length == 1) {
    result.low = uint64_t(str[0] - '0');
    return result;
  }
  uint32_t base = 10;
  size_t at = 0;
  switch (type & kNumRadix) {
    case kNumOctal: base = 8; at = 1; break;
    case kNumHex: base = 16; at = 2; break;
    case kNumBinary: base = 2; at = 2; break;
    default: break;
  }
  u128 value = 0;
  bool overflow = false;
  for (; at < length; ++at) {
    const uint8_t c = str[at];
    uint32_t digit;
    if (isDigitChar(c))
      digit = uint32_t(c - '0');
    else if (base == 16 && isHexDigit(c))
      digit = hexValue(c);
    else
      break;
    if (digit >= base) break;
    u128 next;
    // The builtins store the wrapped result, so the loop can go on after an overflow, and the flag
    // stays set once raised. The third test catches values that fit 128 bits but not p: at 8 bits
    // 300 leaves 1 after the shift and is later trimmed to 44. It is skipped at 128, where the
    // shift would be undefined.
    if (__builtin_mul_overflow(value, u128(base), &next)) overflow = true;
    if (__builtin_add_overflow(next, u128(digit), &value)) overflow = true;
    if (p < 128 && (value >> p)) overflow = true;
  }
  result.high = uint64_t(trimValue(value, p) >> 64);
  result.low = uint64_t(trimValue(value, p));
  if (overflow) {
    glslpp_report_error_at(r, kPpPedwarn, "integer constant is too large for its type");
    result.overflow = true;
  } else if (!result.isUnsigned && isNegative(result, p) &&
             !(r->opts.traditional && r->state.inDirective)) {
    if ((type & kNumRadix) == kNumDecimal)
      glslpp_report_error_at(r, kPpWarning, "integer constant is so large that it is unsigned");
    result.isUnsigned = true;
  }
  return result;
}

// ---- The evaluator.

namespace {

// kNoLeft marks operators that take no left operand. kLeftAssoc makes an operator reduce an equal
// one before it. kCheckPromotion selects those whose operands are checked for a change of sign.
constexpr uint8_t kNoLeft = 1, kLeftAssoc = 2, kCheckPromotion = 4;
// One row per operator, in the order of the token kinds. A new or moved kind needs the same change
// here, since rows are found by index alone.
struct OpRow {
  uint8_t priority;
  uint8_t flags;
};
// Priorities are doubled so that ^^ (11) sits between && (12) and || (10),
// where the GLSL grammar puts the logical exclusive or.
constexpr OpRow kOpTable[kOpCount] = {
    {0, 0},                                   // =
    {32, kNoLeft},                            // !
    {24, kLeftAssoc | kCheckPromotion},       // >
    {24, kLeftAssoc | kCheckPromotion},       // <
    {28, kLeftAssoc | kCheckPromotion},       // +
    {28, kLeftAssoc | kCheckPromotion},       // -
    {30, kLeftAssoc | kCheckPromotion},       // *
    {30, kLeftAssoc | kCheckPromotion},       // /
    {30, kLeftAssoc | kCheckPromotion},       // %
    {18, kLeftAssoc | kCheckPromotion},       // &
    {14, kLeftAssoc | kCheckPromotion},       // |
    {16, kLeftAssoc | kCheckPromotion},       // ^
    {26, kLeftAssoc},                         // >>
    {26, kLeftAssoc},                         // <<
    {32, kNoLeft},                            // ~
    {12, kLeftAssoc},                         // &&
    {10, kLeftAssoc},                         // ||
    {11, kLeftAssoc},                         // ^^
    {8, 0},                                   // ?
    {8, kLeftAssoc | kCheckPromotion},        // :
    {8, kLeftAssoc},                          // ,
    {2, kNoLeft},                             // (
    {0, 0},                                   // )
    {0, 0},                                   // EOF
    {22, kLeftAssoc},                         // ==
    {22, kLeftAssoc},                         // !=
    {24, kLeftAssoc | kCheckPromotion},       // >=
    {24, kLeftAssoc | kCheckPromotion},       // <=
    {32, kNoLeft},                            // unary +
    {32, kNoLeft},                            // unary -
};

// Spells an operator for a message. The unary signs come first because their numbers don't stand
// for their token kinds. The text of the token itself is preferred, with the name of its kind as
// the fallback.
const char* opSpelling(glslpp_reader* r, const glslpp_op& op) {
  if (op.op == kUplus) return "+";
  if (op.op == kUminus) return "-";
  if (op.token && op.token->kind != kTokEof) {
    const char* text = glslpp_token_as_text(r, op.token);
    if (text) return text;
  }
  return op.op < glslpp_token_kind_count ? glslpp_token_spellings[op.op].name : "";
}

glslpp_num trueOrFalse(bool value) { return make(value ? 1 : 0, false); }

glslpp_num charValue(glslpp_reader* r, const glslpp_token* token) {
  uint32_t chars = 0;
  int unsignedp = 0;
  const uint32_t cc = glslpp_interpret_char_constant(r, token, &chars, &unsignedp);
  u128 v = cc;
  // A negative character value is widened with its sign before the trim. At 64 bits 0xFFFFFFFF
  // thus becomes -1; without this step it would be 4294967295.
  if (!unsignedp && int32_t(cc) < 0) v = u128(s128(int32_t(cc)));
  return make(trimValue(v, precisionOf(r)), unsignedp != 0);
}

// Reads the operand of "defined", with or without parentheses, and yields 1 if it names a macro.
// After a syntax error it yields 0 and the parse goes on.
glslpp_num parseDefined(glslpp_reader* r) {
  identifier_entry* node = nullptr;
  const glslpp_context* before = r->context;
  // The name must arrive unexpanded, or a defined macro would be replaced by its body before the
  // test. The counter is lowered again on the single way out, so an early return here would leave
  // expansion switched off.
  ++r->state.preventExpansion;
  auto next = [&] {
    const glslpp_token* t;
    do t = glslpp_get_token(r);
    while (t->kind == kTokPadding);
    return t;
  };
  const glslpp_token* token = next();
  bool paren = false;
  if (token->kind == kTokOpenParen) {
    paren = true;
    token = next();
  }
  if (token->kind == kTokName) {
    node = token->val.node;
    if (paren && next()->kind != kTokCloseParen) {
      glslpp_report_error_at(r, kPpError, "missing ')' after \"defined\"");
      node = nullptr;
    }
  } else {
    glslpp_report_error_at(r, kPpError, "operator \"defined\" requires an identifier");
    if (token->flags & kTokenNamedOp)
      glslpp_report_error_at(r, kPpError, "(\"%s\" is an alternative token for \"%s\" in C++)",
                             token->val.node ? token->val.node->name : "",
                             glslpp_token_kind_name(token->kind));
  }
  if (node) {
    // A changed context means that reading the operand moved into or out of a macro expansion, so
    // part of the operator came from a macro.
    if (r->opts.pedantic && r->context != before)
      glslpp_report_error_at(r, kPpWarning, "this use of \"defined\" may not be portable");
    const bool macro = identifier_node_type(node) == kNodeMacro;
    // Testing a macro counts as using it. Built-in ones have no such mark to set.
    if (macro && !(node->typeAndFlags & kNodeBuiltin) && node->value)
      static_cast<glslpp_macro*>(node->value)->used = 1;
    // The flag is set together with the callback, so a name is announced at most once, through the
    // callback that fits its state at that moment.
    if (!(node->typeAndFlags & kNodeUsed)) {
      node->typeAndFlags |= kNodeUsed;
      if (macro) {
        if (r->cb.usedDefine) r->cb.usedDefine(r, r->directiveLine, node);
      } else if (r->cb.usedUndef) {
        r->cb.usedUndef(r, r->directiveLine, node);
      }
    }
    // Remembered as a possible include guard. glslpp_parse_expr drops it again unless the whole
    // condition is a negated "defined".
    r->miIndCmacro = node;
  }
  --r->state.preventExpansion;
  return trueOrFalse(node && identifier_node_type(node) == kNodeMacro);
}

// An assertion test: read and checked, and always false (no directive here
// makes assertions).
glslpp_num parseAssertion(glslpp_reader* r) {
  if (!r->state.skipping) {
    if (r->opts.pedantic)
      glslpp_report_error_at(r, kPpPedwarn, "assertions are a compiler extension");
    else if (r->opts.warnDeprecated)
      glslpp_report_error_at(r, kPpWarning, "assertions are a deprecated extension");
  }
  ++r->state.preventExpansion;
  auto next = [&] {
    const glslpp_token* t;
    do t = glslpp_get_token(r);
    while (t->kind == kTokPadding);
    return t;
  };
  const glslpp_token* predicate = next();
  if (predicate->kind == kTokEof) {
    glslpp_report_error_at(r, kPpError, "assertion without predicate");
  } else if (predicate->kind != kTokName) {
    glslpp_report_error_at(r, kPpError, "predicate must be an identifier");
  } else {
    const glslpp_token* t = glslpp_get_token(r);
    while (t->kind == kTokPadding) t = glslpp_get_token(r);
    if (t->kind == kTokOpenParen) {
      uint32_t answer = 0;
      for (;;) {
        t = next();
        if (t->kind == kTokCloseParen) break;
        if (t->kind == kTokEof) {
          glslpp_report_error_at(r, kPpError, "missing ')' to complete answer");
          // Any nonzero count would do: it keeps the missing parenthesis from being reported a
          // second time as an empty answer.
          answer = UINT32_MAX;
          break;
        }
        ++answer;
      }
      if (answer == 0) glslpp_report_error_at(r, kPpError, "predicate's answer is empty");
    } else {
      // The token after the predicate belongs to the rest of the expression, so it is returned for
      // the evaluator to read as the next operator.
      glslpp_push_back_token(r, 1);
    }
  }
  --r->state.preventExpansion;
  return trueOrFalse(false);
}

// Turns one operand into a number, reading further tokens itself for "defined" and for assertions.
// Whatever isn't an ordinary integer, character or known name yields 0, so the parse goes on after
// a message.
glslpp_num evalToken(glslpp_reader* r, const glslpp_token* token) {
  switch (token->kind) {
    case kTokNumber: {
      const uint32_t type = glslpp_classify_number(r, token);
      if ((type & kNumCategory) == kNumFloating) {
        glslpp_report_error_at(r, kPpError, "floating constant in preprocessor expression");
      } else if ((type & kNumCategory) == kNumInteger) {
        if (type & kNumImaginary)
          glslpp_report_error_at(r, kPpError, "imaginary number in preprocessor expression");
        else
          return glslpp_interpret_integer(r, token, type);
      }
      return trueOrFalse(false);
    }
    case kTokChar:
    case kTokWchar:
    case kTokChar16:
    case kTokChar32: return charValue(r, token);
    case kTokName:
      if (token->val.node == r->special.defined) return parseDefined(r);
      if (r->opts.cplusplus &&
          (token->val.node == r->special.trueNode || token->val.node == r->special.falseNode))
        return trueOrFalse(token->val.node == r->special.trueNode);
      if (r->opts.warnUndef && !r->state.skipEval)
        glslpp_report_error_at(r, kPpWarning, "\"%s\" is not defined",
                               token->val.node ? token->val.node->name : "");
      return trueOrFalse(false);
    default: return parseAssertion(r);  // #
  }
}

// Warns when the usual conversion to unsigned turns a negative operand into a large positive one,
// as in -1 < 1u. The right operand lies in the operator's own entry and the left one in the entry
// below, so op must not be the bottom of the stack.
void checkPromotion(glslpp_reader* r, const glslpp_op* op) {
  const size_t p = precisionOf(r);
  if (op[0].value.isUnsigned == op[-1].value.isUnsigned) return;
  if (op[-1].value.isUnsigned) {
    if (isNegative(op[0].value, p))
      glslpp_report_error_at_line(r, kPpWarning, op[0].location, 0,
                                  "the right operand of \"%s\" changes sign when promoted",
                                  opSpelling(r, op[0]));
  } else if (isNegative(op[-1].value, p)) {
    glslpp_report_error_at_line(r, kPpWarning, op[-1].location, 0,
                                "the left operand of \"%s\" changes sign when promoted",
                                opSpelling(r, op[0]));
  }
}

// Reduces the stack for an incoming operator; the new top, or -1 on an error.
long reduce(glslpp_reader* r, long top, uint32_t op) {
  glslpp_op* ops = r->opStack;
  // An opening parenthesis has no left operand, so nothing before it may be reduced yet. Its low
  // priority would otherwise force everything on the stack to reduce.
  if (op == kTokOpenParen) return top;
  // Lowering the priority by one makes an equal operator on the stack reduce first: in 1 - 2 - 3
  // the second minus arrives as 27, below the stacked 28, which gives (1 - 2) - 3. The ? isn't
  // lowered, so nested conditionals group to the right.
  const uint32_t priority = kOpTable[op].priority - ((kOpTable[op].flags & kLeftAssoc) ? 1 : 0);
  while (priority < kOpTable[ops[top].op].priority) {
    const uint32_t topOp = ops[top].op;
    if (top < 1 || topOp == kTokEq || topOp == kTokCloseParen || topOp == kTokEof ||
        topOp >= kOpCount) {
      glslpp_report_error_at(r, kPpIce, "impossible operator '%u'", topOp);
      return -1;
    }
    if (r->opts.warnNumSignChange && (kOpTable[topOp].flags & kCheckPromotion))
      checkPromotion(r, &ops[top]);
    switch (topOp) {
      case kUplus:
      case kUminus:
      case kTokNot:
      case kTokCompl:
        // The result goes into the entry below, which holds the operator before this one. In 2 *
        // -3 the * entry thereby receives -3 as its right operand.
        ops[top - 1].value = glslpp_num_unary(r, ops[top].value, int(topOp));
        ops[top - 1].location = ops[top].location;
        break;
      case kTokPlus:
      case kTokMinus:
      case kTokRshift:
      case kTokLshift:
      case kTokComma:
      case kTokGreater:
      case kTokLess:
      case kTokGreaterEq:
      case kTokLessEq:
      case kTokEqEq:
      case kTokNotEq:
      case kTokAnd:
      case kTokOr:
      case kTokXor:
      case kTokMult:
      case kTokDiv:
      case kTokMod:
        ops[top - 1].value = glslpp_num_binary(r, ops[top - 1].value, ops[top].value, int(topOp));
        ops[top - 1].location = ops[top].location;
        break;
      case kTokOrOr:
      case kTokAndAnd:
      case kTokXorXor: {
        // These operators lower top themselves and continue, so they pass by the shared decrement
        // and the overflow check after the switch.
        --top;
        const bool left = !isZero(ops[top].value), right = !isZero(ops[top + 1].value);
        bool value;
        if (topOp == kTokOrOr) {
          // glslpp_parse_expr raised skipEval at this operator because the left side already
          // settled the result. The right side has now been read, so that step is undone. ^^ needs
          // both sides and never skips.
          if (left && r->state.skipEval) --r->state.skipEval;
          value = left || right;
        } else if (topOp == kTokAndAnd) {
          if (!left && r->state.skipEval) --r->state.skipEval;
          value = left && right;
        } else {
          value = left != right;
        }
        ops[top].value = trueOrFalse(value);
        ops[top].location = ops[top + 1].location;
        continue;
      }
      case kTokOpenParen:
        if (op != kTokCloseParen) {
          glslpp_report_error_at_line(r, kPpError, ops[top].token ? ops[top].token->location : 0, 0,
                                      "missing ')' in expression");
          return -1;
        }
        // The group becomes the value of the entry below. Returning at once lets each closing
        // parenthesis match just one opening one.
        --top;
        ops[top].value = ops[top + 1].value;
        ops[top].location = ops[top + 1].location;
        return top;
      case kTokColon: {
        if (top < 2) {
          glslpp_report_error_at(r, kPpIce, "impossible operator '%u'", topOp);
          return -1;
        }
        // A conditional spans three entries: the condition, the ? with the second operand, and the
        // : with the third. Both operands have been evaluated, and the condition chooses which is
        // kept.
        top -= 2;
        const bool unsignedp = ops[top + 1].value.isUnsigned || ops[top + 2].value.isUnsigned;
        if (!isZero(ops[top].value)) {
          if (r->state.skipEval) --r->state.skipEval;
          ops[top].value = ops[top + 1].value;
          ops[top].location = ops[top + 1].location;
        } else {
          ops[top].value = ops[top + 2].value;
          ops[top].location = ops[top + 2].location;
        }
        // The type comes from both operands, not just the chosen one: 1 ? -1 : 0u is unsigned.
        ops[top].value.isUnsigned = unsignedp;
        continue;
      }
      case kTokQuery:
        // The operand between ? and : is complete or continues after a comma, so the ? must stay
        // on the stack until the : entry is reduced with it.
        if (op == kTokComma || op == kTokColon) return top;
        glslpp_report_error_at(r, kPpError, "'?' without following ':'");
        return -1;
      default:
        glslpp_report_error_at(r, kPpIce, "impossible operator '%u'", topOp);
        return -1;
    }
    --top;
    // After the decrement, top is the entry that received the result. Overflow in an operand that
    // is being skipped isn't reported.
    if (ops[top].value.overflow && !r->state.skipEval)
      glslpp_report_error_at(r, kPpPedwarn, "integer overflow in preprocessor expression");
  }
  // The loop ran down to the bottom entry without meeting an opening parenthesis.
  if (op == kTokCloseParen) {
    glslpp_report_error_at(r, kPpError, "missing '(' in expression");
    return -1;
  }
  return top;
}

}  // namespace

// Grows the stack from n entries to 2n + 20, so 20 and then 60, and returns the first new entry,
// or null on failure. The block may move, so pointers into the old stack must not be used
// afterwards.
glslpp_op* glslpp_expand_op_stack(glslpp_reader* r) {
  const size_t old = r->opStack ? size_t(r->opLimit - r->opStack) : 0;
  // Keeps both the entry count and the size in bytes below from wrapping around.
  if (old > (SIZE_MAX / sizeof(glslpp_op) - 20) / 2) {
    report_out_of_memory(SIZE_MAX);
    return nullptr;
  }
  const size_t size = old * 2 + 20;
  auto* grown = static_cast<glslpp_op*>(compiler_xrealloc(r->opStack, size * sizeof(glslpp_op)));
  if (!grown) return nullptr;
  r->opStack = grown;
  r->opLimit = grown + size;
  return grown + old;
}

// Alternates between operands and operators. An operand is stored in the entry of the operator
// before it; an operator first lets reduce apply stacked ones that bind more tightly, and is then
// pushed. False means either a zero condition or an error, which the caller can't tell apart from
// the result.
bool glslpp_parse_expr(glslpp_reader* r, bool isIf) {
  if (!r->opStack && !glslpp_expand_op_stack(r)) return false;
  // The bottom entry holds the end marker as its operator. Its priority of 0 stops every
  // reduction, and its value becomes the final result.
  long top = 0;
  r->opStack[0].op = kTokEof;
  r->opStack[0].token = nullptr;
  r->opStack[0].value = make(0, false);
  r->state.skipEval = 0;
  r->miIndCmacro = nullptr;
  bool wantValue = true, leadingNot = false;
  // Counts tokens other than padding. Those that evalToken reads for itself, such as the name
  // after "defined", aren't included.
  uint32_t lexCount = 0;
  for (;;) {
    glslpp_op op;
    op.token = glslpp_get_token(r);
    op.op = op.token->kind;
    op.location = op.token->location;
    op.value = make(0, false);
    ++lexCount;
    switch (op.op) {
      case kTokNumber:
      case kTokChar:
      case kTokWchar:
      case kTokChar16:
      case kTokChar32:
      case kTokName:
      case kTokHash:
        if (!wantValue) {
          glslpp_report_error_at(r, kPpError, "missing binary operator before token \"%s\"",
                                 glslpp_token_as_text(r, op.token));
          return false;
        }
        wantValue = false;
        r->opStack[top].value = evalToken(r, op.token);
        continue;
      case kTokPadding:
        --lexCount;
        continue;
      case kTokNot: leadingNot = lexCount == 1; break;
      case kTokPlus:
        if (wantValue) op.op = kUplus;
        break;
      case kTokMinus:
        if (wantValue) op.op = kUminus;
        break;
      default:
        // Kind 0, the plain =, is excluded. The bound also ensures that the table lookup below
        // stays within its rows.
        if (op.op >= 1 && op.op <= kTokLessEq) break;
        glslpp_report_error_at(r, kPpError, "token \"%s\" is not valid in preprocessor expressions",
                               op.op == kTokEof ? "" : glslpp_token_as_text(r, op.token));
        return false;
    }
    // A prefix operator or an opening parenthesis can't directly follow a value, as in 1 !2.
    if (kOpTable[op.op].flags & kNoLeft) {
      if (!wantValue) {
        glslpp_report_error_at(r, kPpError, "missing binary operator before token \"%s\"",
                               glslpp_token_as_text(r, op.token));
        return false;
      }
    } else if (wantValue) {
      const uint32_t topOp = r->opStack[top].op;
      if (op.op == kTokCloseParen && topOp == kTokOpenParen) {
        glslpp_report_error_at(r, kPpError, "missing expression between '(' and ')'");
        return false;
      }
      // An empty expression: it counts as false, and no message is given here.
      if (op.op == kTokEof && topOp == kTokEof) return false;
      if (topOp != kTokEof && topOp != kTokOpenParen) {
        glslpp_report_error_at(r, kPpError, "operator '%s' has no right operand",
                               opSpelling(r, r->opStack[top]));
        return false;
      }
      // A closing parenthesis or the end of the line is let through, so that reduce can name the
      // parenthesis that is missing.
      if (op.op != kTokCloseParen && op.op != kTokEof) {
        glslpp_report_error_at(r, kPpError, "operator '%s' has no left operand",
                               opSpelling(r, op));
        return false;
      }
    }
    top = reduce(r, top, op.op);
    if (top < 0) return false;
    if (op.op == kTokEof) {
      // The guard form !defined X counts as exactly three tokens: the !, the "defined" that reads
      // its own operand, and the end. Anything longer, such as !defined X && 1, clears the
      // candidate.
      if (r->miIndCmacro && !(leadingNot && lexCount == 3)) r->miIndCmacro = nullptr;
      if (top != 0) {
        glslpp_report_error_at(r, kPpIce, "unbalanced stack in %s", isIf ? "#if" : "#elif");
        return false;
      }
      return !isZero(r->opStack[0].value);
    }
    switch (op.op) {
      // The closing parenthesis isn't pushed, and wantValue stays false because the finished group
      // stands as a value.
      case kTokCloseParen: continue;
      case kTokOrOr:
        // A true left side settles ||, so the right side is still parsed but its diagnostics are
        // held back. skipEval is a counter because such operands can nest; reduce lowers it again.
        if (!isZero(r->opStack[top].value)) ++r->state.skipEval;
        break;
      case kTokAndAnd:
      case kTokQuery:
        if (isZero(r->opStack[top].value)) ++r->state.skipEval;
        break;
      case kTokColon:
        if (r->opStack[top].op != kTokQuery) {
          glslpp_report_error_at(r, kPpError, " ':' without preceding '?'");
          return false;
        }
        // Skipping changes sides at the colon. A true condition starts it for the third operand,
        // so 1 ? 2 : 1 / 0 reports nothing; a false one ends the skipping that began at the ?.
        if (!isZero(r->opStack[top - 1].value))
          ++r->state.skipEval;
        else if (r->state.skipEval)
          --r->state.skipEval;
        break;
      default: break;
    }
    wantValue = true;
    // Room is made before the push, since the new entry goes to index top + 1.
    if (r->opStack + top + 1 >= r->opLimit && !glslpp_expand_op_stack(r)) return false;
    r->opStack[++top] = op;
  }
}
