// The module's binding to the shared GL dispatch library (libglapi.so.0),
// opened at run time: the library keeps the calling thread's current
// dispatch table and context.
#pragma once

#include <cstdint>

struct GLContext;

using GlapiGetDispatchTableSizeFn = int32_t (*)();
using GlapiAddDispatchFn = int32_t (*)(const char* const* names, const char* signature);
using GlapiGetContextFn = void* (*)();
using GlapiSetContextFn = void (*)(const void* context);
using GlapiSetDispatchFn = void (*)(void* table);
using GlapiGetDispatchFn = void* (*)();

// Filled once per process by __driLoadGlapi; tests may point them elsewhere.
extern GlapiGetDispatchTableSizeFn _glapi_get_dispatch_table_size;
extern GlapiAddDispatchFn _glapi_add_dispatch;
extern GlapiGetContextFn _glapi_get_context;
extern GlapiSetContextFn _glapi_set_context;
extern GlapiSetDispatchFn _glapi_set_dispatch;
extern GlapiGetDispatchFn _glapi_get_dispatch;

// Opens "libglapi.so.0" and looks its six functions up, once per process
// (later calls return at once). True when the library and all six were found.
// Where the library exports its thread's current context as a variable in
// static thread-local storage, the loader also takes that variable's
// distance from the thread pointer, the same on every thread.
bool __driLoadGlapi();

// That distance, 0 while the context is read through _glapi_get_context
// (no variable, or a getter other than the library's in place). No
// thread-local variable lies at the thread pointer itself.
// Hidden: every entry point loads it, and a module-local variable takes one
// load where a possibly preempted one takes two.
extern intptr_t __glapiContextAt __attribute__((visibility("hidden")));

// Puts fn in place as the context getter (tests point it at their own); the
// thread-local read is used again once the library's own getter is back.
void __glapiSetContextGetter(GlapiGetContextFn fn);

#if defined(__x86_64__) && !defined(__AVX__)
#define QM_GLAPI_CONTEXT_THUNK 1
// Calls _glapi_get_context keeping every register but rax: the getter's
// call then costs its callers no saved register or stack frame on the path
// of the thread-local load.
extern "C" void __glapiContextThunk();
#endif

// The calling thread's current context: one thread-local load where the
// library allows it, the library's getter otherwise.
inline void* __glapiCurrentContext() {
#if defined(__x86_64__)
  void* context;
  if (const intptr_t at = __glapiContextAt) [[likely]] {
    asm volatile("movq %%fs:(%1), %0" : "=r"(context) : "r"(at));
    return context;
  }
#if defined(QM_GLAPI_CONTEXT_THUNK)
  // Below the red zone, which the caller may be using.
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "call __glapiContextThunk\n\t"
      "lea 128(%%rsp), %%rsp"
      : "=a"(context)
      :
      : "cc", "memory");
  return context;
#else
  return _glapi_get_context();
#endif
#elif defined(__aarch64__)
  if (const intptr_t at = __glapiContextAt) {
    return *reinterpret_cast<void* volatile*>(static_cast<char*>(__builtin_thread_pointer()) + at);
  }
  return _glapi_get_context();
#else
  return _glapi_get_context();
#endif
}
