// Set-up and release of one compile's records.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// The mask of the host's option word that a compile keeps.
inline constexpr uint64_t kScCompileOptionMask = 0x7fdffff0de7ffeull;

uint32_t scPrepareCompile(ScHost* host, ScCompileState* state);  // 0 or kScOutOfMemory
void scReleaseCompile(ScHost* host, ScCompileState* state);
