// Resource hazards between engines: the fence record every resource carries,
// the waits a consumer unit needs before it uses a resource, and the stamps
// and cache-flush words an engine's access leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hwdevice.h"

// The binding masks the device layer keeps for a resource, in this order;
// the engine accesses read them as the resource's cache-flush words.
struct CilBindingMasks {
  uint32_t m1[4], m2[4];   // shader-resource slots
  uint32_t targets;        // colour slots 0-7, depth 8, stencil 9, unordered access 12-19
  uint32_t w1;
  uint32_t m3[4], e3;
  uint32_t w2;
  uint32_t streamOut;      // low 4 bits
  uint32_t m4[4], e4;
  uint32_t m5[4], e5;
  uint32_t m6[4], e6;
  uint32_t unorderedAccess2;
  uint32_t owned;          // kCilBindingMasksOwned when cilUpdateBindingBits made it
  uint32_t spare;
};
static_assert(sizeof(CilBindingMasks) == kHwPendingFlushWords * 4);
static_assert(offsetof(CilBindingMasks, targets) == 32);
static_assert(offsetof(CilBindingMasks, streamOut) == 64);
static_assert(offsetof(CilBindingMasks, unorderedAccess2) == 128);
inline constexpr uint32_t kCilBindingMasksOwned = 0x4d41534b;

// What the device layer's bindings record in the masks: bit n of `targets`
// for colour target n, kCilMaskDepthTarget and kCilMaskStencilTarget for the
// depth and stencil targets; bit b of `w1` for vertex-buffer slot b, bit 0
// of `w2` for the index buffer; bit i of `streamOut` for stream-output slot
// i.
inline constexpr uint32_t kCilMaskDepthTarget = 1u << 8;
inline constexpr uint32_t kCilMaskStencilTarget = 1u << 9;
inline constexpr uint32_t kCilMaskIndexBuffer = 1u << 0;

// Which fence engines last touched a resource and with which values.
struct CilResourceFences {
  uint32_t readTracked;   // reads are ordered by fence engine 9
  uint32_t writeTracked;  // writes are ordered by fence engine 10
  // Per consumer unit: bit k when fence engine 8 + k touched the resource
  // since the unit last recorded its waits.
  uint8_t changed[kHwUnitCount];
  uint64_t bankValues[3];  // of fence engines 8, 9 and 10
  uint64_t value;          // of the last engine 0-7 that touched it
  uint32_t engine;         // that engine
  uint32_t unitMask;       // units that have not yet recorded a wait for value
  const CilBindingMasks* masks;  // the device layer's, or null for none
};
static_assert(offsetof(CilResourceFences, writeTracked) == 4);
static_assert(offsetof(CilResourceFences, changed) == 8);
static_assert(offsetof(CilResourceFences, bankValues) == 16);
static_assert(offsetof(CilResourceFences, value) == 40);
static_assert(offsetof(CilResourceFences, engine) == 48);
static_assert(offsetof(CilResourceFences, unitMask) == 52);
static_assert(offsetof(CilResourceFences, masks) == 56);
static_assert(sizeof(CilResourceFences) == 64);

// Clears `clear` and sets `set` in one word of the fence record's binding
// masks. The masks are made (zero-filled) when a bit is first set and freed
// when no bit is left; without a fence record, or when no memory can be had
// for the masks, nothing is recorded.
void cilUpdateBindingBits(CilResourceFences* fences, uint32_t CilBindingMasks::*word,
                          uint32_t clear, uint32_t set);
struct CilResource;
// Frees the binding masks of the resource's fence records (its own, its
// render twin's and its planes'); resource destruction calls it.
void cilReleaseBindingMasks(CilResource* resource);

// A use of a resource by consumer unit `unit`, on behalf of engine class
// `engineClass` (a fence engine 0-10; the draw emission uses 9).
struct CilUseRequest {
  CilResourceFences* fences;  // or null
  uint32_t engineClass;
  uint32_t unit;
};

// An access of a resource by fence engine `engine`.
struct CilAccessRequest {
  CilResourceFences* fences;  // or null
  uint32_t engine;
  uint32_t* engineMask;        // receives bit engine; handed to cilFlushMask later
  const uint32_t* flushRecord;  // the resource's kHwPendingFlushWords words, or null
};

// Whether a use of class a needs no wait for fence engine e (same queue).
bool cilSameQueue(uint32_t engineClass, uint32_t engine);

void cilTrackResourceUse(HwDevice* device, const CilUseRequest* request);
void cilRecordEngineAccess(HwDevice* device, const CilAccessRequest* request);
// Unit `unit` must wait for the record's fence.
void cilAddFenceDependency(HwDevice* device, const CilSyncRecord* sync, uint32_t unit);
// Marks an auxiliary read (written 0) or write of the resource for units 0-3.
void cilMarkResourceUse(HwDevice* device, CilResourceFences* fences, uint32_t written);
