// The gimplifier's vocabulary: the operand predicates, the gimplification
// context, the named temporaries with the component-by-component copy of
// swizzles and the write-back of swizzled out-arguments, and the tree
// utilities shared with folding and the front end (unsharing, side effects,
// locations, wrapper voidification, reference bases).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <libiberty/hashtab.h>

#include "fe/fold_const.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_code code(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
bool isVoidType(tree type) { return !type || code(type) == tree_code::void_type; }

gimplify_context* context() {
  compiler_gimple_band* b = current_gimple_band();
  return b ? b->currentContext : nullptr;
}

tree voidType() { return global_tree(kTreeGlobalVoidType); }

uint32_t inputLocation() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->diagnostics.inputLocation : 0;
}

int32_t optimizeLevel() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? st->options.words.optimize : 0;
}

bool isMemoryTag(tree_code c) {
  return c == tree_code::name_memory_tag || c == tree_code::symbol_memory_tag ||
         c == tree_code::memory_partition_tag;
}

// The formal-temporary table (used when optimising): equal expressions of
// one context share their temporary.
struct formal_entry {
  tree value;
  tree temp;
};
hashval_t formalHash(const void* p) {
  tree v = static_cast<const formal_entry*>(p)->value;
  const uint64_t type = reinterpret_cast<uintptr_t>(typeOf(v));
  return static_cast<hashval_t>(type * 31u + static_cast<uint32_t>(code(v)));
}
int formalEq(const void* a, const void* b) {
  tree x = static_cast<const formal_entry*>(a)->value;
  tree y = static_cast<const formal_entry*>(b)->value;
  return typeOf(x) == typeOf(y) && tree_operands_equal_p(x, y, 0);
}

uint64_t selectorOf(tree ref) { return tree_as<tree_int_cst>(tree_operand(ref, 1))->low; }
int64_t countOf(tree ref) {
  tree n = tree_operand(ref, 2);
  return n && code(n) == tree_code::integer_cst ? static_cast<int64_t>(tree_as<tree_int_cst>(n)->low) : 0;
}
// The number of components of a vector-typed value (0 for other types).
int64_t vectorComponents(tree value) {
  tree type = typeOf(value);
  if (!type || code(type) != tree_code::vector_type) return 0;
  return tree_as<tree_type>(type)->precision;
}

// Whether a vector_ref selects two or more components through a constant
// selector, each of them a component that the base vector has.
bool isSwizzle(tree t, const char* function) {
  if (!t || code(t) != tree_code::vector_ref || countOf(t) < 2) return false;
  tree sel = tree_operand(t, 1);
  const int64_t n = countOf(t);
  const int64_t have = vectorComponents(tree_operand(t, 0));
  bool valid = sel && code(sel) == tree_code::integer_cst && n <= 4 && have > 0;
  for (int64_t i = 0; valid && i < n; ++i) valid = int64_t((selectorOf(t) >> (4 * i)) & 15) < have;
  if (!valid) fail(__LINE__, function);
  return valid;
}

// The single-component reference base[k] typed with the element type.
tree make_component_ref_of(tree base, int64_t component) {
  tree element = tcommon(typeOf(base))->type;
  return build3_stat(tree_code::vector_ref, element, base, build_int_cst_type(integer_type_node(), component),
                     build_int_cst_type(integer_type_node(), 1));
}

}  // namespace

uint8_t* parameter_direction_byte(tree t) {
  return reinterpret_cast<uint8_t*>(&tcommon(t)->glsl_qualifiers[1]) + 4;
}

// ---- Operand predicates.

bool is_variable_operand(tree t) {
  if (!t) return false;
  switch (code(t)) {
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::result_decl:
    case tree_code::ssa_name: return true;
    default: return false;
  }
}

bool is_invariant_operand(tree t) {
  if (!t) return false;
  switch (code(t)) {
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::vector_cst:
    case tree_code::string_cst:
    case tree_code::addr_expr: return true;
    default: return false;
  }
}

bool is_identifier_operand(tree t) {
  if (!t) return false;
  switch (code(t)) {
    case tree_code::string_cst:
    case tree_code::function_decl:
    case tree_code::label_decl:
    case tree_code::const_decl: return true;
    default: return is_variable_operand(t);
  }
}

