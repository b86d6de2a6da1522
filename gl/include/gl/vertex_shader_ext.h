// EXT_vertex_shader records the GL side keeps and the hardware side reads:
// symbol records, op records, the shader objects and the context's
// definition state.
#pragma once

#include <cstddef>
#include <cstdint>

struct FfExtShaderWriter;

// One symbol (16 bytes). Word 0: bits 0-1 data type (1 scalar, 2 vector,
// 3 matrix), 2-4 storage class, 5 normalized range, 6-13 swizzle (2 bits per
// selector, x lowest), 14-15 write mask bits 0-1. Word 1: bits 0-1 write mask
// bits 2-3, 2-4 register count, 5 used, 6-15 assigned register (256 none).
struct FfExtSymbol {
  uint16_t word0;
  uint16_t word1;
  uint32_t storageIndex;  // bound parameter: item in bits 0-15, swizzle in 16-23
  uint16_t runningIndex;  // bound parameter: with byte 10, its flag word and bit
  uint8_t byte10;
  uint8_t remaining;
  uint32_t components;
};
static_assert(sizeof(FfExtSymbol) == 16);
static_assert(offsetof(FfExtSymbol, storageIndex) == 4 && offsetof(FfExtSymbol, byte10) == 10 &&
              offsetof(FfExtSymbol, components) == 12);

inline constexpr uint32_t kGLExtSymbolUsed = 0x20;  // in word1
inline constexpr uint32_t kGLExtNoRegister = 256;

// Symbol id classes (bits 29-31).
inline constexpr uint32_t kGLExtClassVariant = 1, kGLExtClassInvariant = 2,
                          kGLExtClassLocalConstant = 3, kGLExtClassLocal = 4,
                          kGLExtClassInput = 5, kGLExtClassBound = 6, kGLExtClassOutput = 7;

// Storage limits: the running count plus new symbols stay below these.
inline constexpr uint32_t kGLExtMaxVariants = 15, kGLExtMaxInvariants = 256,
                          kGLExtMaxLocalConstants = 256, kGLExtMaxLocals = 16,
                          kGLExtMaxBound = 256, kGLExtMaxInputs = 15;

// One recorded operation. row: 0-23 the GL ops (op - GL_OP_INDEX_EXT), 24
// glSwizzleEXT, 25 glWriteMaskEXT, 26 glInsertComponentEXT, 27
// glExtractComponentEXT, 28 a local constant definition (values).
struct GLExtOpRecord {
  uint32_t row;
  uint32_t result;
  uint32_t args[3];
  uint32_t maskOrComponent;  // write mask (row 25) or component number (26, 27)
  uint32_t selects[3];       // swizzle: positive, negative, constant selects
  uint32_t masks[3];         // swizzle: their component masks
  float values[4];           // row 28
};

inline constexpr uint32_t kGLExtShaderError = 0x1, kGLExtShaderValid = 0x4;

struct GLVertexShaderEXT {
  uint32_t name;
  uint32_t flags;  // kGLExtShaderError, kGLExtShaderValid
  FfExtShaderWriter* writer;
  uint32_t attributeMask;
  float localValues[256][4];
  uint32_t localChanged[8];
};

// The context's EXT_vertex_shader definition state.
struct GLVertexShaderEXTState {
  GLVertexShaderEXT* bound;
  GLVertexShaderEXT defaultShader;
  const GLExtOpRecord* ops;  // the op records of the definition being ended
  uint32_t opCount;
  FfExtSymbol variants[kGLExtMaxVariants];
  uint32_t variantCount, variantRegisters;
  FfExtSymbol inputs[kGLExtMaxInputs];  // bound current-state inputs
  uint32_t inputCount;
  FfExtSymbol invariants[kGLExtMaxInvariants];
  uint32_t invariantCount, invariantRegisters;
  float invariantValues[256][4];
  uint32_t invariantChanged[8];
  FfExtSymbol boundParameters[kGLExtMaxBound];
  uint32_t boundCount;
};
