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

#if defined(QM_GLAPI_CONTEXT_THUNK)
// Saves the registers a call may change but rax (the integer argument and
// scratch registers, all sixteen vector registers), aligns the stack, calls
// the getter and restores them.
asm(R"(
  .text
  .p2align 4
  .globl __glapiContextThunk
  .hidden __glapiContextThunk
  .type __glapiContextThunk, @function
__glapiContextThunk:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %r10
  pushq %r11
  andq $-16, %rsp
  subq $256, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movdqu %xmm8, 128(%rsp)
  movdqu %xmm9, 144(%rsp)
  movdqu %xmm10, 160(%rsp)
  movdqu %xmm11, 176(%rsp)
  movdqu %xmm12, 192(%rsp)
  movdqu %xmm13, 208(%rsp)
  movdqu %xmm14, 224(%rsp)
  movdqu %xmm15, 240(%rsp)
  movq _glapi_get_context@GOTPCREL(%rip), %rax
  callq *(%rax)
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  movdqu 128(%rsp), %xmm8
  movdqu 144(%rsp), %xmm9
  movdqu 160(%rsp), %xmm10
  movdqu 176(%rsp), %xmm11
  movdqu 192(%rsp), %xmm12
  movdqu 208(%rsp), %xmm13
  movdqu 224(%rsp), %xmm14
  movdqu 240(%rsp), %xmm15
  leaq -64(%rbp), %rsp
  popq %r11
  popq %r10
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  retq
  .size __glapiContextThunk, .-__glapiContextThunk
)");
#endif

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
