// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no cost tables to create or release.
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

void init_expmed_costs() {}


void reset_expmed_costs() {}

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"


#include "fe/function_record.h"

// The expression expander, until it is built: constants, declarations'
// RTL (globals through make_decl_rtl), assignments of whole variables, conversions that keep the mode and
// the structured-flow codes expand; every other code ends the compile in
// an internal failure, since it has no road yet.
#include "fe/calls.h"
#include "fe/expand.h"
#include "fe/expand_operations.h"
#include "fe/explow.h"
#include "fe/expr_store.h"
#include "fe/machine_mode.h"
#include "fe/stor_layout.h"
#include "fe/varasm.h"
namespace {
void expandFailure(const char* what) { report_internal_failure("RUZODoruzavi/glslang/fe/sl_Expr", 0, what); }
rtx declRtl(tree d) {
  rtx r = decl_rtl_of(d);
  if (!r && tree_code_of(d) == tree_code::var_decl) {
    if (tcommon(d)->static_flag || tcommon(d)->public_flag || tree_decl_external(d)) make_decl_rtl(d);
    else expand_local_variable(d);
    r = decl_rtl_of(d);
  }
  if (!r) expandFailure("make_decl_rtl");
  return r;
}
rtx expandLeast(tree exp, rtx target) {
  tree type = tree_type_of(exp);
  const machine_mode mode = type ? type_mode(type) : VOIDmode;
  switch (tree_code_of(exp)) {
    case tree_code::integer_cst:
      return immed_double_const(int64_t(tree_as<tree_int_cst>(exp)->low), tree_as<tree_int_cst>(exp)->high,
                                GET_MODE_CLASS(mode) == MODE_INT ? mode : VOIDmode);
    case tree_code::real_cst: return make_const_double_real(mode, tree_as<tree_real_cst>(exp)->value);
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::result_decl: return declRtl(exp);
    case tree_code::error_mark: return const0_rtx();
    case tree_code::nop_expr:
    case tree_code::convert_expr:
    case tree_code::non_lvalue_expr: {
      tree inner = tree_operand(exp, 0);
      if (inner && tree_type_of(inner) && type_mode(tree_type_of(inner)) == mode) return expand_expr(inner, target, mode, 0);
      break;
    }
    case tree_code::modify_expr:
    case tree_code::init_expr:
      expand_assignment(tree_operand(exp, 0), tree_operand(exp, 1), false);
      return const0_rtx();
    case tree_code::constructor: {
      // The target when it holds the type's mode, else a temporary.
      rtx to = target && target != const0_rtx() && target->code != PARALLEL && GET_MODE(target) == mode
                   ? target
                   : make_temp_slot_for_decl(type, 0, tcommon(exp)->addressable || mode_is_matrix(mode));
      if (to) store_constructor(exp, to, 0, int_expr_size(exp));
      return to;
    }
    case tree_code::call_expr: {
      tree callee = get_callee_fndecl(exp);
      if (callee && tree_as<tree_function_decl>(callee)->builtin_class != 0) break;
      return expand_call(exp, target, target == const0_rtx());
    }
    case tree_code::plus_expr:
    case tree_code::minus_expr:
    case tree_code::mult_expr:
    case tree_code::lshift_expr: {
      // The byte offsets of references, in the size types.
      if (GET_MODE_CLASS(mode) != MODE_INT || !(tree_as<tree_type>(type)->type_flags & kTypeFlagSizetype)) break;
      rtx a = expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, 0);
      rtx b = expand_expr(tree_operand(exp, 1), nullptr, VOIDmode, 0);
      const tree_code c = tree_code_of(exp);
      const rtx_code code = c == tree_code::plus_expr ? PLUS : c == tree_code::minus_expr ? MINUS
                            : c == tree_code::mult_expr ? MULT : ASHIFT;
      return expand_simple_binop(mode, code, a, b, nullptr, tcommon(type)->unsigned_flag, 0);
    }
    case tree_code::if_expr: emit_if_nz(expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, 0)); return const0_rtx();
    case tree_code::break_z_expr:
      emit_break_z(expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, 0));
      return const0_rtx();
    case tree_code::beginloop_expr: emit_begin_loop(); return const0_rtx();
    case tree_code::endloop_expr: emit_end_loop(); return const0_rtx();
    case tree_code::break_expr: emit_break(); return const0_rtx();
    case tree_code::continue_expr: emit_continue(); return const0_rtx();
    case tree_code::discard_expr: emit_discard(); return const0_rtx();
    case tree_code::switch_expr:
      emit_switch(expand_expr(tree_operand(exp, 0), nullptr, VOIDmode, 0));
      return const0_rtx();
    case tree_code::endswitch_expr: emit_endswitch(); return const0_rtx();
    case tree_code::case_label_expr: emit_case_label(exp); return const0_rtx();
    case tree_code::return_expr: expand_return_statement(exp); return const0_rtx();
    case tree_code::label_expr: return const0_rtx();
    default: break;
  }
  expandFailure("expand_expr_real_1");
  return const0_rtx();
}
}  // namespace
rtx expand_expr_real_1(tree exp, rtx target, machine_mode, int32_t, rtx*) {
  if (!exp) return const0_rtx();
  if (!tree_recursion_enter()) return const0_rtx();
  rtx r = expandLeast(exp, target);
  tree_recursion_leave();
  return r;
}

