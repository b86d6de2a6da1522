// The simplifier's entry points: the dispatch of an existing rtx by the
// class of its code, the -or-make wrappers, the constant-pool look-through
// and the replace-and-simplify walk.
#include <cstring>
#include <utility>

#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/recog.h"
#include "fe/thread_record.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/target_hooks.h"

namespace {

bool isCommutativeArith(rtx_code code) { return GET_RTX_CLASS(code) == RTX_COMM_ARITH; }

// The mode of a comparison's operands: operand 0's, else operand 1's.
machine_mode comparisonOperandMode(rtx a, rtx b) {
  return GET_MODE(a) != VOIDmode ? GET_MODE(a) : GET_MODE(b);
}

}  // namespace

rtx simplify_or_make_unary(rtx_code code, machine_mode mode, rtx op, machine_mode opMode) {
  if (rtx simpler = simplify_unary_rtx(code, mode, op, opMode)) return simpler;
  return new_rtx_e(code, mode, op);
}

rtx simplify_or_make_binary(rtx_code code, machine_mode mode, rtx a, rtx b) {
  if (rtx simpler = simplify_binary_operation(code, mode, a, b)) return simpler;
  // Commutative operands in canonical order: the higher rank first.
  if (isCommutativeArith(code) && commutative_operands_need_swap(a, b)) std::swap(a, b);
  return new_rtx_ee(code, mode, a, b);
}

rtx simplify_or_make_comparison(rtx_code code, machine_mode mode, machine_mode opMode, rtx a, rtx b) {
  if (rtx simpler = simplify_comparison_rtx(code, mode, opMode, a, b)) return simpler;
  return new_rtx_ee(code, mode, a, b);
}

rtx simplify_or_make_ternary(rtx_code code, machine_mode mode, machine_mode op0Mode, rtx a, rtx b,
                             rtx c) {
  if (rtx simpler = simplify_ternary_operation(code, mode, op0Mode, a, b, c)) return simpler;
  return new_rtx_eee(code, mode, a, b, c);
}

rtx simplify_or_make_subreg(machine_mode outer, rtx x, machine_mode inner, int32_t byte) {
  if (rtx simpler = simplify_subreg(outer, x, inner, byte)) return simpler;
  // No subreg of a subreg, of a concat or of a constant.
  if (x->code == SUBREG || x->code == CONCAT || GET_MODE(x) == VOIDmode) return nullptr;
  if (!subreg_is_valid(outer, inner, x, byte)) return nullptr;
  return gen_rtx_SUBREG(outer, x, byte);
}

rtx simplify_rtx_by_class(rtx x) {
  if (!x) return nullptr;
  const rtx_code code = GET_CODE(x);
  const machine_mode mode = GET_MODE(x);
  switch (GET_RTX_CLASS(code)) {
    case RTX_COMPARE:
    case RTX_COMM_COMPARE:
      return simplify_comparison_rtx(code, mode, comparisonOperandMode(XEXP(x, 0), XEXP(x, 1)),
                                     XEXP(x, 0), XEXP(x, 1));
    case RTX_BIN_ARITH:
      return simplify_binary_operation(code, mode, XEXP(x, 0), XEXP(x, 1));
    case RTX_COMM_ARITH:
      if (commutative_operands_need_swap(XEXP(x, 0), XEXP(x, 1)))
        return simplify_or_make_binary(code, mode, XEXP(x, 1), XEXP(x, 0));
      return simplify_binary_operation(code, mode, XEXP(x, 0), XEXP(x, 1));
    case RTX_UNARY:
      return simplify_unary_rtx(code, mode, XEXP(x, 0), GET_MODE(XEXP(x, 0)));
    case RTX_EXTRA:
      if (code == SUBREG)
        return simplify_subreg(mode, SUBREG_REG(x), GET_MODE(SUBREG_REG(x)), SUBREG_BYTE(x));
      return nullptr;
    case RTX_OBJ:
      if (code == LO_SUM && XEXP(x, 0) && XEXP(x, 0)->code == HIGH &&
          rtx_same_p(XEXP(XEXP(x, 0), 0), XEXP(x, 1)))
        return XEXP(x, 1);
      return nullptr;
    case RTX_TERNARY:
    case RTX_BITFIELD_OPS:
      return simplify_ternary_operation(code, mode, GET_MODE(XEXP(x, 0)), XEXP(x, 0), XEXP(x, 1),
                                        XEXP(x, 2));
    default:
      return nullptr;
  }
}

