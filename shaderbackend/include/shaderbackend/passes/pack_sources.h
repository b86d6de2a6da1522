// Component source packing: runs of scalar instructions of one opcode that
// write consecutive components, whose sources in some slot are scattered
// scalar values, get those values into consecutive components of one fresh
// register, so that the component merging can fuse the run.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The pass over one phase. At the first phase the class-0 value tables are
// rebuilt, so the webs it renames are the program's as it stands. 0, the
// rebuild's negative status, or kScOutOfMemory when a copy cannot be
// inserted.
uint32_t scForwardOperandDefinitions(ScCompileState* state, uint32_t phase);
// Packs the sources of the group `head` and its `followers` (1-3)
// instructions; 0 or kScOutOfMemory.
uint32_t scPackGroupSources(ScCompileState* state, ScInstruction* head, uint32_t followers);
// 1 when the web of `value`, read by `use`, may move into the packed
// register at member `member`; a vector reader of the web refuses it.
uint32_t scCheckPackableWeb(ScCompileState* state, uint32_t value, uint32_t use, uint32_t member);
// Moves web `web` into register `id`: its definition writes `id` (or a copy
// into `id` follows a definition that writes several components, samples or
// loads) and its readers read `id`. 0 or kScOutOfMemory.
uint32_t scRenameWebForPacking(ScCompileState* state, uint32_t web, uint32_t id);
