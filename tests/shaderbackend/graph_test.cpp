// The interference graph: its invariants under random edge changes and node
// removal, its matrix against a plain adjacency table, the edges built from
// small block programs (fixed inputs, a single-component FMAC, the free
// predicate, the latency of samples), the live-set step of the build's walk
// against the step alone, and failed allocations (the matrix outgrowing its
// first words among them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/regalloc/graph.h"
#include "shaderbackend/regalloc/liveness.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

using qmtest::ScTestCompile;

constexpr uint32_t kMov = 0x80030CA6;  // writes, source 0
constexpr uint32_t kAdd = 0x80070801;  // writes, sources 0 and 1
constexpr uint32_t kInput0 = 0xC6000, kInput1 = 0xC6004;

// Symmetric, empty diagonal, every degree its row's population count, and
// removed nodes without edges.
void expectSound(const ScInterferenceGraph& g) {
  for (uint32_t i = 0; i < g.capacity; ++i) {
    uint32_t count = 0;
    EXPECT_EQ(scTestInterference(&g, i, i), 0u) << i;
    for (uint32_t j = 0; j < g.capacity; ++j) {
      const uint32_t e = scTestInterference(&g, i, j);
      count += e;
      if (e != scTestInterference(&g, j, i)) ADD_FAILURE() << "asymmetric " << i << "-" << j;
    }
    EXPECT_EQ(g.nodes[i].degree, count) << "node " << i;
    if (g.nodes[i].state & kScNodeRemoved) {
      EXPECT_EQ(count, 0u) << "removed node " << i;
    }
  }
}

struct Graph {
  irtest::ListCompile c{16};
  ScInterferenceGraph g{};
  explicit Graph(uint32_t nodes) {
    g.nodeCount = nodes;
    EXPECT_EQ(scAllocInterferenceGraph(c.state, &g), kScOk);
  }
  ~Graph() { scFreeInterferenceGraph(c.state, &g); }
};

TEST(InterferenceGraph, RandomEdgeChangesKeepTheMatrixSymmetricAndTheDegreesExact) {
  Graph graph(37);  // capacity 74: rows of three words, the last one partial
  ScInterferenceGraph& g = graph.g;
  ASSERT_EQ(g.capacity, 74u);
  std::mt19937 rng(4711);
  std::vector<uint32_t> live(scGraphRowWords(&g));
  auto removed = [&](uint32_t n) { return g.nodes[n].state & kScNodeRemoved; };
  for (int step = 0; step < 600; ++step) {
    const uint32_t a = rng() % g.capacity, b = rng() % g.capacity, op = rng() % 10;
    if (op < 5) {
      if (!removed(a) && !removed(b)) scSetInterference(&g, a, b, 1);
    } else if (op < 8) {
      scSetInterference(&g, a, b, 0);
    } else if (op == 8) {
      if (removed(a)) continue;
      for (uint32_t& w : live) w = uint32_t(rng()) & uint32_t(rng());
      for (uint32_t n = 0; n < 32 * live.size(); ++n)
        if (n >= g.capacity || removed(n)) live[n / 32] &= ~(1u << (n % 32));
      live[a / 32] |= 1u << (a % 32);  // n itself in the set: no self edge, and it stays in
      const std::vector<uint32_t> before = live;
      scInterfereWithLiveSet(g.nodes, g.matrix, live.data(), uint32_t(live.size()), a);
      EXPECT_EQ(live, before);
      for (uint32_t j = 0; j < g.capacity; ++j)
        if (j != a && (before[j / 32] >> (j % 32) & 1)) {
          EXPECT_EQ(scTestInterference(&g, a, j), 1u);
        }
    } else {
      scRemoveGraphNode(&g, a);
      EXPECT_EQ(g.nodes[a].degree, 0u);
    }
    expectSound(g);
    if (HasFailure()) return;
  }
}

TEST(InterferenceGraph, AnEdgeCountsOnceAndNeverJoinsANodeToItself) {
  Graph graph(4);
  ScInterferenceGraph& g = graph.g;
  scSetInterference(&g, 1, 6, 1);
  scSetInterference(&g, 6, 1, 1);
  scSetInterference(&g, 3, 3, 1);
  EXPECT_EQ(g.nodes[1].degree, 1u);
  EXPECT_EQ(g.nodes[6].degree, 1u);
  EXPECT_EQ(g.nodes[3].degree, 0u);
  EXPECT_EQ(scTestInterference(&g, 3, 3), 0u);
  uint32_t live[1] = {1u << 1 | 1u << 2};
  scInterfereWithLiveSet(g.nodes, g.matrix, live, 1, 6);  // 6-1 is there already
  EXPECT_EQ(g.nodes[6].degree, 2u);
  EXPECT_EQ(g.nodes[1].degree, 1u);
  scSetInterference(&g, 1, 6, 0);
  scSetInterference(&g, 1, 6, 0);
  EXPECT_EQ(g.nodes[1].degree, 0u);
  EXPECT_EQ(g.nodes[6].degree, 1u);
  scMarkNodeColoured(&g, 5);
  EXPECT_EQ(g.colouredSet[0], 1u << 5);
}

