// The GLSL front end, until it is built: its hooks parse nothing, so a compile
// with a source counts no error and packs no unit. The post-options hook
// counts a missing source as an error.
#include "fe/front_end.h"
#include "interface/thread_state.h"

bool glsl_post_options(const char** mainInputName) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return true;
  const compiler_input_band& in = s->input;
  if (in.argumentCount < 1 || !in.arguments || !in.arguments[0])
    ++s->diagnostics.current->errorCount;
  if (mainInputName) *mainInputName = "GLSL";
  return false;
}
bool glsl_lang_init() { return true; }
void glsl_parse_main_file(int32_t) {}
void c_write_global_declarations() {}
void glsl_lang_finish() {}

void glsl_fe_common_reset() {}
void glsl_decl_release_lists() {}
void glsl_decl_free_obstack() {}
void glsl_release_pragma_handlers() {}

void glsl_finish_incomplete_decl(tree) {}
bool glsl_warn_unused_global_decl(tree) { return false; }
const char* glsl_decl_printable_name(tree, int32_t) { return nullptr; }
void glsl_output_decl(tree, int32_t, int32_t) {}
