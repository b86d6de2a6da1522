// Compare chains and redundant predicate ANDs: a compare whose mask is only
// tested against 0 or all ones by further compares gives those compares its
// own test, and an AND of a predicate with itself hands the predicate to its
// AND readers.
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::advance;
using scnode::guarded;
using scnode::realNode;
using scnode::forEachBlock;
using scnode::rebuildClass;

constexpr uint32_t kFcmp = 0x80070806, kIcmp = 0x8507088a, kAnd = 0x850f088f, kItms = 0x84820e01;
constexpr uint32_t kEq = 2, kNe = 5;

bool isCompare(const ScInstruction* n) { return n->opcode == kFcmp || n->opcode == kIcmp; }

// The position of `n` among the instructions after `from` in its block
// (1 for the next one); 0 when it does not follow `from` there.
uint32_t distance(const ScInstruction* from, const ScInstruction* n, const ScBlock& b) {
  uint32_t d = 0;
  for (const ScInstruction* x = from == b.last ? nullptr : from->next; x;
       x = x == b.last ? nullptr : x->next) {
    ++d;
    if (x == n) return d;
  }
  return 0;
}

// 1 when an instruction strictly between `from` and `to` may change what
// operand `o` (of an instruction with `components` components) reads.
bool changedBetween(const ScInstruction* from, const ScInstruction* to, const ScOperand& o,
                    uint32_t components, bool skipItms) {
  for (const ScInstruction* x = from->next; x && x != to; x = x->next) {
    if (skipItms && x->opcode == kItms) continue;
    if (scWritesOperandComponents(x, o, components)) return true;
  }
  return false;
}

// 1 when an instruction strictly between `from` and `to` reads or writes a
// component of `n`'s destination.
bool destinationTouchedBetween(const ScInstruction* from, const ScInstruction* to,
                               const ScInstruction* n) {
  ScOperand d{};
  d.reg = n->dst.reg;
  d.kind = n->dst.kind;
  d.relBase = -1;
  for (const ScInstruction* x = from->next; x && x != to; x = x->next) {
    if (scWritesOperandComponents(x, d, count(n))) return true;
    for (const ScOperand& o : x->src) {
      if (o.kind != d.kind) continue;
      if (o.relBase != -1) return true;
      for (uint32_t i = 0; i <= count(x); ++i)
        for (uint32_t m = 0; m <= count(n); ++m)
          if (advance(o.reg, (o.latencyFlags & kScOperandScalar) ? 0 : i) == advance(d.reg, m))
            return true;
    }
    for (const ScGuard& g : x->predicates)
      if (g.predUsed && d.kind == kScKindPredicate) return true;
  }
  return false;
}

}  // namespace

void scRemoveRedundantPredicateAnds(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  scFreeRegisterTables(state);
  if (rebuildClass(state, kScClassPredicate) != kScOk) {
    scFreeRegisterTables(state);
    scSelectRegisterClass(state, kScClassTemp);
    return;
  }
  std::vector<uint32_t> uses;
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = &state->program->phases[ph].blocks[bi];
    for (ScInstruction* n = b->first; n;) {
      ScInstruction* next = n == b->last ? nullptr : n->next;
      const ScOperand &s0 = n->src[0], &s1 = n->src[1];
      // p AND p is p: only with one modifier on both, unguarded, into a
      // predicate that is the only value of its web.
      if (n->opcode != kAnd || s0.kind != kScKindPredicate || s1.kind != kScKindPredicate ||
          s0.reg != s1.reg || s0.modifier != s1.modifier || s0.relBase != -1 || s1.relBase != -1 ||
          n->dst.kind != kScKindPredicate || n->dst.relBase != -1 || guarded(n) ||
          (n->groupFlags & (kScGroupNext | kScGroupPair))) {
        n = next;
        continue;
      }
      const uint32_t v = scSingleUseValue(state, n->dst.reg, n, 0, 0);
      const ScValueView t(state);
      if (v == kScNone || !t.valueUses(v, &uses)) {
        n = next;
        continue;
      }
      bool all = true;
      for (uint32_t u : uses) {
        ScInstruction* r = t.uses[u].instr;
        const uint32_t k = t.uses[u].operand;
        // The reader must see the same predicate where it stands.
        if (!realNode(r) || r->opcode != kAnd || count(r) != 0 || count(n) != 0 || k > 1 ||
            r->src[k].kind != kScKindPredicate || r->src[k].reg != n->dst.reg ||
            r->src[k].modifier != 0 || r->phaseIndex != ph || r->blockIndex != bi ||
            distance(n, r, *b) == 0 || changedBetween(n, r, s0, 0, false)) {
          all = false;
          break;
        }
        r->src[k] = n->src[0];
        state->stateFlags |= kScStateRebuildValues;
      }
      if (all) {
        scRemoveInstruction(state, ph, bi, n);
        b = &state->program->phases[ph].blocks[bi];
        state->stateFlags |= kScStateRebuildValues;
      }
      n = next;
    }
  });
  scFreeRegisterTables(state);
  scSelectRegisterClass(state, kScClassTemp);
}

