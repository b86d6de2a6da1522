// SM4 loops of one body block on hardware loop counter 0, the batching of
// a loop's memory access, and the lowering of compare-and-branch nodes into
// a compare and a predicate branch: what each loop and branch becomes, and
// the program's outputs, run in the test evaluator before and after, kept.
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
#include "token_asm.h"

namespace countertest {

std::function<uint32_t(ScCompileState*)> gCounterStep;
std::function<uint32_t(ScCompileState*)> gCompareStep;

uint32_t counters(ScCompileState* s) { return gCounterStep ? gCounterStep(s) : scOptimizeLoopCounters(s); }
uint32_t compares(ScCompileState* s) { return gCompareStep ? gCompareStep(s) : scLowerLoopCompares(s); }

int32_t compile(const std::string& text, uint64_t forced) {
  const int32_t status = qmtest::compileWithForcedOptions(text, {forced, 0}, [](ScCompileSteps& steps) {
    steps.optimizeLoopCounters = counters;
    steps.lowerLoopCompares = compares;
    // The flow stays branches, as these passes meet it without predication.
    steps.processSubroutineCalls = [](ScCompileState*) -> uint32_t { return kScOk; };
  });
  gCounterStep = gCompareStep = nullptr;
  return status;
}

uint32_t countOf(ScCompileState* s, const std::function<bool(const ScInstruction*)>& what) {
  uint32_t k = 0;
  for (uint32_t p = 0; p < s->phaseCount; ++p)
    for (ScInstruction* n = s->program->phases[p].first; n; n = n->next) {
      if (what(n)) ++k;
      if (n == s->program->phases[p].last) break;
    }
  return k;
}

// Sets the induction-update mark the induction recording gives the add
// that closes each loop body (the update right before the back-branch).
void markUpdates(ScCompileState* s) {
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    if (n->flowKind == kScFlowLoopBack && n->prev &&
        (n->prev->opcode == schw::kIadd || n->prev->opcode == schw::kIaddi))
      n->prev->passFlags3 |= kScInductionRecorded;
}

constexpr uint64_t kFuse = 1ull << 19, kCounters = 1ull << 53, kBatch = 1ull << 45;

// A loop of r1.x from 0 (set by `start`) to `bound` in steps of 1, reading
// input v[r1.x] when `indexed`, else sampling `samples` times.
std::string counterLoop(uint32_t bound, bool indexed, uint32_t samples = 0,
                        const std::string& start = "mov r1.x, l(0)\n") {
  std::string p = "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
                  "dcl_temps 3\n";
  if (samples) p += "dcl_resource t0, texture2d, float\ndcl_sampler s0\n";
  p += "mov r0.xyzw, v0.xyzw\n" + start + "loop\n  ige r1.y, r1.x, l(" + std::to_string(bound) +
       ")\n  breakc_nz r1.y\n  add r0.xyzw, r0.xyzw, ";
  p += indexed ? "v[r1.x + 0].xyzw\n" : "v1.xyzw\n";
  for (uint32_t k = 0; k < samples; ++k)
    p += "  sample_l r2.xyzw, r0.xyxx, t0.xyzw, s0, l(0.0)\n  add r0.xyzw, r0.xyzw, r2.xyzw\n";
  return p + "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n";
}

TEST(LoopCounters, OneBlockSm4LoopsWithSmallBoundsRunOnLoopCounterZero) {
  struct Case {
    const char* name;
    std::string program;
    uint64_t bits;
    bool moved;
  };
  const Case cases[] = {
      {"bound 200", counterLoop(200, false), kFuse | kCounters, true},
      {"bound 300", counterLoop(300, false), kFuse | kCounters, false},
      {"bound 3, input indexed by the counter", counterLoop(3, true), kFuse | kCounters, true},
      {"two samples: not batched, on the counter", counterLoop(2, false, 2), kFuse | kCounters | kBatch, true},
      // The start is the value of the counter's component: writes of the
      // register's other components after it, and a vector move that
      // sets it, leave it known; a later write of the component itself
      // from an input does not.
      {"other components written after the start",
       counterLoop(200, false, 0, "mov r1.x, l(0)\nmov r1.zw, v1.xxxy\n"), kFuse | kCounters, true},
      {"start from a vector move", counterLoop(200, false, 0, "mov r1.xyzw, l(0, 0, 0, 0)\n"),
       kFuse | kCounters, true},
      {"the component written again from an input",
       counterLoop(200, false, 0, "mov r1.x, l(0)\nftoi r1.xz, v1.xxyx\n"), kFuse | kCounters, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> before, after;
    std::string error, listing;
    uint32_t iblpc = 0, counterLoads = 0, indexed = 0, updates = 0;
    gCounterStep = [&](ScCompileState* s) {
      markUpdates(s);
      before = nodeeval::emittedWords(s, 0, &error);
      listing = listing::phaseListing(s);
      const uint32_t r = scOptimizeLoopCounters(s);
      after = nodeeval::emittedWords(s, 0, &error);
      iblpc = countOf(s, [](const ScInstruction* n) { return n->opcode == schw::kIblpc; });
      counterLoads = countOf(s, [](const ScInstruction* n) {
        return n->opcode == schw::kMovImm && n->dst.kind == kScKindLoopCounter && n->src[0].reg == 0;
      });
      indexed = countOf(s, [](const ScInstruction* n) {
        return n->opcode == schw::kIldIol && n->src[0].kind == kScKindCounterIndex;
      });
      updates = countOf(s, [](const ScInstruction* n) { return n->passFlags3 & kScInductionRecorded; });
      return r;
    };
    EXPECT_GE(compile(c.program, c.bits), 0);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after) << listing;
    EXPECT_EQ(iblpc, c.moved ? 2u : 0u) << listing;
    EXPECT_EQ(counterLoads, c.moved ? 1u : 0u);
    EXPECT_EQ(updates, c.moved ? 0u : 1u) << "the counter's own update goes";
    if (std::string(c.name).find("indexed") != std::string::npos) {
      EXPECT_GT(indexed, 0u) << "the input load reads the loop counter";
    }
  }
}

// Compare-and-branch nodes before scheduling: a compare into a predicate
// of its own right before a predicate branch; an always-taken branch (a
// loop's break and back-branch, an else jump) becomes a JUMP in a program without
// discards and a predicate branch on 6144 in one with a discard; outside
// pixel programs every branch left is guarded by 6144.
constexpr char kPixelIfDiscard[] =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_color v1\ndef c0, 0.5, 0.25, 1.0, 0.0\n"
    "if_lt v0.x, c0.x\nmov r0, v1\nelse\nmul r0, v1, c0.y\nendif\ntexkill r0\nmov oC0, r0\n";

TEST(LoopCompares, BranchesBecomeComparesAndPredicateBranchesOrJumps) {
  struct Case {
    const char* name;
    const char* program;
    uint32_t jumps, alwaysBranches;  // JUMPs, predicate branches on 6144
    bool forgetDiscards = false;     // the program's discard marks are cleared first
  };
  const Case cases[] = {
      {"vertex loop: its break and back-branch", nullptr, 2, 0},
      {"pixel if/else with a discard: its else jump", kPixelIfDiscard, 0, 1},
      {"the same without the discard marks", kPixelIfDiscard, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> before, after;
    std::string error, listing;
    uint32_t jumps = 0, always = 0, compareBranches = 0, unguarded = 0, predicateBranches = 0;
    gCompareStep = [&](ScCompileState* s) {
      if (c.forgetDiscards) {
        s->killUsed = 0;
        s->shaderInfo &= ~kScShaderInfoDiscard;
      }
      const uint32_t jumpsBefore = countOf(s, [](const ScInstruction* n) { return n->opcode == schw::kJump; });
      before = nodeeval::emittedWords(s, 0, &error);
      listing = listing::phaseListing(s);
      const uint32_t r = scLowerLoopCompares(s);
      after = nodeeval::emittedWords(s, 0, &error);
      jumps = countOf(s, [](const ScInstruction* n) { return n->opcode == schw::kJump; }) - jumpsBefore;
      always = countOf(s, [](const ScInstruction* n) {
        return n->opcode == schw::kB && n->src[0].kind == kScKindPredicate &&
               n->src[0].reg == kScPredicateActiveLanes;
      });
      predicateBranches = countOf(s, [](const ScInstruction* n) {
        return n->opcode == schw::kB && n->src[0].kind == kScKindPredicate && n->prev &&
               n->prev->dst.kind == kScKindPredicate && n->prev->dst.reg == n->src[0].reg &&
               (n->prev->opcode == schw::kIcmp || n->prev->opcode == schw::kIcmpi ||
                n->prev->opcode == schw::kFcmp);
      });
      compareBranches = countOf(s, [](const ScInstruction* n) {
        // A never-taken IB (an SM4 loop's opening) keeps its form.
        return n->opcode == schw::kBCmp || (n->opcode == schw::kIb && n->condition != kScCondNone) ||
               n->opcode == schw::kIbl;
      });
      const bool pixel = s->versionWord >> 16 == kScProgramPixel;
      unguarded = pixel ? 0 : countOf(s, [](const ScInstruction* n) {
        return n->isBranch() && !(n->predicates[3].predUsed && n->predicates[3].predReg == kScPredicateActiveLanes);
      });
      return r;
    };
    const int32_t status = compile(c.program ? std::string(c.program) : counterLoop(4, false), 0);
    EXPECT_GE(status, 0);
    EXPECT_EQ(error, "");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before, after) << listing;
    EXPECT_EQ(jumps, c.jumps) << listing;
    EXPECT_EQ(always, c.alwaysBranches);
    EXPECT_EQ(predicateBranches, 1u) << "the if's branch tests its compare";
    EXPECT_EQ(compareBranches, 0u);
    EXPECT_EQ(unguarded, 0u);
  }
}

// A compare the lowering cannot insert for want of a node fails the
// compile with 0x80000002.
TEST(LoopCompares, ACompareWithoutANodeFailsTheCompile) {
  uint32_t status = 0;
  gCompareStep = [&](ScCompileState* s) {
    qmtest::ScTestCompile::failChunksFrom(1);
    while (scNewInstructionNode(s)) {
    }
    status = scLowerLoopCompares(s);
    return status;
  };
  const int32_t r = compile(counterLoop(4, false), kFuse);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(status, kScOutOfMemory);
  EXPECT_EQ(r, int32_t(kScOutOfMemory));
}

}  // namespace countertest
