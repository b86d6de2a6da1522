// Function definitions and prototypes of the GLSL front end: start,
// parameters and finish, the main rules, the rewrite of assignments inside
// short-circuit conditions, main's initial assignments, the hand-over to
// gimplification and the call graph, built-in functions, for-loop
// declarations and the function context around nested functions.
#include "fe/glsl_function.h"

#include <cstring>

#include "fe/fold_const.h"
#include "fe/front_end.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/infrastructure.h"
#include "fe/thread_record.h"

namespace {

// An error or "sorry" diagnostic has been counted in this compile.
bool errorsCounted() {
  // Both "sorry" and plain errors count; warnings do not. Without a compile state or a current
  // diagnostic state the answer is false, so the checks before hand-over then treat the unit as
  // free of errors.
  const compiler_proper_state* st = current_compiler_proper_state();
  const diagnostic_state* c = st ? st->diagnostics.current : nullptr;
  return c && (c->counts[kDiagnosticError] || c->counts[kDiagnosticSorry]);
}

tree_code code(tree t) { return tree_code_of(t); }
tree_decl_minimal* dm(tree t) { return tree_as<tree_decl_minimal>(t); }
tree_decl_common* dc(tree t) { return tree_as<tree_decl_common>(t); }
tree_decl_non_common* dn(tree t) { return tree_as<tree_decl_non_common>(t); }
tree_type* ty(tree t) { return tree_as<tree_type>(t); }
tree typeOf(tree t) { return tcommon(t)->type; }
tree err() { return error_mark_node(); }
tree voidType() { return global_tree(kTreeGlobalVoidType); }
// Null when no compile state is current. The entry points test this before they go on;
// bindingInCurrentScope and truthType dereference the result directly and so rely on a live state.
compiler_glsl_decl_band* D() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->decls : nullptr;
}
uint32_t inputLocation() { return current_compiler_proper_state()->diagnostics.inputLocation; }

void failure(int line, const char* function) {
  report_internal_failure(__FILE__, line, function);
  compiler_escape();
}

bool isMain(tree fn) {
  compiler_glsl_type_table* t = glsl_type_table();
  return t && dm(fn)->name && dm(fn)->name == t->glsl_main_identifier;
}
// glsl_start_function sets `initial` to the error mark while a function is being defined, so this
// stays false until something puts a real body there. A function that only got as far as its
// header is therefore not handed over.
bool realBody(tree fn) { return dc(fn)->initial && !is_error_mark(dc(fn)->initial); }
bool hasSavedBody(tree fn) {
  function_record* r = function_record_of(fn);
  return r && r->savedBody;
}
tree argTypes(tree fnType) { return fnType && code(fnType) == tree_code::function_type ? ty(fnType)->values : nullptr; }
// The actual argument types of a function type (kept apart from its
// argument list).
tree& actualArgTypes(tree fnType) { return ty(fnType)->min_value; }

// Puts an empty level in front of both label lists, so that jumps seen in this function are kept
// apart from those of an enclosing one. Each push needs one matching pop: glsl_start_function pops
// on its early exits, and glsl_finish_function_definition pops for a definition that was started.
void pushJumpContexts(compiler_glsl_decl_band* d) {
  d->stmtExprLabels = make_tree_list_with_chain(nullptr, nullptr, d->stmtExprLabels);
  d->vmLabels = make_tree_list_with_chain(nullptr, nullptr, d->vmLabels);
}
void popJumpContexts(compiler_glsl_decl_band* d) {
  if (d->stmtExprLabels) d->stmtExprLabels = tcommon(d->stmtExprLabels)->chain;
  if (d->vmLabels) d->vmLabels = tcommon(d->vmLabels)->chain;
}

// The identifier's slot holds the innermost binding, so comparing its depth with the current
// scope's is enough: a name bound further out has a smaller depth and gives null.
glsl_binding* bindingInCurrentScope(tree name) {
  compiler_glsl_decl_band* d = D();
  if (!name || !d->currentScope) return nullptr;
  glsl_binding* b = glsl_identifier_binding_slots(name)->symbol;
  return b && b->depth == d->currentScope->depth ? b : nullptr;
}
// Follows the chain of hidden bindings outwards until it meets depth 0, so it finds the external
// declaration even when inner scopes shadow the name.
glsl_binding* externalBinding(tree name) {
  for (glsl_binding* b = name ? glsl_identifier_binding_slots(name)->symbol : nullptr; b; b = b->hidden_binding)
    if (b->depth == 0) return b;
  return nullptr;
}

