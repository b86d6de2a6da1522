// Copy forwarding and move removal on small block programs: readers of a
// moved temporary read the move's source within a block and across blocks
// where the copy is available on every path; moves into themselves go.
#include "shaderbackend/passes/copies.h"

#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "sc_test_host.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kFadd = 0x80070800;
constexpr uint32_t kA = 0x1000, kB = 0x1010, kD = 0x1020, kE = 0x1030;

// A phase of blocks 2-4 (0 entry, 1 exit) with the given edges.
struct Blocks {
  irtest::ListCompile c{64};
  explicit Blocks(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[irtest::ListCompile::kBlocks - 1].valid = 0;
    for (auto [from, to] : edges) {
      ScBlock& f = c.blocks[from];
      f.succ[f.succ[0] < 0 ? 0 : 1] = to;
      for (int32_t& p : c.blocks[to].pred)
        if (p < 0) {
          p = from;
          break;
        }
    }
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Blocks() { scFreeBlockWorkArrays(c.state); }
  // opcode dst, a, b: a register source when below 0x10000, else the
  // immediate value - 0x10000.
  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b = 0) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->phaseIndex = 0;
    n->blockIndex = block;
    const uint32_t s[2] = {a, b};
    for (uint32_t i = 0; i < 3; ++i) n->src[i].relBase = -1;
    for (uint32_t i = 0; i < 2; ++i) {
      n->src[i].kind = s[i] >= 0x10000 ? kScKindImmediate : kScKindGeneral;
      n->src[i].reg = s[i] >= 0x10000 ? s[i] - 0x10000 : s[i];
    }
    return n;
  }
  std::vector<ScInstruction*> list() const { return c.list(); }
  std::vector<uint32_t> results(std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    for (uint32_t id : {kA, kA + 1, kB, kB + 1}) m.set(kScKindGeneral, id, 0x3f800000u + id);
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << m.errors()[0];
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
  uint32_t run() {
    uint32_t changed = 0;
    const uint32_t status = scRemoveRedundantMovesFlagged(c.state, &changed);
    EXPECT_TRUE(status != kScOk || !changed || (c.state->stateFlags & kScStateRebuildValues));
    return status;
  }
};

bool listed(const std::vector<ScInstruction*>& l, const ScInstruction* n) {
  for (const ScInstruction* x : l)
    if (x == n) return true;
  return false;
}

TEST(CopyForwarding, MovesIntoThemselvesAreDeletedOnlyWhenTheyCopyEveryComponentUnchanged) {
  struct Case {
    const char* name;
    uint32_t opcode, src, extra, modifier, scalar, guarded;
    bool removed;
  };
  const Case cases[] = {
      {"MOV of a component into itself", kMov, kA, 0, 0, 0, 0, true},
      {"FMOV of four components into themselves", kFmov, kA, 3, 0, 0, 0, true},
      {"MOV between two components of one register", kMov, kA + 1, 0, 0, 0, 0, false},
      {"negated FMOV", kFmov, kA, 0, kScHwModNegate, 0, 0, false},
      {"absolute MOV", kMov, kA, 0, kScHwModAbs, 0, 0, false},
      {"two components from a replicated source", kFmov, kA, 1, 0, 1, 0, false},
      {"predicated MOV", kMov, kA, 0, 0, 0, 1, false},
  };
  for (const Case& k : cases) {
    Blocks p({{0, 2}, {2, 1}});
    p.c.blocks[3].valid = 0;
    ScInstruction* m = p.op(2, k.opcode, kA, k.src);
    m->extraComponents = k.extra;
    m->src[0].modifier = k.modifier;
    if (k.scalar) m->src[0].latencyFlags |= kScOperandScalar;
    if (k.guarded) m->predicates[0] = ScGuard{2048, 1, 0};
    ASSERT_EQ(p.run(), kScOk) << k.name;
    EXPECT_EQ(!listed(p.list(), m), k.removed) << k.name;
  }
}

TEST(CopyForwarding, ReadersInABlockTakeTheMoveSourceUntilEitherSideIsWritten) {
  Blocks p({{0, 2}, {2, 1}});
  p.c.blocks[3].valid = 0;
  p.op(2, kMov, kD, kA);
  ScInstruction* use1 = p.op(2, kFadd, kE, kD, kD);
  p.op(2, kFadd, kA, kB, kB);  // the source changes: the copy dies
  ScInstruction* use2 = p.op(2, kFadd, kE + 1, kD, kB);
  ScInstruction* toPredicate = p.op(2, kMov, 2048, kB);
  toPredicate->dst.kind = kScKindPredicate;
  const std::vector<uint32_t> before = p.results({kE, kE + 1});
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(use1->src[0].reg, kA);
  EXPECT_EQ(use1->src[1].reg, kA);
  EXPECT_EQ(use2->src[0].reg, kD);
  EXPECT_EQ(p.results({kE, kE + 1}), before);
  // A move into a predicate register is no copy.
  EXPECT_EQ(scIsRecordableCopy(toPredicate, 0), 0u);
}

