// The problem rows 0 and 6, the set initialisers and the three iterative
// solvers: forward and backward across all phases (following subroutine
// calls), and backward within one phase.
#include "shaderbackend/regalloc/dataflow.h"

#include <cstring>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

// Computes dst |= value after n, word by word. Kill acts as a selector: where its bit is set the
// result comes from gen, elsewhere n's meet passes through, so a gen bit outside kill has no
// effect. With gen 0011, kill 0110 and meet 1100 the result is 0010 | 1000 = 1010. Being an OR, it
// accumulates over several neighbours, so dst has to be initialised first.
void scDfTransfer0(uint32_t* dst, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w)
    dst[w] |= (n->gen[w] & n->kill[w]) | (n->meet[w] & ~n->kill[w]);
}

void scDfMeetUnion0(uint32_t* dst, const uint32_t* src, const ScWorkEntry*, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) dst[w] |= src[w];
}

// Same per-bit selection as scDfTransfer0, but ANDed into dst, so a bit survives only if each
// neighbour delivers it. Starting from an empty set would leave the result empty whatever the
// neighbours hold.
void scDfTransfer6(uint32_t* dst, const ScWorkEntry*, const ScWorkEntry* n, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w)
    dst[w] &= (n->gen[w] & n->kill[w]) | (n->meet[w] & ~n->kill[w]);
}

void scDfMeetIntersect6(uint32_t* dst, const uint32_t* src, const ScWorkEntry*, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) dst[w] &= src[w];
}

// Zero is the neutral start for the union functions: merging into it yields exactly the merged
// sets.
void scDfInitEmpty(uint32_t* set, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) set[w] = 0;
}

// All ones is the neutral start for the intersecting functions. The unused high bits of the last
// word are set as well when the item count is not a multiple of 32.
void scDfInitFull(uint32_t* set, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w) set[w] = 0xFFFFFFFFu;
}

namespace {

constexpr uint32_t kBlockCall = 15, kBlockCallMayBypass = 16;
constexpr uint32_t kAlwaysLivePredicate = 6144;
constexpr uint32_t kRegisterTypePredicate = 2;
constexpr uint32_t kBypassFreePredicateId = 6148;

bool setsDiffer(const uint32_t* a, const uint32_t* b, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w)
    if (a[w] != b[w]) return true;
  return false;
}

// The guard keeps memcpy from being called for an empty set, where a null pointer would be
// undefined behaviour even with length zero.
void copySet(uint32_t* dst, const uint32_t* src, uint32_t words) {
  if (words) memcpy(dst, src, size_t(words) * 4);
}

// State shared by the sweeps of one global solve. In each entry, meet holds the solved set: the
// one on entering the block when solving forward, the one on leaving it when solving backward. Per
// phase, sets holds the value at the phase's entry and exitSet the value at its exit; these two
// carry facts between callers and callees.
struct Solve {
  ScCompileState* state;
  ScProgram* program;
  const ScDataFlowProblem& row;
  uint32_t words;
  // Holds the set being computed for the current entry, so it can be compared with the old meet
  // before replacing it. There is one per solve, and each step overwrites it completely.
  uint32_t* scratch;

  ScPhase* phase(uint32_t p) const { return p < state->phaseCount ? &program->phases[p] : nullptr; }
  static ScPhaseWork* work(ScPhase* ph) { return ph ? ph->workArrays : nullptr; }

  static ScBlock* block(ScPhase* ph, int32_t b) {
    if (!ph || b < 0 || uint32_t(b) >= ph->blockCount || !ph->blocks) return nullptr;
    return &ph->blocks[b];
  }

  // The entry of block b in phase ph's work array, null when it has none.
  // The block's work position is tried first, then the array is scanned.
  static ScWorkEntry* entryOf(ScPhase* ph, int32_t b) {
    ScPhaseWork* w = work(ph);
    if (!w || !w->entries || b < 0) return nullptr;
    if (ScBlock* blk = block(ph, b)) {
      const uint32_t at = blk->workPosition;
      // The stored position may be left over from an earlier array or belong to a block that is
      // not in this one, so it counts only if the entry there names b.
      if (at < w->entryCount && w->entries[at].block == b) return &w->entries[at];
    }
    for (uint32_t i = 0; i < w->entryCount; ++i)
      if (w->entries[i].block == b) return &w->entries[i];
    return nullptr;
  }

  static bool isCallBlock(const ScBlock* blk) {
    return blk && (blk->kind == kBlockCall || blk->kind == kBlockCallMayBypass);
  }

