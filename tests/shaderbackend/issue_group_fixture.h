// A compile for the issue-group tests: an issue-group pool, a vertex
// program's version word, and groups formed from chains of fresh nodes in
// block 2.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/schedule/schedule.h"

namespace irtest {

struct GroupCompile : ListCompile {
  GroupCompile() : ListCompile(32) {
    EXPECT_EQ(scAllocIssueGroupPool(state), kScOk);
    state->versionWord = 0xFFFE0300;  // a vertex program
  }
  ~GroupCompile() { scFreeIssueGroupPool(state); }

  std::vector<ScInstruction*> nodes;
  // Appends `count` nodes, has fill(node, i) set each up, chains them in
  // order and forms the group from the first.
  template <typename Fill>
  ScIssueGroup* formChain(size_t count, Fill&& fill) {
    nodes = append(2, int(count));
    for (size_t i = 0; i < count; ++i) {
      fill(nodes[i], i);
      if (i > 0) {
        nodes[i - 1]->groupFlags |= kScGroupNext;
        nodes[i - 1]->groupNext = nodes[i];
      }
    }
    ScIssueGroup* g = scFormIssueGroup(state, nullptr, nodes[0], nullptr, 0);
    EXPECT_NE(g, nullptr);
    return g;
  }
};

}  // namespace irtest
