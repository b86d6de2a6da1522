// The flow-control lowering: the branch each if form emits, where IF, ELSE,
// case tests, defaults and breaks land, which construct a break leaves, the
// breakp combinations, and the refusal of unbalanced programs.
#include <gtest/gtest.h>

#include "flow_fixture.h"

namespace {

using namespace flowtest;

// The operand is taken by value, so the caller's copy keeps its own modifier; an earlier modifier
// on the argument is replaced, not combined.
ScIlOperand negated(ScIlOperand o) {
  o.modifier = kScModNegate;
  return o;
}
ScIlOperand withNot(ScIlOperand o) {
  o.modifier = kScModNot;
  return o;
}

// The emitted branch jumps over the body, so it has to carry the complement of the source
// condition: gt becomes le, ne becomes eq. The test x != -x holds exactly where x is not zero, so
// it is reduced to a compare with immediate 0, whichever side has the negation. That reduction
// needs the same register and component on both sides and a negation on one: x != x, x != -y and
// x.x != -x.y keep their two register sources.
TEST(FlowIf, CompareFormsBranchOnTheNegatedComparison) {
  struct Case {
    const char* name;
    uint32_t condition;
    ScIlOperand a, b;
    // What the emitted branch tests, the opposite of `condition`.
    uint32_t branchCondition;
    // Whether the second source is expected to have been replaced by the immediate 0.
    bool againstZero;
  } cases[] = {
      {"x != -x", kScCondNe, r(0), negated(r(0)), kScCondEq, true},
      {"-x != x", kScCondNe, negated(r(0)), r(0), kScCondEq, true},
      {"x != x", kScCondNe, r(0), r(0), kScCondEq, false},
      {"x != -y", kScCondNe, r(0), negated(r(1)), kScCondEq, false},
      {"x.x != -x.y", kScCondNe, r(0, 0), negated(r(0, 1)), kScCondEq, false},
      {"gt", kScCondGt, r(0), r(1), kScCondLe, false},
      {"le", kScCondLe, r(0), r(1), kScCondGt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f(kSm3Pixel);
    ASSERT_EQ(f.run(scLowerIfCompare, kScIl3IfXx, {c.a, c.b}, c.condition), 1);
    const auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->opcode, schw::kBCmp);
    EXPECT_EQ(nodes[0]->condition, c.branchCondition);
    EXPECT_EQ(nodes[0]->flowKind, kScFlowIfCompare);
    // The comparison is itself the first argument: an immediate second source must appear in the
    // reduced rows and in no other.
    EXPECT_EQ(nodes[0]->src[1].kind == kScKindImmediate, c.againstZero);
    if (c.againstZero) {
      EXPECT_EQ(nodes[0]->src[1].reg, 0u);
    }
    // The if is still open here, so its branch waits on the stack for the ELSE or ENDIF that gives
    // it a target.
    EXPECT_EQ(f.program->ifDepth, 1u);
    EXPECT_EQ(f.program->ifStack[0].branch, nodes[0]);
    EXPECT_EQ(f.program->flowFlag, 1u);
    EXPECT_TRUE(f.program->flagByte & kScProgramBranchesLowered);
  }
}

TEST(FlowIf, ZeroTestsAndBooleanConstants) {
  // SM4 if: the non-zero test skips where the value is zero.
  for (const bool nonzero : {true, false}) {
    Flow f;
    ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(3), nonzero)), 1);
    const auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->opcode, schw::kIb);
    EXPECT_EQ(nodes[0]->condition, nonzero ? kScCondEq : kScCondNe);
    EXPECT_EQ(nodes[0]->src[1].kind, kScKindImmediate);
    EXPECT_EQ(nodes[0]->src[1].reg, 0u);
  }
  // if b0 wants 1, if !b0 wants 0; both skip where the boolean differs.
  for (const bool invert : {false, true}) {
    Flow f(kSm3Pixel);
    const ScIlOperand b = reg(kBoolConst, 0);
    ScIlInstruction* il = f.op(kScIl3If, {invert ? withNot(b) : b});
    // Legalising comes first because the handler expects the boolean in a temporary. `from` is
    // read only afterwards, so the nodes counted below are the handler's own two and not those
    // that loaded the constant.
    ASSERT_TRUE(scLegalizeSources(&f.compile.host, il, &f.cursor));
    ScInstruction* from = f.cursor;
    ASSERT_EQ(f.run(scLowerIf, il), 1);
    const auto nodes = f.nodesFrom(from);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->opcode, schw::kMovImm);
    // The wanted truth is loaded as a number and the branch skips on "not equal". For if !b0 the
    // wanted value is 0: with b0 = 1, 1 != 0 holds and the body is skipped; with b0 = 0 it runs.
    EXPECT_EQ(nodes[0]->src[0].reg, invert ? 0u : 1u);
    EXPECT_EQ(nodes[1]->opcode, schw::kIb);
    EXPECT_EQ(nodes[1]->condition, kScCondNe);
    EXPECT_EQ(nodes[1]->flowKind, kScFlowIfBool);
    EXPECT_EQ(nodes[1]->src[0].reg, nodes[0]->dst.reg);
    EXPECT_EQ(nodes[1]->src[1].modifier, kScHwModNone) << "the NOT is in the wanted value";
  }
}

