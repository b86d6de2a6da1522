// Loop unrolling right after translation: loops that cannot run or do
// nothing go, SM1-3 loops of a small constant count are unrolled fully,
// and other innermost loops get two to four copies of their body. Loop
// rotation on the built blocks: SM1-3 loops known to run at least once test
// at their bottom instead of their top.
#include "shaderbackend/passes/loop_unroll.h"

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/block_build.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/flow.h"
#include "node_walk.h"

namespace {

using scnode::guarded;

constexpr uint32_t kTripCountWalk = 6;

bool isSm4(const ScCompileState* state) { return (state->versionWord >> 8 & 0xFF) >= 4; }
bool isLoopOpening(const ScInstruction* n) {
  return n->flowKind == kScFlowLoopHead || n->flowKind == kScFlowRepHead;
}
ScInstruction* phaseEnd(const ScPhase& p) { return p.last ? p.last->next : nullptr; }

// Gives `n` the branch-target mark when a branch of the phase ends there,
// and clears it otherwise.
void refreshTargetMark(const ScPhase& p, ScInstruction* n) {
  if (!n) return;
  bool targeted = false;
  for (const ScInstruction* b = p.first; b && b != phaseEnd(p) && !targeted; b = b->next)
    targeted = b->target == n && !scIsCallOrReturn(b->flowKind);
  if (targeted)
    n->markFlags = uint8_t(n->markFlags | kScMarkBranchTarget);
  else
    n->markFlags = uint8_t(n->markFlags & ~kScMarkBranchTarget);
}

// Sends the phase's branches that end at `from` to `to`, except those of
// the range first..last.
void retargetOutside(ScPhase& p, const ScInstruction* from, ScInstruction* to,
                     const ScInstruction* first, const ScInstruction* last) {
  bool inside = false;
  for (ScInstruction* n = p.first; n && n != phaseEnd(p); n = n->next) {
    if (n == first) inside = true;
    if (!inside && !scIsCallOrReturn(n->flowKind)) {
      if (n->target == from) {
        n->target = to;
        to->markFlags = uint8_t(to->markFlags | kScMarkBranchTarget);
      }
      if (n->auxTarget == from) n->auxTarget = to;
    }
    if (n == last) inside = false;
  }
}

// Unlinks the nodes first..last; the phase's branches into the range end at
// the node after it.
void removeRange(ScCompileState* state, uint32_t phase, ScInstruction* first, ScInstruction* last) {
  ScPhase& p = state->program->phases[phase];
  ScInstruction* const after = last->next;
  for (ScInstruction* n = first;; n = n->next) {
    n->markFlags = uint8_t(n->markFlags | kScMarkVisited);
    if (n == last) break;
  }
  for (ScInstruction* n = p.first; n && n != phaseEnd(p); n = n->next) {
    if (n->markFlags & kScMarkVisited) continue;
    if (scIsCallOrReturn(n->flowKind)) continue;
    if (n->target && (n->target->markFlags & kScMarkVisited)) n->target = after;
    if (n->auxTarget && (n->auxTarget->markFlags & kScMarkVisited)) n->auxTarget = after;
  }
  for (ScInstruction* n = first; n;) {
    ScInstruction* const next = n == last ? nullptr : n->next;
    n->markFlags = uint8_t(n->markFlags & ~(kScMarkVisited | kScMarkBranchTarget));
    scRemoveInstruction(state, phase, kScNone, n);
    n = next;
  }
  refreshTargetMark(p, after);
}

// Takes the loop out of the loop tree; its inner loops go with it.
void unlinkFromTree(ScInstruction* loop) {
  if (loop->loopPrevSibling)
    loop->loopPrevSibling->loopNextSibling = loop->loopNextSibling;
  else if (loop->loopParent && loop->loopParent->loopFirstChild == loop)
    loop->loopParent->loopFirstChild = loop->loopNextSibling;
  if (loop->loopNextSibling) loop->loopNextSibling->loopPrevSibling = loop->loopPrevSibling;
  loop->loopParent = loop->loopNextSibling = loop->loopPrevSibling = nullptr;
}

bool onEndJumpChain(const ScProgram* program, const ScInstruction* n) {
  uint32_t steps = 0;
  for (const ScInstruction* r = program->returnList; r && steps < (1u << 20); r = r->flowChain, ++steps)
    if (r == n) return true;
  return false;
}

// One original instruction and its copy.
struct CopyEntry {
  const ScInstruction* from;
  ScInstruction* to;
};
static_assert(sizeof(CopyEntry) == 16);

ScInstruction* copyOf(const CopyEntry* table, uint32_t count, const ScInstruction* n) {
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].from == n) return table[i].to;
  return nullptr;
}

