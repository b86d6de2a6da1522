// The command manager's write protocol: reserving room, committing
// commands, allocation-list and patch-list entries for every GPU address
// written, sync records, direct-write blocks and the patch-slot lookups.
#include <pthread.h>

#include <bit>
#include <cstring>

#include "cm_private.h"
#include "platform/os.h"

uint32_t CilRelocationTypeTable[kCilRelocationTypes];

namespace {

// Relocation types that take more than one patch id.
struct RelocationTypeGroup {
  uint32_t count;
  uint8_t types[8];
};
constexpr RelocationTypeGroup kRelocationTypeGroups[] = {
    {32, {3, 48, 49, 50}},
    {128, {8, 14, 20, 26, 38, 53}},
    {16, {10, 16, 22, 28, 40, 55, 75, 83}},
    {20, {11, 17, 23, 29, 41, 56, 80}},
    {4, {32, 34, 35}},
    {8, {42, 43, 57, 76, 78, 93, 94}},
};

// Patch ids that relocation type t takes.
uint32_t relocationTypeCount(uint32_t t) {
  for (const RelocationTypeGroup& g : kRelocationTypeGroups)
    for (uint8_t type : g.types)
      if (type != 0 && type == t) return g.count;
  return 1;
}

CommandEngine* activeEngine(CommandManager* cm) {
  return &cm->engines[cm->activeEngine % kCmMaxEngines];
}

uint32_t byteOffsetFrom(const uint32_t* position, const uint32_t* base) {
  return uint32_t(reinterpret_cast<uintptr_t>(position) - reinterpret_cast<uintptr_t>(base)) & ~3u;
}

[[gnu::always_inline]] inline bool requestTooLarge(const CommandEngine* e,
                                                   const CmCommandRequest* r, bool dwords) {
  return (dwords && cmRoomDwords(e) < r->dwordCount) || e->allocationsFree < r->allocationEntries ||
         e->patchesFree < r->patchEntries;
}

// Step 1 of beginning a command: every engine that would overflow, or that
// the previous mask named when the mask changed, is flushed. True when one
// was.
bool flushEnginesForRequest(CommandManager* cm, const CmCommandRequest* r) {
  const bool maskChanged = cm->requestedMask != cm->previousMask;
  // An empty request fits every engine: only a changed mask flushes.
  if (!maskChanged && r->dwordCount <= 0 && r->allocationEntries == 0 && r->patchEntries == 0)
    return false;
  bool flushed = false;
  for (uint32_t j = 0; j < cmEngineCountOf(cm); ++j) {
    const CommandEngine* e = &cm->engines[j];
    if ((maskChanged && (cm->previousMask >> j & 1)) || requestTooLarge(e, r, true)) {
      cmFlush(cm, j);
      flushed = true;
    }
  }
  return flushed;
}

// The request fits what the last full opening found on every engine, and
// the active engine still has room for it: step 1 would flush nothing and
// step 2 would choose the same engine. A grant holds only while the masks,
// the active engine and its open buffer are the ones it was made with:
// whatever changes them drops it.
[[gnu::always_inline]] inline CommandEngine* grantedEngine(CommandManager* cm,
                                                           const CmCommandRequest* r) {
  const CmOpenGrant& g = cm->openGrant;
  if (!g.valid || r->dwordCount > g.dwords || r->allocationEntries > g.allocations ||
      r->patchEntries > g.patches)
    return nullptr;
  CommandEngine* e = &cm->engines[g.engine];
  if (requestTooLarge(e, r, true)) return nullptr;
  return e;
}

// Step 5 of beginning a command.
[[gnu::always_inline]] inline uint32_t startCommand(CommandEngine* e,
                                                   CmCommandRequest* request) {
  e->commandBase = e->buffer;
  e->requestedDwords = uint32_t(request->dwordCount);
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  if (request->writePointer) *request->writePointer = e->cursor;
  e->commandStart = cmCursorDwords(e);
  return 0;
}

// The requested engines that exist.
uint32_t requestedEngines(const CommandManager* cm) {
  const uint32_t n = cmEngineCountOf(cm);
  return uint32_t(cm->requestedMask) & (n >= 32 ? ~0u : (1u << n) - 1);
}

// The lowest engine of the requested mask, or -1.
int32_t firstRequestedEngine(const CommandManager* cm) {
  const uint32_t m = requestedEngines(cm);
  return m ? int32_t(std::countr_zero(m)) : -1;
}

void refuse() { osDbgPrint(1, "%s():  fail!\n", "cmBeginCommand"); }

}  // namespace

