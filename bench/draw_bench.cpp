// glDrawArrays(GL_TRIANGLES, 0, 36) from two enabled arrays (positions and
// colours in a buffer object, as applications draw), called as an
// application calls it (eglGetProcAddress, libglapi, the module's entry
// stubs) in a compatibility context current on a GBM window surface: once
// with nothing dirty between draws, then with one capability toggled by
// glEnable / glDisable between draws (validation, state emission and the draw
// packet each time): the depth test (the window has no depth buffer, so no
// depth register changes), face culling (the raster group) and blending (the
// output-merger group). Before the timed runs the bytes each kind of draw adds
// to the 3D engine's command buffer are measured from the command manager's
// write position; each draw is then reported with the ratio of memcpy's time
// for that many bytes, measured in the same run, to the draw's time.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "time_reporter.h"
#include "control.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "platform/cm.h"

namespace {

constexpr uint32_t kSurfaceSize = 64;
constexpr GLsizei kVertices = 36;
struct Toggle {
  const char* name;
  GLenum cap;
  double bytes;  // per draw, measured before the timed runs
};
Toggle gToggles[] = {{"DepthTest", GL_DEPTH_TEST, 0}, {"CullFace", GL_CULL_FACE, 0}, {"Blend", GL_BLEND, 0}};

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
using CapFn = void (*)(GLenum);

DrawArraysFn gDrawArrays;
CapFn gEnable, gDisable;
void (*gFlush)();
HwContext* gHw;

// Bytes per draw with nothing changed, measured before the timed runs.
double gBytesClean;
alignas(64) unsigned char gSource[1 << 16], gTarget[1 << 16];

bool setUp() {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  if (!d.getContext || !qmtest::eglMakeWindowCurrent(kSurfaceSize)) return false;
  // The stand-in keeps only the last submissions, as a kernel keeps none:
  // a record growing by a buffer a submission is no cost of the driver's.
  qmStandinKeepSubmissions(16);
  gDrawArrays = reinterpret_cast<DrawArraysFn>(eglGetProcAddress("glDrawArrays"));
  gEnable = reinterpret_cast<CapFn>(eglGetProcAddress("glEnable"));
  gDisable = reinterpret_cast<CapFn>(eglGetProcAddress("glDisable"));
  gFlush = reinterpret_cast<void (*)()>(eglGetProcAddress("glFlush"));
  auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
  auto genBuffers = reinterpret_cast<void (*)(GLsizei, GLuint*)>(eglGetProcAddress("glGenBuffers"));
  auto bindBuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(eglGetProcAddress("glBindBuffer"));
  auto bufferData = reinterpret_cast<void (*)(GLenum, ptrdiff_t, const void*, GLenum)>(
      eglGetProcAddress("glBufferData"));
  auto vertexPointer = reinterpret_cast<void (*)(GLint, GLenum, GLsizei, const void*)>(
      eglGetProcAddress("glVertexPointer"));
  auto colorPointer = reinterpret_cast<void (*)(GLint, GLenum, GLsizei, const void*)>(
      eglGetProcAddress("glColorPointer"));
  auto enableClientState = reinterpret_cast<CapFn>(eglGetProcAddress("glEnableClientState"));
  gHw = __glQ7ExcHwContext(static_cast<GLContext*>(d.getContext()));
  if (!gDrawArrays || !gEnable || !gDisable || !gFlush || !getError || !gHw || !genBuffers ||
      !bindBuffer || !bufferData || !vertexPointer || !colorPointer || !enableClientState)
    return false;
  // Positions (3 floats) then colours (4 unsigned bytes) of every vertex.
  struct Vertex {
    float position[3];
    unsigned char colour[4];
  };
  Vertex vertices[kVertices];
  for (GLsizei i = 0; i < kVertices; ++i)
    vertices[i] = {{float(i % 3 == 1), float(i % 3 == 2), 0.0f},
                   {255, (unsigned char)(i * 7), 0, 255}};
  GLuint buffer = 0;
  genBuffers(1, &buffer);
  bindBuffer(GL_ARRAY_BUFFER, buffer);
  bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  vertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
  colorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(12));
  enableClientState(GL_VERTEX_ARRAY);
  enableClientState(GL_COLOR_ARRAY);
  // A refused draw would measure only the error path.
  gDrawArrays(GL_TRIANGLES, 0, kVertices);
  return getError() == GL_NO_ERROR;
}

