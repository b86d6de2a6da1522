// Issue-group merging and legality: the arrangement table, the ordered-pair
// rule and the slot-kind sequences as tables, and merges of groups formed
// from chains: the arrangement order, fused and unfused ranges, the move
// switches and their undoing, the value forwarded into the merged group,
// and one row per refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_schedule_fixture.h"
#include "ir_list_fixture.h"
#include "issue_group_fixture.h"
#include "shaderbackend/host.h"
#include "shaderbackend/schedule/merge_arrangements.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802, kMov = 0x80030ca6,
                   kFmov = 0x80030c04, kCld = 0x84411000, kMovimm = 0x80411f00, kFcmp = 0x80070806,
                   kMax = 0x80070804, kBfe = 0x84030ca9, kRcp = 0x80030d00, kSel = 0x80070200,
                   kFltfx = 0x80830c07, kFxtfl = 0x80830c08, kFltfxCc = 0x80830c09,
                   kRoundNe = 0x80030c10, kIadd = 0x8d0f0884, kDeali = 0x80030ca0, kIcmp = 0x850f088a,
                   kFptf = 0x80030c06;
constexpr uint32_t kR = 0, kP = 2, kImm = 3, kIfwd = 5, kLr = 10, kCc = 11, kNull = 9, kSfwd = 18;

constexpr uint32_t R(uint32_t r) { return 4 * (1000 + r); }

struct Member {
  uint32_t opcode;
  uint32_t dstKind = kR, dst = 0;
  std::vector<std::pair<uint32_t, uint32_t>> srcs = {};
  bool closes = false;
  uint32_t modifier = 0;  // of source 0
};

struct Merge : irtest::GroupCompile {
  void chip(uint32_t family) { compile.host.chipFamily = family; }
  // Forms a group from the members; its pool index.
  uint32_t group(const std::vector<Member>& members) {
    ScIssueGroup* g = formChain(members.size(), [&](ScInstruction* n, size_t i) {
      const Member& m = members[i];
      n->opcode = m.opcode;
      n->unitType = scOpcodeUnitType(m.opcode);
      n->dst.kind = m.dstKind;
      n->dst.reg = m.dst;
      for (uint32_t k = 0; k < 3; ++k) {
        n->src[k].kind = k < m.srcs.size() ? m.srcs[k].first : kNull;
        n->src[k].reg = k < m.srcs.size() ? m.srcs[k].second : 0;
      }
      n->src[0].modifier = m.modifier;
      if (m.closes) n->groupFlags |= kScGroupClosesSlot;
    });
    return g ? g->index : ~0u;
  }
  ScIssueGroup& at(uint32_t i) { return state->program->issueGroups[i]; }
  ScInstruction* member(uint32_t g, uint32_t i) { return at(g).members[i]; }
  // A candidate of producer p and consumer c; value -1: independent.
  static ScMergeCandidate candidate(ScInstruction* p, ScInstruction* c, uint32_t value, uint32_t fuse,
                                    uint32_t keep = 0, uint32_t mask = 0) {
    ScMergeCandidate m{p, c, value, value != kScNone ? 1u : 0u, fuse, keep, mask};
    return m;
  }
};

