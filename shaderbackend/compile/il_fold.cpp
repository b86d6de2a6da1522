// Straight-line constant propagation over the IL: instructions whose sources
// are all literals are evaluated and become moves of literals, the known
// values of temporaries and indexable-temporary elements are tracked, and
// later reads of them, known relative indexes and immediate-constant-buffer
// reads are replaced by literals. Any flow control forgets everything.
#include <bit>
#include <cmath>
#include <cstring>

#include "shaderbackend/compile/il_passes.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/float_ops.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

// These type numbers decide which operands are tracked. Values are remembered for temporaries and
// indexable temporaries only, while literals and immediate-constant-buffer reads carry their value
// with them.
constexpr uint32_t kTypeTemp = 0, kTypeInput = 1, kTypeLiteral = 37, kTypeIcb = 44,
                   kTypeIndexable = 42, kTypeNull = 46;
constexpr uint32_t kFirstEntries = 64, kGrowEntries = 32;

// The major version sits in bits 8 to 15 of the version word, so 0x0500 gives 5 and counts as SM4
// or later here.
bool isSm4(const ScCompileState* state) { return (state->versionWord >> 8 & 0xFF) > 3; }

// Opcodes whose dst[1] is a real write. forgetWrites looks at dst[1] only for these, so a
// two-result opcode left out of the list would leave a stale constant for its second register.
bool twoDestinations(uint32_t op) {
  switch (op) {
    case kScIl3Sincos: case kScIlGAsincos: case kScIl4Swapc: case kScIlGIdiv:
    case kScIl4Imul: case kScIl4Sincos: case kScIl4Udiv: case kScIl4Umul:
      return true;
    default:
      return false;
  }
}

// The pass steps over declarations without touching the tables, so known values survive them. The
// range tests rely on the numeric order of the opcodes, and renumbering would change what they
// cover.
bool isDeclaration(uint32_t op) {
  return (op >= kScIl4DclResource && op <= kScIl4Reserved1) ||
         (op >= kScIl4DclStream && op <= kScIl4DclResourceStruct) || op == kScIl4CustomData ||
         op == kScIlGDclResAddr || op == kScIl3Dcl || op == kScIl3Def || op == kScIl3Defi ||
         op == kScIl3Defb;
}

// At each of these, control may arrive from elsewhere or leave, so a value known on the path just
// walked need not hold afterwards. An opcode missing here would let constants leak across a join
// or around a loop.
bool isFlowControl(uint32_t op) {
  switch (op) {
    case kScIl3Call: case kScIl3Callnz: case kScIl3Loop: case kScIl3Endloop: case kScIl3Label:
    case kScIl3Rep: case kScIl3Endrep: case kScIl3If: case kScIl3IfXx: case kScIl3Else:
    case kScIl3Endif: case kScIl3Break: case kScIl3BreakXx: case kScIl3Breakp:
    case kScIl4Break: case kScIl4Breakc: case kScIl4Call: case kScIl4Callc: case kScIl4Case:
    case kScIl4Continue: case kScIl4Continuec: case kScIl4Default: case kScIl4Else:
    case kScIl4Endif: case kScIl4Endloop: case kScIl4Endswitch: case kScIl4If:
    case kScIl4Label: case kScIl4Loop: case kScIl4Ret: case kScIl4Retc: case kScIl4Switch:
    case kScIl4Fcall:
      return true;
    default:
      return false;
  }
}

// Sampling, memory and derivative instructions: never folded.
bool neverFolded(uint32_t op) {
  // The ranges include both ends and depend on the opcodes between them staying contiguous.
  // Sources of these instructions are still replaced by literals; only the evaluation is skipped
  // and the destinations forgotten.
  if (op >= kScIl4Lod && op <= kScIl4Filt4PoW) return true;
  if (op >= kScIl4Sample && op <= kScIl4SampleB) return true;
  if (op >= kScIl4LdUavTyped && op <= kScIl4ImmAtomicUmin) return true;
  switch (op) {
    case kScIl4DerivRtx: case kScIl4DerivRty: case kScIl4Ld: case kScIl4LdMs:
    case kScIl4Resinfo: case kScIlGSampleCL: case kScIlGSampleCB: case kScIlGLoad:
    case kScIlGStore: case kScIl3Tex: case kScIl3Texbem: case kScIl3Texbeml:
    case kScIl3Texreg2ar: case kScIl3Texreg2gb: case kScIl3Texm3x2tex: case kScIl3Texm3x3tex:
    case kScIl3Texm3x3spec: case kScIl3Texm3x3vspec: case kScIl3Texreg2rgb:
    case kScIl3Texdp3tex: case kScIl3Texldd: case kScIl3Texldl: case kScIl3TexFlt4PoW:
      return true;
    default:
      return false;
  }
}

