// Guard combining into the predicate operand, its reuse within a block, the
// folding back into the guard table, and the loop-start hazard NOPs. The
// combining cases also run in the test evaluator: with the guards of
// entries 0-2 before and the predicate operand after, every predicate input
// gives the same results.
#include "shaderbackend/passes/guards.h"

#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kAnd = 0x850F088F, kOr = 0x850F0890, kNor = 0x850F088E,
                   kNop = 0x80401FF8, kIcmp = 0x8507088a, kJump = 0x80401f08;
constexpr uint32_t kP = 2050, kQ = 2051, kS = 2052;  // guard predicates

struct Guarded {
  irtest::ListCompile c{64};
  Guarded() { c.program->predicateCounter = 2100; }
  ScInstruction* add(uint32_t dst, std::initializer_list<ScGuard> guards = {}) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = kFadd;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->src[0].kind = n->src[1].kind = kScKindImmediate;
    n->src[0].reg = dst;  // a value of its own
    uint32_t g = 0;
    for (const ScGuard& x : guards) {
      if (x.predUsed) n->predicates[g] = x;
      ++g;
    }
    return n;
  }
  // Which of the destinations 10.. the program writes, for predicate values.
  uint32_t written(bool p, bool q, bool s, uint32_t count) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    m.setPredicate(kP, p);
    m.setPredicate(kQ, q);
    m.setPredicate(kS, s);
    EXPECT_TRUE(m.run(c.phase.first, c.phase.last)) << m.errors()[0];
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (m.has(kScKindGeneral, 10 + i)) mask |= 1u << i;
    return mask;
  }
};

ScGuard on(uint32_t reg) { return {reg, 1, 0}; }
ScGuard off(uint32_t reg) { return {reg, 1, 1}; }
constexpr ScGuard none{0, 0, 0};

uint32_t combineAndCompare(Guarded& g, uint32_t count) {
  uint32_t before[8];
  for (uint32_t v = 0; v < 8; ++v) before[v] = g.written(v & 1, v & 2, v & 4, count);
  const uint32_t status = scCombinePredicates(g.c.state, 0);
  for (uint32_t v = 0; v < 8; ++v)
    EXPECT_EQ(g.written(v & 1, v & 2, v & 4, count), before[v]) << "predicates " << v << "\n"
                                                                << listing::phaseListing(g.c.state);
  return status;
}

TEST(Guards, OneGuardBecomesThePredicateOperand) {
  for (uint32_t entry = 0; entry < 3; ++entry) {
    Guarded g;
    ScGuard table[3] = {none, none, none};
    table[entry] = off(kP);
    ScInstruction* n = g.add(10, {table[0], table[1], table[2]});
    ASSERT_EQ(combineAndCompare(g, 1), kScOk);
    EXPECT_EQ(g.c.list().size(), 1u);
    EXPECT_EQ(n->predicates[3].predUsed, 1u);
    EXPECT_EQ(n->predicates[3].predReg, kP);
    EXPECT_EQ(n->predicates[3].predNegate, 1u);
    EXPECT_EQ(n->predicates[entry].predUsed, 1u) << "the guard stays";
  }
}

TEST(Guards, TwoPlainGuardsAreAndedOnceAndReusedUntilARegisterChanges) {
  Guarded g;
  ScInstruction* a = g.add(10, {on(kP), none, on(kQ)});
  ScInstruction* b = g.add(11, {on(kP), none, on(kQ)});
  ScInstruction* w = g.c.append(2, 1)[0];  // rewrites kQ
  w->opcode = kIcmp;
  w->condition = 2;
  w->dst.kind = kScKindPredicate;
  w->dst.reg = kQ;
  w->src[0].kind = w->src[1].kind = kScKindImmediate;
  ScInstruction* c = g.add(12, {on(kP), none, on(kQ)});
  ASSERT_EQ(combineAndCompare(g, 3), kScOk);
  const auto list = g.c.list();
  ASSERT_EQ(list.size(), 6u);  // AND, a, b, the compare, AND, c
  EXPECT_EQ(list[0]->opcode, kAnd);
  EXPECT_EQ(list[0]->dst.kind, uint32_t(kScKindPredicate));
  EXPECT_EQ(list[0]->src[0].reg, kP);
  EXPECT_EQ(list[0]->src[1].reg, kQ);
  EXPECT_EQ(a->predicates[3].predReg, list[0]->dst.reg);
  EXPECT_EQ(a->predicates[3].predNegate, 0u);
  EXPECT_EQ(b->predicates[3].predReg, list[0]->dst.reg) << "the combination is reused";
  EXPECT_EQ(list[4]->opcode, kAnd) << "made again after kQ is rewritten";
  EXPECT_NE(c->predicates[3].predReg, list[0]->dst.reg);
  EXPECT_EQ(c->predicates[3].predReg, list[4]->dst.reg);
}

