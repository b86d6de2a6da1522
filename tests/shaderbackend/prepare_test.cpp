// Preparation for register allocation: address computations of relatively
// addressed operands and the loads of constant-file operands.
#include <gtest/gtest.h>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/regalloc/prepare.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kHull = 0xFFFC0500;
constexpr uint32_t kFirstFresh = 4 * 22401 - 67200;  // the first address temporary

void reg(ScOperand& o, uint32_t kind, uint32_t id) {
  o.kind = kind;
  o.reg = id;
}

uint32_t constantId(uint32_t bank, uint32_t r, uint32_t component) {
  return bank << 14 | r << 2 | component;
}

struct PrepareCompile : irtest::ListCompile {
  explicit PrepareCompile(uint32_t capacity = 4) : ListCompile(capacity) {
    program->freshIdCounter = 22400;
  }
};

TEST(PrepareRegisterAllocation, ConstantAddresses) {
  struct Case {
    uint32_t bank, r, component, address;
  } cases[] = {
      {0, 5, 0, 5},
      {0, 5, 3, 3u << 20 | 5},
      {1, 7, 2, 2u << 20 | 1u << 12 | 7},
      {15, 4095, 1, 1u << 20 | 15u << 12 | 4095},  // 0xFFFF still fits
      {16, 2, 1, 1u << 22 | 1u << 20 | 2},          // bank bits 14-19 give way to bit 22
      {17, 0, 0, 1u << 22 | 1u << 12},
      {19, 9, 3, 1u << 22 | 3u << 20 | 3u << 12 | 9},
  };
  for (const Case& k : cases)
    EXPECT_EQ(scConstantAddress(constantId(k.bank, k.r, k.component)), k.address)
        << k.bank << " " << k.r << " " << k.component;
}

// A plain move of a constant is the load itself; a destination modifier
// moves onto an FMOV behind it. Anything the load cannot carry keeps the
// move and loads the constant into a temporary in front of it.
TEST(PrepareRegisterAllocation, MoveOfAConstant) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint32_t sourceModifier;
    uint8_t latencyFlags;
    uint32_t destFlags, destShift;
    uint8_t groupFlags;
    bool inPlace, fmov;
  } cases[] = {
      {"mov", schw::kMov, 0, 0, 0, 0, 0, true, false},
      {"fmov", schw::kFmov, 0, 0, 0, 0, 0, true, false},
      {"shifted result", schw::kMov, 0, 0, 0, 1, 0, true, true},
      {"partial result", schw::kMov, 0, 0, kScResultPartial, 0, 0, true, true},
      {"saturated result", schw::kMov, 0, 0, kScResultSaturate, 0, 0, false, false},
      {"negated source", schw::kMov, kScHwModNegate, 0, 0, 0, 0, false, false},
      {"scalar source", schw::kMov, 0, kScOperandScalar, 0, 0, 0, false, false},
      {"fixed predicates", schw::kMov, 0, 0, 0, 0, kScGroupCarry, false, false},
      {"other opcode", schw::kFadd, 0, 0, 0, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    PrepareCompile c;
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = k.opcode;
    n->dst.reg = 400;
    n->dst.setComponent(2);
    n->dst.ilCopy[0] = k.destFlags;
    n->dst.ilCopy[1] = k.destShift;
    n->setAddressMask(0x4);
    n->groupFlags = k.groupFlags;
    n->predicates[0] = {2049, 1, 1};
    reg(n->src[0], kScKindConstant, constantId(0, 5, 0));
    n->src[0].modifier = k.sourceModifier;
    n->src[0].latencyFlags = k.latencyFlags;
    EXPECT_EQ(scPrepareRegisterAllocation(c.state), kScOk) << k.what;
    const auto list = c.list();
    if (!k.inPlace) {
      ASSERT_EQ(list.size(), 2u) << k.what;
      EXPECT_EQ(list[0]->opcode, schw::kCld) << k.what;
      EXPECT_EQ(list[0]->src[0].reg, 5u) << k.what;
      EXPECT_EQ(list[1], n) << k.what;
      EXPECT_EQ(n->opcode, k.opcode) << k.what;
      EXPECT_EQ(n->src[0].kind, kScKindGeneral) << k.what;
      EXPECT_EQ(n->src[0].reg, list[0]->dst.reg) << k.what;
      EXPECT_EQ(n->dst.ilCopy[0], k.destFlags) << k.what;
      continue;
    }
    ASSERT_EQ(list.size(), k.fmov ? 2u : 1u) << k.what;
    EXPECT_EQ(list[0], n) << k.what;
    EXPECT_EQ(n->opcode, schw::kCld) << k.what;
    EXPECT_EQ(n->src[0].kind, kScKindImmediate) << k.what;
    EXPECT_EQ(n->src[0].reg, 5u) << k.what;
    EXPECT_EQ(n->dst.reg, 400u) << k.what;
    EXPECT_EQ(c.blocks[2].last, list.back()) << k.what;
    if (!k.fmov) {
      EXPECT_EQ(n->dst.ilCopy[1], 0u) << k.what;
      continue;
    }
    const ScInstruction* f = list[1];
    EXPECT_EQ(f->opcode, schw::kFmov) << k.what;
    EXPECT_EQ(f->dst.reg, 400u) << k.what;
    EXPECT_EQ(f->dst.component(), 2u) << k.what;
    EXPECT_EQ(f->dst.ilCopy[0], k.destFlags) << k.what;
    EXPECT_EQ(f->dst.ilCopy[1], k.destShift) << k.what;
    EXPECT_EQ(f->addressMask(), 0x4u) << k.what;
    EXPECT_EQ(f->src[0].kind, kScKindGeneral) << k.what;
    EXPECT_EQ(f->src[0].reg, 400u) << k.what;
    EXPECT_EQ(f->src[0].component(), 2u) << k.what;
    EXPECT_EQ(f->predicates[0].predReg, 2049u) << k.what;
    EXPECT_EQ(n->dst.ilCopy[0], 0u) << k.what;
    EXPECT_EQ(n->dst.ilCopy[1], 0u) << k.what;
  }
}

