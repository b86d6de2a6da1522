// Waits for pending long-latency results after register allocation: which
// hardware-register values may still be in flight at each point, self-moves
// (MOV r, r) before issue groups that would wait on more than one load, and
// self-moves at the end of the main program for loads nothing waited for.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/hw_values.h"

// The self-move that waits for a result: MOV with destination = source.
inline constexpr uint32_t kScWaitMoveOpcode = 0x80030CA6;
// Bit of a wait move's source-0 latency byte that keeps it through the
// final fix-ups.
inline constexpr uint8_t kScWaitMoveKeep = 1u << 1;
// Waits one issue group may collect; further ones are not collected.
inline constexpr uint32_t kScMaxWaitItems = 64;

struct ScWaitItem {
  uint32_t value;        // the hardware-register value waited for
  ScInstruction* instr;  // the member of the group that waits
  uint32_t isSource;     // 1: a source read, 0: the destination
  uint32_t selected;     // the wait needs a self-move
  uint32_t second;       // another pending value has the same key
  uint32_t operand;      // source slot 0-2, 0 for the destination
  uint32_t component;    // component within the operand
};

// The pass: 0, a failed solve's status, or kScOutOfMemory when its own
// memory or a self-move cannot be had. Leaves register class 0 selected.
uint32_t scInsertLoadWaitMoves(ScCompileState* state);

// The steps, over a built table.
void scUpdatePendingAfterInstruction(ScCompileState* state, const ScHwValueTable* table,
                                     uint32_t* strict, ScInstruction* instr, uint32_t* waited);
void scUpdateInOrderPendingAfterInstruction(ScCompileState* state, const ScHwValueTable* table,
                                            uint32_t* inOrder, ScInstruction* instr,
                                            ScInstruction* const* loads, uint32_t loadCount);
uint32_t scInsertGroupWaitMoves(ScCompileState* state, const ScHwValueTable* table,
                                const uint32_t* strict, const uint32_t* inOrder,
                                ScWaitItem* items, uint32_t itemCount);
// One exit self-move for `producer` (destination id `id`, hardware key
// `key`) before the issue group of `position`.
uint32_t scInsertExitWaitMove(ScCompileState* state, ScInstruction* position,
                              ScInstruction* producer, uint32_t id, uint32_t key);
// 0 when both items name one record, else 1 when their producers differ.
uint32_t scWaitItemsFromDifferentLoads(const ScHwValueTable* table, const ScWaitItem* a,
                                       const ScWaitItem* b);

// Helpers the re-issue of interpolations shares.
// Fills the program body's phase-order array (allocated when missing) with
// the phases in reverse post-order of the call graph from phase 0, followed
// by the phases no call reaches: 0 or kScOutOfMemory.
uint32_t scReversePhasePostorder(ScCompileState* state);
