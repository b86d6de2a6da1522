// What the lowered flow control does when it runs: loops, if, switch, break
// and continue, and calls, lowered instruction by instruction and run
// through the test evaluator. A trace register records the order in which
// the bodies run, one hexadecimal digit per step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_fixture.h"
#include "node_eval.h"
#include "shaderbackend/lowering/calls.h"

namespace {

using namespace flowtest;

constexpr uint32_t kTrace = 95, kLabelType = 18;

struct FlowRun : Flow {
  explicit FlowRun(uint32_t version = kSm4Vertex) : Flow(version) {}

  // Runs the row's lower slot on a fresh record, as the translation does
  // after legalising its sources.
  void lowered(ScIlInstruction* il) {
    ASSERT_TRUE(scLegalizeSources(&compile.host, il, &cursor));
    ASSERT_EQ(lower(il), 1) << std::hex << il->opcode;
  }
  void lowered(uint32_t opcode, std::initializer_list<ScIlOperand> srcs = {}) {
    lowered(op(opcode, srcs));
  }
  // Gives the integer or boolean constant register the value v wherever a
  // node reads it (at its component).
  void setConstant(nodeeval::Machine& m, const uint32_t (&v)[4]) const {
    for (const ScInstruction* n = first; n && n != cursor; n = n->next)
      for (const ScOperand& o : n->src)
        if (o.kind == kScKindConstant) m.set(kScKindConstant, o.reg, v[o.reg & 3]);
  }
  // trace = trace << 4 | (digit or the value of `digit` read as an operand).
  void trace(ScIlOperand digit) {
    ScIlInstruction* shl = op(kScIl4Ishl, rd(kTrace), {r(kTrace), lit(4)});
    ASSERT_EQ(scEmitBinary(&compile.host, shl, schw::kShl, &cursor), 1);
    ScIlInstruction* orr = op(kScIl4Or, rd(kTrace), {r(kTrace), digit});
    ASSERT_EQ(scEmitBinary(&compile.host, orr, schw::kOr, &cursor), 1);
  }
  void trace(uint32_t digit) { trace(lit(digit)); }
  // The emitted nodes with the trace cleared and `set` applied, run to the
  // last emitted node.
  template <class Set>
  nodeeval::Machine run(Set set) {
    nodeeval::Machine m;
    m.set(kScKindGeneral, tempId(kTrace, 0), 0);
    set(m);
    EXPECT_NE(cursor->prev, nullptr);
    EXPECT_TRUE(m.run(first, cursor->prev)) << (m.errors().empty() ? "" : m.errors()[0]);
    return m;
  }
  nodeeval::Machine run() {
    return run([](nodeeval::Machine&) {});
  }
};

uint32_t traced(const nodeeval::Machine& m) { return m.get(kScKindGeneral, tempId(kTrace, 0)); }

// ---- loops ------------------------------------------------------------------------------

TEST(FlowValues, RepRunsItsBodyTheCountOfTimes) {
  for (const uint32_t count : {3u, 0u, 1u}) {
    SCOPED_TRACE(count);
    FlowRun f(kSm3Pixel);
    f.trace(1);
    f.lowered(kScIl3Rep, {reg(kIntConst, 0)});
    f.trace(2);
    f.lowered(kScIl3Endrep);
    f.trace(3);
    const nodeeval::Machine m = f.run([&](nodeeval::Machine& e) { f.setConstant(e, {count, 0, 0, 0}); });
    uint32_t expected = 1;
    for (uint32_t i = 0; i < count; ++i) expected = expected << 4 | 2;
    EXPECT_EQ(traced(m), expected << 4 | 3) << std::hex << traced(m);
  }
}

TEST(FlowValues, Sm3LoopStepsTheLoopCounter) {
  // loop aL, i0 with i0 = (2, 10, 5): the body sees aL = 10 and 15, and the
  // iterations done 0 and 1.
  FlowRun f(kSm3Pixel);
  f.lowered(kScIl3Loop, {reg(kLoopCounter, 0), reg(kIntConst, 0, 0, 1, 2, 3)});
  f.trace(reg(kLoopCounter, 0, 0));
  f.trace(reg(kLoopCounter, 0, 1));
  f.lowered(kScIl3Endloop);
  f.trace(0xE);
  const nodeeval::Machine m = f.run([&](nodeeval::Machine& e) { f.setConstant(e, {2, 10, 5, 0}); });
  EXPECT_EQ(traced(m), 0xA0F1Eu) << std::hex << traced(m);
}

// loop; count += 1; if count == 5 break; if count is odd continue;
// trace(count); endloop: the even counts below 5 are traced, then the exit.
TEST(FlowValues, BreakAndContinueInsideAnSm4Loop) {
  for (const bool conditional : {true, false}) {
    SCOPED_TRACE(conditional ? "breakc and continuec" : "break and continue inside ifs");
    FlowRun f;
    constexpr uint32_t kCount = 90, kTest = 91;
    f.lowered(f.op(kScIl4Mov, rd(kCount), {lit(0)}));
    f.lowered(kScIl4Loop);
    f.lowered(f.op(kScIl4Iadd, rd(kCount), {r(kCount), lit(1)}));
    f.lowered(f.op(kScIl4Ieq, rd(kTest), {r(kCount), lit(5)}));
    if (conditional) {
      f.lowered(f.test(kScIl4Breakc, r(kTest), true));
    } else {
      f.lowered(f.test(kScIl4If, r(kTest), true));
      f.lowered(kScIl4Break);
      f.lowered(kScIl4Endif);
    }
    f.lowered(f.op(kScIl4And, rd(kTest), {r(kCount), lit(1)}));
    if (conditional) {
      f.lowered(f.test(kScIl4Continuec, r(kTest), true));
    } else {
      f.lowered(f.test(kScIl4If, r(kTest), true));
      f.lowered(kScIl4Continue);
      f.lowered(kScIl4Endif);
    }
    f.trace(r(kCount));
    f.lowered(kScIl4Endloop);
    f.trace(0xE);
    const nodeeval::Machine m = f.run();
    EXPECT_EQ(traced(m), 0x24Eu) << std::hex << traced(m);
    EXPECT_EQ(m.get(kScKindGeneral, tempId(kCount, 0)), 5u);
  }
}

// rep (3 times) { trace 1; [guard] breakp [!]p0.c; trace 2 }: a break on the
// first pass leaves 1E, none leaves 121212E.
TEST(FlowValues, BreakpBreaksOnItsPredicateAndItsGuard) {
  struct Case {
    const char* what;
    uint32_t component;
    bool notOperand;
    int guard;  // 0 none, 1 (p1), -1 (!p1)
    bool p0, p1, breaks;
  };
  const Case cases[] = {
      {"breakp p0.x, p0.x true", 0, false, 0, true, false, true},
      {"breakp p0.x, p0.x false", 0, false, 0, false, false, false},
      {"breakp !p0.y, p0.y false", 1, true, 0, false, false, true},
      {"breakp !p0.y, p0.y true", 1, true, 0, true, false, false},
      {"(p1) breakp p0.x, both true", 0, false, 1, true, true, true},
      {"(p1) breakp p0.x, p1 false", 0, false, 1, true, false, false},
      {"(p1) breakp p0.x, p0.x false", 0, false, 1, false, true, false},
      {"(!p1) breakp p0.x, p1 false", 0, false, -1, true, false, true},
      {"(!p1) breakp p0.x, p1 true", 0, false, -1, true, true, false},
  };
  constexpr uint32_t kP0 = 0x1000, kP1 = 0x1001;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FlowRun f(kSm3Pixel);
    f.lowered(kScIl3Rep, {reg(kIntConst, 0)});
    f.trace(1);
    ScIlOperand p = reg(kPred, kP0, k.component);
    if (k.notOperand) p.modifier = kScModNot;
    ScIlInstruction* il = f.op(kScIl3Breakp, {p});
    if (k.guard) {
      il->predFlags = uint8_t(kScPredicated | (k.guard < 0 ? kScPredicateNegated : 0));
      il->predReg = kP1;
      il->predSwizzle = 0;
    }
    f.lowered(il);
    f.trace(2);
    f.lowered(kScIl3Endrep);
    f.trace(0xE);
    const nodeeval::Machine m = f.run([&](nodeeval::Machine& e) {
      f.setConstant(e, {3, 0, 0, 0});
      // Predicate register n, component c is id 4n + c - 0x3000.
      for (uint32_t c = 0; c < 4; ++c) {
        e.setPredicate(4 * kP0 + c - 0x3000, k.p0);
        e.setPredicate(4 * kP1 + c - 0x3000, k.p1);
      }
    });
    EXPECT_EQ(traced(m), k.breaks ? 0x1Eu : 0x121212Eu) << std::hex << traced(m);
  }
}