// Each constant operand gets its own load, guarded like its reader, loading
// as many components as the reader uses. Under option bit 12 the first
// constant of an arithmetic reader (execution classes 4 to 6) goes through
// the forwarding register of a load chained to it; the others, and every
// constant of other readers, go to a temporary.
TEST(PrepareRegisterAllocation, LoadsInFrontOfTheReader) {
  struct Case {
    const char* what;
    uint32_t opcode;
    uint8_t scalar1;
    uint32_t components0, components1;
    bool forwarded;
  } cases[] = {
      {"fadd", schw::kFadd, 0, 3, 3, true},
      {"scalar operand", schw::kFadd, kScOperandScalar, 3, 0, true},
      {"imul32", schw::kImul32, 0, 0, 0, true},
      {"ld", schw::kLd, 0, 0, 0, false},
  };
  for (const Case& k : cases) {
    PrepareCompile c;
    c.state->options = 1ull << 12;
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = k.opcode;
    n->extraComponents = 3;
    n->predicates[0] = {2050, 1, 0};
    reg(n->src[0], kScKindConstant, constantId(0, 5, 0));
    reg(n->src[1], kScKindConstant, constantId(16, 2, 1));
    n->src[1].latencyFlags = k.scalar1;
    EXPECT_EQ(scPrepareRegisterAllocation(c.state), kScOk) << k.what;
    const auto list = c.list();
    ASSERT_EQ(list.size(), 3u) << k.what;
    EXPECT_EQ(list.back(), n) << k.what;
    const uint32_t addresses[] = {5, 1u << 22 | 1u << 20 | 2};
    const uint32_t components[] = {k.components0, k.components1};
    for (uint32_t i = 0; i < 2; ++i) {
      const ScInstruction* cld = nullptr;
      for (const ScInstruction* m : list)
        if (m != n && m->dst.reg == n->src[i].reg) cld = m;
      ASSERT_NE(cld, nullptr) << k.what << " source " << i;
      const bool forwarded = k.forwarded && i == 0;
      EXPECT_EQ(cld->opcode, schw::kCld) << k.what;
      EXPECT_EQ(cld->dst.kind, forwarded ? 11u : kScKindGeneral) << k.what;
      EXPECT_EQ(cld->src[0].kind, kScKindImmediate) << k.what;
      EXPECT_EQ(cld->src[0].reg, addresses[i]) << k.what;
      EXPECT_EQ(cld->extraComponents, components[i]) << k.what;
      EXPECT_EQ(cld->predicates[0].predReg, 2050u) << k.what;
      EXPECT_EQ(cld->groupFlags & (kScGroupNext | kScGroupPair),
                forwarded ? kScGroupNext | kScGroupPair : 0)
          << k.what;
      if (forwarded) {
        EXPECT_EQ(cld->groupNext, n) << k.what;
        EXPECT_EQ(list[1], cld) << k.what << ": the chained load stands right before its reader";
      } else {
        EXPECT_EQ(cld->addressMask(), 0xFu) << k.what;
      }
      EXPECT_EQ(n->src[i].kind, forwarded ? 11u : kScKindGeneral) << k.what;
    }
    EXPECT_EQ(c.blocks[2].first, list[0]) << k.what;
  }
}

