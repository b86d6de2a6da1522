// The simplifier's binary rules: constant folding of two-operand
// operations (vectors element by element, SF and DF under the IEEE guards of
// the option flags, TI over double words, narrower integers over one word),
// the ordered identities of every binary code, plus-minus chains and
// reassociation.
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "fe/double_word.h"
#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Simplify_rtx_rules.h"

using namespace simplify_rules;

namespace {

// Turns a two-operand operation into a simpler equivalent rtx, or returns null when it finds none.
// simplify_binary_operation orders commutative operands, looks both through the constant pool,
// tries simplify_const_binary_operation, and then hands an Operands record to the rule table or
// vector routine of the code. Rules build their results through helpers that simplify again, so
// the entry point is re-entered at depth and counts its recursion. Sums and differences of
// integers may pass to simplify_plus_minus_chain, which flattens, sorts and recombines them, while
// other associative codes end in simplify_reassociate_binary.
constexpr const char kConstBinary[] = "simplify_const_binary_operation";
// These names go to fail_at with a position number when operands break a structural rule, as
// opposed to a plain null, which means that no simplification was found.
constexpr const char kBinary[] = "simplify_binary_operation";
constexpr const char kBinaryRules[] = "simplify_binary_operation_1";

// A CONST_VECTOR is left out on purpose: the VEC_CONCAT branch of simplify_const_binary_operation
// uses this test, so foldVecConcat receives single elements.
bool isConstScalar(const_rtx x) {
  return x->code == CONST_INT || x->code == CONST_FIXED || x->code == CONST_DOUBLE;
}

// CONST_DOUBLE does two jobs. With VOIDmode it holds a double-word integer, with a float mode it
// holds a real, so the mode must be tested before the words are read as an integer.
bool isVoidInteger(const_rtx x) {
  return x->code == CONST_INT || (x->code == CONST_DOUBLE && GET_MODE(x) == VOIDmode);
}

// Widens a constant to a low and high word. A CONST_INT is sign-extended: -2 gives a low word of
// 0xfffffffffffffffe and a high word of -1. The caller must have checked isVoidInteger, because
// any other rtx would have its fields misread.
void integerPair(const_rtx x, uint64_t* low, int64_t* high) {
  if (x->code == CONST_INT) {
    *low = uint64_t(INTVAL(x));
    *high = INTVAL(x) < 0 ? -1 : 0;
  } else {
    *low = uint64_t(x->fld[0].rt_wint);
    *high = x->fld[1].rt_wint;
  }
}

// The test for 64 is needed because shifting a 64-bit value by 64 is undefined in C++. A width of
// 8 gives 0xff.
uint64_t lowBits(uint32_t bits) { return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1; }

// An element size of zero yields 0 rather than a division by zero.
int unitsOf(machine_mode m) {
  const uint32_t el = GET_MODE_SIZE(GET_MODE_INNER(m));
  return el ? int(GET_MODE_SIZE(m) / el) : 0;
}

// ---- Vectors.

rtx foldVectorElements(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  // Both operands must have as many elements as the result mode, which is checked by mode first
  // and then on the element arrays themselves. A mode mismatch goes to fail_at, while a missing or
  // short array just gives no fold.
  const int n = unitsOf(mode);
  if (unitsOf(GET_MODE(op0)) != n) return fail_at(2910, kConstBinary);
  if (unitsOf(GET_MODE(op1)) != n) return fail_at(2911, kConstBinary);
  if (!XVEC(op0, 0) || !XVEC(op1, 0) || XVECLEN(op0, 0) != n || XVECLEN(op1, 0) != n) return nullptr;
  const machine_mode inner = GET_MODE_INNER(mode);
  rtx_vector v = alloc_rtx_vector(n);
  for (int i = 0; i < n; ++i) {
    rtx r = simplify_binary_operation(code, inner, XVECEXP(op0, 0, i), XVECEXP(op1, 0, i));
    // One element that does not fold abandons the whole vector, since a constant vector cannot
    // hold an unfinished operation. An integer division with a single zero divisor element
    // therefore stays as it is.
    if (!r) return nullptr;
    RTVEC_ELT(v, i) = r;
  }
  return const_vector_from_elements(mode, v);
}

rtx foldVecConcat(machine_mode mode, rtx op0, rtx op1) {
  // Two scalar constants can fill only a two-element vector. Constant vectors are joined element
  // by element in rulesVecConcat instead.
  const int n = int(GET_MODE_NUNITS(mode));
  if (n < 2) return fail_at(2937, kConstBinary);
  if (n == 2) {
    if (op0->code == CONST_VECTOR) return fail_at(2940, kConstBinary);
    if (op1->code == CONST_VECTOR) return fail_at(2941, kConstBinary);
    return const_vector_from_elements(mode, make_rtx_vector_of(2, op0, op1));
  }
  if (op0->code != CONST_VECTOR) return fail_at(2952, kConstBinary);
  if (op1->code != CONST_VECTOR) return fail_at(2953, kConstBinary);
  return fail_at(2954, kConstBinary);
}

// ---- Reals.

rtx foldFloat(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  // Folds two reals of the same mode. Conditions that would hide a run-time exception or a
  // rounding choice are tested around the arithmetic, and each one leaves the operation unfolded
  // by returning null.
  if (op1->code != CONST_DOUBLE || GET_MODE(op0) != mode || GET_MODE(op1) != mode) return nullptr;
  const real_number v0 = real_of(op0), v1 = real_of(op1);
  // Bitwise codes work on the target's encoding of the reals, not on their values. The image is
  // handled as four words of which the low 32 bits count, hence the mask after each operation. For
  // example, an AND with the encoding of -0.0 keeps just the sign bit.
  if (code == AND || code == IOR || code == XOR) {
    int64_t a[4] = {}, b[4] = {};
    real_to_target(a, &v0, mode);
    real_to_target(b, &v1, mode);
    for (int i = 0; i < 4; ++i) {
      const uint64_t x = uint64_t(a[i]), y = uint64_t(b[i]);
      a[i] = int64_t((code == AND ? x & y : code == IOR ? x | y : x ^ y) & 0xffffffffu);
    }
    real_number r;
    real_from_target(&r, a, mode);
    return make_const_double_real(mode, &r);
  }
  const tree_code tcode = tree_code_for_rtx_code(code);
  // Only the operations the real arithmetic performs fold.
  if (static_cast<int>(tcode) >= kTreeCodeCount) return nullptr;
  const real_format_desc* fmt = real_format_for_mode(mode);
  if (!fmt) return nullptr;
  const compiler_optimisation_words& w = option_words();
  real_number f0, f1;
  // Operands are first rounded to the mode, so the calculation starts from values the target can
  // hold.
  real_convert(&f0, mode, &v0);
  real_convert(&f1, mode, &v1);
  const bool nans = fmt->hasNans && !w.flag_finite_math_only;
  // An operation on a signaling NaN raises an exception at run time, which a folded constant would
  // lose.
  if (nans && w.flag_signaling_nans && (real_value_is_nan(&f0) || real_value_is_nan(&f1)))
    return nullptr;
  const bool zero1 = f1.cl == rvc_zero;
  // x / 0.0 stays when division may trap, and also when the format has no infinity to represent
  // the result.
  if (code == DIV && zero1 && (w.flag_trapping_math || !fmt->hasInf)) return nullptr;
  const bool guarded = fmt->hasInf && nans && w.flag_trapping_math;
  const bool inf0 = real_value_is_inf(&f0), inf1 = real_value_is_inf(&f1);
  // Infinity plus the opposite infinity, infinity minus the same infinity, and infinity over
  // infinity are invalid operations that produce a NaN. While traps are honoured they must happen
  // at run time.
  if (guarded && inf0 && inf1) {
    const bool sameSign = real_value_is_negative(&f0) == real_value_is_negative(&f1);
    if ((code == PLUS && !sameSign) || (code == MINUS && sameSign) || code == DIV) return nullptr;
  }
  // Zero times infinity is the remaining invalid case, checked with the zero on either side.
  if (guarded && code == MULT && ((inf0 && zero1) || (inf1 && f0.cl == rvc_zero))) return nullptr;
  real_number exact, r;
  // The result is kept twice, as computed and as rounded to the mode, so that the checks below can
  // tell whether rounding changed it.
  const bool inexact = real_arithmetic(&exact, tcode, &f0, &f1);
  real_convert(&r, mode, &exact);
  // An infinite result from two finite operands is an overflow. With trapping math it is left to
  // run time so that the exception is still raised; an infinity that was already an operand does
  // not block the fold.
  if (w.flag_trapping_math && fmt->hasInf && real_value_is_inf(&r) && !inf0 && !inf1)
    return nullptr;
  // Under run-time rounding modes, and for composite formats without unsafe math, only exact
  // results fold. 1.0 / 4.0 passes in a binary format, whereas 1.0 / 3.0 is inexact and is left
  // alone.
  const bool composite = fmt->nanP < fmt->p;
  if ((w.flag_rounding_math || (composite && !w.flag_unsafe_math_optimizations)) &&
      (inexact || !real_identical(&r, &exact)))
    return nullptr;
  return make_const_double_real(mode, &r);
}

// ---- Double words (TI).

rtx foldDoubleWord(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  // Works on pairs of low and high words. The low words are unsigned and the high words carry the
  // sign; lr and hr receive the remainder of a division.
  uint64_t l0, l1, lv = 0, lr = 0;
  int64_t h0, h1, hv = 0, hr = 0;
  integerPair(op0, &l0, &h0);
  integerPair(op1, &l1, &h1);
  switch (code) {
    case PLUS: double_word_add(l0, h0, l1, h1, &lv, &hv, false); break;
    // Subtraction is done as addition of the negated second operand, modulo 2^128, so no overflow
    // is reported.
    case MINUS: {
      uint64_t nl;
      int64_t nh;
      double_word_negate(l1, h1, &nl, &nh);
      double_word_add(l0, h0, nl, nh, &lv, &hv, false);
      break;
    }
    case MULT: double_word_multiply(l0, h0, l1, h1, &lv, &hv, false); break;
    case DIV:
    case MOD:
    case UDIV:
    case UMOD: {
      const bool isUnsigned = code == UDIV || code == UMOD;
      const tree_code t = code == DIV || code == UDIV ? tree_code::trunc_div_expr
                                                      : tree_code::trunc_mod_expr;
      // A nonzero return means the division has no usable result, and the fold is dropped. One
      // call delivers quotient and remainder, so the modulus codes only have to copy the remainder
      // over the quotient.
      if (div_and_round_double(t, isUnsigned, l0, h0, l1, h1, &lv, &hv, &lr, &hr)) return nullptr;
      if (code == MOD || code == UMOD) {
        lv = lr;
        hv = hr;
      }
      break;
    }
    case AND:
      lv = l0 & l1;
      hv = h0 & h1;
      break;
    case IOR:
      lv = l0 | l1;
      hv = h0 | h1;
      break;
    case XOR:
      lv = l0 ^ l1;
      hv = h0 ^ h1;
      break;
    case ASHIFT:
    case ASHIFTRT:
    case LSHIFTRT:
    case ROTATE:
    case ROTATERT: {
      // Tests the count as a full pair. A negative count such as -1 has a high word of -1 and is
      // refused here, as is anything above 127.
      if (h1 != 0 || l1 > 127) return nullptr;
      const int64_t count = int64_t(l1);
      if (code == ASHIFT) double_word_shift_left(l0, h0, count, 128, &lv, &hv, false);
      if (code == ASHIFTRT) double_word_shift_right(l0, h0, count, 128, &lv, &hv, true);
      if (code == LSHIFTRT) double_word_shift_right(l0, h0, count, 128, &lv, &hv, false);
      if (code == ROTATE) double_word_rotate_left(l0, h0, count, 128, &lv, &hv);
      if (code == ROTATERT) double_word_rotate_right(l0, h0, count, 128, &lv, &hv);
      break;
    }
    case SMIN:
    case SMAX:
    case UMIN:
    case UMAX: {
      const bool isUnsigned = code == UMIN || code == UMAX;
      // The high words decide first, signed or unsigned according to the code; on a tie the low
      // words are compared, unsigned in both cases. For -1 and 0 the signed test finds -1 smaller,
      // while the unsigned test sees its high word as the largest, so SMIN gives -1 and UMIN gives
      // 0.
      const bool highLess = isUnsigned ? uint64_t(h0) < uint64_t(h1) : h0 < h1;
      const bool less = highLess || (h0 == h1 && l0 < l1);
      const bool takeFirst = (code == SMIN || code == UMIN) ? less : !less;
      lv = takeFirst ? l0 : l1;
      hv = takeFirst ? h0 : h1;
      break;
    }
    default: return nullptr;
  }
  return immed_double_const(int64_t(lv), hv, mode);
}

// ---- One word: unsigned arithmetic throughout, counts checked first.

rtx foldSingleWord(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  // Each operand is kept in two views: u0 and u1 zero-extended from the mode, s0 and s1
  // sign-extended. In an 8-bit mode the constant 200 becomes u = 200 and s = -56. The width must
  // be 1 to 64, which simplify_const_binary_operation checks.
  const uint32_t width = GET_MODE_BITSIZE(mode);
  uint64_t u0 = uint64_t(INTVAL(op0)), u1 = uint64_t(INTVAL(op1));
  if (width < 64) {
    u0 &= lowBits(width);
    u1 &= lowBits(width);
  }
  auto signExtend = [&](uint64_t u) {
    if (width < 64 && ((u >> (width - 1)) & 1)) return int64_t(u | ~lowBits(width));
    return int64_t(u);
  };
  const int64_t s0 = signExtend(u0), s1 = signExtend(u1);
  // Addition, subtraction and multiplication use the unsigned copies because unsigned wraparound
  // is defined in C++ and signed overflow is not. The low bits are the same either way.
  const uint64_t us0 = uint64_t(s0), us1 = uint64_t(s1);
  // INT64_MIN / -1 does not fit in 64 bits and is undefined in C++. It can arise only in a 64-bit
  // mode: in 32 bits the quotient 2^31 still fits the host word and is cut down by
  // const_int_for_mode at the end.
  const bool signedOverflow = s0 == INT64_MIN && s1 == -1;
  uint64_t r;
  switch (code) {
    case PLUS: r = us0 + us1; break;
    case MINUS: r = us0 - us1; break;
    case MULT: r = us0 * us1; break;
    case DIV:
    case MOD:
      if (s1 == 0 || signedOverflow) return nullptr;
      r = code == DIV ? uint64_t(s0 / s1) : uint64_t(s0 % s1);
      break;
    case UDIV:
    case UMOD:
      if (u1 == 0 || signedOverflow) return nullptr;
      r = code == UDIV ? u0 / u1 : u0 % u1;
      break;
    case AND: r = u0 & u1; break;
    case IOR: r = u0 | u1; break;
    case XOR: r = u0 ^ u1; break;
    case ASHIFT:
    case LSHIFTRT:
    case ASHIFTRT:
      // The count is already masked to the mode, so -1 in an 8-bit mode arrives as 255 and fails
      // the width test. The sign test applies to 64-bit modes, where no masking takes place.
      if (int64_t(u1) < 0 || u1 >= width) return nullptr;
      if (code == ASHIFT) {
        r = u0 << u1;
      } else {
        r = u0 >> u1;
        // The logical shift left zeros at the top, and this fills them with the sign. With 8 bits,
        // 0x90 >> 4 gives 0x09, and setting all bits from bit 4 up turns it into -7, which is -112
        // / 16. A count of 0 is skipped because in a 64-bit mode it would shift by 64.
        if (code == ASHIFTRT && u1 != 0 && s0 < 0) r |= ~uint64_t(0) << (width - u1);
      }
      break;
    case ROTATE:
    case ROTATERT: {
      if (int64_t(u1) < 0) return nullptr;
      // Rotate counts wrap at the width, so 9 in an 8-bit mode acts as 1. A remainder of 0 needs
      // its own branch, since width - k could otherwise be a shift by 64.
      const uint64_t k = u1 % width;
      if (k == 0) {
        r = u0;
      } else if (code == ROTATE) {
        // Bits pushed above the width are left in place and removed by const_int_for_mode.
        // Rotating the 8-bit value 0x81 left by 1 gives 0x102 | 0x01 = 0x103, which becomes 3.
        r = (u0 << k) | (u0 >> (width - k));
      } else {
        r = (u0 >> k) | (u0 << (width - k));
      }
      break;
    }
    case SMIN: r = uint64_t(s0 < s1 ? s0 : s1); break;
    case SMAX: r = uint64_t(s0 > s1 ? s0 : s1); break;
    case UMIN: r = u0 < u1 ? u0 : u1; break;
    case UMAX: r = u0 > u1 ? u0 : u1; break;
    // These codes are expected here but have no one-word folding, so they return null; a code
    // outside the list reaches fail_at instead.
    case COMPARE:
    case SS_MULT:
    case US_MULT:
    case SS_DIV:
    case US_DIV:
    case SS_PLUS:
    case US_PLUS:
    case SS_MINUS:
    case US_MINUS:
    case SS_ASHIFT:
    case US_ASHIFT: return nullptr;
    default: return fail_at(3391, kConstBinary);
  }
  // Brings the raw 64-bit result back to the mode's constant form, which is why the cases above
  // may leave stray bits above the width.
  return const_int_for_mode(int64_t(r), mode);
}

}  // namespace

