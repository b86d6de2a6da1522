// Memory references that their tree attributes prove disjoint: different
// fields of one structure, distinct declarations in memory, separate byte
// ranges of one declaration; and the declarations' RTL slot.
#include "fe/emit_rtl.h"
#include "fe/rtl_core.h"
#include "fe/rtlanal.h"
#include "../rtl_fixture.h"
#include "types_fixture.h"

namespace qmtest {
namespace {

class MemoryDisjointTest : public TypesTest {
 protected:
  void SetUp() override {
    TypesTest::SetUp();
    reset_reg_class_data();
    rtlCompileSetUp();
    init_emit();
  }
  void TearDown() override {
    rtlCompileReset();
    TypesTest::TearDown();
  }
  tree global(const char* name, tree type) {
    tree d = make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
    tcommon(d)->static_flag = 1;
    store_decl_rtl(d, make_mem(BLKmode, new_rtx_s00(SYMBOL_REF, SImode, name)));
    return d;
  }
  rtx memFor(tree expr, machine_mode m, int64_t offset, int64_t size) {
    rtx mem = make_mem(m, new_rtx_s00(SYMBOL_REF, SImode, "x"));
    set_mem_expression(mem, expr);
    set_mem_offset_rtx(mem, get_const_int(offset));
    set_mem_size_rtx(mem, get_const_int(size));
    return mem;
  }
  tree ref(tree object, tree f) { return build3_stat(tree_code::component_ref, tree_type_of(f), object, f, nullptr); }
};

TEST_F(MemoryDisjointTest, FieldsDeclarationsAndRanges) {
  tree a = field("a", floatType), bField = field("b", vec(3));
  tree s = record({a, bField});
  tree g = global("g", s), h = global("h", s);
  EXPECT_TRUE(mem_attrs_prove_disjoint(memFor(ref(g, a), SFmode, 0, 4), memFor(ref(g, bField), V3SFmode, 0, 12)));
  EXPECT_FALSE(mem_attrs_prove_disjoint(memFor(ref(g, a), SFmode, 0, 4), memFor(ref(g, a), SFmode, 0, 4)));
  // Different declarations: different symbols are different constant objects.
  EXPECT_TRUE(mem_attrs_prove_disjoint(memFor(g, BLKmode, 0, 32), memFor(h, BLKmode, 0, 32)));
  // One declaration: byte ranges.
  EXPECT_TRUE(mem_attrs_prove_disjoint(memFor(g, SFmode, 0, 4), memFor(g, SFmode, 16, 4)));
  EXPECT_FALSE(mem_attrs_prove_disjoint(memFor(g, V4SFmode, 0, 16), memFor(g, SFmode, 8, 4)));
  // Without an expression, or through an indirection, nothing is proven.
  EXPECT_FALSE(mem_attrs_prove_disjoint(make_mem(SFmode, new_rtx_s00(SYMBOL_REF, SImode, "x")), memFor(g, SFmode, 0, 4)));
  tree p = build1_stat(tree_code::indirect_ref, floatType, global("p", make_pointer_type(floatType)));
  EXPECT_FALSE(mem_attrs_prove_disjoint(memFor(p, SFmode, 0, 4), memFor(g, SFmode, 16, 4)));
  // A declaration without RTL proves nothing yet.
  tree bare = make_decl_node(tree_code::var_decl, identifier_from_string("bare"), floatType);
  EXPECT_FALSE(mem_attrs_prove_disjoint(memFor(bare, SFmode, 0, 4), memFor(g, SFmode, 16, 4)));
}

TEST_F(MemoryDisjointTest, ComponentOffsetsAndTheRtlSlot) {
  tree a = field("a", floatType), bField = field("b", vec(3));
  tree inner = record({a, bField});
  tree c = field("c", intType), d = field("d", inner);
  tree outer = record({c, d});
  tree g = global("g", outer);
  rtx sum = add_component_field_offsets(ref(ref(g, d), bField), get_const_int(4));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(INTVAL(sum), 4 + 16 + 16);
  EXPECT_EQ(add_component_field_offsets(ref(g, c), nullptr), nullptr);
  rtx r = gen_reg_rtx(SImode);
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), intType);
  store_decl_rtl(v, r);
  EXPECT_EQ(tree_as<tree_decl_with_rtl>(v)->rtl, r);
  ASSERT_NE(REG_ATTRS(r), nullptr);
  EXPECT_EQ(REG_ATTRS(r)->decl, v);
  store_decl_rtl(v, nullptr);
  EXPECT_EQ(tree_as<tree_decl_with_rtl>(v)->rtl, nullptr);
  EXPECT_TRUE(internalFailure([&] { store_decl_rtl(make_tree_node(tree_code::field_decl), r); }));
}

}  // namespace
}  // namespace qmtest
