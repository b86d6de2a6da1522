// Statements: if, the structured loops, break and continue, return with its
// conversion and messages, switch with case labels inside and outside it,
// expression statements, statement expressions and jumps into them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "fe/gimple.h"
#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// The statement builders append to st->decls.currentStmtList, so the tests check both the node a
// builder returns and what it left in that list. The helpers set up and read the list.
class StmtTest : public TypeckBuildTest {
 protected:
  void SetUp() override {
    TypeckBuildTest::SetUp();
    // The builders need a list to append to, and the base fixture's SetUp must have run before st
    // is used.
    st->decls.currentStmtList = alloc_stmt_list();
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early, perhaps before c_finish_case, so switches still open
    // are released here. Both releases come before the base TearDown.
    glsl_release_switches();
    glsl_decl_free_obstack();  // the label lists
    TypeckBuildTest::TearDown();
  }
  std::vector<tree_code> codes() const {
    // Gives the codes of the current list in order. The walk is flat: a nested list would show up
    // as a single code.
    std::vector<tree_code> out;
    for (statement_iterator it = tsi_start(st->decls.currentStmtList); !tsi_end_p(it); tsi_next(&it))
      out.push_back(tree_code_of(tsi_stmt(it)));
    return out;
  }
  // Counts from 0 and gives null past the end.
  tree statement(int i) const { return glsl_stmt_list_nth(st->decls.currentStmtList, i); }
  // Puts a new list in place and does not empty the old one, so statements or lists a test still
  // holds stay intact.
  void clear() { st->decls.currentStmtList = alloc_stmt_list(); }
  // The function being built, with its result declaration.
  tree enterFunction(tree result) {
    tree f = make_decl_node(tree_code::function_decl, id("fn"), make_function_type(result, glsl_void_list()));
    // The result declaration is the target a return statement assigns its value to, so
    // build_glsl_return needs it in place for a function with a value.
    tree_as<tree_decl_non_common>(f)->result = make_decl_node(tree_code::result_decl, nullptr, result);
    st->decls.currentFunction = f;
    return f;
  }
  tree fcst(int64_t v) {
    real_number r{};
    // The second word extends the sign: for -1 the low word is all ones and the high word is -1,
    // for 1 the high word is 0.
    real_value_from_integer(&r, VOIDmode, uint64_t(v), v < 0 ? -1 : 0, false);
    return make_real_cst(t->glsl_type_float, &r);
  }
};

using C = tree_code;

