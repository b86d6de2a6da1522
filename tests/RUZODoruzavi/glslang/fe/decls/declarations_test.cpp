// Declarations made from declarators and specifiers in the parser's order:
// the GLSL array rules by stage and language, the types a varying may not
// take, precisions and the other GLSL fields, parameters and their
// directions, the initialiser rules of finish_decl with what reaches the
// statement list and the middle end, the row-major sizes, and closed
// parameter lists.
#include <string>

#include "fe/front_end.h"
#include "fe/gimple.h"
#include "fe/glsl_declarator.h"
#include "fe/glsl_struct.h"
#include "fe/glsl_typeck.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class DeclarationsTest : public DeclsTest {
 public:
  // Specifiers: an optional storage class, const, and a type keyword.
  glsl_declspecs* specs(const char* word, int32_t rid, uint32_t storage = kStorageClassNone, bool isConst = false) {
    glsl_declspecs* s = glsl_new_declspecs();
    if (isConst) declspecs_add_qual(s, kw("const", kRidConst));
    if (storage != kStorageClassNone) glsl_set_storage_class(s, storage);
    declspecs_add_type(s, 0, kw(word, rid));
    return finish_declspecs(s);
  }
  glsl_declspecs* floatSpecs(uint32_t storage = kStorageClassNone, bool isConst = false) {
    return specs("float", kRidFloatKw, storage, isConst);
  }
  glsl_declarator* id(const char* name) { return glsl_make_id_declarator(identifier_from_string(name)); }
  glsl_declarator* array(tree size, glsl_declarator* inner) {
    return glsl_set_declarator_inner(glsl_make_array_declarator(size, nullptr, false, false), inner);
  }
  // A file-scope or local const int with a constant initial value.
  tree constInt(const char* name, int64_t value) {
    tree v = make_decl_node(tree_code::var_decl, identifier_from_string(name), intType);
    tcommon(v)->readonly = 1;
    tree_as<tree_decl_common>(v)->initial = intCst(value);
    return v;
  }
  // The element count of an array type; -1 without a domain.
  static int64_t elements(tree type) {
    tree domain = ty(type)->values;
    if (!domain || !ty(domain)->max_value) return -1;
    return int_cst_value(ty(domain)->max_value) + 1;
  }
  static tree_decl_common* dc(tree d) { return tree_as<tree_decl_common>(d); }
};

