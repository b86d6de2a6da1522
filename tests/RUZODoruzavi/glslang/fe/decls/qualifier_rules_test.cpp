// The GLSL qualifier rule book, one row per rule: a declaration built
// through the specifier and declarator builders, the declaration start and
// finish, the function start and finish and the binder, in the order the
// parser calls them, with stage, version and extensions, and the message
// each rule gives (or none), then what the declaration became.
#include <functional>

#include "fe/glsl_struct.h"
#include "fe/glsl_typeck.h"
#include "fe/glsl_types.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// The helpers build one declaration step by step, so a row can stop at the step whose rule it
// tests: specs leaves the specifiers open, finished closes them, and declare goes on through the
// declaration's start and finish. Their nodes land in state inherited from the fixture, which the
// RuleBook loop resets before it runs a row.
class QualifierRulesTest : public FunctionDeclsTest {
 protected:
  void TearDown() override {
    // Cleared before the base class tears down, so that neither the teardown nor what follows it
    // sees a function body as still being defined.
    d->definingBody = 0;
    FunctionDeclsTest::TearDown();
  }
  // Specifiers as the parser collects them: a storage class, then a type
  // word; not finished.
  glsl_declspecs* specs(uint32_t storage, const char* word, int32_t rid) {
    // A zero storage or a null word skips that step, so specs(0, nullptr, 0) gives an empty set.
    // Rows use this to put a precision or an interpolation in ahead of the type word.
    glsl_declspecs* r = glsl_new_declspecs();
    if (storage) glsl_set_storage_class(r, storage);
    if (word) declspecs_add_type(r, 0, kw(word, rid));
    return r;
  }
  // Adds const first, then the storage class, then the type, and closes the set. Unlike specs it
  // has no null test on word, so a type word must be given; a struct type goes through specs and
  // finish_declspecs instead.
  glsl_declspecs* finished(uint32_t storage, const char* word, int32_t rid, bool isConst = false) {
    glsl_declspecs* r = glsl_new_declspecs();
    if (isConst) declspecs_add_qual(r, kw("const", kRidConst));
    if (storage) glsl_set_storage_class(r, storage);
    declspecs_add_type(r, 0, kw(word, rid));
    return finish_declspecs(r);
  }
  glsl_declarator* id(const char* name) { return glsl_make_id_declarator(identifier_from_string(name)); }
  // Wraps an existing declarator, so the call nearest the name describes the brackets next to it:
  // array(2, array(3, a)) stands for a[3][2]. A null size stands for empty brackets.
  glsl_declarator* array(tree size, glsl_declarator* inner) {
    return glsl_set_declarator_inner(glsl_make_array_declarator(size, nullptr, false, false), inner);
  }
  // A declaration statement: start, then finish with the initializer.
  tree declare(glsl_declspecs* s, glsl_declarator* declarator, tree init = nullptr) {
    // The third argument tells the start that an initializer will follow, and the same init must
    // then reach finish_decl. Rows that check a declaration before its finish call glsl_start_decl
    // themselves.
    tree v = glsl_start_decl(declarator, s, init != nullptr);
    finish_decl(v, init, nullptr);
    return v;
  }
  // Makes a bare node and binds it nowhere. A row that needs the name to be found has to bind it;
  // one that only needs an operand, such as an array size, can use the node directly.
  tree var(const char* name, tree type) {
    return make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
  }
  tree function(const char* name, tree result, tree args) {
    // A null args gives a function type without a parameter list, which differs from the list
    // holding only void that stands for no parameters.
    return make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, args));
  }
  tree constInt(const char* name, int64_t value) {
    tree v = var(name, intType);
    // Both parts matter for an array size: rule 13 refuses the plain variable n, but takes this
    // read-only n with the initial value 4 and yields four elements.
    tcommon(v)->readonly = 1;
    tree_as<tree_decl_common>(v)->initial = intCst(value);
    return v;
  }
  // The element count of a declaration's array type; -1 without a domain,
  // 0 for the error type.
  static int64_t elements(tree decl) {
    tree type = decl ? tcommon(decl)->type : nullptr;
    // A null declaration gives 0 like the error type, and a type that is no array gives -2, so
    // neither can be mistaken for the -1 of an unsized array.
    if (!type || is_error_mark(type)) return 0;
    if (tree_code_of(type) != tree_code::array_type) return -2;
    tree domain = tree_as<tree_type>(type)->values;
    if (!domain || !tree_as<tree_type>(domain)->max_value) return -1;
    // The domain holds the highest index, not the count: four elements are stored with the maximum
    // 3, and 3 + 1 gives 4.
    return int_cst_value(tree_as<tree_type>(domain)->max_value) + 1;
  }
  // False for a null declaration, so expecting true also proves that a declaration came back,
  // carrying the error type.
  static bool errorType(tree decl) { return decl && is_error_mark(tcommon(decl)->type); }
  // A built-in function bound in the external scope.
  tree builtin(const char* name, tree result, std::initializer_list<tree> args) {
    tree list = glsl_void_list();
    // Built from the back, because a tree list grows at its head: for {a, b} the list goes from
    // void to b, void and then a, b, void. The iterator starts at end, so it is decremented before
    // it is read. With no arguments just the void terminator remains.
    for (auto it = args.end(); it != args.begin();) list = make_tree_list_with_chain(nullptr, *--it, list);
    tree f = make_decl_node(tree_code::function_decl, identifier_from_string(name), make_function_type(result, list));
    tcommon(f)->public_flag = 1;
    tree_as<tree_decl_common>(f)->flags2 |= kDeclExternal;
    tree_as<tree_decl_minimal>(f)->locus = 2;
    // A nonzero class is what makes the node a built-in; the redeclaration tests expect it to fall
    // to 0 once a shader's body replaces the function.
    tree_as<tree_function_decl>(f)->builtin_class = 2;
    tree_as<tree_function_decl>(f)->builtin_code = 7;
    // Bound in the external scope, not the current one, so rule 27 can enter the shader's own
    // prototype against it.
    bind(tree_as<tree_decl_minimal>(f)->name, f, d->externalScope, false, false);
    return f;
  }
  // A parameter's declaration as the parameter list holds it.
  static tree firstParm(glsl_parm_info* info) { return info ? info->parms : nullptr; }
};

