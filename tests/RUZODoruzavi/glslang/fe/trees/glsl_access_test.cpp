// The postfix accesses: vector subscripts and swizzles with their
// selectors, matrix columns, array elements with constant bounds,
// per-vertex inputs, members through anonymous members, scalar swizzles
// and references to names.
#include "fe/glsl_decl.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

// Fixture for building access nodes and reading them back. The tests compare trees by node
// identity, so the types come from shared tables and helpers rather than being built afresh.
class AccessTest : public TypeckTest {
 protected:
  tree cst(int64_t v) { return icst(t->glsl_type_int, v); }
  // A swizzle of a vector by letters.
  tree swz(tree v, const char* letters) { return build_vector_ref(v, id(letters), 0, 0); }
  // Reads the low word of an integer constant, so the argument must be an integer_cst node. A
  // variable selector has to be compared as a node instead.
  static uint64_t low(tree c) { return tree_as<tree_int_cst>(c)->low; }
};

TEST_F(AccessTest, VectorSubscriptsAndSwizzles) {
  // The widths set the ranges under test: z is component 2, which v3 has and v2 lacks, and q is
  // component 3, which needs v4.
  tree v4 = var("v4", vec(4)), v3 = var("v3", vec(3)), v2 = var("v2", vec(2));
  tree i = var("i", t->glsl_type_int), f = var("f", t->glsl_type_float);
  struct Row {
    const char* name;
    tree v;
    tree x;  // an identifier for a swizzle
    // Passed on as the third argument of build_vector_ref, where it decides how x is read. The
    // same kind of constant node is accepted as the subscript in v[2] and refused as a swizzle in
    // v.(1).
    bool subscript;
    tree type;          // null: rejected
    // Packs four bits per chosen component, the first letter lowest. For xgz the components are 0,
    // 1 and 2, giving 0 + (1 << 4) + (2 << 8) = 0x210; wzyx starts with 3 in the lowest digit and
    // gives 0x0123.
    uint64_t selector;  // for a constant selection
    int64_t count;
    const char* message;
  };
  const Row rows[] = {
      {"v.xgz", v4, id("xgz"), false, vec(3), 0x210, 3, ""},
      {"v.wzyx", v4, id("wzyx"), false, vec(4), 0x0123, 4, ""},
      {"v.s", v4, id("s"), false, t->glsl_type_float, 0, 1, ""},
      {"v[2] is v.z", v3, cst(2), true, t->glsl_type_float, 2, 1, ""},
      {"v2.z", v2, id("z"), false, nullptr, 0, 0, "error: Vector subscript excess the vector range"},
      {"v.q on a vec3", v3, id("q"), false, nullptr, 0, 0, "error: Vector subscript excess the vector range"},
      {"v.k", v4, id("k"), false, nullptr, 0, 0, "error: Vector subscript excess the vector range"},
      {"v.xxxxx", v4, id("xxxxx"), false, nullptr, 0, 0, "error: wrong vector size"},
      {"v.xxxxxxxxx", v4, id("xxxxxxxxx"), false, nullptr, 0, 0, "error: wrong vector size"},
      {"v[3] on a vec3", v3, cst(3), true, nullptr, 0, 0, "error: Vector subscript excess the vector range"},
      {"v[-1]", v3, cst(-1), true, nullptr, 0, 0, "error: Vector subscript excess the vector range"},
      {"v[f]", v3, f, true, nullptr, 0, 0, "error: vector array formed subscript is not an integer"},
      {"v.(1)", v3, cst(1), false, nullptr, 0, 0, "error: Dot vector ref is not an identifier"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tree got = nullptr;
    const std::string err = reports([&] { got = build_vector_ref(r.v, r.x, r.subscript, 0); });
    ASSERT_NE(got, nullptr);
    // A rejected row ends here, because the error mark has no operands for the checks further down
    // to read.
    if (!r.type) {
      EXPECT_TRUE(is_error_mark(got));
      EXPECT_THAT(err, testing::HasSubstr(r.message));
      continue;
    }
    EXPECT_EQ(err, "");
    // Fatal on a mismatch, since the operand reads below are valid just for a vector_ref: operand
    // 0 is the vector, 1 the selector and 2 the component count.
    ASSERT_EQ(tree_code_of(got), tree_code::vector_ref);
    EXPECT_EQ(tcommon(got)->type, r.type);
    EXPECT_EQ(tree_operand(got, 0), r.v);
    EXPECT_EQ(low(tree_operand(got, 1)), r.selector);
    EXPECT_EQ(int64_t(low(tree_operand(got, 2))), r.count);
  }
  // A variable index selects one component.
  tree byVariable = build_vector_ref(v3, i, 1, 0);
  // The index is kept as the selector operand itself, not packed into a constant, while the count
  // is still the constant one.
  EXPECT_EQ(tree_operand(byVariable, 1), i);
  EXPECT_TRUE(tree_is_integer_one(tree_operand(byVariable, 2)));
  // A const vector's components are read-only.
  tree c = var("c", make_qualified_type(vec(3), kQualConst));
  tree cy = swz(c, "y");
  EXPECT_TRUE(tcommon(cy)->readonly);
  // Comparing by pointer relies on make_qualified_type handing back the same node for the same
  // type and qualifiers.
  EXPECT_EQ(tcommon(swz(c, "xy"))->type, make_qualified_type(vec(2), kQualConst));
  // Element kinds give their own vector types.
  EXPECT_EQ(tcommon(swz(var("iv", ivec(4)), "xy"))->type, ivec(2));
  EXPECT_EQ(tcommon(swz(var("uv", uvec(4)), "zyx"))->type, uvec(3));
  EXPECT_EQ(tcommon(swz(var("dv", dvec(3)), "xx"))->type, dvec(2));
  EXPECT_EQ(tcommon(swz(var("bv", g->vectors[kGlslBvec2 + 1]), "xy"))->type, g->vectors[kGlslBvec2]);
}

TEST_F(AccessTest, SwizzlesOfSwizzlesComposeWithoutChangingTheInnerNode) {
  tree v = var("v", vec(4));
  tree zyx = swz(v, "zyx");
  tree inner = tree_operand(zyx, 1);
  // The value is saved before the outer swizzle is built, because a change made in place would
  // leave the node's identity intact and go unnoticed.
  const uint64_t innerSelector = low(inner);
  tree xy = swz(zyx, "xy");
  tree zy = swz(v, "zy");
  ASSERT_EQ(tree_code_of(xy), tree_code::vector_ref);
  // The same node as v.zy, over v itself.
  EXPECT_EQ(tree_operand(xy, 0), v);
  // The letters xy pick the first two digits of the inner selector: z is 2 and y is 1, so the
  // result is 2 + (1 << 4) = 0x12, as for v.zy.
  EXPECT_EQ(low(tree_operand(xy, 1)), low(tree_operand(zy, 1)));
  // The selector alone cannot tell zy from zyx, since the trailing x adds a zero digit and both
  // read 0x12. The type shows that two components were taken.
  EXPECT_EQ(tcommon(xy)->type, vec(2));
  // The inner swizzle and its selector constant are untouched.
  EXPECT_EQ(tree_operand(zyx, 1), inner);
  EXPECT_EQ(low(inner), innerSelector);
  EXPECT_EQ(tcommon(zyx)->type, vec(3));
  // A swizzle's letters index the inner swizzle's components.
  EXPECT_THAT(reports([&] { swz(swz(v, "xy"), "z"); }), testing::HasSubstr("error: Vector subscript excess the vector range"));
  // A subscript of a swizzle selects that component of the swizzle.
  tree wx = swz(v, "wx");
  // The swizzle wx holds components 3 and 0 of v, so subscript 1 maps to component 0 and subscript
  // 0 to component 3. The node again refers to v directly.
  tree second = build_vector_ref(wx, cst(1), 1, 0);
  ASSERT_EQ(tree_code_of(second), tree_code::vector_ref);
  EXPECT_EQ(tree_operand(second, 0), v);
  EXPECT_EQ(low(tree_operand(second, 1)), 0u);
  EXPECT_EQ(tcommon(second)->type, t->glsl_type_float);
  tree first = build_vector_ref(wx, cst(0), 1, 0);
  EXPECT_EQ(low(tree_operand(first, 1)), 3u);
  // The bound is the swizzle's own two components; index 2 is refused although v has four.
  EXPECT_THAT(reports([&] { build_vector_ref(wx, cst(2), 1, 0); }),
              testing::HasSubstr("error: Vector subscript excess the vector range"));
  // The composed swizzle is an lvalue target with its own duplicate check.
  EXPECT_THAT(reports([&] { build_glsl_modify_expr(0, swz(swz(v, "xy"), "yy"), tree_code::nop_expr, var("w", vec(2))); }),
              testing::HasSubstr("error: Vector ref swizzle can't be duplicate when be lvalue"));
  // More than four components cannot be named.
  EXPECT_THAT(reports([&] { parse_swizzle(id("xy"), 8, nullptr); }),
              testing::HasSubstr("error: Vector component can't be accessed using.xyzw with more than 4 components"));
}

TEST_F(AccessTest, MatrixColumnsArraysAndVertices) {
  // A mat2x3 has two columns of three rows. So m23[1] is a vec3, and m23[2] is already out of
  // range while m3[2] would not be.
  tree m3 = var("m3", mat(kGlslMat3)), m23 = var("m23", mat(kGlslMat2x3));
  tree a = var("a", arrayOf(t->glsl_type_float, 5)), i = var("i", t->glsl_type_int);
  tree f = var("f", t->glsl_type_float), b = var("b", t->glsl_type_bool);
  tree column = build_matrix_ref(m3, cst(1));
  ASSERT_EQ(tree_code_of(column), tree_code::matrix_ref);
  EXPECT_EQ(tcommon(column)->type, vec(3));
  EXPECT_EQ(tcommon(build_matrix_ref(m23, cst(1)))->type, vec(3));
  // This is m3[1][2]: the matrix_ref acts as an ordinary vec3 operand, so the row index goes
  // through the vector subscript path and its bounds.
  tree cell = build_vector_ref(column, cst(2), 1, 0);
  EXPECT_EQ(tree_code_of(cell), tree_code::vector_ref);
  EXPECT_EQ(tcommon(cell)->type, t->glsl_type_float);
  tree element = build_array_ref(a, cst(4), 0);
  ASSERT_EQ(tree_code_of(element), tree_code::array_ref);
  EXPECT_EQ(tcommon(element)->type, t->glsl_type_float);
  // Must be checked before the variable index below, which sets the flag on the declaration of a
  // itself. Until then just the constant index 4, the last of five, has been used.
  EXPECT_FALSE(tcommon(a)->addressable);
  build_array_ref(a, i, 0);
  EXPECT_TRUE(tcommon(a)->addressable);  // a variable index keeps the array in memory
  struct Row {
    const char* name;
    // Deferred so that the build runs inside reports and its message is captured. The lambdas hold
    // the operands by reference, so those locals must outlive the table.
    std::function<tree()> build;
    const char* message;
  };
  const Row rows[] = {
      {"m[3] on a mat3", [&] { return build_matrix_ref(m3, cst(3)); }, "error: matrix subscript excess the vector range"},
      {"m23[2]", [&] { return build_matrix_ref(m23, cst(2)); }, "error: matrix subscript excess the vector range"},
      {"m[f]", [&] { return build_matrix_ref(m3, f); }, "error: matrix indexed subscript is not an integer"},
      {"m[b]", [&] { return build_matrix_ref(m3, b); }, "error: matrix indexed subscript is not an integer"},
      {"a[5]", [&] { return build_array_ref(a, cst(5), 0); }, "error: index of array greater than the size of the array"},
      {"a[-1]", [&] { return build_array_ref(a, cst(-1), 0); }, "error: index of array should not be negative"},
      {"a[f]", [&] { return build_array_ref(a, f, 0); }, "error: array subscript is not an integer"},
      {"f[0]", [&] { return build_array_ref(f, cst(0), 0); }, "error: subscripted value is neither array nor pointer"},
      {"vertex of a float", [&] { return build_vertice_ref(f, cst(0), 0); }, "error: subscripted value is not array"},
      {"vertex by a float", [&] { return build_vertice_ref(a, f, 0); }, "error: array subscript is not an integer"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tree got = nullptr;
    const std::string err = reports([&] { got = r.build(); });
    EXPECT_TRUE(is_error_mark(got));
    EXPECT_THAT(err, testing::HasSubstr(r.message));
  }
  // The operands may come in either order.
  EXPECT_EQ(tree_operand(build_array_ref(cst(2), a, 0), 0), a);
  // A per-vertex input has no constant bound check.
  tree gin = var("gin", arrayOf(vec(4), 3));
  // Index 7 lies past the three elements, yet a vertice_ref is built; build_array_ref refuses the
  // comparable a[5].
  tree vertex = build_vertice_ref(gin, cst(7), 0);
  EXPECT_EQ(tree_code_of(vertex), tree_code::vertice_ref);
  EXPECT_EQ(tcommon(vertex)->type, vec(4));
  // Elements of a const array are read-only.
  tree ca = var("ca", arrayOf(make_qualified_type(t->glsl_type_float, kQualConst), 2));
  // The const sits on the element type alone; the test sets no readonly flag on ca, so the
  // reference has to take it from the element.
  EXPECT_TRUE(tcommon(build_array_ref(ca, cst(0), 0))->readonly);
}

TEST_F(AccessTest, MembersAndLookups) {
  tree inner = structType("", {{"deep", t->glsl_type_int}});
  tree s = structType("S", {{"m", t->glsl_type_float}, {"k", make_qualified_type(vec(2), kQualConst)}});
  // An anonymous member whose fields are reached through it.
  tree outer = make_tree_node(tree_code::record_type);
  tree named = make_decl_node(tree_code::field_decl, id("n"), t->glsl_type_float);
  // The null name is what makes this member anonymous, so that a lookup in the outer struct goes
  // on into the fields of inner.
  tree anonymous = make_decl_node(tree_code::field_decl, nullptr, inner);
  tcommon(named)->chain = anonymous;
  ty(outer)->values = named;
  ty(outer)->name = id("O");
  // Laid out after the field chain is complete, so that both members are in place when the layout
  // is computed.
  layout_type(outer);
  tree sv = var("s", s), ov = var("o", outer), f = var("f", t->glsl_type_float);
  // The values list starts at m and its chain leads to k, so the flag lands on k and m stays
  // writable.
  tcommon(tcommon(ty(s)->values)->chain)->readonly = 1;  // as a const member is declared

  tree m = glsl_build_field_ref(sv, id("m"));
  ASSERT_EQ(tree_code_of(m), tree_code::component_ref);
  EXPECT_EQ(tcommon(m)->type, t->glsl_type_float);
  EXPECT_FALSE(tcommon(m)->readonly);
  EXPECT_TRUE(tcommon(glsl_build_field_ref(sv, id("k")))->readonly);
  tree deep = glsl_build_field_ref(ov, id("deep"));
  ASSERT_EQ(tree_code_of(deep), tree_code::component_ref);
  // The access o.deep becomes two nested component_refs: the outer one names deep, and its operand
  // 0 is the reference to the anonymous member of o.
  EXPECT_EQ(tree_operand(deep, 1), ty(inner)->values);
  ASSERT_EQ(tree_code_of(tree_operand(deep, 0)), tree_code::component_ref);
  EXPECT_EQ(tree_operand(tree_operand(deep, 0), 1), anonymous);
  tree path = lookup_member(outer, id("deep"));
  ASSERT_NE(path, nullptr);
  // The path has one entry per level, here the anonymous member and then deep. A name found at no
  // level gives null rather than an empty list.
  EXPECT_EQ(list_length(path), 2);
  EXPECT_EQ(lookup_member(outer, id("none")), nullptr);
  // A const struct's members are read-only and take its qualifiers.
  tree cs = var("cs", make_qualified_type(s, kQualConst));
  // The flag on the declaration is separate from the const in its type, so the test sets both, and
  // below checks both on the member.
  tcommon(cs)->readonly = 1;
  tree cm = glsl_build_field_ref(cs, id("m"));
  EXPECT_TRUE(tcommon(cm)->readonly);
  EXPECT_EQ(tcommon(cm)->type, make_qualified_type(t->glsl_type_float, kQualConst));

  tree got = nullptr;
  EXPECT_TRUE(hasMessage(reports([&] { got = glsl_build_field_ref(sv, id("nomember")); }),
                         "error: %T has no member named 'nomember'"));
  EXPECT_TRUE(is_error_mark(got));
  EXPECT_THAT(reports([&] { got = glsl_build_field_ref(f, id("m")); }),
              testing::HasSubstr("error: request for member 'm' in something not a structure or union"));
  EXPECT_TRUE(is_error_mark(got));
  // An operand that is already an error mark adds no message, so one mistake is not reported again
  // at the member access.
  EXPECT_EQ(reports([&] { got = glsl_build_field_ref(error_mark_node(), id("m")); }), "");
}

TEST_F(AccessTest, ScalarSwizzles) {
  tree f = var("f", t->glsl_type_float), i = var("i", t->glsl_type_int), u = var("u", t->glsl_type_uint);
  tree d = var("d", t->glsl_type_double), b = var("b", t->glsl_type_bool);
  // An expression rather than a variable, to show that a scalar swizzle does not need a declared
  // operand.
  tree sum = build_binary_op(0, tree_code::plus_expr, f, f, 1);
  const char* scalarMessage = "error: scalar type variable only support swizzle like .x, .xx, .xxx, .xxxx";
  struct Row {
    const char* name;
    tree e;
    const char* letters;
    tree type;  // null: rejected; the scalar's own type: the scalar itself
    const char* message;
  };
  const Row rows[] = {
      {"f.x", f, "x", t->glsl_type_float, ""},
      {"f.xx", f, "xx", vec(2), ""},
      {"i.xxx", i, "xxx", ivec(3), ""},
      {"u.xxxx", u, "xxxx", uvec(4), ""},
      {"d.xx", d, "xx", dvec(2), ""},
      {"b.xx", b, "xx", g->vectors[kGlslBvec2], ""},
      {"(f + f).xx", sum, "xx", vec(2), ""},
      {"f.xy", f, "xy", nullptr, scalarMessage},
      {"f.nomember", f, "nomember", nullptr, scalarMessage},
      {"f.xxxxx", f, "xxxxx", nullptr, "error: wrong vector size"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tree got = nullptr;
    const std::string err = reports([&] { got = build_scalar_swizzle(r.e, id(r.letters), 0); });
    ASSERT_NE(got, nullptr);
    if (!r.type) {
      EXPECT_TRUE(is_error_mark(got));
      EXPECT_THAT(err, testing::HasSubstr(r.message));
      // Expected on top of the row's own message: f.xxxxx reports both the wrong size and the
      // general scalar rule.
      EXPECT_THAT(err, testing::HasSubstr(scalarMessage));
      continue;
    }
    EXPECT_EQ(err, "");
    // With a single x no node is built and the scalar itself comes back, so the constructor checks
    // below do not apply.
    if (r.type == tcommon(r.e)->type) {
      EXPECT_EQ(got, r.e);
      continue;
    }
    ASSERT_EQ(tree_code_of(got), tree_code::constructor);
    EXPECT_EQ(tcommon(got)->type, r.type);
    // The scalar is stored once whatever the width: u.xxxx is a uvec4 constructor with one
    // element, not four. An operand such as f + f therefore appears once in the tree.
    ASSERT_EQ(constructor_element_count(got), 1u);
    EXPECT_EQ(constructor_elements(got)[0].value, r.e);
  }
  EXPECT_THAT(reports([&] { build_scalar_swizzle(f, icst(t->glsl_type_int, 1), 0); }),
              testing::HasSubstr("error: expected identifier"));
}

TEST_F(AccessTest, IdentifierReferences) {
  compiler_glsl_decl_band* dband = &st->decls;
  glsl_open_scope();
  // Recorded while the outer scope is still the current one; opening the file scope on the next
  // line makes another scope current.
  dband->externalScope = dband->currentScope;
  glsl_open_file_scope();
  tree x = var("x", t->glsl_type_float);
  glsl_bind_decl_in_scope(x);
  EXPECT_EQ(build_identifier_ref(id("x"), 0, 0), x);
  EXPECT_TRUE(tcommon(x)->used);
  // The second argument says that a call follows. It makes no difference for a declared name,
  // which still resolves to its declaration.
  EXPECT_EQ(build_identifier_ref(id("x"), 1, 0), x);
  // An undeclared name followed by a call: the placeholder function named
  // by the called identifier.
  tree first = build_identifier_ref(id("texture"), 1, 0);
  ASSERT_EQ(tree_code_of(first), tree_code::function_decl);
  EXPECT_EQ(tree_as<tree_decl_minimal>(first)->name, id("texture"));
  // The placeholder is one shared node that is renamed on reuse, so the name texture had to be
  // checked before this call. Afterwards first is also called noise1.
  tree second = build_identifier_ref(id("noise1"), 1, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(tree_as<tree_decl_minimal>(second)->name, id("noise1"));
  // An undeclared name otherwise is reported.
  tree got = nullptr;
  EXPECT_THAT(reports([&] { got = build_identifier_ref(id("nothing"), 0, 0); }),
              testing::HasSubstr("'nothing' undeclared here (not in a function)"));
  EXPECT_TRUE(is_error_mark(got));
  // Releases the scope storage here because the test opened the scopes itself and the fixture
  // class adds no teardown of its own.
  glsl_decl_free_obstack();
  glsl_decl_release_lists();
}

}  // namespace
}  // namespace qmtest
