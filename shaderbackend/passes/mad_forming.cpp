// Multiply-add forming over the hardware instructions of each block: scalar
// FMUL/FMAD chains become FMAC dot products, FMAC operands loaded by moves
// of immediates read the immediates, a scalar factor of a vector product
// moves into its head, and an FADD of a single-use FMUL, or an FMUL by
// x + 1.0, becomes an FMAD.
#include "shaderbackend/passes/mad_forming.h"

#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_numbering.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::advance;
using scnode::replicated;
using scnode::guarded;
using scnode::realNode;
using scnode::blockOf;
using scnode::markStale;
using scnode::forEachBlock;

constexpr uint32_t kFmad = 0x80070000, kFadd = 0x80070800, kFmul = 0xa0070801, kFmac = 0xe0070802,
                   kFmov = 0x80030c04, kMovImm = 0x80411f00;
constexpr uint32_t kOne = 0x3f800000u;

// Nodes these passes rewrite: ungrouped, unguarded, a plain temporary
// destination, no source shift, and no fused pair around them.
bool plainNode(const ScInstruction* n) {
  return !(n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) && !guarded(n) &&
         n->dst.kind == kScKindGeneral && n->dst.relBase == -1 && n->srcShift == 0 &&
         !scIsFusedConsumer(n);
}
constexpr uint32_t kKindCc = 11, kKindForward = 18;
bool forwardedKind(uint32_t kind) { return kind == kKindCc || kind == kKindForward; }
// The fused producer right before `n` that forwards a constant load's
// result (register type CC) to it, or null.
ScInstruction* ccProducer(const ScInstruction* n) {
  return scIsFusedConsumer(n) && n->prev->dst.kind == kKindCc ? n->prev : nullptr;
}
// plainNode, but for a consumer of a forwarded constant load.
bool plainOrCcConsumer(const ScInstruction* n) {
  if (!ccProducer(n)) return plainNode(n);
  return !(n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) && !guarded(n) &&
         n->dst.kind == kScKindGeneral && n->dst.relBase == -1 && n->srcShift == 0;
}
bool unmodifiedResult(const ScInstruction* n) {
  return scDestModifierBits(*n) == 0 && scDestScaleCode(*n) == 0;
}
bool sameOperand(const ScOperand& a, const ScOperand& b) {
  return a.kind == b.kind && a.reg == b.reg && a.modifier == b.modifier &&
         replicated(a) == replicated(b) && a.relBase == b.relBase;
}
bool plainOperand(const ScOperand& o) {
  return o.relBase == -1 && (o.kind == kScKindGeneral || o.kind == kScKindImmediate ||
                             o.kind == kScKindConstant || o.kind == kScKindInput);
}
bool reads(const ScOperand& o, const ScInstruction* def) {
  return o.kind == def->dst.kind && o.reg == def->dst.reg && o.relBase == -1;
}
// 1 when `b` follows `a` in `blk`.
bool before(const ScInstruction* a, const ScInstruction* b, const ScBlock& blk) {
  for (const ScInstruction* x = a == blk.last ? nullptr : a->next; x;
       x = x == blk.last ? nullptr : x->next)
    if (x == b) return true;
  return false;
}

// Rebuilds the class-0 tables when stale; false when that fails.
bool refresh(ScCompileState* state) {
  scSelectRegisterClass(state, kScClassTemp);
  ScProgram* p = state->program;
  if (!(state->stateFlags & kScStateRebuildValues) && p->curValueTable &&
      p->curValueTable->storage)
    return true;
  uint32_t st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  scFreeBlockWorkArrays(state);
  if (st != kScOk) return false;
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  return true;
}

// 1 when `w` may change what `o` reads over `components` + 1 components.
bool changes(const ScInstruction* w, const ScOperand& o, uint32_t components) {
  return scWritesOperandComponents(w, o, components) != 0;
}
// 1 when something strictly between `from` and `to` may change `o`.
bool changedBetween(const ScInstruction* from, const ScInstruction* to, const ScOperand& o,
                    uint32_t components) {
  for (const ScInstruction* x = from->next; x && x != to; x = x->next)
    if (changes(x, o, components)) return true;
  return false;
}
// 1 when something strictly between `from` and `to` reads or writes a
// component of `n`'s destination.
bool destinationTouchedBetween(const ScInstruction* from, const ScInstruction* to,
                               const ScInstruction* n) {
  ScOperand d{};
  d.reg = n->dst.reg;
  d.kind = n->dst.kind;
  d.relBase = -1;
  for (const ScInstruction* x = from->next; x && x != to; x = x->next) {
    if (changes(x, d, count(n))) return true;
    for (const ScOperand& o : x->src) {
      if (o.kind != d.kind) continue;
      if (o.relBase != -1) return true;
      for (uint32_t i = 0; i <= count(x); ++i)
        for (uint32_t m = 0; m <= count(n); ++m)
          if (advance(o.reg, replicated(o) ? 0 : i) == advance(d.reg, m)) return true;
    }
  }
  return false;
}

// The instruction reading the only use of component i of `n`'s result,
// with the operand; null when it is not the one reader.
ScInstruction* onlyReader(ScCompileState* state, const ScInstruction* n, uint32_t i,
                          uint32_t* operand) {
  const uint32_t v = scSingleUseValue(state, advance(n->dst.reg, i), n, 0, 1);
  const ScValueView t(state);
  if (v == kScNone || v >= t.valueCount || t.values[v].firstUse >= t.useCount) return nullptr;
  const ScUse& u = t.uses[t.values[v].firstUse];
  if (!realNode(u.instr)) return nullptr;
  if (operand) *operand = u.operand;
  return u.instr;
}

