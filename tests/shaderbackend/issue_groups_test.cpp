// Issue groups: the record pool with its growth and reuse, forming groups
// from chains (slots, pairs, widths and counts), commit of a group built on
// the scratch nodes, and the pairing classes of slots.
#include <gtest/gtest.h>

#include <vector>

#include "ir_list_fixture.h"
#include "shaderbackend/schedule/schedule.h"
#include "shaderbackend/schedule/schedule_tables.h"

namespace {

// Drives issue groups from the record pool to their pairing classes, using chains of fresh nodes.
// The chain helper links nodes through a flag and a pointer. Forming a group follows these links,
// fills a pool record with members and slots, and writes the group and slot numbers back into the
// nodes. The pairing class is then read from the unit types in one slot, while commit copies a
// group built on scratch nodes back to the real ones. The pool has to exist before any group is
// formed.
constexpr uint32_t kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802,
                   kFmov = 0x80030c04, kMov = 0x80030ca6, kCld = 0x84411000,
                   kEmitclr = 0x80821808, kSampEx = 0x80260ff0, kSamp = 0x80230f00,
                   kSampLds = 0x80230f3c, kImul32 = 0x84070400, kLdt = 0x80131810,
                   kMovimm = 0x80411f00, kFcmp = 0x80070806, kSel = 0x80070200,
                   kFftp = 0x80830c05, kBfe = 0x84030ca9, kRcp = 0x80030d00,
                   kIld = 0x84131100, kIntp = 0x84031401, kSetsr = 0x840708a3;

struct PoolCompile : irtest::ListCompile {
  PoolCompile() : ListCompile(16) { EXPECT_EQ(scAllocIssueGroupPool(state), kScOk); }
  // One test releases the pool itself, so this second release has to cope with a pool that is
  // already gone.
  ~PoolCompile() { scFreeIssueGroupPool(state); }

