// The translation's fused loop heads (option bit 19, SM4/SM5 programs): the
// loop's own check and prepare run whether or not the head fuses, so that
// the flow checks' nesting stays in step with the program.
#include <gtest/gtest.h>

#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/check_prepare.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

using namespace iltest;

constexpr uint64_t kFuseLoops = 1ull << 19;

struct HeadLog {
  int heads = 0, loopChecks = 0, loopPrepares = 0, breakcChecks = 0;
  bool fuse = true, failBreakc = false;
};
HeadLog gHead;

// Fuses loop, comparison and breakc: the translation goes on after the
// breakc; nothing is emitted.
uint32_t fusingHead(ScHost*, ScCompileState*, ScIlInstruction** record, ScInstruction**) {
  ++gHead.heads;
  ScIlInstruction* loop = *record;
  if (gHead.fuse && loop->next && loop->next->next) *record = loop->next->next->next;
  return kScOk;
}

int countedLoopCheck(ScHost* host, ScIlInstruction* il) {
  ++gHead.loopChecks;
  return scCheckLoopSm4(host, il);
}
int countedPrepare(ScHost*, ScIlInstruction*, ScInstruction**) {
  ++gHead.loopPrepares;
  return 1;
}
int countedBreakcCheck(ScHost* host, ScIlInstruction* il) {
  ++gHead.breakcChecks;
  return gHead.failBreakc ? 0 : scCheckBreakSm3(host, il);
}
int emitsNothing(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }

struct LoopHeadCompile : IlCompile {
  ScOpcodeInfo row{};
  std::vector<ScPhase> phases;
  LoopHeadCompile() {
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    state->options |= kFuseLoops;
    gHead = HeadLog{};
    scSetTestLoopHeader(fusingHead);
  }
  ~LoopHeadCompile() {
    scSetTestLoopHeader(nullptr);
    scSetTestOpcodeRow(nullptr);
  }
  // One row of `opcode` with its slots replaced where given.
  void testRow(uint32_t opcode, int (*check)(ScHost*, ScIlInstruction*),
               int (*prepare)(ScHost*, ScIlInstruction*, ScInstruction**)) {
    row = *scLookupOpcodeInfo(opcode);
    if (check) row.check = check;
    if (prepare) row.prepare = prepare;
    // The loop keeps its own lowering, so that the breakc finds it open.
    if (opcode != kScIl4Loop) row.lower = emitsNothing;
    scSetTestOpcodeRow(&row);
  }
  // loop; lt r0.x, r1.x, r2.x; breakc_nz r0.x; endloop — one phase.
  void loopProgram() {
    op(kScIl4Loop);
    op(kScIl4Lt, rd(0, 1), {r(1), r(2)});
    op(kScIl4Breakc, {r(0)})->control = 1u << 7;
    op(kScIl4Endloop);
    phases.assign(1, ScPhase{});
    phases[0].firstIl = state->firstIl;
    phases[0].lastIl = last;
    program->phases = phases.data();
    state->phaseCount = 1;
  }
  uint32_t translate() { return scTranslateIl(&compile.host, state); }
};

// The endloop keeps its real check (and a lowering that needs no flow
// stack): it is accepted only when the fused loop's check opened the loop.
TEST(TranslateLoopHead, AFusedLoopOpensTheLoopItsEndloopCloses) {
  LoopHeadCompile f;
  f.testRow(kScIl4Endloop, nullptr, nullptr);
  f.loopProgram();
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(gHead.heads, 1);
  EXPECT_EQ(f.program->flowCheckDepth, 0u);
  EXPECT_EQ(f.program->flowCheckLoops, 0u);
  EXPECT_EQ(f.state->loweringFailed, 0u);
}

TEST(TranslateLoopHead, TheLoopRowsSlotsRunOnceWhetherOrNotTheHeadFuses) {
  for (const bool fuse : {true, false}) {
    SCOPED_TRACE(fuse);
    LoopHeadCompile f;
    gHead.fuse = fuse;
    f.testRow(kScIl4Loop, countedLoopCheck, countedPrepare);
    f.loopProgram();
    // The endloop's real check would close the loop again; stop before it.
    f.phases[0].lastIl = f.state->firstIl->next->next;
    ASSERT_EQ(f.translate(), kScOk);
    EXPECT_EQ(gHead.heads, 1);
    EXPECT_EQ(gHead.loopChecks, 1);
    EXPECT_EQ(gHead.loopPrepares, 1);
    EXPECT_EQ(f.program->flowCheckLoops, 1u) << "opened once";
  }
}

