// Fence sync objects on the hardware side: a kernel fence-sync object whose
// signal the GPU writes after the work before it has drained.
#pragma once

#include <cstddef>
#include <cstdint>

// The hardware record a GL sync object points at.
struct HwSync {
  uint32_t fenceId;      // the kernel fence-sync object
  uint32_t reserved;
  uint64_t gpuValue;     // what the kernel reported at creation; 0: no GPU side
  uint64_t signalValue;  // what the GPU writes to signal it (0 without a GPU side)
  uint64_t reserved2;
};
static_assert(sizeof(HwSync) == 32);
static_assert(offsetof(HwSync, gpuValue) == 8);
static_assert(offsetof(HwSync, signalValue) == 16);

// The signal packet: header, the fence's GPU value, the 64-bit signal value.
inline constexpr uint32_t kHwSyncSignalHeader = 0x6C041C01u;
inline constexpr uint32_t kHwSyncSignalDwords = 4;
inline constexpr uint32_t kHwFenceKind = 3;

// The GL wait result of a kernel wait status: -2..0 failed, 1 already
// signalled, 2 timed out, 3 satisfied, anything else failed.
uint32_t __glQ7ExcWaitStatusToGL(int32_t status);
