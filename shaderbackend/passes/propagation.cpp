// Late sparse conditional constant and copy propagation over the SSA form of
// every phase at once: cells meet along executable flow edges only, calls
// carry flow into their callees, and the rewrite turns known values into
// moves and immediates and folds branches whose direction is known.
#include "shaderbackend/passes/propagation.h"

#include <bit>
#include <cstring>

#include "shaderbackend/compile/phases.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/identities.h"
#include "shaderbackend/passes/immediate_fold.h"
#include "shaderbackend/passes/join_duplication.h"
#include "shaderbackend/passes/ssa.h"

namespace {

// Opcodes are compared either as these whole words or by their low 16 bits through low(), which is
// how one range test covers a family of encodings.
constexpr uint32_t kFmov = 0x80030c04, kMovImm = 0x80411f00, kFmul = 0xa0070801,
                   kB = 0x82061910, kIb = 0x86061912,
                   kIbl = 0x86061913, kSeta = 0x80820ca3,
                   kMov = 0x80030ca6;
constexpr uint32_t kCellsPool = 0, kUsesPool = 1;
constexpr uint8_t kFlowChanged = 1u << 1;
constexpr uint32_t kAlways = 7;

uint32_t low(uint32_t op) { return op & 0xFFFF; }
bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
// The range takes in kB, kIb and kIbl. For all of them component 0 has a cell for the branch
// condition, though no register is written.
bool isCompareBranch(uint32_t op) { return in(low(op), 0x1910, 0x1914); }
// Bit 26 separates the integer encodings: kIb (0x86061912) has it set, kB (0x82061910) does not.
// The answer selects integer or float handling when modifiers are applied to a value.
bool integerOp(uint32_t op) { return op >> 26 & 1; }
bool keepPinned(const ScInstruction* n) { return (n->passFlags1 & 2) && !(n->passFlags1 & 8); }
bool isCallBlock(const ScBlock& b) { return b.kind == kScFlowCall || b.kind == kScFlowCallIndirect; }

template <typename F>
void forEachCallTarget(ScCompileState* s, const ScInstruction* call, F&& f) {
  if (!call) return;
  // The cursor starts at -1 and is advanced by scNextInterfaceCallTarget until that returns 0.
  // Targets at or above phaseCount are dropped, so a callback may index the phase array with what
  // it is given.
  int32_t cursor = -1;
  uint32_t target = 0;
  while (scNextInterfaceCallTarget(s, call->interfaceIndex, &cursor, call->interfaceSlot, &target))
    if (target < s->phaseCount) f(target);
}

ScSsaInstruction* record(const ScInstruction* n) { return static_cast<ScSsaInstruction*>(n->ssa); }

// Instructions that get cells: register writers, SETA and the
// compare-and-branch family (its cell holds the branch condition).
uint32_t cellMask(const ScInstruction* n) {
  if (n->writesDest()) return scSsaDefinedComponents(n);
  if (n->opcode == kSeta || isCompareBranch(n->opcode)) return 1;
  return 0;
}

// The cell of the instruction's component that writes key (type, id).
ScLatticeCell* cellWriting(const ScInstruction* def, uint32_t type, uint32_t id) {
  const ScSsaInstruction* r = def ? record(def) : nullptr;
  if (!r) return nullptr;
  // Matching goes by lane key and not by component number, because the reader knows just the type
  // and id it reads. Components without a cell are skipped; null means that no tracked component
  // writes the key, and linkLane then falls back to other sources.
  for (uint32_t j = 0; j < 4; ++j) {
    if (!r->cells[j]) continue;
    uint32_t t, k;
    scSsaLaneKey(def->dst.kind, def->dst.reg, j, &t, &k);
    if (t == type && k == id) return static_cast<ScLatticeCell*>(r->cells[j]);
  }
  return nullptr;
}

// Cells come from the pool and start undefined. The owner is the phi or instruction that defines
// the value; a null owner marks a cell made for a single source lane, which resetSolvedCells
// leaves alone. The result is null when the pool is exhausted.
ScLatticeCell* newCell(ScCompileState* s, void* owner, uint32_t component) {
  auto* c = static_cast<ScLatticeCell*>(scPoolAlloc(s, &s->program->propagationPools[kCellsPool]));
  if (c) *c = ScLatticeCell{0, component, owner, kScCellUndefined, 0, 0, 0, nullptr};
  return c;
}

uint32_t addUse(ScCompileState* s, ScLatticeCell* cell, bool isPhi, void* user) {
  if (!cell) return kScOk;
  // One user is listed once per cell however many of its lanes read it, so a change queues that
  // instruction a single time. A null cell counts as success, so callers need not test for it.
  for (ScCellUse* u = cell->uses; u; u = u->next)
    if (u->user == user) return kScOk;
  auto* u = static_cast<ScCellUse*>(scPoolAlloc(s, &s->program->propagationPools[kUsesPool]));
  if (!u) return kScOutOfMemory;
  *u = ScCellUse{cell, isPhi ? 1u : 0u, user, cell->uses};
  cell->uses = u;
  return kScOk;
}

uint32_t pushUses(ScCompileState* s, const ScLatticeCell* cell) {
  for (const ScCellUse* u = cell->uses; u; u = u->next)
    if (scQueuePush(s, &s->program->valueQueue, u) != kScOk) return kScOutOfMemory;
  return kScOk;
}

// The lane of source `i` that component c reads, or 4 for none.
uint32_t laneFor(const ScInstruction* n, uint32_t i, uint32_t c) {
  // A relative read has a single tracked lane, number 0, whichever component is being computed.
  // scInitPropagation links it in the same slot.
  if (scSsaReadsRelative(n, i)) return 0;
  const uint32_t m = scSsaSourceLanes(n, i);
  if (m >> c & 1) return c;
  // A mask of just lane 0 is a scalar spread over every component. With mask 1, component 2 reads
  // lane 0; with mask 3, component 2 has no lane and gets 4, which the callers turn into a missing
  // cell.
  return m == 1 ? 0 : 4;
}

uint32_t majorVersion(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// A source lane no definition reaches.
void ownCellValue(const ScCompileState* s, const ScOperand& o, uint32_t lane, ScLatticeCell* c) {
  // The value is fixed here once and no later visit recomputes it, so the cell counts as evaluated
  // from the start.
  c->evaluated = 1;
  if (o.kind == kScKindImmediate) {
    c->kind = kScCellConstant;
    c->value = o.reg;
    return;
  }
  if (o.kind == kScKindConstant) {
    uint32_t t, id;
    scSsaLaneKey(o.kind, o.reg, lane, &t, &id);
    // The key packs bank, register and component as id = bank * 16384 + reg * 4 + comp. For id
    // 16389 that gives bank 1, register 1, component 1.
    const uint32_t bank = id >> 14, reg = id >> 2 & 0xFFF, comp = id & 3;
    // A bank value is used as a number just when the bank's mask says it was defined. The mask has
    // four bits per register and eight registers per word, so register 9 component 2 is bit 6 of
    // word 1. The limits on bank and register are tested first to keep the lookup inside the
    // tables.
    if (majorVersion(s) <= 3 && bank < kScFloatConstantBanks && reg < kScBankRegisters &&
        (s->constantBanks[bank].definedMask[reg / 8] >> (4 * (reg % 8) + comp) & 1)) {
      c->kind = kScCellConstant;
      c->value = s->constantBanks[bank].values[reg][comp];
      return;
    }
    // The number is unknown but its place is known, so the lane becomes a copy of that constant
    // register. Moves of it can then be read through by their users.
    c->kind = kScCellCopy;
    c->value = id;
    return;
  }
  c->kind = kScCellVarying;
}

ScLatticeCell* laneCell(const ScInstruction* n, uint32_t i, uint32_t lane) {
  const ScSsaInstruction* r = record(n);
  // Just three sources of four lanes are stored. A caller may pass a larger index and gets null,
  // which evaluation treats as an unknown value.
  if (!r || i > 2 || lane > 3) return nullptr;
  return static_cast<ScLatticeCell*>(r->lanes[i][lane].cell);
}

// Resolves the cell reaching one lane: the defining phi's, the defining
// component's, or a cell of its own. Uses are recorded for definitions.
uint32_t linkLane(ScCompileState* s, ScInstruction* n, ScSsaLane& lane, uint32_t type, uint32_t id,
                  const ScOperand* own, uint32_t laneIndex) {
  ScLatticeCell* cell = nullptr;
  if (lane.hasDef && lane.def) {
    cell = lane.isPhi ? static_cast<ScLatticeCell*>(static_cast<ScSsaPhi*>(lane.def)->cell)
                      : cellWriting(static_cast<ScInstruction*>(lane.def), type, id);
    if (!cell && !lane.isPhi) {
      // Read through the relative key: component 0 of the definition.
      const ScSsaInstruction* r = record(static_cast<ScInstruction*>(lane.def));
      if (r && type == kScSsaRelativeType) cell = static_cast<ScLatticeCell*>(r->cells[0]);
    }
    // The use is what brings this instruction back for another visit when the definition's cell
    // changes. Cells made below get no use, since their value is settled on creation.
    if (cell && addUse(s, cell, false, n) != kScOk) return kScOutOfMemory;
  }
  if (!cell) {
    cell = newCell(s, nullptr, laneIndex);
    if (!cell) return kScOutOfMemory;
    // With an operand given, its kind decides between constant, copy and varying. Relative reads
    // and the extra destination read pass no operand and start varying.
    if (own) ownCellValue(s, *own, laneIndex, cell);
    else cell->kind = kScCellVarying, cell->evaluated = 1;
    if (!lane.hasDef) lane.def = nullptr;
  }
  lane.cell = cell;
  return kScOk;
}

uint32_t pushFlow(ScCompileState* s, uint32_t fp, uint32_t fb, uint32_t tp, uint32_t tb) {
  const ScFlowEdge e{fp, fb, tp, tb};
  return scQueuePush(s, &s->program->flowQueue, &e);
}

bool sameCell(const ScLatticeCell& a, const ScLatticeCell& b) {
  // Kinds numbered below kScCellCopy are equal by kind alone. From there on the value must match
  // too, and two copies must also agree in modifier and saturate, since the same register under
  // another modifier is another value.
  return a.kind == b.kind && (a.kind < kScCellCopy || (a.value == b.value &&
         (a.kind != kScCellCopy || (a.modifier == b.modifier && a.saturate == b.saturate))));
}

// Stores a new result in a monotone way (a known value that changes
// becomes varying) and queues the cell's uses when it changed.
uint32_t store(ScCompileState* s, ScLatticeCell* cell, const ScLatticeCell& r) {
  ScLatticeCell next = *cell;
  // Varying is final, and an undefined result never pulls a cell back. A cell therefore changes at
  // most twice between resets, from undefined to known to varying, which is what lets the solve
  // loop end.
  if (cell->kind == kScCellVarying || r.kind == kScCellUndefined) return kScOk;
  if (r.kind == kScCellVarying || cell->kind == kScCellUndefined) {
    next.kind = r.kind;
    next.value = r.value;
    next.modifier = r.modifier;
    next.saturate = r.saturate;
  } else if (!sameCell(*cell, r)) {
    // Two different known values mean that no single value holds. A cell at constant 5 that is
    // given 7 becomes varying, and a later 5 does not bring it back.
    next.kind = kScCellVarying;
  }
  // Uses are queued on a real change only. Queueing them without one would let a loop of
  // definitions feed itself forever.
  if (sameCell(*cell, next)) return kScOk;
  cell->kind = next.kind;
  cell->value = next.value;
  cell->modifier = next.modifier;
  cell->saturate = next.saturate;
  return pushUses(s, cell);
}

ScLatticeCell varying() { return ScLatticeCell{0, 0, nullptr, kScCellVarying, 0, 0, 0, nullptr}; }
ScLatticeCell constant(uint32_t v) {
  return ScLatticeCell{0, 0, nullptr, kScCellConstant, v, 0, 0, nullptr};
}

// The shift of source 0 in the integer forms with a shift word.
uint32_t shiftedSource0(const ScInstruction* n, uint32_t v) {
  // Bit 19 of the opcode marks the forms that have a shift word. Positive counts shift left and
  // negative ones right: 5 with a shift of 3 gives 40, and 40 with -3 gives 5. Counts of 32 or
  // more give 0 explicitly, because C++ leaves such a shift undefined.
  if (!(n->opcode >> 19 & 1) || n->srcShift == 0) return v;
  const int32_t sh = n->srcShift;
  if (sh > 0) return sh >= 32 ? 0 : v << sh;
  return -sh >= 32 ? 0 : v >> -sh;
}

uint32_t resultModified(const ScInstruction* n, uint32_t v) {
  // The helpers work on four lanes, so the value is put in all of them and lane 0 is read back.
  // The scale comes before the modifier, and the order matters: a value scaled after saturation
  // could leave the saturated range.
  uint32_t lanes[4] = {v, v, v, v};
  scApplyResultScale(lanes, scDestScaleCode(*n));
  scApplyResultModifier(lanes, scDestModifierBits(*n), integerOp(n->opcode) ? 1 : 0);
  return lanes[0];
}

bool neverEvaluated(const ScInstruction* n) {
  const uint32_t op = n->opcode, l = low(op);
  // Everything matched in this function is given a varying result before its sources are looked
  // at. Adding an opcode here costs precision but not correctness, whereas removing one requires
  // scEvaluateInstruction to give its exact result.
  if (l == 0xe00 || l == 0xe01 || op == 0x84830e02 || l == 0xe03 || (op >> 21 & 1)) return true;
  if (in(l, 0x1000, 0x1107) || in(l, 0x1400, 0x1441) || in(l, 0x1800, 0x1808) ||
      in(l, 0x180a, 0x180d) || op == 0x80031803 || in(l, 0x1120, 0x11b0) || in(l, 0x1810, 0x18e0) ||
      in(l, 0xcac, 0xcae) || l == 0x8a3)
    return true;
  switch (op) {
    case 0x840708a4: case 0x84030ca9: case 0x8c8bfffe: case 0x80411f20: case 0x84830ca0:
    case 0x9d0f0885: case 0xe5070882: case 0x80030d04: case 0x80030d05: case 0x80830c09:
      return true;
    // These two are evaluated for a single form, where source 1 is an immediate equal to
    // kScEvalConvertCode. Any other source 1 makes the result varying.
    case 0x80830c07: case 0x80830c08:
      return !(n->src[1].kind == kScKindImmediate && n->src[1].reg == kScEvalConvertCode);
    default: return false;
  }
}

// Saved operands and fields of an instruction under evaluation.
struct Saved {
  ScInstruction* n;
  ScOperand src[3];
  uint32_t opcode;
  uint8_t passFlags1;
  // Evaluation edits the real instruction in place, and the destructor puts it back on every
  // return path. Only the sources, the opcode and passFlags1 are covered; code that changes the
  // destination must restore it itself.
  explicit Saved(ScInstruction* i) : n(i), opcode(i->opcode), passFlags1(i->passFlags1) {
    memcpy(src, i->src, sizeof src);
  }
  ~Saved() {
    memcpy(n->src, src, sizeof src);
    n->opcode = opcode;
    n->passFlags1 = passFlags1;
  }
};

// A neutral source j that the result equals: its cell, with the
// instruction's modifiers expressed where a copy can carry them.
ScLatticeCell neutralResult(const ScInstruction* n, uint32_t j, const ScLatticeCell* c) {
  if (!c || c->kind == kScCellUndefined) return ScLatticeCell{};
  if (c->kind != kScCellCopy) return varying();
  // A copy cannot carry a destination scale or the bias-and-scale bit, a
  // shift of source 0, an integer source modifier or an integer saturate;
  // float arithmetic flushes denormal sources where a copy would not.
  const uint32_t mods = scDestModifierBits(*n), mod = n->src[j].modifier;
  // For a float operation the answer is varying even when the neutral operand is known, for the
  // denormal reason given above. Only integer operations can pass a copy through here.
  if (!integerOp(n->opcode)) return varying();
  if (scDestScaleCode(*n) != 0 || (mods & kScDestBiasScale) || (mods & kScDestSaturate) ||
      mod != kScHwModNone)
    return varying();
  if (j == 0 && (n->opcode >> 19 & 1) && n->srcShift != 0) return varying();
  return *c;
}

void evaluateSources(ScCompileState*, ScInstruction* n, uint32_t c, ScLatticeCell* result) {
  // The operand array has three entries, so a larger source count from the opcode table is cut to
  // 3.
  const uint32_t count = scOpcodeSourceCount(n->opcode) > 3 ? 3 : scOpcodeSourceCount(n->opcode);
  Saved saved(n);
  bool isVarying = false, undefined = false, copied = false;
  uint32_t copySaturate = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ScOperand& o = n->src[i];
    // These operands have no value that the cells could describe, so the whole result is given up
    // at once. The test runs before the operand is changed, while its original kind can still be
    // read.
    if (o.kind == 1 || o.kind == kScKindRelative || (o.kind == kScKindGeneral && o.reg >= 0xc9000)) {
      *result = varying();
      return;
    }
    const uint32_t lane = laneFor(n, i, c);
    const ScLatticeCell* cell = lane < 4 ? laneCell(n, i, lane) : nullptr;
    if (!cell) {
      // An unknown source is noted and the loop goes on, because a later constant may decide the
      // result by itself, as 0 does in an integer multiply.
      isVarying = true;
      continue;
    }
    switch (cell->kind) {
      case kScCellConstant: {
        uint32_t v = cell->value;
        // For these two branches just bit 0 of a predicate constant counts: 6 reads as 0 and 7 as
        // 1.
        if ((n->opcode == kIb || n->opcode == kIbl) && o.kind == kScKindPredicate) v &= 1;
        o.kind = kScKindImmediate;
        o.reg = v;
        o.relBase = -1;
        // When both factors are constants the identity shortcut is skipped and the multiply is
        // evaluated exactly. The shortcut is meant for a constant beside an unknown factor.
        if (n->opcode == kFmul && i == 0) {
          const uint32_t l1 = laneFor(n, 1, c);
          const ScLatticeCell* c1 = l1 < 4 ? laneCell(n, 1, l1) : nullptr;
          if (c1 && c1->kind == kScCellConstant) break;
        }
        // The returned index names the operand that the result equals. If it is i, the constant
        // settles the result whatever the other sources hold; if it is another index, the constant
        // is neutral and the result is that operand.
        const int32_t j = scIdentityOperand(n, v, i);
        if (j == int32_t(i)) {
          *result = constant(resultModified(n, i == 0 ? shiftedSource0(n, cell->value) : cell->value));
          return;
        }
        if (j >= 0 && j < 3) {
          const uint32_t lj = laneFor(n, uint32_t(j), c);
          const ScLatticeCell* cj = lj < 4 ? laneCell(saved.n, uint32_t(j), lj) : nullptr;
          // A constant at j is left to the evaluation, which is exact.
          if (cj && cj->kind == kScCellConstant) break;
          if (cj && cj->kind == kScCellCopy) {
            *result = neutralResult(n, uint32_t(j), cj);
            // Only a copy ends the evaluation here. Any other answer from neutralResult is
            // overwritten later, after the remaining sources have been read.
            if (result->kind == kScCellCopy) {
              memcpy(n->src, saved.src, sizeof n->src);
              return;
            }
          }
        }
        break;
      }
      case kScCellCopy: {
        // Source 0 cannot become a constant register when the instruction is pinned, or when it
        // reads the relative key into a destination of another kind. rewriteOperands makes the
        // same test, and the two must agree.
        if (i == 0 && (keepPinned(n) || (o.kind == kScSsaRelativeType && n->dst.kind != kScSsaRelativeType))) {
          *result = varying();
          return;
        }
        // A saturated copy under another modifier is not the copy.
        if (cell->saturate && o.modifier != kScHwModNone) {
          isVarying = true;
          break;
        }
        // The operand's own modifier is applied outside the one the copy already has, so the order
        // of the arguments matters.
        o.modifier = scCombineSourceModifiers(o.modifier, cell->modifier);
        o.kind = kScKindConstant;
        o.reg = cell->value;
        o.relBase = -1;
        copied = true;
        copySaturate = cell->saturate;
        break;
      }
      case kScCellVarying: isVarying = true; break;
      default: undefined = true; break;
    }
  }
  // Varying outranks undefined: a source that is still undefined cannot bring back a value that
  // another source has already made unknowable.
  if (isVarying) {
    *result = varying();
    return;
  }
  n->passFlags1 = uint8_t(n->passFlags1 & ~kScKeepInstruction);
  ScOperand out{};
  // A return of 0 means success. Undefined sources still stand as their original operands at this
  // point, so an evaluation that fails because of them gives undefined, and the instruction is
  // tried again when their cells change.
  if (scEvaluateInstruction(n, &out) == 0) {
    // With a copied source, the result is kept just when the evaluator hands back a constant
    // register, meaning the operation reduced to a move. The saturate flag travels beside it,
    // because an operand has no place for it.
    if (copied && out.kind == kScKindConstant) {
      *result = ScLatticeCell{0, 0, nullptr, kScCellCopy, out.reg, out.modifier, copySaturate, nullptr};
      return;
    }
    if (!copied) {
      *result = constant(scOperandLanes(out)[c]);
      return;
    }
  }
  *result = undefined ? ScLatticeCell{} : varying();
}

}  // namespace

