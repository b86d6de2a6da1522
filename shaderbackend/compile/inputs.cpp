// Input loading: input-like source operands are loaded (ILD family) or
// interpolated (INTP family) into a fresh temporary that the operand then
// reads; compute system values and the fragment position are synthesised.
#include <cstdint>

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/regalloc/values.h"
#include "work_il.h"

using namespace scwork;

namespace {

// Four load forms for ordinary inputs, chosen in loadNonPixel by what is relative: kIld when
// neither index is, kIldIo for the register, kIldIv for the vertex, kIldIvo for both. kIldSgv
// loads system values.
constexpr uint32_t kIld = 0x84131100, kIldIo = 0x84131101, kIldIv = 0x84071102,
                   kIldIvo = 0x84071103, kIldSgv = 0x84831104;
// The constant, linear and centroid forms are emitted with one source. kIntpSamp takes a second
// one, the immediate 255, so it has to go through scEmitBinary.
constexpr uint32_t kIntpConst = 0x84031400, kIntpLinear = 0x84031401, kIntpCentroid = 0x84031402,
                   kIntpSamp = 0x84831420, kIntpMovMsk = 0x84811422, kIntpMovPos = 0x84811424,
                   kIntpMovIdx = 0x84011426;
constexpr uint32_t kSmRdInd = 0x8013112a, kIaddIndex = 0x8c8bfffe, kFxtfl = 0x80830c08,
                   kFadd = 0x80070800;
// Operand type numbers, compared with ScIlOperand::type. kCoverageIn39 and kCoverageIn map to the
// same slots in inputSlot, but loadPixel gives just kCoverageIn the mask read; the other is
// interpolated like an ordinary input.
constexpr uint32_t kTexCoord = 3, kSecondaryInput = 21, kCoverageIn39 = 39, kPrimitiveId = 45,
                   kInputControlPoint = 72, kOutputControlPoint = 73, kPatchConstant = 74,
                   kDomainPoint = 75, kThreadId = 79, kThreadGroupId = 80, kThreadIdInGroup = 81,
                   kCoverageIn = 82, kFlatThreadId = 83, kInstanceId = 84, kLoopCounter = 15;
constexpr uint32_t kOpcodeTexCoordReader = 108;
constexpr uint32_t kUsageFace = 29, kUsage26 = 26, kUsageDepthIn = 36, kUsageSpecial = 32;
// Slots that the position path of loadPixel fills for w (32) and z (33). moveComponent skips both,
// so a relocated component can't land on them.
constexpr uint32_t kSlotSpecial = 32, kSlotDepth = 33;
constexpr uint32_t kPositionBank = 19, kPositionRegister = 4;
constexpr uint32_t kSgvSlotPredicate = 6144;

// umul writes the product's high word to destination 0 and its low word to
// destination 1: the address products want the low word, with the high
// word dropped into the null register.
void productToLowWord(ScIlInstruction& m) {
  // Call this after setDest: it moves the destination already set up in position 0, so the copy
  // has to come before position 0 is cleared.
  m.dst[1] = m.dst[0];
  m.dst[0] = ScIlDestOperand{};
  m.dst[0].type = 46;
}

bool isPixel(const ScIlInstruction* r) { return r->programType == kScProgramPixel; }

// The signature slot of an input-like operand, or -1 (kScNone) when it is none.
bool inputSlot(const ScIlInstruction* r, uint32_t i, int64_t* slot) {
  // The return value tells whether the operand is an input; on false *slot is left unwritten, so
  // callers must test the result first. The result is 64 bits wide so that adding a bias to a
  // large index can't wrap.
  const ScIlOperand& s = r->slot[i];
  const uint32_t major = majorVersion(r);
  const uint32_t minor = r->state ? r->state->versionWord & 0xFF : 0;
  const uint32_t t = r->programType;
  switch (s.type) {
    case kInput: case kInputControlPoint: case kOutputControlPoint: case kPatchConstant:
      *slot = s.index; return true;
    case kMiscInput: *slot = int64_t(s.index) + 10; return true;
    case kSecondaryInput: *slot = int64_t(s.index) + 14; return true;
    case kTexCoord:
      // Source 1 of this opcode is exempt even in programs where a texture coordinate register
      // otherwise counts as an input.
      if (r->opcode == kOpcodeTexCoordReader && i == 1) return false;
      // Texture coordinates are inputs just for pixel programs 1.4 to 2.x. There register 0
      // becomes slot 2 and register 3 becomes slot 5; for other programs the operand is left as it
      // is.
      if (!isPixel(r) || major > 2 || (major == 1 && minor < 4)) return false;
      *slot = int64_t(s.index) + 2; return true;
    case kCoverageIn39: case kCoverageIn: *slot = int64_t(s.index) + 2; return true;
    case kPrimitiveId:
      *slot = t == kScProgramHull ? 8 : t == kScProgramDomain ? 9 : 2; return true;
    case kDomainPoint: *slot = 6; return true;
    // The four thread values share slot 4, so the slot can't tell them apart: loadNonPixel looks
    // at the operand type again to choose the arithmetic.
    case kThreadId: case kThreadGroupId: case kThreadIdInGroup: case kFlatThreadId:
      *slot = 4; return true;
    case kInstanceId: *slot = 7; return true;
    default: return false;
  }
}

// Hull and domain programs keep patch constants and output control points in tables of their own,
// so the same slot number can mean different entries there. Input control points still use the
// input table.
ScSignatureTable& tableFor(ScCompileState* st, const ScIlInstruction* r, uint32_t type) {
  const bool hd = r->programType == kScProgramHull || r->programType == kScProgramDomain;
  if (hd && type == kPatchConstant) return st->patchTable;
  if (hd && type == kOutputControlPoint) return st->outputTable;
  return st->inputTable;
}

// The result is an extent, not a count: with x and z present it is 2, and a load that repeats
// twice after x also covers the gap at y. An empty slot gives 0, so a load still covers one
// component.
uint32_t highestPresent(const ScSignatureTable& table, uint32_t slot) {
  uint32_t h = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (table.entries[slot][c].flags & (kScSignatureUsed | kScSignatureDeclared)) h = c;
  return h;
}

// The array selector packed into the load word: shifted left by 10 in the kIld and kIldIo forms,
// multiplied by 4 in the vertex-relative forms. Zero stands for the plain input array.
uint32_t arrayKind(const ScIlInstruction* r, uint32_t type) {
  if (r->programType == kScProgramHull && type == kOutputControlPoint) return 1;
  if (r->programType == kScProgramDomain && type == kPatchConstant) return 1;
  if (r->programType == kScProgramHull && type == kPatchConstant) return 2;
  return 0;
}

// Records the slot on the nodes emitted since `first`.
void tagNodes(ScInstruction* first, ScInstruction* end, int32_t slot) {
  // `first` is the cursor saved before emitting and `end` the cursor afterwards, so `end` itself
  // is not tagged. The walk also covers address additions emitted in between.
  for (ScInstruction* n = first; n && n != end; n = n->next) n->inputReg = slot;
}

// The address register of `companion` plus `offset` into a temporary's x,
// or the register itself when the offset is 0.
bool indexOf(ScHost* host, ScIlInstruction* r, uint32_t companion, uint32_t offset,
             uint32_t* type, uint32_t* reg, uint32_t* comp, ScInstruction** cursor) {
  ScIlOperand& a = r->slot[companion];
  // This has to run before the fields of `a` are read, because it lowers that same operand in
  // place and the address is taken from the result.
  if (a.type == kIndexable && !scLowerIndexableTempSource(host, r, companion, cursor))
    return false;
  if (offset == 0) {
    *type = a.type, *reg = a.index, *comp = a.swizzle[0] & 3;
    return true;
  }
  // The sum goes to a new temporary so that the program's own address register keeps its value.
  // With offset 5 and address r1.y, t.x becomes r1.y + 5 and the caller gets component 0.
  const uint32_t t = newTemp(r);
  ScIlInstruction w = blank(r);
  setDest(w, kTemp, t, 1);
  setReplicated(w, 0, a.type, a.index, a.swizzle[0]);
  setImmediate1(w, 1, offset);
  if (!scLowerIadd(host, &w, cursor)) return false;
  *type = kTemp, *reg = t, *comp = 0;
  return true;
}

// Loads of vertex, hull, domain, geometry and compute programs.
int loadNonPixel(ScHost* host, ScIlInstruction* r, uint32_t i, uint32_t slot, uint32_t t,
                 ScInstruction** cursor) {
  ScCompileState* st = r->state;
  ScIlOperand& s = r->slot[i];
  // Components of the input that the instruction really reads, after the swizzle. Without a
  // destination there is nothing to narrow by, so all four count as written.
  const uint32_t readMask = scSwizzleMaskForWriteMask(s.swizzle, r->hasDest() ? r->dst[0].writeMask : 15);
  ScInstruction* first = *cursor;
  // The sgvRegister fields hold the slot plus one, so that 0 can mean none: a stored 5 matches
  // slot 4.
  const bool sgvInput = s.type == kInput && ((st->sgvRegister24 && slot + 1 == st->sgvRegister24) ||
                                             (st->sgvRegister25 && slot + 1 == st->sgvRegister25));
  if (s.type == kThreadGroupId) {
    if (!scIlOpcodeRow(r->opcode)) return 0;
    uint32_t lo = 3, hi = 0;
    for (uint32_t c = 0; c < 4; ++c)
      if (readMask >> c & 1) lo = c < lo ? c : lo, hi = c;
    if (lo > hi) lo = hi = 0;
    ScIlInstruction w = blank(r);
    setDest(w, kTemp, t, 1u << lo, hi - lo);
    return scReadThreadGroupId(host, &w, cursor);
  }
  const bool system = s.type == kPrimitiveId || s.type == kDomainPoint || s.type == kThreadId ||
                      s.type == kThreadIdInGroup || s.type == kFlatThreadId ||
                      s.type == kInstanceId || sgvInput;
  if (system) {
    // `repeat` counts the components after x, so 2 loads xyz for the thread ids and 1 loads xy for
    // the domain point. The flat id needs all three because it is computed from them below.
    uint32_t repeat = 0;
    if (s.type == kThreadId || s.type == kThreadIdInGroup || s.type == kFlatThreadId) repeat = 2;
    if (s.type == kDomainPoint) repeat = 1;
    ScIlInstruction w = blank(r);
    setDest(w, kTemp, t, 1, repeat);
    setImmediate1(w, 0, slot);
    if (!scEmitUnary(host, &w, kIldSgv, cursor)) return 0;
    tagNodes(first, *cursor, int32_t(slot));
    const uint32_t X = st->threadGroup[0], Y = st->threadGroup[1], Z = st->threadGroup[2];
    if (s.type == kThreadId) {
      // dispatch id = group id x group size + thread id in group
      const uint32_t size = newTemp(r), group = newTemp(r);
      if (!movImm(host, r, size, 7, X, Y, Z, 0, cursor)) return 0;
      ScIlInstruction g = blank(r);
      setDest(g, kTemp, group, 1, 2);
      if (!scReadThreadGroupId(host, &g, cursor)) return 0;
      // At this point t holds the thread id within the group. The product overwrites `group`, and
      // the addition then combines it with t. For group 2, size 8 and local id 3 in x, the result
      // is 2 x 8 + 3 = 19.
      ScIlInstruction m = blank(r);
      setDest(m, kTemp, group, 7);
      productToLowWord(m);
      setSource(m, 0, kTemp, group);
      setSource(m, 1, kTemp, size);
      if (!scLowerUmul(host, &m, cursor)) return 0;
      ScIlInstruction a = blank(r);
      setDest(a, kTemp, t, 7, 2);
      setSource(a, 0, kTemp, group);
      setSource(a, 1, kTemp, t);
      // When Y and Z are both at most 1, the x already loaded is the flat index and no arithmetic
      // is emitted. For a 4 x 3 x 2 group, thread (1, 2, 1) gives 1 + 2 x 4 + 1 x 12 = 21.
      if (!scLowerIadd(host, &a, cursor)) return 0;
    } else if (s.type == kFlatThreadId && (Y > 1 || Z > 1)) {
      // x + y X + z X Y
      const uint32_t k = newTemp(r), p = newTemp(r);
      if (!movImm(host, r, k, 3, X, X * Y, 0, 0, cursor)) return 0;
      ScIlInstruction m = blank(r);
      setDest(m, kTemp, p, 3);
      productToLowWord(m);
      // The swizzle lines up t.y with X and t.z with X Y, so p.x and p.y hold the two products.
      // They must be computed before the loop below, which accumulates into t.x.
      const uint32_t yz[4] = {1, 2, 0, 0};
      setSource(m, 0, kTemp, t, yz);
      setSource(m, 1, kTemp, k);
      if (!scLowerUmul(host, &m, cursor)) return 0;
      for (uint32_t c = 0; c < 2; ++c) {
        ScIlInstruction a = blank(r);
        setDest(a, kTemp, t, 1);
        setReplicated(a, 0, kTemp, t, 0);
        setReplicated(a, 1, kTemp, p, c);
        if (!scLowerIadd(host, &a, cursor)) return 0;
      }
    } else if (s.type == kDomainPoint) {
      ScIlInstruction f = blank(r);
      setDest(f, kTemp, t, 3);
      setSource(f, 0, kTemp, t);
      setImmediate1(f, 1, 0x450);
      if (!scEmitBinary(host, &f, kFxtfl, cursor)) return 0;
      // The third domain coordinate isn't loaded but derived as 1 - x - y, and just when it is
      // read. The first pass writes 1 - x to t.z, the second subtracts y from it: (0.25, 0.5)
      // gives 0.75, then 0.25. It needs x and y already converted, so it follows the kFxtfl step.
      if (readMask & 4) {
        const uint32_t one = newTemp(r);
        if (!movImm(host, r, one, 1, floatBits(1.0f), 0, 0, 0, cursor)) return 0;
        for (uint32_t c = 0; c < 2; ++c) {
          ScIlInstruction a = blank(r);
          setDest(a, kTemp, t, 4);
          setReplicated(a, 0, kTemp, c == 0 ? one : t, c == 0 ? 0 : 2);
          setReplicated(a, 1, kTemp, t, c, kScModNegate);
          if (!scEmitBinary(host, &a, kFadd, cursor)) return 0;
        }
      }
    }
    return 1;
  }
  // Ordinary inputs.
  const ScSignatureTable& table = tableFor(st, r, s.type);
  // Vertex loads take all four components whatever the signature declares; the other stages stop
  // at the highest one present.
  const uint32_t repeat = r->programType == kScProgramVertex ? 3 : highestPresent(table, slot);
  const uint32_t kind = arrayKind(r, s.type);
  const bool twoIndex = r->programType == kScProgramHull || r->programType == kScProgramDomain ||
                        r->programType == kScProgramGeometry;
  const bool vertexRel = twoIndex && (s.flags & kScIlOperandIndex0Relative);
  // With two indices, the general relative flag is ambiguous. It counts as register-relative if
  // the register flag is set too, or if the vertex flag is clear; with the vertex flag alone, the
  // register index stays constant.
  const bool regRel = (s.flags & kScIlOperandRelative) &&
                      (!twoIndex || (s.flags & kScIlOperandIndexRelative) ||
                       !(s.flags & kScIlOperandIndex0Relative));
  // A direct load names its input without going through the operand
  // mapping, so the components it reads are marked used here: a vertex
  // program preloads the register, and the signature lays the input out
  // where the load's word names it. Hull and domain loads name the input
  // number itself, which needs no layout.
  const bool numbered = r->programType == kScProgramHull || r->programType == kScProgramDomain;
  // `repeat` is the number of extra components, hence the inclusive bound. Relative loads are left
  // out because the slot they reach isn't known here.
  if (!numbered && s.type == kInput && !regRel && !vertexRel && slot < kScInputRegisters)
    for (uint32_t c = 0; c <= repeat && c < kScComponents; ++c)
      scMarkSignatureComponent(st, slot, c, 1);
  ScIlInstruction w = blank(r);
  setDest(w, kTemp, t, 1, repeat);
  uint32_t ty = 0, reg = 0, comp = 0;
  if (regRel && !indexOf(host, r, scIlIndexAddressSlot(i), s.index, &ty, &reg, &comp, cursor))
    return 0;
  int ok;
  // Negative tags replace the slot number when an index is relative: -2 for the register, -3 for
  // the vertex, -4 for both.
  int32_t tag = int32_t(slot);
  if (!vertexRel) {
    if (regRel) setReplicated(w, 0, ty, reg, comp), tag = -2;
    else setImmediate1(w, 0, slot);  // becomes the input operand below
    // Packs the low 10 bits of the vertex index, the array kind from bit 10 and a fixed bit 12.
    // Vertex 2 with kind 1 gives 2 + 0x400 + 0x1000 = 0x1402.
    setImmediate1(w, 1, (s.index0 & 0x3FF) | 1u << 12 | kind << 10);
    // Saved after indexOf has run, so it points at the load itself and not at an address addition;
    // `first` would be the wrong node for the patch below.
    ScInstruction* load = *cursor;
    ok = scEmitBinary(host, &w, regRel ? kIldIo : kIld, cursor);
    // A direct load names its input: source 0 is the slot's input register,
    // which the register mapping places where the signature laid it out, so
    // the word carries the input number rather than an empty register.
    if (ok && !regRel && load) {
      load->src[0].kind = kScKindInput;
      load->src[0].reg = slot;
    }
  } else {
    uint32_t vt = 0, vr = 0, vc = 0;
    if (!indexOf(host, r, scIlIndex0AddressSlot(i), s.index0, &vt, &vr, &vc, cursor)) return 0;
    if (regRel) {
      setReplicated(w, 0, ty, reg, comp);
      tag = -4;
    } else {
      // The load needs the bare input register, so the copy is stripped of its relative flags, its
      // swizzle and its modifier. The temporary then receives the components in their natural
      // positions.
      copySource(w, 0, r, i);
      w.slot[0].flags = uint8_t(w.slot[0].flags & ~kRelativeBits);
      for (int c = 0; c < 4; ++c) w.slot[0].swizzle[c] = uint32_t(c);
      w.slot[0].modifier = 0;
      tag = -3;
    }
    // The vertex address takes source 1 here, so the control word moves to source 2, with a
    // different layout: kinds 0, 1 and 2 give 0x10, 0x14 and 0x18.
    setReplicated(w, 1, vt, vr, vc);
    setImmediate1(w, 2, kind * 4 + 0x10);
    ok = scEmitTernary(host, &w, regRel ? kIldIvo : kIldIv, cursor);
  }
  if (!ok) return 0;
  tagNodes(first, *cursor, tag);
  return 1;
}

// An interpolation of a directly addressed input names it: source 0 is the
// slot's input register, which the signature lays out where the word reads
// it. Each node is tagged with the first component it reads, so the code
// output puts the word on the reader list of every component it covers; the
// components read are marked used, and those an interpolating (not
// constant) word reads that are declared interpolated get bit 0 of their
// interpolation word, which the pixel hand-over tests.
void nameInterpolatedInput(ScCompileState* st, ScInstruction* first, ScInstruction* end,
                           uint32_t slot, bool interpolates) {
  if (slot >= kScInputRegisters) return;
  for (ScInstruction* n = first; n && n != end; n = n->next) {
    n->src[0].kind = kScKindInput;
    n->src[0].reg = slot;
    // The destination component doubles as the input component: a node writing from y with two
    // extra components covers y, z and w. The count is capped at four and the loop stops at
    // kScComponents.
    const uint32_t lo = n->dst.reg & 3;
    const uint32_t count = (n->extraComponents > 3 ? 3 : n->extraComponents) + 1;
    n->inputComponent = int32_t(lo);
    for (uint32_t c = lo; c < lo + count && c < kScComponents; ++c) {
      // Marking comes before the test below, which looks at the used flag of the same entry.
      scMarkSignatureComponent(st, slot, c, 1);
      ScSignatureEntry& e = st->inputTable.entries[slot][c];
      if (interpolates && (e.flags & kScSignatureUsed) && (e.flags & kScSignatureInterpolated))
        e.interpolation |= 1;
    }
  }
}

// Moves component `c` of a constant-interpolated slot to a slot of its own;
// the new slot, or the old one when no slot is free.
uint32_t moveComponent(ScCompileState* st, uint32_t slot, uint32_t c, uint32_t* summary) {
  ScSignatureTable& table = st->inputTable;
  // A slot is free when none of its four components is used; declared but unused ones don't block
  // it and may be overwritten. If the search fails, the table and *summary stay unchanged.
  for (uint32_t n = 0; n < kScInputRegisters; ++n) {
    if (n == kSlotSpecial || n == kSlotDepth || n == slot) continue;
    bool free = true;
    for (uint32_t k = 0; k < 4; ++k) free = free && !(table.entries[n][k].flags & kScSignatureUsed);
    if (!free) continue;
    // The component keeps its position, so only the slot number of the load changes. The entry is
    // copied before the old one is cleared, and *summary receives the new slot plus one, leaving 0
    // to mean none.
    ScSignatureEntry& old = table.entries[slot][c];
    table.entries[n][c] = old;
    old.flags = uint8_t(old.flags & ~(kScSignatureUsed | kScSignatureDeclared));
    old.usage = kScUsageNone;
    *summary = n + 1;
    return n;
  }
  return slot;
}

int loadPixel(ScHost* host, ScIlInstruction* r, uint32_t i, uint32_t slot, uint32_t t,
              ScInstruction** cursor) {
  ScCompileState* st = r->state;
  ScIlOperand& s = r->slot[i];
  ScSignatureTable& table = st->inputTable;
  const uint32_t major = majorVersion(r);
  const uint32_t readMask = scSwizzleMaskForWriteMask(s.swizzle, r->hasDest() ? r->dst[0].writeMask : 15);
  ScInstruction* first = *cursor;
  bool position = false;
  // One component with usage 0 is enough to treat the whole slot as the fragment position, which
  // is built piece by piece at the end of this function.
  for (uint32_t c = 0; c < 4; ++c) position = position || table.entries[slot][c].usage == 0;
  if (!position) {
    if (st->indexRegister35 && slot + 1 == st->indexRegister35) {
      ScIlInstruction w = blank(r);
      setDest(w, kTemp, t, 15);
      setImmediate1(w, 0, slot);
      return scEmitUnary(host, &w, kIntpMovIdx, cursor);
    }
    if (s.type == kCoverageIn) {
      ScIlInstruction w = blank(r);
      setDest(w, kTemp, t, 1);
      setSource(w, 0, kNull, 0);
      setImmediate1(w, 1, 0xEF0);
      st->coverageRead = 1;
      return scEmitBinary(host, &w, kIntpMovMsk, cursor);
    }
    st->inputsInterpolated = 1;
    const bool relative = s.flags & kScIlOperandRelative;
    // A relative access may reach any slot, so its extent can't come from this slot's entries and
    // all four components are loaded.
    uint32_t repeat = relative ? 3 : highestPresent(table, slot);
    // Interpolation kind over the declared components.
    bool sample = false, flat = false, linear = false;
    // One instruction serves the whole slot, so mixed declarations are settled by priority: any
    // sample-rate component wins, then any component not interpolated, then any that isn't
    // centroid. Centroid is thus chosen when no declared component asks for something else.
    // Undeclared components have no say.
    for (uint32_t c = 0; c < 4; ++c) {
      const ScSignatureEntry& e = table.entries[slot][c];
      if (!(e.flags & kScSignatureDeclared)) continue;
      sample = sample || (e.flags2 & kScSignatureSampleRate);
      flat = flat || !(e.flags & kScSignatureInterpolated);
      linear = linear || !(e.flags & kScSignatureCentroid);
    }
    uint32_t op = sample ? kIntpSamp : flat ? kIntpConst : linear ? kIntpLinear : kIntpCentroid;
    if (major == 1) op = kIntpLinear;
    // A face or usage-26 component packed with others moves to a slot of its own.
    uint32_t loadSlot = slot;
    bool faceLoad = false;
    if (op == kIntpConst && !relative) {
      uint32_t used = 0;
      for (uint32_t c = 0; c < 4; ++c) used += table.entries[slot][c].flags & kScSignatureUsed;
      // At most one component is moved, and just one that this operand reads. `repeat` and `op`
      // were settled from the old slot beforehand, so the move doesn't change the width of the
      // load.
      for (uint32_t c = 0; c < 4 && used > 1; ++c) {
        const uint32_t u = table.entries[slot][c].usage;
        if ((u != kUsageFace && u != kUsage26) || !(readMask & (1u << c))) continue;
        loadSlot = moveComponent(st, slot, c, u == kUsageFace ? &st->faceRegister
                                                              : &st->usage26Register);
        faceLoad = u == kUsageFace;
        break;
      }
      // Also catches a face component that didn't need moving, or one left behind after a usage-26
      // component was moved.
      if (!faceLoad)
        for (uint32_t c = 0; c < 4; ++c)
          faceLoad = faceLoad || ((readMask >> c & 1) && table.entries[slot][c].usage == kUsageFace);
    }
    ScIlInstruction w = blank(r);
    if (major == 1) {
      setDest(w, kTemp, t, 15);
    } else if (host && host->chipFamily == 17) {
      setDest(w, kTemp, t, scFirstComponentsMask(repeat + 1));
    } else {
      setDest(w, kTemp, t, 1, repeat);
    }
    int32_t tag = int32_t(loadSlot);
    if (relative) {
      const ScIlOperand& a = r->slot[scIlIndexAddressSlot(i)];
      if (s.index < 1) {
        setReplicated(w, 0, a.type, a.index, a.swizzle[0]);
      } else {
        const uint32_t x = newTemp(r);
        ScIlInstruction add = blank(r);
        setDest(add, kTemp, x, 1);
        setReplicated(add, 0, a.type, a.index, a.swizzle[0]);
        setImmediate1(add, 1, s.index);
        ScInstruction* at = *cursor;
        if (!scLowerIadd(host, &add, cursor)) return 0;
        // Address additions for indexed inputs get their own opcode and are pushed on the front of
        // st->indexList, linked through flowChain. An index of 0 needs no addition and adds
        // nothing to that list.
        for (ScInstruction* n = at; n && n != *cursor; n = n->next) {
          n->opcode = kIaddIndex;
          n->flowChain = st->indexList;
          st->indexList = n;
        }
        setReplicated(w, 0, kIndexedInput, x, 0);
      }
      tag = -2;
    } else {
      setImmediate1(w, 0, loadSlot);
    }
    if (op == kIntpSamp) setImmediate1(w, 1, 255);
    if (!(op == kIntpSamp ? scEmitBinary(host, &w, op, cursor) : scEmitUnary(host, &w, op, cursor)))
      return 0;
    tagNodes(first, *cursor, tag);
    // Skipped for relative loads, whose source 0 is an address that this call would overwrite.
    // Otherwise the range from `first` holds nothing but the interpolation, so patching all its
    // nodes is correct.
    if (!relative) nameInterpolatedInput(st, first, *cursor, loadSlot, op != kIntpConst);
    if (r->opcode == kScIl3Dsx || r->opcode == kScIl3Dsy || r->opcode == kScIl4DerivRtx ||
        r->opcode == kScIl4DerivRty)
      for (ScInstruction* n = first; n && n != *cursor; n = n->next) n->passFlags10 |= kScNodeDerivativeLoad;
    // Must follow the load, since it rewrites the loaded temporary in place, before the operand is
    // switched over to it.
    if (op == kIntpConst && faceLoad && major <= 3) {
      ScIlInstruction x = blank(r);
      setDest(x, kTemp, t, 15);
      setSource(x, 0, kTemp, t);
      setImmediate1(x, 1, 0x40000000);
      if (!scLowerXor(host, &x, cursor)) return 0;
    }
    return 1;
  }
  // The fragment position.
  const ScSignatureEntry* e = table.entries[slot];
  // Centroid and sample-rate bits are looked up per component, and the caller adds 0x100 for y: a
  // centroid y gives 0x300, a centroid x 0x200.
  auto modeBits = [&](uint32_t c) {
    return ((e[c].flags & kScSignatureCentroid) ? 0x200u : 0u) |
           ((e[c].flags2 & kScSignatureSampleRate) ? 0x400u : 0u);
  };
  for (uint32_t c = 0; c < 2; ++c) {
    if (!(readMask >> c & 1)) continue;
    ScIlInstruction w = blank(r);
    setDest(w, kTemp, t, 1u << c);
    setImmediate1(w, 0, (c ? 0x100u : 0u) | modeBits(c));
    if (!scEmitUnary(host, &w, kIntpMovPos, cursor)) return 0;
    table.entries[slot][c].flags |= kScSignatureUsed;
  }
  // Computes y = y * c.x + c.y from one constant register, so it depends on the raw y written by
  // the loop above. With constants -1 and 600, a y of 10.5 becomes 589.5.
  if (readMask & 2) {
    ScIlInstruction m = blank(r);
    setDest(m, kTemp, t, 2);
    setReplicated(m, 0, kTemp, t, 1);
    setReplicated(m, 1, kBankConst, kPositionRegister, 0);
    setReplicated(m, 2, kBankConst, kPositionRegister, 1);
    m.slot[1].index0 = m.slot[2].index0 = kPositionBank;
    if (!scLowerMad(host, &m, cursor)) return 0;
    // The constant bank is referenced by this generated code, not by the program, so its use is
    // recorded here and the bank is given its full size.
    st->bankSizes[kPositionBank].loaded = 1;
    st->bankSizes[kPositionBank].size = kScBankRegisters;
  }
  if (readMask & 4) {
    // Depth is interpolated from its own slot into x of a separate temporary and then moved to
    // t.z, so x and y in t are untouched.
    const uint32_t z = newTemp(r);
    ScIlInstruction w = blank(r);
    setDest(w, kTemp, z, 1);
    setImmediate1(w, 0, kSlotDepth);
    const bool sample = e[2].flags2 & kScSignatureSampleRate;
    if (sample) setImmediate1(w, 1, 255);
    if (!(sample ? scEmitBinary(host, &w, kIntpSamp, cursor)
                 : scEmitUnary(host, &w, kIntpLinear, cursor)))
      return 0;
    ScIlInstruction m = blank(r);
    m.opcode = kScIl3Mov;
    setDest(m, kTemp, t, 4);
    setReplicated(m, 0, kTemp, z, 0);
    if (!scLowerMov(host, &m, cursor)) return 0;
    // The added slot takes its centroid setting from the position's z entry, so depth follows the
    // declared mode. depthInputAdded records that the signature has grown.
    ScSignatureEntry& d = table.entries[kSlotDepth][0];
    d.usage = kUsageDepthIn;
    d.flags = uint8_t(d.flags | kScSignatureUsed | kScSignatureInterpolated |
                      (e[2].flags & kScSignatureCentroid));
    st->depthInputAdded = 1;
  }
  if (readMask & 8) {
    ScIlInstruction w = blank(r);
    setDest(w, kTemp, t, 8);
    setImmediate1(w, 0, kSlotSpecial);
    if (!scEmitUnary(host, &w, kIntpLinear, cursor)) return 0;
    ScSignatureEntry& d = table.entries[kSlotSpecial][0];
    d.usage = kUsageSpecial;
    d.flags = uint8_t(d.flags | kScSignatureUsed | kScSignatureInterpolated | kScSignaturePerspective);
    st->wInputAdded = 1;
  }
  return 1;
}

}  // namespace

