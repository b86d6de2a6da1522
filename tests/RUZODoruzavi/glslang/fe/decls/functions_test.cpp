// Function definitions and prototypes built in the parser's order: the
// prototype and redefinition rules, the main rules, headers with empty
// parentheses, main's initial assignments (globals before and after main),
// the rewrite of assignments inside short-circuit conditions checked by
// evaluating the bodies, built-in functions, for-loop declarations and the
// saved function context.
#include <functional>
#include <map>

#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_function.h"
#include "fe/rtl_expansion.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class FunctionsTest : public FunctionDeclsTest {
 protected:
  tree global(const char* name, tree init) {
    glsl_declspecs* s = glsl_new_declspecs();
    declspecs_add_type(s, 0, kw("int", kRidIntKw));
    tree v = glsl_start_decl(glsl_make_id_declarator(identifier_from_string(name)), finish_declspecs(s), init != nullptr);
    finish_decl(v, init, nullptr);
    return v;
  }
};

TEST_F(FunctionsTest, PrototypesAndDefinitions) {
  // A prototype before the definition merges with it.
  tree proto = nullptr, def = nullptr;
  std::string err = run([&] {
    proto = prototype(floatSpecs(), "f", parms({"x"}));
    def = define(floatSpecs(), "f", parms({"x"}));
  });
  EXPECT_EQ(count(err, "error"), 0) << err;
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(proto, def);
  EXPECT_EQ(d->currentFunction, nullptr);
  ASSERT_NE(function_record_of(def), nullptr);
  EXPECT_NE(function_record_of(def)->savedBody, nullptr);
  EXPECT_NE(tree_as<tree_decl_non_common>(def)->arguments, nullptr);
  EXPECT_EQ(tree_code_of(tree_as<tree_decl_common>(def)->initial), tree_code::block);
  // The prototype has no body, only the error node as its value.
  tree p2 = nullptr;
  run([&] { p2 = prototype(floatSpecs(), "g", parms({"y"})); });
  EXPECT_TRUE(is_error_mark(tree_as<tree_decl_common>(p2)->initial));
  // A prototype after the definition is dropped without a message.
  bool dropped = false;
  err = run([&] { prototype(floatSpecs(), "f", parms({"x"}), &dropped); });
  EXPECT_TRUE(dropped);
  EXPECT_EQ(err, "");
  // A second definition.
  err = run([&] { define(floatSpecs(), "f", parms({"x"})); });
  EXPECT_THAT(err, HasSubstr("error: redefinition of 'f'"));
}

