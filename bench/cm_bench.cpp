// Cost of the command-buffer protocol against the kernel-interface stand-in:
// writing one register packet with one relocation, and flushing a command
// buffer filled with such packets. Each is reported beside the cost of a
// memcpy of the same bytes (for a flush: the commands, the patch list and the
// allocation list it submits), as the counter "x_memcpy". Times are measured
// around the work itself only (manual time), so filling a buffer before a
// flush and rebuilding the device are left out.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "control.h"
#include "driver/device.h"
#include "driver/hwctx_cm.h"
#include "driver/imports.h"
#include "platform/cm.h"
#include "platform/mm.h"
#include "platform/os.h"
#include "platform/svc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPacketDwords = 3;
constexpr uint32_t kPacketsPerBatch = 256;
constexpr uint32_t kRelocationType = 4;
// The stand-in keeps a copy of every submission; the device is rebuilt
// after this many to bound the memory.
constexpr uint32_t kFlushesPerDevice = 64;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The prologue of a buffer as the command-buffer hook writes it, without a
// hardware context behind the manager.
uint32_t benchBufferHook(CommandManager*, CmBufferRequest* r) {
  if (r->mode == kCmBufferOpen) {
    const uint32_t words[4] = {0x90885333u, 1, 0x10032009u, 0};
    memcpy(r->position, words, sizeof words);
    r->dwordCount = 4;
  } else {
    r->dwordCount = r->mode == kCmBufferQuery ? CilRelocationTypeTable[95] : 0;
  }
  return 1;
}

// A device on the stand-in, a slot command manager and one buffer object
// that every relocation points at.
class BenchDevice {
 public:
  bool open() {
    qmStandinReset();
    cilInitRelocationTypes();
    if (!__driImports.calloc) __driFillImports(&__driImports);
    device_ = DeviceRecord{};
    SvcDeviceDesc desc{4096, 0, "", "", &device_, adapterInfo_, 7};
    if (!svcCreateDevice(&desc)) return false;
    if (!cmCreate(&device_, &cm_, 1)) return false;
    cm_->bufferCallback = benchBufferHook;
    cmResetEngineLists(cm_, 0);

    QmBoAllocRequest req{};
    req.width = 64;
    req.height = 64;
    QmBufferObject* bo = qm_bo_alloc(device_.kernel.bufferManager, &req);
    if (!bo || osAllocMem(sizeof *target_, kTagDQ7I, reinterpret_cast<void**>(&target_)) !=
                   kOsMemOk)
      return false;
    target_->links.next = target_->links.prev = &target_->links;
    target_->kernelHandle = target_->listHandle = bo->handle;
    target_->slotPointer = target_->listIndexSlots;
    forgetReferences();
    target_->syncFd = -1;
    return true;
  }

  void close() {
    cmDestroy(&cm_);
    if (target_) osFreeMem(target_);
    target_ = nullptr;
    if (device_.kernel.kernelDeviceCreated || device_.kernel.bufferManager)
      svcDestroyDevice(&device_);
  }

  CommandEngine& engine() { return cm_->engines[0]; }

  // One register packet: header, the relocated address, a value.
  void writePacket(uint32_t value) {
    uint32_t* p = nullptr;
    CmCommandRequest begin{0, kPacketDwords, 1, 1, &p, 0};
    if (cmBeginCommand(cm_, &begin) != 0 || !p) return;
    p[0] = 0x6C020001u;
    p[1] = 0;
    p[2] = value;
    CilRelocation rel{
        0, target_, 0, CilRelocationTypeTable[kRelocationType], kRelocationType, 0, &p[1]};
    cmAddAllocation(cm_, &rel);
    CmCommandRequest end{0, kPacketDwords, 0, 0, nullptr, 0};
    cmEndCommand(cm_, &end);
  }

  // Room for n more packets without a flush.
  bool roomFor(uint32_t n) {
    const CommandEngine& e = engine();
    const uint64_t used = uint64_t(e.cursor - e.buffer);
    const uint64_t dwords = uint64_t(n) * kPacketDwords;
    return e.freeDwords >= dwords && e.capacity - 1 - used >= dwords && e.patchesFree >= n &&
           e.allocationsFree >= 1;
  }

  // Empties the buffer without submitting it, as a flush would leave it.
  void discard() {
    cmResetEngineLists(cm_, 0);
    forgetReferences();
  }

  uint32_t flush() { return cmFlush(cm_, 0); }

 private:
  void forgetReferences() {
    target_->usage = 0;
    for (uint32_t i = 0; i < kMmCachedManagerIds; ++i)
      target_->listIndexSlots[i] = target_->referenceSlots[i] = kMmNoSlot;
  }

