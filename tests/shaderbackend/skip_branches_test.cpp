// Skip branches over divergent regions, with the region data built by hand
// as the subroutine handling leaves it: block 2 before the region, block 3
// the region (slot 0 of two), block 4 its end.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/passes/skip_branches.h"

namespace {

// Builds short instruction lists by hand, runs the skip-branch pass over them and checks which
// branches appear, where they sit, which predicate they test and where they land. A Region sets up
// blocks 2 to 5 and the phase, a test then adjusts blocks, options or the pass input, run() makes
// the pass, and branches() collects the result in list order. Adjustments have to come before
// run(), because the pass reads its state only there. The last two tests make allocation fail and
// check that the list is left as it was.
constexpr uint32_t kFadd = 0x80070800, kIfAll = 0x82021903, kSample = 0x80200f01;
constexpr uint32_t kPixel = 0xFFFF0400, kVertex = 0xFFFE0400;

struct Region {
  irtest::ListCompile c{64};
  ScInstruction *before, *end;
  std::vector<ScInstruction*> body;
  ScRegionInput in{};

  // A region of `length` instructions (the second four components wide when
  // `wideSecond`); with `closed` clear the test adds the region and its end.
  explicit Region(uint32_t length, uint32_t version = kVertex, bool wideSecond = false,
                  bool closed = true) {
    c.state->versionWord = version;
    // Block 5 starts out invalid; a test whose region ends there sets it valid again and adds the
    // end instruction itself.
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.blocks[5].valid = 0;
    before = add(2);
    for (uint32_t i = 0; i < length; ++i) body.push_back(add(3));
    // The field counts components beyond the first, so 3 makes a four-component instruction. It
    // needs a length of at least two, since body[1] is touched.
    if (wideSecond) body[1]->extraComponents = 3;
    // With `closed` clear this stays null and so does regionEnd below, so the test must fill in
    // regionEnd before run().
    end = closed ? add(4) : nullptr;
    c.phase.regionSlots = 2;
    ScBlock& r = c.blocks[3];
    r.regionStart = r.regionMember = 1;
    r.regionIndex = 0;
    // Zero is a real call-list index, used by the call-list test, so having no list has to be
    // written as -1.
    r.callListIndex = -1;
    r.regionEnd = end;
    c.blocks[2].callListIndex = c.blocks[4].callListIndex = -1;
  }
  ScInstruction* add(uint32_t block, uint32_t opcode = kFadd) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    return n;
  }
  uint32_t run() { return scInsertRegionSkipBranches(c.state, 0, &in); }
  // Recognises inserted branches by opcode alone, so a test must not give its own instructions
  // kIfAll.
  std::vector<ScInstruction*> branches() const {
    std::vector<ScInstruction*> out;
    for (ScInstruction* n : c.list())
      if (n->opcode == kIfAll) out.push_back(n);
    return out;
  }
};

TEST(SkipBranches, ARegionShorterThanFourteenWeightedInstructionsKeepsNoSkipBranch) {
  struct Case {
    const char* name;
    uint32_t length;
    bool wide;
    bool kept;
  };
  // The branch counts 1, the region's first instruction nothing, every
  // other its component count.
  const Case cases[] = {
      {"thirteen", 13, false, false},
      {"fourteen", 14, false, true},
      {"a four-component FADD counts four", 11, true, true},
      {"the same FADD with one component", 11, false, false},
  };
  // Weights in order: 1 + 0 + 12 = 13 is dropped; 1 + 0 + 13 = 14 is kept; with the wide second
  // instruction 1 + 0 + 4 + 9 = 14 is kept; with the narrow one 1 + 0 + 10 = 11 is dropped.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Region r(k.length, kVertex, k.wide);
    ASSERT_EQ(r.run(), kScOk);
    const std::vector<ScInstruction*> b = r.branches();
    ASSERT_EQ(b.size(), k.kept ? 1u : 0u);
    if (!k.kept) {
      // A dropped branch must leave neither a changed block end nor a target mark behind.
      EXPECT_EQ(r.c.blocks[2].last, r.before);
      EXPECT_FALSE(r.end->isBranchTarget());
      continue;
    }
    // In front of the region, the last instruction of the block before.
    EXPECT_EQ(b[0]->next, r.body[0]);
    EXPECT_EQ(r.c.blocks[2].last, b[0]);
    EXPECT_EQ(b[0]->blockIndex, 2u);
    EXPECT_EQ(b[0]->target, r.end);
    EXPECT_EQ(b[0]->targetBlock, 4);
    EXPECT_EQ(b[0]->flowKind, kScSkipBranchKind);
    EXPECT_TRUE(r.end->isBranchTarget());
    // Slot 0 tests its partner's predicate.
    EXPECT_EQ(b[0]->src[0].kind, uint32_t(kScKindPredicate));
    EXPECT_EQ(b[0]->src[0].reg, kScRegionPredicateBase + 1);
    EXPECT_EQ(b[0]->src[0].modifier, kScHwModNone);
  }
}

