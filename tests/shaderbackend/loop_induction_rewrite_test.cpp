// Loop bodies of one block that advance several induction variables: each
// variable but the last one updated is computed from that one at the top
// of the body, where the float form gives exactly the values the adds
// gave, and the loop's outputs, run in the test evaluator before and
// after, are kept; loops where it would not are left as they are.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forced_compile.h"
#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/passes/induction.h"
#include "shaderbackend/passes/loop_counters.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"
#include "token_asm.h"

namespace inductionrewritetest {

std::function<uint32_t(ScCompileState*)> gCounterStep;

uint32_t counters(ScCompileState* s) { return gCounterStep ? gCounterStep(s) : scOptimizeLoopCounters(s); }

int32_t compile(const std::string& text) {
  // The loop heads fused into their compares, the loop-counter pass on.
  const int32_t status =
      qmtest::compileWithForcedOptions(text, {1ull << 19 | 1ull << 45, 0}, [](ScCompileSteps& steps) {
        steps.optimizeLoopCounters = counters;
        steps.processSubroutineCalls = [](ScCompileState*) -> uint32_t { return kScOk; };
      });
  gCounterStep = nullptr;
  return status;
}

uint32_t countOf(ScCompileState* s, uint32_t opcode) {
  uint32_t k = 0;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    if (n->opcode == opcode) ++k;
    if (n == s->program->phases[0].last) break;
  }
  return k;
}

// What the rewrite did to the program's one loop.
struct Seen {
  uint32_t result = 0, changed = 0, calls = 0;
  std::vector<uint32_t> before, after;
  std::string error, listingBefore, listingAfter;
  uint32_t updates = 0;         // recorded updates left in the body
  bool lastBeforeBranch = false;  // the one right before the back-branch is recorded
  uint32_t rcp = 0, fltfx = 0, fxtfl = 0;
};

// Runs the rewrite on every loop body of phase 0 as the loop-counter pass
// has it: the register values of all classes and the induction table set up.
uint32_t rewriteLoops(ScCompileState* s, Seen* seen, bool exhaustNodes = false) {
  seen->before = nodeeval::emittedWords(s, 0, &seen->error);
  seen->listingBefore = listing::phaseListing(s);
  const uint32_t fxtflBefore = countOf(s, schw::kFxtfl);
  EXPECT_EQ(scRebuildAllRegisterClasses(s), 0u);
  EXPECT_EQ(scAllocInductionTable(s), 0u);
  if (exhaustNodes) {
    qmtest::ScTestCompile::failChunksFrom(1);
    while (scNewInstructionNode(s)) {
    }
  }
  ScPhase& p = s->program->phases[0];
  for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
    if (p.blocks[b].kind != kScFlowLoopBack) continue;
    ++seen->calls;
    seen->result = scDeriveInductionVariables(s, 0, b, &seen->changed);
    const ScBlock& body = s->program->phases[0].blocks[b];
    for (ScInstruction* n = body.first; n; n = n->next) {
      if (n->passFlags3 & kScInductionRecorded) ++seen->updates;
      if (n == body.last) {
        seen->lastBeforeBranch = n->prev && (n->prev->passFlags3 & kScInductionRecorded);
        break;
      }
    }
  }
  scFreeInductionTable(s);
  scFreeRegisterTables(s);
  seen->listingAfter = listing::phaseListing(s);
  if (!exhaustNodes) seen->after = nodeeval::emittedWords(s, 0, &seen->error);
  seen->rcp = countOf(s, schw::kRcp);
  seen->fltfx = countOf(s, schw::kFltfx);
  seen->fxtfl = countOf(s, schw::kFxtfl) - fxtflBefore;
  return exhaustNodes ? kScOutOfMemory : kScOk;
}

// A vertex program of one loop: `setup` before it, `body` after its
// opening compare `exit` into r1.y (the loop is left when it holds), then
// r0 written out.
std::string loopProgram(const std::string& setup, const std::string& exit, const std::string& body,
                        const std::string& after = "") {
  return "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\n"
         "mov r0.xyzw, v0.xyzw\n" +
         setup + "loop\n  " + exit + "\n  breakc_nz r1.y\n" + body + "endloop\n" + after +
         "mov o0.xyzw, r0.xyzw\nret\n";
}

