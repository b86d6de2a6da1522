// The GPU target's insn patterns: the constant pattern table with its
// operand descriptors and generators, the operand predicates, the binding of
// patterns to the operation tables, and the block move and epilogue that the
// target expands in code.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

using operand_predicate_fn = bool (*)(rtx op, machine_mode mode);
using insn_generator_fn = rtx (*)(rtx, rtx, rtx, rtx, rtx);
using insn_output_fn = const char* (*)(rtx* operands);

struct insn_operand_descriptor {
  operand_predicate_fn accepts;  // null accepts anything
  const char* constraint_text;
  uint16_t operand_mode;
  uint8_t low_part_only;
  uint8_t allows_elimination;
};

struct insn_pattern {
  const char* pattern_name;
  const char* output_template;          // output_kind 1
  const char* const* output_templates;  // output_kind 2, one per alternative
  insn_output_fn output_function;       // output_kind 3
  insn_generator_fn generator;
  const insn_operand_descriptor* operands;
  uint8_t operand_count;
  uint8_t duplicate_count;
  uint8_t alternative_count;
  uint8_t output_kind;
};

#include "fe_gen/insn_generators.h"

extern const insn_pattern insn_pattern_table[kInsnPatternRows];

// Insn codes outside the table.
inline constexpr int32_t kInsnCodeNoopMove = 2147483647;
inline constexpr int32_t kFirstDoubleInsnCode = 87;
inline constexpr int32_t kLastDoubleInsnCode = 107;

// The row of an insn code, or null for any code that has none (the double
// codes 87 to 107, the no-insn code 108 and everything else).
const insn_pattern* insn_pattern_of_code(int32_t code);

// Operand predicates.
bool general_operand(rtx op, machine_mode mode);
bool register_operand_of_mode(rtx op, machine_mode mode);
bool non_constant_general_operand(rtx op, machine_mode mode);
bool register_or_constant_operand(rtx op, machine_mode mode);
bool memory_reference_operand(rtx op, machine_mode mode);
bool is_const_int_of_mode(rtx op, machine_mode mode);
bool constant_operand_of_mode(rtx op, machine_mode mode);
bool scratch_or_hard_register_operand(rtx op, machine_mode mode);
bool crx_reg_or_symbol_operand(rtx op, machine_mode mode);
bool crx_nonpush_memory_operand(rtx op, machine_mode mode);
bool is_push_mem(rtx op, machine_mode mode);

// Operation-table positions the target binds.
enum operation_table_index : int {
  kOptabPlus = 0,
  kOptabPlusTrapping = 1,
  kOptabMinus = 2,
  kOptabMinusTrapping = 3,
  kOptabMult = 4,
  kOptabMultTrapping = 5,
  kOptabAnd = 18,
  kOptabIor = 19,
  kOptabXor = 20,
  kOptabAshift = 21,
  kOptabLshiftrt = 22,
  kOptabAshiftrt = 23,
  kOptabSmin = 31,
  kOptabSmax = 32,
  kOptabUmin = 33,
  kOptabUmax = 34,
  kOptabMove = 37,
  kOptabNeg = 41,
  kOptabNegTrapping = 42,
  kOptabAbs = 43,
  kOptabAbsTrapping = 44,
  kOptabNot = 46,
};
void init_crx_optab_handlers();

const char* crx_get_insn_name(int32_t code);
void add_clobbers(rtx pattern, int32_t code);
bool added_clobbers_hard_reg_p(int32_t code);

int32_t crx_expand_movmem(rtx destination, rtx source, rtx count, rtx alignment);
void crx_emit_epilogue();
bool crx_function_is_interrupt();

const char* md_output_extv(rtx* operands);
const char* md_output_extzv(rtx* operands);
const char* md_output_insv(rtx* operands);
const char* md_output_push_for_prologue(rtx* operands);
const char* md_output_pop_and_popret_return(rtx* operands);
const char* md_output_interrupt_return(rtx* operands);

inline constexpr const char kInsnEmitSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Insn_emit";
