// glFlush and glFinish on the hardware side and the per-draw register dump.
#pragma once

#include <cstdint>

struct HwContext;

// The context layer's submission of a hardware context's command buffers,
// and its submit-and-sync of the device.
uint32_t __glQ7ExcFlush(HwContext* hw);
uint32_t __glQ7ExcFlushDevice(HwContext* hw);

// The draw-written marks of a drawable's hardware bytes: the drawable's
// current draw-buffer record and its front-buffer record. Contexts on other
// threads may draw into the same drawable, so the marks are set and taken
// atomically.
inline constexpr int kHwDrawableWrittenByte = 0;
inline constexpr int kHwDrawableFrontWrittenByte = 1;
inline void __glQ7ExcMarkDrawable(uint8_t* hwBytes, int mark) {
  __atomic_store_n(&hwBytes[mark], uint8_t(1), __ATOMIC_RELAXED);
}
// Clears the mark; whether it was set.
inline bool __glQ7ExcTakeDrawableMark(uint8_t* hwBytes, int mark) {
  return __atomic_exchange_n(&hwBytes[mark], uint8_t(0), __ATOMIC_RELAXED) != 0;
}

// The register image a dump file holds, and its name behind the dump
// directory (the backslash is part of the name).
inline constexpr uint32_t kHwDrawDumpBytes = 4576;
inline constexpr const char kHwDrawDumpName[] = "DUMP\\DRAW%04d.IMG";

// How long glFinish waits for the last submission, in nanoseconds.
inline constexpr uint64_t kHwFinishWaitNs = 2000000000ull;

// Writes the register image the GPU left in the dump buffer after draw
// drawCount into the dump directory.
void __glQ7ExcDumpDraw(uint32_t drawCount, HwContext* hwc);