// The defining instruction of the value `reader` reads through `o` (one
// component), when that value is the only one of its web.
ScInstruction* onlyDefinition(ScCompileState* state, const ScOperand& o, uint32_t component,
                              const ScInstruction* reader, bool singleUse) {
  if (o.kind != kScKindGeneral || o.relBase != -1) return nullptr;
  const uint32_t id = replicated(o) ? o.reg : advance(o.reg, component);
  const uint32_t v = scSingleUseValue(state, id, reader, 1, singleUse ? 1 : 0);
  const ScValueView t(state);
  if (v == kScNone || v >= t.valueCount || !realNode(t.values[v].def)) return nullptr;
  return t.values[v].def;
}

// The use records naming `from` as the reader of its source 0 or 1 name
// `to`, at `component` of the read unless that is kScNone: the reads of the
// sources moved there.
void renameSourceReader(ScCompileState* state, const ScInstruction* from, ScInstruction* to,
                        uint32_t component) {
  const ScValueView t(state);
  for (uint32_t u = 0; t.uses && u < t.useCount; ++u) {
    ScUse& use = t.uses[u];
    if (use.instr != from || use.operand > 1) continue;
    use.instr = to;
    if (component != kScNone) use.component = uint8_t(component);
  }
}

// Source `k` of chain member `i` continues the chain's first member.
bool chainContinues(const ScOperand& first, const ScOperand& o, uint32_t i, bool* same) {
  if (o.kind != first.kind || o.modifier != first.modifier || o.relBase != -1 ||
      replicated(o) || replicated(first))
    return false;
  if (o.kind == kScKindImmediate) return o.reg == first.reg;
  if (o.kind != kScKindGeneral && o.kind != kScKindConstant) return false;
  if (i == 1) *same = o.reg == first.reg;
  return o.reg == (*same ? first.reg : advance(first.reg, i));
}

// The immediate a one-component move of an immediate defines, if any.
bool immediateMove(const ScInstruction* d, ScOperand* imm) {
  if (!d || (d->opcode != kFmov && d->opcode != kMovImm) || guarded(d) ||
      d->src[0].kind != kScKindImmediate || !unmodifiedResult(d) || d->srcShift != 0)
    return false;
  *imm = d->src[0];
  return true;
}

}  // namespace

uint32_t scFindSingleUses(ScCompileState* state, const ScInstruction* instr, uint32_t components,
                          uint32_t* uses) {
  if (!state || !instr || !uses) return 0;
  for (uint32_t i = 0; i <= components && i < 4; ++i) {
    const uint32_t v = scSingleUseValue(state, advance(instr->dst.reg, i), instr, 0, 1);
    const ScValueView t(state);
    if (v == kScNone || v >= t.valueCount) return 0;
    uses[i] = t.values[v].firstUse;
  }
  return 1;
}

uint32_t scOperandsChangedBetween(const ScInstruction* start, const ScInstruction* end,
                                  const ScInstruction* m) {
  ScOperand d{};
  d.kind = m->dst.kind;
  d.reg = m->dst.reg;
  d.relBase = -1;
  for (const ScInstruction* x = start; x && x != end; x = x->next) {
    if (x != m && changes(x, d, count(m))) return 1;
    // A forwarded source is read from m's fused producer, not a register.
    for (uint32_t k = 0; k < 2; ++k)
      if (x != m && !forwardedKind(m->src[k].kind) && changes(x, m->src[k], count(m))) return 1;
  }
  return 0;
}

uint32_t scFormDotFromMultiplyChain(ScCompileState* state, uint32_t phase, uint32_t block,
                                    ScInstruction* m0) {
  ScBlock* b = blockOf(state, phase, block);
  if (!b || m0->opcode != kFmul || count(m0) != 0 || !plainNode(m0) || !unmodifiedResult(m0))
    return 0;
  for (uint32_t k = 0; k < 2; ++k)
    if (!plainOperand(m0->src[k]) || replicated(m0->src[k])) return 0;
  ScInstruction* chain[4] = {m0, nullptr, nullptr, nullptr};
  bool same[2] = {false, false};
  for (uint32_t i = 1; i < 4; ++i) {
    ScInstruction* prev = chain[i - 1];
    uint32_t operand = 0;
    ScInstruction* m = onlyReader(state, prev, 0, &operand);
    if (!m || m->opcode != kFmad || count(m) != 0 || operand != 2 || !plainNode(m) ||
        m->phaseIndex != phase || m->blockIndex != block || !before(prev, m, *b))
      return 0;
    // Every member but the last writes an intermediate sum as it is.
    if (i < 3 && !unmodifiedResult(m)) return 0;
    if (!reads(m->src[2], prev) || m->src[2].modifier != kScHwModNone || replicated(m->src[2]))
      return 0;
    for (uint32_t k = 0; k < 2; ++k)
      if (!chainContinues(m0->src[k], m->src[k], i, &same[k])) return 0;
    chain[i] = m;
  }
  // The dot product reads every source, and writes the last result, where
  // the first product stands.
  for (uint32_t i = 1; i < 4; ++i)
    for (uint32_t k = 0; k < 2; ++k)
      if (changedBetween(m0, chain[i], chain[i]->src[k], 0)) return 0;
  if (destinationTouchedBetween(m0, chain[3], chain[3])) return 0;
  m0->opcode = kFmac;
  m0->extraComponents = 3;
  m0->dst = chain[3]->dst;
  for (uint32_t k = 0; k < 2; ++k)
    if (same[k] && m0->src[k].kind != kScKindImmediate) m0->src[k].latencyFlags |= kScOperandScalar;
  for (uint32_t i = 1; i < 4; ++i) {
    renameSourceReader(state, chain[i], m0, i);
    scRemoveInstruction(state, phase, block, chain[i]);
    b = blockOf(state, phase, block);
  }
  markStale(state);
  return 1;
}