TEST(InterferenceGraph, GroupNodesAreFoundByComponent) {
  Graph graph(4);
  ScInterferenceGraph& g = graph.g;
  const uint32_t flags[4] = {kScValueVector | 2u << 4, kScValueVector | 0u << 4, 2u << 4,
                             kScValueVector | 2u << 4};
  for (uint32_t i = 0; i < 4; ++i) {
    g.nodes[i].valueFlags = flags[i];
    g.nodes[i].group = i == 1 ? 7 : 3;
  }
  int32_t out[4];
  scFindGroupNodes(&g, 3, out);  // node 2 is no vector member; node 3 comes after node 0
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[1], -1);
  scFindGroupNodes(&g, 7, out);
  EXPECT_EQ(out[0], 1);
}

// The matrix against a plain adjacency table under random edge changes,
// live-set unions and node removals: every pair's answer, every degree and
// every node's neighbour walk (each neighbour once). The larger graphs add
// far more row words than the matrix starts with, so its words grow and
// are found again after each growth.
TEST(InterferenceGraph, TheMatrixAnswersAsAPlainAdjacencyTableDoes) {
  struct Case {
    uint32_t seed, nodes, steps, liveDensity;  // live-set bits: one in liveDensity
  } cases[] = {{1, 5, 200, 2}, {4711, 37, 600, 3}, {99, 170, 400, 2}, {2024, 400, 300, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seed);
    Graph graph(k.nodes);
    ScInterferenceGraph& g = graph.g;
    const uint32_t n = g.capacity;
    std::vector<std::vector<uint8_t>> ref(n, std::vector<uint8_t>(n, 0));
    std::mt19937 rng(k.seed);
    std::vector<uint32_t> live(scGraphRowWords(&g));
    auto check = [&] {
      for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint8_t> seen(n, 0);
        uint32_t walked = 0;
        scForEachNeighbour(&g, i, [&](uint32_t j) {
          ASSERT_LT(j, n);
          EXPECT_TRUE(ref[i][j]) << i << "-" << j << " walked";
          EXPECT_FALSE(seen[j]) << i << "-" << j << " walked twice";
          seen[j] = 1;
          ++walked;
        });
        uint32_t degree = 0;
        for (uint32_t j = 0; j < n; ++j) {
          degree += ref[i][j];
          if (scTestInterference(&g, i, j) != ref[i][j]) ADD_FAILURE() << i << "-" << j;
        }
        EXPECT_EQ(walked, degree) << i;
        EXPECT_EQ(g.nodes[i].degree, degree) << i;
      }
    };
    for (uint32_t step = 0; step < k.steps; ++step) {
      const uint32_t a = rng() % n, b = rng() % n, op = rng() % 8;
      if (op < 4) {
        scSetInterference(&g, a, b, 1);
        if (a != b) ref[a][b] = ref[b][a] = 1;
      } else if (op < 6) {
        scSetInterference(&g, a, b, 0);
        ref[a][b] = ref[b][a] = 0;
      } else if (op == 6) {
        for (uint32_t& w : live) w = 0;
        for (uint32_t j = 0; j < n; ++j)
          if (rng() % k.liveDensity == 0) live[j / 32] |= 1u << (j % 32);
        scInterfereWithLiveSet(g.nodes, g.matrix, live.data(), uint32_t(live.size()), a);
        for (uint32_t j = 0; j < n; ++j)
          if (j != a && (live[j / 32] >> (j % 32) & 1)) ref[a][j] = ref[j][a] = 1;
      } else {
        scRemoveGraphNode(&g, a);
        for (uint32_t j = 0; j < n; ++j) ref[a][j] = ref[j][a] = 0;
      }
      if (step % 50 == 49) check();
      if (HasFailure()) return;
    }
    check();
    EXPECT_FALSE(g.matrix->lost);
  }
}

