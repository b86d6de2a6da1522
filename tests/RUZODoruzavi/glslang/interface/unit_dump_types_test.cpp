// The unit dump over declarations built with the compiler's types: the
// symbol and type records that the link's readers accept carry the sizes
// and member offsets of the layout rules.
#include <string>
#include <vector>

#include "../fe/trees/types_fixture.h"
#include "gl/stage_codes.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"

namespace qmtest {
namespace {

// Builds declarations with the type fixture and dumps them as a fragment unit. The finished unit
// hangs on the thread's record, so each test has to give it back.
class UnitDumpTypesTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    s->fe.language.glsl_shader_stage = int32_t{kShaderKindFragment};
  }
  // The dump's tables and the unit go first and the base fixture last. The pointer is cleared so
  // that a later test on this thread cannot find the released unit.
  void TearDown() override {
    release_rtl_dump_tables();
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    TypesTest::TearDown();
  }
  // Sets the static and public flags by hand on a bare declaration node, since no parser runs here
  // to do it.
  tree global(const char* name, tree type) {
    tree d = make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
    tcommon(d)->static_flag = 1;
    tcommon(d)->public_flag = 1;
    return d;
  }
};

TEST_F(UnitDumpTypesTest, RecordsCarryTheLayoutsSizesAndOffsets) {
  tree a = field("a", floatType), bField = field("b", vec(3));
  tree rec = record({a, bField});
  tree mat3 = make_matrix_type_by_count(vec(3), 3);
  // The array's index type has the upper bound 1, so it has two elements, 0 and 1.
  tree decls[] = {
      global("u", vec(4)),
      global("st", rec),
      global("m", make_array_type(mat3, make_index_type(intCst(1)))),
      global("t", make_sampler_type_node(0)),
      global("d", doubleType),
  };
  // Each call answers with the symbol's index, counted from 0. The symbols have to be dumped
  // before the unit, which gathers them into the finished record.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dump_rtl_symbol(decls[i]), i);
  ASSERT_TRUE(dump_rtl_unit(nullptr));
  const rtl_unit_dump* u = s->finishedUnit;
  ASSERT_NE(u, nullptr);
  // The readers take this length along with the unit, and validity is checked against it before
  // any symbol is read.
  const size_t length = rtl_unit_dump_size(u);
  ASSERT_TRUE(rtl_unit_valid(u, length));
  auto sym = [&](uint32_t i) { return rtl_unit_symbol(u, length, i); };
  for (uint32_t i = 0; i < 5; ++i) ASSERT_NE(sym(i), nullptr) << i;

  const rtl_type_record& vec4 = sym(0)->type;
  EXPECT_STREQ(rtl_unit_name(u, length, rtl_type_get(vec4, kTypeName)), "u");
  EXPECT_EQ(rtl_type_get(vec4, kTypeSize), 16u);
  EXPECT_EQ(rtl_type_get(vec4, kTypeBasicType), kBasicFloat);
  // A vec4 reads 3 here, one less than its number of components.
  EXPECT_EQ(rtl_type_get(vec4, kTypeVectorDim), 3u);

  const rtl_type_record& st = sym(1)->type;
  // The float takes bytes 0 to 3 and the vec3 starts at the next multiple of 16, so it ends at 28.
  // The structure is rounded up to 32, while the vec3 member keeps its own 12 bytes.
  EXPECT_EQ(rtl_type_get(st, kTypeSize), 32u);
  EXPECT_EQ(rtl_type_get(st, kTypeBasicType), kBasicStructure);
  const rtl_type_record* ma = rtl_type_first_member(&st);
  ASSERT_NE(ma, nullptr);
  EXPECT_STREQ(rtl_unit_name(u, length, rtl_type_get(*ma, kTypeName)), "a");
  EXPECT_EQ(rtl_type_get(*ma, kTypeMemberOffset), 0u);
  EXPECT_EQ(rtl_type_get(*ma, kTypeSize), 4u);
  const rtl_type_record* mb = rtl_type_next_member(ma);
  ASSERT_NE(mb, nullptr);
  EXPECT_STREQ(rtl_unit_name(u, length, rtl_type_get(*mb, kTypeName)), "b");
  EXPECT_EQ(rtl_type_get(*mb, kTypeMemberOffset), 16u);
  EXPECT_EQ(rtl_type_get(*mb, kTypeSize), 12u);
  // A null pointer ends the walk over the members.
  EXPECT_EQ(rtl_type_next_member(mb), nullptr);

  const rtl_type_record& m = sym(2)->type;
  EXPECT_EQ(rtl_type_get(m, kTypeSize), 96u);  // two mat3 of three 16-byte columns
  EXPECT_EQ(rtl_type_get(m, kTypeArrayCount), 2u);
  // The data type code describes one element, a 3 by 3 float matrix. That it is an array shows
  // only in the separate count.
  EXPECT_EQ(rtl_type_get(m, kTypeDataType), rtl_data_type_code(kBasicFloat, 3, 3));

  const rtl_type_record& t = sym(3)->type;
  // A sampler is given a whole 16-byte slot.
  EXPECT_EQ(rtl_type_get(t, kTypeSize), 16u);
  EXPECT_EQ(rtl_type_get(t, kTypeBasicType), kBasicSamplerFirst);

  // double is a 32-bit real of the DF mode, and keeps its double code.
  EXPECT_EQ(rtl_type_get(sym(4)->type, kTypeBasicType), kBasicDouble);
  EXPECT_EQ(rtl_type_get(sym(4)->type, kTypeSize), 4u);
}

