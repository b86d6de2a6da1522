// Local value numbering and the per-phase copy fixed point on one block: a
// recomputation of an unchanged value becomes a move of a fresh temporary
// that the first computation now writes, and readers end up reading it.
#include "shaderbackend/passes/value_numbering.h"

#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "sc_test_host.h"
#include "step_look.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// Small straight-line blocks are built node by node, put through the pass and judged in two ways:
// by the shape of the rewritten nodes, and by running the list in nodeeval::Machine before and
// after, which must give the same registers. Most tests enter through scPropagateCopiesInPhase;
// others call the block step, the adjacency test or the makers of fresh ids directly. Ids count
// components, four to a register, so adding 1 to a register's first id names its next component.
// The fresh ids expected follow from the counters each test starts with.
constexpr uint32_t kFmov = 0x80030c04, kFadd = 0x80070800, kFmul = 0xa0070801;
constexpr uint32_t kA = 0x1000, kB = 0x1010, kX = 0x1020, kY = 0x1030, kU = 0x1040;
// The first temporary made from counter 22400: the counter steps to 22401, and 22401 * 4 - 67200 =
// 22404.
constexpr uint32_t kFirstPassTemp = 22404;

// One compile whose blocks have no edges, so nothing can flow into or out of the block under test.
// Nodes are appended in program order, and each op call returns the node so that a test can adjust
// it before the pass runs.
struct Block {
  irtest::ListCompile c{64};
  Block() {
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[3].valid = 0;
    c.program->freshIdCounter = 22400;
  }
  // Appends a node with two general sources to block 2, the block that the direct call to
  // scValueNumberBlock names. Tests that need a predicate, an input or an immediate overwrite the
  // kinds afterwards.
  ScInstruction* op(uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->blockIndex = 2;
    const uint32_t s[2] = {a, b};
    // All three source slots get -1, also the third, which carries no operand here.
    for (uint32_t i = 0; i < 3; ++i) n->src[i].relBase = -1;
    for (uint32_t i = 0; i < 2; ++i) {
      n->src[i].kind = kScKindGeneral;
      n->src[i].reg = s[i];
    }
    return n;
  }
  // Runs the list as it stands on a new machine, so no register survives from an earlier run and
  // the results before and after the pass can be compared. As floats the inputs are 1.5 and 2.25,
  // which makes each kA + kB sum 3.75.
  std::vector<uint32_t> results(std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    m.set(kScKindGeneral, kA, 0x3fc00000u);
    m.set(kScKindGeneral, kB, 0x40100000u);
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << m.errors()[0];
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
};

TEST(ValueNumbering, ARecomputedSumBecomesAMoveAndReadersReadTheFreshTemporary) {
  Block p;
  ScInstruction* x = p.op(kFadd, kX, kA, kB);
  ScInstruction* y = p.op(kFadd, kY, kA, kB);
  ScInstruction* use = p.op(kFmul, kU, kX, kY);
  const std::vector<uint32_t> before = p.results({kU, kX, kY});
  ASSERT_EQ(scPropagateCopiesInPhase(p.c.state, 0), kScOk);
  EXPECT_EQ(x->dst.reg, kFirstPassTemp);
  // Checks that a node was put in between before the lines below read it as the move.
  ASSERT_NE(x->next, y);
  EXPECT_EQ(x->next->opcode, kFmov);
  // kX is still written, now from the temporary, so a reader outside the rewritten ones would find
  // its value.
  EXPECT_EQ(x->next->dst.reg, kX);
  EXPECT_EQ(y->opcode, kFmov);
  EXPECT_EQ(y->src[0].reg, kFirstPassTemp);
  EXPECT_EQ(use->src[0].reg, kFirstPassTemp);
  EXPECT_EQ(use->src[1].reg, kFirstPassTemp);
  // The pass has added a register and a node, and this flag records that the value data must be
  // built again.
  EXPECT_TRUE(p.c.state->stateFlags & kScStateRebuildValues);
  EXPECT_EQ(p.results({kU, kX, kY}), before);
}

TEST(ValueNumbering, ChangedOperandsSelfUpdatesAndNonCandidatesAreNotReused) {
  struct Case {
    const char* name;
    // Builds the block and hands back the later node, the one that looks like a repeat and must
    // stay as it is.
    void (*build)(Block&, ScInstruction** second);
  };
  const Case cases[] = {
      {"an operand redefined between",
       [](Block& p, ScInstruction** s) {
         p.op(kFadd, kX, kA, kB);
         // kA gets a new value here, so the same operand ids name another sum in the next add.
         p.op(kFmul, kA, kB, kB);
         *s = p.op(kFadd, kY, kA, kB);
       }},
      {"x = x + 1 twice",
       [](Block& p, ScInstruction** s) {
         // The first add overwrites its own source, so the second starts from a different kX.
         p.op(kFadd, kX, kX, kB);
         *s = p.op(kFadd, kX, kX, kB);
       }},
      {"predicated on another predicate",
       [](Block& p, ScInstruction** s) {
         // Both adds carry the same guard, and equal guards are still not enough for the second
         // one to be reused.
         p.op(kFadd, kX, kA, kB)->predicates[0] = ScGuard{2048, 1, 0};
         *s = p.op(kFadd, kY, kA, kB);
         (*s)->predicates[0] = ScGuard{2048, 1, 0};
       }},
      {"a carry writer",
       [](Block& p, ScInstruction** s) {
         p.op(kFadd, kX, kA, kB)->groupFlags |= kScGroupCarry;
         *s = p.op(kFadd, kY, kA, kB);
         (*s)->groupFlags |= kScGroupCarry;
       }},
      {"a sample",
       [](Block& p, ScInstruction** s) {
         p.op(0x80230f00, kX, kA, kB);
         *s = p.op(0x80230f00, kY, kA, kB);
       }},
      {"different modifiers",
       [](Block& p, ScInstruction** s) {
         p.op(kFadd, kX, kA, kB);
         *s = p.op(kFadd, kY, kA, kB);
         (*s)->src[1].modifier = kScHwModNegate;
       }},
  };
  for (const Case& k : cases) {
    Block p;
    ScInstruction* second = nullptr;
    k.build(p, &second);
    // Kept before the call because a reuse would rewrite this very node into a move.
    const uint32_t opcode = second->opcode;
    uint32_t changed = 0;
    ASSERT_EQ(scValueNumberBlock(p.c.state, 0, 2, &changed), kScOk) << k.name;
    // Called on its own, the block step leaves its copy tables in the state, and the test has to
    // free them.
    scFreeCopyTables(p.c.state);
    EXPECT_EQ(second->opcode, opcode) << k.name;
    EXPECT_EQ(changed, 0u) << k.name;
  }
}

// Neighbouring components: the same operation with every differing source
// one component on, all the same way.
TEST(ValueNumbering, AdjacentInstructionsAreOneOperationOnNeighbouringComponents) {
  constexpr uint32_t kIntp = 0x84031401;
  struct Case {
    const char* name;
    // n is the later node and p the earlier; both start as the same add of kA and kB, and each
    // case changes only what it tests.
    void (*edit)(ScInstruction* n, ScInstruction* p);
    uint32_t adjacent;
    // 1 for one component on, -1 for one back, 0 when the two are not adjacent.
    int32_t direction;
  };
  // Components wrap within their register: kA is component 0, so adding 3 gives component 3, which
  // counts as one back and not three on. That is why the cases for a step back add 3.
  const Case cases[] = {
      {"both sources one on", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 1, n->src[1].reg += 1; }, 1, 1},
      {"one source one on", [](ScInstruction* n, ScInstruction*) { n->src[1].reg += 1; }, 1, 1},
      {"one source one back", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 3; }, 1, -1},
      {"the sources two ways", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 1, n->src[1].reg += 3; }, 0, 0},
      {"the same sources", [](ScInstruction*, ScInstruction*) {}, 0, 0},
      {"two components on", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 2; }, 0, 0},
      {"another operation", [](ScInstruction* n, ScInstruction*) { n->opcode = kFmul, n->src[0].reg += 1; }, 0, 0},
      {"another modifier", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 1, n->src[1].modifier = kScHwModNegate; }, 0, 0},
      {"immediates one apart", [](ScInstruction* n, ScInstruction* p) {
         n->src[1].kind = p->src[1].kind = kScKindImmediate;
         // For an immediate, reg holds the value's bits, so two values one apart are different
         // constants and not neighbouring components.
         p->src[1].reg = 0x3f800000u, n->src[1].reg = 0x3f800001u; }, 0, 0},
      {"two components each", [](ScInstruction* n, ScInstruction* p) { n->src[0].reg += 1, n->extraComponents = p->extraComponents = 1; }, 0, 0},
      {"a destination in the IL range", [](ScInstruction* n, ScInstruction*) { n->src[0].reg += 1, n->dst.reg = 0xC7000; }, 0, 0},
      {"interpolations of the next input component", [](ScInstruction* n, ScInstruction* p) {
         // Both nodes name input 2 in src[0]; the component sits in inputComponent, so the step
         // from 0 to 1 has to be found there.
         for (ScInstruction* x : {n, p}) x->opcode = kIntp, x->src[0].kind = kScKindInput, x->src[0].reg = 2;
         p->inputComponent = 0, n->inputComponent = 1; }, 1, 1},
      {"interpolations of two inputs", [](ScInstruction* n, ScInstruction* p) {
         for (ScInstruction* x : {n, p}) x->opcode = kIntp, x->src[0].kind = kScKindInput, x->src[0].reg = 2;
         // The component steps from 0 to 1 as in the case above, but the input changes from 2 to
         // 3.
         p->inputComponent = 0, n->src[0].reg = 3, n->inputComponent = 1; }, 0, 0},
  };
  for (const Case& k : cases) {
    Block b;
    ScInstruction* p = b.op(kFadd, kX, kA, kB);
    ScInstruction* n = b.op(kFadd, kY, kA, kB);
    k.edit(n, p);
    // 7 is none of the expected results, so the cases that expect 0 also prove that the function
    // writes the direction when it finds no neighbours.
    int32_t direction = 7;
    EXPECT_EQ(scInstructionsAdjacent(n, p, &direction), k.adjacent) << k.name;
    EXPECT_EQ(direction, k.direction) << k.name;
  }
}

