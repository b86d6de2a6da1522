// The instruction dependency graph of a block: tables of small blocks with
// the predecessor edges of each instruction (source, kind, cause, latency)
// and the wait levels, the latency rules, the levelling of fused pairs, the
// deferral of constant loads, reading the graph through its face, the
// second component of the 0x0500 word, and the state arrays that a second
// allocation releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802, kIadd = 0x8d0f0884,
                   kIaddc = 0x9d0f0885, kSamp = 0x80230f00, kJump = 0x80401f08, kLdt = 0x80131810,
                   kCld = 0x84411000, kNop = 0x80401ff8, kEmit = 0x80821800, kCullKill = 0x80031803,
                   kSetp = 0x80030C00, kSeta = 0x80820CA3, kItms = 0x84820E01, kRcp = 0x80030d00,
                   kItml = 0x84830E00, kEmitz = 0x80821806, kFmov = 0x80030c04;
constexpr uint32_t kImm = 3;

// Register r, component c.
constexpr uint32_t R(uint32_t r, uint32_t c = 0) { return 4 * (1000 + r) + c; }

struct Pred {
  uint32_t from, kind, cause, latency;
  bool operator==(const Pred&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Pred& p) {
  return o << "{from " << p.from << " kind " << p.kind << " cause " << p.cause << " lat " << p.latency << "}";
}

// Blocks 0 (entry), 2, 3 and 1 (exit) in a line; value tables rebuilt
// from the instructions.
struct Graph {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();
  ScSchedState* s = nullptr;

  Graph() {
    c.withValueTables();
    c.withOtherClassTables(16);
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    auto edge = [&](int32_t from, int32_t to) {
      c.blocks[from].succ[c.blocks[from].succ[0] < 0 ? 0 : 1] = to;
      for (int32_t& p : c.blocks[to].pred)
        if (p < 0) {
          p = from;
          break;
        }
    };
    edge(0, 2);
    edge(2, 3);
    edge(3, 1);
    c.phase.workArrays = &c.phase.work[0];
    state->versionWord = 0xFFFF0400;  // pixel program, version 4
  }
  ~Graph() {
    if (s && s->state) scFreeSchedState(s);
    for (uint32_t k = 1; k < kScRegisterClasses; ++k) {
      scSelectRegisterClass(state, k);
      scFreeBlockWorkArrays(state);
    }
    scSelectRegisterClass(state, 0);
    scFreeBlockWorkArrays(state);
    scPoolFree(state, &program->notePool);
  }

  ScInstruction* op(uint32_t opcode, uint32_t dst, std::vector<uint32_t> srcs, uint32_t extra = 0,
                    uint32_t block = 2) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->phaseIndex = 0;
    n->dst.kind = 0;
    n->dst.reg = dst;
    n->extraComponents = extra;
    for (uint32_t i = 0; i < 3; ++i) {
      n->src[i].kind = i < srcs.size() && srcs[i] ? 0 : kImm;
      n->src[i].reg = i < srcs.size() ? srcs[i] : 0;
    }
    return n;
  }
  void build(uint32_t block = 2, bool expectOk = true) {
    ASSERT_EQ(scRebuildAllRegisterClasses(state), kScOk);
    ASSERT_EQ(scAllocDependencyState(state), kScOk);
    s = &program->sched;
    const uint32_t st = scBuildBlockDependencies(0, block, s);
    if (expectOk) {
      ASSERT_EQ(st, kScOk);
    }
  }
  std::vector<Pred> preds(uint32_t node) const {
    std::vector<Pred> out;
    for (const ScSchedEdge* e = s->groups[node].pred; e; e = e->nextPred)
      out.push_back({e->srcGroup, e->kind, e->cause, e->latency});
    std::sort(out.begin(), out.end(), [](const Pred& a, const Pred& b) {
      return std::tie(a.from, a.kind, a.latency) < std::tie(b.from, b.kind, b.latency);
    });
    return out;
  }
  std::vector<uint32_t> levels(uint32_t block = 2) const {
    std::vector<uint32_t> out;
    for (ScInstruction* n = c.blocks[block].first; n; n = n == c.blocks[block].last ? nullptr : n->next)
      out.push_back(n->waitLevel);
    return out;
  }
};

