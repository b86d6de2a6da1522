// Flow-control lowering: branches, IF forms, ENDIF, and the link-save
// temporaries of phases.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

int scEmitBranch(ScHost* host, const ScIlInstruction* il, ScInstruction** cursor, uint32_t opcode,
                 ScInstruction* target);
int scLowerIfSm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerEndif(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
void scPhaseLinkSaveRegister(ScCompileState* state, uint32_t phase, uint32_t* type, uint32_t* number);
