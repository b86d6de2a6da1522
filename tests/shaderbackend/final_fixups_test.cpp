// The final fix-ups once registers are allocated: bases, index checks and the
// rewrites of the final instruction list.
#include <gtest/gtest.h>

#include <algorithm>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint32_t kLd = 0x84830e02, kCld = 0x84411000, kMax = 0x80070804,
                   kIntpLinear = 0x84031401;
constexpr uint32_t kPixel = 0xFFFF0400, kVertex = 0x00010400;
constexpr uint8_t kGroupThird = 1u << 3;

void reg(ScOperand& o, uint32_t kind, uint32_t id, uint32_t modifier = 0) {
  o.kind = kind;
  o.reg = id;
  o.modifier = modifier;
}

size_t count(const std::vector<ScInstruction*>& list, uint32_t opcode) {
  return size_t(std::count_if(list.begin(), list.end(),
                              [&](const ScInstruction* n) { return n->opcode == opcode; }));
}

TEST(FinalFixups, CallDepthClampedTo32) {
  const int32_t cases[][2] = {{-1, 32}, {0, 0}, {5, 5}, {32, 32}, {33, 32}, {1000, 32}};
  for (const auto& k : cases) {
    irtest::ListCompile c;
    c.state->recursionDepth = k[0];
    scFinalFixups(c.state);
    EXPECT_EQ(c.state->recursionDepth, k[1]) << k[0];
  }
}

// Offsets behind indexable memory and spill offsets move by the memory laid
// out before them; the leading MOVIMM pushes the spill area 32 elements on.
TEST(FinalFixups, MemoryBases) {
  struct Case {
    bool movImm;
    uint32_t spillCounter;
    uint32_t offset, spill;
  } cases[] = {{false, 0, 8, 4 + 4 * 13},
               {true, 0, 8 + 40, 4 + 4 * 45},
               {true, 20, 8 + 40, 4},
               {false, 20, 8, 4}};
  for (const Case& k : cases) {
    irtest::ListCompile c;
    c.state->stateFlags = k.movImm ? kScStateLeadingMovImm : 0;
    c.state->indexableMemorySize = 10;
    c.state->reservedElements = 3;
    c.state->spillCounter = k.spillCounter;
    ScInstruction* offset = c.newNode(2);
    ScInstruction* spill = c.newNode(2);
    reg(offset->src[1], kScKindImmediate, 8);
    reg(spill->src[1], kScKindImmediate, 4);
    c.program->offsetList = offset;
    c.program->spillList = spill;
    scFinalFixups(c.state);
    EXPECT_EQ(offset->src[1].reg, k.offset) << k.movImm << " " << k.spillCounter;
    EXPECT_EQ(spill->src[1].reg, k.spill) << k.movImm << " " << k.spillCounter;
  }
}

// Input accesses move from register numbering to signature locations; input
// index nodes follow their range's location, or the single base register's.
TEST(FinalFixups, InputBases) {
  irtest::ListCompile c;
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t comp = 0; comp < 4; ++comp)
      c.state->inputTable.entries[r][comp] = scSignatureEntry(0, 0, 0, r == 0 ? 0 : 4 * r + 8);
  c.state->inputTable.entries[1][0].location = kScNone;
  c.state->inputLocationAccesses = 1;
  ScInstruction* located = c.newNode(2);
  ScInstruction* unlocated = c.newNode(2);
  reg(located->src[1], kScKindImmediate, 2 * 16);
  reg(unlocated->src[1], kScKindImmediate, 1 * 16);
  located->flowChain = unlocated;
  c.program->inputLocationList = located;
  ScInstruction* high = c.newNode(2);
  ScInstruction* low = c.newNode(2);
  reg(high->src[1], kScKindImmediate, 6);
  reg(low->src[1], kScKindImmediate, 2);
  high->flowChain = low;
  c.state->indexList = high;
  c.program->inputRangeStarts[0] = 0;
  c.program->inputRangeStarts[1] = 4;
  c.program->inputRangeCount = 2;
  scFinalFixups(c.state);
  EXPECT_EQ(located->src[1].reg, 16u * 4);
  EXPECT_EQ(unlocated->src[1].reg, 16u);  // no location: left alone
  EXPECT_EQ(high->src[1].reg, 6u - 4 + 24 / 4);
  EXPECT_EQ(low->src[1].reg, 2u);

  irtest::ListCompile b;
  b.state->inputTable.entries[3][0] = scSignatureEntry(0, 0, 0, 20);
  b.state->inputBaseRegister = 3 + 1;
  ScInstruction* index = b.newNode(2);
  reg(index->src[1], kScKindImmediate, 5);
  b.state->indexList = index;
  scFinalFixups(b.state);
  EXPECT_EQ(index->src[1].reg, 5u + 20 / 4 - 3);
}

