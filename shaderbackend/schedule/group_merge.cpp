// Issue-group merging: the arrangements in which the slots of a producer's
// and a consumer's issue groups may merge, the legality of an arrangement
// (ordered pairs in fused slots, slot-kind sequences, constant loads), the
// MOV / FMOV switches that make a boundary legal and their undoing, the
// merged group built on the scratch nodes with the value forwarded, and
// the trial that runs the group checks and the pairing rules on it.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/passes/move_chains.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/merge_arrangements.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kChip17 = 17;
constexpr uint32_t kTypeR = 0, kTypeP = 2, kTypeIfwd = 5, kTypeLr = 10, kTypeCC = 11,
                   kTypeOpb = 12, kTypeSfwd = 18, kTypeLpc = 33;
constexpr uint32_t kOpMov = 0x80030ca6, kOpFmov = 0x80030c04, kOpNop = 0x80401ff8,
                   kOpItml = 0x84830e00, kOpItms = 0x84820e01;
constexpr uint8_t kFlagsBSwitched = 1u << 6;  // ScInstruction::passFlags10
constexpr uint32_t kFixedPredicates[] = {5136, 5140, 5144, 5148, 5152};

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool chip17(const ScCompileState* s) { return s && s->host && s->host->chipFamily == kChip17; }
uint32_t unitOf(const ScInstruction* n) {
  return n->unitType <= 7 ? n->unitType : scOpcodeUnitType(n->opcode);
}
bool isConstantLoad(const ScInstruction* n) { return n && low(n) >= 0x1000 && low(n) <= 0x1007; }
bool isSampling(const ScInstruction* n) { return n->opcode & (1u << 21); }
bool readsSource(const ScInstruction* n, uint32_t k) {
  if (k == 0) return n->opcode & 0x20000;
  if (k == 1) return n->opcode & 0x40000;
  return low(n) <= 0x3ff || (low(n) >= 0x180a && low(n) <= 0x180d);
}
bool isIntegerOp(uint32_t l) { return (l >= 0x880 && l <= 0x8a4) || (l >= 0xc80 && l <= 0xcae); }
bool isImul32(uint32_t l) { return l == 0x400 || l == 0x500; }
bool isSetOp(uint32_t l) { return l == 0x8a3 || (l >= 0xcac && l <= 0xcae); }
bool isBitField(uint32_t l) { return l == 0x8a4 || l == 0xca9; }
constexpr uint32_t kFltfx = 0xc07, kFxtfl = 0xc08, kFltfxCc = 0xc09, kFx32tfl = 0xc0a, kFptf = 0xc06;
bool isToFloat(uint32_t l) { return l == kFxtfl || l == kFx32tfl; }
bool flagBit3(const ScInstruction* n) { return n->opFlags & 0x8; }

ScIssueGroup* poolGroup(ScCompileState* s, uint32_t i) {
  ScProgram* p = s->program;
  return p && p->issueGroups && i < p->issueGroupCount ? &p->issueGroups[i] : nullptr;
}
bool leadingConstantLoad(const ScIssueGroup* g) {
  return g->slotCount > 0 && g->slots[0].kind == kScSlotConstantLoad;
}
uint32_t countedSlots(const ScIssueGroup* g) {
  const uint32_t lead = leadingConstantLoad(g) ? 1 : 0;
  return g->slotCount > lead ? g->slotCount - lead : 0;
}
// The instructions of slot `slot` of g.
const ScInstruction* slotFirst(const ScIssueGroup* g, uint32_t slot) {
  return slot < g->slotCount && g->slots[slot].first < g->memberCount ? g->members[g->slots[slot].first]
                                                                      : nullptr;
}
ScInstruction* slotLast(const ScIssueGroup* g, uint32_t slot) {
  return slot < g->slotCount && g->slots[slot].last < g->memberCount ? g->members[g->slots[slot].last]
                                                                     : nullptr;
}
uint32_t slotSize(const ScIssueGroup* g, uint32_t slot) {
  if (slot >= g->slotCount) return 0;
  const ScIssueSlot& s = g->slots[slot];
  return s.last >= s.first ? s.last - s.first + 1u : 0u;
}
// Whether n stands alone in its slot of its issue group.
bool aloneInSlot(ScCompileState* s, const ScInstruction* n) {
  if (n->issueGroup < 0) return true;
  const ScIssueGroup* g = poolGroup(s, uint32_t(n->issueGroup));
  if (!g || n->issueSlot < 0) return true;
  return slotSize(g, uint32_t(n->issueSlot)) == 1;
}

// ---- moves ----

