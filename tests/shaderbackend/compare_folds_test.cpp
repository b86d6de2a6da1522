// Compare folds on one-block programs: an FADD compared against 0 becomes a
// compare of its sources, a 0-or-1 select that only feeds a branch becomes
// the compare's result, a compare mask ANDed with a value becomes a select
// fused with the compare (option bit 49), and nested selects under two
// conditions are exchanged. Rewritten cases run in the test evaluator, which
// must see the same results before and after.
#include "shaderbackend/passes/compare_folds.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "compare_program_fixture.h"
#include "ir_list_fixture.h"
#include "node_eval.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/passes/immediate_fold.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kFmov, cmptest::kImm, cmptest::kP, cmptest::kQ,
    cmptest::kV;
// Builds short instruction lists, keeps pointers to the nodes, runs scFoldCompares once and
// inspects those same nodes afterwards. The order inside a test matters: operands, conditions and
// modifiers are set first, any reference results are taken next, and fold() comes last, because
// the pass edits nodes in place. Refusal cases check that the nodes keep their fields, so a fold
// that fires too eagerly shows up as clearly as one that does not fire.
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFcmp = 0x80070806, kIcmp = 0x8507088a,
                   kSel = 0x80070200, kAnd = 0x850f088f;
constexpr uint32_t kT = 0x1020, kR = 0x1030, kZ = 0x1060, kU = 0x1070;
// Two mappings act on these codes. Inverting a condition gives 7 minus the code, so greater-than 1
// becomes 6; swapping the two sources exchanges 1 and 4 and leaves 5 as it is.
constexpr uint32_t kGt = 1, kLt = 4, kNe = 5;
uint32_t imm(float f) { return std::bit_cast<uint32_t>(f); }

// The shared program with the pass to run on it.
struct Program : cmptest::Program {
  // Options are written before the pass runs, and the default of 0 leaves bit 49 clear, so a test
  // of the mask fusion has to pass the bit explicitly.
  void fold(uint64_t options = 0) {
    c.state->options = options;
    scFoldCompares(c.state);
  }
};

using Inputs = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;

// The pairs cover sums above, below and equal to zero. With b negated, 2.0 and 2.0 give exactly 0,
// where a strict compare must stay false both as a - b > 0 and as a > b; the last pair does the
// same with zeros of both signs.
const Inputs kFloatPairs = {
    {{kA, imm(1.5f)}, {kB, imm(0.5f)}},  {{kA, imm(0.5f)}, {kB, imm(1.5f)}},
    {{kA, imm(2.0f)}, {kB, imm(2.0f)}},  {{kA, imm(-3.0f)}, {kB, imm(-3.0f)}},
    {{kA, imm(-1.0f)}, {kB, imm(4.0f)}}, {{kA, imm(0.0f)}, {kB, imm(-0.0f)}},
};

