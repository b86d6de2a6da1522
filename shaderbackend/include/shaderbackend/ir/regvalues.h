// What the IR library and the lowering use of the register-value tables:
// the value chains of the current class, a value's definition and readers,
// the I/O signature scans; the tables themselves are in regalloc/values.h.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"

// The first value index of the current class's hash chain for `key`, -1 none.
int32_t scValueChainHead(ScCompileState* state, uint32_t key);
ScValue* scValueAt(ScCompileState* state, int32_t index);
// The instruction that defines value `value` of the current class; null for
// a value live on entry or an index outside the table.
ScInstruction* scValueDefinition(ScCompileState* state, uint32_t value);
// ---- pixel-input move fix-up ----
// The next instruction that reads value `value`, after the use in *cursor
// (-1: from the first); null (cursor -1) at the end.
ScInstruction* scNextValueUse(ScCompileState* state, uint32_t value, int32_t* cursor);