uint32_t scCombineSourceModifiers(uint32_t outer, uint32_t inner) {
  if (outer == 0) return inner;
  if (inner == 0) return outer;
  // Traced through the table: outer 1 over inner 1 cancels to 0, over 2 gives 3 and over 3 gives
  // 2. An outer 2 or 3 replaces the inner modifier altogether, so swapping the arguments changes
  // the result.
  if (outer == 1) return inner == 1 ? 0 : inner == 2 ? 3 : 2;
  return outer;
}

ScLatticeCell* scInstructionCell(const ScInstruction* n, uint32_t c) {
  const ScSsaInstruction* r = n ? record(n) : nullptr;
  return r && c < 4 ? static_cast<ScLatticeCell*>(r->cells[c]) : nullptr;
}

bool scIsFlowEdgeExecutable(ScCompileState* s, const ScFlowEdge& e) {
  const ScProgram* p = s->program;
  // Every phase gets the same number m of node slots, so a block's node is phase * m + block. With
  // m = 10, block 3 of phase 1 is node 13.
  const uint64_t m = p->edgeNodes / (s->phaseCount ? s->phaseCount : 1);
  const uint64_t from = e.fromPhase * m + e.fromBlock, to = e.toPhase * m + e.toBlock;
  // An edge outside the matrix answers true. scSolveConstants reads that as an edge it has already
  // walked and does not follow it.
  if (!p->edgeMatrix || from >= p->edgeNodes || to >= p->edgeNodes) return true;
  // Each row is one source node and each bit one destination: node 37 is bit 5 of word 1 in the
  // row.
  return p->edgeMatrix[from * p->edgeStride + to / 32] >> (to % 32) & 1;
}

