// Fix-ups on hardware instructions before and after register allocation.
#include <gtest/gtest.h>

#include "ir_list_fixture.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

void reg(ScOperand& o, uint32_t kind, uint32_t id) {
  o.kind = kind;
  o.reg = id;
}

TEST(Fixups, FmadSplitUnlessOptionOrNonRegisterSource) {
  struct Case {
    uint64_t options;
    uint32_t kindC;
    bool split;
  } cases[] = {{0, kScKindGeneral, true}, {1ull << 40, kScKindGeneral, false},
               {0, kScKindConstant, false}};
  for (const Case& k : cases) {
    irtest::ListCompile c;
    c.program->freshIdCounter = 22400;
    c.state->options = k.options;
    auto n = c.append(2, 1);
    n[0]->opcode = schw::kFmad;
    reg(n[0]->src[0], kScKindGeneral, 4);
    reg(n[0]->src[1], kScKindGeneral, 8);
    reg(n[0]->src[2], k.kindC, 12);
    scExpandFmad(c.state);
    auto list = c.list();
    if (!k.split) {
      EXPECT_EQ(list.size(), 1u);
      EXPECT_EQ(n[0]->opcode, schw::kFmad);
      continue;
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->opcode, schw::kFmul);
    EXPECT_EQ(list[0]->dst.reg, 4u * 22401 - 67200);
    EXPECT_EQ(list[0]->src[1].reg, 8u);
    EXPECT_EQ(list[1]->opcode, schw::kFadd);
    EXPECT_EQ(list[1]->src[0].reg, list[0]->dst.reg);
    EXPECT_EQ(list[1]->src[1].reg, 12u);
  }
}

TEST(Fixups, LoopBranchPrefixAboveModel4Only) {
  for (uint32_t version : {0x00010400u, 0x00010500u}) {
    irtest::ListCompile c;
    c.program->freshIdCounter = 22400;
    c.state->versionWord = version;
    auto n = c.append(2, 1);
    n[0]->opcode = schw::kBli;
    scExpandLoopBranches(c.state);
    auto list = c.list();
    if (version == 0x00010400u) {
      EXPECT_EQ(list.size(), 1u);
      continue;
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->opcode, schw::kMovImm);
    EXPECT_EQ(list[0]->src[0].reg, 255u);
    EXPECT_EQ(list[1]->opcode, schw::kIsub);
    EXPECT_EQ(list[2], n[0]);
  }
}

// A guard-predicate write near the EMITMSK needs no early out; a far one does.
TEST(Fixups, EmitMaskEarlyOut) {
  for (int between : {3, 6}) {
    irtest::ListCompile c;
    auto n = c.append(2, between + 2);
    for (auto* x : n) x->opcode = schw::kMov;
    n[0]->dst.kind = kScKindPredicate;
    n[0]->dst.reg = 6144;
    n.back()->opcode = schw::kEmitMsk;
    ASSERT_EQ(scFixupEmitMasks(c.state), kScOk);
    auto list = c.list();
    if (between == 3) {
      EXPECT_EQ(list.size(), n.size());
    } else {
      ASSERT_EQ(list.size(), n.size() + 1);
      EXPECT_EQ(list[1]->opcode, schw::kIfAll);
      EXPECT_EQ(list[1]->target, n.back());
      EXPECT_EQ(list[1]->src[0].modifier, kScHwModNegate);
    }
  }
}

TEST(Fixups, FinalGuardsSelfMovesAndEarlyReturn) {
  irtest::ListCompile c;
  c.state->versionWord = 0x00010400;  // model-4 vertex program
  auto n = c.append(2, 4);
  n[0]->opcode = schw::kItml;
  n[1]->opcode = schw::kFmov;
  reg(n[1]->src[0], kScKindGeneral, 20);
  n[1]->dst.kind = kScKindGeneral;
  n[1]->dst.reg = 20;
  n[2]->opcode = schw::kBlr;
  n[3]->opcode = schw::kMov;
  reg(n[3]->src[0], kScKindGeneral, 4);
  n[3]->dst.reg = 8;
  c.colourByIds();
  scFinalFixups(c.state);
  EXPECT_EQ(n[0]->predicates[3].predReg, 6144u);
  EXPECT_EQ(n[0]->predicates[3].predUsed, 1u);
  EXPECT_EQ(n[1]->opcode, schw::kNop);
  EXPECT_EQ(n[2]->opcode, schw::kJump);
  // The early return removes nothing after it.
  EXPECT_EQ(c.list().size(), 4u);
  EXPECT_EQ(n[3]->opcode, schw::kMov);
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(c.state->addressCount, 3u);
}

