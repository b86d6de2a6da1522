// CPU locks of sub-resources. A lock decides whether the CPU may touch the
// allocation itself or must work on a linear shadow, submits what still uses
// the allocation, and keeps each allocation's mapping counted so that locks
// of sub-resources sharing an allocation nest: the first maps, the last
// unmaps. The unlock copies a shadow back and marks the surface written.
#include "hwlayer/lock.h"

#include "hwlayer/draw_counters.h"
#include "hwlayer/fences.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "platform/cm.h"
#include "platform/os.h"
#include "sync_private.h"

namespace {

constexpr int32_t kFailure = int32_t(kStatusFailure);

// Flag byte of the memory manager's lock record.
constexpr uint8_t kMmLockNoWait = 1u << 2;
constexpr uint8_t kMmLockPassOn = 1u << 3;
constexpr uint8_t kMmLockEvery = 1u << 4;
constexpr uint8_t kMmLockDirectTiled = 1u << 5;
constexpr uint8_t kMmLockShadowRetry = 1u << 6;
constexpr uint8_t kMmLockDiscard = 1u << 7;

// Chip variants with a lock rule of their own.
constexpr uint32_t kVariantNoShadow = 14;
constexpr uint32_t kVariantPersistentDiscard = 46;
constexpr uint32_t kVariantDiscardFlush = 80;
constexpr uint32_t kVariantReuseShadow = 134;

constexpr uint8_t kReuseBits = kCilLockReuse | kCilLockDiscard;

// The device never defers submissions on its own; nothing sets the word yet.
bool submissionDeferred(const HwDevice*) { return false; }
// The adapter bit that shadow copies carry; no adapter record supplies it yet.
uint8_t shadowAdapterBit(const HwDevice*) { return 0; }

bool cpuOwned(const CilResource* r) { return r->usage == 1; }
bool multisampled(const CilResource* r) {
  return (r->flags & kCilFlagMultisampled) && r->msaaBlock && r->msaaBlock->twin;
}

uint64_t mappedAddress(const CilAllocationRecord* a) {
  return uint64_t(a->mappedHigh) << 32 | a->mappedLow;
}
void setMappedAddress(CilAllocationRecord* a, uint64_t address) {
  a->mappedLow = uint32_t(address);
  a->mappedHigh = uint32_t(address >> 32);
}
void forgetMapping(CilAllocationRecord* a) {
  a->cpuBits &= uint8_t(~(kCilCpuMapped | kCilCpuReadMark));
  setMappedAddress(a, 0);
}

// The sub-resource and the allocation record that holds it, or null for an
// index or a layout the record does not have.
struct Target {
  CilSubresource* sub = nullptr;
  CilAllocationRecord* allocation = nullptr;
};
Target targetOf(CilResource* r, uint32_t index) {
  if (!r || !r->subresources || index >= r->subresourceCount || !r->allocations) return {};
  CilSubresource* sub = &r->subresources[index];
  const uint32_t a = (sub->stateBits & kCilSubAllocationMask) >> kCilSubAllocationShift;
  if (!sub->slices || a >= r->allocationCount) return {};
  return {sub, &r->allocations[a]};
}

uint8_t memoryManagerFlags(const CilResource* r, uint8_t lockFlags, uint8_t lockMode, bool retry) {
  uint8_t f = uint8_t(lockFlags & (kCilLockRead | kCilLockWrite)) | kMmLockEvery;
  if (lockMode & kCilLockNoWait) f |= kMmLockNoWait;
  if (lockMode & kCilLockPassOn) f |= kMmLockPassOn;
  if (retry) f |= kMmLockDirectTiled | kMmLockShadowRetry;
  if ((lockFlags & kCilLockDiscard) || ((r->flags & kCilFlagNeverTiled) && r->usage == 2))
    f |= kMmLockDiscard;
  return f;
}

// Maps the allocation; 0 with the address kept in the record.
int32_t mapAllocation(HwDevice* device, const CilResource* r, CilAllocationRecord* a,
                      uint8_t lockFlags, uint8_t lockMode, bool retry, bool* newStorage) {
  MmLockRequest lock{};
  lock.reserved0 = 1;
  lock.allocation = a->allocation;
  lock.flags = memoryManagerFlags(r, lockFlags, lockMode, retry);
  const uint32_t status = mmLockResource(device, &lock);
  if (status || !lock.mappedAddress) return status ? int32_t(status) : kFailure;
  a->cpuBits |= kCilCpuMapped;
  setMappedAddress(a, reinterpret_cast<uintptr_t>(lock.mappedAddress));
  *newStorage = lock.replaced != 0;
  return 0;
}

int32_t unmapAllocation(HwDevice* device, CilAllocationRecord* a) {
  __SvcAllocation* allocation = a->allocation;
  MmUnlockRequest unlock{1, &allocation};
  const uint32_t status = mmUnlockResource(device, &unlock);
  if (int32_t(status) < 0) return int32_t(status);
  a->cpuBits &= uint8_t(~kCilCpuMapped);
  return 0;
}

// Writes the address of the request's box inside a sub-resource whose first
// slice starts at base, and the pitches asked for.
void writeAddress(const CilLockRequest* q, const CilResource* r, const CilSubresource* sub,
                  uint64_t base) {
  uint64_t address = base;
  const CilBox* box = q->box;
  if (box && (q->lockFlags & kCilLockByteOffset)) {
    address += uint32_t(box->left);
  } else if (box && (q->lockFlags & (kCilLockBox2D | kCilLockBox3D))) {
    uint64_t x = uint32_t(box->left), y = uint32_t(box->top);
    if (r->flags & kCilFlagBlockCompressed) {
      x /= 4;
      y /= 4;
    }
    address += y * sub->pitch + x * ((r->bitsPerElement + 7) / 8);
    if (q->lockFlags & kCilLockBox3D) address += uint64_t(uint32_t(box->front)) * sub->sliceSize;
  }
  *q->address = address;
  if (q->rowPitch) *q->rowPitch = sub->pitch;
  if (q->slicePitch) *q->slicePitch = sub->sliceSize;
}

// The counters of a successful lock of resource r through allocation a (its
// own or its shadow's).
void countLock(CilResource* r, CilAllocationRecord* a, bool newStorage, bool reads) {
  if (newStorage)
    r->flags2 |= kCilFlag2NewStorage;
  else
    r->flags2 &= ~kCilFlag2NewStorage;
  ++a->lockCount;
  if (reads)
    a->cpuBits |= kCilCpuReadMark;
  else
    a->cpuBits &= uint8_t(~kCilCpuReadMark);
  ++r->lockCount;
}

// The CPU write mark (HwDevice::cpuWriteMark): a buffer whose last CPU
// writes were made with nothing else of the manager naming it is named by
// the unsubmitted commands only through the cache range commands of those
// writes, which move none of its data, as long as the manager's stamp has
// not moved since. A lock of such a buffer has nothing to submit first.
bool onlyCpuWritesName(const HwDevice* device, const CommandManager* cm,
                       const __SvcAllocation* allocation, const CmWriteStamp& now) {
  const HwDevice::CpuWriteMark& m = device->cpuWriteMark;
  return m.manager == cm && m.allocation == allocation && now == m.stamp;
}
bool onlyCpuWritesName(const HwDevice* device, const CommandManager* cm,
                       const __SvcAllocation* allocation) {
  const HwDevice::CpuWriteMark& m = device->cpuWriteMark;
  return m.manager == cm && m.allocation == allocation && cmWriteStamp(cm) == m.stamp;
}

// Locks sub-resource `index` of r's shadow for the request, counting it as a
// lock of r; the shadow exists.
int32_t lockShadowAllocation(HwDevice* device, CilLockRequest* q, CilResource* r, uint32_t index) {
  CilResource* shadow = r->shadow;
  Target t = targetOf(shadow, index);
  if (!t.sub) return kFailure;
  CilSubresource* own = &r->subresources[index];
  CilAllocationRecord* a = t.allocation;
  ++own->shadowCount;
  CommandManager* cm = device->commandManager;
  if (cm && a->allocation && (mmGetAllocationUsage(cm, 0, a->allocation) & kMmUsageReferenced) &&
      !submissionDeferred(device))
    cmFlush(cm, 0);
  bool newStorage = false;
  // A mapping that is already there serves this lock too: mapping twice
  // would leave one mapping that no unlock undoes.
  if (!(a->cpuBits & kCilCpuMapped) && a->allocation) {
    const int32_t status =
        mapAllocation(device, shadow, a, q->lockFlags, q->lockMode, false, &newStorage);
    if (status) {
      --own->shadowCount;
      return (q->lockMode & kCilLockNoWait) ? int32_t(kCilStatusWouldWait) : status;
    }
  }
  const uint64_t base = a->allocation ? mappedAddress(a) + t.sub->slices[0].offset
                                      : t.sub->slices[0].offset64;
  writeAddress(q, shadow, t.sub, base);
  countLock(r, a, newStorage, q->lockFlags & kCilLockRead);
  return 0;
}

}  // namespace

