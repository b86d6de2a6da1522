// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no tables to create or release; and the call flags that
// tree construction reads.
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

void init_expmed_costs() {}


void reset_expmed_costs() {}
void release_operation_tables() {}

// The call flags, until calls are expanded: those of a function declaration
// the call names through its address (const when readonly and not volatile,
// pure and looping from its function flags); 0 for any other callee.
uint32_t call_flags_of_expr(tree_node* call) {
  tree function = tree_operand(call, 1);
  if (!function || tree_code_of(function) != tree_code::addr_expr) return 0;
  tree decl = tree_operand(function, 0);
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return 0;
  uint32_t flags = 0;
  if (tcommon(decl)->readonly && !tcommon(decl)->volatile_flag) flags |= 1;
  const uint8_t f2 = tree_as<tree_function_decl>(decl)->function_flags2;
  if (f2 & (1u << 4)) flags |= 2;
  if (f2 & (1u << 5)) flags |= 4;
  if (tcommon(decl)->volatile_flag) flags |= 8;
  return flags;
}
#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"

// Arguments go to memory only in BLK, until calls are built.
bool arg_must_pass_in_memory(machine_mode mode, tree) { return mode == BLKmode; }

// The operation tables, until they are built: every insn-code cell holds no
// insn, then the target binds its patterns; the move-mode probe asks the
// recogniser about a load and a store through every hard register.
#include "fe/insn_patterns.h"
#include "fe/recog.h"
#include "fe/crx.h"
#include "fe/thread_record.h"

int32_t optab_insn_code(int table, machine_mode mode) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || table < 0 || table >= kOperationTables || !mode_is_valid(mode)) return kInsnCodeNone;
  return st->codegen.optabCodes[table][mode];
}

void init_operation_tables() {
  crx_codegen_band& c = current_compiler_proper_state()->codegen;
  for (auto& table : c.optabCodes)
    for (int32_t& cell : table) cell = kInsnCodeNone;
  for (int m = 0; m < kRtlModes; ++m) {
    c.blockMoveCodes[m] = c.blockMoveCodesAlt[m] = kInsnCodeNone;
    for (auto& table : c.blockCompareCodes) table[m] = kInsnCodeNone;
  }
  init_crx_optab_handlers();
}

// The conversion tables, until they are built: no conversion has an insn
// pattern in this target.
#include "fe/expr_move.h"
int32_t conversion_insn_code(int, machine_mode, machine_mode) { return kInsnCodeNone; }


#include "fe/function_record.h"

// The constructor categorisation of the stores, until they are built:
// scalars count one, vectors and matrices their components, arrays and
// records their elements; constants and constructors of constants are valid
// static initializers.
int64_t count_type_elements(tree type, bool) {
  if (!type) return -1;
  switch (tree_code_of(type)) {
    case tree_code::vector_type: return tree_as<tree_type>(type)->precision;
    case tree_code::matrix_type: return int64_t(tree_as<tree_type>(type)->precision) * count_type_elements(tcommon(type)->type, false);
    case tree_code::array_type: {
      tree last = array_type_last_index(type);
      const int64_t each = count_type_elements(tcommon(type)->type, false);
      if (!last || tree_code_of(last) != tree_code::integer_cst || each < 0) return -1;
      return (int64_t(tree_as<tree_int_cst>(last)->low) + 1) * each;
    }
    case tree_code::record_type:
    case tree_code::block_type: {
      int64_t n = 0;
      for (tree f = tree_as<tree_type>(type)->values; f; f = tcommon(f)->chain) {
        if (tree_code_of(f) != tree_code::field_decl) continue;
        const int64_t each = count_type_elements(tcommon(f)->type, false);
        if (each < 0) return -1;
        n += each;
      }
      return n;
    }
    case tree_code::union_type:
    case tree_code::qual_union_type: return -1;
    default: return 1;
  }
}
bool count_ctor_elements(tree ctor, int64_t* nonzero, int64_t* total, bool* mustClear) {
  *nonzero = *total = 0;
  *mustClear = false;
  bool valid = true;
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    tree v = e[i].value;
    if (!v) continue;
    switch (tree_code_of(v)) {
      case tree_code::constructor: {
        int64_t nz, t;
        bool clear;
        valid = count_ctor_elements(v, &nz, &t, &clear) && valid;
        *nonzero += nz;
        *total += t;
        break;
      }
      case tree_code::integer_cst:
      case tree_code::real_cst:
        *total += 1;
        if (!initializer_zerop(v)) *nonzero += 1;
        break;
      case tree_code::vector_cst:
        for (tree l = tree_as<tree_vector>(v)->elements; l; l = tcommon(l)->chain) {
          *total += 1;
          if (!initializer_zerop(tree_as<tree_list>(l)->value)) *nonzero += 1;
        }
        break;
      case tree_code::string_cst:
        *total += tree_as<tree_string>(v)->length;
        *nonzero += tree_as<tree_string>(v)->length;
        break;
      default:
        *total += 1;
        *nonzero += 1;
        valid = false;
        break;
    }
  }
  return valid;
}

// The expression expander, until it is built: constants, declarations'
// RTL (globals through make_decl_rtl), assignments of whole variables, conversions that keep the mode and
// the structured-flow codes expand; every other code ends the compile in
// an internal failure, since it has no road yet.
#include "fe/expand.h"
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
    case tree_code::init_expr: {
      tree lhs = tree_operand(exp, 0);
      const tree_code c = tree_code_of(lhs);
      if (c != tree_code::var_decl && c != tree_code::parm_decl && c != tree_code::result_decl) break;
      rtx to = declRtl(lhs);
      rtx value = expand_expr(tree_operand(exp, 1), nullptr, VOIDmode, 0);
      if (to && value) emit_move_insn(to, value);
      return target == const0_rtx() ? const0_rtx() : to;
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

// The operation expanders, until the operation tables, the multiplication
// and division and the float/integer conversions land: the operation as
// one set into the target or a new register; a conversion between floats
// and integers has no pattern and no library routine on this target.
#include "fe/expand_operations.h"
namespace {
rtx leastOperation(machine_mode mode, rtx value, rtx target) {
  rtx to = target && target->code == REG && GET_MODE(target) == mode ? target : gen_reg_rtx(mode);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, to, value));
  return to;
}
}  // namespace
rtx expand_simple_binop(machine_mode mode, rtx_code code, rtx op0, rtx op1, rtx target, int32_t, int32_t) {
  return leastOperation(mode, new_rtx_ee(code, mode, op0, op1), target);
}
rtx expand_simple_unop(machine_mode mode, rtx_code code, rtx op0, rtx target, int32_t) {
  return leastOperation(mode, new_rtx_e(code, mode, op0), target);
}
rtx expand_mult(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t) {
  return leastOperation(mode, new_rtx_ee(MULT, mode, op0, op1), target);
}
rtx expand_divmod(int32_t remainder, tree_code, machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp) {
  const rtx_code code = remainder ? (unsignedp ? UMOD : MOD) : (unsignedp ? UDIV : DIV);
  return leastOperation(mode, new_rtx_ee(code, mode, op0, op1), target);
}
void expand_float(rtx, rtx, int32_t) { report_internal_failure("RUZODoruzavi/glslang/fe/sl_Optabs", 0, "expand_float"); }
void expand_fix(rtx, rtx, int32_t) { report_internal_failure("RUZODoruzavi/glslang/fe/sl_Optabs", 0, "expand_fix"); }