// Picks a folder by mode class and operand kind, and returns null unless both operands are
// constants of a matching kind. Vectors are tested before anything else because their element
// folds come back through simplify_binary_operation with the scalar mode.
rtx simplify_const_binary_operation(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  if (!op0 || !op1) return nullptr;
  const mode_class cls = GET_MODE_CLASS(mode);
  const uint32_t width = GET_MODE_BITSIZE(mode);
  if (mode_is_vector(mode) && code != VEC_CONCAT && op0->code == CONST_VECTOR &&
      op1->code == CONST_VECTOR)
    return foldVectorElements(code, mode, op0, op1);
  if (mode_is_vector(mode) && code == VEC_CONCAT) {
    if (isConstScalar(op0) && isConstScalar(op1)) return foldVecConcat(mode, op0, op1);
    return nullptr;
  }
  if (cls == MODE_FLOAT && op0->code == CONST_DOUBLE) return foldFloat(code, mode, op0, op1);
  // This comes before the one-word case and also accepts two CONST_INTs, since a small constant in
  // a 128-bit mode still needs 128-bit arithmetic.
  if (cls == MODE_INT && width == 128 && isVoidInteger(op0) && isVoidInteger(op1))
    return foldDoubleWord(code, mode, op0, op1);
  if (op0->code == CONST_INT && op1->code == CONST_INT && width >= 1 && width <= 64)
    return foldSingleWord(code, mode, op0, op1);
  return nullptr;
}

// ---- Plus-minus chains.

bool is_plus_minus_form(const_rtx x) {
  // Recognises what simplify_plus_minus_chain can take apart: a sum, a difference, or a CONST
  // around a sum of two constant objects, such as a symbol plus an offset. Null is accepted and
  // answers false.
  if (!x) return false;
  if (x->code == PLUS || x->code == MINUS) return true;
  if (x->code != CONST) return false;
  const_rtx p = x->fld[0].rt_rtx;
  return p && p->code == PLUS && GET_RTX_CLASS(p->fld[0].rt_rtx->code) == RTX_CONST_OBJ &&
         GET_RTX_CLASS(p->fld[1].rt_rtx->code) == RTX_CONST_OBJ;
}

// True when x belongs after y. The higher rank goes first, and two registers of equal rank are
// ordered by ascending number. Equal entries answer false, so the insertion sort does not move
// them past each other.
bool plus_minus_operand_order(rtx x, rtx y) {
  const int32_t rx = commutative_operand_rank(x), ry = commutative_operand_rank(y);
  if (ry != rx) return ry > rx;
  return x->code == REG && y->code == REG && REGNO(x) > REGNO(y);
}

namespace {

// One summand of a flattened chain. The sign is held beside the operand, so a - b is stored as {a,
// false}, {b, true}.
struct ChainEntry {
  rtx op;
  bool neg;
};
constexpr int kChainEntries = 8;
// A plus, minus, const or not that would need an eighth entry gives up.
constexpr int kChainGrowLimit = 7;

bool isConstObject(const_rtx x) { return GET_RTX_CLASS(x->code) == RTX_CONST_OBJ; }

bool isConstPlusOfConstants(rtx x) {
  rtx p = XEXP(x, 0);
  return p && p->code == PLUS && isConstObject(XEXP(p, 0)) && isConstObject(XEXP(p, 1));
}

}  // namespace

