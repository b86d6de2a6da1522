// Address assignment, instruction words, branch resolution and code output.
#include <gtest/gtest.h>

#include "hw_word.h"
#include "ir_list_fixture.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

struct Encode : ::testing::Test {
  ScCompiledShader shader{};  // outlives the compile that writes into it
  irtest::ListCompile c;
  void SetUp() override { c.state->compiledShader = &shader; }
};

TEST_F(Encode, BranchAndJumpOffsetsBackwards) {
  for (uint32_t op : {schw::kB, schw::kJump}) {
    irtest::ListCompile l;
    auto n = l.append(2, 11);
    n[10]->opcode = op;
    n[10]->target = n[4];
    for (int i = 0; i < 10; ++i) n[i]->opcode = schw::kMov;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(l.state->branchCount, 1u);
    const ScBranchRecord& r = l.state->branchTable[0];
    EXPECT_EQ(r.address, 10u);
    EXPECT_EQ(r.target, 4u);
    if (op == schw::kJump) {
      EXPECT_EQ(hwword::jumpOffset32(n[10]->codeWord), -6);
      EXPECT_EQ(r.fullJump, 1u);
    } else {
      EXPECT_EQ(hwword::branchOffset18(n[10]->codeWord), -6);
      EXPECT_EQ(r.fullJump, 0u);
    }
  }
}

// A target further away than the 18-bit field holds fails the compile.
TEST_F(Encode, BranchBeyondTheOffsetFieldFails) {
  auto n = c.append(2, 1);
  ScInstruction* far = c.newNode(3);  // outside the list: keeps its address
  far->address = 1u << 17;
  n[0]->opcode = schw::kB;
  n[0]->target = far;
  EXPECT_EQ(scAssignAddresses(c.state), kScLimit);
  far->address = (1u << 17) - 1;
  EXPECT_EQ(scAssignAddresses(c.state), kScOk);
}

TEST_F(Encode, VertexInputLoadsTakeNoAddressExceptOnChip17) {
  for (uint32_t chip : {0u, 17u}) {
    ScCompiledShader v{};
    irtest::ListCompile l;
    l.state->compiledShader = &v;
    l.state->versionWord = 0xFFFE0300;
    l.compile.host.chipFamily = chip;
    auto n = l.append(2, 5);
    const uint32_t ops[] = {schw::kIld, schw::kIld, schw::kMov, schw::kFmov, schw::kMov};
    for (int i = 0; i < 5; ++i) n[i]->opcode = ops[i];
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    ASSERT_EQ(scWriteProgramCode(l.state), kScOk);
    EXPECT_EQ(l.state->addressCount, chip == 17 ? 5u : 3u);
    EXPECT_EQ(v.codeLength, chip == 17 ? 40u : 24u);
    EXPECT_EQ(reinterpret_cast<const uint64_t*>(v.code)[0], chip == 17 ? n[0]->codeWord
                                                                       : n[2]->codeWord);
  }
}

TEST_F(Encode, RoundModesAndScaledFmad) {
  auto n = c.append(2, 2);
  n[0]->opcode = schw::kRoundPi;
  n[1]->opcode = schw::kFmad;
  n[1]->srcShift = 2;
  n[1]->src[2].kind = kScKindGeneral;
  n[1]->src[2].reg = 4 * 9;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::opcodeKey(n[0]->codeWord) & 0xFF, 0x01u);
  EXPECT_EQ(hwword::immediate16(n[0]->codeWord), 0x82F0u);
  EXPECT_EQ(hwword::scale(n[1]->codeWord), 2u);
  EXPECT_EQ(hwword::sourceC(n[1]->codeWord), 9u);
}

TEST_F(Encode, NopsDroppedAndEmptyBranchTable) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kMov;
  n[1]->opcode = schw::kNop;
  n[2]->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(c.state->addressCount, 2u);
  EXPECT_NE(c.state->branchTable, nullptr);
  EXPECT_EQ(c.state->branchCount, 0u);
  EXPECT_EQ(c.state->branchCapacity, 10u);
}