// Interpolations of one input component give one value; the move that keeps
// the first one's register goes after the interpolations of its next
// components that follow it.
TEST(ValueNumbering, RepeatedInterpolationsAreReusedAfterTheirNeighbours) {
  constexpr uint32_t kIntp = 0x84031401;
  Block p;
  auto intp = [&](uint32_t dst, int32_t component) {
    // op fills in general registers first; the lines below replace them with input 2 and an empty
    // second source.
    ScInstruction* n = p.op(kIntp, dst, 0, 0);
    n->src[0].kind = kScKindInput;
    n->src[0].reg = 2;
    n->src[1].kind = kScKindNull;
    n->inputComponent = component;
    return n;
  };
  ScInstruction* x = intp(kX, 0);
  ScInstruction* y = intp(kX + 1, 1);
  // Repeats x, with y standing between them. The expected list is x into the temporary, y, the
  // move to kX, then this node as a move to kY.
  ScInstruction* again = intp(kY, 0);
  ScInstruction* other = intp(kY + 1, 1);
  // The same component as y but from input 3, so it must not be taken for a repeat of y.
  other->src[0].reg = 3;
  ScInstruction* use = p.op(kFmul, kU, kX, kY);
  auto run = [&] {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    // Each component of inputs 2 and 3 gets its own bit pattern, offsets 16 to 19 and 24 to 27, so
    // reading a wrong input or component changes a result.
    for (uint32_t r = 2; r < 4; ++r)
      for (uint32_t c = 0; c < 4; ++c) m.setInput(r, c, 0x3f800000u + r * 8 + c);
    EXPECT_TRUE(m.run(p.c.phase.first, nullptr)) << m.errors()[0];
    return std::vector<uint32_t>{m.get(kScKindGeneral, kU), m.get(kScKindGeneral, kX + 1),
                                 m.get(kScKindGeneral, kY + 1)};
  };
  const std::vector<uint32_t> before = run();
  ASSERT_EQ(scPropagateCopiesInPhase(p.c.state, 0), kScOk);
  EXPECT_EQ(x->dst.reg, kFirstPassTemp);
  EXPECT_EQ(again->opcode, kFmov);
  EXPECT_EQ(other->opcode, kIntp) << "another input";
  // A move placed straight after x would part it from y; the test wants the pair kept together.
  ASSERT_NE(y->next, again);
  EXPECT_EQ(y->next->opcode, kFmov) << "the move follows the neighbour";
  EXPECT_EQ(y->next->dst.reg, kX);
  EXPECT_EQ(use->src[0].reg, kFirstPassTemp);
  EXPECT_EQ(run(), before);
}

