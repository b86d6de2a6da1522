// Web renumbering of temporaries and predicates: every web of register
// class 0 and class 1 gets a register id of its own; webs written or read
// together share a fresh register, each at its component.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"

// The pass with the renumbered-temporary counter starting at `firstGroup`
// (the compile's step starts at 0): 0, kScLimit when a fresh id would leave
// its range (nothing renamed), or a failing rebuild's status.
uint32_t scRenumberWebsFrom(ScCompileState* state, uint32_t firstGroup);
