// Lowering of the moves and the basic float operations: most are one
// hardware instruction per written component; rsq (SM1-3), lrp, crs, bem,
// sincos, sin, cos and the derivatives are short fixed sequences through
// temporaries. Every step of a sequence must succeed for the handler to
// succeed: a step that cannot map an operand or link its node fails it.
#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/lower_slots.h"

namespace {

constexpr uint32_t kTypeTemp = 0, kTypeFloatConst = 2, kTypeAddress = 3, kTypePredicate = 19,
                   kTypeImmediate = 37, kTypeLink = 62;

// Presence bits that name component registers of kinds 1 and 4: they
// describe the instruction's own destination and source 0 only.
constexpr uint32_t kDestKindBits = 1u << 12 | 1u << 14, kSrcKindBits = 1u << 13 | 1u << 15;

constexpr uint32_t kMaskX = 0x1, kMaskXY = 0x3, kMaskXYZW = 0xF;

// FLTFX control words: the vertex 1.x move to the address register, mova.
constexpr uint32_t kAddressControlVs1x = 0xC7C0, kAddressControlMova = 0x07C0;
constexpr uint32_t kVersionVs11 = 0xFFFE0101;
// 2/pi split into the nearest float and the remainder, and the FLTFX_CC
// control word that turns the scaled angle into the SIN/COS input.
constexpr uint32_t kTwoOverPi = 0x3F22F983, kTwoOverPiRest = 0x32DC9C88, kSinCosControl = 0x106DA;
// The driver constants holding the bump matrices, one register per stage.
constexpr uint32_t kBumpMatrixBase = 226, kBumpStages = 8;
constexpr uint32_t kOptionSplitMad = 54;
constexpr uint32_t kChipFullLaneSelectors = 17;

uint32_t majorOf(const ScIlInstruction* il) { return il->state->versionWord >> 8 & 0xFF; }

const ScHost* hostOf(const ScHost* host, const ScIlInstruction* il) {
  return host ? host : il->state->host;
}

// A private copy of the instruction, which a handler edits and hands on.
ScIlInstruction copyOf(const ScIlInstruction* il) {
  ScIlInstruction s;
  memcpy(static_cast<void*>(&s), il, sizeof s);
  return s;
}

// The destination becomes temporary t (no result modifier, no shift, not
// relative) with the given write mask.
void toTemp(ScIlInstruction& s, uint32_t t, uint32_t mask) {
  ScIlDestOperand d{};
  d.type = kTypeTemp;
  d.index = t;
  d.writeMask = mask;
  s.dst[0] = d;
  s.presence = (s.presence & ~kDestKindBits) | kScPresenceDest;
}

void noResultModifier(ScIlInstruction& s) {
  s.dst[0].resultFlags = 0;
  s.dst[0].shift = 0;
}

void unpredicated(ScIlInstruction& s) {
  s.predFlags = uint8_t(s.predFlags & ~(kScPredicated | kScPredicateNegated));
}

void setSelectors(ScIlOperand& o, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  o.swizzle[0] = x, o.swizzle[1] = y, o.swizzle[2] = z, o.swizzle[3] = w;
}

ScIlOperand tempOperand(uint32_t t, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  ScIlOperand o{};
  o.type = kTypeTemp;
  o.index = t;
  setSelectors(o, x, y, z, w);
  return o;
}
ScIlOperand tempOperand(uint32_t t) { return tempOperand(t, 0, 1, 2, 3); }

ScIlOperand immediateOperand(uint32_t bits) {
  ScIlOperand o{};
  o.type = kTypeImmediate;
  o.imm[0] = bits;
  return o;
}

// Slot i reads a fresh operand (a temporary, an immediate or a constant).
void setSource(ScIlInstruction& s, uint32_t i, const ScIlOperand& o) {
  s.slot[i] = o;
  s.presence |= scPresenceSource(i);
  if (i == 0) s.presence &= ~kSrcKindBits;
}

// Slot i reads source j of the instruction, with its address operands.
void moveSource(ScIlInstruction& s, uint32_t i, const ScIlInstruction* il, uint32_t j) {
  if (i == j) {
    s.slot[i] = il->slot[j];
  } else {
    s.slot[i] = il->slot[j];
    s.slot[scIlIndexAddressSlot(i)] = il->slot[scIlIndexAddressSlot(j)];
    s.slot[scIlIndex0AddressSlot(i)] = il->slot[scIlIndex0AddressSlot(j)];
    if (i == 0) s.presence &= ~kSrcKindBits;
  }
  s.presence |= scPresenceSource(i);
}

bool splitsMad(const ScIlInstruction* il) {
  const bool option = il->state->options >> kOptionSplitMad & 1;
  return option && (il->programType == kScProgramVertex || il->programType == kScProgramCompute);
}

// mad as FMUL into a temporary and FADD into the destination, per component.
int lowerSplitMad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(il->dst[0].writeMask >> i & 1)) continue;
    const uint32_t t = scNewTempRegisterId(il->state);
    ScIlInstruction mul = copyOf(il);
    toTemp(mul, t, 1u << i);
    if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
    ScIlInstruction add = copyOf(il);
    add.dst[0].writeMask = 1u << i;
    setSource(add, 0, tempOperand(t, i, i, i, i));
    moveSource(add, 1, il, 2);
    if (!scEmitBinary(host, &add, schw::kFadd, cursor)) return 0;
  }
  return 1;
}

