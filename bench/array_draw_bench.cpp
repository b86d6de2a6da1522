// glDrawArrays and glDrawElements calls per second with a small client array
// (one triangle of three-float positions), through the settled dispatch
// slots of a real context whose device does nothing, each as a ratio to
// memcpy of the same vertex words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include <GL/gl.h>

#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "driver/context.h"
#include "gl/context.h"
#include "driver/imports.h"
#include "gl/draw.h"
#include "gl/vertex_array.h"

namespace {

GLContext* gContext = nullptr;
void* currentContext() { return gContext; }

alignas(16) float gVertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const GLushort gIndices[3] = {0, 1, 2};

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using DrawElementsFn = void (*)(GLenum, GLsizei, GLenum, const void*);

bool setUp() {
  static GLImports imports;
  static DriContext driContext;
  __driFillImports(&imports);
  imports.apiKind = kGLApiDesktop;
  imports.driContext = &driContext;
  _glapi_get_context = &currentContext;
  gContext = __glCreateContext(&imports, nullptr);
  if (!gContext) return false;
  gContext->currentExecBlock = &gContext->outsideBlock;
  gContext->draw.drawBlockFlags = 0;
  __glim_VertexPointer(3, GL_FLOAT, 0, gVertices);
  gContext->vertexArrays.currentArrayState->enabledMask = 0x1;
  return true;
}

DrawArraysFn drawArrays() { return __glDispatchGet<kSlotDrawArrays>(&gContext->outsideBlock); }
DrawElementsFn drawElements() { return __glDispatchGet<kSlotDrawElements>(&gContext->outsideBlock); }

void BM_DrawArrays(benchmark::State& state) {
  for (auto _ : state) drawArrays()(GL_TRIANGLES, 0, 3);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawArrays);

void BM_DrawElements(benchmark::State& state) {
  for (auto _ : state) drawElements()(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, gIndices);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawElements);

void BM_MemcpyVertexWords(benchmark::State& state) {
  alignas(16) float out[9];
  for (auto _ : state) {
    memcpy(out, gVertices, sizeof gVertices);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyVertexWords);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could be created\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double copy = reporter.ns["BM_MemcpyVertexWords"];
  for (const char* name : {"BM_DrawArrays", "BM_DrawElements"}) {
    const double t = reporter.ns[name];
    if (t > 0 && copy > 0)
      printf("%s: %.0f calls per second, %.1f x memcpy of the 9 vertex words\n", name, 1e9 / t,
             t / copy);
  }
  __glDestroyContext(gContext);
  benchmark::Shutdown();
  return 0;
}