namespace {

// An FMAC whose source 1 comes from moves of immediates reads the
// immediate, or becomes an FMUL and FMADs of the immediates; 1 when it
// changed.
uint32_t foldFmacMoves(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* f) {
  ScBlock* b = blockOf(state, phase, block);
  if (!b || f->opcode != kFmac || !plainNode(f) || f->src[1].kind != kScKindGeneral ||
      f->src[1].relBase != -1 || f->src[1].modifier != kScHwModNone)
    return 0;
  const uint32_t n = count(f);
  ScOperand k[4];
  ScInstruction* moves[4] = {};
  for (uint32_t i = 0; i <= n; ++i) {
    ScInstruction* d = onlyDefinition(state, f->src[1], i, f, false);
    if (!d || !immediateMove(d, &k[i]) || d->phaseIndex != phase) return 0;
    moves[i] = d;
  }
  auto singleUse = [&](ScInstruction* d) {
    // The move's value is read by the FMAC alone.
    for (uint32_t i = 0; i <= count(d); ++i) {
      uint32_t operand = 0;
      if (onlyReader(state, d, i, &operand) != f) return false;
    }
    return true;
  };
  bool allSame = true;
  for (uint32_t i = 1; i <= n; ++i) allSame = allSame && sameOperand(k[i], k[0]);
  if (allSame) {
    // Every component reads the one immediate.
    f->src[1] = k[0];
    f->src[1].latencyFlags = uint8_t(f->src[1].latencyFlags & ~kScOperandScalar);
    for (uint32_t i = 0; i <= n; ++i) {
      ScInstruction* d = moves[i];
      if (!d) continue;
      for (uint32_t j = i; j <= n; ++j)
        if (moves[j] == d) moves[j] = nullptr;
      if (d->blockIndex == block && singleUse(d)) {
        scRemoveInstruction(state, phase, block, d);
        b = blockOf(state, phase, block);
      }
    }
    markStale(state);
    return 1;
  }
  // The expansion writes the FMAC's destination component by the partial
  // sums: source 0 must not read it.
  const ScOperand& s0 = f->src[0];
  if (!plainOperand(s0)) return 0;
  for (uint32_t i = 0; i <= n; ++i)
    if (s0.kind == f->dst.kind && (replicated(s0) ? s0.reg : advance(s0.reg, i)) == f->dst.reg)
      return 0;
  std::vector<ScInstruction*> made;
  ScInstruction* at = f;
  for (uint32_t i = 0; i <= n; ++i) {
    ScInstruction* pos = at;
    if (scInsertInstruction(&pos, state, nullptr, i == 0 ? 1 : 0) != kScOk || pos == at) {
      // Nothing is half-rewritten: the inserted nodes go again.
      for (ScInstruction* m : made) scRemoveInstruction(state, phase, block, m);
      return 0;
    }
    made.push_back(pos);
    at = pos;
  }
  for (uint32_t i = 0; i <= n; ++i) {
    ScInstruction* m = made[i];
    scCopyInstruction(f, m);
    m->groupFlags = uint8_t(m->groupFlags & ~(kScGroupNext | kScGroupPair));
    m->extraComponents = 0;
    m->opcode = i == 0 ? kFmul : kFmad;
    m->src[0] = s0;
    m->src[0].latencyFlags = uint8_t(m->src[0].latencyFlags & ~kScOperandScalar);
    if (!replicated(s0) && s0.kind != kScKindImmediate) m->src[0].reg = advance(s0.reg, i);
    m->src[1] = k[i];
    if (i > 0) {
      m->src[2] = ScOperand{};
      m->src[2].kind = f->dst.kind;
      m->src[2].reg = f->dst.reg;
      m->src[2].relBase = -1;
    }
    // Only the last write takes the result's modifiers.
    if (i < n) m->dst.ilCopy[0] = m->dst.ilCopy[1] = 0;
  }
  scRemoveInstruction(state, phase, block, f);
  b = blockOf(state, phase, block);
  for (uint32_t i = 0; i <= n; ++i) {
    if (moves[i] && moves[i]->blockIndex == block && singleUse(moves[i])) {
      ScInstruction* d = moves[i];
      for (uint32_t j = i; j <= n; ++j)
        if (moves[j] == d) moves[j] = nullptr;
      scRemoveInstruction(state, phase, block, d);
      b = blockOf(state, phase, block);
    }
  }
  markStale(state);
  return 1;
}

// The finite immediate that `o` of `reader` reads in `component`: an
// immediate operand, or a one-component move of an immediate.
bool finiteImmediateAt(ScCompileState* state, const ScOperand& o, uint32_t component,
                       const ScInstruction* reader, ScInstruction** move, uint32_t* bits) {
  *move = nullptr;
  ScOperand imm{};
  if (o.kind == kScKindImmediate) {
    imm = o;
  } else {
    ScInstruction* d = onlyDefinition(state, o, component, reader, false);
    if (!d || count(d) != 0 || !immediateMove(d, &imm) || d->blockIndex != reader->blockIndex)
      return false;
    *move = d;
  }
  uint32_t v = imm.reg;
  if (imm.modifier == kScHwModNegate) v ^= 0x80000000u;
  if (imm.modifier == kScHwModAbs) v &= 0x7fffffffu;
  if (imm.modifier == kScHwModNegAbs) v |= 0x80000000u;
  if ((v & 0x7f800000u) == 0x7f800000u) return false;
  *bits = v;
  return true;
}

// The modifier of outer(inner(x)).
uint32_t composedModifier(uint32_t outer, uint32_t inner) {
  if (outer & kScHwModAbs) return outer;
  return inner ^ (outer & kScHwModNegate);
}

// 1 when a reader other than `except` reads the value `d` defines.
bool readElsewhere(ScCompileState* state, ScInstruction* d, const ScInstruction* except) {
  const uint32_t v = scLookupRegisterValue(state, d->dst.reg, d, 0);
  const ScValueView t(state);
  if (v == kScNone || v >= t.valueCount) return true;
  for (uint32_t u = t.values[v].firstUse; u != kScNone; u = t.uses[u].nextUse) {
    if (u >= t.useCount) return true;
    if (t.uses[u].instr != except) return true;
  }
  return false;
}

// Geometry programs: a last product of an FMAC with a zero factor and a
// finite immediate other factor of the other sign (the product is -0.0) is
// dropped; an FMAC left with one product becomes an FMUL. 1 when it
// changed.
uint32_t dropZeroProducts(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* f) {
  if ((state->versionWord >> 16) != 0xFFFD || f->opcode != kFmac || !plainNode(f) ||
      count(f) == 0)
    return 0;
  for (uint32_t k = 0; k < 2; ++k)
    if (!plainOperand(f->src[k])) return 0;
  const uint32_t last = count(f);
  ScInstruction* moves[2] = {};
  uint32_t values[2] = {};
  for (uint32_t k = 0; k < 2; ++k)
    if (!finiteImmediateAt(state, f->src[k], last, f, &moves[k], &values[k])) return 0;
  if ((values[0] & 0x7fffffffu) != 0 && (values[1] & 0x7fffffffu) != 0) return 0;
  // Only a product of -0.0 adds nothing to every sum: +0.0 turns a sum of
  // -0.0 into +0.0.
  if (!((values[0] ^ values[1]) & 0x80000000u)) return 0;
  // An FMAC left with one product becomes an FMUL that reads, in place of a
  // one-component FMOV's result, the FMOV's own source where that still
  // holds it.
  ScInstruction* copies[2] = {};
  if (last == 1) {
    ScBlock* b = blockOf(state, phase, block);
    for (uint32_t k = 0; k < 2; ++k) {
      ScInstruction* d = onlyDefinition(state, f->src[k], 0, f, false);
      if (d && d->opcode == kFmov && count(d) == 0 && plainNode(d) && unmodifiedResult(d) &&
          d != moves[0] && d != moves[1] && d->phaseIndex == phase && d->blockIndex == block &&
          b && before(d, f, *b) && plainOperand(d->src[0]) &&
          !changedBetween(d, f, d->src[0], 0) && !changes(d, d->src[0], 0))
        copies[k] = d;
    }
  }
  f->extraComponents = last - 1;
  for (ScInstruction* d : moves)
    if (d && !readElsewhere(state, d, f)) {
      scRemoveInstruction(state, phase, block, d);
      if (moves[1] == d) moves[1] = nullptr;
    }
  if (count(f) == 0) f->opcode = kFmul;
  for (uint32_t k = 0; k < 2; ++k) {
    ScInstruction* d = copies[k];
    if (!d) continue;
    ScOperand o = d->src[0];
    o.latencyFlags = uint8_t((o.latencyFlags & ~kScOperandScalar) |
                             (f->src[k].latencyFlags & kScOperandScalar));
    o.modifier = composedModifier(f->src[k].modifier, o.modifier);
    f->src[k] = o;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    ScInstruction* d = copies[k];
    if (!d || (k == 1 && d == copies[0])) continue;
    if (!readElsewhere(state, d, f) && !reads(f->src[0], d) && !reads(f->src[1], d))
      scRemoveInstruction(state, phase, block, d);
  }
  markStale(state);
  return 1;
}
}  // namespace

