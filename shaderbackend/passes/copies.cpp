// Copy forwarding and redundant-move removal. Copies are recorded one
// component at a time, from moves of temporaries or immediates into
// temporaries whose components stay within one register; a reader is
// rewritten only where it reads one component of the operand, so every
// rewrite reads exactly the value the moved register held.
//
// A write kills the copies of the components it writes (counted on both
// into the next register and around its own); relatively addressed writes
// and calls kill every copy.
#include "shaderbackend/passes/copies.h"

#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/passes/hw_eval.h"
#include "node_walk.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/values.h"
#include "work_seed.h"
#include "shaderbackend/regalloc/wait_moves.h"

namespace {

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kBli = 0x82061921, kRepl = 0x80830ca4;
constexpr uint32_t kTableIdLimit = 0xC9000, kProgramIdLimit = 0xC6FFF;
constexpr uint32_t kGrowBy = 32;

using scnode::guarded;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool isCall(const ScInstruction* n) {
  const uint32_t l = low(n);
  return n->flowKind == kScFlowCall || n->flowKind == kScFlowCallIndirect || l == 0x1911 ||
         l == 0x1913;
}

// The two tables of one pass invocation, and the per-block copy sets of the
// program-wide walk. The compile lock keeps one pass at a time.
struct CopyState {
  ScCopyTable block{};
  ScCopyTable program{};
  uint32_t* sets = nullptr;       // per (phase, block): GEN, KILL, IN
  uint32_t* setOffset = nullptr;  // first block slot of each phase
  uint32_t words = 0;
  uint32_t* gen(uint32_t p, uint32_t b) { return sets + (size_t(setOffset[p]) + b) * 3 * words; }
  uint32_t* kill(uint32_t p, uint32_t b) { return gen(p, b) + words; }
  uint32_t* in(uint32_t p, uint32_t b) { return gen(p, b) + 2 * words; }
};
CopyState gCopies;

ScCopyTable& tableOf(uint32_t selector) {
  return selector == kScBlockCopyTable ? gCopies.block : gCopies.program;
}

void emptyTable(ScCopyTable& t) {
  for (uint32_t& h : t.heads) h = kScNone;
  t.count = 0;
}
void freeTable(ScHost* host, ScCopyTable& t) {
  scFree(host, t.records);
  t = ScCopyTable{};
}

uint32_t appendRecord(ScCompileState* state, ScCopyTable& t, const ScCopyRecord& r) {
  if (t.count >= t.capacity) {
    void* mem = t.records;
    if (scGrowArray(state->host, &mem, &t.capacity, kGrowBy, sizeof(ScCopyRecord)) != kScOk)
      return kScOutOfMemory;
    t.records = static_cast<ScCopyRecord*>(mem);
  }
  ScCopyRecord& n = t.records[t.count];
  n = r;
  n.valid = 1;
  n.nextSrc = t.heads[r.src % 32];
  n.nextDst = t.heads[32 + r.dst % 32];
  t.heads[r.src % 32] = t.count;
  t.heads[32 + r.dst % 32] = t.count;
  ++t.count;
  return kScOk;
}

// Walks one chain, unlinking dead records; f(index) returns true to stop.
template <typename F>
void walkChain(ScCopyTable& t, uint32_t head, bool sourceChain, F f) {
  uint32_t* link = &t.heads[head];
  for (uint32_t steps = 0; *link != kScNone && *link < t.count && steps <= t.count; ++steps) {
    ScCopyRecord& r = t.records[*link];
    uint32_t* next = sourceChain ? &r.nextSrc : &r.nextDst;
    if (!r.valid) {
      *link = *next;
      continue;
    }
    const uint32_t index = *link;
    if (f(index)) return;
    if (!t.records[index].valid) {
      *link = *next;
      continue;
    }
    link = next;
  }
}

void setBit(uint32_t* bits, uint32_t i) { bits[i / 32] |= 1u << (i % 32); }
void clearBit(uint32_t* bits, uint32_t i) { bits[i / 32] &= ~(1u << (i % 32)); }
bool testBit(const uint32_t* bits, uint32_t i) { return bits[i / 32] >> (i % 32) & 1; }

// Every register component a write of `n` may change.
// The components a write may change: its component count from its first
// component, both run on within the register and on into the next one; two
// for the 0x0400 and 0x0500 words, four for loads and samples.
template <typename F>
void forEachWrittenId(const ScInstruction* n, F f) {
  const uint32_t l = low(n);
  uint32_t span = (n->extraComponents & 3) + 1;
  if ((l & 0xFEFF) == 0x0400 && span < 2) span = 2;
  if (l >= 0x0E00 && l <= 0x18FF) span = 4;
  const uint32_t r = n->dst.reg;
  for (uint32_t k = 0; k < span; ++k) {
    f(r + k);
    if (((r & 3) + k) > 3) f((r & ~3u) | ((r + k) & 3));
  }
}
bool killsEverything(const ScInstruction* n) {
  return isCall(n) || (scInstructionWritesDest(n) && n->dst.relBase != -1);
}
bool writesRegisters(const ScInstruction* n) {
  return scInstructionWritesDest(n) || n->dst.kind == kScKindGeneral ||
         n->dst.kind == kScKindPredicate;
}

// The instructions copies are forwarded into: plain arithmetic and the flow
// words, each operand read in one component.
bool forwardsInto(const ScInstruction* n) {
  const uint32_t l = low(n);
  if (n->opcode == kBli || (l & 0xFEFF) == 0x0400) return false;
  return l < 0x0E00 || (l >= 0x1900 && l <= 0x19FF);
}

// Samples, loads and stores, exports, constant and input loads,
// interpolations and the shared-memory operations. SAMP_EX, the extension
// word of the sample before it, keeps its operands with that sample's.
bool forwardsIntoMemoryOperation(const ScInstruction* n) {
  const uint32_t l = low(n);
  return l >= 0x0E00 && l <= 0x18FF && l != 0x0FF0;
}

// A level (SAMP_L, SAMP_LD) or sample index (SAMP_LD2DMS) that is a copy of
// an immediate goes into the sample's immediate field, and the payload loses
// its last component. The code words carry no immediate field, so only an
// immediate that encodes as zero is taken; the payload must keep one
// coordinate, and buffers (whose loads carry no level) stay.
constexpr uint32_t kSampL = 0x80230f08, kSampLd = 0x80230f10, kSampLd2dms = 0x80230f24,
                   kSampLImm = 0x80230f30, kSampLdImm = 0x80230f34, kSampLd2dmsImm = 0x80230f38,
                   kSampEx = 0x80260ff0;
constexpr uint32_t kSampleImmediateFlag = 1u << 9, kSampleImmediateShift = 10;
constexpr uint32_t kDimensionBuffer = 1;

const ScCopyRecord* blockCopyOf(ScCompileState* state, uint32_t reg, uint32_t kind) {
  const int32_t c = scFindCopyByDest(state, reg, kind);
  return c < 0 ? nullptr : &gCopies.block.records[c];
}

bool takeImmediateLevel(ScCompileState* state, ScInstruction* n) {
  if (n->opcode != kSampL && n->opcode != kSampLd && n->opcode != kSampLd2dms) return false;
  ScOperand& o = n->src[0];
  if (o.kind != kScKindGeneral || o.reg >= kTableIdLimit || o.relBase != -1) return false;
  const uint32_t last = n->componentMask >> 24 & 3;
  if (last == 0 || last == 3 || (n->sampleImmediate & kSampleImmediateFlag)) return false;
  if (!n->next || n->next->opcode == kSampEx || n->resourceIndex || n->samplerIndex) return false;
  if (n->groupFlags & (kScGroupNext | kScGroupPair)) return false;
  if (n->addressMask() != (2u << last) - 1) return false;
  const uint32_t resource = n->componentMask >> 4 & 0xFF;
  if (n->opcode != kSampLd2dms &&
      (resource >= kScResourceSlots || state->resources[resource].dimension == kDimensionBuffer))
    return false;
  const ScCopyRecord* c = blockCopyOf(state, (o.reg & ~3u) | ((o.reg + last) & 3), o.kind);
  if (!c || c->srcType != kScKindImmediate) return false;
  uint32_t value = c->src, opcode = kSampLd2dmsImm;
  if (n->opcode == kSampL) {
    float level;
    memcpy(&level, &value, sizeof level);
    value = uint32_t(scFloatToFixed4_8(level));
    opcode = kSampLImm;
  } else if (n->opcode == kSampLd) {
    if (value > 8191) return false;
    opcode = kSampLdImm;
  }
  if ((value & 0x1FFF) != 0) return false;
  n->opcode = opcode;
  n->sampleImmediate = (n->sampleImmediate & ~(0x1FFFu << kSampleImmediateShift)) |
                       kSampleImmediateFlag | (value & 0x1FFF) << kSampleImmediateShift;
  const uint32_t now = last - 1;
  n->componentMask = (n->componentMask & ~(3u << 24)) | now << 24;
  n->sampleCode = uint8_t((n->sampleCode & ~3u) | now);
  n->setAddressMask((2u << now) - 1);
  return true;
}


// ---- immediate input indexes ----

constexpr uint32_t kIld = 0x84131100, kIldIo = 0x84131101, kIldIv = 0x84071102,
                   kIldIvo = 0x84071103;
constexpr uint32_t kKindInline = 19;
// The load word of ILD and ILD_IO: the vertex index in bits 0-9, the array
// kind in bits 10-11, bit 12 a named vertex. ILD_IV and ILD_IVO carry the
// kind in bits 2-3 of source 2.
constexpr uint32_t kLoadWordVertex = 0x3FF, kLoadWordNamed = 1u << 12;

uint32_t programTypeOf(const ScCompileState* state) { return state->versionWord >> 16; }
bool isInputLoad(const ScInstruction* n) { return low(n) >= 0x1100 && low(n) <= 0x1107; }
bool isInterpolation(const ScInstruction* n) { return low(n) >= 0x1400 && low(n) <= 0x1441; }

// The array kind of an input load: 1 control points (hull) or patch
// constants (domain), 2 patch constants (hull), 0 plain inputs.
uint32_t loadKind(const ScInstruction* n) {
  if (n->opcode == kIldIv || n->opcode == kIldIvo)
    return n->src[2].kind == kScKindImmediate ? n->src[2].reg >> 2 & 3 : 0;
  return n->src[1].kind == kScKindImmediate ? n->src[1].reg >> 10 & 3 : 0;
}

// A load or interpolation that now names input register `slot` directly
// carries the marks translation gives a direct access: the slot in its input
// index word and, where the signature lays the input out by the access
// (every program but hull and domain, plain inputs only), its components
// marked used, interpolated ones flagged as such.
void nameDirectInput(ScCompileState* state, ScInstruction* n, uint32_t slot) {
  n->inputReg = int32_t(slot);
  const uint32_t type = programTypeOf(state);
  if (type == kScProgramHull || type == kScProgramDomain || slot >= kScInputRegisters) return;
  if (isInputLoad(n) && loadKind(n) != 0) return;
  const uint32_t lo = isInterpolation(n) ? n->dst.reg & 3 : 0;
  const uint32_t count = (n->extraComponents > 3 ? 3 : n->extraComponents) + 1;
  if (isInterpolation(n)) n->inputComponent = int32_t(lo);
  for (uint32_t c = lo; c < lo + count && c < kScComponents; ++c) {
    scMarkSignatureComponent(state, slot, c, 1);
    ScSignatureEntry& e = state->inputTable.entries[slot][c];
    if (isInterpolation(n) && low(n) != 0x1400 && (e.flags & kScSignatureUsed) &&
        (e.flags & kScSignatureInterpolated))
      e.interpolation |= 1;
  }
}

bool predicateValueReader(const ScInstruction* n) {
  const uint32_t l = low(n);
  if ((l >= 0x0803 && l <= 0x0806) || l == 0x08a4 || l == 0x08a5) return true;
  switch (l & 0xFBFF) {
    case 0x0888: case 0x0889: case 0x088a: case 0x088b: case 0x0894: case 0x08a1: case 0x08a2:
      return true;
    default:
      return false;
  }
}

// The guards of `n` that read a copy: a copy of a predicate takes its
// register; a copy of true or false decides the guard, which then goes (the
// guard holds) or leaves an instruction that never runs (`removable`).
// Branches and the members of fused pairs keep guards that decide.
uint32_t forwardIntoGuards(ScCompileState* state, ScInstruction* n, uint32_t* removable) {
  if (n->opcode == kBli) return 0;
  const uint32_t l = low(n);
  const bool emits = (l >= 0x1800 && l <= 0x1802) || (l >= 0x1805 && l <= 0x1808) ||
                     (l >= 0x180a && l <= 0x180d);
  const bool operandGuard = n->predicates[3].predUsed != 0;
  bool otherGuards = false;
  for (uint32_t g = 0; g < 3; ++g) otherGuards |= n->predicates[g].predUsed != 0;
  const bool mayDecide = !n->isBranch() && n->flowKind == 0 && n->target == nullptr &&
                         !(n->groupFlags & (kScGroupNext | kScGroupPair));
  uint32_t changed = 0;
  // With its predicate operand set an instruction runs by that alone.
  for (uint32_t g = operandGuard ? 3 : 0; g < (operandGuard ? 4u : 3u); ++g) {
    ScGuard& guard = n->predicates[g];
    if (!guard.predUsed || guard.predReg >= kTableIdLimit) continue;
    if (guard.predReg == 6144 && emits) continue;
    const ScCopyRecord* c = blockCopyOf(state, guard.predReg, kScKindPredicate);
    if (!c) continue;
    if (c->srcType == kScKindPredicate) {
      guard.predReg = c->src;
      changed = 1;
      continue;
    }
    if (c->srcType != kScKindImmediate || (c->src != 0 && c->src != ~0u) || !mayDecide) continue;
    const bool holds = (c->src == ~0u) != (guard.predNegate != 0);
    if (!holds) {
      if (removable) *removable = 1;
      return 1;
    }
    // A predicate operand that holds leaves the guard entries to decide.
    if (g == 3 && otherGuards) continue;
    guard = ScGuard{};
    changed = 1;
  }
  return changed;
}

}  // namespace

