// Dot products, matrix products and the compound float operations: each
// handler rewrites private copies of the IL instruction and hands them to
// the one-instruction lowerings and emitters. A handler fails as soon as
// one of its steps fails, so that a partial sequence never counts as done.
#include <bit>
#include <cstdint>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/compound.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/lower_slots.h"

namespace {

// Operand type codes. kInput and kConst matter beyond naming a register: lowerLit does not write
// its clamped power back into registers of these two types.
constexpr uint32_t kTemp = 0, kInput = 1, kConst = 2, kPredicate = 19, kImmediate = 37;
// The scratch predicate has the same number as kSelectPredicate in compare.cpp, so no value may be
// kept in it across another lowering that compares. scLowerPow uses a separate register because
// its zero test has to live through the log, mul and exp steps.
constexpr uint32_t kScratchPredicate = 3073, kPowZeroPredicate = 4352;
// IEEE single-precision bits of 1.0 and 0.5; immediates are carried as raw bits.
constexpr uint32_t kOne = 0x3f800000, kHalf = 0x3f000000;
// The two bounds have the same magnitude and differ only in the sign bit.
constexpr uint32_t kLitPowerMax = 0x42fffe01, kLitPowerMin = 0xc2fffe01;
// Immediate second sources of the conversions in scLowerArl and scLowerLogp.
constexpr uint32_t kArlFormat = 0xc7c0, kLogpFormat = 0x07c0;
constexpr uint32_t kCondGt = 1, kCondGe = 3, kCondLt = 4, kCondNe = 5;
// Bits of the 64-bit option word. The ull suffix is needed, as shifting a 32-bit one by 33 or 49
// would be undefined.
constexpr uint64_t kOptionSingleFmac = 1ull << 33, kOptionSelectConstants = 1ull << 49;

// IL opcodes the copies are handed on as (SM1-3, SM4).
struct IlOp {
  // The same operation has different numbers in the two opcode sets, so a copy must carry the one
  // that fits the program's version; opFor picks it.
  uint32_t sm3, sm4;
};
constexpr IlOp kOpMov{0x01, 0xb6}, kOpAdd{0x02, 0x80}, kOpMul{0x05, 0xb8}, kOpMin{0x0a, 0xb3},
    kOpMax{0x0b, 0xb4}, kOpLog{0x0f, 0xaf}, kOpExp{0x0e, 0x99}, kOpRsq{0x07, 0xc4},
    kOpDp3{0x08, 0x90}, kOpDp4{0x09, 0x91}, kOpFrc{0x13, 0x9a};
// These have a single number, which is used whatever the program's version.
constexpr uint32_t kOpSub = 0x03, kOpMad = 0x04, kOpSlt = 0x0c, kOpAbs = 0x23, kOpPow = 0x20,
                   kOpIfCompare = 0x29, kOpEndif = 0x2b;

constexpr uint32_t kIdentity[4] = {0, 1, 2, 3};

// The major version is the second-lowest byte of the version word: 0xFFFE0300 gives 3. Without a
// state the result is 0, which opFor treats as SM1-3.
uint32_t majorOf(const ScIlInstruction* il) {
  return il->state ? il->state->versionWord >> 8 & 0xFF : 0;
}
uint32_t opFor(const ScIlInstruction* il, IlOp op) { return majorOf(il) >= 4 ? op.sm4 : op.sm3; }
// Without a state no option counts as set, so callers fall back to their general sequence.
uint64_t optionsOf(const ScIlInstruction* il) { return il->state ? il->state->options : 0; }

uint32_t newTemp(const ScIlInstruction* il) { return scNewTempRegisterId(il->state); }

// Starts from a zeroed operand, so index0 and the flags are 0. Callers that read back a
// destination have to copy its index0 themselves.
ScIlOperand regOperand(uint32_t type, uint32_t index, const uint32_t sel[4] = kIdentity,
                       uint32_t modifier = kScModNone) {
  ScIlOperand o{};
  o.type = type;
  o.index = index;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = sel[c] & 3;
  o.modifier = modifier;
  return o;
}
ScIlOperand replicated(uint32_t type, uint32_t index, uint32_t component) {
  const uint32_t sel[4] = {component, component, component, component};
  return regOperand(type, index, sel);
}
ScIlOperand immediate(uint32_t bits) {
  ScIlOperand o{};
  o.type = kImmediate;
  // Filling all four components makes the selectors irrelevant: whichever component is read, the
  // value is the same.
  for (uint32_t c = 0; c < 4; ++c) o.imm[c] = bits;
  return o;
}
// `s` with all four selectors set to its selector `k`.
ScIlOperand splat(ScIlOperand s, uint32_t k) {
  // Read before the loop, which overwrites the selectors. With selectors (3, 2, 1, 0) and k = 0
  // all four become 3.
  const uint32_t sel = s.swizzle[k & 3] & 3;
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = sel;
  return s;
}

ScIlDestOperand tempDest(uint32_t t, uint32_t mask) {
  ScIlDestOperand d{};
  d.type = kTemp;
  d.index = t;
  d.writeMask = mask;
  return d;
}

// A private copy with its destination and no sources yet.
ScIlInstruction copyWithDest(const ScIlInstruction* il, uint32_t opcode, const ScIlDestOperand& d) {
  ScIlInstruction c = *il;
  c.opcode = opcode;
  // Presence starts again with the destination alone. The old sources are still in the slots, but
  // only those set afterwards are marked present. Control, predicate and the other fields stay
  // those of the instruction.
  c.presence = kScPresenceDest;
  c.dst[0] = d;
  return c;
}
// The instruction's own destination restricted to `mask`.
ScIlDestOperand ownDest(const ScIlInstruction* il, uint32_t mask) {
  ScIlDestOperand d = il->dst[0];
  // The result can be an empty mask when the instruction does not write that component.
  d.writeMask &= mask;
  return d;
}
// A destination without result modifier or shift (an intermediate step).
ScIlDestOperand plain(ScIlDestOperand d) {
  d.resultFlags = 0;
  d.shift = 0;
  return d;
}
// Stores the operand and marks it present, but leaves the slot's companion address slots alone.
// Use copySource when a relatively addressed source has to keep its address registers.
void setSource(ScIlInstruction& c, uint32_t slot, const ScIlOperand& s) {
  c.slot[slot] = s;
  c.presence |= scPresenceSource(slot);
}
// Source `from` of the instruction with its address companions.
void copySource(ScIlInstruction& c, uint32_t to, const ScIlInstruction* il, uint32_t from) {
  setSource(c, to, il->slot[from]);
  c.slot[scIlIndexAddressSlot(to)] = il->slot[scIlIndexAddressSlot(from)];
  c.slot[scIlIndex0AddressSlot(to)] = il->slot[scIlIndex0AddressSlot(from)];
}
// For steps that fill a temporary: they must run unconditionally so that later steps read a
// defined value, while the final write stays under the predicate.
void unpredicate(ScIlInstruction& c) { c.predFlags = uint8_t(c.predFlags & ~kScPredicated); }

// Compares type and index only, not components or index0, so r0.x and r0.w count as the same
// register.
bool sameRegister(uint32_t typeA, uint32_t indexA, const ScIlOperand& b) {
  return typeA == b.type && indexA == b.index;
}
bool destIsRegister(const ScIlInstruction* il, const ScIlOperand& s) {
  return sameRegister(il->dst[0].type, il->dst[0].index, s);
}
// Only the first n selectors are tested, so for a two-component dot product the selectors of z and
// w do not matter.
bool isIdentity(const ScIlOperand& s, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k)
    if ((s.swizzle[k] & 3) != k) return false;
  return true;
}
// Mask 0b1100 gives 2. The mask must not be empty, since counting the trailing zeros of 0 would
// give 32.
uint32_t lowestComponent(uint32_t mask) { return uint32_t(std::countr_zero(mask & 0xF)); }