  // A chain of fresh nodes with these opcodes, linked as one issue group.
  std::vector<ScInstruction*> chain(std::initializer_list<uint32_t> opcodes) {
    std::vector<ScInstruction*> nodes = append(2, int(opcodes.size()));
    uint32_t i = 0;
    for (uint32_t op : opcodes) {
      nodes[i]->opcode = op;
      nodes[i]->unitType = scOpcodeUnitType(op);
      nodes[i]->dst.kind = kScKindGeneral;
      // The same graph group on all nodes, which the formed group reports as its head group.
      nodes[i]->graphGroup = 7;
      for (ScOperand& s : nodes[i]->src) s.kind = kScKindGeneral;
      if (i > 0) {
        // Link and flag are both set on the earlier node. The last node gets neither, which ends
        // the chain.
        nodes[i - 1]->groupFlags |= kScGroupNext;
        nodes[i - 1]->groupNext = nodes[i];
      }
      ++i;
    }
    return nodes;
  }
};

TEST(IssueGroupPool, GrowsBySixtyFourKeepingIndexesAndReusesFreedRecords) {
  PoolCompile c;
  ScProgram* p = c.program.get();
  EXPECT_EQ(p->issueGroupCapacity, 64u);
  EXPECT_EQ(p->issueGroupCount, 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_NE(p->scratchNodes[i], nullptr);
    if (i) {
      // The four scratch nodes come from one allocation, so neighbours differ by exactly one
      // element.
      EXPECT_EQ(p->scratchNodes[i], p->scratchNodes[i - 1] + 1) << "one block of four";
    }
  }
  for (uint32_t i = 0; i < 70; ++i) {
    uint32_t index = 99;
    ASSERT_EQ(scAllocIssueGroup(c.state, &index), kScOk);
    EXPECT_EQ(index, i);
    // Goes through the program's array by index on each round; a pointer kept from an earlier
    // round could be stale once the pool has grown.
    p->issueGroups[index].registerReads = 1000 + i;  // survives growth
  }
  EXPECT_EQ(p->issueGroupCapacity, 128u);
  for (uint32_t i = 0; i < 70; ++i) {
    EXPECT_EQ(p->issueGroups[i].registerReads, 1000 + i);
    EXPECT_EQ(p->issueGroups[i].index, i);
    EXPECT_EQ(p->issueGroups[i].headGroup, -1);
  }
  // Growth marks its unused records free, because that is how a later request finds them.
  for (uint32_t i = 70; i < 128; ++i) EXPECT_EQ(p->issueGroups[i].free, 1u) << i;
  // Freed in falling order but handed out in rising order: the lowest free index wins, not the
  // latest one freed. Only then does the unused 70 follow.
  scFreeIssueGroup(c.state, 40);
  scFreeIssueGroup(c.state, 12);
  EXPECT_EQ(scNewIssueGroup(c.state), 12) << "the first free record first";
  EXPECT_EQ(scNewIssueGroup(c.state), 40);
  EXPECT_EQ(scNewIssueGroup(c.state), 70);
  EXPECT_EQ(p->issueGroups[12].registerReads, 0u) << "a reused record starts clear";
  // Releasing without a compile state has to be accepted and do nothing.
  scReleaseIssueGroup(nullptr, 0);
  scFreeIssueGroupPool(c.state);
  EXPECT_EQ(p->issueGroups, nullptr);
  EXPECT_EQ(p->issueGroupCapacity, 0u);
  EXPECT_EQ(p->scratchNodes[0], nullptr);
}

TEST(IssueGroupPool, AllocationFailuresAreReportedAndLeaveNothingHeld) {
  for (uint64_t failAt = 1; failAt <= 3; ++failAt) {
    // Uses the plain list compile because allocating the pool is itself under test here.
    irtest::ListCompile c(16);
    // Counted after the compile is built, so the comparison covers only blocks that belong to the
    // pool.
    const size_t before = qmtest::ScTestCompile::liveHostBlocks();
    qmtest::ScTestCompile::failFrom(failAt);
    const uint32_t st = scAllocIssueGroupPool(c.state);
    // Creating the pool takes two allocations. When the second fails, the first has to be returned
    // as well, which the block count checks.
    if (failAt <= 2) {
      EXPECT_EQ(st, kScOutOfMemory) << failAt;
      EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before) << failAt;
      continue;
    }
    ASSERT_EQ(st, kScOk);
    // The pool's growth fails: the 64 records stay usable.
    for (uint32_t i = 0; i < 63; ++i) ASSERT_EQ(scNewIssueGroup(c.state), int32_t(i));
    // After 63 records the next request needs the growth that fails. One function reports this as
    // -1 and the other as a status, and the capacity stays at 64.
    EXPECT_EQ(scNewIssueGroup(c.state), -1);
    uint32_t index = 0;
    EXPECT_EQ(scAllocIssueGroup(c.state, &index), kScOutOfMemory);
    EXPECT_EQ(c.program->issueGroupCapacity, 64u);
    scFreeIssueGroupPool(c.state);
    EXPECT_EQ(qmtest::ScTestCompile::liveHostBlocks(), before);
  }
}

TEST(IssueGroups, MultiplyAccumulatesSplitASlotIntoPairs) {
  PoolCompile c;
  // All three instructions share slot 0, and the multiply-accumulates split it into two pairs. The
  // slot's own width then reads -1.
  auto n = c.chain({kFmac, kFmac, kFadd});
  for (ScInstruction* m : n) m->extraComponents = 1;
  const ScIssueGroup* g = scFormIssueGroup(c.state, nullptr, n[0], nullptr, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->memberCount, 3u);
  EXPECT_EQ(g->slotCount, 1u);
  const ScIssueSlot& s = g->slots[0];
  EXPECT_EQ(s.kind, kScSlotArithmetic);
  EXPECT_EQ(s.width, -1);
  EXPECT_EQ(s.pairCount, 2u);
  EXPECT_EQ(s.first, 0u);
  EXPECT_EQ(s.last, 2u);
  // Comes from the graph group 7 that the chain helper gave the nodes.
  EXPECT_EQ(g->headGroup, 7);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(n[i]->issueGroup, int32_t(g->index));
    EXPECT_EQ(n[i]->issueSlot, 0);
  }
  // One multiply-accumulate then an add: pair 0 up to the FMAC, pair 1 behind it.
  auto m = c.chain({kFmac, kFadd});
  // Only the FADD gets extra components, so the width 2 below has to come from the second pair.
  m[1]->extraComponents = 2;
  const ScIssueGroup* h = scFormIssueGroup(c.state, nullptr, m[0], nullptr, 0);
  ASSERT_NE(h, nullptr);
  const ScIssueSlot& t = h->slots[0];
  EXPECT_EQ(t.pairCount, 2u);
  EXPECT_EQ(t.pairs[0].first, 0u);
  EXPECT_EQ(t.pairs[0].last, 0u);
  EXPECT_EQ(t.pairs[1].first, 1u);
  EXPECT_EQ(t.pairs[1].last, 1u);
  EXPECT_EQ(t.pairs[1].width, 2);
}

