// Overload names: the suffix of every kind of parameter type, the renaming
// of function declarators, and the lookup of a call's overload with the
// conversion search by language version; names, components and parameter
// lists far longer than any fixed buffer.
#include "fe/glsl_function_name.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class FunctionNameTest : public DeclsTest {
 protected:
  tree ivec(int n) { return b->glslTypes.vectors[3 + n - 2]; }
  tree uvec(int n) { return b->glslTypes.vectors[6 + n - 2]; }
  tree bvec(int n) { return b->glslTypes.vectors[9 + n - 2]; }
  tree mat(int columns, int rows) { return make_matrix_type_by_count(vec(rows), columns); }
  tree dmat(int columns, int rows) { return make_matrix_type_by_count(dvec(rows), columns); }
  tree array(tree element, int64_t n) { return make_array_type(element, make_index_type(intCst(n - 1))); }
  tree structType(const std::string& name) {
    tree t = make_tree_node(tree_code::record_type);
    ty(t)->name = identifier_from_string(name.c_str());
    return t;
  }
  // A list of the elements in order, as a call's arguments or a
  // declarator's parameter types.
  static tree list(std::initializer_list<tree> elements) {
    tree head = nullptr;
    for (auto it = elements.end(); it != elements.begin();) head = make_tree_list_with_chain(nullptr, *--it, head);
    return head;
  }
  std::string overloadName(const char* name, tree elements) {
    glsl_name_buffer buffer{};
    EXPECT_TRUE(get_overload_name(name, elements, &buffer));
    std::string text = buffer.text ? buffer.text : "";
    EXPECT_EQ(buffer.length, text.size());
    glsl_name_buffer_release(&buffer);
    return text;
  }
  // A function declaration bound in the file scope under its overload name.
  tree declare(const std::string& overload) {
    tree id = identifier_from_string(overload.c_str());
    tree f = make_decl_node(tree_code::function_decl, id, make_function_type(global_tree(kTreeGlobalVoidType), nullptr));
    bind(id, f, d->currentScope, false, false);
    return f;
  }
  // The declaration the callee's bare declaration finds.
  tree callee(const char* name) {
    return make_decl_node(tree_code::function_decl, identifier_from_string(name),
                          make_function_type(global_tree(kTreeGlobalVoidType), nullptr));
  }
  static std::string nameOf(tree decl) {
    return decl ? tree_as<tree_identifier>(tree_as<tree_decl_minimal>(decl)->name)->entry.name : "(none)";
  }
};

TEST_F(FunctionNameTest, SuffixOfEveryTypeKind) {
  tree var = make_decl_node(tree_code::var_decl, identifier_from_string("v"), vec(2));
  tree block = make_tree_node(tree_code::block_type);
  struct row {
    const char* expected;
    const char* name;
    tree elements;
  };
  const row rows[] = {
      {"clamp_f1_f1_f1", "clamp", list({floatType, floatType, floatType})},
      {"texture2DProjLod_is2_f4_f1", "texture2DProjLod", list({make_sampler_type_node(14), vec(4), floatType})},
      {"f_m23_ay3_i1", "f", list({mat(2, 3), array(intType, 3)})},
      {"f_ay2_ay5_f3", "f", list({array(array(vec(3), 5), 2)})},
      {"f_ay4_f1", "f", list({array(floatType, 4)})},
      {"f_m2_m24_m32_m3_m34_m42_m43_m4", "f",
       list({mat(2, 2), mat(2, 4), mat(3, 2), mat(3, 3), mat(3, 4), mat(4, 2), mat(4, 3), mat(4, 4)})},
      // Doubles read as reals.
      {"f_f1_f2_f3_f4_m23_m4", "f", list({doubleType, dvec(2), dvec(3), dvec(4), dmat(2, 3), dmat(4, 4)})},
      {"f_i1_i2_i3_i4", "f", list({intType, ivec(2), ivec(3), ivec(4)})},
      {"f_u1_u2_u3_u4", "f", list({uintType, uvec(2), uvec(3), uvec(4)})},
      {"f_b1_b2_b3_b4", "f", list({boolType, bvec(2), bvec(3), bvec(4)})},
      {"f_s1_seo_s2msausampler", "f", list({make_sampler_type_node(0), make_sampler_type_node(42),
                                             make_sampler_type_node(31), structType("usampler")})},
      {"f_img2d_uimgmsa_imgb_uimgb", "f", list({make_image_type_node(0), make_image_type_node(29),
                                                 make_imagebuffer_type_node(0), make_imagebuffer_type_node(2)})},
      // A structure's name without an underscore; blocks and void add nothing.
      {"lightLight_f1", "light", list({structType("Light"), block, global_tree(kTreeGlobalVoidType), floatType})},
      // Arguments: expressions and declarations give their types.
      {"g_i1_f1_f2", "g", list({intCst(1), real(floatType, 2), var})},
      {"bare", "bare", nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(overloadName(r.name, r.elements), r.expected);
  }
  // A chain of declarations (a parameter list) reads the same way.
  tree p = make_decl_node(tree_code::parm_decl, identifier_from_string("p"), ivec(3));
  tcommon(p)->chain = make_decl_node(tree_code::parm_decl, identifier_from_string("q"), bvec(2));
  EXPECT_EQ(overloadName("h", p), "h_i3_b2");
}

TEST_F(FunctionNameTest, KindsOutsideTheTablesEndTheCompile) {
  for (tree_code c : {tree_code::sampler_type, tree_code::image_type, tree_code::imagebuffer_type}) {
    tree bad = make_tree_node(c);
    ty(bad)->precision = c == tree_code::sampler_type ? 43 : c == tree_code::image_type ? 30 : 3;
    bool finished = true, built = true;
    const std::string err = run(
        [&] {
          glsl_name_buffer buffer{};
          built = get_overload_name("f", list({floatType, bad}), &buffer);
          glsl_name_buffer_release(&buffer);
        },
        &finished);
    EXPECT_FALSE(finished);
    EXPECT_THAT(err, HasSubstr("get_overload_name"));
  }
  bool finished = true;
  const std::string err = run([&] { build_overload_function_name(make_tree_node(tree_code::var_decl), nullptr); },
                              &finished);
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, HasSubstr("build_overload_function_name"));
}

