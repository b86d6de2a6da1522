// The GLSL built-in functions that have no single IL instruction (expe,
// loge, sign, mod, mix, step, smoothstep, the normalisations, any/all,
// pack/unpack, ave and the clamps): the lowering slots of their rows.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/lowering/division.h"  // mod and smoothstep divide

int scLowerExpe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerLoge(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSign(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerMod(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerMix(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerStep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// Also clears the arithmetic-simplification option bit for the compile.
int scLowerSstep(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerNrm2(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerNrm3(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerNrm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// The normalisation over the components of `mask` (3, 7 or 15); the
// destination's write mask is narrowed to them.
int scLowerNrmN(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t mask);
int scLowerAny(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerAll(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerPack(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerUnpack(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerAve(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerClamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerIclamp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
