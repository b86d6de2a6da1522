// The hardware-code lister: one 64-bit instruction word per line, and the
// printers (predicate, mnemonic, register, source, padding) that the node
// lister shares. Every append is bounded by the caller's buffer size.

#include <cstdarg>
#include <cstring>

#include "platform/os.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/hw_word.h"
#include "shaderbackend/isa/listers.h"

namespace {

// Indexed by a four-bit mask whose bit 0 is x, so mask 5 gives ".xz". Entry 0 is empty, which
// makes a zero mask print nothing.
constexpr const char* kMasks[16] = {"",    ".x",   ".y",   ".xy",   ".z",   ".xz",
                                    ".yz", ".xyz", ".w",   ".xw",   ".yw",  ".xyw",
                                    ".zw", ".xzw", ".yzw", ".xyzw"};
// Same bit order as kMasks, so one mask value picks the matching entry in either table.
constexpr const char* kColourMasks[16] = {"",    ".r",   ".g",   ".rg",   ".b",   ".rb",
                                          ".gb", ".rgb", ".a",   ".ra",   ".ga",  ".rga",
                                          ".ba", ".rba", ".gba", ".rgba"};
constexpr const char* kComponents[4] = {".x", ".y", ".z", ".w"};
constexpr const char* kColourComponents[4] = {".r", ".g", ".b", ".a"};
constexpr const char* kConditions[8] = {"_NONE", "_GT", "_EQ", "_GE",
                                        "_LT",   "_NE", "_LE", "_ALWAYS"};
// The two reduction lists give the same number different meanings: operation 6 is "cmp_st" here
// and "exch" in kReduceB. The key must therefore choose the list before the number is looked up.
constexpr const char* kReduceA[9] = {"add", "min", "max", "and", "or",
                                     "xor", "cmp_st", "umin", "umax"};
constexpr const char* kReduceB[13] = {"add",  "min",   "max",     "and",      "or",
                                      "xor",  "exch",  "alloc",   "consume",  "cmp_exch",
                                      "umin", "umax",  "timestamp"};
// Banks as an instruction word encodes them. The node tables below use a wider numbering, and the
// two must not be mixed: bank 3 is "NR" here but has no name there.
constexpr const char* kWordSourceBanks[4] = {"R", "CR-I", "P", "NR"};
constexpr const char* kWordDestBanks[4] = {"R", "R-I", "P", "??"};
// The position is the bank number, so entries may not be moved or dropped. It differs from the
// source table at 4, where only a destination is "[ADR]", and at 8, where only a source is "PC".
constexpr const char* kNodeDestBanks[20] = {"R",  "R-I", "P",   "??",  "[ADR]", "IFWD", "V",
                                            "??", "??",  "VOID", "LR", "CC",    "OPB",  "BFR",
                                            "??", "??",  "HW_R", "HW_P", "SFWD", ""};
constexpr const char* kNodeSourceBanks[20] = {"R",  "R-I", "P",   "??",  "??", "IFWD", "V",
                                              "??", "PC",  "VOID", "LR", "CC", "OPB",  "BFR",
                                              "??", "??",  "HW_R", "HW_P", "SFWD", ""};
// Looked up with the low three bits of a register number. In the word form registers 128 to 143
// land here, so 130 and 138 both print "PDC[0.5]".
constexpr const char* kPredefined[8] = {"PDC[0]",  "PDC[1.0]", "PDC[0.5]", "PDC[-1]",
                                        "PDC[+1]", "PDC[2.0]", "PDC[4.0]", "PDC[0.25]"};
constexpr const char* kCcr[5] = {"CCR_N", "CCR_Z", "CCR_V", "CCR_C", "CCR_NAN"};
constexpr const char* kFlagPredicates[5] = {"SvccN_", "SvccZ_", "SvccV_", "SvccC_", "Svcc_NAN"};
constexpr const char* kSvccPredicates[5] = {"svccN", "svccZ", "svccV", "svccC", "svccNAN"};
constexpr const char* kInputSystemValues[3] = {"vtxID", "instID", "vPrim"};

// The flag predicates are four apart, which gives five names over this range: 5136, 5140, 5144,
// 5148 and 5152. Register 5144 is (5144 - 5136) / 4 = 2, the V flag.
constexpr uint32_t kFirstFlagPredicate = 5136, kLastFlagPredicate = 5152;

// Both ends are included.
constexpr bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
// Reads a bit range that has no named field. The position means something only for a given key, so
// callers test the key first.
constexpr uint32_t bits(uint64_t w, uint32_t lo, uint32_t width) {
  return scHwGet(w, ScHwField{lo, width});
}

// Keys that may print "_sat". The row's format flag 0x0008 is required as well, so extending these
// ranges alone may not make the suffix appear.
bool saturableKey(uint32_t k) {
  return in(k, 0x0000, 0x0805) || in(k, 0x0880, 0x0887) || in(k, 0x0c00, 0x0c87) || k == 0x0ca4 ||
         k == 0x0ca6 || in(k, 0x0d00, 0x0d05) || in(k, 0x1400, 0x1440);
}
// Keys for which a set condition-write bit prints "_svcc"; for other keys scListHwMnemonic ignores
// the bit.
bool svccKey(uint32_t k) {
  return k == 0x0400 || in(k, 0x0800, 0x0802) || in(k, 0x0880, 0x0887) || in(k, 0x0c80, 0x0c87) ||
         in(k, 0x0c00, 0x0c0b) || k == 0x088c || k == 0x088d || k == 0x0c8c || k == 0x0c8d ||
         k == 0x0892;
}
// Keys for which the sign bit prints "_Sign". The wide ranges leave gaps on purpose in the logic:
// 0x088b and 0x088d match, 0x088c does not.
bool signKey(uint32_t k) {
  return k == 0x0892 || k == 0x088d || k == 0x0c8d || in(k, 0x0400, 0x088b) ||
         in(k, 0x0c07, 0x0c8b) || k == 0x0ca1 || k == 0x0ca2 || k == 0x0ca4 || k == 0x0ca9 ||
         k == 0x0caa || k == 0x0cab || in(k, 0x1180, 0x11c0) || in(k, 0x1880, 0x18b0);
}
// Input loads. Keys 0x1101, 0x1102 and 0x1103 take a register index on source 0, source 1 or both,
// and 0x1105 to 0x1107 do the same with ILPC.
bool inputLoadKey(uint32_t k) { return in(k, 0x1100, 0x1107); }
bool interpolationKey(uint32_t k) { return in(k, 0x1400, 0x1441); }
// EMIT, EMITCUT, EMITMSK, EMITZ, EMITALPHA, EMITCLR.
bool emitKey(uint32_t k) { return k == 0x1800 || k == 0x1801 || in(k, 0x1805, 0x1808); }
// EMIT_IOL, EMITCUT_IOL, EMIT_IO, EMITCUT_IO.
bool emitIoKey(uint32_t k) { return in(k, 0x180a, 0x180d); }
bool reductionKey(uint32_t k) {
  return k == 0x1180 || k == 0x1190 || k == 0x11a0 || k == 0x11b0 || k == 0x1880 || k == 0x1890 ||
         k == 0x18a0 || k == 0x18b0;
}
// Selects kReduceB; the other four reduction keys use kReduceA.
bool reductionListB(uint32_t k) { return k == 0x11a0 || k == 0x11b0 || k == 0x18a0 || k == 0x18b0; }
// Only the odd keys from 0x1121 to 0x112b match. These rows print a destination whatever their
// format flags say, and skip the ordinary sources.
bool sharedWriteKey(uint32_t k) { return in(k, 0x1121, 0x112b) && (k & 1); }
bool samplerMaskKey(uint32_t k) { return in(k, 0x0f00, 0x0fff) && k != 0x0ff0; }
bool constantLoadKey(uint32_t k) { return in(k, 0x1001, 0x1003); }
// Rows whose destination suffix code is printed.
bool suffixKey(uint32_t k) {
  return k == 0x0c00 || k == 0x0c01 || k == 0x0c04 || k == 0x0c05 || k == 0x0c06 || k == 0x0c08 ||
         k <= 0x0805 || in(k, 0x0d00, 0x0d05);
}
// These bits lie above the 16-bit key, so they must be tested on the row's full opcode word;
// rowKey strips them.
constexpr uint32_t kClassShift = 0x00080000, kClassSampler = 0x00200000;

// The upper half of the version word is the program type. A pixel program gets the colour letters
// for its write masks.
bool pixelProgram(uint32_t versionWord) { return versionWord >> 16 == 0xffff; }

// A name from a list; a value outside the list prints as its number.
void appendName(char* line, uint32_t size, const char* const* names, uint32_t count, uint32_t i) {
  if (i < count) scListAppend(line, size, names[i]);
  else scListAppendFormat(line, size, "%d", int32_t(i));
}
// A bank name; a bank outside the list prints as "?" and its number.
void appendBank(char* line, uint32_t size, const char* const* names, uint32_t count, uint32_t i) {
  if (i < count) scListAppend(line, size, names[i]);
  else scListAppendFormat(line, size, "?%d", int32_t(i));
}

// The reduction name of an operation number, by the row's list.
void appendReduction(char* line, uint32_t size, uint32_t key, uint32_t op) {
  // The counts 13 and 9 are the lengths of the two tables and bound the lookup, so they must
  // change together with them.
  if (reductionListB(key)) appendName(line, size, kReduceB, 13, op);
  else appendName(line, size, kReduceA, 9, op);
}

// Bank-2 special names shared by sources and destinations; null for none.
const char* specialName(uint32_t reg) {
  switch (reg) {
    case 32: return "IFWD";
    case 36: return "CC";
    case 37: return "OPB";
    case 47: return "SFWD";
    case 80: return "BFR";
    case 96: return "LINK";
    case 240: return "VOID";
    default: return nullptr;
  }
}

// IMUL32 writes a register pair.
void appendRegisterNumber(char* line, uint32_t size, uint32_t opcodeWord, uint32_t n) {
  // The second register wraps inside its group of four: 5 prints as "5-6", but 7 prints as "7-4"
  // because (7 + 1) & 3 is 0.
  if ((opcodeWord & 0xffff) == 0x0400)
    scListAppendFormat(line, size, "%d-%d", int32_t(n), int32_t((n & ~3u) + ((n + 1) & 3)));
  else
    scListAppendFormat(line, size, "%d", int32_t(n));
}

// The key comparisons in this lister expect the low 16 bits alone, without the class bits above
// them.
uint32_t rowKey(const ScHwOpcodeInfo* row) { return row->opcodeWord & 0xffff; }

}  // namespace