TEST(GroupMerge, TheArrangementTableHoldsTwentySixArrangements) {
  EXPECT_EQ(kScMergeArrangementCount, 26u);
  EXPECT_EQ(std::size(kScMergeArrangements), 26u);
  uint32_t fused = 0;
  for (const ScArrangement& a : kScMergeArrangements) {
    EXPECT_GE(a.slotCount, 1u);
    EXPECT_LE(a.slotCount, 3u);
    for (uint32_t i = 0; i < a.slotCount; ++i) fused += a.slots[i].group[1] >= 0;
  }
  // Every arrangement fuses one pair of slots but 11-14, which fuse two.
  EXPECT_EQ(fused, 30u);
  // 1: a0+b0; 9: b0, a0+b1; 26: b0, b1, b2+a0.
  const ScArrangement& one = kScMergeArrangements[0];
  EXPECT_EQ(one.slotCount, 1u);
  EXPECT_EQ(one.slots[0].group[0], 0);
  EXPECT_EQ(one.slots[0].group[1], 1);
  const ScArrangement& nine = kScMergeArrangements[8];
  EXPECT_EQ(nine.slotCount, 2u);
  EXPECT_EQ(nine.slots[0].group[0], 1);
  EXPECT_EQ(nine.slots[0].group[1], -1);
  EXPECT_EQ(nine.slots[1].group[0], 0);
  EXPECT_EQ(nine.slots[1].slot[1], 1);
  const ScArrangement& last = kScMergeArrangements[25];
  EXPECT_EQ(last.slotCount, 3u);
  EXPECT_EQ(last.slots[2].group[0], 1);
  EXPECT_EQ(last.slots[2].slot[0], 2);
  EXPECT_EQ(last.slots[2].group[1], 0);
}

TEST(GroupMerge, OrderedPairsInAnArithmeticSlot) {
  Merge m;
  const struct {
    uint32_t x, y;
    uint32_t chip;
    uint32_t legal;
    const char* why;
  } rows[] = {
      {kMov, kFadd, 0, 1, "units 1 then 4"},
      {kFmov, kFadd, 0, 0, "units 4 then 4"},
      {kFadd, kFcmp, 0, 1, "units 4 then 6"},
      {kFcmp, kFadd, 0, 0, "units fall"},
      {kSel, kFadd, 0, 0, "unit 7 first"},
      {kBfe, kFadd, 0, 0, "unit 2 then 4"},
      {kBfe, kFcmp, 0, 1, "unit 2 then 6"},
      {kMov, kDeali, 0, 0, "unit 1 then 3"},
      {kDeali, kFadd, 0, 1, "unit 3 then 4"},
      {kRoundNe, kFltfx, 0, 0, "rounding into a conversion"},
      {kIadd, kFltfx, 0, 0, "an integer into a float-to-fixed conversion"},
      {kFadd, kFxtfl, 0, 0, "a float into a fixed-to-float conversion"},
      {kFadd, kFptf, 0, 0, "unit 4 into FPTF"},
      {kFadd, kBfe, 0, 0, "BFE stands first"},
      {kFltfxCc, kFcmp, 0, 0, "the condition-code conversion into a compare"},
      {kFltfxCc, kFcmp, 17, 1, "the same on chip type 17"},
      {kFltfxCc, kIcmp, 0, 0, "into an integer compare"},
      {kRcp, kFadd, 0, 0, "unit 0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    m.chip(r.chip);
    ScInstruction x{}, y{};
    x.opcode = r.x;
    x.unitType = scOpcodeUnitType(r.x);
    y.opcode = r.y;
    y.unitType = scOpcodeUnitType(r.y);
    EXPECT_EQ(scOrderedPairLegal(m.state, &x, &y), r.legal);
  }
}

TEST(GroupMerge, SlotKindSequences) {
  constexpr uint32_t C = kScSlotConstantLoad, A = kScSlotArithmetic, T = kScSlotTranscendental,
                     M = kScSlotMemory, I = kScSlotInterpolation;
  const struct {
    std::vector<uint32_t> kinds;
    uint32_t constantLoad;
    uint32_t legal;
  } rows[] = {
      {{C, M}, 0, 1}, {{A, A}, 0, 1}, {{A, T}, 0, 1}, {{A, M}, 0, 1}, {{A, I}, 0, 0},
      {{T, A}, 0, 1}, {{T, T}, 0, 0}, {{I, A}, 0, 1}, {{I, T}, 0, 1}, {{I, T}, 1, 0},
      {{M, A}, 0, 0}, {{A, A, M}, 0, 1}, {{I, A, M}, 0, 1}, {{A, I, A}, 0, 1}, {{A, A, A}, 0, 0},
      {{M, A, A}, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.kinds));
    EXPECT_EQ(scSlotKindSequenceLegal(r.kinds.data(), uint32_t(r.kinds.size()), r.constantLoad), r.legal);
  }
}