// A load into a register an indexed write may have reached gets a CHK_IDX
// before it; so does any load after a guarded indexed access.
TEST(FinalFixups, IndexChecksBeforeLoads) {
  struct Case {
    const char* what;
    bool guardedAccess;
    uint32_t loadReg;
    bool checkedBefore;
    bool inserted;
    uint32_t numberingBase = 0;  // of the array numbers the records carry
  } cases[] = {{"into the array", false, 8, false, true},
               {"outside the array", false, 16, false, false},
               {"after a guarded access", true, 16, false, true},
               {"already checked", false, 8, true, false},
               {"into an array numbered from a base", false, 8, false, true, 10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    ScIndexableTemp array{};
    array.baseRegister = 2;  // registers 2 and 3
    array.length = 2;
    array.regNumber = k.numberingBase;
    c.program->indexableTemps = &array;
    c.program->indexableTempCount = 1;
    c.program->indexableTempBase = k.numberingBase;
    auto n = c.append(2, k.checkedBefore ? 3 : 2);
    n[0]->opcode = schw::kMov;
    if (k.guardedAccess) {
      reg(n[0]->src[0], kScKindSpecial1, 0);
      n[0]->predicates[3] = ScGuard{6144, 1, 0};
    } else {
      n[0]->dst.kind = kScKindRelative;
      n[0]->dst.relBase = 0;
    }
    if (k.checkedBefore) n[1]->opcode = schw::kChkIdx;
    ScInstruction* load = n.back();
    load->opcode = kLd;
    load->dst.reg = k.loadReg;
    c.colourByIds();
    scFinalFixups(c.state);
    auto list = c.list();
    EXPECT_EQ(count(list, schw::kChkIdx), size_t(k.inserted) + size_t(k.checkedBefore));
    ASSERT_NE(load->prev, nullptr);
    EXPECT_EQ(load->prev->opcode == schw::kChkIdx, k.inserted || k.checkedBefore);
  }
}

// The walk goes on once into the target of a block-ending IFANY, not into
// the block that follows.
TEST(FinalFixups, IndexChecksFollowIfAnyTarget) {
  irtest::ListCompile c;
  c.state->versionWord = kPixel;
  auto a = c.append(2, 2);
  auto fall = c.append(3, 1);
  auto target = c.append(4, 1);
  a[0]->opcode = schw::kMov;
  a[0]->dst.kind = kScKindRelative;  // an array not on record reaches anything
  a[1]->opcode = schw::kIfAny;
  a[1]->targetBlock = 4;
  a[1]->target = target[0];
  for (ScInstruction* l : {fall[0], target[0]}) {
    l->opcode = kLd;
    l->dst.reg = 8;
  }
  scFinalFixups(c.state);
  EXPECT_NE(fall[0]->prev->opcode, schw::kChkIdx);
  EXPECT_EQ(target[0]->prev->opcode, schw::kChkIdx);
  EXPECT_EQ(c.blocks[4].first, target[0]->prev);
  EXPECT_EQ(count(c.list(), schw::kChkIdx), 1u);
}

// Constant loads drop the forced file of their first source; other loads
// keep it.
TEST(FinalFixups, ConstantLoadsDropForcedFile) {
  irtest::ListCompile c;
  c.state->versionWord = kPixel;
  auto n = c.append(2, 2);
  n[0]->opcode = kCld;
  n[1]->opcode = schw::kIld;
  for (ScInstruction* x : n) {
    x->src[0].selector = 0x20 | 0x80;  // forced file, component 2
    x->dst.reg = 40;
  }
  scFinalFixups(c.state);
  EXPECT_EQ(n[0]->src[0].selector, 0x80);
  EXPECT_EQ(n[1]->src[0].selector, 0xA0);
}

// A loop-predicate branch that cannot go becomes a JUMP when the lowering
// counted no branches and nothing guards it.
TEST(FinalFixups, LoopBranchBecomesJump) {
  struct Case {
    uint32_t counted;
    bool guarded;
    bool jump;
  } cases[] = {{0, false, true}, {2, false, false}, {0, true, false}};
  for (const Case& k : cases) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    c.state->loweredBranchCount = k.counted;
    auto b = c.append(2, 1);
    auto m = c.append(3, 1);
    auto t = c.append(4, 1);
    b[0]->opcode = schw::kB;
    reg(b[0]->src[0], kScKindPredicate, 6148);
    b[0]->targetBlock = 4;
    if (k.guarded) b[0]->predicates[3] = ScGuard{6144, 1, 0};
    m[0]->opcode = t[0]->opcode = schw::kMov;
    m[0]->dst.reg = t[0]->dst.reg = 4;
    scFinalFixups(c.state);
    EXPECT_EQ(b[0]->opcode, k.jump ? schw::kJump : schw::kB);
    EXPECT_EQ((b[0]->encodeFlags & kScEncodeJumpBit32) != 0, k.jump);
  }
}

