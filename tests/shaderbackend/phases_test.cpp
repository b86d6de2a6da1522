// Phases: the split of the IL list, subroutine inlining, the hull phases,
// the call graph and its resets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "il_program_fixture.h"
#include "shaderbackend/compile/phases.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kPs40 = 0xFFFF0400;
// Tests that leave this option bit clear see every subroutine kept as its own phase, so tests of
// surviving call structure rely on it being absent.
constexpr uint64_t kInline = 1ull << 20;

using iltest::IlProgram;

// Main calls subroutines 0..n-1 in turn; subroutine k holds `body` movs of
// r(k) (add instead of mov so that they count) and a ret.
void subroutines(IlProgram& p, uint32_t n, uint32_t body, uint32_t callsEach = 1) {
  // All call sites precede main's ret. With n = 2 and callsEach = 2 main reads call 0, call 0,
  // call 1, call 1, ret.
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t c = 0; c < callsEach; ++c) IlProgram::src(p.add(0x84), 0, 18, k);
  p.add(0xbe);
  for (uint32_t k = 0; k < n; ++k) {
    p.label(k);
    // The destination register equals the subroutine's index, which lets a test tell whose body an
    // inlined instruction came from.
    for (uint32_t i = 0; i < body; ++i) IlProgram::src(p.op(0x80, 0, k), 0, 0, 9);
    p.add(0xbe);
  }
}

TEST(Phases, OnePhaseWithoutLabels) {
  IlProgram p(kPs40);
  p.op(0xb6, 0, 0);
  ScIlInstruction* last = p.op(0xb6, 0, 1);
  // The last argument is the number of phase records to make room for: main plus one per label, so
  // 1 here.
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 1), kScOk);
  EXPECT_EQ(p.state->phaseCount, 1u);
  EXPECT_EQ(p.program->phases[0].firstIl, p.state->firstIl);
  EXPECT_EQ(p.program->phases[0].lastIl, last);
  EXPECT_EQ(p.program->phases[0].label, kScNone);
}

TEST(Phases, PhaseRecordsFlagsAndCounts) {
  IlProgram p(kPs40);
  p.add(0x9f);
  p.add(0x95);
  IlProgram::src(p.add(0x84), 0, 18, 1);
  p.add(0xbe);
  p.label(1);
  p.add(0xcc);
  p.add(0xb0);
  p.add(0xbf);
  p.add(0xbe);
  p.label(2);
  IlProgram::src(p.add(0x84), 0, 18, 2);  // calls itself
  p.add(0xbe);
  // scBuildPhaseRecords is called directly here, without scSplitIntoPhases to allocate the array,
  // so the test supplies three zeroed records and their capacity.
  p.program->phases = new ScPhase[3]{};
  p.program->phaseCapacity = 3;
  scBuildPhaseRecords(&p.compile.host, p.state);
  ScPhase* ph = p.program->phases;
  ASSERT_EQ(p.state->phaseCount, 3u);
  EXPECT_EQ(ph[0].ifCount, 1u);
  EXPECT_EQ(ph[0].flags & (kScPhaseNoCall | kScPhaseOneReturn), kScPhaseOneReturn);
  // Main holds instructions 0 to 3, and its last is the ret directly before the first label.
  EXPECT_EQ(ph[0].lastIl, p.at(3));
  EXPECT_EQ(ph[1].label, 1u);
  EXPECT_EQ(ph[1].switchCount, 1u);
  EXPECT_EQ(ph[1].loopCount, 1u);
  // Both 0xbf and 0xbe count as returns, which makes this phase one of many returns, while main
  // with its single 0xbe has one.
  EXPECT_EQ(ph[1].flags & (kScPhaseNoCall | kScPhaseManyReturns),
            kScPhaseNoCall | kScPhaseManyReturns);
  EXPECT_TRUE(ph[2].flags & kScPhaseRecursive);
  EXPECT_EQ(ph[2].lastIl, p.tail);
  // The array came from new[], so it is released by delete[] here and the pointer cleared before
  // the fixture is destroyed.
  delete[] p.program->phases;
  p.program->phases = nullptr;

  // More labels than records is refused rather than written past the array.
  IlProgram q(kPs40);
  subroutines(q, 3, 1);
  // Three subroutines and main need four records, but there is room for two.
  EXPECT_EQ(scSplitIntoPhases(&q.compile.host, q.state, 2), kScBadProgram);
  EXPECT_EQ(q.program->phases, nullptr);
}