// The fold rests on a + b > 0 being the same question as a > -b. For 1.5 and 0.5 the sum 2.0 is
// above 0, and 1.5 is above -0.5.
TEST(CompareFolds, AnFaddComparedAgainstZeroBecomesACompareOfItsSources) {
  struct Case {
    const char* name;
    uint32_t compare, condition;
    bool zeroFirst;      // the compare reads 0 < t
    uint32_t modifier;   // on the compare's source 0
    uint32_t bModifier;  // on the FADD's source 1
    bool immediateB;     // the FADD adds the immediate -2.0 instead of b
    uint32_t wantCondition;
  };
  // In the negated case -t > 0 means t < 0, which is why greater-than turns into less-than: a + b
  // < 0 becomes a < -b. The 0 < t case changes its condition too, but only because its sources
  // trade places.
  const Case cases[] = {
      {"FCMP GT of a + b", kFcmp, kGt, false, 0, 0, false, kGt},
      {"FCMP GT of a + (-b)", kFcmp, kGt, false, 0, kScHwModNegate, false, kGt},
      {"FCMP 0 < t is swapped to t > 0 and folded", kFcmp, kLt, true, 0, 0, false, kGt},
      {"negated source maps the condition once more", kFcmp, kGt, false, kScHwModNegate, 0, false,
       kLt},
      {"an immediate addend is negated in place", kFcmp, kNe, false, 0, 0, true, kNe},
  };
  for (const Case& k : cases) {
    Program p;
    ScInstruction* add = p.op(kFadd, kT, kA, kB);
    add->src[1].modifier = k.bModifier;
    if (k.immediateB) Program::setImmediate(add->src[1], imm(-2.0f));
    // An omitted last argument defaults to kImm, an immediate 0, so both forms compare t against
    // zero and differ only in which side t is on.
    ScInstruction* cmp = k.zeroFirst ? p.op(k.compare, kR, kImm + 0, kT) : p.op(k.compare, kR, kT);
    cmp->condition = k.condition;
    // The modifier goes on whichever source reads t, which is source 1 when the zero comes first.
    cmp->src[k.zeroFirst ? 1 : 0].modifier = k.modifier;
    std::vector<std::vector<uint32_t>> before;
    // Results are taken now because fold() rewrites this very list; afterwards there is nothing
    // left to evaluate the old form from.
    for (const auto& in : kFloatPairs) before.push_back(p.results(in, {kR}));
    p.fold();
    // contains() only compares pointers while walking the list, so it can be asked about a node
    // that has been removed.
    EXPECT_FALSE(p.contains(add)) << k.name;
    EXPECT_EQ(cmp->opcode, kFcmp) << k.name;
    EXPECT_EQ(cmp->condition, k.wantCondition) << k.name;
    EXPECT_EQ(cmp->src[0].reg, kA) << k.name;
    if (k.immediateB) {
      EXPECT_EQ(cmp->src[1].kind, uint32_t(kScKindImmediate)) << k.name;
      // a + (-2.0) != 0 becomes a != 2.0. The sign change lands in the immediate's bits, so the
      // modifier has to stay 0 or the value would be negated twice.
      EXPECT_EQ(cmp->src[1].reg, imm(2.0f)) << k.name;
      EXPECT_EQ(cmp->src[1].modifier, 0u) << k.name;
    } else {
      EXPECT_EQ(cmp->src[1].reg, kB) << k.name;
      // Moving b across the compare toggles its negation: a + b > 0 needs a > -b, while a + (-b) >
      // 0 needs a > b with the modifier gone.
      EXPECT_EQ(cmp->src[1].modifier, k.bModifier ^ 1u) << k.name;
    }
    for (size_t i = 0; i < kFloatPairs.size(); ++i)
      EXPECT_EQ(p.results(kFloatPairs[i], {kR}), before[i]) << k.name << " input " << i;
    EXPECT_TRUE(p.c.state->stateFlags & kScStateRebuildValues) << k.name;
  }
}

// Besides a second reader, this covers three other reasons to refuse: the wrong arithmetic opcode,
// the wrong compare type and a source overwritten in between.
TEST(CompareFolds, CompareOfAnFaddIsLeftWhenTheSumIsNotItsOnlyUse) {
  struct Case {
    const char* name;
    bool secondUse, mulInstead, sourceChanged, zeroFirst;
  };
  const Case cases[] = {
      {"the FADD's result has a second reader", true, false, false, false},
      {"an FMUL, not an FADD, with 0 < t swapped back", false, true, false, true},
      // An integer compare orders the sum's bits: -0.0, negative sums and
      // NaN would compare otherwise as floats.
      {"an ICMP of an FADD, with 0 < t swapped back", false, false, false, true},
      {"a source of the FADD is written before the compare", false, false, true, false},
  };
  for (const Case& k : cases) {
    Program p;
    ScInstruction* add = p.op(k.mulInstead ? kFmul : kFadd, kT, kA, kB);
    add->src[1].modifier = kScHwModNegate;
    // The folded compare would read b here, after the write, instead of where the FADD read it.
    // With a = 1.5 and b = 0.5 the difference 1.0 is above 0, but a > b would now test 1.5 > 1.5
    // and fail.
    if (k.sourceChanged) p.op(kFmov, kB, kA);
    ScInstruction* cmp =
        k.zeroFirst ? p.op(k.mulInstead ? kFcmp : kIcmp, kR, kImm + 0, kT) : p.op(kFcmp, kR, kT);
    cmp->condition = k.zeroFirst ? kLt : kGt;
    if (k.secondUse) p.op(kFmov, kU, kT);
    // A copy by value, since the pass may touch the node and then give up. If 0 < t stayed behind
    // as t > 0 it would compute the same result, yet the checks below would still report it.
    const ScInstruction saved = *cmp;
    p.fold();
    EXPECT_TRUE(p.contains(add)) << k.name;
    EXPECT_EQ(cmp->opcode, saved.opcode) << k.name;
    EXPECT_EQ(cmp->condition, saved.condition) << k.name;
    for (uint32_t s = 0; s < 2; ++s) {
      EXPECT_EQ(cmp->src[s].kind, saved.src[s].kind) << k.name;
      EXPECT_EQ(cmp->src[s].reg, saved.src[s].reg) << k.name;
    }
  }
}

