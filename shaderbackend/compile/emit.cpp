// Per-component emission: one hardware node per written component, with its
// destination, sources and predicate mapped from the IL instruction; and the
// destination steps around an instruction's lowering (redirection into a
// temporary, and the write-back with shifts, indexable stores and EMIT).
#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

constexpr uint32_t kOpFcmp = 0x80070806, kOpIcmp = 0x8507088a, kOpIcmpi = 0x84830c8a,
                   kOpBlr = 0x82000ca5, kOpRepl = 0x80830ca4, kOpItms = 0x84820e01,
                   kOpEmit = 0x80821800, kOpEmitIo = 0x8012180c;

constexpr uint32_t kTypeTemp = 0, kTypeRastOut = 4, kTypeSm3Output = 6, kTypePredicate = 19,
                   kTypeImmediate = 37, kTypeOutput = 41, kTypeIndexable = 42,
                   kTypeIndexableInRegs = 50, kTypeForkInstance = 70, kTypeJoinInstance = 71;

// Presence bits naming component registers of kind 1 and 4.
constexpr uint32_t kDestKind1 = 1u << 12, kSrcKind1 = 1u << 13, kDestKind4 = 1u << 14,
                   kSrcKind4 = 1u << 15;

// These build the immediate word of an EMIT node: one component bit in bits 0 to 3, the valid bit
// just above them, and the register number from bit 10. Component 2 of register 3 gives 4 | 0x10 |
// 3 << 10 = 0xC14.
constexpr uint32_t kEmitValid = 0x10, kEmitRegisterShift = 10;
constexpr uint32_t kOutputGuard = 6144, kInstanceGuard = 6168;
constexpr uint32_t kHullForkKind = 3, kHullJoinKind = 4;
constexpr uint32_t kUsagePointSize = 4;

