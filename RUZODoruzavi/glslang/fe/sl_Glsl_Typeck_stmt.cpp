// Statements of a function body: if, the structured loop (begin, the exit
// test before or after the body, the increment, end), break and continue,
// return with its conversion, switch with its case labels, expression
// statements with the no-effect warning, compound statements, statement
// expressions yielding their last value through a temporary, and the label
// contexts that keep jumps out of statement expressions.
#include <cstdint>

#include "fe/containers.h"
#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/gimple.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/rtl_expansion.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "sl_Glsl_Typeck_common.h"

namespace {

using namespace glsl_typeck_common;

// Handed to report_internal_failure together with the line when c_finish_case finds its switch in
// a state it should not be in.
constexpr const char* kFile = "RUZODoruzavi/glslang/fe/sl_Glsl_Typeck_stmt";
constexpr int kOptUnusedValue = 225;
constexpr int kOptTraditional = 200;

tree voidType() { return global_tree(kTreeGlobalVoidType); }
// The declaration side's current function wins over the tree side's. The result is null without a
// compile state or outside a function, so build_glsl_return tests it before reading its type.
tree currentFunction() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return nullptr;
  return st->decls.currentFunction ? st->decls.currentFunction : st->trees.currentFunctionDecl;
}
// A null statement passes through as null, so the result of a failed build can be handed straight
// in without a test at each call.
tree add(tree statement) { return statement ? glsl_add_stmt(statement) : nullptr; }
}  // namespace

// ---- Records.

struct glsl_switch_record {
  // Links the open switches into a stack whose top is the build band's switches field; null for
  // the outermost one.
  glsl_switch_record* outer;
  tree switchExpr;
  tree originalType;  // the controlling expression's type before conversion
  // The labels seen so far, ordered by glsl_case_compare. The record owns the tree: c_finish_case
  // or glsl_release_switches deletes it.
  splay_tree_state* cases;
  int32_t blockedStmtExpr;  // statement expressions entered since the switch
  // Zero means that no such scope is open inside the switch. Only the outermost one is kept, as
  // case labels stay barred until that one ends.
  uint32_t blockedVm;       // the scope key of a variably-modified declaration
  uint32_t location;
};

// A jump context: the labels defined before it (restored at its end) and
// the labels gone to inside it.
struct glsl_label_context {
  glsl_label_context* outer;
  // The labels defined in the outer context before this one opened. popLabelContext puts them back
  // behind those defined inside.
  tree savedDefined;
  tree gotos;  // a chain of tree_list nodes on the collected heap
  uint32_t scope;
  bool base;  // the function's own context, under every other
};