// FMAD r0, r1, r2, r3 splits into an FMUL forwarding r1 * r2 and an FADD
// with r3, issued together; not without the option, nor with a constant.
TEST(FinalFixups, FmadSplitIntoForwardedPair) {
  struct Case {
    uint8_t option;
    uint32_t kindC;
    bool split;
  } cases[] = {{1, kScKindGeneral, true}, {0, kScKindGeneral, false},
               {1, kScKindConstant, false}};
  for (const Case& k : cases) {
    irtest::ListCompile c;
    c.state->versionWord = kVertex;
    c.state->fmadSplit = k.option;
    auto n = c.append(2, 1);
    n[0]->opcode = schw::kFmad;
    n[0]->dst.reg = 0;
    n[0]->extraComponents = 1;
    n[0]->predicates[3] = ScGuard{6150, 1, 1};
    reg(n[0]->src[0], kScKindGeneral, 4);
    reg(n[0]->src[1], kScKindGeneral, 8, kScHwModNegate);
    reg(n[0]->src[2], k.kindC, 12);
    scFinalFixups(c.state);
    auto list = c.list();
    if (!k.split) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(n[0]->opcode, schw::kFmad);
      continue;
    }
    ASSERT_EQ(list.size(), 2u);
    ScInstruction* mul = list[0];
    EXPECT_EQ(mul->opcode, schw::kFmul);
    EXPECT_EQ(mul->dst.kind, 5u);
    EXPECT_EQ(mul->src[0].reg, 4u);
    EXPECT_EQ(mul->src[1].reg, 8u);
    EXPECT_EQ(mul->src[1].modifier, kScHwModNegate);
    EXPECT_EQ(mul->extraComponents, 1u);
    EXPECT_EQ(mul->predicates[3].predReg, 6150u);
    EXPECT_TRUE(mul->groupedWithNext());
    EXPECT_EQ(mul->groupNext, n[0]);
    EXPECT_EQ(c.blocks[2].first, mul);
    EXPECT_EQ(n[0]->opcode, schw::kFadd);
    EXPECT_EQ(n[0]->src[0].kind, 5u);
    EXPECT_EQ(n[0]->src[1].kind, kScKindGeneral);
    EXPECT_EQ(n[0]->src[1].reg, 12u);
  }
}