TEST(SkipBranches, TheBranchTestsTheRegionInvertedWhenItsSlotBitIsSetAndOnlyOutsidePixelsIsGuarded) {
  for (uint32_t version : {kVertex, kPixel}) {
    for (bool invertedBit : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (invertedBit ? " inverted" : ""));
      Region r(20, version);
      // The mask holds one bit per slot. Bit 0 set makes slot 0 test its own predicate negated;
      // clear, it tests slot 1's predicate as it stands.
      r.in.invertedSlots = invertedBit ? 1 : 0;
      ASSERT_EQ(r.run(), kScOk);
      const std::vector<ScInstruction*> b = r.branches();
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(b[0]->src[0].reg, kScRegionPredicateBase + (invertedBit ? 0 : 1));
      EXPECT_EQ(b[0]->src[0].modifier, invertedBit ? kScHwModNegate : kScHwModNone);
      const ScGuard& g = b[0]->predicates[0];
      EXPECT_EQ(g.predUsed, version == kPixel ? 0u : 1u);
      if (version != kPixel) {
        EXPECT_EQ(g.predReg, 6144u);
      }
    }
  }
}

TEST(SkipBranches, TheSecondPathOfARegionTestsItsPartnerAndTheFirstSkipLandsOnIt) {
  // Block 3 is path 0 (slot 0), block 4 path 1 (slot 1) of one region that
  // ends at block 5.
  Region r(15, kVertex, false, false);
  std::vector<ScInstruction*> second;
  // Each path weighs 1 + 0 + 14 = 15, enough for both to keep a branch.
  for (uint32_t i = 0; i < 15; ++i) second.push_back(r.add(4));
  r.c.blocks[5].valid = 1;
  ScInstruction* end = r.add(5);
  ScBlock& path1 = r.c.blocks[4];
  path1.regionStart = path1.regionMember = 1;
  path1.regionIndex = 1;
  path1.callListIndex = -1;
  // Both paths share one end, yet the first skip is expected on the second path rather than here.
  r.c.blocks[3].regionEnd = path1.regionEnd = end;
  ASSERT_EQ(r.run(), kScOk);
  const std::vector<ScInstruction*> b = r.branches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]->src[0].reg, kScRegionPredicateBase + 1);
  EXPECT_EQ(b[1]->src[0].reg, kScRegionPredicateBase + 0);
  EXPECT_EQ(b[1]->next, second[0]);
  // The second path's branch closes block 3, in front of second[0]. The first skip lands behind it
  // and so does not run that test.
  EXPECT_EQ(b[1]->blockIndex, 3u);
  EXPECT_EQ(b[0]->target, second[0]);  // the first path's skip lands on the second
  EXPECT_EQ(b[1]->target, end);
  EXPECT_TRUE(second[0]->isBranchTarget());
}

TEST(SkipBranches, AnEarlyExitFollowsAMarkedBlockWhereThePhaseAllowsIt) {
  for (uint32_t allowed : {0u, 1u}) {
    SCOPED_TRACE(allowed);
    Region r(20);
    r.c.blocks[3].earlyExit = 1;
    r.c.phase.earlyExitAllowed = allowed;
    ASSERT_EQ(r.run(), kScOk);
    const std::vector<ScInstruction*> b = r.branches();
    ASSERT_EQ(b.size(), allowed ? 2u : 1u);
    // Without permission there is only the skip branch, so b[1] below would not exist.
    if (!allowed) continue;
    ScInstruction* exit = b[1];
    EXPECT_EQ(r.c.blocks[3].last, exit);
    EXPECT_EQ(exit->prev, r.body.back());
    EXPECT_EQ(exit->target, r.c.phase.last);
    EXPECT_EQ(exit->src[0].reg, b[0]->src[0].reg);
    EXPECT_EQ(exit->src[0].modifier, kScHwModNegate);  // the skip's test inverted
    EXPECT_EQ(exit->flowKind, kScSkipBranchKind);
  }
}

