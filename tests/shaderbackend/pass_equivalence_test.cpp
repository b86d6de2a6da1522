// The differential check of the compile's steps: every step between the
// translation and the code output runs on each program of the corpus and of
// a seeded generator; right before and right after it the node list runs in
// the test evaluator (node_eval.h, hardware arithmetic) on a fixed, seeded
// set of inputs, and what the program emits must be bit-identical (any NaN
// equals any NaN). Programs or steps the evaluator cannot run are counted
// and listed. A table test checks the evaluator's arithmetic against the
// back end's own instruction evaluation on the same operands.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "corpus_files.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/induction.h"
#include "shaderbackend/passes/loop_counters.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "sm4_tokens.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kNan = 0x7fc00000u;

bool isNan(uint32_t v) { return (v & 0x7F800000u) == 0x7F800000u && (v & 0x7FFFFFu); }
bool sameBits(uint32_t a, uint32_t b) { return a == b || (isNan(a) && isNan(b)); }

// Operand values the checks feed: zeros of both signs, ones, NaN, the
// infinities, denormals, wide integers and a few plain values.
constexpr uint32_t kSpecial[] = {
    0x00000000, 0x80000000, 0x3f800000, 0xbf800000, kNan,       0x7f800000, 0xff800000,
    0x00000123, 0x80400000, 0x7fffffff, 0xffffffff, 0x00000005, 0x00000021, 0x3f000000,
    0x40700000, 0xc1200000, 0x4f800000, 0x00010000, 0xfffffffb, 0x3e800000,
};

// ---- the two evaluators on the same operands ------------------------------------------

ScInstruction immediateNode(uint32_t opcode) {
  ScInstruction n{};
  n.opcode = opcode;
  n.dst.kind = kScKindGeneral;
  n.dst.reg = 100;
  for (ScOperand& s : n.src) s.kind = kScKindImmediate;
  return n;
}

bool withinUlps(uint32_t a, uint32_t b, uint32_t ulps) {
  if (sameBits(a, b)) return true;
  if ((a ^ b) & 0x80000000u) return false;
  const uint32_t d = a > b ? a - b : b - a;
  return d <= ulps;
}

TEST(PassEquivalence, TestEvaluatorAgreesWithTheInstructionEvaluation) {
  std::mt19937 rng(85);
  uint32_t compared = 0;
  std::set<uint32_t> skipped;
  for (const ScEvalOpcode& e : kScEvalOpcodes) {
    // Branches, the vector DEALI and the integer multiply-add are not node
    // arithmetic of the evaluator.
    if ((e.word & kScOpBranch) || e.op == ScEvalOp::kDeal || e.op == ScEvalOp::kImad) {
      skipped.insert(e.word);
      continue;
    }
    const bool compare = e.op == ScEvalOp::kFcmp || e.op == ScEvalOp::kIcmp;
    const bool conversion = e.op == ScEvalOp::kFltfx || e.op == ScEvalOp::kFxtfl;
    for (uint32_t trial = 0; trial < 400; ++trial) {
      ScInstruction n = immediateNode(e.word);
      for (uint32_t i = 0; i < 3; ++i) {
        n.src[i].reg = trial < 40
                           ? kSpecial[(trial + 7 * i) % std::size(kSpecial)]
                           : (rng() & 1 ? kSpecial[rng() % std::size(kSpecial)] : uint32_t(rng()));
        n.src[i].modifier = rng() % 5 == 0 ? rng() % 4 : 0;
      }
      if (conversion) n.src[1].reg = kScEvalConvertCode, n.src[1].modifier = 0;
      if (e.op == ScEvalOp::kMove && e.word == 0x80411f00) n.src[0].modifier = 0;
      n.condition = compare ? 1 + rng() % 6 : 0;
      if (rng() & 1) n.markFlags |= kScMarkSigned;
      if (e.op == ScEvalOp::kIadd || e.op == ScEvalOp::kIsub || e.op == ScEvalOp::kAnd ||
          e.op == ScEvalOp::kOr || e.op == ScEvalOp::kXor || e.op == ScEvalOp::kNor)
        n.srcShift = int32_t(rng() % 7) - 3;
      if (!(e.word & (1u << 26)) && !compare && !conversion) {
        n.dst.ilCopy[1] = (const uint32_t[]){0, 0, 1, 2, 3, 12, 13, 14, 15}[rng() % 9];
        n.dst.ilCopy[0] = (const uint32_t[]){0, 0, 1, 0x10, 0x11}[rng() % 5];
      }
      ScOperand result{};
      ASSERT_EQ(scEvaluateInstruction(&n, &result), 0u) << std::hex << e.word;
      nodeeval::Machine m;
      m.hardwareArithmetic = true;
      ASSERT_TRUE(m.run(&n, &n)) << std::hex << e.word << ": " << m.errors()[0];
      const uint32_t lanes = e.op == ScEvalOp::kImul32 ? 2 : 1;
      for (uint32_t l = 0; l < lanes; ++l) {
        const uint32_t mine = m.get(kScKindGeneral, 100 + l), theirs = scOperandLanes(result)[l];
        const uint32_t ulps = (e.op == ScEvalOp::kLog || e.op == ScEvalOp::kExp) ? 4 : 0;
        EXPECT_TRUE(withinUlps(mine, theirs, ulps))
            << std::hex << "opcode " << e.word << " lane " << l << " sources " << n.src[0].reg
            << "/" << n.src[0].modifier << " " << n.src[1].reg << "/" << n.src[1].modifier << " "
            << n.src[2].reg << "/" << n.src[2].modifier << " cond " << n.condition << " signed "
            << n.isSigned() << " shift " << std::dec << n.srcShift << std::hex << " scale "
            << n.dst.ilCopy[1] << " mods " << n.dst.ilCopy[0] << ": test " << mine << ", back end "
            << theirs;
      }
      ++compared;
    }
  }
  EXPECT_EQ(skipped.size(), 6u);
  EXPECT_GT(compared, 15000u);
}

// ---- running compiled programs ----------------------------------------------------------

struct Run {
  bool ran = false;
  std::string error;
  std::vector<nodeeval::Machine::Emitted> emitted;
};

// The program's inputs for input set k: every component of the first 40
// input registers (the position is register 32), from the special values
// and a seeded generator.
void setInputs(nodeeval::Machine& m, uint32_t k) {
  std::mt19937 rng(1000 + k);
  for (uint32_t reg = 0; reg < 40; ++reg)
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t v = 0;
      if (k == 0)
        v = kSpecial[(reg * 4 + c) % std::size(kSpecial)];
      else if (k == 1)
        v = std::bit_cast<uint32_t>(float(int32_t(reg * 4 + c) - 7) * 0.75f);
      else
        v = rng() % 3 == 0 ? kSpecial[rng() % std::size(kSpecial)]
                           : std::bit_cast<uint32_t>(float(int32_t(rng() % 2001) - 1000) / 64.0f);
      m.setInput(reg, c, v);
    }
}

constexpr uint32_t kInputSets = 4;

Run runProgram(ScCompileState* s, uint32_t inputSet, bool smoothSamples = false) {
  Run r;
  if (!s || !s->program || !s->program->phases || s->phaseCount == 0 ||
      !s->program->phases[0].first) {
    r.error = "no node list";
    return r;
  }
  // The machine of each input set is made once and copied for every run.
  static const std::vector<nodeeval::Machine> prepared = [] {
    std::vector<nodeeval::Machine> machines(kInputSets);
    for (uint32_t k = 0; k < kInputSets; ++k) {
      machines[k].hardwareArithmetic = true;
      machines[k].stepLimit = 20000;
      setInputs(machines[k], k);
    }
    return machines;
  }();
  nodeeval::Machine m = prepared[inputSet % kInputSets];
  m.smoothSamples = smoothSamples;
  // Inputs read through a register are counted from the first marked one.
  uint32_t first = 0;
  if (scNextMarkedIoRegister(&s->inputTable, &first)) m.relativeInputBase = first;
  // Calls name their callee by its label.
  for (uint32_t p = 1; p < s->phaseCount; ++p)
    if (s->program->phases[p].first)
      m.setCallee(s->program->phases[p].label, s->program->phases[p].first);
  const ScPhase& main = s->program->phases[0];
  r.ran = m.run(main.first, nullptr);
  if (!r.ran) r.error = m.errors()[0];
  r.emitted = m.emitted();
  if (r.ran && r.emitted.empty()) r.ran = false, r.error = "the program emitted nothing";
  return r;
}

// Reassociation reorders float arithmetic and merges reciprocals, which
// changes rounding: for the reassociating steps two emitted words also agree
// when both are normal floats within this relative tolerance (at least 1e-4
// absolute, for sums that cancel). Other words, integer and bitwise results among them,
// and the infinities and NaNs of the special inputs, stay bit-identical.
constexpr double kReassociationTolerance = 1e-4;
bool normalFloat(uint32_t v) { return (v & 0x7F800000u) != 0 && (v & 0x7F800000u) != 0x7F800000u; }
bool closeFloats(uint32_t a, uint32_t b) {
  if (!normalFloat(a) || !normalFloat(b)) return false;
  const double x = std::bit_cast<float>(a), y = std::bit_cast<float>(b);
  const double scale = std::max({1.0, std::fabs(x), std::fabs(y)});
  return std::fabs(x - y) <= kReassociationTolerance * scale;
}

// The constant identities turn x + -0.0 and x * 1.0 into a copy of x, which
// does not flush a denormal x the arithmetic flushed: after such a step a
// word that was a zero may be a denormal of the same sign.
bool flushedAlike(uint32_t before, uint32_t after) {
  return (before & 0x7FFFFFFFu) == 0 && (after & 0x7F800000u) == 0 &&
         (before & 0x80000000u) == (after & 0x80000000u);
}

std::string difference(const Run& before, const Run& after, bool tolerant = false,
                       bool unflushed = false) {
  if (!after.ran) return "the program no longer runs: " + after.error;
  if (before.emitted.size() != after.emitted.size())
    return "emitted " + std::to_string(before.emitted.size()) + " words before and " +
           std::to_string(after.emitted.size()) + " after";
  for (size_t i = 0; i < before.emitted.size(); ++i) {
    const auto &a = before.emitted[i], &b = after.emitted[i];
    if (a.opcode != b.opcode ||
        !(sameBits(a.bits, b.bits) || (tolerant && closeFloats(a.bits, b.bits)) ||
          (unflushed && flushedAlike(a.bits, b.bits)))) {
      char text[160];
      snprintf(text, sizeof text,
               "emitted word %zu: 0x%08x (opcode 0x%08x) before, 0x%08x (opcode 0x%08x) after", i,
               a.bits, a.opcode, b.bits, b.opcode);
      return text;
    }
  }
  return "";
}

// ---- wrapping every step ----------------------------------------------------------------

// After the final fix-ups the hardware registers alone say what a node reads
// (a move between two ids of one register is gone): while it lives, every
// general operand of the program names its hardware register instead of its
// id, so the evaluator runs what the hardware would.
class HardwareRegisterView {
 public:
  explicit HardwareRegisterView(ScCompileState* s) : state_(s) {
    if (!s || !s->program || !s->program->phases) return;
    registerClass_ = s->program->currentClass;
    std::vector<std::pair<uint32_t*, uint32_t>> mapped;
    // A read of the input file through a register (kind 1) names that
    // general register.
    auto map = [&](uint32_t* reg, uint32_t kind, const ScInstruction* n, uint32_t isUse) {
      if (kind != kScKindGeneral && kind != 1) return;
      const ScHwOperand o{kScKindGeneral, *reg};
      ScHwRegister h{};
      if (scOperandHwRegister(s, &o, n, isUse, &h) && h.cls == kScHwClassGeneral)
        mapped.push_back({reg, h.number});
    };
    // A forwarded read of a general register's value names the hardware
    // register of its producer, the member of its issue group that writes
    // that id (the use itself left the value's use list when the group was
    // merged).
    auto mapForwarded = [&](ScOperand& o, const ScInstruction* n) {
      if (o.kind != 5 && o.kind != 12 && o.kind != 18) return;
      for (const ScInstruction* p = n->prev; p && p->groupedWithNext(); p = p->prev) {
        if (p->dst.kind != kScKindGeneral) continue;
        for (uint32_t k = 0; k <= (p->extraComponents & 3); ++k) {
          if ((p->dst.reg & ~3u) + ((p->dst.reg + k) & 3) != o.reg) continue;
          const ScHwOperand d{p->dst.kind, p->dst.reg};
          ScHwRegister h{};
          if (scOperandHwRegister(s, &d, p, p->writesDest() ? 0 : 1, &h) && h.cls == kScHwClassGeneral)
            mapped.push_back({&o.reg, (h.number & ~3u) + ((h.number + k) & 3)});
          return;
        }
      }
    };
    for (uint32_t p = 0; p < s->phaseCount; ++p) {
      const ScPhase& phase = s->program->phases[p];
      for (ScInstruction* n = phase.first; n; n = n == phase.last ? nullptr : n->next) {
        map(&n->dst.reg, n->dst.kind, n, n->writesDest() ? 0 : 1);
        for (ScOperand& o : n->src) {
          map(&o.reg, o.kind, n, 1);
          mapForwarded(o, n);
        }
      }
    }
    // Every lookup is made before any id changes.
    for (auto [reg, number] : mapped) {
      saved_.push_back({reg, *reg});
      *reg = number;
    }
  }
  ~HardwareRegisterView() {
    for (auto [reg, id] : saved_) *reg = id;
    // The lookups made their register class current.
    if (registerClass_ < kScRegisterClasses) scSelectRegisterClass(state_, registerClass_);
  }
  HardwareRegisterView(const HardwareRegisterView&) = delete;
  HardwareRegisterView& operator=(const HardwareRegisterView&) = delete;

 private:
  ScCompileState* state_;
  uint32_t registerClass_ = kScNone;
  std::vector<std::pair<uint32_t*, uint32_t>> saved_;
};

// The steps after the final fix-ups, which run on hardware registers.
bool runsOnHardwareRegisters(const std::string& name) {
  return name == "convertTailCalls" || name == "hoistBranches";
}
// Reassociating steps round differently: y * (x + 1.0) as x * y + y,
// (a * v) * t as v * (a * t).
// Float strength reduction adds the scaled step where the program
// multiplied: m x i becomes t + m x k, rounded once per iteration.
// Their runs compare floats within a tolerance, and sample with the smooth
// form, so that a sample coordinate rounded differently samples nearly the
// same value.
bool reassociates(const std::string& name) {
  return name == "reassociateExpressions" || name == "reassociateScalarFactors" ||
         name == "fuseMultiplyAdds" || name == "foldLoopInductionVariables" ||
         name == "optimizeDotProductChains";
}
// The steps that apply the constant identities.
bool flushes(const std::string& name) { return name == "simplifyArithmetic"; }
Run runStep(const std::string& name, ScCompileState* s, uint32_t inputSet) {
  if (reassociates(name)) return runProgram(s, inputSet, true);
  if (!runsOnHardwareRegisters(name)) return runProgram(s, inputSet);
  HardwareRegisterView view(s);
  return runProgram(s, inputSet);
}

