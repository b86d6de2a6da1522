// Component source packing on small block programs: a run of scalar
// instructions writing consecutive components whose first sources are
// scattered values gets those values into consecutive components of one new
// register; runs that cannot be packed stay. Each case also runs in the test
// evaluator, which must see the same results before and after.
#include "shaderbackend/passes/pack_sources.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kFadd = 0x80070800, kFmul = 0xa0070801;
constexpr uint32_t kR0 = 0, kR1 = 4, kA = 0x1000, kC = 0x1004, kE = 0x1008, kV = 0x100c;

struct Blocks {
  irtest::ListCompile c;
  explicit Blocks(uint32_t nodesPerChunk = 64) : c(nodesPerChunk) {
    c.withValueTables();
    c.program->freshIdCounter = 22400;
    c.state->versionWord = 0xFFFE0400;
    const std::pair<int32_t, int32_t> edges[] = {{0, 2}, {2, 3}, {3, 1}};
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[irtest::ListCompile::kBlocks - 1].valid = 0;
    c.blocks[4].valid = 0;
    for (auto [from, to] : edges) {
      c.blocks[from].succ[0] = to;
      c.blocks[to].pred[0] = from;
    }
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Blocks() {
    scFreeBlockWorkArrays(c.state);
    scPoolFree(c.state, &c.program->notePool);
  }
  static uint32_t imm(float f) { return 0x10000 + (std::bit_cast<uint32_t>(f) & 0xFFFF0000u); }
  // opcode dst, a, b: registers below 0x10000, immediates (value - 0x10000) above.
  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b) {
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
  std::vector<uint32_t> results(std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << m.errors()[0];
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
  void pack(std::initializer_list<uint32_t> ids) {
    const std::vector<uint32_t> before = results(ids);
    ASSERT_EQ(scForwardOperandDefinitions(c.state, 0), kScOk);
    EXPECT_EQ(results(ids), before) << listing::phaseListing(c.state);
    scFreeRegisterTables(c.state);
  }
  // The scattered values a, c, e (and t.x-z in r1) defined in block 2.
  void scatteredValues() {
    op(2, kFadd, kA, imm(1.0f), imm(0.5f));
    op(2, kFadd, kC, imm(2.0f), imm(0.5f));
    op(2, kFadd, kE, imm(3.0f), imm(0.5f));
    for (uint32_t k = 0; k < 3; ++k) op(2, kFmul, kR1 + k, imm(4.0f + k), imm(2.0f));
  }
};

TEST(PackSources, ScatteredFirstSourcesMoveIntoOneNewRegister) {
  Blocks b;
  b.scatteredValues();
  const auto defs = b.c.list();
  std::vector<ScInstruction*> run;
  const uint32_t first[3] = {kA, kC, kE};
  for (uint32_t k = 0; k < 3; ++k) run.push_back(b.op(3, kFadd, kR0 + k, first[k], kR1 + k));
  b.pack({kR0, kR0 + 1, kR0 + 2});
  const uint32_t n = run[0]->src[0].reg;
  EXPECT_EQ(n & 3, 0u);
  EXPECT_GE(n, 4u * 22400 - 67200);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(run[k]->src[0].reg, n + k);
    EXPECT_EQ(defs[k]->dst.reg, n + k) << "the definition writes the packed component";
    EXPECT_EQ(run[k]->src[1].reg, kR1 + k) << "the regular slot stays";
  }
  EXPECT_EQ(b.c.list().size(), 9u) << "nothing inserted";
}

TEST(PackSources, RunsThatCannotBePackedStay) {
  {  // Both slots scattered: every follower has two irregular slots.
    Blocks b;
    b.scatteredValues();
    b.op(2, kFadd, kV, b.imm(5.0f), b.imm(0.5f));
    b.op(2, kFadd, kV + 4, b.imm(6.0f), b.imm(0.5f));
    ScInstruction* h = b.op(3, kFadd, kR0, kA, kE);
    b.op(3, kFadd, kR0 + 1, kC, kV);
    b.op(3, kFadd, kR0 + 2, kE, kV + 4);
    b.pack({kR0, kR0 + 1, kR0 + 2});
    EXPECT_EQ(h->src[0].reg, kA);
    EXPECT_EQ(h->src[1].reg, kE);
  }
  {  // The second follower's source has another modifier: the group is the
     // head and the first follower.
    Blocks b;
    b.scatteredValues();
    std::vector<ScInstruction*> run;
    const uint32_t first[3] = {kA, kC, kE};
    for (uint32_t k = 0; k < 3; ++k) run.push_back(b.op(3, kFadd, kR0 + k, first[k], kR1 + k));
    run[2]->src[0].modifier = kScHwModNegate;
    b.pack({kR0, kR0 + 1, kR0 + 2});
    EXPECT_EQ(run[1]->src[0].reg, run[0]->src[0].reg + 1);
    EXPECT_NE(run[0]->src[0].reg, kA);
    EXPECT_EQ(run[2]->src[0].reg, kE) << "outside the group";
  }
}

TEST(PackSources, VectorDefinitionsAreCopiedOrKept) {
  {  // Defined by a vector instruction in the reading block: kept.
    Blocks b;
    b.scatteredValues();
    ScInstruction* vec = b.op(3, kFmov, kV, b.imm(7.0f), b.imm(0.5f));
    vec->extraComponents = 1;
    ScInstruction* h = b.op(3, kFadd, kR0, kV + 1, kR1);
    b.op(3, kFadd, kR0 + 1, kC, kR1 + 1);
    b.pack({kR0, kR0 + 1});
    EXPECT_EQ(h->src[0].reg, kV + 1);
  }
  {  // In an earlier block: a copy into the new register follows it.
    Blocks b;
    b.scatteredValues();
    ScInstruction* vec = b.op(2, kFmov, kV, b.imm(7.0f), b.imm(0.5f));
    vec->extraComponents = 1;
    ScInstruction* h = b.op(3, kFadd, kR0, kV + 1, kR1);
    b.op(3, kFadd, kR0 + 1, kC, kR1 + 1);
    b.pack({kR0, kR0 + 1});
    ASSERT_NE(vec->next, nullptr);
    EXPECT_EQ(vec->next->opcode, kFmov);
    EXPECT_EQ(vec->next->src[0].reg, kV + 1);
    EXPECT_EQ(vec->next->dst.reg, h->src[0].reg);
    EXPECT_EQ(vec->dst.reg, kV) << "the vector write stays";
    EXPECT_EQ(b.c.blocks[2].last, vec->next) << "the copy belongs to the definition's block";
  }
}

// A value that a vector instruction also reads (with the next component)
// keeps its register: the vector read could not follow a rename of one of
// its components.
TEST(PackSources, AValueReadAsPartOfAVectorKeepsItsRegister) {
  Blocks b;
  ScInstruction* a = b.op(3, kFadd, kA, b.imm(1.0f), b.imm(0.5f));
  b.op(3, kFadd, kA + 1, b.imm(9.0f), b.imm(0.5f));
  b.op(3, kFadd, kC, b.imm(2.0f), b.imm(0.5f));
  for (uint32_t k = 0; k < 2; ++k) b.op(3, kFmul, kR1 + k, b.imm(4.0f + k), b.imm(2.0f));
  ScInstruction* h = b.op(3, kFadd, kR0, kA, kR1);
  b.op(3, kFadd, kR0 + 1, kC, kR1 + 1);
  ScInstruction* vector = b.op(3, kFmov, kV, kA, 0);
  vector->extraComponents = 1;
  b.pack({kR0, kR0 + 1, kV, kV + 1});
  EXPECT_EQ(a->dst.reg, kA);
  EXPECT_EQ(h->src[0].reg, kA);
  EXPECT_EQ(vector->src[0].reg, kA);
}

TEST(PackSources, AFailedInsertionEndsThePass) {
  // Nine nodes fill the first chunk of the node array: the copy needs a new
  // one. Every allocation in turn fails until the pass gets through.
  uint32_t status = kScOk;
  uint64_t failures = 0;
  for (uint64_t at = 1; at < 200; ++at) {
    Blocks b(9);
    b.scatteredValues();
    ScInstruction* v = b.op(2, kFmov, kV, b.imm(7.0f), b.imm(0.5f));
    v->extraComponents = 1;
    b.op(3, kFadd, kR0, kV + 1, kR1);
    b.op(3, kFadd, kR0 + 1, kC, kR1 + 1);
    qmtest::scFaults().calls = 0;
    qmtest::scFaults().failAt = at;
    status = scForwardOperandDefinitions(b.c.state, 0);
    qmtest::scFaults() = {};
    scFreeRegisterTables(b.c.state);
    if (status == kScOk) {
      EXPECT_EQ(v->next->opcode, kFmov);
      break;
    }
    ++failures;
    EXPECT_EQ(status, kScOutOfMemory) << "allocation " << at;
  }
  EXPECT_EQ(status, kScOk) << "with enough memory the pass succeeds";
  EXPECT_GT(failures, 0u);
}

}  // namespace
