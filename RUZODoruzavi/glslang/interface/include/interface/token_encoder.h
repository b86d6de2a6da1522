// The token encoder of the link: every linked stage becomes one token program
// for the shader back end (shader-model-4.1 tokens, the Direct3D 10/11 opcode
// and operand layout, with the back end's private opcodes from 512 up). The
// declaration encoders write the stage's declarations; the instruction
// encoder turns each instruction record into one instruction (two for a
// vector move that crosses a register boundary).
//
// Tokens go into a code buffer that grows as it is written, so no encoding
// writes past its room. Input the encoder cannot express (an operation or an
// operand form outside its tables, an instruction of 128 tokens or more) is
// reported on the standard error stream and recorded as the thread's link
// fault (link_fault); the function answers false and the link fails with
// kLinkFaultStatus. Nothing here ends the process.
#pragma once

#include <cstdint>

#include "interface/layouts.h"
#include "interface/rtl_dump.h"

struct ProgramObject;

// ---- Code buffers: tokens with their count and room, on the C heap.
struct ms_CodeBuffer {
  uint32_t* tokens;
  uint32_t count;     // tokens written
  uint32_t capacity;  // tokens the block has room for
};
// Makes room for `tokens` tokens in all (keeping what is written). When no
// memory can be had the block stays as it was, a token that does not fit is
// dropped, and the thread's link fault is recorded.
void ms_reserve(ms_CodeBuffer* buffer, uint32_t tokens);
// Appends one token, growing the block when it is full.
void ms_put(ms_CodeBuffer* buffer, uint32_t token);
// Inserts one token at `position`, moving the tokens after it by one.
void ms_insert(ms_CodeBuffer* buffer, uint32_t position, uint32_t token);
// Frees the block and clears the record.
void ms_release(ms_CodeBuffer* buffer);

// ---- Version tokens.
inline constexpr uint32_t kMsVersionVertex = 0x10041;
inline constexpr uint32_t kMsVersionGeometry = 0x20041;
inline constexpr uint32_t kMsVersionFragment = 0x41;

// ---- Opcode tokens.
inline constexpr uint32_t kMsOpcodeMask = 0x7FF;
inline constexpr uint32_t kMsControlShift = 11;
inline constexpr uint32_t kMsLengthShift = 24;
inline constexpr uint32_t kMsLengthLimit = 128;  // instruction lengths stay below it
inline constexpr uint32_t kMsExtendedBit = 1u << 31;

// Opcodes the encoders name (the format's numbers; 512 and up private).
inline constexpr uint32_t kMsOpCall = 4;
inline constexpr uint32_t kMsOpLabel = 44;
inline constexpr uint32_t kMsOpMov = 54;
inline constexpr uint32_t kMsOpRet = 62;
inline constexpr uint32_t kMsOpCustomData = 53;
inline constexpr uint32_t kMsOpDclResource = 88;
inline constexpr uint32_t kMsOpDclConstantBuffer = 89;
inline constexpr uint32_t kMsOpDclSampler = 90;
inline constexpr uint32_t kMsOpDclIndexRange = 91;
inline constexpr uint32_t kMsOpDclOutputTopology = 92;
inline constexpr uint32_t kMsOpDclInputPrimitive = 93;
inline constexpr uint32_t kMsOpDclMaxOutputVertexCount = 94;
inline constexpr uint32_t kMsOpDclInput = 95;
inline constexpr uint32_t kMsOpDclInputSgv = 96;
inline constexpr uint32_t kMsOpDclInputSiv = 97;
inline constexpr uint32_t kMsOpDclInputPs = 98;
inline constexpr uint32_t kMsOpDclInputPsSgv = 99;
inline constexpr uint32_t kMsOpDclInputPsSiv = 100;
inline constexpr uint32_t kMsOpDclOutput = 101;
inline constexpr uint32_t kMsOpDclOutputSiv = 103;
inline constexpr uint32_t kMsOpDclTemps = 104;
inline constexpr uint32_t kMsOpDclIndexableTemp = 105;
inline constexpr uint32_t kMsOpDclResourceKind = 544;  // private: a resource kind, operand type 14
inline constexpr uint32_t kMsCustomDataImmediateConstants = 3;

// The opcode-specific control bits (bits 11-23 of the token, already
// shifted) of a control code; every code has a value (0 for most).
uint32_t ms_control_bits(uint32_t controlCode);

