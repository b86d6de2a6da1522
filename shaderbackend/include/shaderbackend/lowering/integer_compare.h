// The lowering slots of the integer and bitwise opcodes and of the compares,
// selects and conversions (scLowerIadd, scLowerUmul and scLowerXor are
// declared with the lowering helpers in compile/emit.h as well).
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_INTEGER_COMPARE_SLOTS(X) \
  X(scLowerIadd) X(scLowerImad) X(scLowerImax) X(scLowerImin) X(scLowerImul) X(scLowerIneg) \
  X(scLowerIshl) X(scLowerIshr) X(scLowerNot) X(scLowerUmad) X(scLowerUmax) X(scLowerUmin) \
  X(scLowerUmul) X(scLowerUshr) X(scLowerXor) \
  X(scLowerEq) X(scLowerGe) X(scLowerLt) X(scLowerSne) X(scLowerSgt) X(scLowerIeq) X(scLowerIge) \
  X(scLowerIlt) X(scLowerIne) X(scLowerUlt) X(scLowerUge) X(scLowerMovc) X(scLowerFtoi) \
  X(scLowerFtou) X(scLowerItof) X(scLowerUtof) X(scLowerItofTwin) X(scLowerRoundNe) \
  X(scLowerRoundNi) X(scLowerRoundPi) X(scLowerRoundZ) X(scLowerSqrt) X(scLowerDp2) \
  X(scLowerSincosSm4) X(scLowerExpp) X(scLowerIsInf) X(scLowerIsNan) X(scLowerCustomData)

#define SC_DECLARE_INTEGER_COMPARE(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_INTEGER_COMPARE_SLOTS(SC_DECLARE_INTEGER_COMPARE)
#undef SC_DECLARE_INTEGER_COMPARE

// Lowering slots of other families these handlers call: the compare of
// setp (which picks FCMP or ICMP by the record's opcode), exp and sub.
int scLowerSetp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerExp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
int scLowerSub(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);

// The check slot of customData: 1 for an immediate constant buffer (class 3),
// else 0.
int scCheckCustomData(ScHost* host, ScIlInstruction* il);
