// Shader-stage services beside the register blocks: the stage's resource
// table in video memory with its address register, the constant-usage masks
// of a compiled program, and the scratch buffer sized for the bound shaders.
#pragma once

#include <cstdint>

#include "hwlayer/stage_memory.h"
#include "platform/mm.h"

struct HwDevice;
struct HwShader;

inline constexpr uint32_t kCilScratchRelocation = 47;
inline constexpr uint32_t kCilScratchSizeRegister = 0x31003418u;  // (13, 6) masked
inline constexpr uint32_t kCilScratchAddressRegister = 0x30003404u;  // (13, 1)

// The largest per-thread scratch need of the bound shaders and the buffer
// that serves it.
struct CilScratchRecord {
  uint32_t need;  // bytes per thread
  MmMemoryFields buffer;
};

// Copies the stage's 256-byte resource table into video memory (its own
// block with a range packet, or a heap-2 slot in heap mode) and writes the
// stage's table address register at *cursor (advanced). 0 or a negative
// status (nothing written).
int32_t cilEmitStageResourceTable(HwDevice* device, CilStageMemory* stage, uint32_t** cursor);

// Fills the shader's constant masks from its compile state; returns 0.
uint32_t cilComputeSamplerMasks(void* ignored, HwShader* shader);

// Frees a previous buffer (after fences that keep it alive for the work
// before), allocates one for the record's need times the chip's shader units
// and writes its address and size class. The size is computed in 64 bits; a
// size that still needs more than 32 bits after the clamps fails with
// 0x80000002. 0 or the allocator's negative status (then only the fences
// are written).
int32_t cilSetupScratchBuffer(HwDevice* device, CilScratchRecord* scratch, uint32_t** cursor);
