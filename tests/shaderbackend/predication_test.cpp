// Predication of divergent flow: the id sets, the condition ids that blocks
// share and their complements, phases that become one block, the entry ids
// of called and returning phases, the limits of the id space and of the
// loop stack, and what predicated code computes next to the branches it
// replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "node_eval.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/passes/predication.h"
#include "shaderbackend/passes/skip_branches.h"
#include "token_asm.h"

namespace predtest {

constexpr uint32_t kIfKind = 3, kElseKind = 5, kLoopOpenKind = 6, kLoopCloseKind = 7,
                   kLoopBreakKind = 10, kCompareBranchKind = 19;
constexpr uint32_t kEq = 2, kAlways = 7;

// A compile of `count` phases whose nodes the test links itself; blocks and
// edges come from the real builds.
struct Phases {
  qmtest::ScTestCompile c;
  ScCompileState* state = c.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  std::vector<ScPhase> phases;

  explicit Phases(uint32_t count = 1) : phases(count) {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 64, state, 1), kScOk);
    state->program = program.get();
    state->phaseCount = count;
    program->phases = phases.data();
    program->loopsIntact = 1;
    for (uint32_t i = 0; i < count; ++i) {
      ScPhase& p = phases[i];
      p.label = i == 0 ? kScNone : i - 1;
      p.callerHead = p.calleeHead = -1;
      void* mem = nullptr;
      EXPECT_EQ(scAlloc(&c.host, 8 * sizeof(ScBlock), &mem), kScOk);
      p.blocks = static_cast<ScBlock*>(mem);
      p.blockCount = 8;
    }
  }
  ~Phases() {
    for (ScPhase& p : phases) {
      scIdPoolRelease(&p.idPool);
      scFree(&c.host, p.blocks);
    }
  }

  ScInstruction* add(uint32_t opcode, uint32_t kind = 0, uint32_t ph = 0) {
    ScInstruction* n = scNewInstructionNode(state);
    EXPECT_NE(n, nullptr);
    scInitInstructionNode(n);
    n->opcode = opcode;
    n->flowKind = kind;
    n->dst.relBase = -1;
    for (ScOperand& o : n->src) o.relBase = -1;
    ScPhase& p = phases[ph];
    n->prev = p.last;
    if (p.last) p.last->next = n;
    else p.first = n;
    p.last = n;
    return n;
  }
  // r<reg> = value.
  ScInstruction* mov(uint32_t reg, uint32_t value, uint32_t ph = 0) {
    ScInstruction* n = add(schw::kMovImm, 0, ph);
    n->dst.kind = kScKindGeneral;
    n->dst.reg = reg;
    n->src[0].kind = kScKindImmediate;
    n->src[0].reg = value;
    return n;
  }
  // A branch of `kind` taken where r<a> and r<b> compare by `condition`;
  // its target is set with aim().
  ScInstruction* branch(uint32_t kind, uint32_t condition = kEq, uint32_t a = 10, uint32_t b = 11,
                        uint32_t ph = 0) {
    ScInstruction* n = add(schw::kIb, kind, ph);
    n->condition = condition;
    n->src[0].kind = n->src[1].kind = kScKindGeneral;
    n->src[0].reg = a;
    n->src[1].reg = b;
    return n;
  }
  static void aim(ScInstruction* from, ScInstruction* to) {
    from->target = to;
    to->markFlags |= kScMarkBranchTarget;
  }
  void build(uint32_t ph = 0) {
    ASSERT_EQ(scBuildPhaseBlocks(state, ph, 0), kScOk);
    ASSERT_EQ(scBuildPhaseCfg(state, ph), kScOk);
  }
  // The analysis steps of the pass on one phase.
  uint32_t analyse(uint32_t ph = 0) {
    ScPhase& p = phases[ph];
    if (uint32_t st = scIdPoolInit(&p.idPool, &c.host); st != kScOk) return st;
    if (uint32_t st = scComputePostDominators(state, ph); st != kScOk) return st;
    p.blocks[kScEntryBlock].succ[1] = int32_t(kScExitBlock);
    const uint32_t st = scComputeControlDependence(state, ph);
    p.blocks[kScEntryBlock].succ[1] = -1;
    if (st != kScOk) return st;
    if (uint32_t s2 = scAssignConditionIds(state, ph); s2 != kScOk) return s2;
    if (uint32_t s3 = scPropagateConditionIdsFromEntry(state, ph); s3 != kScOk) return s3;
    scInheritLoopConditionIds(state, ph);
    return kScOk;
  }
  ScBlockPredication& of(uint32_t b, uint32_t ph = 0) { return phases[ph].blocks[b].predication; }
  uint32_t realBlocks(uint32_t ph = 0) {
    uint32_t b = kScFirstBlock;
    while (b < phases[ph].blockCount && phases[ph].blocks[b].valid) ++b;
    return b - kScFirstBlock;
  }
  // Runs phase `ph` with r10..r13 set and returns r100..r105 (0xDEAD unset).
  std::vector<uint32_t> run(std::initializer_list<uint32_t> inputs, uint32_t ph = 0) {
    nodeeval::Machine m;
    uint32_t r = 10;
    for (uint32_t v : inputs) m.set(kScKindGeneral, r++, v);
    EXPECT_TRUE(m.run(phases[ph].first, phases[ph].last));
    for (const std::string& e : m.errors()) ADD_FAILURE() << e;
    std::vector<uint32_t> out;
    for (uint32_t k = 100; k <= 105; ++k)
      out.push_back(m.has(kScKindGeneral, k) ? m.get(kScKindGeneral, k) : 0xDEAD);
    return out;
  }
};

// ---- id sets --------------------------------------------------------------------------