TEST(Phases, SmallSubroutinesAreInlined) {
  IlProgram p(kPs40);
  p.state->options = kInline;
  subroutines(p, 2, 2);
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 3), kScOk);
  EXPECT_EQ(p.state->phaseCount, 1u);
  // The rets of both subroutines disappear with their labels and calls; the one left belongs to
  // main.
  EXPECT_EQ(p.opcodes(), (std::vector<uint32_t>{0x80, 0x80, 0x80, 0x80, 0xbe}));
  // Instruction 2 is the first of the second body, so its destination is r1. This shows that the
  // bodies follow the order of the calls.
  EXPECT_EQ(p.at(2)->dst[0].index, 1u);
  EXPECT_EQ(p.program->phases[0].lastIl, p.at(4));
  // phaseCount no longer covers this record, so it must not hold on to a block array.
  EXPECT_EQ(p.program->phases[1].blocks, nullptr);

  // Without the option they stay.
  IlProgram q(kPs40);
  subroutines(q, 2, 2);
  ASSERT_EQ(scSplitIntoPhases(&q.compile.host, q.state, 3), kScOk);
  EXPECT_EQ(q.state->phaseCount, 3u);
}

TEST(Phases, SubroutineCalledTwiceStaysWhenItIsLarge) {
  // The boundary is the last case: a body of 4 costs (4 + 1) x 2 = 10, which does not exceed 10,
  // so it is inlined and one phase remains.
  struct Case {
    uint32_t body, phases;
  } cases[] = {{5, 2}, {6, 2}, {4, 1}};  // counted: body + ret; 6 x 2 and 7 x 2 > 10
  for (const Case& c : cases) {
    IlProgram p(kPs40);
    p.state->options = kInline;
    subroutines(p, 1, c.body, 2);
    ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 2), kScOk);
    EXPECT_EQ(p.state->phaseCount, c.phases) << c.body;
    if (c.phases == 2) {
      EXPECT_TRUE(p.program->phases[1].flags2 & kScPhaseCalledOften);
      EXPECT_EQ(p.program->phases[1].label, 0u);
    }
  }
}

TEST(Phases, ConditionalCallIsGuardedByAnIf) {
  IlProgram p(kPs40);
  p.state->options = kInline;
  // A conditional call has its condition in slot 0 and the label in slot 1, whereas the plain call
  // 0x84 carries the label in slot 0.
  ScIlInstruction* c = p.add(0x85);
  c->control = 1u << 7;
  IlProgram::src(c, 0, 0, 4, 0);
  IlProgram::src(c, 1, 18, 0);
  p.add(0xbe);
  p.label(0);
  p.op(0x80, 0, 1);
  p.add(0xbe);
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 2), kScOk);
  ASSERT_EQ(p.opcodes(), (std::vector<uint32_t>{0x9f, 0x80, 0x95, 0xbe}));
  EXPECT_EQ(p.at(0)->slot[0].index, 4u);
  // The control bits move to the if together with the condition operand, so the guard tests the
  // register in the way the call did.
  EXPECT_EQ(p.at(0)->control, 1u << 7);
}

