// The hardware layer's part of device set-up: the limit block and context
// limits with the tile geometry, the host option callbacks, the slot pools,
// the shader-stage callbacks, their registration with the platform's device
// set-up, and the blit templates of a device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"

// Registers the steps below with the platform's device set-up
// (__glQ7SetHwDeviceSetup); the driver does it before it sets up its first
// device. Registering again changes nothing.
void cilRegisterDeviceSetup();

// ---- context limits and the limit block --------------------------------------------

// One of the four surface descriptors of the limit block.
struct CilSurfaceDescriptor {
  const void* tileTable;  // kCilTileTable
  uint32_t tileCount;     // 256
  float offsetX;          // -0.5
  float offsetY;          // -0.5
};
static_assert(sizeof(CilSurfaceDescriptor) == 24);

// The process-wide limit block that every device links to as its chip
// identity record (HwDevice::chipIdentity, words as kChipIdentity*). Shared
// by every hardware context, made by the first, rewritten by each new one and
// freed by the last, under one lock. Words are stored whole and only when
// they change, so readers on other threads take no lock.
struct CilLimitBlock {
  uint32_t chipId;  // 18, 22 or 23
  uint32_t reserved1;
  uint32_t fixed;     // 5
  uint32_t unitMask;  // chip 18: 1 << n, 22: 16 << n, 23: 256 << n
  uint32_t chipCode;  // written by the platform's device set-up
  uint32_t reserved5[3];
  uint32_t deviceInformation[20];  // the first 80 bytes of the device information
  uint32_t reserved28[4];
  CilSurfaceDescriptor surfaces[4];
  uint32_t reserved56[563];
  uint32_t hostFlag;  // the kernel answered the escape (2, 6) with non-zero
  uint32_t infoWord;  // written by the platform's device set-up
  uint32_t reserved621[403];
};
static_assert(offsetof(CilLimitBlock, chipId) == 4 * kChipIdentityChipIdWord);
static_assert(offsetof(CilLimitBlock, fixed) == 8);
static_assert(offsetof(CilLimitBlock, unitMask) == 12);
static_assert(offsetof(CilLimitBlock, chipCode) == 4 * kChipIdentityCodeWord);
static_assert(offsetof(CilLimitBlock, deviceInformation) == 32);
static_assert(offsetof(CilLimitBlock, surfaces) == 4 * kChipIdentityGroupsWord);
static_assert(offsetof(CilLimitBlock, hostFlag) == 4 * kChipIdentityEscapeFlagWord);
static_assert(offsetof(CilLimitBlock, infoWord) == 4 * kChipIdentityInfoWord);
static_assert(sizeof(CilLimitBlock) == 4 * kChipIdentityWords);

// The process-wide context limits (HwDevice::hwLimits), 120 bytes.
struct CilContextLimits {
  uint32_t values[22];  // 8, 16, 4, 4, 8, 320, 256, 16, ..., 8192, 8192
  uint32_t unchanged;
  uint8_t flags[3];
  uint8_t reserved95;
  uint32_t word24;            // 1
  uint32_t units;             // unit blocks that queries and counters sample (1)
  uint32_t counterPageUnits;  // the counter pool's page is this x 8,192 bytes
  uint32_t word27;            // 28
  uint32_t primitiveBatchLog2;  // 5
  uint32_t word29;            // 4
};
static_assert(offsetof(CilContextLimits, unchanged) == 88);
static_assert(offsetof(CilContextLimits, flags) == 92);
static_assert(offsetof(CilContextLimits, units) == 100);
static_assert(offsetof(CilContextLimits, counterPageUnits) == 104);
static_assert(sizeof(CilContextLimits) == 120);

// Tile geometry of 16 KiB tiles by element size class 0-6 (elements of at
// most 8, 16, 32, 64, 128, 256, 512 bits), preceded by 1, 1, 1, 0x4000.
struct CilTileTable {
  uint32_t head[4];
  uint32_t widths[7];
  uint32_t heights[7];
};
extern const CilTileTable kCilTileTable;

