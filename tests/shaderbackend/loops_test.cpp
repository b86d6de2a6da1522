// The loop lowering: the head, increments and back-branch of each loop
// form, where breaks and continues land, the loop tree, and the limit of 64
// open loops.
#include <gtest/gtest.h>

#include <bit>

#include "flow_fixture.h"

namespace {

using namespace flowtest;

// Compares only the opcode; the tests check the operands on their own. The landing test also
// converts the result to 0 or 1 so that it can share an expectation with a flow kind.
bool isIadd(const ScInstruction* n) { return n->opcode == schw::kIadd; }

// Both passes expect the same two opening and two closing nodes. The counted bit on the IL record
// may change only the head's input flag.
TEST(Loops, RepHeadIncrementAndBackBranch) {
  for (const bool counted : {false, true}) {
    SCOPED_TRACE(counted);
    Flow f(kSm3Pixel);
    ScIlInstruction* rep = f.op(kScIl3Rep, {reg(kIntConst, 0)});
    if (counted) rep->modeBits |= kScModeCountedLoop;
    ASSERT_TRUE(scLegalizeSources(&f.compile.host, rep, &f.cursor));
    // The cursor is the blank node that the next lowering fills, so it is saved before the call
    // and walked from afterwards. Taking it after the legalisation limits the count of two to what
    // scLowerRep emits.
    ScInstruction* from = f.cursor;
    ASSERT_EQ(f.run(scLowerRep, rep), 1);
    const auto open = f.nodesFrom(from);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->opcode, schw::kMovImm);
    // The counter starts at 0 and the head branches to the exit once it is greater than or equal
    // to the count. With a count of 3 the body runs for 0, 1 and 2, and the test at 3 leaves.
    EXPECT_EQ(open[0]->src[0].reg, 0u);
    ScInstruction* head = open[1];
    EXPECT_EQ(head->opcode, schw::kIb);
    EXPECT_EQ(head->flowKind, kScFlowRepHead);
    EXPECT_EQ(head->condition, kScCondGe);
    EXPECT_EQ(head->src[0].reg, open[0]->dst.reg) << "aL.x";
    EXPECT_EQ(bool(head->inputFlags & kScInputCountedLoop), counted);
    f.body();
    // Saved before the close, because this node becomes the increment. The back-branch follows it
    // and returns to the head's test, not to the MOVIMM, which would set the counter back to 0.
    ScInstruction* closing = f.cursor;
    ASSERT_EQ(f.run(scLowerEndrep, kScIl3Endrep), 1);
    const auto close = f.nodesFrom(closing);
    ASSERT_EQ(close.size(), 2u);
    EXPECT_TRUE(isIadd(close[0]));
    EXPECT_EQ(close[0]->dst.reg, open[0]->dst.reg);
    EXPECT_EQ(close[0]->src[1].reg, 1u);
    ScInstruction* back = close[1];
    EXPECT_TRUE(isUnconditional(back));
    EXPECT_EQ(back->flowKind, kScFlowRepBack);
    EXPECT_EQ(back->target, head);
    // Once the loop is closed, the cursor is the blank node after the back-branch. The exit
    // therefore lands on whatever is emitted next, and that node has to be marked as well as the
    // head.
    EXPECT_EQ(head->target, f.cursor) << "the exit";
    EXPECT_TRUE(marked(head));
    EXPECT_TRUE(marked(f.cursor));
    // A repeat loop leaves this link empty, unlike an SM4 loop, whose head points to its
    // back-branch.
    EXPECT_EQ(head->loopEnd, nullptr);
    EXPECT_EQ(f.program->loopDepth, 0u);
  }
}

