// The GLSL front end's basic type nodes: the C-style scalar types with the
// names they are bound under, the types standing for C library types, the
// string arrays, and the type lookups by size, by machine mode and by
// signedness. The GLSL vector, matrix, sampler and image types live in the
// tree band's GLSL slots (compiler_glsl_type_slots).
#pragma once

#include <cstdint>

#include "fe/tree.h"

struct compiler_glsl_type_table {
  tree glsl_type_int, glsl_type_uint, glsl_type_char, glsl_type_signed_char, glsl_type_unsigned_char;
  tree glsl_type_short, glsl_type_ushort, glsl_type_long, glsl_type_ulong;
  tree glsl_type_long_long, glsl_type_ulong_long;
  // The integers of the modes QI, HI, SI, DI and TI.
  tree glsl_type_int8, glsl_type_int16, glsl_type_int32, glsl_type_int64, glsl_type_int128;
  tree glsl_type_uint8, glsl_type_uint16, glsl_type_uint32, glsl_type_uint64, glsl_type_uint128;
  tree glsl_type_widest_int, glsl_type_widest_uint;
  tree glsl_type_bool;
  tree glsl_type_float, glsl_type_double, glsl_type_long_double, glsl_type_void;
  tree glsl_type_size, glsl_type_signed_size, glsl_type_ptrdiff, glsl_type_unsigned_ptrdiff;
  tree glsl_type_pid, glsl_type_wchar, glsl_type_signed_wchar, glsl_type_unsigned_wchar;
  tree glsl_type_char16, glsl_type_char32, glsl_type_wint, glsl_type_intmax, glsl_type_uintmax;
  tree glsl_array_domain;  // 0..200
  tree glsl_type_char_array, glsl_type_int_array, glsl_type_wchar_array;
  tree glsl_type_char16_array, glsl_type_char32_array;
  tree glsl_default_function_type;  // int ()
  tree glsl_prototype_end_list;     // (void)
  tree glsl_main_identifier;        // "main"
  uint8_t wideDouble;  // double has 64 bits of precision; nothing sets it
  uint8_t shortWchar;  // wchar is "short unsigned int"; nothing sets it
};

// Slots of compiler_glsl_type_slots: the vector groups (float, int, uint,
// bool, double; 2..4 components each), the matrices in the order mat2,
// mat3, mat4, mat2x3, mat2x4, mat3x2, mat3x4, mat4x2, mat4x3 and the same
// nine over double, and the out-qualified variants.
inline constexpr int kGlslIvec2 = 3, kGlslUvec2 = 6, kGlslBvec2 = 9;
inline constexpr int kGlslDmat = 9;
enum glsl_matrix_slot : int {
  kGlslMat2 = 0,
  kGlslMat3,
  kGlslMat4,
  kGlslMat2x3,
  kGlslMat2x4,
  kGlslMat3x2,
  kGlslMat3x4,
  kGlslMat4x2,
  kGlslMat4x3,
};
enum glsl_out_slot : int {
  kGlslOutFloat = 0,
  kGlslOutVec2,
  kGlslOutVec3,
  kGlslOutVec4,
  kGlslOutDouble,
  kGlslOutDvec2,
  kGlslOutDvec3,
  kGlslOutDvec4,
};
// The parameter qualifiers of make_qualified_type as the front end uses them.
inline constexpr int32_t kGlslQualIn = 8, kGlslQualOut = 16, kGlslQualInout = 32;
// The array domain's upper bound.
inline constexpr int64_t kGlslArrayDomainMax = 200;

// The calling thread's table, or null without a compiler record.
compiler_glsl_type_table* glsl_type_table();

// Creates and binds every basic type node; runs once per compile after the
// common tree nodes, at the built-in location.
void glsl_init_basic_types();
// Enters a type declaration for a basic type, named by `name` or, when it is
// null, by the identifier of keyword `rid`; the type's printable name when
// it has none yet.
void glsl_record_builtin_type(int32_t rid, const char* name, tree type);
// The one-element type list holding void.
tree glsl_void_list();

tree glsl_signed_or_unsigned_type(int32_t unsignedp, tree type);
tree glsl_unsigned_type(tree type);
tree glsl_signed_type(tree type);
tree glsl_bitfield_integer_type(uint32_t width, int32_t unsignedp);
bool glsl_is_promoting_integer_type(tree type);
bool glsl_args_self_promoting(tree arguments);
bool same_scalar_type_ignoring_signedness(tree a, tree b);
tree strip_pointer_types(tree type);
bool glsl_vector_types_convertible(tree a, tree b);