// Writes an opcode token: opcode, the control of `controlCode`, `length`
// (0 when the caller patches it later), and, when `extendedWord` is not
// zero, bit 31 and the sample-controls token (bits 9-20: its low 12 bits).
// Opcode 94 appends `data[0]`; opcode 53 writes the custom-data block of
// `dataClass` with `dataCount` words of `data`. False (a fault) for a length
// of 128 or more, or a custom-data block without data.
bool GetOpecodeToken_SM40(ms_CodeBuffer* cursor, uint32_t opcode, uint32_t controlCode,
                          uint32_t length, uint32_t extendedWord, const uint32_t* data,
                          uint32_t dataClass, uint32_t dataCount);

// ---- Operand tokens.
enum MsOperandType : uint32_t {
  kMsTemp = 0,
  kMsInput = 1,
  kMsOutput = 2,
  kMsIndexableTemp = 3,
  kMsImmediate32 = 4,
  kMsSampler = 6,
  kMsResource = 7,
  kMsConstantBuffer = 8,
  kMsImmediateConstantBuffer = 9,
  kMsLabel = 10,
  kMsInputPrimitiveId = 11,
  kMsOutputDepth = 12,
  kMsNull = 13,
  kMsResourceKind = 14,  // private
};
enum MsComponents : uint32_t { kMsComp0 = 0, kMsComp1 = 1, kMsComp4 = 2 };
enum MsSelection : uint32_t { kMsSelectMask = 0, kMsSelectSwizzle = 1, kMsSelectOne = 2 };
enum MsIndexRep : uint32_t { kMsIndexImm32 = 0, kMsIndexRelative = 2, kMsIndexImm32Relative = 3 };
inline constexpr uint32_t kMsSwizzleXyzw = 0xE4;
inline constexpr uint32_t kMsModifierNegate = 1;
inline constexpr uint32_t kMsModifierAbs = 2;

// A register reference: what one operand names, before it becomes tokens.
// Relative parts are references of their own (collected heap).
inline constexpr int32_t kMsOffsetUnset = -1;
struct ms_RegRef {
  uint32_t type;        // MsOperandType
  uint32_t reg;         // 20 bits: index 1 of a two-dimensional operand, else index 0
  uint32_t firstIndex;  // 4 bits: index 0 of a two-dimensional operand
  uint32_t dimension;   // 0, 1 or 2
  uint32_t count;       // 16-byte registers covered
  uint32_t components;  // MsComponents
  uint32_t selection;   // MsSelection
  uint32_t swizzle;     // four 2-bit selectors, x in bits 0-1
  uint32_t mask;        // bits 0-3, x first
  uint32_t modifier;    // 0, kMsModifierNegate, kMsModifierAbs
  int32_t registerOffset;   // as a relative index: registers added to the immediate part
  ms_RegRef* relative;       // indexes `reg`
  ms_RegRef* relativeFirst;  // is index 0 (a vertex number in a register)
};

// An operand as tokens: the operand token, its extended token, immediate
// values, and per index the immediate and the relative operand.
struct ms_OperandDesc {
  uint32_t token;
  uint32_t extended;  // written when bit 31 of token is set
  uint32_t immediates[4];
  uint32_t immediateCount;  // 0, 1 or 4 (operand type 4)
  struct {
    uint32_t immediate;
    ms_OperandDesc* relative;  // representations 2 and 3
  } index[2];
};

// Operand token fields.
constexpr uint32_t ms_operand_token(uint32_t components, uint32_t selection, uint32_t selector,
                                    uint32_t type, uint32_t dimension, uint32_t rep0 = 0,
                                    uint32_t rep1 = 0) {
  return (components & 3) | (components == kMsComp4 ? (selection & 3) << 2 : 0) |
         (selector & 0xFF) << 4 | (type & 0xFF) << 12 | (dimension & 3) << 20 | (rep0 & 7) << 22 |
         (rep1 & 7) << 25;
}

// Builds the description from a reference; false (a fault) for a form the
// format cannot carry.
bool GenerateCombineReg_Helper_SM40(ms_OperandDesc* description, const ms_RegRef* reference,
                                    int32_t offset);
bool _CombineReg_SM40(ms_OperandDesc* description, const ms_RegRef* reference);
// An immediate operand of one or four values.
bool CombineRegIMM32_SM40(ms_OperandDesc* description, const uint32_t* values, uint32_t count,
                          uint32_t modifier);
// Writes the operand's tokens (relative parts included); false (a fault)
// for an index dimension of 3 or an unknown representation.
bool GetOperandToken_SM40(ms_CodeBuffer* cursor, const ms_OperandDesc* description);
bool GetOperandToken_Rel_SM40(ms_CodeBuffer* cursor, const ms_OperandDesc* description);

