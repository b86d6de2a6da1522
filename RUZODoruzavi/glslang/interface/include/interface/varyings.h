// Register allocation of the link and the matching of varyings between
// neighbouring stages. Every `sl_RegDesc` of a stage gets its primary
// register word (where the stage reads or computes the value) and, for a
// value that leaves the stage, its secondary word (the output register it is
// copied to). The varying interface has 32 registers of 16 bytes per side.
//
// A varying for which no register is left and a budget that a program
// exceeds fail the link without a report (link_out_of_room); an inconsistent
// request is reported on the standard error stream (link_fault). Either is
// recorded as the thread's link fault, and the link fails with
// kLinkFaultStatus. Nothing here ends the process.
#pragma once

#include <cstdint>

#include "interface/layouts.h"

struct ProgramObject;

// ---- Register words of sl_RegDesc (primary, secondary).
// bits 0-7 the register file (kRegFileMask), 8-11 the constant buffer,
// 12-31 the byte offset (kRegOffsetShift); all ones: not yet assigned.
enum RegisterFile : uint32_t {
  kRegFileTemp = 0,
  kRegFileInput = 1,
  kRegFileOutput = 2,
  kRegFileIndexableTemp = 3,
  kRegFileSampler = 6,
  kRegFileConstantBuffer = 8,
  kRegFileImmediateConstantBuffer = 9,
  kRegFilePrimitiveId = 11,
  kRegFileDepthOutput = 12,
};
inline constexpr uint32_t kRegBufferMask = 0xFu << kRegBufferShift;
inline constexpr uint32_t kRegOffsetUnassigned = 0xFFFFF;  // bits 12-31 all ones

// Assigned words (primaryAssigned, secondaryAssigned): bits 0-15 the register
// count, bits 16-17 the index dimension of the operand. Non-zero: the word
// keeps its register.
inline constexpr uint32_t kAssignedCountMask = 0xFFFF;
inline constexpr uint32_t kAssignedDimensionShift = 16;
inline constexpr uint32_t kAssignedDimensionMask = 0x3u << kAssignedDimensionShift;

constexpr uint32_t reg_file_of(uint32_t word) { return word & kRegFileMask; }
constexpr uint32_t reg_buffer_of(uint32_t word) {
  return (word & kRegBufferMask) >> kRegBufferShift;
}
constexpr uint32_t reg_offset_of(uint32_t word) { return word >> kRegOffsetShift; }
constexpr bool reg_unassigned(uint32_t word) { return reg_offset_of(word) == kRegOffsetUnassigned; }
constexpr uint32_t assigned_count_of(uint32_t a) { return a & kAssignedCountMask; }
constexpr uint32_t assigned_dimension_of(uint32_t a) {
  return (a & kAssignedDimensionMask) >> kAssignedDimensionShift;
}

// ---- Per-thread allocation state (in the link band). Cleared after each
// stage's executable is built; the packing tables by VerifyAndAllocInOut.
inline constexpr uint32_t kVaryingRegisters = 32;
inline constexpr uint32_t kIndexableTempCursors = 4;
struct sl_VaryingPacking {
  uint8_t inputBytes[kVaryingRegisters];
  uint8_t inputQualifier[kVaryingRegisters];  // 0: free
  uint8_t outputBytes[kVaryingRegisters];
  uint8_t outputQualifier[kVaryingRegisters];  // 0: free
};
struct sl_AllocState {
  uint32_t tempCursor;                              // bytes
  uint32_t indexableCursor[kIndexableTempCursors];  // bytes; only the first advances
  uint32_t samplerCursor;                           // bytes
  uint32_t currentConstantBuffer;
  uint32_t vertexInputCursor;     // registers
  uint32_t fragmentOutputCursor;  // registers
  sl_VaryingPacking packing;
};

// Kinds of AllocRegVec and AllocInOutRegisters.
enum AllocKind : uint32_t {
  kAllocByClass = 0,      // the primary word by class code
  kAllocWorkingCopy = 1,  // the primary word as a plain temporary
  kAllocSecondary = 2,    // the secondary word
};

// The first register of user varyings on `side` (1 inputs, 2 outputs) of a
// stage code.
uint32_t FirstVaryingRegister(uint32_t side, uint32_t stageCode);

// Allocates every descriptor of descriptor vector `vector` (RegDescVector).
// False when a fault was recorded.
bool AllocRegVec(ProgramObject* program, int vector, uint32_t stageCode, uint32_t kind);
// Non-zero when the descriptor's class is handled.
int AllocInOutRegisters(ProgramObject* program, sl_RegDesc* descriptor, uint32_t stageCode,
                        uint32_t kind);
// The fallbacks for an input or output word still unassigned. False when a
// fault was recorded (no register left, an inconsistent request).
bool AllocInOut1(sl_RegDesc* descriptor, uint32_t stageCode, bool output);
bool AllocInOut2(sl_RegDesc* descriptor, uint32_t stageCode, bool output);
// Gives a matched user varying one register range on both sides from
// register `first`. False (a fault) when no register is left.
bool PairVaryingRegisters(sl_RegDesc* input, sl_RegDesc* output, uint32_t first, bool pack);
// Makes a whole array used; the elements it did not use become excluded.
// False when the excluded-elements bitmap cannot be allocated (a fault).
bool WidenArrayUse(sl_RegDesc* descriptor);
// 1 when the stage interfaces match and every varying has its registers,
// 0 when the link must fail.
int VerifyAndAllocInOut(ProgramObject* program);
// Where a geometry stage reads element `element` of gl_in's gl_ClipDistance
// or gl_CullDistance (`member`): the vertex stage's output register and
// component of that element, which the link placed. False when the vertex
// stage does not write that element.
bool PerVertexDistanceRegister(const char* member, uint32_t element, uint32_t* reg,
                               uint32_t* component);
// Where a geometry stage reads the member of gl_in (layout root `perVertex`)
// at byte `t` of gl_PerVertex: the input register and the first component.
// False when no member holds byte t.
bool PerVertexInputRegister(const sl_LayoutNode* perVertex, uint32_t t, uint32_t* reg,
                            uint32_t* component);
