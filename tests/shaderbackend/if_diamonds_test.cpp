// If-diamonds on hardware blocks the block builder makes from a node list:
// a branch over nothing goes and the blocks merge, a branch over a block
// that only jumps elsewhere becomes the inverted branch there, a jump to
// the instruction after it goes, and the blocks are rebuilt consistently.
// The lists run in the test evaluator before and after.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kIb = 0x86061912, kBCmp = 0x82061910, kMovImm = 0x80411f00;
constexpr uint32_t kIfCond = 3, kJumpKind = 5;
constexpr uint32_t kGt = 1, kEq = 2, kAlways = 7;
constexpr uint32_t kIn = 0x1000, kOut = 0x1100;

struct Diamond {
  qmtest::ScTestCompile c;
  ScCompileState* state = c.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  ScPhase phase{};

  Diamond() {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 64, state, 1), kScOk);
    state->program = program.get();
    state->phaseCount = 1;
    program->phases = &phase;
    program->loopsIntact = 1;
    phase.label = kScNone;
    phase.callerHead = phase.calleeHead = -1;
    void* mem = nullptr;
    EXPECT_EQ(scAlloc(&c.host, 8 * sizeof(ScBlock), &mem), kScOk);
    phase.blocks = static_cast<ScBlock*>(mem);
    phase.blockCount = 8;
  }
  ~Diamond() {
    scFree(&c.host, phase.blocks);
    scFree(&c.host, program->callEdges);
  }
  ScInstruction* add(uint32_t opcode, uint32_t kind = 0) {
    ScInstruction* n = scNewInstructionNode(state);
    scInitInstructionNode(n);
    n->opcode = opcode;
    n->flowKind = kind;
    n->prev = phase.last;
    if (phase.last) phase.last->next = n;
    else phase.first = n;
    phase.last = n;
    return n;
  }
  // out = value.
  ScInstruction* set(uint32_t value) {
    ScInstruction* n = add(kMovImm);
    n->dst.kind = kScKindGeneral;
    n->dst.reg = kOut;
    n->dst.relBase = -1;
    n->src[0].kind = kScKindImmediate;
    n->src[0].reg = value;
    return n;
  }
  // A branch comparing the input with 5 under `condition`, or a jump.
  ScInstruction* branch(uint32_t opcode, uint32_t kind, uint32_t condition) {
    ScInstruction* n = add(opcode, kind);
    n->condition = condition;
    n->src[0].kind = kScKindGeneral;
    n->src[0].reg = kIn;
    n->src[1].kind = kScKindImmediate;
    n->src[1].reg = 5;
    return n;
  }
  static void aim(ScInstruction* from, ScInstruction* to) {
    from->target = to;
    to->markFlags |= kScMarkBranchTarget;
  }
  uint32_t build() {
    uint32_t st = scBuildPhaseBlocks(state, 0, 0);
    return st != kScOk ? st : scBuildPhaseCfg(state, 0);
  }
  std::vector<ScInstruction*> list() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = phase.first; n && out.size() < 100; n = n->next) out.push_back(n);
    return out;
  }
  uint32_t blocks() const {
    uint32_t b = kScFirstBlock;
    while (b < phase.blockCount && phase.blocks[b].valid) ++b;
    return b - kScFirstBlock;
  }
  // What the list leaves in out for each input.
  std::vector<uint32_t> outputs() const {
    std::vector<uint32_t> r;
    for (uint32_t in : {3u, 5u, 9u}) {
      nodeeval::Machine m;
      m.set(kScKindGeneral, kIn, in);
      m.set(kScKindGeneral, kOut, 0);
      EXPECT_TRUE(m.run(phase.first, nullptr)) << (m.errors().empty() ? "" : m.errors()[0]);
      r.push_back(m.get(kScKindGeneral, kOut));
    }
    return r;
  }
  bool holds(const ScInstruction* n) const {
    for (const ScInstruction* x : list())
      if (x == n) return true;
    return false;
  }
};