// ELSE and ENDIF land branches on the cursor, the node that the next instruction will fill. Each
// block therefore emits one more body after the closer and compares targets with the node that
// body() returns.
TEST(FlowIf, IfAndElseLandWithBranchTargetMarks) {
  // if; body; endif; next
  {
    Flow f;
    ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(0))), 1);
    ScInstruction* branch = f.first;
    f.body();
    ASSERT_EQ(f.run(scLowerEndif, kScIl4Endif), 1);
    ScInstruction* after = f.body();
    EXPECT_EQ(branch->target, after);
    EXPECT_TRUE(marked(after));
    EXPECT_EQ(f.program->ifDepth, 0u);
  }
  // if; body; else; body; endif; next
  {
    Flow f;
    ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(0))), 1);
    ScInstruction* branch = f.first;
    ScInstruction* thenPart = f.body();
    // Read before the ELSE is lowered, because ELSE puts its jump over the else part into this
    // node.
    ScInstruction* elseJump = f.cursor;
    ASSERT_EQ(f.run(scLowerElse, kScIl4Else), 1);
    ScInstruction* elsePart = f.body();
    ASSERT_EQ(f.run(scLowerEndif, kScIl4Endif), 1);
    ScInstruction* after = f.body();
    EXPECT_TRUE(isUnconditional(elseJump));
    EXPECT_EQ(elseJump->flowKind, kScFlowElse);
    // A false condition must pass over both the then part and the jump behind it; landing on the
    // jump would skip the else part too.
    EXPECT_EQ(branch->target, elsePart);
    EXPECT_EQ(elseJump->target, after);
    EXPECT_TRUE(marked(elsePart));
    EXPECT_TRUE(marked(after));
    // The then part is entered by falling through from the IF, so it carries no mark.
    EXPECT_FALSE(marked(thenPart));
  }
  // Two nested ifs closing together land on one node.
  {
    Flow f;
    ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(0))), 1);
    ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(1))), 1);
    const auto branches = f.nodes();
    f.body();
    // The first ENDIF closes the inner if and the second the outer one. Neither emits a node, so
    // the cursor does not move between them and both branches get the same target.
    ASSERT_EQ(f.run(scLowerEndif, kScIl4Endif), 1);
    ASSERT_EQ(f.run(scLowerEndif, kScIl4Endif), 1);
    ScInstruction* after = f.body();
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0]->target, after);
    EXPECT_EQ(branches[1]->target, after);
  }
}

TEST(FlowIf, PredicateFormComparesWithTheWantedTruth) {
  for (const bool invert : {false, true}) {
    Flow f(kSm3Pixel);
    // Component 1 of the predicate register, its y. The NOT of the inverted form must not survive
    // as a source modifier; it shows up as wanted value 0 instead of 1.
    const ScIlOperand p = reg(kPred, 0x1000, 1);
    ASSERT_EQ(f.run(scLowerIfPredicate, kScIl3If, {invert ? withNot(p) : p}), 1);
    const auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->flowKind, kScFlowIfPredicate);
    EXPECT_EQ(nodes[0]->condition, kScCondNe);
    EXPECT_EQ(nodes[0]->src[0].kind, kScKindPredicate);
    EXPECT_EQ(nodes[0]->src[0].modifier, kScHwModNone);
    EXPECT_EQ(nodes[0]->src[1].reg, invert ? 0u : 1u);
  }
}