uint32_t scCheckConstantIndex(ScCompileState* state, ScInstruction* n, uint32_t source) {
  const uint32_t type = programTypeOf(state);
  const uint32_t kind = isInputLoad(n) ? loadKind(n) : n->inputFlags & 3;
  // The register limit: the entry count of the signature the access reads
  // (with the counts dropped for relative addressing, its highest declared
  // register).
  const ScSignatureTable* table = &state->inputTable;
  if (type == kScProgramHull && kind == 1) table = &state->outputTable;
  if ((type == kScProgramHull && kind == 2) || (type == kScProgramDomain && kind == 1))
    table = &state->patchTable;
  const uint32_t registers = table->registerCount ? table->registerCount : table->highestDeclared;
  // The vertex limit: the highest vertex or control point the access may name.
  const uint32_t inputPoints = state->controlPointCount & 0x3F;
  const uint32_t outputPoints = state->controlPointCount >> 6 & 0x3F;
  uint32_t vertices = 0;
  if (type == kScProgramHull && kind == 1) vertices = outputPoints ? outputPoints - 1 : 0;
  else if (type == kScProgramHull && kind != 2) vertices = inputPoints ? inputPoints - 1 : 0;
  else if (type == kScProgramDomain && kind != 1) vertices = inputPoints ? inputPoints - 1 : 0;
  else if (type == kScProgramGeometry) {
    static constexpr uint8_t kPrimitiveVertices[7] = {1, 2, 3, 7, 7, 4, 6};
    const uint32_t p = state->geometryInputPrimitive & 0x3F;
    vertices = p >= 1 && p <= 7 ? kPrimitiveVertices[p - 1] - 1u : 6;
  }
  // A register the signature tables cannot hold is out of range too.
  auto beyond = [&](const ScOperand& o, uint32_t limit) {
    return o.reg >= kScInputRegisters || o.reg > limit;
  };
  bool outside = false;
  if (isInputLoad(n)) {
    const ScOperand& r = n->src[0];
    if (r.kind == kScKindImmediate || r.kind == kScKindInput) outside = beyond(r, registers);
    const ScOperand& v = n->src[1];
    if (v.kind == kScKindImmediate) {
      // ILD and ILD_IO carry the vertex in their load word.
      const uint32_t vertex =
          n->opcode == kIld || n->opcode == kIldIo ? v.reg & kLoadWordVertex : v.reg;
      outside |= vertex > vertices;
    }
  } else if (isInterpolation(n) && source < 3) {
    const ScOperand& r = n->src[source];
    if (r.kind == kScKindImmediate || r.kind == kScKindInput) outside = beyond(r, registers);
  }
  if (!outside) return 0;
  // Past the end of the signature: the access reads zero.
  n->opcode = kFmov;
  ScOperand& s = n->src[0];
  s.kind = kKindInline;
  s.reg = 0;
  s.modifier = 0;
  s.relBase = -1;
  s.latencyFlags = uint8_t(s.latencyFlags | kScOperandScalar);
  n->src[1].kind = n->src[2].kind = kScKindNull;
  n->inputReg = -1;
  return 1;
}

