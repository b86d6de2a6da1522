// Recognition and folding of built-in calls. A call is recognised as its
// built-in code only when every parameter is a scalar or a pointer; no
// GLSL built-in call is folded at tree level (all work on built-in calls
// happens at RTL expansion), and target built-ins ask the target's folder.
// The table of built-in declarations by code starts every compile empty.
#include "fe/builtins.h"
#include "fe/fold_const.h"
#include "fe/target_hooks.h"
#include "fe/tree.h"

namespace {

// The kind classes a parameter and its argument must share.
enum class ArgKind { real, pointer, integral, other };

ArgKind kindOf(tree type) {
  if (!type) return ArgKind::other;
  switch (tree_code_of(type)) {
    case tree_code::real_type:
      return ArgKind::real;
    case tree_code::pointer_type:
      return ArgKind::pointer;
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
      return ArgKind::integral;
    default:
      return ArgKind::other;
  }
}

tree calleeDecl(tree call) {
  tree decl = call ? get_callee_fndecl(call) : nullptr;
  return decl && tree_code_of(decl) == tree_code::function_decl ? decl : nullptr;
}

uint32_t builtinClass(tree decl) { return tree_as<tree_function_decl>(decl)->builtin_class; }

}  // namespace

int32_t glsl_builtin_call_code(tree call) {
  if (!call || tree_code_of(call) != tree_code::call_expr) return kGlslNoBuiltin;
  tree callee = tree_operand(call, 1);
  if (!callee || tree_code_of(callee) != tree_code::addr_expr) return kGlslNoBuiltin;
  tree decl = calleeDecl(call);
  if (!decl || !(builtinClass(decl) & 1)) return kGlslNoBuiltin;
  const int32_t code = tree_as<tree_function_decl>(decl)->builtin_code;
  tree fntype = tcommon(decl)->type;
  tree parm = fntype ? tree_as<tree_type>(fntype)->values : nullptr;
  const int32_t n = tree_operand_length(call) - 3;
  int32_t i = 0;
  for (; parm; parm = tcommon(parm)->chain, ++i) {
    tree ptype = tree_as<tree_list>(parm)->value;
    if (ptype && tree_code_of(ptype) == tree_code::void_type) return i < n ? kGlslNoBuiltin : code;
    if (i >= n) return kGlslNoBuiltin;
    tree arg = tree_operand(call, 3 + i);
    const ArgKind want = kindOf(ptype);
    if (want == ArgKind::other || !arg || kindOf(tcommon(arg)->type) != want) return kGlslNoBuiltin;
  }
  // An unprototyped or variadic declaration: no closing void.
  return code;
}

tree glsl_fold_builtin_call(tree call, int32_t ignore) {
  tree decl = calleeDecl(call);
  if (!decl || builtinClass(decl) == 0 || tcommon(call)->public_flag) return nullptr;
  if (builtinClass(decl) != 2) return nullptr;
  return target_hook_record.builtin_fold_hook(decl, call_expr_args_list(call), ignore != 0);
}

// Null: the caller builds the call expression from the same arguments.
tree glsl_fold_builtin_with_args(tree function, int32_t count, const tree* arguments) {
  if (!function || tree_code_of(function) != tree_code::addr_expr) return nullptr;
  tree decl = tree_operand(function, 0);
  if (!decl || tree_code_of(decl) != tree_code::function_decl || builtinClass(decl) != 2) return nullptr;
  tree list = nullptr;
  for (int32_t i = count - 1; i >= 0; --i) list = make_tree_list_with_chain(nullptr, arguments[i], list);
  return target_hook_record.builtin_fold_hook(decl, list, false);
}

void glsl_clear_builtin_decls() {
  if (compiler_builtin_band* b = glsl_builtin_band())
    for (tree& slot : b->builtin_decl_table) slot = nullptr;
}
