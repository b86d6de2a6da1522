// The encoder's token words: growing code buffers, opcode tokens with their
// controls and custom-data blocks, operand tokens with nested relative parts.
#include <gtest/gtest.h>

#include <vector>

#include "interface/layouts.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"

namespace {

// Copies only the count tokens in use, so spare capacity never enters a comparison.
std::vector<uint32_t> words(const ms_CodeBuffer& b) {
  return std::vector<uint32_t>(b.tokens, b.tokens + b.count);
}

class TokenWords : public ::testing::Test {
 protected:
  // The fault flag sits in the per-thread record, which outlives a test, so it is cleared both
  // before and after each one. The record has to be ensured first, because the current one is null
  // on a thread that has not made it yet.
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    current_compiler_thread_state()->link.layouts.linkFault = 0;
  }
  void TearDown() override {
    ms_release(&buffer);
    current_compiler_thread_state()->link.layouts.linkFault = 0;
  }
  ms_CodeBuffer buffer{};
};

TEST_F(TokenWords, BufferGrowsAndInsertsInPlace) {
  for (uint32_t i = 0; i < 1000; ++i) ms_put(&buffer, i);
  ASSERT_EQ(buffer.count, 1000u);
  EXPECT_GE(buffer.capacity, 1000u);
  // Inserting at index 1 moves the rest up by one: the old value 1 goes to index 2, and 999 goes
  // from index 999 to 1000.
  ms_insert(&buffer, 1, 0xABCD);
  ASSERT_EQ(buffer.count, 1001u);
  EXPECT_EQ(buffer.tokens[0], 0u);
  EXPECT_EQ(buffer.tokens[1], 0xABCDu);
  EXPECT_EQ(buffer.tokens[2], 1u);
  EXPECT_EQ(buffer.tokens[1000], 999u);
  // The count is 1001 here, so the word lands at index 1001 and leaves no gap up to 5000.
  ms_insert(&buffer, 5000, 7);  // past the end: appended
  EXPECT_EQ(buffer.tokens[1001], 7u);
}

TEST_F(TokenWords, ControlCodesWriteTheirValues) {
  // Most non-zero codes give a number from 1 to 13 in the bits from 11 up, and different codes may
  // share one, as 5 and 37 do. The last three rows use other places: code 3 sets bit 18, 42 sets
  // bit 17, and 43 sets bits 16 and 17.
  struct Case {
    uint32_t code, bits;
  } cases[] = {
      {0, 0},          {2, 0},          {4, 0},          {12, 0},         {26, 0},
      {44, 0},         {200, 0},        {5, 1u << 11},   {37, 1u << 11},  {6, 2u << 11},
      {38, 2u << 11},  {9, 3u << 11},   {1, 4u << 11},   {31, 4u << 11},  {11, 5u << 11},
      {19, 6u << 11},  {41, 7u << 11},  {21, 8u << 11},  {24, 9u << 11},  {22, 10u << 11},
      {33, 10u << 11}, {25, 11u << 11}, {34, 11u << 11}, {35, 12u << 11}, {36, 13u << 11},
      {3, 1u << 18},   {42, 1u << 17},  {43, 3u << 16},
  };
  for (const Case& c : cases) EXPECT_EQ(ms_control_bits(c.code), c.bits) << "code " << c.code;
}

TEST_F(TokenWords, OpcodeTokensAndTheirTrailingWords) {
  // A sample with texel offsets: bit 31 and the sample-controls token.
  ASSERT_TRUE(GetOpecodeToken_SM40(&buffer, 69, 0, 0, 0x321, nullptr, 0, 0));
  // dcl_maxOutputVertexCount carries its count.
  uint32_t vertices = 18;
  // The length argument 2 counts the opcode token and the one data word, and goes in at bit 24.
  ASSERT_TRUE(GetOpecodeToken_SM40(&buffer, kMsOpDclMaxOutputVertexCount, 0, 2, 0, &vertices, 0, 0));
  // The immediate-constant buffer: class, length counting both header tokens, words.
  const uint32_t pool[4] = {1, 2, 3, 4};
  // Custom data passes length 0 because its length is a word of its own: two header words plus
  // four data words make the expected 6.
  ASSERT_TRUE(GetOpecodeToken_SM40(&buffer, kMsOpCustomData, 0, 0, 0, pool,
                                   kMsCustomDataImmediateConstants, 4));
  // dcl_input_ps with linear interpolation.
  ASSERT_TRUE(GetOpecodeToken_SM40(&buffer, kMsOpDclInputPs, 8, 3, 0, nullptr, 0, 0));
  // The buffer holds all four instructions in call order, with no padding between them. The last
  // one shows control code 8 turned into 2 at bit 11, beside its length 3 at bit 24.
  EXPECT_EQ(words(buffer), (std::vector<uint32_t>{69u | 1u << 31, 1u | 0x321u << 9,
                                                  94u | 2u << 24, 18u, 53u | 3u << 11, 6u, 1u, 2u,
                                                  3u, 4u, 98u | 2u << 11 | 3u << 24}));
  EXPECT_FALSE(link_faulted());
}