namespace {

// The two kinds of jump context: statement expressions and scopes of
// variably-modified declarations.
struct label_kind {
  // The bit set in a label's lang_flags while a goto to it, or a definition of it, would cross
  // into a context of this kind.
  uint8_t flag;
  // A pointer to member picks the kind's list of defined labels, which lets one push and one pop
  // serve both kinds.
  tree compiler_glsl_decl_band::*defined;
};
// contextSlot tells the kinds apart by the address of these objects, so they must be passed by
// reference and never copied.
constexpr label_kind kStmtExpr{kGlslLabelInStmtExpr, &compiler_glsl_decl_band::stmtExprLabels};
constexpr label_kind kVm{kGlslLabelInVmScope, &compiler_glsl_decl_band::vmLabels};

// Returns the address of the stack top rather than its value, because push and pop replace it.
// Null when there is no build band.
glsl_label_context** contextSlot(const label_kind& k) {
  compiler_glsl_build_band* b = glsl_build_band();
  if (!b) return nullptr;
  return &k == &kStmtExpr ? &b->stmtExprContext : &b->vmContext;
}
// Returns a reference so that callers can set and clear the kind's bit in place.
uint8_t& labelFlags(tree label) { return tree_as<tree_decl_common>(label)->lang_flags; }

// The innermost context, the function's own one made when first needed.
glsl_label_context* innermost(const label_kind& k) {
  glsl_label_context** slot = contextSlot(k);
  if (!slot) return nullptr;
  if (!*slot) {
    // The cleared memory leaves outer, savedDefined and gotos null, which is the right start for a
    // function's own context.
    auto* c = static_cast<glsl_label_context*>(gc_alloc_cleared_object(sizeof(glsl_label_context)));
    if (!c) return nullptr;
    // This mark makes insideContext answer false, and with it popLabelContext refuses to remove
    // the function's own context.
    c->base = true;
    *slot = c;
  }
  return *slot;
}
// True only within a real statement expression or variably-modified scope; the function's own
// context does not count.
bool insideContext(const glsl_label_context* c) { return c && !c->base; }

void pushLabelContext(const label_kind& k, uint32_t scope) {
  compiler_proper_state* st = current_compiler_proper_state();
  glsl_label_context** slot = contextSlot(k);
  // Called for its effect as well: it makes the function's own context if there is none yet, so
  // the new context has an outer one to link to.
  glsl_label_context* current = innermost(k);
  if (!st || !slot || !current) return;
  // Labels gone to outside may not be defined inside.
  for (tree g = current->gotos; g; g = tcommon(g)->chain) labelFlags(tree_as<tree_list>(g)->value) |= k.flag;
  auto* c = static_cast<glsl_label_context*>(gc_alloc_cleared_object(sizeof(glsl_label_context)));
  if (!c) return;
  c->outer = *slot;
  c->savedDefined = st->decls.*k.defined;
  c->scope = scope;
  // The list starts empty so that at the pop it holds just the labels defined inside, which are
  // the ones to be barred from outside.
  st->decls.*k.defined = nullptr;
  *slot = c;
}

void popLabelContext(const label_kind& k) {
  compiler_proper_state* st = current_compiler_proper_state();
  glsl_label_context** slot = contextSlot(k);
  // An unmatched pop does nothing: the function's own context stays at the bottom of the stack.
  if (!st || !slot || !insideContext(*slot)) return;
  glsl_label_context* c = *slot;
  // Outer labels may be defined again; labels defined inside may not be
  // gone to from outside.
  if (c->outer)
    for (tree g = c->outer->gotos; g; g = tcommon(g)->chain) labelFlags(tree_as<tree_list>(g)->value) &= ~k.flag;
  // With L1 defined before the context and L2 inside it, this list is L2 alone. L2 gets the flag,
  // and the joined list then reads L2, L1, so an enclosing context's pop will flag both.
  tree inner = st->decls.*k.defined;
  for (tree l = inner; l; l = tcommon(l)->chain) labelFlags(tree_as<tree_list>(l)->value) |= k.flag;
  st->decls.*k.defined = chainon(inner, c->savedDefined);
  // A goto made inside also leaves from the outer context, so its label joins the outer list. The
  // next context pushed there then flags that label too.
  if (c->outer) c->outer->gotos = chainon(c->gotos, c->outer->gotos);
  *slot = c->outer;
  // Released only after the slot has moved to the outer context and both lists have been handed
  // on.
  gc_free_object(c);
}

// Records the label in the innermost context of the kind. A label gone to twice gets two nodes,
// which does no harm since setting or clearing a flag bit twice changes nothing. A failed
// allocation leaves the goto unrecorded.
void noteGoto(const label_kind& k, tree label) {
  glsl_label_context* c = innermost(k);
  tree node = c ? make_tree_list(nullptr, label) : nullptr;
  if (!node) return;
  tcommon(node)->chain = c->gotos;
  c->gotos = node;
}

// The innermost open switch, or null outside any switch.
glsl_switch_record* currentSwitch() {
  compiler_glsl_build_band* b = glsl_build_band();
  return b ? b->switches : nullptr;
}

}  // namespace

// ---- Selection and loops.