TEST(PredicationIdSets, OperationsOverOnePool) {
  qmtest::ScTestCompile c;
  ScIdPool pool{};
  ASSERT_EQ(scIdPoolInit(&pool, &c.host), kScOk);
  ScIdSet a{}, b{}, n{}, copy{};
  for (ScIdSet* s : {&a, &b, &n, &copy}) scIdSetClear(s);
  for (int32_t v : {3, -5, 7}) ASSERT_EQ(scIdSetAdd(&pool, &a, v, 0), kScOk);
  for (int32_t v : {7, 3, -5, 9}) ASSERT_EQ(scIdSetAdd(&pool, &b, v, v == 9), kScOk);
  for (int32_t v : {-3, 5, -7}) ASSERT_EQ(scIdSetAdd(&pool, &n, v, 0), kScOk);

  struct Case {
    const char* what;
    bool got, want;
  };
  const Case cases[] = {
      {"contains", scIdSetContains(&pool, &a, -5), true},
      {"does not contain the negation", scIdSetContains(&pool, &a, 5), false},
      {"subset", scIdSetIsSubset(&pool, &a, &b), true},
      {"not a subset", scIdSetIsSubset(&pool, &b, &a), false},
      {"covers", scIdSetCovers(&pool, &a, &b), true},
      {"smaller set does not cover", scIdSetCovers(&pool, &b, &a), false},
      {"covers negated", scIdSetCoversNegated(&pool, &a, &n), true},
      {"does not cover itself negated", scIdSetCoversNegated(&pool, &a, &a), false},
      {"equal sets", scIdSetEquals(&pool, &a, &a), true},
      {"unequal sets", scIdSetEquals(&pool, &a, &b), false},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;

  EXPECT_EQ(scClassifyInIdSet(&pool, &a, 3), 1u);
  EXPECT_EQ(scClassifyInIdSet(&pool, &a, 5), 2u) << "the negation is met";
  EXPECT_EQ(scClassifyInIdSet(&pool, &b, 9), 4u) << "carried";
  EXPECT_EQ(scClassifyInIdSet(&pool, &a, 4), 0u);

  // Copy reuses the destination's entries and appends the rest.
  ASSERT_EQ(scIdSetAdd(&pool, &copy, 100, 0), kScOk);
  const uint32_t used = pool.used;
  ASSERT_EQ(scIdSetCopy(&pool, &copy, &b), kScOk);
  EXPECT_TRUE(scIdSetEquals(&pool, &copy, &b));
  EXPECT_EQ(pool.used, used + 3);
  EXPECT_EQ(scClassifyInIdSet(&pool, &copy, 9), 4u);
  ASSERT_EQ(scIdSetCopy(&pool, &copy, &a), kScOk);
  EXPECT_EQ(copy.count, 3u);
  EXPECT_TRUE(scIdSetEquals(&pool, &copy, &a));

  scIdSetIntersect(&pool, &b, &a);
  EXPECT_TRUE(scIdSetEquals(&pool, &b, &a));
  scIdSetRemove(&pool, &a, 3);
  scIdSetRemove(&pool, &a, 7);
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(scIdSetEntryValue(&pool, scIdSetNextEntry(&pool, &a, -1)), -5);
  scIdSetRemove(&pool, &a, -5);
  EXPECT_EQ(scIdSetNextEntry(&pool, &a, -1), -1);

  // The pool grows by whole steps past its first 128 entries.
  ScIdSet big{};
  scIdSetClear(&big);
  for (int32_t v = 0; v < 300; ++v) ASSERT_EQ(scIdSetAdd(&pool, &big, v, 0), kScOk);
  EXPECT_EQ(big.count, 300u);
  EXPECT_EQ(pool.capacity % kScIdPoolGrowth, 0u);
  EXPECT_TRUE(scIdSetContains(&pool, &big, 299));
  // A pool that cannot grow fails the add and keeps the set.
  qmtest::ScTestCompile::failFrom(1);
  const uint32_t held = big.count;
  uint32_t st = kScOk, added = 0;
  for (int32_t v = 0; v < 300 && st == kScOk; ++v)
    if ((st = scIdSetAdd(&pool, &big, v, 0)) == kScOk) ++added;
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(st, kScOutOfMemory);
  EXPECT_EQ(big.count, held + added);
  EXPECT_EQ(pool.used, pool.capacity);
  scIdPoolRelease(&pool);
}

// ---- condition ids --------------------------------------------------------------------

// if (r10 == r11) { r100 = 1; if (r12 == r13) r101 = 2; r102 = 3 } else r100 = 4; r103 = 5
// written with the branches skipping the arm they guard.
struct NestedIf : Phases {
  ScInstruction *outer, *inner, *join, *elseJump, *otherArm, *end;
  NestedIf() {
    mov(100, 9);
    outer = branch(kIfKind);             // block 2: to the else arm when r10 != r11
    outer->condition = 5;
    mov(100, 1);
    inner = branch(kIfKind, 5, 12, 13);  // block 3
    mov(101, 2);                         // block 4
    join = mov(102, 3);                  // block 5
    elseJump = branch(kElseKind, kAlways);
    otherArm = mov(100, 4);  // block 6
    end = mov(103, 5);       // block 7
    aim(outer, otherArm);
    aim(inner, join);
    aim(elseJump, end);
  }
};

TEST(Predication, BlocksOfOneConditionShareAnIdAndTheOtherSideTakesItsPair) {
  NestedIf f;
  f.build();
  ASSERT_EQ(f.realBlocks(), 6u);
  ASSERT_EQ(f.analyse(), kScOk);
  EXPECT_FALSE(f.of(2).guarded);
  EXPECT_FALSE(f.of(7).guarded) << "the join after the if";
  ASSERT_TRUE(f.of(3).guarded && f.of(4).guarded && f.of(5).guarded && f.of(6).guarded);
  EXPECT_EQ(f.of(3).conditionId, f.of(5).conditionId) << "both on the if's fall-through side";
  EXPECT_EQ(f.of(6).conditionId, f.of(3).conditionId + 1) << "the other side of the same branch";
  EXPECT_NE(f.of(4).conditionId, f.of(3).conditionId);
  EXPECT_NE(f.of(4).conditionId, f.of(6).conditionId);
  EXPECT_EQ(f.of(3).conditionId % 2, 0u);
  EXPECT_EQ(f.phases[0].conditionIdCount, 4u);
}

TEST(Predication, PredicatedCodeComputesWhatTheBranchesDid) {
  const std::vector<std::vector<uint32_t>> inputs = {
      {1, 1, 2, 2}, {1, 1, 2, 3}, {1, 2, 2, 2}, {1, 2, 3, 2}};
  for (const auto& in : inputs) {
    NestedIf f;
    f.build();
    std::vector<uint32_t> before;
    {
      const auto r = f.run({in[0], in[1], in[2], in[3]});
      before = r;
    }
    ASSERT_EQ(f.analyse(), kScOk);
    ASSERT_EQ(scPhaseCanBePredicated(f.state, 0), 1u);
    ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
    EXPECT_EQ(f.realBlocks(), 1u) << "one block";
    EXPECT_EQ(f.phases[0].blocks[kScFirstBlock].succ[0], int32_t(kScExitBlock));
    for (const ScInstruction* n = f.phases[0].first; n; n = n->next) {
      EXPECT_FALSE(n->isBranch()) << "no branch is left";
      EXPECT_EQ(n->blockIndex, kScFirstBlock);
    }
    EXPECT_EQ(f.run({in[0], in[1], in[2], in[3]}), before) << in[0] << in[1] << in[2] << in[3];
  }
}

TEST(Predication, AnEmptyArmsElseJumpGoesAlthoughASkipBranchFollowsIt) {
  // if (r10 == r11) {} else { twenty writes of r100..r105 }: the else arm is
  // long enough to keep its skip branch, which is inserted after the empty
  // arm's jump, as that block's last instruction.
  for (const std::vector<uint32_t>& in : {std::vector<uint32_t>{1, 1}, {1, 2}}) {
    Phases f;
    f.state->options |= 1ull << 10;  // skip branches
    f.mov(100, 9);
    ScInstruction* ifBranch = f.branch(kIfKind);
    ifBranch->condition = 5;
    ScInstruction* elseJump = f.branch(kElseKind, kAlways);
    ScInstruction* arm = f.mov(100, 1);
    for (uint32_t i = 1; i < 20; ++i) f.mov(100 + i % 6, 1 + i % 6);
    ScInstruction* end = f.mov(103, 5);
    Phases::aim(ifBranch, arm);
    Phases::aim(elseJump, end);
    f.build();
    const std::vector<uint32_t> before = f.run({in[0], in[1]});
    ASSERT_EQ(f.analyse(), kScOk);
    ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
    uint32_t skips = 0;
    for (const ScInstruction* n = f.phases[0].first; n; n = n->next) {
      if (n->flowKind == kScSkipBranchKind) {
        ++skips;
        continue;
      }
      EXPECT_FALSE(n->isBranch()) << "only the skip branches are left";
    }
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(f.run({in[0], in[1]}), before) << in[0] << in[1];
  }
}

TEST(Predication, MaskWritesOfAGuardedDecisionStartFromAnUnguardedClear) {
  NestedIf f;
  f.build();
  ASSERT_EQ(f.analyse(), kScOk);
  const uint32_t innerMask = kScMaskRegisterBase + f.of(4).conditionId;
  const uint32_t outerMask = kScMaskRegisterBase + f.of(3).conditionId;
  ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
  // Before the inner compare its mask is cleared, unguarded; the compare
  // and the inversion run under the outer mask.
  EXPECT_EQ(f.inner->opcode, schw::kIcmp);
  EXPECT_EQ(f.inner->dst.kind, kScKindPredicate);
  EXPECT_EQ(f.inner->dst.reg, innerMask);
  const ScInstruction* clear = f.inner->prev;
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->opcode, schw::kMovImm);
  EXPECT_EQ(clear->dst.reg, innerMask);
  EXPECT_EQ(clear->src[0].reg, 0u);
  for (const ScGuard& g : clear->predicates) EXPECT_FALSE(g.predUsed);
  EXPECT_EQ(f.inner->predicates[2].predReg, outerMask);
  EXPECT_EQ(f.inner->next->opcode, schw::kNor);
  EXPECT_EQ(f.inner->next->predicates[2].predReg, outerMask);
  // The outer decision is unguarded: its masks are ANDed with the active lanes.
  EXPECT_EQ(f.outer->opcode, schw::kIcmp);
  uint32_t ands = 0;
  for (const ScInstruction* n = f.outer->next; n && n->opcode != schw::kMovImm; n = n->next)
    ands += n->opcode == schw::kAnd && n->src[1].reg == 6144;
  EXPECT_EQ(ands, 2u);
  // The else jump is gone.
  for (const ScInstruction* n = f.phases[0].first; n; n = n->next) EXPECT_NE(n, f.elseJump);
  // The arms record what the innermost branch over them jumped to, for
  // skip branches over them.
  for (uint32_t b : {3u, 5u}) {
    EXPECT_TRUE(f.of(b).jumpOver) << b;
    EXPECT_EQ(f.of(b).jumpOverTarget, f.otherArm) << b;
  }
  EXPECT_EQ(f.of(4).jumpOverTarget, f.join);
  EXPECT_TRUE(f.of(6).jumpOver);
  EXPECT_EQ(f.of(6).jumpOverTarget, f.end);
  EXPECT_FALSE(f.of(7).jumpOver);
}