// A plain move into the forwarding register goes; the group member after it
// reads the forwarded value with the move's modifier composed into its own.
TEST(FinalFixups, ForwardingMoveFolded) {
  const uint32_t cases[][3] = {// move's, reader's, composed
                               {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {2, 0, 2}, {2, 1, 3},
                               {3, 0, 3}, {3, 1, 2}, {1, 2, 2}, {2, 3, 3}};
  for (const auto& k : cases) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 3);
    n[0]->opcode = schw::kFadd;
    n[0]->dst.kind = 5;
    n[1]->opcode = schw::kMov;
    n[1]->dst.kind = 5;
    reg(n[1]->src[0], kScKindGeneral, 4, k[0]);
    n[1]->groupFlags = kGroupThird;
    n[2]->opcode = schw::kFadd;
    reg(n[2]->src[0], 5, 0, k[1]);
    reg(n[2]->src[1], kScKindGeneral, 12);
    n[2]->dst.reg = 16;
    irtest::ListCompile::group({n[0], n[1], n[2]});
    scFinalFixups(c.state);
    auto list = c.list();
    ASSERT_EQ(list.size(), 2u) << k[0] << " " << k[1];
    EXPECT_EQ(n[2]->src[0].kind, 11u);
    EXPECT_EQ(n[2]->src[0].modifier, k[2]) << k[0] << " " << k[1];
    EXPECT_EQ(n[0]->groupNext, n[2]);
    EXPECT_TRUE(n[0]->groupedWithNext());
    EXPECT_TRUE(n[0]->groupFlags & kGroupThird);
  }
}

// The move stays while something after its group still reads its result;
// a block that loses its only instruction is marked empty.
TEST(FinalFixups, ForwardingMoveKeptOrBlockEmptied) {
  {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 3);
    n[0]->opcode = schw::kMov;
    n[0]->dst.kind = 5;
    reg(n[0]->src[0], kScKindGeneral, 4);
    n[1]->opcode = schw::kFadd;
    n[1]->dst.reg = 8;
    n[2]->opcode = schw::kFadd;
    reg(n[2]->src[0], 5, 0);
    n[2]->dst.reg = 12;
    irtest::ListCompile::group({n[0], n[1]});
    scFinalFixups(c.state);
    EXPECT_EQ(c.list().size(), 3u);
    EXPECT_EQ(n[2]->src[0].kind, 5u);
  }
  {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto a = c.append(2, 1);
    auto m = c.append(3, 1);
    auto z = c.append(4, 1);
    a[0]->opcode = z[0]->opcode = schw::kFadd;
    a[0]->dst.reg = z[0]->dst.reg = 8;
    m[0]->opcode = schw::kMov;
    m[0]->dst.kind = 5;
    reg(m[0]->src[0], kScKindGeneral, 4);
    scFinalFixups(c.state);
    EXPECT_EQ(c.list().size(), 2u);
    EXPECT_EQ(c.blocks[3].empty, 1u);
    EXPECT_EQ(c.blocks[2].empty, 0u);
  }
}

// A move of an integer result into MAX becomes IADD with the zero register;
// a move of a float result, or one not followed by a compare, stays.
TEST(FinalFixups, IntegerMoveBeforeCompareBecomesAdd) {
  struct Case {
    uint32_t definer, follower;
    bool add;
  } cases[] = {{schw::kIadd, kMax, true},        {0x84070400, schw::kClamp, true},
               {0x848b0c8b, 0x80070806, true},   {schw::kFadd, kMax, false},
               {schw::kIadd, schw::kFadd, false}};
  for (const Case& k : cases) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 3);
    n[0]->opcode = k.definer;
    n[0]->dst.reg = 4;
    n[1]->opcode = schw::kMov;
    reg(n[1]->src[0], kScKindGeneral, 4);
    n[1]->dst.reg = 8;
    n[2]->opcode = k.follower;
    reg(n[2]->src[0], kScKindGeneral, 8);
    n[2]->dst.reg = 12;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[1]->opcode, k.add ? schw::kIadd : schw::kMov) << std::hex << k.definer;
    if (k.add) {
      EXPECT_EQ(n[1]->src[0].reg, 4u);
      EXPECT_EQ(n[1]->src[1].kind, 19u);
      EXPECT_EQ(n[1]->src[1].reg, 0u);
    }
  }
}

