// The loop induction-variable fold: shader programs with loops compile with
// the fold's step watched; what the program emits right after the fold must
// equal what it emitted right before it, and the listings show what was
// reduced and which loop branches now compare a reduced variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "step_look.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/induction.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"
#include "token_asm.h"

namespace loopfold {

constexpr uint64_t kFind = 1ull << 3 | 1ull << 23 | 1ull << 6;
constexpr uint64_t kReduce = kFind | 1ull << 22;
constexpr uint64_t kBatchLoops = 1ull << 45, kLoopCounters = 1ull << 53;

struct Look {
  uint64_t failFrom = 0;  // host allocations fail from this one on during the fold
  uint64_t forced = 0;    // option bits set on the state before the fold
  bool ran = false;
  uint32_t status = 0;
  bool runs = false;      // the evaluator runs the program before the fold
  std::string before, after;
  std::vector<nodeeval::Machine::Emitted> emitted[2][2];  // [before, after][input set]
  bool afterRuns[2] = {};
  // Run in place of the fold when set.
  std::function<uint32_t(ScCompileState*)> action;
};
Look gLook;
uint32_t (*gFold)(ScCompileState*) = nullptr;

uint32_t lookAtFold(ScCompileState* s) {
  gLook.ran = true;
  s->options |= gLook.forced;
  gLook.before = listing::phaseListing(s);
  gLook.runs = nodeeval::emittedForInputSet(s, 0, &gLook.emitted[0][0]) &&
               nodeeval::emittedForInputSet(s, 1, &gLook.emitted[0][1]);
  if (gLook.failFrom) qmtest::ScTestCompile::failFrom(gLook.failFrom);
  gLook.status = gLook.action ? gLook.action(s) : gFold(s);
  qmtest::ScTestCompile::failFrom(0);
  gLook.after = listing::phaseListing(s);
  for (uint32_t k = 0; k < 2; ++k)
    gLook.afterRuns[k] = nodeeval::emittedForInputSet(s, k, &gLook.emitted[1][k]);
  return gLook.status;
}

// Compiles `text` with the host's option word; the fold's look in gLook.
// `forced` is added to the state's option word right before the fold.
int32_t compileWatched(const std::string& text, uint64_t options, uint64_t failFrom = 0,
                       uint64_t forced = 0,
                       std::function<uint32_t(ScCompileState*)> action = nullptr) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return -1;
  ScCompileSteps steps = kScDefaultCompileSteps;
  gFold = steps.foldLoopInductionVariables;
  steps.foldLoopInductionVariables = lookAtFold;
  gLook = Look{};
  gLook.failFrom = failFrom;
  gLook.forced = forced;
  gLook.action = std::move(action);
  scSetCompileStepsForTest(&steps);
  int32_t status;
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    c.host.pixelFloatConstants = 224;
    c.host.optionWord = options;
    auto shader = std::make_unique<ScCompiledShader>();
    status = c.compileTokens(tokens, shader.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  return status;
}

// What the program emits is the same on both sides of the fold.
void expectSameOutputs() {
  ASSERT_TRUE(gLook.ran);
  ASSERT_TRUE(gLook.runs) << gLook.before;
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(gLook.afterRuns[k]) << gLook.after;
    const auto &a = gLook.emitted[0][k], &b = gLook.emitted[1][k];
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(a[i].bits, b[i].bits) << "input set " << k << ", word " << i << "\nbefore:\n"
                                      << gLook.before << "after:\n" << gLook.after;
  }
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
// Lines of the listing that hold `what`.
size_t linesWith(const std::string& listing, const std::string& what) {
  return occurrences(listing, what);
}

std::string sm4Loop(const std::string& body, const std::string& setup = "") {
  return "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
         "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nmov r2.x, l(0.0)\n" + setup +
         "loop\n  ige r1.y, r1.x, l(4)\n  breakc_nz r1.y\n" + body +
         "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n";
}

std::string sm3Rep(const std::string& body, const char* constants = "0.0, 1.0, 6.0, -4.0",
                   const std::string& setup = "") {
  return std::string("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n"
                     "defi i0, 8, 0, 1, 0\ndef c0, ") +
         constants + "\nmov r0, v0\nmov r1.x, c0.x\n" + setup + "rep i0\n" + body +
         "endrep\nmov o0, r0\nmov o1, v0\n";
}

// ---- strength reduction ----------------------------------------------------------------------

struct ReduceCase {
  const char* name;
  std::string program;
  size_t freshAdds;  // at least this many reduced registers, each advanced by one add
};

TEST(LoopInductionFold, DerivedVariablesGetRegistersAdvancedWithTheirBasicOne) {
  const std::vector<ReduceCase> cases = {
      {"integer product", sm4Loop("  imul null, r1.z, r1.x, l(3)\n  itof r3.x, r1.z\n"
                                  "  add r0.x, r0.x, r3.x\n"), 1},
      {"float product of a float counter",
       sm4Loop("  mul r2.y, r2.x, l(4.0)\n  add r0.y, r0.y, r2.y\n  add r2.x, r2.x, l(0.5)\n"), 1},
      // j = 3i + 5 from j' = 3i: the composed entry is reduced as well.
      {"derived from derived", sm4Loop("  imul null, r1.z, r1.x, l(3)\n  iadd r1.w, r1.z, l(5)\n"
                                       "  itof r3.x, r1.w\n  add r0.x, r0.x, r3.x\n"), 2},
      // -i x 3: the negated induction source negates the multiplier.
      {"negated induction source",
       sm4Loop("  mul r2.y, -r2.x, l(3.0)\n  add r0.y, r0.y, r2.y\n  add r2.x, r2.x, l(0.5)\n"), 1},
      // Products wider than 16 bits: i starts at 5, 70000 x 5 needs IMUL32.
      {"wide integer product",
       "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
       "mov r0.xyzw, v0.xyzw\nmov r1.x, l(5)\nloop\n  ige r1.y, r1.x, l(9)\n  breakc_nz r1.y\n"
       "  imul null, r1.z, r1.x, l(70000)\n  itof r3.x, r1.z\n  add r0.x, r0.x, r3.x\n"
       "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n", 1},
      // i = x x y + i with invariant factors: the step is the product x x y.
      {"multiply-add update",
       sm4Loop("  mul r2.y, r2.x, l(2.0)\n  add r0.z, r0.z, r2.y\n  mad r2.x, r3.x, r3.y, r2.x\n",
               "mov r3.xy, l(1.5, 2.0, 0, 0)\n"), 1},
  };
  for (const ReduceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(compileWatched(c.program, kReduce), 0);
    expectSameOutputs();
    EXPECT_NE(gLook.before, gLook.after);
    EXPECT_EQ(linesWith(gLook.after, "R224") - linesWith(gLook.before, "R224") > 0, true)
        << gLook.after;
    // Each reduced register is advanced by one add of itself.
    size_t updates = 0;
    for (const char* add : {"IADD_Sign                R224", "FADD                     R224"})
      updates += occurrences(gLook.after, add);
    EXPECT_GE(updates, c.freshAdds) << gLook.after;
    EXPECT_EQ(occurrences(gLook.after, "IMUL16"), 0u) << gLook.after;
  }
}

// Loops the fold must leave as they are, each with its own reason.
TEST(LoopInductionFold, VariablesThatAreNotLinearInTheCounterStay) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      // i = i x 2 + 1 is a geometric recurrence, not an induction variable.
      {"multiply-add of the variable itself",
       sm4Loop("  mul r2.y, r2.x, l(4.0)\n  add r0.y, r0.y, r2.y\n  mad r2.x, r2.x, l(2.0), l(1.0)\n")},
      // i is advanced in two blocks; only the other update's block matters
      // for recording, but the reduced register would miss one of them.
      {"updates in two blocks",
       sm4Loop("  imul null, r1.z, r1.x, l(3)\n  itof r3.x, r1.z\n  add r0.x, r0.x, r3.x\n"
               "  lt r3.y, r0.x, l(2.0)\n  if_nz r3.y\n    iadd r1.x, r1.x, l(2)\n  endif\n")},
      // The product is read after the next update of i.
      {"read after the update",
       "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
       "mov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(4)\n  breakc_nz r1.y\n"
       "  imul null, r1.z, r1.x, l(3)\n  iadd r1.x, r1.x, l(1)\n  itof r3.x, r1.z\n"
       "  add r0.x, r0.x, r3.x\nendloop\nmov o0.xyzw, r0.xyzw\nret\n"},
      // The factor changes inside the loop.
      {"variant factor", sm4Loop("  imul null, r1.z, r1.x, r1.w\n  itof r3.x, r1.z\n"
                                 "  add r0.x, r0.x, r3.x\n  iadd r1.w, r1.w, r1.z\n",
                                 "mov r1.w, l(2)\n")},
  };
  for (const auto& [name, program] : cases) {
    SCOPED_TRACE(name);
    ASSERT_GE(compileWatched(program, kReduce), 0);
    expectSameOutputs();
    EXPECT_EQ(occurrences(gLook.after, "R224"), 0u) << gLook.after;
  }
}

