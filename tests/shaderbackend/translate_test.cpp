// The translation driver: the slot order on a working copy, the failure
// words, phases and the program's closing nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "il_test_builder.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

using namespace iltest;

// Each test builds an IL list in TranslateFixture, cuts it into phases, runs scTranslateIl and
// looks at the nodes left in each phase. Tests that care about the driver more than a real
// lowering put in a row with three test slots, which record their calls in the global gLog. Order
// matters: instructions first, then split, then translate, because split walks the finished list.
// Settings in gLog go in after the fixture is built, since its constructor clears them.
constexpr uint32_t kOpJump = 0x80401f08, kOpMovImm = 0x80411f00, kOpFmov = 0x80030c04;
constexpr uint32_t kSm5Hull = 0xFFFC0500;

// What the test slots saw and do.
struct SlotLog {
  std::vector<char> calls;
  int checkResult = 1, lowerResult = 1;
  // A test sets this before it translates; left null, sawCopy would come out true for whatever
  // record the slot got and prove nothing.
  ScIlInstruction* original = nullptr;
  bool sawCopy = false;
};
SlotLog gLog;

int testCheck(ScHost*, ScIlInstruction*) {
  gLog.calls.push_back('c');
  return gLog.checkResult;
}
int testPrepare(ScHost*, ScIlInstruction* copy, ScInstruction**) {
  gLog.calls.push_back('p');
  gLog.sawCopy = copy != gLog.original;
  // No test operand uses index 9, so a source register of 4 * 9 = 36 in a node shows that the
  // lowering read the changed copy.
  copy->slot[0].index = 9;  // handlers may rewrite the copy freely
  return 1;
}
int testLower(ScHost* host, ScIlInstruction* copy, ScInstruction** cursor) {
  gLog.calls.push_back('l');
  // Returns before anything is emitted, so a refused instruction adds no node here.
  if (!gLog.lowerResult) return 0;
  return scEmitUnary(host, copy, kOpFmov, cursor);
}

struct TranslateFixture : IlCompile {
  // The override holds a pointer to this member, so the destructor has to take it away before the
  // row dies.
  ScOpcodeInfo row{};
  std::vector<ScPhase> phases;

  explicit TranslateFixture(uint32_t version = kSm4Vertex) : IlCompile(version) {
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 16, state, 1), kScOk);
    gLog = SlotLog{};
  }
  ~TranslateFixture() { scSetTestOpcodeRow(nullptr); }
  // The test slots on the row of `opcode`.
  void useTestRow(uint32_t opcode) {
    // Starting from the real row keeps every field but the three slots as this opcode has them.
    row = *scLookupOpcodeInfo(opcode);
    row.check = testCheck;
    row.prepare = testPrepare;
    row.lower = testLower;
    scSetTestOpcodeRow(&row);
  }
  // Phases over consecutive runs of the IL list, `sizes` instructions each.
  void split(std::initializer_list<uint32_t> sizes) {
    phases.assign(sizes.size(), ScPhase{});
    ScIlInstruction* il = state->firstIl;
    size_t p = 0;
    // Sizes {1, 1, 1} over three instructions give three phases whose firstIl equals their lastIl.
    // Each size must be at least 1, as a 0 would still take one instruction, and the sum must not
    // pass the list's length, or the walk would go through a null next.
    for (uint32_t n : sizes) {
      phases[p].firstIl = il;
      for (uint32_t i = 1; i < n; ++i) il = il->next;
      phases[p++].lastIl = il;
      il = il->next;
    }
    // The program points into the vector's storage, so phases must not be resized while the
    // program is in use.
    program->phases = phases.data();
    state->phaseCount = uint32_t(phases.size());
  }
  size_t liveBefore = 0;
  uint32_t translate() {
    // Counted here and not in the constructor, so that blocks taken during set-up stay out of the
    // comparison.
    liveBefore = qmtest::ScTestCompile::liveHostBlocks();
    return scTranslateIl(&compile.host, state);
  }
  bool freedItsBlocks() const { return qmtest::ScTestCompile::liveHostBlocks() == liveBefore; }
  std::vector<ScInstruction*> list(ScInstruction* from) const {
    std::vector<ScInstruction*> out;
    // The cap ends the walk if a broken list loops back on itself.
    for (ScInstruction* n = from; n && out.size() < 1000; n = n->next) out.push_back(n);
    return out;
  }
};

bool isEndJump(const ScInstruction* n) {
  return n->opcode == kOpJump && (n->markFlags & 1) && (n->markFlags & kScMarkBranchTarget) &&
         n->flowKind == 21 && n->src[0].kind == kScKindImmediate && n->src[0].reg == 0;
}

TEST(TranslateIl, ARetProgramEndsPhaseZeroWithTheEndJump) {
  TranslateFixture f;
  f.op(kScIl4Ret);
  f.split({1});
  ScInstruction ret{};
  f.program->returnList = &ret;
  ASSERT_EQ(f.translate(), kScOk);
  ScPhase& main = f.program->phases[0];
  ASSERT_NE(main.first, nullptr);
  EXPECT_EQ(main.first, scChunkedArrayAt(&f.state->nodeArray, 0)) << "node 0 of the store";
  // The ret leaves no node of its own, so the end jump is both first and last.
  EXPECT_EQ(main.first, main.last);
  EXPECT_TRUE(isEndJump(main.last));
  EXPECT_EQ(ret.target, main.last) << "returns branch to the end jump";
  EXPECT_EQ(f.state->loweringFailed, 0u);
  EXPECT_TRUE(f.freedItsBlocks());
}