// The version word keeps the major version in bits 8 to 15 and the program kind from bit 16 up,
// which is what isHull compares.
uint32_t majorOf(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

bool isHull(const ScCompileState* s) { return (s->versionWord >> 16) == kScProgramHull; }

// The patch-constant phase kind being translated: 0 fork, 1 join, -1 neither.
int patchPhaseOf(const ScCompileState* s) {
  // Callers use the result as an index into per-phase arrays and read state->program without a
  // further check, so a result of 0 or 1 must imply that a program exists.
  const ScProgram* p = s->program;
  if (!p || !isHull(s)) return -1;
  uint8_t flags = 0;
  if (p->phases && p->currentPhase < s->phaseCount) flags = p->phases[p->currentPhase].flags2;
  // Either the current phase's flags or the program's own phase kind can decide, and fork is
  // tested before join. With no phase record in range, flags stays 0 and hullPhaseKind alone
  // decides.
  if ((flags & kScPhaseHullFork) || p->hullPhaseKind == kHullForkKind) return 0;
  if ((flags & kScPhaseHullJoin) || p->hullPhaseKind == kHullJoinKind) return 1;
  return -1;
}

// Codes 1 and 13 both become a plain negate. A code that is not listed yields no hardware
// modifier, so the operand is then read unchanged.
uint32_t hwModifier(uint32_t il) {
  switch (il) {
    case 1: case 13: return kScHwModNegate;
    case 11: return kScHwModAbs;
    case 12: return kScHwModNegAbs;
    default: return kScHwModNone;
  }
}

// The low four bits are a two's complement number: 3 stays 3, 0xF becomes -1 and 0xD becomes -3.
// The full range is -8 to 7, wider than the -3 to 3 that the write-back can scale by.
int32_t signedShift(uint32_t shift) {
  const int32_t s = int32_t(shift & 0xF);
  return s >= 8 ? s - 16 : s;
}

// SM1-3 opcodes whose hardware words scale their result themselves.
bool scalesResult(uint32_t op) {
  switch (op) {
    case kScIl3Nop: case kScIl3Mov: case kScIl3Add: case kScIl3Sub: case kScIl3Mad:
    case kScIl3Mul: case kScIl3Rcp: case kScIl3Min: case kScIl3Max: case kScIl3Exp:
    case kScIl3Log: case kScIl3Frc: case kScIl3Abs:
      return true;
    default:
      return false;
  }
}

// Opcode numbers belong to separate tables up to major version 3 and from 4 on, so the version
// must pick the table before a number is compared.
bool isMinMax(uint32_t op, uint32_t major) {
  if (major <= 3) return op == kScIl3Min || op == kScIl3Max;
  return op == kScIl4Min || op == kScIl4Max || op == kScIl4Imax || op == kScIl4Imin;
}

// Destination 0 has a presence test of its own; destination 1 counts as present when its write
// mask is not zero.
bool hasDestination(const ScIlInstruction* r, uint32_t d) {
  return d == 0 ? r->hasDest() : r->dst[1].writeMask != 0;
}

bool mapRegister(ScCompileState* state, const ScIlInstruction* r, ScInstruction* node,
                 uint32_t type, uint32_t index, uint32_t index0, uint32_t component,
                 ScMappedRegister* out) {
  const ScMapOperand op{type, 0, index, index0, component};
  return scMapIlOperandRegister(&op, out, state, r, node, 1) != 0;
}

// The mapped id of an address operand (its first selector).
bool mapAddress(ScCompileState* state, const ScIlInstruction* r, ScInstruction* node,
                const ScIlOperand& a, uint32_t* id) {
  // An address is a scalar, so only the first selector matters. On failure *id is left as the
  // caller set it.
  ScMappedRegister m{};
  if (!mapRegister(state, r, node, a.type, a.index, a.index0, a.swizzle[0] & 3, &m)) return false;
  *id = m.id;
  return true;
}

// Starts the node of one component; predSelector is the predicate
// component that guards it.
void beginComponent(const ScIlInstruction* r, uint32_t opcode, ScInstruction* node,
                    uint32_t predSelector) {
  node->opcode = opcode;
  // The flag is added to opFlags rather than assigned, so flags already on the node survive.
  if (r->modeBits & kScModeNodeOpFlag) node->opFlags = uint8_t(node->opFlags | kScOpFlagNoComponentMerge);
  if (!r->predicated() || !r->state) return;
  ScMappedRegister m{};
  if (!mapRegister(r->state, r, node, kTypePredicate, r->predReg, 0, predSelector, &m)) return;
  // The mapped id decides which of the three guard slots is filled, so an id of 5000 goes to slot
  // 1.
  ScGuard& g = node->predicates[scPredicateSlotOfId(m.id)];
  g.predReg = m.id;
  g.predUsed = 1;
  g.predNegate = (r->predFlags & kScPredicateNegated) ? 1 : 0;
}

// Both ends of the range count. For these opcodes emitPerComponent also carries the shift of the
// second source and may swap the operands.
bool isIntegerAlu(uint32_t opcode) {
  const uint32_t low = scOpLow(opcode);
  return low >= 0x884 && low <= 0x891;
}

// A temporary IL operand reading t with the identity swizzle.
ScIlOperand tempOperand(uint32_t t) {
  ScIlOperand o{};
  o.type = kTypeTemp;
  o.index = t;
  for (uint32_t c = 0; c < 4; ++c) o.swizzle[c] = c;
  return o;
}

// The swizzle stays zero, so a read takes imm[0]; filling all four entries gives the same bits for
// other selectors too.
ScIlOperand immediateOperand(uint32_t bits) {
  ScIlOperand o{};
  o.type = kTypeImmediate;
  for (uint32_t c = 0; c < 4; ++c) o.imm[c] = bits;
  return o;
}

// An instruction for a lowering helper: the record's predicate and state,
// with one destination and the given sources.
void helperRecord(const ScIlInstruction* from, ScIlInstruction* m, const ScIlDestOperand& d,
                  const ScIlOperand* srcs, uint32_t count) {
  // The copy keeps the opcode of the original instruction, so a caller whose helper depends on it
  // must set m->opcode afterwards.
  memcpy(static_cast<void*>(m), from, sizeof *m);
  memset(static_cast<void*>(m->dst), 0, sizeof m->dst);
  // Clearing the slots also drops the destination's address operand, so d must not be relative. It
  // happens before srcs is read, so srcs must not point into m.
  memset(static_cast<void*>(m->slot), 0, sizeof m->slot);
  m->dst[0] = d;
  // Presence is rebuilt from nothing. Bits of the original that name component registers would
  // otherwise make the new operands resolve to those registers.
  m->presence = kScPresenceDest;
  for (uint32_t i = 0; i < count; ++i) {
    m->slot[i] = srcs[i];
    m->presence |= scPresenceSource(i);
  }
}

// An output register written through an index is addressed by component:
// the index register, counting registers, is shifted left by 2 into a new
// temporary that the write is addressed through instead.
int scaleOutputIndex(ScHost* host, ScIlInstruction* record, ScInstruction** cursor) {
  // This is a reference into the record: the assignment at the end changes the address that the
  // instruction's own lowering will use.
  ScIlOperand& index = record->slot[kScIlDestAddressSlot];
  // A patch-constant phase records the outputs its instances reach from
  // the index as the program computes it, before it is replaced.
  const int phase = patchPhaseOf(record->state);
  // The mask is found by looking for the earlier instruction that wrote the address register. The
  // new temporary has no such writer among the earlier records, so the call has to come before the
  // replacement.
  if (phase >= 0) scMarkPatchOutputMask(record->state, record, uint32_t(phase));
  ScIlDestOperand scaled{};
  scaled.type = kTypeTemp;
  scaled.index = scNewTempRegisterId(record->state);
  scaled.writeMask = 1;
  // The first selector is copied to all four places, so the shift reads the same index component
  // whichever component it is lowered for. An index of 3 becomes 12.
  ScIlOperand single = index;
  for (uint32_t c = 1; c < 4; ++c) single.swizzle[c] = single.swizzle[0];
  const ScIlOperand srcs[2] = {single, immediateOperand(2)};
  ScIlInstruction m;
  helperRecord(record, &m, scaled, srcs, 2);
  if (!scLowerIshl(host, &m, cursor)) return 0;
  index = tempOperand(scaled.index);
  return 1;
}

// Immediate operands hold raw 32-bit patterns, so a float factor has to be passed by its bits and
// not converted to an integer.
uint32_t floatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

int emitPerComponent(const ScIlInstruction* r, uint32_t opcode, ScInstruction** cursor,
                     uint32_t sources) {
  // Bit 0 is common to all rows and each further source adds one bit. The test asks for any one
  // bit of the row, not for all of them.
  static constexpr uint32_t kUsed[4] = {0x1, 0x9, 0x19, 0x39};
  if (!r || !cursor || !*cursor || !r->state || sources > 3) return 0;
  if (!(r->presence & kUsed[sources])) return 0;
  ScCompileState* state = r->state;
  // scEmitUnaryMarked and scEmitBinaryMarked set this mark on the pending node only. It is read
  // before the loop so that it can be copied to the node of each written component.
  const uint8_t inherited = (*cursor)->markFlags & kScMarkSigned;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(r->dst[0].writeMask >> j & 1)) continue;
    // The cursor is read again for each component because linking a node moves it on to the next
    // one. A write mask of 0b1010 thus yields two nodes, for components 1 and 3.
    ScInstruction* node = *cursor;
    // The opcode has to be set first, since scSetComponentDestination looks at it. The predicate
    // swizzle holds two bits per component: with 0xE4, component 2 gets 0xE4 >> 4 & 3 = 2.
    beginComponent(r, opcode, node, r->predSwizzle >> (2 * j) & 3);
    node->setStartComponent(j);  // the signature marks follow the component written
    node->markFlags = uint8_t(node->markFlags | inherited);
    if (r->modeBits & kScModeLaneExchange) node->markFlags |= kScMarkLaneExchange;
    node->extraComponents = r->componentsCopy;
    if (sources >= 2) node->setAddressMask(r->addressBits);
    // A failure here or below returns at once, and nodes of earlier components stay linked. A
    // caller must treat 0 as a failed translation, not as nothing emitted.
    if (!scSetComponentDestination(r, j, cursor, state)) return 0;
    // For a two-source REPL, source 0 is mapped through the selector of component 0 for every
    // node, so all nodes read the same register. The component really wanted is given separately
    // below.
    const bool repl = opcode == kOpRepl && sources == 2;
    for (uint32_t i = 0; i < sources; ++i)
      if (!scSetComponentSource(r, i, repl && i == 0 ? 0 : j, r->dst[0].resultFlags,
                                r->predSwizzle, cursor, state))
        return 0;
    // This replaces the register just mapped for source 1, so it must follow the source loop. The
    // value is the selector of source 0 plus 4: a swizzle entry of 2 gives 6.
    if (repl) node->src[1].reg = (r->slot[0].swizzle[j] & 3) + 4;
    if (opcode == kOpFcmp || opcode == kOpIcmp || opcode == kOpIcmpi || opcode == kOpBlr)
      node->condition = r->control;
    // The shift belongs to the second IL source. When it is not zero the two operands trade
    // places, so the shifted one ends up in src[0]. This must follow the source mapping, which
    // fills src by IL position.
    if (isIntegerAlu(opcode) && sources >= 2) {
      node->srcShift = r->slot[1].srcShift;
      if (node->srcShift != 0) {
        const ScOperand a = node->src[0];
        node->src[0] = node->src[1];
        node->src[1] = a;
      }
    }
    if (scLinkInstruction(cursor, state, nullptr, 0) != kScOk) return 0;
  }
  // The signed mark belongs to this emission: with nothing to write it must
  // not pass on to the next instruction's nodes.
  (*cursor)->markFlags = uint8_t((*cursor)->markFlags & ~kScMarkSigned);
  return 1;
}