// Flattens nested sums into signed entries, sorts them, combines pairs until none combines, and
// rebuilds a left-leaning chain. Null means there was nothing to gain: canonical records whether a
// sign, an order or a pair changed, and without it the rebuilt chain would merely repeat the
// input.
rtx simplify_plus_minus_chain(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  ChainEntry ops[kChainEntries] = {};
  int n = 2;
  ops[0] = {op0, false};
  ops[1] = {op1, code == MINUS};
  bool canonical = false;
  int constants = 0;
  bool changed;
  do {
    changed = false;
    constants = 0;
    // Entries appended during the pass are reached in the same pass because n grows. An entry
    // replaced at its own index is looked at again only in the next pass, which is what changed
    // requests.
    for (int i = 0; i < n; ++i) {
      rtx x = ops[i].op;
      const bool neg = ops[i].neg;
      switch (x->code) {
        case PLUS:
        case MINUS:
          // At seven entries a nested sum abandons the whole attempt, whereas a CONST or NOT is
          // simply kept as one entry. Growth thus stops at seven, inside the array of eight.
          if (n >= kChainGrowLimit) return nullptr;
          // The second operand flips its sign under a MINUS and inherits the outer sign. For a -
          // (b - c) the inner difference is negated, so c becomes positive and b negative, giving
          // a - b + c.
          ops[n++] = {XEXP(x, 1), neg != (x->code == MINUS)};
          ops[i] = {XEXP(x, 0), neg};
          changed = true;
          // Taking apart an unnegated sum is not progress in itself. Only pushing an outer minus
          // inward counts as a change of form.
          if (neg) canonical = true;
          break;
        case NEG:
          ops[i] = {XEXP(x, 0), !neg};
          changed = canonical = true;
          break;
        case CONST:
          if (n < kChainGrowLimit && isConstPlusOfConstants(x)) {
            ops[n++] = {XEXP(XEXP(x, 0), 1), neg};
            ops[i] = {XEXP(XEXP(x, 0), 0), neg};
            changed = canonical = true;
          }
          break;
        case NOT:
          // ~a is -a - 1; a vector's -1 is no const_int, so vectors keep the not.
          if (n < kChainGrowLimit && !mode_is_vector(mode)) {
            // The sign applies to both parts: -(~a) becomes +a and -(-1), and the CONST_INT case
            // then turns the latter into +1.
            ops[n++] = {get_const_int(-1), neg};
            ops[i] = {XEXP(x, 0), !neg};
            changed = canonical = true;
          }
          break;
        case CONST_INT:
          ++constants;
          if (neg) {
            // Constants absorb their sign, so after flattening no CONST_INT entry is marked
            // negative; later steps rely on this. The negation is done unsigned because -INT64_MIN
            // would overflow.
            ops[i] = {const_int_for_mode(int64_t(0 - uint64_t(INTVAL(x))), mode), false};
            changed = canonical = true;
          }
          break;
        default: break;
      }
    }
  } while (changed);
  // The count comes from the last pass, in which nothing changed, so it covers all entries. Two or
  // more constants are bound to merge, which makes the rebuild worthwhile.
  if (constants > 1) canonical = true;

  // With two entries the chain is again a plain sum or difference, so only constant folding is
  // tried. Asking the full simplifier would lead straight back here with the same operands.
  if (n == 2) {
    const rtx_code c = ops[0].neg || ops[1].neg ? MINUS : PLUS;
    rtx left = ops[0].op, right = ops[1].op;
    if (ops[0].neg && ops[1].neg) {
      // For -a - b the minus on a becomes an explicit NEG and the minus on b becomes the
      // operation.
      left = new_rtx_e(NEG, mode, ops[0].op);
    } else if (ops[0].neg) {
      left = ops[1].op;
      right = ops[0].op;
    }
    return simplify_const_binary_operation(c, mode, left, right);
  }

  bool combined;
  do {
    // Insertion sort into canonical order.
    for (int i = 1; i < n; ++i) {
      // The sort puts like operands side by side and constants towards the end, where the code
      // after the loop looks for them. It runs again after each round, because combined entries
      // can have a different rank.
      const ChainEntry t = ops[i];
      int j = i - 1;
      while (j >= 0 && plus_minus_operand_order(ops[j].op, t.op)) {
        ops[j + 1] = ops[j];
        --j;
      }
      if (j + 1 != i) {
        ops[j + 1] = t;
        canonical = true;
      }
    }
    combined = false;
    // Tries every pair that still has both entries. A result replaces the later entry and clears
    // the earlier one, so the merged term goes on to meet the remaining entries below j.
    for (int i = n - 1; i > 0; --i) {
      for (int j = i - 1; j >= 0; --j) {
        if (!ops[i].op || !ops[j].op) continue;
        rtx lhs = ops[j].op, rhs = ops[i].op;
        const bool lneg = ops[j].neg, rneg = ops[i].neg;
        rtx_code c = PLUS;
        // Entries of opposite sign form a MINUS with the positive one on the left. Two entries of
        // equal sign form a PLUS, and if both were negative the minus is put back on the result
        // through tneg.
        if (lneg != rneg) {
          c = MINUS;
          if (lneg) std::swap(lhs, rhs);
        } else if (commutative_operands_need_swap(lhs, rhs)) {
          std::swap(lhs, rhs);
        }
        rtx tem;
        rtx tl = lhs, tr = rhs;
        if ((lhs->code == CONST || lhs->code == CONST_INT) &&
            (rhs->code == CONST || rhs->code == CONST_INT)) {
          // The CONST wrappers are taken off so that the simplifier sees the bare operands, and a
          // result that is not itself a constant is wrapped again below.
          if (lhs->code == CONST) tl = XEXP(lhs, 0);
          if (rhs->code == CONST) tr = XEXP(rhs, 0);
          tem = simplify_binary_operation(c, mode, tl, tr);
          if (tem && tem->code != CONST_INT && tem->code != CONST_DOUBLE && tem->code != CONST)
            tem = new_rtx_e(CONST, GET_MODE(tem), tem);
        } else {
          tem = simplify_binary_operation(c, mode, lhs, rhs);
        }
        // A const wrapping the same operation of the same operands is no gain.
        if (tem && tem->code == CONST && XEXP(tem, 0)->code == c && XEXP(XEXP(tem, 0), 0) == tl &&
            XEXP(XEXP(tem, 0), 1) == tr)
          tem = nullptr;
        if (!tem) continue;
        bool tneg = lneg && rneg;
        if (tem->code == NEG) {
          tem = XEXP(tem, 0);
          tneg = !tneg;
        }
        // Restores the rule that a CONST_INT entry carries its own sign.
        if (tem->code == CONST_INT && tneg) {
          tem = const_int_for_mode(int64_t(0 - uint64_t(INTVAL(tem))), mode);
          tneg = false;
        }
        ops[i] = {tem, tneg};
        ops[j].op = nullptr;
        canonical = combined = true;
      }
    }
    // Reached with nothing combined, reordered or changed in sign. Once any pair has combined,
    // canonical stays true and later rounds pass this test.
    if (!canonical) return nullptr;
    // Closes the gaps left by merged entries. Copying in place works because k does not run ahead
    // of i.
    int k = 0;
    for (int i = 0; i < n; ++i)
      if (ops[i].op) ops[k++] = ops[i];
    n = k;
  } while (combined && n > 1);

  // A negated symbol plus a constant becomes c - symbol directly, which avoids a NEG around the
  // symbol.
  if (n == 2 && ops[1].op->code == CONST_INT && isConstObject(ops[0].op) && ops[0].neg)
    return new_rtx_ee(MINUS, mode, ops[1].op, ops[0].op);
  if (n >= 2 && ops[n - 1].op->code == CONST_INT && isConstObject(ops[n - 2].op)) {
    uint64_t value = uint64_t(INTVAL(ops[n - 1].op));
    // The offset moves inside the sign of the entry before it. For -(sym) + 4 within a longer
    // chain the signs differ, so 4 becomes -4 and the entry reads -(sym - 4).
    if (ops[n - 1].neg != ops[n - 2].neg) value = 0 - value;
    ops[n - 2].op = add_constant_to_rtx(ops[n - 2].op, int64_t(value));
    --n;
  }
  // The chain must start with a positive term. If there is none, the first term gets an explicit
  // NEG; otherwise the first positive term trades places with the front one.
  int first = 0;
  while (first < n && ops[first].neg) ++first;
  if (first == n) {
    ops[0] = {new_rtx_e(NEG, mode, ops[0].op), false};
  } else if (first > 0) {
    std::swap(ops[0], ops[first]);
  }
  rtx result = ops[0].op;
  // Builds plain nodes rather than simplified ones, since simplifying the partial sums would send
  // them through this function again.
  for (int i = 1; i < n; ++i) result = new_rtx_ee(ops[i].neg ? MINUS : PLUS, mode, result, ops[i].op);
  return result;
}

// Regroups (a op b) op c so that two of the three operands can fold. It is valid only for codes
// that are both associative and commutative, because operands change places as well as grouping;
// the rule rows that call it make sure of that for float modes.
rtx simplify_reassociate_binary(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  if (op1->code == code) {
    if (op0->code == code) {
      // (a op b) op (c op d) is unrolled to ((a op b) op c) op d, so the nesting ends up on the
      // left.
      rtx inner = simplify_or_make_binary(code, mode, op0, XEXP(op1, 0));
      return simplify_or_make_binary(code, mode, inner, XEXP(op1, 1));
    }
    // Only the second operand is nested. It moves to the front if the canonical order allows;
    // otherwise the operands are swapped locally and the grouping attempts below are still made.
    if (!commutative_operands_need_swap(op1, op0)) return simplify_or_make_binary(code, mode, op1, op0);
    std::swap(op0, op1);
  }
  if (op0->code == code) {
    rtx a = XEXP(op0, 0), b = XEXP(op0, 1);
    // Moves an operand of lower precedence, such as a constant, outwards: (x op 4) op y becomes (x
    // op y) op 4, where a later constant can reach it.
    if (commutative_operands_need_swap(b, op1))
      return simplify_or_make_binary(code, mode, simplify_or_make_binary(code, mode, a, op1), b);
    // First b with c, then a with c. In (and (and x 12) 10) the constants fold to 8, leaving (and
    // x 8). Only a real simplification is accepted, which keeps the rules from regrouping back and
    // forth.
    if (rtx t = simplify_binary_operation(code, mode, b, op1))
      return simplify_or_make_binary(code, mode, a, t);
    if (rtx t = simplify_binary_operation(code, mode, a, op1))
      return simplify_or_make_binary(code, mode, t, b);
  }
  return nullptr;
}

// ---- The rules of each code.

