// What the back end leaves for the hardware side after a compile: the
// compile state of a program and its compiled variants, with the register
// counts, flags, masks and signatures the stage register blocks are built
// from.
#pragma once

#include <cstdint>

#include "platform/mm.h"

// Program types (high half of a version word).
inline constexpr uint32_t kScProgramCompute = 0xFFFA;
inline constexpr uint32_t kScProgramDomain = 0xFFFB;
inline constexpr uint32_t kScProgramHull = 0xFFFC;
inline constexpr uint32_t kScProgramGeometry = 0xFFFD;
inline constexpr uint32_t kScProgramVertex = 0xFFFE;
inline constexpr uint32_t kScProgramPixel = 0xFFFF;

inline constexpr uint32_t kScInputRegisters = 37;
inline constexpr uint32_t kScOutputRegisters = 32;
inline constexpr uint32_t kScComponents = 4;
inline constexpr uint32_t kScVariantBlockWords = 35;
// The largest stage variant key (the pixel stage's).
inline constexpr uint32_t kScVariantKeyBytes = 88;

// Bits of ScSignatureEntry::flags.
inline constexpr uint32_t kScSignatureUsed = 1u << 0;
inline constexpr uint32_t kScSignatureProperty5 = 1u << 5;

struct ScSignatureEntry {
  uint32_t flags;  // kScSignature* bits; interpolation in bits 4 and 7
  uint32_t usage;
  uint32_t usageIndex;
  uint32_t location;
};

struct ScCompileState;
struct ScHost;

// One compiled variant of a program.
struct ScCompiledShader {
  uint32_t versionToken;
  uint32_t programType;  // kScProgram*
  ScCompileState* compileState;  // the program it was compiled from
  uint32_t codePair[2];
  // Register summary counts, set at the end of every compile.
  uint32_t c1, c2, c3, c4;
  uint8_t flagsF;  // bits 0-2
  uint8_t flagsG;  // bits 3, 4, 6
  uint8_t flagsH;  // bit 5
  uint8_t outputTargetMask;
  uint32_t shaderModel;  // above 3 for model 4 and later
  uint32_t domainRegisterWord;  // domain stage
  ScSignatureEntry inputSignature[kScInputRegisters][kScComponents];
  uint32_t signatureFlags;  // bit 0, read by the pixel stage
  ScSignatureEntry outputSignature[kScOutputRegisters][kScComponents];
  // The variant's stage register block, finished by the hardware layer.
  uint32_t stageBlock[kScVariantBlockWords];

  // The code and identity of the variant: the machine code in system memory
  // (from the host's allocator, freed with the variant), its copy in video
  // memory once uploaded, the owning object's serial number in id, the key
  // it was compiled under, and an extra buffer it may own.
  uint32_t* code;
  uint32_t codeLength;     // bytes
  MmMemoryFields codeMemory;
  uint32_t codeAllocated;  // codeMemory holds an allocation
  uint32_t uploadNeeded;   // non-zero: upload again even when allocated
  uint32_t id;
  uint32_t idNext;         // 0
  uint32_t keyIndex;
  uint8_t variantKey[kScVariantKeyBytes];
  uint32_t outputTemplate[8];  // vertex and geometry: the output slot template
  uint32_t ownsExtra;
  void* extra;
};

// The compile state of one program.
struct ScCompileState {
  uint32_t versionWord;  // program type << 16 | major << 8 | minor
  ScCompiledShader* currentVariant;
  uint32_t registerCountT;
  uint32_t registerCountU;
  uint32_t extendedRegisters;  // non-zero: the program uses the extended registers
  uint32_t registerWord;       // R << 9, written by the hardware layer
  // Signature usages the program has among its inputs and outputs.
  uint8_t inputUsage24, inputUsage25, inputUsage26;
  uint8_t outputUsage22, outputUsage23, outputUsage34;
  uint32_t geometryDeclaration;  // maximum output vertices bits 0-10, output topology bits 16-21
  uint32_t geometryCount;        // N
  uint32_t targetFormatMask;     // bit j: a property of output target j
  // Hull stage: the declaration byte (bits 4 to 6), the domain code (0, 1,
  // 2), partitioning, output primitive, the control-point count word and the
  // largest tessellation factor the program asks for.
  uint32_t tessDeclaration;
  uint32_t tessDomain;
  uint32_t tessPartitioning;
  uint32_t tessOutputPrimitive;
  uint32_t controlPointCount;
  float maxTessFactor;
  uint32_t threadGroup[3];  // compute stage layout words
  ScHost* host;  // the host the program was compiled for
};