// Copies the range first..last once, linked before or after *cursor (which
// moves along). Targets inside the range go to the copies; a target equal
// to `after` (the node after the range) goes to `afterCopy`, and one equal
// to `exit` to `exitCopy`, when given.
uint32_t copyRange(ScCompileState* state, ScInstruction* first, ScInstruction* last,
                   ScInstruction** cursor, uint32_t before, CopyEntry* table, const ScInstruction* after,
                   ScInstruction* afterCopy, const ScInstruction* exit, ScInstruction* exitCopy,
                   ScInstruction** firstCopy) {
  ScProgram* const program = state->program;
  uint32_t count = 0;
  for (ScInstruction* n = first;; n = n->next) {
    ScInstruction* at = *cursor;
    if (const uint32_t status = scInsertInstructionCopy(&at, state, n, before); status != kScOk)
      return status;
    if (!before) *cursor = at;
    if (count == 0 && firstCopy) *firstCopy = at;
    table[count++] = {n, at};
    // A copy of an instruction on the end-jump chain joins the chain right
    // after it.
    if (onEndJumpChain(program, n)) {
      at->flowChain = n->flowChain;
      n->flowChain = at;
    }
    if (n == last) break;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ScInstruction* c = table[i].to;
    auto map = [&](ScInstruction* t) -> ScInstruction* {
      if (!t) return t;
      if (ScInstruction* m = copyOf(table, count, t)) return m;
      if (afterCopy && t == after) return afterCopy;
      if (exitCopy && t == exit) return exitCopy;
      return t;
    };
    if (!scIsCallOrReturn(c->flowKind)) {
      c->target = map(c->target);
      c->auxTarget = map(c->auxTarget);
      if (c->target) c->target->markFlags = uint8_t(c->target->markFlags | kScMarkBranchTarget);
    }
    c->loopEnd = map(c->loopEnd);
    for (ScOperand& o : c->src) o.addressLink = map(o.addressLink);
    c->dst.addressLink = map(c->dst.addressLink);
    if (c->groupNext) c->groupNext = copyOf(table, count, c->groupNext);
  }
  return kScOk;
}

// The summary of an innermost loop; false when its closing instruction
// cannot be found in its phase.
bool summarise(ScCompileState* state, uint32_t phase, ScInstruction* opening, bool sm4,
               ScLoopSummary* out) {
  ScLoopSummary s{};
  s.opening = opening;
  s.phase = phase;
  if (!opening->target || !opening->target->prev) return false;
  s.closing = opening->target->prev;
  const ScPhase& p = state->program->phases[phase];
  bool found = false;
  for (const ScInstruction* n = opening->next; n && n != phaseEnd(p); n = n->next)
    if (n == s.closing) {
      found = true;
      break;
    }
  if (!found) return false;
  for (const ScInstruction* n = opening->next; n != s.closing; n = n->next) {
    ++s.bodySize;
    switch (n->flowKind) {
      case kScFlowLoopBreak: ++s.breaks; break;
      case kScFlowContinue: ++s.continues; break;
      case kScFlowSwitchBreak: ++s.switchBreaks; break;
      case kScFlowCaseTest: ++s.switches; break;
      default:
        if (n->target || isLoopOpening(n)) ++s.otherBranches;
        break;
    }
  }
  s.tripCountKnown = scConstantTripCount(state, opening, &s.tripCount, sm4);
  s.countedLoop = (opening->inputFlags & kScInputCountedLoop) ? 1 : 0;
  const ScInstruction* c = s.closing;
  auto nth = [&](uint32_t k) {
    const ScInstruction* n = opening;
    for (uint32_t i = 0; i < k && n; ++i) n = n->next;
    return n;
  };
  auto back = [&](uint32_t k) {
    const ScInstruction* n = c;
    for (uint32_t i = 0; i < k && n; ++i) n = n->prev;
    return n;
  };
  if (sm4) {
    s.maintenanceOnly = c == opening->next;
  } else if (opening->flowKind == kScFlowLoopHead) {
    const ScInstruction* third = back(3);
    s.maintenanceOnly = third && third->opcode == schw::kMovImm ? c == nth(3) : c == nth(2);
  } else {
    const ScInstruction* pred = c->prev;
    const ScInstruction* before = pred ? pred->prev : nullptr;
    const bool counted = before && pred && before->opcode == schw::kMovImm &&
                         before->src[0].kind == kScKindImmediate && before->src[0].reg == 1 &&
                         before->writesDest() &&
                         (pred->src[0].reg == before->dst.reg || pred->src[1].reg == before->dst.reg);
    s.maintenanceOnly = counted ? c == nth(2) : c == nth(1);
  }
  *out = s;
  return true;
}