bool mayBecomeFmov(const ScInstruction* n) {
  const uint32_t t = n->src[0].kind;
  return n->opcode == kOpMov && t != kTypeP && t != kTypeLr && t != kTypeLpc && n->dst.kind != kTypeLr &&
         n->src[0].modifier == kScHwModNone;
}
bool mayBecomeMov(const ScInstruction* n) {
  if (n->opcode != kOpFmov || n->src[0].kind == kTypeIfwd) return false;
  const uint32_t m = n->src[0].modifier;
  if (m != kScHwModNone && !(m == kScHwModNegate && n->src[0].kind == kTypeP)) return false;
  return n->dst.ilCopy[0] == 0 && n->dst.ilCopy[1] == 0 && n->srcShift == 0;
}
void switchMove(ScInstruction* n) {
  if (n->opcode == kOpMov) {
    n->opcode = kOpFmov;
    n->unitType = 4;
  } else {
    n->opcode = kOpMov;
    n->unitType = 1;
  }
  n->passFlags10 ^= kFlagsBSwitched;
}

// Whether a kind-0 or kind-1 dependency leads from x's graph group to y's.
bool orderedAfter(ScCompileState* state, const ScInstruction* x, const ScInstruction* y) {
  const ScSchedState* s = &state->program->sched;
  const uint32_t gx = x->graphGroup, gy = y->graphGroup;
  if (!s->groups || gx >= s->groupCount || gy >= s->groupCount) return false;
  for (const ScSchedEdge* e = s->groups[gx].succ; e; e = e->nextSucc) {
    if (e->dstGroup != gy) continue;
    for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
         at = s->log[at].prev, ++steps)
      if (s->log[at].kind == kScEdgeAnti || s->log[at].kind == kScEdgeOrder) return true;
  }
  return false;
}

// ---- retiring a move ----

// Emissions other than CUT, CULLKILL, SWAPIDX and GBCSTAT.
bool isEmission(uint32_t l) {
  return l >= 0x1800 && l <= 0x180d && l != 0x1802 && l != 0x1803 && l != 0x1804 && l != 0x1809;
}
// The consumer's source that reads the candidate's value; -1 unless exactly one does.
int32_t valueOperand(const ScMergeCandidate* c) {
  int32_t found = -1;
  for (uint32_t k = 0; k < 3; ++k) {
    const ScOperand& o = c->consumer->src[k];
    if (!readsSource(c->consumer, k) || o.kind != c->valueType || o.reg != c->valueRegister) continue;
    if (found >= 0) return -1;
    found = int32_t(k);
  }
  return found;
}

// Whether the candidate's producer is a move its single consumer may read
// around: the consumer then reads the move's source itself.
bool retirableMove(ScCompileState* state, const ScMergeCandidate* c) {
  const ScInstruction* m = c->producer;
  const ScInstruction* q = c->consumer;
  if (c->valueRegister == kScNone || !c->retireDestination || !m || !q) return false;
  if (m->opcode != kOpMov && m->opcode != kOpFmov) return false;
  if (m->issueGroup >= 0) {
    const ScIssueGroup* g = poolGroup(state, uint32_t(m->issueGroup));
    if (!g || g->memberCount != 1) return false;
  }
  const ScOperand& src = m->src[0];
  if (src.modifier != kScHwModNone || src.kind == kTypeLr || m->dst.kind == kTypeLr) return false;
  if (m->opcode == kOpMov && m->dst.kind == kTypeP && src.kind != kTypeP) return false;
  if (m->opcode == kOpFmov && m->dst.ilCopy[1] != 0) return false;
  const uint32_t mode = m->dst.ilCopy[0];
  if (mode != 0 && mode != 2 && mode != 16) return false;
  ScSchedState* s = &state->program->sched;
  const uint32_t pg = m->graphGroup, qg = q->graphGroup;
  if (!s->groups || pg >= s->groupCount || qg >= s->groupCount || pg == qg) return false;
  // A consumer reached along a second path keeps the move's ordering.
  if (scGroupMultiplyReaches(s, pg, qg)) return false;
  const uint32_t lq = low(q);
  if (src.kind != kTypeR &&
      (isEmission(lq) || isSampling(q) || q->opcode == kOpItml || q->opcode == kOpItms))
    return false;
  const ScGuard& gm = scNodeGuard(m);
  const ScGuard& gq = scNodeGuard(q);
  if (gm.predUsed && (!gq.predUsed || gq.predReg != gm.predReg || gq.predNegate != gm.predNegate))
    return false;
  if (scInstructionWidth(state, m, -1) != scInstructionWidth(state, q, -1)) return false;
  // The consumer's one operand of the value takes the move's source in its
  // place: it must read the value's components in order, and be able to
  // take what the move reads (a register of the value's own file).
  const int32_t k = valueOperand(c);
  if (k < 0 || src.kind != c->valueType || src.relBase != -1) return false;
  // A replicated read of several components cannot pass through the
  // consumer's operand.
  const bool replicated = (q->src[k].latencyFlags | src.latencyFlags) & kScOperandScalar;
  return !replicated || m->extraComponents == 0;
}