// The FMUL and MAD of a cross product into the scratch's destination; the
// MAD reads that destination back as its addend.
int crossProductInto(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dest,
                     ScInstruction** cursor) {
  ScIlInstruction mul = copyOf(il);
  mul.dst[0] = dest;
  noResultModifier(mul);
  setSelectors(mul.slot[0], 1, 2, 0, 3);
  setSelectors(mul.slot[1], 2, 0, 1, 3);
  if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
  ScIlInstruction mad = copyOf(il);
  mad.dst[0] = dest;
  setSelectors(mad.slot[0], 2, 0, 1, 3);
  setSelectors(mad.slot[1], 1, 2, 0, 3);
  mad.slot[1].modifier = scNegateSourceModifier(mad.slot[1].modifier);
  ScIlOperand back = tempOperand(dest.index);
  back.type = dest.type;
  back.index0 = dest.index0;
  setSource(mad, 2, back);
  return scLowerMad(host, &mad, cursor);
}

// src * 2/pi with the product formed in two parts: t.x = c.x * C1 and
// t.x = c.y * C2 + t.x, where c.x and c.y both hold the angle.
int scaleAngle(ScHost* host, const ScIlInstruction* from, uint32_t c, uint32_t t,
               ScInstruction** cursor) {
  ScIlInstruction mul = copyOf(from);
  toTemp(mul, t, kMaskX);
  setSource(mul, 0, tempOperand(c, 0, 0, 0, 0));
  setSource(mul, 1, immediateOperand(kTwoOverPi));
  if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
  ScIlInstruction mad = copyOf(from);
  toTemp(mad, t, kMaskX);
  setSource(mad, 0, tempOperand(c, 1, 1, 1, 1));
  setSource(mad, 1, immediateOperand(kTwoOverPiRest));
  setSource(mad, 2, tempOperand(t, 0, 0, 0, 0));
  return scLowerMad(host, &mad, cursor);
}

// c.xy = source 0's component `selector`, both lanes.
int moveAngle(ScHost* host, const ScIlInstruction* from, uint32_t selector, uint32_t c,
              ScInstruction** cursor) {
  ScIlInstruction mov = copyOf(from);
  toTemp(mov, c, kMaskXY);
  setSelectors(mov.slot[0], selector, selector, selector, selector);
  return scLowerMov(host, &mov, cursor);
}

}  // namespace

// ---- shared emitters ----

int scEmitFmov(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kFmov, cursor);
}

int scEmitDeali(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kDeali, cursor);
}