rtx constant_pool_value_of(rtx x) {
  if (!x) return x;
  if (x->code == MEM && GET_MODE(x) != BLKmode) {
    rtx address = target_hook_record.address_unlegitimize_hook(XEXP(x, 0));
    int64_t offset = 0;
    if (address && address->code == CONST && XEXP(address, 0) && XEXP(address, 0)->code == PLUS &&
        XEXP(XEXP(address, 0), 1) && XEXP(XEXP(address, 0), 1)->code == CONST_INT) {
      offset = INTVAL(XEXP(XEXP(address, 0), 1));
      address = XEXP(XEXP(address, 0), 0);
    }
    if (address && address->code == LO_SUM) address = XEXP(address, 1);
    if (!address || address->code != SYMBOL_REF || !RTX_FLAG(address, CONSTANT_POOL_ADDRESS_P)) return x;
    rtx constant = get_pool_constant(address);
    const machine_mode poolMode = get_pool_mode(address);
    if (!constant) return x;
    if (offset == 0 && poolMode == GET_MODE(x)) return constant;
    // A part of the entry: only a byte offset the subreg can name.
    if (offset < 0 || offset > INT32_MAX) return x;
    rtx part = simplify_subreg(GET_MODE(x), constant, poolMode, int32_t(offset));
    if (part && GET_RTX_CLASS(part->code) == RTX_CONST_OBJ) return part;
    return x;
  }
  if (x->code == FLOAT_EXTEND) {
    rtx op = XEXP(x, 0);
    rtx c = constant_pool_value_of(op);
    if (c != op && c->code == CONST_DOUBLE) {
      real_number value;
      std::memcpy(&value, c->fld, sizeof value);
      return make_const_double_real(GET_MODE(x), &value);
    }
  }
  return x;
}

rtx replace_and_simplify_rtx(rtx x, rtx old, rtx replacement) {
  if (x == old) return replacement;
  if (!x) return x;
  const rtx_code code = GET_CODE(x);
  const machine_mode mode = GET_MODE(x);
  switch (GET_RTX_CLASS(code)) {
    case RTX_UNARY: {
      rtx op = XEXP(x, 0);
      rtx a = replace_and_simplify_rtx(op, old, replacement);
      return a == op ? x : simplify_or_make_unary(code, mode, a, GET_MODE(op));
    }
    case RTX_BIN_ARITH:
    case RTX_COMM_ARITH: {
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      return a == XEXP(x, 0) && b == XEXP(x, 1) ? x : simplify_or_make_binary(code, mode, a, b);
    }
    case RTX_COMPARE:
    case RTX_COMM_COMPARE: {
      const machine_mode opMode = comparisonOperandMode(XEXP(x, 0), XEXP(x, 1));
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      return a == XEXP(x, 0) && b == XEXP(x, 1) ? x
                                                 : simplify_or_make_comparison(code, mode, opMode, a, b);
    }
    case RTX_TERNARY:
    case RTX_BITFIELD_OPS: {
      const machine_mode op0Mode = GET_MODE(XEXP(x, 0));
      rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
      rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
      rtx c = replace_and_simplify_rtx(XEXP(x, 2), old, replacement);
      if (a == XEXP(x, 0) && b == XEXP(x, 1) && c == XEXP(x, 2)) return x;
      return simplify_or_make_ternary(code, mode, op0Mode, a, b, c);
    }
    case RTX_EXTRA:
      if (code == SUBREG) {
        rtx inner = SUBREG_REG(x);
        rtx a = replace_and_simplify_rtx(inner, old, replacement);
        if (a == inner) return x;
        rtx s = simplify_or_make_subreg(mode, a, GET_MODE(inner), SUBREG_BYTE(x));
        return s ? s : x;
      }
      return x;
    case RTX_OBJ:
      if (code == MEM) {
        rtx address = XEXP(x, 0);
        rtx a = replace_and_simplify_rtx(address, old, replacement);
        return a == address ? x : change_address_1(x, mode, a, false);
      }
      if (code == LO_SUM) {
        rtx a = replace_and_simplify_rtx(XEXP(x, 0), old, replacement);
        rtx b = replace_and_simplify_rtx(XEXP(x, 1), old, replacement);
        if (a && b && a->code == HIGH && rtx_same_p(XEXP(a, 0), b)) return b;
        return a == XEXP(x, 0) && b == XEXP(x, 1) ? x : new_rtx_ee(LO_SUM, mode, a, b);
      }
      if (code == REG && old && rtx_same_p(x, old)) return replacement;
      return x;
    default:
      return x;
  }
}

