// Compare folds, block by block: an FADD compared against 0 becomes a
// compare of its two sources, a select of 0 and 1 that only feeds a branch
// becomes the compare's own result, a compare mask ANDed with a value becomes
// a select fused with the compare, and two selects under one condition nested
// under another are exchanged so that one of them goes.
#include "shaderbackend/passes/compare_folds.h"

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/immediate_fold.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::advance;
using scnode::replicated;
using scnode::guarded;
using scnode::blockOf;
using scnode::markStale;

constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kIcmpi = 0x84830c8a, kSel = 0x80070200,
                   kAnd = 0x850f088f, kFadd = 0x80070800;
constexpr uint32_t kSignBit = 0x80000000u, kFloatOne = 0x3f800000u;
constexpr uint32_t kOptionFuseCompareAnd = 49;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool isImmediate(const ScOperand& o, uint32_t bits) {
  return o.kind == kScKindImmediate && o.reg == bits;
}
bool isTempOrImmediate(const ScOperand& o) {
  return o.kind == kScKindImmediate || (o.kind == kScKindGeneral && o.relBase == -1);
}
// Nodes these steps leave alone: grouped ones, guarded ones, relative
// destinations and destinations with modifiers or a scale.
bool plain(const ScInstruction* n) {
  return !(n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) && !guarded(n) &&
         n->dst.relBase == -1 && scDestModifierBits(*n) == 0 && scDestScaleCode(*n) == 0 &&
         !scIsFusedConsumer(n);
}
bool isCompare(const ScInstruction* n) { return n->opcode == kFcmp || n->opcode == kIcmp; }

// Advances a non-replicated, non-immediate source by c components.
void advanceSource(ScOperand& o, uint32_t c) {
  if (o.kind != kScKindImmediate && !replicated(o)) o.reg = advance(o.reg, c);
}
// The instruction keeps its components from c on.
void dropLowComponents(ScInstruction* n, uint32_t c) {
  n->extraComponents = count(n) - c;
  n->dst.reg = advance(n->dst.reg, c);
  for (ScOperand& o : n->src) advanceSource(o, c);
}

// The destination components an instruction may change: its span, or any
// component for relative writes and whole-register opcodes.
bool writesComponent(const ScInstruction* w, uint32_t kind, uint32_t id) {
  if (!scInstructionWritesDest(w) || w->dst.kind != kind) return false;
  if (w->dst.relBase != -1) return true;
  const uint32_t l = low(w);
  uint32_t span = count(w) + 1;
  if ((l & 0xFEFF) == 0x0400 && span < 2) span = 2;
  if (l >= 0x0E00 && l <= 0x18FF) span = 4;
  for (uint32_t k = 0; k < span; ++k)
    if (advance(w->dst.reg, k) == id || w->dst.reg + k == id) return true;
  return false;
}
// 1 when `w` may change a component that source `o` of an instruction with
// `components` components reads.
bool writesSource(const ScInstruction* w, const ScOperand& o, uint32_t components) {
  if (o.kind == kScKindImmediate) return false;
  if (w->flowKind == kScFlowCall || w->flowKind == kScFlowCallIndirect) return true;
  const uint32_t last = replicated(o) ? 0 : components;
  for (uint32_t c = 0; c <= last; ++c)
    if (writesComponent(w, o.kind, advance(o.reg, c))) return true;
  return false;
}
// 1 when some instruction strictly between `from` and `to` (same block, `to`
// after `from`) may change what `o` reads; also when `to` is not found.
bool changedBetween(const ScInstruction* from, const ScInstruction* to, const ScBlock& b,
                    const ScOperand& o, uint32_t components) {
  for (const ScInstruction* x = from == b.last ? nullptr : from->next; x;
       x = x == b.last ? nullptr : x->next) {
    if (x == to) return false;
    if (writesSource(x, o, components)) return true;
  }
  return true;
}
// 1 when `a` comes before `b` in block `blk`.
bool before(const ScInstruction* a, const ScInstruction* b, const ScBlock& blk) {
  for (const ScInstruction* x = a == blk.last ? nullptr : a->next; x;
       x = x == blk.last ? nullptr : x->next)
    if (x == b) return true;
  return false;
}