TEST_F(FunctionsTest, MainRules) {
  struct row {
    const char* what;
    bool floatResult;
    int parmsKind;  // 0 (), 1 (void), 2 (float a)
    std::vector<const char*> messages;
  };
  const row rows[] = {
      {"void main()", false, 0, {}},
      {"void main(void)", false, 1, {}},
      {"void main(float a)", false, 2, {"main function could not have argument."}},
      {"float main()", true, 0, {"main function must return void."}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    newUnit();
    glsl_parm_info* info = r.parmsKind == 0 ? parms({}) : r.parmsKind == 1 ? parms({}, true) : parms({"a"});
    tree fn = nullptr;
    const std::string err = run([&] { fn = define(r.floatResult ? floatSpecs() : voidSpecs(), "main", info); });
    EXPECT_EQ(count(err, "error"), int(r.messages.size())) << err;
    for (const char* m : r.messages) EXPECT_THAT(err, HasSubstr(m));
    // main waits for the end of the unit to be handed over; after an error
    // it goes no further.
    EXPECT_EQ(d->pendingMain, r.messages.empty() ? fn : nullptr);
    d->pendingMain = nullptr;
  }
}

// void f(); then void f() { }: one function whose type is a variant with
// the actual argument types void alone.
TEST_F(FunctionsTest, EmptyParentheses) {
  tree proto = nullptr, def = nullptr;
  const std::string err = run([&] {
    proto = prototype(voidSpecs(), "f", parms({}));
    def = define(voidSpecs(), "f", parms({}));
  });
  EXPECT_EQ(count(err, "error"), 0) << err;
  EXPECT_EQ(proto, def);
  tree type = tcommon(def)->type;
  EXPECT_EQ(tree_as<tree_type>(type)->values, nullptr);
  tree actual = tree_as<tree_type>(type)->min_value;
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(tree_code_of(tree_as<tree_list>(actual)->value), tree_code::void_type);
  EXPECT_EQ(tcommon(actual)->chain, nullptr);
}

// Initialised globals declared before and after main are all assigned at
// main's start, in declaration order, ahead of its own statements.
TEST_F(FunctionsTest, MainInitialAssignments) {
  tree a = global("a", intCst(1));
  tree b = global("b", intCst(2));
  tree plain = global("plain", nullptr);
  tree own = build2_stat(tree_code::modify_expr, intType, plain, intCst(9));
  tree fn = nullptr;
  run([&] { fn = define(voidSpecs(), "main", parms({}), {own}); });
  tree c = global("c", intCst(3));
  ASSERT_EQ(d->pendingMain, fn);
  // Not yet handed over: the body holds only its own statement.
  tree body = function_record_of(fn)->savedBody;
  ASSERT_EQ(tree_code_of(body), tree_code::bind_expr);
  std::vector<tree> targets;
  auto collect = [&](tree list) {
    targets.clear();
    for (statement_iterator it = tsi_start(list); !tsi_end_p(it); tsi_next(&it)) {
      tree s = tsi_stmt(it);
      targets.push_back(tree_code_of(s) == tree_code::modify_expr ? tree_operand(s, 0) : s);
    }
  };
  collect(tree_operand(body, 1));
  EXPECT_EQ(targets, std::vector<tree>{plain});
  const std::string err = run([&] { glsl_hand_over_main(); });
  EXPECT_EQ(count(err, "error"), 0) << err;
  EXPECT_EQ(d->pendingMain, nullptr);
  // The gimplified body keeps the order: a, b, c, then main's own.
  std::vector<tree> assigned;
  std::function<void(tree)> walk = [&](tree t) {
    if (!t) return;
    if (tree_code_of(t) == tree_code::statement_list) {
      for (statement_iterator it = tsi_start(t); !tsi_end_p(it); tsi_next(&it)) walk(tsi_stmt(it));
    } else if (tree_code_of(t) == tree_code::bind_expr) {
      walk(tree_operand(t, 1));
    } else if (tree_code_of(t) == tree_code::modify_expr) {
      tree target = tree_operand(t, 0);
      if (target == a || target == b || target == c || target == plain) assigned.push_back(target);
    }
  };
  walk(function_record_of(fn)->savedBody);
  EXPECT_EQ(assigned, (std::vector<tree>{a, b, c, plain}));
}

// ---- The short-circuit rewrite, checked by running the bodies.

class ShortCircuitTest : public FunctionsTest {
 protected:
  // A small evaluator of the trees the rewrite builds. In eager mode the
  // operands of && and || in the condition of a top-level if are both
  // evaluated, as a target without short-circuit evaluation does.
  struct machine {
    std::map<tree, int64_t> values;
    std::map<tree, int> calls;
    std::map<tree, int64_t> results;  // what each called function returns
    bool eager = false;
    bool inCondition = false;
  };
  static int64_t eval(machine& m, tree t) {
    switch (tree_code_of(t)) {
      case tree_code::integer_cst: return int64_t(tree_as<tree_int_cst>(t)->low);
      case tree_code::var_decl: return m.values[t];
      case tree_code::modify_expr: return m.values[tree_operand(t, 0)] = eval(m, tree_operand(t, 1));
      case tree_code::truth_andif_expr: {
        const int64_t a = eval(m, tree_operand(t, 0));
        if (m.eager && m.inCondition) return (eval(m, tree_operand(t, 1)) != 0) & (a != 0);
        return a && eval(m, tree_operand(t, 1));
      }
      case tree_code::truth_orif_expr: {
        const int64_t a = eval(m, tree_operand(t, 0));
        if (m.eager && m.inCondition) return (eval(m, tree_operand(t, 1)) != 0) | (a != 0);
        return a || eval(m, tree_operand(t, 1));
      }
      case tree_code::truth_not_expr: return !eval(m, tree_operand(t, 0));
      case tree_code::gt_expr: {
        const int64_t a = eval(m, tree_operand(t, 0));
        return a > eval(m, tree_operand(t, 1));
      }
      case tree_code::plus_expr: {
        const int64_t a = eval(m, tree_operand(t, 0));
        return a + eval(m, tree_operand(t, 1));
      }
      case tree_code::cond_expr: {
        if (m.eager && m.inCondition) {
          const int64_t c = eval(m, tree_operand(t, 0));
          const int64_t x = eval(m, tree_operand(t, 1));
          const int64_t y = eval(m, tree_operand(t, 2));
          return c ? x : y;
        }
        if (eval(m, tree_operand(t, 0))) return eval(m, tree_operand(t, 1));
        return tree_operand(t, 2) ? eval(m, tree_operand(t, 2)) : 0;
      }
      case tree_code::call_expr: {
        tree fn = tree_operand(tree_operand(t, 1), 0);
        ++m.calls[fn];
        return m.results[fn];
      }
      default: ADD_FAILURE() << "unexpected code " << int(tree_code_of(t)); return 0;
    }
  }
  static void execute(machine& m, tree list) {
    for (statement_iterator it = tsi_start(list); !tsi_end_p(it); tsi_next(&it)) {
      tree s = tsi_stmt(it);
      if (tree_code_of(s) == tree_code::cond_expr) {
        m.inCondition = true;
        const int64_t c = eval(m, tree_operand(s, 0));
        m.inCondition = false;
        if (c) eval(m, tree_operand(s, 1));
        else if (tree_operand(s, 2)) eval(m, tree_operand(s, 2));
      } else {
        eval(m, s);
      }
    }
  }
  tree ivar(const char* n) { return make_decl_node(tree_code::var_decl, identifier_from_string(n), intType); }
  tree set(tree v, int64_t value) {
    tree a = build2_stat(tree_code::modify_expr, intType, v, intCst(value));
    tcommon(a)->side_effects = 1;
    return a;
  }
  tree setTo(tree v, tree value) {
    tree a = build2_stat(tree_code::modify_expr, intType, v, value);
    tcommon(a)->side_effects = 1;
    return a;
  }
  tree positive(tree e) { return build2_stat(tree_code::gt_expr, boolType, e, intCst(0)); }
  tree andif(tree l, tree r) { return build2_stat(tree_code::truth_andif_expr, boolType, l, r); }
  tree orif(tree l, tree r) { return build2_stat(tree_code::truth_orif_expr, boolType, l, r); }
  tree call(tree fn) {
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tcommon(fn)->type), fn);
    tree c = make_call_expr_from_array(boolType, address, 0, nullptr);
    tcommon(c)->side_effects = 1;
    return c;
  }
  tree ifThen(tree condition, tree then) {
    tree s = build3_stat(tree_code::cond_expr, voidType(), condition, then, nullptr);
    tcommon(s)->side_effects = 1;
    return s;
  }
  // Deep copies of expression trees, so one condition can be run before
  // and after the rewrite.
  static tree copy(tree t) {
    if (!t || !tree_code_is_expression(tree_code_of(t))) {
      if (t && tree_code_of(t) == tree_code::call_expr) {
        tree c = copy_node_stat(t);
        return c;
      }
      return t;
    }
    tree c = copy_node_stat(t);
    for (int i = 0; i < tree_operand_length(t); ++i) *tree_operand_slot(c, i) = copy(tree_operand(t, i));
    return c;
  }
  // Every assignment left in a condition stores its target to itself.
  static bool onlySelfAssignments(tree t) {
    if (!t || !tree_code_is_expression(tree_code_of(t))) return true;
    if (tree_code_of(t) == tree_code::modify_expr && tree_operand(t, 0) != tree_operand(t, 1)) return false;
    for (int i = 0; i < tree_operand_length(t); ++i)
      if (!onlySelfAssignments(tree_operand(t, i))) return false;
    return true;
  }
};

