// Multiplication, division and shifts; bit fields and store-flag.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// value shifted or rotated (lshift_expr, rshift_expr, lrotate_expr,
// rrotate_expr) by a count tree.
rtx expand_shift(tree_code code, machine_mode mode, rtx value, tree count, rtx target, int32_t unsignedp);
// The truth value of a comparison stored into target (normalize 1: 0/1,
// -1: 0/-1, 0: any nonzero), by a branch when it cannot be stored directly.
rtx emit_store_flag_or_branch(rtx target, rtx_code code, rtx op0, rtx op1, machine_mode mode, int32_t unsignedp,
                              int32_t normalize);