TEST(Phases, CallsNested32DeepInline31Levels) {
  IlProgram p(kPs40);
  p.state->options = kInline;
  IlProgram::src(p.add(0x84), 0, 18, 0);
  p.add(0xbe);
  for (uint32_t k = 0; k < 32; ++k) {
    p.label(k);
    p.op(0x80, 0, k);
    // Each subroutine calls the next, and the last one calls nothing, so the chain ends without
    // recursion.
    if (k + 1 < 32) IlProgram::src(p.add(0x84), 0, 18, k + 1);
    p.add(0xbe);
  }
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 33), kScOk);
  ASSERT_EQ(p.state->phaseCount, 2u);
  EXPECT_EQ(p.program->phases[1].label, 31u);
  // Labels 0 to 30 are flattened into main, giving 31 adds. The call to label 31 stays, followed
  // by main's ret and the remaining subroutine.
  std::vector<uint32_t> expected(31, 0x80);
  expected.push_back(0x84);
  expected.push_back(0xbe);
  expected.push_back(0xac);
  expected.push_back(0x80);
  expected.push_back(0xbe);
  EXPECT_EQ(p.opcodes(), expected);
}

TEST(Phases, HullPhasesBecomeSubroutines) {
  IlProgram p(0xFFFC0500);
  p.add(0xf1);
  p.add(0xf2);
  p.op(0xb6, 41, 0);
  p.add(0xf3);
  p.op(0x119, 0, 0);  // dcl_hs_fork_instances moves to the main program
  p.op(0xb6, 41, 1);
  p.add(0xf3);
  p.op(0xb6, 41, 2);
  p.add(0xf4);
  p.op(0xb6, 41, 3);
  // The count goes in as the main program alone and comes out with the four hull phases added,
  // ready to pass to scSplitIntoPhases.
  uint32_t phases = 1;
  ASSERT_EQ(scPrepareHullPhases(&p.compile.host, p.state, &phases), kScOk);
  EXPECT_EQ(phases, 5u);
  EXPECT_EQ(p.opcodes(), (std::vector<uint32_t>{0xf1, 0x84, 0x119, 0x84, 0x84, 0x84, 0xbe, 0xac,
                                                0xb6, 0xac, 0xb6, 0xac, 0xb6, 0xac, 0xb6, 0xbe}));
  // Control point, two forks, join, in program order. The two forks get consecutive labels.
  const uint32_t labels[] = {4096, 4097, 4098, 4225};
  for (uint32_t k = 0; k < 4; ++k) {
    // The moved declaration sits at index 2 between the first call and the others, so the calls
    // are at 1, 3, 4 and 5. The labels follow main's ret at 7, 9, 11 and 13.
    EXPECT_EQ(p.at(k < 1 ? 1 : k + 2)->slot[0].index, labels[k]);
    EXPECT_EQ(p.at(k < 1 ? 1 : k + 2)->slot[0].type, 18u);
    EXPECT_EQ(p.at(7 + 2 * k)->slot[0].index, labels[k]);
  }
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, phases), kScOk);
  ASSERT_EQ(p.state->phaseCount, 5u);
  const uint8_t kinds[] = {kScPhaseHullControlPoint, kScPhaseHullFork, kScPhaseHullFork,
                           kScPhaseHullJoin};
  // Phase 0 is the main program that makes the calls, so hull phase k is record k + 1.
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(p.program->phases[k + 1].label, labels[k]);
    EXPECT_EQ(p.program->phases[k + 1].flags2 & 0xE, kinds[k]);
  }

  // An empty hull program, or one that starts with a label, is refused.
  IlProgram empty(0xFFFC0500);
  EXPECT_EQ(scPrepareHullPhases(&empty.compile.host, empty.state, &phases), kScBadProgram);
  IlProgram labelled(0xFFFC0500);
  labelled.label(0);
  EXPECT_EQ(scPrepareHullPhases(&labelled.compile.host, labelled.state, &phases), kScBadProgram);
}