// ---- line text ----------------------------------------------------------------------

void scListAppend(char* line, uint32_t lineSize, const char* text) {
  // Null text or an empty buffer leaves the line untouched, so callers can append without checking
  // first.
  if (!line || lineSize == 0 || !text) return;
  size_t len = strnlen(line, lineSize);
  // No terminator was found within the buffer. Ending the string at the last byte keeps later
  // calls from reading past it, and the new text is dropped.
  if (len >= lineSize) {
    line[lineSize - 1] = '\0';
    return;
  }
  // One byte is kept for the terminator. As len is below lineSize here, the subtraction can't
  // wrap.
  const size_t room = lineSize - 1 - len;
  size_t n = strlen(text);
  // Overlong text is cut, not refused: with a size of 8 and 5 characters present, "R12" is added
  // as "R1".
  if (n > room) n = room;
  memcpy(line + len, text, n);
  line[len + n] = '\0';
}

// The text is formatted into a 64-byte piece and then joined by scListAppend, which enforces the
// line's size. Keep each call to one short operand, because the piece has its own limit however
// long the line is.
void scListAppendFormat(char* line, uint32_t lineSize, const char* format, ...) {
  char piece[64];
  va_list ap;
  va_start(ap, format);
  osFormatStringV(piece, format, ap);
  va_end(ap);
  scListAppend(line, lineSize, piece);
}

