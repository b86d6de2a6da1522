// The compiler's infrastructure, until it is built: the constant tables,
// the call graph and the variable pool answer as empty; the folder knows
// nothing simpler than the constant arithmetic, so its entries fold
// operations on constants and otherwise build the plain node.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/infrastructure.h"
#include "fe/preprocessor.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "interface/compile_driver.h"
#include "interface/thread_state.h"

void init_constant_tables() {}
void reset_varasm_flag() {}
void cgraph_module_reset() {}
void varpool_module_reset() {}
void stmt_list_cache_reset() {}
void release_constant_tables() {}
bool cgraph_global_info_ready() { return false; }
varpool_node* varpool_node_of(tree) { return nullptr; }
bool varpool_node_finalized(varpool_node*) { return false; }
bool varpool_node_is_alias(varpool_node*) { return false; }
bool varpool_node_needed(varpool_node*) { return false; }
void record_external_decl(tree) {}
cgraph_node* cgraph_first_function() { return nullptr; }
cgraph_node* cgraph_next_function(cgraph_node*) { return nullptr; }
tree cgraph_node_decl(cgraph_node*) { return nullptr; }
rtl_function_dump* cgraph_node_dump(cgraph_node*) { return nullptr; }
void cgraph_node_set_dump(cgraph_node*, rtl_function_dump*) {}

// Structural equality of expressions, until the folder: the same tree only.
#include "fe/rtl_services.h"
bool tree_operands_equal_p(tree a, tree b, int32_t) { return a == b; }

// The folder's entries: constants fold by the constant arithmetic, any other
// operation is built as it is.
namespace {
bool isConstant(tree t) {
  return t && (tree_code_of(t) == tree_code::integer_cst || tree_code_of(t) == tree_code::real_cst);
}
bool isIntegral(tree t) {
  if (!t) return false;
  const tree_code c = tree_code_of(t);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
}  // namespace

tree fold(tree t) { return t; }

tree fold_convert(tree type, tree expression) {
  if (!expression || !type || tree_type_of(expression) == type) return expression;
  if (isConstant(expression))
    if (tree c = convert_constant_to_type(tree_code::nop_expr, type, expression)) return c;
  return build1_stat(tree_code::nop_expr, type, expression);
}

tree fold_or_build1(tree_code code, tree type, tree op0) {
  if (isConstant(op0)) {
    if (code == tree_code::nop_expr || code == tree_code::convert_expr || code == tree_code::fix_trunc_expr ||
        code == tree_code::float_expr)
      if (tree c = convert_constant_to_type(code, type, op0)) return c;
    if (code == tree_code::negate_expr) return fold_negate_const(op0, type);
  }
  return build1_stat(code, type, op0);
}

tree fold_or_build2(tree_code code, tree type, tree op0, tree op1) {
  if (isConstant(op0) && isConstant(op1)) {
    if (tree_code_class_of(code) == tree_code_class::comparison) {
      if (tree c = fold_relational_const(code, type, op0, op1)) return c;
    } else if (tree c = fold_constant_binary(code, op0, op1)) {
      return tree_type_of(c) == type ? c : fold_convert(type, c);
    }
  }
  return build2_stat(code, type, op0, op1);
}

tree fold_build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2) {
  return build3_stat(code, type, op0, op1, op2);
}

// Both types integer or pointer types; shifts and rotates then match, any
// other code needs the same signedness, precision and mode.
bool size_binop_types_match_p(tree_code code, tree a, tree b) {
  auto ok = [](tree t) {
    return t && (tree_code_of(t) == tree_code::integer_type || tree_code_of(t) == tree_code::pointer_type);
  };
  if (!ok(a) || !ok(b)) return false;
  switch (code) {
    case tree_code::lshift_expr:
    case tree_code::rshift_expr:
    case tree_code::lrotate_expr:
    case tree_code::rrotate_expr: return true;
    default: break;
  }
  const auto* x = tree_as<tree_type>(a);
  const auto* y = tree_as<tree_type>(b);
  return tcommon(a)->unsigned_flag == tcommon(b)->unsigned_flag && x->precision == y->precision &&
         type_mode(a) == type_mode(b);
}

// A multiple only when both are constants that divide.
bool is_multiple_of(tree, tree top, tree bottom) {
  if (!top || !bottom || tree_code_of(top) != tree_code::integer_cst ||
      tree_code_of(bottom) != tree_code::integer_cst || !isIntegral(tree_type_of(top)))
    return false;
  tree r = fold_int_const_binary(tree_code::trunc_mod_expr, top, bottom, 0);
  return r && tree_is_integer_zero(r);
}
