// The GLSL front end's components that are not built yet: the reader's
// arithmetic has the target's precisions.
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_pragma.h"
#include "fe/tree.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

glsl_basic_precisions glsl_basic_type_precisions() { return {64, 8, 32, 32, false}; }
tree tree_type_main_variant(tree type) {
  return type && tree_is_type(type) && tree_as<tree_type>(type)->main_variant
             ? tree_as<tree_type>(type)->main_variant
             : type;
}
bool tree_is_array_type(tree t) { return t && tree_code_of(t) == tree_code::array_type; }
bool glsl_type_variable_size(tree) { return false; }

// The deprecated-use warning, until the compiler interface gives it with the
// place of the declaration.
void report_deprecated_use(tree node, uint32_t location) {
  if (!node) return;
  if (tree_is_decl(node)) {
    report_warning_at(location, 0, "%qD is deprecated", node);
    return;
  }
  tree name = tree_is_type(node) ? tree_as<tree_type>(node)->name : nullptr;
  if (name && tree_is_decl(name)) name = tree_as<tree_decl_minimal>(name)->name;
  if (name && tree_code_of(name) == tree_code::identifier_node)
    report_warning_at(location, 0, "%qs is deprecated", tree_as<tree_identifier>(name)->entry.name);
  else
    report_warning_at(location, 0, "type is deprecated");
}
