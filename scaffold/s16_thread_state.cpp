// The per-thread compiler record and the compile driver, until they are
// built: a record per thread reached through a key and released when the
// thread ends, a language set-up that gives the default version word, and a
// compile that succeeds and leaves no unit.
#include <pthread.h>

#include <cstdlib>

#include "interface/thread_state.h"

namespace {
pthread_once_t gKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gKey;
bool gKeyMade = false;

void makeKey() { gKeyMade = pthread_key_create(&gKey, free) == 0; }
}  // namespace

bool ensure_compiler_thread_state() {
  pthread_once(&gKeyOnce, makeKey);
  if (!gKeyMade) return false;
  if (pthread_getspecific(gKey)) return true;
  auto* state = static_cast<compiler_thread_state*>(calloc(1, sizeof(compiler_thread_state)));
  if (!state) return false;
  state->shaderKind = kShaderKindNone;
  if (pthread_setspecific(gKey, state) != 0) {
    free(state);
    return false;
  }
  return true;
}
compiler_thread_state* current_compiler_thread_state() {
  return gKeyMade ? static_cast<compiler_thread_state*>(pthread_getspecific(gKey)) : nullptr;
}

void set_compile_language(int32_t esFlag, uint32_t) {
  compiler_thread_state* state = current_compiler_thread_state();
  if (!state) return;
  state->modeByte = esFlag == 1 ? kModeEs : 0;
  state->languageVersion = esFlag == 1 ? 0x2000 : 2;
}
int32_t compile_glsl_unit(int32_t, const char* const*) { return 0; }
uint16_t compiler_language_version() {
  compiler_thread_state* state = current_compiler_thread_state();
  return state ? state->languageVersion : 0;
}
void release_unit_dump(rtl_unit_dump*) {}
