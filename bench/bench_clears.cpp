// The CPU colour clear of a 1024 x 1024 32-bit surface, linear and tiled,
// and write and read lock-unlock cycles of such a surface's sub-resource, on
// a hardware device over the kernel-interface stand-in. Each is timed beside its limits,
// measured in the same loop: memset of the surface's bytes (counter
// "x_memset"), and for the lock a bare map and unmap of the stand-in's
// buffer object behind the allocation ("x_map_unmap"). A clear is also timed
// without its lock ("x_memset_writes"): the element writes into a mapping
// already held. Manual time: only the work itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control.h"
#include "driver/device.h"
#include "driver/imports.h"
#include "hwlayer/clears.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_create.h"
#include "hwlayer/surfaces.h"
#include "hwlayer/views.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/keinterface.h"
#include "platform/mm.h"
#include "platform/svc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSize = 1024;
constexpr uint32_t kFormat32 = 28;
constexpr uint32_t kLocksPerBatch = 64;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// A hardware device on a stand-in command manager, and one 1024 x 1024
// 32-bit texture (a render target unless asked otherwise) made by the
// resource creation, with a view of its only sub-resource.
class BenchSurface {
 public:
  bool open(bool tiled, bool renderTarget = true) {
    qmStandinReset();
    cilInitRelocationTypes();
    if (!__driImports.calloc) __driFillImports(&__driImports);
    device_ = DeviceRecord{};
    SvcDeviceDesc desc{4096, 0, "", "", &device_, adapterInfo_, 7};
    if (!svcCreateDevice(&desc) || !cmCreate(&device_, &cm_, 1)) return false;
    cm_->bufferCallback = benchBufferHook;
    cmResetEngineLists(cm_, 0);

    hw_ = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
    if (!hw_) return false;
    hw_->commandManager = cm_;
    hw_->options.largeSurfaceSwitch = 1;
    hw_->clientKind = kCilChipFamilyB;
    hw_->hw.noTiling = tiled ? 0 : 1;
    cilInitSurfaceCaps(hw_);

    const uint64_t bind = kCilFlagBindShaderResource | (renderTarget ? kCilFlagBindRenderTarget : 0);
    CilResourceDesc d{bind, 0, 1, 1, kCilKind2D, kFormat32};
    const uint32_t size = cilGetResourceRecordSize(hw_, &d);
    r_ = static_cast<CilResource*>(calloc(1, size));
    if (!r_) return false;
    r_->usage = 2;
    r_->kind = kCilKind2D;
    r_->width = r_->height = kSize;
    r_->depth = 1;
    r_->levelCount = r_->arraySize = r_->subresourceCount = 1;
    r_->flags = d.flags;
    r_->format = kFormat32;
    r_->recordSize = size;
    CilCreateRequest request{};
    request.resource = r_;
    if (cilCreateResource(hw_, &request) != kStatusSuccess) {
      free(r_);
      r_ = nullptr;
      return false;
    }
    created_ = true;
    if (bool(r_->flags & kCilFlagTiled) != tiled || r_->bitsPerElement != 32) return false;
    view_ = HwResourceView{};
    view_.resource = r_;
    view_.viewKind = kCilKind2D;
    view_.format = kFormat32;
    view_.sliceCount = 1;
    return true;
  }

  void close() {
    if (created_) cilDestroyResource(hw_, r_);
    created_ = false;
    free(r_);
    r_ = nullptr;
    free(hw_);
    hw_ = nullptr;
    cmDestroy(&cm_);
    if (device_.kernel.kernelDeviceCreated || device_.kernel.bufferManager)
      svcDestroyDevice(&device_);
  }

  HwDevice* hw() { return hw_; }
  CilResource* resource() { return r_; }
  HwResourceView* view() { return &view_; }
  uint64_t bytes() const { return uint64_t(r_->subresources[0].pitch) * kSize; }

  // The stand-in's buffer object behind the sub-resource's allocation.
  QmBufferObject* bufferObject() {
    const CilAllocationRecord& a = r_->allocations[0];
    if (!a.allocation) return nullptr;
    return qm_bo_get_from_handle(device_.kernel.bufferManager, a.allocation->kernelHandle);
  }

  // Submits what the clears and unlocks left in the command buffer, so that
  // the next lock finds nothing to submit first.
  void flush() { cmFlush(cm_, 0); }

 private:
  DeviceRecord device_{};
  uint8_t adapterInfo_[QM_ADAPTER_INFO_SIZE] = {};
  CommandManager* cm_ = nullptr;
  HwDevice* hw_ = nullptr;
  CilResource* r_ = nullptr;
  HwResourceView view_{};
  bool created_ = false;
};

// memset of n bytes. This file hands DoNotOptimize const values only: its
// read-write form rewrote a by-value argument in the sanitizer build.
void fillBytes(void* to, int value, size_t n) {
  memset(to, value, n);
  benchmark::ClobberMemory();
}

CilClearRequest wholeClear(HwResourceView* view, uint32_t colour) {
  CilClearRequest q{};
  q.colorView = view;
  q.clearFlags = kCilClearColour | kCilClearWholeView;
  q.writeMask = 15;
  q.color[0] = colour;
  return q;
}

