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

// Opcode words the passes name.
namespace schw {
inline constexpr uint32_t kFmad = 0x80070000, kSel = 0x80070200, kFadd = 0x80070800,
                          kFmul = 0xa0070801, kClamp = 0x80070803, kIadd = 0x8d0f0884,
                          kIsub = 0x8d0f0886, kRound = 0x80830c01, kFmov = 0x80030c04,
                          kFxtfl = 0x80830c08, kFx32tfl = 0x80830c0a, kRoundNe = 0x80030c10,
                          kRoundZ = 0x80030c11, kRoundPi = 0x80030c12, kRoundNi = 0x80030c13,
                          kBlr = 0x82000ca5, kMov = 0x80030ca6, kRcp = 0x80030d00,
                          kRsq = 0x80030d01, kItml = 0x84830e00, kItms = 0x84820e01,
                          kSamp = 0x80230f00, kSampEx = 0x80260ff0, kIld = 0x84131100,
                          kEmit = 0x80821800, kEmitMsk = 0x80821805, kB = 0x82021900,
                          kBl = 0x82021901, kIfAny = 0x82021902, kIfAll = 0x82021903,
                          kBr = 0x82021904, kBli = 0x82061921, kIfAnyI = 0x82061922,
                          kMovImm = 0x80411f00, kChkIdx = 0x80401f10, kJump = 0x80401f08,
                          kNop = 0x80401ff8;
}  // namespace schw
