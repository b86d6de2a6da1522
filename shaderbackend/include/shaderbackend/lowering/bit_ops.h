// The SM5 integer extensions: half-float conversion, add with carry and
// subtract with borrow, population count, bit reversal, first-bit search,
// bit-field insert and extract, conditional swap and the masked sum of
// absolute differences: the lowering slots of their rows.
#pragma once

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_BIT_OPS_SLOTS(X) \
  X(scLowerF32tof16) X(scLowerF16tof32) X(scLowerCountbits) X(scLowerBfrev) \
  X(scLowerFirstbitHi) X(scLowerFirstbitLo) X(scLowerFirstbitShi) X(scLowerUaddc) \
  X(scLowerUsubb) X(scLowerBfi) X(scLowerUbfe) X(scLowerIbfe) X(scLowerSwapc) X(scLowerMsad)

#define SC_DECLARE_BIT_OP(name) int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_BIT_OPS_SLOTS(SC_DECLARE_BIT_OP)
#undef SC_DECLARE_BIT_OP

// The IL predicate register that holds the condition flag C after an add or
// subtract that writes the condition flags.
inline constexpr uint32_t kScIlCarryFlag = 4359;
