// Stand-ins for the source legalisation, predication and lowering helpers
// that the translation and the destination steps call, until those arrive:
// sources stay as they are, and each helper builds its one instruction per
// component.
#include "shaderbackend/compile/emit.h"

namespace {
constexpr uint32_t kOpMov = 0x80030ca6, kOpFmov = 0x80030c04, kOpFmul = 0xa0070801,
                   kOpIadd = 0x8d0f0884;
}

int scLegalizeSources(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
void scApplyPredication(ScHost*, ScIlInstruction*, ScInstruction**) {}
int scLowerIndexableTempSource(ScHost*, ScIlInstruction*, uint32_t, ScInstruction**) { return 1; }
int scLowerMov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, kOpMov, cursor);
}
int scEmitFmov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, kOpFmov, cursor);
}
int scLowerMul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, kOpFmul, cursor);
}
int scLowerIadd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, kOpIadd, cursor);
}
