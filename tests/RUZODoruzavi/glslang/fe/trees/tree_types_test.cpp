// Types: the standard types, the type hash and its sharing, qualified and
// attribute variants, and the builders of each kind of type.
#include "types_fixture.h"

namespace qmtest {
namespace {

class TypeNodesTest : public TypesTest {};

TEST_F(TypeNodesTest, StandardTypesAndSizeTypes) {
  EXPECT_EQ(ty(boolType)->precision, 1u);
  EXPECT_EQ(sizeBits(boolType), 32u);
  EXPECT_EQ(tree_code_of(boolType), tree_code::boolean_type);
  // True is all ones in the low 32-bit word, not 1, although the precision of the type is a single
  // bit.
  EXPECT_EQ(low(global_tree(kTreeGlobalBooleanTrue)), 4294967295u);
  EXPECT_EQ(ty(sizeType)->precision, 32u);
  EXPECT_TRUE(tcommon(sizeType)->unsigned_flag);
  // A bit count is eight times a byte count, so the largest 32-bit size needs 35 bits; 36 hold it
  // with one to spare for the signed version.
  EXPECT_EQ(ty(bitsizeType)->precision, 36u);
  EXPECT_TRUE(tcommon(bitsizeType)->unsigned_flag);
  EXPECT_STREQ(identifier_text(ty(bitsizeType)->name), "bit_size_type");
  EXPECT_EQ(ty(global_tree(kTreeGlobalSignedSizeType))->precision, 32u);
  EXPECT_EQ(ty(global_tree(kTreeGlobalSignedBitSizeType))->precision, 36u);
  EXPECT_FALSE(tcommon(global_tree(kTreeGlobalSignedBitSizeType))->unsigned_flag);
  EXPECT_EQ(mode(floatType), SFmode);
  EXPECT_EQ(mode(doubleType), DFmode);
  EXPECT_EQ(ty(doubleType)->precision, 32u);
  EXPECT_EQ(mode(global_tree(kTreeGlobalLongDoubleType)), BLKmode);
  EXPECT_EQ(sizeBits(global_tree(kTreeGlobalLongDoubleType)), 0u);
  EXPECT_EQ(ty(global_tree(kTreeGlobalVoidType))->align, 8u);
  EXPECT_EQ(mode(standard_integer_type(kIntegerTypeLong)), SImode);
  EXPECT_EQ(ty(global_tree(kTreeGlobalIntTI))->precision, 128u);
  // Asking by width and signedness finds the existing standard node and does not make a new type.
  EXPECT_EQ(integer_type_for_bits(16, true), standard_integer_type(kIntegerTypeUnsignedShort));
  // The preliminary nodes kept their identity: constants made before still
  // have the size type.
  EXPECT_EQ(tree_type_of(global_tree(kTreeGlobalSizeOne)), sizeType);
  EXPECT_TRUE(ty(standard_integer_type(kIntegerTypeChar))->type_flags & kTypeFlagString);
  EXPECT_FALSE(tcommon(standard_integer_type(kIntegerTypeChar))->unsigned_flag);  // signed char asked
}

TEST_F(TypeNodesTest, SizeTypeOfTheOtherSignednessFails) {
  // The precision equals that of the current size type, so the signedness is the only difference
  // that can cause the failure.
  tree signedSize = make_signed_integer_type(32);
  EXPECT_TRUE(internalFailure([&] { set_sizetype(signedSize); }));
}

TEST_F(TypeNodesTest, VectorTypesAreSharedMatrixTypesAreNot) {
  tree a = make_vector_type_by_count(floatType, 3);
  EXPECT_EQ(a, make_vector_type_by_count(floatType, 3));
  EXPECT_EQ(a, vec(3));
  EXPECT_EQ(mode(a), V3SFmode);
  EXPECT_NE(a, make_vector_type_by_count(floatType, 4));
  EXPECT_NE(a, make_vector_type_by_count(intType, 3));
  // Each call builds a new matrix node even for equal arguments, so matrix types cannot be
  // compared by pointer as vector types can.
  EXPECT_NE(make_matrix_type_by_count(vec(3), 2), make_matrix_type_by_count(vec(3), 2));
  tree byMode = build_vector_type_for_mode(floatType, V4SFmode);  // hashed with its mode
  EXPECT_EQ(byMode, build_vector_type_for_mode(floatType, V4SFmode));
  // The type built for a mode may be a separate node from vec(4); the canonical type is what ties
  // the two together.
  EXPECT_EQ(ty(byMode)->canonical, vec(4));
  // In a vector type the precision field holds the number of elements: the 64 bits of DImode over
  // a 32-bit int give 2.
  EXPECT_EQ(ty(build_vector_type_for_mode(intType, DImode))->precision, 2u);
  // SFmode is neither a vector mode nor an integer mode, so no element count can be derived from
  // it. The next check fails for another reason: the element is too wide for SImode.
  EXPECT_TRUE(internalFailure([&] { build_vector_type_for_mode(intType, SFmode); }));
  EXPECT_TRUE(internalFailure([&] { build_vector_type_for_mode(standard_integer_type(kIntegerTypeLongLong), SImode); }));
}

TEST_F(TypeNodesTest, QualifiedVariants) {
  tree c1 = make_qualified_type(vec(4), kQualConst);
  tree c2 = make_qualified_type(vec(4), kQualConst);
  EXPECT_EQ(c1, c2);
  EXPECT_NE(c1, vec(4));
  EXPECT_EQ(ty(c1)->main_variant, vec(4));
  // A qualified variant is its own canonical type, so the canonical pointer does not lead back to
  // the plain type; main_variant does.
  EXPECT_EQ(ty(c1)->canonical, c1);
  EXPECT_TRUE(tcommon(c1)->readonly);
  EXPECT_EQ(type_qualifier_set(c1), kQualConst);
  // The argument is the complete new set of qualifiers, not an addition, so 0 drops the const and
  // gives the plain type back.
  EXPECT_EQ(make_qualified_type(c1, 0), vec(4));
  tree glsl = make_qualified_type(floatType, kQualGlslB0);
  EXPECT_EQ(type_qualifier_set(glsl), kQualGlslB0);
  EXPECT_EQ(make_qualified_type(floatType, kQualGlslB0), glsl);
  // Bit 3 is stored but never read back, so it always makes a new variant.
  EXPECT_NE(make_qualified_type(floatType, kQualGlslA), make_qualified_type(floatType, kQualGlslA));
  // A vector of a qualified element is the qualified variant of the plain vector.
  tree qv = make_vector_type_by_count(glsl, 2);
  EXPECT_EQ(ty(qv)->main_variant, vec(2));
  EXPECT_EQ(type_qualifier_set(qv), kQualGlslB0);
}

TEST_F(TypeNodesTest, AttributeVariants) {
  tree may = make_tree_list(identifier_from_string("may_alias"), nullptr);
  tree a = make_type_attribute_variant(floatType, may);
  EXPECT_NE(a, floatType);
  EXPECT_EQ(ty(a)->attributes, may);
  // The list is built anew here, so the existing variant must be found by comparing the
  // attributes' contents, not their nodes.
  EXPECT_EQ(make_type_attribute_variant(floatType, make_tree_list(identifier_from_string("may_alias"), nullptr)), a);
  EXPECT_EQ(make_type_attribute_variant(floatType, nullptr), floatType);
  tree rec = record({field("x", floatType)});
  // The warning checked below names the type, so the record needs a declared name first.
  ty(rec)->name = make_decl_node(tree_code::type_decl, identifier_from_string("S"), rec);
  std::string err = reports([&] {
    // The record is already laid out, so the attribute is dropped with a message: the same type
    // comes back, its attributes still null.
    tree r = make_type_attribute_variant(rec, may);
    EXPECT_EQ(r, rec);
    EXPECT_EQ(ty(r)->attributes, nullptr);
  });
  EXPECT_THAT(err, testing::HasSubstr("ignoring attributes applied to"));
  EXPECT_THAT(err, testing::HasSubstr("S"));
  EXPECT_THAT(err, testing::HasSubstr("after definition"));
}

TEST_F(TypeNodesTest, PointerTypes) {
  tree p = make_pointer_type(floatType);
  EXPECT_EQ(p, make_pointer_type(floatType));
  EXPECT_EQ(mode(p), SImode);
  EXPECT_EQ(sizeBits(p), 32u);
  EXPECT_FALSE(tcommon(p)->static_flag);
  tree aliased = make_type_attribute_variant(floatType, make_tree_list(identifier_from_string("__may_alias__"), nullptr));
  tree q = make_pointer_type(aliased);
  // The mark comes from the may_alias attribute of the pointed-to type, here in its underscored
  // spelling; the pointer to plain float above does not have it.
  EXPECT_TRUE(tcommon(q)->static_flag);  // can alias all
  EXPECT_EQ(make_pointer_type(aliased), q);
  EXPECT_EQ(make_pointer_type(error_mark_node()), error_mark_node());
}

TEST_F(TypeNodesTest, ArrayIndexAndFunctionTypes) {
  tree index = make_index_type(intCst(3));
  // An int bound and a size type bound give the same index type, because the bound is converted to
  // the size type, as the next check shows.
  EXPECT_EQ(index, make_index_type(cst(sizeType, 3)));
  EXPECT_EQ(tree_type_of(ty(index)->max_value), sizeType);
  tree a = make_array_type(floatType, index);
  EXPECT_EQ(a, make_array_type(floatType, make_index_type(intCst(3))));
  // This is the highest index, not the length: 3 means an array of four elements.
  EXPECT_EQ(low(array_type_last_index(a)), 3u);
  // The argument types are variadic and the trailing null ends them, so it must not be left out.
  tree fn = make_function_type_from_list(floatType, intType, nullptr);
  EXPECT_EQ(fn, make_function_type_from_list(floatType, intType, nullptr));
  EXPECT_NE(fn, make_function_type_from_list(floatType, uintType, nullptr));
  EXPECT_EQ(list_length(ty(fn)->values), 2);  // int, then the void list end
  std::string err = reports([&] {
    tree bad = make_array_type(fn, index);
    // After the error the builder carries on with int in place of the function type, so callers
    // still get a usable type. The bad return type below is treated the same way.
    EXPECT_EQ(tree_type_of(bad), intType);
    tree badReturn = make_function_type(fn, nullptr);
    EXPECT_EQ(tree_type_of(badReturn), intType);
  });
  EXPECT_THAT(err, testing::HasSubstr("arrays of functions are not meaningful"));
  EXPECT_THAT(err, testing::HasSubstr("function return type cannot be function"));
  // Strips all array levels, here two, down to the float.
  EXPECT_EQ(innermost_array_element_type(make_array_type(a, index)), floatType);
  tree range = make_range_type(intType, intCst(2), intCst(9));
  EXPECT_EQ(range, make_range_type(intType, intCst(2), intCst(9)));
  EXPECT_EQ(make_integer_type_of_precision(12, true), make_integer_type_of_precision(12, true));
}

TEST_F(TypeNodesTest, SizesOfTypes) {
  tree incomplete = make_tree_node(tree_code::record_type);
  // An incomplete type gives -1 and the error mark gives 0, so a caller must tell the two apart.
  // type_size_unit_tree below gives zero for the incomplete type.
  EXPECT_EQ(type_size_in_bytes(incomplete), -1);
  EXPECT_EQ(type_size_in_bytes(error_mark_node()), 0);
  // Three floats of 4 bytes, with no padding up to 16.
  EXPECT_EQ(type_size_in_bytes(vec(3)), 12);
  EXPECT_TRUE(tree_is_integer_zero(type_size_unit_tree(incomplete)));
  EXPECT_EQ(type_max_size_in_bytes(floatType), -1);
  tree s = make_sampler_type_node(5);
  // The number given to the builder is kept in the precision field, so for samplers that field is
  // not a width. The size comes from the mode: four 32-bit integers are 128 bits.
  EXPECT_EQ(ty(s)->precision, 5u);
  EXPECT_EQ(mode(s), V4SImode);
  EXPECT_EQ(sizeBits(s), 128u);
  EXPECT_EQ(unitBytes(make_image_type_node(2)), 16u);
  EXPECT_EQ(ty(make_imagebuffer_type_node(1))->align, 8u);
  // Sampler types are not shared: an equal argument still gives a new node.
  EXPECT_NE(make_sampler_type_node(5), s);
}

TEST_F(TypeNodesTest, HashHostWordMixesAllThreeWords) {
  const uint32_t h = hash_host_word(12, 0);
  EXPECT_EQ(h, hash_host_word(12, 0));
  EXPECT_NE(h, hash_host_word(13, 0));
  EXPECT_NE(h, hash_host_word(12, 1));
  // The value differs from 0 only in its upper 32 bits. It must hash differently from plain 12,
  // where the same bits are in the lower half.
  EXPECT_NE(h, hash_host_word(uint64_t{12} << 32, 0));
}

TEST_F(TypeNodesTest, PlaceholderQueryIsCached) {
  EXPECT_FALSE(type_contains_placeholder_1(vec(4)));
  // The answer is kept in the flag bits from bit 6 up. The "no" from the call above is stored as
  // 1, so a cached negative answer is not zero.
  EXPECT_EQ(ty(vec(4))->type_flags >> 6, 1);
  tree rec = record({field("x", floatType)});
  EXPECT_FALSE(type_contains_placeholder_1(rec));
  // The query handles only certain kinds of type, and a sampler type ends in an internal failure
  // instead of a "no".
  EXPECT_TRUE(internalFailure([&] { type_contains_placeholder_1(make_sampler_type_node(0)); }));
}

}  // namespace
}  // namespace qmtest
