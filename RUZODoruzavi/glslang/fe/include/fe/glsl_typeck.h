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
  // The function declaration a call of an undeclared name refers to, its
  // name set to the called identifier; cleared at the end of a compile.
  tree undeclaredCallDecl;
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
    kDeclIndex{23, 1}, kDeclBlockLayoutFlags{24, 3}, kDeclLayoutBits{27, 2}, kDeclPrecision{29, 2},
    // The declaration is the instance variable of its interface block
    // (its block link is set), not a member of an instance-less block.
    kDeclBlockInstance{31, 1},
    // The parameter-direction byte (the fifth byte of the word) that the
    // gimplifier reads: bit 0 out, bit 1 inout.
    kDeclOut{32, 1}, kDeclInout{33, 1},
    // Marked by `invariant` or `precise` after the declaration.
    kDeclInvariant{34, 1}, kDeclPrecise{35, 1};
inline uint32_t glsl_decl_field_value(tree decl, glsl_decl_field f) {
  return uint32_t(tcommon(decl)->glsl_qualifiers[1] >> f.shift) & ((1u << f.width) - 1);
}
inline void glsl_set_decl_field(tree decl, glsl_decl_field f, uint32_t value) {
  const uint64_t mask = uint64_t((1u << f.width) - 1) << f.shift;
  uint64_t& w = tcommon(decl)->glsl_qualifiers[1];
  w = (w & ~mask) | ((uint64_t(value) << f.shift) & mask);
}

// The interface-block link of a declaration (the third qualifier word):
// the named block type a variable belongs to, as a member of a block
// without an instance name or as its instance variable; null for others.
inline tree glsl_decl_block(tree decl) {
  return reinterpret_cast<tree>(static_cast<uintptr_t>(tcommon(decl)->glsl_qualifiers[2]));
}
inline void glsl_set_decl_block(tree decl, tree block, bool instance) {
  tcommon(decl)->glsl_qualifiers[2] = reinterpret_cast<uintptr_t>(block);
  glsl_set_decl_field(decl, kDeclBlockInstance, block && instance ? 1 : 0);
}

// ---- Initialisers, constructors, calls and statements.
struct glsl_init_record;
struct glsl_switch_record;
// The per-thread words of the initialiser machine and the statement
// builders.
struct compiler_glsl_build_band {
  glsl_init_record* init;  // the innermost initialiser being built, or null
  // Raised while a vector or matrix level is open: a scalar level then
  // leaves its excess check to the pop.
  int32_t vectorCtorDepth;
  glsl_switch_record* switches;  // the innermost open switch, or null
  // Per function: a return with a value, a return without one.
  uint8_t returnsValue, returnsNoValue;
  // Set when a function that does not return is called.
  uint8_t calledNoreturn;
  // The statement parser's words: the increment of the innermost for loop
  // (repeated by continue) and the break and continue label words, which
  // hold the error node outside loops (and switches, for break) and null
  // inside.
  tree loopIncrement;
  tree breakLabel, continueLabel;
  // The jump contexts of statement expressions and of scopes of
  // variably-modified declarations, innermost first.
  struct glsl_label_context* stmtExprContext;
  struct glsl_label_context* vmContext;
  // The unused-value setting: off (nothing turns it on).
  uint8_t warnUnusedValue;
  // The calls of the unit's own functions, newest first, for the recursion
  // check at the end of the unit.
  struct glsl_call_edge* userCalls;
  int32_t userCallCount;
};
compiler_glsl_build_band* glsl_build_band();

// A call of one of the unit's own functions from the body of another.
struct glsl_call_edge {
  tree caller, callee;  // the overload names of the two functions
  uint32_t location;    // the call
  glsl_call_edge* next;
};
// Reports every call that closes a cycle of calls among the unit's
// functions (GLSL forbids recursion); true when there was one.
bool glsl_check_recursion();

// The initialiser machine.
void start_glsl_init(tree decl, tree asmName, int32_t topLevel);
void start_init_level(tree type);
void push_glsl_init_level(int32_t implicit);
void process_init_element(tree value, int32_t implicit, int32_t braced);
tree pop_init_level(int32_t implicit);
void finish_init();
void warn_parenthesized_string_init(tree type, tree init, int32_t code);
tree digest_init(tree type, tree value, int32_t strictString, int32_t requireConstant);
tree store_glsl_init_value(tree decl, tree value);
void output_init_element(tree value, int32_t strictString, tree type, tree field, int32_t pending, int32_t implicit);
// False when the designator cannot apply (an error was reported or the
// initialiser is in error).
bool set_designator(int32_t array);
void set_init_index_designator(tree first, tree last);
void set_init_field_designator(tree name);
void report_init_error(const char* message);
void report_init_pedwarn(uint32_t location, int32_t option, const char* message);
void report_init_warning(int32_t option, const char* message);
// Whether the innermost initialiser wants constant values.
bool glsl_init_requires_constant();