enum RcpVariant { kConfined, kLaterUse, kUnpaired, kPlainInput, kRsq };

// RCP (or RSQ) r40 = r60 paired with a multiply of input 3 by r40, then a
// move of the product (or of r40 itself: a later use).
struct RcpPair {
  irtest::ListCompile c;
  ScIlInstruction il[2]{};
  ScInstruction* multiply = nullptr;

  explicit RcpPair(RcpVariant v) {
    c.state->versionWord = 0xFFFF0300;
    il[0].opcode = v == kRsq ? kScIl3Rsq : kScIl3Rcp;
    il[1].opcode = kScIl3Mul;
    il[0].next = &il[1];
    il[1].prev = &il[0];
    c.state->firstIl = &il[0];
    if (v != kUnpaired) {
      il[0].texFlags = il[1].texFlags = kScIlPairedTexCoord;
      il[0].pairedWith = &il[1];
      il[1].pairedWith = &il[0];
    }
    auto d = c.append(2, 1);  // defines the reciprocal's source
    d[0]->opcode = schw::kMov;
    reg(d[0]->src[0], kScKindGeneral, 64);
    d[0]->dst.reg = 60;
    auto n = c.append(2, 3);
    n[0]->opcode = v == kRsq ? schw::kRsq : schw::kRcp;
    n[0]->dst.reg = 40;
    reg(n[0]->src[0], kScKindGeneral, 60);
    n[1]->opcode = 0x80070801;  // a multiply reading the input and the reciprocal
    reg(n[1]->src[0], kScKindInput, 3);
    reg(n[1]->src[1], kScKindGeneral, 40);
    n[1]->inputReg = 3;
    n[1]->inputComponent = 0;
    n[1]->dst.reg = 44;
    n[2]->opcode = schw::kMov;
    reg(n[2]->src[0], kScKindGeneral, v == kLaterUse ? 40 : 44);
    n[2]->dst.reg = 48;
    il[0].firstNode = n[0];
    il[1].firstNode = n[1];
    multiply = n[1];
    c.state->inputTable.entries[3][0] =
        scSignatureEntry(v == kPlainInput ? 0 : 0x80, 5, 0, 0);
    c.state->stateFlags = kScStateRebuildValues;
    c.withValueTables();
  }
};

// A paired texture-coordinate read of a pixel input becomes a move when
// the reciprocal is used by that read only, stays when it is used later or
// when the pair mark or the input's signature flag is missing.
TEST(Fixups, RcpPairedInputReadBecomesMove) {
  for (RcpVariant v : {kConfined, kLaterUse, kUnpaired, kPlainInput, kRsq}) {
    SCOPED_TRACE(int(v));
    RcpPair f(v);
    EXPECT_EQ(scFixupRcpRsqMoves(f.c.state), kScOk);
    const bool moved = v == kConfined || v == kRsq;
    EXPECT_EQ(f.multiply->opcode, moved ? schw::kFmov : 0x80070801u);
    EXPECT_EQ((f.c.state->stateFlags & kScStateRebuildValues) != 0, moved);
    EXPECT_EQ(f.c.list().size(), 4u);
  }
}

