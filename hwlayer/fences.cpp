// Engine fences and waits in the command stream. A fence engine writes an
// increasing 16-bit sequence value when the work before it is done; a
// consumer unit waits until a fence engine reaches a value. A wait is only
// written when it can matter: its value lies after the previous command
// buffer, has been emitted, and is close enough to the last value that 16
// bits still tell it apart.
#include "hwlayer/fences.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "hwlayer/hazards.h"
#include "platform/mm.h"
#include "sync_private.h"

using cilsync::Command;

namespace {

// Hardware codes of the fence engines and of the consumer units.
constexpr uint8_t kFenceEngineCode[kHwEngineCount] = {3, 0, 2, 10, 4, 9, 5, 7, 0, 4, 7};
constexpr uint8_t kUnitCode[kHwUnitCount] = {0, 3, 4, 6, 1, 5, 0, 0};

constexpr uint32_t kWaitIdleHeader = 0x64601C00;
constexpr uint32_t kWaitIdleCode = 11;
// Chips on which the wait for the auxiliary write fence is a full idle.
constexpr uint32_t kIdleWriteWaitChips[] = {24, 54, 55, 58, 59, 60, 61, 78, 79};

constexpr uint32_t value16(uint64_t v) { return uint32_t(v) & 0xFFFF; }

constexpr bool fenceWordFlag(uint32_t code) {
  return code == 2 || code == 4 || code == 5 || code == 7 || code == 9 || code == 10;
}

constexpr uint32_t fenceHeader(uint32_t engine) {
  const uint32_t code = kFenceEngineCode[engine];
  return 0x64000000u | (code & 31) << 10 | (engine < 8 ? 1u << 18 : 0) |
         (fenceWordFlag(code) ? 1u << 22 : 0);
}

void writeFence(uint32_t*& p, uint32_t engine, uint64_t value) {
  *p++ = fenceHeader(engine);
  *p++ = value16(value) << 5 | (engine & 31);
}

uint32_t waitWord(const HwDevice* d, uint32_t unit, uint32_t engine, uint64_t value) {
  return 0x70000000u | (engine & 31) << 21 | value16(value) << 5 | (cilEngineCode(d, unit) & 31);
}

// Engines 1 and 8 are followed by the idle word after their fence.
constexpr bool idleAfterFence(uint32_t engine) { return engine == 1 || engine == 8; }

bool idleWaitChip(uint32_t id) {
  return std::find(std::begin(kIdleWriteWaitChips), std::end(kIdleWriteWaitChips), id) !=
         std::end(kIdleWriteWaitChips);
}

// The value of one auxiliary side of a resource, or 0 when it has none.
uint64_t resourceSideValue(uint8_t& changed, uint32_t bit, uint64_t stored, uint32_t tracked,
                           uint64_t deviceValue) {
  if (changed & bit) {
    changed &= uint8_t(~bit);
    return tracked ? std::max(stored, deviceValue) : stored;
  }
  return tracked ? deviceValue : 0;
}

uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

uint32_t cilEngineCode(const HwDevice* device, uint32_t unit) {
  if (unit >= kHwUnitCount) return 0;
  if (unit >= 1 && unit <= 3 && cilsync::unitMaskLow12(device)) return 1;
  if (unit == 3) return 3;
  return kUnitCode[unit];
}

void cilResetEngineFences(HwDevice* device) {
  memset(&device->fences, 0, sizeof device->fences);
  device->fences.syncRecords[kHwAuxWriteSyncRecord].engine = kCilFenceWrite;
}

uint32_t cilEmitFence(HwDevice* device, uint32_t unit, uint32_t engine, uint32_t** cursor) {
  if (engine >= kHwEngineCount || unit >= kHwUnitCount) return kStatusFailure;
  Command c(device, cursor);
  if (!c.open(kCilFenceDwords)) return kStatusFailure;
  const uint64_t v = ++device->fences.last[engine];
  writeFence(c.p, engine, v);
  *c.p++ = waitWord(device, unit, engine, v);
  if (idleAfterFence(engine) || unit == 2) *c.p++ = kCilIdleWord;
  c.close();
  return kStatusSuccess;
}

uint32_t cilEmitSyncFence(HwDevice* device, CilSyncRecord* sync, uint32_t** cursor) {
  if (!sync || sync->engine >= kHwEngineCount) return kStatusFailure;
  Command c(device, cursor);
  if (!c.open(kCilSyncFenceDwords)) return kStatusFailure;
  const uint32_t e = sync->engine;
  sync->value = ++device->fences.last[e];
  writeFence(c.p, e, sync->value);
  if (idleAfterFence(e)) *c.p++ = kCilIdleWord;
  c.close();
  return kStatusSuccess;
}

uint32_t cilEmitFenceWait(HwDevice* device, const CilSyncRecord* sync, uint32_t unit,
                          uint32_t** cursor) {
  if (!sync || unit >= kHwUnitCount || !cilFenceWaitNeeded(device, sync->engine, sync->value))
    return kStatusSuccess;
  Command c(device, cursor);
  if (!c.open(kCilFenceWaitDwords)) return kStatusFailure;
  *c.p++ = waitWord(device, unit, sync->engine, sync->value);
  if (unit == 2) *c.p++ = kCilIdleWord;
  c.close();
  return kStatusSuccess;
}

void cilStampFence(HwDevice* device, CilSyncRecord* sync, uint32_t* mask) {
  if (!sync || sync->engine >= kHwEngineCount) return;
  sync->value = device->fences.last[sync->engine] + 1;
  if (mask) *mask |= 1u << sync->engine;
}

uint32_t cilFlushMask(HwDevice* device, uint32_t* mask, uint32_t** cursor) {
  if (!mask) return kStatusSuccess;
  const uint32_t engines = *mask & ((1u << kHwEngineCount) - 1);
  if (engines) {
    Command c(device, cursor);
    if (!c.open(kCilFlushMaskDwords)) return kStatusFailure;
    for (uint32_t e = 0; e < kHwEngineCount; ++e) {
      if (!(engines >> e & 1)) continue;
      writeFence(c.p, e, ++device->fences.last[e]);
      if (idleAfterFence(e)) *c.p++ = kCilIdleWord;
    }
    c.close();
  }
  *mask = 0;
  return kStatusSuccess;
}

namespace {

// The waits of the pending units.
[[gnu::noinline]] uint32_t flushPendingUnits(HwDevice* device, uint32_t pending,
                                             uint32_t** cursor) {
  CilEngineFences& f = device->fences;
  // The waits stay pending when no command can take them.
  Command c(device, cursor);
  if (!c.open(kCilFlushPendingDwords)) return kStatusFailure;
  f.pendingMask = 0;
  for (uint32_t units = pending; units; units &= units - 1) {
    const uint32_t u = uint32_t(std::countr_zero(units));
    const CilUnitWaits& w = f.waits[u];
    // The mask is read as each engine is reached: unit 1's waits may clear
    // unit 3's bits, never the bits of the unit being walked.
    for (uint32_t engines = w.mask & ((1u << kHwEngineCount) - 1); engines;
         engines &= engines - 1) {
      const uint32_t e = uint32_t(std::countr_zero(engines));
      const uint64_t v = w.values[e];
      // Unit 3 works behind unit 1: unit 1's wait covers unit 3's for no more.
      CilUnitWaits& w3 = f.waits[3];
      if (u == 1 && (w3.mask >> e & 1) && v >= w3.values[e]) w3.mask &= ~(1u << e);
      // No unit's code is 2, so no pending wait takes the trailing idle word
      // that the single-wait emitters give unit 2.
      if (cilFenceWaitNeeded(device, e, v)) *c.p++ = waitWord(device, u, e, v);
    }
  }
  c.close();
  return kStatusSuccess;
}

}  // namespace

uint32_t cilFlushPending(HwDevice* device, uint32_t** cursor) {
  CilEngineFences& f = device->fences;
  const uint32_t pending = f.pendingMask & ((1u << kHwUnitCount) - 1);
  if (pending) return flushPendingUnits(device, pending, cursor);
  f.pendingMask = 0;
  return kStatusSuccess;
}

uint32_t cilEmitAuxEngineFences(HwDevice* device, uint32_t** cursor) {
  // The sync fences of engines 9 and 10, after every draw: both go into one
  // command, and neither engine takes the idle word.
  static_assert(!idleAfterFence(kCilFenceRead) && !idleAfterFence(kCilFenceWrite));
  constexpr uint32_t kReadHeader = fenceHeader(kCilFenceRead);
  constexpr uint32_t kWriteHeader = fenceHeader(kCilFenceWrite);
  CilEngineFences& f = device->fences;
  const uint64_t read = f.last[kCilFenceRead] + 1, write = f.last[kCilFenceWrite] + 1;
  const uint32_t words[4] = {kReadHeader, value16(read) << 5 | kCilFenceRead, kWriteHeader,
                             value16(write) << 5 | kCilFenceWrite};
  if (cursor) {
    if (!*cursor) return kStatusFailure;
    memcpy(*cursor, words, sizeof words);
    *cursor += 4;
  } else {
    // A command of its own, opened, written and ended at once.
    CommandManager* cm = device->commandManager;
    const CmCommandRequest request{0, 2 * kCilSyncFenceDwords, 0, 0, nullptr,
                                   device->submitMode};
    if (!cm || !cmWriteCommand(cm, &request, words, 4)) return kStatusFailure;
  }
  f.readValue = f.last[kCilFenceRead] = read;
  f.writeValue = f.last[kCilFenceWrite] = write;
  return kStatusSuccess;
}

uint32_t cilEmitWaitIdle(HwDevice* device, uint32_t** cursor) {
  Command c(device, cursor);
  if (!c.open(kCilWaitIdleDwords)) return kStatusFailure;
  *c.p++ = kWaitIdleHeader;
  *c.p++ = kWaitIdleCode;
  c.close();
  return kStatusSuccess;
}

uint32_t cilEmitUnitBarrier(HwDevice* device, uint32_t** cursor) {
  return cilEmitFence(device, 1, 7, cursor);
}

namespace {

// The waits for a resource's sides, each value 0 when its side needs none.
[[gnu::noinline]] void emitResourceWaits(HwDevice* device, uint64_t readV, uint64_t writeV,
                                         uint32_t** cursor) {
  Command c(device, cursor);
  if (!c.open(kCilResourceWaitDwords)) return;
  const uint32_t unit1 = cilEngineCode(device, 1) & 31;
  if (readV) *c.p++ = 0x71200000u | value16(readV) << 5 | unit1;
  if (writeV) {
    if (idleWaitChip(cilsync::chipId(device))) {
      cilEmitWaitIdle(device, c.at());
      cilEmitFence(device, 4, kCilFenceWrite, c.at());
    } else {
      *c.p++ = 0x71400000u | value16(writeV) << 5 | unit1;
    }
  }
  c.close();
}

}  // namespace

uint32_t cilEmitResourceFenceWaits(HwDevice* device, CilResourceFences* fences,
                                   uint32_t** cursor) {
  if (!fences) return kStatusSuccess;
  const CilEngineFences& f = device->fences;
  // Unit 1 is the one that waits; its changed byte says which sides moved.
  uint8_t& changed = fences->changed[1];
  const uint64_t readV = resourceSideValue(changed, 1u << 1, fences->bankValues[1],
                                           fences->readTracked, f.readValue);
  const uint64_t writeV = resourceSideValue(changed, 1u << 2, fences->bankValues[2],
                                            fences->writeTracked, f.writeValue);
  const bool readWait = cilFenceWaitNeeded(device, kCilFenceRead, readV);
  const bool writeWait = cilFenceWaitNeeded(device, kCilFenceWrite, writeV);
  if (!readWait && !writeWait) return kStatusSuccess;
  emitResourceWaits(device, readWait ? readV : 0, writeWait ? writeV : 0, cursor);
  return kStatusSuccess;
}

uint32_t cilEmitMemoryWrite(HwDevice* device, uint32_t** cursor, uint32_t slot, uint64_t value,
                            __SvcAllocation* allocation) {
  if (!allocation) return kStatusFailure;
  Command c(device, cursor);
  if (!c.open(kCilMemoryWriteDwords, 1, 1)) return kStatusFailure;
  uint32_t* const start = c.p;
  start[0] = kCilMemoryWriteHeader;
  start[1] = 0;
  CilRelocation rel{0,
                    allocation,
                    kCilRelocationWrite,
                    CilRelocationTypeTable[kCilMemoryWriteRelocation],
                    kCilMemoryWriteRelocation,
                    uint64_t(slot) * kCilMemoryWriteSlotBytes,
                    &start[1]};
  // Without its relocation the GPU would write to address 0: nothing is written.
  if (cmAddAllocation(device->commandManager, &rel) != 0) {
    c.close();
    return kStatusFailure;
  }
  start[2] = uint32_t(value);
  start[3] = uint32_t(value >> 32);
  c.p = start + 4;
  if (slot == 0) *c.p++ = device->packetA[1];  // the device's idle word
  c.close();
  return kStatusSuccess;
}

uint32_t cilWaitMemoryValue(HwDevice* device, uint32_t, uint64_t byteOffset, uint64_t value,
                            __SvcAllocation* allocation) {
  if (!allocation || !device->commandManager) return kCilWaitMapFailed;
  if (byteOffset % sizeof(uint64_t)) return kStatusFailure;  // the GPU writes whole words
  MmLockRequest lock{};
  lock.allocation = allocation;
  lock.flags = 0x10;
  if (mmLock(device->commandManager, &lock) != 0 || !lock.mappedAddress) return kCilWaitMapFailed;
  const uint64_t* word = reinterpret_cast<const uint64_t*>(
      static_cast<const uint8_t*>(lock.mappedAddress) + byteOffset);

  // The GPU may never write the word: back off between reads (1 us growing
  // to 1 ms) and give up at the deadline.
  const uint64_t deadline = monotonicNs() + uint64_t(kCilMemoryWaitDeadlineMs) * 1000000u;
  uint64_t pauseNs = 1000;
  uint32_t status = kStatusSuccess;
  while (__atomic_load_n(word, __ATOMIC_ACQUIRE) < value) {
    const uint64_t now = monotonicNs();
    if (now >= deadline) {
      status = kCilWaitTimedOut;
      break;
    }
    const uint64_t pause = std::min(pauseNs, deadline - now);
    timespec ts{time_t(pause / 1000000000u), long(pause % 1000000000u)};
    nanosleep(&ts, nullptr);
    pauseNs = std::min<uint64_t>(pauseNs * 2, 1000000);
  }
  __SvcAllocation* allocations[1] = {allocation};
  MmUnlockRequest unlock{1, allocations};
  mmUnlock(device->commandManager, &unlock);
  return status;
}
