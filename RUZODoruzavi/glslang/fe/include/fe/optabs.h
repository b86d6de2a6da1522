// The generic expanders over the operation tables, as the multiplication,
// bit-field, store-flag and conditional-jump expanders call them: one
// operation in one mode through the table at a place, operations with two
// results, and the compare-and-jump this target cannot emit.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// How far a generic expander may go.
enum expansion_method : int32_t {
  method_direct = 0,
  method_library = 1,
  method_widen = 2,
  method_library_widen = 3,
  method_must_widen = 4,
};

// None (and the insn chain as it was) when no strategy works.
rtx expand_binary_operation(machine_mode mode, int32_t table, rtx op0, rtx op1, rtx target, int32_t unsignedp,
                            int32_t method);
rtx expand_unary_operation(machine_mode mode, int32_t table, rtx op0, rtx target, int32_t unsignedp);
bool expand_twoval_binop(int32_t table, rtx op0, rtx op1, rtx target0, rtx target1, int32_t unsignedp);
// purpose: 0 branch, 1 conditional move, 2 store of the result.
bool can_compare_in_mode(rtx_code code, machine_mode mode, int32_t purpose);
rtx emit_cmp_and_jump_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode, int32_t unsignedp,
                            rtx label);
void emit_compare_insns(rtx op0, rtx op1, rtx_code code, rtx size, machine_mode mode, int32_t unsignedp);
