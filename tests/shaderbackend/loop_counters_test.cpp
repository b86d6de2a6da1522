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

// A loop whose sample reads coordinates made from the counter: the
// counter's conversion and scaling, the sample, the sums and the update.
std::string batchLoop(uint32_t bound) {
  return "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0\ndcl_input v0.xyzw\n"
         "dcl_output_siv o0.xyzw, position\ndcl_temps 4\nmov r0.xyzw, v0.xyzw\nmov r3.xyzw, v0.xyzw\n"
         "mov r1.x, l(0)\nloop\n  ige r1.y, r1.x, l(" + std::to_string(bound) + ")\n  breakc_nz r1.y\n"
         "  itof r3.x, r1.x\n  mul r3.y, r3.x, l(0.25)\n"
         "  sample_l r2.xyzw, r3.xyxx, t0.xyzw, s0, l(0.0)\n  add r0.xyzw, r0.xyzw, r2.xyzw\n"
         "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n";
}

struct BatchBody {
  ScInstruction *convert = nullptr, *scale = nullptr, *sample = nullptr, *sum = nullptr,
                *update = nullptr;
};
BatchBody batchBody(ScCompileState* s) {
  BatchBody b;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next) {
    if (n->opcode == schw::kFxtfl && !b.convert) b.convert = n;
    if (n->opcode == schw::kFmul && !b.scale) b.scale = n;
    if ((n->opcode & 0xFF00) == 0x0F00 && !b.sample) b.sample = n;
    if (n->opcode == schw::kFadd && b.sample && !b.sum) b.sum = n;
    if ((n->opcode == schw::kIaddi || n->opcode == schw::kIadd) && b.sample) b.update = n;
  }
  return b;
}

// The helpers of the batching on the batch loop as the pass meets it.
TEST(LoopCounters, TheBatchingHelpers) {
  bool ran = false;
  gCounterStep = [&](ScCompileState* s) -> uint32_t {
    ran = true;
    const BatchBody b = batchBody(s);
    if (!b.convert || !b.scale || !b.sample || !b.sum || !b.update) {
      ADD_FAILURE() << listing::phaseListing(s);
      return kScOk;
    }
    // Definitions reaching the reader from its block, from before it and
    // around the back-branch; the set excuses its own.
    const uint32_t coords = b.convert->dst.reg, counter = b.update->dst.reg, sum = b.sum->dst.reg;
    ScInstruction* setConvert[] = {b.convert};
    ScInstruction* setUpdate[] = {b.update};
    ScInstruction* setSum[] = {b.sum};
    const ScDependenceSet none{nullptr, 0}, convert{setConvert, 1}, update{setUpdate, 1}, own{setSum, 1};
    struct Reach {
      const char* name;
      const ScInstruction* reader;
      uint32_t reg;
      const ScDependenceSet* set;
      uint32_t expected;
    };
    const Reach reaches[] = {
        {"defined earlier in the block", b.sample, coords, &none, 0},
        {"defined earlier, in the set", b.sample, coords, &convert, 1},
        {"the counter, around the back-branch", b.convert, counter, &none, 0},
        {"the counter, its update in the set", b.convert, counter, &update, 1},
        {"a sum reading its own last value: no other definition", b.sum, sum, &none, 1},
        {"the sample's result, the sample not in the set", b.sum, b.sample->dst.reg, &own, 0},
        {"a component only written before the loop", b.sample, coords + 2, &none, 1},
    };
    for (const Reach& r : reaches)
      EXPECT_EQ(scValueDefsWithin(s, r.set, r.reader, r.reg), r.expected) << r.name;

    // The start and step of the counter's update, and updates that are none.
    ScInductionVariable record{};
    record.definition = b.update;
    ScOperand start{}, step{};
    EXPECT_EQ(scResolveInductionStep(s, &record, &start, &step), 1u);
    EXPECT_EQ(start.kind, uint32_t(kScKindImmediate));
    EXPECT_EQ(start.reg, 0u) << "through the move before the loop";
    EXPECT_EQ(step.reg, 1u);
    const ScOperand savedStep = b.update->src[1];
    b.update->src[1] = b.convert->src[1];
    b.update->src[1].kind = kScKindGeneral;
    b.update->src[1].reg = coords;
    b.update->src[1].relBase = -1;
    EXPECT_EQ(scResolveInductionStep(s, &record, &start, &step), 0u) << "a step the body writes";
    b.update->src[1] = savedStep;
    record.definition = b.scale;
    EXPECT_EQ(scResolveInductionStep(s, &record, &start, &step), 0u) << "no add to itself";

    // Values moved into new temporaries before the sample.
    struct Value {
      const char* name;
      uint32_t kind, reg, floats;
      uint32_t opcode, bits;  // bits of source 0 for MOVIMM, source 1 for FXTFL
    };
    const Value values[] = {
        {"an integer immediate", kScKindImmediate, 5, 0, schw::kMovImm, 5},
        {"the same as a float", kScKindImmediate, 5, 1, schw::kMovImm, 0x40a00000},
        {"the inline -1 as a float", 19, 3, 1, schw::kMovImm, 0xbf800000},
        {"a register", kScKindGeneral, coords, 0, schw::kFmov, coords},
        {"a register as a float", kScKindGeneral, coords, 1, schw::kFxtfl, 0x7C0},
    };
    for (const Value& v : values) {
      ScOperand o = b.convert->src[0];
      o.kind = v.kind;
      o.reg = v.reg;
      o.relBase = -1;
      uint32_t out = 0;
      if (scMaterialiseValue(s, b.sample, &out, v.floats, &o) != kScOk) {
        ADD_FAILURE() << v.name;
        continue;
      }
      ScInstruction* m = b.sample->prev;
      EXPECT_EQ(m->opcode, v.opcode) << v.name;
      EXPECT_EQ(m->dst.reg, out) << v.name;
      EXPECT_EQ(m->src[v.opcode == schw::kFxtfl ? 1 : 0].reg, v.bits) << v.name;
      scRemoveInstruction(s, 0, m->blockIndex, m);
    }

    // Without a node the insertion fails with nothing changed.
    const std::string listing = listing::phaseListing(s);
    qmtest::ScTestCompile::failChunksFrom(1);
    while (scNewInstructionNode(s)) {
    }
    uint32_t out = 0;
    EXPECT_EQ(scMaterialiseValue(s, b.sample, &out, 0, &b.convert->src[0]), kScOutOfMemory);
    EXPECT_EQ(listing::phaseListing(s), listing);
    qmtest::ScTestCompile::failFrom(0);
    return kScOk;
  };
  compile(batchLoop(6), kFuse | kBatch);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_TRUE(ran);
}