// ---- The short-circuit rewrite.

bool isLogical(tree e) {
  return e && (code(e) == tree_code::truth_andif_expr || code(e) == tree_code::truth_orif_expr);
}
bool isAssignment(tree e) { return e && code(e) == tree_code::modify_expr; }
bool isWalkedExpression(tree e) {
  if (!e) return false;
  const tree_code c = code(e);
  return tree_code_is_expression(c) || c == tree_code::call_expr;
}

// Decides whether a subtree needs rewriting at all; the search includes the root itself. For a
// call it starts at operand 1, and rewrite uses the same start, so the two agree on which operands
// count.
bool containsAssignment(tree e) {
  if (!isWalkedExpression(e)) return false;
  if (isAssignment(e)) return true;
  const int32_t n = tree_operand_length(e);
  for (int32_t i = code(e) == tree_code::call_expr ? 1 : 0; i < n; ++i)
    if (containsAssignment(tree_operand(e, i))) return true;
  return false;
}

// State for one function body. `fn` and `bind` stay fixed while `hoisted` is replaced by a fresh
// list for each if, so the statements gathered for one condition land in front of that condition.
struct rewrite_state {
  tree fn;
  tree bind;      // the body, whose variables receive the temporaries
  tree hoisted;   // the statements put in front of the if, in order
};

void emit(rewrite_state& r, tree statement) {
  statement_iterator it = tsi_last(r.hoisted);
  tsi_link_after(&it, statement, kTsiContinueLinking);
}
tree assign(tree target, tree value) {
  tree a = build2_stat(tree_code::modify_expr, typeOf(target), target, value);
  // Marks the tree as having an effect, so that it is not taken for a plain value whose result can
  // be discarded.
  tcommon(a)->side_effects = 1;
  return a;
}
// A statement that runs `statement` when `guard` holds (always without one).
tree guarded(tree guard, tree statement) {
  if (!guard) return statement;
  tree c = build3_stat(tree_code::cond_expr, voidType(), guard, statement, nullptr);
  tcommon(c)->side_effects = 1;
  return c;
}
tree truthType() { return D()->truthType ? D()->truthType : global_tree(kTreeGlobalBooleanType); }
// A null guard means "evaluated in every case", so the conjunction is then just the second
// condition. The short-circuit operator keeps `b` from being evaluated when the outer guard fails.
tree both(tree a, tree b) { return a ? build2_stat(tree_code::truth_andif_expr, truthType(), a, b) : b; }
tree negation(tree a) { return build1_stat(tree_code::truth_not_expr, truthType(), a); }

// A new local of the body that holds a saved operand.
tree temporary(rewrite_state& r, tree type) {
  tree t = make_decl_node(tree_code::var_decl, nullptr, type);
  dc(t)->flags1 |= kDeclArtificial | kDeclIgnored;
  dm(t)->context = r.fn;
  tcommon(t)->used = 1;
  // The variable goes in front of the bind expression's variable chain, which makes it a declared
  // local of the whole body. It has no name, so it cannot clash with a user's identifier.
  tcommon(t)->chain = tree_operand(r.bind, 0);
  *tree_operand_slot(r.bind, 0) = t;
  return t;
}
// Saves the operand in *slot (evaluated when `guard` holds) in a temporary,
// which takes the operand's place; the temporary is returned.
tree save(rewrite_state& r, tree* slot, tree guard) {
  tree value = *slot;
  tree t = temporary(r, typeOf(value));
  // With a guard the temporary receives `guard && value`, so the operand is still not evaluated
  // when its guard fails; the temporary is then false. Assignments left inside the operand move
  // along with it and run once, in front of the if.
  emit(r, assign(t, guard ? both(guard, value) : value));
  *slot = t;
  return t;
}