// Rebuilds the class-0 tables when a rewrite left them stale, so that every
// test reads the instructions as they now are; 0 or the rebuild's status.
uint32_t refresh(ScCompileState* state) {
  scSelectRegisterClass(state, kScClassTemp);
  if (!(state->stateFlags & kScStateRebuildValues)) return kScOk;
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  uint32_t st = scResetRegisterValues(state);
  if (st == kScOk) st = scRebuildRegisterValues(state);
  scFreeBlockWorkArrays(state);
  if (st != kScOk) state->stateFlags |= kScStateRebuildValues;
  return st;
}

// The bits of an immediate float under its modifier, negated.
uint32_t negatedImmediate(uint32_t bits, uint32_t modifier) {
  switch (modifier) {
    case kScHwModNegate: bits ^= kSignBit; break;
    case kScHwModAbs: bits &= ~kSignBit; break;
    case kScHwModNegAbs: bits |= kSignBit; break;
    default: break;
  }
  return bits ^ kSignBit;
}

// ---- step 1 ----

// The FADD whose result N compares against 0, with the first component j
// of it that N reads; null when there is none that may be folded.
ScInstruction* addIntoCompare(ScCompileState* state, ScInstruction* n, const ScBlock& b,
                              uint32_t* j) {
  const ScOperand& s0 = n->src[0];
  if (!isImmediate(n->src[1], 0) || s0.kind != kScKindGeneral || s0.relBase != -1) return nullptr;
  if (s0.modifier != kScHwModNone && s0.modifier != kScHwModNegate) return nullptr;
  // A replicated source of a wider compare would need every copied source
  // replicated as well.
  if (replicated(s0) && count(n) > 0) return nullptr;
  const ScValueView t(state);
  ScInstruction* d = nullptr;
  for (uint32_t i = 0; i <= count(n); ++i) {
    const uint32_t v = scSingleUseValue(state, advance(s0.reg, i), n, 1, 1);
    if (v == kScNone || v >= t.valueCount) return nullptr;
    ScInstruction* def = t.values[v].def;
    if (def == scPseudoInstruction(kScPseudoEntry) || def == scPseudoInstruction(kScPseudoExit) ||
        !def || (d && def != d))
      return nullptr;
    d = def;
  }
  // The FADD lies in the same block before N, so its sources can be read at
  // N when nothing between changes them.
  if (!d || d->opcode != kFadd || !plain(d) || !isTempOrImmediate(d->src[0]) ||
      !isTempOrImmediate(d->src[1]) || !before(d, n, b) || d->srcShift != 0)
    return nullptr;
  if (count(d) < count(n)) return nullptr;
  uint32_t k = 0;
  while (k <= count(d) && advance(d->dst.reg, k) != s0.reg) ++k;
  if (k > count(d) || (k != 0 && k + count(n) != count(d))) return nullptr;
  for (uint32_t s = 0; s < 2; ++s) {
    ScOperand o = d->src[s];
    advanceSource(o, k);
    if (changedBetween(d, n, b, o, count(n))) return nullptr;
    // The FADD itself overwrites a source it reads for a later component.
    if (o.kind != kScKindImmediate && count(d) > 0 && writesSource(d, d->src[s], count(d)))
      return nullptr;
  }
  *j = k;
  return d;
}

}  // namespace

uint32_t scWritesOperandComponents(const ScInstruction* w, const ScOperand& o,
                                   uint32_t components) {
  return w && writesSource(w, o, components) ? 1 : 0;
}

uint32_t scIsInlineConstantBits(uint32_t bits) {
  static constexpr uint32_t kInline[] = {0x00000000, 0x00000001, 0xffffffff, 0x3e800000, 0x3f000000,
                                         0x3f800000, 0x40000000, 0x40800000, 0xbe800000, 0xbf000000,
                                         0xbf800000, 0xc0000000, 0xc0800000, 0x80000000};
  for (uint32_t v : kInline)
    if (v == bits) return 1;
  return 0;
}