// A loop right behind an if: the if's branch may jump to the loop's
// opening branch, past code placed before it.
TEST(LoopInductionFold, ALoopBehindAnIfKeepsItsOutputs) {
  const std::string program =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
      "mov r0.xyzw, v0.xyzw\nmov r1.x, l(1)\nlt r3.x, v0.x, l(0.0)\nif_nz r3.x\n"
      "  mov r1.x, l(3)\nendif\nloop\n  ige r1.y, r1.x, l(6)\n  breakc_nz r1.y\n"
      "  imul null, r1.z, r1.x, l(5)\n  itof r3.y, r1.z\n  add r0.x, r0.x, r3.y\n"
      "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n";
  ASSERT_GE(compileWatched(program, kReduce), 0);
  expectSameOutputs();
}

// j = i x 1 and j = i + 0 are the counter itself: their readers read i.
TEST(LoopInductionFold, AliasesOfTheCounterReadItDirectly) {
  for (const char* alias : {"  imul null, r1.z, r1.x, l(1)\n", "  iadd r1.z, r1.x, l(0)\n"}) {
    SCOPED_TRACE(alias);
    ASSERT_GE(compileWatched(sm4Loop(std::string(alias) + "  itof r3.x, r1.z\n"
                                     "  add r0.x, r0.x, r3.x\n"), kReduce), 0);
    expectSameOutputs();
    EXPECT_EQ(occurrences(gLook.after, "R224"), 0u) << gLook.after;
  }
}