// Past its first words the matrix needs memory for each new row word: when
// there is none, the edge is left out on both sides (the graph stays sound)
// and the matrix is marked lost.
TEST(InterferenceGraph, AnEdgeWithoutMemoryForItsWordIsLeftOutOnBothSides) {
  for (bool unions : {false, true}) {
    SCOPED_TRACE(unions ? "live-set unions" : "single edges");
    Graph graph(300);
    ScInterferenceGraph& g = graph.g;
    std::vector<uint32_t> live(scGraphRowWords(&g), 0x11111111u);
    ScTestCompile::failFrom(1);
    for (uint32_t a = 0; a < g.capacity; ++a) {
      if (unions) {
        scInterfereWithLiveSet(g.nodes, g.matrix, live.data(), uint32_t(live.size()), a);
      } else {
        for (uint32_t b = a + 1; b < g.capacity; b += 7) scSetInterference(&g, a, b, 1);
      }
    }
    ScTestCompile::failFrom(0);
    EXPECT_TRUE(g.matrix->lost);
    expectSound(g);
  }
}

TEST(InterferenceGraph, AFailedAllocationLeavesNothingHeld) {
  for (uint64_t failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE(failAt);
    irtest::ListCompile c{16};
    const size_t held = ScTestCompile::liveHostBlocks();
    ScInterferenceGraph g{};
    g.nodeCount = 40;
    ScTestCompile::failFrom(failAt);
    EXPECT_EQ(scAllocInterferenceGraph(c.state, &g), kScOutOfMemory);
    ScTestCompile::failFrom(0);
    EXPECT_EQ(ScTestCompile::liveHostBlocks(), held);
    EXPECT_EQ(g.nodes, nullptr);
    EXPECT_EQ(g.matrix, nullptr);
  }
}

// ---- graphs built from programs ----

// A program of blocks 0 (entry), 1 (exit) and 2-5 with the given edges,
// rebuilt and solved for class 0 (or 1), with one graph node per web.
struct Program {
  irtest::ListCompile c{64};
  ScCompileState* state = c.state;
  ScProgram* program = c.program.get();
  ScInterferenceGraph g{};

  explicit Program(std::initializer_list<std::pair<int32_t, int32_t>> edges) {
    c.withValueTables();
    c.withOtherClassTables(64);
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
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
  ~Program() {
    scFreeInterferenceGraph(state, &g);
    scFreeBlockWorkArrays(state);
    scPoolFree(state, &program->notePool);
  }

  ScInstruction* op(uint32_t block, uint32_t opcode, uint32_t dst, uint32_t components = 1,
                    uint32_t kind = kScKindGeneral) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kind;
    n->dst.reg = dst;
    n->extraComponents = components - 1;
    n->phaseIndex = 0;
    for (ScOperand& s : n->src) s.kind = kScKindImmediate;
    return n;
  }
  static ScInstruction* read(ScInstruction* n, uint32_t slot, uint32_t id) {
    n->src[slot].kind = kScKindGeneral;
    n->src[slot].reg = id;
    return n;
  }

  // Rebuilds and solves class `cls`, then builds the graph.
  uint32_t build(uint32_t cls = 0) {
    scSelectRegisterClass(state, cls);
    EXPECT_EQ(scResetRegisterValues(state), kScOk);
    EXPECT_EQ(scRebuildRegisterValues(state), kScOk);
    EXPECT_EQ(scComputeValueLiveness(state), kScOk);
    return graph();
  }
  uint32_t graph() {
    scFreeInterferenceGraph(state, &g);
    ScValueTables& t = program->classTables[program->currentClass];
    g = ScInterferenceGraph{};
    g.nodeCount = t.webs.count;
    if (const uint32_t st = scAllocInterferenceGraph(state, &g)) return st;
    for (uint32_t w = 0; w < t.webs.count; ++w) {
      ScWeb& web = scWebRecords(&t.webs)[w];
      web.node = w;
      g.nodes[w].web = w;
      g.nodes[w].colour = -1;
      const ScValue& first = scValueRecords(&t.values)[web.firstValue];
      g.nodes[w].registerId = first.id;
      g.nodes[w].valueFlags = first.flags;
      g.nodes[w].group = first.group;
    }
    return scBuildInterferenceGraph(state, &g);
  }

  // The node of the value `def` defines for `id`.
  uint32_t node(const ScInstruction* def, uint32_t id) {
    ScValueTables& t = program->classTables[program->currentClass];
    for (uint32_t i = 0; i < t.values.count; ++i) {
      const ScValue& v = scValueRecords(&t.values)[i];
      if (v.def == def && v.id == id) return scWebRecords(&t.webs)[v.web].node;
    }
    ADD_FAILURE() << "no value of " << id;
    return 0;
  }
  bool interfere(uint32_t a, uint32_t b) { return scTestInterference(&g, a, b); }
};

