// The lowering of the declarations: they emit no node and record what the
// program declares (signature tables, resources, constant buffers, samplers,
// indexable temporaries, defined constants, geometry and tessellation
// state) in the compile state and the program body. Each returns 1, or 0
// when a register, range or record number lies outside its table.
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

int scLowerSm3Dcl(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDef(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDefi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDefb(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclInput(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclIndexRange(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclResource(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclConstantbuffer(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclSampler(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclOutputPrimTopology(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclInputPrimType(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclMaxOutputVertices(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclIndexableTemp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclStream(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclTessellatorDomain(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerHsDecls(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
// Declarations whose decoders recorded everything: they accept.
int scLowerDclTemps(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclInputControlPointCount(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclFunctionBody(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclFunctionTable(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclInterface(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerDclGsInstanceCount(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The immediate constant buffer (custom data of class 3): the check accepts;
// the lowering records the entry count, the data and the slot's flags.
int scCheckDclImmediateConstantBuffer(ScHost* host, ScIlInstruction* il);
int scLowerDclImmediateConstantBuffer(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