  // Calls f(callee) for every phase the call ending `blk` can reach; returns
  // the last one reached, or -1.
  template <typename F>
  int64_t forEachCallee(const ScBlock* blk, F&& f) const {
    const ScInstruction* call = blk ? blk->last : nullptr;
    if (!call) return -1;
    int64_t last = -1;
    int32_t cursor = -1;
    uint32_t target = 0;
    while (scNextInterfaceCallTarget(state, call->interfaceIndex, &cursor, call->interfaceSlot,
                                     &target)) {
      // Out-of-range targets are dropped here, so callbacks can rely on phase(target) being
      // non-null; its work array may still be null.
      if (target >= state->phaseCount) continue;
      f(target);
      last = target;
    }
    return last;
  }

  // Whether the path around the call ending `blk` (in phase ph) also reaches
  // the block after it.
  bool callMayBeBypassed(ScPhase* ph, const ScBlock* blk) const {
    if (blk->kind == kBlockCallMayBypass) return true;
    const ScInstruction* call = blk->last;
    if (call) {
      if (scNodeGuard(call).predUsed && scNodeGuard(call).predReg != kAlwaysLivePredicate)
        return true;
      // Any condition value other than 0 and 7 makes the call bypassable.
      if (call->condition != 0 && call->condition != 7) return true;
      // A call testing the lanes-alive predicate runs wherever the code after it does.
      if (call->src[0].kind == kRegisterTypePredicate && call->src[0].reg != kBypassFreePredicateId &&
          call->src[0].reg != kAlwaysLivePredicate)
        return true;
    }
    const int64_t last = forEachCallee(blk, [](uint32_t) {});
    // Tests one bit per phase, for the last callee reached only. For last = 37 that is bit 5 of
    // word 1. With no callee reached, last is -1 and the shift is never evaluated.
    return last >= 0 && ph->cycleEdges && (ph->cycleEdges[last / 32] >> (last % 32) & 1);
  }

  static void markAll(ScPhase* ph) {
    ScPhaseWork* w = work(ph);
    if (!w || !w->entries) return;
    for (uint32_t i = 0; i < w->entryCount; ++i) w->entries[i].pending = 1;
  }
  static void markBlock(ScPhase* ph, int32_t b) {
    if (ScWorkEntry* e = entryOf(ph, b)) e->pending = 1;
  }

  // For every edge of a caller list: the calling phase and its block.
  template <typename F>
  void forEachCaller(const ScPhase* ph, F&& f) const {
    if (!program->callEdges) return;
    // The smaller of count and capacity bounds the indices, so a count that has run past the
    // allocated array does not lead to reads beyond it.
    const uint32_t edges = program->callEdgeCount < program->callEdgeCapacity
                               ? program->callEdgeCount
                               : program->callEdgeCapacity;
    int32_t e = ph->callerHead;
    // A well-formed list visits each edge once: more steps mean a cycle.
    for (uint32_t steps = 0; e >= 0 && uint32_t(e) < edges && steps < edges; ++steps) {
      const ScCallEdge& edge = program->callEdges[e];
      if (ScPhase* caller = phase(edge.phase)) f(caller, int32_t(edge.callSite));
      e = edge.next;
    }
  }

  // The next entry to compute: the first pending one that is not deferred,
  // else the first pending one. Clears its flags.
  static ScWorkEntry* takePending(ScPhaseWork* w, bool honourDeferred) {
    ScWorkEntry* deferred = nullptr;
    for (uint32_t i = 0; i < w->entryCount; ++i) {
      ScWorkEntry& e = w->entries[i];
      if (!e.pending) continue;
      if (!honourDeferred || !e.deferred) {
        // Pending is cleared before the caller computes the entry, so a block that is its own
        // neighbour can mark itself again and be revisited.
        e.pending = 0;
        if (honourDeferred) e.deferred = 0;
        return &e;
      }
      if (!deferred) deferred = &e;
    }
    // Reached with a candidate only when all pending entries are deferred. Deferral therefore
    // delays an entry but cannot drop it, and the drain loop still ends with nothing pending in
    // the phase.
    if (deferred) deferred->pending = deferred->deferred = 0;
    return deferred;
  }

  bool forwardSweep(const uint32_t* order);
  bool backwardSweep(const uint32_t* order);
};