// A reader of the zero register grouped under the second flag pulls its
// predecessor's flags to "second set, third clear"; interpolation keeps them.
TEST(FinalFixups, GroupRepairBeforeZeroRegisterRead) {
  for (uint32_t predOpcode : {schw::kFadd, kIntpLinear}) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 2);
    n[0]->opcode = predOpcode;
    n[0]->dst.reg = 4;
    n[1]->opcode = schw::kFadd;
    reg(n[1]->src[0], kScKindGeneral, 4);
    reg(n[1]->src[1], 19, 1);
    n[1]->dst.reg = 8;
    irtest::ListCompile::group({n[0], n[1]});
    n[0]->groupFlags |= kScGroupPair | kGroupThird;
    scFinalFixups(c.state);
    const bool repaired = predOpcode == schw::kFadd;
    EXPECT_TRUE(n[0]->groupFlags & kScGroupPair);
    EXPECT_EQ((n[0]->groupFlags & kGroupThird) == 0, repaired);
  }
}

// With the branch guard, calls are guarded and an IFALL turns into an IFANY
// on the negated predicate over a JUMP to its old target.
TEST(FinalFixups, GuardedBranches) {
  for (uint8_t option : {uint8_t(0), uint8_t(1)}) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    c.state->branchGuard = option;
    auto a = c.append(2, 2);
    auto f = c.append(3, 1);
    auto t = c.append(4, 1);
    a[0]->opcode = schw::kBl;
    a[1]->opcode = schw::kIfAll;
    reg(a[1]->src[0], kScKindPredicate, 6144, kScHwModNone);
    a[1]->targetBlock = 4;
    a[1]->target = t[0];
    a[1]->flowKind = 3;
    f[0]->opcode = t[0]->opcode = schw::kFadd;
    f[0]->dst.reg = t[0]->dst.reg = 4;
    scFinalFixups(c.state);
    auto list = c.list();
    if (!option) {
      EXPECT_EQ(list.size(), 4u);
      EXPECT_EQ(a[1]->opcode, schw::kIfAll);
      EXPECT_EQ(a[0]->predicates[3].predUsed, 0u);
      continue;
    }
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(a[0]->predicates[3].predReg, 6144u);
    EXPECT_EQ(a[0]->predicates[3].predUsed, 1u);
    EXPECT_EQ(a[1]->opcode, schw::kIfAny);
    EXPECT_EQ(a[1]->src[0].modifier, kScHwModNegate);
    EXPECT_EQ(a[1]->targetBlock, 3);
    EXPECT_EQ(a[1]->target, f[0]);
    ScInstruction* jump = list[2];
    EXPECT_EQ(jump->opcode, schw::kJump);
    EXPECT_TRUE(jump->encodeFlags & kScEncodeJumpBit32);
    EXPECT_EQ(jump->targetBlock, 4);
    EXPECT_EQ(jump->target, t[0]);
    EXPECT_EQ(c.blocks[2].last, jump);
  }
}

// Repeated RCP pairs fold like single ones unless the first reads a forced
// file.
TEST(FinalFixups, RepeatedRcpPairFoldsUnlessForcedFile) {
  for (bool forced : {false, true}) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 2);
    n[0]->opcode = n[1]->opcode = schw::kRcp;
    n[0]->extraComponents = n[1]->extraComponents = 2;
    reg(n[0]->src[0], kScKindGeneral, 8);
    if (forced) n[0]->src[0].selector = 0x20;
    n[0]->dst.reg = 12;
    reg(n[1]->src[0], kScKindGeneral, 12);
    n[1]->dst.reg = 8;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, schw::kRcp);
    EXPECT_EQ(n[1]->opcode, forced ? schw::kRcp : schw::kNop);
  }
}

