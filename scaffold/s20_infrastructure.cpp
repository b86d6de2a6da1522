// The compiler's infrastructure, until it is built: the constant tables,
// the call graph and the variable pool answer as empty; the folder knows
// nothing simpler than the constant arithmetic, so its entries fold
// operations on constants and otherwise build the plain node.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/rtl_services.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "interface/compile_driver.h"
#include "interface/thread_state.h"

void init_constant_tables() {}
void reset_varasm_flag() {}
void cgraph_module_reset() {}
void varpool_module_reset() {}
void release_constant_tables() {}
bool cgraph_global_info_ready() { return false; }
varpool_node* varpool_node_of(tree) { return nullptr; }
bool varpool_node_finalized(varpool_node*) { return false; }
bool varpool_node_is_alias(varpool_node*) { return false; }
bool varpool_node_needed(varpool_node*) { return false; }
void record_external_decl(tree) {}
cgraph_node* cgraph_first_function() { return nullptr; }
cgraph_node* cgraph_next_function(cgraph_node*) { return nullptr; }
tree cgraph_node_decl(cgraph_node*) { return nullptr; }
rtl_function_dump* cgraph_node_dump(cgraph_node*) { return nullptr; }
void cgraph_node_set_dump(cgraph_node*, rtl_function_dump*) {}

// The reference decomposition of the expander, until it lands: the
// reference is its own base at position 0.
tree decompose_reference(tree ref, int64_t* bitPosition, tree* offset) {
  *bitPosition = 0;
  *offset = nullptr;
  return ref;
}



// The call graph takes finished functions when it is built.
#include "fe/glsl_function.h"
void cgraph_finalize_function(tree, bool) {}