tree c_finish_if_stmt(uint32_t location, tree condition, tree thenClause, tree elseClause, int32_t) {
  // The clauses become operands as they are, so an if without an else carries a null third
  // operand.
  tree s = build3_stat(tree_code::cond_expr, voidType(), condition, thenClause, elseClause);
  if (!s) return nullptr;
  set_expr_location_if_expr(s, location);
  return add(s);
}

// Emits the loop as a flat run of statements in the current list, not as one nested node. With
// conditionFirst set the order is begin, exit test, body, increment, end; otherwise it is begin,
// body, increment, exit test, end. A null condition emits no test, so only a jump or return in the
// body leaves the loop.
tree build_glsl_loop(uint32_t location, tree condition, tree increment, tree body, tree, tree,
                     int32_t conditionFirst) {
  auto statement = [location](tree s) {
    if (s) set_expr_location_if_expr(s, location);
    return add(s);
  };
  tree last = statement(build0_stat(tree_code::beginloop_expr, voidType()));
  if (conditionFirst && condition) last = statement(build1_stat(tree_code::break_z_expr, voidType(), condition));
  if (body) last = add(body);
  if (increment) last = add(increment);
  if (!conditionFirst && condition) last = statement(build1_stat(tree_code::break_z_expr, voidType(), condition));
  tree end = statement(build0_stat(tree_code::endloop_expr, voidType()));
  // Falls back to the last statement added when the end marker could not be made.
  return end ? end : last;
}

// The label only tells whether a loop or switch encloses the statement: an error mark means none
// does. It is not stored, as the break and continue nodes have no operand and take their target
// from the nesting.
tree glsl_finish_bc_stmt(tree label, int32_t isBreak) {
  if (label && is_error_mark(label)) {
    report_compile_error(isBreak ? "break statement not within loop or switch" : "continue statement not within a loop");
    return nullptr;
  }
  if (isBreak) return add(build0_stat(tree_code::break_expr, voidType()));
  // continue repeats the for loop's increment first (its own copy: the loop
  // keeps the original).
  compiler_glsl_build_band* b = glsl_build_band();
  // The copy must come before the continue statement, as nothing after the jump would run. For an
  // increment i = i + 1 the list gets that assignment, then the continue. A loop without an
  // increment gets the continue alone.
  if (b && b->loopIncrement && !is_error_mark(b->loopIncrement)) add(unshare_tree_copy(b->loopIncrement));
  return add(build0_stat(tree_code::continue_expr, voidType()));
}

// ---- Return.

namespace {

// Whether the value is the address of a local automatic variable of the
// function, through additions and conversions.
bool isLocalAddress(tree value, tree function) {
  // Follows first operands only, down to an address-of node. For a converted &s.v[2] plus 4 it
  // passes the conversion, the addition and the address, then strips the element and the member to
  // reach s.
  for (tree e = value; e;) {
    switch (code(e)) {
      case tree_code::nop_expr:
      case tree_code::convert_expr:
      case tree_code::non_lvalue_expr: e = tree_operand(e, 0); continue;
      case tree_code::plus_expr:
      case tree_code::minus_expr:
      case tree_code::pointer_plus_expr: e = tree_operand(e, 0); continue;
      case tree_code::addr_expr: {
        tree object = tree_operand(e, 0);
        while (object && (code(object) == tree_code::component_ref || code(object) == tree_code::array_ref))
          object = tree_operand(object, 0);
        // Static and external variables outlive the call, and a variable of another function is
        // not this one's to lose, so none of them counts.
        return object && code(object) == tree_code::var_decl && !tree_decl_static(object) &&
               !tree_decl_external(object) && tree_as<tree_decl_minimal>(object)->context == function;
      }
      default: return false;
    }
  }
  return false;
}

}  // namespace

