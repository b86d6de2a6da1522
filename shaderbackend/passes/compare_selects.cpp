// Compare-select fusion: a compare directly followed by the select that
// reads its predicate becomes one fused pair (the compare forwards its result
// to the select), runs of such pairs over consecutive components first
// becoming one multi-component pair; a compare whose mask only the next
// instruction reads, as its third source, forwards it there.
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"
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
using scnode::markStale;
using scnode::forEachBlock;
using scnode::rebuildClass;

constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kSel = 0x80070200;
constexpr uint32_t kKindIfwd = 5, kKindCc = 11;

bool isCompare(const ScInstruction* n) { return n->opcode == kFcmp || n->opcode == kIcmp; }
// Nodes the pass leaves alone: grouped, guarded, relative or modified
// destinations, and consumers of another fused pair.
bool plain(const ScInstruction* n) {
  return !(n->groupFlags & (kScGroupNext | kScGroupPair | kScGroupCarry)) && !guarded(n) &&
         n->dst.relBase == -1 && scDestModifierBits(*n) == 0 && scDestScaleCode(*n) == 0 &&
         !scIsFusedConsumer(n) && n->srcShift == 0;
}
bool fusedWith(const ScInstruction* c, const ScInstruction* s) {
  return (c->groupFlags & kScFusedProducer) == kScFusedProducer && c->groupNext == s;
}
// A compare the pass may rewrite: plain, or the producer of a fused pair
// with the next instruction.
bool plainCompare(const ScInstruction* c) {
  if (!fusedWith(c, c->next)) return plain(c);
  ScInstruction t = *c;
  t.groupFlags = uint8_t(t.groupFlags & ~kScFusedProducer);
  return plain(&t);
}
bool isTemp(const ScOperand& o) { return o.kind == kScKindGeneral && o.relBase == -1; }
bool isImmediate(const ScOperand& o) { return o.kind == kScKindImmediate; }
bool fusableKind(uint32_t k) {
  return k == kScKindGeneral || k == kScKindImmediate || k == kKindIfwd || k == kKindCc;
}
bool sameOperand(const ScOperand& a, const ScOperand& b) {
  return a.kind == b.kind && a.reg == b.reg && a.modifier == b.modifier &&
         replicated(a) == replicated(b) && a.relBase == -1 && b.relBase == -1;
}

// Rebuilds the tables of both classes when a rewrite left them stale;
// false when a rebuild fails.
struct Tables {
  ScCompileState* state;
  bool current = false;
  bool refresh() {
    if (current) return true;
    scFreeRegisterTables(state);
    if (rebuildClass(state, kScClassPredicate) != kScOk) return false;
    // Class 1 keeps its tables while class 0 is rebuilt.
    if (rebuildClass(state, kScClassTemp) != kScOk) return false;
    state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
    current = true;
    return true;
  }
};

// 1 when every component of `c`'s destination (`lanes` components, each a
// destination of its own compare in `owners`) is read once, by `reader` in
// source 2, in the class the destination belongs to.
bool onlyReadBy(ScCompileState* state, const std::vector<ScInstruction*>& owners,
                const std::vector<ScInstruction*>& readers, uint32_t lanes) {
  const ScInstruction* c = owners[0];
  const uint32_t cls = c->dst.kind == kScKindPredicate ? kScClassPredicate : kScClassTemp;
  scSelectRegisterClass(state, cls);
  bool ok = true;
  for (uint32_t i = 0; i < lanes && ok; ++i) {
    const ScInstruction* owner = owners.size() > 1 ? owners[i] : c;
    const ScInstruction* reader = readers.size() > 1 ? readers[i] : readers[0];
    const uint32_t id = owners.size() > 1 ? owner->dst.reg : advance(c->dst.reg, i);
    const uint32_t v = scSingleUseValue(state, id, owner, 0, 1);
    const ScValueView t(state);
    ok = v != kScNone && v < t.valueCount && t.values[v].firstUse < t.useCount;
    if (!ok) break;
    const ScUse& u = t.uses[t.values[v].firstUse];
    ok = u.instr == reader && u.operand == 2;
  }
  scSelectRegisterClass(state, kScClassTemp);
  return ok;
}

// Source k of a later member of a run continues the run's first member:
// equal immediates, the same register when replicated (or marked so at the
// first merge), else the next component.
bool continues(const ScOperand& first, const ScOperand& o, uint32_t i, bool* markReplicated) {
  if (o.kind != first.kind || o.modifier != first.modifier || o.relBase != -1 ||
      replicated(o) || first.relBase != -1)
    return false;
  if (isImmediate(o)) return o.reg == first.reg;
  if (!isTemp(o)) return false;
  if (replicated(first) || *markReplicated) return o.reg == first.reg;
  if (o.reg == advance(first.reg, i + 1)) return true;
  if (i == 0 && o.reg == first.reg) {
    *markReplicated = true;
    return true;
  }
  return false;
}