// The compare of scLowerSetp into `dst` (predicate or temporary), s0 (cond) s1.
int emitCompare(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dst,
                const ScIlOperand& s0, const ScIlOperand& s1, uint32_t condition,
                ScInstruction** cursor) {
  // The instruction's own opcode is kept on purpose: scLowerSetp derives the integer or float
  // compare from it.
  ScIlInstruction c = copyWithDest(il, il->opcode, dst);
  c.control = condition;
  setSource(c, 0, s0);
  setSource(c, 1, s1);
  return scLowerSetp(host, &c, cursor);
}

// SEL dst = s2 ? s0 : s1.
int emitSelect(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dst,
               const ScIlOperand& s0, const ScIlOperand& s1, const ScIlOperand& s2,
               ScInstruction** cursor) {
  ScIlInstruction c = copyWithDest(il, il->opcode, dst);
  setSource(c, 0, s0);
  setSource(c, 1, s1);
  setSource(c, 2, s2);
  return scEmitSelect(host, &c, cursor);
}

int emitMovImm(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dst, uint32_t bits,
               ScInstruction** cursor) {
  ScIlInstruction c = copyWithDest(il, opFor(il, kOpMov), dst);
  setSource(c, 0, immediate(bits));
  return scEmitMovImm(host, &c, cursor);
}

int lowerMov(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dst,
             const ScIlOperand& s0, ScInstruction** cursor) {
  ScIlInstruction c = copyWithDest(il, opFor(il, kOpMov), dst);
  setSource(c, 0, s0);
  return scLowerMov(host, &c, cursor);
}

// The register a matrix row or dot-product result is written to and read
// back from.
struct Place {
  uint32_t type, index, component;
};

// Emits one dot product per matrix row, with row j going to component j of the result. finalMask
// limits the move out of the temporary; 0 there means the destination's own mask.
int matrixProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t rows,
                  uint32_t components, uint32_t finalMask) {
  // Row 0 is written before the later rows are computed, so a destination that is also the vector
  // or the first matrix register would change their input. The rows are then collected in a
  // temporary.
  const bool viaTemp = destIsRegister(il, il->slot[0]) || destIsRegister(il, il->slot[1]);
  const uint32_t q = viaTemp ? newTemp(il) : 0;
  for (uint32_t j = 0; j < rows; ++j) {
    ScIlInstruction c = *il;
    c.opcode = components == 4 ? kOpDp4.sm3 : kOpDp3.sm3;
    // The temporary has no result modifier; the closing move applies it, since that move uses the
    // instruction's own destination.
    if (viaTemp) c.dst[0] = tempDest(q, 0);
    c.dst[0].writeMask = 1u << j;
    // Matrix rows lie in consecutive registers: with the matrix at c5, row 2 reads c7.
    c.slot[1].index += j;
    // The row index has just changed, so the sources are legalized again for each row; a matrix
    // held in temporaries skips this.
    if (c.slot[1].type != kTemp && !scLegalizeSources(host, &c, cursor)) return 0;
    const int ok = components == 4 ? scLowerDp4(host, &c, cursor) : scLowerDp3(host, &c, cursor);
    if (!ok) return 0;
  }
  if (!viaTemp) return 1;
  ScIlDestOperand d = il->dst[0];
  d.writeMask = finalMask ? finalMask : il->dst[0].writeMask;
  return lowerMov(host, il, d, regOperand(kTemp, q), cursor);
}

// A register lit's clamped power is written to.
struct Clamped {
  uint32_t type, index;
};

}  // namespace