// Whether an instruction may write register `reg` of file `kind`.
bool mayWrite(const ScInstruction* n, uint32_t kind, uint32_t reg) {
  if (n == nullptr) return false;
  if (kind == kTypeP && (n->groupFlags & kScGroupCarry)) return true;
  if (!(n->opcode & kScOpWritesDest) || n->dst.kind != kind) return false;
  return n->dst.relBase != -1 || (n->dst.reg & ~3u) == (reg & ~3u);
}

// Whether an instruction between the move and its consumer writes the
// move's source: the members of the groups numbered between theirs, and
// the members after the move in its group and before the consumer in his.
bool sourceWrittenBetween(ScCompileState* state, const ScMergeCandidate* c) {
  const ScSchedState* s = &state->program->sched;
  const ScInstruction* m = c->producer;
  const ScInstruction* q = c->consumer;
  const uint32_t kind = m->src[0].kind, reg = m->src[0].reg;
  const uint32_t pg = m->graphGroup, qg = q->graphGroup;
  const uint32_t lo = pg < qg ? pg : qg, hi = pg < qg ? qg : pg;
  for (uint32_t g = lo; g <= hi; ++g) {
    const ScSchedGroup& grp = s->groups[g];
    for (uint32_t i = 0; i < grp.memberCount && i < 4; ++i) {
      const ScInstruction* n = grp.members[i];
      if (!n || n == m || n == q) continue;
      if (g == pg && n->graphPosition < m->graphPosition) continue;
      if (g == qg && n->graphPosition > q->graphPosition) continue;
      if (mayWrite(n, kind, reg)) return true;
    }
  }
  return false;
}

// The move's consumer reads the move's source in its place and the move
// becomes a NOP; the use records follow and the graph keeps every ordering
// the move had. Answers whether the move was retired.
bool retireMove(ScCompileState* state, ScMergeCandidate* c) {
  if (!retirableMove(state, c) || sourceWrittenBetween(state, c)) return false;
  ScProgram* program = state->program;
  ScSchedState* s = &program->sched;
  ScInstruction* m = c->producer;
  ScInstruction* q = c->consumer;
  const uint32_t k = uint32_t(valueOperand(c));
  const uint32_t components = (m->extraComponents & 3) + 1;
  // The consumer no longer reads the move's value; it takes over the
  // move's reads of the source.
  const uint32_t valueClass = c->valueType == kTypeP ? 1 : 0;
  scSelectRegisterClass(state, valueClass);
  if (ScValuePart* values = program->curValueTable; values && values->storage) {
    ScValue* v = scValueRecords(values);
    for (uint32_t comp = 0; comp < components; ++comp) {
      const uint32_t id = c->valueType == kTypeP ? c->valueRegister
                                                 : (c->valueRegister & ~3u) + ((c->valueRegister + comp) & 3u);
      uint32_t vi = kScNone, ui = kScNone;
      if (scFindValueUse(state, id, q, &vi, &ui) && vi < values->count && v[vi].def == m)
        scUnlinkValueUse(state, v[vi].web, vi, ui);
      if (c->valueType == kTypeP) break;
    }
    for (uint32_t comp = 0; comp < components; ++comp) {
      scReplaceValueUse(state, m, 0, q, k, comp, comp);
      if (c->valueType == kTypeP) break;
    }
  }
  scSelectRegisterClass(state, 0);
  // The operand names the move's source register; its own modifier (the
  // move has none) and saved type stay.
  ScOperand& read = q->src[k];
  read.reg = m->src[0].reg;
  read.kind = m->src[0].kind;
  read.relBase = m->src[0].relBase;
  read.relReg = m->src[0].relReg;
  read.addressLink = m->src[0].addressLink;
  m->opcode = kOpNop;
  m->unitType = 0;
  m->src[0] = ScOperand{};
  m->src[0].kind = kScKindImmediate;
  m->src[0].reg = 0;
  m->src[0].relBase = -1;
  m->src[1].kind = m->src[2].kind = kScKindNull;
  m->dst.kind = kScKindNull;
  m->extraComponents = 0;
  m->passFlags10 &= uint8_t(~kFlagsBSwitched);
  if (m->issueGroup >= 0)
    if (ScIssueGroup* g = poolGroup(state, uint32_t(m->issueGroup));
        g && m->issueSlot >= 0 && uint32_t(m->issueSlot) < g->slotCount)
      g->slots[m->issueSlot].kind = kScSlotEmpty;
  // What the move waited for and what waited for it now bind the
  // consumer.
  const uint32_t pg = m->graphGroup, qg = q->graphGroup;
  uint32_t st = scCopyGroupDependencies(s, qg, pg, ~0u, ~0u, 0);
  if (st == kScOk) st = scCopyGroupDependencies(s, qg, pg, ~0u, ~0u, 1);
  program->valuesChanged = 1;
  program->rescheduleBlock |= kScRescheduleWanted | (st == kScOk ? 0 : kScRescheduleBroken);
  c->arrangement = kScNoArrangement;
  return true;
}

// ---- the merged slots of an arrangement ----

struct Part {
  const ScIssueGroup* group;
  uint32_t slot;
};

