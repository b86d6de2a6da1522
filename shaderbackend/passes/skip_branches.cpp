// Skip branches over divergent regions, and under option bit 27 the rules
// that keep skip branches and their targets out of runs of memory
// instructions of one clause.
#include "shaderbackend/passes/skip_branches.h"

#include <vector>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kIfAll = 0x82021903;
constexpr uint32_t kGuardPredicate = 6144;
constexpr uint32_t kProgramPixel = 0xFFFF;

// Lengths are counted in components, so one instruction adds 1 to 4; extraComponents of 2 adds 3.
// settle() holds the sum of a region against kScMinSkippedLength.
uint32_t weight(const ScInstruction* n) { return (n->extraComponents & 3) + 1; }

bool isMemory(const ScInstruction* n) {
  const uint32_t k = scOpLow(n->opcode);
  // Has to come before the range test, since 0x0ff0 lies inside 0x0f00 to 0x0fff.
  if (k == 0x0ff0) return false;  // SAMP_EX
  return (k >= 0x0f00 && k <= 0x0fff) || k == 0x1810 || k == 0x1811 || k == 0x1814 ||
         k == 0x1815 || k == 0x0e00 || k == 0x1818 || k == 0x1819 || (k >= 0x1880 && k <= 0x18b0);
}

// A fresh IFALL of the phase's block on `source` to `target`.
ScInstruction* newSkipBranch(ScCompileState* state, uint32_t phase, uint32_t block,
                             const ScOperand& source, ScInstruction* target) {
  ScInstruction* n = scNewInstructionNode(state);
  if (!n) return nullptr;
  scInitInstructionNode(n);
  n->opcode = kIfAll;
  n->src[0] = source;
  n->target = target;
  // -1 stands for no target block. For region branches settle() writes the target and its block
  // again, because insertion may have moved the target by then.
  n->targetBlock = target ? int32_t(target->blockIndex) : -1;
  n->flowKind = kScSkipBranchKind;
  n->phaseIndex = phase;
  n->blockIndex = block;
  n->condition = 7;
  // Outside pixel programs only the lanes that run at all take part.
  if (state->versionWord >> 16 != kProgramPixel)
    n->predicates[0] = ScGuard{kGuardPredicate, 1, 0};
  return n;
}

ScOperand regionPredicate(uint32_t slot, bool inverted) {
  ScOperand o{};
  o.relBase = -1;
  o.kind = kScKindPredicate;
  o.reg = kScRegionPredicateBase + slot;
  o.modifier = inverted ? kScHwModNegate : kScHwModNone;
  return o;
}

// One pending skip branch with its landing point and the summed weight of what it jumps over. The
// array comes from scAlloc without being filled, so an entry holds meaning only while its bit in
// Pass::open is set.
struct Slot {
  ScInstruction* branch;
  ScInstruction* target;
  uint64_t length;
};

// Runs in a fixed order: insertion() places a branch per slot, settle() drops the ones not worth
// keeping and writes the final targets, and clauses() then shifts what is left. Each later step
// reads the slots the earlier one left open.
struct Pass {
  ScCompileState* state;
  uint32_t p;
  ScPhase& phase;
  const ScRegionInput& in;
  Slot* slots;
  uint32_t slotCount;
  uint64_t open = 0;

  bool isOpen(uint32_t s) const { return open >> s & 1; }
  // The region index, one higher when the block has a nonzero word, wrapped to the slot count:
  // index 3 with a nonzero word and 4 slots gives 4 % 4 = 0. The sum is 64 bits wide so the
  // increment cannot wrap first.
  uint32_t slotOf(uint32_t b) const {
    const ScBlock& blk = phase.blocks[b];
    const bool next = in.blockWords && b < in.blockWordCount && in.blockWords[b] != 0;
    return uint32_t((uint64_t(blk.regionIndex) + (next ? 1 : 0)) % slotCount);
  }
  // The bound keeps the shift defined; bits from 64 up count as not inverted.
  bool inverted(uint32_t bit) const { return bit < 64 && (in.invertedSlots >> bit & 1); }

  // The skip branch in front of the region that block b starts; null when
  // no node can be had.
  ScInstruction* insertBefore(ScInstruction* n, uint32_t b, const ScOperand& source) {
    ScBlock& blk = phase.blocks[b];
    const bool atPhaseStart = n == phase.first;
    // The branch ends the block before, or opens the phase.
    uint32_t owner = b;
    // A predecessor without a usable block index leaves the branch in b itself.
    if (!atPhaseStart && n->prev && n->prev->blockIndex < phase.blockCount) owner = n->prev->blockIndex;
    ScInstruction* branch = newSkipBranch(state, p, owner, source, blk.regionEnd);
    if (!branch) return nullptr;
    ScInstruction* at = n;
    // The last argument 1 links the branch in front of n; scAppendEarlyExitBranch() passes 0 to
    // link behind.
    if (scLinkInstruction(&at, state, branch, 1) != kScOk) return nullptr;
    branch->blockIndex = owner;
    if (atPhaseStart) {
      phase.first = branch;
      blk.first = branch;
    } else if (owner != b) {
      phase.blocks[owner].last = branch;
    }
    return branch;
  }