TEST(IssueGroups, SlotsCloseAtConstantLoadsAndAtTheCloseMark) {
  PoolCompile c;
  auto n = c.chain({kCld, kFadd, kFmul});
  // The destination makes the difference: the same opcode with destination kind 0 counts as
  // arithmetic, as the case table in a later test shows.
  n[0]->dst.kind = 11;  // the constant-load register
  // The mark ends the slot behind its own instruction, so the FMUL opens slot 2 although it is
  // arithmetic too.
  n[1]->groupFlags |= kScGroupClosesSlot;
  // The guard of an instruction becomes the predicate of its slot; a slot without one reports -1.
  n[2]->predicates[0] = {2050, 1, 1};
  const ScIssueGroup* g = scFormIssueGroup(c.state, nullptr, n[0], nullptr, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->slotCount, 3u);
  EXPECT_EQ(g->slots[0].kind, kScSlotConstantLoad);
  EXPECT_EQ(g->slots[0].first, 0u);
  EXPECT_EQ(g->slots[0].last, 0u);
  EXPECT_EQ(g->slots[1].kind, kScSlotArithmetic);
  EXPECT_EQ(g->slots[1].first, 1u);
  EXPECT_EQ(g->slots[1].last, 1u);
  EXPECT_EQ(g->slots[2].first, 2u);
  EXPECT_EQ(g->slots[2].predicate, 2050);
  EXPECT_EQ(g->slots[2].predicateSense, 1u);
  EXPECT_EQ(g->slots[1].predicate, -1);
  EXPECT_EQ(n[2]->issueSlot, 2);
  // Sources 0 and 1 of the FADD and the FMUL (the CLD reads an address).
  EXPECT_EQ(g->registerReads, 4u);
  EXPECT_EQ(g->registerWrites, 2u) << "the CLD writes CC";
  // The stop instruction ends the group early.
  auto m = c.chain({kFadd, kFmul, kFadd});
  const ScIssueGroup* h = scFormIssueGroup(c.state, nullptr, m[0], m[1], 0);
  ASSERT_NE(h, nullptr);
  // The stop instruction still belongs to the group, and the node behind it keeps its -1.
  EXPECT_EQ(h->memberCount, 2u);
  EXPECT_EQ(m[2]->issueGroup, -1);
}

TEST(IssueGroups, AnInstructionWithoutSlotKindFormsNoGroup) {
  PoolCompile c;
  // With no extra components EMITCLR has no slot kind. One such member refuses the whole group,
  // even though the SAMP before it would fit.
  auto n = c.chain({kSamp, kEmitclr});
  EXPECT_EQ(scFormIssueGroup(c.state, nullptr, n[0], nullptr, 0), nullptr);
  // The SAMP comes first in the chain, so a refusal must not leave a group or slot number on it.
  EXPECT_EQ(n[0]->issueGroup, -1);
  EXPECT_EQ(n[0]->issueSlot, -1);
  EXPECT_EQ(n[1]->issueGroup, -1);
  EXPECT_EQ(c.program->issueGroups[0].free, 1u) << "the record went back";
  // With extra components EMITCLR becomes a memory instruction, and the same chain now forms a
  // group.
  n[1]->extraComponents = 3;
  const ScIssueGroup* g = scFormIssueGroup(c.state, nullptr, n[0], nullptr, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->slots[0].kind, kScSlotMemory);
  EXPECT_EQ(g->slots[0].width, 4) << "EMITCLR is four wide";
  EXPECT_EQ(scInstructionIssueGroup(c.state, n[0]), int32_t(g->index));

  // The expected kind depends on more than the opcode: CLD changes with its destination kind,
  // EMITCLR with its extra components. -1 stands for no slot kind.
  struct Case {
    uint32_t opcode, destKind, extra;
    int32_t kind;
  } cases[] = {
      {kCld, 11, 0, kScSlotConstantLoad}, {kCld, 0, 0, kScSlotArithmetic},
      {kFadd, 0, 0, kScSlotArithmetic},   {kRcp, 0, 0, kScSlotTranscendental},
      {0x80030d06, 0, 0, kScSlotTranscendental},
      {kIntp, 0, 0, kScSlotInterpolation}, {kSamp, 0, 0, kScSlotMemory},
      {kSampEx, 0, 0, kScSlotMemory},      {0x80821800, 0, 0, kScSlotMemory},
      {0x8012180d, 0, 0, kScSlotMemory},   {kEmitclr, 0, 0, -1},
      {kEmitclr, 0, 1, kScSlotMemory},     {kLdt, 0, 0, kScSlotMemory},
      {0x800211c0, 0, 0, -1},   {kIld, 0, 0, -1},
      {0x84830e00, 0, 0, -1},              {0x84820e01, 0, 0, -1},
      {0x80401802, 0, 0, -1},              {0x80001980, 0, 0, -1},
  };
  for (const Case& k : cases) {
    ScInstruction i{};
    i.opcode = k.opcode;
    i.unitType = scOpcodeUnitType(k.opcode);
    i.dst.kind = k.destKind;
    i.extraComponents = k.extra;
    EXPECT_EQ(scIssueSlotKind(&i), k.kind) << std::hex << k.opcode;
  }
}

