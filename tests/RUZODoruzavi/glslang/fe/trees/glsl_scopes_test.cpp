// Scopes and bindings: the tag and type-name pair of a struct, block names
// by storage class, a variable named like a function, undeclared names,
// closing the file scope over open scopes, shadowing, labels and the
// internal failures that end the compile.
#include "fe/glsl_decl.h"
#include "fe/thread_record.h"
#include "types_fixture.h"

namespace qmtest {
namespace {

class ScopesTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    d = &st->decls;
    *d = compiler_glsl_decl_band{};
    glsl_open_scope();
    d->externalScope = d->currentScope;
    glsl_open_file_scope();
  }
  void TearDown() override {
    glsl_decl_free_obstack();
    glsl_decl_release_lists();
    TypesTest::TearDown();
  }
  tree id(const char* name) { return identifier_from_string(name); }
  tree decl(tree_code c, const char* name, tree type, bool isPublic = false) {
    tree x = make_decl_node(c, name ? id(name) : nullptr, type);
    tree_as<tree_decl_minimal>(x)->locus = 10;
    tcommon(x)->public_flag = isPublic;
    return x;
  }
  tree blockType(uint8_t storage) {
    tree t = make_tree_node(tree_code::block_type);
    tcommon(t)->storage_qualifier = storage;
    return t;
  }
  // Enters a function as being defined, with its body scope open.
  tree enterFunction(const char* name) {
    tree f = decl(tree_code::function_decl, name, nullptr);
    glsl_bind_decl_in_scope(f);
    d->currentFunction = f;
    glsl_open_scope();
    glsl_mark_parameter_scope();
    d->nextScopeIsFunctionBody = 1;
    glsl_open_scope();
    return f;
  }
  compiler_glsl_decl_band* d = nullptr;
};

TEST_F(ScopesTest, DepthsAndFileScope) {
  EXPECT_EQ(d->externalScope->depth, 0u);
  EXPECT_EQ(glsl_scope_depth(), 1);
  EXPECT_TRUE(glsl_at_file_scope());
  d->globalBindingsOverride = 1;
  EXPECT_FALSE(glsl_at_file_scope());
  d->globalBindingsOverride = 0;
  glsl_open_scope();
  EXPECT_EQ(glsl_scope_depth(), 2);
  EXPECT_FALSE(glsl_at_file_scope());
  EXPECT_EQ(pop_scope(), nullptr);  // no bindings, no BLOCK
  // A function definition turns its parameter scope into the body.
  enterFunction("f");
  EXPECT_EQ(glsl_scope_depth(), 2);
  EXPECT_TRUE(d->currentScope->is_function_body);
  EXPECT_FALSE(glsl_in_parameter_scope());
  EXPECT_EQ(d->currentFunctionScope, d->currentScope);
  tree body = pop_scope();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(tree_as<tree_decl_common>(d->currentFunction)->initial, body);
  EXPECT_EQ(d->currentFunctionScope, nullptr);
}

TEST_F(ScopesTest, DepthOverflowIsReportedAndKept) {
  glsl_open_scope();
  d->currentScope->depth = kGlslMaxScopeDepth;
  std::string err = reports([&] { glsl_open_scope(); });
  EXPECT_THAT(err, testing::HasSubstr("the compiler supports only 268435455 nested scopes"));
  EXPECT_EQ(d->currentScope->depth, kGlslMaxScopeDepth);
  pop_scope();
  pop_scope();
}

TEST_F(ScopesTest, StructNameIsTagAndTypeName) {
  tree s = record({field("x", floatType)});
  tree n = id("S");
  tree td = glsl_bind_tag(n, s);
  EXPECT_EQ(glsl_lookup_tag(tree_code::record_type, n, true), s);
  tree visible = glsl_lookup_symbol(n);
  ASSERT_EQ(visible, td);
  EXPECT_EQ(tree_code_of(visible), tree_code::type_decl);
  // The user's type declaration names a variant of the struct.
  tree v = tree_type_of(visible);
  EXPECT_EQ(ty(v)->main_variant, s);
  EXPECT_EQ(ty(s)->name, td);
  // Asked as another kind of tag in its own scope: the error at once.
  std::string err = reports([&] { EXPECT_EQ(glsl_lookup_tag(tree_code::enumeral_type, n, false), s); });
  EXPECT_THAT(err, testing::HasSubstr("defined as wrong kind of tag"));
  EXPECT_TRUE(glsl_report_pending_tag_error());
  // From an inner scope the error waits until it is asked for.
  glsl_open_scope();
  EXPECT_EQ(glsl_lookup_tag(tree_code::record_type, n, true), nullptr);
  EXPECT_EQ(reports([&] { glsl_lookup_tag(tree_code::enumeral_type, n, false); }), "");
  err = reports([&] { EXPECT_FALSE(glsl_report_pending_tag_error()); });
  EXPECT_THAT(err, testing::HasSubstr("defined as wrong kind of tag"));
  pop_scope();
}

