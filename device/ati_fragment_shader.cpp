// ATI_fragment_shader on the hardware side: the definition commands become
// ps_1_4 tokens as they arrive, the end joins the passes and compiles, and
// validation binds the shader and uploads the constants it reads.
#include "device/ati_fragment_shader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "context_access.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "device/shader_validation.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "shaderbackend/sm3_tokens.h"

namespace {

using sm3::Mod;
using sm3::Op;
using sm3::Reg;

constexpr uint32_t kAtiVersionMajor = 1, kAtiVersionMinor = 4, kAtiKind = 3;
constexpr uint32_t kAtiRegisters = 6;  // GL_REG_0_ATI-GL_REG_5_ATI carry nibbles
constexpr uint32_t kShiftCombination = 0x3F;

enum State : uint32_t {
  kRefused = 0, kBegun = 1, kFirstArithmetic = 2, kFirstRouting = 3,
  kSecondArithmetic = 4, kSecondRouting = 5,
};

FfAtiPassState& passOf(GLContext* gc) { return gc->atiFragmentShader.pass; }

void fail(GLAtiFragmentShader* sh) { sh->flags |= kGLAtiShaderError; }

uint32_t nibble(uint32_t reg, uint32_t components) { return (components & 0xF) << (4 * reg); }

bool isLowRegister(uint32_t e) { return e >= GL_REG_0_ATI && e < GL_REG_0_ATI + kAtiRegisters; }

// The buffer the instruction cursor writes into in a state, and its end.
uint32_t* bufferEnd(FfAtiPassState& p, uint32_t state) {
  switch (state) {
    case kSecondRouting: return p.routingTokens + kFfAtiRoutingTokens;
    case kSecondArithmetic: return p.secondPassTokens + kFfAtiSecondPassTokens;
    default: return p.firstPassTokens + kFfAtiFirstPassTokens;
  }
}

// Writes tokens at the instruction cursor; the room was checked when the pass advanced.
void emit(FfAtiPassState& p, const uint32_t* tokens, uint32_t n) {
  std::memcpy(p.instructionCursor, tokens, n * sizeof(uint32_t));
  p.instructionCursor += n;
}

// A `def` of register `reg`: a definition of the same register already
// written is replaced, so the last value given is the one the program keeps.
bool writeDef(FfAtiWriter* w, uint32_t reg, const float v[4]) {
  uint32_t def[6] = {sm3::instruction(Op::Def, 5), sm3::dst(Reg::Const, reg), 0, 0, 0, 0};
  std::memcpy(def + 2, v, 4 * sizeof(float));
  for (uint32_t* d = w->declarationCursor; d < w->split; d += 6) {
    if (d[1] == def[1]) {
      std::memcpy(d, def, sizeof def);
      return true;
    }
  }
  // One token stays free below the declarations for the version token.
  if (w->declarationCursor - reinterpret_cast<uint32_t*>(w->tokens.buffer) < 6 + 1) return false;
  w->declarationCursor -= 6;
  std::memcpy(w->declarationCursor, def, sizeof def);
  w->declarationCount += 6;
  return true;
}

bool defineZeroOne(GLAtiFragmentShader* sh) {
  if (sh->localConstants & kGLAtiZeroOneConstantBit) return true;
  static constexpr float kZeroOne[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (!writeDef(sh->writer, kFfAtiZeroOneConstant, kZeroOne)) return false;
  sh->localConstants |= kGLAtiZeroOneConstantBit;
  return true;
}

// `mov` of c8 into each register whose nibble in `reads` is set, with that
// nibble as its write mask; the number of tokens written.
uint32_t startMoves(uint32_t reads, uint32_t* out) {
  uint32_t n = 0;
  for (uint32_t r = 0; r < kAtiRegisters; ++r) {
    const uint32_t mask = reads >> (4 * r) & 0xF;
    if (!mask) continue;
    out[n++] = sm3::instruction(Op::Mov, 0);
    out[n++] = sm3::dst(Reg::Temp, r, mask);
    out[n++] = sm3::src(Reg::Const, kFfAtiZeroOneConstant);
  }
  return n;
}

uint32_t componentsOfReplicate(uint32_t rep) {
  switch (rep) {
    case GL_NONE: return 0xF;
    case GL_RED: return 0x1;
    case GL_GREEN: return 0x2;
    case GL_BLUE: return 0x4;
    case GL_ALPHA: return 0x8;
    default: return 0;
  }
}

uint32_t swizzleOfReplicate(uint32_t rep) {
  switch (rep) {
    case GL_NONE: return sm3::kSwizzleXYZW;
    case GL_GREEN: return sm3::replicate(sm3::kY);
    case GL_BLUE: return sm3::replicate(sm3::kZ);
    case GL_ALPHA: return sm3::replicate(sm3::kW);
    default: return sm3::replicate(sm3::kX);  // GL_RED and anything else
  }
}

// Token modifier of an argument modifier; false for a combination no single
// modifier expresses.
bool argumentModifier(uint32_t mod, Mod* out) {
  switch (mod) {
    case 0: *out = Mod::None; return true;
    case GL_2X_BIT_ATI: *out = Mod::X2; return true;
    case GL_COMP_BIT_ATI: *out = Mod::Complement; return true;
    case GL_NEGATE_BIT_ATI: *out = Mod::Negate; return true;
    case GL_NEGATE_BIT_ATI | GL_2X_BIT_ATI: *out = Mod::X2Negate; return true;
    case GL_BIAS_BIT_ATI: *out = Mod::Bias; return true;
    case GL_BIAS_BIT_ATI | GL_2X_BIT_ATI: *out = Mod::Sign; return true;
    case GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI: *out = Mod::BiasNegate; return true;
    case GL_BIAS_BIT_ATI | GL_NEGATE_BIT_ATI | GL_2X_BIT_ATI: *out = Mod::SignNegate; return true;
    default: return false;
  }
}

// Result shift of a destination modifier without the saturate bit; false for
// a combination.
bool resultShift(uint32_t mod, int32_t* out) {
  switch (mod & kShiftCombination & ~uint32_t(GL_SATURATE_BIT_ATI)) {
    case 0: *out = 0; return (mod & ~uint32_t(kShiftCombination | GL_SATURATE_BIT_ATI)) == 0;
    case GL_2X_BIT_ATI: *out = 1; break;
    case GL_4X_BIT_ATI: *out = 2; break;
    case GL_8X_BIT_ATI: *out = 3; break;
    case GL_HALF_BIT_ATI: *out = -1; break;
    case GL_QUARTER_BIT_ATI: *out = -2; break;
    case GL_EIGHTH_BIT_ATI: *out = -3; break;
    default: *out = 0; return false;
  }
  return (mod & ~uint32_t(kShiftCombination | GL_SATURATE_BIT_ATI)) == 0;
}

// One source token of an arithmetic argument; false for an argument that is
// none of the accepted forms.
bool sourceToken(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiArgument& a, uint32_t* out) {
  const uint32_t swz = swizzleOfReplicate(a.replicate);
  Mod mod = Mod::None;
  if (!argumentModifier(a.modifier, &mod)) return false;
  const uint32_t state = passOf(gc).state;
  const bool firstPass = state != kSecondArithmetic && state != kSecondRouting;
  if (a.argument == GL_ZERO || a.argument == GL_ONE) {
    if (!defineZeroOne(sh)) return false;
    const uint32_t c = a.argument == GL_ZERO ? sm3::kX : sm3::kW;
    *out = sm3::src(Reg::Const, kFfAtiZeroOneConstant, sm3::replicate(c), mod);
  } else if (a.argument == GL_PRIMARY_COLOR_ARB) {
    if (firstPass) sh->flags |= kGLAtiShaderPrimaryInFirstPass;
    *out = sm3::src(Reg::Input, 0, swz, mod);
  } else if (a.argument == GL_SECONDARY_INTERPOLATOR_ATI) {
    if (firstPass) sh->flags |= kGLAtiShaderSecondaryInFirstPass;
    *out = sm3::src(Reg::Input, 1, swz, mod);
  } else if (a.argument >= GL_REG_0_ATI && a.argument <= GL_REG_31_ATI) {
    *out = sm3::src(Reg::Temp, a.argument - GL_REG_0_ATI, swz, mod);
  } else if (a.argument >= GL_CON_0_ATI && a.argument < GL_CON_0_ATI + kGLAtiConstants) {
    sh->usedConstants |= 1u << (a.argument - GL_CON_0_ATI);
    *out = sm3::src(Reg::Const, a.argument - GL_CON_0_ATI, swz, mod);
  } else {
    return false;
  }
  return true;
}

// Kinds of the last colour op for the pairing rules.
constexpr uint32_t kLastNone = 0, kLastOrdinary = 1, kLastDot2Add = 2, kLastDot3 = 3,
                   kLastDot4 = 4;

// Records and translates one colour (dstMask given) or alpha op.
void fragmentOp(GLContext* gc, GLAtiFragmentShader* sh, bool alpha, uint32_t op, uint32_t dst,
                uint32_t dstMask, uint32_t dstMod, const FfAtiArgument* args, uint32_t count) {
  if (!sh || !sh->writer) return;
  FfAtiPassState& p = passOf(gc);
  uint32_t dstNibble = 0;
  if (isLowRegister(dst)) {
    const uint32_t k = dst - GL_REG_0_ATI;
    dstNibble = alpha ? nibble(k, 0x8) : nibble(k, dstMask == GL_NONE ? 0x7 : dstMask);
  }
  uint32_t readNibbles = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (isLowRegister(args[i].argument))
      readNibbles |= nibble(args[i].argument - GL_REG_0_ATI, componentsOfReplicate(args[i].replicate));

  if (!__glQ7ExcAdvanceAtiPass(gc, sh, false, 2 + count)) return;

  FfAtiOp rec{op, 0, dst, alpha ? 0x8u : (dstMask == GL_NONE ? 0x7u : dstMask & 0xF), dstMod,
              count, {}};
  for (uint32_t i = 0; i < count; ++i) rec.args[i] = args[i];
  if (!alpha) {
    ++*p.currentCount;
    p.lastColorOp = op == GL_DOT3_ATI ? kLastDot3
                    : op == GL_DOT4_ATI ? kLastDot4
                    : op == GL_DOT2_ADD_ATI ? kLastDot2Add
                                            : kLastOrdinary;
  } else {
    const uint32_t last = p.lastColorOp;
    const bool violation = (last == kLastDot4 && op != GL_DOT4_ATI) ||
                           (op == GL_DOT4_ATI && last != kLastDot4) ||
                           (op == GL_DOT3_ATI && last != kLastDot3) ||
                           (op == GL_DOT2_ADD_ATI && last != kLastDot2Add);
    if (violation) {
      fail(sh);
      ++*p.currentCount;
    } else if (last != kLastNone) {
      rec.coIssue = 1;
      p.lastColorOp = kLastNone;
    } else {
      ++*p.currentCount;
    }
  }
  *p.currentReads |= readNibbles & ~p.writtenInPass;
  p.writtenInPass |= dstNibble;
  __glQ7ExcDispatchAtiOp(gc, sh, &rec);
}

void routing(GLContext* gc, GLAtiFragmentShader* sh, bool sample, uint32_t dst, uint32_t source,
             uint32_t swizzle) {
  if (!sh || !sh->writer) return;
  FfAtiPassState& p = passOf(gc);
  if (!__glQ7ExcAdvanceAtiPass(gc, sh, true, 3)) return;
  p.lastColorOp = kLastNone;
  if (isLowRegister(dst)) {
    const uint32_t all = nibble(dst - GL_REG_0_ATI, 0xF);
    if (p.routedInPass & all) fail(sh);
    p.routedInPass |= all;
    p.writtenInPass |= all;
  }
  uint32_t tokenSwizzle = 0, modifier = 0;
  const bool swizzleOk = __glQ7ExcDecodeAtiSwizzle(sh, swizzle, &tokenSwizzle, &modifier);
  if (isLowRegister(source) && swizzleOk) {
    const bool stq = swizzle == GL_SWIZZLE_STQ_ATI || swizzle == GL_SWIZZLE_STQ_DQ_ATI;
    const uint32_t reads = nibble(source - GL_REG_0_ATI, stq ? 0xB : 0x7);
    *p.currentReads |= reads & ~p.writtenInFirstPass;
  }
  if (p.state == kSecondRouting) {
    (*p.pairCursor)[0] = dst;
    (*p.pairCursor)[1] = source;
    ++p.pairCursor;
    if (dst >= GL_REG_0_ATI && dst <= GL_REG_31_ATI) p.routedRegisters |= 1u << (dst - GL_REG_0_ATI);
    if (source >= GL_REG_0_ATI && source <= GL_REG_31_ATI)
      p.routedRegisters |= 1u << (source - GL_REG_0_ATI);
  }
  const uint32_t reg = __glQ7ExcDecodeAtiRegister(sh, dst);
  const uint32_t src = __glQ7ExcDecodeAtiCoordSource(sh, source);
  const bool temporarySource = source >= GL_REG_0_ATI && source <= GL_REG_31_ATI;
  const Op opcode = sample ? Op::Tex : temporarySource ? Op::Mov : Op::TexCoord;
  const uint32_t tokens[3] = {
      sm3::instruction(opcode, 0),
      sm3::dst(Reg::Temp, reg, sample ? sm3::kMaskXYZW : sm3::kMaskXYZ),
      src | (tokenSwizzle & 0xFF) << sm3::kSwizzleShift | (modifier & 0xF) << sm3::kModifierShift,
  };
  emit(p, tokens, 3);
  if (sh->badArgument & 1) fail(sh);
  sh->badArgument = 0;
}

// The contexts of the group share the shader: each one that selected its
// compiled program forgets it, and one that has the shader bound binds the
// new compile at its next draw.
void forgetCompiled(GLContext* member, GLAtiFragmentShader* sh, HwShader* old) {
  HwContext* hwc = hwdev::hwOf(member);
  if (!hwc) return;
  HwShaderValidationState& v = hwc->shaderValidation;
  if (v.boundPixel == old) v.boundPixel = nullptr;
  if (v.pixelShader == old) v.pixelShader = nullptr, v.lastPixelId = 0;
  if (member->atiFragmentShader.bound == sh)
    __glMarkGroupDirty(member, kGLDirtyProgram, kGLDirtyFragmentShaderATI);
}

void destroyCompiled(GLContext* gc, GLAtiFragmentShader* sh) {
  FfAtiWriter* w = sh->writer;
  HwShader* old = w->compiled.shader;
  if (!old) return;
  HwContext* hwc = hwdev::hwOf(gc);
  if (hwc) {
    struct Forget {
      GLAtiFragmentShader* sh;
      HwShader* old;
    } forget{sh, old};
    forgetCompiled(gc, sh, old);
    __glForEachSharingContext(
        gc,
        [](GLContext* member, void* arg) {
          auto* f = static_cast<Forget*>(arg);
          forgetCompiled(member, f->sh, f->old);
        },
        &forget);
    __glQ7ExcDestroyShader(hwc, old);
  }
  w->compiled.shader = nullptr;
}

// Compiles the finished tokens; 1 on success.
uint32_t compile(GLContext* gc, GLAtiFragmentShader* sh) {
  FfAtiWriter* w = sh->writer;
  HwContext* hwc = hwdev::hwOf(gc);
  if (!hwc || !w->tokens.tokenStart) return 0;
  destroyCompiled(gc, sh);
  __glQ7ExcCompileTokenProgram(hwc, &w->tokens, &w->compiled);
  if (!w->compiled.shader) return 0;
  w->compiledSerial = w->definitionSerial;
  return 1;
}

void freeWriter(GLContext* gc, GLAtiFragmentShader* sh) {
  FfAtiWriter* w = sh->writer;
  if (!w) return;
  destroyCompiled(gc, sh);
  if (w->tokens.buffer && gc->imports.free) gc->imports.free(gc, w->tokens.buffer);
  if (gc->imports.free) gc->imports.free(gc, w);
  sh->writer = nullptr;
}

// The writer and its token buffer: the ps 1.4 buffer is replaced by one with
// room for two full passes.
FfAtiWriter* createWriter(GLContext* gc, GLAtiFragmentShader* sh) {
  if (!gc->imports.malloc || !gc->imports.free) return nullptr;
  auto* w = static_cast<FfAtiWriter*>(gc->imports.malloc(gc, sizeof(FfAtiWriter)));
  if (!w) return nullptr;
  std::memset(w, 0, sizeof *w);
  if (!__glQ7ExcBeginTokenProgram(gc, hwdev::hwOf(gc), &w->tokens, kAtiVersionMajor,
                                  kAtiVersionMinor, kAtiKind, sh->name)) {
    gc->imports.free(gc, w);
    return nullptr;
  }
  if (w->tokens.bufferSize < kFfAtiBufferBytes) {
    auto* buffer = static_cast<uint8_t*>(gc->imports.malloc(gc, kFfAtiBufferBytes));
    gc->imports.free(gc, w->tokens.buffer);
    w->tokens.buffer = buffer;
    if (!buffer) {
      gc->imports.free(gc, w);
      return nullptr;
    }
    w->tokens.bufferSize = kFfAtiBufferBytes;
  }
  std::memset(w->tokens.buffer, 0, w->tokens.bufferSize);
  w->split = reinterpret_cast<uint32_t*>(w->tokens.buffer) + kFfAtiDeclarationTokens;
  w->declarationCursor = w->split;
  w->tokens.tokenStart = w->split;
  for (uint32_t*& c : w->tokens.cursors) c = w->split;
  return w;
}

using Handler = void (*)(GLContext*, GLAtiFragmentShader*, const FfAtiOp*);
struct OpRow {
  uint32_t op;
  Handler handler;
};
constexpr OpRow kOpTable[12] = {
    {GL_MOV_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {0, nullptr},
    {GL_ADD_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_MUL_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_SUB_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_DOT3_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_DOT4_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_MAD_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_LERP_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_CND_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_CND0_ATI, __glQ7ExcTranslateAtiArithmeticOp},
    {GL_DOT2_ADD_ATI, __glQ7ExcAtiOpUnsupported},
};

Op opcodeOf(uint32_t op) {
  switch (op) {
    case GL_MOV_ATI: return Op::Mov;
    case GL_ADD_ATI: return Op::Add;
    case GL_MUL_ATI: return Op::Mul;
    case GL_SUB_ATI: return Op::Sub;
    case GL_DOT3_ATI: return Op::Dp3;
    case GL_DOT4_ATI: return Op::Dp4;
    case GL_MAD_ATI: return Op::Mad;
    case GL_LERP_ATI: return Op::Lrp;
    case GL_CND_ATI: return Op::Cnd;
    case GL_CND0_ATI: return Op::Cmp;
    default: return Op::Dp2Add;
  }
}

// The context constants in `mask` into fragment constant slots 0-7.
void copyConstants(GLContext* gc, HwContext* hwc, FfAtiWriter* w, uint32_t mask) {
  for (uint32_t k = 0; k < kGLAtiConstants; ++k) {
    if (!(mask >> k & 1)) continue;
    std::memcpy(hwc->fragmentConstantFile.slots[k], gc->atiFragmentShader.constants[k],
                4 * sizeof(float));
    __glQ7ExcMarkConstantSlot(hwc->fragmentConstantFile.dirty, k);
    w->written = 1;
  }
}

}  // namespace

// ---- decoders and the pass state machine ----

uint32_t __glQ7ExcDecodeAtiRegister(GLAtiFragmentShader* sh, uint32_t reg) {
  if (reg >= GL_REG_0_ATI && reg <= GL_REG_31_ATI) return reg - GL_REG_0_ATI;
  sh->badArgument |= 1;
  return 0;
}

uint32_t __glQ7ExcDecodeAtiCoordSource(GLAtiFragmentShader* sh, uint32_t source) {
  if (source >= GL_TEXTURE0 && source <= GL_TEXTURE7)
    return sm3::src(sm3::kTexture, source - GL_TEXTURE0, 0);
  if (source >= GL_REG_0_ATI && source <= GL_REG_31_ATI)
    return sm3::src(Reg::Temp, source - GL_REG_0_ATI, 0);
  sh->badArgument |= 1;
  return sm3::src(Reg::Temp, 0, 0);
}

bool __glQ7ExcDecodeAtiSwizzle(GLAtiFragmentShader* sh, uint32_t swizzle, uint32_t* tokenSwizzle,
                               uint32_t* modifier) {
  constexpr uint32_t kXYWW = sm3::swizzle(sm3::kX, sm3::kY, sm3::kW, sm3::kW);  // 0xF4
  switch (swizzle) {
    case GL_SWIZZLE_STR_ATI: *tokenSwizzle = sm3::kSwizzleXYZW; *modifier = 0; return true;
    case GL_SWIZZLE_STQ_ATI: *tokenSwizzle = kXYWW; *modifier = 0; return true;
    case GL_SWIZZLE_STR_DR_ATI:
      *tokenSwizzle = sm3::kSwizzleXYZW;
      *modifier = uint32_t(Mod::DivZ);
      return true;
    case GL_SWIZZLE_STQ_DQ_ATI: *tokenSwizzle = kXYWW; *modifier = uint32_t(Mod::DivW); return true;
    default:
      *tokenSwizzle = sm3::kSwizzleXYZW;
      *modifier = 0;
      sh->badArgument |= 1;
      return false;
  }
}

bool __glQ7ExcAdvanceAtiPass(GLContext* gc, GLAtiFragmentShader* sh, bool routingCommand,
                             uint32_t tokens) {
  FfAtiPassState& p = passOf(gc);
  uint32_t next = kRefused;
  bool startsSecond = false, entersArithmetic = false;
  switch (p.state) {
    case kBegun:
    case kFirstRouting: next = routingCommand ? kFirstRouting : kFirstArithmetic; break;
    case kFirstArithmetic:
      next = routingCommand ? kSecondRouting : kFirstArithmetic;
      startsSecond = routingCommand;
      break;
    case kSecondRouting:
      next = routingCommand ? kSecondRouting : kSecondArithmetic;
      entersArithmetic = !routingCommand;
      break;
    case kSecondArithmetic: next = routingCommand ? kRefused : kSecondArithmetic; break;
    default: break;
  }
  if (next == kRefused) {
    p.state = kRefused;
    fail(sh);
    return false;
  }
  // Room in the buffer the command goes to; a command that does not fit is dropped.
  uint32_t* cursor = startsSecond ? p.routingTokens
                     : entersArithmetic ? p.secondPassTokens
                                        : p.instructionCursor;
  const bool pairFull = next == kSecondRouting && !startsSecond &&
                        p.routingCount >= kFfAtiRoutingPairs;
  if (pairFull || cursor + tokens > bufferEnd(p, next)) {
    fail(sh);
    return false;
  }
  if (startsSecond) {
    p.secondPassStart = p.instructionCursor;
    p.instructionCursor = p.routingTokens;
    p.routingCount = 1;
    p.pairCursor = p.routingPairs;
    sh->flags |= kGLAtiShaderTwoPasses;
    p.writtenInFirstPass = p.writtenInPass;
    p.writtenInPass = 0;
    p.routedInPass = 0;
    p.currentReads = &p.secondPassReads;
    p.currentCount = &p.instructionCounts[1];
  } else if (next == kSecondRouting) {
    ++p.routingCount;
  } else if (entersArithmetic) {
    p.instructionCursor = p.secondPassTokens;
  }
  if (next == kSecondArithmetic) p.secondPassCount += tokens;
  p.state = next;
  return true;
}

// ---- op translation ----

void __glQ7ExcDispatchAtiOp(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiOp* op) {
  const uint32_t row = op->op - GL_MOV_ATI;
  if (op->op < GL_MOV_ATI || row >= 11 || row == 1 || !kOpTable[row].handler) {
    fail(sh);
    sh->badArgument = 0;
    return;
  }
  kOpTable[row].handler(gc, sh, op);
  if (sh->badArgument & 1) fail(sh);
  sh->badArgument = 0;
}

void __glQ7ExcAtiOpUnsupported(GLContext*, GLAtiFragmentShader* sh, const FfAtiOp*) { fail(sh); }

void __glQ7ExcTranslateAtiArithmeticOp(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiOp* op) {
  const uint32_t n = op->count < 1 ? 1 : op->count > 3 ? 3 : op->count;
  uint32_t tokens[5] = {};
  tokens[0] = sm3::instruction(opcodeOf(op->op), 0) | (op->coIssue ? sm3::kCoIssueBit : 0);
  const uint32_t reg = __glQ7ExcDecodeAtiRegister(sh, op->dst);
  int32_t shift = 0;
  if (!resultShift(op->dstMod, &shift)) fail(sh);
  const uint32_t saturate = op->dstMod & GL_SATURATE_BIT_ATI ? sm3::kResultSaturate : 0;
  tokens[1] = sm3::dst(Reg::Temp, reg, op->dstMask, saturate, uint32_t(shift) & 0xF);
  // The condition operand of cnd and cmp comes first.
  const bool condition = op->op == GL_CND_ATI || op->op == GL_CND0_ATI;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t arg = condition && n == 3 ? (i + 2) % 3 : i;
    if (!sourceToken(gc, sh, op->args[arg], &tokens[2 + i])) fail(sh);
  }
  emit(passOf(gc), tokens, 2 + n);
}

// ---- second pass and end ----

bool __glQ7ExcAssembleAtiSecondPass(GLContext* gc, GLAtiFragmentShader* sh) {
  FfAtiPassState& p = passOf(gc);
  p.prologueCount = 0;
  uint32_t taken = 0, search = 0;
  const uint32_t count = p.routingCount > kFfAtiRoutingPairs ? kFfAtiRoutingPairs : p.routingCount;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t written = p.routingPairs[i][0];
    uint32_t substitute = UINT32_MAX;
    uint32_t copy[3] = {};
    for (uint32_t j = i + 1; j < count; ++j) {
      if (p.routingPairs[j][1] != written || written < GL_REG_0_ATI || written > GL_REG_31_ATI)
        continue;
      if (substitute == UINT32_MAX) {
        while (search < 32 && ((p.routedRegisters | taken) >> search & 1)) ++search;
        if (search >= 32) {
          fail(sh);
          return false;
        }
        substitute = search++;
        taken |= 1u << substitute;
        copy[0] = sm3::instruction(Op::Mov, 0);
        copy[1] = sm3::dst(Reg::Temp, substitute, sm3::kMaskXYZ);
        copy[2] = sm3::src(Reg::Temp, written - GL_REG_0_ATI);
      }
      uint32_t& source = p.routingTokens[3 * j + 2];
      source = (source & ~sm3::kNumberMask) | substitute;
      p.routingPairs[j][1] = GL_REG_0_ATI + substitute;
    }
    const uint32_t need = (substitute != UINT32_MAX ? 3 : 0) + 3;
    if (p.prologueCount + need > kFfAtiPrologueTokens) {
      fail(sh);
      return false;
    }
    if (substitute != UINT32_MAX) {
      std::memcpy(p.prologue + p.prologueCount, copy, sizeof copy);
      p.prologueCount += 3;
    }
    std::memcpy(p.prologue + p.prologueCount, p.routingTokens + 3 * i, 3 * sizeof(uint32_t));
    p.prologueCount += 3;
  }
  uint32_t moves[3 * kAtiRegisters];
  const uint32_t moveCount = startMoves(p.secondPassReads, moves);
  uint32_t* at = p.secondPassStart;
  const uint32_t total = moveCount + p.prologueCount + p.secondPassCount;
  if (!at || at + total > p.firstPassTokens + kFfAtiFirstPassTokens) {
    fail(sh);
    return false;
  }
  std::memcpy(at, moves, moveCount * sizeof(uint32_t));
  std::memcpy(at + moveCount, p.prologue, p.prologueCount * sizeof(uint32_t));
  std::memcpy(at + moveCount + p.prologueCount, p.secondPassTokens,
              p.secondPassCount * sizeof(uint32_t));
  sh->writer->instructionCount = uint32_t(at - p.firstPassTokens) + total;
  return true;
}