const ScIssueGroup* partGroup(int32_t which, const ScIssueGroup* a, const ScIssueGroup* b) {
  return which == 0 ? a : b;
}

bool addMergedSlot(ScMergeCandidate* c, int32_t g1, int32_t s1, int32_t g2, int32_t s2) {
  if (c->mergedSlotCount >= 4) return false;
  c->mergedSlots[c->mergedSlotCount++] = {g1, s1, g2, s2};
  return true;
}

// The arrangement range of the two groups (table of the merger); false
// when none applies.
bool arrangementRange(const ScMergeCandidate* c, const ScIssueGroup* A, const ScIssueGroup* B,
                      int32_t* first, int32_t* last) {
  const uint32_t a = countedSlots(A), b = countedSlots(B);
  const bool independent = c->valueRegister == kScNone;
  const int32_t p = c->producer->issueSlot - (leadingConstantLoad(A) ? 1 : 0);
  const int32_t q = c->consumer->issueSlot - (leadingConstantLoad(B) ? 1 : 0);
  const bool keep = c->keepOrder != 0, fuse = c->fuse != 0;
  auto set = [&](int32_t f, int32_t l) {
    *first = f;
    *last = l;
    return true;
  };
  if (a == 1 && b == 1) return independent ? set(1, keep ? 1 : 2) : set(1, 1);
  if (a == 2 && b == 1) {
    if (independent) return set(3, keep ? 3 : 6);
    if (p == 0) return fuse ? set(4, 4) : false;
    if (p == 1) return set(3, 3);
    return false;
  }
  if (a == 1 && b == 2) {
    if (independent) return set(7, keep ? 7 : 10);
    if (q == 0) return set(7, 7);
    if (q == 1) return fuse ? set(9, 9) : set(7, 8);
    return false;
  }
  if (a == 2 && b == 2) {
    if (independent) return keep ? false : set(11, 14);
    if (p == 0 && q == 0) return set(11, 12);
    if (p == 1 && q == 1) return set(11, 13);
    return false;
  }
  if (a == 3 && b == 1) {
    if (independent) return set(15, keep ? 15 : 20);
    if (p == 0) return set(18, 18);
    if (p == 1) return set(16, 16);
    if (p == 2) return set(15, 15);
    return false;
  }
  if (a == 1 && b == 3) {
    if (independent) return set(21, keep ? 21 : 26);
    if (q == 0) return set(21, 21);
    if (q == 1) return set(23, 23);
    if (q == 2) return set(25, 25);
    return false;
  }
  return false;
}

uint32_t forwardTypeOf(const ScMergeCandidate* c, const ScIssueGroup* B) {
  if (c->valueRegister == kScNone) return kScNone;
  if (!c->fuse) {
    if (c->retireDestination && isConstantLoad(c->producer)) return kTypeCC;
    const int32_t cs = c->consumer->issueSlot;
    if (cs >= 0 && uint32_t(cs) < B->slotCount && B->slots[cs].kind == kScSlotMemory) return kTypeOpb;
    return kTypeIfwd;
  }
  if (c->valueType == kTypeP)
    for (uint32_t i = 0; i < 5; ++i)
      if ((c->valueRegister & ~3u) == kFixedPredicates[i] || c->valueRegister == kFixedPredicates[i])
        return 36 + i;
  return kTypeSfwd;
}

// Reads of the consumer's value operands after the move's switch.
uint32_t operandCount(uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < 3; ++k) n += mask >> k & 1;
  return n;
}

void applyTransforms(ScInstruction* n, uint32_t t) {
  auto swap = [n](uint32_t i, uint32_t j) {
    const ScOperand o = n->src[i];
    n->src[i] = n->src[j];
    n->src[j] = o;
  };
  if (t & 1) swap(0, 1);
  if (t & 2) swap(0, 2);
  if (t & 4) swap(1, 2);
  for (uint32_t k = 0; k < 2; ++k)
    if (t & (8u << k)) {
      n->src[k].savedKind = n->src[k].kind;
      n->src[k].kind = kTypeSfwd;
    }
}

// Whether the repairs the pairing rules made keep every instruction's
// meaning: a swap of sources 0 and 1 only of an operation whose operands
// commute (no shift on source 0), and no read turned into a forwarded one
// (a SEL takes its sources in order, compares their relation, MAX and MIN
// their second source on a NaN).
bool transformsKeepMeaning(const ScIssueGroup* g, const ScMergeCandidate* c) {
  for (uint32_t i = 0; i < kScIssueGroupMembers; ++i) {
    const uint32_t t = c->operandTransforms[i];
    if (!t) continue;
    if (t != 1 || i >= g->memberCount || !g->members[i]) return false;
    const ScInstruction* n = g->members[i];
    const uint32_t l = low(n);
    const bool commutes = l == 0x800 || l == 0x801 || l == 0x884 || l == 0x888 || l == 0x889 ||
                          (l >= 0x88e && l <= 0x891);
    if (!commutes || n->srcShift != 0) return false;
  }
  return true;
}

}  // namespace

