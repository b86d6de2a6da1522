// The RTL core and the GPU target: per-compile set-up and reset.
#pragma once

#include <cstdint>

void init_emit_tables_once(int32_t reset);
void init_num_sign_bit_copies_in_rep();
void init_reg_class_sets();
void init_emit_fixed_regs();
void init_reg_class_tables();
void init_alias_tables();
void release_emit_constants();
void reset_reg_class_data();
void reset_emit_tables();
void release_list_caches();

// What the unit dump reads of RTL objects and of a function's final RTL.
struct tree_node;
struct rtx_def;
using rtx = rtx_def*;
int32_t rtx_code_of(rtx x);
uint8_t rtx_mode_of(rtx x);
bool rtx_mode_is_single_float(uint8_t mode);  // a float mode that converts to single precision
// A float mode or a vector of float elements: a floating constant of such a
// mode stands for one value (in every component of a vector).
bool rtx_mode_has_float_elements(uint8_t mode);
rtx rtx_operand(rtx x, int32_t i);            // null past the last operand
int32_t rtx_operand_count(rtx x);
int64_t rtx_int_value(rtx x);         // an integer constant
uint32_t rtx_register_number(rtx x);  // a register
uint32_t rtx_piece_byte(rtx x);       // a register piece
float rtx_float_value(rtx x);         // a floating constant (of any float-element mode), as single precision
const char* rtx_symbol_name(rtx x);   // a symbol
tree_node* rtx_symbol_decl(rtx x);    // a symbol's declaration, or null
// The declaration of the variable a memory operand belongs to, stepping
// through member references, or null.
tree_node* rtx_memory_decl(rtx x);
uint8_t rtx_extra_flags(rtx x);
// The auxiliary half-word after the code, mode and flag bytes (mark bytes
// 0 and 1): the texture expansion stamps a sampler's kind in bits 3 to 8.
uint16_t rtx_flag_halfword(rtx x);
void rtx_set_flag_halfword(rtx x, uint16_t word);
// The instruction chain.
enum rtx_chain_kind : int {
  kChainOther = 0,
  kChainInsn,
  kChainCallInsn,
  kChainJumpInsn,
  kChainBarrier,
  kChainCodeLabel,
  kChainNote,
};
rtx_chain_kind rtx_chain_kind_of(rtx insn);
rtx rtx_next_insn(rtx insn);
rtx rtx_insn_pattern(rtx insn);
// The record of a function whose RTL is final.
struct rtl_function_info {
  uint32_t frameBytes;
  uint32_t highestPseudo;  // highest pseudo-register number used
  uint32_t normalArgumentBytes;
  uint32_t indexedArgumentBytes;
  uint32_t resultBytes;
  rtx normalArgument;  // symbols, or null when absent
  rtx indexedArgument;
  rtx resultMemory;  // the result's memory operand
};
bool rtl_function_record(tree_node* function, rtl_function_info* out);

// RTL codes the unit dump reads.
inline constexpr int32_t kRtxSet = 20;
inline constexpr int32_t kRtxCall = 23;
inline constexpr int32_t kRtxReturn = 24;
inline constexpr int32_t kRtxConstInt = 27;
inline constexpr int32_t kRtxConstDouble = 29;
inline constexpr int32_t kRtxConstVector = 30;
inline constexpr int32_t kRtxConst = 32;
inline constexpr int32_t kRtxReg = 35;
inline constexpr int32_t kRtxSubreg = 37;
inline constexpr int32_t kRtxMem = 41;
inline constexpr int32_t kRtxSymbolRef = 43;
inline constexpr int32_t kRtxVertexSymbol = 44;
inline constexpr int32_t kRtxIfNz = 47;
inline constexpr int32_t kRtxPlus = 64;
inline constexpr int32_t kRtxGe = 127;
inline constexpr int32_t kRtxGt = 128;
inline constexpr int32_t kRtxLe = 129;
inline constexpr int32_t kRtxLt = 130;
inline constexpr int32_t kRtxGeu = 131;
inline constexpr int32_t kRtxGtu = 132;
inline constexpr int32_t kRtxLeu = 133;
inline constexpr int32_t kRtxLtu = 134;
