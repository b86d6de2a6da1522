// Stand-in submission and fences. A submission is checked (and copied when it
// is kept); an accepted one completes at once: its fence writes and memory
// writes are performed and its fences signal. A refused one does nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>

#include "standin_engine2d.h"
#include "standin_state.h"

using namespace qmsi;

namespace {

constexpr int kError = -22;
constexpr int kTimedOut = -62;
constexpr uint32_t kMaxCommandBytes = 64u << 20;
constexpr uint32_t kMaxListEntries = 1u << 20;
constexpr uint32_t kFenceMagic = 0x464E4D51u;  // "QMNF"
constexpr uint32_t kMemoryWriteHeader = 0x6C040001u;
constexpr uint32_t kDumpHeader = 0xE14011E0u;
constexpr uint32_t kSequenceWriteHeader = 0x6C041C01u;
constexpr uint32_t kTimestampWriteHeader = 0x6C141C01u;
constexpr uint32_t kCounterSampleTop = 0x84u;

// A query's counter sample: 0x84... with bits 0-1 clear and one or three
// registers (the counter snapshots use other counts or bit 0).
bool querySample(uint32_t header) {
  const uint32_t count = (header >> 16) & 0xFF;
  return (header >> 24) == kCounterSampleTop && (header & 3) == 0 && (count == 1 || count == 3);
}

struct FenceFile {
  uint32_t magic;
  uint32_t signalled;
  uint64_t sequence;
};

// Runs the checks of a submission; returns the reason it is refused, or
// QM_STANDIN_ACCEPTED.
uint32_t checkSubmission(const CmRenderRequest* r, Submission* sub) {
  State& s = state();
  if (!s.contexts.count(r->contextId)) return QM_STANDIN_REFUSED_CONTEXT;
  const uint32_t bytes = r->commandBytes;
  if (bytes % 4 || bytes < QM_HEADER_DWORDS * 4 || bytes > kMaxCommandBytes || !r->descriptor ||
      !r->descriptor->buffer || r->descriptor->commandBytes != bytes)
    return QM_STANDIN_REFUSED_SIZE;
  // The commands and the end marker behind them; a kernel reads them in
  // place, and so does the stand-in when it keeps no submission.
  const uint32_t* buf = r->descriptor->buffer;
  if (s.keepNoSubmission) {
    sub->words = buf;
  } else {
    sub->dwords.assign(buf, buf + bytes / 4 + 1);
    sub->words = sub->dwords.data();
  }
  if (r->allocationCount && r->allocationCount <= kMaxListEntries && r->allocations)
    sub->allocations.assign(r->allocations, r->allocations + r->allocationCount);
  if (r->patchCount && r->patchCount <= kMaxListEntries && r->patches)
    sub->patches.assign(r->patches, r->patches + r->patchCount);

  const uint32_t header3 = sub->words[3];
  if (((header3 & QM_HEADER_LENGTH_MASK) >> QM_HEADER_LENGTH_SHIFT) != bytes / 4 ||
      (header3 & QM_HEADER_FLAG_BIT2))
    return QM_STANDIN_REFUSED_HEADER;
  if (sub->words[bytes / 4] != QM_END_MARKER) return QM_STANDIN_REFUSED_END_MARKER;

  if (sub->allocations.size() != r->allocationCount || r->allocationCount == 0 ||
      sub->allocations[0].handle != 0)
    return QM_STANDIN_REFUSED_ALLOCATION;
  for (uint32_t i = 1; i < r->allocationCount; ++i)
    if (!findHandle(sub->allocations[i].handle)) return QM_STANDIN_REFUSED_ALLOCATION;

  if (sub->patches.size() != r->patchCount) return QM_STANDIN_REFUSED_PATCH;
  for (const PatchLocation& p : sub->patches) {
    if (p.byteOffset % 4 || uint64_t(p.byteOffset) + 4 > bytes ||
        p.allocationIndex >= r->allocationCount)
      return QM_STANDIN_REFUSED_PATCH;
  }
  return QM_STANDIN_ACCEPTED;
}

// The fence writes that the buffer asks for: each sync record names the low
// address dword of a fence-write packet (header, fence id, 64-bit value).
// The records are read in order up to the first that names no such packet.
uint32_t performFenceWrites(const CmRenderRequest* r, const Submission& sub) {
  if (!r->syncRecords) return 0;
  State& s = state();
  const uint32_t bytes = r->commandBytes;
  uint32_t writes = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const CmSyncRecord& rec = r->syncRecords[i];
    const uint32_t pos = rec.byteOffset;
    if (pos % 4 || pos < 8 || uint64_t(pos) + 8 > bytes) break;
    const uint32_t* d = sub.words + pos / 4;
    if (d[-2] != QM_SYNC_PACKET_HEADER || d[-1] != rec.value || d[0] != uint32_t(rec.address) ||
        d[1] != uint32_t(rec.address >> 32))
      break;
    auto f = s.fences.find(rec.value);
    if (f != s.fences.end()) f->second.reached = std::max(f->second.reached, rec.address);
    ++writes;
  }
  return writes;
}

