// The corpus under failure: compiles whose host allocations or scratch-heap
// growth fail from each successive call on, and seeded mutants of every
// corpus program (token words and bits flipped, instruction lengths and
// declaration counts changed, programs cut short). Every compile must fail
// with a negative status or give code that passes the checks; nothing may
// crash, hang or leak, and the compile lock must be free afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "code_checks.h"
#include "corpus_files.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "token_asm.h"

namespace {

bool assembleText(const std::string& text, std::vector<uint32_t>* tokens) {
  std::string error;
  const bool ok = qmtest::assembleTokens(text, tokens, &error);
  if (!ok) ADD_FAILURE() << error;
  return ok;
}

bool assembleCorpus(const std::string& name, std::vector<uint32_t>* tokens) {
  std::string text;
  if (!qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text)) {
    ADD_FAILURE() << "no corpus program " << name;
    return false;
  }
  return assembleText(text, tokens);
}

// More live four-component values than registers: the allocation spills.
std::string pressureProgram(uint32_t live) {
  std::string p = "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n";
  p += "dcl_temps " + std::to_string(live + 1) + "\n";
  for (uint32_t i = 0; i < live; ++i)
    p += "add r" + std::to_string(i) + ".xyzw, v0.xyzw, l(" + std::to_string(i + 1) + ".0, 2.0, 3.0, 0.5)\n";
  const std::string acc = "r" + std::to_string(live);
  p += "mul " + acc + ".xyzw, r0.xyzw, r1.xyzw\n";
  for (uint32_t i = 2; i < live; ++i) p += "mul " + acc + ".xyzw, " + acc + ".xyzw, r" + std::to_string(i) + ".xyzw\n";
  p += "mov o0.xyzw, " + acc + ".xyzw\nret\n";
  return p;
}

// ---- a compile with its checks, under the test host's fault plan -------------------

struct Outcome {
  int32_t status = -1;
  bool checked = false;
  std::vector<std::string> faults;
  std::vector<uint64_t> words;
};

Outcome* gOutcome = nullptr;

uint32_t writeAndCheck(ScCompileState* s) {
  const uint32_t status = scWriteProgramCode(s);
  if (!gOutcome || int32_t(status) < 0) return status;
  gOutcome->checked = true;
  for (std::string& f : qmtest::CheckDecode(s)) gOutcome->faults.push_back("decode: " + f);
  for (std::string& f : qmtest::CheckAllocation(s)) gOutcome->faults.push_back("allocation: " + f);
  const ScCompiledShader* v = s->compiledShader;
  if (v && v->code)
    for (uint32_t i = 0; i < v->codeLength / 8; ++i) {
      uint64_t w;
      memcpy(&w, v->code + 8 * size_t(i), 8);
      gOutcome->words.push_back(w);
    }
  return status;
}

// Installs the checking step for the life of the object; the final fix-ups
// note the moves they drop for the allocation check.
struct CheckedSteps {
  CheckedSteps() {
    steps.finalFixups = qmtest::FinalFixupsNotingDroppedMoves;
    steps.writeProgramCode = writeAndCheck;
    scSetCompileStepsForTest(&steps);
  }
  ~CheckedSteps() { scSetCompileStepsForTest(nullptr); }
  ScCompileSteps steps = kScDefaultCompileSteps;
};

enum class Fail { Nothing, HostFrom, ChunksFrom };

struct FaultRun {
  Outcome outcome;
  uint64_t calls = 0, chunkCalls = 0;
  size_t blocksBefore = 0, blocksAfter = 0;
};