// A rebuild of the value tables that fails ends the fix-up with its status
// before any read is changed from what half-built tables say.
TEST(Fixups, RcpMovesPassOnAFailedRebuild) {
  bool succeeded = false, failed = false;
  for (uint64_t n = 1; n <= 64 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    RcpPair f(kConfined);
    qmtest::ScTestCompile::failFrom(n);
    const uint32_t status = scFixupRcpRsqMoves(f.c.state);
    qmtest::ScTestCompile::failFrom(0);
    scPoolFree(f.c.state, &f.c.program->notePool);
    if (status == kScOk) {
      succeeded = true;
      EXPECT_EQ(f.multiply->opcode, schw::kFmov);
    } else {
      failed = true;
      EXPECT_EQ(status, kScOutOfMemory);
      EXPECT_EQ(f.multiply->opcode, 0x80070801u);
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(failed);
}

// Peepholes of the final list on pairs of adjacent instructions.
TEST(Fixups, FinalPairPeepholes) {
  // 1/(1/x) back into x drops the second RCP; with the first writing over
  // its own source both go.
  for (bool overwrites : {false, true}) {
    irtest::ListCompile c;
    c.state->versionWord = 0xFFFF0300;
    auto n = c.append(2, 2);
    n[0]->opcode = n[1]->opcode = schw::kRcp;
    reg(n[0]->src[0], kScKindGeneral, 8);
    n[0]->dst.reg = overwrites ? 8 : 12;
    reg(n[1]->src[0], kScKindGeneral, n[0]->dst.reg);
    n[1]->dst.reg = 8;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, overwrites ? schw::kNop : schw::kRcp);
    EXPECT_EQ(n[1]->opcode, schw::kNop);
  }
  {  // an RCP of another register stays
    irtest::ListCompile c;
    c.state->versionWord = 0xFFFF0300;
    auto n = c.append(2, 2);
    n[0]->opcode = n[1]->opcode = schw::kRcp;
    reg(n[0]->src[0], kScKindGeneral, 8);
    n[0]->dst.reg = 12;
    reg(n[1]->src[0], kScKindGeneral, 12);
    n[1]->dst.reg = 16;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, schw::kRcp);
    EXPECT_EQ(n[1]->opcode, schw::kRcp);
  }
  {  // a read of a special register takes the register moved into it
    irtest::ListCompile c;
    c.state->versionWord = 0xFFFF0300;
    auto n = c.append(2, 2);
    n[0]->opcode = schw::kMov;
    n[0]->dst.kind = kScKindFixed62;
    reg(n[0]->src[0], kScKindGeneral, 20);
    n[0]->extraComponents = 2;
    n[1]->opcode = schw::kFadd;
    reg(n[1]->src[0], kScKindFixed62, 0);
    n[1]->dst.reg = 40;
    c.colourByIds();
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, schw::kNop);
    EXPECT_EQ(n[0]->src[0].reg, 2u);
    EXPECT_EQ(n[1]->src[0].kind, 16u);
    EXPECT_EQ(n[1]->src[0].reg, 20u) << "the moved register's hardware number";
  }
}

// A loop-predicate branch to the next block disappears; one further on stays.
// FXTFL of an input index with the marked flag widens except on chip 17.
TEST(Fixups, FinalBranchAndConversionRewrites) {
  for (bool adjacent : {true, false}) {
    irtest::ListCompile c;
    c.state->versionWord = 0xFFFF0300;
    auto b = c.append(2, 1);
    auto m = c.append(3, 1);
    auto t = c.append(4, 1);
    b[0]->opcode = schw::kB;
    reg(b[0]->src[0], kScKindPredicate, 6148);
    b[0]->targetBlock = adjacent ? 3 : 4;
    m[0]->opcode = t[0]->opcode = schw::kMov;
    m[0]->dst.reg = t[0]->dst.reg = 4;
    c.state->loweredBranchCount = 1;  // a branch further on stays a branch
    scFinalFixups(c.state);
    EXPECT_EQ(b[0]->opcode, adjacent ? schw::kNop : schw::kB);
  }
  for (uint32_t chip : {16u, 17u}) {
    irtest::ListCompile c;
    c.compile.host.chipFamily = chip;
    c.state->host = &c.compile.host;
    c.state->versionWord = 0xFFFF0300;
    auto n = c.append(2, 2);
    for (auto* x : n) {
      x->opcode = schw::kFxtfl;
      reg(x->src[0], 18, 4);
      x->dst.reg = 8;
    }
    n[0]->markFlags = kScMarkSigned;
    scFinalFixups(c.state);
    EXPECT_EQ(n[0]->opcode, chip == 17 ? schw::kFxtfl : schw::kFx32tfl);
    EXPECT_EQ(n[1]->opcode, schw::kFxtfl);
  }
}

}  // namespace
