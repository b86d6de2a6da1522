// The initialiser machine: constructor levels of vectors, matrices, scalars,
// arrays and structs with their messages and position notes, designators
// with the pending elements, and digest_init / store_glsl_init_value on
// declarations.
#include <gmock/gmock.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;
using testing::Not;

class InitTest : public TypeckBuildTest {
 protected:
  tree fcst(int64_t v) { return realOf(t->glsl_type_float, v); }
  tree realOf(tree type, int64_t v) {
    real_number r{};
    real_value_from_integer(&r, VOIDmode, uint64_t(v), v < 0 ? -1 : 0, false);
    return make_real_cst(type, &r);
  }
  // Builds a constructor of the type from the values, as the constructor
  // code drives the machine.
  tree construct(tree type, std::initializer_list<tree> values, tree decl = nullptr) {
    start_glsl_init(decl, nullptr, 0);
    start_init_level(type);
    for (tree v : values) process_init_element(v, 0, 0);
    tree r = pop_init_level(0);
    finish_init();
    return r;
  }
  static std::vector<tree> elements(tree ctor) {
    std::vector<tree> out;
    const constructor_elt* e = constructor_elements(ctor);
    for (uint32_t i = 0; i < constructor_element_count(ctor); ++i) out.push_back(e[i].value);
    return out;
  }
  static int64_t indexOf(tree ctor, uint32_t i) { return int_cst_value(constructor_elements(ctor)[i].index); }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(InitTest, VectorConstructorsCountComponents) {
  tree uv = var("uv", vec(2)), n = var("n", vec(3));
  struct Row {
    const char* what;
    std::function<std::vector<tree>()> values;
    int elements;  // -1: the excess error
  };
  const Row rows[] = {
      {"vec4(1,2,3,4)", [&] { return std::vector<tree>{fcst(1), fcst(2), fcst(3), fcst(4)}; }, 4},
      {"vec4(uv,1,1)", [&] { return std::vector<tree>{uv, fcst(1), fcst(1)}; }, 3},
      {"vec4(n,uv)", [&] { return std::vector<tree>{n, uv}; }, 2},
      {"vec4(1,2,3,4,5)", [&] { return std::vector<tree>{fcst(1), fcst(2), fcst(3), fcst(4), fcst(5)}; }, -1},
      {"vec4(n,1,1)", [&] { return std::vector<tree>{n, fcst(1), fcst(1)}; }, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tree got = nullptr;
    const std::string err = reports([&] {
      start_glsl_init(nullptr, nullptr, 0);
      start_init_level(vec(4));
      EXPECT_EQ(st->typeckBuild.vectorCtorDepth, 1);
      for (tree v : r.values()) process_init_element(v, 0, 0);
      got = pop_init_level(0);
      finish_init();
    });
    EXPECT_EQ(st->typeckBuild.vectorCtorDepth, 0);
    EXPECT_EQ(st->typeckBuild.init, nullptr);
    ASSERT_EQ(tree_code_of(got), tree_code::constructor);
    EXPECT_EQ(tcommon(got)->type, vec(4));
    if (r.elements < 0) {
      EXPECT_THAT(err, HasSubstr("error: excess elements in vector initializer"));
      EXPECT_THAT(err, HasSubstr("note: (near initialization for '(anonymous)')"));
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(constructor_element_count(got), uint32_t(r.elements));
  }
  // The vector keeps its place as one element of its own type; an element
  // that is not constant leaves the constructor non-static, and a vector
  // constructor is never marked constant.
  tree c = construct(vec(4), {uv, fcst(1), fcst(1)});
  EXPECT_EQ(elements(c)[0], uv);
  EXPECT_FALSE(tcommon(c)->static_flag);
  c = construct(vec(4), {fcst(1), fcst(2), fcst(3), fcst(4)});
  EXPECT_TRUE(tcommon(c)->static_flag);
  EXPECT_FALSE(tcommon(c)->constant);
  // An int vector in a float one converts to the float vector of its size.
  tree iv = var("iv", ivec(2));
  c = construct(vec(4), {iv, fcst(0), fcst(0)});
  ASSERT_EQ(tree_code_of(c), tree_code::constructor);
  tree first = elements(c)[0];
  EXPECT_EQ(tree_code_of(tcommon(first)->type), tree_code::vector_type);
  EXPECT_EQ(tree_type_components(tcommon(first)->type), 2u);
  EXPECT_EQ(tcommon(tcommon(first)->type)->type, t->glsl_type_float);
}

TEST_F(InitTest, ScalarLevelsTakeAVectorsFirstComponent) {
  tree n = var("n", vec(3));
  tree got = construct(t->glsl_type_float, {n});
  ASSERT_EQ(tree_code_of(got), tree_code::vector_ref);
  EXPECT_EQ(tcommon(got)->type, t->glsl_type_float);
  EXPECT_EQ(tree_operand(got, 0), n);
  EXPECT_TRUE(tree_is_integer_zero(tree_operand(got, 1)));
  EXPECT_TRUE(tree_is_integer_one(tree_operand(got, 2)));
  // An int scalar constructor of a float converts it.
  got = construct(t->glsl_type_int, {fcst(3)});
  ASSERT_EQ(tree_code_of(got), tree_code::integer_cst);
  EXPECT_EQ(int_cst_value(got), 3);

  // Outside vector constructors a second value is excess on arrival;
  // inside one the pop reports it; no value at all is an error.
  std::string err = reports([&] { got = construct(t->glsl_type_float, {fcst(1), fcst(2)}); });
  EXPECT_THAT(err, HasSubstr("warning: excess elements in scalar initializer"));
  EXPECT_EQ(tree_code_of(got), tree_code::real_cst);
  err = reports([&] {
    start_glsl_init(nullptr, nullptr, 0);
    start_init_level(vec(2));
    push_glsl_init_level(0);
    process_init_element(fcst(1), 0, 0);
    process_init_element(fcst(2), 0, 0);
    tree inner = pop_init_level(0);
    EXPECT_EQ(tree_code_of(inner), tree_code::real_cst);
    pop_init_level(0);
    finish_init();
  });
  EXPECT_THAT(err, HasSubstr("warning: braces around scalar initializer"));
  EXPECT_THAT(err, HasSubstr("error: extra elements in scalar initializer"));
  err = reports([&] { got = construct(t->glsl_type_float, {}); });
  EXPECT_THAT(err, HasSubstr("error: empty scalar initializer"));
  EXPECT_TRUE(is_error_mark(got));

  // The scalar swizzle f.xxx goes through vec3(f): one element.
  tree f = var("f", t->glsl_type_float);
  got = construct(vec(3), {f});
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  EXPECT_EQ(constructor_element_count(got), 1u);
  EXPECT_EQ(elements(got)[0], f);
}

TEST_F(InitTest, MatrixLevelsAndMatrixInitialisers) {
  tree m4 = var("m4", mat(kGlslMat4)), m3 = var("m3", mat(kGlslMat3));
  // mat3(m4): the matrix argument stays as it is, as one element.
  tree got = construct(mat(kGlslMat3), {m4});
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  ASSERT_EQ(constructor_element_count(got), 1u);
  EXPECT_EQ(elements(got)[0], m4);
  // Columns and scalars are taken in order without a count check.
  got = construct(mat(kGlslMat2), {var("c0", vec(2)), fcst(1), fcst(2)});
  EXPECT_EQ(constructor_element_count(got), 3u);

  // As a declaration's initialiser another shape is refused, another
  // precision converted.
  tree m = var("m", mat(kGlslMat3));
  std::string err = reports([&] { got = store_glsl_init_value(m, m4); });
  EXPECT_TRUE(is_error_mark(got));
  EXPECT_TRUE(hasMessage(err, "error: incompatible types when initializing type %T using type %T")) << err;
  tree d = var("d", dmat(kGlslMat3));
  err = reports([&] { got = store_glsl_init_value(d, m3); });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(got), tree_code::double_expr);
  EXPECT_EQ(tcommon(got)->type, dmat(kGlslMat3));
  EXPECT_EQ(tree_decl_initial(d), got);
  err = reports([&] { got = digest_init(mat(kGlslMat3), fcst(1), 1, 0); });
  EXPECT_THAT(err, HasSubstr("error: invalid initializer"));
  EXPECT_TRUE(is_error_mark(got));
  // The same shape passes unchanged.
  EXPECT_EQ(digest_init(mat(kGlslMat3), m3, 1, 0), m3);
}

TEST_F(InitTest, ArraysStructsAndThePositionNote) {
  tree a = var("a", arrayOf(t->glsl_type_int, 2));
  tree got = nullptr;
  std::string err = reports([&] {
    got = construct(tcommon(a)->type, {icst(t->glsl_type_int, 1), icst(t->glsl_type_int, 2),
                                       icst(t->glsl_type_int, 3)},
                    a);
  });
  EXPECT_THAT(err, HasSubstr("warning: excess elements in array initializer"));
  EXPECT_THAT(err, HasSubstr("note: (near initialization for 'a')"));
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  EXPECT_EQ(constructor_element_count(got), 2u);
  EXPECT_TRUE(tcommon(got)->constant);
  EXPECT_EQ(indexOf(got, 1), 1);

  tree s = structType("S", {{"x", t->glsl_type_float}, {"v", vec(2)}});
  err = reports([&] { got = construct(s, {fcst(1), var("uv", vec(2)), fcst(3)}); });
  EXPECT_THAT(err, HasSubstr("error: excess elements in struct initializer"));
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  EXPECT_EQ(constructor_element_count(got), 2u);
  EXPECT_FALSE(tcommon(got)->constant);
  // A wrong member type names its place: the struct's member.
  tree sv = var("sv", s);
  err = reports([&] { got = construct(s, {fcst(1), var("m", mat(kGlslMat2))}, sv); });
  EXPECT_TRUE(is_error_mark(got));
  EXPECT_TRUE(hasMessage(err, "error: incompatible types when initializing type %T using type %T")) << err;

  // Aggregate members without braces open implicit levels: an array in a
  // struct, then the struct's next member.
  tree t2 = structType("T", {{"k", arrayOf(t->glsl_type_int, 2)}, {"y", t->glsl_type_float}});
  err = reports([&] {
    got = construct(t2, {icst(t->glsl_type_int, 1), icst(t->glsl_type_int, 2), fcst(7)});
  });
  EXPECT_EQ(err, "");
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  ASSERT_EQ(constructor_element_count(got), 2u);
  tree inner = elements(got)[0];
  ASSERT_EQ(tree_code_of(inner), tree_code::constructor);
  EXPECT_EQ(constructor_element_count(inner), 2u);
  EXPECT_EQ(tree_code_of(elements(got)[1]), tree_code::real_cst);
  // An erroneous member is one message, and the level gives the error node.
  err = reports([&] {
    got = construct(t2, {var("m", mat(kGlslMat2)), icst(t->glsl_type_int, 2), fcst(7)});
  });
  EXPECT_EQ(count(err, "error:"), 1) << err;
  EXPECT_TRUE(is_error_mark(got));
  // Braces past the last slot.
  err = reports([&] {
    start_glsl_init(nullptr, nullptr, 0);
    start_init_level(arrayOf(t->glsl_type_int, 1));
    process_init_element(icst(t->glsl_type_int, 1), 0, 0);
    push_glsl_init_level(0);
    process_init_element(icst(t->glsl_type_int, 2), 0, 0);
    EXPECT_EQ(pop_init_level(0), nullptr);
    got = pop_init_level(0);
    finish_init();
  });
  EXPECT_THAT(err, HasSubstr("error: extra brace group at end of initializer"));
  EXPECT_EQ(constructor_element_count(got), 1u);
}

TEST_F(InitTest, DesignatorsAndPendingElements) {
  tree type = arrayOf(t->glsl_type_int, 4);
  tree got = nullptr;
  // [2] = 5, [0] = 1, 2: out of order, built in index order.
  std::string err = reports([&] {
    start_glsl_init(nullptr, nullptr, 0);
    start_init_level(type);
    set_init_index_designator(icst(t->glsl_type_int, 2), nullptr);
    process_init_element(icst(t->glsl_type_int, 5), 0, 0);
    set_init_index_designator(icst(t->glsl_type_int, 0), nullptr);
    process_init_element(icst(t->glsl_type_int, 1), 0, 0);
    process_init_element(icst(t->glsl_type_int, 2), 0, 0);
    got = pop_init_level(0);
    finish_init();
  });
  EXPECT_EQ(err, "");
  ASSERT_EQ(constructor_element_count(got), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(indexOf(got, i), int64_t(i));
  EXPECT_EQ(int_cst_value(elements(got)[2]), 5);
  // A range fills each index; overwriting a value with side effects warns.
  tree call = build2_stat(tree_code::modify_expr, t->glsl_type_int, var("q", t->glsl_type_int),
                          icst(t->glsl_type_int, 1));
  tcommon(call)->side_effects = 1;
  err = reports([&] {
    start_glsl_init(nullptr, nullptr, 0);
    start_init_level(type);
    set_init_index_designator(icst(t->glsl_type_int, 1), icst(t->glsl_type_int, 3));
    process_init_element(call, 0, 0);
    set_init_index_designator(icst(t->glsl_type_int, 2), nullptr);
    process_init_element(icst(t->glsl_type_int, 9), 0, 0);
    got = pop_init_level(0);
    finish_init();
  });
  EXPECT_THAT(err, HasSubstr("warning: initialized field with side-effects overwritten"));
  ASSERT_EQ(constructor_element_count(got), 3u);
  EXPECT_EQ(int_cst_value(elements(got)[1]), 9);

  // The designator errors.
  tree s = structType("S", {{"x", t->glsl_type_float}, {"y", t->glsl_type_float}});
  struct Row {
    tree type;
    std::function<void()> designate;
    const char* message;
  };
  const Row rows[] = {
      {s, [&] { set_init_index_designator(icst(t->glsl_type_int, 0), nullptr); },
       "error: array index in non-array initializer"},
      {type, [&] { set_init_field_designator(id("x")); }, "error: field name not in record or union initializer"},
      {type, [&] { set_init_index_designator(fcst(1), nullptr); }, "error: array index in initializer not of integer type"},
      {type, [&] { set_init_index_designator(var("i", t->glsl_type_int), nullptr); },
       "error: nonconstant array index in initializer"},
      {type, [&] { set_init_index_designator(icst(t->glsl_type_int, 4), nullptr); },
       "error: array index in initializer exceeds array bounds"},
      {type, [&] { set_init_index_designator(icst(t->glsl_type_int, 2), icst(t->glsl_type_int, 1)); },
       "error: empty index range in initializer"},
      {type, [&] { set_init_index_designator(icst(t->glsl_type_int, 2), icst(t->glsl_type_int, 9)); },
       "error: array index range in initializer exceeds array bounds"},
      {s, [&] { set_init_field_designator(id("z")); }, "error: unknown field 'z' specified in initializer"},
      // A range into an array of unknown size is bounded.
      {arrayOf(t->glsl_type_int, -1),
       [&] { set_init_index_designator(icst(t->glsl_type_int, 0), icst(t->glsl_type_int, 1 << 30)); },
       "error: array index range in initializer exceeds array bounds"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    err = reports([&] {
      start_glsl_init(nullptr, nullptr, 0);
      start_init_level(r.type);
      r.designate();
      pop_init_level(0);
      finish_init();
    });
    EXPECT_THAT(err, HasSubstr(r.message));
    EXPECT_THAT(err, HasSubstr("(near initialization for '(anonymous)')"));
  }
  // .y = 2, .x = 1: fields in declaration order.
  start_glsl_init(nullptr, nullptr, 0);
  start_init_level(s);
  set_init_field_designator(id("y"));
  process_init_element(fcst(2), 0, 0);
  set_init_field_designator(id("x"));
  process_init_element(fcst(1), 0, 0);
  got = pop_init_level(0);
  finish_init();
  ASSERT_EQ(constructor_element_count(got), 2u);
  EXPECT_EQ(constructor_elements(got)[0].index, ty(s)->values);
}

TEST_F(InitTest, DigestAndStoreOnDeclarations) {
  // A constant vector constructor becomes a vector constant.
  tree c = var("c", make_qualified_type(vec(4), kQualConst));
  tcommon(c)->readonly = 1;
  tree ctorValue = construct(vec(4), {fcst(1), fcst(2), fcst(3), fcst(4)});
  tree got = store_glsl_init_value(c, ctorValue);
  ASSERT_EQ(tree_code_of(got), tree_code::vector_cst);
  EXPECT_EQ(tree_decl_initial(c), got);
  // A constructor holding a vector stays a constructor.
  tree mixed = construct(vec(4), {var("uv", vec(2)), fcst(1), fcst(1)});
  EXPECT_EQ(digest_init(vec(4), mixed, 1, 0), mixed);

  // A static scalar wants a constant; inside a function it need not.
  tree x = var("x", t->glsl_type_float);
  tree gv = var("g", t->glsl_type_float);
  tcommon(gv)->static_flag = 1;
  std::string err = reports([&] { got = store_glsl_init_value(gv, x); });
  EXPECT_THAT(err, HasSubstr("error: initializer element is not constant"));
  EXPECT_TRUE(is_error_mark(got));
  tree l = var("l", t->glsl_type_float);
  err = reports([&] { got = store_glsl_init_value(l, x); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(got, x);
  // A static array's initialiser names the declaration in its note.
  tcommon(gv)->type = arrayOf(t->glsl_type_float, 2);
  err = reports([&] { got = construct(tcommon(gv)->type, {x}, gv); });
  EXPECT_THAT(err, HasSubstr("error: initializer element is not constant"));
  EXPECT_THAT(err, HasSubstr("note: (near initialization for 'g[0]')"));

  // An array without a size takes it from its initialiser.
  tree u = var("u", arrayOf(t->glsl_type_int, -1));
  tree value = construct(tcommon(u)->type, {icst(t->glsl_type_int, 1), icst(t->glsl_type_int, 2),
                                            icst(t->glsl_type_int, 3)});
  got = store_glsl_init_value(u, value);
  ASSERT_EQ(tree_code_of(got), tree_code::constructor);
  tree domain = ty(tcommon(u)->type)->values;
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(int_cst_value(ty(domain)->max_value), 2);
  // An array from a plain array variable: a copy made at run time, which a
  // constant initialiser cannot be; and types with no initialiser form.
  tree other = var("o", tcommon(u)->type);
  err = reports([&] { got = digest_init(tcommon(u)->type, other, 1, 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(got, other);
  err = reports([&] { got = digest_init(tcommon(u)->type, other, 1, 1); });
  EXPECT_THAT(err, HasSubstr("error: array initialized from non-constant array expression"));
  err = reports([&] { got = digest_init(g->samplers[0], icst(t->glsl_type_int, 0), 1, 0); });
  EXPECT_THAT(err, HasSubstr("error: invalid initializer"));
  EXPECT_TRUE(is_error_mark(digest_init(t->glsl_type_float, nullptr, 1, 0)));
  EXPECT_TRUE(is_error_mark(digest_init(t->glsl_type_float, error_mark_node(), 1, 0)));
  EXPECT_THAT(reports([&] { digest_init(vec(3), fcst(1), 1, 0); }),
              HasSubstr("incompatible types when initializing type"));
}

TEST_F(InitTest, NestedInitialisersRestoreTheOuterOne) {
  tree a = var("a", arrayOf(t->glsl_type_float, 2));
  start_glsl_init(a, nullptr, 1);
  start_init_level(nullptr);
  process_init_element(fcst(1), 0, 0);
  // A constructor inside the initialiser has its own record.
  tree inner = construct(t->glsl_type_float, {var("n", vec(3))});
  EXPECT_EQ(tree_code_of(inner), tree_code::vector_ref);
  process_init_element(inner, 0, 0);
  tree got = pop_init_level(0);
  finish_init();
  EXPECT_EQ(st->typeckBuild.init, nullptr);
  ASSERT_EQ(constructor_element_count(got), 2u);
  // A level left open by a failed compile is dropped with the record.
  start_glsl_init(nullptr, nullptr, 0);
  start_init_level(vec(3));
  push_glsl_init_level(1);
  finish_init();
  EXPECT_EQ(st->typeckBuild.vectorCtorDepth, 0);
  EXPECT_EQ(st->typeckBuild.init, nullptr);
}

}  // namespace
}  // namespace qmtest
