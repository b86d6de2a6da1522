// State of the kernel-interface stand-in, shared by its source files. One
// process-wide record under one mutex; every entry point records its call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "control.h"
#include "platform/keinterface.h"

struct QmBufMgr {
  int fd;
};

namespace qmsi {

struct FenceState {
  uint64_t sequence = 0;
  bool signalled = true;
};

// A buffer object: the library record the driver reads comes first, so the
// driver's QmBufferObject* is the object itself.
struct Bo {
  QmBufferObject rec{};
  int memfd = -1;
  uint8_t* memory = nullptr;
  size_t mapSize = 0;
  int refs = 0;            // holders: the kernel (while live) and references
  bool kernelLive = true;  // its kernel allocation exists
  uint32_t resource = 0;
  uint32_t name = 0;  // global name, 0 until asked for
  dev_t dev = 0;
  ino_t ino = 0;
  int mapCount = 0;
  std::vector<uint32_t> handleNames;  // its handles: the current one and replaced ones
  bool busy = false;  // the GPU still uses it: maps fail
  bool hasReadFence = false, hasWriteFence = false;
  FenceState readFence, writeFence;
};

struct Context {
  uint32_t device = 0;
  uint32_t engine = 0;
  uint64_t lastSequence = 0;  // of the last submission attempt, 0 before any
  bool lastAccepted = true;
};

struct FenceSync {
  uint32_t device = 0;
  uint64_t value = 0;
  uint64_t reached = 0;
};

// One kept call. Function names are the entry points' string literals.
struct Call {
  const char* function = "";
  uint64_t args[8] = {};
  std::vector<uint8_t> record;  // its capacity is reused when the slot is
  int32_t result = 0;
};

struct CallCounter {
  const char* function;
  uint64_t count;
};

// A direct-mapped cache from an entry point's name literal to its counter,
// so recording a call finds the counter without comparing names.
struct CounterSlot {
  const char* function = nullptr;
  size_t index = 0;
};
constexpr size_t kCounterSlots = 64;

struct Submission {
  QmStandinSubmission info{};
  std::vector<uint32_t> dwords;  // a kept submission's copy of its commands
  // The commands that are checked and run: the copy, or the caller's buffer
  // itself when no submission is kept.
  const uint32_t* words = nullptr;
  std::vector<CmAllocationEntry> allocations;
  std::vector<PatchLocation> patches;
  // While objects are watched: the bytes of the objects it names before
  // each of its engine packets (at the packet's position) and after the last
  // (at position ~0u), by handle.
  struct Snapshot {
    uint32_t pos = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> objects;
  };
  std::vector<Snapshot> snapshots;
};

struct State {
  std::mutex mutex;
  std::map<std::string, int, std::less<>> failures;
  // Calls that still succeed before a function's injected failures start.
  std::map<std::string, int, std::less<>> failureSkips;
  // The ring of the last calls: call i (counted from the reset) sits in
  // calls[i % QM_STANDIN_CALL_RING] while i >= callTotal - QM_STANDIN_CALL_RING.
  std::vector<Call> calls;
  uint64_t callTotal = 0;
  std::vector<CallCounter> callCounts;
  CounterSlot counterSlots[kCounterSlots];

  std::map<uint32_t, uint32_t> answers;
  uint8_t adapterInfo[QM_ADAPTER_INFO_SIZE] = {};
  std::map<uint32_t, std::vector<uint8_t>> escapeAnswers;
  uint64_t perfStatus = 0;
  uint32_t nextFenceHandle = 0;  // while set, the next fence's handle (0: no GPU side)
  bool nextFenceHandleSet = false;  // else the fence id is its handle

  std::set<QmBufMgr*> bufmgrs;
  std::unordered_set<Bo*> objects;
  // Indexed by handle: the object of each current handle and of each
  // replaced one, null for handles never given or freed. Handles are given
  // in order from 1, so the table is as long as the last handle + 1.
  std::vector<Bo*> handles;
  std::set<uint32_t> resources;
  std::map<uint32_t, int> devices;  // id -> fd
  std::map<uint32_t, Context> contexts;
  std::set<uint32_t> diContexts;
  std::set<std::pair<uint32_t, uint32_t>> hwCtxBufs;  // (context, handle)
  std::map<uint32_t, FenceSync> fences;
  // The slots of submissions from index droppedSubmissions on; the leading
  // slots whose contents were dropped go, so the record stays bounded.
  std::deque<std::unique_ptr<Submission>> submissions;
  size_t droppedSubmissions = 0;
  // A dropped submission's arrays, kept for the next one so it copies its
  // commands without allocating.
  std::unique_ptr<Submission> spareSubmission;
  size_t keepSubmissions = 0;   // 0: every submission is kept
  bool keepNoSubmission = false;  // drop each submission's contents once it ran
  uint32_t watchBytes = 0;  // objects up to this size are copied as each submission starts
  uint64_t renderNanoseconds = 0;  // time spent in qmRender since the reset
  size_t firstKeptSubmission = 0;

  uint32_t nextDevice = 0, nextContext = 0, nextHandle = 0, nextResource = 0, nextName = 0,
           nextFence = 0, nextDIContext = 0;
  uint64_t sequence = 0;
  bool gpuWrites = true;  // the memory writes of accepted submissions
  bool copyExecution = true;  // the two-dimensional engine's packets
  // The stand-in GPU's clock and the counter samples it writes: each
  // sample is the next value, then the value grows by the step.
  uint64_t clock = QM_STANDIN_CLOCK_START;
  uint64_t nextSample = 0;
  uint64_t sampleStep = 1;
  // Counter snapshot values set by a test, by packet header.
  struct CounterValues {
    uint32_t first = 0, step = 0, taken = 0;
  };
  std::map<uint32_t, CounterValues> counterValues;
  // The vertices a capture draw leaves in stream-out buffer 0, as a test
  // set them: floatsPerVertex floats each.
  std::vector<float> captureVertices;
  uint32_t captureFloatsPerVertex = 0;
};

State* makeState();

inline State& state() {
  // Never destroyed: the driver may still call in while the process exits.
  static State* s = makeState();
  return *s;
}

// Records one call of an entry point; the caller holds the mutex.
class Entry {
 public:
  Entry(const char* function, std::initializer_list<uint64_t> args, const void* record = nullptr,
        size_t recordSize = 0);
  // Appends bytes to the recorded record.
  void appendRecord(const void* data, size_t size);
  // True when an injected failure is due; it is then used up.
  bool injectedFailure() { return !state().failures.empty() && injectedFailureDue(); }
  int ret(int result) {
    call_->result = result;
    return result;
  }

 private:
  bool injectedFailureDue();
  Call* call_;
};

inline uint64_t arg(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// Helpers of the object files (the caller holds the mutex).
Bo* findObject(const QmBufferObject* bo);
Bo* findHandle(uint32_t handle);  // live objects only
void nameHandle(Bo* bo, uint32_t handle);  // the handle finds the object from now on
Bo* findByFd(int fd);
void dropReference(Bo* bo);
void destroyAllObjects();
int makeFenceFd(const FenceState& fence);
bool readFenceFd(int fd, FenceState* fence);

}  // namespace qmsi