// The FADD writes two consecutive registers, and a separate move reads the component the compare
// does not. Folding may therefore take away only one component, and the node has to shrink instead
// of disappearing.
TEST(CompareFolds, AFaddOfTwoComponentsKeepsTheOneTheCompareDoesNotRead) {
  for (uint32_t first : {0u, 1u}) {
    Program p;
    ScInstruction* add = p.op(kFadd, kT, kA, kB);
    add->extraComponents = 1;
    ScInstruction* cmp = p.op(kFcmp, kR, kT + first);
    cmp->condition = kGt;
    p.op(kFmov, kU, kT + (1 - first));
    p.fold();
    // The checks below read fields of this node, so the test stops here if it has left the list.
    ASSERT_TRUE(p.contains(add)) << first;
    EXPECT_EQ(add->extraComponents, 0u) << first;
    // When the compare takes component 0, the FADD's destination and sources all move up by one,
    // for example 0x1020 to 0x1021 and 0x1000 to 0x1001. When it takes component 1 they stay where
    // they were.
    EXPECT_EQ(add->dst.reg, kT + (1 - first)) << first;
    EXPECT_EQ(cmp->src[0].reg, kA + first) << first;
    EXPECT_EQ(cmp->src[1].reg, kB + first) << first;
    EXPECT_EQ(add->src[0].reg, kA + (1 - first)) << first;
  }
}

// The branch's compare and the predicate a compare writes for a select.
struct SelectBranch {
  Program p;
  ScInstruction *cmp, *sel, *branch;
  // Builds p = a > b, then t = p ? trueBits : falseBits, then one reader of t: a branch taken when
  // t is not 0, or a plain move. In the second form the branch pointer refers to that move.
  SelectBranch(uint32_t trueBits, uint32_t falseBits, uint32_t compare, bool branchReads = true) {
    cmp = p.op(compare, 2048, kA, kB);
    cmp->dst.kind = kScKindPredicate;
    cmp->condition = kGt;
    // The zeros are placeholders, because op() takes immediates below 2^28 and the bits of 1.0 are
    // larger; setImmediate fills them in. The helper also makes 2048 a general register, so the
    // predicate kind is set by hand.
    sel = p.op(kSel, kT, kImm + 0, kImm + 0, 2048);
    Program::setImmediate(sel->src[0], trueBits);
    Program::setImmediate(sel->src[1], falseBits);
    sel->src[2].kind = kScKindPredicate;
    if (branchReads) {
      branch = p.op(schw::kBCmp, 0, kT, kImm + 0);
      branch->dst.kind = kScKindNull;
      branch->condition = kNe;
    } else {
      branch = p.op(kFmov, kU, kT);
    }
  }
};

// A branch on t != 0 cares only whether t is zero, so the compare's own result can stand in for 1
// or 1.0. The move needs the actual value 1.0, so its select has to remain.
TEST(CompareFolds, ASelectOfOneAndZeroFeedingABranchBecomesTheCompareResult) {
  struct Case {
    const char* name;
    uint32_t trueBits, falseBits, compare;
    bool branchReads, folded;
    uint32_t wantCondition;
  };
  const Case cases[] = {
      {"1.0 or 0", imm(1.0f), 0, kIcmp, true, true, kGt},
      {"integer 1 or 0", 1, 0, kFcmp, true, true, kGt},
      {"0 or 1 inverts an integer compare", 0, 1, kIcmp, true, true, 7 - kGt},
      // A float compare with a NaN source is false under GT and LE alike.
      {"0 or 1.0 after a float compare is left", 0, imm(1.0f), kFcmp, true, false, kGt},
      {"0 or 2.0 is left", imm(2.0f), 0, kIcmp, true, false, kGt},
      {"a select read by a move is left", imm(1.0f), 0, kIcmp, false, false, kGt},
  };
  for (const Case& k : cases) {
    SelectBranch s(k.trueBits, k.falseBits, k.compare, k.branchReads);
    s.p.fold();
    EXPECT_EQ(s.p.contains(s.sel), !k.folded) << k.name;
    EXPECT_EQ(s.cmp->condition, k.wantCondition) << k.name;
    EXPECT_EQ(s.cmp->dst.kind, k.folded ? uint32_t(kScKindGeneral) : uint32_t(kScKindPredicate))
        << k.name;
    // The compare takes over the select's destination register, so the branch can go on reading kT
    // without its operand changing.
    EXPECT_EQ(s.cmp->dst.reg, k.folded ? kT : 2048u) << k.name;
  }
}