int32_t cilLockThroughShadow(HwDevice* device, CilLockRequest* q) {
  if (!device || !q || !q->resource || !q->address) return kFailure;
  CilResource* r = q->resource;
  const uint32_t index = q->subresource;
  if (!targetOf(r, index).sub) return kFailure;
  CilCreateRequest shadow{};
  shadow.source = reinterpret_cast<uintptr_t>(r);
  shadow.initialData = reinterpret_cast<void*>(uintptr_t(index));
  shadow.shadowClass = 1;
  shadow.copyFlags =
      uint8_t(shadowAdapterBit(device) | ((q->lockMode & kCilLockForceShadow) ? 4 : 0));
  const uint32_t status =
      cilGetShadowResource(device, &shadow, (q->lockFlags & kCilLockDiscard) ? 0 : 1, r->owner);
  if (status) return int32_t(status);
  if (!r->shadow) return kFailure;
  return lockShadowAllocation(device, q, r, index);
}

int32_t cilLockSurface(HwDevice* device, CilLockRequest* q) {
  if (!device || !q || !q->resource || !q->address) return kFailure;
  bool retry = false, retried = false;
  for (;;) {
    CilResource* r = q->resource;
    const uint32_t index = q->subresource;
    Target t = targetOf(r, index);
    if (!t.sub) return kFailure;

    // With the per-draw counters on, the rows recorded so far are written
    // first.
    if (device->options.Q7GDW_BridgeTimeStamp) cilWriteBridgeCsv(device);
    if (device->options.Q7GDW_SignatureMode == 2 && (r->flags & kCilFlagBindRenderTarget))
      cilEmitUnitCounters(device, nullptr);

    // Memory the caller owns needs no mapping.
    if (!t.allocation->allocation) {
      writeAddress(q, r, t.sub, t.sub->slices[0].offset64);
      countLock(r, t.allocation, false, q->lockFlags & kCilLockRead);
      return 0;
    }
    // Another lock holds the allocation mapped.
    if (t.allocation->lockCount) {
      if (!(t.allocation->cpuBits & kCilCpuMapped) || !mappedAddress(t.allocation)) return kFailure;
      writeAddress(q, r, t.sub, mappedAddress(t.allocation) + t.sub->slices[0].offset);
      countLock(r, t.allocation, false, false);
      return 0;
    }

    if (cilsync::platformHookPresent() && !submissionDeferred(device)) cilFlushAndSync(device, 0);

    if (!(q->lockFlags & (kCilLockRead | kCilLockReadLike))) {
      cilSetSubresourceState(device, r, index, 1, 2);
      if (r->depthStencilBlock && r->depthStencilBlock->second)
        cilSetSubresourceState(device, r->depthStencilBlock->second, index, 1, 2);
    }
    const bool raw = q->lockMode & kCilLockRaw;
    if ((r->renderTwinBlock || r->depthStencilBlock) && !raw &&
        ((r->flags & kCilFlagMultisampled) || r->meta))
      cilPrepareSurfaceAccess(device, r, index, 0, nullptr);

    // Where the CPU works: the single-sample twin, the shadow, or the memory.
    if (multisampled(r) && !(q->lockMode & kCilLockMultisampled)) {
      q->resource = r = r->msaaBlock->twin;
      t = targetOf(r, index);
      if (!t.sub) return kFailure;
    }
    bool ownMemory = false;
    if (t.sub->shadowCount) {
      if (raw) {
        ownMemory = true;
      } else if (r->shadow) {
        return lockShadowAllocation(device, q, r, index);
      }
    }
    if (!ownMemory) {
      if (!raw && (r->flags & kCilFlagTiled)) {
        if (r->flags2 & kCilFlag2FastCopy) {
          retry = !retried;
        } else {
          q->lockMode |= kCilLockShadow;
          q->lockFlags &= uint8_t(~kCilLockReuse);
        }
      }
      if (device->hw.chipVariant == kVariantNoShadow) q->lockMode &= uint8_t(~kCilLockShadow);
      if (q->lockMode & kCilLockForceShadow) {
        q->lockMode |= kCilLockShadow;
        q->lockFlags &= uint8_t(~kCilLockReuse);
      }
    }

    CilAllocationRecord* a = t.allocation;
    bool skipCheck = false, reuse = false;
    if (ownMemory) {
      // A raw lock beside a shadow lock maps the memory as it is.
    } else if (r->flags2 & kCilFlag2PersistentMaps) {
      if (device->hw.chipVariant == kVariantPersistentDiscard && !cpuOwned(r) &&
          (r->flags & kCilFlagBindBufferA) && (r->flags & kCilFlagBindBufferB))
        q->lockFlags |= kCilLockDiscard;
      const bool mapped = a->cpuBits & kCilCpuMapped;
      const bool reuseAsked = (q->lockFlags & kReuseBits) == kCilLockReuse;
      if (mapped && !reuseAsked) {
        const int32_t status = unmapAllocation(device, a);
        if (status) return status;
        forgetMapping(a);
      } else if (reuseAsked) {
        r->mapReused = 1;
        if (mapped) {
          if (device->hw.chipVariant == kVariantReuseShadow && (r->flags & kCilFlagBindBufferA))
            q->lockMode |= kCilLockShadow;
          else
            reuse = true;
        } else if (a->cpuBits & kCilCpuReuseUnchecked) {
          skipCheck = true;
        }
      }
    } else {
      q->lockFlags &= uint8_t(~kReuseBits);
    }

    if (!reuse && (q->lockMode & kCilLockShadow) && !ownMemory)
      return cilLockThroughShadow(device, q);

    bool newStorage = false;
    if (!reuse) {
      CommandManager* cm = device->commandManager;
      bool unused = true;  // no unsubmitted command of the manager uses the data
      bool flushed = false;
      const CmWriteStamp now = cm ? cmWriteStamp(cm) : CmWriteStamp{};
      if (!skipCheck && cm && (mmGetAllocationUsage(cm, 0, a->allocation) & kMmUsageReferenced) &&
          !onlyCpuWritesName(device, cm, a->allocation, now)) {
        const bool discard = q->lockFlags & kCilLockDiscard;
        if (discard ? device->hw.chipVariant == kVariantDiscardFlush : !submissionDeferred(device))
          cmFlush(cm, 0), flushed = true;
        unused = !(mmGetAllocationUsage(cm, 0, a->allocation) & kMmUsageReferenced);
      }
      const int32_t status = mapAllocation(device, r, a, q->lockFlags, q->lockMode, retry, &newStorage);
      if (status) {
        if (q->lockMode & kCilLockNoWait) return int32_t(kCilStatusWouldWait);
        if (retry) {
          q->lockMode |= kCilLockShadow;
          retry = false;
          retried = true;
          continue;
        }
        return status;
      }
      // Only plain buffers: the resolve of a CPU write into them moves no data.
      HwDevice::CpuWriteMark& mark = device->cpuWriteMark;
      if (cm && unused && !skipCheck && r->kind == kCilKindBuffer)
        mark = {cm, a->allocation, flushed ? cmWriteStamp(cm) : now};
      else if (mark.allocation == a->allocation)
        mark = {};
    }
    writeAddress(q, r, t.sub, mappedAddress(a) + t.sub->slices[0].offset);
    countLock(r, a, newStorage, q->lockFlags & kCilLockRead);
    return 0;
  }
}

