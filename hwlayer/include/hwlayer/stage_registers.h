// Register blocks of compiled shaders: the block of a hardware shader object
// (built once per program) and the block of each compiled variant (finished
// once per variant), written by the stage records' second and third
// callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hwlayer/shader_buffers.h"
#include "platform/mutex_guard.h"
#include "shaderbackend/compiled_shader.h"

struct HwDevice;
struct KeyedArray;

inline constexpr uint32_t kCilShaderBlockWords = 32;

// The hardware shader object: its header, followed in the same allocation by
// the compile state. Zero-filled at creation, so register words the callbacks
// do not write stay 0.
struct HwShader {
  ScCompileState* compileState;
  uint32_t serial;
  KeyedArray* variants;  // ScCompiledShader records
  int32_t currentVariant;
  uint32_t usedResourceMask;  // one bit per resource-table entry the program reads
  // The object's register block: its length in bytes (in dwords for the
  // pixel stage) and its words.
  uint32_t blockLength;
  uint32_t block[kCilShaderBlockWords];

  // ---- constant masks and the variant in use ----
  // Per float block k (16 constants): bit i when constant 16 k + i is read.
  uint16_t allUsed[16];
  // Per block (0-15 float, 16 integer, 17 boolean): constants the program
  // defines itself, and those it reads without defining (from the store).
  uint16_t ownConstants[18];
  uint16_t storeConstants[18];
  uint32_t ownBlocks;    // bit k: ownConstants[k] non-zero
  uint32_t storeBlocks;  // bit k: storeConstants[k] non-zero
  // Model 3 and below: ownBlocks | storeBlocks; model 4 and above: bit i =
  // constant slot i used.
  uint32_t usedMask;
  uint32_t variantChanged;  // the current variant index changed

  // The per-variant stage buffer records (vertex side for vertex and
  // geometry shaders, pixel side for fragment shaders), record 0 made at
  // creation.
  CilVariantCache stageRecords;

  // Serialises the variant hand-over of this shader (lookup, finalisation,
  // upload): contexts that share a program may draw on two threads at once,
  // and the hand-over writes the compile state. Valid zero-filled.
  OsRecursiveLock patchLock;
  // Moves at every variant lookup and patch of the shader (under patchLock,
  // before either writes the compile state or the variants): a reader that
  // finds it where it was knows the stage's patch state unchanged.
  uint32_t patchGeneration;
};

// The register word R of a program: (U + 3) / 4 + T, + 32 with the extended
// registers. Stores R << 9 in the compile state's register word.
void cilComputeStageRegisterWord(ScCompileState* state, uint32_t* registerWord);
// Runs the second callback of the shader's stage (by the program type of its
// compile state), then finishes the current variant. 0x80000008 for a shader
// without a compile state or of an unknown program type.
uint32_t cilInitStageShader(HwDevice* device, HwShader* shader);
// Runs the third callback of the variant's stage; 0x80000008 for an unknown
// program type.
uint32_t cilFinishStageShader(HwDevice* device, ScCompiledShader* variant);

// Second callbacks (object: the HwShader) and third callbacks (object: the
// ScCompiledShader). Running one again gives the same words.
uint32_t cilCsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilDsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilHsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilGsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilVsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilPsBuildShaderState(HwDevice* device, void* shader);
uint32_t cilCsFinishShaderState(HwDevice* device, void* variant);
uint32_t cilDsFinishShaderState(HwDevice* device, void* variant);
uint32_t cilHsFinishShaderState(HwDevice* device, void* variant);
uint32_t cilGsFinishShaderState(HwDevice* device, void* variant);
uint32_t cilVsFinishShaderState(HwDevice* device, void* variant);
uint32_t cilPsFinishShaderState(HwDevice* device, void* variant);
