// Local value numbering over single-component arithmetic on temporaries.
// When I recomputes the value of an earlier X whose operands are unchanged,
// X writes a fresh temporary t instead, a move puts t into X's old
// destination right after X, and I becomes a move of t. The moves are
// recorded as copies, so copy forwarding sends later readers to t.
#include "shaderbackend/passes/value_numbering.h"

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::guarded;

constexpr uint32_t kFmov = 0x80030c04, kMov = 0x80030ca6, kBfe = 0x84030ca9, kBfi = 0x840708a4,
                   kSeta = 0x80820ca3;
constexpr uint32_t kDestLimit = 0xC6FFF;
// Pass temporaries end where the renumbered temporaries begin.
constexpr uint32_t kPassTempEnd = 0xE000;
constexpr uint32_t kGrowBy = 64;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }

struct List {
  ScCompileState* state;
  ScComputation* records = nullptr;
  uint32_t count = 0, capacity = 0, first = kScNone, last = kScNone;
  ~List() { scFree(state->host, records); }
  uint32_t add(ScInstruction* n) {
    if (count >= capacity) {
      void* mem = records;
      if (scGrowArray(state->host, &mem, &capacity, kGrowBy, sizeof(ScComputation)) != kScOk)
        return kScOutOfMemory;
      records = static_cast<ScComputation*>(mem);
    }
    records[count] = ScComputation{n, kScNone, kScNone, last};
    if (last != kScNone) records[last].next = count;
    else first = count;
    last = count++;
    return kScOk;
  }
  void drop(uint32_t i) {
    ScComputation& r = records[i];
    if (r.prev != kScNone) records[r.prev].next = r.next;
    else first = r.next;
    if (r.next != kScNone) records[r.next].prev = r.prev;
    else last = r.prev;
  }
  void clear() { first = last = kScNone; }
};

// The components a write may change (as copy forwarding counts them).
bool writesId(const ScInstruction* w, uint32_t id, uint32_t kind) {
  if (!scInstructionWritesDest(w) || w->dst.kind != kind) return false;
  const uint32_t r = w->dst.reg;
  uint32_t span = (w->extraComponents & 3) + 1;
  if ((low(w) & 0xFEFF) == 0x0400 && span < 2) span = 2;
  if (low(w) >= 0x0E00 && low(w) <= 0x18FF) span = 4;
  for (uint32_t k = 0; k < span; ++k)
    if (r + k == id || ((r & ~3u) | ((r + k) & 3)) == id) return true;
  return false;
}
bool clobbersAll(const ScInstruction* w) {
  const uint32_t l = low(w);
  return w->flowKind == kScFlowCall || w->flowKind == kScFlowCallIndirect || l == 0x1911 ||
         l == 0x1913 || (scInstructionWritesDest(w) && w->dst.relBase != -1);
}

// Drops every record whose sources `w` may overwrite.
void invalidate(List& list, const ScInstruction* w) {
  if (clobbersAll(w)) {
    list.clear();
    return;
  }
  for (uint32_t i = list.first; i != kScNone;) {
    const uint32_t next = list.records[i].next;
    const ScInstruction* r = list.records[i].instr;
    const uint32_t reads = scInstructionReadMask(r);
    bool hit = false;
    for (uint32_t s = 0; s < 3 && !hit; ++s)
      hit = (reads >> s & 1) && r->src[s].kind != kScKindImmediate &&
            writesId(w, r->src[s].reg, r->src[s].kind);
    if (hit) list.drop(i);
    i = next;
  }
}

// A move of `src` (of the destination's register type) into the
// destination: MOV for predicates, FMOV for temporaries.
void makeMove(ScInstruction* n, uint32_t dstReg, uint32_t dstKind, uint32_t src) {
  n->opcode = dstKind == kScKindPredicate ? kMov : kFmov;
  n->dst.reg = dstReg;
  n->dst.kind = dstKind;
  n->dst.ilCopy[0] = n->dst.ilCopy[1] = 0;
  n->extraComponents = 0;
  n->srcShift = 0;
  n->condition = 0;
  n->passFlags1 = uint8_t(n->passFlags1 & ~kScKeepInstruction);
  ScOperand& s = n->src[0];
  s.reg = src;
  s.kind = dstKind;
  s.modifier = 0;
  s.relBase = -1;
  s.latencyFlags = uint8_t(s.latencyFlags & ~kScOperandScalar);
}

}  // namespace

