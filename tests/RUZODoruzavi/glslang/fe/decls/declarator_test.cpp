// Declarator records built in the parser's order: the name checks of
// identifier declarators by language version, the array, function, pointer
// and attribute declarators with their [*] rule, parameter records, and
// function names that clash with members of instance-less uniform blocks.
#include "fe/glsl_declarator.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class DeclaratorTest : public DeclsTest {};

TEST_F(DeclaratorTest, DeclaredNameChecks) {
  const char* gl = "identifier name cannot begin with \"gl_\"";
  const char* keyword = "identifier name cannot use with keywords.";
  const char* reserved = "identifier name cannot use with reserved keywords.";
  const char* under = "identifier name cannot use with __ !";
  struct row {
    const char* name;
    bool es;
    uint32_t flags;  // the language flags word
    std::vector<const char*> messages;
  };
  const row rows[] = {
      {"color", false, 0x2, {}},
      {"gl_TexCoord", false, 0x2, {}},
      {"gl_TexCoordExtra", false, 0x2, {}},
      {"gl_FragCoord", false, 0x2, {}},
      {"gl_Position", false, 0x2, {}},
      {"gl_Color", false, 0x2, {gl}},
      {"gl_", false, 0x2, {gl}},
      {"g_l", false, 0x2, {}},
      {"vec4", false, 0x2, {keyword}},
      {"uint", false, 0x2, {}},      // a keyword from 1.30 on
      {"uint", false, 0x40, {keyword}},
      {"precision", true, 0x2000, {keyword}},
      {"half", false, 0x2, {}},      // reserved words count only in ES
      {"half", true, 0x2000, {reserved}},
      {"superp", true, 0x2000, {reserved}},
      {"my__name", false, 0x2, {under}},
      {"__x", true, 0x2000, {under}},
      {"gl__x", false, 0x2, {gl, under}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.es ? " es" : "") + " flags " + std::to_string(r.flags));
    language(4, r.es, 0x2, false);
    st->language.glsl_language_flags = r.flags;
    glsl_declarator* d = nullptr;
    st->diagnostics.inputLocation = 77;
    const std::string err = run([&] { d = glsl_make_id_declarator(identifier_from_string(r.name)); });
    EXPECT_EQ(count(err, "error"), static_cast<int>(r.messages.size())) << err;
    for (const char* m : r.messages) EXPECT_THAT(err, HasSubstr(m));
    // The declarator is made in every case.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, kDeclaratorId);
    EXPECT_EQ(d->identifier, identifier_from_string(r.name));
    EXPECT_EQ(d->locus, 77u);
  }
  // An abstract declarator has no name to check.
  glsl_declarator* d = nullptr;
  EXPECT_EQ(run([&] { d = glsl_make_id_declarator(nullptr); }), "");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->identifier, nullptr);
}

