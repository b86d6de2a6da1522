// Token layout of SM4/SM5 token programs: the version and length tokens,
// opcode tokens with their controls and extended opcode tokens, customData
// blocks, operand tokens with their component selection, type, index
// dimension and index representations, and extended operand tokens.
#pragma once

#include <cstdint>

namespace sm4 {

// ---- version and length tokens -------------------------------------------------------

enum class ProgramType : uint32_t { Pixel = 0, Vertex = 1, Geometry = 2, Hull = 3, Domain = 4, Compute = 5 };
inline constexpr uint32_t kLastProgramType = 5;
constexpr uint32_t version(ProgramType type, uint32_t major, uint32_t minor) {
  return uint32_t(type) << 16 | (major & 15) << 4 | (minor & 15);
}
constexpr uint32_t programTypeOf(uint32_t token) { return token >> 16; }
constexpr uint32_t majorOf(uint32_t token) { return token >> 4 & 15; }
constexpr uint32_t minorOf(uint32_t token) { return token & 15; }
// Version tokens at or below this value are SM4/5 programs; larger ones SM1-3.
inline constexpr uint32_t kLargestVersionToken = 0x5FFFF;
// A program whose length token is below this holds no instruction.
inline constexpr uint32_t kLeastProgramLength = 3;

// ---- opcode tokens -------------------------------------------------------------------------

inline constexpr uint32_t kOpcodeMask = 0x7FF;
inline constexpr uint32_t kIlOpcodeBias = 0x80;  // IL number = opcode field + 0x80
inline constexpr uint32_t kControlShift = 11, kControlMask = 0x1FFFu << kControlShift;
inline constexpr uint32_t kLengthShift = 24, kLengthMask = 0x7Fu << kLengthShift;
inline constexpr uint32_t kExtendedBit = 1u << 31;  // opcode and operand tokens alike

constexpr uint32_t ilOpcodeOf(uint32_t token) { return (token + kIlOpcodeBias) & kOpcodeMask; }
constexpr uint32_t controlsOf(uint32_t token) { return (token & kControlMask) >> kControlShift; }
constexpr uint32_t lengthOf(uint32_t token) { return (token & kLengthMask) >> kLengthShift; }
constexpr bool isExtended(uint32_t token) { return (token & kExtendedBit) != 0; }
constexpr uint32_t opcode(uint32_t field, uint32_t length, uint32_t controls = 0, bool extended = false) {
  return (field & kOpcodeMask) | (controls & 0x1FFF) << kControlShift | (length & 0x7F) << kLengthShift |
         (extended ? kExtendedBit : 0);
}

// Controls, as token bits.
inline constexpr uint32_t kSaturateBit = 1u << 13;
inline constexpr uint32_t kCentroidBit = 1u << 14;
inline constexpr uint32_t kPartialPrecisionBit = 1u << 15;
inline constexpr uint32_t kTestNonZeroBit = 1u << 18;  // if, breakc, continuec, retc, callc, discard
constexpr uint32_t queryReturnTypeOf(uint32_t token) { return token >> 11 & 3; }  // resinfo, sampleinfo

// Extended opcode tokens: type in bits 0-5.
enum class ExtendedOpcode : uint32_t { SampleControls = 1, ResourceDim = 2, ResourceReturnType = 3 };
constexpr uint32_t extendedTypeOf(uint32_t token) { return token & 0x3F; }
constexpr uint32_t texelOffsetsOf(uint32_t token) { return token >> 9 & 0xFFF; }  // u, v, w of 4 bits
constexpr uint32_t resourceDimOf(uint32_t token) { return token >> 6 & 0x1F; }
constexpr uint32_t returnTypeOf(uint32_t token, uint32_t component) { return token >> (6 + 4 * component) & 15; }

// customData: the class sits in the controls field and bits above; the
// token after it is the block's length in tokens, both tokens included.
inline constexpr uint32_t kCustomDataOpcode = 0x35;
constexpr uint32_t customDataClassOf(uint32_t token) { return token >> 11; }
inline constexpr uint32_t kCustomDataImmediateConstantBuffer = 3;

// ---- operand tokens ------------------------------------------------------------------------

enum class Components : uint32_t { None = 0, One = 1, Four = 2 };
enum class Selection : uint32_t { Mask = 0, Swizzle = 1, SelectOne = 2 };
enum class IndexRep : uint32_t { Imm32 = 0, Imm64 = 1, Relative = 2, Imm32Relative = 3, Imm64Relative = 4 };

constexpr Components componentsOf(uint32_t token) { return Components(token & 3); }
constexpr Selection selectionOf(uint32_t token) { return Selection(token >> 2 & 3); }
constexpr uint32_t maskOf(uint32_t token) { return token >> 4 & 15; }
constexpr uint32_t swizzleOf(uint32_t token) { return token >> 4 & 0xFF; }  // x in bits 0-1
constexpr uint32_t selectedOf(uint32_t token) { return token >> 4 & 3; }
constexpr uint32_t operandTypeOf(uint32_t token) { return token >> 12 & 0xFF; }
constexpr uint32_t indexDimensionOf(uint32_t token) { return token >> 20 & 3; }
constexpr IndexRep indexRepOf(uint32_t token, uint32_t index) { return IndexRep(token >> (22 + 3 * index) & 7); }

// Operand types the readers treat specially.
inline constexpr uint32_t kOperandImmediate32 = 4;
inline constexpr uint32_t kOperandOutputDepth = 12;
inline constexpr uint32_t kOperandOutputCoverageMask = 15;

// Extended operand tokens: type in bits 0-5, modifier in bits 6-13.
enum class OperandModifier : uint32_t { None = 0, Negate = 1, Abs = 2, AbsNegate = 3 };
constexpr uint32_t extendedOperandTypeOf(uint32_t token) { return token & 0x3F; }
constexpr OperandModifier operandModifierOf(uint32_t token) { return OperandModifier(token >> 6 & 0xFF); }

}  // namespace sm4