namespace {

bool isInterpolation(const ScInstruction* n) { return low(n) >= 0x1400 && low(n) <= 0x1441; }

// Predicates that instructions set without naming them (the flag predicates
// of carry writers, the pixel predicate): their values are never numbered.
bool implicitPredicate(uint32_t id) { return id == 6144 || (id >= 5136 && id < 5156); }

// An interpolation of one component of a directly named input: inputs do not
// change, so two of them of one component give one value.
bool plainInterpolation(const ScInstruction* n) {
  if (!isInterpolation(n) || (n->inputFlags & kScInputLastLoad)) return false;
  const ScOperand& o = n->src[0];
  if (o.kind != kScKindInput || o.relBase != -1 || (n->opcode & 0x40000)) return false;
  return true;
}

// The fields besides the operands that make two instructions one operation.
bool sameOperation(const ScInstruction* n, const ScInstruction* x) {
  if (n->opcode != x->opcode || n->condition != x->condition || n->srcShift != x->srcShift)
    return false;
  if ((n->markFlags & kScMarkSigned) != (x->markFlags & kScMarkSigned) || n->opFlags != x->opFlags)
    return false;
  if (n->extraComponents != x->extraComponents || n->dst.kind != x->dst.kind) return false;
  if (n->groupFlags != x->groupFlags || n->auxFlags != x->auxFlags) return false;
  return n->dst.ilCopy[0] == x->dst.ilCopy[0] && n->dst.ilCopy[1] == x->dst.ilCopy[1];
}

}  // namespace

uint32_t scIsValueNumberCandidate(const ScInstruction* n) {
  const uint32_t l = low(n);
  if (n->opcode == kFmov || n->opcode == kMov || n->isBranch()) return 0;
  if (!scInstructionWritesDest(n) || (l & 0xFEFF) == 0x0400) return 0;
  if (l >= 0x0E00 && !plainInterpolation(n)) return 0;
  if (n->extraComponents != 0 || guarded(n) || (n->passFlags1 & kScKeepInstruction)) return 0;
  // Carry writers set the fixed predicates too; the bit-field words read the
  // field state SETSR leaves; SETA sets the address state.
  if (n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) return 0;
  if (n->opcode == kBfe || n->opcode == kBfi || n->opcode == kSeta) return 0;
  const bool predicate = n->dst.kind == kScKindPredicate;
  if ((n->dst.kind != kScKindGeneral && !predicate) || n->dst.relBase != -1 ||
      n->dst.reg > kDestLimit)
    return 0;
  if (predicate && implicitPredicate(n->dst.reg)) return 0;
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& o = n->src[s];
    if (o.kind == kScKindPredicate && implicitPredicate(o.reg)) return 0;
    if (o.kind != kScKindGeneral && o.kind != kScKindImmediate && o.kind != kScKindConstant &&
        o.kind != kScKindPredicate && !(o.kind == kScKindInput && isInterpolation(n)))
      return 0;
    if (o.kind != kScKindImmediate && o.relBase != -1) return 0;
    // x = x + 1 overwrites its own operand: its value is never reused.
    if (o.kind == n->dst.kind && o.reg == n->dst.reg) return 0;
  }
  return 1;
}

uint32_t scInstructionsEquivalent(const ScInstruction* n, const ScInstruction* x) {
  if (!sameOperation(n, x)) return 0;
  // An interpolation reads the input component its destination component
  // names.
  if (isInterpolation(n) && (n->inputComponent != x->inputComponent ||
                             (n->dst.reg & 3) != (x->dst.reg & 3) ||
                             n->startComponent() != x->startComponent()))
    return 0;
  const uint32_t reads = scInstructionReadMask(n);
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& a = n->src[s];
    const ScOperand& b = x->src[s];
    if (a.reg != b.reg || a.kind != b.kind || a.modifier != b.modifier) return 0;
    if ((a.latencyFlags & kScOperandScalar) != (b.latencyFlags & kScOperandScalar)) return 0;
  }
  return n->dst.reg <= kDestLimit && x->dst.reg <= kDestLimit ? 1 : 0;
}

