// Decoding of SM4/SM5 operand tokens (with their extended tokens, immediate
// values and indexes) into the operand slots of an IL record. Relative
// indexes are complete operands of their own, decoded into the companion
// slots of the source (slot + 5 for the register index, slot + 10 for the
// first index) or slot 15 for the destination.
#include "shaderbackend/il_register_type_table.h"
#include "shaderbackend/ir/operands.h"

namespace {

static_assert(kScSm4OperandTypes == kScSm4OperandTypeCount);

constexpr uint32_t kSm4ImmediateType = 4;
constexpr uint32_t kRepImmediate = 0, kRepRelative = 2, kRepImmediateRelative = 3;

// The operand token's fields.
uint32_t componentCode(uint32_t t) { return t & 3; }
uint32_t selectionMode(uint32_t t) { return t >> 2 & 3; }
uint32_t sm4Type(uint32_t t) { return t >> 12 & 0xFF; }
uint32_t indexDims(uint32_t t) { return t >> 20 & 3; }
uint32_t representation(uint32_t t, uint32_t index) { return t >> (22 + 3 * index) & 7; }
bool hasExtended(uint32_t t) { return t >> 31; }

// Index dimensions and representations the system writes; anything else
// (three dimensions, the 64-bit representations) is refused.
bool usableLayout(uint32_t t) {
  const uint32_t dims = indexDims(t);
  if (dims == 3) return false;
  for (uint32_t i = 0; i < dims; ++i) {
    const uint32_t r = representation(t, i);
    if (r != kRepImmediate && r != kRepRelative && r != kRepImmediateRelative) return false;
  }
  return true;
}

// The source modifier an extended operand token carries, as an IL code.
uint32_t extendedModifier(uint32_t ext) {
  if ((ext & 0x3F) == 0) return kScModNone;
  switch (ext >> 6 & 0xFF) {
    case 1: return kScModNegate;
    case 2: return kScModAbs;
    case 3: return kScModAbsNegate;
    default: return kScModNone;
  }
}

// Whether an immediate first index names the array, buffer, interface or
// vertex (index0) rather than the register.
bool firstIndexIsArray(uint32_t ilType, uint32_t programType, bool destination) {
  if (ilType == 42 || ilType == 43) return true;
  if (ilType == 66 && !destination) return true;
  const bool multiVertex = programType >= kScProgramDomain && programType <= kScProgramGeometry;
  return multiVertex && (ilType == 1 || ilType == 72 || ilType == 73);
}

struct Indexes {
  uint32_t* index0;
  uint32_t* index;
  uint8_t* flags;           // null for a destination
  uint32_t* relative;       // null for a source
  uint32_t index0Slot;      // companion slots of the relative indexes
  uint32_t indexSlot;
};

// One relative index: its address operand goes to `slot`.
const uint32_t* relativeIndex(const uint32_t* p, const uint32_t* end, ScIlInstruction* record,
                              uint32_t slot) {
  if (slot >= kScIlSlots) return nullptr;  // address operands are never relative themselves
  return scDecodeSrcOperand(p, end, record, slot);
}

// Reads the index words of an operand with token `t`.
const uint32_t* readIndexes(const uint32_t* p, const uint32_t* end, uint32_t t,
                            ScIlInstruction* record, const Indexes& ix, bool firstToIndex0) {
  const uint32_t dims = indexDims(t);
  auto markRelative = [&](uint8_t bit) {
    if (ix.flags) *ix.flags |= uint8_t(kScIlOperandRelative | bit);
    if (ix.relative) *ix.relative = 1;
  };
  // An immediate index 1 is always the register; an immediate index 0 is
  // the register unless the type names an array by it.
  for (uint32_t i = 0; i < dims; ++i) {
    const bool isFirstOfTwo = dims == 2 && i == 0;
    const uint32_t rep = representation(t, i);
    uint32_t* target = isFirstOfTwo ? ix.index0 : ix.index;
    if (rep == kRepImmediate) {
      if (p >= end) return nullptr;
      const uint32_t word = *p++;
      *(i == 0 && firstToIndex0 ? ix.index0 : ix.index) = word;
      continue;
    }
    *target = 0;
    if (rep == kRepImmediateRelative) {
      if (p >= end) return nullptr;
      *target = *p++;
    }
    markRelative(isFirstOfTwo ? kScIlOperandIndex0Relative : kScIlOperandIndexRelative);
    p = relativeIndex(p, end, record, isFirstOfTwo ? ix.index0Slot : ix.indexSlot);
    if (!p) return nullptr;
  }
  return p;
}

void setSelectors(ScIlOperand& op, uint32_t t) {
  uint32_t packed = 0xE4;  // identity
  if (componentCode(t) == 1) {
    packed = 0;
  } else {
    const uint32_t bits = t >> 4 & 0xFF;
    switch (selectionMode(t)) {
      case 0: if (bits & 0xF) packed = scMaskToSwizzle(bits & 0xF); break;
      case 1: packed = bits; break;
      case 2: packed = (bits & 3) * 0x55; break;
      default: break;
    }
  }
  for (uint32_t i = 0; i < 4; ++i) op.swizzle[i] = packed >> (2 * i) & 3;
}

}  // namespace

