// Redeclarations entered through the binder: prototypes and definitions of
// one function with their parameter directions, redefinitions, the ES and
// unsized-array rules of variables, and shader functions and variables
// named like built-in functions (merged by machine modes, replaced by a
// definition with a body, hidden on conflict).
#include "fe/function_record.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_types.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class RedeclarationTest : public DeclsTest {
 protected:
  void TearDown() override {
    d->definingBody = 0;
    while (current_function_record()) pop_cfun();
    reset_function_state();  // the function stack's storage too
    DeclsTest::TearDown();
  }
  tree voidType() { return global_tree(kTreeGlobalVoidType); }
  // The type list of the arguments, ended by void.
  tree args(std::initializer_list<tree> types) {
    tree list = glsl_void_list();
    std::vector<tree> v(types);
    for (auto it = v.rbegin(); it != v.rend(); ++it) list = make_tree_list_with_chain(nullptr, *it, list);
    return list;
  }
  tree directed(tree type, int32_t quals) { return make_qualified_type(type, quals); }
  // A shader function as the function start enters it: public, counting as
  // defined (the error node as initial value).
  tree fn(const char* name, tree result, tree argList) {
    tree f = make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, argList));
    tcommon(f)->public_flag = 1;
    tcommon(f)->static_flag = 1;
    tree_as<tree_decl_minimal>(f)->locus = 40;
    tree_as<tree_decl_common>(f)->initial = error_mark_node();
    return f;
  }
  // A built-in function bound in the external scope.
  tree builtin(const char* name, tree result, tree argList, uint16_t code) {
    tree f = make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, argList));
    tcommon(f)->public_flag = 1;
    tree_as<tree_decl_common>(f)->flags2 |= kDeclExternal;
    tree_as<tree_decl_minimal>(f)->locus = 2;
    tree_as<tree_function_decl>(f)->builtin_class = 2;
    tree_as<tree_function_decl>(f)->builtin_code = code;
    bind(tree_as<tree_decl_minimal>(f)->name, f, d->externalScope, false, false);
    return f;
  }
  tree var(const char* name, tree type) {
    tree v = make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
    tcommon(v)->public_flag = 1;
    tcommon(v)->static_flag = 1;
    return v;
  }
  // Enters the declaration; the declaration bound and the error stream.
  std::string enter(tree decl, tree* bound) {
    return run([&] { *bound = glsl_bind_decl_in_scope(decl); });
  }
  // Gives a function the body a finished definition has.
  void giveBody(tree f) {
    push_struct_function(f);
    function_record_of(f)->savedBody = alloc_stmt_list();
    pop_cfun();
  }
};

TEST_F(RedeclarationTest, PrototypesAndDefinitions) {
  // float f(in float); then float f(out float) { ... }
  tree proto = fn("f", floatType, args({directed(floatType, kGlslQualIn)}));
  tree bound = nullptr;
  EXPECT_EQ(enter(proto, &bound), "");
  EXPECT_EQ(bound, proto);
  tree outDef = fn("f", floatType, args({directed(floatType, kGlslQualOut)}));
  std::string err = enter(outDef, &bound);
  EXPECT_THAT(err, HasSubstr("error: the qualifiery of argument is different to declaration."));
  EXPECT_EQ(bound, outDef);

  // g(in float); then g(in float) { }: one function.
  tree g1 = fn("g", floatType, args({directed(floatType, kGlslQualIn)}));
  enter(g1, &bound);
  tree g2 = fn("g", floatType, args({directed(floatType, kGlslQualIn)}));
  tree_as<tree_decl_minimal>(g2)->locus = 77;
  EXPECT_EQ(enter(g2, &bound), "");
  EXPECT_EQ(bound, g1);
  // The definition's location wins.
  EXPECT_EQ(tree_as<tree_decl_minimal>(g1)->locus, 77u);
  giveBody(g1);
  // A second definition is a redefinition.
  tree g3 = fn("g", floatType, args({directed(floatType, kGlslQualIn)}));
  err = enter(g3, &bound);
  EXPECT_THAT(err, HasSubstr("error: redefinition of 'g'"));
  EXPECT_THAT(err, HasSubstr("previous definition of 'g' was here"));
  EXPECT_EQ(bound, g3);

  // A definition whose list ends before the prototype's.
  enter(fn("h", floatType, args({floatType, floatType})), &bound);
  err = enter(fn("h", floatType, args({floatType})), &bound);
  EXPECT_THAT(err, HasSubstr("error: conflicting types for 'h'"));
  // Another kind of symbol.
  err = enter(var("g", floatType), &bound);
  EXPECT_THAT(err, HasSubstr("error: 'g' redeclared as different kind of symbol"));
}