// Opcodes whose source modifiers mean two's complement negate and absolute value. Picking the
// wrong group changes results: negating 1 gives 0xFFFFFFFF as an integer but 0x80000001 as float
// bits.
bool intModifierOpcode(uint32_t op) {
  return op == kScIl4Iadd || (op >= kScIl4Ieq && op <= kScIl4Itof);
}
// For this range a modifier is left on the literal, and the fold then refuses the instruction
// because the modifier is still pending.
bool noModifierOpcode(uint32_t op) { return op >= kScIl4Udiv && op <= kScIl4Utof; }

// Opcodes whose sources have denormals flushed before evaluation. Moves, bitwise and integer
// operations are absent because they must see the exact bits; a small integer looks like a
// denormal float and would be lost.
bool floatOpcode(uint32_t op) {
  switch (op) {
    case kScIl4Add: case kScIl4Mul: case kScIl4Mad: case kScIl4Div: case kScIl4Dp2:
    case kScIl4Dp3: case kScIl4Dp4: case kScIl4Eq: case kScIl4Ne: case kScIl4Ge: case kScIl4Lt:
    case kScIl4Min: case kScIl4Max: case kScIl4Exp: case kScIl4Log: case kScIl4Frc:
    case kScIl4RoundNe: case kScIl4RoundNi: case kScIl4RoundPi: case kScIl4RoundZ:
    case kScIl4Sqrt: case kScIl4Rsq: case kScIl4Sincos: case kScIl4Ftoi: case kScIl4Ftou:
      return true;
    default:
      return false;
  }
}

// ---- the constant tables --------------------------------------------------------------

uint32_t tableInit(ScHost* host, ScIlConstantTable* t) {
  void* p = nullptr;
  if (scAlloc(host, kFirstEntries * sizeof(ScIlConstantEntry), &p) != kScOk) return kScOutOfMemory;
  // A zeroed entry has inUse 0, which is what marks a slot as free.
  memset(p, 0, kFirstEntries * sizeof(ScIlConstantEntry));
  t->entries = static_cast<ScIlConstantEntry*>(p);
  t->capacity = kFirstEntries;
  return kScOk;
}

void tableFree(ScHost* host, ScIlConstantTable* t) {
  scFree(host, t->entries);
  t->entries = nullptr;
  t->capacity = 0;
}

// Forgets all values but keeps the allocation, so the table can be refilled at once without
// another call to the host.
void tableClear(ScIlConstantTable* t) {
  if (t->entries) memset(t->entries, 0, size_t(t->capacity) * sizeof(ScIlConstantEntry));
}

// An indexable element needs both indexes to match. For other types index0 is ignored, matching
// tableTake, which stores 0 there.
bool sameKey(const ScIlConstantEntry& e, uint32_t type, uint32_t number, uint32_t index0) {
  return e.inUse && e.type == type && e.number == number &&
         (type != kTypeIndexable || e.index0 == index0);
}

// A linear scan over the full capacity, because forgetWrite frees slots in the middle and entries
// are therefore not packed at the front.
ScIlConstantEntry* tableFind(ScIlConstantTable* t, uint32_t type, uint32_t number,
                             uint32_t index0) {
  for (uint32_t i = 0; i < t->capacity; ++i)
    if (sameKey(t->entries[i], type, number, index0)) return &t->entries[i];
  return nullptr;
}