uint32_t scOrderedPairLegal(ScCompileState* state, const ScInstruction* x, const ScInstruction* y) {
  if (!x || !y) return 0;
  const uint32_t ux = unitOf(x), uy = unitOf(y);
  const uint32_t lx = low(x), ly = low(y);
  // 1. Units rise, and a few unit pairs never chain.
  if (ux == 0 || uy == 0 || ux >= uy) return 0;
  if (ux == 2 && (uy == 4 || uy == 5)) return 0;
  if ((ux == 1 || ux == 2) && uy == 3) return 0;
  // 2. Rounding does not feed a conversion unit.
  if ((lx == 0xc01 || (lx >= 0xc10 && lx <= 0xc13)) && uy == 5) return 0;
  // 3. Integer results do not go to float-to-fixed conversions.
  if ((isIntegerOp(lx) || isImul32(lx)) && (ly == kFltfx || ly == kFltfxCc)) return 0;
  // 4. Float results do not go to fixed-to-float conversions.
  const uint32_t masked = lx & ~0x400u;
  if (((masked >= 0x800 && masked <= 0x87f) || lx == 0x000 || lx == 0x100 || lx == 0x200 || lx == 0x1f00) &&
      isToFloat(ly))
    return 0;
  // 5. From unit 4: integer to fixed-to-float keeps the flags' bit 3, and
  // nothing feeds FPTF.
  if (ux == 4) {
    if ((isIntegerOp(lx) || isImul32(lx)) && isToFloat(ly)) {
      if (flagBit3(x) != flagBit3(y)) return 0;
    } else if (ly == kFptf) {
      return 0;
    }
  }
  // 6. Bit-field and set operations stand first; IMUL32 never before another.
  if (isBitField(ly) || isSetOp(ly) || isImul32(lx)) return 0;
  // 7. The condition-code conversion does not feed a compare.
  if (!chip17(state) && lx == kFltfxCc &&
      (ly == 0x806 || ly == 0x88a || ly == 0xc8a || ly == 0x894 || ly == 0xc94))
    return 0;
  return 1;
}

uint32_t scSlotKindSequenceLegal(const uint32_t* k, uint32_t count, uint32_t constantLoad) {
  if (count == 2) {
    if (k[0] == kScSlotConstantLoad) return 1;
    if (k[0] == kScSlotArithmetic)
      return k[1] == kScSlotArithmetic || k[1] == kScSlotTranscendental || k[1] == kScSlotMemory;
    if (k[0] == kScSlotTranscendental) return k[1] == kScSlotArithmetic;
    if (k[0] == kScSlotInterpolation)
      return k[1] == kScSlotArithmetic || (!constantLoad && k[1] == kScSlotTranscendental);
    return 0;
  }
  if (count == 3) {
    const auto is = [k](uint32_t a, uint32_t b, uint32_t c) { return k[0] == a && k[1] == b && k[2] == c; };
    return is(kScSlotArithmetic, kScSlotArithmetic, kScSlotMemory) ||
           is(kScSlotInterpolation, kScSlotArithmetic, kScSlotMemory) ||
           is(kScSlotArithmetic, kScSlotInterpolation, kScSlotArithmetic);
  }
  return count == 1;
}

uint32_t scMoveRetires(ScCompileState* state, const ScMergeCandidate* c) {
  if (!state || !state->program || !c) return 0;
  return retirableMove(state, c) && !sourceWrittenBetween(state, c) ? 1 : 0;
}

uint32_t scFixupBoundaryMoves(ScCompileState* state, ScMergeCandidate* c, ScInstruction* x,
                              ScInstruction* y, uint32_t laterUnit) {
  if (!state || !c || !x || !y) return 0;
  // A retirable producer move gives way to its source; the attempt ends.
  if (x == c->producer && retireMove(state, c)) return 0;
  if (!c->fuse) {
    bool switched = false;
    if (mayBecomeFmov(x) && aloneInSlot(state, x)) switchMove(x), switched = true;
    if (mayBecomeFmov(y) && aloneInSlot(state, y)) switchMove(y), switched = true;
    return switched ? 1 : 0;
  }
  const bool move = x->opcode == kOpMov || x->opcode == kOpFmov;
  if (c->valueRegister == kScNone) {
    if (!move || orderedAfter(state, x, y)) return 0;
  } else if (!move) {
    return 0;
  }
  if (!aloneInSlot(state, x)) return 0;
  const uint32_t ly = low(y);
  const bool special = isSetOp(ly) || isBitField(ly);
  if (x->opcode == kOpFmov) {
    const bool later = laterUnit == 2 || (laterUnit >= 4 && laterUnit <= 7);
    if (mayBecomeMov(x) && later && !isToFloat(ly) && !special) {
      switchMove(x);
      return 1;
    }
    return 0;
  }
  if (mayBecomeFmov(x) && laterUnit > 4 && ly != kFltfx && ly != kFltfxCc &&
      !(isToFloat(ly) && flagBit3(x) != flagBit3(y)) && ly != kFptf && !special) {
    switchMove(x);
    return 1;
  }
  return 0;
}

