// Re-issuing interpolations across a register-pressure peak: when the peak
// stands out enough, a value defined before it in another block and read
// around it is recomputed before each read and its definition removed; one
// defined in the peak block keeps its definition; values of excluded
// interpolations stay; failed copies remove nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/reissue.h"
#include "shaderbackend/regalloc/values.h"

namespace {

// Runs scRematerialiseInterpolants on small hand-built programs and checks which instructions
// remain and where copies land. Peak links five blocks into a chain, and op() adds instructions
// with a chosen opcode, destination, pressure and at most one register read. The tests keep the
// returned pointers, so they can tell an original definition from a copy with the same opcode.
// Pressures are given by hand, which lets a test place the peak exactly between two reads.
constexpr uint32_t kIntpLinear = 0x00011400, kIntpSampIs = 0x00011421;
constexpr uint32_t kAdd = 0x80070801;
constexpr uint32_t kMov = 0x80030CA6;

// 0 -> 2 -> 3 -> 4 -> 1; block 3 is where the pressure peaks.
struct Peak {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  Peak() {
    c.withValueTables();
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      // -1 marks a missing edge. Zero would not do, because block 0 is a real block.
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    // Each edge is entered at both ends. One pred slot is enough, since no block in the chain has
    // two predecessors; block 1 comes last despite its number.
    for (auto [from, to] : {std::pair{0, 2}, {2, 3}, {3, 4}, {4, 1}}) {
      c.blocks[from].succ[0] = to;
      c.blocks[to].pred[0] = from;
    }
    c.phase.workArrays = &c.phase.work[0];
    c.phase.callerHead = c.phase.calleeHead = -1;
  }
  // The allocation failure test frees the work arrays itself before this runs, so
  // scFreeBlockWorkArrays must accept a second call on the same state.
  ~Peak() {
    scFreeBlockWorkArrays(state);
    scPoolFree(state, &program->notePool);
  }
  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t pressure,
                    int32_t reads = -1) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = 0;
    n->dst.reg = dst;
    n->extraComponents = 0;
    n->phaseIndex = 0;
    n->pressureCount = pressure;
    // Every source starts as kind 3, so an instruction reads a register only when reads is zero or
    // more, and then only through src[0].
    for (ScOperand& s : n->src) s.kind = 3;
    if (reads >= 0) {
      n->src[0].kind = 0;
      n->src[0].reg = uint32_t(reads);
    }
    return n;
  }
  std::vector<ScInstruction*> list() const { return c.list(); }
  size_t copiesOf(uint32_t opcode) const {
    const std::vector<ScInstruction*> l = list();
    return size_t(std::count_if(l.begin(), l.end(),
                                [&](ScInstruction* n) { return n->opcode == opcode; }));
  }
};

TEST(Reissue, PressureThatDoesNotStandOutChangesNothing) {
  struct Case {
    const char* what;
    // The lead counts against the higher side: 33 over 30 is 3, although it is 13 over 20. In the
    // last row the lead is 290, so it is the height of 300 that rules the peak out.
    uint32_t before, peak, after;
  } cases[] = {
      {"no pressure counts", 0, 0, 0},
      {"a lead of 3", 30, 33, 20},
      {"a peak above 255", 10, 300, 20},
  };
  for (const Case& k : cases) {
    Peak p;
    p.op(2, kIntpLinear, 40, k.before);
    p.op(3, kAdd, 60, k.before, 40);
    p.op(3, kMov, 64, k.peak);
    p.op(3, kAdd, 68, k.after, 40);
    p.op(4, kAdd, 72, k.after, 68);
    const std::vector<ScInstruction*> before = p.list();
    EXPECT_EQ(scRematerialiseInterpolants(p.state), kScOk) << k.what;
    // Compares node pointers in order, so a definition replaced by an identical copy would also
    // fail.
    EXPECT_EQ(p.list(), before) << k.what;
  }
}