TEST(Loops, Sm3LoopCounterSetUpAndStartValue) {
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known);
    Flow f(kSm3Pixel);
    // A filler value, so that the unknown case can show the field was left as it stood and not set
    // to 0 or to a guess.
    f.program->loopStack[0].startValue = 0xDEAD;
    // i# as a temporary that a MOVIMM filled (start value 10).
    if (known) f.body(10, 7)->dst.reg = tempId(7, 1);
    // The x, y and z components are the count, the start value and the step. With (3, 10, 2), aL.x
    // takes 10, 12 and 14 while aL.y counts 0, 1 and 2, and the loop leaves when aL.y reaches 3.
    ScIlInstruction* loop = f.op(kScIl3Loop, {reg(kLoopCounter, 0), reg(kTemp, 7, 0, 1, 2, 3)});
    ScInstruction* from = f.cursor;
    ASSERT_EQ(f.run(scLowerLoopSm3, loop), 1);
    const auto nodes = f.nodesFrom(from);
    ASSERT_EQ(nodes.size(), 6u);  // t.xyz, aL.x, aL.y, head
    const ScLoopEntry& e = f.program->loopStack[0];
    // The start value is known only when r7.y was filled by an immediate move before the loop;
    // here that move wrote 10.
    EXPECT_EQ(e.startValue, known ? 10u : 0xDEADu);
    EXPECT_EQ(nodes[1]->src[0].reg, tempId(7, 1));
    EXPECT_EQ(nodes[3]->src[0].reg, nodes[1]->dst.reg) << "aL.x = t.y";
    EXPECT_EQ(nodes[4]->opcode, schw::kMovImm);
    ScInstruction* head = nodes[5];
    EXPECT_EQ(e.head, head);
    EXPECT_EQ(head->flowKind, kScFlowLoopHead);
    EXPECT_EQ(head->condition, kScCondGe);
    EXPECT_EQ(head->src[0].reg, nodes[4]->dst.reg) << "aL.y, the iterations done";
    // The exit test compares iterations done with the count and never reads aL.x, so a zero or
    // negative step does not change how often the body runs.
    EXPECT_EQ(head->src[1].reg, nodes[0]->dst.reg) << "t.x, the count";

    // The closing sequence has two increments because the loop keeps two counters: aL.x advances
    // by the step copied before the loop, aL.y by one.
    ScInstruction* closing = f.cursor;
    ASSERT_EQ(f.run(scLowerEndloopSm3, kScIl3Endloop), 1);
    const auto close = f.nodesFrom(closing);
    ASSERT_EQ(close.size(), 3u);
    EXPECT_EQ(close[0]->src[1].reg, nodes[2]->dst.reg) << "aL.x += t.z";
    EXPECT_EQ(close[1]->dst.reg, nodes[4]->dst.reg);
    EXPECT_EQ(close[1]->src[1].reg, 1u) << "aL.y += 1";
    EXPECT_EQ(close[2]->flowKind, kScFlowLoopBack);
    EXPECT_EQ(close[2]->target, head);
  }
}

TEST(Loops, Sm4LoopHeadAndBackBranch) {
  for (const bool nonUniform : {false, true}) {
    SCOPED_TRACE(nonUniform);
    Flow f;
    ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
    // The fixture is new and the loop opcode emits a single node, so the first node of the program
    // is the head.
    ScInstruction* head = f.first;
    // An SM4 loop has no count to test. Its head carries no condition, and the loop is left
    // through its breaks.
    EXPECT_EQ(head->condition, kScCondNone);
    EXPECT_EQ(head->flowKind, kScFlowLoopHead);
    EXPECT_EQ(head->markFlags & 3, 3);
    // Set by hand between opening and closing, which shows that the endloop lowering reads the
    // flag from the head at the time it closes the loop.
    if (nonUniform) head->auxFlags |= kScAuxNonUniformLoop;
    f.body();
    ScInstruction* back = f.cursor;
    ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
    EXPECT_EQ(back->flowKind, kScFlowLoopBack);
    EXPECT_EQ(back->target, head);
    EXPECT_EQ(head->loopEnd, back);
    EXPECT_EQ(head->target, f.cursor);
    EXPECT_EQ(bool(back->markFlags & kScMarkLaneExchange), nonUniform);
    EXPECT_EQ(f.program->loopDepth, 0u);
  }
}

