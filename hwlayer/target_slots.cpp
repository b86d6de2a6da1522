// The target slot cache. Writing a slot descriptor costs a packet, three
// relocations and a fence, so a resource keeps, per context row and column,
// the slot it occupies; a slot whose user went away is only marked released
// and keeps its descriptor until the slot is needed for something else, or
// the next command buffer begins with it still released.
#include "hwlayer/target_slots.h"

#include <bit>

#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/emit_services.h"
#include "hwlayer/fences.h"
#include "hwlayer/resource.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "sync_private.h"

namespace {

constexpr uint32_t kNoSlot = kHwNoTargetSlot;
constexpr uint32_t kLowRange = 0x7fu;        // slots 0-6
constexpr uint32_t kHighRange = 0x7ffff00u;  // slots 8-26
constexpr int32_t kRowFree = -1;
constexpr int32_t kRowUnclaimed = -2;
constexpr uint32_t kSlotTypes[3] = {kCilSlotAddressType, kCilSlotDataType, kCilSlotCompanionType};

constexpr uint32_t kDescriptorHeader = 0x30036400u;
constexpr uint32_t kExtraHeader = 0x30016400u;
constexpr uint32_t kValidHeader = 0x31006400u;
constexpr uint32_t kSlotRegisterGroup = 25;
constexpr uint32_t kUnitTargets = 4;

HwTargetSlotCache& cacheOf(HwDevice* d) { return d->targetSlots; }
uint32_t bit(uint32_t s) { return 1u << s; }
uint32_t lowest(uint32_t mask) { return uint32_t(std::countr_zero(mask)); }
uint32_t patchId(uint32_t type, uint32_t slot) { return CilRelocationTypeTable[type] + slot; }

void put(uint32_t** cursor, uint32_t word) { *(*cursor)++ = word; }
void put64(uint32_t** cursor, uint64_t word) {
  put(cursor, uint32_t(word));
  put(cursor, uint32_t(word >> 32));
}

// ---- the resource side -------------------------------------------------------------

CilSubresource* subresourceOf(CilResource* r, uint32_t column) {
  if (!r->subresources || r->subresourceCount == 0) return nullptr;
  return &r->subresources[column < r->subresourceCount ? column : 0];
}

uint32_t subresourceOffset(const CilSubresource* s) {
  return s && s->slices ? s->slices[0].offset : 0;
}

__SvcAllocation* subresourceAllocation(const CilResource* r, const CilSubresource* s) {
  if (!r->allocations || r->allocationCount == 0) return nullptr;
  uint32_t i = s ? uint32_t(s->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift : 0;
  if (i >= r->allocationCount) i = 0;
  return r->allocations[i].allocation;
}

// The byte offset of the sub-resource's bits in the companion: one bit per
// 64-byte block of the surface.
uint64_t companionOffset(const CilResource* r, uint32_t column) {
  const CilSurfaceMeta* m = r->meta;
  if (!m || !m->entries || r->subresourceCount == 0) return 0;
  return m->entries[column < r->subresourceCount ? column : 0].start / 8;
}

// The first non-zero fifth word of the sub-resources' level layouts.
uint32_t layoutFormat(const CilResource* r) {
  if (!r->subresources) return 0;
  for (uint32_t i = 0; i < r->subresourceCount; ++i) {
    const CilSliceLayout* l = r->subresources[i].slices;
    if (l && l->viewFormat) return l->viewFormat;
  }
  return 0;
}

// ---- packets ---------------------------------------------------------------------------

void relocate(HwDevice* d, __SvcAllocation* a, uint32_t flags, uint32_t type, uint32_t slot,
              uint64_t offset, uint32_t* position) {
  if (!d->commandManager) return;
  const CilRelocation r{0, a, flags, patchId(type, slot), type, offset, position};
  if (a)
    cmAddAllocation(d->commandManager, &r);
  else
    cmAddNullPatch(d->commandManager, &r);
}

void nullPatches(HwDevice* d, uint32_t slot, uint32_t* position) {
  for (uint32_t type : kSlotTypes) relocate(d, nullptr, 0, type, slot, 0, position);
}

void writeValid(HwDevice*, uint32_t slot, uint32_t valid, uint32_t** cursor) {
  put(cursor, kValidHeader + 16 * slot);
  put(cursor, valid);
  put(cursor, 1);
}

// The descriptor of `column` of the resource in slot s, its relocations, the
// extra word of slots 0-7 and a fence.
void writeDescriptor(HwDevice* d, CilResource* r, uint32_t column, uint32_t s, uint32_t b,
                     uint32_t c, const uint64_t* extra, uint32_t** cursor) {
  const CilSurfaceMeta* m = r->meta;
  const CilSubresource* sub = subresourceOf(r, column);
  const uint64_t offset = subresourceOffset(sub);

  uint64_t w1 = m ? m->descriptorWords[0] : 0;
  w1 = (w1 & ~uint64_t(0xc)) | uint64_t(b & 1) << 3 | uint64_t(c & 1) << 2;
  if ((r->flags & kCilFlagTypeless) && !(r->flags & kCilFlagAccessMask))
    w1 = (w1 & ~uint64_t(0xff0)) | uint64_t(layoutFormat(r) & 0xff) << 4;
  w1 = (w1 & ((uint64_t(1) << 46) - 1)) | (offset / 16384) << 46;

  const uint64_t data = m ? m->dataOffset : 0;
  const uint64_t companion = companionOffset(r, column);
  const uint64_t base = m && m->layout ? m->layout->gpuAddress : 0;
  uint64_t w2 = m ? m->descriptorWords[1] : 0;
  w2 = (w2 & ~(uint64_t(0x3ffff) << 14)) | (((data + offset + 16383) / 16384) & 0x3ffff) << 14;
  w2 = (w2 & ((uint64_t(1) << 37) - 1)) | ((base + companion) / 32) << 37;

  uint32_t* p = *cursor;
  put(cursor, kDescriptorHeader + 16 * s);
  put64(cursor, w1);
  put64(cursor, w2);
  __SvcAllocation* memory = subresourceAllocation(r, sub);
  __SvcAllocation* meta = m && m->layout ? m->layout->allocation : nullptr;
  relocate(d, memory, 0, kCilSlotAddressType, s, 0, p + 2);
  relocate(d, memory, 0, kCilSlotDataType, s, data, p + 3);
  relocate(d, meta, kCilRelocationWrite, kCilSlotCompanionType, s, companion, p + 4);
  if (s < 8 && extra) {
    put(cursor, kExtraHeader + 8 * (s + 64));
    put64(cursor, *extra);
  }
  cilEmitFence(d, kUnitTargets, 0, cursor);
}

// Waits for what the slot's last user wrote through it, by its kind.
void flushSlot(HwDevice* d, uint32_t s, uint32_t** cursor) {
  const HwTargetSlotRecord& rec = cacheOf(d).slots[s];
  uint32_t engine = 9;
  if (rec.kind == kCilTargetColour) {
    const bool depthStencil = rec.subKind >= 8 && rec.subKind != 12;
    cilEmitCacheFlush(d, depthStencil ? 6 : 8, 0, cursor);
    engine = depthStencil ? 6 : 7;
  } else if (rec.kind == 34) {
    engine = 7;
  } else if (rec.kind == kCilTargetSampledPixel) {
    engine = 10;
  }
  cilEmitFence(d, kUnitTargets, engine, cursor);
}

// Forgets the slot in its owner's slot entry (when it is still the owner's).
void dropOwner(HwDevice* d, uint32_t s) {
  HwTargetSlotRecord& rec = cacheOf(d).slots[s];
  if (!rec.resource) return;
  uint32_t* entry = cilTargetSlotEntry(d, rec.resource, rec.column);
  if (entry && *entry == s) *entry = kNoSlot;
}

// Forgets the slot without a command: its owner's entry, its masks and its
// record. The next user of the slot rewrites its descriptor.
void forgetSlot(HwDevice* d, uint32_t s) {
  HwTargetSlotCache& cache = cacheOf(d);
  dropOwner(d, s);
  cache.boundMask &= ~bit(s);
  cache.releasedMask &= ~bit(s);
  cache.slots[s] = HwTargetSlotRecord{};
}

// Forgets every slot of the device whose record names the resource.
void forgetResource(HwDevice* d, void* resource) {
  HwTargetSlotCache& cache = cacheOf(d);
  for (uint32_t m = cache.boundMask | cache.releasedMask; m; m &= m - 1)
    if (cache.slots[lowest(m)].resource == resource) forgetSlot(d, lowest(m));
}

void unbindSlot(HwDevice* d, uint32_t s, bool flush, uint32_t** cursor) {
  if (flush) flushSlot(d, s, cursor);
  HwTargetSlotCache& cache = cacheOf(d);
  cache.boundMask &= ~bit(s);
  cache.releasedMask &= ~bit(s);
  uint32_t* p = *cursor;
  writeValid(d, s, 0, cursor);
  cilEmitFence(d, kUnitTargets, 0, cursor);
  nullPatches(d, s, p + 1);
  dropOwner(d, s);
  cache.slots[s] = HwTargetSlotRecord{};
}

// The slot a held slot entry names: bound or released, and its record names
// this resource and column. Anything else is no slot.
uint32_t heldSlot(HwDevice* d, const uint32_t* entry, const CilResource* r, uint32_t column) {
  if (!entry || *entry >= kHwTargetSlots) return kNoSlot;
  const uint32_t s = *entry;
  const HwTargetSlotCache& cache = cacheOf(d);
  if (!((cache.boundMask | cache.releasedMask) & bit(s))) return kNoSlot;
  const HwTargetSlotRecord& rec = cache.slots[s];
  return rec.resource == r && rec.column == column ? s : kNoSlot;
}

// A slot of `range` for an entry of `priority` (kNoSlot when none): a free
// one, else the released one released longest ago, else the bound one of the
// lowest priority below the entry's. The slot found is taken from its owner.
uint32_t takeSlot(HwDevice* d, uint32_t range, uint32_t priority, uint32_t** cursor) {
  HwTargetSlotCache& cache = cacheOf(d);
  const uint32_t free = range & ~(cache.boundMask | cache.releasedMask);
  if (free) return lowest(free);

  const uint32_t released = range & cache.releasedMask;
  if (released) {
    uint32_t best = kNoSlot;
    for (uint32_t m = released; m; m &= m - 1) {
      const uint32_t s = lowest(m);
      if (best == kNoSlot || cache.slots[s].releaseFence < cache.slots[best].releaseFence) best = s;
    }
    flushSlot(d, best, cursor);
    cache.releasedMask &= ~bit(best);
    dropOwner(d, best);
    return best;
  }

  uint32_t best = kNoSlot;
  for (uint32_t m = range & cache.boundMask; m; m &= m - 1) {
    const uint32_t s = lowest(m);
    const uint32_t p = cache.slots[s].priority;
    if (p < priority && (best == kNoSlot || p < cache.slots[best].priority)) best = s;
  }
  if (best == kNoSlot) return kNoSlot;
  const HwTargetSlotRecord& owner = cache.slots[best];
  if (owner.resource) {
    const CilViewAccessRequest request{(owner.resource->flags & kCilFlagMultisampled) ? 4u : 2u,
                                       owner.resource};
    cilPrepareViewAccess(d, &request, cursor);
  }
  cache.boundMask &= ~bit(best);
  dropOwner(d, best);
  return best;
}

void assign(HwDevice* d, uint32_t* entry, const CilPendingTarget& t, uint32_t s) {
  HwTargetSlotCache& cache = cacheOf(d);
  *entry = s;
  HwTargetSlotRecord& rec = cache.slots[s];
  const uint64_t fence = rec.releaseFence;
  rec = HwTargetSlotRecord{subresourceOf(t.resource, t.column), t.resource, t.column,
                           t.kind, t.subKind, t.priority, fence};
  cache.boundMask |= bit(s);
}

void defer(HwDevice* d, const CilPendingTarget& t) {
  PooledList* list = d->poolB;
  if (!list) return;
  const int32_t i = __glQ7PoolListAlloc(list);
  if (i < 0) return;
  auto* e = static_cast<CilDeferredTarget*>(__glQ7PoolListItem(list, i));
  e->resource = t.resource;
  e->kind = t.kind;
  e->subKind = t.subKind;
  __glQ7PoolListInsert(list, i, 1);
}

// Whether the entry ends with a slot; false moves it to the deferred list.
bool applyOne(HwDevice* d, const CilPendingTarget& t, uint32_t** cursor) {
  HwTargetSlotCache& cache = cacheOf(d);
  // A context without a row in the resource's binding record (and none to
  // claim) renders to it without a slot.
  uint32_t* entry = t.resource ? cilTargetSlotEntry(d, t.resource, t.column) : nullptr;
  if (!entry) return false;
  const uint32_t range = t.lowSlot ? kLowRange : kHighRange;
  const uint32_t w = heldSlot(d, entry, t.resource, t.column);
  if (w != kNoSlot) {
    if (!(range & bit(w))) {
      unbindSlot(d, w, true, cursor);
    } else if (cache.boundMask & bit(w)) {
      if (cilTargetKindMayReplace(t.kind, cache.slots[w].kind)) assign(d, entry, t, w);
      return true;
    } else {
      cache.releasedMask &= ~bit(w);
      assign(d, entry, t, w);
      return true;
    }
  }
  const uint32_t s = takeSlot(d, range, t.priority, cursor);
  if (s == kNoSlot) return false;
  assign(d, entry, t, s);
  return true;
}

}  // namespace

bool cilTargetKindMayReplace(uint32_t kind, uint32_t slotKind) {
  struct Class {
    uint32_t cls, rank;
  };
  auto classOf = [](uint32_t k) -> Class {
    switch (k) {
      case 2: case 12: case 16: case 24: case 29: return {2, 1};
      case 6: return {2, 2};
      case kCilTargetColour: return {1, 3};
      default: return {0, 0};
    }
  };
  const Class a = classOf(kind), b = classOf(slotKind);
  return a.cls != b.cls || a.rank >= b.rank;
}

uint32_t* cilTargetSlotEntry(HwDevice* device, CilResource* resource, uint32_t column) {
  CilSurfaceMeta* m = resource ? resource->meta : nullptr;
  if (!m || !m->rowSlots || !m->rowOwners || m->rowCount == 0 || column >= m->slotsPerRow)
    return nullptr;
  const int32_t id = int32_t(device->serial);
  uint32_t row = m->rowCount;
  bool anyInUse = false;
  for (uint32_t i = 0; i < m->rowCount && row == m->rowCount; ++i) {
    if (m->rowOwners[i] == id) row = i;
    else if (m->rowOwners[i] != kRowFree) anyInUse = true;
  }
  if (row == m->rowCount) {
    if (!anyInUse) {
      row = 0;
    } else {
      for (uint32_t i = 0; i < m->rowCount && row == m->rowCount; ++i)
        if (m->rowOwners[i] == kRowUnclaimed) row = i;
      if (row == m->rowCount) return nullptr;
      uint32_t* slots = m->rowSlots + uint64_t(row) * m->slotsPerRow;
      for (uint32_t i = 0; i < m->slotsPerRow; ++i) slots[i] = kNoSlot;
      m->rowOwners[row] = id;
    }
  }
  return &m->rowSlots[uint64_t(row) * m->slotsPerRow + column];
}

void cilApplyTargetBindings(HwDevice* device, uint32_t** cursor) {
  HwTargetSlotCache& cache = cacheOf(device);
  if (device->options.Q7GDW_ClearRangeAtDiscardMaskWithRT == 1 && cache.releasedMask) {
    for (uint32_t m = cache.releasedMask; m; m &= m - 1) {
      const uint32_t s = lowest(m);
      const CilResource* r = cache.slots[s].resource;
      if (r && (r->flags & kCilFlagBindRenderTarget)) unbindSlot(device, s, true, cursor);
    }
  }
  PooledList* pending = device->poolA;
  if (!pending) return;
  int32_t i = __glQ7PoolListFirst(pending);
  for (uint32_t n = __glQ7PoolListCount(pending); n; --n) {
    const int32_t next = __glQ7PoolListNext(pending, i);
    const CilPendingTarget t = *static_cast<CilPendingTarget*>(__glQ7PoolListItem(pending, i));
    if (!applyOne(device, t, cursor)) {
      defer(device, t);
      __glQ7PoolListFree(pending, i);
    }
    i = next;
  }
}

void cilRebindPendingTargets(HwDevice* device, uint32_t** cursor) {
  PooledList* pending = device->poolA;
  if (!pending) return;
  int32_t i = __glQ7PoolListFirst(pending);
  for (uint32_t n = __glQ7PoolListCount(pending); n; --n) {
    const auto* t = static_cast<CilPendingTarget*>(__glQ7PoolListItem(pending, i));
    const uint32_t* entry = cilTargetSlotEntry(device, t->resource, t->column);
    if (entry && *entry < kHwTargetSlots)
      writeDescriptor(device, t->resource, t->column, *entry, t->b, t->c, &t->extra, cursor);
    i = __glQ7PoolListNext(pending, i);
  }
}

void cilSetRenderTarget(HwDevice* device, const CilTargetRequest* request, uint32_t** cursor) {
  if (!request || !request->resource || request->slot >= kHwTargetSlots) return;
  CilResource* r = request->resource;
  const uint32_t s = request->slot;
  const uint32_t cached = heldSlot(device, cilTargetSlotEntry(device, r, request->column), r,
                                   request->column);
  if (request->bind) {
    if (cached != kNoSlot) {
      flushSlot(device, cached, cursor);
      writeValid(device, cached, 0, cursor);
    }
    writeDescriptor(device, r, request->column, s, request->b, request->c, request->extra, cursor);
    HwTargetSlotRecord& rec = cacheOf(device).slots[s];
    rec.kind = request->kind;
    rec.subKind = request->subKind;
    return;
  }
  flushSlot(device, s, cursor);
  uint32_t* p = *cursor;
  writeValid(device, s, 0, cursor);
  nullPatches(device, s, p + 1);
  if (cached != kNoSlot) writeValid(device, cached, 1, cursor);
  cilEmitFence(device, kUnitTargets, 0, cursor);
}

void cilReleaseTargetBinding(HwDevice* device, CilResource* resource, uint32_t column) {
  if (!device || !resource) return;
  const uint32_t s = heldSlot(device, cilTargetSlotEntry(device, resource, column), resource, column);
  if (s == kNoSlot) return;
  HwTargetSlotCache& cache = cacheOf(device);
  cache.boundMask &= ~bit(s);
  cache.releasedMask |= bit(s);
  cache.slots[s].releaseFence = device->fences.readValue;
}

void cilEmitSlotAddresses(HwDevice* device, uint32_t force, uint32_t** cursor) {
  HwTargetSlotCache& cache = cacheOf(device);
  if (!force && !cache.addressesDirty) return;
  cache.addressesDirty = 0;
  CmPatchLookupEntry* table =
      device->commandManager ? cmGetActiveAllocTable(device->commandManager) : nullptr;
  if (!table) return;
  uint32_t* start = *cursor;
  const uint32_t occupied = cache.boundMask | cache.releasedMask;
  for (uint32_t s = 0; s < kHwTargetSlots; ++s) {
    for (uint32_t k = 0; k < 3; ++k) {
      if (occupied & bit(s)) {
        *cursor = cilEmitAddressBlock(device, table, *cursor, kSlotRegisterGroup, 1 + 4 * s + k,
                                      kSlotTypes[k], k == 2 ? 1 : 0, s, 1, 0);
      } else {
        table[patchId(kSlotTypes[k], s)] = CmPatchLookupEntry{};
      }
    }
  }
  if (*cursor != start) cilEmitFence(device, 1, 0, cursor);
}

void cilUnbindDirtyTargets(HwDevice* device, CilUnbindRecord* record) {
  if (!device || !record || !record->position) return;
  HwTargetSlotCache& cache = cacheOf(device);
  while (cache.dirtyMask) {
    const uint32_t s = lowest(cache.dirtyMask);
    cache.dirtyMask &= ~bit(s);
    if (cache.releasedMask & bit(s)) unbindSlot(device, s, false, &record->position);
  }
}

void cilDropBindingRow(HwDevice* device, CilResource* resource, uint32_t allocation, uint32_t emit,
                       uint32_t** cursor) {
  if (!device || !resource) return;
  HwTargetSlotCache& cache = cacheOf(device);
  for (uint32_t m = cache.boundMask | cache.releasedMask; m; m &= m - 1) {
    const uint32_t s = lowest(m);
    const HwTargetSlotRecord& rec = cache.slots[s];
    if (rec.resource != resource || rec.column != allocation) continue;
    if (emit && cursor && *cursor)
      unbindSlot(device, s, true, cursor);
    else
      forgetSlot(device, s);
  }
}

uint32_t cilUnbindResourceTargets(HwDevice* device, CilResource* resource, uint32_t** cursor) {
  if (!device || !resource) return 0;
  HwTargetSlotCache& cache = cacheOf(device);
  uint32_t held = 0;
  for (uint32_t m = cache.boundMask | cache.releasedMask; m; m &= m - 1)
    if (cache.slots[lowest(m)].resource == resource) held |= bit(lowest(m));
  // Nothing held writes nothing, so no command is opened for it.
  if (!held) return 0;
  // A resource with an allocation per sub-resource is bound by each of
  // them; any other by its first sub-resource's.
  const bool perSubresource = (resource->flags & kCilFlagPerSubresourceA) && resource->subresources;
  const uint32_t count = perSubresource ? resource->subresourceCount : 1;
  auto columnOf = [&](uint32_t i) {
    const CilSubresource* sub = subresourceOf(resource, i);
    return sub ? uint32_t(sub->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift : 0;
  };
  // Each slot: its flush and fence, the valid-bit write and the unbind fence.
  constexpr uint32_t kPerSlot = kCilCacheFlushDwords + 2 * kCilFenceDwords + 3;
  constexpr uint32_t kUnbindDwords = 392;
  const uint32_t need = uint32_t(std::popcount(held)) * kPerSlot;
  cilsync::Command c(device, cursor);
  if (!c.open(need > kUnbindDwords ? need : kUnbindDwords, 0, 3 * kHwTargetSlots)) {
    // The slots are forgotten all the same, so no record outlives the
    // resource; the next user of a slot rewrites its descriptor.
    for (uint32_t i = 0; i < count; ++i) cilDropBindingRow(device, resource, columnOf(i), 0, nullptr);
    for (; held; held &= held - 1) forgetSlot(device, lowest(held));
    return kStatusFailure;
  }
  for (uint32_t i = 0; i < count; ++i) cilDropBindingRow(device, resource, columnOf(i), 1, c.at());
  // A slot left naming the resource under another column goes too, so no
  // slot record outlives it.
  for (uint32_t m = cache.boundMask | cache.releasedMask; m; m &= m - 1)
    if (cache.slots[lowest(m)].resource == resource) unbindSlot(device, lowest(m), true, c.at());
  c.close();
  return 0;
}

void cilForgetOtherContextTargets(HwDevice* device, CilResource* resource) {
  const CilSurfaceMeta* m = resource ? resource->meta : nullptr;
  if (!device || !m || !m->rowOwners) return;
  for (uint32_t row = 0; row < m->rowCount; ++row) {
    const int32_t id = m->rowOwners[row];
    if (id == kRowFree || id == kRowUnclaimed || uint32_t(id) == device->serial) continue;
    __glQ7WithHwDevice(uint32_t(id), forgetResource, resource);
  }
}
