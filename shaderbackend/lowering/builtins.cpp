// The GLSL built-in functions without an IL instruction of their own. Most
// of them rewrite private copies of the IL instruction (destinations and
// sources pointed at fresh temporaries, immediates or the instruction's own
// operands) and hand each copy to the lowering of an ordinary opcode. A
// function fails as soon as one of its steps fails, so that a partial
// sequence never counts as lowered.
#include "shaderbackend/lowering/builtins.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/lower_slots.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// IEEE single bits of the constants the sequences load.
constexpr uint32_t kLn2 = 0x3f317218, kLog2e = 0x3fb8aa3b, kOne = 0x3f800000,
                   kMinusOne = 0xbf800000, kMinusTwo = 0xc0000000, kThree = 0x40400000,
                   kTrue = 0xffffffff;
enum Condition : uint32_t { kGt = 1, kLt = 4, kLe = 6 };
// The IL opcode the any/all compare is handed on as (ieq: an integer compare).
constexpr uint32_t kIlIeq = 0xa0;
// Compile option bit that enables the arithmetic-simplification pass.
constexpr uint64_t kOptionArithmeticSimplify = 1ull << 19;

uint32_t majorOf(const ScIlInstruction* il) { return il->state->versionWord >> 8 & 0xFF; }

uint32_t presenceOf(uint32_t sources) {
  return sources == 1 ? kPresence1 : sources == 2 ? kPresence2 : kPresence3;
}

// A working copy of `il` writing `d`, with room for `sources` sources.
ScIlInstruction copyTo(const ScIlInstruction* il, const ScIlDestOperand& d, uint32_t sources) {
  ScIlInstruction c = *il;
  c.presence = presenceOf(sources);
  c.dst[0] = d;
  c.dst[1] = ScIlDestOperand{};
  return c;
}

// Source `from` of the IL instruction, whole, in slot `to` of the copy,
// with the address operands of its relative indexes.
void ilSource(ScIlInstruction& c, uint32_t to, const ScIlInstruction* il, uint32_t from) {
  c.slot[to] = il->slot[from];
  c.slot[scIlIndexAddressSlot(to)] = il->slot[scIlIndexAddressSlot(from)];
  c.slot[scIlIndex0AddressSlot(to)] = il->slot[scIlIndex0AddressSlot(from)];
}

ScIlOperand temp(uint32_t t) { return registerOperand(kTypeTemp, t); }
ScIlOperand tempComponent(uint32_t t, uint32_t c) { return registerOperand(kTypeTemp, t, c); }
ScIlDestOperand tempOut(uint32_t t, uint32_t mask = 0xF) { return tempDest(kTypeTemp, t, mask); }

void unpredicate(ScIlInstruction& c) { c.predFlags = uint8_t(c.predFlags & ~kScPredicated); }
// The IL instruction's own predicate bit back on the copy.
void restorePredicate(ScIlInstruction& c, const ScIlInstruction* il) {
  c.predFlags = uint8_t((c.predFlags & ~kScPredicated) | (il->predFlags & kScPredicated));
}

using Lower = int (*)(ScHost*, ScIlInstruction*, ScInstruction**);

// One step: `lower` on a copy writing `d` from the sources a (and b, c).
int step(Lower lower, ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& d,
         const ScIlOperand& a, ScInstruction** cursor) {
  ScIlInstruction w = copyTo(il, d, 1);
  setSource(w, 0, a);
  return lower(host, &w, cursor);
}
int step(Lower lower, ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& d,
         const ScIlOperand& a, const ScIlOperand& b, ScInstruction** cursor) {
  ScIlInstruction w = copyTo(il, d, 2);
  setSource(w, 0, a);
  setSource(w, 1, b);
  return lower(host, &w, cursor);
}

int movImm(ScHost* host, const ScIlInstruction* il, uint32_t t, uint32_t bits,
           ScInstruction** cursor) {
  return step(scEmitMovImm, host, il, tempOut(t), immediateX(bits), cursor);
}

// The reduction of any (or) and all (and) over the four components of s0
// compared with all ones.
int lowerReduction(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, Lower combine) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  if (!movImm(host, il, b, kTrue, cursor)) return 0;
  ScIlInstruction eq = copyTo(il, tempOut(a), 2);
  eq.opcode = kIlIeq;
  ilSource(eq, 0, il, 0);
  setSource(eq, 1, temp(b));
  if (!scLowerIeq(host, &eq, cursor)) return 0;
  return step(combine, host, il, tempOut(b, 1), tempComponent(a, 0), tempComponent(a, 1), cursor) &&
         step(combine, host, il, tempOut(b, 1), tempComponent(b, 0), tempComponent(a, 2), cursor) &&
         step(combine, host, il, il->dst[0], tempComponent(b, 0), tempComponent(a, 3), cursor);
}

}  // namespace

