// A node list whose block 2 gets a schedule state: single-destination
// general-register nodes appended to the block, the block's group graph,
// the block's order, and the state finished and freed at the end.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/schedule/schedule.h"

namespace irtest {

struct BlockScheduleCompile : ListCompile {
  ScSchedState* s = nullptr;
  explicit BlockScheduleCompile(uint32_t capacity) : ListCompile(capacity) {}
  ~BlockScheduleCompile() {
    if (s) {
      scFinishBlockSchedule(0, 2, s, 1);
      scFreeSchedState(s);
    }
    scFreeIssueGroupPool(state);
  }
  // Appends to block 2 a node writing components `mask` of general register
  // `dst` from the general registers `srcs` (the other sources null).
  ScInstruction* appendOp(uint32_t opcode, uint32_t dst, std::initializer_list<uint32_t> srcs,
                          uint32_t mask) {
    ScInstruction* n = append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->componentMask = mask;
    uint32_t i = 0;
    for (uint32_t r : srcs) {
      n->src[i].kind = kScKindGeneral;
      n->src[i].reg = r;
      ++i;
    }
    for (; i < 3; ++i) n->src[i].kind = kScKindNull;
    return n;
  }
  // A node of four components' mask with `extra` more components.
  ScInstruction* op(uint32_t opcode, uint32_t dst, std::initializer_list<uint32_t> srcs,
                    uint32_t extra = 0) {
    ScInstruction* n = appendOp(opcode, dst, srcs, 0xF);
    n->extraComponents = extra;
    return n;
  }
  // The issue-group pool, the schedule state (in pressure mode when asked),
  // the unit types and the group graph of block 2.
  void buildGraph(uint32_t pressureMode = 0) {
    ASSERT_EQ(scAllocIssueGroupPool(state), kScOk);
    s = scResetSchedState(state, pressureMode);
    ASSERT_NE(s, nullptr);
    scAssignUnitTypes(state, 0, 2);
    ASSERT_EQ(scBuildGroupDag(0, 2, s), kScOk);
  }
  // Block 2's nodes in list order.
  std::vector<ScInstruction*> order() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n = blocks[2].first; n; n = n == blocks[2].last ? nullptr : n->next)
      out.push_back(n);
    return out;
  }
};

}  // namespace irtest
