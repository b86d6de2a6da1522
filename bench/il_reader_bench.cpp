// Reading token programs into IL: the fixed-function vertex programs of a
// few keys (no lights, three lights, a light loop with texture generation)
// and an SM4/5 program of arithmetic and sampling, each in nanoseconds per
// token and as a ratio to memcpy of the same tokens, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "shaderbackend/compile/readers.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/memory.h"
#include "time_reporter.h"

namespace {

// Zeroed memory, with a request of 0 raised to 1 byte so that a null result can only mean failure.
// Status 0 is success, 1 failure.
uint32_t hostAlloc(uint32_t size, uint32_t, void** out) {
  *out = calloc(1, size ? size : 1);
  return *out ? 0 : 1;
}
uint32_t hostFree(void* p) {
  free(p);
  return 0;
}
// Grows by `add` elements of `size` bytes each. On failure the old array and count stay as they
// were, and on success the added elements are left uninitialised, unlike memory from hostAlloc.
uint32_t hostGrow(void** array, uint32_t* count, uint32_t add, uint32_t size) {
  void* p = realloc(*array, size_t(*count + add) * size);
  if (!p) return 1;
  *array = p;
  *count += add;
  return 0;
}

// The first token is the version word, from which BM_Read chooses the reader.
struct Program {
  std::string name;
  std::vector<uint32_t> tokens;
};
// Registered benchmarks keep pointers to these elements, so nothing may be added once registration
// starts.
std::vector<Program> gPrograms;

// The key is filled in place in a zeroed context. The generator writes into `buffer`, which the
// context only borrows, so freeing the context leaves the tokens intact.
std::vector<uint32_t> vertexProgram(void (*setKey)(FfVertexKey&)) {
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  std::vector<uint32_t> buffer(kFfVertexWorkBufferBytes / 4 + 1, 0);
  hwc->ffVertex.workBuffer = buffer.data();
  setKey(hwc->ffVertex.key);
  FfVertexCacheEntry entry{};
  const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
  free(hwc);
  // The generator returns a byte count, four to a token; a return of 0 gives an empty program,
  // which main rejects.
  return {buffer.begin(), buffer.begin() + bytes / 4};
}

// ps_4_1: mov, mad, sample and dp4 repeated, then ret.
std::vector<uint32_t> sm4Program() {
  const uint32_t dst = 0x001000F2, src = 0x00100E46, imm4 = 0x00004002;
  const uint32_t res = 0x00107E46, smp = 0x00106000;
  std::vector<uint32_t> t = {0x41, 0};
  for (uint32_t i = 0; i < 16; ++i) {
    // The top byte of each opcode word is the instruction's length in words, itself included: 5,
    // 12, 9 and 7 here. Changing an operand list means changing that byte too.
    t.insert(t.end(), {0x05000036, dst, i, src, i + 1});                              // mov
    t.insert(t.end(), {0x0C000032, dst, i, src, i, imm4, 0x3F800000, 0, 0, 0, src, 2}); // mad
    t.insert(t.end(), {0x09000045, dst, 0, src, 1, res, 0, smp, 0});                  // sample
    t.insert(t.end(), {0x07000011, dst, 3, src, 1, src, 2});                          // dp4
  }
  t.push_back(0x0100003E);  // ret
  // The second word holds the total length, header included, so it is filled in last: 2 + 16 * 33
  // + 1 = 531.
  t[1] = uint32_t(t.size());
  return t;
}

void BM_Memcpy(benchmark::State& state, const Program* p) {
  std::vector<uint32_t> copy(p->tokens.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), p->tokens.data(), p->tokens.size() * 4);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  // Inverting the rate turns tokens per second into time per token.
  state.counters["ns_per_token"] = benchmark::Counter(
      double(state.iterations()) * double(p->tokens.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Read(benchmark::State& state, const Program* p) {
  ScHost host{};
  host.alloc = hostAlloc;
  host.free = hostFree;
  host.grow = hostGrow;
  host.deviceKind = kScDeviceKind;
  std::unique_ptr<ScCompileState> cs(new ScCompileState{});
  std::unique_ptr<ScProgram> body(new ScProgram{});
  cs->host = &host;
  const uint32_t v = p->tokens[0];
  // An SM4/5 version word has the program type in its high half and is rewritten in the SM3
  // layout: 0x41 becomes 0xFFFF0400, dropping the minor version. Other words pass unchanged.
  cs->versionWord = v >> 16 <= 5 ? (0xFFFFu - (v >> 16)) << 16 | 0x0400 : v;
  cs->tokenEnd = p->tokens.data() + p->tokens.size();
  cs->program = body.get();
  if (scCreateScratch(cs.get()) != kScOk ||
      scChunkedArrayInit(&cs->ilArray, sizeof(ScIlInstruction), 256, cs.get(), 1) != kScOk) {
    state.SkipWithError("no scratch heap");
    return;
  }
  const bool sm4 = v >> 16 <= 5;
  for (auto _ : state) {
    // Reuse the records, zeroed as a compile's fresh store is (the reader
    // relies on that): only the records the last read used.
    for (ScChunkedArray* c = &cs->ilArray; c && c->data; c = c->nextChunk) {
      // Clearing must come before the reset of `used`, which still holds the last read's count.
      // This clearing is inside the timed loop, so it is part of the reported cost.
      memset(c->data, 0, size_t(c->used) * c->elementSize);
      c->used = 0;
    }
    const uint32_t status = sm4 ? scReadSm4Program(&host, cs.get(), p->tokens.data())
                                : scReadSm3Program(&host, cs.get(), p->tokens.data());
    if (status != kScOk) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(cs->firstIl);
  }
  // Also reached after a failed read, since the loop is left by break.
  scDestroyScratch(&host);
  state.counters["ns_per_token"] = benchmark::Counter(
      double(state.iterations()) * double(p->tokens.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  gPrograms.push_back({"ffvs_no_lights", vertexProgram([](FfVertexKey& k) { k = {}; })});
  gPrograms.push_back({"ffvs_three_lights", vertexProgram([](FfVertexKey& k) {
                         k = {};
                         // Two and one make the three lights.
                         __glQ7ExcKeySetLightCount(k, 0, 2);
                         __glQ7ExcKeySetLightCount(k, 1, 1);
                       })});
  gPrograms.push_back({"ffvs_loop_texgen", vertexProgram([](FfVertexKey& k) {
                         k = {};
                         __glQ7ExcKeySetLightCount(k, 0, 6);
                         // Three-bit fields holding 2, 3, 4 and 2 from the lowest up: 2 + 24 + 256
                         // + 1024 = 1306.
                         __glQ7ExcKeySetTexGen(k, 0, 2 | 3 << 3 | 4 << 6 | 2 << 9);
                         __glQ7ExcKeySetTexMatrix(k, 0, 1);
                       })});
  gPrograms.push_back({"sm4_arith_sample", sm4Program()});
  for (const Program& p : gPrograms) {
    // BM_Read takes tokens[0] unchecked, so an empty program must stop here.
    if (p.tokens.empty()) {
      fprintf(stderr, "%s: no program\n", p.name.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("BM_Read_" + p.name).c_str(), BM_Read, &p);
    benchmark::RegisterBenchmark(("BM_Memcpy_" + p.name).c_str(), BM_Memcpy, &p);
  }
  benchmark::Initialize(&argc, argv);
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Program& p : gPrograms) {
    // These names must match the registered ones. One iteration handles a whole program, hence the
    // division by its token count below.
    const double read = reporter.ns["BM_Read_" + p.name], copy = reporter.ns["BM_Memcpy_" + p.name];
    if (read > 0 && copy > 0)
      printf("%-20s %5zu tokens: read %.2f ns/token, %.1fx memcpy\n", p.name.c_str(),
             p.tokens.size(), read / double(p.tokens.size()), read / copy);
  }
  benchmark::Shutdown();
  return 0;
}