// The register dumps of the buffer: a patched address dword behind the
// header 0xE14011E0 names where the GPU leaves its register image.
void performDumpWrites(const Submission& sub, uint32_t commandDwords) {
  for (const PatchLocation& p : sub.patches) {
    const uint32_t at = p.byteOffset / 4;
    if (at == 0 || at >= commandDwords || sub.words[at - 1] != kDumpHeader) continue;
    Bo* bo = findHandle(sub.allocations[p.allocationIndex].handle);
    if (!bo || !bo->memory || p.offset == 0xFFFFFFFFu ||
        uint64_t(p.offset) + QM_STANDIN_DUMP_IMAGE_BYTES > bo->mapSize)
      continue;
    for (uint32_t i = 0; i < QM_STANDIN_DUMP_IMAGE_BYTES / 4; ++i) {
      const uint32_t word = QM_STANDIN_DUMP_WORD(i);
      memcpy(bo->memory + p.offset + 4 * i, &word, 4);
    }
  }
}

// Stores size bytes at the patch's place in its buffer object, when the
// place lies inside the object.
void storeAt(const Submission& sub, const PatchLocation& p, const void* data, uint32_t size) {
  Bo* bo = findHandle(sub.allocations[p.allocationIndex].handle);
  if (!bo || !bo->memory || p.offset == 0xFFFFFFFFu || uint64_t(p.offset) + size > bo->mapSize)
    return;
  memcpy(bo->memory + p.offset, data, size);
}

// The dwords a counter snapshot packet copies; 0 for any other word.
uint32_t counterSnapshotDwords(uint32_t header) {
  if (header == 0x841F0170u || header == 0x841F0188u) return 32;
  if (header == 0x84137400u) return 20;
  if ((header & 0xFF000001u) == 0x84000001u) return ((header >> 16) & 0xFF) + 1;
  return 0;
}

// The counter snapshots of the buffer: a patched address dword behind a
// counter snapshot header receives the header's counter block.
void performCounterWrites(const Submission& sub, uint32_t commandDwords) {
  State& s = state();
  for (const PatchLocation& p : sub.patches) {
    const uint32_t at = p.byteOffset / 4;
    if (at == 0 || at >= commandDwords) continue;
    const uint32_t header = sub.words[at - 1];
    const uint32_t dwords = counterSnapshotDwords(header);
    if (!dwords) continue;
    Bo* bo = findHandle(sub.allocations[p.allocationIndex].handle);
    if (!bo || !bo->memory || p.offset == 0xFFFFFFFFu ||
        uint64_t(p.offset) + uint64_t(dwords) * 4 > bo->mapSize)
      continue;
    auto it = s.counterValues.find(header);
    if (it == s.counterValues.end())
      it = s.counterValues.emplace(header, State::CounterValues{QM_STANDIN_COUNTER_FIRST(header)})
               .first;
    State::CounterValues& v = it->second;
    const uint32_t first = v.first + v.taken++ * v.step;
    for (uint32_t i = 0; i < dwords; ++i) {
      const uint32_t word = first + i;
      memcpy(bo->memory + p.offset + 4 * i, &word, 4);
    }
  }
}

