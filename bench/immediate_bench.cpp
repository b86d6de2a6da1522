// Vertices per second through glBegin / glColor4f / glVertex3f / glEnd into
// the immediate vertex buffer of a context made current through Mesa's EGL,
// as a ratio to the limit of what a vertex costs: two indirect calls, one
// keeping the colour and one copying the vertex's words (colour and
// position: seven floats) into a buffer.
#include <EGL/egl.h>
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
  // The stand-in keeps only the last submissions, as a kernel keeps none:
  // a record growing by a buffer a submission is no cost of the driver's.
  qmStandinKeepSubmissions(16);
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

// The limit: the same calls into functions that do only the least work,
// through pointers the compiler cannot see through.
struct LimitVertexBuffer {
  float colour[4];
  float words[kVerticesPerBatch * kWordsPerVertex];
  int used;
};
LimitVertexBuffer gLimit;

__attribute__((noinline)) void limitBegin(GLenum) { gLimit.used = 0; }
__attribute__((noinline)) void limitEnd() { benchmark::DoNotOptimize(gLimit.used); }
__attribute__((noinline)) void limitColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  gLimit.colour[0] = r;
  gLimit.colour[1] = g;
  gLimit.colour[2] = b;
  gLimit.colour[3] = a;
}
__attribute__((noinline)) void limitVertex3f(GLfloat x, GLfloat y, GLfloat z) {
  float* w = &gLimit.words[gLimit.used * kWordsPerVertex];
  memcpy(w, gLimit.colour, sizeof gLimit.colour);
  w[4] = x;
  w[5] = y;
  w[6] = z;
  ++gLimit.used;
}

void BM_LimitColor4fVertex3f(benchmark::State& state) {
  BeginFn volatile begin = &limitBegin;
  EndFn volatile end = &limitEnd;
  Color4fFn volatile color4f = &limitColor4f;
  Vertex3fFn volatile vertex3f = &limitVertex3f;
  for (auto _ : state) {
    begin(GL_TRIANGLES);
    for (int i = 0; i < kVerticesPerBatch; ++i) {
      const float f = float(i);
      color4f(f, 0.5f, 0.25f, 1.0f);
      vertex3f(f, 1.0f, 2.0f);
    }
    end();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerticesPerBatch);
}
BENCHMARK(BM_LimitColor4fVertex3f);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context could be made current through EGL\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double imm = reporter.ns["BM_ImmediateColor4fVertex3f"];
  const double limit = reporter.ns["BM_LimitColor4fVertex3f"];
  if (imm > 0 && limit > 0)
    printf("immediate mode: %.1f M vertices/s, %.2f x its limit (two indirect calls and the "
           "copy of the vertex words)\n",
           kVerticesPerBatch / imm * 1e3, imm / limit);
  benchmark::Shutdown();
  return 0;
}
