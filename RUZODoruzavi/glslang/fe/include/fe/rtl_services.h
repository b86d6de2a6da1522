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
// The constant a constant-pool symbol stands for, and its mode.
rtx get_pool_constant(rtx symbol);
machine_mode get_pool_mode(rtx symbol);
// The tree code of the real operation an rtx code stands for (plus, minus,
// mult, rdiv, min, max); for every other code the end marker that follows
// the last tree code (no tree code).
enum class tree_code : uint16_t;
tree_code tree_code_for_rtx_code(rtx_code code);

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

// What the target's hooks and patterns call of the expander: moves into
// registers, the binding and argument questions, and the per-function
// state released after output.
rtx copy_into_new_reg(rtx value);
rtx emit_move_insn(rtx destination, rtx source);
bool decl_binds_locally(tree decl);
bool arg_must_pass_in_memory(machine_mode mode, tree type);
void init_temp_slot_table();
void free_function_parse_state(tree function);
void free_function_emit_state(tree function);
// The operation tables: every insn-code cell of one table for a mode.
int32_t optab_insn_code(int table, machine_mode mode);

// What they call of the tree layer: a type's mode by the type-mode rule, its
// size in bytes (-1 when not constant), the first attribute of a name in a
// list, and the merge of two attribute lists.
machine_mode vector_type_mode(tree type);
int64_t type_size_in_bytes(tree type);
tree lookup_attribute(const char* name, tree list);
tree merge_attribute_lists(tree a, tree b);

// The simplifier's comparison: the simplified comparison, else a new one.
rtx simplify_or_make_comparison(rtx_code code, machine_mode mode, machine_mode opMode, rtx a, rtx b);
