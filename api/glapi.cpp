// Binding to the shared GL dispatch library, opened at run time so that the
// module links against nothing of it.
#include "api/glapi.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>

GlapiGetDispatchTableSizeFn _glapi_get_dispatch_table_size;
GlapiAddDispatchFn _glapi_add_dispatch;
GlapiGetContextFn _glapi_get_context;
GlapiSetContextFn _glapi_set_context;
GlapiSetDispatchFn _glapi_set_dispatch;
GlapiGetDispatchFn _glapi_get_dispatch;
intptr_t __glapiContextAt;

namespace {

pthread_once_t gGlapiOnce = PTHREAD_ONCE_INIT;
bool gGlapiLoaded;
GlapiGetContextFn gLibraryGetter;  // the library's own _glapi_get_context
intptr_t gLibraryContextAt;        // its context variable's distance, 0 when unusable

char* threadPointer() {
#if defined(__x86_64__)
  char* tp;
  asm("movq %%fs:0, %0" : "=r"(tp));
  return tp;
#elif defined(__aarch64__)
  return static_cast<char*>(__builtin_thread_pointer());
#else
  return nullptr;
#endif
}

// Whether the library's thread-local storage is static: only then does a
// variable lie at one distance from every thread's pointer.
bool hasStaticTls(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_FLAGS) return (d->d_un.d_val & DF_STATIC_TLS) != 0;
  return false;
}

// The distance of the library's context variable from the thread pointer,
// 0 when the library has none, its storage is not static, or the variable
// does not hold what the getter answers on this thread.
intptr_t contextDistance(void* library) {
  char* tp = threadPointer();
  auto* variable = static_cast<void**>(dlsym(library, "_glapi_tls_Context"));
  if (!tp || !variable || !hasStaticTls(library)) return 0;
  if (*variable != _glapi_get_context()) return 0;
  return reinterpret_cast<char*>(variable) - tp;
}

template <typename Fn>
bool lookUp(void* library, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(library, name));
  return *out != nullptr;
}

void loadGlapi() {
  // The handle stays open for the life of the process.
  void* library = dlopen("libglapi.so.0", RTLD_NOW);
  if (!library) return;
  bool ok = lookUp(library, "_glapi_get_dispatch_table_size", &_glapi_get_dispatch_table_size);
  ok &= lookUp(library, "_glapi_add_dispatch", &_glapi_add_dispatch);
  ok &= lookUp(library, "_glapi_get_context", &_glapi_get_context);
  ok &= lookUp(library, "_glapi_set_context", &_glapi_set_context);
  ok &= lookUp(library, "_glapi_set_dispatch", &_glapi_set_dispatch);
  ok &= lookUp(library, "_glapi_get_dispatch", &_glapi_get_dispatch);
  gGlapiLoaded = ok;
  if (!ok) return;
  gLibraryGetter = _glapi_get_context;
  gLibraryContextAt = contextDistance(library);
  __glapiContextAt = gLibraryContextAt;
}

}  // namespace

bool __driLoadGlapi() {
  pthread_once(&gGlapiOnce, loadGlapi);
  return gGlapiLoaded;
}

void __glapiSetContextGetter(GlapiGetContextFn fn) {
  _glapi_get_context = fn;
  __glapiContextAt = fn && fn == gLibraryGetter ? gLibraryContextAt : 0;
}