// Checks the value against the function's return type, turns it into an assignment to the result
// declaration, and wraps that in a return statement. It also notes in the build band whether a
// return with or without a value was seen.
tree build_glsl_return(tree value) {
  compiler_glsl_build_band* b = glsl_build_band();
  tree function = currentFunction();
  tree fntype = function ? typeOf(function) : nullptr;
  // Outside a function, or with a type that is not a function type, the result is taken as void.
  tree result = fntype && code(fntype) == tree_code::function_type ? typeOf(fntype) : voidType();
  if (function && tcommon(function)->volatile_flag)
    report_warning(0, "function declared %<noreturn%> has a %<return%> statement");
  // A value that already failed adds no statement and no second message.
  if (value && is_error_mark(value)) return nullptr;
  tree statement;
  if (value && !isVoid(result)) {
    tree converted = convert_for_assignment(result, value, kConvReturn, nullptr, nullptr, 0);
    // Set before the conversion is checked, so a return whose value fails to convert still counts
    // as one that returns a value.
    if (b) b->returnsValue = 1;
    if (!converted || is_error_mark(converted)) return nullptr;
    tree resultDecl =
        function && tree_code_has_part(code(function), kDeclPartNonCommon) ? tree_as<tree_decl_non_common>(function)->result
                                                                           : nullptr;
    // The result declaration can have a type other than the declared return type, so the value is
    // converted once more to match what it is assigned to.
    if (resultDecl) converted = glsl_convert(typeOf(resultDecl), converted);
    if (is_error_mark(converted)) return nullptr;
    if (isLocalAddress(stripTypeNops(converted), function)) report_warning(0, "function returns address of local variable");
    // Without a result declaration the return statement carries the bare value instead of an
    // assignment.
    tree set = resultDecl ? build2_stat(tree_code::modify_expr, typeOf(resultDecl), resultDecl, converted) : converted;
    statement = build1_stat(tree_code::return_expr, voidType(), set);
  } else if (value) {
    // The function returns void here, so the return counts as one without a value. A void
    // expression draws the pedantic message and any other an error, but the statement is built in
    // both cases and keeps the expression.
    if (b) b->returnsNoValue = 1;
    if (isVoid(typeOf(value)))
      report_pedwarn_at(here(), kOptPedantic, "GLSL forbids %<return%> with expression, in function returning void");
    else
      report_error_at(here(), "%<return%> with a value, in function returning void");
    statement = build1_stat(tree_code::return_expr, voidType(), value);
  } else {
    if (b) b->returnsNoValue = 1;
    statement = build1_stat(tree_code::return_expr, voidType(), nullptr);
  }
  return add(statement);
}

// ---- Switch.

tree start_glsl_switch(tree expression) {
  compiler_glsl_build_band* b = glsl_build_band();
  if (!b || !expression) return nullptr;
  tree original = typeOf(expression);
  if (!is_error_mark(expression)) {
    const tree_code c = original ? code(original) : tree_code::error_mark;
    // A controlling expression that is not an integer is replaced by integer zero, so the switch
    // and its labels can still be processed. One whose type is already an error is replaced
    // without a further message.
    if (c != tree_code::enumeral_type && c != tree_code::boolean_type && c != tree_code::integer_type) {
      if (c != tree_code::error_mark) report_compile_error("switch quantity not an integer");
      expression = global_tree(kTreeGlobalIntegerZero);
      original = typeOf(expression);
    } else {
      // The main variant drops qualifiers, so a const long is recognised as long.
      tree plain = tree_type_main_variant(original);
      if (plain == standard_integer_type(kIntegerTypeLong) || plain == standard_integer_type(kIntegerTypeUnsignedLong))
        report_warning(kOptTraditional, "%<long%> switch expression not converted to %<int%> in GLSL");
      // Only the expression is converted. The type from before is kept, because
      // glsl_add_case_label and glsl_switch_warnings are given both.
      expression = default_conversion(expression);
    }
  } else {
    original = expression;
  }
  // Operand 0 is the controlling expression. Operand 1, the body, stays null until c_finish_case
  // fills it in.
  tree s = build3_stat(tree_code::switch_expr, original, expression, nullptr, nullptr);
  if (!s) return nullptr;
  auto* r = static_cast<glsl_switch_record*>(gc_alloc_cleared_object(sizeof(glsl_switch_record)));
  splay_tree_state* cases = r ? splay_tree_create(glsl_case_compare, nullptr, nullptr) : nullptr;
  if (!cases) {
    if (r) gc_free_object(r);
    return nullptr;
  }
  r->outer = b->switches;
  r->switchExpr = s;
  r->originalType = original;
  r->cases = cases;
  r->location = here();
  // Pushed only once the node, the record and the case tree all exist, so a failed start leaves
  // the stack as it was.
  b->switches = r;
  return add(s);
}