// ---- loop-exit compares ----------------------------------------------------------------------

struct CompareCase {
  const char* name;
  std::string program;
  const char* branchBefore;
  const char* branchAfter;  // null: the branch stays
};

TEST(LoopInductionFold, LoopBranchesCompareTheReducedVariableWithAScaledBound) {
  const std::vector<CompareCase> cases = {
      // j = -4 x i: the branch over the break, i GE 6, becomes j LE -24.
      {"less than, negative multiplier",
       sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
              "  break_lt r1.x, c0.z\n"), "B_GE", "B_LE"},
      {"not equal keeps its condition",
       sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
              "  break_ne r1.x, c0.z\n"), "B_EQ", "B_EQ"},
      // A positive multiplier keeps the order.
      {"positive multiplier",
       sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
              "  break_ge r1.x, c0.z\n", "0.0, 1.0, 6.0, 4.0"), "B_LT", "B_LT"},
      // Two counters reduced alike: i GE k becomes -4i LE -4k.
      {"two counters",
       sm3Rep("  mul r2.x, r1.x, c0.w\n  mul r2.y, r1.y, c0.w\n"
              "  add r0.x, r0.x, r2.x\n  add r0.y, r0.y, r2.y\n  add r1.x, r1.x, c0.y\n"
              "  add r1.y, r1.y, c0.y\n  break_lt r1.x, r1.y\n",
              "0.0, 1.0, 6.0, -4.0", "mov r1.y, c0.z\n"), "B_GE", "B_LE"},
      // A multiplier that is not a power of two would round: no rewrite.
      {"inexact float scale",
       sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
              "  break_lt r1.x, c0.z\n", "0.0, 1.0, 6.0, 3.0"), "B_GE", nullptr},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(compileWatched(c.program, kReduce), 0);
    expectSameOutputs();
    EXPECT_NE(gLook.before.find(c.branchBefore), std::string::npos) << gLook.before;
    if (c.branchAfter) {
      ASSERT_NE(gLook.after.find(c.branchAfter), std::string::npos) << gLook.after;
      // The branch now reads a reduced register.
      const size_t at = gLook.after.find(c.branchAfter);
      const std::string line = gLook.after.substr(at, gLook.after.find('\n', at) - at);
      EXPECT_NE(line.find("R224"), std::string::npos) << line;
    } else {
      const size_t at = gLook.after.find(c.branchBefore);
      ASSERT_NE(at, std::string::npos);
      const std::string line = gLook.after.substr(at, gLook.after.find('\n', at) - at);
      EXPECT_EQ(line.find("R224"), std::string::npos) << line;
    }
  }
}

