// Compiling token programs through scCompileShader: a few small programs of
// both token models (fixed-function vertex programs, SM4 vertex and pixel
// programs with and without flow control) and two generated large ones (a
// long straight-line SM4 vertex program and a loop nest that keeps more vec4
// temporaries live than there are registers), each in nanoseconds per token
// instruction and as a ratio to a plain pass over the same tokens (every
// instruction token visited once, its opcode and length read), measured in
// the same run. Each program is compiled with the machine-IR passes of the
// immediate folding, guard combining and folding, hazard NOPs, temporary
// compaction, move coalescing and component source packing on (option bits
// 50 and 11 set) and with them left out (the same option word), so their
// share of a compile shows, with the scheduler and its co-issue merging on
// (option bits 40 and 49) and off (both clear), also as their ratio, and
// with arithmetic simplification, compare chains, multiply-add forming and
// input-load merging on and off, with the value passes (input-load
// hoisting, move removal, value numbering, redundancy elimination, dead
// code, web renumbering) on and off, redundancy elimination also alone, and
// with the IL rewrites and the late machine passes on and off; the value
// passes' share also over the back end's test corpus when the test support
// library is built. How the time per instruction grows from the 200- to the
// 2,000-instruction straight line is measured with the scheduler off and on,
// with the minor page faults of each compile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/stage_code.h"
#include "time_reporter.h"
#ifdef QM_BENCH_CORPUS
#include "token_asm.h"
#endif

namespace {

uint32_t hostAlloc(uint32_t size, uint32_t, void** out) {
  *out = calloc(1, size ? size : 1);
  return *out ? 0 : 1;
}
uint32_t hostFree(void* p) {
  free(p);
  return 0;
}
uint32_t hostGrow(void** array, uint32_t* count, uint32_t add, uint32_t size) {
  void* p = realloc(*array, size_t(*count + add) * size);
  if (!p) return 1;
  memset(static_cast<char*>(p) + size_t(*count) * size, 0, size_t(add) * size);
  *array = p;
  *count += add;
  return 0;
}

// The host the driver hands the compile: the constant registers def, defi
// and defb may name.
ScHost makeHost() {
  ScHost host{};
  host.alloc = hostAlloc;
  host.free = hostFree;
  host.grow = hostGrow;
  host.deviceKind = kScDeviceKind;
  host.pixelFloatConstants = 224;
  host.vertexFloatConstants = host.geometryFloatConstants = 256;
  host.pixelIntConstants = host.vertexIntConstants = 16;
  host.pixelBoolConstants = host.vertexBoolConstants = 16;
  return host;
}

struct Program {
  std::string name;
  std::vector<uint32_t> tokens;
  uint32_t instructions = 0;
};
std::vector<Program> gPrograms;

// The figures of the growth benchmark, for the summary.
struct GrowthFigures {
  double shortNs = 0, longNs = 0;
  double shortFaults = 0, longFaults = 0;  // minor page faults per compile, the fewest seen
};
GrowthFigures gGrowth;
GrowthFigures gGrowthScheduled;  // the same with the scheduler and co-issue merging

bool isSm4(const std::vector<uint32_t>& t) { return t[0] >> 16 <= 5; }

// The plain pass: every instruction token once, its opcode and length read.
// Returns the instructions visited and a sum of their opcodes.
uint32_t plainPass(const uint32_t* t, size_t size, uint32_t* opcodeSum) {
  uint32_t count = 0, sum = 0;
  if (t[0] >> 16 <= 5) {
    for (size_t i = 2; i < size;) {
      const uint32_t w = t[i];
      const uint32_t opcode = w & 0x7FF;
      uint32_t length = opcode == 0x35 ? t[i + 1] : w >> 24 & 0x7F;  // customData: next token
      if (!length) length = 1;
      sum += opcode;
      ++count;
      i += length;
    }
  } else {
    for (size_t i = 1; i < size;) {
      const uint32_t w = t[i];
      const uint32_t opcode = w & 0xFFFF;
      if (opcode == 0xFFFF) break;  // end
      const uint32_t length = opcode == 0xFFFE ? (w >> 16 & 0x7FFF) + 1 : (w >> 24 & 0xF) + 1;
      sum += opcode;
      ++count;
      i += length;
    }
  }
  *opcodeSum = sum;
  return count;
}

// One compile of `tokens` on `host` into a fresh state, then the release of
// what it made (state, code, branch table, scratch heap).
int32_t compileOnce(ScHost* host, ScCompileState* state, const std::vector<uint32_t>& tokens) {
  *state = ScCompileState{};
  state->host = host;
  ScCompiledShader shader{};
  ScCompileRequest request{};
  request.host = host;
  request.program = tokens.data();
  request.programLength = uint32_t(tokens.size() * 4);
  request.compiledShader = &shader;
  const int32_t status = scCompileShader(&request, state);
  scReleaseCompileState(host, state);
  hostFree(const_cast<uint8_t*>(shader.code));
  hostFree(shader.branchTable);
  scDestroyScratch(host);
  return status;
}

void BM_Plain(benchmark::State& state, const Program* p) {
  for (auto _ : state) {
    uint32_t sum;
    const uint32_t count = plainPass(p->tokens.data(), p->tokens.size(), &sum);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_instruction"] = benchmark::Counter(
      double(state.iterations()) * p->instructions,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CompileOptions(benchmark::State& state, const Program* p, uint64_t options) {
  ScHost host = makeHost();
  host.optionWord = options;
  std::unique_ptr<ScCompileState> cs(new ScCompileState{});
  for (auto _ : state) {
    const int32_t status = compileOnce(&host, cs.get(), p->tokens);
    if (status < 0) {
      state.SkipWithError("compile failed");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
  state.counters["ns_per_instruction"] = benchmark::Counter(
      double(state.iterations()) * p->instructions,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr uint64_t kScheduled = 1ull << 40 | 1ull << 49;
// Move coalescing (bit 50) and component source packing (bit 11).
constexpr uint64_t kCoalescePack = 1ull << 50 | 1ull << 11;
void BM_Compile(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack);
}
void BM_CompileScheduled(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kScheduled | kCoalescePack);
}
// Scheduled with register-pressure scheduling (bit 44) as well.
void BM_CompilePressure(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kScheduled | kCoalescePack | 1ull << 44);
}
// Move removal with copy forwarding (bit 7) and the per-phase value
// numbering (bit 6) on top of the default passes.
constexpr uint64_t kCopyPasses = 1ull << 7 | 1ull << 6;
void BM_CompileCopyPasses(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kCopyPasses);
}

// The value passes: input-load hoisting (bit 51), move removal (bit 7),
// value numbering (bit 6), redundancy elimination (bits 3 and 6), dead code
// with sample sinking and uniform flow (bits 4, 35 and 39) and web
// renumbering (bit 2), on top of the default passes.
constexpr uint64_t kValuePasses = 1ull << 51 | 1ull << 7 | 1ull << 6 | 1ull << 3 | 1ull << 4 |
                                  1ull << 35 | 1ull << 39 | 1ull << 2;
void BM_CompileValuePasses(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kValuePasses);
}
// Redundancy elimination (bit 3) against the value passes without it.
void BM_CompileValuePassesNoRedundancy(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | (kValuePasses & ~(1ull << 3)));
}

// The IL rewrites before translation (bits 14, 28, 31, 8 and 9), the
// dot-product chains (9), constant-load fusion (5), skip branches (10), the
// induction variables with strength reduction (bits 3 with 23, and 22) and
// branch hoisting (42), against the same compile with bit 3 alone (which
// runs nothing by itself). Compile preparation clears bits 21, 24, 25, 26
// and 27, so tail calls, if-diamonds, first reads, the empty pass and the
// memory-clause rules cannot be switched on from the host.
constexpr uint64_t kInductionBase = 1ull << 3;
constexpr uint64_t kIlAndLatePasses = 1ull << 14 | 1ull << 28 | 1ull << 31 | 1ull << 8 |
                                      1ull << 9 | 1ull << 5 | 1ull << 10 | 1ull << 23 |
                                      1ull << 22 | 1ull << 42;
void BM_CompileIlAndLatePasses(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kInductionBase | kIlAndLatePasses);
}
void BM_CompileWithoutIlAndLatePasses(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kInductionBase);
}