void scFormFmacDotProducts(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = blockOf(state, ph, bi);
    for (ScInstruction* n = b->first; n;) {
      ScInstruction* const prev = n == b->first ? nullptr : n->prev;
      if (n->opcode != kFmul && n->opcode != kFmac) {
        n = n == b->last ? nullptr : n->next;
        continue;
      }
      if (!refresh(state)) return;
      bool changed = false;
      if (n->opcode == kFmul) changed = scFormDotFromMultiplyChain(state, ph, bi, n) != 0;
      if (n->opcode == kFmac && !changed) {
        if (!refresh(state)) return;
        changed = dropZeroProducts(state, ph, bi, n) != 0;
      }
      if (n->opcode == kFmac && !changed) {
        if (!refresh(state)) return;
        changed = foldFmacMoves(state, ph, bi, n) != 0;
      }
      b = blockOf(state, ph, bi);
      if (changed) {
        // Go on from what stood before: the new FMAC (or its expansion) is
        // looked at again.
        n = prev ? (prev == b->last ? nullptr : prev->next) : b->first;
        continue;
      }
      n = n == b->last ? nullptr : n->next;
    }
  });
  scSelectRegisterClass(state, kScClassTemp);
}

uint32_t scClearPathToConsumer(ScCompileState* state, ScInstruction* head, ScInstruction* x,
                               ScInstruction* s, uint32_t phase) {
  if (!state || !head || !x || !s) return 0;
  auto conflict = [](const ScInstruction* a, const ScInstruction* y) {
    ScOperand e{};
    e.kind = y->dst.kind;
    e.reg = y->dst.reg;
    e.relBase = y->dst.relBase;
    if (scInstructionWritesDest(a) && scInstructionWritesDest(y) && changes(a, e, count(y)))
      return true;
    for (uint32_t k = 0; k < 3; ++k) {
      if (scInstructionWritesDest(a) && changes(a, y->src[k], count(y))) return true;
      if (scInstructionWritesDest(y) && changes(y, a->src[k], count(a))) return true;
    }
    return false;
  };
  bool ok = x->blockIndex == head->blockIndex && x->phaseIndex == head->phaseIndex;
  for (const ScInstruction* y = head; ok && y && y != x; y = y->next) ok = !conflict(x, y);
  if (ok && !x->isBranch() && !(x->groupFlags & (kScGroupNext | kScGroupPair)) &&
      !scIsFusedConsumer(x)) {
    scMoveInstruction(state, phase, x, head, 1);
    return 1;
  }
  ok = s->blockIndex == head->blockIndex && s->phaseIndex == head->phaseIndex;
  for (const ScInstruction* y = head->next; ok && y && y != s; y = y->next) ok = !conflict(head, y);
  if (ok) {
    scMoveInstruction(state, phase, head, s, 1);
    return 1;
  }
  return 0;
}