// ---- shared emitters --------------------------------------------------------

int scEmitSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // A plain SEL when nothing has to be clamped, otherwise a SEL followed by a saturating move.
  // Other handlers rely on this and pass saturating destinations without checking.
  if (!il) return 0;
  if (!(il->dst[0].resultFlags & kScResultSaturate))
    return scEmitTernary(host, il, schw::kSel, cursor);
  // SEL cannot saturate: select, then saturate with a move of the result.
  ScIlInstruction sel = *il;
  sel.dst[0].resultFlags &= ~kScResultSaturate;
  if (!scEmitTernary(host, &sel, schw::kSel, cursor)) return 0;
  ScIlInstruction mov = copyWithDest(il, opFor(il, kOpMov), il->dst[0]);
  // The move reads the register the SEL has just written, component for component, so no temporary
  // is used and index0 must match the destination's.
  setSource(mov, 0, regOperand(il->dst[0].type, il->dst[0].index));
  mov.slot[0].index0 = il->dst[0].index0;
  return scLowerMov(host, &mov, cursor);
}

// Dots 2 to 4 components of sources 0 and 1, optionally adds source 2, and puts the scalar into
// every enabled component. It accumulates in one component, of the destination where possible and
// of a temporary otherwise, then spreads the value with a move.
int scLowerDotProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                      uint32_t components, int addSource2) {
  if (!il || components < 2 || components > 4) return 0;
  // The mask of the components that are read: n = 3 gives 0b111.
  const uint32_t n = components, used = (1u << n) - 1;
  ScIlOperand s0 = il->slot[0], s1 = il->slot[1];

  // Decided on the original operands, before s0 is replaced below. Modifiers and flags must match
  // too, as v dotted with -v is not a value dotted with itself.
  bool same = s0.type == s1.type && s0.index == s1.index && s0.index0 == s1.index0 &&
              s0.flags == s1.flags && s0.modifier == s1.modifier;
  for (uint32_t k = 0; same && k < n; ++k) same = (s0.swizzle[k] & 3) == (s1.swizzle[k] & 3);

  // Sources whose selectors are not the identity are copied first; a value
  // dotted with itself is copied once.
  uint32_t t0 = 0;
  if (!isIdentity(s0, n)) {
    t0 = newTemp(il);
    ScIlInstruction c = copyWithDest(il, opFor(il, kOpMov), tempDest(t0, used));
    // componentsCopy is the component count minus one for the FMAC form below, so steps that work
    // per component reset it to 0.
    c.componentsCopy = 0;
    copySource(c, 0, il, 0);
    if (!scLowerMov(host, &c, cursor)) return 0;
    // The copy has already applied the selectors and the modifier, so the new operand carries
    // neither.
    s0 = regOperand(kTemp, t0);
  }
  if (!isIdentity(s1, n)) {
    if (same) {
      // t0 is set at this point: equal operands have equal selectors, so source 0 failed the
      // identity test as well and was copied.
      s1 = regOperand(kTemp, t0);
    } else {
      const uint32_t t1 = newTemp(il);
      ScIlInstruction c = copyWithDest(il, opFor(il, kOpMov), tempDest(t1, used));
      c.componentsCopy = 0;
      copySource(c, 0, il, 1);
      if (!scLowerMov(host, &c, cursor)) return 0;
      s1 = regOperand(kTemp, t1);
    }
  }

  const ScIlDestOperand& dst = il->dst[0];
  const uint32_t mask = dst.writeMask & 0xF;
  if (!mask) return 1;  // nothing to write
  // Partial sums can only disturb a source if they land in a component that is read. A dp3 of r0
  // into r0.w has 0b1000 & 0b0111 = 0 and can accumulate in place.
  const bool overlaps = (mask & used) != 0;
  // A temporary is needed when partial sums would overwrite a source still to be read, or when the
  // instruction is predicated, so that only the final move depends on the predicate. With source 2
  // and no x in the mask it keeps the sum in component 0, so the add takes the x selector of
  // source 2.
  const bool viaTemp = (overlaps && (destIsRegister(il, s0) || destIsRegister(il, s1))) ||
                       (addSource2 && overlaps && destIsRegister(il, il->slot[2])) ||
                       il->predicated() || (addSource2 && !(mask & 1));
  Place r{};
  ScIlDestOperand rDest{};
  if (viaTemp) {
    r = {kTemp, newTemp(il), 0};
    rDest = tempDest(r.index, 1);
  } else {
    // The lowest enabled component serves as the accumulator: mask 0b1010 gives component 1.
    r = {dst.type, dst.index, lowestComponent(mask)};
    rDest = dst;
    rDest.writeMask = 1u << r.component;
  }
  // The step that finishes the value carries the result modifier and shift;
  // the destination's modifier is kept on rDest only there.
  const ScIlDestOperand rPlain = plain(rDest);
  ScIlOperand rRead = replicated(r.type, r.index, r.component);
  rRead.index0 = viaTemp ? 0 : dst.index0;

  if (optionsOf(il) & kOptionSingleFmac) {
    // One FMAC covers the whole sum. The sources start at component 0 and componentsCopy gives how
    // many follow, 3 for a dp4. It finishes the value only if no source 2 is added.
    ScIlInstruction c = copyWithDest(il, il->opcode, addSource2 ? rPlain : rDest);
    if (viaTemp) unpredicate(c);
    c.componentsCopy = n - 1;
    setSource(c, 0, splat(s0, 0));
    setSource(c, 1, splat(s1, 0));
    if (!scEmitFmac(host, &c, cursor)) return 0;
  } else {
    // A MUL for x, then one MAD per further component on top of the running sum. Only the last
    // step may carry the modifier: partial sums 3 and then 3 - 2.5 must give 0.5, but saturating
    // the first to 1 would end at 0.
    for (uint32_t k = 0; k < n; ++k) {
      const bool last = k == n - 1;
      ScIlInstruction c = copyWithDest(il, k == 0 ? opFor(il, kOpMul) : kOpMad,
                                       last && !addSource2 ? rDest : rPlain);
      if (viaTemp) unpredicate(c);
      c.componentsCopy = 0;
      ScIlOperand a = s0, b = s1;
      // Both sources have identity selectors in the components used by now, so selector k is
      // simply component k.
      for (uint32_t q = 0; q < 4; ++q) a.swizzle[q] = b.swizzle[q] = k;
      setSource(c, 0, a);
      setSource(c, 1, b);
      if (k == 0) {
        if (!scLowerMul(host, &c, cursor)) return 0;
      } else {
        setSource(c, 2, rRead);
        if (!scLowerMad(host, &c, cursor)) return 0;
      }
    }
  }
  if (addSource2) {
    ScIlInstruction c = copyWithDest(il, opFor(il, kOpAdd), rDest);
    if (viaTemp) unpredicate(c);
    setSource(c, 0, rRead);
    // The add writes component 0 in every case, since a mask without x forces the temporary;
    // source 2 is therefore read through its x selector.
    copySource(c, 1, il, 2);
    if (!scLowerAdd(host, &c, cursor)) return 0;
  }

  // Every other enabled component gets the scalar, under the instruction's
  // predicate.
  const uint32_t rest = viaTemp ? mask : mask & ~(1u << r.component);
  if (!rest) return 1;
  // The value has already been through the result modifier and shift, and a second shift would
  // scale it again.
  ScIlDestOperand d = plain(dst);
  d.writeMask = rest;
  ScIlInstruction c = copyWithDest(il, opFor(il, kOpMov), d);
  c.componentsCopy = 0;
  setSource(c, 0, rRead);
  return scLowerMov(host, &c, cursor);
}