// A null low means a default label. A label is accepted only when neither a statement expression
// nor a variably-modified scope has been entered since the switch began; otherwise the message
// names the barrier, with the statement expression taking precedence.
tree add_case_label(tree low, tree high) {
  glsl_switch_record* r = currentSwitch();
  if (r && !r->blockedStmtExpr && !r->blockedVm) {
    tree label = glsl_add_case_label(r->cases, tree_operand(r->switchExpr, 0), r->originalType, low, high);
    // The error mark is turned into null, so callers have a single failure value to test.
    return label && is_error_mark(label) ? nullptr : label;
  }
  const bool isDefault = low == nullptr;
  if (r && r->blockedStmtExpr)
    report_compile_error(isDefault ? "%<default%> label in statement expression not containing enclosing switch statement"
                                   : "case label in statement expression not containing enclosing switch statement");
  else if (r)
    report_compile_error(
        isDefault ? "%<default%> label in scope of identifier with variably modified type not containing enclosing "
                    "switch statement"
                  : "case label in scope of identifier with variably modified type not containing enclosing switch "
                    "statement");
  else
    report_compile_error(isDefault ? "%<default%> label not within a switch statement"
                                   : "case label not within a switch statement");
  return nullptr;
}

void c_finish_case(tree body) {
  compiler_glsl_build_band* b = glsl_build_band();
  glsl_switch_record* r = b ? b->switches : nullptr;
  if (!r) return;
  // By the end of the body, c_finish_stmt_expr and end_vm_scope should have lifted every block
  // they set on this switch.
  if (r->blockedStmtExpr || r->blockedVm) report_internal_failure(kFile, __LINE__, "c_finish_case");
  *tree_operand_slot(r->switchExpr, 1) = body;
  // The warnings read the case tree, so they must run before it is deleted below.
  glsl_switch_warnings(r->cases, r->location, r->originalType, tree_operand(r->switchExpr, 0));
  b->switches = r->outer;
  splay_tree_delete(r->cases);
  gc_free_object(r);
}

// Unwinds the switches still open, innermost first, without attaching bodies or giving warnings.
// With none open it does nothing.
void glsl_release_switches() {
  compiler_glsl_build_band* b = glsl_build_band();
  while (b && b->switches) {
    glsl_switch_record* r = b->switches;
    b->switches = r->outer;
    splay_tree_delete(r->cases);
  }
}

// ---- Expression statements.

void warn_statement_effects(tree expression) {
  if (!expression || is_error_mark(expression)) return;
  // Only expression nodes have a locus field; for constants and declarations, and for a zero
  // locus, the current position is used.
  uint32_t location = tree_code_is_expression(code(expression)) ? tree_as<tree_exp>(expression)->locus : 0;
  if (!location) location = here();
  // An expression with side effects may still have an unused part, which warn_unused_value looks
  // for. The plain no-effect warning below is for those without any, such as the statement a;.
  if (tcommon(expression)->side_effects) {
    warn_unused_value(expression, location);
    return;
  }
  if (isVoid(typeOf(expression)) || tcommon(expression)->no_warning) return;
  report_warning_at(location, kOptUnusedValue, "%Hstatement with no effect", &location);
}

