// The SM5 integer extensions. Half of them are one hardware instruction per
// destination component; the others are fixed sequences: the carry and
// borrow forms read the condition flag C after a flag-writing add, the
// bit-field forms pair a SETSR with the instruction that reads the shift
// register in one issue group, and msad sums the masked absolute byte
// differences. Every sequence fails as soon as one of its steps fails, so a
// partial sequence never counts as lowered.
#include "shaderbackend/lowering/bit_ops.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

constexpr uint32_t kTypeShiftRegister = 63;
// The four-component predicate of msad's per-byte mask.
constexpr uint32_t kByteMaskPredicate = 4352;
// FFTP's second source: the float-to-half conversion.
constexpr uint32_t kFftpToHalf = 0x4000;
constexpr uint32_t kConditionNe = 5;

// Source `from` of `il`, whole with its address operands, in slot `to` of w.
void ilSource(ScIlInstruction& w, uint32_t to, const ScIlInstruction* il, uint32_t from) {
  w.slot[to] = il->slot[from];
  w.slot[scIlIndexAddressSlot(to)] = il->slot[scIlIndexAddressSlot(from)];
  w.slot[scIlIndex0AddressSlot(to)] = il->slot[scIlIndex0AddressSlot(from)];
}

// An immediate with `bits` in all four words, every selector x.
ScIlOperand immediateAll(uint32_t bits) {
  ScIlOperand o = immediateOperand(bits);
  for (uint32_t& s : o.swizzle) s = 0;
  return o;
}

ScIlOperand temp(uint32_t t) { return tempOperand(t); }
ScIlOperand tempComponent(uint32_t t, uint32_t c) { return registerOperand(kTypeTemp, t, c); }
ScIlDestOperand tempOut(uint32_t t, uint32_t mask) { return tempDest(kTypeTemp, t, mask); }

// A copy of `il` (predicate, operands and all) writing `d` alone, with the
// presence of a destination and `sources` sources.
ScIlInstruction copyTo(const ScIlInstruction* il, const ScIlDestOperand& d, uint32_t sources) {
  static constexpr uint32_t kPresence[4] = {kScPresenceDest, kPresence1, kPresence2, kPresence3};
  ScIlInstruction w = *il;
  w.presence = kPresence[sources < 4 ? sources : 3];
  w.dst[0] = d;
  w.dst[1] = ScIlDestOperand{};
  return w;
}

// One instruction per component with an immediate second source.
int withImmediate(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t word,
                  uint32_t immediate, bool isSigned) {
  if (!il) return 0;
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  w.slot[1] = immediateAll(immediate);
  return isSigned ? scEmitBinaryMarked(host, &w, word, cursor) : scEmitBinary(host, &w, word, cursor);
}

// uaddc and usubb: per component the flag-writing add or subtract into t.x,
// then the C flag into destination 1 and t.x into destination 0.
int lowerWithCarry(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t word) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  const uint32_t sumMask = il->hasDest() ? il->dst[0].writeMask & 0xF : 0;
  const uint32_t carryMask = il->dst[1].writeMask & 0xF;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!((sumMask | carryMask) >> j & 1)) continue;
    ScIlInstruction add = copyTo(il, tempOut(t, 1), 2);
    add.slot[0].swizzle[0] = il->slot[0].swizzle[j];
    add.slot[1].swizzle[0] = il->slot[1].swizzle[j];
    (*cursor)->groupFlags |= kScGroupCarry;
    if (!scEmitBinary(host, &add, word, cursor)) return 0;
    if (carryMask >> j & 1) {
      ScIlInstruction mov = copyTo(il, narrowed(il->dst[1], 1u << j), 1);
      setSource(mov, 0, registerOperand(kTypePredicate, kScIlCarryFlag, 0));
      if (!scLowerMov(host, &mov, cursor)) return 0;
    }
    if (sumMask >> j & 1) {
      ScIlInstruction mov = copyTo(il, narrowed(il->dst[0], 1u << j), 1);
      setSource(mov, 0, tempComponent(t, 0));
      if (!scLowerMov(host, &mov, cursor)) return 0;
    }
  }
  return 1;
}

