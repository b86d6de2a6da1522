// Bit-vector data-flow problems over the blocks of the program's phases: the
// problem rows and the iterative solvers. A set over n items is (n + 31) / 32
// words; item i is bit i & 31 of word i / 32.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Folds the neighbour's contribution into `dst`.
using ScDfTransferFn = void (*)(uint32_t* dst, const ScWorkEntry* entry,
                                const ScWorkEntry* neighbour, uint32_t words);
// Folds a plain set into `dst`.
using ScDfMeetFn = void (*)(uint32_t* dst, const uint32_t* src, const ScWorkEntry* entry,
                            uint32_t words);
using ScDfInitFn = void (*)(uint32_t* set, uint32_t words);

struct ScDataFlowProblem {
  uint64_t kind;  // not read by the solvers
  ScDfTransferFn transfer;
  ScDfMeetFn meet;
  ScDfInitFn init;
};

// The problem rows; the passes that own the rows other than 0 and 6 define
// the table.
inline constexpr uint32_t kScDataFlowProblems = 8;
extern const ScDataFlowProblem scDataFlowProblemTable[kScDataFlowProblems];

// Row 0: dst |= (gen & kill) | (meet & ~kill) of the neighbour; union meet.
void scDfTransfer0(uint32_t* dst, const ScWorkEntry* entry, const ScWorkEntry* neighbour,
                   uint32_t words);
void scDfMeetUnion0(uint32_t* dst, const uint32_t* src, const ScWorkEntry* entry, uint32_t words);
// Row 6: the same transfer under intersection.
void scDfTransfer6(uint32_t* dst, const ScWorkEntry* entry, const ScWorkEntry* neighbour,
                   uint32_t words);
void scDfMeetIntersect6(uint32_t* dst, const uint32_t* src, const ScWorkEntry* entry,
                        uint32_t words);
void scDfInitEmpty(uint32_t* set, uint32_t words);
void scDfInitFull(uint32_t* set, uint32_t words);

// The solvers across all phases, following subroutine calls, over every
// phase's current work arrays. `phaseOrder` lists the phase count's phase
// numbers in sweep order; `boundary` is the value at the start (forward) or
// end (backward) of phase 0. 0, kScOutOfMemory when the scratch set cannot be
// had (no set touched), kScBadProgram for a row outside the table.
uint32_t scSolveDataFlowForward(ScCompileState* state, const uint32_t* phaseOrder, uint32_t items,
                                const uint32_t* boundary, uint32_t problem);
uint32_t scSolveDataFlowBackward(ScCompileState* state, const uint32_t* phaseOrder, uint32_t items,
                                 const uint32_t* boundary, uint32_t problem);
// A backward union solve within one phase with the row-0 transfer: the
// seed block's predecessors start from `seed`; a change re-queues the
// predecessors other than `excludedBlock` and blocks of kinds 7 and 9.
uint32_t scSolveBlockDataFlow(ScCompileState* state, uint32_t phase, ScWorkEntry* entries,
                              uint32_t entryCount, uint32_t items, const uint32_t* seed,
                              int32_t excludedBlock, int32_t seedBlock);

// The order of a phase's work array: reversed pre-order or reversed
// post-order of its blocks from block 0.
enum class ScWorkOrder : uint8_t { ReversePreorder, ReversePostorder };
// Gives the phase's current work array one entry per block reachable from
// block 0, in `order`, with zeroed gen, kill and meet sets of `words` words
// (and the phase's entry and exit sets): 0 or kScOutOfMemory.
uint32_t scPrepareWorkArray(ScCompileState* state, uint32_t phase, uint32_t words,
                            ScWorkOrder order);
