// The lowering functions of the dot-product, matrix and compound float
// opcode rows (dp3 ... deal). Each takes the translation's working copy of
// the IL instruction and returns nonzero on success, 0 when any step fails.
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_COMPOUND_LOWERS(X) \
  X(scLowerDp3) X(scLowerDp4) X(scLowerDp2add) X(scLowerM4x4) X(scLowerM4x3) X(scLowerM3x4) \
  X(scLowerM3x3) X(scLowerM3x2) X(scLowerNrm) X(scLowerDph) X(scLowerPow) X(scLowerLit) \
  X(scLowerLitPriv) X(scLowerDst) X(scLowerSge) X(scLowerSlt) X(scLowerSgn) X(scLowerCmp) \
  X(scLowerCnd) X(scLowerLogp) X(scLowerFlr) X(scLowerSwz) X(scLowerArl) X(scLowerSetp) \
  X(scLowerDeal)

#define SC_DECLARE_COMPOUND_LOWER(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_COMPOUND_LOWERS(SC_DECLARE_COMPOUND_LOWER)
#undef SC_DECLARE_COMPOUND_LOWER