TEST_F(Encode, BranchTableGrowsByTen) {
  ASSERT_EQ(scInitBranchTable(c.state), kScOk);
  for (int i = 0; i < 11; ++i) ASSERT_NE(scNewBranchRecord(c.state), nullptr);
  EXPECT_EQ(c.state->branchCapacity, 20u);
  EXPECT_EQ(c.state->branchCount, 11u);
}

// General register ids are four per hardware register in these tests.
void general(ScOperand& o, uint32_t hw) {
  o.kind = kScKindGeneral;
  o.reg = 4 * hw;
}

TEST_F(Encode, NeverTakenIbDroppedOthersKept) {
  auto n = c.append(2, 3);
  n[0]->opcode = 0x86061912;  // IB, condition 0
  n[1]->opcode = 0x86061912;
  n[1]->condition = 2;
  n[2]->opcode = schw::kMov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(c.state->addressCount, 2u);
  EXPECT_EQ(n[1]->address, 0u);
}

TEST_F(Encode, RegisterImmediatesOfSetoiSetwiSetowi) {
  struct Case { uint32_t op, lo12, b18, srcAFile; } cases[] = {
      {0x84830cac, 6, 0, 0},  // SETOI: source B
      {0x84830cad, 5, 0, 0},  // SETWI: source A, then source B moves into A
      {0x84830cae, 5, 6, 2},  // SETOWI: both, source A null
  };
  for (const Case& k : cases) {
    irtest::ListCompile l;
    auto n = l.append(2, 1);
    n[0]->opcode = k.op;
    general(n[0]->src[0], 5);
    general(n[0]->src[1], 6);
    n[0]->dst.kind = kScKindGeneral;
    n[0]->dst.reg = 4;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    const uint64_t w = n[0]->codeWord;
    EXPECT_EQ(hwword::bits(w, 12, 6), k.lo12) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(w, 18, 6), k.b18) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(w, 8, 2), k.srcAFile) << std::hex << k.op;
    if (k.op == 0x84830cad) {
      EXPECT_EQ(hwword::sourceAReg(w), 6u);
    }
  }
}

TEST_F(Encode, SharedStoreTakesAddressAsDestinationAndDataAsImmediate) {
  auto n = c.append(2, 1);
  n[0]->opcode = 0x80061121;  // SM_WR_CONT
  general(n[0]->src[0], 3);
  general(n[0]->src[1], 7);
  n[0]->src[2].kind = kScKindImmediate;
  n[0]->src[2].reg = 0x12345;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[0]->codeWord;
  EXPECT_EQ(hwword::destReg(w), 7u);
  EXPECT_EQ(hwword::destFile(w), 0u);
  EXPECT_EQ(hwword::sourceAReg(w), 3u);
  EXPECT_EQ(hwword::bits(w, 12, 20), 0x12345u);
  EXPECT_EQ(hwword::opcodeKey(w), 0x1121u);
}

TEST_F(Encode, SaturateSignAndGroupingFlags) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kFadd;
  n[0]->dst.kind = kScKindGeneral;
  n[0]->dst.reg = 8;
  n[0]->dst.ilCopy[0] = kScResultSaturate;
  n[0]->groupFlags = kScGroupCarry;
  n[1]->opcode = schw::kIadd;
  n[1]->markFlags = kScMarkSigned;
  n[1]->groupFlags = kScGroupCarry;
  n[2]->opcode = schw::kMov;  // neither flag applies to MOV
  n[2]->markFlags = kScMarkSigned;
  n[2]->groupFlags = kScGroupCarry;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_TRUE(hwword::saturate(n[0]->codeWord));
  EXPECT_EQ(hwword::destReg(n[0]->codeWord), 2u);
  EXPECT_TRUE(hwword::bits(n[0]->codeWord, 29, 1));
  EXPECT_FALSE(hwword::saturate(n[1]->codeWord));
  EXPECT_TRUE(hwword::signFlag(n[1]->codeWord));
  EXPECT_TRUE(hwword::bits(n[1]->codeWord, 29, 1));
  EXPECT_FALSE(hwword::signFlag(n[2]->codeWord));
  EXPECT_FALSE(hwword::bits(n[2]->codeWord, 29, 1));
}

