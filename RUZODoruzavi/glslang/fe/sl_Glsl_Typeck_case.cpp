// Case labels of a switch: the value checks, the bounds of the condition's
// type, duplicates and overlaps against the switch's ordered case tree,
// and the end-of-switch and sequence-point passes, which only run under
// warning settings that are off in this compiler.
#include "fe/containers.h"
#include "fe/fold_const.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

// Null comes in for an absent bound, as a default label has neither value and a single value has
// no upper one, so it must count as not a pointer.
bool isPointer(tree v) { return v && typeOf(v) && code(typeOf(v)) == tree_code::pointer_type; }
tree keyTree(splay_tree_key k) { return reinterpret_cast<tree>(k); }
splay_tree_key treeKey(tree t) { return reinterpret_cast<splay_tree_key>(t); }

// The tree stores the label statement itself as the node's value: operand 0 is the low value,
// operand 1 the high value or null, operand 2 the label.
tree caseStatement(splay_tree_node* node) { return reinterpret_cast<tree>(node->value); }
tree caseLabel(tree statement) { return tree_operand(statement, 2); }

// The error exit: the switch body still starts with a label.
tree errorExit(splay_tree_state* cases) {
  // An empty tree means that no label has been recorded yet, so a fresh artificial label is
  // emitted in place of the rejected one. Once a label is stored the root is set and nothing is
  // added.
  if (cases && !cases->root) {
    tree label = make_artificial_label();
    if (label) {
      tree_as<tree_decl_minimal>(label)->locus = here();
      glsl_add_stmt(build1_stat(tree_code::label_expr, global_tree(kTreeGlobalVoidType), label));
    }
  }
  return err();
}

}  // namespace

// A null key stands for the default label and sorts before every value. Two null keys compare
// equal, which is how a second default is found as a duplicate.
int32_t glsl_case_compare(splay_tree_key a, splay_tree_key b) {
  tree x = keyTree(a), y = keyTree(b);
  if (!x) return y ? -1 : 0;
  if (!y) return 1;
  return tree_int_cst_order(x, y);
}

// Null and the error node pass straight through, so a caller tests the result with isErr.
// Conversions that keep the type are stripped first, as a constant wrapped in one would otherwise
// fail the integer_cst test.
tree glsl_check_case_value(tree value) {
  if (!value) return value;
  value = stripTypeNops(value);
  if (is_error_mark(value)) return value;
  if (code(value) != tree_code::integer_cst) {
    report_compile_error("case label does not reduce to an integer constant");
    return err();
  }
  value = perform_integral_promotions(value);
  glsl_warn_constant_overflow(value);
  return value;
}

