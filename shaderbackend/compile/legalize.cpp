// Source legalisation: constants, the immediate constant buffer, relative
// constant reads, indexable temporaries and source modifiers the hardware
// lacks become temporaries, immediates or constant-bank operands before an
// IL instruction is lowered; and the predicate preparation.
#include <cstdint>

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"
#include "work_il.h"

using namespace scwork;

namespace {

// Rewrites the source slots of an IL record in place and emits the loads, adds and moves this
// takes at the shared cursor, ahead of the instruction itself. scLegalizeSources drives the work:
// constants are resolved first, then indexable arrays, then inputs, and modifiers last, because
// each step works on the operand the previous one left. A relative operand keeps its address in a
// companion slot of the same record, and that slot may need lowering first. The compile state
// carries constant bank usage and array placement from one record to the next.
constexpr uint32_t kCldIo = 0x84131001, kCldIc = 0x84471002, kCldIco = 0x84171003,
                   kItml = 0x84830e00;
constexpr uint32_t kPrivateAnd = 111;
// Source 1 negates into kNotPredicateBase + 1 = 4101, the same register as kCombinedPredicate. The
// two do not overlap because negation writes y while the combined predicate is written to w;
// changing either mask has to preserve that.
constexpr uint32_t kCombinedPredicate = 4101, kPredicateCopy = 4352, kNotPredicateBase = 4100;
// Banks 18 and 15 end up in an operand's index0, whereas 255 goes straight into the bank field of
// a relative float constant load and does not index constantBanks.
constexpr uint32_t kThisPointerBank = 18, kIcbBank = 15, kFloatBankField = 255;

// NoRecord means the array is undeclared or the state has no program, and the requested slot is
// left as it was. OutOfRange also covers a failed emission and a relative operand without an
// address slot, so scLegalizeSources stops on it but lets NoRecord pass.
enum class IndexResult { Done, NoRecord, OutOfRange };

// Decides whether foldModifier negates in two's complement. Itof belongs here because its source
// is an integer even though its result is a float.
bool isIntegerOpcode(uint32_t op) {
  switch (op) {
    case kScIl4Iadd: case kScIl4Ieq: case kScIl4Ige: case kScIl4Ilt: case kScIl4Imad:
    case kScIl4Imax: case kScIl4Imin: case kScIl4Imul: case kScIl4Ine: case kScIl4Ineg:
    case kScIl4Ishl: case kScIl4Ishr: case kScIl4Itof:
      return true;
    default:
      return false;
  }
}

// For these opcodes scLegalizeFloatConstant does not fold a modifier into the constant; the
// modifier stays on the operand. Utof is listed for its unsigned source.
bool isUnsignedOpcode(uint32_t op) {
  switch (op) {
    case kScIl4Udiv: case kScIl4Ult: case kScIl4Uge: case kScIl4Umul: case kScIl4Umad:
    case kScIl4Umax: case kScIl4Umin: case kScIl4Ushr: case kScIl4Utof:
      return true;
    default:
      return false;
  }
}

bool isMatrixOpcode(uint32_t op) {
  return op == kScIl3M4x4 || op == kScIl3M4x3 || op == kScIl3M3x4 || op == kScIl3M3x3 ||
         op == kScIl3M3x2;
}

// Applies negate, abs or abs-negate to raw constant bits at compile time. Other modifiers return
// the bits unchanged, so the caller must not clear those.
uint32_t foldModifier(uint32_t opcode, uint32_t modifier, uint32_t v) {
  if (isIntegerOpcode(opcode)) {
    const int32_t i = int32_t(v);
    // Subtracting as unsigned avoids signed overflow: 5 negates to 0xFFFFFFFB, and 0x80000000
    // stays 0x80000000 under both negate and abs.
    const uint32_t a = i < 0 ? 0u - v : v;
    if (modifier == kScModNegate) return 0u - v;
    if (modifier == kScModAbs) return a;
    if (modifier == kScModAbsNegate) return 0u - a;
    return v;
  }
  // Floats change in the sign bit alone, which also holds for zeros and NaNs: 0x3F800000 (1.0)
  // negates to 0xBF800000.
  if (modifier == kScModNegate) return v ^ 0x80000000u;
  if (modifier == kScModAbs) return v & 0x7FFFFFFFu;
  if (modifier == kScModAbsNegate) return v | 0x80000000u;
  return v;
}

// Masks are packed four bits per register, eight registers to a word. Register 10 with mask 3 sets
// bits 0x300 of word 1. Bits are ORed in, so earlier reads stay recorded; the caller keeps reg
// inside the bank.
void addUsed(ScConstantBank& bank, uint32_t reg, uint32_t mask) {
  bank.usedMask[reg / 8] |= (mask & 15) << (4 * (reg % 8));
}
uint32_t definedMask(const ScConstantBank& bank, uint32_t reg) {
  return bank.definedMask[reg / 8] >> (4 * (reg % 8)) & 15;
}

// Emits through `emit` and flags every node it produced as range-checked.
int emitRangeChecked(ScHost* host, ScIlInstruction* w, ScInstruction** cursor, bool check) {
  // The node held here before emission is the first one to be flagged; the walk stops before the
  // node the cursor holds afterwards, which the next emission will use.
  ScInstruction* first = *cursor;
  if (!scEmitBinary(host, w, kItml, cursor)) return 0;
  if (check)
    for (ScInstruction* n = first; n && n != *cursor; n = n->next) n->passFlags3 |= kScNodeRangeCheck;
  return 1;
}

// Copies the address register in slot `companion` to a fresh temporary's x
// (loading it first when it is an indexable temporary) and points the slot
// at the copy.
IndexResult copyAddress(ScHost* host, ScIlInstruction* record, uint32_t companion,
                        ScInstruction** cursor);

// Lowers slot i when it names an indexable array. An array in registers becomes a plain temporary
// or stays an indexed register operand, while an array in memory is read by a load into a fresh
// temporary. Slot i may be a source or an address slot, which lets an address that is itself an
// array element be lowered by the same code.
IndexResult lowerIndexable(ScHost* host, ScIlInstruction* record, uint32_t i,
                           ScInstruction** cursor) {
  ScCompileState* state = record->state;
  ScIlOperand& s = record->slot[i];
  ScIndexableTemp* array = scFindOperandArray(state, s.index0);
  if (!array || !state->program) return IndexResult::NoRecord;
  const bool relative = s.flags & kScIlOperandRelative;
  // Slots from kScIlSources up have no address slot of their own, so a relative operand there is
  // refused.
  const uint32_t companion = i < kScIlSources ? scIlIndexAddressSlot(i) : kScNone;
  if (relative && companion == kScNone) return IndexResult::OutOfRange;
  if (array->flags & kScIndexableInRegisters) {
    if (relative) {
      ScIlOperand& a = record->slot[companion];
      // The instruction writes the register that also holds the address. Moving the address to a
      // fresh temporary first keeps that write from changing the index.
      if (record->hasDest() && record->dst[0].type == a.type && record->dst[0].index == a.index) {
        const uint32_t t = newTemp(record);
        ScIlInstruction w = blank(record);
        setDest(w, kTemp, t, 15);
        setSource(w, 0, a.type, a.index, a.swizzle);
        w.slot[0].index0 = a.index0;
        if (!scEmitFmov(host, &w, cursor)) return IndexResult::OutOfRange;
        a.type = kTemp, a.index = t, a.index0 = 0;
      }
    }
    // An array with this flag must stay addressable as a whole, so its operand keeps an indexed
    // type. A constant index is range-checked and marked as an element; a relative one needs just
    // its address lowered if that comes from another array.
    if (array->flags & kScIndexableRelative) {
      if (!relative) {
        if (s.index >= array->length) return IndexResult::OutOfRange;
        s.type = kIndexableElement;
      } else if (record->slot[companion].type == kIndexable) {
        const IndexResult r = lowerIndexable(host, record, companion, cursor);
        if (r != IndexResult::Done) return r;
      }
      return IndexResult::Done;
    }
    // Without the flag, elements are ordinary temporaries, so a constant index resolves at once:
    // base 20 and index 3 give temporary 23. A relative index cannot be resolved this way and
    // fails.
    if (relative || s.index >= array->length) return IndexResult::OutOfRange;
    s.type = kTemp;
    s.index = array->base + s.index;
    s.index0 = 0;
    return IndexResult::Done;
  }
  // The array lives in indexable-temporary memory.
  if (!(array->flags & kScIndexableMemoryPlaced)) {
    // Space is reserved on first use by appending to the state's running size, counted in
    // elements. The placed flag keeps a later access from reserving again and moving the array.
    // For such an array, base is a position in this memory, not a register number.
    array->base = state->indexableMemorySize;
    state->indexableMemorySize += array->length;
    array->flags |= kScIndexableMemoryPlaced;
  }
  const uint32_t m = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, m, 15);
  // Offsets run four units to an element, one per component, despite the variable's name: index 2
  // in an array at base 5 gives 28, so the four loads use 28 to 31.
  const uint32_t byteOffset = (s.index + array->base) * 4;
  bool check = false;
  if (relative) {
    // The copy must come before the slot is read, since copyAddress replaces the slot's type and
    // index. The address then sits in x, hence component 0 below.
    const IndexResult r = copyAddress(host, record, companion, cursor);
    if (r != IndexResult::Done) return r;
    const ScIlOperand& a = record->slot[companion];
    setReplicated(w, 0, kTemp, a.index, 0);
    check = true;
  } else {
    setSource(w, 0, kNull, 0);
    // A constant index past the end is not refused here, unlike in the register paths; the load is
    // emitted and flagged for a range check. Relative loads are flagged in every case, as their
    // index is unknown at compile time.
    check = s.index >= array->length;
  }
  // Each component's load reads its own component of the element.
  setImmediate(w, 1, byteOffset, byteOffset + 1, byteOffset + 2, byteOffset + 3);
  if (!emitRangeChecked(host, &w, cursor, check)) return IndexResult::OutOfRange;
  toTemp(s, m);
  return IndexResult::Done;
}