// A temporary takes the place of destination d; the real one is saved.
void redirectToTemp(ScIlInstruction* r, uint32_t d, ScIlDestOperand* saved, uint32_t* useTemp) {
  // The whole destination is saved, including shift, result flags and relative addressing. The
  // temporary inherits only the write mask, so the lowering writes a plain unscaled value and
  // scWriteBackDestination applies the rest.
  saved[d] = r->dst[d];
  ScIlDestOperand t{};
  t.type = kTypeTemp;
  t.index = scNewTempRegisterId(r->state);
  t.writeMask = saved[d].writeMask;
  r->dst[d] = t;
  useTemp[d] = 1;
}

// Below version 3 the register number identifies these outputs. From version 3 on, the usage
// declared for the register's first component does, and the index is checked against the table
// size before the lookup.
bool isPointSizeOrFog(const ScIlInstruction* r, const ScIlDestOperand& d) {
  const ScCompileState* s = r->state;
  if (majorOf(s) < 3) return d.type == kTypeRastOut && (d.index == 1 || d.index == 2);
  if (d.type != kTypeOutput && d.type != kTypeSm3Output) return false;
  return d.index < kScOutputRegisters && s->outputTable.entries[d.index][0].usage == kUsagePointSize;
}

// Whether r writes component c of register (type, index).
bool writesRegister(const ScIlInstruction* r, uint32_t type, uint32_t index, uint32_t c) {
  // A relative destination never matches, because the register it reaches is not known here.
  for (uint32_t d = 0; d < 2; ++d) {
    if (d == 0 ? !r->hasDest() : r->dst[1].writeMask == 0) continue;
    const ScIlDestOperand& o = r->dst[d];
    if (o.type == type && o.index == index && !o.relative && (o.writeMask >> c & 1)) return true;
  }
  return false;
}