// The counter i (r1.x) from 1 to 5 in steps of 1; j (r1.z, integer) from 3
// in steps of 2 and f (r2.x, float) from 1.0 in steps of 2.0, both read
// before their updates.
const std::string kSetup = "mov r1.x, l(1)\nmov r1.z, l(3)\nmov r2.x, l(1.0)\n";
const std::string kUses = "  add r0.xyzw, r0.xyzw, r2.xxxx\n  itof r2.y, r1.z\n  add r0.x, r0.x, r2.y\n";
const std::string kUpdates = "  iadd r1.z, r1.z, l(2)\n  add r2.x, r2.x, l(2.0)\n";

// A loop that stores r0 into x0[i] after the counter's update.
const std::string kStoreLoop =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 4\ndcl_indexableTemp x0[8], 4\n"
    "mov r0.xyzw, v0.xyzw\n" + kSetup + "loop\n  ige r1.y, r1.x, l(5)\n  breakc_nz r1.y\n" + kUses + kUpdates +
    "  iadd r1.x, r1.x, l(1)\n  mov x0[r1.x + 0].xyzw, r0.xyzw\nendloop\nmov r0.w, x0[5].x\n"
    "mov o0.xyzw, r0.xyzw\nret\n";

// The stores take their index from the register the move before them
// copies: they read that register instead, and the move goes.
void indexByCounter(ScCompileState* s) {
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    ScInstruction* copy = n->prev;
    if (n->opcode != schw::kItms || !copy || copy->opcode != schw::kFmov || copy->dst.reg != n->dst.reg ||
        copy->src[0].kind != kScKindGeneral)
      continue;
    n->dst.reg = copy->src[0].reg;
    scRemoveInstruction(s, copy->phaseIndex, copy->blockIndex, copy);
  }
}

TEST(LoopInductionRewrite, VariablesBesideTheLastAreComputedFromIt) {
  struct Case {
    const char* name;
    std::string program;
    uint32_t fltfx, fxtfl;  // conversions made: integer variables back, an integer counter to float
    void (*tweak)(ScCompileState*) = nullptr;  // run on the program first
  };
  const Case cases[] = {
      {"an integer and a float variable beside the counter",
       loopProgram(kSetup, "ige r1.y, r1.x, l(5)", kUses + kUpdates + "  iadd r1.x, r1.x, l(1)\n"), 1, 1},
      {"the counter updated before code that reads it: its update moves to the back-branch",
       loopProgram(kSetup, "ige r1.y, r1.x, l(5)",
                   kUses + kUpdates + "  iadd r1.x, r1.x, l(1)\n  itof r2.z, r1.x\n  add r0.y, r0.y, r2.z\n"),
       1, 1},
      {"the counter updated before a store indexed by it", kStoreLoop, 1, 1},
      {"the counter updated before a store whose index register it is", kStoreLoop, 1, 1, indexByCounter},
      {"a counter by 2 on the compare's right, a variable by -3: the ratio -3 / 2 is exact",
       loopProgram("mov r1.x, l(-3)\nmov r1.z, l(-4)\n", "ilt r1.y, l(9), r1.x",
                   "  itof r2.y, r1.z\n  add r0.x, r0.x, r2.y\n  iadd r1.z, r1.z, l(-3)\n"
                   "  iadd r1.x, r1.x, l(2)\n"),
       1, 1},
      {"a float counter: no conversion of it",
       loopProgram("mov r1.x, l(-2.0)\nmov r2.x, l(-1.0)\n", "ge r1.y, r1.x, l(4.0)",
                   "  add r0.xyzw, r0.xyzw, r2.xxxx\n  add r2.x, r2.x, l(-3.0)\n  add r1.x, r1.x, l(1.0)\n"),
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    gCounterStep = [&](ScCompileState* s) {
      if (c.tweak) c.tweak(s);
      return rewriteLoops(s, &seen);
    };
    EXPECT_GE(compile(c.program), 0);
    EXPECT_EQ(seen.error, "") << seen.listingBefore;
    ASSERT_EQ(seen.calls, 1u);
    ASSERT_FALSE(seen.before.empty());
    EXPECT_EQ(seen.before, seen.after) << seen.listingBefore << "after:\n" << seen.listingAfter;
    EXPECT_NE(seen.result, 0u);
    EXPECT_EQ(seen.changed, 1u) << seen.listingBefore;
    EXPECT_EQ(seen.updates, 1u) << "one update is left\n" << seen.listingAfter;
    EXPECT_TRUE(seen.lastBeforeBranch) << seen.listingAfter;
    EXPECT_EQ(seen.rcp, 1u) << "1 / step(L), once";
    EXPECT_EQ(seen.fltfx, c.fltfx);
    EXPECT_EQ(seen.fxtfl, c.fxtfl);
  }
}

// Where offset + L x ratio in float would not give the values the adds
// gave, or a value other than the one at the top of the body is read, the
// loop goes on unchanged.
TEST(LoopInductionRewrite, LoopsTheFloatFormWouldChangeAreLeftAlone) {
  const std::string counter = "  iadd r1.x, r1.x, l(1)\n";
  const std::string open = "ige r1.y, r1.x, l(5)";
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"the counter is not the last update: the opening compare reads a rewritten variable",
       loopProgram(kSetup, open, kUses + counter + kUpdates)},
      {"a variable read after its own update",
       loopProgram(kSetup, open, kUses + kUpdates + "  add r0.z, r0.z, r2.x\n" + counter)},
      {"a variable read after the loop",
       loopProgram(kSetup, open, kUses + kUpdates + counter, "add r0.w, r0.w, r2.x\n")},
      {"a float step of 0.5: the adds round differently",
       loopProgram(kSetup, open, kUses + "  add r2.x, r2.x, l(0.5)\n" + counter)},
      {"a counter step of 3: 1 / 3 is not exact",
       loopProgram(kSetup, "ige r1.y, r1.x, l(15)", kUses + kUpdates + "  iadd r1.x, r1.x, l(3)\n")},
      {"an integer variable beyond 2^24 within the trip count",
       loopProgram("mov r1.x, l(0)\nmov r1.z, l(16777200)\n", "ige r1.y, r1.x, l(20)",
                   "  mov r0.w, r1.z\n  iadd r1.z, r1.z, l(1)\n" + counter)},
      {"a bound from an input: the trip count is not known",
       loopProgram("ftoi r3.x, v1.x\nimax r3.x, r3.x, l(0)\nimin r3.x, r3.x, l(6)\n" + kSetup,
                   "ige r1.y, r1.x, r3.x", kUses + kUpdates + counter)},
      {"a step read from an input",
       loopProgram("mov r3.y, v1.x\n" + kSetup, open, kUses + "  add r2.x, r2.x, r3.y\n" + counter)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    gCounterStep = [&](ScCompileState* s) { return rewriteLoops(s, &seen); };
    EXPECT_GE(compile(c.program), 0);
    EXPECT_EQ(seen.error, "");
    ASSERT_EQ(seen.calls, 1u);
    ASSERT_FALSE(seen.before.empty());
    EXPECT_NE(seen.result, 0u) << "the loop goes on";
    EXPECT_EQ(seen.changed, 0u);
    EXPECT_EQ(seen.listingBefore, seen.listingAfter);
    EXPECT_EQ(seen.before, seen.after);
    EXPECT_GE(seen.updates, 2u);
  }
}