// A continue lands on the first increment of an SM1-3 loop and on the
// back-branch of an SM4 loop; a break lands after the back-branch, its
// auxTarget the closing sequence's first node.
TEST(Loops, ContinueAndBreakLandings) {
  for (const bool sm4 : {false, true}) {
    SCOPED_TRACE(sm4);
    Flow f(sm4 ? kSm4Vertex : kSm3Pixel);
    ASSERT_EQ(sm4 ? f.run(scLowerLoop, kScIl4Loop) : f.legalized(scLowerRep, kScIl3Rep, {reg(kIntConst, 0)}), 1);
    // The continue and the break are emitted before their landings exist. Both nodes are kept here
    // because closing the loop is what fills in their targets.
    ScInstruction* cont = f.cursor;
    ASSERT_EQ(f.run(scLowerContinue, kScIl4Continue), 1);
    ScInstruction* brk = f.cursor;
    ASSERT_EQ(f.run(scLowerBreak, kScIl4Break), 1);
    ScInstruction* closing = f.cursor;
    ASSERT_EQ(sm4 ? f.run(scLowerEndloop, kScIl4Endloop) : f.run(scLowerEndrep, kScIl3Endrep), 1);
    EXPECT_EQ(cont->flowKind, kScFlowContinue);
    EXPECT_EQ(cont->target, closing);
    // The two loop forms need different checks in one expectation: for SM4 the flow kind is
    // compared with the back-branch kind, for the repeat loop the result of isIadd is compared
    // with 1.
    EXPECT_EQ(sm4 ? closing->flowKind : uint32_t(isIadd(closing)), sm4 ? kScFlowLoopBack : 1u);
    EXPECT_TRUE(marked(closing));
    EXPECT_EQ(brk->auxTarget, closing);
    EXPECT_EQ(brk->target, f.cursor);
  }
}

TEST(Loops, LoopTreeSiblingsAndChildren) {
  Flow f;
  // Returns the node that was the cursor before the call, which the lowering turns into the loop's
  // head.
  auto open = [&f] {
    ScInstruction* h = f.cursor;
    EXPECT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
    return h;
  };
  auto close = [&f] { EXPECT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1); };
  // The nesting built here is outer { a { aChild } b { bChild } } followed by next. Two loops at
  // the third level under different parents check that sibling links do not carry over from one
  // parent to another.
  ScInstruction* outer = open();
  ScInstruction* a = open();
  ScInstruction* aChild = open();
  close();
  close();
  ScInstruction* b = open();
  ScInstruction* bChild = open();
  close();
  close();
  // This third close ends outer, so next opens at the top level and becomes its sibling, not its
  // child.
  close();
  ScInstruction* next = open();
  close();
  EXPECT_EQ(outer->loopParent, nullptr);
  EXPECT_EQ(outer->loopFirstChild, a);
  EXPECT_EQ(outer->loopNextSibling, next);
  EXPECT_EQ(next->loopPrevSibling, outer);
  EXPECT_EQ(a->loopParent, outer);
  EXPECT_EQ(b->loopParent, outer);
  EXPECT_EQ(a->loopNextSibling, b);
  EXPECT_EQ(b->loopPrevSibling, a);
  EXPECT_EQ(a->loopFirstChild, aChild);
  EXPECT_EQ(b->loopFirstChild, bChild) << "not a sibling of the first loop's child";
  EXPECT_EQ(bChild->loopPrevSibling, nullptr);
  EXPECT_EQ(aChild->loopNextSibling, nullptr);
  EXPECT_EQ(bChild->loopParent, b);
}

TEST(Loops, SixtyFourOpenLoopsAtMost) {
  Flow f;
  // Fills the stack of open loops to its last entry; the loops stay open so that the next attempt
  // has no room.
  for (uint32_t i = 0; i < kScFlowStackDepth; ++i) ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
  ScInstruction* at = f.cursor;
  // Each of the three ways to open a loop must refuse by itself, before it emits a node or changes
  // the depth.
  EXPECT_EQ(f.run(scLowerLoop, kScIl4Loop), 0);
  EXPECT_EQ(f.legalized(scLowerRep, kScIl3Rep, {reg(kIntConst, 0)}), 0);
  EXPECT_FALSE(scOpenLoop(f.program.get(), f.cursor, false));
  EXPECT_EQ(f.cursor, at) << "nothing emitted";
  EXPECT_EQ(f.program->loopDepth, kScFlowStackDepth);
  // Closing exactly as many loops as were opened shows that the refused attempts left no entry
  // behind.
  for (uint32_t i = 0; i < kScFlowStackDepth; ++i) ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
  EXPECT_EQ(f.program->loopDepth, 0u);
}