// Which components of an operand an instruction's own mask leaves out:
// source 0 of samples, emits and the memory words by their source component
// mask, source 1 of stores and reductions by their memory component mask.
TEST(LoopCounters, ComponentMasksOfMemoryAndEmits) {
  struct Case {
    const char* name;
    uint32_t opcode, slot, component;
    uint32_t sourceMask, memoryMask;
    uint32_t unused;
  };
  const Case cases[] = {
      {"sample, coordinate read", schw::kSampL, 0, 1, 0x3, 0, 0},
      {"sample, coordinate left out", schw::kSampL, 0, 2, 0x3, 0, 1},
      {"sample without a mask reads all", schw::kSampL, 0, 2, 0, 0, 0},
      {"SAMP_EX has no mask of its own", schw::kSampEx, 0, 2, 0x3, 0, 0},
      {"emit, component left out", schw::kEmit, 0, 1, 0x1, 0, 1},
      {"typed load, address component left out", schw::kLdt, 0, 1, 0x5, 0, 1},
      {"typed load, address component read", schw::kLdt, 0, 2, 0x5, 0, 0},
      {"store, value component left out", schw::kStt, 1, 3, 0xF, 0x1, 1},
      {"store, value component written", schw::kStt, 1, 0, 0xF, 0x1, 0},
      {"reduction, value component left out", schw::kGmRedu, 1, 2, 0, 0x3, 1},
      {"a load's source 1 has no mask", schw::kLdt, 1, 3, 0x1, 0x1, 0},
      {"an add has no masks", schw::kFadd, 0, 3, 0x1, 0x1, 0},
  };
  for (const Case& c : cases) {
    ScInstruction n{};
    n.opcode = c.opcode;
    n.setAddressMask(c.sourceMask);
    n.componentFlags = uint8_t(c.memoryMask << 4);
    EXPECT_EQ(scOperandComponentUnused(&n, c.slot, c.component), c.unused) << c.name;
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