TEST(SkipBranches, ACallListNamingAnEarlierBlockDropsTheSkipBranch) {
  for (int32_t value : {-1, 2, 0}) {
    SCOPED_TRACE(value);
    // The region spans blocks 3 and 4 and ends at block 5; the branch's
    // block 2 is a member of another region pair.
    Region r(1);
    // The region weighs 1 + 0 + 20 = 21 across both blocks, so a missing branch can only come from
    // the call list, not from the length rule.
    for (uint32_t i = 0; i < 20; ++i) r.add(4);
    r.c.blocks[2].regionMember = 1;
    r.c.blocks[2].regionIndex = 2;
    ScBlock& between = r.c.blocks[4];
    between.regionMember = 1;
    between.regionIndex = 0;
    between.callListIndex = 0;
    r.c.blocks[5].valid = 1;
    r.c.blocks[3].regionEnd = r.add(5);
    // The input holds a bare pointer to this array, which therefore has to live until run()
    // returns.
    const ScRegionCallEntry list[] = {{value, -1, 0}};
    r.in.callList = list;
    r.in.callListCount = 1;
    ASSERT_EQ(r.run(), kScOk);
    // Block 1 is earlier than the branch's block 2; 2 and 0 are not.
    EXPECT_EQ(r.branches().size(), value == -1 ? 0u : 1u);
  }
}

TEST(SkipBranches, MemoryClausesKeepSkipBranchesAndTheirTargetsOutUnderBit27) {
  // before | skip branch || second, twenty FADDs (the region) || target, closing
  struct Case {
    const char* name;
    bool bit27;
    uint32_t before, second, closing;  // opcodes; every sample is of clause 1
    size_t branches;
    bool movedBehindSecond;
  };
  const Case cases[] = {
      {"without bit 27 nothing moves", false, kSample, kSample, kFadd, 1, false},
      {"a branch inside a clause follows its next memory instruction", true, kSample, kSample,
       kFadd, 1, true},
      {"a branch and its target in one clause go", true, kSample, kFadd, kSample, 0, false},
      {"a target moved in front of the clause would be the branch itself", true, kFadd, kSample,
       kSample, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Starts with an empty region so that the first instruction's opcode can vary; with the twenty
    // FADDs the weight is 21, well over the limit.
    Region r(0, kVertex, false, false);
    r.before->opcode = k.before;
    ScInstruction* second = r.add(3, k.second);
    for (uint32_t i = 0; i < 20; ++i) r.add(3);
    ScInstruction* t = r.add(4);
    r.add(4, k.closing);
    r.c.blocks[3].regionEnd = t;
    for (ScInstruction* n : r.c.list())
      if (n->opcode == kSample) n->clause = 1;
    if (k.bit27) r.c.state->options |= 1ull << 27;
    ASSERT_EQ(r.run(), kScOk);
    const std::vector<ScInstruction*> b = r.branches();
    ASSERT_EQ(b.size(), k.branches);
    if (k.branches) {
      EXPECT_EQ(b[0]->prev == second, k.movedBehindSecond);
      // Moving behind `second` also moves the branch from block 2 into block 3, so its block index
      // has to follow.
      EXPECT_EQ(b[0]->blockIndex, k.movedBehindSecond ? 3u : 2u);
    } else {
      EXPECT_FALSE(t->isBranchTarget());
    }
  }
}

TEST(SkipBranches, TooManySlotsOrAFailedWorkTableLeaveThePhaseAlone) {
  {
    Region r(20);
    // One slot over the limit is not an error: the pass reports success and inserts nothing.
    r.c.phase.regionSlots = kScMaxRegionSlots + 1;
    EXPECT_EQ(r.run(), kScOk);
    EXPECT_TRUE(r.branches().empty());
  }
  Region r(20);
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(r.run(), kScOutOfMemory);
  // The failure setting is static, not part of this Region, so it is reset before later tests
  // allocate.
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_TRUE(r.branches().empty());
}

TEST(SkipBranches, ABranchWithoutANodeEndsTheInsertionWithThePhaseWhole) {
  Region r(20);
  // Asks for two branches, the skip and the early exit.
  r.c.blocks[3].earlyExit = 1;
  r.c.phase.earlyExitAllowed = 1;
  const std::vector<ScInstruction*> before = r.c.list();
  ScChunkedArray* nodes = &r.c.state->nodeArray;
  // Uses up the current chunk so that the pass's next node needs a new one; free places left in it
  // would hide the failure. With a capacity of 32 and 25 nodes, for example, seven more are taken.
  // These spare nodes are not linked into the list.
  while (scChunkedArrayCount(nodes) % nodes->capacity != 0)
    ASSERT_NE(scNewInstructionNode(r.c.state), nullptr);
  qmtest::ScTestCompile::failChunksFrom(1);
  EXPECT_EQ(r.run(), kScOutOfMemory);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(r.c.list(), before);
  // Comparing the list does not cover the block's last pointer or the target mark, so both are
  // checked separately.
  EXPECT_EQ(r.c.blocks[2].last, r.before);
  EXPECT_FALSE(r.end->isBranchTarget());
}

}  // namespace
