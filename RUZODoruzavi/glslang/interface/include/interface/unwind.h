// Layout unwinding: once the link has given each register descriptor its
// register words, each layout tree is flattened into mapped register
// records, one per used leaf element, with its full GLSL name, register,
// component mask and swizzle, location and semantic. Also the link-time check
// of the transform-feedback varyings and the split of a subscripted name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/layouts.h"

struct ProgramObject;

// The mapped-record vectors, in the record's order.
enum MappedVector : int {
  kMapVsInputs = 0,   // Attribute_Input_Register
  kMapVsFurther = 1,  // never filled
  kMapVsOutputs = 2,  // Varying_Output_Register
  kMapVsUniforms = 3,
  kMapVsSamplers = 4,
  kMapGsInputs = 5,  // Varying_Input_Register
  kMapGsOutputs = 6,
  kMapGsUniforms = 7,
  kMapGsSamplers = 8,
  kMapPsInputs = 9,
  kMapPsOutputs = 10,
  kMapPsUniforms = 11,
  kMapPsSamplers = 12,
  kMappedVectors = 13,
};

struct Attribute_Input_Register {
  char* name;
  uint32_t usage;
  uint32_t usageIndex;
  uint32_t location;  // the link's attribute placement may rewrite it
  uint8_t explicitLocation;
  uint32_t dataType;
  uint32_t registerCount;
  uint32_t reg;
  uint32_t mask;
  int32_t arraySize;  // -1 when not an array
  uint32_t active;
};

struct Varying_Input_Register {
  char* name;
  uint32_t usage;
  uint32_t usageIndex;
  uint32_t dataType;
  uint32_t registerCount;
  uint32_t reg;
  uint32_t mask;
  int32_t arraySize;
  uint32_t active;
  uint32_t qualifierClass;
  uint8_t interpolation;  // fragment inputs: the leaf's two interpolation bits
};

struct Varying_Output_Register {
  char* name;
  uint32_t usage;
  uint32_t usageIndex;  // fragment outputs: the colour slot
  uint32_t location;    // fragment outputs
  uint8_t explicitLocation;
  uint32_t outputIndex;  // fragment outputs of desktop compiles
  uint32_t indexGiven;
  uint32_t dataType;
  uint32_t registerCount;
  uint32_t secondaryReg;
  uint32_t reg;
  uint32_t secondaryFile;
  uint32_t primaryFileIs3;
  uint16_t secondaryMask;
  uint16_t mask;
  uint16_t secondarySwizzle;
  uint16_t swizzle;
  int32_t arraySize;
  uint32_t active;
  uint32_t qualifierClass;
};

struct Uniform_Constant_Register {
  char* name;
  uint32_t usage;  // 13 samplers, 0 uniforms
  uint32_t dataType;
  uint32_t registerCount;
  uint8_t hasInitialValue;
  void* valueStorage;  // uniforms of desktop compiles
  uint32_t reg;        // samplers: the sampler slot
  uint32_t mask;
  int32_t arraySize;
  uint32_t active;
  uint32_t bufferSampler;
  uint32_t basicType;
  uint32_t constantBuffer;
  uint32_t bindable;
  char* blockName;
  uint8_t blockMember;
  uint32_t blockElement;
  uint32_t rowMajor;
  uint32_t arrayStride;
  uint32_t matrixStride;
};

// A callback gets the leaf, its descriptor, the element size a, the primary
// and secondary byte offsets b and c and the full name; false on a fault.
using UnwindCallback = bool (*)(sl_LayoutNode* leaf, sl_RegDesc* descriptor, uint32_t a, uint32_t b,
                                uint32_t c, const char* name);

// Walks the tree from `node` with `path` (kLinkPathBytes, its current text the
// prefix) and calls `callback` per used leaf element; false on a fault.
bool MapLayoutToUnwind(sl_RegDesc* descriptor, sl_LayoutNode* node, char* path, uint32_t base,
                       UnwindCallback callback);

bool MapLayoutToVsInUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                    const char*);
bool MapLayoutToVsOutUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                     const char*);
bool MapLayoutToGsInUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                    const char*);
bool MapLayoutToGsOutUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                     const char*);
bool MapLayoutToPsInUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                    const char*);
bool MapLayoutToPsOutUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                     const char*);
bool MapLayoutToVsUniformUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);
bool MapLayoutToGsUniformUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);
bool MapLayoutToPsUniformUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);
bool MapLayoutToVsSamplerUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);
bool MapLayoutToGsSamplerUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);
bool MapLayoutToPsSamplerUnwind_callback(sl_LayoutNode*, sl_RegDesc*, uint32_t, uint32_t, uint32_t,
                                         const char*);

// Record builders of the uniform and sampler callbacks; null on a fault.
Uniform_Constant_Register* NewUniformConstantRegister(sl_LayoutNode* leaf, sl_RegDesc* descriptor,
                                                      uint32_t a, uint32_t b, const char* name);
Uniform_Constant_Register* NewSamplerConstantRegister(sl_LayoutNode* leaf, sl_RegDesc* descriptor,
                                                      uint32_t a, uint32_t b, const char* name);

// Checks the program's transform-feedback varyings against the outputs of
// the last vertex-processing stage and marks the captured ones. A name whose
// base does not fit the 256-byte base name fails (with a fault).
bool CheckXfbVaryingOut(ProgramObject* program, vec_heap_ptr* outputs);

// Splits "base[index]": answers whether the name ends in a subscript. The base
// goes into `base` (`baseBytes` with its NUL) only when it fits; *baseLength
// always receives its length, so a caller can tell a base that did not fit.
inline constexpr size_t kFeedbackBaseBytes = 256;
bool ParseArrayedName(const char* name, char* base, size_t baseBytes, size_t* baseLength,
                      uint32_t* index);