  // Slots opened here stay open until settle(), so a slot gets at most one skip branch per phase.
  // New branches go in front of n, where the walk has already been.
  uint32_t insertion() {
    uint32_t prevBlock = kScNone;
    ScInstruction* const end = phase.last ? phase.last->next : nullptr;
    for (ScInstruction* n = phase.first; n && n != end; n = n->next) {
      const uint32_t b = n->blockIndex;
      if (b >= phase.blockCount) break;
      ScBlock& blk = phase.blocks[b];
      if (b == prevBlock) {
        if (blk.regionMember) {
          const uint32_t f = slotOf(b);
          if (isOpen(f)) slots[f].length += weight(n);
        }
        continue;
      }
      prevBlock = b;
      if (!blk.regionStart || n != blk.first) continue;
      const uint32_t f = slotOf(b), g = f ^ 1;
      // A later region start that maps to an open slot only lengthens that slot's region.
      if (isOpen(f)) {
        slots[f].length += weight(n);
        continue;
      }
      if (!blk.regionEnd) continue;
      // Slots pair up as f and f ^ 1. With an odd slot count the partner can fall outside: f = 2
      // of 3 slots gives g = 3, hence the range test before isOpen().
      const bool gOpen = g < slotCount && isOpen(g);
      const bool inv = inverted(gOpen ? f : blk.regionIndex);
      const ScOperand source =
          inv ? regionPredicate(blk.regionIndex, true) : regionPredicate(g, false);
      ScInstruction* branch = insertBefore(n, b, source);
      if (!branch) return kScOutOfMemory;
      const uint32_t exit = scAppendEarlyExitBranch(state, p, b, &source);
      open |= 1ull << f;
      slots[f] = Slot{branch, blk.regionEnd, weight(branch)};
      // The partner's region now ends where this one begins, so its branch lands on this block's
      // first instruction, just behind the branch inserted above, which is therefore still run.
      if (gOpen) slots[g].target = blk.first;
      // Returned only after the slot is recorded, so that settle() also handles the branch already
      // linked when the early exit fails.
      if (exit != kScOk) return exit;
    }
    return kScOk;
  }

  // The slot's fields stay behind as stale values; only the cleared bit tells later loops to pass
  // over it.
  void close(uint32_t s) {
    scRemoveInstruction(state, p, slots[s].branch->blockIndex, slots[s].branch);
    open &= ~(1ull << s);
  }

  // A call list of a block between the branch and its target that names an
  // earlier block keeps the region's lanes from being skipped.
  bool callsBack(uint32_t s) {
    const ScInstruction* branch = slots[s].branch;
    const uint32_t from = branch->blockIndex;
    if (from >= phase.blockCount || !phase.blocks[from].regionMember) return false;
    // Call list entries are compared with this bound by magnitude. If the branch sits in block 5
    // and block 6 belongs to the same pair of regions, the bound is 4: an entry of -3 counts as a
    // call back, an entry of 4 does not.
    uint32_t i = from;
    const ScBlock& bb = phase.blocks[from];
    if (from + 1 < phase.blockCount && phase.blocks[from + 1].valid &&
        phase.blocks[from + 1].regionMember &&
        phase.blocks[from + 1].regionIndex / 2 == bb.regionIndex / 2)
      i = from - 1;
    const uint32_t to = slots[s].target ? slots[s].target->blockIndex : from;
    for (uint32_t b = from + 1; b < to && b < phase.blockCount; ++b) {
      const ScBlock& x = phase.blocks[b];
      if (!x.valid) break;
      if (x.skip || !x.regionMember || x.callListIndex < 0) continue;
      // The list is walked at most once over.
      int32_t e = x.callListIndex;
      // The step count ends the walk even if the links form a cycle.
      for (uint32_t steps = 0; e >= 0 && uint32_t(e) < in.callListCount && steps < in.callListCount;
           ++steps) {
        const int64_t v = in.callList[e].value;
        const uint64_t magnitude = uint64_t(v < 0 ? -v : v);
        if (magnitude != 0 && magnitude < i) return true;
        e = in.callList[e].next;
      }
    }
    return false;
  }

  void settle() {
    for (uint32_t s = 0; s < slotCount; ++s) {
      if (!isOpen(s)) continue;
      if (slots[s].length < kScMinSkippedLength || callsBack(s)) {
        close(s);
        continue;
      }
      // The branch still carries the regionEnd it was made with; the slot has the newer target if
      // a partner region opened later. Marks are set here so that dropped branches leave none.
      slots[s].branch->target = slots[s].target;
      slots[s].branch->targetBlock = int32_t(slots[s].target->blockIndex);
      slots[s].target->markFlags |= kScMarkBranchTarget;
    }
  }

  // The slots whose branch is `n`, and whose target is `n`.
  int32_t branchSlot(const ScInstruction* n) const {
    for (uint32_t s = 0; s < slotCount; ++s)
      if (isOpen(s) && slots[s].branch == n) return int32_t(s);
    return -1;
  }