// The source of r reading the phase's instance id, or -1.
int instanceSource(const ScIlInstruction* r, uint32_t idType) {
  for (uint32_t i = 0; i < kScIlSources; ++i)
    if (r->hasSource(i) && r->slot[i].type == idType) return int(i);
  return -1;
}

// A relatively written output of a patch-constant phase: the node's write
// marks, the outputs it may reach, and in multi-lane mode the instance guard.
void markRelativePatchWrite(ScCompileState* state, const ScIlInstruction* record,
                            ScInstruction* node, uint32_t phase) {
  node->dst.componentBits |= kScDestPatchConstant;
  if (phase == 0) node->dst.componentBits |= kScDestForkPhase;
  // If scaleOutputIndex has already replaced the address, this search finds no writer of the new
  // temporary and adds nothing; the mask was recorded there. The call matters for an address that
  // was not replaced.
  scMarkPatchOutputMask(state, record, phase);
  const ScProgram* p = state->program;
  const uint32_t count = phase == 0 ? p->hullForkInstances : p->hullJoinInstances;
  // In multi-lane mode scMarkPatchOutputMask returns without marking, and this guard is used
  // instead. It is set only for at least two instances and fewer than the phase limit.
  if ((state->hullModeFlags & kScHullMultiLane) && count >= 2 && count < p->hullPhaseLimit)
    node->predicates[0] = {kInstanceGuard, 1, 0};
}

}  // namespace

// Works out which output registers a relative write can reach by trying each instance id in the
// arithmetic that produced the address. A result of 0 means that no mask was added, which the
// callers here do not treat as an error.
int scMarkPatchOutputMask(ScCompileState* state, const ScIlInstruction* record, uint32_t phase) {
  if (!state || !state->program || !record || phase > 1) return 0;
  if (state->hullModeFlags & kScHullMultiLane) return 0;
  ScProgram* p = state->program;
  const ScIlDestOperand& d = record->dst[0];
  const ScIlOperand& a = record->slot[kScIlDestAddressSlot];
  const uint32_t c = a.swizzle[0] & 3;
  const uint32_t idType = phase == 0 ? kTypeForkInstance : kTypeJoinInstance;
  // The nearest earlier writer of the address that reads the instance id.
  const ScIlInstruction* w = record->prev;
  int src = -1;
  // A writer of the address that does not read the instance id is passed over and the search goes
  // on to earlier records. src is then the operand position of the id.
  for (; w; w = w->prev)
    if (writesRegister(w, a.type, a.index, c) && (src = instanceSource(w, idType)) >= 0) break;
  if (!w) return 0;
  const uint32_t count = phase == 0 ? p->hullForkInstances : p->hullJoinInstances;
  uint32_t mask = 0;
  // Registers from 32 up are dropped. The sums are 64 bits wide so that a large constant cannot
  // wrap round to a low register: 1 + 0xFFFFFFFF is rejected and does not mark register 0.
  auto mark = [&mask](uint64_t r) {
    if (r < 32) mask |= 1u << r;
  };
  // The other operand of an add or a multiply, when it is a constant.
  const ScIlOperand& k = w->slot[src == 0 ? 1 : 0];
  const bool constant = w->hasSource(src == 0 ? 1 : 0) && k.type == kTypeImmediate;
  const uint64_t kv = constant ? k.imm[k.swizzle[c] & 3] : 0;
  // Instance ids are integers: float arithmetic on them takes the last case.
  const bool add = w->opcode == kScIl4Iadd;
  const bool mul = w->opcode == kScIl4Imul || w->opcode == kScIl4Umul;
  if (w->opcode == kScIl4Mov) {
    // The address is the id itself. With base register 4 and three instances, registers 4, 5 and 6
    // are marked, giving mask 0x70.
    for (uint32_t i = 0; i < count; ++i) mark(uint64_t(d.index) + i);
  } else if (add && constant && src <= 1) {
    // The constant moves the range: base 4, constant 2 and three instances mark registers 6, 7 and
    // 8, mask 0x1C0.
    for (uint32_t i = 0; i < count; ++i) mark(uint64_t(d.index) + kv + i);
  } else if (mul && constant && src <= 1) {
    // The constant is a stride: base 4, constant 2 and three instances mark registers 4, 6 and 8,
    // mask 0x150.
    for (uint32_t i = 0; i < count; ++i) mark(uint64_t(d.index) + kv * i);
  } else {
    // For any other arithmetic, the registers this phase has written directly so far stand in for
    // the reachable ones. Each has four component bits, eight registers to a word, so register 10
    // is bits 8 to 11 of word 1.
    for (uint32_t r = 0; r < 32; ++r)
      if (p->hullWrittenComponents[phase][r / 8] >> (4 * (r % 8)) & 0xF) mask |= 1u << r;
  }
  if (!mask) return 0;
  // The mask accumulates over all relative writes of the phase.
  p->hullOutputMasks[phase] |= mask;
  return 1;
}

// Ids below 4096 belong to slot 0, those from 4096 to 8191 to slot 1, and the rest to slot 2.
uint32_t scPredicateSlotOfId(uint32_t id) { return id < 4096 ? 0 : id < 8192 ? 1 : 2; }