// ---- if and switch ----------------------------------------------------------------------

TEST(FlowValues, IfAndElsePickTheirSide) {
  enum Form { kNonZero, kGreater, kBool, kNotBool };
  struct Case {
    const char* what;
    Form form;
    float x, y;  // r1.x and r2.x; b0 for the boolean forms
    bool then;
  };
  const Case cases[] = {
      {"if_nz r1.x, r1.x = 5", kNonZero, 5, 0, true},
      {"if_nz r1.x, r1.x = 0", kNonZero, 0, 0, false},
      {"if_gt r1.x, r2.x, 2 > 1", kGreater, 2, 1, true},
      {"if_gt r1.x, r2.x, 1 > 1", kGreater, 1, 1, false},
      {"if_gt r1.x, r2.x, -3 > -4", kGreater, -3, -4, true},
      {"if b0, b0 true", kBool, 1, 0, true},
      {"if b0, b0 false", kBool, 0, 0, false},
      {"if !b0, b0 true", kNotBool, 1, 0, false},
      {"if !b0, b0 false", kNotBool, 0, 0, true},
  };
  for (const Case& k : cases) {
    for (const bool withElse : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.what << (withElse ? " with else" : ""));
      const bool sm4 = k.form == kNonZero;
      FlowRun f(sm4 ? kSm4Vertex : kSm3Pixel);
      if (sm4) {
        f.lowered(f.test(kScIl4If, r(1), true));
      } else if (k.form == kGreater) {
        ScIlInstruction* il = f.op(kScIl3IfXx, {r(1), r(2)});
        il->control = kScCondGt;
        f.lowered(il);
      } else {
        ScIlOperand b = reg(kBoolConst, 0);
        if (k.form == kNotBool) b.modifier = kScModNot;
        f.lowered(kScIl3If, {b});
      }
      f.trace(1);
      if (withElse) {
        f.lowered(sm4 ? kScIl4Else : kScIl3Else);
        f.trace(2);
      }
      f.lowered(sm4 ? kScIl4Endif : kScIl3Endif);
      f.trace(3);
      const nodeeval::Machine m = f.run([&](nodeeval::Machine& e) {
        const uint32_t b = uint32_t(k.x);
        f.setConstant(e, {b, b, b, b});
        e.set(kScKindGeneral, tempId(1, 0), sm4 ? uint32_t(k.x) : nodeeval::asBits(k.x));
        e.setFloat(kScKindGeneral, tempId(2, 0), k.y);
      });
      EXPECT_EQ(traced(m), k.then ? 0x13u : withElse ? 0x23u : 0x3u) << std::hex << traced(m);
    }
  }
}