tree glsl_add_case_label(splay_tree_state* cases, tree cond, tree origType, tree low, tree high) {
  tree label = make_artificial_label();
  if (label) tree_as<tree_decl_minimal>(label)->locus = here();
  if (!cases || isErr(cond) || !label) return errorExit(cases);
  if (isPointer(low) || isPointer(high)) {
    report_compile_error("pointers are not permitted as case values");
    return errorExit(cases);
  }
  if (high) report_pedwarn_at(here(), kOptPedantic, "range expressions in switch statements are non-standard");
  // Both values are converted to this one type before they become keys, because the tree's order
  // compares constants with each other.
  tree type = typeOf(cond);
  if (low) {
    low = glsl_check_case_value(low);
    if (!isErr(low)) low = glsl_convert_with_overflow_warnings(type, low);
    if (isErr(low) || code(low) != tree_code::integer_cst) return errorExit(cases);
  }
  if (high) {
    high = glsl_check_case_value(high);
    if (!isErr(high)) high = glsl_convert_with_overflow_warnings(type, high);
    if (isErr(high) || code(high) != tree_code::integer_cst) return errorExit(cases);
  }
  if (low && high) {
    // A range such as 3 ... 3 becomes the single value 3. Clearing high also selects the plain
    // duplicate message further down.
    if (tree_int_cst_same_p(low, high) || glsl_case_compare(treeKey(low), treeKey(high)) == 0)
      high = nullptr;
    else if (!tree_int_cst_less_p(low, high))
      report_warning(0, "empty range specified");
  }
  // The values against the bounds of the condition's type before its
  // promotion.
  if (low && origType && !is_error_mark(origType) && tree_is_type(origType)) {
    // These bounds belong to the type before promotion and are converted so they can be compared
    // with the labels. With bounds 0 and 255, the label 300 is dropped with a warning, and the
    // range 250 ... 300 is stored as 250 ... 255.
    tree minValue = tree_as<tree_type>(origType)->min_value, maxValue = tree_as<tree_type>(origType)->max_value;
    if (minValue && code(minValue) == tree_code::integer_cst) minValue = fold_convert(type, minValue);
    if (maxValue && code(maxValue) == tree_code::integer_cst) maxValue = fold_convert(type, maxValue);
    const bool haveMin = minValue && code(minValue) == tree_code::integer_cst;
    const bool haveMax = maxValue && code(maxValue) == tree_code::integer_cst;
    tree top = high ? high : low;
    if (haveMin && tree_int_cst_less_p(low, minValue) && tree_int_cst_less_p(top, minValue)) {
      report_warning(0, "case label value is less than minimum value for type");
      // Null, unlike the error node, tells the caller that the label was dropped with a warning.
      // No statement is added and the tree stays unchanged.
      return nullptr;
    }
    if (haveMax && tree_int_cst_less_p(maxValue, low) && tree_int_cst_less_p(maxValue, top)) {
      report_warning(0, "case label value exceeds maximum value for type");
      return nullptr;
    }
    if (high && haveMin && tree_int_cst_less_p(low, minValue)) {
      report_warning(0, "lower value in case label range less than minimum value for type");
      low = minValue;
    }
    if (high && haveMax && tree_int_cst_less_p(maxValue, high)) {
      report_warning(0, "upper value in case label range exceeds maximum value for type");
      high = maxValue;
    }
  }
  // An equal key, or a neighbour whose range reaches this label.
  splay_tree_node* node = splay_tree_find(cases, treeKey(low));
  // No node has this exact key, but a range is filed under its low value alone, so the neighbours
  // must be checked too. Stored ranges do not overlap, which makes the nearest node on each side
  // enough.
  if (!node && low) {
    splay_tree_node* before = splay_tree_find_before(cases, treeKey(low));
    tree beforeHigh = before ? tree_operand(caseStatement(before), 1) : nullptr;
    // With 1 ... 5 stored and 3 arriving, the node before is 1 and its high value 5 is not less
    // than 3, so they overlap. The key test skips a default label, whose key is null.
    if (before && keyTree(before->key) && beforeHigh && !tree_int_cst_less_p(beforeHigh, low)) {
      node = before;
    } else if (high) {
      splay_tree_node* after = splay_tree_find_after(cases, treeKey(low));
      // With 3 stored and 1 ... 5 arriving, the node after 1 is 3, and 5 is not less than 3, so
      // the new range covers it.
      if (after && keyTree(after->key) && !tree_int_cst_less_p(high, keyTree(after->key))) node = after;
    }
  }
  if (node) {
    tree previous = caseLabel(caseStatement(node));
    if (high) {
      report_compile_error("duplicate (or overlapping) case value");
      report_compile_error("%Jthis is the first entry overlapping that value", previous);
    } else if (low) {
      report_compile_error("duplicate case value");
      report_compile_error("%Jpreviously used here", previous);
    } else {
      report_compile_error("multiple default labels in one switch");
      report_compile_error("%Jthis is the first default label", previous);
    }
    return errorExit(cases);
  }
  // With low and high both null this is the default label.
  tree statement = build3_stat(tree_code::case_label_expr, global_tree(kTreeGlobalVoidType), low, high, label);
  if (isErr(statement)) return errorExit(cases);
  glsl_add_stmt(statement);
  // The label enters the tree after its statement is built and added, so no error exit above
  // leaves a key behind.
  splay_tree_put(cases, treeKey(low), reinterpret_cast<splay_tree_value>(statement));
  return statement;
}

// The switch, switch-default and switch-enum warning settings are off, so
// a finished switch draws no warning.
void glsl_switch_warnings(splay_tree_state*, uint32_t, tree, tree) {}

// The sequence-point warning setting is off: the expression is not walked.
void glsl_check_sequence_points(tree) {}
