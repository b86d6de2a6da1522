// The built-in folder's entries: no GLSL built-in call is folded at tree
// level (all work on built-in calls happens at RTL expansion), and no
// target built-in has a folder of its own.
#include "fe/fold_const.h"
#include "fe/tree.h"

tree glsl_fold_builtin_call(tree, int32_t) { return nullptr; }

// Null: the caller builds the call expression from the same arguments.
tree glsl_fold_builtin_with_args(tree, int32_t, const tree*) { return nullptr; }
