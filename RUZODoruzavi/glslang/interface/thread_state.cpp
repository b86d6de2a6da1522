// The per-thread compiler record: the process-wide key, the creation of a
// thread's record with its initial values, and its release at thread exit.
#include "interface/compile_driver.h"
#include "interface/link.h"
#include "interface/thread_state.h"

#include <pthread.h>

#include <cstdlib>

namespace {

// The key of the thread-specific record; -1 when there is none.
int32_t g_compilerThreadKey = -1;

uint32_t pointerHash(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 3);
}
int32_t pointerEqual(const void* a, const void* b) { return a == b; }

void releaseRecord(compiler_thread_state* s) {
  release_compiler_proper_state(&s->fe);  // the thread's pointer to it is cleared
  release_unit_dump(s->finishedUnit);  // a unit no shader took goes with the record
  ReleaseUniformTypeLists(s);
  free(s->work.parserStates);
  free(s);
}

// The key's destructor: the thread ends and takes its record with it.
void releaseAtThreadExit(void* record) {
  releaseRecord(static_cast<compiler_thread_state*>(record));
}

void setInitialValues(compiler_thread_state* s) {
  s->hash.pointerHash = pointerHash;
  s->hash.pointerEqual = pointerEqual;
  for (int c = 0; c < 256; ++c) {
    uint8_t v = 99;
    if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') v = static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') v = static_cast<uint8_t>(c - 'a' + 10);
    s->hash.hexDigitValue[c] = v;
  }
  s->link.nextFunctionId = 1;
  init_compiler_proper_state(&s->fe);
  // The parser's geometry layout words are the front-end band's; its call
  // save stack is the work buffer.
  compiler_glsl_parser_words_band& words = s->fe.parserWords;
  words.gsInputPrimitive = &s->frontEnd.geometryInputPrimitive;
  words.gsOutputPrimitive = &s->frontEnd.geometryOutputPrimitive;
  words.gsMaxVerticesGiven = &s->frontEnd.geometryMaxVerticesGiven;
  words.gsMaxVertices = &s->frontEnd.geometryMaxVertices;
  words.callSaveStack = &s->work.parserStates;
  words.callSaveCapacity = &s->work.parserStateCapacity;
  words.callSaveDepth = &s->work.parserStateDepth;
  s->fe.cgraph.host = compile_unit_host_hooks();
  s->emission.nextCodeLabel = 1;
  s->fe.language.glsl_shader_stage = int32_t{kShaderKindNone};
  for (uint8_t& b : s->frontEnd.flagBytes) b = 1;
  for (uint32_t& w : s->frontEnd.flagWords) w = 1;
  s->frontEnd.protectIdentifiers = 1;
  for (uint32_t& w : s->globals.deprecatedSwitches) w = 1;
  compiler_options_band& o = s->options;
  for (int32_t& w : o.hookOptions) w = -1;
  for (int32_t& w : o.unusedWarning) w = -1;
  o.declaratorWarning = -1;
  for (auto& group : o.structDebug)
    for (int32_t& w : group) w = 3;
  o.flagByte = 1;
  s->globals.treeSerial = 1;
  s->work.parserStateCapacity = kParserStateSlots;
  s->work.parserStateDepth = 0;
}

__attribute__((constructor)) void createKeyAtLoad() { create_compiler_thread_key(); }
__attribute__((destructor)) void deleteKeyAtUnload() { delete_compiler_thread_key(); }

}  // namespace

bool create_compiler_thread_key() {
  if (g_compilerThreadKey != -1) return true;
  pthread_key_t key;
  if (pthread_key_create(&key, releaseAtThreadExit) != 0) return false;
  g_compilerThreadKey = static_cast<int32_t>(key);
  return true;
}

// The calling thread's record goes with the key: it runs the module's
// unload and compiles nothing meanwhile, and a module loaded again would
// not find it. Records of other threads still alive stay where they are.
void delete_compiler_thread_key() {
  if (g_compilerThreadKey == -1) return;
  const auto key = static_cast<pthread_key_t>(g_compilerThreadKey);
  if (auto* s = static_cast<compiler_thread_state*>(pthread_getspecific(key))) {
    pthread_setspecific(key, nullptr);
    releaseRecord(s);
  }
  pthread_key_delete(key);
  g_compilerThreadKey = -1;
}

compiler_thread_state* current_compiler_thread_state() {
  if (g_compilerThreadKey == -1) return nullptr;
  return static_cast<compiler_thread_state*>(
      pthread_getspecific(static_cast<pthread_key_t>(g_compilerThreadKey)));
}

bool ensure_compiler_thread_state() {
  if (current_compiler_thread_state()) return true;
  if (g_compilerThreadKey == -1) return false;
  auto* s = static_cast<compiler_thread_state*>(calloc(1, sizeof(compiler_thread_state)));
  if (!s) return false;
  setInitialValues(s);
  s->work.parserStates = calloc(1, kWorkBufferBytes);
  if (!s->work.parserStates) {
    free(s);
    return false;
  }
  if (pthread_setspecific(static_cast<pthread_key_t>(g_compilerThreadKey), s) != 0) {
    releaseRecord(s);
    return false;
  }
  set_current_compiler_proper_state(&s->fe);
  return true;
}