void scMarkFlowEdgeExecutable(ScCompileState* s, const ScFlowEdge& e) {
  ScProgram* p = s->program;
  // The node numbering must stay identical to that in scIsFlowEdgeExecutable. If the two differed,
  // a walked edge would still look new and the solve could follow it again and again.
  const uint64_t m = p->edgeNodes / (s->phaseCount ? s->phaseCount : 1);
  const uint64_t from = e.fromPhase * m + e.fromBlock, to = e.toPhase * m + e.toBlock;
  if (!p->edgeMatrix || from >= p->edgeNodes || to >= p->edgeNodes) return;
  p->edgeMatrix[from * p->edgeStride + to / 32] |= 1u << (to % 32);
}

void scFreePropagationState(ScCompileState* s) {
  ScProgram* p = s ? s->program : nullptr;
  if (!p) return;
  // Cells and uses live in these pools, so every cell pointer in the SSA records and phis dangles
  // from here on. The rewrite has to be finished before this runs.
  for (ScPool& pl : p->propagationPools) scPoolDestroy(s, &pl);
  scPoolDestroy(s, &p->flowQueue.pool);
  scPoolDestroy(s, &p->valueQueue.pool);
  p->flowQueue.head = p->flowQueue.tail = nullptr;
  p->valueQueue.head = p->valueQueue.tail = nullptr;
  scFree(s->host, p->edgeMatrix);
  p->edgeMatrix = nullptr;
  p->edgeNodes = p->edgeStride = 0;
}

