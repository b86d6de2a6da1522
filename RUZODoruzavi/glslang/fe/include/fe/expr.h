// The expression expander's own helpers (the entry, expand_expr_real_1, is
// declared in fe/expand.h): the address of a referenced object, the
// scratch destination of a first operand and the two operands of a binary
// expression.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

rtx expand_expr_addr_expr_1(tree exp, rtx target, machine_mode mode, int32_t modifier);
// The target when it may hold a first operand: a pseudo register while the
// optimisation level is 0; null otherwise.
rtx usable_subtarget(rtx target);
// Expands the operands of a binary expression in order; equal operand
// trees are expanded once.
void expand_operand_pair(tree exp0, tree exp1, rtx subtarget, rtx* op0, rtx* op1);

inline constexpr const char kExprSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Expr";