// The lambdas are only stored while the table is built; they run in the loop below, after the
// unit, stage and version of their row are set. They capture by reference, so the expectations
// inside them work on the live fixture.
TEST_F(QualifierRulesTest, RuleBook) {
  // Must come before the loop, since the rows of rules 3, 10 and 20 name sampler2D and need a type
  // node in its slot.
  for (int k = 0; k < kGlslSamplerTypes; ++k) b->glslTypes.samplers[k] = make_sampler_type_node(k);
  struct row {
    // Goes into the trace with the text below, so a failure names its row. Several rows may share
    // one number, often a refused case beside an accepted one.
    int rule;
    const char* what;
    int32_t stage;  // 0 vertex, 3 geometry, 4 fragment
    bool es;
    // One bit for a language version: 0x2 is 1.10, 0x2000 is ES 1.00 and 0x4000 is ES 3.00. The
    // loop passes it to language() and also stores it as the language flags.
    uint16_t version;
    // Stands for EXT_gpu_shader4. With it a 1.10 vertex input may be ivec3 or bool, while bvec2 is
    // still refused.
    bool gpuShader4;
    // Runs inside run(), which returns the diagnostics as text. A failed ASSERT in a lambda leaves
    // only that lambda, and the loop goes on to check the messages.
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
         // Starts empty so that the precision is in place when the type word arrives. The row
         // never finishes the specifiers, so the message has to come from these builder calls.
         glsl_declspecs* r = specs(0, nullptr, 0);
         glsl_set_precision(r, 2);
         declspecs_add_type(r, 0, kw("bvec2", 102));
       },
       {quoted("both %<precision%> and non-float %<vec%> in declaration specifiers")}},
      {5, "flat bvec3", 4, false, 0x8, false,
       [&] {
         // Specifiers open with a storage class and no type, so the interpolation is already
         // recorded when bvec3 is added and the conflict shows at that point.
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
         // The second storage class is refused as soon as it is set; no type and no finish are
         // needed.
         glsl_set_storage_class(r, kStorageClassIn);
       },
       {"multiple storage classes in declaration specifiers"}},
      {7, "two precisions", 4, true, 0x2000, false,
       [&] {
         glsl_declspecs* r = specs(0, nullptr, 0);
         glsl_set_precision(r, 1);
         // A repeated precision is reported in the words used for storage classes, so this row
         // expects the same text as the one above.
         glsl_set_precision(r, 3);
       },
       {"multiple storage classes in declaration specifiers"}},
      {8, "uniform vec4 inside a function", 4, false, 0x8, false,
       [&] {
         // The check looks at the scope in force when the specifiers are finished, so the scope is
         // opened first. The next row finishes the same specifiers without it and is accepted. The
         // pop keeps the nesting balanced.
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
         // The row gives no const, yet the flag is set once the specifiers are finished.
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
         tree fn = define(finished(kStorageClassUniform, "void", kRidVoidKw), "f", parms({}));
         ASSERT_NE(fn, nullptr);
         // The error does not stop the definition: a function still comes back, with the refused
         // storage class dropped from it.
         EXPECT_EQ(tcommon(fn)->storage_qualifier, 0u);
       },
       {quoted("function definition declared %<uniform%>")}},
      {12, "centroid out function definition", 0, false, 0x8, false,
       [&] { define(finished(kStorageClassCentroidOut, "vec4", 98), "f", parms({})); },
       {quoted("function definition declared %<centroidout%>")}},
      {13, "array sized by a variable", 4, false, 0x8, false,
       [&] { EXPECT_EQ(elements(declare(finished(0, "float", kRidFloatKw), array(var("n", intType), id("a")))), 1); },
       {"Can not declare array with none constant size a"}},
      {13, "array sized by a const", 4, false, 0x8, false,
       [&] { EXPECT_EQ(elements(declare(finished(0, "float", kRidFloatKw), array(constInt("n", 4), id("a")))), 4); },
       {}},
      {14, "const array in ES", 4, true, 0x2000, false,
       [&] {
         // Stops after the start, because finishing a const without a value is the case of rule 21
         // and the row counts its messages exactly.
         tree a = glsl_start_decl(array(intCst(2), id("a")), finished(0, "float", kRidFloatKw, true), false);
         EXPECT_TRUE(errorType(a));
       },
       {"GLSL do not support const array."}},
      {14, "attribute array in ES", 0, true, 0x2000, false,
       [&] { EXPECT_TRUE(errorType(declare(finished(kStorageClassIn, "vec4", 98), array(intCst(2), id("a"))))); },
       {"GLSL do not support attribute array."}},
      {14, "const array parameter in ES", 4, true, 0x2000, false,
       [&] {
         // The order for a parameter list: open a scope, mark it as a parameter scope, push the
         // parameters, collect them, then pop. Collecting has to come before the pop; the returned
         // info is still read afterwards. The ES ban on const arrays does not reach parameters, so
         // p keeps its two elements.
         glsl_open_scope();
         glsl_mark_parameter_scope();
         glsl_push_parm_decl(glsl_make_parm(finished(0, "float", kRidFloatKw, true), nullptr, array(intCst(2), id("p"))));
         glsl_parm_info* info = glsl_collect_parms(false);
         pop_scope();
         EXPECT_EQ(elements(firstParm(info)), 2);
       },
       {}},
      {14, "const array in desktop GLSL", 4, false, 0x8, false,
       [&] {
         // Only started, as in the ES row, so that the missing initializer plays no part. The
         // desktop version keeps the type with its two elements.
         tree a = glsl_start_decl(array(intCst(2), id("a")), finished(0, "float", kRidFloatKw, true), false);
         EXPECT_EQ(elements(a), 2);
       },
       {}},
      {15, "array of arrays", 4, false, 0x8, false,
       [&] {
         EXPECT_TRUE(errorType(declare(finished(0, "float", kRidFloatKw), array(intCst(2), array(intCst(3), id("a"))))));
       },
       {"GLSL do not support array array."}},
      {15, "geometry input array of arrays", 3, false, 0x40, false,
       [&] {
         // A primitive is set because the brackets next to the name are empty and a geometry input
         // takes that size from it. Geometry inputs are the exception to the ban on arrays of
         // arrays.
         glsl_gs_input_primitive() = 4;
         declare(finished(kStorageClassIn, "float", kRidFloatKw), array(intCst(2), array(nullptr, id("a"))));
       },
       {}},
      {16, "geometry inputs sized by the primitive", 3, false, 0x40, false,
       [&] {
         // Expected sizes for primitives 1 to 5, read at p - 1: primitive 3 declares p3 and must
         // give vertices[2], which is 4.
         const int64_t vertices[] = {1, 2, 4, 3, 6};
         // A fresh name for each primitive keeps the declarations apart; reusing one would make
         // the next a redeclaration with another size.
         const char* names[] = {"p1", "p2", "p3", "p4", "p5"};
         for (int p = 1; p <= 5; ++p) {
           glsl_gs_input_primitive() = p;
           EXPECT_EQ(elements(declare(finished(kStorageClassIn, "vec4", 98), array(nullptr, id(names[p - 1])))),
                     vertices[p - 1]);
         }
         // A geometry output takes no size from the primitive.
         EXPECT_EQ(elements(glsl_start_decl(array(nullptr, id("o")), finished(kStorageClassOut, "vec4", 98), false)),
                   -1);
       },
       {}},
      {16, "gl_VerticesIn as a size, whatever its initial value", 3, false, 0x40, false,
       [&] {
         // Here the name decides the size. The result is 6 although the initial value is 0, and it
         // can't come from the primitive, which the loop has reset to 0.
         tree verticesIn = constInt("gl_VerticesIn", 0);
         EXPECT_EQ(elements(declare(finished(0, "float", kRidFloatKw), array(verticesIn, id("v")))), 6);
       },
       {}},
      {17, "struct varying in ES 1.00", 4, true, 0x2000, false,
       [&] {
         // A struct is no type word, so the specifiers are opened without one and the record type
         // is added as a tag reference.
         glsl_declspecs* s = specs(kStorageClassIn, nullptr, 0);
         declspecs_add_type(s, kTsTagReference, record({field("x", floatType)}));
         EXPECT_TRUE(errorType(declare(finish_declspecs(s), id("v"))));
       },
       {"record type variable could not declare as varying"}},
      {17, "struct varying in ES 3.00", 4, true, 0x4000, false,
       [&] {
         glsl_declspecs* s = specs(kStorageClassIn, nullptr, 0);
         declspecs_add_type(s, kTsTagReference, record({field("x", floatType)}));
         EXPECT_FALSE(errorType(declare(finish_declspecs(s), id("v"))));
       },
       {}},
      {17, "bool vertex output in ES", 0, true, 0x4000, false,
       [&] { EXPECT_TRUE(errorType(declare(finished(kStorageClassOut, "bool", kRidBoolKw), id("v")))); },
       {"boolean type could not declare as varying"}},
      {17, "int fragment input in ES", 4, true, 0x2000, false,
       [&] { declare(finished(kStorageClassIn, "int", kRidIntKw), id("v")); },
       {"integer type could not declare as varying"}},
      {17, "int vertex input in ES 3.00", 0, true, 0x4000, false,
       [&] { declare(finished(kStorageClassIn, "int", kRidIntKw), id("v")); }, {}},
      {17, "int fragment input in desktop GLSL", 4, false, 0x8, false,
       [&] { declare(finished(kStorageClassIn, "int", kRidIntKw), id("v")); }, {}},
      {18, "a parameter without direction", 4, false, 0x8, false,
       [&] {
         glsl_open_scope();
         glsl_mark_parameter_scope();
         // The pointer is kept so that its direction can be read after the parameters are
         // collected.
         glsl_declspecs* none = finished(0, "float", kRidFloatKw);
         glsl_push_parm_decl(glsl_make_parm(none, nullptr, id("a")));
         glsl_declspecs* out = glsl_new_declspecs();
         glsl_set_parameter_direction(out, 2);
         declspecs_add_type(out, 0, kw("float", kRidFloatKw));
         glsl_push_parm_decl(glsl_make_parm(finish_declspecs(out), nullptr, id("b")));
         glsl_parm_info* info = glsl_collect_parms(false);
         pop_scope();
         // Without a direction the specifiers end up with 1, yet the declaration carries neither
         // the out nor the inout flag. The second parameter, next on the chain, carries the out
         // flag.
         EXPECT_EQ(none->direction, 1u);
         EXPECT_EQ(out->direction, 2u);
         tree a = firstParm(info);
         ASSERT_NE(a, nullptr);
         ASSERT_NE(tcommon(a)->chain, nullptr);
         EXPECT_EQ(glsl_decl_field_value(a, kDeclOut) | glsl_decl_field_value(a, kDeclInout), 0u);
         EXPECT_EQ(glsl_decl_field_value(tcommon(a)->chain, kDeclOut), 1u);
       },
       {}},
      {19, "precision defaults", 4, true, 0x2000, false,
       [&] {
         // Vectors and matrices take the default of their component type: vec4 and mat3 get 2 from
         // float, ivec2 gets 3 from int. A bool has no precision and gives 0, and the float with
         // its own precision 1 keeps it over the default of 2.
         glsl_set_default_precision(kRidMediump, kRidFloatKw);
         glsl_set_default_precision(kRidHighp, kRidIntKw);
         auto precision = [](tree decl) { return glsl_decl_field_value(decl, kDeclPrecision); };
         EXPECT_EQ(precision(declare(finished(0, "vec4", 98), id("v"))), 2u);
         EXPECT_EQ(precision(declare(finished(0, "mat3", 76), id("m"))), 2u);
         EXPECT_EQ(precision(declare(finished(0, "ivec2", 99), id("i"))), 3u);
         EXPECT_EQ(precision(declare(finished(0, "bool", 70), id("b"))), 0u);
         glsl_declspecs* own = glsl_new_declspecs();
         glsl_set_precision(own, 1);
         declspecs_add_type(own, 0, kw("float", kRidFloatKw));
         EXPECT_EQ(precision(declare(finish_declspecs(own), id("f"))), 1u);
       },
       {}},
      {20, "initialized varying", 0, false, 0x8, false,
       [&] { declare(finished(kStorageClassOut, "float", kRidFloatKw), id("v"), real(floatType, 1)); },
       {"varying type could not be inited!\n"}},
      {20, "initialized sampler", 4, false, 0x8, false,
       [&] { declare(finished(kStorageClassUniform, "sampler2D", 159), id("s"), intCst(0)); },
       {"sampler type is read only!\n"}},
      {20, "initialized uniform in ES", 4, true, 0x4000, false,
       [&] { declare(finished(kStorageClassUniform, "float", kRidFloatKw), id("u"), real(floatType, 1)); },
       {"uniform type is read only!\n"}},
      {20, "initialized uniform in desktop GLSL", 4, false, 0x40, false,
       [&] { declare(finished(kStorageClassUniform, "float", kRidFloatKw), id("u"), real(floatType, 1)); }, {}},
      {21, "const without initializer", 4, false, 0x8, false,
       [&] { declare(finished(0, "float", kRidFloatKw, true), id("c")); }, {"const must be initialized.\n"}},
      {21, "const with initializer", 4, false, 0x8, false,
       [&] { declare(finished(0, "float", kRidFloatKw, true), id("c"), real(floatType, 1)); }, {}},
      {21, "gl_VerticesIn and const parameters", 3, false, 0x40, false,
       [&] {
         // The built-in is finished without a value.
         tree verticesIn = var("gl_VerticesIn", intType);
         // Read-only without a value is what rule 21 refuses under other names; gl_VerticesIn is
         // let through by finish_decl.
         tcommon(verticesIn)->readonly = 1;
         finish_decl(verticesIn, nullptr, nullptr);
         glsl_open_scope();
         glsl_mark_parameter_scope();
         // A const parameter has no initializer either, but it is pushed and collected without
         // passing through finish_decl.
         glsl_push_parm_decl(glsl_make_parm(finished(0, "float", kRidFloatKw, true), nullptr, id("p")));
         glsl_collect_parms(false);
         pop_scope();
       },
       {}},
      {22, "main with a parameter", 4, false, 0x8, false,
       [&] { define(voidSpecs(), "main", parms({"x"})); }, {"main function could not have argument."}},
      {22, "main(void)", 4, false, 0x8, false, [&] { define(voidSpecs(), "main", parms({}, true)); }, {}},
      {22, "main()", 4, false, 0x8, false, [&] { define(voidSpecs(), "main", parms({})); }, {}},
      {22, "main returning float", 4, false, 0x8, false,
       [&] { define(floatSpecs(), "main", parms({})); }, {"main function must return void."}},
      {23, "a function named like a uniform block's member", 4, false, 0x8, false,
       [&] {
         // The block has no name, so its members are visible by their own names, and a function
         // called lightPos would clash with one.
         tree block = glsl_start_struct(tree_code::block_type, nullptr, kStorageClassUniform);
         tree member = make_decl_node(tree_code::field_decl, identifier_from_string("lightPos"), vec(3));
         tcommon(member)->storage_qualifier = kStorageClassUniform;
         glsl_finish_struct(block, member);
         // The member's name is bound to a type declaration whose type is the block. That binding
         // must exist before the function name is checked.
         tree memberDecl = make_decl_node(tree_code::type_decl, identifier_from_string("lightPos"), block);
         bind(identifier_from_string("lightPos"), memberDecl, d->currentScope, false, false);
         glsl_check_function_name(identifier_from_string("lightPos"));
       },
       {"function name redeclared as different kind of symbol"}},
      {24, "a variable named like a function", 4, false, 0x8, false,
       [&] {
         tree f = function("shade_f3", voidType(), nullptr);
         tree fid = identifier_from_string("shade_f3");
         // The identifier carries a suffix, and this length says how much of it is the source
         // name: the first 5 characters of shade_f3 are shade.
         tree_as<tree_identifier>(fid)->entry.sourceNameLength = 5;
         bind(fid, f, d->currentScope, false, false);
         // A name that matches no function, as a control: the row expects one message, so this
         // binding has to stay silent.
         glsl_bind_decl_in_scope(var("other", floatType));
         glsl_bind_decl_in_scope(var("shade", floatType));
       },
       {quoted("block or field name %<shade%> redeclared as different kind of symbol")}},
      {25, "a definition changing a direction", 4, false, 0x8, false,
       [&] {
         // Both parameters have the same type; only the direction differs, 1 in the prototype and
         // 2, which is out, in the definition.
         prototype(floatSpecs(), "f", parms({"x"}, false, 1));
         define(floatSpecs(), "f", parms({"x"}, false, 2));
       },
       {"the qualifiery of argument is different to declaration."}},
      {25, "a declaration without the prototype's arguments", 4, false, 0x8, false,
       [&] {
         // float g(int x); then float g(); whose type is compatible.
         st->diagnostics.inputLocation = 30;
         glsl_open_scope();
         glsl_mark_parameter_scope();
         // The parameter is int because in C an empty parameter list only fits types that the
         // default argument promotions leave alone. A float would be promoted to double and make
         // the two types conflict.
         glsl_push_parm_decl(glsl_make_parm(finished(0, "int", kRidIntKw), nullptr, id("x")));
         glsl_parm_info* intParm = glsl_collect_parms(false);
         pop_scope();
         prototype(floatSpecs(), "g", intParm);
         declare(floatSpecs(), glsl_make_function_declarator(parms({}), id("g")));
       },
       {"argument is different from declare and define.", "function declaration isn't a prototype"}},
      {25, "the same directions, in or none", 4, false, 0x8, false,
       [&] {
         tree proto = prototype(floatSpecs(), "h", parms({"x"}, false, 1));
         // A parameter without a direction counts as direction 1, so the definition matches and
         // comes back as the prototype's own node.
         EXPECT_EQ(define(floatSpecs(), "h", parms({"x"})), proto);
       },
       {}},
      {26, "a variable redeclared in ES", 4, true, 0x2000, false,
       [&] {
         declare(finished(0, "float", kRidFloatKw), id("x"));
         declare(finished(0, "float", kRidFloatKw), id("x"));
       },
       {quoted("redefinition of %<x%>")}},
      {26, "a sized array redeclared unsized", 4, false, 0x8, false,
       [&] {
         glsl_start_decl(array(intCst(3), id("a")), finished(0, "float", kRidFloatKw), false);
         glsl_start_decl(array(nullptr, id("a")), finished(0, "float", kRidFloatKw), false);
       },
       {"Redeclare imcomplete type after complete type"}},
      {26, "an unsized array redeclared sized", 4, false, 0x8, false,
       [&] {
         tree first = glsl_start_decl(array(nullptr, id("a")), finished(0, "float", kRidFloatKw), false);
         // The second start returns the first node, whose type takes over the size 3, so
         // references made to the unsized array see the completed type.
         EXPECT_EQ(glsl_start_decl(array(intCst(3), id("a")), finished(0, "float", kRidFloatKw), false), first);
         EXPECT_EQ(elements(first), 3);
       },
       {}},
      {27, "a built-in redeclared with other modes", 4, false, 0x8, false,
       [&] {
         tree dot = builtin("dot", floatType, {vec(4), vec(4)});
         // The shader's parameters are floats and the built-in's are vec4, so the modes differ and
         // the prototype must get a node of its own. The abs row below matches and gets the
         // built-in back.
         EXPECT_NE(prototype(floatSpecs(), "dot", parms({"a", "b"})), dot);
       },
       {quoted("conflicting types for built-in function %<dot%>")}},
      {27, "a built-in redeclared with its modes", 4, false, 0x8, false,
       [&] {
         tree abs = builtin("abs", floatType, {floatType});
         EXPECT_EQ(prototype(floatSpecs(), "abs", parms({"x"})), abs);
       },
       {}},
      {28, "a block in a for loop's first clause", 4, false, 0x8, false,
       [&] {
         glsl_open_scope();
         tree block = glsl_start_struct(tree_code::block_type, identifier_from_string("B"), kStorageClassUniform);
         glsl_finish_struct(block, field("x", floatType));
         // Null because the clause declares no variable; in the next row the single variable i is
         // returned.
         EXPECT_EQ(glsl_check_for_loop_decls(), nullptr);
         pop_scope();
       },
       // The block's name is bound as a type too, which is no variable.
       {quoted("%<block B%> declared in %<for%> loop initial declaration"),
        quoted("declaration of non-variable %<B%> in %<for%> loop initial declaration")}},
      {28, "a variable in a for loop's first clause", 4, false, 0x8, false,
       [&] {
         glsl_open_scope();
         tree i = glsl_start_decl(id("i"), finished(0, "int", kRidIntKw), false);
         tcommon(i)->used = 1;  // the loop's condition reads it
         EXPECT_EQ(glsl_check_for_loop_decls(), i);
         pop_scope();
       },
       {}},
      {29, "a struct without members", 4, false, 0x8, false,
       [&] { glsl_finish_struct(glsl_start_struct(tree_code::record_type, identifier_from_string("None"), 0), nullptr); },
       {"structures have to be declared with atleast one member"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("rule " + std::to_string(r.rule) + ": " + r.what);
    // A fresh unit for each row, so names such as a, f and v can be used again without becoming
    // redeclarations. The resets after it clear state that rows change themselves.
    newUnit();
    d->pendingMain = nullptr;
    // The rows of rule 16 leave primitive 5 behind, which would give later unsized geometry inputs
    // six elements.
    glsl_gs_input_primitive() = 0;
    // Rule 25 moves the location to 30, so it is put back here.
    st->diagnostics.inputLocation = savedLocation;
    st->declspecs = compiler_glsl_declspecs_band{};
    language(r.stage, r.es, r.version, r.gpuShader4);
    st->language.glsl_language_flags = r.version;
    std::function<void()> declare = r.declare;
    const std::string err = run(declare);
    if (r.messages.empty()) {
      // Compares the whole text, so an accepted row may not even give a note.
      EXPECT_EQ(err, "");
    }
    for (const std::string& m : r.messages) EXPECT_THAT(err, HasSubstr(m));
    // The count must match exactly, so an unexpected extra diagnostic fails the row even if the
    // listed texts are found. Warnings count as well: a row that draws an error and a warning
    // lists two messages. Notes are not counted.
    EXPECT_EQ(count(err, "error: ") + count(err, "warning: "), static_cast<int>(r.messages.size())) << err;
  }
}

}  // namespace
}  // namespace qmtest
