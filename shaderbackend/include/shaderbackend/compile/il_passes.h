// IL-level passes before translation: constant folding and propagation,
// removal of known branches and loop unrolling.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

uint32_t scPropagateIlConstants(ScCompileState* state);  // 0 or kScOutOfMemory
// Over first up to, not including, end (null: the list's end).
uint32_t scPropagateIlConstantsPass(ScCompileState* state, ScIlInstruction* first,
                                    ScIlInstruction* end);
// 1 when the opcode was evaluated into result1/result2 (four components each).
uint32_t scEvalIlInstruction(ScCompileState* state, const ScIlInstruction* record,
                             uint32_t result1[4], uint32_t result2[4]);

uint32_t scRemoveKnownIlBranches(ScCompileState* state);  // 0, kScOutOfMemory or kScBadProgram
uint32_t scUnrollIlLoops(ScCompileState* state);          // 0, kScOutOfMemory or kScBadProgram