// For nodes that are not built one per component, such as the indexable store: the guard is taken
// from the first selector of the predicate swizzle.
void scBeginComponentInstruction(const ScIlInstruction* record, uint32_t opcode,
                                 ScInstruction** cursor) {
  if (!record || !cursor || !*cursor) return;
  beginComponent(record, opcode, *cursor, record->predSwizzle & 3);
}

// Fills one source of the pending node for one written component. The two unnamed arguments have
// no effect on the result.
int scSetComponentSource(const ScIlInstruction* record, uint32_t source, uint32_t component,
                         uint32_t, uint32_t, ScInstruction** cursor, ScCompileState* state) {
  if (!record || !cursor || !*cursor || !state || source > 2 || component > 3) return 0;
  ScInstruction* node = *cursor;
  const ScIlOperand& s = record->slot[source];
  ScOperand& o = node->src[source];
  // The swizzle turns the component being written into the component being read. Everything below
  // works with sel.
  const uint32_t sel = s.swizzle[component] & 3;
  o.relBase = -1;
  o.modifier = hwModifier(s.modifier);
  o.setComponent(sel);
  // These presence bits apply to source 0 only and bypass the register mapping. Kind 4 wins if
  // both are set, and the register number is simply the selector.
  if (source == 0 && (record->presence & (kSrcKind4 | kSrcKind1))) {
    o.kind = (record->presence & kSrcKind4) ? kScKindSpecial4 : kScKindSpecial1;
    o.reg = sel;
    return 1;
  }
  const bool relativeOutput = s.type == kTypeOutput && (s.flags & kScIlOperandIndexRelative);
  if (s.type == kTypeIndexable || relativeOutput) {
    uint32_t id = 0;
    const ScIlOperand& a = record->slot[scIlIndexAddressSlot(source)];
    if ((s.flags & kScIlOperandRelative) && !mapAddress(state, record, node, a, &id)) return 0;
    // reg holds the address register, or 0 when the index is constant, and relReg holds the fixed
    // offset in components: selector 2 of element 5 is 2 + 4 * 5 = 22. relReg has 16 bits, so
    // element 16383 is the last that fits.
    o.reg = id;
    o.relBase = s.type == kTypeIndexable ? int16_t(s.index0) : int16_t(-1);
    o.relReg = uint16_t(sel + 4 * s.index);
    o.kind = s.type == kTypeIndexable ? kScKindRelative : kScKindSpecial1;
    if (relativeOutput) {
      o.srcFlags |= kScSrcReadsOutput;
      if (patchPhaseOf(state) == 0) o.srcFlags |= kScSrcReadInFork;
    }
    return 1;
  }
  ScMappedRegister m{};
  if (!mapRegister(state, record, node, s.type, s.index, s.index0, sel, &m)) return 0;
  // An immediate has no register, so reg carries the raw bits of the selected component.
  o.kind = m.kind;
  o.reg = m.kind == kScKindImmediate ? s.imm[sel] : m.id;
  return 1;
}

// Fills the destination of the pending node from the record's first destination. The opcode must
// already be on the node, because one opcode range also needs the full write mask.
int scSetComponentDestination(const ScIlInstruction* record, uint32_t component,
                              ScInstruction** cursor, ScCompileState* state) {
  if (!record || !cursor || !*cursor || !state || component > 3) return 0;
  ScInstruction* node = *cursor;
  const ScIlDestOperand& d = record->dst[0];
  ScDestOperand& o = node->dst;
  o.setComponent(component);
  o.relBase = -1;
  // The saturate flag and the shift travel with the node as they stand in the IL. This is how a
  // shift that needs no separate multiply reaches the output.
  o.ilCopy[0] = d.resultFlags;
  o.ilCopy[1] = d.shift;
  if (scOpLow(node->opcode) >= 0x0F00 && scOpLow(node->opcode) <= 0x0FFF)
    node->componentMask = d.writeMask;
  if (record->presence & (kDestKind4 | kDestKind1)) {
    o.kind = (record->presence & kDestKind4) ? kScKindSpecial4 : kScKindSpecial1;
    o.reg = component;
    return 1;
  }
  if (d.type == kTypeIndexable || d.relative) {
    uint32_t id = 0;
    if (d.relative &&
        !mapAddress(state, record, node, record->slot[kScIlDestAddressSlot], &id))
      return 0;
    o.reg = id;
    o.relBase = d.type == kTypeIndexable ? int16_t(d.index0) : int16_t(-1);
    o.relReg = uint16_t(component + 4 * d.index);
    o.kind = d.type == kTypeIndexable ? kScKindRelative : kScKindSpecial1;
    // Only output registers are tracked for the patch-constant phases. This comes after the
    // address is mapped, so a failed mapping records nothing.
    const int phase = d.type == kTypeOutput ? patchPhaseOf(state) : -1;
    if (phase >= 0) markRelativePatchWrite(state, record, node, uint32_t(phase));
    return 1;
  }
  ScMappedRegister m{};
  if (!mapRegister(state, record, node, d.type, d.index, d.index0, component, &m)) return 0;
  o.kind = m.kind;
  o.reg = m.id;
  const int phase = d.type == kTypeOutput ? patchPhaseOf(state) : -1;
  // Direct writes fill the table that scMarkPatchOutputMask falls back on, so it covers just the
  // writes translated up to that point. Component 1 of register 10 sets bit 4 * 2 + 1 = 9 of word
  // 1.
  if (phase >= 0 && d.index < 32)
    state->program->hullWrittenComponents[phase][d.index / 8] |= 1u << (4 * (d.index % 8) + component);
  return 1;
}