TEST(TranslateLoopHead, AFusedBreakcStillPassesItsCheck) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    LoopHeadCompile f;
    gHead.failBreakc = fails;
    f.testRow(kScIl4Breakc, countedBreakcCheck, nullptr);
    f.loopProgram();
    f.phases[0].lastIl = f.state->firstIl->next->next;
    EXPECT_EQ(f.translate(), fails ? kScBadProgram : kScOk);
    EXPECT_EQ(gHead.breakcChecks, 1);
    EXPECT_EQ(f.state->loweringFailed, 0u) << "a check failure is no lowering failure";
  }
}

// A head that takes the phase's last instruction ends the phase there: the
// next phase's instructions are not translated as this one's.
TEST(TranslateLoopHead, AHeadThatTakesThePhasesLastInstructionEndsThePhase) {
  LoopHeadCompile f;
  f.testRow(kScIl4Breakc, countedBreakcCheck, nullptr);
  f.loopProgram();
  f.phases[0].lastIl = f.state->firstIl->next->next;  // the breakc; the endloop follows
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(f.program->flowCheckLoops, 1u) << "the endloop was not checked";
}

// The real head: the loop, the compare and the breakc become one branch,
// which the endloop's back-branch returns to.
TEST(TranslateLoopHead, TheLoweringFusesTheHeadItself) {
  LoopHeadCompile f;
  scSetTestLoopHeader(nullptr);
  f.op(kScIl4Loop);
  f.op(kScIl4Ge, rd(1), {r(0), lit(8)});
  f.op(kScIl4Breakc, {r(1)})->control = 1u << 7;
  f.op(kScIl4Endloop);
  f.phases.assign(1, ScPhase{});
  f.phases[0].firstIl = f.state->firstIl;
  f.phases[0].lastIl = f.last;
  f.phases[0].loopReg = kScNoIndex;
  f.program->phases = f.phases.data();
  f.state->phaseCount = 1;
  ASSERT_EQ(f.translate(), kScOk);
  const ScInstruction* head = f.program->phases[0].first;
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->opcode, schw::kBCmp);
  EXPECT_EQ(head->condition, 3u) << "leaves when r0.x >= 8";
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->target, head) << "the back-branch follows the head";
  EXPECT_EQ(head->loopEnd, head->next);
  EXPECT_EQ(f.program->loopDepth, 0u);
  EXPECT_EQ(f.program->flowCheckLoops, 0u);
}

// loop; ge r1.x, r0.x, bound; breakc_nz r1.x; endloop, appended to `f`.
void boundedLoop(LoopHeadCompile& f, ScIlOperand bound) {
  f.op(kScIl4Loop);
  f.op(kScIl4Ge, rd(1), {r(0), bound});
  f.op(kScIl4Breakc, {r(1)})->control = 1u << 7;
  f.op(kScIl4Endloop);
}

void onePhase(LoopHeadCompile& f) {
  f.phases.assign(1, ScPhase{});
  f.phases[0].firstIl = f.state->firstIl;
  f.phases[0].lastIl = f.last;
  f.phases[0].loopReg = kScNoIndex;
  f.program->phases = f.phases.data();
  f.state->phaseCount = 1;
}

bool isPlainSm4Head(const ScInstruction* n) {
  return n->opcode == schw::kIb && n->flowKind == kScFlowLoopHead && n->condition == kScCondNone;
}

// A smoothstep turns the fused heads off for the rest of the compile: the
// loop before it fuses, the loop after it in the same phase is lowered on
// its own.
TEST(TranslateLoopHead, ALoopAfterASmoothstepDoesNotFuse) {
  LoopHeadCompile f;
  scSetTestLoopHeader(nullptr);
  boundedLoop(f, lit(8));
  f.op(kScIlGSstep, rd(5), {r(2), r(3), r(4)});
  boundedLoop(f, lit(8));
  onePhase(f);
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(f.state->options & kFuseLoops, 0u);
  std::vector<const ScInstruction*> fused, plain;
  for (const ScInstruction* n = f.program->phases[0].first; n; n = n->next) {
    if (n->opcode == schw::kBCmp && n->flowKind == kScFlowLoopHead) fused.push_back(n);
    if (isPlainSm4Head(n)) plain.push_back(n);
  }
  ASSERT_EQ(fused.size(), 1u);
  EXPECT_EQ(fused[0], f.program->phases[0].first) << "the first loop fused";
  EXPECT_EQ(plain.size(), 1u) << "the second loop has its own never-taken head";
  EXPECT_EQ(f.program->loopDepth, 0u);
}

// A head whose compare cannot be legalised (a constant register past the
// file) fails the translation as a lowering failure.
TEST(TranslateLoopHead, AHeadWhoseOperandsCannotBeLegalisedFailsTheCompile) {
  LoopHeadCompile f;
  scSetTestLoopHeader(nullptr);
  ScIlOperand bound = reg(2, kScConstantRegisters);
  boundedLoop(f, bound);
  onePhase(f);
  EXPECT_EQ(f.translate(), kScBadProgram);
  EXPECT_EQ(f.state->loweringFailed, 1u);
}

}  // namespace
