// Submission: closing each engine's buffer, the header and end marker, the
// hand-over to the kernel, the reset, the releases that waited for the
// submission, and the carrying of an unfinished command's patches into the
// next buffer.
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "cm_private.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

// Nothing was written since the last reset, not even a prologue. (The free
// count alone cannot tell: before the first reset it starts at the full
// capacity, so a buffer holding exactly eleven dwords would count as empty.)
bool engineEmpty(const CommandEngine* e) { return e->cursor == e->buffer; }

bool listEmpty(const IntrusiveListNode* head) { return !head->next || head->next == head; }

// Moves every record of `from` into the empty local head `to`.
void takeList(IntrusiveListNode* from, IntrusiveListNode* to) {
  to->next = to->prev = to;
  if (listEmpty(from)) return;
  to->next = from->next;
  to->prev = from->prev;
  to->next->prev = to;
  to->prev->next = to;
  from->next = from->prev = from;
}

// Appends every record of `from` to the list `to`, leaving `from` empty.
void spliceList(IntrusiveListNode* from, IntrusiveListNode* to) {
  if (!to->next) to->next = to->prev = to;
  if (listEmpty(from)) return;
  IntrusiveListNode* first = from->next;
  IntrusiveListNode* last = from->prev;
  first->prev = to->prev;
  to->prev->next = first;
  last->next = to;
  to->prev = last;
  from->next = from->prev = from;
}

// Releases a destroyed manager could not make because another manager's
// unsubmitted commands still named them: the next release of any manager
// takes them on.
pthread_mutex_t gOrphanLock = PTHREAD_MUTEX_INITIALIZER;
IntrusiveListNode gOrphanResources = {nullptr, nullptr};
IntrusiveListNode gOrphanAllocations = {nullptr, nullptr};

uint32_t* positionFromCount(uint32_t count) {
  return reinterpret_cast<uint32_t*>(uintptr_t(count));
}

uint32_t countFromPosition(const uint32_t* position) {
  return uint32_t(reinterpret_cast<uintptr_t>(position));
}

// Saves the n patches of the unfinished command and takes them and its
// allocation entries out of the lists. Each saved position holds the
// patched dword's distance from the cursor. Null when no memory is left;
// the patches are then dropped, so the buffer stays consistent.
CilRelocation* cmSavePendingPatches(CommandEngine* e, uint32_t n) {
  CilRelocation* saved = nullptr;
  if (osAllocMem(uint32_t(n * sizeof(CilRelocation)), kTagDQ7I, reinterpret_cast<void**>(&saved)) !=
      kOsMemOk)
    saved = nullptr;
  const uint32_t cursor = cmCursorDwords(e);
  for (uint32_t i = 0; saved && i < n; ++i) {
    const PatchLocation& p = e->patchList[e->patchesAtStart + i];
    const uint32_t r = e->patchReferences[e->patchesAtStart + i];
    __SvcAllocation* a = r && r < e->referencesUsed ? e->references[r].allocation : nullptr;
    CilRelocation& rel = saved[i];
    rel.allocation = a;
    rel.flags = a && a->usage == (kMmUsageReferenced | kMmUsageWritten) ? kCilRelocationWrite : 0;
    rel.patchId = p.patchId;
    rel.type = p.type;
    rel.offset = p.offset;
    if (p.offset != 0xFFFFFFFFu && a) rel.offset -= a->baseOffset;
    rel.position = positionFromCount(p.byteOffset / 4 - cursor);
  }
  e->allocationsUsed = e->allocationsAtStart;
  e->patchesUsed = e->patchesAtStart;
  return saved;
}

// After the reset: opens the new buffer and adds the saved patches again,
// each the same distance behind the new cursor, measured from the command
// base that was current. An open direct-write block then goes on measuring
// from where its staged dwords will land.
void cmReplayPendingPatches(CommandManager* cm, CommandEngine* e, CilRelocation* saved,
                            uint32_t n) {
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  uint32_t* const base = e->commandBase;
  cmOpenEngine(cm, e);
  const uint32_t cursor = cmCursorDwords(e);
  e->commandBase = base;
  for (uint32_t i = 0; saved && i < n; ++i) {
    CilRelocation rel = saved[i];
    rel.position = reinterpret_cast<uint32_t*>(
        reinterpret_cast<uintptr_t>(base) +
        uintptr_t(uint32_t(cursor + countFromPosition(saved[i].position))) * 4);
    if (rel.allocation)
      cmAddAllocationTo(cm, e, &rel);
    else
      cmAddNullPatchTo(cm, e, &rel);
  }
  if (saved) osFreeMem(saved);
  e->commandBase = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(e->stagingArea) -
                                               uintptr_t(cursor) * 4);
}

