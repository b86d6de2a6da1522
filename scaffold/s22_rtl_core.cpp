// The RTL core and the GPU target's per-compile set-up, reset and driver
// hooks, until they are built: nothing to create or release, and an option
// left to the target's choice takes 0. There is no RTL for the unit dump to
// read.
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"

void init_emit_tables_once(int32_t) {}
void init_num_sign_bit_copies_in_rep() {}
void init_reg_class_sets() {}
void init_emit_fixed_regs() {}
void init_reg_class_tables() {}
void init_alias_tables() {}
void release_emit_constants() {}
void reset_reg_class_data() {}
void reset_emit_tables() {}
void release_list_caches() {}

void target_asm_file_start() {}
void target_asm_file_end() {}
int32_t target_default_option_choice() { return 0; }

int32_t rtx_code_of(rtx) { return -1; }
uint8_t rtx_mode_of(rtx) { return 0; }
bool rtx_mode_is_single_float(uint8_t) { return false; }
rtx rtx_operand(rtx, int32_t) { return nullptr; }
int32_t rtx_operand_count(rtx) { return 0; }
int64_t rtx_int_value(rtx) { return 0; }
uint32_t rtx_register_number(rtx) { return 0; }
uint32_t rtx_piece_byte(rtx) { return 0; }
float rtx_float_value(rtx) { return 0.0f; }
const char* rtx_symbol_name(rtx) { return nullptr; }
tree_node* rtx_symbol_decl(rtx) { return nullptr; }
tree_node* rtx_memory_decl(rtx) { return nullptr; }
uint8_t rtx_extra_flags(rtx) { return 0; }
uint16_t rtx_flag_halfword(rtx) { return 0; }
rtx_chain_kind rtx_chain_kind_of(rtx) { return kChainOther; }
rtx rtx_next_insn(rtx) { return nullptr; }
rtx rtx_insn_pattern(rtx) { return nullptr; }
bool rtl_function_record(tree_node*, rtl_function_info* out) {
  if (out) *out = rtl_function_info{};
  return false;
}
