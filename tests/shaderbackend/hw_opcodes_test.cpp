// The hardware instruction-set rows and the lookup of a word's row by its
// opcode key through the seven masks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/hw_word.h"

namespace {

const ScHwOpcodeInfo& row(uint32_t i) { return *scHwOpcodeRow(i); }

TEST(HwOpcodes, RowCountFirstAndEndRow) {
  EXPECT_EQ(kScHwOpcodeRowCount, 222u + 1u);
  const ScHwOpcodeInfo& fmad = row(0);
  EXPECT_EQ(fmad.opcodeWord, 0x80070000u);
  EXPECT_STREQ(fmad.mnemonic, "FMAD");
  EXPECT_EQ(fmad.formatFlags, 0x00e8u);
  EXPECT_EQ(fmad.aluIssue, 1u);

  const ScHwOpcodeInfo& end = row(222);
  EXPECT_EQ(end.opcodeWord, 0x7fffffffu);
  EXPECT_STREQ(end.mnemonic, "DUMMY");
  EXPECT_EQ(end.formatFlags | end.reserved1 | end.aluIssue | end.reserved3, 0u);
  EXPECT_EQ(scHwOpcodeRow(223), nullptr);
  EXPECT_EQ(scHwOpcodeRow(0xffffffffu), nullptr);
}

TEST(HwOpcodes, EveryInstructionRowIsWellFormed) {
  for (uint32_t i = 0; i < 222; ++i) {
    SCOPED_TRACE(i);
    const ScHwOpcodeInfo& r = row(i);
    EXPECT_TRUE(r.opcodeWord & schw::kClassInstruction);
    EXPECT_EQ(r.reserved1 | r.reserved3, 0u);
    // Upper-case, NUL-terminated and NUL-padded.
    const size_t n = strnlen(r.mnemonic, sizeof r.mnemonic);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof r.mnemonic);
    for (size_t c = 0; c < n; ++c) {
      const char ch = r.mnemonic[c];
      EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_');
    }
    for (size_t c = n; c < sizeof r.mnemonic; ++c) EXPECT_EQ(r.mnemonic[c], '\0');
    // Only the two node-only rows have keys an instruction word cannot carry.
    const bool nodeOnly = i == 219 || i == 221;
    EXPECT_EQ((r.opcodeWord & 0xffff) > 0x1fff, nodeOnly) << r.mnemonic;
    // The branch class bit marks BLR and the branch rows 197-211.
    EXPECT_EQ((r.opcodeWord & schw::kClassBranch) != 0, i == 76 || (i >= 197 && i <= 211))
        << r.mnemonic;
  }
  EXPECT_STREQ(row(219).mnemonic, "FAKEDEF");
  EXPECT_STREQ(row(221).mnemonic, "IADD_INDEX");
}

TEST(HwOpcodes, AluIssueRows) {
  for (uint32_t i = 0; i < kScHwOpcodeRowCount; ++i) {
    const bool alu = i <= 85 || (i >= 122 && i <= 125) || (i >= 197 && i <= 211) || i == 215 ||
                     (i >= 218 && i <= 221);
    EXPECT_EQ(row(i).aluIssue, alu ? 1u : 0u) << i << " " << row(i).mnemonic;
  }
  EXPECT_STREQ(row(85).mnemonic, "SETOWI");
  EXPECT_STREQ(row(122).mnemonic, "CLD");
  EXPECT_STREQ(row(125).mnemonic, "CLD_ICO");
  EXPECT_STREQ(row(215).mnemonic, "MOVIMM");
  EXPECT_STREQ(row(218).mnemonic, "ENUM");
}

