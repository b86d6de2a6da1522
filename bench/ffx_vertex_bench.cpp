// The fixed-function vertex emulation of a compatibility context current on
// a GBM window surface, with eight lights on:
// - the program validation on a hit of the current key, on a cache hit of
//   another key (two keys alternating, both cached) and on a real miss (a
//   key never seen before in this process, so each is generated, handed to
//   the compile and, once the cache is full, evicts the least recently used
//   entry), with memcmp of the 24-byte key as the hit's limit;
// - the constant update of one draw after one light's position changed (its
//   position and half-vector slots and the transform step) against a full
//   update (every light, every other updater, the matrices), with memcpy of
//   the delta's two slots as its limit.
// Each is reported with its ratios, measured in the same run.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "time_reporter.h"

namespace {

constexpr uint32_t kLightPositionBit = 0x10;
constexpr uint32_t kAllLightBits = 0x7FF;

GLContext* gGc;
HwContext* gHw;
FfVertexKey gKey;

bool setUp() {
  if (!qmtest::eglMakeWindowCurrent(32)) return false;
  gGc = qmtest::eglCurrentGLContext();
  gHw = gGc ? __glQ7ExcHwContext(gGc) : nullptr;
  auto enable = reinterpret_cast<void (*)(GLenum)>(eglGetProcAddress("glEnable"));
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(eglGetProcAddress("glDrawArrays"));
  auto lightfv = reinterpret_cast<void (*)(GLenum, GLenum, const GLfloat*)>(eglGetProcAddress("glLightfv"));
  auto flush = reinterpret_cast<void (*)()>(eglGetProcAddress("glFlush"));
  auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
  if (!gHw || !enable || !drawArrays || !lightfv || !flush || !getError) return false;
  enable(GL_LIGHTING);
  for (int i = 0; i < 8; ++i) {
    const GLfloat position[4] = {float(i), 1.0f, 2.0f, float(i & 1)};
    static const GLfloat white[4] = {1, 1, 1, 1};
    enable(GL_LIGHT0 + i);
    lightfv(GL_LIGHT0 + i, GL_POSITION, position);
    lightfv(GL_LIGHT0 + i, GL_DIFFUSE, white);  // lights without a colour are not counted
  }
  drawArrays(GL_TRIANGLES, 0, 3);
  flush();
  gKey = gHw->ffVertex.key;
  const GLenum error = getError();
  if (error != GL_NO_ERROR || !gHw->ffVertex.current || gHw->ffVertex.countedMask != 0xFF)
    fprintf(stderr, "error 0x%x, program %p, lights counted 0x%x\n", error,
            static_cast<void*>(gHw->ffVertex.current), gHw->ffVertex.countedMask);
  return error == GL_NO_ERROR && gHw->ffVertex.current && gHw->ffVertex.countedMask == 0xFF;
}

void BM_ValidateHit(benchmark::State& state) {
  FfVertexState& vs = gHw->ffVertex;
  vs.key = gKey;
  for (auto _ : state) {
    vs.dirty = 1;
    benchmark::DoNotOptimize(__glQ7ExcValidateFfVertexProgram(gGc, gHw));
  }
}

// Alternates the current key with a second one that differs in one
// texture-coordinate size: both stay cached, so each validation finds its
// program in the cache instead of keeping the current one.
void BM_ValidateCacheHit(benchmark::State& state) {
  FfVertexState& vs = gHw->ffVertex;
  FfVertexKey other = gKey;
  other.texCoordSizes6to7 ^= 1;
  uint32_t n = 0;
  for (auto _ : state) {
    vs.key = (++n & 1) ? other : gKey;
    vs.dirty = 1;
    benchmark::DoNotOptimize(__glQ7ExcValidateFfVertexProgram(gGc, gHw));
  }
  vs.key = gKey;
  vs.dirty = 1;
  __glQ7ExcValidateFfVertexProgram(gGc, gHw);
}

// The keys of the misses: one counter for the whole process, so no key
// comes back in a later run or repetition (2^18 texture-coordinate size
// patterns of sets 0-5, far more than any run uses).
uint32_t gNextMissKey = 1;
constexpr uint32_t kMissKeys = 1u << 18;
constexpr int64_t kMissIterations = 256;

void BM_ValidateMiss(benchmark::State& state) {
  FfVertexState& vs = gHw->ffVertex;
  for (auto _ : state) {
    if (gNextMissKey >= kMissKeys) {
      state.SkipWithError("every miss key has been used");
      break;
    }
    vs.key = gKey;
    vs.key.texCoordSizes0to5 = gNextMissKey++;
    vs.dirty = 1;
    benchmark::DoNotOptimize(__glQ7ExcValidateFfVertexProgram(gGc, gHw));
  }
  vs.key = gKey;
  vs.dirty = 1;
  __glQ7ExcValidateFfVertexProgram(gGc, gHw);
}

void BM_KeyCompare(benchmark::State& state) {
  static FfVertexKey other;
  other = gKey;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(&other, &gHw->ffVertex.key, sizeof other));
    benchmark::ClobberMemory();
  }
}

