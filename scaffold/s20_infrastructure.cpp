// The compiler's infrastructure, until it is built. Working least forms of
// what the compile driver and the link build on: the decoding of locations
// through the line maps. The rest does nothing: the declaration and type
// fields that the unit dump reads answer as for a node without them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "interface/compile_driver.h"
#include "interface/thread_state.h"

// Locations decode through the line maps alone until declarations are built.
source_location_info decode_source_location(uint32_t location) {
  source_location_info info{};
  compiler_proper_state* st = current_compiler_proper_state();
  const glslpp_line_map* map =
      glslpp_line_maps_lookup(st ? st->preprocessor.lineMaps : nullptr, location);
  if (!map) return info;
  info.file = map->file;
  info.line = static_cast<int32_t>(glslpp_map_line_of(map, location));
  info.column = static_cast<int32_t>(glslpp_map_column_of(map, location));
  info.systemHeader = map->systemHeaderKind != 0;
  return info;
}

void init_constant_tables() {}
void reset_varasm_flag() {}
void cgraph_module_reset() {}
void varpool_module_reset() {}
void stmt_list_cache_reset() {}
void release_constant_tables() {}
uint32_t tree_source_location(tree) { return 0; }
bool tree_decl_deferred_output(tree) { return false; }
void tree_clear_decl_deferred_output(tree) {}
tree tree_decl_size(tree) { return nullptr; }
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

// The address rule, until the expression utilities are built: constant for
// the address of a constant, a function, a label, a constant declaration or
// a static or external variable, reached through the handled components
// (whose indices count); side-effects from those indices and the base.
void recompute_addr_expr_flags(tree address) {
  bool constant = true, sideEffects = false;
  auto update = [&](tree t) {
    if (!t) return;
    constant &= tcommon(t)->constant != 0;
    sideEffects |= tcommon(t)->side_effects != 0;
  };
  tree op = tree_operand(address, 0);
  for (;;) {
    if (!op) break;
    const tree_code c = tree_code_of(op);
    if (c == tree_code::array_ref || c == tree_code::array_range_ref) {
      for (int i = 1; i < 4; ++i) update(tree_operand(op, i));
    } else if (c == tree_code::component_ref) {
      update(tree_operand(op, 2));
    } else if (c == tree_code::bit_field_ref) {
      update(tree_operand(op, 2));
    } else if (c != tree_code::vector_ref && c != tree_code::matrix_ref &&
               c != tree_code::vertice_ref && c != tree_code::view_convert_expr) {
      break;
    }
    op = tree_operand(op, 0);
  }
  if (op) {
    const tree_code c = tree_code_of(op);
    if (c == tree_code::indirect_ref) {
      update(tree_operand(op, 0));
    } else if (tree_code_class_of(c) == tree_code_class::constant) {
    } else if (c == tree_code::function_decl || c == tree_code::label_decl) {
    } else if (c == tree_code::var_decl || c == tree_code::const_decl) {
      constant &= tcommon(op)->static_flag ||
                  (tree_as<tree_decl_common>(op)->flags2 & kDeclExternal) != 0;
    } else {
      constant = false;
      sideEffects |= tcommon(op)->side_effects != 0;
    }
  }
  tcommon(address)->constant = constant;
  tcommon(address)->side_effects = sideEffects;
}
// Structural equality of expressions, until the folder: the same tree only.
#include "fe/rtl_services.h"
bool tree_operands_equal_p(tree a, tree b, int32_t) { return a == b; }

// The type layout and attribute lists, until they are built: a vector type
// takes its own mode; sizes come from the type's constant byte size; an
// attribute is the first list cell whose purpose names it; two lists merge
// into the first that is present.
#include "fe/rtl_services.h"
#include "fe/tree.h"

machine_mode vector_type_mode(tree type) {
  return static_cast<machine_mode>(tree_as<tree_type>(type)->mode);
}
int64_t type_size_in_bytes(tree type) {
  tree size = type ? tree_as<tree_type>(type)->size_unit : nullptr;
  if (!size || tree_code_of(size) != tree_code::integer_cst) return -1;
  return static_cast<int64_t>(tree_as<tree_int_cst>(size)->low);
}
tree lookup_attribute(const char* name, tree list) {
  for (tree cell = list; cell; cell = tcommon(cell)->chain) {
    tree purpose = tree_as<tree_list>(cell)->purpose;
    if (purpose && tree_code_of(purpose) == tree_code::identifier_node &&
        std::strcmp(tree_as<tree_identifier>(purpose)->entry.name, name) == 0)
      return cell;
  }
  return nullptr;
}
tree merge_attribute_lists(tree a, tree b) { return a ? a : b; }