// The clear through cilClearColorByCpu (lock, element writes, unlock), with
// memset of the surface's bytes into host memory.
void BM_CpuClear(benchmark::State& state) {
  const bool tiled = state.range(0) != 0;
  BenchSurface s;
  if (!s.open(tiled)) {
    state.SkipWithError("the stand-in surface could not be made");
    s.close();
    return;
  }
  std::vector<uint8_t> host(s.bytes());
  double work = 0, fill = 0;
  uint32_t colour = 0x11223344u;
  for (auto _ : state) {
    CilClearRequest q = wholeClear(s.view(), colour++);
    const Clock::time_point start = Clock::now();
    const uint32_t status = cilClearColorByCpu(s.hw(), &q);
    const double once = secondsSince(start);
    if (status != 0) {
      state.SkipWithError("the clear's lock failed");
      break;
    }
    state.SetIterationTime(once);
    work += once;
    s.flush();

    const Clock::time_point fillStart = Clock::now();
    fillBytes(host.data(), int(colour), host.size());
    fill += secondsSince(fillStart);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes()));
  s.close();
  state.SetLabel(tiled ? "tiled" : "linear");
  state.counters["x_memset"] = fill > 0 ? work / fill : 0;
}
BENCHMARK(BM_CpuClear)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The element writes alone, into the surface's own memory mapped raw once,
// with memset of the same mapped bytes.
void BM_CpuClearWrites(benchmark::State& state) {
  const bool tiled = state.range(0) != 0;
  BenchSurface s;
  uint64_t address = 0;
  CilLockRequest lock{};
  if (s.open(tiled)) {
    lock = {s.resource(), 0, kCilLockWrite, kCilLockRaw, nullptr, &address, nullptr, nullptr};
    if (cilLockSurface(s.hw(), &lock) != 0) address = 0;
  }
  if (!address) {
    state.SkipWithError("the stand-in surface could not be made and mapped");
    s.close();
    return;
  }
  auto* mapped = reinterpret_cast<uint8_t*>(uintptr_t(address));
  double work = 0, fill = 0;
  uint32_t colour = 0x11223344u;
  for (auto _ : state) {
    CilClearRequest q = wholeClear(s.view(), colour++);
    const Clock::time_point start = Clock::now();
    cilWriteColorClear(s.hw(), &q, mapped);
    benchmark::ClobberMemory();
    const double once = secondsSince(start);
    state.SetIterationTime(once);
    work += once;

    const Clock::time_point fillStart = Clock::now();
    fillBytes(mapped, int(colour), s.bytes());
    fill += secondsSince(fillStart);
  }
  CilUnlockRequest unlock{s.resource(), 0, 0, kCilUnlockRaw};
  cilUnlockSurface(s.hw(), &unlock);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes()));
  s.close();
  state.SetLabel(tiled ? "tiled" : "linear");
  state.counters["x_memset_writes"] = fill > 0 ? work / fill : 0;
}
BENCHMARK(BM_CpuClearWrites)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Lock and unlock of a linear texture's sub-resource, in batches, with a
// bare map and unmap of its buffer object and memset of its bytes. A write
// lock's unlock resolves the surface for writing with commands that use its
// memory, so the next lock submits them first; a read lock does neither.
void BM_LockUnlock(benchmark::State& state) {
  const bool write = state.range(0) != 0;
  const uint32_t flags = write ? kCilLockWrite : kCilLockRead;
  BenchSurface s;
  QmBufferObject* bo = s.open(false, false) ? s.bufferObject() : nullptr;
  if (!bo) {
    state.SkipWithError("the stand-in surface could not be made");
    s.close();
    return;
  }
  std::vector<uint8_t> host(s.bytes());
  double work = 0, bare = 0, fill = 0;
  uint64_t cycles = 0;
  const int submissionsBefore = qmStandinSubmissionCount();
  bool failed = false;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (uint32_t i = 0; i < kLocksPerBatch; ++i) {
      void* p = nullptr;
      uint32_t pitch = 0;
      if (cilLockSurface(s.hw(), s.resource(), 0, &p, &pitch, flags) != 0) failed = true;
      benchmark::DoNotOptimize(static_cast<const void*>(p));
      cilUnlockSurface(s.hw(), s.resource(), 0);
    }
    const double batch = secondsSince(start);
    if (failed) {
      state.SkipWithError("a lock failed");
      break;
    }
    state.SetIterationTime(batch);
    work += batch;
    cycles += kLocksPerBatch;
    s.flush();

    const Clock::time_point bareStart = Clock::now();
    for (uint32_t i = 0; i < kLocksPerBatch; ++i) {
      QmMapRecord record{};
      if (qm_bo_map(bo, &record) == 0) {
        benchmark::DoNotOptimize(static_cast<const void*>(record.address));
        qm_bo_unmap(bo);
      }
    }
    bare += secondsSince(bareStart);

    const Clock::time_point fillStart = Clock::now();
    fillBytes(host.data(), int(cycles), host.size());
    fill += secondsSince(fillStart) * kLocksPerBatch;  // a memset a cycle
  }
  const int submissions = qmStandinSubmissionCount() - submissionsBefore;
  s.close();
  state.SetLabel(write ? "write" : "read");
  state.counters["submissions_per_cycle"] = cycles ? double(submissions) / double(cycles) : 0;
  state.counters["ns_per_cycle"] = cycles ? work * 1e9 / double(cycles) : 0;
  state.counters["x_map_unmap"] = bare > 0 ? work / bare : 0;
  state.counters["x_memset"] = fill > 0 ? work / fill : 0;
}
BENCHMARK(BM_LockUnlock)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