TEST(Predication, APhaseWithoutConditionsKeepsItsCodeUnguardedInOneBlock) {
  Phases f;
  f.mov(100, 1);
  ScInstruction* second = f.mov(101, 2);
  second->markFlags |= kScMarkBranchTarget;  // a block boundary without a condition
  f.mov(102, 3);
  f.build();
  ASSERT_EQ(f.realBlocks(), 2u);
  ASSERT_EQ(f.analyse(), kScOk);
  EXPECT_EQ(f.of(2).controlDependence.count, 0u);
  EXPECT_EQ(f.of(3).controlDependence.count, 0u);
  ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
  EXPECT_EQ(f.realBlocks(), 1u);
  uint32_t nodes = 0;
  for (const ScInstruction* n = f.phases[0].first; n; n = n->next, ++nodes)
    for (const ScGuard& g : n->predicates) EXPECT_FALSE(g.predUsed);
  EXPECT_EQ(nodes, 3u);
  EXPECT_FALSE(second->isBranchTarget()) << "nothing branches there any more";
}

// ---- the id space ------------------------------------------------------------------------

// if (r10 != r11) return; r100 = 1 — a guarded return gives the phase an entry id.
void guardedReturn(Phases& f, uint32_t ph) {
  ScInstruction* skip = f.branch(kIfKind, 5, 10, 11, ph);
  f.mov(101, 7, ph);
  f.add(schw::kBlr, kScFlowReturn, ph);
  ScInstruction* rest = f.mov(100, 1, ph);
  f.add(schw::kBlr, kScFlowReturn, ph);
  Phases::aim(skip, rest);
}

