// The shader-stage memory of a hardware context: per stage the register
// image areas the emission copies per draw, the two mode blocks, and the
// video memory of the stage's parameter block, resource block, constant
// store, constant rings and resource table.
#pragma once

#include <cstdint>

#include "platform/mm.h"

struct HwDevice;
struct HwShader;
struct ScCompileScratch;

// One allocation of blockCount equal blocks (memory kind 4), optionally kept
// mapped.
struct CilBlockRing {
  uint32_t type;  // allocation type
  uint32_t blockSize;
  uint32_t blockCount;
  MmMemoryFields memory;
  void* mapping;
  uint32_t next;  // index of the next block
  uint32_t keepMapped;
};

inline constexpr uint32_t kCilStageRings = 18;
inline constexpr uint32_t kCilStageTableSlots = 16;
inline constexpr uint32_t kCilStageImageBytes = 88;  // the largest register image (pixel)
inline constexpr uint32_t kCilParameterBlockBytes = 128;
inline constexpr uint32_t kCilResourceBlockBytes = 256;
inline constexpr uint32_t kCilConstantStoreBytes = 4608;
inline constexpr uint32_t kCilResourceTableBytes = 256;  // 16 descriptors of 16 bytes
inline constexpr uint32_t kCilRingBlocks = 1024;
inline constexpr uint32_t kCilRingBlockBytes = 256;
// A heap client index that was not registered.
inline constexpr int32_t kCilNoHeapEntry = -1;

struct CilStageMemory {
  uint32_t programType;       // the stage: 0xFFFA compute ... 0xFFFF pixel
  uint32_t hasParameterArea;  // 1 for the vertex and pixel stages
  uint32_t reserved;
  HwShader* shader;     // the bound shader, set by the emission
  void** stageTable;    // the context's per-stage pointer table (kCilStageTableSlots), or null
  uint8_t* parameterArea;  // the stage's current register image (parameterCopy)
  uint32_t parameterSize;  // bytes: vertex 84, hull 4, domain 4, geometry 20, pixel 88
  MmMemoryFields parameterBlock;  // 128 bytes, allocation type = stage record word 1
  int32_t heapParameterEntry;     // heap-1 client (heap mode)
  uint32_t heapSlots;             // heap slots per parameter block (heap mode)
  uint32_t heapUnit;
  MmMemoryFields resourceBlock;   // 256 bytes, allocation type = stage record word 2
  int32_t heapResourceEntry;      // heap-1 client (heap mode)
  int32_t heapSamplerEntry;       // heap-1 client of the pixel sampler table (heap mode)
  MmMemoryFields constantStore;   // 4,608 bytes, allocation type = stage record word 3
  uint32_t constantOffsets[3];    // float, integer and boolean parts of the store
  CilBlockRing rings[kCilStageRings];  // per-draw constant rings, one per constant block
  int32_t heap2Entries[kCilStageRings];  // heap-2 clients of one slot
  int32_t heap2Large[2];                 // heap-2 clients of 16 slots
  MmMemoryFields resourceTableBlock;     // 256 bytes, allocation type = stage record word 3
  CilBlockRing extraRing;
  int32_t resourceTableHeapEntry;        // heap-2 client of the resource table
  uint8_t resourceTable[kCilResourceTableBytes];  // filled by the emission
  const uint32_t* blockA;  // the two mode blocks (masked register writes)
  const uint32_t* blockB;
  uint32_t blockAWords;
  uint32_t blockBWords;
  // Register areas laid out by the stage's first callback: the mode blocks,
  // the geometry stage's further blocks (four of them the primitive-class
  // blocks for classes 1-4), the register image, the parameter area and
  // the copy area.
  uint32_t modeBlocks[2][9];
  uint32_t geometryBlocks[10][3];
  alignas(4) uint8_t image[kCilStageImageBytes];
  alignas(4) uint8_t parameterCopy[kCilStageImageBytes];
  alignas(4) uint8_t copyArea[kCilStageImageBytes];
  ScCompileScratch* scratch;
};

// Runs the stage record's first callback, then allocates the stage's video
// memory, rings and heap clients. The first negative status of an allocation
// is returned; what was made before it stays for cilFreeStageMemory.
int32_t cilInitStageMemory(HwDevice* device, CilStageMemory* stage);
// Frees every allocation and ring the record holds and clears its handles,
// so a second call, or a call on a zeroed record, frees nothing.
void cilFreeStageMemory(HwDevice* device, CilStageMemory* stage);

// First callbacks of the stage records (object: the CilStageMemory); each
// lays out its stage's blocks and register areas. The compute one does
// nothing.
uint32_t cilCsInitStage(HwDevice* device, void* stage);
uint32_t cilDsInitStage(HwDevice* device, void* stage);
uint32_t cilHsInitStage(HwDevice* device, void* stage);
uint32_t cilGsInitStage(HwDevice* device, void* stage);
uint32_t cilVsInitStage(HwDevice* device, void* stage);
uint32_t cilPsInitStage(HwDevice* device, void* stage);
