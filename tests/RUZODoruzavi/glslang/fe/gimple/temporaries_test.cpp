// The gimplifier's vocabulary: operand predicates, the context and its
// temporaries, the swizzle copies with the out-argument write-back, and the
// shared tree utilities.
#include <string>
#include <vector>

#include "gimple_fixture.h"

namespace qmtest {
namespace {

class TemporariesTest : public GimpleTest {
 protected:
  void SetUp() override {
    GimpleTest::SetUp();
    vec2 = vec(2);
    vec4 = vec(4);
  }
  void TearDown() override {
    st->gimple.currentContext = nullptr;
    GimpleTest::TearDown();
  }
  tree bind(tree vars, tree body) { return build3_stat(tree_code::bind_expr, voidNode(), vars, body, nullptr); }
  std::string varNames(tree chain) {
    std::string s;
    for (tree v = chain; v; v = tcommon(v)->chain) s += (s.empty() ? "" : " ") + name(v);
    return s;
  }
  tree call(tree type) {
    tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("g"), make_function_type(type, nullptr));
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(fn)), fn);
    tree c = make_call_expr_from_array(type, address, 0, nullptr);
    tcommon(c)->side_effects = 1;
    return c;
  }
  tree vec2 = nullptr, vec4 = nullptr;
};

TEST_F(TemporariesTest, OperandPredicates) {
  tree x = var("x", floatType);
  tree addressed = var("a", floatType);
  tcommon(addressed)->addressable = 1;
  tree vol = var("vol", floatType);
  tcommon(vol)->volatile_flag = 1;
  tree s = var("s", record({field("f", floatType)}));
  tree one = intCst(1);
  tree sum = build2_stat(tree_code::plus_expr, floatType, x, x);
  tree deref = build1_stat(tree_code::indirect_ref, floatType, var("p", make_pointer_type(floatType)));
  tree comp = swizzle(var("v", vec4), {1});
  tree empty = build1_stat(tree_code::nop_expr, voidNode(), intCst(0));
  tree valueCond = build3_stat(tree_code::cond_expr, floatType, x, x, x);
  tree voidCond = build3_stat(tree_code::cond_expr, voidNode(), x, empty, empty);
  tree compare = build2_stat(tree_code::lt_expr, boolType, x, x);
  struct Case {
    const char* what;
    tree t;
    // variable, invariant, identifier, addressable, lvalue, minimal lvalue,
    // register candidate, value, rhs, condition, statement
    const char* answers;
  } cases[] = {
      {"register variable", x, "10111111110"},  {"addressed variable", addressed, "10111100100"},
      {"volatile variable", vol, "10111100100"}, {"aggregate variable", s, "10111101110"},
      {"constant", one, "01000001110"},          {"sum", sum, "00000000100"},
      {"indirect", deref, "00011100100"},        {"component", comp, "00011000100"},
      {"empty statement", empty, "00000000101"}, {"value cond", valueCond, "00000000000"},
      {"void cond", voidCond, "00000000001"},    {"comparison", compare, "00000000110"},
  };
  gimple_predicate predicates[] = {is_variable_operand, is_invariant_operand, is_identifier_operand,
                                   is_addressable_operand, is_lvalue_operand,  is_minimal_lvalue,
                                   decl_is_register_candidate, is_value_operand, is_rhs_operand,
                                   is_condition_operand, is_statement_tree};
  for (const Case& c : cases) {
    std::string got;
    for (gimple_predicate p : predicates) got += p(c.t) ? '1' : '0';
    EXPECT_EQ(got, c.answers) << c.what;
  }
  EXPECT_FALSE(is_register_type(tree_type_of(s)));
  EXPECT_TRUE(is_register_type(vec4));
  EXPECT_FALSE(is_formal_temporary(x));
}