bool is_component_reference_code(tree_code c) {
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

bool is_addressable_operand(tree t) {
  if (!t) return false;
  const tree_code c = code(t);
  return is_identifier_operand(t) || is_component_reference_code(c) || c == tree_code::indirect_ref ||
         c == tree_code::align_indirect_ref || c == tree_code::misaligned_indirect_ref;
}

bool is_lvalue_operand(tree t) {
  if (!t) return false;
  return is_addressable_operand(t) || code(t) == tree_code::with_size_expr || code(t) == tree_code::bit_field_ref;
}

bool is_minimal_lvalue(tree t) { return t && (is_identifier_operand(t) || code(t) == tree_code::indirect_ref); }

bool is_register_type(tree type) {
  if (!type) return true;
  const tree_code c = code(type);
  return c != tree_code::array_type && c != tree_code::record_type && c != tree_code::block_type;
}

bool decl_is_register_candidate(tree t) {
  if (!is_variable_operand(t)) return false;
  if (code(t) == tree_code::ssa_name) return is_register_type(typeOf(t));
  return is_register_type(typeOf(t)) && !tcommon(t)->volatile_flag && !decl_needs_memory_p(t);
}

bool is_value_operand(tree t) {
  if (is_invariant_operand(t)) return true;
  return is_variable_operand(t) && (!is_register_type(typeOf(t)) || decl_is_register_candidate(t));
}

bool is_rhs_operand(tree t) {
  if (!t) return false;
  const tree_code c = code(t);
  switch (tree_code_class_of(c)) {
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary: return true;
    default: break;
  }
  switch (c) {
    case tree_code::integer_cst:
    case tree_code::real_cst:
    case tree_code::vector_cst:
    case tree_code::string_cst:
    case tree_code::constructor:
    case tree_code::call_expr:
    case tree_code::truth_and_expr:
    case tree_code::truth_or_expr:
    case tree_code::truth_xor_expr:
    case tree_code::truth_not_expr:
    case tree_code::addr_expr:
    case tree_code::assert_expr: return true;
    default: return is_lvalue_operand(t) || is_value_operand(t);
  }
}

bool is_condition_operand(tree t) {
  return is_value_operand(t) || (t && tree_code_class_of(code(t)) == tree_code_class::comparison);
}

bool is_formal_temporary(tree t) {
  if (!t) return false;
  if (code(t) == tree_code::ssa_name) return true;
  return code(t) == tree_code::var_decl && (dc(t)->flags2 & kDeclFormalTemporary);
}

bool is_formal_register_temporary(tree t) {
  if (!t) return false;
  if (code(t) == tree_code::ssa_name) return true;
  return is_formal_temporary(t) && decl_is_register_candidate(t);
}

bool is_statement_tree(tree t) {
  if (!t) return false;
  switch (code(t)) {
    case tree_code::modify_expr:
    case tree_code::call_expr:
    case tree_code::label_expr:
    case tree_code::goto_expr:
    case tree_code::return_expr:
    case tree_code::continue_expr:
    case tree_code::break_expr:
    case tree_code::discard_expr:
    case tree_code::if_expr:
    case tree_code::break_z_expr:
    case tree_code::beginloop_expr:
    case tree_code::endloop_expr:
    case tree_code::switch_expr:
    case tree_code::case_label_expr:
    case tree_code::statement_list: return true;
    case tree_code::cond_expr:
    case tree_code::bind_expr: return isVoidType(typeOf(t));
    case tree_code::nop_expr:
      return isVoidType(typeOf(t)) && typeOf(t) && tree_is_integer_zero(tree_operand(t, 0)) &&
             code(tree_operand(t, 0)) == tree_code::integer_cst;
    default: return false;
  }
}

namespace {
// The right-hand side of an assignment to a register: a call with side
// effects of a register type goes through a temporary.
bool isRegisterRhs(tree t) {
  if (t && code(t) == tree_code::call_expr && tcommon(t)->side_effects && is_register_type(typeOf(t)))
    return false;
  return is_rhs_operand(t);
}
}  // namespace

gimple_predicate rhs_predicate_for(tree lhs, tree rhs) {
  if (is_formal_temporary(lhs)) return is_rhs_operand;
  if (decl_is_register_candidate(lhs)) return isRegisterRhs;
  tree type = typeOf(lhs);
  if (!is_register_type(type) && type_mode(type) == BLKmode) return is_rhs_operand;
  if (rhs && code(rhs) == tree_code::call_expr && aggregate_value_p(rhs, nullptr)) return is_rhs_operand;
  return is_value_operand;
}

// ---- The gimplification context.

void begin_gimplify_context(gimplify_context* c) {
  compiler_gimple_band* b = current_gimple_band();
  *c = gimplify_context{};
  if (!b) return;
  c->previous = b->currentContext;
  b->currentContext = c;
}

void pop_gimplify_context(tree body) {
  compiler_gimple_band* b = current_gimple_band();
  gimplify_context* c = b ? b->currentContext : nullptr;
  if (!c || c->bindExprStack) {
    fail(__LINE__, "pop_gimplify_context");
    return;
  }
  b->currentContext = c->previous;
  for (tree t = c->temps; t; t = tcommon(t)->chain) dc(t)->flags2 &= uint8_t(~kDeclFormalTemporary);
  // The temporaries in their order of creation.
  tree temps = reverse_tree_chain(c->temps);
  c->temps = nullptr;
  if (body) {
    declare_vars(temps, body, false);
  } else if (function_record* r = current_function_record()) {
    for (tree t = temps, next; t; t = next) {
      next = tcommon(t)->chain;
      tcommon(t)->chain = nullptr;
      r->localDecls = make_tree_list_with_chain(nullptr, t, r->localDecls);
    }
  } else if (temps) {
    fail(__LINE__, "pop_gimplify_context");
    return;
  }
  if (c->formalTemps) htab_delete(c->formalTemps);
  c->formalTemps = nullptr;
}

void declare_vars(tree variables, tree scope, bool forDebug) {
  while (scope && code(scope) == tree_code::compound_expr) scope = tree_operand(scope, 1);
  if (!scope || code(scope) != tree_code::bind_expr) {
    fail(__LINE__, "declare_vars");
    return;
  }
  if (!variables) return;
  tree block = tree_operand(scope, 2);
  if (forDebug && block) {
    tree_block* bl = tree_as<tree_block>(block);
    bl->vars = chainon(bl->vars, variables);
    return;
  }
  tcommon(chain_last_node(variables))->chain = tree_operand(scope, 0);
  *tree_operand_slot(scope, 0) = variables;
}

// ---- Temporaries.

tree new_temporary_declaration(tree type, const char* prefix) {
  tree id = nullptr;
  if (prefix) {
    compiler_gimple_band* b = current_gimple_band();
    const size_t length = strlen(prefix);
    char* text = static_cast<char*>(gc_alloc_object(length + 24));
    if (!text) return nullptr;
    memcpy(text, prefix, length + 1);
    // A prefix that already ends in a number (another temporary's name)
    // loses it, so that names do not grow.
    for (size_t i = 2; i < 8 && length > i; ++i)
      if (text[length - i] == '.') {
        text[length - i] = '\0';
        break;
      }
    const uint64_t n = b ? b->tempCounter++ : 0;
    snprintf(text + strlen(text), 24, ".%" PRIu64, n);
    id = identifier_from_string(text);
  }
  tree unqualified = type ? make_qualified_type(type, 0) : type;
  tree decl = make_decl_node(tree_code::var_decl, id, unqualified ? unqualified : type);
  if (!decl) return nullptr;
  tcommon(decl)->used = 1;
  tcommon(decl)->static_flag = 0;
  tcommon(decl)->readonly = 0;
  dc(decl)->flags1 |= kDeclIgnored | kDeclArtificial;
  dc(decl)->flags2 &= uint8_t(~kDeclExternal);
  return decl;
}

tree create_tmp_var(tree type, const char* prefix) {
  if (!type || tcommon(type)->addressable || !tree_as<tree_type>(type)->size) {
    fail(__LINE__, "create_tmp_var");
    return nullptr;
  }
  tree decl = new_temporary_declaration(type, prefix);
  if (decl) gimple_add_tmp_var(decl);
  return decl;
}

void force_constant_size(tree decl) {
  const int64_t max = code(decl) == tree_code::var_decl ? type_max_size_in_bytes(typeOf(decl)) : -1;
  if (max < 0) {
    fail(__LINE__, "force_constant_size");
    return;
  }
  dc(decl)->size_unit = build_int_cst_type(sizetype_node(), max);
  dc(decl)->size = build_int_cst_type(bitsizetype_node(), max * 8);
}

void gimple_add_tmp_var(tree decl) {
  if (tcommon(decl)->chain || (dc(decl)->flags2 & kDeclSeenInBind)) {
    fail(__LINE__, "gimple_add_tmp_var");
    return;
  }
  tree size = dc(decl)->size_unit;
  if (!size || code(size) != tree_code::integer_cst) force_constant_size(decl);
  dc(decl)->flags2 |= kDeclSeenInBind;
  compiler_tree_band* tb = current_tree_band();
  tree_as<tree_decl_minimal>(decl)->context = tb ? tb->currentFunctionDecl : nullptr;
  if (gimplify_context* c = context()) {
    tcommon(decl)->chain = c->temps;
    c->temps = decl;
  } else if (function_record* r = current_function_record()) {
    r->localDecls = make_tree_list_with_chain(nullptr, decl, r->localDecls);
  } else if (function_record* f = function_record_of(tb ? tb->currentFunctionDecl : nullptr);
             f && f->savedBody) {
    declare_vars(decl, f->savedBody, false);
  } else {
    // Nowhere to declare it: a temporary never declared would be lost.
    fail(__LINE__, "gimple_add_tmp_var");
  }
}

tree internal_get_tmp_var(tree value, tree* pre, tree* post, bool isFormal) {
  gimplify_expr(&value, pre, post, is_rhs_operand, kFbRvalue);
  if (!value) {
    fail(__LINE__, "internal_get_tmp_var");
    return nullptr;
  }
  tree type = typeOf(value);
  if (type && tree_as<tree_type>(type)->main_variant) type = tree_as<tree_type>(type)->main_variant;
  tree temp = nullptr;
  gimplify_context* c = context();
  // A swizzle's copy is named after the vector it reads.
  const bool swizzled = isSwizzle(value, "internal_get_tmp_var");
  const char* prefix = decl_name_text_of(swizzled ? tree_operand(value, 0) : value);
  if (optimizeLevel() == 0 || !isFormal || tcommon(value)->side_effects || !c) {
    temp = create_tmp_var(type, prefix);
  } else {
    if (!c->formalTemps)
      c->formalTemps = htab_create_alloc(13, formalHash, formalEq, nullptr, gc_alloc_cleared_array, gc_free_object);
    formal_entry key{value, nullptr};
    void** slot = htab_find_slot(c->formalTemps, &key, INSERT);
    if (*slot) {
      temp = static_cast<formal_entry*>(*slot)->temp;
    } else {
      temp = create_tmp_var(type, prefix);
      auto* e = static_cast<formal_entry*>(gc_alloc_cleared_object(sizeof(formal_entry)));
      if (!e) return temp;
      *e = {value, temp};
      *slot = e;
    }
  }
  if (!temp) return nullptr;
  if (isFormal) dc(temp)->flags2 |= kDeclFormalTemporary;

  if (swizzled) {
    // A swizzle read: one single-component move per selected component; an
    // out-argument is written back the same way after the call.
    tree base = tree_operand(value, 0);
    const uint64_t sel = selectorOf(value);
    const int64_t n = countOf(value);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t from = int64_t((sel >> (4 * i)) & 15);
      tree move = build2_stat(tree_code::modify_expr, tcommon(typeOf(base))->type, make_component_ref_of(temp, i),
                              make_component_ref_of(base, from));
      stmt_list_append_nonnull(move, pre);
    }
    if (post && (*parameter_direction_byte(value) & kExprOutArgumentMark)) {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t to = int64_t((sel >> (4 * i)) & 15);
        tree back = build2_stat(tree_code::modify_expr, tcommon(typeOf(base))->type, make_component_ref_of(base, to),
                                make_component_ref_of(temp, i));
        stmt_list_append_nonnull(back, post);
      }
    }
    return temp;
  }
  tree init = build2_stat(tree_code::init_expr, typeOf(temp), temp, value);
  const uint32_t locus = tree_code_is_expression(code(value)) ? tree_as<tree_exp>(value)->locus : 0;
  tree_as<tree_exp>(init)->locus = locus ? locus : inputLocation();
  gimplify_expr(&init, pre, post, is_statement_tree, kFbNone);
  stmt_list_append_effective(init, pre);
  return temp;
}

