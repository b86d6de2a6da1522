// The hardware-node and phi listers: one ScInstruction node before encoding,
// or one phi function, in the column layout of the word lister.

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/isa/listers.h"

namespace {

// Turns one instruction node or one phi function into a line of text in the caller's buffer,
// padded to the kScListColumns stops. For a node, the guards and mnemonic come first. The row
// index from scListHwMnemonic then selects formatFlags, whose bits decide which operands are
// printed, while the low half of the opcode word (`key`) picks the special operand layouts. Text
// is added strictly left to right, so the order of the steps is the order of the columns. Neither
// lister changes the node or phi it reads, and neither reports a result.
constexpr uint32_t kClassShift = 0x00080000, kClassSampler = 0x00200000;

constexpr bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool emitKey(uint32_t k) { return k == 0x1800 || k == 0x1801 || in(k, 0x1805, 0x1808); }
bool emitIoKey(uint32_t k) { return in(k, 0x180a, 0x180d); }
// Keys whose reduction codes are read through kReduceB; the other keys use kReduceA. The choice
// matters because the numberings part at 6: code 7 is "umin" in kReduceA but "alloc" in kReduceB.
bool listB(uint32_t k) { return k == 0x11a0 || k == 0x11b0 || k == 0x18a0 || k == 0x18b0; }

// Indexed directly by the reduction code, so the order is fixed. The lengths 9 and 13 are repeated
// as bounds where the name is printed and must change with the tables.
constexpr const char* kReduceA[9] = {"add", "min", "max", "and", "or",
                                     "xor", "cmp_st", "umin", "umax"};
constexpr const char* kReduceB[13] = {"add",  "min",  "max",     "and",     "or",
                                      "xor",  "exch", "alloc",   "consume", "cmp_exch",
                                      "umin", "umax", "timestamp"};

// A source's "_noRep" and relative-address tails.
void appendSourceTail(char* line, uint32_t size, const ScOperand& s) {
  if (scnodelist::noRepeat(s)) scListAppend(line, size, "_noRep");
  // A relBase of -1 means the operand has no relative address.
  if (s.relBase != -1) scListAppendFormat(line, size, " X%d %d,", int32_t(s.relBase), int32_t(s.relReg));
}

// Fills the arguments that sources 0, 1 and 2 have in common; the caller then sets shift, offset,
// component select and comma where its slot needs them. The valueNumber pointer is stored, not the
// number, so the caller's variable must live until scListHwSource has run.
ScHwSourceArgs nodeSource(const ScInstruction& n, uint32_t slot, uint32_t versionWord,
                          uint32_t showValueNumbers, const uint16_t* valueNumber) {
  const ScOperand& s = n.src[slot];
  ScHwSourceArgs a{};
  a.slot = slot;
  a.opcodeWord = n.opcode;
  a.modifiers = s.modifier;
  a.bank = s.kind;
  a.indexBank = scnodelist::indexBank(s);
  a.reg = s.reg;
  a.valueNumber = valueNumber;
  a.versionWord = versionWord;
  a.nodeForm = 1;
  a.showValueNumbers = showValueNumbers;
  // This flag belongs to the node, not to the slot, so all sources of one node get the same
  // setting.
  a.indexedInput = (n.groupFlags & scnodelist::kIndexedInput) != 0;
  return a;
}

}  // namespace