IndexResult copyAddress(ScHost* host, ScIlInstruction* record, uint32_t companion,
                        ScInstruction** cursor) {
  ScIlOperand& a = record->slot[companion];
  if (a.type == kIndexable) {
    const IndexResult r = lowerIndexable(host, record, companion, cursor);
    if (r != IndexResult::Done) return r;
  }
  const uint32_t t = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, t, 1);
  setSource(w, 0, a.type, a.index, a.swizzle, a.modifier);
  w.slot[0].index0 = a.index0;
  if (!scEmitFmov(host, &w, cursor)) return IndexResult::OutOfRange;
  // Resetting the slot drops the old modifier and relative flags. The move has already applied the
  // modifier, so keeping it would apply it twice.
  a = ScIlOperand{};
  a.type = kTemp;
  a.index = t;
  return IndexResult::Done;
}

// The address register in `companion` plus `offset` into a fresh
// temporary's x; the register itself when the offset is 0.
bool addIndex(ScHost* host, ScIlInstruction* record, uint32_t companion, int32_t offset,
              uint32_t* reg, uint32_t* type, uint32_t* component, ScInstruction** cursor) {
  // Any result but Done fails here, so an undeclared array used as an address stops the lowering.
  ScIlOperand& a = record->slot[companion];
  if (a.type == kIndexable && lowerIndexable(host, record, companion, cursor) != IndexResult::Done)
    return false;
  if (offset == 0) {
    *type = a.type;
    *component = a.swizzle[0] & 3;
    *reg = a.index;
    return true;
  }
  const uint32_t t = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, t, 1);
  setSource(w, 0, a.type, a.index, a.swizzle);
  w.slot[0].index0 = a.index0;
  // A negative offset passes as its two's complement bits, which a 32-bit integer add handles
  // correctly: -1 becomes 0xFFFFFFFF.
  setImmediate1(w, 1, uint32_t(offset));
  if (!scLowerIadd(host, &w, cursor)) return false;
  *type = kTemp;
  *component = 0;
  *reg = t;
  return true;
}

