// Storage layout: the GPU modes, sizes and alignments of vectors, matrices,
// arrays and records, the mode searches and declarations.
#include "types_fixture.h"
#include "fe/glsl_decl.h"

namespace qmtest {
namespace {

// Adds no state or set-up to TypesTest; the separate name only groups these tests in the results.
class LayoutTest : public TypesTest {};

// Each row pins mode, size and alignment separately, because they don't follow from one another: a
// vec3 has 96 bits but is aligned to 128. Matrix columns are spaced by that alignment, so mat3
// takes 3 * 128 = 384 bits, not 3 * 96 = 288.
TEST_F(LayoutTest, TypeTable) {
  // An integer column has no matrix mode to go with it, yet the matrix must still get a full
  // layout: kNoVectorMode with 3 * 128 = 384 bits.
  tree strangeColumn = make_vector_type_by_count(intType, 3);
  tree fields = nullptr;
  struct Row {
    const char* name;
    tree type;
    machine_mode mode;
    uint64_t bits, bytes;
    uint32_t align;
  };
  tree mat2x3 = make_matrix_type_by_count(vec(3), 2);
  // The index constant is the highest index, so intCst(2) makes three elements. Every array
  // element fills at least a 16-byte slot: float[3] takes 48 bytes. A single element lends the
  // array its mode only if it fills the slot, so vec4[1] is V4SFmode while float[1] stays BLKmode.
  const Row rows[] = {
      {"vec2", vec(2), V2SFmode, 64, 8, 64},
      {"vec3", vec(3), V3SFmode, 96, 12, 128},
      {"vec4", vec(4), V4SFmode, 128, 16, 128},
      {"ivec3", make_vector_type_by_count(intType, 3), V3SImode, 96, 12, 128},
      {"bvec3", make_vector_type_by_count(boolType, 3), V3SImode, 96, 12, 128},
      {"dvec2", dvec(2), V2DFmode, 64, 8, 64},
      {"mat2x3", mat2x3, V2V3SFmode, 256, 32, 128},
      {"mat3", make_matrix_type_by_count(vec(3), 3), V3V3SFmode, 384, 48, 128},
      {"mat4", make_matrix_type_by_count(vec(4), 4), V4V4SFmode, 512, 64, 128},
      {"dmat2x4", make_matrix_type_by_count(dvec(4), 2), V2V4DFmode, 256, 32, 128},
      {"imat", make_matrix_type_by_count(strangeColumn, 3), kNoVectorMode, 384, 48, 128},
      {"float[3]", make_array_type(floatType, make_index_type(intCst(2))), BLKmode, 384, 48, 128},
      {"vec4[1]", make_array_type(vec(4), make_index_type(intCst(0))), V4SFmode, 128, 16, 128},
      {"float[1]", make_array_type(floatType, make_index_type(intCst(0))), BLKmode, 128, 16, 128},
      {"vec3[2]", make_array_type(vec(3), make_index_type(intCst(1))), BLKmode, 256, 32, 128},
      {"int", intType, SImode, 32, 4, 32},
      {"bool", boolType, SImode, 32, 4, 32},
      {"pointer", global_tree(kTreeGlobalPtrType), SImode, 32, 4, 32},
  };
  (void)fields;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(mode(r.type), r.mode);
    EXPECT_EQ(sizeBits(r.type), r.bits);
    EXPECT_EQ(unitBytes(r.type), r.bytes);
    EXPECT_EQ(ty(r.type)->align, r.align);
    // The bit count and the byte count are nodes of different types, so one can't stand in for the
    // other even where the numbers are adjusted.
    EXPECT_EQ(tree_type_of(ty(r.type)->size), bitsizeType);
    EXPECT_EQ(tree_type_of(ty(r.type)->size_unit), sizeType);
  }
  // Signedness comes from the element type; the mode doesn't show it.
  EXPECT_TRUE(tcommon(make_vector_type_by_count(uintType, 2))->unsigned_flag);
}

// The float ends at byte 4, and the vec3 moves up to its 16-byte boundary and ends at byte 28. The
// record takes the largest field alignment, 128 bits, and its size rounds up to 32 bytes.
TEST_F(LayoutTest, StructureFieldsTakeTheirAlignment) {
  tree a = field("a", floatType), bField = field("b", vec(3));
  tree s = record({a, bField});
  EXPECT_EQ(field_byte_position_host(a), 0);
  EXPECT_EQ(field_byte_position_host(bField), 16);
  EXPECT_EQ(field_bit_position_host(bField), 128);
  EXPECT_EQ(sizeBits(s), 256u);
  EXPECT_EQ(unitBytes(s), 32u);
  EXPECT_EQ(ty(s)->align, 128u);
  EXPECT_EQ(mode(s), BLKmode);
  // A field as large as the record lends the record its mode.
  tree one = record({field("x", floatType)});
  EXPECT_EQ(sizeBits(one), 32u);
  EXPECT_EQ(mode(one), SFmode);
  // Neither int is as large as the record, so the mode comes from the total size instead: 64 bits
  // give DImode.
  EXPECT_EQ(mode(record({field("x", intType), field("y", intType)})), DImode);
  tree block = record({field("m", make_matrix_type_by_count(vec(4), 4)), field("v", vec(2))},
                      tree_code::block_type);
  // The matrix fills bytes 0 to 63 and the vec2 bytes 64 to 71; rounding 72 up to the 16-byte
  // alignment gives 80.
  EXPECT_EQ(field_byte_position_host(tcommon(ty(block)->values)->chain), 64);
  EXPECT_EQ(unitBytes(block), 80u);
  tree empty = record({});
  EXPECT_EQ(sizeBits(empty), 0u);
  // Variants share the layout.
  tree later = make_tree_node(tree_code::record_type);
  // The const variant is made before the record has fields or a size, so it can get its size only
  // if layout_type passes the result on to existing variants.
  tree cv = make_qualified_type(later, kQualConst);
  ty(later)->values = field("f", intType);
  layout_type(later);
  EXPECT_EQ(ty(cv)->size, ty(later)->size);
}

TEST_F(LayoutTest, ModeSearches) {
  // The search wants an integer mode of exactly the same width: 128 bits find TImode, while the 96
  // bits of V3SFmode find none and give BLKmode.
  EXPECT_EQ(int_mode_for_mode(V4SFmode), TImode);
  EXPECT_EQ(int_mode_for_mode(SFmode), SImode);
  EXPECT_EQ(int_mode_for_mode(V3SFmode), BLKmode);
  EXPECT_EQ(int_mode_for_mode(BLKmode), BLKmode);
  EXPECT_EQ(int_mode_for_mode(HImode), HImode);
  for (machine_mode bad : {VOIDmode, CCmode, V2V2SFmode, V2DFmode})
    EXPECT_TRUE(internalFailure([&] { int_mode_for_mode(bad); })) << GET_MODE_NAME(bad);
  EXPECT_EQ(mode_for_bit_size(32, MODE_INT, false), SImode);
  EXPECT_EQ(mode_for_bit_size(1, MODE_INT, false), BLKmode);  // BI is not on the chain
  // The last argument turns on a size limit: with it 128 bits are refused, without it they give
  // TImode.
  EXPECT_EQ(mode_for_bit_size(128, MODE_INT, true), BLKmode);
  EXPECT_EQ(mode_for_bit_size(128, MODE_INT, false), TImode);
  // Unlike mode_for_bit_size, this search rounds up, so 36 bits give the 64-bit DImode. Past the
  // widest mode it fails internally instead of returning BLKmode.
  EXPECT_EQ(smallest_mode_for_size(36, MODE_INT), DImode);
  EXPECT_EQ(smallest_mode_for_size(1, MODE_INT), QImode);
  EXPECT_TRUE(internalFailure([&] { smallest_mode_for_size(129, MODE_INT); }));
  EXPECT_EQ(best_mode_for_bitfield(8, 0, 32, VOIDmode, false), STmode);
  // Bits 2 to 4 lie within one byte, so QImode can hold the field. In the next case bits 4 to 11
  // cross a byte, and an alignment of 8 allows no wider unit.
  EXPECT_EQ(best_mode_for_bitfield(3, 2, 8, VOIDmode, false), QImode);
  EXPECT_EQ(best_mode_for_bitfield(8, 4, 8, VOIDmode, false), VOIDmode);  // alignment below the unit
  rtx_def *min = nullptr, *max = nullptr;
  get_mode_bounds(QImode, true, SImode, &min, &max);
  EXPECT_EQ(INTVAL(min), -128);
  EXPECT_EQ(INTVAL(max), 127);
  // An unsigned HImode reaches 2^16 - 1 = 65535, which stays positive in the wider SImode.
  get_mode_bounds(HImode, false, SImode, &min, &max);
  EXPECT_EQ(INTVAL(max), 65535);
  EXPECT_TRUE(internalFailure([&] { get_mode_bounds(TImode, true, SImode, &min, &max); }));
}

TEST_F(LayoutTest, VectorsOfModesWithoutRegisters) {
  // The type keeps its vector mode, while vector_type_mode consults this table on each call.
  // Changing the table therefore changes the answer without laying the type out again.
  st->target.modeHasRegisters[V2SImode] = 0;
  st->target.modeHasRegisters[V3SFmode] = 0;
  tree iv2 = make_vector_type_by_count(intType, 2);
  EXPECT_EQ(ty(iv2)->mode, V2SImode);
  EXPECT_EQ(vector_type_mode(iv2), DImode);  // the integer mode of its 64 bits
  // A vec3 has no fallback, since no integer mode is 96 bits wide.
  EXPECT_EQ(vector_type_mode(vec(3)), BLKmode);
  st->target.modeHasRegisters[DImode] = 0;
  EXPECT_EQ(vector_type_mode(iv2), BLKmode);
  // Rebuilding the tables undoes the zeros written above, and the same type node answers with its
  // vector mode again.
  init_reg_class_tables();
  EXPECT_EQ(vector_type_mode(iv2), V2SImode);
  EXPECT_TRUE(internalFailure([&] { vector_type_mode(floatType); }));
  EXPECT_TRUE(internalFailure([&] { make_vector_type_by_count(floatType, 5); }));
}

TEST_F(LayoutTest, DeclarationsTakeTheirTypesLayout) {
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), vec(3));
  EXPECT_EQ(tree_as<tree_decl_common>(v)->mode, V3SFmode);
  EXPECT_EQ(tree_as<tree_decl_common>(v)->align, 128u);
  EXPECT_EQ(low(tree_as<tree_decl_common>(v)->size), 96u);
  tree bad = make_tree_node(tree_code::label_decl);
  EXPECT_TRUE(internalFailure([&] { layout_decl(bad, 0); }));
  tree c = make_tree_node(tree_code::const_decl);
  // A const_decl is accepted but left without a size, whereas the label_decl above is an internal
  // failure.
  layout_decl(c, 0);
  EXPECT_EQ(tree_as<tree_decl_common>(c)->size, nullptr);
  EXPECT_TRUE(internalFailure([&] { layout_type(nullptr); }));
  EXPECT_TRUE(internalFailure([&] { place_field(nullptr, nullptr); }));
  EXPECT_TRUE(internalFailure([&] { layout_type(make_tree_node(tree_code::union_type)); }));
}

