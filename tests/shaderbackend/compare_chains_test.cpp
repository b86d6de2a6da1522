// Compare chains and redundant predicate ANDs on one-block programs: a
// compare whose mask only further compares test against 0 or all ones hands
// them its own test, and an AND of a predicate with itself hands the
// predicate to its AND readers. Rewritten chains run in the test evaluator,
// which must see the same results before and after.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"

namespace {

constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kSel = 0x80070200, kAnd = 0x850f088f,
                   kFmov = 0x80030c04;
constexpr uint32_t kA = 0x1000, kB = 0x1010, kT = 0x1020, kR = 0x1030, kP = 0x1040, kQ = 0x1050,
                   kU = 0x1070, kV = 0x1080;
constexpr uint32_t kGt = 1, kEq = 2, kNe = 5, kLe = 6;
constexpr uint32_t kImm = 0x10000000;
constexpr uint32_t kOnes = 0xffffffffu;

struct Program {
  irtest::ListCompile c{64};
  Program() {
    c.withValueTables();
    c.withOtherClassTables(64);
    c.program->freshIdCounter = 22400;
    for (ScBlock& b : c.blocks) {
      b.valid = 1;
      b.succ[0] = b.succ[1] = -1;
      for (int32_t& p : b.pred) p = -1;
    }
    c.blocks[3].valid = 0;
    c.blocks[0].succ[0] = 2;
    c.blocks[2].pred[0] = 0;
    c.blocks[2].succ[0] = 1;
    c.blocks[1].pred[0] = 2;
    c.phase.workArrays = &c.phase.work[0];
    c.state->stateFlags |= kScStateRebuildValues;
    // The registers the cases read come from inputs of the same number: a
    // temporary read before any write would read 0.
    for (uint32_t r : {kA, kA + 1, kB, kB + 1, kP, kQ, kV, kV + 1}) {
      ScInstruction* n = op(kFmov, r, 0);
      n->src[0].kind = kScKindInput;
      n->src[0].reg = r;
    }
  }
  ~Program() {
    scFreeBlockWorkArrays(c.state);
    scPoolFree(c.state, &c.program->notePool);
  }
  // opcode dst, a, b[, p]: a register source, or an immediate when given as
  // kImm + bits (bits below 2^28) or through immBits.
  ScInstruction* op(uint32_t opcode, uint32_t dst, uint32_t a, uint32_t b = kImm,
                    uint32_t p = kImm) {
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = opcode;
    n->dst.kind = kScKindGeneral;
    n->dst.reg = dst;
    n->dst.relBase = -1;
    n->phaseIndex = 0;
    const uint32_t s[3] = {a, b, p};
    for (uint32_t i = 0; i < 3; ++i) {
      n->src[i].relBase = -1;
      n->src[i].kind = s[i] >= kImm ? kScKindImmediate : kScKindGeneral;
      n->src[i].reg = s[i] >= kImm ? s[i] - kImm : s[i];
    }
    return n;
  }
  // An immediate source of any bits.
  static void setImmediate(ScOperand& o, uint32_t bits) {
    o.kind = kScKindImmediate;
    o.reg = bits;
  }
  bool contains(const ScInstruction* n) const {
    for (const ScInstruction* x : c.list())
      if (x == n) return true;
    return false;
  }
  // The registers `ids` after running the list with the given inputs.
  std::vector<uint32_t> results(const std::vector<std::pair<uint32_t, uint32_t>>& inputs,
                                std::initializer_list<uint32_t> ids) {
    nodeeval::Machine m;
    m.hardwareArithmetic = true;
    for (auto [id, bits] : inputs) m.set(kScKindInput, id, bits);
    for (uint32_t r : {kA, kA + 1, kB, kB + 1, kP, kQ, kV, kV + 1})
      if (!m.has(kScKindInput, r)) m.set(kScKindInput, r, 0);
    EXPECT_TRUE(m.run(c.phase.first, nullptr)) << (m.errors().empty() ? "" : m.errors()[0]);
    std::vector<uint32_t> out;
    for (uint32_t id : ids) out.push_back(m.get(kScKindGeneral, id));
    return out;
  }
};

TEST(CompareChains, ACompareTestedAgainstZeroOrAllOnesHandsItsTestToTheTester) {
  struct Case {
    const char* name;
    uint32_t compare, condition, userCondition, against;
    bool otherReader;
    bool folded;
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
    std::vector<std::vector<uint32_t>> before;
    for (const auto& in : inputs) before.push_back(p.results(in, {kR}));
    scFoldCompareChains(p.c.state);
    EXPECT_EQ(p.contains(c), !k.folded) << k.name;
    EXPECT_EQ(u->condition, k.folded ? k.want : k.userCondition) << k.name;
    if (k.folded) {
      EXPECT_EQ(u->opcode, k.compare) << k.name;
      EXPECT_EQ(u->src[0].reg, kA) << k.name;
      EXPECT_EQ(u->src[1].reg, kB) << k.name;
      EXPECT_EQ(u->src[1].kind, uint32_t(kScKindGeneral)) << k.name;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
      EXPECT_EQ(p.results(inputs[i], {kR}), before[i]) << k.name << " input " << i;
  }
}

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
    ScInstruction* d = p.op(kIcmp, 2052, kA, kB);
    d->dst.kind = kScKindPredicate;
    d->condition = 4;
    n = p.op(kAnd, 2056, 2048, 2048);
    predicate(n);
  }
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
      ScInstruction* w = a.p.op(kIcmp, 2048, kB, kA);
      w->dst.kind = kScKindPredicate;
      w->condition = kGt;
    }
    ScInstruction* u1 = a.p.op(kAnd, 2060, 2056, 2052);
    PredicateAnd::predicate(u1);
    if (k.selectReader) {
      ScInstruction* s = a.p.op(kSel, kV, kA, kB, 2056);
      s->src[2].kind = kScKindPredicate;
    }
    scRemoveRedundantPredicateAnds(a.p.c.state);
    EXPECT_TRUE(a.p.contains(a.n)) << k.name;
    EXPECT_EQ(u1->src[0].reg, k.firstRewritten ? 2048u : 2056u) << k.name;
  }
}

}  // namespace
