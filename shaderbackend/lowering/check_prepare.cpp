// The check and prepare slots of the opcode rows. A check accepts an IL
// working copy when its operands have a shape the lowering can take
// (register types per operand, operand kinds an opcode demands, the pixel
// versions of the old texture opcodes, constant limits, flow nesting); a
// prepare marks what may stay on the hardware instruction (source modifiers,
// 16-bit immediates), resolves integer modifiers, moves immediates into
// temporaries and widens store write masks.
#include "shaderbackend/lowering/check_prepare.h"

#include <initializer_list>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/int_modifiers.h"
#include "shaderbackend/lowering/texture_ops.h"

namespace {

// IL register types the checks test.
constexpr uint32_t kTemp = 0, kInput = 1, kFloatConst = 2, kTexture = 3, kIntConst = 7,
                   kColorOut = 8, kDepthOut = 9, kSampler = 10, kConstFile11 = 11,
                   kConstFile12 = 12, kConstFile13 = 13, kBoolConst = 14, kLabel = 18,
                   kImmediate = 37, kBankConst = 43, kIcb = 44, kRasteriser = 48,
                   kFunctionBody = 64, kUav = 77, kShared = 78;
// An operand counts as relatively addressed when at least one of these three flags is set. The
// constant-file test refuses such operands, and the prepare of not clears all three at once.
constexpr uint8_t kRelativeBits =
    kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;

// Version words of the pixel programs whose rules differ.
constexpr uint32_t kPs10 = 0xFFFF0100, kPs13 = 0xFFFF0103,
                   kPs14 = 0xFFFF0104, kPs30 = 0xFFFF0300;

// Both limits are exclusive: label 255 is the last one accepted under the common limit, and label
// 0x1100 (4352) the last one under the hull limit.
constexpr uint32_t kLabelLimit = 256, kHullLabelLimit = 0x1101;

// Without compile state only the program type is known, so the low half of the word is 0. Major
// version and minor version then read as 0, which sends the version-dependent rules below to their
// lowest branch.
uint32_t versionWord(const ScIlInstruction* il) {
  return il->state ? il->state->versionWord : il->programType << 16;
}
uint32_t programType(const ScIlInstruction* il) { return versionWord(il) >> 16; }
uint32_t majorVersion(const ScIlInstruction* il) { return versionWord(il) >> 8 & 0xFF; }

// The match is by exact type number, so the order of the list has no meaning and an empty list
// matches nothing.
bool isType(const ScIlOperand& s, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types)
    if (s.type == t) return true;
  return false;
}

// ---- flow nesting ----
//
// The flow checks keep the nesting of the constructs they accept in the
// program body themselves, instead of reading the flow lowering's stacks:
// the check runs before the lowering of the same instruction, so only its
// own record can refuse a closer without an opener, a break outside any
// loop or switch, a second else or a 65th level before the lowering's fixed
// stacks are touched. The body is zeroed for every compile, so each compile
// starts balanced.

ScProgram* body(const ScIlInstruction* il) { return il->state ? il->state->program : nullptr; }

// Loops and reps share one count, so 40 open loops and 24 open reps together reach the limit of
// 64. The kind has to come without the else mark, because any value that is not one of the listed
// kinds lands on the switch count.
uint32_t* openCount(ScProgram* p, uint8_t kind) {
  switch (kind) {
    case kScFlowCheckIf: return &p->flowCheckIfs;
    case kScFlowCheckLoop: case kScFlowCheckRep: return &p->flowCheckLoops;
    default: return &p->flowCheckSwitches;
  }
}

// Opens a construct when fewer than 64 of its category are open.
int openConstruct(const ScIlInstruction* il, uint8_t kind) {
  // No state or no program body means there is nowhere to record the construct, so the opener is
  // refused rather than accepted untracked.
  ScProgram* p = body(il);
  if (!p) return 0;
  uint32_t* open = openCount(p, kind);
  // Two limits apply: 64 open constructs of the category, and the capacity of the shared stack,
  // whose entries are single bytes so that sizeof is also their number. Both are tested before
  // anything is written, so a refused opener leaves the record as it was.
  if (*open >= kScFlowStackDepth || p->flowCheckDepth >= sizeof p->flowCheckStack) return 0;
  // The stack gives the nesting order and the counts give the totals per category. They have to
  // change together, here and in closeConstruct, or insideLoop and the closers would disagree
  // about what is open.
  p->flowCheckStack[p->flowCheckDepth++] = kind;
  ++*open;
  return 1;
}

// The innermost open construct, or null.
uint8_t* innermost(ScProgram* p) {
  // The depth is tested at both ends before it is used: 0 would index entry -1, and a value beyond
  // the array would point past its end. A null program is also answered with null, so callers can
  // pass the result of body() directly.
  if (!p || p->flowCheckDepth == 0 || p->flowCheckDepth > sizeof p->flowCheckStack) return nullptr;
  return &p->flowCheckStack[p->flowCheckDepth - 1];
}

// Closes the innermost construct when it is of the given kind.
int closeConstruct(const ScIlInstruction* il, uint8_t kind) {
  ScProgram* p = body(il);
  uint8_t* top = innermost(p);
  // The comparison masks off the else mark, so an if closes the same way with or without an else.
  // A mismatch changes nothing: with loop, if open, an endloop is refused because the top entry is
  // still the if.
  if (!top || (*top & kScFlowCheckKindMask) != kind) return 0;
  --*openCount(p, kind);
  --p->flowCheckDepth;
  return 1;
}

