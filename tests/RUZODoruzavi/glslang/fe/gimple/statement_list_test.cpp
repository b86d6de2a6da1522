// Statement lists: the cache of freed list nodes, linking before and after
// in each mode, splicing a list in, unlinking, the accessors and the walk.
#include <string>
#include <vector>

#include "gimple_fixture.h"

namespace qmtest {
namespace {

class StatementListTest : public GimpleTest {
 protected:
  // Labelled statements that print by name.
  tree st(const char* n) { return make_decl_node(tree_code::label_decl, identifier_from_string(n), voidNode()); }
  std::string names(tree l) {
    std::string s;
    for (statement_list_element* e = stmt_list_head(l); e; e = e->next) s += name(e->stmt);
    // The back links agree with the forward ones.
    std::string r;
    for (statement_list_element* e = stmt_list_tail(l); e; e = e->prev) r = name(e->stmt) + r;
    EXPECT_EQ(s, r);
    return s;
  }
  std::string at(const statement_iterator& it) { return tsi_end_p(it) ? "end" : name(tsi_stmt(it)); }
};

TEST_F(StatementListTest, FreedListIsReusedWithVoidType) {
  tree a = alloc_stmt_list();
  EXPECT_EQ(tree_code_of(a), tree_code::statement_list);
  EXPECT_EQ(tree_type_of(a), voidNode());
  EXPECT_FALSE(stmt_list_head(a) || stmt_list_tail(a) || tcommon(a)->side_effects);
  tcommon(a)->type = intType;
  tcommon(a)->used = 1;
  free_stmt_list(a);
  tree again = alloc_stmt_list();
  EXPECT_EQ(again, a);
  EXPECT_EQ(tree_type_of(again), voidNode());
  EXPECT_FALSE(tcommon(again)->used);
  EXPECT_EQ(tcommon(again)->chain, nullptr);
  // An empty cache makes a new node; the reset forgets the cache.
  EXPECT_NE(alloc_stmt_list(), a);
  free_stmt_list(again);
  // The end of a compile forgets the cache, and a context left open by a
  // compile that ended early.
  gimplify_context c;
  begin_gimplify_context(&c);
  stmt_list_cache_reset();
  EXPECT_NE(alloc_stmt_list(), a);
  EXPECT_EQ(current_gimple_band()->currentContext, nullptr);
}

TEST_F(StatementListTest, FreeAndAllocChecks) {
  tree l = list({st("a")});
  EXPECT_TRUE(internalFailure([&] { free_stmt_list(l); }));  // not empty
  tree e = alloc_stmt_list();
  free_stmt_list(e);
  EXPECT_TRUE(internalFailure([&] { free_stmt_list(e); }));  // already on top
  // A node that is its own successor on the cache.
  tcommon(e)->chain = e;
  EXPECT_TRUE(internalFailure([&] { alloc_stmt_list(); }));
}

// Each mode on a list a b c, linking the chain x y before and after b and at
// the end.
TEST_F(StatementListTest, LinkModesPlaceTheChainAndTheIterator) {
  struct Case {
    bool after;
    bool atEnd;
    int32_t mode;
    const char* order;
    const char* position;
  } cases[] = {
      {false, false, kTsiNewStmt, "axybc", "x"},       {false, false, kTsiSameStmt, "axybc", "b"},
      {false, false, kTsiChainStart, "axybc", "x"},    {false, false, kTsiChainEnd, "axybc", "y"},
      {false, false, kTsiContinueLinking, "axybc", "b"}, {false, true, kTsiNewStmt, "abcxy", "x"},
      {false, true, kTsiSameStmt, "abcxy", "end"},     {false, true, kTsiChainEnd, "abcxy", "y"},
      {false, true, kTsiContinueLinking, "abcxy", "end"}, {true, false, kTsiNewStmt, "abxyc", "x"},
      {true, false, kTsiSameStmt, "abxyc", "b"},       {true, false, kTsiChainStart, "abxyc", "x"},
      {true, false, kTsiChainEnd, "abxyc", "y"},       {true, false, kTsiContinueLinking, "abxyc", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after ? "after" : "before") + (c.atEnd ? " at end" : " b") + " mode " +
                 std::to_string(c.mode));
    tree l = list({st("a"), st("b"), st("c")});
    statement_iterator it = c.atEnd ? tsi_end(l) : tsi_start(l);
    if (!c.atEnd) tsi_next(&it);
    tree chain = list({st("x"), st("y")});
    if (c.after) tsi_link_after(&it, chain, c.mode);
    else tsi_link_before(&it, chain, c.mode);
    EXPECT_EQ(names(l), c.order);
    EXPECT_EQ(at(it), c.position);
    // The emptied list went back to the cache.
    EXPECT_EQ(alloc_stmt_list(), chain);
  }
}

TEST_F(StatementListTest, RepeatedLinksKeepCallOrder) {
  tree l = alloc_stmt_list();
  statement_iterator it = tsi_end(l);
  for (const char* n : {"a", "b", "c"}) tsi_link_before(&it, st(n), kTsiContinueLinking);
  EXPECT_EQ(names(l), "abc");
  EXPECT_TRUE(tcommon(l)->side_effects);
  // Before a statement: the new ones stay in front of it, in call order.
  statement_iterator b = tsi_start(l);
  tsi_next(&b);
  for (const char* n : {"x", "y"}) tsi_link_before(&b, st(n), kTsiContinueLinking);
  EXPECT_EQ(names(l), "axybc");
  statement_iterator last = tsi_last(l);
  for (const char* n : {"p", "q"}) tsi_link_after(&last, st(n), kTsiContinueLinking);
  EXPECT_EQ(names(l), "axybcpq");
}

TEST_F(StatementListTest, LinkingAnEmptyListChangesNothing) {
  tree l = list({st("a"), st("b")});
  for (bool after : {false, true}) {
    statement_iterator it = tsi_start(l);
    tree empty = alloc_stmt_list();
    if (after) tsi_link_after(&it, empty, kTsiNewStmt);
    else tsi_link_before(&it, empty, kTsiChainEnd);
    EXPECT_EQ(names(l), "ab");
    EXPECT_EQ(at(it), "a");
    EXPECT_EQ(alloc_stmt_list(), empty);
  }
  // Into an empty list at the end, even in the keep-position mode.
  tree e = alloc_stmt_list();
  statement_iterator it = tsi_end(e);
  tsi_link_after(&it, alloc_stmt_list(), kTsiSameStmt);
  EXPECT_FALSE(tcommon(e)->side_effects);
  EXPECT_EQ(stmt_list_head(e), nullptr);
}

TEST_F(StatementListTest, LinkAfterIntoEmptyList) {
  tree l = alloc_stmt_list();
  statement_iterator it = tsi_end(l);
  tsi_link_after(&it, st("a"), kTsiNewStmt);
  EXPECT_EQ(names(l), "a");
  EXPECT_EQ(at(it), "a");
  // Without a position there is nothing to keep, and a non-empty list has
  // no place "after the end".
  tree e = alloc_stmt_list();
  statement_iterator end = tsi_end(e);
  EXPECT_TRUE(internalFailure([&] { tsi_link_after(&end, st("b"), kTsiSameStmt); }));
  statement_iterator lend = tsi_end(l);
  EXPECT_TRUE(internalFailure([&] { tsi_link_after(&lend, st("b"), kTsiNewStmt); }));
  // A list never links into itself.
  EXPECT_TRUE(internalFailure([&] { tsi_link_before(&it, l, kTsiNewStmt); }));
  EXPECT_TRUE(internalFailure([&] { tsi_link_after(&it, l, kTsiNewStmt); }));
  // A list whose chain has a head but no tail.
  tree broken = list({st("z")});
  tree_as<tree_statement_list>(broken)->tail = nullptr;
  EXPECT_TRUE(internalFailure([&] { tsi_link_before(&it, broken, kTsiNewStmt); }));
}

TEST_F(StatementListTest, Unlinking) {
  tree l = list({st("a"), st("b"), st("c")});
  statement_iterator it = tsi_start(l);
  tsi_next(&it);
  stmt_iterator_unlink(&it);
  EXPECT_EQ(names(l), "ac");
  EXPECT_EQ(at(it), "c");
  stmt_iterator_unlink(&it);
  EXPECT_EQ(at(it), "end");
  EXPECT_EQ(names(l), "a");
  EXPECT_TRUE(tcommon(l)->side_effects);
  stmt_iterator_unlink(&it);  // at the end: nothing
  it = tsi_start(l);
  stmt_iterator_unlink(&it);
  EXPECT_EQ(names(l), "");
  EXPECT_EQ(stmt_list_tail(l), nullptr);
  EXPECT_FALSE(tcommon(l)->side_effects);
  free_stmt_list(l);  // empty again, so it may go back
}

TEST_F(StatementListTest, Accessors) {
  tree a = st("a"), b = st("b"), c = st("c");
  tree three = list({a, b, c});
  tree one = list({b});
  tree empty = alloc_stmt_list();
  tree compound = build2_stat(tree_code::compound_expr, voidNode(),
                              build2_stat(tree_code::compound_expr, voidNode(), a, b), c);
  struct Case {
    tree t;
    tree leading, trailing, single;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr}, {three, a, c, nullptr}, {one, b, b, b},
      {empty, nullptr, nullptr, nullptr},    {compound, a, c, nullptr}, {a, a, a, a},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(leading_statement_of(k.t), k.leading);
    EXPECT_EQ(trailing_statement_of(k.t), k.trailing);
    EXPECT_EQ(single_statement_of(k.t), k.single);
  }
}

// The tree walk enters every statement of a list.
TEST_F(StatementListTest, WalkVisitsEveryStatement) {
  tree x = var("x", intType), y = var("y", intType);
  tree body = list({assign(x, intCst(1)), list({assign(y, x)})});
  std::vector<tree> seen;
  tree_walk_core(
      &body,
      [](tree* slot, int*, void* data) -> tree {
        if (tree_code_of(*slot) == tree_code::var_decl) static_cast<std::vector<tree>*>(data)->push_back(*slot);
        return nullptr;
      },
      &seen, nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<tree>{x, y, x}));
}

}  // namespace
}  // namespace qmtest
