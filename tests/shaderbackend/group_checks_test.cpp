// Issue-group checks: one row per refusal (and the case next to it that
// passes) of the size, dependence, predicate, width and port checks, on
// groups formed from chains, for chip type 17 and for other chips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ir_list_fixture.h"
#include "issue_group_fixture.h"
#include "shaderbackend/host.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

// Opcode words as rows give them. The unit type is worked out from the same word when a node is
// filled in, so a row picks a member's unit just by picking its opcode.
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802, kMov = 0x80030ca6,
                   kCld = 0x84411000, kImul32 = 0x84070400, kMovimm = 0x80411f00,
                   kFcmp = 0x80070806, kBfe = 0x84030ca9, kRcp = 0x80030d00, kEmit = 0x80131800,
                   kSmRead = 0x80131120, kSamp = 0x80230f00;
// Operand kinds, used for destinations and sources alike. A register is kind 0, so an operand left
// zeroed would count as register 0 and not as absent; absent sources need kNull, which is 9.
constexpr uint32_t kR = 0, kRI = 1, kP = 2, kImm = 3, kIfwd = 5, kCc = 11, kNull = 9, kSfwd = 18;

// Register ids are spaced four apart and start at 4000: R(1) is 4004 and R(2) is 4008. That also
// keeps them clear of the predicate ids 2050 and 2051 used by the rows.
constexpr uint32_t R(uint32_t r) { return 4 * (1000 + r); }

// One member of a chain: opcode, destination, up to three sources, and
// whether it closes its slot.
struct Member {
  uint32_t opcode;
  uint32_t dstKind = kR, dst = 0;
  // Pairs of operand kind and register, in source order. Only the first three are copied to the
  // node.
  std::vector<std::pair<uint32_t, uint32_t>> srcs = {};
  // The next member then starts a new slot. Rows leave their last member open, so a group has one
  // slot more than it has closing members.
  bool closes = false;
  // Stored raw in the node, so 3 means four components; the widths named in the row texts are this
  // raw value.
  uint32_t components = 0;  // count minus one
  uint32_t guard = 0;       // predicate id, 0 none
  // Takes effect only with a nonzero guard, since the predicate fields are written together.
  uint32_t negate = 0;
};

// Fixture that turns a table row into a formed group. Set the chip first, then form the group,
// then run a check on the compile state; both tests keep this order, so the chip family is already
// in place while the group forms.
struct Checks : irtest::GroupCompile {
  void chip(uint32_t family) { compile.host.chipFamily = family; }

  // Forms one chain with a node per member, in order, so index i in a row is also the position
  // used to pick a producer or consumer later.
  ScIssueGroup* group(const std::vector<Member>& members) {
    return formChain(members.size(), [&](ScInstruction* n, size_t i) {
      const Member& m = members[i];
      n->opcode = m.opcode;
      // Kept in step with the opcode here, because the node stores the two separately.
      n->unitType = scOpcodeUnitType(m.opcode);
      n->dst.kind = m.dstKind;
      n->dst.reg = m.dst;
      n->extraComponents = m.components;
      // Writes all three sources whatever the member lists. A member with two sources gets kNull
      // and register 0 in src[2], so it adds no register read to the counts that the port rows
      // depend on.
      for (uint32_t k = 0; k < 3; ++k) {
        n->src[k].kind = k < m.srcs.size() ? m.srcs[k].first : kNull;
        n->src[k].reg = k < m.srcs.size() ? m.srcs[k].second : 0;
      }
      // Or-ed in so that other group flags on the node survive.
      if (m.closes) n->groupFlags |= kScGroupClosesSlot;
      if (m.guard) {
        n->predicates[0].predUsed = 1;
        n->predicates[0].predReg = m.guard;
        n->predicates[0].predNegate = m.negate;
      }
    });
  }
};

using Check = uint32_t (*)(ScCompileState*, const ScIssueGroup*, const ScMergeCandidate*);

// One check on one group. The checks in this table share a signature; the size check takes two
// groups and so has its own test below.
struct Row {
  const char* what;
  Check check;
  uint32_t chip;
  std::vector<Member> members;
  // 1 when the check lets the group pass, 0 when it refuses.
  uint32_t expected;
  // Fills the candidate from the formed nodes (none: an independent one).
  std::function<void(ScMergeCandidate&, const std::vector<ScInstruction*>&)> candidate = nullptr;
  // Upper half of the version word. The default serves the vertex row, and the pixel row overrides
  // it with 0xFFFF.
  uint32_t programType = 0xFFFE;
};

