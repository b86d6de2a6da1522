// Multiplication, division, shifts, bit fields and store-flag expansion.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// Stores value into bitsize bits at bitnum of op0 (a register, a subreg or
// memory); an internal failure when it cannot.
void store_bit_field(rtx op0, int64_t bitsize, int64_t bitnum, machine_mode fieldmode, rtx value);
// The largest power of two known to divide an offset expression.
int64_t highest_power_of_two_factor(tree exp);
// value shifted or rotated (lshift_expr, rshift_expr, lrotate_expr,
// rrotate_expr) by a count tree.
rtx expand_shift(tree_code code, machine_mode mode, rtx value, tree count, rtx target, int32_t unsignedp);
// The truth value of a comparison stored into target (normalize 1: 0/1,
// -1: 0/-1, 0: any nonzero), by a branch when it cannot be stored directly.
rtx emit_store_flag_or_branch(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                              int32_t normalize);