// Returns 1 both when the operand was loaded and when it isn't an input and stays as it was; 0
// means that emitting failed. The slot is settled first, then one of the two loaders fills t, and
// the operand is rewritten last.
int scLoadInputOperand(ScHost* host, ScIlInstruction* record, uint32_t source,
                       ScInstruction** cursor) {
  ScCompileState* st = record->state;
  if (!st || source >= kScIlSources || !record->hasSource(source)) return 1;
  ScIlOperand& s = record->slot[source];
  int64_t slot = 0;
  if (!inputSlot(record, source, &slot)) return 1;
  const uint32_t major = majorVersion(record);
  ScSignatureTable& table = tableFor(st, record, s.type);
  const bool relative = s.flags & kScIlOperandRelative;
  // Inputs indexed by the loop counter in version 3 take their slot from the compile state instead
  // of from the operand.
  if (major == 3 && relative && record->slot[scIlIndexAddressSlot(source)].type == kLoopCounter)
    slot = st->loopInputSlot;
  // The index is reset along with the slot because relative loads add s.index to the address, not
  // `slot`.
  if (slot < 0) {
    slot = 0;
    s.index = 0;
    st->inputOutsideSignature = 1;
  }
  // Inputs outside the table, and undeclared pixel inputs, read slot 0.
  if (slot >= int64_t(kScInputRegisters)) {
    slot = 0;
    st->inputOutsideSignature = 1;
  } else if (isPixel(record) && major >= 3 && !relative) {
    // A slot with at least one declared component is kept. Relative accesses skip this check,
    // since their address decides which slot is read.
    bool declared = false;
    for (uint32_t c = 0; c < 4; ++c)
      declared = declared || (table.entries[slot][c].flags & kScSignatureDeclared);
    if (!declared) slot = 0;
  }
  const uint32_t t = newTemp(record);
  const int ok = isPixel(record) ? loadPixel(host, record, source, uint32_t(slot), t, cursor)
                                 : loadNonPixel(host, record, source, uint32_t(slot), t, cursor);
  if (!ok) return 0;
  // The loaders still read the type, flags and swizzle of the original operand, so this has to
  // wait until they are done. After a failure the operand is not redirected to the temporary.
  toTemp(s, t);
  s.flags |= kScIlOperandLoadedInput;
  return 1;
}