uint32_t scSingleUseValue(ScCompileState* state, uint32_t id, const ScInstruction* instr,
                          uint32_t byUse, uint32_t singleUse) {
  if (!state || !state->program || !state->program->curValueTable ||
      !state->program->curValueTable->storage)
    return kScNone;
  const ScValueView t(state);
  const uint32_t v = scLookupRegisterValue(state, id, instr, byUse);
  if (v == kScNone || v >= t.valueCount) return kScNone;
  const uint32_t web = t.values[v].web;
  if (web >= t.webCount) return kScNone;
  const uint32_t first = t.webs[web].firstValue;
  if (first != v || t.values[first].webNext != kScNone) return kScNone;
  if (singleUse) {
    const uint32_t u = t.values[v].firstUse;
    if (u == kScNone || u >= t.useCount || t.uses[u].nextUse != kScNone) return kScNone;
  }
  return v;
}

uint32_t scFoldAddIntoCompare(ScCompileState* state, uint32_t block, uint32_t phase) {
  uint32_t rewrites = 0;
  ScBlock* b = blockOf(state, phase, block);
  if (!b) return 0;
  for (ScInstruction* n = b->first; n; n = n == b->last ? nullptr : n->next) {
    if (!isCompare(n) || !plain(n) || n->srcShift != 0) continue;
    // An integer compare of a float sum orders its bits, not its value (the
    // signs, -0.0 and NaN differ): only a float compare folds the FADD.
    const bool foldable = n->opcode == kFcmp;
    if (refresh(state) != kScOk) return rewrites;
    bool swapped = false;
    if (isImmediate(n->src[0], 0)) {
      const ScOperand s = n->src[0];
      n->src[0] = n->src[1];
      n->src[1] = s;
      n->condition = scSwappedCondition(n->condition);
      swapped = true;
    }
    uint32_t j = 0;
    ScInstruction* d = foldable ? addIntoCompare(state, n, *b, &j) : nullptr;
    if (!d) {
      if (swapped) {
        const ScOperand s = n->src[0];
        n->src[0] = n->src[1];
        n->src[1] = s;
        n->condition = scSwappedCondition(n->condition);
      }
      continue;
    }
    markStale(state);
    const bool negated = n->src[0].modifier == kScHwModNegate;
    for (uint32_t s = 0; s < 2; ++s) {
      n->src[s] = d->src[s];
      advanceSource(n->src[s], j);
    }
    // N compares a with -b; an immediate b is negated in place.
    ScOperand& b1 = n->src[1];
    if (b1.kind == kScKindImmediate) {
      b1.reg = negatedImmediate(b1.reg, b1.modifier);
      b1.modifier = kScHwModNone;
    } else {
      b1.modifier ^= 1u;
    }
    if (negated) n->condition = scSwappedCondition(n->condition);
    if (count(d) == count(n)) {
      scRemoveInstruction(state, phase, block, d);
      b = blockOf(state, phase, block);
    } else if (j == 0) {
      dropLowComponents(d, count(n) + 1);
    } else {
      d->extraComponents = count(d) - count(n) - 1;
    }
    ++rewrites;
  }
  return rewrites;
}