// Rewrites the expression in *slot, which evaluation reaches when `guard`
// holds (always when null): each assignment that evaluation may skip goes
// in front of the if under its guard, in evaluation order, and leaves an
// assignment of its target to itself in its place; an operand that decides
// whether later operands are evaluated is saved once in a temporary, which
// the guards and the condition read.
void rewrite(rewrite_state& r, tree* slot, tree guard) {
  tree e = *slot;
  if (!isWalkedExpression(e) || !containsAssignment(e)) return;
  if (isLogical(e)) {
    // The left operand is reached under the same guard as the whole expression, so it is handled
    // first and its hoisted statements precede those of the right operand. If the right side
    // assigns nothing, no temporary is needed.
    rewrite(r, tree_operand_slot(e, 0), guard);
    if (!containsAssignment(tree_operand(e, 1))) return;
    tree t = save(r, tree_operand_slot(e, 0), guard);
    // For `a && (b = c)` the hoisted statements are `t = a` and `if (t) b = c`, and the condition
    // becomes `t && (b = b)`. With `||` the guard is `!t`. Nesting joins guards: in `a && (b || (c
    // = d))` the second temporary is `t2 = t1 && b`, and the assignment runs under `t1 && !t2`.
    rewrite(r, tree_operand_slot(e, 1), both(guard, code(e) == tree_code::truth_andif_expr ? t : negation(t)));
    return;
  }
  if (code(e) == tree_code::cond_expr) {
    rewrite(r, tree_operand_slot(e, 0), guard);
    if (!containsAssignment(tree_operand(e, 1)) && !containsAssignment(tree_operand(e, 2))) return;
    // Both arms and the remaining condition read this one temporary, so the selector is evaluated
    // once, even if a hoisted assignment changes a variable it was computed from. The arms get
    // opposite guards, so the assignments of at most one arm run.
    tree t = save(r, tree_operand_slot(e, 0), guard);
    rewrite(r, tree_operand_slot(e, 1), both(guard, t));
    rewrite(r, tree_operand_slot(e, 2), both(guard, negation(t)));
    return;
  }
  const int32_t n = tree_operand_length(e);
  if (isAssignment(e)) {
    // Target and value come first, because either may hold assignments of its own that must be
    // emitted ahead of this one.
    rewrite(r, tree_operand_slot(e, 0), guard);
    rewrite(r, tree_operand_slot(e, 1), guard);
    // Without a guard evaluation cannot skip the assignment, so it stays where it is.
    if (!guard) return;
    tree target = tree_operand(e, 0);
    emit(r, guarded(guard, assign(target, tree_operand(e, 1))));
    *slot = assign(target, target);
    return;
  }
  // The operands of other expressions are not conditional on one another, so each inherits the
  // guard unchanged and is visited from left to right.
  for (int32_t i = code(e) == tree_code::call_expr ? 1 : 0; i < n; ++i) rewrite(r, tree_operand_slot(e, i), guard);
}

// ---- The saved function contexts.
struct saved_function_context {
  saved_function_context* outer;
  tree stmtList, breakLabel, continueLabel;
  void* switchStack;
  glsl_parm_info* parmInfo;
  int32_t words[4];
};

}  // namespace

// Expects the body as a bind expression with its variables in operand 0 and a statement list in
// operand 1; other shapes are left untouched. It looks at the ifs that stand directly in that list
// and rewrites their conditions, not their branches.
void glsl_rewrite_short_circuit_assignments(tree fn, tree body) {
  if (!body || code(body) != tree_code::bind_expr) return;
  tree list = tree_operand(body, 1);
  if (!list || code(list) != tree_code::statement_list) return;
  rewrite_state r{fn, body, nullptr};
  for (statement_iterator it = tsi_start(list); !tsi_end_p(it); tsi_next(&it)) {
    tree s = tsi_stmt(it);
    if (!s || code(s) != tree_code::cond_expr) continue;
    r.hoisted = alloc_stmt_list();
    rewrite(r, tree_operand_slot(s, 0), nullptr);
    // The iterator stays on the if, so the next step goes to the statement after it and the
    // hoisted statements are not visited again. An empty list is not linked, which leaves
    // conditions without skipped assignments as they were.
    if (stmt_list_head(r.hoisted)) tsi_link_before(&it, r.hoisted, kTsiSameStmt);
  }
}