// The body's first and last instruction; false for an empty body.
bool bodyRange(const ScLoopSummary* loop, ScInstruction** first, ScInstruction** last) {
  if (loop->bodySize == 0) return false;
  *first = loop->opening->next;
  *last = loop->closing->prev;
  return true;
}

// A copy would split an issue group at the edge of the range.
bool splitsGroup(const ScInstruction* first, const ScInstruction* last) {
  return (first->prev && first->prev->groupedWithNext()) || last->groupedWithNext();
}

}  // namespace

uint32_t scInsertInstructionCopy(ScInstruction** position, ScCompileState* state,
                                 const ScInstruction* from, uint32_t before) {
  if (!position || !*position || !state || !from) return kScBadProgram;
  ScInstruction* node = scNewInstructionNode(state);
  if (!node) return kScOutOfMemory;
  const uint32_t index = node->index;
  *node = *from;
  node->index = index;
  node->next = node->prev = nullptr;
  node->markFlags = uint8_t(node->markFlags & ~kScMarkBranchTarget);
  node->loopParent = node->loopFirstChild = node->loopNextSibling = node->loopPrevSibling = nullptr;
  node->ssa = nullptr;
  node->consumers = nullptr;
  node->consumerCount = 0;
  node->issueGroup = -1;
  node->issueSlot = -1;
  ScInstruction* at = *position;
  const uint32_t status = scLinkInstruction(&at, state, node, before);
  if (status != kScOk) return status;
  ScPhase& p = state->program->phases[node->phaseIndex];
  if (!before && p.last == *position) p.last = node;
  if (before && p.first == *position) p.first = node;
  *position = node;
  return kScOk;
}

uint32_t scReplicateLoopBody(ScCompileState* state, ScLoopSummary* loop, uint32_t copies,
                             uint32_t before) {
  ScInstruction *first = nullptr, *last = nullptr;
  if (copies == 0 || !bodyRange(loop, &first, &last)) return kScOk;
  void* mem = nullptr;
  if (scAlloc(state->host, loop->bodySize * uint32_t(sizeof(CopyEntry)), &mem) != kScOk)
    return kScOutOfMemory;
  auto* table = static_cast<CopyEntry*>(mem);
  ScPhase& p = state->program->phases[loop->phase];
  ScInstruction* const opening = loop->opening;
  ScInstruction* const closing = loop->closing;
  ScInstruction* const exit = opening->target;
  uint32_t status = kScOk;
  if (before) {
    // Peeled iterations: each copy's branches to the end of its iteration
    // and to the loop's exit go on to the next copy, the last one's to the
    // opening instruction.
    ScInstruction* firstCopies[kScUnrollBudget + 1] = {};
    ScInstruction* cursor = opening;
    for (uint32_t k = 0; k < copies && status == kScOk; ++k)
      status = copyRange(state, first, last, &cursor, 1, table, closing, opening, exit, opening,
                         &firstCopies[k]);
    // Copy k ends at copy k + 1.
    for (uint32_t k = 0; status == kScOk && k + 1 < copies; ++k)
      for (ScInstruction* n = firstCopies[k]; n != firstCopies[k + 1]; n = n->next) {
        if (scIsCallOrReturn(n->flowKind)) continue;
        if (n->target == opening) n->target = firstCopies[k + 1];
        if (n->auxTarget == opening) n->auxTarget = firstCopies[k + 1];
        if (n->target) n->target->markFlags = uint8_t(n->target->markFlags | kScMarkBranchTarget);
      }
    if (status == kScOk && firstCopies[0]) retargetOutside(p, opening, firstCopies[0], firstCopies[0], closing);
    refreshTargetMark(p, opening);
  } else {
    // Copies inside the loop: the body's branches to the closing instruction
    // go on to the next copy.
    ScInstruction* cursor = last;
    ScInstruction* previousFirst = first;
    ScInstruction* previousLast = last;
    for (uint32_t k = 0; k < copies && status == kScOk; ++k) {
      ScInstruction* firstCopy = nullptr;
      status = copyRange(state, first, last, &cursor, 0, table, nullptr, nullptr, nullptr, nullptr,
                         &firstCopy);
      if (status != kScOk) break;
      for (ScInstruction* n = previousFirst;; n = n->next) {
        if (!scIsCallOrReturn(n->flowKind) && n->target == closing) {
          n->target = firstCopy;
          firstCopy->markFlags = uint8_t(firstCopy->markFlags | kScMarkBranchTarget);
        }
        if (n == previousLast) break;
      }
      previousFirst = firstCopy;
      previousLast = cursor;
    }
    refreshTargetMark(p, closing);
  }
  scFree(state->host, mem);
  return status;
}