// in0 and in1 (and, for comparison, r3 and r4) live one after the other;
// the outputs o0 and o1 are never live at all.
TEST(InterferenceGraphBuild, TwoInputRegistersInterfereEvenWhenTheirRangesDoNotOverlap) {
  Program p({{0, 2}, {2, 1}});
  ScInstruction* in0 = p.op(2, kMov, kInput0);
  ScInstruction* r1 = Program::read(p.op(2, kMov, 4), 0, kInput0);
  ScInstruction* in1 = p.op(2, kMov, kInput1);
  ScInstruction* r2 = Program::read(p.op(2, kMov, 8), 0, kInput1);
  ScInstruction* r3 = p.op(2, kMov, 12);
  Program::read(p.op(2, kMov, 20), 0, 12);
  ScInstruction* r4 = p.op(2, kMov, 16);
  Program::read(Program::read(p.op(2, kAdd, 24), 0, 16), 1, 4);
  Program::read(p.op(2, kMov, 28), 0, 8);
  ScInstruction* out0 = p.op(2, kMov, 0xC7000);  // written, never read
  ScInstruction* out1 = p.op(2, kMov, 0xC7004);
  ASSERT_EQ(p.build(), kScOk);
  expectSound(p.g);
  EXPECT_TRUE(p.interfere(p.node(in0, kInput0), p.node(in1, kInput1)));
  EXPECT_TRUE(p.interfere(p.node(out0, 0xC7000), p.node(out1, 0xC7004)));
  EXPECT_FALSE(p.interfere(p.node(r3, 12), p.node(r4, 16)));
  EXPECT_TRUE(p.interfere(p.node(r1, 4), p.node(r2, 8)));  // r1 is live across r2's write
}

// r1.y is written, the FMAC writes r1 (four components) and r5, then both
// r1.y and the FMAC's result are read.
TEST(InterferenceGraphBuild, AnFmacDefinesOnlyComponentZero) {
  Program p({{0, 2}, {2, 1}});
  ScInstruction* y = p.op(2, kMov, 5);
  ScInstruction* r5 = p.op(2, kMov, 20);
  ScInstruction* fmac = Program::read(Program::read(p.op(2, schw::kFmac, 4, 4), 0, 20), 1, 20);
  fmac->src[0].latencyFlags = fmac->src[1].latencyFlags = kScOperandScalar;
  Program::read(Program::read(p.op(2, kAdd, 32), 0, 4), 1, 5);
  Program::read(p.op(2, kMov, 36), 0, 20);
  ASSERT_EQ(p.build(), kScOk);
  expectSound(p.g);
  const uint32_t x = p.node(fmac, 4);
  for (uint32_t id = 5; id < 8; ++id)
    EXPECT_EQ(scFindRegisterValue(p.state, id, fmac, 1), kScNone) << id;
  EXPECT_TRUE(p.interfere(x, p.node(y, 5)));
  EXPECT_TRUE(p.interfere(x, p.node(r5, 20)));
  EXPECT_EQ(p.g.nodes[x].degree, 2u);
}

// r1 and r2 are read only by an instruction without a destination.
TEST(InterferenceGraphBuild, ValuesReadByAnInstructionWithoutADestinationAreLiveUpToIt) {
  Program p({{0, 2}, {2, 1}});
  ScInstruction* r1 = p.op(2, kMov, 4);
  ScInstruction* r2 = p.op(2, kMov, 8);
  Program::read(Program::read(p.op(2, 0x00060001, 0), 0, 4), 1, 8);
  ASSERT_EQ(p.build(), kScOk);
  expectSound(p.g);
  EXPECT_TRUE(p.interfere(p.node(r1, 4), p.node(r2, 8)));
}

// r1.xy = r2.xy + 0: the component written first must not share a register
// with the component read after it. IMUL32 produces both at once.
TEST(InterferenceGraphBuild, AComponentWrittenFirstInterferesWithTheComponentsReadLater) {
  for (uint32_t opcode : {kAdd, schw::kImul32}) {
    SCOPED_TRACE(opcode);
    Program p({{0, 2}, {2, 1}});
    ScInstruction* r2 = p.op(2, kMov, 8, 2);
    ScInstruction* add = Program::read(p.op(2, opcode, 4, 2), 0, 8);
    Program::read(p.op(2, kMov, 16, 2), 0, 4);
    ASSERT_EQ(p.build(), kScOk);
    expectSound(p.g);
    EXPECT_EQ(p.interfere(p.node(add, 4), p.node(r2, 9)), opcode == kAdd);
    EXPECT_FALSE(p.interfere(p.node(add, 5), p.node(r2, 8)));
  }
}