namespace {

// An immediate that reaches the index of an input load or interpolation
// makes the access direct: the input is named in source 0 (ILD_IO becomes
// ILD, ILD_IVO becomes ILD_IV) and a vertex index in source 1 goes into the
// load word (ILD_IV becomes ILD, ILD_IVO becomes ILD_IO). 1 when the
// instruction changed.
uint32_t forwardInputIndex(ScCompileState* state, ScInstruction* n) {
  const bool load = n->opcode == kIldIo || n->opcode == kIldIv || n->opcode == kIldIvo;
  // The interpolations that read an input by an index register (constant,
  // linear, centroid and per-sample); the others take no input index.
  const uint32_t l = low(n);
  const bool indexedInterpolation = l == 0x1400 || l == 0x1401 || l == 0x1402 || l == 0x1420;
  if (!load && !indexedInterpolation) return 0;
  auto immediateOf = [&](const ScOperand& o, uint32_t* value) {
    if (o.kind != kScKindGeneral || o.reg >= kTableIdLimit || o.relBase != -1) return false;
    const ScCopyRecord* c = blockCopyOf(state, o.reg, o.kind);
    if (!c || c->srcType != kScKindImmediate) return false;
    *value = c->src;
    return true;
  };
  uint32_t value = 0;
  if (indexedInterpolation) {
    if (!(n->opcode & 0x20000) || !immediateOf(n->src[0], &value)) return 0;
    n->src[0].kind = kScKindInput;
    n->src[0].reg = value;
    if (!scCheckConstantIndex(state, n, 0)) nameDirectInput(state, n, value);
    return 1;
  }
  uint32_t changed = 0;
  if ((n->opcode == kIldIo || n->opcode == kIldIvo) && immediateOf(n->src[0], &value)) {
    n->opcode = n->opcode == kIldIo ? kIld : kIldIv;
    n->src[0].kind = kScKindInput;
    n->src[0].reg = value;
    changed = 1;
    if (scCheckConstantIndex(state, n, 0)) return 1;
    nameDirectInput(state, n, value);
  }
  if ((n->opcode == kIldIv || n->opcode == kIldIvo) && n->src[2].kind == kScKindImmediate &&
      immediateOf(n->src[1], &value) && value <= kLoadWordVertex) {
    const uint32_t kind = loadKind(n);
    n->opcode = n->opcode == kIldIv ? kIld : kIldIo;
    n->src[1].kind = kScKindImmediate;
    n->src[1].reg = value | kind << 10 | kLoadWordNamed;
    n->src[2].kind = kScKindNull;
    n->src[2].reg = 0;
    changed = 1;
    if (scCheckConstantIndex(state, n, 1)) return 1;
    if (n->opcode == kIld && n->src[0].kind == kScKindInput)
      nameDirectInput(state, n, n->src[0].reg);
  }
  return changed;
}

// An immediate that reaches the dynamic index of an indexed temporary
// (ITML's source 0, ITMS's destination) makes the access direct: the index
// goes (register 0 of the null type) and its register count, four words
// each, joins the offset in source 1. 1 when the instruction changed.
constexpr uint32_t kItml = 0x84830e00, kItms = 0x84820e01;

uint32_t forwardMemoryIndex(ScCompileState* state, ScInstruction* n) {
  if (n->opcode != kItml && n->opcode != kItms) return 0;
  auto direct = [&](auto& index) -> uint32_t {
    if (index.kind != kScKindGeneral || index.reg >= kTableIdLimit || index.relBase != -1)
      return 0;
    const ScCopyRecord* c = blockCopyOf(state, index.reg, index.kind);
    if (!c || c->srcType != kScKindImmediate) return 0;
    index.kind = kScKindNull;
    index.reg = 0;
    n->src[1].reg += 4 * c->src;
    return 1;
  };
  return n->opcode == kItml ? direct(n->src[0]) : direct(n->dst);
}

}  // namespace

