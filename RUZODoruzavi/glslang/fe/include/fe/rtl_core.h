// The RTL core and the GPU target: per-compile set-up and reset, and the
// target hooks the compile driver calls.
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

void target_asm_file_start();
void target_asm_file_end();
// The value an option left to the target's choice takes.
int32_t target_default_option_choice();