int32_t cilUnlockSurface(HwDevice* device, CilUnlockRequest* q) {
  if (!device || !q || !q->resource) return kFailure;
  CilResource* r = q->resource;
  const uint32_t index = q->subresource;
  if (multisampled(r) && !(q->unlockMode & kCilUnlockMultisampled)) r = r->msaaBlock->twin;
  Target t = targetOf(r, index);
  if (!t.sub) return kFailure;
  CilAllocationRecord* a = t.allocation;
  bool readMark = a->cpuBits & kCilCpuReadMark;

  if (!t.sub->shadowCount || (q->unlockMode & kCilUnlockRaw)) {
    const bool mapped = a->cpuBits & kCilCpuMapped;
    if (a->lockCount >= 2 || (cpuOwned(r) && a->lockCount >= 1)) {
      --a->lockCount;
      if (!mapped) forgetMapping(a);
    } else if (!cpuOwned(r) && (a->lockCount == 1 || mapped)) {
      const bool keep = (r->flags2 & kCilFlag2PersistentMaps) && (a->cpuBits & kCilCpuKeepMapped) &&
                        !readMark && !(q->unlockMode & kCilUnlockUnmapPersistent);
      if (mapped && !keep && a->allocation) {
        const int32_t status = unmapAllocation(device, a);
        if (status) return status;
      }
      if (a->lockCount) --a->lockCount;
      if (!(a->cpuBits & kCilCpuMapped)) forgetMapping(a);
    } else {
      return 0;
    }
  } else {
    CilResource* shadow = r->shadow;
    Target s = targetOf(shadow, index);
    if (!s.sub) return kFailure;
    const bool shadowRead = s.allocation->cpuBits & kCilCpuReadMark;
    CilUnlockRequest inner{shadow, index, 0, q->unlockMode};
    int32_t status = cilUnlockSurface(device, &inner);
    if (status) return status;
    if (!shadowRead && !(q->unlockMode & kCilUnlockDropContents)) {
      CilBlitRequest back{};
      back.source = shadow;
      back.dest = r;
      back.sourceSubresource = back.destSubresource = index;
      back.subresourceCount = 1;
      back.sourceBox = back.destBox = {0, 0, int32_t(t.sub->width), int32_t(t.sub->height), 0,
                                       int32_t(t.sub->sliceCount)};
      back.blitFlags = kCilBlitRawCopy;
      status = cilCopyResourceContents(device, &back);
      if (status) return status;
    }
    --t.sub->shadowCount;
    readMark = shadowRead;
  }
  // The CPU wrote: the compression state must follow, unless what it wrote
  // is dropped.
  if (readMark || (q->unlockMode & kCilUnlockDropContents)) return 0;
  // The resolve of the write adds only its cache commands: a buffer that was
  // marked, with nothing written since, stays marked after them.
  CommandManager* cm = device->commandManager;
  const bool marked = cm && onlyCpuWritesName(device, cm, a->allocation);
  const int32_t status = cilUnlockResolve(device, r);
  if (marked) device->cpuWriteMark.stamp = cmWriteStamp(cm);
  return status;
}