namespace {

// The input shared by the rules of all codes. Rules test constants on true0 and true1, so that a
// constant held in memory is recognised, and mostly build results from op0 and op1, so that the
// pool reference itself is kept.
struct Operands {
  rtx_code code;
  machine_mode mode;
  rtx op0, op1;      // as passed
  rtx true0, true1;  // looked through the constant pool
  uint32_t width;
  uint64_t mask;
};

// Unlike simplify_binary_operation, this falls back to building the plain node, so a rule can nest
// calls without testing each one.
rtx make(const Operands& o, rtx_code c, rtx a, rtx b) { return simplify_or_make_binary(c, o.mode, a, b); }
rtx makeUnary(const Operands& o, rtx_code c, rtx a) {
  return simplify_or_make_unary(c, o.mode, a, o.mode);
}
rtx low(const Operands& o, rtx x) { return rtl_hook_record.gen_lowpart_no_emit(o.mode, x); }

rtx zeroOf(machine_mode m) { return const_tiny_rtx(0, m); }
rtx oneOf(machine_mode m) { return const_tiny_rtx(1, m); }
// Compares by pointer, relying on a mode's zero being a shared object. A mode without a zero
// constant answers false.
bool isZero(rtx x, machine_mode m) { return zeroOf(m) && x == zeroOf(m); }
bool isOne(rtx x, machine_mode m) { return oneOf(m) && x == oneOf(m); }
rtx minusOne() { return get_const_int(-1); }

bool isIntegerMode(machine_mode m) {
  return GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT;
}
bool isIntegral(machine_mode m) { return isIntegerMode(m) || GET_MODE_CLASS(m) == MODE_VECTOR_INT; }
bool isComparison(const_rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  return c == RTX_COMPARE || c == RTX_COMM_COMPARE;
}
// Guards rules that drop an operand or evaluate it fewer times: an operand with side effects must
// still be evaluated as often as before.
bool pure(rtx x) { return !side_effects_p(x); }
bool same(rtx a, rtx b) { return rtx_same_p(a, b); }
bool isInt(const_rtx x) { return x->code == CONST_INT; }
bool isIntOrDouble(const_rtx x) { return x->code == CONST_INT || x->code == CONST_DOUBLE; }

// The exponent k when the 64-bit value is 2^k, else -1.
int powerOfTwo(uint64_t v) { return v && !(v & (v - 1)) ? std::countr_zero(v) : -1; }

bool realEquals(rtx x, const real_number* value) {
  // A NaN answers false without being compared, and an integer CONST_DOUBLE is turned away by its
  // mode class.
  if (x->code != CONST_DOUBLE || GET_MODE_CLASS(GET_MODE(x)) != MODE_FLOAT) return false;
  const real_number v = real_of(x);
  return !real_value_is_nan(&v) && real_compare(tree_code::eq_expr, &v, value);
}

// ---- Coefficient merging: a*c1 + a*c2 as a*(c1+c2) when not costlier.

struct Term {
  rtx base;
  double_word coeff;
};

// x * -3 gives {x, -3}, x << 4 gives {x, 16}, (neg x) gives {x, -1}, and any other operand counts
// as once itself.
Term splitTerm(rtx x) {
  if (x->code == MULT && isInt(XEXP(x, 1))) {
    const int64_t c = INTVAL(XEXP(x, 1));
    return {XEXP(x, 0), {uint64_t(c), c < 0 ? -1 : 0}};
  }
  if (x->code == ASHIFT && isInt(XEXP(x, 1)) && INTVAL(XEXP(x, 1)) >= 0 && INTVAL(XEXP(x, 1)) < 64)
    return {XEXP(x, 0), {uint64_t(1) << INTVAL(XEXP(x, 1)), 0}};
  if (x->code == NEG) return {XEXP(x, 0), {~uint64_t(0), -1}};
  return {x, {1, 0}};
}

// nullptr with *applies false when the bases differ; otherwise the result,
// which may be nothing.
rtx mergeCoefficients(const Operands& o, bool* applies) {
  *applies = false;
  Term l = splitTerm(o.op0), r = splitTerm(o.op1);
  // Merging evaluates the base once: never for a base with side effects.
  if (!same(l.base, r.base) || !pure(l.base)) return nullptr;
  *applies = true;
  // A subtraction becomes an addition of the negated coefficient. For x * 5 - x the coefficients
  // are 5 and -1, giving x * 4.
  if (o.code == MINUS) double_word_negate(r.coeff.low, r.coeff.high, &r.coeff.low, &r.coeff.high);
  uint64_t sl;
  int64_t sh;
  double_word_add(l.coeff.low, l.coeff.high, r.coeff.low, r.coeff.high, &sl, &sh, false);
  rtx coeff = immed_double_const(int64_t(sl), sh, o.mode);
  if (!coeff) return nullptr;
  rtx candidate = make(o, MULT, l.base, coeff);
  // The original is built without simplification, purely to have something to price. Simplifying
  // it would run this same rule again.
  rtx plain = new_rtx_ee(o.code, o.mode, o.op0, o.op1);
  // Equal cost favours the merged form, which names the base once.
  if (rtx_cost_estimate(candidate, SET, true) <= rtx_cost_estimate(plain, SET, true))
    return candidate;
  return nullptr;
}

bool notCc(const Operands& o) { return GET_MODE_CLASS(o.mode) != MODE_CC; }
rtx notInModeOf(const Operands& o, rtx y) {
  // A constant has VOIDmode and says nothing about its width, so the mode of the operation is used
  // for it.
  const machine_mode ym = GET_MODE(y) != VOIDmode ? GET_MODE(y) : o.mode;
  return simplify_or_make_unary(NOT, ym, y, ym);
}
// A real divisor other than the mode's zero.
bool isNonZeroReal(const Operands& o) {
  rtx t1 = o.true1;
  return t1->code == CONST_DOUBLE && t1 != zeroOf(o.mode) && GET_MODE_CLASS(GET_MODE(t1)) == MODE_FLOAT;
}
// k when the divisor is the const_int 2^k (2^63 only within 64 bits), else -1.
int divisorPower(const Operands& o) {
  // As a CONST_INT, 2^63 is negative. In a mode wider than 64 bits it is sign-extended and no
  // longer a power of two, so it counts only up to 64 bits.
  if (!isInt(o.true1)) return -1;
  const int k = powerOfTwo(uint64_t(INTVAL(o.true1)));
  return k >= 0 && (o.width <= 64 || k != 63) ? k : -1;
}
// The mode's zero, and-ed with x when x has side effects; nothing when the
// mode has no zero.
rtx zeroKeepingSideEffects(const Operands& o) {
  rtx z = zeroOf(o.mode);
  if (!z) return nullptr;
  return pure(o.op0) ? z : make(o, AND, o.op0, z);
}

using Row = rule_row<Operands>;
using R = rule_outcome;

bool isSymbolic(rtx x) { return x->code == CONST || x->code == SYMBOL_REF || x->code == LABEL_REF; }
bool eitherPlusMinusForm(const Operands& o) {
  return is_plus_minus_form(o.op0) || is_plus_minus_form(o.op1);
}
// (not x) with x, in either order.
bool notPair(rtx a, rtx b) {
  return (a->code == NOT && same(XEXP(a, 0), b)) || (b->code == NOT && same(XEXP(b, 0), a));
}
R mergeRow(const Operands& o) {
  // A merge that applies but would cost more is passed on as a null result, not as kRuleNext. Only
  // differing bases or a base with side effects let the later rows have their turn.
  if (!isIntegerMode(o.mode)) return kRuleNext;
  bool applies;
  rtx merged = mergeCoefficients(o, &applies);
  return applies ? rule_gives(merged) : kRuleNext;
}
R reassociateRow(const Operands& o) {
  return rule_gives(simplify_reassociate_binary(o.code, o.mode, o.op0, o.op1));
}

constexpr Row kCompareRules[] = {
    {"(compare (gt r 0) (lt r 0)), unsigned alike", [](const Operands& o) -> R {
       rtx a = o.op0, b = o.op1;
       // A condition-code comparison built from "r above 0" and "r below 0" carries just what r
       // already holds, so the register itself is the answer. Both sides must name the same
       // register in the same mode and compare it with zero.
       const bool pair = (a->code == GT && b->code == LT) || (a->code == GTU && b->code == LTU);
       if (!pair || GET_MODE_CLASS(o.mode) != MODE_CC) return kRuleNext;
       rtx r0 = XEXP(a, 0), r1 = XEXP(b, 0);
       if (r0->code == REG && r1->code == REG && GET_MODE(r0) == GET_MODE(r1) &&
           REGNO(r0) == REGNO(r1) && XEXP(a, 1) == const0_rtx() && XEXP(b, 1) == const0_rtx())
         return rule_gives(r0);
       return kRuleNext;
     }},
};
// The row count is pinned here and after the other tables. Rows are ordered, and many depend on an
// earlier row having taken the simpler case, so a new row needs a considered place as well as a
// new count.
static_assert(std::size(kCompareRules) == 1);

constexpr Row kPlusRules[] = {
    {"x + 0", [](const Operands& o) -> R {
       // With signed zeros, -0.0 + 0.0 is +0.0, so returning x would change the sign.
       return isZero(o.true1, o.mode) && !honour_signed_zeros(o.mode) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"(neg a) + b", [](const Operands& o) -> R {
       return o.op0->code == NEG ? rule_gives(make(o, MINUS, o.op1, XEXP(o.op0, 0))) : kRuleNext;
     }},
    {"a + (neg b)", [](const Operands& o) -> R {
       return o.op1->code == NEG ? rule_gives(make(o, MINUS, o.op0, XEXP(o.op1, 0))) : kRuleNext;
     }},
    {"(not a) + 1", [](const Operands& o) -> R {
       // In two's complement ~a + 1 is -a: for a = 5, ~5 is -6 and adding 1 gives -5. The second
       // test accepts the mode's own one, which covers vectors.
       if (o.op0->code != NOT || !isIntegral(o.mode)) return kRuleNext;
       if (o.true1 != const1_rtx() && !isOne(o.true1, o.mode)) return kRuleNext;
       return rule_gives(makeUnary(o, NEG, XEXP(o.op0, 0)));
     }},
    {"symbol + const_int", [](const Operands& o) -> R {
       if (isSymbolic(o.op0) && isInt(o.op1)) return rule_gives(add_constant_to_rtx(o.op0, INTVAL(o.op1)));
       if (isSymbolic(o.op1) && isInt(o.op0)) return rule_gives(add_constant_to_rtx(o.op1, INTVAL(o.op0)));
       return kRuleNext;
     }},
    {"a*c1 + a*c2", mergeRow},
    {"(xor x c1) + sign bit", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != XOR || !isIntOrDouble(XEXP(op0, 1)) || !isIntOrDouble(o.true1) ||
           !is_sign_bit_constant(o.mode, o.true1))
         return kRuleNext;
       // Adding the sign bit only flips it, because the carry leaves the top of the word, so it
       // acts as an XOR and merges with c1. In 8 bits, (x ^ 0x01) + 0x80 becomes x ^ 0x81.
       return rule_gives(make(o, XOR, XEXP(op0, 0), make(o, XOR, o.op1, XEXP(op0, 1))));
     }},
    {"(mult (neg b) c) + a", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       // (-b) * c + a becomes a - b * c. Under a directed rounding mode the product of the negated
       // operand rounds the other way, so the rule stays off there.
       if (op0->code != MULT || XEXP(op0, 0)->code != NEG || honour_sign_dependent_rounding(o.mode))
         return kRuleNext;
       return rule_gives(make(o, MINUS, o.op1, make(o, MULT, XEXP(XEXP(op0, 0), 0), XEXP(op0, 1))));
     }},
    {"comparison + -1", [](const Operands& o) -> R {
       // For a comparison yielding 1 or 0, subtracting 1 gives 0 or -1, which is the negated
       // opposite comparison. It depends on the comparison being reversible.
       if (!isComparison(o.op0) || o.true1 != minusOne()) return kRuleNext;
       rtx reversed = reversed_comparison_rtx(o.op0, o.mode);
       return reversed ? rule_gives(makeUnary(o, NEG, reversed)) : kRuleNext;
     }},
    {"plus-minus chain", [](const Operands& o) -> R {
       // Limited to integer modes, because the chain reorders terms freely and float addition is
       // not associative.
       if (!eitherPlusMinusForm(o) || !isIntegral(o.mode)) return kRuleNext;
       return rule_if_made(simplify_plus_minus_chain(PLUS, o.mode, o.op0, o.op1));
     }},
    {"float reassociation", [](const Operands& o) -> R {
       return is_float_mode(o.mode) && associative_math() ? reassociateRow(o) : kRuleNext;
     }},
};
static_assert(std::size(kPlusRules) == 11);

constexpr Row kMinusRules[] = {
    {"x - x", [](const Operands& o) -> R {
       // With NaNs honoured, x - x is not zero for a NaN or an infinity.
       return same(o.true0, o.true1) && pure(o.op0) && !honour_nans(o.mode) ? rule_gives(zeroOf(o.mode))
                                                                            : kRuleNext;
     }},
    {"0 - x", [](const Operands& o) -> R {
       // 0.0 - 0.0 is +0.0 while negating 0.0 gives -0.0, so signed zeros block this.
       return isZero(o.true0, o.mode) && !honour_signed_zeros(o.mode)
                  ? rule_gives(makeUnary(o, NEG, o.op1))
                  : kRuleNext;
     }},
    {"-1 - x", [](const Operands& o) -> R {
       // -1 has every bit set, so the subtraction never borrows and just inverts x: -1 - 5 = -6 =
       // ~5.
       return o.true0 == minusOne() ? rule_gives(makeUnary(o, NOT, o.op1)) : kRuleNext;
     }},
    {"x - 0", [](const Operands& o) -> R {
       // x - 0.0 differs from x only for +0.0 when rounding towards minus infinity, where the
       // result is -0.0. Hence both conditions must hold to block the rule, a weaker guard than
       // for x + 0.
       const bool both = honour_signed_zeros(o.mode) && honour_sign_dependent_rounding(o.mode);
       return isZero(o.true1, o.mode) && !both ? rule_gives(o.op0) : kRuleNext;
     }},
    {"a*c1 - a*c2", mergeRow},
    {"a - (neg b)", [](const Operands& o) -> R {
       return o.op1->code == NEG ? rule_gives(make(o, PLUS, o.op0, XEXP(o.op1, 0))) : kRuleNext;
     }},
    {"(neg x) - c", [](const Operands& o) -> R {
       if (o.op0->code != NEG || !isIntOrDouble(o.op1)) return kRuleNext;
       // Moves the constant to the front: -x - 5 becomes -5 - x. If the constant has no folded
       // negation, the rule passes.
       rtx n = simplify_unary_rtx(NEG, o.mode, o.op1, o.mode);
       return n ? rule_gives(make(o, MINUS, n, XEXP(o.op0, 0))) : kRuleNext;
     }},
    {"a - const_int", [](const Operands& o) -> R {
       // Subtraction of a constant is written as addition of its negative, so the PLUS rules and
       // reassociation meet one form only. An operand without a mode is itself a constant and is
       // left out.
       if (!isInt(o.op1) || GET_MODE(o.op0) == VOIDmode) return kRuleNext;
       return rule_gives(
           make(o, PLUS, o.op0, const_int_for_mode(int64_t(0 - uint64_t(INTVAL(o.op1))), o.mode)));
     }},
    {"x - (and x y)", [](const Operands& o) -> R {
       // The bits of (x & y) are all present in x, so subtracting them cannot borrow and simply
       // clears them. With x = 13 and y = 5, 13 - 5 = 8, which equals 13 & ~5.
       if (o.op1->code != AND || !same(o.op0, XEXP(o.op1, 0))) return kRuleNext;
       return rule_gives(make(o, AND, o.op0, notInModeOf(o, XEXP(o.op1, 1))));
     }},
    {"x - (and y x)", [](const Operands& o) -> R {
       if (o.op1->code != AND || !same(o.op0, XEXP(o.op1, 1))) return kRuleNext;
       return rule_gives(make(o, AND, o.op0, notInModeOf(o, XEXP(o.op1, 0))));
     }},
    {"1 - comparison", [](const Operands& o) -> R {
       if (o.true0 != const1_rtx() || !isComparison(o.op1)) return kRuleNext;
       return rule_if_made(reversed_comparison_rtx(o.op1, o.mode));
     }},
    {"a - (mult (neg b) c)", [](const Operands& o) -> R {
       rtx op1 = o.op1;
       if (op1->code != MULT || XEXP(op1, 0)->code != NEG || honour_sign_dependent_rounding(o.mode))
         return kRuleNext;
       return rule_gives(make(o, PLUS, make(o, MULT, XEXP(XEXP(op1, 0), 0), XEXP(op1, 1)), o.op0));
     }},
    {"(neg a) - (mult b c)", [](const Operands& o) -> R {
       rtx op0 = o.op0, op1 = o.op1;
       if (op0->code != NEG || op1->code != MULT || honour_sign_dependent_rounding(o.mode))
         return kRuleNext;
       // -a - b * c is rewritten as (-b) * c - a, which moves the negation from the whole result
       // into the product.
       return rule_gives(make(o, MINUS, make(o, MULT, makeUnary(o, NEG, XEXP(op1, 0)), XEXP(op1, 1)),
                              XEXP(op0, 0)));
     }},
    {"plus-minus chain", [](const Operands& o) -> R {
       if (!eitherPlusMinusForm(o) || !isIntegral(o.mode)) return kRuleNext;
       // The last row, so a null from the chain can be given as the final answer; the PLUS table
       // still has a row after its chain and uses rule_if_made.
       return rule_gives(simplify_plus_minus_chain(MINUS, o.mode, o.op0, o.op1));
     }},
};
static_assert(std::size(kMinusRules) == 14);