// The steps of this issue's passes: a step of these that leaves a runnable
// program unrunnable fails the check; for other steps it is counted.
const std::set<std::string> kPassSteps = {
    "compactTempRegisters",      "coalesceMoves",
    "combinePredicates",         "resetInstructionCounters",
    "forwardOperandDefinitions", "foldImmediateOperands",
    "insertHazardNops",          "removeRedundantMoves",
    "propagateCopiesInPhase",
    "renumberWebs",
    "eliminateDeadCode",
    "propagateConstants",
    "eliminateRedundantInputLoads",
    "eliminatePartialRedundancies",
    "reassociateExpressions",
    "foldZeroCompares",
    "coalesceMoveChains",
    "foldCompareSelects",
    "simplifyArithmetic",
    "mergeComponentInstructions",
    "formFmacDotProducts",
    "reassociateScalarFactors",
    "fuseMultiplyAdds",
    "foldLoopInductionVariables",
    "processSubroutineCalls",
    "analyseLoopNests",
    "optimizeLoopCounters",
    "lowerLoopCompares",
    "rewriteBranchConditions",
    "simplifyIfDiamonds",
    "optimizeIoConstantLoads",
    "markFirstReads",
    "convertTailCalls",
    "hoistBranches",
    "saveRegistersAcrossCalls",
    "scheduleInstructions",
    "scheduleForRegisterPressure",
    "rematerialiseInterpolants",
    "expandFmad",
    "expandLoopBranches",
    "lowerCompareBranches",
    "allocatePredicateRegisters",
    "finalizeInputLoads",
};

struct Checker {
  std::string program;
  bool active = false;  // between the translation and the code output
  // From the register allocation on, the nodes keep their register ids but
  // the hardware registers decide what they read; only the steps that
  // insert or move nodes without touching registers are checked then.
  bool allocated = false;
  uint32_t stepsAfterAllocation = 0;
  bool checks(const char* name) const {
    const std::string n = name;
    return active &&
           (!allocated || n == "insertHazardNops" || n == "convertTailCalls" || n == "hoistBranches");
  }
  uint32_t stepsChecked = 0, stepsNotRun = 0;
  std::map<std::string, uint32_t> notRunBySteps;
  std::map<std::string, uint32_t> changedBySteps;  // checked steps that changed the nodes
  std::map<std::string, std::set<std::string>> notRunPrograms_;  // by step: the programs
  std::vector<std::string> failures;
  std::vector<std::string> notRunPrograms;
  std::string firstError;  // why the current program's first unrunnable step could not run
  // A step to run in place of one of the real steps (the check's own test).
  std::function<void(const char*, ScCompileState*)> mutate;
  // Runs right before a step, before its program is run: sets up what an
  // earlier pass that is not built yet would have left.
  std::function<void(const char*, ScCompileState*)> prepare;
  // Steps that do not run: the program stays as the step before left it.
  std::set<std::string> skipped;

  struct Before {
    Run runs[kInputSets];
    std::string listing;
    uint64_t print = 0;
  };
  std::vector<Before> stack;

  // What the last checked step left: the runs and listing after it, and the
  // print of the program they came from. A step that finds the program as
  // the last one left it starts from those runs; a step that leaves the
  // print as it found it has the runs it started from.
  struct Left {
    bool valid = false;
    Before runs;
  } left;

  void before(const char* name, ScCompileState* s) {
    if (!checks(name)) {
      if (active) ++stepsAfterAllocation;
      return;
    }
    const uint64_t print = nodeeval::runPrint(s);
    if (left.valid && !runsOnHardwareRegisters(name) && !reassociates(name) &&
        left.runs.print == print) {
      stack.push_back(left.runs);
      return;
    }
    Before b;
    b.print = print;
    for (uint32_t k = 0; k < kInputSets; ++k) b.runs[k] = runStep(name, s, k);
    if (b.runs[0].ran) b.listing = listing::phaseListing(s);
    stack.push_back(std::move(b));
  }
  void after(const char* name, ScCompileState* s) {
    if (!checks(name)) return;
    left.valid = false;
    if (mutate) mutate(name, s);
    Before b = std::move(stack.back());
    stack.pop_back();
    if (!b.runs[0].ran) {
      if (firstError.empty()) firstError = b.runs[0].error;
      ++stepsNotRun;
      ++notRunBySteps[name];
      notRunPrograms_[name].insert(program.substr(0, program.find(':')) + " (" + b.runs[0].error + ")");
      return;
    }
    ++stepsChecked;
    const uint64_t print = nodeeval::runPrint(s);
    // The smooth samples' runs are not what the next step compares with.
    if (print == b.print && !runsOnHardwareRegisters(name)) {
      if (!reassociates(name)) left = Left{true, std::move(b)};
      return;
    }
    const std::string listingAfter = listing::phaseListing(s);
    if (listingAfter != b.listing) ++changedBySteps[name];
    // QM_SHOW_STEP=name prints the listings around every change that step makes.
    const char* show = getenv("QM_SHOW_STEP");
    if (listingAfter != b.listing && show && name == std::string(show))
      printf("%s\n---before:\n%s\n---after:\n%s\n", program.c_str(), b.listing.c_str(),
             listingAfter.c_str());
    Before now;
    for (uint32_t k = 0; k < kInputSets; ++k) {
      const Run& a = now.runs[k] = runStep(name, s, k);
      if (!a.ran && !kPassSteps.count(name)) {
        ++stepsNotRun;
        const std::string step = std::string(name) + " (after)";
        ++notRunBySteps[step];
        notRunPrograms_[step].insert(program.substr(0, program.find(':')) + " (" + a.error + ")");
        return;
      }
      // An input set the program did not run on before the step (an earlier
      // step that is not checked left it so) is not this step's doing.
      if (!b.runs[k].ran) continue;
      const std::string d = difference(b.runs[k], a, reassociates(name), flushes(name));
      if (d.empty()) continue;
      failures.push_back("step " + std::string(name) + ", program " + program + ", input set " +
                         std::to_string(k) + ": " + d + "\nbefore:\n" + b.listing + "after:\n" +
                         listingAfter);
      return;
    }
    if (runsOnHardwareRegisters(name) || reassociates(name)) return;
    now.listing = listingAfter;
    now.print = print;
    left = Left{true, std::move(now)};
  }
};

Checker* gChecker = nullptr;
// Option bits the wrapped preparation step sets once it has read the
// host's word, so that passes the preparation leaves off run too.
uint64_t gForcedOptions = 0;
// The scheduler's host words the checked compiles take: the chip family (17
// has co-issue rules of its own), the scheduling variant (mode 3: merging
// while list scheduling, and a second sweep of slot merges) and the
// group-size preference of the list scheduler's selection.
struct SchedulingHost {
  uint32_t chipFamily = 0, schedulingFlag = 0, groupSizePreference = 0;
};
SchedulingHost gSchedulingHost;

template <typename... A>
ScCompileState* stateOf(A... a) {
  ScCompileState* found = nullptr;
  auto pick = [&](auto v) {
    if constexpr (std::is_same_v<decltype(v), ScCompileState*>)
      if (!found) found = v;
  };
  (pick(a), ...);
  return found;
}

template <size_t Id, typename F>
struct Wrapper;
template <size_t Id, typename R, typename... A>
struct Wrapper<Id, R (*)(A...)> {
  static inline R (*original)(A...) = nullptr;
  static inline const char* name = nullptr;
  static R call(A... a) {
    ScCompileState* s = stateOf(a...);
    const std::string n = name;
    if (gChecker->skipped.count(n)) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    if (n == "writeProgramCode") gChecker->active = false;
    if (n == "allocateTempRegisters") gChecker->allocated = true;
    if (s && gChecker->prepare) gChecker->prepare(name, s);
    if (s) gChecker->before(name, s);
    if constexpr (std::is_void_v<R>) {
      original(a...);
      if (s) gChecker->after(name, s);
      if (n == "translateIl") gChecker->active = true;
    } else {
      R r = original(a...);
      if (s && n == "prepareCompile") s->options |= gForcedOptions;
      if (s) gChecker->after(name, s);
      // A translation that failed leaves nothing to check.
      if (n == "translateIl") gChecker->active = int32_t(r) >= 0;
      return r;
    }
  }
};

ScCompileSteps wrappedSteps() {
  ScCompileSteps steps = kScDefaultCompileSteps;
  size_t id = 0;
  (void)id;
#define SC_WRAP_STEP(member, function)                   \
  {                                                      \
    using W = Wrapper<__COUNTER__, decltype(&function)>; \
    W::original = kScDefaultCompileSteps.member;         \
    W::name = #member;                                   \
    steps.member = &W::call;                             \
  }
  SC_COMPILE_STEP_LIST(SC_WRAP_STEP)
#undef SC_WRAP_STEP
  return steps;
}

void compileTokensChecked(Checker& checker, const std::string& name,
                          const std::vector<uint32_t>& tokens, uint64_t optionWord = 0);

void compileChecked(Checker& checker, const std::string& name, const std::string& text,
                    uint64_t optionWord = 0) {
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << name << ": " << error;
  compileTokensChecked(checker, name, tokens, optionWord);
}

void compileTokensChecked(Checker& checker, const std::string& name,
                          const std::vector<uint32_t>& tokens, uint64_t optionWord) {
  checker.program = name;
  checker.active = false;
  checker.allocated = false;
  checker.stack.clear();
  checker.left.valid = false;
  checker.firstError.clear();
  gChecker = &checker;
  const ScCompileSteps steps = wrappedSteps();
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.host.optionWord = optionWord;
    c.host.chipFamily = gSchedulingHost.chipFamily;
    c.host.schedulingFlag = gSchedulingHost.schedulingFlag;
    c.host.groupSizePreference = gSchedulingHost.groupSizePreference;
    auto shader = std::make_unique<ScCompiledShader>();
    const uint32_t before = checker.stepsChecked;
    c.compileTokens(tokens, shader.get());
    if (checker.stepsChecked == before)
      checker.notRunPrograms.push_back(name + " (" + checker.firstError + ")");
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gChecker = nullptr;
}

void report(const Checker& c, const char* what) {
  printf("[ steps    ] %s: %u steps checked, %u not run, %u after the allocation not checked\n",
         what, c.stepsChecked, c.stepsNotRun, c.stepsAfterAllocation);
  for (const auto& [step, count] : c.notRunBySteps) {
    printf("[ not run  ]   %s: %u\n", step.c_str(), count);
    const auto programs = c.notRunPrograms_.find(step);
    if (programs == c.notRunPrograms_.end()) continue;
    for (const std::string& p : programs->second) printf("[ not run  ]     %s\n", p.c_str());
  }
  for (const auto& [step, count] : c.changedBySteps)
    if (kPassSteps.count(step)) printf("[ changed  ]   %s: %u programs\n", step.c_str(), count);
  for (const std::string& p : c.notRunPrograms)
    printf("[ not run  ]   program %s: no step could be checked\n", p.c_str());
  for (const std::string& f : c.failures) ADD_FAILURE() << f;
}

// The option words of the check: none, scheduling (bits 40 and 49), and each
// pass after translation switched on alone with scheduling; its bits are
// set after preparation, which would clear some of them.
struct OptionWord {
  std::string name;
  uint64_t word;
  uint64_t forced = 0;
  SchedulingHost host = {};
};
constexpr uint64_t kSchedule = 1ull << 40 | 1ull << 49;
// Move coalescing (bit 50) and component source packing (bit 11).
constexpr uint64_t kCoalescePack = 1ull << 50 | 1ull << 11;
std::vector<OptionWord> optionWords() {
  std::vector<OptionWord> words = {
      {"default", 0},
      {"scheduled", kSchedule},
      {"scheduled, slot merges only", 1ull << 40},
      {"scheduled, fused merges only", 1ull << 49},
      {"scheduled, forwarded constant loads", kSchedule | 1ull << 12},
      {"scheduled for register pressure", kSchedule | 1ull << 44},
      {"coalesced moves, packed sources", kCoalescePack},
      {"scheduled, coalesced moves, packed sources, forwarded loads",
       kSchedule | kCoalescePack | 1ull << 12},
      {"scheduled on chip 17", kSchedule, 0, {17, 0, 0}},
      {"scheduled on chip 17 for register pressure", kSchedule | 1ull << 44, 0, {17, 0, 0}},
      {"scheduled, merging while listing", kSchedule, 0, {0, 1, 0}},
      {"scheduled, merging while listing, larger groups first", kSchedule, 0, {0, 1, 1}},
      {"scheduled, merging while listing, for register pressure", kSchedule | 1ull << 44, 0, {0, 1, 0}},
      {"scheduled on chip 17, merging while listing", kSchedule, 0, {17, 1, 1}},
      // The driver's own word: every bit set, as production compiles run.
      {"every option bit", ~uint64_t(0)},
  };
  // The pass bits the compile driver reads after translation; copy
  // forwarding across phases and the induction-variable fold need the
  // in-phase forwarding (bit 6) with them.
  const std::vector<std::vector<uint32_t>> passes = {
      {50}, {30}, {30, 32}, {51}, {7}, {19}, {6}, {6, 3}, {6, 3, 63}, {6, 3, 23}, {6, 3, 23, 22},
      {6, 3, 23, 22, 53}, {4}, {24}, {11}, {15}, {2}, {9}, {9, 33},
      {13}, {33}, {48}, {5}, {34}, {47}, {43}, {46}, {45}, {53}, {18}, {36}, {63}, {25},
      {26}, {52}, {21}, {42}};
  for (const std::vector<uint32_t>& bits : passes) {
    OptionWord o{"scheduled, pass bit", kSchedule};
    for (uint32_t b : bits) {
      o.name += " " + std::to_string(b);
      o.forced |= 1ull << b;
    }
    words.push_back(o);
  }
  return words;
}

// Every program of the corpus and of the ARB corpus (as the ARB assembler
// writes it) through the checked compile under one option word.
void checkCorpus(Checker& checker, uint64_t word) {
  const std::vector<std::string> names = qmtest::corpusPrograms();
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    std::string text;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    compileChecked(checker, name, text, word);
  }
  for (const std::string& name : qmtest::arbCorpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kArbCorpusDir + name, &text));
    const std::vector<uint32_t> tokens =
        qmtest::assembleArbProgram(text, qmtest::isArbFragment(name), &error);
    ASSERT_FALSE(tokens.empty()) << name << ": " << error;
    compileTokensChecked(checker, name, tokens, word);
  }
}

