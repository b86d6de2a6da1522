// What a hardware context holds of the hardware layer: register templates,
// state caches, slot heaps, the shader-stage memory and the constant buffers
// with their CPU copies.
#pragma once

#include <cstdint>

#include "platform/mm.h"

struct HwDevice;
struct KeyedArray;
struct ScHost;
struct ScCompileScratch;

struct CilFixedShaderTemplate {
  uint32_t words[32];
  KeyedArray* records;
  ScHost* host;
};

// Program types of the hardware stages.
inline constexpr uint32_t kProgramTypeVertex = 0xFFFE;
inline constexpr uint32_t kProgramTypeGeometry = 0xFFFD;
inline constexpr uint32_t kProgramTypePixel = 0xFFFF;
inline constexpr uint32_t kProgramTypeStateA = 0xFFF9;
inline constexpr uint32_t kProgramTypeStateB = 0xFFF8;

struct CilStageMemory {
  uint32_t programType;
  uint32_t words[7];
  void* memory;
  ScCompileScratch* scratch;
};

// A constant buffer with its CPU copy and video memory.
struct CilShaderBuffer {
  uint32_t programType;
  uint32_t id;
  uint32_t length;
  uint32_t words[5];
  MmMemoryFields memory;
  uint8_t* cpuCopy;
};

// Writes from record->position and advances it.
struct CilUnbindRecord {
  uint32_t* position;
};

// Templates and state caches.
void cilInitContextTemplates(HwDevice* device);
void cilInitDefaultTemplatePairs(HwDevice* device, uint32_t* block);
void cilInitFixedShaderTemplate(HwDevice* device, CilFixedShaderTemplate* record);
void cilInitTemplatePairsA(HwDevice* device);
void cilInitTemplatePairsB(HwDevice* device);
void cilInitStateCacheA(HwDevice* device, void** cache);
void cilInitStateCacheB(HwDevice* device, void** cache);
void cilInitStateCacheC(HwDevice* device, void** cache);
void cilInitCacheCBlock(HwDevice* device, uint32_t* block);
void cilInitCacheBBlock(HwDevice* device, uint32_t* block);
void cilFreeStateCacheA(HwDevice* device);
void cilFreeStateCacheB(HwDevice* device);

// Slot heaps.
int32_t cilInitSlotHeapTables(HwDevice* device);
void cilFreeSlotHeaps(HwDevice* device);
// Recycles heap 1 or 2 when it runs low (before every draw's state).
void cilResetSlotHeap(HwDevice* device, uint32_t heap);
void cilMapSlotHeap(HwDevice* device, void* slotHeap);
void cilUnmapSlotHeap(HwDevice* device, void* slotHeap);

// Stage memory.
int32_t cilInitStageMemory(HwDevice* device, CilStageMemory* stage);
void cilFreeStageMemory(HwDevice* device, CilStageMemory* stage);

// Shader constant buffers.
int32_t cilAllocShaderBufferShadow(HwDevice* device, CilShaderBuffer* buffer);
int32_t cilAllocShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
int32_t cilUploadShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
void cilFreeShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
void cilFreeShaderBufferShadow(HwDevice* device, CilShaderBuffer* buffer);

// Per-draw bookkeeping at the start of a command buffer.
void cilPerDrawKick(HwDevice* device, uint32_t mode);
void cilUnbindDirtyTargets(HwDevice* device, CilUnbindRecord* record);