TEST_F(UnitDumpTypesTest, DeclarationAccessorsReadTheNodes) {
  tree d = global("g", vec(2));
  // Type nodes are compared by identity, so this relies on vec(2) giving the same node on each
  // call.
  EXPECT_EQ(tree_decl_type(d), vec(2));
  EXPECT_STREQ(tree_decl_name_text(d), "g");
  EXPECT_TRUE(tree_decl_static(d));
  // Sizes on the nodes are in bits, two floats of 32, whereas the dump's records count bytes.
  EXPECT_EQ(low(tree_decl_size(d)), 64u);
  // The flag is set directly on the node and cleared through the accessor, so both must mean the
  // same bit.
  tree_as<tree_var_decl>(d)->var_flags |= kVarDeferOutput;
  EXPECT_TRUE(tree_decl_deferred_output(d));
  tree_clear_decl_deferred_output(d);
  EXPECT_FALSE(tree_decl_deferred_output(d));
  // The helper has already set this flag. It is cleared first so that the setter has something to
  // change.
  tcommon(d)->public_flag = 0;
  tree_set_decl_public(d);
  EXPECT_TRUE(tree_decl_public(d));
  // A declaration made without a source position gives an empty string, not a null pointer.
  EXPECT_STREQ(tree_decl_source_file(d), "");
  EXPECT_EQ(tree_type_kind_of(vec(2)), kTreeTypeVector);
  EXPECT_EQ(tree_type_kind_of(make_matrix_type_by_count(vec(2), 2)), kTreeTypeMatrix);
  // Images share the sampler kind.
  EXPECT_EQ(tree_type_kind_of(make_image_type_node(0)), kTreeTypeSampler);
  EXPECT_EQ(tree_type_kind_of(boolType), kTreeTypeBoolean);
  // An empty record is enough here, as the kind comes from the node's code and not from its
  // members.
  EXPECT_EQ(tree_type_kind_of(record({}, tree_code::block_type)), kTreeTypeBlock);
  EXPECT_EQ(tree_type_components(vec(2)), 2u);
  EXPECT_EQ(tree_type_columns(make_matrix_type_by_count(vec(2), 3)), 3u);
  // A matrix's element is its column vector, not the scalar: three columns of vec2.
  EXPECT_EQ(tree_type_element(make_matrix_type_by_count(vec(2), 3)), vec(2));
  EXPECT_TRUE(tree_type_unsigned(uintType));
  EXPECT_EQ(tree_type_precision(intType), 32u);
  // Size cannot tell the two apart, because a double is also 32 bits wide here, so it needs a test
  // of its own.
  EXPECT_TRUE(tree_type_is_double(doubleType));
  EXPECT_FALSE(tree_type_is_double(floatType));
  // A record that was never laid out has no size yet and must read as 0.
  EXPECT_EQ(tree_type_size_bytes(make_tree_node(tree_code::record_type)), 0u);
}

}  // namespace
}  // namespace qmtest
