// Service layer: the kernel device, its queries, the kernel contexts with
// their engine buffers, hardware context buffers, trace events and the
// performance status.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os.h"
#include "svc_private.h"

namespace {

// The performance status pair, refreshed by every flush; the first word
// switches the flush events on.
std::atomic<uint32_t> g_perfStatus[2];

// Clears both kernel groups of the device record; the vertical-sync words
// between them belong to the device record's own code.
void clearKernelFields(SvcDeviceFields* k) {
  // The three vertical-sync words are saved before the memset and put back after it, so opening
  // and closing a device both leave them as they were.
  const int32_t option = k->vsyncOption, fallback = k->vsyncDefault, word = k->vsyncWord;
  memset(k, 0, sizeof *k);
  k->vsyncOption = option;
  k->vsyncDefault = fallback;
  k->vsyncWord = word;
}

// The memory comes zero-filled from osAllocMem, so new list entries start as zeros. When memory
// runs out the pointer ends up null, because osAllocMem stores calloc's result before it tests it.
template <typename T>
bool allocEngineBuffer(T** p, uint32_t bytes) {
  return osAllocMem(bytes, kTagDQ7I, reinterpret_cast<void**>(p)) == kOsMemOk;
}

// Takes a null pointer and leaves a null one, so an engine whose buffers were only partly made, or
// already freed, can pass through again.
template <typename T>
void freeEngineBuffer(T** p) {
  if (*p) osFreeMem(*p);
  *p = nullptr;
}

// The buffers of one engine, after its kernel context was made.
bool allocEngineBuffers(CommandEngine* e) {
  // The capacity counts dwords while the allocator takes bytes, hence the factor of four. On a
  // false return the buffers made so far stay in the engine, where svcDestroyContexts frees
  // whichever pointers are set.
  if (!allocEngineBuffer(&e->buffer, kCmBufferDwords * 4)) return false;
  e->cursor = e->buffer;
  e->capacity = kCmBufferDwords;
  e->freeDwords = kCmBufferDwords;
  e->requestedDwords = 0;
  if (!allocEngineBuffer(&e->allocationList, kCmAllocationEntries * sizeof(CmAllocationEntry)))
    return false;
  e->allocationCapacity = kCmAllocationEntries;
  // Entry 0 counts as used from the start and stays zero-filled, so the first real allocation gets
  // index 1. Used plus free must add up to the capacity. The references array is sized by the same
  // entry count and also starts at 1, which keeps the two lists in step.
  e->allocationsUsed = 1;
  e->allocationsFree = kCmAllocationEntries - 1;
  if (!allocEngineBuffer(&e->patchList, kCmPatchEntries * sizeof(PatchLocation))) return false;
  e->patchCapacity = kCmPatchEntries;
  e->patchesUsed = 0;
  e->patchesFree = kCmPatchEntries;
  if (!allocEngineBuffer(&e->syncRecords, kCmSyncRecords * sizeof(CmSyncRecord))) return false;
  e->syncCapacity = kCmSyncRecords;
  e->syncUsed = 0;
  e->syncFree = kCmSyncRecords;
  if (!allocEngineBuffer(&e->references, kCmAllocationEntries * sizeof(CmAllocationRef)))
    return false;
  e->referencesUsed = 1;
  return allocEngineBuffer(&e->patchReferences, kCmPatchEntries * sizeof(uint32_t));
}

// Create and destroy both loop to this clamped count, so a larger engineCount cannot take them
// past the engine array.
uint32_t engineCountOf(const CommandManager* cm) {
  return std::min(cm->engineCount, kCmMaxEngines);
}

// The caller's event is an uninitialised local, so it is cleared before any field is set. The
// 64-bit time is split in two: 5000000000 ns gives timeLow 705032704 and timeHigh 1.
void fillPerfEvent(ApiPerfEvent* ev, uint32_t eventId) {
  memset(ev, 0, sizeof *ev);
  ev->kind = kApiPerfEventPlain;
  ev->eventId = eventId;
  ev->processId = osGetProcessId();
  ev->threadId = osGetThreadId();
  const uint64_t now = osGetTimeNs();
  ev->timeLow = uint32_t(now);
  ev->timeHigh = uint32_t(now >> 32);
}

}  // namespace

// ---- the device ----------------------------------------------------------------

