// Liveness of the current register class's values: the per-block backward
// solve, the repair of the live-out sets around loops, the marking of the
// instructions that compute a pixel program's alpha output, and the step
// that moves the live sets of the allocator's block walk back over one
// instruction.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Fills every phase's current work array with one entry per block reachable
// from block 0 (reversed pre-order), summarises the blocks, solves the
// backward problem (the meet-side sets become the live-out sets) and repairs
// the loops. 0, or kScOutOfMemory before the solve.
uint32_t scComputeValueLiveness(ScCompileState* state);
// Applies one instruction to its block's gen (upward-exposed reads) and kill
// (written or read) sets; blocks are walked last instruction first.
void scComputeInstructionLiveness(ScCompileState* state, ScInstruction* instr, ScWorkEntry* entry);
// `reader` reads `value`: EMITALPHA takes the alpha-source flag, and a
// flagged reader passes it on to the value's definition (pixel programs,
// classes 0 and 1).
void scMarkAlphaEmitSource(ScCompileState* state, ScInstruction* reader, uint32_t value);

// The loop repair of the live-out sets.
void scAdjustLoopLiveness(ScCompileState* state);
// Drops from the entry's live-out every value live through its block
// untouched, except pseudo values and array values written through an
// index; 1 when something was dropped.
uint32_t scTrimExitLiveness(ScCompileState* state, ScWorkEntry* entry);
void scPruneLiveOnEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to);
void scAddLiveOnBackEdge(ScCompileState* state, const ScWorkEntry* from, ScWorkEntry* to);

// A set of the allocator's web nodes: its bits and, when `words` is set,
// the list of the words that have held a member since the set was last
// cleared, so that a walk over the members reads those words and no
// others. A word whose members have all left stays listed until a walk
// finds it empty. Every non-zero word of a listed set is listed.
struct ScNodeSet {
  uint32_t* bits;
  uint32_t* words = nullptr;  // wordCount listed word indices
  uint8_t* listed = nullptr;  // per word: 1 while it is in `words`
  uint32_t wordCount = 0;
};

inline void scNodeSetAdd(ScNodeSet* s, uint32_t i) {
  const uint32_t w = i / 32;
  s->bits[w] |= 1u << (i % 32);
  if (s->words && !s->listed[w]) {
    s->listed[w] = 1;
    s->words[s->wordCount++] = w;
  }
}
inline void scNodeSetDrop(ScNodeSet* s, uint32_t i) { s->bits[i / 32] &= ~(1u << (i % 32)); }
// Calls f(word index, bits) for every non-zero word of a listed set, in no
// particular order; words found empty leave the list.
template <typename F>
void scNodeSetForEachWord(ScNodeSet* s, F&& f) {
  for (uint32_t k = 0; k < s->wordCount;) {
    const uint32_t w = s->words[k];
    if (!s->bits[w]) {
      s->listed[w] = 0;
      s->words[k] = s->words[--s->wordCount];
      continue;
    }
    f(w, s->bits[w]);
    ++k;
  }
}
// Empties a listed set.
inline void scNodeSetClear(ScNodeSet* s) {
  for (uint32_t k = 0; k < s->wordCount; ++k) {
    s->bits[s->words[k]] = 0;
    s->listed[s->words[k]] = 0;
  }
  s->wordCount = 0;
}

// What a walk of blocks with the live-set step keeps between steps: for
// each id, the values made live since the walk's last unconditional write
// of it in the current block, so that a write of the id takes those out
// instead of visiting every value of the id again. Null from
// scBeginLiveWalk when there is no memory for it: the step then visits
// them all. scLiveWalkNextBlock before each block's walk.
struct ScLiveWalk;
ScLiveWalk* scBeginLiveWalk(ScCompileState* state);
void scLiveWalkNextBlock(ScLiveWalk* walk);
void scEndLiveWalk(ScLiveWalk* walk);

// Moves the live node set (over the allocator's web nodes) and the live
// value set from the point after `instr` to the point before it; `walk`,
// when given, is the walk the step belongs to.
void scStepLiveSetsBack(ScCompileState* state, ScInstruction* instr, ScNodeSet* liveNodes,
                        uint32_t* liveValues, ScLiveWalk* walk = nullptr);
// The same on a plain bit set of nodes.
inline void scStepLiveSetsBack(ScCompileState* state, ScInstruction* instr, uint32_t* liveNodes,
                               uint32_t* liveValues) {
  ScNodeSet nodes{liveNodes};
  scStepLiveSetsBack(state, instr, liveNodes ? &nodes : nullptr, liveValues);
}