// A: r1.xy = r2.xy and B: r8.xy = r9.xy; r1 and r8 are never read. With A
// chained to B in one issue group, r1.x must stay clear of what B still
// reads and writes after component x.
TEST(InterferenceGraphBuild, AChainInAnIssueGroupKeepsItsLaterComponentsApart) {
  struct Case {
    uint8_t marks;
    bool edge;
  } cases[] = {{0, false}, {kScGroupNext, false}, {kScGroupNext | kScGroupPair, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.marks));
    Program p({{0, 2}, {2, 1}});
    p.op(2, kMov, 8, 2);
    ScInstruction* r9 = p.op(2, kMov, 36, 2);
    ScInstruction* a = Program::read(p.op(2, kMov, 4, 2), 0, 8);
    ScInstruction* b = Program::read(p.op(2, kMov, 32, 2), 0, 36);
    a->groupFlags = k.marks;
    if (k.marks) a->groupNext = b;
    ASSERT_EQ(p.build(), kScOk);
    expectSound(p.g);
    const uint32_t x = p.node(a, 4);
    EXPECT_EQ(p.interfere(x, p.node(b, 33)), k.edge);
    EXPECT_EQ(p.interfere(x, p.node(r9, 37)), true);  // live across A anyway
  }
}

// A store chained to A: r1.xy = r9.xy in one issue group. The store reads
// its address (r2) in x alone and its data from r2.y on, so r2.y is read at
// the first component only and r2.z after it: r1.x, written first, must stay
// clear of r2.z, not of r2.y, whichever of its reads another source makes.
TEST(InterferenceGraphBuild, AnIssueGroupTakesThePayloadReadMasksOfItsMembers) {
  Program p({{0, 2}, {2, 1}});
  ScInstruction* r2 = p.op(2, kMov, 8, 4);
  p.op(2, kMov, 36, 2);
  ScInstruction* store = Program::read(Program::read(p.op(2, schw::kStt, 0, 2), 0, 8), 1, 9);
  store->setAddressMask(0x1);
  store->componentFlags = 0x30;  // stores x and y of its data
  ScInstruction* a = Program::read(p.op(2, kMov, 4, 2), 0, 36);
  store->groupFlags = kScGroupNext | kScGroupPair;
  store->groupNext = a;
  ASSERT_EQ(p.build(), kScOk);
  expectSound(p.g);
  const uint32_t x = p.node(a, 4);
  EXPECT_FALSE(p.interfere(x, p.node(r2, 9))) << "the address is read in x alone";
  EXPECT_TRUE(p.interfere(x, p.node(r2, 10))) << "the data's second component is read after x";
  EXPECT_FALSE(p.interfere(x, p.node(r2, 8)));
}

// r5 is live across a write into an array through an index; the array is
// read afterwards. The write's register id is the index register's (r2)
// as the translation builds it; the array is its array number, which the
// records count from the program's numbering base.
TEST(InterferenceGraphBuild, AnIndexedArrayWriteInterferesWithWhatIsLiveThere) {
  struct Case {
    const char* what;
    uint32_t indexId;
    int16_t array;
    uint32_t numberingBase;
    uint32_t indexKind;     // of the write
    uint32_t readIndexId;   // the index of the later read
  } cases[] = {{"an id in the array's range", kScArrayIdBase, 0, 0, 0, kScArrayIdBase},
               {"the index register's id", 8, 0, 0, 0, 8},
               {"array 1 numbered from 1", 8, 1, 1, 0, 8},
               // The id names no index: r2 ends at the write and may share
               // a register with the array.
               {"a loop counter's index", 8, 0, 0, kScIndexThroughCounter, kScArrayIdBase}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Program p({{0, 2}, {2, 1}});
    ScIndexableTemp arrays[2] = {};
    for (uint32_t a = 0; a < 2; ++a) {
      arrays[a].flags = kScIndexableInRegisters;
      arrays[a].regNumber = a + k.numberingBase;
      arrays[a].length = 2 + a;
      arrays[a].base = kScArrayIdBase + 256 * a;
    }
    p.program->indexableTemps = arrays;
    p.program->indexableTempCount = 2;
    p.program->indexableTempBase = k.numberingBase;
    ScInstruction* r2 = p.op(2, kMov, 8);
    ScInstruction* r5 = p.op(2, kMov, 20);
    ScInstruction* write = p.op(2, kMov, k.indexId, 1, kScKindRelative);
    write->dst.relBase = k.array;
    write->dst.indexKind = k.indexKind;
    ScInstruction* r7 = p.op(2, kMov, 28);
    r7->src[0].kind = kScKindRelative;
    r7->src[0].reg = k.readIndexId;
    r7->src[0].relBase = k.array;
    Program::read(Program::read(p.op(2, kAdd, 32), 0, 20), 1, 28);
    ASSERT_EQ(p.build(), kScOk);
    expectSound(p.g);
    const uint32_t arrayId = kScArrayIdBase + 256u * uint32_t(k.array);
    EXPECT_TRUE(p.interfere(p.node(write, arrayId), p.node(r5, 20)));
    if (k.indexId == 8) {
      EXPECT_EQ(p.interfere(p.node(write, arrayId), p.node(r2, 8)),
                k.indexKind != kScIndexThroughCounter);
    }
    // The array's value spans its elements.
    const uint32_t v = scFindRegisterValue(p.state, arrayId, write, 1);
    ASSERT_NE(v, kScNone);
    ScValueTables& t = p.program->classTables[p.program->currentClass];
    EXPECT_EQ(scValueRecords(&t.values)[v].flags >> kScValueWidthShift & 63, 2u + uint32_t(k.array));
  }
}

