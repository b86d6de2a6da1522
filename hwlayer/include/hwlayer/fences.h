// Fence objects and flushes of the hardware layer.
#pragma once

#include <cstdint>

struct HwDevice;
struct CilFenceObject;

// The fence objects that the command manager's fence operations forward to
// (they reach them through the device set-up the hardware layer registers).
uint32_t cilCreateFenceObject(HwDevice* device, CilFenceObject** fence, uint32_t initial);
uint32_t cilSignalFenceObject(HwDevice* device, CilFenceObject* fence, uint64_t value,
                              uint32_t reserved, uint32_t engineKind, void* syncRecord);
uint32_t cilReadFenceObject(void* ignored, CilFenceObject* fence, uint64_t* value);
uint32_t cilDestroyFenceObject(HwDevice* device, CilFenceObject* fence);

// Submits what the device's command manager holds and waits until it has run.
uint32_t cilFlushAndSync(HwDevice* device, uint32_t engine);