// Some open construct (at any depth) is a loop, or with `orSwitch` a switch.
int insideLoop(const ScIlInstruction* il, bool orSwitch) {
  // The counts are used instead of the top entry because a break or continue commonly sits inside
  // an if. In loop, if, break the top entry is the if, yet the loop count is 1 and the break is
  // accepted.
  const ScProgram* p = body(il);
  if (!p) return 0;
  return p->flowCheckLoops > 0 || (orSwitch && p->flowCheckSwitches > 0);
}

// Unlike insideLoop this looks at the top entry alone, so a case inside an if inside a switch is
// refused although a switch is open.
int innermostIs(const ScIlInstruction* il, uint8_t kind) {
  const uint8_t* top = innermost(body(il));
  return top && (*top & kScFlowCheckKindMask) == kind;
}

// ---- constants, labels, texture registers ----

ScHost* hostOf(ScHost* host, const ScIlInstruction* il) {
  // The host passed by the caller wins; the one in the compile state is the fallback. The result
  // is null when neither exists, and callers have to test for that.
  return host ? host : il->state ? il->state->host : nullptr;
}

enum class ConstantFile { Float, Int, Bool };

// 1 when destination 0 names a register below the host's count of the file
// for the program type; types without a count pass.
int belowConstantLimit(ScHost* host, const ScIlInstruction* il, ConstantFile file) {
  const uint32_t type = programType(il);
  const bool pixel = type == kScProgramPixel, vertex = type == kScProgramVertex;
  // Geometry programs have a count for the float file only. For integer and boolean constants this
  // is false, so a geometry program takes the early return below and passes.
  const bool geometry = type == kScProgramGeometry && file == ConstantFile::Float;
  if (!pixel && !vertex && !geometry) return 1;
  const ScHost* h = hostOf(host, il);
  // A program type that has a count cannot be judged without the host, so a missing host refuses
  // the instruction instead of letting an unchecked index through.
  if (!h) return 0;
  uint32_t limit = 0;
  switch (file) {
    case ConstantFile::Float:
      limit = pixel ? h->pixelFloatConstants : vertex ? h->vertexFloatConstants
                                                      : h->geometryFloatConstants;
      break;
    case ConstantFile::Int: limit = pixel ? h->pixelIntConstants : h->vertexIntConstants; break;
    case ConstantFile::Bool: limit = pixel ? h->pixelBoolConstants : h->vertexBoolConstants; break;
  }
  // The comparison is strict because registers are numbered from 0: with a count of 224, c223
  // passes and c224 is refused. A count of 0 refuses every index.
  return il->dst[0].index < limit;
}

uint32_t labelLimit(const ScIlInstruction* il) {
  return programType(il) == kScProgramHull ? kHullLabelLimit : kLabelLimit;
}

// ---- prepares ----

// The write mask becomes every component from x up to the highest enabled
// one of y, z and w; x alone without any of them.
void widenWriteMask(ScIlInstruction* il) {
  // The reference writes the result straight back into the instruction. A mask of y alone (0x2)
  // becomes xy (0x3), z alone (0x4) becomes xyz (0x7), and an empty mask becomes x. The highest
  // bit is tested first, because a lower one would otherwise settle for too narrow a mask.
  uint32_t& mask = il->dst[0].writeMask;
  mask = (mask & 8) ? 0xF : (mask & 4) ? 0x7 : (mask & 2) ? 0x3 : 0x1;
}

int resolveIntegerModifiers(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                            std::initializer_list<uint32_t> sources, int isSigned) {
  // Sources are handled in list order with one shared cursor. The first failure ends the walk, and
  // sources handled before it stay changed, so a 0 from here means the working copy can no longer
  // be treated as untouched.
  for (uint32_t i : sources)
    if (!scResolveIntegerSourceModifier(host, il, cursor, i, isSigned)) return 0;
  return 1;
}

int immediatesToTemps(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                      std::initializer_list<uint32_t> sources) {
  // Only the listed sources are handed over, so each prepare chooses which operands may not stay
  // immediate. As with the integer modifiers, a failure stops at once and does not undo the
  // sources already moved.
  for (uint32_t i : sources)
    if (!scImmediateToTemp(host, il, i, cursor)) return 0;
  return 1;
}

// Shifts use the low five bits of an immediate shift count.
int prepareShift(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int isSigned) {
  // Modifiers go first because the inlining test looks at the raw immediate words and ignores the
  // modifier field.
  if (!resolveIntegerModifiers(host, il, cursor, {0, 1}, isSigned)) return 0;
  // Masking before the inlining test brings every immediate count into 0 to 31, so it passes the
  // 16-bit range whichever signedness is used. A count of 33 becomes 1. What can still prevent
  // inlining is enabled components with different counts.
  for (uint32_t& w : il->slot[1].imm) w &= 31;
  // Swapping is off because a shift is not commutative: an immediate in source 0 is the value
  // being shifted and has to stay there.
  scInlineSmallImmediates(il, 0, 0);
  return 1;
}

// Commutative two-source integer opcodes: a small immediate goes second.
int prepareCommutative(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int isSigned) {
  // The modifiers have to be resolved before the inlining step, which compares raw words: an
  // immediate 5 with a pending negate would otherwise be judged and marked as 5.
  if (!resolveIntegerModifiers(host, il, cursor, {0, 1}, 1)) return 0;
  scInlineSmallImmediates(il, 1, isSigned);
  return 1;
}

// The declared kind of the resource source `source` names, 0 when none.
uint32_t resourceKind(const ScIlInstruction* il, uint32_t source) {
  const uint32_t t = il->slot[source].index;
  // The index is tested against the size of the resource table before the table is read. Kind 0 is
  // therefore also the answer for a missing state or an index out of range, and the callers treat
  // it as a kind that takes no inline immediate.
  if (!il->state || t >= kScResourceSlots) return 0;
  return il->state->resources[t].kind;
}