// x.x = a.x + b.x; x.y = a.y + b.y; y.x = a.x + b.x; y.y = a.y + b.y: the
// second reused value goes to the component of the first one's temporary
// beside it, unless something of the phase already names that component.
TEST(ValueNumbering, NeighbouringValuesShareTheirPassTemporary) {
  for (const bool taken : {false, true}) {
    Block p;
    // Writes component 1 of the register that the first temporary will come from, which makes that
    // component unavailable to x1.
    if (taken) p.op(kFmov, kFirstPassTemp + 1, kA, 0);
    ScInstruction* x0 = p.op(kFadd, kX, kA, kB);
    ScInstruction* x1 = p.op(kFadd, kX + 1, kA + 1, kB + 1);
    ScInstruction* y0 = p.op(kFadd, kY, kA, kB);
    ScInstruction* y1 = p.op(kFadd, kY + 1, kA + 1, kB + 1);
    p.op(kFmul, kU, kX + 1, kY + 1);
    auto run = [&] {
      nodeeval::Machine m;
      m.hardwareArithmetic = true;
      // The two components differ in their lowest bit, so their inputs are not interchangeable.
      for (uint32_t c = 0; c < 2; ++c) {
        m.set(kScKindGeneral, kA + c, 0x3fc00000u + c);
        m.set(kScKindGeneral, kB + c, 0x40100000u + c);
      }
      EXPECT_TRUE(m.run(p.c.phase.first, nullptr)) << m.errors()[0];
      std::vector<uint32_t> out;
      for (uint32_t id : {kU, kX, kX + 1, kY, kY + 1}) out.push_back(m.get(kScKindGeneral, id));
      return out;
    };
    const std::vector<uint32_t> before = run();
    ASSERT_EQ(scPropagateCopiesInPhase(p.c.state, 0), kScOk);
    EXPECT_EQ(x0->dst.reg, kFirstPassTemp) << taken;
    // Free, x1 takes 22404 + 1 = 22405, beside x0. Taken, it needs the next register, 22408, and
    // keeps its component there: 22408 + 1 = 22409.
    EXPECT_EQ(x1->dst.reg, taken ? kFirstPassTemp + 5 : kFirstPassTemp + 1) << taken;
    EXPECT_EQ(y0->opcode, kFmov);
    EXPECT_EQ(y1->opcode, kFmov);
    EXPECT_EQ(run(), before) << taken;
  }
}

