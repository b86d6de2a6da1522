// CPU copies on a hardware device over the kernel-interface stand-in: the
// blit of a whole 1024 x 1024 32-bit surface linear to linear, linear to
// tiled and tiled to linear, and a CPU copy of 4 MiB between two buffers,
// locks included. Each is timed beside memcpy of the same bytes between two
// host buffers in the same loop (counter "x_memcpy": the copy's time as a
// multiple of memcpy's). Manual time: only the work itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control.h"
#include "driver/device.h"
#include "driver/imports.h"
#include "hwlayer/blit_paths.h"
#include "hwlayer/lock.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/resource_create.h"
#include "platform/cm.h"
#include "platform/hwdevice.h"
#include "platform/keinterface.h"
#include "platform/mm.h"
#include "platform/svc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSize = 1024;
constexpr uint32_t kFormat32 = 28;
constexpr uint32_t kFormat8 = 72;
constexpr uint32_t kBufferBytes = 4u << 20;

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

// A hardware device on a stand-in command manager and the resources made on
// it by the resource creation.
class BenchDevice {
 public:
  bool open() {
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
    cilInitSurfaceCaps(hw_);
    return true;
  }

  // A 1024 x 1024 32-bit texture, tiled or linear; or a buffer of 4 MiB.
  CilResource* create(uint32_t kind, bool tiled) {
    hw_->hw.noTiling = tiled ? 0 : 1;
    const bool buffer = kind == kCilKindBuffer;
    const uint32_t format = buffer ? kFormat8 : kFormat32;
    CilResourceDesc d{buffer ? 0 : kCilFlagBindShaderResource, 0, 1, 1, kind, format};
    const uint32_t size = cilGetResourceRecordSize(hw_, &d);
    auto* r = static_cast<CilResource*>(calloc(1, size));
    if (!r) return nullptr;
    r->usage = 2;
    r->kind = kind;
    r->width = buffer ? kBufferBytes : kSize;
    r->height = buffer ? 1 : kSize;
    r->depth = 1;
    r->levelCount = r->arraySize = r->subresourceCount = 1;
    r->flags = d.flags;
    r->format = format;
    r->recordSize = size;
    CilCreateRequest request{};
    request.resource = r;
    if (cilCreateResource(hw_, &request) != kStatusSuccess) {
      free(r);
      return nullptr;
    }
    made_.push_back(r);
    if (bool(r->flags & kCilFlagTiled) != tiled) return nullptr;
    return r;
  }

  void close() {
    for (CilResource* r : made_) {
      cilDestroyResource(hw_, r);
      free(r);
    }
    made_.clear();
    free(hw_);
    hw_ = nullptr;
    cmDestroy(&cm_);
    if (device_.kernel.kernelDeviceCreated || device_.kernel.bufferManager)
      svcDestroyDevice(&device_);
  }

  HwDevice* hw() { return hw_; }
  void flush() { cmFlush(cm_, 0); }

 private:
  DeviceRecord device_{};
  uint8_t adapterInfo_[QM_ADAPTER_INFO_SIZE] = {};
  CommandManager* cm_ = nullptr;
  HwDevice* hw_ = nullptr;
  std::vector<CilResource*> made_;
};

// memcpy of n bytes, not optimised away.
void copyBytes(void* to, const void* from, size_t n) {
  memcpy(to, from, n);
  benchmark::ClobberMemory();
}

// Times `work` and memcpy of `bytes` once per iteration.
template <typename Work>
void timeAgainstMemcpy(benchmark::State& state, BenchDevice& dev, uint64_t bytes, Work&& work) {
  std::vector<uint8_t> from(bytes, 0x5a), to(bytes);
  double spent = 0, limit = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const int32_t status = work();
    const double once = secondsSince(start);
    if (status != 0) {
      state.SkipWithError("the copy failed");
      break;
    }
    state.SetIterationTime(once);
    spent += once;
    dev.flush();
    const Clock::time_point copyStart = Clock::now();
    copyBytes(to.data(), from.data(), from.size());
    limit += secondsSince(copyStart);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["x_memcpy"] = limit > 0 ? spent / limit : 0;
}

// The whole-surface blit: 0 linear to linear, 1 linear to tiled, 2 tiled
// to linear.
void BM_CpuBlit(benchmark::State& state) {
  const int64_t kind = state.range(0);
  BenchDevice dev;
  CilResource* s = dev.open() ? dev.create(kCilKind2D, kind == 2) : nullptr;
  CilResource* d = s ? dev.create(kCilKind2D, kind == 1) : nullptr;
  if (!d) {
    state.SkipWithError("the stand-in surfaces could not be made");
    dev.close();
    return;
  }
  CilBlitRequest q{};
  q.source = s;
  q.dest = d;
  q.subresourceCount = 1;
  q.sourceBox = q.destBox = {0, 0, int32_t(kSize), int32_t(kSize), 0, 1};
  const uint64_t bytes = uint64_t(kSize) * kSize * 4;
  timeAgainstMemcpy(state, dev, bytes, [&] { return cilBlitByCpu(dev.hw(), &q); });
  dev.close();
  static const char* const kLabels[] = {"linear to linear", "linear to tiled", "tiled to linear"};
  state.SetLabel(kLabels[kind]);
}
BENCHMARK(BM_CpuBlit)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A CPU copy of 4 MiB between two buffers.
void BM_CpuBufferCopy(benchmark::State& state) {
  BenchDevice dev;
  CilResource* s = dev.open() ? dev.create(kCilKindBuffer, false) : nullptr;
  CilResource* d = s ? dev.create(kCilKindBuffer, false) : nullptr;
  if (!d) {
    state.SkipWithError("the stand-in buffers could not be made");
    dev.close();
    return;
  }
  const CilBufferCopyRequest q{s, d, 0, 0, 0, 0, kBufferBytes * 8, 0, 0};
  timeAgainstMemcpy(state, dev, kBufferBytes, [&] { return cilCopyBufferByCpu(dev.hw(), &q); });
  dev.close();
}
BENCHMARK(BM_CpuBufferCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
