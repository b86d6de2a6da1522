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

// What the declarations need of the parser, until it lands: the
// geometry-shader input primitive of the layout qualifiers (kept per thread
// from one compile to the next).
#include "fe/glsl_declarator.h"
int32_t& glsl_gs_input_primitive() {
  thread_local int32_t primitive = 0;
  return primitive;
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

// least form until built: glsl_parse_expression, glsl_parse_expression_conv,
// glsl_parse_assignment_expression, glsl_parse_conditional_expression,
// glsl_parse_initializer, c_parser_layout_qualifier,
// c_parser_interface_block_declaration, sl_parser_matrix_vector_init
// The expression forms drop the tokens of one expression (up to a `,`, `;`
// or unbalanced closing bracket) and give the error node.
#include "fe/glsl_parser_internal.h"
namespace {
void skipExpressionTokens(glsl_parser* parser, bool stopAtComma) {
  int32_t depth = 0;
  for (;;) {
    const glsl_parser_token* t = c_parser_peek_token(parser);
    if (t->kind == kTokEof || t->kind == kTokPragmaEol || t->kind == kTokPragma) return;
    if (depth == 0 && (t->kind == kTokSemicolon || t->kind == kTokColon || (stopAtComma && t->kind == kTokComma) ||
                       t->kind == kTokCloseParen || t->kind == kTokCloseSquare || t->kind == kTokCloseBrace))
      return;
    if (t->kind == kTokOpenParen || t->kind == kTokOpenSquare || t->kind == kTokOpenBrace) ++depth;
    if (t->kind == kTokCloseParen || t->kind == kTokCloseSquare || t->kind == kTokCloseBrace) --depth;
    c_parser_consume_token(parser);
  }
}
}  // namespace
glsl_expr glsl_parse_expression(glsl_parser* parser) {
  skipExpressionTokens(parser, false);
  return {error_mark_node(), 0};
}
tree glsl_parse_expression_conv(glsl_parser* parser) { return glsl_parse_expression(parser).value; }
glsl_expr glsl_parse_assignment_expression(glsl_parser* parser) {
  skipExpressionTokens(parser, true);
  return {error_mark_node(), 0};
}
glsl_expr glsl_parse_conditional_expression(glsl_parser* parser) { return glsl_parse_assignment_expression(parser); }
glsl_init_expr glsl_parse_initializer(glsl_parser* parser) {
  skipExpressionTokens(parser, true);
  return {error_mark_node(), nullptr};
}
void c_parser_layout_qualifier(glsl_parser* parser, glsl_declspecs*) {
  c_parser_consume_token(parser);
  if (c_parser_next_token_is(parser, kTokOpenParen)) {
    c_parser_consume_token(parser);
    glsl_parser_skip_until_found(parser, kTokCloseParen, "expected %<)%>");
  }
}
void c_parser_interface_block_declaration(glsl_parser* parser, glsl_declspecs*, uint32_t) {
  glsl_parser_skip_to_end_of_block_or_statement(parser);
}
tree sl_parser_matrix_vector_init(glsl_parser* parser) {
  skipExpressionTokens(parser, true);
  return error_mark_node();
}
