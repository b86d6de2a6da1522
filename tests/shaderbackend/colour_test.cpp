// Colouring: the predicate register of each colour, the temporary limit of
// compute programs, and simplification and selection on hand-filled graphs
// (cliques that fit and that do not, precoloured and input nodes, a vector
// group), with a failing host.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/regalloc/colour.h"
#include "shaderbackend/regalloc/graph.h"

namespace {

TEST(PredicateColours, MapToRegistersAroundTheReservedOnes) {
  const uint32_t plain[14] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint32_t reduced[10] = {1, 2, 3, 4, 5, 10, 12, 13, 14, 15};
  for (uint32_t c = 0; c < 14; ++c) EXPECT_EQ(scPredicateRegisterOfColour(c, 0), plain[c]) << c;
  for (uint32_t c = 0; c < 10; ++c) EXPECT_EQ(scPredicateRegisterOfColour(c, 1), reduced[c]) << c;
}

TEST(TempLimit, ComputeThreadGroups) {
  struct Case {
    uint32_t type, x, y, z, status, limit;
  } cases[] = {
      {0xFFFF, 0, 0, 0, kScOk, 256},          // not compute: dimensions unread
      {0xFFFA, 8, 8, 8, kScOk, 96},           // 16 warps
      {0xFFFA, 1, 1, 1, kScOk, 256},          // 1536 is above the limit
      {0xFFFA, 32, 32, 1, kScOk, 48},         // 32 warps
      {0xFFFA, 33, 1, 1, kScOk, 256},         // 2 warps: 768
      {0xFFFA, 7, 7, 7, kScOk, 140},          // 11 warps: 139, rounded up to 140
      {0xFFFA, 0, 8, 8, kScBadProgram, 256},  // a dimension of 0 is refused
      {0xFFFA, 8, 8, 0, kScBadProgram, 256},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "x" << k.y << "x" << k.z);
    qmtest::ScTestCompile c(k.type << 16);
    c.state->threadGroup[0] = k.x;
    c.state->threadGroup[1] = k.y;
    c.state->threadGroup[2] = k.z;
    uint32_t limit = 0;
    EXPECT_EQ(scTempRegisterLimit(c.state.get(), &limit), k.status);
    EXPECT_EQ(limit, k.limit);
  }
}

// A graph of n nodes on the test host; edges through scSetInterference.
struct Graph {
  qmtest::ScTestCompile c;
  ScCompileState* state = c.state.get();
  ScInterferenceGraph g{};

  explicit Graph(uint32_t n) {
    g.nodeCount = n;
    EXPECT_EQ(scAllocInterferenceGraph(state, &g), kScOk);
    for (uint32_t i = 0; i < n; ++i) {
      g.nodes[i] = ScGraphNode{};
      g.nodes[i].web = i;
      g.nodes[i].colour = -1;
      g.nodes[i].spillCost = 1000;
      g.nodes[i].registerId = 4096 + 4 * i;
    }
  }
  ~Graph() { scFreeInterferenceGraph(state, &g); }
  void clique(uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a)
      for (uint32_t b = a + 1; b < to; ++b) scSetInterference(&g, a, b, 1);
  }
  ScGraphNode& node(uint32_t i) { return g.nodes[i]; }
  // No two interfering coloured nodes share a colour.
  void expectProper() {
    for (uint32_t a = 0; a < g.nodeCount; ++a)
      for (uint32_t b = a + 1; b < g.nodeCount; ++b)
        if (scTestInterference(&g, a, b) && node(a).colour >= 0) {
          EXPECT_NE(node(a).colour, node(b).colour) << a << " " << b;
        }
  }
};

TEST(PredicateColouring, ACliqueFitsUpToTheBudgetAndSpillsTheCheapestBeyond) {
  for (uint32_t n : {14u, 15u}) {
    SCOPED_TRACE(n);
    Graph f(n);
    f.clique(0, n);
    f.node(5).spillCost = 10;  // the cheapest per degree
    const uint32_t st = scColourPredicateGraph(f.state, &f.g, 14);
    f.expectProper();
    uint32_t spilled = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (f.node(i).state & kScNodeSpilled) {
        ++spilled;
        EXPECT_EQ(i, 5u);
        EXPECT_EQ(f.node(i).colour, -1);
      } else {
        EXPECT_GE(f.node(i).colour, 0);
        EXPECT_LT(f.node(i).colour, 14);
      }
      // The matrix and degrees are as built again.
      EXPECT_EQ(f.node(i).degree, n - 1);
    }
    EXPECT_EQ(spilled, n == 15 ? 1u : 0u);
    EXPECT_EQ(st, n == 15 ? kScNotColoured : kScOk);
    EXPECT_EQ(f.g.spilledCount, spilled);
  }
}