// Dwords of the packet that starts at w (available dwords from it), as the
// driver writes them; 0 for a word that starts no known packet.
uint32_t packetDwords(const uint32_t* w, uint32_t available) {
  const uint32_t h = w[0];
  switch (h) {
    case 0xEF000400u: case 0xD0140000u: case 0xD0180000u: case 0xD0D02000u:
      return 1;
    case 0x64601C00u: case 0xE14011E0u: case 0xE14011E1u:
      return 2;
    case 0xDAA00000u: case 0xD9001000u: case 0xD9101000u: case 0xD8D01000u: case 0xD8E01000u:
    case 0xD9201000u: case 0xD9401000u: case 0xD9501000u:
      return 3;
    case kMemoryWriteHeader: case kSequenceWriteHeader: case kTimestampWriteHeader:
      return 4;
    case 0x8C010015u:
      return 22;
    case 0x8C020018u: case 0x8C050018u:
      return 25;
    case 0x8C030011u: case 0x8C040011u:
      return available < 18 ? 18 : 18 + (w[17] & 0x03FFFFFFu);
    default:
      break;
  }
  // The monochrome expansion: register writes around its command word.
  if (h == 0x3000044Cu && available >= 18 && w[13] == 0xBDCC3170u &&
      (w[17] & ~0x03FFFFFFu) == 0xC0000000u)
    return 18 + (w[17] & 0x03FFFFFFu);
  if ((h & 0xFE000003u) == 0x30000000u)
    return 1 + (((h >> 16) & 0xFF) + 1) * ((h & 0x01000000u) ? 2 : 1);
  if ((h & 0xFA0FF7F0u) == 0x50000000u) return 2 + (h & 1) + ((h >> 26) & 1);
  if ((h & 0xFC000000u) == 0x64000000u || (h & 0xFC000000u) == 0x44000000u) return 2;
  if ((h & 0xF8000000u) == 0x70000000u || (h & 0xFF000000u) == 0xD2000000u) return 1;
  if ((h & 0xFFF7F7FFu) == 0xDC30F000u || (h & 0xFFF7F7FFu) == 0xDC302000u ||
      (h & 0xFFF7F7FFu) == 0xDC307000u || (h & 0xFFF7F7FFu) == 0xDC30D000u ||
      (h & 0xFFF7F7FFu) == 0xDC30E000u)
    return 4;
  if ((h & 0xFFFFF000u) == 0xD8404000u) return 3;
  if ((h & 0xFF000000u) == 0x84000000u) return 2;
  return 0;
}