// Compiles an exact-size copy of `tokens` (reads past the end show under
// AddressSanitizer) with the fault plan set just before the compile.
FaultRun compileUnder(const std::vector<uint32_t>& tokens, Fail fail, uint64_t at,
                      uint64_t optionWord = qmtest::kScheduledOptions) {
  FaultRun run;
  run.blocksBefore = qmtest::ScTestCompile::liveHostBlocks();
  std::unique_ptr<uint32_t[]> copy(new uint32_t[tokens.empty() ? 1 : tokens.size()]);
  std::copy(tokens.begin(), tokens.end(), copy.get());
  {
    qmtest::ScTestCompile c(tokens.empty() ? 0 : tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.host.optionWord = optionWord;  // as CompileChecked: scheduled by default
    if (fail == Fail::HostFrom) qmtest::ScTestCompile::failFrom(at);
    if (fail == Fail::ChunksFrom) qmtest::ScTestCompile::failChunksFrom(at);
    ScCompiledShader shader{};
    ScCompileRequest request{};
    request.host = &c.host;
    request.program = copy.get();
    request.programLength = uint32_t(tokens.size() * 4);
    request.compiledShader = &shader;
    gOutcome = &run.outcome;
    run.outcome.status = scCompileShader(&request, c.state.get());
    gOutcome = nullptr;
    qmtest::ForgetDroppedMoves();
    run.calls = qmtest::ScTestCompile::callsSoFar();
    run.chunkCalls = qmtest::ScTestCompile::chunkRequestsSoFar();
    qmtest::ScTestCompile::failFrom(0);
    c.releaseCompile(&shader);
  }
  run.blocksAfter = qmtest::ScTestCompile::liveHostBlocks();
  return run;
}

// Ends the process, naming the compile, when one runs for longer than a
// compile of these small programs can: a hang does not stall the run.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void arm(const std::string& what) {
    std::lock_guard<std::mutex> l(m_);
    what_ = what;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    armed_ = true;
    cv_.notify_all();
  }
  void disarm() {
    std::lock_guard<std::mutex> l(m_);
    armed_ = false;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
      if (!armed_) {
        cv_.wait(l);
        continue;
      }
      if (cv_.wait_until(l, deadline_) == std::cv_status::timeout && armed_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        fprintf(stderr, "compile did not finish in 30 s: %s\n", what_.c_str());
        fflush(stderr);
        std::_Exit(3);
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false, armed_ = false;
  std::string what_;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// A good program compiles on another thread: the compile lock is free.
void expectLockFree(const std::string& after) {
  std::vector<uint32_t> good;
  ASSERT_TRUE(assembleText("vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n"
                           "mov o0.xyzw, v0.xyzw\nret\n",
                           &good));
  int32_t status = -1;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    const FaultRun r = compileUnder(good, Fail::Nothing, 0);
    std::lock_guard<std::mutex> l(m);
    status = r.outcome.status;
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> l(m);
  if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return done; })) {
    fprintf(stderr, "the compile lock is still held after %s\n", after.c_str());
    fflush(stderr);
    std::_Exit(3);
  }
  l.unlock();
  t.join();
  EXPECT_GE(status, 0) << "a good compile on another thread after " << after;
}

std::string describe(const std::vector<uint32_t>& tokens) {
  std::string out = std::to_string(tokens.size()) + " tokens:";
  char w[16];
  for (uint32_t t : tokens) {
    snprintf(w, sizeof w, " %08x", t);
    out += w;
  }
  return out;
}

// ---- failure injection ------------------------------------------------------------------

// The points of a sweep over `count` calls: all of them, or the first and
// last 50 and a fixed stride between.
std::vector<uint64_t> sweepPoints(uint64_t count) {
  std::vector<uint64_t> points;
  const uint64_t stride = count > 1000 ? count / 400 : 1;
  for (uint64_t n = 1; n <= count + 1; ++n)
    if (count <= 1000 || n <= 50 || n + 50 > count || n % stride == 0) points.push_back(n);
  return points;
}

struct Subject {
  std::string name;
  std::vector<uint32_t> tokens;
};

std::vector<Subject> injectionSubjects() {
  std::vector<Subject> out;
  for (const char* name : {"sm3_vs20_straight", "sm3_vs20_call", "sm3_ps30_branch", "sm4_ps_straight",
                           "sm4_vs_branch", "sm4_vs_call", "sm4_vs_loop", "sm4_ps_sample_lod"}) {
    Subject s{name, {}};
    if (assembleCorpus(name, &s.tokens)) out.push_back(s);
  }
  Subject spill{"pressure 70", {}};
  if (assembleText(pressureProgram(70), &spill.tokens)) out.push_back(spill);
  return out;
}