// Starts the line afresh, whatever the buffer held. A null node leaves an empty string, and a null
// state still lists the node, with version word 0 and no interface call target.
void scListHwInstruction(ScCompileState* state, const ScInstruction* node, char* line,
                         uint32_t lineSize, uint32_t unused, uint32_t showValueNumbers) {
  (void)unused;
  if (!line || lineSize == 0) return;
  line[0] = '\0';
  if (!node) return;
  const ScInstruction& n = *node;
  const uint32_t versionWord = state ? state->versionWord : 0;
  // True when the upper half of the version word is 0xffff, for example 0xffff0400. It is passed
  // on to the mask and component name lookups.
  const bool colour = versionWord >> 16 == 0xffff;

  scListAppend(line, lineSize, " ");
  scPadToColumn(line, lineSize, kScListColumns[0]);
  // Predicate slot 3 takes precedence: when it is used, slots 0 to 2 are not listed.
  if (n.predicates[3].predUsed) {
    scListHwPredicate(n.predicates[3].predNegate, n.predicates[3].predReg, line, lineSize);
  } else {
    static constexpr uint32_t kOrder[3] = {1, 0, 2};
    for (uint32_t slot : kOrder)
      if (n.predicates[slot].predUsed)
        scListHwPredicate(n.predicates[slot].predNegate, n.predicates[slot].predReg, line, lineSize);
  }
  scPadToColumn(line, lineSize, kScListColumns[1]);

  const bool indexed = n.operandFlags & scnodelist::kIndexedOperand;
  const bool resolved = n.auxFlags & scnodelist::kResolvedLocation;
  const uint32_t index = scListHwMnemonic(n.opcode, n.condition, scnodelist::saturate(n), indexed,
                                          n.extraComponents, line, lineSize, resolved, 0);
  const ScHwOpcodeInfo* row = scHwOpcodeRow(index);
  // With no row there are no format flags, so the line ends after the mnemonic, without suffixes
  // or operands.
  if (!row) return;
  const uint32_t flags = row->formatFlags;
  // The end row's own opcode word doesn't stand for the node, so there the key comes from the
  // node: opcode 0x84811424 gives 0x1424.
  const uint32_t key = index == kScHwEndRow ? (n.opcode & 0xffff) : (row->opcodeWord & 0xffff);

  switch (scnodelist::counterOperation(n)) {
    case 1: scListAppendFormat(line, lineSize, "_Inc%d", int32_t(scnodelist::counterIncrement(n))); break;
    case 2: scListAppend(line, lineSize, "_Reset"); break;
    case 3: scListAppend(line, lineSize, "_ResetAll"); break;
    default: break;
  }
  if (scnodelist::loopCounterSelector(n) == 1) scListAppend(line, lineSize, "_lpc0");
  else if (scnodelist::loopCounterSelector(n) == 2) scListAppend(line, lineSize, "_lpc2");

  if (n.markFlags & kScMarkSigned) scListAppend(line, lineSize, "_Sign");
  if (n.markFlags & scnodelist::kCheckMark) scListAppend(line, lineSize, "_Chk");
  if (n.passFlags3 & scnodelist::kSplitMark) scListAppend(line, lineSize, "_S");
  if (n.groupFlags & scnodelist::kSvccMark) scListAppend(line, lineSize, "_Svcc");
  if (n.groupFlags & scnodelist::kRangeCheck) scListAppend(line, lineSize, "_RC");
  if (scnodelist::endFlag(n)) scListAppend(line, lineSize, "_End");

  // The write mask lives in a different field for each opcode range. Key 0x0ff0 is excluded here
  // and matches neither later range, so it gets no mask. For UAV atomics the address mask comes
  // from setUavFields, where three components give (1 << 3) - 1 = 7.
  if (in(key, 0x0f00, 0x0fff) && key != 0x0ff0)
    scListAppend(line, lineSize, scListMaskName(n.dst.extra, colour));
  else if (key == 0x1800 || key == 0x1801 || key == 0x1808)
    scListAppend(line, lineSize, scListMaskName(n.addressMask(), colour));
  else if (in(key, 0x1810, 0x18e0))
    scListAppend(line, lineSize, scListMaskName(scnodelist::unitMask(n), colour));

  if (n.groupFlags & scnodelist::kPlusMark) scListAppend(line, lineSize, " +");
  if (n.groupFlags & scnodelist::kHashMark) scListAppend(line, lineSize, " #");
  scPadToColumn(line, lineSize, kScListColumns[2]);

  // Index of the stop that ends the next operand. Without a destination it stays 3, so source 0
  // moves left into the destination's place.
  uint32_t column = 3;
  if (flags & 0x0008) {
    // In this form dst.reg holds a component number, not a register number.
    if ((n.operandFlags & scnodelist::kCrfOperand) && indexed) {
      scListAppend(line, lineSize, "CRF");
      scListAppend(line, lineSize, scListComponentName(n.dst.reg, colour));
    } else {
      const uint16_t vn = scnodelist::valueNumber(n.dst);
      scListHwRegister(n.opcode, n.dst.kind, scnodelist::indexBank(n.dst), n.dst.reg, &vn,
                       scnodelist::suffixCode(n), line, lineSize, 1, showValueNumbers);
      if (n.dst.relBase != -1)
        scListAppendFormat(line, lineSize, " X%d %d,", int32_t(n.dst.relBase), int32_t(n.dst.relReg));
      if (n.dst.kind == 1) scListAppendFormat(line, lineSize, ":%d,", int32_t(n.dst.relReg));
    }
    scPadToColumn(line, lineSize, kScListColumns[3]);
    column = 4;
  }

  // Source 0 or the immediate.
  if (flags & 0x2000) {
    if (resolved)
      scListAppendFormat(line, lineSize, "Loc=%d", n.target ? int32_t(n.target->index) : -1);
    else if (n.opcode == 0x84811424)
      scListAppendFormat(line, lineSize, "0x%x, 0x%x", n.src[0].reg, n.src[1].reg);
    else
      scListAppendFormat(line, lineSize, "0x%x", n.src[0].reg);
  } else if (flags & 0x0020) {
    const uint16_t vn = scnodelist::valueNumber(n.src[0]);
    ScHwSourceArgs a = nodeSource(n, 0, versionWord, showValueNumbers, &vn);
    // For this opcode source 1's register field carries a component selector for source 0.
    if (n.opcode == 0x80830ca4) {
      a.componentSelect = n.src[1].reg;
    } else if (n.opcode & kClassShift) {
      a.amount = scnodelist::source0Shift(n);
    }
    a.shiftEnable = 1;
    // A comma is needed when source 1 follows, either as an immediate (0x1000) or as a register
    // (0x0040).
    a.trailingComma = (flags & 0x1040) != 0;
    scListHwSource(a, line, lineSize);
    appendSourceTail(line, lineSize, n.src[0]);
    scPadToColumn(line, lineSize, kScListColumns[column]);
    if (column < 12) ++column;
  }

  // With flag 0x1000 this is a packed immediate rather than a register number. For emitKey opcodes
  // bits 0-3 are the mask, 6-9 the group and 10-14 the output: 0xc4f prints group 1, o3 and mask
  // 15.
  const uint32_t r1 = n.src[1].reg;
  if (flags & 0x1000) {
    if (n.opcode & kClassSampler) {
      scListAppendFormat(line, lineSize, "0x%x", scnodelist::samplerCode(n));
    } else if (in(key, 0x1100, 0x1107)) {
      scListAppendFormat(line, lineSize, "Vtx = %d, Grp = %d, Ecnt = %d", int32_t(r1 & 0xff),
                         int32_t(scnodelist::fetchGroup(n)), int32_t(scnodelist::fetchCount(n)));
    } else if (emitKey(key)) {
      scListAppendFormat(line, lineSize, "Grp = %d, o%d", int32_t(r1 >> 6 & 15), int32_t(r1 >> 10 & 31));
      scListAppend(line, lineSize, scListMaskName(r1 & 15, false));
    } else if (emitIoKey(key)) {
      // The output index is in a register here, so blanks end this text and the O[R] part is added
      // from source 2 further down.
      scListAppendFormat(line, lineSize, "Grp = %d,      ", int32_t(r1 >> 6 & 15));
    } else {
      scListAppendFormat(line, lineSize, "0x%x", r1);
    }
  } else if (flags & 0x0040) {
    if (key == 0x1102 || key == 0x1103) {
      scListAppendFormat(line, lineSize, "Vtx = [R%d], Grp = %d, Ecnt = %d", int32_t(r1),
                         int32_t(scnodelist::fetchGroup(n)), int32_t(scnodelist::fetchCount(n)));
    } else if (key == 0x1106 || key == 0x1107) {
      // Register numbers from 112 up map to ILPC0 onward, so 114 prints ILPC2. Converting to
      // signed before subtracting keeps a smaller number from wrapping.
      scListAppendFormat(line, lineSize, "Vtx = [ILPC%d], Grp = %d, Ecnt = %d", int32_t(r1) - 112,
                         int32_t(scnodelist::fetchGroup(n)), int32_t(scnodelist::fetchCount(n)));
    } else {
      const uint16_t vn = scnodelist::valueNumber(n.src[1]);
      ScHwSourceArgs a = nodeSource(n, 1, versionWord, showValueNumbers, &vn);
      a.amount = scnodelist::source1Offset(n);
      a.offsetEnable = (flags & 0x0200) != 0;
      a.trailingComma = (flags & 0x0080) != 0;
      scListHwSource(a, line, lineSize);
      appendSourceTail(line, lineSize, n.src[1]);
    }
    scPadToColumn(line, lineSize, kScListColumns[column]);
  }

  // Tested on the key before the flags, so these opcodes print source 2 as an output index even
  // when flag 0x0080 is clear. The mask still comes from source 1's low four bits.
  if (emitIoKey(key)) {
    scListAppendFormat(line, lineSize, "O[R%d]", int32_t(n.src[2].reg));
    scListAppend(line, lineSize, scListMaskName(r1 & 15, false));
  } else if (flags & 0x0080) {
    const uint16_t vn = scnodelist::valueNumber(n.src[2]);
    ScHwSourceArgs a = nodeSource(n, 2, versionWord, showValueNumbers, &vn);
    scListHwSource(a, line, lineSize);
    appendSourceTail(line, lineSize, n.src[2]);
  }

  if (in(key, 0x1400, 0x1441))
    scListAppendFormat(line, lineSize, "startChannel = %d", int32_t(n.startComponent()));

  if (flags & 0x0800) {
    const uint32_t slots = scnodelist::delaySlots(n);
    if (n.opcode == 0x82021901 || n.opcode == 0x82061911 || n.opcode == 0x86061913) {
      // A cursor of -1 begins the search, and a single call is made, so one target at most is
      // listed. Failure or a null state prints "Routine=?".
      int32_t cursor = -1;
      uint32_t phase = 0;
      if (state && scNextInterfaceCallTarget(state, n.interfaceIndex, &cursor, n.interfaceSlot, &phase))
        scListAppendFormat(line, lineSize, "Routine=%d, Delayed Slot=%d", int32_t(phase), int32_t(slots));
      else
        scListAppendFormat(line, lineSize, "Routine=?, Delayed Slot=%d", int32_t(slots));
    } else {
      // A branch with no target instruction falls back to its block number, so the Loc value can
      // be either kind of index.
      const int32_t loc = n.target ? scInstructionIndex(n.target) : n.targetBlock;
      scListAppendFormat(line, lineSize, "Loc=%d, Delayed Slot=%d", loc, int32_t(slots));
    }
  }

  if (flags & 0x4000) {
    scListAppendFormat(line, lineSize, "u#=%d, mask=%d, redu=", int32_t(scnodelist::unitNumber(n)),
                       int32_t(scnodelist::unitMask(n)));
    const uint32_t op = scnodelist::reductionOperation(n);
    const bool b = listB(key);
    // Codes beyond the chosen table are printed as numbers, which also keeps the index in bounds:
    // 9 is "cmp_exch" in kReduceB but a plain 9 for kReduceA.
    if (op < (b ? 13u : 9u)) scListAppend(line, lineSize, (b ? kReduceB : kReduceA)[op]);
    else scListAppendFormat(line, lineSize, "%d", int32_t(op));
  } else if (flags & 0x8000) {
    scListAppendFormat(line, lineSize, "u#=%d, mask=%d", int32_t(scnodelist::unitNumber(n)),
                       int32_t(scnodelist::unitMask(n)));
  }
}