TEST(Guards, NegatedGuardsCombine) {
  {  // Two negated guards: an OR with a negated result.
    Guarded g;
    ScInstruction* n = g.add(10, {off(kP), off(kQ), none});
    ASSERT_EQ(combineAndCompare(g, 1), kScOk);
    const auto list = g.c.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, kOr);
    EXPECT_EQ(n->predicates[3].predNegate, 1u);
  }
  {  // One negated: its complement through a NOR, then an AND.
    Guarded g;
    ScInstruction* n = g.add(10, {on(kP), none, off(kQ)});
    ASSERT_EQ(combineAndCompare(g, 1), kScOk);
    const auto list = g.c.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->opcode, kNor);
    EXPECT_EQ(list[0]->src[0].reg, kQ);
    EXPECT_EQ(list[0]->src[1].reg, kQ);
    EXPECT_EQ(list[1]->opcode, kAnd);
    EXPECT_EQ(list[1]->src[1].reg, list[0]->dst.reg);
    EXPECT_EQ(n->predicates[3].predNegate, 0u);
  }
  {  // Three guards: two combinations.
    Guarded g;
    ScInstruction* n = g.add(10, {on(kP), off(kQ), on(kS)});
    ASSERT_EQ(combineAndCompare(g, 1), kScOk);
    EXPECT_EQ(g.c.list().size(), 4u);  // NOR, AND, AND, the instruction
    EXPECT_EQ(n->predicates[3].predUsed, 1u);
  }
}

TEST(Guards, ACombinationThatCannotBeInsertedFailsThePass) {
  Guarded g;
  for (int i = 0; i < 63; ++i) g.add(10);
  g.add(10, {on(kP), none, on(kQ)});
  qmtest::scFaults().calls = 0;
  qmtest::scFaults().failAt = 1;
  EXPECT_EQ(scCombinePredicates(g.c.state, 0), kScOutOfMemory);
  qmtest::scFaults() = {};
}

TEST(Guards, PredicateCache) {
  ScPredicateCache cache;
  scPredicateCacheClear(&cache);
  ScGuard t[3] = {on(kP), none, on(kQ)};
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, t), -1);
  scPredicateCacheAdd(&cache, 5, t, 2060, 0);
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, t), 0);
  EXPECT_EQ(scPredicateCacheFind(&cache, 3, t), -1) << "another mask";
  ScGuard negated[3] = {on(kP), none, off(kQ)};
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, negated), -1) << "another negation";
  ScGuard ignored[3] = {on(kP), on(kS), on(kQ)};
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, ignored), 0) << "entry 1 is not in the mask";
  scPredicateCacheInvalidate(&cache, kS);
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, t), 0);
  scPredicateCacheInvalidate(&cache, kQ);
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, t), -1);
  // Eight entries, reused in turn.
  for (uint32_t i = 0; i < 9; ++i) {
    ScGuard x[3] = {on(2060 + i), none, on(kQ)};
    scPredicateCacheAdd(&cache, 5, x, 2080 + i, 0);
  }
  ScGuard first[3] = {on(2060), none, on(kQ)};
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, first), -1) << "the ninth took the first's place";
  ScGuard ninth[3] = {on(2068), none, on(kQ)};
  EXPECT_EQ(scPredicateCacheFind(&cache, 5, ninth), 1);
  EXPECT_EQ(scPredicateCombineOpcode(off(kP), off(kQ)), kOr);
  EXPECT_EQ(scPredicateCombineOpcode(on(kP), off(kQ)), kAnd);
}