int scLowerLoge(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  if (majorOf(il) > 3) {
    ScIlInstruction log = copyTo(il, tempOut(t, il->dst[0].writeMask), 1);
    ilSource(log, 0, il, 0);
    if (!scEmitUnary(host, &log, schw::kLog, cursor)) return 0;
    ScIlInstruction mul = copyTo(il, il->dst[0], 2);
    setSource(mul, 0, temp(t));
    setSource(mul, 1, immediateX(kLn2));
    return scEmitBinary(host, &mul, schw::kFmul, cursor);
  }
  // SM1-3: log2 |s0| into t.x, scaled by ln 2 there (with the result
  // modifier), then moved into the destination under the predicate.
  ScIlInstruction log = copyTo(il, tempOut(t, 1), 1);
  unpredicate(log);
  ilSource(log, 0, il, 0);
  log.slot[0].modifier = kScModAbs;
  if (!scEmitUnary(host, &log, schw::kLog, cursor)) return 0;
  ScIlDestOperand scaled = tempOut(t, 1);
  scaled.resultFlags = il->dst[0].resultFlags;
  ScIlInstruction mul = copyTo(il, scaled, 2);
  unpredicate(mul);
  setSource(mul, 0, tempComponent(t, 0));
  setSource(mul, 1, immediateX(kLn2));
  if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
  ScIlDestOperand out = il->dst[0];
  out.resultFlags = 0;
  ScIlInstruction mov = copyTo(il, out, 1);
  restorePredicate(mov, il);
  setSource(mov, 0, tempComponent(t, 0));
  return scLowerMov(host, &mov, cursor);
}

int scLowerExpe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  if (majorOf(il) > 3) {
    ScIlInstruction mul = copyTo(il, tempOut(t), 2);
    ilSource(mul, 0, il, 0);
    setSource(mul, 1, immediateX(kLog2e));
    if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
    ScIlInstruction exp = copyTo(il, il->dst[0], 1);
    setSource(exp, 0, temp(t));
    return scEmitUnary(host, &exp, schw::kExp, cursor);
  }
  ScIlInstruction mul = copyTo(il, tempOut(t, 1), 2);
  unpredicate(mul);
  ilSource(mul, 0, il, 0);
  setSource(mul, 1, immediateX(kLog2e));
  if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
  ScIlDestOperand raised = tempOut(t, 1);
  raised.resultFlags = il->dst[0].resultFlags;
  ScIlInstruction exp = copyTo(il, raised, 1);
  unpredicate(exp);
  setSource(exp, 0, tempComponent(t, 0));
  if (!scEmitUnary(host, &exp, schw::kExp, cursor)) return 0;
  ScIlDestOperand out = il->dst[0];
  out.resultFlags = 0;
  ScIlInstruction mov = copyTo(il, out, 1);
  restorePredicate(mov, il);
  setSource(mov, 0, tempComponent(t, 0));
  return scLowerMov(host, &mov, cursor);
}

// 1.0 where s0 > 0 or -1.0 where s0 < 0, or'ed together; +0.0 when both
// compares fail (zeros of either sign and NaN).
int scLowerSign(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  if (!movImm(host, il, a, 0, cursor)) return 0;
  const uint32_t picks[2][3] = {{b, kGt, kOne}, {a, kLt, kMinusOne}};
  for (const auto& p : picks) {
    ScIlInstruction cmp = copyTo(il, tempOut(p[0]), 2);
    ilSource(cmp, 0, il, 0);
    setSource(cmp, 1, temp(a));
    if (!scLowerCompareSelect(host, &cmp, cursor, p[1], p[2], 0)) return 0;
  }
  return step(scLowerOr, host, il, il->dst[0], temp(b), temp(a), cursor);
}

// s0 - s1 * floor(s0 / s1).
int scLowerMod(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  ScIlInstruction div = copyTo(il, tempOut(a), 2);
  ilSource(div, 0, il, 0);
  ilSource(div, 1, il, 1);
  if (!scLowerDiv(host, &div, cursor)) return 0;
  if (!step(scLowerRoundNi, host, il, tempOut(b), temp(a), cursor)) return 0;
  ScIlInstruction mul = copyTo(il, tempOut(a), 2);
  ilSource(mul, 0, il, 1);
  setSource(mul, 1, temp(b));
  if (!scLowerMul(host, &mul, cursor)) return 0;
  ScIlInstruction sub = copyTo(il, il->dst[0], 2);
  ilSource(sub, 0, il, 0);
  setSource(sub, 1, temp(a));
  return scLowerSub(host, &sub, cursor);
}