// Two single-slot groups of independent instructions without keep order:
// arrangement 1 (the producer's slot first) is tried before arrangement 2.
TEST(GroupMerge, IndependentSingleSlotsTryTheProducersSlotFirst) {
  for (const bool producerFirst : {true, false}) {
    SCOPED_TRACE(producerFirst);
    Merge m;
    // A fused slot writes one register: the move writes a predicate.
    const Member mov{kMov, kP, 2048, {{kR, R(2)}}};
    const Member add{kFadd, kR, R(4), {{kR, R(5)}, {kImm, 0x3f800000}}};
    const uint32_t a = m.group({producerFirst ? mov : add});
    const uint32_t b = m.group({producerFirst ? add : mov});
    ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), kScNone, 1);
    ASSERT_EQ(scTryMergeIssueGroups(m.state, &c), 1u);
    // MOV then FADD chains (units 1, 4); FADD then MOV only the other way.
    EXPECT_EQ(c.arrangement, producerFirst ? 1 : 2);
    EXPECT_EQ(c.mergedSlotCount, 1u);
    EXPECT_EQ(c.mergedSlots[0].firstGroup, producerFirst ? 0 : 1);
    EXPECT_EQ(c.mergedSlots[0].secondGroup, producerFirst ? 1 : 0);
    // With keep order only arrangement 1 may be tried.
    ScMergeCandidate k = Merge::candidate(m.member(a, 0), m.member(b, 0), kScNone, 1, 1);
    EXPECT_EQ(scTryMergeIssueGroups(m.state, &k), producerFirst ? 1u : 0u);
  }
}

// A two-slot producer group whose producer is in its first slot merges with
// a one-slot consumer group only when fused (arrangement 4).
TEST(GroupMerge, AFirstSlotProducerOfTwoSlotsMergesOnlyFused) {
  for (const uint32_t fuse : {1u, 0u}) {
    SCOPED_TRACE(fuse);
    Merge m;
    const uint32_t a = m.group({{kFmul, kR, R(1), {{kR, R(2)}, {kImm, 0x40000000}}, true},
                                {kFadd, kR, R(7), {{kR, R(8)}, {kImm, 0x3f800000}}}});
    const uint32_t b = m.group({{kFcmp, kP, 2048, {{kR, R(1)}, {kImm, 0}}}});
    ASSERT_EQ(m.at(a).slotCount, 2u);
    ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), R(1), fuse, 0, 1);
    EXPECT_EQ(scTryMergeIssueGroups(m.state, &c), fuse);
    if (fuse) {
      EXPECT_EQ(c.arrangement, 4);
      EXPECT_EQ(c.forwardType, kSfwd);
    }
  }
}

// The consumer's operand that reads the value takes the forward type and
// keeps its own in the saved-type word; the committed group is rebuilt from
// the candidate.
TEST(GroupMerge, TheMergedGroupForwardsTheValue) {
  Merge m;
  const uint32_t a = m.group({{kFmul, kR, R(1), {{kR, R(2)}, {kImm, 0x40000000}}}});
  const uint32_t b = m.group({{kFcmp, kP, 2048, {{kR, R(1)}, {kImm, 0}}}});
  ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), R(1), 1, 0, 1);
  ASSERT_EQ(scTryMergeIssueGroups(m.state, &c), 1u);
  EXPECT_EQ(c.forwardType, kSfwd);
  const int32_t fresh = scNewIssueGroup(m.state);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(scBuildMergedGroup(m.state, a, b, uint32_t(fresh), &c), 1u);
  const ScIssueGroup& g = m.at(uint32_t(fresh));
  ASSERT_EQ(g.memberCount, 2u);
  EXPECT_EQ(g.slotCount, 1u);
  const ScInstruction* p = g.members[0];
  const ScInstruction* q = g.members[1];
  EXPECT_EQ(p->dst.kind, kSfwd) << "a retired destination writes only the forward path";
  EXPECT_EQ(p->dst.savedKind, kR);
  EXPECT_EQ(q->src[0].kind, kSfwd);
  EXPECT_EQ(q->src[0].savedKind, kR);
  EXPECT_EQ(q->src[1].kind, kImm);
  EXPECT_TRUE(p->groupFlags & kScGroupNext);
  EXPECT_FALSE(q->groupFlags & kScGroupNext);
  EXPECT_EQ(p->groupNext, q);
  // The real instructions are untouched until the commit.
  EXPECT_EQ(m.member(b, 0)->src[0].kind, kR);
}