uint32_t __glQ7ExcEndFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh) {
  if (!sh || !sh->writer) return 0;
  FfAtiWriter* w = sh->writer;
  FfAtiPassState& p = passOf(gc);
  if (p.state == kRefused) fail(sh);
  if (sh->flags & kGLAtiShaderError) return 0;
  if (sh->flags & kGLAtiShaderTwoPasses) {
    if (!__glQ7ExcAssembleAtiSecondPass(gc, sh)) return 0;
  } else {
    w->instructionCount = uint32_t(p.instructionCursor - p.firstPassTokens);
  }
  uint32_t moves[3 * kAtiRegisters];
  const uint32_t moveCount = startMoves(p.firstPassReads, moves);
  const uint32_t* areaEnd = w->split + kFfAtiInstructionTokens;
  if (w->split + moveCount + w->instructionCount + 1 > areaEnd) {
    fail(sh);
    return 0;
  }
  std::memcpy(w->split, moves, moveCount * sizeof(uint32_t));
  std::memcpy(w->split + moveCount, p.firstPassTokens, w->instructionCount * sizeof(uint32_t));
  w->instructionCount += moveCount;
  if ((moveCount || p.secondPassReads) && !defineZeroOne(sh)) {
    fail(sh);
    return 0;
  }
  if (w->declarationCursor <= reinterpret_cast<uint32_t*>(w->tokens.buffer)) {
    fail(sh);
    return 0;
  }
  *--w->declarationCursor = sm3::version(sm3::kKindPixel, kAtiVersionMajor, kAtiVersionMinor);
  w->split[w->instructionCount] = sm3::kEndToken;
  w->tokens.tokenStart = w->declarationCursor;
  w->tokens.declarationBytes = (w->declarationCount + 1) * 4;
  w->tokens.instructionBytes = (w->instructionCount + 1) * 4;
  ++w->definitionSerial;
  if (!compile(gc, sh)) {
    fail(sh);
    return 0;
  }
  sh->flags |= kGLAtiShaderValid;
  return 1;
}

