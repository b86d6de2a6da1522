// A compile-like pattern on the collected heap: many small objects of the
// sizes its lookup table serves, one in five freed again, then everything
// released at once; beside the same sizes and counts through malloc and free
// measured in the same run. Each reports nanoseconds per object, and the
// collected heap's case the ratio to malloc as the counter "x_malloc".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "fe/infrastructure.h"
#include "interface/thread_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kObjects = 20000;

// Request sizes of a compile's trees, identifiers and vectors.
const std::vector<size_t>& requestSizes() {
  static const std::vector<size_t> sizes = [] {
    const size_t table[] = {8, 16, 24, 32, 40, 56, 64, 72, 80, 96, 112, 128, 160, 176, 192, 208, 224, 256, 400};
    std::mt19937 rng(42);
    std::vector<size_t> out(kObjects);
    for (size_t& s : out) s = table[rng() % (sizeof table / sizeof table[0])];
    return out;
  }();
  return sizes;
}

double collectedRound() {
  const std::vector<size_t>& sizes = requestSizes();
  static std::vector<void*> objects(kObjects);
  const Clock::time_point start = Clock::now();
  gc_init();
  for (size_t i = 0; i < kObjects; ++i) objects[i] = gc_alloc_object(sizes[i]);
  for (size_t i = 0; i < kObjects; i += 5) gc_free_object(objects[i]);
  gc_release_all();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mallocRound() {
  const std::vector<size_t>& sizes = requestSizes();
  static std::vector<void*> objects(kObjects);
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < kObjects; ++i) objects[i] = malloc(sizes[i]);
  for (size_t i = 0; i < kObjects; i += 5) free(objects[i]);
  for (size_t i = 0; i < kObjects; ++i)
    if (i % 5) free(objects[i]);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CollectedHeap(benchmark::State& state) {
  if (!ensure_compiler_thread_state()) {
    state.SkipWithError("no compiler record");
    return;
  }
  double heap = 0, plain = 0;
  for (auto _ : state) {
    const double t = collectedRound();
    state.SetIterationTime(t);
    heap += t;
    plain += mallocRound();
  }
  state.counters["ns_per_object"] =
      benchmark::Counter(heap * 1e9 / double(kObjects) / double(state.iterations()));
  state.counters["x_malloc"] = benchmark::Counter(plain > 0 ? heap / plain : 0);
}
BENCHMARK(BM_CollectedHeap)->UseManualTime();

void BM_MallocFree(benchmark::State& state) {
  double plain = 0;
  for (auto _ : state) {
    const double t = mallocRound();
    state.SetIterationTime(t);
    plain += t;
  }
  state.counters["ns_per_object"] =
      benchmark::Counter(plain * 1e9 / double(kObjects) / double(state.iterations()));
}
BENCHMARK(BM_MallocFree)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