tree formal_temporary_of(tree value, tree* pre, tree* post) { return internal_get_tmp_var(value, pre, post, true); }
tree initialized_temporary_of(tree value, tree* pre, tree* post) {
  return internal_get_tmp_var(value, pre, post, false);
}

namespace {
void appendTo(tree statement, tree* list, bool effectiveOnly) {
  if (!statement || !list) return;
  if (effectiveOnly && !tcommon(statement)->side_effects) return;
  if (!*list) {
    *list = alloc_stmt_list();
  } else if (code(*list) != tree_code::statement_list) {
    tree l = alloc_stmt_list();
    statement_iterator it = tsi_end(l);
    tsi_link_before(&it, *list, kTsiContinueLinking);
    *list = l;
  }
  statement_iterator it = tsi_end(*list);
  tsi_link_before(&it, statement, kTsiContinueLinking);
}
}  // namespace

void stmt_list_append_effective(tree statement, tree* list) { appendTo(statement, list, true); }
void stmt_list_append_nonnull(tree statement, tree* list) { appendTo(statement, list, false); }

// ---- Tree utilities.

tree copy_tree_r(tree* slot, int* walkSubtrees, void*) {
  tree t = *slot;
  const tree_code c = code(t);
  const tree_code_class k = tree_code_class_of(c);
  if (tree_code_is_expression(c) || c == tree_code::tree_list || c == tree_code::tree_vec) {
    tree chain = tcommon(t)->chain;
    *slot = copy_node_stat(t);
    if (c == tree_code::tree_list) tcommon(*slot)->chain = chain;
  } else if (c == tree_code::constructor) {
    tree copy = copy_node_stat(t);
    vec_header* v = tree_as<tree_constructor>(t)->elements;
    if (v) {
      const size_t bytes = sizeof(vec_header) + size_t(v->capacity) * sizeof(constructor_elt);
      auto* nv = static_cast<vec_header*>(gc_alloc_object(bytes));
      if (!nv) return nullptr;
      memcpy(nv, v, bytes);
      tree_as<tree_constructor>(copy)->elements = nv;
    }
    *slot = copy;
  } else if (k == tree_code_class::type || k == tree_code_class::declaration || k == tree_code_class::constant) {
    *walkSubtrees = 0;
  } else if (c == tree_code::statement_list) {
    fail(__LINE__, "copy_tree_r");
  }
  return nullptr;
}

