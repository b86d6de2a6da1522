// The GLSL qualifier rule book, one row per rule: a declaration's records
// as the builders make them, with stage, version and extensions, and the
// message each rule gives (or none); then the corrections the rule checks
// answer with.
#include <functional>

#include "fe/glsl_declarator.h"
#include "fe/glsl_qualifier_rules.h"
#include "fe/glsl_struct.h"
#include "fe/glsl_types.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class QualifierRulesTest : public DeclsTest {
 protected:
  glsl_declspecs* specs(uint32_t storage, const char* word, int32_t rid) {
    glsl_declspecs* r = glsl_new_declspecs();
    if (storage) glsl_set_storage_class(r, storage);
    if (word) declspecs_add_type(r, 0, kw(word, rid));
    return r;
  }
  tree var(const char* name, tree type, uint32_t storage = 0) {
    tree v = make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
    tcommon(v)->storage_qualifier = static_cast<uint8_t>(storage);
    return v;
  }
  tree function(const char* name, tree result, tree args) {
    return make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, args));
  }
  tree voidType() { return global_tree(kTreeGlobalVoidType); }
  tree sampler() { return b->glslTypes.samplers[1]; }
  static tree types(std::initializer_list<tree> list) {
    tree head = nullptr;
    for (auto it = list.end(); it != list.begin();) head = make_tree_list_with_chain(nullptr, *--it, head);
    return head;
  }
};

