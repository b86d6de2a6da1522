// Skip branches over the divergent regions of a phase: an IFALL on a region
// predicate in front of a region jumps to the region's end when no lane runs
// it, and marked blocks get an early exit to the phase's end. The region
// data (the blocks' region fields, the phase's slot count) comes from the
// subroutine handling.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One entry of a block's call list: the magnitude of the value is a block
// index; next is the next entry's index, -1 at the end.
struct ScRegionCallEntry {
  int32_t value;
  int32_t next;
  uint32_t extra;
};
static_assert(sizeof(ScRegionCallEntry) == 12);

// What the walk of the subroutine handling hands over with a phase.
struct ScRegionInput {
  uint64_t invertedSlots;             // bit s: the branch of slot s tests its region inverted
  const ScRegionCallEntry* callList;  // callListCount entries
  uint32_t callListCount;
  const uint32_t* blockWords;         // per block: non-zero moves the block to the next slot
  uint32_t blockWordCount;
};

inline constexpr uint32_t kScMaxRegionSlots = 64;
inline constexpr uint32_t kScRegionPredicateBase = 8192;
// Skip branches over fewer weighted instructions than this go again.
inline constexpr uint32_t kScMinSkippedLength = 14;
inline constexpr uint32_t kScSkipBranchKind = 18;

// 0 (also when the phase has more slots than kScMaxRegionSlots: nothing is
// done), or kScOutOfMemory when the work entries or a branch cannot be had
// (the branches already inserted stay, each complete).
uint32_t scInsertRegionSkipBranches(ScCompileState* state, uint32_t phase,
                                    const ScRegionInput* input);
// When the block may exit early and the phase allows it, appends an IFALL on
// `source` with the test inverted to the phase's last instruction as the
// block's last instruction. 0, or kScOutOfMemory when no node can be had.
uint32_t scAppendEarlyExitBranch(ScCompileState* state, uint32_t phase, uint32_t block,
                                 const ScOperand* source);
