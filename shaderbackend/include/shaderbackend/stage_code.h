// The back end's per-stage code patching (declared in
// shaderbackend/stage_patch.h) and the release of a compile state.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/stage_patch.h"

// Frees what the compile state still holds through the host's free callback
// (the input signature's reference lists, the scratch arrays, the hand-over
// buffer) and zeroes it; returns 0.
uint32_t scReleaseCompileState(ScHost* host, ScCompileState* state);