// The entry of a register, or a fresh one (the table grows by 32 when full).
uint32_t tableTake(ScHost* host, ScIlConstantTable* t, uint32_t type, uint32_t number,
                   uint32_t index0, ScIlConstantEntry** out) {
  if (ScIlConstantEntry* e = tableFind(t, type, number, index0)) {
    *out = e;
    return kScOk;
  }
  // The first free slot is reused before the table grows. If none is free, i equals the old
  // capacity, which is the first new slot after growth: with 64 full entries, i is 64.
  uint32_t i = 0;
  while (i < t->capacity && t->entries[i].inUse) ++i;
  if (i == t->capacity) {
    void* a = t->entries;
    uint32_t capacity = t->capacity;
    if (scGrowArray(host, &a, &capacity, kGrowEntries, sizeof(ScIlConstantEntry)) != kScOk)
      return kScOutOfMemory;
    // Growing may move the array, so an entry pointer obtained before this call must not be used
    // after it.
    t->entries = static_cast<ScIlConstantEntry*>(a);
    // The added tail must be zeroed, since stray bytes in inUse would look like live entries to
    // the searches.
    memset(t->entries + t->capacity, 0, size_t(capacity - t->capacity) * sizeof(ScIlConstantEntry));
    t->capacity = capacity;
  }
  ScIlConstantEntry& e = t->entries[i];
  // A fresh entry starts with no known components; recordWrite fills in the values and sets the
  // mask.
  e = ScIlConstantEntry{1, type, number, type == kTypeIndexable ? index0 : 0, {}, 0};
  *out = &e;
  return kScOk;
}

// A null result means the register type is not tracked, and callers then neither record, forget
// nor replace anything.
ScIlConstantTable* tableFor(uint32_t type, ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  if (type == kTypeTemp) return temps;
  if (type == kTypeIndexable) return indexable;
  return nullptr;
}

// Forgets the components a destination writes.
void forgetWrite(const ScIlDestOperand& d, ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  ScIlConstantTable* t = tableFor(d.type, temps, indexable);
  if (!t || !(d.writeMask & 15)) return;
  if (d.relative) {
    tableClear(t);  // any register of the file may be the one written
    return;
  }
  if (ScIlConstantEntry* e = tableFind(t, d.type, d.index, d.index0)) {
    // Only the written components are lost. With xyzw known (15) and a write to xy (3), 12 remains
    // and z and w can still be replaced.
    e->known = uint8_t(e->known & ~d.writeMask);
    // An entry with nothing known is released so that its slot can be taken by another register.
    if (!e->known) e->inUse = 0;
  }
}

void forgetWrites(const ScIlInstruction* r, ScIlConstantTable* temps,
                  ScIlConstantTable* indexable) {
  if (!r->hasDest()) return;
  forgetWrite(r->dst[0], temps, indexable);
  if (twoDestinations(r->opcode)) forgetWrite(r->dst[1], temps, indexable);
}

// Merges the written components into the register's entry and leaves the others as they were, so a
// vector built by several partial writes becomes fully known. The value array is indexed by
// destination component.
uint32_t recordWrite(ScHost* host, const ScIlDestOperand& d, const uint32_t value[4],
                     ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  ScIlConstantTable* t = tableFor(d.type, temps, indexable);
  if (!t || !(d.writeMask & 15)) return kScOk;
  // The target register is unknown, so the value cannot be filed under one key and every older
  // value may have been overwritten.
  if (d.relative) {
    tableClear(t);
    return kScOk;
  }
  ScIlConstantEntry* e = nullptr;
  if (tableTake(host, t, d.type, d.index, d.index0, &e) != kScOk) return kScOutOfMemory;
  for (uint32_t c = 0; c < 4; ++c)
    if (d.writeMask >> c & 1) e->value[c] = value[c];
  e->known = uint8_t(e->known | (d.writeMask & 15));
  return kScOk;
}

// The known value of one component of an address operand.
bool knownComponent(const ScIlOperand& a, ScIlConstantTable* temps, ScIlConstantTable* indexable,
                    uint32_t* value) {
  // An address that is itself relative names no fixed register, so there is no entry to look up.
  if (a.flags & kScIlOperandRelative) return false;
  ScIlConstantTable* t = tableFor(a.type, temps, indexable);
  if (!t) return false;
  const ScIlConstantEntry* e = tableFind(t, a.type, a.index, a.index0);
  // An address is a scalar, so the first swizzle component selects the one that is read.
  const uint32_t c = a.swizzle[0] & 3;
  if (!e || !(e->known >> c & 1)) return false;
  *value = e->value[c];
  return true;
}

