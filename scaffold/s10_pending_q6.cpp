// Stand-ins for the emitters the output writes call that other families
// build this round: one node per component, as the real ones emit.
#include <cstring>

#include "shaderbackend/lowering/emitters.h"

int scEmitSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitTernary(host, il, 0x80070200, cursor);  // SEL
}
int scEmitIntpMovMsk(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitPerComponent2(il, 0x84811422, cursor);  // INTP_MOVMSK
}
int scEmitIntpMovIdxUnary(ScHost*, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitPerComponent1(il, 0x84011426, cursor);  // INTP_MOVIDX
}
int scEmitIntpSamp(ScHost*, ScIlInstruction* il, ScInstruction** cursor, uint32_t mask,
                   uint32_t opcode) {
  ScIlInstruction m;
  memcpy(static_cast<void*>(&m), il, sizeof m);
  m.dst[0].writeMask &= mask;
  return il->hasSource(1) ? scEmitPerComponent2(&m, opcode, cursor)
                          : scEmitPerComponent1(&m, opcode, cursor);
}
