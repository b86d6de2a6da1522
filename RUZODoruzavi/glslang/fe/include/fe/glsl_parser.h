// The GLSL parser's public face: the uniform type records that the program
// link reads, the parser's per-thread band and the translation-unit entry.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct glsl_parser;

// One uniform a compile recorded: the text of the token after `uniform`
// (its type) and the text of the one after that (its name), C heap; the
// link looks names up and frees both lists.
struct uniform_type_val_node {
  char* type_text;
  char* name;
  uniform_type_val_node* next;
};

// The parser's per-thread words: the parser of the unit being parsed, the
// uniform lists (0 vertex, 1 fragment) that gather the uniforms of every
// compile until the next link, and the unit's default block layout.
struct compiler_glsl_parser_band {
  glsl_parser* glsl_current_parser;
  uniform_type_val_node* uniformTypes[2];
  uint8_t glsl_default_block_layout;
};
// The calling thread's band, or null without a compiler record.
compiler_glsl_parser_band* glsl_parser_band();

// A new node holding heap copies of both texts; an internal failure for a
// null text.
uniform_type_val_node* make_uniform_type_val_node(const char* typeText, const char* name);

int32_t glsl_parse_translation_unit();

// A statement node of the code (void type, at the input location) with the
// operands given (as many as the code has); it has side effects when an
// operand that is not a type has them.
tree build_stmt(tree_code code, ...);
tree glsl_build_case_label(tree low, tree high, tree label);