TEST(ValueNumbering, PassTemporariesEndBeforeTheRenumberedRange) {
  Block p;
  uint32_t id = 0;
  p.c.program->freshIdCounter = 22400;
  // The second argument is the component wanted, here 1, which is added to the register's first
  // id.
  ASSERT_EQ(scNewPassTemporary(p.c.state, 1, &id), kScOk);
  EXPECT_EQ(id, kFirstPassTemp + 1);
  // The last counter whose register lies below 0xE000, then the refusal.
  p.c.program->freshIdCounter = (0xE000 + 67200) / 4 - 2;
  // The counter starts at 31134 and steps to 31135, and 31135 * 4 - 67200 = 57340, four below
  // 0xE000. The next step would give 57344, which is 0xE000 itself, and is refused.
  ASSERT_EQ(scNewPassTemporary(p.c.state, 0, &id), kScOk);
  EXPECT_EQ(id, 0xE000u - 4);
  EXPECT_EQ(scNewPassTemporary(p.c.state, 0, &id), kScLimit);
  // A block that would need one more fails its compile with the limit.
  p.op(kFadd, kX, kA, kB);
  // The repeated sum is what makes the pass ask for a temporary; a single add would need none.
  p.op(kFadd, kY, kA, kB);
  EXPECT_EQ(scPropagateCopiesInPhase(p.c.state, 0), kScLimit);
}

// Two equal compares into predicates: the first writes a fresh predicate,
// a MOV keeps its old predicate, the second becomes a MOV of it, and the
// guards reading either read the fresh one.
TEST(ValueNumbering, ARecomputedCompareIntoAPredicateBecomesAMoveOfAFreshPredicate) {
  constexpr uint32_t kFcmpLt = 0x80070806, kMov = 0x80030ca6, kP = 8192, kQ = 8196;
  Block p;
  ScInstruction* first = p.op(kFcmpLt, kP, kA, kB);
  ScInstruction* second = p.op(kFcmpLt, kQ, kA, kB);
  // Value numbering has to compare the condition too, so both compares get the same one.
  for (ScInstruction* n : {first, second}) n->dst.kind = kScKindPredicate, n->condition = 4;
  ScInstruction* onP = p.op(kFadd, kX, kA, kB);
  onP->predicates[0] = ScGuard{kP, 1, 0};
  ScInstruction* onQ = p.op(kFmul, kY, kA, kB);
  onQ->predicates[0] = ScGuard{kQ, 1, 1};
  // A predicate another compare of the program names is live: it is never
  // the fresh one.
  p.op(kFcmpLt, 2048, kB, kA)->dst.kind = kScKindPredicate;
  // Fresh predicates run from 2048 to 2111. From 2111 the search wraps to 2048, finds it named by
  // the compare above and settles on 2049.
  p.c.program->predicateCounter = 2111;
  const std::vector<uint32_t> before = p.results({kX, kY});
  ASSERT_EQ(scPropagateCopiesInPhase(p.c.state, 0), kScOk);
  const uint32_t fresh = first->dst.reg;
  EXPECT_EQ(first->dst.kind, uint32_t(kScKindPredicate));
  EXPECT_EQ(fresh, 2049u);
  // As with the sums, the node between must exist before it is read as the move.
  ASSERT_NE(first->next, second);
  EXPECT_EQ(first->next->opcode, kMov);
  EXPECT_EQ(first->next->dst.reg, kP);
  EXPECT_EQ(first->next->src[0].kind, uint32_t(kScKindPredicate));
  EXPECT_EQ(second->opcode, kMov);
  EXPECT_EQ(second->src[0].reg, fresh);
  EXPECT_EQ(second->src[0].kind, uint32_t(kScKindPredicate));
  // Guards are readers too: left on kP and kQ they would still depend on the two moves.
  EXPECT_EQ(onP->predicates[0].predReg, fresh);
  EXPECT_EQ(onQ->predicates[0].predReg, fresh);
  EXPECT_EQ(p.results({kX, kY}), before);
}

