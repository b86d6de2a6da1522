// The GLSL front end's components that are not built yet: built-in
// functions are bound in the external scope, redeclarations are never
// merged; the translation unit
// reads every token to the end of the input through the lexer interface,
// registered pragmas going to their handlers; the reader's arithmetic has
// the target's precisions.
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_lex.h"
#include "fe/glsl_pragma.h"
#include "fe/tree.h"
#include "fe/preprocessor.h"
#include "fe/thread_record.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

int32_t glsl_parse_translation_unit() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st || !st->frontEnd.reader) return 0;
  compiler_language_words& l = st->language;
  l.glsl_language_flags =
      (l.glsl_language_flags & 0xFFFF0000u) | ((l.glsl_mode_bits & kModeEs) ? 0x2000u : 0x2u);
  tree value = nullptr;
  for (int32_t kind; (kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokEof;) {
    if (kind != kTokPragma) continue;
    // A registered pragma goes to its handler; the rest of its line is skipped.
    c_invoke_pragma_handler(static_cast<uint32_t>(tree_as<tree_int_cst>(value)->low));
    while ((kind = c_lex_with_flags(&value, nullptr, nullptr, 0)) != kTokPragmaEol && kind != kTokEof) {
    }
  }
  return 0;
}
glsl_basic_precisions glsl_basic_type_precisions() { return {64, 8, 32, 32, false}; }
tree tree_type_main_variant(tree type) {
  return type && tree_is_type(type) && tree_as<tree_type>(type)->main_variant
             ? tree_as<tree_type>(type)->main_variant
             : type;
}
bool tree_is_array_type(tree t) { return t && tree_code_of(t) == tree_code::array_type; }
bool glsl_type_variable_size(tree) { return false; }
bool glsl_decl_inline_mark(tree) { return false; }

bool glsl_decl_dump_info(tree, glsl_decl_dump_fields* out) {
  if (out) *out = glsl_decl_dump_fields{};
  return false;
}

// The functions the language hooks hold, in their least forms.
int32_t c_gimplify_expr(tree*) { return -1; }
// Built-in functions are bound in the external scope.
tree c_builtin_function(tree decl) {
  compiler_proper_state* st = current_compiler_proper_state();
  if (st && st->decls.externalScope) bind(tree_as<tree_decl_minimal>(decl)->name, decl, st->decls.externalScope, false, false);
  return decl;
}
tree c_builtin_function_ext_scope(tree decl) { return c_builtin_function(decl); }
// Redeclarations are never merged yet: the new declaration is bound anew.
bool merge_decls(tree, tree) { return false; }
// A type name's type, until declarators are resolved: the type its
// specifiers give, the abstract declarator ignored.
#include "fe/glsl_declarator.h"
tree glsl_grok_typename(glsl_type_name* typeName) {
  if (!typeName || !typeName->specs || !typeName->specs->type) return error_mark_node();
  return typeName->specs->type;
}