TEST_F(TemporariesTest, RightHandSidePredicateFollowsTheTarget) {
  gimplify_context c;
  begin_gimplify_context(&c);
  tree x = var("x", floatType);
  tree formal = create_tmp_var(floatType, nullptr);
  tree_as<tree_decl_common>(formal)->flags2 |= kDeclFormalTemporary;
  tree g = call(floatType);
  // A call of a register type goes through a temporary before a register;
  // a formal temporary takes it directly.
  EXPECT_FALSE(rhs_predicate_for(x, g)(g));
  EXPECT_TRUE(rhs_predicate_for(formal, g)(g));
  tree sum = build2_stat(tree_code::plus_expr, floatType, x, x);
  EXPECT_TRUE(rhs_predicate_for(x, sum)(sum));
  // Memory that is not a register takes only values.
  tree addressed = var("a", floatType);
  tcommon(addressed)->addressable = 1;
  EXPECT_FALSE(rhs_predicate_for(addressed, sum)(sum));
  EXPECT_TRUE(rhs_predicate_for(addressed, x)(x));
  pop_gimplify_context(bind(nullptr, nullptr));
}

TEST_F(TemporariesTest, TemporaryNames) {
  tree anon = new_temporary_declaration(floatType, nullptr);
  EXPECT_EQ(tree_as<tree_decl_minimal>(anon)->name, nullptr);
  // A prefix that is another temporary's name loses its number.
  for (const char* prefix : {"t.12", "retval", "x.y.1234567"}) {
    tree t = new_temporary_declaration(floatType, prefix);
    const std::string n = identifier_text(tree_as<tree_decl_minimal>(t)->name);
    std::string expected = prefix;
    const size_t cut = expected.rfind('.');
    if (cut != std::string::npos && expected.size() - cut <= 7) expected.resize(cut);
    SCOPED_TRACE(prefix);
    ASSERT_GT(n.size(), expected.size() + 1);
    EXPECT_EQ(n.substr(0, expected.size() + 1), expected + ".");
    EXPECT_EQ(n.find_first_not_of("0123456789", expected.size() + 1), std::string::npos);
  }
  // The counter runs on: two temporaries of one prefix differ.
  EXPECT_NE(tree_as<tree_decl_minimal>(new_temporary_declaration(floatType, "a"))->name,
            tree_as<tree_decl_minimal>(new_temporary_declaration(floatType, "a"))->name);
  // The flags, and the unqualified type.
  tree constFloat = make_qualified_type(floatType, kQualConst);
  tree t = new_temporary_declaration(constFloat, "c");
  EXPECT_EQ(type_qualifier_set(tree_type_of(t)), 0);
  EXPECT_TRUE(tcommon(t)->used);
  EXPECT_FALSE(tcommon(t)->static_flag || tcommon(t)->readonly);
  EXPECT_EQ(tree_as<tree_decl_common>(t)->flags1 & (kDeclIgnored | kDeclArtificial), kDeclIgnored | kDeclArtificial);
}

TEST_F(TemporariesTest, ContextDeclaresItsTemporariesInCreationOrder) {
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("f"), make_function_type(voidNode(), nullptr));
  b->currentFunctionDecl = fn;
  gimplify_context c;
  begin_gimplify_context(&c);
  EXPECT_EQ(st->gimple.currentContext, &c);
  tree first = create_tmp_var(floatType, "first");
  tree second = create_tmp_var(vec4, "second");
  tree_as<tree_decl_common>(second)->flags2 |= kDeclFormalTemporary;
  EXPECT_EQ(tree_as<tree_decl_minimal>(first)->context, fn);
  EXPECT_TRUE(tree_as<tree_decl_common>(first)->flags2 & kDeclSeenInBind);
  // A temporary registered twice.
  EXPECT_TRUE(internalFailure([&] { gimple_add_tmp_var(first); }));
  tree existing = var("local", floatType);
  // The body may be reached through compound_expr second operands.
  tree body = bind(existing, nullptr);
  tree scope = build2_stat(tree_code::compound_expr, voidNode(), intCst(0), body);
  pop_gimplify_context(scope);
  EXPECT_EQ(st->gimple.currentContext, nullptr);
  EXPECT_EQ(varNames(tree_operand(body, 0)), "first.1 second.2 local");
  EXPECT_FALSE(tree_as<tree_decl_common>(second)->flags2 & kDeclFormalTemporary);
  b->currentFunctionDecl = nullptr;
}