  DeviceRecord device_{};
  uint8_t adapterInfo_[QM_ADAPTER_INFO_SIZE] = {};
  CommandManager* cm_ = nullptr;
  __SvcAllocation* target_ = nullptr;
};

// memcpy of n bytes, with n hidden from the compiler so the call is made.
void copyBytes(void* to, const void* from, size_t n) {
  benchmark::DoNotOptimize(n);
  memcpy(to, from, n);
  benchmark::ClobberMemory();
}

void BM_RegisterPacketWithRelocation(benchmark::State& state) {
  BenchDevice dev;
  if (!dev.open()) {
    state.SkipWithError("the stand-in device could not be opened");
    dev.close();
    return;
  }
  const uint32_t packet[kPacketDwords] = {0x6C020001u, 0, 0x3F800000u};
  std::vector<uint32_t> scratch(kCmBufferDwords);
  double work = 0, copy = 0;
  uint64_t packets = 0;
  for (auto _ : state) {
    if (!dev.roomFor(kPacketsPerBatch)) dev.discard();
    const Clock::time_point start = Clock::now();
    for (uint32_t i = 0; i < kPacketsPerBatch; ++i) dev.writePacket(i);
    const double batch = secondsSince(start);
    state.SetIterationTime(batch);
    work += batch;
    packets += kPacketsPerBatch;

    const Clock::time_point copyStart = Clock::now();
    for (uint32_t i = 0; i < kPacketsPerBatch; ++i)
      copyBytes(&scratch[(i * kPacketDwords) % (kCmBufferDwords - kPacketDwords)], packet,
                sizeof packet);
    copy += secondsSince(copyStart);
  }
  dev.close();
  state.SetLabel("per packet: 3 dwords, 1 relocation; against memcpy of its 12 bytes");
  state.counters["ns_per_packet"] = packets ? work * 1e9 / double(packets) : 0;
  state.counters["x_memcpy"] = copy > 0 ? work / copy : 0;
}
BENCHMARK(BM_RegisterPacketWithRelocation)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FlushFullBuffer(benchmark::State& state) {
  BenchDevice dev;
  if (!dev.open()) {
    state.SkipWithError("the stand-in device could not be opened");
    dev.close();
    return;
  }
  std::vector<uint32_t> scratch(kCmBufferDwords);
  std::vector<PatchLocation> patchScratch;
  std::vector<CmAllocationEntry> allocationScratch;
  double work = 0, copy = 0;
  uint64_t bytes = 0, patches = 0;
  uint32_t flushes = 0;
  for (auto _ : state) {
    if (flushes == kFlushesPerDevice) {
      dev.close();
      if (!dev.open()) {
        state.SkipWithError("the stand-in device could not be reopened");
        break;
      }
      flushes = 0;
    }
    uint32_t value = 0;
    while (dev.roomFor(1)) dev.writePacket(value++);
    CommandEngine& e = dev.engine();
    const size_t filled = size_t(e.cursor - e.buffer) * 4;
    const uint32_t patchCount = e.patchesUsed, allocationCount = e.allocationsUsed;
    patchScratch.resize(patchCount);
    allocationScratch.resize(allocationCount);

    const Clock::time_point start = Clock::now();
    const uint32_t status = dev.flush();
    const double once = secondsSince(start);
    if (status != 0) {
      state.SkipWithError("the stand-in refused the buffer");
      break;
    }
    state.SetIterationTime(once);
    work += once;
    bytes += filled;
    ++flushes;

    // The lists are copied from where the flush read them; their contents
    // do not change the cost of the copy.
    const Clock::time_point copyStart = Clock::now();
    copyBytes(scratch.data(), e.buffer, filled);
    copyBytes(patchScratch.data(), e.patchList, patchCount * sizeof(PatchLocation));
    copyBytes(allocationScratch.data(), e.allocationList,
              allocationCount * sizeof(CmAllocationEntry));
    copy += secondsSince(copyStart);
    patches += patchCount;
  }
  dev.close();
  state.SetBytesProcessed(int64_t(bytes));
  state.SetLabel("64 KiB buffer of register packets; against memcpy of the commands and lists");
  state.counters["patches_per_flush"] = state.iterations() ? double(patches) / double(state.iterations()) : 0;
  state.counters["x_memcpy"] = copy > 0 ? work / copy : 0;
}
BENCHMARK(BM_FlushFullBuffer)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The stand-in copies every submission into fresh memory. Freed memory
  // stays in the process, so that a flush is not timed with the page faults
  // of the stand-in's copies when the allocator has given it back.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