TEST_F(ShortCircuitTest, AssignmentsTakeEffectWhenReached) {
  tree a = ivar("a"), b = ivar("b"), x = ivar("x"), y = ivar("y"), z = ivar("z");
  tree f = make_decl_node(tree_code::function_decl, identifier_from_string("f"),
                          make_function_type(boolType, glsl_void_list()));
  struct row {
    const char* what;
    tree condition;
  };
  const row rows[] = {
      {"a && (x = 1) > 0", andif(a, positive(set(x, 1)))},
      {"a || (x = 1) > 0", orif(a, positive(set(x, 1)))},
      {"(a && (x = 1) > 0) || (y = 2) > 0", orif(andif(a, positive(set(x, 1))), positive(set(y, 2)))},
      {"a && (b || (x = 3) > 0)", andif(a, orif(b, positive(set(x, 3))))},
      {"a && ((x = 1) > 0 && (y = x + 1) > 0)",
       andif(a, andif(positive(set(x, 1)), positive(setTo(y, build2_stat(tree_code::plus_expr, intType, x, intCst(1))))))},
      {"f() && (x = 4) > 0", andif(call(f), positive(set(x, 4)))},
      {"(f() || b) && (x = 5) > 0", andif(orif(call(f), b), positive(set(x, 5)))},
      {"(x = a) > 0 && (y = 7) > 0", andif(positive(setTo(x, a)), positive(set(y, 7)))},
      {"(a ? (x = 1) : (y = 2)) > 0",
       positive(build3_stat(tree_code::cond_expr, intType, a, set(x, 1), set(y, 2)))},
  };
  for (const row& r : rows) {
    for (int input = 0; input < 8; ++input) {
      SCOPED_TRACE(std::string(r.what) + " input " + std::to_string(input));
      tree original = copy(r.condition);
      tree rewritten = copy(r.condition);
      tree list = alloc_stmt_list();
      statement_iterator it = tsi_last(list);
      tsi_link_after(&it, ifThen(rewritten, set(z, 1)), kTsiContinueLinking);
      tree body = build3_stat(tree_code::bind_expr, voidType(), nullptr, list, nullptr);
      glsl_rewrite_short_circuit_assignments(f, body);
      // The if is the last statement; its condition holds self-assignments only.
      tree last = tsi_stmt(tsi_last(list));
      ASSERT_EQ(tree_code_of(last), tree_code::cond_expr);
      EXPECT_TRUE(onlySelfAssignments(tree_operand(last, 0)));
      auto start = [&](machine& m) {
        m.values[a] = input & 1;
        m.values[b] = (input >> 1) & 1;
        m.results[f] = (input >> 2) & 1;
        m.values[x] = m.values[y] = m.values[z] = -1;
      };
      machine reference;
      start(reference);
      tree refList = alloc_stmt_list();
      statement_iterator rit = tsi_last(refList);
      tsi_link_after(&rit, ifThen(original, set(z, 1)), kTsiContinueLinking);
      execute(reference, refList);
      machine lazy, eager;
      start(lazy);
      start(eager);
      eager.eager = true;
      execute(lazy, list);
      execute(eager, list);
      for (tree v : {x, y, z}) {
        EXPECT_EQ(lazy.values[v], reference.values[v]) << identifier_text(tree_as<tree_decl_minimal>(v)->name);
        EXPECT_EQ(eager.values[v], reference.values[v]) << identifier_text(tree_as<tree_decl_minimal>(v)->name);
      }
      // Each operand is evaluated once: calls as often as without the rewrite.
      EXPECT_EQ(lazy.calls[f], reference.calls[f]);
    }
  }
}