uint32_t scSm4OperandIlType(uint32_t sm4Type) {
  return sm4Type < kScSm4OperandTypes ? kScSm4OperandToIlType[sm4Type] : kScNone;
}

const uint32_t* scDecodeSrcOperand(const uint32_t* cursor, const uint32_t* end,
                                   ScIlInstruction* record, uint32_t slot) {
  if (!cursor || !end || !record || slot >= kScIlSlots || cursor >= end) return nullptr;
  const uint32_t* p = cursor;
  const uint32_t a = *p++;
  if (!usableLayout(a)) return nullptr;

  ScIlOperand& op = record->slot[slot];
  op.flags &= uint8_t(~kScIlOperandRelative);
  op.index0 = 0;
  op.modifier = kScModNone;
  op.srcShift = 0;
  op.type = scSm4OperandIlType(sm4Type(a));
  setSelectors(op, a);

  const uint32_t dims = indexDims(a);
  if (sm4Type(a) == kSm4ImmediateType && dims == 0) {
    if (componentCode(a) == 2) {
      // Four values; an extended token comes before them.
      if (hasExtended(a)) {
        if (p >= end) return nullptr;
        op.modifier = extendedModifier(*p++);
      }
      if (end - p < 4) return nullptr;
      for (uint32_t i = 0; i < 4; ++i) op.imm[i] = *p++;
    } else {
      // One value, replicated; its extended token follows the value.
      if (p >= end) return nullptr;
      const uint32_t value = *p++;
      for (uint32_t i = 0; i < 4; ++i) op.imm[i] = value;
      if (hasExtended(a)) {
        if (p >= end) return nullptr;
        op.modifier = extendedModifier(*p++);
      }
    }
  } else {
    if (hasExtended(a)) {
      if (p >= end) return nullptr;
      op.modifier = extendedModifier(*p++);
    }
    if (dims == 0) {
      op.index = 0;
    } else {
      // Address operands (slots 5 and up) have no companion slots.
      const bool source = slot < kScIlSources;
      const Indexes ix{&op.index0, &op.index, &op.flags, nullptr,
                       source ? scIlIndex0AddressSlot(slot) : kScIlSlots,
                       source ? scIlIndexAddressSlot(slot) : kScIlSlots};
      p = readIndexes(p, end, a, record, ix,
                      firstIndexIsArray(op.type, record->programType, false));
      if (!p) return nullptr;
    }
  }
  if (slot < kScIlSources) record->presence |= scPresenceSource(slot);
  return p;
}

const uint32_t* scDecodeDestOperand(const uint32_t* cursor, const uint32_t* end,
                                    ScIlInstruction* record, ScIlDestOperand* destination,
                                    uint32_t control) {
  if (!cursor || !end || !record || !destination || cursor >= end) return nullptr;
  const uint32_t* p = cursor;
  const uint32_t b = *p++;
  if (!usableLayout(b)) return nullptr;

  ScIlDestOperand& d = *destination;
  d.type = scSm4OperandIlType(sm4Type(b));
  if (d.type == 47 || d.type == 9 || componentCode(b) == 1) {
    d.writeMask = 1;
  } else {
    switch (selectionMode(b)) {
      case 0: d.writeMask = b >> 4 & 0xF; break;
      case 2: d.writeMask = 1u << (b >> 4 & 3); break;
      default: d.writeMask = 0xF; break;
    }
  }
  d.relative = 0;
  if (hasExtended(b)) {
    if (p >= end) return nullptr;
    ++p;  // a destination takes no modifier
  }
  if (indexDims(b) == 0) {
    d.index = 0;
  } else {
    const Indexes ix{&d.index0, &d.index, nullptr, &d.relative, kScIlDestAddressSlot,
                     kScIlDestAddressSlot};
    p = readIndexes(p, end, b, record, ix, firstIndexIsArray(d.type, record->programType, true));
    if (!p) return nullptr;
  }
  d.resultFlags = (control >> 2 & 1) * kScResultSaturate | (control >> 4 & 1) * kScResultPartial |
                  (control >> 3 & 1) * kScResultCentroid;
  record->presence |= kScPresenceDest;
  return p;
}