TEST(IssueGroups, ComponentWidths) {
  PoolCompile c;
  // Three resource kinds for the same opcode: SampLds with three extra components gives width 1
  // for kind 7, 2 for kind 8 and 0 for kind 2.
  c.state->resources[3].kind = 7;
  c.state->resources[4].kind = 8;
  c.state->resources[5].kind = 2;
  struct Case {
    uint32_t opcode, extra, resource, sampleWord;
    int32_t width;
  } cases[] = {
      {kEmitclr, 0, 0, 0, 4},       {kSampEx, 2, 0, 0, 2},      {0x80230f2c, 3, 0, 0, 1},
      {kSampLds, 3, 3, 0, 1},       {kSampLds, 3, 4, 0, 2},     {kSampLds, 3, 5, 0, 0},
      {kSamp, 3, 0, 2u << 24, 2},   {kImul32, 3, 0, 0, 0},      {0x84070500, 1, 0, 0, 0},
      {kLdt, 3, 0, 0, -2},          {0x800718b0, 0, 0, 0, -2},  {kFadd, 3, 0, 0, 3},
  };
  for (const Case& k : cases) {
    ScInstruction i{};
    i.opcode = k.opcode;
    i.extraComponents = k.extra;
    i.resourceNumber = k.resource;
    i.sampleImmediate = k.sampleWord;
    // An ordinary opcode reports its extra components, so the FADD gives 3. Others override them:
    // EMITCLR gives 4 with none, and the sample word 2 << 24 turns 3 into 2.
    EXPECT_EQ(scInstructionWidth(c.state, &i, -1), k.width) << std::hex << k.opcode;
  }
  ScInstruction i{};
  i.opcode = kFadd;
  i.extraComponents = 3;
  // The last argument picks a source. Marking source 1 as scalar brings only its width down to 0,
  // while source 0 still gives 3.
  i.src[1].latencyFlags = kScOperandScalar;
  EXPECT_EQ(scInstructionWidth(c.state, &i, 1), 0) << "a broadcast source";
  EXPECT_EQ(scInstructionWidth(c.state, &i, 0), 3);
}

