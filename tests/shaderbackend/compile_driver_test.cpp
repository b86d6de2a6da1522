// The compile driver: the order of its steps under the option gates, the
// version normalisation, every exit releasing the lock and what the compile
// allocated, and the process-wide serialisation of compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "shaderbackend/compile.h"
#include "shaderbackend/compile/steps.h"
#include "sc_test_host.h"

namespace {

// Runs whole compiles through a step table built from recorders: each one logs its step's number,
// can turn one call into an injected failure, and otherwise calls the real step and then a hook.
// DriverFixture supplies the host, state, shader and request, and the tests then compare the log,
// the returned status, the state left behind and the count of live host blocks. The recorders
// share the global gRec, so CompileDriver resets it and installs the table around each test, and a
// test that compiles repeatedly clears the log itself. The enum, names, void flags and recorders
// expand from one list, so a single index fits them all.
#define STEP_ENUM(member, function) member,
enum Step : int { SC_COMPILE_STEP_LIST(STEP_ENUM) kStepCount };
#undef STEP_ENUM
#define STEP_NAME(member, function) #member,
const char* const kStepNames[] = {SC_COMPILE_STEP_LIST(STEP_NAME)};
#undef STEP_NAME

template <typename F>
struct Returns;
// Matches a plain function pointer to get at its return type; the list below passes
// decltype(&function) for each step.
template <typename R, typename... A>
struct Returns<R (*)(A...)> {
  static constexpr bool isVoid = std::is_void_v<R>;
};
#define STEP_VOID(member, function) Returns<decltype(&function)>::isVoid,
// Tells which steps have no status to return. The failure test leaves those out, since an injected
// status could not reach the driver through them.
constexpr bool kStepIsVoid[] = {SC_COMPILE_STEP_LIST(STEP_VOID)};
#undef STEP_VOID

// The top bit is set, so the value is negative as an int32_t and counts as a failure wherever a
// status is tested by sign.
constexpr uint32_t kInjected = 0x80000123;

// What the recording steps saw; written under the compile lock only.
struct Recording {
  std::vector<int> log;
  // Enumerators start at 0, so -1 matches no step. The recorder puts it back to -1 when it fires,
  // so a later call of the same step runs normally.
  int failStep = -1;                   // the first call of this step fails without running
  // The state argument is null when the step takes no compile state, and its program is null once
  // released, so a hook checks both before it follows them.
  std::function<void(int, ScCompileState*)> after;  // after each step that ran
};
// Global because the step table holds plain function pointers, which cannot carry a context of
// their own.
Recording gRec;

// Fallback for arguments of other types. For a ScCompileState* the plain overload below fits
// equally well, and a non-template wins over a template.
template <typename T>
ScCompileState* stateOf(T) { return nullptr; }
inline ScCompileState* stateOf(ScCompileState* s) { return s; }

template <int I, typename F>
struct Recorder;
// Splits the step's signature so that call has exactly the same one and its address fits the
// table. The real function is a template argument, which gives each step a recorder of its own
// without any lookup at run time.
template <int I, typename R, typename... A>
struct Recorder<I, R (*)(A...)> {
  template <R (*Real)(A...)>
  static R call(A... a) {
    gRec.log.push_back(I);
    // The fold below keeps the first non-null compile state among the arguments: for (host, state)
    // the host yields null and the second argument is taken.
    ScCompileState* state = nullptr;
    ((state = state ? state : stateOf(a)), ...);
    if constexpr (std::is_void_v<R>) {
      Real(a...);
      if (gRec.after) gRec.after(I, state);
    } else {
      // The step is already in the log at this point although its real function is not run, so a
      // test can find the failed step and look at what follows it.
      if (gRec.failStep == I) {
        gRec.failStep = -1;
        return R(kInjected);
      }
      R r = Real(a...);
      if (gRec.after) gRec.after(I, state);
      return r;
    }
  }
};
#define STEP_RECORDER(member, function) \
  &Recorder<member, decltype(&function)>::template call<&function>,
// The initialisers are positional, so the list has to be in the order of the members of
// ScCompileSteps.
const ScCompileSteps kRecordingSteps = {SC_COMPILE_STEP_LIST(STEP_RECORDER)};
#undef STEP_RECORDER

// The smallest SM3-style program: a version word and the end token, with no instructions between
// them.
const std::vector<uint32_t> kVertex20 = {0xFFFE0200, 0x0000FFFF};
// The second word is the program's length in words, counting the version and itself, so it has to
// change with the vector's size.
const std::vector<uint32_t> kSm4Vertex50 = {0x00010050, 3, 0x0100003E};  // ret
const std::vector<uint32_t> kSm4Vertex40 = {0x00010040, 3, 0x0100003E};

// A host, a compile state and a compiled shader with a request over them.
struct DriverFixture {
  // The request points into this host, the shader and the caller's token vector, so the vector has
  // to outlive the fixture; a temporary would leave request.program dangling.
  qmtest::ScTestCompile f;
  std::unique_ptr<ScCompiledShader> shader = std::make_unique<ScCompiledShader>();
  ScCompileRequest request{};

