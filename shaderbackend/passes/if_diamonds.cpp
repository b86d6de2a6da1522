// If-diamond simplification before allocation: a conditional branch whose
// two ways meet at once goes, a jump to the instruction that follows anyway
// goes, and a branch over a block that only jumps elsewhere is inverted to
// jump there itself. The blocks and control-flow graphs of the program are
// rebuilt afterwards, so predecessor slots and successor links agree with
// the instructions again.
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "node_walk.h"

namespace {

using scnode::guarded;

constexpr uint32_t kJumpKind = 5;
constexpr uint32_t kCondNever = 0, kCondEq = 2, kCondNe = 5, kCondAlways = 7;
constexpr uint32_t kPostorderRecord = 40;

bool ifKind(uint32_t kind) { return kind >= 1 && kind <= 4; }

// The branch with the inverse test, when the opcode has one: integer
// compares invert exactly; a float compare only between EQ and NE (a NaN
// fails GT and LE alike).
bool invertible(const ScInstruction* c) {
  const uint32_t k = scOpLow(c->opcode);
  if (c->condition > kCondAlways) return false;
  if (k == 0x1912) return true;
  if (k == 0x1910)
    return c->condition == kCondEq || c->condition == kCondNe || c->condition == kCondNever ||
           c->condition == kCondAlways;
  return false;
}

struct Pass {
  ScCompileState* state;
  uint32_t p;
  ScPhase& phase;
  bool changed = false;

  ScBlock* blockOf(int32_t index) {
    if (index < int32_t(kScFirstBlock) || uint32_t(index) >= phase.blockCount) return nullptr;
    ScBlock* b = &phase.blocks[index];
    return b->valid ? b : nullptr;
  }
  // Removes a branch; its target keeps the branch-target mark only while
  // another jump of the phase still lands there, so the blocks can merge.
  void remove(ScInstruction* n) {
    ScInstruction* const target = n->target;
    scRemoveInstruction(state, p, n->blockIndex, n);
    changed = true;
    if (!target) return;
    for (ScInstruction* x = phase.first; x; x = x == phase.last ? nullptr : x->next)
      if (x->target == target && !scIsCallOrReturn(x->flowKind)) return;
    target->markFlags &= uint8_t(~kScMarkBranchTarget);
  }

  void visit(ScBlock& b) {
    if (b.skip || !ifKind(b.kind) || b.succ[0] < 0 || b.succ[1] < 0 || !b.last) return;
    ScInstruction* const c = b.last;
    ScBlock* const t = blockOf(c->targetBlock);
    if (!c->isBranch() || !t || t->skip || !t->first || c->target != t->first || t == &b) return;
    ScInstruction* const n = c->next;
    if (!n) return;
    // Both ways of C reach T: C goes.
    if (n == t->first) {
      remove(c);
      b.skip = 1;
      return;
    }
    ScInstruction* const x = t->first->prev;
    ScBlock* const j = x ? blockOf(int32_t(x->blockIndex)) : nullptr;
    if (!j || j == &b || j->skip || j->kind != kJumpKind || j->last != x || !x->isBranch()) return;
    if (n == x) {
      if (x->condition == kCondNever) {
        // A jump never taken falls through to T like C's taken way.
        remove(c);
        b.skip = j->skip = 1;
        return;
      }
      if (x->condition != kCondAlways) return;
      ScBlock* const e = blockOf(x->targetBlock);
      if (!e || !e->first || x->target != e->first) return;
      if (e == t) {
        // C and X both go to T, which follows X.
        remove(c);
        remove(x);
        b.skip = j->skip = 1;
        return;
      }
      // C over a jump to E: C tests the inverse and goes to E itself,
      // falling through into T. Nothing else may reach X, and neither runs
      // under a guard (a skipped C would no longer reach E).
      if (x->isBranchTarget() || !invertible(c) || guarded(c) || guarded(x)) return;
      c->condition = kCondAlways - c->condition;
      c->target = e->first;
      c->targetBlock = x->targetBlock;
      e->first->markFlags |= kScMarkBranchTarget;
      remove(x);
      b.skip = j->skip = 1;
      return;
    }
    // A jump to T right before T goes; branches that reached it reach T.
    if (x->condition == kCondAlways && x->target == t->first) {
      remove(x);
      j->skip = 1;
    }
  }
};

}  // namespace

uint32_t scSimplifyIfDiamonds(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  bool changed = false;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    if (!phase.blocks || phase.blockCount == 0) continue;
    void* records = nullptr;
    if (scAlloc(state->host, phase.blockCount * kPostorderRecord, &records) != kScOk)
      return kScOutOfMemory;
    for (uint32_t b = 0; b < phase.blockCount; ++b) phase.blocks[b].visited = 0;
    uint32_t count = 0;
    const uint32_t st = scBlockPostorder(state, p, kScEntryBlock, records, kPostorderRecord, &count);
    if (st != kScOk) {
      scFree(state->host, records);
      return st;
    }
    Pass pass{state, p, phase};
    for (uint32_t i = 0; i < count && i < phase.blockCount; ++i) {
      const int32_t index = *reinterpret_cast<const int32_t*>(static_cast<uint8_t*>(records) +
                                                              size_t(i) * kPostorderRecord);
      if (ScBlock* b = pass.blockOf(index)) pass.visit(*b);
    }
    scFree(state->host, records);
    changed = changed || pass.changed;
  }
  if (!changed) return kScOk;
  state->stateFlags |= kScStateRebuildValues;
  // The marks of the walk go with the old blocks.
  scResetCallGraph(state);
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    uint32_t st = scBuildPhaseBlocks(state, p, 0);
    if (int32_t(st) >= 0) st = scBuildPhaseCfg(state, p);
    if (int32_t(st) < 0) return st;
  }
  return kScOk;
}
