// What the RTL core calls of the components around it: the expander's
// address and register services, the simplifier, value analysis, the
// recogniser's address test and the target's register tables.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// The expander.
int64_t trunc_int_for_mode(int64_t value, machine_mode mode);
rtx memory_address(machine_mode mode, rtx address);
rtx validize_mem(rtx mem);
rtx add_constant_to_rtx(rtx x, int64_t constant);
rtx force_into_reg(machine_mode mode, rtx value);
rtx copy_to_mode_reg(machine_mode mode, rtx value);
void retarget_temp_slot_address(rtx oldAddress, rtx newAddress);
bool is_component_reference(tree t);

// The simplifier: a simpler equivalent, or null; the -or-make forms always
// give an rtx (null only for a subreg that cannot be made).
rtx simplify_subreg(machine_mode outer, rtx x, machine_mode inner, int32_t byte);
rtx simplify_or_make_subreg(machine_mode outer, rtx x, machine_mode inner, int32_t byte);
rtx simplify_or_make_binary(rtx_code code, machine_mode mode, rtx a, rtx b);

// Value analysis.
bool subreg_offset_representable(uint32_t regno, machine_mode inner, int32_t byte,
                                 machine_mode outer);

// The recogniser: whether an address is legitimate for a mode.
bool address_is_legitimate(machine_mode mode, rtx address);

// Alias analysis.
bool alias_sets_conflict_p(int32_t a, int32_t b);

// The target: the natural mode of a hard register and the per-compile
// tables of register modes.
machine_mode hard_reg_natural_mode(uint32_t regno);
void init_register_mode_tables();
void clear_register_mode_tables();

// The tree accessors the memory attributes read.
bool tree_operands_equal_p(tree a, tree b, int32_t flags);

// Value analysis: the hard register and count that a subreg of a hard
// register stands for, whether an rtx has side effects, and the per-compile
// table of first rtx operands.
uint32_t subreg_hard_regno(rtx subreg);
uint32_t subreg_hard_reg_count(rtx subreg);
bool side_effects_p(rtx x);
void init_first_rtx_operand_table();
// The cost of an rtx in a context code.
int32_t rtx_cost_estimate(rtx x, rtx_code outer, bool speed);