// An absolute value on a branch source ends the rewriting of its phase:
// the later branch keeps comparing the counter.
TEST(LoopInductionFold, AnAbsoluteSourceEndsThePhasesCompareRewriting) {
  const std::string program =
      sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
             "  if_lt r0_abs.y, c0.z\n    add r0.y, r0.y, c0.y\n  endif\n"
             "  break_lt r1.x, c0.z\n");
  ASSERT_GE(compileWatched(program, kReduce), 0);
  expectSameOutputs();
  ASSERT_NE(gLook.before.find("B_GE"), std::string::npos) << gLook.before;
  EXPECT_EQ(gLook.after.find("B_LE"), std::string::npos) << gLook.after;
}

// With either loop-counter bit set the fold only finds the variables.
TEST(LoopInductionFold, WithALoopCounterBitVariablesAreOnlyFound) {
  const std::string program =
      sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  add r1.x, r1.x, c0.y\n"
             "  break_lt r1.x, c0.z\n");
  ASSERT_GE(compileWatched(program, kReduce), 0);
  ASSERT_NE(gLook.before, gLook.after) << "both clear: reduced and rewritten";
  // Compile preparation clears bit 45, so it is set on the state at the fold.
  for (const uint64_t bit : {kBatchLoops, kLoopCounters}) {
    SCOPED_TRACE(bit);
    ASSERT_GE(compileWatched(program, kReduce, 0, bit), 0);
    ASSERT_TRUE(gLook.ran);
    EXPECT_EQ(gLook.status, kScOk);
    EXPECT_EQ(gLook.before, gLook.after);
  }
}