uint32_t scFoldSelectIntoCompare(ScCompileState* state, uint32_t block, uint32_t phase) {
  uint32_t rewrites = 0;
  ScBlock* b = blockOf(state, phase, block);
  if (!b) return 0;
  ScProgram* p = state->program;
  // The predicate tables are built once per call, and again after a rewrite.
  bool predicatesBuilt = false;
  for (ScInstruction* c = b->first; c; c = c == b->last ? nullptr : c->next) {
    if (!isCompare(c) || !plain(c)) continue;
    ScInstruction* s = nullptr;
    for (ScInstruction* x = c == b->last ? nullptr : c->next; x;
         x = x == b->last ? nullptr : x->next)
      if (x->opcode == kSel && x->src[2].reg == c->dst.reg && x->src[2].kind == c->dst.kind &&
          x->src[0].kind == kScKindImmediate && x->src[1].kind == kScKindImmediate) {
        const uint32_t a = x->src[0].reg, z = x->src[1].reg;
        const bool one =
            (a == 0 && (z == 1 || z == kFloatOne)) || (z == 0 && (a == 1 || a == kFloatOne));
        if (one && x->src[0].modifier == 0 && x->src[1].modifier == 0) s = x;
        break;
      }
    if (!s || !plain(s) || count(s) != count(c) || replicated(s->src[2])) continue;
    if (refresh(state) != kScOk) return rewrites;
    // A float compare with a NaN source is false under a code and its
    // inverse alike: only an integer compare may be inverted.
    const bool invert = s->src[0].reg == 0;
    if (invert && c->opcode == kFcmp) continue;
    // C now writes S's destination where it stands: nothing in between may
    // read or write it.
    bool clash = false;
    for (ScInstruction* x = c->next; x && x != s && !clash; x = x->next) {
      ScOperand d{};
      d.reg = s->dst.reg;
      d.relBase = -1;
      d.kind = s->dst.kind;
      clash = writesSource(x, d, count(s));
      for (uint32_t k = 0; k < 3 && !clash; ++k) {
        const ScOperand& o = x->src[k];
        if (o.kind != s->dst.kind) continue;
        for (uint32_t i = 0; i <= count(x) && !clash; ++i)
          for (uint32_t m = 0; m <= count(s) && !clash; ++m)
            clash =
                o.relBase != -1 || advance(o.reg, replicated(o) ? 0 : i) == advance(s->dst.reg, m);
      }
      for (const ScGuard& g : x->predicates)
        if (g.predUsed && s->dst.kind == kScKindPredicate) clash = true;
    }
    if (clash) continue;
    scSelectRegisterClass(state, kScClassTemp);
    bool ok = true;
    for (uint32_t i = 0; i <= count(s) && ok; ++i) {
      const uint32_t v = scSingleUseValue(state, advance(s->dst.reg, i), s, 0, 1);
      const ScValueView t(state);
      ok = v != kScNone && v < t.valueCount;
      if (!ok) break;
      const uint32_t u = t.values[v].firstUse;
      const ScInstruction* r = t.uses[u].instr;
      ok = r != scPseudoInstruction(kScPseudoExit) && r != scPseudoInstruction(kScPseudoEntry) &&
           r && r->isBranch() && (low(r) >= 0x1910 && low(r) <= 0x1914);
    }
    if (!ok) continue;
    scSelectRegisterClass(state, kScClassPredicate);
    if (!predicatesBuilt || !p->curValueTable || !p->curValueTable->storage ||
        p->curValueTable->count == 0) {
      predicatesBuilt = true;
      uint32_t st = scResetRegisterValues(state);
      if (st == kScOk) st = scRebuildRegisterValues(state);
      // The rebuild's work arrays are the shared ones of classes 1-3.
      scFreeBlockWorkArrays(state);
      if (int32_t(st) < 0) {
        scSelectRegisterClass(state, kScClassTemp);
        return st;
      }
    }
    for (uint32_t i = 0; i <= count(s) && ok; ++i)
      ok = scSingleUseValue(state, advance(s->src[2].reg, i), s, 1, 1) != kScNone;
    scSelectRegisterClass(state, kScClassTemp);
    if (!ok) continue;
    markStale(state);
    predicatesBuilt = false;
    if (invert) c->condition = scInverseCondition(c->condition);
    c->dst = s->dst;
    scRemoveInstruction(state, phase, block, s);
    b = blockOf(state, phase, block);
    ++rewrites;
  }
  scSelectRegisterClass(state, kScClassTemp);
  return rewrites;
}

namespace {

// Splits `n` into a copy inserted before it with its first `keep` + 1
// components and itself with the rest; the copy, or null when no node can
// be had (nothing changed then).
ScInstruction* splitFront(ScCompileState* state, ScInstruction* n, uint32_t keep) {
  ScInstruction* at = n;
  if (scInsertInstruction(&at, state, nullptr, 1) != kScOk || at == n) return nullptr;
  scCopyInstruction(n, at);
  at->groupFlags = uint8_t(at->groupFlags & ~(kScGroupNext | kScGroupPair));
  at->extraComponents = keep;
  dropLowComponents(n, keep + 1);
  return at;
}

}  // namespace