// The primitives the hull-phase loops build on: a head outside the loop
// tree, closed with a marked back-branch.
TEST(Loops, PrimitivesOpenAnUnlinkedLoop) {
  Flow f;
  // An ordinary loop is opened and closed first, so the top level already has a loop that the next
  // head could wrongly be linked to as a sibling.
  ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
  ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
  ScInstruction* head = f.cursor;
  head->loopParent = head->loopPrevSibling = head;  // stale links are cleared
  // The loop is opened on the blank node before the branch is emitted into it, so the stack entry
  // already names the head when scEmitBranch fills that node.
  ASSERT_TRUE(scOpenLoop(f.program.get(), head, false));
  ScIlInstruction* il = f.op(kScIl4Loop);
  il->control = kScCondGe;
  ASSERT_EQ(scEmitBranch(&f.compile.host, il, &f.cursor, schw::kIb, nullptr), 1);
  ScInstruction* cont = f.cursor;
  ASSERT_EQ(f.run(scLowerContinue, kScIl4Continue), 1);
  ScInstruction* first = f.body();
  // Beginning the close sends the pending continues to the first closing node. It comes before the
  // back-branch is emitted, so a continue still runs the closing work.
  scBeginLoopClose(f.program.get(), first);
  EXPECT_EQ(cont->target, first);
  ScInstruction* back = f.cursor;
  // The flow kind and the extra mark are given by the caller here, whereas the SM4 endloop takes
  // the lane-exchange mark from the head's non-uniform flag.
  ASSERT_EQ(scEndLoopClose(&f.compile.host, il, &f.cursor, kScFlowLoopBack, kScMarkLaneExchange), 1);
  EXPECT_EQ(head->loopParent, nullptr);
  EXPECT_EQ(head->loopPrevSibling, nullptr);
  EXPECT_EQ(head->loopFirstChild, nullptr);
  EXPECT_EQ(back->target, head);
  EXPECT_TRUE(back->markFlags & kScMarkLaneExchange);
  EXPECT_EQ(head->target, f.cursor);
  EXPECT_EQ(f.program->loopDepth, 0u);
}

}  // namespace