// Exchanges sources 0 and 1 with their address companions and presence.
void swapSources(ScIlInstruction* il) {
  // Operands are copied whole, so modifier, swizzle, flags and usage marks travel with them. A
  // mark meant for a given position has to be set after the exchange.
  auto swapSlots = [il](uint32_t a, uint32_t b) {
    const ScIlOperand t = il->slot[a];
    il->slot[a] = il->slot[b];
    il->slot[b] = t;
  };
  swapSlots(0, 1);
  // The address operands of relative indexing live in slots of their own. If they stayed behind,
  // each source would be indexed with the address belonging to the other one.
  swapSlots(scIlIndexAddressSlot(0), scIlIndexAddressSlot(1));
  swapSlots(scIlIndex0AddressSlot(0), scIlIndex0AddressSlot(1));
  // Both bits are read before either is cleared, then written crosswise. When only source 0 was
  // present, only source 1 is present afterwards.
  const uint32_t p0 = il->presence & scPresenceSource(0), p1 = il->presence & scPresenceSource(1);
  il->presence &= ~(scPresenceSource(0) | scPresenceSource(1));
  il->presence |= (p0 ? scPresenceSource(1) : 0) | (p1 ? scPresenceSource(0) : 0);
}

// An immediate source whose words selected for the destination's enabled
// components are one value that fits 16 bits; it becomes that scalar.
bool makeScalarImmediate(ScIlOperand& s, uint32_t mask, int isSigned) {
  if (s.type != kImmediate) return false;
  bool any = false;
  uint32_t value = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    // Components the destination does not write are skipped, so their words may differ or be
    // large. With mask xz, an identity swizzle and words 7, 70000, 7, 1, only the two sevens are
    // compared and the operand becomes the scalar 7.
    if (!(mask >> c & 1)) continue;
    // A selector above 3 does not name one of the four words, so the operand is left as it is
    // instead of reading outside imm.
    if (s.swizzle[c] > 3) return false;
    const uint32_t word = s.imm[s.swizzle[c]];
    if (!scFitsImmediate16(word, isSigned) || (any && word != value)) return false;
    value = word;
    any = true;
  }
  // An empty write mask selects no word, so there is no value to collapse to.
  if (!any) return false;
  // The operand is rewritten only after every enabled component has passed, so a false result
  // leaves it unchanged. With all selectors at 0, each component reads the value stored in word 0.
  for (uint32_t& sel : s.swizzle) sel = 0;
  s.imm[0] = value;
  return true;
}

}  // namespace

// ---- operand-shape support ----

int scIsWritableDestination(const ScIlDestOperand* dst) {
  // This is a list of refusals: a register type not named here is accepted as writable. A new
  // read-only type has to be added to the list, or the shape checks will let it through as a
  // destination.
  switch (dst->type) {
    case kInput: case kFloatConst: case kIntConst: case kSampler: case kConstFile11:
    case kConstFile12: case kConstFile13: case kBoolConst: case kLabel:
      return 0;
    default:
      return 1;
  }
}

int scIsReadableSource(const ScIlOperand* src) {
  // Only these three types are refused as sources; every other type number passes.
  return src->type != kColorOut && src->type != kDepthOut && src->type != kSampler;
}

// The shape checks build on one another, each adding one operand to the next smaller check. They
// look at register types alone and read no operand beyond the number in their name.
int scCheck1Dst1Src(const ScIlInstruction* il) {
  return scIsWritableDestination(&il->dst[0]) && scIsReadableSource(&il->slot[0]);
}
int scCheck1Dst2Src(const ScIlInstruction* il) {
  return scCheck1Dst1Src(il) && scIsReadableSource(&il->slot[1]);
}
int scCheck1Dst3Src(const ScIlInstruction* il) {
  return scCheck1Dst2Src(il) && scIsReadableSource(&il->slot[2]);
}
int scCheck1Dst4Src(const ScIlInstruction* il) {
  return scCheck1Dst3Src(il) && scIsReadableSource(&il->slot[3]);
}
int scCheck2Dst1Src(const ScIlInstruction* il) {
  return scCheck1Dst1Src(il) && scIsWritableDestination(&il->dst[1]);
}
int scCheck2Dst2Src(const ScIlInstruction* il) {
  return scCheck1Dst2Src(il) && scIsWritableDestination(&il->dst[1]);
}
int scCheck2Dst3Src(const ScIlInstruction* il) {
  return scCheck1Dst3Src(il) && scIsWritableDestination(&il->dst[1]);
}

int scFitsImmediate16(uint32_t value, int isSigned) {
  if (isSigned) {
    const int32_t v = static_cast<int32_t>(value);
    // The word is reinterpreted, not converted by value: 0xFFFFFFFF is -1 and fits when signed,
    // but is far above 0xFFFF when unsigned. 40000 is the opposite case and fits only when
    // unsigned.
    return v >= -32768 && v <= 32767;
  }
  return value <= 0xFFFF;
}

void scInlineSmallImmediates(ScIlInstruction* il, int swapAllowed, int isSigned) {
  const uint32_t mask = il->dst[0].writeMask & 0xF;
  // Both sources are tried before deciding, and a successful one is rewritten to its scalar form
  // even if it gets no mark. That does not change its meaning, because the enabled components
  // still read the same value.
  const bool first = makeScalarImmediate(il->slot[0], mask, isSigned);
  const bool second = makeScalarImmediate(il->slot[1], mask, isSigned);
  // Source 1 has priority, and at most one source is marked. An immediate in source 0 matters only
  // when source 1 does not qualify and the operation allows an exchange.
  if (second) {
    il->slot[1].usageMarks |= 1;
  } else if (first && swapAllowed) {
    // The mark is set after the exchange, so it lands on the immediate that has just arrived in
    // source 1.
    swapSources(il);
    il->slot[1].usageMarks |= 1;
  }
}