// ---- Subregs.

namespace {

constexpr int kImageBytes = 64;
// The operation-table position of `set`: its cell is the move insn.
constexpr int kMoveOperation = 37;

bool isIntegerClass(machine_mode m) {
  return GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT;
}

bool isConstantOperand(const_rtx x) {
  return x->code == CONST_INT || x->code == CONST_FIXED || x->code == CONST_DOUBLE ||
         x->code == CONST_VECTOR;
}

rtx failImmed(int line) {
  report_internal_failure(kSimplifyRtxSourceFile, line, "simplify_immed_subreg");
  return nullptr;
}

rtx failSubreg(int line) {
  report_internal_failure(kSimplifyRtxSourceFile, line, "simplify_subreg");
  return nullptr;
}

// The 32-bit target words of a real value of a float mode. Both float modes
// are 4 bytes here, so both take the single-precision encoding; the read-back
// decodes the same way and a round trip keeps the value.
uint32_t realWord(const real_number& value) {
  int64_t words[4] = {};
  real_to_target(words, &value, SFmode);
  return uint32_t(words[0]);
}

// Lays one constant element out at bit offset `at` of the image, taking
// `bits` bits; false after an internal failure.
bool layElement(uint8_t* image, int at, int bits, rtx el) {
  const int first = at / 8, bytes = bits / 8;
  if (at < 0 || bits < 0 || first + bytes > kImageBytes) return failImmed(4821), false;
  uint8_t* p = image + first;
  switch (el->code) {
    case CONST_INT: {
      const uint64_t v = uint64_t(INTVAL(el));
      const int n = bytes < 8 ? bytes : 8;
      for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
      for (int i = n; i < bytes; ++i) p[i] = INTVAL(el) < 0 ? 0xff : 0;
      return true;
    }
    case CONST_DOUBLE:
      if (GET_MODE(el) == VOIDmode) {
        if (bits <= 64) return failImmed(4708), false;
        const uint64_t low = uint64_t(el->fld[0].rt_wint), high = uint64_t(el->fld[1].rt_wint);
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(low >> (8 * i));
        for (int i = 8; i < bytes && i < 16; ++i) p[i] = uint8_t(high >> (8 * (i - 8)));
        return true;
      } else {
        const machine_mode m = GET_MODE(el);
        if (GET_MODE_CLASS(m) != MODE_FLOAT) return failImmed(4728), false;
        if (int(GET_MODE_BITSIZE(m)) > bits) return failImmed(4729), false;
        real_number value;
        std::memcpy(&value, el->fld, sizeof value);
        const uint32_t word = realWord(value);
        for (uint32_t i = 0; i < GET_MODE_SIZE(m) && i < 4; ++i) p[i] = uint8_t(word >> (8 * i));
        return true;
      }
    default:
      return failImmed(4776), false;
  }
}

// Reads one element of mode m at byte `first` of the image.
rtx readElement(const uint8_t* image, int first, machine_mode m, bool* failed) {
  const int bytes = int(GET_MODE_SIZE(m));
  if (first + bytes > kImageBytes) {
    *failed = true;
    return failImmed(4821);
  }
  const uint8_t* p = image + first;
  if (isIntegerClass(m)) {
    if (bytes > 16) return nullptr;
    uint64_t low = 0, high = 0;
    for (int i = 0; i < bytes && i < 8; ++i) low |= uint64_t(p[i]) << (8 * i);
    for (int i = 8; i < bytes; ++i) high |= uint64_t(p[i]) << (8 * (i - 8));
    if (bytes <= 8) return const_int_for_mode(int64_t(low), m);
    return immed_double_const(int64_t(low), int64_t(high), m);
  }
  if (GET_MODE_CLASS(m) == MODE_FLOAT) {
    int64_t words[4] = {};
    for (int i = 0; i < bytes && i < 4; ++i) words[0] |= int64_t(p[i]) << (8 * i);
    real_number value;
    real_from_target(&value, words, SFmode);
    return make_const_double_real(m, &value);
  }
  *failed = true;
  return failImmed(4893);
}

}  // namespace

