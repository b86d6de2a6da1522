// The GLSL front end's language hooks, its per-compile resets and the hooks
// the end-of-unit wrap-up of global declarations asks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fe/infrastructure.h"

// True when no back end is wanted; counts a missing source as an error.
bool glsl_post_options(const char** mainInputName);
bool glsl_lang_init();
void glsl_parse_main_file(int32_t debug);
void c_write_global_declarations();
void glsl_lang_finish();

void glsl_fe_common_reset();
void glsl_decl_release_lists();
void glsl_decl_free_obstack();
void glsl_release_pragma_handlers();

void glsl_complete_array_decl(tree d);
bool glsl_decl_needs_output(tree d);
void glsl_output_decl(tree d, int32_t topLevel, int32_t atEnd);

// The front end's functions that the language hooks hold.
struct rtx_def;
void glsl_init_options(int32_t count, const char* const* arguments);
void glsl_destroy_reader();
void glsl_init_pretty_printer(diagnostic_state* context);
rtx_def* c_expand_expr(tree expression, rtx_def* target, int32_t mode, int32_t modifier,
                       rtx_def** alternative);
bool glsl_mark_addressable(tree expression);
tree glsl_hook_return_null(tree expression);
void glsl_dump_identifier(FILE* stream, tree identifier, int indent);
int32_t glsl_types_compatible_p(tree a, tree b);
bool glsl_hook_check_type(tree type);
bool glsl_at_file_scope();
tree glsl_bind_decl_in_scope(tree decl);
tree glsl_type_for_machine_mode(int32_t mode, int32_t unsignedp);
tree glsl_type_for_size(uint32_t precision, int32_t unsignedp);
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