// Drains each phase's pending entries in the given order. Returns whether anything was computed,
// because work in a later phase can mark entries in one already drained; the caller repeats until
// a sweep finds nothing.
bool Solve::forwardSweep(const uint32_t* order) {
  bool processed = false;
  for (uint32_t k = 0; k < state->phaseCount; ++k) {
    ScPhase* ph = phase(order[k]);
    ScPhaseWork* w = work(ph);
    if (!w || !w->entries) continue;
    while (ScWorkEntry* e = takePending(w, true)) {
      ScBlock* blk = block(ph, e->block);
      if (e->block == int32_t(kScEntryBlock)) {
        if (w->sets) {
          // The phase's entry value gathers the state after each caller's call block, gen and kill
          // applied. The set is not reset between visits, so it keeps the boundary or initial
          // value and merges further callers into it. Call blocks flagged skip contribute nothing.
          forEachCaller(ph, [&](ScPhase* caller, int32_t callBlock) {
            const ScBlock* cb = block(caller, callBlock);
            const ScWorkEntry* ce = cb && !cb->skip ? entryOf(caller, callBlock) : nullptr;
            if (ce) row.transfer(w->sets, e, ce, words);
          });
          copySet(scratch, w->sets, words);
        } else {
          row.init(scratch, words);
        }
      } else {
        row.init(scratch, words);
        for (uint32_t s = 0; blk && s < kScMaxPredecessors; ++s) {
          const int32_t p = blk->pred[s];
          const ScWorkEntry* pe = p >= 0 ? entryOf(ph, p) : nullptr;
          if (!pe) continue;
          const ScBlock* pb = block(ph, p);
          // Control comes back from a call through the callee, so the callee's exit set replaces
          // the call block's own transfer. If the call may be bypassed, the call block's meet is
          // merged too, without its gen and kill.
          if (isCallBlock(pb)) {
            forEachCallee(pb, [&](uint32_t callee) {
              if (ScPhaseWork* cw = work(phase(callee)); cw && cw->exitSet)
                row.meet(scratch, cw->exitSet, e, words);
            });
            if (callMayBeBypassed(ph, pb)) row.meet(scratch, pe->meet, e, words);
          } else {
            row.transfer(scratch, e, pe, words);
          }
        }
      }
      // Neighbours are woken only on a change; this is what lets the sweeps reach a fixed point
      // and stop.
      if (setsDiffer(scratch, e->meet, words)) {
        copySet(e->meet, scratch, words);
        const int32_t self = e->block;
        if (blk) {
          markBlock(ph, blk->succ[0]);
          markBlock(ph, blk->succ[1]);
        }
        if (isCallBlock(blk)) {
          forEachCallee(blk, [&](uint32_t callee) {
            // The callee's entry block reads this call block through its caller list, so the
            // callee must be recomputed.
            ScPhase* cp = phase(callee);
            markAll(cp);
            // A call into its own phase waits for the phase's other work.
            if (cp->label == ph->label)
              if (ScWorkEntry* first = entryOf(cp, kScFirstBlock)) first->deferred = 1;
          });
        }
        if (self == int32_t(kScExitBlock)) {
          if (w->exitSet) row.meet(w->exitSet, e->meet, e, words);
          // Blocks following a call read this phase's exitSet, not the exit entry itself, so it is
          // updated first and then the successors of each calling block are woken.
          forEachCaller(ph, [&](ScPhase* caller, int32_t callBlock) {
            if (const ScBlock* cb = block(caller, callBlock)) {
              markBlock(caller, cb->succ[0]);
              markBlock(caller, cb->succ[1]);
            }
          });
        }
      }
      processed = true;
    }
  }
  return processed;
}

