// Move-chain coalescing and compares against zero, and moving one use of a
// register value from an instruction's operand to another's.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Whether an opcode word reads source `source` (0-2), by its operation field.
bool scOpcodeReadsSource(uint32_t opcode, uint32_t source);
// Whether source `source` (0-2) of an opcode word takes no modifier.
bool scSourceRejectsModifier(uint32_t opcode, uint32_t source);

// Moves the use that `instr` makes through `operand` (0-2, or 5 for its
// guard) of component `component` to `newInstr`, `newOperand` and
// `newComponent`: in every value of the web that use reads, the first use
// record naming the old reader, operand and component is rewritten. A
// predicate operand (or the guard) is looked up by its id, any other by its
// id advanced by the component, in the current class: the caller makes the
// matching class current. The number of records rewritten.
uint32_t scReplaceValueUse(ScCompileState* state, ScInstruction* instr, uint32_t operand,
                           ScInstruction* newInstr, uint32_t newOperand, uint32_t component,
                           uint32_t newComponent);

// Makes the instruction that computes an FMOV's source write the FMOV's
// destination directly, component by component, within a block, and trims
// or removes the FMOV; then, in phases without back edges, makes the
// definitions in earlier blocks of a source that only the FMOV reads write
// its destination, and removes it. 0, or the first negative status of a
// value-table rebuild.
uint32_t scCoalesceMoveChains(ScCompileState* state);
// Narrows FMOV m to the components of `mask` (bits of its components 0 to
// its count): an empty mask removes it, one run moves its start, two runs
// become two FMOVs (the second linked after m). The class-0 records of m's
// kept reads and writes follow. 0 or kScOutOfMemory (m unchanged).
uint32_t scKeepMoveComponents(ScCompileState* state, uint32_t phase, uint32_t block,
                              ScInstruction* m, uint32_t mask);

// A compare of a value against zero whose producer is an ALU instruction of
// the same block gives way to the producer's negative or zero flag
// (predicates 5136 and 5140), which its readers read instead. 0, or the
// first negative status of a value-table rebuild.
uint32_t scFoldZeroCompares(ScCompileState* state);

// The condition code a compare keeps once the modifier of its non-zero
// operand is folded in, the zero being source `zeroSide` (0: 0 op x, 1: x
// op 0). The relation is read as x op 0 (mirrored when the zero is source
// 0) and mirrored back. *clears tells whether the modifier was folded:
// EQ and NE keep it, integer compares keep it (the negation and absolute
// value of the most negative integer), and so do float folds that would
// end in NE or always (which would also hold for a NaN).
uint32_t scFoldZeroCompareModifier(uint32_t condition, uint32_t modifier, uint32_t zeroSide,
                                   bool integer, bool* clears);
// The flag predicate that answers a compare against zero, and whether its
// readers invert it; 0 when no flag answers it.
uint32_t scZeroCompareFlag(uint32_t condition, uint32_t zeroSide, bool* inverted);
