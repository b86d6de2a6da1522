// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no tables to create or release.
#include "fe/rtl_expansion.h"

void init_dummy_function_start() {}
void expand_dummy_function_end() {}
void init_expmed_costs() {}
void init_operation_tables() {}
void init_expr_move_modes() {}
void reset_expmed_costs() {}
void reset_function_state() {}
void release_operation_tables() {}
void finish_output_sections() {}
