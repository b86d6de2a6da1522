// The state emission's records inside a hardware context: the dirty record
// whose set bits name the register groups to write before the next draw,
// and the staging cursors of the emission.
#pragma once

#include <cstdint>

struct HwResourceView;

// Setters only set bits; the group emitters clear what they wrote.
struct EmitDirtyState {
  uint32_t vertexInputBits;    // 0x01 index buffer address and size, 0x02 index offset
  uint32_t vertexElementMask;  // bit d: vertex element d
  uint32_t vertexBufferMask;   // bit b: address, size and valid bit of slot b
  uint32_t vertexOffsetMask;   // bit b: start offset of slot b
  uint32_t vertexStrideMask;   // bit b: stride of slot b
  uint16_t vertexStageBits;
  uint16_t vertexConstantSlots;
  uint16_t geometryStageBits;
  uint16_t geometryConstantSlots;
  uint32_t streamOutBits;
  uint32_t rasterBits;
  uint16_t pixelStageBits;
  uint16_t pixelConstantSlots;
  uint64_t unitResourceMask;  // bits 0-47
  uint64_t unitSamplerMask;
  uint64_t unitValidateMask;
  uint16_t pixelUnitHazardSlots;
  uint16_t vertexUnitHazardSlots;
  uint16_t geometryUnitHazardSlots;
  uint8_t outputMergerBits[4];
  uint8_t targetBits[4];
  uint32_t vertexVariantBits;
  uint32_t pixelVariantBits;
  uint32_t keyBits;
};

inline constexpr uint64_t kEmitAllUnits = 0xFFFFFFFFFFFFull;  // 48 texture units

// Bits of the stage groups' words.
inline constexpr uint16_t kEmitStageModeBlock = 0x01;
inline constexpr uint16_t kEmitStageRegisters = 0x02;
inline constexpr uint16_t kEmitStageCodeAddress = 0x04;
inline constexpr uint16_t kEmitStageConstants = 0x10;

// The shader resources the stages sample: per texture unit its view, and per
// stage (vertex, geometry, pixel) whether it is present, its highest resource
// slot and, when it has a map, the unit of each slot (kEmitNoUnit: none;
// without a map slot i is unit i).
inline constexpr uint32_t kEmitUnits = 48;
inline constexpr uint8_t kEmitNoUnit = 48;
struct EmitStageResources {
  uint8_t present;
  uint8_t hasMap;
  int32_t highestSlot;  // -1: none
  uint8_t unitOfSlot[kEmitUnits];
};
struct EmitResourceState {
  HwResourceView* views[kEmitUnits];
  EmitStageResources stages[3];
};

// Staging: the first staged word of the current emission or open command and
// the next word to write. Both are null between draws.
struct HwEmitState {
  uint32_t* stagingStart;
  uint32_t* cursor;
  EmitDirtyState dirty;
  EmitResourceState resources;
  void* pendingCounterSample;  // a counter record to sample into this emission, or null
};