// p0 (2048) is live across writes of 6144 and of 2049.
TEST(InterferenceGraphBuild, AWriteOfTheFreePredicateGetsNoLivenessEdge) {
  Program p({{0, 2}, {2, 1}});
  ScInstruction* p0 = p.op(2, kMov, 2048, 1, kScKindPredicate);
  ScInstruction* free = p.op(2, kMov, kScFreePredicateId, 1, kScKindPredicate);
  ScInstruction* p1 = p.op(2, kMov, 2049, 1, kScKindPredicate);
  for (uint32_t pred : {2049u, 6144u, 2048u}) {
    ScInstruction* r = p.op(2, kMov, 4 * pred % 64);
    r->predicates[0] = ScGuard{pred, 1, 0};
  }
  ASSERT_EQ(p.build(kScClassPredicate), kScOk);
  expectSound(p.g);
  const uint32_t f = p.node(free, kScFreePredicateId);
  EXPECT_EQ(p.g.nodes[f].degree, 0u);
  EXPECT_TRUE(p.interfere(p.node(p1, 2049), p.node(p0, 2048)));
}

// 2 -> {3, 4} -> 5 -> 1: a sample in 2 whose r1.x is first read in 3 and 4;
// t2, t3, t4 are written before those reads, u3, u4 after them; none of
// them is read.
struct SampleProgram {
  Program p{{{0, 2}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {5, 1}}};
  ScInstruction *sample, *t2, *t3, *u3, *t4, *u4, *read3, *read4;
  SampleProgram() {
    sample = p.op(2, schw::kSamp, 4, 4);
    sample->componentMask = 0xF;  // writes xyzw
    t2 = p.op(2, kMov, 40);
    t3 = p.op(3, kMov, 44);
    read3 = Program::read(p.op(3, kMov, 60), 0, 4);
    u3 = p.op(3, kMov, 48);
    t4 = p.op(4, kMov, 52);
    read4 = Program::read(p.op(4, kMov, 64), 0, 4);
    u4 = p.op(4, kMov, 56);
    p.op(5, kMov, 68);
  }
};

TEST(InterferenceGraphBuild, AnUnusedSampleResultInterferesUpToItsFirstUseOnEveryPath) {
  for (bool groups : {true, false}) {
    SCOPED_TRACE(groups);
    SampleProgram s;
    Program& p = s.p;
    scSelectRegisterClass(p.state, 0);
    ASSERT_EQ(scResetRegisterValues(p.state), kScOk);
    ASSERT_EQ(scRebuildRegisterValues(p.state), kScOk);
    ASSERT_EQ(scComputeValueLiveness(p.state), kScOk);
    ASSERT_NE(p.state->vectorGroupCount, 0u);
    if (!groups) p.state->vectorGroupCount = 0;
    s.read3->markFlags = s.read4->markFlags = 0;
    ASSERT_EQ(p.graph(), kScOk);
    expectSound(p.g);
    // r1.x is live up to its reads: liveness alone gives its edges.
    const uint32_t x = p.node(s.sample, 4);
    for (const ScInstruction* t : {s.t2, s.t3, s.t4}) EXPECT_TRUE(p.interfere(x, p.node(t, t->dst.reg)));
    EXPECT_FALSE(p.interfere(x, p.node(s.u3, 48)));
    EXPECT_FALSE(p.interfere(x, p.node(s.u4, 56)));
    // r1.y is never read: only the latency rule keeps it apart from what is
    // written up to the sample's first reads.
    const uint32_t y = p.node(s.sample, 5);
    for (const ScInstruction* t : {s.t2, s.t3, s.t4})
      EXPECT_EQ(p.interfere(y, p.node(t, t->dst.reg)), groups) << t->dst.reg;
    EXPECT_FALSE(p.interfere(y, p.node(s.u3, 48)));
    EXPECT_FALSE(p.interfere(y, p.node(s.u4, 56)));
    EXPECT_EQ(bool(s.read3->markFlags & kScMarkLatency), groups);
    EXPECT_EQ(bool(s.read4->markFlags & kScMarkLatency), groups);
  }
}

