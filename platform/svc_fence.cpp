// Service layer: fence sync objects, fence descriptors and the fences of
// shared buffers.
#include <fcntl.h>
#include <unistd.h>

#include "platform/os.h"
#include "svc_private.h"

// Wraps two kinds of fence: sync objects named by an id on the device, and fences held as file
// descriptors. Each call fills a zeroed kernel record, and results return through the request,
// with 1 for success and 0 for failure. Waits take the context from svcActiveContext when they are
// called. Descriptors obtained from a shared buffer are closed here after the wait, while one
// returned by svcCreateFenceFd belongs to the caller, who can end it with svcCloseFenceFd.
uint32_t svcCreateFenceSyncObject(CommandManager* cm, SvcFenceSyncRequest* request) {
  if (!request) return 0;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmFenceCreate record{};
  record.deviceId = k->kernelDeviceId;
  record.value = request->value;
  if (qmCreateFenceSyncObject(k->fd, &record) != 0) {
    request->fenceId = 0;
    request->handle = 0;
    return 0;
  }
  request->fenceId = record.fenceId;
  request->handle = record.fenceHandle;
  return 1;
}

uint32_t svcDestroyFenceSyncById(CommandManager* cm, uint32_t fenceId) {
  SvcDeviceFields* k = svcKernelOf(cm);
  QmFenceIdPair pair{k->kernelDeviceId, fenceId};
  return qmDestroyFenceSyncObject(k->fd, &pair) == 0 ? 1 : 0;
}

// The fence id is the second word of the caller's record; a null record returns 0 without a kernel
// call.
uint32_t svcDestroyFenceSyncObject(CommandManager* cm, const uint32_t* record) {
  return record ? svcDestroyFenceSyncById(cm, record[1]) : 0;
}

uint32_t svcWaitFenceSyncObject(CommandManager* cm, SvcFenceWaitRequest* request) {
  if (!request) return 0;
  QmFenceWait record{};
  record.contextId = svcActiveContext(cm);
  record.fenceId = request->fenceId;
  record.flags = request->flags;
  record.timeout = request->timeout;
  record.value = request->value;
  if (qmWaitFenceSyncObject(svcKernelOf(cm)->fd, &record) != 0) {
    // A failed wait never reads as signalled.
    request->status = QM_WAIT_FAILED;
    return 0;
  }
  request->status = record.status;
  return 1;
}

uint32_t svcCreateFenceFd(CommandManager* cm, SvcFenceFdRequest* request) {
  if (!request) return 0;
  // Set before anything can fail, so a failed call leaves -1, which svcCloseFenceFd and
  // svcDupFenceFd both accept.
  request->fd = -1;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmFenceFdCreate record{};
  record.deviceId = k->kernelDeviceId;
  record.contextId = svcActiveContext(cm);
  record.input = request->input;
  if (qmCreateFenceFD(k->fd, &record) != 0) return 0;
  // The first kernel result is the descriptor, so the other two move down one place: results[1]
  // and results[2] become the request's 0 and 1.
  request->fd = int32_t(record.results[0]);
  request->results[0] = record.results[1];
  request->results[1] = record.results[2];
  return 1;
}

uint32_t svcFenceFdWait(CommandManager* cm, SvcFenceFdWaitRequest* request) {
  if (!request) return 0;
  QmFenceFdWait record{};
  record.contextId = svcActiveContext(cm);
  record.waitWord = request->waitWord;
  record.timeout = request->timeout;
  // This call goes to the fence descriptor itself, not the device. The request's status is written
  // only on success.
  if (qmFenceFDWait(request->fd, &record) != 0) return 0;
  request->status = record.status;
  return 1;
}

uint32_t svcCloseFenceFd(void*, int fd) {
  if (fd >= 0) close(fd);
  return 1;
}

// The copy is closed on exec and has its own lifetime, so both descriptors need closing. A
// negative input or a failed fcntl gives -1.
int svcDupFenceFd(void*, int fd) { return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1; }

// Waits on one fence descriptor and closes it; true when the wait succeeded.
static bool waitAndClose(CommandManager* cm, int fence, const SvcBufferFenceWaitRequest* request) {
  QmFenceFdWait record{};
  record.contextId = svcActiveContext(cm);
  record.waitWord = request->waitWord;
  // The step through int64_t keeps the sign of a signed timeout: -1 becomes 0xFFFFFFFFFFFFFFFF.
  record.timeout = uint64_t(int64_t(request->timeout));
  const bool ok = qmFenceFDWait(fence, &record) == 0;
  // Closed whether or not the wait succeeded, so callers must not use the descriptor again.
  close(fence);
  return ok;
}

// Waits for the write fence first. A read-only user can stop there; any other must also wait for
// the readers. A negative descriptor means there is no fence to wait for.
uint32_t svcWaitBufferFences(CommandManager* cm, const SvcBufferFenceWaitRequest* request) {
  if (!request) return 0;
  int fence = -1;
  if (qmBufferGetWriteFence(request->bufferFd, &fence) != 0) return 0;
  if (fence >= 0 && !waitAndClose(cm, fence, request)) return 0;
  if (request->readOnly) return 1;
  // The old number was closed by the first wait; resetting it keeps a stale descriptor from being
  // waited on or closed twice.
  fence = -1;
  if (qmBufferGetReadFence(request->bufferFd, &fence) != 0) return 0;
  if (fence < 0) return 1;
  return waitAndClose(cm, fence, request) ? 1 : 0;
}

uint32_t svcSetBufferFence(CommandManager*, const SvcSetBufferFenceRequest* request) {
  if (!request) return 0;
  QmBufferFence record{};
  record.fenceFd = request->fenceFd;
  const int r = request->read ? qmBufferSetReadFence(request->bufferFd, &record)
                              : qmBufferSetWriteFence(request->bufferFd, &record);
  return r == 0 ? 1 : 0;
}

// value, word24 and word28 go in and come back updated, while word1, word2 and word32 are input
// only. A failed call leaves the request unchanged.
uint32_t svcQueryFenceValue(CommandManager* cm, SvcFenceValueRequest* request) {
  if (!request) return 0;
  SvcDeviceFields* k = svcKernelOf(cm);
  QmFenceValue record{};
  record.deviceId = k->kernelDeviceId;
  record.word1 = request->word1;
  record.word2 = request->word2;
  record.value = request->value;
  record.word24 = request->word24;
  record.word28 = request->word28;
  record.word32 = request->word32;
  if (qmFenceValue(k->fd, &record) != 0) return 0;
  request->value = record.value;
  request->word24 = record.word24;
  request->word28 = record.word28;
  return 1;
}
