// Resource hazards between engines. Before a unit uses a resource, the waits
// it needs are recorded in the unit's wait record (cilFlushPending writes
// them); after an engine touched a resource, the resource is stamped with the
// value that engine's next fence carries and the cache-flush words later
// users need are collected in the device.
#include "hwlayer/hazards.h"

#include "hwlayer/fences.h"
#include "sync_private.h"

namespace {

constexpr uint32_t kFirstBankEngines = 8;
constexpr uint32_t kMarkedUnits = 4;  // units 0-3 see the changed bits

// M[a][e]: a use of class a needs no wait for fence engine e.
constexpr auto kSameQueue = [] {
  struct Table {
    bool m[kHwEngineCount][kHwEngineCount];
  } t{};
  for (uint32_t a = 0; a < kFirstBankEngines; ++a) t.m[a][a] = true;
  t.m[1][8] = t.m[8][1] = true;
  t.m[4][9] = t.m[6][9] = t.m[7][9] = true;
  return t;
}();

bool holds(const CilUnitWaits& w, uint32_t e, uint64_t v) {
  return (w.mask >> e & 1) && w.values[e] >= v;
}

// Puts a wait for engine e at v into w unless w already covers it, the use
// runs on e's queue, or there is nothing to wait for. True when added.
bool addWait(CilUnitWaits& w, uint32_t a, uint32_t e, uint64_t v) {
  if (v == 0 || holds(w, e, v) || kSameQueue.m[a][e]) return false;
  w.mask |= 1u << e;
  w.values[e] = v;
  return true;
}

void orWords(HwDevice* d, const uint32_t* record, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last; ++i) d->pendingFlush[i] |= record[i];
}

// The flush words of the first families: 0-5 for reads, 6-9 for writes, 10.
void orBaseWords(HwDevice* d, const CilResourceFences& r, const uint32_t* record) {
  if (r.readTracked) orWords(d, record, 0, 5);
  if (r.writeTracked) orWords(d, record, 6, 9);
  orWords(d, record, 10, 10);
}

void orFirstBankWords(HwDevice* d, const CilResourceFences& r, const uint32_t* record) {
  const uint32_t family = cilsync::chipFamily(d);
  const bool subFamily2 = cilsync::chipSubFamily(d) == 0x40002;
  switch (family) {
    case 0x20000: case 0x30000: case 0x90000: case 0x90001:
      orBaseWords(d, r, record);
      return;
    case 0xA0000: case 0x40000:
      if (family == 0xA0000 && cilsync::chipRevision(d) > 11) {
        if (r.readTracked) orWords(d, record, 19, 32);
        orWords(d, record, 34, 34);
      }
      if (subFamily2) {
        if (r.readTracked) orWords(d, record, 19, 32);
        orWords(d, record, 34, 34);
      }
      if (r.readTracked) orWords(d, record, 11, 16);
      if (r.writeTracked) orWords(d, record, 17, 17);
      orWords(d, record, 18, 18);
      orBaseWords(d, r, record);
      return;
    default:
      return;
  }
}

void orSecondBankWords(HwDevice* d, const uint32_t* record) {
  const uint32_t family = cilsync::chipFamily(d);
  const bool subFamily2 = cilsync::chipSubFamily(d) == 0x40002;
  switch (family) {
    case 0x20000: case 0x30000: case 0x90000: case 0x90001:
      orWords(d, record, 10, 10);
      return;
    case 0xA0000: case 0x40000:
      if ((family == 0xA0000 && cilsync::chipRevision(d) > 11) || subFamily2)
        orWords(d, record, 34, 34);
      orWords(d, record, 18, 18);
      orWords(d, record, 10, 10);
      return;
    default:
      return;
  }
}

}  // namespace

bool cilSameQueue(uint32_t engineClass, uint32_t engine) {
  return engineClass < kHwEngineCount && engine < kHwEngineCount &&
         kSameQueue.m[engineClass][engine];
}

void cilTrackResourceUse(HwDevice* device, const CilUseRequest* request) {
  if (!request || !request->fences) return;
  const uint32_t u = request->unit, a = request->engineClass;
  if (u >= kHwUnitCount || a >= kHwEngineCount) return;
  CilResourceFences& r = *request->fences;
  CilEngineFences& f = device->fences;
  CilUnitWaits& w = f.waits[u];
  if (!(f.pendingMask >> u & 1)) w.mask = 0;

  bool added = false;
  if (a < kFirstBankEngines) {
    for (uint32_t k = 0; k < 3; ++k)
      if (r.changed[u] >> k & 1) added |= addWait(w, a, kFirstBankEngines + k, r.bankValues[k]);
    if (r.readTracked) added |= addWait(w, a, kCilFenceRead, f.readValue);
    if (r.writeTracked) added |= addWait(w, a, kCilFenceWrite, f.writeValue);
    r.changed[u] = 0;
  }
  if (r.engine < kHwEngineCount) added |= addWait(w, a, r.engine, r.value);
  r.unitMask &= ~(1u << u);
  if (added) f.pendingMask |= 1u << u;
}

void cilRecordEngineAccess(HwDevice* device, const CilAccessRequest* request) {
  if (!request || !request->fences || request->engine >= kHwEngineCount) return;
  const uint32_t e = request->engine;
  CilResourceFences& r = *request->fences;
  if (request->engineMask) *request->engineMask |= 1u << e;
  const uint64_t v = device->fences.last[e] + 1;
  if (e >= kFirstBankEngines) {
    for (uint32_t u = 0; u < kMarkedUnits; ++u) r.changed[u] |= uint8_t(1u << (e - 8));
    r.bankValues[e - 8] = v;
    if (request->flushRecord) orSecondBankWords(device, request->flushRecord);
    return;
  }
  r.engine = e;
  r.value = v;
  r.unitMask = 15;
  if (request->flushRecord) orFirstBankWords(device, r, request->flushRecord);
}

void cilAddFenceDependency(HwDevice* device, const CilSyncRecord* sync, uint32_t unit) {
  if (!sync || sync->value == 0 || sync->engine >= kHwEngineCount || unit >= kHwUnitCount) return;
  CilEngineFences& f = device->fences;
  CilUnitWaits& w = f.waits[unit];
  const bool pending = f.pendingMask >> unit & 1;
  if (pending && holds(w, sync->engine, sync->value)) return;
  w.mask = (pending ? w.mask : 0) | 1u << sync->engine;
  w.values[sync->engine] = sync->value;
  f.pendingMask |= 1u << unit;
}

void cilMarkResourceUse(HwDevice* device, CilResourceFences* fences, uint32_t written) {
  if (!fences) return;
  const uint32_t k = written ? 2 : 1;
  for (uint32_t u = 0; u < kMarkedUnits; ++u) fences->changed[u] |= uint8_t(1u << k);
  fences->bankValues[k] = written ? device->fences.writeValue : device->fences.readValue;
}
