// The front end's gimplification hooks: constructors pass unchanged unless
// an element is a compound literal (replaced in a copy by its value),
// compound literals elsewhere end the compile, self-initialised locals get
// no warning, and a whole function is gimplified through the hand-over.
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_function.h"
#include "fe/rtl_expansion.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

class GimplifyHooksTest : public DeclsTest {
 protected:
  void SetUp() override {
    DeclsTest::SetUp();
    savedGimple = st->gimple;
    st->gimple.stmtListCache = nullptr;
    st->gimple.currentContext = nullptr;
  }
  void TearDown() override {
    stmt_list_cache_reset();
    reset_function_state();
    const uint64_t counter = st->gimple.tempCounter;
    st->gimple = savedGimple;
    st->gimple.tempCounter = counter;
    DeclsTest::TearDown();
  }
  tree ctor(tree type, std::initializer_list<tree> values) {
    vec_header* elts =
        vec_gc_obj_reserve_exact(nullptr, int32_t(values.size()), sizeof(vec_header), sizeof(constructor_elt));
    for (tree v : values) {
      auto* e = reinterpret_cast<constructor_elt*>(elts + 1) + elts->count++;
      e->index = nullptr;
      e->value = v;
    }
    return make_constructor_node(type, elts);
  }
  // A compound literal of a declaration with that initial value.
  tree literal(tree value) {
    tree decl = make_decl_node(tree_code::var_decl, nullptr, floatType);
    tree_as<tree_decl_common>(decl)->initial = value;
    tree declExpr = build1_stat(tree_code::decl_expr, global_tree(kTreeGlobalVoidType), decl);
    return build1_stat(tree_code::compound_literal_expr, floatType, declExpr);
  }
  compiler_gimple_band savedGimple{};
};

TEST_F(GimplifyHooksTest, Constructors) {
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), vec(4));
  // vec4 v = vec4(1.0): nothing to do.
  tree plain = ctor(vec(4), {real(floatType, 1), real(floatType, 1), real(floatType, 1), real(floatType, 1)});
  tree assignment = build2_stat(tree_code::modify_expr, vec(4), v, plain);
  tree slot = assignment;
  EXPECT_EQ(c_gimplify_expr(&slot), kGsUnhandled);
  EXPECT_EQ(slot, assignment);
  EXPECT_EQ(optimize_compound_literals_in_ctor(plain), plain);

  // A compound literal element, also inside a nested constructor: a copy
  // with the literal's value; the original stays.
  tree two = real(floatType, 2);
  tree inner = ctor(vec(2), {literal(two), real(floatType, 3)});
  tree outer = ctor(vec(4), {inner, real(floatType, 4)});
  tree init = build2_stat(tree_code::init_expr, vec(4), v, outer);
  slot = init;
  EXPECT_EQ(c_gimplify_expr(&slot), kGsOk);
  ASSERT_NE(slot, init);
  EXPECT_EQ(tree_code_of(slot), tree_code::init_expr);
  tree copied = tree_operand(slot, 1);
  ASSERT_NE(copied, outer);
  tree copiedInner = constructor_elements(copied)[0].value;
  ASSERT_NE(copiedInner, inner);
  EXPECT_EQ(constructor_elements(copiedInner)[0].value, two);
  EXPECT_EQ(tree_code_of(constructor_elements(inner)[0].value), tree_code::compound_literal_expr);
  EXPECT_EQ(tree_operand(init, 1), outer);
  // An addressable literal stays.
  tree kept = literal(two);
  tcommon(kept)->addressable = 1;
  tree withKept = ctor(vec(2), {kept, two});
  EXPECT_EQ(optimize_compound_literals_in_ctor(withKept), withKept);
}

TEST_F(GimplifyHooksTest, CompoundLiteralsEndTheCompile) {
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), floatType);
  for (tree e : {build2_stat(tree_code::modify_expr, floatType, v, literal(real(floatType, 1))), literal(real(floatType, 1))}) {
    bool finished = true;
    tree slot = e;
    const std::string err = run([&] { c_gimplify_expr(&slot); }, &finished);
    EXPECT_FALSE(finished);
    EXPECT_THAT(err, testing::HasSubstr("c_gimplify_expr"));
  }
}

TEST_F(GimplifyHooksTest, SelfInitialisedLocal) {
  // float x = x;
  tree x = make_decl_node(tree_code::var_decl, identifier_from_string("x"), floatType);
  tree_as<tree_decl_common>(x)->initial = x;
  tree stmt = build1_stat(tree_code::decl_expr, global_tree(kTreeGlobalVoidType), x);
  tree slot = stmt;
  EXPECT_EQ(run([&] { EXPECT_EQ(c_gimplify_expr(&slot), kGsUnhandled); }), "");
  EXPECT_TRUE(tcommon(x)->no_warning);
  // A static one keeps its warnings.
  tree s = make_decl_node(tree_code::var_decl, identifier_from_string("s"), floatType);
  tree_as<tree_decl_common>(s)->initial = s;
  tcommon(s)->static_flag = 1;
  slot = build1_stat(tree_code::decl_expr, global_tree(kTreeGlobalVoidType), s);
  EXPECT_EQ(c_gimplify_expr(&slot), kGsUnhandled);
  EXPECT_FALSE(tcommon(s)->no_warning);
}

// The hand-over gimplifies the function's saved body.
TEST_F(GimplifyHooksTest, GenericizeFunction) {
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("f"),
                           make_function_type(global_tree(kTreeGlobalVoidType), glsl_void_list()));
  tree x = make_decl_node(tree_code::var_decl, identifier_from_string("x"), floatType);
  allocate_function_record(fn, false);
  tree list = alloc_stmt_list();
  statement_iterator it = tsi_last(list);
  tsi_link_after(&it, build2_stat(tree_code::modify_expr, floatType, x, real(floatType, 1)), kTsiContinueLinking);
  tree body = build3_stat(tree_code::bind_expr, global_tree(kTreeGlobalVoidType), nullptr, list, nullptr);
  tcommon(body)->side_effects = 1;
  function_record_of(fn)->savedBody = body;
  switch_current_function(nullptr);
  const std::string err = run([&] { glsl_genericize_function(fn); });
  EXPECT_EQ(count(err, "error"), 0) << err;
  tree done = function_record_of(fn)->savedBody;
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(tree_code_of(done), tree_code::bind_expr);
  // No function record stays current after it.
  EXPECT_EQ(current_function_record(), nullptr);
}

}  // namespace
}  // namespace qmtest