uint32_t svcOpenAdapter(int, uint32_t adapterValue, SvcAdapterDesc* desc) {
  // No kernel call is made: the answer is index 0 with empty names, and only the caller's
  // adapterValue is passed through.
  if (!desc) return 0;
  desc->adapterValue = adapterValue;
  desc->adapterIndex = 0;
  desc->adapterName[0] = '\0';
  desc->deviceName[0] = '\0';
  return 1;
}

// Opens the kernel device, has the adapter information written into the caller's block, then fills
// the device record. The buffer manager is made only when both kernel calls succeeded, and its
// pointer alone decides the result.
uint32_t svcCreateDevice(SvcDeviceDesc* desc) {
  if (!desc || !desc->device || !desc->adapterInfo) return 0;
  SvcDeviceFields* k = svcDeviceFields(desc->device);
  const int fd = int(desc->fd);
  QmDeviceOut out{};
  const int created = qmCreateDevice(fd, &out);
  QmInfoQuery query{};
  query.kind = QM_QUERY_ADAPTER_INFO;
  query.u.block = desc->adapterInfo;
  // The query is skipped when creation failed; -1 then counts as a failed query further down.
  const int queried = created == 0 ? qmQueryInfo(fd, &query) : -1;

  clearKernelFields(k);
  k->adapterWord = desc->adapterWord;
  k->deviceOpen = 1;
  k->creationWord = desc->creationWord;
  k->kernelDeviceCreated = 1;
  k->kernelDeviceId = out.deviceId;
  // This word is read from the block the query has just filled, so the copy has to come after the
  // query.
  memcpy(&k->informationWord, desc->adapterInfo + QM_ADAPTER_INFO_WORD_OFFSET, sizeof(uint32_t));
  // strncpy writes no terminator when the name has 32 or more characters, so byte 32 is set by
  // hand.
  strncpy(k->deviceName, desc->deviceName, 32);
  k->deviceName[32] = '\0';
  k->fd = fd;
  k->bufferManager = created == 0 && queried == 0 ? qm_bufmgr_init(fd) : nullptr;
  if (k->bufferManager) return 1;

  // A device the library did not fully open is not left half made.
  if (created == 0) qmDestroyDevice(fd, out.deviceId);
  // Also resets kernelDeviceCreated, so a later svcDestroyDevice does not destroy the same device
  // id again.
  clearKernelFields(k);
  return 0;
}

uint32_t svcDestroyDevice(DeviceRecord* device) {
  if (!device) return 0;
  SvcDeviceFields* k = svcDeviceFields(device);
  uint32_t ok = 1;
  // A failed kernel call only changes the result; the rest of the teardown still runs. After it
  // the record is cleared, so a second call finds nothing to destroy and returns 1.
  if (k->kernelDeviceCreated && qmDestroyDevice(k->fd, k->kernelDeviceId) != 0) ok = 0;
  k->kernelDeviceId = 0;
  k->kernelDeviceCreated = 0;
  if (k->bufferManager) qm_bufmgr_destroy(k->bufferManager);
  clearKernelFields(k);
  return ok;
}

// answer may be null when only success matters; on failure it receives 0.
uint32_t svcQueryInfoWord(CommandManager* cm, uint32_t* answer) {
  QmInfoQuery query{};
  query.kind = QM_QUERY_INFO_WORD;
  const bool ok = qmQueryInfo(svcKernelOf(cm)->fd, &query) == 0;
  if (answer) *answer = ok ? query.u.answer : 0;
  return ok ? 1 : 0;
}

uint32_t svcQueryEngineCount(CommandManager* cm) {
  CmQueryEscape query{};
  query.function = 1;
  query.code = 12;
  CmEscapeRequest request{cm, 0, &query, kCmQueryEscapeSize};
  // The answer comes back in the query record itself. A failed escape or a count of zero becomes
  // one engine, so the result is never 0.
  if (cmEscapeForward(&request) != kStatusSuccess || query.result == 0) return 1;
  // The manager has room for so many engines and no more.
  return std::min(query.result, kCmMaxEngines);
}

// Engine i gets a kernel context made for index i, then its buffers. The first failure returns 0
// and leaves the earlier engines set up.
uint32_t svcCreateContexts(CommandManager* cm) {
  SvcDeviceFields* k = svcKernelOf(cm);
  const uint32_t count = engineCountOf(cm);
  for (uint32_t i = 0; i < count; ++i) {
    QmContextRecord record{};
    record.deviceId = k->kernelDeviceId;
    record.engineIndex = i;
    if (qmCreateContext(k->fd, &record) != 0) return 0;
    cm->engines[i].kernelContext = record.contextId;
    if (!allocEngineBuffers(&cm->engines[i])) return 0;
  }
  // The modulo keeps the shift inside the engine range; defaultEngine 0 gives mask 1.
  cmSetEngineMask(cm, 1u << (cm->defaultEngine % kCmMaxEngines));
  return 1;
}