// Returns 0 when the declarator gives no function and 1 otherwise. A null `alreadyDefined` marks a
// definition with a body, a non-null one a prototype. After an ordinary return of 1 the function
// is current and its parameter scope is open, ready for glsl_store_parm_decls and then
// glsl_finish_function_definition.
int32_t glsl_start_function(glsl_declspecs* specs, glsl_declarator* declarator, tree attributes,
                            int32_t* alreadyDefined) {
  compiler_glsl_decl_band* d = D();
  if (!d) return 0;
  // 1. A new function: no statement-builder state, no open loop or switch.
  for (int32_t& w : d->functionWords) w = 0;
  d->switchStack = nullptr;
  pushJumpContexts(d);
  d->breakLabel = d->continueLabel = build_int_cst_type(sizetype_node(), 0);
  // 2.
  tree fn = grokdeclarator(declarator, specs, kDeclContextFunctionDefinition, true, nullptr);
  if (!fn || is_error_mark(fn) || code(fn) != tree_code::function_decl) {
    popJumpContexts(d);
    return 0;
  }
  // 3.
  if ((dc(fn)->lang_flags & kGlslDeclDeclaredInline) && lookup_attribute("noinline", attributes))
    report_warning(0, "inline function %q+D given attribute noinline", fn);
  // 4. The return type must be complete.
  tree fnType = typeOf(fn);
  tree result = typeOf(fnType);
  if (result && !is_error_mark(result) && code(result) != tree_code::void_type && !ty(result)->size) {
    report_compile_error("return type is an incomplete type");
    // The function goes on with a void result, so the result declaration built in step 9 does not
    // get an incomplete type.
    fnType = make_function_type(voidType(), argTypes(fnType));
    tcommon(fn)->type = fnType;
  }
  // 5. The function counts as being defined.
  dc(fn)->initial = err();
  // 6. An earlier declaration in this scope.
  d->prototypeLocus = 0;
  d->prototypeBuiltin = 0;
  d->prototypeArgTypes = nullptr;
  // The lookup has to come before the new declaration is entered in step 8, or it would find the
  // new one instead of the earlier one.
  glsl_binding* earlier = bindingInCurrentScope(dm(fn)->name);
  tree old = earlier ? earlier->declaration : nullptr;
  if (alreadyDefined && old && code(old) == tree_code::function_decl && realBody(old) && hasSavedBody(old)) {
    // A prototype after the definition is dropped.
    *alreadyDefined = 1;
    // On this path no scope is opened and the current function is unchanged, so the parameter and
    // finish steps must not follow: the finish would pop a second jump level. The flag set above
    // is how the caller tells this return of 1 from the ordinary one.
    popJumpContexts(d);
    return 1;
  }
  // A header without an argument list borrows one from an earlier declaration whose return type
  // agrees. What is noted here is compared with the parameters in glsl_store_parm_decls; if the
  // function is public, a matching external declaration replaces the notes taken from the current
  // scope.
  if (!argTypes(fnType)) {
    if (old && code(old) == tree_code::function_decl && typeOf(old) &&
        glsl_type_compare(typeOf(typeOf(old)), typeOf(fnType))) {
      tcommon(fn)->type = fnType = composite_type(typeOf(old), fnType);
      d->prototypeLocus = dm(old)->locus;
      d->prototypeBuiltin = (dc(old)->lang_flags & kGlslDeclBuiltinPrototype) != 0;
      d->prototypeArgTypes = argTypes(fnType);
    }
    if (tcommon(fn)->public_flag) {
      if (glsl_binding* ext = externalBinding(dm(fn)->name)) {
        tree extType = ext->saved_type ? ext->saved_type : typeOf(ext->declaration);
        if (extType && code(extType) == tree_code::function_type &&
            glsl_type_compare(typeOf(extType), typeOf(fnType))) {
          d->prototypeLocus = dm(ext->declaration)->locus;
          d->prototypeBuiltin = (dc(ext->declaration)->lang_flags & kGlslDeclBuiltinPrototype) != 0;
          d->prototypeArgTypes = argTypes(extType);
        }
      }
    }
  }
  // 7.
  tcommon(fn)->static_flag = 1;
  // The current function is still the enclosing one here, as it is replaced only in step 8. If
  // there is one, the new function is nested and is not visible outside the unit.
  if (d->currentFunction) tcommon(fn)->public_flag = 0;
  // 8. Entered (a definition with a body replaces a built-in), made current,
  // and its parameter scope opened.
  d->definingBody = alreadyDefined == nullptr;
  tree entered = glsl_bind_decl_in_scope(fn);
  d->definingBody = 0;
  // Binding may hand back another node than the one passed in, so everything from here on must use
  // the returned one.
  if (entered && code(entered) == tree_code::function_decl) fn = entered;
  d->currentFunction = fn;
  glsl_open_scope();
  glsl_mark_parameter_scope();
  // 9. The result declaration.
  tree res = make_decl_node(tree_code::result_decl, nullptr, typeOf(typeOf(fn)));
  dc(res)->flags1 |= kDeclArtificial | kDeclIgnored;
  dm(res)->locus = dm(fn)->locus;
  dn(fn)->result = res;
  return 1;
}