TEST(CopyForwarding, ImmediatesAndVectorMovesReachSingleComponentReaders) {
  Blocks p({{0, 2}, {2, 3}, {3, 1}});
  p.c.blocks[4].valid = 0;
  ScInstruction* imm = p.op(2, kMov, kD, 0x10000);  // d.x = 3.0
  imm->src[0].reg = 0x40400000u;
  ScInstruction* v = p.op(2, kFmov, kD + 1, kA);  // d.yzw = a.xyz
  v->extraComponents = 2;
  ScInstruction* one = p.op(3, kFadd, kE, kD, kB);         // d.x: the immediate
  ScInstruction* both = p.op(3, kFadd, kE + 1, kD, 0x10000);  // a second immediate: kept
  ScInstruction* z = p.op(3, kFadd, kE + 2, kD + 2, kB);   // d.z: a.y
  ScInstruction* wide = p.op(3, kFmov, kE + 4, kD + 1);    // a vector read: kept
  wide->extraComponents = 1;
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(one->src[0].kind, uint32_t(kScKindImmediate));
  EXPECT_EQ(one->src[0].reg, 0x40400000u);
  EXPECT_EQ(both->src[0].kind, uint32_t(kScKindGeneral));
  EXPECT_EQ(z->src[0].reg, kA + 1);
  EXPECT_EQ(wide->src[0].reg, kD + 1);
  // A vector move whose components leave their register is no copy.
  ScInstruction* across = p.op(3, kFmov, kD + 2, kA);
  across->extraComponents = 2;
  EXPECT_EQ(scIsRecordableCopy(across, 0), 0u);
}

// 2 -> 3 -> 4 and 2 -> 4: copies made in block 2 reach block 4 unless block 3
// writes one side.
TEST(CopyForwarding, OnlyCopiesAvailableOnEveryPathReachALaterBlock) {
  Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
  p.op(2, kMov, kD, kA);          // d.x = a.x
  p.op(2, kMov, kD + 1, kA + 1);  // d.y = a.y
  p.op(3, kFadd, kA + 1, kB, kB);  // one path writes a.y
  ScInstruction* x = p.op(4, kFadd, kE, kD, kB);
  ScInstruction* y = p.op(4, kFadd, kE + 1, kD + 1, kB);
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(x->src[0].reg, kA) << "available on both paths";
  EXPECT_EQ(y->src[0].reg, kD + 1) << "killed on one path";
}

TEST(CopyForwarding, CopiesIntoIlRegistersStayInTheirBlock) {
  Blocks p({{0, 2}, {2, 3}, {3, 1}});
  p.c.blocks[4].valid = 0;
  constexpr uint32_t kIl = 0xC7000;
  p.op(2, kMov, kIl, kA);
  ScInstruction* inBlock = p.op(2, kFadd, kE, kA, kB);
  ScInstruction* later = p.op(3, kFadd, kE + 1, kA, kB);
  for (ScInstruction* n : {inBlock, later}) n->src[0].reg = kIl;
  ASSERT_EQ(p.run(), kScOk);
  EXPECT_EQ(inBlock->src[0].reg, kA);
  EXPECT_EQ(later->src[0].reg, kIl);
}

TEST(CopyForwarding, RowFiveKeepsOnlyCopiesGeneratedOrPassedUnkilled) {
  uint32_t gen = 0b0011, kill = 0b0100, meet = 0b0110;
  ScWorkEntry n{};
  n.gen = &gen;
  n.kill = &kill;
  n.meet = &meet;
  uint32_t w = ~0u;
  scDataFlowProblemTable[5].transfer(&w, &n, &n, 1);
  EXPECT_EQ(w, 0b0011u);
  uint32_t other = 0b0001;
  scDataFlowProblemTable[5].meet(&w, &other, &n, 1);
  EXPECT_EQ(w, 0b0001u);
}

TEST(CopyForwarding, AFailedAllocationReturnsOutOfMemoryAndFreesItsTables) {
  uint32_t failures = 0;
  for (uint64_t failAt = 1; failAt < 12; ++failAt) {
    Blocks p({{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}});
    for (uint32_t i = 0; i < 40; ++i) p.op(2, kMov, kD + 4 * i, kA);
    p.op(4, kFadd, kE, kD, kB);
    const size_t live = qmtest::scLiveBlocks().size();
    qmtest::scFaults() = qmtest::ScFaultPlan{0, failAt};
    const uint32_t status = p.run();
    qmtest::scFaults() = qmtest::ScFaultPlan{};
    EXPECT_TRUE(status == kScOk || status == kScOutOfMemory) << failAt;
    failures += status == kScOutOfMemory;
    scFreeBlockWorkArrays(p.c.state);
    EXPECT_EQ(qmtest::scLiveBlocks().size(), live) << failAt;
  }
  EXPECT_GT(failures, 2u);
}

}  // namespace
