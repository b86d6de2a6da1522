// The hardware instruction set: one row per opcode word the back end knows,
// with its mnemonic, operand layout and issue flag.
#pragma once

#include <cstdint>

struct ScHwOpcodeInfo {
  uint32_t opcodeWord;  // low 16 bits the opcode key, high 16 bits class bits
  char mnemonic[20];
  uint32_t formatFlags;
  uint32_t reserved1;
  uint32_t aluIssue;
  uint32_t reserved3;
};
static_assert(sizeof(ScHwOpcodeInfo) == 40);

// The row of an opcode word (matched by key), or null when none matches.
const ScHwOpcodeInfo* scFindHwOpcode(uint32_t opcodeWord);
// The index (0-221) of the row the lookup finds, or -1 when none matches.
int32_t scHwOpcodeRowIndex(uint32_t opcodeWord);
// The row of an index 0-222 (222 is the end row "DUMMY"); null above.
const ScHwOpcodeInfo* scHwOpcodeRow(uint32_t index);
// The full opcode word of the row the key finds; FMAD for key 0; 0 for none.
uint32_t scCanonicalHwOpcode(uint32_t opcodeWord);

// The named opcode words (schw::kFmad ...) and kScHwOpcodeRowCount, one per
// row of data/hw_opcodes.tsv, named after the mnemonic. Where two rows share
// a word or a mnemonic: kImul16 (row 4) and kImul16Second (row 13) are one
// word, as are kSamp2c and kSampleLz; B and BL are the predicate branches kB
// and kBl and the compare-and-branches kBCmp and kBlCmp.
#include "shaderbackend/isa/hw_opcode_words.h"

namespace schw {

// The index of the end row, which is what a failed lookup prints as.
inline constexpr uint32_t kEndRowIndex = kScHwOpcodeRowCount - 1;
inline constexpr uint32_t kEndRowWord = 0x7fffffff;
inline constexpr uint32_t kKeyMask = 0xffff;  // the opcode key of a word

// Class bits of the opcode word that are tested one by one.
inline constexpr uint32_t kClassWritesDest = 0x00010000;
inline constexpr uint32_t kClassSrc0Shift = 0x00080000;  // src0 shift, 10-bit extended field
inline constexpr uint32_t kClassSampler = 0x00200000;    // extended field is a sampler code
inline constexpr uint32_t kClassBranch = 0x02000000;
inline constexpr uint32_t kClassInstruction = 0x80000000;  // set in every instruction row

}  // namespace schw

// The operand-layout bits of ScHwOpcodeInfo::formatFlags.
namespace schw::format {
inline constexpr uint32_t kIndexedUnknown = 0x0004;  // "_??" before "_idx"
inline constexpr uint32_t kDest = 0x0008;
inline constexpr uint32_t kSrc0 = 0x0020;
inline constexpr uint32_t kSrc1 = 0x0040;
inline constexpr uint32_t kSrc2 = 0x0080;
inline constexpr uint32_t kSrc1Shift = 0x0100;
inline constexpr uint32_t kSrc1Offset = 0x0200;
inline constexpr uint32_t kCondition = 0x0400;
inline constexpr uint32_t kBranch = 0x0800;  // target location and delay-slot count
inline constexpr uint32_t kExtended = 0x1000;  // word bits 12-31 in place of source 1
inline constexpr uint32_t kImmediate32 = 0x2000;  // word bits 0-31 in place of source 0
inline constexpr uint32_t kReduction = 0x4000;  // unit number, unit mask, reduction
inline constexpr uint32_t kUnit = 0x8000;       // unit number and unit mask
}  // namespace schw::format
