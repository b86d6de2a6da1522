// One compile on the calling thread: the language set-up, the set-up of every
// compiler component in the thread's record, the front end over the source,
// and the teardown that leaves the record clean for the next compile. Also
// the wrap-up of global declarations and the driver's diagnostics helpers.
#include "interface/compile_driver.h"

#include <cstdlib>

#include "fe/builtins.h"
#include "fe/front_end.h"
#include "fe/langhooks.h"
#include "fe/options.h"
#include "fe/preprocessor.h"
#include "fe/rtl_core.h"
#include "fe/rtl_expansion.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

namespace {

constexpr uint16_t kVersionEs100 = 0x2000;
constexpr uint16_t kVersionDesktop110 = 2;
constexpr uint32_t kBuiltinsLocation = 2;

// Unsupported-feature reports ("sorry") count as failures just like errors. The current diagnostic
// context is dereferenced unchecked, so one must exist before this is called.
bool countedErrors(const compiler_thread_state* s) {
  const diagnostic_state* d = s->fe.diagnostics.current;
  return d->counts[kDiagnosticError] != 0 || d->counts[kDiagnosticSorry] != 0;
}

// Step 8's target part: an unset back-end level becomes 1, then the target's
// registers, aliases and costs.
void prepare_target_backend(compiler_thread_state* s) {
  if (s->options.backendLevel <= 0) s->options.backendLevel = 1;
  init_emit_fixed_regs();
  init_reg_class_tables();
  init_alias_tables();
  init_dummy_function_start();
  init_expmed_costs();
  expand_dummy_function_end();
}

// Runs either as the last step of compileSteps or, when the compile escaped after resetsDue was
// set, through componentResetSteps. It works on the thread's record, so it must come before the
// teardown in compile_glsl_unit releases the heap and the diagnostic context.
void componentReset(compiler_thread_state* s) {
  glsl_lang_finish();
  reset_expmed_costs();
  glsl_fe_common_reset();
  reset_function_state();
  stmt_list_cache_reset();
  cgraph_module_reset();
  glsl_decl_release_lists();
  varpool_module_reset();
  release_list_caches();
  reset_constant_label_counter();
  s->fe.diagnostics.inputLocation = 0;
  glsl_decl_free_obstack();
  glsl_release_pragma_handlers();
  release_operation_tables();
  release_rtl_dump_tables();  // an unfinished unit's tables go with the heap
  // The same flag gates the back-end set-up in step 8, so a unit without a back end skips both
  // halves.
  if (!s->input.noBackEnd) {
    release_emit_constants();
    reset_reg_class_data();
    release_constant_tables();
    reset_emit_tables();
  }
}

}  // namespace

// Fills the language words in the thread's record, which the front end reads later;
// compile_glsl_unit doesn't set them itself. Just the value 1 selects ES, and profileCode is then
// ignored. On desktop, code 201 turns on both the core and the compatibility flags and modes,
// while an unlisted code such as 0 leaves kFlagsAlways alone with mode bits 0.
void set_compile_language(int32_t esFlag, uint32_t profileCode) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return;
  s->options.quiet = 1;
  s->options.languageOption = 0;
  s->frontEnd.esCompile = esFlag == 1;
  compiler_language_words& l = s->fe.language;
  l.glsl_version_bit = 0;
  l.glsl_mode_bits = 0;
  l.glsl_language_flags = kFlagsAlways;
  // The loop variable is a reference, so this clears the array itself and no extension setting
  // carries over from the previous compile.
  for (int32_t& w : l.glsl_extension_behaviour) w = 0;
  l.glsl_rid_identifiers = nullptr;
  s->language = {};
  if (esFlag == 1) {
    l.glsl_mode_bits = kModeEs;
    l.glsl_version_bit = kVersionEs100;
  } else {
    l.glsl_version_bit = kVersionDesktop110;
    switch (profileCode) {
      case 1:
      case 200:
        l.glsl_language_flags |= kFlagsCoreProfile;
        l.glsl_mode_bits = kModeCore;
        break;
      case 101:
        l.glsl_language_flags |= kFlagsCompatibilityProfile;
        l.glsl_mode_bits = kModeCompatibility;
        break;
      case 201:
        l.glsl_language_flags |= kFlagsCoreProfile | kFlagsCompatibilityProfile;
        l.glsl_mode_bits = kModeCompatibility | kModeCore;
        break;
      default: break;
    }
  }
  s->frontEnd.languageWords[0] = s->frontEnd.languageWords[1] = 0;
  glsl_clear_builtin_decls();
}

