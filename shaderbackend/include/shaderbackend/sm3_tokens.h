// Token layout of SM1-3 token programs: version, end and comment tokens,
// opcodes (with the private ones), register types, the fields of
// instruction, destination, source, relative-address and dcl usage tokens,
// and small builders for writers of such programs.
#pragma once

#include <cstdint>

namespace sm3 {

// ---- version, end, comment and phase tokens ------------------------------------------

inline constexpr uint32_t kKindVertex = 0xFFFE, kKindPixel = 0xFFFF;
// The kind goes in unmasked, while major and minor are cut to a byte each so that they cannot
// spill into their neighbours.
constexpr uint32_t version(uint32_t kind, uint32_t major, uint32_t minor) {
  return kind << 16 | (major & 0xFF) << 8 | (minor & 0xFF);
}
inline constexpr uint32_t kVersionVs20 = version(kKindVertex, 2, 0);  // 0xFFFE0200
inline constexpr uint32_t kVersionPs20 = version(kKindPixel, 2, 0);   // 0xFFFF0200
// The upper half tells the two program kinds apart. An SM4/5 version token, at most 0x5FFFF, gives
// 5 or less here and so matches neither kind.
constexpr uint32_t versionKind(uint32_t token) { return token >> 16; }
constexpr uint32_t versionMajor(uint32_t token) { return token >> 8 & 0xFF; }
constexpr uint32_t versionMinor(uint32_t token) { return token & 0xFF; }

// Compare the whole token with this value. Its low half lies above kLastOpcode and its length
// field reads as 0.
inline constexpr uint32_t kEndToken = 0x0000FFFF;
// Same value as kKindVertex, but this one sits in the low half of a token and the kind in the high
// half.
inline constexpr uint32_t kCommentOpcode = 0xFFFE;
inline constexpr uint32_t kPhaseOpcode = 0xFFFD;
// A comment block of `words` tokens follows this one.
constexpr uint32_t comment(uint32_t words) { return kCommentOpcode | (words & 0x7FFF) << 16; }
// The count takes bits 16-30 and so overlaps the control and length fields of an instruction. A
// reader must test for kCommentOpcode before it uses lengthOf: 0x0123FFFE is a comment of 0x123
// tokens, yet lengthOf would give 1.
constexpr uint32_t commentWords(uint32_t token) { return token >> 16 & 0x7FFF; }

// ---- opcodes ---------------------------------------------------------------------------

enum class Op : uint32_t {
  // The values are stored as they are in the low 16 bits of a token, so renumbering an entry
  // changes the program format.
  Nop = 0x00, Mov = 0x01, Add = 0x02, Sub = 0x03, Mad = 0x04, Mul = 0x05, Rcp = 0x06, Rsq = 0x07,
  Dp3 = 0x08, Dp4 = 0x09, Min = 0x0a, Max = 0x0b, Slt = 0x0c, Sge = 0x0d, Exp = 0x0e, Log = 0x0f,
  Lit = 0x10, Dst = 0x11, Lrp = 0x12, Frc = 0x13, M4x4 = 0x14, M4x3 = 0x15, M3x4 = 0x16,
  M3x3 = 0x17, M3x2 = 0x18, Call = 0x19, CallNz = 0x1a, Loop = 0x1b, Ret = 0x1c, EndLoop = 0x1d,
  Label = 0x1e, Dcl = 0x1f, Pow = 0x20, Crs = 0x21, Sgn = 0x22, Abs = 0x23, Nrm = 0x24,
  SinCos = 0x25, Rep = 0x26, EndRep = 0x27, If = 0x28, IfC = 0x29, Else = 0x2a, EndIf = 0x2b,
  Break = 0x2c, BreakC = 0x2d, MovA = 0x2e, DefB = 0x2f, DefI = 0x30,
  // 0x31-0x3f hold no opcode.
  TexCoord = 0x40, TexKill = 0x41, Tex = 0x42, TexBem = 0x43, TexBemL = 0x44, TexReg2Ar = 0x45,
  TexReg2Gb = 0x46, TexM3x2Pad = 0x47, TexM3x2Tex = 0x48, TexM3x3Pad = 0x49, TexM3x3Tex = 0x4a,
  Reserved4B = 0x4b, TexM3x3Spec = 0x4c, TexM3x3VSpec = 0x4d, ExpP = 0x4e, LogP = 0x4f,
  Cnd = 0x50, Def = 0x51, TexReg2Rgb = 0x52, TexDp3Tex = 0x53, TexM3x2Depth = 0x54,
  TexDp3 = 0x55, TexM3x3 = 0x56, TexDepth = 0x57, Cmp = 0x58, Bem = 0x59, Dp2Add = 0x5a,
  Dsx = 0x5b, Dsy = 0x5c, TexLdd = 0x5d, SetP = 0x5e, TexLdl = 0x5f, BreakP = 0x60,
  // Private opcodes.
  Private61 = 0x61, Reserved62 = 0x62, Reserved63 = 0x63, Reserved64 = 0x64, Arl = 0x65,
  Dph = 0x66, Flr = 0x67, Swz = 0x68, Sin = 0x69, Cos = 0x6a, Private6B = 0x6b,
  SampleC = 0x6c, Lit2 = 0x6d, Private6E = 0x6e, And = 0x6f, Continue = 0x70, TexC = 0x71,
  TexLdlC = 0x72, TexFlt4PoW = 0x73, Sne = 0x74, Sgt = 0x75,
};
// Raise this when an opcode is added at the end. A number at or below it may still fall in the gap
// at 0x31-0x3f.
inline constexpr uint32_t kLastOpcode = 0x75;

// ---- register types (bits 28-30 and 11-12 of a parameter token) ------------------------

enum class Reg : uint32_t {
  Temp = 0, Input = 1, Const = 2, Addr = 3, RastOut = 4, AttrOut = 5, TexCrdOut = 6,
  ConstInt = 7, ColorOut = 8, DepthOut = 9, Sampler = 10, Const2 = 11, Const3 = 12,
  Const4 = 13, ConstBool = 14, Loop = 15, TempFloat16 = 16, MiscType = 17, Label = 18,
  Predicate = 19, GenericOut = 20, GenericIn = 21,
};
// The same number names two register files, so a token alone cannot tell them apart; the reader
// also needs the program kind from the version token.
inline constexpr Reg kTexture = Reg::Addr;  // type 3 in pixel programs
// Numbers of the rasterizer outputs.
inline constexpr uint32_t kRastPosition = 0, kRastFog = 1, kRastPointSize = 2;

// ---- instruction token -----------------------------------------------------------------

inline constexpr uint32_t kOpcodeMask = 0xFFFF;
inline constexpr uint32_t kControlShift = 16, kControlMask = 0xFF << kControlShift;
inline constexpr uint32_t kLengthShift = 24, kLengthMask = 0xF << kLengthShift;
// instruction() does not set this bit or kCoIssueBit; a writer has to OR them in.
inline constexpr uint32_t kPredicatedBit = 1u << 28;
inline constexpr uint32_t kCoIssueBit = 1u << 30;
// Comparison codes of the control field (if, break and setp with comparison).
inline constexpr uint32_t kCmpGt = 1, kCmpEq = 2, kCmpGe = 3, kCmpLt = 4, kCmpNe = 5, kCmpLe = 6;
// Controls of tex / texld.
inline constexpr uint32_t kTexProject = 1, kTexBias = 2;

// `length` is the number of parameter tokens that follow.
constexpr uint32_t instruction(Op op, uint32_t length, uint32_t control = 0) {
  // A length above 15 wraps: 16 would be stored as 0, and a reader that steps by the length would
  // then take parameters for instructions. For example, IfC with length 2 and control kCmpGe gives
  // 0x02030029.
  return uint32_t(op) | (control & 0xFF) << kControlShift | (length & 0xF) << kLengthShift;
}
constexpr uint32_t opcodeOf(uint32_t token) { return token & kOpcodeMask; }
constexpr uint32_t controlOf(uint32_t token) { return (token & kControlMask) >> kControlShift; }
constexpr uint32_t lengthOf(uint32_t token) { return (token & kLengthMask) >> kLengthShift; }

// ---- parameter tokens (destination and source) ----------------------------------------

inline constexpr uint32_t kParamBit = 1u << 31;
// Register numbers run from 0 to 2047; the builders drop higher bits silently.
inline constexpr uint32_t kNumberMask = 0x7FF;
inline constexpr uint32_t kTypeLowShift = 28, kTypeLowMask = 7u << kTypeLowShift;
inline constexpr uint32_t kTypeHighShift = 11, kTypeHighMask = 3u << kTypeHighShift;
inline constexpr uint32_t kRelativeBit = 1u << 13;

// The five-bit type is split over two fields. Sampler is 10, binary 01010: the low three bits, 2,
// give 0x20000000 and the high two, 1, give 0x800.
constexpr uint32_t typeBits(Reg type) {
  const uint32_t t = uint32_t(type);
  return (t & 7) << kTypeLowShift | (t >> 3 & 3) << kTypeHighShift;
}
// Returns a plain number because the field can hold up to 31 while Reg ends at 21; check the range
// before casting.
constexpr uint32_t typeOf(uint32_t token) {
  return (token & kTypeLowMask) >> kTypeLowShift | ((token & kTypeHighMask) >> kTypeHighShift) << 3;
}
constexpr uint32_t numberOf(uint32_t token) { return token & kNumberMask; }
constexpr bool isRelative(uint32_t token) { return (token & kRelativeBit) != 0; }

// Destination: write mask, result modifier and shift.
inline constexpr uint32_t kMaskShift = 16;
inline constexpr uint32_t kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8, kMaskXY = 3,
                          kMaskXYZ = 7, kMaskXYZW = 15;
inline constexpr uint32_t kResultShift = 20;
// These are flags that can be ORed together, given unshifted as dst() takes them and resultOf()
// returns them.
inline constexpr uint32_t kResultSaturate = 1, kResultPartialPrecision = 2, kResultCentroid = 4;
inline constexpr uint32_t kShiftShift = 24;

constexpr uint32_t dst(Reg type, uint32_t number, uint32_t mask = kMaskXYZW,
                       uint32_t result = 0, uint32_t shift = 0) {
  return kParamBit | typeBits(type) | (number & kNumberMask) | (mask & 15) << kMaskShift |
         (result & 15) << kResultShift | (shift & 15) << kShiftShift;
}
constexpr uint32_t maskOf(uint32_t token) { return token >> kMaskShift & 15; }
constexpr uint32_t resultOf(uint32_t token) { return token >> kResultShift & 15; }
// No sign extension takes place: a shift of -1 passed to dst() is stored as 15 and comes back as
// 15.
constexpr uint32_t shiftOf(uint32_t token) { return token >> kShiftShift & 15; }

// Source: swizzle (two bits per selector, x lowest) and modifier.
inline constexpr uint32_t kSwizzleShift = 16;
inline constexpr uint32_t kX = 0, kY = 1, kZ = 2, kW = 3;
constexpr uint32_t swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return (x & 3) | (y & 3) << 2 | (z & 3) << 4 | (w & 3) << 6;
}
constexpr uint32_t replicate(uint32_t c) { return swizzle(c, c, c, c); }
inline constexpr uint32_t kSwizzleXYZW = swizzle(kX, kY, kZ, kW);  // 0xE4

