// Re-issuing interpolations across a register-pressure peak: values of
// interpolations (and of FMOV from an immediate or an interpolation
// register) that live across the one block whose pressure stands out are
// computed again right before their later uses, and their first
// definitions removed, so that their registers are free at the peak.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// 0 (also when nothing is done), a failed rebuild's, liveness' or solve's
// status, or kScOutOfMemory (then no definition has been removed).
uint32_t scRematerialiseInterpolants(ScCompileState* state);

// Availability of the candidates (`candidates`, a set over class-0 values)
// on entry to every block: left in the work entries' meet-side sets.
uint32_t scSolveInterpolantAvailability(ScCompileState* state, const uint32_t* candidates,
                                        uint32_t words);
// Applies one instruction to gen and kill (kill may be null).
void scApplyInterpolantAvailability(ScCompileState* state, const ScInstruction* instr,
                                    uint32_t predicateMode, uint32_t* gen, uint32_t* kill,
                                    const uint32_t* candidates, uint32_t words);
ScWorkEntry* scFindBlockWorkEntry(ScCompileState* state, uint32_t phase, uint32_t block);
// Inserts a copy of `def` before the first instruction from `first` to
// `last` that reads one of its values, unless `def` already stands before
// that read in the range or right before `first`. 0, or kScOutOfMemory.
uint32_t scRematerialiseBeforeFirstUse(ScCompileState* state, ScInstruction* first,
                                       ScInstruction* last, ScInstruction* def);