// One compare and select pair of a run.
struct Pair {
  ScInstruction* c;
  ScInstruction* s;
};

// The pairs after (C, S) that merge into them, at most three.
std::vector<Pair> mergeablePairs(ScInstruction* c, ScInstruction* s, const ScBlock& b,
                                 bool marks[2][2]) {
  std::vector<Pair> run;
  if (count(c) != 0 || count(s) != 0) return run;
  bool forwarded = c->dst.kind == kScKindForward;
  std::vector<const ScInstruction*> members = {c, s};
  ScInstruction* at = s;
  for (uint32_t i = 0; i < 3; ++i) {
    ScInstruction* c2 = at == b.last ? nullptr : at->next;
    ScInstruction* s2 = c2 && c2 != b.last ? c2->next : nullptr;
    if (!c2 || !s2 || c2->opcode != c->opcode || c2->condition != c->condition ||
        (c2->markFlags & kScMarkSigned) != (c->markFlags & kScMarkSigned) || !plainCompare(c2) ||
        count(c2) != 0 || s2->opcode != kSel || count(s2) != 0 || !plain(s2))
      break;
    // The next predicate, or the next fused pair.
    if (forwarded ? !(fusedWith(c2, s2) && c2->dst.kind == kScKindForward && c2->dst.reg == 0)
                  : !(c2->dst.kind == c->dst.kind && c2->dst.reg == advance(c->dst.reg, i + 1) &&
                      !fusedWith(c2, s2)))
      break;
    if (s2->src[2].kind != c2->dst.kind || s2->src[2].reg != c2->dst.reg ||
        s2->src[2].modifier != s->src[2].modifier || replicated(s2->src[2]) ||
        s2->dst.kind != s->dst.kind || s2->dst.reg != advance(s->dst.reg, i + 1) ||
        s2->dst.relBase != -1)
      break;
    bool m[2][2] = {{marks[0][0], marks[0][1]}, {marks[1][0], marks[1][1]}};
    bool ok = true;
    for (uint32_t k = 0; k < 2 && ok; ++k)
      ok = continues(c->src[k], c2->src[k], i, &m[0][k]) &&
           continues(s->src[k], s2->src[k], i, &m[1][k]);
    // The merged pair reads every source where C stands: nothing the run
    // writes before a member may be read by it.
    for (const ScInstruction* w : members)
      for (uint32_t k = 0; k < 2 && ok; ++k)
        ok = !scWritesOperandComponents(w, c2->src[k], 0) &&
             !scWritesOperandComponents(w, s2->src[k], 0);
    for (uint32_t k = 0; k < 2 && ok; ++k)
      ok = !scWritesOperandComponents(c2, s2->src[k], 0);
    if (!ok) break;
    for (uint32_t a = 0; a < 2; ++a)
      for (uint32_t k = 0; k < 2; ++k) marks[a][k] = m[a][k];
    run.push_back({c2, s2});
    members.push_back(c2);
    members.push_back(s2);
    at = s2;
  }
  return run;
}

// Whether the merged pair may take the fused form, and which of S's sources
// then read C's operand through the forward path.
bool fusedFormAllowed(const ScInstruction* c, const ScInstruction* s, bool forwardable[2],
                      const bool marks[2][2]) {
  for (uint32_t k = 0; k < 2; ++k) {
    forwardable[k] = false;
    const ScOperand &cs = c->src[k], &ss = s->src[k];
    if (!fusableKind(cs.kind) || !fusableKind(ss.kind)) continue;
    if (isImmediate(ss) && scIsInlineConstantBits(ss.reg)) continue;
    // S's register, or an immediate the fused form cannot hold on its own,
    // must be C's operand as C reads it.
    ScOperand a = cs, b = ss;
    if (marks[0][k]) a.latencyFlags |= kScOperandScalar;
    if (marks[1][k]) b.latencyFlags |= kScOperandScalar;
    if (!sameOperand(a, b)) return false;
    forwardable[k] = !isImmediate(ss);
  }
  return true;
}

