// Statements to RTL: statement lists, expression statements, the
// structured-flow insns of the GPU form, returns, labels and the warning
// about values computed and not used.
#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expand.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(kStmtSourceFile, line, function); }

function_emit_state& emitState() { return current_compiler_proper_state()->functions.emit; }

void emitFlow(rtx_code code) { emit_insn_at_end(new_rtx_bare(code, VOIDmode)); }

// Gives null outside a function, which expandReturn treats like a void result.
tree resultDecl() {
  tree decl = current_compiler_proper_state()->trees.currentFunctionDecl;
  return decl ? tree_as<tree_decl_non_common>(decl)->result : nullptr;
}

// A missing type counts as void, so callers can pass tree_type_of results unchecked.
bool isVoid(tree type) { return !type || tree_code_of(type) == tree_code::void_type; }

}  // namespace

// Takes only a statement list; the condition and both arms of a cond_expr must be lists too, since
// they come back through here.
void expand_stmt(tree list) {
  if (!list || tree_code_of(list) != tree_code::statement_list) {
    fail(__LINE__, "expand_stmt");
    return;
  }
  for (statement_list_element* e = stmt_list_head(list); e; e = e->next) {
    tree s = e->stmt;
    if (!s) continue;
    switch (tree_code_of(s)) {
      case tree_code::cond_expr:
        // No opening insn is emitted here, so it has to come from expanding operand 0, while ELSE
        // and ENDIF are added below.
        expand_stmt(tree_operand(s, 0));
        expand_stmt(tree_operand(s, 1));
        if (tree otherwise = tree_operand(s, 2)) {
          emitFlow(ELSE);
          expand_stmt(otherwise);
        }
        emitFlow(ENDIF);
        break;
      case tree_code::label_expr: break;
      default: expand_statement_expr(s); break;
    }
  }
}

// The zero target tells expand_expr that the value is not wanted. The result matters only when it
// is volatile memory, whose read must still happen.
void expand_statement_expr(tree expr) {
  rtx value = expand_expr(expr, const0_rtx(), VOIDmode, EXPAND_NORMAL);
  if (value && value->code == MEM && tcommon(expr)->volatile_flag) {
    tree type = tree_type_of(expr);
    const machine_mode m = GET_MODE(value);
    // A volatile block has no road to be read on this target and is left
    // as it is; any other volatile value is read into a register.
    if (m != BLKmode && m != VOIDmode && !isVoid(type)) copy_into_new_reg(value);
  }
  // Comes after the copy above, which may still read from memory.
  release_statement_temp_slots();
}

void emit_if_nz(rtx value) { emit_insn_at_end(new_rtx_e(IF_NZ, SImode, value)); }
void emit_begin_loop() { emitFlow(BEGIN_LOOP); }
void emit_end_loop() { emitFlow(END_LOOP); }
void emit_continue() { emitFlow(CONTINUE); }
void emit_break() { emitFlow(BREAK); }
// The insn takes an operand even though there is no condition, so a floating zero is supplied.
void emit_discard() {
  emit_insn_at_end(new_rtx_e(DISCARD, VOIDmode, const_tiny_rtx(0, SFmode)));
}
void emit_break_z(rtx value) { emit_insn_at_end(new_rtx_e(BREAK_Z, VOIDmode, value)); }
void emit_switch(rtx value) { emit_insn_at_end(new_rtx_e(SWITCH, VOIDmode, value)); }
void emit_endswitch() { emitFlow(ENDSWITCH); }

// A label without a low value is the default label. Only operand 0 is looked at.
void emit_case_label(tree caseLabel) {
  tree low = tree_operand(caseLabel, 0);
  if (!low) {
    emitFlow(DEFAULT);
    return;
  }
  rtx v = expand_expr(low, nullptr, VOIDmode, EXPAND_NORMAL);
  emit_insn_at_end(new_rtx_e(CASE, VOIDmode, v));
}

void emit_return_jump() {
  function_emit_state& e = emitState();
  // The label is made at the first return and then shared by every later jump in the same emit
  // state.
  if (!e.returnLabel) e.returnLabel = new_code_label();
  emit_jump_insn_at_end(new_rtx_ee(SET, VOIDmode, rtl_pc(), new_rtx_u(LABEL_REF, VOIDmode, e.returnLabel)));
  // Control never runs past the unconditional jump, which the barrier records.
  emit_barrier_at_end();
}

