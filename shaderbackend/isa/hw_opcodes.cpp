// The instruction-set rows and the lookup of an opcode word's row by its key.
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr ScHwOpcodeInfo kRows[] = {
#include "shaderbackend/isa/hw_opcode_rows.inc"
};
static_assert(sizeof kRows / sizeof kRows[0] == kScHwOpcodeRowCount);
static_assert(kRows[schw::kEndRowIndex].opcodeWord == schw::kEndRowWord);

// Sub-operation and operand bits in the low part of a key are masked away,
// narrowest mask first, until some row's key matches.
constexpr uint16_t kKeyMasks[] = {0xffff, 0xfffc, 0xfff8, 0xfff0, 0xffe0, 0xffc0, 0xff00};

constexpr int32_t findRow(uint32_t opcodeWord) {
  const uint32_t key = opcodeWord & schw::kKeyMask;
  for (uint16_t mask : kKeyMasks) {
    const uint32_t k = key & mask;
    // A key that masks to 0 is FMAD with a register number in its low byte.
    if (k == 0) return 0;
    for (uint32_t i = 1; kRows[i].opcodeWord != schw::kEndRowWord; ++i)
      if ((kRows[i].opcodeWord & schw::kKeyMask) == k) return int32_t(i);
  }
  return -1;
}

}  // namespace

int32_t scHwOpcodeRowIndex(uint32_t opcodeWord) { return findRow(opcodeWord); }

const ScHwOpcodeInfo* scFindHwOpcode(uint32_t opcodeWord) {
  const int32_t i = findRow(opcodeWord);
  return i < 0 ? nullptr : &kRows[i];
}

const ScHwOpcodeInfo* scHwOpcodeRow(uint32_t index) {
  return index < kScHwOpcodeRowCount ? &kRows[index] : nullptr;
}

uint32_t scCanonicalHwOpcode(uint32_t opcodeWord) {
  const int32_t i = findRow(opcodeWord);
  return i < 0 ? 0 : kRows[i].opcodeWord;
}
