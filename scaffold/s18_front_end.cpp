// The GLSL front end's components that are not built yet: the translation unit
// reads every token to the end of the input through the lexer interface,
// registered pragmas going to their handlers; the reader's arithmetic has
// the target's precisions. The final write closes the external scope and
// packs an empty unit when no error was counted.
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

int32_t glsl_parse_translation_unit() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !st->frontEnd.reader) return 0;
  compiler_language_words& l = st->language;
  l.glsl_language_flags =
      (l.glsl_language_flags & 0xFFFF0000u) | ((l.glsl_mode_bits & kModeEs) ? 0x2000u : 0x2u);
  tree value = nullptr;
  for (int32_t kind; (kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokEof;) {
    if (kind != kTokPragma) continue;
    // A registered pragma goes to its handler; the rest of its line is skipped.
    c_invoke_pragma_handler(static_cast<uint32_t>(tree_as<tree_int_cst>(value)->low));
    while ((kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokPragmaEol && kind != kTokEof) {
    }
  }
  return 0;
}
glsl_basic_precisions glsl_basic_type_precisions() { return {64, 8, 32, 32, false}; }
tree tree_type_main_variant(tree type) {
  return type && tree_is_type(type) && tree_as<tree_type>(type)->main_variant
             ? tree_as<tree_type>(type)->main_variant
             : type;
}
bool tree_is_array_type(tree t) { return t && tree_code_of(t) == tree_code::array_type; }
bool glsl_type_variable_size(tree) { return false; }

// Without errors, the unit's functions are packed into the thread's unit blob.
void c_write_global_declarations() {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return;
  compiler_glsl_decl_band& d = s->fe.decls;
  if (d.externalScope && d.currentScope == d.externalScope) {
    d.externalBlock = pop_scope();
    d.externalScope = nullptr;
  }
  if (!s->fe.diagnostics.current) return;
  if (s->fe.diagnostics.current->counts[kDiagnosticError] || s->fe.diagnostics.current->counts[kDiagnosticSorry]) return;
  dump_rtl_unit(cgraph_first_function());
}

void glsl_complete_array_decl(tree) {}
void glsl_output_decl(tree, int32_t, int32_t) {}

bool glsl_decl_dump_info(tree, glsl_decl_dump_fields* out) {
  if (out) *out = glsl_decl_dump_fields{};
  return false;
}

// The functions the language hooks hold, in their least forms.
bool glsl_mark_addressable(tree expression) {
  if (expression) tcommon(expression)->addressable = 1;
  return true;
}
// A field reference: the field of that name in the object's structure type.
tree glsl_build_field_ref(tree object, tree fieldName) {
  tree type = object ? tcommon(object)->type : nullptr;
  if (!type || (tree_code_of(type) != tree_code::record_type && tree_code_of(type) != tree_code::block_type)) return nullptr;
  for (tree f = tree_as<tree_type>(type)->values; f; f = tcommon(f)->chain)
    if (tree_code_of(f) == tree_code::field_decl && tree_as<tree_decl_minimal>(f)->name == fieldName)
      return build3_stat(tree_code::component_ref, tcommon(f)->type, object, f, nullptr);
  return nullptr;
}
void c_begin_vm_scope(uint32_t) {}
void end_vm_scope(uint32_t) {}
// The operators' builders, until the type checker's operations land: the
// plain node of the operand's type (an address of its pointer type) and,
// for two operands, the node over both converted to their common type
// (the truth-value type for comparisons).
#include "fe/fold_const.h"
#include "fe/glsl_typeck.h"
tree build_unary_op(tree_code code, tree operand, int32_t) {
  if (!operand || is_error_mark(operand)) return error_mark_node();
  if (code == tree_code::addr_expr) return build1_stat(code, make_pointer_type(tcommon(operand)->type), operand);
  return fold_or_build1(code, tcommon(operand)->type, operand);
}
tree build_binary_op(uint32_t, tree_code code, tree op0, tree op1, int32_t) {
  if (!op0 || !op1 || is_error_mark(op0) || is_error_mark(op1)) return error_mark_node();
  tree type = c_common_type(tcommon(op0)->type, tcommon(op1)->type);
  if (is_error_mark(type)) return type;
  tree a = glsl_convert(type, op0), b = glsl_convert(type, op1);
  const bool comparison = tree_code_class_of(code) == tree_code_class::comparison;
  return fold_or_build2(code, comparison ? global_tree(kTreeGlobalBooleanType) : type, a, b);
}

// What the declarations need of the parser and of the initialisers, until
// they land: the geometry-shader input primitive of the layout qualifiers
// (kept per thread from one compile to the next), and the initial value
// stored as it is given.
#include "fe/glsl_declarator.h"
int32_t& glsl_gs_input_primitive() {
  thread_local int32_t primitive = 0;
  return primitive;
}
void store_glsl_init_value(tree decl, tree value) {
  if (decl && tree_is_decl(decl)) tree_as<tree_decl_common>(decl)->initial = value;
}
// Global declarations get their RTL when the expansion lands.
void make_decl_rtl(tree) {}

// The parser's statement lists: open lists are chained through their tree
// chain; closing a list with side effects and one statement gives that
// statement.
#include "fe/gimple.h"
#include "fe/glsl_function.h"
tree glsl_push_stmt_list() {
  compiler_proper_state* st = current_compiler_proper_state();
  tree list = alloc_stmt_list();
  if (!st || !list) return list;
  tcommon(list)->chain = st->decls.currentStmtList;
  st->decls.currentStmtList = list;
  return list;
}
tree glsl_pop_stmt_list(tree list) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !list) return list;
  for (tree open = st->decls.currentStmtList; open;) {
    tree outer = tcommon(open)->chain;
    tcommon(open)->chain = nullptr;
    st->decls.currentStmtList = outer;
    if (open == list) break;
    open = outer;
  }
  statement_list_element* head = stmt_list_head(list);
  if (tcommon(list)->side_effects && head && !head->next) {
    tree only = head->stmt;
    statement_iterator it = tsi_start(list);
    stmt_iterator_unlink(&it);
    free_stmt_list(list);
    return only;
  }
  return list;
}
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