// Both parts are taken as signed and added in 64 bits so the sum cannot overflow. Index 3 plus
// 0xFFFFFFFE (-2) gives 1; index 1 plus -4 is clamped to 0.
uint32_t addIndex(uint32_t index, uint32_t value) {
  const int64_t sum = int64_t(int32_t(index)) + int64_t(int32_t(value));
  return sum < 0 ? 0 : uint32_t(sum);
}

// The values come in already swizzled, so the literal gets the identity swizzle; keeping the old
// one would swizzle twice. The modifier survives because the register value was stored without it
// and applyModifier still has to apply it.
void makeLiteral(ScIlOperand* op, const uint32_t values[4]) {
  const uint32_t modifier = op->modifier;
  const int32_t shift = op->srcShift;
  const uint32_t marks = op->usageMarks;
  *op = ScIlOperand{};
  op->type = kTypeLiteral;
  op->modifier = modifier;
  op->srcShift = shift;
  op->usageMarks = marks;
  for (uint32_t c = 0; c < 4; ++c) {
    op->imm[c] = values[c];
    op->swizzle[c] = c;
  }
}

void applyModifier(uint32_t opcode, ScIlOperand* op) {
  if (intModifierOpcode(opcode)) scApplyIntSourceModifier(op);
  else if (!noModifierOpcode(opcode)) scApplyFloatSourceModifier(op);
}

// Known indexes folded into a source, then the source replaced by a literal
// when its value is known.
void propagateSource(ScCompileState* state, ScIlInstruction* r, uint32_t i,
                     ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  ScIlOperand& op = r->slot[i];
  const bool sm4 = isSm4(state);
  const bool geometry = (state->versionWord >> 16) == kScProgramGeometry;
  uint32_t v = 0;
  // The register index of an SM4 input stays relative even when the address is known. Other
  // operands take the value into the fixed index, and the address slot is emptied because nothing
  // refers to it any more.
  if ((op.flags & kScIlOperandIndexRelative) && !(sm4 && op.type == kTypeInput) &&
      knownComponent(r->slot[scIlIndexAddressSlot(i)], temps, indexable, &v)) {
    op.index = addIndex(op.index, v);
    op.flags = uint8_t(op.flags & ~kScIlOperandIndexRelative);
    r->slot[scIlIndexAddressSlot(i)] = ScIlOperand{};
  }
  // The first index of an SM4 input is folded only in geometry programs; other operand types allow
  // it everywhere.
  const bool foldIndex0 = !(sm4 && op.type == kTypeInput) || geometry;
  if ((op.flags & kScIlOperandIndex0Relative) && foldIndex0 &&
      knownComponent(r->slot[scIlIndex0AddressSlot(i)], temps, indexable, &v)) {
    op.index0 = addIndex(op.index0, v);
    op.flags = uint8_t(op.flags & ~kScIlOperandIndex0Relative);
    r->slot[scIlIndex0AddressSlot(i)] = ScIlOperand{};
  }
  // The operand stays relative while either index is (input control points
  // with a relative first index among them).
  if (!(op.flags & (kScIlOperandIndexRelative | kScIlOperandIndex0Relative)))
    op.flags = uint8_t(op.flags & ~kScIlOperandRelative);

  // With an index still unknown, neither table nor buffer can be looked up, so the operand is left
  // as a register read.
  if (op.flags & kScIlOperandRelative) return;
  uint32_t values[4];
  if (op.type == kTypeIcb) {
    // Out of range the buffer reads zeros, as the translated read does.
    const ScProgram* prog = state->program;
    // The element number is checked before scaling by four words per element. Element 2 with
    // swizzle y reads word 9.
    const bool inRange = prog && prog->icbData && op.index < prog->icbElements;
    for (uint32_t c = 0; c < 4; ++c)
      values[c] = inRange ? prog->icbData[size_t(op.index) * 4 + (op.swizzle[c] & 3)] : 0;
    makeLiteral(&op, values);
  } else if (ScIlConstantTable* t = tableFor(op.type, temps, indexable)) {
    const ScIlConstantEntry* e = tableFind(t, op.type, op.index, op.index0);
    if (!e) return;
    // All four swizzled components must be known, even those the instruction may not use. With
    // only x known, .xxxx is replaced while .xyxx stays a register read.
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t s = op.swizzle[c] & 3;
      if (!(e->known >> s & 1)) return;
      values[c] = e->value[s];
    }
    makeLiteral(&op, values);
  } else if (op.type != kTypeLiteral) {
    return;
  }
  // Literals already in the program also get here, so their modifiers are folded in too. This must
  // happen before the fold, which rejects any source still carrying one.
  applyModifier(r->opcode, &op);
}

