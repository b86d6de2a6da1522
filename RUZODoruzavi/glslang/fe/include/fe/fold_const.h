// Constant arithmetic on integer and real constants, conversions of
// constants, their byte images, and the size arithmetic; with the folding
// entries that these call on operands that are not constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fe/tree.h"

tree fit_int_cst_to_type(tree type, uint64_t low, int64_t high, int32_t overflowable,
                         bool overflowed);
tree fold_int_const_binary(tree_code code, tree c1, tree c2, int32_t keep);
tree fold_constant_binary(tree_code code, tree c1, tree c2);
tree fold_negate_const(tree constant, tree type);
tree fold_abs_const(tree constant, tree type);
bool may_negate_without_overflow_p(tree constant);
tree convert_constant_to_type(tree_code code, tree type, tree constant);
tree fold_relational_const(tree_code code, tree type, tree c1, tree c2);
tree make_boolean_constant(int32_t value, tree type);
// The size-type table entries of make_sizetype_constant.
enum sizetype_kind : int {
  kSizetype = 0,
  kSignedSizetype = 1,
  kBitsizetype = 2,
  kSignedBitsizetype = 3,
};
tree make_sizetype_constant(int64_t value, int32_t kind);
size_t encode_constant_bytes(tree constant, uint8_t* buffer, size_t length);
tree decode_constant_bytes(tree type, const uint8_t* buffer, size_t length);

// Size arithmetic.
tree size_binop(tree_code code, tree a, tree b);
tree size_diffop(tree a, tree b);
tree round_up(tree value, int64_t divisor);

// The folding entries (the folder proper): the folded tree or the node
// itself, and the fold-or-build forms.
tree fold(tree t);
tree fold_or_build1(tree_code code, tree type, tree op0);
tree fold_or_build2(tree_code code, tree type, tree op0, tree op1);
tree fold_build3_stat(tree_code code, tree type, tree op0, tree op1, tree op2);
tree fold_convert(tree type, tree expression);
tree fold_unary(tree_code code, tree type, tree op0);
tree fold_binary(tree_code code, tree type, tree op0, tree op1);
tree fold_ternary(tree_code code, tree type, tree op0, tree op1, tree op2);
bool tree_operands_equal_p(tree a, tree b, int32_t flags);
// The rules of the codes that fold_binary reaches after its own: division,
// modulus, minimum, maximum, bit operations, shifts, truth operations and
// comparisons.
tree fold_binary_other(tree_code code, tree type, tree op0, tree op1);
tree fold_comparison(tree_code code, tree type, tree op0, tree op1);
int32_t two_value_comparison_p(tree e, tree* a, tree* b, bool* save);
bool operands_equal_for_comparison_p(tree a, tree b, tree other);
// The comparison support of the next rules: a comparison with a constant
// moved to a simpler bound, a comparison of a minimum or maximum with a
// constant, and the test that e lies in (or, with inside false, outside)
// [low, high].
tree canonicalize_comparison_constant(tree_code code, tree type, tree op0, tree op1);
tree fold_minmax_comparison(tree_code code, tree type, tree op0, tree op1);
tree make_range_test(tree type, tree e, bool inside, tree low, tree high);
// code applied with an operand that is a conditional or a comparison
// (cond) and the other operand (other); condFirst when cond is operand 0.
tree fold_operation_into_conditional(tree_code code, tree type, tree op0, tree op1, tree cond, tree other,
                                     bool condFirst);
// op * c (or the like) rewritten; *strictOverflow set when the rewrite
// relied on signed overflow not happening.
tree rewrite_product_by_constant(tree op, tree c, tree_code code, tree wideType, bool* strictOverflow);
tree invert_truth_value(tree t);
// A left and a right shift of one value combined by code as a rotate.
tree fold_rotate_from_shifts(tree_code code, tree type, tree x, tree y);
// The re-association that ends the rules of the additive, multiplicative,
// minimum, maximum and bit codes.
tree reassociate_operands(tree_code code, tree type, tree x, tree y);
// The conditional with a comparison cond whose arms mirror it, as a
// minimum, maximum or absolute value.
tree fold_cond_expr_with_comparison(tree type, tree cond, tree arm1, tree arm2);
// (A & c) ==/!= 0 with c the sign bit of A, as a sign test.
tree sign_test_for_single_bit(tree_code code, tree x, tree y, tree type);
// ineq (a1 < Y or Y > a1) with a1 = A + 1 under the bound A < X: A >= Y.
tree fold_inequality_using_bound(tree ineq, tree bound);
// Range bounds: a missing bound stands for an infinite one (upper or lower).
tree range_binop(tree_code code, tree type, tree a, bool aUpper, tree b, bool bUpper);
// arg rebuilt with old0 and old1 replaced by new0 and new1.
tree substitute_comparison_operands(tree arg, tree old0, tree new0, tree old1, tree new1);

