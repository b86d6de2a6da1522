// Compile-time evaluation of one hardware instruction whose sources are all
// known: the GPU's arithmetic on four 32-bit lanes (float, wrap-around
// integer, compare masks, shifts, selections, conversions), then the source
// modifiers, the destination scale and the destination modifiers the
// instruction carries. Pure functions; nothing is allocated.
#pragma once

#include <cstdint>

#include "shaderbackend/ir/records.h"

// How an opcode word the evaluator knows is computed.
enum class ScEvalOp : uint8_t {
  kFrc,
  kMove,
  kRoundNe,
  kRoundZ,
  kRoundPi,
  kRoundNi,
  kRcp,
  kRsq,
  kLog,
  kExp,
  kFmad,
  kFmad2,
  kSel,
  kFadd,
  kClamp,
  kMax,
  kMin,
  kFmul,
  kFcmp,
  kFltfx,
  kFxtfl,
  kImul32,
  kImad,
  kImul24,
  kImul16,
  kIcmp,
  kShl,
  kShr,
  kDeal,
  kImax,
  kImin,
  kIclamp,
  kNor,
  kAnd,
  kOr,
  kXor,
  kIadd,
  kIsub,
};

struct ScEvalOpcode {
  uint32_t word;
  ScEvalOp op;
};

// The opcode words the evaluator computes, each with its operation. Keyed by
// the whole word: B and BL name two words each, and only the compare forms
// are here. The integer multiply-add (0x84078000) has no row of the
// instruction-set table.
inline constexpr ScEvalOpcode kScEvalOpcodes[] = {
    {0x80030c00, ScEvalOp::kFrc},     {0x80030c04, ScEvalOp::kMove},
    {0x80030ca6, ScEvalOp::kMove},    {0x80411f00, ScEvalOp::kMove},
    {0x80030c10, ScEvalOp::kRoundNe}, {0x80030c11, ScEvalOp::kRoundZ},
    {0x80030c12, ScEvalOp::kRoundPi}, {0x80030c13, ScEvalOp::kRoundNi},
    {0x80030d00, ScEvalOp::kRcp},     {0x80030d01, ScEvalOp::kRsq},
    {0x80030d02, ScEvalOp::kLog},     {0x80030d03, ScEvalOp::kExp},
    {0x80070000, ScEvalOp::kFmad},    {0x80070100, ScEvalOp::kFmad2},
    {0x80070200, ScEvalOp::kSel},     {0x80070800, ScEvalOp::kFadd},
    {0x80070803, ScEvalOp::kClamp},   {0x80070804, ScEvalOp::kMax},
    {0x80070805, ScEvalOp::kMin},     {0xa0070801, ScEvalOp::kFmul},
    {0x80070806, ScEvalOp::kFcmp},    {0x82061910, ScEvalOp::kFcmp},
    {0x82061911, ScEvalOp::kFcmp},    {0x80830c07, ScEvalOp::kFltfx},
    {0x80830c08, ScEvalOp::kFxtfl},   {0x84070400, ScEvalOp::kImul32},
    {0x84078000, ScEvalOp::kImad},    {0x84830c80, ScEvalOp::kImul24},
    {0xa5070880, ScEvalOp::kImul24},  {0x84830c81, ScEvalOp::kImul16},
    {0xa5070881, ScEvalOp::kImul16},  {0x84830c8a, ScEvalOp::kIcmp},
    {0x8507088a, ScEvalOp::kIcmp},    {0x86061912, ScEvalOp::kIcmp},
    {0x86061913, ScEvalOp::kIcmp},    {0x84830c8c, ScEvalOp::kShl},
    {0x8507088c, ScEvalOp::kShl},     {0x84830c8d, ScEvalOp::kShr},
    {0x8507088d, ScEvalOp::kShr},     {0x84830ca0, ScEvalOp::kDeal},
    {0x848b0c88, ScEvalOp::kImax},    {0x850f0888, ScEvalOp::kImax},
    {0x848b0c89, ScEvalOp::kImin},    {0x850f0889, ScEvalOp::kImin},
    {0x848b0c8b, ScEvalOp::kIclamp},  {0x850f088b, ScEvalOp::kIclamp},
    {0x848b0c8e, ScEvalOp::kNor},     {0x850f088e, ScEvalOp::kNor},
    {0x848b0c8f, ScEvalOp::kAnd},     {0x850f088f, ScEvalOp::kAnd},
    {0x848b0c90, ScEvalOp::kOr},      {0x850f0890, ScEvalOp::kOr},
    {0x848b0c91, ScEvalOp::kXor},     {0x850f0891, ScEvalOp::kXor},
    {0x8c8b0c84, ScEvalOp::kIadd},    {0x8d0f0884, ScEvalOp::kIadd},
    {0x8c8b0c86, ScEvalOp::kIsub},    {0x8d0f0886, ScEvalOp::kIsub},
};
inline constexpr uint32_t kScEvalOpcodeCount = sizeof(kScEvalOpcodes) / sizeof(kScEvalOpcodes[0]);