// The stream-out unit for capture draws: the commands are walked in order
// (a word that starts no known packet is passed over), the registers of
// stream-out buffer 0 are followed, and each non-indexed point draw while
// buffer 0 has a relocated address receives the test's capture vertices.
void performCaptureWrites(const Submission& sub, uint32_t commandDwords) {
  State& s = state();
  if (s.captureVertices.empty() || !s.captureFloatsPerVertex) return;
  constexpr uint32_t kAddress = 15 * 256 + 1, kLast = 15 * 256 + 5, kStart = 15 * 256 + 9;
  std::map<uint32_t, const PatchLocation*> patchAt;
  for (const PatchLocation& p : sub.patches) patchAt.emplace(p.byteOffset / 4, &p);
  const PatchLocation* bound = nullptr;
  uint32_t last = 0, start = 0;
  const uint32_t* d = sub.words;
  const uint32_t stride = s.captureFloatsPerVertex * 4;
  const uint32_t given = uint32_t(s.captureVertices.size() / s.captureFloatsPerVertex);
  uint32_t pos = QM_HEADER_DWORDS;
  while (pos < commandDwords) {
    const uint32_t h = d[pos];
    const uint32_t size = packetDwords(d + pos, commandDwords - pos);
    if (!size) {
      ++pos;
      continue;
    }
    if (size > commandDwords - pos) break;
    if ((h & 0xFE000003u) == 0x30000000u) {
      const bool masked = (h & 0x01000000u) != 0;
      const uint32_t first = ((h >> 10) & 63) * 256 + ((h >> 2) & 255);
      const uint32_t n = ((h >> 16) & 0xFF) + 1;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t at = pos + 1 + k * (masked ? 2 : 1);
        const uint32_t value = masked ? (d[at] & d[at + 1]) : d[at];
        if (first + k == kAddress) {
          auto it = patchAt.find(at);
          bound = it != patchAt.end() && it->second->allocationIndex != 0 ? it->second : nullptr;
        } else if (first + k == kLast) {
          last = value;
        } else if (first + k == kStart) {
          start = value;
        }
      }
    } else if ((h & 0xFA0FF7F0u) == 0x50000000u && ((h >> 20) & 31) == 0 && ((h >> 1) & 7) == 0 &&
               bound) {
      Bo* bo = findHandle(sub.allocations[bound->allocationIndex].handle);
      const uint32_t count = std::min(d[pos + 1], given);
      if (bo && bo->memory && bound->offset != 0xFFFFFFFFu) {
        const uint64_t base = uint64_t(bound->offset) + start;
        const uint64_t end = std::min<uint64_t>(uint64_t(bound->offset) + last + 1, bo->mapSize);
        for (uint32_t i = 0; i < count; ++i) {
          const uint64_t at = base + uint64_t(i) * stride;
          if (at + stride > end) break;
          memcpy(bo->memory + at, s.captureVertices.data() + size_t(i) * s.captureFloatsPerVertex,
                 stride);
        }
      }
    }
    pos += size;
  }
}

// The memory writes of the buffer, each named by a patched address dword
// behind its header; nothing else is executed:
// - 0x6C040001 and the sequence write 0x6C041C01 store the 64-bit value in
//   the two dwords after the address;
// - the timestamp write 0x6C141C01 stores the stand-in GPU's clock;
// - a query sample (0x84... with bits 0-1 clear and a register count of 1
//   or 3 in bits 16-23) stores the next sample value and a non-zero marker:
//   {value, marker}, or {value, value, marker, 0} for the count of 3;
// - the counter snapshots and the register dump fill their blocks.
//
// The engine operations run in command order among them.
// While objects are watched, copies the small objects the submission names
// as they are before the commands at pos run.
void snapshotObjects(Submission& sub, uint32_t pos) {
  State& s = state();
  if (!s.watchBytes) return;
  Submission::Snapshot& snap = sub.snapshots.emplace_back();
  snap.pos = pos;
  for (const CmAllocationEntry& a : sub.allocations) {
    const Bo* bo = findHandle(a.handle);
    if (bo && bo->memory && bo->rec.size <= s.watchBytes && bo->rec.size <= bo->mapSize)
      snap.objects.emplace_back(a.handle, std::vector<uint8_t>(bo->memory, bo->memory + bo->rec.size));
  }
}

