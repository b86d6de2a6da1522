// Operand vocabulary of the back end: swizzles and write masks, decoding of
// SM4/SM5 operand tokens into IL operand slots, the mapping of IL operands
// onto register kinds and ids (with the I/O signature marks it makes), the
// immediate-range test, source-modifier edits and register queries.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Swizzles: selector arrays (4 × 0..3), packed swizzles (2 bits per
// selector, x lowest) and write masks (bits 0-3).
uint32_t scMaskToSwizzle(uint32_t mask);
uint32_t scPackedSwizzleMask(uint32_t swizzle);
uint32_t scSwizzleComponentMask(const uint32_t selectors[4]);
uint32_t scSwizzleMaskForWriteMask(const uint32_t selectors[4], uint32_t writeMask);
uint32_t scSwizzleIsNotIdentity(uint32_t writeMask, const uint32_t selectors[4]);
uint32_t scLastComponent(uint32_t mask);  // mask must not be 0
uint32_t scFirstComponentsMask(uint32_t n);
uint32_t scSourceReadMask(const ScIlInstruction* record, uint32_t slot);

// SM4/SM5 operand tokens. Both read no word at or past `end` and return the
// position after the operand, or null when it runs past `end` or is malformed.
const uint32_t* scDecodeSrcOperand(const uint32_t* cursor, const uint32_t* end,
                                   ScIlInstruction* record, uint32_t slot);
const uint32_t* scDecodeDestOperand(const uint32_t* cursor, const uint32_t* end,
                                    ScIlInstruction* record, ScIlDestOperand* destination,
                                    uint32_t control);
// IL register type of an SM4/SM5 operand type; kScNone for a type without one.
uint32_t scSm4OperandIlType(uint32_t sm4Type);
// Operand types 0-42 (40-42 and the 64-bit immediate and stream read as
// temporaries); larger ones have none.
inline constexpr uint32_t kScSm4OperandTypes = 43;

// One IL operand component to map, and its mapping.
struct ScMapOperand {
  uint32_t type;
  uint32_t subKind;
  uint32_t index;
  uint32_t index2;
  uint32_t component;
};
struct ScMappedRegister {
  uint32_t kind;
  uint32_t id;
};
inline constexpr uint32_t kScIlRegisterTypes = 87;  // 0 to 86
// The mapping by IL type: whether the type is mapped and the kind it maps
// to (types 1 and 3 may also give kind 7 or 0); one row per type 0 to 86.
struct ScIlRegisterRow {
  uint8_t mapped;
  uint8_t kind;
};
const ScIlRegisterRow* scIlRegisterTable(uint32_t* count);
// 1, or 0 when the type is not mapped or an index lies outside its table.
uint32_t scMapIlOperandRegister(const ScMapOperand* operand, ScMappedRegister* out,
                                ScCompileState* state, const ScIlInstruction* record,
                                ScInstruction* node, uint32_t perComponent);

uint32_t scIsRegisterIdC6Range(const ScInstruction* node, uint32_t id);
uint32_t scFirstUsedSignatureRegister(const ScCompileState* state, uint32_t flagged,
                                      uint32_t component);
int32_t scPackSm3RegisterNumber(const ScCompileState* state, const ScOperand* operand);
ScIndexableTemp* scFindIndexableTemp(ScCompileState* state, uint32_t regNumber);
// The indexable temporary an operand names by its array number (an IL
// operand's first index, a node operand's relBase, the number in a register
// id from 0xC9000): the records count it from the program's numbering base.
// Null for a negative number or when there is none.
ScIndexableTemp* scFindOperandArray(ScCompileState* state, int64_t array);
uint32_t scAddIndexableTemp(ScCompileState* state);  // 0 or kScOutOfMemory
uint32_t scImmediateOutOfRange(const ScInstruction* node, uint32_t source);
// Width of the immediate field of an opcode word, and whether the signed
// variant takes a bit off it; 0 when the opcode takes no immediate.
struct ScImmediateField {
  uint32_t opcode;
  uint8_t bits;
  uint8_t signedReduces;
};
const ScImmediateField* scImmediateFieldTable(uint32_t* count);
uint32_t scIsWrittenBetween(const ScInstruction* from, const ScInstruction* to, uint32_t id,
                            uint32_t kind);
uint32_t scHasSingleValue(ScCompileState* state, uint32_t id);
uint32_t scNegateHwSourceModifier(ScInstruction* node, uint32_t source);
uint32_t scAbsHwSourceModifier(ScInstruction* node, uint32_t source);
uint32_t scNegAbsHwSourceModifier(ScInstruction* node, uint32_t source);
