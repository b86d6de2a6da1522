// Address assignment, instruction words, branch resolution and code output.
#include <gtest/gtest.h>

#include "hw_word.h"
#include "ir_list_fixture.h"
#include "shaderbackend/compile/encode.h"
#include "shaderbackend/compile/steps.h"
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

}  // namespace