TEST_F(Encode, ConditionCodesAndTheNarrowIcmpiImmediate) {
  auto n = c.append(2, 2);
  n[0]->opcode = 0x80070806;  // FCMP
  n[0]->condition = 5;
  n[1]->opcode = 0x84830c8a;  // ICMPI
  n[1]->condition = 7;
  n[1]->src[1].kind = kScKindImmediate;
  n[1]->src[1].reg = 0xFFFF;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::condition(n[0]->codeWord), 5u);
  EXPECT_EQ(hwword::condition(n[1]->codeWord), 7u);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 12, 13), 0x1FFFu);
}

TEST_F(Encode, BranchSpanCountAndField) {
  auto n = c.append(2, 4);
  for (auto* x : n) x->opcode = schw::kMov;
  n[3]->opcode = schw::kB;
  n[3]->target = n[0];
  n[3]->spanCount = 2;
  n[3]->branchField = 5;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[3]->codeWord;
  EXPECT_EQ(hwword::spanCount(w), 2u);
  EXPECT_EQ(hwword::branchField(w), 5u);
  EXPECT_EQ(hwword::destFile(w), 0u);
  ASSERT_EQ(c.state->branchCount, 1u);
  EXPECT_EQ(c.state->branchTable[0].spanEnd, 5u);
}

TEST_F(Encode, SamplingFieldsAndResourceSlots) {
  auto n = c.append(2, 3);
  n[0]->opcode = schw::kSamp;
  n[0]->resourceNumber = 37;
  n[0]->samplerNumber = 9;
  n[0]->resourceField = 0xB;
  n[0]->sampleCode = 2;
  n[0]->encodeFlags = kScEncodeTexelOffsets;
  n[1]->opcode = 0x80230f3c;  // SAMP_LDS: bits 60-61 from the resource's dimension
  n[1]->resourceNumber = 3;
  c.state->resources[3].dimension = 8;
  n[2]->opcode = 0x80230f80;  // a gather word: its sampler is not counted
  n[2]->samplerNumber = 12;
  n[2]->resourceField = 0x2F;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[0]->codeWord;
  EXPECT_EQ(hwword::resourceNumber(w), 37u);
  EXPECT_EQ(hwword::samplerNumber(w), 9u);
  EXPECT_EQ(hwword::writeMask(w), 0xBu);
  EXPECT_EQ(hwword::repeatCode(w), 2u);
  EXPECT_EQ(hwword::bits(w, 62, 2), 3u);
  EXPECT_EQ(hwword::repeatCode(n[1]->codeWord), 2u);
  EXPECT_EQ(hwword::bits(n[2]->codeWord, 34, 2), 2u);
  EXPECT_EQ(c.state->highestSampler, 9u);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(c.state->resourceSlots[m][1], 1u << 5);
    EXPECT_EQ(c.state->resourceSlots[m][0], (1u << 3) | 1u);
  }
}

TEST_F(Encode, RelativeResourceIndexMarksEverySlot) {
  auto n = c.append(2, 2);
  n[0]->opcode = schw::kMov;
  n[0]->dst.kind = kScKindGeneral;
  n[0]->dst.reg = 4 * 11;
  n[1]->opcode = schw::kSamp;
  n[1]->resourceIndex = n[0];
  n[1]->samplerIndex = n[0];
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const uint64_t w = n[1]->codeWord;
  EXPECT_EQ(hwword::resourceNumber(w), 11u);
  EXPECT_EQ(hwword::samplerNumber(w), 11u);
  EXPECT_TRUE(hwword::bits(w, 32, 1));
  EXPECT_TRUE(hwword::bits(w, 33, 1));
  EXPECT_EQ(c.state->highestSampler, 15u);
  EXPECT_EQ(c.state->resourceSlots[1][3], ~0u);
}