constexpr Row kMultRules[] = {
    {"x * -1", [](const Operands& o) -> R {
       return o.true1 == minusOne() ? rule_gives(makeUnary(o, NEG, o.op0)) : kRuleNext;
     }},
    {"x * 0", [](const Operands& o) -> R {
       const bool fl = is_float_mode(o.mode);
       // For floats, NaN * 0 is NaN and -1.0 * 0.0 is -0.0, so both properties must be ignorable.
       // x is dropped and must therefore have no side effects.
       const bool ok = isZero(o.true1, o.mode) && pure(o.op0) &&
                       (!fl || (!honour_nans(o.mode) && !honour_signed_zeros(o.mode)));
       return ok ? rule_gives(o.op1) : kRuleNext;
     }},
    {"x * 1", [](const Operands& o) -> R {
       // Multiplying a signaling NaN by 1 raises an exception and quiets it, which returning x
       // would skip.
       return isOne(o.true1, o.mode) && !honour_signaling_nans(o.mode) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"x * 2^k", [](const Operands& o) -> R {
       if (!isInt(o.true1)) return kRuleNext;
       const int k = powerOfTwo(uint64_t(INTVAL(o.true1)));
       // As in divisorPower, a CONST_INT of 2^63 is a negative number in a wider mode. x * 8
       // becomes x << 3.
       if (k < 0 || (o.width > 64 && k == 63)) return kRuleNext;
       return rule_gives(make(o, ASHIFT, o.op0, get_const_int(k)));
     }},
    {"x * 2^(k+64)", [](const Operands& o) -> R {
       rtx t1 = o.true1;
       if (t1->code != CONST_DOUBLE || (GET_MODE(t1) != VOIDmode && !isIntegerMode(GET_MODE(t1))) ||
           t1->fld[0].rt_wint != 0 || GET_MODE(o.op0) != o.mode)
         return kRuleNext;
       // The low word is zero, so the value is the high word times 2^64. A high word of 8 gives k
       // = 3 and a shift by 67.
       const int k = powerOfTwo(uint64_t(t1->fld[1].rt_wint));
       return k >= 0 ? rule_gives(make(o, ASHIFT, o.op0, get_const_int(k + 64))) : kRuleNext;
     }},
    {"x * 2.0", [](const Operands& o) -> R {
       if (GET_MODE(o.op0) != o.mode || !realEquals(o.true1, rtl_real_constant(2))) return kRuleNext;
       // The operand is copied so that the two sides of the sum are separate rtx trees.
       return rule_gives(make(o, PLUS, o.op0, copy_rtx(o.op0)));
     }},
    {"x * -1.0", [](const Operands& o) -> R {
       if (GET_MODE(o.op0) != o.mode || !realEquals(o.true1, rtl_real_constant(3)) ||
           honour_signaling_nans(o.mode))
         return kRuleNext;
       return rule_gives(makeUnary(o, NEG, o.op0));
     }},
    {"(neg x) * (neg x)", [](const Operands& o) -> R {
       rtx op0 = o.op0, op1 = o.op1;
       // The signs cancel in the product. x must be free of side effects because two textually
       // equal operands are otherwise not known to have the same value.
       if (!is_float_mode(o.mode) || op0->code != NEG || op1->code != NEG ||
           !same(XEXP(op0, 0), XEXP(op1, 0)) || !pure(XEXP(op0, 0)))
         return kRuleNext;
       return rule_gives(make(o, MULT, XEXP(op0, 0), XEXP(op1, 0)));
     }},
    {"(abs x) * (abs x)", [](const Operands& o) -> R {
       rtx op0 = o.op0, op1 = o.op1;
       if (GET_MODE_CLASS(o.mode) != MODE_FLOAT || op0->code != ABS || op1->code != ABS ||
           !same(XEXP(op0, 0), XEXP(op1, 0)) || !pure(XEXP(op0, 0)))
         return kRuleNext;
       return rule_gives(make(o, MULT, XEXP(op0, 0), XEXP(op1, 0)));
     }},
    {"reassociation", [](const Operands& o) -> R {
       // Regrouping a float product can change its rounding or make it overflow, so it needs
       // unsafe math.
       return !is_float_mode(o.mode) || option_words().flag_unsafe_math_optimizations ? reassociateRow(o)
                                                                                      : kRuleNext;
     }},
};
static_assert(std::size(kMultRules) == 10);

// Every float mode takes the real rules: 0/x and x/1 keep NaNs and signs.
constexpr Row kFloatDivRules[] = {
    {"0 / x", [](const Operands& o) -> R {
       // 0 / 0 is NaN and 0 / -1.0 is -0.0, so the rule needs both NaNs and signed zeros to be
       // ignorable.
       const bool ok = isZero(o.true0, o.mode) && !honour_nans(o.mode) && !honour_signed_zeros(o.mode) &&
                       pure(o.op1);
       return ok ? rule_gives(o.op0) : kRuleNext;
     }},
    {"x / 1.0", [](const Operands& o) -> R {
       return isOne(o.true1, o.mode) && !honour_signaling_nans(o.mode) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"x / -1.0", [](const Operands& o) -> R {
       if (!isNonZeroReal(o) || !realEquals(o.true1, rtl_real_constant(3)) || honour_signaling_nans(o.mode))
         return kRuleNext;
       return rule_gives(makeUnary(o, NEG, o.op0));
     }},
    {"x / c", [](const Operands& o) -> R {
       if (!isNonZeroReal(o) || !reciprocal_math()) return kRuleNext;
       const real_number v = real_of(o.true1);
       // isNonZeroReal compares with the mode's shared zero by pointer, which -0.0 gets past. This
       // test on the value stops any zero before the reciprocal is taken.
       if (v.cl == rvc_zero) return kRuleNext;
       real_number r, rounded;
       real_arithmetic(&r, tree_code::rdiv_expr, rtl_real_constant(1), &v);
       // The reciprocal is rounded to the mode. For c = 4.0 it is exactly 0.25, while for c = 3.0
       // it is not, so the product may differ from the quotient in its last bits; reciprocal_math
       // is what permits that.
       real_convert(&rounded, o.mode, &r);
       return rule_gives(make(o, MULT, o.op0, make_const_double_real(o.mode, &rounded)));
     }},
};
static_assert(std::size(kFloatDivRules) == 4);

constexpr Row kDivRules[] = {
    {"0 / x", [](const Operands& o) -> R {
       // Serves all four integer division codes, since quotient and remainder of 0 are both 0. A
       // divisor with side effects is kept alive by and-ing it with the zero.
       if (!isZero(o.true0, o.mode)) return kRuleNext;
       return rule_gives(pure(o.op1) ? o.true0 : make(o, AND, o.op1, o.true0));
     }},
    {"div: x / 1", [](const Operands& o) -> R {
       return o.code == DIV && isOne(o.true1, o.mode) ? rule_gives(low(o, o.op0)) : kRuleNext;
     }},
    {"div: x / -1", [](const Operands& o) -> R {
       return o.code == DIV && o.true1 == minusOne() ? rule_gives(makeUnary(o, NEG, low(o, o.op0)))
                                                     : kRuleNext;
     }},
    {"udiv: x / 1", [](const Operands& o) -> R {
       return o.code == UDIV && isOne(o.true1, o.mode) ? rule_gives(low(o, o.op0)) : kRuleNext;
     }},
    {"udiv: x / 2^k", [](const Operands& o) -> R {
       // x / 8 becomes x >> 3. There is no such row for DIV, because signed division rounds
       // towards zero: -1 / 2 is 0, but an arithmetic shift gives -1.
       const int k = o.code == UDIV ? divisorPower(o) : -1;
       return k >= 1 ? rule_gives(make(o, LSHIFTRT, o.op0, get_const_int(k))) : kRuleNext;
     }},
    {"mod: x % 1, x % -1", [](const Operands& o) -> R {
       if (o.code != MOD || (!isOne(o.true1, o.mode) && o.true1 != minusOne())) return kRuleNext;
       return rule_gives(zeroKeepingSideEffects(o));
     }},
    {"umod: x % 1", [](const Operands& o) -> R {
       return o.code == UMOD && isOne(o.true1, o.mode) ? rule_gives(zeroKeepingSideEffects(o)) : kRuleNext;
     }},
    {"umod: x % 2^k", [](const Operands& o) -> R {
       const int k = o.code == UMOD ? divisorPower(o) : -1;
       if (k < 1) return kRuleNext;
       // The remainder of an unsigned division by 2^k is the low k bits, so x % 8 becomes x & 7.
       return rule_gives(make(o, AND, o.op0, get_const_int(int64_t(uint64_t(INTVAL(o.true1)) - 1))));
     }},
};
static_assert(std::size(kDivRules) == 8);

// LSHIFTRT counts too, as another shift that brings in zeros. The codes left over, the rotates and
// ASHIFTRT, are those that leave an all-ones value unchanged, which the last shift row uses.
bool isLeftShift(rtx_code c) { return c == ASHIFT || c == SS_ASHIFT || c == US_ASHIFT || c == LSHIFTRT; }

constexpr Row kShiftRules[] = {
    {"x shifted by 0", [](const Operands& o) -> R {
       return isLeftShift(o.code) && isZero(o.true1, o.mode) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"0 shifted", [](const Operands& o) -> R {
       if (!isLeftShift(o.code) || !isZero(o.true0, o.mode)) return kRuleNext;
       // With side effects in the count, the answer is a null handed to rule_gives rather than a
       // move to the next row.
       return rule_gives(pure(o.op1) ? o.op0 : nullptr);
     }},
    {"x rotated by 0", [](const Operands& o) -> R {
       return !isLeftShift(o.code) && isZero(o.true1, o.mode) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"0 rotated", [](const Operands& o) -> R {
       return !isLeftShift(o.code) && isZero(o.true0, o.mode) && pure(o.op1) ? rule_gives(o.op0)
                                                                             : kRuleNext;
     }},
    {"all ones rotated", [](const Operands& o) -> R {
       const bool ok = !isLeftShift(o.code) && isInt(o.true0) && uint64_t(INTVAL(o.true0)) == o.mask &&
                       o.width <= 64 && pure(o.op1);
       return ok ? rule_gives(o.op0) : kRuleNext;
     }},
};
static_assert(std::size(kShiftRules) == 5);

constexpr Row kMinMaxRules[] = {
    {"smin with the smallest value", [](const Operands& o) -> R {
       const bool ok = o.code == SMIN && o.width >= 1 && o.width <= 64 && isInt(o.true1) &&
                       uint64_t(INTVAL(o.true1)) == uint64_t(1) << (o.width - 1) && pure(o.op0);
       return ok ? rule_gives(o.op1) : kRuleNext;
     }},
    {"smax with the largest value", [](const Operands& o) -> R {
       // mask >> 1 is the largest signed value, 127 in 8 bits, and no x can exceed it. The
       // constant is the result, so x must be free of side effects.
       const bool ok = o.code == SMAX && o.width <= 64 && isInt(o.true1) &&
                       uint64_t(INTVAL(o.true1)) == (o.mask >> 1) && pure(o.op0);
       return ok ? rule_gives(o.op1) : kRuleNext;
     }},
    {"umin with 0", [](const Operands& o) -> R {
       return o.code == UMIN && isZero(o.true1, o.mode) && pure(o.op0) ? rule_gives(o.op1) : kRuleNext;
     }},
    {"umax with -1", [](const Operands& o) -> R {
       // -1 read as unsigned is the largest value of the mode, so it wins against any x.
       return o.code == UMAX && o.true1 == minusOne() && pure(o.op0) ? rule_gives(o.op1) : kRuleNext;
     }},
    {"x with x", [](const Operands& o) -> R {
       return same(o.true0, o.true1) && pure(o.op0) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"reassociation", reassociateRow},
};
static_assert(std::size(kMinMaxRules) == 6);

// (plus or minus a b) and 2^k-1, the parts that cannot reach the low bits
// dropped.
R maskedSumRow(const Operands& o, bool constantAddend) {
  rtx op0 = o.op0;
  if ((op0->code != PLUS && op0->code != MINUS) || !isInt(o.true1) || o.width > 64) return kRuleNext;
  const uint64_t c = uint64_t(INTVAL(o.true1));
  // c & (c + 1) is zero only when the set bits run without gaps from bit 0: 0x0f passes, 0x0e does
  // not. All ones is excluded separately, since it masks nothing.
  if (c == ~uint64_t(0) || (c & (c + 1))) return kRuleNext;
  rtx a = XEXP(op0, 0), b = XEXP(op0, 1);
  if (constantAddend)
    return isInt(b) && !(uint64_t(INTVAL(b)) & c) ? rule_gives(make(o, AND, a, o.op1)) : kRuleNext;
  // Removes inner operations that leave the bits under the mask alone: an AND that keeps all of
  // them, or an IOR or XOR that touches none. With c = 0xff, ((x & 0xfff) + y) & 0xff becomes (x +
  // y) & 0xff.
  auto strip = [&](rtx x) -> rtx {
    if (x->code == AND && isInt(XEXP(x, 1)) && (uint64_t(INTVAL(XEXP(x, 1))) & c) == c) return XEXP(x, 0);
    if ((x->code == IOR || x->code == XOR) && isInt(XEXP(x, 1)) && !(uint64_t(INTVAL(XEXP(x, 1))) & c))
      return XEXP(x, 0);
    return x;
  };
  rtx a2 = strip(a), b2 = strip(b);
  // Without this test the rule would rebuild its own input and match it again.
  if (a2 == a && b2 == b) return kRuleNext;
  return rule_gives(make(o, AND, make(o, GET_CODE(op0), a2, b2), o.op1));
}

constexpr Row kAndRules[] = {
    {"x and 0", [](const Operands& o) -> R {
       return isZero(o.true1, o.mode) && pure(o.op0) ? rule_gives(o.op1) : kRuleNext;
     }},
    {"x and c, every known bit inside c", [](const Operands& o) -> R {
       if (!isInt(o.true1) || o.width > 64) return kRuleNext;
       // known_nonzero_bits gives the bits that may be set. If none lies outside c, the AND clears
       // nothing: a value known to fit in 8 bits is unchanged by & 0xff.
       return !(known_nonzero_bits(o.true0, o.mode) & ~uint64_t(INTVAL(o.true1))) ? rule_gives(o.op0)
                                                                                  : kRuleNext;
     }},
    {"x and c, no known bit inside c", [](const Operands& o) -> R {
       if (!isInt(o.true1) || o.width > 64 || !pure(o.op0)) return kRuleNext;
       // The opposite case: no bit that may be set survives the mask, so the result is zero and x
       // disappears.
       return !(known_nonzero_bits(o.true0, o.mode) & uint64_t(INTVAL(o.true1))) ? rule_gives(zeroOf(o.mode))
                                                                                 : kRuleNext;
     }},
    {"x and x", [](const Operands& o) -> R {
       return same(o.true0, o.true1) && pure(o.op0) && notCc(o) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"(not x) and x", [](const Operands& o) -> R {
       return notPair(o.op0, o.op1) && pure(o.op0) && notCc(o) ? rule_gives(zeroOf(o.mode)) : kRuleNext;
     }},
    {"(extend x) and c", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if ((op0->code != SIGN_EXTEND && op0->code != ZERO_EXTEND) || !isInt(o.true1) || o.width > 64)
         return kRuleNext;
       rtx x = XEXP(op0, 0);
       const machine_mode xm = GET_MODE(x);
       // The mask must lie within the narrow mode. The extension bits are then all cleared, so
       // sign and zero extension give the same result and the AND can be done in the narrow mode.
       if (xm == VOIDmode || (uint64_t(INTVAL(o.true1)) & ~GET_MODE_MASK(xm))) return kRuleNext;
       // The constant is converted to the narrow mode's form: 0xff over an 8-bit x becomes -1.
       rtx inner = simplify_or_make_binary(AND, xm, x, const_int_for_mode(INTVAL(o.true1), xm));
       return rule_gives(simplify_or_make_unary(ZERO_EXTEND, o.mode, inner, xm));
     }},
    {"(ior a c1) and c2", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != IOR || !isInt(XEXP(op0, 1)) || !isInt(o.true1)) return kRuleNext;
       // Spreads the mask over the IOR and folds the constant half: (a | 0x0c) & 0x0a becomes (a &
       // 0x0a) | 0x08.
       return rule_gives(make(o, IOR, make(o, AND, XEXP(op0, 0), o.op1),
                              const_int_for_mode(INTVAL(XEXP(op0, 1)) & INTVAL(o.true1), o.mode)));
     }},
    {"(xor a b) and b", [](const Operands& o) -> R {
       if (o.op0->code != XOR) return kRuleNext;
       rtx a = XEXP(o.op0, 0), b = XEXP(o.op0, 1);
       // Where b is 1, a ^ b is ~a; where b is 0, the AND gives 0. So the result is ~a & b, which
       // mentions b once instead of twice.
       return same(b, o.op1) && pure(b) ? rule_gives(make(o, AND, makeUnary(o, NOT, a), o.op1)) : kRuleNext;
     }},
    {"(xor a b) and a", [](const Operands& o) -> R {
       if (o.op0->code != XOR) return kRuleNext;
       rtx a = XEXP(o.op0, 0), b = XEXP(o.op0, 1);
       return same(a, o.op1) && pure(a) ? rule_gives(make(o, AND, makeUnary(o, NOT, b), o.op1)) : kRuleNext;
     }},
    {"(not (xor a b)) and a", [](const Operands& o) -> R {
       if (o.op0->code != NOT || XEXP(o.op0, 0)->code != XOR) return kRuleNext;
       rtx a = XEXP(XEXP(o.op0, 0), 0), b = XEXP(XEXP(o.op0, 0), 1);
       // ~(a ^ b) is 1 where the two agree. Restricted to the bits of a, that means both are 1,
       // leaving a & b.
       return same(a, o.op1) && pure(a) ? rule_gives(make(o, AND, b, o.op1)) : kRuleNext;
     }},
    {"(not (xor a b)) and b", [](const Operands& o) -> R {
       if (o.op0->code != NOT || XEXP(o.op0, 0)->code != XOR) return kRuleNext;
       rtx a = XEXP(XEXP(o.op0, 0), 0), b = XEXP(XEXP(o.op0, 0), 1);
       return same(b, o.op1) && pure(b) ? rule_gives(make(o, AND, a, o.op1)) : kRuleNext;
     }},
    {"(ior a b) and a", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       // Absorption: a is contained in (a | b). The whole IOR is dropped, so both of its operands
       // must be free of side effects.
       const bool ok = op0->code == IOR && (same(o.op1, XEXP(op0, 0)) || same(o.op1, XEXP(op0, 1))) &&
                       pure(XEXP(op0, 0)) && pure(XEXP(op0, 1));
       return ok ? rule_gives(o.op1) : kRuleNext;
     }},
    {"(plus a c) and 2^k-1", [](const Operands& o) -> R { return maskedSumRow(o, true); }},
    {"(plus a b) and 2^k-1, parts outside dropped",
     [](const Operands& o) -> R { return maskedSumRow(o, false); }},
    {"x and (ior (not x) y)", [](const Operands& o) -> R {
       rtx op1 = o.op1;
       // Compares by pointer, not with rtx_same_p, so it matches only when both places share one
       // rtx object.
       if (op1->code != IOR || XEXP(op1, 0)->code != NOT || XEXP(XEXP(op1, 0), 0) != o.op0) return kRuleNext;
       return rule_gives(make(o, AND, o.op0, XEXP(op1, 1)));
     }},
    {"(ior (not x) y) and x", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != IOR || XEXP(op0, 0)->code != NOT || XEXP(XEXP(op0, 0), 0) != o.op1) return kRuleNext;
       return rule_gives(make(o, AND, o.op1, XEXP(op0, 1)));
     }},
    {"reassociation", reassociateRow},
};
static_assert(std::size(kAndRules) == 17);

