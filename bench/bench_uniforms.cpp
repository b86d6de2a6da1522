// Calls per second of glUniform4fv and glUniformMatrix4fv through libglapi
// into the uniform storage of a program current in a compatibility context
// made current through Mesa's EGL: the location decoded through the
// program's location table, the values compared with the storage and
// written. Alternating two values runs the write path on every call; the
// same value again runs the skip path. Each is reported as a ratio to memcpy
// of the same words measured in the same run.
//
// The program's tables are built from binding tables made here (a vec4[4]
// and a mat4 of the vertex stage), as a link leaves them.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "egl_support.h"
#include "gl/binding_tables.h"
#include "gl/context.h"
#include "gl/program_tables.h"
#include "gl/shader_objects.h"
#include "time_reporter.h"

namespace {

using Uniform4fvFn = void (*)(GLint, GLsizei, const GLfloat*);
using UniformMatrix4fvFn = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);

Uniform4fvFn gUniform4fv;
UniformMatrix4fvFn gUniformMatrix4fv;
GLint gVectorLocation, gMatrixLocation;
ProgramUniformRow gRows[2];

// Two values of a vec4 and of a mat4.
float gVectors[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
float gMatrices[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                          {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}};

// A row of the vertex stage's slot 0 from component `start`.
ProgramUniformRow row(uint32_t type, uint32_t components, uint32_t elements, uint32_t registers,
                      uint32_t start) {
  ProgramUniformRow r{};
  r.dataType = type;
  r.size = components;
  r.arrayed = elements > 1;
  r.elementCount = r.elementEnd = elements;
  r.blockIndex = r.blockOffset = -1;
  r.usedInStage[0] = 1;
  r.startInStage[0] = start;
  r.endInStage[0] = start + elements * registers * 4;
  return r;
}

bool setUp() {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  if (d.dpy == EGL_NO_DISPLAY) return false;
  EGLContext ctx = qmtest::eglCreate(qmtest::EglApi::Compat);
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(d.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return false;
  GLContext* gc = qmtest::eglCurrentGLContext();
  auto createProgram = reinterpret_cast<GLuint (*)()>(eglGetProcAddress("glCreateProgram"));
  auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
  gUniform4fv = reinterpret_cast<Uniform4fvFn>(eglGetProcAddress("glUniform4fv"));
  gUniformMatrix4fv = reinterpret_cast<UniformMatrix4fvFn>(eglGetProcAddress("glUniformMatrix4fv"));
  if (!gc || !createProgram || !getError || !gUniform4fv || !gUniformMatrix4fv) return false;
  const GLuint name = createProgram();
  auto* p = reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
  if (!p) return false;
  gRows[0] = row(11, 4, 4, 1, 0);    // vec4[4] at register 0
  gRows[1] = row(14, 16, 1, 4, 16);  // mat4 at register 4
  ProgramBindingTables& t = p->bindingTables;
  t.uniforms = gRows;
  t.userRowCount = t.locatableRowCount = t.uniformRowCount = 2;
  for (uint32_t i = 0; i < 2; ++i) gRows[i].ownerRow = gRows[i].rowIndex = i;
  if (!__glBuildProgramTables(gc, p)) return false;
  p->linked = 1;
  gc->state.shading.currentProgram = p;
  gVectorLocation = GLint(gRows[0].baseLocation + 1);
  gMatrixLocation = GLint(gRows[1].baseLocation);
  gUniform4fv(gVectorLocation, 1, gVectors[0]);
  gUniformMatrix4fv(gMatrixLocation, 1, GL_FALSE, gMatrices[0]);
  return getError() == GL_NO_ERROR;
}

void BM_Uniform4fvWrite(benchmark::State& state) {
  uint32_t i = 0;
  for (auto _ : state) gUniform4fv(gVectorLocation, 1, gVectors[++i & 1]);
}
BENCHMARK(BM_Uniform4fvWrite);

void BM_Uniform4fvSkip(benchmark::State& state) {
  for (auto _ : state) gUniform4fv(gVectorLocation, 1, gVectors[0]);
}
BENCHMARK(BM_Uniform4fvSkip);

void BM_UniformMatrix4fvWrite(benchmark::State& state) {
  uint32_t i = 0;
  for (auto _ : state) gUniformMatrix4fv(gMatrixLocation, 1, GL_FALSE, gMatrices[++i & 1]);
}
BENCHMARK(BM_UniformMatrix4fvWrite);

void BM_UniformMatrix4fvSkip(benchmark::State& state) {
  for (auto _ : state) gUniformMatrix4fv(gMatrixLocation, 1, GL_FALSE, gMatrices[0]);
}
BENCHMARK(BM_UniformMatrix4fvSkip);

// The limits: memcpy of the words one call writes, from alternating sources.
template <size_t Words>
void memcpyLimit(benchmark::State& state, const float (*sources)[Words]) {
  alignas(16) float destination[Words];
  uint32_t i = 0;
  for (auto _ : state) {
    std::memcpy(destination, sources[++i & 1], sizeof destination);
    benchmark::DoNotOptimize(destination);
    benchmark::ClobberMemory();
  }
}
void BM_Memcpy4Words(benchmark::State& state) { memcpyLimit<4>(state, gVectors); }
BENCHMARK(BM_Memcpy4Words);
void BM_Memcpy16Words(benchmark::State& state) { memcpyLimit<16>(state, gMatrices); }
BENCHMARK(BM_Memcpy16Words);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context with a current program could be made through EGL\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Line {
    const char* name;
    const char* limit;
  };
  for (const Line& l : {Line{"BM_Uniform4fvWrite", "BM_Memcpy4Words"}, Line{"BM_Uniform4fvSkip", "BM_Memcpy4Words"},
                        Line{"BM_UniformMatrix4fvWrite", "BM_Memcpy16Words"},
                        Line{"BM_UniformMatrix4fvSkip", "BM_Memcpy16Words"}}) {
    const double ns = reporter.ns[l.name], limit = reporter.ns[l.limit];
    if (ns > 0 && limit > 0)
      printf("%s: %.1f M calls/s (%.2f ns), %.2f x memcpy of the same words (%.2f ns)\n",
             l.name, 1e3 / ns, ns, ns / limit, limit);
  }
  benchmark::Shutdown();
  return 0;
}
