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
// iterations. The batched form keeps its results in an indexable temporary
// indexed by a loop counter, which the encoder cannot address: every loop
// is left alone (kScLoopLeft), after the checks that decide which loops
// qualify.
uint32_t scBatchLoopMemoryAccess(ScCompileState* state, uint32_t phase, uint32_t block);

// A set of instructions of one block.
struct ScDependenceSet {
  ScInstruction* const* members;
  uint32_t count;
};
// 1 when every definition of general register id `reg` but the
// instruction's own that reaches `instruction` from its block (from before
// it, or around the back-branch of a block that closes a loop) is in `set`.
uint32_t scValueDefsWithin(ScCompileState* state, const ScDependenceSet* set,
                           const ScInstruction* instruction, uint32_t reg);
// 1 when the instruction's own component mask leaves `component` of an
// operand out: slot 0, source 0 of samples but SAMP_EX, of EMIT, EMITCUT
// and EMITCLR and of opcodes 0x1810-0x18E0 (their source component mask);
// slot 1, source 1 of the stores and the memory reductions (their memory
// component mask). 0 for every other instruction, and for an empty mask.
uint32_t scOperandComponentUnused(const ScInstruction* instruction, uint32_t slot,
                                  uint32_t component);
// Inserts before `position` a move of `operand` into a new temporary, whose
// id goes to *out: MOVIMM of an immediate, FMOV of a register; with
// `floats` set the value as a float (an integer immediate converted, any
// other operand through FXTFL). 0, kScOutOfMemory or kScBadProgram.
uint32_t scMaterialiseValue(ScCompileState* state, ScInstruction* position, uint32_t* out,
                            uint32_t floats, const ScOperand* operand);
struct ScInductionVariable;
// The start value (resolved through its defining move before the loop when
// it can be, else the register) and the step of an induction update: 1
// when the update adds a step that is an immediate, a constant or a
// register the loop body does not write.
uint32_t scResolveInductionStep(ScCompileState* state, const ScInductionVariable* record,
                                ScOperand* start, ScOperand* step);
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
