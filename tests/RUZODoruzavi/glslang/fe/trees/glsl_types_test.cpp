// The front end's basic type nodes as a compile makes them, and the type
// lookups by size, by machine mode and by signedness.
#include "glsl_types_fixture.h"

namespace qmtest {

// Checks the basic type nodes that the fixture builds before each test, and the lookups that find
// one by width, by machine mode or by signedness. Scalar types sit in the table behind t; vector,
// matrix, sampler and image types sit in the slots behind g, whose index arithmetic is tested as
// well. The fixture fills the identifier pool and the tree module before it makes the types, and
// clears them after the test, so no node outlives its test. Most checks compare node addresses,
// because later stages may rely on one node per basic type.
TEST_F(GlslTypesTest, IntegerTypeBySize) {
  struct row {
    uint32_t bits;
    int u;
    // Naming the slot and not its content lets the loop tell a slot that was never filled from a
    // lookup that found nothing.
    tree compiler_glsl_type_table::*expected;  // null: no type
  };
  using T = compiler_glsl_type_table;
  // An exact width of 8, 16, 32, 64 or 128 yields the named or widest type. Other widths round up
  // to the next sized integer: 1 gives int8, 12 gives uint16, 24 gives int32 and 48 gives uint64.
  // Rounding stops at 64 bits, so 65 and 100 find nothing although 128 itself does.
  const row rows[] = {
      {32, 0, &T::glsl_type_int},        {32, 1, &T::glsl_type_uint},
      {8, 0, &T::glsl_type_signed_char}, {8, 1, &T::glsl_type_unsigned_char},
      {16, 0, &T::glsl_type_short},      {16, 1, &T::glsl_type_ushort},
      {64, 0, &T::glsl_type_long_long},  {64, 1, &T::glsl_type_ulong_long},
      {128, 0, &T::glsl_type_widest_int}, {128, 1, &T::glsl_type_widest_uint},
      {1, 0, &T::glsl_type_int8},        {12, 1, &T::glsl_type_uint16},
      {24, 0, &T::glsl_type_int32},      {48, 1, &T::glsl_type_uint64},
      {65, 0, nullptr},                  {100, 0, nullptr},
      {256, 1, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.bits << " bits, unsigned " << r.u);
    tree got = glsl_type_for_size(r.bits, r.u);
    if (!r.expected) {
      EXPECT_EQ(got, nullptr);
      // A null member pointer must not be applied to the table, so the row ends here.
      continue;
    }
    ASSERT_NE(t->*r.expected, nullptr);
    EXPECT_EQ(got, t->*r.expected);
  }
  // The answer to 48 bits is a type of 64, so callers cannot take the requested width as the
  // precision of the result.
  EXPECT_EQ(ty(glsl_type_for_size(48, 1))->precision, 64);
  EXPECT_TRUE(tcommon(glsl_type_for_size(48, 1))->unsigned_flag);
}

TEST_F(GlslTypesTest, TypeByMachineMode) {
  EXPECT_EQ(glsl_type_for_machine_mode(SImode, 0), t->glsl_type_int);
  EXPECT_EQ(glsl_type_for_machine_mode(SImode, 1), t->glsl_type_uint);
  EXPECT_EQ(glsl_type_for_machine_mode(QImode, 0), t->glsl_type_signed_char);
  EXPECT_EQ(glsl_type_for_machine_mode(HImode, 1), t->glsl_type_ushort);
  EXPECT_EQ(glsl_type_for_machine_mode(DImode, 0), t->glsl_type_long_long);
  // The unsigned request has no effect on a floating mode.
  EXPECT_EQ(glsl_type_for_machine_mode(SFmode, 1), t->glsl_type_float);
  // double and long double share DF: double, never long double.
  EXPECT_EQ(glsl_type_for_machine_mode(DFmode, 0), t->glsl_type_double);
  EXPECT_EQ(glsl_type_for_machine_mode(VOIDmode, 0), t->glsl_type_void);

  struct vector_row {
    machine_mode mode;
    int u;
    tree element;
    // For a vector type the precision field holds the number of components, not a width in bits.
    int count;
  };
  const vector_row vectors[] = {
      {V3SFmode, 0, t->glsl_type_float, 3},
      {V2SImode, 1, t->glsl_type_uint, 2},
      {V4SImode, 0, t->glsl_type_int, 4},
      {V2DFmode, 0, t->glsl_type_double, 2},
  };
  for (const vector_row& r : vectors) {
    SCOPED_TRACE(GET_MODE_NAME(r.mode));
    tree v = glsl_type_for_machine_mode(r.mode, r.u);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(tree_code_of(v), tree_code::vector_type);
    EXPECT_EQ(tcommon(v)->type, r.element);
    EXPECT_EQ(ty(v)->precision, r.count);
    EXPECT_EQ(type_mode(v), r.mode);
  }
  // These modes have no front end type, the matrix modes such as V2V2SF included, so callers must
  // expect null even for a valid mode.
  for (machine_mode m : {BLKmode, CCmode, BImode, STmode, V2V2SFmode, V4V3SFmode, V3V3DFmode})
    EXPECT_EQ(glsl_type_for_machine_mode(m, 0), nullptr) << GET_MODE_NAME(m);
  // The two values lie just outside the range, one below the first mode and one past the last.
  // Both must give null and not index a table.
  EXPECT_EQ(glsl_type_for_machine_mode(-1, 0), nullptr);
  EXPECT_EQ(glsl_type_for_machine_mode(NUM_MACHINE_MODES, 0), nullptr);
}

TEST_F(GlslTypesTest, SignedAndUnsignedTwins) {
  EXPECT_EQ(glsl_unsigned_type(t->glsl_type_int), t->glsl_type_uint);
  EXPECT_EQ(glsl_signed_type(t->glsl_type_uint), t->glsl_type_int);
  EXPECT_EQ(glsl_unsigned_type(t->glsl_type_float), t->glsl_type_float);
  // Plain char is a type of its own: its signed twin is signed char and not char itself.
  EXPECT_EQ(glsl_signed_type(t->glsl_type_char), t->glsl_type_signed_char);
  EXPECT_EQ(glsl_unsigned_type(t->glsl_type_char), t->glsl_type_unsigned_char);
  EXPECT_EQ(glsl_signed_type(t->glsl_type_ulong), t->glsl_type_long);
  EXPECT_EQ(glsl_unsigned_type(t->glsl_type_long_long), t->glsl_type_ulong_long);
  EXPECT_EQ(glsl_signed_type(t->glsl_type_widest_uint), t->glsl_type_widest_int);
  // A qualified variant goes by its main variant.
  EXPECT_EQ(glsl_unsigned_type(make_qualified_type(t->glsl_type_int, kQualConst)), t->glsl_type_uint);
  // Vectors and other non-integers are their own twins.
  EXPECT_EQ(glsl_unsigned_type(g->vectors[kGlslVec3]), g->vectors[kGlslVec3]);
  // An integer of no named width gets a new type of its precision.
  tree odd = make_integer_type_of_precision(24, false);
  // Unlike the lookup by size, which turns 24 bits into int32, the twin keeps the exact precision
  // and is a newly made type.
  tree twin = glsl_unsigned_type(odd);
  ASSERT_NE(twin, nullptr);
  EXPECT_NE(twin, odd);
  EXPECT_EQ(ty(twin)->precision, 24);
  EXPECT_TRUE(tcommon(twin)->unsigned_flag);
  // The type is signed already, so it is returned as it is and nothing new is made.
  EXPECT_EQ(glsl_signed_type(odd), odd);
  // Same scalar type up to signedness.
  EXPECT_TRUE(same_scalar_type_ignoring_signedness(t->glsl_type_int, t->glsl_type_uint));
  // Signedness is all that may differ: int and short are both signed, but their widths are not the
  // same.
  EXPECT_FALSE(same_scalar_type_ignoring_signedness(t->glsl_type_int, t->glsl_type_short));
  EXPECT_FALSE(same_scalar_type_ignoring_signedness(t->glsl_type_int, t->glsl_type_float));
}

TEST_F(GlslTypesTest, NonScalarToSignednessTestIsInternalFailure) {
  testing::internal::CaptureStderr();
  tree v = g->vectors[kGlslVec2];
  tree i = t->glsl_type_int;
  // The wrapper returns false when the call was left through the internal failure path and did not
  // run to its end.
  const bool finished = escapable([&] { same_scalar_type_ignoring_signedness(v, i); });
  // Reading the text also ends the capture, so it comes before the checks, whose own output should
  // not be swallowed.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(finished);
  EXPECT_NE(err.find("same_scalar_type_ignoring_signedness"), std::string::npos) << err;
}

TEST_F(GlslTypesTest, BoundNamesAndLibraryTypes) {
  struct row {
    tree type;
    const char* name;
  };
  const row rows[] = {
      {t->glsl_type_int, "int"},
      {t->glsl_type_uint, "unsigned int"},
      {t->glsl_type_char, "char"},
      {t->glsl_type_signed_char, "signed char"},
      {t->glsl_type_ushort, "short unsigned int"},
      {t->glsl_type_long, "long int"},
      {t->glsl_type_ulong_long, "long long unsigned int"},
      {t->glsl_type_float, "float"},
      {t->glsl_type_double, "double"},
      {t->glsl_type_long_double, "long double"},
      {t->glsl_type_void, "void"},
      // The 8-bit mode integer is signed char and keeps that name.
      {t->glsl_type_int8, "signed char"},
  };
  for (const row& r : rows) {
    ASSERT_NE(r.type, nullptr) << r.name;
    // Names are compared as identifier nodes, which works because the pool returns the same node
    // for the same spelling.
    EXPECT_EQ(nameOf(r.type), id(r.name)) << r.name;
  }
  EXPECT_EQ(ty(t->glsl_type_widest_int)->name, nullptr);
  // The 128-bit mode integers stay unnamed: the target has no TI scalars.
  EXPECT_EQ(ty(t->glsl_type_int128)->name, nullptr);
  // A qualified variant keeps the name of the type it was made from.
  EXPECT_EQ(nameOf(make_qualified_type(t->glsl_type_void, kQualConst)), id("void"));

  // The library types are aliases of existing nodes, not types of their own: size is the very node
  // of unsigned int and ptrdiff that of int. Code that looks only at the node cannot tell them
  // apart.
  EXPECT_EQ(t->glsl_type_size, t->glsl_type_uint);
  EXPECT_EQ(t->glsl_type_signed_size, t->glsl_type_int);
  EXPECT_TRUE(tcommon(sizetype_node())->unsigned_flag);
  EXPECT_EQ(t->glsl_type_ptrdiff, t->glsl_type_int);
  EXPECT_EQ(t->glsl_type_unsigned_ptrdiff, t->glsl_type_uint);
  EXPECT_EQ(t->glsl_type_pid, t->glsl_type_int);
  EXPECT_EQ(t->glsl_type_wchar, t->glsl_type_int);
  EXPECT_EQ(t->glsl_type_unsigned_wchar, t->glsl_type_uint);
  EXPECT_EQ(t->glsl_type_char16, t->glsl_type_ushort);
  EXPECT_EQ(t->glsl_type_char32, t->glsl_type_uint);
  EXPECT_EQ(t->glsl_type_wint, t->glsl_type_uint);
  EXPECT_EQ(t->glsl_type_intmax, t->glsl_type_long_long);
  EXPECT_EQ(t->glsl_type_uintmax, t->glsl_type_ulong_long);
  // double has float's precision unless the wide-double flag is set.
  EXPECT_EQ(ty(t->glsl_type_double)->precision, 32);
  EXPECT_EQ(type_mode(t->glsl_type_double), DFmode);
  EXPECT_EQ(ty(t->glsl_type_long_double)->precision, 64);
  EXPECT_EQ(t->glsl_main_identifier, id("main"));
}

TEST_F(GlslTypesTest, ArraysAndFunctionTypes) {
  tree domain = t->glsl_array_domain;
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(tree_as<tree_int_cst>(ty(domain)->min_value)->low, 0u);
  // The upper bound is inclusive, so the domain 0 to 200 describes 201 elements.
  EXPECT_EQ(tree_as<tree_int_cst>(ty(domain)->max_value)->low, 200u);
  // The five arrays differ in their element type and share a single domain node, so a change to
  // that node would reach them all.
  for (auto [array, element] : {std::pair{t->glsl_type_char_array, t->glsl_type_char},
                                {t->glsl_type_int_array, t->glsl_type_int},
                                {t->glsl_type_wchar_array, t->glsl_type_wchar},
                                {t->glsl_type_char16_array, t->glsl_type_char16},
                                {t->glsl_type_char32_array, t->glsl_type_char32}}) {
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(tree_code_of(array), tree_code::array_type);
    EXPECT_EQ(tcommon(array)->type, element);
    EXPECT_EQ(ty(array)->values, domain);
  }
  tree fn = t->glsl_default_function_type;
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(tcommon(fn)->type, t->glsl_type_int);
  // A null list means that the parameters are unspecified. An empty but closed parameter list is a
  // different thing: it holds the single void entry checked below.
  EXPECT_EQ(ty(fn)->values, nullptr);
  tree end = t->glsl_prototype_end_list;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(tree_as<tree_list>(end)->value, t->glsl_type_void);
  EXPECT_EQ(tcommon(end)->chain, nullptr);
}

TEST_F(GlslTypesTest, OpaqueTypesByKind) {
  // The kind stored in a sampler node equals its slot, so the table order is part of the contract
  // and an insertion in the middle would shift the later kinds.
  for (int k = 0; k < kGlslSamplerTypes; ++k) {
    ASSERT_NE(g->samplers[k], nullptr);
    EXPECT_EQ(tree_code_of(g->samplers[k]), tree_code::sampler_type);
    EXPECT_EQ(glsl_sampler_kind(g->samplers[k]), uint32_t(k));
  }
  // sampler2D is 1; isamplerCubeArrayShadow, reserved only, still 39;
  // samplerExternalOES 42.
  EXPECT_EQ(glsl_sampler_kind(g->samplers[1]), 1u);
  EXPECT_EQ(glsl_sampler_kind(g->samplers[39]), 39u);
  EXPECT_EQ(glsl_sampler_kind(g->samplers[42]), 42u);
  EXPECT_EQ(tree_code_of(g->images[29]), tree_code::image_type);
  EXPECT_EQ(glsl_sampler_kind(g->images[29]), 29u);
  EXPECT_EQ(tree_code_of(g->imageBuffers[2]), tree_code::imagebuffer_type);
  EXPECT_EQ(glsl_sampler_kind(g->imageBuffers[2]), 2u);
  // Zero is also the kind of the first sampler slot, so a result of 0 does not show that the type
  // is a sampler; the tree code has to be checked for that.
  EXPECT_EQ(glsl_sampler_kind(t->glsl_type_int), 0u);
  EXPECT_EQ(glsl_sampler_kind(nullptr), 0u);
}

TEST_F(GlslTypesTest, VectorsMatricesAndOutVariants) {
  // The order must follow the slot layout, which holds sizes 2 to 4 for one element type before
  // the next begins.
  const tree elements[5] = {t->glsl_type_float, t->glsl_type_int, t->glsl_type_uint, t->glsl_type_bool,
                            t->glsl_type_double};
  for (int e = 0; e < 5; ++e)
    for (int n = 2; n <= 4; ++n) {
      // Example: int is element 1, so ivec3 is slot 3 * 1 + 3 - 2 = 4.
      tree v = g->vectors[3 * e + n - 2];
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(tree_code_of(v), tree_code::vector_type);
      EXPECT_EQ(tcommon(v)->type, elements[e]);
      EXPECT_EQ(ty(v)->precision, n);
    }
  struct row {
    int slot, columns, rows;
  };
  const row rows[] = {{kGlslMat2, 2, 2},   {kGlslMat3, 3, 3},   {kGlslMat4, 4, 4},
                      {kGlslMat2x3, 2, 3}, {kGlslMat2x4, 2, 4}, {kGlslMat3x2, 3, 2},
                      {kGlslMat3x4, 3, 4}, {kGlslMat4x2, 4, 2}, {kGlslMat4x3, 4, 3}};
  for (int d = 0; d < 2; ++d)
    for (const row& r : rows) {
      SCOPED_TRACE(testing::Message() << (d ? "dmat " : "mat ") << r.columns << "x" << r.rows);
      // The double matrices repeat the order of the float ones, shifted by kGlslDmat.
      tree m = g->matrices[d * kGlslDmat + r.slot];
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(tree_code_of(m), tree_code::matrix_type);
      // A matrix is stored as columns: the precision field counts them, and the element type is
      // the vector of one column. For mat2x3 that is 2 and a vec3, found at kGlslVec2 + 3 - 2.
      EXPECT_EQ(ty(m)->precision, r.columns);
      tree column = tcommon(m)->type;
      EXPECT_EQ(column, g->vectors[(d ? kGlslDvec2 : kGlslVec2) + r.rows - 2]);
    }
  // Listed in the order of the qualified slots, since the loop pairs the two arrays by index.
  const tree plain[kGlslQualifiedTypes] = {t->glsl_type_float,     g->vectors[kGlslVec2],
                                           g->vectors[kGlslVec3],  g->vectors[kGlslVec4],
                                           t->glsl_type_double,    g->vectors[kGlslDvec2],
                                           g->vectors[kGlslDvec3], g->vectors[kGlslDvec4]};
  for (int i = 0; i < kGlslQualifiedTypes; ++i) {
    tree q = g->qualified[i];
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, plain[i]);
    // The out variant is a separate node that leads back to the plain type through its main
    // variant, so a comparison by address must go through that link.
    EXPECT_EQ(ty(q)->main_variant, plain[i]);
    EXPECT_EQ(type_qualifier_set(q), kGlslQualOut);
  }
}

