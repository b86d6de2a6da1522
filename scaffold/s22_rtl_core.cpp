// The RTL core and the GPU target's per-compile set-up, reset and driver
// hooks, until they are built: nothing to create or release, and an option
// left to the target's choice takes 0.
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