void scEndMergeAttempt(ScCompileState* state, ScMergeCandidate* c, uint32_t success) {
  if (!state || !c) return;
  for (ScInstruction* n : {c->producer, c->consumer}) {
    if (!n) continue;
    const ScIssueGroup* g = n->issueGroup >= 0 ? poolGroup(state, uint32_t(n->issueGroup)) : nullptr;
    const uint32_t count = g ? g->memberCount : 1;
    for (uint32_t i = 0; i < count && i < kScIssueGroupMembers; ++i) {
      ScInstruction* m = g ? g->members[i] : n;
      // Only a move can have been switched; on other instructions the bit
      // means something of their own (an EMITMSK's mask-write mark).
      if (!m || !(m->passFlags10 & kFlagsBSwitched) || (m->opcode != kOpMov && m->opcode != kOpFmov))
        continue;
      if (success) m->passFlags10 &= uint8_t(~kFlagsBSwitched);
      else switchMove(m);
    }
  }
}

uint32_t scCheckGroupLegality(ScCompileState* state, ScMergeCandidate* c, const ScIssueGroup* A,
                              const ScIssueGroup* B, int32_t n) {
  if (!state || !c || !A || !B || n < 1 || n > int32_t(kScMergeArrangementCount)) return 0;
  // 1. The leading constant-load slots come first, A's before B's.
  c->mergedSlotCount = 0;
  const int32_t leadA = leadingConstantLoad(A) ? 1 : 0, leadB = leadingConstantLoad(B) ? 1 : 0;
  if (leadA) addMergedSlot(c, 0, 0, -1, -1);
  if (leadB) addMergedSlot(c, 1, 0, -1, -1);
  // 2. The arrangement's slots; arrangements 1-10 fuse only a fused candidate.
  const ScArrangement& arr = kScMergeArrangements[n - 1];
  const bool fusing = c->fuse || n >= 11;
  Part boundaries[2][2];
  uint32_t boundaryCount = 0;
  uint32_t kinds[4];
  uint32_t kindCount = 0;
  for (uint32_t i = 0; i < arr.slotCount; ++i) {
    const ScArrangementSlot& s = arr.slots[i];
    const int32_t g1 = s.group[0], s1 = s.slot[0] + (s.group[0] == 0 ? leadA : leadB);
    const int32_t g2 = s.group[1];
    const int32_t s2 = g2 < 0 ? -1 : s.slot[1] + (g2 == 0 ? leadA : leadB);
    const ScIssueGroup* G1 = partGroup(g1, A, B);
    if (uint32_t(s1) >= G1->slotCount) return 0;
    if (g2 >= 0 && uint32_t(s2) >= partGroup(g2, A, B)->slotCount) return 0;
    if (g2 < 0 || fusing) {
      if (!addMergedSlot(c, g1, s1, g2, s2)) return 0;
      if (g2 >= 0) {
        if (boundaryCount < 2) {
          boundaries[boundaryCount][0] = {G1, uint32_t(s1)};
          boundaries[boundaryCount][1] = {partGroup(g2, A, B), uint32_t(s2)};
          ++boundaryCount;
        }
        // Each fused slot holds at most three instructions.
        if (slotSize(G1, uint32_t(s1)) + slotSize(partGroup(g2, A, B), uint32_t(s2)) > 3) return 0;
      } else if (!fusing) {
        kinds[kindCount++] = G1->slots[s1].kind;
      }
    } else {
      // An unfused pair stays two slots in the same order.
      if (!addMergedSlot(c, g1, s1, -1, -1) || !addMergedSlot(c, g2, s2, -1, -1)) return 0;
      boundaries[0][0] = {G1, uint32_t(s1)};
      boundaries[0][1] = {partGroup(g2, A, B), uint32_t(s2)};
      boundaryCount = 1;
      kinds[kindCount++] = G1->slots[s1].kind;
      kinds[kindCount++] = partGroup(g2, A, B)->slots[s2].kind;
    }
  }
  if (fusing) {
    // 3. Each fused boundary obeys the ordered-pair rule or is mended by a
    // move switch.
    for (uint32_t i = 0; i < boundaryCount; ++i) {
      ScInstruction* x = slotLast(boundaries[i][0].group, boundaries[i][0].slot);
      ScInstruction* y = const_cast<ScInstruction*>(slotFirst(boundaries[i][1].group, boundaries[i][1].slot));
      if (!x || !y) return 0;
      if (scOrderedPairLegal(state, x, y)) continue;
      if (!scFixupBoundaryMoves(state, c, x, y, unitOf(y))) return 0;
      if (c->arrangement == kScNoArrangement) return 0;
    }
  } else {
    // 4. The boundary's moves may switch; the kinds must form a sequence.
    if (boundaryCount) {
      ScInstruction* x = slotLast(boundaries[0][0].group, boundaries[0][0].slot);
      ScInstruction* y = const_cast<ScInstruction*>(slotFirst(boundaries[0][1].group, boundaries[0][1].slot));
      if (x && y) scFixupBoundaryMoves(state, c, x, y, 0);
      if (c->arrangement == kScNoArrangement) return 0;
    }
    if (!scSlotKindSequenceLegal(kinds, kindCount, leadA || leadB)) return 0;
  }
  // 5. No merged slot after the first begins with a constant load.
  for (uint32_t i = 1; i < c->mergedSlotCount; ++i) {
    const ScMergedSlot& m = c->mergedSlots[i];
    if (isConstantLoad(slotFirst(partGroup(m.firstGroup, A, B), uint32_t(m.firstSlot)))) return 0;
  }
  return 1;
}