// A rotate: a shift left and a shift right of one value by counts that add
// up to the width.
rtx rotateOf(const Operands& o, rtx l, rtx r) {
  // In 32 bits, (a << 8) | (a >> 24) is a rotate left by 8. The two parts do not overlap because
  // the counts add up to the width. The order of l and r matters here, so callers try both.
  if (l->code != ASHIFT || r->code != LSHIFTRT || !isInt(XEXP(l, 1)) || !isInt(XEXP(r, 1))) return nullptr;
  const int64_t c1 = INTVAL(XEXP(l, 1)), c2 = INTVAL(XEXP(r, 1));
  if (c1 < 0 || c2 < 0 || c1 + c2 != int64_t(o.width) || !same(XEXP(l, 0), XEXP(r, 0))) return nullptr;
  return new_rtx_ee(ROTATE, o.mode, XEXP(l, 0), XEXP(l, 1));
}

// The same through low-part subregs of a wider value. Only the low part: a
// higher byte of the shifted value is not the shifted byte.
rtx subregRotateOf(const Operands& o, rtx l, rtx r) {
  if (l->code != SUBREG || r->code != LSHIFTRT || SUBREG_REG(l)->code != ASHIFT ||
      XEXP(r, 0)->code != SUBREG)
    return nullptr;
  rtx sh = SUBREG_REG(l), s = XEXP(r, 0);
  // The left shift happens in the wider value, but its low part depends only on the low part of
  // the source. For a byte in a 32-bit register, the low byte of (a << 3) or-ed with (byte >> 5)
  // is that byte rotated left by 3. o.width is the width of the narrow mode.
  if (!isInt(XEXP(sh, 1)) || !isInt(XEXP(r, 1)) || !same(SUBREG_REG(s), XEXP(sh, 0)) ||
      GET_MODE(s) != GET_MODE(l) || SUBREG_BYTE(s) != SUBREG_BYTE(l) || SUBREG_BYTE(s) != 0 ||
      GET_MODE_SIZE(GET_MODE(l)) >= GET_MODE_SIZE(GET_MODE(sh)) || INTVAL(XEXP(sh, 1)) < 0 ||
      INTVAL(XEXP(r, 1)) < 0 || INTVAL(XEXP(sh, 1)) + INTVAL(XEXP(r, 1)) != int64_t(o.width))
    return nullptr;
  return new_rtx_ee(ROTATE, o.mode, s, XEXP(sh, 1));
}