uint32_t scInstructionReadMask(const ScInstruction* n) {
  const uint32_t l = low(n);
  uint32_t mask = 0;
  if (n->opcode & 0x20000) mask |= 1;
  if (n->opcode & 0x40000) mask |= 2;
  if ((l >= 0x180A && l <= 0x180D) || l < 0x0400) mask |= 4;
  return mask;
}

uint32_t scInstructionWritesDest(const ScInstruction* n) {
  return (n->opcode & kScOpWritesDest) ? 1 : 0;
}

namespace {

// Predicates that instructions also set without naming them: the flag
// predicates of carry writers and the pixel predicate.
bool implicitlyWrittenPredicate(uint32_t id) { return id == 6144 || (id >= 5136 && id < 5156); }

// A move into a predicate register copies a predicate, or (FMOV) the
// immediate true (all ones) or false (0) a predicate holds exactly.
bool predicateCopy(const ScInstruction* n) {
  const ScOperand& s = n->src[0];
  if (n->extraComponents != 0 || implicitlyWrittenPredicate(n->dst.reg)) return false;
  if (s.kind == kScKindPredicate) return !implicitlyWrittenPredicate(s.reg);
  return n->opcode == kFmov && s.kind == kScKindImmediate && (s.reg == 0 || s.reg == ~0u);
}

}  // namespace

uint32_t scIsRecordableCopy(const ScInstruction* n, uint32_t programTable) {
  if (n->opcode != kFmov && n->opcode != kMov) return 0;
  const ScOperand& s = n->src[0];
  const bool immediate = s.kind == kScKindImmediate;
  if (s.modifier != 0 || n->srcShift != 0) return 0;
  if (n->dst.kind == kScKindPredicate) {
    if (!predicateCopy(n)) return 0;
  } else if ((s.kind != kScKindGeneral && !immediate) || n->dst.kind != kScKindGeneral) {
    return 0;
  }
  if (scDestModifierBits(*n) != 0 || scDestScaleCode(*n) != 0) return 0;
  if ((!immediate && s.relBase != -1) || n->dst.relBase != -1 || guarded(n)) return 0;
  if ((n->passFlags1 & kScKeepInstruction) || (n->groupFlags & (kScGroupNext | kScGroupPair)))
    return 0;
  if (n->dst.reg >= kTableIdLimit || n->extraComponents > 3) return 0;
  if (!immediate && (s.reg >= kTableIdLimit || s.reg == n->dst.reg)) return 0;
  // Several components: each within its register on both sides, so that
  // component i of the move copies source component i.
  const bool replicated = immediate || (s.latencyFlags & kScOperandScalar);
  if ((n->dst.reg & 3) + n->extraComponents > 3) return 0;
  if (!replicated && (s.reg & 3) + n->extraComponents > 3) return 0;
  if (programTable && n->dst.reg + n->extraComponents > kProgramIdLimit) return 0;
  return 1;
}