TEST(FlowSwitch, CasesTestsAndDefaultLandings) {
  for (const bool withDefault : {false, true}) {
    SCOPED_TRACE(withDefault);
    Flow f;
    ScIlInstruction* sw = f.op(kScIl4Switch, {r(5)});
    ScIlInstruction* cases[3];
    for (uint32_t i = 0; i < 3; ++i) cases[i] = f.op(kScIl4Case, {lit(10 + i)});
    // The case records must be linked before the switch is lowered, because scLowerSwitch walks
    // this list and emits the tests for the whole switch ahead of the first body.
    sw->firstCase = cases[0];
    cases[0]->nextCase = cases[1];
    cases[1]->nextCase = cases[2];
    ASSERT_EQ(f.run(scLowerSwitch, sw), 1);
    const auto tests = f.nodes();
    // Two nodes for each case, a MOVIMM of its value and a compare branch, then one jump for the
    // default: 2 * 3 + 1 = 7, with the default jump at index 6.
    ASSERT_EQ(tests.size(), 2u * 3 + 1);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(tests[2 * i]->opcode, schw::kMovImm);
      EXPECT_EQ(tests[2 * i]->src[0].reg, 10 + i);
      EXPECT_EQ(tests[2 * i + 1]->flowKind, kScFlowCaseTest);
      EXPECT_EQ(tests[2 * i + 1]->condition, kScCondEq);
    }
    ScInstruction* defaultJump = tests[6];
    EXPECT_TRUE(isUnconditional(defaultJump));
    EXPECT_EQ(defaultJump->flowKind, kScFlowSwitchDefault);

    ScInstruction* bodies[3];
    for (uint32_t i = 0; i < 3; ++i) {
      // The same record that was linked into the switch is passed again, which is how the label
      // finds the test whose branch should land here.
      ASSERT_EQ(f.run(scLowerCase, cases[i]), 1);
      bodies[i] = f.body(i);
      ASSERT_EQ(f.run(scLowerSwitchBreak, kScIl4Break), 1);
    }
    ScInstruction* defaultBody = nullptr;
    if (withDefault) {
      ASSERT_EQ(f.run(scLowerDefault, kScIl4Default), 1);
      defaultBody = f.body(99);
    }
    ASSERT_EQ(f.run(scLowerEndswitch, kScIl4Endswitch), 1);
    ScInstruction* after = f.body();
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(tests[2 * i + 1]->target, bodies[i]);
      EXPECT_TRUE(marked(bodies[i]));
      // Each body is a single node, so the node behind it is the jump of its break.
      ScInstruction* brk = bodies[i]->next;
      EXPECT_EQ(brk->flowKind, kScFlowSwitchBreak);
      EXPECT_EQ(brk->target, after);
    }
    // Without a default label, a selector that matches no case has to go past the switch, so
    // ENDSWITCH lands the default jump on the node where the breaks land.
    EXPECT_EQ(defaultJump->target, withDefault ? defaultBody : after);
    EXPECT_TRUE(marked(after));
    EXPECT_EQ(f.program->switchDepth, 0u);
  }
}

TEST(FlowSwitch, ImmediateConstantBufferCaseValues) {
  Flow f;
  // Two elements of four components each. Element 1, component 2 is word 1 * 4 + 2 = 6, which is
  // 0x52; element 7 lies outside the two elements and reads as 0.
  const uint32_t icb[8] = {1, 2, 3, 4, 0x50, 0x51, 0x52, 0x53};
  f.program->icbData = icb;
  f.program->icbElements = 2;
  ScIlInstruction* sw = f.op(kScIl4Switch, {r(5)});
  ScIlInstruction* inside = f.op(kScIl4Case, {reg(kIcb, 1, 2)});
  ScIlInstruction* past = f.op(kScIl4Case, {reg(kIcb, 7, 0)});
  sw->firstCase = inside;
  inside->nextCase = past;
  ASSERT_EQ(f.run(scLowerSwitch, sw), 1);
  const auto nodes = f.nodes();
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0]->src[0].kind, kScKindImmediate);
  EXPECT_EQ(nodes[0]->src[0].reg, 0x52u) << "entry 1, component z";
  EXPECT_EQ(nodes[2]->src[0].reg, 0u) << "past the buffer's end";
}