namespace {

// Steps 1 to 11 of a compile, run with the escape point armed.
struct CompileRun {
  compiler_thread_state* s;
  int32_t count;
  const char* const* sources;
  bool resetsDue;  // the components' resets run even when the compile ends early
};

// Takes its argument as an untyped pointer because compiler_run_escapable passes it through. An
// escape abandons the steps at any point, so whatever the caller must know afterwards is kept in
// CompileRun and the thread's record, not in locals.
void compileSteps(void* data) {
  CompileRun* run = static_cast<CompileRun*>(data);
  compiler_thread_state* s = run->s;
  const int32_t count = run->count;
  const char* const* sources = run->sources;
  // 1. The sources become the argument vector.
  s->input.argumentCount = count;
  s->input.arguments = sources;
  // Just the first source becomes the shader text; the whole array still goes to the option
  // decoder in step 3. A zero count or a null array gives a null text.
  s->fe.frontEnd.shaderText = count >= 1 && sources ? sources[0] : nullptr;
  // The front end's end of unit wraps each global up through the driver.
  s->fe.frontEnd.prepareGlobalDecl = prepare_global_decl;
  s->fe.frontEnd.outputGlobalVarIfNeeded = output_global_var_if_needed;
  s->fe.frontEnd.checkGlobalDeclUse = check_global_decl_use;
  s->fe.frontEnd.reportDeprecatedUse = report_deprecated_use;
  s->frontEnd.driverWords[0] = s->frontEnd.driverWords[1] = 1;

  // 2. Set-up of the infrastructure.
  compiler_init_hook_stub();
  diagnostic_context_init();
  s->fe.diagnostics.current->printer->formatDecoder = glsl_tree_printer;
  gc_init();
  identifier_pool_init();
  // The line maps live on the collected heap, so gc_init has to come first. Their growth and
  // release go through the same heap by way of the two function pointers set below.
  s->fe.preprocessor.lineMaps =
      static_cast<glslpp_line_maps*>(gc_alloc_cleared_object(sizeof(glslpp_line_maps)));
  glslpp_line_maps_init(s->fe.preprocessor.lineMaps);
  s->fe.preprocessor.lineMaps->reallocate = gc_realloc_object;
  s->fe.preprocessor.lineMaps->release = gc_free_object;
  tree_module_init();
  init_reg_class_sets();
  gc_driver_init_hook();

  // 3, 4. Options, then the never-used warnings still not given.
  decode_compile_options(count, sources);
  compiler_options_band& o = s->options;
  // A value of -1 marks a warning that no option set; it inherits the general switch. Unused
  // parameters inherit it only when extra warnings are on as well: with the general switch at 1
  // and extraWarnings off, parameters get 0 and the others 1.
  for (int w = 0; w < kUnusedWarnings; ++w) {
    if (o.unusedWarning[w] != -1) continue;
    bool general = w != kUnusedParameters || o.extraWarnings;
    o.unusedWarning[w] = general ? o.unusedWarningGeneral : 0;
  }

  // 5, 6. The front end settles its options and takes the source.
  s->input.noBackEnd = lang_hooks.post_options_hook(&s->input.mainInputName);
  compiler_optimisation_words& words = s->fe.options.words;
  // The value 2 leaves the choice to the target, whose answer replaces it; any other value stands.
  if (words.flag_toplevel_reorder == 2) words.flag_toplevel_reorder = target_hook_record.driver_query_hook();

  // 7. Errors in the options stop the compile before the back end.
  if (countedErrors(s)) return;
  // Set before the first back-end call, so that an escape halfway through the set-up still gets
  // the component resets. The early return above leaves it false, and that path goes straight to
  // the teardown.
  run->resetsDue = true;
  // 8. Back-end set-up.
  identifier_pool_prepare_stub();
  if (!s->input.noBackEnd) {
    init_emit_tables_once(0);
    init_num_sign_bit_copies_in_rep();
    init_constant_tables();
    prepare_target_backend(s);
  }
  // 9. Language start, at the built-ins' location.
  uint32_t location = s->fe.diagnostics.inputLocation;
  // Whatever glsl_lang_init creates or reports sees this location instead of the user's source.
  // The saved one is put back on success; on failure componentReset sets the location to 0.
  s->fe.diagnostics.inputLocation = kBuiltinsLocation;
  if (glsl_lang_init()) {
    s->fe.diagnostics.inputLocation = location;
    if (!o.syntaxOnly) target_hook_record.unit_end_output_hook();
    init_operation_tables();
    // The move-mode set-up needs a function to work in, so it sits between the start and the end
    // of a dummy one, as the cost set-up does in prepare_target_backend.
    init_dummy_function_start();
    init_expr_move_modes();
    expand_dummy_function_end();
    // 10. Parse, then hand the globals to the call graph.
    s->frontEnd.protectIdentifiers = 1;
    glsl_parse_main_file(0);
    if (s->fe.failure.afterParseHook) s->fe.failure.afterParseHook();
    if (!o.syntaxOnly) {
      s->frontEnd.protectIdentifiers = 0;
      c_write_global_declarations();
      // Counted again because both parsing and writing the globals can report errors; with any
      // error the output sections are not finished.
      if (!countedErrors(s)) {
        finish_output_sections();
        target_hook_record.unit_wrapup_output_hook();
      }
    }
  }
  // 11.
  run->resetsDue = false;
  // Also reached when glsl_lang_init fails. The flag is cleared just before, so an escape from
  // inside the resets doesn't make compile_glsl_unit run them a second time.
  componentReset(s);
}

void componentResetSteps(void* data) { componentReset(static_cast<CompileRun*>(data)->s); }

}  // namespace