// Expands a modifier the hardware lacks into arithmetic on a fresh temporary.
int expandModifier(ScHost* host, ScIlInstruction* record, uint32_t i, ScInstruction** cursor) {
  ScIlOperand& s = record->slot[i];
  const uint32_t mod = s.modifier;
  if (mod == kScModNot) {
    if (s.type != kPredicate) return 1;
    // A NOR of the predicate with itself yields its complement. Each source slot gets its own
    // register, so two negated predicates in one instruction do not collide. The result is written
    // to y alone (mask 2), so the swizzle is reset to y.
    const uint32_t p = kNotPredicateBase + i;
    ScIlInstruction w = blank(record);
    setDest(w, kPredicate, p, 2);
    setSource(w, 0, s.type, s.index, s.swizzle);
    setSource(w, 1, s.type, s.index, s.swizzle);
    if (!scLowerNor(host, &w, cursor)) return 0;
    s.type = kPredicate;
    s.index = p;
    s.index0 = 0;
    s.flags = uint8_t(s.flags & ~kRelativeBits);
    for (auto& c : s.swizzle) c = 1;
    s.modifier = kScModNone;
    return 1;
  }
  if (mod == kScModNone || mod == kScModNegate || mod == kScModAbs || mod == kScModAbsNegate ||
      mod > kScModNot)
    return 1;
  const uint32_t c = newTemp(record), r = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, r, 15);
  uint32_t left = kScModNone;
  int ok = 1;
  auto operand = [&](uint32_t slot) {
    copySource(w, slot, record, i);
    // The arithmetic runs on unswizzled components because the operand keeps its own swizzle and
    // applies it when reading the result. Keeping it here as well would apply it twice.
    for (int k = 0; k < 4; ++k) w.slot[slot].swizzle[k] = uint32_t(k);
    w.slot[slot].modifier = kScModNone;
  };
  switch (mod) {
    case kScModBias: case kScModBiasNegate:
      // Mask 9 fills x with 1.0 and w with 0.5, so the multiply-add computes 1 * s - 0.5. For s =
      // 0.75 the result is 0.25, and the negated form reads it as -0.25.
      ok = movImm(host, record, c, 9, floatBits(1.0f), 0, 0, floatBits(0.5f), cursor);
      setReplicated(w, 0, kTemp, c, 0);
      operand(1);
      setReplicated(w, 2, kTemp, c, 3, kScModNegate);
      ok = ok && scLowerMad(host, &w, cursor);
      left = mod == kScModBiasNegate ? kScModNegate : kScModNone;
      break;
    case kScModSign: case kScModSignNegate:
      // Two moves put 1.0 in w and 2.0 in x of the same temporary, giving 2 * s - 1: 0.75 becomes
      // 0.5.
      ok = movImm(host, record, c, 8, 0, 0, 0, floatBits(1.0f), cursor) &&
           movImm(host, record, c, 1, floatBits(2.0f), 0, 0, 0, cursor);
      setReplicated(w, 0, kTemp, c, 0);
      operand(1);
      setReplicated(w, 2, kTemp, c, 3, kScModNegate);
      ok = ok && scLowerMad(host, &w, cursor);
      left = mod == kScModSignNegate ? kScModNegate : kScModNone;
      break;
    case kScModComplement:
      // Computes 1 - s by adding the negated source to 1.0, so 0.75 becomes 0.25.
      ok = movImm(host, record, c, 8, 0, 0, 0, floatBits(1.0f), cursor);
      setReplicated(w, 0, kTemp, c, 3);
      operand(1);
      w.slot[1].modifier = kScModNegate;
      ok = ok && scLowerAdd(host, &w, cursor);
      break;
    case kScModX2: case kScModX2Negate:
      ok = movImm(host, record, c, 8, 0, 0, 0, floatBits(2.0f), cursor);
      setReplicated(w, 0, kTemp, c, 3);
      operand(1);
      ok = ok && scLowerMul(host, &w, cursor);
      left = mod == kScModX2Negate ? kScModNegate : kScModNone;
      break;
    default: {  // divide by z or w
      ScIlInstruction rcp = blank(record);
      setDest(rcp, kTemp, c, 8);
      copySource(rcp, 0, record, i);
      const uint32_t comp = mod == kScModDivZ ? 2 : 3;
      // The divisor is a raw component, z or w, taken regardless of the operand's swizzle. Its
      // reciprocal lands in w of c and multiplies all four components.
      for (auto& k : rcp.slot[0].swizzle) k = comp;
      rcp.slot[0].modifier = kScModNone;
      ok = scLowerRcp(host, &rcp, cursor);
      setReplicated(w, 0, kTemp, c, 3);
      operand(1);
      ok = ok && scLowerMul(host, &w, cursor);
      break;
    }
  }
  if (!ok) return 0;
  toTemp(s, r);
  // Must follow the arithmetic, since the operand lambda copies the slot while it still names the
  // original source.
  s.modifier = left;
  return 1;
}

