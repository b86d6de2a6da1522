// The GLSL parser's inner face, shared by its declaration, statement,
// layout and expression files: the parser record with two tokens of
// look-ahead, the token operations, syntax errors and recovery, the
// nesting guard, and the entry points each file offers the others.
#pragma once

#include <cstdint>

#include "fe/glsl_declarator.h"
#include "fe/glsl_parser.h"
#include "fe/glsl_type_qualifiers.h"
#include "fe/preprocessor.h"
#include "fe/tree.h"

// The token kind of a keyword (beside the preprocessor's kinds 0 to 72).
inline constexpr uint8_t kTokKeyword = 74;
// Identifier kinds of a token.
inline constexpr uint8_t kIdOrdinary = 0;
inline constexpr uint8_t kIdTypename = 1;
inline constexpr uint8_t kIdNone = 3;
// The rid of a token that is no keyword.
inline constexpr uint8_t kParserRidNone = 202;

struct glsl_parser_token {
  uint8_t kind;
  uint8_t id_kind;
  uint8_t keyword;      // the rid
  uint8_t pragma_kind;  // the pragma number of a pragma start, else 0
  uint32_t location;
  tree value;  // identifier node, constant node or null
};

// The deepest nesting of constructs (parentheses, unary chains, calls,
// brackets, blocks, declarators, parameter lists) the parser follows; past
// it the compile fails with one message.
inline constexpr int32_t kGlslParserNestingLimit = 256;

struct glsl_parser {
  glsl_parser_token tokens[2];
  int16_t tokens_avail;
  uint8_t error : 1;
  uint8_t in_pragma : 1;
  uint8_t in_if_block : 1;
  uint8_t lex_untranslated_string : 1;
  uint8_t in_const_initializer : 1;
  int32_t nesting;  // constructs open now (the nesting guard)
};

// The parser of the unit being parsed, or null.
glsl_parser* glsl_current_parser();

// ---- Tokens.
void glsl_parser_lex_token(glsl_parser* parser, glsl_parser_token* token);
inline glsl_parser_token* c_parser_peek_token(glsl_parser* parser) {
  if (parser->tokens_avail == 0) {
    glsl_parser_lex_token(parser, &parser->tokens[0]);
    parser->tokens_avail = 1;
  }
  return &parser->tokens[0];
}
inline bool c_parser_next_token_is(glsl_parser* parser, int32_t kind) {
  return c_parser_peek_token(parser)->kind == kind;
}
inline bool c_parser_next_token_is_not(glsl_parser* parser, int32_t kind) {
  return !c_parser_next_token_is(parser, kind);
}
inline bool c_parser_next_token_is_keyword(glsl_parser* parser, int32_t rid) {
  const glsl_parser_token* t = c_parser_peek_token(parser);
  return t->kind == kTokKeyword && t->keyword == rid;
}
// The token after the next one (an internal failure past the end of the
// input or of a pragma line: the end-of-input token is given then).
glsl_parser_token* c_parser_peek_2nd_token(glsl_parser* parser);
void c_parser_consume_token(glsl_parser* parser);
void c_parser_consume_pragma(glsl_parser* parser);
void c_parser_skip_to_pragma_eol(glsl_parser* parser);
// A pragma line: its handler runs, the rest of the line is skipped.
int32_t c_parser_pragma(glsl_parser* parser);

// ---- Errors and recovery. Only the first syntax error of a recovery is
// reported.
void glsl_parser_error(glsl_parser* parser, const char* message);
bool glsl_parser_require(glsl_parser* parser, int32_t kind, const char* message);
void glsl_parser_skip_until_found(glsl_parser* parser, int32_t kind, const char* message);
void glsl_parser_skip_to_end_of_block_or_statement(glsl_parser* parser);
// The parser's internal failure: reported, and the compile ends through the
// escape point (returns only when none is armed).
void glsl_parser_internal_failure(int line, const char* function);

// ---- The nesting guard: enter before the recursion of a construct, leave
// after it. Past the limit the compile ends with one message (returns false
// only when no escape point is armed).
bool glsl_parser_nest_enter(glsl_parser* parser);
inline void glsl_parser_nest_leave(glsl_parser* parser) { --parser->nesting; }