// switch r1.x: case 1: trace 1, break; case 2: trace 2 and fall through;
// case 3: trace 3, break; default: trace 9, break.
TEST(FlowValues, SwitchRunsTheMatchingCaseOrTheDefault) {
  struct Case {
    uint32_t selector, trace;
  } cases[] = {{1, 0x1E}, {2, 0x23E}, {3, 0x3E}, {7, 0x9E}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.selector);
    FlowRun f;
    ScIlInstruction* sw = f.op(kScIl4Switch, {r(1)});
    ScIlInstruction* labels[3];
    for (uint32_t i = 0; i < 3; ++i) labels[i] = f.op(kScIl4Case, {lit(i + 1)});
    sw->firstCase = labels[0];
    labels[0]->nextCase = labels[1];
    labels[1]->nextCase = labels[2];
    f.lowered(sw);
    f.lowered(labels[0]);
    f.trace(1);
    f.lowered(kScIl4Break);
    f.lowered(labels[1]);
    f.trace(2);
    f.lowered(labels[2]);
    f.trace(3);
    f.lowered(kScIl4Break);
    f.lowered(kScIl4Default);
    f.trace(9);
    f.lowered(kScIl4Break);
    f.lowered(kScIl4Endswitch);
    f.trace(0xE);
    const nodeeval::Machine m =
        f.run([&](nodeeval::Machine& e) { e.set(kScKindGeneral, tempId(1, 0), k.selector); });
    EXPECT_EQ(traced(m), k.trace) << std::hex << traced(m);
  }
}