tree mostly_copy_tree_r(tree* slot, int* walkSubtrees, void* data) {
  tree t = *slot;
  const tree_code c = code(t);
  const tree_code_class k = tree_code_class_of(c);
  if (k == tree_code_class::type || k == tree_code_class::declaration || k == tree_code_class::constant ||
      c == tree_code::save_expr || c == tree_code::target_expr || c == tree_code::block) {
    *walkSubtrees = 0;
    return nullptr;
  }
  if (c == tree_code::bind_expr) {
    fail(__LINE__, "mostly_copy_tree_r");
    return nullptr;
  }
  return copy_tree_r(slot, walkSubtrees, data);
}

tree unshare_tree_copy(tree expression) {
  tree_walk_core(&expression, mostly_copy_tree_r, nullptr, nullptr, nullptr);
  return expression;
}

void recalculate_side_effects(tree t) {
  const tree_code c = code(t);
  switch (c) {
    case tree_code::modify_expr:
    case tree_code::init_expr:
    case tree_code::predecrement_expr:
    case tree_code::preincrement_expr:
    case tree_code::postdecrement_expr:
    case tree_code::postincrement_expr:
    case tree_code::decl_expr:
    case tree_code::label_expr:
    case tree_code::goto_expr:
    case tree_code::return_expr: return;
    default: break;
  }
  switch (tree_code_class_of(c)) {
    case tree_code_class::reference:
    case tree_code_class::comparison:
    case tree_code_class::unary:
    case tree_code_class::binary:
    case tree_code_class::vl_exp:
    case tree_code_class::expression: {
      bool effects = tcommon(t)->volatile_flag;
      const int32_t n = tree_operand_length(t);
      for (int32_t i = c == tree_code::call_expr ? 1 : 0; i < n; ++i) {
        tree op = tree_operand(t, i);
        if (op && tcommon(op)->side_effects) effects = true;
      }
      tcommon(t)->side_effects = effects;
      return;
    }
    default: fail(__LINE__, "recalculate_side_effects");
  }
}

