// Lowering of gimplified bodies: the flat list, the final return, the block
// tree in source order, the locals and the statements' blocks.
#include <string>
#include <vector>

#include "gimple_fixture.h"

namespace qmtest {
namespace {

class LoweringTest : public FunctionBodyTest {
 protected:
  tree ret() { return build1_stat(tree_code::return_expr, voidNode(), nullptr); }
  tree ifElse(tree cond, std::initializer_list<tree> then, std::initializer_list<tree> otherwise) {
    tree e = otherwise.size() ? list(otherwise) : nullptr;
    tree c = build3_stat(tree_code::cond_expr, voidNode(), cond, list(then), e);
    tcommon(c)->side_effects = 1;
    return c;
  }
  tree block() { return make_tree_node(tree_code::block); }
  tree bindIn(tree blk, std::vector<tree> vars, std::initializer_list<tree> stmts) {
    tree chain = nullptr;
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      tcommon(*it)->chain = chain;
      chain = *it;
      tree_as<tree_decl_minimal>(*it)->context = fn;
    }
    tree bnd = build3_stat(tree_code::bind_expr, voidNode(), chain, list(stmts), blk);
    tcommon(bnd)->side_effects = 1;
    return bnd;
  }
  // Gimplifies and lowers fn's body; the printed flat list.
  std::string lowered(std::initializer_list<tree> stmts, uint32_t endLocation = 0) {
    gimplified(stmts);
    function_record* r = function_record_of(fn);
    r->endLocation = endLocation;
    b->currentFunctionDecl = fn;
    push_cfun(r);
    lower_function_body();
    pop_cfun();
    b->currentFunctionDecl = nullptr;
    EXPECT_EQ(tree_code_of(r->savedBody), tree_code::statement_list);
    return lines(r->savedBody);
  }
};

TEST_F(LoweringTest, FinalReturnWhenTheEndIsReachable) {
  struct Case {
    const char* what;
    int shape;
    const char* expected;
  } cases[] = {
      {"no return", 0, "y := 1\nreturn_expr(<null>)\n"},
      {"ends in return", 1, "y := 1\nreturn_expr(<null>)\n"},
      {"both arms return", 2, "if { if_expr(c); } { return_expr(<null>); } else { return_expr(<null>); }\n"},
      {"then arm returns", 3, "if { if_expr(c); } { return_expr(<null>); } else { y := 2; }\nreturn_expr(<null>)\n"},
      {"return in the middle", 4, "return_expr(<null>)\ny := 1\nreturn_expr(<null>)\n"},
      {"empty", 5, "return_expr(<null>)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tempNumbers.clear();
    fn = function("f", voidNode());
    tree y = local("y", intType), cond = local("c", boolType);
    std::string out;
    switch (c.shape) {
      case 0: out = lowered({assign(y, intCst(1))}, 77); break;
      case 1: out = lowered({assign(y, intCst(1)), ret()}); break;
      case 2: out = lowered({ifElse(cond, {ret()}, {ret()})}); break;
      case 3: out = lowered({ifElse(cond, {ret()}, {assign(y, intCst(2))})}); break;
      case 4: out = lowered({ret(), assign(y, intCst(1))}); break;
      default: out = lowered({}); break;
    }
    EXPECT_EQ(out, c.expected);
  }
  // The appended return carries the function's end location.
  fn = function("g", voidNode());
  tree y = local("y", intType);
  lowered({assign(y, intCst(1))}, 77);
  EXPECT_EQ(tree_as<tree_exp>(trailing_statement_of(function_record_of(fn)->savedBody))->locus, 77u);
}

TEST_F(LoweringTest, NestedBlocksInSourceOrder) {
  tree outer = block(), b1 = block(), b2 = block(), b3 = block();
  tree_as<tree_decl_common>(fn)->initial = outer;
  tree x = var("x", intType), y = var("y", intType), z = var("z", intType), w = var("w", intType);
  tree sx = assign(x, intCst(1)), sy = assign(y, intCst(2)), sz = assign(z, intCst(3)), sw = assign(w, intCst(4));
  for (tree s : {sx, sy, sz, sw}) tree_as<tree_exp>(s)->locus = 5;
  tree body = bindIn(outer, {x}, {sx, bindIn(b1, {y}, {sy, bindIn(b2, {z}, {sz}), bindIn(b3, {w}, {sw})})});
  gimplifiedBindFrom(body);
  EXPECT_EQ(lines(function_record_of(fn)->savedBody), "x := 1\ny := 2\nz := 3\nw := 4\nreturn_expr(<null>)\n");
  // The tree: outer > b1 > (b2, b3), in that order.
  EXPECT_EQ(tree_as<tree_block>(outer)->subblocks, b1);
  EXPECT_EQ(tcommon(b1)->chain, nullptr);
  EXPECT_EQ(tree_as<tree_block>(b1)->subblocks, b2);
  EXPECT_EQ(tcommon(b2)->chain, b3);
  EXPECT_EQ(tree_as<tree_block>(b2)->supercontext, b1);
  EXPECT_EQ(tree_as<tree_block>(b1)->supercontext, outer);
  for (tree k : {outer, b1, b2, b3}) EXPECT_FALSE(tcommon(k)->asm_written);
  // Each statement has its innermost block.
  EXPECT_EQ(*tree_block_slot(sx), outer);
  EXPECT_EQ(*tree_block_slot(sy), b1);
  EXPECT_EQ(*tree_block_slot(sz), b2);
  EXPECT_EQ(*tree_block_slot(sw), b3);
  // Every bound variable is a local of the function.
  std::vector<tree> locals;
  for (tree l = function_record_of(fn)->localDecls; l; l = tcommon(l)->chain) locals.push_back(tree_as<tree_list>(l)->value);
  EXPECT_EQ(locals.size(), 4u);
  for (tree v : {x, y, z, w}) EXPECT_NE(std::find(locals.begin(), locals.end(), v), locals.end());
}

TEST_F(LoweringTest, Failures) {
  // An if_expr directly in a list.
  fn = function("f", voidNode());
  push_struct_function(fn);
  function_record* r = current_function_record();
  r->savedBody = bindIn(nullptr, {}, {});
  stmt_list_append_nonnull(build1_stat(tree_code::if_expr, boolType, intCst(1)), tree_operand_slot(r->savedBody, 1));
  b->currentFunctionDecl = fn;
  EXPECT_TRUE(internalFailure([&] { lower_function_body(); }));
  // A saved body that is not a bind.
  r->savedBody = list({});
  EXPECT_TRUE(internalFailure([&] { lower_function_body(); }));
  // A block entered twice.
  tree twice = block();
  r->savedBody = bindIn(nullptr, {}, {bindIn(twice, {}, {}), bindIn(twice, {}, {})});
  EXPECT_TRUE(internalFailure([&] { lower_function_body(); }));
  b->currentFunctionDecl = nullptr;
  reset_function_state();
}

}  // namespace
}  // namespace qmtest