ScLatticeCell* scNewLatticeCell(ScCompileState* s, void* owner, uint32_t component) {
  return newCell(s, owner, component);
}

uint32_t scAddCellUse(ScCompileState* s, ScLatticeCell* cell, bool isPhi, void* user) {
  return addUse(s, cell, isPhi, user);
}

void scRemoveCellUse(ScCompileState* s, ScLatticeCell* cell, const void* user) {
  if (!cell) return;
  // The walk holds the address of the link, so removing the head needs no special case. Matching
  // is by user pointer alone, and each removed node goes back to the uses pool.
  for (ScCellUse** u = &cell->uses; *u;) {
    if ((*u)->user != user) {
      u = &(*u)->next;
      continue;
    }
    ScCellUse* gone = *u;
    *u = gone->next;
    scPoolPut(&s->program->propagationPools[kUsesPool], gone);
  }
}

uint32_t scInitPropagation(ScCompileState* s) {
  ScProgram* prog = s->program;
  prog->flowFlags = uint8_t(prog->flowFlags & ~kFlowChanged);
  // The pools, queues and matrix pointer are cleared before the first return, because
  // scPropagateConstants frees this state even when the initialisation fails half way.
  memset(prog->propagationPools, 0, sizeof prog->propagationPools);
  memset(&prog->flowQueue, 0, sizeof prog->flowQueue);
  memset(&prog->valueQueue, 0, sizeof prog->valueQueue);
  prog->edgeMatrix = nullptr;
  // The matrix: P x M nodes, M the largest block count with the sentinels.
  // Computed in 64 bits and bounded, so it never wraps or asks for gigabytes.
  uint64_t m = 0;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    const uint64_t n = scSsaBlockCount(prog->phases[ph]);
    if (n > m) m = n;
  }
  // The minimum leaves room for the entry block and the first real block, the two ends of the edge
  // that starts the solve.
  if (m < kScFirstBlock + 1) m = kScFirstBlock + 1;
  const uint64_t nodes = uint64_t(s->phaseCount) * m, stride = (nodes + 31) / 32;
  // The size grows with the square of the node count. Ten phases of 100 blocks make 1000 nodes, 32
  // words per row and 128000 bytes. A program over the limit is refused with 1 before anything is
  // allocated.
  const uint64_t bytes = nodes * stride * 4;
  if (bytes > kScMaxEdgeMatrixBytes) return 1;
  const uint32_t perBlock = 64;
  scPoolInit(s, &prog->propagationPools[kCellsPool], sizeof(ScLatticeCell), perBlock);
  scPoolInit(s, &prog->propagationPools[kUsesPool], sizeof(ScCellUse), perBlock);
  if (scQueueInit(s, sizeof(ScFlowEdge), &prog->flowQueue) != kScOk ||
      scQueueInit(s, sizeof(ScCellUse), &prog->valueQueue) != kScOk)
    return kScOutOfMemory;
  void* mem = nullptr;
  if (scAlloc(s->host, uint32_t(bytes), &mem) != kScOk || !mem) return kScOutOfMemory;
  // The matrix is not cleared here; scSolveConstants zeroes it at the start of each run.
  prog->edgeMatrix = static_cast<uint32_t*>(mem);
  prog->edgeNodes = uint32_t(nodes);
  prog->edgeStride = uint32_t(stride);

  // Cells of phis and written components.
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = prog->phases[ph];
    const uint32_t n = scSsaBlockCount(p);
    for (uint32_t b = 0; b < n; ++b) {
      for (auto* phi = static_cast<ScSsaPhi*>(p.blocks[b].phis); phi; phi = phi->next)
        if (!(phi->cell = newCell(s, phi, 0))) return kScOutOfMemory;
      // Blocks below kScFirstBlock are sentinels. They may hold phis, which have cells, but their
      // instructions are not tracked.
      if (b < kScFirstBlock || p.blocks[b].skip) continue;
      uint32_t st = kScOk;
      scForEachBlockInstruction(p.blocks[b], [&](ScInstruction* i) {
        ScSsaInstruction* r = record(i);
        // The callback cannot stop the iteration, so after a failure it turns into a no-op for the
        // remaining instructions and the status is checked after the loop.
        if (st != kScOk || !r) return;
        const uint32_t mask = cellMask(i);
        for (uint32_t j = 0; j < 4; ++j) {
          r->cells[j] = nullptr;
          if (mask >> j & 1)
            if (!(r->cells[j] = newCell(s, i, j))) st = kScOutOfMemory;
        }
      });
      if (st != kScOk) return st;
    }
  }
  // Uses: phi arguments, then every source lane read.
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    // This needs a second pass over all phases, because a phi or a source may refer to a
    // definition that comes later in the walk, as around a loop. Every defining cell must exist
    // before any link is made.
    ScPhase& p = prog->phases[ph];
    const uint32_t n = scSsaBlockCount(p);
    for (uint32_t b = 0; b < n; ++b) {
      for (auto* phi = static_cast<ScSsaPhi*>(p.blocks[b].phis); phi; phi = phi->next)
        for (ScSsaPhiArgument* a = phi->args; a; a = a->next) {
          // An argument that gets no cell stays null, and scEvaluatePhi leaves it out of the meet.
          a->cell = nullptr;
          if (!a->reached || !a->def) continue;
          auto* c = a->isPhi ? static_cast<ScLatticeCell*>(static_cast<ScSsaPhi*>(a->def)->cell)
                             : cellWriting(static_cast<ScInstruction*>(a->def), phi->type, phi->id);
          a->cell = c;
          if (c && addUse(s, c, true, phi) != kScOk) return kScOutOfMemory;
        }
      if (b < kScFirstBlock || p.blocks[b].skip) continue;
      uint32_t st = kScOk;
      scForEachBlockInstruction(p.blocks[b], [&](ScInstruction* i) {
        ScSsaInstruction* r = record(i);
        if (st != kScOk || !r) return;
        // An unconditional branch of these two opcodes gets no source links. Its condition cell
        // becomes constant 1 without reading an operand.
        if ((i->opcode == kB || i->opcode == kIb) && i->condition == kAlways) return;
        const uint32_t sources = scSsaSourceCount(i->opcode);
        for (uint32_t k = 0; k < sources && k < 3 && st == kScOk; ++k) {
          if (scSsaReadsRelative(i, k)) {
            st = linkLane(s, i, r->lanes[k][0], kScSsaRelativeType, 0, nullptr, 0);
            continue;
          }
          const uint32_t lanes = scSsaSourceLanes(i, k);
          for (uint32_t j = 0; j < 4 && st == kScOk; ++j) {
            if (!(lanes >> j & 1)) continue;
            uint32_t t, id;
            scSsaLaneKey(i->src[k].kind, i->src[k].reg, j, &t, &id);
            st = linkLane(s, i, r->lanes[k][j], t, id, &i->src[k], j);
          }
        }
        // This opcode also reads component 0 of its destination. The read is linked in lane slot
        // [2][0], so a change of the earlier value brings the instruction back for a visit.
        if (st == kScOk && i->opcode == 0x84820e01 && i->dst.kind != kScKindNull) {
          uint32_t t, id;
          scSsaLaneKey(i->dst.kind, i->dst.reg, 0, &t, &id);
          st = linkLane(s, i, r->lanes[2][0], t, id, nullptr, 0);
        }
      });
      if (st != kScOk) return st;
    }
  }
  return kScOk;
}

uint32_t scEvaluatePhi(ScCompileState* s, void* phiRecord) {
  auto* phi = static_cast<ScSsaPhi*>(phiRecord);
  auto* cell = static_cast<ScLatticeCell*>(phi->cell);
  if (!cell || cell->kind == kScCellVarying) return kScOk;
  ScLatticeCell r{};
  // This one predicate key is varying whatever its arguments hold.
  if (phi->type == kScKindPredicate && phi->id == 6144) {
    r = varying();
  } else {
    for (const ScSsaPhiArgument* a = phi->args; a && r.kind != kScCellVarying; a = a->next) {
      const auto* c = static_cast<const ScLatticeCell*>(a->cell);
      // Undefined arguments are skipped, which makes the meet optimistic. A phi may take 5 from
      // the one arm seen so far and turn varying when the other arm delivers 7; the use recorded
      // on each argument's cell triggers that second look.
      if (!a->reached || !c || c->kind == kScCellUndefined) continue;
      if (c->kind == kScCellVarying) r = varying();
      else if (r.kind == kScCellUndefined) r = *c;
      else if (!sameCell(r, *c)) r = varying();
    }
  }
  r.uses = nullptr;
  return store(s, cell, r);
}