void performMemoryWrites(Submission& sub, uint32_t commandDwords,
                         const std::vector<EngineOp>& ops) {
  State& s = state();
  size_t nextOp = 0;
  const auto runOp = [&](const EngineOp& op) {
    snapshotObjects(sub, op.pos);
    runEngineOp(op);
  };
  if (!s.gpuWrites) {
    for (const EngineOp& op : ops) runOp(op);
    snapshotObjects(sub, ~0u);
    return;
  }
  for (const PatchLocation& p : sub.patches) {
    const uint32_t at = p.byteOffset / 4;
    for (; nextOp < ops.size() && ops[nextOp].pos < at; ++nextOp) runOp(ops[nextOp]);
    if (at == 0 || at >= commandDwords) continue;
    const uint32_t header = sub.words[at - 1];
    if (header == kMemoryWriteHeader || header == kSequenceWriteHeader) {
      if (uint64_t(at) + 2 >= commandDwords) continue;
      const uint64_t value = sub.words[at + 1] | uint64_t(sub.words[at + 2]) << 32;
      storeAt(sub, p, &value, sizeof value);
    } else if (header == kTimestampWriteHeader) {
      s.clock += QM_STANDIN_CLOCK_STEP;
      storeAt(sub, p, &s.clock, sizeof s.clock);
    } else if (querySample(header)) {
      const uint64_t value = s.nextSample;
      s.nextSample += s.sampleStep;
      const uint64_t marker = 1;
      if (((header >> 16) & 0xFF) == 3) {
        const uint64_t sample[4] = {value, value, marker, 0};
        storeAt(sub, p, sample, sizeof sample);
      } else {
        const uint64_t sample[2] = {value, marker};
        storeAt(sub, p, sample, sizeof sample);
      }
    }
  }
  for (; nextOp < ops.size(); ++nextOp) runOp(ops[nextOp]);
  snapshotObjects(sub, ~0u);
  performDumpWrites(sub, commandDwords);
  performCounterWrites(sub, commandDwords);
  performCaptureWrites(sub, commandDwords);
}

}  // namespace