bool failed(uint32_t status) { return int32_t(status) < 0; }

// Destroys the resources and allocations whose release waited for this
// submission; returns the status of the last destroy, or `status`.
uint32_t releaseDeferred(CommandManager* cm, CommandEngine* e, uint32_t status) {
  // Taken off the engine first: whatever mmFree defers again waits for the
  // next submission.
  IntrusiveListNode resources, allocations;
  takeList(&e->deferredResources, &resources);
  takeList(&e->deferredAllocations, &allocations);
  if (e == &cm->engines[0]) {
    pthread_mutex_lock(&gOrphanLock);
    spliceList(&gOrphanResources, &resources);
    spliceList(&gOrphanAllocations, &allocations);
    pthread_mutex_unlock(&gOrphanLock);
  }

  while (!listEmpty(&resources)) {
    IntrusiveListNode* node = resources.next;
    __glQ7ListUnlink(node);
    __SvcResource* copy = reinterpret_cast<__SvcResource*>(node);
    MmFreeRequest request{copy, 0, nullptr};
    status = mmFree(cm, &request);
    if (failed(status)) osDbgPrint(1, "mmFree : destroy allocation failed!\n");
    osFreeMem(copy);
  }

  __SvcAllocation* batch[kMmFreeBatch];
  uint32_t count = 0;
  auto destroyBatch = [&] {
    MmFreeRequest request{nullptr, count, batch};
    status = mmFree(cm, &request);
    if (failed(status)) osDbgPrint(1, "mmFree : destroy allocation failed!\n");
    count = 0;
  };
  while (!listEmpty(&allocations)) {
    IntrusiveListNode* node = allocations.next;
    __glQ7ListUnlink(node);
    batch[count++] = reinterpret_cast<__SvcAllocation*>(node);
    if (count == kMmFreeBatch) destroyBatch();
  }
  if (count) destroyBatch();
  return status;
}

}  // namespace

uint32_t __svcRender(CommandManager* cm, uint32_t engine) {
  if (engine >= cmEngineCountOf(cm)) return kStatusFailure;
  CommandEngine* e = &cm->engines[engine];
  const uint32_t bytes = cmCursorDwords(e) * 4;
  CmBufferDescriptor descriptor{e->buffer, bytes, 0};
  CmRenderRequest request{};
  request.contextId = e->kernelContext;
  request.commandBytes = bytes;
  request.allocationCount = e->allocationsUsed;
  request.patchCount = e->patchesUsed;
  request.word24 = 1;
  request.allocations = e->allocationList;
  request.patches = e->patchList;
  request.syncRecords = e->syncRecords;
  request.descriptor = &descriptor;
  if (qmRender(svcDeviceFields(cm->device)->fd, &request) != 0) {
    osDbgPrint(1, "%s():  fail!\n", "__svcRender");
    return kStatusFailure;
  }
  memset(e->buffer, 0, QM_HEADER_DWORDS * 4);
  return kStatusSuccess;
}

namespace {

// The buffer is lost: its fences are remembered as never to be signalled,
// and the manager's user is told.
void recordRefused(CommandManager* cm, const CommandEngine* e) {
  for (uint32_t i = 0; e->syncRecords && i < e->syncUsed; ++i) {
    CmLostFence& f = cm->lostFences[cm->lostFenceNext % kCmLostFences];
    f.fenceId = e->syncRecords[i].value;
    f.value = e->syncRecords[i].address;
    ++cm->lostFenceNext;
  }
  ++cm->refusedSubmissions;
  if (cm->refusedCallback) cm->refusedCallback(cm);
}

}  // namespace

bool cmFenceLost(const CommandManager* cm, uint32_t fenceId, uint64_t value) {
  if (!cm) return false;
  const uint32_t kept = cm->lostFenceNext < kCmLostFences ? cm->lostFenceNext : kCmLostFences;
  for (uint32_t i = 0; i < kept; ++i)
    if (cm->lostFences[i].fenceId == fenceId && cm->lostFences[i].value == value) return true;
  return false;
}