// A break leaves the construct opened last: a loop inside a case, or the
// switch when the case is inside the loop.
TEST(FlowBreak, LeavesTheInnermostOfLoopAndSwitch) {
  for (const bool loopInside : {true, false}) {
    SCOPED_TRACE(loopInside);
    Flow f;
    ScIlInstruction* sw = f.op(kScIl4Switch, {r(5)});
    ScIlInstruction* kase = f.op(kScIl4Case, {lit(1)});
    sw->firstCase = kase;
    // The order of the two openers is the whole difference between the variants: the loop is
    // opened either before the switch or inside its case, and the constructs are closed in the
    // reverse order.
    if (!loopInside) {
      ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
    }
    ASSERT_EQ(f.run(scLowerSwitch, sw), 1);
    ASSERT_EQ(f.run(scLowerCase, kase), 1);
    if (loopInside) {
      ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
    }
    ScInstruction* brk = f.cursor;
    ASSERT_EQ(f.run(scLowerBreak, kScIl4Break), 1);
    EXPECT_EQ(brk->flowKind, loopInside ? kScFlowLoopBreak : kScFlowSwitchBreak);
    if (loopInside) {
      ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
      ASSERT_EQ(f.run(scLowerEndswitch, kScIl4Endswitch), 1);
    } else {
      ASSERT_EQ(f.run(scLowerEndswitch, kScIl4Endswitch), 1);
      // Emitted before ENDLOOP, so the break's target is still a node of the loop body: leaving
      // the switch must not leave the loop.
      ScInstruction* afterSwitch = f.body();
      EXPECT_EQ(brk->target, afterSwitch);
      ASSERT_EQ(f.run(scLowerEndloop, kScIl4Endloop), 1);
    }
    if (loopInside) {
      // The comparison is made after ENDSWITCH as well, so it also relies on ENDSWITCH emitting no
      // node here; the cursor is still where ENDLOOP left it.
      EXPECT_EQ(brk->target, f.cursor) << "the node after the back-branch";
    }
  }
}

TEST(FlowBreak, BreakpOnAPredicateComponent) {
  // breakp !p0.y: an IF on p0.y == 0 around the break.
  {
    Flow f(kSm3Pixel);
    // A breakp needs an open loop to leave. The rep goes through legalisation because its count is
    // an integer constant.
    ASSERT_EQ(f.legalized(scLowerRep, kScIl3Rep, {reg(kIntConst, 0)}), 1);
    ScInstruction* from = f.cursor;
    ASSERT_EQ(f.run(scLowerBreakp, kScIl3Breakp, {withNot(reg(kPred, 0x1000, 1))}), 1);
    const auto nodes = f.nodesFrom(from);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->flowKind, kScFlowIfPredicate);
    EXPECT_EQ(nodes[0]->src[0].kind, kScKindPredicate);
    // Component c of predicate register n has id 4n + c - 0x3000; for n = 0x1000 and c = 1 that
    // gives 0x1001.
    EXPECT_EQ(nodes[0]->src[0].reg, 4u * 0x1000 + 1 - 0x3000);
    EXPECT_EQ(nodes[0]->src[1].reg, 0u) << "breaks where p0.y is false";
    EXPECT_EQ(nodes[1]->flowKind, kScFlowLoopBreak);
    EXPECT_TRUE(isUnconditional(nodes[1]));
    EXPECT_EQ(nodes[0]->target, f.cursor) << "the IF closes behind the break";
    EXPECT_EQ(f.program->ifDepth, 0u);
  }
  // (p1) breakp p0.x: p0.x AND p1 into predicate 4100.w, then the IF on it.
  for (const bool negatedGuard : {false, true}) {
    SCOPED_TRACE(negatedGuard);
    Flow f(kSm3Pixel);
    ASSERT_EQ(f.legalized(scLowerRep, kScIl3Rep, {reg(kIntConst, 0)}), 1);
    ScInstruction* from = f.cursor;
    ScIlInstruction* il = f.op(kScIl3Breakp, {reg(kPred, 0x1000, 0)});
    il->predFlags = uint8_t(kScPredicated | (negatedGuard ? kScPredicateNegated : 0));
    il->predReg = 0x1001;
    il->predSwizzle = 0;
    ASSERT_EQ(f.run(scLowerBreakp, il), 1);
    const auto nodes = f.nodesFrom(from);
    // The last three nodes are fixed: combine, test, break. Others may come before them, so the
    // checks count from the end.
    ASSERT_GE(nodes.size(), 3u);
    const ScInstruction* combine = nodes[nodes.size() - 3];
    EXPECT_EQ(combine->dst.kind, kScKindPredicate);
    // Register 4100, component w: 16400 + 3 - 12288 = 4115.
    EXPECT_EQ(combine->dst.reg, 4u * 4100 + 3 - 0x3000);
    // The guard is already an input of the combination. If the node were guarded too, a false
    // guard would skip the write and the test below would read whatever the predicate held before.
    for (const ScGuard& g : combine->predicates) EXPECT_EQ(g.predUsed, 0u) << "runs unguarded";
    const ScInstruction* test = nodes[nodes.size() - 2];
    EXPECT_EQ(test->flowKind, kScFlowIfPredicate);
    EXPECT_EQ(test->src[0].reg, combine->dst.reg);
    EXPECT_EQ(test->src[1].reg, 1u);
    EXPECT_EQ(nodes.back()->flowKind, kScFlowLoopBreak);
  }
}

