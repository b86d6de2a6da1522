// Stand-in for the float division until the division family lands: the
// reciprocal of source 1 into a temporary, times source 0.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/lowering/builtins.h"

// Builds both steps on copies, leaving il unchanged. The quotient's first half goes to a new
// temporary, so a destination that is also source 0 is not overwritten before the multiply reads
// it.
int scLowerDiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction rcp = *il;
  rcp.presence = kScPresenceDest | scPresenceSource(0);
  rcp.dst[0] = ScIlDestOperand{};
  rcp.dst[0].index = t;
  rcp.dst[0].writeMask = 0xF;
  rcp.dst[1] = ScIlDestOperand{};
  rcp.slot[0] = il->slot[1];
  // Address operands live in slots tied to the source number, so they must move with the operand
  // from source 1 to source 0.
  rcp.slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(1)];
  rcp.slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(1)];
  if (!scLowerRcp(host, &rcp, cursor)) return 0;
  ScIlInstruction mul = *il;
  mul.presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
  mul.slot[1] = ScIlOperand{};
  mul.slot[1].index = t;
  // The reciprocal already applied the divisor's swizzle, so the temporary is read straight
  // through.
  for (uint32_t c = 0; c < 4; ++c) mul.slot[1].swizzle[c] = c;
  return scLowerMul(host, &mul, cursor);
}