enum class Mod : uint32_t {
  // Negation cannot be toggled by flipping the lowest bit. It would turn Bias (2) into BiasNegate
  // (3), but X2 (7) into Complement (6).
  None = 0, Negate = 1, Bias = 2, BiasNegate = 3, Sign = 4, SignNegate = 5, Complement = 6,
  X2 = 7, X2Negate = 8, DivZ = 9, DivW = 10, Abs = 11, AbsNegate = 12, Not = 13,
};
inline constexpr uint32_t kModifierShift = 24;

// With `relative` set, only the flag is written; the caller must emit the relative-address token
// itself. The modifier is not masked, so a value above 15 would run into the type bits. Const 5
// with replicate(kX) and Negate gives 0xA1000005.
constexpr uint32_t src(Reg type, uint32_t number, uint32_t swz = kSwizzleXYZW,
                       Mod mod = Mod::None, bool relative = false) {
  return kParamBit | typeBits(type) | (number & kNumberMask) | (swz & 0xFF) << kSwizzleShift |
         uint32_t(mod) << kModifierShift | (relative ? kRelativeBit : 0);
}
// Bits 16-23 hold the mask and result modifier in a destination, so the operand's position must
// decide which accessor applies.
constexpr uint32_t swizzleOf(uint32_t token) { return token >> kSwizzleShift & 0xFF; }
// The field can also yield 14 and 15, which have no enumerator.
constexpr Mod modifierOf(uint32_t token) { return Mod(token >> kModifierShift & 15); }