TEST_F(ScopesTest, BlockNamesByStorageClass) {
  tree n = id("B");
  std::string err = reports([&] { glsl_bind_tag(n, blockType(kGlslStorageUniform)); });
  EXPECT_EQ(err, "");
  // An input block of that name is no redeclaration.
  EXPECT_EQ(lookup_name_with_csc(n, kRidIn), nullptr);
  EXPECT_NE(lookup_name_with_csc(n, kRidUniform), nullptr);
  err = reports([&] { glsl_bind_tag(n, blockType(kGlslStorageIn)); });
  EXPECT_EQ(err, "");
  tree in = lookup_name_with_csc(n, kRidIn);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(tcommon(tree_type_of(in))->storage_qualifier, kGlslStorageIn);
  EXPECT_EQ(lookup_name_with_csc(n, kRidOut), nullptr);
  // Any other declaration is given whatever the keyword.
  tree v = glsl_bind_decl_in_scope(decl(tree_code::var_decl, "v", floatType));
  EXPECT_EQ(lookup_name_with_csc(id("v"), kRidOut), v);
  EXPECT_EQ(lookup_name_with_csc(id("none"), kRidOut), nullptr);
  EXPECT_TRUE(internalFailure([&] { lookup_name_with_csc(n, kRidNone); }));
}

TEST_F(ScopesTest, VariableNamedLikeAFunction) {
  // f(vec2) is bound under its overload name; the name as written is "f".
  tree overload = id("f(vf2");
  tree_as<tree_identifier>(overload)->entry.sourceNameLength = 1;
  tree f = make_decl_node(tree_code::function_decl, overload, nullptr);
  tree_as<tree_decl_minimal>(f)->locus = 10;
  glsl_bind_decl_in_scope(f);
  // With one binding in the scope the check is not made.
  EXPECT_EQ(reports([&] { glsl_bind_decl_in_scope(decl(tree_code::var_decl, "f", floatType)); }), "");
  std::string err = reports([&] { glsl_bind_decl_in_scope(decl(tree_code::var_decl, "f", intType)); });
  EXPECT_THAT(err, testing::HasSubstr("block or field name"));
  EXPECT_THAT(err, testing::HasSubstr("redeclared as different kind of symbol"));
  // A longer name that begins like the function is another name.
  EXPECT_EQ(reports([&] { glsl_bind_decl_in_scope(decl(tree_code::var_decl, "ff", intType)); }), "");
  EXPECT_EQ(glsl_lookup_symbol(overload), f);
}

TEST_F(ScopesTest, UndeclaredNamesAndNotice) {
  enterFunction("main");
  tree a = id("a");
  std::string err = reports([&] { glsl_report_undeclared(a, 0); });
  EXPECT_THAT(err, testing::HasSubstr("undeclared (first use in this function)"));
  EXPECT_THAT(err, testing::HasSubstr("(Each undeclared identifier is reported only once"));
  EXPECT_THAT(err, testing::HasSubstr("for each function it appears in.)"));
  // The second use finds the error node.
  EXPECT_TRUE(is_error_mark(glsl_lookup_symbol(a)));
  err = reports([&] { glsl_report_undeclared(id("b"), 0); });
  EXPECT_THAT(err, testing::HasSubstr("undeclared (first use in this function)"));
  EXPECT_THAT(err, testing::Not(testing::HasSubstr("Each undeclared")));
  // The error node is bound in the function's scope, not an inner block.
  glsl_open_scope();
  reports([&] { glsl_report_undeclared(id("c"), 0); });
  pop_scope();
  EXPECT_TRUE(is_error_mark(glsl_lookup_symbol(id("c"))));
  pop_scope();
  EXPECT_EQ(glsl_lookup_symbol(a), nullptr);
  d->currentFunction = nullptr;
  err = reports([&] { glsl_report_undeclared(id("g"), 0); });
  EXPECT_THAT(err, testing::HasSubstr("undeclared here (not in a function)"));
}

