// What the GL side knows of the compiler's data type codes, as its uniform,
// attribute, varying and query commands need it: the GL type enumerant the
// queries report, the scalar components of one element, and the 16-byte
// registers one element takes in a uniform storage (a matrix one per column).
#pragma once

#include <cstdint>

inline constexpr uint32_t kGLDataTypeCodes = 83;
inline constexpr uint32_t kGLDataTypeFirstSampler = 38;
inline constexpr uint32_t kGLDataTypeLastSampler = 80;
inline constexpr uint32_t kGLDataTypeBindableStructure = 81;  // synthesized rows only

// The GL type reported for a code; 0 for 81, 82 and codes out of range.
uint32_t __glDataTypeGLType(uint32_t code);
// Scalar components of one element (mat2x3: 6, a sampler: 1); 0 when none.
uint32_t __glDataTypeComponents(uint32_t code);
// Registers of one element: the columns of a matrix, 1 for every other code.
uint32_t __glDataTypeRegisters(uint32_t code);

constexpr bool __glIsSamplerDataType(uint32_t code) {
  return code >= kGLDataTypeFirstSampler && code <= kGLDataTypeLastSampler;
}
constexpr bool __glIsBoolDataType(uint32_t code) { return code >= 4 && code <= 7; }
