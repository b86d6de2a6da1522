// Basic-block edges, the depth-first block orders and the resolution of
// jumps to their target nodes.
#include <cstring>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

// The phase's block array when phase and array exist, else null.
ScPhase* phaseOf(ScCompileState* state, uint32_t phase) {
  if (!state || !state->program || !state->program->phases || phase >= state->phaseCount)
    return nullptr;
  ScPhase* p = &state->program->phases[phase];
  // A phase without a block array counts as missing, so callers need only one null test.
  return p->blocks ? p : nullptr;
}

void setTriple(ScBlockTriple& t) {
  t.a = 0;
  t.b = -1;
  t.c = -1;
}

// One block of the walk's path and the successor slot it looks at next.
struct WalkFrame {
  uint32_t block;
  // Runs from 0 to 2; at 2 both successors have been looked at and the frame can be popped.
  uint32_t nextSlot;
};

// Pre records a block on entry, Post once both successors are done. With edges 0 to 1, 0 to 2, 1
// to 3 and 2 to 3, in that slot order, Pre gives 0, 1, 3, 2 and Post gives 3, 1, 2, 0.
enum class WalkOrder { Pre, Post };

// Only the first four bytes of a record are written. With recordSize 12 and a count of 2 the index
// lands at byte 24. The caller provides the room, as no capacity is checked here.
void appendBlock(void* records, uint32_t recordSize, uint32_t* count, uint32_t block) {
  memcpy(static_cast<uint8_t*>(records) + size_t(*count) * recordSize, &block, sizeof block);
  *count += 1;
}

// Depth-first walk over succ[0] then succ[1] from `block`, which is entered
// whatever its mark. Every other frame holds a block that was unvisited when
// it was pushed, so the path never holds more frames than the phase has
// blocks.
uint32_t walkBlocks(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                    uint32_t recordSize, uint32_t* count, WalkOrder order) {
  ScPhase* p = phaseOf(state, phase);
  // A bad phase or start block also returns kScOk, with the count unchanged.
  if (!p || !count || block >= p->blockCount) return kScOk;
  // The product is taken in 64 bits so that the limit test below sees the true size, not a wrapped
  // one.
  const uint64_t bytes = uint64_t(sizeof(WalkFrame)) * p->blockCount;
  void* mem = nullptr;
  if (bytes > UINT32_MAX || scAlloc(state->host, uint32_t(bytes), &mem) != kScOk)
    return kScOutOfMemory;
  auto* stack = static_cast<WalkFrame*>(mem);
  uint32_t depth = 0;
  auto enter = [&](uint32_t b) {
    // Marking on entry, not on exit, keeps a block reachable by two paths or a loop from being
    // pushed twice. The marks outlive the walk, so a later walk skips these blocks unless the
    // caller clears them.
    p->blocks[b].visited = 1;
    if (order == WalkOrder::Pre) appendBlock(records, recordSize, count, b);
    stack[depth++] = WalkFrame{b, 0};
  };
  enter(block);
  while (depth > 0) {
    WalkFrame& top = stack[depth - 1];
    if (top.nextSlot < 2) {
      // The slot advances before the successor is entered, so this frame resumes at the next slot
      // when it is on top again.
      const int32_t s = p->blocks[top.block].succ[top.nextSlot++];
      if (s >= 0 && uint32_t(s) < p->blockCount && !p->blocks[s].visited) enter(uint32_t(s));
      continue;
    }
    if (order == WalkOrder::Post) appendBlock(records, recordSize, count, top.block);
    --depth;
  }
  scFree(state->host, mem);
  return kScOk;
}

}  // namespace

void scInitBlock(ScBlock* block) {
  if (!block) return;
  block->valid = 1;
  block->kind = 0;
  block->pass0[0] = block->pass0[1] = 0;
  block->empty = 0;
  block->pass1[0] = 1;
  block->pass1[1] = 0;
  block->first = nullptr;
  block->last = nullptr;
  block->pass3 = nullptr;
  // Zero is a valid block index, so -1 stands for no edge.
  block->succ[0] = block->succ[1] = -1;
  // scAddBlockEdge takes -1 as a free slot, so this must run before edges are added.
  for (int32_t& p : block->pred) p = -1;
  for (ScBlockTriple& t : block->pass4) setTriple(t);
  block->pass5 = 0;
  setTriple(block->pass6);
  block->pass8 = 0;
  for (int32_t& v : block->pass9) v = -1;
  block->pass10 = nullptr;
  block->pass12 = nullptr;
  block->pass14 = 0;
  block->changed = block->loopStart = block->countedLoop = block->hasBreak = 0;
  block->lastChained = block->prevChained = block->enclosingLoop = -1;
  block->windowPiece = block->scheduleCount = 0;
  block->walkParent = -1;
  block->walkSlot = 0;
}