// The table is the same for every device: it is filled once, so devices set up
// on two threads at once never write it while the other reads it.
uint32_t cilInitRelocationTypes() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] {
    CilRelocationTypeTable[0] = 0;
    for (uint32_t t = 1; t < kCilRelocationTypes; ++t)
      CilRelocationTypeTable[t] = CilRelocationTypeTable[t - 1] + relocationTypeCount(t - 1);
  });
  return 0;
}

void cmOpenEngine(CommandManager* cm, CommandEngine* e) {
  if (e->opened) return;
  // Patches of the prologue are measured from the buffer start.
  e->commandBase = e->buffer;
  CmBufferRequest request{kCmBufferOpen, e->freeDwords, e->cursor, 0};
  if (cm->bufferCallback) {
    cm->bufferCallback(cm, &request);
  } else {
    request.dwordCount = 0;
  }
  const uint32_t written =
      uint32_t(std::min<uint64_t>(request.dwordCount, uint64_t(cmRoomDwords(e))));
  e->freeDwords -= written;
  e->cursor += written;
  e->opened = 1;
}

namespace {

// Steps 1 to 5 in full, for a request no grant covers.
[[gnu::noinline]] uint32_t beginWithoutGrant(CommandManager* cm, CmCommandRequest* request) {
  CmOpenGrant& grant = cm->openGrant;
  grant.valid = 0;
  const bool flushed = flushEnginesForRequest(cm, request);

  const int32_t active = firstRequestedEngine(cm);
  if (active < 0) return 0;
  cm->activeEngine = uint32_t(active);
  cm->previousMask = cm->requestedMask;
  CommandEngine* e = &cm->engines[active];
  e->extraEngines = 0;
  for (uint32_t m = requestedEngines(cm) & ~(1u << active); m; m &= m - 1)
    e->extraEngineList[e->extraEngines++] = uint32_t(std::countr_zero(m));

  cmOpenEngine(cm, e);
  // What still does not fit can never fit: even an empty buffer lacks room.
  if (!e->buffer || requestTooLarge(e, request, true)) {
    refuse();
    return kStatusFailure;
  }
  if (cm->modeWord) e->stickyFlag |= (request->flags & kCmRequestStickyFlag) ? 1 : 0;
  // The opening is the grant: every engine passed step 1 unflushed.
  if (!flushed)
    grant = {1, cm->requestedMask, uint32_t(active), request->allocationEntries,
             request->dwordCount, request->patchEntries};
  return startCommand(e, request);
}

}  // namespace

uint32_t cmBeginCommand(CommandManager* cm, CmCommandRequest* request) {
  if (request->dwordCount < 0) [[unlikely]] {
    refuse();
    return kStatusFailure;
  }
  // Steps 1 to 3 change nothing for a request the last opening covers: the
  // mask, the active engine and its extra-engine list stay as they are.
  if (CommandEngine* e = grantedEngine(cm, request)) {
    if (cm->modeWord) e->stickyFlag |= (request->flags & kCmRequestStickyFlag) ? 1 : 0;
    return startCommand(e, request);
  }
  return beginWithoutGrant(cm, request);
}

namespace {

// A whole command through the full opening, when no grant covers it.
[[gnu::noinline]] bool writeOpenedCommand(CommandManager* cm, const CmCommandRequest* request,
                                          const uint32_t* words, uint32_t n) {
  uint32_t* at = nullptr;
  CmCommandRequest begin = *request;
  begin.writePointer = &at;
  if (cmBeginCommand(cm, &begin) != 0 || !at) return false;
  memcpy(at, words, size_t(n) * 4);
  CmCommandRequest end{0, int64_t(n), 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);
  return true;
}

}  // namespace