// The conversion code under which FLTFX and FXTFL are evaluated.
inline constexpr uint32_t kScEvalConvertCode = 0x47c0;

// Bits of the destination modifier word (ScDestOperand::ilCopy[0]).
inline constexpr uint32_t kScDestSaturate = 1u << 0, kScDestBiasScale = 1u << 4;
// ScInstruction::passFlags1: the instruction must be kept as it is.
inline constexpr uint8_t kScKeepInstruction = 1u << 1;

// The destination modifier bits and the destination scale code of a node.
inline uint32_t scDestModifierBits(const ScInstruction& n) { return n.dst.ilCopy[0]; }
inline uint32_t scDestScaleCode(const ScInstruction& n) { return n.dst.ilCopy[1]; }
// The four value lanes of an operand-shaped result.
inline uint32_t* scOperandLanes(ScOperand& o) { return o.pass0 + 4; }
inline const uint32_t* scOperandLanes(const ScOperand& o) { return o.pass0 + 4; }

// The number of sources an opcode word reads: bits 17 and 18, one more for
// the three-source forms, one more for the immediate forms (bit 23).
uint32_t scOpcodeSourceCount(uint32_t opcode);

// Writes the four result lanes of `opcode` from `src` (sources 0-2, four
// lanes each; may be rewritten by the denormal flush). Returns 1 when it
// wrote them, 0 for an opcode word it does not know, a compare condition
// outside 1-6 or a conversion code other than kScEvalConvertCode (nothing is
// written then). IMUL32 and the integer multiply-add write lanes 0 and 1.
uint32_t scEvaluateHwOpcode(uint32_t opcode, uint32_t isSigned, uint32_t condition, int32_t shift,
                            uint32_t result[4], uint32_t src[3][4]);

// Source modifier codes 1 negate, 2 absolute, 3 negated absolute; others
// leave the value. Integer: two's complement; float: the sign bit.
uint32_t scApplySourceModifier(uint32_t value, uint32_t modifier, uint32_t integer);
void scApplySourceModifier4(uint32_t lanes[4], uint32_t modifier, uint32_t integer);
// The destination scale (codes 1-3: x2, x4, x8; 12-15: /16, /8, /4, /2).
void scApplyResultScale(uint32_t lanes[4], uint32_t scaleCode);
// Saturate (float only) and then bias-and-scale.
void scApplyResultModifier(uint32_t lanes[4], uint32_t modifierBits, uint32_t integer);

// Evaluates an instruction whose sources are all immediates (or a plain move
// of a constant-buffer register, which the result becomes a copy of): 0 when
// `result` was filled, 1 when the instruction cannot be evaluated. The
// instruction is not changed.
uint32_t scEvaluateInstruction(const ScInstruction* instruction, ScOperand* result);