uint32_t scBuildMergedGroup(ScCompileState* state, uint32_t producerGroup, uint32_t consumerGroup,
                            uint32_t target, ScMergeCandidate* c) {
  if (!state || !state->program || !c) return 0;
  ScProgram* p = state->program;
  ScIssueGroup* T = poolGroup(state, target);
  const ScIssueGroup* A = poolGroup(state, producerGroup);
  const ScIssueGroup* B = poolGroup(state, consumerGroup);
  if (!T || !A || !B || !p->scratchNodes[0]) return 0;
  scInitIssueGroup(T, target);
  const int32_t head = A->headGroup;
  const bool independent = c->valueRegister == kScNone;
  ScInstruction* copies[kScIssueGroupMembers] = {};
  uint32_t count = 0;
  uint32_t slotEnds = 0;  // bit i: copy i ends a merged slot
  bool loneConstantLoad = false;
  for (uint32_t si = 0; si < c->mergedSlotCount; ++si) {
    const ScMergedSlot& ms = c->mergedSlots[si];
    for (uint32_t part = 0; part < 2; ++part) {
      const int32_t which = part ? ms.secondGroup : ms.firstGroup;
      const int32_t slot = part ? ms.secondSlot : ms.firstSlot;
      if (which < 0) continue;
      const ScIssueGroup* G = which == 0 ? A : B;
      if (slot < 0 || uint32_t(slot) >= G->slotCount) return 0;
      for (uint32_t i = G->slots[slot].first; i <= G->slots[slot].last; ++i) {
        if (count >= kScIssueGroupMembers || i >= G->memberCount || !G->members[i]) return 0;
        const ScInstruction* real = G->members[i];
        ScInstruction* n = p->scratchNodes[count];
        memcpy(n, real, sizeof *n);
        n->graphGroup = uint32_t(head);
        n->graphPosition = count;
        applyTransforms(n, c->operandTransforms[count]);
        if (!independent && real == c->producer) {
          n->dst.savedKind = n->dst.kind;
          if (c->retireDestination) n->dst.kind = c->forwardType;
        }
        if (!independent && real == c->consumer) {
          const ScGuard& guard = scNodeGuard(n);
          if (c->valueType == kTypeP && guard.predUsed && guard.predReg == c->valueRegister) return 0;
          uint32_t rewritten = 0;
          for (uint32_t k = 0; k < 3; ++k) {
            ScOperand& o = n->src[k];
            if (!readsSource(n, k) || o.kind != c->valueType || o.reg != c->valueRegister) continue;
            o.savedKind = o.kind;
            o.kind = c->forwardType;
            const uint32_t t = c->forwardType;
            if (t == kTypeIfwd || t == kTypeCC || t == kTypeOpb || t == kTypeSfwd)
              o.latencyFlags &= uint8_t(~kScOperandScalar);
            ++rewritten;
          }
          if (rewritten < operandCount(c->operandMask)) return 0;
        }
        copies[count++] = n;
      }
    }
    if (count) slotEnds |= 1u << (count - 1);
    if (si == 0 && count == 1 && isConstantLoad(copies[0]) && copies[0]->dst.kind == kTypeCC)
      loneConstantLoad = true;
  }
  if (!count) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    ScInstruction* n = copies[i];
    n->groupFlags &= uint8_t(~(kScGroupNext | kScGroupPair | kScGroupClosesSlot));
    if (i + 1 == count) {
      n->groupNext = nullptr;
      continue;
    }
    n->groupFlags |= kScGroupNext;
    n->groupNext = copies[i + 1];
    if (slotEnds >> i & 1) n->groupFlags |= kScGroupClosesSlot;
    else n->groupFlags |= kScGroupPair;
  }
  (void)loneConstantLoad;
  if (!scFormIssueGroup(state, T, copies[0], nullptr, 1)) {
    T->free = 0;
    return 0;
  }
  return 1;
}

