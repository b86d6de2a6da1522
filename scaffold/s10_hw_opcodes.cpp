// The rows of the hardware instruction set that the fix-ups and the encoder
// name, until the full table is built behind the same header.
#include <cstring>

#include "shaderbackend/isa/hw_opcodes.h"

namespace {

// No two rows share a low half, because the search matches on those 16 bits alone and returns the
// first hit. A row whose low half is below 0x300 must end in 00, or the masked key never reaches
// it. DUMMY stays last, since the search stops there.
constexpr ScHwOpcodeInfo kRows[] = {
    {0x80070000, "FMAD", 0x00e8, 0, 1, 0},     {0x80070200, "SEL", 0x00e8, 0, 1, 0},
    {0x80070800, "FADD", 0x006f, 0, 1, 0},     {0xa0070801, "FMUL", 0x006f, 0, 1, 0},
    {0x80070803, "CLAMP", 0x006f, 0, 1, 0},    {0x8d0f0884, "IADD", 0x016f, 0, 1, 0},
    {0x8d0f0886, "ISUB", 0x016f, 0, 1, 0},     {0x80830c01, "ROUND", 0x106f, 0, 1, 0},
    {0x80030c04, "FMOV", 0x002f, 0, 1, 0},     {0x80830c08, "FXTFL", 0x106f, 0, 1, 0},
    {0x80830c0a, "FX32TFL", 0x106f, 0, 1, 0},  {0x80030c10, "ROUND_NE", 0x002f, 0, 1, 0},
    {0x80030c11, "ROUND_Z", 0x002f, 0, 1, 0},  {0x80030c12, "ROUND_PI", 0x002f, 0, 1, 0},
    {0x80030c13, "ROUND_NI", 0x002f, 0, 1, 0}, {0x82000ca5, "BLR", 0x0000, 0, 1, 0},
    {0x80030ca6, "MOV", 0x002f, 0, 1, 0},      {0x80030d00, "RCP", 0x002f, 0, 0, 0},
    {0x80030d01, "RSQ", 0x002f, 0, 0, 0},      {0x84830e00, "ITML", 0x106f, 0, 0, 0},
    {0x84820e01, "ITMS", 0x106f, 0, 0, 0},     {0x80230f00, "SAMP", 0x106f, 0, 0, 0},
    {0x80260ff0, "SAMP_EX", 0x006f, 0, 0, 0},  {0x84131100, "ILD", 0x106f, 0, 0, 0},
    {0x80821800, "EMIT", 0x1066, 0, 0, 0},     {0x80821805, "EMITMSK", 0x1066, 0, 0, 0},
    {0x82021900, "B", 0x0820, 0, 1, 0},        {0x82021901, "BL", 0x0820, 0, 1, 0},
    {0x82021902, "IFANY", 0x0820, 0, 1, 0},    {0x82021903, "IFALL", 0x0820, 0, 1, 0},
    {0x82021904, "BR", 0x0000, 0, 1, 0},       {0x82061921, "BLI", 0x006f, 0, 1, 0},
    {0x82061922, "IFANYI", 0x006f, 0, 1, 0},   {0x80411f00, "MOVIMM", 0x2008, 0, 1, 0},
    {0x80401f10, "CHK_IDX", 0x0000, 0, 0, 0},  {0x80401f08, "JUMP", 0x2000, 0, 0, 0},
    {0x80401ff8, "NOP", 0x2000, 0, 1, 0},      {0x7fffffff, "DUMMY", 0, 0, 0, 0},
};

}  // namespace

const ScHwOpcodeInfo* scFindHwOpcode(uint32_t opcodeWord) {
  // The upper half is dropped, so words that differ only there find the same row. With the masking
  // below, 0x80070205 gives 0x0205, then 0x0200, and lands on SEL.
  uint32_t key = opcodeWord & 0xFFFF;
  // FMAD, FMAD2 and SEL carry a register number in the key's low byte.
  if (key < 0x300) key &= 0xFF00;
  for (const ScHwOpcodeInfo& row : kRows) {
    // Stopping before the comparison gives a word whose low half is 0xFFFF null instead of DUMMY.
    if (row.opcodeWord == 0x7fffffff) break;
    if ((row.opcodeWord & 0xFFFF) == key) return &row;
  }
  return nullptr;
}

// Returns the row's own word, so a register number in the low byte is cleared: 0x80070205 becomes
// 0x80070200. Zero can mean unknown because no row holds it.
uint32_t scCanonicalHwOpcode(uint32_t opcodeWord) {
  const ScHwOpcodeInfo* row = scFindHwOpcode(opcodeWord);
  return row ? row->opcodeWord : 0;
}
