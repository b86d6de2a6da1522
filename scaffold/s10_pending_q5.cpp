// Stand-ins for the lowering steps of other families that the integer and
// compare lowering calls, until those families bring their own: one
// hardware instruction per component through the per-component emitters.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"

int scLowerExp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitUnary(host, il, schw::kExp, cursor);
}
int scLowerSub(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  ScIlInstruction w = *il;
  w.slot[1].modifier = scNegateSourceModifier(w.slot[1].modifier);
  return scEmitBinary(host, &w, schw::kFadd, cursor);
}
int scLowerSinCosCommon(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, int cosine,
                        int) {
  return scEmitUnary(host, il, cosine ? schw::kCos : schw::kSin, cursor);
}
