// Rebuilding the current class's values, uses and webs from the instruction
// list: enumeration of the written components, reaching definitions over
// the phases' blocks, the use walk (with the repair of reads of undefined
// temporaries in class 0), web formation and vector-group renumbering.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// A conditional overwrite met by the use walk: the value `ownValue` that
// `writer` defines under a guard; reads under the same guard skip the
// older value the note hangs on while the note is active.
struct ScConditionalNote {
  uint32_t ownValue;
  ScInstruction* writer;
  int32_t active;
  ScConditionalNote* next;
};

// Rebuilds the current class (already reset): 0, or kScOutOfMemory with the
// tables incomplete.
uint32_t scRebuildRegisterValues(ScCompileState* state);
// Selects, resets and rebuilds class 0, then runs the value liveness when
// it has webs; a failure frees the work arrays.
uint32_t scRebuildClass0Values(ScCompileState* state);
// Rebuilds classes 1, 2, 3 and then 0 under the full-rebuild flag; class 0
// stays selected.
uint32_t scRebuildAllRegisterClasses(ScCompileState* state);

// The steps; each returns 0 or kScOutOfMemory.
uint32_t scEnumerateRegisterValues(ScCompileState* state);
uint32_t scComputeReachingValues(ScCompileState* state);
// Applies a definition of `id` by `instr`: its own value goes into `gen`;
// with `kill` the older values that an unconditional write overwrites move
// to kill, without it (the use walk) they leave the running set `gen` or get
// a conditional note.
uint32_t scApplyDefinition(ScCompileState* state, uint32_t id, ScInstruction* instr,
                           uint32_t* gen, uint32_t* kill);
uint32_t scBuildValueUses(ScCompileState* state);
uint32_t scAddOperandUses(ScCompileState* state, uint32_t id, uint32_t width, uint32_t kind,
                          uint32_t mask, ScInstruction* reader, const uint32_t* running,
                          uint32_t slot);
uint32_t scAddExitUses(ScCompileState* state, const uint32_t* exitSet);
// Threads the web's use chain: one entry per reading instruction.
uint32_t scBuildWebUseChain(ScCompileState* state, uint32_t web);