TEST(PassEquivalence, CorpusProgramsKeepTheirOutputsAcrossEveryStep) {
  for (const OptionWord& o : optionWords()) {
    gForcedOptions = o.forced;
    gSchedulingHost = o.host;
    Checker checker;
    checkCorpus(checker, o.word);
    gForcedOptions = 0;
    gSchedulingHost = {};
    report(checker, ("corpus, " + o.name).c_str());
    EXPECT_GT(checker.stepsChecked, 100u) << o.name << ": the check runs on most of the corpus";
    // Outputs written through an index are compared at every step.
    for (const auto& [step, programs] : checker.notRunPrograms_)
      for (const std::string& p : programs)
        EXPECT_NE(p.rfind("sm4_vs_relative_output", 0), 0u) << o.name << ", " << step << ": " << p;
    for (const std::string& p : checker.notRunPrograms)
      EXPECT_NE(p.rfind("sm4_vs_relative_output", 0), 0u) << o.name << ": " << p;
    if (o.forced & 1ull << 7) {
      EXPECT_GT(checker.changedBySteps["removeRedundantMoves"], 0u) << o.name;
    }
    if (o.forced & 1ull << 30) {
      EXPECT_GT(checker.changedBySteps["propagateConstants"], 0u) << o.name;
    }
    if (o.forced & 1ull << 6) {
      EXPECT_GT(checker.changedBySteps["propagateCopiesInPhase"], 0u) << o.name;
    }
    if (o.forced & 1ull << 2) {
      EXPECT_GT(checker.changedBySteps["renumberWebs"], 0u) << o.name;
    }
    if (o.forced & 1ull << 51) {
      EXPECT_GT(checker.changedBySteps["eliminateRedundantInputLoads"], 0u) << o.name;
    }
    if ((o.forced & (1ull << 6 | 1ull << 3)) == (1ull << 6 | 1ull << 3)) {
      EXPECT_GT(checker.changedBySteps["eliminatePartialRedundancies"], 0u) << o.name;
    }
    if (o.forced & 1ull << 4) {
      EXPECT_GT(checker.changedBySteps["eliminateDeadCode"], 0u) << o.name;
    }
    if (o.forced & 1ull << 43) {
      EXPECT_GT(checker.changedBySteps["coalesceMoveChains"], 0u) << o.name;
    }
    // Strength reduction with both loop-counter bits clear reduces and
    // rewrites the corpus loops.
    if ((o.forced & 1ull << 22) && !(o.forced & 1ull << 53)) {
      EXPECT_GT(checker.changedBySteps["foldLoopInductionVariables"], 0u) << o.name;
    }
    if (o.forced & 1ull << 36) {
      EXPECT_GT(checker.changedBySteps["foldZeroCompares"], 0u) << o.name;
    }
    if (o.word & kSchedule) {
      EXPECT_GT(checker.changedBySteps["scheduleInstructions"], 0u) << o.name;
    }
    if (o.word & 1ull << 44) {
      EXPECT_GT(checker.changedBySteps["scheduleForRegisterPressure"], 0u) << o.name;
    }
    if (o.word & kCoalescePack) {
      EXPECT_GT(checker.changedBySteps["coalesceMoves"], 0u) << o.name;
      EXPECT_GT(checker.changedBySteps["forwardOperandDefinitions"], 0u) << o.name;
    }
  }
}

// ---- the IL rewrites: each pass's bit off and on ---------------------------------------

// The IL passes run before translation, where the evaluator cannot look:
// a program compiles with a pass's bit clear and set, and what the two
// translated programs emit is compared (floats within the reassociation
// tolerance for the passes that round differently: a multiply by a
// reciprocal root for a division by the root, the scale of a dot product
// applied to its sum, NRM as dot product, root and multiply).
struct Translated {
  bool ran = false;
  Run runs[kInputSets];
  std::string listing;
};
Translated* gTranslated = nullptr;

uint32_t translateAndRun(ScHost* host, ScCompileState* s) {
  const uint32_t status = scTranslateIl(host, s);
  if (int32_t(status) >= 0 && gTranslated) {
    gTranslated->ran = true;
    for (uint32_t k = 0; k < kInputSets; ++k) gTranslated->runs[k] = runProgram(s, k);
    gTranslated->listing = listing::phaseListing(s);
  }
  return status;
}

Translated translatedOnce(const std::vector<uint32_t>& tokens, uint64_t options) {
  Translated t;
  gTranslated = &t;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.translateIl = translateAndRun;
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.host.optionWord = options;
    auto shader = std::make_unique<ScCompiledShader>();
    c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gTranslated = nullptr;
  return t;
}

// Programs that reach the IL passes: NRM, SUB and dot products of scaled
// operands in SM3; DIV by SQRT, a float loop counter and a dot product of a
// scaled operand in a loop in SM4.
const char* const kIlPassPrograms[] = {
    "vs_2_0\ndcl_position v0\ndcl_normal v1\ndef c0, 2.0, 0.5, -1.0, 3.0\nnrm r0.xyz, v1\n"
    "sub r1, v0, c0\nmul r2.xyz, c0.x, v1\ndp3 r3.x, v0, r2\nmul r4.xyz, r1, v1\n"
    "dp3 r5.x, c0.yyyy, r4\nmov oPos, r1\nmov oD0, r0\nmov oD1, r3.x\nmov oT0, r5.x\n",
    "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndef c0, 0.5, 2.0, 0.0, 1.0\nnrm r0.xyz, v0\n"
    "mul r1.xyz, c0.y, v1\ndp3 r2.x, r0, r1\nsub r3, v0, -v1\nmov r3.w, r2.x\nmov oC0, r3\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 5\nsqrt r0.xyzw, v0.xyzw\ndiv r1.xyzw, v1.xyzw, r0.xyzw\n"
    "mov r2.x, l(0.0)\nmov r3.xyzw, l(0,0,0,0)\nloop\n  ge r2.y, r2.x, l(3.0)\n  breakc_nz r2.y\n"
    "  ftoi r2.z, r2.x\n  iadd r3.x, r3.x, r2.z\n  add r3.yzw, r3.yyzw, v1.xxyz\n"
    "  add r2.x, r2.x, l(1.0)\nendloop\nmov o0.xyzw, r1.xyzw\nitof o1.x, r3.x\n"
    "mov o1.yzw, r3.yyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 4\nmov r3.xyzw, l(0,0,0,0)\nmov r2.x, l(0)\n"
    "loop\n  ige r2.y, r2.x, l(2)\n  breakc_nz r2.y\n  mul r0.xyz, v0.xxxx, v1.xyzx\n"
    "  dp3 r1.x, v2.xyzx, r0.xyzx\n  add r3.xyzw, r3.xyzw, r1.xxxx\n  iadd r2.x, r2.x, l(1)\n"
    "endloop\nmov o0.xyzw, r3.xyzw\nret\n",
};

uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// vs_4_0 with an immediate constant buffer of one element and two reads of
// the non-inline vector l(1.5, -3.0, 0.75, 5.0).
std::vector<uint32_t> pooledImmediateProgram() {
  using sm4t::ilOpcode;
  using sm4t::reg4;
  sm4t::Program vs(sm4t::version(sm4t::kVertex, 4, 0));
  vs.add({sm4t::customData(3), 6, floatBits(2.0f), floatBits(0.5f), floatBits(7.0f),
          floatBits(9.0f)});
  const uint32_t imm = sm4t::Operand{}.comps(sm4t::kComp4).type(sm4t::kImmediate32);
  const uint32_t a = floatBits(1.5f), b = floatBits(-3.0f), c = floatBits(0.75f),
                 d = floatBits(5.0f);
  vs.add({ilOpcode(kScIl4DclInput, 3), reg4(sm4t::kInput).mask(0xF), 0,
          ilOpcode(kScIl4DclOutputSiv, 4), reg4(sm4t::kOutput).mask(0xF), 0, 1,
          ilOpcode(kScIl4DclOutput, 3), reg4(sm4t::kOutput).mask(0xF), 1,
          ilOpcode(kScIl4DclTemps, 2), 2,
          ilOpcode(kScIl4Mul, 10), reg4(sm4t::kTemp).mask(0xF), 0,
          reg4(sm4t::kInput).swizzle(0, 1, 2, 3), 0, imm, a, b, c, d,
          ilOpcode(kScIl4Add, 10), reg4(sm4t::kTemp).mask(0xF), 1,
          reg4(sm4t::kTemp).swizzle(0, 1, 2, 3), 0, imm, a, b, c, d,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 0,
          reg4(sm4t::kTemp).swizzle(0, 1, 2, 3), 0,
          ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0xF), 1,
          reg4(sm4t::kTemp).swizzle(0, 1, 2, 3), 1,
          ilOpcode(kScIl4Ret, 1)});
  return vs.finish();
}

TEST(PassEquivalence, IlPassesKeepTheTranslatedOutputs) {
  std::vector<std::pair<std::string, std::vector<uint32_t>>> programs;
  for (const std::string& name : qmtest::corpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << name << ": " << error;
    programs.emplace_back(name, tokens);
  }
  for (const std::string& name : qmtest::arbCorpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kArbCorpusDir + name, &text));
    programs.emplace_back(name, qmtest::assembleArbProgram(text, qmtest::isArbFragment(name), &error));
    ASSERT_FALSE(programs.back().second.empty()) << name << ": " << error;
  }
  uint32_t n = 0;
  for (const char* text : kIlPassPrograms) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error << "\n" << text;
    programs.emplace_back("IL pass program " + std::to_string(n++), tokens);
  }
  programs.emplace_back("pooled immediates", pooledImmediateProgram());

  struct Pass {
    const char* name;
    uint32_t bit;
    bool rounds;
  } passes[] = {{"immediate pooling", 14, false}, {"DIV by SQRT", 28, true},
                {"loop counters", 31, false},     {"NRM and SUB", 8, true},
                {"dot products", 9, true}};
  for (const Pass& pass : passes) {
    uint32_t compared = 0, changed = 0;
    for (const auto& [name, tokens] : programs) {
      const Translated off = translatedOnce(tokens, 0), on = translatedOnce(tokens, 1ull << pass.bit);
      ASSERT_EQ(off.ran, on.ran) << pass.name << ", " << name;
      if (!off.ran || !off.runs[0].ran) continue;
      ++compared;
      if (off.listing != on.listing) ++changed;
      for (uint32_t k = 0; k < kInputSets; ++k) {
        const std::string d = difference(off.runs[k], on.runs[k], pass.rounds);
        EXPECT_EQ(d, "") << pass.name << ", " << name << ", input set " << k << "\nbit clear:\n"
                         << off.listing << "bit set:\n" << on.listing;
      }
    }
    printf("[ IL pass  ] %s: %u programs compared, %u changed\n", pass.name, compared, changed);
    EXPECT_GT(compared, 20u) << pass.name;
    EXPECT_GT(changed, 0u) << pass.name;
  }
}

// ---- random programs --------------------------------------------------------------------

const char* const kSm4Swizzles[] = {"xyzw", "yzwx", "xxxx", "wzyx", "zzyy"};

std::string randomSm4Program(std::mt19937& rng) {
  std::string p =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
      "dcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 5\n";
  bool called = false;
  uint32_t loops = 0;
  for (uint32_t r = 0; r < 4; ++r)
    p += "mov r" + std::to_string(r) + ".xyzw, v" + std::to_string(r % 3) + ".xyzw\n";
  auto reg = [&] { return "r" + std::to_string(rng() % 4); };
  auto src = [&] {
    const uint32_t pick = rng() % 6;
    std::string s = pick < 4 ? reg() : "v" + std::to_string(rng() % 3);
    s += std::string(".") + kSm4Swizzles[rng() % std::size(kSm4Swizzles)];
    if (rng() % 5 == 0) s = "-" + s;
    if (pick == 5) {
      const float values[] = {0.0f, 1.0f, 0.5f, -2.0f, 3.0f, 0.25f, 4.0f, -1.0f};
      char lit[96];
      snprintf(lit, sizeof lit, "l(%#g, %#g, %#g, %#g)", values[rng() % 8], values[rng() % 8],
               values[rng() % 8], values[rng() % 8]);
      s = lit;
    }
    return s;
  };
  uint32_t depth = 0;
  bool elseSeen[3] = {};
  const uint32_t count = 4 + rng() % 10;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t op = rng() % 13;
    const std::string d = reg() + ".xyzw";
    switch (op) {
      case 0: p += "add " + d + ", " + src() + ", " + src() + "\n"; break;
      case 1: p += "mul " + d + ", " + src() + ", " + src() + "\n"; break;
      case 2: p += "mad " + d + ", " + src() + ", " + src() + ", " + src() + "\n"; break;
      case 3: p += "mov " + d + ", " + src() + "\n"; break;
      case 4: p += "min " + d + ", " + src() + ", " + src() + "\n"; break;
      case 5: p += "max " + d + ", " + src() + ", " + src() + "\n"; break;
      case 6: p += "mov_sat " + d + ", " + src() + "\n"; break;
      case 7:
        if (depth < 2) {
          p += "lt " + reg() + ".x, " + reg() + ".x, " + reg() + ".y\n";
          p += "if_nz r" + std::to_string(rng() % 4) + ".x\n";
          elseSeen[++depth] = false;
        }
        break;
      case 8:
        if (depth > 0 && !elseSeen[depth]) p += "else\n", elseSeen[depth] = true;
        break;
      case 9:
        if (depth > 0) p += "endif\n", --depth;
        break;
      case 10:  // a loop of a small constant trip count (r4 counts), not nested
        if (loops == 0 && depth == 0) {
          ++loops;
          p += "mov r4.x, l(0)\nloop\n  ige r4.y, r4.x, l(" + std::to_string(1 + rng() % 3) +
               ")\n  breakc_nz r4.y\n  add " + d + ", " + src() + ", " + src() +
               "\n  iadd r4.x, r4.x, l(1)\nendloop\n";
        }
        break;
      case 11:
        if (depth == 0) p += "call l0\n", called = true;
        break;
      default: break;
    }
  }
  while (depth > 0) p += "endif\n", --depth;
  p += "mov o0.xyzw, r0.xyzw\nadd o1.xyzw, r1.xyzw, r2.xyzw\nret\n";
  if (called) p += "label l0\nmad r1.xyzw, r1.xyzw, " + src() + ", r2.xyzw\nret\n";
  return p;
}

std::string randomSm3Program(std::mt19937& rng) {
  std::string p =
      "vs_2_0\ndcl_position v0\ndcl_color v1\ndef c0, 1.0, 0.5, 0.25, 0.0\n"
      "def c1, -2.0, 3.0, 4.0, 0.75\nmov r0, v0\nmov r1, v1\nmov r2, c0\n";
  const char* const swz[] = {"", ".x", ".yzwx", ".wzyx", ".y"};
  auto src = [&] {
    const uint32_t pick = rng() % 7;
    std::string s = pick < 3   ? "r" + std::to_string(pick)
                    : pick < 5 ? "v" + std::to_string(pick - 3)
                               : "c" + std::to_string(pick - 5);
    s += swz[rng() % std::size(swz)];
    if (rng() % 5 == 0) s = "-" + s;
    return s;
  };
  const uint32_t count = 3 + rng() % 8;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string d = "r" + std::to_string(rng() % 3);
    switch (rng() % 6) {
      case 0: p += "add " + d + ", " + src() + ", " + src() + "\n"; break;
      case 1: p += "mul " + d + ", " + src() + ", " + src() + "\n"; break;
      case 2: p += "mad " + d + ", " + src() + ", " + src() + ", " + src() + "\n"; break;
      case 3: p += "min " + d + ", " + src() + ", " + src() + "\n"; break;
      case 4: p += "max " + d + ", " + src() + ", " + src() + "\n"; break;
      default: p += "mov " + d + ", " + src() + "\n"; break;
    }
  }
  p += "mov oPos, r0\nmov oD0, r1\n";
  return p;
}

TEST(PassEquivalence, RandomProgramsKeepTheirOutputsAcrossEveryStep) {
  Checker checker;
  std::mt19937 rng(8585);
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string text = i % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
    const uint64_t options[] = {0, kCoalescePack, kSchedule, kSchedule | kCoalescePack};
    compileChecked(checker, "random " + std::to_string(i) + ":\n" + text, text, options[i / 2 % 4]);
  }
  report(checker, "random programs");
  EXPECT_GT(checker.stepsChecked, 200u);
  EXPECT_GT(checker.changedBySteps["forwardOperandDefinitions"], 0u);
}