bool cmWriteCommand(CommandManager* cm, const CmCommandRequest* request, const uint32_t* words,
                    uint32_t n) {
  if (request->dwordCount < 0 || n > request->dwordCount) return false;
  CommandEngine* e = grantedEngine(cm, request);
  if (!e) return writeOpenedCommand(cm, request, words, n);
  // The granted opening and its end in one: the room was tested, so the n
  // words fit.
  if (cm->modeWord) e->stickyFlag |= (request->flags & kCmRequestStickyFlag) ? 1 : 0;
  // Most such commands are two fences of two words: copied in place.
  if (n == 4)
    memcpy(e->cursor, words, 16);
  else
    memcpy(e->cursor, words, size_t(n) * 4);
  e->requestedDwords = uint32_t(request->dwordCount);
  e->freeDwords -= n;
  e->cursor += n;
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  e->commandBase = e->buffer;
  e->commandStart = cmCursorDwords(e);
  return true;
}

void cmEndCommand(CommandManager* cm, const CmCommandRequest* request) {
  CommandEngine* e = activeEngine(cm);
  // The cursor never passes the room that cmBeginCommand checked.
  const uint32_t n = uint32_t(std::clamp<int64_t>(request->dwordCount, 0, cmRoomDwords(e)));
  e->freeDwords -= n;
  e->cursor += n;
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  e->commandBase = e->buffer;
  e->commandStart += n;
}

