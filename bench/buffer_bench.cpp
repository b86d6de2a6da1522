// Bytes per second of the two ways an application refills 64 KiB of a buffer
// object through the driver, in a context made current through Mesa's EGL:
// glBufferSubData, and glMapBufferRange (write access), writing the bytes,
// glUnmapBuffer. Each is reported as a ratio to memcpy of the same 64 KiB
// measured in the same run.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "control.h"
#include "egl_support.h"
#include "time_reporter.h"

namespace {

// All three benchmarks move this many bytes, which is what makes their times comparable.
constexpr size_t kBytes = 64 * 1024;

using BindBufferFn = void (*)(GLenum, GLuint);
using BufferDataFn = void (*)(GLenum, GLsizeiptr, const void*, GLenum);
using BufferSubDataFn = void (*)(GLenum, GLintptr, GLsizeiptr, const void*);
using MapBufferRangeFn = void* (*)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
using UnmapBufferFn = GLboolean (*)(GLenum);

// These pointers are filled by setUp(), and main runs the benchmarks only after it succeeds.
BufferSubDataFn gBufferSubData;
MapBufferRangeFn gMapBufferRange;
UnmapBufferFn gUnmapBuffer;
std::vector<unsigned char> gSource(kBytes, 0x5A);

// On success the context stays current and the buffer stays bound to GL_ARRAY_BUFFER; the
// benchmarks reach both only through that state.
bool setUp() {
  qmtest::EglDisplay& d = qmtest::eglDisplay();
  if (d.dpy == EGL_NO_DISPLAY) return false;
  EGLContext ctx = qmtest::eglCreate(qmtest::EglApi::Compat);
  if (ctx == EGL_NO_CONTEXT) return false;
  if (!eglMakeCurrent(d.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return false;
  qmStandinKeepSubmissions(16);
  auto bindBuffer = reinterpret_cast<BindBufferFn>(eglGetProcAddress("glBindBuffer"));
  auto bufferData = reinterpret_cast<BufferDataFn>(eglGetProcAddress("glBufferData"));
  gBufferSubData = reinterpret_cast<BufferSubDataFn>(eglGetProcAddress("glBufferSubData"));
  gMapBufferRange = reinterpret_cast<MapBufferRangeFn>(eglGetProcAddress("glMapBufferRange"));
  gUnmapBuffer = reinterpret_cast<UnmapBufferFn>(eglGetProcAddress("glUnmapBuffer"));
  if (!bindBuffer || !bufferData || !gBufferSubData || !gMapBufferRange || !gUnmapBuffer) return false;
  // The name 1 does not come from glGenBuffers; a compatibility context creates the object when it
  // is first bound, while a core context would reject it.
  bindBuffer(GL_ARRAY_BUFFER, 1);
  bufferData(GL_ARRAY_BUFFER, kBytes, gSource.data(), GL_DYNAMIC_DRAW);
  // A trial map shows that mapping works before anything is timed. It has to be unmapped again,
  // since glBufferSubData fails on a buffer mapped this way.
  void* p = gMapBufferRange(GL_ARRAY_BUFFER, 0, kBytes, GL_MAP_WRITE_BIT);
  return p && gUnmapBuffer(GL_ARRAY_BUFFER);
}

void BM_BufferSubData64K(benchmark::State& state) {
  for (auto _ : state) gBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, gSource.data());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_BufferSubData64K);

void BM_MapWriteUnmap64K(benchmark::State& state) {
  for (auto _ : state) {
    // Without an invalidate or unsynchronized bit, the old contents must be kept and the driver
    // may have to wait for earlier use of the buffer.
    void* p = gMapBufferRange(GL_ARRAY_BUFFER, 0, kBytes, GL_MAP_WRITE_BIT);
    if (!p) {
      state.SkipWithError("glMapBufferRange failed");
      break;
    }
    memcpy(p, gSource.data(), kBytes);
    gUnmapBuffer(GL_ARRAY_BUFFER);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_MapWriteUnmap64K);

// The limit: memcpy of the same bytes into memory of the same size.
void BM_Memcpy64K(benchmark::State& state) {
  // Allocated and zero-filled before the loop, so neither cost is part of the limit.
  std::vector<unsigned char> destination(kBytes);
  for (auto _ : state) {
    memcpy(destination.data(), gSource.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Memcpy64K);

}  // namespace

// The context must be current before any benchmark runs, and the ratios need all the results, so
// main is written out here.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "no context with a mappable buffer could be made current through EGL\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double limit = reporter.ns["BM_Memcpy64K"];
  for (const char* name : {"BM_BufferSubData64K", "BM_MapWriteUnmap64K"}) {
    const double ns = reporter.ns[name];
    // Bytes per nanosecond equal decimal GB/s: 65,536 bytes in 6,553.6 ns are 10 GB/s. If memcpy
    // takes 3,276.8 ns, the ratio is 2.00, so a larger ratio means a slower path.
    if (ns > 0 && limit > 0)
      printf("%s: %.2f GB/s, %.2f x memcpy of the same 64 KiB (%.2f GB/s)\n", name, kBytes / ns,
             ns / limit, kBytes / limit);
  }
  benchmark::Shutdown();
  return 0;
}