// Mirror of forwardSweep: values flow from successors to predecessors and, at calls, from the
// block's leaving set into the callee's exit and from the callee's entry back to the caller.
// Deferred flags are ignored, so pending entries are taken in plain array order.
bool Solve::backwardSweep(const uint32_t* order) {
  bool processed = false;
  for (uint32_t k = 0; k < state->phaseCount; ++k) {
    ScPhase* ph = phase(order[k]);
    ScPhaseWork* w = work(ph);
    if (!w || !w->entries) continue;
    while (ScWorkEntry* e = takePending(w, false)) {
      ScBlock* blk = block(ph, e->block);
      if (e->block == int32_t(kScExitBlock)) {
        if (w->exitSet) {
          // What holds at the phase's exit is what holds after each call to it, which is the
          // caller block's meet as it stands, with no gen or kill.
          forEachCaller(ph, [&](ScPhase* caller, int32_t callBlock) {
            const ScBlock* cb = block(caller, callBlock);
            const ScWorkEntry* ce = cb && !cb->skip ? entryOf(caller, callBlock) : nullptr;
            if (ce) row.meet(w->exitSet, ce->meet, e, words);
          });
          copySet(scratch, w->exitSet, words);
        } else {
          row.init(scratch, words);
        }
      } else {
        row.init(scratch, words);
        for (uint32_t s = 0; blk && s < 2; ++s) {
          const int32_t b = blk->succ[s];
          const ScWorkEntry* se = b >= 0 ? entryOf(ph, b) : nullptr;
          if (!se) continue;
          const ScBlock* sb = block(ph, b);
          // Ahead of a call block the callee's entry value applies. The call block's own transfer
          // is merged only if the call may be bypassed.
          if (isCallBlock(sb)) {
            forEachCallee(sb, [&](uint32_t callee) {
              if (ScPhaseWork* cw = work(phase(callee)); cw && cw->sets)
                row.meet(scratch, cw->sets, e, words);
            });
            if (callMayBeBypassed(ph, sb)) row.transfer(scratch, e, se, words);
          } else {
            row.transfer(scratch, e, se, words);
          }
        }
      }
      if (setsDiffer(scratch, e->meet, words)) {
        copySet(e->meet, scratch, words);
        for (uint32_t s = 0; blk && s < kScMaxPredecessors; ++s) markBlock(ph, blk->pred[s]);
        // Callee exits read this block's meet, so a change here has to wake the called phases.
        if (isCallBlock(blk)) forEachCallee(blk, [&](uint32_t callee) { markAll(phase(callee)); });
        if (e->block == int32_t(kScEntryBlock)) {
          // Passing the entry block as its own neighbour applies its gen and kill to its leaving
          // set, giving the value at the phase's entry. This must precede waking the callers'
          // predecessors, which read sets.
          if (w->sets) row.transfer(w->sets, e, e, words);
          forEachCaller(ph, [&](ScPhase* caller, int32_t callBlock) {
            const ScBlock* cb = block(caller, callBlock);
            for (uint32_t s = 0; cb && s < kScMaxPredecessors; ++s) markBlock(caller, cb->pred[s]);
          });
        }
      }
      processed = true;
    }
  }
  return processed;
}

// The scratch set of one solve, from the host.
uint32_t allocScratch(ScCompileState* state, uint32_t words, uint32_t** out) {
  void* mem = nullptr;
  // Requests at least 4 bytes, so a solve over zero items still gets a real allocation and a null
  // result can be treated as failure.
  const uint32_t bytes = words ? words * 4 : 4;
  if (scAlloc(state->host, bytes, &mem) != kScOk || !mem) return kScOutOfMemory;
  *out = static_cast<uint32_t*>(mem);
  return kScOk;
}

// Rounds up: 0 items need 0 words, 32 need 1, 33 need 2. The sum is done in 64 bits because adding
// 31 to a count near the 32-bit limit would wrap.
uint32_t wordsFor(uint32_t items) { return uint32_t((uint64_t(items) + 31) / 32); }

// Checks the common arguments; kScOk when a global solve can start.
uint32_t checkGlobal(ScCompileState* state, const uint32_t* order, const uint32_t* boundary,
                     uint32_t problem) {
  if (!state || !state->program || !order || !boundary || problem >= kScDataFlowProblems)
    return kScBadProgram;
  const ScDataFlowProblem& row = scDataFlowProblemTable[problem];
  // A table row lacking any of its functions cannot be solved and is rejected before the sweeps
  // call through it.
  if (!row.transfer || !row.meet || !row.init) return kScBadProgram;
  if (state->phaseCount && !state->program->phases) return kScBadProgram;
  return kScOk;
}

}  // namespace