// The corpus of the back end's tests, assembled from its texts: each
// iteration compiles every program once, with the value passes on and off.
std::vector<std::vector<uint32_t>> gCorpus;
#ifdef QM_BENCH_CORPUS
void loadCorpus() {
  const std::filesystem::path dir = std::filesystem::path(QM_SOURCE_DIR) / "tests/shaderbackend/corpus";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> tokens;
    std::string error;
    if (!qmtest::assembleTokens(text, &tokens, &error) || tokens.empty()) continue;
    ScHost host = makeHost();
    host.optionWord = kCoalescePack | kValuePasses;
    std::unique_ptr<ScCompileState> cs(new ScCompileState{});
    if (compileOnce(&host, cs.get(), tokens) >= 0) gCorpus.push_back(std::move(tokens));
  }
}
#else
void loadCorpus() {}
#endif
void BM_CorpusOptions(benchmark::State& state, uint64_t options) {
  ScHost host = makeHost();
  host.optionWord = options;
  std::unique_ptr<ScCompileState> cs(new ScCompileState{});
  for (auto _ : state)
    for (const std::vector<uint32_t>& tokens : gCorpus)
      benchmark::DoNotOptimize(compileOnce(&host, cs.get(), tokens));
}
void BM_CorpusValuePasses(benchmark::State& state) {
  BM_CorpusOptions(state, kCoalescePack | kValuePasses);
}
void BM_CorpusWithoutValuePasses(benchmark::State& state) {
  BM_CorpusOptions(state, kCoalescePack);
}

// The late constant propagation (bit 30) on top of the default passes.
constexpr uint64_t kPropagation = 1ull << 30;
void BM_CompilePropagated(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kPropagation);
}
// With the join duplication (bit 32) after each of its solves.
void BM_CompileJoinsDuplicated(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kPropagation | 1ull << 32);
}

