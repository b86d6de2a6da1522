// Small helpers that the hardware layer's command sequences and clears
// share: register headers and writes, the relocation of an address dword,
// the allocation index of a sub-resource, a resource's depth format class,
// and a colour clear value's element size and four-dword form. Internal to
// the hardware layer.
#pragma once

#include <cstdint>
#include <cstring>

#include "hwlayer/formats.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"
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

// The element size a colour clear of the view packs its value for: the
// resource's own unless the view reinterprets it or the resource is a buffer.
inline uint32_t elementBits(const HwResourceView* view, const CilResource* r) {
  if (view->format == r->format && r->kind != kCilKindBuffer) return r->bitsPerElement;
  return cilFormatBits(view->format);
}

// The clear value `d` (packed in the element format) as four dwords: small
// elements repeated, 64-bit ones twice, wider ones as they are.
inline void packColour(uint32_t bits, const uint32_t* d, uint32_t* w) {
  switch (bits) {
    case 8: w[0] = w[1] = w[2] = w[3] = (d[0] & 0xff) * 0x01010101u; break;
    case 16: w[0] = w[1] = w[2] = w[3] = (d[0] & 0xffff) * 0x00010001u; break;
    case 64: w[0] = w[2] = d[0]; w[1] = w[3] = d[1]; break;
    case 96:
    case 128: std::memcpy(w, d, 16); break;
    default: w[0] = w[1] = w[2] = w[3] = d[0]; break;
  }
}

}  // namespace hwemit
