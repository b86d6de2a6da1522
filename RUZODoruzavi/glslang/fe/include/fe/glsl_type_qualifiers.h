// The declaration-specifier record the parser fills while it reads the
// specifiers and qualifiers in front of a declarator, the operations that
// fill it (storage classes, qualifiers, directions, precision,
// interpolation, the type specifier with the types vertex shader inputs may
// take and the vector and matrix node choice), the default-precision statement and the
// final resolution of the type.
#pragma once

#include <cstdint>

#include "fe/tree.h"

// Storage-class codes.
enum glsl_storage_class : uint32_t {
  kStorageClassNone = 0,
  kStorageClassAuto = 1,
  kStorageClassExtern = 2,
  kStorageClassRegister = 3,
  kStorageClassStatic = 4,
  kStorageClassTypedef = 5,
  kStorageClassIn = 6,           // `in` outside parameter lists, `attribute`, fragment `varying`
  kStorageClassOut = 7,          // `out`, vertex `varying`
  kStorageClassCentroidIn = 8,
  kStorageClassCentroidOut = 9,
  kStorageClassUniform = 14,
  kStorageClassBindableUniform = 15,
};

// Type-specifier words.
enum glsl_type_word : uint32_t {
  kTwNone = 0,
  kTwVoid = 1,
  kTwBool = 2,
  kTwChar = 3,
  kTwInt = 4,
  kTwFloat = 5,
  kTwDouble = 6,
  kTwVec = 8,
  kTwIvec = 9,
  kTwBvec = 10,
  kTwDvec = 11,
  kTwMat = 12,
  kTwDmat = 13,
  kTwSamplerFirst = 47,  // sampler keyword code minus 111
  kTwSamplerLast = 89,
};

// How the parser found a type specifier.
enum glsl_typespec_kind : int32_t {
  kTsTagReference = 1,
  kTsTagFirstMention = 2,
  kTsTagDefinition = 3,
  kTsTypedefName = 4,
  kTsElsewhere = 6,
};

// Keyword codes of the C specifiers that carry no GLSL keyword; the parser
// never produces them, its own choices of storage class aside.
inline constexpr int32_t kRidUnsignedKw = 1, kRidLong = 2, kRidConst = 3, kRidStatic = 4, kRidRegister = 5,
                         kRidExtern = 6, kRidShort = 7, kRidTypedef = 8, kRidVolatile = 9, kRidSigned = 10,
                         kRidAuto = 11, kRidRestrict = 12, kRidLowp = 32, kRidMediump = 33, kRidHighp = 34,
                         kRidIntKw = 36, kRidChar = 37, kRidFloatKw = 38, kRidDoubleKw = 39, kRidVoidKw = 40,
                         kRidInline = 41, kRidThread = 43, kRidComplex = 55, kRidSaturating = 56,
                         kRidBoolKw = 70, kRidUintOnly = 71, kRidMat2 = 72, kRidMat4x4 = 83, kRidDmat2 = 84,
                         kRidDmat4x4 = 95, kRidVec2 = 96, kRidVec4 = 98, kRidIvec2 = 99, kRidIvec4 = 101,
                         kRidBvec2 = 102, kRidBvec4 = 104, kRidUvec2 = 105, kRidUvec4 = 107, kRidDvec2 = 108,
                         kRidDvec4 = 110, kRidSamplerFirst = 158, kRidSamplerLast = 200;

// The declaration's language flag a typedef carries when its specifiers
// were explicitly signed.
inline constexpr uint8_t kGlslDeclExplicitlySigned = 1u << 1;

struct glsl_declspecs {
  tree type;             // a type given whole by one specifier, else null until finished
  tree decl_attributes;  // the attributes of the typedef named
  tree attributes;       // new lists go in front
  uint32_t type_word;
  uint32_t storage_class;
  // Seen flags.
  uint32_t declspecs_seen : 1;
  uint32_t type_seen : 1;
  uint32_t non_sc_seen : 1;
  uint32_t typedef_given : 1;  // type from a typedef name or tag
  uint32_t tag_defined : 1;
  uint32_t explicit_signed : 1;
  uint32_t deprecated : 1;
  uint32_t default_int : 1;
  // Size and sign flags.
  uint32_t long_flag : 1;
  uint32_t long_long : 1;
  uint32_t short_flag : 1;
  uint32_t signed_flag : 1;
  uint32_t unsigned_flag : 1;
  uint32_t complex_flag : 1;
  uint32_t inline_flag : 1;
  uint32_t thread_flag : 1;
  // Type qualifiers.
  uint32_t const_flag : 1;
  uint32_t volatile_flag : 1;
  uint32_t restrict_flag : 1;
  uint32_t saturating : 1;
  // Bits 0-1 matrix columns minus 1; bits 2-3 components or rows minus 1.
  uint32_t shape : 4;
  uint32_t invariant : 1;
  uint32_t bindable : 1;
  uint32_t uniform : 1;  // `uniform` was given
  uint32_t layout_given : 1;
  uint32_t precision : 2;      // 0 none, 1 lowp, 2 mediump, 3 highp
  uint32_t interpolation : 2;  // 0 smooth or none, 1 flat, 2 noperspective
  uint32_t direction : 2;      // 0 none, 1 in, 2 out, 3 inout
  uint32_t row_major : 1;
  // Layout fields, filled by the layout and block parsing.
  uint32_t location_given : 1;
  uint32_t location : 16;
  uint32_t index_given : 1;
  uint32_t index : 1;
  uint32_t origin_upper_left : 1;
  uint32_t pixel_center_integer : 1;
  uint32_t block_layout : 2;  // 1 packed, 2 shared, 3 std140
  uint32_t later_layout : 1;
  uint32_t member_block_layout : 1;
  uint32_t member_matrix_layout : 1;
  glsl_declspecs* next_member;
  struct glsl_declarator* member_declarator;  // a block member's own declarator
};

// The per-compile words the default-precision statement and the unit-wide
// matrix layout set.
struct compiler_glsl_declspecs_band {
  uint8_t default_int_precision;    // 0 none, 1..3 as a record's precision
  uint8_t default_float_precision;
  uint8_t glsl_default_matrix_layout;  // 0 column-major, 1 row-major
};
// The calling thread's band, or null without a compiler record.
compiler_glsl_declspecs_band* glsl_declspecs_band();

glsl_declspecs* glsl_new_declspecs();
void declspecs_add_qual(glsl_declspecs* specs, tree keyword);
void declspecs_add_scspec(glsl_declspecs* specs, tree keyword);
void glsl_set_storage_class(glsl_declspecs* specs, uint32_t code);
void glsl_set_parameter_direction(glsl_declspecs* specs, uint32_t direction);
void glsl_set_precision(glsl_declspecs* specs, uint32_t precision);
void glsl_set_interpolation(glsl_declspecs* specs, uint32_t interpolation);
void glsl_add_declspecs_attributes(glsl_declspecs* specs, tree attributes);
void glsl_set_default_precision(int32_t precisionKeyword, int32_t typeKeyword);
void declspecs_add_type(glsl_declspecs* specs, int32_t kind, tree specifier);
void glsl_set_vector_node(glsl_declspecs* specs);
void glsl_set_matrix_node(glsl_declspecs* specs);
glsl_declspecs* finish_declspecs(glsl_declspecs* specs);
int32_t quals_from_declspecs(const glsl_declspecs* specs);
// Copies the GLSL qualifier and layout fields of a record into a declaration.
void glsl_copy_declspec_qualifiers(const glsl_declspecs* specs, tree decl);