uint32_t scAddBlockEdge(ScCompileState* state, uint32_t from, uint32_t to, uint32_t slot,
                        uint32_t phase) {
  ScPhase* p = phaseOf(state, phase);
  if (!p || from >= p->blockCount || to >= p->blockCount || slot >= 2) return kScBadProgram;
  ScBlock& a = p->blocks[from];
  ScBlock& b = p->blocks[to];
  if (!a.valid || !b.valid) return kScOk;
  // The free predecessor slot is found first: a full block takes no edge.
  uint32_t freeSlot = kScMaxPredecessors;
  // Removal leaves holes, and the lowest one is reused: {3, -1, 5} takes the next edge in slot 1.
  for (uint32_t k = 0; k < kScMaxPredecessors; ++k) {
    if (b.pred[k] == -1) {
      freeSlot = k;
      break;
    }
  }
  if (freeSlot == kScMaxPredecessors) return kScLimit;
  // A previous successor in this slot keeps its predecessor entry, so remove the old edge first.
  a.succ[slot] = int32_t(to);
  // Flags move one edge per call. Adding 1 to 2 before 0 to 1 carries the flags of 2 up to 0; the
  // reverse order does not.
  a.propFlagsOut |= b.propFlagsIn | b.propFlagsOut;
  b.pred[freeSlot] = int32_t(from);
  return kScOk;
}

void scRemoveBlockEdge(ScCompileState* state, uint32_t from, uint32_t to, uint32_t slot,
                       uint32_t phase) {
  ScPhase* p = phaseOf(state, phase);
  if (!p || from >= p->blockCount || to >= p->blockCount || slot >= 2) return;
  ScBlock& a = p->blocks[from];
  ScBlock& b = p->blocks[to];
  if (!a.valid || !b.valid) return;
  a.succ[slot] = -1;
  // Only one entry is cleared, because a block whose two slots name the same successor is listed
  // there twice.
  for (int32_t& pred : b.pred) {
    if (pred == int32_t(from)) {
      pred = -1;
      break;
    }
  }
}

uint32_t scBlockPreorder(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                         uint32_t recordSize, uint32_t* count) {
  return walkBlocks(state, phase, block, records, recordSize, count, WalkOrder::Pre);
}

uint32_t scBlockPostorder(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                          uint32_t recordSize, uint32_t* count) {
  return walkBlocks(state, phase, block, records, recordSize, count, WalkOrder::Post);
}

uint32_t scBlockPreorderAlt(ScCompileState* state, uint32_t phase, uint32_t block, void* records,
                            uint32_t recordSize, uint32_t* count, uint32_t, uint32_t) {
  return walkBlocks(state, phase, block, records, recordSize, count, WalkOrder::Pre);
}

void scResolveBranchTargets(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph) {
    ScPhase& p = state->program->phases[ph];
    if (!p.blocks) continue;
    // Ends at the first block that is not valid. Each block handled loses its valid mark, after
    // which the edge functions ignore it.
    for (uint32_t b = kScFirstBlock; b < p.blockCount && p.blocks[b].valid; ++b) {
      ScBlock& block = p.blocks[b];
      if (!block.empty && block.first) {
        // The last instruction is included; without one the scan runs to the end of the list.
        ScInstruction* end = block.last ? block.last->next : nullptr;
        for (ScInstruction* n = block.first; n && n != end; n = n->next) {
          if (!n->isBranch() || scIsCallOrReturn(n->flowKind)) continue;
          // A target outside the phase's blocks leaves the jump as it is.
          if (n->targetBlock < 0 || uint32_t(n->targetBlock) >= p.blockCount) continue;
          // A target block without instructions makes the target null, hence the test before
          // marking.
          n->target = p.blocks[n->targetBlock].first;
          if (n->target) n->target->markFlags |= kScMarkBranchTarget;
        }
      }
      block.valid = 0;
    }
  }
}