namespace {

// Steps 3 to 5 of adding a relocation whose allocation is reference r and
// allocation-list entry b of the engine.
[[gnu::always_inline]] inline void appendPatch(CommandEngine* e, __SvcAllocation* a, uint32_t r,
                                               uint32_t b, const CilRelocation* rel) {
  const uint32_t p = e->patchesUsed;
  e->patchReferences[p] = r;
  e->patchesUsed = p + 1;
  e->patchesFree -= 1;

  const uint32_t patchId = rel->patchId;
  const uint64_t offset = rel->offset;
  CmPatchLookup* lookup = e->patchLookup;
  const uint32_t slot = patchId & 0xFFFFFF;
  if (lookup && lookup->enabled && lookup->entries && slot < lookup->entryCount) {
    lookup->entries[slot].allocation = a;
    lookup->entries[slot].offset = offset;
  }

  PatchLocation& patch = e->patchList[p];
  patch.allocationIndex = b;
  patch.patchId = patchId;
  patch.type = rel->type;
  patch.offset = uint32_t(offset) + (offset != kCilNoOffset ? a->baseOffset : 0);
  patch.byteOffset = byteOffsetFrom(rel->position, e->commandBase);
  patch.markedOffset = e->markedOffset;
}

// Steps 3 to 5 for two relocations of one allocation, with room for both
// patches: what the two share is read once.
[[gnu::always_inline]] inline void appendPatchPair(CommandEngine* e, __SvcAllocation* a,
                                                   uint32_t r, uint32_t b,
                                                   const CilRelocation* first,
                                                   const CilRelocation* second) {
  const uint32_t p = e->patchesUsed;
  const uint32_t base = a->baseOffset, marked = e->markedOffset;
  const uint32_t* commandBase = e->commandBase;
  CmPatchLookup* lookup = e->patchLookup;
  CmPatchLookupEntry* entries = lookup && lookup->enabled ? lookup->entries : nullptr;
  const uint32_t entryCount = entries ? lookup->entryCount : 0;
  e->patchesUsed = p + 2;
  e->patchesFree -= 2;
  e->patchReferences[p] = r;
  e->patchReferences[p + 1] = r;
  PatchLocation* patch = &e->patchList[p];
  const auto add = [&](PatchLocation& q, const CilRelocation* rel) {
    const uint32_t patchId = rel->patchId, slot = patchId & 0xFFFFFF;
    const uint64_t offset = rel->offset;
    if (slot < entryCount) {
      entries[slot].allocation = a;
      entries[slot].offset = offset;
    }
    q.allocationIndex = b;
    q.patchId = patchId;
    q.type = rel->type;
    q.offset = uint32_t(offset) + (offset != kCilNoOffset ? base : 0);
    q.byteOffset = byteOffsetFrom(rel->position, commandBase);
    q.markedOffset = marked;
  };
  add(patch[0], first);
  add(patch[1], second);
}

// An allocation the engine does not list yet, or any allocation of a
// manager without index slots.
[[gnu::noinline]] uint32_t addAllocationSearched(CommandManager* cm, CommandEngine* e,
                                                 const CilRelocation* rel) {
  __SvcAllocation* a = rel->allocation;
  const uint32_t w = rel->flags & kCilRelocationWrite;
  const uint32_t id = cm->id;
  const bool cached = id < kMmCachedManagerIds;

  uint32_t r = kMmNoSlot;
  if (cached) {
    if (a->referenceSlots[id] < e->referencesUsed) r = a->referenceSlots[id];
  } else {
    for (uint32_t i = 1; i < e->referencesUsed; ++i) {
      if (e->references[i].allocation == a && e->references[i].kernelHandle == a->kernelHandle) {
        r = i;
        break;
      }
    }
  }
  uint32_t b = kMmNoSlot;
  if (cached) {
    if (a->listIndexSlots[id] < e->allocationsUsed) b = a->listIndexSlots[id];
  } else {
    for (uint32_t i = 1; i < e->allocationsUsed; ++i) {
      if (e->allocationList[i].handle == a->kernelHandle) {
        b = i;
        break;
      }
    }
  }
  // A full list takes nothing; the entry is not half made.
  if ((r == kMmNoSlot && e->referencesUsed >= kCmAllocationEntries) ||
      (b == kMmNoSlot && e->allocationsFree == 0) || e->patchesFree == 0)
    return kStatusFailure;

  if (r == kMmNoSlot) {
    r = e->referencesUsed;
    if (cached) a->referenceSlots[id] = r;
    a->usage |= w ? (kMmUsageReferenced | kMmUsageWritten) : kMmUsageReferenced;
    e->references[r] = {a, a->kernelHandle, 0, cached ? a->listIndexSlots : nullptr, 0};
    e->referencesUsed += 1;
    __atomic_add_fetch(&a->managerRefs, 1u, __ATOMIC_RELAXED);
  }
  if (b == kMmNoSlot) {
    b = e->allocationsUsed;
    e->allocationList[b] = {a->kernelHandle, rel->flags};
    e->allocationsUsed += 1;
    e->allocationsFree -= 1;
    if (cached) a->listIndexSlots[id] = b;
  } else if (w) {
    e->allocationList[b].flags |= 1;
    a->usage = kMmUsageReferenced | kMmUsageWritten;
  }
  appendPatch(e, a, r, b, rel);
  return 0;
}

// The second of two relocations of one allocation, the first of which was
// just added: its patch names the allocation's reference and list entry.
[[gnu::noinline]] uint32_t addSecondOfPair(CommandEngine* e, const CilRelocation* second) {
  __SvcAllocation* a = second->allocation;
  if (e->patchesFree == 0) return kStatusFailure;
  const uint32_t p = e->patchesUsed - 1;
  const uint32_t r = e->patchReferences[p], b = e->patchList[p].allocationIndex;
  if (second->flags & kCilRelocationWrite) {
    e->allocationList[b].flags |= 1;
    a->usage = kMmUsageReferenced | kMmUsageWritten;
  }
  appendPatch(e, a, r, b, second);
  return 0;
}

}  // namespace

uint32_t cmAddAllocationTo(CommandManager* cm, CommandEngine* e, const CilRelocation* rel) {
  __SvcAllocation* a = rel->allocation;
  if (!a) return kStatusFailure;
  // Most relocations name an allocation the buffer already lists: its index
  // slots give both entries, and only the patch is new.
  const uint32_t id = cm->id;
  if (id < kMmCachedManagerIds) {
    const uint32_t r = a->referenceSlots[id], b = a->listIndexSlots[id];
    if (r < e->referencesUsed && b < e->allocationsUsed && e->patchesFree != 0) {
      if (rel->flags & kCilRelocationWrite) {
        e->allocationList[b].flags |= 1;
        a->usage = kMmUsageReferenced | kMmUsageWritten;
      }
      appendPatch(e, a, r, b, rel);
      return 0;
    }
  }
  return addAllocationSearched(cm, e, rel);
}