void glsl_store_parm_decls(bool hasBody) {
  compiler_glsl_decl_band* d = D();
  tree fn = d ? d->currentFunction : nullptr;
  if (!fn) return;
  // 1.
  glsl_parm_info* info = d->currentParmInfo;
  // The parameter information is taken over once; clearing it keeps a later function from picking
  // up this one's parameters.
  d->currentParmInfo = nullptr;
  if (isMain(fn) && info && info->parms) report_compile_error("main function could not have argument.");
  tree fnType = typeOf(fn);
  if (argTypes(fnType)) {
    // 2. Prototype-style parameters.
    if (d->currentScope && d->currentScope->binding_list) {
      report_compile_error("%Jold-style parameter declarations in prototyped function definition", fn);
      // Declarations already in the parameter scope do not belong to a prototyped header. The
      // scope is swapped for an empty one so that they cannot mix with the real parameters bound
      // below.
      pop_scope();
      glsl_open_scope();
      glsl_mark_parameter_scope();
    }
    if (info) {
      for (tree p = info->parms; p; p = tcommon(p)->chain) {
        dm(p)->context = fn;
        if (dm(p)->name) {
          // Binding can alter the declaration's chain, which is also what links the parameters.
          // Saving and restoring it keeps both the loop and the argument list stored afterwards
          // intact.
          tree chain = tcommon(p)->chain;
          glsl_bind_decl_in_scope(p);
          tcommon(p)->chain = chain;
        }
      }
      dn(fn)->arguments = info->parms;
      for (tree t = info->tags; t; t = tcommon(t)->chain)
        if (tree_as<tree_list>(t)->purpose) bind(tree_as<tree_list>(t)->purpose, tree_as<tree_list>(t)->value, d->currentScope, false, false);
      for (tree o = info->others; o; o = tcommon(o)->chain)
        if (tree_as<tree_list>(o)->purpose) bind(tree_as<tree_list>(o)->purpose, tree_as<tree_list>(o)->value, d->currentScope, false, false);
    }
  } else {
    // 3. Old-style parameters: a header with empty parentheses declares none.
    tree parms = info ? info->parms : nullptr;
    for (tree p = parms; p; p = tcommon(p)->chain) dm(p)->context = fn;
    dn(fn)->arguments = parms;
    if (d->prototypeArgTypes) {
      const bool builtinProto = d->prototypeBuiltin;
      tree p = parms, a = d->prototypeArgTypes;
      // Walks parameters and prototype types in step; a void entry or the end of the list closes
      // the prototype. For a prototype (int, float, void) and one parameter, the first round
      // compares int, and the second finds no parameter while float is left, so the count mismatch
      // is reported once and the loop ends.
      for (; p || (a && code(tree_as<tree_list>(a)->value) != tree_code::void_type);) {
        const bool protoEnded = !a || code(tree_as<tree_list>(a)->value) == tree_code::void_type;
        if (!p || protoEnded) {
          if (builtinProto) {
            report_warning(0, "number of arguments doesn%'t match built-in prototype");
          } else {
            report_compile_error("number of arguments doesn%'t match prototype");
            report_compile_error("%Hprototype declaration", &d->prototypeLocus);
          }
          break;
        }
        tree want = tree_as<tree_list>(a)->value;
        // A parameter's `initial` holds the type it is passed as, which can differ from its
        // declared type.
        tree argType = dc(p)->initial;
        if (!glsl_type_compare(argType, want)) {
          tree declared = ty(typeOf(p))->main_variant ? ty(typeOf(p))->main_variant : typeOf(p);
          if (declared == (ty(want)->main_variant ? ty(want)->main_variant : want)) {
            // The prototype agrees with the declared type though not with the promoted one, so
            // from now on the parameter is passed as declared. That is milder than a real mismatch
            // and gives a pedantic warning, or a plain one for a built-in.
            dc(p)->initial = typeOf(p);
            if (builtinProto) {
              report_warning(0, "promoted argument %qD doesn%'t match built-in prototype", p);
            } else {
              report_pedwarn_at(inputLocation(), 0, "promoted argument %qD doesn%'t match prototype", p);
              report_pedwarn_at(d->prototypeLocus, 0, "prototype declaration");
            }
          } else if (builtinProto) {
            report_warning(0, "argument %qD doesn%'t match built-in prototype", p);
          } else {
            report_compile_error("argument %qD doesn%'t match prototype", p);
            report_compile_error("%Hprototype declaration", &d->prototypeLocus);
          }
        }
        p = tcommon(p)->chain;
        a = tcommon(a)->chain;
      }
      actualArgTypes(fnType) = nullptr;
    } else {
      // The actual argument types: the parameters' ended by void.
      tree variant = copy_type_as_variant(fnType);
      if (variant) {
        tree list = glsl_void_list();
        tree* tail = &list;
        for (tree p = parms; p; p = tcommon(p)->chain) {
          tree cell = make_tree_list(nullptr, dc(p)->initial);
          tcommon(cell)->chain = *tail;
          *tail = cell;
          // `tail` stays on the link in front of the closing void entry. For parameters int and
          // float the list grows from (void) to (int, void) to (int, float, void), which keeps
          // source order without changing the void node.
          tail = &tcommon(cell)->chain;
        }
        actualArgTypes(variant) = list;
        tcommon(fn)->type = variant;
      }
    }
  }
  // 4. The body's brace turns the parameter scope into the body.
  d->nextScopeIsFunctionBody = hasBody;
  // 5. The function record, and the body's statement list.
  allocate_function_record(fn, false);
  function_record* record = function_record_of(fn);
  // The pushed list is kept in the record until the finish step pops it. It has to be open before
  // the size expressions below are added, or they would not become the first statements of the
  // body.
  if (hasBody && record) record->savedBody = glsl_push_stmt_list();
  // 6. Size expressions of the parameters go into the body.
  if (info)
    for (tree s = info->pending_sizes; s; s = tcommon(s)->chain)
      if (tree value = tree_as<tree_list>(s)->value) glsl_add_stmt(value);
}