// A condition without assignments is left alone, and so is an if whose
// only assignment is always reached.
TEST_F(ShortCircuitTest, UntouchedConditions) {
  tree a = ivar("a"), b = ivar("b"), x = ivar("x");
  for (tree condition : {andif(a, b), positive(set(x, 2))}) {
    tree list = alloc_stmt_list();
    statement_iterator it = tsi_last(list);
    tree s = ifThen(condition, set(x, 1));
    tsi_link_after(&it, s, kTsiContinueLinking);
    tree body = build3_stat(tree_code::bind_expr, voidType(), nullptr, list, nullptr);
    glsl_rewrite_short_circuit_assignments(nullptr, body);
    EXPECT_EQ(tsi_stmt(tsi_start(list)), s);
    EXPECT_EQ(tree_operand(s, 0), condition);
    EXPECT_EQ(tree_operand(body, 0), nullptr);  // no temporary
  }
}

// ---- Built-in functions, for-loop declarations, function contexts.

TEST_F(FunctionsTest, BuiltinFunctions) {
  tree withArgs = make_decl_node(tree_code::function_decl, identifier_from_string("sin"),
                                 make_function_type(floatType, make_tree_list_with_chain(nullptr, floatType, glsl_void_list())));
  tree reserved = make_decl_node(tree_code::function_decl, identifier_from_string("__builtin_x"),
                                 make_function_type(floatType, nullptr));
  EXPECT_EQ(c_builtin_function(withArgs), withArgs);
  EXPECT_EQ(c_builtin_function_ext_scope(reserved), reserved);
  glsl_binding* bs = glsl_identifier_binding_slots(identifier_from_string("sin"))->symbol;
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(bs->depth, 0u);
  EXPECT_FALSE(bs->hidden_from_lookup);
  EXPECT_TRUE(tree_as<tree_decl_common>(withArgs)->lang_flags & kGlslDeclBuiltinPrototype);
  EXPECT_FALSE(tree_as<tree_decl_common>(reserved)->lang_flags & kGlslDeclBuiltinPrototype);
  // Reserved names wait to be bound into the file scope.
  EXPECT_EQ(d->visibleBuiltins, reserved);
  // A name bound already ends the compile.
  bool finished = true;
  run([&] { c_builtin_function(withArgs); }, &finished);
  EXPECT_FALSE(finished);
}

