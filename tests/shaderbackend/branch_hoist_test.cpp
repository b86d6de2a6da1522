// Branch hoisting after allocation: a block-ending branch on a predicate
// moves above the independent instructions before it (at most fourteen,
// NOPs free, never past SYNC or GM_SYNC or a conflicting access), which
// then run in its shadow. Registers are hardware registers (kind 16) and
// the fixed predicates, which need no value tables.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/branch_hoist.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFcmp = 0x80070806, kB = 0x82021900, kIfAll = 0x82021903;
constexpr uint32_t kNop = 0x80401ff8, kSync = 0x80001980, kGmSync = 0x804018c0;
constexpr uint32_t kHw = 16;
constexpr uint32_t kFlagPredicate = 5136;  // hardware predicate 12

// Holds one compile in which the tests build blocks by appending instructions in order; each
// helper appends to the named block, block 2 by default. Every block is marked valid except block
// 5, so blocks 2, 3 and 4 can serve as a chain of fall-through blocks.
struct Hoist {
  irtest::ListCompile c{64};
  Hoist() {
    for (ScBlock& b : c.blocks) b.valid = 1;
    c.blocks[5].valid = 0;
  }
  // dst = a + b on hardware registers.
  ScInstruction* add(uint32_t dst, uint32_t a = 0, uint32_t b = 4, uint32_t block = 2) {
    // The default sources 0 and 4 lie below the register destinations the tests choose, the lowest
    // being 60, so two of these instructions conflict only where a test picks overlapping
    // registers on purpose.
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = kFadd;
    n->dst.kind = kHw;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    for (uint32_t i = 0; i < 2; ++i) {
      n->src[i].kind = kHw;
      n->src[i].reg = i ? b : a;
      n->src[i].relBase = -1;
    }
    return n;
  }
  ScInstruction* plain(uint32_t opcode, uint32_t block = 2) {
    ScInstruction* n = c.append(block, 1)[0];
    n->opcode = opcode;
    n->dst.relBase = -1;
    return n;
  }
  ScInstruction* writePredicate() {
    // Starting from add gives it register sources; the destination is then replaced by the very
    // predicate that branch() tests, which is what makes the two conflict.
    ScInstruction* n = add(0);
    n->opcode = kFcmp;
    n->dst.kind = kScKindPredicate;
    n->dst.reg = kFlagPredicate;
    n->condition = 1;
    return n;
  }
  // Must be called after the instructions it is to move over, since it appends. With another kind
  // the register number stays the same, so the source kind alone decides whether the branch is on
  // a predicate.
  ScInstruction* branch(uint32_t opcode = kB, uint32_t condition = 1,
                        uint32_t kind = kScKindPredicate, uint32_t block = 2) {
    ScInstruction* n = plain(opcode, block);
    n->condition = condition;
    n->src[0].kind = kind;
    n->src[0].reg = kFlagPredicate;
    n->src[0].relBase = -1;
    return n;
  }
  std::vector<ScInstruction*> block(uint32_t b) const {
    std::vector<ScInstruction*> out;
    // The walk ends at the block's last and not only at null. If the pass moved the branch up but
    // left last pointing at it, the list would come out short and the size and order checks would
    // fail.
    for (ScInstruction* n = c.blocks[b].first; n; n = n == c.blocks[b].last ? nullptr : n->next)
      out.push_back(n);
    return out;
  }
  static size_t at(const std::vector<ScInstruction*>& list, const ScInstruction* n) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == n) return i;
    return list.size();
  }
};

