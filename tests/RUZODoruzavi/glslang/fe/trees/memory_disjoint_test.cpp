// Memory references that their tree attributes prove disjoint: different
// fields of one structure, distinct declarations in memory, separate byte
// ranges of one declaration; and the declarations' RTL slot.
#include <cstddef>
#include <libiberty/hashtab.h>

#include <string>
#include <vector>

#include "fe/crx.h"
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

namespace qmtest {
namespace {

class MemoryAttributesTest : public MemoryDisjointTest {};

TEST_F(MemoryAttributesTest, FromDeclarationsFieldsArraysAndTypes) {
  tree a = field("a", floatType), bField = field("b", vec(3));
  tree s = record({a, bField});
  tree g = global("g", s);
  rtx whole = make_mem(BLKmode, new_rtx_s00(SYMBOL_REF, SImode, "g"));
  set_mem_attrs_for_ref(whole, g, 1);
  ASSERT_NE(MEM_ATTRS(whole), nullptr);
  EXPECT_EQ(MEM_ATTRS(whole)->expr, g);
  EXPECT_EQ(INTVAL(MEM_ATTRS(whole)->size), 32);
  EXPECT_EQ(MEM_ATTRS(whole)->align, 128u);
  EXPECT_TRUE(RTX_FLAG(whole, MEM_IN_STRUCT_P));
  EXPECT_TRUE(RTX_FLAG(whole, MEM_NOTRAP_P));
  EXPECT_FALSE(RTX_FLAG(whole, MEM_SCALAR_P));

  rtx part = make_mem(V3SFmode, new_rtx_s00(SYMBOL_REF, SImode, "g"));
  tree ref = build3_stat(tree_code::component_ref, vec(3), g, bField, nullptr);
  set_mem_attrs_for_ref(part, ref, 0);
  EXPECT_EQ(MEM_ATTRS(part)->expr, ref);
  EXPECT_EQ(INTVAL(MEM_ATTRS(part)->offset), 0);
  EXPECT_TRUE(RTX_FLAG(part, MEM_IN_STRUCT_P));  // a component of a structure

  // Elements of an array sit in 16-byte slots: element 2 of float[3] is at byte 32.
  tree arr = global("arr", make_array_type(floatType, make_index_type(intCst(2))));
  tree element = build4_stat(tree_code::array_ref, floatType, arr, intCst(2), nullptr, nullptr);
  rtx e = make_mem(SFmode, new_rtx_s00(SYMBOL_REF, SImode, "arr"));
  set_mem_attrs_for_ref(e, element, 0);
  EXPECT_EQ(MEM_ATTRS(e)->expr, arr);
  EXPECT_EQ(INTVAL(MEM_ATTRS(e)->offset), 32);
  EXPECT_EQ(MEM_ATTRS(e)->align, 128u);

  rtx scalar = make_mem(SFmode, new_rtx_s00(SYMBOL_REF, SImode, "x"));
  set_mem_attrs_for_ref(scalar, floatType, 1);
  EXPECT_TRUE(RTX_FLAG(scalar, MEM_SCALAR_P));
  EXPECT_EQ(MEM_ATTRS(scalar)->align, 32u);
  EXPECT_EQ(MEM_ATTRS(scalar)->expr, nullptr);

  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("own"), floatType);
  rtx own = make_mem(SFmode, new_rtx_s00(SYMBOL_REF, SImode, "own"));
  store_decl_rtl(v, own);
  EXPECT_TRUE(internalFailure([&] { set_mem_attrs_for_ref(own, v, 1); }));
  // Laying a declaration out again gives its memory the declaration's mode
  // and attributes.
  tree w = make_decl_node(tree_code::var_decl, identifier_from_string("w"), vec(4));
  rtx wm = make_mem(BLKmode, new_rtx_s00(SYMBOL_REF, SImode, "w"));
  tree_as<tree_decl_with_rtl>(w)->rtl = wm;
  layout_decl(w, 0);
  EXPECT_EQ(GET_MODE(wm), V4SFmode);
  ASSERT_NE(MEM_ATTRS(wm), nullptr);
  EXPECT_EQ(MEM_ATTRS(wm)->expr, w);
}

// The shared attribute records of many variables spread over the table
// (a constant hash made every look-up probe past every record before it),
// and structurally equal expressions still find one record.
TEST_F(MemoryDisjointTest, AttributeRecordsSpreadAndShare) {
  rtx size = get_const_int(4);
  std::vector<mem_attributes*> records;
  for (int i = 0; i < 300; ++i) {
    tree g = global(("spread" + std::to_string(i)).c_str(), floatType);
    records.push_back(get_mem_attributes(0, g, get_const_int(i % 3 * 4), size, 32, SFmode));
    ASSERT_NE(records.back(), nullptr);
  }
  htab* table = rtl_band()->memAttrsTable;
  ASSERT_NE(table, nullptr);
  EXPECT_GE(htab_elements(table), 300u);
  // About one probe a look-up beyond the first (150 with one start for all).
  EXPECT_LT(htab_collisions(table), 4.0);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_NE(records[i], records[i - 1]);

  tree a = field("a", floatType), b = field("b", floatType);
  tree s = record({a, b});
  tree g = global("shared", s);
  tree first = ref(g, a);
  mem_attributes* one = get_mem_attributes(0, first, nullptr, size, 32, SFmode);
  EXPECT_EQ(get_mem_attributes(0, ref(g, a), nullptr, size, 32, SFmode), one)
      << "an equal expression built again";
  EXPECT_EQ(get_mem_attributes(0, build1_stat(tree_code::nop_expr, floatType, ref(g, a)), nullptr,
                               size, 32, SFmode),
            one)
      << "behind a conversion that keeps the mode";
  EXPECT_NE(get_mem_attributes(0, ref(g, b), nullptr, size, 32, SFmode), one);
  EXPECT_NE(get_mem_attributes(1, ref(g, a), nullptr, size, 32, SFmode), one);
}

}  // namespace
}  // namespace qmtest

namespace qmtest {
namespace {

class ObjectAlignmentTest : public MemoryDisjointTest {};

// The alignment known for an object by what it is: a declaration's own, a
// constant's given one (a string at least 32), an indirection's type's, and
// anything else the given one; never above the maximum.
TEST_F(ObjectAlignmentTest, ByKindOfObject) {
  tree g = global("g", vec(4));
  tree_as<tree_decl_common>(g)->align = 128;
  tree p = global("p", make_pointer_type(floatType));
  tree through = build1_stat(tree_code::indirect_ref, floatType, p);
  tree asInt = build1_stat(tree_code::view_convert_expr, intType, g);
  tree sum = build2_stat(tree_code::plus_expr, intType, intCst(1), intCst(2));
  struct Case {
    const char* what;
    tree t;
    uint32_t a, m, expected;
  } cases[] = {
      {"declaration", g, 8, 128, 128},
      {"declaration capped by the maximum", g, 8, 64, 64},
      {"integer constant", intCst(3), 16, 128, 16},
      {"string raised to 32", make_string_cst(3, "ab"), 8, 128, 32},
      {"string capped by the maximum", make_string_cst(3, "ab"), 8, 16, 16},
      {"indirect reference", through, 8, 128, 32},
      // A view conversion is a component reference: its base declaration's.
      {"view conversion", asInt, 8, 128, 128},
      {"other expression", sum, 64, 128, 64},
      {"no tree", nullptr, 64, 32, 32},
  };
  for (const Case& k : cases) EXPECT_EQ(object_alignment_bits(k.t, k.a, k.m), k.expected) << k.what;
}

}  // namespace
}  // namespace qmtest
