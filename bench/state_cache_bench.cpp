// Cost of a state rule cache lookup in the emission: a key answered from
// cache A, and a key without a rule answered by its class, each beside a
// memcpy of the 20-byte block it writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hwlayer/state_caches.h"
#include "platform/hwdevice.h"
#include "platform/os.h"
#include "time_reporter.h"

namespace {

HwDevice* gDevice = nullptr;
uint32_t gKey = 0;
uint32_t gBuffer[64];

// A device with rule rows 0-3 (row 3 matches keys with low nibble 3) and
// its cache; the escapes are not reached without a command manager.
bool setUp() {
  gDevice = static_cast<HwDevice*>(calloc(1, sizeof(HwDevice)));
  if (!gDevice || cilInitStateCacheA(gDevice, &gKey) != 0) return false;
  void* rows = nullptr;
  if (osAllocMem(4 * sizeof(CilStateRule), kTagDQ7, &rows) != kOsMemOk) return false;
  CilStateRule* r = static_cast<CilStateRule*>(rows);
  r[3].word = 0xA3;
  r[3].match = 0x03;
  r[3].mask = 0x0F;
  gDevice->hw.rulesA = r;
  gDevice->hw.ruleCountA = 4;
  gDevice->options.Q7GDW_SsFastPathEn = 1;
  return true;
}

void lookup(benchmark::State& state, uint32_t key) {
  for (auto _ : state) {
    uint32_t* p = gBuffer;
    cilLookupStateCacheA(gDevice, key, &p, 0);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}

void BM_LookupCached(benchmark::State& state) { lookup(state, 0x13); }
void BM_LookupByClass(benchmark::State& state) { lookup(state, 0x16); }
void BM_MemcpyBlock(benchmark::State& state) {
  static const uint32_t block[5] = {0x30004018, 0xA3, 0x31004010, 0, 0x000FE000};
  for (auto _ : state) {
    memcpy(gBuffer, block, sizeof block);
    benchmark::DoNotOptimize(gBuffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LookupCached);
BENCHMARK(BM_LookupByClass);
BENCHMARK(BM_MemcpyBlock);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no state cache could be set up\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double limit = reporter.ns["BM_MemcpyBlock"];
  for (const char* name : {"BM_LookupCached", "BM_LookupByClass"}) {
    const double t = reporter.ns[name];
    if (t > 0 && limit > 0)
      printf("%s: %.1f ns per lookup; memcpy of its block takes %.3f of that\n", name, t,
             limit / t);
  }
  cilFreeStateCacheA(gDevice);
  free(gDevice);
  benchmark::Shutdown();
  return 0;
}