// Component i of a recordable move: its destination and source ids.
uint32_t scCopyComponentSource(const ScInstruction* move, uint32_t i) {
  const ScOperand& s = move->src[0];
  return s.kind == kScKindImmediate || (s.latencyFlags & kScOperandScalar) ? s.reg : s.reg + i;
}

uint32_t scIsMoveIntoItself(const ScInstruction* n) {
  if (n->opcode != kFmov && n->opcode != kMov) return 0;
  const ScOperand& s = n->src[0];
  if (s.reg != n->dst.reg || s.kind != n->dst.kind || s.kind == kScKindFixed62) return 0;
  if (s.kind == kScKindImmediate || s.modifier != 0 || n->srcShift != 0) return 0;
  if (scDestModifierBits(*n) != 0 || scDestScaleCode(*n) != 0) return 0;
  if (n->extraComponents != 0 && (s.latencyFlags & kScOperandScalar)) return 0;
  if (s.relBase != -1 || n->dst.relBase != -1 || guarded(n)) return 0;
  if ((n->passFlags1 & kScKeepInstruction) || (n->groupFlags & (kScGroupNext | kScGroupPair)))
    return 0;
  return 1;
}

uint32_t scResetCopyTable(ScCompileState* state, uint32_t phase, uint32_t block, uint32_t table,
                          uint32_t seed) {
  ScCopyTable& t = tableOf(table);
  emptyTable(t);
  if (!t.records) {
    void* mem = nullptr;
    if (scAlloc(state->host, kGrowBy * sizeof(ScCopyRecord), &mem) != kScOk) return kScOutOfMemory;
    t.records = static_cast<ScCopyRecord*>(mem);
    t.capacity = kGrowBy;
  }
  if (!seed || table != kScBlockCopyTable || !gCopies.sets) return kScOk;
  // Only the copies available on every path into the block are seeded.
  const uint32_t* in = gCopies.in(phase, block);
  for (uint32_t i = 0; i < gCopies.program.count; ++i) {
    if (!testBit(in, i)) continue;
    ScCopyRecord r = gCopies.program.records[i];
    r.origin = 0;
    if (appendRecord(state, t, r) != kScOk) return kScOutOfMemory;
  }
  return kScOk;
}

uint32_t scRecordCopy(ScCompileState* state, const ScInstruction* move, uint32_t extraMask,
                      uint32_t table, uint32_t origin) {
  ScCopyTable& t = tableOf(table);
  for (uint32_t i = 0; i <= move->extraComponents && i < 4; ++i) {
    ScCopyRecord r{};
    r.dst = move->dst.reg + i;
    r.src = scCopyComponentSource(move, i);
    r.dstType = move->dst.kind;
    r.srcType = move->src[0].kind;
    r.origin = origin;
    r.move = const_cast<ScInstruction*>(move);
    r.selector = move->src[0].selector;
    if (scFindCopy(state, r.dst, r.dstType, r.src, r.srcType, table) < 0)
      if (appendRecord(state, t, r) != kScOk) return kScOutOfMemory;
    // The records per write-mask selector carry the same copy.
    for (uint32_t j = 0; j < 4; ++j) {
      if (!(extraMask >> j & 1)) continue;
      r.selector = uint8_t(j);
      if (appendRecord(state, t, r) != kScOk) return kScOutOfMemory;
    }
  }
  return kScOk;
}

void scKillCopies(ScCompileState*, uint32_t reg, uint32_t type, uint32_t* bits, uint32_t collect,
                  uint32_t table) {
  ScCopyTable& t = tableOf(table);
  if (!t.records) return;
  auto visit = [&](uint32_t i) {
    ScCopyRecord& r = t.records[i];
    if ((r.dst == reg && r.dstType == type) || (r.src == reg && r.srcType == type)) {
      if (collect) {
        if (bits) setBit(bits, i);
      } else {
        r.valid = 0;
      }
    }
    return false;
  };
  walkChain(t, reg % 32, true, visit);
  walkChain(t, 32 + reg % 32, false, visit);
}

int32_t scFindCopyByDest(ScCompileState*, uint32_t reg, uint32_t type) {
  ScCopyTable& t = gCopies.block;
  if (!t.records) return -1;
  int32_t found = -1;
  walkChain(t, 32 + reg % 32, false, [&](uint32_t i) {
    if (t.records[i].dst == reg && t.records[i].dstType == type) found = int32_t(i);
    return found >= 0;
  });
  return found;
}

int32_t scFindCopy(ScCompileState*, uint32_t dst, uint32_t dstType, uint32_t src,
                   uint32_t srcType, uint32_t table) {
  ScCopyTable& t = tableOf(table);
  if (!t.records) return -1;
  int32_t found = -1;
  auto match = [&](uint32_t i) {
    const ScCopyRecord& r = t.records[i];
    if (r.dst == dst && r.dstType == dstType && r.src == src && r.srcType == srcType)
      found = int32_t(i);
    return found >= 0;
  };
  walkChain(t, src % 32, true, match);
  if (found < 0) walkChain(t, 32 + dst % 32, false, match);
  return found;
}

