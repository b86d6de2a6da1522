// Stand-in for the maker's kernel-interface library: host-memory objects and
// recorded calls in place of the kernel driver. This file holds the state,
// the call log and the test controls.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "keinterface_gen/state_rules.h"
#include "standin_engine2d.h"
#include "standin_state.h"

namespace qmsi {

// The blit (36) and copy (40) adapter blocks: fixed words a test can tell
// apart, word k of each block carrying k in bits 8-15.
static void setDefaultEscapeAnswers(State& s) {
  // The size comes from the same word count that drives the loop, so the blit block is 33 * 4 =
  // 132 bytes and the copy block 10 * 4 = 40. Word 2 of the blit block, for example, is 0xB1700000
  // | 2 << 8 = 0xB1700200.
  const auto block = [&](uint32_t function, uint32_t words, uint32_t base) {
    std::vector<uint8_t>& out = s.escapeAnswers[function];
    out.resize(words * 4);
    for (uint32_t k = 0; k < words; ++k) {
      const uint32_t w = base | k << 8;
      memcpy(out.data() + 4 * k, &w, 4);
    }
  };
  block(QM_ESCAPE_BLIT_ADAPTER, QM_BLIT_ADAPTER_WORDS, 0xB1700000u);
  block(QM_ESCAPE_COPY_ADAPTER, QM_COPY_ADAPTER_WORDS, 0xC0900000u);

  // The state-rule tables: a row count, then the 24-byte rows.
  const auto rules = [&](uint32_t countFunction, uint32_t rowsFunction, const auto& table) {
    // The count answer and the rows answer come from one table, so the two escapes cannot disagree
    // about the number of rows.
    const uint32_t count = uint32_t(std::size(table));
    std::vector<uint8_t>& c = s.escapeAnswers[countFunction];
    c.resize(4);
    memcpy(c.data(), &count, 4);
    std::vector<uint8_t>& out = s.escapeAnswers[rowsFunction];
    // Filling with zeros first matters: the copies below leave bytes 5 to 7 of a row untouched,
    // and these must not carry old data.
    out.assign(size_t(count) * QM_STATE_RULE_BYTES, 0);
    for (uint32_t i = 0; i < count; ++i) {
      // Row layout: word at byte 0, field at 4, match at 8, mask at 16. Row 2 starts at byte 48.
      uint8_t* row = out.data() + size_t(i) * QM_STATE_RULE_BYTES;
      const uint8_t field = uint8_t(table[i].field);
      memcpy(row, &table[i].word, 4);
      // The field takes a single byte here, whatever type the table holds it in.
      row[4] = field;
      memcpy(row + 8, &table[i].match, 8);
      memcpy(row + 16, &table[i].mask, 8);
    }
  };
  rules(QM_ESCAPE_RULE_COUNT_A, QM_ESCAPE_RULES_A, kStateRulesA);
  rules(QM_ESCAPE_RULE_COUNT_B, QM_ESCAPE_RULES_B, kStateRulesB);
  // These values have no count escape; the answer's size is the size of the table itself.
  std::vector<uint8_t>& c = s.escapeAnswers[QM_ESCAPE_STATE_VALUES_C];
  c.resize(sizeof kStateValuesC);
  memcpy(c.data(), kStateValuesC, sizeof kStateValuesC);
}

State* makeState() {
  // The call ring gets its full size here and is not resized afterwards in this file, so the
  // pointer an Entry keeps into it stays good.
  State* created = new State;
  // Room for the usual records in every slot of the ring, so recording a
  // call does not allocate.
  created->calls.resize(QM_STANDIN_CALL_RING);
  for (Call& c : created->calls) c.record.reserve(128);
  // Kept in step with qmStandinReset, which sets the same default again after clearing the
  // answers.
  created->answers[QM_QUERY_ENGINE_COUNT] = 1;
  setDefaultEscapeAnswers(*created);
  return created;
}

static uint64_t& counterOf(State& s, const char* function) {
  // A small cache keyed by the address of the name: a repeated call from the same literal finds
  // its counter without comparing strings. Two names that share a slot simply replace each other,
  // and the loser goes through the search below again.
  CounterSlot& slot = s.counterSlots[(reinterpret_cast<uintptr_t>(function) >> 3) % kCounterSlots];
  if (slot.function == function) return s.callCounts[slot.index].count;
  // Names are compared, not only their addresses: two files may hold the
  // same name in different literals.
  size_t i = 0;
  while (i < s.callCounts.size() && s.callCounts[i].function != function &&
         strcmp(s.callCounts[i].function, function) != 0)
    ++i;
  // The slot stores an index and not a pointer, because this push_back can move the counters. For
  // the same reason the returned reference should be used at once, before another name is added.
  if (i == s.callCounts.size()) s.callCounts.push_back({function, 0});
  slot = {function, i};
  return s.callCounts[i].count;
}

Entry::Entry(const char* function, std::initializer_list<uint64_t> args, const void* record,
             size_t recordSize) {
  // The state is changed here without taking its mutex, so the caller must already hold it and
  // keep it while the Entry is in use.
  State& s = state();
  // The old total is this call's index, and its remainder picks the slot: call 4096 overwrites
  // call 0, call 4097 overwrites call 1.
  Call& call = s.calls[s.callTotal++ % QM_STANDIN_CALL_RING];
  ++counterOf(s, function);
  call.function = function;
  // The slot may still hold an older call, so arguments this call does not give have to read as 0.
  memset(call.args, 0, sizeof call.args);
  const uint64_t* given = args.begin();
  const size_t count = std::min<size_t>(args.size(), 8);
  for (size_t i = 0; i < count; ++i) call.args[i] = given[i];
  // The slot's record keeps its capacity, so a call of the same size copies
  // its record without allocating.
  const size_t bytes = record ? std::min<size_t>(recordSize, QM_STANDIN_RECORD_BYTES) : 0;
  call.record.resize(bytes);
  if (bytes) memcpy(call.record.data(), record, bytes);
  // A function that returns without setting a result is therefore logged with 0, the value used
  // for success.
  call.result = 0;
  call_ = &call;
}

void Entry::appendRecord(const void* data, size_t size) {
  std::vector<uint8_t>& r = call_->record;
  // What is already stored counts against the limit: behind a record of 2500 bytes, 60 more fit
  // and the rest is cut off without an error.
  const size_t room = QM_STANDIN_RECORD_BYTES - std::min<size_t>(r.size(), QM_STANDIN_RECORD_BYTES);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.insert(r.end(), p, p + std::min(size, room));
}

bool Entry::injectedFailureDue() {
  State& s = state();
  // A skip count is looked at only when failures are pending for the name, so the skips have no
  // effect by themselves.
  auto it = s.failures.find(std::string_view(call_->function));
  if (it == s.failures.end() || it->second <= 0) return false;
  auto skip = s.failureSkips.find(std::string_view(call_->function));
  if (skip != s.failureSkips.end()) {
    // Each skipped call uses up one skip and succeeds. With skip 2 and count 1, the first call
    // lowers the skip to 1, the second removes it, and the third falls through and fails.
    if (--skip->second <= 0) s.failureSkips.erase(skip);
    return false;
  }
  // The entry goes away with its last failure, so later calls succeed again.
  if (--it->second == 0) s.failures.erase(it);
  return true;
}

// Index of the oldest kept call.
static uint64_t firstKept(const State& s) {
  // With 4100 calls made, the last four have overwritten calls 0 to 3, so the oldest kept index is
  // 4.
  return s.callTotal > QM_STANDIN_CALL_RING ? s.callTotal - QM_STANDIN_CALL_RING : 0;
}

}  // namespace qmsi