TEST_F(QualifierRulesTest, RuleBook) {
  for (int k = 0; k < kGlslSamplerTypes; ++k) b->glslTypes.samplers[k] = make_sampler_type_node(k);
  struct row {
    int rule;
    const char* what;
    int32_t stage;  // 0 vertex, 3 geometry, 4 fragment
    bool es;
    uint16_t version;
    bool gpuShader4;
    std::function<void()> declare;
    std::vector<std::string> messages;  // none: accepted silently
  };
  const row rows[] = {
      {1, "vertex input int, 1.10", 0, false, 0x2, false, [&] { specs(kStorageClassIn, "int", 36); },
       {"vs input could not be int"}},
      {1, "vertex input ivec3, ES 1.00", 0, true, 0x2000, false, [&] { specs(kStorageClassIn, "ivec3", 100); },
       {"vs input could not be integer vector"}},
      {1, "vertex input ivec3 with EXT_gpu_shader4", 0, false, 0x2, true,
       [&] { specs(kStorageClassIn, "ivec3", 100); }, {}},
      {1, "vertex input int, ES 3.00", 0, true, 0x4000, false, [&] { specs(kStorageClassIn, "int", 36); }, {}},
      {2, "vertex input bool, ES 3.00", 0, true, 0x4000, false, [&] { specs(kStorageClassIn, "bool", 70); },
       {"vs input could not be bool"}},
      {2, "vertex input bool with EXT_gpu_shader4", 0, false, 0x2, true, [&] { specs(kStorageClassIn, "bool", 70); },
       {}},
      {3, "vertex input bvec2 with EXT_gpu_shader4", 0, false, 0x2, true,
       [&] { specs(kStorageClassIn, "bvec2", 102); }, {"vs input could not be boolean vector"}},
      {3, "vertex input sampler2D", 0, true, 0x4000, false, [&] { specs(kStorageClassIn, "sampler2D", 159); },
       {"vs input could not be sampler"}},
      {3, "fragment input bvec2", 4, false, 0x8, false, [&] { specs(kStorageClassIn, "bvec2", 102); }, {}},
      {4, "mediump bvec2", 4, true, 0x2000, false,
       [&] {
         glsl_declspecs* r = specs(0, nullptr, 0);
         glsl_set_precision(r, 2);
         declspecs_add_type(r, 0, kw("bvec2", 102));
       },
       {quoted("both %<precision%> and non-float %<vec%> in declaration specifiers")}},
      {5, "flat bvec3", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = specs(kStorageClassIn, nullptr, 0);
         glsl_set_interpolation(r, 1);
         declspecs_add_type(r, 0, kw("bvec3", 103));
       },
       {quoted("both %<interpolation%> and non-float %<vec%> in declaration specifiers")}},
      {6, "flat mat2", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = specs(kStorageClassIn, nullptr, 0);
         glsl_set_interpolation(r, 1);
         declspecs_add_type(r, 0, kw("mat2", 72));
       },
       {quoted("both %<interpolation%> and %<mat%> in declaration specifiers")}},
      {7, "uniform and in", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = specs(kStorageClassUniform, nullptr, 0);
         glsl_set_storage_class(r, kStorageClassIn);
       },
       {"multiple storage classes in declaration specifiers"}},
      {7, "two precisions", 4, true, 0x2000, false,
       [&] {
         glsl_declspecs* r = specs(0, nullptr, 0);
         glsl_set_precision(r, 1);
         glsl_set_precision(r, 3);
       },
       {"multiple storage classes in declaration specifiers"}},
      {8, "uniform vec4 inside a function", 4, false, 0x8, false,
       [&] {
         glsl_open_scope();
         finish_declspecs(specs(kStorageClassUniform, "vec4", 98));
         pop_scope();
       },
       {"attrib,varying,uniform variables could only be declare at global scope"}},
      {8, "uniform vec4 at file scope", 4, false, 0x8, false,
       [&] { finish_declspecs(specs(kStorageClassUniform, "vec4", 98)); }, {}},
      {9, "default precision of bool", 4, true, 0x2000, false,
       [&] { glsl_set_default_precision(kRidMediump, kRidBoolKw); },
       {"default precision type could only be int or float"}},
      {9, "default precision without a precision word", 4, true, 0x2000, false,
       [&] { glsl_set_default_precision(kRidConst, kRidFloatKw); }, {"default precision qualifier wrong!\n"}},
      {10, "every sampler is const", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = finish_declspecs(specs(kStorageClassUniform, "sampler2D", 159));
         EXPECT_TRUE(r->const_flag);
       },
       {}},
      {11, "a gl_ name", 4, false, 0x8, false, [&] { glsl_make_id_declarator(identifier_from_string("gl_Mine")); },
       {"identifier name cannot begin with \"gl_\""}},
      {11, "gl_Position redeclared", 0, false, 0x8, false,
       [&] { glsl_make_id_declarator(identifier_from_string("gl_Position")); }, {}},
      {11, "a reserved word in ES", 4, true, 0x2000, false,
       [&] {
         st->language.glsl_language_flags = 0x2000;
         glsl_make_id_declarator(identifier_from_string("half"));
       },
       {"identifier name cannot use with reserved keywords."}},
      {11, "a double underscore", 4, false, 0x8, false,
       [&] { glsl_make_id_declarator(identifier_from_string("a__b")); }, {"identifier name cannot use with __ !"}},
      {12, "uniform function definition", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = specs(kStorageClassUniform, "void", kRidVoidKw);
         glsl_rule_definition_storage(r);
         EXPECT_EQ(r->storage_class, kStorageClassNone);
       },
       {quoted("function definition declared %<uniform%>")}},
      {12, "centroid out function definition", 0, false, 0x8, false,
       [&] { glsl_rule_definition_storage(specs(kStorageClassCentroidOut, "vec4", 98)); },
       {quoted("function definition declared %<centroidout%>")}},
      {13, "array sized by a variable", 4, false, 0x8, false,
       [&] {
         tree n = var("n", intType);
         EXPECT_TRUE(tree_is_integer_one(glsl_rule_array_size(n, "a")));
       },
       {"Can not declare array with none constant size a"}},
      {13, "array sized by a const", 4, false, 0x8, false,
       [&] {
         tree n = var("n", intType);
         tcommon(n)->readonly = 1;
         tree_as<tree_decl_common>(n)->initial = intCst(4);
         EXPECT_EQ(int_cst_value(glsl_rule_array_size(n, "a")), 4);
       },
       {}},
      {14, "const array in ES", 4, true, 0x2000, false,
       [&] { EXPECT_TRUE(is_error_mark(glsl_rule_es_array(make_qualified_type(floatType, kQualConst), 0, false))); },
       {"GLSL do not support const array."}},
      {14, "attribute array in ES", 0, true, 0x2000, false,
       [&] { EXPECT_TRUE(is_error_mark(glsl_rule_es_array(vec(4), kStorageClassIn, false))); },
       {"GLSL do not support attribute array."}},
      {14, "const array parameter in ES", 4, true, 0x2000, false,
       [&] { glsl_rule_es_array(make_qualified_type(floatType, kQualConst), 0, true); }, {}},
      {14, "const array in desktop GLSL", 4, false, 0x8, false,
       [&] { glsl_rule_es_array(make_qualified_type(floatType, kQualConst), 0, false); }, {}},
      {15, "array of arrays", 4, false, 0x8, false,
       [&] { EXPECT_TRUE(is_error_mark(glsl_rule_array_of_arrays(floatType, 0))); },
       {"GLSL do not support array array."}},
      {15, "geometry input array of arrays", 3, false, 0x40, false,
       [&] { EXPECT_EQ(glsl_rule_array_of_arrays(floatType, kStorageClassIn), floatType); }, {}},
      {16, "geometry inputs sized by the primitive", 3, false, 0x40, false,
       [&] {
         const int64_t vertices[] = {1, 2, 4, 3, 6};
         for (int p = 1; p <= 5; ++p)
           EXPECT_EQ(int_cst_value(glsl_rule_geometry_input_size(kStorageClassIn, p)), vertices[p - 1]);
         EXPECT_EQ(glsl_rule_geometry_input_size(kStorageClassIn, 0), nullptr);
         EXPECT_EQ(glsl_rule_geometry_input_size(kStorageClassOut, 4), nullptr);
         tree verticesIn = var("gl_VerticesIn", intType);
         tcommon(verticesIn)->readonly = 1;
         tree_as<tree_decl_common>(verticesIn)->initial = intCst(0);
         EXPECT_EQ(int_cst_value(glsl_rule_array_size(verticesIn, "v")), 6);
       },
       {}},
      {17, "struct varying in ES 1.00", 4, true, 0x2000, false,
       [&] {
         tree s = make_tree_node(tree_code::record_type);
         EXPECT_TRUE(is_error_mark(glsl_rule_varying_type(s, kStorageClassIn)));
       },
       {"record type variable could not declare as varying"}},
      {17, "struct varying in ES 3.00", 4, true, 0x4000, false,
       [&] { glsl_rule_varying_type(make_tree_node(tree_code::record_type), kStorageClassIn); }, {}},
      {17, "bool vertex output in ES", 0, true, 0x4000, false,
       [&] { glsl_rule_varying_type(boolType, kStorageClassOut); }, {"boolean type could not declare as varying"}},
      {17, "int fragment input in ES", 4, true, 0x2000, false,
       [&] { glsl_rule_varying_type(intType, kStorageClassIn); }, {"integer type could not declare as varying"}},
      {17, "int vertex input in ES", 0, true, 0x4000, false,
       [&] { glsl_rule_varying_type(intType, kStorageClassIn); }, {}},
      {17, "int fragment input in desktop GLSL", 4, false, 0x8, false,
       [&] { glsl_rule_varying_type(intType, kStorageClassIn); }, {}},
      {18, "a parameter without direction", 4, false, 0x8, false,
       [&] {
         glsl_declspecs* r = specs(0, "float", kRidFloatKw);
         glsl_rule_parameter_direction(r);
         EXPECT_EQ(r->direction, 1u);
         glsl_declspecs* o = specs(0, "float", kRidFloatKw);
         glsl_set_parameter_direction(o, 2);
         glsl_rule_parameter_direction(o);
         EXPECT_EQ(o->direction, 2u);
       },
       {}},
      {19, "precision defaults", 4, true, 0x2000, false,
       [&] {
         glsl_set_default_precision(kRidMediump, kRidFloatKw);
         glsl_set_default_precision(kRidHighp, kRidIntKw);
         EXPECT_EQ(glsl_rule_precision(specs(0, "vec4", 98)), 2u);
         EXPECT_EQ(glsl_rule_precision(specs(0, "mat3", 76)), 2u);
         EXPECT_EQ(glsl_rule_precision(specs(0, "ivec2", 99)), 3u);
         EXPECT_EQ(glsl_rule_precision(specs(0, "bool", 70)), 0u);
         glsl_declspecs* own = specs(0, nullptr, 0);
         glsl_set_precision(own, 1);
         declspecs_add_type(own, 0, kw("float", kRidFloatKw));
         EXPECT_EQ(glsl_rule_precision(own), 1u);
       },
       {}},
      {20, "initialized varying", 0, false, 0x8, false,
       [&] {
         tree init = real(floatType, 1);
         EXPECT_FALSE(glsl_rule_initializer(var("v", floatType, kStorageClassOut), &init));
       },
       {"varying type could not be inited!\n"}},
      {20, "initialized sampler", 4, false, 0x8, false,
       [&] {
         tree init = intCst(0);
         EXPECT_FALSE(glsl_rule_initializer(var("s", sampler()), &init));
       },
       {"sampler type is read only!\n"}},
      {20, "initialized uniform in ES", 4, true, 0x4000, false,
       [&] {
         tree init = real(floatType, 1);
         EXPECT_FALSE(glsl_rule_initializer(var("u", floatType, kStorageClassUniform), &init));
       },
       {"uniform type is read only!\n"}},
      {20, "initialized uniform in desktop GLSL", 4, false, 0x40, false,
       [&] {
         tree init = real(floatType, 1);
         EXPECT_TRUE(glsl_rule_initializer(var("u", floatType, kStorageClassUniform), &init));
       },
       {}},
      {21, "const without initializer", 4, false, 0x8, false,
       [&] {
         tree c = var("c", floatType);
         tcommon(c)->readonly = 1;
         EXPECT_FALSE(glsl_rule_initializer(c, nullptr));
       },
       {"const must be initialized.\n"}},
      {21, "gl_VerticesIn and const parameters", 3, false, 0x40, false,
       [&] {
         tree c = var("gl_VerticesIn", intType);
         tcommon(c)->readonly = 1;
         EXPECT_TRUE(glsl_rule_initializer(c, nullptr));
         glsl_open_scope();
         glsl_mark_parameter_scope();
         tree p = var("p", floatType);
         tcommon(p)->readonly = 1;
         EXPECT_TRUE(glsl_rule_initializer(p, nullptr));
         pop_scope();
       },
       {}},
      {22, "main with a parameter", 4, false, 0x8, false,
       [&] {
         glsl_parm_info parms{};
         parms.parms = make_decl_node(tree_code::parm_decl, identifier_from_string("x"), floatType);
         parms.types = types({floatType, voidType()});
         glsl_rule_main_parameters(identifier_from_string("main"), &parms);
       },
       {"main function could not have argument."}},
      {22, "main(void) and main()", 4, false, 0x8, false,
       [&] {
         glsl_parm_info onlyVoid{};
         onlyVoid.types = types({voidType()});
         glsl_rule_main_parameters(identifier_from_string("main"), &onlyVoid);
         glsl_parm_info empty{};
         glsl_rule_main_parameters(identifier_from_string("main"), &empty);
         glsl_rule_main_return(function("main", voidType(), nullptr));
       },
       {}},
      {22, "main returning float", 4, false, 0x8, false,
       [&] { glsl_rule_main_return(function("main", floatType, nullptr)); }, {"main function must return void."}},
      {23, "a function named like a uniform block's member", 4, false, 0x8, false,
       [&] {
         tree block = glsl_start_struct(tree_code::block_type, nullptr, kStorageClassUniform);
         tree member = make_decl_node(tree_code::field_decl, identifier_from_string("lightPos"), vec(3));
         tcommon(member)->storage_qualifier = kStorageClassUniform;
         glsl_finish_struct(block, member);
         tree memberDecl = make_decl_node(tree_code::type_decl, identifier_from_string("lightPos"), block);
         bind(identifier_from_string("lightPos"), memberDecl, d->currentScope, false, false);
         glsl_check_function_name(identifier_from_string("lightPos"));
       },
       {"function name redeclared as different kind of symbol"}},
      {24, "a variable named like a function", 4, false, 0x8, false,
       [&] {
         tree f = function("shade_f3", voidType(), nullptr);
         tree fid = identifier_from_string("shade_f3");
         tree_as<tree_identifier>(fid)->entry.sourceNameLength = 5;
         bind(fid, f, d->currentScope, false, false);
         glsl_bind_decl_in_scope(var("other", floatType));
         glsl_bind_decl_in_scope(var("shade", floatType));
       },
       {quoted("block or field name %<shade%> redeclared as different kind of symbol")}},
      {25, "a definition changing a direction", 4, false, 0x8, false,
       [&] {
         tree in = make_qualified_type(floatType, kGlslQualIn);
         tree out = make_qualified_type(floatType, kGlslQualOut);
         EXPECT_FALSE(glsl_rule_argument_directions(types({in, voidType()}), types({out, voidType()})));
       },
       {"the qualifiery of argument is different to declaration."}},
      {25, "a definition with fewer arguments", 4, false, 0x8, false,
       [&] { EXPECT_FALSE(glsl_rule_argument_directions(types({floatType, floatType}), types({floatType}))); },
       {"argument is different from declare and define."}},
      {25, "the same directions, in or none", 4, false, 0x8, false,
       [&] {
         tree in = make_qualified_type(floatType, kGlslQualIn);
         EXPECT_TRUE(glsl_rule_argument_directions(types({in, voidType()}), types({floatType, voidType()})));
       },
       {}},
      {26, "a variable redeclared in ES", 4, true, 0x2000, false,
       [&] { EXPECT_FALSE(glsl_rule_variable_redeclaration(var("x", floatType), var("x", floatType))); },
       {quoted("redefinition of %<x%>")}},
      {26, "a sized array redeclared unsized", 4, false, 0x8, false,
       [&] {
         tree sized = make_array_type(floatType, make_index_type(intCst(3)));
         tree unsized = make_array_type(floatType, nullptr);
         EXPECT_FALSE(glsl_rule_variable_redeclaration(var("a", unsized), var("a", sized)));
       },
       {"Redeclare imcomplete type after complete type"}},
      {26, "an unsized array redeclared sized", 4, false, 0x8, false,
       [&] {
         tree sized = make_array_type(floatType, make_index_type(intCst(3)));
         tree unsized = make_array_type(floatType, nullptr);
         EXPECT_TRUE(glsl_rule_variable_redeclaration(var("a", sized), var("a", unsized)));
       },
       {}},
      {27, "a built-in redeclared with other modes", 4, false, 0x8, false,
       [&] {
         tree builtin = function("sin_f1", floatType, types({floatType, voidType()}));
         EXPECT_FALSE(glsl_rule_builtin_signature(function("sin_f1", vec(2), types({floatType, voidType()})), builtin));
       },
       {quoted("conflicting types for built-in function %<sin_f1%>")}},
      {27, "a built-in redeclared with its modes", 4, false, 0x8, false,
       [&] {
         tree builtin = function("sin_f1", floatType, types({floatType, voidType()}));
         tree in = make_qualified_type(floatType, kGlslQualIn);
         EXPECT_TRUE(glsl_rule_builtin_signature(function("sin_f1", floatType, types({in, voidType()})), builtin));
       },
       {}},
      {29, "a struct without members", 4, false, 0x8, false,
       [&] { glsl_finish_struct(glsl_start_struct(tree_code::record_type, identifier_from_string("None"), 0), nullptr); },
       {"structures have to be declared with atleast one member"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("rule " + std::to_string(r.rule) + ": " + r.what);
    glsl_close_file_scope();
    glsl_open_file_scope();
    st->declspecs = compiler_glsl_declspecs_band{};
    language(r.stage, r.es, r.version, r.gpuShader4);
    st->language.glsl_language_flags = r.version;
    std::function<void()> declare = r.declare;
    const std::string err = run(declare);
    if (r.messages.empty()) {
      EXPECT_EQ(err, "");
    }
    for (const std::string& m : r.messages) EXPECT_THAT(err, HasSubstr(m));
    EXPECT_EQ(count(err, "error: ") + count(err, "warning: "), static_cast<int>(r.messages.size())) << err;
  }
}

}  // namespace
}  // namespace qmtest
