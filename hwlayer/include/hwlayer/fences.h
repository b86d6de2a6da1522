// Fence objects, engine fences and waits in the command stream, and the
// flush of a device.
//
// Emitters take a write cursor or null. With a cursor they write there and
// advance it; with null they open a command of their own on the device's
// current submission mode and close it with the dwords written. A command
// that cannot be opened gives kStatusFailure.
#pragma once

#include <cstdint>

#include "platform/hwdevice.h"

struct HwDevice;
struct CilFenceObject;
struct __SvcAllocation;

// The fence objects that the command manager's fence operations forward to
// (they reach them through the device set-up the hardware layer registers).
uint32_t cilCreateFenceObject(HwDevice* device, CilFenceObject** fence, uint32_t initial);
uint32_t cilSignalFenceObject(HwDevice* device, CilFenceObject* fence, uint64_t value,
                              uint32_t reserved, uint32_t engineKind, void* syncRecord);
uint32_t cilReadFenceObject(void* ignored, CilFenceObject* fence, uint64_t* value);
uint32_t cilDestroyFenceObject(HwDevice* device, CilFenceObject* fence);

// Submits what the device's command manager holds; with the per-draw idle
// option it asks the kernel to wait for the chip, then calls the platform
// hook unless the device information turns that call off.
uint32_t cilFlushAndSync(HwDevice* device, uint32_t engine);

// ---- engine fences ------------------------------------------------------------

// Fence engines 0-10 and consumer units 0-7.
inline constexpr uint32_t kCilFenceRead = 9;    // auxiliary read fence
inline constexpr uint32_t kCilFenceWrite = 10;  // auxiliary write fence
// A wait for a value this far or further behind the engine's last value
// cannot be told apart from a newer one in the packet's 16 bits.
inline constexpr uint64_t kCilFenceWindow = 0x4000;
inline constexpr uint32_t kCilIdleWord = 0xEF000400;
inline constexpr uint32_t kCilMemoryWriteHeader = 0x6C040001;
inline constexpr uint32_t kCilMemoryWriteRelocation = 77;
inline constexpr uint32_t kCilMemoryWriteSlotBytes = 32;

// Dwords a null-cursor emitter opens.
inline constexpr uint32_t kCilFenceDwords = 8;
inline constexpr uint32_t kCilSyncFenceDwords = 6;
inline constexpr uint32_t kCilFenceWaitDwords = 4;
inline constexpr uint32_t kCilWaitIdleDwords = 2;
inline constexpr uint32_t kCilFlushMaskDwords = 33;
inline constexpr uint32_t kCilFlushPendingDwords = 132;
inline constexpr uint32_t kCilResourceWaitDwords = 14;
inline constexpr uint32_t kCilMemoryWriteDwords = 5;

// cilWaitMemoryValue gives up after this long without the value.
inline constexpr uint32_t kCilMemoryWaitDeadlineMs = 2000;
// Status of a wait whose value did not arrive before the deadline.
inline constexpr uint32_t kCilWaitTimedOut = 0x80000008u;
// Status of a wait whose allocation could not be mapped.
inline constexpr uint32_t kCilWaitMapFailed = 1;

struct CilResourceFences;

// The hardware code of consumer unit `unit` as the wait packet carries it.
uint32_t cilEngineCode(const HwDevice* device, uint32_t unit);
// Whether a wait for `value` of fence engine `engine` must be written: the
// value lies after the previous command buffer, has been emitted and is less
// than kCilFenceWindow behind the last emitted value.
inline bool cilFenceWaitNeeded(const HwDevice* device, uint32_t engine, uint64_t value) {
  if (engine >= kHwEngineCount || value == 0) return false;
  const CilEngineFences& f = device->fences;
  return f.submitted[engine] < value && f.last[engine] >= value &&
         f.last[engine] - value < kCilFenceWindow;
}

// A fence on `engine` and a wait of `unit` for it: unit waits for all work
// before the fence.
uint32_t cilEmitFence(HwDevice* device, uint32_t unit, uint32_t engine, uint32_t** cursor);
// The next fence of the record's engine; its value goes into the record.
uint32_t cilEmitSyncFence(HwDevice* device, CilSyncRecord* sync, uint32_t** cursor);
// A wait of `unit` for the record's fence, when one is needed.
uint32_t cilEmitFenceWait(HwDevice* device, const CilSyncRecord* sync, uint32_t unit,
                          uint32_t** cursor);
// Stores the value the next fence of the record's engine carries and sets
// the engine's bit in *mask (when given).
void cilStampFence(HwDevice* device, CilSyncRecord* sync, uint32_t* mask);
// A fence for every engine of *mask, lowest first; clears *mask.
uint32_t cilFlushMask(HwDevice* device, uint32_t* mask, uint32_t** cursor);
// Writes the waits of every pending unit that are still needed.
uint32_t cilFlushPending(HwDevice* device, uint32_t** cursor);
// Fences of the auxiliary read and write engines (9, 10).
uint32_t cilEmitAuxEngineFences(HwDevice* device, uint32_t** cursor);
uint32_t cilEmitWaitIdle(HwDevice* device, uint32_t** cursor);
// Unit 1 waits for everything before a fence of engine 7.
uint32_t cilEmitUnitBarrier(HwDevice* device, uint32_t** cursor);
// Unit 1 waits for the resource's outstanding auxiliary reads and writes.
uint32_t cilEmitResourceFenceWaits(HwDevice* device, CilResourceFences* fences,
                                   uint32_t** cursor);
// The GPU writes `value` into slot `slot` (32 bytes each) of the allocation.
uint32_t cilEmitMemoryWrite(HwDevice* device, uint32_t** cursor, uint32_t slot, uint64_t value,
                            __SvcAllocation* allocation);
// Waits until the 64-bit word at byteOffset of the allocation is at least
// value: 0, kCilWaitMapFailed when the allocation cannot be mapped,
// kCilWaitTimedOut when the value has not arrived after the deadline.
uint32_t cilWaitMemoryValue(HwDevice* device, uint32_t ignored, uint64_t byteOffset,
                            uint64_t value, __SvcAllocation* allocation);

// Clears the counters, waits and sync records of a device; the auxiliary
// write sync record is put on fence engine 10. Device set-up calls it.
void cilResetEngineFences(HwDevice* device);