using namespace qmsi;

extern "C" {

// Clears the state in place under its mutex. Buffer managers and object records handed out before
// the reset are deleted here, so pointers to them must not be used afterwards.
void qmStandinReset(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Runs first because it walks the object set and the handle table, which must still match each
  // other.
  destroyAllObjects();
  for (QmBufMgr* b : s.bufmgrs) delete b;
  s.bufmgrs.clear();
  s.failures.clear();
  s.failureSkips.clear();
  // The ring's slots are left as they are; with the total at 0, no index passes the range checks,
  // so the old calls cannot be read.
  s.callTotal = 0;
  s.callCounts.clear();
  // The cached slots hold indices into the counters just cleared, so a slot left over would point
  // at a counter that no longer exists.
  for (CounterSlot& slot : s.counterSlots) slot = {};
  s.answers.clear();
  s.answers[QM_QUERY_ENGINE_COUNT] = 1;
  memset(s.adapterInfo, 0, sizeof s.adapterInfo);
  s.escapeAnswers.clear();
  setDefaultEscapeAnswers(s);
  s.perfStatus = 0;
  s.nextFenceHandle = 0;
  s.nextFenceHandleSet = false;
  s.resources.clear();
  s.devices.clear();
  s.contexts.clear();
  s.diContexts.clear();
  s.hwCtxBufs.clear();
  s.fences.clear();
  s.submissions.clear();
  s.droppedSubmissions = 0;
  s.spareSubmission.reset();
  s.keepSubmissions = s.firstKeptSubmission = 0;
  s.keepNoSubmission = false;
  s.watchBytes = 0;
  s.renderNanoseconds = 0;
  // Handles, resources and names are numbered by incrementing first, so the first one after a
  // reset is 1 and 0 stays free to mean none.
  s.nextDevice = s.nextContext = s.nextHandle = s.nextResource = s.nextName = s.nextFence =
      s.nextDIContext = 0;
  s.sequence = 0;
  s.gpuWrites = true;
  s.copyExecution = true;
  s.clock = QM_STANDIN_CLOCK_START;
  s.nextSample = 0;
  s.sampleStep = 1;
  s.counterValues.clear();
  s.captureVertices.clear();
  s.captureFloatsPerVertex = 0;
}

void qmStandinSetQueryAnswer(uint32_t kind, uint32_t value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answers[kind] = value;
}

void qmStandinSetAdapterInfo(const void* data, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Clearing first keeps the tail of a longer earlier block from showing behind a shorter new one;
  // null data leaves the whole block zero.
  memset(s.adapterInfo, 0, sizeof s.adapterInfo);
  if (data) memcpy(s.adapterInfo, data, std::min<uint32_t>(size, QM_ADAPTER_INFO_SIZE));
}

void qmStandinSetEscapeAnswer(uint32_t function, const void* data, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Null data stores an empty answer under this code. It does not bring the default answer back; a
  // reset does that.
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
  // Since 0 is a meaningful handle here, a separate flag has to tell that a value is waiting.
  s.nextFenceHandleSet = true;
}

void qmStandinSetQuerySamples(uint64_t first, uint64_t step) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.nextSample = first;
  s.sampleStep = step;
}

