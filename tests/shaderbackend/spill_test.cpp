// Spill costs: the loop-depth weight (saturating from depth 8 on), a value
// read only by the next instruction, a range crossed by another one at
// several loop depths, and a failing host.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/graph.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpAlu = 0x00070001;  // writes, reads sources 0 and 1

TEST(SpillWeight, GrowsEightfoldPerLoopLevelAndSaturates) {
  struct Case {
    uint32_t depth, components, weight;
  } cases[] = {
      {0, 1, 256},         {0, 4, 1024},        {2, 1, 256 * 64},    {7, 1, 1u << 29},
      {7, 7, 7u << 29},    {7, 8, 0xFFFFFFFFu}, {8, 1, 0xFFFFFFFFu}, {9, 1, 0xFFFFFFFFu},
      {32, 1, 0xFFFFFFFFu}, {40, 4, 0xFFFFFFFFu},
  };
  for (const Case& k : cases)
    EXPECT_EQ(scSpillWeight(k.depth, k.components), k.weight) << k.depth << " " << k.components;
  // Deeper never weighs less.
  for (uint32_t d = 0; d < 40; ++d) EXPECT_LE(scSpillWeight(d, 4), scSpillWeight(d + 1, 4)) << d;
}

// One block (2) between the entry and the exit; every value its own web,
// node i for web i.
struct Costs {
  irtest::ListCompile c{32};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();
  ScPhase& phase = c.phase;
  std::vector<ScBlock> blocks = std::vector<ScBlock>(4);

  Costs() {
    c.withValueTables();
    for (ScBlock& b : blocks) {
      scInitBlock(&b);
      b.valid = 1;
    }
    phase.blocks = blocks.data();
    phase.blockCount = 4;
    blocks[3].valid = 0;
    phase.workArrays = &phase.work[0];
    phase.callerHead = phase.calleeHead = -1;
    EXPECT_EQ(scAddBlockEdge(state, 0, 2, 0, 0), kScOk);
    EXPECT_EQ(scAddBlockEdge(state, 2, 1, 0, 0), kScOk);
  }
  ~Costs() { scFreeBlockWorkArrays(state); }

  ScInstruction* node(uint32_t dst, uint32_t src0, uint32_t src1 = 0) {
    ScInstruction* n = c.newNode(2);
    n->opcode = kOpAlu;
    n->dst.reg = dst;
    n->src[0].reg = src0;
    n->src[1].reg = src1;
    n->src[0].kind = n->src[1].kind = n->dst.kind = kScKindGeneral;
    if (!src0) n->src[0].kind = kScKindImmediate;
    if (!src1) n->src[1].kind = kScKindImmediate;
    n->src[2].kind = kScKindNull;
    n->phaseIndex = 0;
    n->prev = phase.last;
    if (phase.last) phase.last->next = n;
    else phase.first = n;
    phase.last = n;
    if (!blocks[2].first) blocks[2].first = n;
    blocks[2].last = n;
    return n;
  }
  uint32_t val(uint32_t id, ScInstruction* def) {
    ScValuePart& values = *program->curValueTable;
    const uint32_t v = values.count;
    ScValue& r = scValueRecords(&values)[v];
    r = ScValue{};
    r.id = id;
    r.def = def;
    r.web = r.hashNext = r.webNext = r.firstUse = kScNone;
    EXPECT_EQ(scNewValueRecord(state), kScOk);
    const uint32_t w = program->curWebTable->count;
    ScWeb& wr = scWebRecords(program->curWebTable)[w];
    wr = ScWeb{};
    wr.firstValue = kScNone;
    wr.firstWebUse = kScNone;
    wr.node = w;
    EXPECT_EQ(scNewWebRecord(state), kScOk);
    scLinkValueToWeb(state, w, v);
    return v;
  }
  void use(uint32_t v, ScInstruction* reader, uint32_t operand) {
    const uint32_t u = scFillUseRecord(program->curUseTable, reader, operand, 0);
    EXPECT_EQ(scNewUseRecord(state), kScOk);
    scAppendValueUse(state, 0, v, u);
  }
  // The costs of every web's node, through a graph of nodes only.
  std::vector<uint32_t> costs(uint32_t* status = nullptr) {
    EXPECT_EQ(scComputeValueLiveness(state), kScOk);
    std::vector<ScGraphNode> nodes(program->curWebTable->count);
    ScInterferenceGraph g{};
    g.nodes = nodes.data();
    g.nodeCount = uint32_t(nodes.size());
    for (uint32_t i = 0; i < g.nodeCount; ++i) nodes[i].web = i;
    const uint32_t st = scComputeSpillCosts(state, &g);
    if (status) *status = st;
    std::vector<uint32_t> out;
    for (const ScGraphNode& n : nodes) out.push_back(n.spillCost);
    return out;
  }
};