// Turns a relative destination with a known address into a fixed one, so the later record or
// forget touches a single element instead of clearing the table.
void propagateDest(ScIlInstruction* r, ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  ScIlDestOperand& d = r->dst[0];
  uint32_t v = 0;
  if (d.relative && knownComponent(r->slot[kScIlDestAddressSlot], temps, indexable, &v)) {
    d.index = addIndex(d.index, v);
    d.relative = 0;
    r->slot[kScIlDestAddressSlot] = ScIlOperand{};
  }
}

int32_t asInt(uint32_t u) { return int32_t(u); }

}  // namespace

// ---- modifiers and saturation ---------------------------------------------------------

void scFlushDenormSources(uint32_t sources[][4], uint32_t count) {
  for (uint32_t s = 0; s < count; ++s)
    for (uint32_t c = 0; c < 4; ++c) sources[s][c] = scFlushDenormF(sources[s][c]);
}

// Works in unsigned arithmetic, so the most negative value wraps instead of overflowing: the
// absolute value of 0x80000000 is 0x80000000. For -5, abs gives 5 and abs-negate gives -5.
void scApplyIntSourceModifier(ScIlOperand* op) {
  if (!op) return;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t v = op->imm[c];
    const uint32_t a = asInt(v) < 0 ? 0u - v : v;
    switch (op->modifier) {
      case kScModNegate: op->imm[c] = 0u - v; break;
      case kScModAbs: op->imm[c] = a; break;
      case kScModAbsNegate: op->imm[c] = 0u - a; break;
      // With no modifier, or one not handled here, the function leaves on the first component, so
      // the literal and its modifier field stay untouched.
      default: return;
    }
  }
  op->modifier = kScModNone;
}

// Only the sign bit is edited, so NaN payloads and signed zeros keep their other bits.
void scApplyFloatSourceModifier(ScIlOperand* op) {
  if (!op) return;
  for (uint32_t c = 0; c < 4; ++c) {
    switch (op->modifier) {
      case kScModNegate: op->imm[c] ^= 0x80000000u; break;
      case kScModAbs: op->imm[c] &= 0x7FFFFFFFu; break;
      case kScModAbsNegate: op->imm[c] |= 0x80000000u; break;
      default: return;
    }
  }
  // Clearing the modifier is what keeps it from being applied twice and lets the fold accept the
  // operand.
  op->modifier = kScModNone;
}

void scSaturateFoldedResult(ScIlDestOperand* dest, uint32_t result[4]) {
  if (!dest || !(dest->resultFlags & kScResultSaturate)) return;
  for (uint32_t c = 0; c < 4; ++c) {
    const float f = std::bit_cast<float>(result[c]);
    // NaN saturates to 0.
    result[c] = std::bit_cast<uint32_t>(f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f);
  }
  // The clamp is now part of the value, so the move that carries it no longer needs the flag.
  dest->resultFlags &= ~kScResultSaturate;
}

// ---- evaluation -----------------------------------------------------------------------