// Finding: the basic counter and j = -4 x i with its multiplier; the
// product of j by r3.x needs code before the loop, which is made only when
// the variables may be reduced (both loop-counter bits clear).
TEST(LoopInductionFold, FindingRecordsTheFamiliesAndMakesCodeOnlyForReduction) {
  const std::string program =
      sm3Rep("  mul r2.x, r1.x, c0.w\n  add r0.x, r0.x, r2.x\n  mul r2.y, r2.x, r3.x\n"
             "  add r0.y, r0.y, r2.y\n  add r1.x, r1.x, c0.y\n  break_lt r1.x, c0.z\n",
             "0.0, 1.0, 6.0, -4.0", "mov r3.x, v0.y\n");
  for (const bool findOnly : {true, false}) {
    SCOPED_TRACE(findOnly);
    // The entries, and the step each definition adds (its nodes go with the compile).
    std::vector<ScInductionVariable> found;
    std::vector<uint32_t> steps;
    ASSERT_GE(compileWatched(program, kReduce, 0, findOnly ? kLoopCounters : 0,
                             [&](ScCompileState* s) {
                const uint32_t st = scFindInductionVariables(s);
                for (uint32_t i = 0; i < s->program->inductionCount; ++i) {
                  found.push_back(s->program->inductionTable[i]);
                  steps.push_back(found.back().definition->src[1].reg);
                }
                scFreeBlockWorkArrays(s);
                scFreeRegisterTables(s);
                scFreeInductionTable(s);
                return st;
              }),
              0);
    EXPECT_EQ(gLook.status, kScOk);
    EXPECT_EQ(gLook.before == gLook.after, findOnly);
    expectSameOutputs();
    int32_t counter = -1;
    for (size_t i = 0; i < found.size(); ++i)
      if (found[i].basic && found[i].family == int32_t(i) && !found[i].integer &&
          steps[i] == 0x3f800000u)
        counter = int32_t(i);
    ASSERT_GE(counter, 0) << gLook.before;
    uint32_t derived = 0, immediate = 0;
    for (const ScInductionVariable& e : found) {
      if (e.family != counter || e.basic) continue;
      ++derived;
      EXPECT_EQ(e.reduced, 0);
      if (e.multiplierType != kScKindImmediate) continue;
      ++immediate;
      EXPECT_EQ(e.multiplierValue, 0xc0800000u);
      EXPECT_EQ(e.addendValue, 0u);
    }
    EXPECT_EQ(immediate, 1u);
    EXPECT_EQ(derived, findOnly ? 1u : 2u);
  }
}

// A host allocation that fails during the fold either leaves the program
// as correct as before or fails the compile with 0x80000002.
TEST(LoopInductionFold, AllocationFailuresLeaveTheProgramCorrectOrFailTheCompile) {
  const std::string program =
      sm4Loop("  imul null, r1.z, r1.x, l(3)\n  iadd r1.w, r1.z, l(5)\n  itof r3.x, r1.w\n"
              "  add r0.x, r0.x, r3.x\n  mul r2.y, r2.x, l(4.0)\n  add r0.y, r0.y, r2.y\n"
              "  add r2.x, r2.x, l(0.5)\n");
  uint32_t failed = 0;
  for (uint64_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const int32_t status = compileWatched(program, kReduce, n);
    ASSERT_TRUE(gLook.ran);
    if (gLook.status == kScOk) {
      expectSameOutputs();
      EXPECT_GE(status, 0);
    } else {
      EXPECT_EQ(gLook.status, kScOutOfMemory);
      EXPECT_EQ(uint32_t(status), kScOutOfMemory);
      ++failed;
    }
  }
  EXPECT_GT(failed, 0u);
}

// ---- the operations the loop-counter pass uses -----------------------------------------------

std::vector<ScInstruction*> phaseNodes(ScCompileState* s) {
  std::vector<ScInstruction*> out;
  const ScPhase& p = s->program->phases[0];
  for (ScInstruction* n = p.first; n; n = n == p.last ? nullptr : n->next) out.push_back(n);
  return out;
}