TEST(Predication, EntryIdsNeverMeetBlockIds) {
  Phases f(2);
  f.program->conditionIdCounter = 766;
  guardedReturn(f, 0);
  ScInstruction* b = f.branch(kIfKind, kEq, 10, 11, 1);
  f.mov(100, 1, 1);
  Phases::aim(b, f.mov(101, 2, 1));
  f.build(0);
  f.build(1);
  ASSERT_EQ(f.analyse(0), kScOk);
  const ScBlockPredication& entry = f.of(kScEntryBlock, 0);
  ASSERT_TRUE(entry.hasEntryId);
  EXPECT_EQ(entry.entryId, kScEntryIdBase);
  EXPECT_EQ(f.of(3, 0).conditionId, 766u);
  ASSERT_EQ(f.analyse(1), kScOk);
  // The next pair would start at the entry id: it starts after it.
  ASSERT_TRUE(f.of(3, 1).guarded);
  EXPECT_NE(f.of(3, 1).conditionId, entry.entryId);
  EXPECT_NE(f.of(3, 1).conditionId + 1, entry.entryId);
  EXPECT_EQ(f.of(3, 1).conditionId, kScEntryIdBase + 2);
}

TEST(Predication, IdsWithoutAMaskRegisterFailTheStep) {
  for (uint32_t counter : {kScMaxMaskId - 1, kScMaxMaskId}) {
    Phases f;
    f.program->conditionIdCounter = counter;
    ScInstruction* b = f.branch(kIfKind);
    f.mov(100, 1);
    Phases::aim(b, f.mov(101, 2));
    f.build();
    EXPECT_EQ(f.analyse(), kScLimit) << counter;
  }
  // An entry id past the registers fails too.
  Phases f;
  f.program->entryIdCounter = (kScMaxMaskId - kScEntryIdBase) / 2 + 1;
  guardedReturn(f, 0);
  f.build();
  EXPECT_EQ(f.analyse(), kScLimit);
}

TEST(Predication, TheReturnUnderAConditionClearsTheEntryRegister) {
  const std::vector<std::vector<uint32_t>> inputs = {{1, 1}, {1, 2}};
  for (const auto& in : inputs) {
    Phases f;
    guardedReturn(f, 0);
    f.build();
    const auto before = f.run({in[0], in[1]});
    ASSERT_EQ(f.analyse(), kScOk);
    const ScBlockPredication& entry = f.of(kScEntryBlock);
    ASSERT_TRUE(entry.hasEntryId);
    const uint32_t entryReg = kScMaskRegisterBase + entry.entryId;
    const uint32_t returnMask = kScMaskRegisterBase + f.of(3).conditionId;
    ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
    // The early return writes 0 into the entry register under its block's
    // mask; the main phase starts with the register set.
    bool cleared = false;
    for (const ScInstruction* n = f.phases[0].first; n; n = n->next)
      if (n->opcode == schw::kMovImm && n->dst.kind == kScKindPredicate && n->dst.reg == entryReg &&
          n->src[0].reg == 0 && n->predicates[2].predUsed && n->predicates[2].predReg == returnMask)
        cleared = true;
    EXPECT_TRUE(cleared);
    EXPECT_EQ(f.phases[0].first->dst.reg, entryReg);
    EXPECT_EQ(f.phases[0].last->opcode, schw::kBlr) << "the phase's last return stays";
    EXPECT_EQ(f.run({in[0], in[1]}), before);
  }
}

// ---- the flow graph ----------------------------------------------------------------------

