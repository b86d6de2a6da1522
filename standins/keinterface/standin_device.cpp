// Stand-in entry points of the device, its queries, kernel contexts,
// hardware context buffers, escapes and performance events.
#include <algorithm>
#include <cstring>

#include "standin_state.h"

using namespace qmsi;

namespace {

// Answers driver entry points from one shared state instead of a kernel. An entry point, or the
// helper it calls, locks the state's mutex, opens an Entry with the call's name and arguments,
// checks the request, then updates the tables. The int calls answer 0 or kError through the Entry.
// A device must be created before contexts, and a context before its buffers can be attached or an
// escape sent to it.
constexpr int kError = -22;  // what the stand-in answers for a bad request

// Reads the table without locking, so the caller must already hold the state's mutex; std::mutex
// can't be taken twice by one thread.
bool deviceKnown(uint32_t id) { return state().devices.count(id) != 0; }

}  // namespace

extern "C" {

int qmCreateDevice(int fd, QmDeviceOut* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Declared after the lock, so the Entry is destroyed before the mutex is released.
  Entry e("qmCreateDevice", {uint64_t(fd), arg(out)});
  // The injected failure is asked for first, so it is consulted even when the arguments are bad.
  if (e.injectedFailure() || !out) return e.ret(kError);
  // The counter only moves forward, so destroying a device does not free its number for the next
  // one.
  const uint32_t id = ++s.nextDevice;
  s.devices[id] = fd;
  out->deviceId = id;
  return e.ret(0);
}

int qmDestroyDevice(int fd, uint32_t deviceId) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmDestroyDevice", {uint64_t(fd), deviceId});
  if (e.injectedFailure() || !deviceKnown(deviceId)) return e.ret(kError);
  // Contexts of the device stay in their table. They can still be destroyed afterwards, because
  // qmDestroyContext compares the stored device id and doesn't ask deviceKnown.
  s.devices.erase(deviceId);
  return e.ret(0);
}

int qmQueryInfo(int fd, QmInfoQuery* query) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmQueryInfo", {uint64_t(fd), arg(query)}, query, query ? sizeof *query : 0);
  if (e.injectedFailure() || !query) return e.ret(kError);
  if (query->kind == QM_QUERY_ADAPTER_INFO) {
    if (!query->u.block) return e.ret(kError);
    // The caller's block must have room for QM_ADAPTER_INFO_SIZE bytes; no length comes with the
    // query.
    memcpy(query->u.block, s.adapterInfo, QM_ADAPTER_INFO_SIZE);
    return e.ret(0);
  }
  // A kind with no prepared answer succeeds with 0. Using find keeps the query from adding an
  // entry.
  auto it = s.answers.find(query->kind);
  query->u.answer = it == s.answers.end() ? 0 : it->second;
  return e.ret(0);
}

int qmQuerySubDeviceIndex(int fd, QmSubDeviceQuery* query) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmQuerySubDeviceIndex", {uint64_t(fd), arg(query)}, query, query ? sizeof *query : 0);
  if (e.injectedFailure() || !query) return e.ret(kError);
  query->index[0] = 0;
  query->index[1] = 0;
  return e.ret(0);
}

QmBufMgr* qm_bufmgr_init(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bufmgr_init", {uint64_t(fd)});
  if (e.injectedFailure()) {
    // The error goes to the Entry only, since the caller sees failure as a null pointer.
    e.ret(kError);
    return nullptr;
  }
  QmBufMgr* b = new QmBufMgr{fd};
  s.bufmgrs.insert(b);
  return b;
}

void qm_bufmgr_destroy(QmBufMgr* bufmgr) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qm_bufmgr_destroy", {arg(bufmgr)});
  // Deletes only a pointer that is still in the set, so a null, foreign or already destroyed
  // manager is answered with an error and not freed.
  if (s.bufmgrs.erase(bufmgr)) {
    delete bufmgr;
  } else {
    e.ret(kError);
  }
}

int qmCreateContext(int fd, QmContextRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmCreateContext", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !deviceKnown(record->deviceId)) return e.ret(kError);
  // With no engine count set, the lookup yields 0 and the maximum makes it 1, so engine 0 is
  // accepted. A count of 4 accepts 0 to 3.
  if (record->engineIndex >= std::max<uint32_t>(s.answers[QM_QUERY_ENGINE_COUNT], 1))
    return e.ret(kError);
  const uint32_t id = ++s.nextContext;
  Context c;
  c.device = record->deviceId;
  c.engine = record->engineIndex;
  s.contexts[id] = c;
  record->contextId = id;
  return e.ret(0);
}