void qmStandinSetCaptureVertices(const float* data, uint32_t count, uint32_t floatsPerVertex) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captureVertices.clear();
  s.captureFloatsPerVertex = 0;
  // The product is taken in 64 bits because 65536 * 65536 would wrap to 0 in 32. More than 2^24
  // floats (64 MiB) are not taken, and as the old vertices are already gone, such a call leaves
  // none.
  if (!data || !count || !floatsPerVertex || uint64_t(count) * floatsPerVertex > (1u << 24)) return;
  s.captureVertices.assign(data, data + size_t(count) * floatsPerVertex);
  s.captureFloatsPerVertex = floatsPerVertex;
}

uint32_t qmStandinReplaceHandle(uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Bo* bo = findHandle(handle);
  if (!bo) return 0;
  const uint32_t fresh = ++s.nextHandle;
  // The object gains a second name instead of losing the first: findHandle reaches it by either,
  // and freeObject clears both from the table.
  nameHandle(bo, fresh);
  bo->rec.handle = fresh;
  return fresh;
}

void qmStandinFailNext(const char* function, int count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!function) return;
  // A new request replaces what was pending for the name, including skips left from an earlier
  // qmStandinFailAfter. A count of 0 or less cancels the failures.
  s.failureSkips.erase(function);
  if (count <= 0)
    s.failures.erase(function);
  else
    s.failures[function] = count;
}

void qmStandinFailAfter(const char* function, int skip, int count) {
  // This call takes the mutex itself, so it must come before the lock below; std::mutex cannot be
  // locked twice by one thread.
  qmStandinFailNext(function, count);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (function && count > 0 && skip > 0) s.failureSkips[function] = skip;
}

// The totals are 64-bit but the interface returns int, so large values stop at INT_MAX instead of
// turning negative.
static int clampIndex(uint64_t i) { return i > uint64_t(INT_MAX) ? INT_MAX : int(i); }

int qmStandinCallTotal(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return clampIndex(s.callTotal);
}

int qmStandinCallCount(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!function) return 0;
  // Searches without counterOf, which would add a counter for a name that was not called yet.
  for (const CallCounter& c : s.callCounts)
    if (strcmp(c.function, function) == 0) return clampIndex(c.count);
  return 0;
}

int qmStandinFirstCall(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return clampIndex(firstKept(s));
}

static void fillCall(const Call& c, QmStandinCall* out) {
  // Zeroing the whole struct ends the name with a null byte even when strncpy cuts it to 39
  // characters, and clears the record bytes past recordSize. The record fits because both Entry's
  // constructor and appendRecord limit it to QM_STANDIN_RECORD_BYTES.
  memset(out, 0, sizeof *out);
  strncpy(out->function, c.function, sizeof out->function - 1);
  memcpy(out->args, c.args, sizeof out->args);
  out->recordSize = uint32_t(c.record.size());
  if (!c.record.empty()) memcpy(out->record, c.record.data(), c.record.size());
  out->result = c.result;
}

int qmStandinGetCall(int index, QmStandinCall* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The sign is tested before the casts, since a negative index would become a huge unsigned one.
  // After 5000 calls, indices 904 to 4999 are accepted, and index 4096 is read from slot 0.
  if (index < 0 || uint64_t(index) < firstKept(s) || uint64_t(index) >= s.callTotal || !out)
    return 0;
  fillCall(s.calls[uint64_t(index) % QM_STANDIN_CALL_RING], out);
  return 1;
}