// The 3D engine's write position (its first engine), null without a manager.
const uint32_t* writePosition() {
  CommandManager* cm = gHw->head.commandManager;
  return cm ? cm->engines[0].cursor : nullptr;
}

// Mean bytes one call of draw adds at the write position. Calls during which
// the buffer was submitted (the position moved back, or the stand-in saw a
// submission) are left out; none counted gives 0.
double bytesPerCall(void (*draw)()) {
  constexpr int kCalls = 256;
  gFlush();
  uint64_t bytes = 0;
  int counted = 0;
  for (int i = 0; i < kCalls; ++i) {
    const int submissions = qmStandinSubmissionCount();
    const uint32_t* before = writePosition();
    draw();
    const uint32_t* after = writePosition();
    if (!before || !after || after < before || qmStandinSubmissionCount() != submissions) continue;
    bytes += uint64_t(after - before) * 4;
    ++counted;
  }
  gFlush();
  return counted ? double(bytes) / counted : 0.0;
}

void drawClean() { gDrawArrays(GL_TRIANGLES, 0, kVertices); }

// One call is a toggle and a draw; the toggle alternates between calls.
bool gToggleOn;
GLenum gToggled;
void drawToggled() {
  gToggleOn = !gToggleOn;
  (gToggleOn ? gEnable : gDisable)(gToggled);
  gDrawArrays(GL_TRIANGLES, 0, kVertices);
}

void BM_DrawNothingDirty(benchmark::State& state) {
  for (auto _ : state) drawClean();
  gFlush();
  state.counters["bytes/draw"] = gBytesClean;
}
// A fixed number of draws: the stand-in keeps a copy of every buffer they
// fill, so an open-ended run would grow without bound.
constexpr int64_t kDrawIterations = 1 << 18;
BENCHMARK(BM_DrawNothingDirty)->Iterations(kDrawIterations);

void drawAfterToggle(benchmark::State& state, const Toggle* t) {
  gToggled = t->cap;
  for (auto _ : state) drawToggled();
  if (gToggleOn) gDisable(t->cap), gToggleOn = false;
  gFlush();
  state.counters["bytes/draw"] = t->bytes;
}

// The limits: memcpy of the bytes the draw emits (rounded to whole bytes).
void copyLimit(benchmark::State& state, const double* bytes) {
  const size_t n = std::min(sizeof gSource, size_t(*bytes + 0.5));
  for (auto _ : state) {
    benchmark::DoNotOptimize(gSource);
    memcpy(gTarget, gSource, n);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = double(n);
}
void BM_MemcpyNothingDirty(benchmark::State& state) { copyLimit(state, &gBytesClean); }
BENCHMARK(BM_MemcpyNothingDirty);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could draw on a GBM window surface\n");
    return 1;
  }
  gBytesClean = bytesPerCall(drawClean);
  struct Pair {
    std::string name, limit;
    double bytes;
  };
  std::vector<Pair> pairs{{"BM_DrawNothingDirty", "BM_MemcpyNothingDirty", gBytesClean}};
  for (Toggle& t : gToggles) {
    gToggled = t.cap;
    t.bytes = bytesPerCall(drawToggled);
    if (gToggleOn) gDisable(t.cap), gToggleOn = false;
    const std::string draw = std::string("BM_DrawAfterToggle_") + t.name;
    const std::string limit = std::string("BM_MemcpyToggle_") + t.name;
    benchmark::RegisterBenchmark(draw.c_str(), drawAfterToggle, &t)->Iterations(kDrawIterations);
    benchmark::RegisterBenchmark(limit.c_str(), copyLimit, &t.bytes);
    pairs.push_back({draw, limit, t.bytes});
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Pair& p : pairs) {
    const double t = reporter.ns[p.name], limit = reporter.ns[p.limit];
    if (t > 0 && limit > 0)
      printf("%s: %.1f ns per draw, %.1f bytes per draw; memcpy of those bytes takes %.3f of "
             "the draw's time\n",
             p.name.c_str(), t, p.bytes, limit / t);
  }
  benchmark::Shutdown();
  return 0;
}