namespace {

bool scalarOperand(const ScOperand& o) { return replicated(o) || o.kind == kScKindImmediate; }

// The constant load fused to the head h that forwards its vector operand
// v, or null; `ok` is cleared when h has a fused producer that cannot move
// with v (it forwards another operand, or reads something written before
// `to`, where it moves).
ScInstruction* vectorProducer(const ScInstruction* h, uint32_t vi, const ScInstruction* to,
                              bool* ok) {
  ScInstruction* const pr = ccProducer(h);
  *ok = true;
  if (!pr) return nullptr;
  const ScOperand& v = h->src[vi];
  *ok = v.kind == kKindCc && v.reg == pr->dst.reg && v.relBase == -1 &&
        !forwardedKind(h->src[1 - vi].kind) &&
        (plainOperand(pr->src[0]) || pr->src[0].kind == kScKindNull);
  for (uint32_t k = 0; *ok && k < 2; ++k)
    if (pr->src[k].kind != kScKindNull && changedBetween(pr, to, pr->src[k], count(pr)))
      *ok = false;
  return pr;
}
// The producer of v moves to just before its new consumer s.
void moveVectorProducer(ScCompileState* state, uint32_t phase, ScInstruction* pr,
                        ScInstruction* s) {
  if (!pr) return;
  // Out of its pair first: a pair moves as one.
  pr->groupFlags = uint8_t(pr->groupFlags & ~(kScGroupNext | kScGroupPair));
  pr->groupNext = nullptr;
  scMoveInstruction(state, phase, pr, s, 1);
  pr->groupFlags = uint8_t(pr->groupFlags | kScGroupNext | kScGroupPair);
  pr->groupNext = s;
}

// dot(a_s * v, t) becomes w = dot(v, t) followed by w = a_s * w: the FMAC
// f reads v in operand L, the head moves after it and multiplies its
// result.
bool reassociateIntoFmac(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* h,
                         uint32_t vi, ScInstruction* f, uint32_t L) {
  ScBlock* b = blockOf(state, phase, block);
  if (!plainNode(f) || f->phaseIndex != phase || f->blockIndex != block || !before(h, f, *b) ||
      count(f) != count(h))
    return false;
  const ScOperand& l = f->src[L];
  if (!reads(l, h) || replicated(l) || !plainOperand(f->src[1 - L])) return false;
  bool producerMoves = true;
  ScInstruction* const pr = vectorProducer(h, vi, f, &producerMoves);
  if (!producerMoves) return false;
  // v is read at the FMAC, a_s after it: neither may change up to there,
  // the FMAC's own write included.
  const ScOperand& as = h->src[1 - vi];
  if ((!pr && changedBetween(h, f, h->src[vi], count(h))) || changedBetween(h, f, as, 0) ||
      changes(f, as, 0))
    return false;
  // The FMAC read mL(mA(a) * mV(v)): an absolute read gives |a| |v|, else
  // the read's and a's negations go to a, and v keeps its modifier inside
  // the sum.
  const uint32_t mL = l.modifier, mA = as.modifier;
  uint32_t vMod = h->src[vi].modifier, aMod = mA;
  if (mL & kScHwModAbs) {
    vMod = kScHwModAbs;
    aMod = kScHwModAbs | (mL & kScHwModNegate);
  } else {
    aMod = (mA & kScHwModAbs) | ((mA ^ mL) & kScHwModNegate);
  }
  f->src[L] = h->src[vi];
  f->src[L].modifier = vMod;
  h->src[1 - vi].modifier = aMod;
  h->src[vi] = ScOperand{};
  h->src[vi].kind = f->dst.kind;
  h->src[vi].reg = f->dst.reg;
  h->src[vi].relBase = -1;
  h->dst = f->dst;
  h->extraComponents = 0;
  // The dot product is an intermediate now: the result's modifiers go to
  // the head.
  f->dst.ilCopy[0] = f->dst.ilCopy[1] = 0;
  moveVectorProducer(state, phase, pr, f);
  scMoveInstruction(state, phase, h, f, 0);
  markStale(state);
  return true;
}

// The scalar reassociation: h = a_s op v (vector), read only by a chain of
// the same operation (each member read only by the next) that ends in
// s = c op t_s, becomes h = a_s op t_s, the chain reading h replicated and
// s = c op v.
bool reassociate(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* h) {
  ScBlock* b = blockOf(state, phase, block);
  if ((h->opcode != kFmul && h->opcode != kFadd) || count(h) < 1 || !plainOrCcConsumer(h) ||
      !unmodifiedResult(h))
    return false;
  const bool s0 = scalarOperand(h->src[0]), s1 = scalarOperand(h->src[1]);
  if (s0 == s1) return false;
  const uint32_t vi = s0 ? 1 : 0;
  // v may be forwarded from a constant load fused to h.
  const bool forwardedV = ccProducer(h) && h->src[vi].kind == kKindCc;
  if ((!forwardedV && !plainOperand(h->src[vi])) || !plainOperand(h->src[1 - vi])) return false;
  // Walk the chain of single consumers of one operation until one of them
  // takes a scalar other operand t_s.
  ScInstruction* c = h;
  ScInstruction* first = nullptr;
  uint32_t firstL = 0;
  ScInstruction* s = nullptr;
  uint32_t L = 0;
  for (uint32_t step = 0;; ++step) {
    s = nullptr;
    for (uint32_t i = 0; i <= count(c); ++i) {
      uint32_t operand = 0;
      ScInstruction* r = onlyReader(state, c, i, &operand);
      if (!r || (s && (r != s || operand != L)) || operand > 1) return false;
      s = r;
      L = operand;
    }
    if (s && step == 0 && s->opcode == kFmac && h->opcode == kFmul)
      return reassociateIntoFmac(state, phase, block, h, vi, s, L);
    // A product may also end in the multiply of an FMAD whose addend is
    // something else.
    const bool fmadEnd = s && h->opcode == kFmul && s->opcode == kFmad && !reads(s->src[2], c);
    if (!s || s == c || s == h || (s->opcode != h->opcode && !fmadEnd) || count(s) != count(h) ||
        !plainNode(s) || s->phaseIndex != phase || s->blockIndex != block || !before(c, s, *b))
      return false;
    const ScOperand& l = s->src[L];
    if (!reads(l, c) || replicated(l) || sameOperand(s->src[0], s->src[1]) ||
        !plainOperand(s->src[1 - L]))
      return false;
    // Only the first consumer may modify what it reads, and a sum not by
    // its absolute value.
    if (l.modifier != kScHwModNone &&
        (step > 0 || (s->opcode == kFadd && (l.modifier & kScHwModAbs))))
      return false;
    if (step == 0) first = s, firstL = L;
    if (scalarOperand(s->src[1 - L])) break;
    // An intermediate result changes its value: it must be written plainly;
    // and a modified read of the head holds only where the head's value
    // meets t_s directly.
    if (fmadEnd || !unmodifiedResult(s) || step >= 16 || l.modifier != kScHwModNone) return false;
    c = s;
  }
  const ScOperand& t = s->src[1 - L];
  bool producerMoves = true;
  ScInstruction* const pr = vectorProducer(h, vi, s, &producerMoves);
  if (!producerMoves) return false;
  // s reads v where it stands; h reads t_s where it stands, so what writes
  // t_s in between moves before h, or h moves to s. A fused producer of v
  // stays next to h until it moves to s: nothing may come between them.
  if (!pr && changedBetween(h, s, h->src[vi], count(h))) return false;
  if (pr && changedBetween(h, s, t, 0)) return false;
  // A head that writes over its own vector leaves s nothing of v to read.
  if (!pr && changes(h, h->src[vi], count(h))) return false;
  for (ScInstruction* x = h->next; x && x != s;) {
    ScInstruction* next = x->next;
    if (changes(x, t, 0)) {
      if (!scClearPathToConsumer(state, h, x, s, phase)) return false;
      b = blockOf(state, phase, block);
      // The head moved next to s: nothing lies between any more.
      if (h->next == s) break;
    }
    x = next;
  }
  const ScOperand v = h->src[vi];
  h->src[vi] = t;
  h->src[vi].latencyFlags = uint8_t(h->src[vi].latencyFlags & ~kScOperandScalar);
  h->extraComponents = 0;
  s->src[1 - L] = v;
  first->src[firstL].latencyFlags |= kScOperandScalar;
  // s read mL(a op v): a negated sum -(a + v) + t is (-a + t) + -v; a
  // product by an absolute value |a v| t is (|a| t) |v|, its negation kept
  // on the read; a plain negation stays where it is.
  const uint32_t mL = s->src[L].modifier;
  if (mL != kScHwModNone) {
    ScOperand& a = h->src[1 - vi];
    ScOperand& vs = s->src[1 - L];
    if (s->opcode == kFadd) {
      s->src[L].modifier = mL & kScHwModAbs;
      a.modifier ^= kScHwModNegate;
      vs.modifier ^= kScHwModNegate;
    } else if (mL != kScHwModNegate) {
      s->src[L].modifier = mL & kScHwModNegate;
      a.modifier = kScHwModAbs;
      vs.modifier = kScHwModAbs;
    }
  }
  moveVectorProducer(state, phase, pr, s);
  markStale(state);
  return true;
}

}  // namespace