// The SEL case; true when C and S changed.
bool foldSelect(ScCompileState* state, Tables& tables, uint32_t ph, uint32_t bi, ScInstruction* c,
                ScInstruction* s) {
  ScBlock* b = &state->program->phases[ph].blocks[bi];
  const bool forwarded = c->dst.kind == kScKindForward;
  if (s->opcode != kSel || !plain(s) || s->src[2].kind != c->dst.kind ||
      s->src[2].reg != c->dst.reg || replicated(s->src[2]) || s->src[2].modifier > 1 ||
      count(s) != count(c) || s->dst.relBase != -1)
    return false;
  if (forwarded ? !(fusedWith(c, s) && c->dst.reg == 0)
                : (c->dst.kind != kScKindPredicate || fusedWith(c, s)))
    return false;
  for (uint32_t k = 0; k < 2; ++k) {
    const ScOperand &ss = s->src[k], &cs = c->src[k];
    if (!isTemp(ss) && !isImmediate(ss)) return false;
    if (isImmediate(cs) && !scIsInlineConstantBits(cs.reg)) return false;
    if (isTemp(ss) && (ss.kind != cs.kind || ss.reg != cs.reg)) return false;
  }
  bool marks[2][2] = {};
  const std::vector<Pair> run = mergeablePairs(c, s, *b, marks);
  const uint32_t lanes = count(c) + 1 + uint32_t(run.size());
  bool fuse = false, forwardable[2] = {};
  if (!forwarded && lanes > 1) {
    // The fused form removes the predicates: each must be read by its
    // select alone.
    fuse = fusedFormAllowed(c, s, forwardable, marks);
    if (fuse) {
      if (!tables.refresh()) return false;
      std::vector<ScInstruction*> owners = {c}, readers = {s};
      for (const Pair& p : run) owners.push_back(p.c), readers.push_back(p.s);
      fuse = onlyReadBy(state, owners, readers, lanes);
    }
  }
  // A merge that takes no fused form stays as the single-component pairs
  // it started from.
  if (!forwarded && !fuse) return false;
  if (run.empty() && !fuse) return false;
  for (uint32_t k = 0; k < 2; ++k) {
    if (marks[0][k]) c->src[k].latencyFlags |= kScOperandScalar;
    if (marks[1][k]) s->src[k].latencyFlags |= kScOperandScalar;
  }
  for (const Pair& p : run) {
    scRemoveInstruction(state, ph, bi, p.c);
    scRemoveInstruction(state, ph, bi, p.s);
  }
  c->extraComponents = lanes - 1;
  s->extraComponents = lanes - 1;
  if (fuse) {
    c->dst.reg = 0;
    c->dst.kind = kScKindForward;
    c->dst.ilCopy[0] = c->dst.ilCopy[1] = 0;
    for (uint32_t k = 0; k < 2; ++k)
      if (forwardable[k]) s->src[k].kind = kScKindForward;
    s->src[2].reg = 0;
    s->src[2].kind = kScKindForward;
    c->groupNext = s;
    c->groupFlags = uint8_t(c->groupFlags | kScFusedProducer);
  }
  markStale(state);
  tables.current = false;
  return true;
}

// The other case: a compare mask read only by the next instruction's
// source 2 is forwarded to it.
bool forwardMask(ScCompileState* state, Tables& tables, ScInstruction* c, ScInstruction* s) {
  if (c->dst.kind != kScKindGeneral || s->src[2].kind != kScKindGeneral ||
      s->src[2].reg != c->dst.reg || replicated(s->src[2]) || s->src[2].modifier > 1 ||
      c->dst.ilCopy[0] != 0 || count(c) != count(s) || fusedWith(c, s) || scIsFusedConsumer(s) ||
      (s->groupFlags & kScGroupNext) || s->src[0].kind == kScKindForward ||
      s->src[1].kind == kScKindForward)
    return false;
  if (!tables.refresh()) return false;
  if (!onlyReadBy(state, {c}, {s}, count(c) + 1)) return false;
  c->dst.kind = kScKindForward;
  s->src[2].kind = kScKindForward;
  c->groupNext = s;
  c->groupFlags = uint8_t(c->groupFlags | kScFusedProducer);
  markStale(state);
  tables.current = false;
  return true;
}

}  // namespace

void scFoldCompareSelects(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  Tables tables{state};
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = &state->program->phases[ph].blocks[bi];
    for (ScInstruction* c = b->first; c && c != b->last;) {
      ScInstruction* s = c->next;
      if (isCompare(c) && s && plainCompare(c) && !foldSelect(state, tables, ph, bi, c, s))
        forwardMask(state, tables, c, s);
      b = &state->program->phases[ph].blocks[bi];
      c = c == b->last ? nullptr : c->next;
    }
  });
  // Both classes' tables go: the next pass rebuilds what it needs.
  scSelectRegisterClass(state, kScClassPredicate);
  scFreeRegisterTables(state);
  scSelectRegisterClass(state, kScClassTemp);
  scFreeRegisterTables(state);
  markStale(state);
}