TEST_F(GlslTypesTest, PromotionAndBitfieldHelpers) {
  EXPECT_EQ(glsl_bitfield_integer_type(32, 0), t->glsl_type_int);
  EXPECT_EQ(glsl_bitfield_integer_type(16, 1), t->glsl_type_ushort);
  EXPECT_EQ(glsl_bitfield_integer_type(64, 1), t->glsl_type_ulong_long);
  // No named type has 5 bits, so the result keeps the exact precision and is not rounded up to 8.
  tree odd = glsl_bitfield_integer_type(5, 1);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(ty(odd)->precision, 5);
  EXPECT_TRUE(tcommon(odd)->unsigned_flag);

  EXPECT_TRUE(glsl_is_promoting_integer_type(t->glsl_type_char));
  EXPECT_TRUE(glsl_is_promoting_integer_type(t->glsl_type_ushort));
  EXPECT_TRUE(glsl_is_promoting_integer_type(odd));
  EXPECT_FALSE(glsl_is_promoting_integer_type(t->glsl_type_int));
  EXPECT_FALSE(glsl_is_promoting_integer_type(t->glsl_type_float));

  auto list = [](std::initializer_list<tree> types) {
    tree head = nullptr;
    // The tail points at the link to be filled next, first the head and then the chain of the
    // newest entry, so the list grows in order with no special case for the first one.
    tree* tail = &head;
    for (tree x : types) {
      *tail = make_tree_list(nullptr, x);
      tail = &tcommon(*tail)->chain;
    }
    return head;
  };
  tree v = t->glsl_type_void;
  // The list has to end in void, and each type before it must survive the default promotions
  // unchanged. float fails because it becomes double, short because it becomes int. An error entry
  // does no harm, a null entry fails, and a lone int fails for want of the closing void.
  EXPECT_TRUE(glsl_args_self_promoting(list({t->glsl_type_int, v})));
  EXPECT_TRUE(glsl_args_self_promoting(list({error_mark_node(), t->glsl_type_double, v})));
  EXPECT_FALSE(glsl_args_self_promoting(list({t->glsl_type_float, v})));
  EXPECT_FALSE(glsl_args_self_promoting(list({t->glsl_type_short, v})));
  EXPECT_FALSE(glsl_args_self_promoting(list({nullptr, v})));
  EXPECT_FALSE(glsl_args_self_promoting(list({t->glsl_type_int})));

  tree p = make_pointer_type(make_pointer_type(t->glsl_type_int));
  // Both pointer levels are removed, not just the outer one.
  EXPECT_EQ(strip_pointer_types(p), t->glsl_type_int);
  // The slot after kGlslIvec2 is ivec3. The component types may differ, but the number of
  // components may not.
  EXPECT_TRUE(glsl_vector_types_convertible(g->vectors[kGlslVec3], g->vectors[kGlslIvec2 + 1]));
  EXPECT_FALSE(glsl_vector_types_convertible(g->vectors[kGlslVec3], g->vectors[kGlslVec4]));
}

}  // namespace qmtest
