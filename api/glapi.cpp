// Binding to the shared GL dispatch library, opened at run time so that the
// module links against nothing of it.
#include "api/glapi.h"

#include <dlfcn.h>
#include <pthread.h>

GlapiGetDispatchTableSizeFn _glapi_get_dispatch_table_size;
GlapiAddDispatchFn _glapi_add_dispatch;
GlapiGetContextFn _glapi_get_context;
GlapiSetContextFn _glapi_set_context;
GlapiSetDispatchFn _glapi_set_dispatch;
GlapiGetDispatchFn _glapi_get_dispatch;

namespace {

pthread_once_t gGlapiOnce = PTHREAD_ONCE_INIT;
bool gGlapiLoaded;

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
}

}  // namespace

bool __driLoadGlapi() {
  pthread_once(&gGlapiOnce, loadGlapi);
  return gGlapiLoaded;
}