// The array rules in their order: geometry inputs sized by the input
// primitive, constant and non-constant sizes, gl_VerticesIn, ES const and
// attribute arrays, and arrays of arrays.
TEST_F(DeclarationsTest, ArrayRules) {
  struct row {
    const char* what;
    int32_t stage;
    bool es;
    int32_t primitive;
    uint32_t storage;
    bool isConst;
    int32_t sizeKind;  // 0 none, 1 the constant 4, 2 a const int of 5, 3 a non-const int, 4 gl_VerticesIn
    bool twoDimensions;
    const char* message;  // null: accepted
    int64_t count;        // elements; -1 no domain, 0 error type
  };
  const row rows[] = {
      {"gs in, triangles", 3, false, 4, kStorageClassIn, false, 0, false, nullptr, 3},
      {"gs in, lines_adjacency", 3, false, 3, kStorageClassIn, false, 0, false, nullptr, 4},
      {"gs in, points", 3, false, 1, kStorageClassIn, false, 0, false, nullptr, 1},
      {"gs in, triangles_adjacency", 3, false, 5, kStorageClassIn, false, 0, false, nullptr, 6},
      {"gs in, no primitive yet", 3, false, 0, kStorageClassIn, false, 0, false, nullptr, -1},
      {"fs in, triangles known", 4, false, 4, kStorageClassIn, false, 0, false, nullptr, -1},
      {"constant size", 4, false, 0, kStorageClassNone, false, 1, false, nullptr, 4},
      {"const int size", 4, false, 0, kStorageClassNone, false, 2, false, nullptr, 5},
      {"non-const size", 4, false, 0, kStorageClassNone, false, 3, false,
       "Can not declare array with none constant size a", 1},
      {"gl_VerticesIn", 3, false, 0, kStorageClassNone, false, 4, false, nullptr, 6},
      {"two dimensions", 4, false, 0, kStorageClassNone, false, 1, true, "GLSL do not support array array.", 0},
      {"two dimensions, gs input", 3, false, 4, kStorageClassIn, false, 1, true, nullptr, 4},
      {"ES const array", 4, true, 0, kStorageClassNone, true, 1, false, "GLSL do not support const array.", 0},
      {"ES const uniform array", 4, true, 0, kStorageClassUniform, true, 1, false, nullptr, 4},
      {"desktop const array", 4, false, 0, kStorageClassNone, true, 1, false, nullptr, 4},
      {"ES attribute array", 0, true, 0, kStorageClassIn, false, 1, false, "GLSL do not support attribute array.", 0},
      {"desktop attribute array", 0, false, 0, kStorageClassIn, false, 1, false, nullptr, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    language(r.stage, r.es, r.es ? 0x2000 : 0x2, false);
    glsl_gs_input_primitive() = r.primitive;
    tree size = nullptr;
    if (r.sizeKind == 1) size = intCst(4);
    if (r.sizeKind == 2) size = constInt("five", 5);
    if (r.sizeKind == 3) size = make_decl_node(tree_code::var_decl, identifier_from_string("n"), intType);
    if (r.sizeKind == 4) {
      size = make_decl_node(tree_code::var_decl, identifier_from_string("gl_VerticesIn"), intType);
      tcommon(size)->readonly = 1;
    }
    glsl_declarator* dl = array(size, id("a"));
    if (r.twoDimensions) dl = array(intCst(2), dl);
    tree decl = nullptr;
    const std::string err = run([&] {
      decl = grokdeclarator(dl, floatSpecs(r.storage, r.isConst), kDeclContextNormal, false, nullptr);
    });
    ASSERT_NE(decl, nullptr);
    if (r.message) {
      EXPECT_THAT(err, HasSubstr(r.message));
      EXPECT_EQ(count(err, "error"), 1) << err;
    } else {
      EXPECT_EQ(count(err, "error"), 0) << err;
    }
    tree type = tcommon(decl)->type;
    if (r.count == 0) {
      EXPECT_TRUE(is_error_mark(type));
      continue;
    }
    ASSERT_EQ(tree_code_of(type), tree_code::array_type);
    EXPECT_EQ(elements(type), r.count);
  }
}

// Sizes that are not integers or are negative become one element.
TEST_F(DeclarationsTest, BadArraySizes) {
  tree decl = nullptr;
  std::string err = run([&] {
    decl = grokdeclarator(array(intCst(-2), id("neg")), floatSpecs(), kDeclContextNormal, false, nullptr);
  });
  EXPECT_THAT(err, HasSubstr("size of array 'neg' is negative"));
  EXPECT_EQ(elements(tcommon(decl)->type), 1);
  // A const float: read-only, but no integer.
  tree half = make_decl_node(tree_code::var_decl, identifier_from_string("half"), floatType);
  tcommon(half)->readonly = 1;
  tree_as<tree_decl_common>(half)->initial = real(floatType, 2);
  err = run([&] { decl = grokdeclarator(array(half, id("f")), floatSpecs(), kDeclContextNormal, false, nullptr); });
  EXPECT_THAT(err, HasSubstr("size of array 'f' has non-integer type"));
  // A real constant is no constant size at all.
  err = run([&] {
    decl = grokdeclarator(array(real(floatType, 2), id("r")), floatSpecs(), kDeclContextNormal, false, nullptr);
  });
  EXPECT_THAT(err, HasSubstr("Can not declare array with none constant size r"));
  EXPECT_EQ(elements(tcommon(decl)->type), 1);
  EXPECT_EQ(elements(tcommon(decl)->type), 1);
  // An array of voids.
  err = run([&] {
    decl = grokdeclarator(array(intCst(2), id("v")), specs("void", kRidVoidKw), kDeclContextNormal, false, nullptr);
  });
  EXPECT_THAT(err, HasSubstr("declaration of 'v' as array of voids"));
}

// The types a varying may not take in ES, and the same declarations in
// desktop GLSL.
TEST_F(DeclarationsTest, VaryingTypes) {
  tree rec = record({field("x", floatType)});
  struct row {
    const char* what;
    int32_t stage;
    bool es;
    uint16_t version;
    uint32_t storage;
    int32_t typeKind;  // 0 struct, 1 bool, 2 int, 3 vec4
    const char* message;
  };
  const row rows[] = {
      {"ES 1.00 vs out struct", 0, true, 0x2000, kStorageClassOut, 0, "record type variable could not declare as varying"},
      {"ES 3.00 vs out struct", 0, true, 0x4000, kStorageClassOut, 0, nullptr},
      {"ES fs in struct", 4, true, 0x2000, kStorageClassIn, 0, "record type variable could not declare as varying"},
      {"ES vs out bool", 0, true, 0x4000, kStorageClassOut, 1, "boolean type could not declare as varying"},
      {"ES vs out int", 0, true, 0x2000, kStorageClassOut, 2, "integer type could not declare as varying"},
      {"ES vs in int", 0, true, 0x4000, kStorageClassIn, 2, nullptr},
      {"ES fs out bool", 4, true, 0x4000, kStorageClassOut, 1, nullptr},
      {"ES vs out vec4", 0, true, 0x2000, kStorageClassOut, 3, nullptr},
      {"desktop vs out struct", 0, false, 0x2, kStorageClassOut, 0, nullptr},
      {"desktop vs out bool", 0, false, 0x2, kStorageClassOut, 1, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    language(r.stage, r.es, r.version, false);
    glsl_declspecs* s = nullptr;
    if (r.typeKind == 0) {
      s = glsl_new_declspecs();
      glsl_set_storage_class(s, r.storage);
      declspecs_add_type(s, kTsTagReference, rec);
      s = finish_declspecs(s);
    } else {
      s = r.typeKind == 1 ? specs("bool", kRidBoolKw, r.storage)
          : r.typeKind == 2 ? specs("int", kRidIntKw, r.storage)
                            : specs("vec4", 98, r.storage);
    }
    tree decl = nullptr;
    const std::string err = run([&] { decl = grokdeclarator(id("v"), s, kDeclContextNormal, false, nullptr); });
    ASSERT_NE(decl, nullptr);
    if (r.message) {
      EXPECT_THAT(err, HasSubstr(r.message));
      EXPECT_TRUE(is_error_mark(tcommon(decl)->type));
    } else {
      EXPECT_EQ(count(err, "error"), 0) << err;
      EXPECT_FALSE(is_error_mark(tcommon(decl)->type));
    }
    EXPECT_EQ(tcommon(decl)->storage_qualifier, r.storage);
  }
}

// Precisions given, by default, and after a default-precision statement;
// storage classes and interpolation on the declaration.
TEST_F(DeclarationsTest, GlslFields) {
  glsl_declspecs* s = glsl_new_declspecs();
  glsl_set_precision(s, 3);
  declspecs_add_type(s, 0, kw("vec4", 98));
  tree decl = grokdeclarator(id("hp"), finish_declspecs(s), kDeclContextNormal, false, nullptr);
  EXPECT_EQ(glsl_decl_field_value(decl, kDeclPrecision), 3u);
  // Without a precision: the default float and int precisions in force.
  st->declspecs.default_float_precision = 2;
  st->declspecs.default_int_precision = 1;
  EXPECT_EQ(glsl_decl_field_value(grokdeclarator(id("v"), specs("vec4", 98), 0, false, nullptr), kDeclPrecision), 2u);
  EXPECT_EQ(glsl_decl_field_value(grokdeclarator(id("m"), specs("mat2", 72), 0, false, nullptr), kDeclPrecision), 2u);
  EXPECT_EQ(glsl_decl_field_value(grokdeclarator(id("i"), specs("ivec2", 99), 0, false, nullptr), kDeclPrecision), 1u);
  EXPECT_EQ(glsl_decl_field_value(grokdeclarator(id("b"), specs("bool", kRidBoolKw), 0, false, nullptr), kDeclPrecision),
            0u);
  // Storage classes: bindable uniforms get their own code.
  glsl_declspecs* u = glsl_new_declspecs();
  glsl_set_storage_class(u, kStorageClassUniform);
  u->bindable = 1;
  declspecs_add_type(u, 0, kw("vec4", 98));
  decl = grokdeclarator(id("bu"), finish_declspecs(u), kDeclContextNormal, false, nullptr);
  EXPECT_EQ(tcommon(decl)->storage_qualifier, kStorageClassBindableUniform);
  glsl_declspecs* f = glsl_new_declspecs();
  glsl_set_interpolation(f, 1);
  glsl_set_storage_class(f, kStorageClassOut);
  declspecs_add_type(f, 0, kw("vec4", 98));
  decl = grokdeclarator(id("flatOut"), finish_declspecs(f), kDeclContextNormal, false, nullptr);
  EXPECT_EQ(tcommon(decl)->storage_qualifier, kStorageClassOut);
  EXPECT_EQ(glsl_decl_field_value(decl, kDeclInterpolation), 1u);
  // A file-scope variable is public and static.
  EXPECT_TRUE(tcommon(decl)->public_flag);
  EXPECT_TRUE(tcommon(decl)->static_flag);
  EXPECT_EQ(tree_as<tree_decl_minimal>(decl)->name, identifier_from_string("flatOut"));
}

// Parameters: no direction is `in`; out and inout reach the type and the
// declaration's direction bits; the argument type is the promoted type.
TEST_F(DeclarationsTest, ParameterDirections) {
  glsl_open_scope();
  glsl_mark_parameter_scope();
  struct row {
    uint32_t direction;
    int32_t typeQual;
    uint32_t out, inout;
  };
  const row rows[] = {{0, kGlslQualIn, 0, 0}, {1, kGlslQualIn, 0, 0}, {2, kGlslQualOut, 1, 0}, {3, kGlslQualInout, 0, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.direction);
    glsl_declspecs* s = glsl_new_declspecs();
    if (r.direction) glsl_set_parameter_direction(s, r.direction);
    declspecs_add_type(s, 0, kw("float", kRidFloatKw));
    s = finish_declspecs(s);
    // A normal-context declaration inside a parameter scope is a parameter.
    tree p = nullptr;
    const std::string err = run([&] { p = grokdeclarator(id("p"), s, kDeclContextNormal, false, nullptr); });
    EXPECT_EQ(err, "");
    ASSERT_EQ(tree_code_of(p), tree_code::parm_decl);
    EXPECT_EQ(s->direction, r.direction ? r.direction : 1u);
    // `in` is the type's qualifier A; out and inout its field B.
    tree pt = tcommon(p)->type;
    EXPECT_EQ(type_qualifier_set(pt) & (kGlslQualOut | kGlslQualInout), r.typeQual & (kGlslQualOut | kGlslQualInout));
    EXPECT_EQ((tcommon(pt)->glsl_qualifiers[0] & kGlslQualifierA) != 0, r.typeQual == kGlslQualIn);
    EXPECT_EQ(glsl_decl_field_value(p, kDeclOut), r.out);
    EXPECT_EQ(glsl_decl_field_value(p, kDeclInout), r.inout);
    // The gimplifier's direction byte is the same field.
    EXPECT_EQ(*parameter_direction_byte(p), r.out | (r.inout << 1));
    EXPECT_NE(dc(p)->initial, nullptr);
  }
  // A storage class on a parameter is refused.
  tree p = nullptr;
  const std::string err =
      run([&] { p = grokdeclarator(id("q"), floatSpecs(kStorageClassUniform), kDeclContextParameter, false, nullptr); });
  EXPECT_THAT(err, HasSubstr("storage class specified for parameter 'q'"));
  EXPECT_EQ(tcommon(p)->storage_qualifier, 0u);
  pop_scope();
}

// The initialiser rules: what is refused leaves the declaration unfinished
// (no statement, nothing for main's start); the rest is stored and handed
// on.
TEST_F(DeclarationsTest, InitialiserRules) {
  auto outFloat = [](DeclarationsTest* t) { return t->floatSpecs(kStorageClassOut); };
  auto constFloat = [](DeclarationsTest* t) { return t->floatSpecs(kStorageClassNone, true); };
  auto sampler = [](DeclarationsTest* t) { return t->specs("sampler2D", 159, kStorageClassUniform); };
  auto uniform = [](DeclarationsTest* t) { return t->floatSpecs(kStorageClassUniform); };
  auto plain = [](DeclarationsTest* t) { return t->floatSpecs(); };
  struct case_t {
    const char* what;
    bool es;
    glsl_declspecs* (*make)(DeclarationsTest*);
    bool withInit;
    const char* message;
  };
  const case_t cases[] = {
      {"out with initializer", false, outFloat, true, "varying type could not be inited!\n"},
      {"const without initializer", false, constFloat, false, "const must be initialized.\n"},
      {"const with initializer", false, constFloat, true, nullptr},
      {"sampler with initializer", false, sampler, true, "sampler type is read only!\n"},
      {"sampler without initializer", false, sampler, false, nullptr},
      {"ES uniform with initializer", true, uniform, true, "uniform type is read only!\n"},
      {"desktop uniform with initializer", false, uniform, true, nullptr},
      {"plain with initializer", false, plain, true, nullptr},
  };
  int row = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    language(4, c.es, c.es ? 0x2000 : 0x2, false);
    d->initialisedGlobals = d->initialisedGlobalsLast = nullptr;
    tree decl = nullptr;
    tree init = real(floatType, 1);
    glsl_declspecs* s = c.make(this);
    // Each row declares a name of its own: a second initialised "x" would
    // be a redefinition.
    const std::string name = "x" + std::to_string(row++);
    const std::string err = run([&] {
      decl = glsl_start_decl(id(name.c_str()), s, c.withInit);
      finish_decl(decl, c.withInit ? init : nullptr, nullptr);
    });
    ASSERT_NE(decl, nullptr);
    // Made from the shader text: the declaration mark.
    EXPECT_TRUE(glsl_decl_from_shader_text(decl));
    if (c.message) {
      EXPECT_THAT(err, HasSubstr(std::string("error: ") + c.message));
      EXPECT_EQ(d->initialisedGlobals, nullptr);
    } else {
      EXPECT_EQ(count(err, "error"), 0) << err;
      if (c.withInit) {
        EXPECT_EQ(dc(decl)->initial, init);
        ASSERT_NE(d->initialisedGlobals, nullptr);
        EXPECT_EQ(tree_as<tree_list>(d->initialisedGlobals)->value, decl);
      } else {
        EXPECT_TRUE(tree_as<tree_var_decl>(decl)->var_flags & kVarDeferOutput);
      }
    }
    // A new name for the next row.
    pop_scope();
    glsl_open_scope();
    d->fileScope = d->currentScope;
  }
}

// Inside a function a finished variable becomes a declaration statement; one
// refused by the initialiser rules does not.
TEST_F(DeclarationsTest, LocalDeclarationStatements) {
  glsl_open_scope();
  d->currentStmtList = alloc_stmt_list();
  tree a = glsl_start_decl(id("a"), floatSpecs(), true);
  run([&] { finish_decl(a, real(floatType, 2), nullptr); });
  // The file-scope rule for inputs aside, a local output with a value is refused.
  tree b = nullptr;
  const std::string err = run([&] {
    b = glsl_start_decl(id("b"), floatSpecs(kStorageClassOut), true);
    finish_decl(b, real(floatType, 3), nullptr);
  });
  EXPECT_THAT(err, HasSubstr("varying type could not be inited!"));
  tree first = glsl_stmt_list_nth(d->currentStmtList, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(tree_code_of(first), tree_code::decl_expr);
  EXPECT_EQ(tree_operand(first, 0), a);
  // A local array without size is completed with one element.
  tree c = glsl_start_decl(array(nullptr, id("c")), floatSpecs(), false);
  EXPECT_EQ(run([&] { finish_decl(c, nullptr, nullptr); }), "");
  EXPECT_EQ(elements(tcommon(c)->type), 1);
  EXPECT_EQ(tree_operand(glsl_stmt_list_nth(d->currentStmtList, 1), 0), c);
  for (tree v : {a, b, c}) tcommon(v)->used = 1;
  d->currentStmtList = nullptr;
  pop_scope();
}

// A global array without size stays unsized until the end of the unit; one
// with a braced initializer takes the initializer's size.
TEST_F(DeclarationsTest, UnsizedArraysAtFileScope) {
  tree a = glsl_start_decl(array(nullptr, id("a")), floatSpecs(), false);
  EXPECT_EQ(run([&] { finish_decl(a, nullptr, nullptr); }), "");
  EXPECT_EQ(elements(tcommon(a)->type), -1);
  tree b = glsl_start_decl(array(nullptr, id("b")), floatSpecs(), true);
  vec_header* elts = vec_gc_obj_reserve_exact(nullptr, 3, sizeof(vec_header), sizeof(constructor_elt));
  for (int i = 0; i < 3; ++i) {
    auto* e = reinterpret_cast<constructor_elt*>(elts + 1) + elts->count++;
    e->index = nullptr;
    e->value = real(floatType, i);
  }
  tree ctor = make_constructor_node(tcommon(b)->type, elts);
  EXPECT_EQ(run([&] { finish_decl(b, ctor, nullptr); }), "");
  EXPECT_EQ(elements(tcommon(b)->type), 3);
  EXPECT_EQ(low(dc(b)->size_unit), unitBytes(tcommon(b)->type));
  // The stored initial value has the completed type.
  ASSERT_NE(dc(b)->initial, nullptr);
  EXPECT_EQ(tcommon(dc(b)->initial)->type, tcommon(b)->type);
}

// The row-major size rule: rows and columns exchanged for non-square
// matrices.
TEST_F(DeclarationsTest, RowMajorSizes) {
  auto rowMajor = [&](const char* word, uint32_t rid) {
    glsl_declspecs* s = glsl_new_declspecs();
    s->row_major = 1;
    declspecs_add_type(s, 0, kw(word, rid));
    return grokdeclarator(id("m"), finish_declspecs(s), kDeclContextNormal, false, nullptr);
  };
  tree m23 = rowMajor("mat2x3", 76);
  tree t = tcommon(m23)->type;
  while (tree_code_of(t) == tree_code::array_type) t = tcommon(t)->type;
  EXPECT_EQ(low(dc(m23)->size_unit), unitBytes(t) * 3);
  EXPECT_EQ(low(dc(m23)->size), sizeBits(t) * 2);
  EXPECT_EQ(glsl_decl_field_value(m23, kDeclRowMajor), 1u);
  // A square matrix keeps its sizes.
  tree m3 = rowMajor("mat3", 73);
  EXPECT_EQ(low(dc(m3)->size_unit), unitBytes(tcommon(m3)->type));
  EXPECT_EQ(low(dc(m3)->size), sizeBits(tcommon(m3)->type));
}

// Closed parameter lists: (void), named parameters in order with the type
// list ended by void, and the parameters unbound so the scope pops.
TEST_F(DeclarationsTest, CollectParameters) {
  glsl_open_scope();
  glsl_mark_parameter_scope();
  glsl_push_parm_decl(glsl_make_parm(specs("void", kRidVoidKw), nullptr, glsl_make_id_declarator(nullptr)));
  glsl_parm_info* info = glsl_collect_parms(false);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->parms, nullptr);
  ASSERT_NE(info->types, nullptr);
  EXPECT_EQ(tree_code_of(tree_as<tree_list>(info->types)->value), tree_code::void_type);
  EXPECT_EQ(tcommon(info->types)->chain, nullptr);
  pop_scope();

  glsl_open_scope();
  glsl_mark_parameter_scope();
  glsl_declspecs* outVec = glsl_new_declspecs();
  glsl_set_parameter_direction(outVec, 2);
  declspecs_add_type(outVec, 0, kw("vec4", 98));
  glsl_push_parm_decl(glsl_make_parm(floatSpecs(), nullptr, id("x")));
  glsl_push_parm_decl(glsl_make_parm(finish_declspecs(outVec), nullptr, id("y")));
  EXPECT_NE(glsl_lookup_symbol(identifier_from_string("x")), nullptr);
  info = glsl_collect_parms(false);
  ASSERT_NE(info->parms, nullptr);
  EXPECT_EQ(tree_as<tree_decl_minimal>(info->parms)->name, identifier_from_string("x"));
  tree second = tcommon(info->parms)->chain;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(tree_as<tree_decl_minimal>(second)->name, identifier_from_string("y"));
  EXPECT_EQ(glsl_decl_field_value(second, kDeclOut), 1u);
  EXPECT_EQ(list_length(info->types), 3);
  tree last = chain_last_node(info->types);
  EXPECT_EQ(tree_code_of(tree_as<tree_list>(last)->value), tree_code::void_type);
  // Unbound: the names are free again and the scope pops cleanly.
  EXPECT_EQ(glsl_lookup_symbol(identifier_from_string("x")), nullptr);
  bool finished = false;
  run([&] { pop_scope(); }, &finished);
  EXPECT_TRUE(finished);
  // A void parameter that is not alone.
  glsl_open_scope();
  glsl_mark_parameter_scope();
  const std::string err = run([&] {
    glsl_push_parm_decl(glsl_make_parm(floatSpecs(), nullptr, id("z")));
    glsl_push_parm_decl(glsl_make_parm(specs("void", kRidVoidKw), nullptr, id("w")));
    glsl_collect_parms(false);
  });
  EXPECT_THAT(err, HasSubstr("'void' must be the only parameter"));
  pop_scope();
  // A repeated name: both parameters leave the name's chain.
  tree outer = make_decl_node(tree_code::var_decl, identifier_from_string("dup"), floatType);
  glsl_bind_decl_in_scope(outer);
  glsl_open_scope();
  glsl_mark_parameter_scope();
  const std::string twice = run([&] {
    glsl_push_parm_decl(glsl_make_parm(floatSpecs(), nullptr, id("dup")));
    glsl_push_parm_decl(glsl_make_parm(floatSpecs(), nullptr, id("dup")));
    info = glsl_collect_parms(false);
  });
  EXPECT_THAT(twice, HasSubstr("redefinition of parameter 'dup'"));
  EXPECT_EQ(list_length(info->parms), 2);
  EXPECT_EQ(glsl_lookup_symbol(identifier_from_string("dup")), outer);
  pop_scope();
}

// Function declarators: the type list of the parameters, and the
// definition context that records the parameter information.
TEST_F(DeclarationsTest, FunctionDeclarators) {
  glsl_open_scope();
  glsl_mark_parameter_scope();
  glsl_push_parm_decl(glsl_make_parm(floatSpecs(), nullptr, id("x")));
  glsl_parm_info* info = glsl_collect_parms(false);
  pop_scope();
  glsl_declarator* f = glsl_make_function_declarator(info, id("f"));
  tree fn = grokdeclarator(f, specs("vec4", 98), kDeclContextFunctionDefinition, false, nullptr);
  ASSERT_EQ(tree_code_of(fn), tree_code::function_decl);
  EXPECT_EQ(tcommon(tcommon(fn)->type)->type, vec(4));
  EXPECT_EQ(ty(tcommon(fn)->type)->values, info->types);
  EXPECT_EQ(d->currentParmInfo, info);
  EXPECT_FALSE(tree_as<tree_decl_common>(fn)->flags2 & kDeclExternal);
  // A definition context without a function declarator gives nothing.
  EXPECT_EQ(grokdeclarator(id("g"), floatSpecs(), kDeclContextFunctionDefinition, false, nullptr), nullptr);
  // A function definition with a storage class.
  const std::string err = run([&] {
    grokdeclarator(glsl_make_function_declarator(info, id("h")), floatSpecs(kStorageClassUniform),
                   kDeclContextFunctionDefinition, false, nullptr);
  });
  EXPECT_THAT(err, HasSubstr("function definition declared 'uniform'"));
  // A type name is the qualified type.
  glsl_parm tn{floatSpecs(kStorageClassNone, true), nullptr, glsl_make_id_declarator(nullptr)};
  tree t = glsl_grok_typename(&tn);
  EXPECT_EQ(type_qualifier_set(t) & kQualConst, kQualConst);
}

// Fields come through the field context; a storage class is refused.
TEST_F(DeclarationsTest, Fields) {
  tree f = nullptr;
  const std::string err = run([&] { f = glsl_grok_field(55, id("m"), floatSpecs(kStorageClassOut), nullptr); });
  EXPECT_THAT(err, HasSubstr("storage class specified for structure field 'm'"));
  ASSERT_EQ(tree_code_of(f), tree_code::field_decl);
  EXPECT_EQ(tree_as<tree_decl_minimal>(f)->locus, 55u);
  EXPECT_EQ(tcommon(f)->type, floatType);
}

// What the unit dump reads of a declaration: the storage class, the
// interpolation (also the two-bit class), the layout location, the layout
// and row-major bits, and the block a variable belongs to with its
// instance flag, as the parser's block steps set them.
TEST_F(DeclarationsTest, DumpFields) {
  language(4, false, 0x8, false);
  // layout(location = 3) flat in vec4 v;
  glsl_declspecs* s = glsl_new_declspecs();
  glsl_set_storage_class(s, kStorageClassIn);
  glsl_set_interpolation(s, 1);
  s->location_given = 1;
  s->location = 3;
  declspecs_add_type(s, 0, kw("vec4", 98));
  tree v = nullptr, m = nullptr, instance = nullptr;
  tree block = nullptr;
  std::string err = run([&] {
    v = glsl_start_decl(id("v"), finish_declspecs(s), false);
    finish_decl(v, nullptr, nullptr);
    // uniform Light { row_major mat2 m; }; and uniform Light { ... } l;
    block = glsl_start_struct(tree_code::block_type, identifier_from_string("Light"), kStorageClassUniform);
    glsl_finish_struct(block, field("m", floatType));
    glsl_declspecs* member = glsl_new_declspecs();
    glsl_set_storage_class(member, kStorageClassUniform);
    member->row_major = 1;
    declspecs_add_type(member, 0, kw("mat2", 72));
    m = glsl_start_decl(id("m"), finish_declspecs(member), false);
    finish_decl(m, nullptr, nullptr);
    glsl_set_decl_field(m, kDeclLayoutBits, 3);
    glsl_set_decl_block(m, block, false);
    glsl_declspecs* l = glsl_new_declspecs();
    glsl_set_storage_class(l, kStorageClassUniform);
    declspecs_add_type(l, kTsTagReference, block);
    instance = glsl_start_decl(id("l"), finish_declspecs(l), false);
    finish_decl(instance, nullptr, nullptr);
    glsl_set_decl_block(instance, block, true);
  });
  EXPECT_EQ(count(err, "error"), 0) << err;
  glsl_decl_dump_fields f{};
  ASSERT_TRUE(glsl_decl_dump_info(v, &f));
  EXPECT_EQ(f.qualifier, kStorageClassIn);
  EXPECT_EQ(f.interpolation, 1);
  EXPECT_EQ(f.storageClass, 1);
  EXPECT_EQ(f.explicitLocation, 1);
  EXPECT_EQ(f.location, 3);
  EXPECT_EQ(f.rowMajor, 0);
  EXPECT_EQ(f.blockName, nullptr);
  ASSERT_TRUE(glsl_decl_dump_info(m, &f));
  EXPECT_EQ(f.qualifier, kStorageClassUniform);
  EXPECT_EQ(f.rowMajor, 1);
  EXPECT_EQ(f.layoutBits, 3);
  EXPECT_EQ(f.explicitLocation, 0);
  ASSERT_NE(f.blockName, nullptr);
  EXPECT_STREQ(f.blockName, "Light");
  EXPECT_EQ(f.instanceName, 0);
  ASSERT_TRUE(glsl_decl_dump_info(instance, &f));
  ASSERT_NE(f.blockName, nullptr);
  EXPECT_STREQ(f.blockName, "Light");
  EXPECT_EQ(f.instanceName, 1);
  EXPECT_EQ(f.rowMajor, 0);
  // No declaration: false, and nothing left of the last answer.
  EXPECT_FALSE(glsl_decl_dump_info(floatType, &f));
  EXPECT_EQ(f.qualifier, 0);
  EXPECT_EQ(f.blockName, nullptr);
  EXPECT_FALSE(glsl_decl_dump_info(nullptr, &f));
  EXPECT_FALSE(glsl_decl_dump_info(v, nullptr));
}

}  // namespace
}  // namespace qmtest
