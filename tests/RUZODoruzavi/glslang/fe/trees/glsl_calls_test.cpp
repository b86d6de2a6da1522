// Function calls: the call node over the converted arguments, the argument
// messages, the const-to-out rule, the argument counts, calls of values
// that are not functions, and calls inside constant initialisers.
#include <gmock/gmock.h>

#include <initializer_list>
#include <string>

#include "fe/glsl_decl.h"
#include "fe/glsl_function_name.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "fe/thread_record.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class CallTest : public TypeckBuildTest {
 protected:
  void SetUp() override {
    TypeckBuildTest::SetUp();
    // Calls find their callees by overload name in the file scope.
    savedDecls = st->decls;
    st->decls = compiler_glsl_decl_band{};
    st->decls.truthType = global_tree(kTreeGlobalBooleanType);
    glsl_open_scope();
    st->decls.externalScope = st->decls.currentScope;
    glsl_open_file_scope();
  }
  void TearDown() override {
    glsl_decl_free_obstack();
    glsl_decl_release_lists();
    st->decls = savedDecls;
    TypeckBuildTest::TearDown();
  }
  // A function declaration with a prototype of the parameter types, bound
  // in the file scope under its overload name.
  tree function(const char* name, tree result, std::initializer_list<tree> params) {
    tree list = glsl_void_list();
    for (auto it = params.end(); it != params.begin();) list = make_tree_list_with_chain(nullptr, *--it, list);
    tree f = make_decl_node(tree_code::function_decl, id(name), make_function_type(result, list));
    findAs(f, params);
    return f;
  }
  // Binds the overload name of a call with arguments of these types to f,
  // so that the argument checks are reached for calls no declaration of
  // the shader would match.
  void findAs(tree f, std::initializer_list<tree> argumentTypes) {
    tree types = nullptr;
    for (auto it = argumentTypes.end(); it != argumentTypes.begin();)
      types = make_tree_list_with_chain(nullptr, *--it, types);
    glsl_name_buffer overload{};
    EXPECT_TRUE(get_overload_name(identifier_text(tree_as<tree_decl_minimal>(f)->name), types, &overload));
    bind(identifier_from_string(overload.text), f, st->decls.currentScope, false, false);
    glsl_name_buffer_release(&overload);
  }
  static tree args(std::initializer_list<tree> values) {
    tree list = nullptr;
    for (auto it = values.end(); it != values.begin();) list = make_tree_list_with_chain(nullptr, *--it, list);
    return list;
  }
  tree fcst(int64_t v) {
    real_number r{};
    real_value_from_integer(&r, VOIDmode, uint64_t(v), v < 0 ? -1 : 0, false);
    return make_real_cst(t->glsl_type_float, &r);
  }
  static int32_t argCount(tree call) { return tree_operand_length(call) - 3; }
  static tree arg(tree call, int i) { return tree_operand(call, 3 + i); }
  compiler_glsl_decl_band savedDecls{};
};

