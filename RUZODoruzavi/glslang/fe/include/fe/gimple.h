// Statement lists and their iterators, and the gimplifier's vocabulary: the
// status values and fallback bits, the operand predicates, the
// gimplification context, the temporaries and the tree utilities the
// gimplifier shares with folding, the front end and the RTL side.
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct htab;

// ---- Statement lists.

// One element of a statement list's chain (collected heap, never freed
// explicitly).
struct statement_list_element {
  statement_list_element* prev;
  statement_list_element* next;
  tree stmt;
};

// A position in a statement list: the current element (null: at the end)
// and the list.
struct statement_iterator {
  statement_list_element* ptr;
  tree container;
};

// Where a link leaves the iterator.
enum tsi_link_mode : int32_t {
  kTsiNewStmt = 0,         // on the first linked element
  kTsiSameStmt = 1,        // where it was
  kTsiChainStart = 2,      // on the first linked element
  kTsiChainEnd = 3,        // on the last linked element
  kTsiContinueLinking = 4  // so that repeated links keep the order of the calls
};

tree alloc_stmt_list();
void free_stmt_list(tree list);
void tsi_link_before(statement_iterator* it, tree statement, int32_t mode);
void tsi_link_after(statement_iterator* it, tree statement, int32_t mode);
void stmt_iterator_unlink(statement_iterator* it);
tree leading_statement_of(tree t);
tree trailing_statement_of(tree t);
tree single_statement_of(tree t);

inline statement_list_element* stmt_list_head(tree list) {
  return static_cast<statement_list_element*>(tree_as<tree_statement_list>(list)->head);
}
inline statement_list_element* stmt_list_tail(tree list) {
  return static_cast<statement_list_element*>(tree_as<tree_statement_list>(list)->tail);
}
inline statement_iterator tsi_start(tree list) { return {stmt_list_head(list), list}; }
inline statement_iterator tsi_last(tree list) { return {stmt_list_tail(list), list}; }
inline statement_iterator tsi_end(tree list) { return {nullptr, list}; }
inline bool tsi_end_p(const statement_iterator& it) { return !it.ptr; }
inline void tsi_next(statement_iterator* it) { it->ptr = it->ptr->next; }
inline void tsi_prev(statement_iterator* it) { it->ptr = it->ptr->prev; }
inline tree* tsi_stmt_slot(const statement_iterator& it) { return &it.ptr->stmt; }
inline tree tsi_stmt(const statement_iterator& it) { return it.ptr->stmt; }

// ---- Status values and fallback bits.
enum gimplify_status : int32_t {
  kGsError = -2,
  kGsUnhandled = -1,
  kGsOk = 0,
  kGsAllDone = 1,
};
inline constexpr int32_t kFbNone = 0;  // statement context
inline constexpr int32_t kFbRvalue = 1;
inline constexpr int32_t kFbLvalue = 2;
inline constexpr int32_t kFbMayFail = 4;
inline constexpr int32_t kFbEither = kFbRvalue | kFbLvalue;

// The gimplifier's declaration flags (flag byte 2 of a declaration).
inline constexpr uint8_t kDeclSeenInBind = 1u << 4;
inline constexpr uint8_t kDeclFormalTemporary = 1u << 5;
inline constexpr uint8_t kDeclGimpleRegister = 1u << 6;

// The marks of an expression in its parameter-direction byte: an argument
// passed to an out or inout parameter, and a constructor element.
inline constexpr uint8_t kExprOutArgumentMark = 1u << 0;
inline constexpr uint8_t kExprConstructorElementMark = 1u << 2;
uint8_t* parameter_direction_byte(tree t);