// Run by hand (too long for CI): the corpus under every option word with one
// bit cleared from the driver's all-ones word and from the per-application
// defaults (bit 54 or bit 44 clear). QM_SWEEP_WORDS="hex,hex" checks those
// words alone; QM_SWEEP_HOST="family,flag,preference" compiles for that
// scheduler host; QM_SWEEP_RANDOM=seed checks 60 random programs of that
// seed in place of the corpus; QM_SWEEP_REPORT=1 prints each word's report.
TEST(PassEquivalence, DISABLED_CorpusProgramsKeepTheirOutputsWithOneOptionBitCleared) {
  if (const char* host = getenv("QM_SWEEP_HOST"))
    sscanf(host, "%u,%u,%u", &gSchedulingHost.chipFamily, &gSchedulingHost.schedulingFlag,
           &gSchedulingHost.groupSizePreference);
  std::vector<uint64_t> words;
  if (const char* listed = getenv("QM_SWEEP_WORDS")) {
    for (const char* at = listed; *at;) {
      char* end = nullptr;
      words.push_back(strtoull(at, &end, 16));
      if (end == at) break;
      at = *end == ',' ? end + 1 : end;
    }
  } else {
    for (const uint64_t base : {~uint64_t(0), ~(uint64_t(1) << 54), ~(uint64_t(1) << 44)})
      for (uint32_t bit = 0; bit < 64; ++bit)
        if (base >> bit & 1) words.push_back(base & ~(1ull << bit));
  }
  for (const uint64_t word : words) {
    Checker checker;
    if (const char* seed = getenv("QM_SWEEP_RANDOM")) {
      std::mt19937 rng(uint32_t(strtoul(seed, nullptr, 10)));
      for (uint32_t i = 0; i < 60; ++i) {
        const std::string text = i % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
        compileChecked(checker, "random " + std::to_string(i) + ":\n" + text, text, word);
      }
    } else {
      checkCorpus(checker, word);
    }
    char name[40];
    snprintf(name, sizeof name, "word %016llx", static_cast<unsigned long long>(word));
    printf("[ steps    ] %s: %u steps checked, %u not run, %zu failed\n", name,
           checker.stepsChecked, checker.stepsNotRun, checker.failures.size());
    for (const std::string& f : checker.failures) ADD_FAILURE() << name << ", " << f;
    if (getenv("QM_SWEEP_REPORT")) report(checker, name);
  }
  gSchedulingHost = {};
}

// Seeded random programs through every way of scheduling: the default
// mode, chip 17's co-issue rules, merging while listing (with and without
// the preference for larger groups) and register-pressure scheduling.
TEST(PassEquivalence, RandomProgramsKeepTheirOutputsAcrossTheSchedulers) {
  const struct {
    uint64_t options;
    SchedulingHost host;
  } variants[] = {
      {kSchedule, {}},
      {kSchedule | 1ull << 44, {}},
      {kSchedule, {17, 0, 0}},
      {kSchedule | 1ull << 44, {17, 0, 0}},
      {kSchedule, {0, 1, 0}},
      {kSchedule | 1ull << 44, {0, 1, 1}},
      {kSchedule | kCoalescePack, {17, 1, 1}},
  };
  Checker checker;
  std::mt19937 rng(8787);
  for (uint32_t i = 0; i < 24; ++i) {
    const std::string text = i % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
    for (const auto& v : variants) {
      gSchedulingHost = v.host;
      compileChecked(checker, "random " + std::to_string(i) + ":\n" + text, text, v.options);
    }
  }
  gSchedulingHost = {};
  report(checker, "random programs, every scheduler");
  EXPECT_GT(checker.changedBySteps["scheduleInstructions"], 100u);
  EXPECT_GT(checker.changedBySteps["scheduleForRegisterPressure"], 30u);
}

// The same random programs with input-load hoisting, web renumbering and
// dead-code elimination on: swizzled partial writes, branches, loops and
// calls give webs that share registers and results nobody reads.
TEST(PassEquivalence, RandomProgramsKeepTheirOutputsWithRenumberedWebsAndDeadCodeRemoved) {
  Checker checker;
  std::mt19937 rng(8686);
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string text = i % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
    compileChecked(checker, "random " + std::to_string(i) + ":\n" + text, text,
                   (i % 4 < 2 ? 0 : kSchedule | kCoalescePack) | 1ull << 2 | 1ull << 4 |
                       1ull << 51);
  }
  report(checker, "random programs, renumbered webs, dead code removed");
  EXPECT_GT(checker.changedBySteps["renumberWebs"], 20u);
  EXPECT_GT(checker.changedBySteps["eliminateDeadCode"], 5u);
}

// Programs made for the cases of move coalescing and component source
// packing: copies into and out of temporaries, a copy whose source is written
// again while the copy is still read, swizzled sources that scatter each
// component's value, a component written in a branch, a loop, and texel
// loads whose coordinates are copied.
const char* const kCoalescePackPrograms[] = {
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 4\nmov r0.xyzw, v0.xyzw\nadd r1.xyzw, r0.xyzw, v1.xyzw\n"
    "mov r2.xyzw, r1.xyzw\nmul r1.xyzw, r1.xyzw, l(2.0, 2.0, 2.0, 2.0)\n"
    "add o0.xyzw, r2.xyzw, r1.xyzw\nmov o1.xyzw, r0.wzyx\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 4\nmul r0.xyzw, v0.xyzw, v1.yzxw\n"
    "add r1.xyzw, r0.zxyw, v1.xyzw\nmad r2.xyzw, r1.wzyx, r0.yxwz, v0.zwxy\n"
    "mov o0.xyzw, r2.xyzw\nmul o1.xyzw, r1.yzxw, r2.zxyw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 4\nmov r0.xyzw, v0.xyzw\nlt r3.x, v0.x, v1.x\n"
    "if_nz r3.x\n  mov r0.y, v1.z\n  add r1.xyzw, r0.yxzw, v1.xyzw\nelse\n"
    "  mul r1.xyzw, r0.zyxw, v1.wzyx\nendif\nmov r2.x, l(0)\nloop\n"
    "  ige r2.y, r2.x, l(2)\n  breakc_nz r2.y\n  add r1.xyzw, r1.yzxw, r0.xyzw\n"
    "  iadd r2.x, r2.x, l(1)\nendloop\nmov o0.xyzw, r1.xyzw\nmov o1.xyzw, r0.xyzw\nret\n",
    "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_input_ps linear v1.xyzw\n"
    "dcl_output o0.xyzw\ndcl_temps 3\nftoi r0.xy, v1.yxxx\nmul r2.xyzw, v1.wzyx, v1.yxwz\n"
    "mov r0.zw, l(0, 0, 1, 2)\nld r1.xyzw, r0.xyzw, t0.xyzw\nld r2.xyzw, r0.yxww, t0.wzyx\n"
    "add o0.xyzw, r1.zxyw, r2.xyzw\nret\n",
    "vs_2_0\ndcl_position v0\ndcl_color v1\ndef c0, 1.0, 0.5, -2.0, 0.0\nmov r0, v0\n"
    "mul r1, r0.yzxw, v1.wzyx\nmov r2, r1\nadd r1, r1.zxyw, c0\nmad oPos, r2.yxwz, r1, r0\n"
    "mov oD0, r1.wzyx\n",
};

TEST(PassEquivalence, CoalescingAndPackingProgramsKeepTheirOutputs) {
  Checker checker;
  uint32_t i = 0;
  for (const char* text : kCoalescePackPrograms)
    for (uint64_t options : {kCoalescePack, uint64_t(kSchedule | kCoalescePack | 1ull << 12)})
      compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
  report(checker, "coalescing and packing cases");
  EXPECT_GT(checker.changedBySteps["coalesceMoves"], 0u);
  EXPECT_GT(checker.changedBySteps["forwardOperandDefinitions"], 0u);
  EXPECT_TRUE(checker.notRunPrograms.empty());
}

// ---- divergent flow ------------------------------------------------------------------

// Programs whose flow the predication turns into mask writes and guards, or
// leaves (loops, switches): nested ifs with elses, conditional returns in the
// main program and in a subroutine, calls under an if and conditional calls,
// a counted loop with a break and a continue, a switch.
const char kFlowHead[] =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 4\nmov r0.xyzw, v0.xyzw\nlt r1.x, v0.x, v1.x\nlt r1.y, v0.y, v1.y\n";
const char* const kFlowPrograms[] = {
    // nested ifs, both arms
    "if_nz r1.x\nadd r0.xyzw, r0.xyzw, v1.xyzw\nif_nz r1.y\nmul r0.xyzw, r0.xyzw, v1.xyzw\n"
    "else\nmov r0.x, l(2.0)\nendif\nadd r0.y, r0.y, l(1.0)\nelse\nif_z r1.y\n"
    "mov r0.z, l(3.0)\nendif\nendif\nmov o0.xyzw, r0.xyzw\nret\n",
    // an if whose arms both end in a nested if
    "if_z r1.x\nif_nz r1.y\nmov r0.w, l(5.0)\nendif\nelse\nif_nz r1.y\nmov r0.w, l(6.0)\n"
    "else\nmov r0.w, l(7.0)\nendif\nendif\nmov o0.xyzw, r0.xyzw\nret\n",
    // a conditional return of the main program
    "mov o0.xyzw, v0.xyzw\nretc_nz r1.x\nadd r0.xyzw, r0.xyzw, v1.xyzw\nmov o0.xyzw, r0.xyzw\nret\n",
    // a conditional return inside an if
    "if_nz r1.y\nmov o0.xyzw, v1.xyzw\nretc_nz r1.x\nendif\nmov o0.xyzw, r0.xyzw\nret\n",
    // a call under an if; the subroutine returns early under a condition
    "if_nz r1.x\ncall l0\nendif\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
    "add r0.xyzw, r0.xyzw, v1.xyzw\nretc_nz r1.y\nmul r0.xyzw, r0.xyzw, v1.xyzw\nret\n",
    // a conditional call, and an unconditional one
    "callc_nz r1.x, l0\ncall l1\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
    "add r0.xyzw, r0.xyzw, v1.xyzw\nret\nlabel l1\nif_nz r1.y\nmul r0.x, r0.x, l(3.0)\nendif\nret\n",
    // a counted loop with a break and a continue
    "mov r2.x, l(0)\nloop\nige r1.z, r2.x, l(4)\nbreakc_nz r1.z\niadd r2.x, r2.x, l(1)\n"
    "lt r1.w, r0.x, v1.x\nif_nz r1.w\nadd r0.x, r0.x, l(1.0)\ncontinue\nendif\n"
    "mul r0.y, r0.y, l(2.0)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
    // a switch with a case that falls through
    "ftoi r2.x, v1.x\nswitch r2.x\ncase 0\nadd r0.x, r0.x, l(1.0)\ncase 1\n"
    "mul r0.y, r0.y, l(3.0)\nbreak\ndefault\nmov r0.z, l(0.5)\nbreak\nendswitch\n"
    "mov o0.xyzw, r0.xyzw\nret\n",
    // arms long enough for skip branches over them, one nesting an if
    "if_nz r1.x\nadd r0.xyzw, r0.xyzw, v1.xyzw\nmul r0.xyzw, r0.xyzw, v1.xyzw\n"
    "add r0.xyzw, r0.xyzw, v0.xyzw\nif_nz r1.y\nmul r0.xyzw, r0.xyzw, v0.xyzw\n"
    "add r0.xyzw, r0.xyzw, v1.xyzw\nmul r0.xyzw, r0.xyzw, v1.xyzw\nadd r0.xyzw, r0.xyzw, v0.xyzw\n"
    "endif\nelse\nmul r0.xyzw, r0.xyzw, v0.xyzw\nadd r0.xyzw, r0.xyzw, v1.xyzw\n"
    "mul r0.xyzw, r0.xyzw, v1.xyzw\nadd r0.xyzw, r0.xyzw, v0.xyzw\nendif\n"
    "mov o0.xyzw, r0.xyzw\nret\n",
    // a subroutine that calls itself 2 or 3 deep under an if, and one that
    // returns early before calling itself: what follows each inner call
    // runs under the caller's masks and entry condition again
    "ftoi r2.x, v1.x\nimax r2.x, r2.x, l(2)\nimin r2.x, r2.x, l(3)\ncall l0\n"
    "mov o0.xyzw, r0.xyzw\nret\nlabel l0\nadd r0.xyzw, r0.xyzw, v1.xyzw\nilt r1.z, l(0), r2.x\n"
    "if_nz r1.z\niadd r2.x, r2.x, l(-1)\ncall l0\nmul r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)\n"
    "endif\nadd r0.x, r0.x, l(1.0)\nret\n",
    "ftoi r2.x, v1.y\nimax r2.x, r2.x, l(2)\nimin r2.x, r2.x, l(3)\neq r1.w, v0.x, v0.x\nif_nz r1.w\ncall l0\nendif\n"
    "mov o0.xyzw, r0.xyzw\nret\nlabel l0\nmul r0.xyzw, r0.xyzw, v1.xyzw\nilt r1.z, l(0), r2.x\n"
    "retc_z r1.z\niadd r2.x, r2.x, l(-1)\ncall l0\nif_nz r1.y\nadd r0.y, r0.y, l(2.0)\nendif\n"
    "add r0.xyzw, r0.xyzw, v0.xyzw\nret\n",
};

// Counted loops of the SM3 family: a loop with a conditional break, nested
// repeats with an if, a repeat whose body calls a subroutine under an if.
const char kSm3FlowHead[] =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
    "def c0, 1.0, 0.5, 0.25, 0.0\ndefi i0, 4, 0, 1, 0\ndefi i1, 3, 0, 1, 0\nmov r0, v0\n";
const char* const kSm3FlowPrograms[] = {
    "loop aL, i0\nadd r0, r0, c0.y\nbreak_gt r0.x, v1.x\nmul r0.y, r0.y, c0.x\nendloop\n"
    "mov o0, r0\n",
    "rep i0\nrep i1\nif_lt r0.x, v1.y\nadd r0.x, r0.x, c0.z\nelse\nmul r0.z, r0.z, c0.y\nendif\n"
    "endrep\nadd r0.w, r0.w, c0.x\nendrep\nmov o0, r0\n",
    "rep i1\nif_gt r0.y, v1.x\ncall l0\nendif\nendrep\nmov o0, r0\nret\nlabel l0\n"
    "mul r0, r0, c0.y\nret\n",
};

TEST(PassEquivalence, FlowProgramsKeepTheirOutputsWhenPredicated) {
  Checker checker;
  // Skip branches the predication leaves (bit 10).
  uint32_t skips = 0, frames = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    if (std::string(name) != "processSubroutineCalls") return;
    for (uint32_t p = 0; p < s->phaseCount; ++p)
      for (ScInstruction* n = s->program->phases[p].first; n; n = n->next) {
        skips += n->opcode == 0x82021903 && n->flowKind == 18;
        frames += n->opcode == 0x84820e01 && n->extraComponents == 2;
        if (n == s->program->phases[p].last) break;
      }
  };
  uint32_t i = 0;
  std::vector<std::string> texts;
  for (const char* body : kFlowPrograms) texts.push_back(std::string(kFlowHead) + body);
  for (const char* body : kSm3FlowPrograms) texts.push_back(std::string(kSm3FlowHead) + body);
  for (const std::string& text : texts)
    for (uint64_t options : {uint64_t(0), kSchedule, uint64_t(kSchedule | 1ull << 10 | 1ull << 18)})
      compileChecked(checker, "flow case " + std::to_string(i++) + ":\n" + text, text, options);
  report(checker, "flow cases");
  // Most of them are predicated, and every one of them ran through the step.
  EXPECT_GE(checker.changedBySteps["processSubroutineCalls"], 21u);
  EXPECT_GT(frames, 0u) << "the recursive programs keep masks in their register-stack frames";
  EXPECT_GT(skips, 0u);
  EXPECT_EQ(checker.notRunBySteps.count("processSubroutineCalls"), 0u);
  EXPECT_TRUE(checker.notRunPrograms.empty());
}