// These opcodes work on the input attribute itself, so scLegalizeSources does not load the input
// into a temporary for them.
bool isInterpolatingEval(uint32_t op) {
  return op == kScIl4EvalSnapped || op == kScIl4EvalSampleIndex || op == kScIl4EvalCentroid;
}

}  // namespace

// Swaps a modifier with its negated counterpart, so applying it twice returns the original. Values
// without one, such as 6, 9 and 10, come back unchanged, which tells a caller that no negated form
// was found.
uint32_t scNegateSourceModifier(uint32_t modifier) {
  switch (modifier) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    case 4: return 5;
    case 5: return 4;
    case 7: return 8;
    case 8: return 7;
    case 11: return 12;
    case 12: return 11;
    default: return modifier;
  }
}

// Reads integer constants from bank 17 and booleans from bank 16. A register with a defined value
// becomes an immediate move into a temporary; otherwise the operand is redirected to the bank,
// which is marked loaded at full size. Fails without a state or with an index past the bank.
int scLegalizeIntConstant(ScHost* host, ScIlInstruction* record, uint32_t source,
                          ScInstruction** cursor) {
  ScIlOperand& s = record->slot[source];
  ScCompileState* state = record->state;
  if (!state || s.index >= kScBankRegisters) return 0;
  const uint32_t bankIndex = s.type == kIntConst ? 17 : 16;
  ScConstantBank& bank = state->constantBanks[bankIndex];
  // Use is recorded before the choice below, so a register whose value is folded still counts as
  // used.
  addUsed(bank, s.index, 15);
  if (definedMask(bank, s.index)) {
    const uint32_t* v = bank.values[s.index];
    const uint32_t t = newTemp(record);
    // A boolean carries its value in the first component; the other three are set to zero.
    const bool integer = s.type == kIntConst;
    if (!movImm(host, record, t, 15, v[0], integer ? v[1] : 0, integer ? v[2] : 0,
                integer ? v[3] : 0, cursor))
      return 0;
    toTemp(s, t);
    return 1;
  }
  s.type = kBankConst;
  s.index0 = bankIndex;
  state->bankSizes[bankIndex].loaded = 1;
  state->bankSizes[bankIndex].size = kScBankRegisters;
  return 1;
}