// MOV then FADD in one slot is legal (units 1, 4); FMOV then FADD (4, 4)
// fails the order rule, and at a fused boundary the FMOV, alone in its
// slot, is switched to MOV; when the merge then fails it is FMOV again.
TEST(GroupMerge, MovesSwitchAtAFusedBoundaryAndSwitchBackWhenTheMergeFails) {
  for (const uint32_t first : {kMov, kFmov}) {
    Merge m;
    const uint32_t a = m.group({{first, kP, 2048, {{kR, R(2)}}}});
    const uint32_t b = m.group({{kFadd, kR, R(4), {{kR, R(5)}, {kImm, 0x3f800000}}}});
    ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), kScNone, 1, 1);
    EXPECT_EQ(scTryMergeIssueGroups(m.state, &c), 1u);
    ScInstruction* mov = m.member(a, 0);
    EXPECT_EQ(mov->opcode, kMov) << "an FMOV is switched to the move unit";
    EXPECT_EQ(mov->unitType, 1u);
    EXPECT_FALSE(mov->passFlags10 & (1u << 6)) << "the mark goes when the merge stands";
  }
  Merge m;
  const uint32_t a = m.group({{kFmov, kP, 2048, {{kR, R(2)}}}});
  // An FADD source of type LR: the pairing rule of MOV, FADD refuses after
  // the switch.
  const uint32_t b = m.group({{kFadd, kR, R(4), {{kLr, 0}, {kImm, 0x3f800000}}}});
  ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), kScNone, 1, 1);
  EXPECT_EQ(scTryMergeIssueGroups(m.state, &c), 0u);
  ScInstruction* fmov = m.member(a, 0);
  EXPECT_EQ(fmov->opcode, kFmov) << "switched back";
  EXPECT_EQ(fmov->unitType, 4u);
  EXPECT_FALSE(fmov->passFlags10 & (1u << 6));
}

// Only moves carry the switched mark: the bit of flag byte B it lives in is
// an EMITMSK's mask-write mark, which a merge attempt, failing or standing,
// leaves as it is, and the emit stays an emit.
TEST(GroupMerge, AMergeAttemptLeavesTheMaskWriteMarkOfAnEmit) {
  constexpr uint32_t kEmitMsk = 0x80821805;
  constexpr uint8_t kMaskWrite = 1u << 6;
  for (const uint32_t fuse : {1u, 0u}) {
    Merge m;
    const uint32_t a = m.group({{kFmul, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}});
    const uint32_t b = m.group({{kEmitMsk, kNull, 0, {{kP, 6144}, {kImm, 0x30}}}});
    ScInstruction* emit = m.member(b, 0);
    emit->passFlags10 |= kMaskWrite;
    ScMergeCandidate c = Merge::candidate(m.member(a, 0), emit, kScNone, fuse);
    const uint32_t merged = scTryMergeIssueGroups(m.state, &c);
    EXPECT_EQ(merged, fuse ? 0u : 1u) << "fuse " << fuse;
    EXPECT_EQ(emit->opcode, kEmitMsk) << "fuse " << fuse;
    EXPECT_EQ(emit->unitType, scOpcodeUnitType(kEmitMsk)) << "fuse " << fuse;
    EXPECT_TRUE(emit->passFlags10 & kMaskWrite) << "fuse " << fuse;
  }
}