TEST(InterferenceGraphBuild, UseQueriesSeeOnlyLaterReadsInTheOwnBlock) {
  SampleProgram s;
  ASSERT_EQ(s.p.build(), kScOk);
  EXPECT_EQ(scValueUsedInBlock(s.p.state, s.sample, 2), 0u);
  EXPECT_EQ(scValueUsedInBlock(s.p.state, s.sample, 3), 1u);
  EXPECT_EQ(scFirstUseInBlock(s.p.state, s.sample, 4), s.read4);
  EXPECT_EQ(scFirstUseInBlock(s.p.state, s.sample, 5), nullptr);
}

TEST(InterferenceGraphBuild, AFailedScratchAllocationReturnsOutOfMemoryAndLeaksNothing) {
  for (uint64_t failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    SampleProgram s;
    Program& p = s.p;
    ASSERT_EQ(p.build(), kScOk);
    const size_t held = ScTestCompile::liveHostBlocks();
    ScTestCompile::failFrom(failAt);
    EXPECT_EQ(scBuildInterferenceGraph(p.state, &p.g), kScOutOfMemory);
    ScTestCompile::failFrom(0);
    EXPECT_EQ(ScTestCompile::liveHostBlocks(), held);
    EXPECT_EQ(scBuildInterferenceGraph(p.state, &p.g), kScOk);
    expectSound(p.g);
  }
}

// Two blocks that write and read the same temporaries again and again,
// some writes guarded: stepping each block back from its live-out set with
// a walk (which takes a written id's values out by the reads met since its
// last write) leaves the same live values and nodes after every step as
// the step alone (which visits every value of the id).
TEST(InterferenceGraphBuild, TheLiveSetStepOfAWalkMatchesTheStepAlone) {
  Program p({{0, 2}, {2, 3}, {3, 1}});
  for (uint32_t block : {2u, 3u}) {
    for (uint32_t k = 0; k < 12; ++k) {
      const uint32_t d = 4 * (k % 3), a = 4 * ((k + 1) % 3), b = 4 * ((k + 2) % 3);
      ScInstruction* n = Program::read(Program::read(p.op(block, kAdd, d, 2), 0, a), 1, b);
      if (k % 4 == 3) n->predicates[0] = ScGuard{2048, 1, 0};
    }
  }
  Program::read(Program::read(p.op(3, kAdd, 16, 2), 0, 0), 1, 4);
  ASSERT_EQ(p.build(), kScOk);
  ScValueTables& t = p.program->classTables[p.program->currentClass];
  const uint32_t valueWords = (t.values.count + 31) / 32, nodeWords = scGraphRowWords(&p.g);
  ScLiveWalk* walk = scBeginLiveWalk(p.state);
  ASSERT_NE(walk, nullptr);
  const ScPhaseWork* w = p.c.phase.workArrays;
  uint32_t steps = 0;
  for (uint32_t i = 0; i < w->entryCount; ++i) {
    const ScWorkEntry& e = w->entries[i];
    const ScBlock& block = p.c.blocks[e.block];
    if (!block.first) continue;
    scLiveWalkNextBlock(walk);
    std::vector<uint32_t> values[2], nodes[2];
    for (uint32_t k = 0; k < 2; ++k) {
      values[k].assign(e.meet, e.meet + valueWords);
      nodes[k].assign(nodeWords, 0);
      for (uint32_t v = 0; v < t.values.count; ++v)
        if (values[k][v / 32] >> (v % 32) & 1) {
          const uint32_t node = scWebRecords(&t.webs)[scValueRecords(&t.values)[v].web].node;
          nodes[k][node / 32] |= 1u << (node % 32);
        }
    }
    for (ScInstruction* n = block.last; n; n = n == block.first ? nullptr : n->prev, ++steps) {
      ScNodeSet walked{nodes[0].data()};
      scStepLiveSetsBack(p.state, n, &walked, values[0].data(), walk);
      scStepLiveSetsBack(p.state, n, nodes[1].data(), values[1].data());
      EXPECT_EQ(values[0], values[1]) << "block " << e.block << " node " << n->index;
      EXPECT_EQ(nodes[0], nodes[1]) << "block " << e.block << " node " << n->index;
    }
  }
  scEndLiveWalk(walk);
  EXPECT_EQ(steps, 25u);
}

