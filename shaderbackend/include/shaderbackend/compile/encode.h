// Instruction encoding, branch records and the post-allocation helpers that
// the compile steps themselves do not declare.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// One resolved branch; the hand-over relocates branches with these.
struct ScBranchRecord {
  uint32_t address;     // the branch instruction
  uint32_t target;      // its target
  uint32_t from;        // the address the offset is counted from (its address at creation)
  uint32_t spanEnd;     // branch address plus the node's span count (its delay slots)
  uint32_t moved[3];    // hand-over: address, target and span end already moved in this pass
  uint32_t fullJump;    // 1: a JUMP with the 32-bit offset in bits 0-31
};
static_assert(sizeof(ScBranchRecord) == 32);

inline constexpr uint32_t kScBranchTableStep = 10;
inline constexpr int32_t kScBranchOffsetMin = -(1 << 17), kScBranchOffsetMax = (1 << 17) - 1;

uint32_t scInitBranchTable(ScCompileState* state);
// The next record of the table, grown by ten records when full; null when
// the growth fails.
ScBranchRecord* scNewBranchRecord(ScCompileState* state);
// 1 and the component of the first used entry of `reg` with usage `usage`.
uint32_t scFindSignatureComponent(const ScSignatureTable* table, uint32_t reg, uint32_t usage,
                                  uint32_t* component);

// Adds the base of an indexed operand (the first hardware register of its
// indexable temporary, or the output base for outputs) to the immediate of
// the node that computes its index. `operand` is a source 0-2 or
// kScIndexDestination. Fails (kScBadProgram) when that node cannot take it,
// and for an operand a loop counter indexes, which no node computes.
inline constexpr uint32_t kScIndexDestination = 3;
uint32_t scAddIndexBase(ScCompileState* state, ScInstruction* node, uint32_t operand);

// Post-allocation rewrites used one instruction or one issue group at a time.
void scGuardIndexedAccess(ScCompileState* state, ScInstruction* node);
void scFoldGroupedSelfMoves(ScCompileState* state, ScInstruction* first, ScInstruction* last);
