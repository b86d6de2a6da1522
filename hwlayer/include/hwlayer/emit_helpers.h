// Small writers that the hardware layer's command sequences share: register
// headers and writes, the relocation of an address dword, the allocation
// index of a sub-resource and a resource's depth format class. Internal to the hardware layer.
#pragma once

#include <cstdint>

#include "hwlayer/resource.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"

namespace hwemit {

// The header of a plain write of `count` registers from `reg`.
inline uint32_t regHeader(uint32_t reg, uint32_t count) {
  return 0x30000000u | (count - 1) << 16 | reg;
}
inline void writeReg(uint32_t*& p, uint32_t reg, uint32_t value) {
  *p++ = regHeader(reg, 1);
  *p++ = value;
}

// Patches the address dword at `position` with the allocation's address plus
// `offset` (a null patch without an allocation); nothing without a command
// manager.
inline void relocate(HwDevice* device, __SvcAllocation* allocation, uint32_t type, uint64_t offset,
                     uint32_t* position) {
  CommandManager* cm = device->commandManager;
  if (!cm) return;
  const CilRelocation r{0, allocation, kCilRelocationWrite, CilRelocationTypeTable[type], type,
                        offset, position};
  if (allocation) cmAddAllocation(cm, &r);
  else cmAddNullPatch(cm, &r);
}

// Which of the resource's allocations holds the sub-resource.
inline uint32_t allocationIndexOf(const CilSubresource& s) {
  return (s.stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
}

// The depth format class (flags bits 11-14).
inline uint32_t depthClassOf(const CilResource* r) {
  return uint32_t((r->flags & kCilFlagDepthClassMask) >> kCilFlagDepthClassShift);
}

}  // namespace hwemit