TEST(BranchHoist, ABranchMovesAboveIndependentInstructionsUpToTheFirstThatStopsIt) {
  enum Kind { kIndependent, kPredicateWriter, kFlagWriter, kNopKind, kSyncKind, kGmSyncKind };
  struct Case {
    const char* name;
    std::vector<Kind> before;
    uint32_t condition, sourceKind;
    size_t branchAt;  // the branch's place in the block afterwards
    uint32_t shadow;
  };
  const std::vector<Kind> twenty(20, kIndependent);
  // The expected place is the index behind whatever stops the scan. With the predicate writer at
  // index 3 the branch lands at 4 and the two instructions after the writer are its shadow; with
  // twenty independent ones 20 - 14 = 6 stay in front. In the NOP case three instructions follow
  // the branch but the count is 2.
  const Case cases[] = {
      {"twenty independent instructions", twenty, 1, kScKindPredicate, 6, 14},
      {"the predicate writer stops the scan",
       {kIndependent, kIndependent, kIndependent, kPredicateWriter, kIndependent, kIndependent},
       1, kScKindPredicate, 4, 2},
      {"a condition-flag writer stops a branch on a flag",
       {kIndependent, kFlagWriter, kIndependent}, 1, kScKindPredicate, 2, 1},
      {"a NOP is passed without being counted", {kIndependent, kNopKind, kIndependent}, 1,
       kScKindPredicate, 0, 2},
      {"SYNC is never passed", {kIndependent, kSyncKind, kIndependent, kIndependent}, 1,
       kScKindPredicate, 2, 2},
      {"GM_SYNC is never passed", {kIndependent, kGmSyncKind, kIndependent, kIndependent}, 1,
       kScKindPredicate, 2, 2},
      {"an unconditional branch stays", {kIndependent, kIndependent}, 0, kScKindPredicate, 2, 0},
      {"a branch on a register stays", {kIndependent, kIndependent}, 1, kHw, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Hoist h;
    std::vector<ScInstruction*> made;
    uint32_t reg = 100;
    for (Kind kind : k.before) {
      switch (kind) {
        case kIndependent: made.push_back(h.add(reg += 4)); break;
        case kPredicateWriter: made.push_back(h.writePredicate()); break;
        case kFlagWriter:
          made.push_back(h.add(reg += 4));
          made.back()->groupFlags |= kScGroupCarry;
          break;
        case kNopKind: made.push_back(h.plain(kNop)); break;
        case kSyncKind: made.push_back(h.plain(kSync)); break;
        case kGmSyncKind: made.push_back(h.plain(kGmSync)); break;
      }
    }
    ScInstruction* b = h.branch(kB, k.condition, k.sourceKind);
    ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
    const std::vector<ScInstruction*> after = h.block(2);
    ASSERT_EQ(after.size(), made.size() + 1);
    EXPECT_EQ(Hoist::at(after, b), k.branchAt);
    EXPECT_EQ(b->spanCount, k.shadow);
    EXPECT_EQ(h.c.blocks[2].last, after.back());
    // What follows the branch runs in its shadow; NOPs are not counted.
    uint32_t owned = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      const bool follows = i > Hoist::at(after, b) && k.shadow;
      // Checked in both directions: instructions ahead of the branch and passed NOPs must not name
      // it as owner.
      EXPECT_EQ(after[i]->shadowOwner == b, follows && after[i]->opcode != kNop) << i;
      owned += after[i]->shadowOwner == b;
    }
    EXPECT_EQ(owned, k.shadow);
  }
}