TEST(SpillCosts, AValueReadOnlyByTheNextInstructionIsNeverCheap) {
  Costs f;
  ScInstruction* i1 = f.node(16, 0);
  ScInstruction* i2 = f.node(20, 16);
  ScInstruction* i3 = f.node(24, 20);
  const uint32_t a = f.val(16, i1), b = f.val(20, i2);
  f.val(24, i3);
  f.use(a, i2, 0);
  f.use(b, i3, 0);
  const std::vector<uint32_t> cost = f.costs();
  EXPECT_EQ(cost[0], 0xFFFFFFFFu);
  EXPECT_EQ(cost[1], 0xFFFFFFFFu);
  EXPECT_EQ(cost[2], 256u);  // its definition only
}

TEST(SpillCosts, ACrossedRangeWeighsByLoopDepth) {
  // i1: a = ..; i2: b = ..; i3: c = a; i4: .. = b. b's range is crossed by
  // the end of a's at i3: cost = weight(i3) + weight(i2).
  struct Case {
    uint32_t depth, cost;
  } cases[] = {{0, 512}, {2, 512 * 64}, {7, 1u << 30}, {8, 0xFFFFFFFFu}, {12, 0xFFFFFFFFu}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.depth);
    Costs f;
    f.blocks[2].loopDepth = k.depth;
    ScInstruction* i1 = f.node(16, 0);
    ScInstruction* i2 = f.node(20, 0);
    ScInstruction* i3 = f.node(24, 16);
    ScInstruction* i4 = f.node(28, 20);
    const uint32_t a = f.val(16, i1), b = f.val(20, i2);
    f.val(24, i3);
    f.val(28, i4);
    f.use(a, i3, 0);
    f.use(b, i4, 0);
    const std::vector<uint32_t> cost = f.costs();
    EXPECT_EQ(cost[0], 0xFFFFFFFFu);  // a is read before anything crosses it
    EXPECT_EQ(cost[1], k.cost);
  }
}

// The costs keep a list of the open ranges when the host gives it room and
// visit every record otherwise: a straight run of instructions each reading
// two of the six values before it (ranges that cross and close in every
// order) costs the same both ways.
uint32_t gRefusedSize = 0;  // 0: nothing refused
uint32_t refusingAlloc(uint32_t size, uint32_t tag, void** out) {
  if (gRefusedSize && size == gRefusedSize) return 1;
  return qmtest::scTestAlloc(size, tag, out);
}

TEST(SpillCosts, TheOpenListCostsWhatTheFullVisitCosts) {
  auto run = [](bool refuseList) {
    Costs f;
    uint32_t rng = 12345;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    // Instruction i reads two of the six values before it.
    constexpr uint32_t kCount = 37;
    std::vector<uint32_t> vals;
    for (uint32_t i = 0; i < kCount; ++i) {
      const uint32_t a = i ? i - 1 - next(std::min<uint32_t>(6, i)) : 0;
      const uint32_t b = i ? i - 1 - next(std::min<uint32_t>(6, i)) : 0;
      ScInstruction* n = f.node(16 + 4 * i, i ? 16 + 4 * a : 0, i && b != a ? 16 + 4 * b : 0);
      if (i) f.use(vals[a], n, 0);
      if (i && b != a) f.use(vals[b], n, 1);
      vals.push_back(f.val(16 + 4 * i, n));
    }
    f.c.compile.host.alloc = refusingAlloc;
    gRefusedSize = refuseList ? kCount * 4 : 0;
    uint32_t status = 0;
    const std::vector<uint32_t> cost = f.costs(&status);
    gRefusedSize = 0;
    f.c.compile.host.alloc = qmtest::scTestAlloc;
    EXPECT_EQ(status, kScOk);
    return cost;
  };
  const std::vector<uint32_t> visited = run(true), listed = run(false);
  EXPECT_EQ(visited, listed);
  uint32_t crossed = 0;
  for (uint32_t c : listed) crossed += c != 0xFFFFFFFFu && c > 256;
  EXPECT_GT(crossed, 3u);
}

TEST(SpillCosts, AFailingHostIsReportedAndLeaksNothing) {
  Costs f;
  ScInstruction* i1 = f.node(16, 0);
  f.val(16, i1);
  ASSERT_EQ(scComputeValueLiveness(f.state), kScOk);
  std::vector<ScGraphNode> nodes(1);
  ScInterferenceGraph g{};
  g.nodes = nodes.data();
  g.nodeCount = 1;
  const size_t held = qmtest::ScTestCompile::liveHostBlocks();
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(scComputeSpillCosts(f.state, &g), kScOutOfMemory);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
}

}  // namespace