void scReassociateScalarFactors(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = blockOf(state, ph, bi);
    for (ScInstruction* n = b->first; n; n = n == b->last ? nullptr : n->next) {
      if (n->opcode != kFmul && n->opcode != kFadd) continue;
      if (!refresh(state)) return;
      reassociate(state, ph, bi, n);
      b = blockOf(state, ph, bi);
    }
  });
  scSelectRegisterClass(state, kScClassTemp);
}

uint32_t scFoldMultiplyIntoAdd(ScCompileState* state, uint32_t phase, uint32_t block,
                               ScInstruction* m, ScInstruction* a) {
  ScBlock* bl = blockOf(state, phase, block);
  if (!bl || m->opcode != kFmul || a->opcode != kFadd || !plainOrCcConsumer(m) ||
      !plainOrCcConsumer(a) || !unmodifiedResult(m) || count(m) != count(a) ||
      m->phaseIndex != phase || m->blockIndex != block || !before(m, a, *bl))
    return 0;
  ScInstruction* const p = ccProducer(m);
  uint32_t which = 2;
  for (uint32_t k = 0; k < 2 && which == 2; ++k)
    if (reads(a->src[k], m) && !replicated(a->src[k])) which = k;
  if (which == 2) return 0;
  const ScOperand& addend = a->src[1 - which];
  if (addend.modifier & kScHwModAbs) return 0;
  bool allRegisters = true;
  for (const ScOperand* o : {&m->src[0], &m->src[1], &a->src[0], &a->src[1]})
    allRegisters = allRegisters && (o->kind == kScKindGeneral || o->kind == kScKindSpecial1);
  if (allRegisters) return 0;
  // A forwarded operand of m reads its constant-load producer p.
  bool forwarded[2] = {};
  for (uint32_t k = 0; k < 2; ++k) {
    const ScOperand& o = m->src[k];
    forwarded[k] = p && o.kind == kKindCc && o.reg == p->dst.reg && o.relBase == -1;
    if (!forwarded[k] && !plainOperand(o)) return 0;
  }
  // Every component of m's result is read by a alone, in that operand.
  for (uint32_t i = 0; i <= count(m); ++i) {
    uint32_t operand = 0;
    if (onlyReader(state, m, i, &operand) != a || operand != which) return 0;
  }
  if (scOperandsChangedBetween(m, a, m)) return 0;
  // p's result reaches the FMAD: through a fresh temporary when a consumes
  // a forwarded load of its own, else by p moving before a, where it must
  // still read what it read before m.
  const bool viaTemporary = p && ccProducer(a);
  uint32_t temporary = 0;
  if (p && !viaTemporary) {
    if (!plainOperand(p->src[0]) && p->src[0].kind != kScKindNull) return 0;
    for (uint32_t k = 0; k < 2; ++k)
      if (p->src[k].kind != kScKindNull && changedBetween(p, a, p->src[k], count(p))) return 0;
  }
  if (viaTemporary && scNewPassTemporary(state, 0, &temporary) != kScOk) return 0;
  if (p) {
    // p leaves m.
    p->groupFlags = uint8_t(p->groupFlags & ~(kScGroupNext | kScGroupPair));
    p->groupNext = nullptr;
  }
  if (viaTemporary) {
    p->dst.kind = kScKindGeneral;
    p->dst.savedKind = 0;
    p->dst.reg = temporary;
    for (uint32_t k = 0; k < 2; ++k)
      if (forwarded[k]) {
        m->src[k].kind = kScKindGeneral;
        m->src[k].savedKind = 0;
        m->src[k].reg = temporary;
      }
  } else if (p) {
    scMoveInstruction(state, phase, p, a, 1);
    p->groupFlags = uint8_t(p->groupFlags | kScGroupNext | kScGroupPair);
    p->groupNext = a;
  }
  const uint32_t mod = a->src[which].modifier;
  const ScOperand add = addend;
  a->opcode = kFmad;
  a->src[0] = m->src[0];
  a->src[1] = m->src[1];
  a->src[2] = add;
  if (mod & kScHwModAbs) {
    a->src[0].modifier = kScHwModAbs;
    a->src[1].modifier = kScHwModAbs;
  }
  if (mod & kScHwModNegate) a->src[0].modifier ^= kScHwModNegate;
  // The FMAD reads the input component the product was recorded for, and
  // waits for a producer where either did.
  if (m->inputReg >= 0) {
    a->inputReg = m->inputReg;
    a->inputComponent = m->inputComponent;
    a->inputFlags |= m->inputFlags & kScInputRecorded;
  }
  if (m->waitsForProducer) a->waitsForProducer = 1;
  renameSourceReader(state, m, a, kScNone);
  scRemoveInstruction(state, phase, block, m);
  markStale(state);
  return 1;
}

