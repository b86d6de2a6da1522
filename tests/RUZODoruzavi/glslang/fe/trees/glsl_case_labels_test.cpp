// Case labels: duplicates, overlapping ranges and second defaults against
// the switch's case tree, values that are not constants, the bounds of the
// condition's type, and the label an empty switch body still gets.
#include "fe/containers.h"
#include "fe/gimple.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

class CaseLabelsTest : public TypeckTest {
 protected:
  void SetUp() override {
    TypeckTest::SetUp();
    st->decls.currentStmtList = body = alloc_stmt_list();
    cases = splay_tree_create(glsl_case_compare, nullptr, nullptr);
    cond = var("i", t->glsl_type_int);
  }
  void TearDown() override {
    splay_tree_delete(cases);
    TypeckTest::TearDown();
  }
  tree cst(int64_t v) { return icst(t->glsl_type_int, v); }
  // Adds a label; what it wrote to the error stream.
  std::string add(tree low, tree high = nullptr, tree orig = nullptr) {
    return reports([&] { last = glsl_add_case_label(cases, cond, orig ? orig : t->glsl_type_int, low, high); });
  }
  tree statement(int index) { return glsl_stmt_list_nth(body, index); }

  splay_tree_state* cases = nullptr;
  tree body = nullptr, cond = nullptr, last = nullptr;
};

TEST_F(CaseLabelsTest, DuplicateValuesAndDefaults) {
  EXPECT_EQ(add(cst(1)), "");
  ASSERT_EQ(tree_code_of(last), tree_code::case_label_expr);
  EXPECT_TRUE(tree_is_integer_one(tree_operand(last, 0)));
  EXPECT_EQ(tree_operand(last, 1), nullptr);
  EXPECT_EQ(tree_code_of(tree_operand(last, 2)), tree_code::label_decl);
  EXPECT_EQ(statement(0), last);
  std::string err = add(cst(1));
  EXPECT_TRUE(is_error_mark(last));
  EXPECT_THAT(err, testing::HasSubstr("error: duplicate case value"));
  EXPECT_THAT(err, testing::HasSubstr("error: previously used here"));
  EXPECT_EQ(add(nullptr), "");
  EXPECT_EQ(tree_operand(last, 0), nullptr);
  err = add(nullptr);
  EXPECT_TRUE(is_error_mark(last));
  EXPECT_THAT(err, testing::HasSubstr("error: multiple default labels in one switch"));
  EXPECT_THAT(err, testing::HasSubstr("error: this is the first default label"));
  // Only the two accepted labels are in the body.
  EXPECT_NE(statement(1), nullptr);
  EXPECT_EQ(statement(2), nullptr);
}

TEST_F(CaseLabelsTest, RangesOverlapTheirNeighbours) {
  EXPECT_THAT(add(cst(1), cst(5)), testing::HasSubstr("warning: range expressions in switch statements are non-standard"));
  ASSERT_EQ(tree_code_of(last), tree_code::case_label_expr);
  // A value inside the range, a range reaching into it from below.
  EXPECT_THAT(add(cst(3)), testing::HasSubstr("error: duplicate case value"));
  std::string err = add(cst(-2), cst(1));
  EXPECT_THAT(err, testing::HasSubstr("error: duplicate (or overlapping) case value"));
  EXPECT_THAT(err, testing::HasSubstr("error: this is the first entry overlapping that value"));
  EXPECT_THAT(add(cst(6)), testing::Not(testing::HasSubstr("error")));
  EXPECT_EQ(tree_code_of(last), tree_code::case_label_expr);
  // Equal ends make a single value; reversed ends are an empty range.
  add(cst(9), cst(9));
  EXPECT_EQ(tree_operand(last, 1), nullptr);
  EXPECT_THAT(add(cst(20), cst(10)), testing::HasSubstr("warning: empty range specified"));
}

TEST_F(CaseLabelsTest, ValuesAndTheBoundsOfTheType) {
  tree uchar = t->glsl_type_unsigned_char;
  // A value that is not a constant adds no label, yet the body starts with
  // one.
  std::string err = add(var("k", t->glsl_type_int));
  EXPECT_THAT(err, testing::HasSubstr("error: case label does not reduce to an integer constant"));
  EXPECT_TRUE(is_error_mark(last));
  ASSERT_NE(statement(0), nullptr);
  EXPECT_EQ(tree_code_of(statement(0)), tree_code::label_expr);
  EXPECT_EQ(cases->root, nullptr);
  // Wholly outside the type before promotion: dropped with a warning.
  EXPECT_THAT(add(cst(-1), nullptr, uchar), testing::HasSubstr("warning: case label value is less than minimum value for type"));
  EXPECT_EQ(last, nullptr);
  EXPECT_THAT(add(cst(300), nullptr, uchar), testing::HasSubstr("warning: case label value exceeds maximum value for type"));
  EXPECT_EQ(last, nullptr);
  // A range reaching past the bounds is clipped to them.
  err = add(cst(-5), cst(400), uchar);
  EXPECT_THAT(err, testing::HasSubstr("warning: lower value in case label range less than minimum value for type"));
  EXPECT_THAT(err, testing::HasSubstr("warning: upper value in case label range exceeds maximum value for type"));
  ASSERT_EQ(tree_code_of(last), tree_code::case_label_expr);
  EXPECT_TRUE(tree_is_integer_zero(tree_operand(last, 0)));
  EXPECT_EQ(int_cst_value(tree_operand(last, 1)), 255);
  // After one label an error leaves no further label.
  add(var("k2", t->glsl_type_int));
  EXPECT_EQ(statement(2), nullptr);
  // No condition: the error exit.
  EXPECT_TRUE(is_error_mark(glsl_add_case_label(cases, error_mark_node(), t->glsl_type_int, cst(1), nullptr)));

  EXPECT_EQ(glsl_case_compare(0, 0), 0);
  EXPECT_EQ(glsl_case_compare(0, reinterpret_cast<uintptr_t>(cst(-7))), -1);
  EXPECT_EQ(glsl_case_compare(reinterpret_cast<uintptr_t>(cst(2)), reinterpret_cast<uintptr_t>(cst(-7))), 1);
  tree wrapped = build1_stat(tree_code::nop_expr, t->glsl_type_int, cst(4));
  EXPECT_EQ(int_cst_value(glsl_check_case_value(wrapped)), 4);
  // The sequence-point check is off: nothing is reported.
  tree i = var("j", t->glsl_type_int);
  tree inc = build_unary_op(0, tree_code::postincrement_expr, i, 0);
  EXPECT_EQ(reports([&] { glsl_check_sequence_points(build_glsl_modify_expr(0, i, tree_code::nop_expr, inc)); }), "");
}

}  // namespace
}  // namespace qmtest