TEST(IfDiamonds, ABranchOverAnEmptyThenPartGoesAndTheBlocksMerge) {
  Diamond d;
  d.set(1);
  ScInstruction* c = d.branch(kIb, kIfCond, kGt);
  ScInstruction* t = d.set(2);
  Diamond::aim(c, t);
  ASSERT_EQ(d.build(), kScOk);
  ASSERT_EQ(d.blocks(), 2u);
  const std::vector<uint32_t> before = d.outputs();
  ASSERT_EQ(scSimplifyIfDiamonds(d.state), kScOk);
  EXPECT_FALSE(d.holds(c));
  EXPECT_EQ(d.blocks(), 1u);
  EXPECT_FALSE(t->isBranchTarget());
  EXPECT_EQ(d.outputs(), before);
}

TEST(IfDiamonds, ABranchOverAJumpBecomesTheInvertedBranchToTheJumpsTarget) {
  struct Case {
    const char* name;
    uint32_t opcode, condition;
    bool inverted;
  };
  const Case cases[] = {
      {"integer GT becomes LE", kIb, kGt, true},
      {"float EQ becomes NE", kBCmp, kEq, true},
      // A NaN fails GT and LE alike: the float branch stays.
      {"float GT stays", kBCmp, kGt, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Diamond d;
    d.set(1);
    ScInstruction* c = d.branch(k.opcode, kIfCond, k.condition);  // to T
    ScInstruction* x = d.branch(kIb, kJumpKind, kAlways);         // to E
    ScInstruction* t = d.set(2);
    ScInstruction* e = d.set(3);
    Diamond::aim(c, t);
    Diamond::aim(x, e);
    ASSERT_EQ(d.build(), kScOk);
    ASSERT_EQ(d.blocks(), 4u);
    const std::vector<uint32_t> before = d.outputs();
    ASSERT_EQ(scSimplifyIfDiamonds(d.state), kScOk);
    EXPECT_EQ(d.holds(x), !k.inverted);
    EXPECT_EQ(c->target, k.inverted ? e : t);
    EXPECT_EQ(c->condition, k.inverted ? 7 - k.condition : k.condition);
    EXPECT_EQ(d.blocks(), k.inverted ? 3u : 4u);
    if (k.inverted) {
      // C's block falls through into T and branches to E.
      const ScBlock& b = d.phase.blocks[c->blockIndex];
      EXPECT_EQ(b.succ[0], int32_t(t->blockIndex));
      EXPECT_EQ(b.succ[1], int32_t(e->blockIndex));
      EXPECT_EQ(c->targetBlock, int32_t(e->blockIndex));
    }
    if (k.opcode == kIb) {
      EXPECT_EQ(d.outputs(), before);
    }
  }
}

TEST(IfDiamonds, AJumpToTheBlockAfterItGoesAndThatBlockStaysLive) {
  // C branches to T; the fall-through block ends in a jump to T as well.
  // T is also C's block's branch-target successor: it must stay live.
  Diamond d;
  d.set(1);
  ScInstruction* c = d.branch(kIb, kIfCond, kGt);
  d.set(4);
  ScInstruction* x = d.branch(kIb, kJumpKind, kAlways);
  ScInstruction* t = d.add(kMovImm);
  t->dst.kind = kScKindGeneral;
  t->dst.reg = kOut + 4;
  t->src[0].kind = kScKindImmediate;
  Diamond::aim(c, t);
  Diamond::aim(x, t);
  ASSERT_EQ(d.build(), kScOk);
  const std::vector<uint32_t> before = d.outputs();
  ASSERT_EQ(scSimplifyIfDiamonds(d.state), kScOk);
  EXPECT_FALSE(d.holds(x));
  EXPECT_TRUE(d.holds(c));
  const ScBlock& tb = d.phase.blocks[t->blockIndex];
  EXPECT_EQ(tb.skip, 0u);
  EXPECT_EQ(tb.valid, 1u);
  EXPECT_EQ(tb.first, t);
  EXPECT_EQ(d.outputs(), before);
}

TEST(IfDiamonds, WithoutThePostOrderArrayThePassStops) {
  Diamond d;
  d.set(1);
  ScInstruction* c = d.branch(kIb, kIfCond, kGt);
  Diamond::aim(c, d.set(2));
  ASSERT_EQ(d.build(), kScOk);
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(scSimplifyIfDiamonds(d.state), kScOutOfMemory);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_TRUE(d.holds(c));
}

}  // namespace