TEST_F(TemporariesTest, TemporariesWithoutAContext) {
  // Into the function record's locals, with or without a context popped
  // without body.
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("f"), make_function_type(voidNode(), nullptr));
  push_struct_function(fn);
  tree t = create_tmp_var(floatType, "loose");
  gimplify_context c;
  begin_gimplify_context(&c);
  tree u = create_tmp_var(floatType, "ctx");
  pop_gimplify_context(nullptr);
  std::vector<tree> locals;
  for (tree l = current_function_record()->localDecls; l; l = tcommon(l)->chain)
    locals.push_back(tree_as<tree_list>(l)->value);
  EXPECT_EQ(locals, (std::vector<tree>{u, t}));
  pop_cfun();
  // Nowhere to go: no context, no record.
  EXPECT_TRUE(internalFailure([&] { create_tmp_var(floatType, "lost"); }));
}

TEST_F(TemporariesTest, ContextAndTemporaryChecks) {
  EXPECT_TRUE(internalFailure([&] { pop_gimplify_context(nullptr); }));
  gimplify_context c;
  begin_gimplify_context(&c);
  c.bindExprStack = bind(nullptr, nullptr);
  EXPECT_TRUE(internalFailure([&] { pop_gimplify_context(nullptr); }));
  c.bindExprStack = nullptr;
  tree incomplete = make_tree_node(tree_code::record_type);
  EXPECT_TRUE(internalFailure([&] { create_tmp_var(incomplete, "r"); }));
  tree addressable = copy_type_distinct(floatType);
  tcommon(addressable)->addressable = 1;
  EXPECT_TRUE(internalFailure([&] { create_tmp_var(addressable, "r"); }));
  EXPECT_TRUE(internalFailure([&] { declare_vars(var("v", floatType), intCst(0), false); }));
  pop_gimplify_context(bind(nullptr, nullptr));
}

// A temporary of a variable size takes the largest size of its type.
TEST_F(TemporariesTest, VariableSizeBecomesTheMaximum) {
  gimplify_context c;
  begin_gimplify_context(&c);
  tree n = var("n", sizeType);
  tree arrayType = make_array_type(floatType, make_index_type(intCst(3)));
  ty(arrayType)->max_value = intCst(64);  // the largest size the array may take
  tree v = new_temporary_declaration(arrayType, "v");
  tree_as<tree_decl_common>(v)->size_unit = build2_stat(tree_code::plus_expr, sizeType, n, n);
  gimple_add_tmp_var(v);
  ASSERT_EQ(tree_code_of(tree_as<tree_decl_common>(v)->size_unit), tree_code::integer_cst);
  EXPECT_EQ(low(tree_as<tree_decl_common>(v)->size_unit), 64u);
  EXPECT_EQ(low(tree_as<tree_decl_common>(v)->size), 512u);
  tree p = make_decl_node(tree_code::parm_decl, identifier_from_string("p"), floatType);
  tree_as<tree_decl_common>(p)->size_unit = build2_stat(tree_code::plus_expr, sizeType, n, n);
  EXPECT_TRUE(internalFailure([&] { gimple_add_tmp_var(p); }));
  pop_gimplify_context(bind(nullptr, nullptr));
}

TEST_F(TemporariesTest, DeclareVarsForDebugGoToTheBlock) {
  tree block = make_tree_node(tree_code::block);
  tree scope = build3_stat(tree_code::bind_expr, voidNode(), nullptr, nullptr, block);
  tree v = var("v", floatType);
  declare_vars(v, scope, true);
  EXPECT_EQ(tree_as<tree_block>(block)->vars, v);
  EXPECT_EQ(tree_operand(scope, 0), nullptr);
}