// ---- device-table slots ----

uint32_t __glQ7ExcValidateFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t) {
  if (!gc || !sh) return 0;
  if (!sh->writer) {
    sh->writer = createWriter(gc, sh);
    if (!sh->writer) return 0;
  }
  if (sh->writer->definitionSerial != sh->writer->compiledSerial) return compile(gc, sh);
  return 0;
}

uint32_t __glQ7ExcDeleteFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh) {
  if (gc && sh) freeWriter(gc, sh);
  return 0;
}

uint32_t __glQ7ExcBeginFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh) {
  if (!gc || !sh || !sh->writer) return 0;
  FfAtiWriter* w = sh->writer;
  std::memset(w->tokens.buffer, 0, w->tokens.bufferSize);
  w->declarationCount = w->instructionCount = 0;
  w->tokens.declarationBytes = w->tokens.instructionBytes = 0;
  w->declarationCursor = w->split;
  w->tokens.tokenStart = w->split;
  FfAtiPassState& p = passOf(gc);
  std::memset(&p, 0, sizeof p);
  p.state = kBegun;
  p.currentReads = &p.firstPassReads;
  p.currentCount = &p.instructionCounts[0];
  p.instructionCursor = p.firstPassTokens;
  return 0;
}

uint32_t __glQ7ExcPassTexCoordATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t dst,
                                  uint32_t coord, uint32_t swizzle) {
  routing(gc, sh, false, dst, coord, swizzle);
  return 0;
}

