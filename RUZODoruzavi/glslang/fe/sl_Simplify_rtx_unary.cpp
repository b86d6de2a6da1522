// The simplifier's unary rules: constant folding of one-operand operations
// (vector broadcast and element-wise folding, integer and real conversions,
// the bit operations on one or two words, the real operations) and the
// algebraic identities of not, neg, the extensions and truncations, the
// float conversions, abs, bswap, ffs, popcount and parity.
#include <bit>
#include <cstring>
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

constexpr const char kConstUnary[] = "simplify_const_unary_operation";

rtx failConstUnary(int line) { return fail_at(line, kConstUnary); }

// The (low, high) pair of a VOID-mode integer constant.
void integerPair(const_rtx x, uint64_t* low, int64_t* high) {
  if (x->code == CONST_INT) {
    *low = uint64_t(INTVAL(x));
    *high = INTVAL(x) < 0 ? -1 : 0;
  } else {
    *low = uint64_t(x->fld[0].rt_wint);
    *high = x->fld[1].rt_wint;
  }
}

bool isVoidIntegerConstant(const_rtx x) {
  return x->code == CONST_INT || (x->code == CONST_DOUBLE && GET_MODE(x) == VOIDmode);
}

uint64_t lowBitsMask(uint32_t bits) {
  return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

uint64_t byteSwap(uint64_t v, uint32_t bytes) {
  uint64_t out = 0;
  for (uint32_t i = 0; i < bytes && i < 8; ++i) out |= ((v >> (8 * i)) & 0xff) << (8 * (bytes - 1 - i));
  return out;
}

// 1. Broadcasting a constant into a vector.
rtx foldVecDuplicate(machine_mode mode, rtx op, bool* done) {
  *done = false;
  if (!mode_is_vector(mode)) return *done = true, failConstUnary(892);
  const machine_mode inner = GET_MODE_INNER(mode);
  const machine_mode opMode = GET_MODE(op);
  if (opMode != VOIDmode) {
    if (!mode_is_vector(opMode) && opMode != inner) return *done = true, failConstUnary(896);
    if (mode_is_vector(opMode) && GET_MODE_INNER(opMode) != inner)
      return *done = true, failConstUnary(899);
  }
  if (op->code != CONST_INT && op->code != CONST_DOUBLE && op->code != CONST_VECTOR) return nullptr;
  *done = true;
  const uint32_t elSize = GET_MODE_SIZE(inner);
  const int n = elSize ? int(GET_MODE_SIZE(mode) / elSize) : 0;
  if (n <= 0) return nullptr;
  rtx_vector v = alloc_rtx_vector(n);
  if (op->code != CONST_VECTOR) {
    for (int i = 0; i < n; ++i) RTVEC_ELT(v, i) = op;
  } else {
    const int m = XVEC(op, 0) ? XVECLEN(op, 0) : 0;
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
  if (!XVEC(op, 0) || n != XVECLEN(op, 0)) return failConstUnary(937);
  machine_mode opInner = GET_MODE_INNER(GET_MODE(op));
  if (opInner == VOIDmode) opInner = inner;
  rtx_vector v = alloc_rtx_vector(n);
  for (int i = 0; i < n; ++i) {
    rtx el = XVECEXP(op, 0, i);
    rtx r = simplify_unary_rtx(code, inner, el, GET_MODE(el) != VOIDmode ? GET_MODE(el) : opInner);
    if (!r) return nullptr;
    RTVEC_ELT(v, i) = r;
  }
  return const_vector_from_elements(mode, v);
}

// 5. One word: the integer table on a const_int, 1 <= width <= 64.
rtx foldSingleWord(rtx_code code, machine_mode mode, machine_mode opMode, int64_t value) {
  const uint32_t width = GET_MODE_BITSIZE(mode);
  const uint64_t v = uint64_t(value);
  const uint64_t m = GET_MODE_MASK(mode) & lowBitsMask(width);
  uint64_t r;
  switch (code) {
    case NOT: r = ~v; break;
    case NEG: r = 0 - v; break;
    case ABS: r = value < 0 ? 0 - v : v; break;
    case FFS: {
      const uint64_t x = v & m;
      r = x ? uint64_t(std::countr_zero(x)) + 1 : 0;
      break;
    }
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
      if (opMode == VOIDmode) return failConstUnary(1083);
      const uint32_t bits = GET_MODE_BITSIZE(opMode);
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
      if (opMode == VOIDmode) opMode = mode;
      const uint32_t bits = GET_MODE_BITSIZE(opMode);
      if (bits == 64) {
        if (width != 64) return failConstUnary(1106);
        r = v;
      } else if (bits > 64) {
        return nullptr;
      } else {
        r = v & lowBitsMask(bits);
        if (bits > 0 && ((r >> (bits - 1)) & 1)) r |= ~lowBitsMask(bits);
      }
      break;
    }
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
  const uint64_t uh = uint64_t(h);
  switch (code) {
    case NOT:
      lv = ~l;
      hv = int64_t(~uh);
      break;
    case NEG: double_word_negate(l, h, &lv, &hv); break;
    case ABS:
      if (h < 0) {
        double_word_negate(l, h, &lv, &hv);
      } else {
        lv = l;
        hv = h;
      }
      break;
    case FFS:
      lv = l ? uint64_t(std::countr_zero(l)) + 1 : uh ? uint64_t(std::countr_zero(uh)) + 65 : 0;
      hv = 0;
      break;
    case CLZ:
      lv = uh  ? uint64_t(width - 65 - (std::bit_width(uh) - 1))
           : l ? uint64_t(width - 1 - (std::bit_width(l) - 1))
               : width;
      hv = 0;
      break;
    case CTZ:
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
      if (GET_MODE_SIZE(opMode) > 8) return nullptr;
      lv = l & GET_MODE_MASK(opMode);
      hv = 0;
      break;
    case SIGN_EXTEND: {
      if (opMode == VOIDmode || GET_MODE_BITSIZE(opMode) > 64) return nullptr;
      const uint32_t bits = GET_MODE_PRECISION(opMode);
      lv = l & GET_MODE_MASK(opMode);
      if (bits > 0 && bits < 64 && ((lv >> (bits - 1)) & 1)) lv |= ~lowBitsMask(bits);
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
      if (honour_signaling_nans(mode) && real_value_is_nan(&v)) return nullptr;
      real_value_sqrt(&r, mode, &v);
      break;
    case ABS: real_arithmetic(&r, tree_code::abs_expr, &v, nullptr); break;
    case NEG: real_arithmetic(&r, tree_code::negate_expr, &v, nullptr); break;
    case FLOAT_TRUNCATE: r = real_value_truncate_to_mode(mode, &v); break;
    case FLOAT_EXTEND: r = v; break;
    case FIX: real_arithmetic(&r, tree_code::fix_trunc_expr, &v, nullptr); break;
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
    if (real_value_is_nan(&v)) return const0_rtx();
    // The bounds of a signed width-bit value, exactly.
    double_word maxv = double_word_mask(width - 1);
    double_word minv{~maxv.low, ~maxv.high};
    real_number rmax, rmin;
    real_value_from_integer(&rmax, VOIDmode, maxv.low, maxv.high, false);
    real_value_from_integer(&rmin, VOIDmode, minv.low, minv.high, false);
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

rtx simplify_const_unary_operation(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (!op) return nullptr;
  const uint32_t width = GET_MODE_BITSIZE(mode);
  if (code == VEC_DUPLICATE) {
    bool done = false;
    rtx r = foldVecDuplicate(mode, op, &done);
    if (done) return r;
  }
  if (mode_is_vector(mode) && op->code == CONST_VECTOR) return foldVectorElements(code, mode, op);
  if ((code == FLOAT || code == UNSIGNED_FLOAT) && isVoidIntegerConstant(op)) {
    // Integer constants only convert into a real mode.
    if (GET_MODE_CLASS(mode) != MODE_FLOAT) return nullptr;
    uint64_t low;
    int64_t high;
    integerPair(op, &low, &high);
    if (code == UNSIGNED_FLOAT) {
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
  if (op->code == CONST_INT && width >= 1 && width <= 64)
    return foldSingleWord(code, mode, opMode, INTVAL(op));
  // Two words: only the integer modes have double-word constants.
  if (isVoidIntegerConstant(op) && width >= 1 && width <= 128 &&
      (width > 64 || op->code == CONST_DOUBLE) &&
      (GET_MODE_CLASS(mode) == MODE_INT || GET_MODE_CLASS(mode) == MODE_PARTIAL_INT))
    return foldDoubleWord(code, mode, opMode, op);
  // Real constants: the operand must be a real value, not an integer pair.
  if (op->code == CONST_DOUBLE && GET_MODE_CLASS(GET_MODE(op)) == MODE_FLOAT) {
    if (GET_MODE_CLASS(mode) == MODE_FLOAT) return foldReal(code, mode, op);
    if (GET_MODE_CLASS(mode) == MODE_INT && width >= 1 && width <= 128)
      return foldRealToInteger(code, mode, op);
  }
  return nullptr;
}

bool is_sign_bit_constant(machine_mode mode, const_rtx x) {
  if (!x || GET_MODE_CLASS(mode) != MODE_INT) return false;
  const uint32_t size = GET_MODE_SIZE(mode), width = GET_MODE_BITSIZE(mode);
  if (size < 1 || size > 16) return false;
  if (size <= 8) {
    if (x->code != CONST_INT) return false;
    return (uint64_t(INTVAL(x)) & lowBitsMask(width)) == uint64_t(1) << (width - 1);
  }
  if (x->code != CONST_DOUBLE || GET_MODE(x) != VOIDmode) return false;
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
  return honour_signed_zeros(mode) || honour_sign_dependent_rounding(mode);
}

bool isLowpartSubreg(rtx x) { return x->code == SUBREG && subreg_is_lowpart(x); }

bool isComparison(const_rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}

rtx modeOr(rtx x, machine_mode fallback, machine_mode* out) {
  *out = GET_MODE(x) != VOIDmode ? GET_MODE(x) : fallback;
  return x;
}

// Whether (float x) is exact in the real mode m.
bool floatIsExact(machine_mode m, rtx x) {
  const machine_mode xm = GET_MODE(x);
  if (xm == VOIDmode) return false;
  return real_format_significand_bits(m) >=
         int32_t(GET_MODE_BITSIZE(xm)) - int32_t(known_sign_bit_copies(x, xm));
}

rtx simplifyNot(machine_mode mode, rtx op) {
  const rtx_code c = GET_CODE(op);
  if (c == NOT) return XEXP(op, 0);
  if (isComparison(op) && mode == BImode) {
    const rtx_code reversed = reversed_code_of_comparison(op, nullptr);
    if (reversed != UNKNOWN)
      return simplify_or_make_comparison(reversed, BImode, VOIDmode, XEXP(op, 0), XEXP(op, 1));
  }
  if (c == PLUS && XEXP(op, 1) == get_const_int(-1)) return makeUnary(NEG, mode, XEXP(op, 0), mode);
  if (c == PLUS && XEXP(op, 1)->code == CONST_INT && is_sign_bit_constant(mode, XEXP(op, 1))) {
    if (rtx d = simplify_unary_rtx(NOT, mode, XEXP(op, 1), mode))
      return makeBinary(XOR, mode, XEXP(op, 0), d);
  }
  if (c == NEG) return add_constant_to_rtx(XEXP(op, 0), -1);
  if (c == XOR && XEXP(op, 1)->code == CONST_INT) {
    if (rtx d = simplify_unary_rtx(NOT, mode, XEXP(op, 1), mode))
      return makeBinary(XOR, mode, XEXP(op, 0), d);
  }
  if (c == ASHIFT && XEXP(op, 0) == const1_rtx())
    return makeBinary(ROTATE, mode, makeUnary(NOT, mode, const1_rtx(), mode), XEXP(op, 1));
  if (isLowpartSubreg(op)) {
    rtx inner = SUBREG_REG(op);
    const machine_mode m = GET_MODE(inner);
    if (inner->code == ASHIFT && XEXP(inner, 0) == const1_rtx() &&
        GET_MODE_SIZE(GET_MODE(op)) < GET_MODE_SIZE(m)) {
      rtx rot = new_rtx_ee(ROTATE, m, makeUnary(NOT, m, const1_rtx(), m), XEXP(inner, 1));
      return rtl_hook_record.gen_lowpart_no_emit(mode, rot);
    }
  }
  if (c == IOR || c == AND) {
    machine_mode am, bm;
    rtx a = modeOr(XEXP(op, 0), mode, &am), b = modeOr(XEXP(op, 1), mode, &bm);
    rtx na = makeUnary(NOT, am, a, am), nb = makeUnary(NOT, bm, b, bm);
    if (nb->code == NOT && na->code != NOT) std::swap(na, nb);
    return new_rtx_ee(c == IOR ? AND : IOR, mode, na, nb);
  }
  return nullptr;
}

rtx simplifyNeg(machine_mode mode, rtx op) {
  const rtx_code c = GET_CODE(op);
  const bool keepSigns = signedZerosOrRounding(mode);
  if (c == NEG) return XEXP(op, 0);
  if (c == PLUS && XEXP(op, 1) == const1_rtx()) return makeUnary(NOT, mode, XEXP(op, 0), mode);
  if (c == PLUS && !keepSigns &&
      (XEXP(op, 1)->code == CONST_INT || XEXP(op, 1)->code == CONST_DOUBLE)) {
    if (rtx n = simplify_unary_rtx(NEG, mode, XEXP(op, 1), mode))
      return makeBinary(MINUS, mode, n, XEXP(op, 0));
  }
  if (c == PLUS && !keepSigns)
    return makeBinary(MINUS, mode, makeUnary(NEG, mode, XEXP(op, 0), mode), XEXP(op, 1));
  if (c == NOT) return add_constant_to_rtx(XEXP(op, 0), 1);
  if (c == MINUS && !keepSigns) return makeBinary(MINUS, mode, XEXP(op, 1), XEXP(op, 0));
  if (c == MULT && !honour_sign_dependent_rounding(mode))
    return makeBinary(MULT, mode, makeUnary(NEG, mode, XEXP(op, 0), mode), XEXP(op, 1));
  if (c == ASHIFT) {
    if (rtx n = simplify_unary_rtx(NEG, mode, XEXP(op, 0), mode))
      return makeBinary(ASHIFT, mode, n, XEXP(op, 1));
  }
  const int64_t top = int64_t(GET_MODE_BITSIZE(mode)) - 1;
  if ((c == ASHIFTRT || c == LSHIFTRT) && XEXP(op, 1)->code == CONST_INT &&
      INTVAL(XEXP(op, 1)) == top)
    return makeBinary(c == ASHIFTRT ? LSHIFTRT : ASHIFTRT, mode, XEXP(op, 0), XEXP(op, 1));
  if (c == XOR && XEXP(op, 1) == const1_rtx() && known_nonzero_bits(XEXP(op, 0), mode) == 1)
    return add_constant_to_rtx(XEXP(op, 0), -1);
  if (c == LT && XEXP(op, 1) == const0_rtx()) {
    rtx x = XEXP(op, 0);
    const machine_mode m = GET_MODE(x);
    if (GET_MODE_CLASS(m) == MODE_INT) {
      rtx t = makeBinary(ASHIFTRT, m, x, get_const_int(int64_t(GET_MODE_BITSIZE(m)) - 1));
      if (m == mode) return t;
      if (GET_MODE_SIZE(m) < GET_MODE_SIZE(mode)) return makeUnary(SIGN_EXTEND, mode, t, m);
      return makeUnary(TRUNCATE, mode, t, m);
    }
  }
  return nullptr;
}

rtx simplifyExtension(rtx_code code, machine_mode mode, rtx op) {
  if (code == SIGN_EXTEND && op->code == TRUNCATE) {
    rtx m = XEXP(op, 0);
    if (m->code == MINUS && GET_MODE(m) == mode && XEXP(m, 0)->code == LABEL_REF &&
        XEXP(m, 1)->code == LABEL_REF)
      return m;
  }
  if (op->code == SUBREG && RTX_FLAG(op, SUBREG_PROMOTED) &&
      GET_MODE_SIZE(mode) <= GET_MODE_SIZE(GET_MODE(SUBREG_REG(op)))) {
    const int promotedUnsigned = SUBREG_PROMOTED_UNSIGNED_P(op);
    if ((code == SIGN_EXTEND && promotedUnsigned == 0) ||
        (code == ZERO_EXTEND && promotedUnsigned > 0))
      return rtl_hook_record.gen_lowpart_no_emit(mode, op);
  }
  return nullptr;
}

rtx simplifyTruncate(machine_mode mode, rtx op, machine_mode opMode) {
  if (GET_MODE_CLASS(mode) == MODE_PARTIAL_INT) return nullptr;
  const rtx_code c = GET_CODE(op);
  if ((c == SIGN_EXTEND || c == ZERO_EXTEND) && GET_MODE(XEXP(op, 0)) == mode) return XEXP(op, 0);
  if (c == ABS || c == NEG) {
    rtx e = XEXP(op, 0);
    if ((e->code == SIGN_EXTEND || e->code == ZERO_EXTEND) && GET_MODE(XEXP(e, 0)) == mode)
      return makeUnary(c, mode, XEXP(e, 0), mode);
  }
  if (isLowpartSubreg(op) && SUBREG_REG(op)->code == TRUNCATE) {
    rtx y = XEXP(SUBREG_REG(op), 0);
    return makeUnary(TRUNCATE, mode, y, GET_MODE(y));
  }
  const machine_mode om = GET_MODE(op) != VOIDmode ? GET_MODE(op) : opMode;
  if (om != VOIDmode && GET_MODE_BITSIZE(om) > GET_MODE_BITSIZE(mode)) {
    const uint32_t dropped = GET_MODE_BITSIZE(om) - GET_MODE_BITSIZE(mode);
    const bool mulHigh = c == LSHIFTRT && XEXP(op, 0)->code == MULT;
    if (!mulHigh && known_sign_bit_copies(op, om) > dropped)
      return rtl_hook_record.gen_lowpart_no_emit(mode, op);
  }
  if (isComparison(op) && GET_MODE_BITSIZE(mode) <= 64 && (GET_MODE_MASK(mode) & 1))
    return rtl_hook_record.gen_lowpart_no_emit(mode, op);
  return nullptr;
}

rtx simplifyFloatExtend(machine_mode mode, rtx op) {
  if (op->code == FLOAT_EXTEND) {
    rtx x = XEXP(op, 0);
    return makeUnary(FLOAT_EXTEND, mode, x, GET_MODE(x));
  }
  if (op->code == FLOAT && GET_MODE_CLASS(GET_MODE(op)) == MODE_FLOAT &&
      floatIsExact(GET_MODE(op), XEXP(op, 0))) {
    rtx x = XEXP(op, 0);
    return makeUnary(FLOAT, mode, x, GET_MODE(x));
  }
  return nullptr;
}

rtx simplifyFloatTruncate(machine_mode mode, rtx op) {
  const rtx_code c = GET_CODE(op);
  const bool unsafe = option_words().flag_unsafe_math_optimizations;
  if (c == FLOAT_EXTEND && GET_MODE(XEXP(op, 0)) == mode) return XEXP(op, 0);
  if (c == FLOAT_EXTEND || (c == FLOAT_TRUNCATE && unsafe)) {
    rtx x = XEXP(op, 0);
    const bool narrower = GET_MODE_SIZE(mode) < GET_MODE_SIZE(GET_MODE(x));
    return makeUnary(narrower ? FLOAT_TRUNCATE : FLOAT_EXTEND, mode, x, mode);
  }
  if (c == FLOAT && (unsafe || floatIsExact(GET_MODE(op), XEXP(op, 0)))) {
    rtx x = XEXP(op, 0);
    return makeUnary(FLOAT, mode, x, GET_MODE(x));
  }
  if ((c == ABS || c == NEG) && XEXP(op, 0)->code == FLOAT_EXTEND &&
      GET_MODE(XEXP(XEXP(op, 0), 0)) == mode)
    return makeUnary(c, mode, XEXP(XEXP(op, 0), 0), mode);
  // The low part of a narrowing already made: that narrowing, when it is of
  // the mode asked for.
  if (isLowpartSubreg(op) && SUBREG_REG(op)->code == FLOAT_TRUNCATE &&
      GET_MODE(SUBREG_REG(op)) == mode)
    return SUBREG_REG(op);
  return nullptr;
}

rtx simplifyAbs(machine_mode mode, rtx op) {
  const machine_mode om = GET_MODE(op);
  if (op->code == NEG) {
    rtx x = XEXP(op, 0);
    return makeUnary(ABS, mode, x, GET_MODE(x));
  }
  if (om == VOIDmode) return nullptr;
  if (op->code == FFS || op->code == ABS) return op;
  const uint32_t bits = GET_MODE_BITSIZE(om);
  if (GET_MODE_SIZE(om) <= 8 && bits >= 1 &&
      !(known_nonzero_bits(op, om) & (uint64_t(1) << (bits - 1))))
    return op;
  if (known_sign_bit_copies(op, mode) == GET_MODE_BITSIZE(mode)) return new_rtx_e(NEG, mode, op);
  return nullptr;
}

rtx simplifyBitCount(rtx_code code, machine_mode mode, rtx op) {
  const rtx_code c = GET_CODE(op);
  bool through = false;
  switch (code) {
    case FFS: through = c == SIGN_EXTEND || c == ZERO_EXTEND; break;
    case POPCOUNT: through = c == ZERO_EXTEND || c == BSWAP; break;
    case PARITY:
      through = c == NOT || c == BSWAP || c == SIGN_EXTEND || c == ZERO_EXTEND;
      break;
    default: break;
  }
  if (!through && code != FFS && (c == ROTATE || c == ROTATERT) && !side_effects_p(XEXP(op, 1)))
    through = true;
  if (!through) return nullptr;
  rtx x = XEXP(op, 0);
  return makeUnary(code, mode, x, GET_MODE(x) != VOIDmode ? GET_MODE(x) : mode);
}

rtx simplifyUnaryRules(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  switch (code) {
    case NOT: return simplifyNot(mode, op);
    case NEG: return simplifyNeg(mode, op);
    case SIGN_EXTEND:
    case ZERO_EXTEND: return simplifyExtension(code, mode, op);
    case TRUNCATE: return simplifyTruncate(mode, op, opMode);
    case FLOAT_EXTEND: return simplifyFloatExtend(mode, op);
    case FLOAT_TRUNCATE: return simplifyFloatTruncate(mode, op);
    case FLOAT:
      if (op->code == SIGN_EXTEND) {
        rtx x = XEXP(op, 0);
        return makeUnary(FLOAT, mode, x, GET_MODE(x));
      }
      return nullptr;
    case ABS: return simplifyAbs(mode, op);
    case BSWAP: return op->code == BSWAP ? XEXP(op, 0) : nullptr;
    case FFS:
    case POPCOUNT:
    case PARITY: return simplifyBitCount(code, mode, op);
    default: return nullptr;
  }
}

}  // namespace

rtx simplify_unary_rtx(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (!op) return nullptr;
  // Deep input fails the compile rather than the stack.
  if (!tree_recursion_enter()) return nullptr;
  if (op->code == CONST) op = XEXP(op, 0);
  rtx r = simplify_const_unary_operation(code, mode, constant_pool_value_of(op), opMode);
  if (!r) r = simplifyUnaryRules(code, mode, op, opMode);
  tree_recursion_leave();
  return r;
}