// Loops for the unrolling, the loop counters, the loop-compare lowering and
// the rotation: counted loops of known trip counts (one reading inputs
// indexed by its counter, one sampling), loops whose bound comes from an
// input, loops left through a break behind an if, nested loops and an SM1-3
// loop and repeat.
const char* const kLoopPrograms[] = {
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\ndcl_input v3.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 3\nmov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n"
    "  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n  add r0.xyzw, r0.xyzw, v[r1.x + 0].xyzw\n"
    "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(2)\nloop\n  ige r1.y, r1.x, l(7)\n  breakc_nz r1.y\n"
    "  mad r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5), v1.xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\n"
    "mov o0.xyzw, r0.xyzw\nret\n",
    "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0\ndcl_input_ps linear v1.xyzw\n"
    "dcl_output o0.xyzw\ndcl_temps 3\nmov r0.xyzw, v1.xyzw\nmov r1.x, l(0)\nloop\n"
    "  ige r1.y, r1.x, l(2)\n  breakc_nz r1.y\n  sample r2.xyzw, r0.xyxx, t0.xyzw, s0\n"
    "  add r0.xyzw, r0.xyzw, r2.xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
    "mov r0.xyzw, v0.xyzw\nftoi r3.x, v1.x\nimax r3.x, r3.x, l(0)\nimin r3.x, r3.x, l(6)\n"
    "mov r1.x, l(0)\nloop\n  ige r1.y, r1.x, r3.x\n  breakc_nz r1.y\n  add r0.xyzw, r0.xyzw, v1.xyzw\n"
    "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  add r0.xyzw, r0.xyzw, v1.xyzw\n"
    "  iadd r1.x, r1.x, l(1)\n  lt r2.x, l(4.0), r0.x\n  if_nz r2.x\n    mul r0.xyzw, r0.xyzw, l(0.25, 0.25, 0.25, 0.25)\n"
    "  endif\n  ige r1.y, r1.x, l(5)\n  breakc_nz r1.y\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n"
    "  mov r1.z, l(0)\n  loop\n    ige r1.w, r1.z, l(2)\n    breakc_nz r1.w\n"
    "    add r0.xyzw, r0.xyzw, v1.xyzw\n    iadd r1.z, r1.z, l(1)\n  endloop\n"
    "  mul r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)\n  iadd r1.x, r1.x, l(1)\nendloop\n"
    "mov o0.xyzw, r0.xyzw\nret\n",
    "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_color o1\ndefi i0, 3, 0, 1, 0\n"
    "defi i1, 2, 0, 0, 0\nmov r0, v0\nmov r1, v1\nloop aL, i0\n  add r0, r0, v1\nendloop\n"
    "rep i1\n  mul r1, r1, v0\nendrep\nmov o0, r0\nmov o1, r1\n",
    // A loop whose count is the same for every lane, in a program with a
    // call: marked uniform, it keeps its branches for the loop counters.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 3\n"
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n"
    "  add r0.xyzw, r0.xyzw, v[r1.x + 0].xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\ncall l0\n"
    "mov o0.xyzw, r0.xyzw\nret\nlabel l0\nmul r0.xyzw, r0.xyzw, v1.xxxx\nret\n",
    // Inputs indexed by the counter from the second declared register on:
    // the reads through the index count from register 1.
    "vs_4_0\ndcl_input v1.xyzw\ndcl_input v2.xyzw\ndcl_input v3.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 3\nmov r0.xyzw, v1.xyzw\nmov r1.x, l(0)\nloop\n"
    "  ige r1.y, r1.x, l(2)\n  breakc_nz r1.y\n  mad r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5), v[r1.x + 2].xyzw\n"
    "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n",
};

// The add right before each loop's back-branch is the induction update the
// induction recording marks.
void markInductionUpdates(ScCompileState* s) {
  for (uint32_t p = 0; p < s->phaseCount; ++p)
    for (ScInstruction* n = s->program->phases[p].first; n; n = n->next) {
      if (n->flowKind == kScFlowLoopBack && n->prev &&
          (n->prev->opcode == 0x8d0f0884 || n->prev->opcode == 0x8c8b0c84))
        n->prev->passFlags3 |= kScInductionRecorded;
      if (n == s->program->phases[p].last) break;
    }
}

TEST(PassEquivalence, LoopProgramsKeepTheirOutputsAcrossTheLoopPasses) {
  // Loop unrolling (16, 17), rotation (18), loop counters (53) and batching
  // (45), with the loop heads fused (19); uniform loops marked (4, 39) keep
  // their branches for the loop counters. The tail calls and the branch
  // hoisting (21, 42) run on hardware registers, reads of inputs through
  // the counter's register among them.
  const uint64_t bits[] = {0, 1ull << 16 | 1ull << 17, 1ull << 18, 1ull << 19 | 1ull << 53,
                           1ull << 19 | 1ull << 45 | 1ull << 53, 1ull << 16 | 1ull << 17 | 1ull << 18 | 1ull << 53,
                           1ull << 4 | 1ull << 39 | 1ull << 19 | 1ull << 53, 1ull << 42 | 1ull << 21};
  std::map<std::string, uint32_t> changed;
  for (uint64_t forced : bits) {
    gForcedOptions = forced;
    Checker checker;
    checker.prepare = [](const char* name, ScCompileState* s) {
      if (std::string(name) == "optimizeLoopCounters") markInductionUpdates(s);
    };
    uint32_t i = 0;
    for (const char* text : kLoopPrograms)
      for (uint64_t options : {uint64_t(0), kSchedule})
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
    std::mt19937 rng(4545);
    // With bit 4 the random loops meet dead-code elimination too.
    for (uint32_t k = 0; k < 12; ++k) {
      const std::string text = randomSm4Program(rng);
      compileChecked(checker, "random " + std::to_string(k) + ":\n" + text, text, k % 2 ? kSchedule : 0);
    }
    report(checker, ("loop cases, forced bits " + std::to_string(forced)).c_str());
    EXPECT_TRUE(checker.notRunPrograms.empty());
    // The steps up to the allocation run every program, those that read
    // inputs through their counter included.
    EXPECT_EQ(checker.stepsNotRun, 0u) << "forced bits " << forced;
    for (const auto& [step, count] : checker.changedBySteps) changed[step] += count;
  }
  gForcedOptions = 0;
  EXPECT_GT(changed["analyseLoopNests"], 0u);
  EXPECT_GT(changed["optimizeLoopCounters"], 0u);
  EXPECT_GT(changed["lowerLoopCompares"], 0u);
}

// A loop of one body block with two induction variables: the sample's
// coordinates scale by a float from 2.0 in steps of 1.0 beside the
// integer counter, so the loop-counter pass computes the float from the
// counter. The float is written again before the call that reads it.
constexpr char kTwoCounterLoop[] =
    "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0\ndcl_input v0.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 3\nmov r0.xyzw, v0.xyzw\nmov r1.x, l(1)\nmov r1.z, l(2.0)\n"
    "loop\n  ige r1.y, r1.x, l(5)\n  breakc_nz r1.y\n  mul r2.xy, r0.xyxx, r1.zzzz\n"
    "  sample_l r2.xyzw, r2.xyxx, t0.xyzw, s0, l(0.0)\n  add r0.xyzw, r0.xyzw, r2.xyzw\n"
    "  add r1.z, r1.z, l(1.0)\n  iadd r1.x, r1.x, l(1)\nendloop\nmov r1.z, l(0.5)\ncall l0\n"
    "mov o0.xyzw, r0.xyzw\nret\nlabel l0\nmul r0.xyzw, r0.xyzw, r1.zzzz\nret\n";

// The batching of the loop counters (45, heads fused by 19; the uniform
// loop keeps its branches under 4 and 39) first computes the loop's float
// variable from its counter: the program changes there and keeps its
// outputs.
// The loop-counter pass declines every loop before it would join its
// induction variables (the batched form cannot be encoded), so the rewrite
// runs here at the end of that step, as the pass would run it.
TEST(PassEquivalence, TheInductionRewriteOfATwoCounterLoopKeepsItsOutputs) {
  gForcedOptions = 1ull << 4 | 1ull << 39 | 1ull << 19 | 1ull << 45;
  Checker checker;
  uint32_t rewritten = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    if (std::string(name) != "optimizeLoopCounters") return;
    ASSERT_EQ(int32_t(scRebuildAllRegisterClasses(s)) < 0, false);
    ASSERT_EQ(scAllocInductionTable(s), 0u);
    for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
      ScPhase& p = s->program->phases[ph];
      for (uint32_t b = kScFirstBlock; p.blocks && b < p.blockCount && p.blocks[b].valid; ++b) {
        if (p.blocks[b].kind != kScFlowLoopBack) continue;
        uint32_t changed = 0;
        EXPECT_NE(scDeriveInductionVariables(s, ph, b, &changed), 0x80000002u);
        rewritten += changed;
      }
    }
    scFreeInductionTable(s);
    scFreeRegisterTables(s);
  };
  for (uint64_t options : {uint64_t(0), kSchedule})
    compileChecked(checker, std::string("two counters:\n") + kTwoCounterLoop, kTwoCounterLoop, options);
  gForcedOptions = 0;
  report(checker, "two-counter loop");
  EXPECT_TRUE(checker.notRunPrograms.empty());
  EXPECT_EQ(rewritten, 2u);
  EXPECT_EQ(checker.changedBySteps["optimizeLoopCounters"], 2u);
}

// The check itself: a step that changes what a program computes is caught.
TEST(PassEquivalence, AStepThatChangesTheResultIsCaught) {
  Checker checker;
  checker.mutate = [](const char* name, ScCompileState* s) {
    if (std::string(name) != "foldImmediateOperands") return;
    for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
      if (n->opcode == 0x80070800) {  // FADD becomes FMUL
        n->opcode = 0xa0070801;
        return;
      }
  };
  std::string text;
  ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + "sm4_vs_branch.txt", &text));
  compileChecked(checker, "sm4_vs_branch", text);
  ASSERT_EQ(checker.failures.size(), 1u);
  EXPECT_NE(checker.failures[0].find("step foldImmediateOperands"), std::string::npos);
  EXPECT_NE(checker.failures[0].find("FMUL"), std::string::npos) << "the listing after the step";
}

// Programs made for copy forwarding into samples, sample sinking and the
// marking of uniform flow: levels and load levels that are copies of
// immediates (zero and not), vector copies read whole, samples read in one
// arm of an if, after a write of their coordinates, or in a loop, and ifs
// and loops with uniform and divergent conditions, in programs with calls.
const char* const kCopySamplePrograms[] = {
    "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
    "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 3\n"
    "mov r1.xy, v0.xyxx\nmov r1.z, l(0.0)\nsample_l r0.xyzw, r1.xyxx, t0.xyzw, s0, r1.z\n"
    "mov r2.x, l(0.5)\nsample_l r2.xyzw, v0.yxyy, t0.xyzw, s0, r2.x\n"
    "mov o0.xyzw, r0.xyzw\nadd o1.xyzw, r2.xyzw, r1.xyzx\nret\n",
    "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_input v0.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 3\n"
    "ftoi r0.xy, v0.xyxx\nmov r0.zw, l(0, 0, 0, 0)\nld r1.xyzw, r0.xyzw, t0.xyzw\n"
    "mov r0.w, l(1)\nld r2.xyzw, r0.yxzw, t0.xyzw\nmov o0.xyzw, r1.xyzw\n"
    "mov o1.xyzw, r2.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 4\nmov r0.xyzw, v0.xyzw\nmov r1.xy, v1.zzzz\n"
    "mov r1.zw, v1.xxxy\nlt r3.x, v0.x, v1.x\nif_nz r3.x\n  mul r2.xyzw, r0.xyzw, r1.xyzw\n"
    "else\n  add r2.xyzw, r0.yzwx, r1.xyzw\nendif\nmad o0.xyzw, r0.xyzw, r1.xyzw, r2.xyzw\n"
    "mov r1.xyzw, l(2.0, 2.0, 2.0, 2.0)\nmov r3.xyzw, l(2.0, 2.0, 2.0, 2.0)\n"
    "if_nz r3.x\n  mov r1.xyzw, r3.xyzw\nendif\nmul o1.xyzw, r1.xyzw, r0.xyzw\nret\n",
    "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
    "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 4\n"
    "mov r3.xyzw, v0.xyzw\nsample_l r0.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n"
    "sample_l r2.xyzw, r3.yxxx, t0.xyzw, s0, l(0.0)\nmov r1.xyzw, v0.xyzw\n"
    "mov r3.xy, v0.wzww\nlt r2.w, v0.x, v0.y\nif_nz r2.w\n  add r1.xyzw, r0.xyzw, r3.xyzw\n"
    "endif\ncall l0\nmul r1.xyzw, r2.xyzx, r1.xyzw\nmov o0.xyzw, r1.xyzw\n"
    "mov o1.xyzw, r3.xyzw\nret\nlabel l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n",
    "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
    "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
    "sample_l r0.xyzw, v0.xyxx, t0.xyzw, s0, l(0.0)\nmov r1.xyzw, v0.xyzw\n"
    "mov r2.x, l(0)\nloop\n  ige r2.y, r2.x, l(2)\n  breakc_nz r2.y\n"
    "  add r1.xyzw, r1.xyzw, r0.xyzw\n  iadd r2.x, r2.x, l(1)\nendloop\ncall l0\n"
    "mov o0.xyzw, r1.xyzw\nret\nlabel l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n",
    // Uniform ifs and loops in programs with calls.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
    "mov r1.xyzw, v0.xyzw\nmov r0.x, l(1)\niadd r0.y, r0.x, l(2)\nif_nz r0.y\n"
    "  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\nendif\nif_nz v0.x\n  call l0\nendif\n"
    "mov o0.xyzw, r1.xyzw\nret\nlabel l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
    "mov r1.xyzw, v0.xyzw\nmov r2.x, l(3)\nloop\n  breakc_z r2.x\n"
    "  add r1.xyzw, r1.xyzw, v0.xyzw\n  call l0\n  iadd r2.x, r2.x, l(-1)\nendloop\n"
    "mov o0.xyzw, r1.xyzw\nret\nlabel l0\nmul r1.xyzw, r1.xyzw, v0.xxxx\nret\n",
    // One condition tested twice in a block.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 4\nlt r0.x, v0.x, v1.x\nlt r0.y, v0.x, v1.x\n"
    "movc r2.xyzw, r0.xxxx, v0.xyzw, v1.xyzw\nmovc r3.xyzw, r0.yyyy, v1.xyzw, v0.xyzw\n"
    "mov o0.xyzw, r2.xyzw\nmov o1.xyzw, r3.xyzw\nret\n",
};

