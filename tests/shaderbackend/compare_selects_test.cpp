// Compare-select fusion on one-block programs: runs of compare and select
// pairs over consecutive components merge into one fused pair, pairs whose
// fused form is refused stay single-component, and a compare mask read only
// by the next instruction's third source is forwarded there. Every rewrite
// runs in the test evaluator before and after.
#include <gtest/gtest.h>

#include <vector>

#include "compare_program_fixture.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/immediate_fold.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm, cmptest::kP;
using cmptest::Program;
constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kSel = 0x80070200;
constexpr uint32_t kR = 0x1100, kU = 0x1200, kPred = 2048;
constexpr uint32_t kGt = 1;

// Loads a.x-w and b.x-w from inputs of the same number.
void loadVectors(Program& p) {
  for (uint32_t r : {kA + 2, kA + 3, kB + 2, kB + 3}) {
    ScInstruction* n = p.op(kFmov, r, 0);
    n->src[0].kind = kScKindInput;
    n->src[0].reg = r;
  }
}

// compare p_i = a[i] > b[i]; select r[i] = p_i ? a[i] : b[i].
std::pair<ScInstruction*, ScInstruction*> pair(Program& p, uint32_t i, uint32_t a, uint32_t b) {
  ScInstruction* c = p.op(kFcmp, kPred + i, a, b);
  c->dst.kind = kScKindPredicate;
  c->condition = kGt;
  ScInstruction* s = p.op(kSel, kR + i, a, b, 0);
  s->src[2].kind = kScKindPredicate;
  s->src[2].reg = kPred + i;
  return {c, s};
}

const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> kInputs = {
    {{kA, 0x3f800000}, {kA + 1, 0xc0000000}, {kA + 2, 0x40400000}, {kA + 3, 0},
     {kB, 0}, {kB + 1, 0x3f800000}, {kB + 2, 0x40400000}, {kB + 3, 0xbf800000}},
    {{kA, 0xbf800000}, {kA + 1, 0x40000000}, {kA + 2, 0x7fc00000}, {kA + 3, 0x41000000},
     {kB, 0x3f000000}, {kB + 1, 0xc0000000}, {kB + 2, 0}, {kB + 3, 0x41100000}},
};

std::vector<std::vector<uint32_t>> allResults(Program& p) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& in : kInputs) out.push_back(p.results(in, {kR, kR + 1, kR + 2, kR + 3, kU}));
  return out;
}

TEST(CompareSelects, RunsOfPairsMergeIntoOneFusedPair) {
  struct Case {
    const char* name;
    uint32_t pairs;
    bool thirdRepeatsFirst;  // the third pair reads a.x, b.x again
    uint32_t wantCount;      // components minus one of the first pair
    bool wantFused;
  };
  const Case cases[] = {
      {"four pairs over x to w", 4, false, 3, true},
      {"two pairs", 2, false, 1, true},
      {"the third pair repeats the first component: two merge", 3, true, 1, true},
      {"a single pair stays", 1, false, 0, false},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    std::vector<std::pair<ScInstruction*, ScInstruction*>> pairs;
    for (uint32_t i = 0; i < k.pairs; ++i) {
      const uint32_t c = (k.thirdRepeatsFirst && i == 2) ? 0 : i;
      pairs.push_back(pair(p, i, kA + c, kB + c));
    }
    p.op(kFmov, kU, kA);
    const auto before = allResults(p);
    scFoldCompareSelects(p.c.state);
    auto [c, s] = pairs[0];
    EXPECT_EQ(c->extraComponents, k.wantCount) << k.name;
    EXPECT_EQ(s->extraComponents, k.wantCount) << k.name;
    EXPECT_EQ(c->dst.kind == kScKindForward, k.wantFused) << k.name;
    if (k.wantFused) {
      EXPECT_EQ(c->groupNext, s) << k.name;
      EXPECT_EQ(s->src[2].kind, kScKindForward) << k.name;
      EXPECT_EQ(s->src[0].kind, kScKindForward) << k.name;
      for (uint32_t i = 1; i <= k.wantCount; ++i)
        EXPECT_FALSE(p.contains(pairs[i].first) || p.contains(pairs[i].second)) << k.name;
    }
    if (k.thirdRepeatsFirst) {
      EXPECT_TRUE(p.contains(pairs[2].first)) << k.name;
    }
    EXPECT_EQ(allResults(p), before) << k.name;
  }
}

TEST(CompareSelects, PairsWhoseFusedFormIsRefusedStaySingleComponent) {
  struct Case {
    const char* name;
    bool immediateSelect;  // the select takes 5.0 where the compare reads b
    bool predicateReadLater;
  };
  const Case cases[] = {
      {"a select of an immediate the compare does not read", true, false},
      {"a predicate also read by a later select", false, true},
  };
  for (const Case& k : cases) {
    Program p;
    loadVectors(p);
    std::vector<std::pair<ScInstruction*, ScInstruction*>> pairs;
    for (uint32_t i = 0; i < 3; ++i) {
      pairs.push_back(pair(p, i, kA + i, kB + i));
      if (k.immediateSelect) Program::setImmediate(pairs.back().second->src[1], 0x40a00000);
    }
    if (k.predicateReadLater) {
      ScInstruction* u = p.op(kSel, kU, kA, kB, 0);
      u->src[2].kind = kScKindPredicate;
      u->src[2].reg = kPred + 1;
    }
    const auto before = allResults(p);
    scFoldCompareSelects(p.c.state);
    for (auto [c, s] : pairs) {
      EXPECT_TRUE(p.contains(c) && p.contains(s)) << k.name;
      EXPECT_EQ(c->extraComponents, 0u) << k.name;
      EXPECT_EQ(c->dst.kind, kScKindPredicate) << k.name;
      EXPECT_EQ(s->src[2].kind, kScKindPredicate) << k.name;
    }
    EXPECT_EQ(pairs[1].first->dst.reg, kPred + 1) << k.name;
    EXPECT_EQ(pairs[1].second->src[0].reg, kA + 1) << k.name;
    EXPECT_EQ(allResults(p), before) << k.name;
  }
}

// A compare mask in a temporary read by the next instruction's source 2 is
// forwarded only when that is its one read (another reader would lose it).
TEST(CompareSelects, AMaskReadOnlyByTheNextInstructionIsForwarded) {
  for (bool otherReader : {false, true}) {
    Program p;
    ScInstruction* c = p.op(kIcmp, kP, kA, kB);
    c->condition = kGt;
    ScInstruction* s = p.op(kSel, kR, kA, kB, kP);
    if (otherReader) p.op(kFmov, kU, kP);
    else p.op(kFmov, kU, kA);
    const auto before = allResults(p);
    scFoldCompareSelects(p.c.state);
    EXPECT_EQ(c->dst.kind == kScKindForward, !otherReader);
    EXPECT_EQ(s->src[2].kind == kScKindForward, !otherReader);
    EXPECT_EQ(c->groupNext == s, !otherReader);
    EXPECT_EQ(allResults(p), before) << otherReader;
  }
}

}  // namespace