TEST(Predication, TheFlowGraphPreparationRefusesWhatItCannotHold) {
  struct Case {
    const char* what;
    std::function<void(ScPhase&)> shape;
    uint32_t status;
  };
  const Case cases[] = {
      {"65 nested loops",
       [](ScPhase& p) {
         for (uint32_t b = kScFirstBlock; b < kScFirstBlock + 65; ++b) p.blocks[b].kind = kLoopOpenKind;
       },
       kScLimit},
      {"64 nested loops", [](ScPhase& p) {
         for (uint32_t b = kScFirstBlock; b < kScFirstBlock + 64; ++b) p.blocks[b].kind = kLoopOpenKind;
       }, kScOk},
      {"a compare branch without its branch successor",
       [](ScPhase& p) {
         p.blocks[2].kind = kCompareBranchKind;
         p.blocks[2].succ[0] = 3;
       },
       kScBadProgram},
      {"a loop end without its loop", [](ScPhase& p) { p.blocks[3].kind = 7; }, kScBadProgram},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Phases f;
    ScPhase& p = f.phases[0];
    void* mem = nullptr;
    ASSERT_EQ(scAlloc(&f.c.host, 80 * sizeof(ScBlock), &mem), kScOk);
    std::memset(mem, 0, 80 * sizeof(ScBlock));
    scFree(&f.c.host, p.blocks);
    p.blocks = static_cast<ScBlock*>(mem);
    p.blockCount = 80;
    for (uint32_t b = 0; b < 70; ++b) {
      scInitBlock(&p.blocks[b]);
      p.blocks[b].valid = 1;
    }
    k.shape(p);
    EXPECT_EQ(scPrepareFlowGraph(f.state), k.status);
  }
}

TEST(Predication, AReturnInsideALoopIsChainedToTheLoopEnd) {
  Phases f;
  ScPhase& p = f.phases[0];
  std::memset(p.blocks, 0, p.blockCount * sizeof(ScBlock));
  for (uint32_t b = 0; b < 6; ++b) {
    scInitBlock(&p.blocks[b]);
    p.blocks[b].valid = 1;
  }
  p.blocks[2].kind = kLoopOpenKind;
  p.blocks[3].kind = kScFlowReturn;
  p.blocks[3].succ[0] = kScExitBlock;
  p.blocks[kScExitBlock].pred[0] = 3;
  p.blocks[4].kind = 7;
  ASSERT_EQ(scPrepareFlowGraph(f.state), kScOk);
  EXPECT_EQ(p.blocks[3].succ[0], 4);
  EXPECT_EQ(p.blocks[4].pred[0], 3);
  EXPECT_EQ(p.blocks[kScExitBlock].pred[0], -1) << "no longer an edge to the exit";
}

// ---- whole compiles -------------------------------------------------------------------

// The entry ids and the first nodes of every phase right after the pass.
struct AfterPass {
  std::vector<uint32_t> entryIds;  // ~0: none
  std::vector<std::vector<uint32_t>> maskWrites;  // per phase: mask registers written
  std::vector<uint32_t> blocks;  // per phase: live blocks
  std::vector<uint32_t> branches;  // per phase: the branch opcodes left, in order
  uint32_t status = 0;
};
AfterPass* gAfter = nullptr;

uint32_t processThenLook(ScCompileState* s) {
  gAfter->status = scProcessSubroutineCalls(s);
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    const ScPhase& ph = s->program->phases[p];
    const ScBlockPredication& e = ph.blocks[kScEntryBlock].predication;
    gAfter->entryIds.push_back(e.hasEntryId ? e.entryId : ~0u);
    std::vector<uint32_t> masks;
    for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      if (n->dst.kind == kScKindPredicate && n->dst.reg >= kScMaskRegisterBase) masks.push_back(n->dst.reg);
      if (n->isBranch() && p == 0) gAfter->branches.push_back(n->opcode);
    }
    gAfter->maskWrites.push_back(masks);
    uint32_t live = 0;
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid; ++b) live += !ph.blocks[b].skip;
    gAfter->blocks.push_back(live);
  }
  return gAfter->status;
}

AfterPass compileAndLook(const std::string& text) {
  AfterPass seen;
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return seen;
  gAfter = &seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.processSubroutineCalls = processThenLook;
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    c.host.vertexFloatConstants = 256;
    c.host.vertexIntConstants = c.host.vertexBoolConstants = 16;
    auto shader = std::make_unique<ScCompiledShader>();
    EXPECT_GE(c.compileTokens(tokens, shader.get()), 0) << text;
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gAfter = nullptr;
  return seen;
}

const char kHead[] =
    "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
    "dcl_temps 2\nmov r0.xyzw, v0.xyzw\nlt r1.x, v0.x, v1.x\nlt r1.y, v0.y, v1.y\n";