// Each case builds block 2 and lists, per instruction, its predecessor
// edges and the wait levels.
TEST(InstructionGraph, EdgesAndWaitLevelsOfSmallBlocks) {
  struct Case {
    const char* what;
    void (*make)(Graph&);
    std::vector<std::vector<Pred>> preds;
    std::vector<uint32_t> levels;
  };
  const Case cases[] = {
      {"iadd then iaddc: the carry edge alone from the adjacent add, order edges further back",
       [](Graph& g) {
         g.op(kIadd, R(1), {});
         g.op(kFadd, R(2), {});
         g.op(kIadd, R(3), {});
         g.op(kIaddc, R(4), {});
       },
       {{},
        {},
        {{0, kScEdgeOrder, kScCauseOther, 0}},
        {{0, kScEdgeOrder, kScCauseOther, 0}, {2, kScEdgeData, kScCauseOther, 0}}},
       {0, 0, 0, 0}},
      {"jump after everything, a second jump after the first",
       [](Graph& g) {
         g.op(kFadd, R(1), {});
         g.op(kFmul, R(2), {R(1), R(1)});
         ScInstruction* j = g.op(kJump, 0, {});
         j->dst.kind = 9;
         ScInstruction* k = g.op(kJump, 0, {});
         k->dst.kind = 9;
       },
       {{},
        {{0, kScEdgeData, kScCauseTemp, 7}},
        {{0, kScEdgeOrder, kScCauseOther, 0}, {1, kScEdgeOrder, kScCauseOther, 0}},
        {{0, kScEdgeOrder, kScCauseOther, 0},
         {1, kScEdgeOrder, kScCauseOther, 0},
         {2, kScEdgeOrder, kScCauseOther, 0}}},
       {0, 0, 0, 0}},
      {"memory loads order by resource slot only",
       [](Graph& g) {
         g.op(kLdt, R(1), {})->resourceNumber = 1;
         g.op(kLdt, R(2), {})->resourceNumber = 2;
         g.op(kLdt, R(3), {})->resourceNumber = 1;
       },
       {{}, {}, {{0, kScEdgeOrder, kScCauseOther, 0}}},
       {1, 1, 2}},
      {"a predicated fmul: its reader depends on it, not on the predicate's writer",
       [](Graph& g) {
         ScInstruction* p = g.op(kSetp, 2050, {});
         p->dst.kind = 2;
         g.op(kFadd, R(1), {});
         ScInstruction* m = g.op(kFmul, R(1), {});
         m->predicates[0] = ScGuard{2050, 1, 0};
         g.op(kFadd, R(2), {R(1), R(1)});
       },
       {{},
        {},
        {{0, kScEdgeData, kScCausePredicate, 7}, {1, kScEdgeOrder, kScCauseTemp, 0}},
        {{1, kScEdgeData, kScCauseTemp, 7}, {2, kScEdgeData, kScCauseTemp, 7}}},
       {0, 0, 0, 0}},
      {"two components from one writer give one edge; a read and rewrite keeps only the data edge",
       [](Graph& g) {
         g.op(kFmul, R(1), {}, 1);
         g.op(kFadd, R(2), {R(1), R(1)}, 1);
         g.op(kFadd, R(1), {R(1), R(2)}, 1);
       },
       {{},
        {{0, kScEdgeData, kScCauseTemp, 7}},
        {{0, kScEdgeData, kScCauseTemp, 7}, {1, kScEdgeData, kScCauseTemp, 7}}},
       {0, 0, 0}},
      {"a sample's register read and rewritten: only the data edge, latency 0",
       [](Graph& g) {
         g.op(kSamp, R(1), {})->componentMask = 1;
         g.op(kFadd, R(1), {R(1), R(1)});
       },
       {{}, {{0, kScEdgeData, kScCauseTemp, 0}}},
       {1, 1}},
      {"indexed stores after loads, loads after stores",
       [](Graph& g) {
         g.op(kItml, R(1), {});
         g.op(kItms, 0, {})->dst.kind = 9;
         g.op(kItml, R(2), {});
       },
       {{}, {{0, kScEdgeAnti, kScCauseIndexedMemory, 0}}, {{1, kScEdgeData, kScCauseIndexedMemory, 0}}},
       {1, 1, 2}},
      {"an indexed store after the move that sets its address: a data edge",
       [](Graph& g) {
         g.op(kFmov, R(5), {R(1)});
         g.op(kItms, R(5), {R(2)}, 3);
       },
       {{}, {{0, kScEdgeData, kScCauseTemp, 7}}},
       {0, 0}},
      {"pixel programs from version 4: EMITZ after every jump",
       [](Graph& g) {
         g.op(kFadd, R(1), {});
         g.op(kJump, 0, {})->dst.kind = 9;
         g.op(kEmitz, 0, {})->dst.kind = 9;
       },
       {{}, {{0, kScEdgeOrder, kScCauseOther, 0}}, {{1, kScEdgeOrder, kScCauseOther, 0}}},
       {0, 0, 0}},
      {"fmul then fmac adjacent 0, apart 7",
       [](Graph& g) {
         g.op(kFmul, R(1), {});
         g.op(kFmac, R(2), {R(1)});
         g.op(kFmac, R(3), {R(1)});
       },
       {{}, {{0, kScEdgeData, kScCauseTemp, 0}}, {{0, kScEdgeData, kScCauseTemp, 7}}},
       {0, 0, 0}},
      {"a sample and its reader share the sample's level, latency 0",
       [](Graph& g) {
         g.op(kSamp, R(1), {})->componentMask = 1;
         g.op(kFadd, R(2), {R(1), R(1)});
       },
       {{}, {{0, kScEdgeData, kScCauseTemp, 0}}},
       {1, 1}},
      {"output writes keep their order; a cull kill is no output write",
       [](Graph& g) {
         ScInstruction* a = g.op(kEmit, 0, {});
         a->dst.kind = 9;
         ScInstruction* k = g.op(kCullKill, R(5), {});
         k->dst.kind = 9;
         ScInstruction* b = g.op(kEmit, 0, {});
         b->dst.kind = 9;
       },
       {{}, {}, {{0, kScEdgeOrder, kScCauseOther, 0}}},
       {0, 0, 0}},
      {"transcendentals keep their unit order",
       [](Graph& g) {
         g.op(kRcp, R(1), {});
         g.op(kRcp, R(2), {});
       },
       {{}, {{0, kScEdgeUnit, kScCauseTranscendental, 0}}},
       {0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    k.make(g);
    g.build();
    ASSERT_EQ(g.s->groupCount, k.preds.size());
    for (uint32_t i = 0; i < k.preds.size(); ++i) EXPECT_EQ(g.preds(i), k.preds[i]) << "node " << i;
    EXPECT_EQ(g.levels(), k.levels);
    // Nodes without predecessors are ready, in order.
    std::vector<uint32_t> ready(g.s->ready.entries, g.s->ready.entries + g.s->ready.count), want;
    for (uint32_t i = 0; i < k.preds.size(); ++i) {
      if (k.preds[i].empty()) want.push_back(i);
      EXPECT_EQ(g.s->groups[i].pendingPreds, int32_t(k.preds[i].size()));
    }
    EXPECT_EQ(ready, want);
  }
}

TEST(InstructionGraph, EmptyAndSingleBlocksAndValuesOfAnotherBlock) {
  {
    Graph g;
    g.op(kFadd, R(1), {}, 0, 3);
    g.build(2);
    EXPECT_EQ(g.s->groupCount, 0u);
    EXPECT_EQ(g.s->ready.count, 0u);
    EXPECT_EQ(g.c.blocks[2].highestWaitLevel, 0u);
  }
  {
    // The reader in block 3 of a value from block 2 gets no edge for it.
    Graph g;
    g.op(kSamp, R(1), {}, 0, 2)->componentMask = 1;
    g.op(kFadd, R(2), {R(1), R(1)}, 0, 3);
    g.build(3);
    ASSERT_EQ(g.s->groupCount, 1u);
    EXPECT_EQ(g.s->groups[0].pred, nullptr);
    ASSERT_EQ(g.s->ready.count, 1u);
    EXPECT_EQ(g.s->ready.entries[0], 0u);
    EXPECT_EQ(g.c.blocks[3].highestWaitLevel, 0u);
  }
}

// The graph's latencies between two instructions, the first directly
// followed by the second unless `apart`.
// The 0x0500 word of two components reads the second component of a source
// only when the byte of its do-not-merge mark carries the both-components
// mark (bit 1); bit 1 of the byte of load and sample masks has no say. The
// rebuild gives such a word uses of component 0 only, so the use that a read
// of both components has is added by hand.
TEST(InstructionGraph, ThePairWordReadsItsSecondComponentOnlyWhenMarked) {
  constexpr uint32_t kPair = 0x84070500;
  struct Case {
    uint8_t opFlags, componentFlags;
    bool readsSecond;
  };
  const Case cases[] = {{0x00, 0x0F, false}, {0x00, 0x02, false}, {0x02, 0x00, true},
                        {0x0A, 0x0F, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "opFlags " << int(k.opFlags) << " componentFlags "
                                    << int(k.componentFlags));
    Graph g;
    ScInstruction* second = g.op(kFmul, R(1, 1), {});
    g.op(kFmul, R(1), {});
    ScInstruction* pair = g.op(kPair, R(2), {R(1)}, 1);
    pair->opFlags = k.opFlags;
    pair->componentFlags = k.componentFlags;
    ASSERT_EQ(scRebuildAllRegisterClasses(g.state), kScOk);
    const uint32_t v = scFindRegisterValue(g.state, R(1, 1), second, 1);
    ASSERT_NE(v, kScNone);
    const uint32_t u = scFillUseRecord(g.program->curUseTable, pair, 0, 1);
    ASSERT_EQ(scNewUseRecord(g.state), kScOk);
    scAppendValueUse(g.state, 0, v, u);
    ASSERT_EQ(scAllocDependencyState(g.state), kScOk);
    g.s = &g.program->sched;
    ASSERT_EQ(scBuildBlockDependencies(0, 2, g.s), kScOk);
    std::vector<Pred> want{{1, kScEdgeData, kScCauseTemp, 7}};
    if (k.readsSecond) want.insert(want.begin(), Pred{0, kScEdgeData, kScCauseTemp, 7});
    EXPECT_EQ(g.preds(2), want);
  }
}

TEST(InstructionGraph, Latencies) {
  struct Case {
    const char* what;
    uint32_t producer, consumer, kind;
    bool apart, consumerReadsAddress, fusedIfwd;
    uint32_t latency;
  };
  const Case cases[] = {
      {"anti", kFadd, kFadd, kScEdgeAnti, false, false, false, 0},
      {"order", kFadd, kFadd, kScEdgeOrder, false, false, false, 0},
      {"unit", kRcp, kRcp, kScEdgeUnit, false, false, false, 0},
      {"plain data", kFadd, kFadd, kScEdgeData, false, false, false, 7},
      {"fmul then fmac", kFmul, kFmac, kScEdgeData, false, false, false, 0},
      {"fmul then fmac apart", kFmul, kFmac, kScEdgeData, true, false, false, 7},
      {"iadd then iaddc", kIadd, kIaddc, kScEdgeData, false, false, false, 0},
      {"long-latency producer", kSamp, kFadd, kScEdgeData, true, false, false, 0},
      {"itms producer", kItms, kFadd, kScEdgeData, true, false, false, 0},
      {"to a jump", kFadd, kJump, kScEdgeData, true, false, false, 0},
      {"to an output write", kFadd, kEmit, kScEdgeData, true, false, false, 0},
      {"seta to an address reader", kSeta, kFadd, kScEdgeData, true, true, false, 11},
      {"seta to a plain reader", kSeta, kFadd, kScEdgeData, true, false, false, 7},
      {"fused forwarding producer", kFadd, kFadd, kScEdgeData, false, false, true, 0},
      {"fused forwarding store", 0x80071812, kFadd, kScEdgeData, false, false, true, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    ScInstruction* p = g.op(k.producer, R(1), {});
    if (k.apart) g.op(kNop, 0, {});
    ScInstruction* c = g.op(k.consumer, R(2), {R(1)});
    if (k.consumerReadsAddress) c->src[0].relBase = 0;
    if (k.fusedIfwd) {
      p->groupFlags |= kScGroupNext;
      p->groupNext = c;
      p->dst.kind = 5;
    }
    EXPECT_EQ(scDependencyLatency(&g.program->sched, p, c, k.kind), k.latency);
  }
}

// With option bit 12 a fused instruction and the next one end on one
// level, a NOP between them stepped over; without it each keeps its own.
TEST(InstructionGraph, FusedPairsShareTheirLevelUnderOptionBit12) {
  for (bool bit : {false, true}) {
    SCOPED_TRACE(bit);
    Graph g;
    g.state->options = bit ? 1ull << 12 : 0;
    g.op(kSamp, R(1), {})->componentMask = 1;
    ScInstruction* fused = g.op(kFadd, R(2), {});
    fused->groupFlags |= kScGroupNext;
    g.op(kNop, 0, {})->dst.kind = 9;
    g.op(kFadd, R(3), {R(1), R(2)});
    g.build();
    EXPECT_EQ(g.levels(), (std::vector<uint32_t>{1, bit ? 1u : 0u, 0, 1}));
    EXPECT_EQ(g.c.blocks[2].highestWaitLevel, 1u);
  }
}

// A constant load whose value is used at level 2 and then at level 1 ends
// at level 1 with saved level 0 and its deferral mark; a later build starts
// from the mark.
TEST(InstructionGraph, ConstantLoadsDeferToTheirUsers) {
  Graph g;
  ScInstruction* cld = g.op(kCld, R(9), {});
  cld->waitsForProducer = 1;
  g.op(kSamp, R(1), {})->componentMask = 1;
  ScInstruction* second = g.op(kSamp, R(2), {R(1)});
  second->componentMask = 1;
  second->setAddressMask(1);
  g.op(kFadd, R(3), {R(2), R(9)});
  g.op(kFadd, R(4), {R(9), R(1)});
  g.build();
  EXPECT_EQ(g.levels(), (std::vector<uint32_t>{1, 1, 2, 2, 1}));
  EXPECT_EQ(cld->savedWaitLevel, 0u);
  EXPECT_TRUE(cld->groupFlags & kScGroupLevelDeferred);
  // Without the wait mark a load with a destination keeps its level.
  Graph h;
  ScInstruction* plain = h.op(kCld, R(9), {});
  h.op(kSamp, R(1), {})->componentMask = 1;
  h.op(kFadd, R(3), {R(1), R(9)});
  h.build();
  EXPECT_EQ(plain->waitLevel, 0u);
  EXPECT_FALSE(plain->groupFlags & kScGroupLevelDeferred);
}

// The face the loop passes read: nodes in block order and their true-data
// predecessors only.
TEST(InstructionGraph, TrueDataPredecessorsThroughTheFace) {
  Graph g;
  ScInstruction* a = g.op(kFadd, R(1), {});
  ScInstruction* b = g.op(kFmul, R(2), {R(1), R(1)});
  g.op(kFadd, R(1), {R(2), R(2)});  // rewrites r1: an order edge from node 0 too
  g.build();
  ASSERT_EQ(scDependencyNodeCount(g.s), 3u);
  EXPECT_EQ(scDependencyNode(g.s, 0), a);
  EXPECT_EQ(scDependencyNode(g.s, 1), b);
  EXPECT_EQ(scDependencyNode(g.s, 3), nullptr);
  std::vector<uint32_t> sources;
  for (const ScSchedEdge* e = scFirstTrueDataPredecessor(g.s, 2); e; e = scNextTrueDataPredecessor(e)) {
    EXPECT_EQ(e->kind, kScEdgeData);
    sources.push_back(e->srcGroup);
  }
  EXPECT_EQ(sources, std::vector<uint32_t>{1});
  EXPECT_EQ(g.preds(2).size(), 2u);
  EXPECT_EQ(scFirstTrueDataPredecessor(g.s, 0), nullptr);
  EXPECT_EQ(scFirstTrueDataPredecessor(g.s, 7), nullptr);
}

// A second allocation of the state releases the arrays that scheduling or
// an earlier graph left in it; one release frees the rest.
TEST(InstructionGraph, AllocationsReleaseWhatAnEarlierOneLeft) {
  Graph g;
  g.op(kFadd, R(1), {});
  g.op(kFmul, R(2), {R(1), R(1)});
  ASSERT_EQ(scRebuildAllRegisterClasses(g.state), kScOk);
  const size_t before = qmtest::ScTestCompile::liveHostBlocks();
  ASSERT_NE(scResetSchedState(g.state, 0), nullptr);
  ASSERT_EQ(scBuildGroupDag(0, 2, &g.program->sched), kScOk);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(scAllocDependencyState(g.state), kScOk);
    ASSERT_EQ(scBuildBlockDependencies(0, 2, &g.program->sched), kScOk);
  }
  ASSERT_NE(scResetSchedState(g.state, 0), nullptr);
  scFreeSchedState(&g.program->sched);
  EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
}

// Every allocation failure is reported, and nothing is left held.
TEST(InstructionGraph, AllocationFailuresAreReported) {
  uint32_t failed = 0;
  for (uint32_t failAt = 0; failAt < 12; ++failAt) {
    SCOPED_TRACE(failAt);
    Graph g;
    for (int i = 0; i < 200; ++i) g.op(kFadd, R(1 + i % 7), {R(1 + (i + 3) % 7)});
    ASSERT_EQ(scRebuildAllRegisterClasses(g.state), kScOk);
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(failAt + 1);
    uint32_t st = scAllocDependencyState(g.state);
    if (st == kScOk) st = scBuildBlockDependencies(0, 2, &g.program->sched);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_TRUE(st == kScOk || st == kScOutOfMemory) << std::hex << st;
    if (st == kScOutOfMemory) ++failed;
    if (g.program->sched.state) scFreeSchedState(&g.program->sched);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
  // The allocations, the edge chunk and the growth of the node array and
  // the ready list all fail in turn.
  EXPECT_GE(failed, 8u);
}

}  // namespace
