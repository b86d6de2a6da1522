// Fence objects: a 64-bit value in eight bytes of video memory that the CPU
// reads through a persistent mapping and the GPU writes with a fence write
// packet. The command manager's fence operations reach them through the
// device set-up the hardware layer registers.
#include "hwlayer/fences.h"

#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "sync_private.h"

struct CilFenceObject {
  MmMemoryFields memory;
  volatile uint64_t* value;  // the mapped eight bytes
};

namespace {

constexpr uint32_t kFenceBytes = 8;
constexpr uint32_t kFenceMemoryKind = 69;
constexpr int32_t kFencePlacement = 4;
constexpr uint8_t kFenceAllocFlags = 14;
constexpr uint32_t kFenceKinds = 5;  // engine kinds 0-4

}  // namespace

uint32_t cilCreateFenceObject(HwDevice* device, CilFenceObject** fence, uint32_t initial) {
  if (!fence) return kStatusFailure;
  if (*fence) return kStatusSuccess;
  CilFenceObject* f = nullptr;
  if (osAllocMemT(&f) != 0 || !f) return kStatusOutOfMemory;
  *f = {};
  MmResourceRequest request{};
  request.size = kFenceBytes;
  request.flags = kFenceAllocFlags;
  request.placementHint = kFencePlacement;
  request.explicitKind = kFenceMemoryKind;
  request.memory = &f->memory;
  const uint32_t status = mmAllocResource(device, &request);
  if (int32_t(status) < 0 || !f->memory.allocation) {
    osFreeMem(f);
    return int32_t(status) < 0 ? status : kStatusOutOfMemory;
  }
  MmLockRequest lock{};
  lock.allocation = f->memory.allocation;
  lock.flags = 2;
  if (int32_t(mmLockResource(device, &lock)) < 0 || !lock.mappedAddress) {
    mmFreeResource(device, &f->memory);
    osFreeMem(f);
    return kStatusOutOfMemory;
  }
  f->value = static_cast<volatile uint64_t*>(lock.mappedAddress);
  *f->value = initial;
  *fence = f;
  return kStatusSuccess;
}

uint32_t cilSignalFenceObject(HwDevice* device, CilFenceObject* fence, uint64_t value, uint32_t,
                              uint32_t engineKind, void*) {
  if (!device || !fence || !fence->memory.allocation || engineKind >= kFenceKinds)
    return kStatusFailure;
  cilsync::Command c(device, nullptr);
  if (!c.open(4, 1, 1)) return kStatusFailure;
  uint32_t* const start = c.p;
  start[0] = kCilMemoryWriteHeader | engineKind << 10;
  start[1] = 0;
  CilRelocation rel{0,
                    fence->memory.allocation,
                    kCilRelocationWrite,
                    CilRelocationTypeTable[kCilMemoryWriteRelocation],
                    kCilMemoryWriteRelocation,
                    0,
                    &start[1]};
  // Without its relocation the GPU would write to address 0: nothing is written.
  if (cmAddAllocation(device->commandManager, &rel) != 0) {
    c.close();
    return kStatusFailure;
  }
  start[2] = uint32_t(value);
  start[3] = uint32_t(value >> 32);
  c.p = start + 4;
  c.close();
  return kStatusSuccess;
}

uint32_t cilReadFenceObject(void*, CilFenceObject* fence, uint64_t* value) {
  if (!fence || !fence->value || !value) return kStatusFailure;
  *value = *fence->value;
  return kStatusSuccess;
}

uint32_t cilDestroyFenceObject(HwDevice* device, CilFenceObject* fence) {
  if (!fence) return kStatusSuccess;
  if (fence->memory.allocation) {
    MmUnlockRequest unlock{1, &fence->memory.allocation};
    mmUnlockResource(device, &unlock);
    mmFreeResource(device, &fence->memory);
  }
  osFreeMem(fence);
  return kStatusSuccess;
}
