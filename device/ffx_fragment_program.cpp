// The fixed-function fragment program generator: from the fragment key alone
// it writes a ps_2_0 token program body (coordinate and sampler
// declarations, one sample and one combiner stage per enabled unit) and the
// fog blend; the validation adds colour sum, output and header.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "shaderbackend/sm3_tokens.h"

namespace {

using sm3::Mod;
using sm3::Op;
using sm3::Reg;

constexpr uint32_t kPp = sm3::kResultPartialPrecision;
constexpr uint32_t kSatPp = sm3::kResultSaturate | sm3::kResultPartialPrecision;
constexpr uint32_t kSwzNone = sm3::kSwizzleXYZW;
// For colour halves, which use these arguments to write xyz only; the repeated x in the fourth
// place never reaches the result.
constexpr uint32_t kSwzXYZX = sm3::swizzle(sm3::kX, sm3::kY, sm3::kZ, sm3::kX);
constexpr uint32_t kSwzW = sm3::replicate(sm3::kW);

// Registers of the generated program.
constexpr uint32_t kRunning = 8;                     // r8
// r0 to r7 hold the units' texture samples, so temporaries start above them and above r8. A
// complemented argument may occupy any of these three, which limits where a combiner may put
// intermediates.
constexpr uint32_t kScratch0 = 9, kScratch1 = 10, kScratch2 = 11;
constexpr uint32_t kConstHalfOne = 0;                // c0 = (0.5, 1, 2, 4)
// These numbers, like c0, have to agree with the slots that __glQ7ExcWriteFfFragmentConstants
// fills.
constexpr uint32_t kConstEnvColour = 1;              // c1-c8
constexpr uint32_t kConstFogColour = 9, kConstFogParams = 10;

// Declarations of the three colour inputs (full mask, partial precision).
constexpr uint32_t kDclFog = 0xD02F1000, kDclSecondary = 0x902F0001, kDclPrimary = 0x902F0000;

// A bounded token stream: a write past the end is dropped and remembered,
// so a program that does not fit fails to compile instead of overrunning.
struct Stream {
  uint32_t* at;
  uint32_t* end;
  bool overflow;
  void put(uint32_t t) {
    if (at < end) *at++ = t;
    else overflow = true;
  }
  // The length passed on counts the destination plus the sources but not the instruction token: an
  // add with two sources has length 3 and takes four tokens.
  void ins(Op op, uint32_t d, std::initializer_list<uint32_t> srcs, uint32_t control = 0) {
    put(sm3::instruction(op, uint32_t(srcs.size()) + 1, control));
    put(d);
    for (uint32_t s : srcs) put(s);
  }
};

uint32_t rDst(uint32_t n, uint32_t mask, uint32_t result = kPp, uint32_t shift = 0) {
  return sm3::dst(Reg::Temp, n, mask, result, shift);
}
uint32_t rSrc(uint32_t n, uint32_t swz = kSwzNone, Mod mod = Mod::None) {
  return sm3::src(Reg::Temp, n, swz, mod);
}
uint32_t cSrc(uint32_t n, uint32_t swz = kSwzNone) { return sm3::src(Reg::Const, n, swz); }
uint32_t tSrc(uint32_t n, uint32_t swz = kSwzNone) { return sm3::src(sm3::kTexture, n, swz); }
uint32_t sSrc(uint32_t n) { return sm3::src(Reg::Sampler, n); }
// Replaces the whole swizzle field and does not compose with the old one; the register and
// modifier stay.
uint32_t withSwizzle(uint32_t token, uint32_t swz) {
  return (token & ~(0xFFu << sm3::kSwizzleShift)) | (swz & 0xFF) << sm3::kSwizzleShift;
}
// Overwrites any modifier already in the token, so two modifiers cannot be stacked this way.
uint32_t withModifier(uint32_t token, Mod mod) {
  return (token & ~(0xFu << sm3::kModifierShift)) | uint32_t(mod) << sm3::kModifierShift;
}

// The key fields the generator reads.
struct KeyView {
  uint32_t targets;
  uint32_t layout;
  // Raw copies of the units' environment keys, which stage() and body() take apart with shifts.
  uint64_t env[8];
};

uint32_t targetOf(const KeyView& k, uint32_t u) { return k.targets >> (3 * u) & 7; }
uint32_t coordCount(const KeyView& k, uint32_t u) {
  // Three bits per unit. A count outside 1 to 4, including an unset 0, is treated as two
  // coordinates.
  const uint32_t n = k.layout >> (3 * u) & 7;
  return n >= 1 && n <= 4 ? n : 2;
}
uint32_t samplerType(uint32_t target) {
  switch (target) {
    case 3: return sm3::kTextureVolume;
    case 4: return sm3::kTextureCube;
    case 5: return sm3::kTextureRect;
    // Target codes 1 and 2 both use a 2D sampler.
    default: return sm3::kTexture2D;
  }
}
// The scale becomes a destination shift: 2 gives 1, 4 gives 2. Any other value, including the 0
// that scaleCode returns for a bad scale, leaves the result unscaled.
uint32_t shiftOf(uint32_t scale) { return scale == 2 ? 1 : scale == 4 ? 2 : 0; }

// The generation state: the stream and the flags the header depends on.
struct Gen {
  Stream s;
  // Both pointers lead into FfFragmentState. The generator only ever sets these flags, so they
  // must be cleared before a new program; otherwise its first stage would take r8 as already
  // written.
  uint32_t* inputs;
  uint8_t* accumulator;
};

// One half of a combiner stage (or the merged pair).
enum class HalfKind { Colour, Alpha, Merged };
struct Half {
  HalfKind kind;
  uint32_t op;
  // Six-bit codes: the low four bits are the source, 0x10 asks for the complement and 0x20 for
  // alpha in every component.
  uint32_t args[3];
  uint32_t scale;
  uint32_t mask;
};

// An argument as finally read: its token (with swizzle and no modifier) and
// whether it lives in an r register.
struct Arg {
  uint32_t token;
  bool temporary;
};

Arg argument(Gen& g, const Half& h, uint32_t code, uint32_t unit) {
  // The replicate bit wins over the half's own swizzle. A merged pair without it reads xyzw
  // straight, which gives each half the components it would have read separately. The complement
  // bit is left to the caller.
  uint32_t swz = kSwzNone;
  if (code & 0x20) swz = kSwzW;
  else if (h.kind == HalfKind::Colour) swz = kSwzXYZX;
  else if (h.kind == HalfKind::Alpha) swz = kSwzW;
  const uint32_t source = code & 15;
  // Before any stage has run there is no running result, so source 1 falls through to the primary
  // colour.
  if (source == 1 && *g.accumulator) return {rSrc(kRunning, swz), true};
  if (source == 2) return {rSrc(unit, swz), true};
  if (source == 6) return {cSrc(kConstEnvColour + unit, swz), false};
  // A named unit's sample: source 9 reads r2, whichever unit the stage belongs to.
  if (source >= 7 && source <= 14) return {rSrc(source - 7, swz), true};
  // The primary colour: source 0, GL_PREVIOUS before any stage, and any
  // unlisted source.
  *g.inputs |= kFfInputPrimary;
  return {sm3::src(Reg::Input, 0, swz), false};
}

// The argument with its complement applied: 1 - x goes through a scratch
// register chosen by the argument's position among the sources.
Arg complemented(Gen& g, const Half& h, uint32_t index, uint32_t position, uint32_t unit) {
  const uint32_t code = h.args[index];
  Arg a = argument(g, h, code, unit);
  if (!(code & 0x10)) return a;
  // Positions 1, 2 and 3 map to r9, r10 and r11, so the arguments of one operation never share a
  // scratch register.
  const uint32_t n = kScratch0 + position - 1;
  // The subtraction covers all four components unswizzled, and the original swizzle is applied
  // when the scratch register is read. The 1 comes from c0.y.
  g.s.ins(Op::Sub, rDst(n, sm3::kMaskXYZW, 0),
          {cSrc(kConstHalfOne, sm3::replicate(sm3::kY)), withSwizzle(a.token, kSwzNone)});
  return {rSrc(n, sm3::swizzleOf(a.token)), true};
}

void combine(Gen& g, const Half& h, uint32_t unit) {
  Stream& s = g.s;
  const uint32_t shift = shiftOf(h.scale);
  const uint32_t d = rDst(kRunning, h.mask, kSatPp, shift);
  const uint32_t running = rSrc(kRunning);
  const uint32_t half = cSrc(kConstHalfOne, sm3::replicate(sm3::kX));
  const uint32_t four = cSrc(kConstHalfOne, kSwzW);
  switch (h.op) {
    // With a single argument, the complement can be the operation itself, so no scratch register
    // is needed.
    case 2: {
      const Arg a0 = argument(g, h, h.args[0], unit);
      if (h.args[0] & 0x10)
        s.ins(Op::Sub, d, {cSrc(kConstHalfOne, sm3::replicate(sm3::kY)), a0.token});
      else
        s.ins(Op::Mov, d, {a0.token});
      return;
    }
    case 4: case 7: case 8: case 10: case 13: case 24: case 29: case 30: case 31: {
      // A0 can occupy r9 and A1 r10, which leaves r11 free for intermediates.
      const Arg a0 = complemented(g, h, 0, 1, unit);
      const Arg a1 = complemented(g, h, 1, 2, unit);
      switch (h.op) {
        case 4: s.ins(Op::Mul, d, {a0.token, a1.token}); return;
        case 7: s.ins(Op::Add, d, {a0.token, a1.token}); return;
        // The sum goes to r8 unsaturated, and only the second step clamps and scales. For 0.9 +
        // 0.8 the result is 1.7 - 0.5 = 1.2, clamped to 1; clamping the sum first would give 0.5.
        case 8:
          s.ins(Op::Add, rDst(kRunning, h.mask), {a0.token, a1.token});
          s.ins(Op::Sub, d, {running, half});
          return;
        case 10: s.ins(Op::Sub, d, {a0.token, a1.token}); return;
        case 13: {
          // Blend by this unit's texture alpha: (A0 - A1) * At + A1.
          const uint32_t alpha = rSrc(unit, kSwzW);
          const uint32_t a1Plain = withSwizzle(a1.token, kSwzNone);
          // The difference goes to r11 because A1, possibly in r10, is still needed for the final
          // add. With A0 = 0.8, A1 = 0.2 and At = 0.5 the result is 0.6 * 0.5 + 0.2 = 0.5.
          s.ins(Op::Sub, rDst(kScratch2, h.mask), {a0.token, a1.token});
          if (a0.temporary && a1.temporary) {
            s.ins(Op::Mul, rDst(kScratch2, h.mask), {rSrc(kScratch2), alpha});
            s.ins(Op::Add, rDst(kRunning, h.mask, kSatPp), {rSrc(kScratch2), a1Plain});
          } else {
            s.ins(Op::Mad, rDst(kRunning, h.mask, kSatPp), {rSrc(kScratch2), alpha, a1Plain});
          }
          return;
        }
        case 24:
          // Computes 4 * ((A0 - 0.5) . (A1 - 0.5)): two arguments of (1, 0.5, 0.5) give 4 * 0.25 =
          // 1. Overwriting r9 first is harmless, since a complemented A1 sits in r10.
          s.ins(Op::Sub, rDst(kScratch0, sm3::kMaskXYZ), {a0.token, half});
          s.ins(Op::Sub, rDst(kScratch2, sm3::kMaskXYZ), {a1.token, half});
          s.ins(Op::Dp3, rDst(kScratch0, sm3::kMaskXYZ), {rSrc(kScratch0), rSrc(kScratch2)});
          s.ins(Op::Mul, rDst(kRunning, sm3::kMaskXYZ, kSatPp, shift), {rSrc(kScratch0), four});
          return;
        default: {
          // 29 and 31 write all four components, 30 only the colour; the
          // EXT variants ignore the scale.
          s.ins(Op::Sub, rDst(kScratch0, sm3::kMaskXYZ), {a0.token, half});
          s.ins(Op::Sub, rDst(kScratch1, sm3::kMaskXYZ), {a1.token, half});
          const uint32_t mask = h.op == 30 ? sm3::kMaskXYZ : sm3::kMaskXYZW;
          s.ins(Op::Dp3, rDst(kScratch0, mask), {rSrc(kScratch0), rSrc(kScratch1)});
          s.ins(Op::Mul, rDst(kRunning, mask, kSatPp, h.op == 29 ? shift : 0),
                {rSrc(kScratch0), four});
          return;
        }
      }
    }
    case 25: case 26: case 27: case 28: {
      // A2 comes first because it is the first source of the instructions below; complemented, A2
      // is in r9, A0 in r10 and A1 in r11.
      const Arg a2 = complemented(g, h, 2, 1, unit);
      const Arg a0 = complemented(g, h, 0, 2, unit);
      const Arg a1 = complemented(g, h, 1, 3, unit);
      switch (h.op) {
        case 25: s.ins(Op::Mad, d, {a2.token, a0.token, a1.token}); return;
        case 26:
          // Both branches compute (A0 - A1) * A2 + A1; 0.8, 0.4 and 0.25 give 0.5. The split form
          // may overwrite a complemented A0 in r10, which is no longer needed after the
          // subtraction, while A1 remains intact for the add.
          if ((h.args[2] & 0x10) && a0.temporary && a1.temporary) {
            s.ins(Op::Sub, rDst(kScratch1, h.mask), {a0.token, a1.token});
            s.ins(Op::Mul, rDst(kScratch1, h.mask), {rSrc(kScratch1), a2.token});
            s.ins(Op::Add, d, {rSrc(kScratch1), a1.token});
          } else {
            s.ins(Op::Lrp, d, {a2.token, a0.token, a1.token});
          }
          return;
        // As in case 8, the intermediate stays unclamped until the 0.5 has been subtracted.
        case 27:
          s.ins(Op::Mad, rDst(kRunning, h.mask), {a2.token, a0.token, a1.token});
          s.ins(Op::Sub, d, {running, half});
          return;
        default:
          s.ins(Op::Mad, d, {a2.token, a0.token, withModifier(a1.token, Mod::Negate)});
          return;
      }
    }
    default: return;  // no operation for this half
  }
}

void stage(Gen& g, uint64_t env, uint32_t unit) {
  // Key layout from bit 0: RGB scale (3 bits), alpha scale (3), colour operation (5) and three
  // colour arguments (18); from bit 32, the alpha operation (5) and three alpha arguments (18). A
  // change to FfTexEnvKey has to be mirrored here.
  const uint32_t rgbScale = env & 7, alphaScale = env >> 3 & 7;
  const uint32_t colourOp = env >> 6 & 31, alphaOp = env >> 32 & 31;
  const uint32_t colourArgs = env >> 11 & 0x3FFFF, alphaArgs = env >> 37 & 0x3FFFF;
  auto argsOf = [](uint32_t packed, Half& h) {
    for (uint32_t i = 0; i < 3; ++i) h.args[i] = packed >> (6 * i) & 0x3F;
  };
  // When both halves agree in everything, a single pass writing xyzw replaces two.
  if (colourOp == alphaOp && colourArgs == alphaArgs && rgbScale == alphaScale) {
    Half h{HalfKind::Merged, colourOp, {}, rgbScale, sm3::kMaskXYZW};
    argsOf(colourArgs, h);
    combine(g, h, unit);
  } else {
    // Colour must come before alpha: a colour argument may read the previous alpha in r8.w, which
    // the alpha half overwrites. The alpha half reads only w, so the new xyz does not disturb it.
    Half c{HalfKind::Colour, colourOp, {}, rgbScale, sm3::kMaskXYZ};
    argsOf(colourArgs, c);
    combine(g, c, unit);
    // Operations 29 and 31 have already written w, and an alpha half would replace their result.
    if (colourOp != 29 && colourOp != 31) {
      Half a{HalfKind::Alpha, alphaOp, {}, alphaScale, sm3::kMaskW};
      argsOf(alphaArgs, a);
      combine(g, a, unit);
    }
  }
  *g.accumulator = 1;
}

void sample(Stream& s, uint32_t unit, uint32_t n, bool compare) {
  const uint32_t d = rDst(unit, sm3::kMaskXYZW);
  if (!compare) {
    s.ins(Op::Tex, d, {tSrc(unit), sSrc(unit)}, n == 4 ? sm3::kTexProject : 0);
    return;
  }
  if (n == 4) {
    // sample_c takes no projection: divide by w first.
    s.ins(Op::Rcp, rDst(kScratch0, sm3::kMaskXYZW), {tSrc(unit, kSwzW)});
    // Every component is divided by w: (2, 4, 3, 4) becomes (0.5, 1, 0.75, 1), and z = 0.75 is the
    // reference to compare. r9 is free here because the samples are emitted before any stage.
    s.ins(Op::Mul, rDst(kScratch0, sm3::kMaskXYZW), {rSrc(kScratch0), tSrc(unit)});
    s.ins(Op::SampleC, d,
          {rSrc(kScratch0), tSrc(unit), sSrc(unit), rSrc(kScratch0, sm3::replicate(sm3::kZ))});
  } else {
    s.ins(Op::SampleC, d,
          {tSrc(unit), tSrc(unit), sSrc(unit), tSrc(unit, sm3::replicate(sm3::kZ))});
  }
}

void body(Gen& g, const KeyView& k) {
  Stream& s = g.s;
  // Indexed by coordinate count; entry 0 is not reached, as coordCount returns 1 to 4.
  static constexpr uint32_t kCoordMask[5] = {sm3::kMaskXY, sm3::kMaskX, sm3::kMaskXY,
                                             sm3::kMaskXYZ, sm3::kMaskXYZW};
  for (uint32_t u = 0; u < 8; ++u) {
    const uint32_t target = targetOf(k, u);
    if (!target) continue;
    // For a declaration, the first operand slot carries the usage token and the declared register
    // follows in the source list.
    s.ins(Op::Dcl, sm3::kParamBit,
          {sm3::dst(sm3::kTexture, u, kCoordMask[coordCount(k, u)], kPp)});
    s.ins(Op::Dcl, sm3::samplerUsage(samplerType(target)),
          {sm3::dst(Reg::Sampler, u, sm3::kMaskXYZW, kPp)});
  }
  // All samples precede all stages, so an early stage can read a later unit's texture. Bit 55 of
  // the environment key selects the comparison sample.
  for (uint32_t u = 0; u < 8; ++u)
    if (targetOf(k, u)) sample(s, u, coordCount(k, u), (k.env[u] >> 55 & 1) != 0);
  for (uint32_t u = 0; u < 8; ++u)
    if (targetOf(k, u)) stage(g, k.env[u], u);
}

uint32_t* workEnd(HwContext* hwc) {
  // The size is in bytes and the pointer counts 32-bit tokens, hence the division by 4. A cursor
  // passed to the functions below must point into this buffer.
  return hwc->ffFragment.workBuffer + kFfFragmentWorkBufferBytes / 4;
}

KeyView viewOf(const FfFragmentState& f) {
  KeyView k{};
  k.targets = f.key.targets;
  k.layout = f.key.coordLayout;
  // The copy takes the key's first eight bytes as one integer, so the shifts in stage() depend on
  // how FfTexEnvKey is laid out in memory.
  for (uint32_t u = 0; u < 8; ++u) std::memcpy(&k.env[u], &f.key.units[u].env, sizeof k.env[u]);
  return k;
}

}  // namespace

