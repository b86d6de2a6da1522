// The GLSL front end, until it is built: its hooks parse nothing, so a compile
// with a source counts no error and its final write packs an empty unit. The
// post-options hook counts a missing source as an error. There are no
// declarations for the unit dump to read.
#include "fe/front_end.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

bool glsl_post_options(const char** mainInputName) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return true;
  const compiler_input_band& in = s->input;
  if (in.argumentCount < 1 || !in.arguments || !in.arguments[0])
    ++s->fe.diagnostics.current->counts[kDiagnosticError];
  if (mainInputName) *mainInputName = "GLSL";
  return false;
}
bool glsl_lang_init() { return true; }
void glsl_parse_main_file(int32_t) {}
// Without errors, the unit's functions are packed into the thread's unit blob.
void c_write_global_declarations() {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s || !s->fe.diagnostics.current) return;
  if (s->fe.diagnostics.current->counts[kDiagnosticError] || s->fe.diagnostics.current->counts[kDiagnosticSorry]) return;
  dump_rtl_unit(cgraph_first_function());
}
void glsl_lang_finish() {}

void glsl_fe_common_reset() {}
void glsl_decl_release_lists() {}
void glsl_decl_free_obstack() {}
void glsl_release_pragma_handlers() {}

void glsl_finish_incomplete_decl(tree) {}
bool glsl_warn_unused_global_decl(tree) { return false; }
const char* glsl_decl_printable_name(tree, int32_t) { return nullptr; }
void glsl_output_decl(tree, int32_t, int32_t) {}

bool glsl_decl_dump_info(tree, glsl_decl_dump_fields* out) {
  if (out) *out = glsl_decl_dump_fields{};
  return false;
}
uint32_t glsl_sampler_kind(tree) { return 0; }