namespace {
uint32_t forwardIntoSources(ScCompileState* state, ScInstruction* n);
uint32_t forwardIntoMemorySources(ScCompileState* state, ScInstruction* n);
}  // namespace

uint32_t scForwardCopiesIntoOperands(ScCompileState* state, ScInstruction* n,
                                     uint32_t* removable) {
  if (removable) *removable = 0;
  uint32_t changed = 0;
  if (takeImmediateLevel(state, n) || forwardInputIndex(state, n) || forwardMemoryIndex(state, n))
    changed = 1;
  else if (forwardsInto(n)) changed = forwardIntoSources(state, n);
  else if (forwardsIntoMemoryOperation(n)) changed = forwardIntoMemorySources(state, n);
  if (forwardIntoGuards(state, n, removable)) changed = 1;
  return changed;
}

namespace {

uint32_t forwardIntoSources(ScCompileState* state, ScInstruction* n) {
  uint32_t changed = 0;
  const uint32_t reads = scInstructionReadMask(n);
  auto copyOf = [&](uint32_t reg, uint32_t kind) { return blockCopyOf(state, reg, kind); };
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(reads >> i & 1)) continue;
    ScOperand& o = n->src[i];
    const bool predicate = o.kind == kScKindPredicate;
    if ((o.kind != kScKindGeneral && !predicate) || o.reg >= kTableIdLimit || o.relBase != -1)
      continue;
    // The further components read: none for a replicated source. They stay
    // within the operand's register.
    const bool scalar = o.latencyFlags & kScOperandScalar;
    const uint32_t span = scalar || predicate ? 0 : n->extraComponents;
    if (span > 3 || (o.reg & 3) + span > 3) continue;
    // REPL reads the one component its select names.
    if (span > 0 && n->opcode == kRepl) continue;
    const ScCopyRecord* c0 = copyOf(o.reg, o.kind);
    if (!c0) continue;
    // Every component read must be a copy: all of one source (the operand
    // becomes replicated) or of consecutive source components.
    bool same = true, advanced = true;
    for (uint32_t k = 1; k <= span; ++k) {
      const ScCopyRecord* ck = copyOf(o.reg + k, o.kind);
      if (!ck || ck->srcType != c0->srcType) {
        same = advanced = false;
        break;
      }
      same &= ck->src == c0->src;
      advanced &= ck->src == c0->src + k;
    }
    if (!same && !advanced) continue;
    const uint32_t src = c0->src, srcType = c0->srcType;
    // The compares, bounds and packs that take a predicate as a value take
    // none of its copies.
    if (srcType == kScKindPredicate && predicateValueReader(n)) continue;
    // A predicate read as a source takes only another predicate.
    if (predicate && srcType != kScKindPredicate) continue;
    if (srcType == kScKindImmediate) {
      // An immediate goes only into arithmetic that reads no other immediate.
      if (!same || low(n) >= 0x0E00) continue;
      bool other = false;
      for (uint32_t j = 0; j < 3; ++j)
        other |= j != i && (reads >> j & 1) && n->src[j].kind == kScKindImmediate;
      if (other) continue;
    } else if (!same && (src & 3) + span > 3) {
      continue;
    }
    o.reg = src;
    o.kind = srcType;
    if (srcType != kScKindImmediate && span > 0 && same)
      o.latencyFlags = uint8_t(o.latencyFlags | kScOperandScalar);
    changed = 1;
  }
  return changed;
}

// The stores and global reductions, whose source 1 is the data: STT, STR,
// STS, their indexed forms and the GM_REDU family.
bool storesData(uint32_t l) {
  return (l >= 0x1812 && l <= 0x181B && (l & 2)) || (l >= 0x1880 && l <= 0x18B0);
}

// The components of source i a memory operation reads, as offsets from the
// operand's component: what the operation reads (the per-component mask of
// a payload of samples, EMIT, EMITCUT and the memory words; the memory
// component mask of the data of stores and global reductions; component 0
// of the loads that read one) joined with what the allocation reads there
// (as many components as the operation writes, all four for EMITCLR, one
// for the one-component loads and a replicated source).
uint32_t memoryReadOffsets(const ScInstruction* n, uint32_t i) {
  const uint32_t l = low(n);
  if (n->src[i].latencyFlags & kScOperandScalar) return 1;
  if (l == 0x1808) return 0xF;
  if (i == 1 && storesData(l)) return n->sampleWriteMask() & 0xF;
  const bool one =
      l == 0x0E00 || l == 0x0E02 || (l >= 0x1001 && l <= 0x1440 && l != 0x112A && l != 0x112B);
  const uint32_t all = one ? 1 : (1u << ((n->extraComponents & 3) + 1)) - 1;
  const bool payload = (l >= 0x0F00 && l <= 0x0FFF) || l == 0x1800 || l == 0x1801 ||
                       (l >= 0x1810 && l <= 0x18E0);
  return i == 0 && payload ? (n->addressMask() | all) & 0xF : all;
}