int scMoveConstantSourceSecond(ScIlInstruction* il) {
  auto constantFile = [](const ScIlOperand& s) {
    return isType(s, {kFloatConst, kIntConst, kBoolConst, kBankConst, kIcb}) &&
           !(s.flags & kRelativeBits);
  };
  // There is work only when source 0 is a directly indexed constant and source 1 is not. Two
  // constants, or a constant that already stands second, keep their order and count as success.
  if (!constantFile(il->slot[0]) || constantFile(il->slot[1])) return 1;
  // The modifier tested is that of the operand that would become source 0 and need negating. A
  // complement keeps the original order and still succeeds; a divide by w makes the whole step
  // fail.
  switch (il->slot[1].modifier) {
    case kScModComplement: return 1;
    case kScModDivW: return 0;
    default:
      swapSources(il);
      // After the exchange slot 0 holds the former source 1, so its modifier is the one negated.
      // Sources c3, r1 become -r1, c3, and the constant keeps its own modifier.
      il->slot[0].modifier = scNegateSourceModifier(il->slot[0].modifier);
      return 1;
  }
}

int scReturnOne() { return 1; }

// ---- operand-shape checks ----

#define SC_SHAPE_CHECK(name, member) \
  int name(ScHost*, ScIlInstruction* il) { return member(il); }
// These lists sort the opcodes by operand shape. Each takes a macro X and applies it to every
// name, so moving a name to another list changes which operands its check looks at.
#define SC_1DST_1SRC(X) \
  X(scCheckMov) X(scCheckMova) X(scCheckRcp) X(scCheckRsq) X(scCheckExp) X(scCheckLog) \
  X(scCheckLit) X(scCheckFrc) X(scCheckAbs) X(scCheckNrm) X(scCheckExpp) X(scCheckLogp) \
  X(scCheckSin) X(scCheckCos) X(scCheckDerivX) X(scCheckDerivY) X(scCheckFlr) X(scCheckSwz) \
  X(scCheckArl) X(scCheckFtoi) X(scCheckFtou) X(scCheckNot) X(scCheckRoundNe) \
  X(scCheckRoundNi) X(scCheckRoundPi) X(scCheckRoundZ) X(scCheckItof) X(scCheckUtof) \
  X(scCheckIneg) X(scCheckIsInf) X(scCheckIsNan) X(scCheckLoge) X(scCheckExpe) X(scCheckSign) \
  X(scCheckNrm2) X(scCheckNrm3) X(scCheckNrm4) X(scCheckAny) X(scCheckAll)
#define SC_1DST_2SRC(X) \
  X(scCheckAdd) X(scCheckMul) X(scCheckDp3) X(scCheckDp4) X(scCheckMin) X(scCheckMax) \
  X(scCheckDst) X(scCheckPow) X(scCheckCrossProduct) X(scCheckSge) X(scCheckSlt) X(scCheckBem) \
  X(scCheckSetp) X(scCheckAnd) X(scCheckOr) X(scCheckNor) X(scCheckIshl) X(scCheckIshr) \
  X(scCheckUshr) X(scCheckXor) X(scCheckIadd) X(scCheckDiv) X(scCheckImax) X(scCheckUmax) \
  X(scCheckImin) X(scCheckUmin) X(scCheckEq) X(scCheckGe) X(scCheckLt) X(scCheckSgt) \
  X(scCheckSne) X(scCheckIeq) X(scCheckIge) X(scCheckIlt) X(scCheckIne) X(scCheckUge) \
  X(scCheckUlt) X(scCheckDp2) X(scCheckSqrt) X(scCheckMod) X(scCheckStep) X(scCheckDeal) \
  X(scCheckUnpack) X(scCheckAve) X(scCheckClamp) X(scCheckIclamp)
#define SC_1DST_3SRC(X) \
  X(scCheckMad) X(scCheckLrp) X(scCheckSgn) X(scCheckCmp) X(scCheckCnd) X(scCheckDp2add) \
  X(scCheckImad) X(scCheckUmad) X(scCheckMovc) X(scCheckMix) X(scCheckSstep) X(scCheckPack) \
  X(scCheckUbfe) X(scCheckIbfe) X(scCheckAtomic) X(scCheckImmAtomic)
#define SC_2DST_1SRC(X) \
  X(scCheckSincosSm4) X(scCheckF32tof16) X(scCheckF16tof32) X(scCheckCountbits) \
  X(scCheckBfrev) X(scCheckFirstbitHi) X(scCheckFirstbitLo) X(scCheckFirstbitShi)
#define SC_2DST_2SRC(X) \
  X(scCheckM4x4) X(scCheckM4x3) X(scCheckM3x4) X(scCheckM3x3) X(scCheckM3x2) X(scCheckUmul) \
  X(scCheckImul) X(scCheckUdiv) X(scCheckIdiv) X(scCheckUaddc) X(scCheckUsubb) \
  X(scCheckSwapc) X(scCheckFcall)