void scEvaluateComponent(ScCompileState* s, ScInstruction* n, uint32_t c, ScLatticeCell* result) {
  *result = ScLatticeCell{};
  const uint32_t op = n->opcode;
  // A constant 1 makes scVisitInstruction treat the branch as taken, so flow follows the target
  // alone.
  if (isCompareBranch(op) && n->condition == kAlways) {
    *result = constant(1);
    return;
  }
  if ((op == kB || op == kIb) && n->condition == 0) {
    *result = varying();
    return;
  }
  if (op == kMovImm) {
    // An immediate that must be kept is reported as varying, so its users go on reading the
    // register instead of taking the number.
    if (n->foldFlags & kScFoldKeepImmediates) *result = varying();
    else *result = constant(n->src[0].reg);
    return;
  }
  if (neverEvaluated(n)) {
    *result = varying();
    return;
  }
  // Multiply-accumulate: the component products summed into component 0,
  // each product by the plain multiply, the sum in the accumulate's own
  // arithmetic, the destination's scale and modifiers applied once. The
  // 32-bit integer form (results of two lanes) is not evaluated.
  if (op == 0x84070500) {
    *result = varying();
    return;
  }
  if (op == 0xe0070802 || op == 0xe5070883) {
    const bool isFloat = op == 0xe0070802;
    // extraComponents counts the products beyond the first, so 0 means one product and 3 means
    // four. Larger values are cut to three.
    const uint32_t count = (n->extraComponents > 3 ? 3 : n->extraComponents) + 1;
    uint32_t sum = 0;
    bool undefined = false;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t l0 = laneFor(n, 0, k), l1 = laneFor(n, 1, k);
      const ScLatticeCell* c0 = l0 < 4 ? laneCell(n, 0, l0) : nullptr;
      const ScLatticeCell* c1 = l1 < 4 ? laneCell(n, 1, l1) : nullptr;
      if (!c0 || !c1 || c0->kind == kScCellVarying || c1->kind == kScCellVarying ||
          c0->kind == kScCellCopy || c1->kind == kScCellCopy || n->src[0].kind == 1 ||
          n->src[0].kind == kScKindRelative || n->src[1].kind == 1 ||
          n->src[1].kind == kScKindRelative) {
        *result = varying();
        return;
      }
      // The loop continues after an undefined factor, because a later varying one still has to
      // turn the whole result varying.
      if (c0->kind == kScCellUndefined || c1->kind == kScCellUndefined) {
        undefined = true;
        continue;
      }
      // Each pass turns the instruction into a plain multiply of two immediates and restores it at
      // the end of the pass, so the next component's checks see the original operands.
      Saved saved(n);
      const uint32_t mods = n->dst.ilCopy[0], scale = n->dst.ilCopy[1];
      n->opcode = isFloat ? kFmul : 0xa5070881;
      n->dst.ilCopy[0] = n->dst.ilCopy[1] = 0;
      n->src[0].kind = n->src[1].kind = kScKindImmediate;
      n->src[0].reg = c0->value;
      n->src[1].reg = c1->value;
      n->passFlags1 = uint8_t(n->passFlags1 & ~kScKeepInstruction);
      ScOperand out{};
      const uint32_t ok = scEvaluateInstruction(n, &out);
      // The destination is not covered by Saved. Its scale and modifiers are put back by hand
      // before any return, and they must be back in place when resultModified reads them for the
      // sum.
      n->dst.ilCopy[0] = mods;
      n->dst.ilCopy[1] = scale;
      if (ok != 0) {
        *result = varying();
        return;
      }
      const uint32_t product = scOperandLanes(out)[0];
      // The first product is stored and not added to 0, since in float arithmetic 0 + -0 would
      // lose the sign. For the pairs (1,3) and (2,4) the sum goes from 3 to 11.
      if (k == 0) sum = product;
      else if (isFloat) sum = std::bit_cast<uint32_t>(std::bit_cast<float>(sum) + std::bit_cast<float>(product));
      else sum += product;
    }
    *result = undefined ? ScLatticeCell{} : constant(resultModified(n, sum));
    return;
  }
  evaluateSources(s, n, c, result);
}

uint32_t scVisitInstruction(ScCompileState* s, ScInstruction* n) {
  ScSsaInstruction* r = record(n);
  // An instruction without a record or cells keeps this varying value, so its block passes flow
  // along every successor.
  ScLatticeCell last = varying();
  if (r) {
    // A predicated instruction may leave its destination as it was, so its own result does not
    // describe the register afterwards and each component is stored as varying.
    const bool guarded = n->predicates[0].predUsed || n->predicates[1].predUsed ||
                         n->predicates[2].predUsed || n->predicates[3].predUsed;
    for (uint32_t j = 0; j < 4; ++j) {
      auto* cell = static_cast<ScLatticeCell*>(r->cells[j]);
      if (!cell) continue;
      cell->evaluated = 1;
      ScLatticeCell v = varying();
      if (!guarded) scEvaluateComponent(s, n, j, &v);
      if (store(s, cell, v) != kScOk) return kScOutOfMemory;
      // The state is read back from the cell and not from v, since store may have turned a changed
      // constant into varying. Compare-and-branch instructions have just component 0, so this is
      // their condition.
      last = *cell;
    }
  }
  // Flow out of the block its last instruction ends.
  if (n->phaseIndex >= s->phaseCount) return kScOk;
  ScPhase& p = s->program->phases[n->phaseIndex];
  const uint32_t nb = scSsaBlockCount(p);
  if (n->blockIndex >= nb) return kScOk;
  ScBlock& blk = p.blocks[n->blockIndex];
  // Flow leaves a block through its last instruction alone; any other instruction has finished
  // once its cells are stored.
  if (blk.last != n) return kScOk;
  const uint32_t ph = n->phaseIndex, b = n->blockIndex;
  const bool known = last.kind == kScCellConstant && isCompareBranch(n->opcode);
  auto toSucc = [&](int32_t sc) -> uint32_t {
    if (sc < 0 || uint32_t(sc) >= nb) return kScOk;
    return pushFlow(s, ph, b, ph, uint32_t(sc));
  };
  if (isCallBlock(blk)) {
    uint32_t st = kScOk;
    // Callees are entered unless the call's condition is known to be 0. Flow to the block after
    // the call continues in both cases. A callee made up of sentinel blocks alone gets no edge.
    if (!known || last.value != 0)
      forEachCallTarget(s, n, [&](uint32_t t) {
        if (st == kScOk && scSsaBlockCount(s->program->phases[t]) > kScFirstBlock)
          st = pushFlow(s, ph, b, t, kScFirstBlock);
      });
    if (st != kScOk) return st;
    return toSucc(blk.succ[0]);
  }
  const int32_t s0 = blk.succ[0], s1 = blk.succ[1];
  if (known && (s0 < 0 || s1 < 0)) return toSucc(s0 >= 0 ? s0 : s1);
  if (known && (s0 == n->targetBlock || s1 == n->targetBlock)) {
    const int32_t other = s0 == n->targetBlock ? s1 : s0;
    // A nonzero condition selects targetBlock, and zero selects the other successor. The edge not
    // chosen is not queued, so code reachable through it alone stays unvisited with undefined
    // cells.
    return toSucc(last.value != 0 ? n->targetBlock : other);
  }
  // This is reached when the direction is not known, which includes a condition that is still
  // undefined, or when neither successor is the branch target. Both edges are queued, and a pushed
  // edge is not withdrawn later.
  if (uint32_t st = toSucc(s0); st != kScOk) return st;
  return s1 != s0 ? toSucc(s1) : kScOk;
}