// (and x c1) or c2, both const_int: the masks of each.
bool andConstOrConst(const Operands& o, uint64_t* c1, uint64_t* c2) {
  // Takes c2 from true1, so a pool constant qualifies, and leaves both outputs unset when it
  // answers false.
  if (o.op0->code != AND || !isInt(XEXP(o.op0, 1)) || !isInt(o.true1)) return false;
  *c1 = uint64_t(INTVAL(XEXP(o.op0, 1)));
  *c2 = uint64_t(INTVAL(o.true1));
  return true;
}

constexpr Row kIorRules[] = {
    {"x or 0", [](const Operands& o) -> R { return o.true1 == const0_rtx() ? rule_gives(o.op0) : kRuleNext; }},
    {"x or all ones", [](const Operands& o) -> R {
       // The test goes through the mask because a narrow constant may be stored sign-extended,
       // with bits set above the mode.
       return isInt(o.true1) && (uint64_t(INTVAL(o.true1)) & o.mask) == o.mask ? rule_gives(o.op1) : kRuleNext;
     }},
    {"x or x", [](const Operands& o) -> R {
       return same(o.true0, o.true1) && pure(o.op0) ? rule_gives(o.op0) : kRuleNext;
     }},
    {"(not x) or x", [](const Operands& o) -> R {
       const bool ok = notPair(o.op0, o.op1) && pure(o.op0) && GET_MODE_CLASS(o.mode) == MODE_INT;
       return ok ? rule_gives(minusOne()) : kRuleNext;
     }},
    {"x or c, every known bit inside c", [](const Operands& o) -> R {
       if (!isInt(o.op1) || o.width > 64) return kRuleNext;
       // If x can set only bits that c already has, the result is c: a value within 0x0f or-ed
       // with 0xff is 0xff.
       return !(known_nonzero_bits(o.op0, o.mode) & ~uint64_t(INTVAL(o.op1))) ? rule_gives(o.op1) : kRuleNext;
     }},
    {"(and x c1) or c2, c1 inside c2", [](const Operands& o) -> R {
       uint64_t c1, c2;
       if (!andConstOrConst(o, &c1, &c2)) return kRuleNext;
       // Whatever x & c1 leaves is already set by c2: (x & 4) | 12 is 12.
       return (c1 & c2) == c1 && pure(XEXP(o.op0, 0)) ? rule_gives(o.true1) : kRuleNext;
     }},
    {"(and x c1) or c2, together all ones", [](const Operands& o) -> R {
       uint64_t c1, c2;
       if (!andConstOrConst(o, &c1, &c2)) return kRuleNext;
       // Each bit cleared by c1 is set again by c2, so the AND has no effect. In 8 bits, (x &
       // 0xf0) | 0x0f is x | 0x0f.
       return ((c1 | c2) & o.mask) == o.mask ? rule_gives(make(o, IOR, XEXP(o.op0, 0), o.op1)) : kRuleNext;
     }},
    {"(and x c1) or c2, overlapping", [](const Operands& o) -> R {
       uint64_t c1, c2;
       if (!andConstOrConst(o, &c1, &c2) || !((c1 & c2) & o.mask)) return kRuleNext;
       rtx x = XEXP(o.op0, 0);
       // Bits that c2 sets need not be kept by the AND: (x & 0x0e) | 0x06 becomes (x & 0x08) |
       // 0x06. The new masks are disjoint, so the row does not match its own result.
       return rule_gives(make(o, IOR, make(o, AND, x, const_int_for_mode(int64_t(c1 & ~c2), o.mode)), o.op1));
     }},
    {"(and a b) or a", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       const bool ok = op0->code == AND && (same(o.op1, XEXP(op0, 0)) || same(o.op1, XEXP(op0, 1))) &&
                       pure(XEXP(op0, 0)) && pure(XEXP(op0, 1));
       return ok ? rule_gives(o.op1) : kRuleNext;
     }},
    {"(ashift a c1) or (lshiftrt a c2)", [](const Operands& o) -> R {
       if (rtx r = rotateOf(o, o.op0, o.op1)) return rule_gives(r);
       return rule_if_made(rotateOf(o, o.op1, o.op0));
     }},
    {"(subreg (ashift a c1)) or (lshiftrt (subreg a) c2)", [](const Operands& o) -> R {
       if (rtx r = subregRotateOf(o, o.op0, o.op1)) return rule_gives(r);
       return rule_if_made(subregRotateOf(o, o.op1, o.op0));
     }},
    {"(and x c1) or c2, c1 and c2 overlapping", [](const Operands& o) -> R {
       rtx op0 = o.op0, op1 = o.op1;
       if (op0->code != AND || !isInt(XEXP(op0, 1)) || !isInt(op1) || !(o.width <= 64 || INTVAL(op1) > 0))
         return kRuleNext;
       const uint64_t c1 = uint64_t(INTVAL(XEXP(op0, 1))), c2 = uint64_t(INTVAL(op1));
       if (!(c1 & c2)) return kRuleNext;
       return rule_gives(make(o, IOR, make(o, AND, XEXP(op0, 0), get_const_int(int64_t(c1 & ~c2))), op1));
     }},
    {"(ashiftrt (plus a c1) k) or c2", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != ASHIFTRT || XEXP(op0, 0)->code != PLUS || !isInt(XEXP(XEXP(op0, 0), 1)) ||
           !isInt(XEXP(op0, 1)) || !isInt(o.op1))
         return kRuleNext;
       const int64_t k = INTVAL(XEXP(op0, 1));
       if (k < 0 || k > 63 || uint64_t(k) >= o.width) return kRuleNext;
       rtx sum = XEXP(op0, 0);
       // The shifted constant, as a value of the mode, must shift back to c2.
       const int64_t c2 = INTVAL(o.op1);
       const int64_t shifted = INTVAL(const_int_for_mode(int64_t(uint64_t(c2) << k), o.mode));
       // The OR can move inside the shift as an addition only if the shifted constant meets no bit
       // the sum may have set, because then no carry arises. With k = 4 and c2 = 3, 48 is added to
       // c1 when bits 4 and 5 of the sum are known to be zero.
       if ((shifted >> k) != c2 || (uint64_t(shifted) & known_nonzero_bits(sum, o.mode))) return kRuleNext;
       return rule_gives(make(o, ASHIFTRT, add_constant_to_rtx(sum, shifted), XEXP(op0, 1)));
     }},
    {"reassociation", reassociateRow},
};
static_assert(std::size(kIorRules) == 14);

constexpr Row kXorRules[] = {
    {"x xor 0", [](const Operands& o) -> R { return o.true1 == const0_rtx() ? rule_gives(o.op0) : kRuleNext; }},
    {"x xor all ones", [](const Operands& o) -> R {
       if (!isInt(o.true1) || (uint64_t(INTVAL(o.true1)) & o.mask) != o.mask) return kRuleNext;
       return rule_gives(makeUnary(o, NOT, o.op0));
     }},
    {"x xor x", [](const Operands& o) -> R {
       return same(o.true0, o.true1) && pure(o.op0) && notCc(o) ? rule_gives(zeroOf(o.mode)) : kRuleNext;
     }},
    {"x xor sign bit", [](const Operands& o) -> R {
       if (!isIntOrDouble(o.true1) || !is_sign_bit_constant(o.mode, o.true1)) return kRuleNext;
       // Flipping the sign bit equals adding it, and PLUS is the chosen form, since it can join
       // other additions. The matching PLUS row works only on an inner XOR, so the two do not undo
       // each other.
       return rule_gives(make(o, PLUS, o.op0, o.op1));
     }},
    {"(plus x sign bit) xor c2", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != PLUS || !isIntOrDouble(XEXP(op0, 1)) || !isIntOrDouble(o.true1) ||
           !is_sign_bit_constant(o.mode, XEXP(op0, 1)))
         return kRuleNext;
       // The reverse nesting, with the sign bit added first: in 8 bits, (x + 0x80) ^ 0x01 becomes
       // x ^ 0x81.
       return rule_gives(make(o, XOR, XEXP(op0, 0), make(o, XOR, o.op1, XEXP(op0, 1))));
     }},
    {"disjoint known bits", [](const Operands& o) -> R {
       // With no bit possibly set on both sides, XOR and IOR agree, and the IOR table has further
       // rules, such as the rotates.
       if (o.width > 64 || (known_nonzero_bits(o.op0, o.mode) & known_nonzero_bits(o.op1, o.mode)))
         return kRuleNext;
       return rule_gives(make(o, IOR, o.op0, o.op1));
     }},
    {"(not a) xor (not b)", [](const Operands& o) -> R {
       // Two inversions cancel. This row comes before the single-NOT rows, which would otherwise
       // pull the inversions out one at a time.
       if (o.op0->code != NOT || o.op1->code != NOT) return kRuleNext;
       return rule_gives(make(o, XOR, XEXP(o.op0, 0), XEXP(o.op1, 0)));
     }},
    {"(not a) xor b", [](const Operands& o) -> R {
       if (o.op0->code != NOT) return kRuleNext;
       return rule_gives(makeUnary(o, NOT, make(o, XOR, XEXP(o.op0, 0), o.op1)));
     }},
    {"a xor (not b)", [](const Operands& o) -> R {
       if (o.op1->code != NOT) return kRuleNext;
       return rule_gives(makeUnary(o, NOT, make(o, XOR, o.op0, XEXP(o.op1, 0))));
     }},
    {"(and a b) xor b", [](const Operands& o) -> R {
       if (o.op0->code != AND) return kRuleNext;
       rtx a = XEXP(o.op0, 0), b = XEXP(o.op0, 1);
       // Where b is 1 the result is ~a, and where b is 0 both sides are 0, giving ~a & b.
       return same(b, o.op1) && pure(b) ? rule_gives(make(o, AND, makeUnary(o, NOT, a), o.op1)) : kRuleNext;
     }},
    {"(and a b) xor a", [](const Operands& o) -> R {
       if (o.op0->code != AND) return kRuleNext;
       rtx a = XEXP(o.op0, 0), b = XEXP(o.op0, 1);
       return same(a, o.op1) && pure(a) ? rule_gives(make(o, AND, makeUnary(o, NOT, b), o.op1)) : kRuleNext;
     }},
    {"comparison xor 1", [](const Operands& o) -> R {
       if (!isComparison(o.op0) || o.true1 != const1_rtx()) return kRuleNext;
       return rule_if_made(reversed_comparison_rtx(o.op0, o.mode));
     }},
    {"(lshiftrt x width-1) xor 1", [](const Operands& o) -> R {
       rtx op0 = o.op0;
       if (op0->code != LSHIFTRT || o.true1 != const1_rtx() || !isInt(XEXP(op0, 1)) ||
           INTVAL(XEXP(op0, 1)) != int64_t(o.width) - 1)
         return kRuleNext;
       // Shifting right by width - 1 isolates the sign bit, and flipping it asks whether x is not
       // negative: in 32 bits, (x >> 31) ^ 1 is x >= 0.
       return rule_gives(new_rtx_ee(GE, o.mode, XEXP(op0, 0), const0_rtx()));
     }},
    {"comparison xor the true value", [](const Operands& o) -> R {
       // The last condition compares bit 0 with the mode's top bit, so it holds only for a width
       // of 1, where the two are the same bit.
       if (!isComparison(o.op0) || o.true1 != rtl_const_true() || o.width < 1 || o.width > 64 ||
           (o.mask & 1) != uint64_t(1) << (o.width - 1))
         return kRuleNext;
       return rule_if_made(reversed_comparison_rtx(o.op0, o.mode));
     }},
    {"reassociation", reassociateRow},
};
static_assert(std::size(kXorRules) == 15);

