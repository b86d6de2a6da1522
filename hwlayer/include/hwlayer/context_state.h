// What a hardware context holds of the hardware layer: register templates,
// state caches, slot heaps, the shader-stage memory and the constant buffers
// with their CPU copies.
#pragma once

#include <cstdint>

#include "hwlayer/linkage.h"
#include "hwlayer/stage_memory.h"
#include "hwlayer/state_caches.h"
#include "platform/mm.h"

struct HwDevice;
struct KeyedArray;
struct ScHost;
struct ScCompileScratch;

// The linkage template of the context, marked as a vertex-stage record.
struct CilFixedShaderTemplate {
  CilLinkageTemplate linkage;
  uint32_t programType;  // kProgramTypeVertex
  uint32_t recordSize;   // 128
  uint32_t stageWord;    // 0x04020100
  KeyedArray* records;
  ScHost* host;
};

// Program types of the hardware stages.
inline constexpr uint32_t kProgramTypeVertex = 0xFFFE;
inline constexpr uint32_t kProgramTypeGeometry = 0xFFFD;
inline constexpr uint32_t kProgramTypePixel = 0xFFFF;
inline constexpr uint32_t kProgramTypeStateA = 0xFFF9;
inline constexpr uint32_t kProgramTypeStateB = 0xFFF8;

// A block of shader-read data: its CPU copy (the shadow), its video-memory
// copy and the register packet that points a shader register at that copy.
struct CilShaderBuffer {
  uint32_t programType;  // kProgramTypeStateA: vertex side; any other: pixel side
  uint32_t id;           // buffer slot within its side
  uint32_t length;       // data bytes
  uint32_t packetBytes;  // 8, or 16 for the two-address buffer
  uint32_t ownsShadow;   // the shadow (data and packet) was allocated here
  uint32_t twoAddress;   // vertex side, slot 2
  uint32_t offset;       // of the data in target (heap mode: heap slot x 256)
  uint32_t heapSlots;    // heap mode: slots per copy
  uint64_t heapClient;   // heap mode: the heap-2 client of this side and slot
  MmMemoryFields memory;   // the buffer's own video memory
  MmMemoryFields* target;  // what the packet points at: memory, or heap 2's memory
  uint8_t* cpuCopy;        // the shadow
  uint32_t* packet;        // the address packet (packetBytes)
};

// Writes from record->position and advances it.
struct CilUnbindRecord {
  uint32_t* position;
};

// Templates and state caches.
void cilInitContextTemplates(HwDevice* device);
void cilInitDefaultTemplatePairs(HwDevice* device, uint32_t* block);
void cilInitFixedShaderTemplate(HwDevice* device, CilFixedShaderTemplate* record);

// ---- slot heaps ------------------------------------------------------------------
//
// In heap mode (option Q7GDW_BLOCKPOOL non-zero) each device owns two heaps of
// 4,096 slots of 256 bytes in one video-memory allocation each (heap 1 in
// memory kind 2, heap 2 in kind 4), with a bitmap of used slots. A block is
// 1, 2, 4, 8 or 16 consecutive slots; slots are never released one by one:
// the whole heap is recycled when it runs low, keeping only the latest block
// of each registered client. Heaps are named by number, 1 or 2; any other
// number, or a device without heaps, makes every call do nothing.

inline constexpr uint32_t kCilSlotHeapSlots = 4096;
inline constexpr uint32_t kCilSlotBytes = 256;
inline constexpr uint32_t kCilSlotHeapClients = 64;
inline constexpr uint32_t kCilSlotHeapMaxBlock = 16;  // slots
// What cilAllocHeapSlot and cilReserveHeapEntry give when they cannot serve.
inline constexpr uint32_t kCilSlotHeapFailed = 0xFFFFFFFFu;

struct CilSlotHeapClient {
  uint32_t size;   // slots given at registration
  uint32_t count;  // slots of its latest block
  uint32_t slot;   // first slot of its latest block, kCilSlotHeapFailed before one
};