int scEmitPerComponent1(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return emitPerComponent(record, opcode, cursor, 1);
}
int scEmitPerComponent2(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return emitPerComponent(record, opcode, cursor, 2);
}
int scEmitPerComponent3(const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return emitPerComponent(record, opcode, cursor, 3);
}

// Nodes are emitted from component 0 to 3, so a later one may read a component that an earlier one
// has overwritten. For r0.xy = r0.yx the second node would read the new x. For r0.xy = r0.yz there
// is no conflict, since z is not written before y.
int scHasComponentHazard(ScHost*, const ScIlInstruction* record, uint32_t dest) {
  if (!record || dest > 1) return 0;
  const ScIlDestOperand& d = record->dst[dest];
  if (d.type != kTypeTemp) return 0;
  const uint32_t mask = d.writeMask & 0xF;
  // Whether selector s names a component written before component c.
  auto writtenBefore = [mask](uint32_t s, uint32_t c) { return s < c && (mask >> s & 1); };
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    const ScIlOperand& s = record->slot[i];
    if (!record->hasSource(i) || s.type != kTypeTemp || s.index != d.index) continue;
    // Component 0 is skipped because nothing is written before it.
    for (uint32_t c = 1; c < 4; ++c)
      if ((mask >> c & 1) && writtenBefore(s.swizzle[c] & 3, c)) return 1;
  }
  return 0;
}

// Prepares both destinations before the instruction is lowered; scWriteBackDestination must follow
// with the same saved and useTemp arrays. useTemp is only ever set to 1 here, so the caller must
// have cleared both entries.
int scSetupDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                       uint32_t* useTemp, ScInstruction** cursor) {
  if (!record || !record->state || !saved || !useTemp) return 0;
  ScCompileState* state = record->state;
  const uint32_t major = majorOf(state);
  const bool byEmit = state->program && state->program->outputsByEmit;
  bool indexScaled = false;
  for (uint32_t d = 0; d < 2; ++d) {
    if (!hasDestination(record, d)) continue;
    ScIlDestOperand& dst = record->dst[d];
    // Point size and fog are scalars, so only the first component is written whatever the IL mask
    // says.
    if (isPointSizeOrFog(record, dst)) dst.writeMask = 1;

    if (dst.relative) {
      // An address that itself lives in an indexable temporary is replaced first, since the steps
      // below use the address slot as an operand.
      if (record->slot[kScIlDestAddressSlot].type == kTypeIndexable &&
          !scLowerIndexableTempSource(host, record, kScIlDestAddressSlot, cursor))
        return 0;
      // Relative stores into indexable temporaries are placed below.
      if (dst.type != kTypeIndexable) {
        // The output is written later by EMIT nodes, which take the index unscaled. That is why
        // this case must not go through scaleOutputIndex.
        if (byEmit && dst.type == kTypeOutput) redirectToTemp(record, d, saved, useTemp);
        else if (dst.type == kTypeOutput && !indexScaled) {
          // Both destinations share the one index.
          if (!scaleOutputIndex(host, record, cursor)) return 0;
          indexScaled = true;
        }
        continue;
      }
    }
    // The two declaration opcodes name an output without producing a value, so there is nothing to
    // hold in a temporary.
    if (byEmit && dst.type == kTypeOutput && record->opcode != kScIl4DclInput &&
        record->opcode != kScIl4DclIndexRange) {
      redirectToTemp(record, d, saved, useTemp);
      continue;
    }
    if (dst.type == kTypeIndexable && record->opcode != kScIl4DclIndexableTemp) {
      const ScIndexableTemp* t = scFindOperandArray(state, dst.index0);
      if (t && (t->flags & kScIndexableInRegisters)) {
        // An array kept in registers and not marked as relatively indexed is just a block of
        // temporaries: with base 20, element 3 becomes temporary 23. No write-back is then needed.
        if (!(t->flags & kScIndexableRelative) && !dst.relative) {
          dst.type = kTypeTemp;
          dst.index = t->base + dst.index;
        } else if (!dst.relative) {
          dst.type = kTypeIndexableInRegs;
        }
        continue;
      }
      // In memory, or without a record: the write-back stores (or fails).
      redirectToTemp(record, d, saved, useTemp);
      continue;
    }
    const int32_t shift = signedShift(dst.shift);
    const bool saturate = dst.resultFlags & kScResultSaturate;
    // A temporary is needed when the shift divides, when an SM1-3 opcode outside scalesResult has
    // a shift, when a min or max saturates, or when the nodes would overwrite their own sources.
    // In the last case the sources stay intact until the write-back.
    if (shift < 0 || (major <= 3 && shift != 0 && !scalesResult(record->opcode)) ||
        (saturate && isMinMax(record->opcode, major)) || scHasComponentHazard(host, record, d))
      redirectToTemp(record, d, saved, useTemp);
  }
  return 1;
}

int scStoreIndexableTempDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                                    ScInstruction** cursor) {
  if (!record || !record->state || !saved || !cursor || !*cursor) return 0;
  ScCompileState* state = record->state;
  ScIndexableTemp* t = scFindOperandArray(state, saved->index0);
  if (!t) return 0;
  const uint32_t value = record->dst[0].index;
  if (t->flags & kScIndexableInRegisters) {
    if (t->flags & kScIndexableRelative) return 1;
    ScIlDestOperand d{};
    d.type = kTypeTemp;
    d.index = t->base + saved->index;
    d.writeMask = saved->writeMask;
    ScIlInstruction m;
    const ScIlOperand src = tempOperand(value);
    helperRecord(record, &m, d, &src, 1);
    return scLowerMov(host, &m, cursor);
  }
  // In memory: ITMS at the element's byte offset, addressed through a
  // temporary loaded from the address register when the index is relative.
  if (!(t->flags & kScIndexableMemoryPlaced)) {
    t->base = state->indexableMemorySize;
    state->indexableMemorySize += t->length;
    t->flags |= kScIndexableMemoryPlaced;
  }
  const bool relative = saved->relative != 0;
  uint32_t address = 0;
  // The address is copied into a fresh temporary first, because the store names its address as a
  // general register. Register ids count components, so temporary 7 is addressed as 28.
  if (relative) {
    ScIlDestOperand a{};
    a.type = kTypeTemp;
    a.index = scNewTempRegisterId(state);
    a.writeMask = 1;
    ScIlInstruction m;
    helperRecord(record, &m, a, &record->slot[kScIlDestAddressSlot], 1);
    if (!scEmitFmov(host, &m, cursor)) return 0;
    address = a.index;
  }
  // One store per run of consecutive components of the write mask: the
  // store's repeat count covers the run.
  const uint32_t mask = record->dst[0].writeMask & 0xF;
  // A mask of 0b1011 gives two stores: components 0 and 1 with k = 2, repeat count 1 and mask 0x3,
  // then component 3 with k = 1, repeat count 0 and mask 0x8.
  for (uint32_t s = 0; s < kScComponents;) {
    if (!(mask >> s & 1)) {
      ++s;
      continue;
    }
    uint32_t k = 1;
    while (s + k < kScComponents && (mask >> (s + k) & 1)) ++k;
    ScInstruction* node = *cursor;
    scBeginComponentInstruction(record, kOpItms, cursor);
    node->extraComponents = k - 1;
    node->dst.relBase = -1;
    node->dst.kind = relative ? kScKindGeneral : kScKindNull;
    node->dst.reg = relative ? 4 * address : 0;
    node->componentMask = ((1u << k) - 1) << s;
    node->src[0].kind = kScKindGeneral;
    node->src[0].reg = 4 * value + s;
    node->src[0].relBase = -1;
    node->src[1].kind = kScKindImmediate;
    // The constant part of the address counts components: element 2 of an array at base 16,
    // starting at component 2, gives (2 + 16) * 4 + 2 = 74. A relative index comes on top through
    // dst.reg.
    node->src[1].reg = (saved->index + t->base) * 4 + s;
    node->src[1].relBase = -1;
    // The check is requested when the index is known only at run time or when a constant index
    // lies past the end of the array. Otherwise the bit is cleared explicitly.
    if (relative || saved->index >= t->length) node->passFlags3 |= kScNodeRangeCheck;
    else node->passFlags3 &= uint8_t(~kScNodeRangeCheck);
    if (scLinkInstruction(cursor, state, nullptr, 0) != kScOk) return 0;
    s += k;
  }
  saved->relative = 0;
  return 1;
}

// Sends the value held in the temporary to the output register, with one EMIT node per component
// of the saved write mask.
int scEmitOutputWrites(ScHost* host, ScIlInstruction* record, const ScIlDestOperand* saved,
                       uint32_t dest, ScInstruction** cursor) {
  if (!record || !record->state || !saved || dest > 1 || !cursor || !*cursor) return 0;
  ScCompileState* state = record->state;
  const uint32_t value = record->dst[dest].index;
  const bool relative = saved->relative != 0;
  ScIlOperand index = record->slot[kScIlDestAddressSlot];
  uint32_t number = saved->index;
  // In the relative form the immediate word carries no register number, so a nonzero one has to be
  // folded into the index. For o[r1.x + 4] the sum r1.x + 4 goes into a new temporary, which then
  // serves as the index.
  if (relative && number != 0) {
    // The register number is added to the address into a new temporary.
    ScIlDestOperand sum{};
    sum.type = kTypeTemp;
    sum.index = scNewTempRegisterId(state);
    sum.writeMask = 1;
    const ScIlOperand srcs[2] = {index, immediateOperand(number)};
    ScIlInstruction m;
    helperRecord(record, &m, sum, srcs, 2);
    if (!scLowerIadd(host, &m, cursor)) return 0;
    index = tempOperand(sum.index);
  }
  if (relative) number = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(saved->writeMask >> j & 1)) continue;
    ScInstruction* node = *cursor;
    node->opcode = relative ? kOpEmitIo : kOpEmit;
    node->dst.relBase = -1;
    node->src[0].kind = kScKindGeneral;
    node->src[0].reg = 4 * value + j;
    node->src[0].setComponent(j);
    node->src[0].relBase = -1;
    node->src[1].kind = kScKindImmediate;
    node->src[1].reg = (1u << j) | kEmitValid | (relative ? 0 : number << kEmitRegisterShift);
    node->src[1].relBase = -1;
    node->predicates[0] = {kOutputGuard, 1, 0};
    node->setAddressMask(1);
    // The index is passed as a third source and is mapped anew for each node, as every component
    // has a node of its own.
    if (relative) {
      ScMappedRegister m{};
      if (!mapRegister(state, record, node, index.type, index.index, index.index0,
                       index.swizzle[0] & 3, &m))
        return 0;
      node->src[2].kind = m.kind;
      node->src[2].reg = m.id;
      node->src[2].relBase = -1;
      node->src[2].selector |= kScSrcThirdSource;
    }
    if (scLinkInstruction(cursor, state, nullptr, 0) != kScOk) return 0;
  }
  return 1;
}

