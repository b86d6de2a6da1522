// Move coalescing on small block programs: a copy between a token register
// and a temporary disappears when the web can take the copy's destination,
// and stays when a reader, a write or the program's exit needs the two
// registers apart. Every case also runs in the test evaluator, which must
// see the same results before and after.
#include "shaderbackend/passes/coalesce.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kFadd = 0x80070800, kFmul = 0xa0070801;
constexpr uint32_t kT = 0x1000, kT2 = 0x1010, kR0 = 0, kR1 = 4, kR2 = 8;

// A phase of blocks 2-5 (0 entry, 1 exit) with the given edges, and value
// tables for the pass to rebuild.
struct Blocks {
  irtest::ListCompile c{64};
  explicit Blocks(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
    c.withValueTables();
    c.program->freshIdCounter = 22400;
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
  ~Blocks() {
    scFreeBlockWorkArrays(c.state);
    scPoolFree(c.state, &c.program->notePool);
  }
  // opcode dst, a, b: a register source when below 0x10000, else the
  // immediate value - 0x10000.
  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b = 0) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->phaseIndex = 0;
    const uint32_t s[2] = {a, b};
    for (uint32_t i = 0; i < 2; ++i) {
      n->src[i].kind = s[i] >= 0x10000 ? kScKindImmediate : kScKindGeneral;
      n->src[i].reg = s[i] >= 0x10000 ? s[i] - 0x10000 : s[i];
    }
    return n;
  }
  static uint32_t imm(float f) { return 0x10000 + (std::bit_cast<uint32_t>(f) & 0xFFFF0000u); }

  std::vector<ScInstruction*> list() const { return c.list(); }
  // The registers `ids` after running the list.
  std::vector<uint32_t> results(std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << m.errors()[0];
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
  // Runs the pass; the given registers keep their results.
  void coalesce(std::initializer_list<uint32_t> ids) {
    const std::vector<uint32_t> before = results(ids);
    ASSERT_EQ(scCoalesceMoves(c.state), kScOk);
    EXPECT_EQ(results(ids), before) << listing::phaseListing(c.state);
  }
  bool contains(const ScInstruction* n) const {
    for (const ScInstruction* x : list())
      if (x == n) return true;
    return false;
  }
};

TEST(CoalesceMoves, ATemporaryCopiedIntoATokenRegisterIsDefinedThere) {
  Blocks b({{0, 2}, {2, 1}});
  ScInstruction* def = b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f));
  ScInstruction* copy = b.op(2, kFmov, kR0, kT);
  ScInstruction* reader = b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
  b.coalesce({kR0, kR1});
  EXPECT_FALSE(b.contains(copy)) << "the copy went";
  EXPECT_EQ(def->dst.reg, kR0);
  EXPECT_EQ(reader->src[0].reg, kR0);
  EXPECT_EQ(b.list().size(), 2u);
}

TEST(CoalesceMoves, ATokenRegisterCopiedIntoATemporaryIsRenamed) {
  // Downward: r1 is defined in an earlier block; the temporary's reader
  // follows the copy.
  Blocks b({{0, 2}, {2, 3}, {3, 1}});
  ScInstruction* def = b.op(2, kFadd, kR1, Blocks::imm(1.5f), Blocks::imm(0.5f));
  ScInstruction* copy = b.op(3, kFmov, kT, kR1);
  ScInstruction* reader = b.op(3, kFmul, kR2, kT, Blocks::imm(2.0f));
  b.coalesce({kR2});
  EXPECT_FALSE(b.contains(copy));
  EXPECT_EQ(def->dst.reg, kT);
  EXPECT_EQ(reader->src[0].reg, kT);
}

TEST(CoalesceMoves, CopiesThatMustStayStay) {
  struct Case {
    const char* what;
    void (*build)(Blocks&, ScInstruction** copy);
  };
  const Case cases[] = {
      {"upward, the temporary is also read in another block",
       [](Blocks& b, ScInstruction** copy) {
         b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f));
         *copy = b.op(2, kFmov, kR0, kT);
         b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
         b.op(3, kFmul, kR2, kT, Blocks::imm(3.0f));
       }},
      {"the destination is written elsewhere too",
       [](Blocks& b, ScInstruction** copy) {
         b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f));
         *copy = b.op(2, kFmov, kR0, kT);
         b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
         b.op(3, kFadd, kR0, Blocks::imm(4.0f), Blocks::imm(4.0f));
         b.op(3, kFmul, kR2, kR0, Blocks::imm(3.0f));
       }},
      {"downward, the copy's temporary is read in a later block",
       [](Blocks& b, ScInstruction** copy) {
         b.op(2, kFadd, kR1, Blocks::imm(1.5f), Blocks::imm(0.5f));
         *copy = b.op(2, kFmov, kT, kR1);
         b.op(3, kFmul, kR2, kT, Blocks::imm(2.0f));
       }},
      {"a guarded definition",
       [](Blocks& b, ScInstruction** copy) {
         b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f))->predicates[0] = {2050, 1, 0};
         *copy = b.op(2, kFmov, kR0, kT);
         b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Blocks b({{0, 2}, {2, 3}, {3, 1}});
    ScInstruction* copy = nullptr;
    k.build(b, &copy);
    const size_t count = b.list().size();
    b.coalesce({kR0, kR1, kR2});
    EXPECT_TRUE(b.contains(copy));
    EXPECT_EQ(b.list().size(), count);
    EXPECT_NE(copy->dst.reg, copy->src[0].reg);
  }
}

