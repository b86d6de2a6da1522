// The gimplifier's vocabulary: the operand predicates, the gimplification
// context, the named temporaries with the component-by-component copy of
// swizzles and the write-back of swizzled out-arguments, and the tree
// utilities shared with folding and the front end (unsharing, side effects,
// locations, wrapper voidification, reference bases).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <libiberty/hashtab.h>

#include "fe/builtins.h"
#include "fe/calls.h"
#include "fe/expr_store.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/langhooks.h"
#include "fe/rtl_expansion.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Callers pass __LINE__ themselves because, expanded inside this helper, it would give the
// helper's own line instead of that of the failed check. The code after a call goes on to its own
// error return or fallback, so a new check needs one too.
void fail(int line, const char* function) { report_internal_failure(__FILE__, line, function); }

tree_code code(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
bool isVoidType(tree type) { return !type || code(type) == tree_code::void_type; }

// Null both without a gimplifier band and when no context is open. gimple_add_tmp_var takes that
// as a sign to use the function record, while gimplifyBind and addCaseLabel report a failure, so
// callers have to test the result.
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
// Mixes the type's address with the tree code and leaves the operands to formalEq: a[0] and a[1]
// of one type collide here and are told apart by the operand comparison. Whatever is added to the
// hash must be implied by formalEq, or equal expressions would no longer find their shared
// temporary.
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

// Reads the constant without checking its code, so the reference must have a constant selector,
// which isSwizzle establishes. The components lie four bits apiece, the first one lowest.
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
  // A count of one, or one that is not a constant, is an ordinary reference and gives false
  // without a report. From here on the node claims two or more components, so a bad selector is an
  // internal failure rather than a plain no.
  if (!t || code(t) != tree_code::vector_ref || countOf(t) < 2) return false;
  tree sel = tree_operand(t, 1);
  const int64_t n = countOf(t);
  const int64_t have = vectorComponents(tree_operand(t, 0));
  bool valid = sel && code(sel) == tree_code::integer_cst && n <= 4 && have > 0;
  // With selector 18 (0x12) and a count of 2, the digits are 2 and then 1, the components z and y.
  // A three-component base accepts both; a two-component base fails at i = 0, since 2 < 2 is
  // false.
  for (int64_t i = 0; valid && i < n; ++i) valid = int64_t((selectorOf(t) >> (4 * i)) & 15) < have;
  if (!valid) fail(__LINE__, function);
  return valid;
}

// The single-component reference base[k] typed with the element type.
tree make_component_ref_of(tree base, int64_t component) {
  // The constant count of 1 makes isSwizzle answer false for the result. That lets
  // gimplify_modify_expr and internal_get_tmp_var build their moves from these references without
  // the moves being expanded again.
  tree element = tcommon(typeOf(base))->type;
  return build3_stat(tree_code::vector_ref, element, base, build_int_cst_type(integer_type_node(), component),
                     build_int_cst_type(integer_type_node(), 1));
}

}  // namespace

// One byte serves two uses: on a parameter declaration its low two bits tell whether the call
// writes the argument back, and on expression nodes it carries the out-argument and
// constructor-element marks. The address is byte 4 of the second qualifier word, so marks have to
// be set and cleared by mask to keep the neighbouring bits.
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

// A missing type counts as a register type, so an untyped operand is not sent to memory on that
// account. Arrays, structures and blocks are kept out; scalars, vectors and matrices pass.
bool is_register_type(tree type) {
  if (!type) return true;
  const tree_code c = code(type);
  return c != tree_code::array_type && c != tree_code::record_type && c != tree_code::block_type;
}

// An ssa_name is judged by its type alone. Another variable also fails when it is volatile or has
// to live in memory, and that failure is what makes gimplifyExpr load it into a temporary where a
// register is required.
bool decl_is_register_candidate(tree t) {
  if (!is_variable_operand(t)) return false;
  if (code(t) == tree_code::ssa_name) return is_register_type(typeOf(t));
  return is_register_type(typeOf(t)) && !tcommon(t)->volatile_flag && !decl_needs_memory_p(t);
}

// An aggregate variable is accepted as it stands, since it cannot be loaded into a register. A
// variable of a register type must also be a register candidate, so a volatile float is refused
// here and read once into a temporary instead.
bool is_value_operand(tree t) {
  if (is_invariant_operand(t)) return true;
  return is_variable_operand(t) && (!is_register_type(typeOf(t)) || decl_is_register_candidate(t));
}

// Accepts a single operation as well as a plain value. The operands are not looked at: the
// predicate is applied after gimplifyExpr has reduced the node, so their form is that function's
// duty.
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
  // For a variable this holds only while the flag is set: internal_get_tmp_var and gimplifyExpr
  // set it, and pop_gimplify_context clears it. After the context is closed the same variable is
  // an ordinary one.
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
    // The same codes serve as values and as statements, and the void type tells them apart.
    // gimplifyCond and voidify_wrapper_expr therefore set the type to void once the value has been
    // moved to a temporary; without that the node would not be accepted as a statement.
    case tree_code::cond_expr:
    case tree_code::bind_expr: return isVoidType(typeOf(t));
    // The empty statement is a conversion of the constant 0 to void. The type must be present as
    // well, because isVoidType also answers true for a null type.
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
  // A formal temporary takes a whole operation, since it is where operations are put. Asking for a
  // plain value here would call for another temporary to hold the same expression.
  if (is_formal_temporary(lhs)) return is_rhs_operand;
  if (decl_is_register_candidate(lhs)) return isRegisterRhs;
  // A target in memory normally gets a plain value, so s.x = a + b becomes t = a + b followed by
  // s.x = t. Block-mode aggregates are exempt because they are copied whole, and so is a call
  // returning its aggregate in memory, which can write straight to the target.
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
  // The context is storage of the caller, as in gimplify_body where it is a local variable. The
  // band points at it from here on, so pop_gimplify_context has to run before that storage ends.
  // The link to the previous context makes nesting possible.
  c->previous = b->currentContext;
  b->currentContext = c;
}

