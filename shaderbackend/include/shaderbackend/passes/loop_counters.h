// Loops on the hardware loop counters, and compare-and-branch nodes split
// into a compare on a fixed predicate and a predicate branch.
// scOptimizeLoopCounters and scLowerLoopCompares are compile steps
// (compile/steps.h); the operations they are made of are declared here.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Register kinds of the loop counters and of operands indexed by one.
inline constexpr uint32_t kScKindLoopCounter = 33, kScKindCounterIndex = 34;
// The fixed predicate every live lane holds: the guard of a lowered branch
// outside pixel programs, and what an always-taken predicate branch reads.
// The compares the lowering inserts write a predicate of their own.
inline constexpr uint32_t kScPredicateActiveLanes = 6144;

// The results of scUseLoopCounter and scBatchLoopMemoryAccess besides
// kScOutOfMemory.
inline constexpr uint32_t kScLoopChanged = 0, kScLoopLeft = 1;

// Moves the SM4/5 loop opened by `block` of `phase` onto loop counter 0.
uint32_t scUseLoopCounter(ScCompileState* state, uint32_t phase, uint32_t block);
// Runs the one memory access of the loop opened by `block` four iterations
// ahead into an indexable temporary.
uint32_t scBatchLoopMemoryAccess(ScCompileState* state, uint32_t phase, uint32_t block);
// Records the induction updates of the loop body `block`; *changed is set
// to 1 when code changed. Nonzero when the loop can go on.
uint32_t scDeriveInductionVariables(ScCompileState* state, uint32_t phase, uint32_t block,
                                    uint32_t* changed);
// The value an operand of `instruction` stands for: the operand itself when
// it is an immediate, a constant or an inline constant; otherwise, when
// `search` is set, the first source of the move or constant load that
// defines it on the straight path before the instruction, read at the
// operand's component. 1 when resolved.
uint32_t scResolveOperandSource(ScCompileState* state, const ScInstruction* instruction,
                                const ScOperand* operand, ScOperand* out, uint32_t search);
// The start value and step of an induction update i = i + step: the start
// is what the update's own register resolves to before the loop opened by
// `opening`. 1 when both are resolved.
uint32_t scResolveInductionStep(ScCompileState* state, const ScInstruction* update,
                                const ScInstruction* opening, ScOperand* start, ScOperand* step);
// Inserts before `position` a move of `value` into a new temporary (a float
// move of its value when `asFloat` is set); the temporary's id goes to
// *reg. 0 or kScOutOfMemory.
uint32_t scMaterialiseValue(ScCompileState* state, ScInstruction* position, uint32_t* reg,
                            uint32_t asFloat, const ScOperand* value);
// 1 when every other definition of `reg` in the block of `instruction`
// that comes before it is one of the `count` instructions of `set`.
uint32_t scValueDefsWithin(ScCompileState* state, ScInstruction* const* set, uint32_t count,
                           const ScInstruction* instruction, uint32_t reg);
// 1 when the instruction's own component mask does not cover `component`
// of its destination (slot 0) or of its sources (slot 1).
uint32_t scOperandComponentUnused(const ScInstruction* instruction, uint32_t slot,
                                  uint32_t component);