// ---- calls ------------------------------------------------------------------------------

// A program of three phases, phase i under label i, each lowered into its
// own node chain; the callee keys name the first nodes of the phases.
struct CallRun : FlowRun {
  std::vector<ScPhase> calls = std::vector<ScPhase>(3);
  ScInstruction* phaseFirst[3] = {};
  ScInstruction* phaseLast[3] = {};

  explicit CallRun(uint32_t version = kSm4Vertex) : FlowRun(version) {
    for (uint32_t i = 0; i < 3; ++i) {
      calls[i].label = i;
      calls[i].loopReg = kScNoIndex;
      calls[i].linkSaveReg = kScNone;
      calls[i].maxDepth = -1;
    }
    calls[0].maxDepth = 0;  // the main program
    program->phases = calls.data();
    state->phaseCount = 3;
    state->recursionBase = 1;
  }
  ~CallRun() {
    qmtest::scTestFree(state->interfaces);
    qmtest::scTestFree(state->functionTables);
    qmtest::scTestFree(state->functionBodies);
  }
  void begin(uint32_t phase) {
    program->currentPhase = phase;
    phaseFirst[phase] = cursor;
  }
  void end(uint32_t phase) { phaseLast[phase] = cursor->prev; }
  bool sm4() const { return (state->versionWord >> 8 & 0xFF) > 3; }
  void call(uint32_t label) { lowered(sm4() ? kScIl4Call : kScIl3Call, {reg(kLabelType, label)}); }
  void ret() { lowered(sm4() ? kScIl4Ret : kScIl3Ret); }
  // Runs the main phase (phase 0) on its own chain, the other phases as callees.
  template <class Set>
  nodeeval::Machine runMain(Set set) {
    nodeeval::Machine m;
    set(m);
    phaseLast[0]->next = nullptr;
    m.set(kScKindGeneral, tempId(kTrace, 0), 0);
    if (program->callDepthReg) m.set(kScKindGeneral, tempId(program->callDepthReg, 0), 0);
    for (uint32_t p = 1; p < 3; ++p)
      if (phaseFirst[p]) m.setCallee(state->interfaceBase + p, phaseFirst[p]);
    EXPECT_TRUE(m.run(phaseFirst[0])) << (m.errors().empty() ? "" : m.errors()[0]);
    return m;
  }
  nodeeval::Machine runMain() {
    return runMain([](nodeeval::Machine&) {});
  }
};