// v.yx read into a temporary: two single-component moves in selector order;
// as an out-argument, the reverse moves after the call.
TEST_F(TemporariesTest, SwizzleReadIsCopiedComponentByComponent) {
  gimplify_context c;
  begin_gimplify_context(&c);
  tree v = var("v", vec4);
  tree pre = nullptr, post = nullptr;
  tree t = formal_temporary_of(swizzle(v, {1, 0}), &pre, &post);
  EXPECT_EQ(name(t), "v.1");
  EXPECT_EQ(tree_type_of(t), vec2);
  EXPECT_TRUE(is_formal_temporary(t));
  EXPECT_EQ(lines(pre), "v.1[0] := v[1]\nv.1[1] := v[0]\n");
  EXPECT_EQ(post, nullptr);

  tree out = swizzle(v, {2, 1});
  *parameter_direction_byte(out) |= kExprOutArgumentMark;
  pre = post = nullptr;
  initialized_temporary_of(out, &pre, &post);
  EXPECT_EQ(lines(pre), "v.2[0] := v[2]\nv.2[1] := v[1]\n");
  EXPECT_EQ(lines(post), "v[2] := v.2[0]\nv[1] := v.2[1]\n");
  // Without a post list nothing is written back.
  pre = nullptr;
  initialized_temporary_of(out, &pre, nullptr);
  EXPECT_EQ(lines(pre), "v.3[0] := v[2]\nv.3[1] := v[1]\n");
  // A component the vector does not have.
  tree w = var("w", vec2);
  EXPECT_TRUE(internalFailure([&] { formal_temporary_of(swizzle(w, {2, 0}), &pre, &post); }));
  pop_gimplify_context(bind(nullptr, nullptr));
}

TEST_F(TemporariesTest, OtherValuesAreInitialised) {
  gimplify_context c;
  begin_gimplify_context(&c);
  tree a = var("a", floatType);
  tree pre = nullptr;
  tree t = initialized_temporary_of(build2_stat(tree_code::plus_expr, floatType, a, a), &pre, nullptr);
  EXPECT_EQ(tree_as<tree_decl_minimal>(t)->name, nullptr);
  EXPECT_EQ(lines(pre), "_1 := plus_expr(a, a)\n");
  EXPECT_FALSE(is_formal_temporary(t));
  // Named after the declaration under conversions.
  pre = nullptr;
  tree n = formal_temporary_of(build1_stat(tree_code::nop_expr, floatType, a), &pre, nullptr);
  EXPECT_EQ(name(n), "a.2");
  pop_gimplify_context(bind(nullptr, nullptr));
}

TEST_F(TemporariesTest, FormalTemporariesAreSharedWhenOptimising) {
  st->options.words.optimize = 1;
  gimplify_context c;
  begin_gimplify_context(&c);
  tree a = var("a", floatType);
  tree pre = nullptr;
  tree t1 = formal_temporary_of(build2_stat(tree_code::plus_expr, floatType, a, a), &pre, nullptr);
  tree t2 = formal_temporary_of(build2_stat(tree_code::plus_expr, floatType, a, a), &pre, nullptr);
  tree t3 = initialized_temporary_of(build2_stat(tree_code::plus_expr, floatType, a, a), &pre, nullptr);
  EXPECT_EQ(t1, t2);
  EXPECT_NE(t1, t3);
  EXPECT_NE(c.formalTemps, nullptr);
  pop_gimplify_context(bind(nullptr, nullptr));
  EXPECT_EQ(c.formalTemps, nullptr);
}