// Fresh predicates skip every id an instruction names and, with all 64 in
// use, fail the compile rather than hand out a live one.
TEST(ValueNumbering, FreshPredicatesNeverMeetLiveOnes) {
  Block p;
  p.c.program->predicateCounter = 2111;
  for (uint32_t id = 2048; id < 2112; ++id)
    if (id != 2050 && id != 2100) p.op(kFadd, id, kA, kB)->dst.kind = kScKindPredicate;
  // Each id handed out is written at once, as the passes do.
  for (const uint32_t expected : {2050u, 2100u}) {
    const uint32_t id = scNewPredicateRegisterId(p.c.state);
    EXPECT_EQ(id, expected);
    p.op(kFadd, id, kA, kB)->dst.kind = kScKindPredicate;
  }
  EXPECT_EQ(p.c.program->predicateStatus, kScOk);
  // The id returned looks like an ordinary one and is in use; only predicateStatus shows the
  // failure, so a caller has to look at it before using the id.
  EXPECT_EQ(scNewPredicateRegisterId(p.c.state), 2111u);
  EXPECT_EQ(p.c.program->predicateStatus, kScLimit);
  // A value numbering that needs one more fails with the limit.
  Block q;
  q.c.program->predicateCounter = 2111;
  for (uint32_t id = 2048; id < 2112; ++id) q.op(kFadd, id, kA, kB)->dst.kind = kScKindPredicate;
  // 8192 and 8196 lie outside the range of 64, so these compares take none of it; being equal,
  // they make the pass ask for a fresh predicate that is not there.
  for (uint32_t id : {8192u, 8196u}) {
    ScInstruction* n = q.op(0x80070806, id, kA, kB);
    n->dst.kind = kScKindPredicate;
    n->condition = 4;
  }
  EXPECT_EQ(scPropagateCopiesInPhase(q.c.state, 0), kScLimit);
}

TEST(ValueNumbering, AFailedAllocationReturnsOutOfMemoryAndFreesItsTables) {
  uint32_t failures = 0;
  // Fails the first allocation, then the second, and so on, so that the pass is stopped at
  // different points of its work.
  for (uint64_t failAt = 1; failAt < 8; ++failAt) {
    Block p;
    // The 70 sums have only three different right operands, so most of them are repeats.
    // Destinations start above the sources, so no add changes an operand of a later one.
    for (uint32_t i = 0; i < 70; ++i) p.op(kFadd, kX + 4 * i, kA, kB + 4 * (i % 3));
    const size_t live = qmtest::scLiveBlocks().size();
    // Set after the block is built and counted, so the fault can only hit allocations of the pass;
    // it is cleared before the checks run.
    qmtest::scFaults() = qmtest::ScFaultPlan{0, failAt};
    const uint32_t status = scPropagateCopiesInPhase(p.c.state, 0);
    qmtest::scFaults() = qmtest::ScFaultPlan{};
    // Success is allowed as well, for the case that failAt lies beyond the last allocation the
    // pass makes.
    EXPECT_TRUE(status == kScOk || status == kScOutOfMemory) << failAt;
    failures += status == kScOutOfMemory;
    EXPECT_EQ(qmtest::scLiveBlocks().size(), live) << failAt;
  }
  // Without this the test would also pass if no allocation had ever failed.
  EXPECT_GT(failures, 0u);
}

// The corpus compiled with the pass on passes the decode, allocation and
// wait checks.
TEST(ValueNumbering, TheCorpusPassesTheChecksWithValuesNumbered) {
  qmtest::expectCorpusPassesChecksWith(1ull << 6, "value numbering");
}

}  // namespace
