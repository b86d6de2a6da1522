// The RTL layer's part of the per-thread compiler record: the emit state of
// the function being expanded and the shared objects of one compile.
#pragma once

#include <cstdint>

#include "fe/real.h"

struct rtx_def;
struct htab;

// One saved insn chain on the sequence stack (or a spare entry).
struct insn_sequence_entry {
  rtx_def* first;
  rtx_def* last;
  insn_sequence_entry* next;
};

inline constexpr int kRtlHardRegisters = 19;
inline constexpr int kRtlVirtualRegisters = 5;
inline constexpr int kRtlSmallConstants = 3;  // values 0, 1, 2
inline constexpr int kRtlModes = 39;
inline constexpr int kRtlSmallInts = 129;     // -64 to 64

struct compiler_rtl_band {
  int32_t byteMode;
  int32_t wordMode;
  int32_t pointerMode;
  int32_t nextPseudo;
  rtx_def* firstInsn;
  rtx_def* lastInsn;
  insn_sequence_entry* sequenceStack;
  int32_t nextInsnId;
  uint32_t regTableCapacity;
  uint8_t* regPointerAlign;  // C heap, a byte per register
  rtx_def** regTable;        // collected heap, an rtx per register
  int32_t nextLabelNumber;
  // Shared objects of the compile.
  rtx_def* pc;
  rtx_def* cc0;
  rtx_def* stackPointer;
  rtx_def* framePointer;
  rtx_def* hardFramePointer;
  rtx_def* argPointer;
  rtx_def* virtualRegs[kRtlVirtualRegisters];
  rtx_def* hardRegs[kRtlHardRegisters];
  rtx_def* smallConstants[kRtlSmallConstants][kRtlModes];
  rtx_def* constTrue;
  real_number realZero, realOne, realTwo, realMinusOne, realHalf;
  rtx_def* addressBase;
  rtx_def* smallInts[kRtlSmallInts];
  htab* constIntTable;
  htab* constDoubleTable;
  htab* memAttrsTable;
  htab* regAttrsTable;
  insn_sequence_entry* spareSequences;
  // The list allocators' spare nodes.
  rtx_def* spareInsnLists;
  rtx_def* spareExprLists;
  // Per code, the first operand slot that can hold an rtx (-1: none),
  // filled at the start of every compile.
  int32_t firstRtxOperand[222];
};

// The GPU target's per-compile register tables.
inline constexpr int kCrxClasses = 7;
struct crx_target_band {
  uint64_t classSets[kCrxClasses];
  uint8_t fixed[kRtlHardRegisters];
  uint64_t fixedSet;
  uint32_t classSizes[kCrxClasses];
  int32_t subclasses[kCrxClasses][kCrxClasses];
  int32_t subunions[kCrxClasses][kCrxClasses];
  int32_t superunions[kCrxClasses][kCrxClasses];
  uint8_t modeHasRegisters[kRtlModes];
  uint8_t classHoldsMode[kCrxClasses][kRtlModes];
  uint8_t registersPerMode[kRtlHardRegisters][kRtlModes];
  int32_t naturalMode[kRtlHardRegisters];
};

// The RTL printer's per-thread state.
struct rtl_printer_band {
  void* stream;  // a FILE*
  int32_t sawClose;
  int32_t indent;
  int32_t simple;
  int32_t graph;
  int32_t defaultCount;
  const char* prefix;      // null: empty
  int32_t dumpUnnumbered;  // the dump option that prints "#" for insn numbers
};

// The GPU target's code-generation state: the recognition state, the insn
// codes of the operation tables, the move-mode answers, the frame
// description and the output text buffers.
inline constexpr int kOperationTables = 118;
inline constexpr int32_t kInsnCodeNone = 108;
inline constexpr int kRecogOperands = 5;
struct crx_codegen_band {
  rtx_def* recogOperands[kRecogOperands];
  rtx_def* recogInsn;
  int32_t volatileOk;
  // Insn codes per operation table and mode, and the block-move and
  // block-compare tables per mode.
  int32_t optabCodes[kOperationTables][kRtlModes];
  int32_t blockMoveCodes[kRtlModes];
  int32_t blockMoveCodesAlt[kRtlModes];
  int32_t blockCompareCodes[3][kRtlModes];
  // Per mode: a hard register loads or stores it with one recognised set.
  uint8_t directLoad[kRtlModes];
  uint8_t directStore[kRtlModes];
  // Per (wider, narrower) float mode: the extension insn reads a mem.
  uint8_t floatExtendFromMem[kRtlModes][kRtlModes];
  // The frame description of the current function.
  uint8_t savedRegs[kRtlHardRegisters];
  int32_t lastSavedReg;
  int32_t saveKind;
  int32_t saveCount;
  int32_t frameSize;
  uint8_t framePointerNeeded;
  char outputText0[40];
  char outputText1[40];
  char outputText2[100];
};
