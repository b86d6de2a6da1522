// The back end's per-stage code patching: whether the current state key
// needs a patched form of a program's code, the build of that form into the
// host's target variant, and the release of a compile state.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// Computes the patches `state` needs for the current state key into
// target->stagePatchMask; non-zero when a patched variant is needed.
uint32_t scComputeStagePatchMask(ScHost* host, ScCompileState* state, ScCompileState* target);
// Builds the code of host->targetVariant with the selected patches; a
// negative status on failure.
int32_t scFinalizeStageCode(ScHost* host, ScCompileState* state);
// Frees what the compile state still holds through the host's free callback
// (the input signature's reference lists, the scratch arrays, the hand-over
// buffer) and zeroes it; returns 0.
uint32_t scReleaseCompileState(ScHost* host, ScCompileState* state);