void annotate_all_with_locus(tree* list, uint32_t location) {
  if (!list || !*list || code(*list) != tree_code::statement_list) return;
  for (statement_list_element* e = stmt_list_head(*list); e; e = e->next) {
    tree s = e->stmt;
    if (!s) continue;
    const tree_code c = code(s);
    if (c == tree_code::statement_list || c == tree_code::compound_expr) {
      fail(__LINE__, "annotate_all_with_locus");
      return;
    }
    if (tcommon(s)->side_effects && tree_code_is_expression(c) && c != tree_code::label_expr &&
        !tree_as<tree_exp>(s)->locus)
      tree_as<tree_exp>(s)->locus = location;
  }
}

tree voidify_wrapper_expr(tree wrapper, tree assignment) {
  tree type = typeOf(wrapper);
  if (isVoidType(type)) return nullptr;
  tree* p = &wrapper;
  for (bool more = true; more && p && *p;) {
    switch (code(*p)) {
      case tree_code::bind_expr:
        tcommon(*p)->side_effects = 1;
        tcommon(*p)->type = voidType();
        p = tree_operand_slot(*p, 1);
        break;
      case tree_code::cleanup_point_expr:
        tcommon(*p)->side_effects = 1;
        tcommon(*p)->type = voidType();
        p = tree_operand_slot(*p, 0);
        break;
      case tree_code::statement_list: {
        statement_list_element* last = stmt_list_tail(*p);
        tcommon(*p)->side_effects = 1;
        tcommon(*p)->type = voidType();
        p = last ? &last->stmt : nullptr;
        break;
      }
      case tree_code::compound_expr:
        for (; code(*p) == tree_code::compound_expr; p = tree_operand_slot(*p, 1)) {
          tcommon(*p)->side_effects = 1;
          tcommon(*p)->type = voidType();
        }
        break;
      default: more = false; break;
    }
  }
  if (!p || !*p || (code(*p) == tree_code::nop_expr && is_statement_tree(*p))) return nullptr;
  if (assignment) {
    if (code(assignment) != tree_code::modify_expr && code(assignment) != tree_code::init_expr) {
      fail(__LINE__, "voidify_wrapper_expr");
      return nullptr;
    }
    *tree_operand_slot(assignment, 1) = *p;
    *p = assignment;
    return assignment;
  }
  tree temp = create_tmp_var(type, "retval");
  if (!temp) return nullptr;
  *p = build2_stat(tree_code::init_expr, type, temp, *p);
  return temp;
}