TEST(Predication, OnlyPhasesEnteredUnderAConditionGetAnEntryId) {
  struct Case {
    const char* what;
    const char* body;
    bool calleeEntry;
  };
  const Case cases[] = {
      {"an unconditional call from unguarded code",
       "call l0\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\nadd r0.xyzw, r0.xyzw, v1.xyzw\nret\n", false},
      {"a call under an if",
       "if_nz r1.x\ncall l0\nendif\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
       "add r0.xyzw, r0.xyzw, v1.xyzw\nret\n",
       true},
      {"a conditional call", "callc_nz r1.x, l0\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
       "add r0.xyzw, r0.xyzw, v1.xyzw\nret\n", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const AfterPass a = compileAndLook(std::string(kHead) + k.body);
    ASSERT_EQ(a.status, kScOk);
    ASSERT_EQ(a.entryIds.size(), 2u);
    EXPECT_EQ(a.entryIds[0], ~0u) << "the main phase is entered unconditionally";
    EXPECT_EQ(a.entryIds[1] != ~0u, k.calleeEntry);
    EXPECT_EQ(a.blocks[0], 1u);
    EXPECT_EQ(a.blocks[1], 1u);
    if (!k.calleeEntry) continue;
    // The caller sets the callee's entry register before the call.
    bool set = false;
    for (uint32_t r : a.maskWrites[0]) set = set || r == kScMaskRegisterBase + a.entryIds[1];
    EXPECT_TRUE(set);
  }
}

TEST(Predication, ASubroutineEnteredUnderAConditionClearsItsEntryBeforeAGuardedReturn) {
  const AfterPass a = compileAndLook(std::string(kHead) +
                                     "if_nz r1.x\ncall l0\nendif\nmov o0.xyzw, r0.xyzw\nret\n"
                                     "label l0\nadd r0.xyzw, r0.xyzw, v1.xyzw\nretc_nz r1.y\n"
                                     "mul r0.xyzw, r0.xyzw, v1.xyzw\nret\n");
  ASSERT_EQ(a.status, kScOk);
  ASSERT_EQ(a.entryIds.size(), 2u);
  ASSERT_NE(a.entryIds[1], ~0u);
  bool cleared = false;
  for (uint32_t r : a.maskWrites[1]) cleared = cleared || r == kScMaskRegisterBase + a.entryIds[1];
  EXPECT_TRUE(cleared) << "the subroutine's early return writes its entry register";
}

// A switch with a case that falls through becomes one block without a
// branch; a loop becomes one block whose only branch is its IFANY.
TEST(Predication, SwitchesAndLoopsBecomeMaskedStraightCode) {
  struct Case {
    const char* what;
    const char* body;
    std::vector<uint32_t> branches;
  };
  const Case cases[] = {
      {"a switch", "ftoi r1.x, v1.x\nswitch r1.x\ncase 0\nmov r0.x, l(1.0)\ncase 1\n"
       "mov r0.y, l(2.0)\nbreak\ndefault\nbreak\nendswitch\nmov o0.xyzw, r0.xyzw\nret\n", {}},
      {"a loop left by a break",
       "mov r1.x, l(0)\nloop\nige r1.y, r1.x, l(3)\nbreakc_nz r1.y\niadd r1.x, r1.x, l(1)\n"
       "endloop\nmov o0.xyzw, r0.xyzw\nret\n",
       {0x82021902}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const AfterPass a = compileAndLook(std::string(kHead) + k.body);
    ASSERT_EQ(a.status, kScOk);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0], 1u);
    EXPECT_FALSE(a.maskWrites[0].empty());
    EXPECT_EQ(a.branches, k.branches);
  }
}

// Loops predicated directly: a counted loop whose
// opener narrows its own mask, and a loop left by a break whose mask the
// break's decision writes; both go back through IFANY and compute what the
// branches did.
struct CountedLoop : Phases {
  explicit CountedLoop(bool withBreak) {
    mov(100, 0);
    mov(101, 5);
    ScInstruction* head = branch(kLoopOpenKind, withBreak ? 0 : 3, 100, 10);  // exit at r100 >= r10
    ScInstruction* inc = add(schw::kIaddi);
    inc->dst.kind = kScKindGeneral;
    inc->dst.reg = 100;
    inc->src[0].kind = kScKindGeneral;
    inc->src[0].reg = 100;
    inc->src[1].kind = kScKindImmediate;
    inc->src[1].reg = 1;
    ScInstruction* brk = nullptr;
    ScInstruction* skip = nullptr;
    if (withBreak) {
      skip = branch(kIfKind, 5, 100, 11);  // break when r100 == r11
      brk = branch(kLoopBreakKind, kAlways);
    }
    ScInstruction* body = mov(101, 6);
    if (skip) aim(skip, body);
    ScInstruction* close = branch(kLoopCloseKind, kAlways);
    ScInstruction* exit = mov(102, 7);
    aim(close, head);
    aim(head, exit);
    if (brk) aim(brk, exit);
  }
};

TEST(Predication, PredicatedLoopsComputeWhatTheirBranchesDid) {
  for (bool withBreak : {false, true})
    for (const std::vector<uint32_t>& in : std::vector<std::vector<uint32_t>>{{0, 9}, {3, 9}, {5, 2}}) {
      SCOPED_TRACE(std::string(withBreak ? "break" : "counted") + " " + std::to_string(in[0]) + "," +
                   std::to_string(in[1]));
      CountedLoop f(withBreak);
      f.program->flowFlag = 1;
      f.build();
      const auto before = f.run({in[0], in[1]});
      ASSERT_EQ(f.analyse(), kScOk);
      ASSERT_EQ(scPhaseCanBePredicated(f.state, 0), 1u);
      ASSERT_EQ(scPredicatePhase(f.state, 0), kScOk);
      EXPECT_EQ(f.realBlocks(), 1u);
      uint32_t ifAny = 0, others = 0;
      for (const ScInstruction* n = f.phases[0].first; n; n = n->next)
        if (n->isBranch()) (n->opcode == 0x82021902 ? ifAny : others) += 1;
      EXPECT_EQ(ifAny, 1u);
      EXPECT_EQ(others, 0u);
      EXPECT_EQ(f.run({in[0], in[1]}), before);
    }
}

// ---- recursion ---------------------------------------------------------------------

// A compile whose program the evaluator runs right before the predication
// and right after the saves across calls, on four input sets (set k: input
// register r component c holds k + r/2 + c/4, the first input 10 more in
// set 2): v1.x gives the recursion depth 0 to 3.
struct RecursiveRun {
  bool saves = true;  // false: the mask restores are taken out again
  std::vector<std::vector<uint32_t>> before, after;
  uint32_t widestStore = 0;         // extra components of the recursive phase's stack stores
  std::vector<uint32_t> guardedAfterCall;  // masks guarding code after the self-call unwritten
  std::vector<uint32_t> restored;   // masks written back from a frame (y, z) behind its load
  bool predicated = false;          // the recursive phase keeps no branch but its calls
};
RecursiveRun* gRecursive = nullptr;