TEST(Reissue, AValueReadAroundThePeakIsRecomputedBeforeEachRead) {
  Peak p;
  ScInstruction* def = p.op(2, kIntpLinear, 40, 10);
  ScInstruction* r1 = p.op(3, kAdd, 60, 30, 40);
  // The peak of 40 lies between the two reads of register 40 and does not read it itself. It leads
  // its neighbours, 30 and 20, by at least 10.
  p.op(3, kMov, 64, 40);
  ScInstruction* r2 = p.op(3, kAdd, 68, 20, 40);
  p.op(4, kAdd, 72, 20, 68);
  ASSERT_EQ(scRematerialiseInterpolants(p.state), kScOk);
  const std::vector<ScInstruction*> l = p.list();
  EXPECT_EQ(std::find(l.begin(), l.end(), def), l.end()) << "the first definition is removed";
  // Two in total with the original gone means one copy for each read.
  ASSERT_EQ(p.copiesOf(kIntpLinear), 2u);
  EXPECT_EQ(r1->prev->opcode, kIntpLinear);
  EXPECT_EQ(r2->prev->opcode, kIntpLinear);
  // The copy writes register 40 again, the register r2 was built to read.
  EXPECT_EQ(r2->prev->dst.reg, 40u);
  // The block maximum is the highest count among its instructions: 40 out of 30, 40 and 20 here,
  // and 10 for the lone definition in block 2.
  EXPECT_EQ(p.c.blocks[3].pressureMax, 40u);
  EXPECT_EQ(p.c.blocks[2].pressureMax, 10u);
}

TEST(Reissue, ADefinitionInThePeakBlockStaysAndTheLaterReadGetsACopy) {
  Peak p;
  p.op(2, kAdd, 80, 10);
  ScInstruction* def = p.op(3, kIntpLinear, 40, 20);
  ScInstruction* r1 = p.op(3, kAdd, 60, 20, 40);
  p.op(3, kMov, 64, 40);
  ScInstruction* r2 = p.op(3, kAdd, 68, 20, 40);
  p.op(4, kAdd, 72, 20, 68);
  ASSERT_EQ(scRematerialiseInterpolants(p.state), kScOk);
  // The first read still directly follows its definition, so no copy was put between them. The
  // count of two below is therefore the definition plus one copy before r2.
  EXPECT_EQ(r1->prev, def);
  EXPECT_EQ(p.copiesOf(kIntpLinear), 2u);
  EXPECT_EQ(r2->prev->opcode, kIntpLinear);
}

TEST(Reissue, ExcludedInterpolationsAreNeverReissued) {
  Peak p;
  // Registers and pressures match the test where the value is recomputed, so the opcode alone
  // accounts for the different outcome.
  p.op(2, kIntpSampIs, 40, 10);
  p.op(3, kAdd, 60, 30, 40);
  p.op(3, kMov, 64, 40);
  p.op(3, kAdd, 68, 20, 40);
  p.op(4, kAdd, 72, 20, 68);
  const std::vector<ScInstruction*> before = p.list();
  ASSERT_EQ(scRematerialiseInterpolants(p.state), kScOk);
  EXPECT_EQ(p.list(), before);
}

TEST(Reissue, AFailedCopyRemovesNoDefinition) {
  bool succeeded = false;
  // Each round builds a fresh program and moves the point of failure one step later, until the
  // pass gets through.
  for (uint64_t k = 1; k < 400 && !succeeded; ++k) {
    Peak p;
    ScInstruction* def = p.op(2, kIntpLinear, 40, 10);
    p.op(3, kAdd, 60, 30, 40);
    p.op(3, kMov, 64, 40);
    p.op(3, kAdd, 68, 20, 40);
    p.op(4, kAdd, 72, 20, 68);
    // Taken after the program is built, so that only blocks left over from the pass can change the
    // count.
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(k);
    const uint32_t st = scRematerialiseInterpolants(p.state);
    qmtest::ScTestCompile::failFrom(0);
    // The work arrays have to go before the count is compared; waiting for the destructor would
    // make them look like a leak.
    scFreeBlockWorkArrays(p.state);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held) << k;
    const std::vector<ScInstruction*> l = p.list();
    if (st == kScOk) {
      succeeded = true;
      EXPECT_EQ(std::find(l.begin(), l.end(), def), l.end());
    } else {
      EXPECT_EQ(st, kScOutOfMemory) << k;
      EXPECT_NE(std::find(l.begin(), l.end(), def), l.end()) << "kept after failure " << k;
    }
  }
  // Without this, a pass that failed in all 399 rounds would go unnoticed and the success branch
  // would never have been tested.
  EXPECT_TRUE(succeeded);
}

}  // namespace