TEST(HwOpcodes, FormatFlagsOfEachLayout) {
  struct Case {
    uint32_t row;
    const char* mnemonic;
    uint32_t formatFlags;
  };
  // One row of each operand layout.
  const Case cases[] = {
      {11, "FCMP", 0x046e},     {16, "IADD", 0x016f},        {39, "FRC", 0x002f},
      {40, "ROUND", 0x106f},    {62, "ICMPI", 0x142e},       {76, "BLR", 0x0000},
      {94, "LD", 0x026f},       {122, "CLD", 0x2008},        {124, "CLD_IC", 0x00e8},
      {142, "INTP_MOVIDX", 0x0008}, {149, "SWAPIDX", 0x0060}, {154, "GBCSTAT", 0x0020},
      {174, "SM_REDU", 0x406e}, {176, "SM_REDUI", 0x406f},   {178, "SM_EX", 0x8020},
      {181, "STT", 0x8066},     {197, "B", 0x0820},          {207, "B", 0x0c60},
      {217, "JUMP", 0x2000},    {221, "IADD_INDEX", 0x016f},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(row(c.row).mnemonic, c.mnemonic) << c.row;
    EXPECT_EQ(row(c.row).formatFlags, c.formatFlags) << c.mnemonic;
  }
}

TEST(HwOpcodes, EveryRowIsFoundByItsOwnWord) {
  for (uint32_t i = 0; i < 222; ++i) {
    SCOPED_TRACE(i);
    // The two duplicated words always find the first row of the pair.
    const uint32_t expected = i == 13 ? 4 : i == 120 ? 108 : i;
    const uint32_t word = row(i).opcodeWord;
    EXPECT_EQ(scHwOpcodeRowIndex(word), int32_t(expected));
    EXPECT_EQ(scFindHwOpcode(word), scHwOpcodeRow(expected));
    EXPECT_EQ(scCanonicalHwOpcode(word), row(expected).opcodeWord);
    // The class bits take no part.
    EXPECT_EQ(scHwOpcodeRowIndex(word & 0xffff), int32_t(expected));
    EXPECT_EQ(scHwOpcodeRowIndex(word | 0xffff0000u), int32_t(expected));
    EXPECT_EQ(scCanonicalHwOpcode(word & 0xffff), row(expected).opcodeWord);
  }
}

TEST(HwOpcodes, OperandBitsInTheKeyAreMaskedAway) {
  // FMAD, FMAD2 and SEL carry source 2's register number in the low byte.
  for (uint32_t reg = 0; reg < 256; ++reg) {
    EXPECT_EQ(scHwOpcodeRowIndex(0x80070000u | reg), 0) << reg;
    EXPECT_EQ(scHwOpcodeRowIndex(0x80070100u | reg), 1) << reg;
    EXPECT_EQ(scHwOpcodeRowIndex(0x80070200u | reg), 2) << reg;
    EXPECT_EQ(scCanonicalHwOpcode(reg), schw::kFmad) << reg;
  }
  // The reduction rows carry the operation in key bits 0-3.
  for (uint32_t r : {174u, 175u, 176u, 177u, 191u, 192u, 193u, 194u}) {
    ASSERT_NE(std::string(row(r).mnemonic).find("REDU"), std::string::npos) << r;
    for (uint32_t op = 0; op < 16; ++op)
      EXPECT_EQ(scHwOpcodeRowIndex(row(r).opcodeWord | op), int32_t(r)) << row(r).mnemonic << op;
  }
}