void __glQ7ExcGenerateFfFragmentProgram(HwContext* hwc, uint32_t** cursor, uint32_t* bytes) {
  // The byte count is set afresh here, while __glQ7ExcEmitFfFogCode adds to it, so the body has to
  // be generated before the fog.
  FfFragmentState& f = hwc->ffFragment;
  Gen g{{*cursor, workEnd(hwc), false}, &f.inputFlags, &f.accumulatorWritten};
  body(g, viewOf(f));
  *bytes = uint32_t(g.s.at - *cursor) * 4;
  *cursor = g.s.at;
}

void __glQ7ExcEmitFfFogCode(HwContext* hwc, uint32_t** cursor, uint32_t* bytes,
                            uint32_t* colourKind, uint32_t* colourNumber) {
  FfFragmentState& f = hwc->ffFragment;
  Stream s{*cursor, workEnd(hwc), false};
  const uint32_t fog = sm3::src(Reg::GenericIn, 0, sm3::replicate(sm3::kX));
  // The sign of the fog coordinate is dropped for the linear and exponential modes; the squared
  // mode needs no absolute value.
  const uint32_t fogAbs = withModifier(fog, Mod::Abs);
  const uint32_t params = kConstFogParams;
  const uint32_t factor = rDst(kScratch0, sm3::kMaskZ, sm3::kResultSaturate);
  const uint32_t exponent = rDst(kScratch0, sm3::kMaskW, 0);
  switch (__glQ7ExcFragmentFogMode(f.key)) {
    case 1:
      // Computes params.y - params.w * |f|, with saturation holding the factor between 0 and 1.
      s.ins(Op::Mad, factor,
            {withModifier(cSrc(params, kSwzW), Mod::Negate), fogAbs,
             cSrc(params, sm3::replicate(sm3::kY))});
      break;
    case 2:
      // Computes 2^(|f| * params.z). For density 0.5 and f = 2 the exponent is about -1.44, and
      // the factor is about 0.37, or e^-1.
      s.ins(Op::Mul, exponent, {fogAbs, cSrc(params, sm3::replicate(sm3::kZ))});
      s.ins(Op::Exp, factor, {rSrc(kScratch0, kSwzW)});
      break;
    case 3:
      s.ins(Op::Mul, exponent, {fog, fog});
      s.ins(Op::Mul, exponent, {rSrc(kScratch0, kSwzW), cSrc(params, sm3::replicate(sm3::kX))});
      s.ins(Op::Exp, factor, {rSrc(kScratch0, kSwzW)});
      break;
    // Without fog nothing is emitted, and the caller's colour register and byte count stay as they
    // were.
    default: return;
  }
  const uint32_t colour = sm3::src(Reg(*colourKind), *colourNumber);
  const uint32_t z = sm3::replicate(sm3::kZ);
  // Fog leaves alpha alone, so it is copied across unchanged.
  s.ins(Op::Mov, rDst(kRunning, sm3::kMaskW, 0), {colour});
  // The blend is factor * colour + (1 - factor) * fog colour: 0.25, 0.8 and 0.4 give 0.2 + 0.3 =
  // 0.5. The incoming colour may itself be r8, which works because its xyz is last read by the
  // instruction that overwrites it.
  s.ins(Op::Mul, rDst(kRunning, sm3::kMaskXYZ, 0), {rSrc(kScratch0, z), colour});
  s.ins(Op::Mad, rDst(kRunning, sm3::kMaskXYZ, 0),
        {rSrc(kScratch0, z, Mod::Complement), cSrc(kConstFogColour), rSrc(kRunning)});
  // Records that the program reads the fog input. The colour register handed back is r8, so later
  // code must continue from there.
  f.inputFlags |= kFfInputFog;
  *bytes += uint32_t(s.at - *cursor) * 4;
  *cursor = s.at;
  *colourKind = uint32_t(Reg::Temp);
  *colourNumber = kRunning;
}