TEST_F(CallTest, CallsConvertEachArgumentToItsParameter) {
  tree f = function("f", t->glsl_type_float, {t->glsl_type_float, vec(3)});
  tree x = var("x", t->glsl_type_float), n = var("n", vec(3));
  tree call = nullptr;
  std::string err = reports([&] { call = build_glsl_function_call(f, args({x, n})); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(call), tree_code::call_expr);
  EXPECT_EQ(tcommon(call)->type, t->glsl_type_float);
  EXPECT_EQ(get_callee_fndecl(call), f);
  ASSERT_EQ(argCount(call), 2);
  EXPECT_EQ(arg(call, 0), x);
  EXPECT_EQ(arg(call, 1), n);

  // f(1) for f(float): converted in a desktop compile, refused in ES.
  tree gf = function("g", t->glsl_type_void, {t->glsl_type_float});
  findAs(gf, {t->glsl_type_int});
  err = reports([&] { call = build_glsl_function_call(gf, args({icst(t->glsl_type_int, 1)})); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(call), tree_code::call_expr);
  EXPECT_EQ(tcommon(call)->type, t->glsl_type_void);
  EXPECT_EQ(tree_code_of(arg(call, 0)), tree_code::real_cst);
  es(true);
  err = reports([&] { call = build_glsl_function_call(gf, args({icst(t->glsl_type_int, 1)})); });
  EXPECT_THAT(err, HasSubstr("error: ES do not support type conversion"));
  EXPECT_TRUE(is_error_mark(call));
  es(false);

  // A vector of another size, and a sampler for its own type.
  tree h = function("h", t->glsl_type_void, {vec(4)});
  findAs(h, {vec(3)});
  err = reports([&] { call = build_glsl_function_call(h, args({n})); });
  EXPECT_TRUE(is_error_mark(call));
  EXPECT_THAT(err, HasSubstr("error: incompatible type for argument 1 of 'h'"));
  EXPECT_TRUE(hasMessage(err, "note: expected %T but argument is of type %T")) << err;
  tree s = function("s", t->glsl_type_void, {g->samplers[0]});
  err = reports([&] { call = build_glsl_function_call(s, args({var("tex", g->samplers[0])})); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(tree_code_of(call), tree_code::call_expr);
}

TEST_F(CallTest, ReadOnlyValuesNeverReachOutParameters) {
  const tree outFloat = make_qualified_type(t->glsl_type_float, kGlslQualOut);
  const tree inoutFloat = make_qualified_type(t->glsl_type_float, kGlslQualInout);
  tree c = var("c", make_qualified_type(t->glsl_type_float, kQualConst));
  tcommon(c)->readonly = 1;
  tree plain = var("p", t->glsl_type_float);
  for (tree param : {outFloat, inoutFloat}) {
    tree f = function("f", t->glsl_type_void, {param});
    tree call = nullptr;
    std::string err = reports([&] { call = build_glsl_function_call(f, args({c})); });
    EXPECT_THAT(err, HasSubstr("error: argument with in and inout could not assign with const variable."));
    EXPECT_TRUE(is_error_mark(call));
    err = reports([&] { call = build_glsl_function_call(f, args({plain})); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(arg(call, 0), plain);
  }
  // An in parameter takes the constant.
  tree in = function("k", t->glsl_type_void, {t->glsl_type_float});
  EXPECT_EQ(tree_code_of(build_glsl_function_call(in, args({c}))), tree_code::call_expr);
}

TEST_F(CallTest, ArgumentCountsAndValuesThatAreNotFunctions) {
  tree f = function("f", t->glsl_type_void, {t->glsl_type_float});
  findAs(f, {t->glsl_type_float, t->glsl_type_float});
  findAs(f, {});
  tree call = nullptr;
  std::string err = reports([&] { call = build_glsl_function_call(f, args({fcst(1), fcst(2)})); });
  EXPECT_THAT(err, HasSubstr("error: too many arguments to function 'f'"));
  // Built from the arguments converted before the prototype ended.
  ASSERT_EQ(tree_code_of(call), tree_code::call_expr);
  EXPECT_EQ(argCount(call), 1);
  err = reports([&] { call = build_glsl_function_call(f, nullptr); });
  EXPECT_THAT(err, HasSubstr("error: too few arguments to function 'f'"));
  EXPECT_TRUE(is_error_mark(call));

  tree x = var("x", t->glsl_type_float);
  err = reports([&] { call = build_glsl_function_call(x, args({fcst(1)})); });
  EXPECT_THAT(err, HasSubstr("error: Called object 'x' is not a function"));
  EXPECT_THAT(err, HasSubstr("error: or parameter type miss-matching to function 'x'"));
  EXPECT_TRUE(is_error_mark(call));
  EXPECT_TRUE(is_error_mark(build_glsl_function_call(error_mark_node(), nullptr)));
  EXPECT_TRUE(is_error_mark(build_glsl_function_call(f, args({error_mark_node()}))));

  // Without a prototype any number of arguments goes, promoted.
  tree u = make_decl_node(tree_code::function_decl, id("u"), make_function_type(t->glsl_type_void, nullptr));
  findAs(u, {t->glsl_type_float, t->glsl_type_int, t->glsl_type_float});
  call = build_glsl_function_call(u, args({x, icst(t->glsl_type_int, 2), x}));
  ASSERT_EQ(tree_code_of(call), tree_code::call_expr);
  EXPECT_EQ(argCount(call), 3);
  EXPECT_EQ(tcommon(arg(call, 1))->type, t->glsl_type_int);
  // A call through a cast to another function type warns and keeps only
  // the arguments' effects and a zero of the cast's return type.
  tree other = make_function_type(t->glsl_type_float, make_tree_list_with_chain(nullptr, t->glsl_type_float,
                                                                                 glsl_void_list()));
  tree cast = build1_stat(tree_code::nop_expr, make_pointer_type(other), build_unary_op(tree_code::addr_expr, f, 0));
  err = reports([&] { call = build_glsl_function_call(cast, args({x})); });
  EXPECT_THAT(err, HasSubstr("warning: function called through a non-compatible type"));
  EXPECT_THAT(err, HasSubstr("note: if this code is reached, the program will abort"));
  ASSERT_EQ(tree_code_of(call), tree_code::compound_expr);
  EXPECT_EQ(tcommon(call)->type, t->glsl_type_float);
  EXPECT_EQ(tree_operand(call, 0), x);
  EXPECT_TRUE(tree_is_real_zero(tree_operand(call, 1)));
  // Calling a function that does not return marks the function being built.
  tcommon(f)->volatile_flag = 1;
  build_glsl_function_call(f, args({x}));
  EXPECT_EQ(st->typeckBuild.calledNoreturn, 1);
}

TEST_F(CallTest, UserCallsInConstantInitialisersArePedantic) {
  tree f = function("f", t->glsl_type_float, {t->glsl_type_float});
  tree gv = var("g", t->glsl_type_float);
  tcommon(gv)->static_flag = 1;
  tree call = nullptr;
  std::string err = reports([&] {
    start_glsl_init(gv, nullptr, 1);
    call = build_glsl_function_call(f, args({fcst(1)}));
    finish_init();
  });
  EXPECT_THAT(err, HasSubstr("warning: initializer element is not constant"));
  EXPECT_THAT(err, HasSubstr("note: (near initialization for 'g')"));
  EXPECT_EQ(tree_code_of(call), tree_code::call_expr);
  // Inside a function the same call says nothing.
  tree l = var("l", t->glsl_type_float);
  err = reports([&] {
    start_glsl_init(l, nullptr, 0);
    call = build_glsl_function_call(f, args({fcst(1)}));
    finish_init();
  });
  EXPECT_EQ(err, "");
}

// A texture offset is used as written: a built-in's offset argument must be
// an integer constant (a scalar, a vector constant or a constructor of
// constants); a variable offset fails the call with a message.
TEST_F(CallTest, TextureOffsetsMustBeIntegerConstants) {
  tree f = function("textureOffset", vec(4), {g->samplers[0], vec(2), ivec(2)});
  tree_as<tree_function_decl>(f)->builtin_class = 1;
  tree_as<tree_function_decl>(f)->texture_offset_kind = 1;
  tree s = var("tex", g->samplers[0]), p = var("p", vec(2)), o = var("o", ivec(2));
  tree values = make_tree_list_with_chain(nullptr, icst(t->glsl_type_int, 1),
                                          make_tree_list_with_chain(nullptr, icst(t->glsl_type_int, -1), nullptr));
  tree constant = make_vector_cst(ivec(2), values);
  tree call = nullptr;
  std::string err = reports([&] { call = build_glsl_function_call(f, args({s, p, constant})); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(tree_code_of(call), tree_code::call_expr);
  err = reports([&] { call = build_glsl_function_call(f, args({s, p, o})); });
  EXPECT_THAT(err, HasSubstr("error: texture offset of 'textureOffset' must be an integer constant expression"));
  EXPECT_TRUE(is_error_mark(call));
  // A function of the shader takes any argument.
  tree user = function("mine", vec(4), {g->samplers[0], vec(2), ivec(2)});
  EXPECT_EQ(tree_code_of(build_glsl_function_call(user, args({s, p, o}))), tree_code::call_expr);
}

}  // namespace
}  // namespace qmtest