namespace {

void moveToReturnValue(rtx value, rtx result) {
  if (value != result) emit_move_insn(result, value);
  emit_return_jump();
}

// A value-less return: its jump and barrier vanish in the dump, so a
// return that is not the function's last statement is marked (return).
void valuelessReturn(tree returnExpr) {
  emit_return_jump();
  // expand_return passes null here, so its value-less returns are marked whenever a final
  // statement is recorded.
  if (returnExpr != emitState().finalStatement) emitFlow(RETURN);
}

void expandReturn(tree value, tree returnExpr) {
  tree result = resultDecl();
  if (!result || isVoid(tree_type_of(result))) {
    // A value returned from a void function is still expanded for its side effects, and its result
    // is dropped.
    if (value) expand_expr(value, nullptr, VOIDmode, EXPAND_NORMAL);
    valuelessReturn(returnExpr);
    return;
  }
  if (!value || is_error_mark(value)) {
    valuelessReturn(returnExpr);
    return;
  }
  // An assignment to the result declaration is reduced to its right side: for result = x only x is
  // expanded, and the move below stores it.
  if ((tree_code_of(value) == tree_code::modify_expr || tree_code_of(value) == tree_code::init_expr) &&
      tree_operand(value, 0) && tree_code_of(tree_operand(value, 0)) == tree_code::result_decl)
    value = tree_operand(value, 1);
  rtx r = decl_rtl_of(result);
  if (!r) {
    fail(__LINE__, "expand_return");
    return;
  }
  // The value already sits in the result, so nothing is moved and only the jump and the mark are
  // emitted.
  if (tree_code_of(value) == tree_code::result_decl) {
    moveToReturnValue(r, r);
    emitFlow(RETURN);
    return;
  }
  if (isVoid(tree_type_of(value))) {
    fail(__LINE__, "expand_return");
    return;
  }
  // The ordinary return emits just the move and RETURN, with no jump to the shared return label.
  rtx v = expand_expr(value, nullptr, VOIDmode, EXPAND_NORMAL);
  emit_move_insn(r, v);
  emitFlow(RETURN);
}

}  // namespace

void expand_return(tree value) { expandReturn(value, nullptr); }

void expand_return_statement(tree returnExpr) { expandReturn(tree_operand(returnExpr, 0), returnExpr); }

rtx label_rtx(tree label) {
  if (!label || tree_code_of(label) != tree_code::label_decl) {
    fail(__LINE__, "label_rtx");
    return nullptr;
  }
  auto* d = tree_as<tree_decl_with_rtl>(label);
  // The label is created on first use and kept in the declaration, so jumps emitted before and
  // after the label refer to the same one.
  if (!d->rtl) d->rtl = new_code_label();
  return static_cast<rtx>(d->rtl);
}

rtx force_label_rtx(tree label) {
  rtx ref = label_rtx(label);
  tree context = tree_as<tree_decl_minimal>(label)->context;
  if (!context || tree_code_of(context) != tree_code::function_decl || !current_function_record()) {
    fail(__LINE__, "force_label_rtx");
    return ref;
  }
  function_emit_state& e = emitState();
  // Each call puts a new node at the front, so a label forced twice is listed twice.
  e.forcedLabels = alloc_expr_list_node(REG_DEP_TRUE, ref, e.forcedLabels);
  return ref;
}

namespace {

// Only these classes are read as tree_exp, so the class must be checked before the locus; a locus
// of 0 means no location.
bool carriesLocation(tree t) {
  switch (tree_code_class_of(tree_code_of(t))) {
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::statement:
    case tree_code_class::vl_exp:
    case tree_code_class::expression: return tree_as<tree_exp>(t)->locus != 0;
    default: return false;
  }
}

}  // namespace

// Returns 1 when a warning was given. The loop steps down to the operand that supplies the value
// and keeps the innermost known location for the message.
int32_t warn_unused_value(tree expr, uint32_t location) {
  for (;;) {
    if (!expr) return 0;
    if (tcommon(expr)->used || tcommon(expr)->no_warning || isVoid(tree_type_of(expr))) return 0;
    if (carriesLocation(expr)) location = tree_as<tree_exp>(expr)->locus;
    switch (tree_code_of(expr)) {
      case tree_code::compound_expr:
        // The left operand of a comma is checked by itself first. A constant on the right is
        // accepted silently, so (f(), 0) gives no warning.
        if (warn_unused_value(tree_operand(expr, 0), location)) return 1;
        expr = tree_operand(expr, 1);
        if (expr && tcommon(expr)->constant) return 0;
        continue;
      // These codes do something besides yielding a value, so an unused result is normal.
      case tree_code::modify_expr:
      case tree_code::init_expr:
      case tree_code::target_expr:
      case tree_code::call_expr:
      case tree_code::with_cleanup_expr:
      case tree_code::predecrement_expr:
      case tree_code::preincrement_expr:
      case tree_code::postdecrement_expr:
      case tree_code::postincrement_expr:
      case tree_code::exit_expr: return 0;
      case tree_code::cond_expr:
        if (tcommon(expr)->side_effects) return 0;
        break;
      // The right operand decides: a && f() ends at the call and stays silent, while a && b warns.
      case tree_code::bind_expr:
      case tree_code::truth_andif_expr:
      case tree_code::truth_orif_expr: expr = tree_operand(expr, 1); continue;
      case tree_code::save_expr: expr = tree_operand(expr, 0); continue;
      default: {
        const tree_code_class k = tree_code_class_of(tree_code_of(expr));
        if (k == tree_code_class::declaration || k == tree_code_class::reference) {
          // Reading a volatile object counts as an effect in itself.
          if (tcommon(expr)->volatile_flag) return 0;
        } else if (k == tree_code_class::expression) {
          if (tree_operand_length(expr) == 0) return 0;
        }
        break;
      }
    }
    report_warning_at(location, 0, "%Hvalue computed is not used", &location);
    return 1;
  }
}