// Arithmetic simplification (bit 19), compare chains (bit 46), multiply-add
// forming (bits 33, 48 and 34) and input-load merging (bit 52) on top of the
// default passes, which merge components (bit 11).
constexpr uint64_t kFormingPasses = 1ull << 19 | 1ull << 46 | 1ull << 33 | 1ull << 48 |
                                    1ull << 34 | 1ull << 52;
void BM_CompileFormingPasses(benchmark::State& state, const Program* p) {
  BM_CompileOptions(state, p, kCoalescePack | kFormingPasses);
}

// The compile steps with the machine-IR passes left out.
uint32_t noFold(ScCompileState*) { return 0; }
uint32_t noCombine(ScCompileState*, uint32_t) { return 0; }
void noReset(ScCompileState*) {}
void noHazards(ScCompileState*, uint32_t) {}
void noCompaction(ScCompileState*) {}
uint32_t noCoalesce(ScCompileState*) { return 0; }
uint32_t noPacking(ScCompileState*, uint32_t) { return 0; }
ScCompileSteps stepsWithoutPasses() {
  ScCompileSteps s = kScDefaultCompileSteps;
  s.foldImmediateOperands = noFold;
  s.combinePredicates = noCombine;
  s.resetInstructionCounters = noReset;
  s.insertHazardNops = noHazards;
  s.compactTempRegisters = noCompaction;
  s.coalesceMoves = noCoalesce;
  s.forwardOperandDefinitions = noPacking;
  return s;
}

void BM_CompileWithoutPasses(benchmark::State& state, const Program* p) {
  const ScCompileSteps steps = stepsWithoutPasses();
  scSetCompileStepsForTest(&steps);
  BM_Compile(state, p);
  scSetCompileStepsForTest(nullptr);
}

// How the compile time per instruction grows with the program's length:
// each iteration compiles the short straight line ten times and the long one
// once, alternately, so that both meet the same machine; the counters are
// the fastest time per instruction of each over the iterations (a busy
// machine slows some iterations, never the fastest) and their ratio.
void BM_CompileGrowthOptions(benchmark::State& state, const Program* shortLine, const Program* longLine,
                             uint64_t options, GrowthFigures* figures) {
  ScHost host = makeHost();
  host.optionWord = options;
  std::unique_ptr<ScCompileState> cs(new ScCompileState{});
  double bestShort = 0, bestLong = 0, faultsShort = -1, faultsLong = -1;
  using Clock = std::chrono::steady_clock;
  auto minorFaults = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_minflt);
  };
  for (auto _ : state) {
    const double f0 = minorFaults();
    const Clock::time_point t0 = Clock::now();
    int32_t status = 0;
    for (int k = 0; k < 10 && status >= 0; ++k) status = compileOnce(&host, cs.get(), shortLine->tokens);
    const Clock::time_point t1 = Clock::now();
    const double f1 = minorFaults();
    if (status >= 0) status = compileOnce(&host, cs.get(), longLine->tokens);
    const Clock::time_point t2 = Clock::now();
    const double f2 = minorFaults();
    if (status < 0) {
      state.SkipWithError("compile failed");
      break;
    }
    const double s = std::chrono::duration<double, std::nano>(t1 - t0).count() / 10 /
                     shortLine->instructions;
    const double l = std::chrono::duration<double, std::nano>(t2 - t1).count() / longLine->instructions;
    if (bestShort == 0 || s < bestShort) bestShort = s;
    if (bestLong == 0 || l < bestLong) bestLong = l;
    if (faultsShort < 0 || (f1 - f0) / 10 < faultsShort) faultsShort = (f1 - f0) / 10;
    if (faultsLong < 0 || f2 - f1 < faultsLong) faultsLong = f2 - f1;
  }
  state.counters["ns_per_instruction_short"] = bestShort;
  state.counters["ns_per_instruction_long"] = bestLong;
  state.counters["growth"] = bestShort > 0 ? bestLong / bestShort : 0;
  state.counters["faults_short"] = faultsShort;
  state.counters["faults_long"] = faultsLong;
  *figures = GrowthFigures{bestShort, bestLong, faultsShort, faultsLong};
}
void BM_CompileGrowth(benchmark::State& state, const Program* shortLine, const Program* longLine) {
  BM_CompileGrowthOptions(state, shortLine, longLine, kCoalescePack, &gGrowth);
}
void BM_CompileGrowthScheduled(benchmark::State& state, const Program* shortLine, const Program* longLine) {
  BM_CompileGrowthOptions(state, shortLine, longLine, kScheduled | kCoalescePack, &gGrowthScheduled);
}

// ---- programs -----------------------------------------------------------------------------

std::vector<uint32_t> ffVertexProgram(void (*setKey)(HwContext&)) {
  HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
  std::vector<uint32_t> buffer(kFfVertexWorkBufferBytes / 4 + 1, 0);
  hwc->ffVertex.workBuffer = buffer.data();
  setKey(*hwc);
  FfVertexCacheEntry entry{};
  const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
  free(hwc);
  return {buffer.begin(), buffer.begin() + bytes / 4};
}

