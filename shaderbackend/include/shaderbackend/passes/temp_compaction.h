// Temporary compaction: the scratch temporaries of each token instruction's
// expansion renumbered into a small range that starts again for every token
// instruction.
#pragma once

#include "shaderbackend/compiled_shader.h"

// Renumbers the temporaries, moves a vertex program's registers up past its
// signature registers, records the registers in use, marks the low general
// registers as hardware registers and clears the option word.
void scCompactTempRegisters(ScCompileState* state);