// A candidate with a value: producer node p, consumer node c.
auto withValue(uint32_t p, uint32_t c, uint32_t mask = 1, uint32_t forward = kIfwd) {
  // Captures by value because it runs later, from the row loop, once the nodes exist. The indices
  // p and c are resolved against those nodes only then.
  return [=](ScMergeCandidate& m, const std::vector<ScInstruction*>& n) {
    m.producer = n[p];
    m.consumer = n[c];
    // Taken from the producer's destination so it can't drift from the row. In the rows using this
    // helper the consumer reads that register as its first source, matching the default mask of 1.
    m.valueRegister = n[p]->dst.reg;
    m.operandMask = mask;
    m.forwardType = forward;
  };
}

TEST(GroupChecks, EachRefusalAndItsNeighbour) {
  const Member fadd{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}};
  // Ends the first slot, so the member after it opens the second. It writes R(1): a follower
  // reading R(1) depends on it, one reading R(5) doesn't.
  const Member faddCloses{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true};
  // Neighbouring rows mostly differ in one thing, so a changed result points at one rule. For
  // ports, reads of R(2), R(3), R(5) and R(6) plus two writes make 6 and are refused; swapping
  // R(6) for an immediate gives 3 + 2 = 5, which passes. Within one arithmetic slot three register
  // reads are refused and two pass, with the kSfwd source not counted. Chip 0 stands for any chip
  // other than 17.
  const Row rows[] = {
      // Dependences.
      {"one slot passes whatever it holds", scCheckGroupDependences, 0,
       {{kImul32, kR, R(1), {{kR, R(2)}, {kR, R(3)}}}, {kBfe, kR, R(4), {{kR, R(1)}}}}, 1},
      {"a second slot starting with a constant load", scCheckGroupDependences, 0,
       {faddCloses, {kCld, kCc, 0, {{kImm, 0}}}}, 0},
      {"a slot boundary before BFE", scCheckGroupDependences, 17,
       {faddCloses, {kBfe, kR, R(4), {{kR, R(5)}}}}, 0},
      {"a slot boundary after IMUL32", scCheckGroupDependences, 17,
       {{kImul32, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true}, {kFadd, kR, R(4), {{kR, R(5)}}}}, 0},
      {"a shared-memory read of the slot before's result", scCheckGroupDependences, 17,
       {faddCloses, {kSmRead, kR, R(4), {{kR, R(1)}}}}, 0},
      {"a shared-memory read of a unit-3 result", scCheckGroupDependences, 17,
       {{kMovimm, kR, R(1), {{kImm, 5}}, true}, {kSmRead, kR, R(4), {{kR, R(1)}}}}, 1},
      {"FMAC in a later slot, not chip 17", scCheckGroupDependences, 0,
       {faddCloses, {kFmac, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}}, 0},
      {"FMAC in a later slot, chip 17", scCheckGroupDependences, 17,
       {faddCloses, {kFmac, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}}, 1},
      {"an arithmetic slot after a transcendental one reads IFWD", scCheckGroupDependences, 0,
       {{kRcp, kIfwd, 1, {{kR, R(2)}}, true}, {kFadd, kR, R(4), {{kIfwd, 1}, {kR, R(5)}}}}, 0},
      {"the same on chip 17", scCheckGroupDependences, 17,
       {{kRcp, kIfwd, 1, {{kR, R(2)}}, true}, {kFadd, kR, R(4), {{kIfwd, 1}, {kR, R(5)}}}}, 1},
      {"a MOV's result read by a later arithmetic slot", scCheckGroupDependences, 0,
       {{kMov, kR, R(1), {{kR, R(2)}}, true}, {kFadd, kR, R(4), {{kR, R(1)}, {kR, R(5)}}}}, 0},
      {"a MOV's result read by a transcendental slot", scCheckGroupDependences, 0,
       {{kMov, kR, R(1), {{kR, R(2)}}, true}, {kRcp, kR, R(4), {{kR, R(1)}}}}, 1},
      // Predicates.
      {"two slots with different predicates", scCheckGroupPredicates, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kFadd, kR, R(4), {{kR, R(5)}}, false, 0, 2051}}, 0},
      {"two slots with the same predicate", scCheckGroupPredicates, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kFadd, kR, R(4), {{kR, R(5)}}, false, 0, 2050}}, 1},
      {"the same predicate of the other sense", scCheckGroupPredicates, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kFadd, kR, R(4), {{kR, R(5)}}, false, 0, 2050, 1}}, 0},
      {"a later memory slot's predicate, not chip 17", scCheckGroupPredicates, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kEmit, kNull, 0, {{kR, R(1)}}, false, 0, 2051}}, 1},
      {"a later memory slot's predicate, chip 17", scCheckGroupPredicates, 17,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kEmit, kNull, 0, {{kR, R(1)}}, false, 0, 2051}}, 0},
      {"a predicate write in a group with indexed accesses", scCheckGroupPredicates, 0,
       {{kFcmp, kP, 2050, {{kRI, R(2)}, {kR, R(3)}}}}, 0},
      {"a predicated producer with an unpredicated consumer", scCheckGroupPredicates, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 0, 2050}, {kFadd, kR, R(4), {{kR, R(1)}}}}, 0,
       withValue(0, 1)},
      // Widths.
      {"FMAC then an FCMP of width 0", scCheckGroupWidths, 0,
       {{kFmac, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, false, 3}, {kFcmp, kP, 2050, {{kR, R(1)}, {kR, R(5)}}}}, 1},
      {"FMAC then an FCMP of width 1", scCheckGroupWidths, 0,
       {{kFmac, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, false, 3},
        {kFcmp, kP, 2050, {{kR, R(1)}, {kR, R(5)}}, false, 1}}, 0},
      {"a slot of two widths", scCheckGroupWidths, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, false, 1}, {kFmul, kR, R(4), {{kR, R(1)}}, false, 0}}, 0},
      {"a MOV wider than the rest, not chip 17", scCheckGroupWidths, 0,
       {{kMov, kR, R(1), {{kR, R(2)}}, false, 3}, {kFadd, kR, R(4), {{kR, R(5)}}, false, 1}}, 1},
      {"the same on chip 17", scCheckGroupWidths, 17,
       {{kMov, kR, R(1), {{kR, R(2)}}, false, 3}, {kFadd, kR, R(4), {{kR, R(5)}}, false, 1}}, 0},
      {"a consumer of an FMAC that is not one component", scCheckGroupWidths, 0,
       {{kFmac, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true, 3}, {kFadd, kR, R(4), {{kR, R(1)}}, false, 1}}, 0,
       withValue(0, 1)},
      {"a consumer of another width", scCheckGroupWidths, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}}, true, 1}, {kFmul, kR, R(4), {{kR, R(1)}}, false, 2}}, 0,
       withValue(0, 1)},
      // Ports.
      {"reads and writes of 6", scCheckGroupPorts, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true}, {kFadd, kR, R(4), {{kR, R(5)}, {kR, R(6)}}}}, 0},
      {"3 reads and 2 writes", scCheckGroupPorts, 0,
       {{kFadd, kR, R(1), {{kR, R(2)}, {kR, R(3)}}, true}, {kFadd, kR, R(4), {{kR, R(5)}, {kImm, 0}}}}, 1},
      {"an arithmetic slot of three reads", scCheckGroupPorts, 0,
       {{kFadd, kSfwd, 0, {{kR, R(2)}, {kR, R(3)}}}, {kFmul, kR, R(4), {{kR, R(5)}, {kSfwd, 0}}}}, 0},
      {"an arithmetic slot of two reads", scCheckGroupPorts, 0,
       {{kFadd, kSfwd, 0, {{kR, R(2)}, {kR, R(3)}}}, {kFmul, kR, R(4), {{kImm, 0}, {kSfwd, 0}}}}, 1},
      {"two IFWD writes in a slot", scCheckGroupPorts, 0,
       {{kFadd, kIfwd, 1, {{kR, R(2)}}}, {kFmul, kIfwd, 2, {{kIfwd, 1}}}}, 0},
      {"an EMIT after indexed accesses in a pixel program", scCheckGroupPorts, 0,
       {{kFadd, kIfwd, 1, {{kRI, R(2)}}, true}, {kEmit, kNull, 0, {{kIfwd, 1}}}}, 0, nullptr, 0xFFFF},
      {"the same in a vertex program", scCheckGroupPorts, 0,
       {{kFadd, kIfwd, 1, {{kRI, R(2)}}, true}, {kEmit, kNull, 0, {{kIfwd, 1}}}}, 1},
      {"a sample after indexed accesses", scCheckGroupPorts, 0,
       {{kFadd, kIfwd, 1, {{kRI, R(2)}}, true}, {kSamp, kR, R(4), {{kIfwd, 1}}}}, 0},
  };
  for (const Row& r : rows) {
    // Names the row in a failure message, as every row reports from the same expectation.
    SCOPED_TRACE(r.what);
    // A fresh fixture per row, so no state or nodes carry over from the row before.
    Checks c;
    c.chip(r.chip);
    // The shift binds before the or: 0xFFFE gives 0xFFFE0300.
    c.state->versionWord = r.programType << 16 | 0x0300;
    ScIssueGroup* g = c.group(r.members);
    if (!g) continue;
    // Starts as an independent candidate, with no producer, consumer or forwarded value; rows
    // without a candidate function are checked exactly like this.
    ScMergeCandidate m{nullptr, nullptr, kScNone, 0, 0, 0, 0};
    // Has to follow the forming of the group, because it reads the nodes and their destination
    // registers.
    if (r.candidate) r.candidate(m, c.nodes);
    EXPECT_EQ(r.check(c.state, g, &m), r.expected);
  }
}