// A memory operation names one register for a source and reads the
// components it needs from there. A payload (several components read, or
// one of a payload word) takes its copies when every component read is a
// copy of the same component of one other temporary register: the value
// then sits in that register as it sat in the moved one. An index, address
// or datum the operation reads in one component (the loads that read
// component 0, and the address of ITMS) takes a copy of any component. Not
// taken: immediates (the words name no immediate there, and a payload would
// read past the one component an immediate is loaded into), copies from
// other components into a payload (a payload starts at its own component),
// replicated forms (a payload is not read replicated), and the address of
// ITMS when it stores more than one component (the allocation reads that
// many components of it), and exports of output registers.
uint32_t forwardIntoMemorySources(ScCompileState* state, ScInstruction* n) {
  const uint32_t l = low(n);
  const bool exports = (l >= 0x1800 && l <= 0x1802) || (l >= 0x1805 && l <= 0x1808) ||
                       (l >= 0x180a && l <= 0x180d);
  const bool oneComponent =
      l == 0x0E00 || l == 0x0E02 || (l >= 0x1001 && l <= 0x1440 && l != 0x112A && l != 0x112B);
  // The id the operand reads once its copies are taken, or kScNone.
  auto copied = [&](uint32_t reg, uint32_t kind, uint32_t offsets, bool anyComponent) {
    if (kind != kScKindGeneral || reg >= kTableIdLimit || !offsets) return kScNone;
    // An export of an output register keeps reading it: dead-code
    // elimination keeps the writes of output registers, so the move would
    // stay behind.
    if (exports && reg > kProgramIdLimit) return kScNone;
    if (anyComponent) {
      const ScCopyRecord* c = blockCopyOf(state, reg, kind);
      return c && c->srcType == kScKindGeneral ? c->src : kScNone;
    }
    uint32_t from = kScNone;
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(offsets >> k & 1)) continue;
      if ((reg & 3) + k > 3) return kScNone;
      const ScCopyRecord* c = blockCopyOf(state, reg + k, kind);
      if (!c || c->srcType != kScKindGeneral || (c->src & 3) != ((reg + k) & 3)) return kScNone;
      if (from != kScNone && (c->src & ~3u) != from) return kScNone;
      from = c->src & ~3u;
    }
    return from == kScNone ? kScNone : from | (reg & 3);
  };
  uint32_t changed = 0;
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(reads >> i & 1)) continue;
    // CLD_IC's source 0 is no register of its word.
    if (i == 0 && l == 0x1002) continue;
    ScOperand& o = n->src[i];
    // A source another node computes the address of stays with that node.
    if (o.relBase != -1 || o.addressLink) continue;
    const uint32_t offsets = memoryReadOffsets(n, i);
    const uint32_t id = copied(o.reg, o.kind, offsets, oneComponent && offsets == 1);
    if (id == kScNone || id == o.reg) continue;
    o.reg = id;
    changed = 1;
  }
  if (n->opcode == kItms && (n->extraComponents & 3) == 0 && n->dst.relBase == -1 &&
      !n->dst.addressLink) {
    const uint32_t id = copied(n->dst.reg, n->dst.kind, 1, true);
    if (id != kScNone && id != n->dst.reg) {
      n->dst.reg = id;
      changed = 1;
    }
  }
  return changed;
}

}  // namespace

uint32_t scRemoveMovesInBlock(ScCompileState* state, uint32_t phase, uint32_t block,
                              uint32_t seeded, uint32_t* changed) {
  if (const uint32_t st = scResetCopyTable(state, phase, block, kScBlockCopyTable, seeded);
      st != kScOk)
    return st;
  ScBlock& b = state->program->phases[phase].blocks[block];
  for (ScInstruction* n = b.first; n;) {
    ScInstruction* next = n == b.last ? nullptr : n->next;
    if (scIsMoveIntoItself(n)) {
      scRemoveInstruction(state, phase, block, n);
      if (changed) *changed = 1;
      n = next;
      continue;
    }
    uint32_t removable = 0;
    if (scForwardCopiesIntoOperands(state, n, &removable) && changed) *changed = 1;
    if (removable) {
      // Its guard never holds: it never runs.
      scRemoveInstruction(state, phase, block, n);
      if (changed) *changed = 1;
      n = next;
      continue;
    }
    if (killsEverything(n)) {
      emptyTable(gCopies.block);
    } else if (writesRegisters(n) && n->dst.kind != kScKindSpecial1 &&
               n->dst.kind != kScKindRelative) {
      forEachWrittenId(n, [&](uint32_t id) {
        scKillCopies(state, id, n->dst.kind, nullptr, 0, kScBlockCopyTable);
      });
    }
    if (scIsRecordableCopy(n, 0))
      if (const uint32_t st = scRecordCopy(state, n, 0, kScBlockCopyTable, 0); st != kScOk)
        return st;
    n = next;
  }
  return kScOk;
}

void scDfTransfer5(uint32_t* dst, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) dst[w] &= (n->meet[w] | n->gen[w]) & ~n->kill[w];
}
void scDfMeetIntersect5(uint32_t* dst, const uint32_t* src, const ScWorkEntry*, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) dst[w] &= src[w];
}