// A load for a member of an issue group goes in front of the whole group;
// when the group starts a block that branches land on, the load takes the
// block start and the branches land on it.
TEST(PrepareRegisterAllocation, LoadInFrontOfAGroupAtABlockStart) {
  PrepareCompile c;
  ScInstruction* branch = c.append(2, 1)[0];
  auto g = c.append(3, 2);
  c.group({g[0], g[1]});
  branch->target = g[0];
  branch->targetBlock = 3;
  g[0]->markFlags |= kScMarkBranchTarget;
  g[1]->opcode = schw::kFadd;
  reg(g[1]->src[1], kScKindConstant, constantId(0, 9, 0));
  EXPECT_EQ(scPrepareRegisterAllocation(c.state), kScOk);
  const auto list = c.list();
  ASSERT_EQ(list.size(), 4u);
  ScInstruction* cld = list[1];
  EXPECT_EQ(cld->opcode, schw::kCld);
  EXPECT_EQ(list[2], g[0]);
  EXPECT_EQ(c.blocks[3].first, cld);
  EXPECT_EQ(cld->blockIndex, 3u);
  EXPECT_TRUE(cld->isBranchTarget());
  EXPECT_FALSE(g[0]->isBranchTarget());
  EXPECT_EQ(branch->target, cld);
  EXPECT_EQ(g[1]->src[1].reg, cld->dst.reg);
}

// Skipped and invalid blocks, the entry and exit blocks keep their
// constants.
TEST(PrepareRegisterAllocation, VisitsOnlyValidUnskippedBlocks) {
  PrepareCompile c;
  c.blocks[3].skip = 1;
  for (uint32_t b : {0u, 1u, 2u, 3u, 4u}) {
    ScInstruction* n = c.append(b, 1)[0];
    n->opcode = schw::kFadd;
    reg(n->src[0], kScKindConstant, constantId(0, b, 0));
  }
  c.blocks[4].valid = 0;
  EXPECT_EQ(scPrepareRegisterAllocation(c.state), kScOk);
  uint32_t loads = 0;
  for (const ScInstruction* n : c.list()) {
    if (n->opcode == schw::kCld) {
      ++loads;
      EXPECT_EQ(n->src[0].reg, 2u);
    }
  }
  EXPECT_EQ(loads, 1u);
}

// ---- address computations ----

void indexed(ScOperand& o, uint32_t kind, uint32_t base, uint32_t offset, int16_t array) {
  reg(o, kind, base);
  o.relReg = uint16_t(offset);
  o.relBase = array;
}

void checkIndexAdd(const ScInstruction* add, const ScInstruction* user, uint32_t id,
                   uint32_t base, uint32_t offset, uint32_t array) {
  EXPECT_EQ(add->opcode, schw::kIaddIndex);
  EXPECT_EQ(add->indexUser, user);
  EXPECT_EQ(add->indexKind, 2u);
  EXPECT_EQ(add->extraComponents, 0u);
  EXPECT_EQ(add->dst.kind, kScKindGeneral);
  EXPECT_EQ(add->dst.reg, id);
  EXPECT_EQ(add->addressMask(), 0xFu);
  EXPECT_EQ(add->src[0].kind, kScKindGeneral);
  EXPECT_EQ(add->src[0].reg, base);
  EXPECT_EQ(add->src[1].kind, kScKindImmediate);
  EXPECT_EQ(add->src[1].reg, offset);
  EXPECT_EQ(add->src[2].kind, kScKindImmediate);
  EXPECT_EQ(add->src[2].reg, array);
}