// Relative-address token after a relative operand: the register and the one
// component that addresses all four selectors.
inline constexpr uint32_t kRelativeComponentShift = 16;
constexpr uint32_t relative(Reg type, uint32_t number, uint32_t component) {
  return kParamBit | typeBits(type) | (number & kNumberMask) |
         (component & 3) << kRelativeComponentShift;
}
// Reads just the lowest selector, so a token with a full replicated swizzle gives the same
// component.
constexpr uint32_t relativeComponentOf(uint32_t token) {
  return token >> kRelativeComponentShift & 3;
}

// ---- dcl usage token ---------------------------------------------------------------------

enum class Usage : uint32_t {
  Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PointSize = 4, TexCoord = 5,
  Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
  Sample = 13,
};
inline constexpr uint32_t kUsageMask = 0x1F;
inline constexpr uint32_t kUsageIndexShift = 16, kUsageIndexMask = 0xF << kUsageIndexShift;
inline constexpr uint32_t kTextureTypeShift = 27, kTextureTypeMask = 0xF << kTextureTypeShift;
inline constexpr uint32_t kTexture2D = 2, kTextureCube = 3, kTextureVolume = 4,
                          kTextureRect = 5;

// TexCoord with index 2 gives 0x80020005. An index of 16 wraps to 0 and would collide with the
// first one.
constexpr uint32_t usage(Usage u, uint32_t index = 0) {
  return kParamBit | uint32_t(u) | (index & 15) << kUsageIndexShift;
}
// The usage field stays 0, which usageOf() reads as Position, so a reader must know from the
// declared register that this is a sampler.
constexpr uint32_t samplerUsage(uint32_t textureType) {
  return kParamBit | (textureType & 15) << kTextureTypeShift;
}
constexpr uint32_t usageOf(uint32_t token) { return token & kUsageMask; }
constexpr uint32_t usageIndexOf(uint32_t token) {
  return (token & kUsageIndexMask) >> kUsageIndexShift;
}
constexpr uint32_t textureTypeOf(uint32_t token) {
  // The mask must come before the shift, or the parameter bit would join the result: a cube token,
  // 0x98000000, would give 19 instead of 3.
  return (token & kTextureTypeMask) >> kTextureTypeShift;
}

}  // namespace sm3