void glsl_finish_function_definition() {
  compiler_glsl_decl_band* d = D();
  tree fn = d ? d->currentFunction : nullptr;
  if (!fn) return;
  // 1.
  popJumpContexts(d);
  // 3.
  tree block = dc(fn)->initial;
  if (block && code(block) == tree_code::block) tree_as<tree_block>(block)->supercontext = fn;
  if (tree res = dn(fn)->result) dm(res)->context = fn;
  // 4.
  function_record* record = function_record_of(fn);
  // Replaces the marker kept since glsl_store_parm_decls with the finished body, which the rewrite
  // and the hand-over below work on.
  if (record && record->savedBody) record->savedBody = glsl_pop_stmt_list(record->savedBody);
  // 5.
  tree result = typeOf(typeOf(fn));
  if (isMain(fn) && result && code(result) != tree_code::void_type) report_compile_error("main function must return void.");
  // 7. Hand-over of a real body.
  tree context = dm(fn)->context;
  // A nested function is not handed over here, and when it ends the enclosing function becomes
  // current again.
  const bool nested = context && code(context) == tree_code::function_decl;
  if (realBody(fn) && !d->undefinedNestedFunction && !nested && record) {
    // Must run before genericizing, while the conditions still have their short-circuit form.
    glsl_rewrite_short_circuit_assignments(fn, record->savedBody);
    if (errorsCounted()) {
      // A unit with errors is not compiled: its functions go no further
      // than their diagnostics.
    } else if (isMain(fn)) {
      // main waits for the end of the unit, so that every initialised
      // global, also those declared after it, is assigned at its start.
      d->pendingMain = fn;
    } else {
      compiler_tree_band* tb = current_tree_band();
      // The flag is raised just for the conversion and lowered before the function goes to the
      // call graph.
      tb->gimpleForm = 1;
      glsl_genericize_function(fn);
      tb->gimpleForm = 0;
      cgraph_finalize_function(fn);
    }
  }
  // 8, 9.
  if (!nested) d->undefinedNestedFunction = 0;
  if (glsl_at_file_scope() || !nested) {
    switch_current_function(nullptr);
    d->currentFunction = nullptr;
  } else {
    d->currentFunction = context;
  }
}