tree reference_base_object(tree t) {
  while (t && is_component_reference_code(code(t))) t = tree_operand(t, 0);
  if (!t) return nullptr;
  switch (code(t)) {
    case tree_code::var_decl:
    case tree_code::parm_decl:
    case tree_code::string_cst:
    case tree_code::result_decl:
    case tree_code::constructor:
    case tree_code::indirect_ref:
    case tree_code::align_indirect_ref:
    case tree_code::misaligned_indirect_ref:
    case tree_code::ssa_name: return t;
    default: return isMemoryTag(code(t)) ? t : nullptr;
  }
}

void canonicalize_component_ref(tree* slot) {
  tree t = *slot;
  if (!t || code(t) != tree_code::component_ref) {
    fail(__LINE__, "canonicalize_component_ref");
    return;
  }
  tree old = typeOf(t);
  tree type = typeOf(tree_operand(t, 1));
  const tree_code oc = old ? code(old) : tree_code::error_mark;
  if (oc == tree_code::integer_type || oc == tree_code::enumeral_type || oc == tree_code::boolean_type)
    type = typeOf(strip_widening_conversions(t, nullptr));
  if (type && type != old) {
    tcommon(t)->type = type;
    *slot = build1_stat(tree_code::nop_expr, old, t);
  }
}