std::vector<std::vector<uint32_t>> runInputSets(ScCompileState* s) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t k = 0; k < 4; ++k) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    m.stepLimit = 20000;
    for (uint32_t r = 0; r < 40; ++r)
      for (uint32_t c = 0; c < 4; ++c)
        m.setInput(r, c, std::bit_cast<uint32_t>(float(k) + 0.5f * float(r) + 0.25f * float(c) +
                                                 (k == 2 && r == 0 ? 10.0f : 0.0f)));
    for (uint32_t p = 1; p < s->phaseCount; ++p)
      if (s->program->phases[p].first) m.setCallee(s->program->phases[p].label, s->program->phases[p].first);
    EXPECT_TRUE(m.run(s->program->phases[0].first, nullptr)) << (m.errors().empty() ? "" : m.errors()[0]);
    std::vector<uint32_t> words;
    for (const nodeeval::Machine::Emitted& e : m.emitted()) words.push_back(e.bits);
    out.push_back(words);
  }
  return out;
}

uint32_t runBeforePredication(ScCompileState* s) {
  gRecursive->before = runInputSets(s);
  return scProcessSubroutineCalls(s);
}

// The restores behind a register-stack load: predicate writes from its
// component y (the entry register) or z (the masks).
bool restoresFrom(const ScInstruction* load, const ScInstruction* r, uint32_t component) {
  return r->dst.kind == kScKindPredicate && r->src[0].kind == kScKindGeneral &&
         r->src[0].reg == load->dst.reg + component;
}

uint32_t saveThenRun(ScCompileState* s) {
  const uint32_t st = scSaveRegistersAcrossCalls(s);
  for (uint32_t p = 0; p < s->phaseCount; ++p) {
    ScPhase& ph = s->program->phases[p];
    if (!(ph.flags & kScPhaseRecursive)) continue;
    if (!gRecursive->saves)
      for (ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
        if (n->opcode == schw::kItml) {
          ScInstruction* r = n;
          while (r->next && restoresFrom(n, r->next, 1)) r = r->next;
          while (r->next && restoresFrom(n, r->next, 2)) scRemoveInstruction(s, p, r->next->blockIndex, r->next);
        }
    // No branch is left but the calls and the returns.
    gRecursive->predicated = true;
    for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next)
      if (n->isBranch() && !scIsCallOrReturn(n->flowKind)) gRecursive->predicated = false;
    bool afterCall = false;
    std::vector<uint32_t> written;
    for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
      if (n->opcode == schw::kItms) gRecursive->widestStore = std::max(gRecursive->widestStore, n->extraComponents);
      if (n->flowKind == kScFlowCall) afterCall = true;
      if (n->opcode == schw::kItml && afterCall)
        for (const ScInstruction* r = n->next; r && r->dst.kind == kScKindPredicate; r = r->next)
          if (r->src[0].kind == kScKindGeneral && (r->src[0].reg & ~3u) == (n->dst.reg & ~3u) &&
              (r->src[0].reg & 3) != 0)
            gRecursive->restored.push_back(r->dst.reg);
      if (!afterCall || n->flowKind == kScFlowCall || (n->markFlags & kScMarkUnguarded)) continue;
      // A mask written after the call before it guards anything is not the caller's.
      const auto seen = [&](uint32_t reg) {
        return std::find(written.begin(), written.end(), reg) != written.end() ||
               std::find(gRecursive->guardedAfterCall.begin(), gRecursive->guardedAfterCall.end(),
                         reg) != gRecursive->guardedAfterCall.end();
      };
      for (const ScGuard& g : n->predicates)
        if (g.predUsed && g.predReg >= kScMaskRegisterBase && !seen(g.predReg))
          gRecursive->guardedAfterCall.push_back(g.predReg);
      if (n->dst.kind == kScKindPredicate && !seen(n->dst.reg)) written.push_back(n->dst.reg);
    }
  }
  gRecursive->after = runInputSets(s);
  return st;
}

RecursiveRun compileRecursive(const std::string& body, bool saves) {
  RecursiveRun seen;
  seen.saves = saves;
  std::vector<uint32_t> tokens;
  std::string error;
  const std::string text = std::string(kHead) + body;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return seen;
  gRecursive = &seen;
  ScCompileSteps steps = kScDefaultCompileSteps;
  steps.processSubroutineCalls = runBeforePredication;
  steps.saveRegistersAcrossCalls = saveThenRun;
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    auto shader = std::make_unique<ScCompiledShader>();
    EXPECT_GE(c.compileTokens(tokens, shader.get()), 0) << text;
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  gRecursive = nullptr;
  return seen;
}

// A subroutine that calls itself under an if (depth from v1.x), and one
// that returns early before calling itself: after each inner call the
// caller's masks and entry register hold what they held before it.
TEST(Predication, ARecursivePhaseGetsItsMasksBackAfterEachCall) {
  const char* const bodies[] = {
      "ftoi r1.z, v1.x\ncall l0\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
      "add r0.xyzw, r0.xyzw, v1.xyzw\nilt r1.w, l(0), r1.z\nif_nz r1.w\niadd r1.z, r1.z, l(-1)\n"
      "call l0\nmul r0.xyzw, r0.xyzw, l(0.5, 0.5, 0.5, 0.5)\nendif\nadd r0.x, r0.x, l(1.0)\nret\n",
      "ftoi r1.z, v1.x\nif_nz r1.x\ncall l0\nendif\nmov o0.xyzw, r0.xyzw\nret\nlabel l0\n"
      "mul r0.xyzw, r0.xyzw, v1.xyzw\nilt r1.w, l(0), r1.z\nretc_z r1.w\niadd r1.z, r1.z, l(-1)\n"
      "call l0\nif_nz r1.y\nadd r0.y, r0.y, l(2.0)\nendif\nadd r0.xyzw, r0.xyzw, v0.xyzw\nret\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const RecursiveRun r = compileRecursive(body, true);
    ASSERT_TRUE(r.predicated) << "the recursive phase is predicated";
    ASSERT_EQ(r.before.size(), 4u);
    EXPECT_EQ(r.after, r.before);
    // The frame holds the link, the entry register and the masks.
    EXPECT_EQ(r.widestStore, 2u);
    ASSERT_FALSE(r.guardedAfterCall.empty());
    for (uint32_t mask : r.guardedAfterCall)
      EXPECT_NE(std::find(r.restored.begin(), r.restored.end(), mask), r.restored.end())
          << "mask " << mask << " guards code after the call and comes back from the frame";
    // Without the mask restores the code after an inner call runs under
    // the inner run's masks.
    const RecursiveRun unsaved = compileRecursive(body, false);
    EXPECT_NE(unsaved.after, unsaved.before);
  }
}

