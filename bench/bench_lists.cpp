// Display lists in a compatibility context made current through Mesa's EGL:
// nanoseconds per replayed command for glCallList of a list of 1,000 state
// commands and of a glBegin/glEnd run of 1,000 vertices, each as a ratio to
// the same calls made immediately through the dispatch in the same run, a
// list of 100 glBegin/glEnd runs merged into one geometry replayed, as a
// ratio to the same runs made immediately, and the cost of recording a
// command while a list is compiled as a ratio to an indirect call.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "control.h"
#include "egl_support.h"
#include "time_reporter.h"

namespace {

constexpr int kCommands = 1000;

struct Gl {
  void (*newList)(GLuint, GLenum);
  void (*endList)();
  void (*callList)(GLuint);
  void (*lineWidth)(GLfloat);
  void (*blendColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*translatef)(GLfloat, GLfloat, GLfloat);
  void (*loadIdentity)();
  void (*begin)(GLenum);
  void (*end)();
  void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*vertex3f)(GLfloat, GLfloat, GLfloat);
} gl;

template <typename F>
void get(F& f, const char* name) {
  f = reinterpret_cast<F>(eglGetProcAddress(name));
}

// 1,000 state commands: a line width, a blend colour and a translation in
// turn, and a matrix reset now and then.
void stateCommands() {
  for (int i = 0; i < kCommands; ++i) {
    const float f = float(i & 7);
    switch (i % 4) {
      case 0: gl.lineWidth(1 + f); break;
      case 1: gl.blendColor(f, 0.5f, 0.25f, 1); break;
      case 2: gl.translatef(f, 0, 0); break;
      default: gl.loadIdentity(); break;
    }
  }
}

// A glBegin/glEnd run of 1,000 vertices, a colour with each (2,002 commands).
void vertexRun() {
  gl.begin(GL_POINTS);
  for (int i = 0; i < kCommands; ++i) {
    const float f = float(i);
    gl.color4f(f, 0.5f, 0.25f, 1);
    gl.vertex3f(f, 1, 2);
  }
  gl.end();
}

// 100 glBegin/glEnd runs of two triangles each, of one layout, which the
// list merges into one geometry (1,000 commands and 100 runs).
constexpr int kRuns = 100;
void triangleRuns() {
  for (int r = 0; r < kRuns; ++r) {
    gl.begin(GL_TRIANGLES);
    for (int i = 0; i < 6; ++i) {
      const float f = float(r * 6 + i) * 0.001f;
      gl.color4f(f, 0.5f, 0.25f, 1);
      gl.vertex3f(f, f * 0.5f, 0);
    }
    gl.end();
  }
}

bool setUp() {
  if (!qmtest::eglMakeWindowCurrent(64)) return false;
  qmStandinKeepSubmissions(16);
  get(gl.newList, "glNewList");
  get(gl.endList, "glEndList");
  get(gl.callList, "glCallList");
  get(gl.lineWidth, "glLineWidth");
  get(gl.blendColor, "glBlendColor");
  get(gl.translatef, "glTranslatef");
  get(gl.loadIdentity, "glLoadIdentity");
  get(gl.begin, "glBegin");
  get(gl.end, "glEnd");
  get(gl.color4f, "glColor4f");
  get(gl.vertex3f, "glVertex3f");
  if (!gl.newList || !gl.endList || !gl.callList || !gl.vertex3f) return false;
  gl.newList(1, GL_COMPILE);
  stateCommands();
  gl.endList();
  gl.newList(2, GL_COMPILE);
  vertexRun();
  gl.endList();
  gl.newList(4, GL_COMPILE);
  triangleRuns();
  gl.endList();
  return true;
}

void BM_StateImmediate(benchmark::State& state) {
  for (auto _ : state) stateCommands();
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_StateImmediate);

void BM_StateCallList(benchmark::State& state) {
  for (auto _ : state) gl.callList(1);
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_StateCallList);

void BM_VerticesImmediate(benchmark::State& state) {
  for (auto _ : state) vertexRun();
  state.SetItemsProcessed(state.iterations() * (2 * kCommands + 2));
}
BENCHMARK(BM_VerticesImmediate);

void BM_VerticesCallList(benchmark::State& state) {
  for (auto _ : state) gl.callList(2);
  state.SetItemsProcessed(state.iterations() * (2 * kCommands + 2));
}
BENCHMARK(BM_VerticesCallList);

void BM_RunsImmediate(benchmark::State& state) {
  for (auto _ : state) triangleRuns();
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_RunsImmediate);

void BM_RunsMergedGeometry(benchmark::State& state) {
  for (auto _ : state) gl.callList(4);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_RunsMergedGeometry);

// Recording: a list of 1,000 state commands compiled and ended each
// iteration.
void BM_Compile(benchmark::State& state) {
  for (auto _ : state) {
    gl.newList(3, GL_COMPILE);
    stateCommands();
    gl.endList();
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_Compile);

// The limit of a recorded command: one indirect call that stores its
// argument.
float gSink[kCommands];
__attribute__((noinline)) void limitStore(GLfloat f) { gSink[int(f) % kCommands] = f; }

void BM_IndirectCall(benchmark::State& state) {
  void (*volatile fn)(GLfloat) = &limitStore;
  for (auto _ : state) {
    for (int i = 0; i < kCommands; ++i) fn(float(i & 7));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_IndirectCall);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could be made current through EGL\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ns = [&](const char* name) { return reporter.ns[name]; };
  const double perState = ns("BM_StateCallList") / kCommands;
  const double perVertexCommand = ns("BM_VerticesCallList") / (2 * kCommands + 2);
  if (ns("BM_StateImmediate") > 0 && ns("BM_VerticesImmediate") > 0 && ns("BM_RunsImmediate") > 0 &&
      ns("BM_IndirectCall") > 0)
    printf("glCallList of 1,000 state commands: %.1f ns a command, %.2f x the same calls made immediately\n"
           "glCallList of a 1,000-vertex glBegin/glEnd run: %.1f ns a command, %.2f x the same calls made "
           "immediately\n"
           "glCallList of 100 glBegin/glEnd runs merged into one geometry: %.1f ns a run, %.2f x the same runs "
           "made immediately\n"
           "recording while compiled: %.1f ns a command, %.2f x an indirect call\n",
           perState, ns("BM_StateCallList") / ns("BM_StateImmediate"), perVertexCommand,
           ns("BM_VerticesCallList") / ns("BM_VerticesImmediate"), ns("BM_RunsMergedGeometry") / kRuns,
           ns("BM_RunsMergedGeometry") / ns("BM_RunsImmediate"), ns("BM_Compile") / kCommands,
           ns("BM_Compile") / ns("BM_IndirectCall"));
  benchmark::Shutdown();
  return 0;
}