int scLegalizeFloatConstant(ScHost*, ScIlInstruction* record, uint32_t source) {
  ScIlOperand& s = record->slot[source];
  ScCompileState* state = record->state;
  if (!state || s.index >= kScConstantRegisters) return 0;
  // The flat constant index spans several banks: index kScBankRegisters + 3 is register 3 of bank
  // 1.
  const uint32_t b = s.index / kScBankRegisters, r = s.index % kScBankRegisters;
  ScConstantBank& bank = state->constantBanks[b];
  if (definedMask(bank, r)) {
    // Modifiers outside these three remain on the operand for expandModifier, which runs later.
    // Clearing a folded modifier keeps it from being applied a second time. All four components
    // are copied because the swizzle still selects among them afterwards.
    const bool fold = !isUnsignedOpcode(record->opcode) &&
                      (s.modifier == kScModNegate || s.modifier == kScModAbs ||
                       s.modifier == kScModAbsNegate);
    for (int c = 0; c < 4; ++c)
      s.imm[c] = fold ? foldModifier(record->opcode, s.modifier, bank.values[r][c])
                      : bank.values[r][c];
    if (fold) s.modifier = kScModNone;
    s.type = kImmediate;
    s.index = 0;
    return 1;
  }
  bank.flags |= kScBankReferenced;
  if (scBankRegisterMask(bank, r) == 0) {
    const uint32_t read = scSwizzleComponentMask(s.swizzle);
    // A swizzle that yields no components is recorded as reading all four, so the register does
    // not look unused.
    addUsed(bank, r, read ? read : 15);
    ++state->usedFloatConstants;
  }
  state->constantsUsed = 1;
  s.type = kBankConst;
  s.index0 = b;
  s.index = r;
  return 1;
}

