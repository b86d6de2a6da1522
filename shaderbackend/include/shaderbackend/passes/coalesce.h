// Move coalescing: FMOV copies between the token program's registers (ids
// below 0x1000) and the translation's temporaries (0x1000-0x4FFF) go away by
// giving the copied value the copy's destination from its definition on.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Renames webs into copy destinations, then removes every self-copy. The
// first negative status of the value-table reset or rebuild, else the
// rebuild's status.
uint32_t scCoalesceMoves(ScCompileState* state);
// 1 when the single-value web that `reader` reads for `id` now lives in a
// fresh register (its definition and every reader renamed), else 0.
uint32_t scRenameWebToFreshRegister(ScCompileState* state, ScInstruction* reader, uint32_t id);
// 1 when `definition` may from now on write the copy's destination: dead
// writes of it on the way to the copy are unlinked, a reader of it between
// the two is renamed away or `definition` moves below that reader. 0 when
// it may not.
uint32_t scPrepareDefinitionForRename(ScCompileState* state, ScInstruction* copy,
                                      ScInstruction* definition, uint32_t block, uint32_t phase);
// Two to four component copies into one register, each from a value that an
// earlier copy already holds in consecutive temporaries, read by one vector
// instruction: the reader takes the temporaries and the copies become
// self-copies. 1 when it applied.
uint32_t scCoalesceVectorCopies(ScCompileState* state, ScInstruction* copy);
// 1 when renaming `web` into the copy's destination is safe against later
// writes of the destination in `block`.
uint32_t scCheckCoalesceConflicts(ScCompileState* state, uint32_t web, uint32_t block,
                                  ScInstruction* copy);
