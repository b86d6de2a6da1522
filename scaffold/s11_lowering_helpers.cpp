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
int scLowerAnd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f088f, cursor);  // AND
}
int scLowerNor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f088e, cursor);  // NOR
}
int scLowerXor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f0891, cursor);  // XOR
}
int scLowerIadd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x8d0f0884, cursor);  // IADD
}
int scLowerUmul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x84070400, cursor);  // IMUL32
}
int scEmitMovImm(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80411f00, cursor);  // MOVIMM
}
int scEmitFmov(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80030c04, cursor);  // FMOV
}