TEST_F(FunctionNameTest, DeclaratorsTakeTheirOverloadNames) {
  glsl_parm_info parms{};
  parms.types = list({vec(3), global_tree(kTreeGlobalVoidType)});
  glsl_declarator* foo = glsl_make_id_declarator(identifier_from_string("foo"));
  glsl_mangle_declarator_name(foo, &parms);
  EXPECT_EQ(foo->identifier, identifier_from_string("foo_f3"));
  // main keeps its name whatever its parameters.
  glsl_declarator* main = glsl_make_id_declarator(identifier_from_string("main"));
  glsl_mangle_declarator_name(main, &parms);
  EXPECT_EQ(main->identifier, identifier_from_string("main"));
  // An array declarator around the name (a function returning an array).
  glsl_declarator* id = glsl_make_id_declarator(identifier_from_string("arr"));
  glsl_declarator* outer = glsl_set_declarator_inner(glsl_make_array_declarator(intCst(2), nullptr, false, false), id);
  glsl_mangle_declarator_name(outer, &parms);
  EXPECT_EQ(id->identifier, identifier_from_string("arr_f3"));
  // No parameters: the bare name.
  glsl_parm_info none{};
  glsl_declarator* bare = glsl_make_id_declarator(identifier_from_string("bare"));
  glsl_mangle_declarator_name(bare, &none);
  EXPECT_EQ(bare->identifier, identifier_from_string("bare"));
}