// One row per refusal, each next to nothing but the fault it names.
TEST(GroupMerge, EveryRefusal) {
  struct Row {
    const char* why;
    std::vector<Member> a, b;
    uint32_t value;  // kScNone independent
    uint32_t fuse, keep, mask;
    uint32_t chip = 0;
  };
  const std::vector<Row> rows = {
      {"a fused slot of four instructions",
       {{kMov, kR, R(1), {{kR, R(2)}}}, {kFadd, kSfwd, R(3), {{kSfwd, R(1)}, {kR, R(2)}}}},
       {{kFmul, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}, {kFcmp, kR, R(7), {{kSfwd, R(4)}, {kR, R(6)}}}},
       kScNone, 1, 0, 0},
      {"units that fall at the fused boundary",
       {{kMax, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}},
       {{kFadd, kR, R(4), {{kR, R(1)}, {kR, R(6)}}}},
       R(1), 1, 0, 1},
      {"a second slot that begins with a constant load",
       {{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}},
       {{kCld, kR, R(4), {{kImm, 8}}}},
       kScNone, 0, 1, 0},
      {"both groups led by constant loads",
       {{kCld, kR, R(1), {{kImm, 8}}}},
       {{kCld, kR, R(4), {{kImm, 12}}}},
       kScNone, 0, 0, 0},
      {"a consumer that is a constant load",
       {{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}},
       {{kCld, kR, R(4), {{kR, R(1)}}}},
       R(1), 0, 0, 1},
      {"an unfused memory slot before arithmetic",
       {{0x80131800, kNull, 0, {{kR, R(2)}}}},
       {{kFadd, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}},
       kScNone, 0, 1, 0},
      {"fewer operands read the value than the mask names",
       {{kFmul, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}},
       {{kMax, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}},
       R(1), 1, 0, 1},
      {"two slots of two independent groups with keep order",
       {{kFmul, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true}, {kFadd, kR, R(7), {{kR, R(8)}}}},
       {{kFmul, kR, R(4), {{kR, R(5)}, {kR, R(6)}}, true}, {kFadd, kR, R(9), {{kR, R(10)}}}},
       kScNone, 1, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    Merge m;
    m.chip(r.chip);
    const uint32_t a = m.group(r.a);
    const uint32_t b = m.group(r.b);
    ASSERT_NE(a, ~0u);
    ASSERT_NE(b, ~0u);
    ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), r.value, r.fuse, r.keep, r.mask);
    EXPECT_EQ(scTryMergeIssueGroups(m.state, &c), 0u);
  }
}

// The legality of one arrangement on its own: a second merged slot that
// begins with a constant load is illegal; the same slots the other way
// round are legal.
TEST(GroupMerge, ASecondSlotBeginningWithAConstantLoadIsIllegal) {
  Merge m;
  const uint32_t a = m.group({{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}});
  const uint32_t b = m.group({{kCld, kR, R(4), {{kImm, 8}}}});
  ScMergeCandidate c = Merge::candidate(m.member(a, 0), m.member(b, 0), kScNone, 0);
  EXPECT_EQ(scCheckGroupLegality(m.state, &c, &m.at(a), &m.at(b), 1), 0u) << "a0, b0";
  EXPECT_EQ(c.mergedSlotCount, 2u);
  EXPECT_EQ(scCheckGroupLegality(m.state, &c, &m.at(a), &m.at(b), 2), 1u) << "b0, a0";
  EXPECT_EQ(c.mergedSlots[0].firstGroup, 1);
}

// A producer move read by one consumer: a fused merge retires it when
// nothing between them writes its source and the move and its reader agree.
// The reader then takes the move's source with its own modifier, the move
// becomes a NOP, the reader's graph group waits for what the move waited
// for, the rescheduling word asks for a new graph and the merge is refused.
// Every other row keeps the move.
struct RetireCompile : irtest::BlockScheduleCompile {
  RetireCompile() : BlockScheduleCompile(16) {}
  void build() {
    buildGraph();
    ASSERT_EQ(scOrderGroupsDepthFirst(s), kScOk);
    ASSERT_EQ(scComputeGroupReachability(0, 2, s), kScOk);
  }
};