// The mask is reduced to four bits, so higher bits are ignored and the lookup stays inside the
// table.
const char* scListMaskName(uint32_t mask, bool colour) {
  return (colour ? kColourMasks : kMasks)[mask & 15];
}

const char* scListComponentName(uint32_t component, bool colour) {
  return (colour ? kColourComponents : kComponents)[component & 3];
}

// Lets another lister print bank names without access to the tables. A kind of 20 or more prints
// as "?" and the number.
void scListNodeBank(char* line, uint32_t lineSize, uint32_t kind, bool destination) {
  appendBank(line, lineSize, destination ? kNodeDestBanks : kNodeSourceBanks, 20, kind);
}

// Pads with spaces up to the column. Text already at or beyond the column is left as it is,
// without a separating space, so a wide operand can touch the next one.
void scPadToColumn(char* line, uint32_t lineSize, uint32_t column) {
  if (!line || lineSize == 0) return;
  size_t len = strnlen(line, lineSize);
  if (len >= lineSize) {
    line[lineSize - 1] = '\0';
    return;
  }
  while (len < column && len + 1 < lineSize) line[len++] = ' ';
  // The loop stops at lineSize - 1 at the latest, which leaves room for this terminator even when
  // the column lies outside the buffer.
  line[len] = '\0';
}

// ---- printers -----------------------------------------------------------------------

void scListHwPredicate(uint32_t negate, uint32_t reg, char* line, uint32_t lineSize) {
  // Register 0 stands for an unpredicated instruction and prints nothing.
  if (reg == 0) return;
  scListAppendFormat(line, lineSize, negate ? "(!P%d)" : "(P%d)", int32_t(reg));
  // The fixed condition-flag predicates carry their flag's name.
  if (in(reg, kFirstFlagPredicate, kLastFlagPredicate) && (reg - kFirstFlagPredicate) % 4 == 0)
    scListAppend(line, lineSize, kSvccPredicates[(reg - kFirstFlagPredicate) / 4]);
}

// Looks up the row by key and appends the mnemonic and its suffixes in a fixed order: condition,
// repeat, saturate, index, condition write, resolved location. It returns the row index, from
// which scListHwWord gets the format flags for the rest of the line.
uint32_t scListHwMnemonic(uint32_t opcodeWord, uint32_t condition, uint32_t saturate,
                          uint32_t indexed, uint32_t repeat, char* line, uint32_t lineSize,
                          uint32_t resolvedLocation, uint32_t conditionWrite) {
  const int32_t index = scHwOpcodeRowIndex(opcodeWord);
  const ScHwOpcodeInfo* row = index < 0 ? nullptr : scHwOpcodeRow(uint32_t(index));
  if (!row) {
    scListAppend(line, lineSize, "Error");
    // An unknown opcode still returns an index, so the caller can go on with the end row after
    // printing "Error".
    return kScHwEndRow;
  }
  // The row's mnemonic is a fixed-size array that need not end in a zero. The copy is one byte
  // longer and zero-filled, which guarantees the terminator that scListAppend needs.
  char mnemonic[sizeof row->mnemonic + 1] = {};
  memcpy(mnemonic, row->mnemonic, sizeof row->mnemonic);
  scListAppend(line, lineSize, mnemonic);
  const uint32_t flags = row->formatFlags;
  const uint32_t key = rowKey(row);
  if (flags & 0x0400) {
    if (condition < 8) scListAppend(line, lineSize, kConditions[condition]);
    else scListAppendFormat(line, lineSize, "_%d", int32_t(condition));
  }
  // The field holds the repeat count less one: 0 is a single issue and prints nothing, 3 prints
  // ".4".
  if (repeat != 0) scListAppendFormat(line, lineSize, ".%d", int32_t(repeat + 1));
  if ((flags & 0x0008) && saturate && saturableKey(key)) scListAppend(line, lineSize, "_sat");
  if (indexed) {
    if ((flags & 0x0004) && saturableKey(key)) scListAppend(line, lineSize, "_??");
    scListAppend(line, lineSize, "_idx");
  }
  if (conditionWrite && svccKey(key)) scListAppend(line, lineSize, "_svcc");
  if (key == 0x1f08 && resolvedLocation) scListAppend(line, lineSize, "R");
  return uint32_t(index);
}