TEST(IssueGroups, PairingClassesFromTheUnitTypes) {
  PoolCompile c;
  // One opcode of each unit type.
  const uint32_t byUnit[8] = {0, kMov, kBfe, kMovimm, kFadd, kFftp, kFcmp, kSel};
  uint64_t seen = 0;
  for (const ScPairingRow& row : kScPairingRows) {
    // A zero third unit marks a row for two instructions; such a row must not reach the opcode
    // table's empty entry 0.
    const uint32_t n = row.units[2] ? 3 : 2;
    std::vector<ScInstruction*> nodes;
    if (n == 2)
      nodes = c.chain({byUnit[row.units[0]], byUnit[row.units[1]]});
    else
      nodes = c.chain({byUnit[row.units[0]], byUnit[row.units[1]], byUnit[row.units[2]]});
    const ScIssueGroup* g = scFormIssueGroup(c.state, nullptr, nodes[0], nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(scPairingClass(c.state, g, 0), row.pairingClass);
    // One bit for each class. Classes 1 to 33 together give 2^34 - 2, so a missing class or a
    // class 0 would change the sum.
    seen |= 1ull << row.pairingClass;
    scFreeIssueGroup(c.state, g->index);
  }
  EXPECT_EQ(seen, 0x3FFFFFFFEull) << "classes 1 to 33";
  struct Case {
    std::vector<uint32_t> opcodes;
    uint32_t cls;
  } cases[] = {
      {{kFadd}, 34},           {{kMov, kFadd}, 11},           {{kFmov, kFadd}, 0},
      {{kFadd, kMov}, 0},      {{kFadd, kSampEx}, 35},        {{kSetsr, kFadd}, 35},
      {{kMov, kFadd, kFftp, kFcmp}, 0},
  };
  for (const Case& k : cases) {
    // The cases hold vectors, which the chain helper does not take, so the nodes are linked by
    // hand.
    std::vector<ScInstruction*> nodes = c.append(2, int(k.opcodes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i]->opcode = k.opcodes[i];
      nodes[i]->unitType = scOpcodeUnitType(k.opcodes[i]);
      if (i) nodes[i - 1]->groupFlags |= kScGroupNext, nodes[i - 1]->groupNext = nodes[i];
    }
    ScIssueGroup* g = scFormIssueGroup(c.state, nullptr, nodes[0], nullptr, 0);
    ASSERT_NE(g, nullptr) << k.cls;
    // A memory instruction after arithmetic starts its own slot kind; the
    // class of the whole run is read from one slot here.
    g->slots[0].last = uint8_t(nodes.size() - 1);
    EXPECT_EQ(scPairingClass(c.state, g, 0), k.cls) << std::hex << k.opcodes[0];
    scFreeIssueGroup(c.state, g->index);
  }
  ScIssueGroup empty{};
  scInitIssueGroup(&empty, 0);
  EXPECT_EQ(scPairingClass(c.state, &empty, 0), 0u);
}

TEST(IssueGroups, CommitCopiesTheScratchNodesIntoTheRealOnes) {
  PoolCompile c;
  auto n = c.chain({kFadd, kFmul});
  ScProgram* p = c.program.get();
  const int32_t target = scNewIssueGroup(c.state);
  const int32_t source = scNewIssueGroup(c.state);
  ASSERT_GE(target, 0);
  ASSERT_GE(source, 0);
  // Differs from the source on purpose: the head group and the index belong to the target and have
  // to outlive the commit, while counts such as registerReads come from the source.
  p->issueGroups[target].headGroup = 5;
  // The merged group, built on copies of the two nodes in reverse order.
  *p->scratchNodes[0] = *n[1];
  *p->scratchNodes[1] = *n[0];
  // Changed only in the scratch copy, so 77 can reach the real node only through the commit.
  p->scratchNodes[0]->dst.reg = 77;
  // Taken after both records were requested, since a request can grow the pool and move its
  // records.
  ScIssueGroup& s = p->issueGroups[source];
  s.members[0] = p->scratchNodes[0];
  s.members[1] = p->scratchNodes[1];
  s.memberCount = 2;
  s.registerReads = 9;
  scCommitIssueGroup(c.state, uint32_t(target), uint32_t(source));
  const ScIssueGroup& t = p->issueGroups[target];
  EXPECT_EQ(t.index, uint32_t(target));
  EXPECT_EQ(t.headGroup, 5);
  EXPECT_EQ(t.free, 0u);
  EXPECT_EQ(t.registerReads, 9u);
  // The target's members are the real nodes again, in the order of the scratch group, and not
  // pointers to the scratch copies.
  EXPECT_EQ(t.members[0], n[1]);
  EXPECT_EQ(t.members[1], n[0]);
  EXPECT_EQ(n[1]->dst.reg, 77u) << "the scratch copy's contents";
  // The links follow the new member order. The copy of n[0] still pointed at n[1], so keeping that
  // link would turn the chain into a ring; the last member has to end with null.
  EXPECT_EQ(n[1]->groupNext, n[0]);
  EXPECT_EQ(n[0]->groupNext, nullptr);
  EXPECT_EQ(n[0]->issueGroup, target);
  EXPECT_EQ(n[1]->issueGroup, target);
}

}  // namespace
