// What the IR library and the lowering use of the register-value tables:
// fresh temporary ids, the I/O signature marks, and the value lookup.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/regalloc/hw_registers.h"

// The next back-end temporary id of register class 0 (never fails).
uint32_t scNewTempRegisterId(ScCompileState* state);
// Marks the signature entry of `reg` at `component` used, in the input table
// when `input` is set, else in the output table; 0 when the register lies
// outside the table.
uint32_t scMarkSignatureUsed(ScCompileState* state, uint32_t reg, uint32_t component,
                             uint32_t input);
// The first value index of the current class's hash chain for `key`, -1 none.
int32_t scValueChainHead(ScCompileState* state, uint32_t key);
ScValue* scValueAt(ScCompileState* state, int32_t index);
// Makes register class 0-3 current: its value, use and web tables and each
// phase's work arrays.
void scSelectRegisterClass(ScCompileState* state, uint32_t registerClass);
// The next value of register id `id` in creation order, after *cursor (-1:
// from the first); its index, also stored in *cursor, or -1 (cursor -1) at
// the end.
uint32_t scNextValueById(ScCompileState* state, uint32_t id, int32_t* cursor);
// The instruction that defines value `value` of the current class; null for
// a value live on entry or an index outside the table.
ScInstruction* scValueDefinition(ScCompileState* state, uint32_t value);
// ---- pixel-input move fix-up ----
// The web number of value `value` of the current class, or -1.
int32_t scFindValueWeb(ScCompileState* state, uint32_t value);
// The next instruction that reads value `value`, after *cursor (-1: from the
// first); null (cursor -1) at the end.
ScInstruction* scNextValueUse(ScCompileState* state, uint32_t value, int32_t* cursor);

// ---- instruction encoding ----
// After allocation: the hardware register number (8 bits) of an operand's
// register kind and id, and its file (2 bits) in *file.
uint32_t scOperandHwRegister(ScCompileState* state, uint32_t kind, uint32_t id, uint32_t* file);