// A break guarded by a negated predicate leaves where the predicate is false.
TEST(FlowBreak, NegatedPredicateGuardTestsForFalse) {
  for (const bool negatedGuard : {false, true}) {
    SCOPED_TRACE(negatedGuard);
    Flow f;
    ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
    ScInstruction* from = f.cursor;
    ScIlInstruction* il = f.op(kScIl4Break);
    il->predFlags = uint8_t(kScPredicated | (negatedGuard ? kScPredicateNegated : 0));
    il->predReg = 0x1000;
    ASSERT_EQ(f.run(scLowerBreak, il), 1);
    const auto nodes = f.nodesFrom(from);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->flowKind, kScFlowIfPredicate);
    EXPECT_EQ(nodes[0]->src[1].reg, negatedGuard ? 0u : 1u);
    // The IF in front now stands for the guard, so the jump itself carries none.
    for (const ScGuard& g : nodes[1]->predicates) EXPECT_EQ(g.predUsed, 0u);
  }
}

// Each conditional form opens an if, emits its jump and closes the if again. The breakc leaves on
// non-zero, so its test skips on equal to zero and lands on the continuec's test; the continuec
// here acts on zero, so its test skips on not equal.
TEST(FlowBreak, ConditionalFormsAreIfBreakEndif) {
  Flow f;
  ASSERT_EQ(f.run(scLowerLoop, kScIl4Loop), 1);
  ScInstruction* from = f.cursor;
  ASSERT_EQ(f.run(scLowerBreakc, f.test(kScIl4Breakc, r(2))), 1);
  ASSERT_EQ(f.run(scLowerContinuec, f.test(kScIl4Continuec, r(2), false)), 1);
  const auto nodes = f.nodesFrom(from);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0]->condition, kScCondEq);
  EXPECT_EQ(nodes[1]->flowKind, kScFlowLoopBreak);
  EXPECT_EQ(nodes[0]->target, nodes[2]);
  EXPECT_EQ(nodes[2]->condition, kScCondNe);
  EXPECT_EQ(nodes[3]->flowKind, kScFlowContinue);
  EXPECT_EQ(nodes[2]->target, f.cursor);
  // The loop is still open, but both forms have taken their own if off the stack.
  EXPECT_EQ(f.program->ifDepth, 0u);
}