// Guards of pixel emits in model 4 and later; a same-register FMOV goes.
TEST(FinalFixups, PixelEmitGuardsAndSelfMove) {
  for (uint32_t version : {0xFFFF0300u, kPixel}) {
    irtest::ListCompile c;
    c.state->versionWord = version;
    auto n = c.append(2, 2);
    n[0]->opcode = 0x80821806;  // EMITZ
    n[1]->opcode = schw::kFmov;
    n[1]->dst.reg = 21;  // r5.y
    n[1]->dst.setComponent(1);
    reg(n[1]->src[0], kScKindGeneral, 21);
    n[1]->src[0].setComponent(1);
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->predicates[3].predUsed, version == kPixel ? 1u : 0u);
    EXPECT_EQ(n[1]->opcode, schw::kNop);
    ASSERT_EQ(scAssignAddresses(c.state), kScOk);
    EXPECT_EQ(c.state->addressCount, 1u);
  }
}

// The relative loads are guarded in non-pixel programs like accesses
// through an output or an indexable temporary; a direct load is not.
TEST(FinalFixups, RelativeLoadsGuarded) {
  const struct {
    uint32_t opcode;
    bool guarded;
  } cases[] = {{0x84131001, true},  {0x84471002, true},  {0x84171003, true},   // CLD_IO, _IC, _ICO
               {0x84131101, true},  {0x84071102, true},  {0x84071103, true},   // ILD_IO, _IV, _IVO
               {0x84131105, true},  {0x84071106, true},  {0x84071107, true},   // their list forms
               {0x84131100, false}, {0x84831104, false}, {kCld, false}};       // ILD, ILD_SGV, CLD
  for (const auto& k : cases) {
    for (uint32_t version : {kVertex, kPixel}) {
      irtest::ListCompile c;
      c.state->versionWord = version;
      auto n = c.append(2, 1);
      n[0]->opcode = k.opcode;
      n[0]->dst.reg = 40;
      scFinalFixups(c.state);
      const bool expect = k.guarded && version == kVertex;
      EXPECT_EQ(n[0]->predicates[3].predUsed, expect ? 1u : 0u) << std::hex << k.opcode;
      if (expect) {
        EXPECT_EQ(n[0]->predicates[3].predReg, 6144u);
      }
    }
  }
  // A relative load issued with another instruction guards the pair.
  irtest::ListCompile c;
  c.state->versionWord = kVertex;
  auto n = c.append(2, 2);
  n[0]->opcode = schw::kFadd;
  n[0]->dst.reg = 4;
  n[1]->opcode = 0x84131101;  // ILD_IO
  n[1]->dst.reg = 8;
  irtest::ListCompile::group({n[0], n[1]});
  scFinalFixups(c.state);
  EXPECT_EQ(n[0]->predicates[3].predUsed, 1u);
  EXPECT_EQ(n[1]->predicates[3].predUsed, 1u);
}

// A load after a guarded relative load gets a CHK_IDX before it, as after
// any guarded indexed access; after an unguarded one it does not.
TEST(FinalFixups, IndexCheckAfterGuardedRelativeLoad) {
  for (bool guardedLoad : {true, false}) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 2);
    n[0]->opcode = 0x84131001;  // CLD_IO
    n[0]->dst.reg = 4;
    if (guardedLoad) n[0]->predicates[3] = ScGuard{6144, 1, 0};
    n[1]->opcode = kLd;
    n[1]->dst.reg = 16;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(count(c.list(), schw::kChkIdx), guardedLoad ? 1u : 0u);
    EXPECT_EQ(n[1]->prev->opcode == schw::kChkIdx, guardedLoad);
  }
}