// Prints a destination in one of two numberings. Without nodeNaming the bank is the word's own
// field and bank 2 holds special registers by number; with it, the bank is a node kind and the
// special registers have kinds of their own. Both paths end with the size suffix and a comma.
void scListHwRegister(uint32_t opcodeWord, uint32_t bank, uint32_t indexBank, uint32_t reg,
                      const uint16_t* valueNumber, uint32_t suffixCode, char* line,
                      uint32_t lineSize, uint32_t nodeNaming, uint32_t showValueNumbers) {
  if (!nodeNaming) {
    if (bank == 2) {
      // Special names are tried before the numeric ranges; those still unmatched at the end are
      // treated as predicates.
      if (const char* name = specialName(reg)) {
        scListAppend(line, lineSize, name);
      } else if (reg == 64) {
        scListAppend(line, lineSize, "[ADR]");
      } else if (in(reg, 112, 119)) {
        // Registers 112 to 119 count from ILPC0, so 113 prints "CRF[ILPC1]".
        scListAppendFormat(line, lineSize, "CRF[ILPC%d]", int32_t(reg - 112));
      } else if (in(reg, 120, 127)) {
        scListAppendFormat(line, lineSize, "LPC%d", int32_t(reg - 120));
      } else {
        scListAppend(line, lineSize, "P");
        // Only 0 to 15 are numbered predicates; a higher register without a name prints as a bare
        // "P".
        if (reg <= 15) appendRegisterNumber(line, lineSize, opcodeWord, reg);
      }
    } else {
      appendBank(line, lineSize, kWordDestBanks, 4, bank);
      appendRegisterNumber(line, lineSize, opcodeWord, reg);
    }
  } else {
    // Banks 20, 33 and 34 lie outside the 20-entry table and must be handled before appendBank,
    // which would print them as "?" and a number.
    if (bank == 20) scListAppend(line, lineSize, indexBank == 34 ? "R_ILPC" : "R_I");
    else if (bank == 33) scListAppend(line, lineSize, "LPC");
    else if (bank == 34) scListAppend(line, lineSize, "ILPC");
    else appendBank(line, lineSize, kNodeDestBanks, 20, bank);
    if (showValueNumbers) {
      // With value numbers on, the register number is printed for every bank, including those that
      // otherwise show a name alone. A null pointer prints as 0.
      scListAppendFormat(line, lineSize, "%d(%d)", int32_t(reg),
                         int32_t(valueNumber ? *valueNumber : 0));
    } else if (bank <= 2 || bank == 16 || bank == 17 || bank == 20 || bank == 33 || bank == 34) {
      scListAppendFormat(line, lineSize, "%d", int32_t(reg));
    }
  }
  // Codes 1 and 2 are "_x2" and "_x4", and any other nonzero code prints "_x8".
  if (suffixCode == 1) scListAppend(line, lineSize, "_x2");
  else if (suffixCode == 2) scListAppend(line, lineSize, "_x4");
  else if (suffixCode != 0) scListAppend(line, lineSize, "_x8");
  scListAppend(line, lineSize, ",");
}