// The destination's computation comes first, then the sources' in order;
// each operand then reads its own temporary with no offset left.
TEST(AssignOutputRegisters, EveryIndexedOperandGetsItsOwnIndexAdd) {
  PrepareCompile c;
  ScInstruction* n = c.append(2, 1)[0];
  n->opcode = schw::kFadd;
  ScInstruction stale{};
  n->dst.kind = kScKindSpecial1;
  n->dst.reg = 40;
  n->dst.relReg = 9;
  n->dst.relBase = -1;
  n->dst.addressLink = &stale;
  indexed(n->src[0], kScKindRelative, 44, 6, 2);
  indexed(n->src[1], kScKindGeneral, 48, 7, -1);  // not indexed
  indexed(n->src[2], kScKindSpecial1, 52, 3, -1);
  EXPECT_EQ(scAssignOutputRegisters(c.state), kScOk);
  const auto list = c.list();
  ASSERT_EQ(list.size(), 4u);
  checkIndexAdd(list[0], n, kFirstFresh, 40, 9, 0xFFFF);
  checkIndexAdd(list[1], n, kFirstFresh + 4, 44, 6, 2);
  checkIndexAdd(list[2], n, kFirstFresh + 8, 52, 3, 0xFFFF);
  EXPECT_EQ(list[3], n);
  EXPECT_EQ(c.blocks[2].first, list[0]);
  EXPECT_EQ(n->dst.reg, kFirstFresh);
  EXPECT_EQ(n->dst.relReg, 0u);
  EXPECT_EQ(n->dst.addressLink, nullptr);
  EXPECT_EQ(n->src[0].reg, kFirstFresh + 4);
  EXPECT_EQ(n->src[0].relReg, 0u);
  EXPECT_EQ(n->src[1].reg, 48u);
  EXPECT_EQ(n->src[1].relReg, 7u);
  EXPECT_EQ(n->src[2].reg, kFirstFresh + 8);
  EXPECT_EQ(c.program->freshIdCounter, 22403u);
}

// Hull programs with several lanes per patch: a control-point write names
// the patch's first lane, and the lane's instance guard immediate moves by
// the lane within the patch.
TEST(AssignOutputRegisters, ControlPointWritesOfMultiLaneHullPrograms) {
  struct Case {
    const char* what;
    uint32_t version;
    uint8_t laneMode;
    uint8_t mark;
    uint32_t lanes, offset;
    uint32_t expectOffset, expectImmediate;
  } cases[] = {
      {"lane 1 of 4", kHull, 0x20, kScDestPatchConstant, 4, 4 * 5 + 1, 16, 3u << 1},
      {"lane 3 of 4", kHull, 0x20, kScDestPatchConstant, 4, 4 * 7 + 2, 16, 3u << 3},
      {"first lane", kHull, 0x20, kScDestPatchConstant, 4, 4 * 8 + 2, 4 * 8 + 2, 3},
      {"16 lanes", kHull, 0x40, kScDestPatchConstant, 16, 4 * 37, 4 * 32, 3u << 5},
      {"one lane mode", kHull, 0, kScDestPatchConstant, 4, 21, 21, 3},
      {"no control-point mark", kHull, 0x20, 0, 4, 21, 21, 3},
      {"not a hull program", 0xFFFB0500, 0x20, kScDestPatchConstant, 4, 21, 21, 3},
  };
  for (const Case& k : cases) {
    PrepareCompile c;
    c.state->versionWord = k.version;
    c.state->hullModeFlags = k.laneMode;
    c.program->lanesPerPatch = k.lanes;
    auto n = c.append(2, 4);
    // The phase's first instruction is never the guard looked for.
    for (ScInstruction* m : {n[0], n[1]}) {
      m->opcode = schw::kMovImm;
      m->dst.kind = kScKindPredicate;
      m->dst.reg = 6168;
      reg(m->src[0], kScKindImmediate, 3);
    }
    n[2]->opcode = schw::kMovImm;  // another predicate
    n[2]->dst.kind = kScKindPredicate;
    n[2]->dst.reg = 6144;
    reg(n[2]->src[0], kScKindImmediate, 3);
    n[3]->opcode = schw::kMov;
    n[3]->dst.kind = kScKindSpecial1;
    n[3]->dst.reg = 60;
    n[3]->dst.relReg = uint16_t(k.offset);
    n[3]->dst.relBase = -1;
    n[3]->dst.componentBits = k.mark;
    EXPECT_EQ(scAssignOutputRegisters(c.state), kScOk) << k.what;
    ASSERT_EQ(n[3]->prev->opcode, schw::kIaddIndex) << k.what;
    EXPECT_EQ(n[3]->prev->src[1].reg, k.expectOffset) << k.what;
    EXPECT_EQ(n[1]->src[0].reg, k.expectImmediate) << k.what;
    EXPECT_EQ(n[0]->src[0].reg, 3u) << k.what;
    EXPECT_EQ(n[2]->src[0].reg, 3u) << k.what;
  }
}

// ---- folding ----

