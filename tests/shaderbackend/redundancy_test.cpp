// Global redundancy elimination inside compiles: the step runs at its
// place, the node list is looked at right after it, and what the program
// emits on a few input sets is the same before and after. The landing
// blocks are checked on a hand-made graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ir_list_fixture.h"
#include "listing_support.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/passes/redundancy.h"
#include "step_look.h"
#include "token_asm.h"

namespace redundancy_test {

constexpr uint32_t kFmov = 0x80030c04, kFmulLow = 0x0801;
constexpr uint32_t kPassTempFirst = 22404, kPassTempEnd = 0xE000;
constexpr uint64_t kBits = 1ull << 3 | 1ull << 6;

struct Seen {
  uint32_t status = 0;
  uint32_t predicateStatus = 0;  // the program's fresh-predicate status after the step
  bool ran = false;
  std::vector<ScInstruction> nodes;  // copies of phase 0's nodes after the step
  std::string before, after;
};

// How the step is run: with bit 63 (more rounds), as major version 1, or
// with the pass temporaries about to run out.
struct StepSetup {
  bool moreRounds = false;
  bool majorOne = false;
  bool exhausted = false;
  void (*edit)(ScCompileState*) = nullptr;  // the test's own change before the step
};
Seen* gSeen = nullptr;
StepSetup gSetup;

uint32_t eliminateAndLook(ScCompileState* s) {
  if (gSetup.edit) gSetup.edit(s);
  if (gSetup.moreRounds) s->options |= 1ull << 63;
  const uint32_t version = s->versionWord;
  if (gSetup.majorOne) s->versionWord = (version & ~0xFF00u) | 0x0100u;
  // The next pass temporary would be 0xE000, the first renumbered id.
  if (gSetup.exhausted) s->program->freshIdCounter = 31135;
  qmtest::runStepAndCompare(s, &gSeen->before, &gSeen->after, &gSeen->nodes, [&] {
    gSeen->status = scEliminatePartialRedundancies(s);
    gSeen->predicateStatus = s->program->predicateStatus;
    gSeen->ran = true;
  });
  s->versionWord = version;
  return gSeen->status;
}

Seen compileWith(const std::string& text, StepSetup setup = {}, int32_t* compileStatus = nullptr) {
  Seen seen;
  gSeen = &seen;
  gSetup = setup;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.eliminatePartialRedundancies = eliminateAndLook;
  const int32_t st = qmtest::compileOnceWithSteps(text, steps, kBits);
  if (compileStatus) *compileStatus = st;
  else EXPECT_GE(st, 0);
  gSeen = nullptr;
  gSetup = {};
  return seen;
}

bool isPassTemp(uint32_t id) { return id >= kPassTempFirst && id < kPassTempEnd; }
bool isProduct(const ScInstruction& n) { return (n.opcode & 0xFFFF) == kFmulLow; }

// Products writing a pass temporary, and moves reading one.
struct Count {
  uint32_t products = 0, productsIntoTemps = 0, movesOfTemps = 0;
};
Count countOf(const Seen& s) {
  Count c;
  for (const ScInstruction& n : s.nodes) {
    if (isProduct(n)) {
      ++c.products;
      c.productsIntoTemps += isPassTemp(n.dst.reg);
    }
    if (n.opcode == kFmov && n.src[0].kind == kScKindGeneral && isPassTemp(n.src[0].reg))
      ++c.movesOfTemps;
  }
  return c;
}

const char* const kArms =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
    "def c0, 1.0, 0.5, 0.25, 0.0\n"
    "add r1, v1, c0.y\nadd r2, v0, c0.z\n"
    "if_lt v1.x, c0.x\n  mul r0, r1, r2\n  add r0, r0, c0.x\n"
    "else\n  mul r0, r1, r2\n  add r0, r0, c0.y\nendif\n"
    "mul r3, r1, r2\nadd o0, r0, r3\n";

uint32_t countOfMovesOfTemps(const Seen& s) {
  uint32_t k = 0;
  for (const ScInstruction& n : s.nodes)
    k += n.opcode == kFmov && n.src[0].kind == kScKindGeneral && isPassTemp(n.src[0].reg);
  return k;
}

// Reads of a pass temporary by instructions other than moves.
uint32_t directReadsOfTemps(const Seen& s) {
  uint32_t k = 0;
  for (const ScInstruction& n : s.nodes)
    if (n.opcode != kFmov)
      for (const ScOperand& o : n.src) k += o.kind == kScKindGeneral && isPassTemp(o.reg);
  return k;
}

TEST(RedundancyElimination, AProductInBothArmsIsComputedOnceAndReadAfterTheJoin) {
  const Seen s = compileWith(kArms);
  ASSERT_TRUE(s.ran);
  ASSERT_EQ(s.status, kScOk);
  // Four components in each arm into the same four pass temporaries; the
  // product after the join became moves of them.
  const Count c = countOf(s);
  EXPECT_EQ(c.products, 8u) << s.after;
  EXPECT_EQ(c.productsIntoTemps, 8u) << s.after;
  EXPECT_EQ(c.movesOfTemps, 12u) << s.after;
  std::vector<uint32_t> temps;
  for (const ScInstruction& n : s.nodes)
    if (isProduct(n) && std::find(temps.begin(), temps.end(), n.dst.reg) == temps.end())
      temps.push_back(n.dst.reg);
  EXPECT_EQ(temps.size(), 4u) << s.after;
  // Neighbouring components share one register.
  for (uint32_t t : temps) EXPECT_EQ(t & ~3u, temps[0] & ~3u) << s.after;
}

const char* const kLoop =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 5\nadd r2.xyzw, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\nmov r0.xyzw, v0.xyzw\n"
    "add r4.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmov r1.x, l(0)\nloop\n"
    "  ige r1.y, r1.x, l(4)\n  breakc_nz r1.y\n  mul r3.xyzw, r2.xyzw, r4.xyzw\n"
    "  add r0.xyzw, r0.xyzw, r3.xyzw\n  iadd r1.x, r1.x, l(1)\nendloop\n"
    "mov o0.xyzw, r0.xyzw\nret\n";

const char* const kNestedLoops =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 6\nadd r2.xyzw, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\n"
    "add r4.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmov r0.xyzw, v0.xyzw\nmov r1.x, l(0)\n"
    "loop\n  ige r1.y, r1.x, l(3)\n  breakc_nz r1.y\n  mov r1.z, l(0)\n  loop\n"
    "    ige r1.w, r1.z, l(2)\n    breakc_nz r1.w\n    mul r3.xyzw, r2.xyzw, r4.xyzw\n"
    "    add r0.xyzw, r0.xyzw, r3.xyzw\n    iadd r1.z, r1.z, l(1)\n  endloop\n"
    "  iadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n";

TEST(RedundancyElimination, ALoopInvariantProductIsComputedBeforeTheLoop) {
  // In a nested loop it goes before the outer one.
  for (const char* text : {kLoop, kNestedLoops}) {
    SCOPED_TRACE(text);
    const Seen s = compileWith(text);
    ASSERT_EQ(s.status, kScOk);
    size_t head = s.nodes.size();
    for (size_t i = 0; i < s.nodes.size() && head == s.nodes.size(); ++i)
      if (s.nodes[i].flowKind == 6) head = i;
    ASSERT_LT(head, s.nodes.size()) << s.after;
    uint32_t products = 0;
    for (size_t i = 0; i < s.nodes.size(); ++i) {
      if (!isProduct(s.nodes[i])) continue;
      ++products;
      EXPECT_LT(i, head) << s.after;
      EXPECT_TRUE(isPassTemp(s.nodes[i].dst.reg)) << s.after;
    }
    EXPECT_EQ(products, 4u) << s.after;
    EXPECT_EQ(countOf(s).movesOfTemps, 4u) << s.after;
  }
}

// Programs the step leaves exactly as they are.
TEST(RedundancyElimination, ComputationsThatAreNotRedundantStay) {
  const std::string head =
      "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
      "def c0, 1.0, 0.5, 0.25, 0.0\nadd r1, v1, c0.y\nadd r2, v0, c0.z\n";
  struct Case {
    const char* name;
    std::string text;
    StepSetup setup;
  };
  const Case cases[] = {
      {"an operand written between on every path",
       head + "mul r0, r1, r2\nif_lt v1.x, c0.x\n  add r1, r1, c0.x\nelse\n  add r1, r1, c0.y\n"
              "endif\nmul r3, r1, r2\nadd o0, r0, r3\n",
       {}},
      {"a product in one arm only",
       head + "if_lt v1.x, c0.x\n  mul r0, r1, r2\nelse\n  add r0, r1, r2\nendif\nmov o0, r0\n", {}},
      {"major version 1", kArms, StepSetup{false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen s = compileWith(c.text, c.setup);
    ASSERT_TRUE(s.ran);
    EXPECT_EQ(s.status, kScOk);
    EXPECT_EQ(s.before, s.after);
  }
}

TEST(RedundancyElimination, AProductAfterAWriteOfItsOperandInTheSameBlockStays) {
  // The arm's first product reads the value computed before the if; its
  // second one follows a write of r1 and keeps its own computation.
  const Seen s = compileWith(
      "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
      "def c0, 1.0, 0.5, 0.25, 0.0\nadd r1, v1, c0.y\nadd r2, v0, c0.z\nmul r0, r1, r2\n"
      "if_lt v1.x, c0.x\n  mul r3, r1, r2\n  add r1, r1, c0.x\n  mul r4, r1, r2\n"
      "  add r3, r3, r4\nelse\n  mov r3, c0\nendif\nadd o0, r0, r3\n");
  ASSERT_EQ(s.status, kScOk);
  const Count c = countOf(s);
  EXPECT_EQ(c.products, 8u) << s.after;
  EXPECT_EQ(c.productsIntoTemps, 4u) << s.after;
  EXPECT_EQ(c.movesOfTemps, 8u) << s.after;
}

TEST(RedundancyElimination, MoreRoundsOnlyUnderBitSixtyThree) {
  // One round leaves the moves it made for the readers; with more rounds
  // the moves between them are forwarded, so readers read the temporaries.
  const Seen one = compileWith(kArms);
  const Seen more = compileWith(kArms, StepSetup{true, false, false});
  ASSERT_EQ(one.status, kScOk);
  ASSERT_EQ(more.status, kScOk);
  EXPECT_EQ(directReadsOfTemps(one), 0u) << one.after;
  EXPECT_GT(directReadsOfTemps(more), 0u) << more.after;
  EXPECT_EQ(countOf(more).products, 8u) << more.after;
}

// The number of times `word` starts a listing column.
uint32_t occurrences(const std::string& listing, const std::string& word) {
  uint32_t k = 0;
  for (size_t at = listing.find(" " + word + " "); at != std::string::npos;
       at = listing.find(" " + word + " ", at + 1))
    ++k;
  return k;
}

TEST(RedundancyElimination, ASubroutineAndTheCodeAfterItsCallReadTheCallersProduct) {
  const std::string head =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_output o1.xyzw\ndcl_temps 4\nadd r1.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\n"
      "add r2.xyzw, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\nmul r0.xyzw, r1.xyzw, r2.xyzw\ncall l0\n"
      "mul r3.xyzw, r1.xyzw, r2.xyzw\nadd o0.xyzw, r0.xyzw, r3.xyzw\nmov o1.xyzw, r3.xyzw\n"
      "ret\nlabel l0\n";
  struct Case {
    const char* name;
    const char* body;
    uint32_t products;  // after the step, in both phases
  };
  const Case cases[] = {
      {"a subroutine leaving the operands", "mul r3.xyzw, r1.xyzw, r2.xyzw\n"
                                            "add r0.xyzw, r0.xyzw, r3.xyzw\nret\n", 4},
      {"a subroutine writing an operand", "add r1.xyzw, r1.xyzw, l(1.0, 1.0, 1.0, 1.0)\nret\n", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen s = compileWith(head + c.body);
    ASSERT_EQ(s.status, kScOk);
    EXPECT_EQ(occurrences(s.after, "FMUL"), c.products) << s.after;
  }
}

TEST(RedundancyElimination, RunningOutOfPassTemporariesFailsTheCompile) {
  int32_t status = 0;
  const Seen s = compileWith(kArms, StepSetup{false, false, true}, &status);
  ASSERT_TRUE(s.ran);
  EXPECT_EQ(s.status, kScLimit);
  EXPECT_LT(status, 0);
}

TEST(RedundancyElimination, TheCorpusPassesTheDecodeAllocationAndWaitChecksWithIt) {
  qmtest::expectCorpusPassesChecksWith(1ull << 3 | 1ull << 6, "redundancy elimination");
}

// Samples, loads of the indexed memory and two-component products join
// classes like arithmetic: computed in both arms and after the join, the
// third one becomes moves. A store to the memory in an arm, a write of a
// sample's coordinates, or a pixel program's sample with implicit
// derivatives (which would then run in fewer lanes) keeps them.
TEST(RedundancyElimination, SamplesIndexedLoadsAndProductsJoinClasses) {
  const std::string vs =
      "vs_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
      "dcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 5\n"
      "dcl_indexableTemp x0[4], 4\n";
  const std::string ps =
      "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_sampler s0, mode_default\n"
      "dcl_input_ps linear v0.xyzw\ndcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\n"
      "dcl_temps 5\n";
  // `x` (its destination written as $) in both arms and after the join,
  // `w` first in the then arm.
  auto arms = [](const std::string& x, const std::string& w = "") {
    auto into = [&](const char* r) {
      std::string t = x;
      t.replace(t.find('$'), 1, r);
      return t + "\n";
    };
    return "lt r2.x, v0.x, v0.y\nif_nz r2.x\n" + w + into("r0") +
           "add r0.xyzw, r0.xyzw, v0.xyzw\nelse\n" + into("r0") +
           "mul r0.xyzw, r0.xyzw, v0.xyzw\nendif\n" + into("r3") +
           "add o0.xyzw, r0.xyzw, r3.xyzw\nret\n";
  };
  const std::string coords = "add r1.xyzw, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\n";
  const std::string stores = "mov x0[0].xyzw, v0.xyzw\nmov x0[1].xyzw, v1.xyzw\n";
  const std::string sampleL = "sample_l $.xyzw, r1.xyxx, t0.xyzw, s0, l(0.0)";
  const std::string load = "mov $.xyzw, x0[1].xyzw";
  struct Case {
    const char* name;
    std::string text;
    uint32_t low;    // the operation
    uint32_t after;  // its instructions after the step, of three computations
    bool changes;    // false: the operation's instructions stay as they are
  };
  const Case cases[] = {
      {"an explicit-level sample", vs + coords + arms(sampleL), 0x0f30, 2, true},
      {"a two-component product", vs + "ftoi r1.xy, v1.xyxx\n" + arms("imul null, $.x, r1.x, r1.y"),
       0x0400, 2, true},
      // Four components each.
      {"a load of the indexed memory", vs + stores + arms(load), 0x0e00, 8, true},
      {"a load after a store in one arm", vs + stores + arms(load, "mov x0[1].xyzw, v0.yxzw\n"),
       0x0e00, 12, false},
      {"a sample after a write of its coordinates in one arm",
       vs + coords + arms(sampleL, "mov r1.xy, v0.yxyy\n"), 0x0f30, 3, false},
      {"an implicit-level sample of a pixel program",
       ps + coords + arms("sample $.xyzw, r1.xyxx, t0.xyzw, s0"), 0x0f00, 3, false},
      // The interpolations it reads its inputs with do join.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen s = compileWith(c.text);
    ASSERT_TRUE(s.ran);
    ASSERT_EQ(s.status, kScOk);
    uint32_t after = 0, intoTemps = 0;
    for (const ScInstruction& n : s.nodes)
      if ((n.opcode & 0xFFFF) == c.low) {
        ++after;
        intoTemps += isPassTemp(n.dst.reg);
      }
    EXPECT_EQ(after, c.after) << s.after;
    EXPECT_EQ(intoTemps, c.changes ? c.after : 0u) << s.after;
    // The computations left write the class's result and the rest read it.
    if (c.changes) {
      EXPECT_GT(countOfMovesOfTemps(s), 0u) << s.after;
    }
  }
}

// A multiply-accumulate sums its products into one component: in both arms
// and after the join it is computed once per arm, and the moves copy that
// one component, leaving the destination's next one as it was.
constexpr uint32_t kFmac = 0xe0070802;
uint32_t gMacsMade = 0;
void productsIntoMacs(ScCompileState* s) {
  gMacsMade = 0;
  for (ScInstruction* n = s->program->phases[0].first; n; n = n->next)
    if (n->opcode == 0xa0070801 && n->extraComponents == 0 && n->src[1].kind == kScKindGeneral &&
        (n->dst.reg & 3) == 0) {
      n->opcode = kFmac;
      n->extraComponents = 1;
      ++gMacsMade;
    }
}
TEST(RedundancyElimination, AMultiplyAccumulateMovesOneComponent) {
  const std::string text =
      "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
      "dcl_temps 5\nadd r1.xyzw, v1.xyzw, l(0.5, 0.5, 0.5, 0.5)\n"
      "add r4.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmov r0.xyzw, v1.wzyx\nmov r3.xyzw, v0.wzyx\n"
      "lt r2.x, v0.x, v0.y\nif_nz r2.x\n  mul r0.x, r1.x, r4.x\n  add r0.xyzw, r0.xyzw, v0.xyzw\n"
      "else\n  mul r0.x, r1.x, r4.x\n  add r0.xyzw, r0.xyzw, v1.xyzw\nendif\n"
      "mul r3.x, r1.x, r4.x\nadd o0.xyzw, r0.xyzw, r3.xyzw\nret\n";
  StepSetup setup;
  setup.edit = productsIntoMacs;
  const Seen s = compileWith(text, setup);
  ASSERT_EQ(s.status, kScOk);
  ASSERT_EQ(gMacsMade, 3u) << s.before;
  uint32_t macs = 0, intoTemps = 0, wideMoves = 0;
  for (const ScInstruction& n : s.nodes) {
    if (n.opcode == kFmac) {
      ++macs;
      intoTemps += isPassTemp(n.dst.reg);
    }
    if (n.opcode == kFmov && isPassTemp(n.src[0].reg)) wideMoves += n.extraComponents != 0;
  }
  EXPECT_EQ(macs, 2u) << s.after;
  EXPECT_EQ(intoTemps, 2u) << s.after;
  EXPECT_EQ(wideMoves, 0u) << s.after;
}

// ---- landing blocks on a hand-made graph ----

// A phase of hand-made blocks in a host block array of `slots` slots, the
// last one ending the array, so that a new block makes it grow.
struct HandGraph {
  irtest::ListCompile c;
  uint32_t slots;
  explicit HandGraph(uint32_t slotCount) : slots(slotCount) {
    void* mem = nullptr;
    EXPECT_EQ(scAlloc(&c.compile.host, slots * sizeof(ScBlock), &mem), kScOk);
    auto* blocks = static_cast<ScBlock*>(mem);
    memset(blocks, 0, slots * sizeof(ScBlock));
    for (uint32_t b = 0; b + 1 < slots; ++b) scInitBlock(&blocks[b]);
    c.phase.blocks = blocks;
    c.phase.blockCount = slots;
    c.phase.realBlocks = slots - 3;
    c.phase.callerHead = -1;
  }
  ~HandGraph() {
    scFree(&c.compile.host, c.phase.blocks);
    c.phase.blocks = nullptr;
  }
  ScBlock& operator[](uint32_t b) { return c.phase.blocks[b]; }
  void edge(int32_t from, uint32_t slot, int32_t to, uint32_t predSlot) {
    (*this)[from].succ[slot] = to;
    (*this)[to].pred[predSlot] = from;
  }
};

// Block 2 leads into the loop opened by block 3, whose body block 4 goes
// back to it; block 5 follows the loop. The back edge sits in the loop
// block's predecessor slot 0.
TEST(RedundancyLandingBlocks, APreHeaderTakesTheOutsideEdgeAndTheBackEdgeStays) {
  HandGraph g(7);
  g.edge(0, 0, 2, 0);
  g.edge(2, 0, 3, 1);
  g.edge(3, 0, 4, 0);
  g.edge(3, 1, 5, 0);
  g.edge(4, 0, 3, 0);
  g.edge(5, 0, 1, 0);
  g[3].kind = 6;
  g[4].kind = 7;
  g[3].lastChained = 4;
  for (uint32_t b : {2u, 3u, 5u}) g[b].enclosingLoop = 0;
  g[4].enclosingLoop = 3;
  ScLandingBlocks landing{};
  ASSERT_EQ(scAddLandingBlocks(g.c.state, &landing), kScOk);
  const ScPhase& ph = g.c.phase;
  ASSERT_GT(ph.blockCount, g.slots);  // grown for the new block
  const uint32_t pre = 6;
  EXPECT_EQ(landing.firstLanding[0], pre);
  EXPECT_EQ(ph.realBlocks, 5u);
  EXPECT_EQ(ph.blocks[pre + 1].valid, 0u);
  const ScBlock& head = ph.blocks[3];
  EXPECT_EQ(head.pred[0], int32_t(pre));
  std::vector<int32_t> preds;
  for (int32_t x : head.pred)
    if (x >= 0) preds.push_back(x);
  EXPECT_EQ(preds, (std::vector<int32_t>{int32_t(pre), 4}));
  EXPECT_EQ(ph.blocks[4].succ[0], 3);
  // The block before the loop reaches it through the pre-header alone.
  EXPECT_EQ(ph.blocks[2].succ[0], int32_t(pre));
  EXPECT_EQ(ph.blocks[pre].succ[0], 3);
  EXPECT_EQ(ph.blocks[pre].succ[1], -1);
  EXPECT_EQ(ph.blocks[pre].pred[1], 2);
  EXPECT_NE(g.c.program->flagByte & 2u, 0u);
  scFreeLandingBlocks(g.c.state, &landing);
}


// Block 2 branches to 3 and 4, 3 falls into 4, and 4 jumps to 5, which
// branches two ways (to 6 and the exit).
TEST(RedundancyLandingBlocks, AnEdgeFromAJoinIntoATwoWayBlockGetsALandingBlock) {
  HandGraph g(8);
  g.edge(0, 0, 2, 0);
  g.edge(2, 0, 3, 0);
  g.edge(2, 1, 4, 0);
  g.edge(3, 0, 4, 1);
  g.edge(4, 0, 5, 0);
  g.edge(5, 0, 6, 0);
  g.edge(5, 1, 1, 0);
  g.edge(6, 0, 1, 1);
  ScInstruction* jump = g.c.newNode(4);
  jump->opcode = kScOpBranch;
  jump->flowKind = 5;
  jump->targetBlock = 5;
  g[4].first = g[4].last = jump;
  ScLandingBlocks landing{};
  ASSERT_EQ(scAddLandingBlocks(g.c.state, &landing), kScOk);
  const ScBlock* b = g.c.phase.blocks;
  const int32_t n = 7;
  EXPECT_EQ(landing.firstLanding[0], uint32_t(n));
  EXPECT_EQ(b[4].succ[0], n);
  EXPECT_EQ(b[n].succ[0], 5);
  EXPECT_EQ(b[n].pred[0], 4);
  EXPECT_EQ(b[5].pred[0], n);
  EXPECT_EQ(jump->targetBlock, n);
  // No other edge qualifies, and no loop asks for a pre-header.
  EXPECT_EQ(b[n + 1].valid, 0u);
  scFreeLandingBlocks(g.c.state, &landing);
}

}  // namespace redundancy_test

namespace redundancy_test {

// Whether the evaluator runs the program the step is given (so that the
// step's outputs are compared).
bool gEvaluated = false;
void noteEvaluated(ScCompileState* s) {
  std::vector<nodeeval::Machine::Emitted> out;
  gEvaluated = nodeeval::emittedForInputSet(s, 0, &out);
}

uint32_t countLow(const Seen& s, uint32_t low, uint32_t* intoTemps = nullptr) {
  uint32_t k = 0;
  for (const ScInstruction& n : s.nodes)
    if ((n.opcode & 0xFFFF) == low) {
      ++k;
      if (intoTemps) *intoTemps += isPassTemp(n.dst.reg);
    }
  return k;
}

constexpr uint32_t kLdrInd = 0x1815;
const char* const kBufferHead =
    "ps_5_0\ndcl_uav_typed u0, buffer, uint\ndcl_uav_raw u1\ndcl_uav_raw u2\n"
    "dcl_uav_structured u3, 16\ndcl_input_ps constant v1.xy\ndcl_output o0.xyzw\n"
    "dcl_temps 4\nftou r0.xy, v1.xyxx\n";

// Raw loads of one address in both arms and after the join (`before` and
// `after` around the else arm's load): the third becomes moves, unless a
// store to a buffer, a global atomic or a sync may change what it reads.
TEST(RedundancyElimination, BufferLoadsJoinClassesUntilAStoreMayChangeThem) {
  auto arms = [](const std::string& before, const std::string& after) {
    return std::string(kBufferHead) + "lt r3.x, v1.x, v1.y\nif_nz r3.x\n" +
           "  ld_raw r2.xy, r0.y, u1.xyxx\n  iadd r2.xy, r2.xyxx, l(1, 1, 0, 0)\nelse\n" + before +
           "  ld_raw r2.xy, r0.y, u1.xyxx\n" + after + "endif\nld_raw r1.xy, r0.y, u1.xyxx\n" +
           "iadd r1.xy, r1.xyxx, r2.xyxx\nutof o0.xyzw, r1.xyxy\nret\n";
  };
  struct Case {
    const char* name;
    std::string text;
    bool merged;  // two loads left, into one pass temporary; else all three as they were
  };
  const Case cases[] = {
      {"no store", arms("", ""), true},
      {"a store before the if",
       std::string(kBufferHead) + "store_raw u1.xy, r0.y, r0.xyxx\n" + arms("", "").substr(strlen(kBufferHead)),
       true},
      {"a raw store to the buffer", arms("", "  store_raw u1.xy, r0.y, r0.xyxx\n"), false},
      {"a raw store to another buffer", arms("", "  store_raw u2.x, r0.x, r0.x\n"), false},
      {"a typed store", arms("", "  store_uav_typed u0.xyzw, r0.xxxx, r0.xyxy\n"), false},
      {"a structured store", arms("", "  store_structured u3.xy, r0.x, l(0), r0.xyxx\n"), false},
      {"a global atomic add", arms("", "  atomic_iadd u2.x, l(0), l(1)\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepSetup setup;
    setup.edit = noteEvaluated;
    gEvaluated = false;
    const Seen s = compileWith(c.text, setup);
    ASSERT_TRUE(s.ran);
    ASSERT_EQ(s.status, kScOk);
    EXPECT_TRUE(gEvaluated) << s.before;
    uint32_t intoTemps = 0;
    EXPECT_EQ(countLow(s, kLdrInd, &intoTemps), c.merged ? 2u : 3u) << s.after;
    EXPECT_EQ(intoTemps, c.merged ? 2u : 0u) << s.after;
    if (!c.merged) {
      EXPECT_EQ(s.before, s.after);
    }
  }
}

// A load in a loop goes before it when nothing in the loop stores; the
// move that replaces it copies the two components it loads, not the four
// its count covers.
TEST(RedundancyElimination, ALoopInvariantBufferLoadGoesBeforeTheLoopWithoutStoresInIt) {
  auto loop = [](const char* store) {
    return std::string(kBufferHead) +
           "mov r1.x, l(0)\nmov r3.xy, l(0, 0, 0, 0)\nloop\n  ige r1.y, r1.x, l(3)\n"
           "  breakc_nz r1.y\n  ld_raw r2.xy, r0.y, u1.xyxx\n  iadd r3.xy, r3.xyxx, r2.xyxx\n" +
           store + "  iadd r1.x, r1.x, l(1)\nendloop\nutof o0.xyzw, r3.xyxy\nret\n";
  };
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "a store in the loop" : "no store");
    StepSetup setup;
    setup.edit = noteEvaluated;
    gEvaluated = false;
    const Seen s = compileWith(loop(store ? "  store_raw u1.x, r0.y, r3.x\n" : ""), setup);
    ASSERT_EQ(s.status, kScOk);
    EXPECT_TRUE(gEvaluated) << s.before;
    size_t head = s.nodes.size(), load = s.nodes.size();
    for (size_t i = 0; i < s.nodes.size(); ++i) {
      if (s.nodes[i].flowKind == 6 && head == s.nodes.size()) head = i;
      if ((s.nodes[i].opcode & 0xFFFF) == kLdrInd) load = i;
    }
    ASSERT_LT(head, s.nodes.size()) << s.after;
    ASSERT_LT(load, s.nodes.size()) << s.after;
    EXPECT_EQ(countLow(s, kLdrInd), 1u) << s.after;
    EXPECT_EQ(load < head, !store) << s.after;
    for (const ScInstruction& n : s.nodes) {
      if (n.opcode == kFmov && isPassTemp(n.src[0].reg)) {
        EXPECT_EQ(n.extraComponents, 1u) << s.after;
      }
    }
    EXPECT_EQ(countOfMovesOfTemps(s), store ? 0u : 1u) << s.after;
    if (store) {
      EXPECT_EQ(s.before, s.after);
    }
  }
}

constexpr uint32_t kFcmpLow = 0x0806, kMovWord = 0x80030ca6;
constexpr uint32_t kFreshPredicateFirst = 2048, kFreshPredicateEnd = 2112;
template <typename O>
bool isFreshPredicate(const O& o) {
  return o.kind == kScKindPredicate && o.reg >= kFreshPredicateFirst && o.reg < kFreshPredicateEnd;
}
// The guards of the nodes, by predicate id and sense, in order.
std::vector<std::pair<uint32_t, uint32_t>> guardsOf(const Seen& s) {
  std::vector<std::pair<uint32_t, uint32_t>> g;
  for (const ScInstruction& n : s.nodes)
    for (const ScGuard& x : n.predicates)
      if (x.predUsed) g.push_back({x.predReg, x.predNegate});
  return g;
}

// setp into p0.x in both arms and after the join, each read by the guards
// that follow it; `between` comes before the last one.
std::string predicateArms(const std::string& between = "") {
  return "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
         "def c0, 1.0, 0.5, 0.25, 0.0\nadd r1, v1, c0.y\nadd r2, v0, c0.z\nmov r0, c0\n"
         "if_lt v1.x, c0.x\n  setp_gt p0.x, r1.x, r2.x\n  (p0.x) add r0, r0, c0.x\n"
         "else\n  setp_gt p0.x, r1.x, r2.x\n  (p0.x) add r0, r0, c0.y\nendif\n" +
         between + "setp_gt p0.x, r1.x, r2.x\n(p0.x) mul r0, r0, c0.z\nmov o0, r0\n";
}

// The arms compute the compare into one fresh predicate and move it into
// the program's predicate, the third compare becomes a MOV of it, and the
// guards keep reading the program's predicate.
TEST(RedundancyElimination, APredicateCompareInBothArmsIsComputedOnceIntoAFreshPredicate) {
  StepSetup setup;
  setup.edit = noteEvaluated;
  gEvaluated = false;
  const Seen s = compileWith(predicateArms(), setup);
  ASSERT_EQ(s.status, kScOk);
  EXPECT_TRUE(gEvaluated) << s.before;
  std::vector<uint32_t> results;
  uint32_t moves = 0;
  for (const ScInstruction& n : s.nodes) {
    if ((n.opcode & 0xFFFF) == kFcmpLow) results.push_back(n.dst.reg);
    if (n.opcode == kMovWord && n.dst.kind == kScKindPredicate && isFreshPredicate(n.src[0])) {
      ++moves;
      EXPECT_EQ(n.src[0].reg, results.empty() ? 0u : results[0]) << s.after;
    }
  }
  ASSERT_EQ(results.size(), 2u) << s.after;
  EXPECT_EQ(results[0], results[1]) << s.after;
  EXPECT_GE(results[0], kFreshPredicateFirst) << s.after;
  EXPECT_LT(results[0], kFreshPredicateEnd) << s.after;
  EXPECT_EQ(moves, 3u) << s.after;
  const Seen off = compileWith(predicateArms(), StepSetup{false, true, false});
  EXPECT_EQ(guardsOf(s), guardsOf(off)) << s.after;
}

// Moves between the 64 fresh predicate ids at the program's start, which
// nothing reads: no fresh predicate is free.
void takeEveryPredicate(ScCompileState* s) {
  ScPhase& main = s->program->phases[0];
  for (uint32_t i = 0; i < 32; ++i) {
    ScInstruction* at = main.first;
    ASSERT_EQ(scLinkInstruction(&at, s, nullptr, 1), kScOk);
    at->opcode = kMovWord;
    at->dst.kind = at->src[0].kind = kScKindPredicate;
    at->dst.reg = kFreshPredicateFirst + 2 * i;
    at->src[0].reg = kFreshPredicateFirst + 2 * i + 1;
    at->src[0].relBase = at->dst.relBase = -1;
    at->src[1].kind = at->src[2].kind = kScKindNull;
    at->blockIndex = main.first->blockIndex;
    if (ScBlock* b = &main.blocks[at->blockIndex]; b->first == main.first) b->first = at;
    main.first = at;
  }
}

// A compare whose operand is written between stays; with every fresh
// predicate in use the compares stay and the step does not fail the compile
// (later passes that need a predicate may).
TEST(RedundancyElimination, PredicateComparesStayWhenTheirOperandChangesOrNoPredicateIsFree) {
  struct Case {
    const char* name;
    std::string text;
    void (*edit)(ScCompileState*);
  };
  const Case cases[] = {
      {"an operand written before the last compare", predicateArms("add r1, r1, c0.x\n"), nullptr},
      {"every predicate in use", predicateArms(), takeEveryPredicate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepSetup setup;
    setup.edit = c.edit;
    int32_t status = -1;
    const Seen s = compileWith(c.text, setup, &status);
    ASSERT_TRUE(s.ran);
    EXPECT_EQ(s.status, kScOk);
    EXPECT_EQ(s.predicateStatus, kScOk);
    EXPECT_EQ(countLow(s, kFcmpLow), 3u) << s.after;
    for (const ScInstruction& n : s.nodes)
      EXPECT_FALSE(isFreshPredicate(n.src[0]) && !isFreshPredicate(n.dst)) << s.after;
  }
}

}  // namespace redundancy_test
