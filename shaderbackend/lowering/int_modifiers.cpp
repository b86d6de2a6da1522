// Integer source modifiers and the one-instruction emitters. Integer
// instructions cannot negate or take the absolute value of a source in
// hardware: a modified source is computed into a temporary with integer
// instructions first. The emitters below are single hardware instructions
// per component that lowering handlers everywhere use for bitwise and
// integer steps.
#include "il_scratch.h"
#include "shaderbackend/lowering/int_modifiers.h"

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/lower_slots.h"

namespace {

using ilscratch::immediateOperand;
using ilscratch::putSource;
using ilscratch::tempOperand;

constexpr uint32_t kTypeTemp = 0, kTypePredicate = 19, kTypeImmediate = 37, kTypeBankConst = 43,
                   kTypeNull = 46;
constexpr uint32_t kComparePredicate = 3073;  // scratch predicate of the absolute value
constexpr uint32_t kConditionLt = 4;
constexpr uint32_t kActiveLaneGuard = 6144;
constexpr uint32_t kSharedScratchOffset = 4095;
// Wider than kRewrittenRelativeBits in ilscratch: it also covers index0, because a resolved source
// has its index0 replaced along with its index.
constexpr uint8_t kRelativeBits =
    kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;

// A copy of `from` (predicate, state, opcode) writing `dest`, without sources.
ScIlInstruction helperOf(const ScIlInstruction* from, const ScIlDestOperand& dest) {
  // Starts from a full copy so the predicate, state, opcode and control of `from` carry over. All
  // slots are then emptied, address companions included, so a relative source keeps its addressing
  // only when putSource is given the record it came from.
  ScIlInstruction w = *from;
  for (ScIlOperand& s : w.slot) s = ScIlOperand{};
  w.dst[0] = dest;
  w.dst[1] = ScIlDestOperand{};
  // Only the destination is marked present here; each later putSource adds the bit of its own
  // slot.
  w.presence = kScPresenceDest;
  w.componentsCopy = 0;
  w.addressBits = 0;
  return w;
}

ScIlDestOperand destOf(uint32_t type, uint32_t index, uint32_t mask) {
  ScIlDestOperand d{};
  d.type = type;
  d.index = index;
  d.writeMask = mask;
  return d;
}

// dest = 0 - value (value from slot fromSlot of `from` when given).
int subtractFromZero(ScHost* host, const ScIlInstruction* record, const ScIlDestOperand& dest,
                     const ScIlOperand& value, const ScIlInstruction* from, uint32_t fromSlot,
                     int isSigned, ScInstruction** cursor) {
  ScIlInstruction w = helperOf(record, dest);
  putSource(w, 0, immediateOperand(0));
  putSource(w, 1, value, from, fromSlot);
  // Both forms emit the same ISUB; the signed one goes through the marked emitter, which puts the
  // signed mark on the node.
  return isSigned ? scEmitBinaryMarked(host, &w, schw::kIsub, cursor)
                  : scEmitBinary(host, &w, schw::kIsub, cursor);
}

// The guard of one component of the absolute value: predicate 3073 at
// component j, negated or not.
void predicateOn(ScIlInstruction& w, uint32_t j, bool negated) {
  w.predFlags = uint8_t(kScPredicated | (negated ? kScPredicateNegated : 0));
  w.predReg = kComparePredicate;
  // Four two-bit selectors all naming component j, so every lane tests the same predicate bit. For
  // j = 2 this is 2 | 8 | 32 | 128 = 170.
  w.predSwizzle = j | j << 2 | j << 4 | j << 6;
}

}  // namespace

int scLowerAnd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kAnd, cursor);
}
int scLowerOr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kOr, cursor);
}
int scLowerNor(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kNor, cursor);
}
int scEmitIadd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kIadd, cursor);
}
// No check is made here that source 1 is an immediate or fits the field of the opcode; the caller
// settles both before choosing this form, as scLowerIadd does for its own additions.
int scEmitIaddi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kIaddi, cursor);
}
int scEmitIsubi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kIsubi, cursor);
}
int scEmitFmac(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kFmac, cursor);
}
int scEmitFmovCopy(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const ScIlInstruction copy = *il;
  return scEmitUnary(host, &copy, schw::kFmov, cursor);
}
int scEmitLd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kLd, cursor);
}
int scEmitSt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kSt, cursor);
}

// Works per written component: a signed compare with zero sets a predicate, then two moves under
// opposite guards fill the destination. With -5 the predicate holds and 0 - (-5) writes 5; with 7
// it fails and 7 is copied. 0x80000000 has no positive counterpart, so a wrapping subtraction
// gives it back.
int scEmitIntegerAbs(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  const ScIlDestOperand& d = il->dst[0];
  const ScIlOperand& source = il->slot[0];
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(d.writeMask >> j & 1)) continue;
    const uint32_t sel = source.swizzle[j] & 3;
    ScIlDestOperand dj = d;
    dj.writeMask = 1u << j;

    // predicate 3073.j = source.j < 0 (a signed integer compare).
    ScIlInstruction cmp = helperOf(il, destOf(kTypePredicate, kComparePredicate, 1u << j));
    // helperOf left the opcode and control of il in the copy, so both are replaced to make
    // scLowerSetp see a signed less-than.
    cmp.opcode = kScIl4Ilt;
    cmp.control = kConditionLt;
    ScIlOperand s = source;
    // All places read the one component that feeds j. With selectors w, z, y, x and j = 1, the
    // compare reads z everywhere.
    for (uint32_t& c : s.swizzle) c = sel;
    putSource(cmp, 0, s, il, 0);
    putSource(cmp, 1, immediateOperand(0));
    if (!scLowerSetp(host, &cmp, cursor)) return 0;

    // destination.j = 0 - source.j where it is negative ...
    ScIlInstruction neg = helperOf(il, dj);
    putSource(neg, 0, immediateOperand(0));
    putSource(neg, 1, source, il, 0);
    predicateOn(neg, j, false);
    if (!scLegalizeSources(host, &neg, cursor) ||
        !scEmitBinaryMarked(host, &neg, schw::kIsub, cursor))
      return 0;

    // ... and source.j where it is not.
    ScIlInstruction keep = helperOf(il, dj);
    putSource(keep, 0, source, il, 0);
    predicateOn(keep, j, true);
    if (!scEmitUnary(host, &keep, schw::kFmov, cursor)) return 0;
  }
  return 1;
}

