// Compare chains and redundant predicate ANDs on one-block programs: a
// compare whose mask only further compares test against 0 or all ones hands
// them its own test, and an AND of a predicate with itself hands the
// predicate to its AND readers. Rewritten chains run in the test evaluator,
// which must see the same results before and after.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "compare_program_fixture.h"
#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm, cmptest::kP, cmptest::kQ,
    cmptest::kV;
constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kSel = 0x80070200, kAnd = 0x850f088f;
constexpr uint32_t kT = 0x1020, kR = 0x1030, kU = 0x1070;
// Conditions are sets of bits: 1 greater, 2 equal, 4 less. NE is 1 | 4 = 5 and LE is 2 | 4 = 6, so
// the integer inverse flips all three bits: GT 1 becomes 6, EQ 2 becomes 5.
constexpr uint32_t kGt = 1, kEq = 2, kNe = 5, kLe = 6;
constexpr uint32_t kOnes = 0xffffffffu;

using cmptest::Program;

TEST(CompareChains, ACompareTestedAgainstZeroOrAllOnesHandsItsTestToTheTester) {
  struct Case {
    const char* name;
    uint32_t compare, condition, userCondition, against;
    bool otherReader;
    bool folded;
    // Read only when `folded` is true; otherwise the user must keep `userCondition`.
    uint32_t want;
  };
  const Case cases[] = {
      {"mask NE 0", kIcmp, kGt, kNe, 0, false, true, kGt},
      {"mask EQ all ones", kIcmp, kGt, kEq, kOnes, false, true, kGt},
      {"mask NE all ones takes the inverse", kIcmp, kGt, kNe, kOnes, false, true, kLe},
      {"mask EQ 0 takes the inverse", kIcmp, kGt, kEq, 0, false, true, kLe},
      {"a GT user leaves the chain", kIcmp, kGt, kGt, 0, false, false, kGt},
      {"a move reading the mask leaves the chain", kIcmp, kGt, kNe, 0, true, false, kNe},
      // NaN fails GT and LE alike; EQ and NE are each other's complement.
      {"a float GT is not inverted", kFcmp, kGt, kNe, kOnes, false, false, kNe},
      {"a float EQ is inverted to NE", kFcmp, kEq, kEq, 0, false, true, kNe},
  };
  // Greater, less and equal operands, then a NaN bit pattern in kA, which the integer compares
  // read as a large positive number.
  const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> inputs = {
      {{kA, 5}, {kB, 3}}, {{kA, 3}, {kB, 5}}, {{kA, 4}, {kB, 4}}, {{kA, 0x7fc00000}, {kB, 4}}};
  for (const Case& k : cases) {
    Program p;
    ScInstruction* c = p.op(k.compare, kT, kA, kB);
    c->condition = k.condition;
    ScInstruction* u = p.op(kIcmp, kR, kT, kImm + 0);
    Program::setImmediate(u->src[1], k.against);
    u->condition = k.userCondition;
    if (k.otherReader) p.op(kFmov, kU, kT);
    // Evaluated before the pass runs, because the pass edits this same program in place.
    std::vector<std::vector<uint32_t>> before;
    for (const auto& in : inputs) before.push_back(p.results(in, {kR}));
    scFoldCompareChains(p.c.state);
    EXPECT_EQ(p.contains(c), !k.folded) << k.name;
    EXPECT_EQ(u->condition, k.folded ? k.want : k.userCondition) << k.name;
    if (k.folded) {
      EXPECT_EQ(u->opcode, k.compare) << k.name;
      EXPECT_EQ(u->src[0].reg, kA) << k.name;
      EXPECT_EQ(u->src[1].reg, kB) << k.name;
      // This operand held the immediate, so its kind must change along with its register.
      EXPECT_EQ(u->src[1].kind, uint32_t(kScKindGeneral)) << k.name;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
      EXPECT_EQ(p.results(inputs[i], {kR}), before[i]) << k.name << " input " << i;
  }
}

// With a = 5 and b = 3 the mask is all ones and the user yields all ones. Folded where it stands,
// the user would run after a became 3 and test 3 > 3, giving 0, so it has to move above that
// write. When kU reads the old kR in between, moving would hand it the user's result instead of 3,
// so the chain must stay.
TEST(CompareChains, AUserMovesNextToTheCompareWhenItsSourcesChangeBetween) {
  for (bool userDestinationRead : {false, true}) {
    Program p;
    p.op(kFmov, kR, kB);
    ScInstruction* c = p.op(kIcmp, kT, kA, kB);
    c->condition = kGt;
    if (userDestinationRead) p.op(kFmov, kU, kR);  // reads what the user overwrites
    p.op(kFmov, kA, kB);                           // C's source changes
    ScInstruction* u = p.op(kIcmp, kR, kT, kImm + 0);
    u->condition = kNe;
    const std::vector<std::pair<uint32_t, uint32_t>> in = {{kA, 5}, {kB, 3}};
    const std::vector<uint32_t> before = p.results(in, {kR, kU});
    scFoldCompareChains(p.c.state);
    EXPECT_EQ(p.contains(c), userDestinationRead) << userDestinationRead;
    if (!userDestinationRead) {
      EXPECT_EQ(u->next->src[0].reg, kB);  // the move now follows
    }
    EXPECT_EQ(p.results(in, {kR, kU}), before) << userDestinationRead;
  }
}

// p = a > b and r = a < b as predicates, then q = p AND p.
struct PredicateAnd {
  Program p;
  ScInstruction* n;
  PredicateAnd() {
    ScInstruction* c = p.op(kIcmp, 2048, kA, kB);
    c->dst.kind = kScKindPredicate;
    c->condition = kGt;
    // A second, different predicate for the readers, so that they are not themselves an AND of one
    // predicate with itself.
    ScInstruction* d = p.op(kIcmp, 2052, kA, kB);
    d->dst.kind = kScKindPredicate;
    d->condition = 4;
    n = p.op(kAnd, 2056, 2048, 2048);
    predicate(n);
  }
  // Turns the operands of a freshly added node into predicates without touching the register ids.
  // Only the first two sources are covered, so a predicate in the third must be marked by the
  // caller.
  static void predicate(ScInstruction* x) {
    x->dst.kind = kScKindPredicate;
    for (uint32_t s = 0; s < 2; ++s)
      if (x->src[s].kind == kScKindGeneral) x->src[s].kind = kScKindPredicate;
  }
};

TEST(CompareChains, AnAndOfAPredicateWithItselfGivesThePredicateToItsAndReaders) {
  PredicateAnd a;
  ScInstruction* u1 = a.p.op(kAnd, 2060, 2056, 2052);
  PredicateAnd::predicate(u1);
  // The redundant result sits in the second source here and in the first for u1, so both positions
  // must be rewritten before the AND can go.
  ScInstruction* u2 = a.p.op(kAnd, 2064, 2052, 2056);
  PredicateAnd::predicate(u2);
  scRemoveRedundantPredicateAnds(a.p.c.state);
  EXPECT_FALSE(a.p.contains(a.n));
  EXPECT_EQ(u1->src[0].reg, 2048u);
  EXPECT_EQ(u2->src[1].reg, 2048u);
  EXPECT_EQ(u2->src[1].kind, uint32_t(kScKindPredicate));
}

TEST(CompareChains, ARedundantAndStaysWhenAReaderIsNotAnAnd) {
  struct Case {
    const char* name;
    bool selectReader, negatedTwin, predicateChanged;
    // Whether u1 reads p directly afterwards. The AND itself must survive in all three cases.
    bool firstRewritten;
  };
  const Case cases[] = {
      {"one AND reader and one SEL reader", true, false, false, true},
      {"p AND NOT p is not p", false, true, false, false},
      {"the predicate is written again before the reader", false, false, true, false},
  };
  for (const Case& k : cases) {
    PredicateAnd a;
    if (k.negatedTwin) a.n->src[1].modifier = kScHwModNegate;
    if (k.predicateChanged) {
      // Placed between the AND and its reader: from here 2048 holds b > a, so pointing the reader
      // at 2048 would change its value.
      ScInstruction* w = a.p.op(kIcmp, 2048, kB, kA);
      w->dst.kind = kScKindPredicate;
      w->condition = kGt;
    }
    ScInstruction* u1 = a.p.op(kAnd, 2060, 2056, 2052);
    PredicateAnd::predicate(u1);
    if (k.selectReader) {
      // The SEL still reads 2056, so the AND has to stay even though u1 no longer needs it.
      ScInstruction* s = a.p.op(kSel, kV, kA, kB, 2056);
      s->src[2].kind = kScKindPredicate;
    }
    scRemoveRedundantPredicateAnds(a.p.c.state);
    EXPECT_TRUE(a.p.contains(a.n)) << k.name;
    EXPECT_EQ(u1->src[0].reg, k.firstRewritten ? 2048u : 2056u) << k.name;
  }
}

}  // namespace