// The scalar count of a vector mode's elements; 1 for a scalar.
int partUnits(machine_mode m) { return mode_is_vector(m) ? int(GET_MODE_NUNITS(m)) : 1; }

// Follows nested concats down to the one part holding the wanted element, using a byte offset. For
// index 3 of two joined two-float vectors the offset is 12: it passes the 8 bytes of the first
// part, leaving 4, and inside the second it passes one 4-byte float, leaving 0.
rtx concatSearch(const Operands& o, int64_t index) {
  rtx x = o.true0;
  if (GET_MODE(x) == o.mode) return x;
  int64_t offset = index * int64_t(GET_MODE_SIZE(o.mode));
  for (;;) {
    const machine_mode cm = GET_MODE(x);
    rtx first = XEXP(x, 0);
    // A VOID-mode part stands for one element of the concat.
    const machine_mode fm = GET_MODE(first) != VOIDmode ? GET_MODE(first) : GET_MODE_INNER(cm);
    const int64_t size = int64_t(GET_MODE_SIZE(fm));
    machine_mode pm;
    if (offset < size) {
      x = first;
      pm = fm;
    } else {
      x = XEXP(x, 1);
      offset -= size;
      pm = GET_MODE(x) != VOIDmode ? GET_MODE(x) : GET_MODE_INNER(cm);
    }
    // Parts may themselves be references to pooled constants, so each one is resolved before its
    // mode and code are examined.
    x = constant_pool_value_of(x);
    if (GET_MODE(x) != VOIDmode) pm = GET_MODE(x);
    // Succeeds only when a part has exactly the wanted mode and starts at the wanted byte.
    // Anything else that is not a concat ends the search.
    if (pm == o.mode && offset == 0) return x;
    if (x->code != VEC_CONCAT) return nullptr;
  }
}

// A scalar result mode selects one element, a vector mode a list of them. Selectors of the wrong
// shape go to fail_at, while sources that cannot be seen through return null.
rtx rulesVecSelect(const Operands& o) {
  rtx op1 = o.op1, t0 = o.true0;
  const machine_mode m0 = GET_MODE(o.op0);
  if (!mode_is_vector(o.mode)) {
    if (!mode_is_vector(m0)) return fail_at(2673, kBinaryRules);
    if (GET_MODE_INNER(m0) != o.mode) return fail_at(2674, kBinaryRules);
    if (op1->code != PARALLEL) return fail_at(2675, kBinaryRules);
    if (!XVEC(op1, 0) || XVECLEN(op1, 0) != 1) return fail_at(2676, kBinaryRules);
    if (!isInt(XVECEXP(op1, 0, 0))) return fail_at(2677, kBinaryRules);
    const int64_t i = INTVAL(XVECEXP(op1, 0, 0));
    if (t0->code == CONST_VECTOR) {
      // A selector past the vector selects nothing known.
      if (i < 0 || !XVEC(t0, 0) || i >= XVECLEN(t0, 0)) return nullptr;
      return XVECEXP(t0, 0, int(i));
    }
    if (t0->code == VEC_SELECT) {
      rtx v = XEXP(t0, 0), s = XEXP(t0, 1);
      if (s->code != PARALLEL) return fail_at(2704, kBinaryRules);
      if (i < 0 || i >= partUnits(GET_MODE(v))) return fail_at(2705, kBinaryRules);
      if (!XVEC(s, 0) || i >= XVECLEN(s, 0) || !isInt(XVECEXP(s, 0, int(i)))) return nullptr;
      // Composes two selections: the inner selector maps the outer index to an element of v.
      // Element 1 of (v selected by {3, 0}) is element 0 of v.
      int64_t e = INTVAL(XVECEXP(s, 0, int(i)));
      rtx inner = v;
      if (v->code == VEC_CONCAT) {
        rtx a = XEXP(v, 0), b = XEXP(v, 1);
        const int na = partUnits(GET_MODE(a)), nb = partUnits(GET_MODE(b));
        if (na + nb != partUnits(GET_MODE(v))) return fail_at(2739, kBinaryRules);
        // If v is a concat, the selection goes straight to the part that holds the element. For
        // two parts of two elements each, element 3 is element 1 of the second.
        if (e < na) {
          inner = a;
        } else {
          inner = b;
          e -= na;
        }
      }
      // A scalar part is itself the element.
      if (!mode_is_vector(GET_MODE(inner))) return e == 0 && GET_MODE(inner) == o.mode ? inner : nullptr;
      return new_rtx_ee(VEC_SELECT, o.mode, inner,
                        new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(1, get_const_int(e))));
    }
    if (t0->code == VEC_CONCAT) return concatSearch(o, i);
    return nullptr;
  }
  if (!mode_is_vector(m0)) return fail_at(2764, kBinaryRules);
  if (GET_MODE_INNER(m0) != GET_MODE_INNER(o.mode)) return fail_at(2766, kBinaryRules);
  if (op1->code != PARALLEL) return fail_at(2767, kBinaryRules);
  const int n = XVEC(op1, 0) ? XVECLEN(op1, 0) : 0;
  if (t0->code == CONST_VECTOR) {
    if (n != int(GET_MODE_NUNITS(o.mode))) return fail_at(2776, kBinaryRules);
    rtx_vector v = alloc_rtx_vector(n);
    // Permutes a known vector at compile time: {10, 20, 30, 40} with selector {3, 0} gives {40,
    // 10}. An index outside the vector gives up the whole fold.
    for (int k = 0; k < n; ++k) {
      rtx sel = XVECEXP(op1, 0, k);
      if (!isInt(sel)) return fail_at(2781, kBinaryRules);
      const int64_t i = INTVAL(sel);
      if (i < 0 || !XVEC(t0, 0) || i >= XVECLEN(t0, 0)) return nullptr;
      RTVEC_ELT(v, k) = XVECEXP(t0, 0, int(i));
    }
    return const_vector_from_elements(o.mode, v);
  }
  if (n == 1 && isInt(XVECEXP(op1, 0, 0)) && t0->code == VEC_CONCAT)
    return concatSearch(o, INTVAL(XVECEXP(op1, 0, 0)));
  return nullptr;
}

// Checks that the two parts exactly fill the result and share its element mode, and then joins
// them if both are constant. A part without a mode, such as a CONST_INT, is taken as one element.
rtx rulesVecConcat(const Operands& o) {
  rtx t0 = o.true0, t1 = o.true1;
  const machine_mode inner = GET_MODE_INNER(o.mode);
  const machine_mode m0 = GET_MODE(t0) != VOIDmode ? GET_MODE(t0) : inner;
  const machine_mode m1 = GET_MODE(t1) != VOIDmode ? GET_MODE(t1) : inner;
  if (!mode_is_vector(o.mode)) return fail_at(2826, kBinaryRules);
  if (GET_MODE_SIZE(m0) + GET_MODE_SIZE(m1) != GET_MODE_SIZE(o.mode)) return fail_at(2828, kBinaryRules);
  if (mode_is_vector(m0) && GET_MODE_INNER(m0) != inner) return fail_at(2832, kBinaryRules);
  if (!mode_is_vector(m0) && m0 != inner) return fail_at(2834, kBinaryRules);
  if (mode_is_vector(m1) && GET_MODE_INNER(m1) != inner) return fail_at(2838, kBinaryRules);
  if (!mode_is_vector(m1) && m1 != inner) return fail_at(2840, kBinaryRules);
  auto constant = [](rtx x) {
    return x->code == CONST_INT || x->code == CONST_DOUBLE || x->code == CONST_VECTOR;
  };
  if (!constant(t0) || !constant(t1)) return nullptr;
  // A scalar counts as one element and a constant vector as its length, so a pair and a scalar can
  // be joined as well as two equal halves.
  auto count = [](rtx x) { return x->code == CONST_VECTOR ? (XVEC(x, 0) ? XVECLEN(x, 0) : 0) : 1; };
  const int n0 = count(t0), n = n0 + count(t1);
  if (n != int(GET_MODE_NUNITS(o.mode))) return nullptr;
  rtx_vector v = alloc_rtx_vector(n);
  for (int i = 0; i < n; ++i) {
    rtx part = i < n0 ? t0 : t1;
    const int k = i < n0 ? i : i - n0;
    // Elements keep their order: the first part fills positions 0 to n0 - 1, and the second is
    // indexed from its own start.
    RTVEC_ELT(v, i) = part->code == CONST_VECTOR ? XVECEXP(part, 0, k) : part;
  }
  return const_vector_from_elements(o.mode, v);
}

// Chooses the table by code. Only DIV also looks at the mode, since it serves both reals and
// integers; the saturating codes at the end have no identities and return null.
rtx simplifyBinaryRules(const Operands& o) {
  switch (o.code) {
    case COMPARE: return apply_rule_table(kCompareRules, o);
    case PLUS: return apply_rule_table(kPlusRules, o);
    case MINUS: return apply_rule_table(kMinusRules, o);
    case MULT: return apply_rule_table(kMultRules, o);
    case DIV:
      if (is_float_mode(o.mode)) return apply_rule_table(kFloatDivRules, o);
      return apply_rule_table(kDivRules, o);
    case MOD:
    case UDIV:
    case UMOD: return apply_rule_table(kDivRules, o);
    case ASHIFT:
    case SS_ASHIFT:
    case US_ASHIFT:
    case LSHIFTRT:
    case ROTATE:
    case ROTATERT:
    case ASHIFTRT: return apply_rule_table(kShiftRules, o);
    case SMIN:
    case SMAX:
    case UMIN:
    case UMAX: return apply_rule_table(kMinMaxRules, o);
    case AND: return apply_rule_table(kAndRules, o);
    case IOR: return apply_rule_table(kIorRules, o);
    case XOR: return apply_rule_table(kXorRules, o);
    case VEC_SELECT: return rulesVecSelect(o);
    case VEC_CONCAT: return rulesVecConcat(o);
    case SS_PLUS:
    case US_PLUS:
    case SS_MINUS:
    case US_MINUS:
    case SS_MULT:
    case US_MULT:
    case SS_DIV:
    case US_DIV: return nullptr;
    default: return fail_at(2882, kBinaryRules);
  }
}

// Comparisons are not accepted here and go to fail_at.
rtx simplifyBinary(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  const rtx_class cls = GET_RTX_CLASS(code);
  if (cls == RTX_COMPARE) return fail_at(1508, kBinary);
  if (cls == RTX_COMM_COMPARE) return fail_at(1509, kBinary);
  // Puts the operands of a commutative code in canonical order first. The tables count on this:
  // most rows look for a constant only in the second operand.
  if (cls == RTX_COMM_ARITH && commutative_operands_need_swap(op0, op1)) std::swap(op0, op1);
  rtx t0 = constant_pool_value_of(op0), t1 = constant_pool_value_of(op1);
  // Folding comes first and sees the pool values, so the rules meet only operations with at least
  // one operand that did not fold.
  if (rtx r = simplify_const_binary_operation(code, mode, t0, t1)) return r;
  const uint32_t width = GET_MODE_BITSIZE(mode);
  return simplifyBinaryRules({code, mode, op0, op1, t0, t1, width, GET_MODE_MASK(mode)});
}

}  // namespace

// Entry point, also used by the folding, chain and reassociation code above for their partial
// results. Null means no simplification was found, and a null operand gives null too.
rtx simplify_binary_operation(rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  if (!op0 || !op1) return nullptr;
  // Deep input fails the compile rather than the stack.
  if (!tree_recursion_enter()) return nullptr;
  // The result is held in a variable so that tree_recursion_leave runs for each successful enter,
  // whichever rule returned.
  rtx r = simplifyBinary(code, mode, op0, op1);
  tree_recursion_leave();
  return r;
}
