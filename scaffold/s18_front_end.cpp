// The GLSL front end's components that are not built yet: the translation unit
// reads every token to the end of the input through the lexer interface,
// registered pragmas going to their handlers; the reader's arithmetic has
// the target's precisions.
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

// least form until built: c_parser_declspecs, glsl_parse_type_name,
// c_parser_struct_or_union_specifier, glsl_parse_declarator,
// glsl_parse_compound_statement_body
// A keyword type specifier is taken; the rest report a syntax error and
// skip what they would have parsed.
#include "fe/glsl_parser_internal.h"
void c_parser_declspecs(glsl_parser* parser, glsl_declspecs* specs, bool, bool typespecOk, bool) {
  const glsl_parser_token* t = c_parser_peek_token(parser);
  if (!typespecOk || t->kind != kTokKeyword || !t->value) return;
  declspecs_add_type(specs, 0, t->value);
  c_parser_consume_token(parser);
}
glsl_parm* glsl_parse_type_name(glsl_parser* parser) {
  glsl_parser_error(parser, "expected specifier-qualifier-list");
  return nullptr;
}
glsl_typespec c_parser_struct_or_union_specifier(glsl_parser* parser, glsl_declspecs*) {
  glsl_parser_error(parser, "expected %<{%>");
  glsl_parser_skip_to_end_of_block_or_statement(parser);
  return {1, error_mark_node()};
}
glsl_declarator* glsl_parse_declarator(glsl_parser* parser, bool, int32_t, bool*) {
  glsl_parser_error(parser, "expected identifier or %<(%>");
  return nullptr;
}
void glsl_parse_compound_statement_body(glsl_parser* parser) {
  glsl_parser_skip_until_found(parser, kTokCloseBrace, nullptr);
}