TEST(PassEquivalence, CopySampleAndUniformFlowProgramsKeepTheirOutputs) {
  Checker checker;
  // Observes the steps: samples given their immediate form, samples moved,
  // blocks marked uniform.
  uint32_t immediateForms = 0, moved = 0, uniform = 0, predicateMoves = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    const std::string n = name;
    if (n != "removeRedundantMoves" && n != "eliminateDeadCode" && n != "propagateCopiesInPhase")
      return;
    const ScPhase& main = s->program->phases[0];
    for (uint32_t b = kScFirstBlock; n == "eliminateDeadCode" && main.blocks &&
                                     b < main.blockCount && main.blocks[b].valid;
         ++b)
      uniform += main.blocks[b].predication.noPredication;
    for (uint32_t p = 0; p < s->phaseCount; ++p)
      for (ScInstruction* x = s->program->phases[p].first; x; x = x->next) {
        const uint32_t l = x->opcode & 0xFFFF;
        if (n == "removeRedundantMoves") immediateForms += l == 0x0f30 || l == 0x0f34;
        if (n == "propagateCopiesInPhase")
          predicateMoves += x->opcode == 0x80030ca6u && x->dst.kind == kScKindPredicate &&
                            x->src[0].reg >= 2048 && x->src[0].reg < 2112;
        if (n == "eliminateDeadCode" && l >= 0x0f00 && l <= 0x0fff && x->blockIndex != 2) ++moved;
      }
  };
  uint32_t i = 0;
  for (const char* text : kCopySamplePrograms)
    for (uint64_t forced : {1ull << 7, 1ull << 6, 1ull << 4 | 1ull << 35 | 1ull << 39,
                            1ull << 7 | 1ull << 6 | 1ull << 4 | 1ull << 35 | 1ull << 39})
      for (uint64_t options : {uint64_t(0), kSchedule}) {
        gForcedOptions = forced;
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
      }
  gForcedOptions = 0;
  report(checker, "copy, sample and uniform-flow cases");
  EXPECT_TRUE(checker.notRunPrograms.empty());
  EXPECT_GT(checker.changedBySteps["removeRedundantMoves"], 0u);
  EXPECT_GT(checker.changedBySteps["eliminateDeadCode"], 0u);
  EXPECT_GT(immediateForms, 0u);
  EXPECT_GT(predicateMoves, 0u);
  EXPECT_GT(moved, 0u);
  EXPECT_GT(uniform, 0u);
}

// Inputs indexed by registers that hold immediates, read whole and
// swizzled, in vertex programs: the loads become direct with
// copy forwarding (the evaluator reads relative loads only before the input
// loads are finalised, so each program runs with a forwarding step on).
const char* const kInputIndexPrograms[] = {
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_temps 3\nmov r0.xy, l(2, 1, 0, 0)\n"
    "mov r1.xyzw, v[r0.x + 0].xyzw\nmul o1.xyzw, r1.xyzw, v[r0.y + 0].yzwx\n"
    "mov o0.xyzw, r1.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 2\nmov r0.x, l(1)\nadd r1.xyzw, v0.xyzw, v[r0.x + 0].xyzw\n"
    "mul o0.xyzw, r1.xyzw, v[r0.x + 0].wzyx\nret\n",
};

TEST(PassEquivalence, InputIndexProgramsKeepTheirOutputs) {
  Checker checker;
  uint32_t direct = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    const std::string n = name;
    if (n != "removeRedundantMoves" && n != "propagateCopiesInPhase") return;
    for (uint32_t p = 0; p < s->phaseCount; ++p)
      for (ScInstruction* x = s->program->phases[p].first; x; x = x->next)
        direct += x->opcode == 0x84131100u && x->inputReg >= 0 && x->src[0].kind == kScKindInput;
  };
  uint32_t i = 0;
  for (const char* text : kInputIndexPrograms)
    for (uint64_t forced : {1ull << 7, 1ull << 6, 1ull << 7 | 1ull << 6 | 1ull << 4})
      for (uint64_t options : {uint64_t(0), kSchedule}) {
        gForcedOptions = forced;
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
      }
  gForcedOptions = 0;
  report(checker, "input index cases");
  EXPECT_TRUE(checker.notRunPrograms.empty());
  EXPECT_GT(checker.changedBySteps["removeRedundantMoves"], 0u);
  EXPECT_GT(checker.changedBySteps["propagateCopiesInPhase"], 0u);
  EXPECT_GT(direct, 0u);
}

// Indexable temporaries stored and loaded through registers that hold
// immediates, with and without an offset: the accesses become direct with
// copy forwarding.
const char* const kIndexedTemporaryPrograms[] = {
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 2\ndcl_indexableTemp x0[4], 4\nmov r0.x, l(2)\n"
    "mov x0[r0.x + 0].xyzw, v0.xyzw\nmov x0[r0.x + 1].xyzw, v1.xyzw\n"
    "mov r1.xyzw, x0[r0.x + 0].xyzw\nadd o0.xyzw, r1.xyzw, x0[r0.x + 1].yzwx\n"
    "mov o1.xyzw, x0[r0.x + 1].xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
    "dcl_indexableTemp x0[3], 4\nmov r0.xy, l(0, 1, 0, 0)\nmov x0[r0.y + 0].xy, v0.xyxx\n"
    "mov x0[r0.y + 0].zw, v0.zzzw\nmov r1.xyzw, x0[r0.y + 0].xyzw\n"
    "mul o0.xyzw, r1.xyzw, x0[r0.y + 0].wzyx\nret\n",
};

TEST(PassEquivalence, IndexedTemporaryProgramsKeepTheirOutputs) {
  Checker checker;
  uint32_t direct = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    const std::string n = name;
    if (n != "removeRedundantMoves" && n != "propagateCopiesInPhase") return;
    for (uint32_t p = 0; p < s->phaseCount; ++p)
      for (ScInstruction* x = s->program->phases[p].first; x; x = x->next)
        direct += (x->opcode == 0x84830e00u && x->src[0].kind == kScKindNull) ||
                  (x->opcode == 0x84820e01u && x->dst.kind == kScKindNull);
  };
  uint32_t i = 0;
  for (const char* text : kIndexedTemporaryPrograms)
    for (uint64_t forced : {0ull, 1ull << 7, 1ull << 6, 1ull << 7 | 1ull << 6 | 1ull << 4})
      for (uint64_t options : {uint64_t(0), kSchedule}) {
        gForcedOptions = forced;
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
      }
  gForcedOptions = 0;
  report(checker, "indexed temporary cases");
  EXPECT_TRUE(checker.notRunPrograms.empty());
  EXPECT_GT(checker.changedBySteps["removeRedundantMoves"], 0u);
  EXPECT_GT(checker.changedBySteps["propagateCopiesInPhase"], 0u);
  EXPECT_GT(direct, 0u);
}

// Compares into predicates repeated in both arms and after the join, read
// by guards of both senses, and buffer loads repeated with and without a
// store of the address they read between (in an arm, in a loop, in a called
// subroutine), for redundancy elimination: the compares share one fresh
// predicate and the loads one register where nothing stores between.
const char* const kPsBuffers =
    "ps_5_0\ndcl_uav_typed u0, buffer, uint\ndcl_uav_raw u1\ndcl_uav_structured u3, 16\n"
    "dcl_input_ps constant v1.xy\ndcl_output o0.xyzw\ndcl_temps 4\nftou r0.xy, v1.xyxx\n";
const std::string kRedundancyClassPrograms[] = {
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndef c0, 1.0, 0.5, 0.25, 0.0\n"
    "add r1, v1, c0.y\nadd r2, v0, c0.z\nmov r0, c0\nif_lt v1.x, c0.x\n"
    "  setp_gt p0.x, r1.x, r2.x\n  (p0.x) add r0, r0, c0.x\nelse\n  setp_gt p0.x, r1.x, r2.x\n"
    "  (!p0.x) add r0, r0, c0.y\nendif\nsetp_gt p0.x, r1.x, r2.x\n(p0.x) mul r0, r0, c0.z\n"
    "(!p0.x) add r0, r0, c0.w\nmov o0, r0\n",
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndef c0, 1.0, 0.5, 0.25, 0.0\n"
    "add r1, v1, c0.y\nmov r0, c0\nsetp_lt p0.x, r1.y, v0.x\nif_lt v1.x, c0.x\n"
    "  (p0.x) add r0, r0, c0.x\n  setp_lt p0.x, r1.y, v0.x\n  (p0.x) add r0, r0, c0.y\nelse\n"
    "  add r1, r1, c0.x\nendif\nsetp_lt p0.x, r1.y, v0.x\n(p0.x) mul r0, r0, c0.z\nmov o0, r0\n",
    std::string(kPsBuffers) + "lt r3.x, v1.x, v1.y\nif_nz r3.x\n  ld_raw r2.xy, r0.y, u1.xyxx\n"
    "  iadd r2.xy, r2.xyxx, l(1, 1, 0, 0)\nelse\n  ld_raw r2.xy, r0.y, u1.xyxx\nendif\n"
    "ld_raw r1.xy, r0.y, u1.xyxx\niadd r1.xy, r1.xyxx, r2.xyxx\nutof o0.xyzw, r1.xyxy\nret\n",
    std::string(kPsBuffers) + "lt r3.x, v1.x, v1.y\nif_nz r3.x\n  ld_raw r2.xy, r0.y, u1.xyxx\n"
    "else\n  ld_raw r2.xy, r0.y, u1.xyxx\n  store_raw u1.xy, r0.y, r2.yxyy\nendif\n"
    "ld_raw r1.xy, r0.y, u1.xyxx\niadd r1.xy, r1.xyxx, r2.xyxx\nutof o0.xyzw, r1.xyxy\nret\n",
    std::string(kPsBuffers) + "mov r1.x, l(0)\nmov r3.xy, l(0, 0, 0, 0)\nloop\n"
    "  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n  ld_raw r2.xy, r0.y, u1.xyxx\n"
    "  iadd r3.xy, r3.xyxx, r2.xyxx\n  iadd r1.x, r1.x, l(1)\nendloop\nutof o0.xyzw, r3.xyxy\nret\n",
    std::string(kPsBuffers) + "mov r1.x, l(0)\nmov r3.xy, l(0, 0, 0, 0)\nloop\n"
    "  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n  ld_raw r2.xy, r0.y, u1.xyxx\n"
    "  iadd r3.xy, r3.xyxx, r2.xyxx\n  store_raw u1.x, r0.y, r3.x\n  iadd r1.x, r1.x, l(1)\n"
    "endloop\nutof o0.xyzw, r3.xyxy\nret\n",
    std::string(kPsBuffers) + "ld_raw r2.xy, r0.y, u1.xyxx\ncall l0\nld_raw r1.xy, r0.y, u1.xyxx\n"
    "iadd r1.xy, r1.xyxx, r2.xyxx\nutof o0.xyzw, r1.xyxy\nret\nlabel l0\n"
    "store_raw u1.xy, r0.y, r2.yxyy\nret\n",
    std::string(kPsBuffers) + "mov r1.x, l(0)\nmov r3.xy, l(0, 0, 0, 0)\nloop\n"
    "  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n  ld_raw r2.xy, r0.y, u1.xyxx\n"
    "  iadd r3.xy, r3.xyxx, r2.xyxx\n  call l0\n  iadd r1.x, r1.x, l(1)\nendloop\n"
    "utof o0.xyzw, r3.xyxy\nret\nlabel l0\nstore_raw u1.x, r0.y, r3.x\nret\n",
    std::string(kPsBuffers) + "ld_uav_typed r1.xyzw, r0.xxxx, u0.xyzw\n"
    "store_uav_typed u0.xyzw, r0.xxxx, r1.yzwx\nld_uav_typed r2.xyzw, r0.xxxx, u0.xyzw\n"
    "ld_structured r3.xyzw, r0.x, l(4), u3.xyzw\nstore_structured u3.xy, r0.x, l(8), r3.zwxx\n"
    "ld_structured r0.xyzw, r0.x, l(4), u3.xyzw\niadd r1.xyzw, r1.xyzw, r2.xyzw\n"
    "iadd r1.xyzw, r1.xyzw, r0.xyzw\nutof o0.xyzw, r1.xyzw\nret\n",
};

TEST(PassEquivalence, PredicateAndBufferLoadRedundancyProgramsKeepTheirOutputs) {
  Checker checker;
  // Observes the step: compares computed into a fresh predicate, buffer
  // loads into a pass temporary.
  uint32_t predicateClasses = 0, loadClasses = 0;
  checker.mutate = [&](const char* name, ScCompileState* s) {
    if (std::string(name) != "eliminatePartialRedundancies") return;
    for (uint32_t p = 0; p < s->phaseCount; ++p)
      for (ScInstruction* x = s->program->phases[p].first; x; x = x->next) {
        const uint32_t l = x->opcode & 0xFFFF;
        predicateClasses += l == 0x0806 && x->dst.kind == kScKindPredicate && x->dst.reg >= 2048 &&
                            x->dst.reg < 2112;
        loadClasses += l == 0x1815 && x->dst.reg >= 22404 && x->dst.reg < 0xE000;
      }
  };
  uint32_t i = 0;
  for (const std::string& text : kRedundancyClassPrograms)
    for (uint64_t forced : {1ull << 6 | 1ull << 3, 1ull << 6 | 1ull << 3 | 1ull << 63})
      for (uint64_t options : {uint64_t(0), kSchedule}) {
        gForcedOptions = forced;
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
      }
  gForcedOptions = 0;
  report(checker, "predicate and buffer-load redundancy cases");
  EXPECT_TRUE(checker.notRunPrograms.empty());
  EXPECT_EQ(checker.notRunBySteps["eliminatePartialRedundancies"], 0u);
  EXPECT_GT(checker.changedBySteps["eliminatePartialRedundancies"], 0u);
  EXPECT_GT(predicateClasses, 0u);
  EXPECT_GT(loadClasses, 0u);
}