rtx simplify_immed_subreg(machine_mode outer, rtx op, machine_mode inner, uint32_t byte) {
  if (GET_MODE_CLASS(outer) == MODE_CC && op->code == CONST_INT) return op;
  uint8_t image[kImageBytes] = {};
  if (op->code == CONST_VECTOR) {
    machine_mode elMode = GET_MODE_INNER(inner);
    if (elMode == VOIDmode) elMode = GET_MODE_INNER(GET_MODE(op));
    const int elBits = int(GET_MODE_BITSIZE(elMode));
    const int n = XVEC(op, 0) ? XVECLEN(op, 0) : 0;
    for (int i = 0; i < n; ++i)
      if (!layElement(image, i * elBits, elBits, XVECEXP(op, 0, i))) return nullptr;
  } else if (!layElement(image, 0, kImageBytes * 8, op)) {
    return nullptr;
  }
  if (byte >= GET_MODE_SIZE(inner)) return failImmed(4796);
  bool failed = false;
  if (!mode_is_vector(outer)) return readElement(image, int(byte), outer, &failed);
  const machine_mode elMode = GET_MODE_INNER(outer);
  const int units = int(GET_MODE_NUNITS(outer));
  const int elBytes = int(GET_MODE_SIZE(elMode));
  rtx_vector v = alloc_rtx_vector(units);
  for (int j = 0; j < units; ++j) {
    rtx el = readElement(image, int(byte) + j * elBytes, elMode, &failed);
    if (!el) return nullptr;
    RTVEC_ELT(v, j) = el;
  }
  return const_vector_from_elements(outer, v);
}