int32_t (*cilUnlockResolve)(HwDevice* device, CilResource* resource) =
    [](HwDevice* device, CilResource* resource) -> int32_t {
  return int32_t(cilResolveSurface(device, resource, kCilResolveWrite, nullptr));
};

// ---- the short forms ---------------------------------------------------------------

CilLockObserver gCilLockObserver = nullptr;

uint32_t cilLockSurface(HwDevice* device, CilResource* resource, uint32_t subresource,
                        void** pointer, uint32_t* pitch, uint32_t flags) {
  if (gCilLockObserver) gCilLockObserver(resource, flags);
  if (pointer) *pointer = nullptr;
  if (pitch) *pitch = 0;
  if (!pointer) return kStatusFailure;
  // Flags 0 read and write: the lock carries neither access bit and so counts
  // as one that writes. A lock with the read bit counts as one that only
  // reads: its shadow is not copied back and its surface not resolved.
  uint8_t lockFlags = uint8_t(flags & (kCilLockRead | kCilLockWrite | kCilLockReuse | kCilLockDiscard));
  // Unsynchronised: reuse a mapping without waiting, unless the lock discards.
  if ((flags & 0x200) && !(lockFlags & kCilLockDiscard)) lockFlags |= kCilLockReuse;
  uint64_t address = 0;
  uint32_t rowPitch = 0;
  CilLockRequest q{};
  q.resource = resource;
  q.subresource = subresource;
  q.lockFlags = lockFlags;
  q.address = &address;
  q.rowPitch = &rowPitch;
  const int32_t status = cilLockSurface(device, &q);
  if (status) return uint32_t(status);
  *pointer = reinterpret_cast<void*>(uintptr_t(address));
  if (pitch) *pitch = rowPitch;
  return 0;
}

void cilUnlockSurface(HwDevice* device, CilResource* resource, uint32_t subresource, uint32_t) {
  CilUnlockRequest q{resource, subresource, 0, 0};
  cilUnlockSurface(device, &q);
}
