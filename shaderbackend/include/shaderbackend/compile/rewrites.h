// IL rewrites before translation.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

uint32_t scRewriteIlProgram(ScHost* host, ScCompileState* state, uint32_t* phaseCount);
void scEstimateTempDemand(ScHost* host, ScCompileState* state);
void scMarkConstantRegisterUse(ScCompileState* state, uint32_t reg, uint32_t opcode, uint32_t source);
void scRewritePredicatedIfs(ScHost* host, ScCompileState* state);
uint32_t scExpandIndexedSamplers(ScHost* host, ScCompileState* state);
// 1 for IL sample, load and texture opcodes.
uint32_t scIsSamplingInstruction(uint32_t opcode);
