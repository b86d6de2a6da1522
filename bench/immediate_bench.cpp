// Vertices per second through glBegin / glColor4f / glVertex3f / glEnd into
// the immediate vertex buffer of a context made current through Mesa's EGL,
// as a ratio to memcpy of the same vertex words (colour and position: seven
// floats a vertex).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "egl_support.h"

namespace {

constexpr int kVerticesPerBatch = 300;  // one glBegin/glEnd pair
constexpr int kWordsPerVertex = 7;

using BeginFn = void (*)(GLenum);
using EndFn = void (*)();
using Color4fFn = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);
using Vertex3fFn = void (*)(GLfloat, GLfloat, GLfloat);

BeginFn gBegin;
EndFn gEnd;
Color4fFn gColor4f;
Vertex3fFn gVertex3f;

bool setUp() {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  if (d.dpy == EGL_NO_DISPLAY) return false;
  EGLContext ctx = qmtest::eglCreate(qmtest::EglApi::Compat);
  if (ctx == EGL_NO_CONTEXT) return false;
  if (!eglMakeCurrent(d.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return false;
  gBegin = reinterpret_cast<BeginFn>(eglGetProcAddress("glBegin"));
  gEnd = reinterpret_cast<EndFn>(eglGetProcAddress("glEnd"));
  gColor4f = reinterpret_cast<Color4fFn>(eglGetProcAddress("glColor4f"));
  gVertex3f = reinterpret_cast<Vertex3fFn>(eglGetProcAddress("glVertex3f"));
  return gBegin && gEnd && gColor4f && gVertex3f;
}

void BM_ImmediateColor4fVertex3f(benchmark::State& state) {
  for (auto _ : state) {
    gBegin(GL_TRIANGLES);
    for (int i = 0; i < kVerticesPerBatch; ++i) {
      const float f = float(i);
      gColor4f(f, 0.5f, 0.25f, 1.0f);
      gVertex3f(f, 1.0f, 2.0f);
    }
    gEnd();
  }
  state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}
BENCHMARK(BM_ImmediateColor4fVertex3f);

void BM_MemcpyVertexWords(benchmark::State& state) {
  std::vector<float> src(kVerticesPerBatch * kWordsPerVertex, 1.0f);
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    // One copy per vertex, as the application hands the driver one vertex a call.
    for (int i = 0; i < kVerticesPerBatch; ++i)
      memcpy(&dst[size_t(i) * kWordsPerVertex], &src[size_t(i) * kWordsPerVertex],
             kWordsPerVertex * sizeof(float));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}
BENCHMARK(BM_MemcpyVertexWords);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nsPerIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could be made current through EGL\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double imm = reporter.nsPerIteration["BM_ImmediateColor4fVertex3f"];
  const double copy = reporter.nsPerIteration["BM_MemcpyVertexWords"];
  if (imm > 0 && copy > 0)
    printf("immediate mode: %.1f M vertices/s, %.2f x the time of memcpy of the same words\n",
           kVerticesPerBatch / imm * 1e3, imm / copy);
  benchmark::Shutdown();
  return 0;
}
