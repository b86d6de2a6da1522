// The front end's type services: type compatibility and composite types,
// the result type of arithmetic, qualified types, the conversion of values
// between types with the ES rule, the conversion for assignment-like
// contexts, and the common expression and declaration services built on
// them (truth values, overflow warnings, narrowing, operand errors, zero
// divisors, array completion, declaration qualifiers, the parser's error
// composer, the binary-operation warnings and the end-of-compile reset).
#pragma once

#include <cstdint>

#include "fe/fold_const.h"  // the conversions of expressions to types
#include "fe/tree.h"

// One pair of struct or block types under comparison, with its verdict so
// far (a recursive comparison of the same pair answers it).
struct glsl_tagged_pair {
  glsl_tagged_pair* next;
  tree a, b;
  int32_t verdict;
};

// The type checker's per-thread words.
struct compiler_glsl_typeck_band {
  // Raised around the conversions the compiler itself makes: while above 0
  // an ES compile converts between kinds of type.
  int32_t permissionDepth;
  // Nonzero while an operand is not evaluated: value warnings are skipped.
  int32_t skipEvaluation;
  uint8_t pedantic;         // off
  uint8_t pedanticLvalues;  // set when the declarations are initialised
  uint8_t evaluationOrder;  // off
  // The default visibility (2 bits) and the depth of the visibility pragma
  // stack.
  uint8_t defaultVisibility;
  uint32_t visibilityStackDepth;
  glsl_tagged_pair* taggedPairs;  // on the collected heap, during a compare
};
// The calling thread's band, or null without a compiler record.
compiler_glsl_typeck_band* glsl_typeck_band();

// ---- Type compatibility and composite types.
int32_t glsl_type_compare(tree a, tree b);  // 0, 1, or 2 (pedantic difference)
int32_t glsl_type_compare_internal(tree a, tree b);
int32_t compare_pointer_targets(tree a, tree b);
int32_t compare_parameter_lists(tree a, tree b);
bool same_translation_unit_p(tree a, tree b);
bool is_variable_size_array(tree type);
tree c_common_type(tree a, tree b);
tree common_arithmetic_type(tree a, tree b);
tree common_pointer_type(tree a, tree b);
tree build_qualified_glsl_type(tree type, int32_t quals);
tree qualify_like(tree a, tree b);

// ---- Conversions. Contexts of convert_for_assignment.
enum glsl_assignment_context : int32_t {
  kConvArgument = 0,
  kConvAssignment = 1,
  kConvInitialization = 2,
  kConvReturn = 3,
};
tree glsl_convert(tree type, tree expression);
tree default_conversion(tree expression);
tree perform_integral_promotions(tree expression);
tree convert_for_assignment(tree type, tree value, int32_t context, tree fundecl, tree function,
                            int32_t argument);
tree c_objc_common_truthvalue_conversion(uint32_t location, tree expression);
tree function_to_pointer_conversion(tree expression);
tree decay_function_value(tree expression);
tree array_to_pointer_conversion(tree expression);
tree require_complete_value(tree expression);
tree fold_readonly_decl_value(tree decl);
tree maybe_fold_readonly_decl_value(tree decl);
bool is_null_pointer_constant(tree expression);
tree glsl_promoted_type(tree type);

// ---- The operators' builders the services call (the type checker's).
tree build_unary_op(tree_code code, tree operand, int32_t flag);
tree build_binary_op(uint32_t location, tree_code code, tree op0, tree op1, int32_t convert);


// ---- Common services.
tree c_common_truthvalue_conversion(uint32_t location, tree expression);
tree glsl_convert_with_overflow_warnings(tree type, tree expression);
void glsl_warn_overflow(tree value);
void glsl_warn_constant_overflow(tree value);
tree glsl_narrow_binary_op_type(tree resultType, tree op0, tree op1, bool bitwise);
tree glsl_narrow_comparison(tree* op0, tree* op1, tree* resultType, tree_code* code);
tree glsl_pointer_int_sum(uint32_t location, tree_code code, tree pointer, tree integer);
tree boolean_increment(tree_code code, tree lvalue);
void binary_op_error(uint32_t location, tree_code code, tree type0, tree type1);
bool glsl_is_zero_divisor(tree expression);
// The non-lvalue uses of lvalue_error.
enum glsl_lvalue_use : int32_t {
  kLvAssign = 0,
  kLvIncrement = 1,
  kLvDecrement = 2,
  kLvAddress = 3,
  kLvAsm = 4,
};
void lvalue_error(int32_t use);
bool glsl_decl_has_nonnull_address(tree expression);
int32_t glsl_complete_array_type(tree* type, tree initial, bool byDefault);
tree glsl_fold_offsetof(tree expression, tree stop);
void glsl_apply_type_quals_to_decl(int32_t quals, tree decl);
void glsl_check_main_parameters(tree decl);
tree glsl_build_bind_expr(tree block, tree body);
tree glsl_label_address_expr(tree label, uint32_t location);

// ---- Parser messages and front-end warnings.
void glsl_parse_error_message(const char* message, int32_t tokenKind, tree value);
void glsl_warn_div_by_zero(uint32_t location, tree divisor);
void glsl_check_logical_operator(tree_code code, tree left, tree right);
void glsl_warn_char_subscript(tree index);
int32_t glsl_to_target_charset(int32_t character);

// ---- The GLSL qualifier fields of a declaration (its second qualifier
// word): interpolation (0 smooth, 1 flat, 2 noperspective), row-major,
// the fragment-coordinate layout flags, the location and index with their
// given flags, the block layout flags, the precision (0 none, 1 lowp,
// 2 mediump, 3 highp) and the parameter directions.
struct glsl_decl_field {
  uint8_t shift, width;
};
inline constexpr glsl_decl_field kDeclInterpolation{0, 2}, kDeclRowMajor{2, 1}, kDeclOriginUpperLeft{3, 1},
    kDeclPixelCenterInteger{4, 1}, kDeclLocationGiven{5, 1}, kDeclLocation{6, 16}, kDeclIndexGiven{22, 1},
    kDeclIndex{23, 1}, kDeclBlockLayoutFlags{24, 3}, kDeclPrecision{29, 2},
    // The parameter-direction byte (the fifth byte of the word) that the
    // gimplifier reads: bit 0 out, bit 1 inout.
    kDeclOut{32, 1}, kDeclInout{33, 1};
inline uint32_t glsl_decl_field_value(tree decl, glsl_decl_field f) {
  return uint32_t(tcommon(decl)->glsl_qualifiers[1] >> f.shift) & ((1u << f.width) - 1);
}
inline void glsl_set_decl_field(tree decl, glsl_decl_field f, uint32_t value) {
  const uint64_t mask = uint64_t((1u << f.width) - 1) << f.shift;
  uint64_t& w = tcommon(decl)->glsl_qualifiers[1];
  w = (w & ~mask) | ((uint64_t(value) << f.shift) & mask);
}
