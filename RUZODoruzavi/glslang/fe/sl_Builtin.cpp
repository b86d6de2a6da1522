// The built-in folder's entries: no GLSL built-in call is folded at tree
// level (all work on built-in calls happens at RTL expansion), and no
// target built-in has a folder of its own. The table of built-in
// declarations by code starts every compile empty.
#include "fe/builtins.h"
#include "fe/fold_const.h"
#include "fe/tree.h"

tree glsl_fold_builtin_call(tree, int32_t) { return nullptr; }

// Null: the caller builds the call expression from the same arguments.
tree glsl_fold_builtin_with_args(tree, int32_t, const tree*) { return nullptr; }

void glsl_clear_builtin_decls() {
  if (compiler_builtin_band* b = glsl_builtin_band())
    for (tree& slot : b->builtin_decl_table) slot = nullptr;
}
