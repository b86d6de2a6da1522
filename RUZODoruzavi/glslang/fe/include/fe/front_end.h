// The GLSL front end's language hooks, its per-compile resets and the hooks
// the end-of-unit wrap-up of global declarations asks.
#pragma once

#include <cstdint>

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

void glsl_finish_incomplete_decl(tree d);
bool glsl_warn_unused_global_decl(tree d);
const char* glsl_decl_printable_name(tree d, int32_t verbosity);
void glsl_output_decl(tree d, int32_t topLevel, int32_t atEnd);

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
