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
// Runs the one memory access of the loop opened by `block` ahead of its
// iterations; leaves every loop alone for now (kScLoopLeft), after the
// checks that decide which loops qualify.
uint32_t scBatchLoopMemoryAccess(ScCompileState* state, uint32_t phase, uint32_t block);
// Records the induction updates of the loop body `block`; *changed is set
// to 1 when code changed. Nonzero when the body has an update recorded.
uint32_t scDeriveInductionVariables(ScCompileState* state, uint32_t phase, uint32_t block,
                                    uint32_t* changed);
// The value an operand of `instruction` stands for: the operand itself when
// it is an immediate, a constant or an inline constant; otherwise, when
// `search` is set, the first source of the move or constant load that
// defines it on the straight path before the instruction, read at the
// operand's component. 1 when resolved.
uint32_t scResolveOperandSource(ScCompileState* state, const ScInstruction* instruction,
                                const ScOperand* operand, ScOperand* out, uint32_t search);