void glsl_hand_over_main() {
  compiler_glsl_decl_band* d = D();
  tree fn = d ? d->pendingMain : nullptr;
  if (!fn) return;
  // Cleared before anything can return, so a second call does nothing.
  d->pendingMain = nullptr;
  function_record* record = function_record_of(fn);
  // Errors are checked again because declarations after main may have added some since its
  // definition ended.
  if (!record || !record->savedBody || errorsCounted()) return;
  // The statement list of the body, made sure to exist.
  tree* listSlot = &record->savedBody;
  // Points at the place that holds the statements, either operand 1 of a bind expression or the
  // saved body itself, so that the code below can replace it in both cases. A single statement is
  // wrapped in a new list.
  if (code(*listSlot) == tree_code::bind_expr) listSlot = tree_operand_slot(*listSlot, 1);
  if (!*listSlot || code(*listSlot) != tree_code::statement_list) {
    tree list = alloc_stmt_list();
    if (*listSlot) {
      statement_iterator end = tsi_last(list);
      tsi_link_after(&end, *listSlot, kTsiContinueLinking);
    }
    *listSlot = list;
  }
  // The initialised globals' assignments, earliest first, ahead of main's
  // own statements.
  tree assignments = alloc_stmt_list();
  for (tree cell = d->initialisedGlobals; cell; cell = tcommon(cell)->chain) {
    tree v = tree_as<tree_list>(cell)->value;
    tree init = dc(v)->initial;
    // Variables without a usable initial value, or with an erroneous type, get no assignment.
    if (!init || is_error_mark(init) || is_error_mark(typeOf(v))) continue;
    statement_iterator end = tsi_last(assignments);
    tsi_link_after(&end, assign(v, init), kTsiContinueLinking);
  }
  if (stmt_list_head(assignments)) {
    statement_iterator first = tsi_start(*listSlot);
    // The assignments are collected first and linked as one block, which keeps their order:
    // globals `a = 1` and `b = 2` make main begin with `a = 1; b = 2;`.
    tsi_link_before(&first, assignments, kTsiSameStmt);
  }
  compiler_tree_band* tb = current_tree_band();
  tb->gimpleForm = 1;
  glsl_genericize_function(fn);
  tb->gimpleForm = 0;
  cgraph_finalize_function(fn);
}

namespace {
tree enterBuiltin(tree decl) {
  compiler_glsl_decl_band* d = D();
  if (!decl || !d || !d->externalScope) return decl;
  tree name = dm(decl)->name;
  // glsl_start_function reads this flag, and a mismatch with such a prototype then gives a warning
  // instead of an error.
  if (argTypes(typeOf(decl))) dc(decl)->lang_flags |= kGlslDeclBuiltinPrototype;
  // A built-in must be the first binding of its name; an existing one is treated as an internal
  // failure, not as a user error. Without an external scope the declaration has already been
  // returned unbound.
  if (name && glsl_identifier_binding_slots(name)->symbol) {
    failure(__LINE__, "c_builtin_function");
    return decl;
  }
  bind(name, decl, d->externalScope, false, false);
  // Names reserved to the implementation are also visible at file scope.
  const char* text = name ? tree_as<tree_identifier>(name)->entry.name : "";
  // Accepts an underscore followed by another underscore or a capital, such as `__x` or `_Exit`,
  // but not `_x`. The declaration's own chain links the list, with the newest entry first.
  if (text[0] == '_' && (text[1] == '_' || (text[1] >= 'A' && text[1] <= 'Z'))) {
    tcommon(decl)->chain = d->visibleBuiltins;
    d->visibleBuiltins = decl;
  }
  return decl;
}
}  // namespace