// The lists pass X nothing but a name, so these adapters supply the shape check that belongs to
// each list.
#define SC_AS_1DST_1SRC(name) SC_SHAPE_CHECK(name, scCheck1Dst1Src)
#define SC_AS_1DST_2SRC(name) SC_SHAPE_CHECK(name, scCheck1Dst2Src)
#define SC_AS_1DST_3SRC(name) SC_SHAPE_CHECK(name, scCheck1Dst3Src)
#define SC_AS_2DST_1SRC(name) SC_SHAPE_CHECK(name, scCheck2Dst1Src)
#define SC_AS_2DST_2SRC(name) SC_SHAPE_CHECK(name, scCheck2Dst2Src)
SC_1DST_1SRC(SC_AS_1DST_1SRC)
SC_1DST_2SRC(SC_AS_1DST_2SRC)
SC_1DST_3SRC(SC_AS_1DST_3SRC)
SC_2DST_1SRC(SC_AS_2DST_1SRC)
SC_2DST_2SRC(SC_AS_2DST_2SRC)
SC_SHAPE_CHECK(scCheckBfi, scCheck1Dst4Src)
#undef SC_AS_1DST_1SRC
#undef SC_AS_1DST_2SRC
#undef SC_AS_1DST_3SRC
#undef SC_AS_2DST_1SRC
#undef SC_AS_2DST_2SRC
#undef SC_1DST_1SRC
#undef SC_1DST_2SRC
#undef SC_1DST_3SRC
#undef SC_2DST_1SRC
#undef SC_2DST_2SRC
#undef SC_SHAPE_CHECK

int scCheckSub(ScHost* host, ScIlInstruction* il) { return scCheckAdd(host, il); }

// ---- flow-control checks ----

int scCheckIf(ScHost*, ScIlInstruction* il) {
  // The operand is tested before the construct is opened. In the other order a refused if would
  // leave a level open, and a later endif would match an instruction that was never accepted. The
  // loop and rep checks keep the same order.
  return il->slot[0].type == kBoolConst && openConstruct(il, kScFlowCheckIf);
}
int scCheckIfSm3(ScHost*, ScIlInstruction* il) { return openConstruct(il, kScFlowCheckIf); }
int scCheckIfSm4(ScHost*, ScIlInstruction* il) { return openConstruct(il, kScFlowCheckIf); }

// One else per if, directly inside it.
int scCheckElse(ScHost*, ScIlInstruction* il) {
  // The else mark is stored in the stack entry of its own if, so nested ifs do not disturb each
  // other. In if, else, if, else, endif the inner entry goes away with its mark, and the outer one
  // still refuses a second else.
  uint8_t* top = innermost(body(il));
  if (!top || (*top & kScFlowCheckKindMask) != kScFlowCheckIf || (*top & kScFlowCheckElseSeen))
    return 0;
  *top |= kScFlowCheckElseSeen;
  return 1;
}
int scCheckEndif(ScHost*, ScIlInstruction* il) { return closeConstruct(il, kScFlowCheckIf); }

int scCheckLoop(ScHost*, ScIlInstruction* il) {
  // The integer constant register is expected in source 1 for loop but in source 0 for rep.
  return il->slot[1].type == kIntConst && openConstruct(il, kScFlowCheckLoop);
}
int scCheckLoopSm4(ScHost*, ScIlInstruction* il) { return openConstruct(il, kScFlowCheckLoop); }
int scCheckRep(ScHost*, ScIlInstruction* il) {
  return il->slot[0].type == kIntConst && openConstruct(il, kScFlowCheckRep);
}
// Loop and rep share a count but are different kinds on the stack, so an endloop does not close a
// rep, nor an endrep a loop.
int scCheckEndloop(ScHost*, ScIlInstruction* il) { return closeConstruct(il, kScFlowCheckLoop); }
int scCheckEndloopSm3(ScHost*, ScIlInstruction* il) {
  return closeConstruct(il, kScFlowCheckLoop);
}
int scCheckEndrep(ScHost*, ScIlInstruction* il) { return closeConstruct(il, kScFlowCheckRep); }

int scCheckContinue(ScHost*, ScIlInstruction* il) { return insideLoop(il, false); }
int scCheckContinuec(ScHost*, ScIlInstruction* il) { return insideLoop(il, false); }
int scCheckBreak(ScHost*, ScIlInstruction* il) { return insideLoop(il, true); }
int scCheckBreakSm3(ScHost*, ScIlInstruction* il) { return insideLoop(il, true); }
int scCheckBreakp(ScHost*, ScIlInstruction* il) { return insideLoop(il, true); }

int scCheckSwitch(ScHost*, ScIlInstruction* il) { return openConstruct(il, kScFlowCheckSwitch); }
int scCheckCase(ScHost*, ScIlInstruction* il) { return innermostIs(il, kScFlowCheckSwitch); }
int scCheckDefaultSm4(ScHost*, ScIlInstruction* il) {
  return innermostIs(il, kScFlowCheckSwitch);
}
int scCheckEndswitch(ScHost*, ScIlInstruction* il) {
  return closeConstruct(il, kScFlowCheckSwitch);
}

int scCheckRet(ScHost*, ScIlInstruction*) { return 1; }
int scCheckRetc(ScHost*, ScIlInstruction*) { return 1; }
int scCheckDph(ScHost*, ScIlInstruction*) { return 1; }

int scCheckCall(ScHost*, ScIlInstruction* il) {
  // The type is tested as well as the index, because the index is only a label number when the
  // operand is a label.
  return il->slot[0].type == kLabel && il->slot[0].index < labelLimit(il);
}
int scCheckCallnz(ScHost*, ScIlInstruction* il) {
  return il->slot[0].type == kLabel && il->slot[0].index < kLabelLimit;
}
int scCheckCallc(ScHost*, ScIlInstruction* il) {
  return il->slot[1].type == kLabel && il->slot[1].index < kLabelLimit;
}
int scCheckLabel(ScHost*, ScIlInstruction* il) {
  const ScIlOperand& s = il->slot[0];
  // A label can also name a function body. That form is bounded by the number of bodies in the
  // compile state, so it is refused when there is no state.
  if (s.type == kLabel) return s.index < labelLimit(il);
  return s.type == kFunctionBody && il->state && s.index < il->state->functionBodyCount;
}