TEST_F(ScopesTest, ShadowingAndClosingTheFileScope) {
  tree outer = glsl_bind_decl_in_scope(decl(tree_code::var_decl, "x", floatType));
  glsl_open_scope();
  tree inner = glsl_bind_decl_in_scope(decl(tree_code::var_decl, "x", intType));
  EXPECT_EQ(glsl_lookup_symbol(id("x")), inner);
  EXPECT_EQ(glsl_lookup_global_symbol(id("x")), outer);
  // A binding made for the external scope lands behind the inner ones.
  tree hidden = decl(tree_code::var_decl, "x", floatType, true);
  bind(id("x"), hidden, d->externalScope, true, false);
  EXPECT_EQ(glsl_lookup_symbol(id("x")), inner);
  glsl_open_scope();
  tree deepest = glsl_bind_decl_in_scope(decl(tree_code::var_decl, "y", intType));
  // Closing the file scope closes the open inner scopes first; unused
  // locals are reported there, file-scope ones are not.
  std::string err = reports([&] { glsl_close_file_scope(); });
  EXPECT_THAT(err, testing::HasSubstr("unused variable"));
  EXPECT_EQ(d->fileScope, nullptr);
  EXPECT_EQ(d->currentScope, d->externalScope);
  ASSERT_NE(d->translationUnits, nullptr);
  tree unitBlock = tree_as<tree_decl_common>(d->translationUnits)->initial;
  ASSERT_NE(unitBlock, nullptr);
  EXPECT_EQ(tree_as<tree_block>(unitBlock)->vars, outer);
  tree sub = tree_as<tree_block>(unitBlock)->subblocks;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(tree_as<tree_block>(sub)->vars, inner);
  tree subsub = tree_as<tree_block>(sub)->subblocks;
  ASSERT_NE(subsub, nullptr);
  EXPECT_EQ(tree_as<tree_block>(subsub)->vars, deepest);
  EXPECT_EQ(tree_as<tree_block>(subsub)->supercontext, sub);
  // What stays is the external binding, hidden from lookup.
  EXPECT_EQ(glsl_lookup_symbol(id("x")), nullptr);
  EXPECT_EQ(glsl_lookup_global_symbol(id("x")), hidden);
  // Closing the external scope too leaves no scope; its BLOCK remains.
  EXPECT_NE(pop_scope(), nullptr);
  EXPECT_EQ(d->currentScope, nullptr);
}

TEST_F(ScopesTest, EmptyShaderGetsUnitAndExternalBlock) {
  glsl_close_file_scope();
  EXPECT_NE(d->translationUnits, nullptr);
  d->externalScope->force_block = 1;
  EXPECT_NE(pop_scope(), nullptr);
}

TEST_F(ScopesTest, PublicFileScopeDeclarationAlsoBoundExternally) {
  tree g = glsl_bind_decl_in_scope(decl(tree_code::var_decl, "g", floatType, true));
  glsl_binding* b = glsl_identifier_binding_slots(id("g"))->symbol;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->depth, 1u);
  EXPECT_TRUE(b->home_elsewhere);
  ASSERT_NE(b->hidden_binding, nullptr);
  EXPECT_EQ(b->hidden_binding->depth, 0u);
  EXPECT_TRUE(b->hidden_binding->hidden_from_lookup);
  EXPECT_EQ(glsl_lookup_symbol(id("g")), g);
  // Its home is the external scope: the file scope's BLOCK leaves it out.
  glsl_close_file_scope();
  tree unitBlock = tree_as<tree_decl_common>(d->translationUnits)->initial;
  EXPECT_EQ(unitBlock ? tree_as<tree_block>(unitBlock)->vars : nullptr, nullptr);
}

TEST_F(ScopesTest, TopLevelAndVisibleBuiltins) {
  glsl_close_file_scope();
  tree builtin = decl(tree_code::function_decl, "__hidden", nullptr);
  d->visibleBuiltins = builtin;
  glsl_open_file_scope();
  EXPECT_EQ(glsl_lookup_symbol(id("__hidden")), builtin);
  EXPECT_EQ(d->visibleBuiltins, nullptr);
  glsl_open_scope();
  tree c = pushdecl_top_level(decl(tree_code::var_decl, "top", intType, true));
  EXPECT_EQ(glsl_lookup_symbol(id("top")), c);
  pop_scope();
  EXPECT_EQ(glsl_lookup_symbol(id("top")), c);
  EXPECT_TRUE(internalFailure([&] { pushdecl_top_level(decl(tree_code::var_decl, "top", intType)); }));
  EXPECT_TRUE(internalFailure([&] { pushdecl_top_level(decl(tree_code::parm_decl, "p", intType)); }));
}