namespace {

constexpr uint32_t kPassTempFirst = 22400, kPassTempLast = 40959;

// Whether any operand of the phase's instructions names component `id`.
bool componentNamed(const ScPhase& ph, uint32_t id) {
  auto covers = [&](uint32_t reg, uint32_t kind, uint32_t span) {
    if (kind != kScKindGeneral || (reg & ~3u) != (id & ~3u)) return false;
    for (uint32_t k = 0; k <= span && k < 4; ++k)
      if (((reg + k) & 3) == (id & 3)) return true;
    return false;
  };
  for (const ScInstruction* n = ph.first; n; n = n == ph.last ? nullptr : n->next) {
    const uint32_t l = low(n);
    const uint32_t span = l >= 0x0E00 && l <= 0x18FF ? 3 : n->extraComponents;
    if (covers(n->dst.reg, n->dst.kind, span)) return true;
    for (const ScOperand& o : n->src)
      if (covers(o.reg, o.kind, (o.latencyFlags & kScOperandScalar) ? 0 : span)) return true;
  }
  return false;
}

// The result register X takes beside a neighbouring component's value, or
// kScNone.
uint32_t neighbourResult(ScCompileState* state, uint32_t phase, const List& list,
                         const ScInstruction* x) {
  if (x->dst.kind != kScKindGeneral || x->extraComponents != 0) return kScNone;
  const ScPhase& ph = state->program->phases[phase];
  const uint32_t d = x->dst.reg;
  for (uint32_t j = 1; j < 4; ++j) {
    const int32_t c = scFindCopyByDest(state, (d & ~3u) | ((d + j) & 3), kScKindGeneral);
    const ScCopyRecord* r = c < 0 ? nullptr : scBlockCopyRecord(uint32_t(c));
    if (!r || r->origin != 1 || r->srcType != kScKindGeneral || r->src < kPassTempFirst ||
        r->src > kPassTempLast)
      continue;
    const uint32_t candidate = (r->src & ~3u) | ((r->src - j) & 3);
    bool result = false;
    for (uint32_t i = list.first; i != kScNone && !result; i = list.records[i].next)
      result = list.records[i].result == candidate ||
               (list.records[i].instr->dst.kind == kScKindGeneral &&
                list.records[i].instr->dst.reg == candidate);
    // Taken only when nothing of the phase names it yet.
    if (!result && !componentNamed(ph, candidate)) return candidate;
  }
  return kScNone;
}

}  // namespace

uint32_t scInstructionsAdjacent(const ScInstruction* n, const ScInstruction* p,
                                int32_t* direction) {
  if (direction) *direction = 0;
  if (!sameOperation(n, p) || (n->opcode & (1u << 21))) return 0;
  const uint32_t l = low(n);
  if ((l >= 0x1810 && l <= 0x18E0) || n->opcode == 0x80830ca4) return 0;
  if (n->extraComponents != 0 || n->dst.reg > kDestLimit || p->dst.reg > kDestLimit) return 0;
  if ((n->inputFlags & 3) != (p->inputFlags & 3)) return 0;
  const auto next = [](uint32_t r, int32_t by) { return (r & ~3u) | ((r + uint32_t(by)) & 3); };
  if (isInterpolation(n)) {
    const ScOperand& a = n->src[0];
    const ScOperand& b = p->src[0];
    if (a.reg != b.reg || a.kind != b.kind || a.modifier != b.modifier) return 0;
    const int32_t d = n->inputComponent - p->inputComponent;
    if (d != 1 && d != -1) return 0;
    if (direction) *direction = d;
    return 1;
  }
  const uint32_t reads = scInstructionReadMask(n);
  int32_t dir = 0;
  for (uint32_t s = 0; s < 3; ++s) {
    if (!(reads >> s & 1)) continue;
    const ScOperand& a = n->src[s];
    const ScOperand& b = p->src[s];
    if (a.kind != b.kind || a.modifier != b.modifier ||
        (a.latencyFlags & kScOperandScalar) != (b.latencyFlags & kScOperandScalar))
      return 0;
    if (a.reg == b.reg) continue;
    // Immediates are values, not components.
    if (a.kind == kScKindImmediate || a.relBase != -1 || b.relBase != -1) return 0;
    const int32_t d = a.reg == next(b.reg, 1) ? 1 : a.reg == next(b.reg, -1) ? -1 : 0;
    if (d == 0 || (dir != 0 && d != dir)) return 0;
    dir = d;
  }
  if (dir == 0) return 0;
  if (direction) *direction = dir;
  return 1;
}

uint32_t scNewPassTemporary(ScCompileState* state, uint32_t component, uint32_t* id) {
  ScProgram* p = state->program;
  const uint64_t next = uint64_t(p->freshIdCounter) + 1;
  const uint64_t reg = 4 * next - 67200;
  if (4 * next < 67200 || reg + 3 >= kPassTempEnd) return kScLimit;
  p->freshIdCounter = uint32_t(next);
  *id = uint32_t(reg) | (component & 3);
  return kScOk;
}