namespace fused {

// One loop, compare and breakc sequence with the head expected from it. The mask is what the
// compare writes, and the tested operand and nonzero flag belong to the breakc. The fields after
// fuses are read only when it is true.
struct Case {
  const char* name;
  uint32_t compare;
  uint32_t mask;
  ScIlOperand a, b;
  bool nonzero;
  ScIlOperand tested;
  bool fuses;
  uint32_t opcode, condition;
  bool isSigned, nonUniform;
};

ScIlOperand withModifier(ScIlOperand o, uint32_t m) {
  o.modifier = m;
  return o;
}

TEST(FusedLoopHead, CompareAndBreakcBecomeOneHead) {
  // Float compares give kBCmp and integer ones kIb. Breaking on zero inverts the condition: ilt
  // with breakc_z leaves when r0.x is not below r2.x, so the head tests Ge. Operands keep their
  // order, so ult 5, r0.x stays Lt with the immediate first. A temporary as the bound makes the
  // loop non-uniform; an immediate or a constant buffer does not.
  const Case cases[] = {
      // Leave when r0.x >= 8: the immediate bound keeps the loop uniform.
      {"ge r0.x, 8; breakc_nz", kScIl4Ge, 1, r(0), lit(8), true, r(1), true, schw::kBCmp,
       kScCondGe, false, false},
      {"ge r0.x, r2.x; breakc_nz", kScIl4Ge, 1, r(0), r(2), true, r(1), true, schw::kBCmp,
       kScCondGe, false, true},
      {"ilt r0.x, r2.x; breakc_z", kScIl4Ilt, 1, r(0), r(2), false, r(1), true, schw::kIb,
       kScCondGe, true, true},
      {"ult 5, r0.x; breakc_nz", kScIl4Ult, 1, lit(5), r(0), true, r(1), true, schw::kIb,
       kScCondLt, false, false},
      {"ige r0.x, cb0[1].x; breakc_nz on .z", kScIl4Ige, 4, r(0, 2), reg(43, 1, 2), true, r(1, 2),
       true, schw::kIb, kScCondGe, true, false},
      {"two components written", kScIl4Ge, 3, r(0), lit(8), true, r(1), false, 0, 0, false, false},
      {"breakc on another register", kScIl4Ge, 1, r(0), lit(8), true, r(2), false, 0, 0, false,
       false},
      {"breakc on another component", kScIl4Ge, 1, r(0), lit(8), true, r(1, 1), false, 0, 0, false,
       false},
      {"not a fusable compare", kScIl4Eq, 1, r(0), lit(8), true, r(1), false, 0, 0, false, false},
      {"variable side not a temporary", kScIl4Ge, 1, lit(3), lit(8), true, r(1), false, 0, 0,
       false, false},
      {"uneven immediate bound", kScIl4Ge, 1, r(0), lit(1, 2, 3, 4), true, r(1), false, 0, 0,
       false, false},
      {"modified operand", kScIl4Lt, 1, withModifier(r(0), kScModNegate), r(2), true, r(1), false,
       0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    ScIlInstruction* loop = f.op(kScIl4Loop);
    f.op(c.compare, rd(1, c.mask), {c.a, c.b});
    ScIlInstruction* breakc = f.test(kScIl4Breakc, c.tested, c.nonzero);
    ScIlInstruction* after = f.op(kScIl4Mov, rd(5), {lit(0)});
    // The record is both input and output: a fused head moves it past the breakc, and a refusal
    // leaves it on the loop. Both return kScOk, so a caller tells them apart by the record.
    ScIlInstruction* record = loop;
    ASSERT_EQ(scLowerLoopHeader(&f.compile.host, f.state, &record, &f.cursor), kScOk);
    EXPECT_EQ(record, c.fuses ? after : loop);
    if (!c.fuses) {
      EXPECT_EQ(f.nodes().size(), 0u);
      EXPECT_EQ(f.program->loopDepth, 0u);
      continue;
    }
    const auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), 1u) << "nothing writes the compare's destination";
    ScInstruction* head = nodes[0];
    // The breakc has no node of its own after fusing, so its first node has to be the head.
    EXPECT_EQ(breakc->firstNode, head);
    EXPECT_EQ(head->opcode, c.opcode);
    EXPECT_EQ(head->condition, c.condition);
    EXPECT_EQ(head->isSigned(), c.isSigned);
    EXPECT_EQ(bool(head->auxFlags & kScAuxNonUniformLoop), c.nonUniform);
    EXPECT_EQ(head->flowKind, kScFlowLoopHead);
    EXPECT_EQ(f.program->loopStack[0].head, head);
    EXPECT_EQ(f.program->flowFlag, 1u);
    // A fusable compare writes one component, so the lowest set bit of its mask names it: mask 4
    // gives 2, the z component. Both head operands must read that component.
    const uint32_t comp = uint32_t(std::countr_zero(c.mask));
    EXPECT_EQ(head->src[0].component(), comp);
    EXPECT_EQ(head->src[1].component(), comp);
    // The source is the component its swizzle selects for the written one. An immediate on the
    // left, as in ult 5, r0.x, has no temporary to check.
    if (c.a.type == kTemp) {
      EXPECT_EQ(head->src[0].reg, tempId(0, c.a.swizzle[comp]));
    }
  }
}