// Closers and leavers without their construct, and openers on a full
// stack, are refused without touching the stacks.
TEST(FlowRefusal, UnbalancedProgramsAreRefused) {
  const struct {
    Handler fn;
    uint32_t opcode;
  } closers[] = {
      {scLowerElse, kScIl4Else},           {scLowerEndif, kScIl4Endif},
      {scLowerCase, kScIl4Case},           {scLowerDefault, kScIl4Default},
      {scLowerEndswitch, kScIl4Endswitch}, {scLowerBreak, kScIl4Break},
      {scLowerContinue, kScIl4Continue},   {scLowerEndloop, kScIl4Endloop},
      {scLowerEndrep, kScIl3Endrep},       {scLowerEndloopSm3, kScIl3Endloop},
      {scLowerLoopBreak, kScIl4Break},     {scLowerSwitchBreak, kScIl4Break},
  };
  for (const auto& c : closers) {
    SCOPED_TRACE(c.opcode);
    // A new fixture for each row, so that no construct is open when the closer runs.
    Flow f;
    EXPECT_EQ(f.run(c.fn, c.opcode), 0);
    EXPECT_EQ(f.program->ifDepth, 0u);
    EXPECT_EQ(f.program->switchDepth, 0u);
    EXPECT_EQ(f.program->loopDepth, 0u);
  }
  {
    Flow f;
    // Fills the if stack to its last entry; the next opener must fail and leave the depth as it
    // was.
    for (uint32_t i = 0; i < kScFlowStackDepth; ++i)
      ASSERT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(0))), 1);
    EXPECT_EQ(f.run(scLowerIfSm4, f.test(kScIl4If, r(0))), 0);
    EXPECT_EQ(f.program->ifDepth, kScFlowStackDepth);
    ScIlInstruction* sw = f.op(kScIl4Switch, {r(5)});
    // The switches open while the if stack is full, which shows that the two stacks have separate
    // room. One record without linked cases serves for every level.
    for (uint32_t i = 0; i < kScFlowStackDepth; ++i) ASSERT_EQ(f.run(scLowerSwitch, sw), 1);
    EXPECT_EQ(f.run(scLowerSwitch, sw), 0);
    EXPECT_EQ(f.program->switchDepth, kScFlowStackDepth);
  }
  // A case label beyond the switch's case list.
  {
    Flow f;
    ASSERT_EQ(f.run(scLowerSwitch, kScIl4Switch, {r(5)}), 1);
    // No case was linked to the switch, so it left no test for this label to land.
    EXPECT_EQ(f.run(scLowerCase, kScIl4Case, {lit(1)}), 0);
  }
}