// Gives 1.0 where the compare holds and 0.0 elsewhere. The 1.0 is loaded once into a temporary;
// each enabled component then gets its own compare and select.
int scLowerSetCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                      uint32_t condition) {
  if (!il) return 0;
  const uint32_t one = newTemp(il);
  if (!emitMovImm(host, il, tempDest(one, 1), kOne, cursor)) return 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(il->dst[0].writeMask >> j & 1)) continue;
    ScIlDestOperand p{};
    p.type = kPredicate;
    p.index = kScratchPredicate;
    p.writeMask = 1u << j;
    if (!emitCompare(host, il, p, splat(il->slot[0], j), splat(il->slot[1], j), condition, cursor))
      return 0;
    // Both possible results already lie in [0, 1]. Dropping the saturate flag changes nothing and
    // avoids the extra move in scEmitSelect.
    ScIlDestOperand d = plain(il->dst[0]);
    d.writeMask = 1u << j;
    if (!emitSelect(host, il, d, replicated(kTemp, one, 0), immediate(0),
                    replicated(kPredicate, kScratchPredicate, j), cursor))
      return 0;
  }
  return 1;
}

// Picks source 1 where source 0 passes the test, else source 2. cnd tests for greater than 0.5,
// cmp for greater than or equal to 0, so a cmp on exactly 0 takes source 1 and a cnd on exactly
// 0.5 takes source 2.
int scLowerConditionalSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cnd) {
  if (!il) return 0;
  const uint32_t condition = cnd ? kCondGt : kCondGe;
  const uint32_t reference = cnd ? kHalf : 0;
  const uint32_t mask = il->dst[0].writeMask & 0xF;

  // Two predefined constants to choose between: the compares write a
  // temporary, marked so that later passes may fold the selects.
  auto splatConstant = [](const ScIlOperand& s, uint32_t* value) {
    if (s.type != kImmediate) return false;
    *value = s.imm[s.swizzle[0] & 3];
    // The constant has to be the same through all four selectors, as one value stands for the
    // whole operand.
    for (uint32_t k = 1; k < 4; ++k)
      if (s.imm[s.swizzle[k] & 3] != *value) return false;
    return scIsPredefinedConstant(scOpLow(schw::kSel), *value) != 0;
  };
  uint32_t v1 = 0, v2 = 0;
  // The temporary form needs the option, two such constants and at least two written components;
  // with a single component the predicate is used.
  const bool viaTemp = (optionsOf(il) & kOptionSelectConstants) &&
                       splatConstant(il->slot[1], &v1) && splatConstant(il->slot[2], &v2) &&
                       std::popcount(mask) > 1;
  const uint32_t condType = viaTemp ? kTemp : kPredicate;
  const uint32_t condIndex = viaTemp ? newTemp(il) : kScratchPredicate;

  // All compares are emitted before the first select, because a select writes the destination,
  // which may be source 0.
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(mask >> j & 1)) continue;
    ScIlDestOperand p{};
    p.type = condType;
    p.index = condIndex;
    p.writeMask = 1u << j;
    // Remembers where the cursor stood, so that the marking below can walk from there through the
    // instructions emitted for this compare, stopping before the one the cursor points at.
    ScInstruction* first = *cursor;
    if (!emitCompare(host, il, p, splat(il->slot[0], j), immediate(reference), condition, cursor))
      return 0;
    if (viaTemp)
      for (ScInstruction* n = first; n && n != *cursor; n = n->next)
        n->startInfo = uint8_t(n->startInfo | 1u);
  }
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(mask >> j & 1)) continue;
    ScIlInstruction c = *il;
    c.dst[0].writeMask = 1u << j;
    c.presence = kScPresenceDest;
    // Sources 1 and 2 move down to slots 0 and 1 to make room for the condition. Reading from the
    // untouched instruction keeps the second copy from seeing the first one's change.
    copySource(c, 0, il, 1);
    copySource(c, 1, il, 2);
    setSource(c, 2, replicated(condType, condIndex, j));
    // Slot 2 held the second choice before. Its address registers must not stay attached to the
    // condition.
    c.slot[scIlIndexAddressSlot(2)] = ScIlOperand{};
    c.slot[scIlIndex0AddressSlot(2)] = ScIlOperand{};
    if (!scEmitSelect(host, &c, cursor)) return 0;
  }
  return 1;
}