// s0 + (s1 - s0) * s2.
int scLowerMix(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  ScIlInstruction diff = copyTo(il, tempOut(a), 2);
  ilSource(diff, 0, il, 0);
  diff.slot[0].modifier = scNegateSourceModifier(diff.slot[0].modifier);
  ilSource(diff, 1, il, 1);
  if (!scLowerAdd(host, &diff, cursor)) return 0;
  ScIlInstruction mul = copyTo(il, tempOut(b), 2);
  setSource(mul, 0, temp(a));
  ilSource(mul, 1, il, 2);
  if (!scLowerMul(host, &mul, cursor)) return 0;
  ScIlInstruction add = copyTo(il, il->dst[0], 2);
  ilSource(add, 0, il, 0);
  setSource(add, 1, temp(b));
  return scLowerAdd(host, &add, cursor);
}

int scLowerStep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompareSelect(host, il, cursor, kLe, kOne, 0);
}

// smoothstep(edge0 = s0, edge1 = s1, x = s2): with b = clamp((x - edge0) /
// (edge1 - edge0)), b * b * (3 - 2b).
int scLowerSstep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  il->state->options &= ~kOptionArithmeticSimplify;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state),
                 c = scNewTempRegisterId(il->state), d = scNewTempRegisterId(il->state);
  const uint32_t fromEdge[2][2] = {{a, 1}, {b, 2}};
  for (const auto& f : fromEdge) {
    ScIlInstruction sub = copyTo(il, tempOut(f[0]), 2);
    ilSource(sub, 0, il, 0);
    sub.slot[0].modifier = scNegateSourceModifier(sub.slot[0].modifier);
    ilSource(sub, 1, il, f[1]);
    if (!scLowerAdd(host, &sub, cursor)) return 0;
  }
  if (!step(scLowerDiv, host, il, tempOut(a), temp(b), temp(a), cursor) ||
      !step(scLowerClamp, host, il, tempOut(b), temp(a), immediateX(kOne), cursor) ||
      !movImm(host, il, c, kMinusTwo, cursor) || !movImm(host, il, d, kThree, cursor))
    return 0;
  ScIlInstruction mad = copyTo(il, tempOut(a), 3);
  setSource(mad, 0, temp(b));
  setSource(mad, 1, temp(c));
  setSource(mad, 2, temp(d));
  if (!scLowerMad(host, &mad, cursor)) return 0;
  return step(scLowerMul, host, il, tempOut(a), temp(a), temp(b), cursor) &&
         step(scLowerMul, host, il, il->dst[0], temp(a), temp(b), cursor);
}

// s0 * rsq(dot(s0, s0)) over the components of `mask`.
int scLowerNrmN(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t mask) {
  if (!il || !il->state) return 0;
  const Lower dot = mask == 3 ? scLowerDp2 : mask == 7 ? scLowerDp3 : mask == 15 ? scLowerDp4 : nullptr;
  if (!dot) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction dp = copyTo(il, tempOut(t, 1), 2);
  unpredicate(dp);
  ilSource(dp, 0, il, 0);
  ilSource(dp, 1, il, 0);
  if (!dot(host, &dp, cursor)) return 0;
  ScIlInstruction rsq = copyTo(il, tempOut(t, 1), 1);
  unpredicate(rsq);
  setSource(rsq, 0, tempComponent(t, 0));
  if (!scLowerRsq(host, &rsq, cursor)) return 0;
  ScIlInstruction mul = copyTo(il, narrowed(il->dst[0], mask), 2);
  restorePredicate(mul, il);
  ilSource(mul, 0, il, 0);
  setSource(mul, 1, tempComponent(t, 0));
  return scLowerMul(host, &mul, cursor);
}

int scLowerNrm2(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerNrmN(host, il, cursor, 0x3);
}
int scLowerNrm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerNrmN(host, il, cursor, 0x7);
}
int scLowerNrm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerNrmN(host, il, cursor, 0xF);
}

int scLowerAny(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerReduction(host, il, cursor, scLowerOr);
}
int scLowerAll(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerReduction(host, il, cursor, scLowerAnd);
}

// The low and high halves, both from sources 0 and 1 (the third source of
// pack takes no part).
int scLowerPack(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il && scEmitBinary(host, il, schw::kPackl, cursor) &&
                 scEmitBinary(host, il, schw::kPackh, cursor)
             ? 1
             : 0;
}
int scLowerUnpack(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il && scEmitBinary(host, il, schw::kUnpackl, cursor) &&
                 scEmitBinary(host, il, schw::kUnpackh, cursor)
             ? 1
             : 0;
}

int scLowerAve(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitBinary(host, il, schw::kAve, cursor) : 0;
}
int scLowerClamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitBinary(host, il, schw::kClamp, cursor) : 0;
}
int scLowerIclamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitBinary(host, il, schw::kIclamp, cursor) : 0;
}
