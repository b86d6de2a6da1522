// A compile host for back-end tests: allocation, release and growth
// callbacks that count what is held, and that fail (together with the
// scratch heap's chunk requests) from a chosen call on; and a compile state
// wired to it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/heap.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/stage_code.h"

namespace qmtest {

// The process-wide allocation budget of the test host. calls counts every
// host allocation, growth and chunk request; once calls reaches failAt (1
// for the first call) every further one fails. failAt 0: nothing fails.
// chunkCalls counts the scratch heap's chunk requests alone; once it reaches
// chunkFailAt every further chunk request fails (0: none does). failCount
// nonzero: only that many calls from failAt on fail.
struct ScFaultPlan {
  uint64_t calls = 0;
  uint64_t failAt = 0;
  uint64_t chunkCalls = 0;
  uint64_t chunkFailAt = 0;
  uint64_t failCount = 0;
  bool failNow() {
    ++calls;
    if (failAt == 0 || calls < failAt) return false;
    return failCount == 0 || calls < failAt + failCount;
  }
  bool failChunkNow() {
    const bool all = failNow();
    return (++chunkCalls >= chunkFailAt && chunkFailAt != 0) || all;
  }
};
inline ScFaultPlan& scFaults() {
  static ScFaultPlan plan;
  return plan;
}
inline std::unordered_set<void*>& scLiveBlocks() {
  static std::unordered_set<void*> live;
  return live;
}
// The host's callbacks run on every compiling thread, and a test thread may
// free its results while another compiles: the live set takes a lock.
inline std::mutex& scLiveBlocksLock() {
  static std::mutex lock;
  return lock;
}
inline void scNoteLive(void* p) {
  std::lock_guard<std::mutex> hold(scLiveBlocksLock());
  scLiveBlocks().insert(p);
}
inline void scNoteFreed(void* p) {
  std::lock_guard<std::mutex> hold(scLiveBlocksLock());
  scLiveBlocks().erase(p);
}

inline uint32_t scTestAlloc(uint32_t size, uint32_t, void** result) {
  if (scFaults().failNow()) return 1;
  void* p = calloc(1, size ? size : 1);
  if (!p) return 1;
  scNoteLive(p);
  *result = p;
  return 0;
}
inline uint32_t scTestFree(void* p) {
  if (!p) return 0;
  scNoteFreed(p);
  free(p);
  return 0;
}
inline uint32_t scTestGrow(void** array, uint32_t* count, uint32_t add, uint32_t elementSize) {
  if (scFaults().failNow()) return 1;
  const uint64_t n = uint64_t(*count) + add;
  void* p = calloc(n ? n : 1, elementSize ? elementSize : 1);
  if (!p) return 1;
  if (*array) {
    memcpy(p, *array, size_t(*count) * elementSize);
    scTestFree(*array);
  }
  scNoteLive(p);
  *array = p;
  *count = uint32_t(n);
  return 0;
}
inline bool scTestChunkRequest(uint32_t) { return !scFaults().failChunkNow(); }

// A host and a zeroed compile state tied to it. The scratch heap's chunk
// requests go through the same fault plan while the fixture lives.
struct ScTestCompile {
  ScHost host{};
  std::unique_ptr<ScCompileState> state{new ScCompileState{}};

  explicit ScTestCompile(uint32_t versionWord = 0xFFFE0200) {
    host.alloc = scTestAlloc;
    host.free = scTestFree;
    host.grow = scTestGrow;
    host.deviceKind = kScDeviceKind;
    state->host = &host;
    state->versionWord = versionWord;
    scFaults() = ScFaultPlan{};
    __glQ7ChunkHeapSetRequestHook(scTestChunkRequest);
  }
  ~ScTestCompile() {
    scDestroyScratch(&host);
    __glQ7ChunkHeapSetRequestHook(nullptr);
    scFaults() = ScFaultPlan{};
  }
  ScTestCompile(const ScTestCompile&) = delete;
  ScTestCompile& operator=(const ScTestCompile&) = delete;

  // Host blocks still held (the scratch heap's chunks are not host blocks).
  static size_t liveHostBlocks() { return scLiveBlocks().size(); }
  // Fail every host allocation and chunk request from the n-th on (1-based,
  // counted from this call).
  static void failFrom(uint64_t n) { scFaults() = ScFaultPlan{0, n}; }
  // Fail only the n-th host allocation, growth or chunk request.
  static void failOnly(uint64_t n) { scFaults() = ScFaultPlan{0, n, 0, 0, 1}; }
  static uint64_t callsSoFar() { return scFaults().calls; }
  // Fail only the scratch heap's chunk requests from the n-th on (1-based,
  // counted from this call); host allocations go on.
  static void failChunksFrom(uint64_t n) { scFaults() = ScFaultPlan{0, 0, 0, n}; }
  static uint64_t chunkRequestsSoFar() { return scFaults().chunkCalls; }

  // Compiles a token program on this host and state into `shader`.
  int32_t compileTokens(const std::vector<uint32_t>& tokens, ScCompiledShader* shader) {
    ScCompileRequest request{};
    request.host = &host;
    request.program = tokens.data();
    request.programLength = uint32_t(tokens.size() * 4);
    request.compiledShader = shader;
    return scCompileShader(&request, state.get());
  }
  // Releases the compile state and the code and branch table a compile gave
  // `shader`.
  void releaseCompile(ScCompiledShader* shader) {
    scReleaseCompileState(&host, state.get());
    scTestFree(const_cast<uint8_t*>(shader->code));
    scTestFree(shader->branchTable);
    shader->code = nullptr;
    shader->branchTable = nullptr;
  }
};

}  // namespace qmtest