// ---- the opcode rows ----------------------------------------------------------

int scLowerDp3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !scImmediateToTemp(host, il, 0, cursor) || !scImmediateToTemp(host, il, 1, cursor))
    return 0;
  return scLowerDotProduct(host, il, cursor, 3, 0);
}

int scLowerDp4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !scImmediateToTemp(host, il, 0, cursor) || !scImmediateToTemp(host, il, 1, cursor))
    return 0;
  return scLowerDotProduct(host, il, cursor, 4, 0);
}

int scLowerDp2add(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  // The added third operand is also moved to a temporary if it is an immediate.
  for (uint32_t i = 0; i < 3; ++i)
    if (!scImmediateToTemp(host, il, i, cursor)) return 0;
  return scLowerDotProduct(host, il, cursor, 2, 1);
}

// In this group the arguments are rows, then components per row, which reverses the order in the
// name: m3x2 is two rows of three components.
int scLowerM4x4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? matrixProduct(host, il, cursor, 4, 4, 0) : 0;
}
int scLowerM4x3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // Only three rows are computed, so mask 0x7 keeps the move from copying the unwritten w of the
  // temporary.
  return il ? matrixProduct(host, il, cursor, 3, 4, 0x7) : 0;
}
int scLowerM3x4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? matrixProduct(host, il, cursor, 4, 3, 0) : 0;
}
int scLowerM3x3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? matrixProduct(host, il, cursor, 3, 3, 0x7) : 0;
}
int scLowerM3x2(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? matrixProduct(host, il, cursor, 2, 3, 0x3) : 0;
}

// Multiplies the source by the reciprocal square root of its dot product with itself. For (3, 4,
// 0) the steps give 25, then 0.2, then (0.6, 0.8, 0).
int scLowerNrm(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t t = newTemp(il);
  ScIlInstruction dp = copyWithDest(il, opFor(il, kOpDp3), tempDest(t, 1));
  unpredicate(dp);
  copySource(dp, 0, il, 0);
  copySource(dp, 1, il, 0);
  if (!scLowerDp3(host, &dp, cursor)) return 0;
  // Overwrites the dot product in the same temporary component, since nothing needs it afterwards.
  ScIlInstruction rsq = copyWithDest(il, opFor(il, kOpRsq), tempDest(t, 1));
  unpredicate(rsq);
  setSource(rsq, 0, replicated(kTemp, t, 0));
  if (!scLowerRsq(host, &rsq, cursor)) return 0;
  ScIlInstruction mul = copyWithDest(il, opFor(il, kOpMul), il->dst[0]);
  // The source is read a second time. That works even if it is the destination register, because
  // this MUL is the first write to it.
  copySource(mul, 0, il, 0);
  setSource(mul, 1, replicated(kTemp, t, 0));
  return scLowerMul(host, &mul, cursor);
}

// A three-component dot product plus the w of source 1: (1, 2, 3) with (4, 5, 6, 7) gives 32 + 7 =
// 39.
int scLowerDph(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t t = newTemp(il);
  // The scalar is spread over all four components, so the add can read the temporary with identity
  // selectors under any write mask.
  ScIlInstruction dp = copyWithDest(il, opFor(il, kOpDp3), tempDest(t, 0xF));
  copySource(dp, 0, il, 0);
  copySource(dp, 1, il, 1);
  if (!scLowerDp3(host, &dp, cursor)) return 0;
  ScIlInstruction add = copyWithDest(il, opFor(il, kOpAdd), il->dst[0]);
  setSource(add, 0, regOperand(kTemp, t));
  copySource(add, 1, il, 1);
  // Selects what the source's fourth selector names and keeps its modifier and addressing.
  add.slot[1] = splat(add.slot[1], 3);
  return scLowerAdd(host, &add, cursor);
}