TEST(GroupMerge, AMoveReadByOneConsumerIsRetired) {
  constexpr uint32_t kNop = 0x80401ff8;
  struct Row {
    const char* why;
    bool retires;
    void (*vary)(ScInstruction* load, ScInstruction* move, ScInstruction* between, ScInstruction* use);
  };
  const Row rows[] = {
      {"a move its reader may read around", true, [](ScInstruction*, ScInstruction*, ScInstruction*, ScInstruction*) {}},
      {"the reader's negation stays", true,
       [](ScInstruction*, ScInstruction*, ScInstruction*, ScInstruction* use) { use->src[0].modifier = kScHwModNegate; }},
      {"the source written between the two", false,
       [](ScInstruction*, ScInstruction*, ScInstruction* between, ScInstruction*) { between->dst.reg = R(0); }},
      {"a move with a source modifier", false,
       [](ScInstruction*, ScInstruction* move, ScInstruction*, ScInstruction*) { move->src[0].modifier = kScHwModNegate; }},
      {"a saturating move", false,
       [](ScInstruction*, ScInstruction* move, ScInstruction*, ScInstruction*) { move->dst.ilCopy[0] = 1; }},
      {"a move wider than its reader", false,
       [](ScInstruction*, ScInstruction* move, ScInstruction*, ScInstruction*) { move->extraComponents = 1; }},
      {"a predicated move read unpredicated", false,
       [](ScInstruction*, ScInstruction* move, ScInstruction*, ScInstruction*) {
         scNodeGuard(move) = ScGuard{2048, 1, 0};
       }},
      {"a reader that takes the value twice", false,
       [](ScInstruction*, ScInstruction*, ScInstruction*, ScInstruction* use) { use->src[1].reg = R(1); }},
      {"a replicated read of several components", false,
       [](ScInstruction*, ScInstruction* move, ScInstruction*, ScInstruction* use) {
         move->extraComponents = use->extraComponents = 1;
         move->src[0].latencyFlags |= kScOperandScalar;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    RetireCompile c;
    ScInstruction* load = c.op(kFmul, R(0), {R(5), R(6)});
    ScInstruction* move = c.op(kFmov, R(1), {R(0)});
    ScInstruction* between = c.op(kFmul, R(7), {R(5), R(6)});
    ScInstruction* use = c.op(kFadd, R(2), {R(1), R(3)});
    r.vary(load, move, between, use);
    c.build();
    ScMergeCandidate m = Merge::candidate(move, use, R(1), 1, 0, 1);
    const uint32_t modifier = use->src[0].modifier;
    const uint32_t moveGroup = move->graphGroup, useGroup = use->graphGroup;
    EXPECT_EQ(scMoveRetires(c.state, &m), r.retires ? 1u : 0u);
    const uint32_t merged = scTryMergeIssueGroups(c.state, &m);
    const uint32_t word = c.state->program->rescheduleBlock;
    if (!r.retires) {
      EXPECT_NE(move->opcode, kNop);
      EXPECT_EQ(use->src[0].reg, R(1));
      EXPECT_EQ(word, 0u);
      continue;
    }
    EXPECT_EQ(merged, 0u) << "the attempt ends refused";
    EXPECT_EQ(m.arrangement, kScNoArrangement);
    EXPECT_EQ(move->opcode, kNop);
    EXPECT_EQ(move->unitType, 0u);
    EXPECT_EQ(move->src[0].kind, kImm);
    EXPECT_EQ(use->src[0].reg, R(0)) << "the reader reads the move's source";
    EXPECT_EQ(use->src[0].kind, kR);
    EXPECT_EQ(use->src[0].modifier, modifier);
    EXPECT_EQ(word, kScRescheduleWanted);
    // The reader now waits for the load itself.
    bool edge = false;
    for (const ScSchedEdge* e = c.s->groups[useGroup].pred; e; e = e->nextPred)
      edge = edge || e->srcGroup == load->graphGroup;
    EXPECT_TRUE(edge);
    EXPECT_TRUE(scGroupReaches(c.s, load->graphGroup, useGroup));
    EXPECT_NE(moveGroup, useGroup);
  }
}

}  // namespace