uint32_t cmAddNullPatchTo(CommandManager*, CommandEngine* e, const CilRelocation* rel) {
  if (e->patchesFree == 0) return kStatusFailure;
  const uint32_t p = e->patchesUsed;
  e->patchReferences[p] = 0;
  e->patchesUsed += 1;
  e->patchesFree -= 1;
  e->patchList[p] = {0,
                     rel->patchId,
                     rel->type,
                     0,
                     byteOffsetFrom(rel->position, e->commandBase),
                     e->markedOffset};
  CmPatchLookup* lookup = e->patchLookup;
  const uint32_t slot = rel->patchId & 0xFFFFFF;
  if (lookup && lookup->enabled && lookup->entries && slot < lookup->entryCount) {
    lookup->entries[slot].allocation = nullptr;
    lookup->entries[slot].offset = 0;
  }
  return 0;
}

uint32_t cmAddAllocation(CommandManager* cm, const CilRelocation* relocation) {
  return cmAddAllocationTo(cm, activeEngine(cm), relocation);
}

namespace {
// The pair one at a time, when the index slots do not give both entries.
[[gnu::noinline]] uint32_t addPairSearched(CommandManager* cm, CommandEngine* e,
                                           const CilRelocation* first,
                                           const CilRelocation* second) {
  const uint32_t status = cmAddAllocationTo(cm, e, first);
  if (status == 0 && second->allocation == first->allocation) return addSecondOfPair(e, second);
  const uint32_t then = cmAddAllocationTo(cm, e, second);
  return status != 0 ? status : then;
}
}  // namespace

uint32_t cmAddAllocationPair(CommandManager* cm, const CilRelocation* first,
                             const CilRelocation* second) {
  CommandEngine* e = activeEngine(cm);
  // Both of one allocation the buffer lists, with room for both patches
  // (a range command over a streaming buffer, most often): the index slots
  // give the entries once. The one-at-a-time form stays out of line.
  __SvcAllocation* a = first->allocation;
  const uint32_t id = cm->id;
  if (a && second->allocation == a && id < kMmCachedManagerIds) [[likely]] {
    const uint32_t r = a->referenceSlots[id], b = a->listIndexSlots[id];
    if (r < e->referencesUsed && b < e->allocationsUsed && e->patchesFree >= 2) [[likely]] {
      if ((first->flags | second->flags) & kCilRelocationWrite) {
        e->allocationList[b].flags |= 1;
        a->usage = kMmUsageReferenced | kMmUsageWritten;
      }
      appendPatchPair(e, a, r, b, first, second);
      return 0;
    }
  }
  return addPairSearched(cm, e, first, second);
}

uint32_t cmAddNullPatch(CommandManager* cm, const CilRelocation* relocation) {
  return cmAddNullPatchTo(cm, activeEngine(cm), relocation);
}

void cmQueueSyncRecord(CommandManager* cm, uint32_t value, uint32_t* position, uint64_t address) {
  CommandEngine* e = activeEngine(cm);
  if (e->syncFree == 0) return;
  e->syncRecords[e->syncUsed] = {value, byteOffsetFrom(position, e->buffer), address};
  e->syncUsed += 1;
  e->syncFree -= 1;
}

void cmMarkCommandOffset(CommandManager* cm) {
  CommandEngine* e = activeEngine(cm);
  e->markedOffset = (cmCursorDwords(e) * 4) & ~3u;
}

namespace {

// Opens a direct write on engine e: the caller writes into the staging area,
// and a dword staged at S is patched at (S - staging) + cursor once copied.
void openDirectWrite(CommandEngine* e, CmCommandRequest* request) {
  if (request->writePointer) *request->writePointer = e->stagingArea;
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  e->commandBase = reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(e->stagingArea) -
                                               uintptr_t(cmCursorDwords(e)) * 4);
  e->directWriteOpen = 1;
  e->commandStart = cmCursorDwords(e);
}