// Computes exp(y * log(x)): for x = 2 and y = 3 the steps are 1, 3 and 8. A zero test of x comes
// first and a select on it last. The test cannot wait until the end, because the destination may
// be the register that held x.
int scLowerPow(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const bool sm4 = majorOf(il) >= 4;
  const uint32_t t = newTemp(il), tMask = sm4 ? 0xF : 0x1;
  // Before SM4 only component x of the temporary is computed, so every lane reads x; from SM4 on
  // each lane has its own value.
  const uint32_t tSel[4] = {0, sm4 ? 1u : 0u, sm4 ? 2u : 0u, sm4 ? 3u : 0u};

  // Which components of x are zero: the select below forces those to 0, so
  // that pow(0, y) is 0 for every y, 0 included.
  ScIlDestOperand p{};
  p.type = kPredicate;
  p.index = kPowZeroPredicate;
  // The predicate is laid out by register component, not by lane. Selectors (0, 0, 2, 2) test
  // components 0 and 2, mask 0b0101, and the final select applies the original selectors to the
  // predicate to find each lane's bit.
  p.writeMask = scSwizzleComponentMask(il->slot[0].swizzle);
  ScIlInstruction cmp = copyWithDest(il, il->opcode, p);
  cmp.control = kCondNe;
  copySource(cmp, 0, il, 0);
  for (uint32_t k = 0; k < 4; ++k) cmp.slot[0].swizzle[k] = k;
  setSource(cmp, 1, immediate(0));
  if (!scEmitBinary(host, &cmp, schw::kFcmp, cursor)) return 0;

  ScIlInstruction log = copyWithDest(il, opFor(il, kOpLog), tempDest(t, tMask));
  unpredicate(log);
  copySource(log, 0, il, 0);
  if (!scLowerLog(host, &log, cursor)) return 0;

  ScIlInstruction mul = copyWithDest(il, opFor(il, kOpMul), tempDest(t, tMask));
  setSource(mul, 0, regOperand(kTemp, t, tSel));
  copySource(mul, 1, il, 1);
  if (!scLowerMul(host, &mul, cursor)) return 0;

  ScIlInstruction exp = copyWithDest(il, opFor(il, kOpExp), tempDest(t, tMask));
  setSource(exp, 0, regOperand(kTemp, t));
  if (!scLowerExp(host, &exp, cursor)) return 0;

  // This move applies the result modifier and shift, so the select after it works on a plain
  // destination.
  if (!lowerMov(host, il, il->dst[0], regOperand(kTemp, t, tSel), cursor)) return 0;

  // Each written component reads itself back, whatever register the
  // destination is.
  ScIlOperand self = regOperand(il->dst[0].type, il->dst[0].index);
  self.index0 = il->dst[0].index0;
  return emitSelect(host, il, plain(il->dst[0]), self, immediate(0),
                    regOperand(kPredicate, kPowZeroPredicate, il->slot[0].swizzle), cursor);
}

namespace {

// Builds (1, x, y^w, 1) when x and y are both positive; z stays 0 if y is not, and y and z stay 0
// if x is not. Source (0.5, 0.25, _, 2) gives (1, 0.5, 0.0625, 1).
int lowerLit(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  const ScIlOperand s = il->slot[0];
  const uint32_t wSel = s.swizzle[3] & 3;
  // Inputs and constants cannot take the clamped power, so for them the clamp goes through
  // temporaries.
  const bool fixedSource = s.type == kInput || s.type == kConst;
  // The constant parts of the result are written before the source is read, so a destination that
  // is also the source needs a temporary.
  const bool viaTemp = destIsRegister(il, s);
  const uint32_t d = viaTemp ? newTemp(il) : 0;
  const uint32_t p = fixedSource ? newTemp(il) : 0;
  // The result's components: into D, or into the destination under its mask.
  auto resultDest = [&](uint32_t mask) {
    return viaTemp ? tempDest(d, mask) : ownDest(il, mask);
  };

  if (!emitMovImm(host, il, resultDest(0x9), kOne, cursor)) return 0;
  // Defaults for y and z. The conditional steps overwrite them, so no else branch is needed.
  if (!emitMovImm(host, il, resultDest(0x6), 0, cursor)) return 0;

  // The power clamped to +-127.9961, in P or in the source's own register.
  Clamped minPlace = fixedSource ? Clamped{kTemp, p} : Clamped{s.type, s.index};
  ScIlDestOperand minDest{};
  minDest.type = minPlace.type;
  minDest.index = minPlace.index;
  minDest.index0 = fixedSource ? 0 : s.index0;
  // The clamped value stays in the component that the source's fourth selector names, and each
  // later read uses the same one.
  minDest.writeMask = 1u << wSel;
  ScIlInstruction mn = copyWithDest(il, opFor(il, kOpMin), minDest);
  setSource(mn, 0, splat(s, 3));
  setSource(mn, 1, immediate(kLitPowerMax));
  if (!scLowerMin(host, &mn, cursor)) return 0;

  ScIlOperand minRead = replicated(minPlace.type, minPlace.index, wSel);
  minRead.index0 = minDest.index0;
  ScIlDestOperand maxDest = minDest;
  if (fixedSource) maxDest = tempDest(newTemp(il), 1u << wSel);
  ScIlInstruction mx = copyWithDest(il, opFor(il, kOpMax), maxDest);
  setSource(mx, 0, minRead);
  setSource(mx, 1, immediate(kLitPowerMin));
  if (!scLowerMax(host, &mx, cursor)) return 0;
  ScIlOperand power = replicated(maxDest.type, maxDest.index, wSel);
  power.index0 = maxDest.index0;

  ScIlInstruction ifx = *il;
  ifx.opcode = kOpIfCompare;
  // The copy has no destination; setSource adds the two operands of the test back to the presence
  // bits.
  ifx.presence = 0;
  ifx.control = kCondGt;
  setSource(ifx, 0, splat(s, 0));
  setSource(ifx, 1, immediate(0));
  if (!scLowerIfCompare(host, &ifx, cursor)) return 0;

  if (!lowerMov(host, il, resultDest(0x2), splat(s, 0), cursor)) return 0;

  // Nested inside the first test and differing only in the operand: y instead of x against the
  // same zero.
  ScIlInstruction ify = ifx;
  setSource(ify, 0, splat(s, 1));
  if (!scLowerIfCompare(host, &ify, cursor)) return 0;

  // Reached only with y above 0, so the logarithm inside scLowerPow gets a positive argument.
  ScIlInstruction pw = copyWithDest(il, kOpPow, resultDest(0x4));
  setSource(pw, 0, splat(s, 1));
  setSource(pw, 1, power);
  if (!scLowerPow(host, &pw, cursor)) return 0;

  ScIlInstruction endif = *il;
  endif.opcode = kOpEndif;
  endif.presence = 0;
  // One endif for each of the two open tests; the same copy serves both.
  if (!scLowerEndif(host, &endif, cursor) || !scLowerEndif(host, &endif, cursor)) return 0;

  if (!viaTemp) return 1;
  // Copies the finished result under the real write mask, with the result modifier that the
  // temporary lacked.
  return lowerMov(host, il, il->dst[0], regOperand(kTemp, d), cursor);
}

}  // namespace