// A mask is all ones or zero, so mask AND b equals p ? b : 0. That is the select expected here,
// with its condition coming straight from the compare.
TEST(CompareFolds, ACompareMaskAndedWithAValueBecomesAFusedSelectUnderBit49) {
  struct Case {
    const char* name;
    uint64_t options;
    uint32_t maskOperand;    // the AND operand that reads the mask
    uint32_t cmpComponents;  // minus one
    uint32_t andComponents;
    bool otherInline;  // the AND's other operand is the inline 1.0
    bool between;      // a move between the compare and the AND
    bool fused;
  };
  const Case cases[] = {
      {"mask AND b", 1ull << 49, 0, 0, 0, false, false, true},
      {"b AND mask, with a move between", 1ull << 49, 1, 0, 0, false, true, true},
      {"mask AND the inline 1.0", 1ull << 49, 0, 0, 0, true, false, true},
      {"bit 49 clear leaves the AND", 0, 0, 0, 0, false, false, false},
      {"a two-component compare is split", 1ull << 49, 0, 1, 0, false, false, true},
      {"a two-component AND is split", 1ull << 49, 0, 0, 1, false, false, true},
  };
  // The first set has 3.0 > 2.0, so mask AND b gives the bits of 2.0; the second has 1.0 > 2.0, so
  // it gives 0. The compare is an integer one, but positive floats order the same way by their
  // bits.
  const Inputs inputs = {
      {{kA, imm(3.0f)},
       {kB, imm(2.0f)},
       {kA + 1, imm(-1.0f)},
       {kB + 1, imm(5.0f)},
       {kV, 7},
       {kV + 1, 9}},
      {{kA, imm(1.0f)},
       {kB, imm(2.0f)},
       {kA + 1, imm(6.0f)},
       {kB + 1, imm(5.0f)},
       {kV, 7},
       {kV + 1, 9}},
  };
  for (const Case& k : cases) {
    Program p;
    ScInstruction* cmp = p.op(kIcmp, kT, kA, kB);
    cmp->condition = kGt;
    cmp->extraComponents = k.cmpComponents;
    // This move reads a and writes an unrelated register, so it does not stop the compare and the
    // AND from ending up adjacent.
    if (k.between) p.op(kFmov, kU, kA);
    // The component of the AND beyond the compare's comes from elsewhere.
    if (k.andComponents > k.cmpComponents) p.op(kFmov, kT + 1, kV + 1);
    // The other operand is the compare's source of the other index.
    const uint32_t otherReg = k.maskOperand == 0 ? kB : kA;
    ScInstruction* a =
        k.maskOperand == 0 ? p.op(kAnd, kR, kT, otherReg) : p.op(kAnd, kR, otherReg, kT);
    a->extraComponents = k.andComponents;
    if (k.otherInline) Program::setImmediate(a->src[1 - k.maskOperand], imm(1.0f));
    // A reader of the compare's component the AND leaves over.
    if (k.cmpComponents > k.andComponents) p.op(kFmov, kU + 1, kT + 1);
    const std::initializer_list<uint32_t> outs = {kR, kR + 1, kU + 1};
    std::vector<std::vector<uint32_t>> before;
    // The evaluator runs single-component arithmetic only.
    const bool evaluated = k.cmpComponents == 0 && k.andComponents == 0;
    // For two-component cases nothing is recorded, so the loop over before at the end does not run
    // and the node checks alone decide.
    if (evaluated)
      for (const auto& in : inputs) before.push_back(p.results(in, outs));
    p.fold(k.options);
    bool sawFused = false;
    // The program is built without any select, so one found here was made by the pass. The compare
    // must sit directly in front of it, linked through groupNext, because a forwarded result is
    // handed to the next instruction instead of being kept in a register.
    for (const ScInstruction* n : p.c.list())
      if (n->opcode == kSel) {
        sawFused = true;
        ASSERT_NE(n->prev, nullptr) << k.name;
        EXPECT_EQ(n->prev->groupNext, n) << k.name;
        EXPECT_EQ(n->prev->dst.kind, kScKindForward) << k.name;
        EXPECT_EQ(n->src[2].kind, kScKindForward) << k.name;
        EXPECT_EQ(n->src[1].kind, uint32_t(kScKindImmediate)) << k.name;
        EXPECT_EQ(n->src[1].reg, 0u) << k.name;
      }
    EXPECT_EQ(sawFused, k.fused) << k.name;
    if (!k.fused) {
      EXPECT_EQ(a->opcode, kAnd) << k.name;
    }
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(p.results(inputs[i], outs), before[i]) << k.name << " input " << i;
  }
}

