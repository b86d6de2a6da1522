// The video-memory manager: kernel buffer objects wrapped in allocation
// records, grouped in resources; release deferred while an unsubmitted
// command buffer still refers to an allocation; CPU mapping.
#include <cstring>

#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

bool negative(uint32_t status) { return int32_t(status) < 0; }

__SvcAllocation* allocationOf(IntrusiveListNode* node) {
  return reinterpret_cast<__SvcAllocation*>(node);
}

// A list head that was never set up (all zeros) is an empty list.
IntrusiveListNode* listHead(IntrusiveListNode* head) {
  if (!head->next || !head->prev) head->next = head->prev = head;
  return head;
}

void listAppend(IntrusiveListNode* head, IntrusiveListNode* node) {
  node->next = node->prev = node;
  __glQ7ListInsertBefore(listHead(head), node);
}

void resetSlots(__SvcAllocation* a) {
  for (uint32_t i = 0; i < kMmCachedManagerIds; ++i)
    a->listIndexSlots[i] = a->referenceSlots[i] = kMmNoSlot;
}

// True while a command buffer that is not yet submitted refers to the
// allocation. The usage bit also covers a record whose buffer object was
// replaced after it was referenced: its slots are reset then, but the
// engine's reference array still names it until the submission.
bool isReferenced(const CommandManager* cm, const __SvcAllocation* a) {
  if (a->usage & kMmUsageReferenced) return true;
  // Named by another manager's unsubmitted commands (another thread's): it
  // waits on this manager's deferred list, checked again at each release.
  if (__atomic_load_n(&a->managerRefs, __ATOMIC_ACQUIRE) != 0) return true;
  if (cm->id < kMmCachedManagerIds) return a->listIndexSlots[cm->id] != kMmNoSlot;
  const CommandEngine& engine = cm->engines[0];
  if (!engine.references) return false;
  for (uint32_t r = 1; r < engine.referencesUsed; ++r)
    if (engine.references[r].allocation == a) return true;
  return false;
}

uint32_t destroyInKernel(CommandManager* cm, uint32_t resourceHandle, const uint32_t* handles,
                         uint32_t count) {
  SvcDestroyResourceRequest request = {resourceHandle, handles, count};
  const uint32_t status = svcDestroyResource(cm, &request);
  if (negative(status)) osDbgPrint(1, "mmFree : destroy allocation failed!\n");
  return status;
}

uint32_t freeResource(CommandManager* cm, __SvcResource* resource) {
  IntrusiveListNode* head = listHead(&resource->allocations);
  bool referenced = false;
  uint32_t count = 0;
  for (IntrusiveListNode* n = head->next; n != head; n = n->next) {
    cmRemoveAllocation(cm, 0, allocationOf(n));
    referenced = referenced || isReferenced(cm, allocationOf(n));
    ++count;
  }

  if (referenced) {
    // The whole resource waits for engine 0's next submission, in a copy, so
    // that the caller may reuse its record at once.
    __SvcResource* copy = nullptr;
    if (osAllocMem(sizeof(__SvcResource), kTagDQ7I, reinterpret_cast<void**>(&copy)) != kOsMemOk) {
      osDbgPrint(1, "mmFree : alloc memory for __SvcResource pointer failed !\n");
      return kStatusOutOfMemory;
    }
    *copy = *resource;
    IntrusiveListNode* copyHead = &copy->allocations;
    if (count == 0) {
      copyHead->next = copyHead->prev = copyHead;
    } else {
      copyHead->next->prev = copyHead;
      copyHead->prev->next = copyHead;
    }
    for (IntrusiveListNode* n = copyHead->next; n != copyHead; n = n->next)
      allocationOf(n)->resource = copy;
    listAppend(&cm->engines[0].deferredResources, &copy->links);
    memset(resource, 0, sizeof *resource);
    return 0;
  }

  const uint32_t resourceHandle = resource->kernelHandle;
  uint32_t* handles = nullptr;
  if (!resourceHandle && count &&
      osAllocMem(count * uint32_t(sizeof(uint32_t)), kTagDQ7I,
                 reinterpret_cast<void**>(&handles)) != kOsMemOk)
    return kStatusOutOfMemory;
  uint32_t i = 0;
  for (IntrusiveListNode* n = head->next; n != head;) {
    IntrusiveListNode* next = n->next;
    if (handles) handles[i++] = allocationOf(n)->kernelHandle;
    osFreeMem(n);
    n = next;
  }
  memset(resource, 0, sizeof *resource);

  uint32_t status = 0;
  if (resourceHandle) status = destroyInKernel(cm, resourceHandle, nullptr, 0);
  else if (count) status = destroyInKernel(cm, 0, handles, count);
  osFreeMem(handles);
  return status;
}