void sweep(const Subject& s, Fail fail, Watchdog* dog,
           uint64_t optionWord = qmtest::kScheduledOptions) {
  SCOPED_TRACE(s.name);
  const FaultRun clean = compileUnder(s.tokens, Fail::Nothing, 0, optionWord);
  ASSERT_GE(clean.outcome.status, 0) << "the program compiles without faults";
  ASSERT_TRUE(clean.outcome.checked);
  const uint64_t count = fail == Fail::HostFrom ? clean.calls : clean.chunkCalls;
  ASSERT_GT(count, 0u);
  uint32_t failures = 0;
  for (uint64_t n : sweepPoints(count)) {
    const std::string what = s.name + (fail == Fail::HostFrom ? ", host calls" : ", chunk requests") +
                             " failing from " + std::to_string(n) + " of " + std::to_string(count);
    dog->arm(what);
    const FaultRun r = compileUnder(s.tokens, fail, n, optionWord);
    dog->disarm();
    EXPECT_EQ(r.blocksAfter, r.blocksBefore) << what << ": host blocks left";
    if (r.outcome.status < 0) {
      ++failures;
      continue;
    }
    // A compile that succeeds despite a failed call gives the clean code.
    EXPECT_TRUE(r.outcome.checked) << what;
    EXPECT_EQ(r.outcome.words, clean.outcome.words) << what << ": succeeded with other code";
    EXPECT_EQ(r.outcome.faults, clean.outcome.faults) << what;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(failures, 0u) << "no failure point made the compile fail";
  printf("[ swept    ] %s: %zu of %llu %s, %u failed the compile\n", s.name.c_str(),
         sweepPoints(count).size(), static_cast<unsigned long long>(count),
         fail == Fail::HostFrom ? "host calls" : "chunk requests", failures);
  expectLockFree(s.name + " under failing calls");
}

TEST(CorpusRobustness, FailingHostAllocationsFromEachCallFailTheCompileCleanly) {
  CheckedSteps steps;
  Watchdog dog;
  for (const Subject& s : injectionSubjects()) sweep(s, Fail::HostFrom, &dog);
}

// The same with move coalescing (bit 50) and component source packing (bit
// 11) on: their table rebuilds and inserted copies fail cleanly too.
TEST(CorpusRobustness, FailingHostAllocationsWithMovesCoalescedAndSourcesPackedFailCleanly) {
  CheckedSteps steps;
  Watchdog dog;
  for (const Subject& s : injectionSubjects())
    sweep(s, Fail::HostFrom, &dog, qmtest::kScheduledOptions | 1ull << 50 | 1ull << 11);
}

// The same with register-pressure scheduling (bit 44) on; the corpus
// programs roll back and add pressure edges (the spilling program's many
// rollbacks would make the sweep take too long).
TEST(CorpusRobustness, FailingHostAllocationsWithPressureSchedulingFailCleanly) {
  CheckedSteps steps;
  Watchdog dog;
  for (const Subject& s : injectionSubjects())
    if (s.name != "pressure 70") sweep(s, Fail::HostFrom, &dog, qmtest::kScheduledOptions | 1ull << 44);
}

TEST(CorpusRobustness, FailingScratchHeapGrowthFromEachRequestFailsTheCompileCleanly) {
  CheckedSteps steps;
  Watchdog dog;
  for (const Subject& s : injectionSubjects()) sweep(s, Fail::ChunksFrom, &dog);
}

// ---- seeded mutation --------------------------------------------------------------------

bool isSm4(const std::vector<uint32_t>& t) { return !t.empty() && (t[0] >> 16) <= 5; }

// The token index of each instruction.
std::vector<size_t> instructionStarts(const std::vector<uint32_t>& t) {
  std::vector<size_t> starts;
  if (isSm4(t)) {
    for (size_t i = 2; i < t.size();) {
      starts.push_back(i);
      const uint32_t op = t[i] & 0x7FF;
      const size_t len = op == 0x35 && i + 1 < t.size() ? t[i + 1] : (t[i] >> 24) & 0x7F;
      if (len == 0) break;
      i += len;
    }
  } else {
    for (size_t i = 1; i < t.size();) {
      starts.push_back(i);
      const uint32_t op = t[i] & 0xFFFF;
      if (op == 0xFFFF) break;
      i += op == 0xFFFE ? ((t[i] >> 16) & 0x7FFF) + 1 : ((t[i] >> 24) & 0xF) + 1;
    }
  }
  return starts;
}

// Tokens that hold a count: the SM4 program length, temporary and indexed
// temporary counts and the output vertex limit; the SM1-3 integer constants
// that set loop counts, and declarations' usage indices.
std::vector<size_t> countTokens(const std::vector<uint32_t>& t) {
  std::vector<size_t> out;
  if (isSm4(t) && t.size() > 1) out.push_back(1);
  for (size_t i : instructionStarts(t)) {
    auto add = [&](size_t k) {
      if (k < t.size()) out.push_back(k);
    };
    if (isSm4(t)) {
      const uint32_t op = t[i] & 0x7FF;
      if (op == 0x68 || op == 0x5E) add(i + 1);       // dcl_temps, dcl_maxout
      if (op == 0x69) add(i + 1), add(i + 2), add(i + 3);  // dcl_indexableTemp
    } else {
      const uint32_t op = t[i] & 0xFFFF;
      if (op == 0x30) add(i + 2), add(i + 3), add(i + 4);  // defi
      if (op == 0x1F) add(i + 1);                       // dcl usage
    }
  }
  return out;
}

uint32_t interestingCount(std::mt19937& rng, uint32_t was) {
  const uint32_t values[] = {0, 1, 2, 255, 256, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, was + 1, was - 1};
  return values[rng() % (sizeof values / sizeof values[0])];
}

std::vector<uint32_t> mutate(std::vector<uint32_t> t, std::mt19937& rng) {
  const uint32_t edits = 1 + rng() % 3;
  for (uint32_t e = 0; e < edits && !t.empty(); ++e) {
    const size_t i = rng() % t.size();
    switch (rng() % 5) {
      case 0:
        t[i] = uint32_t(rng());
        break;
      case 1:
        t[i] ^= 1u << (rng() % 32);
        break;
      case 2: {
        const std::vector<size_t> starts = instructionStarts(t);
        if (starts.empty()) break;
        const size_t at = starts[rng() % starts.size()];
        if (isSm4(t)) t[at] = (t[at] & ~(0x7Fu << 24)) | (rng() % 128) << 24;
        else t[at] = (t[at] & ~(0xFu << 24)) | (rng() % 16) << 24;
        break;
      }
      case 3: {
        const std::vector<size_t> counts = countTokens(t);
        if (counts.empty()) break;
        const size_t at = counts[rng() % counts.size()];
        t[at] = interestingCount(rng, t[at]);
        break;
      }
      default:
        t.resize(1 + rng() % t.size());
        break;
    }
  }
  return t;
}

uint32_t nameSeed(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  return h ^ 0x5EED2026u;
}

// Programs some of whose mutants compile to code that the checks fault, not
// mended yet: their mutants are held to failing cleanly or compiling without
// a crash or leak, and the faulted ones are counted.
const std::map<std::string, std::string> kKnownMutantFaults = {};

TEST(CorpusRobustness, SeededMutantsOfEveryProgramFailOrPassTheChecks) {
  // QM_MUTANTS=n runs n mutants of each program instead, for a deeper search.
  const uint32_t kMutants = getenv("QM_MUTANTS") ? atoi(getenv("QM_MUTANTS")) : 200;
  CheckedSteps steps;
  Watchdog dog;
  const std::vector<std::string> names = qmtest::corpusPrograms();
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<uint32_t> tokens;
    ASSERT_TRUE(assembleCorpus(name, &tokens));
    const FaultRun clean = compileUnder(tokens, Fail::Nothing, 0);
    // Programs whose own code the checks still fault (the branching ones,
    // while the compile builds no blocks) are held only to failing cleanly
    // or compiling without a crash or leak.
    const auto known = kKnownMutantFaults.find(name);
    const bool holdChecks =
        clean.outcome.status >= 0 && clean.outcome.faults.empty() && known == kKnownMutantFaults.end();
    std::mt19937 rng(nameSeed(name));
    uint32_t compiled = 0, faulted = 0;
    for (uint32_t m = 0; m < kMutants; ++m) {
      const std::vector<uint32_t> mutant = mutate(tokens, rng);
      const std::string what = name + " mutant " + std::to_string(m) + " (" + describe(mutant) + ")";
      dog.arm(what);
      const FaultRun r = compileUnder(mutant, Fail::Nothing, 0);
      dog.disarm();
      EXPECT_EQ(r.blocksAfter, r.blocksBefore) << what << ": host blocks left";
      if (r.outcome.status < 0) continue;
      ++compiled;
      EXPECT_TRUE(r.outcome.checked) << what << ": succeeded without writing code";
      faulted += r.outcome.faults.empty() ? 0 : 1;
      if (holdChecks)
        for (const std::string& f : r.outcome.faults) ADD_FAILURE() << what << ": " << f;
    }
    printf("[ mutants  ] %s: %u of %u compiled, %u of them faulted by the checks%s\n", name.c_str(),
           compiled, kMutants, faulted, holdChecks ? "" : " (known, not held)");
    expectLockFree(name + " mutants");
  }
}