void pop_gimplify_context(tree body) {
  compiler_gimple_band* b = current_gimple_band();
  gimplify_context* c = b ? b->currentContext : nullptr;
  // A bind still on the stack means that gimplifyBind was entered and not left in order. The
  // temporaries would then be declared at an unclear level, so nothing is released and the context
  // stays current.
  if (!c || c->bindExprStack) {
    fail(__LINE__, "pop_gimplify_context");
    return;
  }
  b->currentContext = c->previous;
  // The formal mark lets an operation be stored directly and satisfies the operand predicates for
  // indices. It is meaningful during gimplification alone, so it is removed before the temporaries
  // become ordinary declarations.
  for (tree t = c->temps; t; t = tcommon(t)->chain) dc(t)->flags2 &= uint8_t(~kDeclFormalTemporary);
  // The temporaries in their order of creation.
  tree temps = reverse_tree_chain(c->temps);
  c->temps = nullptr;
  // The temporaries go to the given bind if there is one, otherwise to the local declarations of
  // the current function. With neither, a non-empty list is a failure, because the declarations
  // would be lost.
  if (body) {
    declare_vars(temps, body, false);
  } else if (function_record* r = current_function_record()) {
    for (tree t = temps, next; t; t = next) {
      // The successor is read before the chain is cleared. The local declarations hang off list
      // nodes of their own, so a variable must not keep pulling its old neighbours along through
      // its chain field.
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
  // A compound expression was followed to its last operand, where the bind sits. Anything else has
  // no variable list to extend, so the declaration is refused.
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
  // The given chain is spliced in, not copied: its last node is linked to the bind's old list and
  // its first becomes the new head. Declaring t1, t2 in a bind that holds a, b gives t1, t2, a, b.
  // The chain must not belong to another list at this point.
  tcommon(chain_last_node(variables))->chain = tree_operand(scope, 0);
  *tree_operand_slot(scope, 0) = variables;
}

// ---- Temporaries.

tree new_temporary_declaration(tree type, const char* prefix) {
  tree id = nullptr;
  if (prefix) {
    compiler_gimple_band* b = current_gimple_band();
    const size_t length = strlen(prefix);
    // The 24 spare bytes cover the longest suffix: a dot, up to 20 digits of a 64-bit number and
    // the terminator, 22 in all. Cutting an old suffix off first only shortens the text, so the
    // bound still holds.
    char* text = static_cast<char*>(gc_alloc_object(length + 24));
    if (!text) return nullptr;
    memcpy(text, prefix, length + 1);
    // A prefix that already ends in a number (another temporary's name)
    // loses it, so that names do not grow.
    for (size_t i = 2; i < 8 && length > i; ++i)
      if (text[length - i] == '.') {
        // For "ab.12" the length is 5 and the dot is found at i = 3, index 2, which leaves "ab";
        // counter 40 then makes it "ab.40". The search covers numbers of one to six digits and
        // leaves index 0 alone, so a name cannot be cut to nothing.
        text[length - i] = '\0';
        break;
      }
    const uint64_t n = b ? b->tempCounter++ : 0;
    snprintf(text + strlen(text), 24, ".%" PRIu64, n);
    id = identifier_from_string(text);
  }
  // Qualifiers are dropped because the temporary has to be assigned. A value read from a constant
  // would otherwise hand its read-only type to the variable that is about to receive it.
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
  // A temporary whose size is not a constant is given the largest size its type can take, in bytes
  // and in bits: a maximum of 48 bytes is recorded as 48 and 384. A negative answer means that no
  // bound is known, and the declaration cannot be laid out.
  const int64_t max = code(decl) == tree_code::var_decl ? type_max_size_in_bytes(typeOf(decl)) : -1;
  if (max < 0) {
    fail(__LINE__, "force_constant_size");
    return;
  }
  dc(decl)->size_unit = build_int_cst_type(sizetype_node(), max);
  dc(decl)->size = build_int_cst_type(bitsizetype_node(), max * 8);
}

void gimple_add_tmp_var(tree decl) {
  // The chain field is about to link the variable into the context's list, so it must be free;
  // overwriting it would cut another list. The flag catches a second declaration of the same
  // variable.
  if (tcommon(decl)->chain || (dc(decl)->flags2 & kDeclSeenInBind)) {
    fail(__LINE__, "gimple_add_tmp_var");
    return;
  }
  tree size = dc(decl)->size_unit;
  if (!size || code(size) != tree_code::integer_cst) force_constant_size(decl);
  dc(decl)->flags2 |= kDeclSeenInBind;
  compiler_tree_band* tb = current_tree_band();
  tree_as<tree_decl_minimal>(decl)->context = tb ? tb->currentFunctionDecl : nullptr;
  // The first home available is taken: the open context, which declares its list when it is
  // popped, then the current function's local declarations, then the bind of an already saved
  // body. gimplify_body relies on the first, since its pop moves the whole list into the outermost
  // bind.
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
  // The value is reduced to a single operation first, with its preparing statements in pre. The
  // type, the name and the table key are then taken from the reduced form, so two expressions that
  // reduce alike can share a temporary.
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
  // Sharing is for optimised builds, for formal temporaries and for values without side effects.
  // An initialised temporary is kept private because its holder may write to it, and a value with
  // side effects has to be evaluated once per use.
  if (optimizeLevel() == 0 || !isFormal || tcommon(value)->side_effects || !c) {
    temp = create_tmp_var(type, prefix);
  } else {
    if (!c->formalTemps)
      c->formalTemps = htab_create_alloc(13, formalHash, formalEq, nullptr, gc_alloc_cleared_array, gc_free_object);
    formal_entry key{value, nullptr};
    void** slot = htab_find_slot(c->formalTemps, &key, INSERT);
    // A hit reuses the variable but not the computation: control still reaches the assignment
    // further down, so the expression is stored again. That keeps the temporary right even if an
    // operand of the expression changed between the two uses.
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
    // For v.zx the count is 2 and the selector is 2, since z is 2 in the low four bits and x is 0
    // above it. The loop emits temp[0] = v[2] and temp[1] = v[0]. These moves are already in their
    // final form and are appended without being gimplified again.
    const uint64_t sel = selectorOf(value);
    const int64_t n = countOf(value);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t from = int64_t((sel >> (4 * i)) & 15);
      tree move = build2_stat(tree_code::modify_expr, tcommon(typeOf(base))->type, make_component_ref_of(temp, i),
                              make_component_ref_of(base, from));
      stmt_list_append_nonnull(move, pre);
    }
    // The mark was put on the argument by gimplifyCall for the time of this reduction. The
    // write-back runs the moves in the other direction, for v.zx v[2] = temp[0] and v[0] =
    // temp[1], and goes to post so that it follows the call.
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
  // The store is an init_expr run through the gimplifier like other statements, which picks the
  // right-hand predicate from the temporary and turns the node into a modify_expr. The formal flag
  // is set above this point because rhs_predicate_for looks at it.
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
  // An assignment or call that does something is kept, while a pure leftover is dropped. Use the
  // nonnull form for nodes such as if_expr that matter for their place in the list even when they
  // carry no side-effect mark.
  if (effectiveOnly && !tcommon(statement)->side_effects) return;
  if (!*list) {
    *list = alloc_stmt_list();
  } else if (code(*list) != tree_code::statement_list) {
    // A slot may hold one bare statement instead of a list. It is wrapped first, so that the new
    // statement is placed after it.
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
    // The walk goes on into the copy, whose operands still point at the old subtrees and are
    // replaced one by one. A list node also gets the chain of the original, so that the walk can
    // reach and copy the rest of the list.
    tree chain = tcommon(t)->chain;
    *slot = copy_node_stat(t);
    if (c == tree_code::tree_list) tcommon(*slot)->chain = chain;
  } else if (c == tree_code::constructor) {
    tree copy = copy_node_stat(t);
    vec_header* v = tree_as<tree_constructor>(t)->elements;
    if (v) {
      // The elements live in a separate vector, so copying the node alone would leave both
      // constructors writing to the same array. The block is allocated for the full capacity, not
      // just the count, because the copied header still states that capacity.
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

// Stops at nodes whose identity matters. Two copies of a save_expr or target_expr would each run
// their operand, and gimplifySaveExpr records its result in the shared node, so these stay shared
// on purpose. Types, declarations and constants are shared by nature.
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

// Used before a tree is placed a second time, as with the left side of an update or each arm's
// copy of an assignment target. Gimplification rewrites operands in place, so a node reachable
// from two places would have one use changed by the work on the other.
tree unshare_tree_copy(tree expression) {
  tree_walk_core(&expression, mostly_copy_tree_r, nullptr, nullptr, nullptr);
  return expression;
}

void recalculate_side_effects(tree t) {
  const tree_code c = code(t);
  switch (c) {
    // These codes have effects of their own that do not come from an operand, so their mark is
    // left as it is. Recomputing it from the operands would clear it and let
    // stmt_list_append_effective drop the statement.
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
      // The mark is rebuilt from nothing: the node's own volatility, or an operand that has
      // effects. It can therefore go from set to clear once an operand has been replaced by a
      // temporary, so callers use it after operands were rewritten. A call skips operand 0.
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
  // Works on a flat list. Statements that already have a location keep it, and those without
  // effects or that are labels are passed over. A nested list or compound at this stage means that
  // flattening went wrong, and it is reported.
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

// Follows the wrapper down to the expression that yields its value, turning each level it passes
// into a void node with effects. It returns null when there is no value, the given assignment when
// one was passed in and placed at that spot, or else a new temporary that now receives the value
// there.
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
        // The value of a list is its last statement. An empty list leaves no place to store from,
        // so the pointer becomes null and the function reports that there is no value.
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
  // For a bind whose last statement is x, that statement becomes retval = x and the caller uses
  // retval in place of the whole bind. The new store is not gimplified here; the callers reduce
  // the body afterwards, which covers it.
  tree temp = create_tmp_var(type, "retval");
  if (!temp) return nullptr;
  *p = build2_stat(tree_code::init_expr, type, temp, *p);
  return temp;
}

// Strips field, element and similar references down to what they start from: for s.a[2].b the
// result is s. A base of another kind, such as a call, gives null.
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
  // The reference takes the field's own type, for integer kinds as seen through widening
  // conversions. If that differs from the old type, the slot is wrapped in a conversion back to
  // it, so the surrounding expression sees no change. The result can then be read but is no longer
  // an assignment target.
  if (oc == tree_code::integer_type || oc == tree_code::enumeral_type || oc == tree_code::boolean_type)
    type = typeOf(strip_widening_conversions(t, nullptr));
  if (type && type != old) {
    tcommon(t)->type = type;
    *slot = build1_stat(tree_code::nop_expr, old, t);
  }
}

// ==== The expression rules.

namespace {

// Several operands report into one status, and callers test the merged value for kGsError. This
// works because the error is the lowest status, so one failure outweighs later successes.
int32_t minStatus(int32_t a, int32_t b) { return a < b ? a : b; }

tree boolType() { return global_tree(kTreeGlobalBooleanType); }

bool errorsReported() {
  compiler_proper_state* st = current_compiler_proper_state();
  diagnostic_state* d = st ? st->diagnostics.current : nullptr;
  return d && (d->counts[kDiagnosticError] || d->counts[kDiagnosticSorry]);
}

void setInputLocation(uint32_t locus) {
  if (compiler_proper_state* st = current_compiler_proper_state()) st->diagnostics.inputLocation = locus;
}

uint32_t locusOf(tree t) {
  return t && tree_code_is_expression(code(t)) ? tree_as<tree_exp>(t)->locus : 0;
}

tree mainVariant(tree type) {
  return type && tree_as<tree_type>(type)->main_variant ? tree_as<tree_type>(type)->main_variant : type;
}

bool isIntegral(tree type) {
  const tree_code c = code(type);
  return c == tree_code::integer_type || c == tree_code::enumeral_type || c == tree_code::boolean_type;
}
bool isAggregate(tree type) {
  if (!type) return false;
  const tree_code c = code(type);
  return c == tree_code::array_type || c == tree_code::record_type || c == tree_code::block_type;
}

// Whether converting a value of type inner to outer changes nothing.
bool uselessConversion(tree outer, tree inner) {
  if (!outer || !inner) return false;
  if (outer == inner || mainVariant(outer) == mainVariant(inner)) return true;
  // Distinct types of different machine modes need a real conversion. Integer kinds must also
  // agree in sign and precision; vectors and matrices in component count and, recursively, in
  // element type; aggregates are left to glsl_types_compatible_p.
  if (type_mode(outer) != type_mode(inner)) return false;
  if (isIntegral(outer) && isIntegral(inner))
    return tcommon(outer)->unsigned_flag == tcommon(inner)->unsigned_flag &&
           tree_as<tree_type>(outer)->precision == tree_as<tree_type>(inner)->precision;
  if (code(outer) != code(inner)) return false;
  switch (code(outer)) {
    case tree_code::real_type: return true;
    case tree_code::vector_type:
    case tree_code::matrix_type:
      return tree_as<tree_type>(outer)->precision == tree_as<tree_type>(inner)->precision &&
             uselessConversion(typeOf(outer), typeOf(inner));
    case tree_code::pointer_type: return uselessConversion(typeOf(outer), typeOf(inner));
    case tree_code::array_type:
    case tree_code::record_type:
    case tree_code::block_type: return glsl_types_compatible_p(outer, inner) != 0;
    default: return false;
  }
}

bool isConversionCode(tree_code c) {
  return c == tree_code::nop_expr || c == tree_code::convert_expr || c == tree_code::non_lvalue_expr ||
         c == tree_code::view_convert_expr;
}

void stripUselessConversions(tree* slot) {
  while (*slot && isConversionCode(code(*slot)) && tree_operand(*slot, 0) &&
         uselessConversion(typeOf(*slot), typeOf(tree_operand(*slot, 0))))
    *slot = tree_operand(*slot, 0);
}

// Conversions whose operand keeps the mode, the signedness and pointer-ness.
void stripSignNops(tree* slot) {
  // Goes on while a layer keeps mode, signedness and pointer-ness, and stops at the first one that
  // changes any of them or lacks a type. It is looser than stripUselessConversions, since it does
  // not compare the types themselves, so the caller still has to check the outer conversion.
  for (tree t = *slot; t && (code(t) == tree_code::nop_expr || code(t) == tree_code::convert_expr ||
                             code(t) == tree_code::non_lvalue_expr);
       t = *slot) {
    tree op = tree_operand(t, 0);
    if (!op || !typeOf(op) || !typeOf(t)) break;
    tree a = typeOf(t), b = typeOf(op);
    if (type_mode(a) != type_mode(b) || tcommon(a)->unsigned_flag != tcommon(b)->unsigned_flag ||
        (code(a) == tree_code::pointer_type) != (code(b) == tree_code::pointer_type))
      break;
    *slot = op;
  }
}

// An indirection through an address becomes the object or element it names.
tree foldIndirectOfAddress(tree ref) { return fold_indirection_node(ref); }

tree makeAddress(tree object) {
  tree address = build1_stat(tree_code::addr_expr, make_pointer_type(typeOf(object)), object);
  recompute_addr_expr_flags(address);
  return address;
}

tree trueOf(tree type) {
  tree t = global_tree(kTreeGlobalBooleanTrue);
  return type == boolType() || !type ? t : fold_convert(type, t);
}
tree falseOf(tree type) {
  tree f = global_tree(kTreeGlobalBooleanFalse);
  return type == boolType() || !type ? f : fold_convert(type, f);
}

int32_t gimplifyValue(tree* slot, tree* pre, tree* post) {
  return gimplify_expr(slot, pre, post, is_value_operand, kFbRvalue);
}

}  // namespace

// With both lists null, gimplifyExpr collects the statements it produces itself and leaves them,
// together with the statement, in the slot. The slot may thus come back as a list, a single
// statement or null.
void gimplify_statement_in_place(tree* slot) { gimplify_expr(slot, nullptr, nullptr, is_statement_tree, kFbNone); }

void gimplify_and_append_statement(tree statement, tree* list) {
  gimplify_statement_in_place(&statement);
  stmt_list_append_effective(statement, list);
}

void gimplify_to_statement_list(tree* slot) {
  gimplify_statement_in_place(slot);
  if (!*slot) {
    *slot = alloc_stmt_list();
  } else if (code(*slot) != tree_code::statement_list) {
    tree t = *slot;
    *slot = alloc_stmt_list();
    stmt_list_append_nonnull(t, slot);
  }
}

// The label is made on first use. A slot that is still null afterwards tells gimplifyLoop that
// nothing jumps to its exit, and it then emits no exit label.
tree make_goto_to_label(tree* labelSlot) {
  if (!*labelSlot) *labelSlot = make_artificial_label();
  return build1_stat(tree_code::goto_expr, voidType(), *labelSlot);
}

namespace {

int32_t gimplifyVarOrParm(tree* slot) {
  tree decl = *slot;
  compiler_tree_band* tb = current_tree_band();
  if (code(decl) == tree_code::var_decl && !(dc(decl)->flags2 & kDeclSeenInBind) && !tcommon(decl)->static_flag &&
      !(dc(decl)->flags2 & kDeclExternal) && tb && tree_as<tree_decl_minimal>(decl)->context &&
      tree_as<tree_decl_minimal>(decl)->context == tb->currentFunctionDecl) {
    // A local used outside its block.
    if (errorsReported()) return kGsError;
    fail(__LINE__, "gimplify_var_or_parm_decl");
    return kGsError;
  }
  // A declaration that stands for another expression is replaced by it. The copy is private
  // because the use will be rewritten in place, and kGsOk makes the caller look at the replacement
  // afresh.
  if (dc(decl)->flags2 & kDeclHasValueExpr) {
    if (tree value = decl_value_expr_lookup(decl)) {
      *slot = unshare_tree_copy(value);
      return kGsOk;
    }
  }
  return kGsAllDone;
}

int32_t gimplifyCompoundLval(tree* slot, tree* pre, tree* post, int32_t fallback) {
  tree stackBuf[64];
  tree* refs = stackBuf;
  size_t count = 0, capacity = 64;
  tree* p = slot;
  for (;;) {
    // Walks inwards and records the references from the outside in: for s.b[i].c, refs holds .c,
    // then [i], then .b, and p ends at s. An indirection of an address is folded first, since it
    // may expose further references, and so may the value expression of a variable.
    if (code(*p) == tree_code::indirect_ref) *p = foldIndirectOfAddress(*p);
    if (is_component_reference_code(code(*p))) {
      if (count == capacity) {
        auto* grown = static_cast<tree*>(gc_alloc_object(sizeof(tree) * capacity * 2));
        if (!grown) return kGsError;
        memcpy(grown, refs, sizeof(tree) * count);
        refs = grown;
        capacity *= 2;
      }
      refs[count++] = *p;
      p = tree_operand_slot(*p, 0);
      continue;
    }
    if ((code(*p) == tree_code::var_decl || code(*p) == tree_code::parm_decl) && gimplifyVarOrParm(p) == kGsOk)
      continue;
    break;
  }
  int32_t ret = kGsAllDone;
  // Variable bounds, element sizes and field offsets, outermost first.
  for (size_t i = 0; i < count; ++i) {
    tree t = refs[i];
    if (code(t) == tree_code::array_ref || code(t) == tree_code::array_range_ref) {
      tree arrayType = typeOf(tree_operand(t, 0));
      tree domain = arrayType ? tree_as<tree_type>(arrayType)->values : nullptr;
      tree low = domain ? tree_as<tree_type>(domain)->min_value : nullptr;
      if (!tree_operand(t, 2) && low && !tree_is_invariant(low)) {
        *tree_operand_slot(t, 2) = low;
        ret = minStatus(ret, gimplify_expr(tree_operand_slot(t, 2), pre, post, is_formal_register_temporary, kFbRvalue));
      }
      tree element = arrayType ? typeOf(arrayType) : nullptr;
      tree size = element ? tree_as<tree_type>(element)->size_unit : nullptr;
      if (!tree_operand(t, 3) && size && !tree_is_invariant(size)) {
        // Operand 3 is kept in units of the element's alignment, not in bytes. With an alignment
        // of 128 bits the unit is 16, so a size that comes to 48 at run time is stored as 3. This
        // is needed for sizes that are not invariant; constant ones stay in the type.
        const uint32_t unit = tree_as<tree_type>(element)->align / 8;
        *tree_operand_slot(t, 3) = size_binop(tree_code::exact_div_expr, size, build_int_cst_type(sizetype_node(), unit ? unit : 1));
        ret = minStatus(ret, gimplify_expr(tree_operand_slot(t, 3), pre, post, is_formal_register_temporary, kFbRvalue));
      }
    } else if (code(t) == tree_code::component_ref) {
      tree field = tree_operand(t, 1);
      tree offset = field && code(field) == tree_code::field_decl ? tree_as<tree_field_decl>(field)->offset : nullptr;
      if (!tree_operand(t, 2) && offset && !tree_is_invariant(offset)) {
        const uint32_t unit = 1u << (dc(field)->off_align & 63);
        *tree_operand_slot(t, 2) = size_binop(tree_code::exact_div_expr, offset, build_int_cst_type(sizetype_node(), unit));
        ret = minStatus(ret, gimplify_expr(tree_operand_slot(t, 2), pre, post, is_formal_register_temporary, kFbRvalue));
      }
    }
  }
  // The base comes before the indices, so the statements it needs are placed in pre ahead of
  // theirs. It is cut down to a declaration or an indirection, which leaves the chain of
  // references standing on something that can be addressed.
  ret = minStatus(ret, gimplify_expr(p, pre, post, is_minimal_lvalue, fallback ? fallback | kFbLvalue : kFbEither));
  // Indices, innermost first.
  for (size_t i = count; i-- > 0;) {
    tree t = refs[i];
    switch (code(t)) {
      case tree_code::array_ref:
      case tree_code::array_range_ref:
        // Covers the index, the low bound and the element size. A plain variable is not a formal
        // temporary, so even for a[i] the current value of i is copied; a later change of i in the
        // same expression then does not move the element. Invariant operands stay as they are.
        for (int k = 1; k <= 3; ++k) {
          tree* op = tree_operand_slot(t, k);
          if (*op && !tree_is_invariant(*op))
            ret = minStatus(ret, gimplify_expr(op, pre, post, is_formal_register_temporary, kFbRvalue));
        }
        break;
      case tree_code::vertice_ref:
      case tree_code::vector_ref:
      case tree_code::matrix_ref:
        if (tree* op = tree_operand_slot(t, 1); *op && !tree_is_invariant(*op))
          ret = minStatus(ret, gimplify_expr(op, pre, post, is_formal_register_temporary, kFbRvalue));
        break;
      case tree_code::bit_field_ref:
        ret = minStatus(ret, gimplifyValue(tree_operand_slot(t, 1), pre, post));
        ret = minStatus(ret, gimplifyValue(tree_operand_slot(t, 2), pre, post));
        break;
      default: break;
    }
    // The base operand may have been replaced since the reference was built, so conversions that
    // no longer matter are removed and the effect mark is brought up to date. Going from the
    // inside out lets each outer node see the final mark of the one below.
    stripUselessConversions(tree_operand_slot(t, 0));
    recalculate_side_effects(t);
  }
  ret = minStatus(ret, gimplify_expr(p, pre, post, is_minimal_lvalue, fallback ? fallback : kFbRvalue));
  // Done for reads alone, because the canonical form may wrap the reference in a conversion, which
  // could not be stored to.
  if ((fallback & kFbRvalue) && code(*slot) == tree_code::component_ref) canonicalize_component_ref(slot);
  return ret;
}

int32_t gimplifyBinaryOperands(tree* slot, tree* pre, tree* post) {
  tree t = *slot;
  auto isRef = [](tree x) {
    const tree_code c = x ? code(x) : tree_code::error_mark;
    return c == tree_code::component_ref || c == tree_code::view_convert_expr ||
           (c >= tree_code::array_ref && c <= tree_code::matrix_ref);
  };
  int32_t a, b;
  // Both sides append to the same pre list, so the order of these calls is the order of the
  // emitted statements. When only the left side is a reference, the statements of the right side
  // come first; otherwise the order is left, then right.
  if (isRef(tree_operand(t, 0)) && !isRef(tree_operand(t, 1))) {
    b = gimplifyValue(tree_operand_slot(t, 1), pre, post);
    a = gimplifyValue(tree_operand_slot(t, 0), pre, post);
  } else {
    a = gimplifyValue(tree_operand_slot(t, 0), pre, post);
    b = gimplifyValue(tree_operand_slot(t, 1), pre, post);
  }
  recalculate_side_effects(t);
  return minStatus(a, b);
}

// Truth operations and comparisons are retyped in place, truth operations after their operands
// have been treated alike. Other expressions are wrapped in a conversion, so the caller has to
// store the returned tree instead of relying on the old one.
tree boolify(tree e) {
  tree type = typeOf(e);
  if (type && code(type) == tree_code::boolean_type) return e;
  const tree_code c = code(e);
  switch (c) {
    case tree_code::truth_andif_expr:
    case tree_code::truth_orif_expr:
    case tree_code::truth_and_expr:
    case tree_code::truth_or_expr:
    case tree_code::truth_xor_expr:
      *tree_operand_slot(e, 1) = boolify(tree_operand(e, 1));
      [[fallthrough]];
    case tree_code::truth_not_expr:
      *tree_operand_slot(e, 0) = boolify(tree_operand(e, 0));
      tcommon(e)->type = boolType();
      return e;
    default:
      if (tree_code_class_of(c) == tree_code_class::comparison) {
        tcommon(e)->type = boolType();
        return e;
      }
      return fold_convert(boolType(), e);
  }
}

// An aggregate comparison: structures field by field, arrays element by
// element, combined by and (==) or or (!=).
tree aggregateComparison(tree_code c, tree type, tree a, tree b);
tree compareParts(tree_code c, tree type, tree a, tree b) {
  tree partType = typeOf(a);
  if (isAggregate(partType)) return aggregateComparison(c, type, a, b);
  return build2_stat(c, type, a, b);
}
tree aggregateComparison(tree_code c, tree type, tree a, tree b) {
  tree aggregate = typeOf(a);
  const tree_code joiner = c == tree_code::eq_expr ? tree_code::truth_and_expr : tree_code::truth_or_expr;
  tree result = nullptr;
  auto join = [&](tree part) {
    result = result ? build2_stat(joiner, type, result, part) : part;
  };
  if (code(aggregate) == tree_code::array_type) {
    tree last = array_type_last_index(aggregate);
    tree element = typeOf(aggregate);
    if (!last || code(last) != tree_code::integer_cst) {
      fail(__LINE__, "gimplify_expr");
      return nullptr;
    }
    // The domain gives the last index, so a last index of 2 means three elements and the result
    // (a[0] == b[0] and a[1] == b[1]) and a[2] == b[2]. The operands are copied for every part,
    // because the finished tree would otherwise hold them several times and be rewritten in place.
    const int64_t n = int64_t(tree_as<tree_int_cst>(last)->low) + 1;
    for (int64_t i = 0; i < n; ++i) {
      tree index = build_int_cst_type(integer_type_node(), i);
      tree ea = build4_stat(tree_code::array_ref, element, unshare_tree_copy(a), index, nullptr, nullptr);
      tree eb = build4_stat(tree_code::array_ref, element, unshare_tree_copy(b), index, nullptr, nullptr);
      join(compareParts(c, type, ea, eb));
    }
  } else {
    for (tree f = tree_as<tree_type>(aggregate)->values; f; f = tcommon(f)->chain) {
      if (code(f) != tree_code::field_decl) continue;
      tree fieldName = tree_as<tree_decl_minimal>(f)->name;
      tree fa = glsl_build_field_ref(unshare_tree_copy(a), fieldName);
      tree fb = glsl_build_field_ref(unshare_tree_copy(b), fieldName);
      if (!fa || !fb) return nullptr;
      join(compareParts(c, type, fa, fb));
    }
  }
  // No parts: equal and not different.
  return result ? result : (c == tree_code::eq_expr ? trueOf(type) : falseOf(type));
}

// Whether a type holds a floating-point part (compared by value, where -0
// equals 0 and NaN equals nothing, so never as bits).
bool holdsReal(tree type) {
  if (!type) return false;
  // Looks through vectors, matrices, arrays and nested structures, since one float at any depth
  // rules out comparing the whole as an integer: 0.0 and -0.0 differ in bits but compare equal.
  switch (code(type)) {
    case tree_code::real_type: return true;
    case tree_code::vector_type:
    case tree_code::matrix_type:
    case tree_code::array_type: return holdsReal(typeOf(type));
    case tree_code::record_type:
    case tree_code::block_type:
      for (tree f = tree_as<tree_type>(type)->values; f; f = tcommon(f)->chain)
        if (code(f) == tree_code::field_decl && holdsReal(typeOf(f))) return true;
      return false;
    default: return false;
  }
}

int32_t gimplifyComparison(tree* slot, tree* pre, tree* post) {
  tree t = *slot;
  tree a = tree_operand(t, 0), b = tree_operand(t, 1);
  tree type = typeOf(a);
  if (!isAggregate(type)) return gimplifyBinaryOperands(slot, pre, post);
  const tree_code c = code(t);
  stripSignNops(&a);
  stripSignNops(&b);
  // An aggregate that has a machine mode, is not an array and holds no floating-point part is
  // compared in one step as an unsigned integer of the same mode. The others are split into parts,
  // which makes sense for == and != alone, so other comparisons of them fail.
  if (type_mode(type) != BLKmode && code(type) != tree_code::array_type && !holdsReal(type)) {
    tree asInt = glsl_type_for_machine_mode(type_mode(type), 1);
    if (!asInt) {
      fail(__LINE__, "gimplify_expr");
      return kGsError;
    }
    tree folded = fold_or_build2(c, typeOf(t), build1_stat(tree_code::view_convert_expr, asInt, a),
                                 build1_stat(tree_code::view_convert_expr, asInt, b));
    *slot = folded;
    return kGsOk;
  }
  if (c != tree_code::eq_expr && c != tree_code::ne_expr) {
    fail(__LINE__, "gimplify_expr");
    return kGsError;
  }
  tree r = aggregateComparison(c, typeOf(t), a, b);
  if (!r) return kGsError;
  *slot = r;
  return kGsOk;
}

int32_t gimplifySelfMod(tree* slot, tree* pre, tree* post, bool wantValue) {
  tree t = *slot;
  const tree_code c = code(t);
  if (c < tree_code::predecrement_expr || c > tree_code::postincrement_expr) {
    fail(__LINE__, "gimplify_self_mod_expr");
    return kGsError;
  }
  const bool postfix = c == tree_code::postdecrement_expr || c == tree_code::postincrement_expr;
  const tree_code arith =
      c == tree_code::preincrement_expr || c == tree_code::postincrement_expr ? tree_code::plus_expr : tree_code::minus_expr;
  tree* lvalue = tree_operand_slot(t, 0);
  // Effects pending from the lvalue itself, such as those of an index in a[i++]++, are collected
  // apart when the old value is wanted. They can then be placed after this update instead of
  // mixing with the caller's own pending statements.
  tree ownPost = nullptr;
  tree* opPost = postfix && wantValue ? &ownPost : post;
  int32_t ret = gimplify_expr(lvalue, pre, opPost, is_lvalue_operand, kFbLvalue);
  if (ret == kGsError) return ret;
  tree amount = tree_operand(t, 1);
  tree update = build2_stat(tree_code::modify_expr, typeOf(*lvalue), *lvalue,
                            build2_stat(arith, typeOf(*lvalue), unshare_tree_copy(*lvalue), amount));
  // No old value is needed, so the whole expression becomes the assignment x = x + amount. kGsOk
  // sends it round again as a modify_expr, which also provides the result when a value is wanted.
  if (!postfix || !wantValue) {
    *slot = update;
    stmt_list_append_nonnull(ownPost, pre);
    return kGsOk;
  }
  tree value = unshare_tree_copy(*lvalue);
  ret = gimplifyValue(&value, pre, post);
  if (ret == kGsError) return ret;
  // With i at 5, the saving form emits __Tmp = i, then i = i + 1, and yields __Tmp, which stays 5
  // while a later element that reads i sees 6. The ordinary form below yields the value itself and
  // leaves the update in post, to run after the statement that uses it.
  if (*parameter_direction_byte(t) & kExprConstructorElementMark) {
    // The old value is saved at once, before the update.
    tree saved = create_tmp_var(typeOf(value), "__Tmp");
    stmt_list_append_nonnull(build2_stat(tree_code::modify_expr, typeOf(saved), saved, value), pre);
    gimplify_and_append_statement(update, pre);
    stmt_list_append_nonnull(ownPost, pre);
    *slot = saved;
    return kGsAllDone;
  }
  gimplify_and_append_statement(update, post);
  stmt_list_append_nonnull(ownPost, post);
  *slot = value;
  return kGsAllDone;
}

int32_t gimplifySaveExpr(tree* slot, tree* pre, tree* post) {
  tree t = *slot;
  if (code(t) != tree_code::save_expr) {
    fail(__LINE__, "gimplify_save_expr");
    return kGsError;
  }
  // The resolved mark: flag byte 2, bit 5.
  if (!tcommon(t)->unused_5) {
    tree value = tree_operand(t, 0);
    if (isVoidType(typeOf(value))) {
      gimplify_and_append_statement(value, pre);
      value = nullptr;
    } else {
      value = initialized_temporary_of(value, pre, post);
    }
    *tree_operand_slot(t, 0) = value;
    tcommon(t)->unused_5 = 1;
  }
  *slot = tree_operand(t, 0);
  return kGsAllDone;
}

int32_t gimplifyCond(tree* slot, tree* pre, int32_t fallback) {
  tree t = *slot;
  tree type = typeOf(t);
  if (!isVoidType(type)) {
    tree result;
    // Storing through the result needs the chosen object itself, not a copy. Each arm therefore
    // stores its address, and the result is an indirection through the pointer.
    if ((fallback & kFbLvalue) && !(fallback & kFbRvalue)) {
      // Only an lvalue will do: the arms' addresses in a pointer temporary.
      tree pointer = make_pointer_type(type);
      tree temp = create_tmp_var(pointer, "iftmp");
      for (int arm = 1; arm <= 2; ++arm) {
        tree* a = tree_operand_slot(t, arm);
        if (*a && !isVoidType(typeOf(*a)))
          *a = build2_stat(tree_code::modify_expr, pointer, temp, makeAddress(*a));
      }
      result = build1_stat(tree_code::indirect_ref, type, temp);
    } else {
      // For x = c ? 3 : f(), the arms become iftmp = 3 and iftmp = f(), and iftmp stands in for
      // the expression. The calls of an arm stay inside it, so the arm not chosen has no effect. A
      // void arm is left alone and stores nothing.
      tree temp = create_tmp_var(type, "iftmp");
      for (int arm = 1; arm <= 2; ++arm) {
        tree* a = tree_operand_slot(t, arm);
        if (*a && !isVoidType(typeOf(*a))) *a = build2_stat(tree_code::modify_expr, type, temp, *a);
      }
      result = temp;
    }
    // The void type has to be set before the node is submitted again. It takes the second visit to
    // the statement form below; with its old type the node would come back here and be split
    // without end.
    tcommon(t)->type = voidType();
    recalculate_side_effects(t);
    gimplify_and_append_statement(t, pre);
    *slot = result;
    return kGsAllDone;
  }
  // A statement: the condition becomes a list that ends in if_expr.
  tree condition = boolify(tree_operand(t, 0));
  tree condList = nullptr;
  int32_t ret = gimplify_expr(&condition, &condList, nullptr, is_condition_operand, kFbRvalue);
  if (ret == kGsError) return ret;
  // if_expr may carry no side-effect mark, so it is appended by the form that keeps it regardless.
  // It has to be last in the list, after the statements that compute the condition.
  stmt_list_append_nonnull(build1_stat(tree_code::if_expr, boolType(), condition), &condList);
  *tree_operand_slot(t, 0) = condList;
  bool armEffects = false;
  for (int arm = 1; arm <= 2; ++arm) {
    tree* a = tree_operand_slot(t, arm);
    if (!*a) continue;
    gimplify_to_statement_list(a);
    if (tcommon(*a)->side_effects) armEffects = true;
  }
  // With no effects in either arm there is nothing to choose between. The condition's list stays,
  // because computing the condition may itself have effects.
  if (!armEffects) {
    *slot = condList;
    return kGsAllDone;
  }
  tcommon(t)->side_effects = 1;
  if (fallback == kFbLvalue) *slot = initialized_temporary_of(t, pre, nullptr);
  return kGsAllDone;
}

int32_t gimplifyBind(tree* slot, tree* pre) {
  tree bind = *slot;
  gimplify_context* c = context();
  // The value is moved out before the body is gimplified, so the store into the temporary is
  // reduced together with the rest of the body. Afterwards the bind is an ordinary statement for
  // pre, and the temporary takes its place in the expression.
  tree temp = voidify_wrapper_expr(bind, nullptr);
  for (tree v = tree_operand(bind, 0); v; v = tcommon(v)->chain)
    if (code(v) == tree_code::var_decl) dc(v)->flags2 |= kDeclSeenInBind;
  if (!c) {
    fail(__LINE__, "gimplify_bind_expr");
    return kGsError;
  }
  // The open binds form a stack threaded through the chain field of the nodes. It is unlinked
  // again below, and pop_gimplify_context refuses to close a context while an entry is left on it.
  tcommon(bind)->chain = c->bindExprStack;
  c->bindExprStack = bind;
  const uint8_t saved = c->saveStack;
  c->saveStack = 0;
  gimplify_to_statement_list(tree_operand_slot(bind, 1));
  if (c->saveStack) {
    fail(__LINE__, "gimplify_bind_expr");
    return kGsError;
  }
  c->saveStack = saved;
  c->bindExprStack = tcommon(bind)->chain;
  tcommon(bind)->chain = nullptr;
  if (temp) {
    stmt_list_append_nonnull(bind, pre);
    *slot = temp;
    return kGsOk;
  }
  return kGsAllDone;
}

int32_t gimplifyStatementList(tree* slot, tree* pre) {
  tree list = *slot;
  tree temp = voidify_wrapper_expr(list, nullptr);
  statement_iterator it = tsi_start(list);
  while (!tsi_end_p(it)) {
    // A statement may vanish, grow into a list or stay single. A list is spliced in before the
    // current position and its old entry removed, so the result remains flat, which
    // annotate_all_with_locus requires. The spliced statements were reduced already and are not
    // visited again.
    gimplify_statement_in_place(tsi_stmt_slot(it));
    tree s = tsi_stmt(it);
    if (!s) {
      stmt_iterator_unlink(&it);
    } else if (code(s) == tree_code::statement_list) {
      tsi_link_before(&it, s, kTsiSameStmt);
      stmt_iterator_unlink(&it);
    } else {
      tsi_next(&it);
    }
  }
  if (temp) {
    stmt_list_append_nonnull(list, pre);
    *slot = temp;
    return kGsOk;
  }
  return kGsAllDone;
}

tree calleeDecl(tree call) {
  tree fn = get_callee_fndecl(call);
  return fn && code(fn) == tree_code::function_decl ? fn : nullptr;
}

int32_t gimplifyCall(tree* slot, tree* pre, tree* post, int32_t fallback) {
  tree call = *slot;
  if (code(call) != tree_code::call_expr) {
    fail(__LINE__, "gimplify_call_expr");
    return kGsError;
  }
  if (!tree_as<tree_exp>(call)->locus) tree_as<tree_exp>(call)->locus = inputLocation();
  tree decl = calleeDecl(call);
  const bool builtin = decl && tree_as<tree_function_decl>(decl)->builtin_class != 0;
  if (builtin) {
    // Folding is tried before the arguments are touched, and again after they have been reduced,
    // when more may be known about them. kGsOk sends the replacement through the gimplifier, since
    // it can be an arbitrary expression.
    if (tree folded = glsl_fold_builtin_call(call, fallback == kFbNone)) {
      *slot = folded;
      return kGsOk;
    }
  }
  int32_t ret = gimplifyValue(tree_operand_slot(call, 1), pre, post);
  // Arguments start at operand 3; operand 1 is the function being called. With five operands there
  // are two arguments, and the offset position is counted from the first argument, not from the
  // first operand.
  const int32_t n = tree_operand_length(call);
  // The argument that must stay a constant expression (texture offsets).
  const int32_t offsetIndex = builtin ? glsl_builtin_offset_argument(decl, n - 3) : -1;
  tree parm = decl ? tree_as<tree_decl_non_common>(decl)->arguments : nullptr;
  for (int32_t i = 3; i < n; ++i, parm = parm ? tcommon(parm)->chain : nullptr) {
    const int32_t index = i - 3;
    if (index == offsetIndex) continue;
    tree* arg = tree_operand_slot(call, i);
    if (!*arg) continue;
    // Either low bit of the parameter's direction byte means that the call stores into the
    // argument. The parameter list is walked beside the arguments and may run out or be missing,
    // as for a call without a known declaration; such arguments are treated as inputs.
    const bool out = parm && (*parameter_direction_byte(parm) & 3);
    uint8_t* mark = parameter_direction_byte(*arg);
    const uint8_t savedMark = *mark;
    if (out) *mark |= kExprOutArgumentMark;
    // Reducing the argument may put another node in the slot, so the original is remembered to
    // take the mark off again. The mark has to go because the node can be a declaration used
    // elsewhere, where a leftover mark would cause a write-back.
    tree argument = *arg;
    int32_t r;
    if (out && !isSwizzle(*arg, "gimplify_call_expr")) {
      // An out argument stays the object the call writes back to (a copy
      // in a temporary would lose the write); a swizzle is copied and
      // written back component by component.
      r = gimplify_expr(arg, pre, post, is_lvalue_operand, kFbLvalue);
    } else if (is_register_type(typeOf(*arg))) {
      r = gimplifyValue(arg, pre, post);
    } else {
      tree size = typeOf(*arg) ? tree_as<tree_type>(typeOf(*arg))->size_unit : nullptr;
      if (size && code(size) != tree_code::integer_cst)
        *arg = build2_stat(tree_code::with_size_expr, typeOf(*arg), *arg, size);
      r = gimplify_expr(arg, pre, post, is_lvalue_operand, kFbEither);
    }
    *parameter_direction_byte(argument) = (*parameter_direction_byte(argument) & ~kExprOutArgumentMark) |
                                          (savedMark & kExprOutArgumentMark);
    ret = minStatus(ret, r);
  }
  if (ret == kGsError) return ret;
  if (builtin) {
    if (tree folded = glsl_fold_builtin_call(call, fallback == kFbNone)) {
      *slot = folded;
      return kGsOk;
    }
  }
  // Once the effect mark is gone, a call whose value nobody uses is dropped by
  // stmt_list_append_effective, and isRegisterRhs lets it be assigned directly instead of going
  // through a temporary.
  if (call_flags_of_expr(call) & 3) tcommon(call)->side_effects = 0;
  if (fallback == kFbLvalue) {
    *slot = initialized_temporary_of(call, pre, post);
    return kGsAllDone;
  }
  return ret;
}

int32_t gimplifyTarget(tree* slot, tree* pre, tree* post) {
  tree t = *slot;
  tree var = tree_operand(t, 0);
  tree init = tree_operand(t, 1);
  if (init) {
    // The first visit declares the variable, runs the initialiser and clears operand 1. A later
    // visit then finds no initialiser and yields just the variable, so the effects do not happen
    // twice; the declaration flag proves that the first visit took place.
    gimple_add_tmp_var(var);
    if (!isVoidType(typeOf(init))) init = build2_stat(tree_code::init_expr, typeOf(var), var, init);
    gimplify_statement_in_place(&init);
    if (init) stmt_list_append_effective(init, pre);
    *tree_operand_slot(t, 1) = nullptr;
    // Under a condition the initialiser may not have run, so the clean-up is guarded by a flag.
    // The flag is set beside the initialiser, while its clearing goes to conditionalCleanups,
    // which the enclosing clean-up point emits ahead of its body.
    if (tree cleanup = tree_operand(t, 2); cleanup && !errorsReported()) {
      gimplify_statement_in_place(&cleanup);
      gimplify_context* c = context();
      if (c && c->conditions) {
        tree flag = create_tmp_var(boolType(), "cleanup");
        tree set = build2_stat(tree_code::modify_expr, boolType(), flag, trueOf(boolType()));
        tree clear = build2_stat(tree_code::modify_expr, boolType(), flag, falseOf(boolType()));
        tree guarded = build3_stat(tree_code::cond_expr, voidType(), flag, cleanup, nullptr);
        stmt_list_append_nonnull(clear, &c->conditionalCleanups);
        stmt_list_append_nonnull(set, pre);
        stmt_list_append_nonnull(build1_stat(tree_code::with_cleanup_expr, voidType(), guarded), pre);
      } else {
        stmt_list_append_nonnull(build1_stat(tree_code::with_cleanup_expr, voidType(), cleanup), pre);
      }
    }
  } else if (!(dc(var)->flags2 & kDeclSeenInBind)) {
    fail(__LINE__, "gimplify_target_expr");
    return kGsError;
  }
  (void)post;
  *slot = var;
  return kGsOk;
}

// Run over initialisers that stay in static data, where a label can be reached without a statement
// naming it. The walk does not enter types.
tree markLabelReferenced(tree* slot, int* walkSubtrees, void*) {
  if (code(*slot) == tree_code::label_decl) tcommon(*slot)->side_effects = 1;
  if (tree_is_type(*slot)) *walkSubtrees = 0;
  return nullptr;
}

int32_t gimplifyDecl(tree* slot, tree* pre) {
  tree decl = tree_operand(*slot, 0);
  *slot = nullptr;
  if (!decl || is_error_mark(decl)) return kGsAllDone;
  if ((code(decl) == tree_code::var_decl || code(decl) == tree_code::type_decl) && typeOf(decl) &&
      !tcommon(typeOf(decl))->constant)
    gimplify_type_size_fields(typeOf(decl), pre);
  if (code(decl) == tree_code::var_decl && !(dc(decl)->flags2 & kDeclExternal)) {
    tree size = dc(decl)->size_unit;
    if (!size || code(size) != tree_code::integer_cst) {
      fail(__LINE__, "gimplify_decl_expr");
      return kGsError;
    }
    tree init = dc(decl)->initial;
    // A static variable keeps its initialiser as data. For an automatic one it is detached and
    // turned into an assignment at the place of the declaration, so it is carried out each time
    // control passes there.
    if (init && !is_error_mark(init)) {
      if (tcommon(decl)->static_flag) {
        tree_walk_core(&dc(decl)->initial, markLabelReferenced, nullptr, nullptr, nullptr);
      } else {
        dc(decl)->initial = nullptr;
        tree assign = build2_stat(tree_code::init_expr, voidType(), decl, init);
        gimplify_and_append_statement(assign, pre);
      }
    }
    if ((dc(decl)->flags1 & kDeclArtificial) && !tree_as<tree_decl_minimal>(decl)->name &&
        !(dc(decl)->flags2 & kDeclSeenInBind))
      gimple_add_tmp_var(decl);
  }
  return kGsAllDone;
}

int32_t gimplifyReturn(tree* slot, tree* pre) {
  tree ret = *slot;
  tree value = tree_operand(ret, 0);
  compiler_tree_band* tb = current_tree_band();
  tree fn = tb ? tb->currentFunctionDecl : nullptr;
  tree result = fn ? tree_as<tree_decl_non_common>(fn)->result : nullptr;
  if (!value || is_error_mark(value) || code(value) == tree_code::result_decl) return kGsAllDone;
  tree fnType = fn ? typeOf(fn) : nullptr;
  if (!fnType || isVoidType(typeOf(fnType))) {
    gimplify_and_append_statement(value, pre);
    *tree_operand_slot(ret, 0) = nullptr;
    return kGsAllDone;
  }
  if ((code(value) != tree_code::modify_expr && code(value) != tree_code::init_expr)) {
    fail(__LINE__, "gimplify_return_expr");
    return kGsError;
  }
  tree target = tree_operand(value, 0);
  if (target && code(target) == tree_code::indirect_ref) target = tree_operand(target, 0);
  if (!target || code(target) != tree_code::result_decl) {
    fail(__LINE__, "gimplify_return_expr");
    return kGsError;
  }
  // A result held in a register is first computed into one temporary that the returns of the
  // function share, and the return statement then copies it into the result. A result in memory is
  // stored directly, and the return names just the result object.
  if (result && !aggregate_value_p(result, fn)) {
    gimplify_context* c = context();
    if (c && !c->returnTemp) c->returnTemp = create_tmp_var(typeOf(result), "retval");
    tree temp = c ? c->returnTemp : create_tmp_var(typeOf(result), "retval");
    *tree_operand_slot(value, 0) = temp;
    gimplify_and_append_statement(value, pre);
    *tree_operand_slot(ret, 0) = build2_stat(tree_code::modify_expr, typeOf(result), result, temp);
  } else {
    gimplify_and_append_statement(value, pre);
    *tree_operand_slot(ret, 0) = result ? result : target;
  }
  return kGsAllDone;
}

tree lowBound(tree label) { return tree_operand(label, 0); }

int32_t gimplifySwitch(tree* slot, tree* pre) {
  tree sw = *slot;
  int32_t ret = gimplifyValue(tree_operand_slot(sw, 0), pre, nullptr);
  if (ret == kGsError) return ret;
  gimplify_context* c = context();
  // A switch without a body must already carry its label vector, which means it was lowered
  // earlier and just its condition needed attention. Having both, or neither, is inconsistent.
  if (!tree_operand(sw, 1)) {
    if (!tree_operand(sw, 2)) {
      fail(__LINE__, "gimplify_switch_expr");
      return kGsError;
    }
    return kGsAllDone;
  }
  if (tree_operand(sw, 2) || !c) {
    fail(__LINE__, "gimplify_switch_expr");
    return kGsError;
  }
  // The labels of this switch are gathered by addCaseLabel while its body is gimplified. The outer
  // list is put aside for that time, so the cases of a nested switch do not end up in the
  // enclosing one.
  vec_header* saved = c->caseLabels;
  c->caseLabels = nullptr;
  gimplify_to_statement_list(tree_operand_slot(sw, 1));
  vec_header* labels = c->caseLabels;
  c->caseLabels = saved;
  const uint32_t n = labels ? labels->count : 0;
  tree* all = labels ? reinterpret_cast<tree*>(labels + 1) : nullptr;
  // Keep the non-empty ranges; one default at most.
  tree defaultLabel = nullptr;
  uint32_t kept = 0;
  tree* sorted = static_cast<tree*>(gc_alloc_object(sizeof(tree) * (n + 1)));
  if (!sorted) return kGsError;
  for (uint32_t i = 0; i < n; ++i) {
    tree l = all[i];
    tree low = lowBound(l), high = tree_operand(l, 1);
    if (!low) {
      if (defaultLabel) {
        fail(__LINE__, "gimplify_switch_expr");
        return kGsError;
      }
      defaultLabel = l;
      continue;
    }
    // A range such as 5 to 3 matches nothing and is left out of the vector, though its label
    // statement stays in the body. A label without a low bound is the default.
    if (high && tree_int_cst_less_p(high, low)) continue;
    sorted[kept++] = l;
  }
  // Ascending by low bound (insertion sort: stable, labels are few).
  for (uint32_t i = 1; i < kept; ++i)
    for (uint32_t j = i; j > 0 && tree_int_cst_less_p(lowBound(sorted[j]), lowBound(sorted[j - 1])); --j) {
      tree x = sorted[j];
      sorted[j] = sorted[j - 1];
      sorted[j - 1] = x;
    }
  if (!defaultLabel)
    defaultLabel = build3_stat(tree_code::case_label_expr, voidType(), nullptr, nullptr, make_artificial_label());
  // Labels 7, 2 and a default give a vector of three: 2, 7, default. The default is in the last
  // slot, and one with a fresh label is made when the source has none. The lowered form is flat:
  // the switch, its body and the end marker follow one another in pre, and the slot becomes empty.
  tree vector = make_tree_vec(int32_t(kept + 1));
  for (uint32_t i = 0; i < kept; ++i) tree_as<tree_vec>(vector)->elements[i] = sorted[i];
  tree_as<tree_vec>(vector)->elements[kept] = defaultLabel;
  *tree_operand_slot(sw, 2) = vector;
  tree body = tree_operand(sw, 1);
  *tree_operand_slot(sw, 1) = nullptr;
  stmt_list_append_nonnull(sw, pre);
  stmt_list_append_nonnull(body, pre);
  tree end = build0_stat(tree_code::endswitch_expr, voidType());
  tcommon(end)->side_effects = 1;
  stmt_list_append_nonnull(end, pre);
  *slot = nullptr;
  return kGsAllDone;
}

int32_t addCaseLabel(tree label) {
  gimplify_context* c = context();
  if (!c) {
    fail(__LINE__, "gimplify_expr");
    return kGsError;
  }
  vec_header* v = c->caseLabels;
  const uint32_t used = v ? v->count : 0;
  // The vector is a header followed directly by the label pointers. It starts with room for 8 and
  // doubles when full, 8 to 16 to 32, with the old entries copied over; the context must be given
  // the new block before the label is stored.
  if (!v || v->count == v->capacity) {
    const uint32_t capacity = v ? v->capacity * 2 : 8;
    auto* grown = static_cast<vec_header*>(gc_alloc_object(sizeof(vec_header) + sizeof(tree) * capacity));
    if (!grown) return kGsError;
    grown->count = used;
    grown->capacity = capacity;
    if (v) memcpy(grown + 1, v + 1, sizeof(tree) * used);
    v = c->caseLabels = grown;
  }
  reinterpret_cast<tree*>(v + 1)[v->count++] = label;
  return kGsAllDone;
}

int32_t gimplifyLoop(tree* slot, tree* pre) {
  gimplify_context* c = context();
  tree savedExit = c ? c->exitLabel : nullptr;
  // The exit label belongs to one loop. The outer loop's label is saved and cleared, so an exit in
  // this body makes its own, and it is put back at the end. The code becomes start label, body,
  // jump to start and, if something exits, the exit label.
  if (c) c->exitLabel = nullptr;
  tree start = make_artificial_label();
  stmt_list_append_nonnull(build1_stat(tree_code::label_expr, voidType(), start), pre);
  gimplify_and_append_statement(tree_operand(*slot, 0), pre);
  stmt_list_append_nonnull(make_goto_to_label(&start), pre);
  if (c && c->exitLabel) stmt_list_append_nonnull(build1_stat(tree_code::label_expr, voidType(), c->exitLabel), pre);
  if (c) c->exitLabel = savedExit;
  *slot = nullptr;
  return kGsAllDone;
}

int32_t gimplifyConstructorStatement(tree* slot, tree* pre, int32_t fallback) {
  tree ctor = *slot;
  if (fallback == kFbNone) {
    // The value is not wanted, so nothing is built. Elements with effects are still run, in their
    // order, and the others are discarded; with no such element the slot becomes null.
    tree effects = nullptr;
    const uint32_t n = constructor_element_count(ctor);
    constructor_elt* e = constructor_elements(ctor);
    for (uint32_t i = 0; i < n; ++i)
      if (e[i].value && tcommon(e[i].value)->side_effects) gimplify_and_append_statement(e[i].value, &effects);
    *slot = effects;
    return kGsAllDone;
  }
  if (fallback == kFbLvalue) {
    *slot = initialized_temporary_of(ctor, pre, nullptr);
    return kGsAllDone;
  }
  return kGsAllDone;
}

}  // namespace

int32_t gimplify_modify_expr(tree* slot, tree* pre, tree* post, bool wantValue);

namespace {
int32_t gimplifyExpr(tree* slot, tree* pre, tree* post, gimple_predicate predicate, int32_t fallback);
}  // namespace

// Recursion driven by the shader's nesting is bounded: past the depth guard
// the compile fails with its error.
int32_t gimplify_expr(tree* slot, tree* pre, tree* post, gimple_predicate predicate, int32_t fallback) {
  // An empty slot is finished by definition. The guard must be left exactly when it was entered,
  // which is why the work is in a separate function with many returns and this one has a single
  // exit after it.
  if (!*slot) return kGsAllDone;
  if (!tree_recursion_enter()) return kGsError;
  const int32_t ret = gimplifyExpr(slot, pre, post, predicate, fallback);
  tree_recursion_leave();
  return ret;
}

namespace {
int32_t gimplifyExpr(tree* slot, tree* pre, tree* post, gimple_predicate predicate, int32_t fallback) {
  tree internalPre = nullptr, internalPost = nullptr;
  const bool isStatement = predicate == is_statement_tree;
  // A null list from the caller means that it has no place for statements that must run first or
  // last. They are gathered locally and folded into the slot at the end; for a wanted value
  // without a pre list that is impossible and counts as a failure.
  if (!pre) pre = &internalPre;
  if (!post) post = &internalPost;
  // The current location follows the expression being processed, so that new statements and errors
  // refer to it. Each return below restores the saved one, and a new return has to do the same.
  const uint32_t savedLocation = inputLocation();
  if (uint32_t l = locusOf(*slot)) setInputLocation(l);
  int32_t ret;
  // The loop rewrites the slot until it is stable. kGsOk means that the node was replaced and is
  // to be examined again; kGsAllDone and kGsError end the loop.
  do {
    stripUselessConversions(slot);
    tree saved = *slot;
    if (!saved) {
      ret = kGsAllDone;
      break;
    }
    if (is_error_mark(saved) || is_error_mark(typeOf(saved))) {
      ret = kGsError;
      break;
    }
    ret = lang_hooks.gimplify_expr_hook ? lang_hooks.gimplify_expr_hook(slot) : kGsUnhandled;
    if (ret == kGsOk) {
      // In a do loop, continue goes to the condition, so the changed status decides whether
      // another round follows. A hook that claims progress but left the node as it was is taken as
      // finished; without this the loop would not end.
      if (!*slot || *slot == saved) ret = kGsAllDone;
      continue;
    }
    if (ret != kGsUnhandled) break;
    ret = kGsOk;
    tree t = *slot;
    const tree_code c = code(t);
    switch (c) {
      case tree_code::integer_cst:
      case tree_code::real_cst:
      case tree_code::fixed_cst:
      case tree_code::vector_cst:
      case tree_code::string_cst:
      case tree_code::result_decl:
      case tree_code::ssa_name:
      case tree_code::function_decl:
      case tree_code::field_decl:
      case tree_code::type_decl:
      case tree_code::continue_expr:
      case tree_code::break_expr:
      case tree_code::discard_expr:
      case tree_code::beginloop_expr:
      case tree_code::endloop_expr: ret = kGsAllDone; break;
      case tree_code::if_expr:
        ret = gimplify_expr(tree_operand_slot(t, 0), pre, post, is_condition_operand, kFbRvalue);
        if (ret != kGsError) ret = kGsAllDone;
        break;
      case tree_code::break_z_expr:
        ret = gimplify_expr(tree_operand_slot(t, 0), pre, post, is_variable_operand, kFbRvalue);
        if (ret != kGsError) ret = kGsAllDone;
        break;
      case tree_code::label_decl:
        tcommon(t)->side_effects = 1;
        ret = kGsAllDone;
        break;
      case tree_code::var_decl:
      case tree_code::parm_decl: ret = gimplifyVarOrParm(slot); break;
      case tree_code::const_decl:
        if (!(fallback & kFbLvalue) && dc(t)->initial) *slot = dc(t)->initial;
        else ret = kGsAllDone;
        break;
      case tree_code::component_ref:
      case tree_code::array_ref:
      case tree_code::array_range_ref:
      case tree_code::vertice_ref:
      case tree_code::vector_ref:
      case tree_code::matrix_ref:
      case tree_code::view_convert_expr: ret = gimplifyCompoundLval(slot, pre, post, fallback ? fallback : kFbRvalue); break;
      case tree_code::bit_field_ref:
        ret = minStatus(gimplify_expr(tree_operand_slot(t, 0), pre, post, is_lvalue_operand, kFbEither),
                        minStatus(gimplifyValue(tree_operand_slot(t, 1), pre, post),
                                  gimplifyValue(tree_operand_slot(t, 2), pre, post)));
        recalculate_side_effects(t);
        break;
      case tree_code::indirect_ref:
        *slot = foldIndirectOfAddress(t);
        if (*slot != t) break;
        [[fallthrough]];
      case tree_code::align_indirect_ref:
      case tree_code::misaligned_indirect_ref:
        ret = gimplify_expr(tree_operand_slot(t, 0), pre, post, decl_is_register_candidate, kFbRvalue);
        recalculate_side_effects(t);
        break;
      case tree_code::addr_expr: {
        tree* op = tree_operand_slot(t, 0);
        // The address of an indirection is the pointer itself, so &*p becomes p, converted if the
        // types differ. This avoids taking the address of an object just to drop it again.
        if (code(*op) == tree_code::indirect_ref) {
          tree inner = tree_operand(*op, 0);
          *slot = mainVariant(typeOf(inner)) == mainVariant(typeOf(t)) ? inner : fold_convert(typeOf(t), inner);
        } else if (code(*op) == tree_code::view_convert_expr) {
          *slot = fold_convert(typeOf(t), makeAddress(tree_operand(*op, 0)));
        } else {
          ret = gimplify_expr(op, pre, post, is_addressable_operand, kFbEither);
          if (ret != kGsError) {
            glsl_mark_addressable(*op);
            recompute_addr_expr_flags(t);
          }
        }
        break;
      }
      case tree_code::nop_expr:
      case tree_code::convert_expr: {
        tree op = tree_operand(t, 0);
        if (c == tree_code::nop_expr && isVoidType(typeOf(t)) && op && code(op) == tree_code::integer_cst &&
            tree_is_integer_zero(op)) {
          ret = kGsAllDone;
          break;
        }
        // If the result is void or nobody wants it, the conversion does nothing, and its operand
        // takes its place. The next round then judges the operand on its own, for instance as a
        // call or an assignment.
        if (isVoidType(typeOf(t)) || fallback == kFbNone) {
          *slot = op;
          break;
        }
        // Inner conversions that change nothing are collapsed; an outer one
        // that became useless goes.
        stripSignNops(tree_operand_slot(t, 0));
        if (uselessConversion(typeOf(t), typeOf(tree_operand(t, 0)))) {
          *slot = tree_operand(t, 0);
          break;
        }
        tree sub = tree_operand(t, 0);
        if (code(sub) == tree_code::component_ref) {
          canonicalize_component_ref(tree_operand_slot(t, 0));
        } else if (code(sub) == tree_code::addr_expr) {
          // &array to a pointer to its element: &array[low].
          tree object = tree_operand(sub, 0);
          tree to = typeOf(typeOf(t));
          tree objectType = typeOf(object);
          if (to && objectType && code(objectType) == tree_code::array_type &&
              mainVariant(typeOf(objectType)) == mainVariant(to)) {
            tree domain = tree_as<tree_type>(objectType)->values;
            tree low = domain ? tree_as<tree_type>(domain)->min_value : nullptr;
            if (!low) low = build_int_cst_type(integer_type_node(), 0);
            tree first = build4_stat(tree_code::array_ref, typeOf(objectType), object, low, nullptr, nullptr);
            tree address = build1_stat(tree_code::addr_expr, typeOf(t), first);
            recompute_addr_expr_flags(address);
            *slot = address;
            break;
          }
        }
        ret = gimplify_expr(tree_operand_slot(t, 0), pre, post, decl_is_register_candidate, kFbRvalue);
        recalculate_side_effects(t);
        break;
      }
      case tree_code::non_lvalue_expr:
        fail(__LINE__, "gimplify_expr");
        ret = kGsError;
        break;
      case tree_code::truth_andif_expr:
      case tree_code::truth_orif_expr: {
        tree right = tree_operand(t, 1);
        // With effects on the right, a && f() becomes a ? f() : false, and a || f() becomes a ?
        // true : f(), so f runs only when needed. Without effects, evaluating both sides cannot be
        // noticed, and the plain truth operation avoids a branch.
        if (right && tcommon(right)->side_effects) {
          // The right operand runs only when the left one does not decide.
          tree type = typeOf(t);
          *slot = c == tree_code::truth_andif_expr
                      ? build3_stat(tree_code::cond_expr, type, tree_operand(t, 0), right, falseOf(type))
                      : build3_stat(tree_code::cond_expr, type, tree_operand(t, 0), trueOf(type), right);
        } else {
          *slot = build2_stat(c == tree_code::truth_andif_expr ? tree_code::truth_and_expr : tree_code::truth_or_expr,
                              typeOf(t), tree_operand(t, 0), right);
        }
        break;
      }
      case tree_code::truth_not_expr:
        *tree_operand_slot(t, 0) = boolify(tree_operand(t, 0));
        ret = gimplifyValue(tree_operand_slot(t, 0), pre, post);
        recalculate_side_effects(t);
        break;
      case tree_code::truth_and_expr:
      case tree_code::truth_or_expr:
      case tree_code::truth_xor_expr: ret = gimplifyBinaryOperands(slot, pre, post); break;
      case tree_code::predecrement_expr:
      case tree_code::preincrement_expr:
      case tree_code::postdecrement_expr:
      case tree_code::postincrement_expr: ret = gimplifySelfMod(slot, pre, post, fallback != kFbNone); break;
      case tree_code::save_expr: ret = gimplifySaveExpr(slot, pre, post); break;
      case tree_code::modify_expr:
      case tree_code::init_expr:
        ret = gimplify_modify_expr(slot, pre, post, fallback != kFbNone);
        if (ret != kGsError && *slot && code(*slot) == tree_code::init_expr)
          tcommon(*slot)->code = static_cast<uint16_t>(tree_code::modify_expr);
        break;
      case tree_code::constructor: ret = gimplifyConstructorStatement(slot, pre, fallback); break;
      case tree_code::compound_expr: {
        tree* p = slot;
        while (code(*p) == tree_code::compound_expr) {
          // For (f(), g(), x), f and g are appended to pre in order and x remains in the slot. A
          // wanted value goes round the loop again; otherwise x is reduced here as a statement.
          gimplify_and_append_statement(tree_operand(*p, 0), pre);
          p = tree_operand_slot(*p, 1);
        }
        *slot = *p;
        if (fallback == kFbNone) {
          gimplify_statement_in_place(slot);
          ret = kGsAllDone;
        }
        break;
      }
      case tree_code::cond_expr: ret = gimplifyCond(slot, pre, fallback); break;
      case tree_code::bind_expr: ret = gimplifyBind(slot, pre); break;
      case tree_code::statement_list: ret = gimplifyStatementList(slot, pre); break;
      case tree_code::call_expr: ret = gimplifyCall(slot, pre, post, fallback); break;
      case tree_code::target_expr: ret = gimplifyTarget(slot, pre, post); break;
      case tree_code::cleanup_point_expr: {
        gimplify_context* gc = context();
        const uint32_t savedConditions = gc ? gc->conditions : 0;
        tree savedCleanups = gc ? gc->conditionalCleanups : nullptr;
        if (gc) {
          // Conditions outside this clean-up point do not concern temporaries created inside it,
          // so the count starts again at zero. The statements that clear guard flags are emitted
          // ahead of the body, and the outer state is put back afterwards.
          gc->conditions = 0;
          gc->conditionalCleanups = nullptr;
        }
        tree temp = voidify_wrapper_expr(t, nullptr);
        tree* body = tree_operand_slot(t, 0);
        gimplify_to_statement_list(body);
        // A clean-up at the end of the body runs there.
        if (statement_list_element* last = stmt_list_tail(*body);
            last && last->stmt && code(last->stmt) == tree_code::with_cleanup_expr)
          last->stmt = tree_operand(last->stmt, 0);
        if (gc) {
          stmt_list_append_nonnull(gc->conditionalCleanups, pre);
          gc->conditions = savedConditions;
          gc->conditionalCleanups = savedCleanups;
        }
        if (temp) {
          stmt_list_append_nonnull(*body, pre);
          *slot = temp;
        } else {
          *slot = *body;
          ret = kGsAllDone;
        }
        break;
      }
      case tree_code::decl_expr: ret = gimplifyDecl(slot, pre); break;
      case tree_code::label_expr: {
        tree label = tree_operand(t, 0);
        compiler_tree_band* tb = current_tree_band();
        if (!label || tree_as<tree_decl_minimal>(label)->context != (tb ? tb->currentFunctionDecl : nullptr)) {
          fail(__LINE__, "gimplify_expr");
          ret = kGsError;
        } else {
          ret = kGsAllDone;
        }
        break;
      }
      case tree_code::goto_expr:
        if (tree_operand(t, 0) && code(tree_operand(t, 0)) != tree_code::label_decl)
          ret = gimplifyValue(tree_operand_slot(t, 0), pre, nullptr);
        else
          ret = kGsAllDone;
        break;
      case tree_code::return_expr: ret = gimplifyReturn(slot, pre); break;
      case tree_code::loop_expr: ret = gimplifyLoop(slot, pre); break;
      case tree_code::exit_expr: {
        gimplify_context* gc = context();
        if (!gc) {
          fail(__LINE__, "gimplify_expr");
          ret = kGsError;
          break;
        }
        // An exit is a conditional jump, and the jump goes to a label kept in the context.
        // gimplifyLoop places that label behind the loop if it finds the field set.
        tree jump = make_goto_to_label(&gc->exitLabel);
        *slot = build3_stat(tree_code::cond_expr, voidType(), tree_operand(t, 0), jump, nullptr);
        break;
      }
      case tree_code::switch_expr: ret = gimplifySwitch(slot, pre); break;
      case tree_code::case_label_expr: ret = addCaseLabel(t); break;
      case tree_code::with_size_expr:
        ret = minStatus(gimplify_expr(tree_operand_slot(t, 0), pre, post, predicate, fallback),
                        gimplifyValue(tree_operand_slot(t, 1), pre, post));
        break;
      default: {
        const tree_code_class k = tree_code_class_of(c);
        if (k == tree_code_class::comparison) {
          ret = gimplifyComparison(slot, pre, post);
        } else if (k == tree_code_class::binary) {
          ret = gimplifyBinaryOperands(slot, pre, post);
        } else if (k == tree_code_class::unary) {
          ret = gimplifyValue(tree_operand_slot(t, 0), pre, post);
          recalculate_side_effects(t);
        } else {
          fail(__LINE__, "gimplify_expr");
          ret = kGsError;
        }
        break;
      }
    }
    // A handler may report kGsOk without having replaced anything, as when just its operands were
    // reduced. Treating this as finished is what ends the loop in the common case.
    if (ret == kGsOk && (!*slot || *slot == saved)) ret = kGsAllDone;
  } while (ret == kGsOk);

  if (ret == kGsError) {
    if (isStatement || pre == &internalPre) *slot = nullptr;
    setInputLocation(savedLocation);
    return ret;
  }
  // The value is unwanted and what is left is not a statement. Without effects it disappears; a
  // non-volatile reference is broken up so that the effects in its operands are kept; a volatile
  // one of known size is read into a temporary, because the access itself counts.
  if (fallback == kFbNone && *slot && !is_statement_tree(*slot)) {
    tree t = *slot;
    if (!tcommon(t)->side_effects) {
      *slot = nullptr;
    } else if (!tcommon(t)->volatile_flag) {
      switch (code(t)) {
        case tree_code::component_ref:
        case tree_code::view_convert_expr:
          gimplify_expr(tree_operand_slot(t, 0), pre, post, predicate, fallback);
          break;
        case tree_code::array_ref:
        case tree_code::array_range_ref:
          gimplify_expr(tree_operand_slot(t, 0), pre, post, predicate, fallback);
          gimplify_expr(tree_operand_slot(t, 1), pre, post, predicate, fallback);
          break;
        default:
          fail(__LINE__, "gimplify_expr");
          setInputLocation(savedLocation);
          return kGsError;
      }
      *slot = nullptr;
    } else if (typeOf(t) && tree_as<tree_type>(typeOf(t))->size && type_mode(typeOf(t)) != BLKmode) {
      tree temp = create_tmp_var(mainVariant(typeOf(t)), "vol");
      *slot = build2_stat(tree_code::modify_expr, typeOf(temp), temp, t);
    } else {
      *slot = nullptr;
    }
  }
  // For a statement the parts are joined in execution order: what must run first, the statement
  // itself, then what was put off. Those without a location inherit the current one.
  if (fallback == kFbNone || isStatement) {
    if (internalPre || internalPost) {
      stmt_list_append_nonnull(*slot, &internalPre);
      stmt_list_append_nonnull(internalPost, &internalPre);
      annotate_all_with_locus(&internalPre, inputLocation());
      *slot = internalPre;
    } else if (*slot && code(*slot) == tree_code::statement_list) {
      annotate_all_with_locus(slot, inputLocation());
    } else if (*slot && tree_code_is_expression(code(*slot)) && code(*slot) != tree_code::label_expr &&
               tcommon(*slot)->side_effects && !tree_as<tree_exp>(*slot)->locus) {
      tree_as<tree_exp>(*slot)->locus = inputLocation();
    }
    setInputLocation(savedLocation);
    return ret;
  }
  // A value is wanted; the statements it needs first must have a list.
  if (internalPre) {
    fail(__LINE__, "gimplify_expr");
    setInputLocation(savedLocation);
    return kGsError;
  }
  // Already in the wanted form, so no temporary is needed. Pending local post statements rule this
  // out: they are about to be placed before the use of the value, so the value has to be saved
  // first.
  if (!internalPost && predicate(*slot)) {
    setInputLocation(savedLocation);
    return ret;
  }
  // Where an lvalue is acceptable, the object's address goes into a register and the slot becomes
  // an indirection through it. The object keeps its identity, which a copied value would not.
  if ((fallback & kFbLvalue) && !internalPost && is_addressable_operand(*slot)) {
    tree address = makeAddress(*slot);
    gimplify_expr(&address, pre, post, decl_is_register_candidate, kFbRvalue);
    *slot = build1_stat(tree_code::indirect_ref, typeOf(typeOf(address)), address);
  } else if ((fallback & kFbRvalue) && is_rhs_operand(*slot)) {
    if (isVoidType(typeOf(*slot))) {
      fail(__LINE__, "gimplify_expr");
      setInputLocation(savedLocation);
      return kGsError;
    }
    // A value followed by pending updates gets a private temporary. With i at 5 and i++ left in
    // internalPost, the temporary receives 5, the update to 6 is then added to pre, and the use
    // still sees 5. Without such updates, and when just a value is asked for, a formal temporary
    // that may be shared is enough.
    if (internalPost || (fallback & kFbLvalue)) *slot = initialized_temporary_of(*slot, pre, post);
    else *slot = formal_temporary_of(*slot, pre, post);
    if (*slot && code(*slot) != tree_code::ssa_name) dc(*slot)->flags2 |= kDeclFormalTemporary;
  } else {
    if (!(fallback & kFbMayFail)) fail(__LINE__, "gimplify_expr");
    setInputLocation(savedLocation);
    return kGsError;
  }
  // Whichever way was taken, the result has to satisfy the caller's predicate. A new predicate
  // that a temporary or an indirection cannot meet would end up here.
  if (!*slot || !predicate(*slot)) {
    fail(__LINE__, "gimplify_expr");
    setInputLocation(savedLocation);
    return kGsError;
  }
  if (internalPost) {
    annotate_all_with_locus(&internalPost, inputLocation());
    stmt_list_append_nonnull(internalPost, pre);
  }
  setInputLocation(savedLocation);
  return ret;
}

}  // namespace

// ==== Function bodies, assignments and initialisers.

namespace {

tree assignOf(tree to, tree from) { return build2_stat(tree_code::modify_expr, typeOf(to), to, from); }

int32_t gimplifyInitConstructor(tree* slot, tree* pre, tree* post, bool wantValue);

}  // namespace

void gimplify_init_ctor_eval(tree object, vec_header* elements, tree* pre, bool cleared) {
  const uint32_t n = elements ? elements->count : 0;
  auto* e = elements ? reinterpret_cast<constructor_elt*>(elements + 1) : nullptr;
  tree type = typeOf(object);
  for (uint32_t i = 0; i < n; ++i) {
    tree value = e[i].value, index = e[i].index;
    // After the object has been cleared, zero elements need no store. This must not be done
    // without the clearing, or the old contents would remain.
    if (!value || (cleared && initializer_zerop(value))) continue;
    tree target;
    if (code(type) == tree_code::array_type) {
      // An element without an index takes its position in the list, so {a, b} stores to [0] and
      // [1]. A structure element has to name its field, since the position says nothing about it.
      if (!index) index = build_int_cst_type(integer_type_node(), i);
      target = build4_stat(tree_code::array_ref, typeOf(type), unshare_tree_copy(object), index, nullptr, nullptr);
    } else {
      if (!index || code(index) != tree_code::field_decl) {
        fail(__LINE__, "gimplify_init_ctor_eval");
        return;
      }
      target = build3_stat(tree_code::component_ref, typeOf(index), unshare_tree_copy(object), index, nullptr);
    }
    tree valueType = typeOf(value);
    // Nested arrays and structures are stored part by part through recursion, down to assignments
    // of single values. Vector and matrix constructors are kept whole, because they are built as
    // one value by the assignment itself.
    if (code(value) == tree_code::constructor && valueType && code(valueType) != tree_code::vector_type &&
        code(valueType) != tree_code::matrix_type) {
      gimplify_init_ctor_eval(target, tree_as<tree_constructor>(value)->elements, pre, cleared);
    } else {
      gimplify_and_append_statement(build2_stat(tree_code::init_expr, typeOf(target), target, value), pre);
    }
  }
}

namespace {

// Marks the element values that read a post-increment or post-decrement,
// so that the old value is saved at once.
void markConstructorElements(tree ctor) {
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i) {
    tree v = e[i].value;
    // Finds a post-increment directly below a unary operation, such as a converted i++.
    // gimplifySelfMod reads the mark and then emits the update before the next element is
    // evaluated.
    if (!v || tree_code_class_of(code(v)) != tree_code_class::unary) continue;
    tree op = tree_operand(v, 0);
    if (op && (code(op) == tree_code::postincrement_expr || code(op) == tree_code::postdecrement_expr))
      *parameter_direction_byte(op) |= kExprConstructorElementMark;
  }
}

int32_t gimplifyElementValues(tree ctor, tree* pre, tree* post) {
  markConstructorElements(ctor);
  int32_t ret = kGsAllDone;
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i)
    if (e[i].value) ret = minStatus(ret, gimplifyValue(&e[i].value, pre, post));
  return ret;
}

bool allElementsConstant(tree ctor) {
  const uint32_t n = constructor_element_count(ctor);
  constructor_elt* e = constructor_elements(ctor);
  for (uint32_t i = 0; i < n; ++i)
    if (!e[i].value || tree_code_class_of(code(e[i].value)) != tree_code_class::constant) return false;
  return true;
}

int32_t gimplifyInitConstructor(tree* slot, tree* pre, tree* post, bool wantValue) {
  tree assignment = *slot;
  tree ctor = tree_operand(assignment, 1);
  tree type = typeOf(ctor);
  int32_t ret = gimplify_expr(tree_operand_slot(assignment, 0), pre, post, is_lvalue_operand, kFbLvalue);
  if (ret == kGsError) return ret;
  tree object = tree_operand(assignment, 0);
  const tree_code tc = type ? code(type) : tree_code::error_mark;
  if (tc == tree_code::vector_type) {
    // A vector of constants becomes a vector constant. Otherwise the element values are reduced
    // and the constructor stays as the right-hand side; if the target is a swizzle, it is built in
    // a temporary first, and kGsUnhandled lets gimplify_modify_expr split the store into
    // components.
    if (tcommon(ctor)->constant) {
      if (allElementsConstant(ctor))
        *tree_operand_slot(assignment, 1) = build_vector_from_ctor(type, tree_as<tree_constructor>(ctor)->elements);
    } else if (code(object) == tree_code::vector_ref && countOf(object) >= 2) {
      // A constructor stored into a swizzle is built in a temporary first.
      tree temp = create_tmp_var(type, "vector_ref");
      tree build = assignOf(temp, ctor);
      gimplify_and_append_statement(build, pre);
      *tree_operand_slot(assignment, 1) = temp;
      return kGsUnhandled;
    } else {
      ret = minStatus(ret, gimplifyElementValues(ctor, pre, post));
    }
  } else if (tc == tree_code::matrix_type) {
    ret = minStatus(ret, gimplifyElementValues(ctor, pre, post));
  } else if (tc == tree_code::array_type || tc == tree_code::record_type || tc == tree_code::block_type) {
    vec_header* elements = tree_as<tree_constructor>(ctor)->elements;
    if (!elements || !elements->count) {
      // An empty constructor clears the object as it is.
    } else {
      int64_t nonzero = 0, given = 0;
      bool mustClear = false;
      const bool valid = count_ctor_elements(ctor, &nonzero, &given, &mustClear);
      // Requires more than one non-zero element and a read-only variable as target. The
      // initialiser then moves into the declaration and the assignment disappears, so nothing is
      // left to run. A nameless variable is given a name, because static data needs one for its
      // symbol.
      if (valid && nonzero > 1 && code(object) == tree_code::var_decl && tcommon(object)->readonly) {
        // A read-only local of constants becomes static data.
        tcommon(object)->static_flag = 1;
        dc(object)->initial = ctor;
        if (!tree_as<tree_decl_minimal>(object)->name) {
          tree named = new_temporary_declaration(type, "C");
          tree_as<tree_decl_minimal>(object)->name = tree_as<tree_decl_minimal>(named)->name;
        }
        tree_walk_core(&dc(object)->initial, markLabelReferenced, nullptr, nullptr, nullptr);
        ensure_decl_assembler_name(object);
        *slot = nullptr;
        return kGsAllDone;
      }
      const int64_t typeElements = count_type_elements(type, true);
      const int64_t bytes = type_size_in_bytes(type);
      // Clearing first is chosen when the count demands it, when the element total is unknown but
      // the size is not, or when elements are missing: for an array of 4 scalars with 3 given, 3 <
      // 4 clears the object, and the missing one is then zero.
      bool cleared = mustClear || (typeElements < 0 && bytes >= 0) || (typeElements >= 0 && given < typeElements);
      // A fully given constructor too large to be moved by pieces becomes a read-only static
      // object, and the assignment turns into a copy from it. The alignment is raised to that of
      // the target, and kGsUnhandled lets the caller finish the copy as usual.
      if (valid && !cleared && bytes > 0 && !can_move_by_pieces(uint64_t(bytes), tree_as<tree_type>(type)->align)) {
        tree promoted = new_temporary_declaration(type, "C");
        tcommon(promoted)->static_flag = 1;
        tcommon(promoted)->readonly = 1;
        dc(promoted)->initial = ctor;
        const uint32_t objectAlign = tree_is_decl(object) ? dc(object)->align : 0;
        if (objectAlign > dc(promoted)->align) dc(promoted)->align = objectAlign;
        *tree_operand_slot(assignment, 1) = promoted;
        return kGsUnhandled;
      }
      if (cleared) {
        // The empty constructor stands for zeroing the whole object. It has to come before the
        // element stores, which skip the zero values on the strength of it.
        tree empty = make_constructor_node(type, nullptr);
        gimplify_and_append_statement(build2_stat(tree_code::modify_expr, type, unshare_tree_copy(object), empty), pre);
        if (nonzero == 0) {
          *slot = nullptr;
          return kGsAllDone;
        }
      }
      gimplify_init_ctor_eval(object, elements, pre, cleared);
      *slot = nullptr;
      if (wantValue) {
        *slot = object;
        return kGsOk;
      }
      return kGsAllDone;
    }
  } else {
    fail(__LINE__, "gimplify_init_constructor");
    return kGsError;
  }
  if (ret == kGsError) return ret;
  if (wantValue) {
    stmt_list_append_nonnull(assignment, pre);
    *slot = object;
    return kGsOk;
  }
  return kGsAllDone;
}

}  // namespace

int32_t gimplify_modify_expr_rhs(tree* slot, tree* rhs, tree* lhs, tree* pre, tree* post, bool wantValue) {
  // Tries to simplify the right side until no rule applies. kGsUnhandled means that the assignment
  // is still to be processed, though its right side may have changed; other results mean that the
  // slot was dealt with. gimplify_modify_expr calls this both before and after reducing the
  // operands.
  for (;;) {
    tree r = *rhs;
    if (!r) return kGsUnhandled;
    switch (code(r)) {
      case tree_code::indirect_ref: {
        tree address = tree_operand(r, 0);
        if (address && code(address) == tree_code::addr_expr) {
          tree object = tree_operand(address, 0);
          // An assignment from *&x reads x itself if the types agree. If x is an array and the
          // target has the element type, the pointer stood for the first element, so it becomes
          // x[0].
          tree want = mainVariant(typeOf(*lhs));
          if (mainVariant(typeOf(object)) == want) {
            *rhs = object;
            continue;
          }
          tree ot = typeOf(object);
          if (ot && code(ot) == tree_code::array_type && mainVariant(typeOf(ot)) == want) {
            *rhs = build4_stat(tree_code::array_ref, typeOf(ot), object, build_int_cst_type(integer_type_node(), 0),
                               nullptr, nullptr);
            continue;
          }
        }
        return kGsUnhandled;
      }
      case tree_code::target_expr: {
        tree init = tree_operand(r, 1);
        // The initialiser is assigned straight to the target, which saves the temporary that
        // gimplifyTarget would declare and the copy out of it.
        if (init && !isVoidType(typeOf(init))) {
          *rhs = init;
          continue;
        }
        return kGsUnhandled;
      }
      case tree_code::compound_expr:
        while (code(*rhs) == tree_code::compound_expr) {
          gimplify_and_append_statement(tree_operand(*rhs, 0), pre);
          *rhs = tree_operand(*rhs, 1);
        }
        continue;
      case tree_code::cond_expr: {
        // For values that do not fit a register, a = c ? x : y becomes a conditional with a = x
        // and a = y in its arms, so no aggregate temporary is needed. The target is reduced first
        // and copied for each arm; its own effects then happen once, ahead of the condition.
        if (is_register_type(typeOf(r))) return kGsUnhandled;
        int32_t ret = gimplify_expr(lhs, pre, post, is_minimal_lvalue, kFbLvalue);
        if (ret == kGsError) return ret;
        for (int arm = 1; arm <= 2; ++arm) {
          tree* a = tree_operand_slot(r, arm);
          if (*a && !isVoidType(typeOf(*a)))
            *a = build2_stat(code(*slot), typeOf(*lhs), unshare_tree_copy(*lhs), *a);
        }
        tcommon(r)->type = voidType();
        if (wantValue) {
          gimplify_and_append_statement(r, pre);
          *slot = unshare_tree_copy(*lhs);
        } else {
          *slot = r;
        }
        return kGsOk;
      }
      case tree_code::bind_expr:
      case tree_code::cleanup_point_expr:
      case tree_code::statement_list: {
        int32_t ret = gimplify_expr(lhs, pre, post, is_minimal_lvalue, kFbLvalue);
        if (ret == kGsError) return ret;
        // The assignment is moved inside the wrapper, around its last value, and the wrapper
        // becomes the statement. The target is reduced beforehand so that its effects are not
        // moved behind the statements of the wrapper.
        tree assignment = *slot;
        if (voidify_wrapper_expr(r, assignment) != assignment) {
          fail(__LINE__, "gimplify_modify_expr_rhs");
          return kGsError;
        }
        if (wantValue) {
          gimplify_and_append_statement(r, pre);
          *slot = unshare_tree_copy(tree_operand(assignment, 0));
        } else {
          *slot = r;
        }
        return kGsOk;
      }
      case tree_code::call_expr: {
        tree l = *lhs;
        // A call returning its aggregate in memory may write directly into the target if that is a
        // suitable declaration. The target is then marked addressable, since the call needs its
        // address. The assignment itself stays, whether or not the flag is set.
        if (!aggregate_value_p(r, nullptr) || is_register_type(typeOf(l))) return kGsUnhandled;
        bool direct;
        if (code(l) == tree_code::result_decl) {
          direct = !tree_as<tree_decl_minimal>(l)->name;
        } else {
          direct = tree_is_decl(l) && !is_formal_temporary(l) && !(dc(l)->flags1 & kDeclPreserve) &&
                   (code(*slot) == tree_code::init_expr || (is_variable_operand(l) && !decl_needs_memory_p(l)));
        }
        if (direct) {
          // The call's return slot: a flag of the call node (flag byte 2, bit 2).
          tcommon(r)->static_flag = 1;
          glsl_mark_addressable(l);
        }
        return kGsUnhandled;
      }
      case tree_code::constructor: return gimplifyInitConstructor(slot, pre, post, wantValue);
      default: return kGsUnhandled;
    }
  }
}

int32_t gimplify_modify_expr(tree* slot, tree* pre, tree* post, bool wantValue) {
  tree t = *slot;
  if (code(t) != tree_code::modify_expr && code(t) != tree_code::init_expr) {
    fail(__LINE__, "gimplify_modify_expr");
    return kGsError;
  }
  tree* to = tree_operand_slot(t, 0);
  tree* from = tree_operand_slot(t, 1);
  int32_t ret = gimplify_modify_expr_rhs(slot, from, to, pre, post, wantValue);
  if (ret != kGsUnhandled) return ret;
  tree rtype = typeOf(*from);
  // An aggregate of size zero has nothing to copy. Both sides are still run for their effects, and
  // the assignment is removed.
  if (isAggregate(rtype) && tree_as<tree_type>(rtype)->size_unit &&
      tree_is_integer_zero(tree_as<tree_type>(rtype)->size_unit)) {
    gimplify_and_append_statement(*from, pre);
    gimplify_and_append_statement(*to, pre);
    *slot = nullptr;
    return kGsAllDone;
  }
  if (rtype && tree_as<tree_type>(rtype)->size_unit && code(tree_as<tree_type>(rtype)->size_unit) != tree_code::integer_cst)
    *from = build2_stat(tree_code::with_size_expr, rtype, *from, tree_as<tree_type>(rtype)->size_unit);
  // The left side is reduced first, because the form allowed on the right depends on it: a
  // register takes a whole operation, while an object in memory takes a plain value.
  ret = gimplify_expr(to, pre, post, is_lvalue_operand, kFbLvalue);
  if (ret == kGsError) return ret;
  ret = gimplify_expr(from, pre, post, rhs_predicate_for(*to, *from), kFbRvalue);
  if (ret == kGsError) return ret;
  ret = gimplify_modify_expr_rhs(slot, from, to, pre, post, wantValue);
  if (ret != kGsUnhandled) return ret;
  tree l = *to, r = *from;
  if (isSwizzle(l, "gimplify_modify_expr")) {
    // A swizzle store: one single-component assignment per selected
    // component, through a temporary when the stored value is the vector.
    tree base = tree_operand(l, 0);
    const uint64_t sel = selectorOf(l);
    const int64_t n = countOf(l);
    // With a two-component v, v.yx = v would emit v[1] = v[0] and then v[0] = v[1], reading the
    // overwritten value. Through the temporary it is __Tmp[1] = v[0], __Tmp[0] = v[1], followed by
    // a copy back of both. The test is for the same node, as for one declaration used on both
    // sides.
    const bool overlap = base == r;
    tree target = overlap ? create_tmp_var(typeOf(base), "__Tmp") : base;
    for (int64_t i = 0; i < n; ++i)
      stmt_list_append_nonnull(assignOf(make_component_ref_of(target, int64_t((sel >> (4 * i)) & 15)),
                                        make_component_ref_of(r, i)),
                               pre);
    if (overlap)
      for (int64_t k = 0; k < vectorComponents(base); ++k)
        stmt_list_append_nonnull(assignOf(make_component_ref_of(base, k), make_component_ref_of(target, k)), pre);
    if (wantValue) {
      *slot = l;
      return kGsOk;
    }
    *slot = nullptr;
    return kGsAllDone;
  }
  if (isSwizzle(r, "gimplify_modify_expr")) {
    // A swizzle load, through a temporary when the target is the vector.
    tree base = tree_operand(r, 0);
    const uint64_t sel = selectorOf(r);
    const int64_t n = countOf(r);
    // For v = v.zxy the selector is 258 (0x102): digits 2, 0, 1. The moves are __Tmp[0] = v[2],
    // __Tmp[1] = v[0], __Tmp[2] = v[1], then the copy back; written straight to v, the second move
    // would read the component that the first had replaced.
    const bool overlap = l == base;
    if (vectorComponents(l) < n) {
      fail(__LINE__, "gimplify_modify_expr");
      return kGsError;
    }
    tree target = overlap ? create_tmp_var(typeOf(l), "__Tmp") : l;
    for (int64_t i = 0; i < n; ++i)
      stmt_list_append_nonnull(assignOf(make_component_ref_of(target, i),
                                        make_component_ref_of(base, int64_t((sel >> (4 * i)) & 15))),
                               pre);
    if (overlap)
      for (int64_t k = 0; k < vectorComponents(l); ++k)
        stmt_list_append_nonnull(assignOf(make_component_ref_of(l, k), make_component_ref_of(target, k)), pre);
    if (wantValue) {
      *slot = l;
      return kGsOk;
    }
    *slot = nullptr;
    return kGsAllDone;
  }
  // When the value is wanted, the assignment itself goes to pre and the target stands for the
  // value, so in a = b = c the outer assignment reads b.
  if (wantValue) {
    stmt_list_append_nonnull(t, pre);
    *slot = l;
    return kGsOk;
  }
  return kGsAllDone;
}

void gimplify_size_expression(tree* slot, tree* list) {
  tree size = *slot;
  if (!size || tree_code_class_of(code(size)) == tree_code_class::constant || code(size) == tree_code::var_decl ||
      contains_placeholder(size))
    return;
  tree before = typeOf(size);
  *slot = unshare_tree_copy(size);
  gimplifyValue(slot, list, nullptr);
  // Reduction can yield an operand of another type, while sizes are expected to keep their size
  // type. The result is then converted into a temporary of the original type, which takes its
  // place.
  if (typeOf(*slot) != before && before && code(before) == tree_code::integer_type &&
      (tree_as<tree_type>(before)->type_flags & kTypeFlagSizetype)) {
    tree temp = create_tmp_var(before, nullptr);
    tree set = build2_stat(tree_code::modify_expr, before, temp, build1_stat(tree_code::nop_expr, before, *slot));
    const uint32_t l = locusOf(*slot);
    tree_as<tree_exp>(set)->locus = l ? l : inputLocation();
    stmt_list_append_nonnull(set, list);
    *slot = temp;
  }
}

void gimplify_type_size_fields(tree type, tree* list) {
  if (!type || is_error_mark(type)) return;
  type = mainVariant(type);
  // The constant flag of the main variant means that the sizes were handled. It is set before the
  // members are visited, so a type reached again through its own parts ends the recursion and no
  // size is computed twice.
  if (tcommon(type)->constant) return;
  tcommon(type)->constant = 1;
  tree_type* ty = tree_as<tree_type>(type);
  switch (code(type)) {
    case tree_code::enumeral_type:
    case tree_code::boolean_type:
    case tree_code::integer_type:
    case tree_code::real_type:
      gimplify_size_expression(&ty->min_value, list);
      gimplify_size_expression(&ty->max_value, list);
      for (tree v = ty->next_variant; v; v = tree_as<tree_type>(v)->next_variant) {
        tree_as<tree_type>(v)->min_value = ty->min_value;
        tree_as<tree_type>(v)->max_value = ty->max_value;
      }
      break;
    case tree_code::array_type:
      gimplify_type_size_fields(typeOf(type), list);
      gimplify_type_size_fields(ty->values, list);
      break;
    case tree_code::record_type:
    case tree_code::block_type:
      for (tree f = ty->values; f; f = tcommon(f)->chain) {
        if (code(f) != tree_code::field_decl) continue;
        gimplify_size_expression(&tree_as<tree_field_decl>(f)->offset, list);
        gimplify_type_size_fields(typeOf(f), list);
      }
      break;
    default: break;
  }
  gimplify_size_expression(&ty->size, list);
  gimplify_size_expression(&ty->size_unit, list);
  // The variants of a type have size fields of their own. They receive the reduced values, so that
  // a qualified version does not still refer to the unreduced expression, and are marked as
  // handled too.
  for (tree v = ty->next_variant; v; v = tree_as<tree_type>(v)->next_variant) {
    tree_as<tree_type>(v)->size = ty->size;
    tree_as<tree_type>(v)->size_unit = ty->size_unit;
    tcommon(v)->constant = 1;
  }
}

namespace {

// The unsharing walk: a node met a second time is replaced by a copy.
tree copyIfShared(tree* slot, int* walkSubtrees, void* data) {
  tree t = *slot;
  const tree_code_class k = tree_code_class_of(code(t));
  // Types, declarations and constants are meant to be shared, so they are marked but neither
  // copied nor entered.
  if (k == tree_code_class::type || k == tree_code_class::declaration || k == tree_code_class::constant) {
    tcommon(t)->visited = 1;
    *walkSubtrees = 0;
    return nullptr;
  }
  if (tcommon(t)->visited) {
    // The copying walk has already replaced everything below this node, so the outer walk must not
    // descend again. The first place where a node was met keeps the original.
    tree_walk_core(slot, mostly_copy_tree_r, data, nullptr, nullptr);
    *walkSubtrees = 0;
    return nullptr;
  }
  tcommon(t)->visited = 1;
  return nullptr;
}
tree clearVisited(tree* slot, int* walkSubtrees, void*) {
  // Stops at a node whose mark is already clear, which means that it was reached before by another
  // path or was not marked. This keeps the walk from repeating shared parts, and it leaves the
  // marks ready for the next unsharing.
  if (tcommon(*slot)->visited) tcommon(*slot)->visited = 0;
  else *walkSubtrees = 0;
  return nullptr;
}
// Both walks are needed: marks left over from one run would make the next one take unshared nodes
// for shared ones and copy them without need.
void unshareAll(tree* body) {
  tree_walk_core(body, copyIfShared, nullptr, nullptr, nullptr);
  tree_walk_core(body, clearVisited, nullptr, nullptr, nullptr);
}

}  // namespace

void gimplify_body(tree* body, tree fndecl, bool doParameters) {
  compiler_gimple_band* gb = current_gimple_band();
  // Bodies are not nested: there must be a band with no context open. The context below is a local
  // variable, so it has to be popped before the function returns.
  if (!gb || gb->currentContext) {
    fail(__LINE__, "gimplify_body");
    return;
  }
  gimplify_context c;
  begin_gimplify_context(&c);
  unshareAll(body);
  const uint32_t savedLocation = inputLocation();
  setInputLocation(tree_as<tree_decl_minimal>(fndecl)->locus);
  tree parameters = nullptr;
  if (doParameters) gimplify_parameter_list(fndecl, &parameters);
  gimplify_statement_in_place(body);
  // The body may have vanished, become one statement or be a list. It is brought into the shape of
  // one outer bind, because pop_gimplify_context needs a bind in which to declare the temporaries.
  tree result = *body;
  if (!result) result = alloc_stmt_list();
  else if (tree single = single_statement_of(result); single && code(result) == tree_code::statement_list) result = single;
  tree outer = result;
  if (code(result) != tree_code::bind_expr) {
    outer = build3_stat(tree_code::bind_expr, voidType(), nullptr, nullptr, nullptr);
    tcommon(outer)->side_effects = 1;
    *tree_operand_slot(outer, 1) = result;
  }
  // The statements that set up the parameters have to run before the body reads them, so the old
  // body is appended to their list, and the joined list becomes the body of the bind.
  if (parameters) {
    stmt_list_append_nonnull(tree_operand(outer, 1), &parameters);
    *tree_operand_slot(outer, 1) = parameters;
  }
  unshareAll(&outer);
  *body = outer;
  pop_gimplify_context(outer);
  if (gb->currentContext) fail(__LINE__, "gimplify_body");
  setInputLocation(savedLocation);
}

void gimplify_whole_function(tree fndecl) {
  compiler_tree_band* tb = current_tree_band();
  if (!tb || !fndecl) return;
  tree savedDecl = tb->currentFunctionDecl;
  // The current function must be set before the body is processed: gimple_add_tmp_var takes the
  // context of new variables from it, and label checks and returns compare against it. The old
  // function and record are put back at the end.
  tb->currentFunctionDecl = fndecl;
  if (function_record* r = function_record_of(fndecl)) push_cfun(r);
  else push_struct_function(fndecl);
  for (tree p = tree_as<tree_decl_non_common>(fndecl)->arguments; p; p = tcommon(p)->chain) {
    tree type = typeOf(p);
    // Vector parameters, and below it a vector result, are flagged as registers if nothing forces
    // them into memory. This is done ahead of gimplify_body, so that the flag is in place while
    // the body is reduced.
    if (type && code(type) == tree_code::vector_type && !tcommon(p)->volatile_flag && !decl_needs_memory_p(p))
      dc(p)->flags2 |= kDeclGimpleRegister;
  }
  if (tree result = tree_as<tree_decl_non_common>(fndecl)->result) {
    tree type = typeOf(result);
    if (type && code(type) == tree_code::vector_type && !decl_needs_memory_p(result))
      dc(result)->flags2 |= kDeclGimpleRegister;
  }
  if (function_record* r = current_function_record()) gimplify_body(&r->savedBody, fndecl, true);
  tb->currentFunctionDecl = savedDecl;
  pop_cfun();
}