// A fused head inside a non-uniform loop is non-uniform too, and the
// back-branch of a non-uniform loop carries the lane-exchange mark.
TEST(FusedLoopHead, NonUniformMarkIsInheritedAndReachesTheBackBranch) {
  // The outer bound is a temporary and the inner one an immediate, so the inner head's mark can
  // come only from the loop around it.
  Flow f;
  ScIlInstruction* outer = f.op(kScIl4Loop);
  f.op(kScIl4Ge, rd(1), {r(0), r(2)});
  f.test(kScIl4Breakc, r(1), true);
  ScIlInstruction* inner = f.op(kScIl4Loop);
  f.op(kScIl4Ge, rd(1), {r(3), lit(4)});
  f.test(kScIl4Breakc, r(1), true);
  ScIlInstruction* record = outer;
  ASSERT_EQ(scLowerLoopHeader(&f.compile.host, f.state, &record, &f.cursor), kScOk);
  // The first call has to stop exactly on the inner loop, because the second call starts from the
  // same record.
  ASSERT_EQ(record, inner);
  ScInstruction* innerHead = f.cursor;
  ASSERT_EQ(scLowerLoopHeader(&f.compile.host, f.state, &record, &f.cursor), kScOk);
  EXPECT_TRUE(innerHead->auxFlags & kScAuxNonUniformLoop) << "the bound is immediate";
  EXPECT_EQ(innerHead->loopParent, f.first);
  ScInstruction* back = f.cursor;
  ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
  EXPECT_TRUE(back->markFlags & kScMarkLaneExchange);
  EXPECT_EQ(innerHead->loopEnd, back);
}

// The head's failures fail the compile and leave the IL cursor on the loop:
// an operand the legalisation refuses (a constant register past the file)
// as a bad program; with allocations failing from the n-th on, every failed
// step, the last of them (the fresh node for the cursor) as out of memory.
TEST(FusedLoopHead, AFailedStepFailsTheCompile) {
  auto build = [](Lowering& f, ScIlOperand bound) {
    ScIlInstruction* loop = f.op(kScIl4Loop);
    f.op(kScIl4Ge, rd(1), {r(0), bound});
    f.test(kScIl4Breakc, r(1), true);
    return loop;
  };
  {
    Lowering f(kSm4Vertex, 17, 1);
    ScIlInstruction* loop = build(f, reg(2, kScConstantRegisters));
    ScIlInstruction* record = loop;
    EXPECT_EQ(scLowerLoopHeader(&f.compile.host, f.state, &record, &f.cursor), kScBadProgram);
    EXPECT_EQ(f.state->loweringFailed, 1u);
    EXPECT_EQ(record, loop);
  }
  // Each round lets one more allocation succeed, so the failure moves to a later step until the
  // head fuses. The last status kept is therefore that of the last step that allocates.
  uint32_t lastFailure = kScOk;
  bool fused = false;
  for (uint64_t n = 1; n < 64 && !fused; ++n) {
    SCOPED_TRACE(testing::Message() << "allocations fail from the " << n << "th");
    // Every round builds a new fixture, since a failed lowering leaves its failure flag set.
    Lowering f(kSm4Vertex, 17, 1);  // the head's node fills the first chunk
    ScIlInstruction* loop = build(f, lit(8));
    ScIlInstruction* record = loop;
    f.exhaustScratch();
    // Failures are switched on only after the IL is built and switched off right after the call,
    // so they reach the lowering and not the set-up or the next round.
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scLowerLoopHeader(&f.compile.host, f.state, &record, &f.cursor);
    qmtest::ScTestCompile::failFrom(0);
    if (status == kScOk) {
      // Success counts only when the record has moved, because kScOk is also returned for a loop
      // that was not fused.
      fused = record != loop;
      EXPECT_EQ(f.state->loweringFailed, 0u);
      continue;
    }
    EXPECT_EQ(f.state->loweringFailed, 1u);
    EXPECT_EQ(record, loop);
    lastFailure = status;
  }
  // Guards against a loop that ran to its limit of 63 rounds without success, where the last
  // failure would prove nothing about the final step.
  EXPECT_TRUE(fused);
  EXPECT_EQ(lastFailure, kScOutOfMemory);
}

}  // namespace fused