// Each update of a loop is recorded on its own: adds of an invariant amount
// and x x y + i, not i x b + c, and not an update whose block defines the
// variable once more.
TEST(LoopInductionServices, BasicUpdatesAreRecordedAndMarked) {
  const std::string program = sm4Loop(
      "  add r2.x, r2.x, l(0.5)\n  mad r2.y, r3.x, r3.y, r2.y\n  mad r2.z, r2.z, l(2.0), l(1.0)\n"
      "  iadd r3.z, r3.z, l(1)\n  iadd r3.z, r3.z, l(2)\n"
      "  add r0.xy, r0.xy, r2.xy\n  add r0.z, r0.z, r2.z\n  itof r3.w, r3.z\n"
      "  add r0.w, r0.w, r3.w\n",
      "mov r3.xy, v0.xy\nmov r2.yz, l(0, 1.0, 1.0, 0)\nmov r3.z, l(0)\n");
  std::vector<std::pair<uint32_t, bool>> recorded;  // opcode, integer
  uint32_t marked = 0, entries = 0;
  ASSERT_GE(compileWatched(program, kFind, 0, 0, [&](ScCompileState* s) {
              EXPECT_EQ(scAllocInductionTable(s), kScOk);
              EXPECT_EQ(int32_t(scRebuildClass0Values(s)), 0);
              for (ScInstruction* n : phaseNodes(s)) {
                const uint32_t r = scRecordBasicInduction(s, n);
                EXPECT_LE(r, 1u);
                if (r == 1) {
                  recorded.push_back({n->opcode, false});
                  // A second look finds it recorded already.
                  EXPECT_EQ(scRecordBasicInduction(s, n), 0u);
                }
                if (n->passFlags3 & kScInductionRecorded) ++marked;
              }
              entries = s->program->inductionCount;
              for (uint32_t i = 0; i < entries; ++i) {
                const ScInductionVariable& e = s->program->inductionTable[i];
                EXPECT_EQ(e.family, int32_t(i));
                EXPECT_EQ(e.basic, 1);
                EXPECT_EQ(e.valid, 1);
                // FADD and FMAD count in floats, the integer adds in integers.
                const bool integer = e.definition->opcode != 0x80070800 &&
                                     e.definition->opcode != 0x80070000;
                EXPECT_EQ(e.integer, integer ? 1 : 0);
                EXPECT_EQ(e.multiplierValue, integer ? 1u : 0x3f800000u);
                EXPECT_EQ(e.multiplierType, kScKindImmediate);
              }
              scFreeInductionTable(s);
              scFreeRegisterTables(s);
              EXPECT_EQ(s->program->inductionTable, nullptr);
              return kScOk;
            }),
            0);
  // The counter, r2.x += 0.5 and r2.y = x x y + r2.y; the two updates of
  // r3.z share a block.
  std::vector<uint32_t> opcodes;
  for (const auto& [op, integer] : recorded) opcodes.push_back(op);
  std::sort(opcodes.begin(), opcodes.end());
  EXPECT_EQ(opcodes, (std::vector<uint32_t>{0x80070000, 0x80070800, 0x8c8b0c84})) << gLook.before;
  EXPECT_EQ(marked, 3u);
  EXPECT_EQ(entries, 3u);
}

// A counter advanced in two blocks: each update is looked at on its own;
// the first one recorded makes the register an entry of the loop, so the
// other is not recorded again.
TEST(LoopInductionServices, ACounterAdvancedInTwoBlocksIsRecordedOnce) {
  const std::string program = sm4Loop(
      "  lt r3.y, r0.x, l(2.0)\n  if_nz r3.y\n    iadd r3.z, r3.z, l(2)\n  endif\n"
      "  iadd r3.z, r3.z, l(1)\n  itof r3.w, r3.z\n  add r0.w, r0.w, r3.w\n",
      "mov r3.z, l(0)\n");
  uint32_t updates = 0, recorded = 0;
  ASSERT_GE(compileWatched(program, kFind, 0, 0, [&](ScCompileState* s) {
              EXPECT_EQ(scAllocInductionTable(s), kScOk);
              EXPECT_EQ(int32_t(scRebuildClass0Values(s)), 0);
              uint32_t counter = 0;
              for (ScInstruction* n : phaseNodes(s))
                if (n->opcode == 0x8c8b0c84 && n->src[1].reg == 2) counter = n->dst.reg;
              for (ScInstruction* n : phaseNodes(s)) {
                if (n->opcode != 0x8c8b0c84 || n->dst.reg != counter) continue;
                ++updates;
                recorded += scRecordBasicInduction(s, n);
              }
              scFreeInductionTable(s);
              scFreeRegisterTables(s);
              return kScOk;
            }),
            0);
  EXPECT_EQ(updates, 2u) << gLook.before;
  EXPECT_EQ(recorded, 1u);
}