// The limit block, the limits and the device's links to them (counted once
// per device), the escape (2, 6) with a command manager, and cleared fence
// bookkeeping. 0x80000002, sharing nothing, when the records cannot be made.
uint32_t cilInitLimits(HwDevice* device, const void* deviceInformation);
// Model byte 1 -> 18, 2 and 3 -> 22, 4 -> 23, anything else 22.
uint32_t cilChipIdFromDevice(uint32_t modelByte);
// The element size class: 0 up to 8 bits, else ceil(log2(bits)) - 3.
uint32_t cilSizeClass(uint32_t elementBits);
// Tile width (A) and height (B) at class + offset; 0 past the table.
uint32_t cilGetSizeClassCapsA(HwDevice* device, uint32_t elementBits, uint32_t offset);
uint32_t cilGetSizeClassCapsB(HwDevice* device, uint32_t elementBits, uint32_t offset);
// Non-zero when at least two of the context's units are enabled by
// Q7GDW_SliceEnableMask.
uint32_t cilMultipleUnitsEnabled(HwDevice* device);
// With a command manager the query pool (its failure is returned at once)
// and the two counter pools (hwlayer/counters.h); always the 80-byte and the two 4-byte pools; then the
// host value and option callbacks.
uint32_t cilInitOverridesAndPools(HwDevice* device);
// Destroys the device's pools and gives back its share of the limit block.
uint32_t cilFreeSlotPools(HwDevice* device);

// ---- host callbacks ---------------------------------------------------------------

// The request handed to a host callback: the key, a copy of it (at most 255
// characters) and where the answer goes: the option callback writes a 32-bit
// value through destination when it knows the key; the value callback stores
// a pointer to its value into *(const void**)destination.
struct CilHostRequest {
  const char* key;
  void* destination;
  char keyBuffer[256];
};
using CilHostCallbackFn = uint32_t (*)(CilHostRequest* request);

// The host option and value callbacks that the kernel-interface library may
// report with the device information; process-wide, null when not supplied.
// The driver itself never supplies them.
void cilSetHostCallbacks(CilHostCallbackFn optionCallback, CilHostCallbackFn valueCallback);
// The host's answers replace the options they name; nothing without a callback.
void cilApplyHostOptions(HwDevice* device);
void cilApplyHostValues(HwDevice* device);

// ---- slot pools -------------------------------------------------------------------

// The pools of a device (HwLayerState::slotPools).
inline constexpr uint32_t kCilPoolQuery = 0;
inline constexpr uint32_t kCilPoolCounter = 1;
inline constexpr uint32_t kCilPoolRecords80 = 2;
inline constexpr uint32_t kCilPoolWordsA = 3;
inline constexpr uint32_t kCilPoolWordsB = 4;
inline constexpr uint32_t kCilPoolUnitCounter = 5;

// A page of a slot pool: one record of the pool's pages list.
struct CilPoolPage {
  PooledListLinks links;  // the ring of used pages
  PooledList* slots;      // 8-byte records; a record in use is a slot in use
  MmMemoryFields memory;  // pageBytes of video memory
  void* mapping;          // null while unmapped
};

// Small records in video memory, handed out as {page, slot}; pages are made
// on demand and kept until the pool is destroyed.
struct CilSlotPool {
  PooledList* pages;  // CilPoolPage records
  uint32_t pageBytes;
  uint32_t slotsPerPage;
  uint32_t slotBytes;
  int32_t currentPage;  // where the last slot was taken, -1 before the first
};

CilSlotPool* cilCreateSlotPool(HwDevice* device, uint32_t pageBytes, uint32_t slotsPerPage);
// Takes a free slot, opening a new page when every page is full. 0, or
// 0x80000002 when a new page cannot be allocated or mapped: no slot is then
// handed out and the page is not kept.
uint32_t cilAllocPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t* pageOut,
                          uint32_t* slotOut, uint32_t allocationType);
// Returns a slot in use to its page; an unknown page or slot is ignored.
void cilReleasePoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t slot);
// The page's memory and the slot's byte offset in it; 0x80000008 for an
// unknown page or slot.
uint32_t cilGetPoolSlotAddress(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t slot,
                               MmMemoryFields** resourceOut, uint32_t* offsetOut);
// Maps the page when unmapped; writes the slot's CPU address, or null when
// the page cannot be mapped. Returns the lock's result.
uint32_t cilMapPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t slot,
                        void** pointerOut);
// In pool mode 1 (Q7GDW_DefaultPoolSettings) unmaps the page and writes null;
// in other modes pages stay mapped and nothing changes.
void cilUnmapPoolSlot(HwDevice* device, CilSlotPool* pool, uint32_t page, uint32_t slot,
                      void** pointerOut);
void cilDestroySlotPool(HwDevice* device, CilSlotPool* pool);

// The stage callbacks are in hwlayer/stage_memory.h and hwlayer/stage_registers.h.

// The blit register templates of a device: the adapter block through its
// escape, then the template from it. The escape's status; on failure the
// template is left as it was.
int32_t cilInitBlitTemplate(HwDevice* device);
int32_t cilInitBlitTemplate2(HwDevice* device);