// A label starts its phase; a phase that calls a too-deep phase counts its
// nesting on entry unless it is recursive or phase 0.
TEST(FlowLabel, StartsThePhaseAndCountsTheNesting) {
  // Phases are found by label, not by index. Operand type 18 adds functionBodyBase: index 3
  // becomes label 4 + 3 = 7, held by phase 2. Type 64 uses the index as it stands: label 3, held
  // by phase 1.
  const struct {
    const char* name;
    uint8_t flags;
    uint32_t type, index, phase;
    bool counts;
  } cases[] = {
      {"label 3 (offset by the bodies)", kScPhaseCallsTooDeep, 18, 3, 2, true},
      {"function body 3 (not offset)", kScPhaseCallsTooDeep, 64, 3, 1, true},
      {"recursive", kScPhaseCallsTooDeep | kScPhaseRecursive, 18, 3, 2, false},
      {"no too-deep calls", 0, 18, 3, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    f.phases.resize(3);
    // The resize may move the vector's storage, so the program must be given the new address
    // before a handler reads the phases.
    f.program->phases = f.phases.data();
    f.state->phaseCount = 3;
    f.state->functionBodyBase = 4;
    f.phases[1].label = 3;
    f.phases[2].label = 4 + 3;
    f.phases[c.phase].flags = c.flags;
    // A counter register set in advance, so the label uses it instead of taking one; the block
    // after this loop covers the case where none is set.
    f.program->callDepthReg = 4200;
    f.compile.host.deviceWord = 0;
    ScInstruction* at = f.cursor;
    ASSERT_EQ(f.run(scLowerLabel, kScIl4Label, {reg(c.type, c.index)}), 1);
    EXPECT_EQ(f.program->currentPhase, c.phase);
    // The phase begins at the node that was the cursor on entry, so the counting IADD, where there
    // is one, is part of the phase and runs at each call.
    EXPECT_EQ(f.phases[c.phase].first, at);
    const auto nodes = f.nodes();
    ASSERT_EQ(nodes.size(), c.counts ? 1u : 0u);
    if (c.counts) {
      EXPECT_EQ(nodes[0]->opcode, schw::kIadd);
      EXPECT_EQ(nodes[0]->dst.reg, tempId(4200, 0));
      EXPECT_EQ(nodes[0]->src[1].reg, 1u);
      EXPECT_TRUE(nodes[0]->markFlags & kScMarkLaneExchange);
    }
    EXPECT_EQ(f.state->labelFlag, 0u);
  }
  {
    SCOPED_TRACE("the first counter user takes the counter");
    Flow f;
    f.phases.resize(2);
    f.program->phases = f.phases.data();
    f.state->phaseCount = 2;
    f.phases[1].label = 3;
    f.phases[1].flags = kScPhaseCallsTooDeep;
    ASSERT_EQ(f.run(scLowerLabel, kScIl4Label, {reg(64, 3)}), 1);
    ASSERT_NE(f.program->callDepthReg, 0u);
    EXPECT_EQ(f.program->callTemp, f.program->callDepthReg) << "the leading MOVIMM zeroes it";
    const auto nodes = f.nodes();
    // Taking the counter adds no node here: the label emits just the IADD, which reads and writes
    // the same component.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->dst.reg, tempId(f.program->callDepthReg, 0));
    EXPECT_EQ(nodes[0]->src[0].reg, tempId(f.program->callDepthReg, 0));
  }
  Flow f;
  // With this device word a successful label sets labelFlag to 1; the rows above, with the word at
  // 0, leave it 0.
  f.compile.host.deviceWord = 0x004;
  EXPECT_EQ(f.run(scLowerLabel, kScIl4Label, {reg(18, 9)}), 0) << "no phase has the label";
  f.phases[0].label = 9;
  ASSERT_EQ(f.run(scLowerLabel, kScIl4Label, {reg(18, 9)}), 1);
  EXPECT_EQ(f.state->labelFlag, 1u);
  EXPECT_EQ(f.nodes().size(), 0u);
}

// The answer is 1 for a predicate source while the if stack has room. A boolean constant gives 0,
// and so does a predicate once the stack is full.
TEST(FlowLabel, IfBoolUnusedCheck) {
  Flow f;
  EXPECT_EQ(scCheckIfBoolUnused(&f.compile.host, f.op(kScIl3If, {reg(kPred, 0x1000)})), 1);
  EXPECT_EQ(scCheckIfBoolUnused(&f.compile.host, f.op(kScIl3If, {reg(kBoolConst, 0)})), 0);
  // The depth is set by hand, without opening ifs, so the stack entries below it hold no branches.
  f.program->ifDepth = kScFlowStackDepth;
  EXPECT_EQ(scCheckIfBoolUnused(&f.compile.host, f.op(kScIl3If, {reg(kPred, 0x1000)})), 0);
}

// A phase without a known depth (maxDepth -1) takes the next number from 5536 up, in order of
// request and not of index: phase 1 asks first and gets 5536, phase 0 gets 5537. A phase of known
// depth gets 5472 + maxDepth, here 5475, and takes nothing from that count.
TEST(FlowLabel, LinkSaveRegisters) {
  Flow f;
  f.phases.resize(3);
  // Phases added by the resize start zeroed, and a maxDepth of 0 is not the "unknown" value -1, so
  // both fields are set explicitly.
  for (ScPhase& p : f.phases) {
    p.maxDepth = -1;
    p.linkSaveReg = kScNone;
  }
  f.phases[2].maxDepth = 3;
  f.program->phases = f.phases.data();
  f.state->phaseCount = 3;
  // `type` starts at 9 so that the 0 checked below must have been written by the calls.
  uint32_t type = 9, first = 0, again = 0, second = 0, byDepth = 0;
  scPhaseLinkSaveRegister(f.state, 1, &type, &first);
  scPhaseLinkSaveRegister(f.state, 1, &type, &again);
  scPhaseLinkSaveRegister(f.state, 0, &type, &second);
  scPhaseLinkSaveRegister(f.state, 2, &type, &byDepth);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(first, 5536u);
  EXPECT_EQ(again, 5536u) << "kept in the phase";
  EXPECT_EQ(second, 5537u);
  EXPECT_EQ(byDepth, 5472u + 3);
  // Four requests but two numbers used: the repeated request returns the stored register, and
  // phase 2 gets its register from its depth.
  EXPECT_EQ(f.program->linkSaveCount, 2u);
}

}  // namespace
