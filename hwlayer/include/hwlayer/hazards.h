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
  uint32_t spare[2];
};
static_assert(sizeof(CilBindingMasks) == kHwPendingFlushWords * 4);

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