// ---- declaration and constant checks ----

int scCheckSm3Dcl(ScHost*, ScIlInstruction*) { return 1; }
int scCheckDeclaration(ScHost*, ScIlInstruction*) { return 1; }

int scCheckDef(ScHost* host, ScIlInstruction* il) {
  const uint32_t type = programType(il);
  // Only these three program types have their float constant definitions checked; others pass
  // without a look at the destination.
  if (type != kScProgramPixel && type != kScProgramVertex && type != kScProgramGeometry) return 1;
  return il->dst[0].type == kFloatConst && belowConstantLimit(host, il, ConstantFile::Float);
}
int scCheckDefi(ScHost* host, ScIlInstruction* il) {
  return belowConstantLimit(host, il, ConstantFile::Int);
}
int scCheckDefb(ScHost* host, ScIlInstruction* il) {
  return belowConstantLimit(host, il, ConstantFile::Bool);
}

int scCheckSincos(ScHost*, ScIlInstruction* il) {
  const ScIlDestOperand& d = il->dst[0];
  if (d.type != kTemp) return 0;
  // Sources 1 and 2 are optional, so their type is tested only when they are present.
  if (il->hasSource(1) && il->slot[1].type != kFloatConst) return 0;
  if (il->hasSource(2) && il->slot[2].type != kFloatConst) return 0;
  // The destination may not be the temporary being read: r1 from r1 is refused, r2 from r1 passes.
  // Equal index numbers in different register files do not clash, so r1 from input 1 passes too.
  return !(il->slot[0].type == kTemp && il->slot[0].index == d.index);
}

// ---- texture and resource checks ----

// Pixel versions 1.first to 1.last (the whole version word): source 0 and
// the destination are texture registers and source 0 comes before the
// destination.
int scCheckTexVersionRange(const ScIlInstruction* il, uint32_t firstMinor, uint32_t lastMinor) {
  const uint32_t v = versionWord(il);
  // Comparing the whole word also tests the program type, as the upper half has to be 0xFFFF. With
  // firstMinor and lastMinor both 3, only 0xFFFF0103 passes. The register order is strict: t0 to
  // t1 is accepted, t1 to t1 is not.
  return v >= kPs10 + firstMinor && v <= kPs10 + lastMinor && il->slot[0].type == kTexture &&
         il->dst[0].type == kTexture && il->slot[0].index < il->dst[0].index;
}
int scCheckTexVersionRange1x(const ScIlInstruction* il) { return scCheckTexVersionRange(il, 0, 3); }

int scCheckTex(ScHost*, ScIlInstruction* il) {
  const uint32_t v = versionWord(il);
  const ScIlOperand& s0 = il->slot[0];
  // The branches rely on ascending version order. Up to 1.3 only the destination is checked; 1.4
  // reads a texture or temporary register into a temporary. From there to below 3.0 a sampler is
  // required in source 1, and from 3.0 on the coordinates may come from an input or float constant
  // but no longer from a texture register.
  if (v <= kPs13) return il->dst[0].type == kTexture;
  if (v == kPs14) return isType(s0, {kTexture, kTemp}) && il->dst[0].type == kTemp;
  if (v < kPs30) return isType(s0, {kTexture, kTemp}) && il->slot[1].type == kSampler;
  return isType(s0, {kTemp, kInput, kFloatConst}) && il->slot[1].type == kSampler;
}
int scCheckTexldl(ScHost*, ScIlInstruction* il) {
  // The comparison relies on the numbering of the register types: 0 to 3 are temporary, input,
  // float constant and texture.
  return il->slot[0].type <= kTexture && il->slot[1].type == kSampler;
}
int scCheckTexldlC(ScHost* host, ScIlInstruction* il) { return scCheckTexldl(host, il); }
int scCheckTexldd(ScHost*, ScIlInstruction* il) {
  return il->slot[0].type <= kTexture && il->slot[1].type == kSampler &&
         il->slot[2].type <= kTexture && il->slot[3].type <= kTexture;
}
int scCheckTexkill(ScHost*, ScIlInstruction* il) {
  // The register that texkill tests is held in destination 0, not in a source slot.
  if (versionWord(il) <= kPs13 && il->dst[0].type != kTexture) return 0;
  // The check also records for the rest of the compile that the program kills pixels. It does so
  // only after the operand has been accepted.
  if (il->state) il->state->killUsed = 1;
  return 1;
}

#define SC_TEXTURE_RULE(name, lo, hi) \
  int name(ScHost*, ScIlInstruction* il) { return scCheckTexVersionRange(il, lo, hi); }
// The two numbers are the first and last minor version of pixel version 1 that has the opcode.
SC_TEXTURE_RULE(scCheckTexbem, 0, 3)
SC_TEXTURE_RULE(scCheckTexbeml, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x3vspec, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x3tex, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x3pad, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x2tex, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x2pad, 0, 3)
SC_TEXTURE_RULE(scCheckTexreg2gb, 0, 3)
SC_TEXTURE_RULE(scCheckTexreg2ar, 0, 3)
SC_TEXTURE_RULE(scCheckTexm3x3, 2, 3)
SC_TEXTURE_RULE(scCheckTexreg2rgb, 2, 3)
SC_TEXTURE_RULE(scCheckTexdp3, 2, 3)
SC_TEXTURE_RULE(scCheckTexdp3tex, 2, 3)
SC_TEXTURE_RULE(scCheckTexm3x2depth, 3, 3)
#undef SC_TEXTURE_RULE