// With a = 3.0 and b = 2.0 the mask is all ones and the AND gives b. Moved below the write of a,
// the compare would test b against itself and the AND would give 0.
TEST(CompareFolds, ACompareIsNotMovedOverAWriteOfWhatItReads) {
  Program p;
  ScInstruction* cmp = p.op(kIcmp, kT, kA, kB);
  cmp->condition = kGt;
  p.op(kFmov, kA, kB);
  ScInstruction* a = p.op(kAnd, kR, kT, kB);
  // Bit 49 is set so that the write of a, not a disabled option, is what prevents the fusion.
  p.fold(1ull << 49);
  EXPECT_EQ(a->opcode, kAnd);
  EXPECT_EQ(cmp->dst.kind, uint32_t(kScKindGeneral));
}

TEST(CompareFolds, NestedSelectsUnderTwoConditionsLoseOneSelect) {
  // Z = p ? (q ? a : k) : (q ? b : k) becomes T = p ? a : b; Z = q ? T : k.
  Program p;
  ScInstruction* t = p.op(kSel, kT, kA, kImm + 0, kQ);
  Program::setImmediate(t->src[1], imm(0.25f));
  ScInstruction* u = p.op(kSel, kU, kImm + 0, kImm + 0, kQ);
  Program::setImmediate(u->src[0], imm(4.0f));
  Program::setImmediate(u->src[1], imm(0.25f));
  ScInstruction* z = p.op(kSel, kZ, kT, kU, kP);
  Inputs inputs;
  // All four mask combinations are run. The values a = -5.0, 4.0 and 0.25 differ, so a wrong arm
  // shows: q clear gives 0.25, q set gives -5.0 or 4.0 depending on p.
  for (uint32_t pv : {0u, ~0u})
    for (uint32_t qv : {0u, ~0u}) inputs.push_back({{kA, imm(-5.0f)}, {kP, pv}, {kQ, qv}});
  std::vector<std::vector<uint32_t>> before;
  for (const auto& in : inputs) before.push_back(p.results(in, {kZ}));
  p.fold();
  EXPECT_FALSE(p.contains(u));
  EXPECT_EQ(z->prev, t);
  // The first select now writes Z's own register, and the last one reads it as source 0 before
  // overwriting it. With p clear and q set, Z holds 4.0 after the first and keeps it after the
  // second.
  EXPECT_EQ(t->dst.reg, kZ);
  EXPECT_EQ(t->src[2].reg, kP);
  EXPECT_EQ(z->src[0].reg, kZ);
  EXPECT_EQ(z->src[2].reg, kQ);
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(p.results(inputs[i], {kZ}), before[i]) << i;
}

// The exchange leaves a single default for q being false, so 0.25 and 0.5 cannot both survive it.
// Variant 0 differs only in that default; variant 1 has equal defaults but takes b from a
// register.
TEST(CompareFolds, NestedSelectsWithDifferentDefaultsOrARegisterValueAreLeft) {
  for (int variant = 0; variant < 2; ++variant) {
    Program p;
    ScInstruction* t = p.op(kSel, kT, kA, kImm + 0, kQ);
    Program::setImmediate(t->src[1], imm(0.25f));
    ScInstruction* u = p.op(kSel, kU, kB, kImm + 0, kQ);
    if (variant == 0) Program::setImmediate(u->src[0], imm(4.0f));
    Program::setImmediate(u->src[1], variant == 0 ? imm(0.5f) : imm(0.25f));
    p.op(kSel, kZ, kT, kU, kP);
    p.fold();
    EXPECT_TRUE(p.contains(u)) << variant;
    EXPECT_EQ(t->dst.reg, kT) << variant;
  }
}

// Both mappings must undo themselves over codes 1 to 6, and equality and inequality must not
// change when the sources swap.
TEST(CompareFolds, TheVocabularyOfConditionsAndInlineConstants) {
  for (uint32_t code = 1; code <= 6; ++code) {
    EXPECT_EQ(scInverseCondition(scInverseCondition(code)), code);
    EXPECT_EQ(scSwappedCondition(scSwappedCondition(code)), code);
  }
  EXPECT_EQ(scSwappedCondition(2), 2u);
  EXPECT_EQ(scSwappedCondition(5), 5u);
  // Counts acceptances by adding each bool as 0 or 1: sixteen bit patterns go in and fourteen must
  // be recognised.
  uint32_t inlineCount = 0;
  for (uint32_t bits :
       {0x0u, 0x1u, 0xffffffffu, imm(0.25f), imm(0.5f), imm(1.0f), imm(2.0f), imm(4.0f),
        imm(-0.25f), imm(-0.5f), imm(-1.0f), imm(-2.0f), imm(-4.0f), imm(-0.0f), imm(3.0f), 2u})
    inlineCount += scIsInlineConstantBits(bits);
  EXPECT_EQ(inlineCount, 14u);
}

}  // namespace