// Rewrites the source in place: afterwards record->slot[source] is a plain temporary holding the
// modified value. Returns 1 without emitting a computation when the modifier is none of the three
// handled, and 0 on failure.
int scResolveIntegerSourceModifier(ScHost* host, ScIlInstruction* record, ScInstruction** cursor,
                                   uint32_t source, int isSigned) {
  if (!record || !record->state || source >= kScIlSources) return 0;
  // Runs before the slot is read, since it takes the record by pointer and the type and modifier
  // tested below must be the ones that remain.
  if (!scLegalizeSources(host, record, cursor)) return 0;
  ScIlOperand& s = record->slot[source];
  const uint32_t m = s.modifier;
  if (m != kScModNegate && m != kScModAbs && m != kScModAbsNegate) return 1;
  ScIlOperand value = s;
  // The helpers must see the bare value, or the modifier would be carried into the very
  // instructions that replace it.
  value.modifier = kScModNone;
  const uint32_t t = scNewTempRegisterId(record->state);
  // All four components are computed through the original selectors, so the temporary holds values
  // already in swizzled order.
  const ScIlDestOperand dt = destOf(kTypeTemp, t, 0xF);
  if (m == kScModNegate) {
    if (s.type == kTypeBankConst) {
      // A constant-buffer read is copied into a temporary first.
      const uint32_t u = scNewTempRegisterId(record->state);
      ScIlInstruction copy = helperOf(record, destOf(kTypeTemp, u, 0xF));
      ScIlOperand whole = value;
      // The copy takes the register in its own order; the original selectors are applied once,
      // when u is read back.
      for (uint32_t c = 0; c < 4; ++c) whole.swizzle[c] = c;
      putSource(copy, 0, whole, record, source);
      if (!scEmitFmov(host, &copy, cursor)) return 0;
      ScIlOperand read = tempOperand(u);
      for (uint32_t c = 0; c < 4; ++c) read.swizzle[c] = s.swizzle[c];
      if (!subtractFromZero(host, record, dt, read, nullptr, 0, isSigned, cursor)) return 0;
    } else if (!subtractFromZero(host, record, dt, value, record, source, isSigned, cursor)) {
      return 0;
    }
  } else {
    ScIlInstruction abs = helperOf(record, dt);
    putSource(abs, 0, value, record, source);
    if (!scEmitIntegerAbs(host, &abs, cursor)) return 0;
    // The absolute value is already in t and is negated in place: -3 becomes 3, then -3.
    if (m == kScModAbsNegate &&
        !subtractFromZero(host, record, dt, tempOperand(t), nullptr, 0, isSigned, cursor))
      return 0;
  }
  s.type = kTypeTemp;
  s.index = t;
  s.index0 = 0;
  // The selectors were used up while filling t, so applying them again would swizzle twice. For w,
  // z, y, x, t.x already holds the value from w.
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = c;
  s.modifier = kScModNone;
  // Left set, these bits would make the temporary be addressed through the old companions still in
  // the record.
  s.flags = uint8_t(s.flags & ~kRelativeBits);
  return 1;
}

// Fills a temporary with all ones, stores it at shared offset 4095 and reads that offset back into
// t.x. Both accesses run under predicate 6144.
int scEmitSharedIndexedAccess(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !cursor || !*cursor) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction fill = helperOf(il, destOf(kTypeTemp, t, 0xF));
  putSource(fill, 0, immediateOperand(0xFFFFFFFFu));
  if (!scEmitMovImm(host, &fill, cursor)) return 0;

  // Must be applied after a successful emit, to the node that was at the cursor before it, because
  // the emitter fills that node and moves the cursor on.
  auto guarded = [&](ScInstruction* node) {
    node->extraComponents = 0;
    node->predicates[0] = {kActiveLaneGuard, 1, 0};
  };
  // The null destination receives nothing; its one-component mask keeps the write to a single
  // node, the one guarded below.
  ScIlInstruction write = helperOf(il, destOf(kTypeNull, 0, 1));
  putSource(write, 0, tempOperand(t));
  putSource(write, 1, tempOperand(t));
  putSource(write, 2, immediateOperand(kSharedScratchOffset));
  ScInstruction* node = *cursor;
  if (!scEmitTernary(host, &write, schw::kSmWrInd, cursor)) return 0;
  guarded(node);

  ScIlInstruction read = helperOf(il, destOf(kTypeTemp, t, 1));
  putSource(read, 0, tempOperand(t));
  putSource(read, 1, immediateOperand(kSharedScratchOffset));
  // Taken again because the write has advanced the cursor; the earlier pointer still names the
  // write.
  node = *cursor;
  if (!scEmitBinary(host, &read, schw::kSmRdInd, cursor)) return 0;
  guarded(node);
  return 1;
}