namespace {

// The immediate a MOVIMM at most six instructions before `at` wrote into
// `bound`.
uint32_t countWrittenBefore(const ScInstruction* at, const ScOperand& bound, int32_t* count) {
  uint32_t walked = 0;
  for (const ScInstruction* n = at->prev; n && walked < kTripCountWalk; n = n->prev, ++walked) {
    if (n->opcode != schw::kMovImm || !n->writesDest() || n->src[0].kind != kScKindImmediate) continue;
    if (n->dst.kind != bound.kind || n->dst.reg != bound.reg) continue;
    if (guarded(n)) return 0;
    if (count) *count = int32_t(n->src[0].reg);
    return 1;
  }
  return 0;
}

}  // namespace

uint32_t scConstantTripCount(ScCompileState*, const ScInstruction* opening, int32_t* count,
                             uint32_t sm4) {
  if (sm4 || !opening || opening->flowKind != kScFlowLoopHead) return 0;
  if (opening->opcode == schw::kIb && opening->condition != kScCondGe) return 0;
  return countWrittenBefore(opening, opening->src[1], count);
}

uint32_t scUnrollLoopFully(ScCompileState* state, ScLoopSummary* loop, uint32_t sm4,
                           uint32_t* removed) {
  *removed = 0;
  ScInstruction* const opening = loop->opening;
  const ScInstruction* const firstBody = loop->bodySize ? opening->next : nullptr;
  const bool breakFirst = firstBody && firstBody->flowKind == kScFlowLoopBreak && !guarded(firstBody) &&
                          !guarded(opening);
  const bool neverRuns =
      !sm4 && loop->tripCountKnown &&
      (loop->tripCount == 0 || (loop->tripCount < 0 && (opening->markFlags & kScMarkSigned)));
  if (breakFirst || neverRuns || (!sm4 && loop->maintenanceOnly)) {
    unlinkFromTree(opening);
    removeRange(state, loop->phase, opening, loop->closing);
    *removed = 1;
    return kScOk;
  }
  const int32_t n = loop->tripCount;
  if (sm4 || !loop->tripCountKnown || n < 1 || n > 3 || loop->breaks || loop->continues ||
      loop->otherBranches || loop->switches || loop->switchBreaks ||
      uint32_t(n) * loop->bodySize > kScUnrollBudget || loop->bodySize == 0 ||
      splitsGroup(opening->next, loop->closing->prev))
    return kScOk;
  if (const uint32_t status = scReplicateLoopBody(state, loop, uint32_t(n - 1), 0); status != kScOk)
    return status;
  ScPhase& p = state->program->phases[loop->phase];
  ScInstruction* const firstBodyNode = opening->next;
  ScInstruction* const after = loop->closing->next;
  unlinkFromTree(opening);
  // Branches to the opening go to the first body instruction; nothing
  // branches back any more.
  retargetOutside(p, opening, firstBodyNode, opening, loop->closing);
  opening->markFlags = uint8_t(opening->markFlags & ~kScMarkBranchTarget);
  loop->closing->markFlags = uint8_t(loop->closing->markFlags & ~kScMarkBranchTarget);
  scRemoveInstruction(state, loop->phase, kScNone, opening);
  scRemoveInstruction(state, loop->phase, kScNone, loop->closing);
  refreshTargetMark(p, after);
  *removed = 1;
  return kScOk;
}

