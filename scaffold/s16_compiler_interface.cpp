// The shader compiler keeps its globals in a per-thread record reached through
// a key created when the module loads and deleted when it unloads.
#include <pthread.h>

namespace {
pthread_key_t g_compilerThreadKey;
bool g_compilerThreadKeyValid = false;

__attribute__((constructor)) void compilerThreadKeyCreate() {
  g_compilerThreadKeyValid = pthread_key_create(&g_compilerThreadKey, nullptr) == 0;
}

__attribute__((destructor)) void compilerThreadKeyDelete() {
  if (g_compilerThreadKeyValid) pthread_key_delete(g_compilerThreadKey);
  g_compilerThreadKeyValid = false;
}
}  // namespace