// Loads a relatively indexed constant into a temporary and points the operand at it. The register
// index, the bank index or both may come from an address register. The opcode follows from that:
// kCldIo takes a fixed bank, while kCldIc and kCldIco take the bank from a register.
int scLegalizeConstantFile(ScHost* host, ScIlInstruction* record, uint32_t source,
                           ScInstruction** cursor) {
  ScCompileState* state = record->state;
  if (!state || source >= kScIlSources) return 0;
  ScIlOperand& s = record->slot[source];
  uint32_t bank = kFloatBankField;
  // A fixed bank is range-checked and marked loaded. Float constants and register-selected banks
  // keep the 255 placeholder, which the register-selected path does not encode.
  if (s.type != kFloatConst && !(s.flags & kScIlOperandIndex0Relative)) {
    if (s.index0 >= kScConstantBanks) return 0;
    bank = s.index0;
    state->bankSizes[bank].loaded = 1;
  }
  // Components the load writes: x with a repeat count for xyzw and xyz.
  const uint32_t read = scSwizzleComponentMask(s.swizzle);
  uint32_t mask = read, repeat = 0;
  // Other combinations keep their own mask with no repeat; a swizzle of yyyy gives mask 2. An
  // empty mask falls back to x so that the load has a destination.
  if (read == 15) mask = 1, repeat = 3;
  else if (read == 7) mask = 1, repeat = 2;
  if (!mask) mask = 1;

  const bool index0Relative = s.flags & kScIlOperandIndex0Relative;
  // When the bank is fixed, the register index is taken as relative even without its flag, since
  // one of the two must be.
  const bool indexRelative = (s.flags & kScIlOperandIndexRelative) || !index0Relative;
  // Split an offset the 9-bit signed field cannot hold.
  const int32_t offset = int32_t(s.index);
  int32_t low = offset, high = 0;
  // The part that fits stays in the instruction and the rest, a multiple of 256, goes into a
  // register. 300 splits into 256 + 44, and -300 into -256 - 44.
  if (offset >= 256) {
    high = offset & ~0xFF;
    low = offset & 0xFF;
  } else if (offset < -256) {
    const int32_t m = int32_t((0u - uint32_t(offset)) % 256u);
    low = -m;
    high = offset + m;
  }
  uint32_t indexType = kNull, indexReg = 0, indexComp = 0;
  if (indexRelative) {
    ScIlOperand& a = record->slot[scIlIndexAddressSlot(source)];
    if (a.type == kIndexable &&
        lowerIndexable(host, record, scIlIndexAddressSlot(source), cursor) != IndexResult::Done)
      return 0;
    indexType = a.type, indexReg = a.index, indexComp = a.swizzle[0] & 3;
  }
  // The high part is added to the address register, or serves as the whole index when there is
  // none. Either way the index ends up in x of a temporary.
  if (high != 0) {
    const uint32_t h = newTemp(record), sum = newTemp(record);
    if (!movImm(host, record, h, 1, uint32_t(high), 0, 0, 0, cursor)) return 0;
    if (indexType != kNull) {
      ScIlInstruction w = blank(record);
      setDest(w, kTemp, sum, 1);
      setReplicated(w, 0, indexType, indexReg, indexComp);
      setReplicated(w, 1, kTemp, h, 0);
      if (!scLowerIadd(host, &w, cursor)) return 0;
      indexReg = sum;
    } else {
      indexReg = h;
    }
    indexType = kTemp, indexComp = 0;
  }
  const uint32_t t = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, t, mask, repeat);
  if (indexType != kNull) setReplicated(w, 0, indexType, indexReg, indexComp);
  else setSource(w, 0, kNull, 0);
  int ok;
  if (!index0Relative) {
    // The low part fills nine bits from bit 11 up, above the bank number. -44 is stored as 0x1D4,
    // its nine-bit two's complement.
    setImmediate1(w, 1, (uint32_t(low) & 0x1FF) << 11 | bank);
    ok = scEmitBinary(host, &w, kCldIo, cursor);
  } else {
    // Records that the bank is chosen at run time; no single bank can be marked loaded on this
    // path.
    state->dynamicBanks = 1;
    uint32_t bankType = 0, bankComp = 0, bankReg = 0;
    if (!addIndex(host, record, scIlIndex0AddressSlot(source), int32_t(s.index0), &bankReg,
                  &bankType, &bankComp, cursor))
      return 0;
    setReplicated(w, 1, bankType, bankReg, bankComp);
    setImmediate1(w, 2, (uint32_t(low) & 0x1FF) << 11);
    ok = scEmitTernary(host, &w, indexType != kNull ? kCldIco : kCldIc, cursor);
  }
  if (!ok) return 0;
  toTemp(s, t);
  return 1;
}

// A relative read goes through constant bank 15, while a fixed index is folded into a move of the
// four values. An index past the data, or a program without data, yields zeros instead of failing.
int scLegalizeImmediateConstantBuffer(ScHost* host, ScIlInstruction* record, uint32_t source,
                                      ScInstruction** cursor) {
  ScIlOperand& s = record->slot[source];
  if (s.flags & kScIlOperandRelative) {
    s.index0 = kIcbBank;
    return scLegalizeConstantFile(host, record, source, cursor);
  }
  const ScProgram* program = record->state ? record->state->program : nullptr;
  uint32_t v[4] = {0, 0, 0, 0};
  if (program && program->icbData && s.index < program->icbElements)
    for (int c = 0; c < 4; ++c) v[c] = program->icbData[4 * s.index + c];
  const uint32_t t = newTemp(record);
  if (!movImm(host, record, t, 15, v[0], v[1], v[2], v[3], cursor)) return 0;
  toTemp(s, t);
  return 1;
}

