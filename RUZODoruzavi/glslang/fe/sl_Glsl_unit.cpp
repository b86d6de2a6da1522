// The end of the translation unit: each finished declaration handed to the
// middle end, the wrap-up of the file scope's and the external block's
// globals, arrays never sized completed with one element, and the
// compilation of the whole unit when the compile counted no error.
#include <cstring>

#include "fe/front_end.h"
#include "fe/cgraph.h"
#include "fe/expand.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/rtl_expansion.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"

namespace {

// Passes finished declarations on for output and closes the translation unit. During parsing,
// glsl_output_decl handles one declaration at a time and may hold back an uninitialised variable
// until the end. c_write_global_declarations then pops the outermost scope, checks recursion and,
// if no error was counted, wraps up every list of globals before the unit is compiled. Errors are
// taken from both the diagnostics and the preprocessor's own count.
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
bool isExternal(tree d) { return (dc(d)->flags2 & kDeclExternal) != 0; }

bool errorsCounted(compiler_proper_state* st) {
  const diagnostic_state* c = st->diagnostics.current;
  // Unsupported-feature reports stop the output just as errors do; warnings do not.
  if (c && (c->counts[kDiagnosticError] || c->counts[kDiagnosticSorry])) return true;
  return st->frontEnd.reader && glslpp_error_count(st->frontEnd.reader) != 0;
}

// The wrap-up of one list of declarations, in list order: preparation,
// output passes until none outputs anything, then the use checks.
void wrapUp(compiler_proper_state* st, tree vars) {
  const compiler_front_end_hooks_band& host = st->frontEnd;
  for (tree d = vars; d; d = tcommon(d)->chain) {
    // Picks a function that is used and not public, yet still external and without a body, so no
    // other unit can supply it. Setting no_warning afterwards marks it as already reported.
    if (tree_code_of(d) == tree_code::function_decl && !dc(d)->initial && isExternal(d) && !tcommon(d)->public_flag &&
        tcommon(d)->used) {
      report_pedwarn_at(tree_as<tree_decl_minimal>(d)->locus, 0, "%q+F used but never defined", d);
      tcommon(d)->no_warning = 1;
    }
    if (host.prepareGlobalDecl) host.prepareGlobalDecl(d);
  }
  if (host.outputGlobalVarIfNeeded) {
    // Outputting one variable can make another needed, so passes repeat until one outputs nothing.
    // The hook must return false for a variable already output, or the loop would not end. The |=
    // still calls it for every declaration after a true result.
    for (bool again = true; again;) {
      again = false;
      for (tree d = vars; d; d = tcommon(d)->chain) again |= host.outputGlobalVarIfNeeded(d);
    }
  }
  if (host.checkGlobalDeclUse)
    for (tree d = vars; d; d = tcommon(d)->chain) host.checkGlobalDeclUse(d);
}

// Anything but a block gives null, which wrapUp treats as an empty list.
tree blockVars(tree block) {
  return block && tree_code_of(block) == tree_code::block ? tree_as<tree_block>(block)->vars : nullptr;
}

}  // namespace

void glsl_output_decl(tree d, int32_t topLevel, int32_t atEnd) {
  if (!d || is_error_mark(d)) return;
  const tree_code code = tree_code_of(d);
  if (tree_code_has_part(code, kDeclPartWithVisibility) && tree_as<tree_decl_with_vis>(d)->assembler_name &&
      (dc(d)->flags2 & kDeclRegister))
    make_decl_rtl(d);
  // The part test guards the flag read, since not every tree code has the common declaration
  // fields.
  const bool external = tree_code_has_part(code, kDeclPartCommon) && isExternal(d);
  // A variable flagged for deferral is held back only while it has no initialiser; the call with
  // atEnd set lets it through.
  const bool deferred = code == tree_code::var_decl && (tree_as<tree_var_decl>(d)->var_flags & kVarDeferOutput) &&
                        !dc(d)->initial;
  if (!external && !(deferred && !atEnd)) {
    // Functions go out whole, but only variables with static storage are finalised here.
    if (code == tree_code::function_decl) output_variable_definition(d, topLevel, atEnd, 0);
    else if (tcommon(d)->static_flag) varpool_finalize_variable(d);
  }
  // Runs for deferred variables too, so they are already known to the variable pool before their
  // output.
  if (code == tree_code::var_decl && !external) varpool_node(d);
}

void c_write_global_declarations() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  compiler_glsl_decl_band& d = st->decls;
  if (!d.externalScope) return;
  // Every inner scope must have been popped by now; otherwise pop_scope would return the wrong
  // block.
  if (d.currentScope != d.externalScope) {
    report_internal_failure(__FILE__, __LINE__, "c_write_global_declarations");
    compiler_escape();
    return;
  }
  d.externalBlock = pop_scope();
  // Clearing the scope makes a second call return at the test above.
  d.externalScope = nullptr;
  // Comes before the error test so that an error reported by this check also stops the output.
  glsl_check_recursion();
  if (!errorsCounted(st)) {
    for (tree u = d.translationUnits; u; u = tcommon(u)->chain) wrapUp(st, blockVars(dc(u)->initial));
    wrapUp(st, blockVars(d.externalBlock));
    cgraph_compile_unit();
  }
  d.externalBlock = nullptr;
}

void glsl_complete_array_decl(tree d) {
  if (!d || tree_code_of(d) != tree_code::var_decl || isExternal(d)) return;
  tree type = tcommon(d)->type;
  // A type with values set already has its bounds and is left alone.
  if (!type || is_error_mark(type) || tree_code_of(type) != tree_code::array_type || tree_as<tree_type>(type)->values)
    return;
  report_warning_at(tree_as<tree_decl_minimal>(d)->locus, 0, "array %q+D assumed to have one element", d);
  // Passed by address because completion may replace the type node, so the result is stored back
  // into the declaration.
  glsl_complete_array_type(&type, nullptr, true);
  tcommon(d)->type = type;
  // The old sizes are cleared so that layout_decl works them out from the completed type.
  dc(d)->size = nullptr;
  dc(d)->size_unit = nullptr;
  layout_decl(d, 0);
}
