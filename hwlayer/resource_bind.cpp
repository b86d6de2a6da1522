// Per-context binding rows of a resource's metadata companions and the
// access state of its sub-resources.
//
// A companion keeps one row of target slots per context that renders to the
// resource; rows made at creation carry the owner -2, free rows -1. The
// tables only grow; a freed row goes to the next context that binds.
#include <cstring>

#include "hwlayer/resource_bind.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kTagDQ78 = osTag("DQ78");
constexpr int32_t kRowFree = -1;
constexpr uint32_t kSlotUnbound = 0xffff;

// Each device serves one context; its serial is the context id.
int32_t contextId(const HwDevice* device) { return int32_t(device->serial); }

// The stencil plane of a depth resource, or null.
CilResource* stencilPlaneOf(const CilResource* resource) {
  if (!(resource->flags & kCilFlagBindDepth) || !resource->depthStencilBlock) return nullptr;
  return resource->depthStencilBlock->second;
}

void setRow(CilSurfaceMeta* meta, uint32_t row, int32_t owner) {
  uint32_t* slots = meta->rowSlots + uint64_t(row) * meta->slotsPerRow;
  for (uint32_t i = 0; i < meta->slotsPerRow; ++i) slots[i] = kSlotUnbound;
  meta->rowOwners[row] = owner;
}

// Grows both tables to `rows` rows, the new ones free. On failure the old
// tables stay in place.
uint32_t growRows(CilSurfaceMeta* meta, uint32_t rows) {
  const uint64_t slotBytes = uint64_t(rows) * meta->slotsPerRow * sizeof(uint32_t);
  const uint64_t ownerBytes = uint64_t(rows) * sizeof(int32_t);
  if (slotBytes > 0xffffffffu || ownerBytes > 0xffffffffu) return kStatusFailure;
  void* slots = nullptr;
  void* owners = nullptr;
  if (osAllocMem(uint32_t(slotBytes), kTagDQ78, &slots) != kOsMemOk || !slots) return kStatusFailure;
  if (osAllocMem(uint32_t(ownerBytes), kTagDQ78, &owners) != kOsMemOk || !owners) {
    osFreeMem(slots);
    return kStatusFailure;
  }
  const uint32_t old = meta->rowCount;
  if (old) {
    memcpy(slots, meta->rowSlots, uint64_t(old) * meta->slotsPerRow * sizeof(uint32_t));
    memcpy(owners, meta->rowOwners, uint64_t(old) * sizeof(int32_t));
  }
  if (meta->rowSlots) osFreeMem(meta->rowSlots);
  if (meta->rowOwners) osFreeMem(meta->rowOwners);
  meta->rowSlots = static_cast<uint32_t*>(slots);
  meta->rowOwners = static_cast<int32_t*>(owners);
  meta->rowCount = rows;
  for (uint32_t row = old; row < rows; ++row) setRow(meta, row, kRowFree);
  return kStatusSuccess;
}

// Takes the first free row from `start` on, growing the tables when none is
// free; tables shorter than `start` grow to cover it.
uint32_t takeRow(CilSurfaceMeta* meta, uint32_t start, int32_t owner, uint32_t* taken) {
  uint32_t row = start;
  while (row < meta->rowCount && meta->rowOwners[row] != kRowFree) ++row;
  if (row >= meta->rowCount) {
    if (row == 0xffffffffu) return kStatusFailure;
    const uint32_t status = growRows(meta, row + 1);
    if (status != kStatusSuccess) return status;
  }
  setRow(meta, row, owner);
  *taken = row;
  return kStatusSuccess;
}

// Frees every row the context owns; true when there was one.
bool freeRows(CilSurfaceMeta* meta, int32_t owner, HwDevice* device, CilResource* resource) {
  bool found = false;
  for (uint32_t row = 0; row < meta->rowCount; ++row) {
    if (meta->rowOwners[row] != owner) continue;
    if (!found) cilUnbindResourceTargets(device, resource, nullptr);
    found = true;
    setRow(meta, row, kRowFree);
  }
  return found;
}

}  // namespace

uint32_t cilAddContextBinding(HwDevice* device, CilResource* resource) {
  if (!device || !resource) return kStatusFailure;
  const int32_t id = contextId(device);
  uint32_t row = 0;
  CilSurfaceMeta* meta = resource->meta;
  if (meta) {
    const uint32_t status = takeRow(meta, 0, id, &row);
    if (status != kStatusSuccess) return status;
  }
  CilResource* stencil = stencilPlaneOf(resource);
  if (stencil && stencil->meta) {
    uint32_t stencilRow = 0;
    const uint32_t status = takeRow(stencil->meta, row, id, &stencilRow);
    if (status != kStatusSuccess) {
      // The context gets no binding at all: give back the row just taken.
      if (meta) setRow(meta, row, kRowFree);
      return status;
    }
  }
  return kStatusSuccess;
}

uint32_t cilRemoveContextBinding(HwDevice* device, CilResource* resource) {
  if (!device || !resource) return kStatusSuccess;
  const int32_t id = contextId(device);
  if (resource->meta) freeRows(resource->meta, id, device, resource);
  CilResource* stencil = stencilPlaneOf(resource);
  if (stencil && stencil->meta) freeRows(stencil->meta, id, device, stencil);
  return kStatusSuccess;
}

void cilSetSubresourceState(HwDevice*, CilResource* resource, uint32_t index, uint32_t count,
                            uint32_t state) {
  if (!resource) return;
  if (state != 0) resource->flags2 |= kCilFlag2StateWritten;
  const uint32_t n = resource->kind == kCilKind3D ? 1 : count;
  const uint16_t bits = uint16_t((state & 3u) << kCilSubContentsShift);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t sub = uint64_t(index) + uint64_t(i) * resource->levelCount;
    if (sub >= resource->subresourceCount) break;
    uint16_t& word = resource->subresources[sub].stateBits;
    word = uint16_t((word & ~kCilSubContentsMask) | bits);
  }
}
