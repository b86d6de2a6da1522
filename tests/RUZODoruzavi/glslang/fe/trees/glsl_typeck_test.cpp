// The front end's type services: compatibility, the result type of
// arithmetic with the matrix shapes, composite and qualified types, the
// conversions with the ES rule, the conversion for assignment by context,
// the default conversion and promotions.
#include "typeck_fixture.h"

namespace qmtest {
namespace {

// Exercises the type services of the front end: choosing a common type, judging compatibility,
// merging types and converting values. Most tests walk a local table of rows, run one service per
// row inside a capture that returns the diagnostic text, and then check both the returned node and
// that text. Types are largely compared by node address, so a test passes only if the service
// hands back the shared node and not an equal copy. The ES switch and the permission depth are
// state shared with the conversion code, so a test that varies them sets them afresh for each row.
TEST_F(TypeckTest, CommonTypeShapesAndScalars) {
  // A qualified int is a different node from the plain one. Its row expects the plain node, so the
  // qualifier must be dropped from the common type.
  const tree constInt = make_qualified_type(t->glsl_type_int, kQualConst);
  struct Row {
    tree a, b;
    tree expected;  // null: the dimension error
  };
  // A matrix named CxR has C columns and R rows. mat2x3 times vec2 pairs 2 columns with 2
  // components and yields one component per row, vec3; vec3 times mat2x3 pairs the 3 rows and
  // yields vec2. mat3x2 times mat2x3 pairs 3 with 3 and leaves 2 by 2. mat2x3 with mat3 pairs 2
  // columns with 3 rows and is the error row. Keep the order of a and b: ivec3 with uvec3 gives
  // ivec3, while the swapped pair gives uvec3.
  const Row rows[] = {
      {mat(kGlslMat2x3), vec(2), vec(3)},
      {vec(3), mat(kGlslMat2x3), vec(2)},
      {mat(kGlslMat3x2), mat(kGlslMat2x3), mat(kGlslMat2)},
      {mat(kGlslMat2x3), mat(kGlslMat3x2), mat(kGlslMat3)},
      {mat(kGlslMat2x3), mat(kGlslMat2x3), mat(kGlslMat2x3)},
      {mat(kGlslMat2x3), mat(kGlslMat3), nullptr},
      {mat(kGlslMat3), mat(kGlslMat2x3), mat(kGlslMat2x3)},  // three columns times three rows
      {mat(kGlslMat3), mat(kGlslMat4), mat(kGlslMat3)},
      {mat(kGlslMat2), vec(2), vec(2)},  // square: the vector wins
      {mat(kGlslMat2), t->glsl_type_float, mat(kGlslMat2)},
      {dmat(kGlslMat2x3), dvec(2), dvec(2)},
      {dmat(kGlslMat2x3), dmat(kGlslMat3x2), dmat(kGlslMat2x3)},
      {vec(3), t->glsl_type_float, vec(3)},
      {t->glsl_type_float, vec(3), vec(3)},
      {t->glsl_type_int, t->glsl_type_uint, t->glsl_type_uint},
      {t->glsl_type_uint, t->glsl_type_int, t->glsl_type_uint},
      {t->glsl_type_int, t->glsl_type_float, t->glsl_type_float},
      {t->glsl_type_float, t->glsl_type_int, t->glsl_type_float},
      {t->glsl_type_float, t->glsl_type_double, t->glsl_type_double},
      {t->glsl_type_double, t->glsl_type_float, t->glsl_type_float},
      {ivec(3), uvec(3), ivec(3)},
      {uvec(3), ivec(3), uvec(3)},
      {t->glsl_type_bool, t->glsl_type_int, t->glsl_type_int},
      {constInt, t->glsl_type_int, t->glsl_type_int},
      {error_mark_node(), t->glsl_type_int, t->glsl_type_int},
      {t->glsl_type_long, t->glsl_type_uint64, t->glsl_type_ulong_long},
  };
  for (const Row& r : rows) {
    // The rows have no names, so the trace shows the index. The subtraction needs r to be a
    // reference into the array; with a copy it would be meaningless.
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    tree got = nullptr;
    // The result starts as null, so a row that expects a type also fails if the call never assigns
    // one.
    const std::string err = reports([&] { got = c_common_type(r.a, r.b); });
    // A row with a type demands silence as well: the right node together with a stray message
    // still fails.
    if (r.expected) {
      EXPECT_EQ(got, r.expected);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(is_error_mark(got));
      EXPECT_THAT(err, testing::HasSubstr("error: Matrix operation error for different dimension and size!"));
    }
  }
  // Only arithmetic kinds have a common type.
  EXPECT_TRUE(internalFailure([&] { c_common_type(g->samplers[0], t->glsl_type_int); }));
  // Enumerations count as their integer type; booleans give way.
  EXPECT_EQ(common_arithmetic_type(t->glsl_type_bool, t->glsl_type_bool), t->glsl_type_bool);
  EXPECT_EQ(common_arithmetic_type(t->glsl_type_bool, vec(2)), vec(2));
}

TEST_F(TypeckTest, TypeCompatibility) {
  // Both structs have the same name and the same member, so the verdict 0 for the pair can come
  // only from their being two declarations.
  tree s1 = structType("S", {{"x", t->glsl_type_float}});
  tree s2 = structType("S", {{"x", t->glsl_type_float}});
  struct Row {
    tree a, b;
    // Compared as an exact number, so a nonzero answer other than 1 fails the row.
    int32_t verdict;
  };
  // A length of -1 makes an unsized array, which matches float[3], while lengths 3 and 4 do not
  // match each other. Equal lengths do not help when the element types differ. A const on one side
  // alone makes the verdict 0, and the error node counts as compatible with vec3.
  const Row rows[] = {
      {s1, s1, 1},
      {s1, s2, 0},  // declared separately in one shader
      {arrayOf(t->glsl_type_float, 3), arrayOf(t->glsl_type_float, 4), 0},
      {arrayOf(t->glsl_type_float, -1), arrayOf(t->glsl_type_float, 3), 1},
      {arrayOf(t->glsl_type_float, 3), arrayOf(t->glsl_type_int, 3), 0},
      {vec(3), vec(3), 1},
      {vec(3), ivec(3), 0},
      {mat(kGlslMat2), mat(kGlslMat3), 0},
      {make_qualified_type(t->glsl_type_float, kQualConst), t->glsl_type_float, 0},
      {g->samplers[0], g->samplers[1], 0},
      {make_vector_type_by_count(t->glsl_type_int32, 3), ivec(3), 1},
      {error_mark_node(), vec(3), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    EXPECT_EQ(glsl_type_compare(r.a, r.b), r.verdict);
  }
  // This entry point accepts a const vec3 against a plain one, whereas glsl_type_compare answers 0
  // for const float against float. The two cannot be swapped for each other where qualifiers
  // matter.
  EXPECT_EQ(glsl_types_compatible_p(make_qualified_type(vec(3), kQualConst), vec(3)), 1);
}

// Comparing the next members leads through the pointers back to the same two structs. The
// recursion ends because the pair is already on the list of open pairs and answers from there.
TEST_F(TypeckTest, SameNamedStructsOfTwoUnitsCompareMemberwiseThroughTheirCycle) {
  // struct S { float x; S* next; } in two units: the pair under comparison
  // answers its verdict so far, and the cache is empty afterwards.
  tree units[2] = {make_decl_node(tree_code::translation_unit_decl, id("a"), nullptr),
                   make_decl_node(tree_code::translation_unit_decl, id("b"), nullptr)};
  tree s[2];
  for (int i = 0; i < 2; ++i) {
    s[i] = make_tree_node(tree_code::record_type);
    ty(s[i])->name = id("S");
    // The differing context is what places the two structs in separate units. With a shared one
    // they would fall under the rule that separately declared structs do not match.
    ty(s[i])->context = units[i];
    tree x = make_decl_node(tree_code::field_decl, id("x"), t->glsl_type_float);
    // The pointer is made while the struct still has no members, since it needs just the node.
    // That is how the cycle can be built.
    tree next = make_decl_node(tree_code::field_decl, id("next"), make_pointer_type(s[i]));
    ty(s[i])->values = x;
    tcommon(x)->chain = next;
    // Layout comes last, when both fields are linked, so that it covers the complete member list.
    layout_type(s[i]);
  }
  // Guards the setup: were the two taken as one unit, the memberwise comparison below would not be
  // what is tested.
  EXPECT_FALSE(same_translation_unit_p(s[0], s[1]));
  EXPECT_EQ(glsl_type_compare(s[0], s[1]), 1);
  // A pair left behind would answer for the next comparison of the same two nodes, which is made
  // below after one member has changed.
  EXPECT_EQ(st->typeck.taggedPairs, nullptr);
  // A different member type makes them incompatible.
  tcommon(ty(s[1])->values)->type = t->glsl_type_int;
  // The first members are now float and int. A stale verdict of 1 for this pair would show up
  // here.
  EXPECT_EQ(glsl_type_compare(s[0], s[1]), 0);
  EXPECT_EQ(st->typeck.taggedPairs, nullptr);
}

TEST_F(TypeckTest, CompositeTypes) {
  tree sized = arrayOf(t->glsl_type_float, 3), unsized = arrayOf(t->glsl_type_float, -1);
  // The sized array wins from either side, and the operand itself comes back, not a new node.
  EXPECT_EQ(composite_type(sized, unsized), sized);
  EXPECT_EQ(composite_type(unsized, sized), sized);
  // An error operand drops out and the other type is the result.
  EXPECT_EQ(composite_type(error_mark_node(), vec(2)), vec(2));
  tree withParams = make_function_type(t->glsl_type_int, make_tree_list(nullptr, t->glsl_type_float));
  tree withoutParams = make_function_type(t->glsl_type_int, nullptr);
  // A function type without a parameter list says nothing about its parameters, so the type that
  // has a list is taken.
  EXPECT_EQ(composite_type(withoutParams, withParams), withParams);
  // Two parameter lists: each parameter is the composite of the pair.
  tree f1 = make_function_type(t->glsl_type_void, make_tree_list(nullptr, sized));
  tree f2 = make_function_type(t->glsl_type_void, make_tree_list(nullptr, unsized));
  // The function with the unsized parameter goes first, so float[3] in the result must come from
  // merging the parameters and not from keeping the first operand.
  tree c = composite_type(f2, f1);
  EXPECT_EQ(tree_as<tree_list>(ty(c)->values)->value, sized);
  // Types that cannot be merged are an internal failure and not a message to the user, so callers
  // have to establish compatibility before they ask for a composite.
  EXPECT_TRUE(internalFailure([&] { composite_type(t->glsl_type_int, vec(3)); }));
  // The pointer to the composite of the targets, qualifiers joined.
  tree p = common_pointer_type(make_pointer_type(make_qualified_type(t->glsl_type_int, kQualConst)),
                               make_pointer_type(make_qualified_type(t->glsl_type_int, kQualVolatile)));
  // One target is const int and the other volatile int; the merged target must carry both
  // qualifiers, not those of one side.
  EXPECT_EQ(type_qualifier_set(tcommon(p)->type), kQualConst | kQualVolatile);
}

TEST_F(TypeckTest, QualifiedTypesAndIncompleteTypes) {
  tree a = arrayOf(t->glsl_type_float, 3);
  // Qualifying an array qualifies its elements: the result is still an array type, and const is
  // found on the type it points to through its common part.
  tree q = build_qualified_glsl_type(a, kQualConst);
  ASSERT_EQ(tree_code_of(q), tree_code::array_type);
  EXPECT_EQ(type_qualifier_set(tcommon(q)->type), kQualConst);
  EXPECT_EQ(build_qualified_glsl_type(a, kQualConst), q);  // the variant is reused
  // The type comes from the first argument and the qualifiers from the second: int qualified like
  // volatile float is volatile int. The address comparison relies on make_qualified_type returning
  // the same node for the same request.
  EXPECT_EQ(qualify_like(t->glsl_type_int, make_qualified_type(t->glsl_type_float, kQualVolatile)),
            make_qualified_type(t->glsl_type_int, kQualVolatile));
  tree r = nullptr;
  // An image type does not take restrict. The error is reported and the unqualified type is
  // returned, so the caller still has a usable type and must not read the result as a sign of
  // success.
  std::string err = reports([&] { r = build_qualified_glsl_type(g->images[0], kQualRestrict); });
  EXPECT_THAT(err, testing::HasSubstr("error: invalid use of 'restrict'"));
  EXPECT_EQ(r, g->images[0]);

  // The struct gets a name but neither members nor a layout, which leaves it incomplete.
  tree incomplete = make_tree_node(tree_code::record_type);
  ty(incomplete)->name = id("T");
  struct Row {
    tree value, type;
    const char* message;
  };
  // With a variable given, the message names the variable; without one it describes the type. The
  // last row is an array with known bounds whose element is incomplete, and the message names
  // struct T, so the search goes down to the element type.
  const Row rows[] = {
      {var("x", incomplete), incomplete, "error: 'x' has an incomplete type"},
      {nullptr, incomplete, "error: invalid use of undefined type 'struct T'"},
      {nullptr, t->glsl_type_void, "error: invalid use of void expression"},
      {nullptr, arrayOf(t->glsl_type_float, -1), "error: invalid use of array with unspecified bounds"},
      {nullptr, make_array_type(incomplete, make_index_type(icst(t->glsl_type_int, 1))),
       "error: invalid use of undefined type 'struct T'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_THAT(reports([&] { c_incomplete_type_error(row.value, row.type); }), testing::HasSubstr(row.message));
  }
  // The error type has been reported already and adds no message. A complete type such as int is a
  // mistake of the caller and ends in an internal failure.
  EXPECT_EQ(reports([&] { c_incomplete_type_error(nullptr, error_mark_node()); }), "");
  EXPECT_TRUE(internalFailure([&] { c_incomplete_type_error(nullptr, t->glsl_type_int); }));
}

TEST_F(TypeckTest, ConversionsByKindWithTheEsRule) {
  tree one = icst(t->glsl_type_int, 1);
  tree trueValue = global_tree(kTreeGlobalBooleanTrue);
  tree iv3 = var("iv", ivec(3)), iv4 = var("iv4", ivec(4)), v3 = var("v", vec(3)), f = var("f", t->glsl_type_float);
  tree m3 = var("m3", mat(kGlslMat3)), dm3 = var("dm3", dmat(kGlslMat3)), m4 = var("m4", mat(kGlslMat4));
  // A nop_expr of type void supplies an expression without a value, with no need to build a real
  // call.
  tree callVoid = build1_stat(tree_code::nop_expr, t->glsl_type_void, one);
  struct Row {
    const char* name;
    bool es;
    int32_t permission;
    tree type, value;
    tree_code code;       // of the result; error_mark with the message
    // Needed where the value passes through unchanged. A float given to a vec3 target comes back
    // as the same scalar variable, so its type is float and not the target.
    tree resultType;      // null: the target type
    const char* message;  // empty: none
  };
  // Under ES, int to float is refused at permission depth 0 and accepted at depth 1, while the int
  // constant 1 converts to uint at depth 0. A float for a vec3 passes because the component kind
  // agrees; for an ivec3 it does not, and a mat3 refuses the float too. Matrices change between
  // float and double but not in size: a mat4 given to mat3 comes back as it was.
  const Row rows[] = {
      {"float f = 1 (desktop)", false, 0, t->glsl_type_float, one, tree_code::real_cst, nullptr, ""},
      {"float f = 1 (ES)", true, 0, t->glsl_type_float, one, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
      {"float f = 1 (ES constructor)", true, 1, t->glsl_type_float, one, tree_code::real_cst, nullptr, ""},
      {"uint u = 1 (ES)", true, 0, t->glsl_type_uint, one, tree_code::integer_cst, nullptr, ""},
      {"vec4 = ivec4 (ES)", true, 0, vec(4), iv4, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
      {"vec3 = ivec3", false, 0, vec(3), iv3, tree_code::float_expr, nullptr, ""},
      {"ivec3 = vec3", false, 0, ivec(3), v3, tree_code::fix_trunc_expr, nullptr, ""},
      {"vec4 = vec3", false, 0, vec(4), v3, tree_code::error_mark, nullptr,
       "error: can't convert between vector values of different size"},
      {"vec3 = float stays scalar", false, 0, vec(3), f, tree_code::var_decl, t->glsl_type_float, ""},
      {"vec3 = float (ES)", true, 0, vec(3), f, tree_code::var_decl, t->glsl_type_float, ""},
      {"ivec3 = float (ES)", true, 0, ivec(3), f, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
      {"dmat3 = mat3", false, 0, dmat(kGlslMat3), m3, tree_code::double_expr, nullptr, ""},
      {"mat3 = dmat3", false, 0, mat(kGlslMat3), dm3, tree_code::float_expr, nullptr, ""},
      {"mat3 = mat4 is not reshaped", false, 0, mat(kGlslMat3), m4, tree_code::var_decl, mat(kGlslMat4), ""},
      {"mat3 = float (ES)", true, 0, mat(kGlslMat3), f, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
      {"float = true", false, 0, t->glsl_type_float, trueValue, tree_code::real_cst, nullptr, ""},
      {"int = true", false, 0, t->glsl_type_int, trueValue, tree_code::integer_cst, nullptr, ""},
      {"float = void", false, 0, t->glsl_type_float, callVoid, tree_code::error_mark, nullptr,
       "error: void value not ignored as it ought to be"},
      {"sampler = int", false, 0, g->samplers[0], one, tree_code::error_mark, nullptr,
       "error: conversion to non-scalar type requested"},
      {"float[3] = int", false, 0, arrayOf(t->glsl_type_float, 3), one, tree_code::error_mark, nullptr,
       "error: conversion to non-scalar type requested"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both settings are written for each row. Otherwise the depth of 1 from the ES constructor row
    // would leak into the ES rows after it and let their conversions through.
    es(r.es);
    st->typeck.permissionDepth = r.permission;
    tree got = nullptr;
    const std::string err = reports([&] { got = glsl_convert(r.type, r.value); });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(tree_code_of(got), r.code);
    // An error node carries no converted type, so the type is checked for successful rows alone.
    if (r.code != tree_code::error_mark) {
      EXPECT_EQ(tcommon(got)->type, r.resultType ? r.resultType : r.type);
    }
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  // Keeps the checks below independent of whichever row happens to be last in the table.
  es(false);
  st->typeck.permissionDepth = 0;
  // The constant values: true is 1 as an integer and 1.0 as a float.
  EXPECT_EQ(int_cst_value(glsl_convert(t->glsl_type_int, trueValue)), 1);
  tree oneReal = glsl_convert(t->glsl_type_float, trueValue);
  EXPECT_TRUE(tree_is_real_one(oneReal));
  // A constant constructor of a read-only target's kind is kept as it is.
  tree c = ctor(vec(2), {});
  tree constVec3 = make_qualified_type(vec(3), kQualConst);
  // The match is on the kind alone: c is a vec2 list and the target a const vec3, yet the same
  // node comes back.
  EXPECT_EQ(glsl_convert(constVec3, c), c);
  // Structs convert only to a compatible type; errors stay errors.
  tree s = structType("S", {{"x", t->glsl_type_float}});
  tree sv = var("s", s);
  // The result takes the qualified target type, not the plain struct type of the value.
  EXPECT_EQ(tcommon(glsl_convert(make_qualified_type(s, kQualConst), sv))->type, make_qualified_type(s, kQualConst));
  EXPECT_TRUE(is_error_mark(glsl_convert(t->glsl_type_int, error_mark_node())));
}

TEST_F(TypeckTest, AssignmentByContext) {
  tree v3 = var("v", vec(3)), iv3 = var("iv", ivec(3)), i = var("i", t->glsl_type_int);
  tree m3 = var("m", mat(kGlslMat3)), smp = var("smp", g->samplers[0]);
  // Serves as both function arguments of the call below. Its name and the argument number 2 appear
  // in the message for a failed argument.
  tree fn = make_decl_node(tree_code::function_decl, id("fn"), nullptr);
  tree callVoid = build1_stat(tree_code::nop_expr, t->glsl_type_void, icst(t->glsl_type_int, 0));
  struct Row {
    const char* name;
    bool es;
    tree type, value;
    // Selects the wording of the diagnostic and, for samplers, whether the value is allowed at
    // all.
    int32_t context;
    bool fails;
    const char* message;
  };
  // Assignment is stricter than glsl_convert: a float for vec3 and a mat3 for dmat3 are refused
  // here, although glsl_convert accepts both. A sampler may be passed as an argument but neither
  // assigned nor returned. Constants are checked by range: 300 fits an int and stays silent, but
  // exceeds 255 for uint8 and 127 for int8. Those two rows warn and still succeed, which is why
  // fails is kept apart from message.
  const Row rows[] = {
      {"vec4 = vec3", false, vec(4), v3, kConvAssignment, true,
       "error: incompatible types when assigning to type %T from type %T"},
      {"vec4 v = vec3", false, vec(4), v3, kConvInitialization, true,
       "error: incompatible types when initializing type %T using type %T"},
      {"return vec3 from vec4", false, vec(4), v3, kConvReturn, true,
       "error: incompatible types when returning type %T but %T was expected"},
      {"argument vec3 to vec4", false, vec(4), v3, kConvArgument, true,
       "error: incompatible type for argument 2 of 'fn'"},
      {"vec3 = float", false, vec(3), var("f", t->glsl_type_float), kConvAssignment, true,
       "error: incompatible types when assigning to type %T from type 'float'"},
      {"dmat3 = mat3", false, dmat(kGlslMat3), m3, kConvAssignment, true,
       "error: incompatible types when assigning to type %T from type %T"},
      {"vec3 = ivec3", false, vec(3), iv3, kConvAssignment, false, ""},
      {"float = int", false, t->glsl_type_float, i, kConvAssignment, false, ""},
      {"float = int (ES)", true, t->glsl_type_float, i, kConvAssignment, true,
       "error: ES do not support type conversion"},
      {"float = void", false, t->glsl_type_float, callVoid, kConvInitialization, true,
       "error: void value not ignored as it ought to be"},
      {"sampler assigned", false, g->samplers[0], smp, kConvAssignment, true,
       "error: sampler type could only for texture or function argument.\n"},
      {"sampler returned", false, g->samplers[0], smp, kConvReturn, true,
       "error: sampler type could only for texture or function argument.\n"},
      {"sampler passed", false, g->samplers[0], smp, kConvArgument, false, ""},
      {"int = 300u", false, t->glsl_type_int, icst(t->glsl_type_uint, 300), kConvAssignment, false, ""},
      {"uint8 = 300", false, t->glsl_type_uint8, icst(t->glsl_type_int, 300), kConvAssignment, false,
       "warning: large integer implicitly truncated to unsigned type"},
      {"int8 = 300", false, t->glsl_type_int8, icst(t->glsl_type_int, 300), kConvAssignment, false,
       "warning: overflow in implicit constant conversion"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The permission depth is not set in this loop, so the ES row relies on it being 0; at depth 1
    // a conversion from int to float would be let through.
    es(r.es);
    tree got = nullptr;
    const std::string err = reports([&] { got = convert_for_assignment(r.type, r.value, r.context, fn, fn, 2); });
    EXPECT_EQ(is_error_mark(got), r.fails);
    if (!r.fails) {
      EXPECT_EQ(tcommon(got)->type, r.type);
    }
    // The expected texts may hold %T in place of a type, so they go through hasMessage and not
    // through a plain substring match.
    if (*r.message)
      EXPECT_TRUE(hasMessage(err, r.message)) << err;
    else
      EXPECT_EQ(err, "");
    // A refused argument produces two diagnostics: the error with the argument number, and a note
    // that gives the expected and the actual type.
    if (r.context == kConvArgument && r.fails) {
      EXPECT_TRUE(hasMessage(err, "note: expected %T but argument is of type %T")) << err;
    }
  }
  es(false);
  // ivec3 to vec3 converts per component; the same array type passes as is.
  EXPECT_EQ(tree_code_of(convert_for_assignment(vec(3), iv3, kConvAssignment, nullptr, nullptr, 0)),
            tree_code::float_expr);
  tree arr = var("a", arrayOf(t->glsl_type_float, 3));
  // Arrays get no conversion: with equal length and element type the operand itself is returned,
  // and float[3] for float[4] is an error.
  EXPECT_EQ(convert_for_assignment(arrayOf(t->glsl_type_float, 3), arr, kConvAssignment, nullptr, nullptr, 0), arr);
  std::string err = reports([&] {
    EXPECT_TRUE(is_error_mark(
        convert_for_assignment(arrayOf(t->glsl_type_float, 4), arr, kConvAssignment, nullptr, nullptr, 0)));
  });
  EXPECT_THAT(err, testing::HasSubstr("incompatible types when assigning to type"));
}

// A mismatch between pointers, or between a pointer and an integer, is a warning here and not an
// error, so a value must come back in each row whatever was reported.
TEST_F(TypeckTest, PointerCasesOfTheCAncestryWarnByContext) {
  tree pInt = make_pointer_type(t->glsl_type_int), pFloat = make_pointer_type(t->glsl_type_float);
  tree pConstInt = make_pointer_type(make_qualified_type(t->glsl_type_int, kQualConst));
  tree pStruct = make_pointer_type(structType("S", {{"x", t->glsl_type_float}}));
  struct Row {
    tree type, value;
    int32_t context;
    const char* message;
  };
  // The context supplies the first words of the message: assignment, return or initialization. An
  // int variable given to a pointer warns, while the constant 0 is a null pointer constant and
  // stays silent.
  const Row rows[] = {
      {pInt, var("p", pFloat), kConvAssignment, "warning: assignment from incompatible pointer type"},
      {pInt, var("p", pFloat), kConvReturn, "warning: return from incompatible pointer type"},
      {pInt, var("p", pConstInt), kConvInitialization,
       "warning: initialization discards qualifiers from pointer target type"},
      {pInt, var("i", t->glsl_type_int), kConvAssignment,
       "warning: assignment makes pointer from integer without a cast"},
      {t->glsl_type_int, var("p", pInt), kConvReturn, "warning: return makes integer from pointer without a cast"},
      {pInt, var("p", make_pointer_type(t->glsl_type_uint)), kConvAssignment,
       "warning: pointer targets in assignment differ in signedness"},
      {pInt, var("p", pStruct), kConvAssignment, "warning: assignment from incompatible pointer type"},
      {pInt, icst(t->glsl_type_int, 0), kConvAssignment, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    tree got = nullptr;
    const std::string err = reports([&] { got = convert_for_assignment(r.type, r.value, r.context, nullptr, nullptr, 0); });
    EXPECT_FALSE(is_error_mark(got));
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  EXPECT_TRUE(is_null_pointer_constant(icst(t->glsl_type_int, 0)));
  EXPECT_FALSE(is_null_pointer_constant(icst(t->glsl_type_int, 1)));
}

TEST_F(TypeckTest, DefaultConversionAndPromotions) {
  tree small = var("s", t->glsl_type_int16);
  tree r = default_conversion(small);
  EXPECT_EQ(tcommon(r)->type, t->glsl_type_int);
  // An unsigned 8-bit value promotes to signed int, not uint, since int can hold the whole range 0
  // to 255.
  EXPECT_EQ(tcommon(default_conversion(var("u", t->glsl_type_uint8)))->type, t->glsl_type_int);
  tree b = var("b", t->glsl_type_bool);
  EXPECT_EQ(default_conversion(b), b);  // a boolean never promotes
  tree a = var("a", arrayOf(t->glsl_type_float, 3));
  EXPECT_EQ(default_conversion(a), a);  // arrays do not decay
  // A named constant becomes its value; a read-only local variable with a
  // constant initialiser too, inside a function only.
  tree k = make_decl_node(tree_code::const_decl, id("k"), t->glsl_type_int);
  tree_as<tree_decl_common>(k)->initial = icst(t->glsl_type_int, 7);
  EXPECT_EQ(int_cst_value(default_conversion(k)), 7);
  tree c = var("c", t->glsl_type_int);
  // The read-only flag, the mode and the initialiser are all in place before the first check, so
  // the current function is the one thing that differs between the two checks that follow.
  tcommon(c)->readonly = 1;
  tree_as<tree_decl_common>(c)->mode = SImode;
  tree_as<tree_decl_common>(c)->initial = icst(t->glsl_type_int, 9);
  // No function is being compiled yet, so the variable itself comes back although its value 9 is
  // known.
  EXPECT_EQ(default_conversion(c), c);
  st->trees.currentFunctionDecl = make_decl_node(tree_code::function_decl, id("main"), nullptr);
  EXPECT_EQ(int_cst_value(default_conversion(c)), 9);
  // The function and the initialiser stay as they were, so the storage qualifier alone stops the
  // value from replacing the variable.
  tcommon(c)->storage_qualifier = kGlslStorageUniform;
  EXPECT_EQ(default_conversion(c), c);  // a desktop uniform keeps its name
  std::string err = reports([&] {
    EXPECT_TRUE(is_error_mark(default_conversion(build1_stat(tree_code::nop_expr, t->glsl_type_void, c))));
  });
  EXPECT_THAT(err, testing::HasSubstr("error: void value not ignored as it ought to be"));
  // float widens to double and int16 to int; uint and vec2 come back unchanged.
  EXPECT_EQ(glsl_promoted_type(t->glsl_type_float), t->glsl_type_double);
  EXPECT_EQ(glsl_promoted_type(t->glsl_type_int16), t->glsl_type_int);
  EXPECT_EQ(glsl_promoted_type(t->glsl_type_uint), t->glsl_type_uint);
  EXPECT_EQ(glsl_promoted_type(vec(2)), vec(2));
}

TEST_F(TypeckTest, TruthValuesOfAggregatesAndTheEsRule) {
  struct Row {
    bool es;
    int32_t permission;
    tree value;
    const char* message;
  };
  // Under ES an int needs a permission depth above 0 to serve as a condition, while a boolean
  // constant passes at depth 0. Arrays and structs are refused on desktop too, each with its own
  // message.
  const Row rows[] = {
      {true, 0, icst(t->glsl_type_int, 1), "error: not support implicit convert to boolean"},
      {true, 1, icst(t->glsl_type_int, 1), ""},
      {false, 0, icst(t->glsl_type_int, 1), ""},
      {true, 0, global_tree(kTreeGlobalBooleanTrue), ""},
      {false, 0, var("a", arrayOf(t->glsl_type_float, 2)),
       "error: used array that cannot be converted to pointer where scalar is required"},
      {false, 0, var("s", structType("S", {{"x", t->glsl_type_float}})),
       "error: used struct type value where scalar is required"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    es(r.es);
    st->typeck.permissionDepth = r.permission;
    // The converted node is ignored; this test looks at the diagnostics alone.
    const std::string err = reports([&] { c_objc_common_truthvalue_conversion(0, r.value); });
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
}

}  // namespace
}  // namespace qmtest