int scCheckTexm3x3spec(ScHost*, ScIlInstruction* il) {
  return il->slot[1].type == kFloatConst && scCheckTexVersionRange1x(il);
}
int scCheckTexdepth(ScHost*, ScIlInstruction* il) {
  return versionWord(il) == kPs14 && il->dst[0].type == kTemp;
}

// The position of the resource follows the opcode's address operands: source 1 for ld and raw
// loads, source 2 for structured loads, which carry an offset as well as an element index. Stores
// name the resource as destination 0.
int scCheckLd(ScHost*, ScIlInstruction* il) { return il->slot[1].type == kTexture; }
int scCheckLdMs(ScHost*, ScIlInstruction* il) { return il->slot[1].type == kTexture; }
int scCheckLdUavTyped(ScHost*, ScIlInstruction* il) { return il->slot[1].type == kUav; }
int scCheckStUavTyped(ScHost*, ScIlInstruction* il) { return il->dst[0].type == kUav; }
int scCheckLdRaw(ScHost*, ScIlInstruction* il) {
  return isType(il->slot[1], {kTexture, kUav, kShared});
}
int scCheckLdStruct(ScHost*, ScIlInstruction* il) {
  return isType(il->slot[2], {kTexture, kUav, kShared});
}
int scCheckStRaw(ScHost*, ScIlInstruction* il) {
  return il->dst[0].type == kUav || il->dst[0].type == kShared;
}
int scCheckStStruct(ScHost* host, ScIlInstruction* il) { return scCheckStRaw(host, il); }
int scCheckResinfo(ScHost*, ScIlInstruction* il) { return isType(il->slot[1], {kUav, kTexture}); }
int scCheckBufinfo(ScHost*, ScIlInstruction* il) { return isType(il->slot[0], {kUav, kTexture}); }
// An immediate sample index names one of the eight positions of a slot.
int scCheckSamplepos(ScHost*, ScIlInstruction* il) {
  const ScIlOperand& index = il->slot[1];
  // The selector is masked to 0 to 3 so that it stays inside the four immediate words. An index
  // held in a register is not known here and is not limited.
  if (index.type == kImmediate && index.imm[index.swizzle[0] & 3] > 7) return 0;
  return isType(il->slot[0], {kRasteriser, kTexture});
}
int scCheckSampleinfo(ScHost*, ScIlInstruction* il) {
  return isType(il->slot[0], {kRasteriser, kTexture});
}

// Resource and sampler are the only operands tested. Extra ones such as a level, bias, reference
// value or gradients are not looked at.
#define SC_SAMPLE_CHECK(name) \
  int name(ScHost*, ScIlInstruction* il) { \
    return il->slot[1].type == kTexture && il->slot[2].type == kSampler; \
  }
SC_SAMPLE_CHECK(scCheckSample)
SC_SAMPLE_CHECK(scCheckSampleC)
SC_SAMPLE_CHECK(scCheckSampleCLz)
SC_SAMPLE_CHECK(scCheckSampleL)
SC_SAMPLE_CHECK(scCheckSampleD)
SC_SAMPLE_CHECK(scCheckSampleB)
SC_SAMPLE_CHECK(scCheckSampleCL)
SC_SAMPLE_CHECK(scCheckSampleCB)
SC_SAMPLE_CHECK(scCheckSampleCD)
SC_SAMPLE_CHECK(scCheckLod)
SC_SAMPLE_CHECK(scCheckGather4)
SC_SAMPLE_CHECK(scCheckGather4C)
#undef SC_SAMPLE_CHECK

int scCheckGather4Po(ScHost*, ScIlInstruction* il) {
  // The programmable offset is an additional source before the resource, which moves resource and
  // sampler one slot up compared with gather4.
  return il->slot[2].type == kTexture && il->slot[3].type == kSampler;
}
int scCheckGather4PoC(ScHost* host, ScIlInstruction* il) { return scCheckGather4Po(host, il); }

int scCheckDiscard(ScHost*, ScIlInstruction*) { return 1; }
int scCheckCut(ScHost*, ScIlInstruction*) { return 1; }
int scCheckEmit(ScHost*, ScIlInstruction*) { return 1; }
int scCheckEmitcut(ScHost*, ScIlInstruction*) { return 1; }

// ---- prepares: usage marks of source 2 ----
// Bits of ScIlOperand::usageMarks: the immediate stays inline (0), abs (1),
// negate (2) and negated abs (3) stay on the operand.

int scPrepareDp2add(ScHost*, ScIlInstruction* il, ScInstruction**) {
  // 0xE sets bits 1, 2 and 3, so abs, negate and negated abs may all stay on source 2. The or
  // keeps an inline mark that is already there.
  il->slot[2].usageMarks |= 0xE;
  return 1;
}
int scPrepareLrp(ScHost*, ScIlInstruction* il, ScInstruction**) {
  il->slot[2].usageMarks = 4;
  return 1;
}
int scPrepareSgn(ScHost*, ScIlInstruction* il, ScInstruction**) {
  il->slot[2].usageMarks |= 2;
  return 1;
}
int scPrepareSincos(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (il->hasSource(2)) il->slot[2].usageMarks |= 2;
  return 1;
}
int scPrepareTexldd(ScHost*, ScIlInstruction* il, ScInstruction**) {
  il->slot[2].usageMarks |= 2;
  return 1;
}

// ---- other prepares ----

// The lane exchange of the derivatives reads plain values.
int scPrepareDerivX(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scResolveSourceModifier(host, il, 0, cursor);
}
int scPrepareDerivY(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scResolveSourceModifier(host, il, 0, cursor);
}

