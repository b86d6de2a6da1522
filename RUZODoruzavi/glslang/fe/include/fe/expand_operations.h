// The operation expanders that the operand helpers call: an operation of an
// rtx code through the operation tables, multiplication and division, and
// the conversions between floats and integers.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/expmed.h"
#include "fe/tree.h"

// method: how far the generic expander may go (direct, widen, library).
rtx expand_simple_binop(machine_mode mode, rtx_code code, rtx op0, rtx op1, rtx target, int32_t unsignedp,
                        int32_t method);
rtx expand_simple_unop(machine_mode mode, rtx_code code, rtx op0, rtx target, int32_t unsignedp);
void expand_float(rtx target, rtx operand, int32_t unsignedp);
void expand_fix(rtx target, rtx operand, int32_t unsignedp);
