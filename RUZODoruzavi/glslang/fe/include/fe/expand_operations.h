// The operation expanders that the operand helpers call: an operation of an
// rtx code through the operation tables, multiplication and division, and
// the conversions between floats and integers.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

#include "fe/optabs.h"

rtx expand_mult(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp);
rtx expand_divmod(int32_t remainder, tree_code code, machine_mode mode, rtx op0, rtx op1, rtx target,
                  int32_t unsignedp);