// Self-moves go, repeated ones with their count; a move that changes the
// value (saturate, result shift, source modifier) or writes one component
// over from its neighbour stays as it is.
TEST(FinalFixups, SelfMovesAndWhatIsNotOne) {
  const struct {
    const char* what;
    uint32_t opcode, dstReg, srcReg, repeat, resultFlags, shift, modifier;
    bool nop;
  } cases[] = {
      {"fmov r5.y, r5.y", schw::kFmov, 21, 21, 0, 0, 0, 0, true},
      {"mov, repeated", schw::kMov, 20, 20, 2, 0, 0, 0, true},
      {"saturating", schw::kFmov, 21, 21, 0, kScResultSaturate, 0, 0, false},
      {"saturating, repeated", schw::kMov, 20, 20, 3, kScResultSaturate, 0, 0, false},
      {"result shift", schw::kFmov, 21, 21, 0, 0, 1, 0, false},
      {"negated source", schw::kMov, 21, 21, 0, 0, 0, kScHwModNegate, false},
      {"one component up, repeated", schw::kMov, 21, 20, 1, 0, 0, 0, false},
      {"one component down, repeated", schw::kMov, 20, 21, 1, 0, 0, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    irtest::ListCompile c;
    c.state->versionWord = kVertex;
    auto n = c.append(2, 1);
    n[0]->opcode = k.opcode;
    n[0]->dst.reg = k.dstReg;
    n[0]->dst.setComponent(k.dstReg & 3);
    n[0]->dst.ilCopy[0] = k.resultFlags;
    n[0]->dst.ilCopy[1] = k.shift;
    reg(n[0]->src[0], kScKindGeneral, k.srcReg, k.modifier);
    n[0]->src[0].setComponent(k.srcReg & 3);
    n[0]->extraComponents = k.repeat;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, k.nop ? schw::kNop : k.opcode);
    if (k.nop) {
      EXPECT_EQ(n[0]->src[0].reg, k.repeat);  // the NOP carries the repeat count
    } else {
      EXPECT_EQ(n[0]->extraComponents, k.repeat);
      EXPECT_EQ(n[0]->src[0].reg, k.srcReg);
    }
  }
}

// In a two-instruction group a saturating self-move keeps its place and the
// partner keeps reading its forwarded result.
TEST(FinalFixups, GroupedSaturatingSelfMoveKept) {
  for (bool saturate : {false, true}) {
    irtest::ListCompile c;
    c.state->versionWord = kVertex;
    auto n = c.append(2, 2);
    n[0]->opcode = schw::kFmov;
    n[0]->dst.reg = 8;
    n[0]->dst.ilCopy[0] = saturate ? kScResultSaturate : 0;
    reg(n[0]->src[0], kScKindGeneral, 8);
    n[1]->opcode = schw::kFadd;
    reg(n[1]->src[0], 5, 8);
    reg(n[1]->src[1], kScKindGeneral, 12);
    n[1]->dst.reg = 16;
    irtest::ListCompile::group({n[0], n[1]});
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, saturate ? schw::kFmov : schw::kNop);
    EXPECT_EQ(n[1]->src[0].kind, saturate ? 5u : 16u);
  }
}

// SEL whose third source is the zero register reads register 0 of kind 17
// instead, negated when the zero register's id was 0; other SELs stay.
TEST(FinalFixups, SelectOfZeroRegister) {
  const struct {
    uint32_t kind, id, modifier;
    uint32_t wantKind, wantId, wantModifier;
  } cases[] = {{19, 0, kScHwModNone, 17, 0, kScHwModNegate},
               {19, 3, kScHwModNone, 17, 0, kScHwModNone},
               {19, 3, kScHwModAbs, 17, 0, kScHwModAbs},
               {kScKindGeneral, 12, kScHwModNone, kScKindGeneral, 12, kScHwModNone}};
  for (const auto& k : cases) {
    irtest::ListCompile c;
    c.state->versionWord = kPixel;
    auto n = c.append(2, 1);
    n[0]->opcode = schw::kSel;
    n[0]->dst.reg = 4;
    reg(n[0]->src[0], kScKindGeneral, 8);
    reg(n[0]->src[1], kScKindGeneral, 9);
    reg(n[0]->src[2], k.kind, k.id, k.modifier);
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->src[2].kind, k.wantKind) << k.kind << " " << k.id;
    EXPECT_EQ(n[0]->src[2].reg, k.wantId) << k.kind << " " << k.id;
    EXPECT_EQ(n[0]->src[2].modifier, k.wantModifier) << k.kind << " " << k.id;
  }
}

}  // namespace