  // Follows the run of the highest clause number seen so far, from its first memory instruction in
  // start. Branches and targets met since then are only collected; they are dealt with when
  // another memory instruction of that clause proves they lie inside the run.
  void clauses() {
    uint32_t highest = 0;
    ScInstruction* start = nullptr;
    uint64_t branches = 0, targets = 0;
    ScInstruction* const end = phase.last ? phase.last->next : nullptr;
    for (ScInstruction* n = phase.first; n && n != end;) {
      ScInstruction* next = n->next;
      if (isMemory(n) && n->clause > highest) {
        highest = n->clause;
        start = n;
        branches = targets = 0;
      } else if (isMemory(n) && start && n->clause == highest) {
        for (uint32_t s = 0; s < slotCount; ++s) {
          if (!(branches >> s & 1) || !isOpen(s)) continue;
          // Branch and target both lie inside the run, so the skip is given up altogether.
          if (targets >> s & 1) {
            slots[s].target->markFlags &= uint8_t(~kScMarkBranchTarget);
            close(s);
            targets &= ~(1ull << s);
            continue;
          }
          // The branch follows the clause's memory instruction instead (the
          // block's last instruction when that one was).
          ScInstruction* b = slots[s].branch;
          scMoveInstruction(state, p, b, n, 0);
          b->blockIndex = n->blockIndex;
          // Read again so that the walk meets the moved branch next and collects it anew. A third
          // memory instruction of the clause then pushes it further down.
          next = n->next;
        }
        for (uint32_t s = 0; s < slotCount; ++s) {
          if (!(targets >> s & 1) || !isOpen(s)) continue;
          ScInstruction* now = start->prev;
          if (!now) continue;
          slots[s].target->markFlags &= uint8_t(~kScMarkBranchTarget);
          // Moving the target in front of the run would make the branch jump to itself, so it is
          // removed.
          if (now == slots[s].branch) {
            close(s);
            continue;
          }
          slots[s].target = now;
          slots[s].branch->target = now;
          slots[s].branch->targetBlock = int32_t(now->blockIndex);
          now->markFlags |= kScMarkBranchTarget;
        }
        branches = targets = 0;
      } else if (start) {
        const int32_t s = branchSlot(n);
        if (s >= 0) branches |= 1ull << s;
        if (n->isBranchTarget())
          for (uint32_t t = 0; t < slotCount; ++t)
            if (isOpen(t) && slots[t].target == n) targets |= 1ull << t;
      }
      n = next;
    }
  }
};

}  // namespace

uint32_t scAppendEarlyExitBranch(ScCompileState* state, uint32_t phaseIndex, uint32_t block,
                                 const ScOperand* source) {
  if (!state || !state->program || !state->program->phases || phaseIndex >= state->phaseCount ||
      !source)
    return kScOk;
  ScPhase& phase = state->program->phases[phaseIndex];
  if (block >= phase.blockCount || !phase.earlyExitAllowed) return kScOk;
  ScBlock& b = phase.blocks[block];
  // A block that ends the phase has nothing to exit past.
  if (!b.earlyExit || !b.last || b.last == phase.last || !phase.last) return kScOk;
  ScOperand test = *source;
  // Toggled rather than set, so an already negated source becomes plain: the exit is taken on the
  // opposite of the region's test.
  test.modifier ^= kScHwModNegate;
  ScInstruction* n = newSkipBranch(state, phaseIndex, block, test, phase.last);
  if (!n) return kScOutOfMemory;
  ScInstruction* at = b.last;
  if (scLinkInstruction(&at, state, n, 0) != kScOk) return kScOutOfMemory;
  n->blockIndex = block;
  b.last = n;
  phase.last->markFlags |= kScMarkBranchTarget;
  return kScOk;
}

uint32_t scInsertRegionSkipBranches(ScCompileState* state, uint32_t phaseIndex,
                                    const ScRegionInput* input) {
  if (!state || !state->program || !state->program->phases || phaseIndex >= state->phaseCount ||
      !input)
    return kScOk;
  ScPhase& phase = state->program->phases[phaseIndex];
  const uint32_t slotCount = phase.regionSlots;
  // The bit masks of the pass hold one bit per slot, so a phase beyond the limit is left
  // unchanged.
  if (slotCount == 0 || slotCount > kScMaxRegionSlots || !phase.blocks || !phase.first)
    return kScOk;
  void* block = nullptr;
  if (scAlloc(state->host, uint32_t(sizeof(Slot)) * slotCount, &block) != kScOk)
    return kScOutOfMemory;
  Pass pass{state, phaseIndex, phase, *input, static_cast<Slot*>(block), slotCount};
  const uint32_t status = pass.insertion();
  // Runs after a failed insertion too, since the branches linked up to that point need their
  // length check and final targets.
  pass.settle();
  if (state->options >> 27 & 1) pass.clauses();
  scFree(state->host, block);
  return status;
}