// The multiplication and division, until they land: the operation as one
// set into the target or a new register.
#include "fe/expand_operations.h"
namespace {
rtx leastOperation(machine_mode mode, rtx value, rtx target) {
  rtx to = target && target->code == REG && GET_MODE(target) == mode ? target : gen_reg_rtx(mode);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, to, value));
  return to;
}
}  // namespace
rtx expand_mult(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t) {
  return leastOperation(mode, new_rtx_ee(MULT, mode, op0, op1), target);
}
rtx expand_divmod(int32_t remainder, tree_code, machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp) {
  const rtx_code code = remainder ? (unsignedp ? UMOD : MOD) : (unsignedp ? UDIV : DIV);
  return leastOperation(mode, new_rtx_ee(code, mode, op0, op1), target);
}

// least form until built: store_bit_field
// A whole field of its mode at a multiple of its size: one move into the
// memory at that offset, the register's subreg there or the register.
#include "fe/expmed.h"
void store_bit_field(rtx op0, int64_t bitsize, int64_t bitnum, machine_mode fieldmode, rtx value) {
  while (op0 && op0->code == SUBREG && GET_MODE_SIZE(GET_MODE(SUBREG_REG(op0))) >= GET_MODE_SIZE(GET_MODE(op0))) {
    bitnum += int64_t(SUBREG_BYTE(op0)) * 8;
    op0 = SUBREG_REG(op0);
  }
  if (!op0 || !value || !mode_is_valid(fieldmode) || fieldmode == VOIDmode || fieldmode == BLKmode ||
      bitsize != int64_t(GET_MODE_BITSIZE(fieldmode)) || bitnum % 8 != 0) {
    report_internal_failure("RUZODoruzavi/glslang/fe/sl_Expmed", 0, "store_bit_field");
    return;
  }
  const machine_mode m = GET_MODE(op0);
  if (op0->code == REG && bitnum >= int64_t(GET_MODE_BITSIZE(m))) return;
  rtx to;
  if (op0->code == MEM) to = adjust_mem_address(op0, fieldmode, bitnum / 8, true, true);
  else if (fieldmode == m && bitnum == 0) to = op0;
  else if ((bitnum / 8) % GET_MODE_SIZE(fieldmode) == 0) to = simplify_or_make_subreg(fieldmode, op0, m, int32_t(bitnum / 8));
  else to = nullptr;
  if (!to) {
    report_internal_failure("RUZODoruzavi/glslang/fe/sl_Expmed", 0, "store_bit_field");
    return;
  }
  emit_move_insn(to, value);
}

// least form until built: highest_power_of_two_factor
// The lowest set bit of a constant, 1 for anything else.
int64_t highest_power_of_two_factor(tree exp) {
  if (exp && tree_code_of(exp) == tree_code::integer_cst) {
    const uint64_t v = tree_as<tree_int_cst>(exp)->low;
    return v ? int64_t(v & (~v + 1)) : 128;
  }
  return 1;
}

// least form until built: expand_shift
// The shift as the operation of its rtx code by a constant count.
#include "fe/expmed.h"
#include "fe/optabs.h"
rtx expand_shift(tree_code code, machine_mode mode, rtx value, tree count, rtx target, int32_t unsignedp) {
  const rtx_code rc = code == tree_code::lshift_expr    ? ASHIFT
                      : code == tree_code::rshift_expr  ? (unsignedp ? LSHIFTRT : ASHIFTRT)
                      : code == tree_code::lrotate_expr ? ROTATE
                                                        : ROTATERT;
  rtx amount = count && tree_code_of(count) == tree_code::integer_cst
                   ? get_const_int(int64_t(tree_as<tree_int_cst>(count)->low))
                   : expand_expr(count, nullptr, VOIDmode, 0);
  return expand_simple_binop(mode, rc, value, amount, target, unsignedp, method_library_widen);
}

// least form until built: emit_store_flag_or_branch
// No store-flag pattern: the target set to 1, then a jump over a store of 0.
#include "fe/dojump.h"
rtx emit_store_flag_or_branch(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                              int32_t normalize) {
  if (!target || target->code != REG) target = gen_reg_rtx(SImode);
  emit_move_insn(target, normalize == -1 ? get_const_int(-1) : const1_rtx());
  rtx label = new_code_label();
  do_compare_rtx_and_jump(op0, op1, code, unsignedp, mode, nullptr, nullptr, label);
  emit_move_insn(target, const0_rtx());
  emit_label_at_end(label);
  return target;
}

// least form until built: do_compare_rtx_and_jump
// A comparison that folds jumps or falls through; any other goes to the
// compare-and-jump expander.
#include "fe/insn_patterns.h"
#include "fe/rtl_hooks.h"
#include "fe/simplify_rtx.h"
void do_compare_rtx_and_jump(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size,
                             rtx ifFalse, rtx ifTrue) {
  if (unsignedp) code = unsigned_condition(code);
  if (rtx folded = simplify_const_relational_operation(code, mode, op0, op1)) {
    rtx to = folded == const0_rtx() ? ifFalse : ifTrue;
    if (to) {
      emit_jump_insn_at_end(md_gen_jump(to));
      emit_barrier_at_end();
    }
    return;
  }
  rtx label = ifTrue ? ifTrue : new_code_label();
  emit_cmp_and_jump_insns(op0, op1, code, size, mode, unsignedp, label);
  if (ifFalse) {
    emit_jump_insn_at_end(md_gen_jump(ifFalse));
    emit_barrier_at_end();
  }
  if (!ifTrue) emit_label_at_end(label);
}