// Returns 0 for success and 1 for failure, including a thread with no compiler state. Every
// compile that starts passes through the whole teardown, however it ended.
int32_t compile_glsl_unit(int32_t count, const char* const* sources) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return 1;
  // An internal or allocation failure ends the compile at its escape point:
  // the report is written, the resets and the teardown run as usual and the
  // compile fails.
  CompileRun run{s, count, sources, false};
  bool escaped = !compiler_run_escapable(compileSteps, &run);
  // The resets get an escape point of their own, since a failure in them must not skip the
  // teardown; it does turn the result into a failure.
  if (run.resetsDue) escaped |= !compiler_run_escapable(componentResetSteps, &run);

  // 12, 13. The result, then the teardown.
  int32_t failed = escaped || countedErrors(s) ? 1 : 0;
  // The result is taken before this point because the error counts belong to the diagnostic
  // context, which the teardown releases.
  finish_compile_options();
  // Scopes a compile that ended before its resets left open go with the
  // heap, so the next compile never nests under them.
  glsl_decl_release_lists();
  tree_module_reset();
  // Must precede gc_release_all, as the maps are heap objects. The pointer is null if the compile
  // escaped before they were allocated.
  if (s->fe.preprocessor.lineMaps) glslpp_line_maps_free(s->fe.preprocessor.lineMaps);
  s->fe.preprocessor.lineMaps = nullptr;
  identifier_pool_release();
  gc_release_all();
  // The keyword table lived on the heap just released.
  s->fe.language.glsl_rid_identifiers = nullptr;
  diagnostic_context_release();
  s->frontEnd.initWords[0] = s->frontEnd.initWords[1] = 0;
  s->globals.diagnosticWords[0] = s->globals.diagnosticWords[1] = 0;
  return failed;
}

uint16_t compiler_language_version() {
  const compiler_thread_state* s = current_compiler_thread_state();
  return s ? s->fe.language.glsl_version_bit : 0;
}

// The dump must be a single block from the malloc family, with nothing inside it that needs its
// own release. Null is accepted.
void release_unit_dump(rtl_unit_dump* unit) { free(unit); }

// ---- Wrap-up of global declarations.

void prepare_global_decl(tree d) {
  if (tree_decl_deferred_output(d)) tree_clear_decl_deferred_output(d);
  // A variable still without a size is completed here, before the output pass looks at it.
  if (tree_is_var_decl(d) && !tree_decl_size(d)) lang_hooks.finish_incomplete_decl_hook(d);
}