uint32_t __glQ7ExcSampleMapATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t dst,
                               uint32_t interp, uint32_t swizzle) {
  routing(gc, sh, true, dst, interp, swizzle);
  return 0;
}

uint32_t __glQ7ExcColorFragmentOp1ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod) {
  const FfAtiArgument args[1] = {{a1, a1Rep, a1Mod}};
  fragmentOp(gc, sh, false, op, dst, dstMask, dstMod, args, 1);
  return 0;
}

uint32_t __glQ7ExcColorFragmentOp2ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod) {
  const FfAtiArgument args[2] = {{a1, a1Rep, a1Mod}, {a2, a2Rep, a2Mod}};
  fragmentOp(gc, sh, false, op, dst, dstMask, dstMod, args, 2);
  return 0;
}

uint32_t __glQ7ExcColorFragmentOp3ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod, uint32_t a3,
                                      uint32_t a3Rep, uint32_t a3Mod) {
  const FfAtiArgument args[3] = {{a1, a1Rep, a1Mod}, {a2, a2Rep, a2Mod}, {a3, a3Rep, a3Mod}};
  fragmentOp(gc, sh, false, op, dst, dstMask, dstMod, args, 3);
  return 0;
}

uint32_t __glQ7ExcAlphaFragmentOp1ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod) {
  const FfAtiArgument args[1] = {{a1, a1Rep, a1Mod}};
  fragmentOp(gc, sh, true, op, dst, 0, dstMod, args, 1);
  return 0;
}

