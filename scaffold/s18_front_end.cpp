// The GLSL front end, until it is built: its hooks parse nothing, so a compile
// with a source counts no error and its final write packs an empty unit. The
// post-options hook counts a missing source as an error. There are no
// declarations for the unit dump to read.
#include "fe/front_end.h"
#include "fe/tree.h"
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

void glsl_complete_array_decl(tree) {}
bool glsl_decl_needs_output(tree) { return false; }
void glsl_output_decl(tree, int32_t, int32_t) {}

bool glsl_decl_dump_info(tree, glsl_decl_dump_fields* out) {
  if (out) *out = glsl_decl_dump_fields{};
  return false;
}
uint32_t glsl_sampler_kind(tree) { return 0; }

// The functions the language hooks hold, in their least forms: options,
// the reader and the printer need nothing; no expression reaches the
// front end's expander (an internal failure, as in the front end itself);
// declarations bind as they are and types compare by main variant.
void glsl_init_options(int32_t, const char* const*) {}
void glsl_destroy_reader() {}
void glsl_init_pretty_printer(diagnostic_state*) {}
rtx_def* c_expand_expr(tree, rtx_def*, int32_t, int32_t, rtx_def**) {
  report_internal_failure(__FILE__, __LINE__, "c_expand_expr");
  return nullptr;
}
bool glsl_mark_addressable(tree expression) {
  if (expression) tcommon(expression)->addressable = 1;
  return true;
}
tree glsl_hook_return_null(tree) { return nullptr; }
void glsl_dump_identifier(FILE*, tree, int) {}
int32_t glsl_types_compatible_p(tree a, tree b) {
  if (!a || !b) return a == b;
  return tree_as<tree_type>(a)->main_variant == tree_as<tree_type>(b)->main_variant;
}
bool glsl_hook_check_type(tree) { return false; }
bool glsl_at_file_scope() { return true; }
tree glsl_bind_decl_in_scope(tree decl) { return decl; }
tree glsl_type_for_machine_mode(int32_t, int32_t) { return nullptr; }
tree glsl_type_for_size(uint32_t, int32_t) { return nullptr; }
void c_incomplete_type_error(tree, tree) {}
int32_t c_gimplify_expr(tree*) { return -1; }
tree c_builtin_function(tree decl) { return decl; }
tree c_builtin_function_ext_scope(tree decl) { return decl; }
tree glsl_hook_return_first(tree expression) { return expression; }