// Returns true only when the declaration was handed to the output, which is what keeps the loop in
// emit_pending_global_decls going.
bool output_global_var_if_needed(tree d) {
  if (tree_decl_written(d) || tree_decl_external(d)) return false;
  if (!tree_is_var_decl(d) || !tree_decl_static(d)) return false;
  variable_pool_node* node = varpool_node_of(d);
  if (!node || varpool_node_finalized(node) || varpool_node_is_alias(node)) return false;
  bool used = tree_decl_used(d) || tree_decl_asm_name_referenced(d);
  // Before the call graph's global information is ready, a used variable is written at once.
  // Otherwise it may be dropped: a private read-only one under optimisation, for instance, is
  // skipped unless its pool node is marked needed.
  if (cgraph_global_info_ready() || !used) {
    const compiler_thread_state* s = current_compiler_thread_state();
    bool optimise = s && s->fe.options.words.optimize;
    bool droppable = tree_decl_comdat(d) ||
                     (tree_decl_readonly(d) && !tree_decl_public(d) && optimise) ||
                     tree_decl_artificial(d);
    if (!varpool_node_needed(node) && droppable) return false;
  }
  glsl_output_decl(d, 1, 1);
  return true;
}

bool emit_pending_global_decls(tree* decls, int32_t count) {
  if (!decls || count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) prepare_global_decl(decls[i]);
  bool any = false;
  // Writing one variable can make an earlier one in the list needed, so passes repeat until one
  // writes nothing. The loop ends because a declaration that has been output must fail the written
  // or finalized test next time.
  for (bool again = true; again;) {
    again = false;
    for (int32_t i = 0; i < count; ++i) again |= output_global_var_if_needed(decls[i]);
    any |= again;
  }
  return any;
}

void check_global_decl_use(tree d) {
  const compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return;
  const compiler_options_band& o = s->options;
  bool function = tree_is_function_decl(d);
  bool referenced = tree_decl_asm_name_referenced(d);
  // Catches a function that was declared non-public but never got a body. A real reference gives
  // the stronger pedantic diagnostic whatever the warning level; otherwise the unused-function
  // warning must be on.
  if (function && !tree_decl_initial(d) && tree_decl_external(d) && !tree_decl_artificial(d) &&
      !tree_decl_no_warning(d) && !tree_decl_public(d) &&
      (o.unusedWarning[kUnusedFunctions] > 0 || referenced)) {
    if (referenced)
      report_pedwarn_at(s->fe.diagnostics.inputLocation, 0, "%q+F used but never defined", d);
    else
      report_warning(kOptUnusedFunction, "%q+F declared %<static%> but never defined", d);
    // Treating the function as an ordinary external from here on also keeps the second check below
    // from warning about it again.
    tree_set_decl_public(d);
    note_external_reference(d);
  }
  // Read-only variables are exempt: an unused private variable is reported at level 1, the same
  // one declared const is not.
  bool warned =
      (function && o.unusedWarning[kUnusedFunctions] > 0) ||
      (tree_is_var_decl(d) && !tree_decl_readonly(d) && o.unusedWarning[kUnusedVariables] > 0);
  if (warned && !tree_decl_used(d) && !referenced && !tree_decl_external(d) &&
      !tree_decl_public(d) && !tree_decl_volatile(d) && !tree_decl_register(d) &&
      lang_hooks.decl_needs_output_hook(d))
    report_warning(function ? kOptUnusedFunction : kOptUnusedVariable, "%q+D defined but not used",
                   d);
}

void check_all_global_decls(tree* decls, int32_t count) {
  if (!decls) return;
  for (int32_t i = 0; i < count; ++i) check_global_decl_use(decls[i]);
}

// ---- Diagnostics helpers.