tree build_expr_stmt(tree expression) {
  if (!expression) return nullptr;
  tree type = typeOf(expression);
  // A type with no size is incomplete. Void and array types are let through, as they may lack a
  // size and still stand in a statement.
  if (type && !is_error_mark(expression) && !isVoid(type) && code(type) != tree_code::array_type &&
      !tree_as<tree_type>(type)->size) {
    report_compile_error("expression statement has incomplete type");
    return error_mark_node();
  }
  compiler_glsl_build_band* b = glsl_build_band();
  // Inside a statement expression the check waits for c_finish_stmt_expr, since only there is it
  // known which statement is last and gives the value.
  if (b && b->warnUnusedValue && !insideContext(b->stmtExprContext)) warn_statement_effects(expression);
  // Constants and declarations cannot hold a position, so they are wrapped in a conversion to
  // their own type, which can.
  if (tree_code_class_of(code(expression)) == tree_code_class::constant || tree_is_decl(expression))
    expression = build1_stat(tree_code::nop_expr, typeOf(expression), expression);
  if (tree_code_is_expression(code(expression))) tree_as<tree_exp>(expression)->locus = here();
  return expression;
}

tree add_expr_stmt(tree expression) {
  // A null or an error mark is returned to the caller but never added to the statement list.
  tree s = build_expr_stmt(expression);
  return s && !is_error_mark(s) ? add(s) : s;
}

// ---- Compound statements and statement expressions.

tree begin_compound_stmt(int32_t scope) {
  // The same scope value must go to end_compound_stmt, which pops a scope only if one was opened
  // here.
  if (scope) glsl_open_scope();
  tree list = alloc_stmt_list();
  tree* slot = glsl_current_stmt_list_slot();
  if (!list || !slot) return list;
  // The enclosing list waits in the chain until the pop.
  tcommon(list)->chain = *slot;
  *slot = list;
  return list;
}

tree end_compound_stmt(tree list, int32_t scope) {
  tree* slot = glsl_current_stmt_list_slot();
  // Pops only if the list is the innermost one, so a list that was never pushed leaves the stack
  // alone.
  if (slot && list && *slot == list) {
    *slot = tcommon(list)->chain;
    // The link served only as the stack; clearing it keeps the finished list from dragging the
    // enclosing one along.
    tcommon(list)->chain = nullptr;
  }
  if (!scope) return list;
  return glsl_build_bind_expr(pop_scope(), list);
}

// Bars the enclosing switch's case labels and opens a jump context before the body starts. The
// request to keep the next scope must come before begin_compound_stmt, which opens that scope.
tree c_begin_stmt_expr() {
  if (glsl_switch_record* r = currentSwitch()) ++r->blockedStmtExpr;
  pushLabelContext(kStmtExpr, 0);
  glsl_keep_next_scope();
  return begin_compound_stmt(1);
}