// Only the register index of work's first destination is used, not its write mask, so the caller
// must own the whole temporary. The register is first seeded and then updated one component at a
// time.
int scReadThreadGroupId(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  ScCompileState* st = work->state;
  const uint32_t t = work->dst[0].index;
  // groupIdRegister holds the register number plus one; when it is 0, the seed is zero in x, y and
  // z.
  if (st && st->groupIdRegister) {
    ScIlInstruction w = blank(work);
    setDest(w, kTemp, t, 7);
    setSource(w, 0, kTemp, st->groupIdRegister - 1);
    scEmitFmov(host, &w, cursor);
  } else {
    movImm(host, work, t, 7, 0, 0, 0, 0, cursor);
  }
  for (uint32_t j = 0; j < 4; ++j) {
    ScIlInstruction w = blank(work);
    setDest(w, kTemp, t, 1u << j);
    setSource(w, 0, kTemp, t);
    setImmediate1(w, 1, 0);
    ScInstruction* first = *cursor;
    scEmitBinary(host, &w, kSmRdInd, cursor);
    // The guard makes these reads conditional, so the seeded value remains where the predicate
    // doesn't let them run. Clearing extraComponents holds them to a single component, as the loop
    // handles one at a time.
    for (ScInstruction* n = first; n && n != *cursor; n = n->next) {
      n->predicates[0] = ScGuard{kSgvSlotPredicate, 1, 0};
      n->extraComponents = 0;
    }
  }
  return 1;
}
