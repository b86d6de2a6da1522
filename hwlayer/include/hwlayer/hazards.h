// Resource hazards between engines: the fence record every resource carries,
// the waits a consumer unit needs before it uses a resource, and the stamps
// and cache-flush words an engine's access leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hwdevice.h"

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
};
static_assert(offsetof(CilResourceFences, writeTracked) == 4);
static_assert(offsetof(CilResourceFences, changed) == 8);
static_assert(offsetof(CilResourceFences, bankValues) == 16);
static_assert(offsetof(CilResourceFences, value) == 40);
static_assert(offsetof(CilResourceFences, engine) == 48);
static_assert(offsetof(CilResourceFences, unitMask) == 52);
static_assert(sizeof(CilResourceFences) == 56);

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