// 320 temporaries written one after the other and read pairwise only after
// the last write: all are live together, so every row spans ten words and
// the build outgrows the matrix's first words. Failing each host allocation
// of a fresh graph and its build in turn either fails the build with
// kScOutOfMemory or leaves the edges of the build that had memory; nothing
// leaks either way, and the growth is among the allocations that fail it.
TEST(InterferenceGraphBuild, ABuildThatOutgrowsTheMatrixFailsCleanlyWithoutMemory) {
  constexpr uint32_t kTemps = 320;
  Program p({{0, 2}, {2, 1}});
  for (uint32_t k = 0; k < kTemps; ++k) p.op(2, kMov, 4 * k);
  for (uint32_t k = 0; k < kTemps; k += 2)
    Program::read(Program::read(p.op(2, kAdd, 4 * (kTemps + k / 2)), 0, 4 * k), 1, 4 * k + 4);
  ASSERT_EQ(p.build(), kScOk);
  expectSound(p.g);
  const uint32_t count = p.g.nodeCount;
  ScInterferenceGraph fresh{};
  fresh.nodeCount = count;
  ASSERT_EQ(scAllocInterferenceGraph(p.state, &fresh), kScOk);
  EXPECT_GT(p.g.matrix->wordCount, fresh.matrix->wordCapacity);
  scFreeInterferenceGraph(p.state, &fresh);
  std::vector<uint8_t> built(size_t(count) * count);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = 0; j < count; ++j) built[size_t(i) * count + j] = uint8_t(p.interfere(i, j));
  EXPECT_EQ(p.g.nodes[0].degree, kTemps - 1);  // r0 meets every other temporary

  scFreeInterferenceGraph(p.state, &p.g);
  const size_t held = ScTestCompile::liveHostBlocks();
  const uint64_t before = ScTestCompile::callsSoFar();
  ASSERT_EQ(p.graph(), kScOk);
  const uint64_t calls = ScTestCompile::callsSoFar() - before;
  scFreeInterferenceGraph(p.state, &p.g);
  uint32_t failed = 0;
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    ScTestCompile::failOnly(k);
    const uint32_t st = p.graph();
    ScTestCompile::failFrom(0);
    if (st == kScOutOfMemory) {
      ++failed;
    } else {
      ASSERT_EQ(st, kScOk);
      expectSound(p.g);
      for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = 0; j < count; ++j)
          if (p.interfere(i, j) != bool(built[size_t(i) * count + j])) ADD_FAILURE() << i << "-" << j;
    }
    scFreeInterferenceGraph(p.state, &p.g);
    EXPECT_EQ(ScTestCompile::liveHostBlocks(), held);
    if (HasFailure()) return;
  }
  EXPECT_GE(failed, 4u + 3u + 1u);  // the graph's blocks, the scratch sets and a growth
}

}  // namespace

// A host whose blocks hold leftovers: the matrix starts without edges and
// stays sound, and its rows are released with it.
namespace {
size_t gDirtyBlocks = 0;
uint32_t dirtyAlloc(uint32_t size, uint32_t, void** out) {
  *out = malloc(size ? size : 1);
  if (!*out) return 1;
  memset(*out, 0xA5, size ? size : 1);
  ++gDirtyBlocks;
  return 0;
}
uint32_t dirtyFree(void* p) {
  free(p);
  --gDirtyBlocks;
  return 0;
}
}  // namespace

TEST(InterferenceGraph, AHostThatDoesNotZeroGivesAnEmptyMatrix) {
  ScHost host{};
  host.alloc = dirtyAlloc;
  host.free = dirtyFree;
  ScCompileState state{};
  state.host = &host;
  ScInterferenceGraph g{};
  g.nodeCount = 37;
  ASSERT_EQ(scAllocInterferenceGraph(&state, &g), kScOk);
  expectSound(g);
  std::mt19937 rng(99);
  std::vector<uint32_t> live(scGraphRowWords(&g));
  for (int step = 0; step < 200; ++step) {
    const uint32_t a = rng() % g.capacity, b = rng() % g.capacity;
    if (step % 3 == 0) {
      for (uint32_t& w : live) w = uint32_t(rng()) & uint32_t(rng()) & uint32_t(rng());
      for (uint32_t n = g.capacity; n < 32 * live.size(); ++n) live[n / 32] &= ~(1u << (n % 32));
      scInterfereWithLiveSet(g.nodes, g.matrix, live.data(), uint32_t(live.size()), a);
    } else {
      scSetInterference(&g, a, b, step % 3 == 1);
    }
  }
  expectSound(g);
  scRemoveGraphNode(&g, 5);
  expectSound(g);
  scFreeInterferenceGraph(&state, &g);
  EXPECT_EQ(gDirtyBlocks, 0u);
}