// SM4 tokens: opcode tokens from the IL opcode (the field is IL - 0x80) and
// four-component register operands with one immediate index.
constexpr uint32_t kTypeTemp = 0, kTypeInput = 1, kTypeOutput = 2, kTypeImm32 = 4, kTypeLabel = 10;
constexpr uint32_t kPosition = 1, kLinear = 2, kNonZero = 1u << 7;
uint32_t op(uint32_t il, uint32_t length, uint32_t controls = 0) {
  return ((il - 0x80) & 0x7FF) | (controls & 0x1FFF) << 11 | (length & 0x7F) << 24;
}
uint32_t reg4(uint32_t type) { return 2 | type << 12 | 1u << 20; }
uint32_t mask(uint32_t type, uint32_t m) { return reg4(type) | (m & 15) << 4; }
uint32_t swz(uint32_t type) { return reg4(type) | 1u << 2 | 0xE4u << 4; }
uint32_t sel(uint32_t type, uint32_t c) { return reg4(type) | 2u << 2 | (c & 3) << 4; }
uint32_t imm1() { return 1 | kTypeImm32 << 12; }
uint32_t imm4() { return 2 | kTypeImm32 << 12; }
uint32_t label() { return kTypeLabel << 12 | 1u << 20; }
uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

struct Sm4 {
  std::vector<uint32_t> t;
  Sm4(uint32_t type, uint32_t major) : t{type << 16 | major << 4, 0} {}
  Sm4& add(std::initializer_list<uint32_t> ws) {
    t.insert(t.end(), ws.begin(), ws.end());
    return *this;
  }
  std::vector<uint32_t> finish() {
    t[1] = uint32_t(t.size());
    return t;
  }
};

// vs_4_0 with two inputs, the position and `outputs - 1` more outputs, and
// `temps` temporaries.
Sm4 vertexHead(uint32_t temps, uint32_t outputs) {
  Sm4 vs(1, 4);
  vs.add({op(kScIl4DclInput, 3), mask(kTypeInput, 0xF), 0, op(kScIl4DclInput, 3),
          mask(kTypeInput, 0xF), 1, op(kScIl4DclOutputSiv, 4), mask(kTypeOutput, 0xF), 0,
          kPosition});
  for (uint32_t o = 1; o < outputs; ++o) vs.add({op(kScIl4DclOutput, 3), mask(kTypeOutput, 0xF), o});
  if (temps) vs.add({op(kScIl4DclTemps, 2), temps});
  return vs;
}

std::vector<uint32_t> sm4StraightLine() {
  Sm4 vs = vertexHead(3, 2);
  const uint32_t v = swz(kTypeInput), r = swz(kTypeTemp), o = mask(kTypeOutput, 0xF);
  vs.add({op(kScIl4Mov, 5), mask(kTypeTemp, 0x1), 2, v, 0,
          op(kScIl4Mul, 7), mask(kTypeTemp, 0xF), 0, v, 0, v, 1,
          op(kScIl4Mad, 9), mask(kTypeTemp, 0x3), 1, r, 0, v, 1, v, 0,
          op(kScIl4Add, 7), o, 0, r, 0, r, 1,
          op(kScIl4Mul, 7), mask(kTypeOutput, 0xE), 1, r, 1, r, 1,
          op(kScIl4Dp4, 7), mask(kTypeOutput, 0x1), 1, r, 2, v, 0});
  return vs.finish();
}

std::vector<uint32_t> sm4IfElseLoop() {
  Sm4 vs = vertexHead(2, 1);
  const uint32_t v = swz(kTypeInput), r = swz(kTypeTemp), t = mask(kTypeTemp, 0xF);
  vs.add({op(kScIl4Mov, 5), t, 1, v, 1,
          op(kScIl4If, 3, kNonZero), sel(kTypeInput, 0), 1,
          op(kScIl4Mov, 5), t, 0, v, 1,
          op(kScIl4Else, 1),
          op(kScIl4Mul, 7), t, 0, v, 0, r, 1,
          op(kScIl4Endif, 1),
          op(kScIl4Loop, 1),
          op(kScIl4Add, 7), t, 0, r, 0, r, 1,
          op(kScIl4Breakc, 3, kNonZero), sel(kTypeTemp, 1), 1,
          op(kScIl4Endloop, 1),
          op(kScIl4Mov, 5), mask(kTypeOutput, 0xF), 0, r, 0});
  return vs.finish();
}