void report_deprecated_use(tree node) {
  const compiler_thread_state* s = current_compiler_thread_state();
  if (!node || !s || !s->globals.deprecatedSwitches[1]) return;
  if (tree_is_decl(node)) {
    report_warning(kOptDeprecatedDeclarations, "%qD is deprecated (declared at %s:%d)", node,
                   tree_decl_source_file(node), tree_decl_source_line(node));
    return;
  }
  if (!tree_is_type(node)) return;
  const char* name = nullptr;
  // A type's name is either a bare identifier or a type declaration that carries one; if neither
  // yields a name, the messages below use the wording without it.
  if (tree n = tree_type_name(node)) {
    if (tree_is_identifier(n))
      name = identifier_text(n);
    else if (tree_is_type_decl(n) && tree_decl_name(n))
      name = identifier_text(tree_decl_name(n));
  }
  // The stub declaration is the source of the file and line, so a type without one is reported
  // with no location.
  if (tree stub = tree_type_stub_decl(node)) {
    const char* file = tree_decl_source_file(stub);
    int32_t line = tree_decl_source_line(stub);
    if (name)
      report_warning(kOptDeprecatedDeclarations, "%qs is deprecated (declared at %s:%d)", name,
                     file, line);
    else
      report_warning(kOptDeprecatedDeclarations, "type is deprecated (declared at %s:%d)", file,
                     line);
  } else if (name) {
    report_warning(kOptDeprecatedDeclarations, "%qs is deprecated", name);
  } else {
    report_warning(kOptDeprecatedDeclarations, "type is deprecated");
  }
}

void note_current_function() {
  compiler_thread_state* s = current_compiler_thread_state();
  // set_compile_language turns quiet on, so after it this does nothing unless quiet is cleared
  // again.
  if (!s || s->options.quiet) return;
  if (pretty_printer_state* pp = s->fe.diagnostics.current->printer) pp->newlineNeeded = true;
  s->fe.diagnostics.current->lastFunction = s->fe.trees.currentFunctionDecl;
}

void report_module_memory_use() {
  gc_report_statistics();
  identifier_pool_report_statistics();
  tree_report_statistics();
  vec_report_statistics();
}

namespace {
void finishCurrentUnit(tree) { note_current_function(); }
// Both 0 and the not-given value -1 count as off.
bool warnUnusedParameters() {
  const compiler_thread_state* s = current_compiler_thread_state();
  return s && s->options.unusedWarning[kUnusedParameters] > 0;
}
bool quietCompile() {
  const compiler_thread_state* s = current_compiler_thread_state();
  return !s || s->options.quiet;
}
// What the compile unit's output calls of the code generation.
constexpr cgraph_host_hooks kCompileUnitHost = {
    dump_rtl_symbol,  dump_rtl_variables,       dump_rtl_function, dump_rtl_unit,
    finishCurrentUnit, report_module_memory_use, warnUnusedParameters, quietCompile,
};
}  // namespace

// The table is a constant with static storage: the pointer stays valid for the whole program and
// must not be freed.
const cgraph_host_hooks* compile_unit_host_hooks() { return &kCompileUnitHost; }

bool glsl_tree_printer(pretty_printer_state* printer, pp_text* text, const char* spec, int precision,
                       bool wide, bool setLocus, bool hash) {
  // False tells the formatter that the directive wasn't handled. All refusals come before va_arg,
  // so the argument list is still untouched then.
  if (precision != 0 || wide || hash || !spec || !text || !text->args) return false;
  if (*spec != 'D' && *spec != 'F' && *spec != 'T') return false;
  // Exactly one argument is consumed for every accepted directive, even if it is null or prints
  // nothing, which keeps later directives lined up with their arguments.
  tree t = va_arg(*text->args, tree);
  if (setLocus && text->locus && t) *text->locus = tree_source_location(t);
  if (t && tree_is_decl(t)) {
    const char* name = tree_decl_name(t) ? lang_hooks.printable_name_hook(t, 2) : "<anonymous>";
    if (name) pretty_printer_string(printer, name);
  }
  return true;
}

// ---- Bit functions.

int32_t highest_bit_index(uint64_t x) {
  if (x == 0) return -1;
  int32_t index = 0;
  // Binary search by halves: whenever something remains above the shift, the low part is dropped
  // and the shift added. For 40, shifts 32, 16 and 8 leave nothing; 4 gives x = 2 and index 4; 2
  // leaves nothing; 1 gives index 5.
  for (int shift = 32; shift > 0; shift /= 2) {
    if (x >> shift) {
      x >>= shift;
      index += shift;
    }
  }
  return index;
}

// Subtracting 1 and masking clears the lowest set bit, so only a power of two or 0 leaves nothing.
// 8 gives 3; 12 & 11 is 8, hence -1; 0 passes the test but highest_bit_index returns -1 for it.
int32_t log2_if_power_of_two(uint64_t x) { return (x & (x - 1)) == 0 ? highest_bit_index(x) : -1; }