uint32_t scUnrollLoopPartially(ScCompileState* state, ScLoopSummary* loop, uint32_t sm4) {
  ScInstruction* const opening = loop->opening;
  const uint32_t size = loop->bodySize;
  if (size == 0 || splitsGroup(opening->next, loop->closing->prev)) return kScOk;
  if (sm4) {
    // Copies inside the loop skip the opening's test between them, so only
    // a loop left through its breaks alone is unrolled.
    if (loop->breaks > 1 || loop->otherBranches > 1 || loop->continues || 2 * size > kScUnrollBudget ||
        opening->condition != kScCondNone || guarded(opening))
      return kScOk;
    return scReplicateLoopBody(state, loop, 1, 0);
  }
  if (!loop->tripCountKnown || loop->breaks || loop->continues || loop->otherBranches ||
      loop->switches || loop->switchBreaks || opening->flowKind != kScFlowLoopHead)
    return kScOk;
  const int32_t n = loop->tripCount;
  if (n == 1 || n < 0 || 2 * size > kScUnrollBudget) return kScOk;
  if (n == 0) return scReplicateLoopBody(state, loop, 1, 0);
  uint32_t d = 2;
  if (n == 3 && 3 * size <= kScUnrollBudget) d = 3;
  if (n >= 4) d = 4 * size <= kScUnrollBudget ? 4 : 3 * size <= kScUnrollBudget ? 3 : 2;
  const uint32_t r = uint32_t(n) % d;
  if (r) {
    if (r * size <= kScUnrollBudget) {
      if (const uint32_t status = scReplicateLoopBody(state, loop, r, 1); status != kScOk) return status;
    } else {
      // One copy of the whole loop runs the remaining r iterations first;
      // it is marked so that nothing unrolls it again.
      void* mem = nullptr;
      if (scAlloc(state->host, (size + 2) * uint32_t(sizeof(CopyEntry)), &mem) != kScOk)
        return kScOutOfMemory;
      ScInstruction* cursor = opening;
      ScInstruction* copy = nullptr;
      const uint32_t status = copyRange(state, opening, loop->closing, &cursor, 1,
                                        static_cast<CopyEntry*>(mem), nullptr, nullptr, opening->target,
                                        opening, &copy);
      scFree(state->host, mem);
      if (status != kScOk) return status;
      copy->blockMarks = uint8_t(copy->blockMarks | kScBlockMarkUnrolled);
      copy->src[1] = ScOperand{};
      copy->src[1].relBase = -1;
      copy->src[1].kind = kScKindImmediate;
      copy->src[1].reg = r;
      ScPhase& p = state->program->phases[loop->phase];
      retargetOutside(p, opening, copy, copy, loop->closing);
      refreshTargetMark(p, opening);
    }
  }
  ScOperand count{};
  count.relBase = -1;
  count.kind = kScKindImmediate;
  count.reg = d * (uint32_t(n) / d);
  opening->src[1] = count;
  return scReplicateLoopBody(state, loop, d - 1, 0);
}

uint32_t scUnrollLoopNest(ScCompileState* state, uint32_t phase, ScInstruction* opening) {
  const bool sm4 = isSm4(state);
  for (ScInstruction* loop = opening; loop;) {
    ScInstruction* const next = loop->loopNextSibling;
    if (loop->loopFirstChild || (loop->blockMarks & kScBlockMarkUnrolled)) {
      if (loop->loopFirstChild)
        if (const uint32_t status = scUnrollLoopNest(state, phase, loop->loopFirstChild); status != kScOk)
          return status;
    } else {
      ScLoopSummary s{};
      if (summarise(state, phase, loop, sm4, &s)) {
        uint32_t removed = 0;
        if (state->options >> 17 & 1)
          if (const uint32_t status = scUnrollLoopFully(state, &s, sm4, &removed); status != kScOk)
            return status;
        if (!removed && (state->options >> 16 & 1))
          if (const uint32_t status = scUnrollLoopPartially(state, &s, sm4); status != kScOk)
            return status;
      }
    }
    loop = next;
  }
  return kScOk;
}

uint32_t scAnalyseLoopNests(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    for (ScInstruction* n = p.first; n && n != phaseEnd(p); n = n->next) {
      if (!isLoopOpening(n) || n->loopParent || n->loopPrevSibling) continue;
      if (const uint32_t status = scUnrollLoopNest(state, ph, n); status != kScOk) return status;
      break;
    }
  }
  return kScOk;
}