// A counted loop calling a subroutine on every pass, then the return.
std::vector<uint32_t> sm4LoopCall(uint32_t type, uint32_t major) {
  Sm4 p(type, major);
  if (type == 0)
    p.add({op(kScIl4DclInputPs, 3, kLinear), mask(kTypeInput, 0xF), 0, op(kScIl4DclOutput, 3),
           mask(kTypeOutput, 0xF), 0});
  else
    p.add({op(kScIl4DclInput, 3), mask(kTypeInput, 0xF), 0, op(kScIl4DclOutputSiv, 4),
           mask(kTypeOutput, 0xF), 0, kPosition});
  const uint32_t tx = mask(kTypeTemp, 1), sx = sel(kTypeTemp, 0);
  p.add({op(kScIl4Mov, 5), mask(kTypeOutput, 0xF), 0, swz(kTypeInput), 0,
         op(kScIl4Mov, 5), tx, 0, imm1(), 0,
         op(kScIl4Loop, 1),
         op(kScIl4Ige, 7), tx, 1, sx, 0, imm1(), 3,
         op(kScIl4Breakc, 3, kNonZero), sx, 1,
         op(kScIl4Call, 3), label(), 0,
         op(kScIl4Iadd, 7), tx, 0, sx, 0, imm1(), 1,
         op(kScIl4Endloop, 1),
         op(kScIl4Ret, 1),
         op(kScIl4Label, 3), label(), 0,
         op(kScIl4Mov, 5), mask(kTypeTemp, 0xF), 2, swz(kTypeInput), 0,
         op(kScIl4Ret, 1)});
  return p.finish();
}

std::vector<uint32_t> sm4PixelMul() {
  Sm4 ps(0, 4);
  ps.add({op(kScIl4DclInputPs, 3, kLinear), mask(kTypeInput, 0xF), 1,
          op(kScIl4DclOutput, 3), mask(kTypeOutput, 0xF), 0,
          op(kScIl4Mul, 7), mask(kTypeOutput, 0xF), 0, swz(kTypeInput), 1, swz(kTypeInput), 1});
  return ps.finish();
}

// `count` arithmetic instructions in a straight line over eight rotating
// temporaries, each reading the last two results and an input, then the
// position written from the last result.
std::vector<uint32_t> longStraightLine(uint32_t count) {
  constexpr uint32_t kTemps = 8;
  Sm4 vs = vertexHead(kTemps, 1);
  const uint32_t v = swz(kTypeInput), r = swz(kTypeTemp), t = mask(kTypeTemp, 0xF);
  vs.add({op(kScIl4Mul, 7), t, 0, v, 0, v, 1, op(kScIl4Add, 7), t, 1, v, 0, v, 1});
  for (uint32_t i = 2; i < count; ++i) {
    const uint32_t d = i % kTemps, a = (i - 1) % kTemps, b = (i - 2) % kTemps;
    switch (i % 3) {
      case 0: vs.add({op(kScIl4Mad, 9), t, d, r, a, r, b, v, i & 1}); break;
      case 1: vs.add({op(kScIl4Mul, 7), t, d, r, a, v, i & 1}); break;
      default: vs.add({op(kScIl4Add, 7), t, d, r, a, r, b}); break;
    }
  }
  vs.add({op(kScIl4Mov, 5), mask(kTypeOutput, 0xF), 0, r, (count - 1) % kTemps});
  return vs.finish();
}

// `live` vec4 temporaries written before a nest of two counted loops, each
// updated in the inner body (so all are live across both loops), then summed
// into the position.
std::vector<uint32_t> loopNest(uint32_t live) {
  const uint32_t i = live, j = live + 1;  // the loop counters, in .x
  Sm4 vs = vertexHead(live + 2, 1);
  const uint32_t v = swz(kTypeInput), r = swz(kTypeTemp), t = mask(kTypeTemp, 0xF);
  const uint32_t tx = mask(kTypeTemp, 1), ty = mask(kTypeTemp, 2);
  const uint32_t sx = sel(kTypeTemp, 0), sy = sel(kTypeTemp, 1);
  for (uint32_t k = 0; k < live; ++k)
    vs.add({op(kScIl4Add, 10), t, k, v, 0, imm4(), floatBits(1.0f + k), floatBits(2.0f + k),
            floatBits(3.0f + k), floatBits(4.0f + k)});
  vs.add({op(kScIl4Mov, 5), tx, i, imm1(), 0,
          op(kScIl4Loop, 1),
          op(kScIl4Ige, 7), ty, i, sx, i, imm1(), 4,
          op(kScIl4Breakc, 3, kNonZero), sy, i,
          op(kScIl4Mov, 5), tx, j, imm1(), 0,
          op(kScIl4Loop, 1),
          op(kScIl4Ige, 7), ty, j, sx, j, imm1(), 4,
          op(kScIl4Breakc, 3, kNonZero), sy, j});
  for (uint32_t k = 0; k < live; ++k)
    vs.add({op(kScIl4Mad, 9), t, k, r, k, v, 1, r, (k + 1) % live});
  vs.add({op(kScIl4Iadd, 7), tx, j, sx, j, imm1(), 1,
          op(kScIl4Endloop, 1),
          op(kScIl4Iadd, 7), tx, i, sx, i, imm1(), 1,
          op(kScIl4Endloop, 1)});
  for (uint32_t k = 1; k < live; ++k) vs.add({op(kScIl4Add, 7), t, 0, r, 0, r, k});
  vs.add({op(kScIl4Mov, 5), mask(kTypeOutput, 0xF), 0, r, 0});
  return vs.finish();
}