uint32_t scEvalIlInstruction(ScCompileState*, const ScIlInstruction* r, uint32_t result1[4],
                             uint32_t result2[4]) {
  // Returns 1 when both results are valid and 0 when the opcode cannot be evaluated, in which case
  // the caller must ignore the results. Sources are taken to be literals with no pending modifier;
  // neither is checked here.
  if (!r || !result1 || !result2) return 0;
  uint32_t s[3][4] = {};
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t c = 0; c < 4; ++c) s[i][c] = r->slot[i].imm[r->slot[i].swizzle[c] & 3];
  const uint32_t op = r->opcode;
  if (floatOpcode(op)) scFlushDenormSources(s, 3);
  for (uint32_t c = 0; c < 4; ++c) result1[c] = result2[c] = 0;

  auto f = [&](uint32_t i, uint32_t c) { return std::bit_cast<float>(s[i][c]); };
  // The sum is copied to all four components, and the write mask later picks the ones stored. For
  // dp2 of (1, 2) and (3, 4) each component gets 11.
  auto dot = [&](uint32_t n) {
    float sum = 0.0f;
    for (uint32_t c = 0; c < n; ++c) sum += f(0, c) * f(1, c);
    for (uint32_t c = 0; c < 4; ++c) result1[c] = std::bit_cast<uint32_t>(sum);
  };
  if (op == kScIl4Dp2 || op == kScIl4Dp3 || op == kScIl4Dp4) {
    dot(op == kScIl4Dp2 ? 2 : op == kScIl4Dp3 ? 3 : 4);
    return 1;
  }
  // Comparisons produce all ones or all zeros, so the result can serve directly as a bit mask.
  auto truth = [](bool b) { return b ? 0xFFFFFFFFu : 0u; };
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t a = s[0][c], b = s[1][c], d = s[2][c];
    const float fa = f(0, c), fb = f(1, c), fc = f(2, c);
    uint32_t& o = result1[c];
    switch (op) {
      case kScIl3Mov: case kScIl4Mov: o = a; break;
      case kScIl4Add: o = std::bit_cast<uint32_t>(fa + fb); break;
      case kScIl4Mul: o = std::bit_cast<uint32_t>(fa * fb); break;
      case kScIl4Mad: o = std::bit_cast<uint32_t>(fa * fb + fc); break;
      case kScIl4Div: o = std::bit_cast<uint32_t>(fa / fb); break;
      case kScIl4Eq: o = truth(fa == fb); break;
      case kScIl4Ne: o = truth(fa != fb); break;
      case kScIl4Ge: o = truth(fa >= fb); break;
      case kScIl4Lt: o = truth(fa < fb); break;
      case kScIl4Min: o = fa < fb ? a : b; break;
      case kScIl4Max: o = fa > fb ? a : b; break;
      case kScIl4Exp: o = scExp2F(a); break;
      case kScIl4Log: o = scLog2F(a); break;
      case kScIl4Frc: o = std::bit_cast<uint32_t>(fa - scFloorF(fa)); break;
      case kScIl4RoundNe: o = std::bit_cast<uint32_t>(scRoundNearestF(fa)); break;
      case kScIl4RoundNi: o = std::bit_cast<uint32_t>(scFloorF(fa)); break;
      case kScIl4RoundPi: o = std::bit_cast<uint32_t>(scCeilF(fa)); break;
      case kScIl4RoundZ: o = std::bit_cast<uint32_t>(scTruncF(fa)); break;
      case kScIl4Sqrt: o = scSqrtF(a); break;
      case kScIl4Rsq: o = std::bit_cast<uint32_t>(1.0f / std::bit_cast<float>(scSqrtF(a))); break;
      case kScIl4Sincos:
        o = std::bit_cast<uint32_t>(std::sin(fa));
        result2[c] = std::bit_cast<uint32_t>(std::cos(fa));
        break;
      case kScIl4Ftoi: o = scFloatToIntSat(fa); break;
      case kScIl4Ftou: o = scFloatToUintSat(fa); break;
      case kScIl4Itof: o = std::bit_cast<uint32_t>(float(asInt(a))); break;
      case kScIl4Utof: o = std::bit_cast<uint32_t>(float(a)); break;
      case kScIl4And: o = a & b; break;
      case kScIl4Or: o = a | b; break;
      case kScIl4Xor: o = a ^ b; break;
      case kScIl4Not: o = ~a; break;
      case kScIl4Iadd: o = a + b; break;
      case kScIl4Ineg: o = 0u - a; break;
      // One case serves both signs because the low 32 bits of a product are the same for signed
      // and unsigned operands.
      case kScIl4Imad: case kScIl4Umad: o = a * b + d; break;
      case kScIl4Imax: o = asInt(a) > asInt(b) ? a : b; break;
      case kScIl4Imin: o = asInt(a) < asInt(b) ? a : b; break;
      case kScIl4Umax: o = a > b ? a : b; break;
      case kScIl4Umin: o = a < b ? a : b; break;
      case kScIl4Ieq: o = truth(a == b); break;
      case kScIl4Ine: o = truth(a != b); break;
      case kScIl4Ige: o = truth(asInt(a) >= asInt(b)); break;
      case kScIl4Ilt: o = truth(asInt(a) < asInt(b)); break;
      case kScIl4Ult: o = truth(a < b); break;
      case kScIl4Uge: o = truth(a >= b); break;
      // Only the low five bits of the count are used, so 33 shifts by 1. Without the mask, a count
      // of 32 or more would be undefined in C++.
      case kScIl4Ishl: o = a << (b & 31); break;
      case kScIl4Ishr: o = uint32_t(asInt(a) >> (b & 31)); break;
      case kScIl4Ushr: o = a >> (b & 31); break;
      // The high half goes to the first result and the low half to the second. For -1 times 2
      // these are 0xFFFFFFFF and 0xFFFFFFFE; the unsigned multiply of the same bits gives 1 and
      // 0xFFFFFFFE.
      case kScIl4Imul: {
        const int64_t p = int64_t(asInt(a)) * int64_t(asInt(b));
        o = uint32_t(uint64_t(p) >> 32);
        result2[c] = uint32_t(uint64_t(p));
        break;
      }
      case kScIl4Umul: {
        const uint64_t p = uint64_t(a) * uint64_t(b);
        o = uint32_t(p >> 32);
        result2[c] = uint32_t(p);
        break;
      }
      case kScIl4Udiv:
        // Dividing by zero yields all ones for both quotient and remainder, and the test also
        // keeps the compiler from executing a division by zero itself.
        o = b ? a / b : 0xFFFFFFFFu;
        result2[c] = b ? a % b : 0xFFFFFFFFu;
        break;
      // The condition is tested as raw bits, so any non-zero pattern, including that of -0.0,
      // selects the second source.
      case kScIl4Movc: o = a ? b : d; break;
      default:
        // An unsupported opcode leaves on the first component, and the fold then only forgets what
        // the instruction writes.
        return 0;
    }
  }
  return 1;
}

