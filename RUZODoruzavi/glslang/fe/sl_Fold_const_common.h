// Helpers the constant folder's files share: the stripping of conversions
// that keep a value's representation and sign, and the scope that counts a
// recursive folding routine against the tree depth guard.
#pragma once

#include "fe/stor_layout.h"
#include "fe/tree.h"

// Strips nop, non-lvalue and plain conversions whose operand has the same
// mode, signedness and pointer-ness as the result.
inline tree fold_strip_sign_nops(tree t) {
  while (t) {
    const tree_code c = tree_code_of(t);
    if (c != tree_code::nop_expr && c != tree_code::non_lvalue_expr && c != tree_code::convert_expr) break;
    tree o = tree_operand(t, 0);
    if (!o || is_error_mark(o)) break;
    tree ot = tcommon(o)->type, tt = tcommon(t)->type;
    if (!ot || !tt) break;
    if (type_mode(ot) != type_mode(tt)) break;
    if (tcommon(ot)->unsigned_flag != tcommon(tt)->unsigned_flag) break;
    if ((tree_code_of(ot) == tree_code::pointer_type) != (tree_code_of(tt) == tree_code::pointer_type))
      break;
    t = o;
  }
  return t;
}

// Enters the depth guard for as long as it lives; leaves it only when the
// entry was granted.
struct FoldRecursionScope {
  bool entered;
  FoldRecursionScope() : entered(tree_recursion_enter()) {}
  ~FoldRecursionScope() {
    if (entered) tree_recursion_leave();
  }
  FoldRecursionScope(const FoldRecursionScope&) = delete;
  FoldRecursionScope& operator=(const FoldRecursionScope&) = delete;
};