uint32_t __glQ7ExcAlphaFragmentOp2ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod) {
  const FfAtiArgument args[2] = {{a1, a1Rep, a1Mod}, {a2, a2Rep, a2Mod}};
  fragmentOp(gc, sh, true, op, dst, 0, dstMod, args, 2);
  return 0;
}

uint32_t __glQ7ExcAlphaFragmentOp3ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod, uint32_t a3,
                                      uint32_t a3Rep, uint32_t a3Mod) {
  const FfAtiArgument args[3] = {{a1, a1Rep, a1Mod}, {a2, a2Rep, a2Mod}, {a3, a3Rep, a3Mod}};
  fragmentOp(gc, sh, true, op, dst, 0, dstMod, args, 3);
  return 0;
}

uint32_t __glQ7ExcSetFragmentShaderConstantATI(GLContext* gc, GLAtiFragmentShader* sh,
                                               uint32_t index, float x, float y, float z,
                                               float w) {
  if (!gc || !sh || !sh->writer) return 0;
  // c8 is the zero/one constant that GL_ZERO and GL_ONE read.
  if (index >= kGLAtiConstants) {
    fail(sh);
    return 0;
  }
  const float v[4] = {x, y, z, w};
  if (!writeDef(sh->writer, index, v)) fail(sh);
  return 0;
}