void scListHwSource(const ScHwSourceArgs& a, char* line, uint32_t lineSize) {
  const uint32_t bank = a.bank;
  // An unknown bank prints nothing at all, not even its modifiers or trailing comma.
  if (!(bank <= 20 || bank == 33 || bank == 34)) return;
  const uint32_t key = a.opcodeWord & 0xffff;
  const uint32_t n = a.reg;
  // Bit 0 is a logical not for predicates and a minus for values. In the word form bank 2 also
  // holds constants, so only registers below 32 get "!": register 130 negated prints "-PDC[0.5]".
  if (a.modifiers & 1)
    scListAppend(line, lineSize, bank == 2 && (a.nodeForm || n < 32) ? "!" : "-");
  // Opens the absolute-value bars. The closing bar comes after the component and the shift, so a
  // shifted source prints as "|R3<<2|".
  if (a.modifiers & 2) scListAppend(line, lineSize, "|");

  if (!a.nodeForm) {
    if (a.loopCounter && bank == 2) {
      scListAppendFormat(line, lineSize, "LPC%d", int32_t(n & 3));
    } else if (bank == 2) {
      if (n <= 15) scListAppendFormat(line, lineSize, "P%d", int32_t(n));
      else if (n <= 20) scListAppend(line, lineSize, kCcr[n - 16]);
      else if (const char* name = specialName(n)) scListAppend(line, lineSize, name);
      else if (in(n, 112, 119)) scListAppend(line, lineSize, (n & 1) ? "CRF[ILPC1]" : "CRF[ILPC0]");
      else if (in(n, 120, 127)) scListAppendFormat(line, lineSize, "LPC%d", int32_t(n & 3));
      else if (in(n, 128, 143)) scListAppend(line, lineSize, kPredefined[n & 7]);
      else scListAppend(line, lineSize, "??");
    } else if (inputLoadKey(key)) {
      // The slot decides which operand is indexed: key 0x1101 indexes slot 0, 0x1102 slot 1, and
      // 0x1103 both.
      const bool indexed = ((key == 0x1101 || key == 0x1103) && a.slot == 0) ||
                           ((key == 0x1102 || key == 0x1103) && a.slot == 1);
      scListAppendFormat(line, lineSize, indexed ? "V[R%d]" : "V%d", int32_t(n));
    } else if (interpolationKey(key) && !((key == 0x1421 || key == 0x1425) && a.slot == 1)) {
      scListAppendFormat(line, lineSize, bank == 1 ? "V[R%d]" : "V%d", int32_t(n));
    } else {
      appendBank(line, lineSize, kWordSourceBanks, 4, bank);
      scListAppendFormat(line, lineSize, "%d", int32_t(n));
    }
  } else {
    const bool emitFamily = emitKey(key) || emitIoKey(key);
    // In node form bank 3 is an immediate, and the key decides how its bits are unpacked. It is
    // tested first so that the slot rules below see only registers.
    if (bank == 3) {
      if (inputLoadKey(key)) {
        // The vertex is in bits 0 to 7, the count in 8 and 9, the group in 10 and 11. For example
        // 0x905 prints "Vtx = 5, Grp = 2, Ecnt = 1".
        scListAppendFormat(line, lineSize, "Vtx = %d, Grp = %d, Ecnt = %d", int32_t(n & 0xff),
                           int32_t(n >> 10 & 3), int32_t(n >> 8 & 3));
      } else if (emitFamily) {
        // The mask is in bits 0 to 3, the group in 6 to 9, the output in 10 to 14. For example
        // 0xC47 prints "Grp = 1, o3.xyz".
        scListAppendFormat(line, lineSize, "Grp = %d, o%d", int32_t(n >> 6 & 15),
                           int32_t(n >> 10 & 31));
        scListAppend(line, lineSize, kMasks[n & 15]);
      } else {
        scListAppendFormat(line, lineSize, "0x%x", n);
      }
    } else if (a.slot == 0 && (key == 0x1101 || key == 0x1103 ||
                               (interpolationKey(key) && a.indexedInput))) {
      scListAppendFormat(line, lineSize, "V[R%d]", int32_t(n));
    } else if (a.slot == 0 && (key == 0x1107 || key == 0x1105)) {
      scListAppendFormat(line, lineSize, "V[ILPC%d]", int32_t(n));
    } else if (a.slot == 1 && (key == 0x1102 || key == 0x1103)) {
      scListAppendFormat(line, lineSize, "Vtx = [R%d], Grp = %d, Ecnt = %d", int32_t(n & 0xff),
                         int32_t(n >> 10 & 3), int32_t(n >> 8 & 3));
    } else if (a.slot == 1 && (key == 0x1106 || key == 0x1107)) {
      // The index register is numbered from 112, as in the destination printer, so 113 prints as
      // ILPC1.
      scListAppendFormat(line, lineSize, "Vtx = [ILPC%d], Grp = %d, Ecnt = %d",
                         int32_t(n & 0xff) - 112, int32_t(n >> 10 & 3), int32_t(n >> 8 & 3));
    } else if (a.slot == 0 && (inputLoadKey(key) || interpolationKey(key))) {
      // The plain form must stay below the indexed tests for slot 0, since their keys also fall in
      // these ranges.
      scListAppendFormat(line, lineSize, "V%d", int32_t(n));
    } else if ((a.slot == 1 || a.slot == 2) && key == 0x1104) {
      appendName(line, lineSize, kInputSystemValues, 3, n);
    } else if (bank == 2 && in(n, kFirstFlagPredicate, kLastFlagPredicate)) {
      // The division rounds down, so unlike the predicate printer this names numbers between two
      // flags as well: 5148 and 5149 both give "SvccC_", followed by their own number.
      appendName(line, lineSize, kFlagPredicates, 5, (n - kFirstFlagPredicate) / 4);
      scListAppendFormat(line, lineSize, "(P%d)", int32_t(n));
    } else if (bank == 14) {
      // A constant reference is packed into the register number: component in bits 0 and 1, offset
      // in 2 to 13, buffer in 14 to 19. For example 0x8016 prints "c2[5].z".
      scListAppendFormat(line, lineSize, "c%d[%d]", int32_t(n >> 14 & 63), int32_t(n >> 2 & 0xfff));
      scListAppend(line, lineSize, kComponents[n & 3]);
    } else if (bank == 20) {
      scListAppendFormat(line, lineSize, a.indexBank == 34 ? "R[ILPC%d]" : "R[R%d]", int32_t(n));
    } else if (bank == 19) {
      scListAppend(line, lineSize, kPredefined[n & 7]);
    } else if (bank == 33) {
      scListAppendFormat(line, lineSize, "LPC%d", int32_t(n & 3));
    } else if (bank == 34) {
      scListAppend(line, lineSize, (n & 1) ? "CRF[ILPC1]" : "CRF[ILPC0]");
    } else {
      appendBank(line, lineSize, kNodeSourceBanks, 20, bank);
      if (a.showValueNumbers) {
        scListAppendFormat(line, lineSize, "%d(%d)", int32_t(n),
                           int32_t(a.valueNumber ? *a.valueNumber : 0));
      } else if (bank <= 2 || bank == 6 || bank == 16 || bank == 17) {
        const uint32_t type = a.versionWord >> 16;
        // For these emits, outside the four listed program types, the number is split into a base
        // that is a multiple of four and a range of four: 6 prints as "4:8-11".
        const bool split = (key == 0x1800 || key == 0x1801 || key == 0x1805 || key == 0x1808 ||
                            emitIoKey(key)) &&
                           type != 0xfff8 && type != 0xfff9 && type != 0xfffd && type != 0xfffe;
        if (split)
          scListAppendFormat(line, lineSize, "%d:%d-%d", int32_t(n & ~3u), int32_t(4 * (n & 3)),
                             int32_t(4 * (n & 3) + 3));
        else
          scListAppendFormat(line, lineSize, "%d", int32_t(n));
      }
    }
  }

  // The upper bits hold the slot plus one and the low two the component, so 6 puts ".2" on slot 0.
  // A zero value matches no slot, which is how callers leave it off.
  if (a.componentSelect >> 2 == a.slot + 1)
    scListAppendFormat(line, lineSize, ".%d", int32_t(a.componentSelect & 3));
  if (a.shiftEnable) {
    // The shift is a six-bit signed amount. Bit 5 marks a right shift, whose size is the negated
    // value: 0x3E prints ">>2". A zero amount prints nothing.
    if (a.amount & 0x20)
      scListAppendFormat(line, lineSize, ">>%d", int32_t((0u - a.amount) & 63));
    else if (a.amount != 0)
      scListAppendFormat(line, lineSize, "<<%d", int32_t(a.amount));
  } else if (a.offsetEnable && a.amount != 0) {
    scListAppendFormat(line, lineSize, "+%d", int32_t(a.amount));
  }
  if (a.modifiers & 2) scListAppend(line, lineSize, "|");
  if (a.trailingComma) scListAppend(line, lineSize, ",");
}