// SETSR of width (source 0) and offset (source 1) into the shift register
// for component j, grouped with the instruction that follows it.
int setShiftRegister(ScHost* host, const ScIlInstruction* il, uint32_t j, ScInstruction** cursor) {
  ScIlInstruction w = copyTo(il, tempDest(kTypeShiftRegister, 0, 1u << j), 2);
  ScInstruction* setsr = *cursor;
  if (!scEmitBinary(host, &w, schw::kSetsr, cursor)) return 0;
  setsr->groupFlags |= kScGroupNext | kScGroupPair;
  setsr->groupNext = *cursor;
  return 1;
}

int lowerBitFieldExtract(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, bool isSigned) {
  if (!il || !cursor || !*cursor) return 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(il->dst[0].writeMask >> j & 1)) continue;
    if (!setShiftRegister(host, il, j, cursor)) return 0;
    ScIlInstruction bfe = copyTo(il, narrowed(il->dst[0], 1u << j), 1);
    ilSource(bfe, 0, il, 2);
    if (!(isSigned ? scEmitBinaryMarked(host, &bfe, schw::kBfe, cursor)
                   : scEmitBinary(host, &bfe, schw::kBfe, cursor)))
      return 0;
  }
  return 1;
}

// Byte k (k = 0-3) of component j of `s` into component k of temporary t,
// for k = 0 to 3: a logical shift right by 8k, then the low byte.
int extractBytes(ScHost* host, const ScIlInstruction* il, uint32_t from, uint32_t j, uint32_t t,
                 ScInstruction** cursor) {
  for (uint32_t k = 0; k < 4; ++k) {
    ScIlInstruction shr = copyTo(il, tempOut(t, 1u << k), 2);
    ilSource(shr, 0, il, from);
    for (uint32_t& s : shr.slot[0].swizzle) s = il->slot[from].swizzle[j] & 3;
    shr.slot[1] = immediateAll(8 * k);
    if (!scEmitBinary(host, &shr, schw::kShri, cursor)) return 0;
    ScIlInstruction andi = copyTo(il, tempOut(t, 1u << k), 2);
    setSource(andi, 0, tempComponent(t, k));
    andi.slot[1] = immediateAll(255);
    if (!scEmitBinary(host, &andi, schw::kAndi, cursor)) return 0;
  }
  return 1;
}

// d.xyzw = x.xyzw <word> y.xyzw over temporaries.
int tempStep(ScHost* host, const ScIlInstruction* il, uint32_t word, uint32_t d, uint32_t x,
             const ScIlOperand& y, ScInstruction** cursor, bool isSigned = false) {
  ScIlInstruction w = copyTo(il, tempOut(d, 0xF), 2);
  setSource(w, 0, temp(x));
  setSource(w, 1, y);
  return isSigned ? scEmitBinaryMarked(host, &w, word, cursor) : scEmitBinary(host, &w, word, cursor);
}

}  // namespace

int scLowerF32tof16(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return withImmediate(host, il, cursor, schw::kFftp, kFftpToHalf, true);
}
int scLowerF16tof32(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kFptf, cursor) : 0;
}
int scLowerCountbits(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kCbs, cursor) : 0;
}
int scLowerBfrev(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kBfrev, cursor) : 0;
}
// FFB's immediate picks the end the search starts from: 1 the high end, 0
// the low end; the signed form searches a negative value for its first 0.
int scLowerFirstbitHi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return withImmediate(host, il, cursor, schw::kFfb, 1, false);
}
int scLowerFirstbitLo(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return withImmediate(host, il, cursor, schw::kFfb, 0, false);
}
int scLowerFirstbitShi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return withImmediate(host, il, cursor, schw::kFfb, 1, true);
}

int scLowerUaddc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerWithCarry(host, il, cursor, schw::kIadd);
}
int scLowerUsubb(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerWithCarry(host, il, cursor, schw::kIsub);
}

