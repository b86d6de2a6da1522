// Edits of the node list and the IL list on a small hand-built phase.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ir_list_fixture.h"

namespace {

using Nodes = std::vector<ScInstruction*>;
constexpr uint32_t kBlr = 0x82000CA5;

struct Lists : ::testing::Test {
  irtest::ListCompile c;
  ScPhase& phase = c.phase;
  ScBlock* blocks = c.blocks;
};

// ---- linking and inserting ----------------------------------------------------------------

TEST_F(Lists, LinkTakesPlaceAndTagFromPosition) {
  Nodes n = c.append(2, 2);
  n[0]->sourceTag = 7;
  ScInstruction* pos = n[0];
  ASSERT_EQ(scLinkInstruction(&pos, c.state, nullptr, 0), kScOk);
  ASSERT_NE(pos, n[0]);
  EXPECT_EQ(c.list(), (Nodes{n[0], pos, n[1]}));
  EXPECT_EQ(pos->sourceTag, 7);
  EXPECT_EQ(pos->blockIndex, 2u);
  EXPECT_EQ(pos->targetBlock, -1);  // initialised
  EXPECT_EQ(blocks[2].last, n[1]);

  // A given node is taken out of its place first; the ends are the caller's.
  ScInstruction* at = n[0];
  ASSERT_EQ(scLinkInstruction(&at, c.state, n[1], 1), kScOk);
  EXPECT_EQ(at, n[1]);
  EXPECT_EQ(n[1]->prev, nullptr);
  EXPECT_EQ(n[1]->next, n[0]);
  EXPECT_EQ(n[0]->prev, n[1]);
  EXPECT_EQ(n[0]->next, pos);
  EXPECT_EQ(pos->next, nullptr);
  EXPECT_EQ(phase.first, n[0]);
}

// Position inside a three-node issue group: before goes in front of its first
// member, after behind its last; the block and phase ends follow.
TEST_F(Lists, InsertAroundIssueGroup) {
  Nodes g = c.append(2, 3);
  Nodes x = c.append(3, 1);
  irtest::ListCompile::group({g[0], g[1], g[2]});

  ScInstruction* pos = g[1];
  ASSERT_EQ(scInsertInstruction(&pos, c.state, nullptr, 1), kScOk);
  ScInstruction* front = pos;
  pos = g[1];
  ASSERT_EQ(scInsertInstruction(&pos, c.state, nullptr, 0), kScOk);
  ScInstruction* back = pos;
  EXPECT_EQ(c.list(), (Nodes{front, g[0], g[1], g[2], back, x[0]}));
  EXPECT_EQ(blocks[2].first, front);
  EXPECT_EQ(phase.first, front);
  EXPECT_EQ(blocks[2].last, back);
  EXPECT_EQ(phase.last, x[0]);
  EXPECT_EQ(back->blockIndex, 2u);

  pos = x[0];
  ASSERT_EQ(scInsertInstruction(&pos, c.state, nullptr, 0), kScOk);
  EXPECT_EQ(blocks[3].last, pos);
  EXPECT_EQ(phase.last, pos);
}

TEST_F(Lists, InsertBeforeBlockFirstRetargetsJumps) {
  Nodes a = c.append(2, 2);
  Nodes b = c.append(3, 2);
  Nodes d = c.append(4, 1);
  b[0]->markFlags |= kScMarkBranchTarget;
  a[1]->target = b[0];  // ends block 2
  d[0]->target = b[0];  // ends block 4
  a[0]->target = b[0];  // not a block end: left alone

  ScInstruction* pos = b[0];
  ASSERT_EQ(scInsertInstruction(&pos, c.state, nullptr, 1), kScOk);
  EXPECT_TRUE(pos->isBranchTarget());
  EXPECT_FALSE(b[0]->isBranchTarget());
  EXPECT_EQ(blocks[3].first, pos);
  EXPECT_EQ(a[1]->target, pos);
  EXPECT_EQ(d[0]->target, pos);
  EXPECT_EQ(a[0]->target, b[0]);

  // Not in front of a block's first node: nothing is retargeted.
  ScInstruction* mid = b[1];
  ASSERT_EQ(scInsertInstruction(&mid, c.state, nullptr, 1), kScOk);
  EXPECT_EQ(a[1]->target, pos);
  EXPECT_EQ(blocks[3].first, pos);
}

// ---- removal ----------------------------------------------------------------------------

TEST_F(Lists, RemoveBranchTargetRedirectsJumpsOnly) {
  Nodes a = c.append(2, 4);
  Nodes b = c.append(3, 2);
  ScInstruction* gone = b[0];
  gone->markFlags |= kScMarkBranchTarget;
  struct Jumper {
    ScInstruction* node;
    uint32_t flowKind;
    bool redirected;
  };
  const Jumper jumpers[] = {{a[0], 0, true}, {a[1], kScFlowCall, false},
                            {a[2], kScFlowCallIndirect, false}, {a[3], kScFlowReturn, false}};
  for (const Jumper& j : jumpers) {
    j.node->flowKind = j.flowKind;
    j.node->target = gone;
    j.node->auxTarget = gone;
    j.node->targetBlock = 3;
  }
  b[1]->blockIndex = 4;  // to see where targetBlock comes from

  EXPECT_EQ(scRemoveInstruction(c.state, 0, 3, gone), a[3]);
  for (const Jumper& j : jumpers) {
    EXPECT_EQ(j.node->target, j.redirected ? b[1] : gone) << j.flowKind;
    EXPECT_EQ(j.node->auxTarget, j.redirected ? b[1] : gone) << j.flowKind;
    EXPECT_EQ(j.node->targetBlock, j.redirected ? 4 : 3) << j.flowKind;
  }
  EXPECT_TRUE(b[1]->isBranchTarget());
  EXPECT_EQ(blocks[3].first, b[1]);
  EXPECT_EQ(c.list(), (Nodes{a[0], a[1], a[2], a[3], b[1]}));
  EXPECT_EQ(gone->next, b[1]);  // keeps its own links
}

TEST_F(Lists, RemovePhaseLastMarksNothing) {
  Nodes a = c.append(2, 2);
  ScInstruction* beyond = c.newNode(2);  // first node of a following phase
  a[1]->next = beyond;
  beyond->prev = a[1];
  a[1]->markFlags |= kScMarkBranchTarget;
  a[0]->target = a[1];

  EXPECT_EQ(scRemoveInstruction(c.state, 0, 2, a[1]), a[0]);
  EXPECT_FALSE(beyond->isBranchTarget());
  EXPECT_EQ(phase.last, a[0]);
  EXPECT_EQ(blocks[2].last, a[0]);
  EXPECT_EQ(a[0]->next, beyond);
}

TEST_F(Lists, RemoveOnlyNodeEmptiesBlockAndPhase) {
  Nodes a = c.append(2, 1);
  EXPECT_EQ(scRemoveInstruction(c.state, 0, 2, a[0]), nullptr);
  EXPECT_EQ(blocks[2].first, nullptr);
  EXPECT_EQ(blocks[2].last, nullptr);
  EXPECT_EQ(phase.first, nullptr);
  EXPECT_EQ(phase.last, nullptr);
}

// ---- moves ------------------------------------------------------------------------------

TEST_F(Lists, MoveGroupBeforeAnotherBlock) {
  Nodes a = c.append(2, 2);
  Nodes g = c.append(3, 2);  // block 3 is one group
  Nodes b = c.append(4, 2);
  irtest::ListCompile::group({g[0], g[1]});
  a[0]->markFlags |= kScMarkBranchTarget;
  b[1]->target = a[0];

  scMoveInstruction(c.state, 0, g[1], a[1], 1);  // before a[1], not a block's first
  EXPECT_EQ(c.list(), (Nodes{a[0], g[0], g[1], a[1], b[0], b[1]}));
  EXPECT_EQ(blocks[3].first, nullptr);
  EXPECT_EQ(blocks[3].last, nullptr);
  EXPECT_EQ(blocks[2].first, a[0]);

  scMoveInstruction(c.state, 0, g[0], a[0], 1);  // before block 2's first: the jump follows
  EXPECT_EQ(c.list(), (Nodes{g[0], g[1], a[0], a[1], b[0], b[1]}));
  EXPECT_EQ(blocks[2].first, g[0]);
  EXPECT_EQ(phase.first, g[0]);
  EXPECT_EQ(b[1]->target, g[0]);
  EXPECT_TRUE(g[0]->isBranchTarget());
  EXPECT_FALSE(a[0]->isBranchTarget());
}

TEST_F(Lists, MoveAfterFixesBothBlocksAndPhaseEnds) {
  Nodes a = c.append(2, 2);
  Nodes b = c.append(3, 2);
  b[1]->markFlags |= kScMarkBranchTarget;  // a marked last member hands its jumps on
  ScInstruction* follower = c.newNode(3);
  // Insert follower behind b[1] so that the moved node has a follower.
  ScInstruction* pos = b[1];
  ASSERT_EQ(scInsertInstruction(&pos, c.state, follower, 0), kScOk);
  a[0]->target = b[1];

  scMoveInstruction(c.state, 0, b[1], a[1], 0);
  EXPECT_EQ(c.list(), (Nodes{a[0], a[1], b[1], b[0], follower}));
  EXPECT_EQ(blocks[2].last, b[1]);
  EXPECT_EQ(blocks[3].first, b[0]);
  EXPECT_EQ(blocks[3].last, follower);
  EXPECT_EQ(a[0]->target, follower);
  EXPECT_EQ(a[0]->targetBlock, 3);
  EXPECT_TRUE(follower->isBranchTarget());

  // Moving the phase's last node: the phase's and block's ends go back one.
  scMoveInstruction(c.state, 0, follower, a[0], 1);
  EXPECT_EQ(c.list(), (Nodes{follower, a[0], a[1], b[1], b[0]}));
  EXPECT_EQ(phase.first, follower);
  EXPECT_EQ(phase.last, b[0]);
  EXPECT_EQ(blocks[3].last, b[0]);
}

TEST_F(Lists, MoveToBlock) {
  Nodes a = c.append(2, 2);
  Nodes b = c.append(3, 3);
  // The first node of block 3 joins the end of block 2 without moving.
  scMoveInstructionToBlock(c.state, 0, 3, b[0], 2, a[1]);
  EXPECT_EQ(c.list(), (Nodes{a[0], a[1], b[0], b[1], b[2]}));
  EXPECT_EQ(blocks[2].last, b[0]);
  EXPECT_EQ(blocks[3].first, b[1]);

  // The last node of block 3 moves behind a[0]: block 3 and the phase end
  // one node earlier.
  scMoveInstructionToBlock(c.state, 0, 3, b[2], 2, a[0]);
  EXPECT_EQ(c.list(), (Nodes{a[0], b[2], a[1], b[0], b[1]}));
  EXPECT_EQ(blocks[3].first, b[1]);
  EXPECT_EQ(blocks[3].last, b[1]);
  EXPECT_EQ(phase.last, b[1]);
  EXPECT_EQ(blocks[2].last, b[0]);

  // Into an empty block with no `after`: it becomes that block and the
  // phase's first, where it stands.
  scMoveInstructionToBlock(c.state, 0, 3, b[1], 4, nullptr);
  EXPECT_EQ(blocks[4].first, b[1]);
  EXPECT_EQ(blocks[4].last, b[1]);
  EXPECT_EQ(blocks[3].first, nullptr);
  EXPECT_EQ(phase.first, b[1]);
}

// ---- copies -----------------------------------------------------------------------------

TEST_F(Lists, CopyInstructionTakesListedFieldsOnly) {
  ScInstruction* from = c.newNode(2);
  ScInstruction* to = c.newNode(3);
  ScInstruction* toNext = c.newNode(3);
  memset(from, 0xFF, sizeof *from);
  to->next = toNext;
  to->markFlags = 0;
  to->interfaceSlot = 5;
  to->sourceTag = 9;
  const uint32_t toIndex = to->index;

  scCopyInstruction(from, to);
  EXPECT_EQ(to->opcode, 0xFFFFFFFFu);
  EXPECT_EQ(to->dst.reg, 0xFFFFFFFFu);
  EXPECT_EQ(to->src[2].perComponent[3], 0xFFFFFFFFu);
  EXPECT_EQ(to->predicates[3].predNegate, 0xFFFFFFFFu);
  EXPECT_EQ(to->condition, 0xFFFFFFFFu);
  EXPECT_EQ(to->target, from->target);
  EXPECT_EQ(to->flowKind, 0xFFFFFFFFu);
  EXPECT_EQ(to->componentFlags, 0xFF);
  EXPECT_EQ(to->addressMask(), 0xFu);
  EXPECT_EQ(to->markFlags, 0x19);  // not the branch-target mark
  EXPECT_EQ(to->groupFlags & 0x4E, 0x4E);
  EXPECT_EQ(to->groupFlags & 0x01, 0);
  EXPECT_EQ(to->startInfo, 0x30);
  // Links, position and the fields not listed stay.
  EXPECT_EQ(to->next, toNext);
  EXPECT_EQ(to->index, toIndex);
  EXPECT_EQ(to->blockIndex, 3u);
  EXPECT_EQ(to->interfaceSlot, 5u);
  EXPECT_EQ(to->sourceTag, 9);
  EXPECT_EQ(to->groupNext, nullptr);
  EXPECT_EQ(to->codeWord, 0u);
}

TEST_F(Lists, CopyIlInstructionKeepsTargetsIndexLinksAndTrailer) {
  ScIlInstruction* from = scNewILInstruction(c.state);
  ScIlInstruction* to = scNewILInstruction(c.state);
  ScIlInstruction* other = scNewILInstruction(c.state);
  ASSERT_TRUE(from && to && other);
  memset(from, 0xAB, sizeof *from);
  from->state = c.state;
  to->next = other;
  ScCompileState* const state = c.state;

  scCopyIlInstruction(from, to);
  EXPECT_EQ(to->opcode, 0xABABABABu);
  EXPECT_EQ(to->dst[1].writeMask, 0xABABABABu);
  EXPECT_EQ(to->slot[15].index, 0xABABABABu);
  EXPECT_EQ(to->customData, from->customData);
  EXPECT_EQ(to->state, state);
  EXPECT_EQ(to->index, 1u);
  EXPECT_EQ(to->next, other);
  EXPECT_EQ(to->sourceTag, -1);
  EXPECT_EQ(to->modeBits, 37u << 12);
  EXPECT_EQ(to->firstNode, nullptr);
}

// ---- queries ----------------------------------------------------------------------------

TEST_F(Lists, InstructionIndexAndMarkers) {
  ScInstruction* n = c.newNode(2);
  n = c.newNode(2);
  struct Case {
    const ScInstruction* node;
    int32_t expected;
  };
  const Case cases[] = {
      {nullptr, -1},
      {kScNodeMarker2, -2},
      {kScNodeMarker3, -3},
      {reinterpret_cast<ScInstruction*>(uintptr_t(0xFFFFFFFFu)), -1},
      {n, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(scInstructionIndex(k.node), k.expected);
}

TEST_F(Lists, ReturnTwoAhead) {
  Nodes a = c.append(2, 4);
  a[2]->opcode = kBlr;
  EXPECT_EQ(scIsReturnTwoAhead(c.state, a[0]), 1u);
  EXPECT_EQ(scIsReturnTwoAhead(c.state, a[1]), 0u);
  EXPECT_EQ(scIsReturnTwoAhead(c.state, a[2]), 0u);  // one node follows
  EXPECT_EQ(scIsReturnTwoAhead(c.state, a[3]), 0u);  // none follows
  EXPECT_EQ(scIsReturnTwoAhead(c.state, nullptr), 0u);
}

TEST_F(Lists, DistanceByNodesAndByGroups) {
  Nodes a = c.append(2, 5);
  irtest::ListCompile::group({a[1], a[2], a[3]});
  EXPECT_EQ(scInstructionDistance(c.state, a[4], a[0], 0), 4);
  EXPECT_EQ(scInstructionDistance(c.state, a[0], a[4], 0), -4);
  EXPECT_EQ(scInstructionDistance(c.state, a[4], a[0], 1), 2);
  EXPECT_EQ(scInstructionDistance(c.state, a[3], a[1], 1), 0);

  // Nothing to walk: 0 and no fault.
  ScInstruction* stray = c.newNode(9);      // block outside the phase
  ScInstruction* strayPhase = c.newNode(2);
  strayPhase->phaseIndex = 3;               // phase outside the program
  EXPECT_EQ(scInstructionDistance(c.state, stray, a[0], 0), 0);
  EXPECT_EQ(scInstructionDistance(c.state, strayPhase, a[0], 0), 0);
  EXPECT_EQ(scInstructionDistance(c.state, nullptr, a[0], 0), 0);
  EXPECT_EQ(scNodeBlock(c.state, stray), nullptr);
  EXPECT_EQ(scNodeBlock(c.state, strayPhase), nullptr);
  EXPECT_EQ(scNodeBlock(c.state, a[0]), &blocks[2]);
}

// A range whose first node is its end marker, or null, is empty; one whose
// end is never reached stops at the end of the list.
TEST_F(Lists, RangeWalksStopAtEndMarkerOrNull) {
  Nodes a = c.append(2, 4);
  blocks[2].first = a[1];
  blocks[2].last = a[0];  // end marker a[1] == first
  EXPECT_EQ(scInstructionDistance(c.state, a[2], a[1], 0), 0);
  blocks[2].first = nullptr;
  EXPECT_EQ(scInstructionDistance(c.state, a[2], a[1], 0), 0);
  blocks[2].first = a[1];
  blocks[2].last = a[3];
  a[3]->next = nullptr;
  blocks[2].last = c.newNode(2);  // not in the list: the walk runs to null
  EXPECT_EQ(scInstructionDistance(c.state, a[3], a[1], 0), 2);

  // Removing a branch target of a phase whose range is empty walks nothing.
  a[2]->markFlags |= kScMarkBranchTarget;
  a[0]->target = a[2];
  phase.first = nullptr;
  scRemoveInstruction(c.state, 0, 2, a[2]);
  EXPECT_EQ(a[0]->target, a[2]);
}

// ---- IL records -------------------------------------------------------------------------

TEST_F(Lists, IlLinkAndUnlink) {
  ScIlInstruction* pos = nullptr;
  ASSERT_EQ(scLinkILInstruction(&pos, c.state, nullptr, 0), kScOk);
  ScIlInstruction* first = pos;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->next, nullptr);  // a null position leaves it unlinked
  EXPECT_EQ(first->prev, nullptr);
  ASSERT_EQ(scLinkILInstruction(&pos, c.state, nullptr, 0), kScOk);
  ScIlInstruction* second = pos;
  ASSERT_EQ(scLinkILInstruction(&pos, c.state, nullptr, 1), kScOk);
  ScIlInstruction* middle = pos;
  EXPECT_EQ(first->next, middle);
  EXPECT_EQ(middle->next, second);
  EXPECT_EQ(second->prev, middle);

  c.state->firstIl = first;
  phase.firstIl = first;
  phase.lastIl = second;
  blocks[2].firstIl = first;
  blocks[2].lastIl = middle;
  blocks[3].firstIl = blocks[3].lastIl = second;

  scUnlinkILInstruction(c.state, 0, 2, first);
  EXPECT_EQ(c.state->firstIl, middle);
  EXPECT_EQ(phase.firstIl, middle);
  EXPECT_EQ(blocks[2].firstIl, middle);
  EXPECT_EQ(middle->prev, nullptr);
  scUnlinkILInstruction(c.state, 0, 3, second);
  EXPECT_EQ(blocks[3].firstIl, nullptr);
  EXPECT_EQ(blocks[3].lastIl, nullptr);
  EXPECT_EQ(phase.lastIl, middle);
  EXPECT_EQ(middle->next, nullptr);

  // The plain unlink joins the neighbours and leaves every range alone.
  ScIlInstruction* tail = nullptr;
  pos = middle;
  ASSERT_EQ(scLinkILInstruction(&pos, c.state, nullptr, 0), kScOk);
  tail = pos;
  pos = middle;
  ASSERT_EQ(scLinkILInstruction(&pos, c.state, nullptr, 0), kScOk);
  scUnlinkIlNode(pos);
  EXPECT_EQ(middle->next, tail);
  EXPECT_EQ(tail->prev, middle);
  EXPECT_EQ(phase.lastIl, middle);
}

}  // namespace