void BM_ConstantsDelta(benchmark::State& state) {
  FfVertexState& vs = gHw->ffVertex;
  uint32_t* words = gGc->state.pendingDirty.words;
  uint32_t saved[8];
  std::memcpy(saved, words, sizeof saved);
  std::memset(words, 0, sizeof saved);  // only the one change is pending
  for (auto _ : state) {
    words[3] = kLightPositionBit;
    __glQ7ExcUpdateFfLightConstants(gGc, &vs);
    __glQ7ExcUpdateFfTransformConstants(gGc, &vs);
  }
  std::memcpy(words, saved, sizeof saved);
}

void BM_ConstantsFull(benchmark::State& state) {
  FfVertexState& vs = gHw->ffVertex;
  uint32_t* words = gGc->state.pendingDirty.words;
  uint32_t saved[8];
  std::memcpy(saved, words, sizeof saved);
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) words[i] |= kAllLightBits;
    __glQ7ExcInitFfVertexConstants(gGc, &vs);
    __glQ7ExcUpdateFfLightConstants(gGc, &vs);
    __glQ7ExcUpdateFfMatrixConstants(gGc, &vs);
    __glQ7ExcMarkFfMatrixDirty(gGc, &vs);
    __glQ7ExcUpdateFfTransformConstants(gGc, &vs);
  }
  std::memcpy(words, saved, sizeof saved);
}

void BM_MemcpyTwoSlots(benchmark::State& state) {
  static float source[2][4] = {{1, 2, 3, 1}, {0, 0, 1, 0}};
  for (auto _ : state) {
    std::memcpy(gHw->stateScratch.halfVectors[0], source, sizeof source);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ValidateHit);
BENCHMARK(BM_ValidateCacheHit);
// Each iteration uses up a key: a fixed count keeps the runs within the keys.
BENCHMARK(BM_ValidateMiss)->Iterations(kMissIterations);
BENCHMARK(BM_KeyCompare);
BENCHMARK(BM_ConstantsDelta);
BENCHMARK(BM_ConstantsFull);
BENCHMARK(BM_MemcpyTwoSlots);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no lit fixed-function draw on a GBM window surface\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ns = [&](const char* name) { return reporter.ns[name]; };
  if (ns("BM_ValidateHit") > 0 && ns("BM_ValidateMiss") > 0)
    printf("validation: a real miss costs %.1f hits of the current key (%.0f ns), a cache hit of "
           "another key %.1f; memcmp of the key takes %.3f of a hit\n",
           ns("BM_ValidateMiss") / ns("BM_ValidateHit"), ns("BM_ValidateMiss"),
           ns("BM_ValidateCacheHit") / ns("BM_ValidateHit"),
           ns("BM_KeyCompare") / ns("BM_ValidateHit"));
  if (ns("BM_ConstantsDelta") > 0 && ns("BM_ConstantsFull") > 0)
    printf("constants: a full update costs %.1f delta updates; memcpy of the delta's slots takes "
           "%.3f of a delta update\n",
           ns("BM_ConstantsFull") / ns("BM_ConstantsDelta"),
           ns("BM_MemcpyTwoSlots") / ns("BM_ConstantsDelta"));
  benchmark::Shutdown();
  return 0;
}