TEST_F(StmtTest, IfAndLoopsAreStructured) {
  tree i = var("i", t->glsl_type_int), c = var("c", t->glsl_type_bool);
  tree cond = build2_stat(C::lt_expr, t->glsl_type_bool, i, icst(t->glsl_type_int, 4));
  tree incr = build2_stat(C::postincrement_expr, t->glsl_type_int, i, icst(t->glsl_type_int, 1));
  tree body = build1_stat(C::nop_expr, t->glsl_type_int, i);
  // The if becomes a cond_expr of void type. Location 7 is an arbitrary value that must come back
  // as the node's locus, and the null stands for the absent else branch.
  tree s = c_finish_if_stmt(7, c, body, nullptr, 0);
  ASSERT_EQ(tree_code_of(s), C::cond_expr);
  EXPECT_EQ(tcommon(s)->type, t->glsl_type_void);
  EXPECT_EQ(tree_operand(s, 0), c);
  EXPECT_EQ(tree_as<tree_exp>(s)->locus, 7u);
  clear();
  // conditionFirst places the exit test: 1 puts it before the body, as in for and while, and 0
  // after it, as in do while.
  struct Row {
    const char* what;
    tree condition, increment;
    int32_t conditionFirst;
    std::vector<tree_code> expected;
  };
  // The loop is a flat run of statements between beginloop_expr and endloop_expr. A null condition
  // leaves out the break_z_expr and a null increment leaves out the increment, so for (;;) keeps
  // just its body.
  const Row rows[] = {
      {"for (;c;i++)", cond, incr, 1, {C::beginloop_expr, C::break_z_expr, C::nop_expr, C::postincrement_expr, C::endloop_expr}},
      {"do while (c)", cond, nullptr, 0, {C::beginloop_expr, C::nop_expr, C::break_z_expr, C::endloop_expr}},
      {"for (;;)", nullptr, nullptr, 1, {C::beginloop_expr, C::nop_expr, C::endloop_expr}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clear();
    // The builder appends the whole loop to the current list and returns its closing statement.
    tree last = build_glsl_loop(3, r.condition, r.increment, body, nullptr, nullptr, r.conditionFirst);
    EXPECT_EQ(codes(), r.expected);
    EXPECT_EQ(tree_code_of(last), C::endloop_expr);
    for (size_t k = 0; k < r.expected.size(); ++k) {
      if (r.expected[k] == C::break_z_expr) {
        // The exit test holds the loop condition itself, not a negated form of it.
        EXPECT_EQ(tree_operand(statement(int(k)), 0), cond);
      }
    }
  }

  // continue repeats the increment (a copy), then continue_expr; break in
  // a switch is break_expr; outside loops both are refused.
  clear();
  // Stands for being inside a for loop. A null first argument below means the jump is allowed, and
  // the second picks continue (0) or break (1).
  st->typeckBuild.loopIncrement = incr;
  glsl_finish_bc_stmt(nullptr, 0);
  glsl_finish_bc_stmt(nullptr, 1);
  EXPECT_EQ(codes(), (std::vector<tree_code>{C::postincrement_expr, C::continue_expr, C::break_expr}));
  // The copied increment is a separate node, so the loop's own increment is not shared between two
  // places in the list. Its operand is still the same variable i.
  EXPECT_NE(statement(0), incr);
  EXPECT_EQ(tree_operand(statement(0), 0), i);
  clear();
  std::string err = reports([&] {
    // An error mark as the first argument means that there is nothing to leave or continue. The
    // result is null and nothing joins the list.
    EXPECT_EQ(glsl_finish_bc_stmt(error_mark_node(), 0), nullptr);
    EXPECT_EQ(glsl_finish_bc_stmt(error_mark_node(), 1), nullptr);
  });
  EXPECT_THAT(err, HasSubstr("error: continue statement not within a loop"));
  EXPECT_THAT(err, HasSubstr("error: break statement not within loop or switch"));
  EXPECT_TRUE(codes().empty());
}

TEST_F(StmtTest, ReturnsConvertTheirValue) {
  tree f = enterFunction(t->glsl_type_float);
  tree s = nullptr;
  // The int constant 1 is folded straight to a float constant, so operand 1 of the assignment is a
  // real_cst and not a conversion node.
  std::string err = reports([&] { s = build_glsl_return(icst(t->glsl_type_int, 1)); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(s), C::return_expr);
  // A returned value is wrapped in an assignment to the function's result declaration, and the
  // return_expr holds that assignment.
  tree set = tree_operand(s, 0);
  ASSERT_EQ(tree_code_of(set), C::modify_expr);
  EXPECT_EQ(tree_operand(set, 0), tree_as<tree_decl_non_common>(f)->result);
  EXPECT_EQ(tree_code_of(tree_operand(set, 1)), C::real_cst);
  EXPECT_TRUE(st->typeckBuild.returnsValue);
  // return; in a float function, a wrong kind, and ES without conversions.
  s = build_glsl_return(nullptr);
  ASSERT_EQ(tree_code_of(s), C::return_expr);
  // Without a value there is no assignment: the operand is null, and returnsNoValue is recorded
  // for the function.
  EXPECT_EQ(tree_operand(s, 0), nullptr);
  EXPECT_TRUE(st->typeckBuild.returnsNoValue);
  clear();
  // A vec3 has no conversion to float, so the builder returns null instead of a statement.
  err = reports([&] { s = build_glsl_return(var("v", vec(3))); });
  EXPECT_TRUE(hasMessage(err, "error: incompatible types when returning type %T but %T was expected")) << err;
  EXPECT_EQ(s, nullptr);
  es(true);
  // The same int constant was converted without a message above; under ES it is refused.
  err = reports([&] { s = build_glsl_return(icst(t->glsl_type_int, 1)); });
  EXPECT_THAT(err, HasSubstr("error: ES do not support type conversion"));
  EXPECT_EQ(s, nullptr);
  // Later checks need the desktop rules again.
  es(false);
  // The list was cleared before the two refused returns, so an empty list shows that neither
  // appended anything.
  EXPECT_TRUE(codes().empty());

  // A void function.
  tree v = enterFunction(t->glsl_type_void);
  err = reports([&] { s = build_glsl_return(fcst(1)); });
  EXPECT_THAT(err, HasSubstr("error: 'return' with a value, in function returning void"));
  // The error does not drop the statement. The value itself is the operand, with no assignment
  // around it as in the float function.
  ASSERT_EQ(tree_code_of(s), C::return_expr);
  EXPECT_EQ(tree_code_of(tree_operand(s, 0)), C::real_cst);
  // An expression of void type has no value to give back, so returning it from a void function is
  // a warning and not an error.
  tree voidCall = build1_stat(C::nop_expr, t->glsl_type_void, var("x", t->glsl_type_float));
  err = reports([&] { build_glsl_return(voidCall); });
  EXPECT_THAT(err, HasSubstr("warning: GLSL forbids 'return' with expression, in function returning void"));
  // On a function declaration this flag is what marks it as noreturn.
  tcommon(v)->volatile_flag = 1;
  err = reports([&] { build_glsl_return(nullptr); });
  EXPECT_THAT(err, HasSubstr("warning: function declared 'noreturn' has a 'return' statement"));
}

TEST_F(StmtTest, SwitchesAndCaseLabels) {
  tree s = nullptr;
  std::string err = reports([&] { s = start_glsl_switch(fcst(1)); });
  EXPECT_THAT(err, HasSubstr("error: switch quantity not an integer"));
  ASSERT_EQ(tree_code_of(s), C::switch_expr);
  // After the error the quantity is replaced by integer zero, so a switch_expr still exists and is
  // open. It has to be closed by c_finish_case like any other.
  EXPECT_TRUE(tree_is_integer_zero(tree_operand(s, 0)));
  c_finish_case(nullptr);
  EXPECT_EQ(st->typeckBuild.switches, nullptr);

  err = reports([&] {
    EXPECT_EQ(add_case_label(icst(t->glsl_type_int, 1), nullptr), nullptr);
    // A null first argument means default, which has its own message.
    EXPECT_EQ(add_case_label(nullptr, nullptr), nullptr);
  });
  EXPECT_THAT(err, HasSubstr("error: case label not within a switch statement"));
  EXPECT_THAT(err, HasSubstr("error: 'default' label not within a switch statement"));

  // The refused switch above is dropped so that the list checked at the end covers the next switch
  // alone.
  clear();
  tree n = var("n", t->glsl_type_int);
  s = start_glsl_switch(n);
  ASSERT_EQ(tree_code_of(s), C::switch_expr);
  EXPECT_EQ(tcommon(s)->type, t->glsl_type_int);
  tree label = add_case_label(icst(t->glsl_type_int, 1), nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(tree_code_of(label), C::case_label_expr);
  glsl_finish_bc_stmt(nullptr, 1);
  // Labels inside a statement expression do not belong to the switch.
  tree list = c_begin_stmt_expr();
  // The switch is still open here, but the statement expression lies between it and these labels.
  err = reports([&] {
    EXPECT_EQ(add_case_label(icst(t->glsl_type_int, 2), nullptr), nullptr);
    EXPECT_EQ(add_case_label(nullptr, nullptr), nullptr);
  });
  EXPECT_THAT(err, HasSubstr("error: case label in statement expression not containing enclosing switch statement"));
  EXPECT_THAT(err,
              HasSubstr("error: 'default' label in statement expression not containing enclosing switch statement"));
  c_finish_stmt_expr(list);
  // Once the statement expression is closed, labels belong to the switch again. The default
  // refused inside was not recorded, so this one is no duplicate.
  EXPECT_NE(add_case_label(nullptr, nullptr), nullptr);
  tree body = make_empty_statement();
  c_finish_case(body);
  // The body is attached to the switch as operand 1 and does not become an entry of the list, so
  // the four codes below are the switch, its two accepted labels and the break.
  EXPECT_EQ(tree_operand(s, 1), body);
  EXPECT_EQ(codes(), (std::vector<tree_code>{C::switch_expr, C::case_label_expr, C::break_expr, C::case_label_expr}));
}

TEST_F(StmtTest, ExpressionStatementsAndTheirEffects) {
  EXPECT_EQ(build_expr_stmt(nullptr), nullptr);
  tree x = var("x", t->glsl_type_float);
  tree s = build_expr_stmt(x);
  // A bare variable is wrapped in a nop_expr to make a statement, while an assignment is already
  // one and is kept as it is.
  ASSERT_EQ(tree_code_of(s), C::nop_expr);
  EXPECT_EQ(tree_operand(s, 0), x);
  // Under the unused-value setting: no effect, or the value check for
  // expressions with side effects.
  st->typeckBuild.warnUnusedValue = 1;
  // add_expr_stmt warns but still appends the statement, as the codes checked below show.
  std::string err = reports([&] { add_expr_stmt(x); });
  EXPECT_THAT(err, HasSubstr("warning: statement with no effect"));
  tree assign = build2_stat(C::modify_expr, t->glsl_type_float, x, fcst(1));
  // This flag is what separates the assignment from a statement with no effect. It is set by hand
  // on the built node.
  tcommon(assign)->side_effects = 1;
  err = reports([&] { add_expr_stmt(assign); });
  EXPECT_EQ(err, "");
  // The node has no side effects flag, yet its void type is enough to keep it quiet. This call
  // only checks and appends nothing.
  err = reports([&] { warn_statement_effects(build1_stat(C::nop_expr, t->glsl_type_void, x)); });
  EXPECT_EQ(err, "");
  st->typeckBuild.warnUnusedValue = 0;
  EXPECT_EQ(codes(), (std::vector<tree_code>{C::nop_expr, C::modify_expr}));
  // A value of incomplete type.
  tree incomplete = make_tree_node(C::record_type);
  // The record type was made without fields or a layout, so it counts as incomplete. The result is
  // the error mark and not null.
  err = reports([&] { s = build_expr_stmt(var("s", incomplete)); });
  EXPECT_THAT(err, HasSubstr("error: expression statement has incomplete type"));
  EXPECT_TRUE(is_error_mark(s));
}

TEST_F(StmtTest, StatementExpressionsYieldTheirLastValue) {
  tree x = var("x", t->glsl_type_float);
  // Kept so that the test can see the current list restored when the inner list is closed.
  tree outer = st->decls.currentStmtList;
  tree list = c_begin_stmt_expr();
  EXPECT_EQ(st->decls.currentStmtList, list);
  add_expr_stmt(build2_stat(C::modify_expr, t->glsl_type_float, x, fcst(2)));
  add_expr_stmt(x);
  tree value = c_finish_stmt_expr(list);
  EXPECT_EQ(st->decls.currentStmtList, outer);
  // The value comes back as a target_expr: operand 0 is a temporary and operand 1 the body that
  // fills it.
  ASSERT_EQ(tree_code_of(value), C::target_expr);
  EXPECT_EQ(tcommon(value)->type, t->glsl_type_float);
  tree temporary = tree_operand(value, 0);
  tree body = tree_operand(value, 1);
  // The statement expression's scope gives a bind_expr around the list.
  if (tree_code_of(body) == C::bind_expr) body = tree_operand(body, 1);
  ASSERT_EQ(tree_code_of(body), C::statement_list);
  // Entry 0 is the assignment of 2 and entry 1 was the plain statement x. Finishing turned that
  // last statement into an assignment of x to the temporary, without the nop_expr that had wrapped
  // it.
  tree last = glsl_stmt_list_nth(body, 1);
  ASSERT_EQ(tree_code_of(last), C::modify_expr);
  EXPECT_EQ(tree_operand(last, 0), temporary);
  EXPECT_EQ(tree_operand(last, 1), x);
  // No value: the list itself.
  list = c_begin_stmt_expr();
  // The last statement has void type, so there is nothing to store in a temporary. An empty
  // statement expression ends the same way.
  add_expr_stmt(build1_stat(C::nop_expr, t->glsl_type_void, x));
  value = c_finish_stmt_expr(list);
  EXPECT_NE(tree_code_of(value), C::target_expr);
  list = c_begin_stmt_expr();
  EXPECT_NE(tree_code_of(c_finish_stmt_expr(list)), C::target_expr);
  // Plain compound statements nest the lists.
  tree a = begin_compound_stmt(0);
  // Lists close in the reverse order of opening, and each close makes the enclosing list current
  // again. With 0 the list itself comes back, with no bind_expr around it.
  tree inner = begin_compound_stmt(0);
  EXPECT_EQ(end_compound_stmt(inner, 0), inner);
  EXPECT_EQ(st->decls.currentStmtList, a);
  EXPECT_EQ(end_compound_stmt(a, 0), a);
  EXPECT_EQ(st->decls.currentStmtList, outer);
}

TEST_F(StmtTest, JumpsIntoStatementExpressionsAreRefused) {
  enterFunction(t->glsl_type_void);
  glsl_open_scope();
  // enterFunction in this fixture sets only the current function, so the test opens a scope and
  // makes it the function's own before it uses labels.
  st->decls.currentFunctionScope = st->decls.currentScope;
  // A label defined inside a statement expression, gone to afterwards.
  tree list = c_begin_stmt_expr();
  glsl_define_label(1, id("inside"));
  c_finish_stmt_expr(list);
  std::string err = reports([&] { EXPECT_EQ(build_goto_label(id("inside")), nullptr); });
  EXPECT_THAT(err, HasSubstr("error: jump into statement expression"));
  // A label gone to before, defined inside.
  tree g = nullptr;
  // A forward goto is accepted because the label has no known place yet. The refusal comes when
  // the label is defined inside the statement expression.
  err = reports([&] { g = build_goto_label(id("later")); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(g), C::goto_expr);
  list = c_begin_stmt_expr();
  err = reports([&] { glsl_define_label(2, id("later")); });
  EXPECT_THAT(err, HasSubstr("error: jump into statement expression"));
  c_finish_stmt_expr(list);
  // Outside any statement expression the jump is an ordinary goto.
  glsl_define_label(3, id("plain"));
  err = reports([&] { g = build_goto_label(id("plain")); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(tree_code_of(g), C::goto_expr);
  // The computed goto draws a warning, yet the goto_expr is still built.
  err = reports([&] { g = build_computed_goto(var("p", make_pointer_type(t->glsl_type_void))); });
  EXPECT_THAT(err, HasSubstr("warning: GLSL forbids 'goto *expr;'"));
  EXPECT_EQ(tree_code_of(g), C::goto_expr);
  // Scopes of variably-modified declarations: the switch is blocked inside.
  tree s = start_glsl_switch(var("n", t->glsl_type_int));
  ASSERT_NE(s, nullptr);
  // The scope is opened and closed with the same number, 5, and blocks labels of the enclosing
  // switch while it is open.
  c_begin_vm_scope(5);
  err = reports([&] { add_case_label(icst(t->glsl_type_int, 1), nullptr); });
  EXPECT_THAT(err, HasSubstr("error: case label in scope of identifier with variably modified type not containing "
                             "enclosing switch statement"));
  end_vm_scope(5);
  // The same value 1 is accepted now, so the label refused inside the scope left no entry that
  // would make this one a duplicate.
  EXPECT_NE(add_case_label(icst(t->glsl_type_int, 1), nullptr), nullptr);
  c_finish_case(nullptr);
}

}  // namespace
}  // namespace qmtest
