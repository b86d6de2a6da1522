// Nanoseconds per GL call through libglapi's own entry, the driver's plain
// entry point and the context's slot, and the ratio to an indirect call of
// the same empty function.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "time_reporter.h"
#include "api/entry.h"
#include "api/glapi.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/gl_types.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"

namespace {

// Both benchmarks end here, so their times differ only by the route taken. The empty asm counts as
// a side effect, which stops the compiler from dropping calls to a body that does nothing.
__attribute__((noinline)) void emptyColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {
  asm volatile("");
}

using Color4fFn = void (*)(GLfloat, GLfloat, GLfloat, GLfloat);

struct Screen {
  GLEntryPoint* glapiDispatch = nullptr;
};

// Null until setUp succeeds; BM_ThroughLibrary calls it unchecked.
Color4fFn gLibraryColor4f;
// Owns the context for the whole run, because _glapi_set_context is given only the raw pointer.
std::unique_ptr<GLContext> gContext;

bool setUp() {
  if (!__driLoadGlapi()) return false;
  // RTLD_NOLOAD returns a handle only for a library already resident, so the load has to come
  // first.
  void* lib = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD);
  auto getProcAddress =
      reinterpret_cast<GLEntryPoint (*)(const char*)>(dlsym(lib, "_glapi_get_proc_address"));
  if (!getProcAddress) return false;
  unsetenv("OGL_PERF_EVENT");
  static Screen screen;
  __driBuildScreenDispatch(&screen);
  if (!screen.glapiDispatch) return false;
  gContext.reset(new GLContext{});
  __glDispatchSet<kSlotColor4f>(&gContext->outsideBlock, &emptyColor4f);
  // Byte distance from the start of the context to its slot array: slots 64 bytes in would give
  // 64.
  gContext->dispatchOffset = uint32_t(reinterpret_cast<char*>(gContext->outsideBlock.slots) -
                                      reinterpret_cast<char*>(gContext.get()));
  _glapi_set_dispatch(screen.glapiDispatch);
  _glapi_set_context(gContext.get());
  gLibraryColor4f = reinterpret_cast<Color4fFn>(getProcAddress("glColor4f"));
  return gLibraryColor4f != nullptr;
}

void BM_ThroughLibrary(benchmark::State& state) {
  for (auto _ : state) gLibraryColor4f(1.0f, 0.5f, 0.25f, 1.0f);
}
BENCHMARK(BM_ThroughLibrary);

void BM_DirectIndirect(benchmark::State& state) {
  // Volatile forces a reload of the pointer on each pass, so the call stays indirect instead of
  // being resolved at compile time.
  Color4fFn volatile fn = &emptyColor4f;
  for (auto _ : state) fn(1.0f, 0.5f, 0.25f, 1.0f);
}
BENCHMARK(BM_DirectIndirect);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!setUp()) {
    fprintf(stderr, "libglapi.so.0 could not be bound\n");
    return 1;
  }
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double lib = reporter.ns["BM_ThroughLibrary"];
  const double direct = reporter.ns["BM_DirectIndirect"];
  // Both times must be positive before dividing; 3 ns against 1.5 ns prints 2.00 x.
  if (lib > 0 && direct > 0)
    printf("library entry -> driver entry -> slot: %.2f ns per call, %.2f x an indirect call\n",
           lib, lib / direct);
  benchmark::Shutdown();
  return 0;
}