// Expects gen, kill and meet to be set up already: meet is not cleared here, so the solve starts
// from what it holds. The boundary must have wordsFor(items) words. The results stay in the
// entries' meet sets and the phases' sets and exitSet.
uint32_t scSolveDataFlowForward(ScCompileState* state, const uint32_t* phaseOrder, uint32_t items,
                                const uint32_t* boundary, uint32_t problem) {
  if (const uint32_t st = checkGlobal(state, phaseOrder, boundary, problem); st != kScOk) return st;
  Solve s{state, state->program, scDataFlowProblemTable[problem], wordsFor(items), nullptr};
  if (const uint32_t st = allocScratch(state, s.words, &s.scratch); st != kScOk) return st;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhaseWork* w = Solve::work(s.phase(p));
    if (!w) continue;
    for (uint32_t i = 0; w->entries && i < w->entryCount; ++i) {
      w->entries[i].pending = 1;
      w->entries[i].deferred = 0;
    }
    if (!w->sets) continue;
    // The boundary belongs to phase index 0, wherever that phase stands in phaseOrder; other
    // phases start from the row's neutral value and learn theirs from callers.
    if (p == 0)
      copySet(w->sets, boundary, s.words);
    else
      s.row.init(w->sets, s.words);
  }
  while (s.forwardSweep(phaseOrder)) {
  }
  scFree(state->host, s.scratch);
  return kScOk;
}

uint32_t scSolveDataFlowBackward(ScCompileState* state, const uint32_t* phaseOrder, uint32_t items,
                                 const uint32_t* boundary, uint32_t problem) {
  if (const uint32_t st = checkGlobal(state, phaseOrder, boundary, problem); st != kScOk) return st;
  Solve s{state, state->program, scDataFlowProblemTable[problem], wordsFor(items), nullptr};
  if (const uint32_t st = allocScratch(state, s.words, &s.scratch); st != kScOk) return st;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhaseWork* w = Solve::work(s.phase(p));
    if (!w) continue;
    for (uint32_t i = 0; w->entries && i < w->entryCount; ++i) w->entries[i].pending = 1;
    if (!w->exitSet) continue;
    // Solving backward, the boundary is what holds at the end of phase 0, so it goes into exitSet
    // instead of sets.
    if (p == 0)
      copySet(w->exitSet, boundary, s.words);
    else
      s.row.init(w->exitSet, s.words);
  }
  while (s.backwardSweep(phaseOrder)) {
  }
  scFree(state->host, s.scratch);
  return kScOk;
}

// Solves one phase backward over the caller's own entry array, with the union functions fixed and
// calls treated like ordinary blocks. The seed is the value leaving each predecessor of seedBlock.
// It must be non-null even when seedBlock matches no block and the seed goes unused.
uint32_t scSolveBlockDataFlow(ScCompileState* state, uint32_t phase, ScWorkEntry* entries,
                              uint32_t entryCount, uint32_t items, const uint32_t* seed,
                              int32_t excludedBlock, int32_t seedBlock) {
  if (!state || !state->program || phase >= state->phaseCount || !state->program->phases ||
      (entryCount && !entries) || !seed)
    return kScBadProgram;
  ScPhase* ph = &state->program->phases[phase];
  const uint32_t words = wordsFor(items);
  uint32_t* scratch = nullptr;
  if (const uint32_t st = allocScratch(state, words, &scratch); st != kScOk) return st;

  auto entryOf = [&](int32_t b) -> ScWorkEntry* {
    if (b < 0) return nullptr;
    for (uint32_t i = 0; i < entryCount; ++i)
      if (entries[i].block == b) return &entries[i];
    return nullptr;
  };
  const ScBlock* seedBlk = Solve::block(ph, seedBlock);
  auto feedsSeed = [&](int32_t b) {
    for (uint32_t s = 0; seedBlk && s < kScMaxPredecessors; ++s)
      if (seedBlk->pred[s] == b) return true;
    return false;
  };

  for (uint32_t i = 0; i < entryCount; ++i) entries[i].pending = 1;
  for (;;) {
    ScWorkEntry* e = nullptr;
    for (uint32_t i = 0; i < entryCount && !e; ++i)
      if (entries[i].pending) e = &entries[i];
    if (!e) break;
    e->pending = 0;
    const ScBlock* blk = Solve::block(ph, e->block);
    // The seed replaces the empty start; the contributions of successors that have entries are
    // still ORed on top of it.
    if (feedsSeed(e->block))
      copySet(scratch, seed, words);
    else
      scDfInitEmpty(scratch, words);
    for (uint32_t s = 0; blk && s < 2; ++s)
      if (const ScWorkEntry* se = entryOf(blk->succ[s])) scDfTransfer0(scratch, e, se, words);
    if (!setsDiffer(scratch, e->meet, words)) continue;
    copySet(e->meet, scratch, words);
    for (uint32_t s = 0; blk && s < kScMaxPredecessors; ++s) {
      const int32_t p = blk->pred[s];
      // The excluded block is not woken by changes, nor are blocks of kind 7 or 9 below. They are
      // still computed once, since all entries start pending.
      if (p < 0 || p == excludedBlock) continue;
      const ScBlock* pb = Solve::block(ph, p);
      if (pb && (pb->kind == 7 || pb->kind == 9)) continue;
      if (ScWorkEntry* pe = entryOf(p)) pe->pending = 1;
    }
  }
  scFree(state->host, scratch);
  return kScOk;
}

