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
#include "fe/rtl_services.h"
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

// The folder's entries not yet built: the rules of the other codes answer
// nothing (which is always correct).
tree fold_ternary(tree_code, tree, tree, tree, tree) { return nullptr; }
tree fold_build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2) {
  return build3_stat(code, type, op0, op1, op2);
}
tree fold_binary_other(tree_code, tree, tree, tree) { return nullptr; }
tree canonicalize_comparison_constant(tree_code, tree, tree, tree) { return nullptr; }
tree fold_minmax_comparison(tree_code, tree, tree, tree) { return nullptr; }
tree make_range_test(tree, tree, bool, tree, tree) { return nullptr; }
tree fold_rotate_from_shifts(tree_code, tree, tree, tree) { return nullptr; }
tree fold_operation_into_conditional(tree_code, tree, tree, tree, tree, tree, bool) { return nullptr; }
tree rewrite_product_by_constant(tree, tree, tree_code, tree, bool*) { return nullptr; }
tree strip_float_widening(tree e) { return e; }
// The reference decomposition of the expander, until it lands: the
// reference is its own base at position 0.
tree decompose_reference(tree ref, int64_t* bitPosition, tree* offset) {
  *bitPosition = 0;
  *offset = nullptr;
  return ref;
}


// The conversions of expressions to types, until they land: the plain
// conversion nodes by the kinds of the two types (GLSL booleans as an AND
// with 1 or a vector inequality with 0), with the errors and the values
// the compile goes on with.
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/machine_mode.h"
namespace {
bool dfTarget(tree type) {
  const int32_t mode = tree_as<tree_type>(type)->mode;
  return mode == DFmode || (mode_is_valid(mode) && GET_MODE_INNER(machine_mode(mode)) == DFmode);
}
tree integerZero() { return global_tree(kTreeGlobalIntegerZero); }
}  // namespace
tree convert_expr_to_pointer(tree type, tree e) {
  for (int round = 0; round < 2; ++round) {
    tree s = tcommon(e)->type;
    if (s == type) return e;
    if (tree_code_of(e) == tree_code::integer_cst && tree_is_integer_zero(e))
      return fit_int_cst_to_type(type, 0, 0, 0, tcommon(e)->overflow);
    const tree_code c = tree_code_of(s);
    if (c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type) {
      if (tree_as<tree_type>(s)->precision != 32) e = fold_or_build1(tree_code::nop_expr, glsl_type_for_size(32, 0), e);
      return fold_or_build1(tree_code::convert_expr, type, e);
    }
    if (c == tree_code::pointer_type) return fold_or_build1(tree_code::nop_expr, type, e);
    report_compile_error("cannot convert to a pointer type");
    e = integerZero();
  }
  return error_mark_node();
}
tree convert_expr_to_real(tree type, tree e) {
  const bool d = dfTarget(type);
  const tree_code toReal = d ? tree_code::double_expr : tree_code::float_expr;
  for (int round = 0; round < 2; ++round) {
    tree s = tcommon(e)->type;
    switch (tree_code_of(s)) {
      case tree_code::boolean_type:
        if (tree_code_of(e) == tree_code::integer_cst && !tree_is_integer_zero(e))
          return build1_stat(toReal, type, build_int_cst_type(integer_type_node(), 1));
        return build1_stat(toReal, type, e);
      case tree_code::real_type:
        if (d) return build1_stat(tree_code::double_expr, type, e);
        if (tree_as<tree_type>(s)->mode == DFmode) return build1_stat(tree_code::float_expr, type, e);
        return build1_stat(tree_code::nop_expr, type, e);
      case tree_code::enumeral_type:
      case tree_code::integer_type: return build1_stat(toReal, type, e);
      case tree_code::fixed_point_type: return build1_stat(tree_code::fixed_convert_expr, type, e);
      case tree_code::pointer_type:
        report_compile_error("pointer value used where a floating point value was expected");
        break;
      default: report_compile_error("aggregate value used where a float was expected"); break;
    }
    e = integerZero();
  }
  return error_mark_node();
}
tree convert_expr_to_integer(tree type, tree e) {
  if (!tree_as<tree_type>(type)->size) {
    report_compile_error("conversion to incomplete type");
    return error_mark_node();
  }
  tree s = tcommon(e)->type;
  switch (tree_code_of(s)) {
    case tree_code::boolean_type:
      return build2_stat(tree_code::bit_and_expr, type, e, build_int_cst_type(type, 1));
    case tree_code::real_type: return build1_stat(tree_code::fix_trunc_expr, type, e);
    case tree_code::pointer_type:
      if (tree_code_of(e) == tree_code::integer_cst && tree_is_integer_zero(e)) return build_int_cst_type(type, 0);
      return fold_convert(type, fold_or_build1(tree_code::convert_expr, glsl_type_for_size(32, 0), e));
    case tree_code::fixed_point_type: return build1_stat(tree_code::fixed_convert_expr, type, e);
    case tree_code::vector_type:
      if (tree_int_cst_same_p(tree_as<tree_type>(type)->size, tree_as<tree_type>(s)->size))
        return build1_stat(tree_code::view_convert_expr, type, e);
      report_compile_error("can't convert between vector values of different size");
      return error_mark_node();
    case tree_code::offset_type:
    case tree_code::enumeral_type:
    case tree_code::integer_type: {
      if (tree folded = fold_unary(tree_code::nop_expr, type, e)) return folded;
      tree r = build1_stat(tree_code::nop_expr, type, e);
      if (r) tcommon(r)->no_warning = 1;
      return r;
    }
    default:
      report_compile_error("aggregate value used where an integer was expected");
      return glsl_convert(type, integerZero());
  }
}
tree convert_expr_to_vector(tree type, tree e) {
  tree s = tcommon(e)->type;
  if (!tree_int_cst_same_p(tree_as<tree_type>(type)->size, tree_as<tree_type>(s)->size)) {
    report_compile_error("can't convert between vector values of different size");
    return error_mark_node();
  }
  tree element = tcommon(type)->type;
  tree from = tree_code_of(s) == tree_code::vector_type ? tcommon(s)->type : s;
  switch (tree_code_of(element)) {
    case tree_code::integer_type:
      if (tree_code_of(from) == tree_code::boolean_type)
        return build2_stat(tree_code::bit_and_expr, type, e, build_int_cst_type(integer_type_node(), 1));
      if (tree_code_of(from) == tree_code::integer_type) return e;
      return build1_stat(tree_code::fix_trunc_expr, type, e);
    case tree_code::real_type:
      return build1_stat(tree_as<tree_type>(element)->mode == DFmode ? tree_code::double_expr : tree_code::float_expr,
                         type, e);
    case tree_code::boolean_type: return build2_stat(tree_code::ne_vec_expr, type, e, integerZero());
    default: report_compile_error("can't convert value to a vector"); return error_mark_node();
  }
}