uint32_t scFoldAddOneIntoMultiply(ScCompileState* state, uint32_t phase, uint32_t block,
                                  ScInstruction* f) {
  ScBlock* bl = blockOf(state, phase, block);
  if (!bl || f->opcode != kFadd || !plainOrCcConsumer(f) || !unmodifiedResult(f)) return 0;
  // A constant load fused to f forwards x: it moves to the one FMAD.
  ScInstruction* const p = ccProducer(f);
  // The 1.0 (or -1.0, under its modifier), and the other source x.
  uint32_t one = 2;
  bool negatedOne = false;
  for (uint32_t k = 0; k < 2 && one == 2; ++k) {
    const ScOperand& o = f->src[k];
    if (o.kind != kScKindImmediate) continue;
    uint32_t bits = o.reg;
    if (o.modifier == kScHwModNegate) bits ^= 0x80000000u;
    if (o.modifier == kScHwModAbs) bits &= 0x7fffffffu;
    if (o.modifier == kScHwModNegAbs) bits |= 0x80000000u;
    if ((bits & 0x7fffffffu) != kOne) continue;
    one = k;
    negatedOne = bits & 0x80000000u;
  }
  if (one == 2) return 0;
  const ScOperand x = f->src[1 - one];
  const bool forwardedX = p && x.kind == kKindCc && x.reg == p->dst.reg && x.relBase == -1;
  if (p && !forwardedX) return 0;
  if ((!forwardedX && !plainOperand(x)) || (x.kind == f->dst.kind && x.reg == f->dst.reg))
    return 0;
  // Every read of every component of f's result is by an FMUL of the same
  // width reading f's whole result in one operand.
  std::vector<std::pair<ScInstruction*, uint32_t>> readers;
  std::vector<uint32_t> uses;
  for (uint32_t i = 0; i <= count(f); ++i) {
    const uint32_t v = scSingleUseValue(state, advance(f->dst.reg, i), f, 0, 0);
    const ScValueView t(state);
    if (v == kScNone || !t.valueUses(v, &uses) || uses.empty()) return 0;
    for (uint32_t u : uses) {
      ScInstruction* r = t.uses[u].instr;
      const uint32_t operand = t.uses[u].operand;
      if (!realNode(r) || r->opcode != kFmul || count(r) != count(f) || operand > 1 ||
          !plainNode(r) || r->phaseIndex != phase || r->blockIndex != block || !before(f, r, *bl))
        return 0;
      const ScOperand& l = r->src[operand];
      if (!reads(l, f) || replicated(l) || (l.modifier & kScHwModAbs) ||
          sameOperand(r->src[0], r->src[1]) || reads(r->src[1 - operand], f) ||
          (!forwardedX && changedBetween(f, r, x, count(f))))
        return 0;
      bool known = false;
      for (const auto& [s, L] : readers) known = known || s == r;
      if (!known) readers.push_back({r, operand});
    }
  }
  if (readers.empty()) return 0;
  if (p) {
    // The load moves to its one new consumer, where it must still read
    // what it read before f.
    if (readers.size() != 1 || (!plainOperand(p->src[0]) && p->src[0].kind != kScKindNull))
      return 0;
    for (uint32_t k = 0; k < 2; ++k)
      if (p->src[k].kind != kScKindNull && changedBetween(p, readers[0].first, p->src[k], count(p)))
        return 0;
  }
  for (auto [s, L] : readers) {
    const bool negatedRead = s->src[L].modifier & kScHwModNegate;
    const ScOperand y = s->src[1 - L];
    s->opcode = kFmad;
    s->src[L] = x;
    s->src[2] = y;
    if (negatedRead) {
      s->src[L].modifier ^= kScHwModNegate;
      s->src[2].modifier ^= kScHwModNegate;
    }
    if (negatedOne) s->src[2].modifier ^= kScHwModNegate;
  }
  if (p) {
    ScInstruction* const s = readers[0].first;
    scMoveInstruction(state, phase, p, s, 1);
    p->groupFlags = uint8_t(p->groupFlags | kScGroupNext | kScGroupPair);
    p->groupNext = s;
  }
  scRemoveInstruction(state, phase, block, f);
  markStale(state);
  return 1;
}

