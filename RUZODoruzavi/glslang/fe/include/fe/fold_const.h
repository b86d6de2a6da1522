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
bool size_binop_types_match_p(tree_code code, tree type1, tree type2);
bool is_multiple_of(tree type, tree top, tree bottom);