uint32_t scSolveConstants(ScCompileState* s) {
  ScProgram* prog = s->program;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = prog->phases[ph];
    // Entry counts and the edge matrix are reset here, so the solve can be repeated after joins
    // have been copied. The cells are not; resetSolvedCells must have done that before a second
    // run.
    for (uint32_t b = 0; p.blocks && b < p.blockCount; ++b) p.blocks[b].entryCount = 0;
  }
  if (prog->edgeMatrix)
    memset(prog->edgeMatrix, 0, size_t(prog->edgeNodes) * prog->edgeStride * 4);
  if (pushFlow(s, 0, kScEntryBlock, 0, kScFirstBlock) != kScOk) return kScOutOfMemory;
  // Each round takes at most one edge and one use, and the loop ends when both queues are empty.
  // That point is reached because an edge is walked once and a cell changes at most twice.
  for (;;) {
    bool took = false;
    ScFlowEdge e;
    if (scQueuePop(&prog->flowQueue, &e)) {
      took = true;
      if (!scIsFlowEdgeExecutable(s, e) && e.toPhase < s->phaseCount) {
        scMarkFlowEdgeExecutable(s, e);
        ScPhase& p = prog->phases[e.toPhase];
        if (e.toBlock < scSsaBlockCount(p)) {
          ScBlock& blk = p.blocks[e.toBlock];
          ++blk.entryCount;
          // Phis are evaluated again on every new edge into the block, but the instructions just
          // on the first entry. Later changes reach them through the value queue.
          for (auto* phi = static_cast<ScSsaPhi*>(blk.phis); phi; phi = phi->next)
            if (scEvaluatePhi(s, phi) != kScOk) return kScOutOfMemory;
          if (blk.entryCount == 1 && e.toBlock >= kScFirstBlock && !blk.skip) {
            // A block without instructions passes flow to its successors.
            if (blk.empty || !blk.first)
              for (int32_t sc : blk.succ)
                if (sc >= 0 && uint32_t(sc) < scSsaBlockCount(p))
                  if (pushFlow(s, e.toPhase, e.toBlock, e.toPhase, uint32_t(sc)) != kScOk)
                    return kScOutOfMemory;
            uint32_t st = kScOk;
            scForEachBlockInstruction(blk, [&](ScInstruction* i) {
              if (st == kScOk) st = scVisitInstruction(s, i);
            });
            if (st != kScOk) return st;
          }
        }
      }
    }
    ScCellUse u;
    if (scQueuePop(&prog->valueQueue, &u)) {
      took = true;
      if (u.isPhi) {
        if (scEvaluatePhi(s, u.user) != kScOk) return kScOutOfMemory;
      } else {
        auto* i = static_cast<ScInstruction*>(u.user);
        if (i->phaseIndex < s->phaseCount) {
          ScPhase& p = prog->phases[i->phaseIndex];
          // A user in a block that flow has not entered is dropped, not postponed. If the block is
          // entered later, all its instructions are visited then and see the current cells.
          if (i->blockIndex < scSsaBlockCount(p) && p.blocks[i->blockIndex].entryCount != 0)
            if (scVisitInstruction(s, i) != kScOk) return kScOutOfMemory;
        }
      }
    }
    if (!took) return kScOk;
  }
}

void scMoveComponentUses(ScCompileState* s, ScInstruction* old, uint32_t k, ScInstruction* nw,
                         uint32_t nk) {
  (void)s;
  // The cell itself changes owner, so its value and its list of uses go along unchanged. Moving
  // component 2 to component 0 of a new move, for example, leaves every reader with the same cell.
  ScLatticeCell* cell = scInstructionCell(old, k);
  ScSsaInstruction* nr = record(nw);
  if (!cell || !nr || nk > 3) return;
  for (ScCellUse* u = cell->uses; u; u = u->next) {
    // Phi users need no change here, as their arguments reach the value through the cell pointer,
    // which stays valid.
    if (u->isPhi) continue;
    ScSsaInstruction* r = record(static_cast<ScInstruction*>(u->user));
    if (!r) continue;
    // Both the definition and the cell are compared, because the same user may also read other
    // components that remain with the old instruction.
    for (auto& src : r->lanes)
      for (ScSsaLane& lane : src)
        if (lane.def == old && lane.cell == cell) lane.def = nw;
  }
  record(old)->cells[k] = nullptr;
  nr->cells[nk] = cell;
  cell->owner = nw;
  cell->component = nk;
}