TEST_F(TemporariesTest, AppendingToStatementLists) {
  tree x = var("x", floatType);
  tree effect = assign(x, intCst(1));
  EXPECT_TRUE(tcommon(effect)->side_effects);
  tree none = build2_stat(tree_code::plus_expr, floatType, x, x);
  tree l = nullptr;
  stmt_list_append_effective(none, &l);
  EXPECT_EQ(l, nullptr);
  stmt_list_append_effective(effect, &l);
  stmt_list_append_nonnull(none, &l);
  stmt_list_append_nonnull(nullptr, &l);
  stmt_list_append_nonnull(list({assign(x, x)}), &l);
  EXPECT_EQ(lines(l), "x := 1\nplus_expr(x, x)\nx := x\n");
  // A slot holding one statement becomes a list of it.
  tree single = effect;
  stmt_list_append_nonnull(none, &single);
  EXPECT_EQ(lines(single), "x := 1\nplus_expr(x, x)\n");
}

TEST_F(TemporariesTest, UnsharingCopiesExpressionsOnly) {
  tree x = var("x", floatType);
  tree shared = build2_stat(tree_code::plus_expr, floatType, x, intCst(2));
  tree outer = build2_stat(tree_code::mult_expr, floatType, shared, shared);
  tree copy = unshare_tree_copy(outer);
  EXPECT_NE(copy, outer);
  EXPECT_NE(tree_operand(copy, 0), shared);
  EXPECT_NE(tree_operand(copy, 0), tree_operand(copy, 1));
  EXPECT_EQ(tree_operand(tree_operand(copy, 0), 0), x);
  EXPECT_EQ(tree_operand(tree_operand(copy, 0), 1), intCst(2));
  EXPECT_EQ(expr(copy), expr(outer));
  // save_expr is kept shared; a bind_expr or a statement list is refused.
  tree save = build1_stat(tree_code::save_expr, floatType, shared);
  EXPECT_EQ(unshare_tree_copy(save), save);
  EXPECT_TRUE(internalFailure([&] { unshare_tree_copy(bind(nullptr, nullptr)); }));
  tree l = list({assign(x, x)});
  EXPECT_TRUE(internalFailure([&] {
    int walk = 1;
    copy_tree_r(&l, &walk, nullptr);
  }));
}

TEST_F(TemporariesTest, SideEffectsAreRecomputed) {
  tree x = var("x", floatType);
  tree sum = build2_stat(tree_code::plus_expr, floatType, x, call(floatType));
  EXPECT_TRUE(tcommon(sum)->side_effects);
  *tree_operand_slot(sum, 1) = x;
  recalculate_side_effects(sum);
  EXPECT_FALSE(tcommon(sum)->side_effects);
  tcommon(sum)->volatile_flag = 1;
  recalculate_side_effects(sum);
  EXPECT_TRUE(tcommon(sum)->side_effects);
  // An assignment keeps its flag; a constant is no expression.
  tree a = assign(x, x);
  tcommon(a)->side_effects = 0;
  recalculate_side_effects(a);
  EXPECT_FALSE(tcommon(a)->side_effects);
  EXPECT_TRUE(internalFailure([&] { recalculate_side_effects(intCst(1)); }));
}

TEST_F(TemporariesTest, LocationsGoToStatementsWithoutOne) {
  tree x = var("x", floatType);
  tree located = assign(x, x);
  tree_as<tree_exp>(located)->locus = 7;
  tree bare = assign(x, intCst(1));
  tree label = build1_stat(tree_code::label_expr, voidNode(), make_artificial_label());
  tcommon(label)->side_effects = 1;
  tree l = list({located, bare, label});
  annotate_all_with_locus(&l, 42);
  EXPECT_EQ(tree_as<tree_exp>(located)->locus, 7u);
  EXPECT_EQ(tree_as<tree_exp>(bare)->locus, 42u);
  EXPECT_EQ(tree_as<tree_exp>(label)->locus, 0u);
  tree nested = list({bare});
  stmt_list_head(nested)->stmt = list({located});
  EXPECT_TRUE(internalFailure([&] { annotate_all_with_locus(&nested, 1); }));
}