// Refused are a length that reaches the limit, a word count without data, and data with a word
// count of zero. A refused call must leave no partial token behind, hence the final count of 0.
TEST_F(TokenWords, OpcodeTokenRefusalsAreFaults) {
  EXPECT_FALSE(GetOpecodeToken_SM40(&buffer, kMsOpMov, 0, kMsLengthLimit, 0, nullptr, 0, 0));
  EXPECT_TRUE(link_faulted());
  // Cleared so that the next check can only see a fault raised by the custom-data calls.
  current_compiler_thread_state()->link.layouts.linkFault = 0;
  const uint32_t one = 1;
  EXPECT_FALSE(GetOpecodeToken_SM40(&buffer, kMsOpCustomData, 0, 0, 0, nullptr, 3, 4));
  EXPECT_FALSE(GetOpecodeToken_SM40(&buffer, kMsOpCustomData, 0, 0, 0, &one, 3, 0));
  EXPECT_TRUE(link_faulted());
  EXPECT_EQ(buffer.count, 0u);
}

TEST_F(TokenWords, OperandTokensWithRelativeParts) {
  // cb2[r3.x + 5].xyzw with a negate modifier: dimension 2, index 0
  // immediate, index 1 immediate plus relative.
  ms_OperandDesc rel{};
  // One index and a single selected component, number 0, make this r3.x.
  rel.token = ms_operand_token(kMsComp4, kMsSelectOne, 0, kMsTemp, 1);
  rel.index[0].immediate = 3;
  ms_OperandDesc cb{};
  // The extended bit announces the second token, which carries the negate modifier. Without it a
  // reader of the words would take that token for the first index.
  cb.token = ms_operand_token(kMsComp4, kMsSelectSwizzle, kMsSwizzleXyzw, kMsConstantBuffer, 2,
                              kMsIndexImm32, kMsIndexImm32Relative) |
             kMsExtendedBit;
  cb.extended = 1u | kMsModifierNegate << 6;
  cb.index[0].immediate = 2;
  cb.index[1].immediate = 5;
  cb.index[1].relative = &rel;
  ASSERT_TRUE(GetOperandToken_SM40(&buffer, &cb));
  // Each index is written in turn, its immediate before its relative operand. So 2 is index 0, 5
  // opens index 1, and the nested operand follows with its own token and its register number 3.
  EXPECT_EQ(words(buffer), (std::vector<uint32_t>{cb.token, cb.extended, 2u, 5u, rel.token, 3u}));

  // An immediate of four values.
  ms_release(&buffer);
  ms_OperandDesc imm{};
  const uint32_t v[4] = {9, 8, 7, 6};
  // The values are copied out right behind the one operand token. A count of 4 is accepted, while
  // the same call with 2 is refused at the end of the test.
  ASSERT_TRUE(CombineRegIMM32_SM40(&imm, v, 4, 0));
  ASSERT_TRUE(GetOperandToken_SM40(&buffer, &imm));
  EXPECT_EQ(words(buffer), (std::vector<uint32_t>{0x4002u, 9u, 8u, 7u, 6u}));
  EXPECT_FALSE(CombineRegIMM32_SM40(&imm, v, 2, 0));
}

TEST_F(TokenWords, OperandTokenRefusals) {
  // Three bad operands in turn: an index dimension of 3, an index representation of 5, and a
  // relative index whose relative pointer is null. The fault is read once at the end, so it does
  // not tell which of them raised it.
  ms_OperandDesc bad{};
  bad.token = ms_operand_token(kMsComp4, kMsSelectMask, 0xF, kMsTemp, 3);
  EXPECT_FALSE(GetOperandToken_SM40(&buffer, &bad));
  bad.token = ms_operand_token(kMsComp4, kMsSelectMask, 0xF, kMsTemp, 1, 5);
  EXPECT_FALSE(GetOperandToken_SM40(&buffer, &bad));
  bad.token = ms_operand_token(kMsComp4, kMsSelectMask, 0xF, kMsTemp, 1, kMsIndexRelative);
  EXPECT_FALSE(GetOperandToken_SM40(&buffer, &bad));  // no relative operand
  EXPECT_TRUE(link_faulted());
}

TEST_F(TokenWords, DirectRegisterFieldsRoundTrip) {
  rtl_operand_descriptor o{};
  // The fields are given by position: file, register, mask, count, first index, dimension,
  // swizzle. The setter also fills in the operand's kind and access class, which the first two
  // checks read.
  ms_set_direct_register(&o, ms_DirectRegister{kMsOutput, 0x1234, 0xB, 1, 2, 1, 0x93});
  EXPECT_EQ(o.kind, kOperandRegister);
  EXPECT_EQ(o.accessClass, kAccessDirectRegister);
  ms_DirectRegister f = ms_direct_register(&o);
  EXPECT_EQ(f.file, uint32_t(kMsOutput));
  EXPECT_EQ(f.reg, 0x1234u);
  EXPECT_EQ(f.mask, 0xBu);
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.firstIndex, 2u);
  EXPECT_EQ(f.dimension, 1u);
  EXPECT_EQ(f.swizzle, 0x93u);
  // Written over the descriptor just used, so the file has to be replaced. The null register still
  // counts as one register.
  ms_set_null_register(&o);
  f = ms_direct_register(&o);
  EXPECT_EQ(f.file, uint32_t(kMsNull));
  EXPECT_EQ(f.count, 1u);
}

}  // namespace
