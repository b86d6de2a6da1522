// Diagnostic listers: one line of text per decoded IL instruction, per 64-bit
// hardware word and per hardware node (and phi function), in a fixed column
// layout. Every lister takes its line buffer's size and never writes past
// it: a line longer than the buffer is cut, and the buffer always ends in a
// NUL (a size of 0 writes nothing). Nothing is written to a file or a log.
#pragma once

#include <cstdint>

#include "shaderbackend/ir/records.h"

struct ScCompileState;

// ---- line text ----------------------------------------------------------------------

// Appends `text` within the buffer's size (a cut line stays NUL-terminated).
void scListAppend(char* line, uint32_t lineSize, const char* text);
// Formats with osFormatString into a 64-byte local buffer, then appends. The
// format's own text and any "%s" argument must fit that buffer.
void scListAppendFormat(char* line, uint32_t lineSize, const char* format, ...);
// Component-mask names (".x" ... ".xyzw", or ".r" ... ".rgba") of a 4-bit mask.
const char* scListMaskName(uint32_t mask, bool colour);
// ".x" ... ".w" (or ".r" ... ".a") of a component 0-3.
const char* scListComponentName(uint32_t component, bool colour);

// Appends the node-form name of a register kind (0-19) as a destination or a
// source; a kind past the list prints as "?" and its number.
void scListNodeBank(char* line, uint32_t lineSize, uint32_t kind, bool destination);

// ---- IL instructions --------------------------------------------------------------------

// The Direct3D 10/11 dialect for major versions above 3, else Direct3D 9.
void scListIlInstruction(const ScIlInstruction* il, char* line, uint32_t lineSize,
                         uint32_t versionWord);
void scListSm3Instruction(const ScIlInstruction* il, char* line, uint32_t lineSize,
                          uint32_t versionWord);
void scListSm4Instruction(const ScIlInstruction* il, char* line, uint32_t lineSize,
                          uint32_t versionWord);
// One operand, starting `out` afresh: -1 the destination, -2 (Direct3D 10) the
// second destination, 0-4 the sources, 5-15 the relative-address operands.
void scListSm3Operand(char* out, uint32_t outSize, const ScIlInstruction* il, int32_t operand,
                      uint32_t versionWord);
void scListSm4Operand(char* out, uint32_t outSize, const ScIlInstruction* il, int32_t operand,
                      uint32_t versionWord);

// ---- hardware words -----------------------------------------------------------------------

inline constexpr uint32_t kScHwEndRow = 222;  // what the mnemonic printer returns for no row

// The column stops of a listed line.
inline constexpr uint32_t kScListColumns[13] = {3, 13, 38, 52, 66, 80, 94, 107, 120, 133, 146, 159, 172};

// Appends spaces until the line is `column` long; a longer line is kept.
void scPadToColumn(char* line, uint32_t lineSize, uint32_t column);
// Nothing for register 0, else "(P%d)" or "(!P%d)". The fixed condition-flag
// predicate ids (5136, 5140, 5144, 5148, 5152) print as "(P%d)svccN" and so on.
void scListHwPredicate(uint32_t negate, uint32_t reg, char* line, uint32_t lineSize);
// Appends the mnemonic with its suffixes; returns the row index, or
// kScHwEndRow after "Error" when no row matches.
uint32_t scListHwMnemonic(uint32_t opcodeWord, uint32_t condition, uint32_t saturate,
                          uint32_t indexed, uint32_t repeat, char* line, uint32_t lineSize,
                          uint32_t resolvedLocation, uint32_t conditionWrite);
// Appends one destination register and ",".
void scListHwRegister(uint32_t opcodeWord, uint32_t bank, uint32_t indexBank, uint32_t reg,
                      const uint16_t* valueNumber, uint32_t suffixCode, char* line,
                      uint32_t lineSize, uint32_t nodeNaming, uint32_t showValueNumbers);

// The fields of one source operand for scListHwSource.
struct ScHwSourceArgs {
  uint32_t slot;            // 0, 1, 2
  uint32_t opcodeWord;
  uint32_t modifiers;       // bit 0 negate, bit 1 absolute value
  uint32_t bank;
  uint32_t indexBank;
  uint32_t reg;
  const uint16_t* valueNumber;
  uint32_t componentSelect;
  uint32_t amount;          // shift or offset
  uint32_t versionWord;
  uint32_t trailingComma;
  uint32_t shiftEnable;
  uint32_t offsetEnable;
  uint32_t nodeForm;
  uint32_t showValueNumbers;
  uint32_t indexedInput;
  uint32_t loopCounter;
};
void scListHwSource(const ScHwSourceArgs& source, char* line, uint32_t lineSize);