namespace {

// A removed instruction drops its SSA record, which goes with the pools.
void removeNode(ScCompileState* s, ScInstruction* n) {
  scRemoveInstruction(s, n->phaseIndex, n->blockIndex, n);
  n->ssa = nullptr;
}

// Removes the instructions from `from` up to (not including) `to`, which
// must follow it in the phase; null when `to` is not found after it.
bool removeRange(ScCompileState* s, ScInstruction* from, const ScInstruction* to) {
  if (!from || !to) return false;
  // The range is checked in full before anything is removed. A target that lies before the branch
  // therefore leaves the code untouched instead of deleting the rest of the list. When from and to
  // are the same, nothing is removed and the result is true.
  bool found = false;
  for (const ScInstruction* n = from; n; n = n->next)
    if (n == to) {
      found = true;
      break;
    }
  if (!found) return false;
  for (ScInstruction* n = from; n && n != to;) {
    ScInstruction* next = n->next;
    removeNode(s, n);
    n = next;
  }
  return true;
}

const ScInstruction* targetFirst(ScCompileState* s, const ScInstruction* branch) {
  // The direct pointer wins over the block number. Null comes back for a missing or sentinel block
  // and possibly for an empty one; removeRange then refuses to remove anything.
  if (branch->target) return branch->target;
  if (branch->phaseIndex >= s->phaseCount) return nullptr;
  const ScPhase& p = s->program->phases[branch->phaseIndex];
  if (branch->targetBlock < int32_t(kScFirstBlock) || uint32_t(branch->targetBlock) >= scSsaBlockCount(p))
    return nullptr;
  return p.blocks[branch->targetBlock].first;
}

bool skipsRewrite(const ScInstruction* n) {
  const uint32_t op = n->opcode, l = low(op);
  if (in(l, 0x1800, 0x1808) || in(l, 0x180a, 0x180d) || op == 0x80031803 || op == 0x84830ca0 ||
      op == 0x82061921 || l == 0x0ff0)
    return true;
  if (n->foldFlags & (kScFoldKeepImmediates | kScFoldRegisterForm)) return true;
  // Instructions tied to a neighbour by group flags are left whole. The look at the previous
  // instruction catches the second member of a pair, whose own flags need not show it.
  if (n->groupFlags & (kScGroupNext | kScGroupCarry)) return true;
  if (n->prev && (n->prev->groupFlags & kScGroupNext)) return true;
  return keepPinned(n);
}

// A predicate destination takes its constant through MOV, as the immediate
// folding gives it.
void becomeMoveOfConstant(ScInstruction* n, uint32_t value) {
  n->opcode = n->dst.kind == kScKindPredicate ? kMov : kFmov;
  n->src[0] = ScOperand{};
  n->src[0].kind = kScKindImmediate;
  n->src[0].reg = value;
  n->src[0].relBase = -1;
  // The cell's value already has the destination scale and modifiers and the source shift applied.
  // Leaving them on the move would apply them twice.
  n->dst.ilCopy[0] = n->dst.ilCopy[1] = 0;
  n->extraComponents = 0;
  n->srcShift = 0;
  n->markFlags = uint8_t(n->markFlags & ~kScMarkSigned);
  // The immediate has no definition, so the old links of source 0 are cleared.
  if (ScSsaInstruction* r = record(n)) memset(r->lanes[0], 0, sizeof r->lanes[0]);
}

// A plain move of this very immediate already.
bool alreadyMoves(const ScInstruction* n, uint32_t value) {
  // Without this test such a move would be rewritten into itself, and even a kMovImm would change
  // opcode for no gain.
  if (n->opcode != kFmov && n->opcode != kMov && n->opcode != kMovImm) return false;
  return n->src[0].kind == kScKindImmediate && n->src[0].reg == value &&
         n->src[0].modifier == kScHwModNone && n->extraComponents == 0 &&
         scDestModifierBits(*n) == 0 && scDestScaleCode(*n) == 0;
}

// Rewrites a register writer whose written cells are all constants or all
// copies of consecutive components of one register under one modifier.
uint32_t rewriteWriter(ScCompileState* s, ScInstruction* n) {
  ScSsaInstruction* r = record(n);
  uint32_t count = 0, kinds = 0;
  ScLatticeCell* cells[4] = {};
  for (uint32_t j = 0; j < 4; ++j) {
    cells[j] = static_cast<ScLatticeCell*>(r->cells[j]);
    if (!cells[j]) continue;
    // An unevaluated cell means that flow never reached the instruction, so its undefined state
    // says nothing and the instruction stays as it is.
    if (!cells[j]->evaluated) return 0;
    // One bit is collected per kind, so comparing with a single bit afterwards proves that all
    // written components share it. Any mixture returns 0 and leaves the work to rewriteOperands.
    kinds |= 1u << cells[j]->kind;
    ++count;
  }
  if (count == 0) return 0;
  if (kinds == 1u << kScCellCopy) {
    const ScLatticeCell* first = nullptr;
    uint32_t at = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      const ScLatticeCell* c = cells[j];
      if (!c) continue;
      if (!first) {
        first = c;
      } else {
        uint32_t t, id;
        // The count of copies seen so far serves as the lane number, so the second written
        // component must hold the key of lane 1 of the first register, and so on. A gap, another
        // order or a different modifier prevents the single move.
        scSsaLaneKey(kScKindConstant, first->value, at, &t, &id);
        if (c->value != id || c->modifier != first->modifier || c->saturate != first->saturate)
          return 0;
      }
      ++at;
    }
    n->opcode = kFmov;
    n->src[0] = ScOperand{};
    n->src[0].kind = kScKindConstant;
    n->src[0].reg = first->value;
    n->src[0].relBase = -1;
    n->src[0].modifier = first->modifier <= 3 ? first->modifier : 0;
    if (first->saturate) n->dst.ilCopy[0] |= kScDestSaturate;
    n->markFlags = uint8_t(n->markFlags & ~kScMarkSigned);
    n->srcShift = 0;
    n->replacedOperand = 0;
    return 1;
  }
  if (kinds != 1u << kScCellConstant) return 0;
  const uint32_t l = low(n->opcode);
  // For 0x802 and 0x883 the extra components count the products that scEvaluateComponent sums into
  // component 0, not separate results, so one move holds the whole value.
  const bool oneMove = ((l == 0x882 || l == 0x883 || l == 0x802) && n->extraComponents > 0) ||
                       ((l == 0x400 || l == 0x500) && n->extraComponents > 1);
  if (count == 1 || oneMove) {
    uint32_t j = 0;
    while (!cells[j]) ++j;
    if (j != 0) return 0;  // a single written component other than the first
    if (alreadyMoves(n, cells[j]->value)) return 0;
    becomeMoveOfConstant(n, cells[j]->value);
    return 1;
  }
  // Several constant components: one move each. An insertion that fails
  // leaves the instruction as it was, its inserted moves removed.
  ScInstruction* moves[4] = {};
  ScInstruction* at = n;
  // The instruction itself becomes the move for component 0, and each further component gets a
  // move inserted after it. Constants in components 0 and 2 thus end as two moves.
  for (uint32_t j = 1; j < 4; ++j) {
    if (!cells[j]) continue;
    ScInstruction* pos = at;
    // The SSA record is obtained before the insertion, so a failure of either leaves no
    // instruction in the list without its record.
    ScSsaInstruction* nr = scNewSsaInstruction(s);
    if (!nr || scInsertInstruction(&pos, s, nullptr, 0) != kScOk) {
      for (ScInstruction* m : moves)
        if (m) removeNode(s, m);
      return 0;
    }
    ScInstruction* m = pos;
    m->phaseIndex = n->phaseIndex;
    m->blockIndex = n->blockIndex;
    m->ilIndex = -1;
    m->dst.kind = n->dst.kind;
    uint32_t t, id;
    // Each move writes a single component, whose register number is the lane key of component j.
    scSsaLaneKey(n->dst.kind, n->dst.reg, j, &t, &id);
    m->dst.reg = id;
    m->dst.relBase = -1;
    m->dst.ilCopy[0] = m->dst.ilCopy[1] = 0;
    m->ssa = nr;
    becomeMoveOfConstant(m, cells[j]->value);
    moves[j] = m;
    at = m;
  }
  // Uses are moved only after every insertion has succeeded, which is why the failure path above
  // has just instructions to remove and no links to restore.
  for (uint32_t j = 1; j < 4; ++j)
    if (moves[j]) scMoveComponentUses(s, n, j, moves[j], 0);
  becomeMoveOfConstant(n, cells[0] ? cells[0]->value : 0);
  return 1;
}

bool skipsOperand(const ScInstruction* n, uint32_t i) {
  const uint32_t op = n->opcode, l = low(op);
  const ScOperand& o = n->src[i];
  if (o.kind == 1 || o.kind == kScKindRelative || o.kind == kScKindImmediate) return true;
  if (o.kind == kScKindGeneral && o.reg >= 0xc9000) return true;
  if (l == 0xe00 || l == 0xe01 || in(l & ~0x100u, 0x1000, 0x1007) || in(l, 0x1400, 0x1421))
    return true;
  // In the first range source 2 alone may be replaced. In the second, odd opcodes allow just
  // source 2 and even ones anything but source 0.
  if (in(l, 0x1810, 0x18e0) && i != 2) return true;
  if (in(l, 0x1120, 0x113f) && ((op & 1) ? i != 2 : i == 0)) return true;
  return false;
}

void rewriteOperands(ScInstruction* n) {
  uint32_t count = scOpcodeSourceCount(n->opcode);
  // When bit 23 of the opcode is set, the last counted source is not a candidate for replacement.
  if ((n->opcode >> 23 & 1) && count > 0) --count;
  if (count > 3) count = 3;
  // An immediate is put in just for instructions with a single component; copies may still replace
  // operands of wider ones.
  const bool single = n->extraComponents == 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (skipsOperand(n, i)) continue;
    ScOperand& o = n->src[i];
    const uint32_t lanes = scSsaReadsRelative(n, i) ? 0 : scSsaSourceLanes(n, i);
    if (!lanes) continue;
    const ScSsaInstruction* r = record(n);
    uint32_t kinds = 0, value = 0;
    const ScLatticeCell* first = nullptr;
    bool usable = true;
    uint32_t at = 0;
    for (uint32_t j = 0; j < 4 && usable; ++j) {
      if (!(lanes >> j & 1)) continue;
      const ScSsaLane& lane = r->lanes[i][j];
      const auto* c = static_cast<const ScLatticeCell*>(lane.cell);
      // A lane must have a real definition. Lanes with a cell of their own already read an
      // immediate or constant register directly, and replacing them would gain nothing.
      if (!lane.hasDef || !lane.def || !c ||
          (c->kind != kScCellConstant && c->kind != kScCellCopy)) {
        usable = false;
        break;
      }
      kinds |= 1u << c->kind;
      if (!first) {
        first = c;
        value = c->value;
      } else if (c->kind == kScCellConstant) {
        usable = c->value == value;  // one immediate stands for every lane
      } else {
        uint32_t t, id;
        scSsaLaneKey(kScKindConstant, first->value, at, &t, &id);
        // Copies must be consecutive lanes of one register under one modifier, because a single
        // operand has to describe them all. A saturated copy is excluded, since a source operand
        // cannot saturate.
        usable = c->value == id && c->modifier == first->modifier && !c->saturate;
      }
      ++at;
    }
    if (!usable || !first) continue;
    if (kinds == 1u << kScCellConstant && single) {
      uint32_t v = scApplySourceModifier(value, o.modifier, integerOp(n->opcode) ? 1 : 0);
      if (i == 0 && (n->opcode >> 19 & 1)) {
        // The source modifier and then the shift are folded into the number, and both are cleared
        // so that the hardware does not apply them again. A value of 5 with a shift of 2 becomes
        // the immediate 20 with no shift.
        v = shiftedSource0(n, v);
        n->srcShift = 0;
      }
      o.kind = kScKindImmediate;
      o.reg = v;
      o.modifier = kScHwModNone;
      o.relBase = -1;
      continue;
    }
    if (kinds != 1u << kScCellCopy || first->saturate) continue;
    if (i == 0 && (keepPinned(n) || (o.kind == kScSsaRelativeType && n->dst.kind != kScSsaRelativeType)))
      continue;
    // Integer sources read modifiers as two's complement: only plain copies.
    if (integerOp(n->opcode) && first->modifier != kScHwModNone) continue;
    o.kind = kScKindConstant;
    o.reg = first->value;
    o.relBase = -1;
    o.modifier = scCombineSourceModifiers(o.modifier, first->modifier);
    n->replacedOperand = i;
  }
}

}  // namespace

