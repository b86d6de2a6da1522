// The lowering helpers the legalisation and input loading call, each one
// hardware instruction per component through the per-component emitters,
// until the opcode lowering brings its own.
#include "shaderbackend/compile/emit.h"

int scLowerMov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80030c04, cursor);  // FMOV
}
int scLowerAdd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x80070800, cursor);  // FADD
}
int scLowerMul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0xa0070801, cursor);  // FMUL
}
int scLowerMad(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitTernary(host, work, 0x80070000, cursor);  // FMAD
}
int scLowerRcp(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80030d00, cursor);  // RCP
}
int scEmitFmov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80030c04, cursor);  // FMOV
}