// Appends without clearing, unlike scListHwInstruction, so the buffer must already hold a
// terminated string. The predicate column stays blank.
void scListPhiFunction(const ScPhiFunction* phi, char* line, uint32_t lineSize) {
  if (!line || lineSize == 0 || !phi) return;
  scListAppend(line, lineSize, " ");
  scPadToColumn(line, lineSize, kScListColumns[0]);
  scPadToColumn(line, lineSize, kScListColumns[1]);
  scListAppend(line, lineSize, "phi-function");
  scPadToColumn(line, lineSize, kScListColumns[2]);
  const uint32_t mask = phi->result.extra & 15;
  if (mask == 0) return;  // no component to list
  // Finds the lowest component written: mask 6 (binary 0110) gives c = 1. The zero test above is
  // what guarantees that the loop ends. Value numbers are listed for this component alone.
  uint32_t c = 0;
  while (!(mask >> c & 1)) ++c;
  scListNodeBank(line, lineSize, phi->result.kind, false);
  scListAppendFormat(line, lineSize, "%d(%d)", int32_t(phi->result.reg),
                     int32_t(scnodelist::valueNumber(phi->result, c)));
  scPadToColumn(line, lineSize, kScListColumns[3]);
  uint32_t printed = 0;
  // Lists at most nine operands; further ones are dropped silently. Operands without an entry for
  // component c are skipped and take up no column.
  for (const ScPhiOperand* o = phi->operands; o && printed < 9; o = o->next) {
    if (!o->operand.perComponent[c]) continue;
    scListNodeBank(line, lineSize, o->operand.kind, false);
    scListAppendFormat(line, lineSize, "%d(%d)", int32_t(o->operand.reg),
                       int32_t(scnodelist::valueNumber(o->operand, c)));
    ++printed;
    // Stops 4 to 11 follow operands one to eight; the ninth ends the line and needs no padding.
    if (printed <= 8) scPadToColumn(line, lineSize, kScListColumns[3 + printed]);
  }
}