TEST_F(TemporariesTest, WrappersAreVoidified) {
  gimplify_context c;
  begin_gimplify_context(&c);
  tree x = var("x", floatType);
  // A statement expression of float type: its last value goes to "retval".
  tree inner = list({assign(x, x), build2_stat(tree_code::plus_expr, floatType, x, x)});
  tcommon(inner)->type = floatType;
  tree wrapper = build3_stat(tree_code::bind_expr, floatType, nullptr, inner, nullptr);
  tree temp = voidify_wrapper_expr(wrapper, nullptr);
  EXPECT_EQ(name(temp), "retval.1");
  EXPECT_EQ(tree_type_of(wrapper), voidNode());
  EXPECT_EQ(tree_type_of(inner), voidNode());
  EXPECT_EQ(lines(inner), "x := x\nretval.1 <- plus_expr(x, x)\n");
  // Into a given assignment.
  tree y = var("y", floatType);
  tree compound = build2_stat(tree_code::compound_expr, floatType, assign(x, x), x);
  tree target = assign(y, nullptr);
  EXPECT_EQ(voidify_wrapper_expr(compound, target), target);
  EXPECT_EQ(expr(compound), "compound_expr(x := x, y := x)");
  // A void wrapper, and one ending in an empty statement, give nothing.
  EXPECT_EQ(voidify_wrapper_expr(bind(nullptr, list({})), nullptr), nullptr);
  tree endsEmpty = list({build1_stat(tree_code::nop_expr, voidNode(), intCst(0))});
  tcommon(endsEmpty)->type = floatType;
  EXPECT_EQ(voidify_wrapper_expr(endsEmpty, nullptr), nullptr);
  tree bad = list({x});
  tcommon(bad)->type = floatType;
  EXPECT_TRUE(internalFailure([&] { voidify_wrapper_expr(bad, x); }));
  pop_gimplify_context(bind(nullptr, nullptr));
}

TEST_F(TemporariesTest, ReferenceBases) {
  tree v = var("v", vec4);
  tree p = var("p", make_pointer_type(vec4));
  tree deref = build1_stat(tree_code::indirect_ref, vec4, p);
  tree sum = build2_stat(tree_code::plus_expr, vec4, v, v);
  tree s = var("s", record({field("f", vec4)}));
  tree f = tree_as<tree_type>(tree_type_of(s))->values;
  tree fieldRef = build3_stat(tree_code::component_ref, vec4, s, f, nullptr);
  EXPECT_EQ(reference_base_object(swizzle(fieldRef, {1, 2})), s);
  EXPECT_EQ(reference_base_object(swizzle(deref, {0})), deref);
  EXPECT_EQ(reference_base_object(v), v);
  EXPECT_EQ(reference_base_object(swizzle(sum, {0})), nullptr);
  EXPECT_EQ(reference_base_object(intCst(1)), nullptr);
}

TEST_F(TemporariesTest, ComponentRefTakesItsFieldType) {
  tree s = var("s", record({field("f", vec4)}));
  tree f = tree_as<tree_type>(tree_type_of(s))->values;
  tree ref = build3_stat(tree_code::component_ref, vec4, s, f, nullptr);
  tree slot = ref;
  canonicalize_component_ref(&slot);
  EXPECT_EQ(slot, ref);  // already the field's type
  tree constVec = make_qualified_type(vec4, kQualConst);
  tree other = build3_stat(tree_code::component_ref, constVec, s, f, nullptr);
  slot = other;
  canonicalize_component_ref(&slot);
  EXPECT_EQ(tree_code_of(slot), tree_code::nop_expr);
  EXPECT_EQ(tree_type_of(slot), constVec);
  EXPECT_EQ(tree_operand(slot, 0), other);
  EXPECT_EQ(tree_type_of(other), vec4);
  tree notRef = var("x", floatType);
  EXPECT_TRUE(internalFailure([&] { canonicalize_component_ref(&notRef); }));
}

}  // namespace
}  // namespace qmtest