// utof r2.xyzw, r2.xyzx converts r2.x before r2.w reads it: the conversion
// writes a new vector whose copies back into r2 the colouring coalesces and
// the final fix-ups drop, each in the component of the r2 value it replaces.
// The code is sound; the checks must see the dropped copies to know that
// r2's readers read the converted values, not a clobbered r2.
TEST(CorpusRobustness, AnInPlaceConversionThroughDroppedCopiesPassesTheChecks) {
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(
      assembleText("vs_5_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n"
                   "dcl_temps 3\nftou r0.xyzw, v0.xyzw\n"
                   "uaddc r2.x, r2.y, r0.x, r0.y\nfirstbit_lo r2.z, r2.x\n"
                   "utof r2.xyzw, r2.xyzx\nmov r2.w, v0.w\nmov o0.xyzw, r2.xyzw\nret\n",
                   &tokens));
  const qmtest::CheckedCompile c = qmtest::CompileChecked(tokens);
  ASSERT_GE(c.status, 0);
  EXPECT_EQ(c.faults, std::vector<std::string>{}) << c.listing;
  CheckedSteps steps;
  const FaultRun r = compileUnder(tokens, Fail::Nothing, 0);
  ASSERT_GE(r.outcome.status, 0);
  EXPECT_TRUE(r.outcome.checked);
  EXPECT_EQ(r.outcome.faults, std::vector<std::string>{});
  EXPECT_EQ(r.outcome.words, c.words);
}

// A call of a label that no body has was encoded as a branch without a
// target and reported as a success: it is refused.
TEST(CorpusRobustness, ACallOfAMissingLabelIsRefused) {
  CheckedSteps steps;
  std::vector<uint32_t> tokens;
  ASSERT_TRUE(assembleText("vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
                           "mov r0.xyzw, v0.xyzw\ncall l4\nmov o0.xyzw, r0.xyzw\nret\n"
                           "label l0\nadd r0.xyzw, r0.xyzw, r0.xyzw\nret\n",
                           &tokens));
  const FaultRun r = compileUnder(tokens, Fail::Nothing, 0);
  EXPECT_LT(r.outcome.status, 0);
  EXPECT_EQ(r.blocksAfter, r.blocksBefore);
  // With the label there, the same program compiles.
  tokens[18] = 0;
  ASSERT_EQ(tokens[16] & 0x7FF, 0x04u) << "the call's label token";
  const FaultRun good = compileUnder(tokens, Fail::Nothing, 0);
  EXPECT_GE(good.outcome.status, 0);
  EXPECT_TRUE(good.outcome.faults.empty());
}

}  // namespace