TEST(TranslateIl, SlotsRunInOrderOnACopyAndTagEveryNode) {
  TranslateFixture f;
  f.useTestRow(kScIl4Mov);
  // Mask 0x3 writes two components and gives two fmov nodes; the end jump makes the three counted
  // below.
  ScIlInstruction* mov = f.op(kScIl4Mov, rd(0, 0x3), {r(1)});
  mov->sourceTag = 7;
  gLog.original = mov;
  f.split({1});
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(std::string(gLog.calls.begin(), gLog.calls.end()), "cpl");
  EXPECT_TRUE(gLog.sawCopy);
  EXPECT_EQ(mov->slot[0].index, 1u) << "the record itself is untouched";
  const auto n = f.list(f.program->phases[0].first);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(mov->firstNode, n[0]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(n[i]->opcode, kOpFmov);
    EXPECT_EQ(n[i]->src[0].reg, 4 * 9u) << "lowered from the rewritten copy";
    EXPECT_EQ(n[i]->sourceTag, 7);
  }
  EXPECT_TRUE(isEndJump(n[2]));
}

TEST(TranslateIl, ALowerFailureSetsTheLoweringFailedWordAndACheckFailureDoesNot) {
  for (const bool checkFails : {false, true}) {
    SCOPED_TRACE(checkFails);
    TranslateFixture f;
    f.useTestRow(kScIl4Mov);
    f.op(kScIl4Mov, rd(0, 1), {r(1)});
    f.split({1});
    gLog.checkResult = checkFails ? 0 : 1;
    gLog.lowerResult = checkFails ? 1 : 0;
    // Both cases return the same status, so only loweringFailed tells a refusal by the lowering
    // from one by the check.
    EXPECT_EQ(f.translate(), kScBadProgram);
    EXPECT_EQ(f.state->loweringFailed, checkFails ? 0u : 1u);
    EXPECT_TRUE(f.freedItsBlocks()) << "the working copy is freed";
  }
}

TEST(TranslateIl, AnIndexableStoreWithoutItsArrayFailsTheTranslation) {
  TranslateFixture f;
  ScIlDestOperand d = dst(kIndexable, 0, 0x1);
  d.index0 = 3;
  f.op(kScIl4Mov, d, {r(1)});
  f.split({1});
  EXPECT_EQ(f.translate(), kScBadProgram);
  EXPECT_EQ(f.state->loweringFailed, 1u);
}

TEST(TranslateIl, AHullProgramEndsPhaseZeroAndGoesOnOnAFreshNode) {
  TranslateFixture f(kSm5Hull);
  f.useTestRow(kScIl4Mov);
  f.op(kScIl4Mov, rd(0, 1), {r(1)});
  f.op(kScIl4Mov, rd(0, 1), {r(2)});
  f.op(kScIl4Mov, rd(0, 1), {r(3)});
  f.split({1, 1, 1});
  ASSERT_EQ(f.translate(), kScOk);
  ScPhase* p = f.program->phases;
  ASSERT_NE(p[0].last, nullptr);
  EXPECT_TRUE(isEndJump(p[0].last));
  // A one-component mov gives one node, so phase 0 is that node and the end jump. The phases share
  // one list: phase 1 starts at the jump's next.
  EXPECT_EQ(p[0].first->next, p[0].last);
  ASSERT_NE(p[1].first, nullptr);
  EXPECT_EQ(p[1].first, p[0].last->next);
  EXPECT_EQ(p[1].first->src[0].reg, 4 * 9u);
  EXPECT_EQ(p[2].first, p[1].first->next);
  ASSERT_NE(p[2].last, nullptr);
  EXPECT_EQ(p[2].last, p[2].first);
  EXPECT_EQ(p[2].last->next, nullptr) << "the last phase ends the list";
}

TEST(TranslateIl, TheLeadingMovImmBecomesTheFirstNode) {
  TranslateFixture f;
  f.op(kScIl4Ret);
  f.split({1});
  f.state->stateFlags |= kScStateLeadingMovImm;
  f.program->callTemp = 5;
  ASSERT_EQ(f.translate(), kScOk);
  ScInstruction* first = f.program->phases[0].first;
  EXPECT_EQ(first->opcode, kOpMovImm);
  // Registers are numbered by component, four to a register: callTemp 5 gives 4 * 5 = 20.
  EXPECT_EQ(first->dst.reg, 20u);
  EXPECT_EQ(first->src[0].kind, kScKindImmediate);
  // The leading node counts as part of the first IL instruction, although that ret did not ask for
  // it.
  EXPECT_EQ(f.state->firstIl->firstNode, first);
  ASSERT_NE(first->next, nullptr);
  EXPECT_TRUE(isEndJump(first->next));
}

TEST(TranslateIl, RelativeInputsDropTheSignatureCounts) {
  TranslateFixture f(kSm3Vertex);
  f.op(kScIl3Ret);
  f.split({1});
  f.state->setFlag(kScFlagInputsRelative);
  f.state->inputTable.registerCount = 4;
  f.state->inputTable.highestDeclared = 6;
  f.state->outputTable.registerCount = 3;
  ASSERT_EQ(f.translate(), kScOk);
  EXPECT_EQ(f.state->inputTable.registerCount, 0u);
  EXPECT_EQ(f.state->inputTable.word1, 6u);
  EXPECT_EQ(f.state->outputTable.registerCount, 0u);
}

}  // namespace
