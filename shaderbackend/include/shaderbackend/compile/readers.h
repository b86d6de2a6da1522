// The token readers: an SM1-3 or SM4/5 token program into the IL list.
// Neither reads at or past state->tokenEnd.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// 0, kScBadProgram when a token or decoder fails, kScUnknownOpcode for an
// opcode without a row.
uint32_t scReadSm3Program(ScHost* host, ScCompileState* state, const uint32_t* tokens);
uint32_t scReadSm4Program(ScHost* host, ScCompileState* state, const uint32_t* tokens);

// Parameter tokens of SM1-3 programs: 1 decoded, 0 when bit 31 is clear.
uint32_t scDecodeDestParamToken(uint32_t token, ScIlInstruction* record, uint32_t* relative);
uint32_t scDecodeSrcParamToken(uint32_t token, uint32_t source, ScIlInstruction* record,
                               uint32_t* relativeToken);
uint32_t scDecodePredicateToken(uint32_t token, ScIlInstruction* record);

// A relative-address token into an address operand: register number and
// type, its selector in all four components. 1, 0 when bit 31 is clear.
uint32_t scDecodeRelativeToken(uint32_t token, ScIlOperand* operand);

// Moves the cursor onto the next token and returns it in *token: 1, or 0
// when that token would be at or past the record's state->tokenEnd.
uint32_t scTakeToken(const uint32_t** cursor, const ScIlInstruction* record, uint32_t* token);