TEST_F(FunctionsTest, ForLoopDeclarations) {
  glsl_open_scope();
  tree i = make_decl_node(tree_code::var_decl, identifier_from_string("i"), intType);
  glsl_bind_decl_in_scope(i);
  tcommon(i)->used = 1;
  tree found = nullptr;
  EXPECT_EQ(run([&] { found = glsl_check_for_loop_decls(); }), "");
  EXPECT_EQ(found, i);
  tree s = make_tree_node(tree_code::record_type);
  glsl_bind_tag(identifier_from_string("S"), s);
  const std::string err = run([&] { found = glsl_check_for_loop_decls(); });
  EXPECT_THAT(err, HasSubstr("error: 'struct S' declared in 'for' loop initial declaration"));
  EXPECT_EQ(found, nullptr);
  pop_scope();
}

TEST_F(FunctionsTest, FunctionContextSaveAndRestore) {
  tree list = alloc_stmt_list();
  d->currentStmtList = list;
  glsl_parm_info info{};
  d->currentParmInfo = &info;
  d->functionWords[2] = 7;
  glsl_push_function_context();
  d->currentStmtList = nullptr;
  d->currentParmInfo = nullptr;
  d->functionWords[2] = 0;
  glsl_pop_function_context();
  EXPECT_EQ(d->currentStmtList, list);
  EXPECT_EQ(d->currentParmInfo, &info);
  EXPECT_EQ(d->functionWords[2], 7);
  // Popping with nothing saved ends the compile, not the process.
  bool finished = true;
  run([&] { glsl_pop_function_context(); }, &finished);
  EXPECT_FALSE(finished);
  d->currentStmtList = nullptr;
  d->currentParmInfo = nullptr;
}

}  // namespace
}  // namespace qmtest
