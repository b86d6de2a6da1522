// The fixed-function fragment program validation of a compatibility context
// current on a GBM window surface: through the quick check (the current
// entry still matches the key), through a cache hit (found by its hash
// bucket) and on a miss (a key out of a cycle of 1,024, longer than the
// cache, so each is generated, handed to the compile and evicts the least
// recently used entry). Each is reported as a ratio to the quick check,
// measured in the same run.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "time_reporter.h"

namespace {

HwContext* gHw;
FfFragmentKey gKey;

bool setUp() {
  if (!qmtest::eglMakeWindowCurrent(32)) return false;
  GLContext* gc = qmtest::eglCurrentGLContext();
  gHw = gc ? __glQ7ExcHwContext(gc) : nullptr;
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(eglGetProcAddress("glDrawArrays"));
  auto flush = reinterpret_cast<void (*)()>(eglGetProcAddress("glFlush"));
  auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
  if (!gHw || !drawArrays || !flush || !getError) return false;
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  gKey = gHw->ffFragment.key;
  return getError() == GL_NO_ERROR && gHw->ffFragment.current;
}

void BM_QuickCheck(benchmark::State& state) {
  FfFragmentState& f = gHw->ffFragment;
  f.key = gKey;
  __glQ7ExcValidateFfFragmentProgram(gHw);
  for (auto _ : state) benchmark::DoNotOptimize(__glQ7ExcValidateFfFragmentProgram(gHw));
}

void BM_CacheHit(benchmark::State& state) {
  FfFragmentState& f = gHw->ffFragment;
  f.key = gKey;
  for (auto _ : state) {
    f.current = nullptr;  // past the quick check, into the lookup
    benchmark::DoNotOptimize(__glQ7ExcValidateFfFragmentProgram(gHw));
  }
}

void BM_CacheMiss(benchmark::State& state) {
  FfFragmentState& f = gHw->ffFragment;
  uint32_t n = 0;
  for (auto _ : state) {
    f.key = gKey;
    f.key.coordLayout = n;  // ten bits of distinct keys
    n = (n + 1) & 0x3FF;
    benchmark::DoNotOptimize(__glQ7ExcValidateFfFragmentProgram(gHw));
  }
  f.key = gKey;
  __glQ7ExcValidateFfFragmentProgram(gHw);
}

BENCHMARK(BM_QuickCheck);
BENCHMARK(BM_CacheHit);
BENCHMARK(BM_CacheMiss);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no fixed-function draw on a GBM window surface\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double quick = reporter.ns["BM_QuickCheck"];
  if (quick > 0)
    printf("fragment validation: a cache hit costs %.1f quick checks, a miss %.1f\n",
           reporter.ns["BM_CacheHit"] / quick, reporter.ns["BM_CacheMiss"] / quick);
  benchmark::Shutdown();
  return 0;
}