TEST(LoopInductionRewrite, ABodyWithoutUpdatesLeavesTheLoopAlone) {
  Seen seen;
  gCounterStep = [&](ScCompileState* s) { return rewriteLoops(s, &seen); };
  EXPECT_GE(compile(loopProgram("mov r1.x, l(1)\n", "ige r1.y, r1.x, l(40)",
                                "  add r0.xyzw, r0.xyzw, v1.xyzw\n  ishl r1.x, r1.x, l(1)\n")),
            0);
  ASSERT_EQ(seen.calls, 1u);
  EXPECT_EQ(seen.result, 0u);
  EXPECT_EQ(seen.changed, 0u);
  EXPECT_EQ(seen.listingBefore, seen.listingAfter);
}

// Without nodes the rewrite reports 0x80000002 before it changes anything.
TEST(LoopInductionRewrite, WithoutNodesNothingChanges) {
  Seen seen;
  gCounterStep = [&](ScCompileState* s) {
    rewriteLoops(s, &seen, true);
    return seen.result;
  };
  const int32_t status =
      compile(loopProgram(kSetup, "ige r1.y, r1.x, l(5)", kUses + kUpdates + "  iadd r1.x, r1.x, l(1)\n"));
  qmtest::ScTestCompile::failFrom(0);
  ASSERT_EQ(seen.calls, 1u);
  EXPECT_EQ(seen.result, kScOutOfMemory);
  EXPECT_EQ(seen.changed, 0u);
  EXPECT_EQ(seen.listingBefore, seen.listingAfter);
  EXPECT_EQ(status, int32_t(kScOutOfMemory));
}

}  // namespace inductionrewritetest