// The index add becomes IADDI; the first reader of its result links the
// operand addressed through it: its destination, else its first such source
// (the third only for three-source opcodes).
TEST(FoldIndexAdds, LinksTheAddressedOperandOfTheFirstReader) {
  constexpr int kDest = -1;
  struct Case {
    const char* what;
    int operand;
    uint32_t opcode;
    bool unlinked, withUse, linked;
  } cases[] = {
      {"indexed output write", kDest, schw::kMov, false, true, true},
      {"source 0", 0, schw::kFadd, false, true, true},
      {"source 1", 1, schw::kFadd, false, true, true},
      {"source 2 of a three-source opcode", 2, schw::kFmad, false, true, true},
      {"source 2 of a two-source opcode", 2, schw::kFadd, false, true, false},
      {"marked to link no user", kDest, schw::kMov, true, true, false},
      {"result never read", kDest, schw::kMov, false, false, false},
  };
  for (const Case& k : cases) {
    PrepareCompile c;
    c.withValueTables();
    ScInstruction* n = c.append(2, 1)[0];
    n->opcode = k.opcode;
    if (k.operand == kDest) {
      n->dst.kind = kScKindSpecial1;
      n->dst.reg = 44;
      n->dst.relReg = 4;
      n->dst.relBase = -1;
    } else {
      indexed(n->src[k.operand], kScKindRelative, 44, 4, 1);
    }
    ASSERT_EQ(scAssignOutputRegisters(c.state), kScOk) << k.what;
    ScInstruction* add = n->prev;
    ASSERT_NE(add, nullptr) << k.what;
    if (k.unlinked) add->maskFlags2 |= kScIndexAddUnlinked;
    // The value the index add defines, read by its user.
    ScValueTables& t = c.program->classTables[0];
    const uint32_t value = t.values.count;
    ScValue& v = scValueRecords(&t.values)[value];
    v = ScValue{};
    v.id = add->dst.reg;
    v.def = add;
    v.web = v.hashNext = v.webNext = v.firstUse = kScNone;
    ASSERT_EQ(scNewValueRecord(c.state), kScOk) << k.what;
    if (k.withUse) {
      const uint32_t use = scFillUseRecord(&t.uses, n, k.operand == kDest ? 4 : k.operand, 0);
      ASSERT_EQ(scNewUseRecord(c.state), kScOk) << k.what;
      scAppendValueUse(c.state, 0, value, use);
    }
    scFoldIndexAdds(c.state);
    EXPECT_EQ(add->opcode, schw::kIaddi) << k.what;
    const uint32_t addressed = k.operand == kDest ? n->dst.reg : n->src[k.operand].reg;
    EXPECT_EQ(add->dst.reg, addressed) << k.what;
    const ScInstruction* link =
        k.operand == kDest ? n->dst.addressLink : n->src[k.operand].addressLink;
    EXPECT_EQ(link, k.linked ? add : nullptr) << k.what;
  }
}

// When nodes run out the pass says so, and each operand is either loaded
// by a node in front of its reader or left as it was.
TEST(PrepareFailures, FailedInsertionIsReported) {
  // Three insertions a reader outgrow what the scratch heap kept in reserve.
  constexpr int kReaders = 200;
  for (int pass = 0; pass < 2; ++pass) {
    PrepareCompile c(1);
    auto readers = c.append(2, kReaders);
    for (ScInstruction* n : readers) {
      n->opcode = schw::kFadd;
      for (ScOperand& s : n->src) {
        if (pass == 0) indexed(s, kScKindRelative, 44, 6, 2);
        else reg(s, kScKindConstant, 44);
      }
    }
    qmtest::ScTestCompile::failFrom(1);
    const uint32_t status =
        pass == 0 ? scAssignOutputRegisters(c.state) : scPrepareRegisterAllocation(c.state);
    qmtest::ScTestCompile::failFrom(0);
    EXPECT_EQ(status, kScOutOfMemory) << pass;
    size_t done = 0;
    for (ScInstruction* n : readers) {
      for (const ScOperand& s : n->src) {
        if (s.reg == 44) {
          EXPECT_EQ(s.kind, pass == 0 ? kScKindRelative : kScKindConstant) << pass;
          continue;
        }
        ++done;
        bool computed = false;  // by a node of the reader's own run in front of it
        for (ScInstruction* m = n->prev; m && m->index >= kReaders; m = m->prev)
          computed = computed || (m->dst.reg == s.reg &&
                                  m->opcode == (pass == 0 ? schw::kIaddIndex : schw::kCld));
        EXPECT_TRUE(computed) << pass;
      }
    }
    EXPECT_GT(done, 0u) << pass;
    EXPECT_LT(done, 3u * kReaders) << pass;
    EXPECT_EQ(c.list().size(), kReaders + done) << pass;
  }
}

}  // namespace