namespace {

// The condition a user compare takes: (mask NE 0) and (mask EQ ~0) test C's
// condition, (mask NE ~0) and (mask EQ 0) its inverse.
uint32_t chainCondition(uint32_t c, uint32_t userCode, uint32_t against) {
  const bool same = (userCode == kNe) == (against == 0);
  return same ? c : scInverseCondition(c);
}

// Folds the chain of compare `c`; true when it was folded.
bool foldChain(ScCompileState* state, uint32_t ph, uint32_t bi, ScInstruction* c) {
  ScBlock* b = &state->program->phases[ph].blocks[bi];
  if (c->dst.kind != kScKindGeneral || c->dst.relBase != -1 || guarded(c) || scIsFusedConsumer(c) ||
      (c->groupFlags & (kScGroupNext | kScGroupPair)) || scDestModifierBits(*c) != 0 ||
      scDestScaleCode(*c) != 0)
    return false;
  const ScValueView t(state);
  std::vector<uint32_t> uses;
  std::vector<ScInstruction*> users;
  for (uint32_t i = 0; i <= count(c); ++i) {
    const uint32_t v = scSingleUseValue(state, advance(c->dst.reg, i), c, 0, 0);
    if (v == kScNone || !t.valueUses(v, &uses) || uses.empty()) return false;
    for (uint32_t u : uses) {
      ScInstruction* r = t.uses[u].instr;
      if (!realNode(r) || !isCompare(r) || r->isBranchTarget() || count(r) != count(c) ||
          t.uses[u].operand != 0 || guarded(r) || (r->groupFlags & (kScGroupNext | kScGroupPair)))
        return false;
      const ScOperand &r0 = r->src[0], &r1 = r->src[1];
      if (r1.kind != kScKindImmediate || (r1.reg != 0 && r1.reg != 0xffffffffu) ||
          r1.modifier != 0 || (r->condition != kEq && r->condition != kNe))
        return false;
      if (r0.kind != c->dst.kind || r0.reg != c->dst.reg || r0.modifier != 0 ||
          (r0.latencyFlags & kScOperandScalar) || r->srcShift != 0)
        return false;
      // A float compare with a NaN source fails a code and its inverse
      // alike, except EQ and NE: only those may be inverted there.
      const uint32_t code = chainCondition(c->condition, r->condition, r1.reg);
      if (code != c->condition && c->opcode == kFcmp && c->condition != kEq && c->condition != kNe)
        return false;
      // The user lies after C in its block; it moves next to C when C's
      // sources change in between, which its destination must allow.
      if (r->phaseIndex != ph || r->blockIndex != bi || distance(c, r, *b) == 0) return false;
      const bool moves =
          distance(c, r, *b) > 1 && (changedBetween(c, r, c->src[0], count(c), true) ||
                                     changedBetween(c, r, c->src[1], count(c), true));
      if (moves && destinationTouchedBetween(c, r, r)) return false;
      if (i == 0) users.push_back(r);
    }
  }
  for (ScInstruction* r : users) {
    const bool moves = distance(c, r, *b) > 1 && (changedBetween(c, r, c->src[0], count(c), true) ||
                                                  changedBetween(c, r, c->src[1], count(c), true));
    r->condition = chainCondition(c->condition, r->condition, r->src[1].reg);
    r->opcode = c->opcode;
    r->src[0] = c->src[0];
    r->src[1] = c->src[1];
    r->markFlags = uint8_t((r->markFlags & ~kScMarkSigned) | (c->markFlags & kScMarkSigned));
    if (moves) {
      scMoveInstruction(state, ph, r, c, 0);
      b = &state->program->phases[ph].blocks[bi];
    }
  }
  scRemoveInstruction(state, ph, bi, c);
  state->stateFlags |= kScStateRebuildValues;
  return true;
}

}  // namespace

void scFoldCompareChains(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  if (rebuildClass(state, kScClassTemp) != kScOk) {
    state->stateFlags |= kScStateRebuildValues;
    return;
  }
  state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
  forEachBlock(state, [&](uint32_t ph, uint32_t bi) {
    ScBlock* b = &state->program->phases[ph].blocks[bi];
    for (ScInstruction* c = b->first; c;) {
      ScInstruction* next = c == b->last ? nullptr : c->next;
      // A fold leaves the tables stale: they are rebuilt before the next.
      if (isCompare(c) && (state->stateFlags & kScStateRebuildValues)) {
        if (rebuildClass(state, kScClassTemp) != kScOk) return;
        state->stateFlags = uint8_t(state->stateFlags & ~kScStateRebuildValues);
      }
      if (isCompare(c)) {
        ScInstruction* const before = c == b->first ? nullptr : c->prev;
        if (foldChain(state, ph, bi, c)) {
          b = &state->program->phases[ph].blocks[bi];
          // The users that took C's test are visited as compares in turn.
          next = before ? (before == b->last ? nullptr : before->next) : b->first;
        }
      }
      c = next;
    }
  });
}