rtx simplify_subreg(machine_mode outer, rtx op, machine_mode inner, int32_t byteArg) {
  if (inner == VOIDmode) return failSubreg(4910);
  if (outer == VOIDmode) return failSubreg(4911);
  if (inner == BLKmode) return failSubreg(4912);
  if (outer == BLKmode) return failSubreg(4913);
  if (GET_MODE(op) != VOIDmode && GET_MODE(op) != inner) return failSubreg(4916);
  const uint32_t osize = GET_MODE_SIZE(outer), isize = GET_MODE_SIZE(inner);
  if (byteArg < 0 || (osize != 0 && uint32_t(byteArg) % osize != 0)) return failSubreg(4918);
  const uint32_t byte = uint32_t(byteArg);
  if (byte >= isize) return failSubreg(4919);

  // 1. The whole value in its own mode.
  if (outer == inner && byte == 0) return op;
  // 2. Constants.
  if (isConstantOperand(op)) return simplify_immed_subreg(outer, op, inner, byte);
  // 3. A subreg of a subreg: one subreg of the innermost value.
  if (op->code == SUBREG) {
    rtx r = SUBREG_REG(op);
    const machine_mode m = GET_MODE(r);
    const int64_t final = int64_t(byte) + SUBREG_BYTE(op);
    if (byte == 0 && SUBREG_BYTE(op) == 0 && outer == m) return r;
    if (osize < GET_MODE_SIZE(m)) {
      if (final < 0 || final % osize != 0 || final >= GET_MODE_SIZE(m)) return nullptr;
    } else if (final != 0) {
      return nullptr;
    }
    if (rtx s = simplify_subreg(outer, r, m, int32_t(final))) return s;
    if (!subreg_is_valid(outer, m, r, final)) return nullptr;
    rtx s = gen_rtx_SUBREG(outer, r, int32_t(final));
    // Promoted only when the operand was, and with its signedness.
    if (s && s->code == SUBREG &&
        rtx_flag_get(op, rtx_flag::SUBREG_PROMOTED, kSimplifyRtxSourceFile, 5009, "simplify_subreg")) {
      SET_RTX_FLAG(s, SUBREG_PROMOTED, true);
      SET_SUBREG_PROMOTED_UNSIGNED(s, SUBREG_PROMOTED_UNSIGNED_P(op));
    }
    return s;
  }
  // 4. The low part of a truncation: a narrower truncation.
  if (op->code == TRUNCATE && osize < isize && byte == 0)
    return simplify_or_make_unary(TRUNCATE, outer, XEXP(op, 0), GET_MODE(XEXP(op, 0)));
  // 5. A hard register: the register holding that part.
  if (op->code == REG && REGNO(op) <= kLastHardRegister) {
    const int32_t regno = subreg_simplified_hard_regno(REGNO(op), inner, int32_t(byte), outer);
    if (regno >= 0 && uint32_t(regno) <= kLastHardRegister) {
      rtx x = reg_with_attrs_offset(op, outer, uint32_t(regno), int64_t(byte));
      if (x && byte == 0) x->fld[1].rt_uint = ORIGINAL_REGNO(op);
      return x;
    }
  }
  // 6. Memory: a narrower reference.
  if (op->code == MEM && !is_autoinc_code(XEXP(op, 0)) && osize <= GET_MODE_SIZE(GET_MODE(op))) {
    const bool isVolatile =
        rtx_flag_get(op, rtx_flag::MEM_VOLATILE_P, kSimplifyRtxSourceFile, 5076, "simplify_subreg");
    if (!isVolatile || optab_insn_code(kMoveOperation, inner) == kInsnCodeNone)
      return adjust_mem_address(op, outer, int64_t(byte), false, true);
  }
  // 7. A part of a concat.
  if (op->code == CONCAT) {
    rtx a = XEXP(op, 0);
    const machine_mode am = GET_MODE(a);
    const machine_mode el = GET_MODE_INNER(am);
    const uint32_t part = GET_MODE_SIZE(el != VOIDmode ? el : am);
    rtx p = a;
    uint32_t b = byte;
    if (b >= part) {
      p = XEXP(op, 1);
      b -= part;
    }
    if (part < b + osize) return nullptr;
    if (rtx s = simplify_subreg(outer, p, GET_MODE(p), int32_t(b))) return s;
    if (GET_MODE(p) != VOIDmode && subreg_is_valid(outer, GET_MODE(p), p, b))
      return gen_rtx_SUBREG(outer, p, int32_t(b));
    return nullptr;
  }
  const uint32_t bitpos = subreg_low_bit(outer, inner, byte);
  // 8. Parts of extensions.
  if ((op->code == SIGN_EXTEND || op->code == ZERO_EXTEND) && osize < isize) {
    rtx x = XEXP(op, 0);
    const machine_mode xm = GET_MODE(x);
    if (bitpos == 0) {
      if (outer == xm) return x;
      if (GET_MODE_BITSIZE(outer) <= GET_MODE_BITSIZE(xm)) return simplify_or_make_subreg(outer, x, xm, 0);
      if (isIntegerClass(outer)) return simplify_or_make_unary(GET_CODE(op), outer, x, xm);
    }
    if (op->code == ZERO_EXTEND && bitpos >= GET_MODE_BITSIZE(xm)) return const_tiny_rtx(0, outer);
    return nullptr;
  }
  // 9. Parts of shifts.
  const rtx_code code = GET_CODE(op);
  if ((code == LSHIFTRT || code == ASHIFTRT || code == ASHIFT) && XEXP(op, 1) &&
      XEXP(op, 1)->code == CONST_INT) {
    if (!isIntegerClass(outer)) return nullptr;
    rtx y = XEXP(op, 0);
    rtx count = XEXP(op, 1);
    const int64_t c = INTVAL(count);
    const int64_t obits = GET_MODE_BITSIZE(outer), ibits = GET_MODE_BITSIZE(inner);
    const bool countFits = c >= 0 && c < obits;
    if (bitpos == 0 && countFits && (y->code == SIGN_EXTEND || y->code == ZERO_EXTEND) &&
        GET_MODE(XEXP(y, 0)) == outer) {
      rtx x = XEXP(y, 0);
      if (code != ASHIFT && y->code == SIGN_EXTEND && 2 * obits <= ibits)
        return simplify_or_make_binary(ASHIFTRT, outer, x, count);
      if (code != ASHIFT && y->code == ZERO_EXTEND && osize < isize)
        return simplify_or_make_binary(LSHIFTRT, outer, x, count);
      if (code == ASHIFT && osize < isize) return simplify_or_make_binary(ASHIFT, outer, x, count);
    }
    if (code != ASHIFT && obits >= 32 && ibits >= 2 * obits && c >= 0 && c % obits == 0 && c < ibits &&
        byte == 0)
      return simplify_or_make_subreg(outer, y, inner, int32_t(byte + c / 8));
  }
  return nullptr;
}