// ---- loop rotation ------------------------------------------------------------------------

namespace {

constexpr uint32_t kLoopPredicate = 2112;
constexpr uint32_t kActiveLanes = 6144;  // the fixed predicate of the lanes that run

ScOperand predicateRegister(uint32_t id) {
  ScOperand o{};
  o.relBase = -1;
  o.kind = kScKindPredicate;
  o.reg = id;
  return o;
}

// Moves every edge into block `from` over to block `to`.
void redirectEdges(ScCompileState* state, uint32_t phase, uint32_t from, uint32_t to) {
  ScPhase& p = state->program->phases[phase];
  for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
    if (b == from) continue;
    for (uint32_t slot = 0; slot < 2; ++slot) {
      if (p.blocks[b].succ[slot] != int32_t(from)) continue;
      scRemoveBlockEdge(state, b, from, slot, phase);
      scAddBlockEdge(state, b, to, slot, phase);
    }
  }
  if (p.blocks[kScEntryBlock].succ[0] == int32_t(from)) {
    scRemoveBlockEdge(state, kScEntryBlock, from, 0, phase);
    scAddBlockEdge(state, kScEntryBlock, to, 0, phase);
  }
  const ScInstruction* const end = phaseEnd(p);
  for (ScInstruction* n = p.first; n && n != end; n = n->next)
    if (n->targetBlock == int32_t(from)) n->targetBlock = int32_t(to);
}

// Rotates the loop opened by block `b`; 1 when the rotation stops for the
// whole program, 0 otherwise (*status set on a failure).
// The compare the lowering of loop compares put before a loop's opening
// branch, when the block holds the two alone: an integer compare into the
// predicate the opening predicate branch reads.
ScInstruction* loweredOpeningTest(const ScBlock& head, ScInstruction* opening) {
  ScInstruction* const test = opening->prev;
  if (!test || head.first != test || test->next != opening || opening->opcode != schw::kB ||
      opening->src[0].kind != kScKindPredicate || !test->writesDest() ||
      test->dst.kind != kScKindPredicate || test->dst.reg != opening->src[0].reg ||
      (test->opcode != schw::kIcmp && test->opcode != schw::kIcmpi))
    return nullptr;
  return test;
}

// A lowered loop's known count: the compare's immediate bound, or a MOVIMM
// of its bound register right before it.
bool loweredTripCount(const ScInstruction* test, int32_t* count) {
  if (test->src[1].kind == kScKindImmediate) {
    *count = int32_t(test->src[1].reg);
    return true;
  }
  return countWrittenBefore(test, test->src[1], count) != 0;
}

// A fresh node linked right before `at`, with the fields of `from` that
// scCopyInstruction copies when given; null, with *status, when there is
// no node to be had.
ScInstruction* insertBefore(ScCompileState* state, ScInstruction* at, const ScInstruction* from,
                            uint32_t* status) {
  if ((*status = scInsertInstruction(&at, state, nullptr, 1)) != kScOk) return nullptr;
  scCopyInstruction(from, at);
  return at;
}