// The preheader node lands right before the opening branch of the block's
// loop (in the block before it), or after the last instruction of a block
// outside loops.
TEST(LoopInductionServices, PreheaderNodesPrecedeTheLoopOpeningBranch) {
  ASSERT_GE(compileWatched(sm4Loop("  add r0.x, r0.x, l(1.0)\n"), kFind, 0, 0,
                           [&](ScCompileState* s) {
              ScPhase& p = s->program->phases[0];
              ScInstruction* head = nullptr;
              uint32_t body = 0, outside = 0;
              for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
                if (p.blocks[b].lastChained >= 0 && !head) head = p.blocks[b].last;
                if (p.blocks[b].enclosingLoop > 0 && !body) body = b;
                if (p.blocks[b].enclosingLoop == 0 && p.blocks[b].lastChained < 0 && !outside &&
                    !p.blocks[b].last->isBranch())
                  outside = b;
              }
              EXPECT_TRUE(head && body && outside);
              if (!head || !body || !outside) return kScOk;
              const uint32_t before = head->prev->blockIndex;
              for (const uint32_t b : {body, uint32_t(head->blockIndex)}) {
                ScInstruction* at = nullptr;
                ScInstruction* n = scInsertAtLoopPreheader(&at, s, 0, b);
                EXPECT_NE(n, nullptr);
                if (!n) continue;
                EXPECT_EQ(at, n);
                EXPECT_EQ(n->next, head);
                EXPECT_EQ(n->blockIndex, before);
                EXPECT_EQ(p.blocks[before].last, n);
                scRemoveInstruction(s, 0, n->blockIndex, n);
              }
              ScInstruction* last = p.blocks[outside].last;
              ScInstruction* n = scInsertAtLoopPreheader(nullptr, s, 0, outside);
              EXPECT_NE(n, nullptr);
              if (n) {
                EXPECT_EQ(last->next, n);
                EXPECT_EQ(p.blocks[outside].last, n);
                scRemoveInstruction(s, 0, n->blockIndex, n);
              }
              return kScOk;
            }),
            0);
  expectSameOutputs();
}

// The table grows by 64 entries whenever an append fills it; a growth that
// fails reports 0x80000002 and keeps what was appended.
TEST(LoopInductionServices, TheTableGrowsBySixtyFourAndReportsAFailedGrowth) {
  ASSERT_GE(compileWatched(sm4Loop(""), kFind, 0, 0, [&](ScCompileState* s) {
              EXPECT_EQ(scAllocInductionTable(s), kScOk);
              EXPECT_EQ(s->program->inductionCapacity, 64u);
              ScInductionVariable e{};
              e.family = -1;
              for (uint32_t i = 0; i < 130; ++i) {
                uint32_t at = 0;
                EXPECT_EQ(scAddInductionVariable(s, e, &at), kScOk);
                EXPECT_EQ(at, i);
              }
              EXPECT_EQ(s->program->inductionCount, 130u);
              EXPECT_EQ(s->program->inductionCapacity, 192u);
              EXPECT_EQ(s->program->inductionTable[129].family, 129);
              EXPECT_EQ(s->program->inductionTable[129].valid, 1);
              scFreeInductionTable(s);
              EXPECT_EQ(scAllocInductionTable(s), kScOk);
              for (uint32_t i = 0; i < 63; ++i) EXPECT_EQ(scAddInductionVariable(s, e, nullptr), kScOk);
              qmtest::ScTestCompile::failOnly(1);
              EXPECT_EQ(scAddInductionVariable(s, e, nullptr), kScOutOfMemory);
              qmtest::ScTestCompile::failFrom(0);
              EXPECT_EQ(s->program->inductionCount, 64u);
              EXPECT_EQ(scAddInductionVariable(s, e, nullptr), kScOutOfMemory) << "the table is full";
              scFreeInductionTable(s);
              return kScOk;
            }),
            0);
}

// The corpus compiles to code that passes the decode, allocation and wait
// checks with the fold reducing and rewriting (and with dead code removed
// behind it, as the driver runs them).
TEST(LoopInductionFold, CorpusPassesTheChecksWithTheFoldReducing) {
  qmtest::expectCorpusPassesChecksWith(kReduce, "induction");
  qmtest::expectCorpusPassesChecksWith(kReduce | 1ull << 4, "induction, dead code");
}

}  // namespace loopfold
