// The expanders' small services: constants cut to a mode and added to
// addresses, sizes of expressions, legitimate memory addresses, values
// copied or forced into pseudo registers, the hard registers of function
// values and the map from RTL arithmetic codes to tree codes. (The entries
// the RTL core also calls are in fe/rtl_services.h.)
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/rtl_services.h"
#include "fe/tree.h"

rtx split_constant_term(rtx x, rtx* constant);
rtx expr_size(tree exp);
int64_t int_expr_size(tree exp);
rtx convert_memory_address(machine_mode mode, rtx x);
rtx copy_address_to_reg(rtx x);
rtx force_address_parts_into_regs(rtx x);
machine_mode promote_mode_of(tree type, machine_mode mode, int32_t* unsignedp, bool forReturn);
rtx hard_function_value(tree type, tree function, tree functionType, bool outgoing);
rtx libcall_value_reg(machine_mode mode);
// Makes a value an operand of an insn, computing it into a register when
// it is not one (the moves' expander).
rtx compute_into_operand(rtx value, rtx target);

inline constexpr const char kExplowSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Explow";
