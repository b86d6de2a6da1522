// Resource destruction: child resources, companions' binding tables, every
// allocation that creation made (the resource's, its companions', planes'
// and twins'), and the counter slot. The record itself stays; its creator
// frees it.
#include <algorithm>
#include <cstring>

#include "hwlayer/device_setup.h"
#include "hwlayer/draw_counters.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/target_slots.h"
#include "platform/cm.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kStreamOutPool = kCilPoolWordsA;

bool has(uint64_t word, uint64_t bits) { return (word & bits) != 0; }

void destroyChild(HwDevice* device, CilResource*& child) {
  if (!child) return;
  cilDestroyResource(device, child);
  osFreeMem(child);
  child = nullptr;
}

// Unbinds the resource from every render-target slot (the other contexts'
// slots that name it are forgotten) and frees its companion's binding tables.
void releaseMeta(HwDevice* device, CilResource* r) {
  if (!r || !r->meta) return;
  cilUnbindResourceTargets(device, r, nullptr);
  cilForgetOtherContextTargets(device, r);
  CilSurfaceMeta* meta = r->meta;
  osFreeMem(meta->rowSlots);
  osFreeMem(meta->rowOwners);
  meta->rowSlots = nullptr;
  meta->rowOwners = nullptr;
  meta->rowCount = 0;
}

// Every allocation record that creation may have filled.
template <typename F>
void forEachRecord(CilResource* r, F&& f) {
  auto records = [&](CilResource* x, uint32_t count) {
    if (!x || !x->allocations) return;
    for (uint32_t i = 0; i < count; ++i) f(x->allocations[i]);
  };
  auto meta = [&](CilResource* x) {
    if (x && x->meta && x->meta->layout) f(*x->meta->layout);
  };
  records(r, std::max(r->allocationCount, 1u));
  meta(r);
  if (CilResourcePair* p = r->renderTwinBlock) {
    records(p->second, 1);
    meta(p->second);
  }
  if (CilResourcePair* p = r->depthStencilBlock) {
    records(p->first, 1);
    records(p->second, 1);
    meta(p->second);
  }
  if (r->msaaBlock && r->msaaBlock->twin) {
    CilResource* twin = r->msaaBlock->twin;
    records(twin, std::max(twin->allocationCount, 1u));
    meta(twin);
    // The twin's planes, which a sample-count switch gives it.
    if (CilResourcePair* p = twin->depthStencilBlock) {
      records(p->first, 1);
      records(p->second, 1);
      meta(p->second);
    }
  }
}

}  // namespace

uint32_t cilDestroyResource(HwDevice* device, CilResource* r) {
  if (!device || !r) return kStatusFailure;
  // The pending counter table is written first, before memory the
  // recorded draws used can be reused.
  if (device->options.Q7GDW_BridgeTimeStamp) cilWriteBridgeCsv(device);
  destroyChild(device, r->shadow);
  destroyChild(device, r->children[0]);
  destroyChild(device, r->children[1]);
  if (r->renderTwinBlock) releaseMeta(device, r->renderTwinBlock->second);
  if (r->msaaBlock && r->msaaBlock->twin) destroyChild(device, r->msaaBlock->twin->shadow);
  osFreeMem(r->sideRecords);
  r->sideRecords = nullptr;
  if (has(r->flags, kCilFlagCallerMemory)) return kStatusSuccess;

  CommandManager* cm = device->commandManager;
  const CilAllocationRecord* first = r->allocations;
  if (cm && first && first->allocation &&
      (mmGetAllocationUsage(cm, 0, first->allocation) & kMmUsageReferenced))
    cmFlush(cm, 0);
  releaseMeta(device, r);
  if (r->msaaBlock) releaseMeta(device, r->msaaBlock->twin);
  if (r->msaaBlock && r->msaaBlock->twin && r->msaaBlock->twin->depthStencilBlock)
    releaseMeta(device, r->msaaBlock->twin->depthStencilBlock->second);
  if (r->depthStencilBlock) releaseMeta(device, r->depthStencilBlock->second);

  // The allocations made under the owner go with one request naming it; any
  // other (a linear alias's, or those of a resource without an owner) one by
  // one. Imported allocations belong to whoever brought them.
  auto* owner = static_cast<__SvcResource*>(r->owner);
  __SvcAllocation* loose[2 * kCilCreateDescriptors];
  uint32_t looseCount = 0;
  bool owned = false;
  uint32_t status = kStatusSuccess;
  forEachRecord(r, [&](CilAllocationRecord& a) {
    if (!a.allocation || (a.cpuBits & kCilAllocImported)) return;
    if (owner && a.allocation->resource == owner) {
      owned = true;
    } else {
      for (uint32_t i = 0; i < looseCount; ++i)
        if (loose[i] == a.allocation) return;  // copies of a first record share nothing here
      if (looseCount == 2 * kCilCreateDescriptors) {
        MmFreeRequest request{nullptr, looseCount, loose};
        status = mmFree(cm, &request);
        looseCount = 0;
      }
      loose[looseCount++] = a.allocation;
    }
  });
  if (cm && looseCount) {
    MmFreeRequest request{nullptr, looseCount, loose};
    status = mmFree(cm, &request);
  }
  if (cm && owned) {
    MmFreeRequest request{owner, 0, nullptr};
    status = mmFree(cm, &request);
  }
  forEachRecord(r, [](CilAllocationRecord& a) { a.allocation = nullptr; });

  if (CilStreamOutBlock* block = r->streamOutBlock; block && block->allocation) {
    cilReleasePoolSlot(device, device->hw.slotPools[kStreamOutPool], block->page, block->slot);
    block->allocation = nullptr;
    block->page = block->slot = 0;
    block->offset = 0;
  }
  cilReleaseBindingMasks(r);
  if (r->msaaBlock && r->msaaBlock->word) {
    // A block that a sample-count switch made holds itself: it goes with
    // its own allocation.
    void* block = reinterpret_cast<void*>(uintptr_t(r->msaaBlock->word));
    r->msaaBlock->word = 0;
    if (block == r->msaaBlock) r->msaaBlock = nullptr;
    osFreeMem(block);
  }
  return status;
}