  explicit DriverFixture(const std::vector<uint32_t>& tokens, uint64_t options = ~0ull) {
    // Defaults to all option bits set, so a test that names no options runs the fullest sequence
    // of steps. The state is then reset to a blank one, so the compile starts from nothing set up
    // by the helper.
    f.host.optionWord = options;
    *f.state = ScCompileState{};
    request.host = &f.host;
    request.program = tokens.data();
    // The request counts bytes, not words: the two words of kVertex20 give 8.
    request.programLength = uint32_t(tokens.size() * 4);
    request.compiledShader = shader.get();
  }
  ~DriverFixture() {
    // The code block outlives the compile and belongs to the holder of the shader. A test that
    // sets code to null therefore has to free the block itself.
    if (shader->code) qmtest::scTestFree(const_cast<uint8_t*>(shader->code));
  }
  int32_t compile() { return scCompileShader(&request, f.state.get()); }
};

class CompileDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    gRec = Recording{};
    // The recording is reset first, so no hook or pending failure from earlier can act on this
    // test's compiles.
    scSetCompileStepsForTest(&kRecordingSteps);
  }
  void TearDown() override {
    scSetCompileStepsForTest(nullptr);
    // Drops the hook as well, because hooks capture locals of the test body by reference and those
    // are gone by now.
    gRec = Recording{};
  }
  static bool ran(int step) {
    return std::find(gRec.log.begin(), gRec.log.end(), step) != gRec.log.end();
  }
  static std::vector<std::string> names() {
    std::vector<std::string> n;
    for (int s : gRec.log) n.push_back(kStepNames[s]);
    return n;
  }
};

// A compile on another thread finishes: the lock is free.
bool compilesOnAnotherThread() {
  // Shared with the thread, which is detached: if the wait below times out, this function returns
  // while the thread may still be blocked, and the promise has to stay alive for it.
  auto done = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> result = done->get_future();
  std::thread([done] {
    int32_t status = 0;
    {
      DriverFixture d(kVertex20);
      status = d.compile();
    }  // its blocks are back before the caller counts again
    done->set_value(status);
  }).detach();
  // A lock that was left held would block the other thread for good, so the wait is bounded and a
  // timeout is reported as false instead of hanging the run.
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
  return result.get() >= 0;
}

