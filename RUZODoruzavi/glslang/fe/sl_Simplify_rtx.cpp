// The simplifier's entry points: the dispatch of an existing rtx by the
// class of its code, the -or-make wrappers, the constant-pool look-through
// and the replace-and-simplify walk.
#include <cstring>
#include <utility>

#include "fe/emit_rtl.h"
#include "fe/real.h"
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