uint32_t freeArray(CommandManager* cm, uint32_t count, __SvcAllocation** allocations) {
  if (count && !allocations) return kStatusFailure;
  uint32_t handles[kMmFreeBatch];
  uint32_t collected = 0;
  uint32_t status = 0;
  for (uint32_t i = 0; i < count; ++i) {
    __SvcAllocation* a = allocations[i];
    if (!a) continue;
    const bool referenced = isReferenced(cm, a);
    cmRemoveAllocation(cm, 0, a);
    // Leave the resource's list (or a deferred list) before the record moves
    // to the deferred list or is freed.
    __glQ7ListUnlink(&a->links);
    a->resource = nullptr;
    if (referenced) {
      listAppend(&cm->engines[0].deferredAllocations, &a->links);
      continue;
    }
    handles[collected++] = a->kernelHandle;
    osFreeMem(a);
    if (collected == kMmFreeBatch) {
      const uint32_t s = destroyInKernel(cm, 0, handles, collected);
      if (!negative(status)) status = s;
      collected = 0;
    }
  }
  if (collected) {
    const uint32_t s = destroyInKernel(cm, 0, handles, collected);
    if (!negative(status)) status = s;
  }
  return status;
}

}  // namespace

uint32_t mmAlloc(CommandManager* cm, MmAllocRequest* request) {
  if (!cm || !request || request->count > kSvcMaxResourceEntries ||
      (request->count && !request->entries))
    return kStatusFailure;
  const uint32_t count = request->count;
  for (uint32_t i = 0; i < count; ++i)
    if (!request->entries[i].desc || request->entries[i].descSize < kMmAllocDescSize)
      return kStatusFailure;

  __SvcAllocation* records[kSvcMaxResourceEntries] = {};
  bool open = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (osAllocMem(sizeof(__SvcAllocation), kTagDQ7I, reinterpret_cast<void**>(&records[i])) !=
        kOsMemOk) {
      osDbgPrint(1, "mmAlloc : alloc memory for __SvcAllocation pointer failed !\n");
      for (uint32_t j = 0; j < i; ++j) osFreeMem(records[j]);
      return kStatusOutOfMemory;
    }
    open = open || request->entries[i].handleOrRecord != 0;
  }

  __SvcResource* resource = request->resource;
  uint32_t created[1 + kSvcMaxResourceEntries] = {};
  if (open) {
    if (resource) resource->commandManager = cm;
  } else {
    const uint32_t status = svcCreateResource(cm, request, created);
    if (status) {
      // Any nonzero result is a failed create: nothing is filled, nothing kept.
      osDbgPrint(1, "mmAlloc : create allocation failed !\n");
      for (uint32_t i = 0; i < count; ++i) osFreeMem(records[i]);
      return negative(status) ? status : kStatusFailure;
    }
    if (resource) {
      resource->commandManager = cm;
      resource->kernelHandle = created[0];
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    MmAllocEntry& entry = request->entries[i];
    const MmAllocDesc* desc = entry.desc;
    __SvcAllocation* a = records[i];
    a->resource = resource;
    a->kernelHandle = open ? uint32_t(entry.handleOrRecord) : created[1 + i];
    if (desc->flags69 & kMmDescKeepSharedValue) {
      a->sharedValue = uint64_t(desc->firstWord) | uint64_t(desc->firstWordHigh) << 32;
      a->sharedFlag = a->sharedValue != 0;
    }
    a->listHandle = a->kernelHandle;
    a->baseOffset = 0;
    a->slotPointer = a->listIndexSlots;
    resetSlots(a);
    a->placementCode = desc->placementCode;
    a->descWords[0] = desc->allocationWords[0];
    a->descWords[1] = desc->allocationWords[1];
    a->syncFd = -1;
    if (resource) listAppend(&resource->allocations, &a->links);
    entry.handleOrRecord = reinterpret_cast<uintptr_t>(a);
  }
  return 0;
}

uint32_t mmFree(CommandManager* cm, MmFreeRequest* request) {
  if (!cm || !request) return kStatusFailure;
  if (request->resource) return freeResource(cm, request->resource);
  return freeArray(cm, request->count, request->allocations);
}

uint32_t mmLock(CommandManager* cm, MmLockRequest* request) {
  if (!cm || !request || !request->allocation) return kStatusFailure;
  __SvcAllocation* a = request->allocation;
  SvcMapOutput out = {};
  const uint32_t status = svcMapAllocation(cm, request, &out);
  if (status) {
    osDbgPrint(1, "mmLock : lock failed ! RetStatus = 0x%x\n", status);
    request->mappedAddress = nullptr;
    request->replaced = 0;
    return status;
  }
  request->mappedAddress = out.address;
  if (request->flags & kMmLockCheckReplaced) {
    if (out.handle == a->kernelHandle) {
      request->replaced = 0;
    } else {
      // Another buffer object stands behind the allocation now; it matches no
      // entry of the command lists any more.
      request->replaced = 1;
      a->kernelHandle = a->listHandle = out.handle;
      resetSlots(a);
    }
  }
  return status;
}

uint32_t mmUnlock(CommandManager* cm, MmUnlockRequest* request) {
  if (!cm || !request || !request->count || !request->allocations || !request->allocations[0])
    return kStatusFailure;
  const uint32_t status = svcUnmapAllocation(cm, request);
  if (negative(status)) osDbgPrint(1, "mmUnlock : unlock failed ! RetStatus = 0x%x\n", status);
  return status;
}

uint32_t mmGetAllocationUsage(CommandManager*, uint64_t, const __SvcAllocation* a) {
  return a ? a->usage : 0;
}

uint32_t mmGetAllocationHandle(const __SvcAllocation* a) { return a->listHandle; }

uint64_t mmGetAllocationAddress(const __SvcAllocation* a) { return a->gpuAddress; }

void mmSetAllocationSyncFd(__SvcAllocation* a, int32_t fd) { a->syncFd = fd; }