TEST_F(CompileDriver, RunsEveryStepInOrderWithAllOptions) {
  DriverFixture d(kVertex20);
  ASSERT_GE(d.compile(), 0);
  // Compared by name so that a mismatch prints readably. Some steps recur because the driver runs
  // them again after later passes: selectRegisterClass and buildPhaseBlocks each appear three
  // times, so the position matters and not just the presence.
  const std::vector<std::string> expected = {
      "prescanTokens", "prepareCompile", "readSm3Program", "rewriteIlProgram", "splitIntoPhases",
      "buildCallGraph", "buildIlPhaseBlocks", "poolIlImmediates", "rewriteDivBySqrt",
      "rewriteLoopIncrements", "expandIlNrm", "foldIlDotOperands", "rewritePredicatedIfs",
      "expandIndexedSamplers", "resetIlBlockFlags", "translateIl", "analyseLoopNests",
      "buildPhaseBlocks", "buildPhaseCfg", "fixupRcpRsqMoves", "coalesceMoves",
      "assignOutputRegisters", "propagateConstants", "combinePredicates",
      "eliminateRedundantInputLoads", "removeRedundantMoves", "simplifyArithmetic",
      "selectRegisterClass", "resetRegisterValues", "rebuildRegisterValues",
      "freeBlockWorkArrays", "propagateCopiesInPhase", "eliminatePartialRedundancies",
      "selectRegisterClass", "freeRegisterTables", "foldLoopInductionVariables",
      "eliminateDeadCode", "selectRegisterClass", "forwardOperandDefinitions",
      "freeRegisterTables", "mergeComponentInstructions", "renumberWebs",
      "optimizeDotProductChains", "foldCompares", "formFmacDotProducts", "reassociateScalarFactors",
      "optimizeIoConstantLoads", "fuseMultiplyAdds", "removeRedundantPredicateAnds",
      "coalesceMoveChains", "resetInstructionCounters", "markLastInputLoad", "combinePredicates",
      "resetCallGraph", "buildPhaseBlocks", "buildPhaseCfg", "foldCompareChains",
      "foldCompareSelects", "optimizeLoopCounters", "resetCallGraph", "buildPhaseBlocks",
      "buildPhaseCfg", "rewriteBranchConditions", "foldZeroCompares", "foldImmediateOperands",
      "prepareRegisterAllocation", "rebuildAllRegisterClasses", "foldIndexAdds",
      "noteFlaggedPixelSample", "queryOutputSignature", "scheduleInstructions",
      "scheduleForRegisterPressure", "finalizeInputLoads", "lowerCompareBranches",
      "allocatePredicateRegisters",
      "allocateTempRegisters", "mergeInputLoads", "fixupEmitMasks", "insertLoadWaitMoves",
      "insertHazardNops", "finalFixups", "hoistBranches",
      "assignAddresses", "markInputRegister0Used", "summariseRegisterUsage", "writeProgramCode",
      "releaseCompile", "destroyScratch"};
  EXPECT_EQ(names(), expected);
  // The cleared bits of the option word gate these: they never run.
  for (int s : {simplifyIfDiamonds, reassociateExpressions, rematerialiseInterpolants,
                markFirstReads, emptyPass, convertTailCalls, expandFmad})
    EXPECT_FALSE(ran(s)) << kStepNames[s];
}