int scLowerLit(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? lowerLit(host, il, cursor) : 0;
}

int scLowerLitPriv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  // An immediate source goes into a temporary first, so lowerLit works on a register.
  if (!il || !scImmediateToTemp(host, il, 0, cursor)) return 0;
  return lowerLit(host, il, cursor);
}

// Builds (1, a.y * b.y, a.z, b.w) from sources a and b, one component per step. Each step's mask
// is cut down to what the instruction writes.
int scLowerDst(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  if (!emitMovImm(host, il, ownDest(il, 0x1), kOne, cursor)) return 0;
  ScIlInstruction mul = copyWithDest(il, opFor(il, kOpMul), ownDest(il, 0x2));
  copySource(mul, 0, il, 0);
  copySource(mul, 1, il, 1);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t y = mul.slot[i].swizzle[1];
    // Only y is written, so the other selectors are irrelevant and set to a fixed 0.
    for (uint32_t k = 0; k < 4; ++k) mul.slot[i].swizzle[k] = k == 1 ? y : 0;
  }
  if (!scLowerMul(host, &mul, cursor)) return 0;
  ScIlInstruction movz = copyWithDest(il, opFor(il, kOpMov), ownDest(il, 0x4));
  copySource(movz, 0, il, 0);
  if (!scLowerMov(host, &movz, cursor)) return 0;
  ScIlInstruction movw = copyWithDest(il, opFor(il, kOpMov), ownDest(il, 0x8));
  copySource(movw, 0, il, 1);
  return scLowerMov(host, &movw, cursor);
}

int scLowerSge(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerSetCompare(host, il, cursor, kCondGe);
}
int scLowerSlt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerSetCompare(host, il, cursor, kCondLt);
}

// Subtracts "x is negative" from "x is positive". For x = -3 the scratch values are 1 and 0 and
// the sum is -1; for x = 0 both are 0.
int scLowerSgn(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const ScIlOperand x = il->slot[0];
  // Sources 1 and 2 are scratch registers: 1.0 where x < 0, 1.0 where x > 0.
  for (uint32_t i = 1; i <= 2; ++i) {
    ScIlDestOperand d{};
    d.type = il->slot[i].type;
    d.index = il->slot[i].index;
    d.index0 = il->slot[i].index0;
    d.writeMask = 0xF;
    ScIlInstruction c = copyWithDest(il, kOpSlt, d);
    copySource(c, 0, il, 0);
    copySource(c, 1, il, 0);
    // Pass 1 tests x < -x, true for negative x; pass 2 tests -x < x, true for positive x.
    // Comparing x with its own negation needs no zero operand.
    c.slot[i == 1 ? 1 : 0].modifier = scNegateSourceModifier(x.modifier);
    if (!scLowerSetCompare(host, &c, cursor, kCondLt)) return 0;
  }
  ScIlInstruction add = copyWithDest(il, opFor(il, kOpAdd), il->dst[0]);
  for (uint32_t i = 1; i <= 2; ++i) {
    // The first scratch register is negated, so the add yields the second minus the first.
    ScIlOperand o = regOperand(il->slot[i].type, il->slot[i].index, il->slot[i].swizzle,
                               i == 1 ? kScModNegate : kScModNone);
    o.index0 = il->slot[i].index0;
    setSource(add, i - 1, o);
  }
  return scLowerAdd(host, &add, cursor);
}

int scLowerCmp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerConditionalSelect(host, il, cursor, 0);
}
int scLowerCnd(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerConditionalSelect(host, il, cursor, 1);
}

// From the w component s of the source, x gets the exponent of |s|, y its mantissa, z the full
// log2 and w 1.0. For s = 10 this is 3, 1.25 and about 3.32, where 1.25 * 2^3 = 10.
int scLowerLogp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t mask = il->dst[0].writeMask & 0xF;
  const uint32_t b = newTemp(il), e = newTemp(il);
  const ScIlOperand bx = replicated(kTemp, b, 0), ex = replicated(kTemp, e, 0);
  // |s| feeds x, y and z; a component outside the mask costs nothing.
  if (mask & 0x7) {
    ScIlInstruction abs = copyWithDest(il, kOpAbs, tempDest(b, 1));
    copySource(abs, 0, il, 0);
    abs.slot[0] = splat(abs.slot[0], 3);
    if (!scLowerAbs(host, &abs, cursor)) return 0;
  }
  // One integer operation on a register and an immediate. ISUBI has an emitter of its own, hence
  // the choice by opcode.
  auto integerStep = [&](const ScIlDestOperand& d, const ScIlOperand& a, uint32_t bits,
                         uint32_t word) {
    ScIlInstruction c = copyWithDest(il, il->opcode, d);
    setSource(c, 0, a);
    setSource(c, 1, immediate(bits));
    return word == schw::kIsubi ? scEmitIsubi(host, &c, cursor)
                                : scEmitBinary(host, &c, word, cursor);
  };
  if (mask & 0x1) {
    // The unbiased exponent, as a float.
    if (!integerStep(tempDest(e, 1), bx, 23, schw::kShr) ||
        !integerStep(tempDest(e, 1), ex, 255, schw::kAndi) ||
        !integerStep(tempDest(e, 1), ex, 127, schw::kIsubi))
      return 0;
    // The marking emitter is the one used for signed integers, and the exponent can be negative:
    // 0.25 is 0x3E800000, whose exponent field 125 gives -2.
    ScIlInstruction cvt = copyWithDest(il, il->opcode, plain(ownDest(il, 0x1)));
    setSource(cvt, 0, ex);
    setSource(cvt, 1, immediate(kLogpFormat));
    if (!scEmitBinaryMarked(host, &cvt, schw::kFxtfl, cursor)) return 0;
  }
  if (mask & 0x2) {
    // The mantissa as a value in [1, 2).
    const ScIlDestOperand dy = plain(ownDest(il, 0x2));
    // The second step reads the destination's y back. For 10.0 (0x41200000) the AND leaves
    // 0x200000 and the OR makes 0x3FA00000, which is 1.25.
    ScIlOperand self = replicated(il->dst[0].type, il->dst[0].index, 1);
    self.index0 = il->dst[0].index0;
    if (!integerStep(dy, bx, 0x7fffff, schw::kAnd) || !integerStep(dy, self, kOne, schw::kOr))
      return 0;
  }
  if (mask & 0x4) {
    ScIlInstruction log = copyWithDest(il, opFor(il, kOpLog), ownDest(il, 0x4));
    setSource(log, 0, bx);
    if (!scLowerLog(host, &log, cursor)) return 0;
  }
  if (mask & 0x8) return emitMovImm(host, il, ownDest(il, 0x8), kOne, cursor);
  return 1;
}