tree c_finish_stmt_expr(tree list) {
  tree body = end_compound_stmt(list, 1);
  // Any switch begun inside has been finished by now, so the top record is the one that
  // c_begin_stmt_expr counted up.
  if (glsl_switch_record* r = currentSwitch(); r && r->blockedStmtExpr > 0) --r->blockedStmtExpr;
  popLabelContext(kStmtExpr);
  if (!body || is_error_mark(body)) return body;
  // The statement that gives the value.
  tree* lastSlot = nullptr;
  // When the scope was wrapped in a bind expression, its second operand holds the statements.
  tree inner = code(body) == tree_code::bind_expr ? tree_operand(body, 1) : body;
  tree* innerSlot = code(body) == tree_code::bind_expr ? tree_operand_slot(body, 1) : nullptr;
  if (!inner) return body;
  if (code(inner) == tree_code::statement_list) {
    if (!tcommon(inner)->side_effects && !tree_as<tree_statement_list>(inner)->head) return body;
    compiler_glsl_build_band* b = glsl_build_band();
    statement_iterator it = tsi_start(inner);
    if (tsi_end_p(it)) return body;
    // Walks to the last statement, giving each earlier one the no-effect check that
    // build_expr_stmt put off. For ({ a; b; c; }) the check covers a and b, while c is left as the
    // value.
    for (;;) {
      statement_iterator next = it;
      tsi_next(&next);
      if (tsi_end_p(next)) break;
      if (b && b->warnUnusedValue) warn_statement_effects(tsi_stmt(it));
      it = next;
    }
    lastSlot = tsi_stmt_slot(it);
  } else {
    lastSlot = innerSlot ? innerSlot : nullptr;
  }
  tree last = lastSlot ? *lastSlot : inner;
  if (!last) return body;
  tree type = typeOf(last);
  // If the last statement has no value, the statement expression has none either, and the body is
  // returned without a temporary.
  if (!type || isVoid(type) || tree_code_class_of(code(last)) == tree_code_class::statement) return body;
  if (!lastSlot) {
    // A single expression: the list is not needed.
    return last;
  }
  tree value = last;
  // Takes off a same-type wrapper such as build_expr_stmt puts round a constant or declaration. In
  // ({ int x = 1; x; }) the temporary is thus assigned x itself.
  if (code(value) == tree_code::nop_expr && tree_operand(value, 0) && typeOf(tree_operand(value, 0)) == typeOf(value))
    value = tree_operand(value, 0);
  tree temporary = new_temporary_declaration(type, nullptr);
  if (!temporary) return error_mark_node();
  *lastSlot = build2_stat(tree_code::modify_expr, voidType(), temporary, value);
  // The assignment takes over the position of the statement it replaces.
  if (tree_code_is_expression(code(last))) tree_as<tree_exp>(*lastSlot)->locus = tree_as<tree_exp>(last)->locus;
  // Running the body assigns the temporary as its last step, and the temporary then stands for the
  // value of the whole expression.
  return build4_stat(tree_code::target_expr, type, temporary, body, nullptr, nullptr);
}

// ---- Jump contexts and goto.

void c_begin_vm_scope(uint32_t scope) {
  // Entering scope 3 and then scope 5 keeps 3 here. Ending 5 leaves the switch blocked, and ending
  // 3 frees it.
  if (glsl_switch_record* r = currentSwitch(); r && !r->blockedVm) r->blockedVm = scope;
  pushLabelContext(kVm, scope);
}

void end_vm_scope(uint32_t scope) {
  compiler_glsl_build_band* b = glsl_build_band();
  // Does nothing when no variably-modified scope is open, so it may be called for scopes that
  // declared nothing of the kind.
  if (!b || !insideContext(b->vmContext)) return;
  if (glsl_switch_record* r = currentSwitch(); r && r->blockedVm == scope) r->blockedVm = 0;
  // Nested scopes of one depth end together.
  while (insideContext(b->vmContext) && b->vmContext->scope == scope) popLabelContext(kVm);
}

tree build_goto_label(tree name) {
  tree label = glsl_lookup_label(name);
  if (!label) return nullptr;
  // Both bits are kept up to date by pushLabelContext and popLabelContext, so testing them is
  // enough to catch a jump to a label already defined in a closed context.
  if (labelFlags(label) & kGlslLabelInStmtExpr) {
    report_compile_error("jump into statement expression");
    return nullptr;
  }
  if (labelFlags(label) & kGlslLabelInVmScope) {
    report_compile_error("jump into scope of identifier with variably modified type");
    return nullptr;
  }
  // Recorded for both kinds, so that whichever context opens next can flag the label against being
  // defined inside it.
  noteGoto(kStmtExpr, label);
  noteGoto(kVm, label);
  tcommon(label)->used = 1;
  return add(build1_stat(tree_code::goto_expr, voidType(), label));
}

// The target is known only when the shader runs, so no label is looked up or recorded. The
// pedantic message comes first and is given even for an expression that failed.
tree build_computed_goto(tree expression) {
  report_pedwarn_at(here(), kOptPedantic, "GLSL forbids %<goto *expr;%>");
  if (!expression || is_error_mark(expression)) return nullptr;
  tree target = glsl_convert(global_tree(kTreeGlobalPtrType), expression);
  return add(build1_stat(tree_code::goto_expr, voidType(), target));
}