// Programs made for the late constant propagation: branches of every
// ending kind with a known direction (if and else both ways, a loop whose
// exit test is known at the start, a switch on a constant, conditional calls
// known false and true), joins fed the constant 0, calls skipped by a branch
// whose callee writes a constant, a callee that writes a register on one path
// only, and long arithmetic chains of constants and inputs.
const char* const kVsHead =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 5\n";
const char* const kPropagationPrograms[] = {
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(2.0)\nlt r2.x, r1.x, l(3.0)\nif_nz r2.x\n"
    "  mul r0.xyzw, r0.xyzw, v1.xyzw\n  add r0.xyzw, r0.xyzw, r1.xxxx\n  mul r0.xyzw, r0.xyzw, r0.xyzw\n"
    "else\n  add r0.xyzw, r0.xyzw, v1.yzwx\n  mul r0.xyzw, r0.xyzw, r1.xxxx\nendif\n"
    "mov o0.xyzw, r0.xyzw\nmov o1.xyzw, r1.xxxx\nret\n",
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(5.0)\nlt r2.x, r1.x, l(3.0)\nif_nz r2.x\n"
    "  mul r0.xyzw, r0.xyzw, v1.xyzw\n  add r0.xyzw, r0.xyzw, r1.xxxx\n  mul r0.xyzw, r0.xyzw, r0.xyzw\n"
    "else\n  add r0.xyzw, r0.xyzw, v1.yzwx\n  mul r0.xyzw, r0.xyzw, r1.xxxx\nendif\n"
    "mov o0.xyzw, r0.xyzw\nmov o1.xyzw, r1.xxxx\nret\n",
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(0)\n  breakc_nz r1.y\n"
    "  add r0.xyzw, r0.xyzw, v1.xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\n"
    "mov o1.xyzw, v1.xyzw\nret\n",
    "mov r0.xyzw, v0.xyzw\nmov r1.x, l(2)\nswitch r1.x\ncase 0\n  add r0.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0)\n"
    "  break\ncase 2\n  mul r0.xyzw, r0.xyzw, v1.xyzw\n  break\ndefault\n  mov r0.x, l(0.5)\n  break\n"
    "endswitch\nmov o0.xyzw, r0.xyzw\nmov o1.xyzw, v1.xyzw\nret\n",
    "mov r0.x, l(0)\nmov r0.y, l(5)\nmov r3.xy, l(0, 0, 0, 0)\ncallc_nz r0.x, l0\ncallc_nz r0.y, l1\n"
    "add o0.xyzw, v0.xyzw, r3.xyxy\nmov o1.xyzw, v0.xyzw\nret\nlabel l0\nmov r3.x, v1.x\nret\n"
    "label l1\nmov r3.y, v1.y\nret\n",
    "mov r3.xy, l(1.0, 2.0, 0, 0)\ncallc_nz v0.x, l0\nadd o0.xyzw, v0.xyzw, r3.xxyy\n"
    "mov o1.xyzw, v0.xyzw\nret\nlabel l0\nmov r3.x, l(5.0)\nret\n",
    "mov r3.xy, l(1.0, 2.0, 0, 0)\ncall l0\nadd o0.xyzw, v0.xyzw, r3.xxyy\nmov o1.xyzw, v1.xyzw\nret\n"
    "label l0\nlt r2.x, v0.x, v1.x\nif_nz r2.x\n  mov r3.x, l(5.0)\n  mul r2.xyzw, v0.xyzw, v1.xyzw\n"
    "  add r2.xyzw, r2.xyzw, v1.yzwx\n  mul r2.xyzw, r2.xyzw, r2.xyzw\n  add r3.y, r2.x, r3.y\nendif\nret\n",
    "mov r1.xyzw, l(0, 0, 0, 0)\nlt r2.x, v0.x, v1.x\nif_nz r2.x\n  mov r1.x, l(0)\n"
    "  mul r0.xyzw, v0.xyzw, v1.xyzw\n  add r0.xyzw, r0.xyzw, v1.yzwx\n  mul r0.xyzw, r0.xyzw, r0.xyzw\n"
    "else\n  mov r1.x, l(0)\n  add r0.xyzw, v0.xyzw, v1.xyzw\n  mul r0.xyzw, r0.xyzw, v1.yzwx\n"
    "  add r0.xyzw, r0.xyzw, r0.xyzw\nendif\nieq r2.y, r1.x, l(0)\nif_nz r2.y\n"
    "  add r0.xyzw, r0.xyzw, v0.xyzw\n  mul r0.xyzw, r0.xyzw, v1.xyzw\n  add r0.xyzw, r0.xyzw, r0.yzwx\n"
    "endif\nmov o0.xyzw, r0.xyzw\nmov o1.xyzw, r1.xxxx\nret\n",
    "mov r0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nadd r0.xyzw, r0.xyzw, l(0.5, 0.25, -1.0, 2.0)\n"
    "mul r0.xyzw, r0.xyzw, r0.wzyx\nmad r1.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0), v0.xyzw\n"
    "mul r2.xyzw, r0.xyzw, l(1.0, 1.0, 1.0, 1.0)\nadd r2.xyzw, r2.xyzw, l(0, 0, 0, 0)\n"
    "mul r3.xyzw, v1.xyzw, l(0, 0, 0, 0)\nmov r4.x, l(7)\niadd r4.y, r4.x, l(3)\nand r4.z, r4.y, l(6)\n"
    "ishl r4.w, r4.z, l(2)\nitof r4.xyzw, r4.xyzw\nadd r1.xyzw, r1.xyzw, r4.xyzw\n"
    "max r1.xyzw, r1.xyzw, r3.xyzw\nmov o0.xyzw, r1.xyzw\nadd o1.xyzw, r2.xyzw, r3.xyzw\nret\n",
    // Joins fed 0 by one arm inside an outer arm (the join duplication's
    // shape): the zero in the jumping then arm, in the falling else arm,
    // an integer product and a float product of it, a value also read after
    // the join, and two such joins in a row.
    "mov r2.xyzw, v1.xyzw\nmov r4.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\nlt r3.w, v0.w, v1.w\n"
    "if_nz r3.w\n  lt r3.x, v0.x, v1.x\n  if_nz r3.x\n    mov r1.x, l(0)\n    mul r2.xyzw, v0.xyzw, v1.xyzw\n"
    "    add r2.xyzw, r2.xyzw, v1.yzwx\n    mul r2.xyzw, r2.xyzw, r2.xyzw\n  else\n    mov r1.x, v0.x\n"
    "    add r2.xyzw, v0.xyzw, v1.xyzw\n    mul r2.xyzw, r2.xyzw, v1.yzwx\n    add r2.xyzw, r2.xyzw, r2.xyzw\n"
    "  endif\n  and r4.x, r1.x, v1.y\n  imul null, r4.y, r1.x, v1.z\n  mul r4.z, r1.x, v1.w\n"
    "else\n  add r2.xyzw, v0.xyzw, v0.yzwx\n  mul r2.xyzw, r2.xyzw, v1.xyzw\n  add r2.xyzw, r2.xyzw, r2.wzyx\n"
    "endif\nmov o0.xyzw, r2.xyzw\nmov o1.xyzw, r4.xyzw\nret\n",
    "mov r2.xyzw, v1.xyzw\nmov r4.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\nlt r3.w, v0.w, v1.w\n"
    "if_nz r3.w\n  lt r3.x, v0.x, v1.x\n  if_nz r3.x\n    mov r1.x, v0.y\n    mul r2.xyzw, v0.xyzw, v1.xyzw\n"
    "    add r2.xyzw, r2.xyzw, v1.yzwx\n    mul r2.xyzw, r2.xyzw, r2.xyzw\n  else\n    mov r1.x, l(0)\n"
    "    add r2.xyzw, v0.xyzw, v1.xyzw\n    mul r2.xyzw, r2.xyzw, v1.yzwx\n    add r2.xyzw, r2.xyzw, r2.xyzw\n"
    "  endif\n  and r4.x, r1.x, v1.y\n  or r4.y, r4.x, r1.x\n  iadd r4.z, r4.y, l(3)\n"
    "else\n  add r2.xyzw, v0.xyzw, v0.yzwx\n  mul r2.xyzw, r2.xyzw, v1.xyzw\n  add r2.xyzw, r2.xyzw, r2.wzyx\n"
    "endif\nmov o0.xyzw, r2.xyzw\nmov o1.xyzw, r4.xyzw\nret\n",
    "mov r2.xyzw, v1.xyzw\nmov r4.xyzw, v0.xyzw\nmov r1.xyzw, v1.xyzw\nlt r3.w, v0.w, v1.w\n"
    "if_nz r3.w\n  lt r3.x, v0.x, v1.x\n  if_nz r3.x\n    mov r1.x, l(0)\n    mul r2.xyzw, v0.xyzw, v1.xyzw\n"
    "    add r2.xyzw, r2.xyzw, v1.yzwx\n    mul r2.xyzw, r2.xyzw, r2.xyzw\n  else\n    mov r1.x, v0.x\n"
    "    add r2.xyzw, v0.xyzw, v1.xyzw\n    mul r2.xyzw, r2.xyzw, v1.yzwx\n    add r2.xyzw, r2.xyzw, r2.xyzw\n"
    "  endif\n  and r4.x, r1.x, v1.y\nelse\n  add r2.xyzw, v0.xyzw, v0.yzwx\n  mul r2.xyzw, r2.xyzw, v1.xyzw\n"
    "endif\nlt r3.w, v0.z, v1.w\nif_nz r3.w\n  lt r3.x, v0.y, v1.x\n  if_nz r3.x\n    mov r1.y, l(0)\n"
    "    mul r2.xyzw, r2.xyzw, v1.xyzw\n    add r2.xyzw, r2.xyzw, v1.yzwx\n    mul r2.xyzw, r2.xyzw, r2.xyzw\n"
    "  else\n    mov r1.y, v0.x\n    add r2.xyzw, r2.xyzw, v1.xyzw\n    mul r2.xyzw, r2.xyzw, v1.yzwx\n"
    "    add r2.xyzw, r2.xyzw, r2.xyzw\n  endif\n  and r4.y, r1.y, r4.x\nelse\n  mul r2.xyzw, r2.xyzw, v1.xyzw\n"
    "  add r2.xyzw, r2.xyzw, v0.xyzw\nendif\nmov o0.xyzw, r2.xyzw\nmov o1.xyzw, r4.xyzw\nret\n",
};

// With and without the join duplication (bit 32) after each solve.
TEST(PassEquivalence, ConstantPropagationProgramsKeepTheirOutputs) {
  uint32_t changedWithoutDuplication = 0;
  for (const uint64_t forced : {1ull << 30, 1ull << 30 | 1ull << 32}) {
    Checker checker;
    gForcedOptions = forced;
    uint32_t i = 0;
    for (const char* body : kPropagationPrograms) {
      const std::string text = std::string(kVsHead) + body;
      for (uint64_t options : {uint64_t(0), kSchedule, kCoalescePack})
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
    }
    std::mt19937 rng(3030);
    for (uint32_t k = 0; k < 30; ++k) {
      const std::string text = k % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
      compileChecked(checker, "random " + std::to_string(k) + ":\n" + text, text, k % 3 ? kSchedule : 0);
    }
    // The fixed-function vertex programs the driver generates.
    for (uint32_t lights = 0; lights < 3; ++lights) {
      HwContext* hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
      ASSERT_NE(hwc, nullptr);
      std::vector<uint32_t> buffer(kFfVertexWorkBufferBytes / 4 + 1, 0);
      hwc->ffVertex.workBuffer = buffer.data();
      if (lights) {
        hwc->ffVertex.key.lighting = 1;
        hwc->ffVertex.key.litFaces = 1;
        hwc->ffVertex.specularMask = 0xFF;
        __glQ7ExcKeySetLightCount(hwc->ffVertex.key, kFfLightSpecular, lights);
      }
      FfVertexCacheEntry entry{};
      const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
      free(hwc);
      const std::vector<uint32_t> tokens(buffer.begin(), buffer.begin() + bytes / 4);
      ASSERT_FALSE(tokens.empty());
      for (uint64_t options : {uint64_t(0), kSchedule})
        compileTokensChecked(checker, "fixed-function vertex, lights " + std::to_string(lights), tokens,
                             options);
    }
    gForcedOptions = 0;
    report(checker, forced >> 32 & 1 ? "constant propagation cases, joins duplicated"
                                     : "constant propagation cases");
    EXPECT_GT(checker.changedBySteps["propagateConstants"], 20u);
    EXPECT_TRUE(checker.notRunPrograms.empty());
    // The joins fed 0 change more programs than the propagation alone.
    if (forced >> 32 & 1) {
      EXPECT_GT(checker.changedBySteps["propagateConstants"], changedWithoutDuplication);
    } else {
      changedWithoutDuplication = checker.changedBySteps["propagateConstants"];
    }
  }
}

// Programs made for reassociation: long scalar chains of float adds and
// multiplies with immediates and negated operands, integer adds, multiplies,
// ANDs and ORs with repeated operands, products of reciprocals and roots,
// sums of exponentials and logarithms, and chains whose intermediate values
// are also read elsewhere or cross a branch.
const char* const kReassociationPrograms[] = {
    "add r0.x, v0.x, l(2.0)\nadd r0.x, r0.x, v0.y\nadd r0.x, r0.x, l(3.0)\nadd r0.x, r0.x, v0.z\n"
    "add r0.x, r0.x, v0.w\nadd r0.x, r0.x, l(-1.5)\nadd r0.x, r0.x, v1.x\nadd r0.x, r0.x, v1.y\n"
    "mov o0.xyzw, r0.xxxx\nmov o1.xyzw, v1.xyzw\nret\n",
    "mul r0.x, v0.x, l(2.0)\nmul r0.x, r0.x, v0.y\nmul r0.x, r0.x, l(0.5)\nmul r0.x, r0.x, v1.x\n"
    "mul r0.x, r0.x, v1.y\nmul r0.x, r0.x, l(4.0)\nmul r0.y, v0.z, v0.w\nmul r0.y, r0.y, v1.z\n"
    "mul r0.y, r0.y, v1.w\nmul r0.y, r0.y, v0.x\nmov o0.xyzw, r0.xyxy\nmov o1.xyzw, v1.xyzw\nret\n",
    "add r0.x, v0.x, -v0.y\nadd r0.x, -r0.x, v0.z\nadd r1.x, v1.x, l(1.0)\nadd r0.x, r0.x, -r1.x\n"
    "add r0.x, r0.x, l(2.5)\nmul r2.x, -v0.x, v1.y\nmul r2.x, -r2.x, l(3.0)\nmul r2.x, r2.x, -v1.z\n"
    "mul r2.x, r2.x, l(-2.0)\nmov o0.xyzw, r0.xxxx\nmov o1.xyzw, r2.xxxx\nret\n",
    "ftoi r0.xyzw, v0.xyzw\nftoi r1.xyzw, v1.xyzw\niadd r2.x, r0.x, l(5)\niadd r2.x, r2.x, r0.y\n"
    "iadd r2.x, r2.x, l(7)\niadd r2.x, r2.x, r0.z\niadd r2.x, r2.x, r1.x\niadd r2.x, r2.x, -r1.y\n"
    "imul null, r2.y, r0.x, l(3)\nimul null, r2.y, r2.y, r1.x\nimul null, r2.y, r2.y, l(5)\n"
    "and r2.z, r0.x, r1.x\nand r2.z, r2.z, r0.y\nand r2.z, r2.z, r0.x\nand r2.z, r2.z, l(0x0ff0)\n"
    "and r2.z, r2.z, l(0x0f0f)\nor r2.w, r0.z, r1.z\nor r2.w, r2.w, r0.z\nor r2.w, r2.w, l(0x100)\n"
    "or r2.w, r2.w, l(0x3)\nor r2.w, r2.w, r1.w\nitof r3.xyzw, r2.xyzw\nmov o0.xyzw, r3.xyzw\n"
    "mov o1.xyzw, r2.xyzw\nret\n",
    "rsq r0.x, v0.x\nrsq r1.x, v1.x\nmul r2.x, r0.x, r1.x\nmul r2.x, r2.x, v0.y\nexp r0.y, v0.z\n"
    "exp r1.y, v1.z\nadd r2.y, r0.y, r1.y\nlog r0.z, v0.w\nlog r1.z, v1.w\nadd r2.z, r0.z, r1.z\n"
    "mov r0.xyzw, l(0, 0, 0, 0)\nmov r1.xyzw, l(0, 0, 0, 0)\nmov o0.xyzw, r2.xyzx\nmov o1.xyzw, v1.xyzw\n"
    "ret\n",
    "add r1.x, v0.x, v0.y\nadd r0.x, r1.x, v0.z\nadd r0.x, r0.x, l(1.0)\nadd r0.x, r0.x, l(2.0)\n"
    "lt r3.x, v0.x, v1.x\nif_nz r3.x\n  add r0.x, r0.x, v1.x\n  add r0.x, r0.x, v1.y\n"
    "  add r0.x, r0.x, v1.z\n  add r0.x, r0.x, l(4.0)\nendif\nadd r0.y, r0.x, r1.x\n"
    "add r0.y, r0.y, v1.w\nmov o0.xyzw, r0.xyxy\nmov o1.xyzw, r1.xxxx\nret\n",
};
const char* const kReassociationSm3Programs[] = {
    "vs_3_0\ndcl_position v0\ndcl_color v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "def c0, 1.0, 2.0, 3.0, 4.0\nrcp r0.x, v0.x\nrcp r1.x, v1.y\nmul r2.x, r0.x, r1.x\n"
    "mul r2.x, r2.x, c0.y\nadd r2.y, v0.x, c0.x\nadd r2.y, r2.y, v0.y\nadd r2.y, r2.y, c0.z\n"
    "add r2.y, r2.y, v1.x\nadd r2.y, r2.y, v1.z\nmov r0.x, c0.x\nmov r1.x, c0.y\n"
    "mov o0, r2.xyxy\nmov o1, v1\n",
};

