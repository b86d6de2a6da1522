// The lowering functions of the opcode rows whose families are not lowered
// yet (see scaffold/s11_backend_lowering.cpp), and the customData check. The
// lowering helpers compile/emit.h declares (scLowerMov, scLowerAdd, ...)
// are the rows' lowering functions as well.
#pragma once

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"
#include "shaderbackend/lowering/compound.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/declarations.h"
#include "shaderbackend/lowering/division.h"
#include "shaderbackend/lowering/builtins.h"
#include "shaderbackend/lowering/bit_ops.h"
#include "shaderbackend/lowering/interpolation.h"
#include "shaderbackend/lowering/calls.h"
#include "shaderbackend/lowering/flow.h"
#include "shaderbackend/lowering/hull_phases.h"
#include "shaderbackend/lowering/loops.h"
#include "shaderbackend/lowering/resource_queries.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "shaderbackend/lowering/texture_ops.h"

// Accepts an immediate constant buffer (custom-data class 3).
int scCheckCustomData(ScHost* host, ScIlInstruction* il);

// sample_c, which the GL-side program generators write: accepted until the
// sampling lowering lands.
#define SC_LOWER_SLOTS_ACCEPTING(X) \
  X(scLowerSampleC)
// Every other row not lowered yet: refused.
#define SC_LOWER_SLOTS_REFUSING(X) \
  X(scLowerFilt4PoW) \
  X(scLowerGather4) \
  X(scLowerGather4C) \
  X(scLowerGather4Po) \
  X(scLowerGather4PoC) \
  X(scLowerLd) \
  X(scLowerLdMs) \
  X(scLowerLod) \
  X(scLowerSample) \
  X(scLowerSampleB) \
  X(scLowerSampleCB) \
  X(scLowerSampleCD) \
  X(scLowerSampleCL) \
  X(scLowerSampleCLz) \
  X(scLowerSampleD) \
  X(scLowerSampleL) \
  X(scLowerTexFlt4PoW)
#define SC_LOWER_SLOTS(X) SC_LOWER_SLOTS_ACCEPTING(X) SC_LOWER_SLOTS_REFUSING(X)

#define SC_DECLARE_LOWER(name) int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_LOWER_SLOTS(SC_DECLARE_LOWER)
#undef SC_DECLARE_LOWER