namespace qmsi {

int makeFenceFd(const FenceState& fence) {
  const int fd = memfd_create("qm-fence", MFD_CLOEXEC);
  if (fd < 0) return -1;
  const FenceFile f{kFenceMagic, fence.signalled ? 1u : 0u, fence.sequence};
  if (pwrite(fd, &f, sizeof f, 0) != ssize_t(sizeof f)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool readFenceFd(int fd, FenceState* fence) {
  FenceFile f{};
  if (fd < 0 || pread(fd, &f, sizeof f, 0) != ssize_t(sizeof f) || f.magic != kFenceMagic)
    return false;
  fence->signalled = f.signalled != 0;
  fence->sequence = f.sequence;
  return true;
}

}  // namespace qmsi

extern "C" {

// What one read of the steady clock costs, measured once: the least time
// per read over a few runs of back-to-back reads.
static uint64_t clockReadNanoseconds() {
  static const uint64_t cost = [] {
    using Clock = std::chrono::steady_clock;
    constexpr int kReads = 32;
    int64_t best = INT64_MAX;
    for (int run = 0; run < 8; ++run) {
      const Clock::time_point first = Clock::now();
      Clock::time_point last = first;
      for (int i = 0; i < kReads; ++i) last = Clock::now();
      best = std::min<int64_t>(
          best, std::chrono::duration_cast<std::chrono::nanoseconds>(last - first).count());
    }
    return uint64_t(std::max<int64_t>(best, 0) / kReads);
  }();
  return cost;
}

int qmRender(int fd, CmRenderRequest* request) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The stand-in's own work (recording, checking, copying and executing the
  // submission), so benchmarks can tell it apart from the driver's. Half of
  // each of its two clock reads falls outside the timed span; that one read
  // is the stand-in's too.
  struct Timer {
    uint64_t& total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timer() {
      total += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count()) +
               clockReadNanoseconds();
    }
  } timer{s.renderNanoseconds};
  Entry e("qmRender", {uint64_t(fd), arg(request)}, request, request ? sizeof *request : 0);
  if (!request) return e.ret(kError);
  std::unique_ptr<Submission> sub = std::move(s.spareSubmission);
  if (sub) {
    sub->info = {};
    sub->dwords.clear();
    sub->words = nullptr;
    sub->allocations.clear();
    sub->patches.clear();
    sub->snapshots.clear();
  } else {
    sub = std::make_unique<Submission>();
  }
  const uint64_t sequence = ++s.sequence;
  uint32_t reason = e.injectedFailure() ? uint32_t(QM_STANDIN_REFUSED_INJECTED)
                                        : checkSubmission(request, sub.get());
  // The engines' packets are checked before anything of the submission runs.
  std::vector<EngineOp> ops;
  if (reason == QM_STANDIN_ACCEPTED && s.copyExecution)
    reason = findEngineOps(*sub, request->commandBytes / 4, &ops);

  QmStandinSubmission& info = sub->info;
  info.contextId = request->contextId;
  info.reason = reason;
  info.commandBytes = request->commandBytes;
  info.sequence = sequence;
  if (reason == QM_STANDIN_ACCEPTED) {
    info.fenceWrites = performFenceWrites(request, *sub);
    performMemoryWrites(*sub, request->commandBytes / 4, ops);
    for (size_t i = 1; i < sub->allocations.size(); ++i) {
      Bo* bo = findHandle(sub->allocations[i].handle);
      bo->hasReadFence = true;
      bo->readFence = {sequence, true};
      if (sub->allocations[i].flags & 1) {
        bo->hasWriteFence = true;
        bo->writeFence = {sequence, true};
      }
    }
  }
  auto ctx = s.contexts.find(request->contextId);
  if (ctx != s.contexts.end()) {
    ctx->second.lastSequence = sequence;
    ctx->second.lastAccepted = reason == QM_STANDIN_ACCEPTED;
  }
  info.dwordCount = uint32_t(sub->dwords.size());
  info.dwords = sub->dwords.empty() ? nullptr : sub->dwords.data();
  info.allocationCount = uint32_t(sub->allocations.size());
  info.allocations = sub->allocations.empty() ? nullptr : sub->allocations.data();
  info.patchCount = uint32_t(sub->patches.size());
  info.patches = sub->patches.empty() ? nullptr : sub->patches.data();
  if (s.keepNoSubmission) s.spareSubmission = std::move(sub);
  s.submissions.push_back(std::move(sub));
  // Beyond the kept number the oldest contents go.
  if (s.keepSubmissions) {
    s.firstKeptSubmission = std::max(s.firstKeptSubmission, s.droppedSubmissions);
    while (s.droppedSubmissions + s.submissions.size() - s.firstKeptSubmission > s.keepSubmissions)
      s.submissions[s.firstKeptSubmission++ - s.droppedSubmissions].reset();
  }
  // Leading slots without contents go; the indices of the others stay.
  while (!s.submissions.empty() && !s.submissions.front()) {
    s.submissions.pop_front();
    ++s.droppedSubmissions;
  }
  return e.ret(reason == QM_STANDIN_ACCEPTED ? 0 : kError);
}

void qmStandinSetCounterValues(uint32_t header, uint32_t first, uint32_t step) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.counterValues[header] = State::CounterValues{first, step, 0};
}

int qmCreateFenceSyncObject(int fd, QmFenceCreate* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmCreateFenceSyncObject", {uint64_t(fd), arg(record)}, record,
          record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !s.devices.count(record->deviceId)) return e.ret(kError);
  const uint32_t id = ++s.nextFence;
  FenceSync f;
  f.device = record->deviceId;
  f.value = record->value;
  s.fences[id] = f;
  record->fenceId = id;
  record->fenceHandle = s.nextFenceHandleSet ? s.nextFenceHandle : id;
  s.nextFenceHandle = 0;
  s.nextFenceHandleSet = false;
  return e.ret(0);
}

int qmDestroyFenceSyncObject(int fd, QmFenceIdPair* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmDestroyFenceSyncObject", {uint64_t(fd), arg(record)}, record,
          record ? sizeof *record : 0);
  if (e.injectedFailure() || !record) return e.ret(kError);
  auto it = s.fences.find(record->fenceId);
  if (it == s.fences.end() || it->second.device != record->deviceId) return e.ret(kError);
  s.fences.erase(it);
  return e.ret(0);
}