TEST(Guards, ResetFoldsThePredicateOperandBack) {
  Guarded g;
  ScInstruction* a = g.add(10, {none, on(kP), on(kQ)});
  a->predicates[3] = {2070, 1, 1};
  ScInstruction* b = g.add(11, {on(kS), none, none});  // a guard added after the combining
  g.c.blocks[2].visited = 1;
  g.c.phase.onPath = 1;
  scResetInstructionCounters(g.c.state);
  EXPECT_EQ(a->predicates[3].predUsed, 0u);
  EXPECT_EQ(a->predicates[1].predReg, 2070u);
  EXPECT_EQ(a->predicates[1].predNegate, 1u);
  EXPECT_EQ(a->predicates[2].predReg, kQ) << "only the first present guard takes it";
  EXPECT_EQ(b->predicates[0].predReg, kS) << "a guard without a predicate operand stays";
  EXPECT_EQ(g.c.blocks[2].visited, 0u);
  EXPECT_EQ(g.c.phase.onPath, 0u);
}

struct Loop {
  Guarded g;
  ScInstruction* marker = nullptr;
  ScInstruction* closing = nullptr;
  // `before` instructions, the loop-start marker, `after` instructions and
  // the loop's closing jump; the first before writes R1, which the
  // instruction at `reader` after the marker reads.
  Loop(uint32_t version, uint32_t before, uint32_t after, int32_t reader) {
    g.c.state->versionWord = version;
    for (uint32_t i = 0; i < before; ++i) g.add(i == 0 ? 1 : 100 + i);
    marker = g.c.append(2, 1)[0];
    marker->opcode = 0x82021900;
    marker->markFlags |= kScMarkLoopStart;
    for (uint32_t i = 0; i < after; ++i) {
      ScInstruction* n = g.add(200 + i);
      if (int32_t(i) == reader)
        n->src[1] = ScOperand{}, n->src[1].kind = kScKindGeneral, n->src[1].reg = 1;
    }
    closing = g.c.append(3, 1)[0];
    closing->opcode = kJump;
    closing->flowKind = 3;
    marker->loopEnd = closing;
  }
};

TEST(Guards, HazardNopsAtLoopStarts) {
  {  // Written two before the loop start, read by the body's first: n = 3, d = 6.
    Loop l(0xFFFE0400, 2, 3, 0);
    scInsertHazardNops(l.g.c.state, 0);
    EXPECT_EQ(l.marker->opcode, kNop);
    EXPECT_EQ(l.marker->src[0].kind, uint32_t(kScKindImmediate));
    EXPECT_EQ(l.marker->src[0].reg, 5u);
    EXPECT_FALSE(l.marker->markFlags & kScMarkLoopStart);
    EXPECT_EQ(l.g.c.list().size(), 7u);
    EXPECT_EQ(l.closing->targetBlock, 3) << "the first block after the marker's that opens no loop";
  }
  {  // Read three instructions into the body: n = 5, d = 4.
    Loop l(0xFFFE0400, 2, 4, 2);
    scInsertHazardNops(l.g.c.state, 0);
    EXPECT_EQ(l.marker->src[0].reg, 3u);
  }
  {  // Nothing read across the start: the marker goes.
    Loop l(0xFFFE0400, 2, 3, -1);
    scInsertHazardNops(l.g.c.state, 0);
    EXPECT_EQ(l.g.c.list().size(), 6u);
    EXPECT_EQ(l.g.c.blocks[2].kind, 0u);
  }
  {  // Out of reach: the producer more than six slots before.
    Loop l(0xFFFE0400, 8, 3, 0);
    scInsertHazardNops(l.g.c.state, 0);
    EXPECT_NE(l.marker->opcode, kNop);
    EXPECT_EQ(l.g.c.list().size(), 12u);
  }
  {  // SM1-3 programs are left as they are.
    Loop l(0xFFFE0300, 2, 3, 0);
    scInsertHazardNops(l.g.c.state, 0);
    EXPECT_EQ(l.marker->opcode, 0x82021900u);
    EXPECT_EQ(l.g.c.list().size(), 7u);
  }
}

}  // namespace