// Many blocks in several phases: the main program calls `subroutines`
// subroutines, each a chain of `diamonds` if/else diamonds on varying
// conditions with arms too long to become selects, reading a constant. The
// SSA renaming depth (dominator tree and calls, at most 64) bounds such
// chains well before the 2,500-block limit: this is the propagation's worst
// case it still completes.
std::vector<uint32_t> blocksAndPhases(uint32_t subroutines, uint32_t diamonds) {
  Sm4 vs = vertexHead(3, 2);
  const uint32_t v = swz(kTypeInput), r = swz(kTypeTemp), t = mask(kTypeTemp, 0xF);
  const uint32_t c = sel(kTypeTemp, 0);
  auto diamond = [&](uint32_t k) {
    vs.add({op(kScIl4If, 3, kNonZero), sel(kTypeInput, 0), k % 2,
            op(kScIl4Mul, 7), t, 0, r, 0, v, 1,
            op(kScIl4Add, 7), t, 0, r, 0, c, 1,
            op(kScIl4Mad, 9), t, 2, r, 0, c, 1, r, 2,
            op(kScIl4Else, 1),
            op(kScIl4Add, 7), t, 0, r, 0, v, 0,
            op(kScIl4Mul, 7), t, 2, r, 2, c, 1,
            op(kScIl4Mul, 7), t, 0, r, 0, r, 0,
            op(kScIl4Endif, 1)});
  };
  vs.add({op(kScIl4Mov, 5), t, 0, v, 0, op(kScIl4Mov, 5), mask(kTypeTemp, 1), 1, imm1(),
          floatBits(2.0f), op(kScIl4Mov, 5), t, 2, v, 1});
  for (uint32_t s = 0; s < subroutines; ++s) vs.add({op(kScIl4Call, 3), label(), s});
  for (uint32_t k = 0; k < 2; ++k) diamond(k);
  vs.add({op(kScIl4Mov, 5), mask(kTypeOutput, 0xF), 0, r, 0, op(kScIl4Mov, 5),
          mask(kTypeOutput, 0xF), 1, r, 2, op(kScIl4Ret, 1)});
  for (uint32_t s = 0; s < subroutines; ++s) {
    vs.add({op(kScIl4Label, 3), label(), s});
    for (uint32_t k = 0; k < diamonds; ++k) diamond(k);
    vs.add({op(kScIl4Ret, 1)});
  }
  return vs.finish();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Program> candidates = {
      {"ffvs_no_lights", ffVertexProgram([](HwContext&) {})},
      {"ffvs_two_lights", ffVertexProgram([](HwContext& h) {
         h.ffVertex.key.lighting = 1;
         h.ffVertex.key.litFaces = 1;
         h.ffVertex.specularMask = 0xFF;
         __glQ7ExcKeySetLightCount(h.ffVertex.key, kFfLightSpecular, 2);
       })},
      {"vs4_straight", sm4StraightLine()},
      {"vs4_if_loop", sm4IfElseLoop()},
      {"vs4_loop_call", sm4LoopCall(1, 4)},
      {"ps5_loop_call", sm4LoopCall(0, 5)},
      {"ps4_mul", sm4PixelMul()},
      {"vs4_line_200", longStraightLine(200)},
      {"vs4_line_2000", longStraightLine(2000)},
      {"vs4_loops_80_live", loopNest(80)},
      {"vs4_blocks_phases", blocksAndPhases(6, 6)},
  };
  // Only programs that compile are timed; the others are named with their status.
  {
    ScHost host = makeHost();
    std::unique_ptr<ScCompileState> cs(new ScCompileState{});
    for (Program& p : candidates) {
      if (p.tokens.empty()) {
        printf("%-18s no program generated: left out\n", p.name.c_str());
        continue;
      }
      uint32_t sum;
      p.instructions = plainPass(p.tokens.data(), p.tokens.size(), &sum);
      host.optionWord = kCoalescePack;
      int32_t status = compileOnce(&host, cs.get(), p.tokens);
      if (status >= 0) {
        ScHost scheduled = makeHost();
        scheduled.optionWord = kScheduled | kCoalescePack;
        status = compileOnce(&scheduled, cs.get(), p.tokens);
      }
      if (status >= 0) {
        ScHost copies = makeHost();
        copies.optionWord = kCoalescePack | kCopyPasses;
        status = compileOnce(&copies, cs.get(), p.tokens);
      }
      if (status >= 0) {
        ScHost values = makeHost();
        values.optionWord = kCoalescePack | kValuePasses;
        status = compileOnce(&values, cs.get(), p.tokens);
      }
      if (status >= 0) {
        ScHost late = makeHost();
        late.optionWord = kCoalescePack | kInductionBase | kIlAndLatePasses;
        status = compileOnce(&late, cs.get(), p.tokens);
      }
      if (status >= 0) {
        ScHost forming = makeHost();
        forming.optionWord = kCoalescePack | kFormingPasses;
        status = compileOnce(&forming, cs.get(), p.tokens);
      }
      if (status < 0) {
        printf("%-18s compile status 0x%08x: left out\n", p.name.c_str(), uint32_t(status));
        continue;
      }
      gPrograms.push_back(p);
    }
  }
  for (const Program& p : gPrograms) {
    benchmark::RegisterBenchmark(("BM_Compile_" + p.name).c_str(), BM_Compile, &p);
    benchmark::RegisterBenchmark(("BM_CompileWithoutPasses_" + p.name).c_str(),
                                 BM_CompileWithoutPasses, &p);
    benchmark::RegisterBenchmark(("BM_CompileScheduled_" + p.name).c_str(), BM_CompileScheduled, &p);
    benchmark::RegisterBenchmark(("BM_CompilePressure_" + p.name).c_str(), BM_CompilePressure, &p);
    benchmark::RegisterBenchmark(("BM_CompileCopyPasses_" + p.name).c_str(), BM_CompileCopyPasses,
                                 &p);
    benchmark::RegisterBenchmark(("BM_CompileFormingPasses_" + p.name).c_str(),
                                 BM_CompileFormingPasses, &p);
    benchmark::RegisterBenchmark(("BM_CompileValuePasses_" + p.name).c_str(),
                                 BM_CompileValuePasses, &p);
    benchmark::RegisterBenchmark(("BM_CompileValuePassesNoRedundancy_" + p.name).c_str(),
                                 BM_CompileValuePassesNoRedundancy, &p);
    benchmark::RegisterBenchmark(("BM_CompileIlAndLatePasses_" + p.name).c_str(),
                                 BM_CompileIlAndLatePasses, &p);
    benchmark::RegisterBenchmark(("BM_CompileWithoutIlAndLatePasses_" + p.name).c_str(),
                                 BM_CompileWithoutIlAndLatePasses, &p);
    benchmark::RegisterBenchmark(("BM_Plain_" + p.name).c_str(), BM_Plain, &p);
    benchmark::RegisterBenchmark(("BM_CompilePropagated_" + p.name).c_str(), BM_CompilePropagated,
                                 &p);
    benchmark::RegisterBenchmark(("BM_CompileJoinsDuplicated_" + p.name).c_str(),
                                 BM_CompileJoinsDuplicated, &p);
  }
  loadCorpus();
  if (!gCorpus.empty()) {
    benchmark::RegisterBenchmark("BM_CorpusValuePasses", BM_CorpusValuePasses);
    benchmark::RegisterBenchmark("BM_CorpusWithoutValuePasses", BM_CorpusWithoutValuePasses);
  }
  const Program* shortLine = nullptr;
  const Program* longLine = nullptr;
  for (const Program& p : gPrograms) {
    if (p.name == "vs4_line_200") shortLine = &p;
    if (p.name == "vs4_line_2000") longLine = &p;
  }
  if (shortLine && longLine)
    benchmark::RegisterBenchmark("BM_CompileGrowth_200_2000", BM_CompileGrowth, shortLine, longLine)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  if (shortLine && longLine)
    benchmark::RegisterBenchmark("BM_CompileGrowthScheduled_200_2000", BM_CompileGrowthScheduled, shortLine,
                                 longLine)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  qmbench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Program& p : gPrograms) {
    const double compile = reporter.ns["BM_Compile_" + p.name];
    const double plain = reporter.ns["BM_Plain_" + p.name];
    const double without = reporter.ns["BM_CompileWithoutPasses_" + p.name];
    if (compile > 0 && plain > 0)
      printf("%-18s %s %5zu tokens %5u instructions: compile %.1f ns/instruction, %.0fx the plain pass\n",
             p.name.c_str(), isSm4(p.tokens) ? "sm4" : "sm3", p.tokens.size(), p.instructions,
             compile / p.instructions, compile / plain);
    if (without > 0 && plain > 0)
      printf("%-18s     without the machine-IR passes: %.0fx the plain pass\n", p.name.c_str(),
             without / plain);
    const double scheduled = reporter.ns["BM_CompileScheduled_" + p.name];
    if (scheduled > 0 && plain > 0 && compile > 0)
      printf("%-18s     scheduled (bits 40 and 49): %.0fx the plain pass, unscheduled %.0fx\n",
             p.name.c_str(), scheduled / plain, compile / plain);
    if (scheduled > 0 && compile > 0)
      printf("%-18s     with co-issue merging (bits 40 and 49 set against cleared): %.2fx\n",
             p.name.c_str(), scheduled / compile);
    const double pressure = reporter.ns["BM_CompilePressure_" + p.name];
    if (pressure > 0 && scheduled > 0)
      printf("%-18s     register-pressure scheduling (bit 44 set against cleared): %.2fx\n", p.name.c_str(),
             pressure / scheduled);
    const double copies = reporter.ns["BM_CompileCopyPasses_" + p.name];
    if (copies > 0 && compile > 0)
      printf("%-18s     with copy forwarding and value numbering (bits 6 and 7): %.2fx the "
             "compile without them\n",
             p.name.c_str(), copies / compile);
    const double forming = reporter.ns["BM_CompileFormingPasses_" + p.name];
    if (forming > 0 && compile > 0)
      printf("%-18s     with arithmetic simplification, compare chains, multiply-add forming and "
             "input-load merging (bits 19, 46, 33, 48, 34, 52): %.2fx the compile without them\n",
             p.name.c_str(), forming / compile);
    const double values = reporter.ns["BM_CompileValuePasses_" + p.name];
    const double noRedundancy = reporter.ns["BM_CompileValuePassesNoRedundancy_" + p.name];
    if (values > 0 && compile > 0)
      printf("%-18s     with input-load hoisting, move removal, value numbering, redundancy "
             "elimination, dead code and web renumbering (bits 51, 7, 6, 3, 4, 35, 39, 2): "
             "%.2fx the compile without them\n",
             p.name.c_str(), values / compile);
    if (values > 0 && noRedundancy > 0)
      printf("%-18s     redundancy elimination (bit 3 set against cleared with the others): "
             "%.2fx\n",
             p.name.c_str(), values / noRedundancy);
    const double late = reporter.ns["BM_CompileIlAndLatePasses_" + p.name];
    const double noLate = reporter.ns["BM_CompileWithoutIlAndLatePasses_" + p.name];
    if (late > 0 && noLate > 0)
      printf("%-18s     with the IL rewrites, dot-product chains, constant-load fusion, skip "
             "branches, induction variables and branch hoisting (bits 14, 28, 31, 8, 9, 5, 10, "
             "23, 22, 42): %.2fx the compile without them\n",
             p.name.c_str(), late / noLate);
  }
  for (const Program& p : gPrograms) {
    const double compile = reporter.ns["BM_Compile_" + p.name];
    const double plain = reporter.ns["BM_Plain_" + p.name];
    const double propagated = reporter.ns["BM_CompilePropagated_" + p.name];
    if (propagated > 0 && plain > 0 && compile > 0)
      printf("%-18s     with the late constant propagation (bit 30): %.0fx the plain pass, "
             "%.2fx the compile without it\n",
             p.name.c_str(), propagated / plain, propagated / compile);
    const double joins = reporter.ns["BM_CompileJoinsDuplicated_" + p.name];
    if (joins > 0 && propagated > 0)
      printf("%-18s     with the join duplication (bit 32) as well: %.2fx the propagation alone\n",
             p.name.c_str(), joins / propagated);
  }
  const double corpusOn = reporter.ns["BM_CorpusValuePasses"];
  const double corpusOff = reporter.ns["BM_CorpusWithoutValuePasses"];
  if (corpusOn > 0 && corpusOff > 0)
    printf("the test corpus (%zu programs) with the value passes (bits 51, 7, 6, 3, 4, 35, 39, 2): "
           "%.2fx the compile without them\n",
           gCorpus.size(), corpusOn / corpusOff);
  // How the time per instruction grows with the program's length.
  const double short200 = reporter.ns["BM_Compile_vs4_line_200"];
  const double long2000 = reporter.ns["BM_Compile_vs4_line_2000"];
  if (short200 > 0 && long2000 > 0 && shortLine && longLine)
    printf("straight line of 2,000 against 200 instructions: %.2fx the time per instruction\n",
           long2000 / longLine->instructions / (short200 / shortLine->instructions));
  if (gGrowth.shortNs > 0 && gGrowth.longNs > 0)
    printf("straight line, fastest of alternating compiles: 200 instructions %.0f ns/instruction, "
           "2,000 instructions %.0f ns/instruction, %.2fx; minor page faults per compile %.0f and %.0f\n",
           gGrowth.shortNs, gGrowth.longNs, gGrowth.longNs / gGrowth.shortNs, gGrowth.shortFaults,
           gGrowth.longFaults);
  const double scheduled200 = reporter.ns["BM_CompileScheduled_vs4_line_200"];
  const double scheduled2000 = reporter.ns["BM_CompileScheduled_vs4_line_2000"];
  if (scheduled200 > 0 && scheduled2000 > 0 && shortLine && longLine)
    printf("straight line scheduled (bits 40 and 49), 2,000 against 200 instructions: %.2fx the time "
           "per instruction\n",
           scheduled2000 / longLine->instructions / (scheduled200 / shortLine->instructions));
  if (gGrowthScheduled.shortNs > 0 && gGrowthScheduled.longNs > 0)
    printf("straight line scheduled, fastest of alternating compiles: 200 instructions %.0f "
           "ns/instruction, 2,000 instructions %.0f ns/instruction, %.2fx; minor page faults per compile "
           "%.0f and %.0f\n",
           gGrowthScheduled.shortNs, gGrowthScheduled.longNs, gGrowthScheduled.longNs / gGrowthScheduled.shortNs,
           gGrowthScheduled.shortFaults, gGrowthScheduled.longFaults);
  benchmark::Shutdown();
  return 0;
}