int qmDestroyContext(int fd, QmContextIdPair* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmDestroyContext", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record) return e.ret(kError);
  auto it = s.contexts.find(record->contextId);
  if (it == s.contexts.end() || it->second.device != record->deviceId) return e.ret(kError);
  s.contexts.erase(it);
  // Drops the context's buffer pairs too; hwCtxBuf refuses an unknown context, so they could not
  // be removed later. The id comes from the record because the iterator is already invalid.
  for (auto b = s.hwCtxBufs.begin(); b != s.hwCtxBufs.end();)
    b = b->first == record->contextId ? s.hwCtxBufs.erase(b) : std::next(b);
  return e.ret(0);
}

int qmCreateDIContext(int fd, QmDIContextRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmCreateDIContext", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !deviceKnown(record->deviceId)) return e.ret(kError);
  // These contexts have their own counter and set, and no device is stored with them, so
  // destruction goes by context id alone.
  const uint32_t id = ++s.nextDIContext;
  s.diContexts.insert(id);
  record->contextId = id;
  record->kind = 0;
  return e.ret(0);
}

int qmDestroyDIContext(int fd, QmDIContextRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmDestroyDIContext", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  // The erase stands last in the condition, so an injected failure leaves the context in place.
  if (e.injectedFailure() || !record || !s.diContexts.erase(record->contextId))
    return e.ret(kError);
  return e.ret(0);
}

// Shared body of adding and removing; it takes the lock itself, so its callers must not hold it.
static int hwCtxBuf(const char* function, int fd, QmHwCtxBufRecord* record, bool add) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e(function, {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !deviceKnown(record->deviceId)) return e.ret(kError);
  auto ctx = s.contexts.find(record->contextId);
  if (ctx == s.contexts.end() || ctx->second.device != record->deviceId) return e.ret(kError);
  const auto key = std::make_pair(record->contextId, record->allocationHandle);
  if (add) {
    // Adding needs a live allocation handle and a pair not yet present. Removing needs only the
    // pair, so it still works once the handle is gone.
    if (!findHandle(record->allocationHandle) || !s.hwCtxBufs.insert(key).second)
      return e.ret(kError);
  } else if (!s.hwCtxBufs.erase(key)) {
    return e.ret(kError);
  }
  return e.ret(0);
}

int qmAddHwCtxBuf(int fd, QmHwCtxBufRecord* record) {
  return hwCtxBuf("qmAddHwCtxBuf", fd, record, true);
}

int qmRmHwCtxBuf(int fd, QmHwCtxBufRecord* record) {
  return hwCtxBuf("qmRmHwCtxBuf", fd, record, false);
}

int qmCIL2Misc(int fd, QmMiscRecord* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmCIL2Misc", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !deviceKnown(record->deviceId)) return e.ret(kError);
  auto ctx = s.contexts.find(record->contextId);
  if (ctx == s.contexts.end() || ctx->second.device != record->deviceId) return e.ret(kError);
  auto it = s.escapeAnswers.find(record->function);
  const SvcEscapeData& d = record->data;
  // Each half is widened before the shift: high 0x7F and low 0x1000 give 0x7F00001000.
  void* out = reinterpret_cast<void*>(uintptr_t(d.outputLow) | uintptr_t(d.outputHigh) << 32);
  // Copies the shorter of the two sizes: a 16-byte answer into an 8-byte output writes 8. Without
  // a prepared answer or an output address, the call succeeds and writes nothing.
  if (it != s.escapeAnswers.end() && out)
    memcpy(out, it->second.data(), std::min<size_t>(it->second.size(), d.outputSize));
  return e.ret(0);
}

int qmGetPerfStatus(int fd, uint64_t* status) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmGetPerfStatus", {uint64_t(fd), arg(status)});
  if (e.injectedFailure() || !status) return e.ret(kError);
  *status = s.perfStatus;
  return e.ret(0);
}

// The event reaches only the Entry; no table changes and no device is looked up.
int qmSendPerfEvent(int fd, ApiPerfEvent* event) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmSendPerfEvent", {uint64_t(fd), arg(event)}, event, event ? sizeof *event : 0);
  if (e.injectedFailure() || !event) return e.ret(kError);
  return e.ret(0);
}

}  // extern "C"
