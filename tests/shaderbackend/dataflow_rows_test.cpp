// The passes' problem rows: each row's transfer and meet against its
// formula, and the available-copies and anticipated-load rows solved on a
// small graph against the sets found by walking every path.
#include "shaderbackend/passes/dataflow_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"

namespace {

TEST(PassDataFlowRows, TransfersAndMeetsFollowTheirFormulas) {
  std::mt19937 rng(7);
  for (uint32_t round = 0; round < 50; ++round) {
    // Each set is one random word, so a round puts 32 independent bit cases to every row. No
    // formula uses genS or meetS, so a row that read gen or meet from `self` instead of `n` would
    // give a different word.
    uint32_t genS = rng(), killS = rng(), meetS = rng(), genN = rng(), killN = rng(), meetN = rng();
    const ScWorkEntry self{2, &genS, &killS, &meetS, 0, 0};
    const ScWorkEntry n{3, &genN, &killN, &meetN, 0, 0};
    const uint32_t w0 = rng(), other = rng();
    struct Row {
      uint32_t row, transfer, meet;
    };
    // Rows 5 and 7 differ where gen and kill are both set: row 5 lets kill win and clears the bit,
    // row 7 lets gen win and keeps it.
    const Row rows[] = {
        {1, w0 & ((meetN & genN) | killN), w0 & other},
        {2, w0 | ~genN | (~killN & meetN), w0 | other},
        {3, w0 & ((~genN & meetN) | killS), w0 & (killS | other)},
        {4, w0 & ((~genN & meetN) | killN), w0 & other},
        {5, w0 & ((meetN | genN) & ~killN), w0 & other},
        {7, w0 & ((~killN & meetN) | genN), w0 & other},
    };
    for (const Row& r : rows) {
      uint32_t w = w0;
      // The transfer folds into the word it is given, which is why w0 is part of each expected
      // value.
      scDataFlowProblemTable[r.row].transfer(&w, &self, &n, 1);
      EXPECT_EQ(w, r.transfer) << "row " << r.row;
      w = w0;
      scDataFlowProblemTable[r.row].meet(&w, &other, &self, 1);
      EXPECT_EQ(w, r.meet) << "row " << r.row;
    }
  }
  EXPECT_EQ(scDataFlowProblemTable[7].kind, 4u);
}

// Blocks 2 -> 3 -> 4 and 2 -> 4 between the entry and the exit.
struct Graph {
  irtest::ListCompile c{8};
  Graph() {
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      // -1 marks a free slot; the edge loop below fills the first free one, so block 4 gets
      // predecessors 2 and then 3.
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[irtest::ListCompile::kBlocks - 1].valid = 0;
    for (auto [from, to] : {std::pair{0, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 1}}) {
      ScBlock& f = c.blocks[from];
      // There is room for two successors. A third edge from one block would overwrite the second.
      f.succ[f.succ[0] < 0 ? 0 : 1] = to;
      for (int32_t& p : c.blocks[to].pred)
        if (p < 0) {
          p = from;
          break;
        }
    }
    c.phase.workArrays = &c.phase.work[0];
  }
  ~Graph() { scFreeBlockWorkArrays(c.state); }
  // Searches by block number because an entry's index depends on the work order asked for. Gives
  // null for a block without an entry.
  ScWorkEntry* entry(int32_t b) {
    ScPhaseWork* w = c.phase.workArrays;
    for (uint32_t i = 0; i < w->entryCount; ++i)
      if (w->entries[i].block == b) return &w->entries[i];
    return nullptr;
  }
};

// The graph has no cycle, so these two paths are all there are and the sets found from them are
// exact.
const std::vector<std::vector<int32_t>> kPaths = {{2, 3, 4}, {2, 4}};

TEST(PassDataFlowRows, AvailableCopiesAndAnticipatedLoadsMatchEveryPath) {
  std::mt19937 rng(11);
  for (uint32_t round = 0; round < 40; ++round) {
    uint32_t gen[5] = {}, kill[5] = {};
    for (int32_t b = 2; b <= 4; ++b) {
      gen[b] = rng() & rng();
      // Keeping gen and kill apart makes the order in which a block applies them irrelevant to the
      // walk below.
      kill[b] = rng() & rng() & ~gen[b];
    }
    // Row 5 at each block's start: what every path from the entry leaves.
    // Row 7 at each block's end: what every path to the exit loads first.
    uint32_t avail[5] = {~0u, ~0u, ~0u, ~0u, ~0u}, antic[5] = {~0u, ~0u, ~0u, ~0u, ~0u};
    for (const std::vector<int32_t>& path : kPaths) {
      uint32_t in = 0;
      for (int32_t b : path) {
        // Recorded before the block's own gen and kill apply. A bit set only by block 3 reaches
        // block 4 on the first path but not on 2 -> 4, so avail[4] loses it.
        avail[b] &= in;
        in = (in | gen[b]) & ~kill[b];
      }
      uint32_t out = 0;
      for (size_t i = path.size(); i-- > 0;) {
        antic[path[i]] &= out;
        out = gen[path[i]] | (out & ~kill[path[i]]);
      }
    }
    for (uint32_t row : {5u, 7u}) {
      Graph g;
      ASSERT_EQ(scPrepareWorkArray(g.c.state, 0, 1,
                                   row == 5 ? ScWorkOrder::ReversePostorder
                                            : ScWorkOrder::ReversePreorder),
                kScOk);
      ScPhaseWork* w = g.c.phase.workArrays;
      for (uint32_t i = 0; i < w->entryCount; ++i) {
        ScWorkEntry& e = w->entries[i];
        scDataFlowProblemTable[row].init(e.meet, 1);
        if (e.block >= 2 && e.block <= 4) *e.gen = gen[e.block], *e.kill = kill[e.block];
      }
      if (w->exitSet) *w->exitSet = ~0u;
      // The zero boundary matches the walks, which start each path with an empty set at either
      // end.
      const uint32_t order[1] = {0}, boundary = 0;
      const uint32_t status =
          row == 5 ? scSolveDataFlowForward(g.c.state, order, 32, &boundary, row)
                   : scSolveDataFlowBackward(g.c.state, order, 32, &boundary, row);
      ASSERT_EQ(status, kScOk);
      for (int32_t b = 2; b <= 4; ++b) {
        ASSERT_NE(g.entry(b), nullptr);
        EXPECT_EQ(*g.entry(b)->meet, row == 5 ? avail[b] : antic[b])
            << "row " << row << " block " << b << " round " << round;
      }
    }
  }
}

}  // namespace