TEST_F(ScopesTest, UnboundCodesAreInternalFailures) {
  EXPECT_TRUE(internalFailure([&] { bind(id("u"), make_tree_node(tree_code::union_type), d->currentScope, false, false); }));
  EXPECT_EQ(d->currentScope->binding_list, nullptr);
  EXPECT_EQ(glsl_identifier_binding_slots(id("u"))->tag, nullptr);
  // A binding taken off its chain behind the scope's back is found on close.
  glsl_open_scope();
  glsl_bind_decl_in_scope(decl(tree_code::var_decl, "w", intType));
  glsl_identifier_binding_slots(id("w"))->symbol = nullptr;
  EXPECT_TRUE(internalFailure([&] { pop_scope(); }));
}

TEST_F(ScopesTest, NestedFunctionsAndTagContexts) {
  tree f = enterFunction("main");
  // A function declared in a body and never defined.
  glsl_bind_decl_in_scope(decl(tree_code::function_decl, "inner", nullptr));
  // A struct of the body takes the function as its context.
  tree s = record({field("x", floatType)});
  glsl_bind_tag(id("T"), s);
  std::string err = reports([&] { pop_scope(); });
  EXPECT_THAT(err, testing::HasSubstr("nested function"));
  EXPECT_THAT(err, testing::HasSubstr("declared but never defined"));
  EXPECT_TRUE(d->undefinedNestedFunction);
  EXPECT_EQ(ty(s)->context, f);
  EXPECT_EQ(glsl_identifier_binding_slots(id("T"))->tag, nullptr);
  // An external one is not reported.
  d->undefinedNestedFunction = 0;
  enterFunction("other");
  tree ext = decl(tree_code::function_decl, "outside", nullptr);
  tree_as<tree_decl_common>(ext)->flags2 |= kDeclExternal;
  glsl_bind_decl_in_scope(ext);
  EXPECT_EQ(reports([&] { pop_scope(); }), "");
  EXPECT_FALSE(d->undefinedNestedFunction);
}

TEST_F(ScopesTest, Labels) {
  tree l = id("here");
  std::string err = reports([&] { EXPECT_EQ(glsl_lookup_label(l), nullptr); });
  EXPECT_THAT(err, testing::HasSubstr("referenced outside of any function"));
  enterFunction("main");
  tree used = glsl_lookup_label(l);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(glsl_lookup_label(l), used);
  tree defined = glsl_define_label(20, l);
  EXPECT_EQ(defined, used);
  err = reports([&] { EXPECT_EQ(glsl_define_label(30, l), nullptr); });
  EXPECT_THAT(err, testing::HasSubstr("duplicate label"));
  glsl_open_scope();
  glsl_declare_label(id("local"));
  err = reports([&] { glsl_declare_label(id("local")); });
  EXPECT_THAT(err, testing::HasSubstr("duplicate label declaration"));
  pop_scope();
  // A label used and never defined is an error when its scope closes.
  tcommon(glsl_lookup_label(id("missing")))->used = 1;
  err = reports([&] { pop_scope(); });
  EXPECT_THAT(err, testing::HasSubstr("used but not defined"));
}

TEST_F(ScopesTest, StatementsJoinTheCurrentList) {
  tree list = make_tree_node(tree_code::statement_list);
  *glsl_current_stmt_list_slot() = list;
  st->diagnostics.inputLocation = 77;
  tree e = build1_stat(tree_code::nop_expr, intType, intCst(1));
  tree lab = build1_stat(tree_code::label_expr, nullptr, nullptr);
  EXPECT_EQ(glsl_add_stmt(e), e);
  glsl_add_stmt(lab);
  EXPECT_EQ(tree_as<tree_exp>(e)->locus, 77u);
  EXPECT_EQ(tree_as<tree_exp>(lab)->locus, 0u);
  EXPECT_TRUE(d->stmtListHasLabel);
  EXPECT_EQ(glsl_stmt_list_nth(list, 0), e);
  EXPECT_EQ(glsl_stmt_list_nth(list, 1), lab);
  EXPECT_EQ(glsl_stmt_list_nth(list, 2), nullptr);
  st->diagnostics.inputLocation = 0;
}

TEST_F(ScopesTest, ResetLeavesNothing) {
  glsl_open_scope();
  glsl_bind_decl_in_scope(decl(tree_code::var_decl, "z", intType));
  pop_scope();
  EXPECT_NE(d->scopeFreeList, nullptr);
  EXPECT_NE(d->bindingFreeList, nullptr);
  EXPECT_NE(glsl_decl_obstack_alloc(5000), nullptr);
  glsl_decl_free_obstack();
  glsl_decl_release_lists();
  EXPECT_EQ(d->scopeFreeList, nullptr);
  EXPECT_EQ(d->bindingFreeList, nullptr);
  EXPECT_EQ(d->currentScope, nullptr);
  EXPECT_EQ(d->obstack, nullptr);
}

}  // namespace
}  // namespace qmtest