TEST_F(LayoutTest, PendingSizes) {
  tree x = make_decl_node(tree_code::var_decl, identifier_from_string("n"), sizeType);
  tree saved = make_save_expr(x);
  put_pending_size(saved);
  tree list = take_pending_sizes();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(tree_as<tree_list>(list)->value, saved);
  // Taking the list also empties it, so a second take finds nothing.
  EXPECT_EQ(take_pending_sizes(), nullptr);
  put_pending_sizes(list);
  // A whole list may be put back only while none is pending. The take that follows clears the list
  // again for the steps below.
  EXPECT_TRUE(internalFailure([&] { put_pending_sizes(list); }));
  take_pending_sizes();
  // At file scope a variable size is an error and becomes size one.
  glsl_open_scope();
  glsl_open_file_scope();
  // After the error the caller still gets a usable constant, so layout can go on.
  std::string err = reports([&] { EXPECT_TRUE(tree_is_integer_one(variable_size_expression(x))); });
  EXPECT_THAT(err, testing::HasSubstr("variable-size type declared outside of any function"));
  glsl_close_file_scope();
  pop_scope();
  glsl_decl_release_lists();
  // A constant size comes back as the same node, with no scope open.
  EXPECT_EQ(variable_size_expression(intCst(4)), intCst(4));
}

}  // namespace
}  // namespace qmtest
