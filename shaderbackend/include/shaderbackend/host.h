// The compile host: what the shader back end gets from the hardware context
// that compiles through it — the chip's limits and words, the pass-option
// word, and the allocation callbacks every table of a compile comes from.
#pragma once

#include <cstdint>

struct ScHost {
  uint32_t hostWord;    // 10
  uint32_t deviceKind;  // 0x40000 for the devices of this system
  void* scratch;
  uint32_t limits[7];  // from the HwDevice's hardware limits record
  uint32_t (*alloc)(uint32_t size, uint32_t tag, void** result);
  uint32_t (*free)(void* p);
  uint32_t (*grow)(void** array, uint32_t* count, uint32_t add, uint32_t elementSize);
  uint64_t optionWord;
  uint32_t chipFamily;  // 17 selects the scheduler's second co-issue table
  uint32_t chipWord2;
  uint32_t prefetchWord;
  uint8_t flags;  // bit 1: out-of-bound UAV access allowed
  // The variant a stage-code build (scFinalizeStageCode) writes into.
  struct ScCompiledShader* targetVariant;
  uint32_t familyWord;   // the hand-over's gap test applies up to 11
  uint16_t deviceWord;   // low 12 bits: split indexed loads, immediate-lod loads, labels
  uint32_t laneExponent; // a hardware thread has 2 to this power lanes
  uint32_t schedulingFlag; // non-zero: scheduling mode 3 instead of 2
  uint32_t groupSizePreference; // non-zero: list scheduling prefers larger groups
  // Non-zero: the vertex input loads of chip-17 code form a leading load
  // group (the compile marks them when the option word is non-zero), and
  // the hand-over places its own loads behind that group.
  uint32_t loadPlacement;

  // ---- constant limits ----
  // Constant registers of each file that a program type may define (def,
  // defi, defb name registers below these counts).
  uint32_t pixelFloatConstants, pixelIntConstants, pixelBoolConstants;
  uint32_t vertexFloatConstants, vertexIntConstants, vertexBoolConstants;
  uint32_t geometryFloatConstants;
};
inline constexpr uint32_t kScDeviceKind = 0x40000;
// The scratch field is the compile's ChunkHeap (null when there is none).
inline constexpr uint8_t kScHostUavOutOfBound = 1u << 1;
inline constexpr uint64_t kScHostOptionMask = 0xFFD906EFBF7FDF97ull;

struct ScCompileScratch {
  ScHost* host;
  uint32_t words[14];
};

// Destroys the compile scratch heap and clears the host's scratch field.
void scDestroyScratch(ScHost* host);
