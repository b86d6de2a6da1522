// Stand-in for the maker's kernel-interface library: host-memory objects and
// recorded calls in place of the kernel driver. This file holds the state,
// the call log and the test controls.
#include <algorithm>
#include <cstring>

#include "standin_state.h"

namespace qmsi {

State& state() {
  // Never destroyed: the driver may still call in while the process exits.
  static State* s = [] {
    State* created = new State;
    created->answers[QM_QUERY_ENGINE_COUNT] = 1;
    return created;
  }();
  return *s;
}

Entry::Entry(const char* function, std::initializer_list<uint64_t> args, const void* record,
             size_t recordSize) {
  State& s = state();
  Call call;
  call.function = function;
  size_t i = 0;
  for (uint64_t a : args) {
    if (i < 8) call.args[i++] = a;
  }
  if (record && recordSize) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    call.record.assign(p, p + std::min<size_t>(recordSize, QM_STANDIN_RECORD_BYTES));
  }
  index_ = s.calls.size();
  s.calls.push_back(std::move(call));
}

void Entry::appendRecord(const void* data, size_t size) {
  std::vector<uint8_t>& r = state().calls[index_].record;
  const size_t room = QM_STANDIN_RECORD_BYTES - std::min<size_t>(r.size(), QM_STANDIN_RECORD_BYTES);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.insert(r.end(), p, p + std::min(size, room));
}

bool Entry::injectedFailure() {
  State& s = state();
  auto it = s.failures.find(s.calls[index_].function);
  if (it == s.failures.end() || it->second <= 0) return false;
  if (--it->second == 0) s.failures.erase(it);
  return true;
}

int Entry::ret(int result) {
  state().calls[index_].result = result;
  return result;
}

}  // namespace qmsi

using namespace qmsi;

extern "C" {

void qmStandinReset(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  destroyAllObjects();
  for (QmBufMgr* b : s.bufmgrs) delete b;
  s.bufmgrs.clear();
  s.failures.clear();
  s.calls.clear();
  s.answers.clear();
  s.answers[QM_QUERY_ENGINE_COUNT] = 1;
  memset(s.adapterInfo, 0, sizeof s.adapterInfo);
  s.escapeAnswers.clear();
  s.perfStatus = 0;
  s.nextFenceHandle = 0;
  s.resources.clear();
  s.devices.clear();
  s.contexts.clear();
  s.diContexts.clear();
  s.hwCtxBufs.clear();
  s.fences.clear();
  s.submissions.clear();
  s.nextDevice = s.nextContext = s.nextHandle = s.nextResource = s.nextName = s.nextFence =
      s.nextDIContext = 0;
  s.sequence = 0;
}

void qmStandinSetQueryAnswer(uint32_t kind, uint32_t value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers[kind] = value;
}

void qmStandinSetAdapterInfo(const void* data, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  memset(s.adapterInfo, 0, sizeof s.adapterInfo);
  if (data) memcpy(s.adapterInfo, data, std::min<uint32_t>(size, QM_ADAPTER_INFO_SIZE));
}

void qmStandinSetEscapeAnswer(uint32_t function, const void* data, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  s.escapeAnswers[function].assign(p, p + (data ? size : 0));
}

void qmStandinSetPerfStatus(uint64_t status) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.perfStatus = status;
}

void qmStandinSetNextFenceHandle(uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.nextFenceHandle = handle;
}

uint32_t qmStandinReplaceHandle(uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Bo* bo = findHandle(handle);
  if (!bo) return 0;
  const uint32_t fresh = ++s.nextHandle;
  s.handles[fresh] = bo;
  bo->rec.handle = fresh;
  return fresh;
}

void qmStandinFailNext(const char* function, int count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!function) return;
  if (count <= 0)
    s.failures.erase(function);
  else
    s.failures[function] = count;
}

int qmStandinCallTotal(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int(s.calls.size());
}

int qmStandinCallCount(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  int n = 0;
  for (const Call& c : s.calls)
    if (function && c.function == function) ++n;
  return n;
}

static void fillCall(const Call& c, QmStandinCall* out) {
  memset(out, 0, sizeof *out);
  strncpy(out->function, c.function.c_str(), sizeof out->function - 1);
  memcpy(out->args, c.args, sizeof out->args);
  out->recordSize = uint32_t(c.record.size());
  if (!c.record.empty()) memcpy(out->record, c.record.data(), c.record.size());
  out->result = c.result;
}

int qmStandinGetCall(int index, QmStandinCall* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index < 0 || size_t(index) >= s.calls.size() || !out) return 0;
  fillCall(s.calls[size_t(index)], out);
  return 1;
}

int qmStandinLastCall(const char* function, QmStandinCall* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!function) return -1;
  for (size_t i = s.calls.size(); i-- > 0;) {
    if (s.calls[i].function == function) {
      if (out) fillCall(s.calls[i], out);
      return int(i);
    }
  }
  return -1;
}

int qmStandinSubmissionCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int(s.submissions.size());
}

int qmStandinGetSubmission(int index, QmStandinSubmission* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index < 0 || size_t(index) >= s.submissions.size() || !out) return 0;
  *out = s.submissions[size_t(index)]->info;
  return 1;
}

int qmStandinObjectCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int(s.objects.size());
}

int qmStandinObjectLive(uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return findHandle(handle) != nullptr;
}

int qmStandinContextCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int(s.contexts.size());
}

int qmStandinHwCtxBufCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return int(s.hwCtxBufs.size());
}

int qmStandinFenceValue(uint32_t fenceId, uint64_t* value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.fences.find(fenceId);
  if (it == s.fences.end()) return 0;
  if (value) *value = it->second.reached;
  return 1;
}

}  // extern "C"