// ---- folding --------------------------------------------------------------------------

uint32_t scFoldConstantIlInstruction(ScCompileState* state, ScIlInstruction* r,
                                     ScIlConstantTable* temps, ScIlConstantTable* indexable) {
  if (!state || !r) return kScOk;
  // A predicated write, a shifted result or a literal still carrying a
  // modifier is not folded: the value it leaves is not the evaluated one.
  bool foldable = r->hasDest() && !r->predicated() && r->dst[0].shift == 0;
  for (uint32_t i = 0; i < kScIlSources && foldable; ++i)
    if (r->hasSource(i) && (r->slot[i].type != kTypeLiteral || r->slot[i].modifier != kScModNone))
      foldable = false;
  uint32_t result1[4], result2[4];
  if (!foldable || !scEvalIlInstruction(state, r, result1, result2)) {
    // The instruction still runs with an unknown result, so older constants for its destinations
    // must go. That holds for a predicated write too, since it may or may not happen.
    forgetWrites(r, temps, indexable);
    return kScOk;
  }
  // Copied now because r->dst[1] is reset below, before the second move is filled in.
  ScIlDestOperand second = r->dst[1];
  const bool two = twoDestinations(r->opcode);
  // A null or unmasked second destination needs no move; a udiv that wants only the quotient
  // becomes a single one.
  const bool secondMov = two && second.type != kTypeNull && (second.writeMask & 15);
  // The second move is had before anything changes, so a failure loses no write.
  ScIlInstruction* extra = nullptr;
  if (secondMov) {
    extra = scNewILInstruction(state);
    if (!extra) return kScOutOfMemory;
  }
  // Saturation must come before recording, so that the tables hold the clamped value later reads
  // would see.
  scSaturateFoldedResult(&r->dst[0], result1);
  scSaturateFoldedResult(&second, result2);
  ScHost* host = state->host;
  if (recordWrite(host, r->dst[0], result1, temps, indexable) != kScOk) return kScOutOfMemory;
  if (two && recordWrite(host, second, result2, temps, indexable) != kScOk) return kScOutOfMemory;

  r->opcode = isSm4(state) ? kScIl4Mov : kScIl3Mov;
  r->control = 0;
  r->presence = kScPresenceDest | scPresenceSource(0);
  // Stops short of the destination address slot, which a destination that is still relative needs.
  for (uint32_t i = 1; i < kScIlDestAddressSlot; ++i) r->slot[i] = ScIlOperand{};
  // makeLiteral keeps some fields of the operand it overwrites, so the slot is reset first to drop
  // those of the old source.
  r->slot[0] = ScIlOperand{};
  makeLiteral(&r->slot[0], result1);
  r->dst[1] = ScIlDestOperand{};
  if (extra) {
    // The structure copy would give the new instruction the same index as r, so its own is saved
    // and put back.
    const uint32_t index = extra->index;
    *extra = *r;
    extra->index = index;
    extra->opcode = kScIl4Mov;
    extra->dst[0] = second;
    extra->slot[kScIlDestAddressSlot] = ScIlOperand{};
    makeLiteral(&extra->slot[0], result2);
    // The copied links still point at r's neighbours and are cleared before the instruction is
    // linked in.
    extra->next = extra->prev = nullptr;
    ScIlInstruction* at = r;
    scLinkILInstruction(&at, state, extra, 0);
  }
  return kScOk;
}

