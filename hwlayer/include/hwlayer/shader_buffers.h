// Shader data buffers beyond the basic allocation calls of context_state.h:
// buffers over caller memory, partial uploads, and the per-shader caches of
// vertex-side and pixel-side variants that each carry such a buffer.
#pragma once

#include <cstdint>

#include "hwlayer/context_state.h"

struct HwDevice;
struct KeyedArray;

// Relocation types of the address words: vertex side at base + slot, pixel
// side (and the second address of the two-address buffer) at base + slot.
inline constexpr uint32_t kCilVertexBufferRelocation = 32;
inline constexpr uint32_t kCilPixelBufferRelocation = 34;
// Variant caches report full at this many records.
inline constexpr uint32_t kCilVariantCacheRecords = 1024;

// As cilAllocShaderBufferShadow for data and packet memory the caller holds
// (length rounded up to 4 bytes of data, packet of 8 or 16 bytes).
void cilInitShaderBuffer(HwDevice* device, CilShaderBuffer* buffer, uint8_t* data,
                         uint32_t* packet);
// Points a reused record's buffer at its own data, packet and memory.
void cilRebindShaderBuffer(HwDevice* device, CilShaderBuffer* buffer, uint8_t* data,
                           uint32_t* packet);
// Heap mode: the whole shadow into a new heap-2 block (copied when the heap is
// mapped, else uploaded at the cursor). Otherwise shadow bytes offset ..
// offset + size - 1 into the same bytes of the buffer's memory, allocated
// first when missing. 0 or the first failure.
int32_t cilUploadConstants(HwDevice* device, CilShaderBuffer* buffer, uint32_t offset,
                           uint32_t size, uint32_t** cursor);

// The generic address-range packet over size bytes at offset of the memory,
// at *cursor (advanced), or in a command of its own without one.
void cilEmitAddressRange(HwDevice* device, MmMemoryFields* memory, uint32_t size,
                         uint32_t offset, uint32_t** cursor);

// One cache per shader and side: a keyed array of 4-byte keys whose record 0
// (key 0) the shader object made; the index last handed out and whether it
// changed.
struct CilVariantCache {
  KeyedArray* records;
  uint32_t lastIndex;
  uint32_t changed;
};

struct CilVertexVariantRecord {
  uint32_t key;
  CilShaderBuffer buffer;
  alignas(4) uint8_t outputInfo[12];
  uint32_t packet[2];
  uint8_t* data() { return outputInfo; }
};

struct CilPixelVariantRecord {
  uint32_t key;
  CilShaderBuffer buffer;
  alignas(4) uint8_t inputKey[48];
  uint32_t packet[2];
  uint8_t inputModes[8];
  uint8_t* data() { return inputKey; }
};

// Makes the cache's array and its record 0; false when out of memory.
bool cilCreateVariantCache(CilVariantCache* cache, uint32_t recordSize);
// Frees every record's memory and shadow, and the array.
void cilDestroyVariantCache(HwDevice* device, CilVariantCache* cache, bool pixelSide);

// The record of `key` in *record. 1 when it is new and the caller fills it
// (key, buffer kind, slot and length, init, allocate, data, upload), 0 when
// it existed, 0x80000002 (record null) when no record can be had. A full
// cache frees every record but record 0 first.
int32_t cilLookupVertexShaderVariant(HwDevice* device, uint32_t key, CilVariantCache* cache,
                                     CilVertexVariantRecord** record);
int32_t cilLookupPixelShaderVariant(HwDevice* device, uint32_t key, CilVariantCache* cache,
                                    CilPixelVariantRecord** record);