TEST(PassEquivalence, ReassociationProgramsKeepTheirOutputs) {
  Checker checker;
  gForcedOptions = 1ull << 15;
  uint32_t i = 0;
  for (const char* body : kReassociationPrograms) {
    const std::string text = std::string(kVsHead) + body;
    for (uint64_t options : {uint64_t(0), kSchedule, kCoalescePack})
      compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
  }
  for (const char* text : kReassociationSm3Programs)
    for (uint64_t options : {uint64_t(0), kSchedule, kCoalescePack})
      compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
  std::mt19937 rng(1515);
  for (uint32_t k = 0; k < 30; ++k) {
    const std::string text = k % 2 ? randomSm3Program(rng) : randomSm4Program(rng);
    compileChecked(checker, "random " + std::to_string(k) + ":\n" + text, text, k % 3 ? kSchedule : 0);
  }
  gForcedOptions = 0;
  report(checker, "reassociation cases");
  EXPECT_GT(checker.changedBySteps["reassociateExpressions"], 12u);
  EXPECT_TRUE(checker.notRunPrograms.empty());
}

}  // namespace

namespace {

// Compares of a difference against 0 feeding branches and selects, compare
// masks ANDed with values and tested again, and nested selects.
const char* const kComparePrograms[] = {
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 3\nadd r0.x, v0.x, -v1.x\nlt r1.x, l(0.0), r0.x\nif_nz r1.x\n"
    "  mov r2.xyzw, v0.xyzw\nelse\n  mov r2.xyzw, v1.xyzw\nendif\nmov o0.xyzw, r2.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 3\nlt r1.xy, v0.xyxx, v1.xyxx\nand r2.xy, r1.xyxx, v1.xyxx\n"
    "ieq r0.x, r1.x, l(0)\nmovc r2.z, r0.x, v0.z, v1.z\nmov r2.w, v0.w\nmov o0.xyzw, r2.xyzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 4\nlt r0.x, v0.x, v1.x\nlt r0.y, v0.y, v1.y\nmovc r1.x, r0.y, v0.z, l(0.25)\n"
    "movc r1.y, r0.y, l(4.0), l(0.25)\nmovc r2.x, r0.x, r1.x, r1.y\n"
    "mov o0.xyzw, r2.xxxx\nret\n",
    // Runs of compares and selects over consecutive components.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\ndcl_temps 3\nlt r0.xyzw, v0.xyzw, v1.xyzw\n"
    "movc r1.xyzw, r0.xyzw, v0.xyzw, v1.xyzw\nge r2.xyz, v0.xyzx, v1.xxxx\n"
    "movc r2.xyz, r2.xyzx, v0.xyzx, v1.xxxx\nmov r2.w, v0.w\nmov o0.xyzw, r1.xyzw\n"
    "mov o1.xyzw, r2.xyzw\nret\n",
    // Selects of the two values a compare reads, over four components.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 4\nadd r0.xyzw, v0.xyzw, v1.xyzw\nadd r1.xyzw, v0.xyzw, -v1.xyzw\n"
    "lt r2.xyzw, r0.xyzw, r1.xyzw\nmovc r3.xyzw, r2.xyzw, r0.xyzw, r1.xyzw\n"
    "mov o0.xyzw, r3.xyzw\nret\n",
    // The larger of a sum and 0 by a compare and a select per component.
    "ps_2_0\ndef c0, 0.0, 0.0, 0.0, 0.0\ndcl t0\ndcl t1\nadd r0, t0, t1\n"
    "cmp r1, r0, r0, c0.x\nmov oC0, r1\n",
    // Integer users of loaded immediates and shifts feeding integer adds.
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 3\nishl r0.x, v0.x, l(4)\niadd r0.y, r0.x, v1.y\nushr r1.x, v0.y, l(3)\n"
    "iadd r1.y, v1.x, r1.x\niadd r0.z, v1.z, l(1000)\nieq r0.w, v1.w, l(5000)\n"
    "ishl r2.x, v0.z, l(8)\nand r2.y, r2.x, v1.z\nishr r2.z, v0.w, l(2)\nxor r2.w, r2.z, v1.w\n"
    "iadd o0.x, r0.y, r1.y\niadd o0.y, r0.z, r0.w\niadd o0.z, r2.y, r2.w\nmov o0.w, r0.x\nret\n",
};

}  // namespace

TEST(PassEquivalence, CompareProgramsKeepTheirOutputsWithTheCompareFolds) {
  uint32_t i = 0;
  for (uint64_t forced : {uint64_t(0), uint64_t(1ull << 13 | 1ull << 46 | 1ull << 47),
                         uint64_t(1ull << 11 | 1ull << 49 | 1ull << 46 | 1ull << 51 | 1ull << 6),
                         uint64_t(1ull << 19)}) {
    gForcedOptions = forced;
    Checker checker;
    for (const char* text : kComparePrograms)
      for (uint64_t options : {uint64_t(0), kSchedule})
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
    report(checker, forced ? "compare and arithmetic cases, passes forced" : "compare and arithmetic cases");
    EXPECT_TRUE(checker.notRunPrograms.empty());
    if (forced & 1ull << 19) {
      EXPECT_GT(checker.changedBySteps["simplifyArithmetic"], 0u);
    }
    if (forced & 1ull << 13) {
      EXPECT_GT(checker.changedBySteps["foldCompares"], 0u);
      EXPECT_GT(checker.changedBySteps["foldCompareChains"], 0u);
    }
  }
  gForcedOptions = 0;
}

namespace {

// Scalar product chains, vector products with a scalar factor, sums of
// single-use products and products by x + 1.0, and a vertex program reading
// four consecutive inputs (whose loads merge after the allocation).
const char* const kMultiplyAddPrograms[] = {
    "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_input_ps linear v2.xyzw\ndcl_output o0.xyzw\n"
    "dcl_temps 3\nmul r0.x, v1.x, v2.x\nmad r0.x, v1.y, v2.y, r0.x\nmad r0.x, v1.z, v2.z, r0.x\n"
    "mad r0.x, v1.w, v2.w, r0.x\nmul r1.xyz, v1.xxxx, v2.xyzx\nmul r1.xyz, r1.xyzx, l(2.0, 2.0, 2.0, 2.0)\n"
    "mul r2.x, v1.y, v2.z\nadd r2.x, r2.x, l(0.5)\nadd r2.y, v1.z, l(1.0)\nmul r2.y, r2.y, v2.w\n"
    "add r0.y, r1.x, r1.y\nadd r0.z, r1.z, r2.x\nmov r0.w, r2.y\nmov o0.xyzw, r0.xyzw\nret\n",
    "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 2\n"
    "dp4 r0.x, v1.xyzw, l(1.0, 2.0, 3.0, 4.0)\ndp4 r0.y, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\n"
    "add r1.xyzw, v1.xyzw, l(1.0, 1.0, 1.0, 1.0)\nmul r1.xyzw, r1.xyzw, v1.wzyx\n"
    "add o0.xy, r0.xyxx, r1.xyxx\nmov o0.zw, r1.zzzw\nret\n",
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_input v2.xyzw\ndcl_input v3.xyzw\n"
    "dcl_output_siv o0.xyzw, position\ndcl_temps 2\nmul r0.xyzw, v0.xyzw, v1.xyzw\n"
    "mad r0.xyzw, v2.xyzw, v3.xyzw, r0.xyzw\nadd r1.x, v0.x, v1.y\nadd r1.y, v2.z, v3.w\n"
    "add r1.z, v0.w, v3.x\nadd r1.w, v1.z, v2.y\nadd o0.xyzw, r0.xyzw, r1.xyzw\nret\n",
    // Negated and absolute reads of vector products with a scalar factor.
    "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_input_ps linear v2.xyzw\ndcl_output o0.xyzw\n"
    "dcl_temps 3\nmul r0.xyz, v1.xxxx, v2.xyzx\nmul r0.xyz, -r0.xyzx, l(2.0, 2.0, 2.0, 2.0)\n"
    "mul r1.xyz, v1.yyyy, v2.xyzx\nmul r1.xyz, |r1.xyzx|, l(-0.5, -0.5, -0.5, -0.5)\n"
    "mul r2.xyzw, v1.zzzz, v2.xyzw\ndp4 r2.x, -r2.xyzw, v1.xyzw\n"
    "add o0.xyz, r0.xyzx, r1.xyzx\nmov o0.w, r2.x\nret\n",
    // A geometry program's two-product dot whose second product is -0.0.
    "gs_4_0\ndcl_input_prim_type triangle\ndcl_output_prim_topology trianglestrip\n"
    "dcl_max_output_vertices 1\ndcl_input v[3][0].xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 2\nmov r0.x, v[0][0].x\nmov r0.y, l(0.0)\nmov r1.x, v[1][0].y\n"
    "mov r1.y, l(-2.0)\ndp2 r0.x, r0.xyxx, r1.xyxx\nmov o0.xyzw, r0.xxxx\nemit\nret\n",
};

}  // namespace

TEST(PassEquivalence, MultiplyAddProgramsKeepTheirOutputs) {
  uint32_t i = 0;
  const uint64_t bits[] = {0, 1ull << 33 | 1ull << 48 | 1ull << 34,
                           1ull << 11 | 1ull << 33 | 1ull << 48 | 1ull << 34 | 1ull << 52};
  uint32_t changed = 0;
  for (uint64_t forced : bits) {
    gForcedOptions = forced;
    Checker checker;
    for (const char* text : kMultiplyAddPrograms)
      for (uint64_t options : {uint64_t(0), kSchedule})
        compileChecked(checker, "case " + std::to_string(i++) + ":\n" + text, text, options);
    report(checker, forced ? "multiply-add cases, passes forced" : "multiply-add cases");
    EXPECT_TRUE(checker.notRunPrograms.empty());
    changed += checker.changedBySteps["formFmacDotProducts"] +
               checker.changedBySteps["reassociateScalarFactors"] +
               checker.changedBySteps["fuseMultiplyAdds"];
  }
  gForcedOptions = 0;
  EXPECT_GT(changed, 0u);
}

namespace {

// ---- allocation failures inside the scheduler's co-issue merging ------------------------

// The scheduling step run with host allocations failing from the failAt-th
// of its own calls on (0: none fail): its status, the calls it made, and how
// the program's outputs changed across it.
struct ScheduleProbe {
  uint64_t failAt = 0;
  bool only = false;  // only the failAt-th call fails
  uint64_t calls = 0;
  uint32_t status = 0;
  bool ran = false, runnable = false;
  std::string difference;
};
ScheduleProbe gScheduleProbe;

uint32_t failingSchedule(ScCompileState* s, uint32_t pairing, uint32_t listPairing) {
  ScheduleProbe& p = gScheduleProbe;
  p.ran = true;
  Run before[2];
  for (uint32_t k = 0; k < 2; ++k) before[k] = runProgram(s, k);
  p.runnable = before[0].ran && before[1].ran;
  if (p.only) qmtest::ScTestCompile::failOnly(p.failAt);
  else qmtest::ScTestCompile::failFrom(p.failAt);
  p.status = kScDefaultCompileSteps.scheduleInstructions(s, pairing, listPairing);
  p.calls = qmtest::ScTestCompile::callsSoFar();
  qmtest::ScTestCompile::failFrom(0);
  if (p.status == 0 && p.runnable)
    for (uint32_t k = 0; k < 2 && p.difference.empty(); ++k)
      p.difference = difference(before[k], runProgram(s, k));
  return p.status;
}

int32_t compileWithFailingSchedule(const std::vector<uint32_t>& tokens, uint64_t failAt, bool only) {
  gScheduleProbe = ScheduleProbe{};
  gScheduleProbe.failAt = failAt;
  gScheduleProbe.only = only;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.scheduleInstructions = failingSchedule;
  scSetCompileStepsForTest(&steps);
  int32_t status;
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.pixelIntConstants = c.host.pixelBoolConstants = 16;
    c.host.optionWord = kSchedule;
    auto shader = std::make_unique<ScCompiledShader>();
    status = c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  return status;
}

}  // namespace

// A failing allocation anywhere in the scheduling with co-issue merging
// either ends the compile with 0x80000002 or leaves a schedule whose
// outputs are those of the program before it: a merge that already changed
// the graph or an issue group never goes on over a broken graph.
TEST(PassEquivalence, AllocationFailuresWhileMergingFailTheCompileOrKeepTheOutputs) {
  uint32_t failed = 0, passed = 0, compared = 0;
  for (const std::string& name : qmtest::corpusPrograms()) {
    std::string text, error;
    ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text));
    std::vector<uint32_t> tokens;
    ASSERT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << name << ": " << error;
    if (compileWithFailingSchedule(tokens, 0, false) < 0 || !gScheduleProbe.ran) continue;
    const uint64_t calls = gScheduleProbe.calls;
    // Up to 24 points spread over the step's calls, the first and last among them.
    const uint64_t stride = calls > 24 ? calls / 24 : 1;
    for (uint64_t at = 1; at <= calls; at += stride)
      for (const bool only : {false, true}) {
        SCOPED_TRACE(name + (only ? ", failing call " : ", failing from call ") + std::to_string(at) +
                     " of " + std::to_string(calls));
        const int32_t status = compileWithFailingSchedule(tokens, at, only);
        ASSERT_TRUE(gScheduleProbe.ran);
        if (gScheduleProbe.status != 0) {
          EXPECT_EQ(gScheduleProbe.status, 0x80000002u);
          EXPECT_EQ(status, int32_t(0x80000002u));
          ++failed;
          continue;
        }
        ++passed;
        if (!gScheduleProbe.runnable) continue;
        ++compared;
        EXPECT_EQ(gScheduleProbe.difference, "");
      }
  }
  printf("[ failures ] scheduling with merging: %u compiles failed, %u went on (%u compared)\n", failed,
         passed, compared);
  EXPECT_GT(failed, 100u);
  EXPECT_GT(compared, 0u);
}

// Corpus programs for the block passes and the late branch passes: an if
// with an empty side over a loop, a loop whose branch has independent
// instructions before it, a subroutine that ends in a tail call, and
// relatively indexed constant reads (CLD_IO) with ALU readers.
const char* const kLateBranchPrograms[] = {"sm4_vs_empty_then", "sm4_vs_loop_shadow",
                                           "sm4_vs_tail_call", "sm3_vs20_relative_constants"};

TEST(PassEquivalence, LateBranchProgramsKeepTheirOutputs) {
  Checker checker;
  // The programs keep their branches: the predication and the loop-compare
  // lowering would leave none of the shapes these passes look for.
  checker.skipped = {"processSubroutineCalls", "lowerLoopCompares"};
  uint32_t i = 0;
  for (uint64_t forced : {1ull << 24, 1ull << 5, 1ull << 21, 1ull << 42, 1ull << 21 | 1ull << 42}) {
    gForcedOptions = forced;
    for (const char* name : kLateBranchPrograms) {
      std::string text;
      ASSERT_TRUE(qmtest::readFile(qmtest::kCorpusDir + name + ".txt", &text)) << name;
      compileChecked(checker, std::string(name) + " " + std::to_string(i++), text, kSchedule);
    }
  }
  gForcedOptions = 0;
  report(checker, "late branch cases");
  EXPECT_GT(checker.changedBySteps["simplifyIfDiamonds"], 0u);
  EXPECT_GT(checker.changedBySteps["convertTailCalls"], 0u);
  EXPECT_GT(checker.changedBySteps["hoistBranches"], 0u);
  EXPECT_GT(checker.changedBySteps["optimizeIoConstantLoads"], 0u);
}
