// The GLSL front end: its language hooks and the compile phases they run,
// the keywords of every language version, its per-compile resets and the
// hooks the end-of-unit wrap-up of global declarations asks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fe/infrastructure.h"

struct glslpp_reader;
struct glslpp_line_map;

// ---- Keywords, language versions and extensions.
struct glsl_keyword {
  const char* word;
  int32_t rid;
  uint32_t keywordMask;   // a keyword when the flags word shares a bit
  uint32_t reservedMask;  // merely registered when only this shares a bit
};
inline constexpr int32_t kRidReservedWord = 201;
inline constexpr int32_t kRidNone = 202;
// Marks the words of the version and extensions in force as keywords or
// reserved words, fills the rid array and declares the built-ins.
void glsl_init_keywords_and_builtins();

// ---- Language hooks, in the driver's order.
void glsl_init_options(int32_t count, const char* const* arguments);
void glsl_init_pretty_printer(diagnostic_state* context);
int32_t glsl_handle_option();
int32_t glsl_missing_argument(const char* option, int32_t code);
// True when no back end is wanted (never); the main input name is stored.
bool glsl_post_options(const char** mainInputName);
bool glsl_lang_init();
void glsl_parse_main_file(int32_t debug);
void c_write_global_declarations();
void glsl_lang_finish();
void glsl_destroy_reader();
int32_t glsl_hook_return_true();
int32_t glsl_types_compatible_p(tree a, tree b);
bool glsl_hook_check_type(tree type);
bool glsl_decl_needs_output(tree d);
// %D, %F, %T and %E of diagnostic formats.
bool c_tree_printer(pretty_printer_state* printer, pp_text* text, const char* conversion, int precision,
                    bool wide, bool setLocus, bool hash);
void glsl_file_change(glslpp_reader* reader, const glslpp_line_map* map);
void glsl_push_command_line_include();
void glsl_common_init();

// ---- What the hooks call of the front end's other components.
void glsl_init_lex();
void glsl_fe_file_change(const glslpp_line_map* map);
void glsl_init_declarations();
void glsl_open_file_scope();
void glsl_close_file_scope();
int32_t glsl_parse_translation_unit();
void glsl_register_pragmas();
// The front end's printer: the plain printer, then its own fields and the
// 24 routines every level of printing goes through.
struct glsl_pretty_printer;
using glsl_pp_routine = void (*)(glsl_pretty_printer* pp, tree t);
struct glsl_pretty_printer {
  pretty_printer_state base;
  uint32_t flags;  // bit 1: parameter types instead of parameter declarations
  bool needNewline;
  bool wordLast;  // a word was printed last: the next word takes a blank first
  char lastChar;  // the last character printed
  glsl_pp_routine declaration, declarationSpecifiers, declarator, abstractDeclarator,
      directAbstractDeclarator, specifierQualifierList, directDeclarator, pointer, parameterList, typeId,
      typeSpecifier, functionSpecifier, storageClassSpecifier, initializer, statement, constant,
      idExpression, primaryExpression, postfixExpression, unaryExpression, multiplicativeExpression,
      conditionalExpression, assignmentExpression, expression;
};
void glsl_pp_init(glsl_pretty_printer* pp);
// A declaration's name, or "<U" and the low 16 bits of its address ">".
void pp_c_tree_decl_identifier(glsl_pretty_printer* pp, tree t);
// A word, with a blank first when a word came last; one blank; the type
// qualifiers of a type as words.
void glsl_pp_identifier(glsl_pretty_printer* pp, const char* text);
void glsl_pp_whitespace(glsl_pretty_printer* pp);
void glsl_pp_type_qualifiers(glsl_pretty_printer* pp, tree t);
// The precisions of the basic types the reader's arithmetic follows.
struct glsl_basic_precisions {
  uint32_t widestInteger, charType, intType, wideChar;
  bool wideCharUnsigned;
};
glsl_basic_precisions glsl_basic_type_precisions();
int32_t comptypes(tree a, tree b);
tree tree_type_main_variant(tree type);
bool tree_is_array_type(tree type);
bool glsl_type_variable_size(tree type);  // the front end's variable-size mark
bool glsl_decl_inline_mark(tree d);       // the front end's inline mark

void glsl_fe_common_reset();
void glsl_decl_release_lists();
void glsl_decl_free_obstack();
void glsl_release_pragma_handlers();

void glsl_complete_array_decl(tree d);
bool glsl_decl_needs_output(tree d);
void glsl_output_decl(tree d, int32_t topLevel, int32_t atEnd);

// The front end's functions that the language hooks hold.
struct rtx_def;
rtx_def* c_expand_expr(tree expression, rtx_def* target, int32_t mode, int32_t modifier,
                       rtx_def** alternative);
bool glsl_mark_addressable(tree expression);
// The component_ref of the named field of a structure object.
tree glsl_build_field_ref(tree object, tree fieldName);
tree glsl_hook_return_null(tree expression);
void glsl_dump_identifier(FILE* stream, tree identifier, int indent);
int32_t glsl_types_compatible_p(tree a, tree b);
bool glsl_hook_check_type(tree type);
bool glsl_at_file_scope();
tree glsl_bind_decl_in_scope(tree decl);
tree glsl_type_for_machine_mode(int32_t mode, int32_t unsignedp);
tree glsl_type_for_size(uint32_t precision, int32_t unsignedp);
// The GLSL conversion of an expression to a type, folded; never null.
tree glsl_convert(tree type, tree expression);
void c_incomplete_type_error(tree value, tree type);
int32_t c_gimplify_expr(tree* expression);
tree c_builtin_function(tree decl);
tree c_builtin_function_ext_scope(tree decl);
tree glsl_hook_return_first(tree expression);

// What the unit dump reads of a variable declaration.
struct glsl_decl_dump_fields {
  uint8_t qualifier;       // the front end's qualifier code
  uint8_t storageClass;    // two bits
  uint8_t builtinStorage;  // nonzero for a built-in with its own storage code
  uint8_t layoutBits;      // two bits
  uint8_t rowMajor;
  uint8_t interpolation;  // two bits
  uint8_t explicitLocation;
  uint8_t declFlags;      // two bits
  uint16_t location;      // the layout location or binding value
  const char* blockName;  // the named block the variable belongs to, or null
  uint8_t instanceName;   // the block was declared with an instance name
};
// False when d is no declaration of the front end.
bool glsl_decl_dump_info(tree d, glsl_decl_dump_fields* out);
// The front end's sampler kind of a sampler type.
uint32_t glsl_sampler_kind(tree type);
