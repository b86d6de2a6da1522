// The summary of a linked program's interface that the link leaves for the
// GL side: attributes, samplers, uniforms, uniform blocks, the varyings of
// each stage boundary and the fragment outputs, each an array of fixed rows.
// The GL program record embeds one; the compiler keeps its own copy. Every
// per-stage array of three is indexed vertex, fragment, geometry.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgramAttributeRow {
  char* name;
  uint32_t kind;
  uint32_t index;
  uint32_t dataType;
  uint32_t registerIndex;
  uint32_t location;
  int32_t arraySize;  // -1 when not an array
  uint32_t componentMask;
};

struct ProgramSamplerElement {
  uint32_t usedInStage[3];
  uint32_t registerInStage[3];  // the sampler slot in that stage
};

struct ProgramSamplerRow {
  char* name;  // base name, without subscript
  uint32_t rowIndex;
  uint32_t dataType;
  uint32_t arrayed;
  uint32_t elementCount;
  uint32_t* elementValues;
  ProgramSamplerElement* elements;
  uint32_t baseLocation;
};

struct ProgramUniformRow {
  uint32_t rowIndex;
  char* name;  // base name; an array's buffer has three zeroed bytes more
  uint32_t stateCode;
  uint32_t dataType;
  uint32_t size;
  uint32_t arrayed;
  uint32_t elementCount;
  uint32_t lowestElement;
  uint32_t elementEnd;
  uint32_t bindable;
  uint32_t ownerRow;
  int32_t blockIndex;  // -1 when in no block
  uint32_t arrayStride;
  uint32_t matrixStride;
  uint32_t rowMajor;
  int32_t blockOffset;  // -1 outside blocks
  uint32_t usedInStage[3];
  uint32_t constantBufferInStage[3];
  uint32_t startInStage[3];  // 32-bit words
  uint32_t endInStage[3];
  uint8_t* value;
  uint32_t baseLocation;
  uint32_t attachedBuffer;  // GL side: the buffer object name a bindable row takes, 0 for none
};

struct ProgramBlockRow {
  char* name;
  uint32_t blockIndex;
  uint32_t size;  // bytes
  uint32_t memberCount;
  uint32_t memberCapacity;
  int32_t* members;  // uniform row indices, unfilled slots -1
  uint32_t usedInStage[3];
  uint32_t constantBufferInStage[3];
  uint32_t binding;  // GL side: the uniform-buffer binding point glUniformBlockBinding gives, 0 after link
};

struct ProgramVaryingRow {
  char* baseName;
  char* name;
  uint32_t kind;
  uint32_t index;
  uint32_t dataType;
  uint32_t elementCount;
  uint32_t firstElement;
  uint32_t elementEnd;
  uint32_t registerIndex;
  uint32_t componentMask;
  uint32_t registerCount;  // outputs only
};

struct ProgramFragmentOutputRow {
  char* name;
  uint32_t colourSlot;
  uint32_t location;
  uint32_t secondaryRegister;
};

struct ProgramBindingTables {
  uint32_t attributeNameLength;  // longest name with its NUL
  uint32_t activeAttributeCount;
  uint32_t attributeRowCount;
  ProgramAttributeRow* attributes;
  uint32_t samplerNameLength;
  uint32_t samplerRowCount;
  ProgramSamplerRow* samplers;
  uint32_t uniformNameLength;
  uint32_t userRowCount;
  uint32_t locatableRowCount;  // user rows plus bindable-buffer rows
  uint32_t uniformRowCount;    // built-in rows included
  ProgramUniformRow* uniforms;
  uint32_t blockNameLength;
  uint32_t blockRowCount;
  ProgramBlockRow* blocks;
  uint32_t vertexOutputCount;
  ProgramVaryingRow* vertexOutputs;
  uint32_t geometryInputCount;
  ProgramVaryingRow* geometryInputs;
  uint32_t geometryOutputCount;
  ProgramVaryingRow* geometryOutputs;
  uint32_t fragmentInputCount;
  ProgramVaryingRow* fragmentInputs;
  uint32_t fragmentOutputCount;
  ProgramFragmentOutputRow* fragmentOutputs;
};
static_assert(offsetof(ProgramBindingTables, attributes) == 16);
static_assert(offsetof(ProgramBindingTables, samplers) == 32);
static_assert(offsetof(ProgramBindingTables, uniforms) == 56);
static_assert(offsetof(ProgramBindingTables, blocks) == 72);
static_assert(offsetof(ProgramBindingTables, fragmentOutputs) == 152);
static_assert(sizeof(ProgramBindingTables) == 160);