void scFuseMultiplyAdds(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  if ((state->versionWord >> 16) == 0xFFFE) return;
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = blockOf(state, ph, bi);
    for (ScInstruction* a = b->first; a;) {
      ScInstruction* next = a == b->last ? nullptr : a->next;
      if (a->opcode != kFadd || sameOperand(a->src[0], a->src[1]) || !plainOrCcConsumer(a)) {
        a = next;
        continue;
      }
      if (!refresh(state)) return;
      ScInstruction* defs[2] = {};
      for (uint32_t k = 0; k < 2; ++k) {
        ScInstruction* d = onlyDefinition(state, a->src[k], 0, a, true);
        defs[k] = d && d->opcode == kFmul ? d : nullptr;
      }
      // The product by the smaller immediate first, then source 0's.
      uint32_t order[2] = {0, 1};
      if (defs[0] && defs[1] && defs[0]->src[1].kind == kScKindImmediate &&
          defs[1]->src[1].kind == kScKindImmediate && defs[1]->src[1].reg < defs[0]->src[1].reg)
        order[0] = 1, order[1] = 0;
      for (uint32_t k : order) {
        ScInstruction* m = defs[k];
        if (!m) continue;
        if (scOperandsChangedBetween(m, a, m)) break;
        if (scFoldMultiplyIntoAdd(state, ph, bi, m, a)) break;
      }
      b = blockOf(state, ph, bi);
      a = next;
    }
    for (ScInstruction* f = b->first; f;) {
      ScInstruction* next = f == b->last ? nullptr : f->next;
      if (f->opcode == kFadd && plainOrCcConsumer(f)) {
        if (!refresh(state)) return;
        scFoldAddOneIntoMultiply(state, ph, bi, f);
        b = blockOf(state, ph, bi);
      }
      f = next;
    }
  });
  scSelectRegisterClass(state, kScClassTemp);
}
