// Private working IL records the legalisation and input loading fill to
// emit hardware instructions through the lowering helpers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"

namespace scwork {

// Builds throwaway IL records, so that code working on one instruction can emit further ones
// through the ordinary lowering helpers. A record starts from blank, which ties it to the source
// instruction's compile, and the setters then fill operands and mark them in the presence bits.
// movImm runs the whole path, from blank record to emitted node. The records are plain values
// owned by the caller.
inline constexpr uint32_t kTemp = 0, kInput = 1, kFloatConst = 2, kIntConst = 7, kBoolConst = 14,
                          kMiscInput = 17, kPredicate = 19, kImmediate = 37, kIndexable = 42,
                          kBankConst = 43, kIcb = 44, kNull = 46, kIndexableElement = 50,
                          kIndexedInput = 61, kThisPointer = 76;
inline constexpr uint32_t kIdentity[4] = {0, 1, 2, 3};
inline constexpr uint8_t kRelativeBits =
    kScIlOperandRelative | kScIlOperandIndex0Relative | kScIlOperandIndexRelative;

inline uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// A working record tied to the compile of `from`, unpredicated, no operands.
inline ScIlInstruction blank(const ScIlInstruction* from) {
  // Zeroed first, so no operand is marked present until a setter adds it.
  ScIlInstruction w{};
  w.programType = from->programType;
  w.state = from->state;
  w.index = from->index;
  w.sourceTag = from->sourceTag;
  return w;
}

inline void setDest(ScIlInstruction& w, uint32_t type, uint32_t index, uint32_t mask,
                    uint32_t repeat = 0) {
  w.presence |= kScPresenceDest;
  // Resetting the operand lets a record be reused without modifiers or flags left from an earlier
  // destination.
  w.dst[0] = ScIlDestOperand{};
  w.dst[0].type = type;
  w.dst[0].index = index;
  w.dst[0].writeMask = mask;
  w.componentsCopy = repeat;
}

// The returned reference points into w, so the caller can refine the operand while w lives.
inline ScIlOperand& setSource(ScIlInstruction& w, uint32_t slot, uint32_t type, uint32_t index,
                              const uint32_t swizzle[4] = kIdentity, uint32_t modifier = 0) {
  w.presence |= scPresenceSource(slot);
  ScIlOperand& s = w.slot[slot];
  s = ScIlOperand{};
  s.type = type;
  s.index = index;
  // Masking keeps each selector within 0 to 3.
  for (int c = 0; c < 4; ++c) s.swizzle[c] = swizzle[c] & 3;
  s.modifier = modifier;
  return s;
}

inline void setReplicated(ScIlInstruction& w, uint32_t slot, uint32_t type, uint32_t index,
                          uint32_t component, uint32_t modifier = 0) {
  const uint32_t swz[4] = {component, component, component, component};
  setSource(w, slot, type, index, swz, modifier);
}

inline void setImmediate(ScIlInstruction& w, uint32_t slot, uint32_t a, uint32_t b, uint32_t c,
                         uint32_t d) {
  // Must come before the values are written, because setSource clears the whole slot, immediates
  // included.
  ScIlOperand& s = setSource(w, slot, kImmediate, 0);
  s.imm[0] = a, s.imm[1] = b, s.imm[2] = c, s.imm[3] = d;
}

inline void setImmediate1(ScIlInstruction& w, uint32_t slot, uint32_t v) {
  setImmediate(w, slot, v, v, v, v);
}

// Copies source `from` of `record` (with its address companions) into slot
// `to` of the working record.
inline void copySource(ScIlInstruction& w, uint32_t to, const ScIlInstruction* record,
                       uint32_t from) {
  w.presence |= scPresenceSource(to);
  w.slot[to] = record->slot[from];
  // Only the ordinary source slots have address companions; for other slots the operand alone is
  // copied.
  if (from < kScIlSources && to < kScIlSources) {
    w.slot[scIlIndexAddressSlot(to)] = record->slot[scIlIndexAddressSlot(from)];
    w.slot[scIlIndex0AddressSlot(to)] = record->slot[scIlIndex0AddressSlot(from)];
  }
}

// Rewrites `s` to read temporary `t`; the swizzle and modifier stay.
inline void toTemp(ScIlOperand& s, uint32_t t) {
  s.type = kTemp;
  s.index = t;
  s.index0 = 0;
  // Without this the operand would still count as relatively addressed and the index would not
  // name the temporary alone. Other flags are kept.
  s.flags = uint8_t(s.flags & ~kRelativeBits);
}

inline uint32_t newTemp(const ScIlInstruction* record) {
  return scNewTempRegisterId(record->state);
}

// MOVIMM of four values into `t` under `mask`.
inline int movImm(ScHost* host, const ScIlInstruction* record, uint32_t t, uint32_t mask,
                  uint32_t a, uint32_t b, uint32_t c, uint32_t d, ScInstruction** cursor,
                  const uint32_t swizzle[4] = kIdentity) {
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, t, mask);
  setImmediate(w, 0, a, b, c, d);
  // Has to follow setImmediate, which puts the identity swizzle into the slot.
  for (int k = 0; k < 4; ++k) w.slot[0].swizzle[k] = swizzle[k] & 3;
  return scEmitMovImm(host, &w, cursor);
}

// A mask of 0b0101 gives 2. An empty mask gives 0, the same as a mask with only component 0, so
// callers that care must test for it.
inline uint32_t highestComponent(uint32_t mask) {
  uint32_t h = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) h = c;
  return h;
}

inline uint32_t majorVersion(const ScIlInstruction* record) {
  // A record without a state reports version 0, which compares as older than any real shader
  // model.
  return record->state ? record->state->versionWord >> 8 & 0xFF : 0;
}

}  // namespace scwork