namespace {

// Calls f(phase, block, the block) for every valid, not skipped block.
template <typename F>
void forEachBlock(ScCompileState* state, F f) {
  scnode::forEachBlock(state, [&](uint32_t p, uint32_t b) {
    f(p, b, state->program->phases[p].blocks[b]);
  });
}

// The program copy table and every block's GEN and KILL sets.
uint32_t collectProgramCopies(ScCompileState* state) {
  if (const uint32_t st = scResetCopyTable(state, 0, 0, kScProgramCopyTable, 0); st != kScOk)
    return st;
  uint32_t status = kScOk;
  forEachBlock(state, [&](uint32_t, uint32_t, ScBlock& b) {
    for (ScInstruction* n = b.first; n && status == kScOk; n = n == b.last ? nullptr : n->next)
      if (scIsRecordableCopy(n, 1)) status = scRecordCopy(state, n, 0, kScProgramCopyTable, 0);
  });
  if (status != kScOk) return status;
  ScProgram* program = state->program;
  const uint32_t words = (gCopies.program.count + 31) / 32;
  uint32_t slots = 0;
  void* mem = nullptr;
  if (scAlloc(state->host, (state->phaseCount ? state->phaseCount : 1) * 4, &mem) != kScOk)
    return kScOutOfMemory;
  gCopies.setOffset = static_cast<uint32_t*>(mem);
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    gCopies.setOffset[p] = slots;
    slots += program->phases[p].blocks ? program->phases[p].blockCount : 0;
  }
  const uint64_t bytes = uint64_t(slots ? slots : 1) * 3 * (words ? words : 1) * 4;
  if (bytes > 0x7FFFFFFFu) return kScOutOfMemory;
  mem = nullptr;
  if (scAlloc(state->host, uint32_t(bytes), &mem) != kScOk) return kScOutOfMemory;
  memset(mem, 0, size_t(bytes));
  gCopies.sets = static_cast<uint32_t*>(mem);
  gCopies.words = words ? words : 1;
  forEachBlock(state, [&](uint32_t p, uint32_t bi, ScBlock& b) {
    uint32_t* gen = gCopies.gen(p, bi);
    uint32_t* kill = gCopies.kill(p, bi);
    for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
      if (killsEverything(n)) {
        for (uint32_t i = 0; i < gCopies.program.count; ++i) setBit(kill, i), clearBit(gen, i);
      } else if (writesRegisters(n)) {
        forEachWrittenId(n, [&](uint32_t id) {
          scKillCopies(state, id, n->dst.kind, kill, 1, kScProgramCopyTable);
        });
        for (uint32_t w = 0; w < gCopies.words; ++w) gen[w] &= ~kill[w];
      }
      if (!scIsRecordableCopy(n, 1)) continue;
      for (uint32_t i = 0; i <= n->extraComponents; ++i) {
        const int32_t c = scFindCopy(state, n->dst.reg + i, n->dst.kind,
                                     scCopyComponentSource(n, i), n->src[0].kind,
                                     kScProgramCopyTable);
        if (c < 0) continue;
        setBit(gen, uint32_t(c));
        clearBit(kill, uint32_t(c));
      }
    }
    // Two registers left holding the same immediate hold copies of each
    // other: the moves between them are available after the block too.
    const ScCopyRecord* r = gCopies.program.records;
    for (uint32_t a = 0; a < gCopies.program.count; ++a) {
      if (!testBit(gen, a) || testBit(kill, a) || r[a].srcType != kScKindImmediate) continue;
      for (uint32_t b = a + 1; b < gCopies.program.count; ++b) {
        if (!testBit(gen, b) || testBit(kill, b) || r[b].srcType != kScKindImmediate ||
            r[b].src != r[a].src || (r[b].dst == r[a].dst && r[b].dstType == r[a].dstType))
          continue;
        for (const int32_t c :
             {scFindCopy(state, r[a].dst, r[a].dstType, r[b].dst, r[b].dstType, kScProgramCopyTable),
              scFindCopy(state, r[b].dst, r[b].dstType, r[a].dst, r[a].dstType,
                         kScProgramCopyTable)}) {
          if (c < 0) continue;
          setBit(gen, uint32_t(c));
          clearBit(kill, uint32_t(c));
        }
      }
    }
  });
  return kScOk;
}

// Row 5 over every phase: each block's IN set.
uint32_t solveAvailableCopies(ScCompileState* state) {
  ScProgram* program = state->program;
  const uint32_t items = gCopies.program.count, words = gCopies.words;
  if (!items) return kScOk;
  if (const uint32_t st = scReversePhasePostorder(state); st != kScOk) return st;
  if (const uint32_t st = scSeedPhaseWorkArrays(
          state, words, ScWorkOrder::ReversePostorder,
          [](uint32_t p, uint32_t b) { return gCopies.gen(p, b); },
          [](uint32_t p, uint32_t b) { return gCopies.kill(p, b); });
      st != kScOk)
    return st;
  void* mem = nullptr;
  if (scAlloc(state->host, words * 4, &mem) != kScOk) return kScOutOfMemory;
  uint32_t* boundary = static_cast<uint32_t*>(mem);
  scDfInitEmpty(boundary, words);
  const uint32_t status = scSolveDataFlowForward(state, program->phaseOrder, items, boundary, 5);
  scFree(state->host, boundary);
  if (int32_t(status) < 0) return status;
  scReadPhaseMeets(state, words, [](uint32_t p, uint32_t b) { return gCopies.in(p, b); });
  return kScOk;
}

void cleanUp(ScCompileState* state) {
  freeTable(state->host, gCopies.block);
  freeTable(state->host, gCopies.program);
  scFree(state->host, gCopies.sets);
  scFree(state->host, gCopies.setOffset);
  gCopies.sets = gCopies.setOffset = nullptr;
  gCopies.words = 0;
  scFreeBlockWorkArrays(state);
}

uint32_t removeRedundantMoves(ScCompileState* state, uint32_t* changed) {
  ScProgram* program = state->program;
  if (!program || !program->phases) return kScOk;
  uint32_t status = kScOk;
  auto each = [&](uint32_t seeded) {
    forEachBlock(state, [&](uint32_t p, uint32_t b, ScBlock&) {
      if (status == kScOk) status = scRemoveMovesInBlock(state, p, b, seeded, changed);
    });
  };
  each(0);
  const bool single = state->phaseCount == 1 && program->phases[0].blocks &&
                      program->phases[0].blockCount > kScFirstBlock + 1 &&
                      !program->phases[0].blocks[kScFirstBlock + 1].valid;
  if (status == kScOk && !single) status = collectProgramCopies(state);
  if (status == kScOk && !single) status = solveAvailableCopies(state);
  if (status == kScOk && !single && gCopies.program.count) each(1);
  cleanUp(state);
  return status;
}

}  // namespace

const ScCopyRecord* scBlockCopyRecord(uint32_t index) {
  return index < gCopies.block.count ? &gCopies.block.records[index] : nullptr;
}

void scFreeCopyTables(ScCompileState* state) {
  freeTable(state->host, gCopies.block);
  freeTable(state->host, gCopies.program);
}

uint32_t scRemoveRedundantMovesFlagged(ScCompileState* state, uint32_t* changed) {
  if (changed) *changed = 0;
  uint32_t local = 0;
  const uint32_t status = removeRedundantMoves(state, &local);
  if (local) scnode::markStale(state);
  if (changed) *changed = local;
  return status;
}

uint32_t scRemoveRedundantMoves(ScCompileState* state) {
  return scRemoveRedundantMovesFlagged(state, nullptr);
}
