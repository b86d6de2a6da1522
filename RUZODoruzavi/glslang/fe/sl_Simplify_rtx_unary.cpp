// The simplifier's unary rules: constant folding of one-operand operations
// (vector broadcast and element-wise folding, integer and real conversions,
// the bit operations on one or two words, the real operations) and the
// algebraic identities of not, neg, the extensions and truncations, the
// float conversions, abs, bswap, ffs, popcount and parity.
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "fe/double_word.h"
#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/rtl_hooks.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Simplify_rtx_rules.h"

using namespace simplify_rules;

namespace {

// The function name handed to every failure report below, including those raised in the fold
// helpers and not in the function of that name.
constexpr const char kConstUnary[] = "simplify_const_unary_operation";

// Yields null after reporting, so a helper can return the call directly and its caller sees the
// same value as for an operand that does not fold.
rtx failConstUnary(int line) { return fail_at(line, kConstUnary); }

// The (low, high) pair of a VOID-mode integer constant.
void integerPair(const_rtx x, uint64_t* low, int64_t* high) {
  // A const_int carries one word, so the high word is its sign extension: -5 gives a high word of
  // -1, and 5 gives 0. The other branch reads both words from the fields, so x must already have
  // passed isVoidIntegerConstant.
  if (x->code == CONST_INT) {
    *low = uint64_t(INTVAL(x));
    *high = INTVAL(x) < 0 ? -1 : 0;
  } else {
    *low = uint64_t(x->fld[0].rt_wint);
    *high = x->fld[1].rt_wint;
  }
}

// A CONST_DOUBLE holds either a real or a pair of integer words; VOID mode marks the pair. Reading
// a real as a pair would give meaningless words, so callers test this before integerPair.
bool isVoidIntegerConstant(const_rtx x) {
  return x->code == CONST_INT || (x->code == CONST_DOUBLE && GET_MODE(x) == VOIDmode);
}

// Shifting a 64-bit value by 64 is undefined in C++, hence the separate case for 64 and above.
// Eight bits give 0xff and zero bits give 0.
uint64_t lowBitsMask(uint32_t bits) {
  return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Reverses the low bytes of v and drops what lies above them: 0x1234 with two bytes gives 0x3412.
// The count must not exceed 8, which holds for foldSingleWord because its width is at most 64.
uint64_t byteSwap(uint64_t v, uint32_t bytes) {
  uint64_t out = 0;
  // Byte i moves to position bytes - 1 - i.
  for (uint32_t i = 0; i < bytes && i < 8; ++i) out |= ((v >> (8 * i)) & 0xff) << (8 * (bytes - 1 - i));
  return out;
}

// 1. Broadcasting a constant into a vector.
rtx foldVecDuplicate(machine_mode mode, rtx op, bool* done) {
  *done = false;
  // done tells the caller that the answer is final even when it is null. It is set on the failure
  // paths too, so that a rejected broadcast does not go on to the other folds.
  if (!mode_is_vector(mode)) return *done = true, failConstUnary(892);
  const machine_mode inner = GET_MODE_INNER(mode);
  const machine_mode opMode = GET_MODE(op);
  // An operand of VOID mode, such as a const_int, names no mode to compare, so the check against
  // the element mode is skipped for it.
  if (opMode != VOIDmode) {
    if (!mode_is_vector(opMode) && opMode != inner) return *done = true, failConstUnary(896);
    if (mode_is_vector(opMode) && GET_MODE_INNER(opMode) != inner)
      return *done = true, failConstUnary(899);
  }
  // A non-constant operand leaves done false, and the caller carries on with its other tests.
  if (op->code != CONST_INT && op->code != CONST_DOUBLE && op->code != CONST_VECTOR) return nullptr;
  *done = true;
  const uint32_t elSize = GET_MODE_SIZE(inner);
  // Guards the division against an element mode of size zero; the resulting count of 0 then ends
  // the fold with nothing.
  const int n = elSize ? int(GET_MODE_SIZE(mode) / elSize) : 0;
  if (n <= 0) return nullptr;
  rtx_vector v = alloc_rtx_vector(n);
  if (op->code != CONST_VECTOR) {
    // Each element is the same rtx pointer, not a copy, so the operand is shared across the whole
    // vector.
    for (int i = 0; i < n; ++i) RTVEC_ELT(v, i) = op;
  } else {
    const int m = XVEC(op, 0) ? XVECLEN(op, 0) : 0;
    // A constant vector can be broadcast when it is shorter than the result and its length divides
    // the result's. Two elements {a, b} into four give a, b, a, b through i % m.
    if (m >= n) return failConstUnary(918);
    if (m <= 0 || n % m != 0) return failConstUnary(919);
    for (int i = 0; i < n; ++i) RTVEC_ELT(v, i) = XVECEXP(op, 0, i % m);
  }
  return const_vector_from_elements(mode, v);
}

// 2. Element by element over a constant vector.
rtx foldVectorElements(rtx_code code, machine_mode mode, rtx op) {
  const machine_mode inner = GET_MODE_INNER(mode);
  const uint32_t elSize = GET_MODE_SIZE(inner);
  const int n = elSize ? int(GET_MODE_SIZE(mode) / elSize) : 0;
  // Elements are paired one to one, so the operand must have as many as the result. The element
  // sizes may differ, as they do for an extension.
  if (!XVEC(op, 0) || n != XVECLEN(op, 0)) return failConstUnary(937);
  machine_mode opInner = GET_MODE_INNER(GET_MODE(op));
  // Constant integer elements have no mode of their own, so the operand vector's element mode
  // stands in. Extensions need it: zero-extending a const_int without a source mode is reported as
  // a failure.
  if (opInner == VOIDmode) opInner = inner;
  rtx_vector v = alloc_rtx_vector(n);
  for (int i = 0; i < n; ++i) {
    rtx el = XVECEXP(op, 0, i);
    // Goes back through the full entry point, so an element may be settled by constant folding or
    // by the algebraic rules, and counts towards the recursion depth.
    rtx r = simplify_unary_rtx(code, inner, el, GET_MODE(el) != VOIDmode ? GET_MODE(el) : opInner);
    // One element without a result abandons the whole vector; the elements done so far are dropped
    // with it.
    if (!r) return nullptr;
    RTVEC_ELT(v, i) = r;
  }
  return const_vector_from_elements(mode, v);
}

// 5. One word: the integer table on a const_int, 1 <= width <= 64.
rtx foldSingleWord(rtx_code code, machine_mode mode, machine_mode opMode, int64_t value) {
  const uint32_t width = GET_MODE_BITSIZE(mode);
  const uint64_t v = uint64_t(value);
  // Selects the bits that belong to the mode. The counting cases apply it first, since a negative
  // const_int has its sign copied above the mode: -1 in an 8-bit mode must count 8 set bits, not
  // 64.
  const uint64_t m = GET_MODE_MASK(mode) & lowBitsMask(width);
  uint64_t r;
  // The arithmetic is done on unsigned words, so negating the most negative value wraps to itself
  // with no signed overflow. Bits above the mode may be left set in r; the mode goes along to
  // const_int_for_mode at the end.
  switch (code) {
    case NOT: r = ~v; break;
    case NEG: r = 0 - v; break;
    case ABS: r = value < 0 ? 0 - v : v; break;
    // The position counts from one, which leaves 0 free to mean no set bit: 8 gives 4.
    case FFS: {
      const uint64_t x = v & m;
      r = x ? uint64_t(std::countr_zero(x)) + 1 : 0;
      break;
    }
    // For 16 in an 8-bit mode, bit_width is 5 and the result is 8 - 1 - 4 = 3. Zero is handled
    // apart and gives the width, here and in CTZ.
    case CLZ: {
      const uint64_t x = v & m;
      r = x ? uint64_t(width - 1 - (std::bit_width(x) - 1)) : width;
      break;
    }
    case CTZ: {
      const uint64_t x = v & m;
      r = x ? uint64_t(std::countr_zero(x)) : width;
      break;
    }
    case POPCOUNT: r = uint64_t(std::popcount(v & m)); break;
    case PARITY: r = uint64_t(std::popcount(v & m)) & 1; break;
    case BSWAP: r = byteSwap(v, width / 8); break;
    case TRUNCATE: r = v; break;
    case ZERO_EXTEND: {
      // The constant does not say how wide it was, so the source mode must come from the caller.
      // For -1 out of an 8-bit mode the mask gives 255.
      if (opMode == VOIDmode) return failConstUnary(1083);
      const uint32_t bits = GET_MODE_BITSIZE(opMode);
      // A 64-bit source can only fill a 64-bit result here, since width is at most 64; a narrower
      // result would not be an extension.
      if (bits == 64) {
        if (width != 64) return failConstUnary(1089);
        r = v;
      } else if (bits > 64) {
        return nullptr;
      } else {
        r = v & lowBitsMask(bits);
      }
      break;
    }
    case SIGN_EXTEND: {
      // Unlike zero extension, a missing source mode is accepted and taken to be the result's own
      // mode.
      if (opMode == VOIDmode) opMode = mode;
      const uint32_t bits = GET_MODE_BITSIZE(opMode);
      if (bits == 64) {
        if (width != 64) return failConstUnary(1106);
        r = v;
      } else if (bits > 64) {
        return nullptr;
      } else {
        r = v & lowBitsMask(bits);
        // Copies the source's top bit upwards: 0x80 out of 8 bits has bit 7 set and becomes -128,
        // while 0x7f stays 127.
        if (bits > 0 && ((r >> (bits - 1)) & 1)) r |= ~lowBitsMask(bits);
      }
      break;
    }
    // These codes are left unfolded without a report, whereas a code not named in this switch is
    // an internal failure.
    case FLOAT_EXTEND:
    case FLOAT_TRUNCATE:
    case SQRT:
    case SS_NEG:
    case US_NEG:
    case SS_TRUNCATE:
    case US_TRUNCATE: return nullptr;
    default: return failConstUnary(1131);
  }
  return const_int_for_mode(int64_t(r), mode);
}

// 6. Two words: a VOID-mode integer constant, width at most 128.
rtx foldDoubleWord(rtx_code code, machine_mode mode, machine_mode opMode, rtx op) {
  const uint32_t width = GET_MODE_BITSIZE(mode);
  uint64_t l, lv;
  int64_t h, hv;
  integerPair(op, &l, &h);
  // The bit counting functions take unsigned types, and complementing or shifting the high word as
  // unsigned avoids sign effects.
  const uint64_t uh = uint64_t(h);
  switch (code) {
    case NOT:
      lv = ~l;
      hv = int64_t(~uh);
      break;
    case NEG: double_word_negate(l, h, &lv, &hv); break;
    case ABS:
      // The sign of the pair is the sign of its high word alone.
      if (h < 0) {
        double_word_negate(l, h, &lv, &hv);
      } else {
        lv = l;
        hv = h;
      }
      break;
    case FFS:
      // The low word is searched first. Positions in the high word start at 65, so a pair with
      // only bit 64 set gives 65; an all-zero pair gives 0.
      lv = l ? uint64_t(std::countr_zero(l)) + 1 : uh ? uint64_t(std::countr_zero(uh)) + 65 : 0;
      hv = 0;
      break;
    case CLZ:
      // The high word decides when it is not zero. With width 128, a high word of 1 gives 128 - 65
      // - 0 = 63, and a zero high word with a low word of 1 gives 127.
      lv = uh  ? uint64_t(width - 65 - (std::bit_width(uh) - 1))
           : l ? uint64_t(width - 1 - (std::bit_width(l) - 1))
               : width;
      hv = 0;
      break;
    case CTZ:
      // A zero low word contributes its 64 zeros before the count goes on in the high word; a zero
      // pair gives the width.
      lv = l ? uint64_t(std::countr_zero(l)) : uh ? 64 + uint64_t(std::countr_zero(uh)) : width;
      hv = 0;
      break;
    case POPCOUNT:
    case PARITY:
      lv = uint64_t(std::popcount(l) + std::popcount(uh));
      if (code == PARITY) lv &= 1;
      hv = 0;
      break;
    case BSWAP: {
      // The value is laid out least significant byte first, then mirrored within the mode's byte
      // count: for 16 bytes, in[0] lands in out[15]. Bytes of out past that count stay zero.
      const uint32_t bytes = width / 8;
      uint8_t in[16] = {}, out[16] = {};
      for (int i = 0; i < 8; ++i) {
        in[i] = uint8_t(l >> (8 * i));
        in[8 + i] = uint8_t(uh >> (8 * i));
      }
      for (uint32_t i = 0; i < bytes && i < 16; ++i) out[bytes - 1 - i] = in[i];
      lv = 0;
      uint64_t high = 0;
      for (int i = 0; i < 8; ++i) {
        lv |= uint64_t(out[i]) << (8 * i);
        high |= uint64_t(out[8 + i]) << (8 * i);
      }
      hv = int64_t(high);
      break;
    }
    case TRUNCATE:
      lv = l;
      hv = h;
      break;
    case ZERO_EXTEND:
      if (opMode == VOIDmode) return failConstUnary(1253);
      // The mask used next is a single word, so a source wider than 8 bytes is not folded.
      if (GET_MODE_SIZE(opMode) > 8) return nullptr;
      lv = l & GET_MODE_MASK(opMode);
      hv = 0;
      break;
    case SIGN_EXTEND: {
      // A missing source mode is no failure here, unlike in the zero extension above; the
      // operation is just left alone.
      if (opMode == VOIDmode || GET_MODE_BITSIZE(opMode) > 64) return nullptr;
      // The sign bit is located by the mode's precision, which in a partial integer mode can be
      // less than its storage size.
      const uint32_t bits = GET_MODE_PRECISION(opMode);
      lv = l & GET_MODE_MASK(opMode);
      if (bits > 0 && bits < 64 && ((lv >> (bits - 1)) & 1)) lv |= ~lowBitsMask(bits);
      // The high word must be taken after the low word has been extended, because it copies the
      // sign that step put into bit 63. An 8-bit 0x80 ends as -128 in the low word and -1 in the
      // high word.
      hv = int64_t(lv) < 0 ? -1 : 0;
      break;
    }
    default: return nullptr;
  }
  return immed_double_const(int64_t(lv), hv, mode);
}

// 7. A real operand in a real mode.
rtx foldReal(rtx_code code, machine_mode mode, rtx op) {
  real_number v = real_of(op), r{};
  switch (code) {
    case SQRT:
      // With signaling NaNs honoured, the operation on a NaN has to stay in the program, since
      // folding it would remove the trap.
      if (honour_signaling_nans(mode) && real_value_is_nan(&v)) return nullptr;
      real_value_sqrt(&r, mode, &v);
      break;
    case ABS: real_arithmetic(&r, tree_code::abs_expr, &v, nullptr); break;
    case NEG: real_arithmetic(&r, tree_code::negate_expr, &v, nullptr); break;
    case FLOAT_TRUNCATE: r = real_value_truncate_to_mode(mode, &v); break;
    // Widening does not change the value; the new mode is applied when the constant is made below.
    case FLOAT_EXTEND: r = v; break;
    // The result here is still a real constant, with its fraction removed. The conversion into an
    // integer mode is done by foldRealToInteger.
    case FIX: real_arithmetic(&r, tree_code::fix_trunc_expr, &v, nullptr); break;
    // Complements the bit image rather than the number: the real is written out in the operand's
    // mode, inverted, and read back in the result mode. Each array entry carries 32 bits of the
    // image, so the mask keeps the upper half of each entry clear.
    case NOT: {
      int64_t words[4] = {};
      real_to_target(words, &v, GET_MODE(op));
      for (int64_t& w : words) w = int64_t(~uint64_t(w) & 0xffffffffu);
      real_from_target(&r, words, mode);
      break;
    }
    default: return failConstUnary(1329);
  }
  return make_const_double_real(mode, &r);
}

// 8. A real operand in an integer mode: truncation toward zero, saturating.
rtx foldRealToInteger(rtx_code code, machine_mode mode, rtx op) {
  const uint32_t width = GET_MODE_BITSIZE(mode);
  real_number v = real_of(op);
  uint64_t low;
  int64_t high;
  if (code == FIX) {
    // A NaN has no integer value and compares false against both bounds, so it is caught before
    // them and becomes 0.
    if (real_value_is_nan(&v)) return const0_rtx();
    // The bounds of a signed width-bit value, exactly.
    double_word maxv = double_word_mask(width - 1);
    // In two's complement the minimum is the complement of the maximum. For width 8 the mask of 7
    // bits is 127, and its complement is -128.
    double_word minv{~maxv.low, ~maxv.high};
    real_number rmax, rmin;
    real_value_from_integer(&rmax, VOIDmode, maxv.low, maxv.high, false);
    real_value_from_integer(&rmin, VOIDmode, minv.low, minv.high, false);
    // Out-of-range values stop at the nearer bound: in 8 bits 200.0 gives 127 and -300.0 gives
    // -128. The conversion in the last branch therefore sees values within the bounds.
    if (real_compare(tree_code::gt_expr, &v, &rmax)) {
      low = maxv.low;
      high = maxv.high;
    } else if (real_compare(tree_code::lt_expr, &v, &rmin)) {
      low = minv.low;
      high = minv.high;
    } else {
      real_value_to_double_word(&low, &high, &v);
    }
    return immed_double_const(int64_t(low), high, mode);
  }
  if (code == UNSIGNED_FIX) {
    // Anything below zero also saturates, to 0, so the rest needs just the upper bound: in 8 bits
    // 300.0 gives 255.
    if (real_value_is_nan(&v) || real_value_is_negative(&v)) return const0_rtx();
    const double_word maxv = double_word_mask(width);
    real_number rmax;
    real_value_from_integer(&rmax, VOIDmode, maxv.low, maxv.high, true);
    if (real_compare(tree_code::gt_expr, &v, &rmax)) {
      low = maxv.low;
      high = maxv.high;
    } else {
      // At or above 2^127 the signed conversion saturates: take 2^127 off
      // first and put the top bit back.
      real_number top;
      real_value_power_of_two(&top, 127);
      // Narrower widths cannot get this far with so large a value, because the comparison with
      // rmax has already clamped it. For 2^127 + 2^100 the rest is 2^100, which converts normally
      // before bit 63 of the high word is set.
      if (width == 128 && !real_compare(tree_code::lt_expr, &v, &top)) {
        real_number rest;
        real_arithmetic(&rest, tree_code::minus_expr, &v, &top);
        real_value_to_double_word(&low, &high, &rest);
        high = int64_t(uint64_t(high) | (uint64_t(1) << 63));
      } else {
        real_value_to_double_word(&low, &high, &v);
      }
    }
    return immed_double_const(int64_t(low), high, mode);
  }
  return failConstUnary(1429);
}

}  // namespace

// Tries the folds from the most specific shape to the most general and returns null when none
// fits. The order matters, because the later tests look at the operand's code and width and would
// also accept operands meant for the earlier ones.
rtx simplify_const_unary_operation(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (!op) return nullptr;
  const uint32_t width = GET_MODE_BITSIZE(mode);
  // Must precede the element-wise case: a broadcast from a constant vector has fewer elements than
  // its result, which that case reports as a failure.
  if (code == VEC_DUPLICATE) {
    bool done = false;
    rtx r = foldVecDuplicate(mode, op, &done);
    if (done) return r;
  }
  if (mode_is_vector(mode) && op->code == CONST_VECTOR) return foldVectorElements(code, mode, op);
  // Must precede the one-word case. Converting 3 to a 64-bit real mode also has a const_int
  // operand and a width of 64, and foldSingleWord would report the conversion code as a failure.
  if ((code == FLOAT || code == UNSIGNED_FLOAT) && isVoidIntegerConstant(op)) {
    // Integer constants only convert into a real mode.
    if (GET_MODE_CLASS(mode) != MODE_FLOAT) return nullptr;
    uint64_t low;
    int64_t high;
    integerPair(op, &low, &high);
    if (code == UNSIGNED_FLOAT) {
      // Without a source mode a negative pair cannot be read as unsigned, since its width is
      // unknown, so it is not folded. With a 32-bit source mode, -1 is cut to 4294967295 before
      // the conversion.
      if (opMode == VOIDmode) {
        if (high < 0) return nullptr;
      } else if (GET_MODE_BITSIZE(opMode) < 128) {
        high = 0;
        low &= GET_MODE_MASK(opMode);
      }
    }
    real_number r;
    real_value_from_integer(&r, mode, low, high, code == UNSIGNED_FLOAT);
    return make_const_double_real(mode, &r);
  }
  // Handles a const_int whose result fits one word. A const_int with a wider result, or a
  // VOID-mode pair of words, falls to the two-word case below.
  if (op->code == CONST_INT && width >= 1 && width <= 64)
    return foldSingleWord(code, mode, opMode, INTVAL(op));
  // Two words: only the integer modes have double-word constants.
  if (isVoidIntegerConstant(op) && width >= 1 && width <= 128 &&
      (width > 64 || op->code == CONST_DOUBLE) &&
      (GET_MODE_CLASS(mode) == MODE_INT || GET_MODE_CLASS(mode) == MODE_PARTIAL_INT))
    return foldDoubleWord(code, mode, opMode, op);
  // Real constants: the operand must be a real value, not an integer pair.
  if (op->code == CONST_DOUBLE && GET_MODE_CLASS(GET_MODE(op)) == MODE_FLOAT) {
    // The result mode's class picks the helper: a real result stays in real arithmetic, while an
    // integer result takes the saturating conversion.
    if (GET_MODE_CLASS(mode) == MODE_FLOAT) return foldReal(code, mode, op);
    if (GET_MODE_CLASS(mode) == MODE_INT && width >= 1 && width <= 128)
      return foldRealToInteger(code, mode, op);
  }
  return nullptr;
}

// Whether x is the constant with just the top bit of the mode set. Constants up to 8 bytes must be
// a const_int and wider ones a VOID-mode pair, as those are the forms in which the value is looked
// for.
bool is_sign_bit_constant(machine_mode mode, const_rtx x) {
  if (!x || GET_MODE_CLASS(mode) != MODE_INT) return false;
  const uint32_t size = GET_MODE_SIZE(mode), width = GET_MODE_BITSIZE(mode);
  if (size < 1 || size > 16) return false;
  if (size <= 8) {
    if (x->code != CONST_INT) return false;
    // The comparison is made under the mask because the constant may be held sign-extended: for 8
    // bits, -128 masked is 0x80, equal to 1 << 7.
    return (uint64_t(INTVAL(x)) & lowBitsMask(width)) == uint64_t(1) << (width - 1);
  }
  if (x->code != CONST_DOUBLE || GET_MODE(x) != VOIDmode) return false;
  // The low word must be empty and the high word must hold just bit width - 65, which is bit 63
  // for a 128-bit mode.
  return x->fld[0].rt_wint == 0 &&
         (uint64_t(x->fld[1].rt_wint) & lowBitsMask(width - 64)) == uint64_t(1) << (width - 65);
}

// ---- The rules.

namespace {

rtx makeUnary(rtx_code code, machine_mode mode, rtx x, machine_mode opMode) {
  return simplify_or_make_unary(code, mode, x, opMode);
}

rtx makeBinary(rtx_code code, machine_mode mode, rtx a, rtx b) {
  return simplify_or_make_binary(code, mode, a, b);
}

// A float mode whose rounding or signed zeros keep a negation from moving.
bool signedZerosOrRounding(machine_mode mode) {
  // Blocks rewrites such as -(a - b) into b - a. With a equal to b the first gives -0.0 and the
  // second +0.0, and under directed rounding the two may round to different neighbours.
  return honour_signed_zeros(mode) || honour_sign_dependent_rounding(mode);
}

bool isLowpartSubreg(rtx x) { return x->code == SUBREG && subreg_is_lowpart(x); }

// Symmetric comparisons, such as equality, have a class of their own, so both classes are tested.
bool isComparison(const_rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}

// Returns x unchanged and stores the mode to use with it, the fallback serving constants that
// carry none.
rtx modeOr(rtx x, machine_mode fallback, machine_mode* out) {
  *out = GET_MODE(x) != VOIDmode ? GET_MODE(x) : fallback;
  return x;
}

// Whether (float x) is exact in the real mode m.
bool floatIsExact(machine_mode m, rtx x) {
  // A constant without a mode has no known width, so exactness is not claimed for it.
  const machine_mode xm = GET_MODE(x);
  if (xm == VOIDmode) return false;
  // Leading copies of the sign bit need no significand bits. A 32-bit value fits 53 bits outright,
  // but fits a 24-bit significand only if at least 8 sign-bit copies are known.
  return real_format_significand_bits(m) >=
         int32_t(GET_MODE_BITSIZE(xm)) - int32_t(known_sign_bit_copies(x, xm));
}

// Shifting right by width - 1, such as 31 in a 32-bit mode, leaves nothing but the sign bit or its
// copies.
bool isTopBitCountOf(machine_mode mode, rtx count) {
  return count->code == CONST_INT && INTVAL(count) == int64_t(GET_MODE_BITSIZE(mode)) - 1;
}

// The operation being simplified, as each rule row receives it. op is the operand of that
// operation and mode its result mode; opMode tells the operand's mode when op itself has none.
struct Unary {
  rtx_code code;
  machine_mode mode;
  rtx op;
  machine_mode opMode;
};
using Row = rule_row<Unary>;
using R = rule_outcome;

// The operand's own first operand, x in (not (neg x)), so op must be an expression that has one.
rtx operandOf(const Unary& u) { return XEXP(u.op, 0); }
bool isTopBitCount(const Unary& u) { return isTopBitCountOf(u.mode, XEXP(u.op, 1)); }
// The low part of a promoted subreg whose signedness matches the extension,
// the mode not wider than the subreg's register.
rule_outcome promotedLowPart(const Unary& u, bool unsignedExtension) {
  rtx op = u.op;
  if (op->code != SUBREG || !RTX_FLAG(op, SUBREG_PROMOTED) ||
      GET_MODE_SIZE(u.mode) > GET_MODE_SIZE(GET_MODE(SUBREG_REG(op))))
    return kRuleNext;
  const int promotedUnsigned = SUBREG_PROMOTED_UNSIGNED_P(op);
  // The promotion value is positive for unsigned and 0 for signed; a negative value satisfies
  // neither kind of extension.
  if (unsignedExtension ? promotedUnsigned <= 0 : promotedUnsigned != 0) return kRuleNext;
  // The register already holds the extended value, so taking its low part in the wider mode
  // replaces the extension. The row has then applied, and no later row is tried even if the hook
  // returns null.
  return rule_gives(rtl_hook_record.gen_lowpart_no_emit(u.mode, op));
}
bool is(const Unary& u, rtx_code c) { return u.op->code == c; }
// Adding a const_int is only meaningful outside the vector modes, whose
// constants are const_vectors.
bool scalarMode(const Unary& u) { return !mode_is_vector(u.mode); }
// make (code x) from x's mode.
rtx makeFromOwnMode(rtx_code code, machine_mode mode, rtx x) {
  // Used where a rule strips a layer and x may have another mode than the stripped expression. A
  // constant without a mode falls back to the result mode.
  return makeUnary(code, mode, x, GET_MODE(x) != VOIDmode ? GET_MODE(x) : mode);
}

// Rows for complement, resting on two's complement identities. Constants such as 1 and -1 are
// matched by pointer, which relies on their being shared objects.
constexpr Row kNotRules[] = {
    {"(not (not x))", [](const Unary& u) -> R { return is(u, NOT) ? rule_gives(operandOf(u)) : kRuleNext; }},
    {"(not comparison) in BI", [](const Unary& u) -> R {
       // Complement equals logical negation only for a one-bit value: in a wider mode the
       // complement of 1 is -2, which is not the result of a comparison.
       if (!isComparison(u.op) || u.mode != BImode) return kRuleNext;
       const rtx_code reversed = reversed_code_of_comparison(u.op, nullptr);
       // Some comparisons cannot be reversed, for example a floating-point less-than where an
       // operand may be a NaN: its opposite must also be true for unordered operands.
       if (reversed == UNKNOWN) return kRuleNext;
       return rule_gives(
           simplify_or_make_comparison(reversed, BImode, VOIDmode, XEXP(u.op, 0), XEXP(u.op, 1)));
     }},
    {"(not (plus x -1))", [](const Unary& u) -> R {
       // ~(x - 1) equals -x: with x = 5, ~4 is -5.
       if (!is(u, PLUS) || XEXP(u.op, 1) != get_const_int(-1)) return kRuleNext;
       return rule_gives(makeUnary(NEG, u.mode, XEXP(u.op, 0), u.mode));
     }},
    {"(not (plus x sign bit))", [](const Unary& u) -> R {
       // Adding the sign bit is the same as flipping it, since the carry leaves the mode, so the
       // complement can move into the constant. In 8 bits with x = 3, ~(3 + 0x80) is 0x7c, and so
       // is 3 ^ 0x7f.
       if (!is(u, PLUS) || XEXP(u.op, 1)->code != CONST_INT || !is_sign_bit_constant(u.mode, XEXP(u.op, 1)))
         return kRuleNext;
       rtx d = simplify_unary_rtx(NOT, u.mode, XEXP(u.op, 1), u.mode);
       return d ? rule_gives(makeBinary(XOR, u.mode, XEXP(u.op, 0), d)) : kRuleNext;
     }},
    {"(not (neg x))", [](const Unary& u) -> R {
       // ~(-x) equals x - 1.
       return is(u, NEG) && scalarMode(u) ? rule_gives(add_constant_to_rtx(operandOf(u), -1)) : kRuleNext;
     }},
    {"(not (xor x c))", [](const Unary& u) -> R {
       if (!is(u, XOR) || XEXP(u.op, 1)->code != CONST_INT) return kRuleNext;
       rtx d = simplify_unary_rtx(NOT, u.mode, XEXP(u.op, 1), u.mode);
       return d ? rule_gives(makeBinary(XOR, u.mode, XEXP(u.op, 0), d)) : kRuleNext;
     }},
    {"(not (ashift 1 y))", [](const Unary& u) -> R {
       // A word with one clear bit is ~1 rotated into place. In 8 bits with y = 3, ~(1 << 3) is
       // 0xf7, and 0xfe rotated left by 3 is 0xf7.
       if (!is(u, ASHIFT) || XEXP(u.op, 0) != const1_rtx()) return kRuleNext;
       return rule_gives(
           makeBinary(ROTATE, u.mode, makeUnary(NOT, u.mode, const1_rtx(), u.mode), XEXP(u.op, 1)));
     }},
    {"(not (low part of (ashift 1 y)))", [](const Unary& u) -> R {
       if (!isLowpartSubreg(u.op)) return kRuleNext;
       rtx inner = SUBREG_REG(u.op);
       const machine_mode m = GET_MODE(inner);
       if (inner->code != ASHIFT || XEXP(inner, 0) != const1_rtx() ||
           GET_MODE_SIZE(GET_MODE(u.op)) >= GET_MODE_SIZE(m))
         return kRuleNext;
       // The rotation stays in the wide mode because y may exceed the narrow width. With y = 12, a
       // 32-bit register and an 8-bit low part, the low byte comes out as 0xff; an 8-bit rotation
       // would wrap to 4 and give 0xef.
       rtx rot = new_rtx_ee(ROTATE, m, makeUnary(NOT, m, const1_rtx(), m), XEXP(inner, 1));
       return rule_gives(rtl_hook_record.gen_lowpart_no_emit(u.mode, rot));
     }},
    {"(not (ior a b)), (not (and a b))", [](const Unary& u) -> R {
       if (!is(u, IOR) && !is(u, AND)) return kRuleNext;
       machine_mode am, bm;
       rtx a = modeOr(XEXP(u.op, 0), u.mode, &am), b = modeOr(XEXP(u.op, 1), u.mode, &bm);
       // De Morgan's law: the complement is pushed into both operands, each simplified in its own
       // mode, and the operation changes between and and or.
       rtx na = makeUnary(NOT, am, a, am), nb = makeUnary(NOT, bm, b, bm);
       // When just one of the two is still a not, it goes first, so that equal expressions end up
       // in one shape.
       if (nb->code == NOT && na->code != NOT) std::swap(na, nb);
       return rule_gives(new_rtx_ee(is(u, IOR) ? AND : IOR, u.mode, na, nb));
     }},
};
// Ties the table to its row count: adding or dropping a row needs this number changed too, as with
// the other tables.
static_assert(std::size(kNotRules) == 9);

bool keepsSigns(const Unary& u) { return signedZerosOrRounding(u.mode); }

// Row order matters for sums: adding 1 is tried first and becomes a single not, then a constant
// that can be negated, and last the general sum, which matches the earlier shapes as well.
constexpr Row kNegRules[] = {
    {"(neg (neg x))", [](const Unary& u) -> R { return is(u, NEG) ? rule_gives(operandOf(u)) : kRuleNext; }},
    {"(neg (plus x 1))", [](const Unary& u) -> R {
       if (!is(u, PLUS) || XEXP(u.op, 1) != const1_rtx()) return kRuleNext;
       return rule_gives(makeUnary(NOT, u.mode, XEXP(u.op, 0), u.mode));
     }},
    {"(neg (plus x c))", [](const Unary& u) -> R {
       // -(x + c) becomes -c - x. With x = -2.0 and c = 2.0 the original is -0.0 and the rewrite
       // +0.0, hence the refusal when signs or directed rounding count.
       if (!is(u, PLUS) || keepsSigns(u)) return kRuleNext;
       rtx c = XEXP(u.op, 1);
       if (c->code != CONST_INT && c->code != CONST_DOUBLE) return kRuleNext;
       rtx n = simplify_unary_rtx(NEG, u.mode, c, u.mode);
       return n ? rule_gives(makeBinary(MINUS, u.mode, n, XEXP(u.op, 0))) : kRuleNext;
     }},
    {"(neg (plus x y))", [](const Unary& u) -> R {
       if (!is(u, PLUS) || keepsSigns(u)) return kRuleNext;
       return rule_gives(
           makeBinary(MINUS, u.mode, makeUnary(NEG, u.mode, XEXP(u.op, 0), u.mode), XEXP(u.op, 1)));
     }},
    {"(neg (not x))", [](const Unary& u) -> R {
       return is(u, NOT) && scalarMode(u) ? rule_gives(add_constant_to_rtx(operandOf(u), 1)) : kRuleNext;
     }},
    {"(neg (minus a b))", [](const Unary& u) -> R {
       if (!is(u, MINUS) || keepsSigns(u)) return kRuleNext;
       return rule_gives(makeBinary(MINUS, u.mode, XEXP(u.op, 1), XEXP(u.op, 0)));
     }},
    {"(neg (mult a b))", [](const Unary& u) -> R {
       // The sign of a product follows from the signs of its factors, zeros included, so signed
       // zeros are no obstacle here and only sign-dependent rounding is.
       if (!is(u, MULT) || honour_sign_dependent_rounding(u.mode)) return kRuleNext;
       return rule_gives(
           makeBinary(MULT, u.mode, makeUnary(NEG, u.mode, XEXP(u.op, 0), u.mode), XEXP(u.op, 1)));
     }},
    {"(neg (ashift a b))", [](const Unary& u) -> R {
       if (!is(u, ASHIFT)) return kRuleNext;
       // The negation moves inside only if it disappears there; otherwise the rewrite would swap
       // one negation for another.
       rtx n = simplify_unary_rtx(NEG, u.mode, XEXP(u.op, 0), u.mode);
       return n ? rule_gives(makeBinary(ASHIFT, u.mode, n, XEXP(u.op, 1))) : kRuleNext;
     }},
    {"(neg (ashiftrt x width-1))", [](const Unary& u) -> R {
       // The arithmetic shift gives 0 or -1, whose negation is 0 or 1, exactly what the logical
       // shift gives. The next row uses the same fact the other way round.
       if (!is(u, ASHIFTRT) || !isTopBitCount(u)) return kRuleNext;
       return rule_gives(makeBinary(LSHIFTRT, u.mode, XEXP(u.op, 0), XEXP(u.op, 1)));
     }},
    {"(neg (lshiftrt x width-1))", [](const Unary& u) -> R {
       if (!is(u, LSHIFTRT) || !isTopBitCount(u)) return kRuleNext;
       return rule_gives(makeBinary(ASHIFTRT, u.mode, XEXP(u.op, 0), XEXP(u.op, 1)));
     }},
    {"(neg (xor x 1)), x 0 or 1", [](const Unary& u) -> R {
       // With bit 0 the only one that may be set, x ^ 1 equals 1 - x, so the negation is x - 1: 0
       // for x = 1 and -1 for x = 0.
       if (!is(u, XOR) || !scalarMode(u) || XEXP(u.op, 1) != const1_rtx() ||
           known_nonzero_bits(XEXP(u.op, 0), u.mode) != 1)
         return kRuleNext;
       return rule_gives(add_constant_to_rtx(XEXP(u.op, 0), -1));
     }},
    {"(neg (lt x 0))", [](const Unary& u) -> R {
       if (!is(u, LT) || XEXP(u.op, 1) != const0_rtx()) return kRuleNext;
       rtx x = XEXP(u.op, 0);
       const machine_mode m = GET_MODE(x);
       if (GET_MODE_CLASS(m) != MODE_INT) return kRuleNext;
       // With a true comparison worth 1, the negation is -1 for negative x and 0 otherwise, which
       // is x's sign bit spread over its whole mode.
       rtx t = makeBinary(ASHIFTRT, m, x, get_const_int(int64_t(GET_MODE_BITSIZE(m)) - 1));
       if (m == u.mode) return rule_gives(t);
       // The shift was made in x's mode, so it is then resized. Both 0 and -1 survive sign
       // extension and truncation unchanged.
       if (GET_MODE_SIZE(m) < GET_MODE_SIZE(u.mode)) return rule_gives(makeUnary(SIGN_EXTEND, u.mode, t, m));
       return rule_gives(makeUnary(TRUNCATE, u.mode, t, m));
     }},
};
static_assert(std::size(kNegRules) == 12);

constexpr Row kSignExtendRules[] = {
    {"(sign_extend (truncate (minus label label)))", [](const Unary& u) -> R {
       if (!is(u, TRUNCATE)) return kRuleNext;
       rtx m = operandOf(u);
       // The full difference already exists in the mode asked for, so it is used directly. This
       // relies on the distance between two labels fitting the truncated mode.
       const bool ok = m->code == MINUS && GET_MODE(m) == u.mode && XEXP(m, 0)->code == LABEL_REF &&
                       XEXP(m, 1)->code == LABEL_REF;
       return ok ? rule_gives(m) : kRuleNext;
     }},
    {"(sign_extend promoted signed subreg)",
     [](const Unary& u) -> R { return promotedLowPart(u, false); }},
};
static_assert(std::size(kSignExtendRules) == 2);

constexpr Row kZeroExtendRules[] = {
    {"(zero_extend promoted unsigned subreg)",
     [](const Unary& u) -> R { return promotedLowPart(u, true); }},
};
static_assert(std::size(kZeroExtendRules) == 1);

constexpr Row kTruncateRules[] = {
    {"(truncate (extend x))", [](const Unary& u) -> R {
       const bool ok = (is(u, SIGN_EXTEND) || is(u, ZERO_EXTEND)) && GET_MODE(operandOf(u)) == u.mode;
       return ok ? rule_gives(operandOf(u)) : kRuleNext;
     }},
    {"(truncate (abs or neg (extend x)))", [](const Unary& u) -> R {
       if (!is(u, ABS) && !is(u, NEG)) return kRuleNext;
       rtx e = operandOf(u);
       if ((e->code != SIGN_EXTEND && e->code != ZERO_EXTEND) || GET_MODE(XEXP(e, 0)) != u.mode)
         return kRuleNext;
       return rule_gives(makeUnary(GET_CODE(u.op), u.mode, XEXP(e, 0), u.mode));
     }},
    {"(truncate (low part of (truncate y)))", [](const Unary& u) -> R {
       // Two narrowing steps keep the same low bits as one, so the truncation is taken straight
       // from y.
       if (!isLowpartSubreg(u.op) || SUBREG_REG(u.op)->code != TRUNCATE) return kRuleNext;
       rtx y = XEXP(SUBREG_REG(u.op), 0);
       return rule_gives(makeUnary(TRUNCATE, u.mode, y, GET_MODE(y)));
     }},
    {"(truncate x), x with enough sign-bit copies", [](const Unary& u) -> R {
       const machine_mode om = GET_MODE(u.op) != VOIDmode ? GET_MODE(u.op) : u.opMode;
       if (om == VOIDmode || GET_MODE_BITSIZE(om) <= GET_MODE_BITSIZE(u.mode)) return kRuleNext;
       // From 64 to 32 bits, 32 bits are dropped, so at least 33 copies of the sign bit are
       // required: the top bit kept must still be a sign copy for the value to survive.
       const uint32_t dropped = GET_MODE_BITSIZE(om) - GET_MODE_BITSIZE(u.mode);
       // A shifted product keeps its explicit truncation, the shape in which the high part of a
       // multiplication is written.
       const bool mulHigh = is(u, LSHIFTRT) && XEXP(u.op, 0)->code == MULT;
       if (mulHigh || known_sign_bit_copies(u.op, om) <= dropped) return kRuleNext;
       return rule_gives(rtl_hook_record.gen_lowpart_no_emit(u.mode, u.op));
     }},
    {"(truncate comparison)", [](const Unary& u) -> R {
       if (!isComparison(u.op) || GET_MODE_BITSIZE(u.mode) > 64 || !(GET_MODE_MASK(u.mode) & 1))
         return kRuleNext;
       return rule_gives(rtl_hook_record.gen_lowpart_no_emit(u.mode, u.op));
     }},
};
static_assert(std::size(kTruncateRules) == 5);

constexpr Row kFloatExtendRules[] = {
    {"(float_extend (float_extend x))", [](const Unary& u) -> R {
       return is(u, FLOAT_EXTEND) ? rule_gives(makeFromOwnMode(FLOAT_EXTEND, u.mode, operandOf(u))) : kRuleNext;
     }},
    {"(float_extend (float x)), exact", [](const Unary& u) -> R {
       // Exactness is required because the inner conversion rounds first. 16777217 converted to a
       // 24-bit significand becomes 16777216, while a direct conversion to a 53-bit one keeps it.
       if (!is(u, FLOAT) || GET_MODE_CLASS(GET_MODE(u.op)) != MODE_FLOAT ||
           !floatIsExact(GET_MODE(u.op), operandOf(u)))
         return kRuleNext;
       return rule_gives(makeFromOwnMode(FLOAT, u.mode, operandOf(u)));
     }},
};
static_assert(std::size(kFloatExtendRules) == 2);

// make (float_truncate x) when narrowing, else (float_extend x), in the
// operation's mode.
R floatResize(const Unary& u) {
  rtx x = operandOf(u);
  const bool narrower = GET_MODE_SIZE(u.mode) < GET_MODE_SIZE(GET_MODE(x));
  return rule_gives(makeUnary(narrower ? FLOAT_TRUNCATE : FLOAT_EXTEND, u.mode, x, u.mode));
}

// The first row must stay ahead of the second: for x already of the result mode, floatResize would
// make an extension from a mode to itself.
constexpr Row kFloatTruncateRules[] = {
    {"(float_truncate (float_extend x)), x of the mode", [](const Unary& u) -> R {
       return is(u, FLOAT_EXTEND) && GET_MODE(operandOf(u)) == u.mode ? rule_gives(operandOf(u)) : kRuleNext;
     }},
    {"(float_truncate (float_extend x))", [](const Unary& u) -> R {
       return is(u, FLOAT_EXTEND) ? floatResize(u) : kRuleNext;
     }},
    {"(float_truncate (float_truncate x)), unsafe", [](const Unary& u) -> R {
       // Rounding twice can differ from rounding once, so this merge waits for the unsafe-math
       // flag.
       return is(u, FLOAT_TRUNCATE) && option_words().flag_unsafe_math_optimizations ? floatResize(u)
                                                                                       : kRuleNext;
     }},
    {"(float_truncate (float x))", [](const Unary& u) -> R {
       if (!is(u, FLOAT)) return kRuleNext;
       // If the inner conversion is exact, the outer truncation does the only rounding and
       // converting directly gives the same value. Otherwise the double rounding is accepted only
       // under unsafe math.
       if (!option_words().flag_unsafe_math_optimizations && !floatIsExact(GET_MODE(u.op), operandOf(u)))
         return kRuleNext;
       return rule_gives(makeFromOwnMode(FLOAT, u.mode, operandOf(u)));
     }},
    {"(float_truncate (abs or neg (float_extend x)))", [](const Unary& u) -> R {
       // Abs and neg change just the sign, so they give the same value in x's own mode as in the
       // wider one.
       if ((!is(u, ABS) && !is(u, NEG)) || operandOf(u)->code != FLOAT_EXTEND ||
           GET_MODE(XEXP(operandOf(u), 0)) != u.mode)
         return kRuleNext;
       return rule_gives(makeUnary(GET_CODE(u.op), u.mode, XEXP(operandOf(u), 0), u.mode));
     }},
    // The low part of a narrowing already made: that narrowing, when it is
    // of the mode asked for.
    {"(float_truncate (low part of (float_truncate y)))", [](const Unary& u) -> R {
       const bool ok = isLowpartSubreg(u.op) && SUBREG_REG(u.op)->code == FLOAT_TRUNCATE &&
                       GET_MODE(SUBREG_REG(u.op)) == u.mode;
       return ok ? rule_gives(SUBREG_REG(u.op)) : kRuleNext;
     }},
};
static_assert(std::size(kFloatTruncateRules) == 6);

constexpr Row kFloatRules[] = {
    {"(float (sign_extend x))", [](const Unary& u) -> R {
       // Sign extension keeps the signed value, so the conversion can start from the narrower
       // operand.
       return is(u, SIGN_EXTEND) ? rule_gives(makeFromOwnMode(FLOAT, u.mode, operandOf(u))) : kRuleNext;
     }},
};
static_assert(std::size(kFloatRules) == 1);

constexpr Row kAbsRules[] = {
    {"(abs (neg x))", [](const Unary& u) -> R {
       return is(u, NEG) ? rule_gives(makeFromOwnMode(ABS, u.mode, operandOf(u))) : kRuleNext;
     }},
    {"(abs x), x of mode VOID", [](const Unary& u) -> R {
       // Applies with no result on purpose: it ends the table, since the rows below need the
       // operand's mode and width to reason about its bits.
       return GET_MODE(u.op) == VOIDmode ? rule_gives(nullptr) : kRuleNext;
     }},
    {"(abs (ffs x)), (abs (abs x))", [](const Unary& u) -> R {
       // The value of ffs is 0 or a bit position, and abs of an abs changes nothing, so the
       // operand is already the answer.
       return is(u, FFS) || is(u, ABS) ? rule_gives(u.op) : kRuleNext;
     }},
    {"(abs x), sign bit known clear", [](const Unary& u) -> R {
       const machine_mode om = GET_MODE(u.op);
       const uint32_t bits = GET_MODE_BITSIZE(om);
       // The known bits come back in one word, so wider modes are passed over; the width test
       // keeps the shift below from going negative.
       if (GET_MODE_SIZE(om) > 8 || bits < 1) return kRuleNext;
       return !(known_nonzero_bits(u.op, om) & (uint64_t(1) << (bits - 1))) ? rule_gives(u.op) : kRuleNext;
     }},
    {"(abs x), x 0 or -1", [](const Unary& u) -> R {
       // When every bit is a copy of the sign bit, x is 0 or -1, and for both the absolute value
       // equals the negation.
       if (known_sign_bit_copies(u.op, u.mode) != GET_MODE_BITSIZE(u.mode)) return kRuleNext;
       return rule_gives(new_rtx_e(NEG, u.mode, u.op));
     }},
};
static_assert(std::size(kAbsRules) == 5);

constexpr Row kBswapRules[] = {
    {"(bswap (bswap x))", [](const Unary& u) -> R { return is(u, BSWAP) ? rule_gives(operandOf(u)) : kRuleNext; }},
};
static_assert(std::size(kBswapRules) == 1);

constexpr Row kFfsRules[] = {
    {"(ffs (extend x))", [](const Unary& u) -> R {
       // Either extension adds bits above the existing ones and turns zero into zero, so the
       // lowest set bit stays where it was.
       if (!is(u, SIGN_EXTEND) && !is(u, ZERO_EXTEND)) return kRuleNext;
       return rule_gives(makeFromOwnMode(FFS, u.mode, operandOf(u)));
     }},
};
static_assert(std::size(kFfsRules) == 1);

// Rotating keeps the count of set bits, when the count has no side effect.
R bitCountOfRotate(const Unary& u) {
  // The rewrite discards the rotate count, so an expression with effects there must be kept.
  if ((!is(u, ROTATE) && !is(u, ROTATERT)) || side_effects_p(XEXP(u.op, 1))) return kRuleNext;
  return rule_gives(makeFromOwnMode(u.code, u.mode, operandOf(u)));
}

constexpr Row kPopcountRules[] = {
    {"(popcount (zero_extend x)), (popcount (bswap x))", [](const Unary& u) -> R {
       // Sign extension is absent because it can add set bits: 8-bit 0x80 has one, but extended to
       // 16 bits it is 0xff80 with nine.
       if (!is(u, ZERO_EXTEND) && !is(u, BSWAP)) return kRuleNext;
       return rule_gives(makeFromOwnMode(POPCOUNT, u.mode, operandOf(u)));
     }},
    {"(popcount (rotate x y))", bitCountOfRotate},
};
static_assert(std::size(kPopcountRules) == 2);

constexpr Row kParityRules[] = {
    {"(parity (not, bswap or extend x))", [](const Unary& u) -> R {
       // Sign extension from 8 to 16 bits adds either no set bits or eight, and complementing 8
       // bits turns 0x01 with one set bit into 0xfe with seven; parity is the same in both cases.
       if (!is(u, NOT) && !is(u, BSWAP) && !is(u, SIGN_EXTEND) && !is(u, ZERO_EXTEND)) return kRuleNext;
       return rule_gives(makeFromOwnMode(PARITY, u.mode, operandOf(u)));
     }},
    {"(parity (rotate x y))", bitCountOfRotate},
};
static_assert(std::size(kParityRules) == 2);

// Picks the table for the code. A code without a table gives null, which callers read as no
// simplification.
rtx simplifyUnaryRules(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  const Unary u{code, mode, op, opMode};
  switch (code) {
    case NOT: return apply_rule_table(kNotRules, u);
    case NEG: return apply_rule_table(kNegRules, u);
    case SIGN_EXTEND: return apply_rule_table(kSignExtendRules, u);
    case ZERO_EXTEND: return apply_rule_table(kZeroExtendRules, u);
    case TRUNCATE:
      if (GET_MODE_CLASS(mode) == MODE_PARTIAL_INT) return nullptr;
      return apply_rule_table(kTruncateRules, u);
    case FLOAT_EXTEND: return apply_rule_table(kFloatExtendRules, u);
    case FLOAT_TRUNCATE: return apply_rule_table(kFloatTruncateRules, u);
    case FLOAT: return apply_rule_table(kFloatRules, u);
    case ABS: return apply_rule_table(kAbsRules, u);
    case BSWAP: return apply_rule_table(kBswapRules, u);
    case FFS: return apply_rule_table(kFfsRules, u);
    case POPCOUNT: return apply_rule_table(kPopcountRules, u);
    case PARITY: return apply_rule_table(kParityRules, u);
    default: return nullptr;
  }
}

}  // namespace

// Constant folding is tried first and the algebraic rules second; null means neither helped. The
// rules and the vector fold call back into this function, so nested expressions are simplified
// through the same path.
rtx simplify_unary_rtx(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (!op) return nullptr;
  // Deep input fails the compile rather than the stack.
  if (!tree_recursion_enter()) return nullptr;
  // The rules match on the operand's code, so the CONST wrapper is taken off to expose the
  // expression inside.
  if (op->code == CONST) op = XEXP(op, 0);
  // Folding looks at the value behind a constant pool reference, while the rules below get the
  // operand itself.
  rtx r = simplify_const_unary_operation(code, mode, constant_pool_value_of(op), opMode);
  if (!r) r = simplifyUnaryRules(code, mode, op, opMode);
  // Balances the enter above. An early return added between the two would leave the depth count
  // raised for the rest of the compile.
  tree_recursion_leave();
  return r;
}