TEST_F(CompileDriver, GatesFollowTheOptionWordAndTheProgram) {
  // The present and absent lists name only the steps that tell a case apart; steps in neither list
  // are not checked.
  struct Case {
    const char* what;
    std::vector<uint32_t> tokens;
    uint64_t options;
    std::vector<int> present;
    std::vector<int> absent;
    uint32_t versionAfter;
  };
  // Both SM4 versions end up with version word 0xFFFE0400, so the word no longer tells 5.0 from
  // 4.0; expandLoopBranches, which runs for 5.0 only, shows that the driver still makes the
  // difference. Clearing bit 40 alone is enough to bring in expandFmad.
  const Case cases[] = {
      {"no options", kVertex20, 0,
       {readSm3Program, rewritePredicatedIfs, expandFmad, scheduleInstructions, writeProgramCode},
       {poolIlImmediates, coalesceMoves, propagateConstants, resetRegisterValues,
        eliminateDeadCode, forwardOperandDefinitions, mergeComponentInstructions,
        coalesceMoveChains, optimizeLoopCounters, scheduleForRegisterPressure,
        hoistBranches, mergeInputLoads, foldCompareSelects},
       0xFFFE0200},
      {"bit 40 clear", kVertex20, ~(1ull << 40), {expandFmad}, {expandLoopBranches}, 0xFFFE0200},
      {"SM4 5.0", kSm4Vertex50, ~0ull, {readSm4Program, propagateIlConstants, expandLoopBranches},
       {readSm3Program, rewritePredicatedIfs, expandFmad}, 0xFFFE0400},
      {"SM4 4.0", kSm4Vertex40, ~0ull, {readSm4Program, propagateIlConstants},
       {expandLoopBranches}, 0xFFFE0400},
      {"SM3 skips IL constant propagation", kVertex20, ~0ull, {}, {propagateIlConstants},
       0xFFFE0200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gRec.log.clear();
    DriverFixture d(c.tokens, c.options);
    ASSERT_GE(d.compile(), 0);
    for (int s : c.present) EXPECT_TRUE(ran(s)) << kStepNames[s];
    for (int s : c.absent) EXPECT_FALSE(ran(s)) << kStepNames[s];
    // The version word stays in the state after the compile's own release, so it can be read here.
    EXPECT_EQ(d.f.state->versionWord, c.versionAfter);
  }
}

// Calls or conditional flow run the subroutine processing (which predicates
// the flow); without calls the driver marks the last input load itself.
TEST_F(CompileDriver, CallsAndConditionalFlowSelectSubroutineProcessing) {
  for (bool calls : {false, true})
    for (bool flow : {false, true}) {
      SCOPED_TRACE(std::string(calls ? "calls" : "no calls") + (flow ? ", flow" : ", no flow"));
      gRec.log.clear();
      // Forces the two flags from outside, so one empty program covers the four combinations. Each
      // is set right after a step that runs before the driver reads it; prepareCompile itself
      // leaves hasCalls at 0, so setting it earlier would have no effect.
      gRec.after = [calls, flow](int step, ScCompileState* state) {
        if (!state || !state->program) return;
        if (step == prepareCompile) state->program->hasCalls = calls;
        if (step == resetInstructionCounters) state->program->flowFlag = flow;
      };
      DriverFixture d(kVertex20);
      ASSERT_GE(d.compile(), 0);
      // The two steps are not opposites: with flow but no calls both run, with calls only the
      // subroutine processing runs, and with neither only markLastInputLoad does.
      EXPECT_EQ(ran(processSubroutineCalls), calls || flow);
      EXPECT_EQ(ran(markLastInputLoad), !calls);
    }
}

TEST_F(CompileDriver, SchedulingModeFollowsTheHostFlag) {
  for (uint32_t flag : {0u, 1u}) {
    SCOPED_TRACE(flag);
    gRec.log.clear();
    uint32_t seen = 0;
    // The mode is copied out in the hook because the program is gone by the time compile returns.
    gRec.after = [&](int step, ScCompileState* state) {
      if (step == prepareCompile) seen = state->program->schedulingMode;
    };
    DriverFixture d(kVertex20);
    d.f.host.schedulingFlag = flag;
    ASSERT_GE(d.compile(), 0);
    EXPECT_EQ(seen, flag ? 3u : 2u);
    // The mode changes how the scheduler works, not how often it is called.
    EXPECT_EQ(std::count(gRec.log.begin(), gRec.log.end(), scheduleInstructions), 1);
  }
}

TEST_F(CompileDriver, SummariesAreWrittenOnlyWhereAsked) {
  {
    DriverFixture d(kVertex20);
    ASSERT_GE(d.compile(), 0);
    EXPECT_FALSE(ran(summariseSignature));
  }
  gRec.log.clear();
  DriverFixture d(kVertex20);
  // Giving both pointers asks for both summaries, hence the two calls counted below; the first
  // compile, with neither pointer set, makes none.
  ScSignatureSummary in{0xFF, 0xFF, 0xFFFF}, out{0xFF, 0xFF, 0xFFFF};
  d.request.inputSummary = &in;
  d.request.outputSummary = &out;
  ASSERT_GE(d.compile(), 0);
  EXPECT_EQ(std::count(gRec.log.begin(), gRec.log.end(), summariseSignature), 2);
  // The last summary is written after the scratch heap is destroyed, so it cannot rely on anything
  // held there.
  EXPECT_EQ(gRec.log.back(), summariseSignature);
}

// A failure at any step ends the compile through the ending: nothing after
// the failed step but the release, every host block back, the scratch heap
// gone and the lock free.
TEST_F(CompileDriver, EveryFailingStepEndsThroughTheEnding) {
  // A trial compile collects the steps that this program really reaches. Repeated steps are kept
  // once, since an injected failure hits only the first call.
  std::vector<int> steps;
  {
    DriverFixture d(kVertex20);
    ASSERT_GE(d.compile(), 0);
    for (int s : gRec.log)
      if (!kStepIsVoid[s] && s != summariseSignature &&
          std::find(steps.begin(), steps.end(), s) == steps.end())
        steps.push_back(s);
  }
  // Keeps the loop below from passing without testing much if the trial run logged too little.
  ASSERT_GT(steps.size(), 30u);
  for (int step : steps) {
    SCOPED_TRACE(kStepNames[step]);
    gRec = Recording{};
    gRec.failStep = step;
    // Counted before the fixture exists and compared after it is destroyed, so anything left over
    // was leaked by the failed compile.
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    {
      DriverFixture d(kVertex20);
      const int32_t status = d.compile();
      EXPECT_LT(status, 0);
      // For a step marked here the driver returns out of memory in place of the step's own status,
      // so the injected value is not what comes back.
      const bool converted = step == buildCallGraph || step == propagateIlConstants;
      EXPECT_EQ(uint32_t(status), converted ? kScOutOfMemory : kInjected);
      const auto failedAt = std::find(gRec.log.begin(), gRec.log.end(), step);
      ASSERT_NE(failedAt, gRec.log.end());
      // An exact comparison: it catches a pass that still runs after the failure as well as a
      // release that is missing, doubled or out of order.
      EXPECT_EQ(std::vector<int>(failedAt + 1, gRec.log.end()),
                (std::vector<int>{releaseCompile, destroyScratch}));
      EXPECT_EQ(d.f.host.scratch, nullptr);
      EXPECT_EQ(d.f.state->program, nullptr);
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
    EXPECT_TRUE(compilesOnAnotherThread());
  }
}

// A pass that asked for a fresh predicate while every predicate id was
// live leaves the limit on the program: the compile ends with it.
TEST_F(CompileDriver, AFreshPredicateAskedForWhileEveryIdIsLiveFailsTheCompile) {
  // The hook plants the status after the pass has already returned success, so the compile can
  // only fail if the driver looks at predicateStatus as well as at the steps' return values.
  gRec.after = [](int step, ScCompileState* s) {
    if (step == removeRedundantMoves && s && s->program) s->program->predicateStatus = kScLimit;
  };
  DriverFixture d(kVertex20);
  EXPECT_EQ(uint32_t(d.compile()), kScLimit);
  ASSERT_TRUE(ran(removeRedundantMoves));
  ASSERT_GE(gRec.log.size(), 2u);
  EXPECT_EQ(std::vector<int>(gRec.log.end() - 2, gRec.log.end()),
            (std::vector<int>{releaseCompile, destroyScratch}));
  EXPECT_FALSE(ran(writeProgramCode));
}

TEST_F(CompileDriver, EveryFailingAllocationReleasesWhatTheCompileHeld) {
  // Goes back to the default steps, as this test needs no log: the failures come from the host's
  // allocator.
  scSetCompileStepsForTest(nullptr);
  for (const auto* tokens : {&kVertex20, &kSm4Vertex50}) {
    bool succeeded = false;
    // Each round moves the failure one allocation further, so every point up to the first
    // successful compile is tried. The bound ends the loop if the compile never succeeds, and the
    // check after it reports that.
    for (uint64_t n = 1; n < 200 && !succeeded; ++n) {
      SCOPED_TRACE(n);
      const size_t before = qmtest::ScTestCompile::liveHostBlocks();
      DriverFixture d(*tokens);
      // Armed only after the fixture is built, so its set-up is not hit, and disarmed right after
      // the compile so that the checks and the clean-up run normally.
      qmtest::ScTestCompile::failFrom(n);
      const int32_t status = d.compile();
      qmtest::ScTestCompile::failFrom(0);
      EXPECT_EQ(d.f.host.scratch, nullptr);
      if (status >= 0) {
        succeeded = true;
        // The one extra block is the code, which the fixture's destructor frees at the end of this
        // round, before the next baseline is taken.
        EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before + 1);  // the code
        continue;
      }
      EXPECT_EQ(uint32_t(status), kScOutOfMemory);
      EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
    }
    EXPECT_TRUE(succeeded);
  }
}

TEST_F(CompileDriver, RefusedRequestsAndProgramsReturnBadProgram) {
  DriverFixture d(kVertex20);
  struct Case {
    const char* what;
    std::function<void(ScCompileRequest&)> spoil;
  };
  // A length of 3 bytes does not hold even one token word, so it is refused like a missing
  // program.
  const Case cases[] = {
      {"no host", [](ScCompileRequest& r) { r.host = nullptr; }},
      {"no tokens", [](ScCompileRequest& r) { r.program = nullptr; }},
      {"no length", [](ScCompileRequest& r) { r.programLength = 3; }},
      {"no compiled shader", [](ScCompileRequest& r) { r.compiledShader = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gRec.log.clear();
    ScCompileRequest r = d.request;
    c.spoil(r);
    EXPECT_EQ(uint32_t(scCompileShader(&r, d.f.state.get())), kScBadProgram);
    // These requests are turned away before the first step, so not even the release steps appear
    // in the log.
    EXPECT_TRUE(gRec.log.empty());
  }
  EXPECT_EQ(uint32_t(scCompileShader(&d.request, nullptr)), kScBadProgram);

  // The length bounds every read: the end token beyond it is not seen.
  gRec.log.clear();
  // Four bytes cover the version word only. Unlike the refused requests above, this one gets as
  // far as the prescan, so it has to leave through the release steps.
  d.request.programLength = 4;
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  EXPECT_EQ(uint32_t(d.compile()), kScBadProgram);
  EXPECT_EQ(names(), (std::vector<std::string>{"prescanTokens", "releaseCompile", "destroyScratch"}));
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  EXPECT_TRUE(compilesOnAnotherThread());
}

TEST_F(CompileDriver, GeometryProgramsKeepTwoBitsOfTheGeometryOption) {
  const std::vector<uint32_t> geometry = {0x00020040, 3, 0x0100003E};
  DriverFixture d(geometry);
  // 0xFF sets more bits than are kept: the geometry program ends with 0xFF & 3 = 3, while the
  // vertex program ignores the request and stores 0.
  d.request.geometryOption = 0xFF;
  ASSERT_GE(d.compile(), 0);
  EXPECT_EQ(d.f.state->versionWord, 0xFFFD0400u);
  EXPECT_EQ(d.f.state->geometryOption, 3u);
  DriverFixture v(kVertex20);
  v.request.geometryOption = 0xFF;
  ASSERT_GE(v.compile(), 0);
  EXPECT_EQ(v.f.state->geometryOption, 0u);
}

// A second compile on the same state gives back what the first left for the
// hand-over, and nothing of the first survives.
TEST_F(CompileDriver, SecondCompileReleasesTheFirstCompilesBlocks) {
  DriverFixture d(kVertex20);
  ASSERT_GE(d.compile(), 0);
  ScHost* host = &d.f.host;
  void* block = nullptr;
  // Attaches two host blocks by hand, a signature reference here and a scratch array below, in
  // places where a finished compile may leave them. The list needs its null end because the
  // release follows next.
  ASSERT_EQ(scAlloc(host, 16, &block), kScOk);
  auto* ref = static_cast<ScSignatureRef*>(block);
  ref->next = nullptr;
  d.f.state->inputTable.entries[5][2].refs1 = ref;
  ASSERT_EQ(scAlloc(host, 16, &d.f.state->scratchArrays[2].data), kScOk);
  // A value this program does not produce, so the 1 found at the end must come from the second
  // compile.
  d.f.state->phaseCount = 7;
  const uint8_t* firstCode = d.shader->code;
  const size_t held = qmtest::ScTestCompile::liveHostBlocks();

  // The caller still owns the first code block and keeps it in firstCode; without that copy the
  // pointer would be lost when the second compile stores its own.
  d.shader->code = nullptr;
  ASSERT_GE(d.compile(), 0);
  qmtest::scTestFree(const_cast<uint8_t*>(firstCode));
  // The second compile frees the two attached blocks and adds its code, and freeing the first code
  // takes one away: held - 2 + 1 - 1.
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held - 2);
  EXPECT_EQ(d.f.state->inputTable.entries[5][2].refs1, nullptr);
  EXPECT_EQ(d.f.state->scratchArrays[2].data, nullptr);
  EXPECT_EQ(d.f.state->phaseCount, 1u);
}

TEST_F(CompileDriver, ConcurrentCompilesNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  // Counts compiles between prescanTokens and fixupEmitMasks, each run once per successful
  // compile, so under the lock the counter goes from 0 to 1 and back. The sleep in between widens
  // the window in which a second compile could be caught.
  gRec.after = [&](int step, ScCompileState*) {
    if (step == prescanTokens && ++inside > 1) overlap = true;
    if (step == translateIl) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (step == fixupEmitMasks) --inside;
  };
  // Reuses one state and shader for 20 compiles, freeing the previous code first. Each thread has
  // its own fixture and failure count, so the threads share only the recording and the driver's
  // globals.
  auto worker = [](DriverFixture* d, int* failures) {
    for (int i = 0; i < 20; ++i) {
      if (d->shader->code) qmtest::scTestFree(const_cast<uint8_t*>(d->shader->code));
      d->shader->code = nullptr;
      if (d->compile() < 0) ++*failures;
    }
  };
  DriverFixture a(kVertex20), b(kSm4Vertex50);
  int failuresA = 0, failuresB = 0;
  std::thread ta(worker, &a, &failuresA), tb(worker, &b, &failuresB);
  ta.join();
  tb.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(failuresA + failuresB, 0);
}

}  // namespace