// ---- Operand predicates.
using gimple_predicate = bool (*)(tree);
bool is_variable_operand(tree t);
bool is_invariant_operand(tree t);
bool is_identifier_operand(tree t);
inline bool is_component_reference_code(tree_code c) {
  switch (c) {
    case tree_code::component_ref:
    case tree_code::bit_field_ref:
    case tree_code::array_ref:
    case tree_code::array_range_ref:
    case tree_code::vertice_ref:
    case tree_code::vector_ref:
    case tree_code::matrix_ref:
    case tree_code::view_convert_expr: return true;
    default: return false;
  }
}
bool is_addressable_operand(tree t);
bool is_lvalue_operand(tree t);
bool is_minimal_lvalue(tree t);
bool is_register_type(tree type);
bool decl_is_register_candidate(tree t);
bool is_value_operand(tree t);
bool is_rhs_operand(tree t);
bool is_condition_operand(tree t);
bool is_formal_temporary(tree t);
bool is_formal_register_temporary(tree t);
bool is_statement_tree(tree t);
// The predicate for the right-hand side of an assignment to lhs.
gimple_predicate rhs_predicate_for(tree lhs, tree rhs);

// ---- The gimplification context of a body.
struct gimplify_context {
  gimplify_context* previous;
  tree bindExprStack;  // innermost first, through the bind_exprs' chain
  tree temps;          // newest first, through their chain
  tree conditionalCleanups;
  tree exitLabel;
  tree returnTemp;
  vec_header* caseLabels;
  htab* formalTemps;  // expression -> temporary, made on first use
  uint32_t conditions;
  uint8_t saveStack;
  uint8_t intoSsa;
};

// The gimplifier's band of the per-thread record: the cache of freed
// statement lists (cleared at the end of a compile), the current context
// and the temporary-name counter (never reset).
struct compiler_gimple_band {
  tree stmtListCache;
  gimplify_context* currentContext;
  uint64_t tempCounter;
};
compiler_gimple_band* current_gimple_band();

void begin_gimplify_context(gimplify_context* context);
void pop_gimplify_context(tree body);
void declare_vars(tree variables, tree scope, bool forDebug);

// ---- Temporaries.
tree new_temporary_declaration(tree type, const char* prefix);
tree create_tmp_var(tree type, const char* prefix);
void gimple_add_tmp_var(tree decl);
void force_constant_size(tree decl);
tree internal_get_tmp_var(tree value, tree* pre, tree* post, bool isFormal);
tree formal_temporary_of(tree value, tree* pre, tree* post);
tree initialized_temporary_of(tree value, tree* pre, tree* post);

// Appends a statement that has side effects (or any non-null one) to the
// list in a slot, making the list when the slot is empty; the statements of
// a statement_list are spliced.
void stmt_list_append_effective(tree statement, tree* list);
void stmt_list_append_nonnull(tree statement, tree* list);

// ---- Tree utilities.
tree copy_tree_r(tree* slot, int* walkSubtrees, void* data);
tree mostly_copy_tree_r(tree* slot, int* walkSubtrees, void* data);
tree unshare_tree_copy(tree expression);
void recalculate_side_effects(tree expression);
void annotate_all_with_locus(tree* list, uint32_t location);
tree voidify_wrapper_expr(tree wrapper, tree assignment);
tree reference_base_object(tree expression);
void canonicalize_component_ref(tree* slot);

// ---- The gimplifier's entry for one expression.
int32_t gimplify_expr(tree* slot, tree* pre, tree* post, gimple_predicate predicate,
                      int32_t fallback);
void gimplify_statement_in_place(tree* slot);
void gimplify_and_append_statement(tree statement, tree* list);
void gimplify_to_statement_list(tree* slot);
tree make_goto_to_label(tree* labelSlot);

// ---- Function bodies, assignments and initialisers.
void gimplify_whole_function(tree fndecl);
void gimplify_body(tree* body, tree fndecl, bool doParameters);
int32_t gimplify_modify_expr(tree* slot, tree* pre, tree* post, bool wantValue);
int32_t gimplify_modify_expr_rhs(tree* slot, tree* rhs, tree* lhs, tree* pre, tree* post, bool wantValue);
void gimplify_init_ctor_eval(tree object, vec_header* elements, tree* pre, bool cleared);
void gimplify_size_expression(tree* slot, tree* list);
void gimplify_type_size_fields(tree type, tree* list);

// ---- Lowering of a function to one flat statement list.
struct lowering_state {
  tree block;  // the current lexical block
};
int32_t lower_function_body();
void lower_bind_expr(statement_iterator* it, lowering_state* state);
void lower_stmt(statement_iterator* it, lowering_state* state);
// Whether control may reach the end of a statement or sequence.
bool block_may_fall_off(tree statements);
