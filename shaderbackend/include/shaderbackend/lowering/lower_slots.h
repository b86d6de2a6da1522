// The lowering functions of every opcode family the opcode rows name, and
// the customData check. The lowering helpers compile/emit.h declares
// (scLowerMov, scLowerAdd, ...) are the rows' lowering functions as well.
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
#include "shaderbackend/lowering/sample_handlers.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "shaderbackend/lowering/texture_ops.h"

// Accepts an immediate constant buffer (custom-data class 3).
int scCheckCustomData(ScHost* host, ScIlInstruction* il);