TEST(BranchHoist, TheInstructionsFusedToTheBranchMoveWithItAndTheirRegistersCount) {
  struct Case {
    const char* name;
    bool readsMemberResult;   // S reads what the fused member writes
    bool writesMemberSource;  // S writes what the fused member reads
    bool moved;
  };
  const Case cases[] = {
      {"independent", false, false, true},
      {"S reads the member's result", true, false, false},
      {"S writes the member's source", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Hoist h;
    // The member g writes 80 and reads 60 and 64. An S reading 80 would see the new value if g
    // moved above it, and an S writing 60 would leave g with the old one, so either overlap must
    // keep the whole group in place. Otherwise S writes 200 and reads 0 and 4.
    ScInstruction* s = h.add(k.writesMemberSource ? 60 : 200, k.readsMemberResult ? 80 : 0, 4);
    ScInstruction* g = h.add(80, 60, 64);
    // The flag and the pointer together fuse g to the branch, hence they must move as one and only
    // S counts in the span.
    g->groupFlags |= kScGroupNext;
    ScInstruction* b = h.branch();
    g->groupNext = b;
    ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
    const std::vector<ScInstruction*> after = h.block(2);
    const std::vector<ScInstruction*> want =
        k.moved ? std::vector<ScInstruction*>{g, b, s} : std::vector<ScInstruction*>{s, g, b};
    EXPECT_EQ(after, want);
    EXPECT_EQ(b->spanCount, k.moved ? 1u : 0u);
  }
}

TEST(BranchHoist, AGroupNeedingMoreThanTheRegisterTableIsNotHoisted) {
  // Each four-component member takes four entries for what it writes; the
  // two replicated sources all members read and the predicate three more.
  for (uint32_t members : {7u, 8u}) {
    SCOPED_TRACE(members);
    Hoist h;
    // It writes nothing the group uses, so the table size alone decides whether the branch passes
    // it.
    ScInstruction* s = h.add(900);
    std::vector<ScInstruction*> group;
    for (uint32_t m = 0; m < members; ++m) {
      ScInstruction* g = h.add(200 + 16 * m, 0, 4);
      g->extraComponents = 3;
      // A scalar operand takes one table entry however many components the member has; as all
      // members share these two, they add 2 in total.
      for (uint32_t i = 0; i < 2; ++i) g->src[i].latencyFlags |= kScOperandScalar;
      g->groupFlags |= kScGroupNext;
      if (!group.empty()) group.back()->groupNext = g;
      group.push_back(g);
    }
    ScInstruction* b = h.branch();
    group.back()->groupNext = b;
    ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
    // Seven members need 7 * 4 + 3 = 31 entries and eight need 35; the expectation follows the
    // constant.
    const bool fits = members * 4 + 3 <= kScBranchTableEntries;
    EXPECT_EQ(h.block(2).back() == s, fits);
    EXPECT_EQ(b->spanCount, fits ? 1u : 0u);
  }
}

TEST(BranchHoist, TheShadowNeverEndsInsideAFusedRun) {
  // The predicate writer is fused to the instruction after it: that one
  // stays in front of the branch and out of its count.
  Hoist h;
  ScInstruction* w = h.writePredicate();
  w->groupFlags |= kScGroupNext;
  ScInstruction* partner = h.add(300);
  w->groupNext = partner;
  ScInstruction* free = h.add(304);
  ScInstruction* b = h.branch();
  ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
  // The writer alone would stop the scan with two instructions behind it. As the partner cannot be
  // parted from the writer, the branch lands behind it and the count is 1, not 2.
  EXPECT_EQ(h.block(2), (std::vector<ScInstruction*>{w, partner, b, free}));
  EXPECT_EQ(b->spanCount, 1u);
  EXPECT_EQ(partner->shadowOwner, nullptr);
  EXPECT_EQ(free->shadowOwner, b);
}

TEST(BranchHoist, AnIfallAlsoCountsTheStartOfItsFallThroughBlock) {
  struct Case {
    const char* name;
    uint32_t fallThrough;
    int fusedAt;  // a fused pair starts at this fall-through instruction (-1 none)
    uint32_t shadow;
  };
  // The two instructions passed in block 2 count towards the limit first. Five more give 7; of
  // twenty, twelve fit and give 14. With a pair at 11 and 12 the limit would fall between its
  // halves, so 11 is dropped too and 2 + 11 = 13 remain.
  const Case cases[] = {
      {"a short block is counted whole", 5, -1, 7},
      {"a long one up to fourteen", 20, -1, 14},
      {"a fused pair cut by the limit leaves the shadow", 20, 11, 13},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Hoist h;
    h.add(100);
    h.add(104);
    ScInstruction* b = h.branch(kIfAll);
    std::vector<ScInstruction*> fall;
    for (uint32_t i = 0; i < k.fallThrough; ++i) fall.push_back(h.add(200 + 4 * i, 0, 4, 3));
    if (k.fusedAt >= 0) {
      fall[k.fusedAt]->groupFlags |= kScGroupNext;
      fall[k.fusedAt]->groupNext = fall[k.fusedAt + 1];
    }
    ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
    EXPECT_EQ(b->spanCount, k.shadow);
    uint32_t owned = 0;
    for (ScInstruction* n : fall) owned += n->shadowOwner == b;
    EXPECT_EQ(owned, k.shadow - 2);
    EXPECT_EQ(h.block(3), fall);  // they stay where they are
    EXPECT_EQ(h.block(2).front(), b);
  }
}

TEST(BranchHoist, NoBranchEndsUpInAnotherBranchsShadow) {
  // Two skip branches in a row: the first one's shadow ends before the
  // second, and the second stays behind the instructions in that shadow.
  Hoist h;
  h.add(100);
  h.add(104);
  ScInstruction* first = h.branch(kIfAll);
  std::vector<ScInstruction*> between;
  for (uint32_t i = 0; i < 3; ++i) between.push_back(h.add(200 + 4 * i, 0, 4, 3));
  ScInstruction* second = h.branch(kIfAll, 1, kScKindPredicate, 3);
  std::vector<ScInstruction*> after;
  for (uint32_t i = 0; i < 3; ++i) after.push_back(h.add(300 + 4 * i, 0, 4, 4));
  ASSERT_EQ(scHoistBranches(h.c.state), kScOk);
  // Two instructions passed in block 2 and the three in block 3 up to the second branch: 2 + 3 =
  // 5, well under fourteen, so it is the branch that ends the shadow.
  EXPECT_EQ(first->spanCount, 5u);
  EXPECT_EQ(second->shadowOwner, nullptr);
  std::vector<ScInstruction*> block3 = between;
  block3.push_back(second);
  EXPECT_EQ(h.block(3), block3);
  EXPECT_EQ(h.block(2).front(), first);
  // The second counts the start of its own fall-through block only.
  EXPECT_EQ(second->spanCount, 3u);
  for (ScInstruction* n : between) EXPECT_EQ(n->shadowOwner, first);
}

TEST(BranchHoist, WithoutItsTableThePassChangesNothing) {
  Hoist h;
  ScInstruction* s = h.add(100);
  ScInstruction* b = h.branch();
  // Fails the pass's allocation; the switch is static and must be put back, or later tests would
  // inherit it.
  qmtest::ScTestCompile::failFrom(1);
  EXPECT_EQ(scHoistBranches(h.c.state), kScOutOfMemory);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(h.block(2), (std::vector<ScInstruction*>{s, b}));
  EXPECT_EQ(b->spanCount, 0u);
  EXPECT_EQ(s->shadowOwner, nullptr);
}

}  // namespace