uint32_t scCheckMergedOperandConflicts(ScCompileState* state, const ScMergeCandidate* c) {
  if (!state || !c || !c->producer || !c->consumer) return 1;
  if (c->forwardType != kTypeIfwd && c->forwardType != kTypeSfwd) return 1;
  const ScInstruction* q = c->consumer;
  const ScInstruction* p = c->producer;
  if (!(q->opcode & kScOpWritesDest) || q->dst.kind == kScKindNull) return 1;
  const uint32_t lq = low(q);
  uint32_t written = 0;
  if (lq == 0x802 || lq == 0x882 || lq == 0x883 || lq == 0xc82 || lq == 0xc83) written = 1;
  else if (isImul32(lq)) written = 3;
  else if (lq == 0x11a0 || lq == 0x11a1 || lq == 0x11a2 || lq == 0x11a3) written = 1;
  else if (isSampling(q)) written = q->sampleWriteMask();
  else for (uint32_t k = 0; k <= (q->extraComponents & 3); ++k) written |= 1u << k;
  const auto component = [](uint32_t r, uint32_t k) { return (r & ~3u) + ((r + k) & 3u); };
  for (uint32_t cq = 0; cq < 4; ++cq) {
    if (!(written >> cq & 1)) continue;
    const uint32_t wq = scFindValueWeb(state, component(q->dst.reg, cq), q, 0);
    if (wq == kScNone) continue;
    for (uint32_t k = 0; k < 3; ++k) {
      if (!readsSource(p, k) || p->src[k].kind != q->dst.kind) continue;
      for (uint32_t cp = 0; cp <= (p->extraComponents & 3); ++cp)
        if (scFindValueWeb(state, component(p->src[k].reg, cp), p, 1) == wq) return 0;
    }
  }
  return 1;
}

uint32_t scFindMergeArrangement(ScCompileState* state, ScMergeCandidate* c, uint32_t producerGroup,
                                uint32_t consumerGroup, uint32_t target) {
  if (!state || !c || c->arrangement == kScNoArrangement) return 0;
  const ScIssueGroup* A = poolGroup(state, producerGroup);
  const ScIssueGroup* B = poolGroup(state, consumerGroup);
  if (!A || !B || !A->memberCount || !B->memberCount) return 0;
  const bool independent = c->valueRegister == kScNone;
  // 1. Constant loads lead neither both groups nor a consumer's.
  if (isConstantLoad(A->members[0]) && isConstantLoad(B->members[0])) return 0;
  if (!independent && (isConstantLoad(c->consumer) || isConstantLoad(B->members[0]))) return 0;
  // 2. The first try checks the sizes and chooses the forward type.
  if (c->arrangement == 0) {
    if (!scCheckGroupSize(state, A, B, c)) return 0;
    c->forwardType = forwardTypeOf(c, B);
    if (!arrangementRange(c, A, B, &c->firstArrangement, &c->lastArrangement)) {
      c->arrangement = kScNoArrangement;
      return 0;
    }
  }
  // 3. The next legal arrangement of the range is built.
  int32_t n = c->arrangement < c->firstArrangement ? c->firstArrangement : c->arrangement + 1;
  for (; n <= c->lastArrangement; ++n) {
    c->arrangement = n;
    if (!scCheckGroupLegality(state, c, A, B, n)) {
      if (c->arrangement == kScNoArrangement) return 0;
      continue;
    }
    for (uint32_t& t : c->operandTransforms) t = 0;
    if (!scBuildMergedGroup(state, producerGroup, consumerGroup, target, c)) {
      c->arrangement = kScNoArrangement;
      return 0;
    }
    return 1;
  }
  c->arrangement = kScNoArrangement;
  return 0;
}

uint32_t scTryMergeIssueGroups(ScCompileState* state, ScMergeCandidate* c) {
  if (!state || !state->program || !c || !c->producer || !c->consumer) return 0;
  const int32_t a = scInstructionIssueGroup(state, c->producer);
  const int32_t b = scInstructionIssueGroup(state, c->consumer);
  if (a < 0 || b < 0 || a == b) return 0;
  const int32_t scratch = scNewIssueGroup(state);
  if (scratch < 0) return 0;
  for (uint32_t& t : c->operandTransforms) t = 0;
  c->arrangement = 0;
  uint32_t result = 0;
  while (scFindMergeArrangement(state, c, uint32_t(a), uint32_t(b), uint32_t(scratch))) {
    ScIssueGroup* g = poolGroup(state, uint32_t(scratch));
    if (scCheckGroupDependences(state, g, c) && scCheckGroupPredicates(state, g, c) &&
        scCheckGroupWidths(state, g, c) && scCheckGroupPorts(state, g, c) &&
        scCheckPairRules(state, g, c) && transformsKeepMeaning(g, c)) {
      result = scCheckMergedOperandConflicts(state, c);
      break;
    }
  }
  scReleaseIssueGroup(poolGroup(state, uint32_t(scratch)), 1);
  scEndMergeAttempt(state, c, result);
  return result;
}