// ---- binding, validation, constants, defaults ----

void __glQ7ExcBindFragmentShaderATI(GLContext* gc, HwContext* hwc, GLAtiFragmentShader* sh) {
  if (!gc->state.enables.fragmentShaderATI || !sh || !(sh->flags & kGLAtiShaderValid) ||
      !sh->writer)
    return;
  hwc->shaderValidation.boundPixel = sh->writer->compiled.shader;
  hwc->program.fragmentOutputMap = nullptr;
  hwc->program.glslFragment = nullptr;
}

void __glQ7ExcUploadFragmentShaderConstantsATI(GLContext* gc, HwContext* hwc,
                                               GLAtiFragmentShader* sh) {
  if (!sh || !sh->writer) return;
  copyConstants(gc, hwc, sh->writer, sh->usedConstants & ~sh->localConstants & 0xFF);
  gc->atiFragmentShader.dirtyConstants = 0;
}

void __glQ7ExcValidateFragmentShaderStateATI(GLContext* gc, uint32_t programDirty) {
  HwContext* hwc = hwdev::hwOf(gc);
  GLAtiFragmentShader* sh = gc->atiFragmentShader.bound;
  if (!hwc || !sh || !sh->writer || !(sh->flags & kGLAtiShaderValid)) return;
  if (!(programDirty & 0x6000)) return;
  sh->writer->written = 0;
  __glQ7ExcBindFragmentShaderATI(gc, hwc, sh);
  __glQ7ExcUploadFragmentShaderConstantsATI(gc, hwc, sh);
  if (sh->writer->written) hwc->fragmentStageDirty |= kFfStageConstantsChanged;
}

void __glQ7ExcInitDefaultFragmentShaderATI(GLContext* gc) {
  GLAtiFragmentShaderState& s = gc->atiFragmentShader;
  if (!s.bound) s.bound = &s.defaultShader;
  __glQ7ExcValidateFragmentShaderATI(gc, &s.defaultShader, 0);
}

void __glQ7ExcFreeDefaultFragmentShaderATI(GLContext* gc) {
  GLAtiFragmentShaderState& s = gc->atiFragmentShader;
  freeWriter(gc, &s.defaultShader);
  if (s.bound == &s.defaultShader) s.bound = nullptr;
}