struct CilSlotHeap {
  uint32_t total;        // slots
  uint32_t cursor;       // first bitmap byte that is not full (all before it are)
  uint32_t bitmapBytes;  // (total + 7) / 8
  uint8_t* bitmap;       // bit b of byte k is slot 8k + b
  uint32_t free;         // slots not marked
  uint32_t reserved;     // sum of the clients' sizes
  uint32_t clientCount;
  CilSlotHeapClient clients[kCilSlotHeapClients];
  MmMemoryFields allocation;  // total x 256 bytes
  void* mapping;              // CPU address while mapped
  uint32_t mapped;
  uint32_t mapFailed;    // a mapping failed after an earlier one had succeeded
  uint32_t mappedOnce;   // a mapping has succeeded
};

// Builds the lookup table and heaps 1 and 2 in heap mode; 0 without it. The
// first failure is returned (what was made stays for cilFreeSlotHeaps).
int32_t cilInitSlotHeapTables(HwDevice* device);
// Clears the record and gives it slots x 256 bytes of memory kind 4 (kind4
// set) or 2, and its bitmap. The allocator's failure is returned unchanged,
// 0x80000002 when the bitmap cannot be had.
int32_t cilInitSlotHeap(HwDevice* device, CilSlotHeap* heap, uint32_t slots, uint32_t kind4);
// Frees both heaps (unmapping a mapped one); safe on a device without heaps.
void cilFreeSlotHeaps(HwDevice* device);
void cilDestroySlotHeap(HwDevice* device, CilSlotHeap* heap);
// Registers a client whose blocks are at most `size` slots; its entry index,
// or kCilSlotHeapFailed when the heap is absent or has no free entry.
uint32_t cilReserveHeapEntry(HwDevice* device, uint32_t heap, uint32_t size);
// Takes count (1, 2, 4, 8 or 16) consecutive free slots as the client's
// latest block and returns the first slot (byte offset slot x 256). Returns
// kCilSlotHeapFailed, changing nothing, for another count, an unknown client,
// or when no free run lies between the cursor and the end of the bitmap; the
// caller then recycles the heap (cilResetSlotHeap) and tries once more, or
// takes its path without the heap.
uint32_t cilAllocHeapSlot(HwDevice* device, uint32_t heap, uint32_t client, uint32_t count);
// Recycles the heap when fewer than 2 x reserved slots are free: submits the
// command buffers, then frees every slot except each client's latest block.
void cilResetSlotHeap(HwDevice* device, uint32_t heap);
// Called for heap 2 when a command buffer begins and when it is closed:
// mapping is skipped when mapped already or without memory; unmapping happens
// only while mapped and a reset is due.
void cilMapSlotHeap(HwDevice* device, uint32_t heap);
void cilUnmapSlotHeap(HwDevice* device, uint32_t heap);

// ---- block rings ------------------------------------------------------------------

// CilBlockRing is in hwlayer/stage_memory.h.

// 0, the allocator's failure, 0x80000002 when the size does not fit 32 bits,
// or the lock's failure when keepMapped asked for a mapping that failed (the
// memory then stays for cilFreeBlockRing).
int32_t cilInitBlockRing(HwDevice* device, uint32_t blockSize, uint32_t blockCount,
                         uint32_t type, CilBlockRing* ring, uint32_t keepMapped);
void cilFreeBlockRing(HwDevice* device, CilBlockRing* ring);

// Shader constant buffers.
int32_t cilAllocShaderBufferShadow(HwDevice* device, CilShaderBuffer* buffer);
int32_t cilAllocShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
int32_t cilUploadShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
void cilFreeShaderBuffer(HwDevice* device, CilShaderBuffer* buffer);
void cilFreeShaderBufferShadow(HwDevice* device, CilShaderBuffer* buffer);
// The buffer's address packet at *cursor (advanced).
void cilEmitBufferAddress(HwDevice* device, CilShaderBuffer* buffer, uint32_t** cursor);

// Per-draw bookkeeping at the start of a command buffer.
void cilPerDrawKick(HwDevice* device, uint32_t mode);
void cilUnbindDirtyTargets(HwDevice* device, CilUnbindRecord* record);