// A direct write that no grant covers: step 1 in full, and the engine opened.
[[gnu::noinline]] uint32_t beginOpenedDirectWrite(CommandManager* cm, CmCommandRequest* request) {
  flushEnginesForRequest(cm, request);
  const int32_t active = firstRequestedEngine(cm);
  if (active < 0) return 0;
  if (cm->activeEngine != uint32_t(active) || cm->previousMask != cm->requestedMask)
    cm->openGrant.valid = 0;
  cm->activeEngine = uint32_t(active);
  CommandEngine* e = &cm->engines[active];
  cmOpenEngine(cm, e);
  if (!e->buffer || !e->stagingArea || requestTooLarge(e, request, false)) {
    refuse();
    return kStatusFailure;
  }
  cm->previousMask = cm->requestedMask;
  openDirectWrite(e, request);
  return 0;
}

}  // namespace

uint32_t cmBeginDirectWrite(CommandManager* cm, CmCommandRequest* request) {
  // The staged dwords must fit the staging area.
  if (request->dwordCount < 0 || uint64_t(request->dwordCount) * 4 > kCmStagingBytes) {
    refuse();
    return kStatusFailure;
  }
  // An empty block on the granted engine: step 1 flushes nothing, the
  // engine is open and stays active. An empty request fits every grant and
  // any room, so the grant's validity alone decides.
  const CmOpenGrant& g = cm->openGrant;
  if (request->dwordCount == 0 && request->allocationEntries == 0 && request->patchEntries == 0 &&
      g.valid)
    if (CommandEngine* e = &cm->engines[g.engine]; e->stagingArea) {
      openDirectWrite(e, request);
      return 0;
    }
  return beginOpenedDirectWrite(cm, request);
}

uint32_t* cmCommitDirectWrite(CommandManager* cm, const CmCommandRequest* request,
                              const uint32_t* staged, uint32_t n) {
  if (request->dwordCount < 0 || n > request->dwordCount) return nullptr;
  CommandEngine* e = grantedEngine(cm, request);
  if (!e) return nullptr;
  // What cmNeedsFlush would answer 1 to: a reset to report, or no room
  // for the words and one more.
  const CmPatchLookup* lookup = e->patchLookup;
  if ((lookup && lookup->resetFlag) || cmRoomDwords(e) < request->dwordCount + 1) return nullptr;
  if (cm->modeWord) e->stickyFlag |= (request->flags & kCmRequestStickyFlag) ? 1 : 0;
  uint32_t* const start = e->cursor;
  // The command begun and the direct write ended: the marks of both.
  e->requestedDwords = uint32_t(request->dwordCount);
  e->directWriteOpen = 0;
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  e->commandBase = e->buffer;
  e->commandStart = cmCursorDwords(e);
  // The copy last, so that nothing waits on it.
  return n ? static_cast<uint32_t*>(memcpy(start, staged, size_t(n) * 4)) : start;
}

void cmDiscardDirectWrite(CommandManager* cm) {
  CommandEngine* e = activeEngine(cm);
  // The staged words never reach the buffer: their patches would otherwise
  // patch whatever is written there next.
  if (e->patchesUsed > e->patchesAtStart) {
    e->patchesFree += e->patchesUsed - e->patchesAtStart;
    e->patchesUsed = e->patchesAtStart;
  }
  cmEndDirectWrite(cm);
}

void cmEndDirectWrite(CommandManager* cm) {
  CommandEngine* e = activeEngine(cm);
  e->directWriteOpen = 0;
  e->allocationsAtStart = e->allocationsUsed;
  e->patchesAtStart = e->patchesUsed;
  e->commandBase = e->buffer;
}

uint32_t cmNeedsFlush(CommandManager* cm, uint32_t, uint32_t dwords) {
  CommandEngine* e = activeEngine(cm);
  CmPatchLookup* lookup = e->patchLookup;
  const bool reset = lookup && lookup->resetFlag;
  if (lookup) lookup->resetFlag = 0;
  return reset || cmRoomDwords(e) < int64_t(dwords) + 1 ? 1 : 0;
}