// bfi dst, width, offset, insert, base: per component SETSR(width, offset)
// grouped with BFI(insert, base).
int scLowerBfi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !cursor || !*cursor) return 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(il->dst[0].writeMask >> j & 1)) continue;
    if (!setShiftRegister(host, il, j, cursor)) return 0;
    ScIlInstruction bfi = copyTo(il, narrowed(il->dst[0], 1u << j), 2);
    ilSource(bfi, 0, il, 2);
    ilSource(bfi, 1, il, 3);
    if (!scEmitBinary(host, &bfi, schw::kBfi, cursor)) return 0;
  }
  return 1;
}

int scLowerUbfe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerBitFieldExtract(host, il, cursor, false);
}
int scLowerIbfe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return lowerBitFieldExtract(host, il, cursor, true);
}

// swapc dst0, dst1, cond, s1, s2: dst0 = cond ? s2 : s1 and dst1 = cond ? s1
// : s2. dst0's values go through a temporary so that a destination that is
// also a source is written only after both selects have read it.
int scLowerSwapc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction first = copyTo(il, tempOut(t, il->dst[0].writeMask & 0xF), 3);
  ilSource(first, 1, il, 2);
  ilSource(first, 2, il, 1);
  if (!scLowerMovc(host, &first, cursor)) return 0;
  ScIlInstruction second = copyTo(il, il->dst[1], 3);
  if (!scLowerMovc(host, &second, cursor)) return 0;
  ScIlInstruction move = copyTo(il, il->dst[0], 1);
  setSource(move, 0, temp(t));
  return scLowerMov(host, &move, cursor);
}

// msad dst, reference, source, accumulator: per component j, the
// accumulator plus the absolute differences of the four bytes of
// reference.j and source.j, each counted only where the reference byte is
// not zero. All four components are computed whatever the write mask.
int scLowerMsad(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  ScCompileState* state = il->state;
  const uint32_t a = scNewTempRegisterId(state), b = scNewTempRegisterId(state),
                 c = scNewTempRegisterId(state), d = scNewTempRegisterId(state);
  ScIlInstruction acc = copyTo(il, tempOut(a, 0xF), 1);
  ilSource(acc, 0, il, 2);
  if (!scEmitBinary(host, &acc, schw::kMov, cursor)) return 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!extractBytes(host, il, 0, j, b, cursor) || !extractBytes(host, il, 1, j, c, cursor))
      return 0;
    // |b - c| as max(b - c, c - b): integer instructions apply no negate
    // modifier, so the second difference is a subtraction of its own.
    if (!tempStep(host, il, schw::kIsub, d, b, temp(c), cursor) ||
        !tempStep(host, il, schw::kIsub, c, c, temp(b), cursor) ||
        !tempStep(host, il, schw::kImax, d, d, temp(c), cursor, true) ||
        !tempStep(host, il, schw::kAndi, d, d, immediateAll(255), cursor))
      return 0;
    ScIlInstruction nonzero = copyTo(il, tempDest(kTypePredicate, kByteMaskPredicate, 0xF), 2);
    setSource(nonzero, 0, temp(b));
    nonzero.slot[1] = immediateAll(0);
    nonzero.control = kConditionNe;
    if (!scEmitBinary(host, &nonzero, schw::kIcmpi, cursor)) return 0;
    ScIlInstruction sel = copyTo(il, tempOut(d, 0xF), 3);
    setSource(sel, 0, temp(d));
    sel.slot[1] = immediateAll(0);
    setSource(sel, 2, registerOperand(kTypePredicate, kByteMaskPredicate));
    if (!scEmitTernary(host, &sel, schw::kSel, cursor)) return 0;
    for (uint32_t k = 0; k < 4; ++k) {
      ScIlInstruction add = copyTo(il, tempOut(a, 1u << j), 2);
      setSource(add, 0, tempComponent(a, j));
      setSource(add, 1, tempComponent(d, k));
      if (!scEmitBinary(host, &add, schw::kIadd, cursor)) return 0;
    }
  }
  ScIlInstruction out = copyTo(il, il->dst[0], 1);
  setSource(out, 0, temp(a));
  return scEmitBinary(host, &out, schw::kMov, cursor);
}