// Computes x - frc(x). For -1.25 the fraction is 0.75 and the result -2, so negative values round
// down as well.
int scLowerFlr(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  const uint32_t t = newTemp(il);
  ScIlDestOperand td = tempDest(t, il->dst[0].writeMask);
  // A saturate flag does no harm on this step, since a fraction already lies in [0, 1).
  td.resultFlags = il->dst[0].resultFlags;
  ScIlInstruction frc = copyWithDest(il, opFor(il, kOpFrc), td);
  copySource(frc, 0, il, 0);
  if (!scLowerFrc(host, &frc, cursor)) return 0;
  ScIlInstruction sub = copyWithDest(il, kOpSub, il->dst[0]);
  copySource(sub, 0, il, 0);
  setSource(sub, 1, regOperand(kTemp, t));
  return scLowerSub(host, &sub, cursor);
}

// Expresses each extended selector as source * m + a, with m and a picked from the three values in
// c0, so a single MAD covers any mix of components, zeros, ones and signs.
int scLowerSwz(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  // c0 holds (0.0, -1.0, 1.0): x zero, y minus one, z one.
  constexpr uint32_t kZero = 0, kMinusOne = 1, kPlusOne = 2;
  ScIlInstruction c = *il;
  c.opcode = kOpMad;
  uint32_t mul[4], add[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // The low four bits choose a component (0 to 3), zero (4) or one (5); bit 0x10 negates. Code
    // 0x12 becomes z * -1 + 0, and code 0x15 becomes x * 0 - 1.
    const uint32_t code = il->slot[0].swizzle[i];
    const bool negate = code & 0x10;
    switch (code & 0xF) {
      case 0: case 1: case 2: case 3:
        mul[i] = negate ? kMinusOne : kPlusOne;
        add[i] = kZero;
        c.slot[0].swizzle[i] = code & 3;
        break;
      case 4:
        mul[i] = add[i] = kZero;
        // The component is multiplied by zero, so any valid selector will do.
        c.slot[0].swizzle[i] = 0;
        break;
      case 5:
        mul[i] = kZero;
        add[i] = negate ? kMinusOne : kPlusOne;
        c.slot[0].swizzle[i] = 0;
        break;
      default:
        return 0;  // no such selector code
    }
  }
  // The arrays built above act as selectors into c0, not as values.
  setSource(c, 1, regOperand(kConst, 0, mul));
  setSource(c, 2, regOperand(kConst, 0, add));
  // c0 is addressed directly, so address registers left over in these slots are removed.
  for (uint32_t i = 1; i <= 2; ++i) {
    c.slot[scIlIndexAddressSlot(i)] = ScIlOperand{};
    c.slot[scIlIndex0AddressSlot(i)] = ScIlOperand{};
  }
  return scLowerMad(host, &c, cursor);
}

// The same kind of float-to-fixed conversion as convert in compare.cpp, but with its own control
// word and no saturate flag added.
int scLowerArl(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction c = *il;
  setSource(c, 1, immediate(kArlFormat));
  return scEmitBinary(host, &c, schw::kFltfx, cursor);
}

// Chooses the compare instruction by the decoded opcode, so callers must pass that opcode on
// unchanged. An opcode not listed here gets a float compare.
int scLowerSetp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction c = *il;
  c.control &= 7;  // the condition code
  // The opcode sets of SM1-3 and SM4 are numbered separately, so the integer list applies only
  // from version 4 on; earlier programs take FCMP.
  if (majorOf(il) >= 4) {
    switch (il->opcode) {
      case 0xa0: case 0xa1: case 0xa2: case 0xa4: case 0xa5: case 0xa7:
        // These take the marking emitter, as the signed conversions do; the integer compares below
        // go through the ordinary one.
        return scEmitBinaryMarked(host, &c, schw::kIcmp, cursor);
      // dmovc is lowered as movc: its condition is integer bits too.
      case 0xcf: case 0xd0: case 0xd3: case 0xd4: case 0x10e: case 0xb7: case 0x148: case 0xbd:
        // Testing bits differs from a float test: 0x80000000 is minus zero, equal to 0 for FCMP
        // but not for ICMP.
        return scEmitBinary(host, &c, schw::kIcmp, cursor);
      default:
        // Both ends are included, which makes ten further opcodes that compare as integers.
        if (il->opcode >= 0x134 && il->opcode <= 0x13d)
          return scEmitBinary(host, &c, schw::kIcmp, cursor);
        break;
    }
  }
  return scEmitBinary(host, &c, schw::kFcmp, cursor);
}

int scLowerDeal(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitBinary(host, il, schw::kDeal, cursor) : 0;
}