int qmWaitFenceSyncObject(int fd, QmFenceWait* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmWaitFenceSyncObject", {uint64_t(fd), arg(record)}, record,
          record ? sizeof *record : 0);
  if (!record) return e.ret(kError);
  auto it = s.fences.find(record->fenceId);
  if (e.injectedFailure() || it == s.fences.end()) {
    record->status = QM_WAIT_FAILED;
    return e.ret(kError);
  }
  // Nothing runs later: a value not reached now is never reached.
  record->status = record->value == 0 || it->second.reached >= record->value ? QM_WAIT_SIGNALED
                                                                             : QM_WAIT_TIMEOUT;
  return e.ret(0);
}

int qmCreateFenceFD(int fd, QmFenceFdCreate* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmCreateFenceFD", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record || !s.devices.count(record->deviceId)) return e.ret(kError);
  auto ctx = s.contexts.find(record->contextId);
  if (ctx == s.contexts.end()) return e.ret(kError);
  // The fence of the context's last submission.
  FenceState fence{ctx->second.lastSequence, ctx->second.lastAccepted};
  const int fenceFd = makeFenceFd(fence);
  if (fenceFd < 0) return e.ret(kError);
  record->results[0] = uint32_t(fenceFd);
  record->results[1] = uint32_t(fence.sequence);
  record->results[2] = uint32_t(fence.sequence >> 32);
  return e.ret(0);
}

int qmFenceFDWait(int fenceFd, QmFenceFdWait* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmFenceFDWait", {uint64_t(fenceFd), arg(record)}, record, record ? sizeof *record : 0);
  FenceState fence;
  if (e.injectedFailure() || !record || !readFenceFd(fenceFd, &fence)) return e.ret(kError);
  record->status = fence.signalled ? 0 : 1;
  return e.ret(fence.signalled ? 0 : kTimedOut);
}

int qmFenceValue(int fd, QmFenceValue* record) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e("qmFenceValue", {uint64_t(fd), arg(record)}, record, record ? sizeof *record : 0);
  if (e.injectedFailure() || !record) return e.ret(kError);
  auto it = s.fences.find(record->word1);
  if (it == s.fences.end()) return e.ret(kError);
  record->value = it->second.reached;
  return e.ret(0);
}

static int getBufferFence(const char* function, int bufferFd, int* fenceFd, bool write) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e(function, {uint64_t(bufferFd), arg(fenceFd)});
  Bo* bo = findByFd(bufferFd);
  if (e.injectedFailure() || !bo || !fenceFd) return e.ret(kError);
  const bool has = write ? bo->hasWriteFence : bo->hasReadFence;
  *fenceFd = has ? makeFenceFd(write ? bo->writeFence : bo->readFence) : -1;
  return e.ret(0);
}

int qmBufferGetReadFence(int bufferFd, int* fenceFd) {
  return getBufferFence("qmBufferGetReadFence", bufferFd, fenceFd, false);
}

int qmBufferGetWriteFence(int bufferFd, int* fenceFd) {
  return getBufferFence("qmBufferGetWriteFence", bufferFd, fenceFd, true);
}

static int setBufferFence(const char* function, int bufferFd, QmBufferFence* record, bool write) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Entry e(function, {uint64_t(bufferFd), arg(record)}, record, record ? sizeof *record : 0);
  Bo* bo = findByFd(bufferFd);
  FenceState fence;
  if (e.injectedFailure() || !bo || !record || !readFenceFd(record->fenceFd, &fence))
    return e.ret(kError);
  if (write) {
    bo->hasWriteFence = true;
    bo->writeFence = fence;
  } else {
    bo->hasReadFence = true;
    bo->readFence = fence;
  }
  return e.ret(0);
}

int qmBufferSetReadFence(int bufferFd, QmBufferFence* record) {
  return setBufferFence("qmBufferSetReadFence", bufferFd, record, false);
}

int qmBufferSetWriteFence(int bufferFd, QmBufferFence* record) {
  return setBufferFence("qmBufferSetWriteFence", bufferFd, record, true);
}

}  // extern "C"