bool cmHoldsCommands(const CommandManager* cm) {
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    const CommandEngine* e = &cm->engines[j];
    if (e->buffer && !engineEmpty(e)) return true;
  }
  return false;
}

CmWriteStamp cmWriteStamp(const CommandManager* cm) {
  CmWriteStamp s{};
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    const CommandEngine* e = &cm->engines[j];
    // Serials only grow, so the greatest one changes with every reset.
    s.serial = std::max(s.serial, e->listSerial);
    s.dwords += uint64_t(e->cursor - e->buffer);  // 0 for an engine without buffers
    s.patches += e->patchesUsed;
  }
  return s;
}

uint32_t cmReleaseDeferred(CommandManager* cm) {
  uint32_t status = 0;
  // Unsubmitted commands keep nothing in use: their buffers are dropped.
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) cmResetEngineLists(cm, j);
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    CommandEngine* e = &cm->engines[j];
    // Engines whose lists were never set up hold nothing.
    if (!e->deferredAllocations.next || !e->deferredResources.next) continue;
    status = releaseDeferred(cm, e, status);
  }
  return status;
}

void cmOrphanDeferred(CommandManager* cm) {
  pthread_mutex_lock(&gOrphanLock);
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    CommandEngine* e = &cm->engines[j];
    if (!e->deferredAllocations.next || !e->deferredResources.next) continue;
    spliceList(&e->deferredResources, &gOrphanResources);
    spliceList(&e->deferredAllocations, &gOrphanAllocations);
  }
  pthread_mutex_unlock(&gOrphanLock);
}

uint32_t cmFlush(CommandManager* cm, uint32_t) {
  cm->openGrant.valid = 0;
  const int fd = svcDeviceFields(cm->device)->fd;
  const bool events = svcPerfEventsEnabled() != 0;
  if (events) osSendFlushBeginEvent(fd);
  uint32_t status = 0;
  // A refused buffer makes the whole flush a failure, whatever follows it.
  bool refused = false;

  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    CommandEngine* e = &cm->engines[j];
    if (!e->buffer || engineEmpty(e)) continue;

    const uint32_t allocationsUsed = e->allocationsUsed, patchesUsed = e->patchesUsed;
    const uint32_t n = e->patchesUsed > e->patchesAtStart ? e->patchesUsed - e->patchesAtStart : 0;
    CilRelocation* saved = n ? cmSavePendingPatches(e, n) : nullptr;

    CmBufferRequest close{kCmBufferClose, e->freeDwords, e->cursor, 0};
    if (cm->bufferCallback && !cm->bufferCallback(cm, &close)) {
      osDbgPrint(1, "CM close buffer failed !\n");
      // The buffer stays as it was, its unfinished command included.
      e->allocationsUsed = allocationsUsed;
      e->patchesUsed = patchesUsed;
      if (saved) osFreeMem(saved);
      return refused ? kStatusFailure : status;
    }
    if (!cm->bufferCallback) close.dwordCount = 0;
    const uint32_t written =
        uint32_t(std::min<uint64_t>(close.dwordCount, uint64_t(cmRoomDwords(e))));
    e->freeDwords -= written;
    e->cursor += written;

    uint32_t& header3 = e->buffer[3];
    header3 &= ~QM_HEADER_FLAG_BIT2;
    if (cm->modeWord) header3 = (header3 & ~QM_HEADER_FLAG_STICKY) | (e->stickyFlag & 1);

    *e->cursor = QM_END_MARKER;
    header3 = (header3 & ~QM_HEADER_LENGTH_MASK) |
              ((cmCursorDwords(e) << QM_HEADER_LENGTH_SHIFT) & QM_HEADER_LENGTH_MASK);

    status = __svcRender(cm, j);
    if (status != kStatusSuccess) {
      osDbgPrint(1, "CM Render failed ! RetStatus = 0x%x\n", status);
      refused = true;
      recordRefused(cm, e);
    }
    cmResetEngineLists(cm, j);
    status = releaseDeferred(cm, e, status);
    e->commandStart = 0;
    if (n > 0 || e->directWriteOpen) cmReplayPendingPatches(cm, e, saved, saved ? n : 0);
  }

  if (events) osSendFlushEndEvent(fd);
  svcRefreshPerfStatus(cm);
  return refused ? kStatusFailure : status;
}