// ---- the word line --------------------------------------------------------------------

namespace {

// The indexed input loads name their vertex register; false for other keys.
bool listIndexedInputLoad(char* line, uint32_t lineSize, uint32_t key, uint64_t w) {
  namespace f = schw::field;
  // A true result means the text has been written and the caller must not print the operand again.
  // It is called both for the extended field and for source 1, so these loads read the same
  // whichever flag their row carries.
  const bool general = key == 0x1102 || key == 0x1103;
  if (!general && key != 0x1106 && key != 0x1107) return false;
  const int32_t vertex = int32_t(scHwGet(w, f::kInputVertex));
  scListAppendFormat(line, lineSize,
                     general ? "Vtx = [R%d], Grp = %d, Ecnt = %d" : "Vtx = [ILPC%d], Grp = %d, Ecnt = %d",
                     general ? vertex : vertex - 112, int32_t(scHwGet(w, f::kInputGroup)),
                     int32_t(scHwGet(w, f::kInputCount)));
  return true;
}

}  // namespace

// Decodes one word from left to right, and each part appends to what is already there, so the
// steps can't be reordered. The row found by the mnemonic step decides through its flags and key
// which fields exist. A non-null state also collects counts, so listing the same code twice counts
// it twice.
void scListHwWord(ScCompileState* state, const uint64_t* word, char* line, uint32_t lineSize,
                  uint32_t location, uint32_t versionWord) {
  if (!line || lineSize == 0) return;
  // Cleared before the word is tested, so a null word yields an empty line and the appends below
  // start from a valid string.
  line[0] = '\0';
  if (!word) return;
  namespace f = schw::field;
  const uint64_t w = *word;
  scListAppend(line, lineSize, " ");
  scPadToColumn(line, lineSize, kScListColumns[0]);
  scListHwPredicate(scHwGet(w, f::kPredNegate), scHwGet(w, f::kPredReg), line, lineSize);
  scPadToColumn(line, lineSize, kScListColumns[1]);

  const uint32_t repeat = scHwGet(w, f::kRepeat);
  const uint32_t index = scListHwMnemonic(scHwWordKey(w), scHwGet(w, f::kCondition),
                                          scHwGet(w, f::kSaturate), 0, repeat, line, lineSize, 0,
                                          scHwGet(w, f::kConditionWrite));
  const ScHwOpcodeInfo* row = scHwOpcodeRow(index);
  if (!row) row = scHwOpcodeRow(kScHwEndRow);
  if (!row) return;
  if (state) {
    // An instruction marked plus adds no issue of its own. Others count once per repeat, so a
    // field of 3 adds 4.
    if (row->aluIssue && !scHwGet(w, f::kPlus)) state->aluIssueTotal += repeat + 1;
    if (!scHwGet(w, f::kHash)) state->listedInstructions += 1;
  }
  // Taken from the row, not from the word: the lookup may have masked off low key bits, and the
  // exact key comparisons below need the row's own value.
  const uint32_t word32 = row->opcodeWord;
  const uint32_t flags = row->formatFlags;
  const uint32_t key = rowKey(row);
  const bool colour = pixelProgram(versionWord);

  // Row suffixes.
  if (inputLoadKey(key) && bits(w, 25, 1)) scListAppend(line, lineSize, ".End");
  if (emitKey(key)) {
    scListAppend(line, lineSize, scHwGet(w, f::kEmitValid) ? ".Valid" : ".NotValid");
    if (scHwGet(w, f::kEmitEnd)) scListAppend(line, lineSize, ".End");
    // Bit 31 is printed under a different name for key 0x1808, and only that key has a number in
    // bits 22 to 26.
    if (bits(w, 31, 1)) scListAppend(line, lineSize, key == 0x1808 ? ".Ft" : ".Et");
    if (key == 0x1808) scListAppendFormat(line, lineSize, ".rt%d", int32_t(bits(w, 22, 5)));
  }
  if (emitIoKey(key)) {
    scListAppend(line, lineSize, scHwGet(w, f::kEmitIoValid) ? ".Valid" : ".NotValid");
    if (scHwGet(w, f::kEmitIoEnd)) scListAppend(line, lineSize, ".End");
  }
  if (word32 == schw::kIld) {
    // Bit 27 takes precedence, so with both bits set only ".End_PF" is printed.
    if (bits(w, 27, 1)) scListAppend(line, lineSize, ".End_PF");
    else if (bits(w, 26, 1)) scListAppend(line, lineSize, ".PF");
  }
  if (scHwGet(w, f::kSign) && signKey(key)) scListAppend(line, lineSize, "_Sign");
  // Bit positions are reused between instructions: bit 28 is "_PackCC" here and ".Z" for some
  // interpolation keys below. Each of these tests must keep its key condition.
  if (key == 0x0c07 && bits(w, 28, 1)) scListAppend(line, lineSize, "_PackCC");
  if ((key == 0x0e00 || key == 0x0e01) && bits(w, 29, 1)) scListAppend(line, lineSize, "_RC");
  if (reductionKey(key)) {
    scListAppend(line, lineSize, "_");
    appendReduction(line, lineSize, key, scHwGet(w, f::kReduction));
  }
  if (bits(w, 28, 1) && (key == 0x1401 || key == 0x1402 || key == 0x1420 || key == 0x1421 ||
                         key == 0x1440 || key == 0x1441))
    scListAppend(line, lineSize, ".Z");
  if (key == 0x1422) {
    if (bits(w, 23, 1)) scListAppend(line, lineSize, ".S");
    if (bits(w, 22, 1)) scListAppend(line, lineSize, ".R");
  }
  if (key == 0x1424 || key == 0x1425) {
    if (bits(w, 22, 1)) scListAppend(line, lineSize, ".F");
    if (bits(w, 21, 1)) scListAppend(line, lineSize, ".C");
    if (bits(w, 20, 1)) scListAppend(line, lineSize, ".Y");
  }
  // The write mask sits in a different field for these keys than for 0x1810 to 0x18e0, so the key
  // chooses the field. Key 0x0ff0 prints no mask.
  if (samplerMaskKey(key) || key == 0x1800 || key == 0x1801 || key == 0x1808)
    scListAppend(line, lineSize, scListMaskName(scHwGet(w, f::kSamplerWriteMask), colour));
  else if (in(key, 0x1810, 0x18e0))
    scListAppend(line, lineSize, scListMaskName(scHwGet(w, f::kMemoryWriteMask), colour));

  if (scHwGet(w, f::kPlus)) scListAppend(line, lineSize, " +");
  if (scHwGet(w, f::kHash)) scListAppend(line, lineSize, " #");
  scPadToColumn(line, lineSize, kScListColumns[2]);

  // Destination.
  const bool sharedWrite = sharedWriteKey(key);
  // Index of the next column stop. Without a destination, source 0 starts in the destination's
  // place and the next stop is 3; with one, everything moves along by one stop.
  uint32_t column = 3;
  if (sharedWrite || (flags & 0x0008)) {
    const uint32_t reg = scHwGet(w, f::kDestReg);
    const uint32_t bank = scHwGet(w, f::kDestBank);
    // Other keys pass 0, which prints no suffix. Key 0x0e01 is the exception and passes its suffix
    // field directly below.
    const uint32_t suffix = suffixKey(key) ? scHwGet(w, f::kDestSuffix) : 0;
    if (key == 0x0e01) {
      scListHwRegister(word32, bank, 0, reg, nullptr, scHwGet(w, f::kDestSuffix), line, lineSize, 0,
                       0);
    } else if (bank == 1 && (in(key, 0x0f00, 0x0fff) || key == 0x1810 || key == 0x1811 ||
                             key == 0x1814 || key == 0x1815 || key == 0x1818 || key == 0x1819 ||
                             in(key, 0x1880, 0x18b0) || key == 0x0e00)) {
      // For these keys bank 1 means a predicate destination, so bank 2 is passed on to get the "P"
      // and special names.
      scListHwRegister(word32, 2, 0, reg, nullptr, suffix, line, lineSize, 0, 0);
    } else if (bank == 1) {
      // For the remaining keys bank 1 is an indirect destination: it prints as an ordinary bank 0
      // register within brackets.
      scListAppend(line, lineSize, "[");
      scListHwRegister(word32, 0, 0, reg, nullptr, suffix, line, lineSize, 0, 0);
      scListAppend(line, lineSize, "]");
    } else {
      scListHwRegister(word32, bank, 0, reg, nullptr, suffix, line, lineSize, 0, 0);
    }
    scPadToColumn(line, lineSize, kScListColumns[3]);
    column = 4;
  }

  // Source 0 or the 32-bit immediate.
  const bool constantLoad = constantLoadKey(key);
  if (!sharedWrite && (flags & 0x2000)) {
    scListAppendFormat(line, lineSize, "0x%x", scHwGet(w, f::kImmediate32));
  } else if ((flags & 0x0020) && !constantLoad) {
    ScHwSourceArgs a{};
    a.slot = 0;
    a.opcodeWord = word32;
    // Sampler-class rows print source 0 without modifiers, whatever the modifier field holds.
    a.modifiers = (word32 & kClassSampler) ? 0 : scHwGet(w, f::kSrc0Modifier);
    a.bank = scHwGet(w, f::kSrc0Bank);
    a.reg = scHwGet(w, f::kSrc0Reg);
    a.componentSelect = key == 0x0ca4 ? scHwGet(w, f::kReplComponent) : 0;
    a.versionWord = versionWord;
    // A comma is needed when an extended field (0x1000) or source 1 (0x0040) follows.
    a.trailingComma = (flags & 0x1040) != 0;
    if ((word32 & kClassShift) && scHwGet(w, f::kSrc0Shift) != 0) {
      a.amount = scHwGet(w, f::kSrc0Shift);
      a.shiftEnable = 1;
    }
    // These two keys take the register number from the loop counter field. The flag makes the
    // printer write it as LPC, provided the bank is 2.
    if (key == 0x0894 || key == 0x0c94) {
      a.loopCounter = 1;
      a.reg = scHwGet(w, f::kLoopCounter);
    }
    scListHwSource(a, line, lineSize);
    scPadToColumn(line, lineSize, kScListColumns[column]);
    if (column < 12) ++column;
  }

  // The extended field in place of source 1.
  const bool extended = (flags & 0x1000) || key == 0x1002 || key == 0x1003 || sharedWrite;
  if (extended) {
    if (word32 & kClassSampler) {
      // The two fields are put back at bits 12 and 19 so that they print as one number: resource 3
      // and sampler 1 give 0x83000.
      scListAppendFormat(line, lineSize, "0x%x",
                         scHwGet(w, f::kSamplerResource) << 12 | scHwGet(w, f::kSamplerSampler) << 19);
    } else if (key == 0x0c8a) {
      // Tested before the shift class, so this key uses its own immediate field even if its row
      // has the class bit.
      scListAppendFormat(line, lineSize, "0x%x", scHwGet(w, f::kImmediate13));
    } else if (word32 & kClassShift) {
      scListAppendFormat(line, lineSize, "0x%x", scHwGet(w, f::kImmediate10));
    } else if (listIndexedInputLoad(line, lineSize, key, w)) {
    } else if (inputLoadKey(key)) {
      // Reached only by the input loads that listIndexedInputLoad refused, whose vertex is a plain
      // number.
      scListAppendFormat(line, lineSize, "Vtx = %d, Grp = %d, Ecnt = %d",
                         int32_t(scHwGet(w, f::kInputVertex)), int32_t(scHwGet(w, f::kInputGroup)),
                         int32_t(scHwGet(w, f::kInputCount)));
    } else if (emitKey(key)) {
      scListAppendFormat(line, lineSize, "o%d", int32_t(scHwGet(w, f::kEmitOutput)));
      scListAppend(line, lineSize, kMasks[scHwGet(w, f::kEmitMask)]);
      scListAppendFormat(line, lineSize, ", Grp = %d", int32_t(scHwGet(w, f::kEmitGroup)));
    } else if (emitIoKey(key)) {
      scListAppendFormat(line, lineSize, "Grp = %d,      O[R%d]", int32_t(scHwGet(w, f::kEmitIoGroup)),
                         int32_t(scHwGet(w, f::kEmitIoIndex)));
      scListAppend(line, lineSize, kMasks[scHwGet(w, f::kEmitIoMask)]);
    } else if (constantLoad) {
      const uint32_t buffer = scHwGet(w, f::kConstBuffer);
      // Bits 8 to 15 of the version word are the major version. Up to 3 there is a single constant
      // file "C"; later versions name a buffer, by number for key 0x1001 and through a register
      // for the others.
      if ((versionWord >> 8 & 0xff) <= 3) scListAppend(line, lineSize, "C");
      else if (key == 0x1001) scListAppendFormat(line, lineSize, "cb%d", int32_t(buffer));
      else scListAppendFormat(line, lineSize, "cb[R%d]", int32_t(buffer));
      const uint32_t v = scHwGet(w, f::kConstOffset);
      const uint32_t bank = scHwGet(w, f::kSrc0Bank);
      const int32_t reg = int32_t(scHwGet(w, f::kSrc0Reg));
      scListAppend(line, lineSize, "[");
      // The offset is nine-bit two's complement with its sign in bit 8. For example 0x1FE is 510,
      // and 512 - 510 = 2, so it prints as "R4-2" on register 4.
      if (v & 0x100) {
        scListAppend(line, lineSize, kWordSourceBanks[bank]);
        scListAppendFormat(line, lineSize, "%d-%d", reg, int32_t(512 - v));
      } else if (v != 0) {
        scListAppend(line, lineSize, kWordSourceBanks[bank]);
        scListAppendFormat(line, lineSize, "%d+%d", reg, int32_t(v));
      } else if (key == 0x1002) {
        // With no offset, key 0x1002 shows the field as a bare number, without a bank name.
        scListAppendFormat(line, lineSize, "%d", reg);
      } else {
        scListAppend(line, lineSize, kWordSourceBanks[bank]);
        scListAppendFormat(line, lineSize, "%d", reg);
      }
      scListAppend(line, lineSize, "]");
      scListAppend(line, lineSize, kComponents[scHwGet(w, f::kConstComponent)]);
    } else {
      scListAppendFormat(line, lineSize, "0x%x", scHwGet(w, f::kImmediate16));
    }
  } else if ((flags & 0x0040)) {
    if (!listIndexedInputLoad(line, lineSize, key, w)) {
      ScHwSourceArgs a{};
      a.slot = 1;
      a.opcodeWord = word32;
      // For these rows the modifier field is not read, so source 1 prints without "-" or bars.
      const bool plain = reductionKey(key) || in(key, 0x1810, 0x18e0) || (word32 & kClassShift);
      a.modifiers = plain ? 0 : scHwGet(w, f::kSrc1Modifier);
      a.bank = scHwGet(w, f::kSrc1Bank);
      a.reg = scHwGet(w, f::kSrc1Reg);
      a.versionWord = versionWord;
      a.shiftEnable = (flags & 0x0100) != 0;
      a.offsetEnable = (flags & 0x0200) != 0;
      a.trailingComma = (flags & 0x0080) != 0;
      scListHwSource(a, line, lineSize);
    }
    scPadToColumn(line, lineSize, kScListColumns[column]);
  }

  // Source 2.
  if ((flags & 0x0080) && !constantLoad && !sharedWrite) {
    ScHwSourceArgs a{};
    a.slot = 2;
    // The shift leaves the low byte of this key zero. In scListHwSource an exact test such as
    // 0x1101 then can't match for source 2, while ranges that begin at 0x1100 or 0x1400 still can.
    a.opcodeWord = scHwGet(w, f::kKeyHigh) << 8;
    a.modifiers = scHwGet(w, f::kSrc2Modifier);
    a.bank = scHwGet(w, f::kSrc2Bank);
    a.reg = scHwGet(w, f::kSrc2Reg);
    a.versionWord = versionWord;
    scListHwSource(a, line, lineSize);
  }

  if (in(key, 0x1400, 0x1421))
    scListAppendFormat(line, lineSize, "startChannel = %d", int32_t(scHwGet(w, f::kStartChannel)));
  if ((flags & 0x0800) && !sharedWrite) {
    // The target is the offset added to this instruction's location, wrapped to 16 bits. A sum of
    // 0x10003 prints "Loc=3", which is how an offset with its top bit set reaches backwards.
    scListAppendFormat(line, lineSize, "Loc=%d",
                       int32_t((scHwGet(w, f::kBranchOffsetListed) + location) & 0xffff));
    if (const uint32_t slots = scHwGet(w, f::kDelaySlots))
      scListAppendFormat(line, lineSize, " DelaySlot=%d", int32_t(slots));
  }
}