uint32_t scValueNumberBlock(ScCompileState* state, uint32_t phase, uint32_t block,
                            uint32_t* changed) {
  if (const uint32_t st = scResetCopyTable(state, phase, block, kScBlockCopyTable, 0); st != kScOk)
    return st;
  List list{state};
  ScBlock& b = state->program->phases[phase].blocks[block];
  for (ScInstruction* n = b.first; n;) {
    ScInstruction* next = n == b.last ? nullptr : n->next;
    uint32_t removable = 0;
    if (scForwardCopiesIntoOperands(state, n, &removable)) {
      state->stateFlags |= kScStateRebuildValues;
      if (changed) *changed = 1;
    }
    if (removable) {
      scRemoveInstruction(state, phase, block, n);
      state->stateFlags |= kScStateRebuildValues;
      if (changed) *changed = 1;
      n = next;
      continue;
    }
    // Writes kill the copies of what they overwrite.
    if (scInstructionWritesDest(n) || low(n) == 0x0E01) {
      if (clobbersAll(n)) {
        scResetCopyTable(state, phase, block, kScBlockCopyTable, 0);
      } else {
        const uint32_t r = n->dst.reg;
        for (uint32_t k = 0; k < 8; ++k)
          if (writesId(n, (r & ~3u) + k, n->dst.kind))
            scKillCopies(state, (r & ~3u) + k, n->dst.kind, nullptr, 0, kScBlockCopyTable);
      }
    }
    bool reused = false;
    if (scIsValueNumberCandidate(n)) {
      for (uint32_t i = list.first; i != kScNone; i = list.records[i].next) {
        ScComputation& x = list.records[i];
        if (!scInstructionsEquivalent(n, x.instr)) continue;
        if (x.result == kScNone) {
          // X writes the pass temporary next to the one a neighbouring
          // component's value went to, where that component is free, else a
          // fresh one; a move restores its old destination.
          uint32_t t = kScNone;
          if (x.instr->dst.kind == kScKindPredicate) {
            // A predicate result takes a fresh predicate register.
            t = scNewPredicateRegisterId(state);
            if (state->program->predicateStatus != kScOk) return state->program->predicateStatus;
          } else if ((t = neighbourResult(state, phase, list, x.instr)) != kScNone) {
            scKillCopies(state, t, kScKindGeneral, nullptr, 0, kScBlockCopyTable);
          } else if (const uint32_t st = scNewPassTemporary(state, x.instr->dst.reg & 3, &t);
                     st != kScOk) {
            return st;
          }
          // After an interpolation, past the interpolations of its next
          // components that follow it.
          ScInstruction* at = x.instr;
          if (low(at) >= 0x1400 && low(at) <= 0x1421) {
            int32_t dir = 0;
            for (ScInstruction* f = at->next; f && f != n && f->blockIndex == at->blockIndex;
                 f = f->next) {
              if (!scInstructionsAdjacent(f, at, &dir) || dir != 1 ||
                  f->dst.reg == x.instr->dst.reg)
                break;
              at = f;
            }
          }
          if (scLinkInstruction(&at, state, nullptr, 0) != kScOk) return kScOutOfMemory;
          const uint32_t old = x.instr->dst.reg;
          makeMove(at, old, x.instr->dst.kind, t);
          at->markFlags = x.instr->markFlags;
          x.instr->dst.reg = t;
          x.result = t;
          // The move is a copy up to here when nothing between writes its
          // destination.
          bool written = false;
          for (const ScInstruction* w = at->next; w && w != n && !written; w = w->next)
            written = clobbersAll(w) || writesId(w, old, x.instr->dst.kind);
          if (!written && old <= kDestLimit && scIsRecordableCopy(at, 0))
            if (const uint32_t st = scRecordCopy(state, at, 0, kScBlockCopyTable, 1); st != kScOk)
              return st;
        }
        makeMove(n, n->dst.reg, n->dst.kind, x.result);
        state->stateFlags |= kScStateRebuildValues;
        if (changed) *changed = 1;
        reused = true;
        break;
      }
      if (!reused)
        if (const uint32_t st = list.add(n); st != kScOk) return st;
    }
    if (scIsRecordableCopy(n, 0))
      if (const uint32_t st = scRecordCopy(state, n, 0, kScBlockCopyTable, reused ? 1 : 0);
          st != kScOk)
        return st;
    if (scInstructionWritesDest(n) || low(n) == 0x0E01) invalidate(list, n);
    n = next;
  }
  return kScOk;
}

uint32_t scPropagateCopiesInPhase(ScCompileState* state, uint32_t phase) {
  ScProgram* program = state->program;
  if (!program || !program->phases || phase >= state->phaseCount) return kScOk;
  ScPhase& ph = program->phases[phase];
  uint32_t status = kScOk;
  for (uint32_t b = kScFirstBlock; ph.blocks && b < ph.blockCount && ph.blocks[b].valid; ++b) {
    if (ph.blocks[b].skip) continue;
    for (uint32_t round = 0;; ++round) {
      uint32_t numbered = 0;
      status = scValueNumberBlock(state, phase, b, &numbered);
      if (status != kScOk) break;
      if (round > 0 && !numbered) break;
      uint32_t moved = 0;
      status = scRemoveMovesInBlock(state, phase, b, 0, &moved);
      if (moved) state->stateFlags |= kScStateRebuildValues;
      if (status != kScOk || !moved) break;
    }
    scFreeCopyTables(state);
    if (status != kScOk) break;
  }
  scFreeCopyTables(state);
  return status;
}