// One instruction word at `location`. With a compile state, also counts the
// word into its ALU issue total and listed-instruction count.
void scListHwWord(ScCompileState* state, const uint64_t* word, char* line, uint32_t lineSize,
                  uint32_t location, uint32_t versionWord);

// ---- hardware nodes and phi functions ---------------------------------------------------

// One node before encoding. `unused` is accepted and ignored.
void scListHwInstruction(ScCompileState* state, const ScInstruction* node, char* line,
                         uint32_t lineSize, uint32_t unused, uint32_t showValueNumbers);

// A phi function: the result (register, kind, write mask in `extra`, value
// numbers per component in the low halves of pass0[0..3]) and its operands.
struct ScPhiOperand {
  ScOperand operand;        // reg, kind, value numbers in pass0[0..3], presence in perComponent
  const ScPhiOperand* next;
};
struct ScPhiFunction {
  ScDestOperand result;
  const ScPhiOperand* operands;
};
// Appends one line's worth of text to what the buffer holds.
void scListPhiFunction(const ScPhiFunction* phi, char* line, uint32_t lineSize);

// Where the node lister finds the node fields that have no named place in
// ScInstruction (pass data no other pass uses). Writers of these values use
// the same accessors.
namespace scnodelist {
// Value numbers (16 bits) of a destination or source component.
inline uint16_t valueNumber(const ScDestOperand& d, uint32_t c = 0) { return uint16_t(d.pass0[c & 3]); }
inline uint16_t valueNumber(const ScOperand& s, uint32_t c = 0) { return uint16_t(s.pass0[c & 3]); }
inline uint32_t indexBank(const ScDestOperand& d) { return d.indexKind; }
inline uint32_t indexBank(const ScOperand& s) { return s.indexKind; }
inline bool noRepeat(const ScOperand& s) { return s.selector & 0x20; }
// Destination flags copied from the IL record by the emitters.
inline bool saturate(const ScInstruction& n) { return n.dst.ilCopy[0] & kScResultSaturate; }
inline uint32_t suffixCode(const ScInstruction& n) { return n.dst.ilCopy[1] & 3; }
// Flag bits.
inline constexpr uint8_t kCheckMark = 1u << 4;          // markFlags: "_Chk"
inline constexpr uint8_t kIndexedOperand = 1u << 1;     // operandFlags
inline constexpr uint8_t kCrfOperand = 1u << 4;         // operandFlags
inline constexpr uint8_t kSplitMark = 1u << 2;          // passFlags3: "_S"
inline constexpr uint8_t kResolvedLocation = 1u << 1;   // auxFlags
inline constexpr uint8_t kRangeCheck = 1u << 0;         // groupFlags: "_RC"
inline constexpr uint8_t kPlusMark = 1u << 2;           // groupFlags: " +"
inline constexpr uint8_t kHashMark = 1u << 3;           // groupFlags: " #"
inline constexpr uint8_t kSvccMark = 1u << 4;           // groupFlags: "_Svcc"
inline constexpr uint8_t kIndexedInput = 1u << 6;       // groupFlags
// Bytes of pass7.
inline uint32_t counterOperation(const ScInstruction& n) { return n.pass7[0] & 3; }
inline uint32_t counterIncrement(const ScInstruction& n) { return n.pass7[1]; }
inline uint32_t loopCounterSelector(const ScInstruction& n) { return n.pass7[2]; }
inline bool endFlag(const ScInstruction& n) { return n.pass7[3] & 1; }
inline uint32_t fetchGroup(const ScInstruction& n) { return n.pass7[4] & 3; }
inline uint32_t fetchCount(const ScInstruction& n) { return n.pass7[4] >> 2 & 3; }
inline uint32_t source0Shift(const ScInstruction& n) { return n.pass7[5] & 0x3F; }
inline uint32_t source1Offset(const ScInstruction& n) { return n.pass7[6]; }
inline uint32_t samplerCode(const ScInstruction& n) { return n.sampleImmediate & 0x1FFFFFF; }
inline uint32_t delaySlots(const ScInstruction& n) { return n.spanCount & 0x1F; }
inline uint32_t reductionOperation(const ScInstruction& n) { return n.opFlags >> 4; }
inline uint32_t unitNumber(const ScInstruction& n) { return n.componentFlags & 0xF; }
inline uint32_t unitMask(const ScInstruction& n) { return n.componentFlags >> 4; }
}  // namespace scnodelist
