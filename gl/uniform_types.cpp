// The GL side's table of the compiler's data type codes.
#include "gl/uniform_types.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace {

// One entry of a table indexed directly by type code, so an entry's position is its meaning:
// inserting or removing one in the middle shifts every code after it. Codes with no GL type still
// hold a place, with glType 0.
struct DataType {
  uint32_t glType;
  // Scalars in one element, over all columns for a matrix: GL_FLOAT_MAT2x3 has 2 columns of 3
  // rows, hence 6. Doubles are counted as scalars too, not as pairs of words.
  uint8_t components;
  // One per matrix column and 1 for everything else, whatever the number of rows: GL_FLOAT_MAT4x2
  // has 8 components in 4 registers, while GL_FLOAT_MAT2x4 has the same 8 in 2.
  uint8_t registers;
};

// The integer cube-map-array samplers (61, 71) report their own enums; the
// integer shadow cube-map arrays (72) have none in the registry and report
// the float one; code 62 is never produced and reports the signed integer
// cube-map array; the external sampler (80) reports GL_SAMPLER_EXTERNAL_OES.
constexpr DataType kTypes[kGLDataTypeCodes] = {
    {GL_INT, 1, 1},  // 0
    {GL_INT_VEC2, 2, 1},
    {GL_INT_VEC3, 3, 1},
    {GL_INT_VEC4, 4, 1},
    {GL_BOOL, 1, 1},  // 4
    {GL_BOOL_VEC2, 2, 1},
    {GL_BOOL_VEC3, 3, 1},
    {GL_BOOL_VEC4, 4, 1},
    {GL_FLOAT, 1, 1},  // 8
    {GL_FLOAT_VEC2, 2, 1},
    {GL_FLOAT_VEC3, 3, 1},
    {GL_FLOAT_VEC4, 4, 1},
    {GL_FLOAT_MAT2, 4, 2},  // 12
    {GL_FLOAT_MAT3, 9, 3},
    {GL_FLOAT_MAT4, 16, 4},
    {GL_FLOAT_MAT2x3, 6, 2},  // 15
    {GL_FLOAT_MAT2x4, 8, 2},
    {GL_FLOAT_MAT3x2, 6, 3},
    {GL_FLOAT_MAT3x4, 12, 3},
    {GL_FLOAT_MAT4x2, 8, 4},
    {GL_FLOAT_MAT4x3, 12, 4},
    {GL_UNSIGNED_INT, 1, 1},  // 21
    {GL_UNSIGNED_INT_VEC2, 2, 1},
    {GL_UNSIGNED_INT_VEC3, 3, 1},
    {GL_UNSIGNED_INT_VEC4, 4, 1},
    {GL_DOUBLE, 1, 1},  // 25
    {GL_DOUBLE_VEC2, 2, 1},
    {GL_DOUBLE_VEC3, 3, 1},
    {GL_DOUBLE_VEC4, 4, 1},
    {GL_DOUBLE_MAT2, 4, 2},  // 29
    {GL_DOUBLE_MAT3, 9, 3},
    {GL_DOUBLE_MAT4, 16, 4},
    {GL_DOUBLE_MAT2x3, 6, 2},
    {GL_DOUBLE_MAT2x4, 8, 2},
    {GL_DOUBLE_MAT3x2, 6, 3},
    {GL_DOUBLE_MAT3x4, 12, 3},
    {GL_DOUBLE_MAT4x2, 8, 4},
    {GL_DOUBLE_MAT4x3, 12, 4},
    {GL_SAMPLER_1D, 1, 1},  // 38
    {GL_SAMPLER_2D, 1, 1},
    {GL_SAMPLER_3D, 1, 1},
    {GL_SAMPLER_CUBE, 1, 1},
    {GL_SAMPLER_2D_RECT, 1, 1},  // 42
    {GL_SAMPLER_2D_RECT_SHADOW, 1, 1},
    {GL_SAMPLER_1D_SHADOW, 1, 1},  // 44
    {GL_SAMPLER_2D_SHADOW, 1, 1},
    {GL_SAMPLER_1D_ARRAY, 1, 1},  // 46
    {GL_SAMPLER_2D_ARRAY, 1, 1},
    {GL_SAMPLER_CUBE_MAP_ARRAY, 1, 1},  // 48
    {GL_SAMPLER_1D_ARRAY_SHADOW, 1, 1},
    {GL_SAMPLER_2D_ARRAY_SHADOW, 1, 1},
    {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 1, 1},  // 51
    {GL_SAMPLER_CUBE_SHADOW, 1, 1},
    {GL_SAMPLER_BUFFER, 1, 1},  // 53
    {GL_INT_SAMPLER_1D, 1, 1},  // 54
    {GL_INT_SAMPLER_2D, 1, 1},
    {GL_INT_SAMPLER_3D, 1, 1},
    {GL_INT_SAMPLER_CUBE, 1, 1},
    {GL_INT_SAMPLER_2D_RECT, 1, 1},
    {GL_INT_SAMPLER_1D_ARRAY, 1, 1},
    {GL_INT_SAMPLER_2D_ARRAY, 1, 1},
    {GL_INT_SAMPLER_CUBE_MAP_ARRAY, 1, 1},  // 61
    {GL_INT_SAMPLER_CUBE_MAP_ARRAY, 1, 1},  // 62
    {GL_INT_SAMPLER_BUFFER, 1, 1},          // 63
    {GL_UNSIGNED_INT_SAMPLER_1D, 1, 1},     // 64
    {GL_UNSIGNED_INT_SAMPLER_2D, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_3D, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_CUBE, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_RECT, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, 1, 1},  // 71
    {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 1, 1},        // 72
    {GL_UNSIGNED_INT_SAMPLER_BUFFER, 1, 1},          // 73
    {GL_SAMPLER_2D_MULTISAMPLE, 1, 1},               // 74
    {GL_SAMPLER_2D_MULTISAMPLE_ARRAY, 1, 1},
    {GL_INT_SAMPLER_2D_MULTISAMPLE, 1, 1},
    {GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 1, 1},
    {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 1, 1},
    {GL_SAMPLER_EXTERNAL_OES, 1, 1},  // 80
    {0, 0, 1},                        // 81
    {0, 0, 1},                        // 82
};

}  // namespace

// The code is unsigned, so the one comparison bounds the index. A code past the table gives 0, the
// same answer as the typeless entries 81 and 82.
uint32_t __glDataTypeGLType(uint32_t code) { return code < kGLDataTypeCodes ? kTypes[code].glType : 0; }
// Gives 0 for unknown codes, so a size computed from it comes out empty. Samplers count as one
// component.
uint32_t __glDataTypeComponents(uint32_t code) {
  return code < kGLDataTypeCodes ? kTypes[code].components : 0;
}
uint32_t __glDataTypeRegisters(uint32_t code) {
  // The fallback is 1 here, not 0, in line with entries 81 and 82: within the table and beyond it,
  // a type without components still reports one register.
  return code < kGLDataTypeCodes ? kTypes[code].registers : 1;
}