tree c_builtin_function(tree decl) { return enterBuiltin(decl); }
tree c_builtin_function_ext_scope(tree decl) { return enterBuiltin(decl); }

// Checks what the loop header declared in the current scope and reports whatever is not an
// ordinary local variable. The result is the declaration if there is exactly one named binding,
// even if it was reported: `int i = 0` gives `i`, while `int i = 0, j = 1` gives null.
tree glsl_check_for_loop_decls() {
  compiler_glsl_decl_band* d = D();
  if (!d || !d->currentScope) return nullptr;
  int32_t seen = 0;
  tree only = nullptr;
  for (glsl_binding* b = d->currentScope->binding_list; b; b = b->previous_in_scope) {
    if (!b->identifier) continue;
    tree decl = b->declaration;
    ++seen;
    only = decl;
    switch (code(decl)) {
      case tree_code::enumeral_type:
        report_compile_error("%<enum %E%> declared in %<for%> loop initial declaration", b->identifier);
        break;
      case tree_code::record_type:
        report_compile_error("%<struct %E%> declared in %<for%> loop initial declaration", b->identifier);
        break;
      case tree_code::block_type:
        report_compile_error("%<block %E%> declared in %<for%> loop initial declaration", b->identifier);
        break;
      case tree_code::union_type:
        report_compile_error("%<union %E%> declared in %<for%> loop initial declaration", b->identifier);
        break;
      case tree_code::var_decl:
        if (tcommon(decl)->static_flag)
          report_compile_error("declaration of static variable %q+D in %<for%> loop initial declaration", decl);
        else if (dc(decl)->flags2 & kDeclExternal)
          report_compile_error("declaration of %<extern%> variable %q+D in %<for%> loop initial declaration", decl);
        break;
      default:
        report_compile_error("declaration of non-variable %q+D in %<for%> loop initial declaration", decl);
        break;
    }
  }
  return seen == 1 ? only : nullptr;
}

void glsl_push_function_context() {
  compiler_glsl_decl_band* d = D();
  if (!d) return;
  auto* c = static_cast<saved_function_context*>(gc_alloc_cleared_object(sizeof(saved_function_context)));
  if (!c) return;
  // Contexts form a stack through `outer`, so functions can nest to any depth as long as pushes
  // and pops pair up.
  c->outer = static_cast<saved_function_context*>(d->savedFunctionContexts);
  c->stmtList = d->currentStmtList;
  c->breakLabel = d->breakLabel;
  c->continueLabel = d->continueLabel;
  c->switchStack = d->switchStack;
  c->parmInfo = d->currentParmInfo;
  for (int i = 0; i < 4; ++i) c->words[i] = d->functionWords[i];
  d->savedFunctionContexts = c;
  push_function_context();
}

void glsl_pop_function_context() {
  compiler_glsl_decl_band* d = D();
  auto* c = d ? static_cast<saved_function_context*>(d->savedFunctionContexts) : nullptr;
  // A pop without a matching push is an internal failure.
  if (!c) {
    failure(__LINE__, "glsl_pop_function_context");
    return;
  }
  pop_function_context();
  d->savedFunctionContexts = c->outer;
  d->currentStmtList = c->stmtList;
  d->breakLabel = c->breakLabel;
  d->continueLabel = c->continueLabel;
  d->switchStack = c->switchStack;
  d->currentParmInfo = c->parmInfo;
  for (int i = 0; i < 4; ++i) d->functionWords[i] = c->words[i];
  tree fn = d->currentFunction;
  if (fn && !function_record_of(fn)) {
    // The function has no record, so its arguments are dropped. The error mark keeps `initial`
    // non-null, so the function still counts as being defined, while realBody stays false and the
    // finish step does not hand it over.
    dc(fn)->initial = err();
    dn(fn)->arguments = nullptr;
  }
}