// The result is the instruction where the caller's walk resumes. It has to come from here, since
// the caller's own next pointer may have been removed.
ScInstruction* scFoldConstantBranch(ScCompileState* s, ScInstruction* branch, uint32_t taken) {
  ScInstruction* after = branch->next;
  const ScInstruction* target = targetFirst(s, branch);
  switch (branch->flowKind) {
    case 6:
    case 8:
      if (!taken) {
        // This form stays in the list with condition 0 when it is not taken. When it is taken, the
        // branch goes together with everything up to its target.
        branch->condition = 0;
        return after;
      }
      if (removeRange(s, branch, target)) return const_cast<ScInstruction*>(target);
      return after;
    case 1: case 2: case 3: case 4: case 12: {
      if (taken) {
        // Take the layout branch, A, jump of kind 5, B, end, with the branch aimed at B. When
        // taken, A and the jump are removed and then the branch, leaving B. If the target does not
        // follow the branch, nothing changes.
        if (!removeRange(s, branch->next, target)) return after;
        after = branch->next;
        removeNode(s, branch);
        return after;
      }
      // In the same layout with the branch not taken, the jump and B are removed and A stays. The
      // jump is found as the instruction just before the target, so this has to be looked up while
      // the list is still intact.
      if (target && target->prev && target->prev != branch && target->prev->flowKind == 5) {
        ScInstruction* elseJump = target->prev;
        const ScInstruction* end = targetFirst(s, elseJump);
        removeRange(s, elseJump, end);
      }
      // The next instruction is read again, because with an empty first arm it was the jump that
      // has just been removed.
      after = branch->next;
      removeNode(s, branch);
      return after;
    }
    case kScFlowCall:
    case kScFlowCallIndirect:
      if (taken) {
        // A call known to happen becomes an unconditional one of the plain call kind, whichever of
        // the two kinds it had. A call known not to happen is removed.
        branch->condition = kAlways;
        branch->flowKind = kScFlowCall;
        return after;
      }
      removeNode(s, branch);
      return after;
    default: return after;
  }
}

uint32_t scRewriteWithConstants(ScCompileState* s) {
  ScProgram* prog = s->program;
  bool branchLeft = false;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = prog->phases[ph];
    if (scSsaBlockCount(p) <= kScFirstBlock) continue;
    // Walk the phase's list from the first real block's first instruction.
    ScInstruction* n = p.first;
    const ScInstruction* end = p.last ? p.last->next : nullptr;
    while (n && n != end) {
      // The successor is read before any rewrite, so moves inserted after n are not visited
      // themselves.
      ScInstruction* next = n->next;
      const ScSsaInstruction* r = record(n);
      if (!r || n->blockIndex < kScFirstBlock || skipsRewrite(n)) {
        if (isCompareBranch(n->opcode) && n->condition != kAlways) branchLeft = true;
        n = next;
        continue;
      }
      if (isCompareBranch(n->opcode)) {
        const ScLatticeCell* c = scInstructionCell(n, 0);
        if (n->condition != kAlways && c && c->kind == kScCellConstant) {
          // This must be worked out before the fold, which may remove n and change p.last. For the
          // same reason the end of the walk is computed again after each fold.
          const bool lastOfPhase = n == p.last;
          prog->flowFlags = uint8_t(prog->flowFlags | kFlowChanged);
          next = scFoldConstantBranch(s, n, c->value != 0 ? 1 : 0);
          if (lastOfPhase) break;
          end = p.last ? p.last->next : nullptr;
          n = next;
          continue;
        }
        // A conditional branch left keeps the conditional-flow flag, also one
        // the solve never reached (a phase no call reaches any more keeps
        // its code until the phases are pruned).
        if (n->condition != kAlways) branchLeft = true;
        n = next;
        continue;
      }
      // A full replacement of the result is tried first. Operands are looked at just when the
      // instruction has to stay.
      if (n->writesDest() && rewriteWriter(s, n)) {
        n = next;
        continue;
      }
      rewriteOperands(n);
      n = next;
    }
  }
  // The flag can only be lowered here: a program that entered with it clear keeps it clear, even
  // if a conditional branch is found.
  if (prog->flowFlag) prog->flowFlag = branchLeft ? 1 : 0;
  return kScOk;
}

namespace {

// This is a bit position and not a mask: bit 32 of s->options is tested.
constexpr uint32_t kOptionJoinDuplication = 32;

void clearVisitedBlocks(ScCompileState* s) {
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = s->program->phases[ph];
    for (uint32_t b = 0; p.blocks && b < p.blockCount; ++b) p.blocks[b].visited = 0;
  }
}

// Every phi's and instruction component's cell back to undefined; the cells
// of source lanes without a definition keep their fixed values.
void resetSolvedCells(ScCompileState* s) {
  auto reset = [](void* c) {
    auto* cell = static_cast<ScLatticeCell*>(c);
    // Cells without an owner were given their value at creation and nothing would compute it
    // again, so they must not be reset. The lists of uses are kept for the others as well, since
    // the links are not rebuilt.
    if (!cell || !cell->owner) return;
    cell->evaluated = 0;
    cell->kind = kScCellUndefined;
    cell->value = cell->modifier = cell->saturate = 0;
  };
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = s->program->phases[ph];
    const uint32_t n = scSsaBlockCount(p);
    for (uint32_t b = 0; b < n; ++b) {
      for (auto* phi = static_cast<ScSsaPhi*>(p.blocks[b].phis); phi; phi = phi->next)
        reset(phi->cell);
      if (b < kScFirstBlock || p.blocks[b].skip) continue;
      scForEachBlockInstruction(p.blocks[b], [&](ScInstruction* i) {
        if (ScSsaInstruction* r = record(i))
          for (void* c : r->cells) reset(c);
      });
    }
  }
}

}  // namespace

uint32_t scPropagateConstants(ScCompileState* s) {
  if (!s || !s->program || !s->program->phases || s->phaseCount == 0) return 1;
  ScProgram* prog = s->program;
  // The SSA form must come first: the cells are stored in its records and phis, and its
  // definitions supply the links between them.
  uint32_t st = scBuildSsaForm(s);
  if (st != kScOk) {
    scFreeSsaPools(s);
    return st;
  }
  st = scInitPropagation(s);
  if (st == kScOk) st = scSolveConstants(s);
  // Joins fed the constant 0 by one arm are copied into their arms, and the
  // program solved again from undefined cells, until no join is left to copy.
  if (st == kScOk && (s->options >> kOptionJoinDuplication & 1)) {
    clearVisitedBlocks(s);
    while (st == kScOk) {
      const uint32_t d = scDuplicateConstantJoins(s);
      // A result of 1 means that no join was left to copy, and it ends the loop with the status
      // still good. Any other value is taken as a status.
      if (d == 1) break;
      st = d;
      if (st != kScOk) break;
      // Store never lowers a cell, so without this reset the results of the previous solve would
      // block better ones.
      resetSolvedCells(s);
      st = scSolveConstants(s);
    }
    if (!(prog->flowFlags & kFlowChanged)) clearVisitedBlocks(s);
  }
  // The rewrite reads cells and SSA records, so it has to come before both are freed.
  if (st == kScOk) st = scRewriteWithConstants(s);
  scFreePropagationState(s);
  scFreeSsaPools(s);
  if (st != kScOk) return st;
  if (prog->flowFlags & kFlowChanged) {
    // Folded branches and copied joins leave the block data out of date. Branch targets are
    // resolved and the call graph is reset before the phases are rebuilt, and for each phase the
    // blocks come before the control flow graph made from them.
    scResolveBranchTargets(s);
    scResetCallGraph(s);
    for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
      if (uint32_t b = scBuildPhaseBlocks(s, ph, 0); b != kScOk) return b;
      if (uint32_t c = scBuildPhaseCfg(s, ph); c != kScOk) return c;
    }
  }
  return kScOk;
}