// float a[3][n]: the chain from the outside in, with the parameter record.
TEST_F(DeclaratorTest, ChainsAndParameterRecords) {
  tree three = intCst(3);
  glsl_declarator* id = glsl_make_id_declarator(identifier_from_string("a"));
  glsl_declarator* outer = glsl_make_array_declarator(three, nullptr, false, false);
  glsl_declarator* inner = glsl_make_array_declarator(nullptr, nullptr, false, false);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(glsl_set_declarator_inner(inner, id), inner);
  EXPECT_EQ(glsl_set_declarator_inner(outer, inner), outer);
  EXPECT_EQ(outer->kind, kDeclaratorArray);
  EXPECT_EQ(outer->size, three);
  EXPECT_EQ(outer->inner, inner);
  EXPECT_EQ(inner->size, nullptr);
  EXPECT_EQ(inner->inner, id);
  EXPECT_EQ(outer->quals, 0);

  glsl_parm_info info{};
  glsl_declarator* f = glsl_make_function_declarator(&info, glsl_make_id_declarator(identifier_from_string("f")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, kDeclaratorFunction);
  EXPECT_EQ(f->parms, &info);
  EXPECT_EQ(f->inner->kind, kDeclaratorId);

  tree attrs = make_tree_list(identifier_from_string("unused"), nullptr);
  glsl_declarator* a = glsl_make_attrs_declarator(attrs, id);
  EXPECT_EQ(a->kind, kDeclaratorAttrs);
  EXPECT_EQ(a->attributes, attrs);
  EXPECT_EQ(a->inner, id);

  glsl_declspecs* specs = glsl_new_declspecs();
  glsl_parm* p = glsl_make_parm(specs, attrs, outer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->specs, specs);
  EXPECT_EQ(p->attributes, attrs);
  EXPECT_EQ(p->declarator, outer);
}

// Qualifiers of array and pointer declarators, and where [*] may stand.
TEST_F(DeclaratorTest, QualifiedAndUnspecifiedArrays) {
  glsl_declspecs* q = glsl_new_declspecs();
  declspecs_add_qual(q, kw("const", kRidConst));
  glsl_declarator* d = nullptr;
  std::string err = run([&] { d = glsl_make_array_declarator(nullptr, q, true, false); });
  EXPECT_THAT(err, HasSubstr("ISO C90 does not support 'static' or type qualifiers in parameter array declarators"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->quals, 1);
  EXPECT_TRUE(d->is_static);

  // [*] outside a prototype: an error and no declarator.
  err = run([&] { d = glsl_make_array_declarator(nullptr, nullptr, false, true); });
  EXPECT_THAT(err, HasSubstr("ISO C90 does not support '[*]' array declarators"));
  EXPECT_THAT(err, HasSubstr("error: '[*]' not allowed in other than function prototype scope"));
  EXPECT_EQ(d, nullptr);
  // Inside a parameter scope it marks the scope.
  glsl_open_scope();
  glsl_mark_parameter_scope();
  err = run([&] { d = glsl_make_array_declarator(nullptr, nullptr, false, true); });
  EXPECT_EQ(count(err, "error"), 0) << err;
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->unspecified);
  EXPECT_TRUE(st->decls.currentScope->saw_unspecified_array);
  pop_scope();

  // A pointer's qualifier attributes sit just inside it.
  glsl_declspecs* pq = glsl_new_declspecs();
  declspecs_add_qual(pq, kw("volatile", kRidVolatile));
  tree attrs = make_tree_list(identifier_from_string("aligned"), nullptr);
  glsl_add_declspecs_attributes(pq, attrs);
  glsl_declarator* id = glsl_make_id_declarator(identifier_from_string("p"));
  glsl_declarator* ptr = nullptr;
  EXPECT_EQ(run([&] { ptr = glsl_make_pointer_declarator(pq, id); }), "");
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(ptr->kind, kDeclaratorPointer);
  EXPECT_EQ(ptr->quals, 2);
  ASSERT_NE(ptr->inner, nullptr);
  EXPECT_EQ(ptr->inner->kind, kDeclaratorAttrs);
  EXPECT_EQ(ptr->inner->attributes, attrs);
  EXPECT_EQ(ptr->inner->inner, id);
}

// A function named like a member of an instance-less uniform block bound in
// the same scope.
TEST_F(DeclaratorTest, FunctionNameAgainstBlockMembers) {
  const char* message = "function name redeclared as different kind of symbol";
  auto blockDecl = [&](const char* name, uint8_t storage) {
    tree type = make_tree_node(tree_code::block_type);
    tcommon(type)->storage_qualifier = storage;
    tree field = make_decl_node(tree_code::field_decl, identifier_from_string("m0"), floatType);
    tcommon(field)->storage_qualifier = storage;
    tree_as<tree_type>(type)->values = field;
    tree td = make_decl_node(tree_code::type_decl, identifier_from_string(name), type);
    tcommon(td)->storage_qualifier = storage;
    return td;
  };
  auto var = [&](const char* name, uint8_t storage) {
    tree v = make_decl_node(tree_code::var_decl, identifier_from_string(name), floatType);
    tcommon(v)->storage_qualifier = storage;
    return v;
  };
  auto bindHere = [&](tree decl) { bind(tree_as<tree_decl_minimal>(decl)->name, decl, d->currentScope, false, false); };
  auto check = [&](const char* name) { return run([&] { glsl_check_function_name(identifier_from_string(name)); }); };

  // uniform U { float m; }; then float m();
  bindHere(blockDecl("U", kStorageClassUniform));
  bindHere(var("m", kStorageClassUniform));
  EXPECT_THAT(check("m"), HasSubstr(message));
  // The block's own name.
  EXPECT_THAT(check("U"), HasSubstr(message));
  // A plain uniform that follows no block, and an unbound name.
  bindHere(var("plain", kStorageClassUniform));
  EXPECT_EQ(check("plain"), "");
  EXPECT_EQ(check("unbound"), "");
  // An input block's member.
  bindHere(blockDecl("I", kStorageClassIn));
  bindHere(var("inMember", kStorageClassIn));
  EXPECT_EQ(check("inMember"), "");
  // A block whose first field is uniform, though the declaration is not.
  tree td = blockDecl("V", kStorageClassUniform);
  tcommon(td)->storage_qualifier = 0;
  bindHere(td);
  EXPECT_THAT(check("V"), HasSubstr(message));
  // From an inner scope the file-scope binding is elsewhere.
  glsl_open_scope();
  EXPECT_EQ(check("m"), "");
  pop_scope();
}

}  // namespace
}  // namespace qmtest
