#include "fe/rtl_expansion.h"
#include "fe/tree.h"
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
// least form until built: expression_expansion_built
bool expression_expansion_built() { return false; }
rtx expand_expr_real_1(tree exp, rtx target, machine_mode, int32_t, rtx*) {
  if (!exp) return const0_rtx();
  if (!tree_recursion_enter()) return const0_rtx();
  rtx r = expandLeast(exp, target);
  tree_recursion_leave();
  return r;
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
