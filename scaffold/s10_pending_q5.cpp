// Stand-ins for the lowering steps of other families that the integer and
// compare lowering calls, until those families bring their own: one
// hardware instruction per component through the per-component emitters.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"

// ICMP (signed for ieq, ige, ilt, ine; unsigned for ult, uge, movc) in
// programs of version 4 and above, FCMP otherwise.
int scLowerSetp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  if ((il->state->versionWord >> 8 & 0xFF) >= 4) {
    switch (il->opcode) {
      case 0xa0: case 0xa1: case 0xa2: case 0xa7:
        if ((il->dst[0].writeMask & 0xF) == 0) return 1;
        return scEmitBinaryMarked(host, il, schw::kIcmp, cursor);
      case 0xcf: case 0xd0: case 0xb7: case 0x148:
        return scEmitBinary(host, il, schw::kIcmp, cursor);
      default: break;
    }
  }
  return scEmitBinary(host, il, schw::kFcmp, cursor);
}
int scLowerExp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kExp, cursor);
}
int scLowerSub(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  w.slot[1].modifier = scNegateSourceModifier(w.slot[1].modifier);
  return scEmitBinary(host, &w, schw::kFadd, cursor);
}
int scEmitSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitTernary(host, il, schw::kSel, cursor);
}
int scLowerSinCosCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cosine,
                        int) {
  return scEmitUnary(host, il, cosine ? schw::kCos : schw::kSin, cursor);
}
int scLowerDotProduct(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t, int) {
  return scEmitBinary(host, il, schw::kFmul, cursor);
}