// Which overload a call selects, by language: exact names first, then the
// conversions of desktop GLSL 1.20 and later.
TEST_F(FunctionNameTest, CallsSelectTheirOverloads) {
  struct row {
    const char* what;
    std::vector<std::string> declared;
    const char* callee;
    std::vector<tree> arguments;
    bool es;
    uint16_t version;
    const char* expected;  // "(none)" for no result
  };
  tree i = intCst(1), u = cst(uintType, 1), f = real(floatType, 1), dbl = real(doubleType, 1);
  const row rows[] = {
      {"int to float, desktop 1.30", {"h_f1_f1"}, "h", {i, i}, false, 0x8, "h_f1_f1"},
      {"int to float, desktop 1.20", {"h_f1_f1"}, "h", {i, i}, false, 0x4, "h_f1_f1"},
      {"no conversions in 1.10", {"h_f1_f1"}, "h", {i, i}, false, 0x2, "(none)"},
      {"no conversions in ES", {"h_f1_f1"}, "h", {i, i}, true, 0x2000, "(none)"},
      {"no conversions in ES 3.00", {"h_f1_f1"}, "h", {i, i}, true, 0x4000, "(none)"},
      {"float beats uint", {"f_u1", "f_f1"}, "f", {i}, false, 0x8, "f_f1"},
      {"int to uint alone", {"e_u1"}, "e", {i}, false, 0x8, "e_u1"},
      {"uvec to vec", {"f_f2"}, "f", {make_vector_type_by_count(uintType, 2)}, false, 0x8, "f_f2"},
      {"exact beats a conversion", {"f_f1", "f_i1"}, "f", {i}, false, 0x8, "f_i1"},
      {"ambiguous", {"g_f1_i1", "g_i1_f1"}, "g", {i, i}, false, 0x8, "(none)"},
      {"ambiguous with a worse third", {"g_f1_i1", "g_i1_f1", "g_u1_i1"}, "g", {i, i}, false, 0x8, "(none)"},
      {"fewer conversions win", {"m_f1_f1", "m_i1_f1"}, "m", {i, i}, false, 0x8, "m_i1_f1"},
      {"each position better", {"n_f1_f1", "n_u1_f1"}, "n", {i, f}, false, 0x8, "n_f1_f1"},
      {"double finds float exactly in ES", {"k_f1"}, "k", {dbl}, true, 0x2000, "k_f1"},
      {"double finds float exactly", {"k_f1"}, "k", {dbl}, false, 0x2, "k_f1"},
      {"no vector widening", {"w_f3"}, "w", {f}, false, 0x8, "(none)"},
      {"no bool conversion", {"b_f1"}, "b", {global_tree(kTreeGlobalBooleanTrue)}, false, 0x8, "(none)"},
      {"count must match", {"c_f1_f1"}, "c", {i}, false, 0x8, "(none)"},
      {"other names are no candidates", {"pf_f1", "p_x_f1"}, "p", {i}, false, 0x8, "(none)"},
      // f_f1 and f_i1 of the rows above are names without a declaration now.
      {"names without a function are no candidates", {"f_u1"}, "f", {i}, false, 0x8, "f_u1"},
      {"no arguments: the bare name", {"q", "q_f1"}, "q", {}, false, 0x8, "q"},
      {"uint argument to float", {"r_f1"}, "r", {u}, false, 0x8, "r_f1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row in a file scope of its own.
    glsl_close_file_scope();
    glsl_open_file_scope();
    language(4, r.es, r.version, false);
    for (const std::string& n : r.declared) declare(n);
    tree args = nullptr;
    for (auto it = r.arguments.rbegin(); it != r.arguments.rend(); ++it) args = make_tree_list_with_chain(nullptr, *it, args);
    tree found = nullptr;
    EXPECT_EQ(run([&] { found = build_overload_function_name(callee(r.callee), args); }), "");
    EXPECT_EQ(nameOf(found), r.expected);
  }
}

// The choice never depends on the order the table holds the candidates
// in: the same overload sets under names that hash apart.
TEST_F(FunctionNameTest, ChoiceIndependentOfTableOrder) {
  language(4, false, 0x8, false);
  tree i = intCst(1);
  for (const char* name : {"a", "bq", "cx7", "zzz", "Quux", "w9"}) {
    SCOPED_TRACE(name);
    glsl_close_file_scope();
    glsl_open_file_scope();
    const std::string n = name;
    tree toFloat = declare(n + "_f1_f1");
    declare(n + "_u1_f1");
    tree fewer = declare(n + "_i1_f1");
    declare(n + "_f1_i1");
    // (int, int): one conversion for _i1_f1 and _f1_i1, which tie.
    EXPECT_EQ(build_overload_function_name(callee(name), list({i, i})), nullptr);
    // (int, float): _i1_f1 exactly.
    EXPECT_EQ(build_overload_function_name(callee(name), list({i, real(floatType, 1)})), fewer);
    // (uint, float): _f1_f1 by one conversion; _u1_f1 is exact.
    EXPECT_NE(build_overload_function_name(callee(name), list({cst(uintType, 1), real(floatType, 1)})), toFloat);
    glsl_close_file_scope();
    glsl_open_file_scope();
    tree f = declare(n + "_f1");
    declare(n + "_u1");
    EXPECT_EQ(build_overload_function_name(callee(name), list({i})), f);
  }
}

// Names, components and parameter lists of any length.
TEST_F(FunctionNameTest, LongNamesAndManyParameters) {
  language(4, false, 0x8, false);
  const std::string longName(1000, 'a');
  std::string floats, ints;
  std::vector<tree> intArgs, floatArgs;
  for (int k = 0; k < 20; ++k) {
    floats += "_f1";
    ints += "_i1";
    intArgs.push_back(intCst(k));
    floatArgs.push_back(real(floatType, k));
  }
  tree target = declare(longName + floats);
  auto asList = [](const std::vector<tree>& v) {
    tree head = nullptr;
    for (auto it = v.rbegin(); it != v.rend(); ++it) head = make_tree_list_with_chain(nullptr, *it, head);
    return head;
  };
  EXPECT_EQ(overloadName(longName.c_str(), asList(intArgs)), longName + ints);
  // Exact, and through twenty conversions.
  EXPECT_EQ(build_overload_function_name(callee(longName.c_str()), asList(floatArgs)), target);
  EXPECT_EQ(build_overload_function_name(callee(longName.c_str()), asList(intArgs)), target);
  // A declarator of the long name with twenty parameters.
  glsl_parm_info parms{};
  parms.types = asList(std::vector<tree>(20, floatType));
  glsl_declarator* id = glsl_make_id_declarator(identifier_from_string(longName.c_str()));
  glsl_mangle_declarator_name(id, &parms);
  EXPECT_EQ(id->identifier, identifier_from_string((longName + floats).c_str()));

  // A 300-character structure name makes one component of over 300
  // characters; the position after it still converts.
  const std::string structName(300, 'S');
  tree s = structType(structName);
  tree q = declare("q_f1" + structName + "_f1");
  tree sVar = make_decl_node(tree_code::var_decl, identifier_from_string("s"), s);
  EXPECT_EQ(build_overload_function_name(callee("q"), list({real(floatType, 1), sVar, intCst(2)})), q);
  EXPECT_EQ(build_overload_function_name(callee("q"), list({real(floatType, 1), sVar, real(floatType, 2)})), q);
  // The structure's component must match exactly.
  EXPECT_EQ(build_overload_function_name(callee("q"), list({real(floatType, 1), structType(structName + "T"), intCst(2)})),
            nullptr);
}

}  // namespace
}  // namespace qmtest
