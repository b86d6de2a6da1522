// The integer source-modifier resolution, until the integer lowering brings
// its own: the modified value is computed into a temporary with ISUB (and,
// for the absolute forms, a signed IMAX of the value and its negation) and
// the source is rewritten to read that temporary.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/int_modifiers.h"

namespace {

constexpr uint32_t kTemp = 0, kImmediate = 37, kBankConst = 43;
constexpr uint32_t kOpIsub = 0x8d0f0886, kOpImax = 0x850f0888;
constexpr uint8_t kRelativeBits =
    kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;

// A scratch record of the compile of `from` writing all four components of
// temporary t, unpredicated, without operands.
ScIlInstruction scratch(const ScIlInstruction* from, uint32_t t) {
  ScIlInstruction w{};
  w.programType = from->programType;
  w.state = from->state;
  w.index = from->index;
  w.sourceTag = from->sourceTag;
  w.presence = kScPresenceDest;
  w.dst[0].type = kTemp;
  w.dst[0].index = t;
  w.dst[0].writeMask = 0xF;
  return w;
}

// Places `value` in slot `to` of w; when it is source `from` of `record`,
// its address companions come along.
void put(ScIlInstruction& w, uint32_t to, const ScIlOperand& value, const ScIlInstruction* record,
         uint32_t from) {
  w.presence |= scPresenceSource(to);
  w.slot[to] = value;
  if (record) {
    w.slot[scIlIndexAddressSlot(to)] = record->slot[scIlIndexAddressSlot(from)];
    w.slot[scIlIndex0AddressSlot(to)] = record->slot[scIlIndex0AddressSlot(from)];
  }
}

ScIlOperand tempOperand(uint32_t t) {
  ScIlOperand o{};
  o.type = kTemp;
  o.index = t;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = c;
  return o;
}

// t = 0 - value.
// `origin` is the record whose source `source` the value is, or null.
int subtractFromZero(ScHost* host, const ScIlInstruction* from, uint32_t t, const ScIlOperand& value,
                     const ScIlInstruction* origin, uint32_t source, int isSigned,
                     ScInstruction** cursor) {
  ScIlInstruction w = scratch(from, t);
  ScIlOperand zero{};
  zero.type = kImmediate;
  for (uint32_t c = 0; c < 4; ++c) zero.swizzle[c] = c;
  put(w, 0, zero, nullptr, 0);
  put(w, 1, value, origin, source);
  return isSigned ? scEmitBinaryMarked(host, &w, kOpIsub, cursor)
                  : scEmitBinary(host, &w, kOpIsub, cursor);
}

// t = |value| as a signed integer: the larger of the value and its negation.
int absoluteValue(ScHost* host, const ScIlInstruction* from, uint32_t t, const ScIlOperand& value,
                  uint32_t source, ScInstruction** cursor) {
  if (!subtractFromZero(host, from, t, value, from, source, 1, cursor)) return 0;
  ScIlInstruction w = scratch(from, t);
  put(w, 0, value, from, source);
  put(w, 1, tempOperand(t), nullptr, 0);
  return scEmitBinaryMarked(host, &w, kOpImax, cursor);
}

}  // namespace

int scResolveIntegerSourceModifier(ScHost* host, ScIlInstruction* record, ScInstruction** cursor,
                                   uint32_t source, int isSigned) {
  if (!record || source >= kScIlSources) return 0;
  if (!scLegalizeSources(host, record, cursor)) return 0;
  ScIlOperand& s = record->slot[source];
  const uint32_t m = s.modifier;
  if (m != kScModNegate && m != kScModAbs && m != kScModAbsNegate) return 1;
  ScIlOperand value = s;
  value.modifier = kScModNone;
  const uint32_t t = scNewTempRegisterId(record->state);
  if (m == kScModNegate) {
    if (s.type == kBankConst) {
      // A constant-buffer read is copied into a temporary first.
      const uint32_t u = scNewTempRegisterId(record->state);
      ScIlInstruction w = scratch(record, u);
      put(w, 0, value, record, source);
      for (uint32_t c = 0; c < 4; ++c) w.slot[0].swizzle[c] = c;
      if (!scEmitFmov(host, &w, cursor)) return 0;
      ScIlOperand copy = tempOperand(u);
      for (uint32_t c = 0; c < 4; ++c) copy.swizzle[c] = s.swizzle[c];
      if (!subtractFromZero(host, record, t, copy, nullptr, 0, isSigned, cursor)) return 0;
    } else if (!subtractFromZero(host, record, t, value, record, source, isSigned, cursor)) {
      return 0;
    }
  } else {
    if (!absoluteValue(host, record, t, value, source, cursor)) return 0;
    if (m == kScModAbsNegate &&
        !subtractFromZero(host, record, t, tempOperand(t), nullptr, 0, isSigned, cursor))
      return 0;
  }
  s.type = kTemp;
  s.index = t;
  s.index0 = 0;
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = c;
  s.modifier = kScModNone;
  s.flags = uint8_t(s.flags & ~kRelativeBits);
  return 1;
}