int qmStandinLastCall(const char* function, QmStandinCall* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!function) return -1;
  // Walks from the newest call back. The comparison uses i before it is lowered, so the oldest
  // kept call is still visited and a total of 0 ends the loop at once.
  for (uint64_t i = s.callTotal; i-- > firstKept(s);) {
    const Call& c = s.calls[i % QM_STANDIN_CALL_RING];
    if (strcmp(c.function, function) == 0) {
      if (out) fillCall(c, out);
      return clampIndex(i);
    }
  }
  return -1;
}

int qmStandinSubmissionCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Dropped submissions still count, which keeps the indices of the others unchanged.
  return int(s.droppedSubmissions + s.submissions.size());
}

int qmStandinGetSubmission(int index, QmStandinSubmission* out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index < 0 || size_t(index) < s.droppedSubmissions || !out) return 0;
  // The list starts behind the dropped submissions: with 10 dropped, index 12 is in slot 2. An
  // empty slot is answered like a dropped submission.
  const size_t slot = size_t(index) - s.droppedSubmissions;
  if (slot >= s.submissions.size() || !s.submissions[slot]) return 0;
  *out = s.submissions[slot]->info;
  return 1;
}

void qmStandinWatchObjects(uint32_t maxBytes) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.watchBytes = maxBytes;
}

int qmStandinReadSubmittedObject(int index, uint32_t pos, uint32_t handle, uint64_t offset,
                                 void* out, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (index < 0 || size_t(index) < s.droppedSubmissions || !out) return 0;
  const size_t slot = size_t(index) - s.droppedSubmissions;
  if (slot >= s.submissions.size() || !s.submissions[slot]) return 0;
  // The first copy made after every command before pos ran.
  const auto& snaps = s.submissions[slot]->snapshots;
  // Taking the first match relies on the copies being ordered by position. With copies at 10, 30
  // and 60, a command at 20 reads the one at 30, which holds what the packet at 10 wrote.
  auto snap = std::find_if(snaps.begin(), snaps.end(),
                           [pos](const Submission::Snapshot& x) { return x.pos >= pos; });
  if (snap == snaps.end()) return 0;
  for (const auto& [h, bytes] : snap->objects) {
    if (h != handle) continue;
    // Comparing size with what is left after offset avoids the sum offset + size, which could wrap
    // around.
    if (offset > bytes.size() || size > bytes.size() - offset) return 0;
    memcpy(out, bytes.data() + offset, size);
    return 1;
  }
  return 0;
}

void qmStandinKeepSubmissions(int count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Zero in keepSubmissions means no limit, so a negative count needs its own flag to say that
  // nothing is kept. This call just sets the policy and drops nothing itself.
  s.keepSubmissions = count > 0 ? size_t(count) : 0;
  s.keepNoSubmission = count < 0;
}

uint64_t qmStandinRenderNanoseconds(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.renderNanoseconds;
}

int qmStandinObjectCount(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Includes an object whose kernel allocation was destroyed while references still hold its
  // record; qmStandinObjectLive answers 0 for the same object.
  return int(s.objects.size());
}

int qmStandinObjectLive(uint32_t handle) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return findHandle(handle) != nullptr;
}

int qmStandinSetObjectBusy(uint32_t handle, int busy) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Bo* bo = findHandle(handle);
  if (!bo) return 0;
  // qm_bo_map tests this flag. qmStandinReadObject does not, so a test can still look at the
  // memory of a busy object.
  bo->busy = busy != 0;
  return 1;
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

void qmStandinSetGpuWrites(int on) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.gpuWrites = on != 0;
}

void qmStandinSetCopyExecution(int on) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.copyExecution = on != 0;
}

uint32_t qmStandinTiledOffset(uint32_t surfaceWord, uint32_t x, uint32_t y) {
  // No lock is taken because the answer is worked out from the arguments, without reading the
  // state here.
  Surface2d surface;
  if (!describeSurface(surfaceWord, &surface) || !surface.tiled || x >= surface.width ||
      y >= surface.height)
    return 0xFFFFFFFFu;
  return tiledOffset(surface, x, y);
}

int qmStandinReadObject(uint32_t handle, uint64_t offset, void* out, uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Bo* bo = findHandle(handle);
  // The limit is the mapping's size, which newObject rounds up to whole pages, and not the size
  // the object was asked for. An object of 100 bytes can be read up to byte 4096.
  if (!bo || !bo->memory || !out || offset > bo->mapSize || size > bo->mapSize - offset) return 0;
  memcpy(out, bo->memory + offset, size);
  return 1;
}

int qmStandinFenceValue(uint32_t fenceId, uint64_t* value) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.fences.find(fenceId);
  if (it == s.fences.end()) return 0;
  // The value pointer may be null when the caller just wants to know whether the fence exists.
  if (value) *value = it->second.reached;
  return 1;
}

}  // extern "C"