// Stricter than scLegalizeSources: an undeclared array counts as a failure here too.
int scLowerIndexableTempSource(ScHost* host, ScIlInstruction* record, uint32_t source,
                               ScInstruction** cursor) {
  return lowerIndexable(host, record, source, cursor) == IndexResult::Done;
}

int scImmediateToTemp(ScHost* host, ScIlInstruction* record, uint32_t source,
                      ScInstruction** cursor) {
  ScIlOperand& s = record->slot[source];
  // Bit 0 of usageMarks means this source may stay an immediate.
  if (s.type != kImmediate || (s.usageMarks & 1)) return 1;
  const uint32_t t = newTemp(record);
  // The swizzle is applied while the constant is written, so the operand goes back to identity
  // below. With yyyy on (1, 2, 3, 4) the temporary holds 2 in each component, and a second swizzle
  // would pick from already reordered data.
  if (!movImm(host, record, t, 15, s.imm[0], s.imm[1], s.imm[2], s.imm[3], cursor, s.swizzle))
    return 0;
  toTemp(s, t);
  for (int c = 0; c < 4; ++c) s.swizzle[c] = uint32_t(c);
  return 1;
}

int scResolveSourceModifier(ScHost* host, ScIlInstruction* record, uint32_t source,
                            ScInstruction** cursor) {
  ScIlOperand& s = record->slot[source];
  const uint32_t m = s.modifier;
  // Bits 2, 4 and 8 of usageMarks permit abs, negate and abs-negate in turn. Another modifier is
  // baked into a temporary by the move below.
  const bool allowed = m == kScModNone || (m == kScModAbs && (s.usageMarks & 2)) ||
                       (m == kScModNegate && (s.usageMarks & 4)) ||
                       (m == kScModAbsNegate && (s.usageMarks & 8));
  if (allowed) return 1;
  const uint32_t t = newTemp(record);
  ScIlInstruction w = blank(record);
  const uint32_t mask = scSwizzleComponentMask(s.swizzle);
  // Components stay in place and just those the swizzle reads are written: yyyy writes y alone,
  // and the operand's unchanged swizzle still finds it there.
  setDest(w, kTemp, t, mask ? mask : 15);
  copySource(w, 0, record, source);
  for (int c = 0; c < 4; ++c) w.slot[0].swizzle[c] = uint32_t(c);
  if (!scEmitFmov(host, &w, cursor)) return 0;
  toTemp(s, t);
  s.modifier = kScModNone;
  return 1;
}

// Folds the constant offset into the address, so a register index of 7 with offset 3 becomes a
// temporary holding 10. With offset 0 a plain move suffices.
int scLowerRelativeSource(ScHost* host, ScIlInstruction* record, uint32_t source,
                          ScInstruction** cursor) {
  if (source >= kScIlSources) return 0;
  ScIlOperand& s = record->slot[source];
  if (!(s.flags & kScIlOperandRelative)) return 1;
  const uint32_t companion = scIlIndexAddressSlot(source);
  ScIlOperand& a = record->slot[companion];
  if (a.type == kIndexable && lowerIndexable(host, record, companion, cursor) != IndexResult::Done)
    return 0;
  const uint32_t t = newTemp(record);
  ScIlInstruction w = blank(record);
  setDest(w, kTemp, t, 1);
  setReplicated(w, 0, a.type, a.index, a.swizzle[0]);
  w.slot[0].index0 = a.index0;
  int ok;
  if (s.index != 0) {
    setImmediate1(w, 1, s.index);
    ok = scLowerIadd(host, &w, cursor);
  } else {
    ok = scEmitFmov(host, &w, cursor);
  }
  if (!ok) return 0;
  // From here index is the number of the temporary holding the complete index, no longer an
  // offset. The relative flag stays set, so running this twice on one slot would misread it.
  s.index = t;
  s.index0 = 0;
  return 1;
}