// Walks from first up to but not including end; a null end means the rest of the list. After a
// move of 2 into r0.x, an iadd of r0.x and 3 into r1.x becomes a move of 5, and r1.x is known from
// then on.
uint32_t scPropagateIlConstantsPass(ScCompileState* state, ScIlInstruction* first,
                                    ScIlInstruction* end) {
  if (!state) return kScOk;
  ScHost* host = state->host;
  ScIlConstantTable temps{}, indexable{};
  if (tableInit(host, &temps) != kScOk) return kScOutOfMemory;
  if (tableInit(host, &indexable) != kScOk) {
    tableFree(host, &temps);
    return kScOutOfMemory;
  }
  uint32_t status = kScOk;
  for (ScIlInstruction* r = first; r && r != end && status == kScOk; r = r->next) {
    const uint32_t op = r->opcode;
    // This comes before the address is looked up, so the indexable table starts afresh even if
    // propagateDest then settles the index.
    if (r->hasDest() && r->dst[0].type == kTypeIndexable && r->dst[0].relative)
      tableClear(&indexable);
    if (isDeclaration(op)) continue;
    if (isFlowControl(op)) {
      tableClear(&temps);
      tableClear(&indexable);
      continue;
    }
    // Sources are replaced before the destination is recorded or forgotten, because an instruction
    // such as r0 = r0 + 1 reads the old value.
    for (uint32_t i = 0; i < kScIlSources; ++i)
      if (r->hasSource(i)) propagateSource(state, r, i, &temps, &indexable);
    if (r->hasDest()) propagateDest(r, &temps, &indexable);
    if (neverFolded(op)) forgetWrites(r, &temps, &indexable);
    else status = scFoldConstantIlInstruction(state, r, &temps, &indexable);
  }
  // The loop ends on the first failure rather than returning, so both tables are released on every
  // path from here.
  tableFree(host, &temps);
  tableFree(host, &indexable);
  return status;
}

uint32_t scPropagateIlConstants(ScCompileState* state) {
  // Earlier shader models are left unchanged and reported as success.
  if (!state || !isSm4(state)) return kScOk;
  return scPropagateIlConstantsPass(state, state->firstIl, nullptr);
}