TEST_F(Encode, MemoryWordsDimensionCodesAndAccessField) {
  struct Case { uint32_t op; uint8_t dimension; uint32_t code; } cases[] = {
      {0x80131811, 3, 1}, {0x80131811, 5, 2}, {0x80131811, 2, 0},  // LDT_IND
      {0x80131819, 0, 1},                                          // LDS_IND
      {0x80131810, 3, 0},                                          // LDT
  };
  for (const Case& k : cases) {
    irtest::ListCompile l;
    auto n = l.append(2, 1);
    n[0]->opcode = k.op;
    n[0]->resourceNumber = 1;
    n[0]->accessField = 0x5A;
    l.state->resources[1].dimension = k.dimension;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(hwword::repeatCode(n[0]->codeWord), k.code) << std::hex << k.op;
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 22, 4), 0xAu);
    EXPECT_EQ(hwword::bits(n[0]->codeWord, 26, 3), 5u);
    EXPECT_EQ(l.state->memoryAccess, 1u);
  }
}

TEST_F(Encode, ReductionOperationAndSingleSourceB) {
  auto n = c.append(2, 2);
  n[0]->opcode = 0x80061183;  // SM_REDU with its operation in the node's high nibble
  n[0]->opFlags = 0x60;
  n[1]->opcode = schw::kFmov;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  EXPECT_EQ(hwword::reductionOp(n[0]->codeWord), 6u);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 16, 4), 0xFu);
  EXPECT_EQ(hwword::bits(n[1]->codeWord, 20, 2), 2u);
}

TEST_F(Encode, InputReferencesGoToTheListTheNodeChooses) {
  auto n = c.append(2, 2);
  for (auto* x : n) {
    x->opcode = schw::kMov;
    x->inputReg = 2;
    x->inputComponent = 1;
  }
  n[1]->encodeFlags = kScEncodeSecondList;
  ASSERT_EQ(scAssignAddresses(c.state), kScOk);
  const ScSignatureEntry& e = c.state->inputTable.entries[2][1];
  ASSERT_NE(e.refs1, nullptr);
  ASSERT_NE(e.refs2, nullptr);
  EXPECT_EQ(e.refs1->wordIndex, 0u);
  EXPECT_EQ(e.refs2->wordIndex, 1u);
  EXPECT_EQ(e.refs1->next, nullptr);
  ScSignatureEntry& owned = c.state->inputTable.entries[2][1];
  scFree(c.state->host, owned.refs1);
  scFree(c.state->host, owned.refs2);
  owned.refs1 = owned.refs2 = nullptr;
}

TEST_F(Encode, OneInstructionVertexProgramPassesThrough) {
  for (bool same : {true, false}) {
    irtest::ListCompile l;
    l.state->versionWord = 0xFFFE0300;
    l.state->inputTable.entries[1][0].flags = kScSignatureUsed;
    l.state->outputTable.entries[same ? 1 : 2][0].flags = kScSignatureUsed;
    auto n = l.append(2, 1);
    n[0]->opcode = schw::kMov;
    ASSERT_EQ(scAssignAddresses(l.state), kScOk);
    EXPECT_EQ(l.state->passThrough, same ? 1u : 0u);
  }
}

TEST_F(Encode, RegisterUsageSummary) {
  c.state->versionWord = 0xFFFE0400;
  c.state->inputTable.entries[3][2] = scSignatureEntry(kScSignatureUsed, 25, 0, 3);
  c.state->inputTable.entries[5][1] = scSignatureEntry(kScSignatureUsed, 32, 2, 5);
  c.state->inputTable.entries[5][3] = scSignatureEntry(kScSignatureUsed, 32, 2, 5);
  c.state->outputTable.entries[33][0] = scSignatureEntry(kScSignatureUsed, 4, 0, 33);
  scSummariseRegisterUsage(c.state);
  EXPECT_EQ(c.state->usedRegisterMask[0][0], (1u << 3) | (1u << 5));
  EXPECT_EQ(c.state->usedRegisterMask[1][1], 1u << 1);
  const ScSpecialOutput& in25 = c.state->usageSummary[0][1];
  EXPECT_EQ(in25.present, 1u);
  EXPECT_EQ(in25.reg, 3u);
  EXPECT_EQ(in25.component, 2u);
  EXPECT_EQ(c.state->usageRecords[2].present, 1u);
  EXPECT_EQ(c.state->usageRecords[2].reg, 5u);
  EXPECT_EQ(c.state->usageRecords[2].component, 1u);
  EXPECT_EQ(c.state->usageSummary[1][1].reg, 33u);
  EXPECT_EQ(c.state->writesPointSize, 1u);
}

}  // namespace