CmPatchLookupEntry* cmGetActiveAllocTable(CommandManager* cm) {
  CmPatchLookup* lookup = activeEngine(cm)->patchLookup;
  return lookup ? lookup->entries : nullptr;
}

namespace {
CmForgetAllocationFn gForgetAllocation = nullptr;
}  // namespace

void cmSetForgetAllocationHook(CmForgetAllocationFn fn) {
  if (__atomic_load_n(&gForgetAllocation, __ATOMIC_ACQUIRE) != fn)
    __atomic_store_n(&gForgetAllocation, fn, __ATOMIC_RELEASE);
}

void cmRemoveAllocation(CommandManager* cm, uint32_t, const __SvcAllocation* allocation) {
  for (uint32_t i = 0; i < cmEngineCountOf(cm); ++i) {
    CmPatchLookup* lookup = cm->engines[i].patchLookup;
    if (!lookup || !lookup->entries) continue;
    for (uint32_t j = 0; j < lookup->entryCount; ++j) {
      if (lookup->entries[j].allocation == allocation) {
        lookup->entries[j].allocation = nullptr;
        lookup->entries[j].offset = 0;
      }
    }
  }
  if (CmForgetAllocationFn forget = __atomic_load_n(&gForgetAllocation, __ATOMIC_ACQUIRE))
    forget(cm, allocation);
}

uint32_t cmEnableAllocLookup(CommandManager* cm, uint32_t, uint32_t on) {
  for (uint32_t i = 0; i < cmEngineCountOf(cm); ++i) {
    CmPatchLookup* lookup = cm->engines[i].patchLookup;
    if (!lookup) continue;
    lookup->enabled = on;
    if (on) lookup->resetFlag = 1;
  }
  return 0;
}

uint32_t cmSetModeWord(CommandManager* cm, uint32_t, uint32_t value) {
  cm->modeWord = value;
  return 0;
}

uint32_t cmSetEngineMask(CommandManager* cm, uint32_t mask) {
  if (cm->requestedMask != mask) {
    cm->requestedMask = mask;
    cm->openGrant.valid = 0;
  }
  return 0;
}

uint32_t cmGetEngineMask(const CommandManager* cm) { return cm->requestedMask; }

void cmResetEngineLists(CommandManager* cm, uint32_t engine) {
  if (engine >= kCmMaxEngines) return;
  CommandEngine* e = &cm->engines[engine];
  // The engine's room is new: what the last opening found no longer holds.
  cm->openGrant.valid = 0;
  if (!e->buffer) return;  // an engine whose buffers were never made
  // What the dropped buffer referenced is no longer in use by it, whether it
  // was submitted or discarded.
  for (uint32_t i = 1; e->references && i < e->referencesUsed; ++i) {
    __SvcAllocation* a = e->references[i].allocation;
    if (!a) continue;
    a->usage &= ~(kMmUsageReferenced | kMmUsageWritten);
    if (cm->id < kMmCachedManagerIds) {
      a->referenceSlots[cm->id] = kMmNoSlot;
      a->listIndexSlots[cm->id] = kMmNoSlot;
    }
    // The last touch: once no manager names it, a free may destroy it.
    if (__atomic_load_n(&a->managerRefs, __ATOMIC_RELAXED) != 0)
      __atomic_sub_fetch(&a->managerRefs, 1u, __ATOMIC_RELEASE);
  }
  e->requestedDwords = 0;
  e->allocationsUsed = 1;
  e->patchesUsed = 0;
  e->markedOffset = 0;
  e->cursor = e->buffer;
  e->referencesUsed = 1;
  e->opened = 0;
  e->freeDwords = e->capacity - kCmReserveDwords;
  e->allocationsFree = e->allocationCapacity - 2;
  e->patchesFree = e->patchCapacity - 1;
  // Sync records belong to the buffer that went out, like the other lists.
  e->syncUsed = 0;
  e->syncFree = e->syncCapacity;
  e->stickyFlag = 0;
  if (e->patchLookup) e->patchLookup->resetFlag = 1;
  static uint64_t resets = 0;
  e->listSerial = __atomic_add_fetch(&resets, 1, __ATOMIC_RELAXED);
}