uint32_t scFuseCompareAnd(ScCompileState* state, uint32_t block, uint32_t phase) {
  uint32_t rewrites = 0;
  ScBlock* b = blockOf(state, phase, block);
  if (!b) return 0;
  for (ScInstruction* c = b->first; c;) {
    ScInstruction* const resume = c == b->first ? nullptr : c->prev;
    ScInstruction* const next = c == b->last ? nullptr : c->next;
    if ((!isCompare(c) && c->opcode != kIcmpi) || !plain(c) || c->dst.kind != kScKindGeneral) {
      c = next;
      continue;
    }
    if (refresh(state) != kScOk) return rewrites;
    const ScValueView t(state);
    auto skip = [&] { c = next; };
    const uint32_t v0 = scSingleUseValue(state, c->dst.reg, c, 0, 1);
    if (v0 == kScNone) {
      skip();
      continue;
    }
    const ScUse& use = t.uses[t.values[v0].firstUse];
    ScInstruction* a = use.instr;
    if (a == scPseudoInstruction(kScPseudoExit) || a == scPseudoInstruction(kScPseudoEntry) || !a ||
        a->opcode != kAnd || !plain(a) || use.operand > 1 || a->srcShift != 0 ||
        a->blockIndex != block || a->phaseIndex != phase || !before(c, a, *b)) {
      skip();
      continue;
    }
    const uint32_t k = use.operand;
    const ScOperand& mine = a->src[k];
    const ScOperand& other = a->src[1 - k];
    if (mine.kind != c->dst.kind || mine.reg != c->dst.reg || mine.modifier != 0 ||
        replicated(mine)) {
      skip();
      continue;
    }
    const ScOperand& cs = c->src[1 - k];
    const bool inlineOther =
        other.kind == kScKindImmediate && other.modifier == 0 && scIsInlineConstantBits(other.reg);
    const bool sameAsSource =
        other.kind == cs.kind && other.reg == cs.reg && other.kind != kScKindImmediate;
    if (!inlineOther && !sameAsSource) {
      skip();
      continue;
    }
    // Every component the two share must be a single use of the AND.
    const uint32_t shared = count(c) < count(a) ? count(c) : count(a);
    bool ok = true;
    for (uint32_t i = 1; i <= shared && ok; ++i) {
      const uint32_t v = scSingleUseValue(state, advance(c->dst.reg, i), c, 0, 1);
      ok = v != kScNone && t.uses[t.values[v].firstUse].instr == a &&
           t.uses[t.values[v].firstUse].operand == k;
    }
    if (!ok) {
      skip();
      continue;
    }
    // C moves to A: what it reads must not change in between.
    bool changed = false;
    for (uint32_t s = 0; s < 2 && !changed; ++s)
      changed = changedBetween(c, a, *b, c->src[s], shared);
    if (changed) {
      skip();
      continue;
    }
    ScInstruction* cc = c;
    ScInstruction* aa = a;
    if (count(c) > count(a)) {
      cc = splitFront(state, c, count(a));
      if (!cc) {
        skip();
        continue;
      }
    } else if (count(a) > count(c)) {
      aa = splitFront(state, a, count(c));
      if (!aa) {
        skip();
        continue;
      }
    }
    b = blockOf(state, phase, block);
    if (cc->next != aa) scMoveInstruction(state, phase, cc, aa, 1);
    b = blockOf(state, phase, block);
    ScOperand keep = aa->src[1 - k];
    ScOperand zero{};
    zero.kind = kScKindImmediate;
    zero.reg = 0;
    zero.relBase = -1;
    // The AND gives the value where the compare holds and 0 elsewhere,
    // whichever operand held the mask.
    aa->opcode = kSel;
    aa->src[0] = keep;
    aa->src[1] = zero;
    aa->src[2] = ScOperand{};
    aa->src[2].kind = kScKindForward;
    aa->src[2].reg = 0;
    aa->src[2].relBase = -1;
    aa->src[2].modifier = kScHwModNone;
    cc->dst.reg = 0;
    cc->dst.kind = kScKindForward;
    cc->dst.ilCopy[0] = cc->dst.ilCopy[1] = 0;
    cc->groupFlags = uint8_t(cc->groupFlags | kScFusedProducer);
    cc->groupNext = aa;
    markStale(state);
    ++rewrites;
    // Go on from where C stood: the remainder of a split compare and the
    // instructions C was moved over are visited.
    b = blockOf(state, phase, block);
    c = resume ? (resume == b->last ? nullptr : resume->next) : b->first;
  }
  return rewrites;
}