// Two groups about to merge: their members and slots.
TEST(GroupChecks, SizeLimitsOfTwoGroups) {
  // The limits apply to both groups together: "five members" is 3 + 2, and "three slots" is two in
  // a plus one in b. Paired cases keep the members and change only the chip, showing that three
  // unfused or four fused slots are refused on chip 17 but pass elsewhere. The constant-load case
  // shows chip 17 accepting an unfused merge whose first slot opens with that load.
  struct Case {
    const char* what;
    // An empty b means that a alone is measured.
    std::vector<Member> a, b;
    // fuse goes into the candidate; expected is 1 for a pass and 0 for a refusal.
    uint32_t chip, fuse, expected;
  } cases[] = {
      {"five members", {{kFadd, kR, R(1)}, {kFmul, kR, R(2)}, {kFcmp, kP, 2050}},
       {{kFadd, kR, R(3)}, {kFmul, kR, R(4)}}, 0, 1, 0},
      {"four members, one slot each", {{kFadd, kR, R(1)}, {kFcmp, kP, 2050}},
       {{kFadd, kR, R(3)}, {kFcmp, kP, 2051}}, 0, 0, 1},
      {"three slots unfused, chip 17", {{kFadd, kR, R(1), {}, true}, {kRcp, kR, R(2)}},
       {{kFadd, kR, R(3)}}, 17, 0, 0},
      {"three slots unfused, other chips", {{kFadd, kR, R(1), {}, true}, {kRcp, kR, R(2)}},
       {{kFadd, kR, R(3)}}, 0, 0, 1},
      {"three slots unfused after a constant load, chip 17",
       {{kCld, kCc, 0, {{kImm, 0}}}, {kFadd, kR, R(1)}}, {{kFadd, kR, R(3)}}, 17, 0, 1},
      {"a slot of four unfused", {{kMov, kR, R(1)}, {kFadd, kR, R(2)}, {kFcmp, kP, 2050}, {0x80070200, kR, R(3)}},
       {}, 0, 0, 0},
      {"four slots fused, chip 17",
       {{kFadd, kR, R(1), {}, true}, {kRcp, kR, R(2), {}, true}, {kFadd, kR, R(5), {}, true}, {kRcp, kR, R(6)}},
       {}, 17, 1, 0},
      {"four slots fused, other chips",
       {{kFadd, kR, R(1), {}, true}, {kRcp, kR, R(2), {}, true}, {kFadd, kR, R(5), {}, true}, {kRcp, kR, R(6)}},
       {}, 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Checks c;
    c.chip(k.chip);
    ScIssueGroup* a = c.group(k.a);
    ScIssueGroup empty{};
    // No chain is formed for an empty list; a zeroed local group stands in, and it outlives the
    // check call below.
    ScIssueGroup* b = k.b.empty() ? &empty : c.group(k.b);
    // Stops the test here, since the size check is handed both groups.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Carries no value between the groups, so fuse is the only candidate field that varies between
    // cases.
    ScMergeCandidate m{nullptr, nullptr, kScNone, 0, k.fuse, 0, 0};
    EXPECT_EQ(scCheckGroupSize(c.state, a, b, &m), k.expected);
  }
}

}  // namespace
