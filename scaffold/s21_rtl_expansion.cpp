// The RTL expansion's per-compile set-up and reset, until the expansion is
// built: there are no tables to create or release; and the call flags that
// tree construction reads.
#include "fe/rtl_expansion.h"
#include "fe/tree.h"

void init_dummy_function_start() {}
void expand_dummy_function_end() {}
void init_expmed_costs() {}
void init_operation_tables() {}
void init_expr_move_modes() {}
void reset_expmed_costs() {}
void reset_function_state() {}
void release_operation_tables() {}
void finish_output_sections() {}

// The call flags, until calls are expanded: those of a function declaration
// the call names through its address (const when readonly and not volatile,
// pure and looping from its function flags); 0 for any other callee.
uint32_t call_flags_of_expr(tree_node* call) {
  tree function = tree_operand(call, 1);
  if (!function || tree_code_of(function) != tree_code::addr_expr) return 0;
  tree decl = tree_operand(function, 0);
  if (!decl || tree_code_of(decl) != tree_code::function_decl) return 0;
  uint32_t flags = 0;
  if (tcommon(decl)->readonly && !tcommon(decl)->volatile_flag) flags |= 1;
  const uint8_t f2 = tree_as<tree_function_decl>(decl)->function_flags2;
  if (f2 & (1u << 4)) flags |= 2;
  if (f2 & (1u << 5)) flags |= 4;
  if (tcommon(decl)->volatile_flag) flags |= 8;
  return flags;
}