void svcDestroyContexts(CommandManager* cm) {
  SvcDeviceFields* k = svcKernelOf(cm);
  const uint32_t count = engineCountOf(cm);
  cm->openGrant.valid = 0;  // no buffer is left to open into
  for (uint32_t i = 0; i < count; ++i) {
    CommandEngine* e = &cm->engines[i];
    QmContextIdPair pair{k->kernelDeviceId, e->kernelContext};
    qmDestroyContext(k->fd, &pair);
    freeEngineBuffer(&e->references);
    freeEngineBuffer(&e->patchReferences);
    freeEngineBuffer(&e->buffer);
    // The cursor points into the buffer just freed, so it must not outlive it.
    e->cursor = nullptr;
    freeEngineBuffer(&e->patchList);
    freeEngineBuffer(&e->allocationList);
    freeEngineBuffer(&e->syncRecords);
  }
}

uint32_t svcSetDeviceActive(void*, uint32_t) { return 1; }

uint32_t svcGetHwContext(void*, void*) {
  osDbgPrint(1, " %s() always return false!\n", "svcGetHwContext");
  return 0;
}

// ---- hardware context buffers ---------------------------------------------------

static uint32_t hwCtxBuf(CommandManager* cm, const SvcHwCtxBufRequest* request, bool add) {
  // Shared body of the add and remove entries: the buffer is attached to or detached from the
  // context that svcActiveContext names at the time of the call.
  if (!request) return 0;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmHwCtxBufRecord record{};
  record.deviceId = k->kernelDeviceId;
  record.contextId = svcActiveContext(cm);
  record.allocationHandle = request->handle;
  const int r = add ? qmAddHwCtxBuf(k->fd, &record) : qmRmHwCtxBuf(k->fd, &record);
  return r == 0 ? 1 : 0;
}

uint32_t svcAddHwCtxBuf(CommandManager* cm, const SvcHwCtxBufRequest* request) {
  return hwCtxBuf(cm, request, true);
}

uint32_t svcRemoveHwCtxBuf(CommandManager* cm, const SvcHwCtxBufRequest* request) {
  return hwCtxBuf(cm, request, false);
}

// ---- trace events and performance status -------------------------------------------

int svcSendPerfEvent(int fd, ApiPerfEvent* event) { return qmSendPerfEvent(fd, event); }

// The send result is dropped, so an event that cannot be delivered does not disturb the caller.
void osSendApiPerfEvent(int fd, uint32_t eventId) {
  ApiPerfEvent ev;
  fillPerfEvent(&ev, eventId);
  svcSendPerfEvent(fd, &ev);
}

void osSendFlushBeginEvent(int fd) { osSendApiPerfEvent(fd, kPerfEventFlushBegin); }

void osSendFlushEndEvent(int fd) { osSendApiPerfEvent(fd, kPerfEventFlushEnd); }

uint32_t svcGetPerfStatus(int fd, uint64_t* status) {
  if (!status) return 0;
  *status = 0;
  // Any non-negative result counts as success here, unlike the calls above that require exactly 0.
  return qmGetPerfStatus(fd, status) >= 0 ? 1 : 0;
}

void svcRefreshPerfStatus(CommandManager* cm) {
  uint64_t pair = 0;
  // What a failed call may have left is no status.
  if (!svcGetPerfStatus(svcKernelOf(cm)->fd, &pair)) pair = 0;
  // The low half goes to word 0 and the high half to word 1: 0x0000000200000001 stores 1 and 2.
  // The two relaxed stores are independent, so a reader on another thread may see one new word
  // beside one old.
  g_perfStatus[0].store(uint32_t(pair), std::memory_order_relaxed);
  g_perfStatus[1].store(uint32_t(pair >> 32), std::memory_order_relaxed);
}

// Returns the raw word, so test it for non-zero rather than for 1. It reads 0 until the first
// refresh.
uint32_t svcPerfEventsEnabled() { return g_perfStatus[0].load(std::memory_order_relaxed); }