TEST(PredicateColouring, PrecolouredNodesKeepTheirColour) {
  // A fixed predicate precoloured 13 next to a fixed-register node that
  // never simplifies: both come out, the precoloured one keeps 13 and its
  // neighbours avoid it.
  Graph f(4);
  f.clique(0, 4);
  f.node(1).colour = 13;
  f.node(1).valueFlags = kScValueFixed;
  f.node(2).valueFlags = kScValueFixed;
  EXPECT_EQ(scColourPredicateGraph(f.state, &f.g, 14), kScOk);
  EXPECT_EQ(f.node(1).colour, 13);
  f.expectProper();
}

TEST(TempColouring, OrdinaryNodesTakeTheSmallestFreeComponent) {
  Graph f(6);
  f.clique(0, 6);
  EXPECT_EQ(scColourTempGraph(f.state, &f.g, kScTempBudget), kScOk);
  std::vector<int32_t> colours;
  for (uint32_t i = 0; i < 6; ++i) colours.push_back(f.node(i).colour);
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  f.expectProper();
}

TEST(TempColouring, MoreLiveValuesThanTheBudgetSpill) {
  // Budget 8 components, a clique of 10: two spill, the two cheapest.
  Graph f(10);
  f.clique(0, 10);
  f.node(3).spillCost = 5;
  f.node(7).spillCost = 6;
  EXPECT_EQ(scColourTempGraph(f.state, &f.g, 8), kScNotColoured);
  EXPECT_EQ(f.g.spilledCount, 2u);
  EXPECT_TRUE(f.node(3).state & kScNodeSpilled);
  EXPECT_TRUE(f.node(7).state & kScNodeSpilled);
  f.expectProper();
}

TEST(TempColouring, AnInputKeepsItsSignatureRegister) {
  Graph f(2);
  f.clique(0, 2);
  f.node(0).registerId = kScIdInputBase + 4 * 3 + 1;  // input 3, y
  f.node(0).valueFlags = kScValueFixed;
  f.g.fixedWebs = 1;
  f.state->inputTable.entries[3][1].location = 0;  // where the ordinary node would go first
  EXPECT_EQ(scColourTempGraph(f.state, &f.g, kScTempBudget), kScOk);
  EXPECT_EQ(f.node(0).colour, 0);
  EXPECT_EQ(f.node(1).colour, 1);
}

// The simplification takes its nodes from a heap when the host gives it
// room and scans the candidates otherwise: on sparse random graphs with
// spills both give the same colours and spills.
uint32_t gRefuse = 0;  // the size of block refused; 0: none
uint32_t refusingAlloc(uint32_t size, uint32_t tag, void** out) {
  if (gRefuse && size == gRefuse) return 1;
  return qmtest::scTestAlloc(size, tag, out);
}

TEST(TempColouring, TheHeapPicksTheNodesTheScanPicks) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t rng = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    const uint32_t n = 120;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (uint32_t k = 0; k < 6 * n; ++k) edges.emplace_back(next(n), next(n));
    std::vector<uint32_t> costs;
    for (uint32_t i = 0; i < n; ++i) costs.push_back(1 + next(5000));
    auto colour = [&](bool refuseHeap) {
      Graph f(n);
      for (auto [a, b] : edges)
        if (a != b) scSetInterference(&f.g, a, b, 1);
      for (uint32_t i = 0; i < n; ++i) f.node(i).spillCost = costs[i];
      f.c.host.alloc = refusingAlloc;
      gRefuse = refuseHeap ? 2 * f.g.capacity * 4 : 0;
      const uint32_t st = scColourTempGraph(f.state, &f.g, 6);
      gRefuse = 0;
      f.c.host.alloc = qmtest::scTestAlloc;
      f.expectProper();
      std::vector<int64_t> out{st, f.g.spilledCount};
      for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), {f.node(i).colour, f.node(i).state});
      return out;
    };
    const std::vector<int64_t> scanned = colour(true), heaped = colour(false);
    EXPECT_GT(scanned[1], 0);  // some spill
    EXPECT_EQ(scanned, heaped);
  }
}

TEST(ColouringFailure, AFailingHostLeaksNothing) {
  for (uint64_t at = 1; at <= 4; ++at) {
    SCOPED_TRACE(at);
    Graph f(5);
    f.clique(0, 5);
    const size_t held = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(at);
    const uint32_t a = scColourTempGraph(f.state, &f.g, kScTempBudget);
    const uint32_t b = scColourPredicateGraph(f.state, &f.g, 14);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_TRUE(a == kScOutOfMemory || a == kScOk);
    EXPECT_TRUE(b == kScOutOfMemory || b == kScOk);
    EXPECT_TRUE(a == kScOutOfMemory || b == kScOutOfMemory);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), held);
    // The matrix is the one built.
    EXPECT_TRUE(scTestInterference(&f.g, 0, 4));
  }
}

}  // namespace