TEST(Phases, CallGraphSetUpAndResets) {
  IlProgram p(kPs40);
  subroutines(p, 2, 6, 2);
  ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 3), kScOk);
  ASSERT_EQ(p.state->phaseCount, 3u);
  ScProgram* prog = p.program.get();
  ASSERT_EQ(scBuildCallGraph(p.state), kScOk);
  EXPECT_GE(prog->callEdgeCapacity, 12u);
  for (uint32_t i = 0; i < 3; ++i) {
    const ScPhase& ph = prog->phases[i];
    ASSERT_NE(ph.blocks, nullptr);
    EXPECT_EQ(ph.blockCount, 64u);
    EXPECT_EQ(ph.blocks[0].valid, 1u);
    EXPECT_EQ(ph.blocks[1].succ[0], -1);
    EXPECT_EQ(ph.blocks[2].valid, 0u);
    EXPECT_EQ(ph.loopReg, -1);
    EXPECT_EQ(ph.workArrays, &ph.work[0]);
    // The phases share one cycle-edge storage, and phase i starts at offset i.
    EXPECT_EQ(ph.cycleEdges, prog->cycleEdgeStorage + i);
    EXPECT_EQ(ph.minDepth, i == 0 ? 0 : 1);
  }
  // The reset stops at the first clear flag: blocks 2 and 3 are cleared, block 4 is already clear,
  // and block 5 keeps its 1.
  prog->phases[1].blocks[2].valid = prog->phases[1].blocks[3].valid = 1;
  prog->phases[1].blocks[5].valid = 1;  // past the first clear one
  // List heads and edge count have to be reset together; a head left at 4 would refer to an edge
  // that the emptied table no longer has.
  prog->phases[2].callerHead = 4;
  prog->callEdgeCount = 3;
  scResetIlBlockFlags(&p.compile.host, p.state);
  EXPECT_EQ(prog->phases[1].blocks[2].valid, 0u);
  EXPECT_EQ(prog->phases[1].blocks[3].valid, 0u);
  EXPECT_EQ(prog->phases[1].blocks[5].valid, 1u);
  EXPECT_EQ(prog->phases[2].callerHead, -1);
  EXPECT_EQ(prog->callEdgeCount, 0u);
}

TEST(Phases, AllocationFailuresFreeWhatTheStepAllocated) {
  // Allocation n and all later ones fail, so rising n moves the failure through the step one
  // allocation at a time until a run succeeds.
  for (uint64_t n = 1; n < 40; ++n) {
    IlProgram p(kPs40);
    p.state->options = kInline;
    subroutines(p, 3, 2);
    // Counted after the program is built, so that a difference can come only from the step under
    // test.
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scSplitIntoPhases(&p.compile.host, p.state, 4);
    qmtest::ScTestCompile::failFrom(0);
    if (status == kScOk) {
      EXPECT_EQ(p.state->phaseCount, 1u);
      break;
    }
    EXPECT_EQ(status, kScOutOfMemory) << n;
    EXPECT_EQ(p.program->phases, nullptr);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before) << n;
  }
  // The same for a rebuild of the call graph over phases that hold blocks.
  for (uint64_t n = 1; n < 20; ++n) {
    IlProgram p(kPs40);
    subroutines(p, 2, 6, 2);
    ASSERT_EQ(scSplitIntoPhases(&p.compile.host, p.state, 3), kScOk);
    // With one block array missing, the rebuild has something to allocate while the other phases
    // still hold theirs.
    scFree(&p.compile.host, p.program->phases[2].blocks);  // this call allocates it again
    p.program->phases[2].blocks = nullptr;
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scBuildCallGraph(p.state);
    qmtest::ScTestCompile::failFrom(0);
    if (status == kScOk) break;
    EXPECT_EQ(status, kScOutOfMemory);
    // Arrays that were there before the call survive its failure; the one for phase 2 must not be
    // left half set up.
    EXPECT_NE(p.program->phases[0].blocks, nullptr);
    EXPECT_EQ(p.program->phases[2].blocks, nullptr);
    EXPECT_LE(qmtest::ScTestCompile::liveHostBlocks(), before) << n;
  }
}

}  // namespace