bool c_token_starts_typename(const glsl_parser_token* token);
bool c_token_starts_declspecs(const glsl_parser_token* token);

// ---- Declarations.
void glsl_parse_declaration(glsl_parser* parser, bool fndefOk, bool empty, bool nested, bool attrsOk);
void c_parser_declspecs(glsl_parser* parser, glsl_declspecs* specs, bool scspecOk, bool typespecOk, bool attrsOk);
glsl_declarator* glsl_parse_declarator(glsl_parser* parser, bool typeSeen, int32_t kind, bool* seenId);
glsl_declarator* glsl_parse_declarator_suffixes(glsl_parser* parser, bool idPresent, glsl_declarator* declarator);
// A type name: its specifier record and abstract declarator, or null.
glsl_parm* glsl_parse_type_name(glsl_parser* parser);
// What a struct specifier gave: its kind (1 reference or error, 2 first
// mention, 3 definition) and type.
struct glsl_typespec {
  int32_t kind;
  tree spec;
};
// chain: the member records of an interface block (null for a struct).
glsl_typespec c_parser_struct_or_union_specifier(glsl_parser* parser, glsl_declspecs* chain);
tree glsl_parse_attributes(glsl_parser* parser);
void glsl_note_uniform_type(glsl_parser* parser);

// ---- Statements.
tree glsl_parse_compound_statement(glsl_parser* parser);
void glsl_parse_compound_statement_body(glsl_parser* parser);
void glsl_parse_statement_after_labels(glsl_parser* parser);
tree glsl_parse_block_statement(glsl_parser* parser);
tree glsl_parse_condition(glsl_parser* parser);
tree glsl_parse_paren_condition(glsl_parser* parser);
void c_parser_label(glsl_parser* parser);
void c_parser_if_statement(glsl_parser* parser);
void c_parser_switch_statement(glsl_parser* parser);
void c_parser_while_statement(glsl_parser* parser);
void c_parser_do_statement(glsl_parser* parser);
void c_parser_for_statement(glsl_parser* parser);

// ---- Expressions, layouts, interface blocks, constructors and
// initialisers (the layout and expression files).

// An expression with the code of what it was parsed from (0, modify_expr
// for a plain assignment, compound_expr for a comma expression, string_cst
// for a string literal).
struct glsl_expr {
  tree value;
  int32_t parsed_code;
};
// An initialiser with its type before conversion.
struct glsl_init_expr {
  tree value;
  tree original_type;
};
glsl_expr glsl_parse_expression(glsl_parser* parser);
tree glsl_parse_expression_conv(glsl_parser* parser);
glsl_expr glsl_parse_assignment_expression(glsl_parser* parser);
glsl_expr glsl_parse_conditional_expression(glsl_parser* parser);
glsl_init_expr glsl_parse_initializer(glsl_parser* parser);
void c_parser_layout_qualifier(glsl_parser* parser, glsl_declspecs* specs);
void c_parser_interface_block_declaration(glsl_parser* parser, glsl_declspecs* specs, uint32_t location);
// A constructor; entered where a token starts a type name.
tree sl_parser_matrix_vector_init(glsl_parser* parser);

// ---- The layout and expression files' other entry points.
glsl_expr glsl_parse_binary_expression(glsl_parser* parser);
glsl_expr glsl_parse_unary_expression(glsl_parser* parser);
glsl_expr glsl_parse_primary_expression(glsl_parser* parser);
glsl_expr c_parser_postfix_expression_after_primary(glsl_parser* parser, glsl_expr expression);
// The arguments of a call as a chain of list nodes in source order.
tree glsl_parse_expression_list(glsl_parser* parser, bool convert);
tree glsl_parse_array_length(glsl_parser* parser, tree node, bool nested);
// `=` and a non-negative integer constant after a layout word; false after
// an error.
bool glsl_parse_layout_value(glsl_parser* parser, int32_t* value);
void glsl_propagate_block_qualifiers(tree decl);
glsl_init_expr c_parser_braced_init(glsl_parser* parser, tree type, bool nested);
glsl_init_expr sl_parser_array_init(glsl_parser* parser, bool nested);
void glsl_parse_initializer_element(glsl_parser* parser);
tree glsl_parse_compound_literal(glsl_parser* parser, glsl_parm* typeName);