uint32_t scMergeNestedSelects(ScCompileState* state, uint32_t block, uint32_t phase) {
  uint32_t rewrites = 0;
  ScBlock* b = blockOf(state, phase, block);
  if (!b) return 0;
  for (ScInstruction* z = b->first; z; z = z == b->last ? nullptr : z->next) {
    if (z->opcode != kSel || count(z) != 0 || !plain(z) || z->src[0].kind != kScKindGeneral ||
        z->src[1].kind != kScKindGeneral || z->src[0].relBase != -1 || z->src[1].relBase != -1 ||
        z->src[0].modifier != 0 || z->src[1].modifier != 0)
      continue;
    if (refresh(state) != kScOk) return rewrites;
    const ScValueView t(state);
    ScInstruction* defs[2] = {};
    bool ok = true;
    for (uint32_t s = 0; s < 2 && ok; ++s) {
      const uint32_t v = scSingleUseValue(state, z->src[s].reg, z, 1, 1);
      ok = v != kScNone;
      if (!ok) break;
      ScInstruction* d = t.values[v].def;
      ok = d != scPseudoInstruction(kScPseudoEntry) && d && d->opcode == kSel && count(d) == 0 &&
           plain(d) && d->blockIndex == block && d->phaseIndex == phase && before(d, z, *b) &&
           scSingleUseValue(state, d->dst.reg, d, 0, 1) != kScNone;
      defs[s] = d;
    }
    if (!ok || defs[0] == defs[1]) continue;
    ScInstruction* tt = defs[0];
    ScInstruction* u = defs[1];
    const ScOperand &t1 = tt->src[1], &u1 = u->src[1], &t2 = tt->src[2], &u2 = u->src[2];
    if (t1.kind != u1.kind || t1.reg != u1.reg || t1.modifier != u1.modifier ||
        t2.kind != u2.kind || t2.reg != u2.reg || t2.relBase != -1)
      continue;
    if (u->src[0].kind != kScKindImmediate || t1.kind != kScKindImmediate) continue;
    // T moves to Z and Z reads U's condition: neither T's value source nor
    // the two conditions may change before Z.
    if (changedBetween(tt, z, *b, tt->src[0], 0) || changedBetween(tt, z, *b, t2, 0) ||
        changedBetween(u, z, *b, u2, 0))
      continue;
    markStale(state);
    const ScOperand a = tt->src[0];
    tt->dst = z->dst;
    tt->src[0] = a;
    tt->src[1] = u->src[0];
    tt->src[2] = z->src[2];
    z->src[0] = ScOperand{};
    z->src[0].kind = z->dst.kind;
    z->src[0].reg = z->dst.reg;
    z->src[0].relBase = -1;
    z->src[1] = u->src[1];
    z->src[2] = u->src[2];
    scRemoveInstruction(state, phase, block, u);
    b = blockOf(state, phase, block);
    if (z->prev != tt) scMoveInstruction(state, phase, tt, z, 1);
    b = blockOf(state, phase, block);
    ++rewrites;
  }
  return rewrites;
}

void scFoldCompares(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScProgram* p = state->program;
  scSelectRegisterClass(state, kScClassTemp);
  // Tables released by an earlier pass are as stale as rewritten ones.
  if (!p->curValueTable || !p->curValueTable->storage) state->stateFlags |= kScStateRebuildValues;
  // Without current values nothing can be proven single-use.
  if (refresh(state) != kScOk) return;
  const bool fuseAnd = state->options >> kOptionFuseCompareAnd & 1;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    for (uint32_t bi = kScFirstBlock;; ++bi) {
      ScPhase& phase = p->phases[ph];
      if (!phase.blocks || bi >= phase.blockCount || !phase.blocks[bi].valid) break;
      if (phase.blocks[bi].skip) continue;
      scFoldAddIntoCompare(state, bi, ph);
      if (int32_t(scFoldSelectIntoCompare(state, bi, ph)) < 0) continue;
      if (fuseAnd) scFuseCompareAnd(state, bi, ph);
      scMergeNestedSelects(state, bi, ph);
    }
  }
  scSelectRegisterClass(state, kScClassTemp);
}
