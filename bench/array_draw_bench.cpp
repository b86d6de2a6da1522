// glDrawArrays and glDrawElements calls per second with a small client array
// (one triangle of three-float positions), called as an application calls
// them: through eglGetProcAddress, libglapi and the module's entry stubs,
// into a compatibility context made current through Mesa's EGL on a window
// surface of a GBM device. Each is reported as a ratio to its limit measured
// in the same run: an indirect call that copies the triangle's vertex words
// (and, for glDrawElements, reads its indices).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "time_reporter.h"
#include "control.h"
#include "egl_support.h"

namespace {

alignas(16) float gVertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const GLushort gIndices[3] = {0, 1, 2};

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using DrawElementsFn = void (*)(GLenum, GLsizei, GLenum, const void*);
using VertexPointerFn = void (*)(GLint, GLenum, GLsizei, const void*);
using EnableClientStateFn = void (*)(GLenum);

DrawArraysFn gDrawArrays;
DrawElementsFn gDrawElements;

constexpr uint32_t kSurfaceSize = 64;

// A window configuration whose native visual is a GBM format.
bool setUp() {
  if (!qmtest::eglMakeWindowCurrent(kSurfaceSize)) return false;
  // The stand-in keeps only the last submissions, as a kernel keeps none:
  // a record growing by a buffer a submission is no cost of the driver's.
  qmStandinKeepSubmissions(16);
  auto vertexPointer = reinterpret_cast<VertexPointerFn>(eglGetProcAddress("glVertexPointer"));
  auto enableClientState =
      reinterpret_cast<EnableClientStateFn>(eglGetProcAddress("glEnableClientState"));
  gDrawArrays = reinterpret_cast<DrawArraysFn>(eglGetProcAddress("glDrawArrays"));
  gDrawElements = reinterpret_cast<DrawElementsFn>(eglGetProcAddress("glDrawElements"));
  if (!vertexPointer || !enableClientState || !gDrawArrays || !gDrawElements) return false;
  vertexPointer(3, GL_FLOAT, 0, gVertices);
  enableClientState(GL_VERTEX_ARRAY);
  // A refused draw would measure only the error path.
  auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
  gDrawArrays(GL_TRIANGLES, 0, 3);
  gDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, gIndices);
  return getError && getError() == GL_NO_ERROR;
}

void BM_DrawArrays(benchmark::State& state) {
  for (auto _ : state) gDrawArrays(GL_TRIANGLES, 0, 3);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawArrays);

void BM_DrawElements(benchmark::State& state) {
  for (auto _ : state) gDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, gIndices);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawElements);

// The limits: the least a draw of these arrays does, an entry through a
// pointer and the copy of the vertex words it names.
alignas(16) float gCopied[9];

__attribute__((noinline)) void limitArrays(GLenum, GLint first, GLsizei count) {
  memcpy(gCopied, gVertices + first * 3, size_t(count) * 3 * sizeof(float));
  benchmark::ClobberMemory();
}

__attribute__((noinline)) void limitElements(GLenum, GLsizei count, GLenum, const void* indices) {
  const GLushort* idx = static_cast<const GLushort*>(indices);
  for (GLsizei i = 0; i < count; ++i) memcpy(gCopied + i * 3, gVertices + idx[i] * 3, 3 * sizeof(float));
  benchmark::ClobberMemory();
}

void BM_LimitArrays(benchmark::State& state) {
  DrawArraysFn volatile fn = &limitArrays;
  for (auto _ : state) fn(GL_TRIANGLES, 0, 3);
}
BENCHMARK(BM_LimitArrays);

void BM_LimitElements(benchmark::State& state) {
  DrawElementsFn volatile fn = &limitElements;
  for (auto _ : state) fn(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, gIndices);
}
BENCHMARK(BM_LimitElements);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could draw on a GBM window surface\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const struct {
    const char* name;
    const char* limit;
  } pairs[] = {{"BM_DrawArrays", "BM_LimitArrays"}, {"BM_DrawElements", "BM_LimitElements"}};
  for (const auto& p : pairs) {
    const double t = reporter.ns[p.name], limit = reporter.ns[p.limit];
    if (t > 0 && limit > 0)
      printf("%s: %.0f calls per second, %.1f x its limit (an indirect call copying the 9 vertex "
             "words)\n",
             p.name, 1e9 / t, t / limit);
  }
  benchmark::Shutdown();
  return 0;
}