// Indirect references through known addresses.
tree fold_indirection(tree type, tree pointer);
tree build_folded_indirection(tree pointer);
tree fold_indirection_node(tree node);
tree read_constant_string_element(tree expression);

// Conversions of expressions to types (the targets of glsl_convert).
tree convert_expr_to_pointer(tree type, tree e);
tree convert_expr_to_real(tree type, tree e);
tree convert_expr_to_integer(tree type, tree e);
tree convert_expr_to_vector(tree type, tree e);
tree convert_expr_to_complex(tree type, tree e);

// Folding questions and builders.
bool operands_reorderable_p(tree a, tree b);
bool negation_is_cheap_p(tree e);
bool real_zero_addition_foldable_p(tree type, tree addend, bool negate);
tree wrap_non_lvalue(tree e);
tree wrap_non_lvalue_if_pedantic(tree e);
tree result_keeping_operand(tree type, tree result, tree omitted);
tree keep_side_effects_only(tree e);
tree strip_sign_operations(tree e);
tree strip_float_widening(tree e);
// The address of the object an addr_expr's reference lies in, with the
// reference's bit position and variable offset (null when none).
tree split_address_core(tree address, int64_t* bitPosition, tree* offset);
// The base object of a component reference, its bit position and variable
// offset (null when none).
tree decompose_reference(tree ref, int64_t* bitPosition, tree* offset);
tree build_address_of_with_type(tree e, tree pointerType, bool inFold);
tree fold_address_of(tree e);
tree fold_address_of_no_mark(tree e);
uint64_t pointer_modulus_and_residue(tree e, uint64_t* residue);
void raise_fold_overflow_warning(const char* message, int level);
void defer_fold_overflow_warnings();
void fold_undefer_overflow_warnings(bool issue, tree statement, int level);
void undefer_fold_overflow_warnings_silently();
tree expr_for_sign_bit_constant(tree e, tree c);
bool tree_expr_known_nonnegative(tree e, bool* relied);
bool tree_expr_known_nonnegative_warn(tree e);
bool tree_expr_known_nonzero(tree e, bool* relied);
bool tree_expr_known_nonzero_warn(tree e);
bool is_simple_operand(tree e);
tree result_keeping_two_operands(tree type, tree result, tree omitted1, tree omitted2);
tree fold_minmax(tree_code code, tree type, tree op0, tree op1);
// The walk callback that finds a label (stopping at gotos).
tree find_label_callback(tree* slot, int* walkSubtrees, void* data);
bool constant_address_difference(tree e1, tree e2, int64_t* difference);

// Negation of expressions.
tree fold_negated_expression(tree t);
tree negate_expression(tree t);

// What folding reads of the front end and the built-ins.
bool glsl_pedantic_lvalues();
bool glsl_evaluation_order_flag();
tree glsl_fold_builtin_call(tree call, int32_t ignore);
tree glsl_fold_builtin_with_args(tree function, int32_t count, const tree* arguments);

// One-operand folding with the settings of constant initialisers, and
// calls folded through the built-in folder.
tree fold_or_build1_initializer(tree_code code, tree type, tree op0);
tree fold_call_array(tree type, tree function, int32_t count, const tree* arguments);
tree fold_call_array_initializer(tree type, tree function, int32_t count, const tree* arguments);
tree fold_truth_negation(tree e);

// The comparison-code algebra: the bit-set code (bit 0 less, 1 equal,
// 2 greater, 3 unordered), the negated comparison (error_mark: none), the
// comparison with its operands exchanged; operands are never reordered.
int32_t comparison_to_compcode(tree_code code);
tree_code invert_tree_comparison(tree_code code, bool honourNans);
tree_code swap_tree_comparison(tree_code code);
bool should_swap_operands_p(tree a, tree b, bool reorder);

bool size_binop_types_match_p(tree_code code, tree type1, tree type2);
bool is_multiple_of(tree type, tree top, tree bottom);
