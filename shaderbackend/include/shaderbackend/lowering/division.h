// The division lowering: float div, unsigned udiv with remainder, and the
// signed idiv of the GLSL code generator.
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

int scLowerDiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerUdiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerIdiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