TEST(HwOpcodes, KeysFoundThroughEachMask) {
  struct Case {
    uint32_t key;
    int32_t row;
    const char* mnemonic;
  };
  const Case cases[] = {
      {0x0000, 0, "FMAD"},          {0x0003, 0, "FMAD"},        // 0xfffc makes it 0
      {0x00c5, 0, "FMAD"},          {0x0105, 1, "FMAD2"},       // 0xff00 makes it 0; 0xfff8
      {0x0207, 2, "SEL"},           {0x1183, 174, "SM_REDU"},   // 0xfff8; 0xfffc
      {0x18a5, 193, "GM_REDUI"},    {0x0f8c, 114, "SAMP_GTH4"},  // 0xfff8; 0xfff0
      {0x18f3, 196, "GM_EX"},       {0x1470, 143, "INTP_PROG_LINEAR"},  // 0xffe0; 0xffc0
      {0x0e55, 92, "ITML"},         {0x0881, 4, "IMUL16"},      // 0xff00; never row 13
      {0x0f2c, 108, "SAMP_2C"},     {0x0f2f, 108, "SAMP_2C"},   // never SAMPLE_LZ
      {0x1ffb, 220, "NOP"},         {0x0c03, 39, "FRC"},        // the first row wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(scHwOpcodeRowIndex(c.key), c.row);
    ASSERT_NE(scFindHwOpcode(c.key), nullptr);
    EXPECT_STREQ(scFindHwOpcode(c.key)->mnemonic, c.mnemonic);
    EXPECT_EQ(scCanonicalHwOpcode(0x12340000u | c.key), row(uint32_t(c.row)).opcodeWord);
  }
  EXPECT_STREQ(scFindHwOpcode(0x00000c04)->mnemonic, "FMOV");
  EXPECT_STREQ(scFindHwOpcode(0x80030c04)->mnemonic, "FMOV");
}

TEST(HwOpcodes, KeysWithoutARowAreNotFound) {
  // 0xffff is the end row's key: the end row is never a result.
  for (uint32_t word : {0x00001e55u, 0x80001e55u, 0x00000600u, 0x00003000u, 0x0000ffffu,
                        0x7fffffffu, 0xffffffffu, 0x0000fff0u, 0x00001a00u}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(scHwOpcodeRowIndex(word), -1);
    EXPECT_EQ(scFindHwOpcode(word), nullptr);
    EXPECT_EQ(scCanonicalHwOpcode(word), 0u);
  }
}

TEST(HwOpcodes, NamedWordsOfSharedAndDuplicateMnemonics) {
  EXPECT_EQ(schw::kImul16, schw::kImul16Second);
  EXPECT_EQ(scHwOpcodeRowIndex(schw::kImul16Second), 4);
  EXPECT_EQ(schw::kSamp2c, schw::kSampleLz);
  EXPECT_STREQ(scFindHwOpcode(schw::kSampleLz)->mnemonic, "SAMP_2C");
  struct Case {
    uint32_t word;
    int32_t row;
    const char* mnemonic;
  };
  const Case cases[] = {{schw::kB, 197, "B"}, {schw::kBl, 198, "BL"},
                        {schw::kBCmp, 207, "B"}, {schw::kBlCmp, 208, "BL"}};
  for (const Case& c : cases) {
    EXPECT_EQ(scHwOpcodeRowIndex(c.word), c.row);
    EXPECT_STREQ(scFindHwOpcode(c.word)->mnemonic, c.mnemonic);
  }
  EXPECT_EQ(schw::kEndRowIndex, 222u);
}

TEST(HwWord, BranchAndJumpOffsets) {
  uint64_t w = 0;
  scHwSet(w, schw::field::kBranchOffset, uint64_t(-2));
  EXPECT_EQ(scHwGetSigned(w, schw::field::kBranchOffset), -2);
  EXPECT_EQ(scHwGet(w, schw::field::kBranchOffsetListed), 0xfffeu);
  EXPECT_EQ(w, 0x3fffeull << 12);  // bits 12-29 only
  scHwSet(w, schw::field::kBranchOffset, 0x1ffff);
  EXPECT_EQ(scHwGetSigned(w, schw::field::kBranchOffset), 0x1ffff);

  uint64_t j = ~0ull;
  scHwSet(j, schw::field::kJumpOffset, 0x12345678);
  EXPECT_EQ(j, 0xffffffff12345678ull);
  EXPECT_EQ(scHwGet(j, schw::field::kJumpOffset), 0x12345678u);
}

}  // namespace
