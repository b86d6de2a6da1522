// What the translation reports when a lowering fails: lack of memory for a
// node (0x80000002) is told apart from an instruction the lowering refuses
// (0x80000003); both set the lowering-failed word.
#include <gtest/gtest.h>

#include "il_test_builder.h"
#include "shaderbackend/compile/steps.h"

namespace {

using namespace iltest;

// A two-instruction SM4 program on a node store that needs a new chunk every
// second node, so the lowering itself runs into allocations.
struct SmallStore : IlCompile {
  ScPhase phase{};
  SmallStore() {
    EXPECT_EQ(scChunkedArrayInit(&state->nodeArray, sizeof(ScInstruction), 2, state, 1), kScOk);
  }
  void finish() {
    phase.firstIl = state->firstIl;
    phase.lastIl = last;
    program->phases = &phase;
    state->phaseCount = 1;
  }
};

TEST(LoweringMemory, ANodeThatCannotBeCreatedEndsTheTranslationWithOutOfMemory) {
  uint32_t inLowering = 0;
  bool completed = false;
  for (uint64_t k = 1; k < 200 && !completed; ++k) {
    SCOPED_TRACE(k);
    SmallStore s;
    s.op(kScIl4Mov, rd(0, 0xF), {r(1)});
    s.op(kScIl4Mul, rd(2, 0xF), {r(0), r(1)});
    s.finish();
    s.exhaustScratch();  // new node chunks now go through the fault plan
    qmtest::ScTestCompile::failFrom(k);
    const uint32_t status = scTranslateIl(&s.compile.host, s.state);
    qmtest::ScTestCompile::failFrom(0);
    if (status == kScOk) {
      completed = true;
      continue;
    }
    EXPECT_EQ(status, kScOutOfMemory);
    if (s.state->loweringFailed) ++inLowering;
  }
  EXPECT_TRUE(completed) << "the sweep reached a translation without failures";
  EXPECT_GT(inLowering, 0u) << "some failures hit the lowering handlers";
}

TEST(LoweringMemory, ARefusedInstructionStillEndsWithBadProgram) {
  SmallStore s;
  ScIlDestOperand d = dst(kIndexable, 0, 0x1);
  d.index0 = 3;  // an indexable temporary that was never declared
  s.op(kScIl4Mov, d, {r(1)});
  s.finish();
  EXPECT_EQ(scTranslateIl(&s.compile.host, s.state), kScBadProgram);
  EXPECT_EQ(s.state->loweringFailed, 1u);
}

}  // namespace