bool rotateLoop(ScCompileState* state, uint32_t phase, uint32_t b, uint32_t* status) {
  ScPhase& p = state->program->phases[phase];
  ScBlock& head = p.blocks[b];
  ScInstruction* const opening = head.last;
  if (!opening) return true;
  // Once loop compares are lowered, the opening test is a compare and a
  // predicate branch; the rotated loop tests the same way at its bottom.
  ScInstruction* const test = head.first != opening ? loweredOpeningTest(head, opening) : nullptr;
  if (head.first != opening && !test) return true;
  ScInstruction* const entry = test ? test : opening;
  if (!(opening->blockMarks & kScBlockMarkUnrolled)) {
    int32_t count = 0;
    const bool known = test ? loweredTripCount(test, &count) : scConstantTripCount(state, opening, &count, 0);
    if (!known || count <= 0) return false;
  }
  // The closing instruction takes over the opening's test as "stay while
  // below the count", which holds only for an opening that leaves at GE.
  const ScInstruction* const decider = test ? test : opening;
  if ((!test && opening->opcode != schw::kIb) || decider->condition != kScCondGe || !opening->target ||
      opening->flowKind != kScFlowLoopHead)
    return false;
  ScInstruction* const closing = opening->target->prev;
  const int32_t body = head.succ[0];
  if (!closing || closing->target != entry || body < int32_t(kScFirstBlock) ||
      closing->blockIndex >= p.blockCount || opening->target->blockIndex >= p.blockCount)
    return false;
  const uint32_t closingBlock = closing->blockIndex;
  const uint32_t exitBlock = opening->target->blockIndex;
  ScInstruction* const firstBody = p.blocks[body].first;
  if (!firstBody || closingBlock == b || p.blocks[closingBlock].last != closing) return false;
  const bool ifAny = closing->opcode == schw::kIfAny;
  // A lowered closing branch always goes back: a JUMP, or a predicate
  // branch on a fixed always-true predicate.
  const bool loweredBack =
      closing->opcode == schw::kJump ||
      (closing->opcode == schw::kB && closing->src[0].kind == kScKindPredicate &&
       closing->src[0].reg == kActiveLanes);
  if (test ? !loweredBack : !ifAny && closing->opcode != schw::kIb) return false;
  if (ifAny && opening->predicates[3].predUsed) return false;

  if (test) {
    // The compare again before the closing branch, as "below the count".
    ScInstruction* const again = insertBefore(state, closing, test, status);
    if (!again) return true;
    again->condition = kScCondLt;
    again->blockIndex = closing->blockIndex;
    again->markFlags = uint8_t(again->markFlags & ~kScMarkBranchTarget);
  } else if (ifAny) {
    // The closing test becomes "any lane below the count" on predicate 2112.
    ScInstruction* const clear = insertBefore(state, closing, nullptr, status);
    if (!clear) return true;
    clear->opcode = schw::kMovImm;
    clear->dst.relBase = -1;
    clear->dst.kind = kScKindPredicate;
    clear->dst.reg = kLoopPredicate;
    clear->src[0].kind = kScKindImmediate;
    clear->src[0].reg = 0;
    ScInstruction* const compare = insertBefore(state, closing, opening, status);
    if (!compare) return true;
    compare->opcode = schw::kIcmp;
    compare->condition = kScCondLt;
    compare->flowKind = 0;
    compare->target = nullptr;
    compare->targetBlock = -1;
    compare->dst.relBase = -1;
    compare->dst.kind = kScKindPredicate;
    compare->dst.reg = kLoopPredicate;
    closing->src[0] = predicateRegister(kLoopPredicate);
  }
  // Otherwise the closing branch takes the opening one's form: the
  // predicate branch of a lowered test, which the compare before it now
  // makes, or the compare-and-branch, testing "below the count".
  if (!ifAny) {
    scCopyInstruction(opening, closing);
    if (!test) closing->condition = kScCondLt;
  }
  if (test) scRemoveInstruction(state, phase, b, test);
  scRemoveInstruction(state, phase, b, opening);
  firstBody->markFlags = uint8_t(firstBody->markFlags | kScMarkBranchTarget);
  closing->target = firstBody;
  redirectEdges(state, phase, b, uint32_t(body));
  scRemoveBlockEdge(state, b, uint32_t(body), 0, phase);
  scRemoveBlockEdge(state, b, exitBlock, 1, phase);
  // Two-way blocks fall through in slot 0 and branch in slot 1.
  ScBlock& close = p.blocks[closingBlock];
  for (uint32_t slot = 0; slot < 2; ++slot)
    if (close.succ[slot] >= 0) scRemoveBlockEdge(state, closingBlock, uint32_t(close.succ[slot]), slot, phase);
  scAddBlockEdge(state, closingBlock, exitBlock, 0, phase);
  scAddBlockEdge(state, closingBlock, uint32_t(body), 1, phase);
  closing->targetBlock = body;
  closing->flowKind = kScFlowCompareBranch;
  close.kind = kScFlowCompareBranch;
  head.skip = 1;
  head.first = head.last = nullptr;
  return false;
}

}  // namespace

uint32_t scRewriteBranchConditions(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || isSm4(state) ||
      !state->program->loopsIntact)
    return kScOk;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    if (!p.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
      const ScBlock& blk = p.blocks[b];
      if (blk.skip || blk.lastChained < 0) continue;
      uint32_t status = kScOk;
      const bool stop = rotateLoop(state, ph, b, &status);
      if (status != kScOk) return status;
      if (stop) return kScOk;
    }
  }
  return kScOk;
}
