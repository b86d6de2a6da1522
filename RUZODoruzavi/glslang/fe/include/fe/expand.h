// Function expansion: one lowered function to its insn chain, with its
// frame, parameter slots and result memory, its local variables' RTL and
// the structured-flow insns of the GPU form; and the expression expander's
// entry.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// How an expression's value is wanted.
enum expand_modifier : int32_t {
  EXPAND_NORMAL = 0,         // a plain value
  EXPAND_STACK_PARM = 1,     // an outgoing argument: the target is never used
  EXPAND_SUM = 2,            // address arithmetic may stay a sum
  EXPAND_CONST_ADDRESS = 3,  // a constant address (constant constructors go to memory)
  EXPAND_INITIALIZER = 4,    // a static initializer: constant forms only
  EXPAND_WRITE = 5,          // the destination of a write
};

// Makes the declaration's record current (allocating one) and sets up the
// per-function emit state.
void begin_function_expansion(tree decl);
void prepare_function_emit_state();
// Expands the current function declaration into the insn chain.
void expand_function_to_rtl();
void expand_function_start(tree decl);
void assign_parameter_rtl(tree decl);
// The result declaration's RTL: the function record's result memory.
void assign_result_rtl(tree decl);
void expand_stmt(tree list);
void expand_statement_expr(tree expr);
void expand_return(tree value);
// A return statement: its value, and the (return) mark of a value-less
// return that is not the function's last statement.
void expand_return_statement(tree returnExpr);
void emit_begin_loop();
void emit_end_loop();
void emit_continue();
void emit_break();
void emit_discard();
void emit_break_z(rtx value);
void emit_if_nz(rtx value);
void emit_switch(rtx value);
void emit_endswitch();
void emit_case_label(tree caseLabel);
void emit_return_jump();
int64_t expand_local_variable(tree var);
void expand_decl(tree decl);
rtx label_rtx(tree label);
rtx force_label_rtx(tree label);
int32_t warn_unused_value(tree expr, uint32_t location);

// The RTL of a declaration (null when it has none).
rtx decl_rtl_of(tree decl);

// The expression expander.
rtx expand_expr_real_1(tree exp, rtx target, machine_mode mode, int32_t modifier, rtx* alternative);
// The largest power of two known to divide the value of an offset expression.
int64_t highest_power_of_two_factor(tree exp);
inline rtx expand_expr(tree exp, rtx target, machine_mode mode, int32_t modifier) {
  return expand_expr_real_1(exp, target, mode, modifier, nullptr);
}

inline constexpr const char kTreeExpandSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Tree_expand";
inline constexpr const char kStmtSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Stmt";