TEST_F(RedeclarationTest, Variables) {
  tree five = make_index_type(build_int_cst_type(sizetype_node(), 4));
  tree sized = make_array_type(floatType, five);
  tree unsized = make_array_type(floatType, nullptr);
  tree bound = nullptr;
  // Desktop: a sized array redeclared unsized.
  enter(var("a", sized), &bound);
  std::string err = enter(var("a", unsized), &bound);
  EXPECT_THAT(err, HasSubstr("error: Redeclare imcomplete type after complete type"));
  // Unsized then sized merges, taking the size.
  tree first = var("b", unsized);
  enter(first, &bound);
  EXPECT_EQ(enter(var("b", sized), &bound), "");
  EXPECT_EQ(bound, first);
  EXPECT_EQ(tree_as<tree_type>(tcommon(first)->type)->values, five);
  // ES: every redeclaration of a variable.
  language(4, true, 0x2000, false);
  enter(var("c", floatType), &bound);
  err = enter(var("c", floatType), &bound);
  EXPECT_THAT(err, HasSubstr("error: redefinition of 'c'"));
  // Two initialised variables.
  language(4, false, 0x2, false);
  tree x1 = var("x", floatType);
  tree_as<tree_decl_common>(x1)->initial = build_int_cst_type(intType, 1);
  enter(x1, &bound);
  tree x2 = var("x", floatType);
  tree_as<tree_decl_common>(x2)->initial = build_int_cst_type(intType, 2);
  EXPECT_THAT(enter(x2, &bound), HasSubstr("error: redefinition of 'x'"));
  // A declaration start binds the new variable before its initialiser is
  // read (the error node as initial value): a redefinition all the same,
  // at file scope and in a function's block.
  for (const bool local : {false, true}) {
    SCOPED_TRACE(local ? "block" : "file scope");
    if (local) glsl_open_scope();
    const char* name = local ? "w" : "v";
    tree v1 = var(name, floatType);
    tree_as<tree_decl_common>(v1)->initial = build_int_cst_type(intType, 1);
    enter(v1, &bound);
    tree v2 = var(name, floatType);
    tree_as<tree_decl_common>(v2)->initial = error_mark_node();
    err = enter(v2, &bound);
    EXPECT_THAT(err, HasSubstr(std::string("error: redefinition of '") + name + "'"));
    EXPECT_THAT(err, HasSubstr("previous definition of"));
    EXPECT_EQ(bound, v2);
    if (local) pop_scope();
  }
}

TEST_F(RedeclarationTest, BuiltinFunctions) {
  tree vec4 = b->glslTypes.vectors[kGlslVec2 + 2];
  tree bound = nullptr;
  // A prototype with the built-in's modes merges and keeps its code.
  tree lengthBuiltin = builtin("length", floatType, args({vec4}), 321);
  EXPECT_EQ(enter(fn("length", floatType, args({directed(vec4, kGlslQualIn)})), &bound), "");
  EXPECT_EQ(bound, lengthBuiltin);
  EXPECT_EQ(tree_as<tree_function_decl>(lengthBuiltin)->builtin_class, 2);
  EXPECT_EQ(tree_as<tree_function_decl>(lengthBuiltin)->builtin_code, 321);
  EXPECT_TRUE(tree_as<tree_decl_common>(lengthBuiltin)->lang_flags & kGlslDeclDeclaredBuiltin);
  // Its definition with a body replaces the built-in: calls run the body.
  d->definingBody = 1;
  EXPECT_EQ(enter(fn("length", floatType, args({directed(vec4, kGlslQualIn)})), &bound), "");
  d->definingBody = 0;
  EXPECT_EQ(bound, lengthBuiltin);
  EXPECT_EQ(tree_as<tree_function_decl>(lengthBuiltin)->builtin_class, 0);
  EXPECT_FALSE(tree_as<tree_decl_common>(lengthBuiltin)->lang_flags & kGlslDeclDeclaredBuiltin);

  // A definition with a body and no prototype replaces it at once.
  tree absBuiltin = builtin("abs", floatType, args({floatType}), 12);
  d->definingBody = 1;
  EXPECT_EQ(enter(fn("abs", floatType, args({floatType})), &bound), "");
  d->definingBody = 0;
  EXPECT_EQ(bound, absBuiltin);
  EXPECT_EQ(tree_as<tree_function_decl>(absBuiltin)->builtin_class, 0);

  // Different argument modes: the shader's function hides the built-in.
  tree dotBuiltin = builtin("dot", floatType, args({vec4, vec4}), 40);
  tree mine = fn("dot", floatType, args({floatType, floatType}));
  std::string err = enter(mine, &bound);
  EXPECT_THAT(err, HasSubstr("warning: conflicting types for built-in function 'dot'"));
  EXPECT_EQ(bound, mine);
  EXPECT_EQ(glsl_lookup_symbol(identifier_from_string("dot")), mine);
  EXPECT_EQ(tree_as<tree_function_decl>(dotBuiltin)->builtin_code, 40);

  // A variable named like a built-in function.
  builtin("normalize", vec4, args({vec4}), 50);
  err = enter(var("normalize", floatType), &bound);
  EXPECT_THAT(err, HasSubstr("warning: built-in function 'normalize' declared as non-function"));
  EXPECT_EQ(count(err, "error"), 0);

  // Empty parentheses under the name of a built-in without parameters.
  language(3, false, 0x40, false);
  builtin("EmitVertex", voidType(), glsl_void_list(), 90);
  tree emit = fn("EmitVertex", voidType(), nullptr);
  err = enter(emit, &bound);
  EXPECT_THAT(err, HasSubstr("warning: declaration of 'EmitVertex' shadows a built-in function"));
  EXPECT_EQ(bound, emit);
}

}  // namespace
}  // namespace qmtest
