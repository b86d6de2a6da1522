// The compiler's infrastructure, until it is built. Working least forms of
// what the compile driver and the link build on: the identifier node's
// record and the decoding of locations through the line maps. The rest does nothing: there are no trees, identifiers
// or options to create, so every tree accessor answers no.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "interface/compile_driver.h"
#include "interface/thread_state.h"

// An identifier node, until the tree nodes are built: a zero-filled collected
// record whose start is the identifier table's entry.
tree make_tree_node(int32_t) {
  return static_cast<tree>(gc_alloc_cleared_object(identifier_node_bytes));
}

// Locations decode through the line maps alone until declarations are built.
source_location_info decode_source_location(uint32_t location) {
  source_location_info info{};
  compiler_proper_state* st = current_compiler_proper_state();
  const glslpp_line_map* map =
      glslpp_line_maps_lookup(st ? st->preprocessor.lineMaps : nullptr, location);
  if (!map) return info;
  info.file = map->file;
  info.line = static_cast<int32_t>((location - map->startLocation) >> map->columnBits) + map->firstLine;
  info.column = static_cast<int32_t>((location - map->startLocation) & ((1u << map->columnBits) - 1));
  info.systemHeader = map->systemHeader != 0;
  return info;
}

// Without the language hooks there is neither a current nor a last function,
// for which the hook prints nothing.
void lhd_print_error_function(diagnostic_state*, const char*) {}

void decode_compile_options(int32_t, const char* const*) {}
void finish_compile_options() {}

void tree_module_init() {}
void init_constant_tables() {}
void reset_varasm_flag() {}
void cgraph_module_reset() {}
void varpool_module_reset() {}
void stmt_list_cache_reset() {}
void release_constant_tables() {}
void tree_module_reset() {}

void tree_report_statistics() {}

bool tree_is_decl(tree) { return false; }
bool tree_is_var_decl(tree) { return false; }
bool tree_is_function_decl(tree) { return false; }
bool tree_is_type(tree) { return false; }
bool tree_is_type_decl(tree) { return false; }
bool tree_is_identifier(tree) { return false; }
const char* identifier_text(tree) { return ""; }
uint32_t tree_source_location(tree) { return 0; }
bool tree_decl_deferred_output(tree) { return false; }
void tree_clear_decl_deferred_output(tree) {}
tree tree_decl_size(tree) { return nullptr; }
tree tree_decl_name(tree) { return nullptr; }
tree tree_decl_initial(tree) { return nullptr; }
bool tree_decl_written(tree) { return false; }
bool tree_decl_external(tree) { return false; }
bool tree_decl_static(tree) { return false; }
bool tree_decl_public(tree) { return false; }
void tree_set_decl_public(tree) {}
bool tree_decl_used(tree) { return false; }
bool tree_decl_asm_name_referenced(tree) { return false; }
bool tree_decl_comdat(tree) { return false; }
bool tree_decl_readonly(tree) { return false; }
bool tree_decl_artificial(tree) { return false; }
bool tree_decl_no_warning(tree) { return false; }
bool tree_decl_volatile(tree) { return false; }
bool tree_decl_register(tree) { return false; }
const char* tree_decl_source_file(tree) { return ""; }
int32_t tree_decl_source_line(tree) { return 0; }
tree tree_type_name(tree) { return nullptr; }
tree tree_type_stub_decl(tree) { return nullptr; }
bool cgraph_global_info_ready() { return false; }
varpool_node* varpool_node_of(tree) { return nullptr; }
bool varpool_node_finalized(varpool_node*) { return false; }
bool varpool_node_is_alias(varpool_node*) { return false; }
bool varpool_node_needed(varpool_node*) { return false; }
void record_external_decl(tree) {}

// What the unit dump reads: there are no declarations, types or functions.
tree tree_decl_type(tree) { return nullptr; }
const char* tree_decl_name_text(tree) { return nullptr; }
tree_type_kind tree_type_kind_of(tree) { return kTreeTypeOther; }
uint64_t tree_type_size_bytes(tree) { return 0; }
tree tree_type_element(tree) { return nullptr; }
bool tree_type_unsigned(tree) { return false; }
uint32_t tree_type_precision(tree) { return 0; }
uint32_t tree_type_components(tree) { return 0; }
uint32_t tree_type_columns(tree) { return 0; }
tree tree_type_first_field(tree) { return nullptr; }
tree tree_field_next(tree) { return nullptr; }
uint64_t tree_field_byte_offset(tree) { return 0; }
uint64_t tree_field_bit_offset(tree) { return 0; }
cgraph_node* cgraph_first_function() { return nullptr; }
cgraph_node* cgraph_next_function(cgraph_node*) { return nullptr; }
tree cgraph_node_decl(cgraph_node*) { return nullptr; }
rtl_function_dump* cgraph_node_dump(cgraph_node*) { return nullptr; }
void cgraph_node_set_dump(cgraph_node*, rtl_function_dump*) {}

// Structural equality of expressions, until the folder: the same tree only.
#include "fe/rtl_services.h"
bool tree_operands_equal_p(tree a, tree b, int32_t) { return a == b; }