// ---- RTL codes and operand kinds of the unit dump that the encoders and
// the stage builder read.
inline constexpr uint16_t kRtlCodeLabel = 9;
inline constexpr uint16_t kRtlMove = 20;
inline constexpr uint16_t kRtlCall = 23;
inline constexpr uint16_t kRtlReturn = 24;
inline constexpr uint16_t kRtlEmit = 60;
inline constexpr uint8_t kOperandCodeLabel = 9;
inline constexpr uint8_t kOperandConst = 32;
// A vertex-indexed symbol (gl_in[i].x): kind 44, written as 0 by the dump.
inline constexpr uint8_t kOperandVertexIndexed = 44;
inline constexpr uint8_t kOperandVertexIndexedDump = 0;

inline uint32_t rtl_access_class(const rtl_operand_descriptor& o) { return o.accessClass & 0xF; }

// ---- The instruction encoder.

// An instruction record as the stage builder hands it over: its rewritten
// copy, and per operand the descriptor its symbol resolved to (null where
// the operand names no symbol).
struct ms_Instruction {
  rtl_insn_dump_record record;
  sl_RegDesc* descriptors[kRtlInsnOperands];
};

// Operand context, from EncodeInstruction to EncodeOperand.
struct ms_OperandContext {
  bool destination;
  bool moveSource;
  bool notTexture;
  bool resource;
  uint32_t destinationSwizzle;
  uint32_t overrideType;  // 0 none
};

// Per-thread scratch of the operand being written.
struct ms_Scratch {
  ms_RegRef reference;
  ms_RegRef relative;
  ms_RegRef wrapper;  // the sampler wrapper of the last resource operand
  bool wrapperBuilt;
};

// The immediate-constant pool of a stage (collected heap).
struct ms_ConstantPool {
  uint32_t* words;
  uint32_t count;
  uint32_t capacity;
};
// Word positions; UINT32_MAX (a fault) when the pool cannot grow.
uint32_t ms_pool_scalar(uint32_t value);
uint32_t ms_pool_vector(const uint32_t* values, uint32_t count);

// Machine modes of the records.
uint32_t ms_mode_size(uint32_t mode);   // bytes
uint32_t ms_mode_class(uint32_t mode);  // 0 to 13
bool ms_mode_integer(uint32_t mode);
bool ms_mode_double(uint32_t mode);

// Appends one instruction (or two for a split move); false on a fault.
bool EncodeInstruction(const rtl_unit_dump* unit, ms_Instruction* instruction,
                       ms_CodeBuffer* cursor);
// Opcode of the record, which it may rewrite; `extra` receives the second
// destination when *extraFlag is set. UINT32_MAX (a fault) for a code
// outside the table.
uint32_t rtl_code_to_ms_code(ms_Instruction* instruction, rtl_operand_descriptor* extra,
                             bool* extraFlag);
uint32_t GetOpecodeControl(const rtl_insn_dump_record* record);
// Writes one operand; answers its reference's swizzle, or UINT32_MAX on a fault.
uint32_t EncodeOperand(const rtl_unit_dump* unit, rtl_operand_descriptor* operand,
                       sl_RegDesc* descriptor, ms_CodeBuffer* cursor,
                       const ms_OperandContext* context);
bool GetMsRegForOp(const rtl_unit_dump* unit, ms_RegRef* reference,
                   rtl_operand_descriptor* operand, sl_RegDesc* descriptor,
                   const ms_OperandContext* context);
// Resource dimension of a sampler kind (basic type - 7); UINT32_MAX (a
// fault) above 41.
uint32_t get_resource_dim(uint32_t samplerKind);
bool EncodeSplitMove(const rtl_unit_dump* unit, ms_Instruction* instruction,
                     ms_CodeBuffer* cursor, uint32_t size, uint32_t offset);

// ---- Direct-register operands: made by the link (output copies, the null
// register), read only by the instruction encoder. Kind 35, access class 9;
// the fields sit in the first sub-record's bytes (descriptor offsets 16-25).
inline constexpr uint8_t kAccessDirectRegister = 9;
struct ms_DirectRegister {
  uint32_t file;  // MsOperandType
  uint32_t reg;
  uint32_t mask;
  uint32_t count;       // 1
  uint32_t firstIndex;  // 0
  uint32_t dimension;
  uint32_t swizzle;
};
void ms_set_direct_register(rtl_operand_descriptor* operand, const ms_DirectRegister& fields);
ms_DirectRegister ms_direct_register(const rtl_operand_descriptor* operand);
// The null register: file 13, count 1.
void ms_set_null_register(rtl_operand_descriptor* operand);

// ---- The declaration encoders: 1, or 0 when a sampler type has no row
// (the declarations written so far stay) or on a fault.
int EncodeVertexExecutable(ProgramObject* program, ms_CodeBuffer* cursor);
int EncodeGeometryExecutable(ProgramObject* program, ms_CodeBuffer* cursor);
int EncodeFragmentExecutable(ProgramObject* program, ms_CodeBuffer* cursor);
