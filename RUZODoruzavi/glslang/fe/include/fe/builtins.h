// The GLSL built-in functions, variables, constants and uniform state, and
// the tables they are declared from.
#pragma once

#include <cstdint>

#include "fe/tree.h"

// Built-in codes run from 0 to 1650; 1651 answers "no built-in".
inline constexpr int32_t kGlslBuiltinCodes = 1651;
inline constexpr int32_t kGlslNoBuiltin = kGlslBuiltinCodes;
// Type codes: 75 value types, then the function types.
inline constexpr int32_t kGlslBuiltinValueTypes = 75;
inline constexpr int32_t kGlslBuiltinTypeSlots = 798;

// One function type: the result's and the parameters' value-type codes.
struct glsl_builtin_fn_type {
  uint8_t result;
  uint8_t count;
  uint8_t params[5];
};
// One built-in overload by code: its full name ("__builtin_" and the
// declared name), the guard (mask and stage, -1 any) and its function type.
struct glsl_builtin_entry {
  const char* fullName;
  uint32_t mask;
  int8_t stage;
  uint16_t type;
};
struct glsl_builtin_field {
  const char* name;
  uint8_t type;  // value-type code
};
enum class glsl_builtin_var_kind : uint8_t {
  limit,        // an int constant
  vector,       // an int vector constant
  structure,    // a structure type and its tag
  var,          // a variable or constant of a value type
  structvar,    // a uniform of a structure type
  structarray,  // an array of a structure type
  array,        // an array of a value type
  arrayarray,   // an array of arrays of a value type
};
// One built-in variable row, in declaration order.
struct glsl_builtin_var_row {
  int8_t stage;  // -1 every stage
  glsl_builtin_var_kind kind;
  const char* name;
  int16_t type;  // value-type code, -1 for structures
  const char* structName;
  uint8_t storageClass;
  uint8_t isConst;
  uint32_t mask;  // 0: no guard
  int32_t value;
  int32_t vec[3];
  const char* sizeName;   // the size variable (outer size of an array of arrays)
  const char* innerSize;  // the inner size variable
  uint16_t firstField, fieldCount;
};
template <typename T>
struct glsl_builtin_table_view {
  const T* rows;
  int32_t count;
};
glsl_builtin_table_view<glsl_builtin_entry> glsl_builtin_function_table();
glsl_builtin_table_view<glsl_builtin_fn_type> glsl_builtin_fn_type_table();
glsl_builtin_table_view<glsl_builtin_var_row> glsl_builtin_variable_table();
glsl_builtin_table_view<glsl_builtin_field> glsl_builtin_field_table();
int32_t glsl_builtin_group_count();

// The built-ins' band of the per-thread record.
struct compiler_builtin_band {
  tree builtin_type_table[kGlslBuiltinTypeSlots];
  tree builtin_decl_table[kGlslBuiltinCodes];
  // The function declaration handed out for a call of an undeclared name.
  tree glsl_undeclared_call_decl;
};
// The calling thread's band, or null without a compiler record.
compiler_builtin_band* glsl_builtin_band();

// The texture offset kind of a built-in by its full name: 0 none, 1 the
// offset follows the coordinate, 2 it follows a level or depth reference,
// 3 it follows the gradients. The argument at kind + 1 is kept as written.
uint32_t glsl_builtin_offset_kind(const char* fullName);

// The argument that holds the texel offset of a call of the built-in with
// argumentCount arguments, or -1: the one after its offset kind's, or the
// last of a texel fetch with offsets (whose names have kind 0).
int32_t glsl_builtin_offset_argument(tree fundecl, int32_t argumentCount);

// Stores the 75 value types of the compile's type nodes into the type table.
void glsl_store_builtin_value_types();

// The built-in code of a call whose callee's parameters are all scalars or
// pointers matched by the arguments, else 1651.
int32_t glsl_builtin_call_code(tree call);

// Clears the table of built-in declarations by code.
void glsl_clear_builtin_decls();
// Declare what the language words newly enable and was not yet declared.
void glsl_define_builtin_functions();
void glsl_define_builtin_variables();

void def_builtin_fn_type(int32_t code, int32_t result, int32_t count, ...);
void def_builtin_glsl_function(int32_t code, const char* fullName, tree type);
void def_builtin_basic_var(const char* name, tree type, uint8_t storageClass, uint8_t isConst,
                           uint32_t mask, int32_t value);
void def_builtin_limit_const(const char* name, tree vectorType, uint32_t mask, int32_t x, int32_t y,
                             int32_t z);
void def_builtin_struct_type(const char* name, int32_t count, const glsl_builtin_field* fields);
void def_builtin_struct_var(const char* name, const char* structName, uint32_t mask);
void def_builtin_struct_array(const char* name, const char* structName, const char* sizeName,
                              uint8_t storageClass, uint32_t mask);
void def_builtin_array(const char* name, const char* sizeName, tree elementType,
                       uint8_t storageClass, uint32_t mask);
void def_builtin_arrayarray(const char* name, const char* outerSize, const char* innerSize,
                            tree elementType, uint8_t storageClass, uint32_t mask);