// Builds the array and sets the solvers run on: lists the blocks in the wanted order, then carves
// all sets out of one allocation. State, program and phase index are not checked and must be
// valid. Buffers are kept and reused when large enough.
uint32_t scPrepareWorkArray(ScCompileState* state, uint32_t phase, uint32_t words,
                            ScWorkOrder order) {
  ScPhase& ph = state->program->phases[phase];
  ScPhaseWork* w = ph.workArrays;
  if (!w) return kScOk;
  // Zeroed up front so that an early return leaves an empty array, not entries from a previous
  // run.
  w->entryCount = 0;
  if (!ph.blocks) return kScOk;
  for (uint32_t b = 0; b < ph.blockCount; ++b) ph.blocks[b].visited = 0;
  if (w->entryCapacity < ph.blockCount) {
    void* mem = nullptr;
    if (scAlloc(state->host, uint32_t(sizeof(ScWorkEntry) * ph.blockCount), &mem) != kScOk)
      return kScOutOfMemory;
    // The old array is freed only after the new one exists, so a failed allocation leaves it in
    // place. Its contents need not be copied, as they are rebuilt below.
    scFree(state->host, w->entries);
    w->entries = static_cast<ScWorkEntry*>(mem);
    w->entryCapacity = ph.blockCount;
  }
  uint32_t count = 0;
  if (ph.blockCount && order == ScWorkOrder::ReversePostorder) {
    // The walk writes block numbers straight into the entry array, using the entry size as stride;
    // they are read back through the block field.
    if (scBlockPostorder(state, phase, 0, w->entries, sizeof(ScWorkEntry), &count) != kScOk)
      return kScOutOfMemory;
    for (uint32_t b = 0; b < ph.blockCount; ++b) ph.blocks[b].visited = 0;
  } else if (ph.blockCount &&
             scBlockPreorder(state, phase, 0, w->entries, sizeof(ScWorkEntry), &count) != kScOk) {
    return kScOutOfMemory;
  }
  // Both walks are reversed in place, which turns the postorder into reverse postorder. With 5
  // entries, 0 swaps with 4 and 1 with 3, and the middle one stays. Only block is swapped because
  // the other fields are filled in later.
  for (uint32_t i = 0; i < count / 2; ++i) {
    const int32_t b = w->entries[i].block;
    w->entries[i].block = w->entries[count - 1 - i].block;
    w->entries[count - 1 - i].block = b;
  }
  // Room for two phase sets plus gen, kill and meet per entry. With 2 words and 3 entries that is
  // 2 * 4 * (2 + 9) = 88 bytes. Computed in 64 bits so that an oversized total is detected instead
  // of wrapping.
  const uint64_t bytes = uint64_t(words) * 4 * (2 + 3 * uint64_t(count));
  if (bytes > UINT32_MAX) return kScOutOfMemory;
  if (w->setBytes < bytes || !w->sets) {
    void* mem = nullptr;
    if (scAlloc(state->host, uint32_t(bytes), &mem) != kScOk) return kScOutOfMemory;
    scFree(state->host, w->sets);
    w->sets = static_cast<uint32_t*>(mem);
    w->setBytes = uint32_t(bytes);
  }
  // Clears the whole buffer, including any part beyond this run's need, so gen, kill, meet and
  // both phase sets start empty.
  memset(w->sets, 0, w->setBytes);
  w->exitSet = w->sets + words;
  w->blockSets = w->sets + 2 * words;
  w->entryCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    ScWorkEntry& e = w->entries[i];
    // With 2 words per set, entry 1 has gen at word 6 of blockSets, kill at 8 and meet at 10;
    // entry 2 follows at 12.
    e.gen = w->blockSets + size_t(3) * i * words;
    e.kill = e.gen + words;
    e.meet = e.kill + words;
    e.pending = 0;
    e.deferred = 0;
    // Recorded after the reversal, so it gives the final position that Solve::entryOf tries first.
    // Blocks the walk did not list keep their old value.
    ph.blocks[e.block].workPosition = i;
  }
  return kScOk;
}