int scPrepareDefault(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
int scPrepareIf(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
int scPrepareItof(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }

// not reads its source against an immediate that decoding left at 0.
int scPrepareNot(ScHost*, ScIlInstruction* il, ScInstruction**) {
  // The second source is built here from scratch, since the opcode itself has one. Type, swizzle,
  // modifier, indices and relative flags are all reset so that nothing left in the slot affects
  // how the operand is read; the immediate words themselves are not written.
  ScIlOperand& s = il->slot[1];
  s.type = kImmediate;
  for (uint32_t& sel : s.swizzle) sel = 0;
  s.modifier = kScModNone;
  s.index0 = 0;
  s.index = 0;
  s.flags = uint8_t(s.flags & ~kRelativeBits);
  return 1;
}

int scPrepareIshl(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareShift(host, il, cursor, 1);
}
int scPrepareIshr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareShift(host, il, cursor, 1);
}
int scPrepareUshr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareShift(host, il, cursor, 0);
}

int scPrepareImin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // The last argument selects the 16-bit range for inlining. With the signed range an immediate of
  // -5 in source 0 moves to source 1 and is marked.
  return prepareCommutative(host, il, cursor, 1);
}
int scPrepareImax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareCommutative(host, il, cursor, 1);
}
int scPrepareIadd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareCommutative(host, il, cursor, 1);
}
int scPrepareUmin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // With the unsigned range, immediates from 0 to 65535 can stay inline: 40000 qualifies here but
  // not for imin, while 0xFFFFFFFF does not.
  return prepareCommutative(host, il, cursor, 0);
}
int scPrepareUmax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return prepareCommutative(host, il, cursor, 0);
}

int scPrepareImad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // The multiply-add only has its modifiers resolved; no immediate is marked or moved to another
  // slot.
  return resolveIntegerModifiers(host, il, cursor, {0, 1, 2}, 1);
}
int scPrepareIneg(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return resolveIntegerModifiers(host, il, cursor, {0}, 1);
}

#define SC_RESOLVE_TWO(name, isSigned) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) { \
    return resolveIntegerModifiers(host, il, cursor, {0, 1}, isSigned); \
  }
SC_RESOLVE_TWO(scPrepareIdiv, 1)
SC_RESOLVE_TWO(scPrepareIne, 1)
SC_RESOLVE_TWO(scPrepareIlt, 1)
SC_RESOLVE_TWO(scPrepareIge, 1)
SC_RESOLVE_TWO(scPrepareIeq, 1)
SC_RESOLVE_TWO(scPrepareImul, 1)
SC_RESOLVE_TWO(scPrepareUsubb, 0)
SC_RESOLVE_TWO(scPrepareUaddc, 0)
SC_RESOLVE_TWO(scPrepareUdiv, 0)
SC_RESOLVE_TWO(scPrepareUlt, 0)
SC_RESOLVE_TWO(scPrepareUge, 0)
SC_RESOLVE_TWO(scPrepareUmul, 0)
SC_RESOLVE_TWO(scPrepareUmad, 0)
SC_RESOLVE_TWO(scPrepareUtof, 0)
#undef SC_RESOLVE_TWO

// An immediate level of detail (sample_l) or sample index (ld_ms) stays
// inline when the resource's declared kind takes it.

int scPrepareSampleL(ScHost*, ScIlInstruction* il, ScInstruction**) {
  // Leaving the level unmarked is not an error, so each path returns 1. Programs up to major
  // version 3, and those without compile state, never get the mark.
  if (majorVersion(il) <= 3 || il->slot[3].type != kImmediate) return 1;
  switch (resourceKind(il, 1)) {
    case 3: case 4: case 7: case 11: il->slot[3].usageMarks |= 1; break;
    default: break;
  }
  return 1;
}
int scPrepareLdMs(ScHost*, ScIlInstruction* il, ScInstruction**) {
  // The sample index is source 2 and the resource source 1. The kind is looked up last, after the
  // cheaper tests have shown that there is an immediate to mark.
  if (majorVersion(il) > 3 && il->slot[2].type == kImmediate && resourceKind(il, 1) == 4)
    il->slot[2].usageMarks |= 1;
  return 1;
}

// ---- atomic and memory prepares ----

int scPrepareAtomic(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // The compare form has one operand more than the other atomics, and that one may not stay
  // immediate either.
  if (il->opcode == kScIl4AtomicCmpStore) return immediatesToTemps(host, il, cursor, {1, 2});
  return immediatesToTemps(host, il, cursor, {1});
}
int scPrepareImmAtomic(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (il->opcode == kScIl4ImmAtomicCmpExch) return immediatesToTemps(host, il, cursor, {0, 1, 2});
  return immediatesToTemps(host, il, cursor, {0, 1});
}
int scPrepareLdUavTyped(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return immediatesToTemps(host, il, cursor, {0});
}
int scPrepareLdStruct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return immediatesToTemps(host, il, cursor, {0, 1});
}
int scPrepareLdRaw(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return immediatesToTemps(host, il, cursor, {0, 1});
}
int scPrepareStStruct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return immediatesToTemps(host, il, cursor, {2});
}
int scPrepareStRaw(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // Immediates are moved first, so a failure there returns with the write mask still unchanged.
  if (!immediatesToTemps(host, il, cursor, {0, 1})) return 0;
  widenWriteMask(il);
  return 1;
}
int scPrepareStUavTyped(ScHost*, ScIlInstruction* il, ScInstruction**) {
  // Only the mask is adjusted for typed stores; no operand is moved, so this step cannot fail.
  widenWriteMask(il);
  return 1;
}
