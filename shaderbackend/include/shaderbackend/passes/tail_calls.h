// Tail calls of subroutines become branches into the callee.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// Replaces the call, the link-register save before it and the restore after
// it with a branch to `calleeFirst` in place of the return that follows; 1
// when it did, 0 when the instructions around the call are not the ones the
// call's lowering put there (the call then stays a call).
uint32_t scReplaceTailCall(ScCompileState* state, ScInstruction* call, ScInstruction* calleeFirst);