// A register-stack frame around a stand-in for a call that clobbers four
// masks: the saves put them in the frame's component z, one bit per slot,
// and the restores behind the load give each its value from before.
struct MaskFrame : Phases {
  static constexpr uint32_t kIndex = 80, kLink = 84, kLoaded = 88;
  ScInstruction* store = nullptr;
  ScInstruction* load = nullptr;
  explicit MaskFrame(uint32_t pattern, uint32_t dummies = 0) {
    for (uint32_t i = 0; i < dummies; ++i) EXPECT_NE(scNewInstructionNode(state), nullptr);
    for (uint32_t i = 0; i < 4; ++i) maskWrite(i, pattern >> i & 1);
    mov(kIndex, 3);
    mov(kLink, 7);
    mov(kLink + 1, 0);
    store = add(schw::kItms);
    store->dst.kind = kScKindGeneral;
    store->dst.reg = kIndex;
    store->src[0].kind = kScKindGeneral;
    store->src[0].reg = kLink;
    store->src[1].kind = kScKindImmediate;
    store->extraComponents = 2;
    for (uint32_t i = 0; i < 4; ++i) maskWrite(i, !(pattern >> i & 1));  // the inner run's
    load = add(schw::kItml);
    load->dst.kind = kScKindGeneral;
    load->dst.reg = kLoaded;
    load->src[0].kind = kScKindGeneral;
    load->src[0].reg = kIndex;
    load->src[1].kind = kScKindImmediate;
    load->extraComponents = 2;
    mov(100, 1);  // the code after the call
  }
  static uint32_t mask(uint32_t i) { return kScMaskRegisterBase + 10 + i; }
  void maskWrite(uint32_t i, bool on) {
    ScInstruction* n = add(schw::kMovImm);
    n->dst.kind = kScKindPredicate;
    n->dst.reg = mask(i);
    n->src[0].kind = kScKindImmediate;
    n->src[0].reg = on ? ~0u : 0u;
  }
  uint32_t save() {
    for (uint32_t i = 0; i < 4; ++i)
      if (const uint32_t st = scSaveMaskAroundCall(state, 0, store, load, mask(i), i); st != kScOk) return st;
    return kScOk;
  }
};

TEST(Predication, MasksSavedAroundACallComeBackFromTheFrame) {
  for (uint32_t pattern : {0x0u, 0x5u, 0xAu, 0xFu, 0x9u})
    for (bool hardware : {false, true}) {
      SCOPED_TRACE(testing::Message() << "masks 0x" << std::hex << pattern << (hardware ? ", hardware" : ""));
      MaskFrame f(pattern);
      ASSERT_EQ(f.save(), kScOk);
      nodeeval::Machine m;
      m.hardwareArithmetic = hardware;
      EXPECT_TRUE(m.run(f.phases[0].first, f.phases[0].last)) << (m.errors().empty() ? "" : m.errors()[0]);
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.predicate(MaskFrame::mask(i)), bool(pattern >> i & 1)) << i;
      EXPECT_EQ(m.get(kScKindGeneral, MaskFrame::kLoaded), 7u) << "the link word stays";
    }
  // The slots are the 32 bits of one component.
  MaskFrame f(0);
  EXPECT_EQ(scSaveMaskAroundCall(f.state, 0, f.store, f.load, MaskFrame::mask(0), 32), kScLimit);
  // A node that cannot be had fails the save; the nodes come in chunks, so
  // one of these counts of nodes before the frame leaves no room.
  bool failed = false;
  for (uint32_t dummies = 0; dummies < 80; ++dummies) {
    MaskFrame g(0, dummies);
    qmtest::ScTestCompile::failFrom(1);
    const uint32_t st = g.save();
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_TRUE(st == kScOk || st == kScOutOfMemory) << dummies;
    failed = failed || st == kScOutOfMemory;
  }
  EXPECT_TRUE(failed);
}

TEST(Predication, AllocationFailuresFailThePass) {
  // Every allocation of the pass, one at a time: the pass fails with
  // kScOutOfMemory or succeeds, and never leaves a half-merged phase as done.
  bool failedOnce = false;
  for (uint64_t n = 1; n < 40; ++n) {
    NestedIf f;
    f.build();
    qmtest::ScTestCompile::failOnly(n);
    const uint32_t st = scProcessSubroutineCalls(f.state);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_TRUE(st == kScOk || st == kScOutOfMemory) << n;
    failedOnce = failedOnce || st == kScOutOfMemory;
    if (st == kScOk) {
      EXPECT_EQ(f.realBlocks(), 1u) << n;
    }
  }
  EXPECT_TRUE(failedOnce);
}

}  // namespace predtest
