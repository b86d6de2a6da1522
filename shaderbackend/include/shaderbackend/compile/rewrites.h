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

// Where the readers keep two fields of an IL record that have no name of
// their own: the resource dimension of a resource instruction (in the
// decoder bytes behind the case links), and a second predicate {flags
// (kScPredicated, kScPredicateNegated), register, packed swizzle} that an
// already predicated instruction receives inside a predicated block.
inline constexpr uint32_t kScIlResourceDimensionByte = 1;
inline uint8_t& scIlResourceDimension(ScIlInstruction* record) {
  return record->dec3[kScIlResourceDimensionByte];
}
inline uint32_t* scIlSecondPredicate(ScIlInstruction* record) { return record->dec1; }