int scLegalizeSources(ScHost* host, ScIlInstruction* record, ScInstruction** cursor) {
  ScCompileState* state = record->state;
  if (!state) return 0;
  const uint32_t major = majorVersion(record);
  if (major > 3 && record->opcode == kScIl4Case) return 1;
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!record->hasSource(i)) continue;
    ScIlOperand& s = record->slot[i];
    // Matrix instructions read source 1 as a run of consecutive registers, whereas the steps below
    // would replace the single register named, so a source outside the temporaries is left alone.
    if (major <= 3 && isMatrixOpcode(record->opcode) && i == 1 && s.type != kTemp) continue;
    const bool relative = s.flags & kScIlOperandRelative;
    bool loaded = false;
    switch (s.type) {
      case kIntConst: case kBoolConst:
        if (!scLegalizeIntConstant(host, record, i, cursor)) return 0;
        break;
      case kFloatConst:
        if (relative) {
          if (!scLegalizeConstantFile(host, record, i, cursor)) return 0;
          loaded = true;
        } else if (!scLegalizeFloatConstant(host, record, i)) {
          return 0;
        }
        break;
      case kThisPointer:
        // Turning the operand into a bank constant inside the switch lets the relative check after
        // it handle this case as well.
        s.type = kBankConst;
        s.index0 = kThisPointerBank;
        s.index += state->interfaceDataBase;
        break;
      case kMiscInput:
        // The input table entry for this register sits ten places up, and the bound is tested
        // before the table is read. The usage match makes each component read x.
        if (major == 3 && s.index + 10 < kScInputRegisters &&
            state->inputTable.entries[s.index + 10][0].usage == 29)
          for (auto& c : s.swizzle) c = 0;
        break;
      default:
        break;
    }
    if (!loaded) {
      if (s.type == kBankConst && (s.flags & kScIlOperandRelative)) {
        if (!scLegalizeConstantFile(host, record, i, cursor)) return 0;
      } else if (s.type == kIcb) {
        s.index0 = kIcbBank;
        if (!scLegalizeImmediateConstantBuffer(host, record, i, cursor)) return 0;
      }
    }
    // An undeclared array is left for the operand mapping to refuse.
    if (s.type == kIndexable && lowerIndexable(host, record, i, cursor) == IndexResult::OutOfRange)
      return 0;
    if (!isInterpolatingEval(record->opcode)) scLoadInputOperand(host, record, i, cursor);
    // Expansion comes last so that its arithmetic reads the loaded value and not a constant or
    // array reference.
    if (!expandModifier(host, record, i, cursor)) return 0;
  }
  return 1;
}

// Leaves the record with at most one guard predicate, and one its own write does not alter. The
// combining step comes first because the copy test below looks at the register it may have
// replaced.
void scApplyPredication(ScHost* host, ScIlInstruction* record, ScInstruction** cursor) {
  if (!record->predicated()) return;
  const uint32_t second = record->dec1[kScSecondPredReg];
  if (second != 0) {
    ScIlInstruction w = blank(record);
    // Set before legalisation because scLegalizeSources looks at the opcode.
    w.opcode = kPrivateAnd;
    setDest(w, kPredicate, kCombinedPredicate, 8);
    auto unpack = [](uint32_t packed, uint32_t out[4]) {
      // Two bits per component, x lowest: 0xE4 unpacks to x, y, z, w.
      for (int c = 0; c < 4; ++c) out[c] = packed >> (2 * c) & 3;
    };
    uint32_t swz[4];
    unpack(record->predSwizzle, swz);
    setSource(w, 0, kPredicate, record->predReg, swz,
              (record->predFlags & kScPredicateNegated) ? kScModNot : kScModNone);
    unpack(record->dec1[kScSecondPredSwizzle], swz);
    setSource(w, 1, kPredicate, second, swz,
              (record->dec1[kScSecondPredNegate] & 1) ? kScModNot : kScModNone);
    // Turns the negated predicates into real registers, which the AND then reads.
    scLegalizeSources(host, &w, cursor);
    scLowerAnd(host, &w, cursor);
    record->predReg = kCombinedPredicate;
    record->predSwizzle = 0xFF;  // wwww
    // Negation is already part of the combined value, so leaving the flag would invert it again.
    // Zeroing the second register, where 0 means none, keeps a repeated call from combining twice.
    record->predFlags = uint8_t(record->predFlags & ~kScPredicateNegated);
    record->dec1[kScSecondPredReg] = 0;
  }
  if (record->hasDest() && record->dst[0].type == kPredicate &&
      record->dst[0].index == record->predReg) {
    ScIlInstruction w = blank(record);
    w.opcode = kScIl3Mov;
    uint32_t swz[4], mask = 0;
    for (int c = 0; c < 4; ++c) {
      swz[c] = record->predSwizzle >> (2 * c) & 3;
      mask |= 1u << swz[c];
    }
    // Copies just the components the guard swizzle selects, each in its own place, so predSwizzle
    // stays valid for the copy: 0x55 selects y four times and gives mask 2.
    setDest(w, kPredicate, kPredicateCopy, mask);
    setSource(w, 0, kPredicate, record->predReg, kIdentity);
    scLowerMov(host, &w, cursor);
    record->predReg = kPredicateCopy;
  }
}
