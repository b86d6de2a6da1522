// Predicate allocation over a hand-built block: predicates that all fit get
// distinct registers away from 0 and 7; more live predicates than registers
// are spilled into temporaries and reloaded in front of their readers, and
// a forward run over the allocated block finds each guard reading, in its
// hardware predicate register, the value the program means it to read.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "ir_list_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/colour.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kMov = 0x80030ca6;
constexpr uint32_t kFirstPredicate = 2048;

// One block (2) between the entry and the exit, with the tables of every
// register class.
struct Block {
  irtest::ListCompile c{256};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();

  Block() {
    c.withValueTables();
    c.withOtherClassTables(64);
    c.blocks[3].valid = 0;
    c.linkOneBlock();
  }
  ~Block() {
    scFreeBlockWorkArrays(state);
    scPoolFree(state, &program->notePool);
  }

  ScInstruction* mov(uint32_t kind, uint32_t dst) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = kMov;
    n->dst.kind = kind;
    n->dst.reg = dst;
    n->extraComponents = 0;
    n->phaseIndex = 0;
    n->blockIndex = 2;
    for (ScOperand& s : n->src) s.kind = kScKindImmediate;
    n->src[1].kind = n->src[2].kind = kScKindNull;
    return n;
  }
  // `count` predicates written one after another, then a temporary write
  // guarded by each, in the same order: all of them are live together.
  void livePredicates(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) mov(kScKindPredicate, kFirstPredicate + i);
    for (uint32_t i = 0; i < count; ++i) {
      ScInstruction* r = mov(kScKindGeneral, 4 * i);
      r->predicates[0] = ScGuard{kFirstPredicate + i, 1, 0};
    }
  }

  std::vector<ScInstruction*> nodes() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = c.phase.first; n; n = n == c.phase.last ? nullptr : n->next)
      out.push_back(n);
    return out;
  }
  uint32_t hwPredicate(const ScInstruction* n, uint32_t id, uint32_t isUse) {
    ScHwOperand q{kScKindPredicate, id};
    ScHwRegister r{};
    EXPECT_EQ(scOperandHwRegister(state, &q, n, isUse, &r), 1u);
    return r.number;
  }
};

// Runs the allocated block forwards: each hardware predicate register, and
// each temporary a spilled predicate went to, holds the original writer of
// the predicate it carries; every guard must find the writer of the
// predicate it had before allocation.
void expectGuardsReadTheirPredicates(Block& b, const std::map<const ScInstruction*,
                                                              const ScInstruction*>& wants) {
  std::map<uint32_t, const ScInstruction*> hw, temps;
  for (ScInstruction* n : b.nodes()) {
    const bool fromTemp = n->opcode == kMov && n->src[0].kind == kScKindGeneral;
    if (n->predicates[0].predUsed) {
      const uint32_t r = b.hwPredicate(n, n->predicates[0].predReg, 1);
      EXPECT_NE(r, 0u);
      EXPECT_NE(r, 7u);
      const auto want = wants.find(n);
      ASSERT_NE(want, wants.end());
      EXPECT_EQ(hw[r], want->second) << "guard of node " << n << " in p" << r;
    }
    if (n->dst.kind == kScKindPredicate) {
      const uint32_t r = b.hwPredicate(n, n->dst.reg, 0);
      EXPECT_NE(r, 0u);
      EXPECT_NE(r, 7u);
      hw[r] = fromTemp ? temps[n->src[0].reg] : n;
    } else if (n->dst.kind == kScKindGeneral && n->dst.reg >= kScPredicateSpillBase) {
      temps[n->dst.reg] = n;  // a predicate definition moved into a temporary
    }
  }
}

TEST(PredicateAllocation, LivePredicatesWithinTheBudgetGetDistinctRegisters) {
  Block b;
  b.livePredicates(14);
  std::map<const ScInstruction*, const ScInstruction*> wants;
  const std::vector<ScInstruction*> before = b.nodes();
  for (uint32_t i = 0; i < 14; ++i) wants[before[14 + i]] = before[i];
  ASSERT_EQ(scAllocatePredicateRegisters(b.state), kScOk);
  EXPECT_EQ(b.nodes().size(), before.size()) << "nothing was spilled";
  EXPECT_FALSE(b.program->flagByte & kScProgramPredicatesSpilled);
  std::set<uint32_t> registers;
  for (uint32_t i = 0; i < 14; ++i) registers.insert(b.hwPredicate(before[i], kFirstPredicate + i, 0));
  EXPECT_EQ(registers, (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(b.state->highestPredicateRegister, 15u);
  EXPECT_EQ(b.state->predicateRegisterLimit, 15u);
  expectGuardsReadTheirPredicates(b, wants);
}

TEST(PredicateAllocation, MoreLivePredicatesThanRegistersSpillIntoTemporaries) {
  for (uint32_t count : {15u, 20u}) {
    SCOPED_TRACE(count);
    Block b;
    b.livePredicates(count);
    std::map<const ScInstruction*, const ScInstruction*> wants;
    const std::vector<ScInstruction*> before = b.nodes();
    for (uint32_t i = 0; i < count; ++i) wants[before[count + i]] = before[i];
    ASSERT_EQ(scAllocatePredicateRegisters(b.state), kScOk);
    EXPECT_TRUE(b.program->flagByte & kScProgramPredicatesSpilled);
    uint32_t moved = 0, reloads = 0;
    for (ScInstruction* n : b.nodes()) {
      if (n->dst.kind == kScKindGeneral && n->dst.reg >= kScPredicateSpillBase) ++moved;
      if (n->dst.kind == kScKindPredicate && n->src[0].kind == kScKindGeneral) {
        ++reloads;
        EXPECT_GE(n->dst.reg, kScReloadPredicateFirst);
        EXPECT_GE(n->src[0].reg, kScPredicateSpillBase + 20) << "temporaries count from 21652";
      }
    }
    EXPECT_GE(moved, count - 14);
    EXPECT_EQ(reloads, moved) << "one reader each";
    EXPECT_LE(b.state->highestPredicateRegister, 15u);
    expectGuardsReadTheirPredicates(b, wants);
  }
}

TEST(PredicateAllocation, FailingAllocationsLeakNothing) {
  bool succeeded = false;
  for (uint64_t n = 1; n < 400 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    {
      Block b;
      b.livePredicates(16);
      qmtest::ScTestCompile::failFrom(n);
      const uint32_t status = scAllocatePredicateRegisters(b.state);
      qmtest::ScTestCompile::failFrom(0);
      succeeded = status == kScOk;
      if (!succeeded) {
        EXPECT_EQ(status, kScOutOfMemory);
      }
      scFreeRegisterTables(b.state);
    }
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