// Runs after the lowering and moves each redirected result from its temporary to the saved
// destination. Destinations with useTemp 0 were written in place and are skipped.
int scWriteBackDestination(ScHost* host, ScIlInstruction* record, ScIlDestOperand* saved,
                           const uint32_t* useTemp, ScInstruction** cursor) {
  if (!record || !record->state || !saved || !useTemp) return 0;
  ScCompileState* state = record->state;
  const uint32_t major = majorOf(state);
  const bool byEmit = state->program && state->program->outputsByEmit;
  for (uint32_t d = 0; d < 2; ++d) {
    if (!useTemp[d]) continue;
    ScIlDestOperand& s = saved[d];
    if (s.type == kTypeIndexable) {
      // A store without its array's record would lose the result.
      if (!scStoreIndexableTempDestination(host, record, &s, cursor)) return 0;
      continue;
    }
    if (s.type == kTypeOutput && byEmit) {
      if (!scEmitOutputWrites(host, record, &s, d, cursor)) return 0;
      continue;
    }
    // scSetupDestination does not redirect any other kind of relative destination, so there is
    // nothing to move for one.
    if (s.relative) continue;
    const int32_t shift = signedShift(s.shift);
    const ScIlOperand value = tempOperand(record->dst[d].index);
    ScIlInstruction m;
    // A move is enough when there is no shift, or when a shift of 1 to 3 can travel on the move's
    // destination. s still holds the original result flags, so saturation is applied here as well.
    if (shift == 0 || (shift > 0 && shift <= 3 && (major >= 4 || scalesResult(record->opcode)))) {
      helperRecord(record, &m, s, &value, 1);
      // The helper record still has the opcode of the original instruction, so it is replaced
      // before the move is lowered.
      m.opcode = major >= 4 ? kScIl4Mov : kScIl3Mov;
      if (!scLowerMov(host, &m, cursor)) return 0;
      continue;
    }
    static constexpr float kFactors[7] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    // The table covers shifts from -3 to 3 and is indexed by shift + 3: -1 selects 0.5 and 2
    // selects 4.0. The check must come before the lookup, because a decoded shift can be anywhere
    // from -8 to 7.
    if (shift < -3 || shift > 3) return 0;
    ScIlDestOperand target = s;
    // The multiply already does the scaling, so a shift left on the destination would apply it
    // twice. The result flags stay, so saturation acts on the scaled value.
    target.shift = 0;
    const ScIlOperand srcs[2] = {value, immediateOperand(floatBits(kFactors[shift + 3]))};
    helperRecord(record, &m, target, srcs, 2);
    m.opcode = major >= 4 ? kScIl4Mul : kScIl3Mul;
    if (!scLowerMul(host, &m, cursor)) return 0;
  }
  return 1;
}

int scEmitUnary(ScHost*, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return scEmitPerComponent1(record, opcode, cursor) ? 1 : 0;
}

int scEmitUnaryMarked(ScHost* host, const ScIlInstruction* record, uint32_t opcode,
                      ScInstruction** cursor) {
  // The mark goes on the pending node before emission. emitPerComponent reads it there, copies it
  // to each component's node and clears it from the node left at the cursor.
  if (cursor && *cursor) (*cursor)->markFlags |= kScMarkSigned;
  return scEmitUnary(host, record, opcode, cursor);
}

int scEmitBinary(ScHost*, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return scEmitPerComponent2(record, opcode, cursor) ? 1 : 0;
}

int scEmitBinaryMarked(ScHost* host, const ScIlInstruction* record, uint32_t opcode,
                       ScInstruction** cursor) {
  // As in the unary form, the mark must be set before the emission starts, since emitPerComponent
  // samples it only once.
  if (cursor && *cursor) (*cursor)->markFlags |= kScMarkSigned;
  return scEmitBinary(host, record, opcode, cursor);
}

int scEmitTernary(ScHost*, const ScIlInstruction* record, uint32_t opcode, ScInstruction** cursor) {
  return scEmitPerComponent3(record, opcode, cursor) ? 1 : 0;
}