TEST(FlowValues, CallsReturnBehindTheirBranchAndLink) {
  struct Case {
    const char* what;
    uint8_t flags;  // of phase 1, which calls phase 2
    int32_t maxDepth;
  } cases[] = {
      {"phase 1 of known depth: the link register waits in its temporary", 0, 1},
      {"phase 1 of unbounded depth", 0, -1},
      {"recursive phase 1: the link register waits on the register stack", kScPhaseRecursive, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CallRun f;
    f.calls[1].flags = k.flags;
    f.calls[1].maxDepth = k.maxDepth;
    f.begin(0);
    f.trace(1);
    f.call(1);
    f.trace(5);
    f.call(2);
    f.trace(7);
    f.end(0);
    f.begin(1);
    f.trace(2);
    f.call(2);
    f.trace(4);
    f.ret();
    f.end(1);
    f.begin(2);
    f.trace(3);
    f.ret();
    f.end(2);
    const nodeeval::Machine m = f.runMain();
    EXPECT_EQ(traced(m), 0x1234537u) << std::hex << traced(m);
    if (k.flags & kScPhaseRecursive) {
      EXPECT_EQ(m.get(kScKindGeneral, tempId(f.program->callDepthReg, 0)), 0u)
          << "the nesting counter comes back down";
    }
  }
}

// Phase 1 is recursive: trace 2; if (r10.x) { r10.x -= 1; call l1 }; trace 4;
// ret. With r10.x = 2 it runs three times deep: every return lands behind
// its own IBL because each call's link register comes back from the stack.
TEST(FlowValues, ARecursiveCallRestoresItsLinkRegisterFromTheStack) {
  constexpr uint32_t kDepth = 10;
  CallRun f;
  f.calls[1].flags = kScPhaseRecursive;
  f.begin(0);
  f.trace(1);
  f.call(1);
  f.trace(7);
  f.end(0);
  f.begin(1);
  f.trace(2);
  f.lowered(f.test(kScIl4If, r(kDepth), true));
  ScIlInstruction* less = f.op(kScIl4Iadd, rd(kDepth), {r(kDepth), lit(0xFFFFFFFFu)});
  ASSERT_EQ(scEmitBinary(&f.compile.host, less, schw::kIadd, &f.cursor), 1);
  f.call(1);
  f.lowered(kScIl4Endif);
  f.trace(4);
  f.ret();
  f.end(1);
  const uint32_t base = 4 * f.state->recursionBase - 4;
  const nodeeval::Machine m = f.runMain([&](nodeeval::Machine& e) {
    e.set(kScKindGeneral, tempId(kDepth, 0), 2);
  });
  EXPECT_EQ(traced(m), 0x12224447u) << std::hex << traced(m);
  EXPECT_EQ(m.get(kScKindGeneral, tempId(f.program->callDepthReg, 0)), 0u)
      << "the nesting counter comes back down";
  // The two calls from phase 1 saved their return addresses one register
  // (four components) apart.
  EXPECT_TRUE(m.stored(4 * (0 - base)));
  EXPECT_TRUE(m.stored(4 * (1 - base)));
  EXPECT_NE(m.load(4 * (0 - base)), m.load(4 * (1 - base)));
  EXPECT_FALSE(m.stored(4 * (2 - base)));
}

// callnz l1, [!]b0: the call is made when b0 (or its negation) holds.
TEST(FlowValues, CallnzCallsOnlyWhenItsBooleanHolds) {
  for (const bool negated : {false, true}) {
    for (const uint32_t b0 : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << "callnz l1, " << (negated ? "!" : "") << "b0, b0 = " << b0);
      CallRun f(kSm3Vertex);
      f.begin(0);
      f.trace(1);
      ScIlOperand b = reg(kBoolConst, 0);
      if (negated) b.modifier = kScModNot;
      f.lowered(kScIl3Callnz, {reg(kLabelType, 1), b});
      f.trace(3);
      f.end(0);
      f.begin(1);
      f.trace(2);
      f.ret();
      f.end(1);
      const nodeeval::Machine m = f.runMain([&](nodeeval::Machine& e) {
        f.setConstant(e, {b0, b0, b0, b0});
      });
      EXPECT_EQ(traced(m), (b0 != 0) != negated ? 0x123u : 0x13u) << std::hex << traced(m);
    }
  }
}

}  // namespace