// Downward in a loop: r1 is copied into t and then counted up in the same
// block, and t is read after the loop. Renaming r1's web into t would make
// the read see the count one step further on; the copy stays.
TEST(CoalesceMoves, ACopyInALoopWhoseSourceIsCountedOnStays) {
  constexpr uint32_t kBranch = 0x82061910;  // B: a float compare and branch
  Blocks b({{0, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 1}});
  b.op(2, kFadd, kR1, Blocks::imm(1.0f), Blocks::imm(0.0f));
  ScInstruction* copy = b.op(3, kFmov, kT, kR1);
  b.op(3, kFadd, kR1, kR1, Blocks::imm(1.0f));
  ScInstruction* back = b.op(3, kBranch, 0, kR1, Blocks::imm(3.0f));
  back->dst.kind = kScKindNull;
  back->condition = 4;  // less: loop while r1 < 3
  back->target = copy;
  back->targetBlock = 3;
  copy->markFlags |= kScMarkBranchTarget;
  b.op(4, kFmul, kR2, kT, Blocks::imm(2.0f));
  b.coalesce({kR2});
  EXPECT_TRUE(b.contains(copy));
  EXPECT_EQ(b.results({kR2})[0], std::bit_cast<uint32_t>(4.0f)) << "t holds 2 after the loop";
}

TEST(CoalesceMoves, AReaderOfTheDestinationBeforeTheCopyKeepsItsValue) {
  // A loop block: the reader of r0 sees the previous pass's copy, so the
  // definition moves below the reader before it writes r0.
  Blocks b({{0, 2}, {2, 2}, {2, 1}});
  ScInstruction* def = b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f));
  ScInstruction* reader = b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
  ScInstruction* copy = b.op(2, kFmov, kR0, kT);
  b.op(2, kFmul, kR2, kR0, Blocks::imm(3.0f));
  ASSERT_EQ(scCoalesceMoves(b.c.state), kScOk);
  const auto list = b.list();
  ASSERT_FALSE(b.contains(copy));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], reader);
  EXPECT_EQ(list[1], def) << "the definition follows the reader";
  EXPECT_EQ(def->dst.reg, kR0);
  EXPECT_EQ(reader->src[0].reg, kR0);
}

TEST(CoalesceMoves, ComponentCopiesReadAsOneVectorTakeTheEarlierTemporaries) {
  // r1.x/y/z were copied into t.x/y/z; later the same values are copied into
  // t2.x/y/z for one vector reader, which now reads t. The earlier copies
  // stay: t is read in a later block.
  Blocks b({{0, 2}, {2, 3}, {3, 1}});
  for (uint32_t k = 0; k < 3; ++k)
    b.op(2, kFadd, kR1 + k, Blocks::imm(1.0f + k), Blocks::imm(0.5f));
  for (uint32_t k = 0; k < 3; ++k) b.op(2, kFmov, kT + k, kR1 + k);
  std::vector<ScInstruction*> copies;
  for (uint32_t k = 0; k < 3; ++k) copies.push_back(b.op(2, kFmov, kT2 + k, kR1 + k));
  ScInstruction* vector = b.op(2, kFmul, kR2, kT2, Blocks::imm(2.0f));
  vector->extraComponents = 2;
  vector->src[1].latencyFlags = kScOperandScalar;
  b.op(3, kFadd, kR0, kT, kT + 1);  // the earlier copies have readers of their own
  b.coalesce({kR2, kR2 + 1, kR2 + 2, kR0});
  EXPECT_EQ(vector->src[0].reg, kT);
  for (ScInstruction* c : copies) EXPECT_FALSE(b.contains(c));
}

TEST(CoalesceMoves, SelfCopiesGoUnlessTheyChangeTheValue) {
  Blocks b({{0, 2}, {2, 1}});
  b.op(2, kFadd, kR1, Blocks::imm(0.75f), Blocks::imm(0.0f));
  ScInstruction* plain = b.op(2, kFmov, kR1, kR1);
  ScInstruction* biased = b.op(2, kFmov, kR1, kR1);
  biased->dst.ilCopy[0] = 0x10;  // bias-and-scale: (x - 0.5) * 2
  ScInstruction* saturated = b.op(2, kFmov, kR1, kR1);
  saturated->dst.ilCopy[0] = 1;
  ScInstruction* scaled = b.op(2, kFmov, kR1, kR1);
  scaled->dst.ilCopy[1] = 1;
  b.op(2, kFmul, kR2, kR1, Blocks::imm(1.0f));
  b.coalesce({kR1, kR2});
  EXPECT_FALSE(b.contains(plain));
  EXPECT_TRUE(b.contains(biased));
  EXPECT_TRUE(b.contains(saturated));
  EXPECT_TRUE(b.contains(scaled));
}

TEST(CoalesceMoves, AFailedRebuildEndsThePassUnchanged) {
  Blocks b({{0, 2}, {2, 1}});
  b.op(2, kFadd, kT, Blocks::imm(1.5f), Blocks::imm(2.0f));
  ScInstruction* copy = b.op(2, kFmov, kR0, kT);
  b.op(2, kFmul, kR1, kR0, Blocks::imm(3.0f));
  qmtest::scFaults().calls = 0;
  qmtest::scFaults().failAt = 1;
  const uint32_t status = scCoalesceMoves(b.c.state);
  qmtest::scFaults() = {};
  EXPECT_EQ(status, kScOutOfMemory);
  EXPECT_TRUE(b.contains(copy));
}

}  // namespace