// Calls. The overload of a function declaration the argument types select
// (by the overload names), or null.
tree build_overload_function_name(tree decl, tree args);
// Converts the arguments (a list) for the parameter types into *out (on
// the collected heap); their count, or -1 after an error.
int32_t convert_arguments(tree types, tree args, tree function, tree fundecl, tree** out);
tree build_glsl_function_call(tree function, tree args);

// Statements. Each builder appends its statement to the current list and
// returns it (null when nothing was built).
tree c_finish_if_stmt(uint32_t location, tree condition, tree thenClause, tree elseClause, int32_t nestedIf);
tree build_glsl_loop(uint32_t location, tree condition, tree increment, tree body, tree breakLabel,
                     tree continueLabel, int32_t conditionFirst);
// label is the break or continue label word.
tree glsl_finish_bc_stmt(tree label, int32_t isBreak);
tree build_glsl_return(tree value);
tree start_glsl_switch(tree expression);
// low null: default.
tree add_case_label(tree low, tree high);
void c_finish_case(tree body);
// Deletes the case trees of switches a failed compile left open.
void glsl_release_switches();
tree build_expr_stmt(tree expression);
tree add_expr_stmt(tree expression);
void warn_statement_effects(tree expression);
tree build_goto_label(tree name);
tree build_computed_goto(tree expression);
tree begin_compound_stmt(int32_t scope);
tree end_compound_stmt(tree list, int32_t scope);
tree c_begin_stmt_expr();
tree c_finish_stmt_expr(tree list);

// Case labels of a switch: the case tree's order, the label added with its
// checks (the error node after an error), the end-of-switch warnings.
int32_t glsl_case_compare(uintptr_t a, uintptr_t b);
struct splay_tree_state;
tree glsl_add_case_label(splay_tree_state* cases, tree condition, tree originalType, tree low, tree high);
void glsl_switch_warnings(splay_tree_state* cases, uint32_t location, tree type, tree condition);
// ---- Operators of expressions: binary and unary operations, the
// conditional and comma operators, assignments, lvalues and casts.
tree build_unary_op(uint32_t location, tree_code code, tree operand, int32_t noConversion);
tree parser_binary_op(uint32_t location, tree_code code, tree op0, tree_code sourceCode0, tree op1,
                      tree_code sourceCode1);
tree parser_unary_op(tree_code code, tree operand, uint32_t location);
tree build_glsl_conditional_expr(tree condition, tree op1, tree op2);
tree build_comma_expr(tree op1, tree op2);
tree pointed_size_in_bytes(tree type);
tree build_glsl_modify_expr(uint32_t location, tree lhs, tree_code modifyCode, tree rhs);
bool expr_is_lvalue(tree expression);
// Whether a target is a shader input or a member, element or component of
// one (which neither an assignment nor an out argument may write).
bool glsl_writes_shader_input(tree target);
// Uses: 0 assignment, 1 increment, 2 decrement, 4 asm output.
void readonly_error(tree expression, int32_t use);
tree build_glsl_cast(tree type, tree expression);

// ---- Accesses: vector components and swizzles, matrix columns, array
// elements, per-vertex inputs, members, scalar swizzles and names.
tree build_vector_ref(tree vector, tree indexOrName, int32_t subscript, uint32_t location);
tree parse_swizzle(tree name, uint32_t componentCount, tree innerSwizzle);
tree build_matrix_ref(tree matrix, tree index);
tree build_array_ref(tree array, tree index, uint32_t location);
tree build_vertice_ref(tree array, tree index, uint32_t location);
tree build_indirect_ref(uint32_t location, tree pointer, const char* text);
tree lookup_member(tree type, tree name);  // the list of fields on the path, or null
tree build_scalar_swizzle(tree scalar, tree name, uint32_t location);
tree build_identifier_ref(tree name, int32_t followedByCall, uint32_t location);

// ---- Case labels of a switch, kept in the switch's splay tree keyed by
// the low value (null for default); the end-of-switch and sequence-point
// warning passes.
struct splay_tree_state;
int32_t glsl_case_compare(uintptr_t a, uintptr_t b);
tree glsl_check_case_value(tree value);
// The new case-label statement, null for a label wholly outside the
// type's range, or the error node.
tree glsl_add_case_label(splay_tree_state* cases, tree condition, tree originalType, tree low, tree high);
void glsl_switch_warnings(splay_tree_state* cases, uint32_t location, tree type, tree condition);
void glsl_check_sequence_points(tree expression);
struct glsl_parm;
tree build_cast_from_type_name(const glsl_parm* typeName, tree expression);