void scReplicateSwizzle(uint32_t out[4], const uint32_t in[4], uint32_t index) {
  const uint32_t s = in[index & 3];
  for (uint32_t c = 0; c < 4; ++c) out[c] = s;
}

// ---- one instruction per component ----

int scLowerAdd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kFadd, cursor);
}

int scLowerSub(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  il->slot[1].modifier = scNegateSourceModifier(il->slot[1].modifier);
  return scEmitBinary(host, il, schw::kFadd, cursor);
}

int scLowerMul(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kFmul, cursor);
}

int scLowerMin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kMin, cursor);
}

int scLowerMax(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kMax, cursor);
}

int scLowerRcp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kRcp, cursor);
}

int scLowerExp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kExp, cursor);
}

int scLowerLog(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  // SM1-3 log is of the absolute value.
  if (majorOf(il) <= 3) il->slot[0].modifier = kScModAbs;
  return scEmitUnary(host, il, schw::kLog, cursor);
}

int scLowerFrc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kFrc, cursor);
}

int scLowerAbs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  il->slot[0].modifier = kScModAbs;
  return scEmitUnary(host, il, schw::kFmov, cursor);
}

// ---- moves ----

int scLowerMov(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t dt = il->dst[0].type, st = il->slot[0].type;
  if (il->state->versionWord <= kVersionVs11 && dt == kTypeAddress) {
    // Vertex 1.0 and 1.1 write the address register through FLTFX.
    ScIlInstruction s = copyOf(il);
    s.presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
    s.slot[1] = immediateOperand(kAddressControlVs1x);
    return scEmitBinaryMarked(host, &s, schw::kFltfx, cursor);
  }
  if (dt == kTypePredicate || dt == kTypeLink || st == kTypePredicate || st == kTypeLink)
    return scEmitUnary(host, il, schw::kMov, cursor);
  return scEmitFmov(host, il, cursor);
}

int scLowerMova(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction s = copyOf(il);
  setSource(s, 1, immediateOperand(kAddressControlMova));
  return scEmitBinaryMarked(host, &s, schw::kFltfx, cursor);
}

// ---- multiply-add and the sequences built on it ----

int scLowerMad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  if (splitsMad(il)) return lowerSplitMad(host, il, cursor);
  return scEmitTernary(host, il, schw::kFmad, cursor);
}

int scLowerRsq(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  if (majorOf(il) > 3) return scEmitUnary(host, il, schw::kRsq, cursor);
  // SM1-3: one RSQ of |src.x| into t.x, replicated into the destination.
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction rsq = copyOf(il);
  toTemp(rsq, t, kMaskX);
  rsq.dst[0].resultFlags = il->dst[0].resultFlags;
  rsq.dst[0].shift = il->dst[0].shift;
  unpredicated(rsq);
  rsq.slot[0].modifier = kScModAbs;
  if (!scEmitUnary(host, &rsq, schw::kRsq, cursor)) return 0;
  ScIlInstruction mov = copyOf(il);
  noResultModifier(mov);
  setSource(mov, 0, tempOperand(t, 0, 0, 0, 0));
  return scLowerMov(host, &mov, cursor);
}

int scLowerLrp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  // t = src1 - src2; dest = t * src0 + src2.
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction add = copyOf(il);
  toTemp(add, t, il->dst[0].writeMask);
  moveSource(add, 0, il, 2);
  add.slot[0].modifier = scNegateSourceModifier(add.slot[0].modifier);
  moveSource(add, 1, il, 1);
  if (!scEmitBinary(host, &add, schw::kFadd, cursor)) return 0;
  ScIlInstruction mad = copyOf(il);
  setSource(mad, 0, tempOperand(t));
  moveSource(mad, 1, il, 0);
  moveSource(mad, 2, il, 2);
  return scLowerMad(host, &mad, cursor);
}

int scLowerCrossProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const ScIlDestOperand& d = il->dst[0];
  auto aliases = [&d](const ScIlOperand& s) { return s.type == d.type && s.index == d.index; };
  // A relatively addressed destination cannot be read back directly.
  if (!aliases(il->slot[0]) && !aliases(il->slot[1]) && !d.relative)
    return crossProductInto(host, il, d, cursor);
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlDestOperand temp{};
  temp.type = kTypeTemp;
  temp.index = t;
  temp.writeMask = kMaskXYZW;
  ScIlInstruction inTemp = copyOf(il);
  inTemp.presence &= ~kDestKindBits;
  if (!crossProductInto(host, &inTemp, temp, cursor)) return 0;
  ScIlInstruction mov = copyOf(il);
  setSource(mov, 0, tempOperand(t));
  return scLowerMov(host, &mov, cursor);
}

int scLowerBem(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t stage = il->dst[0].index;
  if (stage >= kBumpStages) return 0;  // no bump matrix for that register
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlOperand matrix{};
  matrix.type = kTypeFloatConst;
  matrix.index = kBumpMatrixBase + stage;
  // Source 1's first and second components, as its selectors name them.
  const uint32_t first = il->slot[1].swizzle[0] & 3, second = il->slot[1].swizzle[1] & 3;
  // t.x = src1.r * m00, t.y = src1.r * m01
  ScIlInstruction mul = copyOf(il);
  toTemp(mul, t, kMaskXY);
  moveSource(mul, 0, il, 1);
  setSelectors(mul.slot[0], first, first, first, first);
  setSelectors(matrix, 0, 1, 2, 3);
  setSource(mul, 1, matrix);
  if (!scEmitBinary(host, &mul, schw::kFmul, cursor)) return 0;
  // t.x += src1.g * m10, t.y += src1.g * m11
  ScIlInstruction mad = copyOf(il);
  toTemp(mad, t, kMaskXY);
  moveSource(mad, 0, il, 1);
  setSelectors(mad.slot[0], second, second, second, second);
  setSelectors(matrix, 2, 3, 2, 3);
  setSource(mad, 1, matrix);
  setSource(mad, 2, tempOperand(t, 0, 1, 0, 0));
  if (!scLowerMad(host, &mad, cursor)) return 0;
  ScIlInstruction add = copyOf(il);
  add.dst[0].writeMask &= kMaskXY;
  setSource(add, 0, tempOperand(t, 0, 1, 0, 0));
  moveSource(add, 1, il, 0);
  return scEmitBinary(host, &add, schw::kFadd, cursor);
}

// ---- sine and cosine ----

int scLowerSincos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  // The angle scaling runs unpredicated; only the COS and SIN are guarded.
  ScIlInstruction angle = copyOf(il);
  unpredicated(angle);
  if (!moveAngle(host, &angle, il->slot[0].swizzle[0] & 3, b, cursor)) return 0;
  if (!scaleAngle(host, &angle, b, a, cursor)) return 0;
  ScIlInstruction fx = copyOf(&angle);
  toTemp(fx, a, kMaskX);
  setSource(fx, 0, tempOperand(a, 0, 0, 0, 0));
  setSource(fx, 1, immediateOperand(kSinCosControl));
  if (!scEmitBinary(host, &fx, schw::kFltfxCc, cursor)) return 0;
  // x = cos, y = sin; an empty mask emits nothing.
  ScIlInstruction cosine = copyOf(il);
  cosine.dst[0].writeMask &= 0x1;
  setSource(cosine, 0, tempOperand(a, 0, 0, 0, 0));
  if (!scEmitUnary(host, &cosine, schw::kCos, cursor)) return 0;
  ScIlInstruction sine = copyOf(il);
  sine.dst[0].writeMask &= 0x2;
  setSource(sine, 0, tempOperand(a, 0, 0, 0, 0));
  return scEmitUnary(host, &sine, schw::kSin, cursor);
}

int scLowerSinCosCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cosine,
                        int allComponents) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state);
  const uint32_t set = allComponents ? kMaskXYZW : kMaskX;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!((set & il->dst[0].writeMask) >> j & 1)) continue;
    const uint32_t c = scNewTempRegisterId(il->state), d = scNewTempRegisterId(il->state);
    if (!moveAngle(host, il, il->slot[0].swizzle[j] & 3, c, cursor)) return 0;
    if (!scaleAngle(host, il, c, d, cursor)) return 0;
    ScIlInstruction gather = copyOf(il);
    toTemp(gather, a, 1u << j);
    setSource(gather, 0, tempOperand(d, 0, 0, 0, 0));
    if (!scLowerMov(host, &gather, cursor)) return 0;
  }
  const ScIlOperand scaled = allComponents ? tempOperand(a) : tempOperand(a, 0, 0, 0, 0);
  ScIlInstruction fx = copyOf(il);
  toTemp(fx, a, il->dst[0].writeMask);
  setSource(fx, 0, scaled);
  setSource(fx, 1, immediateOperand(kSinCosControl));
  if (!scEmitBinary(host, &fx, schw::kFltfxCc, cursor)) return 0;
  ScIlInstruction out = copyOf(il);
  setSource(out, 0, scaled);
  return scEmitUnary(host, &out, cosine ? schw::kCos : schw::kSin, cursor);
}

int scLowerSin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerSinCosCommon(host, il, cursor, 0, 1);
}

int scLowerCos(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerSinCosCommon(host, il, cursor, 1, 1);
}

// ---- screen-space derivatives ----

int scLowerDerivative(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int xDirection,
                      int fine) {
  if (!il || !il->state) return 0;
  // Lane selectors of the two DEALIs: the low byte names, per lane of the
  // quad, the lane it reads; 0xE4 above it is the identity order.
  static constexpr uint32_t kSelectors[2][2][2] = {
      {{0xE4AA, 0xE400}, {0xE4EE, 0xE444}},  // y: coarse, fine
      {{0xE455, 0xE400}, {0xE4F5, 0xE4A0}},  // x: coarse, fine
  };
  const ScHost* h = hostOf(host, il);
  const uint32_t laneMask = h && h->chipFamily == kChipFullLaneSelectors ? 0xFFFF : 0xFF;
  const uint32_t* pair = kSelectors[xDirection ? 1 : 0][fine ? 1 : 0];
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  for (uint32_t k = 0; k < 2; ++k) {
    ScIlInstruction deal = copyOf(il);
    toTemp(deal, k == 0 ? a : b, il->dst[0].writeMask);
    setSource(deal, 1, immediateOperand(pair[k] & laneMask));
    if (k == 0) deal.modeBits |= kScModeLaneExchange;
    else deal.modeBits &= ~kScModeLaneExchange;
    if (!scEmitDeali(host, &deal, cursor)) return 0;
  }
  // x: a - b; y: b - a on the hosts of this system, a - b elsewhere.
  const bool swap = !xDirection && h && h->deviceKind == kScDeviceKind;
  ScIlInstruction sub = copyOf(il);
  sub.modeBits &= ~kScModeLaneExchange;
  setSource(sub, 0, tempOperand(swap ? b : a));
  setSource(sub, 1, tempOperand(swap ? a : b));
  if (!scLowerSub(host, &sub, cursor)) return 0;
  if (!il->dst[0].resultFlags) return 1;
  // The destination once more through FMOV with its modifier.
  ScIlInstruction fix = copyOf(il);
  fix.modeBits &= ~kScModeLaneExchange;
  fix.dst[0].shift = 0;
  ScIlOperand self = tempOperand(il->dst[0].index);
  self.type = il->dst[0].type;
  self.index0 = il->dst[0].index0;
  setSource(fix, 0, self);
  return scEmitFmov(host, &fix, cursor);
}

int scLowerDsx(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerDerivative(host, il, cursor, 1, 0);
}

int scLowerDsy(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerDerivative(host, il, cursor, 0, 0);
}

int scLowerDerivRtx(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerDerivative(host, il, cursor, 1, 1);
}

int scLowerDerivRty(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerDerivative(host, il, cursor, 0, 1);
}
