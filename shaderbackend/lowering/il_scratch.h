// Small builders for the private IL copies the integer and compare lowering
// hands to the emitters: operands with rewritten selectors, immediates and
// temporaries, and one-component destinations.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "shaderbackend/ir/records.h"

namespace ilscratch {

inline constexpr uint32_t kTypeTemp = 0, kTypePredicate = 19, kTypeImmediate = 37, kTypeNull = 46;
// Presence masks of a scratch record: destination with source 0, 0-1, 0-2.
inline constexpr uint32_t kPresence1 = 9, kPresence2 = 25, kPresence3 = 57;
// The relative-addressing bits a rewritten source loses.
inline constexpr uint8_t kRewrittenRelativeBits = kScIlOperandRelative | kScIlOperandIndexRelative;

inline bool isImmediate(const ScIlOperand& s) { return s.type == kTypeImmediate; }

// The immediate value an operand delivers to destination component c.
inline uint32_t immediateFor(const ScIlOperand& s, uint32_t c) { return s.imm[s.swizzle[c & 3] & 3]; }

// `s` read at its selector for component c in all four places.
inline ScIlOperand broadcast(const ScIlOperand& s, uint32_t c) {
  ScIlOperand o = s;
  const uint32_t sel = s.swizzle[c & 3];
  for (uint32_t& v : o.swizzle) v = sel;
  o.flags = uint8_t(o.flags & ~kRewrittenRelativeBits);
  return o;
}

// An immediate holding `x` in its first value, read through selector x.
inline ScIlOperand immediateX(uint32_t x) {
  ScIlOperand o{};
  o.type = kTypeImmediate;
  o.imm[0] = x;
  return o;
}

// Register (type, index) read with every selector `sel` (0-3), or with the
// identity selectors when sel is 4.
inline ScIlOperand registerOperand(uint32_t type, uint32_t index, uint32_t sel = 4) {
  ScIlOperand o{};
  o.type = type;
  o.index = index;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = sel < 4 ? sel : c;
  return o;
}

// An immediate holding `bits` in all four values, identity selectors.
inline ScIlOperand immediateOperand(uint32_t bits) {
  ScIlOperand o{};
  o.type = kTypeImmediate;
  for (uint32_t c = 0; c < 4; ++c) {
    o.imm[c] = bits;
    o.swizzle[c] = c;
  }
  return o;
}

// Temporary t read with the identity selectors.
inline ScIlOperand tempOperand(uint32_t t) { return registerOperand(kTypeTemp, t); }

// Places `value` in source slot i of w and marks it present; when it is slot
// `fromSlot` of `from`, its address operands come along into slot i's
// companions.
inline void putSource(ScIlInstruction& w, uint32_t i, const ScIlOperand& value,
                      const ScIlInstruction* from = nullptr, uint32_t fromSlot = 0) {
  w.presence |= scPresenceSource(i);
  w.slot[i] = value;
  if (from) {
    w.slot[scIlIndexAddressSlot(i)] = from->slot[scIlIndexAddressSlot(fromSlot)];
    w.slot[scIlIndex0AddressSlot(i)] = from->slot[scIlIndex0AddressSlot(fromSlot)];
  }
}

// Places `value` in source slot i with its relative bits cleared.
inline void setSource(ScIlInstruction& w, uint32_t i, const ScIlOperand& value) {
  w.slot[i] = value;
  w.slot[i].flags = uint8_t(w.slot[i].flags & ~kRewrittenRelativeBits);
}

// A plain temporary destination: no result modifier, no relative addressing.
inline ScIlDestOperand tempDest(uint32_t type, uint32_t index, uint32_t mask) {
  ScIlDestOperand d{};
  d.type = type;
  d.index = index;
  d.writeMask = mask;
  return d;
}

// Destination d narrowed to the components of `mask`, everything else kept.
inline ScIlDestOperand narrowed(const ScIlDestOperand& d, uint32_t mask) {
  ScIlDestOperand o = d;
  o.writeMask = d.writeMask & mask;
  return o;
}

// A copy of `base` (keeping its predicate) writing `dest` alone from
// `sources`, placed in slots 0 on.
inline ScIlInstruction scratch(const ScIlInstruction& base, const ScIlDestOperand& dest,
                               std::initializer_list<ScIlOperand> sources) {
  static constexpr uint32_t kPresence[4] = {kScPresenceDest, kPresence1, kPresence2, kPresence3};
  ScIlInstruction w = base;
  w.presence = kPresence[sources.size() < 4 ? sources.size() : 3];
  w.dst[0] = dest;
  w.dst[1] = ScIlDestOperand{};
  w.componentsCopy = 0;
  w.control = 0;
  uint32_t i = 0;
  for (const ScIlOperand& s : sources) setSource(w, i++, s);
  return w;
}

}  // namespace ilscratch
